// The letters people page and scroll with in a pager, as the keys they stand for here.
#pragma once

#include <cstdint>

#include "keyboard/keyboard.h"
#include "pc/scan_code.h"

namespace viewer {

// Space and b turn a page down and up, j and k move a line, as in the pagers readers know; every
// other key stands for itself. The key itself is still the one held, paced and let go.
constexpr uint8_t MovementKeyOf(uint8_t klav) {
  switch (klav) {
    case pc::MakeCode(pc::ScanCode::kSpace):
      return keyboard::kPageDown;
    case pc::MakeCode(pc::ScanCode::kB):
      return keyboard::kPageUp;
    case pc::MakeCode(pc::ScanCode::kJ):
      return keyboard::kDown;
    case pc::MakeCode(pc::ScanCode::kK):
      return keyboard::kUp;
    default:
      return klav;
  }
}

}  // namespace viewer
