// The reader on a terminal whose characters are single bytes of KOI8-R or CP1251, the locale
// named after that set: the screens in the terminal's own letters, a Russian word typed in them
// found, the start-up's message readable. Most systems have no such locale, and the reader must
// not need one: the name says what the terminal is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "e2e/reader_session.h"
#include "index/test_util.h"

namespace e2e {
namespace {

using book::testing_util::ScratchDir;

struct CharsetCase {
  const char* name;
  const char* charset;     // the terminal's, as iconv names it
  const char* locale;      // LANG
  std::string word;        // "клавиш" in the terminal's bytes
  const char* box_corner;  // the help box's top left corner as the terminal can show it
  const char* box_top;     // its top line
  const char* box_side;    // its left side
  // The locale made for the test (by localedef) rather than missing: the letters then come from
  // the C library's own tables.
  bool locale_installed = false;
};

void PrintTo(const CharsetCase& c, std::ostream* os) {
  *os << c.name;
}

// Where the tests look for locales: a directory with none, so that the locale named is missing
// whatever this machine has installed.
const std::pair<std::string, std::string> kNoLocales{"LOCPATH", "/nonexistent/locales"};

constexpr char kWord[] = "клавиш";

// What the match shows: the cells in the bar's red on each row, as text.
bool ShowsTheWordAsAMatch(const PtyTerminal& t) {
  for (int row = 1; row < t.rows(); ++row) {
    std::string red;
    for (int col = 1; col <= t.cols(); ++col) {
      const Cell cell = t.CellAt(row, col);
      if (cell.bg == kTermRed) red += cell.text;
    }
    if (red.starts_with(kWord) || red.starts_with("Клавиш")) return true;
  }
  return false;
}

class CharsetE2eTest : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(CharsetE2eTest, ScreensShowInTheTerminalsLettersAndAWordTypedInThemIsFound) {
  const CharsetCase& c = GetParam();
  const std::vector<BookChapter> book = ReadBook(SampleBookDir());
  ReaderSession reader(/*kitty=*/false);
  ScratchDir locales;
  std::pair<std::string, std::string> locale_path = kNoLocales;
  if (c.locale_installed) {
    const std::string made = (locales.path() / c.locale).string();
    const std::string command =
        std::string("localedef -i ru_RU -f ") + c.charset + " '" + made + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "localedef cannot make " << c.locale;
    locale_path = {"LOCPATH", locales.path().string()};
  }
  reader.SetCharset(c.charset, {{"LANG", c.locale}, locale_path});
  ASSERT_NO_FATAL_FAILURE(reader.Start(SampleBookDir()));
  PtyTerminal& t = reader.term();
  EXPECT_EQ(Trimmed(t, 1), FromCp866(book[0].title)) << t.Dump();
  EXPECT_EQ(Trimmed(t, 2), FromCp866(book[1].title)) << t.Dump();

  ASSERT_NO_FATAL_FAILURE(reader.Tap(
      Key::kF1, "help box",
      [&](const PtyTerminal& term) { return term.ScreenContains("СИСТЕМА  ПОМОЩИ"); },
      /*shows_on_press=*/false));
  EXPECT_EQ(t.CellAt(1, 21).text, c.box_corner) << t.Dump();
  EXPECT_EQ(t.CellAt(1, 22).text, c.box_top) << t.Dump();
  EXPECT_EQ(t.CellAt(2, 21).text, c.box_side) << t.Dump();
  ASSERT_NO_FATAL_FAILURE(reader.Settle());
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kLeft, "help box closed", [&](const PtyTerminal& term) {
    return Trimmed(term, 1) == FromCp866(book[0].title);
  }));

  const int status_row = static_cast<int>(book.size()) + 1;
  ASSERT_TRUE(t.Send("/"));
  ASSERT_TRUE(t.WaitFor(
      [&](const PtyTerminal& term) { return Trimmed(term, status_row) == "Поиск:"; }, kWaitMs))
      << t.Dump();
  ASSERT_TRUE(t.WaitQuiet(kReleaseGapMs, kWaitMs));
  // Pasted: the whole word in one write, as the terminal sends it.
  ASSERT_TRUE(t.Send(c.word));
  ASSERT_TRUE(t.WaitFor(
      [&](const PtyTerminal& term) {
        return Trimmed(term, status_row) == std::string("Поиск: ") + kWord;
      },
      kWaitMs))
      << t.Dump();
  ASSERT_TRUE(t.WaitQuiet(kReleaseGapMs, kWaitMs));
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kEnter, "Enter searches", ShowsTheWordAsAMatch));
  ASSERT_NO_FATAL_FAILURE(reader.QuitFromChapter());
}

TEST_P(CharsetE2eTest, AStartupFailureSaysSoInTheTerminalsLetters) {
  const CharsetCase& c = GetParam();
  PtyOptions options;
  options.argv = {CHITALKA_BINARY, "nowhere.txt"};
  options.cwd = SampleBookDir().string();
  options.charset = c.charset;
  options.env = {{"LANG", c.locale}, kNoLocales};
  PtyTerminal t;
  ASSERT_TRUE(t.Start(options)) << t.Error();
  ASSERT_NO_FATAL_FAILURE(ExpectEnded(t, "the start-up", ExitStatus{true, 1, 0}));
  EXPECT_TRUE(t.ScreenContains(" Файл  файл , где ты  где ты ? nowhere.txt")) << t.Dump();
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, CharsetE2eTest,
    ::testing::Values(
        CharsetCase{"Koi8r", "KOI8-R", "ru_RU.KOI8-R", "\xCB\xCC\xC1\xD7\xC9\xDB", "╔", "═", "║"},
        // CP1251 has no lines: the box is drawn in ASCII.
        CharsetCase{"Cp1251", "CP1251", "ru_RU.CP1251", "\xEA\xEB\xE0\xE2\xE8\xF8", "+", "=", "|"},
        CharsetCase{"Koi8rLocaleInstalled", "KOI8-R", "ru_RU.KOI8-R", "\xCB\xCC\xC1\xD7\xC9\xDB",
                    "╔", "═", "║", true}),
    [](const ::testing::TestParamInfo<CharsetCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
