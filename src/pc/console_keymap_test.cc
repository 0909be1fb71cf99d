#include "pc/console_keymap.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace pc {
namespace {

// The kernel's own keymap: Shift+F1..F10 are F11..F20.
const std::array<std::string, 10> kKernelKeymap = {
    "\x1b[23~", "\x1b[24~", "\x1b[25~", "\x1b[26~", "\x1b[28~",
    "\x1b[29~", "\x1b[31~", "\x1b[32~", "\x1b[33~", "\x1b[34~"};
// kbd's keymaps: F13..F22, of which F21 and F22 send nothing.
const std::array<std::string, 10> kKbdKeymap = {
    "\x1b[25~", "\x1b[26~", "\x1b[28~", "\x1b[29~", "\x1b[31~",
    "\x1b[32~", "\x1b[33~", "\x1b[34~", "", ""};

TEST(ConsoleKeymapTest, NumbersOfTheShiftedKeysStrings) {
  EXPECT_EQ(NumbersOfStrings(kKernelKeymap),
            (ShiftedFunctionNumbers{23, 24, 25, 26, 28, 29, 31, 32, 33, 34}));
  EXPECT_EQ(NumbersOfStrings(kKbdKeymap),
            (ShiftedFunctionNumbers{25, 26, 28, 29, 31, 32, 33, 34, 0, 0}));
  // Strings of no CSI n ~ form, or too large a number, are no key of that kind.
  EXPECT_EQ(NumbersOfStrings({"\x1b[[A", "\x1b[~", "\x1b[3x~", "\x1b[999~", "x", "\x1b[1;2~",
                              "\x1bOP", "\x1b[255~", "\x1b[256~", "\x1b[07~"}),
            (ShiftedFunctionNumbers{0, 0, 0, 0, 0, 0, 0, 255, 0, 7}));
}

TEST(ConsoleKeymapTest, NoVirtualConsoleSaysNothing) {
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ShiftedFunctionStringsOfConsole(fd), std::nullopt);
  close(fd);
}

// Where the tests can open a virtual console (as root on a machine with one), its keymap reads
// back as strings of the console's own F-key form, each of CSI n ~.
TEST(ConsoleKeymapTest, AVirtualConsolesKeymapReadsBack) {
  const int fd = open("/dev/tty0", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no virtual console to read a keymap of";
  const auto strings = ShiftedFunctionStringsOfConsole(fd);
  close(fd);
  ASSERT_TRUE(strings.has_value());
  const ShiftedFunctionNumbers numbers = NumbersOfStrings(*strings);
  // Whichever of the two usual keymaps is loaded, Shift+F1 sends F11's or F13's string.
  EXPECT_TRUE(numbers[0] == 23 || numbers[0] == 25) << int{numbers[0]};
}

}  // namespace
}  // namespace pc
