// Memory stays flat while a key is held for ten minutes: no polling pass keeps anything it made.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/screen.h"
#include "keyboard/keyboard.h"
#include "pc/memory_source.h"
#include "pc/scripted_machine.h"
#include "viewer/screen_test_fixture.h"
#include "viewer/viewer.h"

#if defined(__SANITIZE_ADDRESS__)
#define CHITALKA_HEAP_FROM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CHITALKA_HEAP_FROM_ASAN 1
#endif
#endif

#ifdef CHITALKA_HEAP_FROM_ASAN
// From the sanitizer runtime; declared here since not every compiler ships its header.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace viewer {
namespace {

using pc::ScanCode;

// Bytes allocated now. Under AddressSanitizer malloc is its own, and so is the count.
#ifdef CHITALKA_HEAP_FROM_ASAN
int64_t HeapInUse() {
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
}
#else
int64_t HeapInUse() {
  // Large blocks are mapped on their own and counted apart; glibc maps a block or takes it from
  // the heap depending on what was freed before, so only the sum of both is steady.
  const struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
}
#endif

constexpr uint64_t kTenMinutesMs = 10 * 60 * 1000;
// What a pass may not keep, summed over the whole hold: less than one entry per second of it.
constexpr int64_t kAllowedGrowth = 4096;

std::string NumberedLines(const char* what, int count) {
  std::string text;
  char line[32];
  for (int i = 0; i < count; ++i) {
    std::snprintf(line, sizeof line, "%s %03d\r\n", what, i);
    text += line;
  }
  return text;
}

std::string RowText(const console::Screen& s, int y, int width) {
  std::string text;
  for (int x = 1; x <= width; ++x) text += static_cast<char>(s.at(x, y).ch);
  return text;
}

class LongHoldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartScreenOn(machine);
  }
  void TearDown() override { pc::InstallMachine(nullptr); }

  // The heap that a hold of `code` from `from` to `to` takes in a script: freed event by event as
  // the program takes them, so it is to be counted out of what the run seems to give back.
  static int64_t ScriptCost(uint64_t from, uint64_t to, ScanCode code) {
    const int64_t before = HeapInUse();
    pc::ScriptedMachine probe;
    probe.Hold(from, to, code);
    return HeapInUse() - before;
  }

  // Runs `body` until the script ends; the heap it kept, with the script's own events counted out.
  template <typename Body>
  int64_t GrowthOf(int64_t script_cost, Body body) {
    const int64_t before = HeapInUse();
    try {
      body();
    } catch (const pc::ScriptEnded&) {
    }
    return HeapInUse() - (before - script_cost);
  }

  pc::ScriptedMachine machine;
};

TEST_F(LongHoldTest, DownHeldTenMinutesOnAHundredEntries) {
  pc::Stream fhead(std::make_unique<pc::MemorySource>(NumberedLines("Entry", 100)),
                   pc::StreamMode::kText);
  const ContentsTable entries = ReadContents(fhead);
  const std::vector<int32_t> kursor(entries.size() + 1, 0);
  pc::Stream ftext(std::make_unique<pc::MemorySource>(""), pc::StreamMode::kText);
  ASSERT_EQ(entries.size(), 100u);

  const int64_t cost = ScriptCost(0, kTenMinutesMs, ScanCode::kDown);
  machine.Hold(0, kTenMinutesMs, ScanCode::kDown);
  const int64_t growth = GrowthOf(cost, [&] { ContentsScreen(entries, kursor, ftext); });

  EXPECT_GE(machine.now(), kTenMinutesMs) << "the hold did not run to its end";
  // The hold went all the way: the last entry shows on row 24 under the bar.
  EXPECT_EQ(RowText(console::screen(), 24, 9), "Entry 099");
  EXPECT_EQ(console::screen().at(1, 24).attr >> 4, 4) << "the bar is not on row 24";
  EXPECT_LT(growth, kAllowedGrowth);
}

TEST_F(LongHoldTest, UpHeldTenMinutesAtTheTopOfAChapter) {
  const std::string text = NumberedLines("Line", 60);
  pc::Stream ftext(std::make_unique<pc::MemorySource>(text), pc::StreamMode::kText);
  const std::vector<int32_t> kursor = {0, static_cast<int32_t>(text.size())};
  // A first visit loads the chapter once, so the page buffer's own room is not counted.
  machine.Tap(0, ScanCode::kEsc);
  TextView(kursor, 0, ftext);

  const uint64_t start = machine.now() + 1000;
  const int64_t cost = ScriptCost(start, start + kTenMinutesMs, ScanCode::kUp);
  machine.Hold(start, start + kTenMinutesMs, ScanCode::kUp);
  const int64_t growth = GrowthOf(cost, [&] { TextView(kursor, 0, ftext); });

  EXPECT_GE(machine.now(), start + kTenMinutesMs) << "the hold did not run to its end";
  EXPECT_EQ(RowText(console::screen(), 1, 8), "Line 000");
  EXPECT_LT(growth, kAllowedGrowth);
}

}  // namespace
}  // namespace viewer
