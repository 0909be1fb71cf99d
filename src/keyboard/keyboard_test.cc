#include "keyboard/keyboard.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "pc/scripted_machine.h"

namespace keyboard {
namespace {

using pc::ScanCode;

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
      {"a release waits only for its own key's press",
       {{ScanCode::kUp, true}, {ScanCode::kUp, false}, {ScanCode::kDown, true}},
       {0x50, 0x50}},
      {"a release of a key already read shows at once", {{ScanCode::kUp, false}}, {0xC8}},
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
  EXPECT_EQ(TakeAll(), expected);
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
  machine.Type(0, "abcdefghijklmnopqrst", 10, 5);
  machine.Delay(1000);
  std::vector<pc::Keystroke> taken = TakeAll();
  ASSERT_EQ(taken.size(), 15u);
  for (size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i].character, 'a' + i) << i;
  machine.Type(2000, "z");
  EXPECT_EQ(Wait_key().character, 'z');
}

TEST_F(KeyboardTest, TypingACharacterNoKeyTypesIsRefused) {
  EXPECT_THROW(machine.Type(0, "a€"), std::invalid_argument);
}

}  // namespace
}  // namespace keyboard
