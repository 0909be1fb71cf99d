#include "console/cp866_text.h"

#include <gtest/gtest.h>

#include <string>

namespace console {
namespace {

// The whole upper half of the code page, in byte order, as the characters it shows.
constexpr std::string_view kUpperHalf = Cp866<
    "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежзийклмноп"
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    "рстуфхцчшщъыьэюяЁёЄєЇїЎў°∙·√№¤■\u00A0">();

TEST(Cp866TextTest, TheUpperHalfInOrderGivesBytes80ToFF) {
  ASSERT_EQ(kUpperHalf.size(), 128u);
  for (int i = 0; i < 128; ++i) EXPECT_EQ(static_cast<uint8_t>(kUpperHalf[i]), 0x80 + i) << i;
  EXPECT_EQ(kUpperHalf.data()[128], '\0');  // terminated, for the printf-like writes
}

TEST(Cp866TextTest, TextsComeOutAsTheirBytes) {
  struct Case {
    std::string_view encoded;
    std::string_view expected;
  } cases[] = {
      {Cp866<"">(), ""},
      {Cp866<"Esc - F1 |=== 100%">(), "Esc - F1 |=== 100%"},
      {Cp866<"\n Помощь\r\n">(), "\n \x8F\xAE\xAC\xAE\xE9\xEC\r\n"},
      {Cp866<"Ёж ёж">(), "\xF0\xA6 \xF1\xA6"},
      {Cp866<"╔═╗">(), "\xC9\xCD\xBB"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.encoded, c.expected);
}

TEST(Cp866TextTest, OneCharacterGivesItsByte) {
  static_assert(Cp866Char<U'╔'>() == 201);
  EXPECT_EQ(Cp866Char<U'║'>(), 186);
  EXPECT_EQ(Cp866Char<U'я'>(), 0xEF);
  EXPECT_EQ(Cp866Char<U'A'>(), 'A');
}

// What the compiler refuses: a character without a byte, and bytes that are not UTF-8.
TEST(Cp866TextTest, TextsTheCodePageCannotHoldAreRefused) {
  static_assert(!cp866_text_detail::AllInCodePage("Euro €"));
  static_assert(!cp866_text_detail::AllInCodePage("\xC3("));
  static_assert(!cp866_text_detail::AllInCodePage("\x8F"));
  EXPECT_TRUE(cp866_text_detail::AllInCodePage("Страница - 12"));
  EXPECT_FALSE(cp866_text_detail::AllInCodePage(std::string("Ω")));
}

}  // namespace
}  // namespace console
