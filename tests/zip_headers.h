#pragma once

// Reads the headers of a ZIP archive as bytes: the end record, every central directory entry
// and the local header it points at, so that tests can compare how two archives are made.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tq::cpl::msn::testing {

/// One member of an archive as its two headers describe it.
struct ZipEntry {
    std::string name;
    unsigned versionNeeded = 0;       ///< in the central directory: 20 is 2.0, 45 is 4.5
    unsigned localVersionNeeded = 0;  ///< in the local header
    unsigned flags = 0;               ///< the general purpose bits (central directory)
    unsigned method = 0;              ///< 8 is deflate, 0 stored
    unsigned centralExtraLength = 0;  ///< bytes of extra fields in the central directory
    unsigned localExtraLength = 0;    ///< bytes of extra fields in the local header
    std::uint32_t compressedSize = 0;
    std::uint32_t size = 0;
};

/// The archive: its entries in central directory order, and whether it carries ZIP64's end
/// records (a ZIP64 end of central directory, or its locator).
struct ZipHeaders {
    std::vector<ZipEntry> entries;
    bool zip64End = false;
};

inline unsigned zipWord(const std::string& bytes, std::size_t at) {
    if (at + 2 > bytes.size()) throw std::runtime_error("ZIP header past the end");
    return static_cast<unsigned char>(bytes[at]) |
           static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

inline std::uint32_t zipLong(const std::string& bytes, std::size_t at) {
    return zipWord(bytes, at) | static_cast<std::uint32_t>(zipWord(bytes, at + 2)) << 16;
}

/// Throws std::runtime_error when the bytes are no ZIP archive.
inline ZipHeaders zipHeaders(const std::string& bytes) {
    const std::string endSignature("PK\x05\x06", 4);
    const std::size_t end = bytes.rfind(endSignature);
    if (end == std::string::npos) throw std::runtime_error("no end of central directory");
    ZipHeaders headers;
    headers.zip64End = bytes.find(std::string("PK\x06\x06", 4)) != std::string::npos ||
                       bytes.find(std::string("PK\x06\x07", 4)) != std::string::npos;
    const unsigned count = zipWord(bytes, end + 10);
    std::size_t at = zipLong(bytes, end + 16);
    for (unsigned i = 0; i < count; ++i) {
        if (zipLong(bytes, at) != 0x02014b50u) throw std::runtime_error("bad central entry");
        ZipEntry entry;
        entry.versionNeeded = zipWord(bytes, at + 6);
        entry.flags = zipWord(bytes, at + 8);
        entry.method = zipWord(bytes, at + 10);
        entry.compressedSize = zipLong(bytes, at + 20);
        entry.size = zipLong(bytes, at + 24);
        const unsigned nameLength = zipWord(bytes, at + 28);
        entry.centralExtraLength = zipWord(bytes, at + 30);
        const unsigned commentLength = zipWord(bytes, at + 32);
        const std::size_t local = zipLong(bytes, at + 42);
        entry.name = bytes.substr(at + 46, nameLength);
        if (zipLong(bytes, local) != 0x04034b50u) throw std::runtime_error("bad local header");
        entry.localVersionNeeded = zipWord(bytes, local + 4);
        entry.localExtraLength = zipWord(bytes, local + 28);
        headers.entries.push_back(entry);
        at += 46 + nameLength + entry.centralExtraLength + commentLength;
    }
    return headers;
}

}  // namespace tq::cpl::msn::testing
