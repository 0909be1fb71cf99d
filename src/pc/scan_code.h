// PC keyboard scan codes (set 1) as the keyboard controller's data port shows them.
#pragma once

#include <cstdint>

namespace pc {

// Make codes; the break code of a key is its make code + 0x80.
enum class ScanCode : uint8_t {
  kNone = 0x00,
  kEsc = 0x01,
  k1 = 0x02, k2 = 0x03, k3 = 0x04, k4 = 0x05, k5 = 0x06,
  k6 = 0x07, k7 = 0x08, k8 = 0x09, k9 = 0x0A, k0 = 0x0B,
  kMinus = 0x0C, kEquals = 0x0D, kBackspace = 0x0E, kTab = 0x0F,
  kQ = 0x10, kW = 0x11, kE = 0x12, kR = 0x13, kT = 0x14,
  kY = 0x15, kU = 0x16, kI = 0x17, kO = 0x18, kP = 0x19,
  kLeftBracket = 0x1A, kRightBracket = 0x1B, kEnter = 0x1C, kCtrl = 0x1D,
  kA = 0x1E, kS = 0x1F, kD = 0x20, kF = 0x21, kG = 0x22,
  kH = 0x23, kJ = 0x24, kK = 0x25, kL = 0x26,
  kSemicolon = 0x27, kApostrophe = 0x28, kBackquote = 0x29, kLeftShift = 0x2A,
  kBackslash = 0x2B,
  kZ = 0x2C, kX = 0x2D, kC = 0x2E, kV = 0x2F, kB = 0x30, kN = 0x31, kM = 0x32,
  kComma = 0x33, kPeriod = 0x34, kSlash = 0x35, kRightShift = 0x36,
  kKeypadStar = 0x37, kAlt = 0x38, kSpace = 0x39, kCapsLock = 0x3A,
  kF1 = 0x3B, kF2 = 0x3C, kF3 = 0x3D, kF4 = 0x3E, kF5 = 0x3F,
  kF6 = 0x40, kF7 = 0x41, kF8 = 0x42, kF9 = 0x43, kF10 = 0x44,
  kNumLock = 0x45, kScrollLock = 0x46,
  kHome = 0x47, kUp = 0x48, kPageUp = 0x49, kKeypadMinus = 0x4A,
  kLeft = 0x4B, kKeypad5 = 0x4C, kRight = 0x4D, kKeypadPlus = 0x4E,
  kEnd = 0x4F, kDown = 0x50, kPageDown = 0x51, kInsert = 0x52, kDelete = 0x53,
  kF11 = 0x57, kF12 = 0x58,
  // The keys of 104-key keyboards (behind 0xE0); the BIOS of the time ignores them.
  kLeftWindows = 0x5B, kRightWindows = 0x5C, kMenu = 0x5D,
  // Sent before the codes of the separate cursor block and other extended keys.
  kExtendedPrefix = 0xE0,
};

constexpr uint8_t kBreakBit = 0x80;

constexpr uint8_t MakeCode(ScanCode code) { return static_cast<uint8_t>(code); }
constexpr uint8_t BreakCode(ScanCode code) { return static_cast<uint8_t>(code) | kBreakBit; }

// Shift, Ctrl, Alt and the lock keys alone put no keystroke in the type-ahead buffer.
constexpr bool GivesKeystroke(ScanCode code) {
  switch (code) {
    case ScanCode::kNone:
    case ScanCode::kCtrl:
    case ScanCode::kLeftShift:
    case ScanCode::kRightShift:
    case ScanCode::kAlt:
    case ScanCode::kCapsLock:
    case ScanCode::kNumLock:
    case ScanCode::kScrollLock:
    case ScanCode::kLeftWindows:
    case ScanCode::kRightWindows:
    case ScanCode::kMenu:
      return false;
    default:
      return true;
  }
}

}  // namespace pc
