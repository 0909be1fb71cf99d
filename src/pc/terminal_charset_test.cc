/*
 * Checks the character sets from both ends: the lookups on their own, then the key events a
 * decoder produces once it is given a set. Known letters and bytes pin the tables that iconv
 * supplies, and a round trip over KOI8-R ties the two lookup directions together. The decoder
 * tests feed raw terminal bytes with and without a set, so the difference in events comes from the
 * set alone. The named sets must be known to the iconv the tests run with.
 */
#include "pc/terminal_charset.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "pc/input_decoder.h"
#include "pc/test_printers.h"

namespace pc {
namespace {

TEST(LocaleNameEncodingTest, IsWhatFollowsTheDotUpToAModifier) {
  struct Case {
    const char* name;
    const char* encoding;
  };
  // "de_DE@euro" has a modifier but no dot, so it gives nothing: the '@' is looked for only after
  // a dot.
  for (const Case& c : {Case{"ru_RU.KOI8-R", "KOI8-R"}, Case{"ru_RU.CP1251", "CP1251"},
                        Case{"sr_RS.ISO-8859-5@latin", "ISO-8859-5"}, Case{"ru_RU.utf8", "utf8"},
                        Case{"ru_RU", ""}, Case{"C", ""}, Case{"", ""}, Case{"de_DE@euro", ""}}) {
    EXPECT_EQ(LocaleNameEncoding(c.name), c.encoding) << c.name;
  }
}

struct CharsetCase {
  const char* name;
  char32_t ch;
  int byte;  // -1: the set has none
};

// GoogleTest finds this by its name and argument types and uses it to show a parameter.
void PrintTo(const CharsetCase& c, std::ostream* os) {
  *os << c.name << " U+" << std::hex << static_cast<uint32_t>(c.ch);
}

class CharsetNamedTest : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(CharsetNamedTest, GivesEachCharacterItsByteAndBack) {
  const CharsetCase& c = GetParam();
  const std::optional<SingleByteCharset> charset = CharsetNamed(c.name);
  ASSERT_TRUE(charset.has_value()) << c.name;
  const std::optional<uint8_t> byte = charset->ByteOf(c.ch);
  if (c.byte < 0) {
    // The streamed message is evaluated only when the expectation fails, which is when there is a
    // byte to dereference.
    EXPECT_FALSE(byte.has_value()) << static_cast<int>(*byte);
    return;
  }
  ASSERT_TRUE(byte.has_value());
  EXPECT_EQ(*byte, c.byte);
  EXPECT_EQ(charset->CharacterOf(*byte), c.ch);
}

// The same letter, U'Ч', is 0xFE, 0xD7, 0xC7 and 0x97 in the four sets, so a mix-up between them
// shows. The -1 rows are characters the set lacks.
INSTANTIATE_TEST_SUITE_P(
    Sets, CharsetNamedTest,
    ::testing::Values(CharsetCase{"KOI8-R", U'Ч', 0xFE}, CharsetCase{"KOI8-R", U'ч', 0xDE},
                      CharsetCase{"KOI8-R", U'ё', 0xA3}, CharsetCase{"KOI8-R", U'═', 0xA0},
                      CharsetCase{"KOI8-R", U'█', 0x8D}, CharsetCase{"KOI8-R", U'A', 'A'},
                      CharsetCase{"KOI8-R", U'☺', -1}, CharsetCase{"CP1251", U'Ч', 0xD7},
                      CharsetCase{"CP1251", U'№', 0xB9}, CharsetCase{"CP1251", U'═', -1},
                      CharsetCase{"koi8r", U'Я', 0xF1}, CharsetCase{"ISO-8859-5", U'Ч', 0xC7},
                      CharsetCase{"IBM866", U'Ч', 0x97}, CharsetCase{"IBM866", U'╔', 0xC9}));

TEST(CharsetNamedTest, KnowsNoSetThatIsNotOneByteACharacterOrThatIconvDoesNotKnow) {
  // The empty name is turned away before iconv is asked; UTF-8 opens, but fails at a lead byte
  // such as 0xC2.
  for (const char* name :
       {"UTF-8", "GB18030", "EUC-JP", "SHIFT_JIS", "UTF-16", "UCS-4", "NO-SUCH-SET", ""}) {
    EXPECT_FALSE(CharsetNamed(name).has_value()) << name;
  }
}

TEST(CharsetNamedTest, ByteOfAndCharacterOfAgreeOverTheWholeSet) {
  const std::optional<SingleByteCharset> charset = CharsetNamed("KOI8-R");
  ASSERT_TRUE(charset.has_value());
  // Starts at 1 because byte 0 stands for character 0, which the check below takes as undefined.
  for (int byte = 1; byte < 256; ++byte) {
    const char32_t ch = charset->CharacterOf(static_cast<uint8_t>(byte));
    ASSERT_NE(ch, 0u) << byte;  // KOI8-R leaves no byte undefined
    // ByteOf gives the lowest matching byte, so this also fails if two bytes share a character.
    EXPECT_EQ(charset->ByteOf(ch), byte) << byte;
  }
}

TEST(CharsetOfLocaleTest, IsNoneUnderAUtf8Locale) {
  // Copied into a string because a later setlocale call may overwrite the storage it returns.
  const std::string previous = std::setlocale(LC_CTYPE, nullptr);
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  // Kept in a variable so that the locale is restored before the expectation can report anything.
  const bool none = !CharsetOfLocale().has_value();
  std::setlocale(LC_CTYPE, previous.c_str());
  EXPECT_TRUE(none);
}

// A KOI8-R or CP1251 terminal types a Russian letter as one byte of its set; read as UTF-8 that
// byte is broken and would be dropped, so no Russian word could be searched for.
TEST(SingleByteInputTest, ALetterOfTheTerminalsSetIsTypedByItsKey) {
  using S = ScanCode;
  struct Case {
    const char* set;
    std::string bytes;
    std::vector<InputEvent> expected;
  };
  auto typed = [](ScanCode code, char32_t text, uint8_t mods = 0) {
    return InputEvent{KeyEvent{code, KeyAction::kPress, mods, /*release_unreported=*/true, text}};
  };
  // Expects no text, unlike typed: the byte 0xD0 alone is G with U'п', but after an escape it is G
  // with Alt only.
  auto legacy = [](ScanCode code, uint8_t mods = 0) {
    return InputEvent{KeyEvent{code, KeyAction::kPress, mods, /*release_unreported=*/true}};
  };
  const Case cases[] = {
      // "привет" in KOI8-R, then Down: sequences are ASCII whatever the set.
      {"KOI8-R",
       "\xD0\xD2\xC9\xD7\xC5\xD4\x1b[B",
       {typed(S::kG, U'п'), typed(S::kH, U'р'), typed(S::kB, U'и'), typed(S::kD, U'в'),
        typed(S::kT, U'е'), typed(S::kN, U'т'), legacy(S::kDown)}},
      {"KOI8-R",
       "\xFE\xB3",
       {typed(S::kX, U'Ч', kModShift), typed(S::kBackquote, U'Ё', kModShift)}},
      {"CP1251",
       "\xEF\xF0\xB8",
       {typed(S::kG, U'п'), typed(S::kH, U'р'), typed(S::kBackquote, U'ё')}},
      // A line of the box no key types, and a byte CP1251 leaves undefined: nothing.
      {"KOI8-R", "\xA0z", {typed(S::kZ, U'z')}},
      {"CP1251", "\x98z", {typed(S::kZ, U'z')}},
      // Alt with a letter of the set.
      {"KOI8-R", "\x1b\xD0", {legacy(S::kG, kModAlt)}},
  };
  for (const Case& c : cases) {
    InputDecoder decoder;
    decoder.SetSingleByteCharset(CharsetNamed(c.set));
    std::vector<InputEvent> out;
    decoder.Feed(c.bytes, 0, out);
    // Appends to the same vector as Feed, so the comparison covers the events of both calls in
    // order.
    decoder.Expire(10'000, out);
    EXPECT_EQ(out, c.expected) << c.set;
  }
}

// The bytes are the first three of the KOI8-R word above, which there type three letters.
TEST(SingleByteInputTest, WithoutASetTheSameBytesAreBrokenUtf8AndTypeNothing) {
  InputDecoder decoder;
  std::vector<InputEvent> out;
  decoder.Feed("\xD0\xD2\xC9", 0, out);
  decoder.Expire(10'000, out);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace pc
