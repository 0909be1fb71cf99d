// A real terminal window (kitty or xterm) on the tests' X server, with a program running in it.
//
// What the window shows is asked of the terminal itself, never guessed from pixels: kitty answers
// get-text over its remote-control socket; xterm prints its screen, with colours, to a file when
// F12 is pressed (the key is bound to its print action, so it never reaches the program).
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "realterm/shown_screen.h"
#include "realterm/x_server.h"

namespace realterm {

enum class Kind { kKitty, kXterm };
const char* NameOf(Kind kind);
// For test names and messages.
void PrintTo(Kind kind, std::ostream* out);

struct Launch {
  std::vector<std::string> argv;  // the program the terminal runs, found in PATH
  std::string cwd;
  int cols = 80;
  int rows = 25;
};

class RealTerminal {
 public:
  // `dir` is the terminal's own: its configuration, sockets, dumps and log.
  RealTerminal(Kind kind, const XServer& x, std::string dir);
  ~RealTerminal();
  RealTerminal(const RealTerminal&) = delete;
  RealTerminal& operator=(const RealTerminal&) = delete;

  // Opens the window with the program in it and gives the window the keyboard focus; false with
  // the reason when the terminal does not start or shows no window.
  bool Start(const Launch& launch, std::string* why);
  Kind kind() const { return kind_; }
  const char* name() const { return NameOf(kind_); }

  // The screen as the terminal reports it now; nullopt when it does not answer.
  std::optional<ShownScreen> Screen();
  // Asks for the screen until `done` holds for it; the last one seen stays in last().
  bool WaitFor(const std::function<bool(const ShownScreen&)>& done, int timeout_ms = 20000);
  const ShownScreen& last() const { return last_; }

  // The program the terminal started (the process that runs it, once it has started).
  pid_t program() const { return program_; }
  bool ProgramRunning() const;
  // Bytes the program has written so far (all of them go to its terminal).
  std::optional<uint64_t> ProgramWrote() const;
  // The size of the program's terminal as the kernel holds it: {cols, rows}.
  std::optional<std::pair<int, int>> ProgramTerminalSize() const;

  // Resizes the window, as a person dragging its border does, to cols x rows cells, and waits
  // until the program's terminal has that size.
  bool Resize(int cols, int rows);
  bool Screenshot(const std::string& path) const;
  const std::string& window() const { return window_; }

  // A middle click in the window, which pastes the primary selection.
  bool MiddleClick() const;
  // The mouse wheel turned over the window, `notches` clicks down or up.
  bool Wheel(bool down, int notches) const;
  // kitty only: a second tab in the same window, running `argv`, the focus staying where it is;
  // and the focus moved to tab `index` (0 is the program's).
  bool OpenKittyTab(const std::vector<std::string>& argv) const;
  bool FocusKittyTab(int index) const;

 private:
  std::optional<std::string> KittyText() const;
  std::optional<std::string> XtermPrint() const;

  Kind kind_;
  const XServer& x_;
  std::string dir_;
  std::string runtime_;  // kitty's runtime directory, which holds its socket
  Child terminal_;
  pid_t program_ = -1;
  std::string window_;
  int cell_width_ = 0;
  int cell_height_ = 0;
  int extra_width_ = 0;  // pixels beyond the cells
  int extra_height_ = 0;
  ShownScreen last_;
};

}  // namespace realterm
