// Giving the terminal back on every way out, signals included, and the signals the screen needs.
//
// While the screen is taken, the terminal is in raw mode on the alternate screen, maybe with the
// kitty keyboard flags pushed. A signal that ends the program must undo all of it before the
// program goes, and a signal handler may only write() precomputed bytes and call tcsetattr(); so
// the bytes are built here when the screen is taken, and the handlers only replay them.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// The mouse wheel as cursor keys on the alternate screen (xterm's alternateScroll, mode 1007):
// what the terminal had is saved, the mode set, and on the way out what was saved put back. VTE,
// foot and Alacritty have it on from the start; xterm only when asked; kitty always does it.
inline constexpr std::string_view kWheelAsCursorKeys = "\x1b[?1007s\x1b[?1007h";
inline constexpr std::string_view kWheelAsBefore = "\x1b[?1007r";

// The terminal's own sequences (from terminfo) that undo what the screen changed.
struct RestoreSequences {
  std::string_view show_cursor;             // cnorm
  std::string_view reset_attributes;        // sgr0
  std::string_view leave_alternate_screen;  // rmcup
  std::string_view clear_screen;            // clear: what leaves a terminal without rmcup blank
  std::string_view reset_scroll_region;     // the whole screen's scroll region back
  std::string_view cursor_to_last_row;      // where the shell's prompt is to follow, if anywhere
  std::string_view clear_to_end_of_line = {};  // el: that row blank for the prompt
};

// Pops the kitty flags first, while still on the alternate screen whose stack they were pushed
// on, and turns off the focus reports that go with them; then gives the whole screen back its
// scrolling (the frames may have left a region set), which may move the cursor, so it goes to the
// last row after that and blanks it, for a terminal that ignores the alternate screen; then shows
// the cursor, resets the attributes, leaves the alternate screen,
// gives the wheel back its own mode and turns bracketed paste off (off is every terminal's own
// state: a shell that wants it asks for it at each prompt). A terminal with no alternate screen
// (the Linux console) would keep the last frame above the shell's prompt: there the screen is
// cleared in the terminal's own colours, leaving the cursor at the top left.
std::string BuildRestoreString(bool kitty_pushed, const RestoreSequences& sequences);

// What the handlers need; copied into storage of their own, so the caller's may go.
struct EmergencyRestore {
  int tty_fd = -1;
  termios saved{};      // the terminal's modes before the screen was taken
  termios program{};    // the modes while the screen is taken
  std::string restore;  // BuildRestoreString()
  std::string resume;   // what takes the screen again after a stop (alternate screen, flags)
};

// Events the handlers leave for the main loop.
enum SignalEvent : uint32_t {
  kSignalResized = 1,    // SIGWINCH: the terminal has a new size
  kSignalContinued = 2,  // SIGCONT: back from a stop; whatever is shown is stale
  // Continued after SIGTSTP in the background (bg): the terminal was left as the shell has it,
  // and the handlers restore nothing until the program takes it again and arms them anew.
  kSignalLeftToShell = 4,
  // SIGTERM, SIGHUP or SIGINT while the end is left to the main loop (see LeaveEndsToMainLoop).
  kSignalEnd = 8,
};

// While on, SIGTERM, SIGHUP and SIGINT (what people and systems send to end a program) leave the
// end to the main loop, which can keep what it keeps first: the handler notes the signal and
// wakes the loop (kSignalEnd). A loop that has not ended the program a second later (stuck on a
// terminal that has stopped reading) is ended by SIGALRM's handler, which gives the terminal back
// and takes the noted signal's default action; so does a second request, at once. Off, as at
// first, they end the program in the handler. Called in the main flow only.
void LeaveEndsToMainLoop(bool on);
// Holds off SIGTERM, SIGHUP and SIGINT for the rest of the run, for an end already under way
// that must keep what it keeps before the program goes: once the terminal is given back they
// would take their default action at once.
void HoldEndRequests();
// The signal noted for the main loop to end by, or 0.
int EndRequested();
// Takes the default action of that signal (the shell sees the program killed by it) once the
// handlers are removed; ends with status 128 + the signal should the action not end it.
[[noreturn]] void EndBySignal(int signal_number);

// Installs the handlers: every signal whose default action ends the process (all but SIGKILL, the
// real-time signals included) gives the terminal back and then takes its default action; SIGTSTP
// gives it back, stops, and takes it again when continued in the foreground; SIGWINCH and SIGCONT
// write a byte to wake_fd (non-blocking) for the main loop. A terminating signal the program was
// started with ignored stays ignored, but for the ones a fault raises. A handler never waits long for a
// terminal that has stopped reading: what it cannot write at once, or soon, it drops. Returns
// false if the handlers could not be installed.
bool InstallTerminalSignals(int wake_fd);
// Puts back the dispositions found by InstallTerminalSignals().
void RemoveTerminalSignals();

// Sets what the handlers restore (with the signals held off meanwhile, so none sees half of it).
void ArmEmergencyRestore(const EmergencyRestore& restore);
// The handlers restore nothing from now on.
void DisarmEmergencyRestore();
// What a terminating handler does: if armed, writes the restore bytes and puts the saved modes
// back, once. Safe in a signal handler.
void RestoreTerminalNow();

// The events since the last call (SignalEvent bits).
uint32_t TakeSignalEvents();

}  // namespace pc
