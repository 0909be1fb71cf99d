// How one screen cell looks on the user's terminal: glyph, terminal colours and attributes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "console/screen.h"

namespace pc {

// The PC numbers its colours blue, green, red (bit 0 is blue); the terminal's eight colours go
// red, green, blue (bit 0 is red). This maps a PC colour 0 to 7 to the terminal's number.
constexpr uint8_t TerminalColourOf(uint8_t pc_colour) {
  constexpr std::array<uint8_t, 8> kPcToTerminal = {0, 4, 2, 6, 1, 5, 3, 7};
  return kPcToTerminal[pc_colour & 7];
}

// What the terminal can show, as far as the cells need to know.
struct ColourCaps {
  int colours = 0;  // 0: no colour at all; 8; 16 or more (the bright colours are 8 to 15)
};

// A cell as the terminal draws it. fg is 0 to 15 (8 to 15 only when the terminal has them), bg 0
// to 7, both in the terminal's numbering.
struct CellLook {
  char32_t glyph = U' ';
  uint8_t fg = 7;
  uint8_t bg = 0;
  bool bold = false;     // the bright half of the foregrounds on an 8-colour terminal
  bool blink = false;    // attribute bit 7
  bool reverse = false;  // a coloured background on a terminal without colours

  friend bool operator==(const CellLook&, const CellLook&) = default;
};

// The glyph to draw for each of the 256 bytes: the code page 866 font's, or '?' where the
// terminal's encoding cannot show it as one column.
using GlyphTable = std::array<char32_t, 256>;
GlyphTable BuildGlyphTable(const std::function<bool(char32_t)>& shows_in_one_column);

// The ASCII character drawn in place of a line, corner or block the terminal cannot show ('-',
// '=', '|', '+', '#'), so that a box is still a box there; 0 for any other character.
char32_t AsciiLookalike(char32_t glyph);
// The table with each glyph that became '?' and has a look-alike given it instead.
GlyphTable WithAsciiLookalikes(GlyphTable glyphs);

// Whether the current locale's encoding has the character and it takes one column.
bool LocaleShowsInOneColumn(char32_t ch);

// Whether a locale's name says its encoding is UTF-8 ("ru_RU.UTF-8", "C.utf8", "de_DE.UTF-8@euro"):
// the part after the dot, compared as the C library compares encodings, by its letters and
// digits alone in either case. A name that gives no encoding says nothing.
bool LocaleNameSaysUtf8(std::string_view name);

CellLook LookOf(const console::Cell& cell, const ColourCaps& caps, const GlyphTable& glyphs);

}  // namespace pc
