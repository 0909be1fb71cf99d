// The start-up layout against the reader this build made: every function the layout says this
// build's start-up ran must still be there under that name, or the layout has gone stale.
#include "startup_layout/startup_layout_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace startup_layout {
namespace {

const std::string kRunTheScript =
    "the start-up layout is stale: run scripts/startup-layout and commit cmake/startup_layout.ld";

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string Listed(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += "  " + name + "\n";
  return text;
}

// A layout as the script writes it: its head, the patterns for code without sections of its own,
// a function both builds ran, one only the release build ran (inlined in the other), and a
// constructor with the twin placed beside it.
constexpr std::string_view kLayout = R"(/* Made by scripts/startup-layout: ...
   them against the built reader's symbols. Compiler: GNU 12.2.0. */
SECTIONS
{
  .text.startup_path : {
    *(.text.startup .text.startup.*)
    *crt*.o(.text .text.*)
    *libgcc.a:cpuinfo.o(.text .text.*)
    *(.text._ZN2pc12InputDecoder4FeedESt17basic_string_viewIcSt11char_traitsIcEE)  /* Release RelWithDebInfo */
    *(.text._ZN2pc12_GLOBAL__N_114DifferingCellsEPm.constprop.0)  /* Release */
    *(.text._ZN2pc11FrameWriterC1Ev)  /* RelWithDebInfo */
    *(.text._ZN2pc11FrameWriterC2Ev)
  }
}
INSERT BEFORE .text;
)";

constexpr const char* kFeed =
    "_ZN2pc12InputDecoder4FeedESt17basic_string_viewIcSt11char_traitsIcEE";
constexpr const char* kClone = "_ZN2pc12_GLOBAL__N_114DifferingCellsEPm.constprop.0";
constexpr const char* kConstructor = "_ZN2pc11FrameWriterC1Ev";
constexpr const char* kTwin = "_ZN2pc11FrameWriterC2Ev";

TEST(ParseLayoutTest, ReadsEachFunctionWithTheBuildsThatRanItAndTheCompiler) {
  const Layout layout = ParseLayout(kLayout);
  EXPECT_EQ(layout.compiler, "GNU 12.2.0");
  ASSERT_EQ(layout.functions.size(), 4u);
  const struct {
    const char* name;
    std::vector<std::string> ran_in;
  } expected[] = {
      {kFeed, {"Release", "RelWithDebInfo"}},
      {kClone, {"Release"}},
      {kConstructor, {"RelWithDebInfo"}},
      {kTwin, {}},
  };
  for (size_t i = 0; i < layout.functions.size(); ++i) {
    EXPECT_EQ(layout.functions[i].name, expected[i].name);
    EXPECT_EQ(layout.functions[i].ran_in, expected[i].ran_in) << expected[i].name;
  }
}

TEST(MissingFromTest, NamesWhatTheBuildRanButNoLongerHas) {
  // The decoder's type renamed: Feed's name changes with it.
  const std::string renamed_feed =
      "_ZN2pc12InputDecoder4FeedESt17basic_string_viewIcSt11char_traitsIcEEmRNS_6EventsE";
  const struct {
    const char* name;
    const char* build_type;
    std::set<std::string> symbols;
    std::vector<std::string> missing;
  } cases[] = {
      {"AllThere", "RelWithDebInfo", {kFeed, kConstructor, kTwin}, {}},
      // The release build's clone is not demanded of the other, nor the twin of either.
      {"ReleaseOnlyCloneInlined", "RelWithDebInfo", {kFeed, kConstructor}, {}},
      {"ReleaseHasItsClone", "Release", {kFeed, kClone}, {}},
      {"ReleaseLostItsClone", "Release", {kFeed}, {kClone}},
      {"Renamed", "RelWithDebInfo", {renamed_feed, kConstructor, kTwin}, {kFeed}},
      {"RenamedInRelease", "Release", {renamed_feed, kClone}, {kFeed}},
      {"NothingThere", "RelWithDebInfo", {}, {kFeed, kConstructor}},
      // A build type the script makes no layout for is held to nothing.
      {"Debug", "Debug", {}, {}},
  };
  const Layout layout = ParseLayout(kLayout);
  for (const auto& c : cases) {
    EXPECT_EQ(MissingFrom(layout, c.build_type, c.symbols), c.missing) << c.name;
  }
}

// Whether the layout says this build's start-up ran the function.
bool RanHere(const Placed& function) {
  return std::find(function.ran_in.begin(), function.ran_in.end(), CHITALKA_BUILD_TYPE) !=
         function.ran_in.end();
}

// The layout in the tree and the reader this build linked with it.
class StartupLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    layout_ = ParseLayout(ReadWhole(std::filesystem::path(CHITALKA_SOURCE_DIR) / kLayoutFile));
    const std::optional<std::set<std::string>> symbols = SymbolsOf(CHITALKA_BINARY);
    ASSERT_TRUE(symbols) << "nm cannot read the symbols of " << CHITALKA_BINARY;
    symbols_ = *symbols;
    ASSERT_FALSE(layout_.compiler.empty())
        << "the layout does not say which compiler made it; " << kRunTheScript;
    if (layout_.compiler != CHITALKA_CXX_COMPILER) {
      GTEST_SKIP() << "the layout was made with " << layout_.compiler << ", this build uses "
                   << CHITALKA_CXX_COMPILER << ": its functions are named otherwise";
    }
    const auto ran_here =
        std::count_if(layout_.functions.begin(), layout_.functions.end(), RanHere);
    // A start-up runs well over a hundred of the reader's functions: a layout that says fewer of
    // this build was not made by the script for it.
    ASSERT_GE(ran_here, 100) << "the layout says little of what a " << CHITALKA_BUILD_TYPE
                             << " build's start-up runs; " << kRunTheScript;
  }

  static constexpr const char* kLayoutFile = "cmake/startup_layout.ld";
  Layout layout_;
  std::set<std::string> symbols_;
};

TEST_F(StartupLayoutTest, NamesOnlyFunctionsTheReaderHas) {
  const std::vector<std::string> missing = MissingFrom(layout_, CHITALKA_BUILD_TYPE, symbols_);
  EXPECT_TRUE(missing.empty()) << kRunTheScript << ". " << missing.size() << " of the functions "
                               << "it says a " << CHITALKA_BUILD_TYPE << " build runs at start-up "
                               << "are not in " << CHITALKA_BINARY << ":\n"
                               << Listed(missing);
}

// The check above fails on this very layout once a function in it is renamed, as a type renamed
// in its signature renames it: the layout keeps the old name, the reader has only the new one.
TEST_F(StartupLayoutTest, FailsOnceAFunctionItNamesIsRenamed) {
  const auto decoder =
      std::find_if(layout_.functions.begin(), layout_.functions.end(), [](const Placed& function) {
        return RanHere(function) && function.name.find("InputDecoder") != std::string::npos;
      });
  ASSERT_NE(decoder, layout_.functions.end()) << "the layout places none of the input decoder";
  const std::string old_name = decoder->name;
  std::string new_name = old_name;
  new_name.replace(new_name.find("InputDecoder"), 12, "InputParser0");
  std::set<std::string> renamed = symbols_;
  ASSERT_EQ(renamed.erase(old_name), 1u) << old_name << " is not in " << CHITALKA_BINARY;
  renamed.insert(new_name);
  EXPECT_EQ(MissingFrom(layout_, CHITALKA_BUILD_TYPE, renamed), std::vector<std::string>{old_name});
}

}  // namespace
}  // namespace startup_layout
