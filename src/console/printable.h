// Names and titles from outside the program made safe to show on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace console {

// The bytes as given, but with every control character written as '?' (as ls does on a
// terminal), so that a file name or a title can never move the cursor, clear the screen or retitle
// the window: bytes below 0x20 and 0x7F, the C1 controls U+0080 to U+009F in UTF-8, and the bytes
// 0x80 to 0x9F that stand alone (an 8-bit terminal takes 0x9B for the start of a sequence). Every
// other byte, whole UTF-8 characters and bytes of other encodings alike, stays as it is.
std::string Printable(std::string_view bytes);

}  // namespace console
