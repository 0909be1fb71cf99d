// The session's own checks, on programs that leave the terminal as a faulty reader would: each
// must fail, saying what is wrong, where the reader's tests rely on it to.
#include "e2e/reader_session.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace e2e {
namespace {

// The script is a single argument to sh -c, so it needs no further quoting; the other options keep
// their defaults.
PtyOptions Shell(const std::string& script) {
  PtyOptions options;
  options.argv = {"sh", "-c", script};
  return options;
}

// Runs `script` to its end in a terminal.
void RunToTheEnd(PtyTerminal& t, const std::string& script) {
  // The exit status is not looked at, only that the script ends. A fatal failure returns from this
  // function alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
  ASSERT_TRUE(t.Start(Shell(script))) << t.Error();
  ASSERT_TRUE(t.WaitExit(kWaitMs)) << t.Dump();
}

TEST(RestoredTest, FailsOnEachThingAProgramLeavesChanged) {
  struct Case {
    const char* name;
    std::string script;
    const char* said;  // in the failure; nullptr: the terminal is as it was
  };
  // The first three cases must pass and each of the others leaves one thing changed.
  // EverythingUndone pops the kitty flags before it leaves the alternate screen, because they
  // belong to the screen they were pushed on.
  const Case cases[] = {
      {"NothingLeft", "printf 'hello\\r\\n'", nullptr},
      {"ModesPutBack", "saved=$(stty -g); stty raw -echo; stty \"$saved\"", nullptr},
      {"EverythingUndone",
       "printf '\\033[?1049h\\033[>15u\\033[?1004h\\033[?1007h\\033[?25l'; "
       "printf '\\033[<u\\033[?1004l\\033[?1007l\\033[?25h\\033[?1049l'",
       nullptr},
      {"KittyFlagsOnTheMainScreen", "printf '\\033[>1u'", "kitty flags left pushed"},
      {"KittyFlagsOnTheAlternateScreen", "printf '\\033[?1049h\\033[>15u\\033[?1049l'",
       "kitty flags left pushed"},
      {"CursorHidden", "printf '\\033[?25l'", "cursor hidden"},
      {"FocusReports", "printf '\\033[?1004h'", "focus reports left on"},
      {"WheelAsCursorKeys", "printf '\\033[?1007h'", "the wheel left as cursor keys"},
      {"AlternateScreen", "printf '\\033[?1049h'", "still on the alternate screen"},
      {"ModesChanged", "stty raw -echo", "modes changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new terminal for each case, so nothing left by one script reaches the next.
    PtyTerminal t;
    ASSERT_NO_FATAL_FAILURE(RunToTheEnd(t, c.script));
    const ::testing::AssertionResult restored = Restored(t);
    if (c.said == nullptr) {
      EXPECT_TRUE(restored);
    } else {
      EXPECT_FALSE(restored);
      // The message is checked as well, so a case cannot pass by failing for another reason.
      EXPECT_NE(std::string(restored.message()).find(c.said), std::string::npos)
          << restored.message();
    }
  }
}

// EXPECT_NONFATAL_FAILURE wants exactly one failure, so each faulty script goes wrong in one way:
// a bad status with the terminal intact, or status 0 with the cursor hidden.
TEST(ExpectEndedTest, PassesOnTheStatusAndFailsOnAnotherOrOnATerminalLeftChanged) {
  {
    PtyTerminal t;
    ASSERT_TRUE(t.Start(Shell("exit 130"))) << t.Error();
    ExpectEnded(t, "exit 130", ExitStatus{true, 130, 0});
  }
  {
    PtyTerminal t;
    ASSERT_TRUE(t.Start(Shell("exit 1"))) << t.Error();
    EXPECT_NONFATAL_FAILURE(ExpectEnded(t, "exit 1"), "after exit 1: exit status 1");
  }
  {
    PtyTerminal t;
    ASSERT_TRUE(t.Start(Shell("kill -TERM $$"))) << t.Error();
    EXPECT_NONFATAL_FAILURE(ExpectEnded(t, "a SIGTERM", ExitStatus{true, 0, 0}), "a SIGTERM");
  }
  {
    PtyTerminal t;
    ASSERT_TRUE(t.Start(Shell("printf '\\033[?25l'"))) << t.Error();
    EXPECT_NONFATAL_FAILURE(ExpectEnded(t, "printf"), "cursor hidden");
  }
}

bool ShowsFirst(const PtyTerminal& t) {
  return Trimmed(t, 1) == "first";
}
// Points at a terminal local to a block of the test below, so it is good only until that block
// ends.
PtyTerminal* settling = nullptr;

TEST(ExpectSettledOnTest, FailsOnAScreenThatMovesOnBeforeItIsQuiet) {
  const Screen first = ShowsFirst;
  {
    PtyTerminal t;
    // `read x` keeps the shell alive with nothing more to print, so the output falls quiet without
    // the program ending.
    ASSERT_TRUE(t.Start(Shell("printf first; read x"))) << t.Error();
    ASSERT_TRUE(t.WaitFor(first, kWaitMs)) << t.Dump();
    ExpectSettledOn(t, first, 200, "printed once");
  }
  {
    PtyTerminal t;
    // The 0.1 s pause is shorter than the 300 ms of quiet asked for, so the wait should run on
    // past "first" and find "second" written over it.
    ASSERT_TRUE(t.Start(Shell("printf first; sleep 0.1; printf '\\rsecond'; read x"))) << t.Error();
    ASSERT_TRUE(t.WaitFor(first, kWaitMs)) << t.Dump();
    // The statement runs in a function of its own, which sees no locals.
    settling = &t;
    EXPECT_FATAL_FAILURE(ExpectSettledOn(*settling, ShowsFirst, 300, "printed over"),
                         "printed over: not the screen it should be once quiet");
  }
}

}  // namespace
}  // namespace e2e
