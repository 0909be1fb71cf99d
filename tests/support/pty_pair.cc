// Opening and reading a pseudo-terminal for tests.
#include "support/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace test_support {

bool OpenPty(PtyPair& pair, uint16_t rows, uint16_t cols, std::string& error) {
  // The error text is built before ClosePty runs, since its close calls could change errno. Every
  // failure after posix_openpt therefore also gives back the master.
  auto fail = [&](const char* what) {
    error = std::string(what) + ": " + std::strerror(errno);
    ClosePty(pair);
    return false;
  };
  pair.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pair.master < 0) return fail("posix_openpt");
  char slave_name[128];
  if (grantpt(pair.master) != 0 || unlockpt(pair.master) != 0 ||
      ptsname_r(pair.master, slave_name, sizeof slave_name) != 0) {
    return fail("grantpt/unlockpt/ptsname");
  }
  winsize size{};
  size.ws_row = rows;
  size.ws_col = cols;
  // Set before the slave is opened, so whoever uses the slave finds the wanted size from the
  // start.
  if (ioctl(pair.master, TIOCSWINSZ, &size) != 0) return fail("TIOCSWINSZ");
  pair.slave = open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pair.slave < 0) return fail("open slave");
  return true;
}

void ClosePty(PtyPair& pair) {
  for (int* fd : {&pair.master, &pair.slave}) {
    // The -1 left behind makes a second ClosePty do nothing, instead of closing a number the
    // process may have reused.
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

std::string ReadUntilQuiet(int master, int quiet_ms) {
  std::string out;
  pollfd fd = {master, POLLIN, 0};
  char buffer[4096];
  // The wait starts afresh after each chunk, so quiet_ms bounds the silence and not the whole
  // call. A timeout, a poll error or a hangup with no data left ends the loop.
  while (poll(&fd, 1, quiet_ms) > 0 && (fd.revents & POLLIN) != 0) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace test_support
