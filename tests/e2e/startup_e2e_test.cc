// The reader's start in a real terminal: the first paint, the start-up messages, no terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "e2e/reader_session.h"
#include "index/test_util.h"

extern char** environ;

namespace e2e {
namespace {

using book::testing_util::ScratchDir;

// Titles as the contents file holds them: an ordinary one, an empty one, one of the full 79
// characters, and box-drawing bytes that must show as the code page's lines.
std::vector<BookChapter> SmallBook() {
  return {
      {ToCp866("Первая глава"), {ToCp866("Текст первой главы.")}},
      {"", {"empty title"}},
      {std::string(78, '-') + "|", {"full width"}},
      {"\xC9\xCD\xBB \xB0\xB1\xB2", {"box"}},
      {ToCp866("Последняя"), {"last"}},
  };
}

struct SizeCase {
  const char* name;
  int rows;
  int cols;
};

class FirstPaintTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FirstPaintTest, IsTheContentsListWithTheBarOnTheFirstEntryAtTheTopLeft) {
  ScratchDir dir;
  const std::vector<BookChapter> chapters = SmallBook();
  WriteBook(dir.path(), chapters);
  ReaderSession reader(/*kitty=*/false);
  ASSERT_NO_FATAL_FAILURE(
      reader.Start(dir.path(), {"kniga.txt"}, GetParam().rows, GetParam().cols));
  const PtyTerminal& t = reader.term();

  EXPECT_TRUE(t.AltScreen());
  EXPECT_FALSE(t.CursorVisible());
  const int entries = static_cast<int>(chapters.size());
  // A wider terminal shows the 80 columns in its middle.
  const int left = (t.cols() - 80) / 2;
  for (int row = 1; row <= 25; ++row) {
    // Every title is blank-filled to 79 characters; column 80 stays as the cleared screen left it.
    std::vector<std::string> glyphs(80, " ");
    if (row <= entries) {
      const std::string& title = chapters[static_cast<size_t>(row - 1)].title;
      for (size_t i = 0; i < title.size(); ++i) glyphs[i] = GlyphOf(static_cast<uint8_t>(title[i]));
    }
    for (int col = 1; col <= 80; ++col) {
      const Cell cell = t.CellAt(row, left + col);
      // The status line is not painted before the first key.
      const bool bar = row == 1 && col <= 79;
      ASSERT_EQ(cell.text, glyphs[static_cast<size_t>(col - 1)])
          << "row " << row << " column " << col << "\n"
          << t.Dump();
      ASSERT_EQ(cell.fg, kTermLightGrey) << "row " << row << " column " << col;
      ASSERT_EQ(cell.bg, bar ? kTermRed : kTermBlack) << "row " << row << " column " << col;
      ASSERT_FALSE(cell.reverse || cell.bold) << "row " << row << " column " << col;
    }
  }
  // Beyond the 80 columns and the five entries a larger terminal shows nothing.
  for (int row = 1; row <= t.rows(); ++row) {
    for (int col = 1; col <= t.cols(); ++col) {
      if (row <= 25 && col > left && col <= left + 80) continue;
      ASSERT_EQ(t.CellAt(row, col).text, " ") << "row " << row << " column " << col;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, FirstPaintTest,
                         ::testing::Values(SizeCase{"Exact", 25, 80}, SizeCase{"Larger", 30, 100}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) {
                           return std::string(info.param.name);
                         });

// A reader that cannot start: status 1, `message` and nothing else on the screen, and the
// terminal never taken (no alternate screen, no question about its keys) nor left changed.
void ExpectEndedBeforeTheScreenWith(const PtyOptions& options, const std::string& message) {
  PtyTerminal t;
  ASSERT_TRUE(t.Start(options)) << t.Error();
  ASSERT_NO_FATAL_FAILURE(ExpectEnded(t, "the start-up", ExitStatus{true, 1, 0}));
  EXPECT_EQ(t.ScreenText().substr(0, t.ScreenText().find_last_not_of('\n') + 1), message)
      << t.Dump();
  EXPECT_EQ(t.AltScreenEntries(), 0);
  EXPECT_EQ(t.KittyQueries(), 0);
}

struct FailureCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> missing;  // of kniga.txt, head.txt, curs.dat
  std::string message;               // the row the message ends up on, trailing blanks removed
};

const std::string kNotFound = " Файл  файл , где ты  где ты ? ";

class StartupFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(StartupFailureTest, SaysWhatIsMissingAndLeavesTheTerminalAlone) {
  const FailureCase& c = GetParam();
  ScratchDir dir;
  WriteBook(dir.path(), SmallBook());
  for (const std::string& name : c.missing) std::filesystem::remove(dir / name);

  PtyOptions options;
  options.argv = {CHITALKA_BINARY};
  options.argv.insert(options.argv.end(), c.args.begin(), c.args.end());
  options.cwd = dir.path().string();
  options.kitty = true;
  // The message starts with a line feed, at the cursor, on a screen nobody cleared.
  ASSERT_NO_FATAL_FAILURE(ExpectEndedBeforeTheScreenWith(options, "\n" + c.message));
}

INSTANTIATE_TEST_SUITE_P(
    Messages, StartupFailureTest,
    ::testing::Values(
        FailureCase{"NoArgument", {}, {}, " Не задан файл для обработки !!!"},
        FailureCase{"NoDocument", {"kniga.txt"}, {"kniga.txt"}, kNotFound + "kniga.txt"},
        // The name as typed, not as the opened path would read.
        FailureCase{"NoDocumentNamedWithAPath",
                    {"./sub/../nowhere.txt", "extra"},
                    {},
                    kNotFound + "./sub/../nowhere.txt"},
        FailureCase{
            "NoDocumentNamedInTheTerminalsEncoding", {"Книга.txt"}, {}, kNotFound + "Книга.txt"},
        // The document is tried first: with everything missing, it is the one named.
        FailureCase{"NothingThere",
                    {"kniga.txt"},
                    {"kniga.txt", "head.txt", "curs.dat"},
                    kNotFound + "kniga.txt"},
        FailureCase{"NoContents", {"kniga.txt"}, {"head.txt", "curs.dat"}, kNotFound + "head.txt"},
        FailureCase{"NoOffsets", {"kniga.txt"}, {"curs.dat"}, kNotFound + "curs.dat"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

struct HostileNameCase {
  const char* name;
  std::string argument;
  std::string shown;
};

class HostileNameTest : public ::testing::TestWithParam<HostileNameCase> {};

// A name made to retitle the window and clear the screen (a file a glob picked up, say) is echoed
// with its control characters as '?': the title stays, the message stays on the screen, and the
// shell's prompt gets a line of its own below it.
TEST_P(HostileNameTest, IsEchoedWithoutDrivingTheTerminal) {
  ScratchDir dir;
  WriteBook(dir.path(), SmallBook());
  PtyOptions options;
  options.argv = {CHITALKA_BINARY, GetParam().argument};
  options.cwd = dir.path().string();
  PtyTerminal t;
  ASSERT_TRUE(t.Start(options)) << t.Error();
  ASSERT_NO_FATAL_FAILURE(ExpectEnded(t, "the start-up", ExitStatus{true, 1, 0}));
  EXPECT_TRUE(t.Titles().empty()) << t.Titles().front();
  EXPECT_EQ(Trimmed(t, 2), kNotFound + GetParam().shown) << t.Dump();
  EXPECT_EQ(t.Cursor(), (Position{3, 1})) << t.Dump();
  EXPECT_EQ(t.Raw().find('\x1b'), std::string::npos) << Escape(t.Raw());
}

INSTANTIATE_TEST_SUITE_P(Names, HostileNameTest,
                         ::testing::Values(HostileNameCase{"TitleAndClear",
                                                           "x\x1b]0;PWNED\x07\x1b[2J",
                                                           "x?]0;PWNED??[2J"},
                                           HostileNameCase{"C1Sequences",
                                                           "y\xc2\x9d"
                                                           "0;PWNED\xc2\x9c\xc2\x9b"
                                                           "2J",
                                                           "y?0;PWNED??2J"},
                                           HostileNameCase{"LineBreaks", "a\r\n\n\nb", "a????b"}),
                         [](const ::testing::TestParamInfo<HostileNameCase>& info) {
                           return std::string(info.param.name);
                         });

// Standard input redirected and no controlling terminal (started by setsid, cron, a service):
// there is no keyboard, and the reader says so rather than ending at its first read.
TEST(NoControllingTerminalTest, SaysThereIsNoTerminalToReadKeysFrom) {
  ScratchDir dir;
  WriteBook(dir.path(), SmallBook());
  PtyOptions options;
  options.argv = {"setsid",        "-w",       "sh", "-c", R"(exec "$0" "$@" < /dev/null)",
                  CHITALKA_BINARY, "kniga.txt"};
  options.cwd = dir.path().string();
  PtyTerminal t;
  ASSERT_TRUE(t.Start(options)) << t.Error();
  ASSERT_NO_FATAL_FAILURE(ExpectEnded(t, "the start-up", ExitStatus{true, 1, 0}));
  EXPECT_EQ(t.ScreenText().substr(0, t.ScreenText().find_last_not_of('\n') + 1),
            "chitalka: no controlling terminal to read keys from")
      << t.Dump();
  EXPECT_EQ(t.AltScreenEntries(), 0);
}

// A terminal that answers no query keeps the reader waiting for its answer for a moment at the
// start: the small book's reader in one.
class SilentTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBook(dir_.path(), SmallBook());
    PtyOptions options;
    options.argv = {CHITALKA_BINARY, "kniga.txt"};
    options.cwd = dir_.path().string();
    options.answers_queries = false;
    ASSERT_TRUE(t.Start(options)) << t.Error();
  }

  ScratchDir dir_;
  PtyTerminal t;
};

// A key typed while the reader waits for the answer is not lost.
TEST_F(SilentTerminalTest, AKeyTypedWhileTheReaderWaitsForTheTerminalsAnswerIsKept) {
  ASSERT_TRUE(t.WaitFor([](const PtyTerminal& t) { return t.KittyQueries() > 0; }, kWaitMs));
  ASSERT_TRUE(t.Send(LegacyKey(Key::kDown)));
  ASSERT_TRUE(t.WaitFor([](const PtyTerminal& t) { return BarRow(t) == 2; }, kWaitMs)) << t.Dump();
  ASSERT_TRUE(t.WaitQuiet(kReleaseGapMs, kWaitMs));
  EXPECT_EQ(BarRow(t), 2) << t.Dump();
  ASSERT_TRUE(t.Send(LegacyKey(Key::kDown)));
  EXPECT_TRUE(t.WaitFor([](const PtyTerminal& t) { return BarRow(t) == 3; }, kWaitMs)) << t.Dump();
}

// The first screen goes out while the terminal's answer is still on its way; an Enter typed at
// it then is a new press, not the one that started the reader, and opens the chapter.
TEST_F(SilentTerminalTest, AnEnterTypedAtTheFirstScreenBeforeTheAnswerOpensTheChapter) {
  ASSERT_TRUE(t.WaitFor([](const PtyTerminal& t) { return BarRow(t) == 1; }, kWaitMs)) << t.Dump();
  ASSERT_TRUE(t.Send(LegacyKey(Key::kEnter)));
  const auto chapter_shown = [](const PtyTerminal& t) {
    for (int row = 1; row <= t.rows(); ++row) {
      if (Trimmed(t, row) == ChapterStatus(1)) return true;
    }
    return false;
  };
  EXPECT_TRUE(t.WaitFor(chapter_shown, kWaitMs)) << t.Dump();
}

// Keys typed ahead while the program is still starting (the terminal not yet the reader's, in
// the shell's modes) act as the same keys typed at the first screen do: a burst of them key by
// key. Only an Enter first among them is taken for the one that started the reader.
TEST(TypedAheadTest, KeysTypedBeforeTheReaderStartsActKeyByKey) {
  struct Case {
    const char* name;
    const char* keys;
    int bar_row;      // the contents with the bar here, or
    int chapter = 0;  // this chapter opened
  };
  const Case cases[] = {
      {"Down", "\x1b[B", 2},
      {"DownDown", "\x1b[B\x1b[B", 3},
      {"DownDownDown", "\x1b[B\x1b[B\x1b[B", 4},
      {"DownDownEnter", "\x1b[B\x1b[B\r", 0, 3},
      {"DownEnter", "\x1b[B\r", 0, 2},
      {"Enter", "\r", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    WriteBook(dir.path(), LabelledBook(10, 30));
    PtyOptions options;
    options.argv = {"sh", "-c", "sleep 0.3; exec \"$0\" kniga.txt", CHITALKA_BINARY};
    options.cwd = dir.path().string();
    PtyTerminal t;
    ASSERT_TRUE(t.Start(options)) << t.Error();
    ASSERT_TRUE(t.Send(c.keys));
    const Screen expected = [&c](const PtyTerminal& term) {
      if (c.chapter != 0) {
        return Trimmed(term, 1) == "Глава " + std::to_string(c.chapter) + ", строка 1" &&
               term.ScreenContains(ChapterStatus(1));
      }
      return term.AltScreen() && BarRow(term) == c.bar_row && Trimmed(term, 1) == "Глава 1";
    };
    ASSERT_TRUE(t.WaitFor(expected, kWaitMs)) << t.Dump();
    ASSERT_NO_FATAL_FAILURE(ExpectSettledOn(t, expected, 300, c.name));
    ASSERT_TRUE(t.Send("\x03"));
    ASSERT_NO_FATAL_FAILURE(ExpectEnded(t, "Ctrl+C", ExitStatus{true, 130, 0}));
  }
}

// Over a slow link the terminal's answers to the start-up queries come late. A reader ended
// before they come (Ctrl+C at once) must not leave them to the shell after it, where they would
// be typed at its prompt; a terminal that answers nothing at all leaves nothing either. What the
// shell reads afterwards is shown by od.
TEST(SlowAnswerTest, CtrlCBeforeTheTerminalAnswersLeavesNoAnswerTypedAtTheShell) {
  struct Case {
    const char* name;
    bool kitty;
    bool answers;
  };
  for (const Case& c : {Case{"legacy", false, true}, Case{"kitty", true, true},
                        Case{"silent", false, false}}) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    WriteBook(dir.path(), SmallBook());
    PtyOptions options;
    options.argv = {"sh", "-c",
                    std::string(CHITALKA_BINARY) +
                        " kniga.txt; echo status=$?; stty -icanon -echo min 0 time 10;"
                        " printf left:; dd bs=256 count=1 2>/dev/null | od -An -c | tr -d ' \\n';"
                        " echo :end; sleep 5"};
    options.cwd = dir.path().string();
    options.kitty = c.kitty;
    options.answers_queries = c.answers;
    options.answer_delay_ms = 300;
    PtyTerminal t;
    ASSERT_TRUE(t.Start(options)) << t.Error();
    ASSERT_TRUE(t.WaitFor([](const PtyTerminal& t) { return BarRow(t) == 1; }, kWaitMs))
        << t.Dump();
    ASSERT_TRUE(t.Send("\x03"));
    ASSERT_TRUE(t.WaitForText(":end", kWaitMs)) << t.Dump();
    EXPECT_TRUE(t.ScreenContains("status=130")) << t.Dump();
    EXPECT_TRUE(t.ScreenContains("left::end")) << t.Dump();
  }
}

// The Linux console has no alternate screen: the shutdown's clear is what the user sees last,
// and the shell's prompt comes at the top of a blank screen.
TEST(NoAlternateScreenTest, TheEndLeavesTheScreenClearedWithTheCursorShownAtTheTopLeft) {
  ScratchDir dir;
  WriteBook(dir.path(), SmallBook());
  PtyOptions options;
  options.argv = {CHITALKA_BINARY, "kniga.txt"};
  options.cwd = dir.path().string();
  options.env = {{"TERM", "linux"}};
  PtyTerminal t;
  ASSERT_TRUE(t.Start(options)) << t.Error();
  ASSERT_TRUE(t.WaitFor(
      [](const PtyTerminal& t) {
        return BarRow(t) == 1 && !t.CursorVisible() && t.KittyQueries() > 0;
      },
      kWaitMs))
      << t.Dump();
  ASSERT_TRUE(t.WaitQuiet(kReleaseGapMs, kWaitMs));
  ASSERT_FALSE(t.AltScreen());
  ASSERT_TRUE(t.Send(LegacyKey(Key::kEscape)));
  ASSERT_NO_FATAL_FAILURE(ExpectEnded(t, "Esc"));
  EXPECT_EQ(t.ScreenText().find_first_not_of('\n'), std::string::npos) << t.Dump();
  for (int row = 1; row <= t.rows(); ++row) {
    ASSERT_EQ(t.CellAt(row, 1).bg, kDefaultColour) << "row " << row << "\n" << t.Dump();
  }
  EXPECT_EQ(t.Cursor(), (Position{1, 1}));
}

// What a run with standard output not on a terminal wrote and how it ended.
struct PlainRun {
  std::string out;
  std::string err;
};

std::string Drain(int fd) {
  std::string bytes;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  return bytes;
}

enum class Output : uint8_t { kPipe, kFile, kDevNull };

struct OutputCase {
  const char* name;
  Output output;
};

// Runs the reader in `dir` with standard input from /dev/null, standard output to `output` and
// standard error to a pipe, and waits for it to end.
PlainRun RunWithoutTerminal(const std::filesystem::path& dir, Output output,
                            const std::vector<std::string>& args, int* exit_code) {
  PlainRun run;
  *exit_code = -1;
  int out_pipe[2];
  int err_pipe[2];
  EXPECT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(err_pipe, O_CLOEXEC), 0);
  const std::filesystem::path out_file = dir / "out.log";
  int out_fd = out_pipe[1];
  if (output == Output::kFile) {
    out_fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  } else if (output == Output::kDevNull) {
    out_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  }
  EXPECT_GE(out_fd, 0) << std::strerror(errno);
  const int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_GE(null_in, 0);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, null_in, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::string program = CHITALKA_BINARY;
  std::vector<std::string> arguments = args;
  std::vector<char*> argv = {program.data()};
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  close(err_pipe[1]);
  close(null_in);
  if (out_fd != out_pipe[1]) close(out_fd);
  EXPECT_EQ(spawned, 0) << std::strerror(spawned);
  if (spawned == 0) {
    run.err = Drain(err_pipe[0]);
    run.out = Drain(out_pipe[0]);
  }
  close(out_pipe[0]);
  close(err_pipe[0]);
  if (spawned != 0) return run;
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
  if (WIFEXITED(status)) *exit_code = WEXITSTATUS(status);
  if (output == Output::kFile) run.out = book::testing_util::ReadBytes(out_file);
  return run;
}

class NoTerminalTest : public ::testing::TestWithParam<OutputCase> {};

TEST_P(NoTerminalTest, EndsWithStatusOneAndOneLineOnStandardError) {
  ScratchDir dir;
  WriteBook(dir.path(), SmallBook());
  int code = -1;
  const PlainRun run = RunWithoutTerminal(dir.path(), GetParam().output, {"kniga.txt"}, &code);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(run.out, "") << "nothing may go to a standard output that is no terminal";
  ASSERT_FALSE(run.err.empty());
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << Escape(run.err);
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << Escape(run.err);
}

// `chitalka missing.txt | cat` and `chitalka > log`: the start-up checks come before the check for
// a terminal, so the message goes where standard output goes, without the line break a terminal
// gets, and nothing goes to standard error.
TEST_P(NoTerminalTest, AStartupFailureWritesItsMessageWhereStandardOutputGoes) {
  ScratchDir dir;
  WriteBook(dir.path(), SmallBook());
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{}, "\n Не задан файл для обработки !!! "},
      {{"missing.txt"}, "\n" + kNotFound + "missing.txt"},
  };
  for (const Case& c : cases) {
    int code = -1;
    const PlainRun run = RunWithoutTerminal(dir.path(), GetParam().output, c.args, &code);
    EXPECT_EQ(code, 1) << c.message;
    if (GetParam().output != Output::kDevNull) {
      EXPECT_EQ(run.out, c.message);
    }
    EXPECT_EQ(run.err, "") << c.message;
  }
}

struct TerminalTypeCase {
  const char* name;
  std::optional<std::string> term;  // nullopt: TERM unset
  std::string message;
};

void PrintTo(const TerminalTypeCase& c, std::ostream* os) {
  *os << c.name;
}

class TerminalTypeTest : public ::testing::TestWithParam<TerminalTypeCase> {};

// A terminal type the reader cannot draw on ends it at once with a line that says what is wrong
// with the type, and leaves the terminal as it was: no screen taken, nothing asked.
TEST_P(TerminalTypeTest, EndsWithStatusOneAndALineSayingWhatIsWrongWithTheType) {
  const TerminalTypeCase& c = GetParam();
  PtyOptions options;
  options.argv = {CHITALKA_BINARY, "kniga.txt"};
  options.cwd = SampleBookDir().string();
  if (c.term) {
    options.env = {{"TERM", *c.term}};
  } else {
    options.unset_env = {"TERM"};
  }
  ASSERT_NO_FATAL_FAILURE(ExpectEndedBeforeTheScreenWith(options, "chitalka: " + c.message));
}

INSTANTIATE_TEST_SUITE_P(
    Types, TerminalTypeTest,
    ::testing::Values(
        TerminalTypeCase{"Unset", std::nullopt,
                         "TERM is not set: the reader needs the terminal's type to draw on it"},
        TerminalTypeCase{"Empty", "",
                         "TERM is not set: the reader needs the terminal's type to draw on it"},
        TerminalTypeCase{"Unknown", "no-such-terminal",
                         "terminfo has no terminal \"no-such-terminal\"; try TERM=xterm-256color"},
        TerminalTypeCase{"Dumb", "dumb", "a terminal of type \"dumb\" cannot place the cursor"}),
    [](const ::testing::TestParamInfo<TerminalTypeCase>& info) {
      return std::string(info.param.name);
    });

INSTANTIATE_TEST_SUITE_P(Outputs, NoTerminalTest,
                         ::testing::Values(OutputCase{"Pipe", Output::kPipe},
                                           OutputCase{"File", Output::kFile},
                                           OutputCase{"DevNull", Output::kDevNull}),
                         [](const ::testing::TestParamInfo<OutputCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace e2e
