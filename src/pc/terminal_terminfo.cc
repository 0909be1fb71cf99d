// The terminfo entry: set up, read and freed; the one file that needs ncurses' headers.
#include "pc/terminal_terminfo.h"

#include <algorithm>

// ncurses' function-like macros (clear, erase, move...) would take over names used elsewhere;
// only the terminfo functions are needed.
#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace pc {

bool UseTerminfo(const char* term, int fd) {
  DropTerminfo();
  int error = 0;
  return setupterm(term, fd, &error) == OK;
}

void DropTerminfo() {
  if (cur_term == nullptr) return;
  del_curterm(cur_term);
  cur_term = nullptr;
}

std::string TerminfoString(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return WithoutPadding(value);
}

bool TerminfoFlag(const char* name) { return tigetflag(name) > 0; }

int TerminfoNumber(const char* name) {
  const int value = tigetnum(name);
  return value >= 0 ? value : -1;
}

std::string WithoutPadding(std::string_view capability) {
  std::string out;
  out.reserve(capability.size());
  size_t i = 0;
  while (i < capability.size()) {
    if (capability[i] == '$' && i + 1 < capability.size() && capability[i + 1] == '<') {
      const size_t close = capability.find('>', i + 2);
      if (close != std::string_view::npos &&
          std::all_of(capability.begin() + static_cast<ptrdiff_t>(i) + 2,
                      capability.begin() + static_cast<ptrdiff_t>(close), [](char c) {
                        return (c >= '0' && c <= '9') || c == '.' || c == '*' || c == '/';
                      })) {
        i = close + 1;
        continue;
      }
    }
    out += capability[i++];
  }
  return out;
}

std::string ExpandCapability(const std::string& format, int p1, int p2) {
  if (format.empty()) return {};
  const char* expanded = tiparm(format.c_str(), p1, p2);
  return expanded == nullptr ? std::string() : std::string(expanded);
}

}  // namespace pc
