// Placeholder until the terminal machine lands.
#include "pc/terminal_machine.h"

#include <cstdlib>

namespace pc {
std::unique_ptr<Machine> CreateTerminalMachine() { std::abort(); }
}  // namespace pc
