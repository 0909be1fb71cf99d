// The chapter view's page buffer: where each line of the open chapter starts in the document and
// how many rows it fills, and each row itself, read from the document when it is shown.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "pc/memory_block.h"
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

  // Where row r starts in the document as stored: the offset of the first byte read for it (a
  // carriage return may stand there, before its first character). Past the last row, the end of
  // the chapter's text: the offset after the last row's characters and their line feed. -1 when
  // the document can no longer be read there.
  int64_t RowOffset(uint64_t r);

  // The row that shows the character stored at `offset`: the last row that starts at or before
  // it. 0 for an offset before the first row, and the last row for one past the end.
  uint64_t RowAt(int64_t offset);

 private:
  // One entry, 4 bytes, a line: how far its first byte lies past the previous entry's (24 bits)
  // and the rows it fills (8 bits). A line of more rows takes an entry for every 255 of them, so
  // that a row is never more than 254 rows' characters away from the offset it is read from; a
  // gap too wide for 24 bits (a run of megabytes of CRs) is bridged by entries of no rows.
  using Entry = uint32_t;
  static constexpr int kCountBits = 8;
  static constexpr Entry kMaxRun = (Entry{1} << kCountBits) - 1;
  static constexpr uint64_t kMaxGap = (uint64_t{1} << (32 - kCountBits)) - 1;
  // Entries in fixed blocks, so a long chapter never needs a copy of all it has indexed.
  static constexpr size_t kBlockEntries = size_t{1} << 16;
  // Every kStrideEntries entries, where the first of them starts and the rows before it, to find
  // a row and its offset without summing from the chapter's start.
  static constexpr size_t kStrideEntries = 1024;
  struct Stride {
    int64_t offset;
    uint64_t rows_before;
  };
  // Where a row's entry is: the entry, the row it starts with, and its offset.
  struct Place {
    size_t entry;
    uint64_t first_row;
    int64_t offset;
  };

  void RowStart(int64_t physical_offset, bool continues_line) override;
  void PlainLines(const pc::PlainLine* lines, size_t count, size_t width) override;
  void EvenLines(int64_t base, const uint32_t* starts, size_t count, size_t ending,
                 size_t width) override;
  // A line's rows as RowStart takes them, from its first row's offset.
  void LineOfRows(int64_t offset, uint64_t rows, size_t width);
  void LineSpoiled() override;
  // Appends an entry for rows from `offset` on, bridging a gap too wide for one entry.
  void Append(int64_t offset, Entry rows);
  Entry& EntryAt(size_t e) {
    return static_cast<Entry*>(blocks_[e / kBlockEntries].data())[e % kBlockEntries];
  }
  Place Locate(uint64_t r);
  // Puts the stream at the first byte of row r; false when the document cannot be read there.
  bool SeekRow(uint64_t r);

  pc::Stream* stream_ = nullptr;
  std::vector<pc::MemoryBlock> blocks_;
  std::vector<Stride> strides_;
  size_t entries_ = 0;
  uint64_t size_ = 0;
  int64_t last_offset_ = 0;  // of the last entry
  Entry* last_ = nullptr;    // the entry the next row of the same line may join
  // The state before the last line began, to drop it if a read error spoils it.
  size_t line_entries_ = 0;
  uint64_t line_size_ = 0;
  int64_t line_last_offset_ = 0;
  Entry* line_last_ = nullptr;
  // The last row found, since the paints ask for rows in order.
  static constexpr Place kNoHint{0, UINT64_MAX, 0};
  Place hint_ = kNoHint;
  int64_t empty_at_ = 0;  // where a chapter of no rows would have begun
};

// The chapter now open, filled anew by every TextView call.
extern PageText p_text;

}  // namespace viewer
