// The chapter view's page buffer: a line index built in one pass, rows read back on demand.
#include "viewer/page_text.h"

#include <algorithm>

namespace viewer {

PageText p_text;

void PageText::Load(pc::Stream& ftext, int64_t begin, int64_t end) {
  stream_ = &ftext;
  blocks_.clear();
  strides_.clear();
  entries_ = 0;
  size_ = 0;
  last_offset_ = 0;
  last_ = nullptr;
  hint_ = kNoHint;
  empty_at_ = std::max<int64_t>(begin, 0);
  // A read error in one chapter must not hide the others.
  ftext.ClearError();
  if (ftext.Seek(begin) == 0) ftext.SkipLines(kRowChars, end, *this);
  ftext.ClearError();
}

// Called for every row of a chapter, so kept short: most rows join their line's entry or begin
// one close behind the one before.
void PageText::RowStart(int64_t physical_offset, bool continues_line) {
  if (!continues_line) {
    line_entries_ = entries_;
    line_size_ = size_;
    line_last_offset_ = last_offset_;
    line_last_ = last_;
  }
  ++size_;
  if (continues_line && last_ != nullptr && (*last_ & kMaxRun) < kMaxRun) {
    ++*last_;
    return;
  }
  Append(physical_offset, 1);
}

// Nearly every line of a chapter comes here, and takes an entry of its own close behind the one
// before: those go straight into the block, a stride's run at a time. Any other (the first of a
// stride, one of more than 255 rows, one far from the last) goes row by row as RowStart takes it.
void PageText::PlainLines(const pc::PlainLine* lines, size_t count, size_t width) {
  const pc::PlainLine* line = lines;
  const pc::PlainLine* const lines_end = lines + count;
  while (line != lines_end) {
    const size_t in_stride = entries_ % kStrideEntries;
    if (in_stride != 0) {
      Entry* const first = &EntryAt(entries_);
      Entry* entry = first;
      const pc::PlainLine* const run_end =
          line + std::min(kStrideEntries - in_stride, static_cast<size_t>(lines_end - line));
      int64_t last_offset = last_offset_;
      uint64_t size = size_;
      for (; line != run_end; ++line) {
        const auto gap = static_cast<uint64_t>(line->physical_offset - last_offset);
        if (line->rows > kMaxRun || gap > kMaxGap) break;
        *entry++ = static_cast<Entry>(gap << kCountBits) | static_cast<Entry>(line->rows);
        last_offset = line->physical_offset;
        size += line->rows;
      }
      if (entry != first) {
        entries_ += static_cast<size_t>(entry - first);
        last_offset_ = last_offset;
        size_ = size;
        last_ = entry - 1;
      }
      if (line == run_end) continue;
    }
    LineOfRows(line->physical_offset, line->rows, width);
    ++line;
  }
}

// The same for lines given by where they start: an entry's distance is the length of the line
// before, and lines that lie within a span an entry can tell are that close to each other too.
void PageText::EvenLines(int64_t base, const uint32_t* starts, size_t count, size_t ending,
                         size_t width) {
  if (width != kRowChars) {  // not this buffer's rows: never so, but then the slow way is right
    RowSink::EvenLines(base, starts, count, ending, width);
    return;
  }
  size_t k = 0;
  while (k < count) {
    const size_t in_stride = entries_ % kStrideEntries;
    const int64_t offset = base + starts[k];
    const auto gap = static_cast<uint64_t>(offset - last_offset_);
    const size_t n = std::min(kStrideEntries - in_stride, count - k);
    if (in_stride != 0 && gap <= kMaxGap && starts[k + n - 1] - starts[k] <= kMaxGap) {
      Entry* const out = &EntryAt(entries_);
      uint64_t size = size_;
      uint64_t step = gap;
      size_t i = 0;
      for (; i < n; ++i) {
        const uint32_t bytes = starts[k + i + 1] - starts[k + i];
        const uint64_t chars = bytes - ending;
        const uint64_t rows = chars <= kRowChars ? 1 : (chars - 1) / kRowChars + 1;
        if (rows > kMaxRun) break;
        out[i] = static_cast<Entry>(step << kCountBits) | static_cast<Entry>(rows);
        size += rows;
        step = bytes;
      }
      entries_ += i;
      size_ = size;
      if (i > 0) {
        last_offset_ = base + starts[k + i - 1];
        last_ = out + i - 1;
      }
      k += i;
      if (i == n) continue;
    }
    const uint64_t chars = starts[k + 1] - starts[k] - ending;
    LineOfRows(base + starts[k], chars <= kRowChars ? 1 : (chars - 1) / kRowChars + 1, kRowChars);
    ++k;
  }
}

void PageText::LineOfRows(int64_t offset, uint64_t rows, size_t width) {
  RowStart(offset, false);
  for (uint64_t row = 1; row < rows; ++row) {
    RowStart(offset + static_cast<int64_t>(row * width), true);
  }
}

void PageText::Append(int64_t offset, Entry rows) {
  for (;;) {
    if (entries_ % kStrideEntries == 0) {
      if (entries_ / kBlockEntries == blocks_.size()) {
        // A chapter that fills its first block fills most of the next ones too.
        blocks_.emplace_back(kBlockEntries * sizeof(Entry), blocks_.empty()
                                                                ? pc::Residency::kOnFirstTouch
                                                                : pc::Residency::kAtOnce);
      }
      strides_.push_back({offset, size_ - rows});
      last_ = &EntryAt(entries_++);
      *last_ = rows;
      last_offset_ = offset;
      return;
    }
    const auto gap = static_cast<uint64_t>(offset - last_offset_);
    const uint64_t step = std::min(gap, kMaxGap);
    last_ = &EntryAt(entries_++);
    last_offset_ += static_cast<int64_t>(step);
    if (step == gap) {
      *last_ = static_cast<Entry>(step << kCountBits) | rows;
      return;
    }
    *last_ = static_cast<Entry>(step << kCountBits);  // a bridge: no rows
  }
}

// A line spoiled by a read error is not shown in part.
void PageText::LineSpoiled() {
  entries_ = line_entries_;
  size_ = line_size_;
  last_offset_ = line_last_offset_;
  last_ = line_last_;
  strides_.resize((entries_ + kStrideEntries - 1) / kStrideEntries);
}

PageText::Place PageText::Locate(uint64_t r) {
  Place at = hint_;
  if (r < at.first_row || r - at.first_row > kStrideEntries) {
    const auto after =
        std::upper_bound(strides_.begin(), strides_.end(), r,
                         [](uint64_t row, const Stride& s) { return row < s.rows_before; });
    const auto s = static_cast<size_t>(after - strides_.begin()) - 1;
    at = {s * kStrideEntries, strides_[s].rows_before, strides_[s].offset};
  }
  for (;;) {
    const Entry count = EntryAt(at.entry) & kMaxRun;
    if (r < at.first_row + count) break;
    at.first_row += count;
    ++at.entry;
    at.offset = at.entry % kStrideEntries == 0
                    ? strides_[at.entry / kStrideEntries].offset
                    : at.offset + static_cast<int64_t>(EntryAt(at.entry) >> kCountBits);
  }
  hint_ = at;
  return at;
}

bool PageText::SeekRow(uint64_t r) {
  const Place at = Locate(r);
  if (stream_->Seek(at.offset) != 0) return false;
  // The rows of a line before this one, a read at a time.
  char skipped[4096];
  for (uint64_t skip = (r - at.first_row) * kRowChars; skip > 0;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(skip, sizeof skipped));
    if (stream_->Read(skipped, 1, n) != n) return false;
    skip -= n;
  }
  return true;
}

Row PageText::operator[](uint64_t r) {
  Row row;
  row.fill(' ');
  row[kRowChars] = '\n';
  row[kRowChars + 1] = '\0';
  if (stream_ == nullptr || r >= size_) return row;
  if (SeekRow(r)) {
    char c;
    for (int i = 0; i < kRowChars; ++i) {
      if (stream_->Read(&c, 1, 1) != 1 || c == '\n') break;
      row[i] = c == '\0' ? ' ' : c;
    }
  }
  stream_->ClearError();
  return row;
}

int64_t PageText::RowOffset(uint64_t r) {
  if (stream_ == nullptr) return -1;
  if (size_ == 0) return empty_at_;
  const uint64_t row = std::min(r, size_ - 1);
  int64_t offset = -1;
  if (SeekRow(row)) {
    offset = stream_->PhysicalPosition();
    if (r >= size_) {
      char c = 0;
      for (int i = 0; i <= kRowChars && stream_->Read(&c, 1, 1) == 1 && c != '\n'; ++i) {
      }
      offset = stream_->PhysicalPosition();
    }
  }
  stream_->ClearError();
  return offset;
}

uint64_t PageText::RowAt(int64_t offset) {
  uint64_t low = 0;  // starts at or before offset, or is row 0
  uint64_t high = size_;
  while (high - low > 1) {
    const uint64_t mid = low + (high - low) / 2;
    const int64_t start = RowOffset(mid);
    if (start >= 0 && start <= offset) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return low;
}

}  // namespace viewer
