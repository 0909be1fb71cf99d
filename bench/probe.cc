// Probes of a running program through /proc, and timing of its answers in the pseudo-terminal.
#include "probe.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

// Handed to posix_spawnp below, so a command runs in this process's own environment.
extern char** environ;

namespace bench {
namespace {

std::optional<std::string> ReadWhole(const std::string& path) {
  std::ifstream in(path);
  // A file that cannot be opened gives nullopt, while an empty one gives an empty string. It is
  // read through to its end because files under /proc report no useful size beforehand.
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The sum of the first field of /proc/PID/task/*/schedstat: nanoseconds on a CPU.
std::optional<double> SchedstatSeconds(pid_t pid) {
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return std::nullopt;
  uint64_t total_ns = 0;
  bool any = false;
  while (dirent* entry = readdir(dir)) {
    // Skips "." and ".."; the other entries are thread ids.
    if (entry->d_name[0] == '.') continue;
    auto text = ReadWhole(tasks + "/" + entry->d_name + "/schedstat");
    if (!text) continue;  // a thread that ended between the listing and the read
    std::istringstream fields(*text);
    uint64_t ns = 0;
    if (!(fields >> ns)) continue;
    total_ns += ns;
    any = true;
  }
  closedir(dir);
  // Tells a process that has used no CPU time yet (0) from one with no readable schedstat, for
  // which CpuSeconds falls back to StatSeconds.
  if (!any) return std::nullopt;
  return static_cast<double>(total_ns) / 1e9;
}

// utime + stime of /proc/PID/stat, whose second field (the name in parentheses) may hold blanks.
std::optional<double> StatSeconds(pid_t pid) {
  auto text = ReadWhole("/proc/" + std::to_string(pid) + "/stat");
  if (!text) return std::nullopt;
  // The name may itself hold a ')', so the last one is taken: in "12 (a) b) S 1" the fields go on
  // from "S".
  size_t close = text->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text->substr(close + 2));
  std::string field;
  uint64_t utime = 0;
  uint64_t stime = 0;
  // After the name: state is field 3, utime field 14, stime field 15.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) utime = std::stoull(field);
    if (index == 15) stime = std::stoull(field);
  }
  // A line that ends before field 15 leaves the stream failed, so a partial sum is never returned.
  if (!fields) return std::nullopt;
  long ticks = sysconf(_SC_CLK_TCK);
  if (ticks <= 0) return std::nullopt;
  // With 100 ticks a second, a utime of 180 and a stime of 70 give 2.5 s.
  return static_cast<double>(utime + stime) / static_cast<double>(ticks);
}

}  // namespace

double MillisBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

std::optional<double> CpuSeconds(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  if (auto seconds = SchedstatSeconds(pid)) return seconds;
  return StatSeconds(pid);
}

std::optional<uint64_t> PeakRssKib(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  auto text = ReadWhole("/proc/" + std::to_string(pid) + "/status");
  if (!text) return std::nullopt;
  // The newline in the pattern ties the match to the start of a line; it is 7 characters long,
  // hence the 7 below. Extraction then skips the blanks and stops before the unit.
  size_t at = text->find("\nVmHWM:");
  if (at == std::string::npos) return std::nullopt;
  std::istringstream fields(text->substr(at + 7));
  uint64_t kib = 0;
  if (!(fields >> kib)) return std::nullopt;
  return kib;
}

Answer AwaitAnswer(e2e::PtyTerminal& terminal, Clock::time_point sent, size_t raw_before,
                   const std::function<bool(const e2e::PtyTerminal&)>& shown, int quiet_ms,
                   int timeout_ms) {
  Answer answer;
  size_t seen = raw_before;
  // If nothing arrives, `last` stays at `sent` and the answer takes 0 ms.
  Clock::time_point last = sent;
  // Called by the terminal after every read, so the time of the newest byte is known closely.
  auto note = [&](const e2e::PtyTerminal& t) {
    if (t.Raw().size() > seen) {
      seen = t.Raw().size();
      last = Clock::now();
    }
  };
  // One deadline, counted from `sent`, covers both waits below. If it passes during the second,
  // the answer still counts as ok.
  auto deadline = sent + std::chrono::milliseconds(timeout_ms);
  auto left_ms = [&] {
    return static_cast<int>(std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
  };
  answer.ok = terminal.WaitFor(
      [&](const e2e::PtyTerminal& t) {
        note(t);
        return shown ? shown(t) : t.Raw().size() > raw_before;
      },
      left_ms());
  if (answer.ok) {
    // Each round waits for one more growth of the output and starts the quiet time afresh. With
    // bytes at 12 and 15 ms and a quiet time of 150, the loop ends near 165 ms but the answer is
    // timed at 15.
    while (left_ms() > 0) {
      bool more = terminal.WaitFor(
          [&](const e2e::PtyTerminal& t) {
            bool grew = t.Raw().size() > seen;
            note(t);
            return grew;
          },
          std::min(quiet_ms, left_ms()));
      if (!more || terminal.Exited()) break;
    }
  }
  answer.ms = MillisBetween(sent, last);
  answer.bytes = terminal.Raw().size() - raw_before;
  answer.written = terminal.Raw().substr(raw_before);
  return answer;
}

void Pump(e2e::PtyTerminal& terminal, int ms) {
  // The condition never holds, so the terminal goes on reading until the time is up.
  terminal.WaitFor([](const e2e::PtyTerminal&) { return false; }, ms);
}

CommandRun RunCommand(const std::vector<std::string>& argv) {
  CommandRun run;
  int out[2];
  // Close-on-exec keeps the pipe's own descriptors out of the command; the copy that adddup2 makes
  // as its standard output stays open.
  if (pipe2(out, O_CLOEXEC) != 0) {
    run.error = std::string("pipe2: ") + std::strerror(errno);
    return run;
  }
  // Standard error goes to a file of its own, read after the command ends, so that a command
  // that writes much there can never block on a pipe nobody reads yet.
  FILE* diagnostics = std::tmpfile();
  if (diagnostics == nullptr) {
    run.error = std::string("tmpfile: ") + std::strerror(errno);
    close(out[0]);
    close(out[1]);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fileno(diagnostics), STDERR_FILENO);
  std::vector<char*> args;
  // The pointers lead into `argv`, which outlives the call. `argv` must hold at least the
  // program's name.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  Clock::time_point start = Clock::now();
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held the writing end, the read loop below would never see the end of the
  // output.
  close(out[1]);
  // posix_spawnp returns the error number itself, so that is what strerror gets, not errno.
  if (spawned != 0) {
    close(out[0]);
    std::fclose(diagnostics);
    run.error = "spawn " + argv[0] + ": " + std::strerror(spawned);
    return run;
  }
  char buf[4096];
  while (true) {
    // The output is drained before waitpid: a command blocked on a full pipe would never exit.
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n > 0) {
      run.output.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(out[0]);
  int status = 0;
  pid_t reaped;
  do {
    reaped = waitpid(pid, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  // Taken before the diagnostics are read back, so that reading is not timed.
  run.ms = MillisBetween(start, Clock::now());
  // The command wrote through a copy of this descriptor, which shares its file position, so that
  // now stands at the end.
  std::rewind(diagnostics);
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, diagnostics)) > 0) run.diagnostics.append(buf, got);
  std::fclose(diagnostics);
  if (reaped != pid) {
    run.error = "waitpid " + argv[0] + ": " + std::strerror(errno);
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    run.error = argv[0] + " failed with status " + std::to_string(status);
    if (!run.diagnostics.empty()) run.error += ":\n" + run.diagnostics;
  } else {
    run.ok = true;
  }
  return run;
}

}  // namespace bench
