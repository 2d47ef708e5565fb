#include "cli/kestrava_plan/source/field_names.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include <cpl_string.h>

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

const std::vector<std::string>& knownProperties() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> known = plannerProperties();
        known.push_back("name");
        return known;
    }();
    return names;
}

int fieldIndex(const OGRFeatureDefn& definition, const std::string& name) {
    const int field = definition.GetFieldIndex(name.c_str());
    if (field >= 0 || name.size() <= kShapefileNameLength) return field;
    return definition.GetFieldIndex(name.substr(0, kShapefileNameLength).c_str());
}

// Edits between `name` and `candidate`, case and punctuation aside; a name longer than a
// shapefile keeps is also compared by its first 10 characters.
std::size_t distanceTo(const std::string& name, const std::string& candidate) {
    const std::string want = folded(candidate);
    std::size_t distance = editDistance(folded(name), want);
    if (name.size() > kShapefileNameLength)
        distance = std::min(distance,
                            editDistance(folded(name.substr(0, kShapefileNameLength)), want));
    return distance;
}

std::string nearestNames(const std::string& name, const std::vector<std::string>& names,
                         std::size_t count) {
    std::vector<std::pair<std::size_t, std::string>> ranked;
    for (const std::string& candidate : names) {
        const std::size_t distance = distanceTo(name, candidate);
        // Names this far apart are no misspelling of each other.
        const std::size_t farthest = std::max<std::size_t>(
            2, std::max(folded(name).size(), folded(candidate).size()) / 3);
        if (distance <= farthest &&
            std::none_of(ranked.begin(), ranked.end(),
                         [&candidate](const auto& r) { return r.second == candidate; }))
            ranked.emplace_back(distance, candidate);
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string text;
    for (std::size_t i = 0; i < std::min(count, ranked.size()); ++i)
        text = joined(text, ranked[i].second);
    return text;
}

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
        const std::string name = map.substr(equals + 1);
        const int field = fieldIndex(definition, name);
        if (field < 0) continue;
        fields.properties[static_cast<std::size_t>(field)] = map.substr(0, equals);
        mapped[static_cast<std::size_t>(field)] = true;
        const char* found = definition.GetFieldDefn(field)->GetNameRef();
        if (!EQUAL(found, name.c_str()))
            fields.cutNames = joined(fields.cutNames, fields.cutNames.empty()
                                                          ? name + " read from field " + found
                                                          : name + " from " + found);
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
