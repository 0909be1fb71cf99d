// An X server of the tests' own (Xvfb) and the X clients that drive it: xset, xdotool, import.
//
// Keys reach a terminal window the way a person's do: as key press and release events from the
// server (XTEST, through xdotool), with the server's own autorepeat set as a desktop sets it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace realterm {

using Clock = std::chrono::steady_clock;

// The autorepeat a desktop sets: the first repeat after 500 ms, then 33 a second.
inline constexpr int kAutorepeatDelayMs = 500;
inline constexpr int kAutorepeatRate = 33;

// The environment for a child: ours, with LANG=C.UTF-8, every LC_*, LINES and COLUMNS removed,
// then `extra` (NAME=VALUE) set.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra);

// A program run to its end.
struct RunResult {
  int status = -1;  // exit status; -1 if it could not run, was killed or timed out
  std::string out;  // standard output and standard error
};
RunResult Run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
              int timeout_ms = 20000);

// A program started in a process group of its own, so that everything it starts ends with it.
class Child {
 public:
  Child() = default;
  ~Child() { Stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Output goes to `log` (appended). `keep_fd` stays open in the child (for Xvfb's -displayfd).
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& log, int keep_fd = -1);
  bool Running();
  // Ends the group: SIGTERM, then SIGKILL after a second.
  void Stop();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

class XServer {
 public:
  XServer() = default;
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // Starts Xvfb on a free display, with the desktop's autorepeat, in `dir`; false with the
  // reason when it cannot.
  bool Start(const std::string& dir, std::string* why);
  const std::string& display() const { return display_; }
  // DISPLAY for a client, plus `extra`.
  std::vector<std::string> Env(std::vector<std::string> extra = {}) const;
  // What `xset q` says of the autorepeat ("delay 500, rate 33").
  std::string Autorepeat() const;

  // X clients. Keys are X keysym names (Down, F1, Escape, Return). False on an error.
  bool Xdotool(const std::vector<std::string>& args) const;
  bool KeyDown(const std::string& key) const { return Xdotool({"keydown", key}); }
  bool KeyUp(const std::string& key) const { return Xdotool({"keyup", key}); }
  // Puts the keyboard layout `layout` (an XKB name: "ru") in force, in place of the US one.
  bool SetLayout(const std::string& layout) const;
  // Types text as key events, one character after another.
  bool Type(const std::string& text) const { return Xdotool({"type", "--delay", "30", text}); }
  // Makes the file's text the primary selection, which a middle click and Shift+Insert paste in
  // both terminals (xclip holds it until the server ends or another client takes it).
  bool SetPrimarySelection(const std::string& file) const;
  // The first window of the process, waiting for it to be mapped; nullopt after 20 s.
  std::optional<std::string> WindowOf(pid_t pid) const;
  bool Focus(const std::string& window) const;
  std::optional<std::pair<int, int>> SizeOf(const std::string& window) const;  // pixels
  bool Resize(const std::string& window, int width, int height) const;
  // A PNG of the window, with ImageMagick's import.
  bool Screenshot(const std::string& window, const std::string& path) const;

 private:
  Child server_;
  std::string display_;
};

}  // namespace realterm
