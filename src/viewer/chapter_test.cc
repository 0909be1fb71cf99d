#include "viewer/chapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console/codepage.h"
#include "console/console.h"
#include "keyboard/keyboard.h"
#include "pc/memory_source.h"
#include "pc/scripted_machine.h"
#include "support/expected_screens.h"
#include "viewer/screen_height.h"
#include "viewer/screen_test_fixture.h"
#include "viewer/viewer.h"

namespace viewer {
namespace {

using pc::ScanCode;

std::string LineText(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "line %05d", i);
  return text;
}

// n lines "line 00000", "line 00001", ... each ended by CR LF.
std::string Lines(int n, int first = 0) {
  std::string doc;
  for (int i = first; i < first + n; ++i) doc += LineText(i) + "\r\n";
  return doc;
}

// What a text row of the screen shows for a row's characters: them, blanks to column 78, and
// columns 79 and 80 left blank by the cleared screen.
std::string Shown(const std::string& row) {
  return row + std::string(80 - row.size(), ' ');
}

std::string RowBytes(const console::Screen& s, int y) {
  std::string text;
  for (int x = 1; x <= console::kColumns; ++x) text += static_cast<char>(s.at(x, y).ch);
  return text;
}

// The status line as the view writes it: two blanks after the number.
std::string StatusText(uint64_t page) {
  return test_support::ChapterStatus(page) + "  ";
}

// The status line as the screen shows it, in UTF-8, trailing blanks kept up to column 79.
std::string StatusOnRow(const console::Screen& s, int y) {
  return console::Cp866TextToUtf8(RowBytes(s, y).substr(0, 79));
}

// Characters in UTF-8 text: the bytes that start one.
size_t Columns(const std::string& utf8) {
  return static_cast<size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string Padded79(const std::string& utf8_status) {
  const size_t shown = Columns(utf8_status);
  return utf8_status + std::string(shown < 79 ? 79 - shown : 0, ' ');
}

// The number in the status line, or -1 when the row does not hold one.
int64_t PageOnRow(const console::Screen& s, int y) {
  const std::string status = StatusOnRow(s, y);
  const std::string mark = "Страница - ";
  const size_t at = status.find(mark);
  if (status.rfind("|= Оглавление - Esc =", 0) != 0 || at == std::string::npos) return -1;
  return std::stoll(status.substr(at + mark.size()));
}

// The line number shown on a row, or -1.
int64_t LineOnRow(const console::Screen& s, int y) {
  const std::string text = RowBytes(s, y);
  if (text.rfind("line ", 0) != 0) return -1;
  return std::stoll(text.substr(5, 5));
}

class ChapterTest : public ScreenTest {
 protected:
  static pc::Stream TextStream(std::string bytes) {
    return pc::MemoryStream(std::move(bytes), pc::StreamMode::kText);
  }

  // Opens chapter poz; true when the view was left, false when it was still up as the script
  // ran out.
  bool View(pc::Stream& doc, const std::vector<int32_t>& kursor, int32_t poz) {
    try {
      TextView(kursor, poz, doc);
      return true;
    } catch (const pc::ScriptEnded&) {
      return false;
    }
  }
  bool View(const std::string& bytes, const std::vector<int32_t>& kursor, int32_t poz = 0) {
    pc::Stream doc = TextStream(bytes);
    return View(doc, kursor, poz);
  }

  // Expects the rows shown (from row 1) and the status line right below them.
  static void ExpectPage(const console::Screen& s, const std::vector<std::string>& rows,
                         uint64_t page, const std::string& name) {
    ASSERT_LE(rows.size(), 24u) << name;
    for (size_t i = 0; i < rows.size(); ++i) {
      const int y = static_cast<int>(i) + 1;
      EXPECT_EQ(RowBytes(s, y), Shown(rows[i])) << name << " row " << y;
      for (int x = 1; x <= 80; ++x)
        ASSERT_EQ(s.at(x, y).attr, 0x07) << name << " " << x << "," << y;
    }
    const int status_row = static_cast<int>(rows.size()) + 1;
    EXPECT_EQ(StatusOnRow(s, status_row), Padded79(StatusText(page))) << name;
    const size_t status_length = std::min<size_t>(79, Columns(StatusText(page)));
    for (int x = 1; x <= static_cast<int>(status_length); ++x) {
      ASSERT_EQ(s.at(x, status_row).attr, 0x02) << name << " column " << x;
    }
    for (int y = status_row + 1; y <= 25; ++y) EXPECT_EQ(RowBytes(s, y), Shown("")) << name;
  }
};

std::vector<std::string> LineRows(int first, int count) {
  std::vector<std::string> rows;
  for (int i = first; i < first + count; ++i) rows.push_back(LineText(i));
  return rows;
}

TEST_F(ChapterTest, FirstPaintShowsUpTo24RowsAndTheStatusLineBelowThem) {
  struct Case {
    int lines;
    int shown;
  } cases[] = {{0, 0}, {10, 10}, {24, 24}, {25, 24}, {100, 24}};
  for (const auto& c : cases) {
    Fresh();
    const std::string doc = Lines(c.lines);
    EXPECT_FALSE(View(doc, {0, static_cast<int32_t>(doc.size())}));
    ExpectPage(console::screen(), LineRows(0, c.shown), 1, std::to_string(c.lines) + " lines");
  }
}

TEST_F(ChapterTest, PageKeysOnAHundredLines) {
  const std::string doc = Lines(100);
  struct Step {
    ScanCode key;
    int yd;
    uint64_t page;
  } steps[] = {{ScanCode::kPageDown, 23, 1}, {ScanCode::kPageDown, 46, 2},
               {ScanCode::kPageDown, 69, 3}, {ScanCode::kPageDown, 76, 4},
               {ScanCode::kPageUp, 53, 3},   {ScanCode::kPageUp, 30, 2},
               {ScanCode::kPageUp, 7, 1},    {ScanCode::kPageUp, 0, 1}};
  uint64_t at = 1000;
  for (const auto& s : steps) machine.Tap(at += 1000, s.key);
  EXPECT_FALSE(View(doc, {0, static_cast<int32_t>(doc.size())}));
  at = 1000;
  for (const auto& s : steps) {
    at += 1000;
    ExpectPage(ShownAt(at + 999), LineRows(s.yd, 24), s.page, "yd " + std::to_string(s.yd));
  }
}

// Held from repeat mode, a key that acts is paced, and the pacing call that sees its release ends
// repeat mode; a key that cannot move is read again at once, with no repaint and no pacing, so
// repeat mode outlives it (Up at the top included, unlike on the contents screen).
TEST_F(ChapterTest, KeysThatCannotMoveCostNoRepaintAndNoPacing) {
  struct Case {
    int lines;
    ScanCode key;
    bool repaints;
    uint8_t flag_after;
    int top_after;
  } cases[] = {
      {10, ScanCode::kDown, false, 1, 0},
      {10, ScanCode::kPageDown, false, 1, 0},
      {10, ScanCode::kUp, false, 1, 0},
      {10, ScanCode::kPageUp, true, 0, 0},
      {24, ScanCode::kPageDown, true, 0, 0},
      {24, ScanCode::kDown, false, 1, 0},
      {100, ScanCode::kUp, false, 1, 0},
      {0, ScanCode::kPageUp, true, 0, -1},
      // Moves once and then cannot: paced only while it moved, so repeat mode stays.
      {25, ScanCode::kDown, true, 1, 1},
  };
  for (const auto& c : cases) {
    Fresh();
    keyboard::flag = 1;
    const std::string name =
        std::to_string(c.lines) + " lines, key " + std::to_string(static_cast<int>(c.key));
    const std::string doc = Lines(c.lines);
    machine.Hold(1000, 3000, c.key);
    EXPECT_FALSE(View(doc, {0, static_cast<int32_t>(doc.size())})) << name;
    if (c.repaints) {
      EXPECT_GE(frames.size(), 2u) << name;
    } else {
      EXPECT_EQ(frames.size(), 1u) << name;
    }
    EXPECT_EQ(keyboard::flag, c.flag_after) << name;
    EXPECT_EQ(LineOnRow(console::screen(), 1), c.top_after) << name;
  }
}

// A key held in repeat mode and let go while the pacing call pauses is let go for that pacing call:
// the release ends repeat mode, and a tap that follows moves one line. The terminal's last repeat
// and the release may come in the same read (the pause does not read the terminal): the repeat
// must not hide the release from the pacing call, or the next key repeats at once.
TEST_F(ChapterTest, AReleaseInThePauseEndsRepeatModeThoughARepeatCameWithIt) {
  for (const bool repeat_with_release : {false, true}) {
    for (uint64_t release = 2300; release < 2340; ++release) {
      Fresh();
      const std::string name = "released at " + std::to_string(release) +
                               (repeat_with_release ? " with a repeat" : " alone");
      const std::string doc = Lines(200);
      machine.Press(1000, ScanCode::kDown);
      for (uint64_t at = 1500; at < release; at += 33) machine.Repeat(at, ScanCode::kDown);
      if (repeat_with_release) {
        machine.Together(release, {{ScanCode::kDown, pc::KeyAction::kRepeat},
                                   {ScanCode::kDown, pc::KeyAction::kRelease}});
      } else {
        machine.Release(release, ScanCode::kDown);
      }
      machine.Tap(release + 300, ScanCode::kUp, 80);
      EXPECT_FALSE(View(doc, {0, static_cast<int32_t>(doc.size())})) << name;
      const int before = LineOnRow(ShownAt(release + 299), 1);
      ASSERT_GT(before, 20) << name;  // it repeated
      EXPECT_EQ(LineOnRow(console::screen(), 1), before - 1) << name;
      EXPECT_EQ(keyboard::flag, 0) << name;
    }
  }
}

// Space, b, j and k scroll as PageDown, PageUp, Down and Up do: the same screens at the same
// moments, tapped and held, paced alike.
TEST_F(ChapterTest, APagersLettersScrollAsTheirKeysDo) {
  struct Case {
    ScanCode letter;
    ScanCode key;
  } cases[] = {{ScanCode::kSpace, ScanCode::kPageDown},
               {ScanCode::kB, ScanCode::kPageUp},
               {ScanCode::kJ, ScanCode::kDown},
               {ScanCode::kK, ScanCode::kUp}};
  const std::string doc = Lines(300);
  auto run = [&](ScanCode key) {
    Fresh();
    // Down the text first, so that the keys up have somewhere to go.
    machine.Tap(1000, ScanCode::kPageDown);
    machine.Tap(2000, ScanCode::kPageDown);
    machine.Tap(3000, key);
    machine.Tap(3300, key);
    machine.Hold(4000, 5500, key);
    EXPECT_FALSE(View(doc, {0, static_cast<int32_t>(doc.size())}));
    std::vector<std::pair<uint64_t, std::vector<console::CellRow>>> shown;
    for (const Frame& f : frames) shown.emplace_back(f.at, f.screen.cells);
    return std::pair{shown, keyboard::flag};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.letter));
    const auto by_key = run(c.key);
    const int top_after_key = LineOnRow(console::screen(), 1);
    const auto by_letter = run(c.letter);
    ASSERT_GT(by_key.first.size(), 5u);  // it moved, tapped and held
    EXPECT_EQ(by_letter.first, by_key.first);
    EXPECT_EQ(by_letter.second, by_key.second);
    EXPECT_EQ(LineOnRow(console::screen(), 1), top_after_key);
  }
}

// Page keys sent in one write page twice, as two taps would.
TEST_F(ChapterTest, KeysThatComeTogetherEachAct) {
  struct Case {
    std::vector<ScanCode> keys;  // tapped, all in one read
    int top_after;
  } cases[] = {
      {{ScanCode::kPageDown, ScanCode::kPageDown}, 46},
      {{ScanCode::kDown, ScanCode::kPageDown}, 24},
      {{ScanCode::kPageDown, ScanCode::kPageDown, ScanCode::kPageUp, ScanCode::kDown}, 24},
  };
  for (const auto& c : cases) {
    Fresh();
    const std::string doc = Lines(100);
    std::vector<pc::KeyEvent> together;
    for (ScanCode key : c.keys) {
      together.push_back({key, pc::KeyAction::kPress});
      together.push_back({key, pc::KeyAction::kRelease});
    }
    machine.Together(500, together);
    EXPECT_FALSE(View(doc, {0, static_cast<int32_t>(doc.size())}));
    EXPECT_EQ(LineOnRow(console::screen(), 1), c.top_after) << c.keys.size() << " keys";
    EXPECT_EQ(machine.now(), 500u);
  }
}

// q (and Q, the same key) goes back as Esc does.
TEST_F(ChapterTest, EscRepaintsWaitsForItsReleaseAndLeavesAClearedScreen) {
  struct Case {
    const char* name;
    ScanCode key;
    uint8_t modifiers;
  } cases[] = {
      {"Esc", ScanCode::kEsc, 0}, {"q", ScanCode::kQ, 0}, {"Q", ScanCode::kQ, pc::kModShift}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    const std::string doc = Lines(30);
    machine.Tap(1000, ScanCode::kPageDown);
    machine.At(2000, {c.key, pc::KeyAction::kPress, c.modifiers});
    machine.Release(4000, c.key);
    EXPECT_TRUE(View(doc, {0, static_cast<int32_t>(doc.size())}));
    EXPECT_EQ(machine.now(), 4000u);  // held past the initial delay: left only on the release
    ExpectPage(ShownAt(3999), LineRows(6, 24), 1, "before the release");
    for (int y = 1; y <= 25; ++y) {
      for (int x = 1; x <= 80; ++x) {
        ASSERT_EQ(console::screen().at(x, y), (console::Cell{' ', 0x07}));
      }
    }
    EXPECT_EQ(console::screen().cursor_x, 1);
    EXPECT_EQ(console::screen().cursor_y, 1);
    EXPECT_EQ(console::current_attribute(), 0x07);
  }
}

// What a chapter holds, by its offsets and the bytes of the document.
TEST_F(ChapterTest, LoadingFollowsTheOffsetsAndTheTextModeRules) {
  const std::string x200(200, 'x');
  struct Case {
    const char* name;
    std::string doc;
    std::vector<int32_t> kursor;
    int32_t poz;
    std::vector<std::string> rows;
  } cases[] = {
      {"equal offsets", Lines(5), {12, 12, 60}, 0, {}},
      {"last chapter to the end of the file", Lines(3), {0, 1'000'000}, 0, LineRows(0, 3)},
      {"a line that starts before the closing offset is read whole",
       "aaaa\r\nbbbbbbbb\r\ncc\r\n",
       {0, 7, 20},
       0,
       {"aaaa", "bbbbbbbb"}},
      {"the line at the closing offset is the next chapter's",
       "aaaa\r\nbbbbbbbb\r\ncc\r\n",
       {0, 6, 20},
       0,
       {"aaaa"}},
      {"a CR inside a line is dropped", "ab\rcd\r\nef\r\n", {0, 11}, 0, {"abcd", "ef"}},
      {"0x1A ends the chapter",
       "one\r\ntwo\x1Athree\r\nfour\r\nfive\r\n",
       {0, 26, 32},
       0,
       {"one", "two"}},
      {"the next chapter loads whole after a seek past the 0x1A",
       "one\r\ntwo\x1Athree\r\nfour\r\nfive\r\n",
       {0, 16, 32},
       1,
       {"four", "five"}},
      {"a long line goes on in the rows below, even past the closing offset",
       "a\r\n" + x200 + "\r\nnext\r\n",
       {0, 4, 500},
       0,
       {"a", std::string(78, 'x'), std::string(78, 'x'), std::string(44, 'x')}},
      {"a line of 78 is one row",
       std::string(78, 'y') + "\r\nz\r\n",
       {0, 83},
       0,
       {std::string(78, 'y'), "z"}},
      {"a line of 79 is two rows",
       std::string(79, 'y') + "\r\nz\r\n",
       {0, 84},
       0,
       {std::string(78, 'y'), "y", "z"}},
      {"zero bytes show as blanks",
       std::string("\0abc\r\nab\0cd\r\n\0\r\nlast\r\n", 22),
       {0, 22},
       0,
       {" abc", "ab cd", " ", "last"}},
      {"a last line without a line break", "one\r\nlast", {0, 9}, 0, {"one", "last"}},
      {"bell and backspace bytes show as glyphs, eating nothing",
       "ab\bc\ad\r\n\b\r\n",
       {0, 12},
       0,
       {"ab\bc\ad", "\b"}},
      {"a last line of 78 without a line break",
       std::string(78, 'w'),
       {0, 78},
       0,
       {std::string(78, 'w')}},
      {"a chapter past the table: no rows", Lines(3), {0}, 1, {}},
      {"a negative offset: no rows", Lines(3), {-5, 30}, 0, {}},
  };
  for (const auto& c : cases) {
    Fresh();
    EXPECT_FALSE(View(c.doc, c.kursor, c.poz)) << c.name;
    ExpectPage(console::screen(), c.rows, 1, c.name);
    EXPECT_EQ(machine.beeps(), 0) << c.name;
  }
}

TEST_F(ChapterTest, ChapterOpensToTheEndWhenTheTableHasNoClosingOffset) {
  EXPECT_FALSE(View(Lines(3) + Lines(2, 7), {0, 36}, 1));
  ExpectPage(console::screen(), {"line 00007", "line 00008"}, 1, "last slot");
}

TEST_F(ChapterTest, WrappedRowsScrollOneByOne) {
  std::string doc;
  for (int i = 0; i < 30; ++i) doc += std::string(156, static_cast<char>('a' + i % 26)) + "\r\n";
  machine.Tap(1000, ScanCode::kDown);
  EXPECT_FALSE(View(doc, {0, static_cast<int32_t>(doc.size())}));
  // 60 rows; after one Down, row 1 shows the second half of the first line.
  std::vector<std::string> rows;
  for (int r = 1; r < 25; ++r) rows.push_back(std::string(78, static_cast<char>('a' + r / 2 % 26)));
  ExpectPage(console::screen(), rows, 1, "wrapped");
}

// A read error in one chapter ends that chapter with its last whole row; it must not leave the
// stream failing for the chapters opened after it.
TEST_F(ChapterTest, AReadErrorEndsOnlyItsOwnChapter) {
  const std::string first = Lines(50);
  const std::string doc = first + Lines(30, 100);
  const int64_t fail_at = static_cast<int64_t>(first.find("line 00020")) + 3;
  auto source = std::make_unique<pc::MemorySource>(doc);
  source->FailReads(fail_at, fail_at + 100);
  pc::Stream stream(std::move(source), pc::StreamMode::kText);
  const std::vector<int32_t> kursor = {0, static_cast<int32_t>(first.size()),
                                       static_cast<int32_t>(doc.size())};
  // An error left on the stream by reading elsewhere.
  char line[80];
  ASSERT_EQ(stream.Seek(fail_at), 0);
  ASSERT_EQ(stream.Gets(line, 80), nullptr);
  ASSERT_TRUE(stream.Error());
  EXPECT_FALSE(View(stream, kursor, 1));
  ExpectPage(console::screen(), LineRows(100, 24), 1, "after an error elsewhere");
  EXPECT_FALSE(View(stream, kursor, 0));
  ExpectPage(console::screen(), LineRows(0, 20), 1, "broken chapter");
  machine.Tap(machine.now() + 100, ScanCode::kPageDown);
  EXPECT_FALSE(View(stream, kursor, 1));
  ExpectPage(console::screen(), LineRows(106, 24), 1, "next chapter");
  EXPECT_FALSE(View(stream, kursor, 0));
  ExpectPage(console::screen(), LineRows(0, 20), 1, "broken chapter again");
}

// Past page 999 the number would push the status line into column 80 of row 25 and scroll the
// whole screen; it must stay in 79 columns, with the true number.
TEST_F(ChapterTest, StatusLineOfALongChapterNeverScrollsTheScreen) {
  constexpr int kLines = 30'000;
  const std::string doc = Lines(kLines);
  machine.Hold(1000, 60'000, ScanCode::kPageDown, 500, 33);
  EXPECT_FALSE(View(doc, {0, static_cast<int32_t>(doc.size())}));
  ASSERT_GT(frames.size(), 1300u);
  int past_page_999 = 0;
  for (const Frame& f : frames) {
    const int64_t top = LineOnRow(f.screen, 1);
    ASSERT_GE(top, 0) << f.at;
    for (int y = 2; y <= 24; ++y) ASSERT_EQ(LineOnRow(f.screen, y), top + y - 1) << f.at;
    ASSERT_EQ(PageOnRow(f.screen, 25), top / 24 + 1) << f.at;
    ASSERT_EQ(f.screen.at(80, 25).ch, ' ') << f.at;
    past_page_999 += top / 24 + 1 > 999;
  }
  EXPECT_GT(past_page_999, 100);
  const console::Screen& last = console::screen();
  EXPECT_EQ(LineOnRow(last, 1), kLines - 24);
  EXPECT_EQ(StatusOnRow(last, 25),
            "|= Оглавление - Esc " + std::string(42, '=') + " Страница - 1250 ");
}

TEST(ChapterStatusLineTest, FitsInSeventyNineColumnsKeepingTheWholeNumber) {
  struct Case {
    uint64_t page;
    size_t run;
    size_t tail;
  } cases[] = {{1, 42, 2},
               {999, 42, 2},
               {1000, 42, 1},
               {99'999, 42, 0},
               {100'000, 41, 0},
               {4'294'967'296, 37, 0},
               {18'446'744'073'709'551'615u, 27, 0}};
  for (const auto& c : cases) {
    const std::string line = console::Cp866TextToUtf8(ChapterStatusLine(c.page));
    EXPECT_EQ(line, "|= Оглавление - Esc " + std::string(c.run, '=') + " Страница - " +
                        std::to_string(c.page) + std::string(c.tail, ' '))
        << c.page;
    EXPECT_LE(ChapterStatusLine(c.page).size(), 79u) << c.page;
  }
}

}  // namespace
}  // namespace viewer

namespace viewer {
namespace {

// A document that comes slowly: each read gives at most `piece` bytes and takes `ms_per_read`
// of the machine's time.
class SlowSource : public pc::ByteSource {
 public:
  SlowSource(std::string bytes, pc::ScriptedMachine& machine, size_t piece, uint64_t ms_per_read)
      : bytes_(std::move(bytes)), machine_(machine), piece_(piece), ms_(ms_per_read) {}
  long ReadAt(int64_t offset, char* buf, size_t n) override {
    machine_.Spend(ms_);
    const auto at = static_cast<size_t>(offset);
    if (at >= bytes_.size()) return 0;
    const size_t got = std::min({n, piece_, bytes_.size() - at});
    std::memcpy(buf, bytes_.data() + at, got);
    return static_cast<long>(got);
  }
  int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }

 private:
  std::string bytes_;
  pc::ScriptedMachine& machine_;
  size_t piece_;
  uint64_t ms_;
};

// The percentage on row 25 while a chapter loads, -1 when it shows no such line.
int LoadingPercent(const console::Screen& s) {
  const std::string row = StatusOnRow(s, 25);
  const std::string mark = "Загрузка главы: ";
  if (row.rfind(mark, 0) != 0) return -1;
  EXPECT_EQ(s.at(1, 25).attr, 0x02);
  return std::stoi(row.substr(mark.size()));
}

// A load of more than a quarter of a second shows how far it has got, in the status line's
// place, a few times a second and always further on; a quicker one shows nothing; either way the
// chapter then shows from its top as ever.
TEST_F(ChapterTest, ALongLoadShowsHowFarItHasGot) {
  struct Case {
    const char* name;
    uint64_t ms_per_read;
    size_t min_shown;  // progress lines seen at least
    size_t max_shown;
  };
  // 100,000 lines of 12 bytes in pieces of 64 KB: 19 reads.
  for (const Case c : {Case{"slow: 19 reads of 100 ms", 100, 6, 12},
                       Case{"quick: 19 reads of 10 ms", 10, 0, 0},
                       Case{"in memory", 0, 0, 0}}) {
    Fresh();
    const std::string bytes = Lines(100'000);
    pc::Stream doc(std::make_unique<SlowSource>(bytes, machine, 64 * 1024, c.ms_per_read),
                   pc::StreamMode::kText);
    console::gotoxy(1, 25);
    console::cputs_attributed("the contents' status line");
    machine.Tap(5000, ScanCode::kEsc);
    EXPECT_TRUE(View(doc, {0, static_cast<int32_t>(bytes.size())}, 0)) << c.name;
    std::vector<int> percents;
    uint64_t last_at = 0;
    for (const Frame& f : frames) {
      const int percent = LoadingPercent(f.screen);
      if (percent < 0) continue;
      if (!percents.empty()) {
        EXPECT_GT(percent, percents.back()) << c.name;
        EXPECT_GE(f.at - last_at, 200u) << c.name;
      } else {
        EXPECT_GE(f.at, 250u) << c.name;
      }
      EXPECT_LE(percent, 100) << c.name;
      EXPECT_EQ(RowBytes(f.screen, 1), Shown("")) << c.name << ": the contents stay above it";
      percents.push_back(percent);
      last_at = f.at;
    }
    EXPECT_GE(percents.size(), c.min_shown) << c.name;
    EXPECT_LE(percents.size(), c.max_shown) << c.name;
    // The first paint of the chapter, once loaded.
    const Frame* chapter = nullptr;
    for (const Frame& f : frames) {
      if (PageOnRow(f.screen, 25) == 1) {
        chapter = &f;
        break;
      }
    }
    ASSERT_NE(chapter, nullptr) << c.name;
    ExpectPage(chapter->screen, LineRows(0, 24), 1, c.name);
  }
}

// The progress of a long load goes on the last row at any height; a resize while the chapter
// loads draws the screen under it again at the new height (here a stand-in for the contents) and
// the progress on the new last row, and nowhere else.
TEST_F(ChapterTest, ALongLoadShowsHowFarItHasGotOnTheLastRowAndFollowsAResize) {
  struct Case {
    const char* name;
    int rows;
    int resized_to;  // 0: no resize
  } cases[] = {
      {"80 x 24", 24, 0}, {"120 x 40", 40, 0}, {"25, then 24", 25, 24}, {"25, then 40", 25, 40}};
  constexpr uint64_t kResizeAt = 1000;
  for (const Case& c : cases) {
    Fresh();
    machine.SetSize(c.rows == 40 ? 120 : 80, c.rows);
    FollowTerminalHeight();
    const RedrawOnResize contents([] {
      console::clrscr();
      console::gotoxy(1, 1);
      console::cputs_attributed("contents at " + std::to_string(console::rows()));
    });
    console::gotoxy(1, 1);
    console::cputs_attributed("contents at " + std::to_string(console::rows()));
    if (c.resized_to != 0) machine.ResizeAt(kResizeAt, 80, c.resized_to);
    const std::string bytes = Lines(100'000);
    pc::Stream doc(std::make_unique<SlowSource>(bytes, machine, 64 * 1024, 100),
                   pc::StreamMode::kText);
    machine.Tap(5000, ScanCode::kEsc);
    EXPECT_TRUE(View(doc, {0, static_cast<int32_t>(bytes.size())}, 0)) << c.name;
    int before = 0, after = 0;
    for (const Frame& f : frames) {
      int progress_rows = 0;
      for (int y = 1; y <= f.screen.rows(); ++y) {
        if (StatusOnRow(f.screen, y).rfind("Загрузка главы: ", 0) == 0) ++progress_rows;
      }
      if (progress_rows == 0) continue;
      const int rows = c.resized_to != 0 && f.at > kResizeAt ? c.resized_to : c.rows;
      const std::string name = std::string(c.name) + " at " + std::to_string(f.at);
      EXPECT_EQ(f.screen.rows(), rows) << name;
      EXPECT_EQ(progress_rows, 1) << name;
      EXPECT_EQ(StatusOnRow(f.screen, rows).rfind("Загрузка главы: ", 0), 0u) << name;
      EXPECT_EQ(f.screen.at(1, rows).attr, 0x02) << name;
      EXPECT_EQ(StatusOnRow(f.screen, 1).rfind("contents at " + std::to_string(rows) + " ", 0), 0u)
          << name;
      ++(f.at > kResizeAt ? after : before);
    }
    EXPECT_GE(before, 3) << c.name;
    EXPECT_GE(after, 3) << c.name;
  }
}

// ']' into a chapter that takes long to load: the progress on the status line of the chapter
// shown, and after a resize on the new last row of a cleared screen, the rows of the chapter
// going out being no longer the ones on the screen.
TEST_F(ChapterTest, AResizeWhileTheNextChapterLoadsClearsTheScreenForTheProgress) {
  const std::string first = Lines(10);
  const std::string bytes = first + Lines(100'000, 10);
  pc::Stream doc(std::make_unique<SlowSource>(bytes, machine, 64 * 1024, 100),
                 pc::StreamMode::kText);
  machine.Tap(500, ScanCode::kRightBracket);
  machine.ResizeAt(1500, 80, 40);
  machine.Tap(5000, ScanCode::kEsc);
  EXPECT_TRUE(
      View(doc, {0, static_cast<int32_t>(first.size()), static_cast<int32_t>(bytes.size())}, 0));
  int before = 0, after = 0;
  for (const Frame& f : frames) {
    if (f.screen.rows() == 25 && StatusOnRow(f.screen, 11).rfind("Загрузка главы: ", 0) == 0) {
      EXPECT_EQ(RowBytes(f.screen, 1), Shown(LineText(0))) << f.at;
      ++before;
    }
    if (f.screen.rows() == 40 && StatusOnRow(f.screen, 40).rfind("Загрузка главы: ", 0) == 0) {
      for (int y = 1; y < 40; ++y) EXPECT_EQ(RowBytes(f.screen, y), std::string(80, ' ')) << f.at;
      ++after;
    }
  }
  EXPECT_GE(before, 3);
  EXPECT_GE(after, 3);
  // The chapter, once in, at the new height.
  const console::Screen& loaded = ShownAt(4900);
  ASSERT_EQ(loaded.rows(), 40);
  for (int y = 1; y < 40; ++y) EXPECT_EQ(RowBytes(loaded, y), Shown(LineText(9 + y))) << y;
  EXPECT_EQ(StatusOnRow(loaded, 40), Padded79(StatusText(1)));
}

}  // namespace
}  // namespace viewer
