// Search from the contents screen of the sample book in a real terminal: the word typed, the
// chapter that holds it opened with the word on the top row in the bar's colours, n to the next,
// Esc back to the contents with the bar on that chapter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "e2e/reader_session.h"

namespace e2e {
namespace {

// What the test looks for, in UTF-8, and as the reader's text holds it.
constexpr char kWord[] = "остаётся";

// Small letters of code page 866 for its capitals: the test's own, to find what the reader should.
uint8_t Small(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c - 'A' + 'a');
  if (c >= 0x80 && c <= 0x8F) return static_cast<uint8_t>(c + 0x20);
  if (c >= 0x90 && c <= 0x9F) return static_cast<uint8_t>(c + 0x50);
  if (c == 0xF0) return 0xF1;
  return c;
}

std::string Folded(std::string_view cp866) {
  std::string out;
  for (const char c : cp866) out += static_cast<char>(Small(static_cast<uint8_t>(c)));
  return out;
}

struct Place {
  size_t chapter;
  size_t line;
  size_t column;  // from 0
};

// Every match in the book, chapter by chapter, line by line (the sample's lines fit one row).
std::vector<Place> Matches(const std::vector<BookChapter>& book, const std::string& word) {
  std::vector<Place> places;
  const std::string folded = Folded(word);
  for (size_t k = 0; k < book.size(); ++k) {
    for (size_t i = 0; i < book[k].lines.size(); ++i) {
      const std::string line = Folded(book[k].lines[i]);
      for (size_t at = line.find(folded); at != std::string::npos; at = line.find(folded, at + 1)) {
        places.push_back({k, i, at});
      }
    }
  }
  return places;
}

size_t Chars(const std::string& utf8) {
  return static_cast<size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

class SearchE2eTest : public ::testing::TestWithParam<Keyboard> {
 protected:
  ReaderSession reader_{GetParam().kitty};
};

// The chapter view with `top` (a line of the chapter) on row 1 and the match at `match` shown in
// the bar's colours, the rest of its row in the text's.
Screen ChapterAt(const BookChapter& chapter, size_t top, const Place& match, size_t word_chars) {
  return [&chapter, top, match, word_chars](const PtyTerminal& t) {
    if (Trimmed(t, 1) != FromCp866(chapter.lines[top])) return false;
    if (Trimmed(t, 25).find("Оглавление - Esc") == std::string::npos) return false;
    const int row = static_cast<int>(match.line - top) + 1;
    for (int col = 1; col <= 78; ++col) {
      const bool in_match = col > static_cast<int>(match.column) &&
                            col <= static_cast<int>(match.column + word_chars);
      const Cell cell = t.CellAt(row, col);
      if (in_match != (cell.bg == kTermRed)) return false;
    }
    return true;
  };
}

TEST_P(SearchE2eTest, AWordFromTheContentsOpensItsChapterAndNGoesOn) {
  const std::vector<BookChapter> book = ReadBook(SampleBookDir());
  const std::vector<Place> found = Matches(book, ToCp866(kWord));
  ASSERT_GE(found.size(), 2u) << "the sample book no longer has the word twice";
  const Place first = found[0];
  const Place second = found[1];
  ASSERT_GT(first.chapter, 0u) << "the word should be in a later chapter than the first";
  ASSERT_EQ(second.chapter, first.chapter);
  // A chapter's lines are its rows, from its title on.
  const BookChapter& shown = book[first.chapter];
  const Place& first_row = first;
  const Place& second_row = second;
  const size_t last_top = shown.lines.size() > 24 ? shown.lines.size() - 24 : 0;
  const size_t top1 = std::min(first_row.line, last_top);
  const size_t top2 = std::min(second_row.line, last_top);
  ASSERT_NE(top1, top2) << "n should move the view";

  ASSERT_NO_FATAL_FAILURE(reader_.Start(SampleBookDir()));
  PtyTerminal& t = reader_.term();
  const int status_row = static_cast<int>(std::min<size_t>(book.size(), 24)) + 1;
  std::string typed;
  ASSERT_NO_FATAL_FAILURE(reader_.TypeKey(U'/', "/", [&](const PtyTerminal& term) {
    return Trimmed(term, status_row) == "Поиск:" && term.CursorVisible();
  }));
  for (size_t pos = 0; pos < sizeof kWord - 1;) {
    const size_t start = pos;
    const unsigned char lead = static_cast<unsigned char>(kWord[pos]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
    const std::string utf8(kWord + start, length);
    pos += length;
    char32_t ch = length == 1 ? lead : ((lead & 0x1F) << 6) | (kWord[start + 1] & 0x3F);
    typed += utf8;
    const std::string want = "Поиск: " + typed;
    ASSERT_NO_FATAL_FAILURE(reader_.TypeKey(ch, utf8, [&, want](const PtyTerminal& term) {
      return Trimmed(term, status_row) == want &&
             term.Cursor().col == static_cast<int>(Chars(want)) + 1;
    }));
  }
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kEnter, "Enter searches",
                                      ChapterAt(shown, top1, first_row, Chars(kWord))));
  EXPECT_FALSE(t.CursorVisible());
  ASSERT_NO_FATAL_FAILURE(
      reader_.TypeKey(U'n', "n", ChapterAt(shown, top2, second_row, Chars(kWord))));
  const int bar_row = static_cast<int>(first.chapter) + 1;
  ASSERT_NO_FATAL_FAILURE(reader_.QuitFromChapter([&](const PtyTerminal& term) {
    return BarRow(term) == bar_row &&
           Trimmed(term, bar_row) == FromCp866(book[first.chapter].title) &&
           Trimmed(term, status_row) == ContentsStatus();
  }));
}

INSTANTIATE_TEST_SUITE_P(Keyboards, SearchE2eTest, ::testing::ValuesIn(kKeyboards), KeyboardName);

}  // namespace
}  // namespace e2e
