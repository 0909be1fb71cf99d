// The real machine: the user's terminal as the PC's screen and keyboard.
#pragma once

#include <cstdint>
#include <memory>

#include "pc/machine_base.h"

namespace pc {

// The terminal is not touched until StartScreen(), which first checks that standard output is a
// terminal; if not, it says so on standard error and exits with status 1.
std::unique_ptr<Machine> CreateTerminalMachine();

// The PC's tick count at a time of day: the BIOS counts from midnight, 1193182 / 65536 a second.
constexpr uint64_t TickCountAtTimeOfDay(uint64_t ms_since_midnight) {
  return ms_since_midnight * kTickNumerator / kTickDenominatorMs;
}

}  // namespace pc
