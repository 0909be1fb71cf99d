// One key event as the machine's keyboard sees it: a press, a repeat or a release of one PC key.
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

  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

inline bool IsCtrlC(const KeyEvent& e) {
  return e.code == ScanCode::kC && (e.modifiers & kModCtrl) != 0 && e.action != KeyAction::kRelease;
}

}  // namespace pc
