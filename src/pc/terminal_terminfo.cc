// Setting up and freeing the terminfo entry; the one file that needs term.h and its macros.
#include "pc/terminal_terminfo.h"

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

}  // namespace pc
