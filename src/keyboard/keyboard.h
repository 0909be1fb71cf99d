// Keyboard polling and key pacing: the port read, type-ahead discarding, release waiting and the
// pacing of held keys (first repeat after about half a second, then one per pass after 30 ms).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "pc/key_event.h"

namespace keyboard {

// Repeat mode. 0: the next action is the first of a press, so pacing waits for the initial
// delay. Not 0: the key is repeating, so pacing waits only 30 ms.
extern uint8_t flag;

// The scan code now in the keyboard port.
uint8_t Read_scan();

// Empties the type-ahead buffer.
void Flush_kbd();

// Called by the waits below each time they wake while they wait (Wait_release, Delay_key's wait
// for the initial delay, Wait_key): the screen shown takes a new terminal height there, if there
// is one, and draws itself again; the wait then goes on as it was, so that the keys keep their
// order and the pacing its time. Set by the viewer while a screen is shown; while it is empty the
// waits only wait.
extern std::function<void()> follow_resize;

// While the port shows `code`, keeps emptying the type-ahead buffer.
void Wait_release(uint8_t code);
// The same while it shows either code: for the two keys that leave a screen, Esc and q.
void Wait_release(uint8_t code, uint8_t other);

// Paces after an action taken for scan code `klav`.
void Delay_key(uint8_t klav);

// Says that nothing on the screen depends on when `klav`, just acted on, comes up: the pass that
// sees it up only goes back to waiting for the next key. On a terminal that reports no releases
// the program then sleeps until the next key instead of waking when the release is due.
void Release_unwatched(uint8_t klav);

// Waits the given number of milliseconds.
void delay(unsigned ms);

// Waits for one keystroke, without echo, and takes it out of the type-ahead buffer: true. False,
// with no keystroke taken, when the terminal's height changed first: the screen waiting for the
// keystroke takes the new height, draws itself again and waits anew.
bool getch();

// The same wait, giving the keystroke: its scan code and the code page 866 character it typed
// (0 for none), for screens that take typed text.
pc::Keystroke Wait_key();

// The oldest keystroke in the type-ahead buffer, taken out, or nothing; never waits.
std::optional<pc::Keystroke> Take_key();

// Scan codes the viewer acts on.
constexpr uint8_t kEsc = 0x01;
constexpr uint8_t kEnter = 0x1C;
constexpr uint8_t kF1 = 0x3B;
constexpr uint8_t kUp = 0x48;
constexpr uint8_t kPageUp = 0x49;
constexpr uint8_t kDown = 0x50;
constexpr uint8_t kPageDown = 0x51;

}  // namespace keyboard
