#include "viewer/chapter_search.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pc/memory_source.h"
#include "viewer/page_text.h"

namespace viewer {
namespace {

pc::Stream TextStream(std::string bytes) {
  return pc::MemoryStream(std::move(bytes), pc::StreamMode::kText);
}

// A line of 200 characters fills three rows: 78, 78 and 44.
const std::string kMixed = "short\r\n" + std::string(200, 'x') + "\r\nab\rcd\r\n\r\nlast";

TEST(PageTextOffsetsTest, RowsStartWhereTheyAreRead) {
  pc::Stream doc = TextStream(kMixed);
  PageText text;
  text.Load(doc, 0, 1000);
  ASSERT_EQ(text.size(), 7u);
  const std::vector<int64_t> starts = {0, 7, 85, 163, 209, 216, 218, 222};
  for (uint64_t r = 0; r < starts.size(); ++r) EXPECT_EQ(text.RowOffset(r), starts[r]) << r;
  EXPECT_EQ(text.RowOffset(100), 222);
  const std::vector<std::pair<int64_t, uint64_t>> at = {
      {0, 0},   {6, 0},   {7, 1},   {84, 1},  {85, 2},  {162, 2}, {163, 3}, {208, 3},
      {209, 4}, {212, 4}, {216, 5}, {217, 5}, {218, 6}, {221, 6}, {900, 6}, {-5, 0},
  };
  for (const auto& [offset, row] : at) EXPECT_EQ(text.RowAt(offset), row) << offset;
  // Reading the offsets leaves the rows as they were.
  EXPECT_EQ(std::string(text[3].data(), 44), std::string(44, 'x'));
  EXPECT_EQ(std::string(text[4].data(), 4), "abcd");
}

TEST(PageTextOffsetsTest, RowOfAFullLineAndAReturnAtARowsStart) {
  struct Case {
    const char* name;
    std::string document;
    std::vector<int64_t> starts;  // each row's, then the end
  };
  const std::vector<Case> cases = {
      {"exactly 78", std::string(78, 'x') + "\r\nz\r\n", {0, 80, 83}},
      {"79", std::string(79, 'x') + "\r\n", {0, 78, 81}},
      {"a return before the second row", std::string(78, 'x') + "\ryy\r\n", {0, 78, 83}},
      {"a chapter of one empty line", "\r\n", {0, 2}},
  };
  for (const Case& c : cases) {
    pc::Stream doc = TextStream(c.document);
    PageText text;
    text.Load(doc, 0, 1000);
    ASSERT_EQ(text.size() + 1, c.starts.size()) << c.name;
    for (uint64_t r = 0; r < c.starts.size(); ++r) {
      EXPECT_EQ(text.RowOffset(r), c.starts[r]) << c.name << " " << r;
    }
  }
  pc::Stream doc = TextStream(std::string(78, 'x') + "\ryy\r\n");
  PageText text;
  text.Load(doc, 0, 1000);
  EXPECT_EQ(text.RowAt(79), 1u);  // the first y
  EXPECT_EQ(text.RowAt(77), 0u);
}

TEST(PageTextOffsetsTest, EmptyChapter) {
  pc::Stream doc = TextStream("abc\r\n");
  PageText text;
  text.Load(doc, 3, 3);
  EXPECT_EQ(text.size(), 0u);
  EXPECT_EQ(text.RowOffset(0), 3);
  EXPECT_EQ(text.RowAt(4), 0u);
}

// "word" at the start of lines 0, 2 and 5 of a chapter of seven lines, each 7 bytes with CR LF.
class ChapterSearchTest : public ::testing::Test {
 protected:
  void SetUp() override { text_.Load(doc_, 0, 1000); }
  const std::string document_ =
      "word a\r\nnone b\r\nWORD c\r\nnone d\r\nnone e\r\nWoRd f\r\nnone g\r\n";
  pc::Stream doc_ = TextStream(document_);
  PageText text_;
  DocumentSearch search_{doc_};
  SearchPattern word_{"word"};
};

TEST_F(ChapterSearchTest, NextAndPreviousWrapOnceAtBothEnds) {
  struct Case {
    const char* name;
    bool forward;
    int64_t from;
    int64_t found;
    bool wrapped;
  };
  const std::vector<Case> cases = {
      {"n from the top finds a match on the top row", true, 0, 0, false},
      {"n after the first", true, 1, 16, false},
      {"n from the middle", true, 17, 40, false},
      {"n after the last wraps to the first", true, 41, 0, true},
      {"n from the end wraps", true, 56, 0, true},
      {"N before the last", false, 56, 40, false},
      {"N before the second", false, 16, 0, false},
      {"N before the first wraps to the last", false, 0, 40, true},
  };
  for (const Case& c : cases) {
    const auto match = c.forward ? NextInChapter(text_, search_, word_, c.from)
                                 : PreviousInChapter(text_, search_, word_, c.from);
    ASSERT_TRUE(match.has_value()) << c.name;
    EXPECT_EQ(match->offset, c.found) << c.name;
    EXPECT_EQ(match->wrapped, c.wrapped) << c.name;
    EXPECT_EQ(text_.RowAt(match->offset), static_cast<uint64_t>(c.found / 8)) << c.name;
  }
}

TEST_F(ChapterSearchTest, NoMatchAnywhere) {
  EXPECT_FALSE(NextInChapter(text_, search_, SearchPattern("absent"), 0));
  EXPECT_FALSE(PreviousInChapter(text_, search_, SearchPattern("absent"), 56));
  // Without a blank between them, the end of one line and the start of the next are no match.
  EXPECT_FALSE(NextInChapter(text_, search_, SearchPattern("anone"), 0));
}

TEST_F(ChapterSearchTest, APhraseOverALineEnd) {
  // "a" ends line 0, "none" begins line 1: the match starts on line 0, at the "a".
  const SearchPattern phrase("A NONE");
  const auto first = NextInChapter(text_, search_, phrase, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->offset, 5);
  EXPECT_FALSE(first->wrapped);
  EXPECT_EQ(text_.RowAt(first->offset), 0u);
  // n from it: the only one, round the end; N from it likewise round the top.
  const auto again = NextInChapter(text_, search_, phrase, first->offset + 1);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->offset, 5);
  EXPECT_TRUE(again->wrapped);
  const auto back = PreviousInChapter(text_, search_, phrase, first->offset);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->offset, 5);
  EXPECT_TRUE(back->wrapped);
  // The last line's end is the chapter's: "g" and the next chapter's text never meet.
  EXPECT_FALSE(NextInChapter(text_, search_, SearchPattern("g word"), 0));
}

TEST(ChapterSearchBoundsTest, OnlyTheChaptersOwnText) {
  // Chapter 1 of three is the middle line; the matches around it are not its own.
  const std::string document = "word\r\nmiddle\r\nword\r\n";
  pc::Stream doc = TextStream(document);
  PageText text;
  text.Load(doc, 6, 14);
  DocumentSearch search(doc);
  EXPECT_FALSE(NextInChapter(text, search, SearchPattern("word"), 0));
  EXPECT_FALSE(PreviousInChapter(text, search, SearchPattern("word"), 100));
  EXPECT_EQ(NextInChapter(text, search, SearchPattern("DLE"), 0)->offset, 9);
  PageText empty;
  empty.Load(doc, 6, 6);
  EXPECT_FALSE(NextInChapter(empty, search, SearchPattern("word"), 0));
}

struct Book {
  std::string document;
  std::vector<int32_t> kursor;
};

// Chapters: 0 "alpha", 1 "beta needle" whose line runs past chapter 2's offset, 2 the rest of
// that line, 3 empty, 4 a 0x1A before its needle, 5 "gamma needle".
Book SampleBook() {
  Book book;
  book.document = "alpha\r\n";                          // 0..6
  book.document += "beta needle, still beta\r\n";        // 7..31, chapter 2 from 19
  book.document += std::string("end\x1Aneedle\r\n");  // 32..43
  book.document += "gamma needle\r\n";                   // 44..57
  book.kursor = {0, 7, 19, 32, 32, 44, 58};
  return book;
}

TEST(BookSearchTest, FromTheChapterUnderTheBarOnwardAndRoundOnce) {
  const Book book = SampleBook();
  pc::Stream doc = TextStream(book.document);
  DocumentSearch search(doc);
  const SearchPattern needle("NEEDLE");
  struct Case {
    const char* name;
    int32_t from;
    int32_t chapter;
    int64_t offset;
    bool wrapped;
  };
  const std::vector<Case> cases = {
      {"a match in the chapter under the bar", 1, 1, 12, false},
      {"the next chapter with one", 0, 1, 12, false},
      {"past the empty chapter and the one cut by 0x1A", 2, 5, 50, false},
      {"the last chapter", 5, 5, 50, false},
  };
  for (const Case& c : cases) {
    const auto match = SearchBook(search, book.kursor, 6, needle, c.from, book.kursor[c.from]);
    ASSERT_TRUE(match.has_value()) << c.name;
    EXPECT_EQ(match->chapter, c.chapter) << c.name;
    EXPECT_EQ(match->offset, c.offset) << c.name;
    EXPECT_EQ(match->wrapped, c.wrapped) << c.name;
  }
  // The line that runs past chapter 2's offset is chapter 1's whole, and chapter 2's from there.
  const auto still = SearchBook(search, book.kursor, 6, SearchPattern("still"), 1, 7);
  ASSERT_TRUE(still);
  EXPECT_EQ(still->chapter, 1);
  const auto from_two = SearchBook(search, book.kursor, 6, SearchPattern("still"), 2, 19);
  ASSERT_TRUE(from_two);
  EXPECT_EQ(from_two->chapter, 2);
  EXPECT_EQ(from_two->offset, 20);
  // Round the end to the first chapter.
  const auto alpha = SearchBook(search, book.kursor, 6, SearchPattern("ALPHA"), 3, 32);
  ASSERT_TRUE(alpha);
  EXPECT_EQ(alpha->chapter, 0);
  EXPECT_TRUE(alpha->wrapped);
  // Round to where it began: the chapter under the bar before the point it started from.
  const auto beta = SearchBook(search, book.kursor, 6, SearchPattern("beta n"), 1, 8);
  ASSERT_TRUE(beta);
  EXPECT_EQ(beta->chapter, 1);
  EXPECT_EQ(beta->offset, 7);
  EXPECT_TRUE(beta->wrapped);
  EXPECT_FALSE(SearchBook(search, book.kursor, 6, SearchPattern("absent"), 0, 0));
  EXPECT_FALSE(SearchBook(search, {}, 0, needle, 0, 0));
}

TEST(BookSearchTest, APhraseOverALineEndButNeverFromOneChapterIntoTheNext) {
  // Chapters: 0 two lines, 1 a line cut by 0x1A, 2 one line.
  const std::string document = "first two\r\nthree end\r\n"  // 0..21
                               "a\x1A b\r\nc\r\n"              // 22..30
                               "two three\r\n";                 // 31..41
  const std::vector<int32_t> kursor = {0, 22, 31, 42};
  pc::Stream doc = TextStream(document);
  DocumentSearch search(doc);
  struct Case {
    const char* name;
    const char* pattern;
    int32_t from;
    std::optional<int32_t> chapter;
    int64_t offset;
  };
  const std::vector<Case> cases = {
      {"over the line end inside a chapter", "two three", 0, 0, 6},
      {"the next one, within a line", "two three", 1, 2, 31},
      {"not from the end of chapter 0 into chapter 1", "end a", 0, std::nullopt, 0},
      {"not past a 0x1A", "b c", 0, std::nullopt, 0},
      {"not from chapter 1 into chapter 2", "c two", 0, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const auto match =
        SearchBook(search, kursor, 3, SearchPattern(c.pattern), c.from, kursor[c.from]);
    ASSERT_EQ(match.has_value(), c.chapter.has_value()) << c.name;
    if (!match) continue;
    EXPECT_EQ(match->chapter, *c.chapter) << c.name;
    EXPECT_EQ(match->offset, c.offset) << c.name;
  }
}

TEST(BookSearchTest, SpansAsTheViewReadsThem) {
  const Book book = SampleBook();
  pc::Stream doc = TextStream(book.document);
  DocumentSearch search(doc);
  const auto size = static_cast<int64_t>(book.document.size());
  const std::vector<std::pair<int64_t, int64_t>> spans = {
      {0, 7}, {7, 32}, {19, 32}, {32, 32}, {32, 44}, {44, 58}};
  for (int32_t k = 0; k < 6; ++k) {
    const ChapterSpan span = SpanOfChapter(search, book.kursor, k, size);
    EXPECT_EQ(span.begin, spans[static_cast<size_t>(k)].first) << k;
    EXPECT_EQ(span.end, spans[static_cast<size_t>(k)].second) << k;
  }
  // An offset the table lacks: the chapter runs to the end.
  EXPECT_EQ(SpanOfChapter(search, {44}, 0, size).end, size);
}

std::string Marked(const RowMarks& marks) {
  std::string s;
  for (const bool m : marks) s += m ? '#' : '.';
  return s;
}

TEST(MarkMatchesTest, CellsOfEveryMatchOnTheScreen) {
  // "needle" from character 75 of a long line: three cells on its first row, three on the next.
  const std::string document = std::string(75, 'x') + "needle" + std::string(10, 'y') +
                               "\r\nend\r\nword\r\nne\redle x NEEDLE\r\n";
  pc::Stream doc = TextStream(document);
  PageText text;
  text.Load(doc, 0, 1000);
  ASSERT_EQ(text.size(), 5u);
  const SearchPattern needle("needle");
  const auto all = MarkMatches(text, doc, needle, 0, 5);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(Marked(all[0]), std::string(75, '.') + "###");
  EXPECT_EQ(Marked(all[1]), "###" + std::string(75, '.'));
  EXPECT_EQ(Marked(all[2]), std::string(78, '.'));
  EXPECT_EQ(Marked(all[3]), std::string(78, '.'));
  EXPECT_EQ(Marked(all[4]), "######...######" + std::string(63, '.'));
  // From the second row: the match that began above still shows its part.
  const auto lower = MarkMatches(text, doc, needle, 1, 2);
  ASSERT_EQ(lower.size(), 2u);
  EXPECT_EQ(Marked(lower[0]), "###" + std::string(75, '.'));
  // Over a line end: both rows, and nothing in the blanks after the short line; a blank that ends
  // the pattern is no line end.
  const auto over = MarkMatches(text, doc, SearchPattern("end w"), 0, 5);
  EXPECT_EQ(Marked(over[2]), "###" + std::string(75, '.'));
  EXPECT_EQ(Marked(over[3]), "#" + std::string(77, '.'));
  for (const size_t r : {0, 1, 4}) EXPECT_EQ(Marked(over[r]), std::string(78, '.')) << r;
  const auto blanks = MarkMatches(text, doc, SearchPattern("end "), 0, 5);
  for (const RowMarks& row : blanks) EXPECT_EQ(Marked(row), std::string(78, '.'));
}

TEST(MarkMatchesTest, AMatchOverSeveralLineEndsShowsOnEveryRowItTouches) {
  // A verse of one-word lines, the third indented, the fourth ending in blanks.
  pc::Stream doc = TextStream("one\r\ntwo\r\n  three\r\nfour  \r\nfive\r\nsix\r\n");
  PageText text;
  text.Load(doc, 0, 1000);
  ASSERT_EQ(text.size(), 6u);
  const SearchPattern verse("one two three four five");
  const std::vector<std::string> marked = {"###", "###", "..#####", "####", "####", ""};
  // The whole chapter; from row 3 (the match began three rows above); a screen of rows 0 and 1
  // (it goes on three rows below them).
  const std::vector<std::pair<uint64_t, uint64_t>> screens = {{0, 6}, {3, 3}, {0, 2}};
  for (const auto& [top, rows] : screens) {
    const auto marks = MarkMatches(text, doc, verse, top, rows);
    ASSERT_EQ(marks.size(), rows);
    for (uint64_t r = 0; r < rows; ++r) {
      const std::string& want = marked[top + r];
      EXPECT_EQ(Marked(marks[r]), want + std::string(78 - want.size(), '.')) << top << " " << r;
    }
  }
}

}  // namespace
}  // namespace viewer
