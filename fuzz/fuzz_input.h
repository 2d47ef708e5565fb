#pragma once

// Decoding of fuzzer bytes into one re-planning request: a target (shape and properties), the
// host's plan and vehicle, the flag and a progress callback.
//
// Byte layout (multi-byte numbers little-endian; reading past the end yields zero bytes):
//   u8   search type: (b % 8) 0 absent, 1..4 that type, 5 the type 0, 6 the type 5,
//        7 an integer (see Integers) follows
//   u8   flags: bit 0 the re-plan flag; bit 1 an orbit radius (a Double) follows;
//        bits 2-3 progress: 0 no callback, 1 always go on, 2 stop at the first call,
//        3 stop at the second; bits 4-5 shape type: 0 or 1 point (3001), 2 polygon (3003),
//        3 an i32 type code follows
//   u8   vertex count (b % 9), then per vertex four Doubles: longitude, latitude, altitude, M
//   u8   property count (b % 16), then per property: a name and a Value
// Name: u8 n; n % 32 below the number of kPlannerPropertyNames picks that name, any other value
//   is followed by a String that is the name.
// Value: u8 tag % 8: 0 no value, 1 Integer, 2 Double, 3 boolean (u8 & 1), 4 String,
//   5 a Double written as text ("%.17g"), 6 a short list (u8 % 9 Doubles),
//   7 a long list (u16 length L, u8 % 4 + 1 Doubles repeated cyclically to 2 L elements).
//   For "stripeCount" the Integer, Double and numeric-text forms are bounded (see
//   boundedStripeInteger): selectors give 0 to 4 stripes or a value the planner refuses at
//   once, so that no input plans more than four stripes (each turn may hold 10 000 points).
// String: u8 length, then that many bytes.
// Integers: u8 tag % 8: INT_MIN, INT_MAX, -1, 0, i8, i16, i32, u8.
// Doubles: u8 tag % 16: NaN, +Inf, -Inf, +0, -0, DBL_MAX, -DBL_MAX, smallest denormal,
//   its negative, DBL_MIN, raw 8-byte bit pattern, i8, i16, i32 × 1e-7 (degrees),
//   i32 × 1e-3 (metres), 10 to the power (i16 % 325).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/entity.h"

namespace tq::cpl::msn::fuzz {

/// The property names that the planner reads or writes, in the order of the name selector.
extern const std::vector<const char*> kPlannerPropertyNames;

/// Sequential reader over the fuzzer's bytes; reads past the end yield zero bytes.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::uint64_t u64();
    /// A string of u8-coded length, any bytes (embedded NUL included).
    std::string string();
    /// An integer picked by a tag byte (layout above).
    int integer();
    /// A double picked by a tag byte: special values, bit patterns or scaled integers.
    double number();

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

/// How the progress callback of a request behaves.
enum class ProgressMode { None, AlwaysContinue, StopAtFirstCall, StopAtSecondCall };

/// One decoded request: what a host passes to the driver callback.
struct FuzzRequest {
    Target target;
    Plan plan;
    bool flag = false;
    ProgressMode progress = ProgressMode::None;
};

/// Decodes `size` bytes at `data` into a request (every byte string decodes to one).
FuzzRequest decodeRequest(const std::uint8_t* data, std::size_t size);

}  // namespace tq::cpl::msn::fuzz
