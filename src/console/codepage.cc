// Code page 866 tables.
#include "console/codepage.h"

#include <array>

namespace console {
namespace {

// The glyphs the PC font draws for the control bytes 0x00 to 0x1F.
constexpr std::array<char32_t, 32> kLowGlyphs = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
};

// 0xB0 to 0xDF: shades, box drawing and blocks.
constexpr std::array<char32_t, 48> kBoxGlyphs = {
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
};

// 0xF0 to 0xFF.
constexpr std::array<char32_t, 16> kTopGlyphs = {
    U'\u0401', U'\u0451', U'\u0404', U'\u0454', U'\u0407', U'\u0457', U'\u040E', U'\u045E',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u2116', U'\u00A4', U'\u25A0', U'\u00A0',
};

constexpr char32_t kDelGlyph = U'\u2302';  // the house shown for 0x7F

char32_t UpperHalf(uint8_t byte) {
  if (byte < 0xB0) return U'\u0410' + (byte - 0x80);  // А..Я, а..п
  if (byte < 0xE0) return kBoxGlyphs[byte - 0xB0];
  if (byte < 0xF0) return U'\u0440' + (byte - 0xE0);  // р..я
  return kTopGlyphs[byte - 0xF0];
}

}  // namespace

char32_t GlyphOf(uint8_t byte) {
  if (byte < 0x20) return kLowGlyphs[byte];
  if (byte == 0x7F) return kDelGlyph;
  if (byte < 0x80) return byte;
  return UpperHalf(byte);
}

std::optional<uint8_t> Cp866Of(char32_t ch) {
  if (ch < 0x80) return static_cast<uint8_t>(ch);
  if (ch >= U'\u0410' && ch <= U'\u043F') return static_cast<uint8_t>(0x80 + (ch - U'\u0410'));
  if (ch >= U'\u0440' && ch <= U'\u044F') return static_cast<uint8_t>(0xE0 + (ch - U'\u0440'));
  for (int b = 0xB0; b <= 0xFF; ++b) {
    if (b >= 0xE0 && b < 0xF0) continue;
    if (UpperHalf(static_cast<uint8_t>(b)) == ch) return static_cast<uint8_t>(b);
  }
  return std::nullopt;
}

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

std::optional<char32_t> NextUtf8(std::string_view text, size_t& pos) {
  const auto lead = static_cast<uint8_t>(text[pos]);
  ++pos;
  if (lead < 0x80) return char32_t{lead};
  int extra;
  char32_t ch;
  char32_t least;  // the smallest value that needs this many bytes; below it is overlong
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, ch = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, ch = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, ch = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - pos < static_cast<size_t>(extra)) return std::nullopt;
  for (int i = 0; i < extra; ++i) {
    const auto next = static_cast<uint8_t>(text[pos + i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    ch = (ch << 6) | (next & 0x3F);
  }
  if (ch < least || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return std::nullopt;
  pos += extra;
  return ch;
}

std::optional<uint8_t> ControlByteOfGlyph(char32_t glyph) {
  for (int b = 0x01; b < 0x20; ++b) {
    if (kLowGlyphs[b] == glyph) return static_cast<uint8_t>(b);
  }
  if (glyph == kDelGlyph) return uint8_t{0x7F};
  return std::nullopt;
}

std::string Cp866TextToUtf8(std::string_view cp866) {
  std::string out;
  out.reserve(cp866.size() * 2);
  for (char c : cp866) {
    const auto byte = static_cast<uint8_t>(c);
    AppendUtf8(out, byte < 0x80 ? char32_t{byte} : UpperHalf(byte));
  }
  return out;
}

}  // namespace console
