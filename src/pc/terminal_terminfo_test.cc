/*
 * Each test sets up one terminal type from the installed terminfo database and checks what the
 * readers make of it; the descriptor is -1 because nothing is written.
 */
#include "pc/terminal_terminfo.h"

#include <gtest/gtest.h>

namespace pc {
namespace {

class TerminfoTest : public ::testing::Test {
 protected:
  void TearDown() override { DropTerminfo(); }
};

TEST_F(TerminfoTest, ReadsEachKindOfCapabilityOfTheEntryInUse) {
  ASSERT_TRUE(UseTerminfo("xterm-256color", -1));
  EXPECT_EQ(TerminfoString("cup"), "\x1b[%i%p1%d;%p2%dH");
  // The %i in cup adds one to both parameters: zero-based row 4 and column 9 become 5 and 10.
  EXPECT_EQ(ExpandCapability(TerminfoString("cup"), 4, 9), "\x1b[5;10H");
  EXPECT_TRUE(TerminfoFlag("am"));
  EXPECT_EQ(TerminfoNumber("colors"), 256);
}

TEST_F(TerminfoTest, WhatTheEntryLacksIsEmptyFalseOrMinusOne) {
  ASSERT_TRUE(UseTerminfo("dumb", -1));
  EXPECT_EQ(TerminfoString("cup"), "");
  EXPECT_FALSE(TerminfoFlag("bce"));
  EXPECT_EQ(TerminfoNumber("colors"), -1);
  // An empty format returns before tiparm() is reached.
  EXPECT_EQ(ExpandCapability("", 1, 2), "");
}

TEST_F(TerminfoTest, StringsComeWithoutTheirPadding) {
  ASSERT_TRUE(UseTerminfo("vt100", -1));  // clear=\E[H\E[J$<50>
  EXPECT_EQ(TerminfoString("clear"), "\x1b[H\x1b[J");
}

TEST_F(TerminfoTest, AnUnknownTerminalTypeIsRefused) {
  EXPECT_FALSE(UseTerminfo("no-such-terminal-type", -1));
}

}  // namespace
}  // namespace pc
