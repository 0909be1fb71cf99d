// The machine the reader runs on: keyboard port, type-ahead, tick, delay, screen, standard output.
//
// This narrow interface stands where DOS and the PC stood. It exists so it can be mocked out for
// tests: the real machine drives the user's terminal, the scripted machine replays a key timeline
// on a virtual clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pc/key_event.h"

namespace console {
struct Screen;
}

namespace pc {

class Machine {
 public:
  virtual ~Machine() = default;

  // The keyboard controller's data port: the make code of the key last pressed, or its break code
  // (make + 0x80) after release. Reading consumes nothing. A read that can see nothing new (the
  // program has only been polling since the previous reads) sleeps until an input event or the
  // next tick instead of spinning.
  virtual uint8_t ReadPort() = 0;

  // Discards every keystroke waiting in the type-ahead buffer.
  virtual void FlushTypeahead() = 0;

  // While on, text pasted into the terminal goes into the type-ahead, each character in its turn
  // among the keys as a keystroke of no key (scan code 0, as the BIOS stored a character typed by
  // its code on the keypad), and never to the port. Off, as at first, a paste is nothing at all:
  // only a prompt that takes typed text has a use for it, and elsewhere its characters would act
  // as keys. Turning it off drops what is still to come of a paste.
  virtual void TakePastedText(bool on) = 0;

  // Blocks until one keystroke is in the type-ahead buffer and takes it out.
  virtual Keystroke WaitKeystroke() = 0;

  // Takes the oldest keystroke out of the type-ahead buffer, if there is one; never waits, and
  // never brings on a key that waits for its turn behind others that came with it.
  virtual std::optional<Keystroke> TakeKeystroke() = 0;

  // Blocks until a keystroke is in the type-ahead buffer (true; it stays there) or the screen
  // memory shown is not of ScreenRows() rows, the terminal having been resized (false), so that
  // a screen waiting for a keystroke can be drawn again at its new height.
  virtual bool AwaitKeystroke() = 0;

  // The height the screen memory should have: the terminal's while the terminal can show the
  // screen (80 x 24 or more; at most console::kMaxRows), the last such height while it cannot,
  // and the PC's 25 rows until a size is known.
  virtual int ScreenRows() const = 0;

  // Low byte of the timer tick count, advanced 18.2 times a second. It never skips a value: after a
  // stall it catches up one step per read.
  virtual uint8_t TickLow() = 0;

  // The pacing wait is about to compare the tick's low byte with `target` until it reads that
  // value or the port changes. Told so, the machine sleeps through the ticks in between instead
  // of waking at each; the count still never passes the target unseen.
  virtual void AwaitTick(uint8_t target) = 0;

  // The program has acted on the key whose make code `code` the port shows, and nothing it will
  // show depends on when that key comes up: seeing it up, it only waits for the next key. A
  // machine that tells a release only by the keystrokes stopping then need not wake when the
  // release falls due: whatever comes next shows the release first, and the program goes on as
  // it would have. The hint holds until the port shows anything else.
  virtual void ReleaseUnwatched(uint8_t code) = 0;

  // Waits the given number of milliseconds; keys go on arriving meanwhile, and are taken in when
  // it ends.
  virtual void Delay(unsigned ms) = 0;

  // Milliseconds on a clock that only goes forward, for work that tells how long it has taken.
  virtual uint64_t SteadyMs() = 0;

  // Called now and then by work that keeps the program from its loops for long (a chapter that
  // takes long to load): shows the screen if it changed and takes in what the keyboard sent, so
  // that Ctrl+C still ends the program at once. Other keys wait for the loops as they would.
  virtual void KeepUp() = 0;

  // Sounds the bell.
  virtual void Beep() = 0;

  // Text on standard output before the full screen is taken (start-up messages), in code page 866.
  virtual void WriteStdout(std::string_view cp866) = 0;
  // Bytes from outside the program (a name from the command line) on standard output unchanged:
  // they are in the terminal's own encoding. A machine that shows code page 866 as it is needs
  // nothing else.
  virtual void WriteStdoutAsGiven(std::string_view bytes) { WriteStdout(bytes); }
  // A start-up message is complete. Its text ends where it ends; on a terminal a line break
  // follows, so that the shell's prompt starts on a line of its own.
  virtual void EndStartupMessage() = 0;
  // One line on standard error saying why the program ends; the program's name goes before it.
  virtual void SayOnStderr(std::string_view line) = 0;

  // The screen memory the machine shows from now on; it is shown before every wait.
  virtual void AttachScreen(const console::Screen* screen) = 0;

  // Takes the terminal for the full screen, and gives it back as it was.
  virtual void StartScreen() = 0;
  virtual void EndScreen() = 0;

  // The reader's own small state file (where it stopped in each book): its bytes, or nothing when
  // it is missing, cannot be read, or holds more than `limit` bytes.
  virtual std::optional<std::string> ReadStateFile(size_t limit) = 0;
  // Replaces the state file whole, never leaving half of one. Nothing on success, else a line
  // saying what failed, for standard error once the screen is given back.
  virtual std::optional<std::string> WriteStateFile(std::string_view bytes) = 0;
  // A file's name as the path from the root, to tell one file from another.
  virtual std::string FullPath(std::string_view name) = 0;
  // What to keep when the program ends or stops without coming back through its own flow (Ctrl+C,
  // the terminal gone, Ctrl+Z): called then, never in a signal handler, with `ending` true when
  // the program ends right after and the terminal is given back already, false when it stops to
  // be continued.
  virtual void KeepBeforeLeaving(std::function<void(bool ending)> keep) = 0;
};

// The machine in use. Like the PC it stands for, there is one, reached from everywhere.
Machine& machine();
void InstallMachine(Machine* m);

}  // namespace pc
