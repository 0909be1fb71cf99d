// The terminal machine: frames from terminfo strings for the screen, the terminal's bytes for keys.
#include "pc/terminal_machine.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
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
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "console/codepage.h"
#include "console/cp866_text.h"
#include "console/screen.h"
#include "pc/console_keymap.h"
#include "pc/input_check.h"
#include "pc/input_decoder.h"
#include "pc/key_release.h"
#include "pc/messages_language.h"
#include "pc/pasted_text.h"
#include "pc/state_file.h"
#include "pc/terminal_cell.h"
#include "pc/terminal_charset.h"
#include "pc/terminal_frame.h"
#include "pc/terminal_restore.h"
#include "pc/terminal_terminfo.h"
#include "pc/write_all.h"

namespace pc {
namespace {

// A full redraw of the screen in UTF-8 stays below this, so the frame buffer never grows.
constexpr size_t kFrameReserve = 16 * 1024;
// How long the terminal gets to answer the start-up queries. A local terminal answers within a
// millisecond; this leaves room for ssh and multiplexers without keeping a silent one waiting.
constexpr uint64_t kQueryTimeoutMs = 500;
// How long the restore waits for a terminal that takes nothing (one that has stopped reading)
// before it drops the rest: one that is only slow, as over a slow link, takes some all the while.
constexpr uint64_t kStalledWriteMs = 100;
constexpr int kHangupStatus = 129;
constexpr int kInterruptStatus = 130;

// The one machine with the screen taken, for exit().
class TerminalMachine;
TerminalMachine* screen_owner = nullptr;

// Built without allocating: it may say that memory has run out.
void Complain(std::string_view message) {
  constexpr std::string_view kName = "chitalka: ";
  std::array<char, 512> line;
  message = message.substr(0, line.size() - kName.size() - 1);
  std::memcpy(line.data(), kName.data(), kName.size());
  std::memcpy(line.data() + kName.size(), message.data(), message.size());
  line[kName.size() + message.size()] = '\n';
  [[maybe_unused]] const bool written =
      WriteAll(STDERR_FILENO, line.data(), kName.size() + message.size() + 1);
}

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

// Whether the terminal takes UTF-8, decided once by CreateTerminalMachine().
bool utf8_terminal = false;
// The terminal's set where it is one byte a character (KOI8-R, CP1251), for the keys it sends.
std::optional<SingleByteCharset> terminal_charset;
// Whether the terminal's characters go out through terminal_charset rather than the locale's
// functions: the locale's name gives an encoding the system has no locale for, and a user whose
// terminal is in KOI8-R had better see KOI8-R than the UTF-8 the C locale would stand in for.
bool charset_without_locale = false;

// The user's locale, for the two things the reader takes from it: the terminal's encoding, where
// the locale's name does not say, and the system's error messages. Loaded only when one of them
// is wanted: a UTF-8 locale's character tables are more than a hundred kilobytes to map in, for
// glyphs the reader has a table of its own for, and every other category one more file.
// Whether the system has the locale the character type comes from.
bool LoadLocale() {
  static bool loaded = false;
  static bool has_character_type = false;
  if (loaded) return has_character_type;
  loaded = true;
  has_character_type = std::setlocale(LC_CTYPE, "") != nullptr;
  std::setlocale(LC_MESSAGES, "");
  return has_character_type;
}

// The name of the locale the character type comes from, as the C library chooses it.
std::string_view CharacterTypeLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// Start-up messages in the terminal's encoding.
std::string LocaleTextOf(std::string_view cp866) {
  if (utf8_terminal) return console::Cp866TextToUtf8(cp866);
  std::string out;
  if (charset_without_locale) {
    for (const char c : cp866) {
      const auto byte = static_cast<uint8_t>(c);
      const std::optional<uint8_t> shown =
          byte < 0x80 ? byte : terminal_charset->ByteOf(console::GlyphOf(byte));
      out += shown ? static_cast<char>(*shown) : '?';
    }
    return out;
  }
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

// A glyph in the locale's encoding (the glyph table holds only characters it has).
std::string LocaleBytesOf(char32_t glyph) {
  if (charset_without_locale) {
    const std::optional<uint8_t> byte = terminal_charset->ByteOf(glyph);
    return byte ? std::string(1, static_cast<char>(*byte)) : std::string("?");
  }
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  const size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(glyph), &state);
  if (n == static_cast<size_t>(-1)) return "?";
  return std::string(bytes, n);
}

// Whether the terminal has the glyph, as one column.
bool TerminalShowsInOneColumn(char32_t glyph) {
  if (charset_without_locale) return terminal_charset->ByteOf(glyph).has_value();
  return LocaleShowsInOneColumn(glyph);
}

// Why the terminal's type, as $TERM gives it, will not do for a screen on `fd`; nothing where it
// will, its terminfo entry then set up.
std::optional<std::string> TerminalTypeUnusable(int fd) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    return "TERM is not set: the reader needs the terminal's type to draw on it";
  }
  if (!UseTerminfo(term, fd)) {
    return std::string("terminfo has no terminal \"") + term + "\"; try TERM=xterm-256color";
  }
  // Without it the screen would come out as one long line.
  if (TerminfoString("cup").empty()) {
    return std::string("a terminal of type \"") + term + "\" cannot place the cursor";
  }
  return std::nullopt;
}

// The modes the screen needs: every key byte as it comes (Ctrl+C included, as a key), nothing
// echoed, and a line feed that only moves down, as the frames use it.
termios ProgramModes(const termios& saved) {
  termios modes = saved;
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ISIG | IEXTEN | ECHO | ECHONL);
  // The output a signal key would flush is a frame, which must arrive whole.
  modes.c_lflag |= NOFLSH;
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | BRKINT | PARMRK | ISTRIP | ICRNL | INLCR | IGNCR);
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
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

// What shows while the terminal is too small, in the language of the user's messages and in code
// page 866: one line, at most 80 columns, cut down to fit a narrow terminal, the sizes near its
// start so that even a very narrow one shows what is wrong.
std::string TooSmallNotice(int columns, int rows, Language language) {
  const std::string need =
      std::to_string(console::kColumns) + " x " + std::to_string(console::kMinRows);
  const std::string size = std::to_string(columns) + " x " + std::to_string(rows);
  std::string notices[3];
  if (language == Language::kRussian) {
    const std::string sizes =
        need + std::string(console::Cp866<", а не ">()) + size;
    notices[0] = std::string(console::Cp866<"Нужно не меньше ">()) + sizes +
                 std::string(console::Cp866<": клавиши не действуют, выход - Ctrl+C">());
    notices[2] = std::string(console::Cp866<"Нужно ">()) + sizes;
    notices[1] = notices[2] + std::string(console::Cp866<"; выход - Ctrl+C">());
  } else {
    notices[0] = "chitalka needs at least " + need + ", not " + size +
                 ": keys do nothing, Ctrl+C quits";
    notices[2] = need + " needed, not " + size;
    notices[1] = notices[2] + "; Ctrl+C quits";
  }
  const auto width = static_cast<size_t>(std::max(std::min(columns, console::kColumns), 0));
  for (const std::string& notice : notices) {
    if (notice.size() <= width) return notice;
  }
  return notices[2].substr(0, width);  // code page 866: a byte a column
}

class TerminalMachine final : public MachineBase {
 public:
  TerminalMachine();
  ~TerminalMachine() override;
  TerminalMachine(const TerminalMachine&) = delete;
  TerminalMachine& operator=(const TerminalMachine&) = delete;

  void Beep() override;
  void WriteStdout(std::string_view cp866) override;
  void WriteStdoutAsGiven(std::string_view bytes) override;
  void EndStartupMessage() override;
  void SayOnStderr(std::string_view line) override { Complain(line); }
  std::optional<std::string> ReadStateFile(size_t limit) override {
    const std::optional<std::string> dir = StateDir();
    if (!dir) return std::nullopt;
    return ReadFileWithin(*dir + "/" + std::string(kStateFileName), limit);
  }
  std::optional<std::string> WriteStateFile(std::string_view bytes) override {
    const std::optional<std::string> dir = StateDir();
    if (!dir) return "cannot keep the place: neither XDG_STATE_HOME nor HOME is set";
    return ReplaceFile(*dir, kStateFileName, bytes);
  }
  std::string FullPath(std::string_view name) override { return FullPathOf(name); }
  void StartScreen() override;
  void EndScreen() override;

 protected:
  uint64_t NowMs() override;
  static uint64_t NowUs();
  void WaitForInput(uint64_t deadline_ms) override;
  void SleepUntil(uint64_t ms) override;

 private:
  void AskForKittyKeyboard();
  void TakeKeyboardAnswer();
  void AwaitQueryAnswer();
  void TakeScreenSize();
  void Present();
  void ReadInput();
  bool Dispatch(uint64_t now_ms);
  // Whether the terminal is large enough for the screen; if not, the notice shows instead.
  bool Fits() const { return rows_ >= console::kMinRows && columns_ >= console::kColumns; }
  // Sets the key events decoded so far aside in held_keys_, but for Ctrl+C.
  void HoldKeys();
  void ArmRestore();
  // What takes the screen again after a stop: the alternate screen, the key flags.
  std::string ResumeString() const;
  void UseOwnNonBlockingTerminal();
  // Writes to the terminal; false if it is gone. While it takes nothing the keys are read, so
  // that Ctrl+C still ends the program; without them (the terminal being given back), what it has
  // not taken after kStalledWriteMs without taking anything is dropped.
  bool Send(std::string_view bytes, bool keys_meanwhile = true);

  static std::optional<std::string> StateDir() {
    return StateDirectory(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
  }

  [[noreturn]] void TerminalGone();
  [[noreturn]] void Interrupted();
  // SIGTERM, SIGHUP or SIGINT has asked for the end (see LeaveEndsToMainLoop).
  [[noreturn]] void EndRequestedBySignal();
  [[noreturn]] void Fail(const std::string& what);

  int tty_fd_ = -1;  // the terminal (a copy of standard output) for the machine's own writes
  int input_fd_ = STDIN_FILENO;
  bool own_input_fd_ = false;
  int wake_read_ = -1;  // the signal handlers' self-pipe
  int wake_write_ = -1;
  // Each frame is built here whole and goes out in one write: the terminal never shows half.
  std::string frame_;
  std::string frame_prefix_;  // what goes before the next frame: the alternate screen, at first
  std::optional<FrameWriter> writer_;

  bool started_ = false;
  bool kitty_pushed_ = false;
  termios saved_termios_{};
  termios program_termios_{};
  std::string cursor_address_, show_cursor_, reset_attributes_, enter_alternate_, leave_alternate_,
      clear_screen_, change_scroll_region_, clear_to_eol_;
  // The whole screen's scroll region back, for any size the terminal may have by then; empty
  // where csr has no such form (a region is then never left set between frames).
  std::string region_reset_;

  InputDecoder decoder_;
  InputCheck input_check_;
  KeyReleaseInference release_;
  std::vector<InputEvent> decoded_;
  bool holding_keys_ = false;
  std::vector<InputEvent> held_keys_;
  std::vector<KeyEvent> keys_;
  bool saw_kitty_reply_ = false;
  bool saw_attributes_reply_ = false;
  // The start-up queries are out and their answer not yet taken: the first wait for input takes
  // it, by this time at the latest.
  bool answer_pending_ = false;
  // Keys typed at the first screen while its answer was on its way. They were typed once the
  // screen was up, so the program's first look at the keyboard (whether the Enter that started it
  // is still down) must not see them: they come at the wait after it.
  std::vector<InputEvent> typed_at_first_screen_;
  uint64_t answer_deadline_ms_ = 0;

  int rows_ = 0;
  int columns_ = 0;
  bool height_changed_ = false;  // the screen's height changed since the last wait ended
  const Language notice_language_ = MessagesLanguageOfEnvironment();
  bool whole_redraw_ = true;
  // What the last frame showed, as far as telling whether the screen changed since needs: the
  // cells themselves are the frame writer's.
  struct Drawn {
    uint32_t generation = 0;
    uint8_t cursor_x = 1;
    uint8_t cursor_y = 1;
    bool cursor_visible = true;
  } drawn_;
};

void RestoreAtExit() {
  if (screen_owner != nullptr) screen_owner->EndScreen();
}

TerminalMachine::TerminalMachine() {
  decoder_.SetSingleByteCharset(terminal_charset);
  tty_fd_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (tty_fd_ < 0) Fail("cannot use standard output");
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

uint64_t TerminalMachine::NowUs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000 +
         static_cast<uint64_t>(now.tv_nsec / 1'000);
}

void TerminalMachine::Beep() {
  if (!Send("\a") && started_) TerminalGone();
}

// The terminal opened anew, non-blocking: a write must never hold the program while the terminal
// has stopped reading (a stalled connection, output held), or Ctrl+C and the signals would wait
// for it. A description of its own, so that the shell's, which standard output shares, stays as
// blocking as the shell left it. Without a name to open it by, the copy of standard output stays.
void TerminalMachine::UseOwnNonBlockingTerminal() {
  char name[256];
  if (ttyname_r(STDOUT_FILENO, name, sizeof name) != 0) return;
  const int fd = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  struct stat opened {};
  struct stat output {};
  if (fstat(fd, &opened) != 0 || fstat(STDOUT_FILENO, &output) != 0 ||
      opened.st_rdev != output.st_rdev) {
    close(fd);
    return;
  }
  close(tty_fd_);
  tty_fd_ = fd;
}

bool TerminalMachine::Send(std::string_view bytes, bool keys_meanwhile) {
  uint64_t stalled_since = 0;
  while (!bytes.empty()) {
    const ssize_t n = write(tty_fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      stalled_since = 0;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    const uint64_t now = NowMs();
    if (stalled_since == 0) stalled_since = now;
    int timeout_ms = -1;
    if (!keys_meanwhile) {
      // Giving the terminal back: a terminal that takes nothing for a while gets nothing more.
      if (now - stalled_since >= kStalledWriteMs) return true;
      timeout_ms = static_cast<int>(kStalledWriteMs - (now - stalled_since));
    }
    pollfd fds[2] = {{tty_fd_, POLLOUT, 0}, {input_fd_, POLLIN, 0}};
    const int ready = poll(fds, keys_meanwhile ? 2 : 1, timeout_ms);
    if (ready < 0 && errno != EINTR) return false;
    // A terminal that takes nothing does not hold up an end a signal asks for.
    if (keys_meanwhile && EndRequested() != 0) EndRequestedBySignal();
    if (ready > 0 && keys_meanwhile && (fds[1].revents & POLLIN) != 0) {
      // The keys wait for the frame, but for Ctrl+C, which ends the program now.
      ReadInput();
      for (const InputEvent& event : decoded_) {
        const auto* key = std::get_if<KeyEvent>(&event);
        if (key != nullptr && IsCtrlC(*key)) Interrupted();
      }
    }
  }
  return true;
}

void TerminalMachine::WriteStdout(std::string_view cp866) {
  // A failed write leaves nothing to tell it on: standard error is most likely the same terminal.
  [[maybe_unused]] const bool written = WriteAll(STDOUT_FILENO, LocaleTextOf(cp866));
}

void TerminalMachine::WriteStdoutAsGiven(std::string_view bytes) {
  [[maybe_unused]] const bool written = WriteAll(STDOUT_FILENO, bytes);
}

void TerminalMachine::EndStartupMessage() {
  if (isatty(STDOUT_FILENO) == 0) return;
  [[maybe_unused]] const bool written = WriteAll(STDOUT_FILENO, "\n");
}

void TerminalMachine::StartScreen() {
  if (started_) return;
  // Checked only now: the start-up messages go wherever standard output goes.
  if (isatty(STDOUT_FILENO) == 0) {
    Complain("standard output is not a terminal");
    std::exit(1);
  }
  if (isatty(STDIN_FILENO) == 0 && !own_input_fd_) {
    // Standard input redirected: the keys still come from the terminal the screen is on, if the
    // program has one (a process started by setsid, cron or a service has none).
    const int fd = open("/dev/tty", O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      Complain("no controlling terminal to read keys from");
      std::exit(1);
    }
    input_fd_ = fd;
    own_input_fd_ = true;
  }
  UseOwnNonBlockingTerminal();
  if (tcgetattr(tty_fd_, &saved_termios_) != 0) Fail("cannot read the terminal's modes");
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) Fail("cannot make a pipe");
  wake_read_ = wake[0];
  wake_write_ = wake[1];
  if (!InstallTerminalSignals(wake_write_)) Fail("cannot install signal handlers");

  if (const std::optional<std::string> unusable = TerminalTypeUnusable(tty_fd_)) {
    DropTerminfo();
    RemoveTerminalSignals();
    Complain(*unusable);
    std::exit(1);
  }
  program_termios_ = ProgramModes(saved_termios_);
  if (tcsetattr(tty_fd_, TCSADRAIN, &program_termios_) != 0) {
    DropTerminfo();
    Fail("cannot set the terminal's modes");
  }
  started_ = true;
  screen_owner = this;
  static bool exit_hook = false;
  if (!exit_hook) exit_hook = std::atexit(RestoreAtExit) == 0;

  writer_.emplace(LoadFrameCapabilities(),
                  utf8_terminal
                      ? Utf8GlyphEncoding()
                      : EncodeGlyphs(WithAsciiLookalikes(BuildGlyphTable(TerminalShowsInOneColumn)),
                                     LocaleBytesOf));
  frame_.reserve(kFrameReserve);

  cursor_address_ = TerminfoString("cup");
  show_cursor_ = TerminfoString("cnorm");
  reset_attributes_ = TerminfoString("sgr0");
  enter_alternate_ = TerminfoString("smcup");
  leave_alternate_ = TerminfoString("rmcup");
  clear_screen_ = TerminfoString("clear");
  change_scroll_region_ = TerminfoString("csr");
  clear_to_eol_ = TerminfoString("el");
  region_reset_ = RegionResetAtAnySize(change_scroll_region_);
  // Terminals that number F1 as DEC's keyboards did (rxvt, Eterm, PuTTY) send Shift+F1 to
  // Shift+F10 as F11 to F20, and do so under TERM=xterm too, PuTTY's default: F13 to F20 are
  // CSI 25 ~ to CSI 34 ~ only to a terminal whose terminfo says so, and where it says F1 is
  // something else (the Linux console, a VT220) they are keys of their own. Elsewhere (the xterm
  // family, whose Shift+F3 is CSI 1 ; 2 R) those numbers come from no other key.
  decoder_.SetShiftAddsTenToFunctionKeys(TerminfoString("kf1") == "\x1b[11~" ||
                                         TerminfoString("kf13") != "\x1b[25~");
  // The Linux console's shifted keys are whatever its keymap says, which the kernel tells a
  // program on the console itself (not one reached over ssh, which keeps them dropped).
  if (TerminfoString("kf1") == "\x1b[[A") {
    if (const auto strings = ShiftedFunctionStringsOfConsole(tty_fd_)) {
      decoder_.SetShiftedFunctionKeys(NumbersOfStrings(*strings));
    }
  }
  ArmRestore();
  LeaveEndsToMainLoop(true);

  TakeScreenSize();
  whole_redraw_ = true;
  // The alternate screen is entered with the first frame, the wheel made to scroll it, and a
  // paste told from typed keys.
  frame_prefix_ = enter_alternate_;
  frame_prefix_ += kWheelAsCursorKeys;
  frame_prefix_ += kBracketedPasteOn;
  Present();
  AskForKittyKeyboard();
}

std::string TerminalMachine::ResumeString() const {
  std::string resume = enter_alternate_;
  resume += kWheelAsCursorKeys;
  resume += kBracketedPasteOn;
  if (kitty_pushed_) {
    resume += kKittyPushFlags;
    resume += kFocusReportsOn;
  }
  return resume;
}

void TerminalMachine::ArmRestore() {
  const std::string resume = ResumeString();
  ArmEmergencyRestore(
      {tty_fd_, saved_termios_, program_termios_,
       // Made before the terminal's height can change, so it does not say where the last row
       // is: the cursor stays where the region's reset puts it.
       BuildRestoreString(kitty_pushed_, {show_cursor_, reset_attributes_, leave_alternate_,
                                          clear_screen_, region_reset_, {}}),
       resume});
}

// The kitty protocol reports releases; a terminal that speaks it answers the flags query before
// the device attributes query, which every terminal answers. The answer is taken only when the
// program first waits for input, so that the first screen is drawn while it is on its way: the
// keyboard's protocol changes nothing on the screen.
void TerminalMachine::AskForKittyKeyboard() {
  std::string query(kKittyQueryFlags);
  query += kQueryDeviceAttributes;
  if (!Send(query)) TerminalGone();
  saw_kitty_reply_ = false;
  saw_attributes_reply_ = false;
  answer_pending_ = true;
  answer_deadline_ms_ = NowMs() + kQueryTimeoutMs;
}

void TerminalMachine::TakeKeyboardAnswer() {
  answer_pending_ = false;
  const uint64_t deadline = answer_deadline_ms_;
  // Keys typed meanwhile wait for the answer: a terminal that never answers would otherwise have
  // them taken as let go before the contents screen first looks at the keyboard.
  holding_keys_ = true;
  // What came before the first screen goes out was typed before the program could show anything.
  pollfd waiting = {input_fd_, POLLIN, 0};
  if (poll(&waiting, 1, 0) > 0) {
    ReadInput();
    Dispatch(NowMs());
  }
  const size_t typed_before = held_keys_.size();
  while (!saw_attributes_reply_ && NowMs() < deadline) WaitForInput(deadline);
  holding_keys_ = false;
  // The first look is for an Enter still down from starting the program, and it takes the key it
  // sees: keys typed ahead go to it only when they start with Enter. Otherwise they wait for the
  // look after it with those typed at the first screen, where a burst of them acts key by key.
  const bool enter_first = typed_before > 0 && [this] {
    const auto* key = std::get_if<KeyEvent>(&held_keys_.front());
    return key != nullptr && key->code == ScanCode::kEnter && key->action == KeyAction::kPress;
  }();
  const auto first_screen =
      held_keys_.begin() + static_cast<std::ptrdiff_t>(enter_first ? typed_before : 0);
  decoded_.insert(decoded_.begin(), held_keys_.begin(), first_screen);
  typed_at_first_screen_.assign(first_screen, held_keys_.end());
  held_keys_.clear();
  if (!saw_kitty_reply_) return;
  // With releases reported, a key let go while another window or tab has the keyboard would be
  // held for good: losing the focus lets go of every key (see Dispatch).
  std::string flags(kKittyPushFlags);
  flags += kFocusReportsOn;
  if (!Send(flags)) TerminalGone();
  kitty_pushed_ = true;
  decoder_.SetKittyFlags(kKittyFlagsWanted);
  ArmRestore();
}

// Ended before the terminal answered the start-up queries (Ctrl+C at once, over a slow link), the
// program would leave the answer to come after it, typed at the shell. It is read and dropped
// here, while the terminal is still in the program's modes, until the time the start-up gave it:
// a terminal that answers nothing costs the rest of that wait only if the program ends within it.
// Without allocating, as every part of the restore: memory may have run out.
void TerminalMachine::AwaitQueryAnswer() {
  // Where the bytes read so far stand in ESC [ ? parameters c, the device attributes' answer,
  // which comes after the flags' answer.
  enum class Seen : uint8_t { kNothing, kEscape, kBracket, kParameters } seen = Seen::kNothing;
  while (!saw_attributes_reply_) {
    const uint64_t now = NowMs();
    if (now >= answer_deadline_ms_) return;
    pollfd waiting = {input_fd_, POLLIN, 0};
    if (poll(&waiting, 1, static_cast<int>(answer_deadline_ms_ - now)) <= 0) return;
    if ((waiting.revents & POLLIN) == 0) return;  // hung up
    char bytes[256];
    const ssize_t n = read(input_fd_, bytes, sizeof bytes);
    if (n <= 0) return;
    for (ssize_t i = 0; i < n && !saw_attributes_reply_; ++i) {
      const char c = bytes[i];
      if (c == '\x1b') {
        seen = Seen::kEscape;
      } else if (seen == Seen::kEscape) {
        seen = c == '[' ? Seen::kBracket : Seen::kNothing;
      } else if (seen == Seen::kBracket) {
        seen = c == '?' ? Seen::kParameters : Seen::kNothing;
      } else if (seen == Seen::kParameters) {
        saw_attributes_reply_ = c == 'c';
        if (c < 0x30 || c > 0x3F) seen = Seen::kNothing;
      }
    }
  }
}

void TerminalMachine::EndScreen() {
  if (!started_) return;
  LeaveEndsToMainLoop(false);
  // No signal may cut the restore short; one that comes meanwhile acts once the terminal is back.
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  started_ = false;
  answer_pending_ = false;
  typed_at_first_screen_.clear();
  screen_owner = nullptr;
  // The cursor goes to the last row, where a terminal whose alternate screen keeps no cursor of
  // its own wants the shell's prompt to follow; one without an alternate screen is cleared
  // instead. The scroll region goes back to the whole screen before: a frame may have left one
  // set, or been cut short with one set.
  const std::string to_last_row = leave_alternate_.empty()
                                      ? std::string()
                                      : ExpandCapability(cursor_address_, std::max(rows_ - 1, 0));
  const std::string region_reset =
      !region_reset_.empty() || change_scroll_region_.empty()
          ? region_reset_
          : ExpandCapability(change_scroll_region_, 0, std::max(rows_ - 1, 0));
  const std::string restore =
      BuildRestoreString(kitty_pushed_, {show_cursor_, reset_attributes_, leave_alternate_,
                                         clear_screen_, region_reset, to_last_row, clear_to_eol_});
  [[maybe_unused]] const bool written = Send(restore, /*keys_meanwhile=*/false);
  kitty_pushed_ = false;
  decoder_.SetKittyFlags(0);
  AwaitQueryAnswer();
  // Keys sent before the flags were popped (a release, as kitty encodes it) must not reach the
  // shell: the terminal goes back with its input flushed. Not TCSAFLUSH: it waits for the output
  // to drain, which a stalled connection might never let happen, with every signal held off.
  // Failures here go untold: the terminal is gone, or standard error is that same terminal.
  [[maybe_unused]] const int flushed = tcflush(tty_fd_, TCIFLUSH);
  [[maybe_unused]] const int restored = tcsetattr(tty_fd_, TCSANOW, &saved_termios_);
  DisarmEmergencyRestore();
  RemoveTerminalSignals();
  writer_.reset();
  DropTerminfo();
  close(wake_read_);
  close(wake_write_);
  wake_read_ = wake_write_ = -1;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void TerminalMachine::TakeScreenSize() {
  winsize size{};
  if (ioctl(tty_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows_ = size.ws_row;
    columns_ = size.ws_col;
  } else if (rows_ == 0) {
    // Not told: what terminfo says, or the screen's own size.
    rows_ = TerminfoNumber("lines") > 0 ? TerminfoNumber("lines") : console::kRows;
    columns_ = TerminfoNumber("cols") > 0 ? TerminfoNumber("cols") : console::kColumns;
  }
  const int height = ScreenRows();
  SetTerminalSize(columns_, rows_);
  if (ScreenRows() != height) height_changed_ = true;
}

void TerminalMachine::Present() {
  if (!started_) return;
  const uint32_t events = TakeSignalEvents();
  if ((events & kSignalEnd) != 0) EndRequestedBySignal();
  // The signal's byte in the pipe is for the next question to the kernel to take.
  if (events != 0) input_check_.Forget();
  if ((events & kSignalLeftToShell) != 0) {
    // Continued in the background, the terminal was left to the shell. In the background this
    // stops the program, for the terminal, until fg brings it to the foreground.
    [[maybe_unused]] const int set = tcsetattr(tty_fd_, TCSADRAIN, &program_termios_);
    frame_prefix_ = ResumeString();
    ArmRestore();
  } else if ((events & kSignalContinued) != 0) {
    // Stopped from outside, the program may come back to a terminal the shell has reset.
    [[maybe_unused]] const int set = tcsetattr(tty_fd_, TCSADRAIN, &program_termios_);
  }
  if (events != 0) {
    TakeScreenSize();  // a stop may have lasted through a resize
    whole_redraw_ = true;
  }
  const console::Screen* shown = screen();
  const bool fits = Fits();
  const bool changed =
      shown != nullptr &&
      (shown->generation != drawn_.generation || shown->cursor_x != drawn_.cursor_x ||
       shown->cursor_y != drawn_.cursor_y || shown->cursor_visible != drawn_.cursor_visible);
  if (!whole_redraw_ && (!changed || !fits)) return;
  frame_ = frame_prefix_;
  frame_prefix_.clear();
  if (whole_redraw_) writer_->Forget(rows_, columns_);
  whole_redraw_ = false;
  if (!fits) {
    writer_->RenderNotice(LocaleTextOf(TooSmallNotice(columns_, rows_, notice_language_)), frame_);
  } else if (shown != nullptr) {
    writer_->Render(*shown, frame_);
    drawn_ = {shown->generation, shown->cursor_x, shown->cursor_y, shown->cursor_visible};
  } else {
    writer_->Render(console::Screen{}, frame_);
  }
  if (!frame_.empty() && !Send(frame_)) TerminalGone();
}

void TerminalMachine::WaitForInput(uint64_t deadline_ms) {
  if (answer_pending_) {
    TakeKeyboardAnswer();
  } else if (!typed_at_first_screen_.empty()) {
    decoded_.insert(decoded_.begin(), typed_at_first_screen_.begin(), typed_at_first_screen_.end());
    typed_at_first_screen_.clear();
  }
  Present();
  for (;;) {
    uint64_t now = NowMs();
    release_.Expire(now, keys_);
    decoder_.Expire(now, decoded_);
    if (Dispatch(now)) return;

    uint64_t wake_at = InputWaitEnd(deadline_ms, release_);
    if (const auto d = decoder_.Deadline()) wake_at = std::min(wake_at, *d);
    int timeout_ms = -1;
    if (wake_at <= now) {
      timeout_ms = 0;
    } else if (wake_at != kNever) {
      timeout_ms = static_cast<int>(std::min<uint64_t>(wake_at - now, INT_MAX));
    }
    // A look that may not sleep, just after the kernel said there was nothing more: it would
    // say the same.
    if (timeout_ms == 0 && input_check_.Known(NowUs())) return;

    pollfd fds[2] = {{input_fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    const nfds_t count = wake_read_ >= 0 ? 2 : 1;
    const int ready = poll(fds, count, timeout_ms);
    if (ready < 0 && errno != EINTR) Fail("cannot wait for input");
    if (ready >= 0 && fds[0].revents == 0) input_check_.Drained(NowUs());
    if (ready > 0 && count == 2 && (fds[1].revents & POLLIN) != 0) {
      char drain[64];
      while (read(wake_read_, drain, sizeof drain) > 0) {
      }
      Present();
      // A new height is for the program to draw at: the wait ends as for a key. A key that came
      // up while it slept is seen up first.
      if (height_changed_) {
        height_changed_ = false;
        release_.Expire(NowMs(), keys_);
        Dispatch(NowMs());
        return;
      }
    }
    if (ready > 0 && fds[0].revents != 0) {
      if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) TerminalGone();
      ReadInput();
    }
    now = NowMs();
    // A wait that slept through a release (see InputWaitEnd) shows it before whatever woke it.
    release_.Expire(now, keys_);
    if (Dispatch(now)) return;
    if (now >= deadline_ms) return;
  }
}

// Only a signal (a resize, a stop, the end) wakes the sleep; the keyboard's bytes wait in the
// terminal for the WaitForInput() that follows.
void TerminalMachine::SleepUntil(uint64_t ms) {
  Present();
  const uint64_t now = NowMs();
  if (ms <= now) return;
  pollfd wake = {wake_read_, POLLIN, 0};
  const int timeout_ms = static_cast<int>(std::min<uint64_t>(ms - now, INT_MAX));
  const int ready = poll(&wake, wake_read_ >= 0 ? 1 : 0, timeout_ms);
  if (ready < 0 && errno != EINTR) Fail("cannot wait");
  if (ready > 0 && (wake.revents & POLLIN) != 0) {
    char drain[64];
    while (read(wake_read_, drain, sizeof drain) > 0) {
    }
    Present();
  }
}

void TerminalMachine::ReadInput() {
  char bytes[4096];
  const ssize_t n = read(input_fd_, bytes, sizeof bytes);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  // End of file or EIO: the terminal was closed under the program.
  if (n <= 0) TerminalGone();
  // A read that took less than it could took all there was; a full one may have left more.
  if (static_cast<size_t>(n) < sizeof bytes) {
    input_check_.Drained(NowUs());
  } else {
    input_check_.Forget();
  }
  decoder_.Feed(std::string_view(bytes, static_cast<size_t>(n)), NowMs(), decoded_);
}

void TerminalMachine::HoldKeys() {
  const auto held = std::stable_partition(decoded_.begin(), decoded_.end(), [](const InputEvent& e) {
    const auto* key = std::get_if<KeyEvent>(&e);
    return key == nullptr || IsCtrlC(*key);
  });
  held_keys_.insert(held_keys_.end(), held, decoded_.end());
  decoded_.erase(held, decoded_.end());
}

bool TerminalMachine::Dispatch(uint64_t now_ms) {
  if (holding_keys_) HoldKeys();
  bool any = !keys_.empty();
  for (size_t i = 0; i < decoded_.size(); ++i) {
    const InputEvent& event = decoded_[i];
    any = true;
    if (const auto* key = std::get_if<KeyEvent>(&event)) {
      if (IsCtrlC(*key)) Interrupted();
      // Behind the notice the screens cannot be seen: no key may act on them. Releases still go
      // through, so that a key let go meanwhile is not taken for held afterwards.
      if (!Fits() && key->action != KeyAction::kRelease && !IsCtrlZ(*key)) continue;
      if (IsCtrlZ(*key)) {
        // As the terminal's own suspend character would: the stop handler gives the terminal back
        // and takes it again on fg, and the next wait draws the screen whole. What is kept is
        // kept first: a stopped program may never be continued.
        BeforeLeaving(false);
        raise(SIGTSTP);
        continue;
      }
      // Bytes the decoder still holds came after this key too: an Esc typed twice leaves the
      // second waiting to be told from the start of a sequence, and it is a keystroke of its own.
      const bool another_follows =
          decoder_.pending_size() > 0 ||
          std::any_of(decoded_.begin() + static_cast<std::ptrdiff_t>(i) + 1, decoded_.end(),
                      [](const InputEvent& e) { return std::holds_alternative<KeyEvent>(e); });
      release_.OnKey(*key, now_ms, keys_, another_follows);
    } else if (std::holds_alternative<KittyFlagsReply>(event)) {
      saw_kitty_reply_ = true;
    } else if (std::holds_alternative<DeviceAttributesReply>(event)) {
      saw_attributes_reply_ = true;
    } else if (const auto* focus = std::get_if<FocusChange>(&event); focus && !focus->gained) {
      release_.ReleaseAll(keys_);
    } else if (const auto* paste = std::get_if<PastedText>(&event); paste && Fits()) {
      // Text, in its turn among the keys; no key is pressed or let go by it.
      if (const auto text = decoder_.PastedTextOf(paste->serial)) {
        const std::vector<KeyEvent> pasted = PastedKeys(*text);
        keys_.insert(keys_.end(), pasted.begin(), pasted.end());
      }
    }
  }
  decoded_.clear();
  if (!keys_.empty()) KeysArrived(keys_);
  keys_.clear();
  return any;
}

void TerminalMachine::TerminalGone() {
  // The hang-up's own signal, if it comes now, must not end the program before the place is kept.
  HoldEndRequests();
  EndScreen();
  BeforeLeaving(true);
  std::exit(kHangupStatus);
}

void TerminalMachine::EndRequestedBySignal() {
  const int signal_number = EndRequested();
  // Here in time: the handler's own end is not wanted any more.
  alarm(0);
  HoldEndRequests();
  EndScreen();
  BeforeLeaving(true);
  EndBySignal(signal_number);
}

void TerminalMachine::Interrupted() {
  HoldEndRequests();
  EndScreen();
  BeforeLeaving(true);
  std::exit(kInterruptStatus);
}

void TerminalMachine::Fail(const std::string& what) {
  const int error = errno;
  if (started_) {
    EndScreen();
  } else {
    RemoveTerminalSignals();
  }
  LoadLocale();  // the message in the user's language
  Complain(what + ": " + std::strerror(error));
  std::exit(1);
}

}  // namespace

std::unique_ptr<Machine> CreateTerminalMachine() {
  if (LocaleNameSaysUtf8(CharacterTypeLocaleName())) {
    utf8_terminal = true;
  } else if (!LoadLocale() &&
             (terminal_charset = CharsetNamed(LocaleNameEncoding(CharacterTypeLocaleName())))) {
    charset_without_locale = true;
  } else {
    // The C locale's ASCII cannot show the code page's letters and lines; a terminal that can
    // show them is all but certainly UTF-8.
    if (std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0) {
      std::setlocale(LC_CTYPE, "C.UTF-8");
    }
    utf8_terminal = LocaleIsUtf8();
    if (!utf8_terminal) terminal_charset = CharsetOfLocale();
  }
  return std::make_unique<TerminalMachine>();
}

}  // namespace pc
