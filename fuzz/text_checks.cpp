/*
 * Searches text for words that stand for non-finite numbers and runs XML through expat.
 * nonFiniteAttribute gives expat an AttributeSearch as user data; at each start tag expat passes
 * it to checkAttributes, which applies holdsNonFiniteWord to the values and leaves its result
 * there. Each call makes its own parser, so nothing carries over from one document to the next.
 */
#include "fuzz/text_checks.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include <expat.h>

namespace tq::cpl::msn::fuzz {
namespace {

using ParserPointer = std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)>;

// XML_ParserCreate returns null when memory runs out, so callers test the pointer before using it.
ParserPointer makeParser() { return ParserPointer(XML_ParserCreate(nullptr), XML_ParserFree); }

bool isWordCharacter(char c) {
    // isalnum is undefined for negative values, which bytes of UTF-8 text have where char is
    // signed, hence the cast.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool isNonFiniteWord(std::string word) {
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word == "nan" || word == "inf" || word == "infinity";
}

struct AttributeSearch {
    const std::vector<std::string>& textAttributes;
    std::string found;
};

// Keeps the first attribute, other than the text attributes, whose value holds a non-finite word.
void XMLCALL checkAttributes(void* data, const XML_Char* /*element*/, const XML_Char** attributes) {
    auto* search = static_cast<AttributeSearch*>(data);
    // Names and values alternate in the array, which ends with a null name, hence the step of two.
    for (const XML_Char** pair = attributes; pair[0] != nullptr; pair += 2) {
        const std::vector<std::string>& skipped = search->textAttributes;
        if (!search->found.empty() ||
            std::find(skipped.begin(), skipped.end(), pair[0]) != skipped.end())
            continue;
        if (holdsNonFiniteWord(pair[1]))
            search->found = std::string(pair[0]) + "=\"" + pair[1] + "\"";
    }
}

}  // namespace

std::string xmlProblem(const std::string& document) {
    const ParserPointer parser = makeParser();
    if (!parser) return "expat could not make a parser";
    // XML_TRUE marks this as the last piece, so an element left open at the end is an error too.
    const XML_Status status = XML_Parse(parser.get(), document.data(),
                                        static_cast<int>(document.size()), XML_TRUE);
    if (status == XML_STATUS_OK) return {};
    return std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))) + " at line " +
           std::to_string(XML_GetCurrentLineNumber(parser.get())) + ", column " +
           std::to_string(XML_GetCurrentColumnNumber(parser.get()));
}

std::string nonFiniteAttribute(const std::string& document,
                               const std::vector<std::string>& textAttributes) {
    const ParserPointer parser = makeParser();
    if (!parser) return {};
    AttributeSearch search{textAttributes, {}};
    XML_SetUserData(parser.get(), &search);
    XML_SetStartElementHandler(parser.get(), checkAttributes);
    XML_Parse(parser.get(), document.data(), static_cast<int>(document.size()), XML_TRUE);
    return search.found;
}

bool holdsNonFiniteWord(const std::string& text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (!isWordCharacter(text[pos])) {
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        while (pos < text.size() && isWordCharacter(text[pos])) ++pos;
        // "1.#INF" yields the word "1" and then "INF", which matches; "info" is compared whole and
        // does not.
        if (isNonFiniteWord(text.substr(start, pos - start))) return true;
    }
    return false;
}

}  // namespace tq::cpl::msn::fuzz
