// The chapter view's page buffer: how many rows the open chapter has, where every 256th of them
// starts in the document, and the rows themselves, read from the document when they are shown.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "book/book_format.h"
#include "pc/stream.h"

namespace viewer {

// A row shows 78 characters; a longer line goes on in the rows after it.
constexpr int kRowChars = static_cast<int>(book::kMaxLineLength);
// A row as the paints print it: 78 characters, a line feed, a terminator.
using Row = std::array<char, kRowChars + 2>;

class PageText : private pc::RowSink {
 public:
  // Told now and then while a chapter loads: the physical offset reached so far.
  using Progress = std::function<void(int64_t physical_offset)>;

  // Indexes the chapter that starts at `begin`: line after line while the stream's position is
  // below `end`, so a line that starts below it is taken whole. A read error, the end of the file
  // or a 0x1A ends the chapter early. An error left on the stream by earlier reading is cleared
  // first, and one met here is cleared after, so that the rows found can still be read.
  // `progress`, when given, is called each time a stretch of the document has been read.
  void Load(pc::Stream& ftext, int64_t begin, int64_t end, const Progress& progress = nullptr);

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
  // Rows between two checkpoints: a row is never further than this from one whose start is kept.
  static constexpr uint64_t kCheckpointRows = 256;
  // The starts of every row of one stretch between checkpoints, found again from its checkpoint
  // when a row in it is wanted. A screen and the rows a key brings in lie in two of them at most;
  // the others keep the stretches just left, so that going back costs nothing.
  struct Stretch {
    uint64_t index = UINT64_MAX;  // which stretch: its first row / kCheckpointRows
    uint64_t last_used = 0;
    std::array<int64_t, kCheckpointRows> starts{};  // -1 where the row could not be read again
  };
  static constexpr size_t kStretches = 4;

  void RowStart(int64_t physical_offset, bool continues_line) override;
  void PlainLines(const pc::PlainLine* lines, size_t count, size_t width) override;
  void EvenLines(int64_t base, const uint32_t* starts, size_t count, size_t ending,
                 size_t width) override;
  // Only the checkpoints' rows need their starts told.
  uint64_t RowsToPass() const override { return next_checkpoint_ - size_; }
  void PassRows(uint64_t count) override { size_ += count; }
  void LineSpoiled() override;
  void Reading(int64_t physical_offset) override;
  // Counts a line of `rows` rows starting at `offset`, noting the checkpoints among them.
  void CountLine(int64_t offset, uint64_t rows) {
    if (size_ + rows > next_checkpoint_) NoteCheckpoints(offset, rows);
    size_ += rows;
  }
  void NoteCheckpoints(int64_t offset, uint64_t rows);
  const Stretch& StretchOf(uint64_t index);
  int64_t StartOf(uint64_t r);  // where row r's first character (or line feed) is read from

  pc::Stream* stream_ = nullptr;
  uint64_t size_ = 0;
  std::vector<int64_t> checkpoints_;  // where rows 0, 256, 512... start
  uint64_t next_checkpoint_ = 0;      // the row the next checkpoint is for
  // The rows before the last line that began row by row, to drop it if a read error spoils it.
  uint64_t line_size_ = 0;
  const Progress* progress_ = nullptr;
  std::array<Stretch, kStretches> stretches_{};
  uint64_t uses_ = 0;
  int64_t empty_at_ = 0;  // where a chapter of no rows would have begun
};

// The chapter now open, filled anew by every TextView call.
extern PageText p_text;

}  // namespace viewer
