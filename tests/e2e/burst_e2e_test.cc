// Keys that reach the reader together, in one write (tmux send-keys, a paste, a script, a slow
// link), and the key faults real terminals showed: each key acts as if it had been typed alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/reader_session.h"
#include "index/test_util.h"

namespace e2e {
namespace {

using book::testing_util::ScratchDir;

constexpr int kChapters = 5;
constexpr int kChapterLines = 100;

// Chapters whose lines say which chapter and line they are.
std::vector<BookChapter> Book() {
  return LabelledBook(kChapters, kChapterLines);
}

// Chapter k (from 1) with its line `top` (from 1) on row 1.
Screen ChapterAt(int k, int top) {
  return [k, top](const PtyTerminal& t) {
    const BookChapter chapter = Book()[static_cast<size_t>(k - 1)];
    for (int row = 1; row <= 24; ++row) {
      if (Trimmed(t, row) != FromCp866(chapter.lines[static_cast<size_t>(top + row - 2)])) {
        return false;
      }
    }
    return Trimmed(t, 25) == ChapterStatus((top - 1) / 24 + 1);
  };
}

Screen ContentsWithBarOn(int row) {
  return [row](const PtyTerminal& t) {
    return Trimmed(t, 1) == FromCp866(Book()[0].title) && BarRow(t) == row &&
           Trimmed(t, kChapters + 1) == ContentsStatus();
  };
}

bool HelpBox(const PtyTerminal& t) {
  return t.ScreenContains("СИСТЕМА  ПОМОЩИ");
}

class BurstTest : public ::testing::TestWithParam<Keyboard> {
 protected:
  void SetUp() override {
    WriteBook(dir_.path(), Book());
    ASSERT_NO_FATAL_FAILURE(reader_.Start(dir_.path()));
  }

  // The keys as the terminal sends them, pressed and let go one after another, in one write.
  std::string Burst(const std::vector<Key>& keys) const {
    std::string bytes;
    for (Key key : keys) {
      if (GetParam().kitty) {
        bytes += KittyKey(key, KeyType::kPress);
        bytes += KittyKey(key, KeyType::kRelease);
      } else {
        bytes += LegacyKey(key);
      }
    }
    return bytes;
  }

  void SendTogether(const std::vector<Key>& keys, const Screen& after, const std::string& what) {
    PtyTerminal& t = reader_.term();
    ASSERT_TRUE(t.Send(Burst(keys))) << what;
    ASSERT_TRUE(t.WaitFor(after, kWaitMs)) << what << "\n" << t.Dump();
    // Nothing more comes of it.
    ASSERT_NO_FATAL_FAILURE(ExpectSettledOn(t, after, kReleaseGapMs, what));
  }

  void SendTogetherToTheEnd(const std::vector<Key>& keys, const std::string& what) {
    PtyTerminal& t = reader_.term();
    ASSERT_TRUE(t.Send(Burst(keys))) << what;
    ExpectEnded(t, what);
  }

  void OpenTheFirstChapter() {
    ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kEnter, "chapter 1", ChapterAt(1, 1)));
    ASSERT_NO_FATAL_FAILURE(reader_.Settle());
  }

  ScratchDir dir_;
  ReaderSession reader_{GetParam().kitty};
};

TEST_P(BurstTest, DownEnterOpensTheSecondChapter) {
  SendTogether({Key::kDown, Key::kEnter}, ChapterAt(2, 1), "Down Enter");
}

TEST_P(BurstTest, DownDownEnterOpensTheThirdChapter) {
  SendTogether({Key::kDown, Key::kDown, Key::kEnter}, ChapterAt(3, 1), "Down Down Enter");
}

TEST_P(BurstTest, ThreeDownsPutTheBarOnRowFour) {
  SendTogether({Key::kDown, Key::kDown, Key::kDown}, ContentsWithBarOn(4), "Down x3");
}

TEST_P(BurstTest, PageDownPageDownPutsRow46OnTop) {
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kEnter, "chapter 1", ChapterAt(1, 1)));
  SendTogether({Key::kPageDown, Key::kPageDown}, ChapterAt(1, 47), "PageDown PageDown");
}

// Esc typed just before Down (or tmux send-keys Escape Down): back to the contents, then the
// bar moves.
TEST_P(BurstTest, EscThenDownLeavesTheChapterAndMovesTheBar) {
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kEnter, "chapter 1", ChapterAt(1, 1)));
  ASSERT_NO_FATAL_FAILURE(reader_.Settle());
  SendTogether({Key::kEscape, Key::kDown}, ContentsWithBarOn(2), "Esc Down");
}

// The same key twice in one write (tmux send-keys Escape Escape, a quick double tap over ssh):
// each keystroke acts, as when typed apart. Esc's bytes begin every other key's, so the second
// Esc is told only after a pause for the rest of a sequence; it is still a keystroke of its own.
TEST_P(BurstTest, EscEscFromAChapterGoesBackThenEnds) {
  ASSERT_NO_FATAL_FAILURE(OpenTheFirstChapter());
  SendTogetherToTheEnd({Key::kEscape, Key::kEscape}, "Esc Esc from a chapter");
}

TEST_P(BurstTest, EnterEscEscOpensAndClosesAChapterThenEnds) {
  SendTogetherToTheEnd({Key::kEnter, Key::kEscape, Key::kEscape}, "Enter Esc Esc");
}

TEST_P(BurstTest, DownEscEscFromAChapterScrollsGoesBackThenEnds) {
  ASSERT_NO_FATAL_FAILURE(OpenTheFirstChapter());
  SendTogetherToTheEnd({Key::kDown, Key::kEscape, Key::kEscape}, "Down Esc Esc from a chapter");
}

TEST_P(BurstTest, DownDownFromAChapterScrollsTwoLines) {
  ASSERT_NO_FATAL_FAILURE(OpenTheFirstChapter());
  SendTogether({Key::kDown, Key::kDown}, ChapterAt(1, 3), "Down Down from a chapter");
}

TEST_P(BurstTest, EscEnterFromAChapterOpensItAgain) {
  ASSERT_NO_FATAL_FAILURE(OpenTheFirstChapter());
  SendTogether({Key::kEscape, Key::kEnter}, ChapterAt(1, 1), "Esc Enter from a chapter");
}

TEST_P(BurstTest, DownDownPutsTheBarOnRowThree) {
  SendTogether({Key::kDown, Key::kDown}, ContentsWithBarOn(3), "Down Down");
}

// A search typed whole in one write (a paste, a script): the keystrokes behind the key that
// opens the prompt wait for their turn instead of being thrown away with the type-ahead.
TEST_P(BurstTest, ASearchTypedInOneWriteFindsItsLine) {
  const std::u32string word = U"строка 47";
  std::string bytes;
  for (char32_t ch : U"/" + word) {
    if (GetParam().kitty) {
      bytes += KittyText(ch, KeyType::kPress);
      bytes += KittyText(ch, KeyType::kRelease);
    } else {
      std::string utf8;
      if (ch < 0x80) {
        utf8 += static_cast<char>(ch);
      } else {
        utf8 += static_cast<char>(0xC0 | (ch >> 6));
        utf8 += static_cast<char>(0x80 | (ch & 0x3F));
      }
      bytes += utf8;
    }
  }
  bytes += Burst({Key::kEnter});
  PtyTerminal& t = reader_.term();
  ASSERT_TRUE(t.Send(bytes));
  ASSERT_TRUE(t.WaitFor(ChapterAt(1, 47), kWaitMs)) << t.Dump();
}

INSTANTIATE_TEST_SUITE_P(Keyboards, BurstTest, ::testing::ValuesIn(kKeyboards), KeyboardName);

class KittyKeyFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBook(dir_.path(), Book());
    ASSERT_NO_FATAL_FAILURE(reader_.Start(dir_.path()));
  }

  ScratchDir dir_;
  ReaderSession reader_{/*kitty=*/true};
};

// kitty can send F1's last repeat and its release in one read; the box must stay up after it.
TEST_F(KittyKeyFaultTest, TheHelpBoxStaysWhenF1IsLetGoRightAfterARepeat) {
  PtyTerminal& t = reader_.term();
  ASSERT_TRUE(t.Send(KittyKey(Key::kF1, KeyType::kPress)));
  ASSERT_TRUE(t.WaitFor(HelpBox, kWaitMs)) << t.Dump();
  ASSERT_NO_FATAL_FAILURE(reader_.Settle());
  ASSERT_TRUE(t.Send(KittyKey(Key::kF1, KeyType::kRepeat)));
  ASSERT_NO_FATAL_FAILURE(reader_.Settle());
  ASSERT_TRUE(t.Send(KittyKey(Key::kF1, KeyType::kRepeat) + KittyKey(Key::kF1, KeyType::kRelease)));
  ASSERT_NO_FATAL_FAILURE(reader_.Settle());
  EXPECT_TRUE(HelpBox(t)) << "the box closed as F1 was let go\n" << t.Dump();
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kLeft, "box closed", ContentsWithBarOn(1)));
}

// The shell's Enter, held on as the reader starts: its repeats and release open nothing.
TEST_F(KittyKeyFaultTest, AnEnterHeldFromBeforeTheStartOpensNothing) {
  PtyTerminal& t = reader_.term();
  std::string held;
  for (int i = 0; i < 5; ++i) held += KittyKey(Key::kEnter, KeyType::kRepeat);
  ASSERT_TRUE(t.Send(held));
  ASSERT_NO_FATAL_FAILURE(reader_.Settle());
  ASSERT_TRUE(t.Send(KittyKey(Key::kEnter, KeyType::kRepeat)));
  ASSERT_NO_FATAL_FAILURE(reader_.Settle());
  ASSERT_TRUE(t.Send(KittyKey(Key::kEnter, KeyType::kRelease)));
  ASSERT_NO_FATAL_FAILURE(reader_.Settle());
  EXPECT_EQ(BarRow(t), 1) << t.Dump();
  EXPECT_EQ(Trimmed(t, 1), FromCp866(Book()[0].title)) << "a chapter opened\n" << t.Dump();
  // Pressed again, it works.
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kDown, "bar to row 2", ContentsWithBarOn(2)));
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kEnter, "chapter 2", ChapterAt(2, 1)));
}

// kitty sends pasted text as it is, not as key events, whatever flags are pushed: a paste into
// the search prompt arrives as plain UTF-8 among the protocol's own keys.
TEST_F(KittyKeyFaultTest, TextPastedIntoTheSearchPromptIsTyped) {
  PtyTerminal& t = reader_.term();
  const int status_row = kChapters + 1;
  ASSERT_TRUE(t.Send(KittyText(U'/', KeyType::kPress)));
  ASSERT_TRUE(t.WaitFor(
      [&](const PtyTerminal& term) { return Trimmed(term, status_row) == "Поиск:"; }, kWaitMs))
      << t.Dump();
  ASSERT_TRUE(t.Send(KittyText(U'/', KeyType::kRelease)));
  ASSERT_NO_FATAL_FAILURE(reader_.Settle());
  ASSERT_TRUE(t.Send("строка 47"));
  ASSERT_TRUE(t.WaitFor(
      [&](const PtyTerminal& term) { return Trimmed(term, status_row) == "Поиск: строка 47"; },
      kWaitMs))
      << t.Dump();
  ASSERT_NO_FATAL_FAILURE(reader_.Settle());
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kEnter, "Enter searches", ChapterAt(1, 47)));
}

}  // namespace
}  // namespace e2e
