// The contents table in blocks of words and blocks of text.
#include "viewer/contents_table.h"

#include <cstring>

namespace viewer {

void ContentsTable::Add(std::string_view title) {
  // The cut comes before the strip because it can itself leave blanks at the end.
  if (title.size() > static_cast<size_t>(kTitleWidth)) title = title.substr(0, kTitleWidth);
  // The fill gives the trailing blanks back.
  while (!title.empty() && title.back() == ' ') title.remove_suffix(1);

  // True for the first entry too, so entry_blocks_.back() below is the block that entry count_
  // belongs in.
  if (count_ % kBlockEntries == 0) {
    entry_blocks_.emplace_back(kBlockEntries * sizeof(uint64_t), pc::Residency::kOnFirstTouch);
  }
  uint64_t start = 0;
  // An empty title takes no text: its word stays 0, and Title() returns on length 0 before
  // indexing text_blocks_, which may have no block yet.
  if (!title.empty()) {
    if (text_blocks_.empty() || text_used_ + title.size() > kTextBlockBytes) {
      text_blocks_.emplace_back(kTextBlockBytes, pc::Residency::kOnFirstTouch);
      text_used_ = 0;
    }
    char* text = static_cast<char*>(text_blocks_.back().data());
    std::memcpy(text + text_used_, title.data(), title.size());
    // Counts as if the blocks were contiguous: 100 bytes into the third block gives 2 * 1048576 +
    // 100 = 2097252, which Title() splits again by division and remainder.
    start = (text_blocks_.size() - 1) * kTextBlockBytes + text_used_;
    text_used_ += title.size();
  }
  static_cast<uint64_t*>(entry_blocks_.back().data())[count_ % kBlockEntries] =
      start << kLengthBits | title.size();
  ++count_;
}

std::string_view ContentsTable::Title(size_t k) const {
  const uint64_t word = WordAt(k);
  const size_t length = word & ((uint64_t{1} << kLengthBits) - 1);
  if (length == 0) return {};
  const uint64_t start = word >> kLengthBits;
  const char* text = static_cast<const char*>(text_blocks_[start / kTextBlockBytes].data());
  // No terminator follows the characters, since the next title may start right after them.
  return {text + start % kTextBlockBytes, length};
}

Entry ContentsTable::operator[](size_t k) const {
  const std::string_view title = Title(k);
  Entry entry;
  // An empty title's view has a null data pointer, which memcpy must not be given.
  if (!title.empty()) std::memcpy(entry.data(), title.data(), title.size());
  std::memset(entry.data() + title.size(), ' ', kTitleWidth - title.size());
  entry[kTitleWidth] = '\n';
  entry[kTitleWidth + 1] = '\0';
  entry[kTitleWidth + 2] = '\0';
  return entry;
}

}  // namespace viewer
