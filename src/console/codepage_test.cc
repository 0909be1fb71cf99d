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

TEST(CodepageTest, EveryUpperByteRoundTrips) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    auto back = Cp866Of(GlyphOf(static_cast<uint8_t>(b)));
    ASSERT_TRUE(back.has_value()) << b;
    EXPECT_EQ(*back, b);
  }
}

TEST(CodepageTest, NoControlGlyphIsAControl) {
  for (int b = 0; b < 256; ++b) {
    char32_t g = GlyphOf(static_cast<uint8_t>(b));
    EXPECT_FALSE(g < 0x20 || (g >= 0x7F && g < 0xA0)) << b;
  }
}

TEST(CodepageTest, MissingCharactersGiveNothing) {
  EXPECT_FALSE(Cp866Of(U'€').has_value());
  EXPECT_FALSE(Cp866Of(U'日').has_value());
}

TEST(CodepageTest, TextKeepsAsciiAndConvertsTheUpperHalf) {
  EXPECT_EQ(Cp866TextToUtf8("\n \x94\xA0\xA9\xAB ?"), "\n Файл ?");
}

}  // namespace
}  // namespace console
