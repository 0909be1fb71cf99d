// Bytes in memory as a stream's source.
#include "pc/memory_source.h"

#include <algorithm>

namespace pc {

// Serves reads by offset from a view of bytes, which a borrowing source leaves unowned.
std::unique_ptr<MemorySource> MemorySource::Borrowing(std::string_view bytes) {
  std::unique_ptr<MemorySource> source(new MemorySource());
  source->bytes_ = bytes;
  return source;
}

long MemorySource::ReadAt(int64_t offset, char* buf, size_t n) {
  if (offset < 0) return -1;
  if (fail_from_ >= 0 && offset < fail_to_) {
    if (offset >= fail_from_) return -1;
    // With failures from 10 to 20, a read of 8 at 6 shrinks to 4; the next, at 10, fails.
    n = std::min(n, static_cast<size_t>(fail_from_ - offset));
  }
  // Returning here also keeps the subtraction below from wrapping.
  if (offset >= static_cast<int64_t>(bytes_.size())) return 0;
  const size_t got = std::min(n, bytes_.size() - static_cast<size_t>(offset));
  bytes_.copy(buf, got, static_cast<size_t>(offset));
  return static_cast<long>(got);
}

}  // namespace pc
