// A program run in a pseudo-terminal under libvterm, read back the way a person would see it.
#include "e2e/pty_terminal.h"

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "console/codepage.h"
#include "support/pty_pair.h"

// Starts a child on the slave side of a pty and feeds its output to libvterm, so that a test can
// ask about cells, cursor, modes and exit. Bytes from the master go through ReadAvailable,
// Interpret and Feed, while keys and query answers gather in pending_ and leave through
// FlushPending. PumpOnce is the step the waits and sends repeat, and no thread runs behind it: the
// screen stands still unless such a call is pumping. Start must succeed before the rest is useful.
// The key encoders near the end need no terminal and return bytes to send or compare.
extern char** environ;

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait for ever". The cast drops fractions,
// so 0.9 ms left comes back as 0.
int MillisLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<int64_t>(0, left.count()));
}

Clock::time_point After(int ms) {
  return Clock::now() + std::chrono::milliseconds(ms);
}

// The default test comes first: libvterm marks a default colour with a flag on top of an ordinary
// indexed or RGB value, so the later tests would match it too.
int16_t PaletteIndex(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return kDefaultColour;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return kRgbColour;
}

// Sets NAME=VALUE in an environment list, replacing an earlier NAME.
void SetEnv(std::vector<std::string>& env, const std::string& name, const std::string& value) {
  // The '=' is part of the prefix, so setting TERM removes "TERM=..." and leaves "TERMINFO=..."
  // alone.
  std::string prefix = name + "=";
  std::erase_if(env, [&](const std::string& e) { return e.starts_with(prefix); });
  env.push_back(prefix + value);
}

void UnsetEnv(std::vector<std::string>& env, const std::string& name) {
  std::string prefix = name + "=";
  std::erase_if(env, [&](const std::string& e) { return e.starts_with(prefix); });
}

// With no default label, a compiler that checks switches over enums can point at a Key without a
// case; such a key comes out as VTERM_KEY_NONE.
VTermKey VTermKeyOf(Key key) {
  auto function_key = [](int n) { return static_cast<VTermKey>(VTERM_KEY_FUNCTION(n)); };
  switch (key) {
    case Key::kUp:
      return VTERM_KEY_UP;
    case Key::kDown:
      return VTERM_KEY_DOWN;
    case Key::kLeft:
      return VTERM_KEY_LEFT;
    case Key::kRight:
      return VTERM_KEY_RIGHT;
    case Key::kHome:
      return VTERM_KEY_HOME;
    case Key::kEnd:
      return VTERM_KEY_END;
    case Key::kPageUp:
      return VTERM_KEY_PAGEUP;
    case Key::kPageDown:
      return VTERM_KEY_PAGEDOWN;
    case Key::kInsert:
      return VTERM_KEY_INS;
    case Key::kDelete:
      return VTERM_KEY_DEL;
    case Key::kF1:
      return function_key(1);
    case Key::kF2:
      return function_key(2);
    case Key::kF3:
      return function_key(3);
    case Key::kF4:
      return function_key(4);
    case Key::kF5:
      return function_key(5);
    case Key::kF10:
      return function_key(10);
    case Key::kEnter:
      return VTERM_KEY_ENTER;
    case Key::kEscape:
      return VTERM_KEY_ESCAPE;
    case Key::kTab:
      return VTERM_KEY_TAB;
    case Key::kBackspace:
      return VTERM_KEY_BACKSPACE;
  }
  return VTERM_KEY_NONE;
}

// Reads errno, so call it before close or anything else that may overwrite the value.
std::string Errno(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

// The functions libvterm calls back, each given the PtyTerminal as its user pointer.
struct VTermGlue {
  // Bytes arrive here for two reasons, told apart by interpreting_. While child output is being
  // interpreted they are answers to its queries, which may be dropped or delayed; otherwise they
  // are a key encoded for SendKey and go straight to pending_.
  static void Output(const char* bytes, size_t len, void* user) {
    auto* t = static_cast<PtyTerminal*>(user);
    if (t->interpreting_ && !t->answers_queries_) return;
    if (t->interpreting_) {
      t->Answer(std::string_view(bytes, len));
    } else {
      t->pending_.append(bytes, len);
    }
  }

  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* t = static_cast<PtyTerminal*>(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE:
        t->cursor_visible_ = value->boolean != 0;
        break;
      case VTERM_PROP_ALTSCREEN:
        // Counts only the change from main to alternate screen, so a child that asks for the
        // alternate screen twice in a row adds one entry.
        if (value->boolean && !t->alt_screen_) ++t->alt_screen_entries_;
        t->alt_screen_ = value->boolean != 0;
        break;
      case VTERM_PROP_TITLE:
      case VTERM_PROP_ICONNAME:
        // Window titles and icon names share one list in order of arrival, so a sequence that sets
        // both adds two entries. A null string is recorded as an empty one.
        t->titles_.emplace_back(value->string ? value->string : "");
        break;
      default:
        break;
    }
    return 1;  // accepted: libvterm then keeps the property too
  }

  static int Bell(void* user) {
    ++static_cast<PtyTerminal*>(user)->bells_;
    return 1;
  }

  // Counts the lines pushed off the top without keeping their text.
  static int PushLine(int, const VTermScreenCell*, void* user) {
    ++static_cast<PtyTerminal*>(user)->scrolled_lines_;
    return 1;
  }
};

namespace {

// libvterm skips the null entries. Without sb_popline, no scrolled-off line comes back when the
// screen grows.
const VTermScreenCallbacks kScreenCallbacks = {
    .damage = nullptr,
    .moverect = nullptr,
    .movecursor = nullptr,
    .settermprop = &VTermGlue::SetTermProp,
    .bell = &VTermGlue::Bell,
    .resize = nullptr,
    .sb_pushline = &VTermGlue::PushLine,
    .sb_popline = nullptr,
};

}  // namespace

// Exit code 3 gives "exit status 3"; SIGKILL gives "killed by signal 9 (Killed)".
std::string ToString(const ExitStatus& status) {
  if (status.exited) return "exit status " + std::to_string(status.code);
  return std::string("killed by signal ") + std::to_string(status.signal) + " (" +
         strsignal(status.signal) + ")";
}

// Compared field by field because memcmp would also look at padding bytes, which can differ
// between equal settings.
bool SameTermios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc) &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

std::string ToString(const termios& t) {
  // Enough room: the fixed text takes 31 characters and four 32-bit values in octal with a leading
  // 0 take at most 12 each, so 79 and the terminating null.
  char head[96];
  std::snprintf(head, sizeof head,
                "iflag=%#o oflag=%#o cflag=%#o lflag=%#o cc=", static_cast<unsigned>(t.c_iflag),
                static_cast<unsigned>(t.c_oflag), static_cast<unsigned>(t.c_cflag),
                static_cast<unsigned>(t.c_lflag));
  std::string out = head;
  for (size_t i = 0; i < NCCS; ++i) {
    if (i) out += ',';
    out += std::to_string(t.c_cc[i]);
  }
  return out;
}

PtyTerminal::PtyTerminal() = default;

// The child is killed and reaped before its home directory is removed, so it can't write there
// during the removal. SIGKILL can't be caught, which lets the wait block. After a failed Start
// this also releases what had been set up by then.
PtyTerminal::~PtyTerminal() {
  if (pid_ > 0 && !exit_status_) {
    kill(pid_, SIGKILL);
    Reap(/*block=*/true);
  }
  if (pidfd_ >= 0) close(pidfd_);
  if (master_ >= 0) close(master_);
  if (vt_) vterm_free(vt_);
  if (!own_home_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(own_home_, ignored);
  }
}

// Returns false with the reason in error_. Once vt_ exists a second call is refused, even if the
// first one failed later on; a use of this object is one child.
bool PtyTerminal::Start(const PtyOptions& options) {
  if (vt_) {
    error_ = "Start: already started";
    return false;
  }
  if (options.argv.empty()) {
    error_ = "Start: empty argv";
    return false;
  }
  rows_ = options.rows;
  cols_ = options.cols;
  kitty_enabled_ = options.kitty;
  answers_queries_ = options.answers_queries;
  answer_delay_ms_ = options.answer_delay_ms;
  own_colour_erase_ = options.own_colour_erase;
  // An empty table means the child writes UTF-8 and Feed passes its bytes on unchanged.
  upper_bytes_.clear();
  if (!options.charset.empty()) {
    const iconv_t to_utf8 = iconv_open("UTF-8", options.charset.c_str());
    if (to_utf8 == reinterpret_cast<iconv_t>(-1)) {
      error_ = Errno(("iconv_open " + options.charset).c_str());
      return false;
    }
    // Converts each upper byte by itself, which suits character sets of one byte per character.
    // Entry byte - 0x80 holds the UTF-8 text: under KOI8-R, byte 0xC1 fills entry 0x41 with the
    // two bytes of Cyrillic "а".
    for (int byte = 0x80; byte < 0x100; ++byte) {
      char in_byte = static_cast<char>(byte);
      char* in = &in_byte;
      size_t in_left = 1;
      char out_bytes[8];
      char* out = out_bytes;
      size_t out_left = sizeof out_bytes;
      // Puts the converter back in its initial state, so a byte that failed can't affect the next.
      iconv(to_utf8, nullptr, nullptr, nullptr, nullptr);
      const bool converted =
          iconv(to_utf8, &in, &in_left, &out, &out_left) != static_cast<size_t>(-1);
      // A byte the set leaves undefined shows as the replacement character.
      upper_bytes_.push_back(converted ? std::string(out_bytes, sizeof out_bytes - out_left)
                                       : std::string("\uFFFD"));
    }
    iconv_close(to_utf8);
  }

  vt_ = vterm_new(rows_, cols_);
  // UTF-8 whatever the child's charset is, since Feed has converted the bytes by then.
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &VTermGlue::Output, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
  // Without this libvterm's screen layer ignores switches to the alternate screen.
  vterm_screen_enable_altscreen(screen_, 1);
  // Comes after the callbacks are set, because the reset reports starting properties such as
  // cursor visibility through SetTermProp.
  vterm_screen_reset(screen_, 1);

  // The parent holds the slave open until the child has it, so the master never sees a hang-up
  // in between.
  test_support::PtyPair pty;
  if (!test_support::OpenPty(pty, options.rows, options.cols, error_)) return false;
  master_ = pty.master;
  const int slave = pty.slave;
  // Taken before the fork, so these are the settings the child finds and a test can check that it
  // restored them.
  if (tcgetattr(master_, &initial_termios_) != 0) {
    error_ = Errno("tcgetattr");
    close(slave);
    return false;
  }

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  // LC_ variables would take precedence over the LANG set below.
  std::erase_if(env, [](const std::string& e) { return e.starts_with("LC_"); });
  // Programs may believe these two over the size of the pty, and would then ignore Resize.
  for (const char* name : {"LINES", "COLUMNS"}) UnsetEnv(env, name);
  SetEnv(env, "TERM", "xterm-256color");
  SetEnv(env, "LANG", "C.UTF-8");
  // Whatever the child keeps (the reader's places) goes in a directory of this terminal's own,
  // gone with it: never the user's, and never one another test has left something in.
  char home_template[] = "/tmp/chitalka-e2e-home-XXXXXX";
  if (mkdtemp(home_template) == nullptr) {
    error_ = Errno("mkdtemp");
    close(slave);
    return false;
  }
  // Set only once the directory exists; the destructor removes whatever this names.
  own_home_ = home_template;
  SetEnv(env, "HOME", own_home_);
  SetEnv(env, "XDG_STATE_HOME", own_home_ + "/.local/state");
  // The order decides who wins: the caller's values replace the defaults above, TERM and HOME
  // included, and unset_env removes a name even if options.env has just set it.
  for (const auto& [name, value] : options.env) SetEnv(env, name, value);
  for (const auto& name : options.unset_env) UnsetEnv(env, name);

  // Everything the child needs is built before fork: after it only async-signal-safe calls.
  std::vector<char*> argv_ptrs;
  // These pointers reach into options.argv and env, so neither may change between here and the
  // exec.
  for (const auto& a : options.argv) argv_ptrs.push_back(const_cast<char*>(a.c_str()));
  argv_ptrs.push_back(nullptr);
  std::vector<char*> env_ptrs;
  for (auto& e : env) env_ptrs.push_back(e.data());
  env_ptrs.push_back(nullptr);
  const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();
  const bool core_dumps = options.core_dumps;
  const uint64_t address_space_limit = options.address_space_limit;

  int exec_pipe[2];
  // Carries the result of the exec. Success closes the child's write end through O_CLOEXEC and the
  // parent reads end of file; failure sends the errno value.
  if (pipe2(exec_pipe, O_CLOEXEC) != 0) {
    error_ = Errno("pipe2");
    close(slave);
    return false;
  }

  pid_ = fork();
  if (pid_ < 0) {
    error_ = Errno("fork");
    close(slave);
    close(exec_pipe[0]);
    close(exec_pipe[1]);
    return false;
  }
  if (pid_ == 0) {
    // A blocked mask and ignored signals survive exec, so both are reset to keep the test runner's
    // settings from reaching the child. The loop also tries SIGKILL and SIGSTOP, where signal
    // fails without effect.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    int err = 0;
    if (!core_dumps) {
      const rlimit no_core = {0, 0};
      if (setrlimit(RLIMIT_CORE, &no_core) != 0) err = errno;
    }
    if (address_space_limit != 0) {
      const rlimit limit = {address_space_limit, address_space_limit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) err = errno;
    }
    // setsid has to come first: only a session leader without a controlling terminal can take the
    // slave as one with TIOCSCTTY. chdir precedes the exec, so a relative argv[0] containing a
    // slash is resolved from cwd.
    if (err != 0 || setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0 || dup2(slave, 0) < 0 ||
        dup2(slave, 1) < 0 || dup2(slave, 2) < 0 || (cwd && chdir(cwd) != 0)) {
      err = errno;
    } else {
      // The search for argv[0] uses PATH from this process's environment, not from env_ptrs; a
      // PATH in options.env only matters to the child once it runs.
      execvpe(argv_ptrs[0], argv_ptrs.data(), env_ptrs.data());
      err = errno;
    }
    ssize_t ignored = write(exec_pipe[1], &err, sizeof err);
    (void)ignored;
    // _exit, not exit: the forked copy must not flush the parent's stdio buffers or run its exit
    // handlers.
    _exit(127);
  }

  // The parent's own write end has to go first, or the read below would never see end of file.
  close(exec_pipe[1]);
  int child_errno = 0;
  ssize_t got;
  do {
    // Blocks until the child has either exec'd or failed, so a true result from Start means that
    // the program itself was started.
    got = read(exec_pipe[0], &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  close(exec_pipe[0]);
  // With this copy closed, the child's side holds the slave, and the master can report a hang-up
  // when the last holder ends.
  close(slave);
  if (got > 0) {
    // Lets Errno describe the child's failure as if it had happened here.
    errno = child_errno;
    error_ = Errno(("exec " + options.argv[0]).c_str());
    Reap(/*block=*/true);
    return false;
  }

  int flags = fcntl(master_, F_GETFL);
  // ReadAvailable and FlushPending run until EAGAIN; on a blocking master they would hang and miss
  // the deadlines.
  if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
    error_ = Errno("fcntl O_NONBLOCK");
    return false;
  }
  // Without a pidfd the waits fall back to short polls of waitpid.
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  return true;
}

// Records the exit once and turns later calls into no-ops. Without block, wait4 returns 0 for a
// running child and nothing changes. The same call fills usage_, which CpuSeconds reads.
void PtyTerminal::Reap(bool block) {
  if (pid_ <= 0 || exit_status_) return;
  int status = 0;
  pid_t r;
  do {
    r = wait4(pid_, &status, block ? 0 : WNOHANG, &usage_);
  } while (r < 0 && errno == EINTR);
  if (r != pid_) return;
  ExitStatus s;
  if (WIFEXITED(status)) {
    s.exited = true;
    s.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    s.signal = WTERMSIG(status);
  }
  exit_status_ = s;
  if (pidfd_ >= 0) {
    close(pidfd_);
    pidfd_ = -1;
  }
}

void PtyTerminal::FlushPending() {
  while (!pending_.empty() && master_ >= 0 && !eof_) {
    // The kernel may take only part of the bytes; the rest stays at the front of pending_, in
    // order.
    ssize_t n = write(master_, pending_.data(), pending_.size());
    if (n > 0) {
      pending_.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // EAGAIN: the child is not reading; the pump retries when the master is writable.
      // Anything else: nobody will ever read these bytes.
      if (!(n < 0 && errno == EAGAIN)) pending_.clear();
      return;
    }
  }
}

// Reads until the pty is empty, closed or the bound is reached: 16 reads of 16384 bytes, at most
// 262144 per call. Returns how many bytes came in, all of them already interpreted.
size_t PtyTerminal::ReadAvailable() {
  size_t total = 0;
  char buf[16384];
  // Bounded, so a child that never stops writing cannot keep a wait from seeing its deadline.
  for (int reads = 0; reads < 16 && master_ >= 0 && !eof_; ++reads) {
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      raw_.append(buf, static_cast<size_t>(n));
      total += static_cast<size_t>(n);
      Interpret(std::string_view(buf, static_cast<size_t>(n)));
      // Answers to queries in this chunk leave before the next read, since the child may be
      // waiting for them.
      FlushPending();
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      break;
    } else {
      eof_ = true;  // EIO: every slave descriptor is closed
    }
  }
  return total;
}

// Later answers join the waiting batch and keep its due time: with a delay of 50 ms, answers made
// at 0 and 30 ms both fall due at 50.
void PtyTerminal::Answer(std::string_view bytes) {
  if (answer_delay_ms_ <= 0) {
    pending_.append(bytes);
    return;
  }
  if (delayed_answers_.empty()) answers_due_ = After(answer_delay_ms_);
  delayed_answers_.append(bytes);
}

// Returns the milliseconds until the batch is due, or -1 if nothing is left waiting. The minimum
// of 1 matters because MillisLeft turns 0.4 ms into 0, which would make PumpOnce spin.
int PtyTerminal::ReleaseDueAnswers() {
  if (delayed_answers_.empty()) return -1;
  if (Clock::now() < answers_due_) return std::max(MillisLeft(answers_due_), 1);
  pending_ += delayed_answers_;
  delayed_answers_.clear();
  return -1;
}

// One wait and whatever it brings. kData means that new output was interpreted, kTimeout that
// nothing happened, and kClosed that no more output can come, though the child may still be
// running. kOther covers the rest, such as an exit or a write, and callers simply loop.
PtyTerminal::Poll PtyTerminal::PumpOnce(int timeout_ms) {
  if (const int due_in = ReleaseDueAnswers(); due_in >= 0) timeout_ms = std::min(timeout_ms, due_in);
  pollfd fds[2];
  nfds_t count = 0;
  int master_slot = -1;
  int pid_slot = -1;
  if (master_ >= 0 && !eof_) {
    master_slot = static_cast<int>(count);
    // POLLOUT only while something is pending: an idle master is nearly always writable, so poll
    // would return at once each time.
    fds[count++] = {master_, static_cast<short>(POLLIN | (pending_.empty() ? 0 : POLLOUT)), 0};
  }
  bool running = pid_ > 0 && !exit_status_;
  if (running && pidfd_ >= 0) {
    pid_slot = static_cast<int>(count);
    fds[count++] = {pidfd_, POLLIN, 0};
  } else if (running) {
    // With no descriptor to announce the exit, the wait is cut to 20 ms so that the Reap below
    // runs often enough.
    timeout_ms = std::min(timeout_ms, 20);
  }
  if (count == 0 && running) {
    // No pidfd and no master: only the exit is left to wait for, by short naps.
    poll(nullptr, 0, timeout_ms);
    Reap(/*block=*/false);
    return Poll::kOther;
  }
  if (count == 0) return Poll::kClosed;

  int ready = poll(fds, count, timeout_ms);
  if (ready < 0) {
    return errno == EINTR ? Poll::kOther : Poll::kClosed;
  }
  // Before the timeout check, so an exit is noticed even when poll had nothing to report.
  if (running && pidfd_ < 0) Reap(/*block=*/false);
  if (ready == 0) return Poll::kTimeout;

  size_t got = 0;
  if (master_slot >= 0) {
    short ev = fds[master_slot].revents;
    if (ev & POLLOUT) FlushPending();
    // A hang-up is read as well: output may still be queued, and it is the failing read that sets
    // eof_.
    if (ev & (POLLIN | POLLHUP | POLLERR)) got = ReadAvailable();
  }
  if (pid_slot >= 0 && (fds[pid_slot].revents & POLLIN)) Reap(/*block=*/false);
  if (got > 0) return Poll::kData;
  if (eof_) return Poll::kClosed;
  return Poll::kOther;
}

// Pumps instead of just writing, because a child blocked on a full output buffer would not read
// its input and both sides would wait. True means that pending_ is empty, not that the child has
// read the bytes. After a timeout the rest stays queued for later pumps.
bool PtyTerminal::DrainPending(int timeout_ms) {
  auto deadline = After(timeout_ms);
  FlushPending();
  while (!pending_.empty()) {
    if (eof_ || master_ < 0 || Clock::now() >= deadline) return false;
    if (PumpOnce(MillisLeft(deadline)) == Poll::kClosed) return false;
  }
  return true;
}

bool PtyTerminal::Send(std::string_view bytes, int timeout_ms) {
  if (master_ < 0 || eof_) return false;
  pending_.append(bytes);
  return DrainPending(timeout_ms);
}

bool PtyTerminal::SendKey(Key key, uint8_t mods, int timeout_ms) {
  if (!vt_ || eof_) return false;
  int m = VTERM_MOD_NONE;
  if (mods & kShift) m |= VTERM_MOD_SHIFT;
  if (mods & kAlt) m |= VTERM_MOD_ALT;
  if (mods & kCtrl) m |= VTERM_MOD_CTRL;
  auto mod = static_cast<VTermModifier>(m);
  // libvterm encodes the key according to modes the child has set, such as application cursor
  // keys, and hands the bytes to Output before this returns. For bytes that don't depend on those
  // modes, use Send with LegacyKey or KittyKey.
  vterm_keyboard_key(vt_, VTermKeyOf(key), mod);
  return DrainPending(timeout_ms);
}

// The condition is tested before the deadline and before any reading, so a timeout of 0 still
// gives one check. After a close it is tested once more, as the last output may have met it.
bool PtyTerminal::WaitFor(const std::function<bool(const PtyTerminal&)>& done, int timeout_ms) {
  auto deadline = After(timeout_ms);
  while (true) {
    if (done(*this)) return true;
    if (Clock::now() >= deadline) return false;
    if (PumpOnce(MillisLeft(deadline)) == Poll::kClosed) return done(*this);
  }
}

bool PtyTerminal::WaitForText(std::string_view text, int timeout_ms) {
  return WaitFor([text](const PtyTerminal& t) { return t.ScreenContains(text); }, timeout_ms);
}

// Only new output restarts the quiet period; a closed terminal counts as quiet. With quiet_ms 50
// and output at 0, 40 and 80 ms, it returns at about 130. A quiet_ms of 0 returns true without
// reading.
bool PtyTerminal::WaitQuiet(int quiet_ms, int timeout_ms) {
  auto deadline = After(timeout_ms);
  auto quiet_until = After(quiet_ms);
  while (true) {
    auto now = Clock::now();
    if (now >= quiet_until) return true;
    if (now >= deadline) return false;
    Poll r = PumpOnce(MillisLeft(std::min(quiet_until, deadline)));
    if (r == Poll::kClosed) return true;
    if (r == Poll::kData) quiet_until = After(quiet_ms);
  }
}

// Returns nullopt if the child is still running at the deadline. Output is read throughout, so a
// child with much to write can get as far as its exit.
std::optional<ExitStatus> PtyTerminal::WaitExit(int timeout_ms) {
  auto deadline = After(timeout_ms);
  while (!exit_status_) {
    if (pid_ <= 0 || Clock::now() >= deadline) break;
    Poll r = PumpOnce(MillisLeft(deadline));
    if (r == Poll::kClosed && !exit_status_) {
      // All output is in; only the exit itself is left to wait for.
      if (pidfd_ >= 0) {
        pollfd fd = {pidfd_, POLLIN, 0};
        if (poll(&fd, 1, MillisLeft(deadline)) > 0) Reap(/*block=*/false);
        if (!exit_status_) break;
      }
    }
  }
  // What the child wrote just before it ended is already in the pty: take it too.
  for (int i = 0; exit_status_ && i < 64 && ReadAvailable() > 0; ++i) {
  }
  return exit_status_;
}

// Writes past pending_ and never pumps, so the child's output stays unread and the screen doesn't
// move. The master doesn't block: when the input queue is full this returns false, and part of the
// bytes may already have gone.
bool PtyTerminal::SendWithoutReading(std::string_view bytes) {
  if (master_ < 0) return false;
  while (!bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool PtyTerminal::Kill(int signal) {
  // Once reaped, the child's process number may belong to another process, so nothing is sent.
  if (pid_ <= 0 || exit_status_) return false;
  return kill(pid_, signal) == 0;
}

bool PtyTerminal::Resize(int rows, int cols) {
  if (!vt_ || master_ < 0 || rows <= 0 || cols <= 0) return false;
  // First the emulated screen, so the child's redraw after SIGWINCH lands on the new size.
  vterm_set_size(vt_, rows, cols);
  rows_ = rows;
  cols_ = cols;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  // Changing the size through the master makes the kernel send SIGWINCH to the terminal's
  // foreground process group.
  return ioctl(master_, TIOCSWINSZ, &size) == 0;
}

// To the child this is the terminal going away. Setting eof_ leaves later pumps with just the exit
// to wait for, and clearing master_ before close keeps the destructor from closing the descriptor
// again.
bool PtyTerminal::CloseMaster() {
  if (master_ < 0) return false;
  const int fd = master_;
  master_ = -1;
  eof_ = true;
  pending_.clear();
  return close(fd) == 0;
}

// User plus system time, known only after the exit has been reaped: 0.25 s and 0.05 s give 0.3.
std::optional<double> PtyTerminal::CpuSeconds() const {
  if (!exit_status_) return std::nullopt;
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage_.ru_utime) + seconds(usage_.ru_stime);
}

std::optional<termios> PtyTerminal::Termios() const {
  termios t{};
  if (master_ < 0 || tcgetattr(master_, &t) != 0) return std::nullopt;
  return t;
}

// Rows and columns count from 1. A position off the screen gives a single space with the default
// fields of Cell.
Cell PtyTerminal::CellAt(int row, int col) const {
  Cell cell;
  cell.text = " ";
  if (!screen_ || row < 1 || row > rows_ || col < 1 || col > cols_) return cell;
  VTermScreenCell c{};
  if (!vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c)) return cell;
  // An empty cell and the right half of a wide glyph keep the " " set above, but their colours and
  // attributes are still read below. Further entries in chars are combining marks.
  if (c.chars[0] != 0 && c.chars[0] != static_cast<uint32_t>(-1)) {
    cell.text.clear();
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i)
      console::AppendUtf8(cell.text, c.chars[i]);
  }
  cell.fg = PaletteIndex(c.fg, /*foreground=*/true);
  cell.bg = PaletteIndex(c.bg, /*foreground=*/false);
  cell.bold = c.attrs.bold;
  cell.reverse = c.attrs.reverse;
  return cell;
}

// Keeps trailing blanks. A wide glyph fills two columns but is added once, so an offset in the
// result isn't a column number.
std::string PtyTerminal::Text(int row) const {
  std::string out;
  if (!screen_ || row < 1 || row > rows_) return out;
  for (int col = 1; col <= cols_; ++col) {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
    if (c.chars[0] == 0) {
      out += ' ';
    } else if (c.chars[0] != static_cast<uint32_t>(-1)) {  // -1: right half of a wide glyph
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i) {
        console::AppendUtf8(out, c.chars[i]);
      }
    }
    if (c.width == 2) ++col;
  }
  return out;
}

std::string PtyTerminal::ScreenText() const {
  std::string out;
  for (int row = 1; row <= rows_; ++row) {
    std::string line = Text(row);
    // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole line is
    // erased. Its newline stays, which keeps later rows in their places.
    line.erase(line.find_last_not_of(' ') + 1);
    if (row > 1) out += '\n';
    out += line;
  }
  return out;
}

// Looks at one row at a time, so text that wraps onto the next row isn't found.
bool PtyTerminal::ScreenContains(std::string_view text) const {
  for (int row = 1; row <= rows_; ++row) {
    if (Text(row).find(text) != std::string::npos) return true;
  }
  return false;
}

Position PtyTerminal::Cursor() const {
  if (!vt_) return {};
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {pos.row + 1, pos.col + 1};
}

// Passes the bytes to libvterm while a small scanner picks out the private modes and kitty
// keyboard sequences tracked here. scan_ and csi_ are members, so a sequence split between two
// reads is still recognised. fed is the index of the first byte libvterm hasn't had yet.
void PtyTerminal::Interpret(std::string_view bytes) {
  static constexpr char kIntermediates[] = " !\"#$%&'()*+,-./";
  interpreting_ = true;
  // Clears interpreting_ on every way out, exceptions included; left set, it would make Output
  // treat keys as query answers.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{interpreting_};
  size_t fed = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    switch (scan_) {
      case Scan::kGround:
        if (c == 0x1b) scan_ = Scan::kEscape;
        break;
      case Scan::kEscape:
        scan_ = c == '[' ? Scan::kCsi : c == 0x1b ? Scan::kEscape : Scan::kGround;
        csi_.clear();
        break;
      case Scan::kCsi:
        if (c == 0x1b) {
          scan_ = Scan::kEscape;
        } else if (c == 0x18 || c == 0x1a) {  // CAN and SUB cancel a sequence
          scan_ = Scan::kGround;
        } else if (c >= 0x20 && c <= 0x3f) {
          // Bytes past 64 are dropped, which keeps an endless sequence from growing csi_; the
          // final byte still ends it.
          if (csi_.size() < 64) csi_ += static_cast<char>(c);
        } else if (c >= 0x40 && c <= 0x7e) {
          scan_ = Scan::kGround;
          // The leading character sets these apart from a bare CSI u, which restores the cursor.
          bool kitty = c == 'u' && !csi_.empty() && std::strchr("?><=", csi_[0]) &&
                       csi_.find_first_of(kIntermediates) == std::string::npos;
          if (kitty) {
            // libvterm must catch up first. If one read holds CSI ?1049h and then CSI >1u,
            // alt_screen_ has to change before the push, or the flags would land on the main
            // screen's stack. It also keeps answers in the order of the queries.
            Feed(bytes.substr(fed, i + 1 - fed));
            fed = i + 1;
            HandleKittySequence(csi_[0], std::string_view(csi_).substr(1));
          }
          // The '?' is required: CSI 1;24r sets a scroll region, and without '?' 'h' and 'l'
          // switch ANSI modes.
          if (std::strchr("hlsr", c) && !csi_.empty() && csi_[0] == '?' &&
              csi_.find_first_of(kIntermediates) == std::string::npos) {
            HandleDecModes(static_cast<char>(c), std::string_view(csi_).substr(1));
          }
          // The alternate screen's oldest switch, which rxvt's and konsole's terminfo use and
          // libvterm does not know: shown as its newer form, without the clearing 1049 adds.
          if ((c == 'h' || c == 'l') && csi_ == "?47") {
            Feed(bytes.substr(fed, i + 1 - fed));
            fed = i + 1;
            // Goes straight to Feed, past the scanner, so dec_modes_ records mode 47 and not 1047.
            Feed(c == 'h' ? "\x1b[?1047h" : "\x1b[?1047l");
          }
        }
        // Other C0 controls inside a sequence are obeyed by the terminal and do not end it.
        break;
    }
  }
  // Includes a sequence cut off by the end of the read; libvterm's parser keeps its place between
  // writes.
  if (fed < bytes.size()) Feed(bytes.substr(fed));
}

// A mode the child hasn't touched reads as false, even one that terminals usually start with
// switched on.
bool PtyTerminal::DecMode(int mode) const {
  const auto found = dec_modes_.find(mode);
  return found != dec_modes_.end() && found->second;
}

void PtyTerminal::HandleDecModes(char final_byte, std::string_view params) {
  size_t at = 0;
  while (at <= params.size()) {
    const size_t end = std::min(params.find(';', at), params.size());
    const std::string field(params.substr(at, end - at));
    // After the last field this becomes size() + 1, which ends the loop. With 'h', "1000;1006"
    // sets both modes.
    at = end + 1;
    if (field.empty() || field.find_first_not_of("0123456789") != std::string::npos) continue;
    const int mode = std::stoi(field);
    switch (final_byte) {
      case 'h':
        dec_modes_[mode] = true;
        break;
      case 'l':
        dec_modes_[mode] = false;
        break;
      case 's':
        saved_dec_modes_[mode] = DecMode(mode);
        break;
      case 'r':
        // Restoring a mode that was never saved leaves it as it is.
        if (const auto saved = saved_dec_modes_.find(mode); saved != saved_dec_modes_.end()) {
          dec_modes_[mode] = saved->second;
        }
        break;
    }
  }
}

void PtyTerminal::Feed(std::string_view bytes) {
  // Declared outside the block because bytes may point into it until the write below is done.
  std::string shown;
  if (!upper_bytes_.empty()) {
    for (const char c : bytes) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x80) {
        shown += c;
      } else {
        // Only bytes from 0x80 up are replaced, so ASCII text and escape sequences built from it
        // pass through unchanged.
        shown += upper_bytes_[byte - 0x80];
      }
    }
    bytes = shown;
  }
  if (own_colour_erase_) {
    erase_.Write(vt_, bytes);
  } else {
    vterm_input_write(vt_, bytes.data(), bytes.size());
  }
}

void PtyTerminal::HandleKittySequence(char leader, std::string_view params) {
  // Parameters separated by ';'; a ':' sub-parameter and anything not a number are ignored.
  std::vector<std::optional<uint32_t>> args;
  size_t start = 0;
  while (start <= params.size()) {
    size_t end = params.find(';', start);
    if (end == std::string_view::npos) end = params.size();
    std::string_view p = params.substr(start, end - start);
    p = p.substr(0, p.find(':'));
    std::optional<uint32_t> value;
    // At most nine digits, so the value fits in 32 bits; a longer number counts as absent and
    // takes the fallback.
    if (!p.empty() && p.find_first_not_of("0123456789") == std::string_view::npos &&
        p.size() < 10) {
      value = static_cast<uint32_t>(std::stoul(std::string(p)));
    }
    args.push_back(value);
    start = end + 1;
  }
  auto arg = [&](size_t i, uint32_t fallback) {
    return i < args.size() && args[i] ? *args[i] : fallback;
  };

  // The main and alternate screens each have their own stack, so flags set on one don't show on
  // the other.
  KittyStack& stack = kitty_[alt_screen_ ? 1 : 0];
  switch (leader) {
    case '?':
      ++kitty_queries_;
      // Calls Answer directly, so kitty_enabled_ decides here and answers_queries_ doesn't. The
      // query is counted and the stacks are kept up to date even with kitty support off.
      if (kitty_enabled_) Answer("\x1b[?" + std::to_string(stack.Current()) + "u");
      break;
    case '>':
      stack.pushed.push_back(arg(0, 0));
      break;
    case '<': {
      // Drops at least one entry and no more than there are: with two pushed, a count of 0 drops
      // one and a count of 9 drops both.
      size_t drop = std::min<size_t>(std::max<uint32_t>(1, arg(0, 1)), stack.pushed.size());
      stack.pushed.resize(stack.pushed.size() - drop);
      if (stack.pushed.empty()) stack.base = 0;  // emptying the stack resets every flag
      break;
    }
    case '=': {
      uint32_t flags = arg(0, 0);
      // A reference, so the change lands in the top entry, or in base when nothing is pushed. From
      // flags 5, "2;2" adds a bit and gives 7, while "1;3" clears one and gives 4.
      uint32_t& current = stack.pushed.empty() ? stack.base : stack.pushed.back();
      switch (arg(1, 1)) {
        case 1:
          current = flags;
          break;
        case 2:
          current |= flags;
          break;
        case 3:
          current &= ~flags;
          break;
        default:
          break;
      }
      break;
    }
    default:
      break;
  }
}

std::string PtyTerminal::Dump() const {
  auto stack_text = [](const KittyStack& s) {
    std::string out = "[";
    for (size_t i = 0; i < s.pushed.size(); ++i)
      out += (i ? "," : "") + std::to_string(s.pushed[i]);
    return out + "] current " + std::to_string(s.Current());
  };
  Position cur = Cursor();
  std::string out = "screen " + std::to_string(rows_) + "x" + std::to_string(cols_) + ", cursor " +
                    std::to_string(cur.row) + "," + std::to_string(cur.col) +
                    (cursor_visible_ ? " shown" : " hidden") +
                    (alt_screen_ ? ", alternate screen" : ", main screen") + ", bells " +
                    std::to_string(bells_) + ", titles " + std::to_string(titles_.size()) +
                    ", kitty main " + stack_text(kitty_[0]) + " alt " + stack_text(kitty_[1]) +
                    ", " + (exit_status_ ? ToString(*exit_status_) : "running") + "\n";
  char label[16];
  for (int row = 1; row <= rows_; ++row) {
    std::snprintf(label, sizeof label, "%2d|", row);
    // The closing bar makes trailing blanks visible.
    out += label + Text(row) + "|\n";
  }
  constexpr size_t kTail = 400;
  std::string_view tail = raw_;
  // The cut goes by bytes, so the tail may begin inside an escape sequence or a UTF-8 character.
  if (tail.size() > kTail) tail.remove_prefix(tail.size() - kTail);
  out += "last " + std::to_string(tail.size()) + " of " + std::to_string(raw_.size()) +
         " bytes written: " + Escape(tail) + "\n";
  return out;
}

// --- Keys ---

namespace {

// A key's fixed legacy bytes, with the number and final byte from which the modified and kitty
// forms are built.
struct KeyCode {
  const char* legacy;  // without modifiers, xterm normal cursor mode
  uint32_t number;     // the CSI number; 1 for the letter-final keys
  char final;          // 'u', '~' or the letter
};

KeyCode CodeOf(Key key) {
  switch (key) {
    case Key::kUp:
      return {"\x1b[A", 1, 'A'};
    case Key::kDown:
      return {"\x1b[B", 1, 'B'};
    case Key::kRight:
      return {"\x1b[C", 1, 'C'};
    case Key::kLeft:
      return {"\x1b[D", 1, 'D'};
    case Key::kHome:
      return {"\x1b[H", 1, 'H'};
    case Key::kEnd:
      return {"\x1b[F", 1, 'F'};
    case Key::kPageUp:
      return {"\x1b[5~", 5, '~'};
    case Key::kPageDown:
      return {"\x1b[6~", 6, '~'};
    case Key::kInsert:
      return {"\x1b[2~", 2, '~'};
    case Key::kDelete:
      return {"\x1b[3~", 3, '~'};
    case Key::kF1:
      return {"\x1bOP", 1, 'P'};
    case Key::kF2:
      return {"\x1bOQ", 1, 'Q'};
    case Key::kF3:
      return {"\x1bOR", 13, '~'};  // kitty moved F3 off CSI R (a cursor report)
    case Key::kF4:
      return {"\x1bOS", 1, 'S'};
    case Key::kF5:
      return {"\x1b[15~", 15, '~'};
    case Key::kF10:
      return {"\x1b[21~", 21, '~'};
    case Key::kEnter:
      return {"\r", 13, 'u'};
    case Key::kEscape:
      return {"\x1b", 27, 'u'};
    case Key::kTab:
      return {"\t", 9, 'u'};
    case Key::kBackspace:
      return {"\x7f", 127, 'u'};
  }
  // Reached by a Key without a case above; its legacy form is empty, so nothing would be sent.
  return {"", 0, 'u'};
}

bool IsLetterFinal(char final) {
  return final != 'u' && final != '~';
}

// Plain presses take the short form: Up is CSI A and Enter CSI 13u. Up with mods 4 gives CSI 1;5A,
// since the protocol writes modifiers plus one. The event type is a sub-parameter of the
// modifiers, so a repeat or release writes that field even with mods 0. The numeric values of
// KeyType go out as they are.
std::string KittyEncode(uint32_t number, char final, KeyType type, uint8_t mods) {
  std::string out = "\x1b[";
  bool plain = mods == 0 && type == KeyType::kPress;
  if (!IsLetterFinal(final) || !plain) out += std::to_string(number);
  if (!plain) {
    out += ";" + std::to_string(1 + mods);
    if (type != KeyType::kPress) out += ":" + std::to_string(static_cast<int>(type));
  }
  out += final;
  return out;
}

}  // namespace

// Modified keys follow xterm: with mods 4, Up gives CSI 1;5A and F5 gives CSI 15;5~.
std::string LegacyKey(Key key, uint8_t mods) {
  KeyCode code = CodeOf(key);
  if (mods == 0) return code.legacy;
  if (code.final == 'u') {
    // xterm has no modified forms of these beyond a few conventions.
    if (key == Key::kTab && mods == kShift) return "\x1b[Z";
    // Ctrl turns Backspace into 0x08 and Alt puts an escape in front; modifiers without such a
    // convention are dropped.
    std::string base = (key == Key::kBackspace && (mods & kCtrl)) ? "\x08" : code.legacy;
    return (mods & kAlt) ? "\x1b" + base : base;
  }
  // CodeOf holds kitty's number for F3, while the xterm form is CSI 1;mods R.
  if (key == Key::kF3) code = {"", 1, 'R'};
  std::string out = "\x1b[" + std::to_string(code.number) + ";" + std::to_string(1 + mods);
  out += code.final;
  return out;
}

std::string KittyKey(Key key, KeyType type, uint8_t mods) {
  KeyCode code = CodeOf(key);
  return KittyEncode(code.number, code.final, type, mods);
}

// The code point itself is the key number: 'a' is 97, so a plain press is CSI 97u.
std::string KittyText(uint32_t code_point, KeyType type, uint8_t mods) {
  return KittyEncode(code_point, 'u', type, mods);
}

std::string Escape(std::string_view bytes) {
  std::string out;
  char hex[8];
  // unsigned char matters: as a signed char, a byte from 0x80 up would be negative and pass for a
  // control below 0x20. Such bytes are copied as they are, which leaves UTF-8 text readable.
  for (unsigned char c : bytes) {
    switch (c) {
      case 0x1b:
        out += "\\e";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      // Doubled, so a backslash in the data can't be mistaken for the start of an escape written
      // here.
      case '\\':
        out += "\\\\";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

}  // namespace e2e
