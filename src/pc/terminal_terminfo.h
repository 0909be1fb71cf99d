// The terminfo entry in use: set up for a terminal type and let go again.
#pragma once

namespace pc {

// Sets up the terminfo entry of `term` (nullptr: $TERM) for output on `fd`, in place of any
// entry set up before. False when terminfo has no such terminal type.
bool UseTerminfo(const char* term, int fd);

// Frees the entry set up by UseTerminfo(), if any.
void DropTerminfo();

}  // namespace pc
