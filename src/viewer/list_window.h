// The window the contents screen and the chapter view show of their lists: R rows of a list of
// `count` entries (or text rows) from index yd on, and where the line and page keys may take yd.
//
// R is the screen's height less the status line: 24 on the PC's 80 x 25 screen. The page keys
// move by R - 1, so a page step keeps one row of the old page in view, and a page is R rows.
// Both screens keep their own order of rules and what they do between them; this type only
// answers for the numbers.
#pragma once

#include <cstdint>

namespace viewer {

class ListWindow {
 public:
  // A window of `rows` rows (R, at least 1) on a list of `count` entries.
  ListWindow(int64_t count, int rows) : count_(count), rows_(rows) {}

  int64_t count() const { return count_; }
  int rows() const { return rows_; }

  // MaxGlv: the rows shown, the whole list when it is shorter than R + 1 rows, else R.
  int64_t RowsShown() const { return count_ < rows_ + 1 ? count_ : rows_; }

  // How far a page key moves the list.
  int64_t PageStep() const { return rows_ - 1; }

  // Down may scroll the list from yd: count - (R + 1) >= yd, signed, so never while the list
  // fits the window.
  bool CanScrollDown(int64_t yd) const { return count_ - (rows_ + 1) >= yd; }

  // The list is longer than the window (where the contents screen's PageDown acts), or at least
  // as long (where the chapter view's does).
  bool Overflows() const { return count_ > rows_; }
  bool Fills() const { return count_ / rows_ > 0; }

  // yd after PageUp: R - 1 rows back from yd >= R, else back to 0.
  int64_t PageUp(int64_t yd) const { return yd / rows_ > 0 ? yd - PageStep() : yd - yd % rows_; }

  // yd after PageDown, for a list that fills the window and a yd of at most count - R: R - 1
  // rows on while a whole window is left below, else to the last window.
  int64_t PageDown(int64_t yd) const {
    const auto left = static_cast<uint64_t>(count_ - rows_ - yd);
    return left >= static_cast<uint64_t>(rows_) ? yd + PageStep() : count_ - rows_;
  }

  // The R-row page in which row yd falls, from 1.
  uint64_t PageNumber(int64_t yd) const { return static_cast<uint64_t>(yd / rows_ + 1); }

  // The greatest yd at which the list's end is not above the window's last row.
  int64_t LastTop() const { return count_ > rows_ ? count_ - rows_ : 0; }

  // Where a window of another height came to: yd and the bar row y.
  struct Place {
    int64_t yd;
    int64_t y;
    friend bool operator==(const Place&, const Place&) = default;
  };

  // The contents screen's place in this window for the one it had, with the bar on the same
  // entry (yd + y - 1): the bar stays on its row while this window has it, and the list then
  // moves as little as it must to keep the bar shown and no blank rows below a long list. For a
  // list of at least one entry, with that entry in the list.
  Place KeepSelected(int64_t yd, int64_t y) const {
    const int64_t selected = yd + y - 1;
    const int64_t row = y < RowsShown() ? y : RowsShown();
    int64_t top = selected - row + 1;
    if (top > LastTop()) top = LastTop();
    if (top < 0) top = 0;
    return {top, selected - top + 1};
  }

  // The chapter view's yd in this window for the one it had: the same top row, unless the text
  // would then end above the status line; then the last window.
  int64_t KeepTop(int64_t yd) const { return yd < LastTop() ? yd : LastTop(); }

 private:
  int64_t count_;
  int rows_;
};

}  // namespace viewer
