// Searching the open chapter and the whole book.
#include "viewer/chapter_search.h"

#include <algorithm>
#include <string>

namespace viewer {
namespace {

constexpr uint8_t kEndOfFile = 0x1A;
// The most the marks read for the rows on screen: a screen's rows are a few kilobytes unless a
// run of carriage returns stands among them.
constexpr int64_t kMarkSpanLimit = int64_t{1} << 20;

int64_t OffsetOr(const std::vector<int32_t>& kursor, int64_t k, int64_t missing) {
  return k >= 0 && static_cast<uint64_t>(k) < kursor.size() ? kursor[static_cast<size_t>(k)]
                                                            : missing;
}

}  // namespace

std::optional<Match> NextInChapter(PageText& text, DocumentSearch& search,
                                   const SearchPattern& pattern, int64_t from) {
  if (text.size() == 0) return std::nullopt;
  const int64_t begin = text.RowOffset(0);
  const int64_t end = text.RowOffset(text.size());
  if (begin < 0 || end < 0) return std::nullopt;
  if (const auto at = search.First(pattern, std::max(from, begin), end, end)) {
    return Match{*at, false};
  }
  if (const auto at = search.First(pattern, begin, std::min(from, end), end)) {
    return Match{*at, true};
  }
  return std::nullopt;
}

std::optional<Match> PreviousInChapter(PageText& text, DocumentSearch& search,
                                       const SearchPattern& pattern, int64_t before) {
  if (text.size() == 0) return std::nullopt;
  const int64_t begin = text.RowOffset(0);
  const int64_t end = text.RowOffset(text.size());
  if (begin < 0 || end < 0) return std::nullopt;
  if (const auto at = search.Last(pattern, begin, std::min(before, end), end)) {
    return Match{*at, false};
  }
  if (const auto at = search.Last(pattern, std::max(before, begin), end, end)) {
    return Match{*at, true};
  }
  return std::nullopt;
}

ChapterSpan SpanOfChapter(DocumentSearch& search, const std::vector<int32_t>& kursor, int32_t k,
                          int64_t document_size) {
  const int64_t begin = std::clamp<int64_t>(OffsetOr(kursor, k, document_size), 0, document_size);
  const int64_t limit = std::min(OffsetOr(kursor, int64_t{k} + 1, document_size), document_size);
  if (limit <= begin) return {begin, begin};
  const auto line_feed = search.FindByte('\n', limit - 1, document_size);
  return {begin, line_feed ? *line_feed + 1 : document_size};
}

std::optional<BookMatch> SearchBook(DocumentSearch& search, const std::vector<int32_t>& kursor,
                                    int32_t chapters, const SearchPattern& pattern,
                                    int32_t from_chapter, int64_t from_offset) {
  if (chapters <= 0 || pattern.empty()) return std::nullopt;
  from_chapter = std::clamp(from_chapter, 0, chapters - 1);
  const int64_t document_size = search.Size();
  // Every chapter from the one given, then round to it again, up to where the search began.
  for (int32_t step = 0; step <= chapters; ++step) {
    const int32_t k = (from_chapter + step) % chapters;
    const ChapterSpan span = SpanOfChapter(search, kursor, k, document_size);
    int64_t from = span.begin;
    int64_t to = span.end;
    if (step == 0) from = std::max(from, from_offset);
    if (step == chapters) to = std::min(to, from_offset);
    const auto at = search.First(pattern, from, to, span.end);
    if (!at) continue;
    // A byte 0x1A ends the chapter's text where it stands.
    if (const auto stop = search.FindByte(kEndOfFile, span.begin, *at); stop) {
      const auto after = search.First(pattern, from, std::min(to, *stop), *stop);
      if (!after) continue;
      return BookMatch{k, *after, from_chapter + step >= chapters};
    }
    return BookMatch{k, *at, from_chapter + step >= chapters};
  }
  return std::nullopt;
}

std::vector<RowMarks> MarkMatches(PageText& text, pc::Stream& ftext, const SearchPattern& pattern,
                                  uint64_t top, uint64_t rows) {
  std::vector<RowMarks> marks(static_cast<size_t>(rows), RowMarks{});
  if (pattern.empty() || rows == 0 || top >= text.size()) return marks;
  // The rows above and below too, for a match that runs onto the screen from either: each row a
  // match covers holds at least one of its characters (rows of nothing but blanks aside).
  const uint64_t reach = pattern.size();
  const uint64_t first = top > reach ? top - reach : 0;
  const int64_t begin = text.RowOffset(first);
  const int64_t end = text.RowOffset(std::min(top + rows + reach, text.size()));
  if (begin < 0 || end <= begin) return marks;
  std::string bytes(static_cast<size_t>(std::min(end - begin, kMarkSpanLimit)), '\0');
  const long got = ftext.ReadStored(begin, bytes.data(), bytes.size());
  if (got <= 0) return marks;
  bytes.resize(static_cast<size_t>(got));

  // Each byte's row and cell, as the rows are read: carriage returns dropped, a line feed ending
  // its row, a line going on in the next row after 78 characters.
  struct Cell {
    uint64_t row;
    int column;
  };
  std::vector<Cell> cells(bytes.size(), Cell{UINT64_MAX, 0});
  uint64_t row = first;
  int column = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r') continue;
    if (c == '\n') {
      ++row;
      column = 0;
      continue;
    }
    if (column == kRowChars) {
      ++row;
      column = 0;
    }
    cells[i] = {row, column++};
  }
  for (const size_t start : MatchesIn(bytes, pattern)) {
    for (const MatchPiece& piece : PiecesOfMatch(bytes, start, pattern)) {
      for (size_t i = piece.begin; i < piece.end; ++i) {
        const Cell cell = cells[i];  // none for a carriage return
        if (cell.row >= top && cell.row < top + rows) {
          marks[static_cast<size_t>(cell.row - top)][static_cast<size_t>(cell.column)] = true;
        }
      }
    }
  }
  return marks;
}

}  // namespace viewer
