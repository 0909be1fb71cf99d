// The place where a book was left: kept when a chapter is left or the reader ends, in the state
// directory, and gone back to with a key in the next run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/reader_session.h"
#include "index/test_util.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using book::testing_util::ScratchDir;

constexpr int kChapters = 4;
constexpr int kChapterLines = 60;

// The third chapter, shown from line `first`.
Screen ThirdChapterFrom(int first) {
  return [first](const PtyTerminal& t) {
    return Trimmed(t, 1).starts_with(FromCp866(ToCp866("Глава 3, строка "))) && TopIs(first)(t);
  };
}

Screen ContentsWithBarOn(int row) {
  return [row](const PtyTerminal& t) { return BarOn(t, row) && Trimmed(t, kChapters + 1) == ContentsStatus(); };
}

Screen Showing(const std::string& text) {
  return [text](const PtyTerminal& t) { return t.ScreenText() == text; };
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PlaceTest : public ::testing::TestWithParam<Keyboard> {
 protected:
  void SetUp() override { WriteBook(book_.path(), LabelledBook(kChapters, kChapterLines)); }

  // A reader whose places are kept in `state`, this test's own.
  void StartReader(ReaderSession& reader) {
    reader.AddEnv("XDG_STATE_HOME", state_.string());
    ASSERT_NO_FATAL_FAILURE(reader.Start(book_.path()));
  }

  // Opens the third chapter and pages down once: lines 24 on. The screen, as a person sees it.
  std::string ReadToTheThirdChaptersSecondPage(ReaderSession& reader) {
    reader.Tap(Key::kDown, "bar down", ContentsWithBarOn(2));
    reader.Tap(Key::kDown, "bar down", ContentsWithBarOn(3));
    reader.Tap(Key::kEnter, "third chapter", ThirdChapterFrom(1));
    reader.Tap(Key::kPageDown, "page down", ThirdChapterFrom(24));
    return reader.term().ScreenText();
  }

  ScratchDir book_;
  ScratchDir home_;
  fs::path state_ = home_.path() / "state";
};

TEST_P(PlaceTest, TheNextRunGoesBackToTheSamePageWithBackspaceOrTheApostropheKey) {
  std::string left;
  {
    ReaderSession reader(GetParam().kitty);
    ASSERT_NO_FATAL_FAILURE(StartReader(reader));
    left = ReadToTheThirdChaptersSecondPage(reader);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(reader.QuitFromChapter(ContentsWithBarOn(3)));
  }
  EXPECT_TRUE(fs::is_regular_file(state_ / "chitalka" / "places"));

  // Backspace, the ' key, and that key in the Russian layout. Each run goes back, moves and
  // comes back to the same line, so the place stays.
  struct Way {
    const char* name;
    char32_t typed;  // 0: Backspace
    const char* utf8;
  } ways[] = {{"Backspace", 0, ""}, {"'", U'\'', "'"}, {"э", U'э', "э"}};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    ReaderSession reader(GetParam().kitty);
    ASSERT_NO_FATAL_FAILURE(StartReader(reader));
    if (way.typed != 0) {
      ASSERT_NO_FATAL_FAILURE(reader.TypeKey(way.typed, way.utf8, Showing(left)));
    } else {
      ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kBackspace, "back to the place", Showing(left)));
    }
    ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kUp, "one line up", ThirdChapterFrom(23)));
    ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kDown, "one line down", ThirdChapterFrom(24)));
    // Back on the contents, the bar is on the chapter read.
    ASSERT_NO_FATAL_FAILURE(reader.QuitFromChapter(ContentsWithBarOn(3)));
  }
  // A run that leaves the chapter a line further up, and the next one finds it there.
  {
    ReaderSession reader(GetParam().kitty);
    ASSERT_NO_FATAL_FAILURE(StartReader(reader));
    ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kBackspace, "back to the place", Showing(left)));
    ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kUp, "one line up", ThirdChapterFrom(23)));
    ASSERT_NO_FATAL_FAILURE(reader.QuitFromChapter(ContentsWithBarOn(3)));
  }
  ReaderSession reader(GetParam().kitty);
  ASSERT_NO_FATAL_FAILURE(StartReader(reader));
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kBackspace, "back to the place", ThirdChapterFrom(23)));
  ASSERT_NO_FATAL_FAILURE(reader.QuitFromChapter());
}

TEST_P(PlaceTest, WithNothingRememberedTheKeyDoesNothingAndNothingIsWritten) {
  ReaderSession reader(GetParam().kitty);
  ASSERT_NO_FATAL_FAILURE(StartReader(reader));
  PtyTerminal& t = reader.term();
  const std::string first = t.ScreenText();
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kBackspace, "nothing to go back to", nullptr));
  ExpectSettledOn(t, Showing(first), kReleaseGapMs, "Backspace with nothing remembered");
  ASSERT_NO_FATAL_FAILURE(reader.TypeKey(U'\'', "'", Showing(first)));
  ExpectSettledOn(t, Showing(first), kReleaseGapMs, "' with nothing remembered");
  ASSERT_NO_FATAL_FAILURE(reader.QuitFromContents());
  EXPECT_FALSE(fs::exists(state_));
}

TEST_P(PlaceTest, CtrlCInAChapterKeepsThePlaceShown) {
  std::string left;
  {
    ReaderSession reader(GetParam().kitty);
    ASSERT_NO_FATAL_FAILURE(StartReader(reader));
    left = ReadToTheThirdChaptersSecondPage(reader);
    ASSERT_FALSE(HasFatalFailure());
    PtyTerminal& t = reader.term();
    ASSERT_TRUE(t.Send(GetParam().kitty ? KittyText('c', KeyType::kPress, kCtrl) : "\x03"));
    ExpectEnded(t, "Ctrl+C", ExitStatus{true, 130, 0});
  }
  ReaderSession reader(GetParam().kitty);
  ASSERT_NO_FATAL_FAILURE(StartReader(reader));
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kBackspace, "back to the place", Showing(left)));
  ASSERT_NO_FATAL_FAILURE(reader.QuitFromChapter());
}

// The one child of a process (the reader under its shell), or -1.
pid_t OnlyChildOf(pid_t parent) {
  std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                         "/children");
  pid_t child = -1;
  if (!(children >> child)) return -1;
  return child;
}

// A stopped reader may never be continued: killed while stopped, it has kept its place.
TEST_P(PlaceTest, CtrlZInAChapterKeepsThePlaceShownBeforeTheStop) {
  std::string left;
  {
    ReaderSession reader(GetParam().kitty);
    reader.AddEnv("XDG_STATE_HOME", state_.string());
    ASSERT_NO_FATAL_FAILURE(reader.Start(book_.path(), {"kniga.txt"}, 25, 80,
                                         {"bash", "-c", R"(set -m; "$0" "$@"; echo "stopped $?"; read line)"}));
    left = ReadToTheThirdChaptersSecondPage(reader);
    ASSERT_FALSE(HasFatalFailure());
    PtyTerminal& t = reader.term();
    ASSERT_TRUE(t.Send(GetParam().kitty ? KittyText('z', KeyType::kPress, kCtrl) : "\x1a"));
    ASSERT_TRUE(t.WaitForText("stopped 148", kWaitMs)) << t.Dump();
    const pid_t stopped = OnlyChildOf(t.pid());
    ASSERT_GT(stopped, 0);
    ASSERT_EQ(kill(stopped, SIGKILL), 0);
    ASSERT_TRUE(t.Send("done\r"));
    ASSERT_TRUE(t.WaitExit(kWaitMs));
  }
  ReaderSession reader(GetParam().kitty);
  ASSERT_NO_FATAL_FAILURE(StartReader(reader));
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kBackspace, "back to the place", Showing(left)));
  ASSERT_NO_FATAL_FAILURE(reader.QuitFromChapter());
}

// What a system or a person sends to end a program, and a terminal window closed: the place is
// kept all the same, and the reader still dies of the signal, the terminal given back.
TEST_P(PlaceTest, EndedByASignalInAChapterKeepsThePlaceShown) {
  struct Case {
    const char* name;
    int signal;
  } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"the window closed", SIGHUP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(state_);
    std::string left;
    {
      ReaderSession reader(GetParam().kitty);
      ASSERT_NO_FATAL_FAILURE(StartReader(reader));
      left = ReadToTheThirdChaptersSecondPage(reader);
      ASSERT_FALSE(HasFatalFailure());
      PtyTerminal& t = reader.term();
      if (c.signal == SIGHUP) {
        ASSERT_TRUE(t.CloseMaster());
        const std::optional<ExitStatus> status = t.WaitExit(kWaitMs);
        ASSERT_TRUE(status);
        // Whichever the reader sees first: the hang-up's signal, or its reads failing.
        EXPECT_TRUE(*status == (ExitStatus{false, 0, SIGHUP}) || *status == (ExitStatus{true, 129, 0}))
            << ToString(*status);
      } else {
        ASSERT_TRUE(t.Kill(c.signal));
        ExpectEnded(t, c.name, ExitStatus{false, 0, c.signal});
      }
    }
    ReaderSession reader(GetParam().kitty);
    ASSERT_NO_FATAL_FAILURE(StartReader(reader));
    ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kBackspace, "back to the place", Showing(left)));
    ASSERT_NO_FATAL_FAILURE(reader.QuitFromChapter());
  }
}

TEST_P(PlaceTest, WithoutXdgStateHomeThePlacesAreUnderHomesLocalState) {
  const fs::path home = home_.path() / "home";
  fs::create_directories(home);
  ReaderSession reader(GetParam().kitty);
  reader.AddEnv("HOME", home.string());
  reader.AddEnv("XDG_STATE_HOME", "");
  ASSERT_NO_FATAL_FAILURE(reader.Start(book_.path()));
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kEnter, "first chapter", TopIs(1)));
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kDown, "one line down", TopIs(2)));
  ASSERT_NO_FATAL_FAILURE(reader.QuitFromChapter());
  const std::string places = ReadFile(home / ".local" / "state" / "chitalka" / "places");
  EXPECT_TRUE(places.starts_with("chitalka places 1\n")) << places;
  EXPECT_NE(places.find(" 0 1 " + fs::canonical(book_.path() / "kniga.txt").string() + "\n"),
            std::string::npos)
      << places;
}

TEST_P(PlaceTest, AStateDirectoryThatCannotBeMadeIsSaidOnceAfterTheEnd) {
  // A file where the directory should be.
  std::ofstream(home_.path() / "state") << "not a directory\n";
  ReaderSession reader(GetParam().kitty);
  ASSERT_NO_FATAL_FAILURE(StartReader(reader));
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kEnter, "first chapter", TopIs(1)));
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kEscape, "back", ContentsWithBarOn(1), false));
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kDown, "bar down", ContentsWithBarOn(2)));
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kEnter, "second chapter", TopIs(1)));
  ASSERT_NO_FATAL_FAILURE(reader.QuitFromChapter(ContentsWithBarOn(2)));
  const std::string& raw = reader.term().Raw();
  const std::string message =
      "chitalka: the place was not kept: cannot make " + (state_ / "chitalka").string();
  const size_t at = raw.find(message);
  ASSERT_NE(at, std::string::npos) << Escape(raw.substr(raw.size() > 400 ? raw.size() - 400 : 0));
  EXPECT_EQ(raw.find(message, at + 1), std::string::npos) << "said more than once";
  // After the screen was given back: nothing of the reader's comes after it.
  EXPECT_GT(at, raw.rfind("\x1b[?1049l"));
  EXPECT_EQ(ReadFile(home_.path() / "state"), "not a directory\n");
}

INSTANTIATE_TEST_SUITE_P(Keyboards, PlaceTest, ::testing::ValuesIn(kKeyboards), KeyboardName);

}  // namespace
}  // namespace e2e
