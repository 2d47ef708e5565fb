#include "cli/kestrava_plan/source/list_text.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include <cpl_conv.h>
#include <cpl_json.h>

#include "cli/kestrava_plan/quiet_errors.h"

namespace tq::cpl::msn {
namespace {

const char* skipSpace(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    return text;
}

bool isNumber(const CPLJSONObject& item) {
    const CPLJSONObject::Type type = item.GetType();
    return type == CPLJSONObject::Type::Integer || type == CPLJSONObject::Type::Long ||
           type == CPLJSONObject::Type::Double;
}

double numberValue(const CPLJSONObject& item) {
    switch (item.GetType()) {
        case CPLJSONObject::Type::Integer: return item.ToInteger();
        case CPLJSONObject::Type::Long: return static_cast<double>(item.ToLong());
        default: return item.ToDouble();
    }
}

std::optional<std::vector<double>> jsonList(const char* text) {
    CPLJSONDocument document;
    const QuietErrors quiet;
    if (!document.LoadMemory(text)) return std::nullopt;
    const CPLJSONObject root = document.GetRoot();
    if (root.GetType() != CPLJSONObject::Type::Array) return std::nullopt;
    const CPLJSONArray array = root.ToArray();
    std::vector<double> values;
    for (int i = 0; i < array.Size(); ++i) {
        if (!isNumber(array[i])) return std::nullopt;
        values.push_back(numberValue(array[i]));
    }
    return values;
}

// Numbers between commas up to `end` (spaces around each allowed); nothing unless every item
// is a whole number text.
std::optional<std::vector<double>> commaNumbers(const char* text, const char* end) {
    std::vector<double> values;
    const char* item = text;
    for (;;) {
        char* after = nullptr;
        const double value = CPLStrtod(item, &after);
        if (after == item) return std::nullopt;
        values.push_back(value);
        const char* next = skipSpace(after);
        if (next >= end) return values;
        if (*next != ',') return std::nullopt;
        item = next + 1;
    }
}

// "(n:a,b,...)" with exactly n numbers; "(0:)" is the empty list.
std::optional<std::vector<double>> gdalList(const char* text) {
    char* afterCount = nullptr;
    const long count = std::strtol(text + 1, &afterCount, 10);
    if (afterCount == text + 1 || *afterCount != ':' || count < 0) return std::nullopt;
    const char* items = afterCount + 1;
    const char* close = std::strchr(items, ')');
    if (close == nullptr || *skipSpace(close + 1) != '\0') return std::nullopt;
    if (count == 0)
        return skipSpace(items) == close ? std::optional<std::vector<double>>(std::vector<double>{})
                                         : std::nullopt;
    std::optional<std::vector<double>> values = commaNumbers(items, close);
    if (!values || values->size() != static_cast<std::size_t>(count)) return std::nullopt;
    return values;
}

const char* textEnd(const char* text) {
    const char* end = text + std::strlen(text);
    while (end > text && std::isspace(static_cast<unsigned char>(end[-1]))) --end;
    return end;
}

}  // namespace

std::optional<std::vector<double>> listText(const char* text) {
    text = skipSpace(text);
    if (*text == '[') return jsonList(text);
    if (*text == '(') return gdalList(text);
    return std::nullopt;
}

std::optional<std::vector<double>> positionListText(const char* text) {
    if (std::optional<std::vector<double>> list = listText(text)) return list;
    text = skipSpace(text);
    std::optional<std::vector<double>> values = commaNumbers(text, textEnd(text));
    if (!values || values->size() < 2 || values->size() > 4) return std::nullopt;
    return values;
}

bool isPositionProperty(const std::string& name) { return name == "ironTowerLocation"; }

}  // namespace tq::cpl::msn
