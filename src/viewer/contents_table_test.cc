// Tests for the contents table: entries as the screens write them, across block edges.
#include "viewer/contents_table.h"

#include <gtest/gtest.h>

#include <string>

namespace viewer {
namespace {

std::string Normalised(const std::string& title) {
  return title + std::string(static_cast<size_t>(kTitleWidth) - title.size(), ' ') + "\n";
}

TEST(ContentsTableTest, EachEntryIsItsTitleBlankFilledTo79WithALineFeedAndTerminator) {
  const std::string s79(79, 'x');
  struct Case {
    const char* name;
    std::string title;
    std::string entry;       // as the screens write it
    std::string characters;  // as Title() gives it
  };
  const Case cases[] = {
      {"empty", "", Normalised(""), ""},
      {"short", "One", Normalised("One"), "One"},
      {"trailing blanks", "Two   ", Normalised("Two"), "Two"},
      {"only blanks", "     ", Normalised(""), ""},
      {"inner blanks kept", " a  b", Normalised(" a  b"), " a  b"},
      {"79 characters", s79, s79 + "\n", s79},
      {"longer, cut", s79 + "yz", s79 + "\n", s79},
      {"code page bytes", "\xC9\xCD\xBB\xFF", Normalised("\xC9\xCD\xBB\xFF"), "\xC9\xCD\xBB\xFF"},
  };
  ContentsTable table;
  for (const Case& c : cases) table.Add(c.title);
  ASSERT_EQ(table.size(), std::size(cases));
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Entry entry = table[k];
    EXPECT_EQ(std::string(entry.data()), cases[k].entry) << cases[k].name;
    EXPECT_EQ(entry[kTitleWidth + 1], '\0') << cases[k].name;
    EXPECT_EQ(entry[kTitleWidth + 2], '\0') << cases[k].name;
    EXPECT_EQ(table.Title(k), cases[k].characters) << cases[k].name;
  }
}

TEST(ContentsTableTest, StartsEmpty) {
  const ContentsTable table;
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.size(), 0u);
}

// Enough entries for several blocks of words, and titles long enough for several blocks of text,
// with lengths that leave each text block a different remainder.
TEST(ContentsTableTest, EntriesAcrossBlockEdgesKeepTheirOwnText) {
  constexpr size_t kCount = 200'000;
  const auto title_of = [](size_t k) {
    std::string title = std::to_string(k);
    title.append(k * 7919 % 70, static_cast<char>('a' + k % 26));
    return title;
  };
  ContentsTable table;
  for (size_t k = 0; k < kCount; ++k) table.Add(title_of(k));
  ASSERT_EQ(table.size(), kCount);
  for (size_t k = 0; k < kCount; ++k) {
    ASSERT_EQ(table.Title(k), title_of(k)) << k;
    ASSERT_EQ(std::string(table[k].data()), Normalised(title_of(k))) << k;
  }
}

}  // namespace
}  // namespace viewer
