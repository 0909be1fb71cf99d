// Restore bytes, the emergency restore and the signal handlers of the terminal machine.
#include "pc/terminal_restore.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "pc/input_decoder.h"

namespace pc {
namespace {

// Each plain escape sequence is a few dozen bytes at most; this leaves room for odd terminfo
// entries. Anything longer is cut, which a terminal survives better than a handler that allocates.
constexpr size_t kMaxBytes = 512;

struct Bytes {
  std::array<char, kMaxBytes> data{};
  size_t size = 0;

  void Set(std::string_view s) {
    size = std::min(s.size(), data.size());
    std::memcpy(data.data(), s.data(), size);
  }
};

// Read by the handlers; written only with the handled signals blocked.
struct HandlerState {
  int tty_fd = -1;
  termios saved{};
  termios program{};
  Bytes restore;
  Bytes resume;
};
HandlerState state;
std::atomic<bool> armed{false};
std::atomic<uint32_t> events{0};
std::atomic<int> wake_fd{-1};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

// Every signal whose default action ends the process, but for the real-time ones (counted at run
// time: the C library keeps the first few for itself). SIGKILL cannot be caught.
constexpr std::array<int, 15> kTerminating = {SIGTERM, SIGHUP,    SIGINT,  SIGQUIT, SIGPIPE,
                                              SIGALRM, SIGUSR1,   SIGUSR2, SIGXCPU, SIGXFSZ,
                                              SIGPROF, SIGVTALRM, SIGPWR,  SIGIO,   SIGSTKFLT};
// The signals a fault of the program's own raises: they must be caught even if ignored, since the
// kernel forces them, and may come from an overflowing stack.
constexpr std::array<int, 7> kCrashes = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr std::array<int, 3> kOthers = {SIGTSTP, SIGWINCH, SIGCONT};
// Room for every signal there is, each installed once at most.
constexpr size_t kHandledCount = NSIG;

struct Saved {
  int signal = 0;
  struct sigaction action {};
};
std::array<Saved, kHandledCount> previous;
size_t previous_count = 0;

// A crash from a stack overflow needs a stack to run its handler on.
constexpr size_t kAltStackSize = 64 * 1024;
alignas(16) char alt_stack[kAltStackSize];

// How long a handler waits for a terminal that has stopped reading (a stalled connection, a
// terminal scrolled back with its output held) before it drops what is left: the program must end
// at once, even if the terminal is not given back whole.
constexpr int64_t kWriteBudgetNs = 100'000'000;

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Writes without ever blocking for longer than the budget. The descriptor is made non-blocking for
// the time of the write only: it is the shell's too.
void WriteWithinBudget(int fd, const char* data, size_t size) {
  const int flags = fcntl(fd, F_GETFL);
  const bool made_non_blocking =
      flags >= 0 && (flags & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
  const int64_t deadline = MonotonicNs() + kWriteBudgetNs;
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;  // gone or broken
    const int64_t left_ns = deadline - MonotonicNs();
    if (left_ns <= 0) break;
    pollfd out = {fd, POLLOUT, 0};
    if (poll(&out, 1, static_cast<int>(left_ns / 1'000'000) + 1) < 0 && errno != EINTR) break;
  }
  if (made_non_blocking) fcntl(fd, F_SETFL, flags);
}

// The signals whose end the main loop may take over, and how long it has.
constexpr std::array<int, 3> kEndRequests = {SIGTERM, SIGHUP, SIGINT};
constexpr unsigned kEndGraceSeconds = 1;
std::atomic<bool> ends_to_main_loop{false};
std::atomic<int> end_requested{0};
static_assert(std::atomic<int>::is_always_lock_free);

bool IsEndRequest(int signal_number) {
  return std::find(kEndRequests.begin(), kEndRequests.end(), signal_number) != kEndRequests.end();
}

void Wake(uint32_t event) {
  events.fetch_or(event);
  const int fd = wake_fd.load();
  if (fd < 0) return;
  const char byte = 1;
  // A full pipe already holds a wake-up, so a failed write loses nothing.
  [[maybe_unused]] const ssize_t n = write(fd, &byte, 1);
}

extern "C" void OnTerminatingSignal(int signal_number) {
  const int requested = end_requested.load();
  if (requested == 0 && ends_to_main_loop.load() && IsEndRequest(signal_number)) {
    const int saved_errno = errno;
    end_requested.store(signal_number);
    // SA_RESETHAND has made the action the default: a second request must still come here.
    struct sigaction again {};
    again.sa_handler = OnTerminatingSignal;
    again.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigfillset(&again.sa_mask);
    sigaction(signal_number, &again, nullptr);
    alarm(kEndGraceSeconds);
    Wake(kSignalEnd);
    errno = saved_errno;
    return;
  }
  RestoreTerminalNow();
  if (requested != 0 && signal_number == SIGALRM) {
    // The grace has run out: the end is by the signal that asked for it. It is held off while
    // this handler runs, and goes through as soon as it is let.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigaction(requested, &default_action, nullptr);
    raise(requested);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, requested);
    sigprocmask(SIG_UNBLOCK, &just, nullptr);
    return;
  }
  // SA_RESETHAND has made the action the default again and SA_NODEFER lets it through at once.
  raise(signal_number);
}

extern "C" void OnStopSignal(int) {
  const int saved_errno = errno;
  const bool was_armed = armed.load();
  if (was_armed) {
    WriteWithinBudget(state.tty_fd, state.restore.data.data(), state.restore.size);
    // Keys the program has not read (a release, as kitty encodes it) must not reach the shell.
    tcflush(state.tty_fd, TCIFLUSH);
    tcsetattr(state.tty_fd, TCSANOW, &state.saved);
  }
  // The stop itself is SIGTSTP's own default action, as the shell expects it: the kernel stops a
  // process whose shell can continue it, and does not stop one whose shell cannot (a process
  // group without job control), which then simply goes on.
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  struct sigaction ours {};
  sigaction(SIGTSTP, &stop, &ours);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigset_t held;
  raise(SIGTSTP);  // held off until unblocked here
  sigprocmask(SIG_UNBLOCK, &tstp, &held);
  sigprocmask(SIG_SETMASK, &held, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
  // Continued: take the screen again; the main loop redraws it whole.
  uint32_t event = kSignalContinued;
  if (was_armed && armed.load()) {
    const pid_t foreground = tcgetpgrp(state.tty_fd);
    if (foreground >= 0 && foreground != getpgrp()) {
      // In the background (bg) the terminal is the shell's: taken here, with every signal held
      // off, the shell would be left on the alternate screen with the key flags pushed. The main
      // loop takes it, the kernel stopping the program for the terminal until fg.
      armed.store(false);
      event |= kSignalLeftToShell;
    } else {
      tcsetattr(state.tty_fd, TCSANOW, &state.program);
      WriteWithinBudget(state.tty_fd, state.resume.data.data(), state.resume.size);
    }
  }
  Wake(event);
  errno = saved_errno;
}

extern "C" void OnWakeSignal(int signal_number) {
  const int saved_errno = errno;
  Wake(signal_number == SIGWINCH ? kSignalResized : kSignalContinued);
  errno = saved_errno;
}

sigset_t HandledSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kTerminating) sigaddset(&set, s);
  for (int s : kCrashes) sigaddset(&set, s);
  for (int s : kOthers) sigaddset(&set, s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
  return set;
}

bool Install(int signal_number, void (*handler)(int), int flags, bool keep_ignored) {
  if (previous_count == previous.size()) return false;
  Saved& saved = previous[previous_count];
  saved.signal = signal_number;
  if (sigaction(signal_number, nullptr, &saved.action) != 0) return false;
  ++previous_count;
  if (keep_ignored && saved.action.sa_handler == SIG_IGN) return true;
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigfillset(&action.sa_mask);
  return sigaction(signal_number, &action, nullptr) == 0;
}

}  // namespace

std::string BuildRestoreString(bool kitty_pushed, const RestoreSequences& sequences) {
  std::string bytes;
  if (kitty_pushed) {
    bytes += kKittyPopFlags;
    bytes += kFocusReportsOff;
  }
  bytes += sequences.reset_scroll_region;
  bytes += sequences.cursor_to_last_row;
  // A terminal may take no notice of the alternate screen (GNU screen, unless told `altscreen
  // on`): the last frame stays, and the prompt would follow on the status line's row, among its
  // words. The row is blanked in the terminal's own colours; on an alternate screen being left,
  // nobody sees it.
  if (!sequences.cursor_to_last_row.empty() && !sequences.clear_to_end_of_line.empty()) {
    bytes += sequences.reset_attributes;
    bytes += sequences.clear_to_end_of_line;
  }
  if (sequences.leave_alternate_screen.empty() && !sequences.clear_screen.empty()) {
    bytes += sequences.reset_attributes;
    bytes += sequences.clear_screen;
  }
  bytes += sequences.show_cursor;
  bytes += sequences.reset_attributes;
  bytes += sequences.leave_alternate_screen;
  bytes += kWheelAsBefore;
  bytes += kBracketedPasteOff;
  return bytes;
}

bool InstallTerminalSignals(int wake) {
  wake_fd.store(wake);
  stack_t stack{};
  stack.ss_sp = alt_stack;
  stack.ss_size = sizeof alt_stack;
  // Without the alternate stack only a stack overflow goes unrestored.
  [[maybe_unused]] const int stack_result = sigaltstack(&stack, nullptr);

  bool ok = true;
  for (int s : kTerminating) ok &= Install(s, OnTerminatingSignal, SA_RESETHAND | SA_NODEFER, true);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) {
    ok &= Install(s, OnTerminatingSignal, SA_RESETHAND | SA_NODEFER, true);
  }
  for (int s : kCrashes) {
    ok &= Install(s, OnTerminatingSignal, SA_RESETHAND | SA_NODEFER | SA_ONSTACK, false);
  }
  ok &= Install(SIGTSTP, OnStopSignal, SA_RESTART, true);
  ok &= Install(SIGWINCH, OnWakeSignal, SA_RESTART, false);
  ok &= Install(SIGCONT, OnWakeSignal, SA_RESTART, false);
  if (!ok) RemoveTerminalSignals();
  return ok;
}

void RemoveTerminalSignals() {
  for (size_t i = previous_count; i > 0; --i) {
    sigaction(previous[i - 1].signal, &previous[i - 1].action, nullptr);
  }
  previous_count = 0;
  wake_fd.store(-1);
}

void ArmEmergencyRestore(const EmergencyRestore& restore) {
  const sigset_t handled = HandledSet();
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &handled, &old);
  state.tty_fd = restore.tty_fd;
  state.saved = restore.saved;
  state.program = restore.program;
  state.restore.Set(restore.restore);
  state.resume.Set(restore.resume);
  armed.store(true);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void DisarmEmergencyRestore() {
  armed.store(false);
}

void RestoreTerminalNow() {
  const int saved_errno = errno;
  if (armed.exchange(false)) {
    WriteWithinBudget(state.tty_fd, state.restore.data.data(), state.restore.size);
    tcflush(state.tty_fd, TCIFLUSH);
    tcsetattr(state.tty_fd, TCSANOW, &state.saved);
  }
  errno = saved_errno;
}

uint32_t TakeSignalEvents() {
  return events.exchange(0);
}

void LeaveEndsToMainLoop(bool on) { ends_to_main_loop.store(on); }

void HoldEndRequests() {
  sigset_t requests;
  sigemptyset(&requests);
  for (const int s : kEndRequests) sigaddset(&requests, s);
  pthread_sigmask(SIG_BLOCK, &requests, nullptr);
}

int EndRequested() { return end_requested.load(); }

void EndBySignal(int signal_number) {
  alarm(0);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigaction(signal_number, &default_action, nullptr);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, signal_number);
  sigprocmask(SIG_UNBLOCK, &just, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

}  // namespace pc
