// Keyboard port, type-ahead, tick and polling rules shared by both machines.
#include "pc/machine_base.h"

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

uint8_t MachineBase::ReadPort() {
  Observe();
  WaitForInput(0);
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
  if (idle_polls_ >= kIdleReadsBeforeSleep) WaitForInput(watching_tick ? NextTickAtMs() : kNever);
  const uint8_t shown = port_;
  port_seen_ = true;
  if (pending_release_ != 0) {
    port_ = pending_release_;
    port_seen_ = false;
    pending_release_ = 0;
    key_arrived_ = true;  // the next read shows it at once
  }
  return shown;
}

void MachineBase::FlushTypeahead() {
  Observe();
  WaitForInput(0);  // what the terminal has already sent counts as typed ahead
  typeahead_count_ = 0;
}

Keystroke MachineBase::WaitKeystroke() {
  Observe();
  while (typeahead_count_ == 0) WaitForInput(kNever);
  NoteActivity();
  return PopKeystroke();
}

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
  typeahead_[(typeahead_head_ + typeahead_count_) % kTypeaheadSize] =
      Keystroke{MakeCode(event.code), PrintableCp866(event.text)};
  ++typeahead_count_;
}

void MachineBase::KeepUp() {
  Observe();
  WaitForInput(NowMs());
}

void MachineBase::Delay(unsigned ms) {
  Observe();
  const uint64_t end = NowMs() + ms;
  while (NowMs() < end) WaitForInput(end);
  NoteActivity();
}

// Between two reads with nothing drawn or waited for between them, the tick moves on by one at
// most: a stall of the process (stopped, or starved on a loaded machine) then cannot carry the
// count past the value a pacing loop is waiting for.
uint8_t MachineBase::TickLow() {
  Observe();
  const uint64_t actual = ActualTicks();
  const uint64_t before = reported_ticks_;
  if (tick_activity_) {
    reported_ticks_ = actual;
  } else if (reported_ticks_ < actual) {
    ++reported_ticks_;
  }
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

uint64_t MachineBase::NextTickAtMs() {
  const uint64_t now = NowMs();
  if (ActualTicks() > reported_ticks_) return now;
  const uint64_t next = reported_ticks_ + 1 - tick_base_count_;
  const uint64_t at =
      tick_base_ms_ + (next * kTickDenominatorMs + kTickNumerator - 1) / kTickNumerator;
  return at > now ? at : now;
}

// A terminal may deliver a press and its release in one read (a quick tap over ssh or tmux), and a
// port that showed only the latest code would lose the tap. So a release that would hide a press
// the program has not read yet waits until that press has been read once.
void MachineBase::ApplyKey(const KeyEvent& event) {
  key_arrived_ = true;
  const bool release = event.action == KeyAction::kRelease;
  if (!release && GivesKeystroke(event.code)) StoreKeystroke(event);
  if (release && !port_seen_ && port_ == MakeCode(event.code)) {
    pending_release_ = BreakCode(event.code);
    return;
  }
  pending_release_ = 0;  // anything newer makes it stale
  const uint8_t code = release ? BreakCode(event.code) : MakeCode(event.code);
  if (code == port_) return;  // a repeat shows nothing new
  port_ = code;
  port_seen_ = false;
}

}  // namespace pc
