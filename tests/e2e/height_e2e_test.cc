// The screen at the terminal's height in a real terminal: 80 x 24, a tall and wide one, and
// resizes while reading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/reader_session.h"
#include "index/test_util.h"

namespace e2e {
namespace {

using book::testing_util::ScratchDir;

std::string Number(int i) {
  std::string n = std::to_string(i);
  return std::string(3 - n.size(), '0') + n;
}

// 60 chapters, "Chapter 000" to "Chapter 059"; chapter k has 100 + k lines "k/line".
std::vector<BookChapter> LongBook() {
  std::vector<BookChapter> book;
  for (int k = 0; k < 60; ++k) {
    BookChapter chapter{"Chapter " + Number(k), {}};
    for (int i = 0; i < 100 + k; ++i) chapter.lines.push_back(Number(k) + "/line " + Number(i));
    book.push_back(chapter);
  }
  return book;
}

// The contents of `rows` rows: entries from `top` above the status line, the bar on `bar`, and
// nothing on the terminal left or right of the 80 columns.
bool ContentsShown(const PtyTerminal& t, int rows, int top, int bar) {
  if (t.rows() != rows) return false;
  for (int row = 1; row < rows; ++row) {
    if (ScreenRow(t, row) != "Chapter " + Number(top + row - 1)) return false;
    if (BarOn(t, row) != (row == bar)) return false;
  }
  if (ScreenRow(t, rows) != ContentsStatus()) return false;
  for (int row = 1; row <= rows; ++row) {
    for (int col = 1; col <= t.cols(); ++col) {
      const bool screen = col > ScreenLeft(t) && col <= ScreenLeft(t) + 80;
      if (!screen && t.CellAt(row, col).text != " ") return false;
    }
  }
  return true;
}

// Chapter k from line `top`, with page `page` in the status line on the last row.
bool ChapterShown(const PtyTerminal& t, int rows, int k, int top, int page) {
  if (t.rows() != rows) return false;
  for (int row = 1; row < rows; ++row) {
    if (ScreenRow(t, row) != Number(k) + "/line " + Number(top + row - 1)) return false;
  }
  return ScreenRow(t, rows) == ChapterStatus(page) &&
         t.CellAt(rows, ScreenLeft(t) + 1).fg == kTermGreen;
}

class HeightTest : public ::testing::TestWithParam<Keyboard> {
 protected:
  void Start(int rows, int cols) {
    WriteBook(dir_.path(), LongBook());
    ASSERT_NO_FATAL_FAILURE(reader_.Start(dir_.path(), {"kniga.txt"}, rows, cols));
  }
  void Tap(Key key, const std::string& what, const Screen& after) {
    ASSERT_NO_FATAL_FAILURE(reader_.Tap(key, what, after));
  }
  void ResizeTo(int rows, int cols, const std::string& what, const Screen& after) {
    PtyTerminal& t = reader_.term();
    ASSERT_TRUE(t.Resize(rows, cols));
    ASSERT_TRUE(t.WaitFor(after, kWaitMs)) << what << "\n" << t.Dump();
  }

  // Types ASCII text into the search prompt, each character let go once the prompt shows it.
  void TypeIntoPrompt(const std::string& text, std::string& typed) {
    PtyTerminal& t = reader_.term();
    for (const char c : text) {
      typed += c;
      const std::string want = TrimEnd("Поиск: " + typed);
      const Screen shown = [want](const PtyTerminal& term) {
        return ScreenRow(term, term.rows()) == want;
      };
      if (reader_.kitty()) {
        ASSERT_TRUE(t.Send(KittyText(static_cast<unsigned char>(c), KeyType::kPress)));
        ASSERT_TRUE(t.WaitFor(shown, kWaitMs)) << want << "\n" << t.Dump();
        ASSERT_TRUE(t.Send(KittyText(static_cast<unsigned char>(c), KeyType::kRelease)));
      } else {
        ASSERT_TRUE(t.Send(std::string(1, c)));
        ASSERT_TRUE(t.WaitFor(shown, kWaitMs)) << want << "\n" << t.Dump();
      }
      ASSERT_TRUE(t.WaitQuiet(kReleaseGapMs, kWaitMs));
    }
  }

  ScratchDir dir_;
  ReaderSession reader_{GetParam().kitty};
};

// The search prompt on the last of `rows` rows with `typed` after it, the cursor shown right
// after the text, above it the chapter k from line 0.
bool PromptShown(const PtyTerminal& t, int rows, int k, const std::string& typed) {
  if (t.rows() != rows) return false;
  for (int row = 1; row < rows; ++row) {
    if (ScreenRow(t, row) != Number(k) + "/line " + Number(row - 1)) return false;
  }
  const int text_chars = 7 + static_cast<int>(typed.size());  // "Поиск: " and the text
  return ScreenRow(t, rows) == TrimEnd("Поиск: " + typed) &&
         t.CellAt(rows, ScreenLeft(t) + 1).fg == kTermGreen && t.CursorVisible() &&
         t.Cursor() == Position{rows, ScreenLeft(t) + text_chars + 1};
}

TEST_P(HeightTest, At80x24The23EntriesAndTheStatusLineOnRow24AndChaptersOf23Rows) {
  ASSERT_NO_FATAL_FAILURE(Start(24, 80));
  Tap(Key::kDown, "bar on row 2", [](const PtyTerminal& t) { return ContentsShown(t, 24, 0, 2); });
  Tap(Key::kPageDown, "a page of 23 entries on",
      [](const PtyTerminal& t) { return ContentsShown(t, 24, 22, 2); });
  Tap(Key::kEnter, "chapter 23", [](const PtyTerminal& t) { return ChapterShown(t, 24, 23, 0, 1); });
  // Page steps of 22 rows; a page is 23 rows.
  Tap(Key::kPageDown, "from line 22",
      [](const PtyTerminal& t) { return ChapterShown(t, 24, 23, 22, 1); });
  Tap(Key::kPageDown, "from line 44",
      [](const PtyTerminal& t) { return ChapterShown(t, 24, 23, 44, 2); });
  Tap(Key::kDown, "from line 45",
      [](const PtyTerminal& t) { return ChapterShown(t, 24, 23, 45, 2); });
}

TEST_P(HeightTest, ResizesTo80x24And120x40AndBackKeepTheBarAndTheTopRow) {
  ASSERT_NO_FATAL_FAILURE(Start(25, 80));
  for (int i = 0; i < 3; ++i) {
    Tap(Key::kDown, "bar down", [i](const PtyTerminal& t) { return BarRow(t) == i + 2; });
  }
  Tap(Key::kPageDown, "list from entry 23",
      [](const PtyTerminal& t) { return ContentsShown(t, 25, 23, 4); });
  const std::vector<Cell> before = [&] {
    std::vector<Cell> cells;
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) cells.push_back(reader_.term().CellAt(row, col));
    }
    return cells;
  }();

  ResizeTo(24, 80, "at 80 x 24", [](const PtyTerminal& t) { return ContentsShown(t, 24, 23, 4); });
  // Growing back to where it was gives the same picture.
  ResizeTo(25, 80, "back at 80 x 25", [&before](const PtyTerminal& t) {
    if (t.rows() != 25 || t.cols() != 80) return false;
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) {
        const Cell& want = before[static_cast<size_t>((row - 1) * 80 + col - 1)];
        const Cell got = t.CellAt(row, col);
        if (got.text != want.text || got.fg != want.fg || got.bg != want.bg) return false;
      }
    }
    return true;
  });
  // Centred in 120 columns; the list shows its last 39 entries, the bar still on entry 26.
  ResizeTo(40, 120, "at 120 x 40",
           [](const PtyTerminal& t) { return ContentsShown(t, 40, 21, 6); });
  ResizeTo(25, 80, "at 80 x 25 from 120 x 40",
           [](const PtyTerminal& t) { return ContentsShown(t, 25, 21, 6); });

  Tap(Key::kEnter, "chapter 26", [](const PtyTerminal& t) { return ChapterShown(t, 25, 26, 0, 1); });
  Tap(Key::kPageDown, "from line 23",
      [](const PtyTerminal& t) { return ChapterShown(t, 25, 26, 23, 1); });
  ResizeTo(40, 120, "the chapter at 120 x 40",
           [](const PtyTerminal& t) { return ChapterShown(t, 40, 26, 23, 1); });
  ResizeTo(24, 80, "the chapter at 80 x 24",
           [](const PtyTerminal& t) { return ChapterShown(t, 24, 26, 23, 2); });
  Tap(Key::kPageUp, "back to the top",
      [](const PtyTerminal& t) { return ChapterShown(t, 24, 26, 1, 1); });
}

// A search half typed when the terminal is resized: the prompt comes back on the new bottom row
// with what was typed, through a terminal too small for the screen and back, and the search typed
// on to its end shows the match at the height the terminal has then.
TEST_P(HeightTest, TheSearchPromptFollowsAResizeWithWhatWasTyped) {
  ASSERT_NO_FATAL_FAILURE(Start(25, 80));
  Tap(Key::kEnter, "chapter 0", [](const PtyTerminal& t) { return ChapterShown(t, 25, 0, 0, 1); });
  PtyTerminal& t = reader_.term();
  std::string typed;
  if (reader_.kitty()) {
    ASSERT_TRUE(t.Send(KittyText('/', KeyType::kPress)));
    ASSERT_TRUE(
        t.WaitFor([](const PtyTerminal& term) { return PromptShown(term, 25, 0, ""); }, kWaitMs))
        << t.Dump();
    ASSERT_TRUE(t.Send(KittyText('/', KeyType::kRelease)));
  } else {
    ASSERT_TRUE(t.Send("/"));
    ASSERT_TRUE(
        t.WaitFor([](const PtyTerminal& term) { return PromptShown(term, 25, 0, ""); }, kWaitMs))
        << t.Dump();
  }
  ASSERT_TRUE(t.WaitQuiet(kReleaseGapMs, kWaitMs));
  ASSERT_NO_FATAL_FAILURE(TypeIntoPrompt("line 0", typed));
  ResizeTo(40, 120, "the prompt at 120 x 40",
           [](const PtyTerminal& term) { return PromptShown(term, 40, 0, "line 0"); });
  // Narrower at the same height: the prompt and its cursor move with the centred columns.
  ResizeTo(40, 100, "the prompt at 100 x 40", [](const PtyTerminal& term) {
    return term.cols() == 100 && PromptShown(term, 40, 0, "line 0");
  });
  ASSERT_NO_FATAL_FAILURE(TypeIntoPrompt("5", typed));
  ResizeTo(20, 80, "too small", [](const PtyTerminal& term) {
    return Trimmed(term, 1).find("80 x 24") != std::string::npos;
  });
  ResizeTo(24, 80, "the prompt at 80 x 24",
           [](const PtyTerminal& term) { return PromptShown(term, 24, 0, "line 05"); });
  ASSERT_NO_FATAL_FAILURE(TypeIntoPrompt("0", typed));
  // "000/line 050" on top, "line 050" of it in the bar's colours, and the cursor hidden again.
  Tap(Key::kEnter, "the match", [](const PtyTerminal& term) {
    if (!ChapterShown(term, 24, 0, 50, 3) || term.CursorVisible()) return false;
    for (int col = 1; col <= 78; ++col) {
      const bool in_match = col >= 5 && col <= 12;
      if ((term.CellAt(1, ScreenLeft(term) + col).bg == kTermRed) != in_match) return false;
    }
    return true;
  });
}

// Keys do nothing behind the notice of a terminal too small: a Down held in a chapter as the
// terminal shrinks below 80 x 24 and repeated there moves nothing, and the chapter is where it
// was when the terminal is large enough again.
TEST_P(HeightTest, AKeyHeldBehindTheTooSmallNoticeMovesNothing) {
  ASSERT_NO_FATAL_FAILURE(Start(25, 80));
  Tap(Key::kEnter, "chapter 0", [](const PtyTerminal& t) { return ChapterShown(t, 25, 0, 0, 1); });
  PtyTerminal& t = reader_.term();
  const std::string press =
      reader_.kitty() ? KittyKey(Key::kDown, KeyType::kPress) : LegacyKey(Key::kDown);
  const std::string repeat =
      reader_.kitty() ? KittyKey(Key::kDown, KeyType::kRepeat) : LegacyKey(Key::kDown);
  ASSERT_TRUE(t.Send(press));
  ASSERT_TRUE(
      t.WaitFor([](const PtyTerminal& term) { return ChapterShown(term, 25, 0, 1, 1); }, kWaitMs))
      << t.Dump();
  ResizeTo(20, 80, "too small", [](const PtyTerminal& term) {
    return Trimmed(term, 1).find("80 x 24") != std::string::npos;
  });
  // Held on well past the first repeat's half-second, repeating as a keyboard does.
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(t.Send(repeat));
    t.WaitQuiet(33, 1000);
  }
  if (reader_.kitty()) {
    ASSERT_TRUE(t.Send(KittyKey(Key::kDown, KeyType::kRelease)));
  }
  ASSERT_TRUE(t.WaitQuiet(kReleaseGapMs, kWaitMs));
  ResizeTo(25, 80, "back at 80 x 25",
           [](const PtyTerminal& term) { return ChapterShown(term, 25, 0, 1, 1); });
  Tap(Key::kDown, "Down acts again",
      [](const PtyTerminal& term) { return ChapterShown(term, 25, 0, 2, 1); });
}

INSTANTIATE_TEST_SUITE_P(Keyboards, HeightTest, ::testing::ValuesIn(kKeyboards), KeyboardName);

}  // namespace
}  // namespace e2e
