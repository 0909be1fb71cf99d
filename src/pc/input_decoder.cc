// Incremental decoder of the bytes a terminal sends: keys (legacy and kitty protocol) and replies.
#include "pc/input_decoder.h"

#include <algorithm>
#include <array>

#include "console/codepage.h"

namespace pc {
namespace {

constexpr char kEscByte = '\x1b';
// What ends a paste (CSI 200 ~ starts it).
constexpr std::string_view kPasteEnd = "\x1b[201~";
constexpr uint32_t kPasteStartNumber = 200;

using S = ScanCode;

struct Mapped {
  ScanCode code = ScanCode::kNone;
  uint8_t modifiers = 0;  // what the character itself implies (Shift for 'A', Ctrl for 0x03)
};

constexpr uint8_t Mods(int bits) {
  return static_cast<uint8_t>(bits);
}

// Printable ASCII by its physical key on the US layout (which is also the base layout the kitty
// protocol reports), unshifted and shifted.
std::optional<Mapped> MapAscii(char32_t c) {
  if (c >= 'a' && c <= 'z') {
    static constexpr std::array<S, 26> kLetters = {
        S::kA, S::kB, S::kC, S::kD, S::kE, S::kF, S::kG, S::kH, S::kI, S::kJ, S::kK, S::kL, S::kM,
        S::kN, S::kO, S::kP, S::kQ, S::kR, S::kS, S::kT, S::kU, S::kV, S::kW, S::kX, S::kY, S::kZ};
    return Mapped{kLetters[c - 'a'], 0};
  }
  if (c >= 'A' && c <= 'Z') return Mapped{MapAscii(c - 'A' + 'a')->code, kModShift};
  if (c >= '1' && c <= '9') return Mapped{static_cast<S>(MakeCode(S::k1) + (c - '1')), 0};
  struct Pair {
    char plain, shifted;
    S code;
  };
  static constexpr Pair kPairs[] = {
      {'0', ')', S::k0},           {'-', '_', S::kMinus},        {'=', '+', S::kEquals},
      {'[', '{', S::kLeftBracket}, {']', '}', S::kRightBracket}, {';', ':', S::kSemicolon},
      {'\'', '"', S::kApostrophe}, {'`', '~', S::kBackquote},    {'\\', '|', S::kBackslash},
      {',', '<', S::kComma},       {'.', '>', S::kPeriod},       {'/', '?', S::kSlash},
      {' ', ' ', S::kSpace},
  };
  for (const Pair& p : kPairs) {
    if (c == static_cast<char32_t>(p.plain)) return Mapped{p.code, 0};
    if (c == static_cast<char32_t>(p.shifted)) return Mapped{p.code, kModShift};
  }
  static constexpr char kShiftedDigits[] = "!@#$%^&*(";
  for (int i = 0; i < 9; ++i) {
    if (c == static_cast<char32_t>(kShiftedDigits[i])) {
      return Mapped{static_cast<S>(MakeCode(S::k1) + i), kModShift};
    }
  }
  return std::nullopt;
}

// Cyrillic letters by their physical key on the standard Russian layout (ЙЦУКЕН).
std::optional<Mapped> MapCyrillic(char32_t c) {
  struct Key {
    char32_t lower;
    S code;
  };
  static constexpr Key kLetters[] = {
      {U'й', S::kQ},         {U'ц', S::kW},           {U'у', S::kE},
      {U'к', S::kR},         {U'е', S::kT},           {U'н', S::kY},
      {U'г', S::kU},         {U'ш', S::kI},           {U'щ', S::kO},
      {U'з', S::kP},         {U'х', S::kLeftBracket}, {U'ъ', S::kRightBracket},
      {U'ф', S::kA},         {U'ы', S::kS},           {U'в', S::kD},
      {U'а', S::kF},         {U'п', S::kG},           {U'р', S::kH},
      {U'о', S::kJ},         {U'л', S::kK},           {U'д', S::kL},
      {U'ж', S::kSemicolon}, {U'э', S::kApostrophe},  {U'я', S::kZ},
      {U'ч', S::kX},         {U'с', S::kC},           {U'м', S::kV},
      {U'и', S::kB},         {U'т', S::kN},           {U'ь', S::kM},
      {U'б', S::kComma},     {U'ю', S::kPeriod},      {U'ё', S::kBackquote},
  };
  char32_t lower = c;
  uint8_t shift = 0;
  if (c >= U'А' && c <= U'Я') {
    lower = c - U'А' + U'а';
    shift = kModShift;
  } else if (c == U'Ё') {
    lower = U'ё';
    shift = kModShift;
  }
  for (const Key& k : kLetters) {
    if (k.lower == lower) return Mapped{k.code, shift};
  }
  if (c == U'№') return Mapped{S::k3, kModShift};
  return std::nullopt;
}

std::optional<Mapped> MapCharacter(char32_t c) {
  if (auto m = MapAscii(c)) return m;
  return MapCyrillic(c);
}

// C0 controls and DEL as the keys that send them.
Mapped MapControl(uint8_t b) {
  switch (b) {
    case 0x00:
      return {S::kSpace, kModCtrl};
    case 0x08:
      return {S::kBackspace, 0};
    case 0x09:
      return {S::kTab, 0};
    case 0x0A:
    case 0x0D:
      return {S::kEnter, 0};
    case 0x1B:
      return {S::kEsc, 0};
    case 0x1C:
      return {S::kBackslash, kModCtrl};
    case 0x1D:
      return {S::kRightBracket, kModCtrl};
    case 0x1E:
      return {S::k6, kModCtrl};
    case 0x1F:
      return {S::kSlash, kModCtrl};
    case 0x7F:
      return {S::kBackspace, 0};
    default:
      return {MapAscii(U'a' + (b - 1))->code, kModCtrl};  // 0x01..0x1A: Ctrl+letter
  }
}

struct Entry {
  uint32_t key;
  ScanCode code;
};

template <size_t N>
std::optional<ScanCode> Lookup(const Entry (&table)[N], uint32_t key) {
  for (const Entry& e : table) {
    if (e.key == key) return e.code;
  }
  return std::nullopt;
}

// Key numbers of the kitty protocol: C0 codes for a few keys, the private use area for the rest.
// The keypad keys get the codes of the keys they double for: on the PC the cursor block differs
// from them only by the 0xE0 sent before its codes, which the port no longer shows.
constexpr Entry kKittyFunctional[] = {
    {27, S::kEsc},              // ESCAPE
    {13, S::kEnter},            // ENTER
    {9, S::kTab},               // TAB
    {127, S::kBackspace},       // BACKSPACE
    {8, S::kBackspace},         // BACKSPACE as some send it
    {57358, S::kCapsLock},      // CAPS_LOCK
    {57359, S::kScrollLock},    // SCROLL_LOCK
    {57360, S::kNumLock},       // NUM_LOCK
    {57363, S::kMenu},          // MENU
    {57399, S::kInsert},        // KP_0
    {57400, S::kEnd},           // KP_1
    {57401, S::kDown},          // KP_2
    {57402, S::kPageDown},      // KP_3
    {57403, S::kLeft},          // KP_4
    {57404, S::kKeypad5},       // KP_5
    {57405, S::kRight},         // KP_6
    {57406, S::kHome},          // KP_7
    {57407, S::kUp},            // KP_8
    {57408, S::kPageUp},        // KP_9
    {57409, S::kDelete},        // KP_DECIMAL
    {57410, S::kSlash},         // KP_DIVIDE
    {57411, S::kKeypadStar},    // KP_MULTIPLY
    {57412, S::kKeypadMinus},   // KP_SUBTRACT
    {57413, S::kKeypadPlus},    // KP_ADD
    {57414, S::kEnter},         // KP_ENTER
    {57416, S::kDelete},        // KP_SEPARATOR: the decimal key of comma layouts
    {57417, S::kLeft},          // KP_LEFT
    {57418, S::kRight},         // KP_RIGHT
    {57419, S::kUp},            // KP_UP
    {57420, S::kDown},          // KP_DOWN
    {57421, S::kPageUp},        // KP_PAGE_UP
    {57422, S::kPageDown},      // KP_PAGE_DOWN
    {57423, S::kHome},          // KP_HOME
    {57424, S::kEnd},           // KP_END
    {57425, S::kInsert},        // KP_INSERT
    {57426, S::kDelete},        // KP_DELETE
    {57427, S::kKeypad5},       // KP_BEGIN
    {57441, S::kLeftShift},     // LEFT_SHIFT
    {57442, S::kCtrl},          // LEFT_CONTROL
    {57443, S::kAlt},           // LEFT_ALT
    {57444, S::kLeftWindows},   // LEFT_SUPER
    {57447, S::kRightShift},    // RIGHT_SHIFT
    {57448, S::kCtrl},          // RIGHT_CONTROL: 0xE0 0x1D
    {57449, S::kAlt},           // RIGHT_ALT: 0xE0 0x38
    {57450, S::kRightWindows},  // RIGHT_SUPER
    {57453, S::kAlt},           // ISO_LEVEL3_SHIFT, that is AltGr, the right Alt
};

// The number of CSI number ~ (xterm, the Linux console, rxvt, kitty).
constexpr Entry kTildeNumbers[] = {
    {1, S::kHome},        {2, S::kInsert}, {3, S::kDelete}, {4, S::kEnd},  {5, S::kPageUp},
    {6, S::kPageDown},    {7, S::kHome},   {8, S::kEnd},    {11, S::kF1},  {12, S::kF2},
    {13, S::kF3},         {14, S::kF4},    {15, S::kF5},    {17, S::kF6},  {18, S::kF7},
    {19, S::kF8},         {20, S::kF9},    {21, S::kF10},   {23, S::kF11}, {24, S::kF12},
    {57427, S::kKeypad5},
};

// F11 to F20 of a DEC keyboard, which rxvt, Eterm and PuTTY send for Shift+F1 to Shift+F10.
constexpr ShiftedFunctionNumbers kDecShiftedFunctionNumbers = {23, 24, 25, 26, 28,
                                                               29, 31, 32, 33, 34};
constexpr ScanCode kFunctionKeys[] = {S::kF1, S::kF2, S::kF3, S::kF4, S::kF5,
                                      S::kF6, S::kF7, S::kF8, S::kF9, S::kF10};

// The final letter of CSI [1;mods] letter and of SS3 letter.
constexpr Entry kLetterFinals[] = {
    {'A', S::kUp},      {'B', S::kDown}, {'C', S::kRight}, {'D', S::kLeft},
    {'E', S::kKeypad5}, {'F', S::kEnd},  {'H', S::kHome},  {'P', S::kF1},
    {'Q', S::kF2},      {'R', S::kF3},   {'S', S::kF4},
};

// SS3 finals of the keypad in application mode: M is its Enter, j..y the rest (0 is p).
constexpr Entry kKeypadFinals[] = {
    {'M', S::kEnter},       {'j', S::kKeypadStar}, {'k', S::kKeypadPlus}, {'l', S::kDelete},
    {'m', S::kKeypadMinus}, {'n', S::kDelete},     {'o', S::kSlash},      {'p', S::kInsert},
    {'q', S::kEnd},         {'r', S::kDown},       {'s', S::kPageDown},   {'t', S::kLeft},
    {'u', S::kKeypad5},     {'v', S::kRight},      {'w', S::kHome},       {'x', S::kUp},
    {'y', S::kPageUp},
};

// rxvt sends Shift+arrows as CSI a..d and Ctrl+arrows as SS3 a..d.
constexpr Entry kRxvtArrows[] = {{'a', S::kUp}, {'b', S::kDown}, {'c', S::kRight}, {'d', S::kLeft}};

std::optional<ScanCode> MapKittyFunctional(uint32_t n) {
  return Lookup(kKittyFunctional, n);
}
std::optional<ScanCode> MapTilde(uint32_t n) {
  return Lookup(kTildeNumbers, n);
}
std::optional<ScanCode> MapLetterFinal(char f) {
  return Lookup(kLetterFinals, static_cast<uint8_t>(f));
}
std::optional<ScanCode> MapKeypadFinal(char f) {
  return Lookup(kKeypadFinals, static_cast<uint8_t>(f));
}
std::optional<ScanCode> MapRxvtArrow(char f) {
  return Lookup(kRxvtArrows, static_cast<uint8_t>(f));
}

// Parameters of a control sequence: fields split by ';', sub-fields by ':'; empty ones absent.
class Params {
 public:
  static constexpr size_t kMaxFields = 8;
  static constexpr size_t kMaxSub = 4;
  static constexpr uint32_t kMaxValue = 0xFFFFFF;  // past every code point and key number

  // False when the bytes are not a parameter string. Fields past kMaxFields are counted only.
  bool Parse(std::string_view s) {
    size_t field = 0, sub = 0;
    for (char ch : s) {
      if (ch == ';') {
        ++field;
        sub = 0;
      } else if (ch == ':') {
        if (++sub >= kMaxSub) return false;
      } else if (ch >= '0' && ch <= '9') {
        if (field >= kMaxFields) continue;
        auto& v = values_[field][sub];
        uint32_t digit = static_cast<uint32_t>(ch - '0');
        uint32_t now = v.value_or(0);
        if (now > (kMaxValue - digit) / 10) return false;
        v = now * 10 + digit;
      } else {
        return false;
      }
    }
    count_ = field + 1;
    return true;
  }

  std::optional<uint32_t> Get(size_t field, size_t sub = 0) const {
    if (field >= count_ || field >= kMaxFields) return std::nullopt;
    return values_[field][sub];
  }
  uint32_t GetOr(size_t field, size_t sub, uint32_t fallback) const {
    return Get(field, sub).value_or(fallback);
  }
  size_t count() const { return count_; }

 private:
  std::array<std::array<std::optional<uint32_t>, kMaxSub>, kMaxFields> values_{};
  size_t count_ = 0;
};

// Modifier bits of a protocol modifiers value (1 + bits); Shift, Alt and Ctrl are kept.
uint8_t ModifierBits(uint32_t value) {
  if (value == 0) return 0;
  return Mods((value - 1) & (kModShift | kModAlt | kModCtrl));
}

std::optional<KeyAction> ActionOf(uint32_t event_type) {
  switch (event_type) {
    case 1:
      return KeyAction::kPress;
    case 2:
      return KeyAction::kRepeat;
    case 3:
      return KeyAction::kRelease;
    default:
      return std::nullopt;
  }
}

KeyEvent LegacyKey(ScanCode code, uint8_t modifiers, char32_t text = 0) {
  return KeyEvent{code, KeyAction::kPress, modifiers, /*release_unreported=*/true, text};
}

// Ctrl and Alt turn a character key into a command: it types nothing.
char32_t TypedUnless(uint8_t modifiers, char32_t c) {
  return (modifiers & (kModCtrl | kModAlt)) != 0 ? 0 : c;
}

// Caps Lock on a letter: the other case, for the Latin and Cyrillic letters.
char32_t OtherCase(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
  if (c >= U'а' && c <= U'я') return c - U'а' + U'А';
  if (c >= U'А' && c <= U'Я') return c - U'А' + U'а';
  if (c == U'ё') return U'Ё';
  if (c == U'Ё') return U'ё';
  return c;
}

bool IsLowerCaseLetter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= U'а' && c <= U'я') || c == U'ё';
}

// Key numbers that stand for no character: C0 controls, DEL and the private use area, where the
// protocol puts the keys that are not characters.
bool IsCharacterKeyNumber(uint32_t n) {
  return n >= 0x20 && n != 0x7F && !(n >= 0xE000 && n <= 0xF8FF) && n <= 0x10FFFF &&
         !(n >= 0xD800 && n <= 0xDFFF);
}

// Caps Lock in a protocol modifiers value.
constexpr uint32_t kCapsLockBit = 64;

bool IsParamByte(uint8_t b) {
  return b >= 0x30 && b <= 0x3F;
}
bool IsIntermediateByte(uint8_t b) {
  return b >= 0x20 && b <= 0x2F;
}
bool IsFinalByte(uint8_t b) {
  return b >= 0x40 && b <= 0x7E;
}

// What a kitty CSI u key types: the text the terminal reports with it, if it was asked to, else
// the key in the current layout (its shifted form with Shift held, which the alternate keys flag
// brings), with Caps Lock applied.
char32_t KittyText(const Params& params, uint8_t modifiers) {
  if (const std::optional<uint32_t> reported = params.Get(2, 0); reported && *reported != 0) {
    return IsCharacterKeyNumber(*reported) ? TypedUnless(modifiers, *reported) : 0;
  }
  const uint32_t key = params.GetOr(0, 0, 0);
  if (!IsCharacterKeyNumber(key)) return 0;
  char32_t c = key;
  if ((modifiers & kModShift) != 0) {
    if (const std::optional<uint32_t> shifted = params.Get(0, 1)) {
      if (!IsCharacterKeyNumber(*shifted)) return 0;
      c = *shifted;
    } else if (IsLowerCaseLetter(c)) {
      c = OtherCase(c);
    }
  }
  if (((params.GetOr(1, 0, 1) - 1) & kCapsLockBit) != 0) c = OtherCase(c);
  return TypedUnless(modifiers, c);
}

}  // namespace

std::optional<CharacterKey> KeyOfCharacter(char32_t c) {
  const std::optional<Mapped> m = MapCharacter(c);
  if (!m) return std::nullopt;
  return CharacterKey{m->code, m->modifiers};
}

struct InputDecoder::Parsed {
  size_t consumed = 0;  // 0: the bytes so far are the start of something; wait for more
  std::optional<InputEvent> event;
  bool paste_starts = false;  // the bytes after these are a paste's

  static Parsed NeedMore() { return {}; }
  static Parsed Drop(size_t n) { return {n, std::nullopt}; }
  static Parsed Key(size_t n, KeyEvent k) { return {n, InputEvent{k}}; }
  static Parsed PasteStart(size_t n) { return {n, std::nullopt, true}; }
};

void InputDecoder::Feed(std::string_view bytes, uint64_t now_ms, std::vector<InputEvent>& out) {
  Expire(now_ms, out);
  if (bytes.empty()) return;
  pending_.append(bytes);
  last_input_ms_ = now_ms;
  Drain(/*settle=*/false, out);
}

void InputDecoder::Expire(uint64_t now_ms, std::vector<InputEvent>& out) {
  std::optional<uint64_t> deadline = Deadline();
  if (!deadline || now_ms < *deadline) return;
  skipping_ = false;
  if (pasting_) {
    // What was held is the start of a character or of the end that never came.
    pending_.clear();
    EndPaste(out);
    return;
  }
  Drain(/*settle=*/true, out);
}

std::optional<uint64_t> InputDecoder::Deadline() const {
  if (pasting_) return last_input_ms_ + kPasteTimeoutMs;
  if (pending_.empty() && !skipping_) return std::nullopt;
  return last_input_ms_ + kEscTimeoutMs;
}

void InputDecoder::EndPaste(std::vector<InputEvent>& out) {
  pasting_ = false;
  ++pastes_ended_;
  std::swap(pastes_[pastes_ended_ % kPastesKept], pasted_);
  pasted_.clear();
  out.push_back(PastedText{pastes_ended_});
}

std::optional<std::u32string_view> InputDecoder::PastedTextOf(uint32_t serial) const {
  if (serial == 0 || serial > pastes_ended_ || pastes_ended_ - serial >= kPastesKept) {
    return std::nullopt;
  }
  return pastes_[serial % kPastesKept];
}

bool InputDecoder::TakePasted(std::string_view& rest, std::vector<InputEvent>& out) {
  const size_t end = rest.find(kPasteEnd);
  // Until the end comes, a tail that may be its start waits for the bytes after it.
  size_t text_size = end;
  if (end == std::string_view::npos) {
    text_size = rest.size();
    for (size_t k = std::min(rest.size(), kPasteEnd.size() - 1); k > 0; --k) {
      if (rest.substr(rest.size() - k) == kPasteEnd.substr(0, k)) {
        text_size = rest.size() - k;
        break;
      }
    }
  }
  const std::string_view text = rest.substr(0, text_size);
  size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<uint8_t>(text[at]);
    char32_t ch = byte;
    size_t length = 1;
    if (byte >= 0x80 && single_byte_) {
      ch = single_byte_->CharacterOf(byte);
    } else if (byte >= 0x80) {
      const console::Utf8Sequence sequence = console::DecodeUtf8(text.substr(at));
      // A character torn at the end of a read: its other bytes are to come, unless the paste's
      // end or what may be its start follows it.
      if (sequence.kind == console::Utf8Sequence::Kind::kIncomplete && text_size == rest.size()) {
        break;
      }
      ch = sequence.kind == console::Utf8Sequence::Kind::kCharacter ? sequence.ch : 0;
      if (sequence.kind != console::Utf8Sequence::Kind::kIncomplete) length = sequence.length;
    }
    if (ch != 0 && pasted_.size() < kMaxPastedChars) pasted_ += ch;
    at += length;
  }
  rest.remove_prefix(at);
  if (end == std::string_view::npos) return false;
  rest.remove_prefix(kPasteEnd.size());
  EndPaste(out);
  return true;
}

void InputDecoder::Drain(bool settle, std::vector<InputEvent>& out) {
  std::string_view rest = pending_;
  while (!rest.empty()) {
    if (pasting_) {
      if (!TakePasted(rest, out)) break;
      continue;
    }
    if (skipping_) {
      auto b = static_cast<uint8_t>(rest.front());
      if (IsParamByte(b) || IsIntermediateByte(b)) {
        rest.remove_prefix(1);
        continue;
      }
      skipping_ = false;
      if (IsFinalByte(b)) {
        rest.remove_prefix(1);
        continue;
      }
    }
    // Judged on no more bytes than an incomplete sequence may keep, so that one torn beyond that
    // length decodes as it does when it comes whole.
    const std::string_view head = rest.substr(0, kMaxSequenceBytes + 1);
    Parsed p = ParseOne(head, settle);
    if (p.consumed == 0 && head.size() > kMaxSequenceBytes) {
      // Only a control sequence grows this long unfinished; the rest of it is skipped as it comes.
      skipping_ = true;
      rest.remove_prefix(head.size());
      continue;
    }
    if (p.consumed == 0) break;
    rest.remove_prefix(p.consumed);
    if (p.paste_starts) {
      pasting_ = true;
      pasted_.clear();
      continue;
    }
    if (!p.event) continue;
    if (const auto* reply = std::get_if<KittyFlagsReply>(&*p.event)) kitty_flags_ = reply->flags;
    out.push_back(*p.event);
  }
  pending_.erase(0, pending_.size() - rest.size());
}

InputDecoder::Parsed InputDecoder::ParseOne(std::string_view s, bool settle) const {
  auto b = static_cast<uint8_t>(s[0]);
  if (b == 0x1B) return ParseEscape(s, settle);
  if (b < 0x20 || b == 0x7F) {
    Mapped m = MapControl(b);
    return Parsed::Key(1, LegacyKey(m.code, m.modifiers));
  }
  if (b < 0x80) {
    if (auto m = MapAscii(b)) return Parsed::Key(1, LegacyKey(m->code, m->modifiers, b));
    return Parsed::Drop(1);
  }
  if (single_byte_) {
    const char32_t ch = single_byte_->CharacterOf(b);
    if (auto m = ch != 0 ? MapCharacter(ch) : std::nullopt) {
      return Parsed::Key(1, LegacyKey(m->code, m->modifiers, ch));
    }
    return Parsed::Drop(1);
  }
  // UTF-8: a stray or broken byte goes alone, a whole sequence that is no character goes whole.
  const console::Utf8Sequence sequence = console::DecodeUtf8(s);
  switch (sequence.kind) {
    case console::Utf8Sequence::Kind::kIncomplete:
      return settle ? Parsed::Drop(1) : Parsed::NeedMore();
    case console::Utf8Sequence::Kind::kMalformed:
      return Parsed::Drop(sequence.length);
    case console::Utf8Sequence::Kind::kCharacter:
      break;
  }
  if (auto m = MapCharacter(sequence.ch)) {
    return Parsed::Key(sequence.length, LegacyKey(m->code, m->modifiers, sequence.ch));
  }
  return Parsed::Drop(sequence.length);
}

InputDecoder::Parsed InputDecoder::ParseEscape(std::string_view s, bool settle) const {
  const Parsed lone_esc = Parsed::Key(1, LegacyKey(ScanCode::kEsc, 0));
  if (s.size() == 1) return settle ? lone_esc : Parsed::NeedMore();
  char next = s[1];
  if (next == '[') return ParseCsi(s, settle);
  if (next == 'O') return ParseSs3(s, settle);
  // ESC ESC is Esc, then whatever the second ESC starts: Esc typed just before another key (or
  // sent with it by tmux send-keys) comes as ESC and that key's whole sequence.
  if (next == kEscByte) return lone_esc;
  // Alt+key: the key's own bytes after ESC.
  Parsed inner = ParseOne(s.substr(1), settle);
  if (inner.consumed == 0) return Parsed::NeedMore();
  auto* key = inner.event ? std::get_if<KeyEvent>(&*inner.event) : nullptr;
  if (key == nullptr) return lone_esc;
  key->modifiers |= kModAlt;
  key->text = 0;
  return Parsed::Key(inner.consumed + 1, *key);
}

InputDecoder::Parsed InputDecoder::ParseCsi(std::string_view s, bool settle) const {
  // ESC [ alone is Alt+[ once nothing more comes.
  const Parsed alt_bracket = Parsed::Key(2, LegacyKey(ScanCode::kLeftBracket, kModAlt));
  if (s.size() == 2) return settle ? alt_bracket : Parsed::NeedMore();

  if (s[2] == '[') {  // Linux console F1..F5: ESC [ [ A..E
    if (s.size() == 3) return settle ? Parsed::Drop(3) : Parsed::NeedMore();
    if (s[3] >= 'A' && s[3] <= 'E') {
      return Parsed::Key(
          4, LegacyKey(static_cast<ScanCode>(MakeCode(ScanCode::kF1) + (s[3] - 'A')), 0));
    }
    return Parsed::Drop(3);
  }

  size_t i = 2;
  char marker = 0;
  if (s[i] == '?' || s[i] == '>' || s[i] == '<' || s[i] == '=') marker = s[i++];
  const size_t params_begin = i;
  bool intermediates = false;
  char final_byte = 0;
  size_t params_end = 0;
  for (; i < s.size(); ++i) {
    auto b = static_cast<uint8_t>(s[i]);
    if (IsParamByte(b) && !intermediates) continue;
    // rxvt ends Shift+key sequences with '$' where others have '~'.
    if (b == '$' && marker == 0 && !intermediates) {
      params_end = i;
      final_byte = '$';
      break;
    }
    if (IsIntermediateByte(b)) {
      if (!intermediates) params_end = i;
      intermediates = true;
      continue;
    }
    if (IsFinalByte(b)) {
      if (!intermediates) params_end = i;
      final_byte = static_cast<char>(b);
      break;
    }
    // Not a control sequence after all; what came before this byte is dropped.
    return i == 2 ? alt_bracket : Parsed::Drop(i);
  }
  if (final_byte == 0) return settle ? Parsed::Drop(s.size()) : Parsed::NeedMore();
  const size_t consumed = i + 1;

  Params params;
  if (intermediates || !params.Parse(s.substr(params_begin, params_end - params_begin))) {
    return Parsed::Drop(consumed);
  }

  if (marker == '?') {
    if (final_byte == 'u') return {consumed, InputEvent{KittyFlagsReply{params.GetOr(0, 0, 0)}}};
    if (final_byte == 'c') return {consumed, InputEvent{DeviceAttributesReply{}}};
    return Parsed::Drop(consumed);
  }
  // Key sequences have at most three fields.
  if (marker != 0 || params.count() > 3) return Parsed::Drop(consumed);
  // No key ends in I or O; these two come only with focus reports asked for.
  if ((final_byte == 'I' || final_byte == 'O') && params_end == params_begin) {
    return {consumed, InputEvent{FocusChange{final_byte == 'I'}}};
  }

  if (final_byte == '~' && params.count() == 1 && params.Get(0, 1) == std::nullopt &&
      params.GetOr(0, 0, 0) == kPasteStartNumber) {
    return Parsed::PasteStart(consumed);
  }

  // The kitty forms: CSI number[:shifted[:base]] ; modifiers[:event] [; text] u, and the legacy
  // forms with ~ and letters, which kitty extends with the event type.
  const std::optional<uint32_t> event_type = params.Get(1, 1);
  std::optional<KeyAction> action = ActionOf(event_type.value_or(1));
  if (!action) return Parsed::Drop(consumed);
  uint8_t modifiers = ModifierBits(params.GetOr(1, 0, 1));
  std::optional<ScanCode> code;
  char32_t text = 0;

  switch (final_byte) {
    case 'u': {
      // The base layout key names the physical key whatever layout is active.
      for (std::optional<uint32_t> number :
           {params.Get(0, 2), params.Get(0, 0), params.Get(2, 0)}) {
        if (!number || *number == 0) continue;
        code = MapKittyFunctional(*number);
        if (!code) {
          if (auto m = MapCharacter(static_cast<char32_t>(*number))) code = m->code;
        }
        if (code) break;
      }
      text = KittyText(params, modifiers);
      break;
    }
    case '~':
      if (params.GetOr(0, 0, 0) == 27 && params.count() >= 3) {
        // xterm's modifyOtherKeys: CSI 27 ; modifiers ; character ~, where Enter, Tab, Esc and
        // Backspace come by their control codes, as in the kitty form (Shift+Enter is
        // CSI 27 ; 2 ; 13 ~).
        const auto c = static_cast<char32_t>(params.GetOr(2, 0, 0));
        if (auto m = MapCharacter(c)) {
          code = m->code;
          text = TypedUnless(modifiers, c);
        } else if (c < 0x20 || c == 0x7F) {
          code = MapKittyFunctional(c);
        }
      } else {
        code = MapTildeNumber(params.GetOr(0, 0, 0), modifiers);
      }
      break;
    case '$':
    case '^':
    case '@':
      modifiers = final_byte == '$'   ? Mods(kModShift)
                  : final_byte == '^' ? Mods(kModCtrl)
                                      : Mods(kModCtrl | kModShift);
      code = MapTildeNumber(params.GetOr(0, 0, 0), modifiers);
      break;
    case 'Z':  // Shift+Tab
      code = ScanCode::kTab;
      modifiers |= kModShift;
      break;
    case 'P':
      // Without parameters and outside the kitty protocol this is the editing sequence for
      // delete character, which st and many older terminals send for Delete outside the keypad's
      // application mode; there F1 comes as CSI P only with its modifiers (CSI 1 ; 2 P). The
      // kitty protocol sends F1 as CSI P.
      code = params_end == params_begin && kitty_flags_ == 0 ? ScanCode::kDelete : ScanCode::kF1;
      break;
    default:
      if (auto arrow = MapRxvtArrow(final_byte)) {
        code = arrow;
        modifiers = kModShift;
      } else {
        code = MapLetterFinal(final_byte);
      }
      break;
  }
  if (!code) return Parsed::Drop(consumed);
  bool reported = event_type.has_value() || (kitty_flags_ & kKittyReportEventTypes) != 0;
  if (*action == KeyAction::kRelease) text = 0;
  return Parsed::Key(consumed, KeyEvent{*code, *action, modifiers, !reported, text});
}

void InputDecoder::SetShiftAddsTenToFunctionKeys(bool on) {
  shifted_numbers_ = on ? kDecShiftedFunctionNumbers : ShiftedFunctionNumbers{};
}

std::optional<ScanCode> InputDecoder::MapTildeNumber(uint32_t number, uint8_t& modifiers) const {
  if (std::optional<ScanCode> code = MapTilde(number)) return code;
  if (number == 0) return std::nullopt;
  for (size_t i = 0; i < shifted_numbers_.size(); ++i) {
    if (shifted_numbers_[i] != number) continue;
    modifiers |= kModShift;
    return kFunctionKeys[i];
  }
  return std::nullopt;
}

InputDecoder::Parsed InputDecoder::ParseSs3(std::string_view s, bool settle) const {
  // ESC O alone is Alt+Shift+O once nothing more comes.
  const Parsed alt_o = Parsed::Key(2, LegacyKey(ScanCode::kO, kModAlt | kModShift));
  if (s.size() == 2) return settle ? alt_o : Parsed::NeedMore();
  size_t i = 2;
  // Old xterms put the modifiers between ESC O and the letter (ESC O 5 P).
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) ++i;
  if (i == s.size()) return settle ? Parsed::Drop(s.size()) : Parsed::NeedMore();
  auto f = static_cast<uint8_t>(s[i]);
  if (!IsFinalByte(f)) return i == 2 ? alt_o : Parsed::Drop(i);
  const size_t consumed = i + 1;
  Params params;
  if (!params.Parse(s.substr(2, i - 2))) return Parsed::Drop(consumed);
  uint8_t modifiers = ModifierBits(params.GetOr(params.count() - 1, 0, 1));

  auto final_byte = static_cast<char>(f);
  std::optional<ScanCode> code = MapLetterFinal(final_byte);
  if (!code) code = MapKeypadFinal(final_byte);
  if (!code) {
    code = MapRxvtArrow(final_byte);
    if (code) modifiers = kModCtrl;
  }
  if (!code) return Parsed::Drop(consumed);
  return Parsed::Key(consumed, LegacyKey(*code, modifiers));
}

}  // namespace pc
