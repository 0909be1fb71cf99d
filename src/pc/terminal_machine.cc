// The terminal machine: ncurses for the screen, bytes from the terminal for the keys.
#include "pc/terminal_machine.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <variant>
#include <vector>

#include "console/codepage.h"
#include "console/screen.h"
#include "pc/input_decoder.h"
#include "pc/key_release.h"
#include "pc/terminal_cell.h"
#include "pc/terminal_restore.h"

// ncurses' function-like macros (clear, erase, move...) would take over member calls of the same
// names; the real functions are all there without them.
#define NCURSES_NOMACROS
#include <curses.h>

namespace pc {
namespace {

// Room for the largest frame by far (a full redraw of a big terminal), so a frame is one write.
constexpr size_t kCursesBufferSize = 256 * 1024;
// How long the terminal gets to answer the start-up queries. A local terminal answers within a
// millisecond; this leaves room for ssh and multiplexers without keeping a silent one waiting.
constexpr uint64_t kQueryTimeoutMs = 500;
constexpr int kHangupStatus = 129;
constexpr int kInterruptStatus = 130;

// The one machine with the screen taken, for exit().
class TerminalMachine;
TerminalMachine* screen_owner = nullptr;

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void Complain(std::string_view message) {
  std::string line = "chitalka: ";
  line += message;
  line += '\n';
  [[maybe_unused]] const bool written = WriteAll(STDERR_FILENO, line);
}

std::string Capability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

// Start-up messages in the terminal's encoding.
std::string LocaleTextOf(std::string_view cp866) {
  if (LocaleIsUtf8()) return console::Cp866TextToUtf8(cp866);
  std::string out;
  std::mbstate_t state{};
  char bytes[MB_LEN_MAX];
  for (const char c : cp866) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x80) {
      out += c;
      continue;
    }
    const size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(console::GlyphOf(byte)), &state);
    if (n == static_cast<size_t>(-1)) {
      out += '?';
      state = {};
    } else {
      out.append(bytes, n);
    }
  }
  return out;
}

uint64_t MsSinceLocalMidnight() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  const uint64_t seconds = static_cast<uint64_t>(local.tm_hour) * 3600 +
                           static_cast<uint64_t>(local.tm_min) * 60 +
                           static_cast<uint64_t>(std::min(local.tm_sec, 59));
  return seconds * 1000 + static_cast<uint64_t>(now.tv_nsec / 1'000'000);
}

void RestoreAtExit();

class TerminalMachine final : public MachineBase {
 public:
  TerminalMachine();
  ~TerminalMachine() override;
  TerminalMachine(const TerminalMachine&) = delete;
  TerminalMachine& operator=(const TerminalMachine&) = delete;

  void Beep() override;
  void WriteStdout(std::string_view cp866) override;
  void WriteStdoutAsGiven(std::string_view bytes) override;
  void StartScreen() override;
  void EndScreen() override;

 protected:
  uint64_t NowMs() override;
  void WaitForInput(uint64_t deadline_ms) override;

 private:
  void AskForKittyKeyboard();
  void TakeScreenSize();
  void Present();
  void DrawCells(const console::Screen& shown, bool whole);
  void DrawTooSmallNotice();
  bool BeginFrame();
  void EndFrame(bool gathered);
  void ReadInput();
  bool Dispatch(uint64_t now_ms);
  void ArmRestore();

  [[noreturn]] void TerminalGone();
  [[noreturn]] void Interrupted();
  [[noreturn]] void Fail(const std::string& what);

  int tty_fd_ = -1;  // the terminal (a copy of standard output) for the machine's own writes
  int input_fd_ = STDIN_FILENO;
  bool own_input_fd_ = false;
  int wake_read_ = -1;  // the signal handlers' self-pipe
  int wake_write_ = -1;
  // ncurses writes to curses_out_, whose descriptor points at the terminal except while a frame
  // is drawn: then it points at frame_fd_, a memory file, and the frame goes out as one write.
  FILE* curses_out_ = nullptr;
  int curses_fd_ = -1;
  int frame_fd_ = -1;
  std::string frame_;
  SCREEN* curses_ = nullptr;

  bool started_ = false;
  bool kitty_pushed_ = false;
  termios saved_termios_{};
  std::string show_cursor_, reset_attributes_, enter_alternate_, leave_alternate_;

  InputDecoder decoder_;
  KeyReleaseInference release_;
  std::vector<InputEvent> decoded_;
  std::vector<KeyEvent> keys_;
  bool saw_kitty_reply_ = false;
  bool saw_attributes_reply_ = false;

  ColourCaps caps_;
  GlyphTable glyphs_{};
  ColourPairs pairs_{0};
  int rows_ = 0;
  int columns_ = 0;
  bool whole_redraw_ = true;
  console::Screen drawn_{};
};

void RestoreAtExit() {
  if (screen_owner != nullptr) screen_owner->EndScreen();
}

TerminalMachine::TerminalMachine() {
  tty_fd_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (tty_fd_ < 0) Fail("cannot use standard output");
  if (isatty(STDIN_FILENO) == 0) {
    // Standard input redirected: the keys still come from the terminal the screen is on.
    const int fd = open("/dev/tty", O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
      input_fd_ = fd;
      own_input_fd_ = true;
    }
  }
  SetTickCount(TickCountAtTimeOfDay(MsSinceLocalMidnight()));
}

TerminalMachine::~TerminalMachine() {
  EndScreen();
  if (own_input_fd_) close(input_fd_);
  if (tty_fd_ >= 0) close(tty_fd_);
}

uint64_t TerminalMachine::NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec / 1'000'000);
}

void TerminalMachine::Beep() {
  if (!WriteAll(tty_fd_, "\a") && started_) TerminalGone();
}

void TerminalMachine::WriteStdout(std::string_view cp866) {
  // A failed write leaves nothing to tell it on: standard error is most likely the same terminal.
  [[maybe_unused]] const bool written = WriteAll(STDOUT_FILENO, LocaleTextOf(cp866));
}

void TerminalMachine::WriteStdoutAsGiven(std::string_view bytes) {
  [[maybe_unused]] const bool written = WriteAll(STDOUT_FILENO, bytes);
}

void TerminalMachine::StartScreen() {
  if (started_) return;
  if (tcgetattr(tty_fd_, &saved_termios_) != 0) Fail("cannot read the terminal's modes");
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) Fail("cannot make a pipe");
  wake_read_ = wake[0];
  wake_write_ = wake[1];
  // Before newterm(), so that ncurses leaves these signals to us.
  if (!InstallTerminalSignals(wake_write_)) Fail("cannot install signal handlers");

  const int curses_fd = fcntl(tty_fd_, F_DUPFD_CLOEXEC, 3);
  curses_out_ = curses_fd < 0 ? nullptr : fdopen(curses_fd, "w");
  if (curses_out_ == nullptr) Fail("cannot open the terminal for drawing");
  curses_fd_ = curses_fd;
  if (setvbuf(curses_out_, nullptr, _IOFBF, kCursesBufferSize) != 0) Fail("out of memory");
  // Without the memory file frames still arrive, only in several writes.
  frame_fd_ = memfd_create("chitalka-frame", MFD_CLOEXEC);

  curses_ = newterm(nullptr, curses_out_, stdin);
  // A terminal that cannot place the cursor (TERM=dumb) would get the screen as one long line.
  if (curses_ == nullptr || Capability("cup").empty()) {
    if (curses_ != nullptr) {
      endwin();
      delscreen(curses_);
      curses_ = nullptr;
      tcsetattr(tty_fd_, TCSADRAIN, &saved_termios_);
    }
    RemoveTerminalSignals();
    const char* term = std::getenv("TERM");
    Complain(std::string("cannot draw on a terminal of type \"") + (term ? term : "") + "\"");
    std::exit(1);
  }
  set_term(curses_);
  started_ = true;
  screen_owner = this;
  static bool exit_hook = false;
  if (!exit_hook) exit_hook = std::atexit(RestoreAtExit) == 0;

  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  // Keys are read from the terminal directly, never by ncurses: it must not stop a frame halfway
  // to look for them.
  typeahead(-1);
  // Lets the update scroll with the terminal's own scrolling when rows move as a whole, so a
  // chapter scrolled by one line costs one line of output. (scrollok stays off: nothing is ever
  // written with the cursor moving, and the last cell must not scroll the window.)
  idlok(stdscr, TRUE);
  leaveok(stdscr, FALSE);

  caps_.colours = 0;
  if (has_colors() && start_color() == OK) {
    caps_.colours = COLORS >= 16 ? 16 : COLORS >= 8 ? 8 : 0;
  }
  pairs_ = ColourPairs(caps_.colours == 0 ? 0 : COLOR_PAIRS);
  glyphs_ = BuildGlyphTable(LocaleShowsInOneColumn);

  show_cursor_ = Capability("cnorm");
  reset_attributes_ = Capability("sgr0");
  enter_alternate_ = Capability("smcup");
  leave_alternate_ = Capability("rmcup");
  ArmRestore();

  TakeScreenSize();
  whole_redraw_ = true;
  Present();  // the alternate screen is entered with the first frame
  AskForKittyKeyboard();
}

void TerminalMachine::ArmRestore() {
  termios program{};
  if (tcgetattr(tty_fd_, &program) != 0) program = saved_termios_;
  std::string resume = enter_alternate_;
  if (kitty_pushed_) resume += kKittyPushFlags;
  ArmEmergencyRestore(
      {tty_fd_, saved_termios_, program,
       BuildRestoreString(kitty_pushed_, {show_cursor_, reset_attributes_, leave_alternate_}),
       resume});
}

// The kitty protocol reports releases; a terminal that speaks it answers the flags query before
// the device attributes query, which every terminal answers.
void TerminalMachine::AskForKittyKeyboard() {
  std::string query(kKittyQueryFlags);
  query += kQueryDeviceAttributes;
  if (!WriteAll(tty_fd_, query)) TerminalGone();
  saw_kitty_reply_ = false;
  saw_attributes_reply_ = false;
  const uint64_t deadline = NowMs() + kQueryTimeoutMs;
  while (!saw_attributes_reply_ && NowMs() < deadline) WaitForInput(deadline);
  if (!saw_kitty_reply_) return;
  if (!WriteAll(tty_fd_, kKittyPushFlags)) TerminalGone();
  kitty_pushed_ = true;
  decoder_.SetKittyFlags(kKittyFlagsWanted);
  ArmRestore();
}

void TerminalMachine::EndScreen() {
  if (!started_) return;
  // No signal may cut the restore short; one that comes meanwhile acts once the terminal is back.
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  started_ = false;
  screen_owner = nullptr;
  if (kitty_pushed_) {
    [[maybe_unused]] const bool popped = WriteAll(tty_fd_, kKittyPopFlags);
    kitty_pushed_ = false;
    decoder_.SetKittyFlags(0);
  }
  endwin();
  std::fflush(curses_out_);
  // Keys sent before the flags were popped (a release, as kitty encodes it) must not reach the
  // shell: the terminal goes back with its input flushed. Not TCSAFLUSH: it waits for the output
  // to drain, which a stalled connection might never let happen, with every signal held off.
  // Failures here go untold: the terminal is gone, or standard error is that same terminal.
  [[maybe_unused]] const int flushed = tcflush(tty_fd_, TCIFLUSH);
  [[maybe_unused]] const int restored = tcsetattr(tty_fd_, TCSANOW, &saved_termios_);
  DisarmEmergencyRestore();
  RemoveTerminalSignals();
  delscreen(curses_);
  curses_ = nullptr;
  std::fclose(curses_out_);
  curses_out_ = nullptr;
  curses_fd_ = -1;
  if (frame_fd_ >= 0) close(frame_fd_);
  frame_fd_ = -1;
  close(wake_read_);
  close(wake_write_);
  wake_read_ = wake_write_ = -1;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void TerminalMachine::TakeScreenSize() {
  winsize size{};
  if (ioctl(tty_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resize_term(size.ws_row, size.ws_col);
  }
  rows_ = LINES;
  columns_ = COLS;
}

void TerminalMachine::Present() {
  if (!started_) return;
  const uint32_t events = TakeSignalEvents();
  if ((events & kSignalContinued) != 0) {
    // Stopped from outside, the program may come back to a terminal the shell has reset.
    reset_prog_mode();
  }
  if (events != 0) {
    TakeScreenSize();  // a stop may have lasted through a resize
    whole_redraw_ = true;
  }
  const console::Screen* shown = screen();
  const bool fits = rows_ >= console::kRows && columns_ >= console::kColumns;
  const bool changed =
      shown != nullptr &&
      (shown->generation != drawn_.generation || shown->cursor_x != drawn_.cursor_x ||
       shown->cursor_y != drawn_.cursor_y || shown->cursor_visible != drawn_.cursor_visible);
  if (!whole_redraw_ && (!changed || !fits)) return;
  const bool gathered = BeginFrame();
  if (whole_redraw_) {
    werase(stdscr);
    clearok(curscr, TRUE);
  }
  if (!fits) {
    DrawTooSmallNotice();
  } else if (shown != nullptr) {
    DrawCells(*shown, whole_redraw_);
  }
  whole_redraw_ = false;
  EndFrame(gathered);
}

void TerminalMachine::DrawTooSmallNotice() {
  // The sizes first, so that even a narrow terminal shows what is wrong.
  const std::string size = std::to_string(columns_) + " x " + std::to_string(rows_);
  std::string notice = "chitalka needs a terminal of at least 80 x 25; this one is " + size;
  if (static_cast<int>(notice.size()) > columns_) notice = "80 x 25 needed, not " + size;
  mvwaddnstr(stdscr, 0, 0, notice.c_str(), columns_);
  curs_set(0);
  wnoutrefresh(stdscr);
}

void TerminalMachine::DrawCells(const console::Screen& shown, bool whole) {
  std::array<cchar_t, console::kColumns> row{};
  for (int y = 0; y < console::kRows; ++y) {
    if (!whole && shown.cells[y] == drawn_.cells[y]) continue;
    for (int x = 0; x < console::kColumns; ++x) {
      const CellLook look = LookOf(shown.cells[y][x], caps_, glyphs_);
      short pair = 0;
      if (caps_.colours != 0) {
        const ColourPairs::Pair p = pairs_.For(look.fg, look.bg);
        if (p.is_new) init_pair(static_cast<short>(p.number), look.fg, look.bg);
        pair = static_cast<short>(p.number);
      }
      attr_t attributes = A_NORMAL;
      if (look.bold) attributes |= A_BOLD;
      if (look.blink) attributes |= A_BLINK;
      if (look.reverse) attributes |= A_REVERSE;
      const wchar_t text[2] = {static_cast<wchar_t>(look.glyph), L'\0'};
      setcchar(&row[x], text, attributes, pair, nullptr);
    }
    // Writes the row without moving the cursor, so the last cell of the screen cannot scroll.
    mvwadd_wchnstr(stdscr, y, 0, row.data(), console::kColumns);
  }
  if (shown.cursor_visible) {
    // ncurses forgets nothing, but after a stop the terminal may have: say it again.
    if (whole) curs_set(0);
    curs_set(1);
    wmove(stdscr, shown.cursor_y - 1, shown.cursor_x - 1);
  } else {
    if (whole) curs_set(1);
    curs_set(0);
  }
  wnoutrefresh(stdscr);
  drawn_ = shown;
}

// ncurses writes as it goes, a little at every cursor move; gathered in the memory file, the
// frame goes out in one write, and the terminal never shows half of it.
bool TerminalMachine::BeginFrame() {
  return frame_fd_ >= 0 && std::fflush(curses_out_) == 0 && lseek(frame_fd_, 0, SEEK_SET) == 0 &&
         ftruncate(frame_fd_, 0) == 0 && dup2(frame_fd_, curses_fd_) == curses_fd_;
}

void TerminalMachine::EndFrame(bool gathered) {
  const int update = doupdate();
  const bool flushed = std::fflush(curses_out_) == 0;
  if (!gathered) {
    if (update == ERR || !flushed) TerminalGone();
    return;
  }
  if (dup2(tty_fd_, curses_fd_) != curses_fd_) Fail("cannot draw on the terminal");
  if (update == ERR || !flushed) Fail("cannot draw a frame");
  const off_t size = lseek(frame_fd_, 0, SEEK_CUR);
  if (size < 0) Fail("cannot draw a frame");
  frame_.resize(static_cast<size_t>(size));
  size_t done = 0;
  while (done < frame_.size()) {
    const ssize_t n =
        pread(frame_fd_, frame_.data() + done, frame_.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("cannot draw a frame");
    done += static_cast<size_t>(n);
  }
  if (!WriteAll(tty_fd_, frame_)) TerminalGone();
}

void TerminalMachine::WaitForInput(uint64_t deadline_ms) {
  Present();
  for (;;) {
    uint64_t now = NowMs();
    release_.Expire(now, keys_);
    decoder_.Expire(now, decoded_);
    if (Dispatch(now)) return;

    uint64_t wake_at = deadline_ms;
    if (const auto d = decoder_.Deadline()) wake_at = std::min(wake_at, *d);
    if (const auto d = release_.Deadline()) wake_at = std::min(wake_at, *d);
    int timeout_ms = -1;
    if (wake_at <= now) {
      timeout_ms = 0;
    } else if (wake_at != kNever) {
      timeout_ms = static_cast<int>(std::min<uint64_t>(wake_at - now, INT_MAX));
    }

    pollfd fds[2] = {{input_fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    const nfds_t count = wake_read_ >= 0 ? 2 : 1;
    const int ready = poll(fds, count, timeout_ms);
    if (ready < 0 && errno != EINTR) Fail("cannot wait for input");
    if (ready > 0 && count == 2 && (fds[1].revents & POLLIN) != 0) {
      char drain[64];
      while (read(wake_read_, drain, sizeof drain) > 0) {
      }
      Present();
    }
    if (ready > 0 && fds[0].revents != 0) {
      if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) TerminalGone();
      ReadInput();
    }
    now = NowMs();
    if (Dispatch(now)) return;
    if (now >= deadline_ms) return;
  }
}

void TerminalMachine::ReadInput() {
  char bytes[4096];
  const ssize_t n = read(input_fd_, bytes, sizeof bytes);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  // End of file or EIO: the terminal was closed under the program.
  if (n <= 0) TerminalGone();
  decoder_.Feed(std::string_view(bytes, static_cast<size_t>(n)), NowMs(), decoded_);
}

bool TerminalMachine::Dispatch(uint64_t now_ms) {
  bool any = !keys_.empty();
  for (const InputEvent& event : decoded_) {
    any = true;
    if (const auto* key = std::get_if<KeyEvent>(&event)) {
      if (IsCtrlC(*key)) Interrupted();
      release_.OnKey(*key, now_ms, keys_);
    } else if (std::holds_alternative<KittyFlagsReply>(event)) {
      saw_kitty_reply_ = true;
    } else if (std::holds_alternative<DeviceAttributesReply>(event)) {
      saw_attributes_reply_ = true;
    }
  }
  decoded_.clear();
  for (const KeyEvent& key : keys_) ApplyKey(key);
  keys_.clear();
  return any;
}

void TerminalMachine::TerminalGone() {
  EndScreen();
  std::exit(kHangupStatus);
}

void TerminalMachine::Interrupted() {
  EndScreen();
  std::exit(kInterruptStatus);
}

void TerminalMachine::Fail(const std::string& what) {
  const int error = errno;
  if (started_) {
    EndScreen();
  } else {
    RemoveTerminalSignals();
  }
  Complain(what + ": " + std::strerror(error));
  std::exit(1);
}

}  // namespace

std::unique_ptr<Machine> CreateTerminalMachine() {
  if (isatty(STDOUT_FILENO) == 0) {
    Complain("standard output is not a terminal");
    std::exit(1);
  }
  std::setlocale(LC_ALL, "");
  // The C locale's ASCII cannot show the code page's letters and lines; a terminal that can show
  // them is all but certainly UTF-8.
  if (std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
  return std::make_unique<TerminalMachine>();
}

}  // namespace pc
