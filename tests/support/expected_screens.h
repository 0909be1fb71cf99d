// What the reader's screens show, as the tests expect it: the colours of the text, the bar and the
// status line, and the two status lines in UTF-8.
#pragma once

#include <cstdint>
#include <string>

#include "console/screen.h"

namespace test_support {

// Light grey on black: the contents entries, the chapter's text and every cleared cell.
inline constexpr uint8_t kPlainColours =
    console::Attribute(console::Colour::kLightGrey, console::Colour::kBlack);
// Light grey on red: the contents screen's highlight bar.
inline constexpr uint8_t kBarColours =
    console::Attribute(console::Colour::kLightGrey, console::Colour::kRed);
// Green on black: the status line of either screen.
inline constexpr uint8_t kStatusColours =
    console::Attribute(console::Colour::kGreen, console::Colour::kBlack);
// The bytes the PC's text screen keeps for them.
static_assert(kPlainColours == 0x07 && kBarColours == 0x47 && kStatusColours == 0x02);

// The contents screen's status line: 30 blanks, then 21 characters.
inline const std::string kContentsStatus = "                              |=== Помощь - F1 ===|";

// The chapter view's status line for `page`, up to the number's last digit (the view follows it
// with two blanks, as far as column 79).
inline std::string ChapterStatus(uint64_t page) {
  return "|= Оглавление - Esc " + std::string(42, '=') + " Страница - " + std::to_string(page);
}

}  // namespace test_support
