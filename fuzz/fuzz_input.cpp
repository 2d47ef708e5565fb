#include "fuzz/fuzz_input.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <cpl_string.h>

namespace tq::cpl::msn::fuzz {

const std::vector<const char*> kPlannerPropertyNames{
    "k310SearchType", "stareTime",      "transTime",      "uavSpeed",
    "eulerMax",       "imagingPixel",   "ironTowerLocation", "featureSize",
    "relativeHeight", "datumElevation", "stripeCount",    "isEntery",
    "isLeave",        "routeSpacing"};

namespace {

constexpr const char* kStripeCountName = "stripeCount";
constexpr std::size_t kNameSelectorRange = 32;
constexpr std::size_t kMaxVertices = 8;
constexpr std::size_t kMaxProperties = 15;
constexpr std::size_t kMaxShortList = 8;

}  // namespace

// ---- ByteReader ----

std::uint8_t ByteReader::u8() { return offset_ < size_ ? data_[offset_++] : 0; }

std::uint16_t ByteReader::u16() {
    const std::uint16_t low = u8();
    return static_cast<std::uint16_t>(low | (u8() << 8));
}

std::uint32_t ByteReader::u32() {
    const std::uint32_t low = u16();
    return low | (static_cast<std::uint32_t>(u16()) << 16);
}

std::uint64_t ByteReader::u64() {
    const std::uint64_t low = u32();
    return low | (static_cast<std::uint64_t>(u32()) << 32);
}

std::string ByteReader::string() {
    const std::size_t length = u8();
    std::string text;
    text.reserve(length);
    for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char>(u8()));
    return text;
}

int ByteReader::integer() {
    switch (u8() % 8) {
        case 0: return std::numeric_limits<int>::min();
        case 1: return std::numeric_limits<int>::max();
        case 2: return -1;
        case 3: return 0;
        case 4: return static_cast<std::int8_t>(u8());
        case 5: return static_cast<std::int16_t>(u16());
        case 6: return static_cast<std::int32_t>(u32());
        default: return u8();
    }
}

double ByteReader::number() {
    using limits = std::numeric_limits<double>;
    switch (u8() % 16) {
        case 0: return limits::quiet_NaN();
        case 1: return limits::infinity();
        case 2: return -limits::infinity();
        case 3: return 0.0;
        case 4: return -0.0;
        case 5: return limits::max();
        case 6: return -limits::max();
        case 7: return limits::denorm_min();
        case 8: return -limits::denorm_min();
        case 9: return limits::min();
        case 10: {
            const std::uint64_t bits = u64();
            double value = 0.0;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        case 11: return static_cast<std::int8_t>(u8());
        case 12: return static_cast<std::int16_t>(u16());
        case 13: return static_cast<std::int32_t>(u32()) * 1e-7;
        case 14: return static_cast<std::int32_t>(u32()) * 1e-3;
        default: return std::pow(10.0, static_cast<std::int16_t>(u16()) % 325);
    }
}

namespace {

// ---- Bounded stripe counts ----

// The most stripes an input plans. Every turn between two stripes may hold up to 10 000 points
// (the host's limit for one turn), so the cost of an input grows with its stripes: at 40, one
// input built 400 000 route points and fuzzing ran six times slower. Four stripes (three turns,
// some 30 000 points at most) still plan a first, a middle and a last stripe and the turns
// between them; the values past the planner's limits come from the edge values below.
constexpr int kMaxPlannedStripes = 4;

// A stripe count between 0 and kMaxPlannedStripes, or now and then one of the values at or past
// the limits.
int boundedStripeInteger(ByteReader& in) {
    static const int kEdges[] = {std::numeric_limits<int>::min(), -1000, -1, 100001,
                                 std::numeric_limits<int>::max()};
    const std::uint8_t selector = in.u8();
    if (selector < 200) return selector % (kMaxPlannedStripes + 1);
    return kEdges[selector % (sizeof kEdges / sizeof kEdges[0])];
}

// A stripe count as a double: up to kMaxPlannedStripes with a fraction, or a value that does
// not convert, or one that truncates to the largest count.
double boundedStripeDouble(ByteReader& in) {
    using limits = std::numeric_limits<double>;
    static const double kEdges[] = {limits::quiet_NaN(), limits::infinity(), -limits::infinity(),
                                    -0.0,                0.999,             2147483648.0,
                                    -2147483649.0,       1e300,             limits::denorm_min(),
                                    kMaxPlannedStripes + 0.999999999999999};
    const std::uint8_t selector = in.u8();
    if (selector < 160) return selector % (kMaxPlannedStripes + 1) + in.u8() / 256.0;
    return kEdges[selector % (sizeof kEdges / sizeof kEdges[0])];
}

std::string numberText(double value) { return CPLString().Printf("%.17g", value); }

// ---- Values ----

std::vector<double> shortList(ByteReader& in) {
    std::vector<double> values(in.u8() % (kMaxShortList + 1));
    for (double& value : values) value = in.number();
    return values;
}

// A list of up to 131070 elements made of one to four decoded values repeated.
std::vector<double> longList(ByteReader& in) {
    const std::size_t length = 2 * static_cast<std::size_t>(in.u16());
    std::vector<double> pattern(in.u8() % 4 + 1);
    for (double& value : pattern) value = in.number();
    std::vector<double> values(length);
    for (std::size_t i = 0; i < length; ++i) values[i] = pattern[i % pattern.size()];
    return values;
}

Property decodeValue(ByteReader& in, bool stripeCount) {
    switch (in.u8() % 8) {
        case 0: return Property();
        case 1: return stripeCount ? boundedStripeInteger(in) : in.integer();
        case 2: return stripeCount ? boundedStripeDouble(in) : in.number();
        case 3: return (in.u8() & 1) != 0;
        case 4: return CPLString(in.string());
        case 5:
            return CPLString(numberText(stripeCount ? boundedStripeDouble(in) : in.number()));
        case 6: return shortList(in);
        default: return longList(in);
    }
}

std::string decodeName(ByteReader& in) {
    const std::size_t selector = in.u8() % kNameSelectorRange;
    if (selector < kPlannerPropertyNames.size()) return kPlannerPropertyNames[selector];
    return in.string();
}

// ---- Request parts ----

void decodeSearchType(ByteReader& in, Target& target) {
    const int selector = in.u8() % 8;
    if (selector == 0) return;
    int searchType = selector;
    if (selector == 5) searchType = 0;
    if (selector == 7) searchType = in.integer();
    target.properties()["k310SearchType"] = searchType;
}

GeometryType decodeShapeType(ByteReader& in, unsigned selector) {
    if (selector < 2) return GeometryType::PointZM;
    if (selector == 2) return GeometryType::PolygonZM;
    return static_cast<GeometryType>(static_cast<std::int32_t>(in.u32()));
}

void decodeShape(ByteReader& in, GeometryType type, Target& target) {
    std::vector<Coordinate> vertices(in.u8() % (kMaxVertices + 1));
    for (Coordinate& vertex : vertices) {
        vertex.longitude = in.number();
        vertex.latitude = in.number();
        vertex.altitude = in.number();
        vertex.measure = in.number();
    }
    target.shape() = Geometry(type, std::move(vertices));
}

void decodeProperties(ByteReader& in, Target& target) {
    const std::size_t count = in.u8() % (kMaxProperties + 1);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = decodeName(in);
        target.properties()[CPLString(name)] = decodeValue(in, name == kStripeCountName);
    }
}

}  // namespace

FuzzRequest decodeRequest(const std::uint8_t* data, std::size_t size) {
    ByteReader in(data, size);
    FuzzRequest request;
    decodeSearchType(in, request.target);

    const std::uint8_t flags = in.u8();
    request.flag = (flags & 1) != 0;
    if ((flags & 2) != 0) request.plan.performer().mecha().setOrbitRadius(in.number());
    request.progress = static_cast<ProgressMode>((flags >> 2) & 3);
    const GeometryType shapeType = decodeShapeType(in, (flags >> 4) & 3);

    decodeShape(in, shapeType, request.target);
    decodeProperties(in, request.target);
    return request;
}

}  // namespace tq::cpl::msn::fuzz
