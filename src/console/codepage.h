// Code page 866: the PC's Russian font, and text conversion to and from UTF-8.
//
// The tables and the conversions of one character are constexpr, so that the program's own texts
// can be written as UTF-8 and turned into code page 866 by the compiler (console/cp866_text.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace console {

namespace codepage_tables {

// The glyphs the PC font draws for the control bytes 0x00 to 0x1F.
inline constexpr std::array<char32_t, 32> kLowGlyphs = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
};

// 0xB0 to 0xDF: shades, box drawing and blocks.
inline constexpr std::array<char32_t, 48> kBoxGlyphs = {
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
};

// 0xF0 to 0xFF.
inline constexpr std::array<char32_t, 16> kTopGlyphs = {
    U'\u0401', U'\u0451', U'\u0404', U'\u0454', U'\u0407', U'\u0457', U'\u040E', U'\u045E',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u2116', U'\u00A4', U'\u25A0', U'\u00A0',
};

inline constexpr char32_t kDelGlyph = U'\u2302';  // the house shown for 0x7F

constexpr char32_t UpperHalf(uint8_t byte) {
  if (byte < 0xB0) return U'\u0410' + (byte - 0x80);  // А..Я, а..п
  if (byte < 0xE0) return kBoxGlyphs[byte - 0xB0];
  if (byte < 0xF0) return U'\u0440' + (byte - 0xE0);  // р..я
  return kTopGlyphs[byte - 0xF0];
}

}  // namespace codepage_tables

// The character the PC's code page 866 font shows for a byte, for all 256 bytes: 0x01 is a smiling
// face, 0x1B an arrow, 0x7F a house. A byte in screen memory is never a control byte.
constexpr char32_t GlyphOf(uint8_t byte) {
  if (byte < 0x20) return codepage_tables::kLowGlyphs[byte];
  if (byte == 0x7F) return codepage_tables::kDelGlyph;
  if (byte < 0x80) return byte;
  return codepage_tables::UpperHalf(byte);
}

// The code page 866 byte of a character as text: ASCII as itself (controls included), the Cyrillic
// letters, box drawing and the rest of the upper half. Characters the code page lacks give nothing.
constexpr std::optional<uint8_t> Cp866Of(char32_t ch) {
  if (ch < 0x80) return static_cast<uint8_t>(ch);
  if (ch >= U'\u0410' && ch <= U'\u043F') return static_cast<uint8_t>(0x80 + (ch - U'\u0410'));
  if (ch >= U'\u0440' && ch <= U'\u044F') return static_cast<uint8_t>(0xE0 + (ch - U'\u0440'));
  for (int b = 0xB0; b <= 0xFF; ++b) {
    if (b >= 0xE0 && b < 0xF0) continue;
    if (codepage_tables::UpperHalf(static_cast<uint8_t>(b)) == ch) return static_cast<uint8_t>(b);
  }
  return std::nullopt;
}

// Text in code page 866 as UTF-8: bytes below 0x80 stay as they are (a line feed is a line feed),
// the upper half becomes the characters it stands for.
std::string Cp866TextToUtf8(std::string_view cp866);

// Appends the UTF-8 encoding of one character.
void AppendUtf8(std::string& out, char32_t ch);

// The UTF-8 sequence at the front of some bytes, the one decoder of UTF-8 in the program.
struct Utf8Sequence {
  enum class Kind : uint8_t {
    kCharacter,   // a well-formed character
    kMalformed,   // not a character: see length
    kIncomplete,  // the bytes end inside a sequence that is well-formed so far
  };
  Kind kind;
  // Bytes the sequence takes. For kMalformed: 1 for a byte that cannot start a sequence or one
  // whose continuation is missing; the whole sequence when it is complete but its value is no
  // character (overlong, a surrogate, past U+10FFFF).
  size_t length;
  char32_t ch;  // for kCharacter
};
// `bytes` must not be empty.
constexpr Utf8Sequence DecodeUtf8(std::string_view bytes) {
  const auto lead = static_cast<uint8_t>(bytes[0]);
  if (lead < 0x80) return {Utf8Sequence::Kind::kCharacter, 1, lead};
  size_t length = 0;
  char32_t ch = 0;
  char32_t least = 0;  // the smallest value that needs this many bytes; below it is overlong
  // 0xC0 and 0xC1 could only start overlong sequences, 0xF5 and above values past U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, ch = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, ch = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, ch = lead & 0x07, least = 0x10000;
  } else {
    return {Utf8Sequence::Kind::kMalformed, 1, 0};
  }
  for (size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return {Utf8Sequence::Kind::kIncomplete, i, 0};
    const auto next = static_cast<uint8_t>(bytes[i]);
    if ((next & 0xC0) != 0x80) return {Utf8Sequence::Kind::kMalformed, 1, 0};
    ch = (ch << 6) | (next & 0x3F);
  }
  if (ch < least || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) {
    return {Utf8Sequence::Kind::kMalformed, length, 0};
  }
  return {Utf8Sequence::Kind::kCharacter, length, ch};
}

// Decodes the UTF-8 character that starts at pos and moves pos past it. Gives nothing, and moves
// pos by one byte, for a byte that does not start a well-formed character: a stray continuation
// byte, a truncated or overlong sequence, a surrogate or a value past U+10FFFF.
constexpr std::optional<char32_t> NextUtf8(std::string_view text, size_t& pos) {
  const Utf8Sequence sequence = DecodeUtf8(text.substr(pos));
  if (sequence.kind != Utf8Sequence::Kind::kCharacter) {
    ++pos;
    return std::nullopt;
  }
  pos += sequence.length;
  return sequence.ch;
}

// The control byte (0x01 to 0x1F, or 0x7F) whose font glyph is the character: the smiling face
// gives 0x01, the up arrow 0x18, the house 0x7F. Gives nothing for any other character, the blank
// included (its byte is 0x20, not the 0x00 that also shows blank).
std::optional<uint8_t> ControlByteOfGlyph(char32_t glyph);

}  // namespace console
