#include "keyboard/keyboard.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "console/screen.h"
#include "pc/input_decoder.h"
#include "pc/scripted_machine.h"

namespace keyboard {
namespace {

using pc::ScanCode;
constexpr uint8_t kShift = pc::kModShift;

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::InstallMachine(&machine);
    flag = 0;
  }
  void TearDown() override { pc::InstallMachine(nullptr); }
  pc::ScriptedMachine machine;
};

// Ticks last 65536000 / 1193182 ms, about 54.9.
uint64_t TickStartMs(uint64_t tick) {
  return (tick * 65536000 + 1193181) / 1193182;
}

TEST_F(KeyboardTest, InitialDelayWaitsNineTicksOrTenPastTheWrap) {
  struct Case {
    uint64_t start_tick;
    uint64_t ticks_waited;
  } cases[] = {{0, 9}, {100, 9}, {245, 9}, {246, 10}, {250, 10}, {254, 10}, {255, 10}};
  for (const auto& c : cases) {
    pc::ScriptedMachine m;
    pc::InstallMachine(&m);
    m.SetTickCount(c.start_tick);
    m.Press(0, ScanCode::kDown);
    flag = 0;
    ASSERT_EQ(Read_scan(), 0x50);
    Delay_key(0x50);
    EXPECT_EQ(flag, 1) << c.start_tick;
    EXPECT_EQ(m.now(), TickStartMs(c.ticks_waited)) << c.start_tick;
  }
}

TEST_F(KeyboardTest, ReleaseDuringInitialDelayEndsItWithoutRepeatMode) {
  machine.Tap(0, ScanCode::kDown, 100);
  ASSERT_EQ(Read_scan(), 0x50);
  Delay_key(0x50);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(machine.now(), 100u);
  EXPECT_EQ(Read_scan(), 0xD0);
}

TEST_F(KeyboardTest, RepeatModePausesThirtyMsAndEndsOnAnotherCode) {
  flag = 1;
  machine.Press(0, ScanCode::kDown);
  machine.Release(45, ScanCode::kDown);
  Read_scan();
  Delay_key(0x50);
  EXPECT_EQ(machine.now(), 30u);
  EXPECT_EQ(flag, 1);  // still down after the pause
  Delay_key(0x50);
  EXPECT_EQ(machine.now(), 60u);
  EXPECT_EQ(flag, 0);  // the release came during the pause
}

TEST_F(KeyboardTest, WaitReleaseSleepsUntilTheReleaseArrives) {
  machine.Press(0, ScanCode::kEnter);
  machine.Release(1000, ScanCode::kEnter);
  Wait_release(0x1C);
  EXPECT_EQ(machine.now(), 1000u);
  EXPECT_LT(machine.sleeps(), 5u);
}

TEST_F(KeyboardTest, FlushDiscardsKeystrokesAndGetchWaitsForTheNext) {
  machine.Press(0, ScanCode::kA);
  machine.Press(10, ScanCode::kB);
  machine.Press(500, ScanCode::kC);
  machine.Delay(20);
  EXPECT_EQ(machine.typeahead_count(), 2);
  Flush_kbd();
  EXPECT_EQ(machine.typeahead_count(), 0);
  getch();
  EXPECT_EQ(machine.now(), 500u);
  EXPECT_EQ(machine.typeahead_count(), 0);
}

TEST_F(KeyboardTest, ModifiersAloneGiveNoKeystroke) {
  machine.Press(0, ScanCode::kLeftShift);
  machine.Press(5, ScanCode::kCtrl);
  machine.Delay(10);
  EXPECT_EQ(machine.typeahead_count(), 0);
  EXPECT_EQ(Read_scan(), 0x1D);
}

// A stall (the process stopped for seconds) must not make the wait for the ninth tick miss its
// target and run on until the count comes round again.
TEST_F(KeyboardTest, StalledProcessStillMeetsTheTickTarget) {
  machine.SetTickCount(10);
  machine.Hold(0, 60'000, ScanCode::kDown);
  machine.StallAt(100, 20'000);
  Read_scan();
  Delay_key(0x50);
  EXPECT_EQ(flag, 1);
  EXPECT_GE(machine.now(), 20'100u);
  EXPECT_LT(machine.now(), 20'100u + 55);  // not the 14 s until the low byte comes round
}

TEST_F(KeyboardTest, AKeyHeldWithNoActionIsReadWithoutSpinning) {
  machine.Hold(0, 10'000, ScanCode::kUp);
  uint64_t reads = 0;
  try {
    for (;;) {
      Flush_kbd();
      Read_scan();
      ++reads;
    }
  } catch (const pc::ScriptEnded&) {
  }
  // Autorepeat brings about 290 keystrokes over ten seconds; each wakes one pass or two.
  EXPECT_LT(reads, 1500u);
  EXPECT_GE(machine.now(), 10'000u);
}

// A loop that polls only the port after a pacing call has watched the tick is no longer watching
// it: it must sleep until the next key, not wake (or spin) at every tick.
TEST_F(KeyboardTest, PollingAfterPacingSleepsUntilTheNextKey) {
  machine.Tap(0, ScanCode::kDown, 40);
  machine.Press(5000, ScanCode::kUp);
  ASSERT_EQ(Read_scan(), 0x50);
  Delay_key(0x50);
  ASSERT_EQ(machine.now(), 40u);
  const uint64_t sleeps_before = machine.sleeps();
  while (Read_scan() != 0x48) Flush_kbd();
  EXPECT_EQ(machine.now(), 5000u);
  EXPECT_LT(machine.sleeps() - sleeps_before, 3u);  // not one per tick
}

// The tick reaching its target is news: the pass that follows the initial delay acts at once, not
// at the next key event or tick.
TEST_F(KeyboardTest, ThePassAfterTheInitialDelayReadsThePortWithoutSleeping) {
  machine.Press(100, ScanCode::kDown);
  machine.Release(5000, ScanCode::kDown);
  while (Read_scan() != 0x50) Flush_kbd();
  Delay_key(0x50);
  ASSERT_EQ(flag, 1);
  const uint64_t repeat_at = machine.now();
  EXPECT_EQ(repeat_at, TickStartMs(10));  // pressed in tick 1
  Flush_kbd();
  EXPECT_EQ(Read_scan(), 0x50);
  EXPECT_EQ(machine.now(), repeat_at);
}

// A press and its release arriving together (a quick tap over ssh) are both seen, in order: the
// tap acts once and pacing then sees the release.
TEST_F(KeyboardTest, PressAndReleaseArrivingTogetherAreBothSeen) {
  struct Case {
    const char* name;
    std::vector<std::pair<ScanCode, bool>> events;  // (key, pressed) all at one instant
    std::vector<uint8_t> reads;
  } cases[] = {
      {"tap", {{ScanCode::kDown, true}, {ScanCode::kDown, false}}, {0x50, 0xD0, 0xD0}},
      {"repeats change nothing",
       {{ScanCode::kUp, true}, {ScanCode::kUp, true}, {ScanCode::kUp, false}},
       {0x48, 0xC8}},
  };
  for (const auto& c : cases) {
    pc::ScriptedMachine m;
    pc::InstallMachine(&m);
    for (auto [key, pressed] : c.events) {
      if (pressed) {
        m.Press(100, key);
      } else {
        m.Release(100, key);
      }
    }
    m.Delay(200);
    std::vector<uint8_t> reads;
    for (size_t i = 0; i < c.reads.size(); ++i) reads.push_back(Read_scan());
    EXPECT_EQ(reads, c.reads) << c.name;
  }
}

// A release whose press the program has read shows at once, alone or with other keys.
TEST_F(KeyboardTest, AReleaseOfAKeyAlreadyReadShowsAtOnce) {
  machine.Press(0, ScanCode::kUp);
  ASSERT_EQ(Read_scan(), 0x48);
  machine.Release(100, ScanCode::kUp);
  machine.Delay(200);
  EXPECT_EQ(Read_scan(), 0xC8);
}

// The codes the port showed to a polling loop until the script ended, each change once, with the
// time it showed.
std::vector<std::pair<uint8_t, uint64_t>> PortChanges(const pc::ScriptedMachine& m) {
  std::vector<std::pair<uint8_t, uint64_t>> shown;
  try {
    for (;;) {
      Flush_kbd();
      const uint8_t code = Read_scan();
      if (shown.empty() || shown.back().first != code) shown.push_back({code, m.now()});
    }
  } catch (const pc::ScriptEnded&) {
  }
  return shown;
}

// Keys that come in one read go to the port one at a time, in order, none hidden by the next.
TEST_F(KeyboardTest, KeysComingTogetherAreShownOneAtATimeInOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<ScanCode, pc::KeyAction>> events;  // all at one instant
    std::vector<uint8_t> shown;
  } cases[] = {
      {"two taps",
       {{ScanCode::kUp, pc::KeyAction::kPress},
        {ScanCode::kUp, pc::KeyAction::kRelease},
        {ScanCode::kDown, pc::KeyAction::kPress},
        {ScanCode::kDown, pc::KeyAction::kRelease}},
       {0x48, 0xC8, 0x50, 0xD0}},
      {"a release waits for its own key's press, then the next key shows",
       {{ScanCode::kUp, pc::KeyAction::kPress},
        {ScanCode::kUp, pc::KeyAction::kRelease},
        {ScanCode::kDown, pc::KeyAction::kPress}},
       {0x48, 0xC8, 0x50}},
      {"the same key three times",
       {{ScanCode::kDown, pc::KeyAction::kPress},
        {ScanCode::kDown, pc::KeyAction::kRelease},
        {ScanCode::kDown, pc::KeyAction::kPress},
        {ScanCode::kDown, pc::KeyAction::kRelease},
        {ScanCode::kDown, pc::KeyAction::kPress},
        {ScanCode::kDown, pc::KeyAction::kRelease}},
       {0x50, 0xD0, 0x50, 0xD0, 0x50, 0xD0}},
  };
  for (const auto& c : cases) {
    pc::ScriptedMachine m;
    pc::InstallMachine(&m);
    std::vector<pc::KeyEvent> together;
    for (auto [key, action] : c.events) together.push_back({key, action});
    m.Together(100, together);
    std::vector<std::pair<uint8_t, uint64_t>> expected = {{0, 0}};
    for (uint8_t code : c.shown) expected.push_back({code, 100});
    EXPECT_EQ(PortChanges(m), expected) << c.name;
  }
}

// A keystroke goes into the type-ahead as its key's turn comes: the pass that throws the
// type-ahead away before it reads the first key of a burst does not lose the keystrokes behind it.
TEST_F(KeyboardTest, KeystrokesOfKeysComingTogetherWaitForTheirTurn) {
  machine.Together(100, {{ScanCode::kSlash, pc::KeyAction::kPress, 0, false, U'/'},
                         {ScanCode::kSlash, pc::KeyAction::kRelease},
                         {ScanCode::kW, pc::KeyAction::kPress, 0, false, U'w'},
                         {ScanCode::kW, pc::KeyAction::kRelease},
                         {ScanCode::kO, pc::KeyAction::kPress, 0, false, U'o'},
                         {ScanCode::kO, pc::KeyAction::kRelease},
                         {ScanCode::kEnter, pc::KeyAction::kPress},
                         {ScanCode::kEnter, pc::KeyAction::kRelease}});
  while (Read_scan() != 0x35) Flush_kbd();
  Flush_kbd();  // the next pass begins
  std::vector<pc::Keystroke> typed;
  for (int i = 0; i < 3; ++i) typed.push_back(Wait_key());
  EXPECT_EQ(typed, (std::vector<pc::Keystroke>{{0x11, 'w'}, {0x18, 'o'}, {0x1C, 0}}));
  EXPECT_EQ(machine.now(), 100u);
}

// The pacing wait sleeps once, until the first thing that can end it (the release, the tick it
// waits for), not at every tick in between; and a pause of repeat mode wakes once at its end,
// not for every key event that comes during it.
TEST_F(KeyboardTest, PacingSleepsOnceForEachThingThatCanEndIt) {
  struct Case {
    const char* name;
    std::function<void(pc::ScriptedMachine&)> script;
    uint8_t flag_before;
    uint64_t ends_at;
    uint8_t flag_after;
  } cases[] = {
      {"a tap let go within the initial delay",
       [](pc::ScriptedMachine& m) { m.Tap(100, ScanCode::kDown, 300); }, 0, 400, 0},
      {"a key held past it, repeating only later",
       [](pc::ScriptedMachine& m) { m.Hold(100, 5000, ScanCode::kDown, 2000); }, 0,
       TickStartMs(10), 1},
      {"repeat mode with the key repeating during the pause",
       [](pc::ScriptedMachine& m) { m.Hold(100, 5000, ScanCode::kDown, 5, 4); }, 1, 130, 1},
  };
  for (const auto& c : cases) {
    pc::ScriptedMachine m;
    pc::InstallMachine(&m);
    c.script(m);
    while (Read_scan() != 0x50) Flush_kbd();
    ASSERT_EQ(m.now(), 100u) << c.name;
    flag = c.flag_before;
    const uint64_t sleeps = m.sleeps();
    Delay_key(0x50);
    EXPECT_EQ(m.now(), c.ends_at) << c.name;
    EXPECT_EQ(flag, c.flag_after) << c.name;
    EXPECT_EQ(m.sleeps() - sleeps, 1u) << c.name;
  }
}

// A pass that reads the port and then looks at the keystrokes it has (n or N) must not take the
// keystrokes of the keys still waiting their turn: they would be lost to the port.
TEST_F(KeyboardTest, TakeKeyLeavesKeysThatWaitTheirTurn) {
  machine.Together(100, {{ScanCode::kN, pc::KeyAction::kPress, 0, false, U'n'},
                         {ScanCode::kN, pc::KeyAction::kRelease},
                         {ScanCode::kN, pc::KeyAction::kPress, kShift, false, U'N'},
                         {ScanCode::kN, pc::KeyAction::kRelease}});
  std::vector<uint8_t> seen;
  std::vector<pc::Keystroke> taken;
  try {
    for (;;) {
      Flush_kbd();
      const uint8_t code = Read_scan();
      if (code == 0x31) {
        seen.push_back(code);
        while (std::optional<pc::Keystroke> k = Take_key()) taken.push_back(*k);
        while (Read_scan() == 0x31) {
        }
      }
    }
  } catch (const pc::ScriptEnded&) {
  }
  EXPECT_EQ(seen, (std::vector<uint8_t>{0x31, 0x31}));
  // Each pass finds its own key's keystroke: the second one's came on its turn, after the first
  // pass had looked.
  EXPECT_EQ(taken, (std::vector<pc::Keystroke>{{0x31, 'n'}, {0x31, 'N'}}));
}

TEST_F(KeyboardTest, ATapArrivingWholeActsOnceThroughPacing) {
  machine.Press(100, ScanCode::kDown);
  machine.Release(100, ScanCode::kDown);
  machine.Delay(150);
  ASSERT_EQ(Read_scan(), 0x50);
  Delay_key(0x50);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(machine.now(), 150u);  // the release was already there: no wait at all
  EXPECT_EQ(Read_scan(), 0xD0);
}

std::vector<pc::Keystroke> TakeAll() {
  std::vector<pc::Keystroke> taken;
  while (std::optional<pc::Keystroke> k = Take_key()) taken.push_back(*k);
  return taken;
}

// Each keystroke carries its key's scan code and the character it typed in code page 866: 0 for a
// key that types none and for a character the code page lacks, and no keystroke at all for a
// modifier alone.
TEST_F(KeyboardTest, KeystrokesCarryTheCharacterTypedInCodePage866) {
  machine.Type(0, "aЖё 1Я");
  machine.At(700, {ScanCode::kE, pc::KeyAction::kPress, 0, false, U'€'});
  machine.Press(710, ScanCode::kDown);
  machine.Press(720, ScanCode::kLeftShift);
  machine.Delay(800);
  const std::vector<pc::Keystroke> expected = {
      {0x1E, 'a'}, {0x27, 0x86}, {0x29, 0xF1}, {0x39, ' '},
      {0x02, '1'}, {0x2C, 0x9F}, {0x12, 0},    {0x50, 0},
  };
  std::vector<pc::Keystroke> typed;
  for (size_t i = 0; i < expected.size(); ++i) typed.push_back(Wait_key());
  EXPECT_EQ(typed, expected);
  EXPECT_EQ(machine.now(), 800u);
  EXPECT_EQ(Take_key(), std::nullopt);
}

TEST_F(KeyboardTest, WaitKeyBlocksForTheNextKeystrokeAndTakeKeyNever) {
  machine.Type(300, "д");
  EXPECT_EQ(Take_key(), std::nullopt);
  EXPECT_EQ(machine.now(), 0u);
  EXPECT_EQ(Wait_key(), (pc::Keystroke{0x26, 0xA4}));
  EXPECT_EQ(machine.now(), 300u);
  EXPECT_EQ(machine.typeahead_count(), 0);
}

// Like the PC's, the buffer holds fifteen keystrokes; what comes while it is full is lost, and
// the oldest come out first.
TEST_F(KeyboardTest, AFullTypeaheadKeepsTheOldestFifteen) {
  // Keys pressed one after another, none let go (the port shows the latest, as on the PC).
  const std::string letters = "abcdefghijklmnopqrst";
  for (size_t i = 0; i < letters.size(); ++i) {
    const pc::CharacterKey key = *pc::KeyOfCharacter(static_cast<char32_t>(letters[i]));
    machine.At(10 * i,
               {key.code, pc::KeyAction::kPress, 0, false, static_cast<char32_t>(letters[i])});
  }
  machine.Delay(1000);
  EXPECT_EQ(machine.queued_count(), 0u);
  std::vector<pc::Keystroke> taken = TakeAll();
  ASSERT_EQ(taken.size(), 15u);
  for (size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i].character, 'a' + i) << i;
  machine.Type(2000, "z");
  EXPECT_EQ(Wait_key().character, 'z');
}

TEST_F(KeyboardTest, TypingACharacterNoKeyTypesIsRefused) {
  EXPECT_THROW(machine.Type(0, "a€"), std::invalid_argument);
}

// The help box's wait with F1 held: a repeat's keystroke ends getch, and on a loaded machine the
// release comes in a read of its own before the box has read the port again. The port still shows
// F1 to that read, so letting go after a hold does not close the box.
TEST_F(KeyboardTest, AReleaseRightAfterAKeystrokeWaitShowsAfterTheReadThatFollows) {
  machine.Press(0, ScanCode::kF1);
  machine.Repeat(500, ScanCode::kF1);
  machine.Release(502, ScanCode::kF1);
  EXPECT_EQ(keyboard::Read_scan(), 0x3B);
  keyboard::Flush_kbd();
  keyboard::getch();
  EXPECT_EQ(machine.now(), 500u);
  machine.Spend(5);
  EXPECT_EQ(keyboard::Read_scan(), 0x3B);
  EXPECT_EQ(keyboard::Read_scan(), 0xBB);
}

// The waits wake for a resize and have the screen drawn again, then go on as before: a release
// still ends the wait for it, the initial delay still ends on its tick (a stall that came with
// the resize does not carry the count past it), a keystroke still ends the wait for one.
TEST_F(KeyboardTest, WaitsHaveTheScreenDrawnAgainOnAResizeAndGoOn) {
  enum class Wait { kRelease, kInitialDelay, kKeystroke };
  struct Case {
    const char* name;
    Wait wait;
    uint64_t stall_ms;  // from the resize on
    uint64_t ends_from, ends_before;
  } cases[] = {
      {"release", Wait::kRelease, 0, 300, 301},
      {"initial delay", Wait::kInitialDelay, 0, TickStartMs(9), TickStartMs(9) + 1},
      {"initial delay, stalled", Wait::kInitialDelay, 20'000, 20'100, 20'100 + 55},
      {"keystroke", Wait::kKeystroke, 0, 300, 301},
  };
  for (const auto& c : cases) {
    pc::ScriptedMachine m;
    pc::InstallMachine(&m);
    flag = 0;
    console::Screen screen;
    m.AttachScreen(&screen);
    std::vector<uint64_t> redrawn_at;
    follow_resize = [&] {
      if (m.ScreenRows() == screen.rows()) return;
      screen.cells.resize(static_cast<size_t>(m.ScreenRows()));
      ++screen.generation;
      redrawn_at.push_back(m.now());
    };
    m.ResizeAt(100, 80, 40);
    if (c.stall_ms > 0) m.StallAt(100, c.stall_ms);
    if (c.wait == Wait::kKeystroke) {
      m.Type(300, "д");
      EXPECT_EQ(Wait_key().character, 0xA4) << c.name;
    } else {
      m.Hold(0, c.wait == Wait::kRelease ? 300 : 60'000, ScanCode::kDown);
      ASSERT_EQ(Read_scan(), 0x50) << c.name;
      if (c.wait == Wait::kRelease) {
        Wait_release(0x50);
      } else {
        Delay_key(0x50);
        EXPECT_EQ(flag, 1) << c.name;
      }
    }
    EXPECT_EQ(redrawn_at, std::vector<uint64_t>{100 + c.stall_ms}) << c.name;
    EXPECT_GE(m.now(), c.ends_from) << c.name;
    EXPECT_LT(m.now(), c.ends_before) << c.name;
    follow_resize = nullptr;
  }
}

}  // namespace
}  // namespace keyboard
