// The chapter view's status line, which the view builds to fit the screen whatever the page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace viewer {

// The status line for a page, in code page 866: the keys, the run of 42 equals signs and the page
// number. It is never longer than 79 characters, so written from column 1 of the last row it cannot
// reach column 80 and scroll the screen. A note (what a search found) stands in the run of equals
// signs, right after the keys, when the run has room for it.
std::string ChapterStatusLine(uint64_t page, std::string_view note = {});

}  // namespace viewer
