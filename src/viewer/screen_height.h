// The screen's height, which follows the terminal's: 25 rows on the PC, any height from 24 on a
// terminal. Every screen draws on rows 1 to console::rows(); the lists above the status line.
#pragma once

#include <functional>

namespace viewer {

// Gives the screen memory the height the machine asks for. True when it changed: the screen is
// then to be drawn again whole.
bool FollowTerminalHeight();

// R: the rows of the contents list or the chapter's text, the screen's height less the status
// line.
int ListRows();

// The screen shown, for the keyboard's waits: while it lives, a wait that sees the terminal's
// height change gives the screen memory the new height and calls `redraw`, which draws the screen
// again at it, and then waits on. A screen opened over another takes its place, and the one under
// it comes back when it goes.
class RedrawOnResize {
 public:
  explicit RedrawOnResize(std::function<void()> redraw);
  ~RedrawOnResize();
  RedrawOnResize(const RedrawOnResize&) = delete;
  RedrawOnResize& operator=(const RedrawOnResize&) = delete;

  // Draws the screen under this one again, as a resize would have it drawn: for a screen that
  // covers only part of it (the search prompt on the status row).
  void RedrawUnder() const;

  // Has the screen shown drawn again if the terminal's height has changed: what the keyboard's
  // waits do, for work that keeps the program from them for long (a chapter that takes long to
  // load).
  static void FollowResize();

 private:
  std::function<void()> redraw_;
  RedrawOnResize* under_;
};

}  // namespace viewer
