// The mouse wheel, which terminals turn into cursor keys on the alternate screen: several to a
// notch, all in one write, as presses and releases (kitty) or keystrokes (xterm with mode 1007).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/reader_session.h"
#include "index/test_util.h"

namespace e2e {
namespace {

using book::testing_util::ScratchDir;

constexpr int kChapters = 30;
constexpr int kChapterLines = 300;
// kitty and xterm both make five cursor keys of a notch.
constexpr int kKeysANotch = 5;

Screen BarIs(int row) {
  return [row](const PtyTerminal& t) {
    return BarRow(t) == row && Trimmed(t, 25) == ContentsStatus();
  };
}

class WheelTest : public ::testing::TestWithParam<Keyboard> {
 protected:
  void SetUp() override {
    WriteBook(dir_.path(), LabelledBook(kChapters, kChapterLines));
    ASSERT_NO_FATAL_FAILURE(reader_.Start(dir_.path()));
  }

  // One notch of the wheel as the terminal sends it.
  std::string Notch(bool down) const {
    const Key key = down ? Key::kDown : Key::kUp;
    std::string bytes;
    for (int i = 0; i < kKeysANotch; ++i) {
      if (GetParam().kitty) {
        bytes += KittyKey(key, KeyType::kPress) + KittyKey(key, KeyType::kRelease);
      } else {
        bytes += LegacyKey(key);
      }
    }
    return bytes;
  }

  // Turns the wheel and waits for `after`; then, well past the half second after which a key
  // still taken for held would act again, nothing more has come of it.
  void Turn(bool down, int notches, const Screen& after, const std::string& what) {
    PtyTerminal& t = reader_.term();
    for (int notch = 0; notch < notches; ++notch) ASSERT_TRUE(t.Send(Notch(down))) << what;
    ASSERT_TRUE(t.WaitFor(after, kWaitMs)) << what << "\n" << t.Dump();
    ASSERT_NO_FATAL_FAILURE(ExpectSettledOn(t, after, 1000, what + ": moved on by itself"));
  }

  ScratchDir dir_;
  ReaderSession reader_{GetParam().kitty};
};

TEST_P(WheelTest, MovesTheBarAndScrollsTheChapterALineAKey) {
  PtyTerminal& t = reader_.term();
  EXPECT_TRUE(t.DecMode(1007)) << "the wheel not made cursor keys";
  ASSERT_NO_FATAL_FAILURE(Turn(true, 1, BarIs(1 + kKeysANotch), "a notch down"));
  ASSERT_NO_FATAL_FAILURE(Turn(true, 2, BarIs(1 + 3 * kKeysANotch), "two notches down"));
  ASSERT_NO_FATAL_FAILURE(Turn(false, 1, BarIs(1 + 2 * kKeysANotch), "a notch up"));
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kEnter, "chapter 11", TopIs(1)));
  ASSERT_NO_FATAL_FAILURE(Turn(true, 3, TopIs(1 + 3 * kKeysANotch), "three notches down"));
  ASSERT_NO_FATAL_FAILURE(Turn(false, 1, TopIs(1 + 2 * kKeysANotch), "a notch up"));
  // A key after the wheel is one key: nothing was left held.
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kDown, "a line down", TopIs(2 + 2 * kKeysANotch)));
  ASSERT_NO_FATAL_FAILURE(
      ExpectSettledOn(t, TopIs(2 + 2 * kKeysANotch), 700, "the tap scrolled on"));

  ASSERT_NO_FATAL_FAILURE(reader_.QuitFromChapter());
}

// A terminal whose user has the wheel as cursor keys already (VTE, foot and Alacritty start so)
// keeps it after the reader: the mode is put back as it was found, not turned off.
TEST_P(WheelTest, LeavesTheWheelsModeAsItWas) {
  ScratchDir dir;
  WriteBook(dir.path(), LabelledBook(2, 10));
  ReaderSession reader(GetParam().kitty);
  ASSERT_NO_FATAL_FAILURE(reader.Start(
      dir.path(), {"kniga.txt"}, 25, 80,
      {"sh", "-c", R"(printf '\033[?1007h'; exec "$0" "$@")"}));
  PtyTerminal& t = reader.term();
  ASSERT_TRUE(t.DecMode(1007));
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kEscape, "the last Esc", nullptr, false));
  ASSERT_TRUE(t.WaitExit(kWaitMs));
  EXPECT_TRUE(t.DecMode(1007)) << "the wheel's mode turned off";
}

INSTANTIATE_TEST_SUITE_P(Keyboards, WheelTest, ::testing::ValuesIn(kKeyboards), KeyboardName);

}  // namespace
}  // namespace e2e
