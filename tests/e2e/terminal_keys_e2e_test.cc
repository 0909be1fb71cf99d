// The keys of the terminals people use, each in the bytes that terminal really sends with the
// reader's modes (normal cursor and keypad modes: the reader asks for neither application mode),
// under the TERM that names it: the contents, the chapter, the help box, the search prompt, and
// the end giving the terminal back. Keys with modifiers, and keys the reader has no use for, must
// neither act as another key nor type anything into the search prompt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/reader_session.h"
#include "index/test_util.h"

namespace e2e {
namespace {

using book::testing_util::ScratchDir;

constexpr int kChapters = 30;
constexpr int kLines = 60;

struct TerminalKeys {
  const char* name;
  const char* term;
  bool alternate_screen;
  const char* home;
  const char* end;
  const char* f1;
  const char* shift_f7;  // nullptr: not checked here
  // Keys the reader has no use for, in this terminal's bytes: each leaves the contents as it is.
  std::vector<const char*> no_ops;
  // Keys with modifiers: typed into the search prompt, they leave it as it was, as the keys above
  // do.
  std::vector<const char*> modified;
};

void PrintTo(const TerminalKeys& c, std::ostream* os) {
  *os << c.name;
}

// The xterm family (alacritty, foot, konsole, GNOME Terminal's VTE, mlterm): Insert, Delete,
// function keys with and without modifiers, Alt+x, and xterm's Ctrl+Enter.
const std::vector<const char*> kXtermNoOps = {"\x1b[2~",    "\x1b[3~",    "\x1bOQ",   "\x1b[1;5Q",
                                              "\x1b[15;2~", "\x1b[24;5~", "\x1b[17~", "\x1bx"};
// ... and with modifiers held, as CSI 1 ; modifiers letter and CSI number ; modifiers ~.
const std::vector<const char*> kXtermModified = {
    "\x1b[1;5A", "\x1b[1;2B", "\x1b[1;3C", "\x1b[1;6D", "\x1b[1;5H",
    "\x1b[1;2F", "\x1b[5;5~", "\x1b[6;3~", "\x1b[3;2~", "\x1b[1;2P",
};

// The xterm family's keys, under the TERM of one of them.
TerminalKeys XtermLike(const char* name, const char* term) {
  return {name,     term,         true,        "\x1b[H",      "\x1b[F",
          "\x1bOP", "\x1b[18;2~", kXtermNoOps, kXtermModified};
}

// The reader's other keys (the arrows, PageUp and PageDown, Enter, Esc) are the same in all.
const TerminalKeys kTerminals[] = {
    XtermLike("Xterm", "xterm-256color"),
    XtermLike("Alacritty", "alacritty"),
    XtermLike("Foot", "foot"),
    XtermLike("Konsole", "konsole"),
    XtermLike("Vte", "vte-256color"),
    XtermLike("Mlterm", "mlterm"),
    // st: End as DEC's, and outside the keypad's application mode Delete, Insert and some
    // modified keys as the editing sequences of old terminals (delete character, insert mode,
    // erase, delete and insert line).
    {"St",
     "st-256color",
     true,
     "\x1b[H",
     "\x1b[4~",
     "\x1bOP",
     "\x1b[18;2~",
     {"\x1b[P", "\x1b[4h", "\x1b[M", "\x1b[L", "\x1b[2K", "\x1bOQ", "\x1b[17~"},
     {"\x1b[2J", "\x1b[J", "\x1b[K", "\x1b[1;5A", "\x1b[1;2P", "\x1b[5;5~"}},
    // PuTTY in its default function key mode: DEC's numbers for Home, End and F1 to F4, and
    // Shift+F1..F10 as F11..F20. With Ctrl the arrows send the other cursor mode's SS3 letter.
    {"Putty",
     "putty",
     true,
     "\x1b[1~",
     "\x1b[4~",
     "\x1b[11~",
     "\x1b[31~",
     {"\x1b[2~", "\x1b[3~", "\x1b[12~", "\x1b[15~", "\x1b[24~", "\x1b[25~", "\x1bx"},
     {"\x1bOC", "\x1bOD"}},
    // PuTTY as it comes, with TERM=xterm: xterm's terminfo knows none of its function keys'
    // numbers, but they come from no xterm key either.
    {"PuttyAsXterm",
     "xterm",
     true,
     "\x1b[1~",
     "\x1b[4~",
     "\x1b[11~",
     "\x1b[31~",
     {"\x1b[2~", "\x1b[3~", "\x1b[12~", "\x1b[15~", "\x1b[24~", "\x1b[25~", "\x1bx"},
     {"\x1bOC", "\x1bOD"}},
    {"Putty256",
     "putty-256color",
     true,
     "\x1b[1~",
     "\x1b[4~",
     "\x1b[11~",
     "\x1b[31~",
     {"\x1b[2~", "\x1b[3~", "\x1b[12~", "\x1b[34~"},
     {"\x1bOC"}},
    // The rxvt family: Home and End as 7 and 8, Shift+F1..F10 as F11..F20, Shift with the
    // cursor keys as lower-case finals, Ctrl as SS3 lower case or a ^ for the ~, Shift as $.
    {"Rxvt",
     "rxvt",
     true,
     "\x1b[7~",
     "\x1b[8~",
     "\x1b[11~",
     "\x1b[31~",
     {"\x1b[2~", "\x1b[3~", "\x1b[23~", "\x1b[25~", "\x1b[34~", "\x1b[3$", "\x1b[2^", "\x1bx"},
     {"\x1bOa", "\x1b[b", "\x1b[c", "\x1bOd", "\x1b[7^", "\x1b[8$", "\x1b[5^", "\x1b[11^",
      "\x1b[11@"}},
    {"RxvtUnicode",
     "rxvt-unicode-256color",
     true,
     "\x1b[7~",
     "\x1b[8~",
     "\x1b[11~",
     "\x1b[31~",
     {"\x1b[2~", "\x1b[3~", "\x1b[23~", "\x1b[26~", "\x1b[33~"},
     {"\x1bOa", "\x1b[b", "\x1b[7^", "\x1b[8$", "\x1b[11^", "\x1b[31^"}},
    {"Eterm",
     "Eterm",
     true,
     "\x1b[7~",
     "\x1b[8~",
     "\x1b[11~",
     "\x1b[31~",
     {"\x1b[2~", "\x1b[3~", "\x1b[23~", "\x1b[28~"},
     {"\x1bOa", "\x1b[b", "\x1b[7^", "\x1b[8$"}},
    // tmux, whatever the terminal outside, sends the keys of its own terminfo entry; with
    // extended-keys on it sends keys with modifiers that have no other form as CSI key ; mods u.
    {"Tmux",
     "tmux-256color",
     true,
     "\x1b[1~",
     "\x1b[4~",
     "\x1bOP",
     "\x1b[18;2~",
     {"\x1b[2~", "\x1b[3~", "\x1bOQ", "\x1b[49;5u", "\x1bx"},
     {"\x1b[1;5A", "\x1b[1;2A", "\x1b[1;3B", "\x1b[9;5u", "\x1b[1;5P", "\x1b[18;5~",
      "\x1b[27;5;49~"}},
    // GNU screen likewise.
    {"Screen",
     "screen",
     true,
     "\x1b[1~",
     "\x1b[4~",
     "\x1bOP",
     nullptr,
     {"\x1b[2~", "\x1b[3~", "\x1bOQ", "\x1b[17~", "\x1bx"},
     {}},
    // The Linux console: F1 to F5 as ESC [ [ letter; no alternate screen.
    {"LinuxConsole",
     "linux",
     false,
     "\x1b[1~",
     "\x1b[4~",
     "\x1b[[A",
     nullptr,
     {"\x1b[[B", "\x1b[[E", "\x1b[2~", "\x1b[3~", "\x1b[17~", "\x1bx"},
     {}},
};

class TerminalKeysE2eTest : public ::testing::TestWithParam<TerminalKeys> {
 public:
  // The contents from entry `top` (from 1), the bar on `bar_row` alone.
  static Screen Contents(int top, int bar_row) {
    return [top, bar_row](const PtyTerminal& t) {
      if (BarRow(t) != bar_row) return false;
      for (int row = 1; row <= 24; ++row) {
        if (Trimmed(t, row) != "Глава " + std::to_string(top + row - 1)) return false;
      }
      return Trimmed(t, 25) == ContentsStatus();
    };
  }

  // Chapter 1 from its line `top` (from 1), with the page's status line.
  static Screen Chapter(int top) {
    return [top](const PtyTerminal& t) {
      for (int row = 1; row <= 24; ++row) {
        if (Trimmed(t, row) != "Глава 1, строка " + std::to_string(top + row - 1)) return false;
      }
      return Trimmed(t, 25).starts_with("|= Оглавление - Esc ") &&
             Trimmed(t, 25).ends_with("Страница - " + std::to_string((top - 1) / 24 + 1));
    };
  }

  // Chapter 1 from line `top` with the words "строка 2" of that line in the bar's colours.
  static Screen MatchOnTop(int top) {
    return [top](const PtyTerminal& t) {
      if (Trimmed(t, 1) != "Глава 1, строка " + std::to_string(top)) return false;
      // "Глава 1, " before it: the match is in columns 10 to 17.
      for (int col = 1; col <= 20; ++col) {
        const bool in_match = col >= 10 && col <= 17;
        if ((t.CellAt(1, col).bg == kTermRed) != in_match) return false;
      }
      return true;
    };
  }

  static Screen Prompt(const std::string& typed) {
    return [typed](const PtyTerminal& t) {
      std::string shown = "Поиск: " + typed;
      shown.erase(shown.find_last_not_of(' ') + 1);
      return Trimmed(t, 25) == shown && t.CursorVisible();
    };
  }


 protected:
  void SetUp() override {
    book_ = LabelledBook(kChapters, kLines);
    WriteBook(dir_.path(), book_);
    reader_.SetTerminal(GetParam().term, /*own_colour_erase=*/false, GetParam().alternate_screen);
    ASSERT_NO_FATAL_FAILURE(reader_.Start(dir_.path()));
  }

  void Tap(std::string_view bytes, const std::string& what, const Screen& after) {
    ASSERT_NO_FATAL_FAILURE(
        reader_.TapBytes(bytes, std::string(GetParam().name) + ", " + what, after));
  }

  ScratchDir dir_;
  std::vector<BookChapter> book_;
  ReaderSession reader_{/*kitty=*/false};
};

TEST_P(TerminalKeysE2eTest, EveryKeyOfTheReaderInThisTerminalsBytes) {
  const TerminalKeys& keys = GetParam();
  PtyTerminal& t = reader_.term();
  const std::string up = "\x1b[A", down = "\x1b[B", page_up = "\x1b[5~", page_down = "\x1b[6~";

  // The contents: a line, a page each way, the last entry and the first.
  ASSERT_NO_FATAL_FAILURE(Tap(down, "Down", Contents(1, 2)));
  ASSERT_NO_FATAL_FAILURE(Tap(page_down, "PageDown", Contents(7, 2)));
  ASSERT_NO_FATAL_FAILURE(Tap(page_up, "PageUp", Contents(1, 2)));
  ASSERT_NO_FATAL_FAILURE(Tap(keys.end, "End", Contents(7, 24)));
  ASSERT_NO_FATAL_FAILURE(Tap(page_up, "PageUp from the end", Contents(1, 24)));
  ASSERT_NO_FATAL_FAILURE(Tap(keys.home, "Home", Contents(1, 1)));
  for (const char* bytes : keys.no_ops) {
    ASSERT_TRUE(t.Send(bytes)) << t.Dump();
    ASSERT_TRUE(t.WaitQuiet(kReleaseGapMs, kWaitMs));
    EXPECT_TRUE(Contents(1, 1)(t)) << keys.name << ": " << Escape(bytes) << " did something\n"
                                   << t.Dump();
  }

  // F1 shows the help box once it is let go; the next key closes it and does nothing else.
  ASSERT_NO_FATAL_FAILURE(Tap(keys.f1, "F1", [](const PtyTerminal& term) {
    return term.ScreenContains("СИСТЕМА  ПОМОЩИ");
  }));
  ASSERT_NO_FATAL_FAILURE(reader_.Settle());
  ASSERT_NO_FATAL_FAILURE(Tap("\x1b[D", "Left closes the help box", Contents(1, 1)));

  // The chapter: lines, pages, its end and its top.
  ASSERT_NO_FATAL_FAILURE(Tap("\r", "Enter", Chapter(1)));
  ASSERT_NO_FATAL_FAILURE(Tap(down, "Down in the chapter", Chapter(2)));
  ASSERT_NO_FATAL_FAILURE(Tap(page_down, "PageDown in the chapter", Chapter(25)));
  ASSERT_NO_FATAL_FAILURE(Tap(page_up, "PageUp in the chapter", Chapter(2)));
  ASSERT_NO_FATAL_FAILURE(Tap(keys.end, "End in the chapter", Chapter(37)));
  ASSERT_NO_FATAL_FAILURE(Tap(up, "Up in the chapter", Chapter(36)));
  ASSERT_NO_FATAL_FAILURE(Tap(keys.home, "Home in the chapter", Chapter(1)));

  // The search prompt: what is typed shows, the terminal's other keys add nothing to it.
  ASSERT_NO_FATAL_FAILURE(Tap("/", "/", Prompt("")));
  ASSERT_TRUE(t.Send("строка ")) << t.Dump();
  ASSERT_TRUE(t.WaitFor(Prompt("строка "), kWaitMs)) << t.Dump();
  std::string inert;
  for (const char* bytes : keys.no_ops) inert += bytes;
  for (const char* bytes : keys.modified) inert += bytes;
  ASSERT_TRUE(t.Send(inert)) << t.Dump();
  ASSERT_TRUE(t.Send("2")) << t.Dump();
  ASSERT_TRUE(t.WaitFor(Prompt("строка 2"), kWaitMs)) << t.Dump();
  ASSERT_TRUE(t.WaitQuiet(kReleaseGapMs, kWaitMs));
  EXPECT_TRUE(Prompt("строка 2")(t)) << keys.name << ": " << Escape(inert) << " typed\n"
                                     << t.Dump();
  ASSERT_NO_FATAL_FAILURE(Tap("\r", "Enter searches", MatchOnTop(2)));
  ASSERT_NO_FATAL_FAILURE(Tap("n", "n", MatchOnTop(20)));
  if (keys.shift_f7 != nullptr) {
    ASSERT_NO_FATAL_FAILURE(Tap(keys.shift_f7, "Shift+F7", MatchOnTop(21)));
  }

  // Esc back to the contents, the bar where it was; Esc again ends the reader.
  ASSERT_NO_FATAL_FAILURE(Tap("\x1b", "Esc back", Contents(1, 1)));
  ASSERT_NO_FATAL_FAILURE(Tap("\x1b", "Esc out", nullptr));
  ASSERT_NO_FATAL_FAILURE(ExpectEnded(t, std::string(keys.name) + ", Esc out"));
}

// A terminal left in the cursor keys' and the keypad's application modes (by a program that
// ended without resetting them) sends them as SS3 letters, whatever TERM says.
TEST(ApplicationModeKeysE2eTest, CursorKeysAndTheKeypadsEnterAsSs3LettersAct) {
  ScratchDir dir;
  WriteBook(dir.path(), LabelledBook(kChapters, kLines));
  ReaderSession reader(/*kitty=*/false);
  reader.SetTerminal("xterm", /*own_colour_erase=*/false);
  ASSERT_NO_FATAL_FAILURE(reader.Start(dir.path()));
  struct Step {
    const char* what;
    const char* bytes;
    Screen after;
  };
  const Step steps[] = {
      {"Down", "\x1bOB", TerminalKeysE2eTest::Contents(1, 2)},
      {"Down", "\x1bOB", TerminalKeysE2eTest::Contents(1, 3)},
      {"Up", "\x1bOA", TerminalKeysE2eTest::Contents(1, 2)},
      {"End", "\x1bOF", TerminalKeysE2eTest::Contents(7, 24)},
      {"Home", "\x1bOH", TerminalKeysE2eTest::Contents(1, 1)},
      {"the keypad's Enter", "\x1bOM", TerminalKeysE2eTest::Chapter(1)},
      {"Down in the chapter", "\x1bOB", TerminalKeysE2eTest::Chapter(2)},
      {"End in the chapter", "\x1bOF", TerminalKeysE2eTest::Chapter(37)},
      {"Up in the chapter", "\x1bOA", TerminalKeysE2eTest::Chapter(36)},
      {"Esc", "\x1b", TerminalKeysE2eTest::Contents(1, 1)},
  };
  for (const Step& step : steps) {
    ASSERT_NO_FATAL_FAILURE(reader.TapBytes(step.bytes, step.what, step.after));
  }
  ASSERT_NO_FATAL_FAILURE(reader.TapBytes("\x1b", "Esc out", nullptr));
  ASSERT_NO_FATAL_FAILURE(ExpectEnded(reader.term(), "Esc out"));
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalKeysE2eTest, ::testing::ValuesIn(kTerminals),
                         [](const ::testing::TestParamInfo<TerminalKeys>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

struct LeftFlags {
  const char* name;
  const char* before;  // what a program that crashed left on the terminal
  std::vector<uint32_t> main_after;
  std::vector<uint32_t> alt_after;
};

// A program that crashed in kitty left its keyboard flags pushed, perhaps with the alternate
// screen up: the reader asks what is in force where it draws, pushes its own over them, and pops
// only its own.
class KittyFlagsLeftTest : public ::testing::TestWithParam<LeftFlags> {};

TEST_P(KittyFlagsLeftTest, TheReaderWorksAndLeavesThemAsItFoundThem) {
  const LeftFlags& c = GetParam();
  ScratchDir dir;
  WriteBook(dir.path(), LabelledBook(kChapters, kLines));
  ReaderSession reader(/*kitty=*/true);
  ASSERT_NO_FATAL_FAILURE(reader.Start(dir.path(), {"kniga.txt"}, 25, 80,
                                       {"sh", "-c", std::string("printf '") + c.before +
                                                        "'; exec \"$0\" \"$@\""}));
  PtyTerminal& t = reader.term();
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kDown, "Down", TerminalKeysE2eTest::Contents(1, 2)));
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kUp, "Up", TerminalKeysE2eTest::Contents(1, 1)));
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kEnter, "Enter", TerminalKeysE2eTest::Chapter(1)));
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kDown, "Down", TerminalKeysE2eTest::Chapter(2)));
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kEscape, "Esc", TerminalKeysE2eTest::Contents(1, 1),
                                     /*shows_on_press=*/false));
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kEscape, "Esc out", nullptr, /*shows_on_press=*/false));
  const std::optional<ExitStatus> status = t.WaitExit(kWaitMs);
  ASSERT_TRUE(status) << t.Dump();
  EXPECT_EQ(*status, (ExitStatus{true, 0, 0})) << ToString(*status);
  EXPECT_EQ(t.KittyMain().pushed, c.main_after) << t.Dump();
  EXPECT_EQ(t.KittyAlt().pushed, c.alt_after) << t.Dump();
  // The shell's screen is the main one, whichever the crash left up.
  EXPECT_FALSE(t.AltScreen()) << t.Dump();
  EXPECT_TRUE(t.CursorVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Crashes, KittyFlagsLeftTest,
    ::testing::Values(LeftFlags{"OnTheMainScreen", "\\033[>1u", {1}, {}},
                      LeftFlags{"AllOfThemOnTheMainScreen", "\\033[>15u", {15}, {}},
                      LeftFlags{"OnTheAlternateScreen", "\\033[?1049h\\033[>11u", {}, {11}}),
    [](const ::testing::TestParamInfo<LeftFlags>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
