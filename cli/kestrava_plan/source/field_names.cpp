#include "cli/kestrava_plan/source/field_names.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace tq::cpl::msn {
namespace {

// A shapefile keeps the first 10 characters of a field name.
constexpr std::size_t kShapefileNameLength = 10;
// Shorter names are too short to be taken for a cut or misspelt property name.
constexpr std::size_t kLeastLookAlike = 5;

// Lower case, letters and digits only: "Uav_Speed" and "uavSpeed" are both "uavspeed".
std::string folded(const std::string& name) {
    std::string text;
    for (const char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)))
            text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The number of single-character edits that make `a` into `b`.
std::size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                               diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The planner property that the field name looks like (the same but for case and punctuation,
// cut short, or one letter off), or nothing.
std::optional<std::string> lookAlike(const std::string& field) {
    const std::string name = folded(field);
    if (name.size() < kLeastLookAlike) return std::nullopt;
    for (const std::string& property : plannerProperties()) {
        const std::string want = folded(property);
        if (want == name || want.rfind(name, 0) == 0 || editDistance(name, want) <= 1)
            return property;
    }
    return std::nullopt;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string joined(const std::string& list, const std::string& item) {
    return list.empty() ? item : list + ", " + item;
}

}  // namespace

const std::vector<std::string>& plannerProperties() {
    static const std::vector<std::string> names = {
        "k310SearchType", "ironTowerLocation", "relativeHeight", "datumElevation",
        "stripeCount",    "featureSize",       "stareTime",      "transTime",
        "uavSpeed",       "eulerMax",          "imagingPixel"};
    return names;
}

LayerFields layerFields(const OGRFeatureDefn& definition,
                        const std::vector<std::string>& fieldMaps) {
    LayerFields fields;
    std::vector<bool> mapped(static_cast<std::size_t>(definition.GetFieldCount()), false);
    for (int field = 0; field < definition.GetFieldCount(); ++field)
        fields.properties.push_back(definition.GetFieldDefn(field)->GetNameRef());
    for (const std::string& map : fieldMaps) {
        const std::size_t equals = map.find('=');
        const int field = definition.GetFieldIndex(map.substr(equals + 1).c_str());
        if (field < 0) continue;
        fields.properties[static_cast<std::size_t>(field)] = map.substr(0, equals);
        mapped[static_cast<std::size_t>(field)] = true;
    }
    for (const std::string& property : plannerProperties()) {
        if (property.size() <= kShapefileNameLength || contains(fields.properties, property))
            continue;
        const std::string cut = property.substr(0, kShapefileNameLength);
        const int field = definition.GetFieldIndex(cut.c_str());
        if (field < 0 || mapped[static_cast<std::size_t>(field)]) continue;
        const std::size_t index = static_cast<std::size_t>(field);
        if (fields.properties[index] != definition.GetFieldDefn(field)->GetNameRef()) continue;
        fields.properties[index] = property;
        mapped[index] = true;
        fields.cutNames = joined(fields.cutNames, fields.cutNames.empty()
                                                      ? property + " read from field " + cut
                                                      : property + " from " + cut);
    }
    for (int field = 0; field < definition.GetFieldCount(); ++field) {
        const std::size_t index = static_cast<std::size_t>(field);
        const std::string& name = fields.properties[index];
        if (mapped[index] || contains(plannerProperties(), name)) continue;
        if (const std::optional<std::string> property = lookAlike(name))
            fields.lookAlikes = joined(fields.lookAlikes, name + " (" + *property + "?)");
    }
    return fields;
}

}  // namespace tq::cpl::msn
