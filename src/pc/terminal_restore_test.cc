#include "pc/terminal_restore.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <string>

#include "pc/input_decoder.h"
#include "pc/terminal_frame.h"
#include "pc/terminal_terminfo.h"
#include "support/pty_pair.h"

namespace pc {
namespace {

const RestoreSequences kSequences = {"<cnorm>", "<sgr0>", "<rmcup>", "<clear>", "", ""};
// Last of all, on every way out: the wheel's mode as the terminal had it, and bracketed paste off.
const std::string kModesAsBefore = std::string(kWheelAsBefore) + std::string(kBracketedPasteOff);

TEST(RestoreStringTest, PopsTheKittyFlagsAndEndsTheFocusReportsBeforeLeavingTheAlternateScreen) {
  EXPECT_EQ(BuildRestoreString(true, kSequences),
            std::string(kKittyPopFlags) + std::string(kFocusReportsOff) + "<cnorm><sgr0><rmcup>" + kModesAsBefore);
}

TEST(RestoreStringTest, PopsNothingThatWasNotPushed) {
  EXPECT_EQ(BuildRestoreString(false, kSequences), "<cnorm><sgr0><rmcup>" + kModesAsBefore);
}

TEST(RestoreStringTest, WithoutAnAlternateScreenTheScreenIsClearedInTheTerminalsOwnColours) {
  EXPECT_EQ(BuildRestoreString(true, {"<cnorm>", "<sgr0>", "", "<clear>", "", ""}),
            std::string(kKittyPopFlags) + std::string(kFocusReportsOff) + "<sgr0><clear><cnorm><sgr0>" + kModesAsBefore);
  EXPECT_EQ(BuildRestoreString(false, {"<cnorm>", "<sgr0>", "<rmcup>", "<clear>", "", ""}),
            "<cnorm><sgr0><rmcup>" + kModesAsBefore);
}

TEST(RestoreStringTest, MissingCapabilitiesAreLeftOut) {
  EXPECT_EQ(BuildRestoreString(true, {"", "<sgr0>", "", "", "", ""}), std::string(kKittyPopFlags) + std::string(kFocusReportsOff) + "<sgr0>" + kModesAsBefore);
}

struct RegionCase {
  const char* name;
  bool kitty_pushed;
  RestoreSequences sequences;
  std::string expected;
};

// The scroll region goes back first, but for the kitty flags, whose stack is the alternate
// screen's; the cursor goes to the last row after it, since setting a region may move it.
TEST(RestoreStringTest, GivesTheWholeScreenBackItsScrollingBeforeTheCursorGoesDown) {
  const RegionCase cases[] = {
      {"AlternateScreen",
       false,
       {"<cnorm>", "<sgr0>", "<rmcup>", "<clear>", "<region>", "<last row>"},
       "<region><last row><cnorm><sgr0><rmcup>" + kModesAsBefore},
      {"KittyFlags",
       true,
       {"<cnorm>", "<sgr0>", "<rmcup>", "<clear>", "<region>", "<last row>"},
       std::string(kKittyPopFlags) + std::string(kFocusReportsOff) + "<region><last row><cnorm><sgr0><rmcup>" + kModesAsBefore},
      {"NoAlternateScreen",
       false,
       {"<cnorm>", "<sgr0>", "", "<clear>", "<region>", ""},
       "<region><sgr0><clear><cnorm><sgr0>" + kModesAsBefore},
      {"ForTheHandlersWithoutARowToGoTo",
       false,
       {"<cnorm>", "<sgr0>", "<rmcup>", "<clear>", "<region>", ""},
       "<region><cnorm><sgr0><rmcup>" + kModesAsBefore},
  };
  for (const RegionCase& c : cases) {
    EXPECT_EQ(BuildRestoreString(c.kitty_pushed, c.sequences), c.expected) << c.name;
  }
}

// The last row, where the prompt is to follow, is blanked in the terminal's own colours: on a
// terminal that takes no notice of the alternate screen the last frame stays, and the prompt
// would come on the status line's row among its words.
TEST(RestoreStringTest, TheLastRowIsBlankedForThePrompt) {
  const RegionCase cases[] = {
      {"AlternateScreen",
       false,
       {"<cnorm>", "<sgr0>", "<rmcup>", "<clear>", "<region>", "<last row>", "<el>"},
       "<region><last row><sgr0><el><cnorm><sgr0><rmcup>" + kModesAsBefore},
      {"NoRowToGoTo",
       false,
       {"<cnorm>", "<sgr0>", "<rmcup>", "<clear>", "<region>", "", "<el>"},
       "<region><cnorm><sgr0><rmcup>" + kModesAsBefore},
      {"NoErase",
       false,
       {"<cnorm>", "<sgr0>", "<rmcup>", "<clear>", "<region>", "<last row>", ""},
       "<region><last row><cnorm><sgr0><rmcup>" + kModesAsBefore},
  };
  for (const RegionCase& c : cases) {
    EXPECT_EQ(BuildRestoreString(c.kitty_pushed, c.sequences), c.expected) << c.name;
  }
}

// GNU screen's terminfo has an alternate screen, which screen itself ignores unless its
// configuration says `altscreen on`. The restore string for it, played on libvterm with the
// alternate screen's modes taken out as screen takes them: the contents stay above, the prompt
// follows at the start of a blank last row.
TEST(RestoreStringTest, OnATerminalThatIgnoresTheAlternateScreenThePromptGetsABlankRow) {
  ASSERT_TRUE(UseTerminfo("screen", STDERR_FILENO)) << "screen is not in terminfo";
  const std::string cnorm = TerminfoString("cnorm");
  const std::string sgr0 = TerminfoString("sgr0");
  const std::string rmcup = TerminfoString("rmcup");
  const std::string clear = TerminfoString("clear");
  const std::string el = TerminfoString("el");
  const std::string region = RegionResetAtAnySize(TerminfoString("csr"));
  const std::string last_row = ExpandCapability(TerminfoString("cup"), 24);
  DropTerminfo();
  ASSERT_FALSE(rmcup.empty());
  std::string restore = BuildRestoreString(false, {cnorm, sgr0, rmcup, clear, region, last_row, el});
  restore.erase(restore.find(rmcup), rmcup.size());

  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  auto feed = [&](std::string_view bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); };
  auto row_text = [&](int row) {
    char text[128] = {};
    const VTermRect rect{row, row + 1, 0, 80};
    vterm_screen_get_text(screen, text, sizeof text - 1, rect);
    std::string line(text);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
  };
  // The contents screen's last frame: an entry on the first row, the status line on the last,
  // the cursor left after it.
  feed("\x1b[1;1H\x1b[37;41mEntry\x1b[25;31H\x1b[32;40m|=== Help - F1 ===|");
  feed(restore);
  feed("$ ");
  EXPECT_EQ(row_text(0), "Entry");
  EXPECT_EQ(row_text(24), "$");
  VTermPos cursor;
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
  EXPECT_EQ(cursor.row, 24);
  EXPECT_EQ(cursor.col, 2);
  vterm_free(vt);
}

// The restore string as the reader builds it for an xterm, played on libvterm left with the
// chapter's scroll region set and resized since: lines written after it scroll the whole screen,
// as a shell's do, down to the new last row.
TEST(RestoreStringTest, PlayedOnATerminalLeftWithARegionTheWholeScreenScrolls) {
  ASSERT_TRUE(UseTerminfo("xterm-256color", STDERR_FILENO)) << "xterm-256color is not in terminfo";
  const std::string cnorm = TerminfoString("cnorm");
  const std::string sgr0 = TerminfoString("sgr0");
  const std::string smcup = TerminfoString("smcup");
  const std::string rmcup = TerminfoString("rmcup");
  const std::string clear = TerminfoString("clear");
  const std::string region = RegionResetAtAnySize(TerminfoString("csr"));
  const std::string chapter_rows = ExpandCapability(TerminfoString("csr"), 0, 23);
  DropTerminfo();
  ASSERT_FALSE(region.empty());
  const std::string restore =
      BuildRestoreString(false, {cnorm, sgr0, rmcup, clear, region, "\x1b[30;1H"});

  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  auto feed = [&](std::string_view bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); };
  auto row_text = [&](int row) {
    char text[128] = {};
    const VTermRect rect{row, row + 1, 0, 80};
    vterm_screen_get_text(screen, text, sizeof text - 1, rect);
    std::string line(text);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
  };
  feed(smcup + chapter_rows);
  vterm_set_size(vt, 30, 80);
  feed(restore);
  for (int line = 1; line <= 40; ++line) feed("line " + std::to_string(line) + "\r\n");
  EXPECT_EQ(row_text(28), "line 40");
  EXPECT_EQ(row_text(0), "line 12");
  EXPECT_EQ(row_text(29), "");
  vterm_free(vt);
}

// A pseudo-terminal stands in for the user's: the handlers write to its slave side and set its
// modes, and the test reads the master side and the modes back.
class EmergencyRestoreTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");
    std::string error;
    ASSERT_TRUE(test_support::OpenPty(pty_, 25, 80, error)) << error;
    ASSERT_EQ(tcgetattr(pty_.slave, &original_), 0);
    ASSERT_NE(original_.c_lflag & ICANON, 0u);
  }
  void TearDown() override { test_support::ClosePty(pty_); }

  // The child's part: raw mode, the handlers armed, then the signal.
  [[noreturn]] void TakeTerminalAndRaise(int signal_number, bool arm) {
    termios raw = original_;
    cfmakeraw(&raw);
    if (tcsetattr(pty_.slave, TCSANOW, &raw) != 0) _exit(90);
    if (!InstallTerminalSignals(-1)) _exit(91);
    if (arm) ArmEmergencyRestore({pty_.slave, original_, raw, "<restore>", "<resume>"});
    raise(signal_number);
    _exit(92);
  }

  std::string Output() const { return test_support::ReadUntilQuiet(pty_.master, 50); }

  bool ModesAreOriginal() const {
    termios now{};
    if (tcgetattr(pty_.slave, &now) != 0) return false;
    return now.c_lflag == original_.c_lflag && now.c_iflag == original_.c_iflag &&
           now.c_oflag == original_.c_oflag && now.c_cflag == original_.c_cflag;
  }

  // Whether a line typed at the terminal waits in its input, unread. What the master side writes
  // reaches the slave's a moment later.
  bool InputPending() const {
    pollfd in = {pty_.slave, POLLIN, 0};
    return poll(&in, 1, 200) > 0 && (in.revents & POLLIN) != 0;
  }

  test_support::PtyPair pty_;
  termios original_{};
};

TEST_P(EmergencyRestoreTest, GivesTheTerminalBackThenDiesOfTheSignal) {
  const int signal_number = GetParam();
  // A kitty release the program had not read yet, and an Enter: the shell must not read them as a
  // command line.
  const std::string_view release = "\x1b[57364;1:3u\n";
  ASSERT_EQ(write(pty_.master, release.data(), release.size()),
            static_cast<ssize_t>(release.size()));
  ASSERT_TRUE(InputPending());
  Output();  // its echo
  EXPECT_EXIT(TakeTerminalAndRaise(signal_number, true), ::testing::KilledBySignal(signal_number),
              "");
  EXPECT_EQ(Output(), "<restore>");
  EXPECT_TRUE(ModesAreOriginal());
  EXPECT_FALSE(InputPending());
}

// Every signal whose default action ends the process (SIGKILL aside), as signal(7) lists them.
INSTANTIATE_TEST_SUITE_P(Signals, EmergencyRestoreTest,
                         ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS,
                                           SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGXCPU,
                                           SIGXFSZ, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                                           SIGPWR, SIGSTKFLT, SIGPIPE, SIGIO),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

// The real-time signals have no names of their own; SIGRTMIN is known only at run time.
class RealTimeRestoreTest : public EmergencyRestoreTest {};

TEST_P(RealTimeRestoreTest, GivesTheTerminalBackThenDiesOfTheSignal) {
  const int signal_number = GetParam() >= 0 ? SIGRTMIN + GetParam() : SIGRTMAX + 1 + GetParam();
  EXPECT_EXIT(TakeTerminalAndRaise(signal_number, true), ::testing::KilledBySignal(signal_number),
              "");
  EXPECT_EQ(Output(), "<restore>");
  EXPECT_TRUE(ModesAreOriginal());
}

// Counted from SIGRTMIN, or back from SIGRTMAX when negative.
INSTANTIATE_TEST_SUITE_P(Signals, RealTimeRestoreTest, ::testing::Values(0, 1, -1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param >= 0 ? "RtMinPlus" + std::to_string(info.param)
                                                  : std::string("RtMax");
                         });

// The terminal has stopped reading: its buffer is full. The handler must not wait for it.
TEST_F(EmergencyRestoreTest, ATerminalThatStoppedReadingDoesNotHoldTheEnd) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int flags = fcntl(pty_.slave, F_GETFL);
    if (fcntl(pty_.slave, F_SETFL, flags | O_NONBLOCK) != 0) _exit(93);
    const std::string chunk(4096, 'x');
    while (write(pty_.slave, chunk.data(), chunk.size()) > 0) {
    }
    if (errno != EAGAIN || fcntl(pty_.slave, F_SETFL, flags) != 0) _exit(94);
    TakeTerminalAndRaise(SIGTERM, true);
  }
  // Never read: the child must be gone within a second all the same.
  int status = 0;
  pid_t ended = 0;
  for (int waited_ms = 0; waited_ms < 5000 && ended == 0; waited_ms += 10) {
    ended = waitpid(child, &status, WNOHANG);
    if (ended == 0) usleep(10'000);
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the handler waited for the terminal";
  }
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(ModesAreOriginal());
  // The descriptor, shared with the shell, is as blocking as it was.
  EXPECT_EQ(fcntl(pty_.slave, F_GETFL) & O_NONBLOCK, 0);
}

using EmergencyRestoreDisarmedTest = EmergencyRestoreTest;

TEST_F(EmergencyRestoreDisarmedTest, WritesNothingWhenNotArmed) {
  EXPECT_EXIT(TakeTerminalAndRaise(SIGTERM, false), ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(Output(), "");
  EXPECT_FALSE(ModesAreOriginal());
}

TEST_F(EmergencyRestoreDisarmedTest, AHangupIgnoredAtStartStaysIgnored) {
  EXPECT_EXIT(
      {
        signal(SIGHUP, SIG_IGN);
        if (!InstallTerminalSignals(-1)) _exit(91);
        raise(SIGHUP);
        _exit(7);
      },
      ::testing::ExitedWithCode(7), "");
}

TEST(SignalEventsTest, ResizeAndContinueWakeTheMainLoop) {
  int wake[2];
  ASSERT_EQ(pipe2(wake, O_NONBLOCK | O_CLOEXEC), 0);
  ASSERT_TRUE(InstallTerminalSignals(wake[1]));
  TakeSignalEvents();
  raise(SIGWINCH);
  char byte = 0;
  EXPECT_EQ(read(wake[0], &byte, 1), 1);
  EXPECT_EQ(TakeSignalEvents(), static_cast<uint32_t>(kSignalResized));
  raise(SIGCONT);
  EXPECT_EQ(read(wake[0], &byte, 1), 1);
  EXPECT_EQ(TakeSignalEvents(), static_cast<uint32_t>(kSignalContinued));
  EXPECT_EQ(TakeSignalEvents(), 0u);
  RemoveTerminalSignals();
  raise(SIGWINCH);  // the default action again: nothing happens, nothing is written
  EXPECT_EQ(read(wake[0], &byte, 1), -1);
  close(wake[0]);
  close(wake[1]);
}

}  // namespace
}  // namespace pc
