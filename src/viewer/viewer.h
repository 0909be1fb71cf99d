// The reader: start-up and data files, the contents screen, the chapter view, the help box.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "pc/stream.h"

namespace viewer {

// One contents entry: a title normalised to 79 visible characters and a line feed, terminated.
constexpr int kEntrySize = 82;
using Entry = std::array<char, kEntrySize>;

// Number of contents entries read at start-up.
extern uint32_t Num_glav;

// Runs the whole program on the installed machine; returns the exit status.
int Run(int argc, char** argv);

// The contents screen: returns when the user presses Esc there.
void ContentsScreen(const std::vector<Entry>& buf_hed, const std::vector<int32_t>& kursor,
                    pc::Stream& ftext);

// Writes c num times with the attributed write, from (x, y) when both are above 0, else from the
// cursor.
void NumChrPrn(uint8_t x, uint8_t y, int32_t num, uint8_t c);

// Shows chapter poz full-screen until Esc; leaves a cleared screen.
void TextView(const std::vector<int32_t>& p_kursor, int32_t poz, pc::Stream& ftext);

// Shows the framed help box while F1 is held and then until a keystroke of another key.
void BoxHelp(uint8_t x, uint8_t y, uint8_t x1, uint8_t y1, uint8_t c);

}  // namespace viewer
