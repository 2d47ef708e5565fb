#pragma once

// Checks of text that the program writes: XML well-formedness (by expat) and numbers that are
// not finite. Used by the program fuzz target on every output and by the tests of the SVG text.

#include <string>
#include <vector>

namespace tq::cpl::msn::fuzz {

/// Why `document` is not a well-formed XML document, as expat says it, with line and column;
/// empty when it is well-formed.
std::string xmlProblem(const std::string& document);

/// The first attribute of the well-formed XML `document` whose value holds a word that printf
/// writes for a number that is not finite (see holdsNonFiniteWord), as name="value"; empty when
/// there is none or the document is not well-formed. Attributes named in `textAttributes` hold
/// free text (such as an id taken from the input) and are not looked at.
std::string nonFiniteAttribute(const std::string& document,
                               const std::vector<std::string>& textAttributes);

/// True when `text` holds "nan", "inf" or "infinity" (any case) as a whole word, a word being a
/// run of letters, digits and underscores: "-nan" and "1.#INF" do, "info" and "k310" do not.
bool holdsNonFiniteWord(const std::string& text);

}  // namespace tq::cpl::msn::fuzz
