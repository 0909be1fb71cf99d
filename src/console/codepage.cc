// Code page 866 conversions of whole texts.
#include "console/codepage.h"

namespace console {

// Picks the shortest form for the value: U+2116 takes three bytes, E2 84 96. The value itself is
// not checked, so keeping out surrogates is up to the caller.
void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

std::optional<uint8_t> ControlByteOfGlyph(char32_t glyph) {
  // Starts at 0x01 because entry 0 is the blank, which must give nothing.
  for (int b = 0x01; b < 0x20; ++b) {
    if (codepage_tables::kLowGlyphs[b] == glyph) return static_cast<uint8_t>(b);
  }
  if (glyph == codepage_tables::kDelGlyph) return uint8_t{0x7F};
  return std::nullopt;
}

std::string Cp866TextToUtf8(std::string_view cp866) {
  std::string out;
  out.reserve(cp866.size() * 2);
  for (char c : cp866) {
    const auto byte = static_cast<uint8_t>(c);
    // Bytes below 0x80 bypass the font table, or a line feed would turn into U+25D9; UpperHalf
    // holds only for 0x80 and above.
    AppendUtf8(out, byte < 0x80 ? char32_t{byte} : codepage_tables::UpperHalf(byte));
  }
  return out;
}

}  // namespace console
