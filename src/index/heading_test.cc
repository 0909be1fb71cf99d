/*
 * Checks HeadingPattern through Compile and Matches: which Cyrillic lines a pattern takes or
 * refuses, and that a broken pattern gives no value and leaves its reason in the string.
 */
#include "index/heading.h"

#include <gtest/gtest.h>

namespace book {
namespace {

TEST(HeadingPatternTest, MatchesUtf8LinesByUnicodeLetters) {
  std::string failure;
  const std::optional<HeadingPattern> glava = HeadingPattern::Compile("^Глава \\d+", failure);
  ASSERT_TRUE(glava.has_value()) << failure;
  EXPECT_TRUE(glava->Matches("Глава 1"));
  EXPECT_TRUE(glava->Matches("Глава 12. Встреча"));
  // The ^ refuses this one, since Matches does not trim the line.
  EXPECT_FALSE(glava->Matches("  Глава 1"));
  // Case counts unless the pattern says (?i), as the last one in this test does.
  EXPECT_FALSE(glava->Matches("глава 1"));
  EXPECT_FALSE(glava->Matches("Глава первая"));
  EXPECT_FALSE(glava->Matches("\xD0"));  // a malformed line never matches

  // One character is one letter, so '.' and \w take a Cyrillic letter whole.
  const std::optional<HeadingPattern> word = HeadingPattern::Compile("^\\w{5}$", failure);
  ASSERT_TRUE(word.has_value()) << failure;
  EXPECT_TRUE(word->Matches("Глава"));
  // Four letters in eight bytes, one letter short of the five asked for.
  EXPECT_FALSE(word->Matches("Глав"));
  const std::optional<HeadingPattern> caseless = HeadingPattern::Compile("(?i)^ГЛАВА", failure);
  ASSERT_TRUE(caseless.has_value());
  EXPECT_TRUE(caseless->Matches("глава 3"));
}

TEST(HeadingPatternTest, ABadPatternIsRefusedWithItsColumn) {
  std::string failure;
  EXPECT_FALSE(HeadingPattern::Compile("^Глава (", failure).has_value());
  // The rest of the wording is PCRE2's own, so only the word Compile adds is looked for.
  EXPECT_NE(failure.find("column"), std::string::npos) << failure;
  EXPECT_FALSE(HeadingPattern::Compile("[", failure).has_value());
  EXPECT_FALSE(failure.empty());
}

}  // namespace
}  // namespace book
