// The book's files as the reader reads them: their names, their limits, and the readers of the
// contents file and the offsets file, which the reader and `chitalka-index --check` both use.
//
// A book is three files: the document (code page 866, CR LF line ends), the contents file
// head.txt (one chapter title per line, read in text mode) and the offsets file curs.dat (where
// each chapter starts in the document, and where the last one ends; read in binary mode).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pc/stream.h"

namespace book {

inline constexpr char kHeadFileName[] = "head.txt";
inline constexpr char kCursFileName[] = "curs.dat";

// Characters of a document line: one row of the chapter view shows no more.
inline constexpr size_t kMaxLineLength = 78;
// Characters of a title: one row of the contents list shows no more.
inline constexpr size_t kMaxTitleLength = 79;
// Bytes of a contents entry (a title blank-filled to 79 characters, a line feed, the
// terminator), and so the room one read of a line of head.txt has: 81 characters at most.
inline constexpr size_t kEntrySize = 82;

// One read of a line of head.txt.
struct HeadRow {
  // Up to the first zero byte or the line feed: the title as shown, before it is cut to 79.
  std::string_view text;
  // Characters the read took, the line end not counted; text-mode positions count CR LF as one
  // line feed.
  size_t length;
  // False when the read stopped at the room's end, so that the line goes on in the next row, or
  // at the end of a file whose last line has no line end.
  bool has_line_end;
};

// Reads head.txt, a text-mode stream, a row at a time as the reader does: a line longer than 81
// characters comes as several rows.
class HeadRows {
 public:
  explicit HeadRows(pc::Stream& head) : head_(head) {}
  HeadRows(const HeadRows&) = delete;
  HeadRows& operator=(const HeadRows&) = delete;

  // The next row, valid until the next call; nullptr at the end of the file or after an error.
  const HeadRow* Next();

 private:
  pc::Stream& head_;
  std::array<char, kEntrySize> room_{};
  HeadRow row_{};
};

// The values curs.dat holds, up to `count` of them: little-endian signed 32-bit, as stored.
// Fewer when the file ends first.
std::vector<int32_t> ReadOffsetValues(pc::Stream& curs, size_t count);

}  // namespace book
