// Keyboard port, type-ahead, tick and polling rules shared by both machines.
#include "pc/machine_base.h"

#include <algorithm>

#include "console/codepage.h"
#include "console/screen.h"

namespace pc {

void MachineBase::Observe() {
  if (screen_ != nullptr && screen_->generation != seen_generation_) {
    seen_generation_ = screen_->generation;
    NoteActivity();
  }
}

void MachineBase::NoteActivity() {
  activity_ = true;
  tick_activity_ = true;
}

// The viewer's loops poll the port and act on what it shows. Reads in a row with nothing drawn,
// waited for or typed between them mean the program is spinning on an unchanged port, and then a
// read sleeps until a key arrives, or, when the program is also watching the tick, until the tick
// moves on. Not at once, though: a code that has just come in is read in turn by the release wait,
// the pacing call and only then by the pass that acts on it (an F1 pressed as the Esc that closed a
// chapter is let go), so the first reads after a change must not sleep, or the key would wait for
// the next one. A pass that acted (drew) never sleeps, so a held key repeats at full pace.
namespace {
constexpr int kIdleReadsBeforeSleep = 3;
}  // namespace

namespace {
// Marks a wait for a keystroke for as long as it lasts, however it ends.
struct WaitingForKeystroke {
  explicit WaitingForKeystroke(bool& flag) : flag_(flag) { flag_ = true; }
  ~WaitingForKeystroke() { flag_ = false; }
  WaitingForKeystroke(const WaitingForKeystroke&) = delete;
  WaitingForKeystroke& operator=(const WaitingForKeystroke&) = delete;
  bool& flag_;
};
}  // namespace

uint8_t MachineBase::ReadPort() {
  Observe();
  WaitForInput(0);
  ShowFollowUp();
  if (activity_ || key_arrived_ || tick_moved_) {
    idle_polls_ = 0;
  } else if (idle_polls_ < kIdleReadsBeforeSleep) {
    ++idle_polls_;
  }
  activity_ = false;
  key_arrived_ = false;
  tick_moved_ = false;
  // Only a loop that reads the tick between its port reads (a pacing wait) is watching it; one
  // that went back to polling the port alone would otherwise wake, or spin, at every tick.
  const bool watching_tick = tick_read_since_port_read_;
  tick_read_since_port_read_ = false;
  if (!watching_tick) tick_target_.reset();
  // Where the program would sleep, a key that came with others is due: had it come alone, it
  // would have come while the program waited. Else it sleeps once, until the first thing that
  // can change what it sees: a key, the release a legacy key is due, or the tick it waits for.
  if (idle_polls_ >= kIdleReadsBeforeSleep && !ShowQueued()) {
    const uint64_t tick_at = !watching_tick ? kNever
                             : tick_target_ ? TickAtMs(TargetCount())
                                            : NextTickAtMs();
    WaitForInput(tick_at);
    ShowQueued();
  }
  const uint8_t shown = port_;
  port_seen_ = true;
  if (shown != 0 && (shown & kBreakBit) == 0) port_key_seen_down_ = true;
  keystroke_unchecked_ = false;
  return shown;
}

void MachineBase::FlushTypeahead() {
  Observe();
  WaitForInput(0);  // what the terminal has already sent counts as typed ahead
  typeahead_count_ = 0;
}

void MachineBase::TakePastedText(bool on) {
  taking_pasted_text_ = on;
  if (!on) std::erase_if(queued_, [](const KeyEvent& e) { return e.pasted; });
}

// Nothing reads the port while the program waits for a keystroke, so the events queued go to it
// in turn until one brings a keystroke.
Keystroke MachineBase::WaitKeystroke() {
  Observe();
  const WaitingForKeystroke waiting(waiting_for_keystroke_);
  for (;;) {
    while (typeahead_count_ == 0 && !queued_.empty()) ShowNext();
    if (typeahead_count_ > 0) break;
    WaitForInput(kNever);
  }
  NoteActivity();
  keystroke_unchecked_ = true;
  return PopKeystroke();
}

// Keys queued behind others are not taken ahead of their turn: a loop that reads the port and
// then looks at the keystrokes would otherwise swallow the keys that follow.
std::optional<Keystroke> MachineBase::TakeKeystroke() {
  Observe();
  WaitForInput(0);
  if (typeahead_count_ == 0) return std::nullopt;
  NoteActivity();
  return PopKeystroke();
}

Keystroke MachineBase::PopKeystroke() {
  const Keystroke oldest = typeahead_[typeahead_head_];
  typeahead_head_ = (typeahead_head_ + 1) % kTypeaheadSize;
  --typeahead_count_;
  return oldest;
}

namespace {
// The code page 866 byte a typed character stands for, if it is a printable one.
uint8_t PrintableCp866(char32_t text) {
  if (text < 0x20 || text == 0x7F) return 0;
  const std::optional<uint8_t> byte = console::Cp866Of(text);
  return byte ? *byte : 0;
}
}  // namespace

// A full buffer drops the new keystroke, as the PC's BIOS did (it beeped).
void MachineBase::StoreKeystroke(const KeyEvent& event) {
  if (typeahead_count_ == kTypeaheadSize) return;
  const bool shifted_f_key = event.modifiers == kModShift &&
                             MakeCode(event.code) >= MakeCode(ScanCode::kF1) &&
                             MakeCode(event.code) <= MakeCode(ScanCode::kF10);
  typeahead_[(typeahead_head_ + typeahead_count_) % kTypeaheadSize] =
      Keystroke{shifted_f_key ? ShiftedFunctionScan(event.code) : MakeCode(event.code),
                PrintableCp866(event.text)};
  ++typeahead_count_;
}

void MachineBase::BeforeLeaving(bool ending) {
  if (!keep_before_leaving_ || leaving_) return;
  leaving_ = true;
  keep_before_leaving_(ending);
  leaving_ = false;
}

void MachineBase::KeepUp() {
  Observe();
  WaitForInput(NowMs());
}

// WaitKeystroke's wait, left early for a new height.
bool MachineBase::AwaitKeystroke() {
  Observe();
  const WaitingForKeystroke waiting(waiting_for_keystroke_);
  for (;;) {
    while (typeahead_count_ == 0 && !queued_.empty()) ShowNext();
    if (typeahead_count_ > 0) break;
    if (screen_ != nullptr && screen_->rows() != screen_rows_) {
      NoteActivity();
      return false;
    }
    WaitForInput(kNever);
  }
  NoteActivity();
  keystroke_unchecked_ = true;
  return true;
}

void MachineBase::SetTerminalSize(int columns, int rows) {
  if (columns < console::kColumns || rows < console::kMinRows) {
    LetGoOfKeysDown();
    return;
  }
  const int height = std::min(rows, console::kMaxRows);
  if (height == screen_rows_) return;
  screen_rows_ = height;
  key_arrived_ = true;
}

void MachineBase::LetGoOfKeysDown() {
  std::vector<KeyEvent> releases;
  for (size_t key = 0; key < down_.size(); ++key) {
    if (down_.test(key)) releases.push_back({static_cast<ScanCode>(key), KeyAction::kRelease});
  }
  if (!releases.empty()) KeysArrived(releases);
}

void MachineBase::Delay(unsigned ms) {
  Observe();
  const uint64_t end = NowMs() + ms;
  ShowQueued();  // the program waits here: a key queued behind others is due
  // Keys that come meanwhile wait for the end: the pacing reads the port only then, and waking
  // for each (a held key repeats about as often as the pause lasts) would double the wake-ups.
  while (NowMs() < end) SleepUntil(end);
  WaitForInput(0);
  NoteActivity();
}

// Between two reads with nothing drawn or waited for between them, the tick moves on by one at
// most: a stall of the process (stopped, or starved on a loaded machine) then cannot carry the
// count past the value a pacing loop is waiting for. Nor can one that ends in a drawing (the
// pacing loop's screen drawn again for a resize): a count waited for goes as far as the target.
uint8_t MachineBase::TickLow() {
  Observe();
  const uint64_t actual = ActualTicks();
  const uint64_t before = reported_ticks_;
  if (tick_activity_ && !tick_target_) {
    reported_ticks_ = actual;
  } else if (tick_target_ && reported_ticks_ < actual) {
    reported_ticks_ = std::min(actual, TargetCount());  // as far as the target, never past it
  } else if (reported_ticks_ < actual) {
    ++reported_ticks_;
  }
  if (tick_target_ && (reported_ticks_ & 0xFF) == *tick_target_) tick_target_.reset();
  tick_activity_ = false;
  tick_read_since_port_read_ = true;
  // A tick the program has not seen is news like a key: the loop may act on it (a pacing wait
  // that reached its target), so the port reads that follow do not count as idle.
  if (reported_ticks_ != before) tick_moved_ = true;
  return static_cast<uint8_t>(reported_ticks_ & 0xFF);
}

void MachineBase::SetTickCount(uint64_t ticks) {
  tick_base_ms_ = NowMs();
  tick_base_count_ = ticks;
  reported_ticks_ = ticks;
}

uint64_t MachineBase::ActualTicks() {
  return tick_base_count_ + (NowMs() - tick_base_ms_) * kTickNumerator / kTickDenominatorMs;
}

void MachineBase::AwaitTick(uint8_t target) { tick_target_ = target; }

void MachineBase::ReleaseUnwatched(uint8_t code) {
  if (code != 0 && code < kBreakBit && port_ == code) unwatched_release_ = code;
}

uint64_t MachineBase::InputWaitEnd(uint64_t deadline_ms, const KeyReleaseInference& release) const {
  const std::optional<uint64_t> due = release.Deadline();
  if (!due || *due >= deadline_ms) return deadline_ms;
  const std::optional<ScanCode> held = release.HeldCode();
  if (unwatched_release_ != 0 && held && MakeCode(*held) == unwatched_release_) return kNever;
  return *due;
}

// The first count after the one reported whose low byte is the target.
uint64_t MachineBase::TargetCount() const {
  const uint64_t step = static_cast<uint8_t>(*tick_target_ - (reported_ticks_ & 0xFF));
  return reported_ticks_ + (step == 0 ? 256 : step);
}

uint64_t MachineBase::NextTickAtMs() {
  if (ActualTicks() > reported_ticks_) return NowMs();
  return TickAtMs(reported_ticks_ + 1);
}

// When the tick count reaches `count`; now if it has.
uint64_t MachineBase::TickAtMs(uint64_t count) {
  const uint64_t now = NowMs();
  if (ActualTicks() >= count) return now;
  const uint64_t next = count - tick_base_count_;
  const uint64_t at =
      tick_base_ms_ + (next * kTickDenominatorMs + kTickNumerator - 1) / kTickNumerator;
  return at > now ? at : now;
}

// Keys that come together, in one read (a paste, tmux send-keys, a script, a quick tap over
// ssh), must each be seen as if they had come alone, or all but the last would be lost: the port
// shows only the latest event, and every pass of the viewer throws the type-ahead away. So the
// first event of a read goes to the port at once, as on the PC (the latest key wins), and the
// ones that came with it wait in a queue, each going to the port in turn:
// - a release or a repeat of the key on the port: once the port has been read after it, so that a
//   tap is seen down before it is seen up, and a release that comes with a repeat waits until the
//   repeat's keystroke has been followed by a read (the help box reads the port after each
//   keystroke to see whether F1 is still down), and so does one that comes on its own between a
//   keystroke wait's return and that read (a loaded machine runs the box late);
// - any other event: where the program would wait for input (a read that finds nothing new, a
//   delay, the wait for a keystroke), which is where it would have come alone.
// A keystroke goes into the type-ahead as its event goes to the port, so a pass that throws the
// type-ahead away loses only the keystrokes of the events it has seen. Repeats right behind the
// event they repeat only add their keystrokes; and a release behind its own key's unread press
// waits for a read even when it came alone.
//
// The key's last repeat and its release may come in one read because the program slept through
// both (a pacing pause does not read the terminal): by the time of that read the PC's port would
// show the release, so it goes to the port at once, behind the repeat, where the key had been seen
// down already. Not in a wait for a keystroke, though, whose caller must see the key still down
// after the repeat's keystroke.
//
// A key whose repeat or release comes with no press seen was down before the program started
// (the shell's Enter, held on): it shows nothing and types nothing until pressed again.
void MachineBase::KeysArrived(const std::vector<KeyEvent>& together) {
  bool first = true;
  bool repeat_just_shown = false;
  for (KeyEvent event : together) {
    // A pasted character goes in its turn like a press, but only where it is taken.
    if (event.pasted) {
      if (!taking_pasted_text_ || queued_.size() >= kMaxQueued) continue;
      if (queued_.empty() && first) {
        Show(event);
      } else {
        queued_.push_back(event);
      }
      repeat_just_shown = false;
      first = false;
      continue;
    }
    const uint8_t key = MakeCode(event.code) & static_cast<uint8_t>(~kBreakBit);
    // A key pressed again while down (a keyboard's typematic repeat sends its make code again).
    if (event.action == KeyAction::kPress && down_.test(key)) event.action = KeyAction::kRepeat;
    if (event.action != KeyAction::kPress && !down_.test(key)) continue;
    if (event.action != KeyAction::kRelease && queued_.size() >= kMaxQueued) continue;
    if (event.action == KeyAction::kPress) down_.set(key);
    if (event.action == KeyAction::kRelease) down_.reset(key);
    const bool own_key = port_ == MakeCode(event.code);
    // A release that came alone behind its key's repeat is news of its own; behind the unread
    // press it would hide the tap.
    const bool shows_now = event.action == KeyAction::kRepeat ? own_key || port_seen_
                           : event.action == KeyAction::kRelease
                               ? !own_key ||
                                     ((port_seen_ || port_shows_repeat_) && !keystroke_unchecked_)
                               : true;
    const bool joins = event.action == KeyAction::kRepeat && own_key;
    const bool ends_repeat_slept_through = event.action == KeyAction::kRelease && own_key &&
                                           repeat_just_shown && port_key_seen_down_ &&
                                           !keystroke_unchecked_ && !waiting_for_keystroke_;
    const bool show = queued_.empty() && (joins || (first && shows_now) || ends_repeat_slept_through);
    if (show) {
      Show(event);
    } else {
      queued_.push_back(event);
    }
    repeat_just_shown = show && event.action == KeyAction::kRepeat;
    first = false;
  }
}

void MachineBase::Show(const KeyEvent& event) {
  if (event.pasted) {
    // Text: the port and the keys down stay as they are.
    if (taking_pasted_text_) {
      StoreKeystroke(event);
      key_arrived_ = true;
    }
    return;
  }
  unwatched_release_ = 0;
  if (event.action != KeyAction::kRepeat || port_ != MakeCode(event.code)) {
    port_key_seen_down_ = false;
  }
  if (event.action != KeyAction::kRelease && GivesKeystroke(event.code)) StoreKeystroke(event);
  port_ = event.action == KeyAction::kRelease ? BreakCode(event.code) : MakeCode(event.code);
  port_seen_ = false;
  port_shows_repeat_ = event.action == KeyAction::kRepeat;
  key_arrived_ = true;
}

void MachineBase::ShowNext() {
  const KeyEvent next = queued_.front();
  queued_.pop_front();
  Show(next);
  while (next.action != KeyAction::kRelease && !queued_.empty() &&
         queued_.front().code == next.code && queued_.front().action == KeyAction::kRepeat) {
    Show(queued_.front());
    queued_.pop_front();
  }
}

bool MachineBase::ShowFollowUp() {
  if (!port_seen_ || queued_.empty()) return false;
  const KeyEvent& next = queued_.front();
  if (next.action == KeyAction::kPress || port_ != MakeCode(next.code)) return false;
  ShowNext();
  return true;
}

bool MachineBase::ShowQueued() {
  if (!port_seen_ || queued_.empty()) return false;
  ShowNext();
  return true;
}

}  // namespace pc
