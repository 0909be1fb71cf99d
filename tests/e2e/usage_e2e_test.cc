// chitalka --help and --version in a real terminal: the text in the locale's language, exit 0,
// and the terminal never taken.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/reader_session.h"

namespace e2e {
namespace {

// Runs the built program in a pseudo-terminal once for each case, with that case's arguments and
// environment, and looks at what it has left there when it ends. The case's expected line must be
// the first on the screen, and the terminal must have seen neither a switch to the alternate
// screen nor a query for kitty's keyboard flags.
constexpr int kWaitMs = 10000;

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  std::string first_line;
};

void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.name; }

class UsageE2eTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageE2eTest, PrintsAndEndsWithZeroLeavingTheTerminalAlone) {
  const UsageCase& c = GetParam();
  PtyOptions options;
  options.argv = {CHITALKA_BINARY};
  options.argv.insert(options.argv.end(), c.args.begin(), c.args.end());
  options.env = c.env;
  options.kitty = true;
  PtyTerminal t;
  ASSERT_TRUE(t.Start(options)) << t.Error();
  ASSERT_NO_FATAL_FAILURE(ExpectEnded(t, c.name));
  const std::string screen = t.ScreenText();
  // Only the first line is compared, so the rest of the help text can change without touching the
  // cases.
  EXPECT_EQ(screen.substr(0, screen.find('\n')), c.first_line) << t.Dump();
  EXPECT_EQ(t.AltScreenEntries(), 0);
  EXPECT_EQ(t.KittyQueries(), 0);
}

// HelpByLcAll asks for English in LANG and Russian in LC_ALL and expects Russian, since LC_ALL
// outranks LANG.
INSTANTIATE_TEST_SUITE_P(
    Options, UsageE2eTest,
    ::testing::Values(
        UsageCase{"HelpInEnglish", {"--help"}, {{"LANG", "C.UTF-8"}}, "Usage: chitalka DOCUMENT"},
        UsageCase{"HelpInRussian",
                  {"--help"},
                  {{"LANG", "ru_RU.UTF-8"}},
                  "Использование: chitalka ДОКУМЕНТ"},
        UsageCase{"HelpByLcAll",
                  {"--help", "kniga.txt"},
                  {{"LANG", "en_GB.UTF-8"}, {"LC_ALL", "ru_RU.UTF-8"}},
                  "Использование: chitalka ДОКУМЕНТ"},
        UsageCase{"Version", {"--version"}, {}, "chitalka " CHITALKA_VERSION}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
