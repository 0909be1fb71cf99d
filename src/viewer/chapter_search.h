// Searching the open chapter and the whole book: where the next or previous match is, wrapping
// once around the chapter or the book, and which cells of the rows on screen a match covers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "pc/stream.h"
#include "viewer/page_text.h"
#include "viewer/text_search.h"

namespace viewer {

// A match found: where it starts in the document as stored, and whether the search went round
// the end (of the chapter, or of the book) to find it.
struct Match {
  int64_t offset = 0;
  bool wrapped = false;
};

// The first match in the chapter that starts at or after `from`, else the first from the top of
// the chapter (wrapped).
std::optional<Match> NextInChapter(PageText& text, DocumentSearch& search,
                                   const SearchPattern& pattern, int64_t from);
// The last match that starts before `before`, else the last in the chapter (wrapped).
std::optional<Match> PreviousInChapter(PageText& text, DocumentSearch& search,
                                       const SearchPattern& pattern, int64_t before);

// A match in the book: its chapter and where it starts.
struct BookMatch {
  int32_t chapter = 0;
  int64_t offset = 0;
  bool wrapped = false;
};

// Where chapter k's text may lie as stored, as the chapter view reads it: from its offset to the
// end of the line in which the next chapter's offset falls (a line that starts before it is
// read whole), cut at the end of the document. Empty when the next offset is not past this one.
struct ChapterSpan {
  int64_t begin = 0;
  int64_t end = 0;
};
ChapterSpan SpanOfChapter(DocumentSearch& search, const std::vector<int32_t>& kursor, int32_t k,
                          int64_t document_size);

// The first match in chapter `from_chapter` at or after `from_offset`, or in a chapter after it,
// wrapping to the first chapter once and ending where it began. A match the chapter view would
// not show (past a byte 0x1A that ends its chapter) is passed over.
std::optional<BookMatch> SearchBook(DocumentSearch& search, const std::vector<int32_t>& kursor,
                                    int32_t chapters, const SearchPattern& pattern,
                                    int32_t from_chapter, int64_t from_offset);

// Which of the 78 cells of each row in [top, top + rows) show part of a match.
using RowMarks = std::array<bool, kRowChars>;
std::vector<RowMarks> MarkMatches(PageText& text, pc::Stream& ftext, const SearchPattern& pattern,
                                  uint64_t top, uint64_t rows);

}  // namespace viewer
