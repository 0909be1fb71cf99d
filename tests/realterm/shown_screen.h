// A terminal's screen as the terminal itself reports it: text and colours of every cell.
//
// kitty (remote control, get-text --ansi) and xterm (print with colour attributes) both hand out
// their screen as lines of UTF-8 text with SGR sequences in between. Reading that back gives what
// the window shows without guessing at glyphs from pixels.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace realterm {

// Colour of a cell as a palette index; what the terminal uses when no colour was set.
inline constexpr int kDefaultColour = -1;
// Direct (RGB) colour, which the reader never asks for.
inline constexpr int kRgbColour = -2;

struct ShownCell {
  std::string text = " ";  // UTF-8; an empty or unreported cell is a blank
  int fg = kDefaultColour;
  int bg = kDefaultColour;
  bool bold = false;
  bool reverse = false;
};

class ShownScreen {
 public:
  ShownScreen() = default;
  // Reads a dump: one line a row, rows ended by LF (a CR before it, a form feed and escape
  // sequences other than SGR are dropped). A row ends where its text ends; the rest is blank.
  static ShownScreen Parse(std::string_view dump);

  int rows() const { return static_cast<int>(cells_.size()); }
  // Rows and columns are counted from 1; outside what was reported, a blank in default colours.
  const ShownCell& At(int row, int col) const;
  // The row's text with its trailing blanks removed.
  std::string Text(int row) const;
  // Columns row..col+count-1 of a row, as UTF-8.
  std::string Span(int row, int col, int count) const;
  // Every row's text, numbered, for failure messages.
  std::string Dump() const;

  friend bool operator==(const ShownScreen& a, const ShownScreen& b);

 private:
  std::vector<std::vector<ShownCell>> cells_;
};

bool operator==(const ShownCell& a, const ShownCell& b);

}  // namespace realterm
