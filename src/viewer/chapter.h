// The chapter view's status line, which the view builds to fit the screen whatever the page.
#pragma once

#include <cstdint>
#include <string>

namespace viewer {

// The status line for a page, in code page 866: the keys, the run of 42 equals signs and the page
// number. It is never longer than 79 characters, so written from column 1 of the last row it cannot
// reach column 80 and scroll the screen.
std::string ChapterStatusLine(uint64_t page);

}  // namespace viewer
