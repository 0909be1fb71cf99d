// The reader: start-up and data files, the contents screen, the chapter view, the help box.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/stream.h"

namespace viewer {

// Runs the whole program on the installed machine; returns the exit status.
int Run(int argc, char** argv);

}  // namespace viewer
