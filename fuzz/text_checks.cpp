#include "fuzz/text_checks.h"

#include <cctype>
#include <memory>

#include <expat.h>

namespace tq::cpl::msn::fuzz {
namespace {

using ParserPointer = std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)>;

ParserPointer makeParser() { return ParserPointer(XML_ParserCreate(nullptr), XML_ParserFree); }

bool isWordCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool isNonFiniteWord(std::string word) {
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word == "nan" || word == "inf" || word == "infinity";
}

// Keeps the first attribute whose value holds a non-finite word.
void XMLCALL checkAttributes(void* data, const XML_Char* /*element*/, const XML_Char** attributes) {
    auto* found = static_cast<std::string*>(data);
    for (const XML_Char** pair = attributes; pair[0] != nullptr; pair += 2) {
        if (found->empty() && holdsNonFiniteWord(pair[1]))
            *found = std::string(pair[0]) + "=\"" + pair[1] + "\"";
    }
}

}  // namespace

std::string xmlProblem(const std::string& document) {
    const ParserPointer parser = makeParser();
    if (!parser) return "expat could not make a parser";
    const XML_Status status = XML_Parse(parser.get(), document.data(),
                                        static_cast<int>(document.size()), XML_TRUE);
    if (status == XML_STATUS_OK) return {};
    return std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))) + " at line " +
           std::to_string(XML_GetCurrentLineNumber(parser.get())) + ", column " +
           std::to_string(XML_GetCurrentColumnNumber(parser.get()));
}

std::string nonFiniteAttribute(const std::string& document) {
    const ParserPointer parser = makeParser();
    if (!parser) return {};
    std::string found;
    XML_SetUserData(parser.get(), &found);
    XML_SetStartElementHandler(parser.get(), checkAttributes);
    XML_Parse(parser.get(), document.data(), static_cast<int>(document.size()), XML_TRUE);
    return found;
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
        if (isNonFiniteWord(text.substr(start, pos - start))) return true;
    }
    return false;
}

}  // namespace tq::cpl::msn::fuzz
