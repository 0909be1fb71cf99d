// The reader in real terminals: build/chitalka in kitty and in xterm on an X server of the
// tests' own, typed at with key events from the server, read back from what the terminal shows.
//
// The X server repeats a held key as a desktop does (after 500 ms, 33 a second), so presses,
// repeats and releases reach the reader as a person's do: kitty reports all three; xterm sends a
// keystroke for the press and each repeat, and nothing when the key is let go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>

#include "e2e/reader_session.h"
#include "realterm/real_terminal.h"
#include "realterm/x_server.h"

namespace realterm {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr int kWaitMs = 20000;
// The pause after which the reader counts as ready: longer than any wait it makes on its own.
constexpr int kQuietMs = 300;
constexpr int kTerminalRed = 1;  // the PC's red
constexpr int kChapters = 30;
constexpr int kLongChapterLines = 400;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

std::string Fixed(double value, int digits = 3) {
  std::ostringstream out;
  out.setf(std::ios::fixed);
  out.precision(digits);
  out << value;
  return out.str();
}

// Where a test keeps its book, its terminal's files and its screenshots: beside the build.
fs::path WorkDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  std::replace(name.begin(), name.end(), '/', '-');
  const fs::path dir = fs::path(CHITALKA_BINARY).parent_path() / "realterm" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

fs::path ScreenshotDir() {
  const fs::path dir = fs::path(CHITALKA_BINARY).parent_path() / "realterm" / "screenshots";
  fs::create_directories(dir);
  return dir;
}

std::string Title(int chapter) {
  return "Глава " + std::to_string(chapter);
}

std::string LineText(int line) {
  return "Строка " + std::to_string(line);
}

// Thirty chapters; the first is long, its lines numbered so the top row tells how far it is
// scrolled.
void WriteTestBook(const fs::path& dir) {
  std::vector<e2e::BookChapter> chapters;
  for (int c = 1; c <= kChapters; ++c) {
    e2e::BookChapter chapter{e2e::ToCp866(Title(c)), {}};
    const int lines = c == 1 ? kLongChapterLines : 3;
    for (int line = 1; line <= lines; ++line) chapter.lines.push_back(e2e::ToCp866(LineText(line)));
    chapters.push_back(std::move(chapter));
  }
  e2e::WriteBook(dir, chapters);
}

// --- What the screens look like, `left` blank columns in from the window's edge ---

int BarRow(const ShownScreen& s, int left = 0) {
  for (int row = 1; row <= s.rows(); ++row) {
    if (s.At(row, left + 1).bg == kTerminalRed) return row;
  }
  return 0;
}

// The contents list of the test book from its first entry, `entries` of them, the bar on
// `bar` and the status line below them.
bool ContentsShown(const ShownScreen& s, int entries, int bar, int left = 0) {
  const std::string margin(static_cast<size_t>(left), ' ');
  for (int row = 1; row <= entries; ++row) {
    if (s.Text(row) != margin + Title(row)) return false;
  }
  return BarRow(s, left) == bar && s.Text(entries + 1) == margin + e2e::ContentsStatus();
}

// The first paint of the contents: the list and the bar, and no status line until a key is
// acted on.
bool FirstContentsShown(const ShownScreen& s) {
  for (int row = 1; row <= 24; ++row) {
    if (s.Text(row) != Title(row)) return false;
  }
  return BarRow(s) == 1 && s.Text(25).empty();
}

// The chapter view's status line is on `row`.
bool ChapterShown(const ShownScreen& s, int row = 25) {
  return s.Text(row).rfind("|= Оглавление - Esc ", 0) == 0;
}

// The number of the chapter line on the top row, or 0.
int TopLine(const ShownScreen& s) {
  const std::string top = s.Text(1);
  const std::string prefix = "Строка ";
  if (top.rfind(prefix, 0) != 0) return 0;
  return std::atoi(top.c_str() + prefix.size());
}

bool HelpBoxShown(const ShownScreen& s) {
  return s.At(1, 21).text == "╔" && s.At(1, 60).text == "╗" && s.At(24, 21).text == "╚" &&
         s.At(24, 60).text == "╝" && s.At(1, 21).fg == 2 &&
         s.Span(2, 22, 27) == "            СИСТЕМА  ПОМОЩИ";
}

// When the reader wrote to its terminal, sampled every millisecond.
struct WriteTimeline {
  std::vector<Clock::time_point> writes;  // each time the count of written bytes grew
  uint64_t last = 0;

  void Sample(const RealTerminal& t) {
    const std::optional<uint64_t> wrote = t.ProgramWrote();
    if (!wrote) return;
    if (*wrote != last && last != 0) writes.push_back(Clock::now());
    last = *wrote;
  }
  void SampleUntil(const RealTerminal& t, Clock::time_point end) {
    while (Clock::now() < end) {
      Sample(t);
      std::this_thread::sleep_for(milliseconds(1));
    }
  }
  // Writes in [from, to).
  int Between(Clock::time_point from, Clock::time_point to) const {
    return static_cast<int>(std::count_if(writes.begin(), writes.end(),
                                          [&](auto at) { return at >= from && at < to; }));
  }
};

class RealTerminalTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    dir_ = WorkDir();
    std::string why;
    if (!x_.Start(dir_.string(), &why)) {
      GTEST_SKIP() << "the X server cannot start, so the real-terminal tests cannot run: " << why;
    }
    ASSERT_EQ(x_.Autorepeat(), "delay 500, rate 33");
    term_ = std::make_unique<RealTerminal>(GetParam(), x_, (dir_ / "terminal").string());
  }

  // Opens the terminal with `argv` in `cwd`.
  void Open(const std::vector<std::string>& argv, const fs::path& cwd, int cols = 80,
            int rows = 25) {
    std::string why;
    ASSERT_TRUE(term_->Start({argv, cwd.string(), cols, rows}, &why)) << why;
  }

  // Starts the reader on the test book and waits until it is ready for keys.
  void StartReader() {
    const fs::path book = dir_ / "book";
    fs::create_directories(book);
    WriteTestBook(book);
    ASSERT_NO_FATAL_FAILURE(Open({CHITALKA_BINARY, "kniga.txt"}, book));
    ASSERT_NO_FATAL_FAILURE(ExpectScreen("the contents", FirstContentsShown));
    Quiet();
  }

  // Starts the reader, opens the first chapter and its search prompt, and waits for quiet.
  void OpenTheSearchPromptInTheFirstChapter() {
    ASSERT_NO_FATAL_FAILURE(StartReader());
    ASSERT_NO_FATAL_FAILURE(Tap("Return"));
    ASSERT_NO_FATAL_FAILURE(ExpectScreen("the first chapter", [](const ShownScreen& s) {
      return ChapterShown(s) && TopLine(s) == 1;
    }));
    Quiet();
    ASSERT_NO_FATAL_FAILURE(Tap("slash"));
    ASSERT_NO_FATAL_FAILURE(
        ExpectScreen("the prompt", [](const ShownScreen& s) { return s.Text(25) == "Поиск:"; }));
    Quiet();
  }

  void ExpectScreen(const std::string& what, const std::function<bool(const ShownScreen&)>& done) {
    ASSERT_TRUE(term_->WaitFor(done, kWaitMs))
        << term_->name() << " does not show " << what << "; it shows:\n"
        << term_->last().Dump();
  }

  // Waits until the reader has written nothing for a while.
  void Quiet() {
    WriteTimeline timeline;
    const Clock::time_point deadline = Clock::now() + milliseconds(kWaitMs);
    Clock::time_point since = Clock::now();
    size_t seen = 0;
    while (Clock::now() < deadline && Clock::now() - since < milliseconds(kQuietMs)) {
      timeline.SampleUntil(*term_, Clock::now() + milliseconds(10));
      if (timeline.writes.size() != seen) {
        seen = timeline.writes.size();
        since = Clock::now();
      }
    }
  }

  // A tap as a person's: pressed, held a moment (well short of the autorepeat), let go.
  void Tap(const std::string& key) {
    ASSERT_TRUE(x_.KeyDown(key));
    std::this_thread::sleep_for(milliseconds(40));
    ASSERT_TRUE(x_.KeyUp(key));
  }

  // A line for the closing figures, in the test's output and its XML result.
  void Figure(const std::string& name, const std::string& value) {
    std::cout << "[figure] " << term_->name() << " " << name << ": " << value << "\n";
    RecordProperty(name, value);
  }

  fs::path dir_;
  XServer x_;
  std::unique_ptr<RealTerminal> term_;
};

std::string TestName(const ::testing::TestParamInfo<Kind>& info) {
  return NameOf(info.param);
}

// Twenty taps of Down at random intervals of 100 to 400 ms: the bar moves once for each.
TEST_P(RealTerminalTest, EachTapMovesTheBarOnce) {
  ASSERT_NO_FATAL_FAILURE(StartReader());
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> interval_ms(100, 400);
  std::vector<int> rows_seen;
  Clock::time_point next = Clock::now();
  double longest = 0;
  std::string intervals;
  Clock::time_point pressed;
  for (int tap = 1; tap <= 20; ++tap) {
    std::this_thread::sleep_until(next);
    const Clock::time_point at = Clock::now();
    // Counted from when the press has reached the server, so that a slow start of xdotool
    // under load can only make the next interval longer.
    ASSERT_TRUE(x_.KeyDown("Down"));
    if (tap > 1) intervals += std::to_string((Clock::now() - pressed) / milliseconds(1)) + " ";
    pressed = Clock::now();
    next = pressed + milliseconds(interval_ms(random));
    std::this_thread::sleep_for(milliseconds(40));
    ASSERT_TRUE(x_.KeyUp("Down"));
    // Look until the bar shows on its new row, or the next tap is due.
    int row = 0;
    do {
      const std::optional<ShownScreen> s = term_->Screen();
      if (s) row = BarRow(*s);
    } while (row != tap + 1 && Clock::now() + milliseconds(5) < next);
    rows_seen.push_back(row);
    longest = std::max(longest, Seconds(Clock::now() - at));
  }
  Quiet();
  const std::optional<ShownScreen> final_screen = term_->Screen();
  ASSERT_TRUE(final_screen);
  const int moves = BarRow(*final_screen) - 1;
  std::string rows;
  for (const int r : rows_seen) rows += std::to_string(r) + " ";
  Figure("moves per 20 taps", std::to_string(moves));
  EXPECT_EQ(moves, 20) << "bar rows after each tap: " << rows << "(seed " << seed
                       << "; ms between presses: " << intervals << ")\n"
                       << final_screen->Dump();
  for (int tap = 1; tap <= 20; ++tap) {
    EXPECT_EQ(rows_seen[static_cast<size_t>(tap - 1)], tap + 1)
        << "after tap " << tap << "; bar rows: " << rows << "(seed " << seed
        << "; ms between presses: " << intervals << "; the longest look took " << Fixed(longest)
        << " s)";
  }
}

// Down held for 1.5 s in a long chapter. kitty reports the release, so the text stops at once;
// xterm sends keystrokes only, so the reader waits for the terminal's own autorepeat before the
// key repeats, and takes it as let go when its repeats stop.
TEST_P(RealTerminalTest, HeldDownScrollsTheChapterAndStopsWhenLetGo) {
  ASSERT_NO_FATAL_FAILURE(StartReader());
  ASSERT_NO_FATAL_FAILURE(Tap("Return"));
  ASSERT_NO_FATAL_FAILURE(ExpectScreen(
      "the long chapter", [](const ShownScreen& s) { return ChapterShown(s) && TopLine(s) == 1; }));
  Quiet();

  WriteTimeline timeline;
  timeline.Sample(*term_);
  const Clock::time_point down = Clock::now();
  ASSERT_TRUE(x_.KeyDown("Down"));
  timeline.SampleUntil(*term_, down + milliseconds(1500));
  const Clock::time_point up = Clock::now();
  ASSERT_TRUE(x_.KeyUp("Down"));
  timeline.SampleUntil(*term_, up + milliseconds(1000));

  const std::optional<ShownScreen> s = term_->Screen();
  ASSERT_TRUE(s);
  ASSERT_TRUE(ChapterShown(*s)) << s->Dump();
  const int rows = TopLine(*s) - 1;
  ASSERT_FALSE(timeline.writes.empty());
  const double last_after_up = Seconds(timeline.writes.back() - up);
  const int after_up = timeline.Between(up, up + milliseconds(10000));
  Figure("rows scrolled in a 1.5 s hold", std::to_string(rows));
  Figure("last scroll after key-up (s)", Fixed(last_after_up));
  Figure("frames after key-up", std::to_string(after_up));
  if (timeline.writes.size() >= 3) {
    Figure("second and third scroll (s after key-down)",
           Fixed(Seconds(timeline.writes[1] - down)) + " " +
               Fixed(Seconds(timeline.writes[2] - down)));
  }
  std::string when;
  for (const auto at : timeline.writes) when += Fixed(Seconds(at - down), 3) + " ";
  const std::string writes = "frames written at (s after key-down): " + when;

  if (GetParam() == Kind::kKitty) {
    EXPECT_GE(rows, 30) << writes;
    EXPECT_LE(rows, 40) << writes;
    // The release reaches the reader at once; only a frame already under way may follow it.
    EXPECT_LE(after_up, 1) << writes;
    EXPECT_LE(last_after_up, 0.05) << writes;
  } else {
    // The press acts at once; then nothing until the terminal's first repeat, half a second on.
    const int before_repeat = timeline.Between(down + milliseconds(100), down + milliseconds(450));
    Figure("frames between 0.1 and 0.45 s of the hold", std::to_string(before_repeat));
    EXPECT_EQ(before_repeat, 0) << writes;
    EXPECT_GE(rows, 2) << writes;
    EXPECT_LT(rows, 30) << writes;
    EXPECT_LE(last_after_up, 0.15) << writes;
  }
}

// F1 held for a second, twenty times: the box stays after each release, until another key.
// The holds last from 1.000 to 1.029 s, so the release falls at every point between two of the
// server's repeats (33 ms apart), right after one of them too. h, which opens the box where the
// terminal keeps F1, keeps it the same way, in holds 3 ms apart.
TEST_P(RealTerminalTest, HeldF1OrHKeepsTheHelpBox) {
  ASSERT_NO_FATAL_FAILURE(StartReader());
  const struct {
    const char* key;
    int holds;
    int step_us;
  } keys[] = {{"F1", 20, 1500}, {"h", 10, 3000}};
  for (const auto& k : keys) {
    int kept = 0;
    std::string lost;
    for (int hold = 1; hold <= k.holds; ++hold) {
      const Clock::time_point down = Clock::now();
      ASSERT_TRUE(x_.KeyDown(k.key));
      std::this_thread::sleep_until(down +
                                    std::chrono::microseconds(1000000 + (hold - 1) * k.step_us));
      ASSERT_TRUE(x_.KeyUp(k.key));
      Quiet();
      const std::optional<ShownScreen> s = term_->Screen();
      ASSERT_TRUE(s);
      if (HelpBoxShown(*s)) {
        ++kept;
      } else {
        lost += "hold " + std::to_string(hold) + ":\n" + s->Dump();
      }
      // Left does nothing on the contents screen, so it only closes the box.
      ASSERT_NO_FATAL_FAILURE(Tap("Left"));
      ASSERT_NO_FATAL_FAILURE(ExpectScreen("the contents after the box", [](const ShownScreen& s) {
        return ContentsShown(s, 24, 1);
      }));
      Quiet();
    }
    Figure(
        std::string("help box kept in holds of ") + k.key + " (of " + std::to_string(k.holds) + ")",
        std::to_string(kept));
    EXPECT_EQ(kept, k.holds) << k.key << "\n" << lost;
  }
}

// With the Russian layout the letter keys type Cyrillic letters: kitty names the key of the US
// layout beside the letter (its alternate keys), xterm sends the letter alone, and either way the
// key does what its Latin letter does: р (h) the help box, ъ (]) the next chapter, й (q) back.
TEST_P(RealTerminalTest, TheRussianLayoutsLetterKeysActAsTheirLatinLetters) {
  ASSERT_TRUE(x_.SetLayout("ru"));
  ASSERT_NO_FATAL_FAILURE(StartReader());
  ASSERT_TRUE(x_.KeyDown("Cyrillic_er"));
  std::this_thread::sleep_for(milliseconds(1000));
  ASSERT_TRUE(x_.KeyUp("Cyrillic_er"));
  ASSERT_NO_FATAL_FAILURE(ExpectScreen("the help box", HelpBoxShown));
  Quiet();
  ASSERT_NO_FATAL_FAILURE(Tap("Left"));
  ASSERT_NO_FATAL_FAILURE(ExpectScreen(
      "the contents after the box", [](const ShownScreen& s) { return ContentsShown(s, 24, 1); }));
  Quiet();
  ASSERT_NO_FATAL_FAILURE(Tap("Return"));
  ASSERT_NO_FATAL_FAILURE(ExpectScreen(
      "the first chapter", [](const ShownScreen& s) { return ChapterShown(s) && TopLine(s) == 1; }));
  Quiet();
  ASSERT_NO_FATAL_FAILURE(Tap("Cyrillic_hardsign"));
  // The second chapter's three lines, its status line below them.
  ASSERT_NO_FATAL_FAILURE(ExpectScreen("the second chapter", [](const ShownScreen& s) {
    return ChapterShown(s, 4) && TopLine(s) == 1;
  }));
  Quiet();
  ASSERT_NO_FATAL_FAILURE(Tap("Cyrillic_shorti"));
  ASSERT_NO_FATAL_FAILURE(ExpectScreen("the contents, the bar on the second chapter",
                                       [](const ShownScreen& s) { return ContentsShown(s, 24, 2); }));
}

// Esc back from a chapter, Esc out of the reader, and the shell it was started from works as
// before: its terminal modes the same, the normal screen back, kitty's key flags popped.
TEST_P(RealTerminalTest, EscBackAndOutLeavesTheShellAsItWas) {
  const fs::path book = dir_ / "book";
  fs::create_directories(book);
  WriteTestBook(book);
  const fs::path rc = dir_ / "shellrc";
  std::ofstream(rc) << "PS1='$ '\n"
                       "flags() { printf '\\033[?u'; IFS= read -rs -d u -t 1 r;"
                       " printf 'kitty-flags=%s\\n' \"${r##*\\?}\"; }\n"
                       "stty -g > modes-before\n"
                       "flags\n"
                       "echo before-reader\n"
                    << "'" << CHITALKA_BINARY << "' kniga.txt; echo \"reader-status=$?\"\n"
                    << "stty -g > modes-after\n";
  ASSERT_NO_FATAL_FAILURE(Open({"bash", "--noprofile", "--rcfile", rc.string(), "-i"}, book));
  ASSERT_NO_FATAL_FAILURE(ExpectScreen("the contents", FirstContentsShown));
  Quiet();

  ASSERT_NO_FATAL_FAILURE(Tap("Down"));
  ASSERT_NO_FATAL_FAILURE(ExpectScreen(
      "the bar on entry 2", [](const ShownScreen& s) { return ContentsShown(s, 24, 2); }));
  ASSERT_NO_FATAL_FAILURE(Tap("Return"));
  ASSERT_NO_FATAL_FAILURE(ExpectScreen("chapter 2", [](const ShownScreen& s) {
    return ChapterShown(s, 4) && s.Text(1) == LineText(1) && s.Text(3) == LineText(3);
  }));
  Quiet();
  ASSERT_NO_FATAL_FAILURE(Tap("Escape"));
  ASSERT_NO_FATAL_FAILURE(ExpectScreen(
      "the contents again", [](const ShownScreen& s) { return ContentsShown(s, 24, 2); }));
  Quiet();
  ASSERT_NO_FATAL_FAILURE(Tap("Escape"));
  ASSERT_NO_FATAL_FAILURE(ExpectScreen("the shell after the reader", [](const ShownScreen& s) {
    bool status = false;
    bool prompt = false;
    for (int row = 1; row <= s.rows(); ++row) {
      status = status || s.Text(row) == "reader-status=0";
      prompt = prompt || (status && s.Text(row) == "$");
    }
    return prompt;
  }));
  const ShownScreen after = term_->last();
  std::ifstream before_file(book / "modes-before");
  std::ifstream after_file(book / "modes-after");
  std::string before_modes;
  std::string after_modes;
  std::getline(before_file, before_modes);
  std::getline(after_file, after_modes);
  EXPECT_FALSE(before_modes.empty());
  EXPECT_EQ(after_modes, before_modes);
  // The normal screen is back, as it was, with no trace of the reader's.
  EXPECT_TRUE(after.Text(1).rfind("kitty-flags=", 0) == 0) << after.Dump();
  EXPECT_EQ(after.Text(2), "before-reader") << after.Dump();
  EXPECT_EQ(after.Text(3), "reader-status=0") << after.Dump();

  // Typed text reaches the shell as text, and its answer shows.
  ASSERT_TRUE(x_.Type("echo shell-$((6*7))"));
  ASSERT_NO_FATAL_FAILURE(Tap("Return"));
  ASSERT_NO_FATAL_FAILURE(ExpectScreen("the shell's answer", [](const ShownScreen& s) {
    for (int row = 1; row <= s.rows(); ++row) {
      if (s.Text(row) == "shell-42") return true;
    }
    return false;
  }));
  if (GetParam() == Kind::kKitty) {
    ASSERT_TRUE(x_.Type("flags"));
    ASSERT_NO_FATAL_FAILURE(Tap("Return"));
    ASSERT_NO_FATAL_FAILURE(ExpectScreen("kitty's key flags", [](const ShownScreen& s) {
      int answers = 0;
      for (int row = 1; row <= s.rows(); ++row) answers += s.Text(row) == "kitty-flags=0";
      return answers == 2;
    }));
  }
}

// The shell's Enter, still held when the reader starts: what comes of it after the reader has
// started must not open the chapter under the bar. kitty reports the repeats and the release of
// a press the reader never saw, so it is held a second there. xterm sends nothing but keystrokes,
// and a repeat is a keystroke like a press: it is let go before the terminal's autorepeat.
TEST_P(RealTerminalTest, EnterHeldFromTheShellOpensNothing) {
  const int hold_ms = GetParam() == Kind::kKitty ? 1000 : 300;
  const fs::path book = dir_ / "book";
  fs::create_directories(book);
  WriteTestBook(book);
  const fs::path rc = dir_ / "shellrc";
  std::ofstream(rc) << "PS1='$ '\n"
                    << "reader() { '" << CHITALKA_BINARY
                    << "' kniga.txt; echo \"reader-status=$?\"; }\n";
  ASSERT_NO_FATAL_FAILURE(Open({"bash", "--noprofile", "--rcfile", rc.string(), "-i"}, book));
  ASSERT_NO_FATAL_FAILURE(
      ExpectScreen("the prompt", [](const ShownScreen& s) { return s.Text(1) == "$"; }));
  ASSERT_TRUE(x_.Type("reader"));
  const Clock::time_point down = Clock::now();
  ASSERT_TRUE(x_.KeyDown("Return"));
  std::this_thread::sleep_until(down + milliseconds(hold_ms));
  ASSERT_TRUE(x_.KeyUp("Return"));
  ASSERT_NO_FATAL_FAILURE(ExpectScreen("the contents", FirstContentsShown));
  // Long enough for a chapter that was to open to have shown.
  Quiet();
  std::this_thread::sleep_for(milliseconds(500));
  const std::optional<ShownScreen> s = term_->Screen();
  ASSERT_TRUE(s);
  EXPECT_TRUE(FirstContentsShown(*s)) << s->Dump();
  ASSERT_NO_FATAL_FAILURE(Tap("Escape"));
  ASSERT_NO_FATAL_FAILURE(ExpectScreen("the shell after the reader", [](const ShownScreen& s) {
    for (int row = 1; row <= s.rows(); ++row) {
      if (s.Text(row) == "reader-status=0") return true;
    }
    return false;
  }));
}

// The screen follows the window: 80 x 24 shows 23 entries and the status line on row 24, a
// 120 x 40 window the 80 columns centred, and back at 80 x 25 the picture is as it was.
TEST_P(RealTerminalTest, ResizedWindowRedrawsAtItsSize) {
  ASSERT_NO_FATAL_FAILURE(StartReader());
  for (int tap = 0; tap < 4; ++tap) {
    ASSERT_NO_FATAL_FAILURE(Tap("Down"));
    Quiet();
  }
  ASSERT_NO_FATAL_FAILURE(ExpectScreen(
      "the bar on entry 5", [](const ShownScreen& s) { return ContentsShown(s, 24, 5); }));
  const ShownScreen at_25 = term_->last();

  ASSERT_TRUE(term_->Resize(80, 24));
  ASSERT_NO_FATAL_FAILURE(
      ExpectScreen("23 entries and the status line on row 24",
                   [](const ShownScreen& s) { return s.rows() == 24 && ContentsShown(s, 23, 5); }));
  ASSERT_TRUE(term_->Resize(120, 40));
  ASSERT_NO_FATAL_FAILURE(ExpectScreen("every entry, 20 columns in", [](const ShownScreen& s) {
    return s.rows() == 40 && ContentsShown(s, kChapters, 5, 20);
  }));
  ASSERT_TRUE(term_->Resize(80, 25));
  ASSERT_NO_FATAL_FAILURE(
      ExpectScreen("the first picture again", [&](const ShownScreen& s) { return s == at_25; }));
}

// A search half typed in a chapter when the window is resized: the prompt comes back on the new
// bottom row with what was typed, typing goes on there, and Enter shows the match on top.
TEST_P(RealTerminalTest, TheSearchPromptFollowsTheWindowWithWhatWasTyped) {
  ASSERT_NO_FATAL_FAILURE(OpenTheSearchPromptInTheFirstChapter());
  ASSERT_TRUE(x_.Type("35"));
  ASSERT_NO_FATAL_FAILURE(ExpectScreen(
      "the prompt with 35", [](const ShownScreen& s) { return s.Text(25) == "Поиск: 35"; }));
  Quiet();
  ASSERT_TRUE(term_->Resize(120, 40));
  ASSERT_NO_FATAL_FAILURE(
      ExpectScreen("the prompt on row 40, 20 columns in", [](const ShownScreen& s) {
        return s.rows() == 40 && s.Text(40) == std::string(20, ' ') + "Поиск: 35" &&
               s.Text(1) == std::string(20, ' ') + LineText(1);
      }));
  Quiet();
  ASSERT_TRUE(x_.Type("0"));
  ASSERT_NO_FATAL_FAILURE(ExpectScreen("the prompt with 350", [](const ShownScreen& s) {
    return s.Text(40) == std::string(20, ' ') + "Поиск: 350";
  }));
  Quiet();
  ASSERT_TRUE(term_->Resize(80, 24));
  ASSERT_NO_FATAL_FAILURE(ExpectScreen("the prompt on row 24", [](const ShownScreen& s) {
    return s.rows() == 24 && s.Text(24) == "Поиск: 350" && TopLine(s) == 1;
  }));
  Quiet();
  ASSERT_NO_FATAL_FAILURE(Tap("Return"));
  ASSERT_NO_FATAL_FAILURE(ExpectScreen("line 350 on top", [](const ShownScreen& s) {
    return s.rows() == 24 && ChapterShown(s, 24) && TopLine(s) == 350;
  }));
}

// A paste of the primary selection: nothing in the chapter view, where its ] would open the next
// chapter and its / the prompt, and text in the search prompt, on one line. kitty sends the
// selection's line ends as they are (LF), xterm as CR; both within CSI 200 ~ and CSI 201 ~. A
// selection that holds a paste's end, Esc and all, is still one paste: kitty 0.26 passes other
// Escs in a paste as they are but takes a paste's end out of the text, and xterm sends the Esc as
// a blank, so its ]] and q after that end neither change the chapter nor leave it.
TEST_P(RealTerminalTest, APasteIsTextInTheSearchPromptAndNothingElsewhere) {
  ASSERT_NO_FATAL_FAILURE(StartReader());
  ASSERT_NO_FATAL_FAILURE(Tap("Return"));
  ASSERT_NO_FATAL_FAILURE(ExpectScreen("the first chapter", [](const ShownScreen& s) {
    return ChapterShown(s) && TopLine(s) == 1;
  }));
  Quiet();
  for (const char* selection : {"]]\n/n\n", "x\x1b[201~]]q"}) {
    SCOPED_TRACE(selection);
    const fs::path keys = dir_ / "keys.txt";
    std::ofstream(keys) << selection;
    ASSERT_TRUE(x_.SetPrimarySelection(keys.string()));
    WriteTimeline timeline;
    timeline.Sample(*term_);
    const Clock::time_point clicked = Clock::now();
    ASSERT_TRUE(term_->MiddleClick());
    timeline.SampleUntil(*term_, clicked + milliseconds(1500));
    EXPECT_EQ(timeline.writes.size(), 0u) << "the reader drew after a paste in the chapter view";
    ASSERT_NO_FATAL_FAILURE(ExpectScreen("the first chapter as it was", [](const ShownScreen& s) {
      return ChapterShown(s) && TopLine(s) == 1;
    }));
  }

  ASSERT_NO_FATAL_FAILURE(Tap("slash"));
  ASSERT_NO_FATAL_FAILURE(
      ExpectScreen("the prompt", [](const ShownScreen& s) { return s.Text(25) == "Поиск:"; }));
  Quiet();
  const fs::path phrase = dir_ / "phrase.txt";
  std::ofstream(phrase) << "Строка\n35\n";
  ASSERT_TRUE(x_.SetPrimarySelection(phrase.string()));
  ASSERT_TRUE(x_.Xdotool({"key", "shift+Insert"}));
  ASSERT_NO_FATAL_FAILURE(ExpectScreen("the phrase in the prompt", [](const ShownScreen& s) {
    return s.Text(25) == "Поиск: Строка 35";
  }));
  Quiet();
  ASSERT_TRUE(term_->MiddleClick());
  ASSERT_NO_FATAL_FAILURE(ExpectScreen("the phrase twice", [](const ShownScreen& s) {
    return s.Text(25) == "Поиск: Строка 35Строка 35";
  }));
  Quiet();
  for (int i = 0; i < 9; ++i) ASSERT_NO_FATAL_FAILURE(Tap("BackSpace"));
  ASSERT_NO_FATAL_FAILURE(ExpectScreen("the phrase once", [](const ShownScreen& s) {
    return s.Text(25) == "Поиск: Строка 35";
  }));
  Quiet();
  ASSERT_NO_FATAL_FAILURE(Tap("Return"));
  ASSERT_NO_FATAL_FAILURE(ExpectScreen("line 35 on top", [](const ShownScreen& s) {
    return ChapterShown(s) && TopLine(s) == 35;
  }));
  Quiet();
  // Nothing was left held: a tap is one line, and nothing moves after it.
  ASSERT_NO_FATAL_FAILURE(Tap("Down"));
  ASSERT_NO_FATAL_FAILURE(
      ExpectScreen("line 36 on top", [](const ShownScreen& s) { return TopLine(s) == 36; }));
  std::this_thread::sleep_for(milliseconds(1000));
  ASSERT_NO_FATAL_FAILURE(
      ExpectScreen("line 36 still on top", [](const ShownScreen& s) { return TopLine(s) == 36; }));
}

// Text typed as fast as the X server sends keys (1 ms apart), doubled letters and digits among
// them: every character reaches the search prompt once, in order, and the Enter after them finds
// it. (Only keys of the server's keymap: xdotool types other characters by remapping a key for
// each, which at this pace loses some before they reach the terminal.)
TEST_P(RealTerminalTest, FastTypingInTheSearchPromptLosesNoCharacter) {
  ASSERT_NO_FATAL_FAILURE(OpenTheSearchPromptInTheFirstChapter());
  const std::string typed = "331 1122 ssmm";
  ASSERT_TRUE(x_.Xdotool({"type", "--delay", "1", typed}));
  ASSERT_NO_FATAL_FAILURE(ExpectScreen("all of it in the prompt", [&](const ShownScreen& s) {
    return s.Text(25) == "Поиск: " + typed;
  }));
  Quiet();
  for (int i = 0; i < 10; ++i) ASSERT_NO_FATAL_FAILURE(Tap("BackSpace"));
  ASSERT_NO_FATAL_FAILURE(ExpectScreen("the line's number left", [](const ShownScreen& s) {
    return s.Text(25) == "Поиск: 331";
  }));
  Quiet();
  ASSERT_NO_FATAL_FAILURE(Tap("Return"));
  ASSERT_NO_FATAL_FAILURE(ExpectScreen("line 331 on top", [](const ShownScreen& s) {
    return ChapterShown(s) && TopLine(s) == 331;
  }));
}

// The mouse wheel over the window moves the bar and scrolls a chapter as Down and Up do, a line
// for each key the terminal makes of a notch (kitty and xterm make five), and leaves no key held:
// once the wheel stops, nothing moves until the next key.
TEST_P(RealTerminalTest, TheWheelMovesTheBarAndScrollsTheChapterByLine) {
  ASSERT_NO_FATAL_FAILURE(StartReader());
  ASSERT_TRUE(term_->Wheel(/*down=*/true, 1));
  ASSERT_NO_FATAL_FAILURE(ExpectScreen(
      "the bar five entries down", [](const ShownScreen& s) { return ContentsShown(s, 24, 6); }));
  ASSERT_TRUE(term_->Wheel(/*down=*/false, 1));
  ASSERT_NO_FATAL_FAILURE(ExpectScreen(
      "the bar back on entry 1", [](const ShownScreen& s) { return ContentsShown(s, 24, 1); }));
  Quiet();
  ASSERT_NO_FATAL_FAILURE(Tap("Return"));
  ASSERT_NO_FATAL_FAILURE(ExpectScreen(
      "the long chapter", [](const ShownScreen& s) { return ChapterShown(s) && TopLine(s) == 1; }));
  Quiet();

  ASSERT_TRUE(term_->Wheel(/*down=*/true, 3));
  ASSERT_NO_FATAL_FAILURE(ExpectScreen("line 16 on top", [](const ShownScreen& s) {
    return ChapterShown(s) && TopLine(s) == 16;
  }));
  // Long past the half second after which a key still taken for held would start to repeat.
  WriteTimeline timeline;
  timeline.Sample(*term_);
  const Clock::time_point stopped = Clock::now();
  timeline.SampleUntil(*term_, stopped + milliseconds(1500));
  const std::optional<ShownScreen> after = term_->Screen();
  ASSERT_TRUE(after);
  EXPECT_EQ(TopLine(*after), 16) << after->Dump();
  EXPECT_EQ(timeline.Between(stopped, stopped + milliseconds(1500)), 0);

  ASSERT_TRUE(term_->Wheel(/*down=*/false, 1));
  ASSERT_NO_FATAL_FAILURE(ExpectScreen("line 11 on top", [](const ShownScreen& s) {
    return ChapterShown(s) && TopLine(s) == 11;
  }));
  Quiet();
  ASSERT_NO_FATAL_FAILURE(Tap("Down"));
  ASSERT_NO_FATAL_FAILURE(ExpectScreen("line 12 on top", [](const ShownScreen& s) {
    return ChapterShown(s) && TopLine(s) == 12;
  }));
  Quiet();
  const std::optional<ShownScreen> last = term_->Screen();
  ASSERT_TRUE(last);
  EXPECT_EQ(TopLine(*last), 12) << last->Dump();
}

// Down held in a long chapter while the focus goes elsewhere, and let go there: the terminal's
// window gets no key-up for it. Nothing may scroll on once the focus has gone, and back in the
// window the keys act as before, none of them held. `move_focus` takes the focus away; `back` returns it.
class FocusTest : public RealTerminalTest {
 protected:
  void HoldDownWhileTheFocusMoves(const std::function<bool()>& move_focus,
                                  const std::function<bool()>& back) {
    // A tab bar may have taken a row: the status line is on the last one.
    const auto chapter_at = [](int top) {
      return [top](const ShownScreen& s) { return ChapterShown(s, s.rows()) && TopLine(s) == top; };
    };
    ASSERT_NO_FATAL_FAILURE(Tap("Return"));
    ASSERT_NO_FATAL_FAILURE(ExpectScreen("the long chapter", chapter_at(1)));
    Quiet();
    WriteTimeline timeline;
    timeline.Sample(*term_);
    ASSERT_TRUE(x_.KeyDown("Down"));
    timeline.SampleUntil(*term_, Clock::now() + milliseconds(1000));
    ASSERT_TRUE(move_focus());
    const Clock::time_point away = Clock::now();
    timeline.SampleUntil(*term_, away + milliseconds(300));
    ASSERT_TRUE(x_.KeyUp("Down"));
    timeline.SampleUntil(*term_, away + milliseconds(2000));
    // Only what was on its way when the focus went may be drawn after it. (xterm prints its
    // screen only on a key to its own window, so the screen is read once the focus is back.)
    const int after = timeline.Between(away + milliseconds(150), away + milliseconds(2000));
    Figure("frames 0.15 to 2 s after the focus went", std::to_string(after));
    EXPECT_EQ(after, 0) << "still scrolling after the focus went";

    ASSERT_TRUE(back());
    Quiet();
    const std::optional<ShownScreen> settled = term_->Screen();
    ASSERT_TRUE(settled);
    ASSERT_TRUE(ChapterShown(*settled, settled->rows())) << settled->Dump();
    const int top = TopLine(*settled);
    EXPECT_GT(top, 1) << settled->Dump();
    // Home, which no held Down could hide: were Down still taken for held, the text would scroll
    // on from the top. (Not Down itself: kitty 0.26 drops the next press of a key whose release
    // it made up when the focus went, and sends that key's release alone.)
    ASSERT_NO_FATAL_FAILURE(Tap("Home"));
    ASSERT_NO_FATAL_FAILURE(ExpectScreen("the chapter's top", chapter_at(1)));
    std::this_thread::sleep_for(milliseconds(1000));
    const std::optional<ShownScreen> last = term_->Screen();
    ASSERT_TRUE(last);
    EXPECT_EQ(TopLine(*last), 1) << last->Dump();
  }
};

// Another window on the desktop takes the focus, as a click on it does.
TEST_P(FocusTest, HeldKeyLetGoInAnotherWindowStops) {
  ASSERT_NO_FATAL_FAILURE(StartReader());
  Child other;
  ASSERT_TRUE(other.Start({"xterm", "-geometry", "40x10+700+600", "-e", "sleep", "120"}, x_.Env(),
                          (dir_ / "other.log").string()));
  const std::optional<std::string> other_window = x_.WindowOf(other.pid());
  ASSERT_TRUE(other_window);
  ASSERT_TRUE(x_.Focus(term_->window()));
  Quiet();
  ASSERT_NO_FATAL_FAILURE(HoldDownWhileTheFocusMoves(
      [&] { return x_.Focus(*other_window); }, [&] { return x_.Focus(term_->window()); }));
}

// kitty's own tabs: the window keeps the X focus, and kitty moves its keyboard to the other tab.
class KittyTabTest : public FocusTest {};

TEST_P(KittyTabTest, HeldKeyLetGoInAnotherTabStops) {
  ASSERT_NO_FATAL_FAILURE(StartReader());
  ASSERT_TRUE(term_->OpenKittyTab({"sleep", "120"}));
  Quiet();
  ASSERT_NO_FATAL_FAILURE(HoldDownWhileTheFocusMoves([&] { return term_->FocusKittyTab(1); },
                                                     [&] { return term_->FocusKittyTab(0); }));
}

// Pictures of the contents, a chapter and the help box, as the window shows them.
TEST_P(RealTerminalTest, Screenshots) {
  const fs::path book = e2e::SampleBookDir();
  ASSERT_NO_FATAL_FAILURE(Open({CHITALKA_BINARY, "kniga.txt"}, book));
  ASSERT_NO_FATAL_FAILURE(
      ExpectScreen("the contents", [](const ShownScreen& s) { return BarRow(s) == 1; }));
  Quiet();
  const std::string prefix = (ScreenshotDir() / term_->name()).string();
  auto shoot = [&](const std::string& what) {
    const std::string path = prefix + "-" + what + ".png";
    ASSERT_TRUE(term_->Screenshot(path));
    // A picture of the reader has its black, its grey text and its colours, not one flat fill.
    const RunResult colours = realterm::Run({"identify", "-format", "%k", path}, x_.Env());
    ASSERT_EQ(colours.status, 0) << colours.out;
    EXPECT_GE(std::atoi(colours.out.c_str()), 3) << path;
  };
  ASSERT_NO_FATAL_FAILURE(shoot("contents"));
  ASSERT_NO_FATAL_FAILURE(Tap("Down"));
  ASSERT_NO_FATAL_FAILURE(
      ExpectScreen("the bar on entry 2", [](const ShownScreen& s) { return BarRow(s) == 2; }));
  ASSERT_NO_FATAL_FAILURE(Tap("Return"));
  ASSERT_NO_FATAL_FAILURE(
      ExpectScreen("a chapter", [](const ShownScreen& s) { return ChapterShown(s); }));
  Quiet();
  ASSERT_NO_FATAL_FAILURE(shoot("chapter"));
  ASSERT_NO_FATAL_FAILURE(Tap("Escape"));
  ASSERT_NO_FATAL_FAILURE(
      ExpectScreen("the contents", [](const ShownScreen& s) { return BarRow(s) == 2; }));
  Quiet();
  ASSERT_NO_FATAL_FAILURE(Tap("F1"));
  ASSERT_NO_FATAL_FAILURE(ExpectScreen("the help box", HelpBoxShown));
  Quiet();
  ASSERT_NO_FATAL_FAILURE(shoot("help"));
}

INSTANTIATE_TEST_SUITE_P(Terminals, RealTerminalTest, ::testing::Values(Kind::kKitty, Kind::kXterm),
                         TestName);
INSTANTIATE_TEST_SUITE_P(Terminals, FocusTest, ::testing::Values(Kind::kKitty, Kind::kXterm),
                         TestName);
INSTANTIATE_TEST_SUITE_P(Terminals, KittyTabTest, ::testing::Values(Kind::kKitty), TestName);

}  // namespace
}  // namespace realterm
