// Tests of the contents screen on the scripted machine: painting, the bar, keys and their pacing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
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

using console::Attribute;
using console::Colour;
using pc::ScanCode;

using test_support::kBarColours;
using test_support::kContentsStatus;
using test_support::kPlainColours;
using test_support::kStatusColours;

// "Глава " in code page 866, then the entry's number in five digits.
constexpr char kTitlePrefix[] = "\x83\xAB\xA0\xA2\xA0 ";
constexpr int kNumberColumn = 7;

std::string Title(int i) {
  std::string n = std::to_string(i);
  return kTitlePrefix + std::string(5 - n.size(), '0') + n;
}

pc::Stream TextStream(std::string bytes) {
  return pc::MemoryStream(std::move(bytes), pc::StreamMode::kText);
}

// Entries as start-up makes them from a contents file of these lines.
ContentsTable EntriesOf(const std::vector<std::string>& lines) {
  std::string head;
  for (const auto& l : lines) head += l + "\r\n";
  pc::Stream fhead = TextStream(head);
  return ReadContents(fhead);
}

ContentsTable NumberedEntries(int count) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) lines.push_back(Title(i));
  return EntriesOf(lines);
}

std::string RowBytes(const console::Screen& s, int y, int from = 1, int to = console::kColumns) {
  std::string out;
  for (int x = from; x <= to; ++x) out += static_cast<char>(s.at(x, y).ch);
  return out;
}

// The entry number a row shows, or -1 when it shows no numbered title.
int NumberOnRow(const console::Screen& s, int y) {
  if (RowBytes(s, y, 1, kNumberColumn - 1) != kTitlePrefix) return -1;
  return std::stoi(RowBytes(s, y, kNumberColumn, kNumberColumn + 4));
}

// The row whose first cell is red, or 0.
int BarRowOf(const console::Screen& s) {
  for (int y = 1; y <= console::kRows; ++y) {
    if (console::BackgroundOf(s.at(1, y).attr) == static_cast<uint8_t>(Colour::kRed)) return y;
  }
  return 0;
}

// What one look at the screen showed: when, the entry on row 1 and the bar row.
struct Shot {
  uint64_t ms;
  int top;
  int bar;
  int selected() const { return top + bar - 1; }
};

struct TextViewCall {
  const std::vector<int32_t>* kursor;
  int32_t poz;
  pc::Stream* ftext;
  uint64_t ms;
};

class ContentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartScreenOn(machine);
    machine.on_present = [this](uint64_t ms, const console::Screen& s) {
      shots.push_back({ms, NumberOnRow(s, 1), BarRowOf(s)});
    };
    sub_screens.text_view = [this](const std::vector<int32_t>& k, int32_t poz, pc::Stream& f) {
      text_views.push_back({&k, poz, &f, machine.now()});
      console::clrscr();  // as the chapter view leaves it
    };
    sub_screens.box_help = [this](uint8_t x, uint8_t y, uint8_t x1, uint8_t y1, uint8_t c,
                                  uint8_t key) {
      box_helps.push_back({x, y, x1, y1, c});
      box_help_keys.push_back(key);
      if (in_box) in_box();
      console::clrscr();
    };
  }
  void TearDown() override { pc::InstallMachine(nullptr); }

  // Runs the screen until it returns (true) or waits for keys the script no longer gives (false).
  bool Show(const ContentsTable& entries) {
    kursor.assign(entries.size() + 1, 0);
    try {
      ContentsScreen(entries, kursor, ftext, sub_screens);
      return true;
    } catch (const pc::ScriptEnded&) {
      return false;
    }
  }

  // Checks every cell: the entries from `top` on the list rows, the bar, the status line below the
  // list when it has been painted, and blanks elsewhere.
  static void ExpectList(const ContentsTable& entries, int top, int bar, bool status) {
    const console::Screen& s = console::screen();
    const int rows = entries.size() < 25 ? static_cast<int>(entries.size()) : 24;
    for (int y = 1; y <= console::kRows; ++y) {
      std::string text(80, ' ');
      std::vector<uint8_t> colours(80, kPlainColours);
      if (y <= rows) {
        text.replace(0, 79, entries[top + y - 1].data(), 79);
        if (y == bar) std::fill(colours.begin(), colours.begin() + 79, kBarColours);
      } else if (y == rows + 1 && status) {
        const std::string line = console::Cp866TextToUtf8(RowBytes(s, y, 1, 51));
        EXPECT_EQ(line, kContentsStatus) << "row " << y;
        text.replace(0, 51, RowBytes(s, y, 1, 51));
        std::fill(colours.begin(), colours.begin() + 51, kStatusColours);
      }
      EXPECT_EQ(RowBytes(s, y), text) << "row " << y;
      for (int x = 1; x <= console::kColumns; ++x) {
        ASSERT_EQ(s.at(x, y).attr, colours[x - 1]) << "cell " << x << "," << y;
      }
    }
  }

  pc::ScriptedMachine machine;
  pc::Stream ftext = TextStream("a\r\nb\r\n");
  std::vector<int32_t> kursor;
  SubScreens sub_screens;
  std::vector<Shot> shots;
  std::vector<TextViewCall> text_views;
  std::vector<std::vector<uint8_t>> box_helps;
  std::vector<uint8_t> box_help_keys;  // the key each box stays up for while it is held
  std::function<void()> in_box;
};

TEST_F(ContentsTest, FirstPaintShowsTheListWithTheBarOnRowOneAndNoStatusLine) {
  for (int count : {1, 10, 24, 25, 100}) {
    SCOPED_TRACE(count);
    console::Reset();
    const auto entries = NumberedEntries(count);
    EXPECT_FALSE(Show(entries));
    ExpectList(entries, 0, 1, /*status=*/false);
    EXPECT_FALSE(console::screen().cursor_visible);
  }
}

TEST_F(ContentsTest, TheStatusLineIsGreenBelowTheLastEntryOnceAKeyActs) {
  for (int count : {10, 24, 100}) {
    SCOPED_TRACE(count);
    pc::ScriptedMachine m;
    StartScreenOn(m);
    m.Tap(100, ScanCode::kDown);
    const auto entries = NumberedEntries(count);
    EXPECT_FALSE(Show(entries));
    ExpectList(entries, 0, 2, /*status=*/true);
  }
  pc::InstallMachine(&machine);
}

TEST_F(ContentsTest, TheBarIsARedStripeOf79CellsEvenOnAnEmptyTitle) {
  const auto entries = EntriesOf({"First", "", "Third"});
  machine.Tap(100, ScanCode::kDown);
  EXPECT_FALSE(Show(entries));
  ExpectList(entries, 0, 2, /*status=*/true);
  EXPECT_EQ(RowBytes(console::screen(), 2), std::string(80, ' '));
}

TEST_F(ContentsTest, TenEntriesDownStopsOnTheLastRowAndPageUpOnlyRepaints) {
  const auto entries = NumberedEntries(10);
  machine.Hold(100, 3000, ScanCode::kDown);  // repeats past the last row
  machine.Tap(4000, ScanCode::kPageDown);
  machine.Tap(5000, ScanCode::kPageUp);
  EXPECT_FALSE(Show(entries));
  ExpectList(entries, 0, 10, /*status=*/true);
  // Held on the last row, Down clears repeat mode itself: no pacing call would have.
  EXPECT_EQ(keyboard::flag, 0);
  std::vector<uint64_t> late;
  for (const auto& s : shots) {
    if (s.ms >= 3000) late.push_back(s.ms);
  }
  EXPECT_EQ(late, std::vector<uint64_t>{5000});  // PageDown drew nothing, PageUp repainted
}

TEST_F(ContentsTest, TwentyFiveEntriesScrollOnceFromTheLastRow) {
  const auto entries = NumberedEntries(25);
  machine.Hold(100, 3000, ScanCode::kDown);
  EXPECT_FALSE(Show(entries));
  ExpectList(entries, 1, 24, /*status=*/true);
  EXPECT_EQ(keyboard::flag, 0);
  int highest_top = 0;
  for (const auto& s : shots) highest_top = std::max(highest_top, s.top);
  EXPECT_EQ(highest_top, 1);
}

TEST_F(ContentsTest, PageKeysMoveTheListBy23AndStopAtTheEnds) {
  const auto entries = NumberedEntries(100);
  machine.Tap(100, ScanCode::kDown);
  machine.Tap(200, ScanCode::kDown);
  const std::vector<int> downs = {23, 46, 69, 76, 76};
  const std::vector<int> ups = {53, 30, 7, 0, 0};
  uint64_t t = 1000;
  std::vector<uint64_t> down_times, up_times;
  for (size_t i = 0; i < downs.size(); ++i, t += 1000) {
    machine.Tap(t, ScanCode::kPageDown);
    down_times.push_back(t);
  }
  for (size_t i = 0; i < ups.size(); ++i, t += 1000) {
    machine.Tap(t, ScanCode::kPageUp);
    up_times.push_back(t);
  }
  EXPECT_FALSE(Show(entries));
  // The entry on row 1 half a second after a key.
  auto top_after = [&](uint64_t ms) {
    int top = -1;
    for (const auto& s : shots) {
      if (s.ms <= ms + 500) top = s.top;
    }
    return top;
  };
  for (const auto& s : shots) {
    if (s.ms >= 1000) {
      EXPECT_EQ(s.bar, 3) << s.ms;  // the page keys leave the bar on its row
    }
  }
  for (size_t i = 0; i < downs.size(); ++i) EXPECT_EQ(top_after(down_times[i]), downs[i]) << i;
  for (size_t i = 0; i < ups.size(); ++i) EXPECT_EQ(top_after(up_times[i]), ups[i]) << i;
  ExpectList(entries, 0, 3, /*status=*/true);
}

// Space, b, j and k move the list and the bar as PageDown, PageUp, Down and Up do: the same
// screens at the same moments, tapped and held, paced alike.
TEST_F(ContentsTest, APagersLettersMoveAsTheirKeysDo) {
  struct Case {
    ScanCode letter;
    ScanCode key;
  } cases[] = {{ScanCode::kSpace, ScanCode::kPageDown},
               {ScanCode::kB, ScanCode::kPageUp},
               {ScanCode::kJ, ScanCode::kDown},
               {ScanCode::kK, ScanCode::kUp}};
  const auto entries = NumberedEntries(100);
  struct Seen {
    std::vector<std::tuple<uint64_t, int, int>> shots;
    uint8_t flag;
    std::vector<console::CellRow> last;
  };
  auto run = [&](ScanCode key) {
    pc::ScriptedMachine fresh;
    StartScreenOn(fresh);
    shots.clear();
    fresh.on_present = [this](uint64_t ms, const console::Screen& s) {
      shots.push_back({ms, NumberOnRow(s, 1), BarRowOf(s)});
    };
    // Into the list first, so that the keys up have somewhere to go.
    fresh.Tap(100, ScanCode::kPageDown);
    fresh.Tap(300, ScanCode::kPageDown);
    fresh.Tap(500, ScanCode::kDown);
    fresh.Tap(700, ScanCode::kDown);
    fresh.Tap(1000, key);
    fresh.Tap(1300, key);
    fresh.Hold(2000, 3500, key);
    EXPECT_FALSE(Show(entries));
    Seen seen{{}, keyboard::flag, console::screen().cells};
    for (const Shot& shot : shots) seen.shots.emplace_back(shot.ms, shot.top, shot.bar);
    pc::InstallMachine(&machine);
    return seen;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.letter));
    const Seen by_key = run(c.key);
    const Seen by_letter = run(c.letter);
    ASSERT_GT(by_key.shots.size(), 5u);  // it moved, tapped and held
    EXPECT_EQ(by_letter.shots, by_key.shots);
    EXPECT_EQ(by_letter.flag, by_key.flag);
    EXPECT_EQ(by_letter.last, by_key.last);
  }
}

TEST_F(ContentsTest, UpOnTheFirstRowDrawsNothingAndEndsRepeatMode) {
  const auto entries = NumberedEntries(10);
  keyboard::flag = 1;  // left from a key that repeated on another screen
  machine.Tap(100, ScanCode::kUp);
  EXPECT_FALSE(Show(entries));
  EXPECT_EQ(keyboard::flag, 0);
  ASSERT_EQ(shots.size(), 1u);  // the first paint only
  EXPECT_EQ(shots[0].ms, 0u);
  ExpectList(entries, 0, 1, /*status=*/false);
}

// A held key is acted on at once, then after the ninth tick, then once per 30 ms pass.
TEST_F(ContentsTest, HeldDownMovesAtOnceThenAfterNineTicksThenEvery30Ms) {
  const auto entries = NumberedEntries(100);
  constexpr uint64_t kPress = 100, kRelease = 2000;
  machine.Hold(kPress, kRelease, ScanCode::kDown);
  EXPECT_FALSE(Show(entries));

  auto tick_at = [](uint64_t ms) { return ms * 1193182 / 65536000; };
  auto tick_start_ms = [](uint64_t tick) { return (tick * 65536000 + 1193181) / 1193182; };
  std::vector<uint64_t> expected = {kPress};
  for (uint64_t t = tick_start_ms(tick_at(kPress) + 9); t < kRelease; t += 30) {
    expected.push_back(t);
  }
  std::vector<uint64_t> moves;
  int selected = 0;
  for (const auto& s : shots) {
    if (s.selected() != selected) {
      EXPECT_EQ(s.selected(), selected + 1) << s.ms;
      selected = s.selected();
      moves.push_back(s.ms);
    }
  }
  EXPECT_EQ(moves, expected);
  const int n = static_cast<int>(expected.size());
  ExpectList(entries, n - 23, 24, /*status=*/true);
  EXPECT_EQ(keyboard::flag, 0);  // the release was seen by the last pacing call
}

TEST_F(ContentsTest, EveryOneOfManyEntriesCanBeReachedAndOpened) {
  for (int count : {1000, 70000}) {
    SCOPED_TRACE(count);
    pc::ScriptedMachine m;
    StartScreenOn(m);
    text_views.clear();
    shots.clear();
    m.on_present = machine.on_present;
    const uint64_t paging = 1000 + static_cast<uint64_t>(count) / 23 * 30 + 1000;
    m.Hold(100, paging, ScanCode::kPageDown);
    m.Hold(paging + 500, paging + 3000, ScanCode::kDown);
    m.Tap(paging + 4000, ScanCode::kEnter);
    const auto entries = NumberedEntries(count);
    EXPECT_FALSE(Show(entries));
    // Every page step is 23 entries but the last, which stops at the end.
    std::vector<int> steps;
    for (size_t i = 1; i < shots.size(); ++i) {
      if (shots[i].top != shots[i - 1].top) steps.push_back(shots[i].top - shots[i - 1].top);
    }
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(std::count(steps.begin(), steps.end() - 1, 23), std::ssize(steps) - 1);
    EXPECT_EQ(steps.back(), (count - 24) % 23 == 0 ? 23 : (count - 24) % 23);
    ExpectList(entries, count - 24, 24, /*status=*/true);
    EXPECT_EQ(NumberOnRow(console::screen(), 24), count - 1);
    ASSERT_EQ(text_views.size(), 1u);
    EXPECT_EQ(text_views[0].poz, count - 1);
  }
  pc::InstallMachine(&machine);
}

TEST_F(ContentsTest, EnterOpensTheEntryUnderTheBarAndTheListComesBack) {
  const auto entries = NumberedEntries(100);
  machine.Tap(100, ScanCode::kPageDown);
  machine.Tap(200, ScanCode::kDown);
  machine.Tap(300, ScanCode::kDown);
  machine.Tap(1000, ScanCode::kEnter);
  EXPECT_FALSE(Show(entries));
  ASSERT_EQ(text_views.size(), 1u);
  EXPECT_EQ(text_views[0].poz, 23 + 3 - 1);
  EXPECT_EQ(text_views[0].kursor, &kursor);
  EXPECT_EQ(text_views[0].ftext, &ftext);
  ExpectList(entries, 23, 3, /*status=*/true);  // all drawn again over the cleared screen
}

TEST_F(ContentsTest, AnEnterHeldFromStartOpensNothing) {
  const auto entries = NumberedEntries(10);
  machine.Press(0, ScanCode::kEnter);
  machine.Release(700, ScanCode::kEnter);
  machine.Tap(1000, ScanCode::kDown);
  machine.Tap(1500, ScanCode::kEnter);
  EXPECT_FALSE(Show(entries));
  ASSERT_EQ(text_views.size(), 1u);
  EXPECT_EQ(text_views[0].poz, 1);
  EXPECT_EQ(text_views[0].ms, 1500u);
}

// Keys sent in one write (tmux send-keys, a paste, a script) act one after another, each as if it
// had been typed alone.
TEST_F(ContentsTest, KeysThatComeTogetherEachAct) {
  struct Case {
    const char* name;
    std::vector<ScanCode> keys;  // tapped, all in one read
    int opened;                  // chapter opened, or -1
    int bar;
  } cases[] = {
      {"Down Enter", {ScanCode::kDown, ScanCode::kEnter}, 1, 2},
      {"Down Down Enter", {ScanCode::kDown, ScanCode::kDown, ScanCode::kEnter}, 2, 3},
      {"Down three times", {ScanCode::kDown, ScanCode::kDown, ScanCode::kDown}, -1, 4},
      {"Down Up Down", {ScanCode::kDown, ScanCode::kUp, ScanCode::kDown}, -1, 2},
  };
  for (const auto& c : cases) {
    pc::ScriptedMachine m;
    StartScreenOn(m);
    text_views.clear();
    std::vector<pc::KeyEvent> together;
    for (ScanCode key : c.keys) {
      together.push_back({key, pc::KeyAction::kPress});
      together.push_back({key, pc::KeyAction::kRelease});
    }
    m.Together(500, together);
    const auto entries = NumberedEntries(10);
    EXPECT_FALSE(Show(entries)) << c.name;
    if (c.opened < 0) {
      EXPECT_TRUE(text_views.empty()) << c.name;
    } else {
      ASSERT_EQ(text_views.size(), 1u) << c.name;
      EXPECT_EQ(text_views[0].poz, c.opened) << c.name;
    }
    EXPECT_EQ(BarRowOf(console::screen()), c.bar) << c.name;
    EXPECT_EQ(m.now(), 500u) << c.name << ": nothing waited for";
  }
  pc::InstallMachine(&machine);
}

// The shell's Enter, still held as the reader starts, repeats: it was down before the reader
// took the keyboard, so neither its repeats nor its release do anything.
TEST_F(ContentsTest, AKeyDownBeforeStartUpDoesNothingUntilPressedAgain) {
  const auto entries = NumberedEntries(10);
  for (uint64_t t = 400; t < 1500; t += 33) machine.Repeat(t, ScanCode::kEnter);
  machine.Release(1500, ScanCode::kEnter);
  machine.Repeat(1600, ScanCode::kDown);  // nor a repeat with no press before it
  machine.Tap(2000, ScanCode::kDown);
  machine.Tap(2500, ScanCode::kEnter);
  EXPECT_FALSE(Show(entries));
  ASSERT_EQ(text_views.size(), 1u);
  EXPECT_EQ(text_views[0].poz, 1);
  EXPECT_EQ(text_views[0].ms, 2500u);
}

TEST_F(ContentsTest, F1ShowsTheHelpBoxAtItsPlaceAndTheListComesBack) {
  const auto entries = NumberedEntries(30);
  machine.Tap(100, ScanCode::kDown);
  machine.Tap(500, ScanCode::kF1);
  EXPECT_FALSE(Show(entries));
  ASSERT_EQ(box_helps.size(), 1u);
  EXPECT_EQ(box_helps[0], (std::vector<uint8_t>{21, 1, 39, 23, 2}));
  ExpectList(entries, 0, 2, /*status=*/true);
}

// Where the terminal keeps F1 for its own help, h opens the box (H too: the port shows the same
// key); the box is told which key to stay up for. With no entries, the box is all there is.
TEST_F(ContentsTest, HOpensTheHelpBoxAsF1DoesAndTheBoxStaysForIt) {
  struct Case {
    const char* name;
    ScanCode key;
    uint8_t modifiers;
    int entries;
  } cases[] = {
      {"F1", ScanCode::kF1, 0, 30},
      {"h", ScanCode::kH, 0, 30},
      {"H", ScanCode::kH, pc::kModShift, 30},
      {"h with no entries", ScanCode::kH, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pc::ScriptedMachine m;
    StartScreenOn(m);
    box_helps.clear();
    box_help_keys.clear();
    const auto entries = NumberedEntries(c.entries);
    if (c.entries > 0) m.Tap(100, ScanCode::kDown);
    m.At(500, {c.key, pc::KeyAction::kPress, c.modifiers});
    m.Release(600, c.key);
    EXPECT_FALSE(Show(entries));
    ASSERT_EQ(box_helps.size(), 1u);
    EXPECT_EQ(box_helps[0], (std::vector<uint8_t>{21, 1, 39, 23, 2}));
    EXPECT_EQ(box_help_keys, (std::vector<uint8_t>{pc::MakeCode(c.key)}));
    ExpectList(entries, 0, c.entries > 0 ? 2 : 0, /*status=*/true);
  }
  pc::InstallMachine(&machine);
}

// q (and Q) ends it as Esc does, with no entries too.
TEST_F(ContentsTest, EscEndsTheScreenOnceReleased) {
  for (const ScanCode key : {ScanCode::kEsc, ScanCode::kQ}) {
    for (const uint8_t modifiers : {uint8_t{0}, uint8_t{pc::kModShift}}) {
      for (const int count : {10, 0}) {
        SCOPED_TRACE(testing::Message() << int{pc::MakeCode(key)} << " modifiers " << int{modifiers}
                                        << " entries " << count);
        pc::ScriptedMachine m;
        StartScreenOn(m);
        const auto entries = NumberedEntries(count);
        m.At(100, {key, pc::KeyAction::kPress, modifiers});
        m.Release(400, key);
        EXPECT_TRUE(Show(entries));
        EXPECT_EQ(m.now(), 400u);
        ExpectList(entries, 0, count > 0 ? 1 : 0, /*status=*/true);
      }
    }
  }
  pc::InstallMachine(&machine);
}

// The help box closes on a keystroke; the key that gave it may still be down when the list comes
// back. A held Esc (or q) must not end the program; another key acts on the list.
TEST_F(ContentsTest, TheKeyThatClosedTheHelpBoxActsOnlyIfItIsNotEsc) {
  struct Case {
    ScanCode closing;
    int bar_after;
  } cases[] = {{ScanCode::kEsc, 1}, {ScanCode::kQ, 1}, {ScanCode::kDown, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.closing));
    pc::ScriptedMachine m;
    StartScreenOn(m);
    box_helps.clear();
    in_box = [] {
      keyboard::Flush_kbd();
      keyboard::getch();
    };
    m.Tap(100, ScanCode::kF1);
    m.Press(500, c.closing);
    m.Release(700, c.closing);
    const auto entries = NumberedEntries(10);
    EXPECT_FALSE(Show(entries));  // still running
    EXPECT_EQ(box_helps.size(), 1u);
    ExpectList(entries, 0, c.bar_after, /*status=*/true);
  }
  pc::InstallMachine(&machine);
}

// Esc or q held from the chapter, past its repeat delay, into the contents: the list comes back
// and stays; the key's repeats end nothing.
TEST_F(ContentsTest, TheKeyThatLeftAChapterHeldOnDoesNotEndTheProgram) {
  for (const ScanCode key : {ScanCode::kEsc, ScanCode::kQ}) {
    SCOPED_TRACE(int{pc::MakeCode(key)});
    pc::ScriptedMachine m;
    StartScreenOn(m);
    sub_screens.text_view = TextView;
    m.Tap(100, ScanCode::kDown);
    m.Tap(300, ScanCode::kEnter);
    m.Hold(1000, 3000, key);
    const auto entries = NumberedEntries(10);
    EXPECT_FALSE(Show(entries));  // still running when the script ran out, after the release
    EXPECT_GE(m.now(), 3000u);
    ExpectList(entries, 0, 2, /*status=*/true);
  }
  pc::InstallMachine(&machine);
}

// A key pressed at the very moment the Esc that closed a chapter is let go is read in turn by the
// chapter's pacing call, its release wait and the list's own pacing call before the list's next
// pass acts on it: none of those reads may leave it waiting for another key (here its release,
// which would lose it).
TEST_F(ContentsTest, AKeyPressedAsTheChapterIsLeftActsAtOnce) {
  struct Case {
    ScanCode key;
    size_t boxes;
    int bar_after;
  } cases[] = {{ScanCode::kF1, 1, 1}, {ScanCode::kDown, 0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.key));
    pc::ScriptedMachine m;
    StartScreenOn(m);
    box_helps.clear();
    std::vector<uint64_t> boxes_at;
    in_box = [&] { boxes_at.push_back(m.now()); };
    sub_screens.text_view = TextView;  // the real one, with its own pacing and release wait
    m.Tap(100, ScanCode::kEnter);
    m.Press(1000, ScanCode::kEsc);
    m.Release(1150, ScanCode::kEsc);
    m.Press(1150, c.key);
    m.Release(1250, c.key);
    const auto entries = NumberedEntries(10);
    EXPECT_FALSE(Show(entries));
    EXPECT_EQ(box_helps.size(), c.boxes);
    for (const uint64_t at : boxes_at) EXPECT_EQ(at, 1150u);
    ExpectList(entries, 0, c.bar_after, /*status=*/true);
  }
  pc::InstallMachine(&machine);
}

TEST_F(ContentsTest, AnEmptyContentsFileShowsNothingToSelect) {
  const ContentsTable none;
  machine.Tap(100, ScanCode::kDown);
  machine.Tap(300, ScanCode::kUp);
  machine.Tap(500, ScanCode::kPageDown);
  machine.Tap(700, ScanCode::kPageUp);
  machine.Tap(900, ScanCode::kEnter);
  machine.Tap(1100, ScanCode::kF1);
  machine.Tap(1500, ScanCode::kEsc);
  std::vector<Shot> before_help;
  machine.on_present = [&](uint64_t ms, const console::Screen& s) {
    if (ms < 1100) before_help.push_back({ms, NumberOnRow(s, 1), BarRowOf(s)});
  };
  EXPECT_TRUE(Show(none));
  ASSERT_EQ(before_help.size(), 1u);  // only the first paint
  EXPECT_EQ(before_help[0].bar, 0);
  EXPECT_TRUE(text_views.empty());
  EXPECT_EQ(box_helps.size(), 1u);
  ExpectList(none, 0, 0, /*status=*/true);  // the status line on row 1
}

TEST_F(ContentsTest, NumChrPrnWritesARunInTheCurrentColours) {
  struct Case {
    uint8_t x, y;
    int32_t num;
    int first_column, row;  // where the run lands; the cursor is at (5, 3) before
    int written;
  } cases[] = {
      {1, 1, 79, 1, 1, 79}, {10, 20, 3, 10, 20, 3}, {0, 7, 4, 5, 3, 4},
      {7, 0, 4, 5, 3, 4},   {2, 2, 0, 2, 2, 0},     {2, 2, -5, 2, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.x} << "," << int{c.y} << " x" << c.num);
    console::Reset();
    console::gotoxy(5, 3);
    console::textbackground(4);
    console::textcolor(14);
    NumChrPrn(c.x, c.y, c.num, '#');
    const uint8_t run = Attribute(Colour::kYellow, Colour::kRed);
    for (int y = 1; y <= console::kRows; ++y) {
      for (int x = 1; x <= console::kColumns; ++x) {
        const bool in_run = y == c.row && x >= c.first_column && x < c.first_column + c.written;
        ASSERT_EQ(
            console::screen().at(x, y),
            (console::Cell{static_cast<uint8_t>(in_run ? '#' : ' '), in_run ? run : kPlainColours}))
            << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace viewer
