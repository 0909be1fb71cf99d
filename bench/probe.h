// What the benchmark reads off a running program: CPU time, peak memory, and how long and how much
// it writes in answer to something sent to it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "e2e/pty_terminal.h"

namespace bench {

using Clock = std::chrono::steady_clock;

double MillisBetween(Clock::time_point from, Clock::time_point to);

// CPU time (user and system) the process has used so far, in seconds: the scheduler's nanosecond
// account of each of its threads, or the clock ticks of /proc/PID/stat where that is missing.
std::optional<double> CpuSeconds(pid_t pid);

// The process's peak resident set (VmHWM) so far, in KiB.
std::optional<uint64_t> PeakRssKib(pid_t pid);

// How a program answered.
struct Answer {
  bool ok = false;  // `shown` held before the timeout
  double ms = 0;    // from the moment given to the last byte of the answer
  uint64_t bytes = 0;
  std::string written;  // the answer itself
};

// Waits for the answer to what was sent at `sent`, when the program had written `raw_before`
// bytes: first until `shown` holds for the screen (when empty: until anything arrives), then
// until nothing more comes for `quiet_ms`. The answer ends with the last byte read before that
// silence, so the quiet time itself is never counted.
Answer AwaitAnswer(e2e::PtyTerminal& terminal, Clock::time_point sent, size_t raw_before,
                   const std::function<bool(const e2e::PtyTerminal&)>& shown, int quiet_ms,
                   int timeout_ms);

// Reads whatever the program writes for `ms`, without waiting for anything in particular.
void Pump(e2e::PtyTerminal& terminal, int ms);

// A command run to its end outside any terminal, its standard output kept.
struct CommandRun {
  bool ok = false;  // started and exited with status 0
  double ms = 0;    // from spawning to reaping
  std::string output;
  std::string error;
  std::string diagnostics;  // what the command wrote on standard error
};
CommandRun RunCommand(const std::vector<std::string>& argv);

}  // namespace bench
