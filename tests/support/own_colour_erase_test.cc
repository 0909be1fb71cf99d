#include "support/own_colour_erase.h"

#include <gtest/gtest.h>

#include <string>

namespace test_support {
namespace {

class OwnColourEraseTest : public ::testing::Test {
 protected:
  OwnColourEraseTest() : vt_(vterm_new(4, 10)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~OwnColourEraseTest() override { vterm_free(vt_); }

  // The background at a cell: -1 for the terminal's own, else the palette index.
  int Background(int row, int col) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
    if (VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) return -1;
    return VTERM_COLOR_IS_INDEXED(&cell.bg) ? cell.bg.indexed.idx : -2;
  }
  std::string Text(int row, int col) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
    return cell.chars[0] == 0 ? " " : std::string(1, static_cast<char>(cell.chars[0]));
  }

  VTerm* vt_;
  VTermScreen* screen_;
  OwnColourErase erase_;
};

TEST_F(OwnColourEraseTest, KnowsTheControlsThatClear) {
  struct Case {
    const char* control;
    bool clears;
  };
  const Case cases[] = {
      {"\n", true},          {"\v", true},        {"\f", true},        {"\r", false},
      {"\x1b" "D", true},    {"\x1b" "E", true},  {"\x1b" "M", true},  {"\x1b" "7", false},
      {"\x1b[K", true},      {"\x1b[2J", true},   {"\x1b[?J", true},   {"\x1b[3X", true},
      {"\x1b[2L", true},     {"\x1b[M", true},    {"\x1b[4P", true},   {"\x1b[@", true},
      {"\x1b[2S", true},     {"\x1b[T", true},    {"\x1b[1;24r", false}, {"\x1b[41m", false},
      {"\x1b[5;5H", false},  {"\x1b[?25l", false}, {"\x1b[2 @", false}, {"\x1b[>1u", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OwnColourErase::Clears(c.control), c.clears) << testing::PrintToString(c.control);
  }
}

TEST_F(OwnColourEraseTest, ErasesAndScrollsInTheTerminalsOwnColoursThenKeepsThePen) {
  // Row 1 red from an erase, in pieces cut inside the sequences; row 2 written in red.
  for (const char* piece : {"\x1b[41", "m\x1b[", "K\x1b[2;1Hab", "\x1b[1;2H\x1b[3X", "\x1b[2;3H"}) {
    erase_.Write(vt_, piece);
  }
  EXPECT_EQ(Background(0, 0), -1);  // the erase gave the terminal's colours
  EXPECT_EQ(Background(0, 9), -1);
  EXPECT_EQ(Background(1, 0), 1);  // text keeps the pen's
  EXPECT_EQ(Text(1, 1), "b");
  // The pen is red still; a scroll of the whole screen brings a row in the terminal's colours.
  erase_.Write(vt_, "c\x1b[4;1H\n");
  EXPECT_EQ(Text(0, 2), "c");  // moved up a row with its colours
  EXPECT_EQ(Background(0, 2), 1);
  EXPECT_EQ(Background(3, 0), -1);
  erase_.Write(vt_, "d");
  EXPECT_EQ(Background(3, 0), 1);
}

TEST_F(OwnColourEraseTest, PlainLibvtermErasesInThePensColours) {
  // The difference the class makes, so that a test with it shows something.
  vterm_input_write(vt_, "\x1b[41m\x1b[K", 8);
  EXPECT_EQ(Background(0, 5), 1);
}

TEST_F(OwnColourEraseTest, StringsAndOtherSequencesPassUnchanged) {
  erase_.Write(vt_, "\x1b]0;title\x07" "a\x1b(B\x1b[42mb\x1b]2;t\x1b\\c");
  EXPECT_EQ(Text(0, 0), "a");
  EXPECT_EQ(Text(0, 1), "b");
  EXPECT_EQ(Text(0, 2), "c");
  EXPECT_EQ(Background(0, 2), 2);
}

}  // namespace
}  // namespace test_support
