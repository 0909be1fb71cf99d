// The terminal's window losing the keyboard while a key is held: the key is let go then, since a
// terminal that reports releases sends none for a key let go while another window has it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "e2e/reader_session.h"
#include "index/test_util.h"

namespace e2e {
namespace {

using book::testing_util::ScratchDir;

constexpr int kChapterLines = 300;
constexpr std::string_view kFocusOut = "\x1b[O";
constexpr std::string_view kFocusIn = "\x1b[I";

struct FocusCase {
  const char* name;
  // What the terminal sends after the focus report, as the window loses the keyboard: kitty
  // makes up the release of the key held when another window takes it, but not when another of
  // its own tabs does.
  std::string after_focus_out;
};

class FocusTest : public ::testing::TestWithParam<FocusCase> {
 protected:
  void SetUp() override {
    WriteBook(dir_.path(), LabelledBook(2, kChapterLines));
    ASSERT_NO_FATAL_FAILURE(reader_.Start(dir_.path()));
  }

  ScratchDir dir_;
  ReaderSession reader_{true};
};

TEST_P(FocusTest, AKeyHeldAsTheFocusGoesIsLetGo) {
  PtyTerminal& t = reader_.term();
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kEnter, "chapter 1", TopIs(1)));
  EXPECT_TRUE(t.DecMode(1004)) << "focus reports not asked for";

  // Down held: pressed, then repeating as the terminal's autorepeat makes it.
  ASSERT_TRUE(t.Send(KittyKey(Key::kDown, KeyType::kPress)));
  ASSERT_TRUE(t.WaitFor(TopIs(2), kWaitMs)) << t.Dump();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (int repeat = 0; repeat < 10; ++repeat) {
    ASSERT_TRUE(t.Send(KittyKey(Key::kDown, KeyType::kRepeat)));
    std::this_thread::sleep_for(std::chrono::milliseconds(33));
  }
  ASSERT_TRUE(t.Send(std::string(kFocusOut) + GetParam().after_focus_out));
  ASSERT_TRUE(t.WaitQuiet(kReleaseGapMs, kWaitMs));
  const int top = TopLine(t);
  EXPECT_GT(top, 2) << t.Dump();
  // Well past the half second after which a key still taken for held would scroll on.
  ASSERT_TRUE(t.WaitQuiet(1000, kWaitMs));
  EXPECT_EQ(TopLine(t), top) << "scrolling on after the focus went\n" << t.Dump();

  ASSERT_TRUE(t.Send(kFocusIn));
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kDown, "a line down", TopIs(top + 1)));
  ASSERT_NO_FATAL_FAILURE(ExpectSettledOn(t, TopIs(top + 1), 700, "the tap scrolled on"));
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kUp, "a line up", TopIs(top)));

  ASSERT_NO_FATAL_FAILURE(reader_.QuitFromChapter());
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, FocusTest,
    ::testing::Values(FocusCase{"AnotherTab", ""},
                      FocusCase{"AnotherWindow", KittyKey(Key::kDown, KeyType::kRelease)}),
    [](const ::testing::TestParamInfo<FocusCase>& info) { return std::string(info.param.name); });

// Without the kitty protocol a held key is let go when its keystrokes stop, wherever the focus
// is: the reader asks for no focus reports there, and its start-up is as it was.
TEST(FocusReportsTest, NotAskedForWithoutTheKittyProtocol) {
  ScratchDir dir;
  WriteBook(dir.path(), LabelledBook(2, kChapterLines));
  ReaderSession reader(false);
  ASSERT_NO_FATAL_FAILURE(reader.Start(dir.path()));
  PtyTerminal& t = reader.term();
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kEnter, "chapter 1", TopIs(1)));
  EXPECT_FALSE(t.DecMode(1004));
  EXPECT_EQ(t.Raw().find("\x1b[?1004"), std::string::npos) << Escape(t.Raw());
  ASSERT_NO_FATAL_FAILURE(reader.QuitFromChapter());
}

}  // namespace
}  // namespace e2e
