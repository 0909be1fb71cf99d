// The reader's own state file: where it lives, reading it with a limit, and replacing it whole.
#include "pc/state_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "pc/write_all.h"

namespace pc {
namespace {

std::string Failure(const std::string& what, const std::string& path, int error) {
  return "cannot " + what + " " + path + ": " + std::strerror(error);
}

// Makes `dir` and every missing directory above it, each for its owner alone. False, with errno
// set, when one cannot be made.
bool MakeDirectories(const std::string& dir) {
  if (dir.empty()) return true;
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  const size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeDirectories(dir.substr(0, slash))) {
    return false;
  }
  return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

struct CloseFd {
  void operator()(const int* fd) const { close(*fd); }
};

}  // namespace

std::optional<std::string> StateDirectory(const char* xdg_state_home, const char* home) {
  if (xdg_state_home != nullptr && xdg_state_home[0] == '/') {
    return std::string(xdg_state_home) + "/chitalka";
  }
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/chitalka";
  return std::nullopt;
}

std::optional<std::string> ReadFileWithin(const std::string& path, size_t limit) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  const std::unique_ptr<const int, CloseFd> closer(&fd);
  struct stat st {};
  // A fifo or a device in its place must neither block the reader nor feed it without end.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (static_cast<uint64_t>(st.st_size) > limit) return std::nullopt;
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    // The file may have grown since fstat.
    if (bytes.size() + static_cast<size_t>(n) > limit) return std::nullopt;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

std::optional<std::string> ReplaceFile(const std::string& dir, std::string_view name,
                                       std::string_view bytes) {
  if (!MakeDirectories(dir)) return Failure("make", dir, errno);
  const std::string path = dir + "/" + std::string(name);
  std::string temporary = path + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return Failure("write in", dir, errno);
  bool written = WriteAll(fd, bytes) && fsync(fd) == 0;
  int error = errno;
  if (close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && rename(temporary.c_str(), path.c_str()) == 0) return std::nullopt;
  if (written) error = errno;
  unlink(temporary.c_str());
  return Failure("write", path, error);
}

std::string FullPathOf(std::string_view name) {
  const std::string given(name);
  if (char* resolved = realpath(given.c_str(), nullptr)) {
    std::string full(resolved);
    std::free(resolved);
    return full;
  }
  if (given.starts_with('/')) return given;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return given;
  return std::string(cwd) + "/" + given;
}

}  // namespace pc
