// An X server of the tests' own and the X clients that drive it.
#include "realterm/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <thread>

// Runs programs through fork and exec, and with them a private Xvfb and the clients that drive it.
// Run() collects a short command's output through a pipe and waits for its end, while Child keeps
// a long-lived program in a process group until Stop(). XServer holds the server as a Child and
// makes its requests as Run() calls, which find the server through display_. Start() fills that
// in, so it must succeed first.
extern char** environ;

namespace realterm {
namespace {

// Stops at 0 because poll() takes a negative timeout as no limit: a deadline 5 ms past gives 0,
// not -5.
int MillisLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<int64_t>(0, left));
}

// The pointers borrow the strings' own buffers, so `strings` must stay alive and unchanged until
// exec. The closing null marks the end of the list for execvpe.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// In a child just forked from `parent`: the child dies with the test, so that a test killed at its
// time limit leaves no X server or terminal behind (holding, among others, whatever descriptors
// the test's runner passed down).
void DieWithParent(pid_t parent) {
  // Requested before the parent is checked: in the other order, a parent dying between the two
  // steps would go unnoticed.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
}

}  // namespace

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const std::string name = name_of(entry);
    // An LC_* variable would take precedence over the LANG set below.
    if (name.rfind("LC_", 0) == 0 || name == "LINES" || name == "COLUMNS" || name == "LANG") {
      continue;
    }
    env.push_back(entry);
  }
  env.emplace_back("LANG=C.UTF-8");
  for (const std::string& entry : extra) {
    const std::string name = name_of(entry);
    // Dropping the earlier entry lets the last value win: a LANG in `extra` replaces the C.UTF-8
    // above.
    std::erase_if(env, [&](const std::string& e) { return name_of(e) == name; });
    env.push_back(entry);
  }
  return env;
}

RunResult Run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
              int timeout_ms) {
  RunResult result;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  std::vector<std::string> args = argv;
  std::vector<std::string> envs = env;
  // Built before the fork, so that the child need not allocate them between fork and exec.
  std::vector<char*> arg_ptrs = Pointers(args);
  std::vector<char*> env_ptrs = Pointers(envs);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    DieWithParent(parent);
    dup2(out[1], 1);
    dup2(out[1], 2);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    execvpe(arg_ptrs[0], arg_ptrs.data(), env_ptrs.data());
    // Reached only when exec fails; the parent then sees an ordinary exit status of 127. _exit
    // skips the exit handlers and stdio buffers copied from the test.
    _exit(127);
  }
  // While the parent held this write end, read() could never report end of file.
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return result;
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  bool timed_out = false;
  while (true) {
    pollfd p{out[0], POLLIN, 0};
    const int ready = poll(&p, 1, MillisLeft(deadline));
    if (ready == 0) {
      timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    if (ready < 0) {
      // The deadline is fixed, so an interrupted wait resumes with only the time left.
      if (errno == EINTR) continue;
      break;
    }
    char buffer[4096];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    result.out.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A timeout or a death by signal leaves the status at -1; output read before it is kept.
  if (!timed_out && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

// True means that the fork worked, not that the program runs: a failed exec ends the child with
// 127, which shows only as a later Running() returning false.
bool Child::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::string& log, int keep_fd) {
  std::vector<std::string> args = argv;
  std::vector<std::string> envs = env;
  std::vector<char*> arg_ptrs = Pointers(args);
  std::vector<char*> env_ptrs = Pointers(envs);
  const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log_fd < 0) return false;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    DieWithParent(parent);
    setpgid(0, 0);
    dup2(log_fd, 1);
    dup2(log_fd, 2);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    // Clears close-on-exec on the child's copy alone; the parent's descriptor keeps the flag.
    if (keep_fd >= 0) fcntl(keep_fd, F_SETFD, 0);
    execvpe(arg_ptrs[0], arg_ptrs.data(), env_ptrs.data());
    _exit(127);
  }
  close(log_fd);
  if (pid < 0) return false;
  setpgid(pid, pid);  // as the child does, so the group exists whichever runs first
  pid_ = pid;
  reaped_ = false;
  return true;
}

bool Child::Running() {
  if (pid_ < 0 || reaped_) return false;
  int status = 0;
  // WNOHANG returns 0 while the child runs. Once it has ended this call reaps it, and reaped_
  // keeps it from being waited for again.
  if (waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

void Child::Stop() {
  if (pid_ < 0) return;
  if (!reaped_) {
    // The negative number addresses the whole group, not just its leader.
    kill(-pid_, SIGTERM);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(1);
    while (Running() && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!reaped_) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  kill(-pid_, SIGKILL);  // whatever of the group outlived its leader
  // Turns a second Stop(), such as the destructor's after an explicit one, into a no-op.
  pid_ = -1;
  reaped_ = false;
}

// Xvfb picks the display itself and writes its number and a newline to the -displayfd pipe. The
// repeat interval is in whole milliseconds: 1000 / 33 gives 30.
bool XServer::Start(const std::string& dir, std::string* why) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *why = "no pipe";
    return false;
  }
  // The server's autorepeat is set at its start: Xvfb takes no later change of it from xset.
  const std::vector<std::string> argv = {"Xvfb",
                                         "-displayfd",
                                         std::to_string(fds[1]),
                                         "-screen",
                                         "0",
                                         "1920x1200x24",
                                         "-nolisten",
                                         "tcp",
                                         "-noreset",
                                         "-ardelay",
                                         std::to_string(kAutorepeatDelayMs),
                                         "-arinterval",
                                         std::to_string(1000 / kAutorepeatRate)};
  const std::string log = dir + "/xvfb.log";
  if (!server_.Start(argv, ChildEnvironment({}), log, fds[1])) {
    *why = "Xvfb could not be started";
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  // With the parent's write end closed, a server that dies early ends the read at once instead of
  // using up the 15 seconds.
  close(fds[1]);
  std::string number;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(15);
  // The number may arrive in pieces, and only the newline shows it is complete: "1" could be the
  // start of "12".
  while (number.find('\n') == std::string::npos) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, MillisLeft(deadline)) <= 0) break;
    char buffer[32];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    *why = "Xvfb did not start (see " + log + ")";
    server_.Stop();
    return false;
  }
  display_ = ":" + number.substr(0, number.find('\n'));
  // As a desktop does; xset's own answer then shows what the server uses.
  Run({"xset", "r", "rate", std::to_string(kAutorepeatDelayMs), std::to_string(kAutorepeatRate)},
      Env());
  return true;
}

std::vector<std::string> XServer::Env(std::vector<std::string> extra) const {
  // Added last, so it replaces a DISPLAY that was inherited or given in `extra`.
  extra.push_back("DISPLAY=" + display_);
  return ChildEnvironment(extra);
}

std::string XServer::Autorepeat() const {
  const RunResult q = Run({"xset", "q"}, Env());
  std::smatch m;
  static const std::regex pattern(R"(auto repeat delay:\s*(\d+)\s*repeat rate:\s*(\d+))");
  // The exit status is not looked at; output without both numbers comes back whole after "unknown:
  // ", ready for a failure message.
  if (!std::regex_search(q.out, m, pattern)) return "unknown: " + q.out;
  return "delay " + m[1].str() + ", rate " + m[2].str();
}

// The arguments reach exec without a shell, so spaces and quotes in typed text need no escaping.
bool XServer::Xdotool(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv, Env()).status == 0;
}

bool XServer::SetPrimarySelection(const std::string& file) const {
  // xclip stays behind to serve the selection, with its output away from Run()'s pipe, which
  // would otherwise wait for it.
  return Run({"sh", "-c", "exec xclip -selection primary \"$0\" >/dev/null 2>&1", file}, Env())
             .status == 0;
}

// The deadline is checked between searches, so one begun just before it still runs to its end. Of
// several windows, one id a line, the first is taken.
std::optional<std::string> XServer::WindowOf(pid_t pid) const {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    const RunResult r =
        Run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}, Env());
    if (r.status == 0 && !r.out.empty()) return r.out.substr(0, r.out.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

bool XServer::SetLayout(const std::string& layout) const {
  return Run({"setxkbmap", "-layout", layout}, Env()).status == 0;
}

// --sync waits for the focus to change, so that keys sent next go to this window.
bool XServer::Focus(const std::string& window) const {
  return Xdotool({"windowfocus", "--sync", window});
}

// "Geometry: 800x600" gives {800, 600}; a failed command or other output gives nullopt.
std::optional<std::pair<int, int>> XServer::SizeOf(const std::string& window) const {
  const RunResult r = Run({"xdotool", "getwindowgeometry", window}, Env());
  std::smatch m;
  static const std::regex pattern(R"(Geometry:\s*(\d+)x(\d+))");
  if (r.status != 0 || !std::regex_search(r.out, m, pattern)) return std::nullopt;
  return std::pair{std::stoi(m[1].str()), std::stoi(m[2].str())};
}

bool XServer::Resize(const std::string& window, int width, int height) const {
  return Xdotool({"windowsize", "--sync", window, std::to_string(width), std::to_string(height)});
}

// import chooses the image format by the extension of `path`.
bool XServer::Screenshot(const std::string& window, const std::string& path) const {
  return Run({"import", "-window", window, path}, Env()).status == 0;
}

}  // namespace realterm
