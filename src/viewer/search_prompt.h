// The search prompt on a screen's status row: "Поиск: ", the text typed and the cursor after it,
// in the status line's colours; and the row as it was, to put back when the prompt goes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/cp866_text.h"
#include "console/screen.h"

namespace viewer {

// What a search that finds nothing shows in the status line until the next key.
constexpr std::string_view kNotFound = console::Cp866<"Не найдено">();

// One row of the screen as it was shown: characters and colours.
class SavedRow {
 public:
  explicit SavedRow(int y);
  // Writes the row back as it was, up to column 79 (a write in the last cell of the last row
  // would scroll the screen), and puts the attribute and the cursor back as they were.
  void Restore() const;
  int y() const { return y_; }

 private:
  int y_;
  std::array<console::Cell, console::kColumns> cells_;
  uint8_t cursor_x_;
  uint8_t cursor_y_;
};

// Writes `text` from column 1 of row y in green on black and blanks after it up to column 79.
void PaintStatusText(int y, std::string_view text);

// Shows the prompt on the status row, `status` (the row as it was), and takes keystrokes until
// Enter or Esc: printable characters are added (up to 60), Backspace takes the last one away, a
// key that types nothing else does nothing. Text pasted meanwhile is added as if typed, on one
// line. Enter gives the text typed at once, so that what it finds can show while the key is
// still down; Esc gives nothing once the key is let go, so that it closes only the prompt. Either
// way the cursor is shown or hidden again as it was, and the row is left as the prompt drew it,
// for the caller to fill or to put back.
//
// A resize while it waits draws the screen under it again at the new height, and the prompt on
// the status row `status_row()` then gives, with what has been typed; `status` becomes that row
// as the screen under it drew it.
std::optional<std::string> AskSearch(SavedRow& status, const std::function<int()>& status_row);

}  // namespace viewer
