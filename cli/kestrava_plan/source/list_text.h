#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tq::cpl::msn {

/// The numbers of a text that spells a list of numbers and nothing else: a JSON array such as
/// "[8.5, 47.25, 431.5]", or GDAL's list text "(3:8.5,47.25,431.5)" (as OGR writes a list field
/// to a format without lists), whose count must match. Nothing for any other text.
std::optional<std::vector<double>> listText(const char* text);

/// As listText(), and also plain numbers between commas, "8.5,47.25" or "8.5,47.25,431.5" (two
/// to four of them, as a position is written): for properties that the planner reads as a
/// position, where such a text cannot mean anything else.
std::optional<std::vector<double>> positionListText(const char* text);

/// True for a property that the planner reads as a position list, such as "ironTowerLocation".
bool isPositionProperty(const std::string& name);

}  // namespace tq::cpl::msn
