// The reader in terminals other than xterm: without back-colour erase (GNU screen, tmux) and the
// Linux console, which has no alternate screen. Each runs beside an xterm of as many colours, the
// same keys are typed at both, and after every key the two show the same cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/reader_session.h"

namespace e2e {
namespace {

// The longest chapter of the sample book (no row of it wraps), as frame_e2e_test reads it.
constexpr size_t kChapter = 6;

struct TerminalCase {
  const char* name;
  const char* term;
  bool own_colour_erase;  // its terminfo has no bce: erases give its own colours
  const char* xterm;      // the xterm it is held against, of as many colours
  bool alternate_screen = true;
};

void PrintTo(const TerminalCase& c, std::ostream* os) {
  *os << c.name;
}

std::string Describe(const Cell& c) {
  return "'" + c.text + "' " + std::to_string(c.fg) + "/" + std::to_string(c.bg) +
         (c.bold ? " bold" : "") + (c.reverse ? " reverse" : "");
}

class TerminalsE2eTest : public ::testing::TestWithParam<TerminalCase> {
 protected:
  void SetUp() override {
    const std::vector<BookChapter> book = ReadBook(SampleBookDir());
    ASSERT_GT(book.size(), kChapter);
    for (const std::string& line : book[kChapter].lines) {
      lines_.push_back(TrimEnd(FromCp866(line)));
    }
    ASSERT_GE(lines_.size(), 150u);
    const TerminalCase& c = GetParam();
    xterm_.SetTerminal(c.xterm, /*own_colour_erase=*/false);
    other_.SetTerminal(c.term, c.own_colour_erase, c.alternate_screen);
    ASSERT_NO_FATAL_FAILURE(xterm_.Start(SampleBookDir()));
    ASSERT_NO_FATAL_FAILURE(other_.Start(SampleBookDir()));
  }

  // The key typed at both, each waited for until it shows `after`; then every cell compared.
  void Both(Key key, const std::string& what, const Screen& after, bool shows_on_press = true) {
    ASSERT_NO_FATAL_FAILURE(xterm_.Tap(key, what, after, shows_on_press));
    ASSERT_NO_FATAL_FAILURE(other_.Tap(key, what, after, shows_on_press));
    Compare(what);
  }

  void ResizeBoth(int rows, int cols, const std::string& what, const Screen& after) {
    for (ReaderSession* session : {&xterm_, &other_}) {
      PtyTerminal& t = session->term();
      ASSERT_TRUE(t.Resize(rows, cols));
      ASSERT_TRUE(t.WaitFor(after, kWaitMs)) << what << "\n" << t.Dump();
      ASSERT_NO_FATAL_FAILURE(session->Settle());
    }
    Compare(what);
  }

  // Inside the screen's 80 columns every cell as the xterm shows it; around them blanks, in the
  // terminal's own background or black.
  void Compare(const std::string& what) {
    const PtyTerminal& a = xterm_.term();
    const PtyTerminal& b = other_.term();
    ASSERT_EQ(a.rows(), b.rows());
    ASSERT_EQ(a.cols(), b.cols());
    const int left = ScreenLeft(a);
    int wrong = 0;
    auto note = [&](int row, int col, const std::string& how) {
      if (++wrong <= 5) {
        ADD_FAILURE() << GetParam().name << ", " << what << ": row " << row << " column " << col
                      << ": " << how;
      }
    };
    for (int row = 1; row <= a.rows(); ++row) {
      for (int col = 1; col <= a.cols(); ++col) {
        const Cell x = a.CellAt(row, col);
        const Cell y = b.CellAt(row, col);
        if (col <= left || col > left + 80) {
          if (y.text != " " || (y.bg != kDefaultColour && y.bg != kTermBlack)) {
            note(row, col, "outside the screen " + Describe(y));
          }
          continue;
        }
        if (y.text != x.text || y.fg != x.fg || y.bg != x.bg || y.bold != x.bold ||
            y.reverse != x.reverse) {
          note(row, col, Describe(y) + " where the xterm shows " + Describe(x));
        }
      }
    }
    EXPECT_EQ(wrong, 0) << GetParam().name << ", " << what << "\n" << b.Dump();
  }

  // Chapter kChapter from line `top` at the terminal's height, its status line at the bottom.
  Screen ChapterAt(int top) const {
    return [this, top](const PtyTerminal& t) {
      const int rows = t.rows() - 1;
      for (int row = 1; row <= rows; ++row) {
        if (ScreenRow(t, row) != lines_[static_cast<size_t>(top + row - 1)]) return false;
      }
      return ScreenRow(t, t.rows()) == ChapterStatus(top / rows + 1);
    };
  }

  std::vector<std::string> lines_;
  ReaderSession xterm_{/*kitty=*/false};
  ReaderSession other_{/*kitty=*/false};
};

TEST_P(TerminalsE2eTest, EveryScreenIsTheXtermsCellForCell) {
  for (int row = 2; row <= static_cast<int>(kChapter) + 1; ++row) {
    ASSERT_NO_FATAL_FAILURE(Both(Key::kDown, "bar to row " + std::to_string(row),
                                 [row](const PtyTerminal& t) { return BarRow(t) == row; }));
  }
  ASSERT_NO_FATAL_FAILURE(Both(Key::kF1, "help box",
                               [](const PtyTerminal& t) {
                                 return t.ScreenContains("СИСТЕМА  ПОМОЩИ");
                               },
                               /*shows_on_press=*/false));
  ASSERT_NO_FATAL_FAILURE(xterm_.Settle());
  ASSERT_NO_FATAL_FAILURE(other_.Settle());
  ASSERT_NO_FATAL_FAILURE(Both(Key::kLeft, "help box closed", [](const PtyTerminal& t) {
    return !t.ScreenContains("СИСТЕМА  ПОМОЩИ") && BarRow(t) == static_cast<int>(kChapter) + 1;
  }));
  int top = 0;
  ASSERT_NO_FATAL_FAILURE(Both(Key::kEnter, "chapter opened", ChapterAt(top)));
  struct Step {
    Key key;
    int move;
  };
  const Step steps[] = {
      {Key::kDown, 1},      {Key::kDown, 1},   {Key::kUp, -1},       {Key::kPageDown, 23},
      {Key::kDown, 1},      {Key::kUp, -1},    {Key::kPageDown, 23}, {Key::kPageUp, -23},
      {Key::kDown, 1},      {Key::kDown, 1},   {Key::kDown, 1},      {Key::kPageDown, 23},
      {Key::kPageUp, -23},  {Key::kUp, -1},
  };
  for (const Step& step : steps) {
    top += step.move;
    ASSERT_NO_FATAL_FAILURE(Both(step.key, "to line " + std::to_string(top), ChapterAt(top)));
  }
  // A resize paints everything again, at the new height and, on a wider terminal, in the middle.
  ASSERT_NO_FATAL_FAILURE(ResizeBoth(24, 80, "at 80 x 24", ChapterAt(top)));
  ASSERT_NO_FATAL_FAILURE(Both(Key::kDown, "at 80 x 24, line down", ChapterAt(top + 1)));
  ASSERT_NO_FATAL_FAILURE(ResizeBoth(30, 100, "at 100 x 30", ChapterAt(top + 1)));
  ASSERT_NO_FATAL_FAILURE(Both(Key::kDown, "at 100 x 30, line down", ChapterAt(top + 2)));
  ASSERT_NO_FATAL_FAILURE(Both(Key::kPageDown, "at 100 x 30, page down", ChapterAt(top + 30)));
  ASSERT_NO_FATAL_FAILURE(ResizeBoth(25, 80, "back at 80 x 25", ChapterAt(top + 30)));
  ASSERT_NO_FATAL_FAILURE(Both(Key::kUp, "back at 80 x 25, line up", ChapterAt(top + 29)));
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalsE2eTest,
    ::testing::Values(TerminalCase{"Screen", "screen", true, "xterm"},
                      TerminalCase{"Tmux256", "tmux-256color", true, "xterm-256color"},
                      TerminalCase{"Screen256", "screen-256color", true, "xterm-256color"},
                      TerminalCase{"LinuxConsole", "linux", false, "xterm", false}),
    [](const ::testing::TestParamInfo<TerminalCase>& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
