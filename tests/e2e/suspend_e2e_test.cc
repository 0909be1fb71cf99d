// The reader stopped and continued (Ctrl+Z, kill -TSTP, fg), ended on a terminal that has
// stopped reading, and the shell after it scrolling the whole screen again, whatever region the
// chapter view had left set.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/reader_session.h"
#include "index/test_util.h"

namespace e2e {
namespace {

using book::testing_util::ScratchDir;

constexpr int kChapterLines = 60;

std::vector<BookChapter> Book() {
  return LabelledBook(2, kChapterLines, " " + std::string(40, '.'));
}

// The first chapter from line `first` on, with its status line.
Screen ChapterFrom(int first) {
  return [first](const PtyTerminal& t) {
    const std::vector<BookChapter> book = Book();
    for (int row = 1; row <= 24; ++row) {
      if (Trimmed(t, row) != FromCp866(book[0].lines[static_cast<size_t>(first + row - 2)])) {
        return false;
      }
    }
    return t.AltScreen() && Trimmed(t, 25) == ChapterStatus(1);
  };
}

// The one child of a process (the reader under its shell), or -1.
pid_t OnlyChildOf(pid_t parent) {
  std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                         "/children");
  pid_t child = -1;
  if (!(children >> child)) return -1;
  return child;
}

// The state letter /proc gives a process: R, S, T (stopped), Z (ended, not yet waited for).
char StateOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return '?';
  return line[close + 2];
}

enum class StopBy : uint8_t { kKey, kSignal };

struct SuspendCase {
  const char* name;
  bool kitty;
  StopBy by;
};

// A failure names the case, not the bytes of the struct.
void PrintTo(const SuspendCase& c, std::ostream* os) { *os << c.name; }

class SuspendTest : public ::testing::TestWithParam<SuspendCase> {};

// After fg: the chapter's screen and the reader's modes back, keys acting, and Esc, Esc ending it
// with the terminal as it was.
void ExpectTakenBackAndEndedByEsc(ReaderSession& reader, bool kitty) {
  PtyTerminal& t = reader.term();
  EXPECT_FALSE(t.CursorVisible());
  EXPECT_TRUE(t.DecMode(1007)) << "the wheel not made cursor keys again";
  EXPECT_TRUE(t.DecMode(2004)) << "bracketed paste not asked for again";
  if (kitty) {
    EXPECT_EQ(t.KittyAlt().Current(), 15u) << t.Dump();
    EXPECT_TRUE(t.DecMode(1004)) << "focus reports not asked for again";
  }
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kUp, "one line up", ChapterFrom(1)));
  ASSERT_NO_FATAL_FAILURE(reader.QuitFromChapter());
}

// Under a shell with job control, as at a prompt: the reader stops with the terminal given back,
// the shell runs, and fg brings the reader back with its screen drawn whole, keys working.
TEST_P(SuspendTest, GivesTheTerminalBackAndTakesItAgainOnFg) {
  ScratchDir dir;
  WriteBook(dir.path(), Book());
  ReaderSession reader(GetParam().kitty);
  ASSERT_NO_FATAL_FAILURE(reader.Start(
      dir.path(), {"kniga.txt"}, 25, 80,
      {"bash", "-c", R"(set -m; "$0" "$@"; echo "stopped $?"; read line; echo "fg $line"; fg)"}));
  PtyTerminal& t = reader.term();
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kEnter, "chapter opened", ChapterFrom(1)));
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kDown, "one line down", ChapterFrom(2)));

  if (GetParam().by == StopBy::kKey) {
    ASSERT_TRUE(t.Send(GetParam().kitty ? KittyText('z', KeyType::kPress, kCtrl) : "\x1a"));
  } else {
    const pid_t reader_pid = OnlyChildOf(t.pid());
    ASSERT_GT(reader_pid, 0);
    ASSERT_EQ(kill(reader_pid, SIGTSTP), 0);
  }
  ASSERT_TRUE(t.WaitForText("stopped 148", kWaitMs)) << t.Dump();
  EXPECT_TRUE(Restored(t));
  EXPECT_EQ(StateOf(OnlyChildOf(t.pid())), 'T');

  // The key's release goes to the shell now, which kitty, with the flags popped, sends as nothing.
  ASSERT_TRUE(t.Send("back\r"));
  // The shell's line may show only for as long as fg takes: it is in the output, not on a screen.
  ASSERT_TRUE(t.WaitFor(ChapterFrom(2), kWaitMs)) << t.Dump();
  EXPECT_NE(t.Raw().find("fg back"), std::string::npos)
      << Escape(t.Raw().substr(t.Raw().find("stopped")));
  ASSERT_NO_FATAL_FAILURE(ExpectTakenBackAndEndedByEsc(reader, GetParam().kitty));
}

// bg continues the reader in the background, where the terminal is the shell's: the reader must
// not take it (the shell would go on in the alternate screen, kitty sending it the reader's key
// events), and stops again, for the terminal, until fg.
TEST_P(SuspendTest, BgLeavesTheTerminalToTheShellAndFgTakesItAgain) {
  ScratchDir dir;
  WriteBook(dir.path(), Book());
  ReaderSession reader(GetParam().kitty);
  ASSERT_NO_FATAL_FAILURE(reader.Start(
      dir.path(), {"kniga.txt"}, 25, 80,
      {"bash", "-c",
       R"(set -m; "$0" "$@"; echo "stopped $?"; read line; bg; echo "bg $line"; read line; )"
       R"(echo "fg $line"; fg)"}));
  PtyTerminal& t = reader.term();
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kEnter, "chapter opened", ChapterFrom(1)));
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kDown, "one line down", ChapterFrom(2)));
  const pid_t reader_pid = OnlyChildOf(t.pid());
  ASSERT_GT(reader_pid, 0);
  if (GetParam().by == StopBy::kKey) {
    ASSERT_TRUE(t.Send(GetParam().kitty ? KittyText('z', KeyType::kPress, kCtrl) : "\x1a"));
  } else {
    ASSERT_EQ(kill(reader_pid, SIGTSTP), 0);
  }
  ASSERT_TRUE(t.WaitForText("stopped 148", kWaitMs)) << t.Dump();
  ASSERT_TRUE(Restored(t));

  ASSERT_TRUE(t.Send("now\r"));
  ASSERT_TRUE(t.WaitForText("bg now", kWaitMs)) << t.Dump();
  // Continued by bg, it runs until it stops again for the terminal.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (StateOf(reader_pid) != 'T' && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(StateOf(reader_pid), 'T');
  ASSERT_TRUE(t.WaitQuiet(kReleaseGapMs, kWaitMs));
  EXPECT_TRUE(Restored(t)) << Escape(t.Raw().substr(t.Raw().find("bg now")));
  EXPECT_TRUE(t.ScreenContains("bg now")) << t.Dump();

  ASSERT_TRUE(t.Send("back\r"));
  ASSERT_TRUE(t.WaitFor(ChapterFrom(2), kWaitMs)) << t.Dump();
  EXPECT_NE(t.Raw().find("fg back"), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(ExpectTakenBackAndEndedByEsc(reader, GetParam().kitty));
}

INSTANTIATE_TEST_SUITE_P(Ways, SuspendTest,
                         ::testing::Values(SuspendCase{"LegacyCtrlZ", false, StopBy::kKey},
                                           SuspendCase{"KittyCtrlZ", true, StopBy::kKey},
                                           SuspendCase{"KillTstp", true, StopBy::kSignal}),
                         [](const ::testing::TestParamInfo<SuspendCase>& info) {
                           return std::string(info.param.name);
                         });

// Started without job control (the pty's own session), nothing could continue a stopped reader:
// it gives the terminal back and takes it again at once, and goes on reading.
TEST(SuspendWithoutJobControlTest, CtrlZGoesOnReading) {
  ScratchDir dir;
  WriteBook(dir.path(), Book());
  ReaderSession reader(/*kitty=*/false);
  ASSERT_NO_FATAL_FAILURE(reader.Start(dir.path()));
  PtyTerminal& t = reader.term();
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kEnter, "chapter opened", ChapterFrom(1)));
  const int entries = t.AltScreenEntries();
  ASSERT_TRUE(t.Send("\x1a"));
  ASSERT_TRUE(t.WaitFor([entries](const PtyTerminal& t) { return t.AltScreenEntries() > entries; },
                        kWaitMs))
      << t.Dump();
  ASSERT_TRUE(t.WaitFor(ChapterFrom(1), kWaitMs)) << t.Dump();
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kDown, "one line down", ChapterFrom(2)));
}

enum class EndBy : uint8_t { kSigterm, kCtrlC };

struct StallCase {
  const char* name;
  bool kitty;
  EndBy by;
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

class StalledTerminalTest : public ::testing::TestWithParam<StallCase> {};

// The terminal has stopped reading (a stalled connection): the reader's output fills the pty
// until its write can go no further. A SIGTERM or a Ctrl+C must end it all the same, at once,
// with the terminal's modes back.
TEST_P(StalledTerminalTest, EndsTheReaderAtOnce) {
  ScratchDir dir;
  WriteBook(dir.path(), Book());
  ReaderSession reader(GetParam().kitty);
  ASSERT_NO_FATAL_FAILURE(reader.Start(dir.path()));
  PtyTerminal& t = reader.term();
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kEnter, "chapter opened", ChapterFrom(1)));
  // Each SIGWINCH has the screen drawn whole; nothing is read from here on, so a few hundred of
  // them fill the pty many times over.
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(t.Kill(SIGWINCH));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (GetParam().by == EndBy::kSigterm) {
    ASSERT_TRUE(t.Kill(SIGTERM));
  } else {
    ASSERT_TRUE(
        t.SendWithoutReading(GetParam().kitty ? KittyText('c', KeyType::kPress, kCtrl) : "\x03"));
  }
  const auto ended = std::chrono::steady_clock::now();
  while (StateOf(t.pid()) != 'Z' &&
         std::chrono::steady_clock::now() - ended < std::chrono::seconds(3)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(StateOf(t.pid()), 'Z') << "still running, " << StateOf(t.pid());
  const std::optional<ExitStatus> status = t.WaitExit(kWaitMs);
  ASSERT_TRUE(status);
  const ExitStatus expected =
      GetParam().by == EndBy::kSigterm ? ExitStatus{false, 0, SIGTERM} : ExitStatus{true, 130, 0};
  EXPECT_EQ(*status, expected) << ToString(*status);
  const std::optional<termios> modes = t.Termios();
  ASSERT_TRUE(modes);
  EXPECT_TRUE(SameTermios(*modes, t.InitialTermios())) << ToString(*modes);
}

INSTANTIATE_TEST_SUITE_P(Ways, StalledTerminalTest,
                         ::testing::Values(StallCase{"Sigterm", true, EndBy::kSigterm},
                                           StallCase{"LegacyCtrlC", false, EndBy::kCtrlC},
                                           StallCase{"KittyCtrlC", true, EndBy::kCtrlC}),
                         [](const ::testing::TestParamInfo<StallCase>& info) {
                           return std::string(info.param.name);
                         });

// What the shell writes after the reader: `mark`, then 40 numbered lines, then it waits for a line.
std::string LinesAfter(const std::string& mark) {
  return "echo " + mark + "; for i in $(seq 1 40); do echo \"" + mark + " $i\"; done; read line";
}

// The shell's 40 lines went past the bottom with the whole screen scrolling: the last is on the
// row above the bottom one, where the cursor waits. A region left set would have scrolled them
// within its own rows, above the bottom one.
::testing::AssertionResult ScrolledWhole(const PtyTerminal& t, const std::string& mark) {
  const int rows = t.rows();
  if (Trimmed(t, rows - 1) == mark + " 40" && Trimmed(t, rows - 2) == mark + " 39" &&
      Trimmed(t, rows).empty() && t.Cursor().row == rows && !t.AltScreen()) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "not scrolled whole, cursor on row " << t.Cursor().row << "\n"
         << t.Dump();
}

// --- The scroll region the chapter view leaves set while it is read line by line ---

// Lines down in the first chapter, the last few with the chapter's text rows left as the scroll
// region: the last region the reader set is theirs, not the whole screen's.
void ReadDown(ReaderSession& reader) {
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kEnter, "chapter opened", ChapterFrom(1)));
  for (int line = 2; line <= 5; ++line) {
    ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kDown, "line down", ChapterFrom(line)));
  }
  const std::string& raw = reader.term().Raw();
  const size_t text_rows = raw.rfind("\x1b[1;24r");
  ASSERT_NE(text_rows, std::string::npos) << "no region set for the text rows";
  const size_t whole = raw.rfind("\x1b[1;25r");
  ASSERT_TRUE(whole == std::string::npos || whole < text_rows) << "the region was put back";
}

// Stopped with Ctrl+Z, the shell's lines scroll the whole screen; continued with fg, the reader
// reads on, goes back to the contents and ends; the shell's lines after it scroll whole again.
TEST(ScrollRegionTest, StoppedContinuedAndEndedTheShellScrollsTheWholeScreen) {
  ScratchDir dir;
  WriteBook(dir.path(), Book());
  ReaderSession reader(/*kitty=*/false);
  ASSERT_NO_FATAL_FAILURE(reader.Start(
      dir.path(), {"kniga.txt"}, 25, 80,
      {"bash", "-c",
       "set -m; \"$0\" \"$@\"; " + LinesAfter("stopped") + "; fg; " + LinesAfter("ended")}));
  PtyTerminal& t = reader.term();
  ASSERT_NO_FATAL_FAILURE(ReadDown(reader));

  ASSERT_TRUE(t.Send("\x1a"));
  ASSERT_TRUE(t.WaitForText("stopped 40", kWaitMs)) << t.Dump();
  ASSERT_TRUE(t.WaitQuiet(100, kWaitMs));
  EXPECT_TRUE(ScrolledWhole(t, "stopped"));
  EXPECT_TRUE(Restored(t));

  ASSERT_TRUE(t.Send("\r"));
  ASSERT_TRUE(t.WaitFor(ChapterFrom(5), kWaitMs)) << t.Dump();
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kDown, "line down after fg", ChapterFrom(6)));
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kDown, "line down after fg", ChapterFrom(7)));
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kEscape, "back to the contents", nullptr, false));
  ASSERT_TRUE(t.WaitFor([](const PtyTerminal& t) { return BarRow(t) == 1; }, kWaitMs)) << t.Dump();
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kEscape, "out", nullptr, false));
  ASSERT_TRUE(t.WaitForText("ended 40", kWaitMs)) << t.Dump();
  ASSERT_TRUE(t.WaitQuiet(100, kWaitMs));
  EXPECT_TRUE(ScrolledWhole(t, "ended"));
  EXPECT_TRUE(Restored(t));
  ASSERT_TRUE(t.Send("\r"));
  const std::optional<ExitStatus> status = t.WaitExit(kWaitMs);
  ASSERT_TRUE(status) << t.Dump();
}

enum class LeftBy : uint8_t { kSigterm, kSighup, kCtrlC, kTooSmallThenCtrlC };

struct LeaveCase {
  const char* name;
  LeftBy by;
};

void PrintTo(const LeaveCase& c, std::ostream* os) {
  *os << c.name;
}

class ScrollRegionEndTest : public ::testing::TestWithParam<LeaveCase> {};

// Ended while the region is set, by a signal (the handlers' own restore), by Ctrl+C, or by Ctrl+C
// at the notice of a terminal made too small.
TEST_P(ScrollRegionEndTest, TheShellAfterItScrollsTheWholeScreen) {
  ScratchDir dir;
  WriteBook(dir.path(), Book());
  ReaderSession reader(/*kitty=*/false);
  ASSERT_NO_FATAL_FAILURE(reader.Start(dir.path(), {"kniga.txt"}, 25, 80,
                                       {"bash", "-c", "\"$0\" \"$@\"; " + LinesAfter("ended")}));
  PtyTerminal& t = reader.term();
  ASSERT_NO_FATAL_FAILURE(ReadDown(reader));
  switch (GetParam().by) {
    case LeftBy::kSigterm:
    case LeftBy::kSighup: {
      const pid_t reader_pid = OnlyChildOf(t.pid());
      ASSERT_GT(reader_pid, 0);
      ASSERT_EQ(kill(reader_pid, GetParam().by == LeftBy::kSigterm ? SIGTERM : SIGHUP), 0);
      break;
    }
    case LeftBy::kCtrlC:
      ASSERT_TRUE(t.Send("\x03"));
      break;
    case LeftBy::kTooSmallThenCtrlC:
      ASSERT_TRUE(t.Resize(20, 80));
      ASSERT_TRUE(t.WaitForText("needs at least", kWaitMs)) << t.Dump();
      ASSERT_TRUE(t.Send("\x03"));
      break;
  }
  ASSERT_TRUE(t.WaitForText("ended 40", kWaitMs)) << t.Dump();
  ASSERT_TRUE(t.WaitQuiet(100, kWaitMs));
  EXPECT_TRUE(ScrolledWhole(t, "ended"));
  EXPECT_TRUE(Restored(t));
  ASSERT_TRUE(t.Send("\r"));
  ASSERT_TRUE(t.WaitExit(kWaitMs)) << t.Dump();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ScrollRegionEndTest,
    ::testing::Values(LeaveCase{"Sigterm", LeftBy::kSigterm}, LeaveCase{"Sighup", LeftBy::kSighup},
                      LeaveCase{"CtrlC", LeftBy::kCtrlC},
                      LeaveCase{"TooSmallThenCtrlC", LeftBy::kTooSmallThenCtrlC}),
    [](const ::testing::TestParamInfo<LeaveCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
