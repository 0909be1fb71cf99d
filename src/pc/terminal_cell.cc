// Cell looks: code page 866 glyphs in the terminal's encoding, PC colours on terminal colours.
#include "pc/terminal_cell.h"

#include <climits>
#include <cwchar>
#include <string>

#include "console/codepage.h"

namespace pc {

// Turns a screen cell's byte and attribute into what the terminal draws. BuildGlyphTable writes
// '?' for each glyph its predicate refuses, WithAsciiLookalikes can then replace some of those,
// and LookOf just indexes the finished table and works out the colours. With
// LocaleShowsInOneColumn as the predicate, LC_CTYPE must be set before the table is built, since
// the table does not follow later locale changes.
GlyphTable BuildGlyphTable(const std::function<bool(char32_t)>& shows_in_one_column) {
  GlyphTable table{};
  for (int byte = 0; byte < 256; ++byte) {
    const char32_t glyph = console::GlyphOf(static_cast<uint8_t>(byte));
    table[byte] = shows_in_one_column(glyph) ? glyph : U'?';
  }
  return table;
}

char32_t AsciiLookalike(char32_t glyph) {
  switch (glyph) {
    case U'─':
      return U'-';
    case U'═':
      return U'=';
    case U'│':
    case U'║':
      return U'|';
    default:
      break;
  }
  // This range also holds the straight lines, so the switch above must take them first; ╔ reaches
  // here and gives '+'.
  if (glyph >= U'─' && glyph <= U'╿') return U'+';  // the corners, tees and crosses
  if (glyph >= U'▀' && glyph <= U'▓') return U'#';  // the blocks and shades
  return 0;
}

GlyphTable WithAsciiLookalikes(GlyphTable glyphs) {
  for (size_t byte = 0; byte < glyphs.size(); ++byte) {
    const char32_t glyph = console::GlyphOf(static_cast<uint8_t>(byte));
    // A '?' marks a refused glyph, except at the byte whose own glyph is '?'.
    if (glyphs[byte] != U'?' || glyph == U'?') continue;
    if (const char32_t lookalike = AsciiLookalike(glyph)) glyphs[byte] = lookalike;
  }
  return glyphs;
}

bool LocaleShowsInOneColumn(char32_t ch) {
  const auto wide = static_cast<wchar_t>(ch);
  // wcwidth gives -1 for unprintable characters, 0 for combining ones and 2 for wide ones.
  if (wcwidth(wide) != 1) return false;
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  return std::wcrtomb(bytes, wide, &state) != static_cast<size_t>(-1);
}

bool LocaleNameSaysUtf8(std::string_view name) {
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view encoding = name.substr(dot + 1);
  // Without an '@', find returns npos and substr keeps the whole rest.
  encoding = encoding.substr(0, encoding.find('@'));
  std::string letters;
  for (const char c : encoding) {
    if (c >= 'A' && c <= 'Z') {
      letters += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      letters += c;
    }
  }
  return letters == "utf8";
}

CellLook LookOf(const console::Cell& cell, const ColourCaps& caps, const GlyphTable& glyphs) {
  CellLook look;
  look.glyph = glyphs[cell.ch];
  look.blink = console::BlinkOf(cell.attr);
  const uint8_t fg = console::ForegroundOf(cell.attr);
  const uint8_t bg = console::BackgroundOf(cell.attr);
  const bool bright = fg >= 8;
  look.fg = TerminalColourOf(fg & 7);
  look.bg = TerminalColourOf(bg);
  if (caps.colours == 0) {
    // Without colours, the coloured bars still stand out, and bright text stays bright.
    look.fg = 7;
    look.bg = 0;
    look.reverse = bg != 0;
    look.bold = bright;
  } else if (bright && caps.colours >= 16) {
    // The bright bit was masked off before the mapping, so it is added back here: PC 14 becomes 6,
    // maps to 3 and ends as 11.
    look.fg += 8;
  } else {
    look.bold = bright;
  }
  return look;
}

}  // namespace pc
