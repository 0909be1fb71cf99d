// The chapter view's page buffer: a count of rows and sparse checkpoints made in one pass, rows
// read back on demand.
#include "viewer/page_text.h"

#include <algorithm>
#include <cstring>

namespace viewer {

PageText p_text;

void PageText::Load(pc::Stream& ftext, int64_t begin, int64_t end, const Progress& progress) {
  stream_ = &ftext;
  size_ = 0;
  checkpoints_.clear();
  checkpoints_.shrink_to_fit();
  next_checkpoint_ = 0;
  line_size_ = 0;
  for (Stretch& s : stretches_) s.index = UINT64_MAX;
  progress_ = progress ? &progress : nullptr;
  empty_at_ = std::max<int64_t>(begin, 0);
  // A read error in one chapter must not hide the others.
  ftext.ClearError();
  if (ftext.Seek(begin) == 0) ftext.SkipLines(kRowChars, end, *this);
  ftext.ClearError();
  progress_ = nullptr;
}

void PageText::NoteCheckpoints(int64_t offset, uint64_t rows) {
  // Row k of a line starts k rows' characters after it: the lines told of by their lengths hold
  // no CR before their ends.
  for (; next_checkpoint_ < size_ + rows; next_checkpoint_ += kCheckpointRows) {
    checkpoints_.push_back(offset + static_cast<int64_t>((next_checkpoint_ - size_) * kRowChars));
  }
}

void PageText::RowStart(int64_t physical_offset, bool continues_line) {
  if (!continues_line) line_size_ = size_;
  if (size_ == next_checkpoint_) {
    checkpoints_.push_back(physical_offset);
    next_checkpoint_ += kCheckpointRows;
  }
  ++size_;
}

void PageText::PlainLines(const pc::PlainLine* lines, size_t count, size_t width) {
  if (width != kRowChars) {  // not this buffer's rows: never so, but then the slow way is right
    RowSink::PlainLines(lines, count, width);
    return;
  }
  for (size_t i = 0; i < count; ++i) CountLine(lines[i].physical_offset, lines[i].rows);
}

// Nearly every line of a chapter comes here: its rows from its length, and a checkpoint now and
// then.
void PageText::EvenLines(int64_t base, const uint32_t* starts, size_t count, size_t ending,
                         size_t width) {
  if (width != kRowChars) {
    RowSink::EvenLines(base, starts, count, ending, width);
    return;
  }
  for (size_t k = 0; k < count; ++k) {
    const uint64_t chars = starts[k + 1] - starts[k] - ending;
    CountLine(base + starts[k], chars <= kRowChars ? 1 : (chars - 1) / kRowChars + 1);
  }
}

// A line spoiled by a read error is not shown in part.
void PageText::LineSpoiled() {
  size_ = line_size_;
  const uint64_t kept = (size_ + kCheckpointRows - 1) / kCheckpointRows;
  checkpoints_.resize(kept);
  next_checkpoint_ = kept * kCheckpointRows;
}

void PageText::Reading(int64_t physical_offset) {
  if (progress_ != nullptr) (*progress_)(physical_offset);
}

// The rows of a stretch are found again from its checkpoint as the load found them.
const PageText::Stretch& PageText::StretchOf(uint64_t index) {
  Stretch* oldest = &stretches_[0];
  for (Stretch& s : stretches_) {
    if (s.index == index) {
      s.last_used = ++uses_;
      return s;
    }
    if (s.last_used < oldest->last_used) oldest = &s;
  }
  Stretch& s = *oldest;
  s.index = index;
  s.last_used = ++uses_;
  const uint64_t first = index * kCheckpointRows;
  const uint64_t rows = std::min(kCheckpointRows, size_ - first);
  int64_t at = checkpoints_[index];
  uint64_t r = 0;
  for (; r < rows && at >= 0; ++r) {
    s.starts[r] = at;
    if (r + 1 < rows) stream_->ReadRow(at, kRowChars, nullptr, &at);
  }
  for (; r < rows; ++r) s.starts[r] = -1;
  stream_->ClearError();
  return s;
}

Row PageText::operator[](uint64_t r) {
  Row row;
  row.fill(' ');
  row[kRowChars] = '\n';
  row[kRowChars + 1] = '\0';
  if (stream_ == nullptr || r >= size_) return row;
  const int64_t at = StretchOf(r / kCheckpointRows).starts[r % kCheckpointRows];
  if (at < 0) return row;
  int64_t next;
  const size_t chars = stream_->ReadRow(at, kRowChars, row.data(), &next);
  if (std::memchr(row.data(), '\0', chars) != nullptr) {
    std::replace(row.begin(), row.begin() + static_cast<ptrdiff_t>(chars), '\0', ' ');
  }
  stream_->ClearError();
  return row;
}

int64_t PageText::StartOf(uint64_t r) {
  return StretchOf(r / kCheckpointRows).starts[r % kCheckpointRows];
}

int64_t PageText::RowOffset(uint64_t r) {
  if (stream_ == nullptr) return -1;
  if (size_ == 0) return empty_at_;
  const uint64_t row = std::min(r, size_ - 1);
  int64_t offset = StartOf(row);
  if (offset >= 0 && r >= size_) {
    int64_t next;
    stream_->ReadRow(offset, kRowChars, nullptr, &next);
    // A last row without a line feed ends where its reading stopped.
    offset = stream_->Error() ? -1 : next >= 0 ? next : stream_->PhysicalPosition();
  } else if (offset > 0 && row > 0) {
    // A row that goes on with a line starts at its first character; reading it begins right
    // after the row before, at the CRs between them, if any.
    const int64_t before = StartOf(row - 1);
    while (offset - 1 > before && stream_->ByteAt(offset - 1) == '\r') --offset;
  }
  stream_->ClearError();
  return offset;
}

// The checkpoints first, then the starts of the one stretch that can hold the row.
uint64_t PageText::RowAt(int64_t offset) {
  if (size_ == 0) return 0;
  const auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), offset);
  if (after == checkpoints_.begin()) return 0;
  const auto index = static_cast<uint64_t>(after - checkpoints_.begin()) - 1;
  const Stretch& s = StretchOf(index);
  const uint64_t rows = std::min(kCheckpointRows, size_ - index * kCheckpointRows);
  uint64_t r = 0;
  while (r + 1 < rows && s.starts[r + 1] >= 0 && s.starts[r + 1] <= offset) ++r;
  const uint64_t row = index * kCheckpointRows + r;
  // The CRs before a row's first character are read for it.
  if (row + 1 < size_ && RowOffset(row + 1) >= 0 && RowOffset(row + 1) <= offset) return row + 1;
  return row;
}

}  // namespace viewer
