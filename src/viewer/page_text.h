// The chapter view's page buffer: where each row of the open chapter starts in the document, and
// each row itself, read from the document when it is shown.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "pc/stream.h"

namespace viewer {

// A row shows 78 characters; a longer line goes on in the rows after it.
constexpr int kRowChars = 78;
// A row as the paints print it: 78 characters, a line feed, a terminator.
using Row = std::array<char, kRowChars + 2>;

class PageText : private pc::RowSink {
 public:
  // Indexes the chapter that starts at `begin`: line after line while the stream's position is
  // below `end`, so a line that starts below it is taken whole. A read error, the end of the file
  // or a 0x1A ends the chapter early. An error left on the stream by earlier reading is cleared
  // first, and one met here is cleared after, so that the rows found can still be read.
  void Load(pc::Stream& ftext, int64_t begin, int64_t end);

  // Rows in the chapter.
  uint64_t size() const { return size_; }

  // Row r, read from the document: its characters (a zero byte shown as the blank the PC's font
  // draws for it), blanks up to 78 characters, and a line feed. A row that can no longer be read
  // shows blank.
  Row operator[](uint64_t r);

 private:
  // 8 bytes a row, in fixed blocks, so a long chapter never needs a copy of all it has indexed.
  static constexpr size_t kBlockRows = size_t{1} << 15;

  void RowStart(int64_t physical_offset) override;
  int64_t StartOf(uint64_t r) const { return blocks_[r / kBlockRows][r % kBlockRows]; }

  pc::Stream* stream_ = nullptr;
  std::vector<std::unique_ptr<int64_t[]>> blocks_;
  uint64_t size_ = 0;
};

// The chapter now open, filled anew by every TextView call.
extern PageText p_text;

}  // namespace viewer
