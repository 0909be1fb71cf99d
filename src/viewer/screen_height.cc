// The screen's height taken from the machine.
#include "viewer/screen_height.h"

#include "console/console.h"
#include "pc/machine.h"

namespace viewer {

bool FollowTerminalHeight() {
  const int rows = pc::machine().ScreenRows();
  if (rows == console::rows()) return false;
  console::SetRows(rows);
  return true;
}

int ListRows() { return console::rows() - 1; }

}  // namespace viewer
