// On a terminal that reports no releases the reader sleeps from a key to the next where a key's
// release changes nothing: every screen still shows when and as it would if the machine woke for
// each release.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "console/screen.h"
#include "pc/memory_source.h"
#include "pc/scripted_machine.h"
#include "pc/stream.h"
#include "viewer/screen_test_fixture.h"
#include "viewer/viewer.h"

namespace viewer {
namespace {

using pc::ScanCode;

// A book of `chapters` chapters of `lines` numbered lines each, and its contents.
struct Book {
  std::string text;
  std::vector<int32_t> kursor;
  ContentsTable entries;
};

Book MakeBook(int chapters, int lines) {
  Book book;
  std::string head;
  char line[48];
  for (int c = 0; c < chapters; ++c) {
    book.kursor.push_back(static_cast<int32_t>(book.text.size()));
    for (int i = 0; i < lines; ++i) {
      std::snprintf(line, sizeof line, "Chapter %02d line %03d\r\n", c, i);
      book.text += line;
    }
    std::snprintf(line, sizeof line, "Chapter %02d\r\n", c);
    head += line;
  }
  book.kursor.push_back(static_cast<int32_t>(book.text.size()));
  pc::Stream fhead(std::make_unique<pc::MemorySource>(head), pc::StreamMode::kText);
  book.entries = ReadContents(fhead);
  return book;
}

// A keystroke, or a key held down through its repeats.
struct Stroke {
  uint64_t at;
  ScanCode code;
  uint64_t held_ms = 0;  // 0: a tap
};

class UnwatchedReleaseTest : public ScreenTest {
 protected:
  // Runs the contents screen over `book` with `strokes` from a terminal that reports no releases,
  // the machine waking for every release or not; the frames shown and the sleeps it took.
  struct Run {
    std::vector<Frame> frames;
    uint64_t sleeps = 0;
  };
  Run RunStrokes(const Book& book, const std::vector<Stroke>& strokes, bool wake_for_every_release) {
    Fresh();
    machine.wake_for_every_release = wake_for_every_release;
    for (const Stroke& s : strokes) {
      if (s.held_ms == 0) {
        machine.KeystrokeAt(s.at, s.code);
      } else {
        machine.HoldKeystrokes(s.at, s.at + s.held_ms, s.code);
      }
    }
    pc::Stream ftext(std::make_unique<pc::MemorySource>(book.text), pc::StreamMode::kText);
    try {
      ContentsScreen(book.entries, book.kursor, ftext);
    } catch (const pc::ScriptEnded&) {
    }
    return {frames, machine.sleeps()};
  }

  // The two runs show the same frames at the same times.
  void ExpectSameFrames(const Run& plain, const Run& sleepy, const std::string& what) {
    ASSERT_EQ(plain.frames.size(), sleepy.frames.size()) << what;
    for (size_t i = 0; i < plain.frames.size(); ++i) {
      const Frame& a = plain.frames[i];
      const Frame& b = sleepy.frames[i];
      EXPECT_EQ(a.at, b.at) << what << ", frame " << i;
      EXPECT_TRUE(a.screen.cells == b.screen.cells && a.screen.cursor_x == b.screen.cursor_x &&
                  a.screen.cursor_y == b.screen.cursor_y)
          << what << ", frame " << i << " at " << a.at;
    }
  }
};

std::string RowText(const console::Screen& s, int y, int width) {
  std::string text;
  for (int x = 1; x <= width; ++x) text += static_cast<char>(s.at(x, y).ch);
  return text;
}

TEST_F(UnwatchedReleaseTest, TapsOfMovingKeysTakeOneWakeUpEach) {
  const Book book = MakeBook(3, 60);
  // Into chapter 0, four taps of Down 200 ms apart, out with Esc, out of the program with Esc.
  std::vector<Stroke> strokes = {{1000, ScanCode::kEnter}};
  for (uint64_t t = 2000; t < 2800; t += 200) strokes.push_back({t, ScanCode::kDown});
  strokes.push_back({4000, ScanCode::kEsc});
  strokes.push_back({5000, ScanCode::kEsc});

  const Run plain = RunStrokes(book, strokes, true);
  const Run sleepy = RunStrokes(book, strokes, false);
  ExpectSameFrames(plain, sleepy, "taps");
  // Each tap of Enter and Down no longer wakes the machine when its release is due.
  EXPECT_EQ(plain.sleeps - sleepy.sleeps, 5u);
  // The four taps scrolled four lines; the second Esc ended the program.
  ASSERT_FALSE(sleepy.frames.empty());
  bool scrolled = false;
  for (const Frame& f : sleepy.frames) {
    if (f.at >= 2600 && f.at < 4000) scrolled = RowText(f.screen, 1, 19) == "Chapter 00 line 004";
  }
  EXPECT_TRUE(scrolled);
}

TEST_F(UnwatchedReleaseTest, EscStillLeavesTheChapterWhenItsReleaseIsDue) {
  const Book book = MakeBook(3, 60);
  const std::vector<Stroke> strokes = {
      {1000, ScanCode::kEnter}, {2000, ScanCode::kDown}, {3000, ScanCode::kEsc}};
  const Run sleepy = RunStrokes(book, strokes, false);
  // The contents come back once Esc is seen up, with no other key to wake the machine.
  ASSERT_FALSE(sleepy.frames.empty());
  const Frame& last = sleepy.frames.back();
  EXPECT_EQ(last.at, 3000 + pc::KeyReleaseInference::kReleaseWindowMs);
  EXPECT_EQ(RowText(last.screen, 1, 10), "Chapter 00");
}

// A key pressed again after the window is a new press, never the one before still held: each of
// the two taps moves once, and a held key moves on as it repeats.
TEST_F(UnwatchedReleaseTest, TableOfScripts) {
  const Book book = MakeBook(4, 70);
  const struct {
    const char* name;
    std::vector<Stroke> strokes;
  } cases[] = {
      {"the same key again just after the window",
       {{1000, ScanCode::kEnter}, {2000, ScanCode::kDown}, {2095, ScanCode::kDown},
        {3000, ScanCode::kEsc}}},
      {"another key inside the window",
       {{1000, ScanCode::kEnter}, {2000, ScanCode::kDown}, {2050, ScanCode::kPageDown},
        {3000, ScanCode::kEsc}}},
      {"a key held through its repeats, then a tap",
       {{1000, ScanCode::kEnter}, {2000, ScanCode::kDown, 1500}, {4000, ScanCode::kUp},
        {5000, ScanCode::kEsc}}},
      {"the bar moved in the contents, then F1 and Esc",
       {{1000, ScanCode::kDown}, {1300, ScanCode::kDown}, {1600, ScanCode::kEnd},
        {2000, ScanCode::kF1}, {3000, ScanCode::kEsc}, {4000, ScanCode::kHome}}},
      {"chapters stepped through, a key that does nothing",
       {{1000, ScanCode::kEnter}, {1500, ScanCode::kRightBracket}, {1900, ScanCode::kA},
        {2300, ScanCode::kLeftBracket}, {2800, ScanCode::kEnd}, {3200, ScanCode::kEsc}}},
      {"Down at the end of the contents, Up at the top",
       {{1000, ScanCode::kUp}, {1400, ScanCode::kEnd}, {1800, ScanCode::kDown},
        {2200, ScanCode::kDown, 900}}},
  };
  for (const auto& c : cases) {
    const Run plain = RunStrokes(book, c.strokes, true);
    const Run sleepy = RunStrokes(book, c.strokes, false);
    ExpectSameFrames(plain, sleepy, c.name);
    EXPECT_LT(sleepy.sleeps, plain.sleeps) << c.name;
  }
}

TEST_F(UnwatchedReleaseTest, RandomScriptsShowTheSameFrames) {
  const Book book = MakeBook(5, 80);
  const ScanCode keys[] = {ScanCode::kUp,     ScanCode::kDown,         ScanCode::kPageUp,
                           ScanCode::kPageDown, ScanCode::kHome,       ScanCode::kEnd,
                           ScanCode::kEnter,  ScanCode::kEsc,          ScanCode::kF1,
                           ScanCode::kRightBracket, ScanCode::kLeftBracket, ScanCode::kA};
  std::mt19937 random(20261225);
  for (int script = 0; script < 60; ++script) {
    std::vector<Stroke> strokes;
    uint64_t t = 500;
    // An Enter first, so that most of the keys go to a chapter.
    strokes.push_back({t, ScanCode::kEnter});
    for (int i = 0; i < 25; ++i) {
      t += std::uniform_int_distribution<uint64_t>(20, 700)(random);
      ScanCode key = keys[std::uniform_int_distribution<size_t>(0, std::size(keys) - 1)(random)];
      // Esc rarely, or the program ends early.
      if (key == ScanCode::kEsc && random() % 3 != 0) key = ScanCode::kDown;
      const uint64_t held = random() % 5 == 0 ? std::uniform_int_distribution<uint64_t>(550, 1500)(random) : 0;
      strokes.push_back({t, key, held});
      t += held;
    }
    const Run plain = RunStrokes(book, strokes, true);
    const Run sleepy = RunStrokes(book, strokes, false);
    ExpectSameFrames(plain, sleepy, "script " + std::to_string(script));
    EXPECT_LE(sleepy.sleeps, plain.sleeps) << "script " << script;
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace viewer
