// The reader when things go wrong around it: signals, a closed terminal, a terminal too small,
// and a check that it never opens a file for writing.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "e2e/reader_session.h"
#include "index/test_util.h"

namespace e2e {
namespace {

using book::testing_util::ScratchDir;
using Clock = std::chrono::steady_clock;

constexpr int kChapterLines = 40;

std::vector<BookChapter> Book() {
  return LabelledBook(3, kChapterLines);
}

// The first chapter from its first line, with the status line of page 1.
bool FirstChapterShown(const PtyTerminal& t) {
  const std::vector<BookChapter> book = Book();
  for (int row = 1; row <= 24; ++row) {
    if (Trimmed(t, row) != FromCp866(book[0].lines[static_cast<size_t>(row - 1)])) return false;
  }
  return Trimmed(t, 25) == ChapterStatus(1);
}

class FaultTest : public ::testing::Test {
 protected:
  // The reader with the kitty protocol, so that there are flags to pop, showing a chapter.
  void StartInAChapter(const std::vector<std::string>& wrapper = {}) {
    WriteBook(dir_.path(), Book());
    ASSERT_NO_FATAL_FAILURE(reader_.Start(dir_.path(), {"kniga.txt"}, 25, 80, wrapper));
    ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kEnter, "chapter opened", FirstChapterShown));
  }

  ScratchDir dir_;
  ReaderSession reader_{/*kitty=*/true};
};

struct SignalCase {
  const char* name;
  int signal;
};

class SignalTest : public FaultTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalTest, GivesTheTerminalBackAndDiesOfTheSignal) {
  ASSERT_NO_FATAL_FAILURE(StartInAChapter());
  PtyTerminal& t = reader_.term();
  ASSERT_FALSE(t.KittyAlt().pushed.empty());
  ASSERT_TRUE(t.Kill(GetParam().signal));
  ASSERT_NO_FATAL_FAILURE(ExpectEnded(t, GetParam().name, ExitStatus{false, 0, GetParam().signal}));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalTest,
    ::testing::Values(
        SignalCase{"Term", SIGTERM}, SignalCase{"Hup", SIGHUP}, SignalCase{"Int", SIGINT},
        SignalCase{"Quit", SIGQUIT}, SignalCase{"Segv", SIGSEGV}, SignalCase{"Abrt", SIGABRT},
        // The rest of the signals that end a process.
        SignalCase{"Xcpu", SIGXCPU}, SignalCase{"Xfsz", SIGXFSZ}, SignalCase{"Sys", SIGSYS},
        SignalCase{"Trap", SIGTRAP}, SignalCase{"Usr1", SIGUSR1}, SignalCase{"Usr2", SIGUSR2},
        SignalCase{"Alrm", SIGALRM}, SignalCase{"Vtalrm", SIGVTALRM}, SignalCase{"Prof", SIGPROF},
        SignalCase{"Pwr", SIGPWR}, SignalCase{"Stkflt", SIGSTKFLT}, SignalCase{"Pipe", SIGPIPE},
        SignalCase{"Io", SIGIO}, SignalCase{"Bus", SIGBUS}, SignalCase{"Fpe", SIGFPE},
        SignalCase{"Ill", SIGILL}, SignalCase{"RtMin", SIGRTMIN}, SignalCase{"RtMax", SIGRTMAX}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

struct HangupCase {
  const char* name;
  bool key_held;     // Down held in the chapter, repeating, when the terminal goes
  bool hup_ignored;  // started with SIGHUP ignored, as by nohup: only reading finds the loss
};

class HangupTest : public FaultTest, public ::testing::WithParamInterface<HangupCase> {};

TEST_P(HangupTest, ATerminalClosedUnderItEndsItPromptlyWithoutSpinning) {
  std::vector<std::string> wrapper;
  if (GetParam().hup_ignored) wrapper = {"sh", "-c", "trap '' HUP; exec \"$0\" \"$@\""};
  ASSERT_NO_FATAL_FAILURE(StartInAChapter(wrapper));
  PtyTerminal& t = reader_.term();
  if (GetParam().key_held) {
    ASSERT_TRUE(t.Send(KittyKey(Key::kDown, KeyType::kPress)));
    // Past the initial delay: the view scrolls a line every pass.
    ASSERT_TRUE(t.WaitFor(
        [](const PtyTerminal& t) { return Trimmed(t, 1) == FromCp866(Book()[0].lines[3]); },
        kWaitMs))
        << t.Dump();
  }
  const Clock::time_point closed = Clock::now();
  ASSERT_TRUE(t.CloseMaster());
  const std::optional<ExitStatus> status = t.WaitExit(kWaitMs);
  ASSERT_TRUE(status) << "still running after the hang-up";
  const auto took = Clock::now() - closed;
  // Either the hang-up signal got it, or it found the terminal gone and ended as after one.
  const bool hung_up = (!GetParam().hup_ignored && *status == ExitStatus{false, 0, SIGHUP}) ||
                       *status == ExitStatus{true, 129, 0};
  EXPECT_TRUE(hung_up) << ToString(*status);
  EXPECT_LT(took, std::chrono::seconds(3));
  ASSERT_TRUE(t.CpuSeconds());
  // The whole run, start-up and drawing included, is a few milliseconds of work.
  EXPECT_LT(*t.CpuSeconds(), 0.5);
}

INSTANTIATE_TEST_SUITE_P(Situations, HangupTest,
                         ::testing::Values(HangupCase{"Reading", false, false},
                                           HangupCase{"KeyHeld", true, false},
                                           HangupCase{"SignalIgnored", false, true},
                                           HangupCase{"SignalIgnoredKeyHeld", true, true}),
                         [](const ::testing::TestParamInfo<HangupCase>& info) {
                           return std::string(info.param.name);
                         });

// Every cell of the 80 x 25 screen: glyph and colours.
std::vector<Cell> CellsOf(const PtyTerminal& t) {
  std::vector<Cell> cells;
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) cells.push_back(t.CellAt(row, col));
  }
  return cells;
}

bool SameCells(const std::vector<Cell>& a, const std::vector<Cell>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].text != b[i].text || a[i].fg != b[i].fg || a[i].bg != b[i].bg ||
        a[i].bold != b[i].bold || a[i].reverse != b[i].reverse) {
      return false;
    }
  }
  return true;
}

TEST_F(FaultTest, ATerminalTooSmallShowsANoticeAndTheFullSizeBringsTheScreenBack) {
  ASSERT_NO_FATAL_FAILURE(StartInAChapter());
  PtyTerminal& t = reader_.term();
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kDown, "one line down", [](const PtyTerminal& t) {
    return Trimmed(t, 1) == FromCp866(Book()[0].lines[1]);
  }));
  const std::vector<Cell> before = CellsOf(t);

  ASSERT_TRUE(t.Resize(10, 40));
  const Screen notice = [](const PtyTerminal& t) {
    if (Trimmed(t, 1) != "80 x 24 needed, not 40 x 10") return false;
    for (int row = 2; row <= 10; ++row) {
      if (!Trimmed(t, row).empty()) return false;
    }
    return true;
  };
  ASSERT_TRUE(t.WaitFor(notice, kWaitMs)) << t.Dump();
  ASSERT_NO_FATAL_FAILURE(ExpectSettledOn(t, notice, 200, "the notice"));

  ASSERT_TRUE(t.Resize(25, 80));
  ASSERT_TRUE(
      t.WaitFor([&before](const PtyTerminal& t) { return SameCells(CellsOf(t), before); }, kWaitMs))
      << t.Dump();
  // Still reading: the keys act on the chapter as before.
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kUp, "one line up", FirstChapterShown));
}

class TooSmallKeysTest : public ::testing::TestWithParam<Keyboard> {};

// Behind the notice the reader's screens cannot be seen, so no key may act on them unseen (Esc
// would end the reader, Enter open a chapter): only Ctrl+C works, and the notice says so.
TEST_P(TooSmallKeysTest, NoKeyActsBehindTheNoticeButCtrlC) {
  const bool kitty = GetParam().kitty;
  ScratchDir dir;
  WriteBook(dir.path(), Book());
  ReaderSession reader(kitty);
  ASSERT_NO_FATAL_FAILURE(reader.Start(dir.path()));
  PtyTerminal& t = reader.term();
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kEnter, "chapter opened", FirstChapterShown));
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kDown, "one line down", [](const PtyTerminal& t) {
    return Trimmed(t, 1) == FromCp866(Book()[0].lines[1]);
  }));
  const std::vector<Cell> before = CellsOf(t);

  struct Size {
    int rows;
    int cols;
    std::string notice;
  };
  const Size sizes[] = {
      {25, 79, "chitalka needs at least 80 x 24, not 79 x 25: keys do nothing, Ctrl+C quits"},
      {20, 120, "chitalka needs at least 80 x 24, not 120 x 20: keys do nothing, Ctrl+C quits"},
      {10, 50, "80 x 24 needed, not 50 x 10; Ctrl+C quits"},
  };
  for (const Size& size : sizes) {
    ASSERT_TRUE(t.Resize(size.rows, size.cols));
    ASSERT_TRUE(
        t.WaitFor([&](const PtyTerminal& t) { return Trimmed(t, 1) == size.notice; }, kWaitMs))
        << t.Dump();
    for (const Key key : {Key::kEscape, Key::kDown, Key::kEnter, Key::kPageDown, Key::kF1}) {
      if (kitty) {
        ASSERT_TRUE(t.Send(KittyKey(key, KeyType::kPress) + KittyKey(key, KeyType::kRelease)));
      } else {
        ASSERT_TRUE(t.Send(LegacyKey(key)));
      }
      ASSERT_TRUE(t.WaitQuiet(kReleaseGapMs, kWaitMs));
    }
    EXPECT_EQ(Trimmed(t, 1), size.notice) << t.Dump();
    ASSERT_TRUE(t.Resize(25, 80));
    ASSERT_TRUE(t.WaitFor([&before](const PtyTerminal& t) { return SameCells(CellsOf(t), before); },
                          kWaitMs))
        << size.notice << "\n"
        << t.Dump();
  }
  ASSERT_TRUE(t.Resize(10, 40));
  ASSERT_TRUE(t.WaitForText("80 x 24 needed, not 40 x 10", kWaitMs)) << t.Dump();
  ASSERT_TRUE(t.Send(kitty ? KittyText('c', KeyType::kPress, kCtrl) : "\x03"));
  ASSERT_NO_FATAL_FAILURE(ExpectEnded(t, "Ctrl+C", ExitStatus{true, 130, 0}));
}

INSTANTIATE_TEST_SUITE_P(Keyboards, TooSmallKeysTest, ::testing::ValuesIn(kKeyboards),
                         KeyboardName);

// The notice speaks the language of the user's messages, as --help does, in the terminal's own
// letters; below 80 x 24 the same at every width, cut by characters in a very narrow one.
struct NoticeCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> env;
  const char* charset;  // the terminal's; "" for UTF-8
  int rows;
  int cols;
  std::string notice;
};

void PrintTo(const NoticeCase& c, std::ostream* os) {
  *os << c.name;
}

class TooSmallNoticeTest : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(TooSmallNoticeTest, SaysWhatIsWrongInTheLanguageOfTheMessages) {
  const NoticeCase& c = GetParam();
  ScratchDir dir;
  WriteBook(dir.path(), Book());
  ReaderSession reader(/*kitty=*/false);
  reader.SetCharset(c.charset, c.env);
  ASSERT_NO_FATAL_FAILURE(reader.Start(dir.path()));
  PtyTerminal& t = reader.term();
  ASSERT_TRUE(t.Resize(c.rows, c.cols));
  ASSERT_TRUE(t.WaitFor(
      [&](const PtyTerminal& term) {
        for (int row = 2; row <= term.rows(); ++row) {
          if (!Trimmed(term, row).empty()) return false;
        }
        return Trimmed(term, 1) == c.notice;
      },
      kWaitMs))
      << c.name << "\n"
      << t.Dump();
  // At 80 x 25 again the screen is the reader's, in the terminal's letters as before.
  ASSERT_TRUE(t.Resize(25, 80));
  ASSERT_TRUE(t.WaitFor([](const PtyTerminal& term) { return BarRow(term) == 1; }, kWaitMs))
      << t.Dump();
  EXPECT_EQ(Trimmed(t, 1), FromCp866(Book()[0].title)) << t.Dump();
  ASSERT_TRUE(t.Send("\x03"));
  ASSERT_NO_FATAL_FAILURE(ExpectEnded(t, "Ctrl+C", ExitStatus{true, 130, 0}));
}

const std::pair<std::string, std::string> kNoLocales{"LOCPATH", "/nonexistent/locales"};
const std::string kRussianAt80x23 =
    "Нужно не меньше 80 x 24, а не 80 x 23: клавиши не действуют, выход - Ctrl+C";

INSTANTIATE_TEST_SUITE_P(
    Locales, TooSmallNoticeTest,
    ::testing::Values(
        NoticeCase{"RussianUtf8", {{"LANG", "ru_RU.UTF-8"}, kNoLocales}, "", 23, 80,
                   kRussianAt80x23},
        NoticeCase{"RussianKoi8", {{"LANG", "ru_RU.KOI8-R"}, kNoLocales}, "KOI8-R", 23, 80,
                   kRussianAt80x23},
        NoticeCase{"RussianMessagesOnly",
                   {{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "ru_RU.UTF-8"}, kNoLocales},
                   "",
                   10,
                   50,
                   "Нужно 80 x 24, а не 50 x 10; выход - Ctrl+C"},
        NoticeCase{"RussianNarrow", {{"LANG", "ru_RU.UTF-8"}, kNoLocales}, "", 5, 20,
                   "Нужно 80 x 24, а не"},
        NoticeCase{"EnglishUnderLcAll", {{"LANG", "ru_RU.UTF-8"}, {"LC_ALL", "C"}}, "", 23, 80,
                   "chitalka needs at least 80 x 24, not 80 x 23: keys do nothing, Ctrl+C quits"},
        NoticeCase{"English", {{"LANG", "C.UTF-8"}}, "", 10, 50,
                   "80 x 24 needed, not 50 x 10; Ctrl+C quits"}),
    [](const ::testing::TestParamInfo<NoticeCase>& info) { return std::string(info.param.name); });

// Where a program is found on PATH, or "".
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// One file open as strace reports it.
struct Open {
  std::string call;
  std::string path;
  std::string flags;
};

std::vector<Open> OpensIn(const std::string& trace) {
  // pid call(args) = result; for openat the directory comes first, for creat there are no flags.
  static const std::regex line_re(R"re(^\d+ +(open|openat|openat2|creat)\((.*)\) += )re");
  static const std::regex path_re(R"re("((?:[^"\\]|\\.)*)"(?:\.\.\.)?,? *(.*)$)re");
  std::vector<Open> opens;
  size_t start = 0;
  while (start < trace.size()) {
    size_t end = trace.find('\n', start);
    if (end == std::string::npos) end = trace.size();
    const std::string line = trace.substr(start, end - start);
    start = end + 1;
    std::smatch call;
    if (!std::regex_search(line, call, line_re)) continue;
    std::smatch path;
    const std::string args = call[2];
    Open open{call[1], "", ""};
    if (std::regex_search(args, path, path_re)) {
      open.path = path[1];
      open.flags = path[2];
    }
    opens.push_back(open);
  }
  return opens;
}

// The book's files, and every other file, are only read; the one file written is a new one in
// the reader's own state directory, put in the places file's place when a chapter is left.
TEST(NoWritesTest, OpensNoFileForWritingButANewPlacesFile) {
  const std::string strace = FindOnPath("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed (scripts/deps installs it)";
  ScratchDir trace_dir;
  const std::string trace_file = (trace_dir / "opens.trace").string();
  ScratchDir dir;
  WriteBook(dir.path(), Book());
  // A sanitizer build's leak check cannot run under a tracer, and would end the run in error.
  const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
  const std::string no_leak_check =
      "ASAN_OPTIONS=" + std::string(sanitizer_options ? sanitizer_options : "") +
      (sanitizer_options ? ":" : "") + "detect_leaks=0";
  ScratchDir state;
  ReaderSession reader(/*kitty=*/true);
  reader.AddEnv("XDG_STATE_HOME", state.path().string());
  ASSERT_NO_FATAL_FAILURE(reader.Start(dir.path(), {"kniga.txt"}, 25, 80,
                                       {strace, "-f", "-qq", "-E", no_leak_check, "-e",
                                        "trace=open,openat,openat2,creat", "-o", trace_file}));
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kEnter, "chapter opened", FirstChapterShown));
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kPageDown, "next page", [](const PtyTerminal& t) {
    return Trimmed(t, 1) == FromCp866(Book()[0].lines[kChapterLines - 24]);
  }));
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kEscape, "back", nullptr, false));
  ASSERT_NO_FATAL_FAILURE(reader.Tap(
      Key::kF1, "help", [](const PtyTerminal& t) { return t.CellAt(1, 21).text == "╔"; }));
  ASSERT_NO_FATAL_FAILURE(reader.Settle());
  ASSERT_NO_FATAL_FAILURE(
      reader.Tap(Key::kLeft, "help closed", [](const PtyTerminal& t) { return BarRow(t) == 1; }));
  ASSERT_NO_FATAL_FAILURE(reader.QuitFromContents());
  ASSERT_FALSE(HasFailure()) << "the run under strace did not end as it should";

  const std::vector<Open> opens = OpensIn(book::testing_util::ReadBytes(trace_file));
  std::set<std::string> read;
  const std::string new_places = (state.path() / "chitalka" / "places.").string();
  int places_written = 0;
  for (const Open& open : opens) {
    read.insert(open.path);
    const bool terminal =
        open.path == "/dev/tty" || open.path == "/dev/null" || open.path.starts_with("/dev/pts/");
    const bool writes = open.call == "creat" || open.flags.find("O_WRONLY") != std::string::npos ||
                        open.flags.find("O_RDWR") != std::string::npos ||
                        open.flags.find("O_CREAT") != std::string::npos ||
                        open.flags.find("O_TRUNC") != std::string::npos;
    // A file made new (O_EXCL), never one that was there.
    const bool places = open.path.starts_with(new_places) &&
                        open.path.size() == new_places.size() + 6 &&
                        open.flags.find("O_EXCL") != std::string::npos &&
                        open.flags.find("O_TRUNC") == std::string::npos;
    if (writes && places) ++places_written;
    EXPECT_FALSE(writes && !terminal && !places) << open.call << " " << open.path << " " << open.flags;
  }
  // The one chapter left, once.
  EXPECT_EQ(places_written, 1);
  // The trace is of the reader: its three files are in it.
  for (const char* name : {"kniga.txt", "head.txt", "curs.dat"}) {
    EXPECT_EQ(read.count(name), 1u) << name << " not opened once; " << opens.size() << " opens";
  }
}

}  // namespace
}  // namespace e2e
