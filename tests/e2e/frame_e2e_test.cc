// What the reader sends as a chapter scrolls: little for a line, and a terminal that ends up
// showing exactly what a full repaint of the same screen shows.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "e2e/reader_session.h"

namespace e2e {
namespace {

constexpr int kTextRows = 24;
// What less writes for one line down in a chapter on the same terminal, for a line of 93 bytes of
// text: the reader must not send more, nor spend more beside the text of a longer line.
constexpr size_t kLessLineBytes = 135;
constexpr size_t kLessLineText = 93;

// The chapter scrolled to `top`: its lines, then the green status line with the page number.
bool ShowsChapterAt(const PtyTerminal& t, const std::vector<std::string>& lines, int top) {
  for (int row = 1; row <= kTextRows; ++row) {
    if (Trimmed(t, row) != lines[static_cast<size_t>(top + row - 1)]) return false;
  }
  return Trimmed(t, kTextRows + 1) == ChapterStatus(top / kTextRows + 1) &&
         t.CellAt(kTextRows + 1, 1).fg == kTermGreen;
}

// Every cell's text and colours.
std::vector<Cell> Snapshot(const PtyTerminal& t) {
  std::vector<Cell> cells;
  for (int row = 1; row <= t.rows(); ++row) {
    for (int col = 1; col <= t.cols(); ++col) cells.push_back(t.CellAt(row, col));
  }
  return cells;
}

std::string Describe(const Cell& c) {
  return "'" + c.text + "' " + std::to_string(c.fg) + "/" + std::to_string(c.bg) +
         (c.bold ? " bold" : "") + (c.reverse ? " reverse" : "");
}

class FrameE2eTest : public ::testing::Test {
 protected:
  // A key as a terminal without the kitty protocol sends it and the screen it brings; the bytes
  // the answer took.
  size_t Tap(Key key, const std::string& what, const Screen& after) {
    const size_t before = session_.term().Raw().size();
    session_.Tap(key, what, after);
    return session_.term().Raw().size() - before;
  }

  ReaderSession session_{/*kitty=*/false};
};

TEST_F(FrameE2eTest, ScrollingSendsLittleAndTheTerminalEndsAsAFullRepaintShowsIt) {
  // The longest chapter of the sample book, far enough from its ends for every key below.
  constexpr size_t kChapter = 6;
  const std::vector<BookChapter> book = ReadBook(SampleBookDir());
  ASSERT_GT(book.size(), kChapter);
  std::vector<std::string> lines;
  for (const std::string& line : book[kChapter].lines) lines.push_back(TrimEnd(FromCp866(line)));
  ASSERT_GE(lines.size(), 150u);
  ASSERT_NO_FATAL_FAILURE(session_.Start(SampleBookDir()));
  PtyTerminal& term = session_.term();
  for (int row = 2; row <= static_cast<int>(kChapter) + 1; ++row) {
    ASSERT_NO_FATAL_FAILURE(
        Tap(Key::kDown, "bar down", [&](const PtyTerminal& t) { return BarRow(t) == row; }));
  }
  int top = 0;
  const auto at_top = [&](const PtyTerminal& t) { return ShowsChapterAt(t, lines, top); };
  ASSERT_NO_FATAL_FAILURE(Tap(Key::kEnter, "chapter opened", at_top));

  struct Step {
    Key key;
    int move;
  };
  const std::vector<Step> steps = {
      {Key::kDown, 1},      {Key::kDown, 1},      {Key::kDown, 1},      {Key::kPageDown, 23},
      {Key::kDown, 1},      {Key::kDown, 1},      {Key::kPageDown, 23}, {Key::kPageDown, 23},
      {Key::kUp, -1},       {Key::kUp, -1},       {Key::kPageUp, -23},  {Key::kDown, 1},
      {Key::kPageDown, 23}, {Key::kPageDown, 23}, {Key::kUp, -1},       {Key::kPageUp, -23},
      {Key::kPageUp, -23},  {Key::kDown, 1},      {Key::kDown, 1},      {Key::kUp, -1},
  };
  int line_steps = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    top += steps[i].move;
    const std::string what = "step " + std::to_string(i + 1) + " to line " + std::to_string(top);
    size_t bytes = 0;
    ASSERT_NO_FATAL_FAILURE(bytes = Tap(steps[i].key, what, at_top));
    if (steps[i].move == 1 || steps[i].move == -1) {
      ++line_steps;
      const std::string& shown = lines[static_cast<size_t>(steps[i].move > 0 ? top + 23 : top)];
      const std::string sent = Escape(term.Raw().substr(term.Raw().size() - bytes));
      EXPECT_LT(bytes, kLessLineBytes - kLessLineText + shown.size()) << what << ": " << sent;
      if (shown.size() <= kLessLineText) {
        EXPECT_LT(bytes, kLessLineBytes) << what << ": " << sent;
      }
    }
  }
  EXPECT_GT(line_steps, 8);

  // Every text row's cells in light grey on black, blanks included.
  int wrong = 0;
  for (int row = 1; row <= kTextRows; ++row) {
    for (int col = 1; col <= term.cols(); ++col) {
      const Cell cell = term.CellAt(row, col);
      if (cell.fg == kTermLightGrey && cell.bg == kTermBlack && !cell.bold && !cell.reverse) {
        continue;
      }
      if (++wrong <= 5) {
        ADD_FAILURE() << "row " << row << " column " << col << ": " << Describe(cell);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  // A resize makes the reader forget the terminal and paint everything anew: the same screen
  // must come out, cell for cell.
  const std::vector<Cell> scrolled = Snapshot(term);
  const size_t before = term.Raw().size();
  ASSERT_TRUE(term.Kill(SIGWINCH));
  ASSERT_TRUE(term.WaitFor([&](const PtyTerminal& t) { return t.Raw().size() > before; }, kWaitMs));
  ASSERT_TRUE(term.WaitQuiet(kReleaseGapMs, kWaitMs));
  ASSERT_TRUE(at_top(term)) << term.Dump();
  const std::vector<Cell> repainted = Snapshot(term);
  ASSERT_EQ(scrolled.size(), repainted.size());
  int differences = 0;
  for (size_t i = 0; i < scrolled.size(); ++i) {
    const Cell& a = scrolled[i];
    const Cell& b = repainted[i];
    if (a.text == b.text && a.fg == b.fg && a.bg == b.bg && a.bold == b.bold &&
        a.reverse == b.reverse) {
      continue;
    }
    if (++differences <= 5) {
      ADD_FAILURE() << "row " << i / 80 + 1 << " column " << i % 80 + 1 << ": scrolled to "
                    << Describe(a) << ", repainted " << Describe(b);
    }
  }
  EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace e2e
