// The plain forms of typographic punctuation.
#include "index/punctuation.h"

namespace book {

std::optional<std::string_view> PlainFormOf(char32_t ch) {
  switch (ch) {
    case U'\u2012':  // figure dash
    case U'\u2013':  // en dash
    case U'\u2014':  // em dash, which opens every line of Russian dialogue
    case U'\u2015':  // horizontal bar
    case U'\u2212':  // minus sign
      return "-";
    case U'\u00AB':  // «
    case U'\u00BB':  // »
    case U'\u201E':  // „
    case U'\u201C':  // “
    case U'\u201D':  // ”
    case U'\u2033':  // double prime
      return "\"";
    case U'\u2018':  // ‘
    case U'\u2019':  // ’
    case U'\u201A':  // ‚
    case U'\u2032':  // prime
      return "'";
    case U'\u2026':  // …
      return "...";
    case U'\u00AD':  // soft hyphen: a place a word may break, never shown on its own
    case U'\u200B':  // zero-width space
    case U'\u200C':  // zero-width non-joiner
    case U'\u200D':  // zero-width joiner
    case U'\u2060':  // word joiner
    case U'\uFEFF':  // a byte order mark inside the text
      return "";
    default:
      return std::nullopt;
  }
}

}  // namespace book
