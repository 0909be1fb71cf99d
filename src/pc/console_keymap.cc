// What the Linux console's keymap makes of Shift+F1 to Shift+F10.
#include "pc/console_keymap.h"

#include <linux/kd.h>
#include <linux/keyboard.h>
#include <sys/ioctl.h>

#include <cstring>

namespace pc {
namespace {

// The console's key numbers of F1 to F10.
constexpr uint8_t kF1KeyCode = 59;

}  // namespace

ShiftedFunctionNumbers NumbersOfStrings(const std::array<std::string, 10>& strings) {
  ShiftedFunctionNumbers numbers{};
  for (size_t i = 0; i < strings.size(); ++i) {
    const std::string& s = strings[i];
    // The shortest string that fits has four bytes: ESC, [, one digit and ~.
    if (s.size() < 4 || s.compare(0, 2, "\x1b[") != 0 || s.back() != '~') continue;
    unsigned number = 0;
    bool digits = true;
    for (size_t at = 2; at + 1 < s.size(); ++at) {
      // Testing for more than 25 before multiplying keeps number at 259 or less, so a long run of
      // digits can't overflow it. "999" stops at its third digit, since 99 is over 25; "256"
      // passes here and fails the range test after the loop.
      if (s[at] < '0' || s[at] > '9' || number > 25) {
        digits = false;
        break;
      }
      number = number * 10 + static_cast<unsigned>(s[at] - '0');
    }
    if (digits && number > 0 && number < 256) numbers[i] = static_cast<uint8_t>(number);
  }
  return numbers;
}

// Asks twice for each key: KDGKBENT for the action bound to it in the shift table, then KDGKBSENT
// for that action's string. One failed call drops the strings already gathered, so the caller
// never gets a partial set.
std::optional<std::array<std::string, 10>> ShiftedFunctionStringsOfConsole(int fd) {
  std::array<std::string, 10> strings;
  for (size_t i = 0; i < strings.size(); ++i) {
    kbentry entry{};
    entry.kb_table = K_SHIFTTAB;
    entry.kb_index = static_cast<unsigned char>(kF1KeyCode + i);
    if (ioctl(fd, KDGKBENT, &entry) != 0) return std::nullopt;
    if (KTYP(entry.kb_value) != KT_FN) continue;  // no function key of its own: sends nothing
    kbsentry string{};
    string.kb_func = static_cast<unsigned char>(KVAL(entry.kb_value));
    if (ioctl(fd, KDGKBSENT, &string) != 0) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(string.kb_string);
    strings[i].assign(text, strnlen(text, sizeof string.kb_string));
  }
  return strings;
}

}  // namespace pc
