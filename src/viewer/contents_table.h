// The contents table: every chapter title read at start-up, kept at about the cost of its text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "book/book_format.h"
#include "pc/memory_block.h"

namespace viewer {

// One contents entry as the screens write it: a title normalised to 79 visible characters and a
// line feed, terminated.
constexpr int kEntrySize = static_cast<int>(book::kEntrySize);
constexpr int kTitleWidth = static_cast<int>(book::kMaxTitleLength);
using Entry = std::array<char, kEntrySize>;

// `buf_hed`, the contents table. A contents file may hold millions of lines, most of them short
// or empty, so an entry is not kept as its 82 bytes: the title's characters (without the blanks
// that fill it to 79) go into blocks of text, and the entry is one word saying where they are.
// Both grow block by block, so a long table is never copied to grow and never holds slack beyond
// its last two blocks.
class ContentsTable {
 public:
  // Appends a title of at most 79 characters; more are cut.
  void Add(std::string_view title);

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  // Entry k, normalised; k must be below size().
  Entry operator[](size_t k) const;
  // Entry k's characters without the blanks that fill it.
  std::string_view Title(size_t k) const;

 private:
  // An entry's word: where its text starts among all the text blocks, and its length.
  static constexpr int kLengthBits = 7;
  static_assert(kTitleWidth < (1 << kLengthBits));
  static constexpr size_t kBlockEntries = size_t{1} << 16;
  // A title never spans two text blocks: one that does not fit what is left starts the next.
  static constexpr size_t kTextBlockBytes = size_t{1} << 20;

  uint64_t WordAt(size_t k) const {
    return static_cast<const uint64_t*>(entry_blocks_[k / kBlockEntries].data())[k % kBlockEntries];
  }

  std::vector<pc::MemoryBlock> entry_blocks_;
  std::vector<pc::MemoryBlock> text_blocks_;
  size_t count_ = 0;
  size_t text_used_ = 0;  // bytes used in the last text block
};

}  // namespace viewer
