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

}  // namespace console
