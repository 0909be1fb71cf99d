// Search from the contents screen in a real terminal: in the sample book, the word typed, the
// chapter that holds it opened with the word on the top row in the bar's colours, n to the next,
// Esc back to the contents with the bar on that chapter; in a book made by chitalka-index, a
// phrase its wrap split over two lines, found and marked on both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/reader_session.h"
#include "index/index_tool.h"
#include "index/test_util.h"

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

// Opens the search prompt on the status row and types `utf8` into it a character at a time, each
// waited for on the screen.
void TypeSearch(ReaderSession& reader, int status_row, std::string_view utf8) {
  ASSERT_NO_FATAL_FAILURE(reader.TypeKey(U'/', "/", [&](const PtyTerminal& term) {
    return Trimmed(term, status_row) == "Поиск:" && term.CursorVisible();
  }));
  std::string typed;
  for (size_t pos = 0; pos < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[pos]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
    const std::string character(utf8.substr(pos, length));
    const char32_t ch =
        length == 1 ? lead : ((lead & 0x1F) << 6) | (static_cast<unsigned char>(utf8[pos + 1]) & 0x3F);
    pos += length;
    typed += character;
    const std::string want = TrimEnd("Поиск: " + typed);
    ASSERT_NO_FATAL_FAILURE(reader.TypeKey(ch, character, [&, want](const PtyTerminal& term) {
      return Trimmed(term, status_row) == want &&
             term.Cursor().col == static_cast<int>(Chars("Поиск: " + typed)) + 1;
    }));
  }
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
  ASSERT_NO_FATAL_FAILURE(TypeSearch(reader_, status_row, kWord));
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

// A tale's chapter as plain text: thirty short lines, a paragraph longer than a line, thirty more.
std::string TaleText() {
  std::string text = "# Сказка\n";
  for (int i = 1; i <= 30; ++i) text += "Строка " + std::to_string(i) + ".\n";
  text +=
      "Жили-были старик со своею старухой у самого синего моря; они жили в ветхой землянке ровно "
      "тридцать лет и три года.\n";
  for (int i = 31; i <= 60; ++i) text += "Строка " + std::to_string(i) + ".\n";
  return text + "# Конец\nВсё.\n";
}

// The phrase split: its first words end one line of the made book, the last begins the next.
constexpr char kPhraseHead[] = "в ветхой";
constexpr char kPhraseTail[] = "землянке";

struct SplitParam {
  Keyboard keyboard;
  int rows;
};

void PrintTo(const SplitParam& param, std::ostream* os) {
  *os << param.keyboard.name << " at 80 x " << param.rows;
}

class SplitPhraseE2eTest : public ::testing::TestWithParam<SplitParam> {};

TEST_P(SplitPhraseE2eTest, APhraseTheWrapSplitIsFoundAndMarkedOnBothRows) {
  const int rows = GetParam().rows;
  book::testing_util::ScratchDir dir;
  std::filesystem::create_directory(dir / "in");
  book::testing_util::WriteBytes(dir / "in" / "kniga.txt", TaleText());
  std::ostringstream out, err;
  ASSERT_EQ(book::RunIndexTool({"--out", dir.path().string(), (dir / "in" / "kniga.txt").string()},
                               out, err),
            book::kExitOk)
      << err.str();
  const std::vector<BookChapter> book = ReadBook(dir.path());
  ASSERT_EQ(book.size(), 2u);
  const std::vector<std::string>& lines = book[0].lines;
  // The line that ends with the head and the one after it, which begins with the tail.
  const std::string head = ToCp866(kPhraseHead);
  const std::string tail = ToCp866(kPhraseTail);
  size_t line = 0;
  while (line + 1 < lines.size() && !TrimEnd(lines[line]).ends_with(head)) ++line;
  ASSERT_LT(line + 1, lines.size()) << "no line of the made book ends with the phrase's head";
  ASSERT_TRUE(lines[line + 1].starts_with(tail)) << "the wrap no longer splits the phrase";
  const size_t head_end = TrimEnd(lines[line]).size();  // cells, one a character

  const int text_rows = rows - 1;
  ASSERT_LE(line + static_cast<size_t>(text_rows), lines.size()) << "the match should go on top";
  ReaderSession reader(GetParam().keyboard.kitty);
  ASSERT_NO_FATAL_FAILURE(reader.Start(dir.path(), {"kniga.txt"}, rows));
  ASSERT_NO_FATAL_FAILURE(TypeSearch(reader, 3, std::string(kPhraseHead) + " " + kPhraseTail));
  // The match's first row on top; the head marked at the end of row 1, the tail at the start of
  // row 2, nothing else.
  const Screen found = [&](const PtyTerminal& t) {
    for (int r = 1; r <= text_rows; ++r) {
      if (Trimmed(t, r) != FromCp866(TrimEnd(lines[line + static_cast<size_t>(r) - 1]))) {
        return false;
      }
      for (int col = 1; col <= 78; ++col) {
        const auto c = static_cast<size_t>(col);
        const bool marked = (r == 1 && c > head_end - head.size() && c <= head_end) ||
                            (r == 2 && c <= tail.size());
        if (marked != (t.CellAt(r, col).bg == kTermRed)) return false;
      }
    }
    return Trimmed(t, rows) == TrimEnd(ChapterStatus(line / static_cast<size_t>(text_rows) + 1));
  };
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kEnter, "Enter searches", found));
  ASSERT_NO_FATAL_FAILURE(reader.QuitFromChapter([](const PtyTerminal& t) { return BarOn(t, 1); }));
}

INSTANTIATE_TEST_SUITE_P(
    KeyboardsAndHeights, SplitPhraseE2eTest,
    ::testing::Values(SplitParam{kKeyboards[0], 25}, SplitParam{kKeyboards[1], 25},
                      SplitParam{kKeyboards[0], 24}, SplitParam{kKeyboards[1], 24}),
    [](const ::testing::TestParamInfo<SplitParam>& info) {
      return std::string(info.param.keyboard.name) + std::to_string(info.param.rows);
    });

}  // namespace
}  // namespace e2e
