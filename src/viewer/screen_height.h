// The screen's height, which follows the terminal's: 25 rows on the PC, any height from 24 on a
// terminal. Every screen draws on rows 1 to console::rows(); the lists above the status line.
#pragma once

namespace viewer {

// Gives the screen memory the height the machine asks for. True when it changed: the screen is
// then to be drawn again whole.
bool FollowTerminalHeight();

// R: the rows of the contents list or the chapter's text, the screen's height less the status
// line.
int ListRows();

}  // namespace viewer
