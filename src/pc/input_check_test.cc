#include "pc/input_check.h"

#include <gtest/gtest.h>

namespace pc {
namespace {

constexpr uint64_t kFresh = InputCheck::kFreshUs;

TEST(InputCheckTest, NothingIsKnownBeforeTheFirstAnswer) {
  const InputCheck check;
  EXPECT_FALSE(check.Known(0));
  EXPECT_FALSE(check.Known(5));
}

struct LookCase {
  uint64_t after_us;
  bool known;
};

TEST(InputCheckTest, AnAnswerStandsForAMomentOnly) {
  const LookCase cases[] = {
      {0, true}, {1, true}, {kFresh / 2, true}, {kFresh - 1, true}, {kFresh, false},
      {kFresh + 1, false}, {30'000, false},
  };
  for (const LookCase& c : cases) {
    InputCheck check;
    check.Drained(1'000'000);
    EXPECT_EQ(check.Known(1'000'000 + c.after_us), c.known) << c.after_us;
  }
}

TEST(InputCheckTest, ForgettingEndsTheMomentUntilTheNextAnswer) {
  InputCheck check;
  check.Drained(100);
  check.Forget();
  EXPECT_FALSE(check.Known(101));
  check.Drained(200);
  EXPECT_TRUE(check.Known(201));
}

// A clock read before the answer was noted (the times come from separate reads) is no reason to
// skip the question.
TEST(InputCheckTest, ALookDatedBeforeTheAnswerAsksAgain) {
  InputCheck check;
  check.Drained(5'000);
  EXPECT_FALSE(check.Known(4'999));
}

}  // namespace
}  // namespace pc
