#pragma once

#include <string>

namespace tq::cpl::msn {

// Texts that come from input files and plug-ins hold any bytes; XML documents (the picture, GPX,
// KML, GML) must stay well-formed UTF-8 whatever they hold.

/// The text as characters XML 1.0 allows: each invalid UTF-8 sequence (overlong forms,
/// surrogates, values past U+10FFFF, stray or cut bytes) and each forbidden character (controls
/// other than tab, newline and carriage return; U+FFFE, U+FFFF) becomes U+FFFD.
std::string xmlCharacters(const std::string& text);

/// xmlCharacters, with & < > " ' escaped as well: safe for SVG character data and attribute
/// values.
std::string escapeXml(const std::string& text);

}  // namespace tq::cpl::msn
