// A pseudo-terminal for tests: the slave side is the terminal of the code under test, the master
// side is where the test reads what it wrote and types to it.
#pragma once

#include <cstdint>
#include <string>

namespace test_support {

struct PtyPair {
  int master = -1;
  int slave = -1;
};

// Opens both sides, close-on-exec and not the caller's controlling terminal, with the window size
// given. False, with the reason in `error` and nothing left open, when that fails.
bool OpenPty(PtyPair& pair, uint16_t rows, uint16_t cols, std::string& error);

// Closes whichever sides are open.
void ClosePty(PtyPair& pair);

// What the master side has to read, read until `quiet_ms` pass with nothing more.
std::string ReadUntilQuiet(int master, int quiet_ms);

}  // namespace test_support
