// The same key typed twice in quick succession, both keystrokes in one write (tmux send-keys
// Escape Escape, a quick double tap over ssh): each keystroke acts, as when typed apart.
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

// What a run of keys sent in one write leads to: a screen that then stays, or the end.
struct Case {
  const char* what;
  bool from_chapter;  // chapter 1 is open when the keys come; else the contents, bar on row 1
  std::vector<Key> keys;
  bool ends;          // the reader ends with status 0
  int bar_row = 0;    // else the contents with the bar on this row,
  int chapter = 0;    // or this chapter
  int top = 1;        // with this line on row 1
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.what;
}

class SameKeyTwiceTest : public ::testing::TestWithParam<std::tuple<Keyboard, Case>> {
 protected:
  void SetUp() override {
    WriteBook(dir_.path(), Book());
    ASSERT_NO_FATAL_FAILURE(reader_.Start(dir_.path()));
  }

  // The keys as the terminal sends them, pressed and let go one after another, in one write.
  std::string Together(const std::vector<Key>& keys) const {
    std::string bytes;
    for (Key key : keys) {
      if (reader_.kitty()) {
        bytes += KittyKey(key, KeyType::kPress);
        bytes += KittyKey(key, KeyType::kRelease);
      } else {
        bytes += LegacyKey(key);
      }
    }
    return bytes;
  }

  ScratchDir dir_;
  ReaderSession reader_{std::get<0>(GetParam()).kitty};
};

TEST_P(SameKeyTwiceTest, EachKeystrokeActs) {
  const Case& c = std::get<1>(GetParam());
  PtyTerminal& t = reader_.term();
  if (c.from_chapter) {
    ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kEnter, "chapter 1", ChapterAt(1, 1)));
    ASSERT_NO_FATAL_FAILURE(reader_.Settle());
  }
  ASSERT_TRUE(t.Send(Together(c.keys))) << c.what;
  if (c.ends) {
    ExpectEnded(t, c.what);
    return;
  }
  const Screen after = c.chapter > 0 ? ChapterAt(c.chapter, c.top) : ContentsWithBarOn(c.bar_row);
  ASSERT_TRUE(t.WaitFor(after, kWaitMs)) << c.what << "\n" << t.Dump();
  ASSERT_NO_FATAL_FAILURE(ExpectSettledOn(t, after, kReleaseGapMs, c.what));
}

const Case kCases[] = {
    // Esc's bytes are the start of every other key's, so the second Esc is told only after a
    // pause for the rest of a sequence; it is still a keystroke of its own.
    {"Esc Esc from a chapter: back to the contents, then out", true, {Key::kEscape, Key::kEscape},
     true},
    {"Enter Esc Esc: the chapter opens and closes, then out", false,
     {Key::kEnter, Key::kEscape, Key::kEscape}, true},
    {"Down Esc Esc from a chapter: a line down, back, then out", true,
     {Key::kDown, Key::kEscape, Key::kEscape}, true},
    {"Down Down from a chapter: two lines down", true, {Key::kDown, Key::kDown}, false, 0, 1, 3},
    {"Esc Enter from a chapter: back, and the same chapter again", true,
     {Key::kEscape, Key::kEnter}, false, 0, 1, 1},
    {"Down Down from the contents: the bar on row 3", false, {Key::kDown, Key::kDown}, false, 3},
};

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Keyboard, Case>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Keyboards, SameKeyTwiceTest,
                         ::testing::Combine(::testing::ValuesIn(kKeyboards),
                                            ::testing::ValuesIn(kCases)),
                         CaseName);

}  // namespace
}  // namespace e2e
