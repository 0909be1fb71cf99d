#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "console/codepage.h"
#include "console/console.h"
#include "keyboard/keyboard.h"
#include "pc/scripted_machine.h"
#include "viewer/screen_test_fixture.h"
#include "viewer/viewer.h"

namespace viewer {
namespace {

using pc::ScanCode;

// The help text by row below the top edge, as the user reads it.
const std::vector<std::pair<int, std::string>> kHelpText = {
    {1, "            СИСТЕМА  ПОМОЩИ"},
    {4, "              Управление"},
    {5, " Перемещение:"},
    {6, " ПОСТРОЧНО-клавиши курсора ВВЕРХ/ВНИЗ"},
    {7, " ПОСТРАНИЧНО-клавиши PageUp/PageDown"},
    {8, " Выбор: клавиша Enter"},
    {9, " Возврат: клавиша Esc"},
    {21, " chitalka 1.0: читалка книг по главам"},
    {22, " по мотивам программы для DOS, 2026"},
};

size_t Columns(const std::string& utf8) {
  size_t n = 0;
  for (char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

// The first n characters of UTF-8 text.
std::string Prefix(const std::string& utf8, size_t n) {
  size_t i = 0;
  for (size_t seen = 0; i < utf8.size(); ++i) {
    if ((utf8[i] & 0xC0) != 0x80 && seen++ == n) break;
  }
  return utf8.substr(0, i);
}

// `count` cells from (x, y) along the row, as UTF-8.
std::string Cells(const console::Screen& s, int x, int y, int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += static_cast<char>(s.at(x + i, y).ch);
  return console::Cp866TextToUtf8(bytes);
}

class HelpTest : public ScreenTest {
 protected:
  // Runs the box; true when it was closed, false when it was still up as the script ran out.
  bool Box(uint8_t x, uint8_t y, uint8_t x1, uint8_t y1, uint8_t c) {
    return Closed([&] { BoxHelp(x, y, x1, y1, c); });
  }
  // The same for the box opened by `key`.
  bool BoxHeld(uint8_t x, uint8_t y, uint8_t x1, uint8_t y1, uint8_t c, uint8_t key) {
    return Closed([&] { BoxHelpHeld(x, y, x1, y1, c, key); });
  }
  static bool Closed(const std::function<void()>& box) {
    try {
      box();
      return true;
    } catch (const pc::ScriptEnded&) {
      return false;
    }
  }

  // Fills the screen with a pattern, so that a call that draws nothing can be told.
  static void Scribble() {
    console::textcolor(5);
    console::textbackground(3);
    for (int y = 1; y <= 24; ++y) {
      console::gotoxy(1, y);
      console::cprintf("%s", std::string(80, static_cast<char>('A' + y)).c_str());
    }
    console::textcolor(7);
    console::textbackground(0);
  }

  static bool Blank(const console::Screen& s) {
    for (int y = 1; y <= 25; ++y) {
      for (int x = 1; x <= 80; ++x) {
        if (s.at(x, y) != console::Cell{' ', 0x07}) return false;
      }
    }
    return true;
  }

  static bool HasBox(const console::Screen& s) { return s.at(21, 1).ch == 201; }
};

// The contents screen's call, drawn after text in various colours: only the frame takes colour c;
// the text keeps the foreground that was in force, on the black of the cleared screen.
TEST_F(HelpTest, ContentsScreenBoxFrameAndText) {
  struct Case {
    int foreground_before;
    int background_before;
    uint8_t text_attr;
  } cases[] = {{7, 0, 0x07}, {14, 4, 0x0E}};
  for (const auto& c : cases) {
    Fresh();
    Scribble();
    console::textcolor(c.foreground_before);
    console::textbackground(c.background_before);
    machine.Press(0, ScanCode::kF1);  // held: the box waits
    EXPECT_FALSE(Box(21, 1, 39, 23, 2));
    const console::Screen& s = console::screen();
    const std::string name = "foreground " + std::to_string(c.foreground_before);

    EXPECT_EQ(Cells(s, 21, 1, 1), "╔") << name;
    EXPECT_EQ(Cells(s, 60, 1, 1), "╗") << name;
    EXPECT_EQ(Cells(s, 21, 24, 1), "╚") << name;
    EXPECT_EQ(Cells(s, 60, 24, 1), "╝") << name;
    std::string edge;
    for (int i = 0; i < 38; ++i) edge += "═";
    EXPECT_EQ(Cells(s, 22, 24, 38), edge) << name;
    for (int y = 2; y <= 23; ++y) {
      EXPECT_EQ(Cells(s, 21, y, 1), "║") << name << " row " << y;
      EXPECT_EQ(Cells(s, 60, y, 1), "║") << name << " row " << y;
    }
    // The top edge, the text rows and the blank rows inside the frame.
    EXPECT_EQ(Cells(s, 22, 1, 38), edge) << name;
    for (int row = 1; row <= 22; ++row) {
      std::string text;
      for (const auto& [r, t] : kHelpText) {
        if (r == row) text = t;
      }
      ASSERT_LE(Columns(text), 38u) << text;
      EXPECT_EQ(Cells(s, 22, 1 + row, 38), text + std::string(38 - Columns(text), ' '))
          << name << " row " << 1 + row;
    }
    for (int y = 1; y <= 25; ++y) {
      for (int x = 1; x <= 80; ++x) {
        const bool frame =
            (x == 21 || x == 60) ? y <= 24 : (x > 21 && x < 60 && (y == 1 || y == 24));
        const bool inside = x > 21 && x < 60 && y > 1 && y < 24;
        if (frame) {
          ASSERT_EQ(s.at(x, y).attr, 0x02) << name << " " << x << "," << y;
        } else {
          ASSERT_EQ(s.at(x, y).attr, c.text_attr) << name << " " << x << "," << y;
        }
        if (!frame && !inside) {
          ASSERT_EQ(s.at(x, y).ch, ' ') << name << " " << x << "," << y;
        }
      }
    }
  }
}

TEST_F(HelpTest, RefusedCallsLeaveTheScreenAlone) {
  struct Case {
    uint8_t x, y, x1, y1;
  } cases[] = {{0, 1, 39, 23},  {21, 0, 39, 23}, {21, 1, 0, 23},  {21, 1, 39, 0},
               {21, 1, 39, 26}, {21, 1, 81, 23}, {80, 1, 10, 10}, {1, 25, 10, 10}};
  for (const auto& c : cases) {
    Fresh();
    Scribble();
    const console::Screen before = console::screen();
    machine.Press(0, ScanCode::kF1);  // held: a box that was drawn would wait
    EXPECT_TRUE(Box(c.x, c.y, c.x1, c.y1, 2))
        << +c.x << "," << +c.y << "," << +c.x1 << "," << +c.y1;
    EXPECT_EQ(console::screen().cells, before.cells) << +c.x << "," << +c.y;
  }
}

// The widest and tallest boxes the checks let through run off the screen: what falls off it is
// left out, and nothing scrolls the screen.
TEST_F(HelpTest, BoxesPastTheScreenEdgesAreDrawnAsFarAsTheyFit) {
  struct Case {
    uint8_t x, y, x1, y1;
  } cases[] = {{1, 1, 80, 10}, {1, 1, 10, 25}, {79, 24, 80, 25}, {41, 2, 39, 23}};
  for (const auto& c : cases) {
    Fresh();
    const std::string name = std::to_string(c.x) + "," + std::to_string(c.y) + "," +
                             std::to_string(c.x1) + "," + std::to_string(c.y1);
    machine.Press(0, ScanCode::kF1);
    EXPECT_FALSE(Box(c.x, c.y, c.x1, c.y1, 2)) << name;
    const console::Screen& s = console::screen();
    EXPECT_EQ(Cells(s, c.x, c.y, 1), "╔") << name;  // not scrolled away
    EXPECT_EQ(s.at(80, 25).ch, ' ') << name;        // a write there would have scrolled
    const int right = c.x + c.x1;
    const int bottom = c.y + c.y1;
    if (right <= 80 && bottom < 25) {
      EXPECT_EQ(Cells(s, right, bottom, 1), "╝") << name;
    }
    if (bottom <= 25) {
      EXPECT_EQ(Cells(s, c.x, bottom, 1), "╚") << name;
    }
    if (right <= 80) {
      EXPECT_EQ(Cells(s, right, c.y, 1), "╗") << name;
    }
    // Text rows that fall on the screen start at x + 1, cut at the screen's edge.
    for (const auto& [row, text] : kHelpText) {
      const int y = c.y + row;
      if (y > 25) continue;
      const int room = (y == 25 ? 79 : 80) - c.x;
      const size_t shown = std::min<size_t>(Columns(text), static_cast<size_t>(room));
      EXPECT_EQ(Cells(s, c.x + 1, y, static_cast<int>(shown)), Prefix(text, shown))
          << name << " row " << y;
    }
  }
}

// The text rows follow y alone: over a small frame and below it.
TEST_F(HelpTest, SmallFrameKeepsTheTextRowsOfItsTopRow) {
  machine.Press(0, ScanCode::kF1);
  EXPECT_FALSE(Box(21, 1, 20, 5, 2));
  const console::Screen& s = console::screen();
  EXPECT_EQ(Cells(s, 21, 1, 1), "╔");
  EXPECT_EQ(Cells(s, 41, 1, 1), "╗");
  EXPECT_EQ(Cells(s, 21, 6, 1), "╚");
  EXPECT_EQ(Cells(s, 41, 6, 1), "╝");
  for (const auto& [row, text] : kHelpText) {
    EXPECT_EQ(Cells(s, 22, 1 + row, static_cast<int>(Columns(text))), text) << "row " << 1 + row;
    // Over the bottom edge (row 6) the text keeps the frame's green.
    EXPECT_EQ(s.at(22, 1 + row).attr, 1 + row == 6 ? 0x02 : 0x07) << "row " << 1 + row;
  }
  // Text written over the right edge takes its place and keeps its green.
  EXPECT_EQ(Cells(s, 41, 5, 1), "л");
  EXPECT_EQ(s.at(41, 5).attr, 0x02);
  EXPECT_EQ(Cells(s, 41, 3, 1), "║");
  EXPECT_EQ(Cells(s, 21, 10, 1), " ");  // no edge below the frame
}

// How long the box stays, by what the keyboard does: the key that opened it (F1, or h) held keeps
// it; after that a keystroke of another key closes it; keys that give no keystroke (Shift) and the
// key's own release do not. Opened by h, F1 is another key: it closes the box, and a held F1 no
// longer keeps it once h is let go.
TEST_F(HelpTest, StaysWhileItsKeyIsHeldThenUntilAnotherKeystroke) {
  struct Case {
    ScanCode opened_by;
    const char* name;
    std::function<void(pc::ScriptedMachine&)> script;
    uint64_t closed_at;
  } cases[] = {
      {ScanCode::kF1, "held, then Down",
       [](pc::ScriptedMachine& m) {
         m.Hold(0, 2000, ScanCode::kF1);
         m.Tap(3000, ScanCode::kDown);
       },
       3000},
      {ScanCode::kF1, "another key while F1 is still held",
       [](pc::ScriptedMachine& m) {
         m.Hold(0, 2000, ScanCode::kF1);
         m.Press(1200, ScanCode::kA);
       },
       1200},
      // kitty sent its last repeat and the release in one read: the repeat's keystroke ends the
      // wait, and the port still shows F1 when it is read after it.
      {ScanCode::kF1, "the last repeat and the release together",
       [](pc::ScriptedMachine& m) {
         m.Press(0, ScanCode::kF1);
         for (uint64_t t = 500; t < 1000; t += 33) m.Repeat(t, ScanCode::kF1);
         m.Together(1000, {{ScanCode::kF1, pc::KeyAction::kRepeat},
                           {ScanCode::kF1, pc::KeyAction::kRelease}});
         m.Tap(3000, ScanCode::kDown);
       },
       3000},
      {ScanCode::kF1, "Shift alone does not close it",
       [](pc::ScriptedMachine& m) {
         m.Hold(0, 700, ScanCode::kF1);
         m.Tap(1000, ScanCode::kLeftShift);
         m.Tap(1500, ScanCode::kCtrl);
         m.Tap(2500, ScanCode::kEsc);
       },
       2500},
      {ScanCode::kH, "held, then Down",
       [](pc::ScriptedMachine& m) {
         m.Hold(0, 2000, ScanCode::kH);
         m.Tap(3000, ScanCode::kDown);
       },
       3000},
      {ScanCode::kH, "a terminal without releases, h repeating",
       [](pc::ScriptedMachine& m) {
         m.HoldKeystrokes(0, 2000, ScanCode::kH);
         m.KeystrokeAt(3000, ScanCode::kLeft);
       },
       3000},
      {ScanCode::kH, "F1 while h is held",
       [](pc::ScriptedMachine& m) {
         m.Hold(0, 2000, ScanCode::kH);
         m.Press(1200, ScanCode::kF1);
       },
       1200},
      {ScanCode::kH, "F1 after h is let go",
       [](pc::ScriptedMachine& m) {
         m.Hold(0, 700, ScanCode::kH);
         m.Tap(1500, ScanCode::kF1);
       },
       1500},
      {ScanCode::kH, "the last repeat and the release together",
       [](pc::ScriptedMachine& m) {
         m.Press(0, ScanCode::kH);
         for (uint64_t t = 500; t < 1000; t += 33) m.Repeat(t, ScanCode::kH);
         m.Together(1000, {{ScanCode::kH, pc::KeyAction::kRepeat},
                           {ScanCode::kH, pc::KeyAction::kRelease}});
         m.Tap(3000, ScanCode::kDown);
       },
       3000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opened_by == ScanCode::kF1 ? "opened by F1" : "opened by h");
    Fresh();
    c.script(machine);
    if (c.opened_by == ScanCode::kF1) {
      EXPECT_TRUE(Box(21, 1, 39, 23, 2)) << c.name;
    } else {
      EXPECT_TRUE(BoxHeld(21, 1, 39, 23, 2, pc::MakeCode(c.opened_by))) << c.name;
    }
    EXPECT_EQ(machine.now(), c.closed_at) << c.name;
    EXPECT_TRUE(Blank(console::screen())) << c.name;
    EXPECT_EQ(console::current_attribute(), 0x07) << c.name;
    // Shown all along until then.
    ASSERT_FALSE(frames.empty()) << c.name;
    for (const Frame& f : frames) {
      if (f.at < c.closed_at) {
        EXPECT_TRUE(HasBox(f.screen)) << c.name << " at " << f.at;
      }
    }
  }
}

TEST_F(HelpTest, QuickTapShowsTheBoxOnlyWhileItIsDrawn) {
  machine.Tap(0, ScanCode::kF1, 10);
  machine.Delay(20);
  ASSERT_EQ(keyboard::Read_scan(), 0x3B);  // the contents screen's read that saw F1
  // Released before the box is asked for.
  EXPECT_TRUE(Box(21, 1, 39, 23, 2));
  EXPECT_EQ(machine.now(), 20u);
  EXPECT_TRUE(Blank(console::screen()));
  ASSERT_FALSE(frames.empty());
  EXPECT_TRUE(HasBox(frames.back().screen));  // shown once, as the port was read
  EXPECT_EQ(frames.back().at, 20u);
}

}  // namespace
}  // namespace viewer
