#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace tq::cpl::msn {

/// Accepts a finite number of metres, at least 0.
CLI::Validator metres();
/// Accepts a finite speed in metres per second, above 0.
CLI::Validator speed();
/// Accepts a finite number of seconds, above 0.
CLI::Validator seconds();
/// Accepts a fraction within [0, 1).
CLI::Validator fraction();
/// Accepts a whole number of at least `least`; `what` names what it counts ("points").
CLI::Validator wholeNumber(unsigned long long least, const std::string& what);
/// Accepts one of `values` as written ("0", "1", "2"): "must be 0, 1 or 2, not '3'".
CLI::Validator oneOf(std::vector<std::string> values);
/// Accepts LON,LAT[,ALT]: WGS84 degrees and metres; returns why not ("" when it is).
std::string checkHome(const std::string& text);
/// The numbers of a --home text that checkHome() accepted.
std::vector<double> homeValues(const std::string& text);
/// Accepts NAME=VALUE with a non-empty name; returns why not ("" when it is).
std::string checkNameValue(const std::string& text);
/// Accepts PROPERTY=FIELD with both names non-empty; returns why not ("" when it is).
std::string checkFieldMap(const std::string& text);

}  // namespace tq::cpl::msn
