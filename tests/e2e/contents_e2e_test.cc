// The contents screen in a real terminal: taps and held keys, the status line, Esc and Ctrl+C.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/reader_session.h"
#include "index/test_util.h"

namespace e2e {
namespace {

using book::testing_util::ScratchDir;
using Clock = std::chrono::steady_clock;

// "Глава N" titles, each chapter one line saying which it is.
std::vector<BookChapter> NumberedBook(int entries) {
  std::vector<BookChapter> chapters;
  for (int i = 1; i <= entries; ++i) {
    const std::string number = std::to_string(i);
    chapters.push_back({ToCp866("Глава ") + std::string(3 - number.size(), '0') + number,
                        {ToCp866("Текст главы ") + number}});
  }
  return chapters;
}

// The list from its first entry: every title on its row, the bar on bar_row alone.
bool ListWithBarOn(const PtyTerminal& t, const std::vector<BookChapter>& chapters, int bar_row) {
  const int shown = std::min(static_cast<int>(chapters.size()), 24);
  for (int row = 1; row <= shown; ++row) {
    if (Trimmed(t, row) != FromCp866(chapters[static_cast<size_t>(row - 1)].title)) return false;
    if (BarOn(t, row) != (row == bar_row)) return false;
  }
  return true;
}

// The status line in green on black right under the last entry shown.
bool StatusUnder(const PtyTerminal& t, int entries_shown) {
  const int row = entries_shown + 1;
  if (Trimmed(t, row) != ContentsStatus()) return false;
  for (int col = 31; col <= 51; ++col) {
    const Cell cell = t.CellAt(row, col);
    if (cell.fg != kTermGreen || cell.bg != kTermBlack) return false;
  }
  return true;
}

class ContentsKeysTest : public ::testing::TestWithParam<Keyboard> {
 protected:
  void StartWith(int entries) {
    chapters_ = NumberedBook(entries);
    WriteBook(dir_.path(), chapters_);
    ASSERT_NO_FATAL_FAILURE(reader_.Start(dir_.path()));
  }

  Screen BarOnRow(int row, bool with_status = true) const {
    return [this, row, with_status](const PtyTerminal& t) {
      const int shown = std::min(static_cast<int>(chapters_.size()), 24);
      return ListWithBarOn(t, chapters_, row) && (!with_status || StatusUnder(t, shown));
    };
  }

  ScratchDir dir_;
  std::vector<BookChapter> chapters_;
  ReaderSession reader_{GetParam().kitty};
};

TEST_P(ContentsKeysTest, EachTapMovesTheBarOneEntryAndTheFirstBringsTheStatusLine) {
  ASSERT_NO_FATAL_FAILURE(StartWith(10));
  PtyTerminal& t = reader_.term();
  EXPECT_EQ(Trimmed(t, 11), "") << "no status line before the first key\n" << t.Dump();

  struct Step {
    Key key;
    int bar_row;
  };
  const Step steps[] = {{Key::kDown, 2}, {Key::kDown, 3}, {Key::kUp, 2}, {Key::kDown, 3}};
  for (const Step& step : steps) {
    const std::string what = "bar to row " + std::to_string(step.bar_row);
    ASSERT_NO_FATAL_FAILURE(reader_.Tap(step.key, what, BarOnRow(step.bar_row)));
    // Quiet for a while: the tap has ended all its effects, and the bar has moved only once.
    ASSERT_NO_FATAL_FAILURE(ExpectSettledOn(t, BarOnRow(step.bar_row), 300, what));
  }
}

TEST_P(ContentsKeysTest, EscEndsWithStatusZeroAndGivesTheTerminalBack) {
  ASSERT_NO_FATAL_FAILURE(StartWith(10));
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kDown, "bar to row 2", BarOnRow(2)));
  ASSERT_NO_FATAL_FAILURE(reader_.QuitFromContents());
}

// q goes back from a chapter as Esc does, and quits from the contents (Q too); typed into the
// search prompt it is text.
TEST_P(ContentsKeysTest, QGoesBackFromAChapterAndQuitsAsEscDoes) {
  ASSERT_NO_FATAL_FAILURE(StartWith(10));
  PtyTerminal& t = reader_.term();
  const ReaderSession::KeyBytes q = {"\x1b[113u", "\x1b[113;1:3u", "q"};
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kDown, "bar to row 2", BarOnRow(2)));
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kEnter, "chapter 2", [](const PtyTerminal& t) {
    return Trimmed(t, 1) == "Текст главы 2" && BarRow(t) == 0;
  }));
  // The chapter stays until q is let go, as it does for Esc.
  ASSERT_NO_FATAL_FAILURE(
      reader_.TypeKeyBytes(q, "q back to the contents", BarOnRow(2), /*shows_on_press=*/false));
  ASSERT_NO_FATAL_FAILURE(ExpectSettledOn(t, BarOnRow(2), 300, "q left the chapter only"));

  ASSERT_NO_FATAL_FAILURE(reader_.TypeKey(U'/', "/", [](const PtyTerminal& t) {
    return Trimmed(t, 11) == "Поиск:" && t.CursorVisible();
  }));
  const Screen prompt_q = [](const PtyTerminal& t) { return Trimmed(t, 11) == "Поиск: q"; };
  ASSERT_NO_FATAL_FAILURE(reader_.TypeKeyBytes(q, "q typed", prompt_q));
  ASSERT_NO_FATAL_FAILURE(ExpectSettledOn(t, prompt_q, 300, "q in the prompt"));
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kEscape, "the prompt given up", BarOnRow(2), false));

  // Q: the kitty protocol's Shift+q, with its shifted key.
  ASSERT_TRUE(t.Send(reader_.kitty() ? "\x1b[113:81;2u" : "Q"));
  if (reader_.kitty()) {
    ASSERT_TRUE(t.WaitQuiet(kReleaseGapMs, kWaitMs));
    ASSERT_TRUE(t.Send("\x1b[113:81;2:3u"));
  }
  ASSERT_NO_FATAL_FAILURE(ExpectEnded(t, "Q"));
}

TEST_P(ContentsKeysTest, CtrlCEndsWithStatus130AndGivesTheTerminalBack) {
  ASSERT_NO_FATAL_FAILURE(StartWith(10));
  PtyTerminal& t = reader_.term();
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kDown, "bar to row 2", BarOnRow(2)));
  ASSERT_TRUE(t.Send(reader_.kitty() ? KittyText('c', KeyType::kPress, kCtrl) : "\x03"));
  ASSERT_NO_FATAL_FAILURE(ExpectEnded(t, "Ctrl+C", ExitStatus{true, 130, 0}));
}

INSTANTIATE_TEST_SUITE_P(Keyboards, ContentsKeysTest, ::testing::ValuesIn(kKeyboards),
                         KeyboardName);

// A key held down, as the kitty protocol reports it: press, repeats, release.
class HeldKeyTest : public ::testing::Test {
 protected:
  ScratchDir dir_;
  ReaderSession reader_{/*kitty=*/true};
};

TEST_F(HeldKeyTest, DownMovesOnceThenRepeatsAfterAboutHalfASecondUntilLetGo) {
  const std::vector<BookChapter> chapters = NumberedBook(100);
  WriteBook(dir_.path(), chapters);
  ASSERT_NO_FATAL_FAILURE(reader_.Start(dir_.path()));
  PtyTerminal& t = reader_.term();
  auto bar_at_least = [&chapters](int row) {
    return [&chapters, row](const PtyTerminal& t) {
      const int bar = BarRow(t);
      return bar >= row && ListWithBarOn(t, chapters, bar);
    };
  };
  // Sends the repeats a held key brings, every 33 ms, until the screen shows `done`; when.
  auto repeat_until = [&t](const Screen& done) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!t.WaitFor(done, 33)) {
      if (Clock::now() > deadline) return Clock::time_point::max();
      if (!t.Send(KittyKey(Key::kDown, KeyType::kRepeat))) return Clock::time_point::max();
    }
    return Clock::now();
  };
  using std::chrono::milliseconds;

  ASSERT_TRUE(t.Send(KittyKey(Key::kDown, KeyType::kPress)));
  const Clock::time_point first = repeat_until(bar_at_least(2));
  ASSERT_NE(first, Clock::time_point::max()) << t.Dump();
  EXPECT_EQ(BarRow(t), 2) << "the press moves once\n" << t.Dump();

  const Clock::time_point second = repeat_until(bar_at_least(3));
  ASSERT_NE(second, Clock::time_point::max()) << t.Dump();
  // Nine ticks of 55 ms: at least eight whole ones pass before the first repeat.
  EXPECT_GE(second - first, milliseconds(400));
  EXPECT_LT(second - first, milliseconds(5000));

  // Then one step a pass, far quicker than the initial delay.
  const Clock::time_point eighth = repeat_until(bar_at_least(8));
  ASSERT_NE(eighth, Clock::time_point::max()) << t.Dump();
  EXPECT_LT(eighth - second, milliseconds(5 * 400));

  ASSERT_TRUE(t.Send(KittyKey(Key::kDown, KeyType::kRelease)));
  ASSERT_TRUE(t.WaitQuiet(300, kWaitMs));
  const int stopped = BarRow(t);
  // Let go, the bar stops where it is: it neither runs on to the end of the screen nor scrolls.
  EXPECT_GE(stopped, 8);
  EXPECT_LT(stopped, 24) << t.Dump();
  EXPECT_TRUE(ListWithBarOn(t, chapters, stopped)) << t.Dump();
  ASSERT_TRUE(t.WaitQuiet(300, kWaitMs));
  EXPECT_EQ(BarRow(t), stopped);
}

}  // namespace
}  // namespace e2e
