// Text console operations over the screen memory.
#include "console/console.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace console {
namespace {

Screen the_screen;
Bell the_bell = nullptr;
uint8_t attribute = Attribute(Colour::kLightGrey, Colour::kBlack);

void Touch() { ++the_screen.generation; }

void ScrollUp(uint8_t fill_attribute) {
  for (int row = 0; row + 1 < kRows; ++row) the_screen.cells[row] = the_screen.cells[row + 1];
  the_screen.cells[kRows - 1].fill(Cell{' ', fill_attribute});
}

// Moves the cursor one row down, scrolling at the bottom with the given fill.
void LineDown(uint8_t fill_attribute) {
  if (the_screen.cursor_y < kRows) {
    ++the_screen.cursor_y;
  } else {
    ScrollUp(fill_attribute);
  }
}

enum class WriteKind : uint8_t { kAttributed, kTeletype };
enum class Controls : uint8_t { kAct, kShowBellAndBackspace };

void Put(uint8_t ch, WriteKind kind, Controls controls) {
  Screen& s = the_screen;
  // The teletype scrolls in the colours of the cell under the cursor, as the PC's did.
  const uint8_t fill =
      kind == WriteKind::kAttributed ? attribute : s.at(s.cursor_x, s.cursor_y).attr;
  switch (ch) {
    case '\n':
      if (kind == WriteKind::kTeletype) s.cursor_x = 1;
      LineDown(fill);
      return;
    case '\r':
      s.cursor_x = 1;
      return;
    case '\a':
      if (controls == Controls::kShowBellAndBackspace) break;
      if (the_bell != nullptr) the_bell();
      return;
    case '\b':
      if (controls == Controls::kShowBellAndBackspace) break;
      if (s.cursor_x > 1) --s.cursor_x;
      return;
    default:
      break;
  }
  Cell& cell = s.at(s.cursor_x, s.cursor_y);
  cell.ch = ch;
  if (kind == WriteKind::kAttributed) cell.attr = attribute;
  if (s.cursor_x < kColumns) {
    ++s.cursor_x;
  } else {
    s.cursor_x = 1;
    LineDown(kind == WriteKind::kAttributed ? attribute : cell.attr);
  }
}

// Whether a byte moves the cursor or sounds instead of showing as a glyph.
bool IsControl(uint8_t ch, Controls controls) {
  if (ch == '\n' || ch == '\r') return true;
  return controls == Controls::kAct && (ch == '\a' || ch == '\b');
}

// A row of text is mostly plain characters: they go into the row a run at a time, up to the
// next control byte or the end of the row, and only the cell in column 80 goes through Put,
// which wraps.
void Write(std::string_view text, WriteKind kind, Controls controls = Controls::kAct) {
  Screen& s = the_screen;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* const end = p + text.size();
  while (p != end) {
    const auto room = static_cast<size_t>(kColumns - s.cursor_x);  // cells before column 80
    size_t run = 0;
    const size_t most = std::min(room, static_cast<size_t>(end - p));
    while (run < most && !IsControl(p[run], controls)) ++run;
    if (run > 0) {
      Cell* cell = &s.cells[s.cursor_y - 1][s.cursor_x - 1];
      if (kind == WriteKind::kAttributed) {
        for (size_t i = 0; i < run; ++i) cell[i] = Cell{p[i], attribute};
      } else {
        for (size_t i = 0; i < run; ++i) cell[i].ch = p[i];
      }
      s.cursor_x = static_cast<uint8_t>(s.cursor_x + run);
      p += run;
      continue;
    }
    Put(*p++, kind, controls);
  }
  Touch();
}

std::string Format(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

Screen& screen() { return the_screen; }

void SetBell(Bell bell) { the_bell = bell; }

void Reset() {
  const uint32_t generation = the_screen.generation;
  the_screen = Screen{};
  the_screen.generation = generation + 1;
  attribute = Attribute(Colour::kLightGrey, Colour::kBlack);
}

uint8_t current_attribute() { return attribute; }

void textcolor(int c) { attribute = static_cast<uint8_t>((attribute & 0x70) | (c & 0x8F)); }

void textbackground(int c) {
  attribute = static_cast<uint8_t>((attribute & 0x8F) | ((c << 4) & 0x7F));
}

void clrscr() {
  for (auto& row : the_screen.cells) row.fill(Cell{' ', attribute});
  the_screen.cursor_x = 1;
  the_screen.cursor_y = 1;
  Touch();
}

void gotoxy(int x, int y) {
  if (x < 1 || x > kColumns || y < 1 || y > kRows) return;
  the_screen.cursor_x = static_cast<uint8_t>(x);
  the_screen.cursor_y = static_cast<uint8_t>(y);
  Touch();
}

void _setcursortype(int type) {
  the_screen.cursor_visible = type != 0;
  Touch();
}

void cputs_attributed(std::string_view text) { Write(text, WriteKind::kAttributed); }
void cputs_teletype(std::string_view text) { Write(text, WriteKind::kTeletype); }

void cputs_attributed_text(std::string_view text) {
  Write(text, WriteKind::kAttributed, Controls::kShowBellAndBackspace);
}

void cputs_teletype_text(std::string_view text) {
  Write(text, WriteKind::kTeletype, Controls::kShowBellAndBackspace);
}

int cprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Format(format, args);
  va_end(args);
  cputs_attributed(text);
  return static_cast<int>(text.size());
}

int tprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Format(format, args);
  va_end(args);
  cputs_teletype(text);
  return static_cast<int>(text.size());
}

}  // namespace console
