// The text screen memory: 80 columns of a character byte and an attribute byte per cell, as many
// rows as the terminal has (25 on the PC), and the cursor.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace console {

constexpr int kColumns = 80;
// The PC's screen: the height a screen memory has until it is told another.
constexpr int kRows = 25;
// The heights the screen memory may take: the list or text needs 23 rows above its status line,
// and a row number is one byte.
constexpr int kMinRows = 24;
constexpr int kMaxRows = 255;

// The PC's colours; attribute bits 0 to 3 are the foreground, 4 to 6 the background, 7 blink.
enum class Colour : uint8_t {
  kBlack = 0, kBlue = 1, kGreen = 2, kCyan = 3, kRed = 4, kMagenta = 5, kBrown = 6,
  kLightGrey = 7, kDarkGrey = 8, kLightBlue = 9, kLightGreen = 10, kLightCyan = 11,
  kLightRed = 12, kLightMagenta = 13, kYellow = 14, kWhite = 15,
};

constexpr uint8_t Attribute(Colour fg, Colour bg) {
  return static_cast<uint8_t>((static_cast<uint8_t>(bg) << 4) | static_cast<uint8_t>(fg));
}
constexpr uint8_t ForegroundOf(uint8_t attribute) { return attribute & 0x0F; }
constexpr uint8_t BackgroundOf(uint8_t attribute) { return (attribute >> 4) & 0x07; }
constexpr bool BlinkOf(uint8_t attribute) { return (attribute & 0x80) != 0; }

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = Attribute(Colour::kLightGrey, Colour::kBlack);
  friend bool operator==(const Cell&, const Cell&) = default;
};

using CellRow = std::array<Cell, kColumns>;

struct Screen {
  std::vector<CellRow> cells = std::vector<CellRow>(kRows);  // [row - 1][column - 1]
  uint8_t cursor_x = 1;  // column, 1 to 80
  uint8_t cursor_y = 1;  // row, 1 to rows()
  bool cursor_visible = true;
  // Advanced by every change, so a machine can tell cheaply whether anything was drawn.
  uint32_t generation = 0;

  int rows() const { return static_cast<int>(cells.size()); }
  const Cell& at(int x, int y) const { return cells[y - 1][x - 1]; }
  Cell& at(int x, int y) { return cells[y - 1][x - 1]; }
};

}  // namespace console
