#include "pc/input_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <variant>
#include <string>
#include <vector>

#include "pc/test_printers.h"

namespace pc {
namespace {

using S = ScanCode;
using Events = std::vector<InputEvent>;

constexpr uint8_t kShift = kModShift;
constexpr uint8_t kAlt = kModAlt;
constexpr uint8_t kCtrl = kModCtrl;
// Long after anything pending has expired.
constexpr uint64_t kLater = 10'000;

InputEvent Legacy(ScanCode code, uint8_t mods = 0) {
  return KeyEvent{code, KeyAction::kPress, mods, /*release_unreported=*/true};
}
InputEvent Kitty(ScanCode code, KeyAction action = KeyAction::kPress, uint8_t mods = 0) {
  return KeyEvent{code, action, mods, /*release_unreported=*/false};
}
InputEvent KittyMods(ScanCode code, uint8_t mods) {
  return Kitty(code, KeyAction::kPress, mods);
}
// Keys that type a character.
InputEvent Typed(ScanCode code, char32_t text, uint8_t mods = 0) {
  return KeyEvent{code, KeyAction::kPress, mods, /*release_unreported=*/true, text};
}
InputEvent KittyTyped(ScanCode code, char32_t text, KeyAction action = KeyAction::kPress,
                      uint8_t mods = 0) {
  return KeyEvent{code, action, mods, /*release_unreported=*/false, text};
}

struct Case {
  std::string bytes;
  Events expected;
};

// Feeds the pieces one after another at time 0, then lets everything pending expire.
Events Decode(const std::vector<std::string>& pieces, uint32_t kitty_flags = 0) {
  InputDecoder decoder;
  decoder.SetKittyFlags(kitty_flags);
  Events out;
  for (const std::string& piece : pieces) decoder.Feed(piece, 0, out);
  decoder.Expire(kLater, out);
  return out;
}

std::string Printable(const std::string& bytes) {
  std::string s;
  for (unsigned char c : bytes) {
    if (c == 0x1B) {
      s += "ESC ";
    } else if (c < 0x20 || c >= 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      s += "\\x";
      s += kHex[c >> 4];
      s += kHex[c & 15];
      s += ' ';
    } else {
      s += static_cast<char>(c);
    }
  }
  return s;
}

// Checks the case whole, byte by byte, and split in two at every point.
void ExpectDecodes(const Case& c, uint32_t kitty_flags) {
  SCOPED_TRACE(Printable(c.bytes));
  EXPECT_EQ(Decode({c.bytes}, kitty_flags), c.expected) << "whole";
  std::vector<std::string> bytes;
  for (char ch : c.bytes) bytes.emplace_back(1, ch);
  EXPECT_EQ(Decode(bytes, kitty_flags), c.expected) << "byte by byte";
  for (size_t at = 1; at < c.bytes.size(); ++at) {
    EXPECT_EQ(Decode({c.bytes.substr(0, at), c.bytes.substr(at)}, kitty_flags), c.expected)
        << "split at " << at;
  }
}

const std::vector<Case>& LegacyCases() {
  static const std::vector<Case> cases = {
      // Text.
      {"a", {Typed(S::kA, U'a')}},
      {"Z", {Typed(S::kZ, U'Z', kShift)}},
      {"1", {Typed(S::k1, U'1')}},
      {"!", {Typed(S::k1, U'!', kShift)}},
      {"0)", {Typed(S::k0, U'0'), Typed(S::k0, U')', kShift)}},
      {" ", {Typed(S::kSpace, U' ')}},
      {"~", {Typed(S::kBackquote, U'~', kShift)}},
      {"-=[];',./\\`",
       {Typed(S::kMinus, U'-'), Typed(S::kEquals, U'='), Typed(S::kLeftBracket, U'['),
        Typed(S::kRightBracket, U']'), Typed(S::kSemicolon, U';'), Typed(S::kApostrophe, U'\''),
        Typed(S::kComma, U','), Typed(S::kPeriod, U'.'), Typed(S::kSlash, U'/'),
        Typed(S::kBackslash, U'\\'), Typed(S::kBackquote, U'`')}},
      {"?\"|",
       {Typed(S::kSlash, U'?', kShift), Typed(S::kApostrophe, U'"', kShift),
        Typed(S::kBackslash, U'|', kShift)}},
      {"ab\x1b[Ac", {Typed(S::kA, U'a'), Typed(S::kB, U'b'), Legacy(S::kUp), Typed(S::kC, U'c')}},
      // Russian letters by the physical key of the ЙЦУКЕН layout.
      {"й", {Typed(S::kQ, U'й')}},
      {"Ф", {Typed(S::kA, U'Ф', kShift)}},
      {"ё", {Typed(S::kBackquote, U'ё')}},
      {"Ё", {Typed(S::kBackquote, U'Ё', kShift)}},
      {"хъжэбю",
       {Typed(S::kLeftBracket, U'х'), Typed(S::kRightBracket, U'ъ'), Typed(S::kSemicolon, U'ж'),
        Typed(S::kApostrophe, U'э'), Typed(S::kComma, U'б'), Typed(S::kPeriod, U'ю')}},
      {"привет",
       {Typed(S::kG, U'п'), Typed(S::kH, U'р'), Typed(S::kB, U'и'), Typed(S::kD, U'в'),
        Typed(S::kT, U'е'), Typed(S::kN, U'т')}},
      {"Я", {Typed(S::kZ, U'Я', kShift)}},
      {"№", {Typed(S::k3, U'№', kShift)}},
      // Control bytes.
      {"\r", {Legacy(S::kEnter)}},
      {"\n", {Legacy(S::kEnter)}},
      {"\t", {Legacy(S::kTab)}},
      {"\x7f", {Legacy(S::kBackspace)}},
      {"\x08", {Legacy(S::kBackspace)}},
      {"\x03", {Legacy(S::kC, kCtrl)}},
      {"\x01", {Legacy(S::kA, kCtrl)}},
      {"\x1a", {Legacy(S::kZ, kCtrl)}},
      {std::string(1, '\0'), {Legacy(S::kSpace, kCtrl)}},
      {"\x1c\x1d\x1f",
       {Legacy(S::kBackslash, kCtrl), Legacy(S::kRightBracket, kCtrl), Legacy(S::kSlash, kCtrl)}},
      {"\x1b", {Legacy(S::kEsc)}},
      // Cursor keys in both cursor-key modes, Home and End.
      {"\x1b[A\x1b[B\x1b[C\x1b[D",
       {Legacy(S::kUp), Legacy(S::kDown), Legacy(S::kRight), Legacy(S::kLeft)}},
      {"\x1bOA\x1bOB\x1bOC\x1bOD",
       {Legacy(S::kUp), Legacy(S::kDown), Legacy(S::kRight), Legacy(S::kLeft)}},
      {"\x1b[H\x1b[F\x1bOH\x1bOF",
       {Legacy(S::kHome), Legacy(S::kEnd), Legacy(S::kHome), Legacy(S::kEnd)}},
      {"\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[7~\x1b[8~",
       {Legacy(S::kHome), Legacy(S::kInsert), Legacy(S::kDelete), Legacy(S::kEnd),
        Legacy(S::kPageUp), Legacy(S::kPageDown), Legacy(S::kHome), Legacy(S::kEnd)}},
      {"\x1b[E", {Legacy(S::kKeypad5)}},
      // Modified forms.
      {"\x1b[1;5A", {Legacy(S::kUp, kCtrl)}},
      {"\x1b[1;2B", {Legacy(S::kDown, kShift)}},
      {"\x1b[1;3C", {Legacy(S::kRight, kAlt)}},
      {"\x1b[1;8D", {Legacy(S::kLeft, kShift | kAlt | kCtrl)}},
      {"\x1b[5;5~", {Legacy(S::kPageUp, kCtrl)}},
      {"\x1b[3;2~", {Legacy(S::kDelete, kShift)}},
      {"\x1b[Z", {Legacy(S::kTab, kShift)}},
      // F1 in its many forms, then F2..F12.
      {"\x1bOP", {Legacy(S::kF1)}},
      {"\x1b[11~", {Legacy(S::kF1)}},
      {"\x1b[[A", {Legacy(S::kF1)}},
      {"\x1b[1P", {Legacy(S::kF1)}},
      {"\x1b[1;2P", {Legacy(S::kF1, kShift)}},
      // CSI P alone is delete character: st's Delete outside the keypad's application mode.
      {"\x1b[P", {Legacy(S::kDelete)}},
      {"\x1b[P\x1b[3~", {Legacy(S::kDelete), Legacy(S::kDelete)}},
      {"\x1bO5P", {Legacy(S::kF1, kCtrl)}},
      {"\x1bOQ\x1bOR\x1bOS", {Legacy(S::kF2), Legacy(S::kF3), Legacy(S::kF4)}},
      {"\x1b[12~\x1b[13~\x1b[14~", {Legacy(S::kF2), Legacy(S::kF3), Legacy(S::kF4)}},
      {"\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
       {Legacy(S::kF2), Legacy(S::kF3), Legacy(S::kF4), Legacy(S::kF5)}},
      {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
       {Legacy(S::kF5), Legacy(S::kF6), Legacy(S::kF7), Legacy(S::kF8), Legacy(S::kF9),
        Legacy(S::kF10), Legacy(S::kF11), Legacy(S::kF12)}},
      {"\x1b[15;5~", {Legacy(S::kF5, kCtrl)}},
      // rxvt's own modified keys.
      {"\x1b[a", {Legacy(S::kUp, kShift)}},
      {"\x1bOd", {Legacy(S::kLeft, kCtrl)}},
      {"\x1b[5^", {Legacy(S::kPageUp, kCtrl)}},
      {"\x1b[3$", {Legacy(S::kDelete, kShift)}},
      {"\x1b[6@", {Legacy(S::kPageDown, kCtrl | kShift)}},
      // Esc typed just before another key, or sent with it in one write: Esc, then that key.
      {"\x1b\x1b[A", {Legacy(S::kEsc), Legacy(S::kUp)}},
      {"\x1b\x1b[B\x1b\x1bOP",
       {Legacy(S::kEsc), Legacy(S::kDown), Legacy(S::kEsc), Legacy(S::kF1)}},
      {"\x1b\x1b[6~", {Legacy(S::kEsc), Legacy(S::kPageDown)}},
      {"\x1b\x1b\x1b[A", {Legacy(S::kEsc), Legacy(S::kEsc), Legacy(S::kUp)}},
      // The keypad in application mode.
      {"\x1bOM\x1bOx\x1bOr\x1bOu\x1bOm\x1bOk",
       {Legacy(S::kEnter), Legacy(S::kUp), Legacy(S::kDown), Legacy(S::kKeypad5),
        Legacy(S::kKeypadMinus), Legacy(S::kKeypadPlus)}},
      // Alt as an Esc prefix.
      {"\x1b"
       "a",
       {Legacy(S::kA, kAlt)}},
      {"\x1b"
       "A",
       {Legacy(S::kA, kAlt | kShift)}},
      {"\x1b\x7f", {Legacy(S::kBackspace, kAlt)}},
      {"\x1b\r", {Legacy(S::kEnter, kAlt)}},
      {"\x1b\x03", {Legacy(S::kC, kAlt | kCtrl)}},
      {"\x1bж", {Legacy(S::kSemicolon, kAlt)}},
      {"\x1b[", {Legacy(S::kLeftBracket, kAlt)}},
      {"\x1bO", {Legacy(S::kO, kAlt | kShift)}},
      {"\x1b\x1b", {Legacy(S::kEsc), Legacy(S::kEsc)}},
      {"\x1b\x1bx", {Legacy(S::kEsc), Legacy(S::kX, kAlt)}},
      // xterm's modifyOtherKeys.
      {"\x1b[27;5;99~", {Legacy(S::kC, kCtrl)}},
      // ... with Enter, Tab, Esc and Backspace by their control codes, as in the CSI u form that
      // tmux's extended keys send.
      {"\x1b[27;2;13~\x1b[27;5;13~", {Legacy(S::kEnter, kShift), Legacy(S::kEnter, kCtrl)}},
      {"\x1b[27;5;9~\x1b[27;2;27~\x1b[27;3;127~",
       {Legacy(S::kTab, kCtrl), Legacy(S::kEsc, kShift), Legacy(S::kBackspace, kAlt)}},
      {"\x1b[13;2u\x1b[13;5u\x1b[9;5u",
       {Legacy(S::kEnter, kShift), Legacy(S::kEnter, kCtrl), Legacy(S::kTab, kCtrl)}},
      {"\x1b[27;5;0~\x1b[27;5;57399~\x1b[A", {Legacy(S::kUp)}},
      // CSI u without event types, as xterm sends it: no release will follow.
      {"\x1b[99;5u", {Legacy(S::kC, kCtrl)}},
  };
  return cases;
}

TEST(InputDecoderTest, LegacySequences) {
  for (const Case& c : LegacyCases()) ExpectDecodes(c, /*kitty_flags=*/0);
}

// With flags 15 pushed every key is a CSI sequence, and releases are reported.
const std::vector<Case>& KittyCases() {
  using A = KeyAction;
  static const std::vector<Case> cases = {
      {"\x1b[97u", {KittyTyped(S::kA, U'a')}},
      {"\x1b[97;1:1u", {KittyTyped(S::kA, U'a')}},
      {"\x1b[97;1:2u", {KittyTyped(S::kA, U'a', A::kRepeat)}},
      {"\x1b[97;1:3u", {Kitty(S::kA, A::kRelease)}},
      {"\x1b[97:65;2u", {KittyTyped(S::kA, U'A', A::kPress, kShift)}},
      {"\x1b[97:65;2:3u", {Kitty(S::kA, A::kRelease, kShift)}},
      {"\x1b[99;5u", {KittyMods(S::kC, kCtrl)}},
      {"\x1b[97;65u", {KittyTyped(S::kA, U'A')}},   // Caps Lock on: lock bits are not modifiers
      {"\x1b[97;133u", {KittyMods(S::kA, kCtrl)}},  // Num Lock with Ctrl
      {"\x1b[49;3u\x1b[46u\x1b[91u\x1b[47u\x1b[32u",
       {KittyMods(S::k1, kAlt), KittyTyped(S::kPeriod, U'.'), KittyTyped(S::kLeftBracket, U'['),
        KittyTyped(S::kSlash, U'/'), KittyTyped(S::kSpace, U' ')}},
      // A Russian layout: the base layout key names the physical key.
      {"\x1b[1089::99;5u", {KittyMods(S::kC, kCtrl)}},
      {"\x1b[1092:1060:97;2:3u", {Kitty(S::kA, A::kRelease, kShift)}},
      {"\x1b[1102::46u", {KittyTyped(S::kPeriod, U'ю')}},
      {"\x1b[122::121u", {KittyTyped(S::kY, U'z')}},  // German: z where the US layout has y
      {"\x1b[97::113u", {KittyTyped(S::kQ, U'a')}},   // French: a where the US layout has q
      // ... and without it, the ЙЦУКЕН position of the letter.
      {"\x1b[1089;5u", {KittyMods(S::kC, kCtrl)}},
      {"\x1b[1081u\x1b[1105u", {KittyTyped(S::kQ, U'й'), KittyTyped(S::kBackquote, U'ё')}},
      // Text only, with no key number.
      {"\x1b[0;;1092u", {KittyTyped(S::kA, U'ф')}},
      // Keys with C0 numbers.
      {"\x1b[27u\x1b[13u\x1b[9u\x1b[127u",
       {Kitty(S::kEsc), Kitty(S::kEnter), Kitty(S::kTab), Kitty(S::kBackspace)}},
      {"\x1b[27;1:3u", {Kitty(S::kEsc, A::kRelease)}},
      // Functional keys in the legacy forms, extended with event types.
      {"\x1b[A", {Kitty(S::kUp)}},
      {"\x1b[1;1:3A", {Kitty(S::kUp, A::kRelease)}},
      {"\x1b[1;5:2B", {Kitty(S::kDown, A::kRepeat, kCtrl)}},
      {"\x1b[1;1:2C\x1b[1;1:3D", {Kitty(S::kRight, A::kRepeat), Kitty(S::kLeft, A::kRelease)}},
      {"\x1b[H\x1b[1;1:3F", {Kitty(S::kHome), Kitty(S::kEnd, A::kRelease)}},
      {"\x1b[5~\x1b[5;1:3~", {Kitty(S::kPageUp), Kitty(S::kPageUp, A::kRelease)}},
      {"\x1b[6;1:2~", {Kitty(S::kPageDown, A::kRepeat)}},
      {"\x1b[2;1:3~\x1b[3;2~", {Kitty(S::kInsert, A::kRelease), KittyMods(S::kDelete, kShift)}},
      {"\x1b[P\x1b[1;1:3P", {Kitty(S::kF1), Kitty(S::kF1, A::kRelease)}},
      {"\x1b[Q\x1b[13~\x1b[S", {Kitty(S::kF2), Kitty(S::kF3), Kitty(S::kF4)}},
      {"\x1b[24;1:3~", {Kitty(S::kF12, A::kRelease)}},
      // Modifier and lock keys reported as keys.
      {"\x1b[57441;2u\x1b[57441;1:3u",
       {KittyMods(S::kLeftShift, kShift), Kitty(S::kLeftShift, A::kRelease)}},
      {"\x1b[57447;2u", {KittyMods(S::kRightShift, kShift)}},
      {"\x1b[57442;5u\x1b[57448;5u", {KittyMods(S::kCtrl, kCtrl), KittyMods(S::kCtrl, kCtrl)}},
      {"\x1b[57443;3u\x1b[57449;3u", {KittyMods(S::kAlt, kAlt), KittyMods(S::kAlt, kAlt)}},
      {"\x1b[57444u\x1b[57450u\x1b[57363u",
       {Kitty(S::kLeftWindows), Kitty(S::kRightWindows), Kitty(S::kMenu)}},
      {"\x1b[57358u\x1b[57359u\x1b[57360u",
       {Kitty(S::kCapsLock), Kitty(S::kScrollLock), Kitty(S::kNumLock)}},
      // The keypad.
      {"\x1b[57407u\x1b[57401u\x1b[57421u\x1b[57422u",
       {Kitty(S::kUp), Kitty(S::kDown), Kitty(S::kPageUp), Kitty(S::kPageDown)}},
      {"\x1b[57414u\x1b[57412u\x1b[57413u\x1b[57411u",
       {Kitty(S::kEnter), Kitty(S::kKeypadMinus), Kitty(S::kKeypadPlus), Kitty(S::kKeypadStar)}},
      {"\x1b[57427u\x1b[E\x1b[57427~",
       {Kitty(S::kKeypad5), Kitty(S::kKeypad5), Kitty(S::kKeypad5)}},
  };
  return cases;
}

// What a key types, with the layout, Shift, Caps Lock, Ctrl and Alt as the kitty protocol
// reports them.
TEST(InputDecoderTest, KittyKeysTypeTheirCharacterInTheCurrentLayout) {
  using A = KeyAction;
  const std::vector<Case> cases = {
      {"\x1b[1092::97u", {KittyTyped(S::kA, U'ф')}},  // the Russian layout
      {"\x1b[1092:1060:97;2u", {KittyTyped(S::kA, U'Ф', A::kPress, kShift)}},
      {"\x1b[1092::97;2u", {KittyTyped(S::kA, U'Ф', A::kPress, kShift)}},  // no shifted key
      {"\x1b[1105;65u", {KittyTyped(S::kBackquote, U'Ё')}},                // Caps Lock
      {"\x1b[97:65;66u", {KittyTyped(S::kA, U'a', A::kPress, kShift)}},    // Caps Lock and Shift
      {"\x1b[49:33;2u", {KittyTyped(S::k1, U'!', A::kPress, kShift)}},
      {"\x1b[49;65u", {KittyTyped(S::k1, U'1')}},  // Caps Lock leaves digits alone
      {"\x1b[1092::97;1:2u", {KittyTyped(S::kA, U'ф', A::kRepeat)}},
      {"\x1b[1092::97;1:3u", {Kitty(S::kA, A::kRelease)}},  // a release types nothing
      {"\x1b[1092::97;5u", {KittyMods(S::kA, kCtrl)}},      // nor Ctrl or Alt with a key
      {"\x1b[1092::97;3u", {KittyMods(S::kA, kAlt)}},
      {"\x1b[97;1;1092u", {KittyTyped(S::kA, U'ф')}},  // the text the terminal reports wins
      {"\x1b[233::50u", {KittyTyped(S::k2, U'é')}},    // a character code page 866 lacks
      {"\x1b[13u\x1b[27u\x1b[57399u", {Kitty(S::kEnter), Kitty(S::kEsc), Kitty(S::kInsert)}},
      {"\x1b[57399;;48u", {KittyTyped(S::kInsert, U'0')}},  // the keypad with Num Lock, as reported
  };
  for (const Case& c : cases) ExpectDecodes(c, kKittyFlagsWanted);
}

TEST(InputDecoderTest, LegacyKeysTypeTheirCharacter) {
  const std::vector<Case> cases = {
      {"\x1b[27;2;65~", {Typed(S::kA, U'A', kShift)}},  // modifyOtherKeys without Ctrl
      {"\x1b[27;5;97~", {Legacy(S::kA, kCtrl)}},
      {"\x1b\xd1\x84", {Legacy(S::kA, kAlt)}},  // Alt+ф
      {"\x1b[A\x1bOP\r\t\x7f",
       {Legacy(S::kUp), Legacy(S::kF1), Legacy(S::kEnter), Legacy(S::kTab), Legacy(S::kBackspace)}},
  };
  for (const Case& c : cases) ExpectDecodes(c, 0);
}

// rxvt, Eterm and PuTTY send Shift+F1..F10 as F11..F20; on the Linux console those numbers depend
// on its keymap, so only a terminal said to be of the first kind has them read so.
// The Linux console with one of kbd's keymaps: Shift+F1..F8 as F13..F20, Shift+F9 and Shift+F10
// as nothing. CSI 31 ~ is Shift+F5 there, CSI 33 ~ Shift+F7; F11 and F12 stay themselves.
TEST(InputDecoderTest, ShiftedFunctionKeysAsTheConsolesKeymapSays) {
  InputDecoder decoder;
  decoder.SetShiftedFunctionKeys({25, 26, 28, 29, 31, 32, 33, 34, 0, 0});
  Events out;
  decoder.Feed("\x1b[25~\x1b[31~\x1b[33~\x1b[34~\x1b[23~\x1b[24~\x1b[35~\x1b[0~", 0, out);
  EXPECT_EQ(out, (Events{Legacy(S::kF1, kShift), Legacy(S::kF5, kShift), Legacy(S::kF7, kShift),
                         Legacy(S::kF8, kShift), Legacy(S::kF11), Legacy(S::kF12)}));
}

TEST(InputDecoderTest, ShiftedFunctionKeysAsF13ToF20WhereTheTerminalSendsThem) {
  struct ShiftCase {
    std::string bytes;
    Events shift_adds_ten;
    Events otherwise;
  };
  const ShiftCase cases[] = {
      {"\x1b[31~", {Legacy(S::kF7, kShift)}, {}},
      {"\x1b[25~\x1b[26~\x1b[28~\x1b[29~",
       {Legacy(S::kF3, kShift), Legacy(S::kF4, kShift), Legacy(S::kF5, kShift),
        Legacy(S::kF6, kShift)},
       {}},
      {"\x1b[32~\x1b[33~\x1b[34~",
       {Legacy(S::kF8, kShift), Legacy(S::kF9, kShift), Legacy(S::kF10, kShift)},
       {}},
      // rxvt's Ctrl+Shift+F7: ^ for Ctrl in place of ~.
      {"\x1b[31^", {Legacy(S::kF7, kCtrl | kShift)}, {}},
      // F11 and F12 send what Shift+F1 and Shift+F2 do: they stay F11 and F12.
      {"\x1b[23~\x1b[24~", {Legacy(S::kF11), Legacy(S::kF12)}, {Legacy(S::kF11), Legacy(S::kF12)}},
      // Numbers between are no keys either way.
      {"\x1b[27~\x1b[30~\x1b[35~\x1b[A", {Legacy(S::kUp)}, {Legacy(S::kUp)}},
      {"\x1b[18;2~", {Legacy(S::kF7, kShift)}, {Legacy(S::kF7, kShift)}},
  };
  for (const ShiftCase& c : cases) {
    SCOPED_TRACE(Printable(c.bytes));
    for (const bool on : {true, false}) {
      InputDecoder decoder;
      decoder.SetShiftAddsTenToFunctionKeys(on);
      Events out;
      decoder.Feed(c.bytes, 0, out);
      decoder.Expire(kLater, out);
      EXPECT_EQ(out, on ? c.shift_adds_ten : c.otherwise) << (on ? "rxvt" : "otherwise");
    }
  }
}

TEST(InputDecoderTest, KittySequences) {
  for (const Case& c : KittyCases()) ExpectDecodes(c, kKittyFlagsWanted);
}

TEST(InputDecoderTest, EveryRussianLetterHasAKeyOfItsOwn) {
  const std::u32string lower = U"йцукенгшщзхъфывапролджэячсмитьбюё";
  const std::u32string upper = U"ЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮЁ";
  auto utf8 = [](char32_t c) {
    std::string s;
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
    return s;
  };
  std::set<ScanCode> codes;
  for (size_t i = 0; i < lower.size(); ++i) {
    Events small = Decode({utf8(lower[i])});
    Events capital = Decode({utf8(upper[i])});
    ASSERT_EQ(small.size(), 1u) << i;
    ASSERT_EQ(capital.size(), 1u) << i;
    KeyEvent key = std::get<KeyEvent>(small[0]);
    EXPECT_EQ(key.modifiers, 0) << i;
    EXPECT_EQ(key.text, lower[i]) << i;
    EXPECT_EQ(capital[0], Typed(key.code, upper[i], kShift)) << i;
    codes.insert(key.code);
  }
  EXPECT_EQ(codes.size(), lower.size());
}

TEST(InputDecoderTest, AnExplicitEventTypeMeansReleasesAreReportedEvenBeforeTheFlagsAreKnown) {
  EXPECT_EQ(Decode({"\x1b[97;1:1u\x1b[5;1:3~\x1b[1;5:1A\x1b[97u\x1b[A"}),
            (Events{KittyTyped(S::kA, U'a'), Kitty(S::kPageUp, KeyAction::kRelease),
                    KittyMods(S::kUp, kCtrl), Typed(S::kA, U'a'), Legacy(S::kUp)}));
}

TEST(InputDecoderTest, Replies) {
  const std::vector<Case> cases = {
      {"\x1b[?15u", {KittyFlagsReply{15}}},
      {"\x1b[?0u", {KittyFlagsReply{0}}},
      {"\x1b[?62;22c", {DeviceAttributesReply{}}},
      {"\x1b[?1;2c", {DeviceAttributesReply{}}},
      {"\x1b[?65;1;2;4;6;9;15;16;17;18;21;22;28;29c", {DeviceAttributesReply{}}},
      {"\x1b[?15u\x1b[?65;1c", {KittyFlagsReply{15}, DeviceAttributesReply{}}},
      {"a\x1b[?62c"
       "b",
       {Typed(S::kA, U'a'), DeviceAttributesReply{}, Typed(S::kB, U'b')}},
  };
  for (const Case& c : cases) ExpectDecodes(c, 0);
}

TEST(InputDecoderTest, FocusReportsAreNoKeys) {
  const std::vector<Case> cases = {
      {"\x1b[I", {FocusChange{true}}},
      {"\x1b[O", {FocusChange{false}}},
      // kitty sends the release of a key held as its window loses the focus right after CSI O.
      {"\x1b[O\x1b[1;1:3B", {FocusChange{false}, Kitty(S::kDown, KeyAction::kRelease)}},
      // With parameters they are none of the two (and no key either).
      {"\x1b[1;5I", {}},
      {"\x1b[2O", {}},
  };
  for (const Case& c : cases) {
    ExpectDecodes(c, 0);
    ExpectDecodes(c, kKittyFlagsWanted);
  }
}

// What a decoder made of the pieces, a paste standing as its text (taken from the decoder as it
// comes, as the machine takes it).
using Outcome = std::vector<std::variant<InputEvent, std::u32string>>;

void TakeOutcome(const InputDecoder& decoder, Events& events, Outcome& outcome) {
  for (const InputEvent& e : events) {
    if (const auto* paste = std::get_if<PastedText>(&e)) {
      outcome.emplace_back(std::u32string(decoder.PastedTextOf(paste->serial).value_or(U"?")));
    } else {
      outcome.emplace_back(e);
    }
  }
  events.clear();
}

Outcome DecodeWithTexts(const std::vector<std::string>& pieces, uint32_t kitty_flags) {
  InputDecoder decoder;
  decoder.SetKittyFlags(kitty_flags);
  Events out;
  Outcome outcome;
  for (const std::string& piece : pieces) {
    decoder.Feed(piece, 0, out);
    TakeOutcome(decoder, out, outcome);
  }
  decoder.Expire(kLater, out);
  TakeOutcome(decoder, out, outcome);
  return outcome;
}

std::u32string Paste(std::u32string text) {
  return text;
}

// Between CSI 200 ~ and CSI 201 ~ everything is text, however it is cut: what would be keys, a
// lone Esc, a start of the end that is not it, a character torn in two.
TEST(InputDecoderTest, APasteIsTextNotKeys) {
  struct PasteCase {
    std::string bytes;
    Outcome expected;
  };
  const std::vector<PasteCase> cases = {
      {"\x1b[200~abc\x1b[201~", {Paste(U"abc")}},
      {"\x1b[200~\x1b[201~", {Paste(U"")}},
      {"\x1b[200~строка 7\r\n\x1b[201~", {Paste(U"строка 7\r\n")}},
      {"\x1b[200~n]\x1b[A\x03\x1b\x1b[201~", {Paste(U"n]\x1b[A\x03\x1b")}},
      {"\x1b[200~a\x1b[201b\x1b[20\x1b[201~", {Paste(U"a\x1b[201b\x1b[20")}},
      // A byte that is no UTF-8 is dropped, as is a character cut off by the end.
      {"\x1b[200~a\xff\xd1\x1b[201~", {Paste(U"a")}},
      // Keys on either side stay keys, in their order.
      {"x\x1b[200~y\x1b[201~z",
       {Typed(S::kX, U'x'), Paste(U"y"), Typed(S::kZ, U'z')}},
      {"\x1b[200~a\x1b[201~\x1b[200~b\x1b[201~", {Paste(U"a"), Paste(U"b")}},
      // Only the end of a paste ends one; outside one it is nothing.
      {"\x1b[201~a", {Typed(S::kA, U'a')}},
      // With parameters it is no paste's start.
      {"\x1b[200;2~a", {Typed(S::kA, U'a')}},
  };
  for (const PasteCase& c : cases) {
    SCOPED_TRACE(Printable(c.bytes));
    for (const uint32_t flags : {0u, kKittyFlagsWanted}) {
      EXPECT_EQ(DecodeWithTexts({c.bytes}, flags), c.expected) << "whole";
      std::vector<std::string> bytes;
      for (char ch : c.bytes) bytes.emplace_back(1, ch);
      EXPECT_EQ(DecodeWithTexts(bytes, flags), c.expected) << "byte by byte";
      for (size_t at = 1; at < c.bytes.size(); ++at) {
        EXPECT_EQ(DecodeWithTexts({c.bytes.substr(0, at), c.bytes.substr(at)}, flags), c.expected)
            << "split at " << at;
      }
    }
  }
}

TEST(InputDecoderTest, APasteInASingleByteCharsetIsReadInIt) {
  InputDecoder decoder;
  decoder.SetSingleByteCharset(CharsetNamed("KOI8-R"));
  Events out;
  decoder.Feed("\x1b[200~\xd3\xd4\xd2\xcf\xcb\xc1 7\x1b[201~", 0, out);
  ASSERT_EQ(out, Events{PastedText{1}});
  EXPECT_EQ(decoder.PastedTextOf(1), U"строка 7");
}

TEST(InputDecoderTest, APasteKeepsABoundedTextAndLittleElse) {
  InputDecoder decoder;
  Events out;
  decoder.Feed("\x1b[200~", 0, out);
  for (int i = 0; i < 100; ++i) {
    decoder.Feed(std::string(200, 'x') + "\x1b[2", 0, out);
    ASSERT_LE(decoder.pending_size(), 5u);
  }
  decoder.Feed("01~a", 0, out);
  ASSERT_EQ(out, (Events{PastedText{1}, Typed(S::kA, U'a')}));
  // The torn ends are text too, as they were not the end.
  ASSERT_TRUE(decoder.PastedTextOf(1));
  EXPECT_EQ(decoder.PastedTextOf(1)->size(), InputDecoder::kMaxPastedChars);
}

// A paste's text stays to be taken for a few pastes after it, and then is gone, not another's.
TEST(InputDecoderTest, APastesTextIsKeptForTheLastFewPastes) {
  InputDecoder decoder;
  Events out;
  for (uint32_t n = 1; n <= InputDecoder::kPastesKept + 2; ++n) {
    decoder.Feed("\x1b[200~" + std::to_string(n) + "\x1b[201~", 0, out);
  }
  ASSERT_EQ(out.size(), InputDecoder::kPastesKept + 2);
  for (uint32_t n = 1; n <= InputDecoder::kPastesKept + 2; ++n) {
    EXPECT_EQ(out[n - 1], InputEvent{PastedText{n}});
    if (n > 2) {
      EXPECT_EQ(decoder.PastedTextOf(n), std::to_string(n).size() == 1
                                              ? std::u32string(1, U'0' + n)
                                              : U"1" + std::u32string(1, U'0' + n % 10))
          << n;
    } else {
      EXPECT_EQ(decoder.PastedTextOf(n), std::nullopt) << n;
    }
  }
  EXPECT_EQ(decoder.PastedTextOf(0), std::nullopt);
  EXPECT_EQ(decoder.PastedTextOf(InputDecoder::kPastesKept + 3), std::nullopt);
}

// A terminal that lost the end of a paste must not leave every key taken for text.
TEST(InputDecoderTest, APasteWhoseEndDoesNotComeEndsAtItsDeadline) {
  InputDecoder decoder;
  Events out;
  decoder.Feed("\x1b[200~ab\x1b[20", 100, out);
  EXPECT_EQ(decoder.Deadline(), 100 + InputDecoder::kPasteTimeoutMs);
  decoder.Feed("c", 300, out);
  EXPECT_EQ(decoder.Deadline(), 300 + InputDecoder::kPasteTimeoutMs);
  decoder.Expire(300 + InputDecoder::kPasteTimeoutMs - 1, out);
  EXPECT_TRUE(out.empty());
  decoder.Expire(300 + InputDecoder::kPasteTimeoutMs, out);
  ASSERT_EQ(out, Events{PastedText{1}});
  EXPECT_EQ(decoder.PastedTextOf(1), U"ab\x1b[20c");
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
  decoder.Feed("d", 2000, out);
  EXPECT_EQ(out.back(), Typed(S::kD, U'd'));
}

TEST(InputDecoderTest, TheFlagsReplyDecidesWhetherReleasesAreReported) {
  InputDecoder decoder;
  Events out;
  decoder.Feed("\x1b[A", 0, out);
  decoder.Feed("\x1b[?15u", 0, out);
  EXPECT_EQ(decoder.kitty_flags(), 15u);
  decoder.Feed("\x1b[A\x1b[97u", 0, out);
  decoder.Feed("\x1b[?1u", 0, out);
  decoder.Feed("\x1b[A", 0, out);
  EXPECT_EQ(out, (Events{Legacy(S::kUp), KittyFlagsReply{15}, Kitty(S::kUp),
                         KittyTyped(S::kA, U'a'), KittyFlagsReply{1}, Legacy(S::kUp)}));
}

TEST(InputDecoderTest, CtrlCIsRecognisedInEveryForm) {
  for (std::string bytes : {"\x03", "\x1b[99;5u", "\x1b[1089;5u", "\x1b[1089::99;5u",
                            "\x1b[99;5:2u", "\x1b[27;5;99~"}) {
    Events out = Decode({bytes}, kKittyFlagsWanted);
    ASSERT_EQ(out.size(), 1u) << Printable(bytes);
    EXPECT_TRUE(IsCtrlC(std::get<KeyEvent>(out[0]))) << Printable(bytes);
  }
  for (std::string bytes : {"\x1b[99;5:3u", "c", "\x1b[99u", "\x1b[1089u", "\x1b\x03"}) {
    Events out = Decode({bytes}, kKittyFlagsWanted);
    ASSERT_EQ(out.size(), 1u) << Printable(bytes);
    EXPECT_EQ(IsCtrlC(std::get<KeyEvent>(out[0])), bytes == "\x1b\x03") << Printable(bytes);
  }
}

TEST(InputDecoderTest, GarbageIsDroppedAndWhatFollowsStillDecodes) {
  const std::vector<Case> cases = {
      {"\x1b[?1;2$yq", {Typed(S::kQ, U'q')}},         // a mode report nobody asked for
      {"\x1b[>1;4000;15cq", {Typed(S::kQ, U'q')}},    // secondary device attributes
      {"\x1b[201~q", {Typed(S::kQ, U'q')}},  // the end of a paste that never began
      {"\x1b[57428uq", {Typed(S::kQ, U'q')}},         // a media key
      {"\x1b[1;5Xq", {Typed(S::kQ, U'q')}},           // an unknown final
      {"\x1b[97;1:7uq", {Typed(S::kQ, U'q')}},        // an unknown event type
      {"\x1b[99999999999uq", {Typed(S::kQ, U'q')}},   // a number out of range
      {"\x1b[1;2;3;4;5;6;7;8;9uq", {Typed(S::kQ, U'q')}},
      {"\x1b[1:2:3:4:5uq", {Typed(S::kQ, U'q')}},
      {"\x1b[1;2 uq", {Typed(S::kQ, U'q')}},  // an intermediate byte
      {"\x1b[1;2\x1b[A", {Legacy(S::kUp)}},   // a torn sequence before a whole one
      {"\x1b[1;2", {}},                       // a torn sequence at the end
      {"\x1bO1;", {}},
      {"\x1b[\x03", {Legacy(S::kLeftBracket, kAlt), Legacy(S::kC, kCtrl)}},
      {"\x1bOz", {}},
      {"\x1b\x80q", {Legacy(S::kEsc), Typed(S::kQ, U'q')}},
      {"\x80\xbfq", {Typed(S::kQ, U'q')}},      // stray continuation bytes
      {"\xc3(", {Typed(S::k9, U'(', kShift)}},  // a lead byte without its continuation
      {"\xe2\x82q", {Typed(S::kQ, U'q')}},
      {"\xc0\xaf\xed\xa0\x80\xf8q", {Typed(S::kQ, U'q')}},  // overlong, surrogate, invalid lead
      {"\xd0", {}},                                         // UTF-8 torn at the end
      {"€q", {Typed(S::kQ, U'q')}},                         // a character no key of ours types
  };
  for (const Case& c : cases) ExpectDecodes(c, 0);
}

TEST(InputDecoderTest, LoneEscWaitsForTheRestOfASequence) {
  InputDecoder decoder;
  Events out;
  decoder.Feed("\x1b", 100, out);
  EXPECT_EQ(decoder.Deadline(), 100 + InputDecoder::kEscTimeoutMs);
  decoder.Expire(100 + InputDecoder::kEscTimeoutMs - 1, out);
  EXPECT_TRUE(out.empty());
  decoder.Expire(100 + InputDecoder::kEscTimeoutMs, out);
  EXPECT_EQ(out, Events{Legacy(S::kEsc)});
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
}

TEST(InputDecoderTest, TheRestOfASequenceInTimeCompletesIt) {
  InputDecoder decoder;
  Events out;
  decoder.Feed("\x1b", 0, out);
  decoder.Feed("[", InputDecoder::kEscTimeoutMs - 1, out);
  // Each piece pushes the deadline on.
  EXPECT_EQ(decoder.Deadline(), 2 * InputDecoder::kEscTimeoutMs - 1);
  decoder.Feed("1;5A", 2 * InputDecoder::kEscTimeoutMs - 2, out);
  EXPECT_EQ(out, Events{Legacy(S::kUp, kCtrl)});
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
}

TEST(InputDecoderTest, BytesAfterTheDeadlineAreKeysOfTheirOwn) {
  InputDecoder decoder;
  Events out;
  decoder.Feed("\x1b", 0, out);
  decoder.Feed("[A", InputDecoder::kEscTimeoutMs, out);  // Expire() was not called in time
  EXPECT_EQ(out,
            (Events{Legacy(S::kEsc), Typed(S::kLeftBracket, U'['), Typed(S::kA, U'A', kShift)}));
}

TEST(InputDecoderTest, ATornSequenceIsDroppedAtItsDeadline) {
  InputDecoder decoder;
  Events out;
  decoder.Feed("\x1b[1;5", 0, out);
  EXPECT_EQ(decoder.Deadline(), InputDecoder::kEscTimeoutMs);
  decoder.Expire(InputDecoder::kEscTimeoutMs, out);
  decoder.Feed("A", InputDecoder::kEscTimeoutMs + 1, out);
  EXPECT_EQ(out, Events{Typed(S::kA, U'A', kShift)});
}

TEST(InputDecoderTest, NothingPendingMeansNoDeadline) {
  InputDecoder decoder;
  Events out;
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
  decoder.Feed("a\x1b[A\x1b[?15u", 0, out);
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
  EXPECT_EQ(decoder.pending_size(), 0u);
}

TEST(InputDecoderTest, AnOverlongSequenceIsSkippedToItsEndWithBoundedBuffering) {
  const std::string overlong = "\x1b[" + std::string(300, '1') + ";5u";
  InputDecoder decoder;
  Events out;
  for (size_t at = 0; at < overlong.size(); at += 7) {
    decoder.Feed(overlong.substr(at, 7), 0, out);
    ASSERT_LE(decoder.pending_size(), InputDecoder::kMaxSequenceBytes);
  }
  decoder.Feed("x", 0, out);
  EXPECT_EQ(out, Events{Typed(S::kX, U'x')});
}

TEST(InputDecoderTest, SkippingAnOverlongSequenceEndsAtItsDeadline) {
  InputDecoder decoder;
  Events out;
  decoder.Feed("\x1b[" + std::string(2 * InputDecoder::kMaxSequenceBytes, '1'), 0, out);
  EXPECT_EQ(decoder.pending_size(), 0u);
  EXPECT_EQ(decoder.Deadline(), InputDecoder::kEscTimeoutMs);
  decoder.Expire(InputDecoder::kEscTimeoutMs, out);
  decoder.Feed("5q", kLater, out);  // typed later: keys, not the rest of the sequence
  EXPECT_EQ(out, (Events{Typed(S::k5, U'5'), Typed(S::kQ, U'q')}));
}

// Whether the terminal's bytes come whole or torn, past the longest sequence kept, must not
// matter: such a sequence is skipped to its end either way.
TEST(InputDecoderTest, AnOverlongSequenceIsSkippedTheSameWholeOrTorn) {
  const std::string padding(InputDecoder::kMaxSequenceBytes + 10, '0');
  const std::string cases[] = {
      "\x1b[" + padding + "65u",  // complete and well formed but for its length
      "\x1b[" + padding + "+2a",  // a parameter byte after an intermediate one
      "\x1bO" + padding + "5P",   // old xterm modifiers between ESC O and the letter
  };
  for (const std::string& overlong : cases) {
    const std::string bytes = overlong + "x";
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      const std::vector<std::string> pieces =
          cut == 0 ? std::vector<std::string>{bytes}
                   : std::vector<std::string>{bytes.substr(0, cut), bytes.substr(cut)};
      ASSERT_EQ(Decode(pieces), Events{Typed(S::kX, U'x')})
          << Printable(bytes) << " cut at " << cut;
    }
  }
  // After an Esc of its own.
  const std::string bytes = "\x1b\x1b[" + padding + "1;3Ax";
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    const std::vector<std::string> pieces =
        cut == 0 ? std::vector<std::string>{bytes}
                 : std::vector<std::string>{bytes.substr(0, cut), bytes.substr(cut)};
    ASSERT_EQ(Decode(pieces), (Events{Legacy(S::kEsc), Typed(S::kX, U'x')}))
        << Printable(bytes) << " cut at " << cut;
  }
}

// Sequences that end in themselves decode the same however they are glued and cut.
TEST(InputDecoderTest, ConcatenatedSequencesCutAnywhereDecodeTheSame) {
  struct Source {
    const std::vector<Case>* cases;
    uint32_t flags;
  };
  for (Source source : {Source{&LegacyCases(), 0}, Source{&KittyCases(), kKittyFlagsWanted}}) {
    std::vector<const Case*> self_ending;
    for (const Case& c : *source.cases) {
      InputDecoder decoder;
      decoder.SetKittyFlags(source.flags);
      Events out;
      decoder.Feed(c.bytes, 0, out);
      if (!decoder.Deadline()) self_ending.push_back(&c);
    }
    ASSERT_GT(self_ending.size(), source.cases->size() / 2);
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) % n;
    };
    for (int round = 0; round < 200; ++round) {
      std::string bytes;
      Events expected;
      for (int i = 0; i < 6; ++i) {
        const Case& c = *self_ending[next(static_cast<uint32_t>(self_ending.size()))];
        bytes += c.bytes;
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
      }
      std::vector<std::string> pieces;
      for (size_t at = 0; at < bytes.size();) {
        size_t length = 1 + next(9);
        pieces.push_back(bytes.substr(at, length));
        at += length;
      }
      ASSERT_EQ(Decode(pieces, source.flags), expected) << Printable(bytes);
    }
  }
}

TEST(InputDecoderTest, RandomBytesNeverGiveAnEmptyKeyOrUnboundedBuffering) {
  static constexpr char kAlphabet[] = "\x1b\x1b\x1b[[O;;::0123456789~uAPZ?c$a\x03\x7f\xd0\xb9\x80";
  uint32_t seed = 99;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  InputDecoder decoder;
  Events out;
  uint64_t now = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string piece;
    for (uint32_t i = 0, n = 1 + next(12); i < n; ++i) {
      piece += kAlphabet[next(sizeof kAlphabet - 1)];
    }
    now += next(60);
    decoder.Feed(piece, now, out);
    ASSERT_LE(decoder.pending_size(), InputDecoder::kMaxSequenceBytes);
    if (next(4) == 0) decoder.Expire(now + next(60), out);
  }
  decoder.Expire(now + kLater, out);
  EXPECT_EQ(decoder.pending_size(), 0u);
  size_t keys = 0;
  for (const InputEvent& e : out) {
    if (const auto* key = std::get_if<KeyEvent>(&e)) {
      ++keys;
      EXPECT_NE(key->code, S::kNone);
    }
  }
  EXPECT_GT(keys, 1000u);
}

}  // namespace
}  // namespace pc
