/*
 * Checks the console's writes by what they leave behind: characters, attributes, cursor and bell
 * count. Each test starts from the state SetUp makes with Reset, acts through the console's free
 * functions and reads the one global screen back. Attributed and teletype writes often get the
 * same text, so that their differences show. The last two tests take the console as its own
 * yardstick, setting a text written whole against the same text written one character a call.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <string>

namespace console {
namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bells = 0;
    // Bell is a plain function pointer, so the lambda can capture nothing; that is why bells is
    // static and has to be zeroed before each test.
    SetBell([] { ++bells; });
    Reset();
  }
  void TearDown() override { SetBell(nullptr); }

  // Columns count from 1 but the string from 0, so column 78 is at index 77.
  static std::string RowText(int y) {
    std::string s;
    for (int x = 1; x <= kColumns; ++x) s += static_cast<char>(screen().at(x, y).ch);
    return s;
  }
  static std::pair<int, int> Cursor() { return {screen().cursor_x, screen().cursor_y}; }

  static inline int bells = 0;  // times the console sounded the bell
};

const std::string kRow79 = std::string(79, 'x') + "\n";

TEST_F(ConsoleTest, TeletypeRowOf79AndLineFeedEndsAtColumnOneOfTheNextRow) {
  gotoxy(1, 3);
  tprintf("%s", kRow79.c_str());
  EXPECT_EQ(RowText(3), std::string(79, 'x') + " ");
  EXPECT_EQ(Cursor(), std::make_pair(1, 4));
}

// 79 characters from column 1 leave the cursor in column 80 without wrapping, and the attributed
// line feed goes straight down from there, with no carriage return added.
TEST_F(ConsoleTest, AttributedRowOf79AndLineFeedEndsAtColumn80OfTheNextRow) {
  gotoxy(1, 3);
  cprintf("%s", kRow79.c_str());
  EXPECT_EQ(Cursor(), std::make_pair(80, 4));
}

TEST_F(ConsoleTest, TeletypeTextAfterClearShowsLightGreyOnBlack) {
  textbackground(0);
  textcolor(7);
  clrscr();
  tprintf("abc");
  EXPECT_EQ(screen().at(1, 1).attr, 0x07);
  EXPECT_EQ(screen().at(3, 1).ch, 'c');
}

// The bar is five cells of 0x47 (4 << 4 over foreground 7). "Hello" covers columns 1 to 5 and
// keeps those colours though the current attribute is 0x07 again; the comma in column 6 falls just
// past the bar.
TEST_F(ConsoleTest, TeletypeKeepsTheBarColoursAttributedWriteSetsThem) {
  textbackground(4);
  gotoxy(1, 1);
  cprintf("%s", std::string(5, ' ').c_str());
  textbackground(0);
  gotoxy(1, 1);
  tprintf("Hello, world");
  EXPECT_EQ(screen().at(1, 1).attr, 0x47);
  EXPECT_EQ(screen().at(5, 1).attr, 0x47);
  EXPECT_EQ(screen().at(6, 1).attr, 0x07);
  EXPECT_EQ(screen().at(6, 1).ch, ',');
  gotoxy(1, 1);
  cprintf("Hello");
  EXPECT_EQ(screen().at(1, 1).attr, 0x07);
}

// Two cases worked through: 0x47 with textcolor(0x72) is 0x40 | 0x02 = 0x42, the argument's
// background bits dropped; 0x07 with textbackground(0x0F) is 0x07 | 0x70 = 0x77, as the mask 0x7F
// keeps a background from setting blink.
TEST_F(ConsoleTest, AttributeArithmetic) {
  struct Case {
    uint8_t start;
    bool foreground;
    int value;
    uint8_t expected;
  } cases[] = {
      {0x07, true, 2, 0x02},     {0x47, true, 0x0F, 0x4F},  {0x47, true, 0x8A, 0xCA},
      {0x47, true, 0x72, 0x42},  {0x07, false, 4, 0x47},    {0x87, false, 4, 0xC7},
      {0x47, false, 0, 0x07},    {0x07, false, 0x0F, 0x77}, {0xFF, false, 0x10, 0x8F},
  };
  for (const auto& c : cases) {
    Reset();
    // Blink can come in only through textcolor, whose mask 0x8F lets bit 7 pass: for 0x87,
    // textbackground(8) adds nothing and textcolor(0x87) sets blink and foreground.
    textbackground(c.start >> 4);
    textcolor(c.start & 0x8F);
    ASSERT_EQ(current_attribute(), c.start & 0xFF & (c.start & 0x80 ? 0xFF : 0x7F));
    if (c.foreground) {
      textcolor(c.value);
    } else {
      textbackground(c.value);
    }
    EXPECT_EQ(current_attribute(), c.expected) << int{c.start} << " " << c.value;
  }
}

TEST_F(ConsoleTest, GotoxyIgnoresPositionsOffTheScreen) {
  gotoxy(10, 10);
  const std::pair<int, int> cases[] = {{0, 1}, {1, 0}, {81, 1}, {1, 26}, {200, 200}};
  for (auto [x, y] : cases) {
    gotoxy(x, y);
    EXPECT_EQ(Cursor(), std::make_pair(10, 10)) << x << "," << y;
  }
}

TEST_F(ConsoleTest, BothWritesWrapAfterColumn80AndScrollAtRow25) {
  for (int kind = 0; kind < 2; ++kind) {
    Reset();
    textbackground(0);
    textcolor(7);
    clrscr();
    gotoxy(1, 1);
    tprintf("top");
    textbackground(1);
    // From column 78 the letters abc fill the row to column 80 and d wraps, which on row 25
    // scrolls once: abc ends on row 24, d on row 25.
    gotoxy(78, 25);
    if (kind == 0) {
      cprintf("abcd");
    } else {
      tprintf("abcd");
    }
    EXPECT_EQ(RowText(24).substr(77), "abc") << kind;
    EXPECT_EQ(RowText(25).substr(0, 2), "d ") << kind;
    EXPECT_EQ(RowText(1).substr(0, 3), "   ") << kind;  // "top" scrolled away
    EXPECT_EQ(Cursor(), std::make_pair(2, 25)) << kind;
    // The attributed write fills the new row in the current attribute; the teletype keeps the
    // colours of the cell under the cursor.
    EXPECT_EQ(screen().at(40, 25).attr, kind == 0 ? 0x17 : 0x07) << kind;
  }
}

TEST_F(ConsoleTest, LineFeedAtTheBottomScrollsCarriageReturnAndBackspaceMove) {
  gotoxy(1, 1);
  cprintf("first");
  gotoxy(5, 25);
  cprintf("\n");
  EXPECT_EQ(Cursor(), std::make_pair(5, 25));
  EXPECT_EQ(RowText(1).substr(0, 5), "     ");
  cprintf("ab\rc");
  EXPECT_EQ(screen().at(1, 25).ch, 'c');
  gotoxy(1, 2);
  cprintf("\b\b");
  EXPECT_EQ(Cursor(), std::make_pair(1, 2));
  gotoxy(3, 2);
  cprintf("\bz");
  EXPECT_EQ(screen().at(2, 2).ch, 'z');
}

TEST_F(ConsoleTest, BellSoundsAndWritesNothing) {
  gotoxy(1, 1);
  cprintf("\a");
  tprintf("\a");
  EXPECT_EQ(bells, 2);
  EXPECT_EQ(Cursor(), std::make_pair(1, 1));
}

TEST_F(ConsoleTest, BellWithNoneSetIsSilentAndWritesNothing) {
  SetBell(nullptr);
  gotoxy(4, 2);
  // A copy is needed: screen() gives a reference to the live memory, which would compare equal to
  // itself whatever the writes did.
  const Screen before = screen();
  cprintf("\a");
  tprintf("\a");
  EXPECT_EQ(bells, 0);
  EXPECT_EQ(screen().cells, before.cells);
  EXPECT_EQ(Cursor(), std::make_pair(4, 2));
}

TEST_F(ConsoleTest, BookTextShowsBellAndBackspaceAsGlyphs) {
  for (int kind = 0; kind < 2; ++kind) {
    Reset();
    gotoxy(1, 2);
    if (kind == 0) {
      cputs_attributed_text("a\a\bb\n");
    } else {
      cputs_teletype_text("a\a\bb\n");
    }
    EXPECT_EQ(RowText(2).substr(0, 5), "a\a\bb ") << kind;
    // Four glyphs end with the cursor in column 5; the attributed line feed stays there, the
    // teletype one returns to column 1.
    EXPECT_EQ(Cursor(), std::make_pair(kind == 0 ? 5 : 1, 3)) << kind;
  }
  EXPECT_EQ(bells, 0);
}

TEST_F(ConsoleTest, ClrscrFillsInTheCurrentAttributeAndHomesTheCursor) {
  gotoxy(30, 12);
  textbackground(2);
  clrscr();
  EXPECT_EQ(Cursor(), std::make_pair(1, 1));
  EXPECT_EQ(screen().at(80, 25), (Cell{' ', 0x27}));
}

TEST_F(ConsoleTest, CursorTypeZeroHidesTheCursor) {
  _setcursortype(0);
  EXPECT_FALSE(screen().cursor_visible);
  _setcursortype(2);
  EXPECT_TRUE(screen().cursor_visible);
}

// Plain characters go into a row a run at a time: a text written whole leaves the screen and the
// cursor exactly as the same text written one character a call does, over a coloured bar, across
// column 80, through control bytes and the scroll at row 25.
TEST_F(ConsoleTest, ATextWrittenWholeEqualsItWrittenACharacterAtATime) {
  // The 161 letters d are two rows and one character, so they cross column 80 at least twice from
  // whatever column they start.
  const std::string text = std::string(70, 'a') + "\a\bxyz\r" + std::string(100, 'b') + "\n" +
                           std::string(79, 'c') + "\n\n" + std::string(161, 'd');
  using Write = void (*)(std::string_view);
  for (const Write write : {Write{cputs_attributed}, Write{cputs_teletype},
                            Write{cputs_attributed_text}, Write{cputs_teletype_text}}) {
    Screen screens[2];
    std::pair<int, int> cursors[2];
    for (int way = 0; way < 2; ++way) {
      Reset();
      textbackground(4);
      gotoxy(1, 22);
      // 150 blanks colour row 22 and the first 70 columns of row 23 in 0x47, so the bar ends
      // inside a row. The text then goes out under 0x1E, and a teletype write that set attributes
      // would show.
      cputs_attributed(std::string(150, ' '));
      textbackground(1);
      textcolor(14);
      gotoxy(5, 22);
      if (way == 0) {
        write(text);
      } else {
        for (char c : text) write(std::string_view(&c, 1));
      }
      screens[way] = screen();
      cursors[way] = Cursor();
    }
    EXPECT_EQ(screens[0].cells, screens[1].cells);
    EXPECT_EQ(cursors[0], cursors[1]);
  }
}

// Runs are put 16 characters at a time, the last 16 overlapping those before: a control byte
// at any place in a run, at either end of a block or in the overlap, stops it just there.
TEST_F(ConsoleTest, AControlByteAnywhereInARunStopsItThere) {
  using Write = void (*)(std::string_view);
  for (const Write write : {Write{cputs_attributed}, Write{cputs_teletype},
                            Write{cputs_attributed_text}, Write{cputs_teletype_text}}) {
    // The text starts in column 2, so 79 characters fill the row exactly to column 80 and 78 stop
    // one short; the other lengths lie at or next to multiples of 16.
    for (const size_t length : {15, 16, 17, 31, 32, 33, 47, 63, 78, 79}) {
      // With at equal to length no control byte is placed, so the unbroken run is checked too.
      for (size_t at = 0; at <= length; ++at) {
        for (const char control : {'\n', '\r', '\a'}) {
          std::string text;
          for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
          if (at < length) text[at] = control;
          Screen screens[2];
          for (int way = 0; way < 2; ++way) {
            Reset();
            // Cells of many colours under the text, which the teletype keeps.
            for (int x = 1; x <= kColumns; ++x) {
              textbackground(x % 8);
              gotoxy(x, 3);
              cputs_attributed(" ");
            }
            textcolor(14);
            textbackground(1);
            gotoxy(2, 3);
            if (way == 0) {
              write(text);
            } else {
              for (char c : text) write(std::string_view(&c, 1));
            }
            screens[way] = screen();
          }
          ASSERT_EQ(screens[0].cells, screens[1].cells)
              << length << " characters, control " << static_cast<int>(control) << " at " << at;
          ASSERT_EQ(screens[0].cursor_x, screens[1].cursor_x);
          ASSERT_EQ(screens[0].cursor_y, screens[1].cursor_y);
        }
      }
    }
  }
}

}  // namespace
}  // namespace console
