// Blocks of memory taken straight from the system, resident page by page as they are first
// touched, or all at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

// Touching fresh pages one by one costs a fault each, and on some machines every trip into the
// kernel also slows the code that runs after it; a block known to be filled soon is better made
// resident in one call.
enum class Residency : uint8_t { kOnFirstTouch, kAtOnce };

class MemoryBlock {
 public:
  // Throws std::bad_alloc when the system has no room.
  MemoryBlock(size_t bytes, Residency residency);
  ~MemoryBlock();
  MemoryBlock(MemoryBlock&& other) noexcept : data_(other.data_), bytes_(other.bytes_) {
    other.data_ = nullptr;
  }
  MemoryBlock& operator=(MemoryBlock&&) = delete;
  MemoryBlock(const MemoryBlock&) = delete;
  MemoryBlock& operator=(const MemoryBlock&) = delete;

  // Zero bytes to begin with.
  void* data() const { return data_; }

 private:
  void* data_;
  size_t bytes_;
};

}  // namespace pc
