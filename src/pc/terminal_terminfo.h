// The terminfo entry in use: set up for a terminal type, read, and let go again.
#pragma once

#include <string>
#include <string_view>

namespace pc {

// Sets up the terminfo entry of `term` (nullptr: $TERM) for output on `fd`, in place of any
// entry set up before. False when terminfo has no such terminal type.
bool UseTerminfo(const char* term, int fd);

// Frees the entry set up by UseTerminfo(), if any.
void DropTerminfo();

// The string capability `name` of the entry in use, without its padding; empty when the entry
// lacks it.
std::string TerminfoString(const char* name);
// The boolean capability `name`; false when the entry lacks it.
bool TerminfoFlag(const char* name);
// The numeric capability `name`; -1 when the entry lacks it.
int TerminfoNumber(const char* name);

// A terminfo string with its parameters filled in.
std::string ExpandCapability(const std::string& format, int p1, int p2 = 0);
// A terminfo string without its padding: the $<...> delays only a slow terminal ever needed.
std::string WithoutPadding(std::string_view capability);

}  // namespace pc
