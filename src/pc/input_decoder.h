// Incremental decoder of the bytes a terminal sends: keys (legacy and kitty protocol) and replies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "pc/key_event.h"
#include "pc/terminal_charset.h"

namespace pc {

// Progressive enhancement flags of the kitty keyboard protocol.
inline constexpr uint32_t kKittyDisambiguate = 1;
inline constexpr uint32_t kKittyReportEventTypes = 2;
inline constexpr uint32_t kKittyReportAlternateKeys = 4;
inline constexpr uint32_t kKittyReportAllKeys = 8;
inline constexpr uint32_t kKittyFlagsWanted =
    kKittyDisambiguate | kKittyReportEventTypes | kKittyReportAlternateKeys | kKittyReportAllKeys;

// What to write to the terminal for the replies below: push the wanted flags, ask for the flags
// now in force, ask for the primary device attributes (every terminal answers this one, so its
// reply arriving without a flags reply before it means the kitty protocol is not spoken), and pop
// the flags again when giving the terminal back.
inline constexpr std::string_view kKittyPushFlags = "\x1b[>15u";
inline constexpr std::string_view kKittyQueryFlags = "\x1b[?u";
inline constexpr std::string_view kQueryDeviceAttributes = "\x1b[c";
inline constexpr std::string_view kKittyPopFlags = "\x1b[<u";
// Focus reports (CSI I when the terminal's window or tab gains the keyboard, CSI O when it loses
// it), on and off.
inline constexpr std::string_view kFocusReportsOn = "\x1b[?1004h";
inline constexpr std::string_view kFocusReportsOff = "\x1b[?1004l";

// The key that types a character on the US layout, or for a Russian letter on the standard
// Russian one, with the modifiers it needs (Shift for 'A'); nothing for a character no key types.
struct CharacterKey {
  ScanCode code = ScanCode::kNone;
  uint8_t modifiers = 0;
};
std::optional<CharacterKey> KeyOfCharacter(char32_t c);

// CSI ? flags u: the kitty keyboard flags in force.
struct KittyFlagsReply {
  uint32_t flags = 0;
  friend bool operator==(const KittyFlagsReply&, const KittyFlagsReply&) = default;
};

// CSI ? ... c: the primary device attributes.
struct DeviceAttributesReply {
  friend bool operator==(const DeviceAttributesReply&, const DeviceAttributesReply&) = default;
};

// CSI I or CSI O: the terminal's window (or its tab) gained or lost the keyboard.
struct FocusChange {
  bool gained = false;
  friend bool operator==(const FocusChange&, const FocusChange&) = default;
};

// Bracketed paste: text pasted into the terminal comes between CSI 200 ~ and CSI 201 ~, so that it
// is not taken for typed keys. On while the screen is taken, off on every way out.
inline constexpr std::string_view kBracketedPasteOn = "\x1b[?2004h";
inline constexpr std::string_view kBracketedPasteOff = "\x1b[?2004l";

// A paste has come whole, or its end has been given up on. Its text is the decoder's to give
// (InputDecoder::PastedTextOf), so that events stay small values that copy as they are.
struct PastedText {
  uint32_t serial = 0;  // 1 for the first paste, and one more for each after it
  friend bool operator==(const PastedText&, const PastedText&) = default;
};

// For each of Shift+F1 to Shift+F10, the number n of the CSI n ~ the terminal sends for it, or 0.
using ShiftedFunctionNumbers = std::array<uint8_t, 10>;

using InputEvent =
    std::variant<KeyEvent, KittyFlagsReply, DeviceAttributesReply, FocusChange, PastedText>;

// Turns terminal input into events. Pure: no I/O, no clock of its own; the caller passes the time
// of every call. A sequence that is not complete yet is kept until more bytes come or its deadline
// passes; then Expire() settles it (a lone Esc byte becomes the Esc key, a torn sequence is
// dropped). Anything not understood is dropped.
class InputDecoder {
 public:
  // How long a lone Esc byte waits for the rest of a sequence. A terminal writes a whole sequence
  // at once and a local pty hands it over in one piece; tmux, screen and ssh may split it, but the
  // pieces follow within a few milliseconds. Longer would make Esc feel late: 40 ms stays under
  // one 55 ms timer tick, so Esc still lands on the tick it was pressed in.
  static constexpr uint64_t kEscTimeoutMs = 40;
  // The longest incomplete sequence kept. Key sequences stay under 32 bytes, the longest device
  // attributes replies under 64.
  static constexpr size_t kMaxSequenceBytes = 128;
  // A paste comes in one write, which a slow link may cut into pieces; a paste whose end has not
  // come after this long without a byte is taken as ended, so that a terminal that lost it cannot
  // leave the keys taken for text.
  static constexpr uint64_t kPasteTimeoutMs = 500;
  // The characters of a paste kept; more are dropped (no prompt takes this many).
  static constexpr size_t kMaxPastedChars = 1024;

  // Decodes what the bytes complete. Settles first whatever had expired by now_ms, so a caller
  // that was late with Expire() still gets the events in order.
  void Feed(std::string_view bytes, uint64_t now_ms, std::vector<InputEvent>& out);

  // Settles a pending lone Esc or incomplete sequence once its deadline has passed, and ends a
  // paste whose end has not come in time.
  void Expire(uint64_t now_ms, std::vector<InputEvent>& out);

  // When Expire() must be called, if anything is pending.
  std::optional<uint64_t> Deadline() const;

  // The kitty flags in force. A flags reply sets them as it is decoded; the caller sets them when
  // it changes them without asking (0 after popping). With event types reported, the keys of
  // kitty sequences carry release_unreported = false even when a press omits its event type.
  void SetKittyFlags(uint32_t flags) { kitty_flags_ = flags; }
  uint32_t kitty_flags() const { return kitty_flags_; }

  // The terminal's characters are single bytes of this set, not UTF-8 (a KOI8-R or CP1251
  // terminal). nullopt, as at first: UTF-8.
  void SetSingleByteCharset(std::optional<SingleByteCharset> charset) {
    single_byte_ = std::move(charset);
  }

  // The terminal sends Shift+F1 to Shift+F10 as F11 to F20 (CSI 23 ~ to CSI 34 ~), as rxvt,
  // Eterm and PuTTY do: those from Shift+F3 on are read as Shift with their key. F11 and F12
  // send what Shift+F1 and Shift+F2 do and stay F11 and F12. Off, as at first: CSI 25 ~ and up
  // are dropped, since on the Linux console and a VT220 they are keys of their own.
  void SetShiftAddsTenToFunctionKeys(bool on);
  // The terminal sends Shift+F1 to Shift+F10 as CSI n ~ with these numbers (0: as nothing of that
  // form), as the Linux console's keymap says. A number that is an unshifted key's stays that key.
  void SetShiftedFunctionKeys(const ShiftedFunctionNumbers& numbers) { shifted_numbers_ = numbers; }

  // The text of paste `serial` as it came, line breaks, tabs and any other control characters
  // still in it, while it is one of the last kPastesKept; nothing after that (only more pastes
  // than that in one read outrun a caller that takes each as its event comes).
  std::optional<std::u32string_view> PastedTextOf(uint32_t serial) const;
  static constexpr uint32_t kPastesKept = 16;

  // Bytes held for an incomplete sequence; never more than kMaxSequenceBytes after a call.
  size_t pending_size() const { return pending_.size(); }

 private:
  struct Parsed;

  void Drain(bool settle, std::vector<InputEvent>& out);
  // Takes the text of the paste under way from the front of `rest`, up to its end if that has
  // come, and emits the paste then; false when what is left of `rest` must wait for more bytes.
  bool TakePasted(std::string_view& rest, std::vector<InputEvent>& out);
  void EndPaste(std::vector<InputEvent>& out);
  Parsed ParseOne(std::string_view s, bool settle) const;
  Parsed ParseEscape(std::string_view s, bool settle) const;
  Parsed ParseCsi(std::string_view s, bool settle) const;
  Parsed ParseSs3(std::string_view s, bool settle) const;
  // The key of CSI number ~ (or rxvt's $, ^ and @ for ~), Shift added where the number is a
  // shifted function key's.
  std::optional<ScanCode> MapTildeNumber(uint32_t number, uint8_t& modifiers) const;

  std::string pending_;
  uint64_t last_input_ms_ = 0;
  // After an overlong sequence was thrown away: its remaining parameter bytes and its final byte
  // are thrown away too, instead of being taken for typed keys.
  bool skipping_ = false;
  uint32_t kitty_flags_ = 0;
  // Inside a paste: the bytes go to pasted_ until CSI 201 ~.
  bool pasting_ = false;
  std::u32string pasted_;
  std::array<std::u32string, kPastesKept> pastes_;  // paste n at n % kPastesKept
  uint32_t pastes_ended_ = 0;
  std::optional<SingleByteCharset> single_byte_;
  ShiftedFunctionNumbers shifted_numbers_{};
};

}  // namespace pc
