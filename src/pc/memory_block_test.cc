#include "pc/memory_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace pc {
namespace {

TEST(MemoryBlockTest, EitherResidencyGivesZeroedWritableMemoryThatMovesWithTheBlock) {
  constexpr size_t kBytes = 3 * 4096 + 100;  // not a whole number of pages
  for (const Residency residency : {Residency::kOnFirstTouch, Residency::kAtOnce}) {
    std::vector<MemoryBlock> blocks;
    blocks.emplace_back(kBytes, residency);
    auto* bytes = static_cast<unsigned char*>(blocks[0].data());
    ASSERT_NE(bytes, nullptr);
    const std::vector<unsigned char> zeros(kBytes, 0);
    EXPECT_EQ(std::memcmp(bytes, zeros.data(), kBytes), 0);
    for (size_t i = 0; i < kBytes; ++i) bytes[i] = static_cast<unsigned char>(i);
    // Growing the vector moves the block: the same memory, still owned once.
    for (int i = 0; i < 8; ++i) blocks.emplace_back(4096, residency);
    EXPECT_EQ(blocks[0].data(), bytes);
    EXPECT_EQ(bytes[kBytes - 1], static_cast<unsigned char>(kBytes - 1));
    MemoryBlock moved = std::move(blocks[0]);
    EXPECT_EQ(moved.data(), bytes);
    EXPECT_EQ(blocks[0].data(), nullptr);
  }
}

}  // namespace
}  // namespace pc
