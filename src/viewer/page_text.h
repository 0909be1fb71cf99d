// The chapter view's page buffer: where each line of the open chapter starts in the document and
// how many rows it fills, and each row itself, read from the document when it is shown.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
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
  // One entry, 8 bytes, a line: the physical offset of its first byte (56 bits) and the rows it
  // fills (8 bits). A line of more rows takes an entry for every 255 of them, so that a row is
  // never more than 254 rows' characters away from the offset it is read from.
  using Entry = uint64_t;
  static constexpr int kCountBits = 8;
  static constexpr uint64_t kMaxRun = (uint64_t{1} << kCountBits) - 1;
  // Entries in fixed blocks, so a long chapter never needs a copy of all it has indexed.
  static constexpr size_t kBlockEntries = size_t{1} << 15;
  // Every kStrideEntries entries, the number of rows before them, to find a row's entry quickly.
  static constexpr size_t kStrideEntries = 1024;

  void RowStart(int64_t physical_offset, bool continues_line) override;
  void LineSpoiled() override;
  // Makes room for the next kStrideEntries entries and notes the rows before them.
  [[gnu::noinline]] void NewStride();
  Entry& EntryAt(size_t e) { return blocks_[e / kBlockEntries][e % kBlockEntries]; }
  // The entry that holds row r, and the row it starts with.
  std::pair<size_t, uint64_t> Locate(uint64_t r);

  pc::Stream* stream_ = nullptr;
  std::vector<std::unique_ptr<Entry[]>> blocks_;
  size_t entries_ = 0;
  Entry* last_ = nullptr;  // the entry the next row may join
  size_t line_entry_ = 0;  // where the last line began
  uint64_t line_first_row_ = 0;
  std::vector<uint64_t> rows_before_stride_;
  uint64_t size_ = 0;
  // The last row found, since the paints ask for rows in order.
  size_t hint_entry_ = 0;
  uint64_t hint_first_row_ = 0;
};

// The chapter now open, filled anew by every TextView call.
extern PageText p_text;

}  // namespace viewer
