// A terminal's screen as the terminal itself reports it.
#include "realterm/shown_screen.h"

#include <algorithm>
#include <cstdlib>

namespace realterm {
namespace {

// The SGR state carried from cell to cell.
struct Pen {
  int fg = kDefaultColour;
  int bg = kDefaultColour;
  bool bold = false;
  bool reverse = false;
};

// The result has at least one entry, because an empty field counts as 0: "" gives {0}, so a bare
// ESC[m acts as a reset, and "1;;4" gives {1, 0, 4}.
std::vector<int> Numbers(std::string_view params) {
  std::vector<int> numbers;
  size_t at = 0;
  while (true) {
    const size_t end = params.find_first_of(";:", at);
    // After a trailing separator, at equals params.size(); substr allows that and yields an empty
    // part, which becomes a final 0.
    const std::string_view part = params.substr(at, end == std::string_view::npos ? end : end - at);
    numbers.push_back(part.empty() ? 0 : std::atoi(std::string(part).c_str()));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return numbers;
}

// Extended colour (38 or 48): 5;N is a palette entry, 2;R;G;B a direct colour. Returns how many
// numbers after the 38 or 48 it took.
size_t ExtendedColour(const std::vector<int>& n, size_t at, int& colour) {
  if (at >= n.size()) return 0;
  if (n[at] == 5 && at + 1 < n.size()) {
    colour = n[at + 1];
    return 2;
  }
  // The count includes the 2 itself and is capped at what is left, so a cut-off sequence cannot
  // claim numbers past the end. The components are dropped, so all direct colours compare equal.
  if (n[at] == 2) {
    colour = kRgbColour;
    return std::min<size_t>(4, n.size() - at);
  }
  return 1;
}

// Numbers apply from left to right, so "0;1;31" resets, then sets bold and colour 1. Unrecognised
// numbers leave the pen alone.
void ApplySgr(std::string_view params, Pen& pen) {
  const std::vector<int> n = Numbers(params);
  for (size_t i = 0; i < n.size(); ++i) {
    const int p = n[i];
    if (p == 0) {
      pen = Pen{};
    } else if (p == 1) {
      pen.bold = true;
    } else if (p == 22) {
      pen.bold = false;
    } else if (p == 7) {
      pen.reverse = true;
    } else if (p == 27) {
      pen.reverse = false;
    } else if (p >= 30 && p <= 37) {
      pen.fg = p - 30;
    } else if (p == 38) {
      // Skips the colour's arguments so they aren't read as attributes: in 38;5;7 the 7 is a
      // palette index, not reverse. The loop's own ++i steps over the 38.
      i += ExtendedColour(n, i + 1, pen.fg);
    } else if (p == 39) {
      pen.fg = kDefaultColour;
    } else if (p >= 40 && p <= 47) {
      pen.bg = p - 40;
    } else if (p == 48) {
      i += ExtendedColour(n, i + 1, pen.bg);
    } else if (p == 49) {
      pen.bg = kDefaultColour;
    } else if (p >= 90 && p <= 97) {
      // Bright colours follow the basic eight, so 91 becomes 9.
      pen.fg = p - 90 + 8;
    } else if (p >= 100 && p <= 107) {
      pen.bg = p - 100 + 8;
    }
  }
}

size_t Utf8Length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

}  // namespace

// Builds rows from printed characters and newlines alone; cursor movement is skipped, not
// performed. The pen outlives a newline, so a colour set on one row still holds on the next.
ShownScreen ShownScreen::Parse(std::string_view dump) {
  ShownScreen screen;
  std::vector<ShownCell> row;
  Pen pen;
  bool open_row = false;
  size_t i = 0;
  while (i < dump.size()) {
    const auto c = static_cast<unsigned char>(dump[i]);
    if (c == '\n') {
      // An empty row is stored too, which keeps later row numbers in step with the dump.
      screen.cells_.push_back(std::move(row));
      row.clear();
      open_row = false;
      ++i;
    } else if (c == 0x1B && i + 1 < dump.size() && dump[i + 1] == '[') {
      size_t end = i + 2;
      // Parameter bytes lie below 0x40, so the first byte in 0x40 to 0x7E ends the sequence.
      while (end < dump.size() && (static_cast<unsigned char>(dump[end]) < 0x40 ||
                                   static_cast<unsigned char>(dump[end]) > 0x7E)) {
        ++end;
      }
      if (end < dump.size() && dump[end] == 'm') ApplySgr(dump.substr(i + 2, end - i - 2), pen);
      // An unterminated sequence leaves end at dump.size(), which puts i past it and ends the
      // loop.
      i = end + 1;
    } else if (c == 0x1B && i + 1 < dump.size() && dump[i + 1] == ']') {
      // An operating system command, up to BEL or ST.
      size_t end = i + 2;
      while (end < dump.size() && dump[end] != '\a' &&
             !(dump[end] == 0x1B && end + 1 < dump.size() && dump[end + 1] == '\\')) {
        ++end;
      }
      // BEL is one byte and ST is two, hence the different steps.
      i = end < dump.size() && dump[end] == '\a' ? end + 1 : end + 2;
    } else if (c == 0x1B) {
      // ESC # 5 (single-width line) and other two- or three-byte escapes.
      i += i + 1 < dump.size() && dump[i + 1] == '#' ? 3 : 2;
    } else if (c < 0x20 || c == 0x7F) {
      ++i;  // CR, form feed
    } else {
      const size_t length = Utf8Length(c);
      ShownCell cell;
      cell.text = std::string(dump.substr(i, length));
      cell.fg = pen.fg;
      cell.bg = pen.bg;
      cell.bold = pen.bold;
      cell.reverse = pen.reverse;
      row.push_back(std::move(cell));
      open_row = true;
      i += length;
    }
  }
  // Keeps a last row that lacks a newline; a dump ending in one gains no extra row.
  if (open_row) screen.cells_.push_back(std::move(row));
  return screen;
}

// Rows and columns count from 1. Positions outside the screen, or past a short row's end, yield a
// shared default cell, so callers need no bounds checks.
const ShownCell& ShownScreen::At(int row, int col) const {
  static const ShownCell blank;
  if (row < 1 || row > rows()) return blank;
  const auto& cells = cells_[static_cast<size_t>(row - 1)];
  if (col < 1 || col > static_cast<int>(cells.size())) return blank;
  return cells[static_cast<size_t>(col - 1)];
}

std::string ShownScreen::Span(int row, int col, int count) const {
  std::string text;
  for (int c = col; c < col + count; ++c) text += At(row, c).text;
  return text;
}

// Trailing spaces are trimmed, so padded and unpadded rows read alike.
std::string ShownScreen::Text(int row) const {
  if (row < 1 || row > rows()) return "";
  std::string text = Span(row, 1, static_cast<int>(cells_[static_cast<size_t>(row - 1)].size()));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string ShownScreen::Dump() const {
  std::string out;
  for (int row = 1; row <= rows(); ++row) {
    out += (row < 10 ? " " : "") + std::to_string(row) + "|" + Text(row) + "\n";
  }
  return out;
}

bool operator==(const ShownCell& a, const ShownCell& b) {
  return a.text == b.text && a.fg == b.fg && a.bg == b.bg && a.bold == b.bold &&
         a.reverse == b.reverse;
}

// Runs to the longer row's end, where At supplies default cells, so extra trailing cells matter
// only if they differ from the default, for instance in background.
bool operator==(const ShownScreen& a, const ShownScreen& b) {
  const int rows = std::max(a.rows(), b.rows());
  for (int row = 1; row <= rows; ++row) {
    const int cols = std::max(a.rows() >= row ? static_cast<int>(a.cells_[row - 1].size()) : 0,
                              b.rows() >= row ? static_cast<int>(b.cells_[row - 1].size()) : 0);
    for (int col = 1; col <= cols; ++col) {
      if (!(a.At(row, col) == b.At(row, col))) return false;
    }
  }
  // Needed because surplus rows that are empty pass the loop unnoticed.
  return a.rows() == b.rows();
}

}  // namespace realterm
