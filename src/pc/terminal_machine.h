// The real machine: the user's terminal as the PC's screen and keyboard.
#pragma once

#include <memory>

#include "pc/machine.h"

namespace pc {

// Checks that standard output is a terminal; if not, says so on standard error and exits with
// status 1. The terminal is not touched until StartScreen().
std::unique_ptr<Machine> CreateTerminalMachine();

}  // namespace pc
