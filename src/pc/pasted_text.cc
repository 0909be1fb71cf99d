// Text pasted into the terminal as the keys it brings.
#include "pc/pasted_text.h"

namespace pc {
namespace {

bool BreaksTheLine(char32_t c) {
  return c == U'\r' || c == U'\n' || c == U'\t' || c == U'\v' || c == U'\f' || c == U'\u0085' ||
         c == U'\u2028' || c == U'\u2029';
}

bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

KeyEvent PastedKey(char32_t c) {
  KeyEvent key{ScanCode::kNone, KeyAction::kPress, 0, /*release_unreported=*/false, c};
  key.pasted = true;
  return key;
}

}  // namespace

std::vector<KeyEvent> PastedKeys(std::u32string_view text) {
  std::vector<KeyEvent> keys;
  bool blank_due = false;
  for (const char32_t c : text) {
    // Tested before IsControl, which also holds for CR, LF, tab and U+0085 and would drop them
    // without leaving a blank.
    if (BreaksTheLine(c)) {
      // Breaks before the first kept character owe no blank, and one still owed when the text ends
      // is never added.
      blank_due = !keys.empty();
      continue;
    }
    if (IsControl(c)) continue;
    // blank_due implies a key is there, so back() is valid.
    if (blank_due && c != U' ' && keys.back().text != U' ') keys.push_back(PastedKey(U' '));
    blank_due = false;
    keys.push_back(PastedKey(c));
  }
  return keys;
}

}  // namespace pc
