// Search, Home and End, and the next and previous chapter, on the scripted machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/codepage.h"
#include "console/console.h"
#include "keyboard/keyboard.h"
#include "pc/memory_source.h"
#include "pc/scripted_machine.h"
#include "support/expected_screens.h"
#include "viewer/screen_test_fixture.h"
#include "viewer/viewer.h"

namespace viewer {
namespace {

using pc::ScanCode;
using test_support::kPlainColours;
using test_support::kStatusColours;

// A match shows in the bar's colours.
constexpr uint8_t kMarkColours = test_support::kBarColours;
constexpr int kRows = 24;  // text rows above the status line

std::string Cp866(std::string_view utf8) {
  std::string out;
  for (size_t pos = 0; pos < utf8.size();) {
    const auto ch = console::NextUtf8(utf8, pos);
    out += static_cast<char>(*console::Cp866Of(*ch));
  }
  return out;
}

std::string Filler(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "line %05d", i);
  return text;
}

std::string RowText(const console::Screen& s, int y, int from = 1, int to = 78) {
  std::string text;
  for (int x = from; x <= to; ++x) text += static_cast<char>(s.at(x, y).ch);
  return console::Cp866TextToUtf8(text);
}

// The row with the cells in the bar's colours shown as '#', the rest as '.'.
std::string MarksOn(const console::Screen& s, int y) {
  std::string marks;
  for (int x = 1; x <= 80; ++x) marks += s.at(x, y).attr == kMarkColours ? '#' : '.';
  return marks;
}

std::string Marks(int from_column, int count) {
  std::string marks(80, '.');
  marks.replace(static_cast<size_t>(from_column - 1), static_cast<size_t>(count),
                static_cast<size_t>(count), '#');
  return marks;
}

std::string Status(const console::Screen& s, int y) { return RowText(s, y, 1, 79); }

size_t Chars(const std::string& utf8) {
  size_t n = 0;
  for (const char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

std::string Padded79(const std::string& utf8) { return utf8 + std::string(79 - Chars(utf8), ' '); }

// The chapter view's status line, with a note in the run of equals signs after the first one.
std::string ChapterStatus(int page, const std::string& note = "") {
  const std::string keys = "|= Оглавление - Esc ";
  const std::string tail = " Страница - " + std::to_string(page) + "  ";
  if (note.empty()) return Padded79(keys + std::string(42, '=') + tail);
  return Padded79(keys + "= " + note + " " + std::string(42 - 3 - Chars(note), '=') + tail);
}

// The filler line on the top text row, or -1.
int TopLine(const console::Screen& s) {
  const std::string text = RowText(s, 1);
  if (text.rfind("line ", 0) != 0) return -1;
  return std::stoi(text.substr(5, 5));
}

// Sixty lines, fillers but for five: line 5 "Ёлка и ЕЛЬ", line 30 "needle" from its 76th character
// (so across its two rows), lines 40 and 50 "word", line 55 "Word". Rows: line k is row k up to
// 30, row k + 1 after it; 61 rows, the last page from row 37.
std::string SearchBook() {
  std::string doc;
  for (int i = 0; i < 60; ++i) {
    std::string line = Filler(i);
    if (i == 5) line = Cp866("Ёлка и ЕЛЬ");
    if (i == 30) line = std::string(75, 'x') + "needle" + std::string(10, 'y');
    if (i == 40) line = "a word on line forty";
    if (i == 50) line = "word on line fifty";
    if (i == 55) line = "Word";
    doc += line + "\r\n";
  }
  return doc;
}

class SearchViewTest : public ScreenTest {
 protected:
  bool View(const std::string& bytes, const std::vector<int32_t>& kursor, int32_t poz = 0) {
    doc_ = std::make_unique<pc::Stream>(std::make_unique<pc::MemorySource>(bytes),
                                        pc::StreamMode::kText);
    try {
      shown_last_ = ReadChapters(kursor, poz, *doc_, nullptr);
      return true;
    } catch (const pc::ScriptEnded&) {
      return false;
    }
  }
  bool View(const std::string& bytes) {
    return View(bytes, {0, static_cast<int32_t>(bytes.size())});
  }

  // '/', the text typed, Enter: from `at` on, 1,000 ms in all for up to five characters.
  uint64_t Search(uint64_t at, const std::string& utf8, ScanCode opener = ScanCode::kSlash) {
    machine.Tap(at, opener);
    machine.Type(at + 100, utf8, 100, 40);
    const uint64_t enter = at + 200 + 100 * utf8.size();
    machine.Tap(enter, ScanCode::kEnter);
    return enter + 200;
  }

  std::unique_ptr<pc::Stream> doc_;
  int32_t shown_last_ = -1;
};

TEST_F(SearchViewTest, TableOfSearches) {
  struct Step {
    enum Kind { kSearch, kNext, kPrevious, kEnd } kind;
    std::string text;      // for kSearch
    int yd;                // the row on top
    std::string top_text;  // how it begins
    std::vector<std::pair<int, std::string>> marks;  // screen row, its marks
    std::string note;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // On the last page (yd 37) the three matches of "word" stand on screen rows 5, 15 and 20.
  const std::vector<std::pair<int, std::string>> words = {
      {5, Marks(3, 4)}, {15, Marks(1, 4)}, {20, Marks(1, 4)}};
  const std::vector<Case> cases = {
      {"Ё and both cases of Cyrillic",
       {{Step::kSearch, "ёлКа", 5, "Ёлка и ЕЛЬ", {{1, Marks(1, 4)}}, ""},
        {Step::kSearch, "ель", 5, "Ёлка и ЕЛЬ", {{1, Marks(8, 3)}}, ""}}},
      {"е is not ё", {{Step::kSearch, "елка", 0, "line 00000", {}, "Не найдено"}}},
      {"a match across a wrapped row",
       {{Step::kSearch, "NEEDLE", 30, std::string(75, 'x') + "nee",
         {{1, Marks(76, 3)}, {2, Marks(1, 3)}}, ""}}},
      {"a match on the top row",
       {{Step::kSearch, "line 00000", 0, "line 00000", {{1, Marks(1, 10)}}, ""}}},
      {"no further than the last page, every match on it marked",
       {{Step::kSearch, "word", 37, "line 00036", words, ""}}},
      {"n to the last match, then round to the top",
       {{Step::kSearch, "word", 37, "line 00036", words, ""},
        {Step::kNext, "", 37, "line 00036", words, ""},
        {Step::kNext, "", 37, "line 00036", words, ""},
        {Step::kNext, "", 37, "line 00036", words, "с начала главы"},
        {Step::kNext, "", 37, "line 00036", words, ""}}},
      {"N before the first match goes round to the end, then back",
       {{Step::kSearch, "word", 37, "line 00036", words, ""},
        {Step::kPrevious, "", 37, "line 00036", words, "с конца главы"},
        {Step::kPrevious, "", 37, "line 00036", words, ""},
        {Step::kPrevious, "", 37, "line 00036", words, ""},
        {Step::kPrevious, "", 37, "line 00036", words, "с конца главы"}}},
      {"the only match, found again round the end",
       {{Step::kSearch, "ёлка", 5, "Ёлка и ЕЛЬ", {{1, Marks(1, 4)}}, ""},
        {Step::kNext, "", 5, "Ёлка и ЕЛЬ", {{1, Marks(1, 4)}}, "с начала главы"},
        {Step::kPrevious, "", 5, "Ёлка и ЕЛЬ", {{1, Marks(1, 4)}}, "с конца главы"}}},
      {"from the end round to the top",
       {{Step::kEnd, "", 37, "line 00036", {}, ""},
        {Step::kSearch, "ёлка", 5, "Ёлка и ЕЛЬ", {{1, Marks(1, 4)}}, "с начала главы"}}},
      {"a phrase over a line end: its first row on top, marked on both rows, n and N round",
       {{Step::kSearch, "00012 line 00013", 12, "line 00012", {{1, Marks(6, 5)}, {2, Marks(1, 10)}},
         ""},
        {Step::kNext, "", 12, "line 00012", {{1, Marks(6, 5)}, {2, Marks(1, 10)}},
         "с начала главы"},
        {Step::kPrevious, "", 12, "line 00012", {{1, Marks(6, 5)}, {2, Marks(1, 10)}},
         "с конца главы"}}},
      {"a phrase onto the first row of a long line",
       {{Step::kSearch, "00029 xxx", 29, "line 00029", {{1, Marks(6, 5)}, {2, Marks(1, 3)}}, ""}}},
      {"a blank ending the text typed is no line end",
       {{Step::kSearch, "00012 ", 0, "line 00000", {}, "Не найдено"}}},
      {"no match anywhere: nothing moves",
       {{Step::kEnd, "", 37, "line 00036", {}, ""},
        {Step::kSearch, "absent", 37, "line 00036", {}, "Не найдено"}}},
  };
  for (const Case& c : cases) {
    Fresh();
    std::vector<uint64_t> checks;
    uint64_t at = 1000;
    for (const Step& step : c.steps) {
      switch (step.kind) {
        case Step::kSearch:
          at = Search(at, step.text);
          break;
        case Step::kNext:
          machine.Tap(at, ScanCode::kN);
          at += 300;
          break;
        case Step::kPrevious:
          machine.Type(at, "N");
          at += 300;
          break;
        case Step::kEnd:
          machine.Tap(at, ScanCode::kEnd);
          at += 300;
          break;
      }
      checks.push_back(at + 400);
      at += 700;
    }
    EXPECT_FALSE(View(SearchBook())) << c.name;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      const console::Screen& s = ShownAt(checks[i]);
      const std::string where = std::string(c.name) + ", step " + std::to_string(i + 1);
      EXPECT_EQ(RowText(s, 1).substr(0, step.top_text.size()), step.top_text) << where;
      for (int y = 1; y <= kRows; ++y) {
        std::string want(80, '.');
        for (const auto& [row, marks] : step.marks) {
          if (row == y) want = marks;
        }
        EXPECT_EQ(MarksOn(s, y), want) << where << ", row " << y;
      }
      EXPECT_EQ(Status(s, 25), ChapterStatus(step.yd / kRows + 1, step.note)) << where;
    }
  }
}

TEST_F(SearchViewTest, MarksAndTheNoteGoWithTheNextKeyThatActs) {
  const uint64_t found = Search(1000, "ёлка");
  machine.Tap(found + 500, ScanCode::kDown);
  EXPECT_FALSE(View(SearchBook()));
  const console::Screen& before = ShownAt(found + 400);
  EXPECT_EQ(MarksOn(before, 1), Marks(1, 4));
  const console::Screen& after = ShownAt(found + 1400);
  EXPECT_EQ(TopLine(after), 6);
  for (int y = 1; y <= kRows; ++y) {
    for (int x = 1; x <= 78; ++x) ASSERT_EQ(after.at(x, y).attr, kPlainColours) << x << "," << y;
  }
  EXPECT_EQ(Status(after, 25), ChapterStatus(1));
}

TEST_F(SearchViewTest, NotFoundStaysUntilTheNextKeyEvenOneThatDoesNothing) {
  const uint64_t searched = Search(1000, "absent");
  machine.Tap(searched + 500, ScanCode::kUp);  // at the top: does nothing
  EXPECT_FALSE(View(SearchBook()));
  EXPECT_EQ(Status(ShownAt(searched + 400), 25), ChapterStatus(1, "Не найдено"));
  EXPECT_EQ(Status(ShownAt(searched + 1400), 25), ChapterStatus(1));
  EXPECT_EQ(TopLine(ShownAt(searched + 1400)), 0);
}

TEST_F(SearchViewTest, PromptEditing) {
  struct Case {
    const char* name;
    std::function<uint64_t(pc::ScriptedMachine&)> keys;  // returns when to look
    std::string prompt;                                  // shown on the status row
  };
  const std::vector<Case> cases = {
      {"typed text after the prompt",
       [](pc::ScriptedMachine& m) {
         m.Tap(1000, ScanCode::kSlash);
         m.Type(1200, "Ёж 1");
         return 2000;
       },
       "Поиск: Ёж 1"},
      {"F7 opens it too",
       [](pc::ScriptedMachine& m) {
         m.Tap(1000, ScanCode::kF7);
         m.Type(1200, "ab");
         return 2000;
       },
       "Поиск: ab"},
      {"Backspace takes the last character away, and nothing on an empty prompt",
       [](pc::ScriptedMachine& m) {
         m.Tap(1000, ScanCode::kSlash);
         m.Tap(1100, ScanCode::kBackspace);
         m.Type(1200, "abc");
         m.Tap(1600, ScanCode::kBackspace);
         m.Tap(1700, ScanCode::kBackspace);
         m.Type(1800, "x");
         return 2000;
       },
       "Поиск: ax"},
      {"a character code page 866 lacks adds nothing",
       [](pc::ScriptedMachine& m) {
         m.Tap(1000, ScanCode::kSlash);
         m.Type(1200, "a");
         m.At(1300, {ScanCode::kE, pc::KeyAction::kPress, 0, false, U'€'});
         m.At(1340, {ScanCode::kE, pc::KeyAction::kRelease});
         m.Type(1400, "b");
         return 2000;
       },
       "Поиск: ab"},
      {"sixty characters at the most",
       [](pc::ScriptedMachine& m) {
         m.Tap(1000, ScanCode::kSlash);
         m.Type(1100, std::string(65, 'q'), 20, 10);
         return 3000;
       },
       "Поиск: " + std::string(60, 'q')},
      {"a paste of two lines as one, without the line end copied with them",
       [](pc::ScriptedMachine& m) {
         m.Tap(1000, ScanCode::kSlash);
         m.Paste(1200, U"Ёлка и\r\nель\r\n");
         return 2000;
       },
       "Поиск: Ёлка и ель"},
      {"typed and pasted text in the order they came, Esc and Enter in a paste as nothing",
       [](pc::ScriptedMachine& m) {
         m.Tap(1000, ScanCode::kSlash);
         m.Type(1200, "a");
         m.Paste(1400, U"b\x1b\rc");
         m.Type(1500, "d");
         return 2000;
       },
       "Поиск: ab cd"},
      {"a paste past sixty characters, the rest dropped",
       [](pc::ScriptedMachine& m) {
         m.Tap(1000, ScanCode::kSlash);
         m.Type(1200, "ab");
         m.Paste(1400, std::u32string(70, U'q'));
         return 2000;
       },
       "Поиск: ab" + std::string(58, 'q')},
  };
  for (const Case& c : cases) {
    Fresh();
    const uint64_t look = c.keys(machine);
    EXPECT_FALSE(View(SearchBook())) << c.name;
    const console::Screen& s = ShownAt(look);
    EXPECT_EQ(Status(s, 25), Padded79(c.prompt)) << c.name;
    for (int x = 1; x <= 79; ++x) EXPECT_EQ(s.at(x, 25).attr, kStatusColours) << c.name << " " << x;
    EXPECT_TRUE(s.cursor_visible) << c.name;
    EXPECT_EQ(s.cursor_y, 25) << c.name;
    EXPECT_EQ(s.cursor_x, Chars(c.prompt) + 1) << c.name;
    EXPECT_EQ(TopLine(s), 0) << c.name;
  }
}

// Outside the prompt a paste is nothing: its ] / Esc and Enter do not act, and a key held while
// it comes scrolls as it would have without it, whether the terminal reports releases or not.
TEST_F(SearchViewTest, APasteOutsideThePromptIsNothingEvenWhileAKeyIsHeld) {
  for (const bool reported : {true, false}) {
    auto tops = [&](bool paste) {
      Fresh();
      if (reported) {
        machine.Hold(1000, 2500, ScanCode::kDown);
      } else {
        machine.HoldKeystrokes(1000, 2500, ScanCode::kDown);
      }
      if (paste) {
        machine.Paste(800, U"]]/n");
        machine.Paste(1700, U"]/\x1b\r");
        machine.Paste(2700, U"\x1b");
      }
      machine.Tap(3500, ScanCode::kUp);
      EXPECT_FALSE(View(SearchBook()));
      std::vector<int> shown;
      for (uint64_t at = 500; at <= 4500; at += 25) shown.push_back(TopLine(ShownAt(at)));
      return shown;
    };
    const std::vector<int> without = tops(false);
    EXPECT_GT(without[(3000 - 500) / 25], 10) << "the held key did not scroll";
    EXPECT_EQ(tops(true), without) << (reported ? "releases reported" : "keystrokes only");
  }
}

TEST_F(SearchViewTest, EscClosesThePromptAndLeavesTheViewAsItWas) {
  machine.Tap(1000, ScanCode::kPageDown);
  machine.Tap(2000, ScanCode::kSlash);
  machine.Type(2200, "word");
  machine.Hold(3000, 3600, ScanCode::kEsc);  // held: still only closes the prompt
  machine.Tap(4500, ScanCode::kDown);
  EXPECT_FALSE(View(SearchBook()));
  const console::Screen before = ShownAt(1900);
  const console::Screen& closed = ShownAt(4400);
  for (int y = 1; y <= 25; ++y) {
    for (int x = 1; x <= 79; ++x) {
      ASSERT_EQ(closed.at(x, y), before.at(x, y)) << x << "," << y;
    }
  }
  EXPECT_EQ(closed.cursor_visible, before.cursor_visible);
  EXPECT_EQ(closed.cursor_x, before.cursor_x);
  EXPECT_EQ(closed.cursor_y, before.cursor_y);
  EXPECT_EQ(TopLine(ShownAt(5400)), 24);  // still the chapter view, and its keys work
}

// Home and End: the first page and the last, max(0, num_str - R), on chapters of 0, 1, R, R + 1
// and 1,000 rows; each is paced like the other keys.
TEST_F(SearchViewTest, HomeAndEndInChapters) {
  for (const int lines : {0, 1, kRows, kRows + 1, 1000}) {
    Fresh();
    std::string doc;
    for (int i = 0; i < lines; ++i) doc += Filler(i) + "\r\n";
    machine.Tap(1000, ScanCode::kEnd);
    machine.Tap(2000, ScanCode::kHome);
    machine.Tap(3000, ScanCode::kEnd);
    machine.Hold(4000, 6000, ScanCode::kHome);
    EXPECT_FALSE(View(doc)) << lines;
    const int last_top = lines > kRows ? lines - kRows : 0;
    const int shown = std::min(lines, kRows);
    const int status_row = shown + 1;
    const std::vector<std::pair<uint64_t, int>> tops = {
        {1500, last_top}, {2500, 0}, {3500, last_top}, {4500, 0}, {5900, 0}};
    for (const auto& [at, top] : tops) {
      const console::Screen& s = ShownAt(at);
      if (lines > 0) {
        EXPECT_EQ(TopLine(s), top) << lines << " lines at " << at;
        EXPECT_EQ(RowText(s, shown).substr(0, 10), Filler(top + shown - 1)) << lines;
      }
      EXPECT_EQ(Status(s, status_row), ChapterStatus(top / kRows + 1)) << lines << " at " << at;
    }
  }
  // Held, Home acts once, waits the half second and then acts once a pass: one frame each time.
  Fresh();
  std::string doc;
  for (int i = 0; i < 100; ++i) doc += Filler(i) + "\r\n";
  machine.Hold(1000, 1400, ScanCode::kHome);
  EXPECT_FALSE(View(doc));
  EXPECT_EQ(frames.size(), 2u);  // the first paint and the one press; 400 ms is no repeat
}

// Three chapters "one", "two", "three"; ']' and '[' step between them, never past the ends, and
// the chapter shown last is what the view gives back.
TEST_F(SearchViewTest, NextAndPreviousChapter) {
  const std::string doc = "one\r\ntwo a\r\ntwo b\r\nthree\r\n";
  const std::vector<int32_t> kursor = {0, 5, 19, 26};
  struct Case {
    const char* name;
    int32_t start;
    std::vector<ScanCode> keys;
    std::vector<std::string> tops;  // after each key
    int32_t last;
  };
  const std::vector<Case> cases = {
      {"on and back", 0, {ScanCode::kRightBracket, ScanCode::kRightBracket, ScanCode::kLeftBracket},
       {"two a", "three", "two a"}, 1},
      {"not past the last", 2, {ScanCode::kRightBracket}, {"three"}, 2},
      {"not before the first", 0, {ScanCode::kLeftBracket}, {"one"}, 0},
      {"from the first back and on", 1, {ScanCode::kLeftBracket, ScanCode::kLeftBracket,
                                         ScanCode::kRightBracket},
       {"one", "one", "two a"}, 1},
  };
  for (const Case& c : cases) {
    Fresh();
    uint64_t at = 1000;
    for (const ScanCode key : c.keys) machine.Tap(at += 1000, key);
    machine.Tap(at + 1000, ScanCode::kEsc);
    EXPECT_TRUE(View(doc, kursor, c.start)) << c.name;
    EXPECT_EQ(shown_last_, c.last) << c.name;
    for (size_t i = 0; i < c.keys.size(); ++i) {
      const console::Screen& s = ShownAt(2500 + 1000 * i);
      EXPECT_EQ(RowText(s, 1).substr(0, c.tops[i].size()), c.tops[i]) << c.name << " " << i;
      const int rows = c.tops[i] == "two a" ? 2 : 1;
      EXPECT_EQ(Status(s, rows + 1), ChapterStatus(1)) << c.name << " " << i;
      EXPECT_EQ(RowText(s, rows + 2), std::string(78, ' ')) << c.name << " " << i;
    }
  }
}

// Shift+F7 goes to the next match as n does; F7 alone still opens the prompt. The keystroke of
// Shift+F7 carries the BIOS's own code for it.
TEST_F(SearchViewTest, ShiftF7FindsTheNextMatch) {
  const uint64_t found = Search(1000, "word");
  machine.Tap(found + 300, ScanCode::kPageUp);
  machine.At(found + 1000, {ScanCode::kF7, pc::KeyAction::kPress, pc::kModShift});
  machine.At(found + 1040, {ScanCode::kF7, pc::KeyAction::kRelease, pc::kModShift});
  machine.Tap(found + 2000, ScanCode::kF7);
  EXPECT_FALSE(View(SearchBook()));
  // PageUp went back to the top; Shift+F7 searches from its top row again: line 40 on row 5 of
  // the last page.
  const console::Screen& again = ShownAt(found + 1900);
  EXPECT_EQ(RowText(again, 1).substr(0, 10), "line 00036");
  EXPECT_EQ(MarksOn(again, 5), Marks(3, 4));
  EXPECT_EQ(Status(ShownAt(found + 2500), 25), Padded79("Поиск: "));
  EXPECT_EQ(pc::ShiftedFunctionScan(ScanCode::kF7), 0x5A);
}

TEST_F(SearchViewTest, NAndNInTheNextChapterSearchThere) {
  const std::string doc = "word one\r\nnone\r\nthe word two\r\n";
  const std::vector<int32_t> kursor = {0, 16, 30};
  const uint64_t found = Search(1000, "word");
  machine.Tap(found + 500, ScanCode::kRightBracket);
  machine.Tap(found + 1500, ScanCode::kN);
  EXPECT_FALSE(View(doc, kursor, 0));
  EXPECT_EQ(MarksOn(ShownAt(found + 400), 1), Marks(1, 4));
  EXPECT_EQ(MarksOn(ShownAt(found + 1400), 1), std::string(80, '.'));
  EXPECT_EQ(MarksOn(ShownAt(found + 2400), 1), Marks(5, 4));
}

}  // namespace
}  // namespace viewer

namespace viewer {
namespace {

ContentsTable Titles(int count) {
  ContentsTable table;
  for (int i = 0; i < count; ++i) table.Add("Chapter " + std::to_string(i));
  return table;
}

// The entry on a list row, by the number in its title, or -1.
int EntryOn(const console::Screen& s, int y) {
  const std::string text = RowText(s, y, 1, 20);
  if (text.rfind("Chapter ", 0) != 0) return -1;
  return std::stoi(text.substr(8));
}

int BarRow(const console::Screen& s) {
  for (int y = 1; y <= 25; ++y) {
    if (s.at(1, y).attr == kMarkColours) return y;
  }
  return 0;
}

struct Opened {
  int32_t poz;
  bool with_match;
  std::string pattern;
  int64_t match;
};

class ContentsSearchTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    opened_.clear();
    sub_screens_.text_view = [this](const std::vector<int32_t>&, int32_t poz, pc::Stream&) {
      opened_.push_back({poz, false, "", 0});
      console::clrscr();
    };
    sub_screens_.box_help = [](uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {};
    sub_screens_.read_chapters = [this](const std::vector<int32_t>&, int32_t poz, pc::Stream&,
                                        const ChapterOpening* opening) {
      opened_.push_back({poz, opening != nullptr, opening && opening->pattern ? opening->pattern->text() : "",
                         opening ? opening->match : 0});
      console::clrscr();
      return go_to_ >= 0 ? go_to_ : poz;
    };
  }

  // Runs the contents screen on `entries` titles over a document of one line a chapter.
  bool Show(const ContentsTable& entries, const std::vector<std::string>& lines) {
    std::string bytes;
    kursor_.clear();
    for (const std::string& line : lines) {
      kursor_.push_back(static_cast<int32_t>(bytes.size()));
      bytes += line + "\r\n";
    }
    while (kursor_.size() < entries.size() + 1) kursor_.push_back(static_cast<int32_t>(bytes.size()));
    doc_ = std::make_unique<pc::Stream>(std::make_unique<pc::MemorySource>(bytes),
                                        pc::StreamMode::kText);
    try {
      ContentsScreen(entries, kursor_, *doc_, sub_screens_);
      return true;
    } catch (const pc::ScriptEnded&) {
      return false;
    }
  }

  uint64_t Search(uint64_t at, const std::string& utf8) {
    machine.Tap(at, ScanCode::kSlash);
    machine.Type(at + 100, utf8, 100, 40);
    const uint64_t enter = at + 200 + 100 * utf8.size();
    machine.Tap(enter, ScanCode::kEnter);
    return enter + 200;
  }

  SubScreens sub_screens_;
  std::vector<Opened> opened_;
  int32_t go_to_ = -1;
  std::vector<int32_t> kursor_;
  std::unique_ptr<pc::Stream> doc_;
};

// Home: the first entry, the bar on row 1; End: the last entry on the bottom row with the bar
// on it; on lists of 0, 1, R, R + 1 and 1,000 entries.
TEST_F(ContentsSearchTest, HomeAndEndOnLists) {
  for (const int count : {0, 1, kRows, kRows + 1, 1000}) {
    Fresh();
    SetUp();
    machine.Tap(1000, ScanCode::kEnd);
    machine.Tap(2000, ScanCode::kHome);
    machine.Tap(3000, ScanCode::kDown);
    machine.Tap(4000, ScanCode::kEnd);
    machine.Tap(5000, ScanCode::kUp);
    EXPECT_FALSE(Show(Titles(count), {})) << count;
    if (count == 0) {
      EXPECT_EQ(frames.size(), 1u) << "nothing to move on an empty list";
      continue;
    }
    const int shown = std::min(count, kRows);
    struct Look {
      uint64_t at;
      int top;
      int bar;
    };
    const std::vector<Look> looks = {{1500, count - shown, shown},
                                     {2500, 0, 1},
                                     {3500, 0, std::min(2, shown)},
                                     {4500, count - shown, shown},
                                     {5500, count - shown, std::max(shown - 1, 1)}};
    for (const Look& look : looks) {
      const console::Screen& s = ShownAt(look.at);
      EXPECT_EQ(EntryOn(s, 1), look.top) << count << " at " << look.at;
      EXPECT_EQ(BarRow(s), look.bar) << count << " at " << look.at;
      EXPECT_EQ(EntryOn(s, shown), look.top + shown - 1) << count << " at " << look.at;
    }
  }
}

TEST_F(ContentsSearchTest, SearchesFromTheChapterUnderTheBarOnwardAndRound) {
  struct Case {
    const char* name;
    int downs;  // the bar's entry
    std::string text;
    int32_t chapter;  // opened, or -1 for none
    int64_t match;
  };
  // Chapter k's line starts at 7 k: "zero\r\n" is 6 bytes, so the lines are padded to 5.
  const std::vector<std::string> lines = {"zero ", "one  ", "two  ", "Three", "one  "};
  const std::vector<Case> cases = {
      {"in the chapter under the bar", 1, "ONE", 1, 7},
      {"in a later one", 2, "one", 4, 28},
      {"round to the first", 4, "zero", 0, 0},
      {"any case", 3, "three", 3, 21},
      {"nowhere", 2, "absent", -1, 0},
  };
  for (const Case& c : cases) {
    Fresh();
    SetUp();
    uint64_t at = 1000;
    for (int i = 0; i < c.downs; ++i) machine.Tap(at += 300, ScanCode::kDown);
    const uint64_t done = Search(at + 500, c.text);
    EXPECT_FALSE(Show(Titles(5), lines)) << c.name;
    if (c.chapter < 0) {
      EXPECT_TRUE(opened_.empty()) << c.name;
      const console::Screen& s = ShownAt(done + 400);
      EXPECT_EQ(Status(s, 6), Padded79("Не найдено")) << c.name;
      EXPECT_EQ(BarRow(s), c.downs + 1) << c.name;
      continue;
    }
    ASSERT_EQ(opened_.size(), 1u) << c.name;
    EXPECT_EQ(opened_[0].poz, c.chapter) << c.name;
    EXPECT_TRUE(opened_[0].with_match) << c.name;
    EXPECT_EQ(opened_[0].pattern, Cp866(c.text)) << c.name;
    EXPECT_EQ(opened_[0].match, c.match) << c.name;
    EXPECT_EQ(BarRow(ShownAt(done + 400)), c.chapter + 1) << c.name;
  }
}

TEST_F(ContentsSearchTest, NotFoundStaysUntilTheNextKeyAndEscLeavesTheRowAsItWas) {
  machine.Tap(1000, ScanCode::kDown);
  const uint64_t searched = Search(2000, "absent");
  machine.Tap(searched + 1000, ScanCode::kRight);  // does nothing here
  machine.Tap(searched + 2000, ScanCode::kSlash);
  machine.Type(searched + 2200, "ab");
  machine.Tap(searched + 2600, ScanCode::kEsc);
  machine.Tap(searched + 3600, ScanCode::kDown);
  EXPECT_FALSE(Show(Titles(3), {"a", "b", "c"}));
  const console::Screen status_shown = ShownAt(1500);
  EXPECT_EQ(Status(ShownAt(searched + 500), 4), Padded79("Не найдено"));
  const console::Screen& after_key = ShownAt(searched + 1500);
  const console::Screen& after_esc = ShownAt(searched + 3500);
  for (int x = 1; x <= 79; ++x) {
    EXPECT_EQ(after_key.at(x, 4), status_shown.at(x, 4)) << x;
    EXPECT_EQ(after_esc.at(x, 4), status_shown.at(x, 4)) << x;
  }
  EXPECT_EQ(BarRow(after_esc), 2);  // Esc closed the prompt, not the program
  EXPECT_EQ(BarRow(ShownAt(searched + 4000)), 3);
  EXPECT_TRUE(opened_.empty());
}

// Enter opens through the chapter view that can step to other chapters, and the bar follows to
// the chapter shown last.
TEST_F(ContentsSearchTest, TheBarGoesToTheChapterShownLast) {
  go_to_ = 30;
  machine.Tap(1000, ScanCode::kEnter);
  EXPECT_FALSE(Show(Titles(40), {}));
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].poz, 0);
  EXPECT_FALSE(opened_[0].with_match);
  const console::Screen& s = ShownAt(1500);
  EXPECT_EQ(EntryOn(s, BarRow(s)), 30);
  EXPECT_EQ(EntryOn(s, 1), 16);  // the list scrolled as far as it goes
}

// The whole way with the real chapter view: search from the contents, the chapter opens with the
// match on top and marked, n goes to the next, Esc comes back with the bar on that chapter.
TEST_F(ContentsSearchTest, FromTheContentsIntoTheChapterAndBack) {
  sub_screens_.read_chapters = ReadChapters;
  std::vector<std::string> lines = {"zero"};
  for (int i = 0; i < 40; ++i) lines.push_back(i == 30 || i == 35 ? "the Word" : Filler(i));
  // Chapters: 0 is line 0, 1 is lines 1 to 40.
  const uint64_t done = Search(1000, "word");
  machine.Tap(done + 1000, ScanCode::kN);
  machine.Tap(done + 2000, ScanCode::kEsc);
  ContentsTable titles = Titles(2);
  std::string bytes;
  kursor_ = {0, 6, 0};
  for (const std::string& line : lines) bytes += line + "\r\n";
  kursor_[2] = static_cast<int32_t>(bytes.size());
  doc_ = std::make_unique<pc::Stream>(std::make_unique<pc::MemorySource>(bytes),
                                      pc::StreamMode::kText);
  try {
    ContentsScreen(titles, kursor_, *doc_, sub_screens_);
  } catch (const pc::ScriptEnded&) {
  }
  const console::Screen& opened = ShownAt(done + 500);
  // Chapter 1's rows are Filler(0) to Filler(39) but rows 30 and 35; the first match, on row 30,
  // is past the last page, which starts at row 16.
  EXPECT_EQ(RowText(opened, 1).substr(0, 10), Filler(16));
  EXPECT_EQ(MarksOn(opened, 30 - 16 + 1), Marks(5, 4));
  EXPECT_EQ(MarksOn(opened, 35 - 16 + 1), Marks(5, 4));
  EXPECT_EQ(Status(opened, 25), ChapterStatus(1));
  const console::Screen& back = ShownAt(done + 2500);
  EXPECT_EQ(BarRow(back), 2);
  EXPECT_EQ(EntryOn(back, 1), 0);
}

}  // namespace
}  // namespace viewer
