// Self-tests of the pty + libvterm harness, driven by small shell commands.
#include "e2e/pty_terminal.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

namespace e2e {
namespace {

// Runs `script` under sh with the remaining arguments as $1, $2, ...
PtyOptions Shell(const std::string& script, std::vector<std::string> args = {}) {
  PtyOptions options;
  // The last "sh" becomes $0; without it the first element of args would be taken for $0 and $1
  // would hold the second.
  options.argv = {"sh", "-c", script, "sh"};
  for (auto& a : args) options.argv.push_back(std::move(a));
  return options;
}

// The child prints $1 exactly and ends.
PtyOptions PrintBytes(const std::string& bytes) {
  // The bytes travel as an argument, not as script text, so sh does not parse them, and '%s' keeps
  // printf from acting on a % or backslash in them. An argument ends at its first NUL, so bytes
  // must not contain one.
  return Shell("printf '%s' \"$1\"", {bytes});
}

// Hex of bytes as od -An -tx1 prints it, words separated by single spaces.
std::string Hex(const std::string& bytes) {
  std::string out;
  // Two hex digits and the terminating NUL need three bytes.
  char buf[4];
  // The loop variable must be unsigned: where plain char is signed, 0xd0 would widen to a negative
  // int and print as ffffffd0, cut to fit buf.
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

// Shell text that reads the next $1 bytes and prints them in hex, bracketed, so a test can find
// them on the screen.
const std::string kReadHex =
    "h=$(head -c \"$1\" | od -An -tx1 | tr -s ' \\n' '  '); printf '<%s>' \"${h# }\"";

// A child that puts the tty in raw mode, prints $2, says "ready" and shows what it reads.
const std::string kEchoHex =
    "stty raw -echo; printf '%s' \"$2\"; printf 'ready\\r\\n'; " + kReadHex;

// What kReadHex prints for these bytes. The space before ">" is od's final newline, which tr turns
// into a space before $(...) could strip it; od's leading space is removed by ${h# }. ESC [ A
// gives "<1b 5b 41 >".
std::string EchoedHex(const std::string& bytes) {
  return "<" + Hex(bytes) + " >";
}

// One write by the child and the single cell to check afterwards. The name becomes the test's
// suffix, so it must be unique in the suite and made of characters gtest accepts in a test name.
struct CellCase {
  const char* name;
  std::string bytes;
  int row;
  int col;
  std::string text;
  int16_t fg;
  int16_t bg;
  bool bold;
  bool reverse;
};

class CellTest : public ::testing::TestWithParam<CellCase> {};

// Checks the cell only after the child has ended, so the whole sequence has been interpreted and
// no wait for particular text is needed.
TEST_P(CellTest, ShowsTextAndColoursAsWritten) {
  const CellCase& c = GetParam();
  PtyTerminal term;
  ASSERT_TRUE(term.Start(PrintBytes(c.bytes))) << term.Error();
  ASSERT_TRUE(term.WaitExit());
  Cell cell = term.CellAt(c.row, c.col);
  EXPECT_EQ(cell.text, c.text) << term.Dump();
  EXPECT_EQ(cell.fg, c.fg);
  EXPECT_EQ(cell.bg, c.bg);
  EXPECT_EQ(cell.bold, c.bold);
  EXPECT_EQ(cell.reverse, c.reverse);
  // Without line feeds the tty passes output through unchanged.
  EXPECT_EQ(term.Raw(), c.bytes);
}

// Colours are expected as palette indices: SGR 31 is 1, 44 is 4, and the bright 97 is 7 + 8 = 15.
// Direct colour has no index and gives kRgbColour. In the Reverse case fg and bg stay 7 and 0 as
// written; only the flag tells that they are shown swapped.
INSTANTIATE_TEST_SUITE_P(
    Sgr, CellTest,
    ::testing::Values(
        CellCase{"Plain", "a", 1, 1, "a", kDefaultColour, kDefaultColour, false, false},
        CellCase{"RedOnDefault", "\x1b[31mR", 1, 1, "R", 1, kDefaultColour, false, false},
        CellCase{"BoldGreenOnBlue", "\x1b[1;32;44mG", 1, 1, "G", 2, 4, true, false},
        CellCase{"BrightForeground", "\x1b[97;41mW", 1, 1, "W", 15, 1, false, false},
        CellCase{"Reverse", "\x1b[7;37;40mV", 1, 1, "V", 7, 0, false, true},
        CellCase{"ResetAfterColour", "\x1b[31mR\x1b[0mn", 1, 2, "n", kDefaultColour, kDefaultColour,
                 false, false},
        CellCase{"Palette256", "\x1b[38;5;200;48;5;17mP", 1, 1, "P", 200, 17, false, false},
        CellCase{"Rgb", "\x1b[38;2;1;2;3mC", 1, 1, "C", kRgbColour, kDefaultColour, false, false},
        CellCase{"Positioned", "\x1b[3;7Hq", 3, 7, "q", kDefaultColour, kDefaultColour, false,
                 false},
        CellCase{"Cyrillic", "\x1b[2;1H\xd0\x96", 2, 1, "\xd0\x96", kDefaultColour, kDefaultColour,
                 false, false},
        CellCase{"ErasedIsBlank", "x\x1b[2J", 1, 1, " ", kDefaultColour, kDefaultColour, false,
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PtyTerminalTest, TextIsTheWholeRowAndCursorCountsFromOne) {
  PtyTerminal term;
  ASSERT_TRUE(term.Start(PrintBytes("\x1b[2;3Hab\x1b[4;10Hcd"))) << term.Error();
  ASSERT_TRUE(term.WaitExit());
  // Column 3 leaves two blanks before "ab", and 2 + 2 + 76 makes the full 80 columns; Text keeps
  // trailing blanks, unlike ScreenText below.
  EXPECT_EQ(term.Text(2), "  ab" + std::string(76, ' '));
  EXPECT_EQ(term.Text(1), std::string(80, ' '));
  // With the default 25 rows, 0 and 26 are the nearest numbers outside the screen on either side.
  EXPECT_EQ(term.Text(0), "");
  EXPECT_EQ(term.Text(26), "");
  // 25 rows are joined by 24 line feeds: one after the empty row 1, two from "ab" on row 2 to "cd"
  // on row 4, and 21 for the empty rows 5 to 25.
  EXPECT_EQ(term.ScreenText(), "\n  ab\n\n         cd" + std::string(21, '\n'));
  // "cd" fills columns 10 and 11, so the cursor rests on column 12.
  EXPECT_EQ(term.Cursor(), (Position{4, 12}));
  EXPECT_TRUE(term.ScreenContains("cd"));
  // "ab" and "cd" are on different rows, and a match must not run across them.
  EXPECT_FALSE(term.ScreenContains("abcd"));
}

// A terminal whose font is in a single-byte set shows each byte above ASCII as that set's
// character, and the sequences as any terminal does.
TEST(PtyTerminalTest, ATerminalOfASingleByteSetShowsItsCharacters) {
  struct Case {
    const char* charset;
    const char* bytes;
    const char* shown;
  };
  // The two sets give the same letters from different bytes: 0xD7 is "в" in KOI8-R but "Ч" in
  // CP1251. Byte 0x98 has no character in CP1251 and is expected as U+FFFD. The cursor move
  // between the rows shows that escape sequences still work among converted bytes.
  for (const Case& c : {Case{"KOI8-R", "\xFE\xD4\xCF \xA0\x1b[2;1H\xD7", "Что ═"},
                        Case{"CP1251", "\xD7\xF2\xEE \x98\x1b[2;1H\xE2", "Что �"}}) {
    PtyOptions options = PrintBytes(c.bytes);
    options.charset = c.charset;
    PtyTerminal term;
    ASSERT_TRUE(term.Start(options)) << term.Error();
    ASSERT_TRUE(term.WaitExit());
    // Cuts off the line feeds of the empty rows below. On a blank screen find_last_not_of gives
    // npos, and npos + 1 wraps to 0, so the result is the empty string and the comparison fails
    // normally.
    EXPECT_EQ(term.ScreenText().substr(0, term.ScreenText().find_last_not_of('\n') + 1),
              std::string(c.shown) + "\nв")
        << c.charset;
  }
  PtyOptions unknown = PrintBytes("x");
  unknown.charset = "NO-SUCH-SET";
  PtyTerminal term;
  // A set that cannot be converted must stop Start, not fall back to UTF-8 unnoticed.
  EXPECT_FALSE(term.Start(unknown));
}

TEST(PtyTerminalTest, SizeAndEnvironmentReachTheChild) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    std::string cwd;
    std::string expected;
  };
  // FOO is printed in brackets so that an unset value still shows, as []. The last two numbers are
  // rows and then columns, the order in which stty size prints them.
  const Case cases[] = {
      {{}, "/", "xterm-256color C.UTF-8 [] / 24 70"},
      {{{"LANG", "C"}, {"FOO", "bar"}}, "/tmp", "xterm-256color C [bar] /tmp 24 70"},
      {{{"TERM", "dumb"}}, "/", "dumb C.UTF-8 [] / 24 70"},
  };
  for (const Case& c : cases) {
    PtyOptions options = Shell(
        "printf '%s %s [%s] %s ' \"$TERM\" \"$LANG\" \"$FOO\" \"$(pwd)\"; "
        "stty size");
    options.env = c.env;
    options.env.emplace_back("COLUMNS", "1");  // must not hide the real size from stty
    // Removal comes after the additions, so the COLUMNS added just above is gone when the child
    // starts; this also tests that order.
    options.unset_env = {"COLUMNS"};
    options.cwd = c.cwd;
    // 24 by 70 differs from the default 25 by 80 in both numbers, so a size that was not passed on
    // cannot match.
    options.rows = 24;
    options.cols = 70;
    PtyTerminal term;
    ASSERT_TRUE(term.Start(options)) << term.Error();
    EXPECT_TRUE(term.WaitForText(c.expected)) << term.Dump();
  }
}

TEST(PtyTerminalTest, StartReportsAProgramThatCannotRun) {
  PtyOptions options;
  options.argv = {"/nonexistent/program"};
  PtyTerminal term;
  // The failed exec must come back through Start itself, with the program's path in Error(),
  // rather than as a child that started and then exited.
  EXPECT_FALSE(term.Start(options));
  EXPECT_NE(term.Error().find("/nonexistent/program"), std::string::npos) << term.Error();

  PtyTerminal in_missing_dir;
  PtyOptions bad_cwd = Shell("true");
  bad_cwd.cwd = "/nonexistent/dir";
  // Here sh itself can be run; only the change of directory fails, and that too must make Start
  // return false.
  EXPECT_FALSE(in_missing_dir.Start(bad_cwd));
}

TEST(PtyTerminalTest, ExitStatusOrSignal) {
  struct Case {
    const char* script;
    ExitStatus expected;
  };
  // The values are exited, code and signal. $$ is the process id of the shell that Start launched,
  // so the script kills the very process being waited for; code then stays 0 and the signal number
  // is in its own field.
  const Case cases[] = {
      {"true", {true, 0, 0}},
      {"exit 3", {true, 3, 0}},
      {"kill -TERM $$", {false, 0, SIGTERM}},
      {"kill -KILL $$", {false, 0, SIGKILL}},
  };
  for (const Case& c : cases) {
    PtyTerminal term;
    ASSERT_TRUE(term.Start(Shell(c.script))) << term.Error();
    auto status = term.WaitExit();
    ASSERT_TRUE(status) << c.script;
    EXPECT_EQ(*status, c.expected) << c.script << ": " << ToString(*status);
    EXPECT_TRUE(term.Exited());
  }
}

TEST(PtyTerminalTest, WaitExitTimesOutOnARunningChildAndKillEndsIt) {
  PtyTerminal term;
  // exec puts sleep in the shell's own process, so the later SIGTERM reaches sleep directly.
  // Without it sh could die alone and leave sleep holding the terminal.
  ASSERT_TRUE(term.Start(Shell("printf up; exec sleep 100"))) << term.Error();
  ASSERT_TRUE(term.WaitForText("up")) << term.Dump();
  // A timeout only gives up waiting: it returns nullopt and leaves the child running, so the same
  // terminal can be waited on again below.
  EXPECT_FALSE(term.WaitExit(200));
  EXPECT_FALSE(term.Exited());
  ASSERT_TRUE(term.Kill(SIGTERM));
  auto status = term.WaitExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, (ExitStatus{false, 0, SIGTERM}));
  // The child has been reaped by now and its process id may belong to another process, so Kill
  // must refuse.
  EXPECT_FALSE(term.Kill(SIGTERM));
}

TEST(PtyTerminalTest, CloseMasterHangsUpTheChild) {
  struct Case {
    const char* script;
    ExitStatus expected;
  };
  const Case cases[] = {
      // The session leader gets SIGHUP.
      {"printf up; exec sleep 100", {false, 0, SIGHUP}},
      // One that ignores it finds its terminal gone when it reads.
      {"trap '' HUP; printf up; read x || exit 5", {true, 5, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    PtyTerminal term;
    ASSERT_TRUE(term.Start(Shell(c.script))) << term.Error();
    // Seeing "up" proves that the second script has already set its trap, which runs before the
    // printf; closing earlier could kill it with SIGHUP.
    ASSERT_TRUE(term.WaitForText("up")) << term.Dump();
    ASSERT_TRUE(term.CloseMaster());
    EXPECT_FALSE(term.CloseMaster());
    EXPECT_FALSE(term.Send("x"));
    EXPECT_FALSE(term.Termios());
    // The exit is still noticed with the master closed, since it does not depend on reading the
    // terminal.
    auto status = term.WaitExit();
    ASSERT_TRUE(status) << "still running after the hang-up";
    EXPECT_EQ(*status, c.expected) << ToString(*status);
  }
}

TEST(PtyTerminalTest, CpuSecondsAreTheChildsOwn) {
  PtyTerminal busy;
  ASSERT_TRUE(
      busy.Start(Shell("i=0; while [ $i -lt 200000 ]; do i=$((i+1)); done; printf up; "
                       "read x")))
      << busy.Error();
  // The loop's speed depends on the machine, hence a limit of 60 seconds instead of the default
  // 10.
  ASSERT_TRUE(busy.WaitForText("up", 60000)) << busy.Dump();
  // The child is now blocked in read, so it has used CPU time but has not been reaped, and the
  // figure comes only with reaping.
  EXPECT_FALSE(busy.CpuSeconds()) << "not known while the child runs";
  // The terminal is still in its cooked mode, where the carriage return of the Enter key arrives
  // as a line feed and completes the read.
  ASSERT_TRUE(busy.Send("\r"));
  ASSERT_TRUE(busy.WaitExit());
  ASSERT_TRUE(busy.CpuSeconds());

  PtyTerminal idle;
  ASSERT_TRUE(idle.Start(Shell("sleep 0.3"))) << idle.Error();
  ASSERT_TRUE(idle.WaitExit());
  ASSERT_TRUE(idle.CpuSeconds());
  // The idle child lasts at least 0.3 seconds but spends them asleep. Comparing it with the busy
  // child, rather than with a fixed ceiling, allows for slow machines.
  EXPECT_GT(*busy.CpuSeconds(), 0.05);
  EXPECT_LT(*idle.CpuSeconds(), *busy.CpuSeconds() / 2);
}

TEST(PtyTerminalTest, ChildMayLeaveNoCoreFileByDefault) {
  PtyTerminal term;
  ASSERT_TRUE(term.Start(Shell("printf '<%s>' \"$(ulimit -c)\""))) << term.Error();
  ASSERT_TRUE(term.WaitExit());
  // The brackets make the match exact: a limit of 1000 also contains a 0, but not "<0>".
  EXPECT_TRUE(term.ScreenContains("<0>")) << term.Dump();
}

TEST(PtyTerminalTest, WaitForFailsOnTimeoutAndOnceOutputEnds) {
  PtyTerminal waiting;
  // The read keeps the child alive and its side open, so the second wait below can end only by its
  // timeout.
  ASSERT_TRUE(waiting.Start(Shell("printf here; read x"))) << waiting.Error();
  EXPECT_TRUE(waiting.WaitForText("here"));
  EXPECT_FALSE(waiting.WaitForText("never", 200));

  PtyTerminal ended;
  ASSERT_TRUE(ended.Start(Shell("printf bye"))) << ended.Error();
  // The child's side closes long before the timeout; the wait must end there, not at it.
  EXPECT_FALSE(ended.WaitForText("never", 60 * 1000));
  EXPECT_TRUE(ended.ScreenContains("bye"));
}

TEST(PtyTerminalTest, WaitQuiet) {
  PtyTerminal idle;
  ASSERT_TRUE(idle.Start(Shell("printf x; read y"))) << idle.Error();
  EXPECT_TRUE(idle.WaitQuiet(100, 10000));
  EXPECT_TRUE(idle.ScreenContains("x")) << idle.Dump();

  PtyTerminal chatty;
  ASSERT_TRUE(chatty.Start(Shell("exec yes"))) << chatty.Error();
  // yes writes without a pause, so a gap of 300 ms is not expected and the limit of 1000 ms ends
  // the wait with false.
  EXPECT_FALSE(chatty.WaitQuiet(300, 1000));
  EXPECT_GT(chatty.Raw().size(), 0u);
}

TEST(PtyTerminalTest, RecordsEveryByteOfLargeOutput) {
  PtyTerminal term;
  ASSERT_TRUE(term.Start(Shell("head -c 300000 /dev/zero | tr '\\0' x"))) << term.Error();
  // The output is far larger than a pty buffer, so the child can finish only if WaitExit reads
  // while it waits. What is still buffered when the child ends must be read as well, or Raw()
  // would come up short.
  ASSERT_TRUE(term.WaitExit());
  EXPECT_EQ(term.Raw(), std::string(300000, 'x'));
}

TEST(PtyTerminalTest, SendDeliversInputLargerThanThePtyBuffer) {
  PtyTerminal term;
  // Raw mode comes first because a cooked terminal holds only a limited line and would wait for
  // its end. "ready" is printed after stty, so waiting for it keeps the input out of the cooked
  // mode. head stops after exactly 200000 bytes, so no end of file is needed; if a byte were lost
  // it would go on waiting and the count would not appear.
  ASSERT_TRUE(term.Start(Shell("stty raw -echo; printf 'ready\\r\\n'; head -c 200000 | wc -c")))
      << term.Error();
  ASSERT_TRUE(term.WaitForText("ready")) << term.Dump();
  ASSERT_TRUE(term.Send(std::string(200000, 'k')));
  EXPECT_TRUE(term.WaitForText("200000")) << term.Dump();
}

TEST(PtyTerminalTest, TracksTheAlternateScreen) {
  // 1049 as xterm's terminfo has it; 47 with the cursor saved apart, as rxvt's and konsole's do.
  struct Case {
    const char* name;
    const char* enter;
    const char* leave;
  };
  // The doubled backslashes leave the octal escapes for the child's printf to decode. An escape
  // there takes at most three digits, so \0337 is \033 followed by 7, that is ESC 7, which saves
  // the cursor; \0338 restores it in the same way.
  for (const Case& c : {Case{"1049", "\\033[?1049h", "\\033[?1049l"},
                        Case{"47", "\\0337\\033[?47h", "\\033[?47l\\0338"}}) {
    SCOPED_TRACE(c.name);
    PtyTerminal term;
    // The two reads hold the child at each stage: the first while the test looks at the alternate
    // screen, the second after leaving it, until the terminal is destroyed.
    ASSERT_TRUE(term.Start(Shell(std::string("printf main; printf '") + c.enter +
                                 "'; printf alt; read x; printf '" + c.leave + "'; read y")))
        << term.Error();
    ASSERT_TRUE(term.WaitFor([](const PtyTerminal& t) { return t.ScreenContains("alt"); }))
        << term.Dump();
    EXPECT_TRUE(term.AltScreen());
    EXPECT_EQ(term.AltScreenEntries(), 1);
    EXPECT_FALSE(term.ScreenContains("main"));
    ASSERT_TRUE(term.Send("\r"));
    ASSERT_TRUE(term.WaitFor([](const PtyTerminal& t) { return !t.AltScreen(); })) << term.Dump();
    EXPECT_TRUE(term.WaitForText("main")) << term.Dump();
    EXPECT_FALSE(term.ScreenContains("alt"));
    // Leaving is not counted; one entry stays one entry.
    EXPECT_EQ(term.AltScreenEntries(), 1);
  }
}

TEST(PtyTerminalTest, TerminalPropertiesBellAndScrolling) {
  struct Case {
    const char* name;
    std::string bytes;
    bool cursor_visible;
    bool alt_screen;
    std::vector<std::string> titles;
    int bells;
    int scrolled;
  };
  std::string lines26;
  // On 25 rows the first 24 line feeds bring the cursor to the bottom row; the 25th and 26th each
  // push one line off the top, which gives the 2 expected below.
  for (int i = 1; i <= 26; ++i) lines26 += std::to_string(i) + "\r\n";
  const Case cases[] = {
      {"Nothing", "x", true, false, {}, 0, 0},
      {"CursorHidden", "\x1b[?25l", false, false, {}, 0, 0},
      {"CursorHiddenAndShown", "\x1b[?25l\x1b[?25h", true, false, {}, 0, 0},
      {"AltScreenLeftOn", "\x1b[?1049h", true, true, {}, 0, 0},
      {"Title", "\x1b]2;hello\x07", true, false, {"hello"}, 0, 0},
      {"TitleThenBells", "\x1b]2;a\x1b\\\x07\x07", true, false, {"a"}, 2, 0},
      {"BottomRightCellDoesNotScroll", "\x1b[25;80HX", true, false, {}, 0, 0},
      {"TwentySixLinesScrollTwice", lines26, true, false, {}, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyTerminal term;
    ASSERT_TRUE(term.Start(PrintBytes(c.bytes))) << term.Error();
    ASSERT_TRUE(term.WaitExit());
    EXPECT_EQ(term.CursorVisible(), c.cursor_visible);
    EXPECT_EQ(term.AltScreen(), c.alt_screen);
    EXPECT_EQ(term.Titles(), c.titles);
    EXPECT_EQ(term.Bells(), c.bells);
    EXPECT_EQ(term.ScrolledLines(), c.scrolled) << term.Dump();
  }
}

TEST(PtyTerminalTest, ResizeReachesTheChildWithSigwinch) {
  PtyTerminal term;
  ASSERT_TRUE(
      term.Start(Shell("trap 'echo winch; stty size' WINCH; stty size; "
                       "while :; do sleep 0.05; done")))
      << term.Error();
  // The trap is set before the first stty size, so once this text shows, a resize cannot arrive
  // too early to be caught.
  ASSERT_TRUE(term.WaitForText("25 80")) << term.Dump();
  ASSERT_TRUE(term.Resize(30, 100));
  EXPECT_EQ(term.rows(), 30);
  EXPECT_EQ(term.cols(), 100);
  EXPECT_TRUE(term.WaitForText("30 100")) << term.Dump();
  EXPECT_TRUE(term.ScreenContains("winch"));
  // Row 30 exists only after the resize. size() counts bytes, which equals the 100 columns here
  // because the row is blank.
  EXPECT_EQ(term.Text(30).size(), 100u);
}

TEST(PtyTerminalTest, KittyQueryIsAnsweredBeforeDeviceAttributesOnlyWhenEnabled) {
  struct Case {
    const char* name;
    bool kitty;
    std::string asked;  // what the child writes
    std::string reply;  // what it must read back
  };
  // The answer expected to CSI c. It comes last in every case, so a kitty answer that was late or
  // out of place would change the bytes the child reads.
  const std::string kDa1 = "\x1b[?1;2c";
  // The answer carries the flags in force at the moment of asking: pushing 1 and then 11 gives 11,
  // and popping once gives 1 again. A push on the main screen does not count on the alternate one,
  // whose answer is 0.
  const Case cases[] = {
      {"Plain", true, "\x1b[?u\x1b[c", "\x1b[?0u" + kDa1},
      {"AfterPush", true, "\x1b[>1u\x1b[>11u\x1b[?u\x1b[c", "\x1b[?11u" + kDa1},
      {"AfterPop", true, "\x1b[>1u\x1b[>11u\x1b[<u\x1b[?u\x1b[c", "\x1b[?1u" + kDa1},
      {"AltScreenHasItsOwnStack", true, "\x1b[>3u\x1b[?1049h\x1b[?u\x1b[c", "\x1b[?0u" + kDa1},
      {"Disabled", false, "\x1b[>1u\x1b[?u\x1b[c", kDa1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // $1 is the length of the expected reply, 12 for "Plain" (5 + 7), so head returns as soon as
    // those bytes are in. Raw mode is set before asking, because a cooked terminal would hold back
    // a reply that has no line end.
    PtyOptions options = Shell("stty raw -echo; printf '%s' \"$2\"; " + kReadHex,
                               {std::to_string(c.reply.size()), c.asked});
    options.kitty = c.kitty;
    PtyTerminal term;
    ASSERT_TRUE(term.Start(options)) << term.Error();
    EXPECT_TRUE(term.WaitForText(EchoedHex(c.reply))) << term.Dump();
    // A query is counted even where the terminal does not answer it.
    EXPECT_EQ(term.KittyQueries(), 1);
  }
}

TEST(PtyTerminalTest, KittyStacksPerScreen) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<uint32_t> main;
    uint32_t main_current;
    std::vector<uint32_t> alt;
    uint32_t alt_current;
  };
  // CSI = flags ; mode u changes the flags in force: without a mode it replaces them, mode 2 adds
  // bits (1 | 6 = 7), and mode 3 removes them (7 without 2 is 5). On an empty stack it sets base
  // and pushes nothing. A pop that empties the stack resets base too, so =1, push 2, pop ends at 0
  // and not at 1.
  const Case cases[] = {
      {"PushTwice", "\x1b[>1u\x1b[>3u", {1, 3}, 3, {}, 0},
      {"PushWithoutFlagsPushesZero", "\x1b[>5u\x1b[>u", {5, 0}, 0, {}, 0},
      {"PopOne", "\x1b[>1u\x1b[>3u\x1b[<u", {1}, 1, {}, 0},
      {"PopMany", "\x1b[>1u\x1b[>3u\x1b[>7u\x1b[<2u", {1}, 1, {}, 0},
      {"PopPastTheBottom", "\x1b[>1u\x1b[<5u", {}, 0, {}, 0},
      {"SetReplacesTop", "\x1b[>1u\x1b[=4u", {4}, 4, {}, 0},
      {"SetAddsBits", "\x1b[>1u\x1b[=6;2u", {7}, 7, {}, 0},
      {"SetRemovesBits", "\x1b[>7u\x1b[=2;3u", {5}, 5, {}, 0},
      {"SetOnEmptyStackThenPopResets", "\x1b[=1u\x1b[>2u\x1b[<u", {}, 0, {}, 0},
      {"SetOnEmptyStack", "\x1b[=1u", {}, 1, {}, 0},
      {"AltScreenSeparate", "\x1b[>1u\x1b[?1049h\x1b[>8u\x1b[=1;2u", {1}, 1, {9}, 9},
      {"BackOnMain", "\x1b[?1049h\x1b[>8u\x1b[?1049l\x1b[<u", {}, 0, {8}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyTerminal term;
    ASSERT_TRUE(term.Start(PrintBytes(c.bytes))) << term.Error();
    ASSERT_TRUE(term.WaitExit());
    EXPECT_EQ(term.KittyMain().pushed, c.main);
    EXPECT_EQ(term.KittyMain().Current(), c.main_current);
    EXPECT_EQ(term.KittyAlt().pushed, c.alt);
    EXPECT_EQ(term.KittyAlt().Current(), c.alt_current);
    // None of these sequences may reach the screen as text.
    EXPECT_EQ(term.ScreenText(), std::string(24, '\n')) << term.Dump();
  }
}

TEST(PtyTerminalTest, TermiosBeforeAndAfterTheChild) {
  struct Case {
    const char* script;
    bool restored;
  };
  // The first script saves the settings with stty -g and puts them back. The other two end with
  // them changed, the last in just one flag, so the comparison must also notice a small
  // difference.
  const Case cases[] = {
      {"saved=$(stty -g); stty raw -echo; printf changed; stty \"$saved\"", true},
      {"stty raw -echo; printf changed", false},
      {"stty -icanon; printf changed", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    PtyTerminal term;
    ASSERT_TRUE(term.Start(Shell(c.script))) << term.Error();
    ASSERT_TRUE(term.WaitExit());
    ASSERT_TRUE(term.ScreenContains("changed")) << term.Dump();
    // The child has ended, but the master is still open, so the settings it left can be read.
    auto after = term.Termios();
    ASSERT_TRUE(after);
    EXPECT_EQ(SameTermios(*after, term.InitialTermios()), c.restored)
        << "before " << ToString(term.InitialTermios()) << "\nafter  " << ToString(*after);
  }
}

TEST(PtyTerminalTest, InitialTermiosIsACookedTerminal) {
  PtyTerminal term;
  ASSERT_TRUE(term.Start(Shell("read x"))) << term.Error();
  // ONLCR is why a line feed from the child reaches Raw() as a carriage return and a line feed;
  // tests that compare raw bytes depend on it.
  const termios& t = term.InitialTermios();
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_TRUE(t.c_lflag & ECHO);
  EXPECT_TRUE(t.c_lflag & ISIG);
  EXPECT_TRUE(t.c_oflag & ONLCR);
}

TEST(KeyEncodingTest, LegacyAndKittyForms) {
  struct Case {
    const char* name;
    std::string actual;
    std::string expected;
  };
  // The modifier number is 1 plus the bits: Shift is 2 and Ctrl is 5. Alt with legacy Enter is an
  // ESC prefix instead. A kitty repeat or release adds :2 or :3 to that number, so the number must
  // be written even without modifiers, as 1: Down released is CSI 1;1:3 B. Kitty's F3 is 13~,
  // unlike the legacy form ending in R.
  const Case cases[] = {
      {"LegacyDown", LegacyKey(Key::kDown), "\x1b[B"},
      {"LegacyShiftUp", LegacyKey(Key::kUp, kShift), "\x1b[1;2A"},
      {"LegacyPageDown", LegacyKey(Key::kPageDown), "\x1b[6~"},
      {"LegacyCtrlPageUp", LegacyKey(Key::kPageUp, kCtrl), "\x1b[5;5~"},
      {"LegacyF1", LegacyKey(Key::kF1), "\x1bOP"},
      {"LegacyShiftF1", LegacyKey(Key::kF1, kShift), "\x1b[1;2P"},
      {"LegacyShiftF3", LegacyKey(Key::kF3, kShift), "\x1b[1;2R"},
      {"LegacyF10", LegacyKey(Key::kF10), "\x1b[21~"},
      {"LegacyEnter", LegacyKey(Key::kEnter), "\r"},
      {"LegacyAltEnter", LegacyKey(Key::kEnter, kAlt), "\x1b\r"},
      {"LegacyEscape", LegacyKey(Key::kEscape), "\x1b"},
      {"LegacyShiftTab", LegacyKey(Key::kTab, kShift), "\x1b[Z"},
      {"KittyDownPress", KittyKey(Key::kDown), "\x1b[B"},
      {"KittyDownRepeat", KittyKey(Key::kDown, KeyType::kRepeat), "\x1b[1;1:2B"},
      {"KittyDownRelease", KittyKey(Key::kDown, KeyType::kRelease), "\x1b[1;1:3B"},
      {"KittyCtrlUpPress", KittyKey(Key::kUp, KeyType::kPress, kCtrl), "\x1b[1;5A"},
      {"KittyShiftUpRelease", KittyKey(Key::kUp, KeyType::kRelease, kShift), "\x1b[1;2:3A"},
      {"KittyPageDownPress", KittyKey(Key::kPageDown), "\x1b[6~"},
      {"KittyPageUpRelease", KittyKey(Key::kPageUp, KeyType::kRelease), "\x1b[5;1:3~"},
      {"KittyF1Press", KittyKey(Key::kF1), "\x1b[P"},
      {"KittyF1Release", KittyKey(Key::kF1, KeyType::kRelease), "\x1b[1;1:3P"},
      {"KittyF3Press", KittyKey(Key::kF3), "\x1b[13~"},
      {"KittyEnterPress", KittyKey(Key::kEnter), "\x1b[13u"},
      {"KittyEnterRelease", KittyKey(Key::kEnter, KeyType::kRelease), "\x1b[13;1:3u"},
      {"KittyEscapePress", KittyKey(Key::kEscape), "\x1b[27u"},
      {"KittyCtrlC", KittyText('c', KeyType::kPress, kCtrl), "\x1b[99;5u"},
      {"KittyTextRepeat", KittyText('a', KeyType::kRepeat), "\x1b[97;1:2u"},
  };
  // Both sides are escaped so that a failure prints readable text instead of sending control bytes
  // to the developer's terminal.
  for (const Case& c : cases) EXPECT_EQ(Escape(c.actual), Escape(c.expected)) << c.name;
}

TEST(PtyTerminalTest, SendKeyFollowsTheCursorKeyModeTheChildSet) {
  struct Case {
    const char* name;
    std::string mode;  // written by the child before it reads
    Key key;
    std::string expected;
  };
  const Case cases[] = {
      {"NormalUp", "", Key::kUp, "\x1b[A"},
      {"ApplicationUp", "\x1b[?1h", Key::kUp, "\x1bOA"},
      {"NormalPageDown", "", Key::kPageDown, "\x1b[6~"},
      {"F1", "", Key::kF1, "\x1bOP"},
      {"Escape", "", Key::kEscape, "\x1b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected length tells the child how many bytes to read; "ApplicationUp" is three bytes
    // and shows as "<1b 4f 41 >".
    PtyOptions options = Shell(kEchoHex, {std::to_string(c.expected.size()), c.mode});
    PtyTerminal term;
    ASSERT_TRUE(term.Start(options)) << term.Error();
    // The child writes the mode sequence before "ready", so when the text is on the screen the
    // emulator has already taken in the mode. SendKey encodes by that state, and a key sent
    // earlier could go out in the normal form.
    ASSERT_TRUE(term.WaitForText("ready")) << term.Dump();
    ASSERT_TRUE(term.SendKey(c.key));
    EXPECT_TRUE(term.WaitForText(EchoedHex(c.expected))) << term.Dump();
  }
}

TEST(PtyTerminalTest, EscapeShowsControlBytes) {
  // ESC, CR, LF and tab get short names and other control bytes two hex digits. The backslash is
  // doubled so that a real one cannot be mistaken for an escape, and the UTF-8 bytes above ASCII
  // pass unchanged.
  EXPECT_EQ(Escape("a\x1b[1m\r\n\t\x01\x7f\\\xd0\x96"), "a\\e[1m\\r\\n\\t\\x01\\x7f\\\\\xd0\x96");
}

}  // namespace
}  // namespace e2e
