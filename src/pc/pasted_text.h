// Text pasted into the terminal as the keys it brings: one line of characters for a prompt.
#pragma once

#include <string_view>
#include <vector>

#include "pc/key_event.h"

namespace pc {

// The pasted characters of `text`, each a KeyEvent of no key with `pasted` set, in order. A
// prompt holds one line: a run of line breaks and tabs between words becomes one blank (none
// where a blank is already next to it), and is dropped at either end of the paste, where it is
// what copying a line takes with it. Other control characters, Esc among them, are dropped.
std::vector<KeyEvent> PastedKeys(std::u32string_view text);

}  // namespace pc
