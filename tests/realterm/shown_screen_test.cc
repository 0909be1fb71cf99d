#include "realterm/shown_screen.h"

#include <gtest/gtest.h>

namespace realterm {
namespace {

// Rows as kitty's get-text --ansi gives them: the pen reset at each row, trailing cells only as
// far as the last one that differs from a blank.
TEST(ShownScreenTest, ReadsKittysRowsWithTheirColours) {
  const ShownScreen s = ShownScreen::Parse(
      "\x1b[m\x1b[37;41mЧто  \x1b[40m \n"
      "\x1b[m\x1b[37;40mКак\n"
      "\n"
      "\x1b[m\x1b[32;40m╔═\x1b[38:5:196;48;5;17mx\x1b[39;49my\n");
  ASSERT_EQ(s.rows(), 4);
  EXPECT_EQ(s.Text(1), "Что");
  EXPECT_EQ(s.At(1, 1).bg, 1);
  EXPECT_EQ(s.At(1, 1).fg, 7);
  EXPECT_EQ(s.At(1, 5).bg, 1);
  EXPECT_EQ(s.At(1, 6).bg, 0);
  EXPECT_EQ(s.At(1, 7).bg, kDefaultColour);  // past the row's end
  EXPECT_EQ(s.Text(2), "Как");
  EXPECT_EQ(s.At(2, 2).bg, 0);
  EXPECT_EQ(s.Text(3), "");
  EXPECT_EQ(s.Span(4, 1, 2), "╔═");
  EXPECT_EQ(s.At(4, 1).fg, 2);
  EXPECT_EQ(s.At(4, 3).fg, 196);
  EXPECT_EQ(s.At(4, 3).bg, 17);
  EXPECT_EQ(s.At(4, 4).fg, kDefaultColour);
  EXPECT_EQ(s.At(4, 4).bg, kDefaultColour);
}

// Rows as xterm prints them with colour attributes: each begins with ESC # 5 and a reset, each
// cell carries its own SGR, rows end in CR LF, and a form feed may close the page.
TEST(ShownScreenTest, ReadsXtermsPrintedRows) {
  const ShownScreen s = ShownScreen::Parse(
      "\x1b#5\x1b[0m\x1b[0;37;41mЧ\x1b[0;37;41m \x1b[0;1;7;37;40mт\x1b[0m\r\n"
      "\x1b#5\x1b[0m\r\n"
      "\x1b#5\x1b[0m\x1b[0;97;104mz\x1b]0;title\x07w\x1b[0m\r\n\f");
  ASSERT_EQ(s.rows(), 3);
  EXPECT_EQ(s.Text(1), "Ч т");
  EXPECT_EQ(s.At(1, 2).bg, 1);
  EXPECT_TRUE(s.At(1, 3).bold);
  EXPECT_TRUE(s.At(1, 3).reverse);
  EXPECT_FALSE(s.At(1, 1).bold);
  EXPECT_EQ(s.Text(2), "");
  EXPECT_EQ(s.At(3, 1).fg, 15);
  EXPECT_EQ(s.At(3, 1).bg, 12);
  EXPECT_EQ(s.Text(3), "zw");
}

TEST(ShownScreenTest, ScreensCompareByEveryCell) {
  const ShownScreen a = ShownScreen::Parse("\x1b[37;41mab\nc\n");
  EXPECT_EQ(a, ShownScreen::Parse("\x1b[37;41ma\x1b[37;41mb\nc\n"));
  EXPECT_FALSE(a == ShownScreen::Parse("\x1b[37;40mab\nc\n"));
  EXPECT_FALSE(a == ShownScreen::Parse("\x1b[37;41mab\nd\n"));
  EXPECT_FALSE(a == ShownScreen::Parse("\x1b[37;41mab\nc\n\n"));
  EXPECT_EQ(ShownScreen::Parse(""), ShownScreen());
}

TEST(ShownScreenTest, OutsideTheDumpIsBlank) {
  const ShownScreen s = ShownScreen::Parse("ab");
  ASSERT_EQ(s.rows(), 1);  // a last row without its LF still counts
  EXPECT_EQ(s.At(0, 1).text, " ");
  EXPECT_EQ(s.At(2, 1).text, " ");
  EXPECT_EQ(s.At(1, 3).text, " ");
  EXPECT_EQ(s.Text(5), "");
}

}  // namespace
}  // namespace realterm
