// Wake-ups per key: /proc/PID/status counts the times a process gave up the CPU to wait.
#include "wake_ups.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "e2e/pty_terminal.h"
#include "probe.h"

namespace bench {
namespace {

using e2e::Key;
using e2e::KeyType;
using e2e::PtyTerminal;

constexpr int kQuietMs = 300;  // past the reader's key-up window, so a tap ends within it
constexpr int kTimeoutMs = 5000;
constexpr int kTaps = 20;
constexpr int kHoldMs = 1500;
// A desktop's auto-repeat: after 500 ms, 33 a second.
constexpr auto kRepeatDelay = std::chrono::milliseconds(500);
constexpr auto kRepeatEvery = std::chrono::microseconds(1'000'000 / 33);

// Voluntary context switches so far: each is a sleep the process went into and woke from.
std::optional<double> WakeUps(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
      return std::strtod(line.c_str() + line.find(':') + 1, nullptr);
    }
  }
  return std::nullopt;
}

struct Program {
  const char* name;
  bool less;
  bool kitty;
};

// Sends the bytes of `count` taps, each once the answer to the last has come and gone quiet, and
// gives the wake-ups per tap.
std::optional<double> Taps(PtyTerminal& t, const Program& p) {
  const auto before = WakeUps(t.pid());
  for (int i = 0; i < kTaps; ++i) {
    bool sent;
    if (p.kitty) {
      sent = t.Send(e2e::KittyKey(Key::kDown, KeyType::kPress));
      const size_t raw = t.Raw().size();
      AwaitAnswer(t, Clock::now(), raw, nullptr, 30, kTimeoutMs);
      sent = sent && t.Send(e2e::KittyKey(Key::kDown, KeyType::kRelease));
    } else {
      sent = t.SendKey(Key::kDown);
    }
    if (!sent) return std::nullopt;
    t.WaitQuiet(kQuietMs, kTimeoutMs);
  }
  const auto after = WakeUps(t.pid());
  if (!before || !after) return std::nullopt;
  return (*after - *before) / kTaps;
}

// Holds Down as a terminal repeats it and gives the wake-ups per event: each key event sent, each
// release the reader infers for a legacy terminal, and the end of its initial delay.
std::optional<double> Hold(PtyTerminal& t, const Program& p) {
  const auto before = WakeUps(t.pid());
  int events = 0;
  const Clock::time_point start = Clock::now();
  Clock::time_point next = start;
  bool first = true;
  while (Clock::now() - start < std::chrono::milliseconds(kHoldMs)) {
    if (Clock::now() >= next) {
      bool sent;
      if (p.kitty) {
        sent = t.Send(e2e::KittyKey(Key::kDown, first ? KeyType::kPress : KeyType::kRepeat));
      } else {
        sent = t.SendKey(Key::kDown);
      }
      if (!sent) return std::nullopt;
      ++events;
      next += first ? std::chrono::duration_cast<Clock::duration>(kRepeatDelay)
                    : std::chrono::duration_cast<Clock::duration>(kRepeatEvery);
      first = false;
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
    Pump(t, static_cast<int>(std::max<int64_t>(0, wait.count())));
  }
  if (p.kitty) {
    if (!t.Send(e2e::KittyKey(Key::kDown, KeyType::kRelease))) return std::nullopt;
    ++events;
  } else if (!p.less) {
    // The releases the reader infers: in the pause before auto-repeat starts, and at the end.
    events += 2;
  }
  // The tick that ends the initial delay wakes the reader once, as a key would.
  if (!p.less) ++events;
  t.WaitQuiet(kQuietMs, kTimeoutMs);
  const auto after = WakeUps(t.pid());
  if (!before || !after) return std::nullopt;
  return (*after - *before) / events;
}

void Measure(const std::string& chitalka, const std::string& less, const BookFiles& book,
             const Program& p, std::vector<double>* taps, std::vector<double>* hold,
             void (*fail)(const std::string&)) {
  PtyTerminal t;
  e2e::PtyOptions pty;
  if (p.less) {
    pty.argv = {less, book.utf8_path};
    pty.env = {{"LESSHISTFILE", "-"}};
    pty.unset_env = {"LESS", "LESSOPEN", "LESSCLOSE", "LESSKEY", "LESSKEYIN", "LESSCHARSET"};
  } else {
    pty.argv = {chitalka, book.document};
    pty.cwd = book.dir;
    pty.kitty = p.kitty;
  }
  const std::string what = std::string("wake-ups, ") + p.name;
  if (!t.Start(pty)) {
    fail(what + ": " + t.Error());
    return;
  }
  bool ok =
      t.WaitFor([](const PtyTerminal& s) { return s.Text(1).find("Глава 1") != std::string::npos; },
                kTimeoutMs);
  if (ok && !p.less) {
    ok = p.kitty ? t.Send(e2e::KittyKey(Key::kEnter, KeyType::kPress)) : t.SendKey(Key::kEnter);
    ok = ok && t.WaitFor(
                   [](const PtyTerminal& s) {
                     return s.Text(s.rows()).find("Страница") != std::string::npos;
                   },
                   kTimeoutMs);
    if (p.kitty) ok = ok && t.Send(e2e::KittyKey(Key::kEnter, KeyType::kRelease));
  }
  ok = ok && t.WaitQuiet(kQuietMs, kTimeoutMs);
  if (!ok) {
    fail(what + ": the text did not come\n" + t.Dump());
  } else {
    const auto per_tap = Taps(t, p);
    const auto per_event = Hold(t, p);
    if (per_tap) taps->push_back(*per_tap);
    if (per_event) hold->push_back(*per_event);
    if (!per_tap || !per_event) fail(what + ": no count in /proc");
  }
  t.Kill(SIGTERM);
  if (!t.WaitExit(kTimeoutMs)) {
    t.Kill(SIGKILL);
    t.WaitExit(kTimeoutMs);
  }
}

// --- What a wake-up costs here ---

constexpr int kInputWakes = 200;
constexpr int kInputGapUs = 5000;
constexpr int kTimerWakes = 30;
constexpr int kTimerSleepMs = 90;  // the reader's release window
// A whole key as the CPU rows time one: its bytes, a frame of a line down's size back, and a
// pause as long as the one between the keys there.
constexpr int kWholeKeys = 30;
constexpr int kWholeKeyGapMs = 150;
constexpr size_t kWholeKeyAnswer = 110;

int64_t ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

double MedianUs(std::vector<int64_t> ns) {
  std::sort(ns.begin(), ns.end());
  return ns.empty() ? 0 : static_cast<double>(ns[ns.size() / 2]) / 1000.0;
}

// The waiting process: the CPU time of each poll() that sleeps, as the reader polls (its terminal
// and a signal pipe), first woken by bytes, then by the timeout. Two medians go back on `out`.
[[noreturn]] void WakeCostChild(int terminal, int out) {
  int signal_pipe[2];
  if (pipe(signal_pipe) != 0) _exit(1);
  pollfd fds[2] = {{terminal, POLLIN, 0}, {signal_pipe[0], POLLIN, 0}};
  char bytes[64];
  std::vector<int64_t> input, timer;
  for (int i = 0; i < kInputWakes; ++i) {
    const int64_t before = ThreadCpuNs();
    if (poll(fds, 2, -1) < 0) _exit(1);
    input.push_back(ThreadCpuNs() - before);
    if (read(terminal, bytes, sizeof bytes) <= 0) _exit(1);
  }
  for (int i = 0; i < kTimerWakes; ++i) {
    const int64_t before = ThreadCpuNs();
    if (poll(fds, 2, kTimerSleepMs) < 0) _exit(1);
    timer.push_back(ThreadCpuNs() - before);
  }
  const double medians[2] = {MedianUs(input), MedianUs(timer)};
  if (write(out, medians, sizeof medians) != sizeof medians) _exit(1);
  // Then keys answered as a reader answers a line down, until the terminal goes.
  const std::string answer(kWholeKeyAnswer, 'x');
  for (;;) {
    if (poll(fds, 2, -1) < 0) _exit(1);
    if (read(terminal, bytes, sizeof bytes) <= 0) _exit(0);
    if (write(terminal, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) {
      _exit(0);
    }
  }
}

void WakeCostRun(WakeUpSamples* s, void (*fail)(const std::string&)) {
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    fail("wake-up cost: no pseudo-terminal");
    return;
  }
  termios modes{};
  tcgetattr(slave, &modes);
  cfmakeraw(&modes);
  tcsetattr(slave, TCSANOW, &modes);
  int result[2];
  if (pipe(result) != 0) {
    close(master);
    close(slave);
    fail("wake-up cost: no pipe");
    return;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(master);
    close(result[0]);
    WakeCostChild(slave, result[1]);
  }
  close(slave);
  close(result[1]);
  bool ok = pid > 0;
  for (int i = 0; ok && i < kInputWakes; ++i) {
    usleep(kInputGapUs);
    ok = write(master, "\x1b[B", 3) == 3;
  }
  double medians[2] = {0, 0};
  ok = ok && read(result[0], medians, sizeof medians) == sizeof medians;
  // The whole keys: the CPU time the kernel counts for the process, as the CPU rows read it.
  const std::optional<double> cpu_before = ok ? CpuSeconds(pid) : std::nullopt;
  for (int i = 0; ok && i < kWholeKeys; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kWholeKeyGapMs));
    ok = write(master, "\x1b[B", 3) == 3;
    char answer[kWholeKeyAnswer];
    for (size_t got = 0; ok && got < sizeof answer;) {
      const ssize_t n = read(master, answer, sizeof answer - got);
      ok = n > 0;
      if (ok) got += static_cast<size_t>(n);
    }
  }
  const std::optional<double> cpu_after = ok ? CpuSeconds(pid) : std::nullopt;
  close(master);  // the waiting process ends when its terminal goes
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  close(result[0]);
  if (!ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fail("wake-up cost: the waiting process failed");
    return;
  }
  s->input_wake_us.push_back(medians[0]);
  s->timer_wake_us.push_back(medians[1]);
  if (cpu_before && cpu_after) {
    s->whole_key_us.push_back((*cpu_after - *cpu_before) * 1e6 / kWholeKeys);
  }
}

}  // namespace

void WakeUpsRun(const std::string& chitalka, const std::string& less, const BookFiles& book,
                WakeUpSamples* s, void (*fail)(const std::string&)) {
  Measure(chitalka, less, book, {"chitalka, legacy keys", false, false}, &s->legacy_tap,
          &s->legacy_hold, fail);
  Measure(chitalka, less, book, {"chitalka, kitty keys", false, true}, &s->kitty_tap,
          &s->kitty_hold, fail);
  Measure(chitalka, less, book, {"less", true, false}, &s->less_tap, &s->less_hold, fail);
  WakeCostRun(s, fail);
}

std::vector<Row> WakeUpRows(const WakeUpSamples& s) {
  std::vector<Row> rows;
  auto row = [&](std::string label, const std::vector<double>& chitalka, double limit,
                 std::string goal) {
    Row r;
    r.label = std::move(label);
    r.unit = Unit::kWakeUps;
    r.chitalka = chitalka;
    r.other = s.less_tap;
    r.goal = Goal::kAtMost;
    r.limit = limit;
    r.goal_text = std::move(goal);
    rows.push_back(std::move(r));
  };
  // A tap is two events (press, release real or inferred) where less sees one keystroke.
  row("line down tap, legacy keys", s.legacy_tap, 2, "<= 2");
  row("line down tap, kitty keys", s.kitty_tap, 2, "<= 2");
  // One a repeat: the pacing's 30 ms pauses, one wake-up a line, run a little ahead of a 33/s
  // auto-repeat, which leaves a wake-up or so over per hold.
  row("held Down: wake-ups per event, legacy keys", s.legacy_hold, 1.05, "<= 1.05");
  rows.back().other = s.less_hold;
  row("held Down: wake-ups per event, kitty keys", s.kitty_hold, 1.05, "<= 1.05");
  rows.back().other = s.less_hold;
  // Not the reader's figures: what the machine charges any process for a wake-up, and for the
  // least a key can be (keys as far apart as in the CPU rows), to read the CPU time per key
  // against.
  for (const auto& [label, values] :
       {std::pair{"this machine, any process: CPU of one wake-up by a key byte", &s.input_wake_us},
        std::pair{"this machine, any process: CPU of one wake-up by a 90 ms timeout",
                  &s.timer_wake_us},
        std::pair{"this machine, any process: CPU of a key read and 110 B written back",
                  &s.whole_key_us}}) {
    Row r;
    r.label = label;
    r.unit = Unit::kMicros;
    r.chitalka = *values;
    r.other_name = "";
    r.goal = Goal::kInfo;
    rows.push_back(std::move(r));
  }
  return rows;
}

}  // namespace bench
