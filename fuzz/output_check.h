#pragma once

// Reads a dataset that the program wrote back with OGR and checks that every number in it is
// finite.

#include <string>

namespace tq::cpl::msn::fuzz {

/// What in the vector dataset at `path`, opened with the driver `format` only, is not finite:
/// a coordinate (x, y, and z or m where the geometry has them) of any geometry, a real or real
/// list field, or a text field holding "nan" or "inf" as a word (formats that store numbers as
/// text, such as CSV), but for the fields that hold the target's id, free text from the input.
/// Empty when everything is finite. A dataset that cannot be opened is a
/// problem too, unless the file is empty (a format with nothing to write may write nothing).
std::string outputProblem(const std::string& path, const char* format);

}  // namespace tq::cpl::msn::fuzz
