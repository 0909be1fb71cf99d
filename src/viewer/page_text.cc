// The chapter view's page buffer: a line index built in one pass, rows read back on demand.
#include "viewer/page_text.h"

#include <algorithm>

namespace viewer {

PageText p_text;

void PageText::Load(pc::Stream& ftext, int64_t begin, int64_t end) {
  stream_ = &ftext;
  blocks_.clear();
  entries_ = 0;
  last_ = nullptr;
  rows_before_stride_.clear();
  size_ = 0;
  hint_entry_ = 0;
  hint_first_row_ = 0;
  // A read error in one chapter must not hide the others.
  ftext.ClearError();
  if (ftext.Seek(begin) == 0) ftext.SkipLines(kRowChars, end, *this);
  ftext.ClearError();
}

// Called for every row of a chapter, so kept short: most rows join their line's entry or begin
// one in the current block.
void PageText::RowStart(int64_t physical_offset, bool continues_line) {
  ++size_;
  if (continues_line && last_ != nullptr && (*last_ & kMaxRun) < kMaxRun) {
    ++*last_;
    return;
  }
  if (entries_ % kStrideEntries == 0) NewStride();
  line_entry_ = entries_;
  line_first_row_ = size_ - 1;
  last_ = &EntryAt(entries_);
  *last_ = static_cast<uint64_t>(physical_offset) << kCountBits | 1;
  ++entries_;
}

void PageText::NewStride() {
  if (entries_ / kBlockEntries == blocks_.size()) {
    blocks_.push_back(std::make_unique_for_overwrite<Entry[]>(kBlockEntries));
  }
  rows_before_stride_.push_back(size_ - 1);
}

// A line spoiled by a read error is not shown in part; it began an entry of its own.
void PageText::LineSpoiled() {
  entries_ = line_entry_;
  size_ = line_first_row_;
  last_ = entries_ > 0 ? &EntryAt(entries_ - 1) : nullptr;
  rows_before_stride_.resize((entries_ + kStrideEntries - 1) / kStrideEntries);
}

std::pair<size_t, uint64_t> PageText::Locate(uint64_t r) {
  size_t e = hint_entry_;
  uint64_t first = hint_first_row_;
  if (r < first || r - first > kStrideEntries) {
    const auto stride = std::upper_bound(rows_before_stride_.begin(), rows_before_stride_.end(), r);
    const size_t s = static_cast<size_t>(stride - rows_before_stride_.begin()) - 1;
    e = s * kStrideEntries;
    first = rows_before_stride_[s];
  }
  for (;;) {
    const uint64_t count = EntryAt(e) & kMaxRun;
    if (r < first + count) break;
    first += count;
    ++e;
  }
  hint_entry_ = e;
  hint_first_row_ = first;
  return {e, first};
}

Row PageText::operator[](uint64_t r) {
  Row row;
  row.fill(' ');
  row[kRowChars] = '\n';
  row[kRowChars + 1] = '\0';
  if (stream_ == nullptr || r >= size_) return row;
  const auto [e, first] = Locate(r);
  const auto offset = static_cast<int64_t>(EntryAt(e) >> kCountBits);
  if (stream_->Seek(offset) != 0) return row;
  char c;
  bool readable = true;
  for (uint64_t skip = (r - first) * kRowChars; skip > 0 && readable; --skip) {
    readable = stream_->Read(&c, 1, 1) == 1;
  }
  for (int i = 0; readable && i < kRowChars; ++i) {
    if (stream_->Read(&c, 1, 1) != 1 || c == '\n') break;
    row[i] = c == '\0' ? ' ' : c;
  }
  stream_->ClearError();
  return row;
}

}  // namespace viewer
