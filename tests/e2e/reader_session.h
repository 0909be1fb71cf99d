// The reader run end to end: books on disk, the program in the pty, keys as terminals send them.
//
// Shared by the end-to-end tests of the real build/chitalka. Expected screens are worked out here
// from the book's bytes and a code page table of this file's own, never from the reader's code.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/pty_terminal.h"
#include "support/expected_screens.h"

namespace e2e {

// Generous: a sanitizer build on a busy two-core machine is slow, and every wait is for an event.
constexpr int kWaitMs = 20000;
// Longer than the reader waits for a repeat before it takes a key that sent no release as let go.
constexpr int kReleaseGapMs = 150;

// The PC's colours as the terminal numbers them.
constexpr int16_t kTermBlack = 0;
constexpr int16_t kTermRed = 1;  // the PC's red is 4
constexpr int16_t kTermGreen = 2;
constexpr int16_t kTermLightGrey = 7;

// How a code page 866 byte looks in the PC's font, as UTF-8 (0x00 shows as a blank).
std::string GlyphOf(uint8_t byte);
// Code page 866 text as the screen shows it.
std::string FromCp866(std::string_view bytes);
// UTF-8 text of Russian letters and ASCII in code page 866; for writing books.
std::string ToCp866(std::string_view utf8);

// One chapter of a book: its title and text lines, in code page 866, without line ends.
struct BookChapter {
  std::string title;
  std::vector<std::string> lines;
};

// `chapters` chapters titled "Глава k", each of `lines` lines "Глава k, строка n" followed by
// `tail`: every row on the screen says which chapter and line it is.
std::vector<BookChapter> LabelledBook(int chapters, int lines, std::string_view tail = "");

// Writes the document (lines ended by CR LF), head.txt and curs.dat into dir.
void WriteBook(const std::filesystem::path& dir, const std::vector<BookChapter>& chapters,
               const std::string& document_name = "kniga.txt");

// The sample book made by the build: the directory and its chapters, read back from its files.
std::filesystem::path SampleBookDir();
std::vector<BookChapter> ReadBook(const std::filesystem::path& dir,
                                  const std::string& document_name = "kniga.txt");

// The text with its trailing blanks removed.
std::string TrimEnd(std::string text);
// The row as shown with its trailing blanks removed.
std::string Trimmed(const PtyTerminal& t, int row);
// The screen's row as a person reads it: its 80 columns, wherever they stand (see ScreenLeft),
// trailing blanks removed.
std::string ScreenRow(const PtyTerminal& t, int row);

// The terminal is as it was before the reader ran: kitty flags popped on both screens, focus
// reports and bracketed paste off, the wheel's mode as it was, the cursor shown, the normal
// screen, the same modes.
::testing::AssertionResult Restored(const PtyTerminal& t);

// Waits for the reader in `t` to end after `what` (the key or signal that ends it) and checks
// that it exits with `expected` and leaves the terminal as it found it (Restored).
void ExpectEnded(PtyTerminal& t, const std::string& what,
                 const ExitStatus& expected = ExitStatus{true, 0, 0});

// The contents screen's status line and the chapter view's, as shown.
inline std::string ContentsStatus() {
  return test_support::kContentsStatus;
}
using test_support::ChapterStatus;

using Screen = std::function<bool(const PtyTerminal&)>;

// Waits until the reader has been quiet for `quiet_ms` and checks that the screen still shows
// `screen`: what the last key or event did has ended, and nothing more came of it.
void ExpectSettledOn(PtyTerminal& t, const Screen& screen, int quiet_ms, const std::string& what);

// The two ways the tests type at the reader: the kitty keyboard protocol's presses, repeats and
// releases, or a legacy terminal's keystrokes. A suite run with both takes one as its parameter:
//   INSTANTIATE_TEST_SUITE_P(Keyboards, Suite, ::testing::ValuesIn(kKeyboards), KeyboardName);
struct Keyboard {
  const char* name;
  bool kitty;
};
inline constexpr Keyboard kKeyboards[] = {{"Kitty", true}, {"Legacy", false}};
inline std::string KeyboardName(const ::testing::TestParamInfo<Keyboard>& info) {
  return info.param.name;
}
// A failure names the keyboard, not the bytes of the struct.
inline void PrintTo(const Keyboard& keyboard, std::ostream* os) {
  *os << keyboard.name;
}

// The reader started in a pty on a book directory, with keys sent the way a terminal with the
// kitty keyboard protocol (presses, repeats and releases) or a legacy one (keystrokes) sends them.
class ReaderSession {
 public:
  explicit ReaderSession(bool kitty) : kitty_(kitty) {}

  // The terminal the reader is told it runs in (TERM, xterm-256color unless set), whether the
  // emulated one erases in its own colours, as a terminal without bce does, and whether that
  // TERM has an alternate screen for the reader to take; before Start().
  void SetTerminal(std::string term, bool own_colour_erase, bool alternate_screen = true) {
    term_name_ = std::move(term);
    own_colour_erase_ = own_colour_erase;
    alternate_screen_ = alternate_screen;
  }

  // The terminal's character set (see PtyOptions::charset) and the locale the reader is told,
  // with anything else the environment needs for it; before Start().
  void SetCharset(std::string charset, std::vector<std::pair<std::string, std::string>> env) {
    charset_ = std::move(charset);
    env_ = std::move(env);
  }

  // One more variable for the reader's environment (XDG_STATE_HOME, say, for places that must
  // outlast one run); before Start().
  void AddEnv(std::string name, std::string value) {
    env_.emplace_back(std::move(name), std::move(value));
  }

  // Starts build/chitalka with `args` in `dir` and waits for the first paint of the contents
  // (a screen with the bar on row 1) and for the reader to be ready for keys. A wrapper (a
  // tracer) goes in front of the program on the command line.
  void Start(const std::filesystem::path& dir, std::vector<std::string> args = {"kniga.txt"},
             int rows = 25, int cols = 80, const std::vector<std::string>& wrapper = {});

  // Presses and lets go of a key and waits for the screen it brings. The reader sees the key the
  // way the PC's port showed it, the last event only, so a press must be taken before its release
  // comes: with the kitty protocol the release goes once the press shows on the screen, or, for a
  // key that shows nothing while held (Esc), after a quiet pause. A legacy terminal sends only
  // the keystroke, and the next key must wait until the reader has taken this one as let go.
  // An Esc waits for a quiet pause before it goes, too: a screen shows before its repaint has
  // finished waiting for the release of an Esc that closed the screen before it, and an Esc
  // pressed within that wait would be taken for that one.
  void Tap(Key key, const std::string& what, const Screen& after, bool shows_on_press = true);

  // A key that types a character (`utf8` as a legacy terminal sends it): pressed, and let go
  // once the screen shows what it does, then taken as let go. A key whose screen shows before the
  // reader waits in it (the help box) is let go only once the reader is quiet, as Tap does.
  void TypeKey(char32_t ch, const std::string& utf8, const Screen& after,
               bool shows_on_press = true);
  // The same with the key's bytes given: with the kitty protocol its press and its release as a
  // terminal sends them (Shift+h as CSI 104:72;2u, a Russian layout's keys with their base layout
  // key), on a legacy terminal its keystroke.
  struct KeyBytes {
    std::string kitty_press;
    std::string kitty_release;
    std::string legacy;
  };
  void TypeKeyBytes(const KeyBytes& key, const std::string& what, const Screen& after,
                    bool shows_on_press = true);

  // A keystroke as a legacy terminal sends it, in that terminal's own bytes (an rxvt's Home is
  // ESC [ 7 ~): sent, waited for until it shows `after` (if given), and taken as let go.
  void TapBytes(std::string_view bytes, const std::string& what, const Screen& after);

  // Waits until the reader has been quiet for a moment. The help box shows before the reader has
  // emptied the type-ahead for its wait, and a keystroke that comes before that is thrown away:
  // the key that is to close the box goes after this.
  void Settle();

  // The last Esc, on the contents screen, and the end it brings (ExpectEnded: status 0, the
  // terminal given back as it was).
  void QuitFromContents();
  // Esc from a chapter back to the contents, shown as `contents` says (by default: the bar on
  // some row), then QuitFromContents().
  void QuitFromChapter(const Screen& contents = nullptr);

  PtyTerminal& term() { return term_; }
  bool kitty() const { return kitty_; }

 private:
  bool kitty_;
  std::string term_name_;
  bool own_colour_erase_ = false;
  bool alternate_screen_ = true;
  std::string charset_;
  std::vector<std::pair<std::string, std::string>> env_;
  PtyTerminal term_;
};

// The blank columns left of the screen's 80: a wider terminal shows them in its middle.
int ScreenLeft(const PtyTerminal& t);
// The bar is on `row`: its first cell has the red background.
bool BarOn(const PtyTerminal& t, int row);
// The row holding the bar, or 0.
int BarRow(const PtyTerminal& t);
// In a chapter whose lines read "Глава N, строка n": the number n of the line on row 1, or 0.
int TopLine(const PtyTerminal& t);
// Such a chapter shown from line `line`, its status line on row 25.
Screen TopIs(int line);

}  // namespace e2e
