// Code page 866: the PC's Russian font, and text conversion to and from UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace console {

// The character the PC's code page 866 font shows for a byte, for all 256 bytes: 0x01 is a smiling
// face, 0x1B an arrow, 0x7F a house. A byte in screen memory is never a control byte.
char32_t GlyphOf(uint8_t byte);

// The code page 866 byte of a character as text: ASCII as itself (controls included), the Cyrillic
// letters, box drawing and the rest of the upper half. Characters the code page lacks give nothing.
std::optional<uint8_t> Cp866Of(char32_t ch);

// Text in code page 866 as UTF-8: bytes below 0x80 stay as they are (a line feed is a line feed),
// the upper half becomes the characters it stands for.
std::string Cp866TextToUtf8(std::string_view cp866);

// Appends the UTF-8 encoding of one character.
void AppendUtf8(std::string& out, char32_t ch);

// Decodes the UTF-8 character that starts at pos and moves pos past it. Gives nothing, and moves
// pos by one byte, for a byte that does not start a well-formed character: a stray continuation
// byte, a truncated or overlong sequence, a surrogate or a value past U+10FFFF.
std::optional<char32_t> NextUtf8(std::string_view text, size_t& pos);

// The control byte (0x01 to 0x1F, or 0x7F) whose font glyph is the character: the smiling face
// gives 0x01, the up arrow 0x18, the house 0x7F. Gives nothing for any other character, the blank
// included (its byte is 0x20, not the 0x00 that also shows blank).
std::optional<uint8_t> ControlByteOfGlyph(char32_t glyph);

}  // namespace console
