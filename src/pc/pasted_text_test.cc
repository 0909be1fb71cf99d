/*
 * Runs a table of pasted strings through PastedKeys and compares the line its keys type with the
 * one expected. TextOf gathers the characters and checks the other fields of each key on the way,
 * so every case tests the form of the keys as well as their text. A mismatch prints the case's
 * name and the loop goes on.
 */
#include "pc/pasted_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/test_printers.h"

namespace pc {
namespace {

// The text the keys type, and whether each is a pasted character of no key.
std::u32string TextOf(const std::vector<KeyEvent>& keys) {
  std::u32string text;
  for (const KeyEvent& key : keys) {
    EXPECT_TRUE(key.pasted);
    EXPECT_EQ(key.code, ScanCode::kNone);
    EXPECT_EQ(key.action, KeyAction::kPress);
    EXPECT_EQ(key.modifiers, 0);
    EXPECT_FALSE(key.release_unreported);
    text += key.text;
  }
  return text;
}

TEST(PastedKeysTest, OneLineOfTextForAPrompt) {
  struct Case {
    const char* name;
    std::u32string pasted;
    std::u32string typed;
  };
  // Only the control characters themselves go: Esc [ A leaves "[A" behind as ordinary text.
  const Case cases[] = {
      {"Plain", U"строка 7", U"строка 7"},
      {"TheLineEndCopiedWithALine", U"строка 7\r\n", U"строка 7"},
      {"ALineBreakBetweenWords", U"Глава 1,\nстрока 17", U"Глава 1, строка 17"},
      {"CrLfAndBlankLinesAsOneBlank", U"a\r\n\r\n\nb", U"a b"},
      {"ABlankBesideABreakStaysOne", U"a \nb\n c", U"a b c"},
      {"TabsAsBlanks", U"a\tb", U"a b"},
      {"BreaksAtTheStart", U"\r\n\ta", U"a"},
      {"OtherControlsDropped", U"\x1b[A\x03n]\x7f\u0090", U"[An]"},
      {"BlanksOfTheTextKept", U"  a  ", U"  a  "},
      {"NothingButBreaks", U"\r\n", U""},
      {"Empty", U"", U""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextOf(PastedKeys(c.pasted)), c.typed) << c.name;
  }
}

}  // namespace
}  // namespace pc
