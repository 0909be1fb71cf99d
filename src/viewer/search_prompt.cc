// The search prompt: its own loop on keystrokes, since typed text comes from the type-ahead.
#include "viewer/search_prompt.h"

#include "console/console.h"
#include "keyboard/keyboard.h"
#include "pc/machine.h"
#include "pc/scan_code.h"
#include "viewer/screen_height.h"
#include "viewer/text_search.h"

namespace viewer {
namespace {

using console::Colour;

constexpr std::string_view kPrompt = console::Cp866<"Поиск: ">();
// Written from column 1, a row that reached the last column would scroll the screen.
constexpr int kLastColumn = console::kColumns - 1;
constexpr int kCursorShown = 2;

// Text pasted while the prompt is open is typed into it; at any other time it is nothing.
class PastedTextTaken {
 public:
  PastedTextTaken() { pc::machine().TakePastedText(true); }
  ~PastedTextTaken() { pc::machine().TakePastedText(false); }
  PastedTextTaken(const PastedTextTaken&) = delete;
  PastedTextTaken& operator=(const PastedTextTaken&) = delete;
};

void PaintPrompt(int y, const std::string& text) {
  PaintStatusText(y, std::string(kPrompt) + text);
  console::gotoxy(static_cast<int>(kPrompt.size() + text.size()) + 1, y);
}

}  // namespace

SavedRow::SavedRow(int y)
    : y_(y),
      cells_(console::screen().cells[static_cast<size_t>(y - 1)]),
      cursor_x_(console::screen().cursor_x),
      cursor_y_(console::screen().cursor_y) {}

void SavedRow::Restore() const {
  const uint8_t attribute = console::current_attribute();
  for (int x = 1; x <= kLastColumn; ++x) {
    const console::Cell& cell = cells_[static_cast<size_t>(x - 1)];
    console::gotoxy(x, y_);
    console::textbackground(console::BackgroundOf(cell.attr));
    console::textcolor(cell.attr & 0x8F);
    const char ch = static_cast<char>(cell.ch);
    console::cputs_attributed_text(std::string_view(&ch, 1));
  }
  console::textbackground(console::BackgroundOf(attribute));
  console::textcolor(attribute & 0x8F);
  console::gotoxy(cursor_x_, cursor_y_);
}

void PaintStatusText(int y, std::string_view text) {
  std::string row(text.substr(0, kLastColumn));
  row.resize(kLastColumn, ' ');
  const uint8_t attribute = console::current_attribute();
  console::gotoxy(1, y);
  console::textbackground(Colour::kBlack);
  console::textcolor(Colour::kGreen);
  console::cputs_attributed_text(row);
  console::textbackground(console::BackgroundOf(attribute));
  console::textcolor(attribute & 0x8F);
}

std::optional<std::string> AskSearch(SavedRow& status, const std::function<int()>& status_row) {
  // The keystroke of the key that opened the prompt is not text.
  keyboard::Flush_kbd();
  std::string text;
  const bool cursor_was_shown = console::screen().cursor_visible;
  bool open = true;
  RedrawOnResize redraw([&] {
    redraw.RedrawUnder();
    status = SavedRow(status_row());
    // Closed, it waits only for Esc to be let go, and the caller puts the row back.
    if (open) PaintPrompt(status.y(), text);
  });
  PaintPrompt(status.y(), text);
  console::_setcursortype(kCursorShown);
  std::optional<std::string> result;
  for (const PastedTextTaken pasted_text_taken;;) {
    const pc::Keystroke key = keyboard::Wait_key();
    if (key.scan == keyboard::kEnter) {
      result = text;
      break;
    }
    if (key.scan == keyboard::kEsc) break;
    if (key.scan == pc::MakeCode(pc::ScanCode::kBackspace)) {
      if (text.empty()) continue;
      text.pop_back();
    } else if (key.character != 0 && text.size() < kMaxSearchChars) {
      text += static_cast<char>(key.character);
    } else {
      continue;
    }
    PaintPrompt(status.y(), text);
  }
  open = false;
  console::_setcursortype(cursor_was_shown ? kCursorShown : 0);
  if (!result) keyboard::Wait_release(keyboard::kEsc);
  return result;
}

}  // namespace viewer
