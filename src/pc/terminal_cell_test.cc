#include "pc/terminal_cell.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "console/codepage.h"

namespace pc {
namespace {

using console::Attribute;
using console::Colour;

// The PC puts blue in bit 0 and red in bit 2; the terminal puts red in bit 0 and blue in bit 2.
TEST(TerminalColourTest, SwapsTheRedAndBlueBitsAndKeepsGreen) {
  for (uint8_t pc = 0; pc < 8; ++pc) {
    const uint8_t terminal = TerminalColourOf(pc);
    SCOPED_TRACE(pc);
    EXPECT_EQ((terminal & 1) != 0, (pc & 4) != 0) << "red";
    EXPECT_EQ((terminal & 2) != 0, (pc & 2) != 0) << "green";
    EXPECT_EQ((terminal & 4) != 0, (pc & 1) != 0) << "blue";
  }
}

struct LookCase {
  const char* name;
  uint8_t attr;
  int colours;
  CellLook expected;  // glyph left as ' '
};

class CellLookTest : public ::testing::TestWithParam<LookCase> {};

TEST_P(CellLookTest, ColoursAndAttributes) {
  const LookCase& c = GetParam();
  const GlyphTable glyphs = BuildGlyphTable([](char32_t) { return true; });
  const CellLook look = LookOf({' ', c.attr}, {c.colours}, glyphs);
  EXPECT_EQ(look.fg, c.expected.fg);
  EXPECT_EQ(look.bg, c.expected.bg);
  EXPECT_EQ(look.bold, c.expected.bold);
  EXPECT_EQ(look.blink, c.expected.blink);
  EXPECT_EQ(look.reverse, c.expected.reverse);
}

constexpr uint8_t kBlink = 0x80;

INSTANTIATE_TEST_SUITE_P(
    Cases, CellLookTest,
    ::testing::Values(LookCase{"GreyOnBlack",
                               Attribute(Colour::kLightGrey, Colour::kBlack),
                               16,
                               {U' ', 7, 0, false, false, false}},
                      LookCase{"WhiteOnRedUsesTheBrightColour",
                               Attribute(Colour::kWhite, Colour::kRed),
                               16,
                               {U' ', 15, 1, false, false, false}},
                      LookCase{"WhiteOnRedWithEightColoursIsBoldGrey",
                               Attribute(Colour::kWhite, Colour::kRed),
                               8,
                               {U' ', 7, 1, true, false, false}},
                      LookCase{"YellowOnBlue",
                               Attribute(Colour::kYellow, Colour::kBlue),
                               256,
                               {U' ', 11, 4, false, false, false}},
                      LookCase{"BrownOnCyan",
                               Attribute(Colour::kBrown, Colour::kCyan),
                               8,
                               {U' ', 3, 6, false, false, false}},
                      LookCase{
                          "BlinkBit",
                          static_cast<uint8_t>(Attribute(Colour::kGreen, Colour::kBlack) | kBlink),
                          16,
                          {U' ', 2, 0, false, true, false}},
                      LookCase{"NoColoursBarIsReversed",
                               Attribute(Colour::kBlack, Colour::kLightGrey),
                               0,
                               {U' ', 7, 0, false, false, true}},
                      LookCase{"NoColoursBrightIsBold",
                               Attribute(Colour::kWhite, Colour::kBlack),
                               0,
                               {U' ', 7, 0, true, false, false}}),
    [](const ::testing::TestParamInfo<LookCase>& info) { return std::string(info.param.name); });

bool IsControl(char32_t ch) {
  return ch < 0x20 || (ch >= 0x7F && ch < 0xA0);
}

TEST(GlyphTableTest, EveryByteIsItsFontGlyphAndNoneIsAControlCharacter) {
  const GlyphTable glyphs = BuildGlyphTable([](char32_t) { return true; });
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    EXPECT_EQ(glyphs[byte], console::GlyphOf(static_cast<uint8_t>(byte)));
    EXPECT_FALSE(IsControl(glyphs[byte]));
  }
}

TEST(GlyphTableTest, WhatTheTerminalCannotShowBecomesAQuestionMark) {
  const GlyphTable glyphs = BuildGlyphTable([](char32_t ch) { return ch < 0x80; });
  EXPECT_EQ(glyphs['A'], U'A');
  EXPECT_EQ(glyphs[0x00], U' ');
  EXPECT_EQ(glyphs[0x01], U'?');  // a smiling face
  EXPECT_EQ(glyphs[0x7F], U'?');  // a house
  EXPECT_EQ(glyphs[0x80], U'?');  // Cyrillic A
  EXPECT_EQ(glyphs[0xC4], U'?');  // a box line
}

// A terminal without the lines (CP1251, ISO 8859-5) still gets a box drawn as a box, and blocks
// as blocks; letters it lacks stay '?', and what it has stays as it is.
TEST(GlyphTableTest, LinesAndBlocksTheTerminalCannotShowBecomeAsciiLookalikes) {
  const GlyphTable glyphs =
      WithAsciiLookalikes(BuildGlyphTable([](char32_t ch) { return ch < 0x80 || ch == U'│'; }));
  struct Case {
    uint8_t byte;
    char32_t shown;
  };
  for (const Case& c : {Case{0xC4, U'-'},  // ─
                        Case{0xCD, U'='},  // ═
                        Case{0xBA, U'|'},  // ║
                        Case{0xB3, U'│'},  // the terminal has this one
                        Case{0xC9, U'+'},  // ╔
                        Case{0xBC, U'+'},  // ╝
                        Case{0xC5, U'+'},  // ┼
                        Case{0xDA, U'+'},  // ┌
                        Case{0xB0, U'#'},  // ░
                        Case{0xDB, U'#'},  // █
                        Case{0xDF, U'#'},  // ▀
                        Case{0x80, U'?'},  // Cyrillic A
                        Case{0x01, U'?'},  // a smiling face
                        Case{0xF8, U'?'},  // a degree sign
                        Case{'A', U'A'}}) {
    EXPECT_EQ(glyphs[c.byte], c.shown) << static_cast<int>(c.byte);
  }
}

// ncurses lays cells out by the locale's character widths: a glyph two columns wide (or none)
// would shift the rest of its row.
TEST(GlyphTableTest, UnderAUtf8LocaleEveryGlyphShowsInOneColumn) {
  const std::string previous = std::setlocale(LC_CTYPE, nullptr);
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  const GlyphTable glyphs = BuildGlyphTable(LocaleShowsInOneColumn);
  std::setlocale(LC_CTYPE, previous.c_str());
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(glyphs[byte], console::GlyphOf(static_cast<uint8_t>(byte))) << byte;
  }
}

TEST(GlyphTableTest, UnderTheCLocaleOnlyAsciiShows) {
  const std::string previous = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "C");
  const GlyphTable glyphs = BuildGlyphTable(LocaleShowsInOneColumn);
  std::setlocale(LC_CTYPE, previous.c_str());
  EXPECT_EQ(glyphs['z'], U'z');
  EXPECT_EQ(glyphs[0x80], U'?');
  EXPECT_EQ(glyphs[0xDB], U'?');
}

struct LocaleNameCase {
  const char* name;
  bool utf8;
};

// The reader decides from the name alone whether it needs the locale's tables at all, so the name
// must be read as the C library reads it.
TEST(LocaleNameTest, SaysUtf8OnlyWhereItsEncodingIsUtf8) {
  const LocaleNameCase cases[] = {
      {"C.UTF-8", true},          {"C.utf8", true},         {"ru_RU.UTF-8", true},
      {"de_DE.UTF-8@euro", true}, {"en_US.Utf-8", true},    {"ru_RU.UTF8", true},
      {"ru_RU.KOI8-R", false},    {"ru_RU.CP866", false},   {"ru_RU.ISO-8859-5", false},
      {"ru_RU.UTF-16", false},    {"ru_RU", false},         {"C", false},
      {"POSIX", false},           {"", false},              {"UTF-8", false},
      {"ru_RU@UTF-8", false},     {"ru_RU.KOI8-R@utf8", false},
  };
  for (const LocaleNameCase& c : cases) {
    EXPECT_EQ(LocaleNameSaysUtf8(c.name), c.utf8) << '"' << c.name << '"';
  }
}

}  // namespace
}  // namespace pc
