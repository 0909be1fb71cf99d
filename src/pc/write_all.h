// Writing a whole buffer to a file descriptor, where one write() may take only part of it.
#pragma once

#include <cstddef>
#include <string_view>

namespace pc {

// Writes every byte, going on after a partial or interrupted write. False when the descriptor
// fails, or takes nothing, before the end. It calls nothing but write(), so a signal handler may
// use it.
bool WriteAll(int fd, const char* data, size_t size);
inline bool WriteAll(int fd, std::string_view bytes) {
  return WriteAll(fd, bytes.data(), bytes.size());
}

}  // namespace pc
