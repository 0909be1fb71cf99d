// One key event as the machine's keyboard sees it: a press, a repeat or a release of one PC key,
// and the keystroke a press or a repeat leaves in the type-ahead buffer.
#pragma once

#include <cstdint>

#include "pc/scan_code.h"

namespace pc {

enum class KeyAction : uint8_t { kPress, kRepeat, kRelease };

// Modifier bits held at the time of the event (for Ctrl+C and the like).
enum KeyModifier : uint8_t {
  kModShift = 1,
  kModAlt = 2,
  kModCtrl = 4,
};

struct KeyEvent {
  ScanCode code = ScanCode::kNone;
  KeyAction action = KeyAction::kPress;
  uint8_t modifiers = 0;
  // True when the terminal will never report this key's release (legacy input); the machine then
  // infers the release from the absence of repeats.
  bool release_unreported = false;
  // The character the key types in the keyboard's current layout, Shift and Caps Lock applied, as
  // a Unicode code point; 0 when it types none (cursor and function keys, Ctrl or Alt held, and
  // every release).
  char32_t text = 0;
  // A character of text pasted into the terminal, `text`, and no key (code kNone): it never goes
  // to the port, and types only into a prompt that takes pasted text (Machine::TakePastedText).
  bool pasted = false;

  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

inline bool IsCtrlC(const KeyEvent& e) {
  return e.code == ScanCode::kC && (e.modifiers & kModCtrl) != 0 && e.action != KeyAction::kRelease;
}

// One keystroke in the type-ahead buffer, as the PC's BIOS stored it: the key's scan code and the
// character it typed.
struct Keystroke {
  // The make code of the key; for Shift+F1 to Shift+F10 the BIOS's own codes 0x54 to 0x5D
  // (ShiftedFunctionScan), by which a program tells them from the keys alone.
  uint8_t scan = 0;
  // The printable code page 866 byte typed (0x20 and up, not 0x7F); 0 when the key types none or
  // types a character the code page lacks.
  uint8_t character = 0;

  friend bool operator==(const Keystroke&, const Keystroke&) = default;
};

// The scan code the BIOS stores for Shift with a function key from F1 to F10.
constexpr uint8_t ShiftedFunctionScan(ScanCode f_key) {
  return static_cast<uint8_t>(0x54 + (MakeCode(f_key) - MakeCode(ScanCode::kF1)));
}

// Ctrl+Z suspends the program, once a press: a terminal in raw mode sends it as a key, not a
// signal.
inline bool IsCtrlZ(const KeyEvent& e) {
  return e.code == ScanCode::kZ && (e.modifiers & kModCtrl) != 0 && e.action == KeyAction::kPress;
}

}  // namespace pc
