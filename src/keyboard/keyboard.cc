// Keyboard polling and key pacing over the machine's port, type-ahead buffer and tick.
#include "keyboard/keyboard.h"

#include "pc/machine.h"

namespace keyboard {

uint8_t flag = 0;

std::function<void()> follow_resize;

namespace {
// Ticks before a held key starts repeating: about half a second at 18.2 ticks a second.
constexpr int kInitialTicks = 9;
constexpr unsigned kRepeatPauseMs = 30;

void FollowResize() {
  if (follow_resize) follow_resize();
}
}  // namespace

uint8_t Read_scan() { return pc::machine().ReadPort(); }

void Flush_kbd() { pc::machine().FlushTypeahead(); }

void Wait_release(uint8_t code) {
  Wait_release(code, code);
}

void Wait_release(uint8_t code, uint8_t other) {
  for (uint8_t shown = Read_scan(); shown == code || shown == other; shown = Read_scan()) {
    Flush_kbd();
    FollowResize();
  }
}

void Delay_key(uint8_t klav) {
  if (flag == 0) {
    // The target wraps at 255, not 256, so a start at 246 or later waits one tick longer.
    int t = pc::machine().TickLow() + kInitialTicks;
    if (t >= 255) t -= 255;
    pc::machine().AwaitTick(static_cast<uint8_t>(t));
    for (;;) {
      if (pc::machine().TickLow() == t) {
        flag = 1;
        return;
      }
      if (Read_scan() != klav) return;
      FollowResize();
    }
  }
  delay(kRepeatPauseMs);
  if (Read_scan() != klav) flag = 0;
}

void Release_unwatched(uint8_t klav) { pc::machine().ReleaseUnwatched(klav); }

void delay(unsigned ms) { pc::machine().Delay(ms); }

bool getch() {
  if (!pc::machine().AwaitKeystroke()) return false;
  pc::machine().WaitKeystroke();
  return true;
}

pc::Keystroke Wait_key() {
  // The machine's wait ends early for a new height, for the screen to draw itself at.
  while (follow_resize && !pc::machine().AwaitKeystroke()) follow_resize();
  return pc::machine().WaitKeystroke();
}

std::optional<pc::Keystroke> Take_key() { return pc::machine().TakeKeystroke(); }

}  // namespace keyboard
