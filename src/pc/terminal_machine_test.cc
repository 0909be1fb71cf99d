#include "pc/terminal_machine.h"

#include <gtest/gtest.h>

namespace pc {
namespace {

struct TickCase {
  uint64_t ms_since_midnight;
  uint64_t ticks;
};

// One tick is 65536 / 1193182 s, about 54.925 ms; the count is whole ticks since midnight.
TEST(TickCountAtTimeOfDayTest, CountsWholeTicksSinceMidnight) {
  const TickCase cases[] = {
      {0, 0}, {54, 0}, {55, 1}, {109, 1}, {110, 2}, {1000, 18}, {10'000, 182},
  };
  for (const TickCase& c : cases) {
    EXPECT_EQ(TickCountAtTimeOfDay(c.ms_since_midnight), c.ticks) << c.ms_since_midnight;
  }
}

// The BIOS wraps its count at 0x1800B0 ticks a day.
TEST(TickCountAtTimeOfDayTest, ADayIsTheBiosDayOfTicks) {
  const uint64_t day = TickCountAtTimeOfDay(24ull * 3600 * 1000);
  EXPECT_GE(day, 0x1800B0u - 3);
  EXPECT_LE(day, 0x1800B0u + 3);
}

}  // namespace
}  // namespace pc
