// The chapter view's page buffer: a row index built in one pass, rows read back on demand.
#include "viewer/page_text.h"

namespace viewer {

PageText p_text;

void PageText::Load(pc::Stream& ftext, int64_t begin, int64_t end) {
  stream_ = &ftext;
  blocks_.clear();
  size_ = 0;
  // A read error in one chapter must not hide the others.
  ftext.ClearError();
  if (ftext.Seek(begin) == 0) {
    while (ftext.Tell() < end) {
      const uint64_t before = size_;
      if (!ftext.SkipLine(kRowChars, *this)) {
        size_ = before;  // a line spoiled by a read error is not shown in part
        break;
      }
    }
  }
  ftext.ClearError();
}

void PageText::RowStart(int64_t physical_offset) {
  if (size_ / kBlockRows == blocks_.size()) {
    blocks_.push_back(std::make_unique_for_overwrite<int64_t[]>(kBlockRows));
  }
  blocks_[size_ / kBlockRows][size_ % kBlockRows] = physical_offset;
  ++size_;
}

Row PageText::operator[](uint64_t r) {
  Row row;
  row.fill(' ');
  row[kRowChars] = '\n';
  row[kRowChars + 1] = '\0';
  if (stream_ == nullptr || r >= size_ || stream_->Seek(StartOf(r)) != 0) return row;
  for (int i = 0; i < kRowChars; ++i) {
    char c;
    if (stream_->Read(&c, 1, 1) != 1 || c == '\n') break;
    row[i] = c == '\0' ? ' ' : c;
  }
  stream_->ClearError();
  return row;
}

}  // namespace viewer
