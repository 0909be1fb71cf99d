// The chapter view and the help box in a real terminal, on the sample book the build makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/reader_session.h"

namespace e2e {
namespace {

constexpr int kTextRows = 24;
constexpr int kPageStep = 23;

// The contents with the bar on bar_row and the status line under the list.
bool ContentsWithBarOn(const PtyTerminal& t, const std::vector<BookChapter>& book, int bar_row) {
  const int shown = std::min(static_cast<int>(book.size()), kTextRows);
  for (int row = 1; row <= shown; ++row) {
    if (Trimmed(t, row) != TrimEnd(FromCp866(book[static_cast<size_t>(row - 1)].title))) {
      return false;
    }
    if (BarOn(t, row) != (row == bar_row)) return false;
  }
  return Trimmed(t, shown + 1) == ContentsStatus();
}

// The chapter scrolled to `top`: its rows from there, then the green status line with the page.
bool ChapterFrom(const PtyTerminal& t, const BookChapter& chapter, int top) {
  const int shown = std::min(static_cast<int>(chapter.lines.size()), kTextRows);
  for (int i = 0; i < shown; ++i) {
    if (Trimmed(t, i + 1) != TrimEnd(FromCp866(chapter.lines[static_cast<size_t>(top + i)]))) {
      return false;
    }
    if (BarOn(t, i + 1)) return false;
  }
  const int status = shown + 1;
  if (Trimmed(t, status) != ChapterStatus(top / kTextRows + 1)) return false;
  for (int col : {1, 40, 75}) {
    if (t.CellAt(status, col).fg != kTermGreen || t.CellAt(status, col).bg != kTermBlack) {
      return false;
    }
  }
  return true;
}

// The help box as the contents screen opens it: a green double frame from column 21 to 60 and
// row 1 to 24, the text inside it in light grey.
bool HelpBox(const PtyTerminal& t) {
  const struct {
    int row;
    int col;
    const char* glyph;
  } corners[] = {{1, 21, "╔"}, {1, 60, "╗"}, {24, 21, "╚"}, {24, 60, "╝"}};
  for (const auto& c : corners) {
    const Cell cell = t.CellAt(c.row, c.col);
    if (cell.text != c.glyph || cell.fg != kTermGreen) return false;
  }
  for (int col = 22; col <= 59; ++col) {
    if (t.CellAt(1, col).text != "═" || t.CellAt(24, col).text != "═") return false;
  }
  for (int row = 2; row <= 23; ++row) {
    if (t.CellAt(row, 21).text != "║" || t.CellAt(row, 60).text != "║") return false;
  }
  const std::string title = "            СИСТЕМА  ПОМОЩИ";
  std::string shown;
  for (int col = 22; col < 22 + 27; ++col) shown += t.CellAt(2, col).text;
  return shown == title && t.CellAt(2, 34).fg == kTermLightGrey && Trimmed(t, 25).empty();
}

class ChapterViewTest : public ::testing::TestWithParam<Keyboard> {
 protected:
  void SetUp() override {
    book_ = ReadBook(SampleBookDir());
    ASSERT_FALSE(book_.empty());
    ASSERT_NO_FATAL_FAILURE(reader_.Start(SampleBookDir()));
  }

  Screen Contents(int bar_row) const {
    return [this, bar_row](const PtyTerminal& t) { return ContentsWithBarOn(t, book_, bar_row); };
  }

  std::vector<BookChapter> book_;
  ReaderSession reader_{GetParam().kitty};
};

TEST_P(ChapterViewTest, EnterOpensTheChapterPageDownPagesEscReturnsToItsEntryAndEscEnds) {
  // The longest chapter, so that there is more than one page to turn.
  const auto longest = std::max_element(
      book_.begin(), book_.end(),
      [](const BookChapter& a, const BookChapter& b) { return a.lines.size() < b.lines.size(); });
  const BookChapter& chapter = *longest;
  const int entry_row = static_cast<int>(longest - book_.begin()) + 1;
  const int lines = static_cast<int>(chapter.lines.size());
  ASSERT_GE(lines, kTextRows + 3 * kPageStep) << "the sample book has no long chapter";
  ASSERT_LE(entry_row, kTextRows);

  for (int row = 2; row <= entry_row; ++row) {
    ASSERT_NO_FATAL_FAILURE(
        reader_.Tap(Key::kDown, "bar to row " + std::to_string(row), Contents(row)));
  }
  int top = 0;
  const Screen page = [&](const PtyTerminal& t) { return ChapterFrom(t, chapter, top); };
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kEnter, "chapter opened", page));

  // Three page steps of 23 rows: the number shows the 24-row page the top row falls in.
  for (int step = 1; step <= 3; ++step) {
    top += kPageStep;
    ASSERT_NO_FATAL_FAILURE(
        reader_.Tap(Key::kPageDown, "page from row " + std::to_string(top + 1), page));
  }
  EXPECT_EQ(Trimmed(reader_.term(), 25), ChapterStatus(3));

  ASSERT_NO_FATAL_FAILURE(reader_.QuitFromChapter(Contents(entry_row)));
}

// Space and b turn the pages, j and k move a line, as in a pager; in the contents j and k move
// the bar.
TEST_P(ChapterViewTest, SpaceBJAndKPageAndScrollAsInAPager) {
  const auto longest = std::max_element(
      book_.begin(), book_.end(),
      [](const BookChapter& a, const BookChapter& b) { return a.lines.size() < b.lines.size(); });
  const BookChapter& chapter = *longest;
  const int entry_row = static_cast<int>(longest - book_.begin()) + 1;
  ASSERT_GE(static_cast<int>(chapter.lines.size()), kTextRows + 3 * kPageStep);
  ASSERT_LE(entry_row, kTextRows);
  ASSERT_GE(entry_row, 2);
  const ReaderSession::KeyBytes space = {"\x1b[32u", "\x1b[32;1:3u", " "};
  const ReaderSession::KeyBytes b = {"\x1b[98u", "\x1b[98;1:3u", "b"};
  const ReaderSession::KeyBytes j = {"\x1b[106u", "\x1b[106;1:3u", "j"};
  const ReaderSession::KeyBytes k = {"\x1b[107u", "\x1b[107;1:3u", "k"};

  for (int row = 2; row <= entry_row; ++row) {
    ASSERT_NO_FATAL_FAILURE(
        reader_.TypeKeyBytes(j, "j: bar to row " + std::to_string(row), Contents(row)));
  }
  ASSERT_NO_FATAL_FAILURE(reader_.TypeKeyBytes(k, "k: bar up", Contents(entry_row - 1)));
  ASSERT_NO_FATAL_FAILURE(reader_.TypeKeyBytes(j, "j: bar down", Contents(entry_row)));
  int top = 0;
  const Screen page = [&](const PtyTerminal& t) { return ChapterFrom(t, chapter, top); };
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kEnter, "chapter opened", page));
  const struct {
    const ReaderSession::KeyBytes* key;
    int top;
  } steps[] = {{&space, kPageStep}, {&space, 2 * kPageStep}, {&b, kPageStep},
               {&j, kPageStep + 1}, {&j, kPageStep + 2},     {&k, kPageStep + 1}};
  for (const auto& step : steps) {
    top = step.top;
    ASSERT_NO_FATAL_FAILURE(reader_.TypeKeyBytes(
        *step.key, "'" + step.key->legacy + "' to row " + std::to_string(top + 1), page));
  }
  ASSERT_NO_FATAL_FAILURE(reader_.QuitFromChapter(Contents(entry_row)));
}

TEST_P(ChapterViewTest, F1ShowsTheHelpBoxUntilAnotherKey) {
  PtyTerminal& t = reader_.term();
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kDown, "bar to row 2", Contents(2)));
  // The box shows before the reader waits in it; F1 let go that very moment is a quick tap, which
  // closes it. So F1 goes up once the reader is quiet, waiting in the box.
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kF1, "help box", HelpBox, /*shows_on_press=*/false));
  // F1 let go: the box stays until a keystroke of some other key.
  ASSERT_NO_FATAL_FAILURE(reader_.Settle());
  ASSERT_TRUE(HelpBox(t)) << t.Dump();
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kLeft, "box closed", Contents(2)));
  ASSERT_NO_FATAL_FAILURE(reader_.QuitFromContents());
}

// GNOME Terminal and xfce4-terminal keep F1 for their own help; h (H as well) opens the box
// there, and it keeps to h as it keeps to F1: up after h is let go, until a keystroke of another
// key, which only closes it.
TEST_P(ChapterViewTest, HShowsTheHelpBoxUntilAnotherKey) {
  PtyTerminal& t = reader_.term();
  const ReaderSession::KeyBytes keys[] = {
      {"\x1b[104u", "\x1b[104;1:3u", "h"},
      {"\x1b[104:72;2u", "\x1b[104:72;2:3u", "H"},
  };
  int bar = 1;
  for (const ReaderSession::KeyBytes& key : keys) {
    SCOPED_TRACE(key.legacy);
    ++bar;
    ASSERT_NO_FATAL_FAILURE(
        reader_.Tap(Key::kDown, "bar to row " + std::to_string(bar), Contents(bar)));
    ASSERT_NO_FATAL_FAILURE(
        reader_.TypeKeyBytes(key, "help box by " + key.legacy, HelpBox, /*shows_on_press=*/false));
    ASSERT_NO_FATAL_FAILURE(reader_.Settle());
    ASSERT_TRUE(HelpBox(t)) << t.Dump();
    ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kLeft, "box closed", Contents(bar)));
  }
  ASSERT_NO_FATAL_FAILURE(reader_.QuitFromContents());
}

// A key let go while the reader slept (a legacy terminal sends nothing then) is up before the
// reader acts on what woke it: here a resize long after a tap of Down. Were it still taken for
// down, the wait that paces a held key would count it held past its first repeat, and the next
// tap would scroll on as a held key does.
TEST_P(ChapterViewTest, AResizeLongAfterATapLeavesNoKeyHeld) {
  PtyTerminal& t = reader_.term();
  const BookChapter& chapter = book_.front();
  ASSERT_GE(chapter.lines.size(), 30u) << "the sample book's first chapter is short";
  const auto top_is = [&chapter](int top) {
    return [&chapter, top](const PtyTerminal& t) {
      return Trimmed(t, 1) == TrimEnd(FromCp866(chapter.lines[static_cast<size_t>(top)])) &&
             Trimmed(t, 2) == TrimEnd(FromCp866(chapter.lines[static_cast<size_t>(top + 1)]));
    };
  };
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kEnter, "chapter opened", top_is(0)));
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kDown, "one line down", top_is(1)));
  // Past the half second after which a key still down would repeat.
  ASSERT_TRUE(t.WaitQuiet(700));
  ASSERT_TRUE(t.Resize(26, 80));
  ASSERT_TRUE(t.WaitFor([&](const PtyTerminal& t) {
    return top_is(1)(t) && Trimmed(t, 26) == ChapterStatus(1);
  }, kWaitMs)) << "the chapter at 80 x 26\n" << t.Dump();
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kDown, "another line down", top_is(2)));
  ASSERT_NO_FATAL_FAILURE(ExpectSettledOn(t, top_is(2), 400, "the tap scrolled on"));
  ASSERT_NO_FATAL_FAILURE(reader_.QuitFromChapter());
}

INSTANTIATE_TEST_SUITE_P(Keyboards, ChapterViewTest, ::testing::ValuesIn(kKeyboards), KeyboardName);

}  // namespace
}  // namespace e2e
