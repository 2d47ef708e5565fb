#include "cli/kestrava_plan/xml_text.h"

namespace tq::cpl::msn {

namespace {

// ---- Text for XML ----

constexpr char32_t kReplacement = 0xFFFD;

// What a lead byte says of its UTF-8 sequence: the length (0 for a byte that starts none) and
// the range of the second byte. The ranges leave out overlong forms, surrogates (U+D800 to
// U+DFFF) and values past U+10FFFF.
struct LeadByte {
    int length;
    unsigned char low;
    unsigned char high;
};

LeadByte leadByte(unsigned char byte) {
    if (byte < 0x80) return {1, 0, 0};
    if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
    if (byte == 0xE0) return {3, 0xA0, 0xBF};
    if (byte == 0xED) return {3, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
    if (byte == 0xF0) return {4, 0x90, 0xBF};
    if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
    if (byte == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// The character that starts at `pos`, moving `pos` past it. A sequence that is not valid UTF-8
// gives U+FFFD once for its longest valid start (at least one byte), as Unicode recommends, so
// that the bytes after it are read again on their own.
char32_t nextCharacter(const std::string& text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos++]);
    const LeadByte form = leadByte(lead);
    if (form.length == 1) return lead;
    if (form.length == 0) return kReplacement;
    char32_t code = lead & (0xFFu >> (form.length + 1));
    for (int i = 1; i < form.length; ++i) {
        if (pos == text.size()) return kReplacement;
        const auto next = static_cast<unsigned char>(text[pos]);
        if (next < (i == 1 ? form.low : 0x80) || next > (i == 1 ? form.high : 0xBF))
            return kReplacement;
        code = (code << 6) | (next & 0x3Fu);
        ++pos;
    }
    return code;
}

// Characters that XML 1.0 allows in a document (surrogates never come out of nextCharacter).
bool isXmlCharacter(char32_t c) {
    if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
    return c != 0xFFFE && c != 0xFFFF;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void appendEscaped(std::string& out, char32_t c) {
    switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: appendUtf8(out, isXmlCharacter(c) ? c : kReplacement);
    }
}

}  // namespace

std::string xmlCharacters(const std::string& text) {
    std::string clean;
    clean.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = nextCharacter(text, pos);
        appendUtf8(clean, isXmlCharacter(c) ? c : kReplacement);
    }
    return clean;
}

std::string escapeXml(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) appendEscaped(escaped, nextCharacter(text, pos));
    return escaped;
}

}  // namespace tq::cpl::msn
