// Memory blocks mapped from the system.
#include "pc/memory_block.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace pc {

MemoryBlock::MemoryBlock(size_t bytes, Residency residency) : bytes_(bytes) {
  const int populate = residency == Residency::kAtOnce ? MAP_POPULATE : 0;
  data_ =
      mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | populate, -1, 0);
  if (data_ == MAP_FAILED) throw std::bad_alloc();
}

// Unmapping what was mapped here fails only if memory is already corrupt.
MemoryBlock::~MemoryBlock() {
  if (data_ != nullptr && munmap(data_, bytes_) != 0) std::abort();
}

}  // namespace pc
