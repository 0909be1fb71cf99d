// A program run in a pseudo-terminal under libvterm, read back the way a person would see it.
//
// The end-to-end tests start the real program here, type at it and look at the emulated screen.
// Everything the program writes is also kept byte for byte, so a test can count output or check
// that no raw control byte from a document ever reached the terminal. All waits poll the master
// side of the pty (and a pidfd for the child's exit); none of them sleeps for a fixed time.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/own_colour_erase.h"

namespace e2e {

// How to start the child.
struct PtyOptions {
  std::vector<std::string> argv;  // argv[0] is looked up in PATH
  std::string cwd;                // empty: the test's own working directory
  uint16_t rows = 25;
  uint16_t cols = 80;
  // Added to (or replacing) the inherited environment after TERM=xterm-256color,
  // LANG=C.UTF-8, and HOME and XDG_STATE_HOME in a new directory of the terminal's own that goes
  // with it (HOME/.local/state), so any of them can be overridden here. Every LC_* variable, LINES and COLUMNS are
  // removed first because they would override LANG and what the terminal says.
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> unset_env;  // removed after everything above
  // Answer the kitty keyboard protocol's query (CSI ? u) with the current flags. Without it the
  // terminal stays silent, like one that does not know the protocol; the flag stacks are tracked
  // either way.
  bool kitty = false;
  // Answer the queries a terminal answers by itself (device attributes, cursor position). Without
  // it the terminal is silent, as a few are (and some multiplexers, over a slow link, seem to be).
  bool answers_queries = true;
  // How long after a query its answer goes, as over a slow link; 0: at once.
  int answer_delay_ms = 0;
  // A child that dies of a crash signal leaves a core file only if asked: the tests that crash
  // the program on purpose must not litter the disk or wait for a core to be written.
  bool core_dumps = false;
  // Erase, insert, delete and scroll in the terminal's own colours whatever the pen, as a
  // terminal without back-colour erase does (GNU screen, and tmux by its terminfo); libvterm
  // otherwise fills the cells with the pen's background, as xterm does.
  bool own_colour_erase = false;
  // The child's address space limit in bytes (RLIMIT_AS, as `ulimit -v` sets it); 0 for none.
  uint64_t address_space_limit = 0;
  // The terminal's single-byte character set, as iconv names it ("KOI8-R"): each byte above ASCII
  // the child writes shows as that set's character, as on a terminal whose font is in that set.
  // Empty: UTF-8.
  std::string charset;
};

// How the child ended.
struct ExitStatus {
  bool exited = false;  // true: ended with `code`; false: killed by `signal`
  int code = 0;
  int signal = 0;

  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};
std::string ToString(const ExitStatus& status);

// Whether two terminal settings agree in every flag, control character and speed.
bool SameTermios(const termios& a, const termios& b);
std::string ToString(const termios& t);

// Colour of a cell as the palette index the program asked for.
inline constexpr int16_t kDefaultColour = -1;  // no colour set (SGR 39 / 49)
inline constexpr int16_t kRgbColour = -2;      // direct colour, not a palette entry

// One screen cell as shown.
struct Cell {
  std::string text;             // UTF-8; " " for an empty cell
  int16_t fg = kDefaultColour;  // 0..255 palette index, or one of the constants above
  int16_t bg = kDefaultColour;
  bool bold = false;
  bool reverse = false;
};

// Rows and columns are counted from 1, as on the program's own screen.
struct Position {
  int row = 0;
  int col = 0;

  friend bool operator==(const Position&, const Position&) = default;
};

// A kitty keyboard protocol stack: pushed flags and the flags in force. Unlike a real terminal's
// it never drops its oldest entry, so a test sees every push that was not popped.
struct KittyStack {
  std::vector<uint32_t> pushed;  // bottom first
  uint32_t base = 0;             // flags in force while nothing is pushed (set by CSI = u)
  uint32_t Current() const { return pushed.empty() ? base : pushed.back(); }
};

// --- Keys as a terminal sends them ---

enum class Key : uint8_t {
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF10,
  kEnter,
  kEscape,
  kTab,
  kBackspace,
};

enum class KeyType : uint8_t { kPress = 1, kRepeat = 2, kRelease = 3 };

// Modifier bits as the protocols count them (the wire value is 1 + the bits).
enum KeyMods : uint8_t { kShift = 1, kAlt = 2, kCtrl = 4 };

class PtyTerminal {
 public:
  PtyTerminal();
  ~PtyTerminal();  // kills a child still running
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  // Starts the child; false (with the reason in Error()) when the pty cannot be made or the
  // program cannot be executed.
  bool Start(const PtyOptions& options);
  const std::string& Error() const { return error_; }

  // Queues bytes for the child and writes them, reading its output meanwhile so neither side
  // blocks. False if they could not all be written within the timeout.
  bool Send(std::string_view bytes, int timeout_ms = 10000);

  // Reads output until `done` holds for the screen; true if it does before the timeout. The
  // predicate is checked before anything is read, and once more when the child's side closes.
  bool WaitFor(const std::function<bool(const PtyTerminal&)>& done, int timeout_ms = 10000);
  // WaitFor some row containing `text` (UTF-8).
  bool WaitForText(std::string_view text, int timeout_ms = 10000);
  // Reads output until none arrives for `quiet_ms`; true if that happens within `timeout_ms`
  // (a closed child side counts as quiet).
  bool WaitQuiet(int quiet_ms = 300, int timeout_ms = 10000);
  // Reads output until the child ends; nullopt if it is still running at the timeout.
  std::optional<ExitStatus> WaitExit(int timeout_ms = 10000);

  // Sends the key as an xterm in the child's current modes would (libvterm encodes it, so cursor
  // keys follow the application-cursor mode the child set).
  bool SendKey(Key key, uint8_t mods = 0, int timeout_ms = 10000);

  // Writes bytes for the child at once, reading none of its output: a terminal that has stopped
  // reading still takes keys. False if they could not all be written.
  bool SendWithoutReading(std::string_view bytes);

  // Sends a signal to the child; false if there is no running child.
  bool Kill(int signal);
  // Changes the emulated screen and the pty's window size; the kernel sends SIGWINCH.
  bool Resize(int rows, int cols);
  // Closes the master side, as a terminal window that is closed does: the kernel hangs up the
  // child's terminal. Nothing can be sent or read afterwards, and Termios() has nothing to read;
  // WaitExit() still waits for the child. False if the master was not open.
  bool CloseMaster();

  // --- What a person would see ---
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // One row, every column, as UTF-8 (empty cells as spaces); "" outside the screen.
  std::string Text(int row) const;
  // Every row with its trailing blanks removed, joined by '\n'.
  std::string ScreenText() const;
  bool ScreenContains(std::string_view text) const;
  Cell CellAt(int row, int col) const;
  Position Cursor() const;
  bool CursorVisible() const { return cursor_visible_; }
  bool AltScreen() const { return alt_screen_; }
  int AltScreenEntries() const { return alt_screen_entries_; }
  // Lines pushed off the top of the main screen by scrolling.
  int ScrolledLines() const { return scrolled_lines_; }
  int Bells() const { return bells_; }
  // Every window title (and icon name) the child set, in order.
  const std::vector<std::string>& Titles() const { return titles_; }

  // --- What the child wrote and asked ---
  const std::string& Raw() const { return raw_; }
  bool Exited() const { return exit_status_.has_value(); }
  // The child's process id (-1 before Start), for reading what /proc says about it.
  pid_t pid() const { return pid_; }
  // The CPU time the child used, user and system together, in seconds; known once it has ended.
  std::optional<double> CpuSeconds() const;
  // Whether the child has the DEC private mode set (CSI ? n h, and l to reset it; CSI ? n s saves
  // it, CSI ? n r restores it): here for the modes libvterm keeps to itself or does not know, as
  // focus reports (1004) and the wheel's cursor keys (1007). Off at first.
  bool DecMode(int mode) const;
  const KittyStack& KittyMain() const { return kitty_[0]; }
  const KittyStack& KittyAlt() const { return kitty_[1]; }
  int KittyQueries() const { return kitty_queries_; }

  // The slave's termios as the child left it by now, read through the master; and as it was
  // before the child started.
  std::optional<termios> Termios() const;
  const termios& InitialTermios() const { return initial_termios_; }

  // The screen, the cursor and the terminal's state, for failure messages.
  std::string Dump() const;

 private:
  // What one wait brought: output, nothing before the timeout, something else (the child's exit,
  // room to write), or the end of all output.
  enum class Poll : uint8_t { kData, kTimeout, kOther, kClosed };

  // Waits up to timeout_ms for output, the child's exit or room to write, and handles what came.
  Poll PumpOnce(int timeout_ms);
  // Reads and interprets what is available now, up to a bound; the number of bytes read.
  size_t ReadAvailable();
  void FlushPending();
  // Waits for pending_ to drain.
  bool DrainPending(int timeout_ms);
  void Reap(bool block);

  // Feeds output to libvterm, stopping after each kitty keyboard sequence to act on it, so its
  // answer keeps its place among libvterm's own answers. libvterm itself drops CSI < u and
  // CSI = u, so these are found in the byte stream here.
  void Interpret(std::string_view bytes);
  void Feed(std::string_view bytes);
  void HandleKittySequence(char leader, std::string_view params);
  // CSI ? params h, l, s or r.
  void HandleDecModes(char final_byte, std::string_view params);
  // An answer to a query, sent at once or after answer_delay_ms_.
  void Answer(std::string_view bytes);
  // Moves the delayed answers that are due to pending_; how long until the next is due, or -1.
  int ReleaseDueAnswers();

  friend struct VTermGlue;  // the libvterm callbacks

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int master_ = -1;
  bool eof_ = false;  // the child's side is closed; the master stays open for Termios()
  int pidfd_ = -1;
  pid_t pid_ = -1;
  std::string own_home_;  // the child's HOME and state, removed with the terminal
  int rows_ = 0;
  int cols_ = 0;
  bool kitty_enabled_ = false;
  bool answers_queries_ = true;
  int answer_delay_ms_ = 0;
  std::string delayed_answers_;  // all due at answers_due_
  std::chrono::steady_clock::time_point answers_due_;
  bool own_colour_erase_ = false;
  // What each byte from 0x80 up shows as, in UTF-8, on a terminal of a single-byte set; empty on
  // a UTF-8 terminal.
  std::vector<std::string> upper_bytes_;
  test_support::OwnColourErase erase_;
  bool interpreting_ = false;  // feeding output to libvterm: what it sends back are answers
  std::string error_;
  std::string raw_;
  std::string pending_;  // bytes for the child not yet written
  std::optional<ExitStatus> exit_status_;
  rusage usage_{};  // the child's, filled in when it is reaped
  termios initial_termios_{};

  bool cursor_visible_ = true;
  bool alt_screen_ = false;
  int alt_screen_entries_ = 0;
  int scrolled_lines_ = 0;
  int bells_ = 0;
  std::vector<std::string> titles_;
  enum class Scan : uint8_t { kGround, kEscape, kCsi };
  Scan scan_ = Scan::kGround;
  std::string csi_;  // parameter and intermediate bytes of the CSI being read
  KittyStack kitty_[2];
  int kitty_queries_ = 0;
  std::map<int, bool> dec_modes_;
  std::map<int, bool> saved_dec_modes_;
};

// The bytes an xterm sends for the key without any keyboard protocol (cursor keys in normal
// mode, F1..F4 as SS3).
std::string LegacyKey(Key key, uint8_t mods = 0);
// The kitty protocol's encoding of one event of the key, in the shortest form kitty itself sends
// (a press without modifiers drops ";1:1"). Enter, Escape, Tab and Backspace use CSI code u.
std::string KittyKey(Key key, KeyType type = KeyType::kPress, uint8_t mods = 0);
// The kitty encoding of a text key by its Unicode code point (lower case, as the protocol wants).
std::string KittyText(uint32_t code_point, KeyType type = KeyType::kPress, uint8_t mods = 0);

// Control bytes made visible ("\x1b[1m" -> "\\e[1m"), for messages.
std::string Escape(std::string_view bytes);

}  // namespace e2e
