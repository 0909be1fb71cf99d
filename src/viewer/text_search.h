// Finding text in the document: a pattern matched without regard to case, in code page 866, over
// the document's bytes as they are stored, read through the stream a block at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/stream.h"

namespace viewer {

// The longest text a search looks for.
constexpr size_t kMaxSearchChars = 60;

// A byte as matching sees it: Latin and Cyrillic capitals as their small letters (Ё as ё, and Є,
// Ї, Ў as є, ї, ў), a zero byte and the no-break space (0xFF) as the blank the screen shows for
// them; every other byte as itself.
uint8_t FoldCase(uint8_t c);

// What to look for: the typed text in code page 866, folded. Carriage returns and line feeds never
// belong to it (no shown text holds them); a blank inside it stands for a line end too (see
// DocumentSearch).
class SearchPattern {
 public:
  explicit SearchPattern(std::string_view cp866);
  size_t size() const { return folded_.size(); }
  bool empty() const { return folded_.empty(); }
  const std::string& folded() const { return folded_; }
  // The text as typed.
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::string folded_;
};

// Finds a pattern in a span of the document. The bytes are taken as the chapter view shows them:
// carriage returns are skipped wherever they stand, so a match may run across one that stands
// inside a line, and across the rows a long line wraps onto, which are one run of bytes.
//
// A paragraph is stored as lines, wrapped where a blank stood, so a phrase may be split over two
// of them. A run of blanks inside the pattern, with text on both sides, therefore matches either
// the same blanks within a line or one line end: the blanks that end the line, its CR LF or LF,
// and the blanks that indent the next line. It never matches an empty line (or one of blanks
// alone), which ends a paragraph, nor the end of the span searched. Blanks at either end of the
// pattern match blanks within a line only: there is no word on their far side for a line end to
// join. A match is told by the offset of its first byte as stored, a character of its first row.
class DocumentSearch {
 public:
  // The document is read a block at a time.
  static constexpr size_t kBlockBytes = size_t{256} << 10;

  explicit DocumentSearch(pc::Stream& ftext);
  ~DocumentSearch();
  DocumentSearch(const DocumentSearch&) = delete;
  DocumentSearch& operator=(const DocumentSearch&) = delete;

  // The first match that starts in [from, to) and ends by `text_end`; nothing when there is none
  // or the bytes cannot be read.
  std::optional<int64_t> First(const SearchPattern& pattern, int64_t from, int64_t to,
                               int64_t text_end);
  // The last such match.
  std::optional<int64_t> Last(const SearchPattern& pattern, int64_t from, int64_t to,
                              int64_t text_end);
  // Where the first `byte` in [from, to) stands, or nothing.
  std::optional<int64_t> FindByte(uint8_t byte, int64_t from, int64_t to);
  // The size of the document as stored.
  int64_t Size() { return std::max<int64_t>(ftext_.Size(), 0); }

 private:
  // The bytes [offset, offset + n) as stored (n at most a block and its overlap), fewer at the end
  // of the file, none on a read error; read anew only when the buffer does not hold them. The
  // buffer has room to be read a little past them.
  std::string_view Bytes(int64_t offset, size_t n);

  pc::Stream& ftext_;
  std::unique_ptr<char[]> buffer_;
  int64_t cached_from_ = -1;
  size_t cached_size_ = 0;
  bool cached_to_end_ = false;  // the file ends where the bytes held do
};

// The offsets within `bytes` (stored bytes, carriage returns among them) at which matches of
// `pattern` start, in order: the slow way, a byte at a time, for the screen's few rows and for
// checking the quick way.
std::vector<size_t> MatchesIn(std::string_view bytes, const SearchPattern& pattern);

// A stretch [begin, end) of `bytes` in which part of a match stands within one line.
struct MatchPiece {
  size_t begin = 0;
  size_t end = 0;
  bool operator==(const MatchPiece&) const = default;
};

// The pieces of the match that starts at bytes[start], one for each line it runs over, in order;
// the blanks and the line end between two pieces belong to neither. Empty when no match starts
// there.
std::vector<MatchPiece> PiecesOfMatch(std::string_view bytes, size_t start,
                                      const SearchPattern& pattern);

}  // namespace viewer
