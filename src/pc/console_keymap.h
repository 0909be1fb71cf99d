// What the Linux console's keymap makes of Shift+F1 to Shift+F10, asked of the kernel.
//
// The console sends function keys by the keymap loaded: the kernel's own gives Shift+F1..F10 the
// strings of F11..F20 (Shift+F7 is CSI 31 ~), the keymaps of the kbd package those of F13..F22
// (Shift+F7 is CSI 33 ~, Shift+F9 and Shift+F10 nothing). The same bytes are different keys in
// the two, so they are read by the keymap the console has, not by its TERM.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "pc/input_decoder.h"

namespace pc {

// The numbers of the CSI n ~ strings of Shift+F1..Shift+F10 (0 where one is of no such form).
ShiftedFunctionNumbers NumbersOfStrings(const std::array<std::string, 10>& strings);

// The strings of Shift+F1..Shift+F10 in the keymap of the console `fd` is; nullopt where `fd` is
// no virtual console (a pty, or a console over ssh) or the kernel does not say.
std::optional<std::array<std::string, 10>> ShiftedFunctionStringsOfConsole(int fd);

}  // namespace pc
