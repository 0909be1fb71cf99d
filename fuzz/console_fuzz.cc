// Fuzz target: any sequence of console operations keeps the cursor and every write on the screen.
//
// The input is read as operations, one byte choosing each and the bytes after it giving its
// arguments. Besides the bounds (which AddressSanitizer watches for the cells), each operation is
// checked against what it promises: colour arithmetic, the cursor moves, the teletype write's kept
// attributes, the bell, and that no visible change goes by without the screen's generation moving.
#include <algorithm>
#include <cstdio>
#include <string>

#include "console/console.h"
#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "pc/scripted_machine.h"
#include "viewer/viewer.h"

namespace fuzz {
namespace {

using console::kColumns;
using console::kRows;
using console::Screen;

bool CursorOnScreen(const Screen& s) {
  return s.cursor_x >= 1 && s.cursor_x <= kColumns && s.cursor_y >= 1 && s.cursor_y <= kRows;
}

bool SameLook(const Screen& a, const Screen& b) {
  return a.cells == b.cells && a.cursor_x == b.cursor_x && a.cursor_y == b.cursor_y &&
         a.cursor_visible == b.cursor_visible;
}

bool SameAttributes(const Screen& a, const Screen& b) {
  for (int y = 1; y <= kRows; ++y) {
    for (int x = 1; x <= kColumns; ++x) {
      if (a.at(x, y).attr != b.at(x, y).attr) return false;
    }
  }
  return true;
}

// True when writing `text` from row `y` cannot reach past the last row: at most one row down per
// line feed and per 80 characters, so no scroll moved the cells.
bool CannotScroll(std::string_view text, int y) {
  const auto feeds = std::count(text.begin(), text.end(), '\n');
  return y + feeds + static_cast<long>(text.size()) / kColumns + 1 < kRows;
}

enum class Write : uint8_t { kAttributed, kTeletype };
// Whether bell and backspace act (the program's own texts) or show as glyphs (a book's text).
enum class Controls : uint8_t { kAct, kShow };

// Checks one write of `text` made by `write` (which returns what it reports as written, or the
// text's size for the writes that report nothing).
template <typename WriteFn>
void CheckWrite(pc::ScriptedMachine& machine, Write kind, Controls controls, std::string_view text,
                WriteFn write) {
  const Screen before = console::screen();
  const int beeps = machine.beeps();
  const int reported = write();
  const Screen& after = console::screen();
  FUZZ_CHECK(reported == static_cast<int>(text.size()));
  const long bells = controls == Controls::kAct ? std::count(text.begin(), text.end(), '\a') : 0;
  FUZZ_CHECK(machine.beeps() - beeps == bells);
  FUZZ_CHECK(after.generation != before.generation);
  if (kind == Write::kTeletype && CannotScroll(text, before.cursor_y)) {
    FUZZ_CHECK(SameAttributes(before, after));
  }
  // Characters that stay on the cursor's row land there one after another, in the write's colours.
  const std::string_view acting = controls == Controls::kAct ? "\n\r\a\b" : "\n\r";
  const int x = before.cursor_x;
  const int y = before.cursor_y;
  if (text.find_first_of(acting) == std::string_view::npos &&
      x + static_cast<int>(text.size()) <= kColumns) {
    FUZZ_CHECK(after.cursor_x == x + static_cast<int>(text.size()) && after.cursor_y == y);
    for (size_t i = 0; i < text.size(); ++i) {
      const console::Cell& cell = after.at(x + static_cast<int>(i), y);
      FUZZ_CHECK(cell.ch == static_cast<uint8_t>(text[i]));
      FUZZ_CHECK(cell.attr == (kind == Write::kAttributed
                                   ? console::current_attribute()
                                   : before.at(x + static_cast<int>(i), y).attr));
    }
  }
}

void RunOne(FuzzInput& in, pc::ScriptedMachine& machine) {
  const Screen before = console::screen();
  const uint8_t attribute = console::current_attribute();
  switch (in.Byte() % 12) {
    case 0: {
      const int c = in.I32();
      console::textcolor(c);
      FUZZ_CHECK(console::current_attribute() == ((attribute & 0x70) | (c & 0x8F)));
      break;
    }
    case 1: {
      const int c = in.I32();
      console::textbackground(c);
      FUZZ_CHECK(console::current_attribute() == ((attribute & 0x8F) | ((c << 4) & 0x7F)));
      break;
    }
    case 2: {
      console::clrscr();
      const Screen& s = console::screen();
      FUZZ_CHECK(s.cursor_x == 1 && s.cursor_y == 1);
      for (const auto& row : s.cells) {
        for (const console::Cell& cell : row) FUZZ_CHECK(cell.ch == ' ' && cell.attr == attribute);
      }
      break;
    }
    case 3:
    case 4: {
      // Mostly near the screen, sometimes anywhere an int reaches.
      const bool near = in.Byte() % 4 != 0;
      const int x = near ? static_cast<int8_t>(in.Byte()) : in.I32();
      const int y = near ? static_cast<int8_t>(in.Byte()) : in.I32();
      console::gotoxy(x, y);
      const Screen& s = console::screen();
      if (x >= 1 && x <= kColumns && y >= 1 && y <= kRows) {
        FUZZ_CHECK(s.cursor_x == x && s.cursor_y == y);
      } else {
        FUZZ_CHECK(s.cursor_x == before.cursor_x && s.cursor_y == before.cursor_y);
      }
      break;
    }
    case 5:
    case 6: {
      // Through the format, so the text ends at its first NUL.
      const std::string text(in.Bytes(in.Byte()));
      const std::string shown(text.c_str());
      const Write kind = in.Byte() % 2 == 0 ? Write::kAttributed : Write::kTeletype;
      CheckWrite(machine, kind, Controls::kAct, shown, [&] {
        return kind == Write::kAttributed ? console::cprintf("%s", text.c_str())
                                          : console::tprintf("%s", text.c_str());
      });
      break;
    }
    case 7:
    case 8: {
      // Every byte, NUL included, as the program's text or as a book's.
      const std::string_view text = in.Bytes(in.Byte());
      const uint8_t how = in.Byte();
      const Write kind = how % 2 == 0 ? Write::kAttributed : Write::kTeletype;
      const Controls controls = how & 2 ? Controls::kShow : Controls::kAct;
      CheckWrite(machine, kind, controls, text, [&] {
        if (controls == Controls::kShow) {
          kind == Write::kAttributed ? console::cputs_attributed_text(text)
                                     : console::cputs_teletype_text(text);
        } else {
          kind == Write::kAttributed ? console::cputs_attributed(text)
                                     : console::cputs_teletype(text);
        }
        return static_cast<int>(text.size());
      });
      break;
    }
    case 9: {
      // Long formatted output: many wraps and scrolls in one call.
      const int width = in.U16() % 4000;
      const int value = in.I32();
      const Write kind = in.Byte() % 2 == 0 ? Write::kAttributed : Write::kTeletype;
      std::string text(static_cast<size_t>(width) + 16, '\0');
      text.resize(
          static_cast<size_t>(std::snprintf(text.data(), text.size(), "%*d", width, value)));
      CheckWrite(machine, kind, Controls::kAct, text, [&] {
        return kind == Write::kAttributed ? console::cprintf("%*d", width, value)
                                          : console::tprintf("%*d", width, value);
      });
      break;
    }
    case 10: {
      const int type = static_cast<int8_t>(in.Byte());
      console::_setcursortype(type);
      FUZZ_CHECK(console::screen().cursor_visible == (type != 0));
      break;
    }
    case 11: {
      console::Reset();
      const Screen& s = console::screen();
      FUZZ_CHECK(SameLook(s, Screen{}));
      FUZZ_CHECK(console::current_attribute() == Screen{}.cells[0][0].attr);
      break;
    }
  }
  const Screen& after = console::screen();
  FUZZ_CHECK(CursorOnScreen(after));
  if (!SameLook(before, after)) FUZZ_CHECK(after.generation != before.generation);
}

}  // namespace

int ConsoleOne(const uint8_t* data, size_t size) {
  pc::ScriptedMachine machine;
  pc::InstallMachine(&machine);
  viewer::AttachConsole();
  console::Reset();
  FuzzInput in(data, size);
  while (!in.empty()) RunOne(in, machine);
  pc::InstallMachine(nullptr);
  return 0;
}

}  // namespace fuzz
