/*
 * Pins the code page 866 tables and the UTF-8 decoder to known characters, bytes and lengths.
 * Bytes are turned into glyphs and back to show that the tables and the searches through them
 * agree, while the conversion of whole text is checked apart, because it keeps control bytes that
 * the font shows as pictures. The decoder is tested at two levels: DecodeUtf8, which tells how
 * many bytes a broken sequence takes, and NextUtf8 on top of it, which steps over just one.
 */
#include "console/codepage.h"

#include <gtest/gtest.h>

namespace console {
namespace {

TEST(CodepageTest, GlyphsOfNotableBytes) {
  struct Case {
    uint8_t byte;
    char32_t glyph;
  } cases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x1B, U'\u2190'}, {0x1A, U'\u2192'},
      {0x0A, U'\u25D9'}, {0x0D, U'\u266A'}, {0x41, U'A'},      {0x7F, U'\u2302'},
      {0x80, U'А'},      {0x9F, U'Я'},      {0xA0, U'а'},      {0xAF, U'п'},
      {0xB0, U'░'},      {0xC9, U'╔'},      {0xCD, U'═'},      {0xBA, U'║'},
      {0xBB, U'╗'},      {0xC8, U'╚'},      {0xBC, U'╝'},      {0xE0, U'р'},
      {0xEF, U'я'},      {0xF0, U'Ё'},      {0xF1, U'ё'},      {0xFC, U'№'},
      {0xFF, U'\u00A0'},
  };
  for (const auto& c : cases) EXPECT_EQ(GlyphOf(c.byte), c.glyph) << int{c.byte};
}

// This also shows that no two upper bytes share a glyph: Cp866Of gives one byte per character, so
// one of the two would come back as the other.
TEST(CodepageTest, EveryUpperByteRoundTrips) {
  // The counter is an int because a uint8_t could never pass 0xFF and the loop would not end.
  for (int b = 0x80; b <= 0xFF; ++b) {
    auto back = Cp866Of(GlyphOf(static_cast<uint8_t>(b)));
    ASSERT_TRUE(back.has_value()) << b;
    EXPECT_EQ(*back, b);
  }
}

TEST(CodepageTest, NoControlGlyphIsAControl) {
  for (int b = 0; b < 256; ++b) {
    char32_t g = GlyphOf(static_cast<uint8_t>(b));
    // The second range covers 0x7F and the controls up to 0x9F; byte 0xFF just clears it with
    // U+00A0.
    EXPECT_FALSE(g < 0x20 || (g >= 0x7F && g < 0xA0)) << b;
  }
}

TEST(CodepageTest, MissingCharactersGiveNothing) {
  EXPECT_FALSE(Cp866Of(U'€').has_value());
  EXPECT_FALSE(Cp866Of(U'日').has_value());
}

TEST(CodepageTest, TextKeepsAsciiAndConvertsTheUpperHalf) {
  // 0x94 lies 0x14 past the start of the upper half, so it becomes U+0410 + 0x14 = U+0424, the
  // capital Ф.
  EXPECT_EQ(Cp866TextToUtf8("\n \x94\xA0\xA9\xAB ?"), "\n Файл ?");
}

TEST(CodepageTest, NextUtf8DecodesWellFormedCharacters) {
  struct Case {
    std::string_view text;
    char32_t ch;
    size_t length;
  } cases[] = {
      {"A", U'A', 1},
      {"\n", U'\n', 1},
      {"\xD0\x96", U'Ж', 2},
      {"\xE2\x84\x96", U'№', 3},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
      {"\xEF\xBF\xBF", U'\uFFFF', 3},
      {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4},
  };
  for (const auto& c : cases) {
    std::string text{c.text};
    // The tail shows that decoding stops at the character's own length, not at the end of the
    // text.
    text += "tail";
    size_t pos = 0;
    auto ch = NextUtf8(text, pos);
    ASSERT_TRUE(ch.has_value()) << c.text;
    EXPECT_EQ(*ch, c.ch) << c.text;
    EXPECT_EQ(pos, c.length) << c.text;
  }
}

TEST(CodepageTest, NextUtf8RefusesMalformedBytesOneAtATime) {
  const std::string_view cases[] = {
      "\x80",              // continuation without a lead
      "\xBF",              //
      "\xC3",              // truncated at the end
      "\xE2\x84",          //
      "\xC3(",             // lead followed by a non-continuation
      "\xC0\xAF",          // overlong slash
      "\xE0\x80\xAF",      //
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // past U+10FFFF
      "\xF8\x88\x80\x80",  // five-byte lead
      "\xFF",
  };
  for (auto text : cases) {
    size_t pos = 0;
    EXPECT_FALSE(NextUtf8(text, pos).has_value()) << testing::PrintToString(text);
    // One byte even where DecodeUtf8 reports 3 or 4, as for the surrogate; the continuation bytes
    // left over are then refused one by one by later calls.
    EXPECT_EQ(pos, 1u) << testing::PrintToString(text);
  }
}

// The length separates two kinds of malformed input. E0 80 AF has all its continuation bytes and
// fails only on its value, 0x2F, which is below 0x800, so it takes 3; E2 28 AC breaks off at its
// second byte and takes 1.
TEST(CodepageTest, DecodeUtf8TellsCharactersBrokenBytesAndSequencesThatAreNoCharacter) {
  using Kind = Utf8Sequence::Kind;
  const struct {
    std::string_view bytes;
    Kind kind;
    size_t length;
    char32_t ch;
  } cases[] = {
      {"A", Kind::kCharacter, 1, U'A'},
      {"\xD0\xBF!", Kind::kCharacter, 2, U'п'},
      {"\xE2\x82\xAC", Kind::kCharacter, 3, U'€'},
      {"\xF0\x9F\x98\x80", Kind::kCharacter, 4, U'\U0001F600'},
      {"\x80", Kind::kMalformed, 1, 0},              // continuation without a lead
      {"\xC0\xAF", Kind::kMalformed, 1, 0},          // a lead only overlong forms use
      {"\xF5\x80\x80\x80", Kind::kMalformed, 1, 0},  // a lead only values past U+10FFFF use
      {"\xE2(\xAC", Kind::kMalformed, 1, 0},         // a continuation missing
      {"\xE0\x80\xAF", Kind::kMalformed, 3, 0},      // overlong, complete
      {"\xED\xA0\x80", Kind::kMalformed, 3, 0},      // surrogate
      {"\xF4\x90\x80\x80", Kind::kMalformed, 4, 0},  // past U+10FFFF
      {"\xE2\x82", Kind::kIncomplete, 2, 0},
      {"\xF0", Kind::kIncomplete, 1, 0},
  };
  for (const auto& c : cases) {
    const Utf8Sequence got = DecodeUtf8(c.bytes);
    EXPECT_EQ(got.kind, c.kind) << testing::PrintToString(c.bytes);
    EXPECT_EQ(got.length, c.length) << testing::PrintToString(c.bytes);
    // The character has a meaning only for kCharacter, so the other kinds are not held to a value.
    if (c.kind == Kind::kCharacter) {
      EXPECT_EQ(got.ch, c.ch) << testing::PrintToString(c.bytes);
    }
  }
}

TEST(CodepageTest, ControlBytesOfTheirGlyphs) {
  // Byte 0x00 is left out because it shows the same blank as a space, and the list below expects
  // nothing for that.
  for (int b = 0x01; b < 0x20; ++b) {
    EXPECT_EQ(ControlByteOfGlyph(GlyphOf(static_cast<uint8_t>(b))), b) << b;
  }
  EXPECT_EQ(ControlByteOfGlyph(U'\u2302'), 0x7F);
  EXPECT_EQ(ControlByteOfGlyph(U'↑'), 0x18);
  for (char32_t other : {U' ', U'A', U'Ж', U'║', U'€'}) {
    EXPECT_FALSE(ControlByteOfGlyph(other).has_value()) << static_cast<uint32_t>(other);
  }
}

}  // namespace
}  // namespace console
