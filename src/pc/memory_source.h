// Bytes in memory as a stream's source: for files already read whole, and for tests, which can
// also make reads in a range of offsets fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/stream.h"

namespace pc {

class MemorySource : public ByteSource {
 public:
  // Holds its own copy of the bytes.
  explicit MemorySource(std::string bytes) : owned_(std::move(bytes)), bytes_(owned_) {}
  // Reads bytes the caller keeps alive for as long as the source.
  static std::unique_ptr<MemorySource> Borrowing(std::string_view bytes);

  // Neither copied nor moved: the view would go on pointing into the string it was made from.
  MemorySource(const MemorySource&) = delete;
  MemorySource& operator=(const MemorySource&) = delete;

  // Reads that start in [from, to) fail; reads that would run into it stop short of it.
  void FailReads(int64_t from, int64_t to) {
    fail_from_ = from;
    fail_to_ = to;
  }

  long ReadAt(int64_t offset, char* buf, size_t n) override;
  int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }

 private:
  MemorySource() = default;

  std::string owned_;
  std::string_view bytes_;
  int64_t fail_from_ = -1;
  int64_t fail_to_ = -1;
};

// A stream over a copy of the bytes.
inline Stream MemoryStream(std::string bytes, StreamMode mode) {
  return Stream(std::make_unique<MemorySource>(std::move(bytes)), mode);
}

}  // namespace pc
