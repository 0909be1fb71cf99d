// The screen's height taken from the machine, and the screen to draw again when it changes.
#include "viewer/screen_height.h"

#include <utility>

#include "console/console.h"
#include "keyboard/keyboard.h"
#include "pc/machine.h"

namespace viewer {
namespace {
RedrawOnResize* shown = nullptr;
}  // namespace

bool FollowTerminalHeight() {
  const int rows = pc::machine().ScreenRows();
  if (rows == console::rows()) return false;
  console::SetRows(rows);
  return true;
}

int ListRows() { return console::rows() - 1; }

RedrawOnResize::RedrawOnResize(std::function<void()> redraw)
    : redraw_(std::move(redraw)), under_(shown) {
  shown = this;
  keyboard::follow_resize = FollowResize;
}

RedrawOnResize::~RedrawOnResize() {
  shown = under_;
  if (shown == nullptr) keyboard::follow_resize = nullptr;
}

void RedrawOnResize::RedrawUnder() const {
  if (under_ != nullptr) under_->redraw_();
}

void RedrawOnResize::FollowResize() {
  if (shown != nullptr && FollowTerminalHeight()) shown->redraw_();
}

}  // namespace viewer
