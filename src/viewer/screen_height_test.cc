// The screen's height following the terminal's, on the scripted machine: the contents screen and
// the chapter view at 24, 25 and 40 rows, and resizes while each screen and the help box are up.
#include "viewer/screen_height.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/codepage.h"
#include "console/console.h"
#include "pc/memory_source.h"
#include "pc/scripted_machine.h"
#include "support/expected_screens.h"
#include "viewer/contents_table.h"
#include "viewer/screen_test_fixture.h"
#include "viewer/viewer.h"

namespace viewer {
namespace {

using pc::ScanCode;
using test_support::ChapterStatus;
using test_support::kBarColours;
using test_support::kContentsStatus;
using test_support::kPlainColours;
using test_support::kStatusColours;

std::string Number(int i) {
  std::string n = std::to_string(i);
  return std::string(5 - n.size(), '0') + n;
}

std::string RowText(const console::Screen& s, int y) {
  std::string bytes;
  for (int x = 1; x <= console::kColumns; ++x) bytes += static_cast<char>(s.at(x, y).ch);
  return console::Cp866TextToUtf8(bytes);
}

std::string Trim(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

pc::Stream TextStream(std::string bytes) {
  return pc::MemoryStream(std::move(bytes), pc::StreamMode::kText);
}

// "entry 00000", "entry 00001", ... as a contents file.
std::string ContentsFile(int count) {
  std::string head;
  for (int i = 0; i < count; ++i) head += "entry " + Number(i) + "\r\n";
  return head;
}

// "line 00000", "line 00001", ... as a document.
std::string Document(int count) {
  std::string doc;
  for (int i = 0; i < count; ++i) doc += "line " + Number(i) + "\r\n";
  return doc;
}

// The number on a row that starts with `word`, or -1.
int NumberOn(const console::Screen& s, int y, const std::string& word) {
  const std::string text = RowText(s, y);
  if (text.rfind(word + " ", 0) != 0) return -1;
  return std::stoi(text.substr(word.size() + 1, 5));
}

class ScreenHeightTest : public ScreenTest {
 protected:
  // Runs the contents screen on `count` entries, with a chapter view that only clears the screen
  // and the real help box, until the script runs out.
  void RunContents(int count) {
    pc::Stream fhead = TextStream(ContentsFile(count));
    const ContentsTable table = ReadContents(fhead);
    const std::vector<int32_t> kursor(static_cast<size_t>(count) + 1, 0);
    pc::Stream ftext = TextStream("");
    SubScreens sub_screens;
    sub_screens.text_view = [](const std::vector<int32_t>&, int32_t, pc::Stream&) {
      console::clrscr();
    };
    sub_screens.box_help = BoxHelpHeld;
    try {
      ContentsScreen(table, kursor, ftext, sub_screens);
      ADD_FAILURE() << "the contents screen ended";
    } catch (const pc::ScriptEnded&) {
    }
  }

  // Runs a chapter of `lines` lines until the script runs out.
  void RunChapter(int lines) {
    const std::string doc = Document(lines);
    pc::Stream ftext = TextStream(doc);
    try {
      TextView({0, static_cast<int32_t>(doc.size())}, 0, ftext);
      ADD_FAILURE() << "the chapter view ended";
    } catch (const pc::ScriptEnded&) {
    }
  }

  // Every cell of a contents screen of `rows` rows: entries from yd on the rows above the status
  // line, the bar on row y, the status line below the last entry, blanks below it.
  static void ExpectContents(const console::Screen& s, int rows, int count, int yd, int y,
                             const std::string& name, bool status_line = true) {
    ASSERT_EQ(s.rows(), rows) << name;
    const int shown = std::min(count, rows - 1);
    for (int row = 1; row <= rows; ++row) {
      std::string text;
      uint8_t attr = kPlainColours;
      int coloured = 0;
      if (row <= shown) {
        text = "entry " + Number(yd + row - 1);
        attr = row == y ? kBarColours : kPlainColours;
        coloured = 79;
      } else if (row == shown + 1 && status_line) {
        text = kContentsStatus;
        attr = kStatusColours;
        coloured = 51;
      }
      EXPECT_EQ(Trim(RowText(s, row)), text) << name << " row " << row;
      for (int x = 1; x <= console::kColumns; ++x) {
        ASSERT_EQ(s.at(x, row).attr, x <= coloured ? attr : kPlainColours)
            << name << " cell " << x << "," << row;
      }
    }
  }

  // A chapter page of `rows` rows: lines from yd above the status line with its page number.
  static void ExpectChapter(const console::Screen& s, int rows, int lines, int yd, int page,
                            const std::string& name) {
    ASSERT_EQ(s.rows(), rows) << name;
    const int shown = std::min(lines, rows - 1);
    for (int row = 1; row <= shown; ++row) {
      EXPECT_EQ(NumberOn(s, row, "line"), yd + row - 1) << name << " row " << row;
    }
    const std::string status = Trim(RowText(s, shown + 1));
    EXPECT_EQ(status, ChapterStatus(page)) << name;
    EXPECT_EQ(s.at(1, shown + 1).attr, kStatusColours) << name;
    for (int row = shown + 2; row <= rows; ++row) EXPECT_EQ(Trim(RowText(s, row)), "") << name;
  }

  // Runs the contents screen on `count` entries with the real chapter view and help box; chapter
  // 0 is a document of `lines` lines, the others are empty.
  void RunBook(int count, int lines) {
    pc::Stream fhead = TextStream(ContentsFile(count));
    const ContentsTable table = ReadContents(fhead);
    const std::string doc = Document(lines);
    std::vector<int32_t> kursor(static_cast<size_t>(count) + 1, static_cast<int32_t>(doc.size()));
    kursor[0] = 0;
    pc::Stream ftext = TextStream(doc);
    try {
      ContentsScreen(table, kursor, ftext, SubScreens{TextView, BoxHelpHeld, ReadChapters});
      ADD_FAILURE() << "the contents screen ended";
    } catch (const pc::ScriptEnded&) {
    }
  }

  // The search prompt on the last of `rows` rows, in the status line's colours, with `typed`
  // after it and the cursor shown right after the text.
  static void ExpectPrompt(const console::Screen& s, int rows, const std::string& typed,
                           const std::string& name) {
    ASSERT_EQ(s.rows(), rows) << name;
    EXPECT_EQ(Trim(RowText(s, rows)), "Поиск: " + typed) << name;
    for (int x = 1; x <= console::kColumns - 1; ++x) {
      ASSERT_EQ(s.at(x, rows).attr, kStatusColours) << name << " cell " << x;
    }
    EXPECT_TRUE(s.cursor_visible) << name;
    EXPECT_EQ(s.cursor_y, rows) << name;
    EXPECT_EQ(s.cursor_x, 8 + typed.size()) << name;
  }

  // The rows above the last of `rows`: chapter lines from 0, or entries from 0 with the bar on
  // row `bar`.
  static void ExpectLinesAbove(const console::Screen& s, int rows, const std::string& name) {
    ASSERT_EQ(s.rows(), rows) << name;
    for (int row = 1; row < rows; ++row) {
      EXPECT_EQ(NumberOn(s, row, "line"), row - 1) << name << " row " << row;
    }
  }
  static void ExpectEntriesAbove(const console::Screen& s, int rows, int bar,
                                 const std::string& name) {
    ASSERT_EQ(s.rows(), rows) << name;
    for (int row = 1; row < rows; ++row) {
      EXPECT_EQ(NumberOn(s, row, "entry"), row - 1) << name << " row " << row;
      EXPECT_EQ(s.at(1, row).attr, row == bar ? kBarColours : kPlainColours)
          << name << " row " << row;
    }
  }
};

TEST_F(ScreenHeightTest, TheMachineGivesTheTerminalsHeightFrom80x24Up) {
  struct Case {
    int columns, rows, screen_rows;
  } cases[] = {
      {80, 25, 25}, {80, 24, 24}, {120, 40, 40}, {80, 23, 40}, {79, 30, 40},
      {80, 300, 255}, {200, 60, 60},
  };
  machine.SetSize(120, 40);
  for (const auto& c : cases) {
    const int before = console::rows();
    machine.SetSize(c.columns, c.rows);
    // Too small a terminal keeps the height it had: the screen is not shown meanwhile.
    EXPECT_EQ(machine.ScreenRows(), c.screen_rows) << c.columns << " x " << c.rows;
    EXPECT_EQ(FollowTerminalHeight(), c.screen_rows != before) << c.columns << " x " << c.rows;
    EXPECT_EQ(console::rows(), c.screen_rows);
    EXPECT_EQ(ListRows(), c.screen_rows - 1);
    EXPECT_FALSE(FollowTerminalHeight());
  }
}

// 100 entries paged through to the end and back, the bar on row 3, at each height: the list
// fills the rows above the status line, which is on the last row.
TEST_F(ScreenHeightTest, ContentsPageKeysAtEachHeight) {
  struct Case {
    int rows;
    std::vector<int> downs, ups;
  } cases[] = {
      {24, {22, 44, 66, 77, 77}, {55, 33, 11, 0, 0}},
      {25, {23, 46, 69, 76, 76}, {53, 30, 7, 0, 0}},
      {40, {38, 61, 61, 61, 61}, {23, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    Fresh();
    machine.SetSize(80, c.rows);
    machine.Tap(100, ScanCode::kDown);
    machine.Tap(200, ScanCode::kDown);
    uint64_t t = 1000;
    for (size_t i = 0; i < c.downs.size(); ++i) machine.Tap(t += 1000, ScanCode::kPageDown);
    for (size_t i = 0; i < c.ups.size(); ++i) machine.Tap(t += 1000, ScanCode::kPageUp);
    RunContents(100);
    t = 1000;
    const std::string name = std::to_string(c.rows) + " rows";
    for (size_t i = 0; i < c.downs.size(); ++i) {
      ExpectContents(ShownAt((t += 1000) + 900), c.rows, 100, c.downs[i], 3,
                     name + " PageDown " + std::to_string(i));
    }
    for (size_t i = 0; i < c.ups.size(); ++i) {
      ExpectContents(ShownAt((t += 1000) + 900), c.rows, 100, c.ups[i], 3,
                     name + " PageUp " + std::to_string(i));
    }
  }
}

// 100 lines paged through and back at each height: a page is R rows, the page keys move by R - 1.
TEST_F(ScreenHeightTest, ChapterPageKeysAndPageNumbersAtEachHeight) {
  struct Step {
    int yd, page;
  };
  struct Case {
    int rows;
    std::vector<Step> downs, ups;
  } cases[] = {
      {24, {{22, 1}, {44, 2}, {66, 3}, {77, 4}}, {{55, 3}, {33, 2}, {11, 1}, {0, 1}}},
      {25, {{23, 1}, {46, 2}, {69, 3}, {76, 4}}, {{53, 3}, {30, 2}, {7, 1}, {0, 1}}},
      {40, {{38, 1}, {61, 2}, {61, 2}, {61, 2}}, {{23, 1}, {0, 1}, {0, 1}, {0, 1}}},
  };
  for (const auto& c : cases) {
    Fresh();
    machine.SetSize(80, c.rows);
    uint64_t t = 0;
    for (size_t i = 0; i < c.downs.size(); ++i) machine.Tap(t += 1000, ScanCode::kPageDown);
    for (size_t i = 0; i < c.ups.size(); ++i) machine.Tap(t += 1000, ScanCode::kPageUp);
    RunChapter(100);
    const std::string name = std::to_string(c.rows) + " rows";
    ExpectChapter(ShownAt(900), c.rows, 100, 0, 1, name + " first page");
    t = 0;
    for (const Step& s : c.downs) {
      ExpectChapter(ShownAt((t += 1000) + 900), c.rows, 100, s.yd, s.page, name + " down");
    }
    for (const Step& s : c.ups) {
      ExpectChapter(ShownAt((t += 1000) + 900), c.rows, 100, s.yd, s.page, name + " up");
    }
  }
}

TEST_F(ScreenHeightTest, AShortChapterAndAShortListEndAboveTheStatusLineAtAnyHeight) {
  for (int rows : {24, 40}) {
    Fresh();
    machine.SetSize(80, rows);
    machine.Tap(100, ScanCode::kPageDown);
    RunChapter(10);
    ExpectChapter(console::screen(), rows, 10, 0, 1, std::to_string(rows) + " rows, chapter");
    Fresh();
    machine.SetSize(80, rows);
    machine.Hold(100, 3000, ScanCode::kDown);
    RunContents(30);
    // At 24 rows the list scrolls to its last entry; at 40 the bar stops on it.
    const int yd = rows == 24 ? 7 : 0;
    ExpectContents(console::screen(), rows, 30, yd, 30 - yd, std::to_string(rows) + " rows, list");
  }
}

// The bar stays on its entry through every resize, and a return to the first height brings the
// first picture back when nothing had to move.
TEST_F(ScreenHeightTest, ResizingTheContentsScreenKeepsTheEntryUnderTheBar) {
  struct Resize {
    int rows;
    int yd, y;  // expected after it
  };
  struct Case {
    const char* name;
    std::vector<ScanCode> keys;
    int yd, y;  // before the first resize, at 25 rows
    std::vector<Resize> resizes;
  } cases[] = {
      {"bar near the top", {ScanCode::kDown, ScanCode::kDown, ScanCode::kPageDown}, 23, 3,
       {{40, 23, 3}, {24, 23, 3}, {25, 23, 3}}},
      {"list at its end, bar on top", {ScanCode::kPageDown, ScanCode::kPageDown, ScanCode::kPageDown,
        ScanCode::kPageDown}, 76, 1, {{40, 61, 16}, {25, 61, 16}}},
      {"list at its end", {ScanCode::kPageDown, ScanCode::kPageDown, ScanCode::kPageDown,
        ScanCode::kPageDown, ScanCode::kUp}, 75, 1, {{24, 75, 1}, {40, 61, 15}}},
  };
  for (const auto& c : cases) {
    Fresh();
    uint64_t t = 0;
    for (ScanCode key : c.keys) machine.Tap(t += 500, key);
    const uint64_t settled = t + 2000;
    std::vector<uint64_t> at;
    for (const Resize& r : c.resizes) {
      t += 2000;
      machine.ResizeAt(t, 80, r.rows);
      at.push_back(t);
    }
    RunContents(100);
    ExpectContents(ShownAt(settled - 100), 25, 100, c.yd, c.y, c.name);
    for (size_t i = 0; i < c.resizes.size(); ++i) {
      const Resize& r = c.resizes[i];
      ExpectContents(ShownAt(at[i] + 100), r.rows, 100, r.yd, r.y,
                     std::string(c.name) + " at " + std::to_string(r.rows));
    }
  }
}

TEST_F(ScreenHeightTest, ABarBelowTheNewLastRowMovesUpWithItsEntry) {
  machine.SetSize(80, 40);
  for (int i = 0; i < 30; ++i) machine.Tap(100 + 100 * i, ScanCode::kDown);  // bar on row 31
  machine.ResizeAt(4000, 80, 24);
  machine.ResizeAt(5000, 80, 40);
  RunContents(100);
  ExpectContents(ShownAt(3900), 40, 100, 0, 31, "before");
  // Entry 30 on the last list row.
  ExpectContents(ShownAt(4100), 24, 100, 8, 23, "at 24 rows");
  // Growing back keeps that list: the bar's entry is on the screen.
  ExpectContents(ShownAt(5100), 40, 100, 8, 23, "at 40 rows again");
}

// A resize in the middle of a chapter keeps its top row; at its end, the text keeps reaching the
// status line.
TEST_F(ScreenHeightTest, ResizingTheChapterViewKeepsItsTopRow) {
  struct Resize {
    int rows, yd, page;
  };
  struct Case {
    const char* name;
    int page_downs;
    std::vector<Resize> resizes;
  } cases[] = {
      {"the middle", 2, {{40, 46, 2}, {24, 46, 3}, {25, 46, 2}}},
      {"the end", 4, {{40, 61, 2}, {24, 61, 3}, {25, 61, 3}}},
      {"the top", 0, {{24, 0, 1}, {40, 0, 1}}},
  };
  for (const auto& c : cases) {
    Fresh();
    uint64_t t = 0;
    for (int i = 0; i < c.page_downs; ++i) machine.Tap(t += 500, ScanCode::kPageDown);
    const uint64_t settled = t + 1000;
    std::vector<uint64_t> at;
    for (const Resize& r : c.resizes) {
      machine.ResizeAt(t += 2000, 80, r.rows);
      at.push_back(t);
    }
    RunChapter(100);
    const int yd = std::min(23 * c.page_downs, 76);
    ExpectChapter(ShownAt(settled), 25, 100, yd, yd / 24 + 1, c.name);
    for (size_t i = 0; i < c.resizes.size(); ++i) {
      const Resize& r = c.resizes[i];
      ExpectChapter(ShownAt(at[i] + 100), r.rows, 100, r.yd, r.page,
                    std::string(c.name) + " at " + std::to_string(r.rows));
    }
  }
}

TEST_F(ScreenHeightTest, AResizeInTheHelpBoxDrawsTheBoxAgainAndItStays) {
  machine.Tap(100, ScanCode::kF1);
  machine.ResizeAt(1000, 120, 40);
  machine.ResizeAt(2000, 80, 24);
  machine.Tap(3000, ScanCode::kDown);  // closes the box, then moves the bar
  RunContents(10);
  for (const auto& [at, rows] : {std::pair{900, 25}, {1100, 40}, {2100, 24}}) {
    const console::Screen& s = ShownAt(at);
    const std::string name = std::to_string(rows) + " rows";
    ASSERT_EQ(s.rows(), rows) << name;
    EXPECT_EQ(s.at(21, 1).ch, 201) << name;
    EXPECT_EQ(s.at(60, 1).ch, 187) << name;
    EXPECT_EQ(s.at(21, 24).ch, 200) << name;
    EXPECT_EQ(s.at(60, 24).ch, 188) << name;
    EXPECT_EQ(s.at(21, 24).attr, kStatusColours) << name;  // the frame is green
    EXPECT_EQ(Trim(RowText(s, 2)), std::string(20, ' ') + "║            СИСТЕМА  ПОМОЩИ" +
                                       std::string(11, ' ') + "║")
        << name;
    for (int row = 25; row <= rows; ++row) EXPECT_EQ(Trim(RowText(s, row)), "") << name;
  }
  ExpectContents(console::screen(), 24, 10, 0, 2, "after the box");
}

// A resize while the search prompt waits for keys: the chapter is drawn again at the new height
// and the prompt comes back on the new status row with what was typed so far; typing goes on
// there, and Enter shows the match, Esc the chapter's own status line, at that height.
TEST_F(ScreenHeightTest, AResizeWhileTheChaptersSearchPromptIsOpenBringsItBackOnTheNewStatusRow) {
  struct Size {
    int columns, rows;
    int screen_rows;  // what the screen has after it
  };
  struct Case {
    const char* name;
    Size first, second;
    bool esc;
  } cases[] = {
      {"grow to 40, shrink to 80 x 24", {80, 40, 40}, {80, 24, 24}, false},
      {"shrink to 80 x 24, back to 25", {80, 24, 24}, {80, 25, 25}, false},
      {"too small, then 120 x 30", {80, 20, 25}, {120, 30, 30}, false},
      {"grow to 40, shrink to 80 x 24, Esc", {80, 40, 40}, {80, 24, 24}, true},
  };
  for (const auto& c : cases) {
    Fresh();
    console::_setcursortype(0);  // as the contents screen leaves it
    machine.Tap(500, ScanCode::kSlash);
    machine.Type(700, "line 0005");                           // one character every 100 ms
    machine.ResizeAt(1050, c.first.columns, c.first.rows);    // "line" typed
    machine.ResizeAt(1350, c.second.columns, c.second.rows);  // "line 00" typed
    machine.Tap(1800, c.esc ? ScanCode::kEsc : ScanCode::kEnter);
    RunChapter(100);
    const std::string name = c.name;
    ExpectPrompt(ShownAt(1090), c.first.screen_rows, "line", name + ", first");
    ExpectLinesAbove(ShownAt(1090), c.first.screen_rows, name + ", first");
    ExpectPrompt(ShownAt(1390), c.second.screen_rows, "line 00", name + ", second");
    ExpectLinesAbove(ShownAt(1390), c.second.screen_rows, name + ", second");
    ExpectPrompt(ShownAt(1790), c.second.screen_rows, "line 0005", name + ", typed");
    const int rows = c.second.screen_rows;
    const console::Screen& after = ShownAt(2100);
    EXPECT_FALSE(after.cursor_visible) << name;
    if (c.esc) {
      ExpectChapter(after, rows, 100, 0, 1, name + ", Esc");
      continue;
    }
    // "line 00050" on top, "line 0005" of it in the bar's colours.
    ExpectChapter(after, rows, 100, 50, 50 / (rows - 1) + 1, name + ", found");
    for (int x = 1; x <= 78; ++x) {
      EXPECT_EQ(after.at(x, 1).attr, x <= 9 ? kBarColours : kPlainColours) << name << " cell " << x;
    }
  }
}

// The same on the contents screen, and "Не найдено" after it: the note follows each resize to
// the new status row, through the wait for the release of the Enter that searched, until a key.
TEST_F(ScreenHeightTest, TheContentsPromptAndItsNotFoundFollowEachResize) {
  machine.Tap(100, ScanCode::kDown);  // the bar on row 2, the status line shown
  machine.Tap(500, ScanCode::kSlash);
  machine.Type(700, "zz");
  machine.ResizeAt(950, 80, 40);
  machine.Press(1200, ScanCode::kEnter);  // nothing in the book has "zz"
  machine.ResizeAt(1300, 80, 24);
  machine.Release(1500, ScanCode::kEnter);
  machine.ResizeAt(1700, 80, 40);
  machine.Tap(2000, ScanCode::kUp);
  RunContents(100);
  ExpectPrompt(ShownAt(990), 40, "zz", "prompt at 40");
  ExpectEntriesAbove(ShownAt(990), 40, 2, "prompt at 40");
  for (const auto& [at, rows] : {std::pair{1250, 40}, {1350, 24}, {1750, 40}}) {
    const console::Screen& s = ShownAt(at);
    const std::string name = "note at " + std::to_string(rows);
    ExpectEntriesAbove(s, rows, 2, name);
    EXPECT_EQ(Trim(RowText(s, rows)), "Не найдено") << name;
    EXPECT_EQ(s.at(1, rows).attr, kStatusColours) << name;
  }
  ExpectContents(ShownAt(2100), 40, 100, 0, 1, "after the next key");
}

TEST_F(ScreenHeightTest, EscClosingTheContentsPromptAfterAResizeLeavesTheNewStatusLine) {
  machine.Tap(100, ScanCode::kDown);
  machine.Tap(500, ScanCode::kSlash);
  machine.Type(700, "zz");
  machine.ResizeAt(950, 80, 24);
  machine.Tap(1200, ScanCode::kEsc);
  RunContents(100);
  ExpectPrompt(ShownAt(990), 24, "zz", "prompt at 24");
  ExpectContents(ShownAt(1500), 24, 100, 0, 2, "after Esc");
  EXPECT_FALSE(ShownAt(1500).cursor_visible);
}

// A resize during a held key's first half-second shows the screen at the new height at once, and
// the key repeats just as it would have: the same moves at the same times.
TEST_F(ScreenHeightTest, AResizeWhileAHeldKeyWaitsToRepeatRedrawsAtOnceAndKeepsThePace) {
  for (const bool chapter : {false, true}) {
    const std::string screen = chapter ? "chapter" : "contents";
    std::vector<std::vector<std::pair<uint64_t, int>>> moves;
    for (const bool resize : {false, true}) {
      Fresh();
      machine.Hold(100, 1500, ScanCode::kDown);
      if (resize) machine.ResizeAt(300, 80, 40);
      if (chapter) {
        RunChapter(100);
      } else {
        RunContents(100);
      }
      if (resize) {
        const console::Screen& s = ShownAt(305);
        if (chapter) {
          ExpectChapter(s, 40, 100, 1, 1, screen + " at 40");
        } else {
          ExpectContents(s, 40, 100, 0, 2, screen + " at 40");
        }
      }
      // What moved when: the top line, or the entry under the bar.
      std::vector<std::pair<uint64_t, int>> seen;
      for (const Frame& f : frames) {
        int value = NumberOn(f.screen, 1, "line");
        if (!chapter) {
          for (int row = 1; row <= f.screen.rows(); ++row) {
            if (f.screen.at(1, row).attr == kBarColours) value = NumberOn(f.screen, row, "entry");
          }
        }
        if (seen.empty() || seen.back().second != value) seen.emplace_back(f.at, value);
      }
      moves.push_back(seen);
    }
    EXPECT_GT(moves[0].size(), 20u) << screen << ": the key repeated";
    EXPECT_EQ(moves[0], moves[1]) << screen;
  }
}

// The waits for a key to be let go: an Esc held in the chapter view (first its pacing, then the
// wait for its release as the view is left), an Esc that closed the help box held on the contents
// screen, and an Enter held from starting the program.
TEST_F(ScreenHeightTest, AResizeWhileAKeyIsWaitedForToBeLetGoRedrawsAtOnce) {
  machine.Tap(100, ScanCode::kEnter);
  machine.Press(1000, ScanCode::kEsc);
  machine.ResizeAt(1200, 80, 40);  // Esc's pacing
  machine.ResizeAt(1700, 80, 24);  // the chapter waits for Esc to come up
  machine.Release(2000, ScanCode::kEsc);
  RunBook(100, 100);
  ExpectChapter(ShownAt(1250), 40, 100, 0, 1, "chapter at 40");
  ExpectChapter(ShownAt(1750), 24, 100, 0, 1, "chapter at 24");
  ExpectContents(ShownAt(2100), 24, 100, 0, 1, "back on the contents");

  Fresh();
  machine.Tap(100, ScanCode::kF1);
  machine.Press(1000, ScanCode::kEsc);  // closes the box; the contents wait for its release
  machine.ResizeAt(1300, 80, 40);
  machine.Release(2000, ScanCode::kEsc);
  machine.Tap(2500, ScanCode::kDown);
  RunBook(100, 100);
  ExpectContents(ShownAt(1350), 40, 100, 0, 1, "contents under a held Esc");
  ExpectContents(ShownAt(2600), 40, 100, 0, 2, "the program goes on");

  Fresh();
  machine.Press(0, ScanCode::kEnter);  // held from the shell
  machine.ResizeAt(300, 80, 40);
  machine.Release(1000, ScanCode::kEnter);
  RunBook(100, 100);
  ExpectContents(ShownAt(350), 40, 100, 0, 1, "first paint at 40", /*status_line=*/false);
  ExpectContents(ShownAt(1100), 40, 100, 0, 1, "the Enter opened nothing", false);
}

// A terminal too small for the screen shows a notice instead, and keys do nothing behind it: a
// key held as the terminal becomes too small is taken as let go there, so its repeats move
// nothing, on the screen or off it, and it acts again once pressed again.
TEST_F(ScreenHeightTest, AKeyHeldWhileTheTerminalIsTooSmallActsNoMore) {
  for (const bool chapter : {false, true}) {
    const std::string screen = chapter ? "chapter" : "contents";
    Fresh();
    machine.Hold(100, 3000, ScanCode::kDown);  // repeating from 600 on
    machine.ResizeAt(300, 80, 20);
    machine.ResizeAt(2000, 80, 25);
    machine.Tap(3500, ScanCode::kDown);
    if (chapter) {
      RunChapter(100);
      ExpectChapter(ShownAt(2900), 25, 100, 1, 1, screen + " back at 25");
      ExpectChapter(ShownAt(3400), 25, 100, 1, 1, screen + " after the release");
      ExpectChapter(ShownAt(3600), 25, 100, 2, 1, screen + " pressed again");
    } else {
      RunContents(100);
      ExpectContents(ShownAt(2900), 25, 100, 0, 2, screen + " back at 25");
      ExpectContents(ShownAt(3400), 25, 100, 0, 2, screen + " after the release");
      ExpectContents(ShownAt(3600), 25, 100, 0, 3, screen + " pressed again");
    }
  }
}

}  // namespace
}  // namespace viewer
