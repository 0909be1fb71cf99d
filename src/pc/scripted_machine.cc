// The scripted machine: key timeline and virtual clock.
#include "pc/scripted_machine.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "console/codepage.h"
#include "console/screen.h"
#include "pc/input_decoder.h"
#include "pc/pasted_text.h"

namespace pc {
namespace {
// A program that polls this often without ever sleeping is spinning: end the test, don't hang.
constexpr uint64_t kMaxPollsWithoutSleep = 10'000'000;
}  // namespace

ScriptedMachine::ScriptedMachine() { SetTickCount(0); }

void ScriptedMachine::At(uint64_t ms, KeyEvent event) { timeline_.emplace(ms, event); }

void ScriptedMachine::Tap(uint64_t ms, ScanCode code, uint64_t hold_ms) {
  Press(ms, code);
  Release(ms + hold_ms, code);
}

void ScriptedMachine::Paste(uint64_t ms, std::u32string_view text) {
  Together(ms, PastedKeys(text));
}

void ScriptedMachine::Type(uint64_t ms, std::string_view utf8, uint64_t interval_ms,
                           uint64_t hold_ms) {
  for (size_t pos = 0; pos < utf8.size(); ms += interval_ms) {
    const std::optional<char32_t> c = console::NextUtf8(utf8, pos);
    const std::optional<CharacterKey> key = c ? KeyOfCharacter(*c) : std::nullopt;
    if (!key) throw std::invalid_argument("no key types this character");
    At(ms, KeyEvent{key->code, KeyAction::kPress, key->modifiers, false, *c});
    At(ms + hold_ms, KeyEvent{key->code, KeyAction::kRelease, key->modifiers, false, 0});
  }
}

void ScriptedMachine::Hold(uint64_t from, uint64_t to, ScanCode code, uint64_t repeat_delay_ms,
                           uint64_t repeat_interval_ms) {
  Press(from, code);
  for (uint64_t t = from + repeat_delay_ms; t < to; t += repeat_interval_ms) Repeat(t, code);
  Release(to, code);
}

void ScriptedMachine::HoldKeystrokes(uint64_t from, uint64_t to, ScanCode code,
                                     uint64_t repeat_delay_ms, uint64_t repeat_interval_ms) {
  KeystrokeAt(from, code);
  for (uint64_t t = from + repeat_delay_ms; t < to; t += repeat_interval_ms) KeystrokeAt(t, code);
}

void ScriptedMachine::ApplyStalls() { AdvanceTo(now_ms_); }

// Moves the clock on to `ms`; a stall that begins on the way holds the process from its start.
void ScriptedMachine::AdvanceTo(uint64_t ms) {
  while (!stalls_.empty() && stalls_.begin()->first <= ms) {
    now_ms_ = std::max(now_ms_, stalls_.begin()->first) + stalls_.begin()->second;
    stalls_.erase(stalls_.begin());
  }
  now_ms_ = std::max(now_ms_, ms);
}

void ScriptedMachine::Present() {
  if (screen() != nullptr && on_present && screen()->generation != presented_generation_) {
    presented_generation_ = screen()->generation;
    on_present(now_ms_, *screen());
  }
}

// Events due meanwhile stay in the timeline: the next WaitForInput() takes them.
void ScriptedMachine::SleepUntil(uint64_t ms) {
  ApplyStalls();
  Present();
  if (ms > now_ms_) {
    ++sleeps_;
    polls_ = 0;
    AdvanceTo(ms);
  }
}

void ScriptedMachine::WaitForInput(uint64_t deadline_ms) {
  ApplyStalls();
  Present();
  const bool sleeping = deadline_ms > now_ms_;
  if (sleeping) {
    ++sleeps_;
    polls_ = 0;
  } else if (++polls_ > kMaxPollsWithoutSleep) {
    throw ScriptEnded{};
  }
  // Events that came while the program was not looking (it slept through a delay, or it was
  // stalled) have come each at its own time: each instant's as a read of its own.
  if (ExpireRelease() || DeliverOverdue()) return;
  uint64_t end = InputWaitEnd(deadline_ms, release_);
  if (wake_for_every_release) {
    if (const std::optional<uint64_t> due = release_.Deadline()) end = std::min(deadline_ms, *due);
  }
  auto next = timeline_.begin();
  if (next == timeline_.end() || next->first > end) {
    if (end == kNever) throw ScriptEnded{};
    if (end > now_ms_) AdvanceTo(end);
    ExpireRelease();
    DeliverOverdue();
    return;
  }
  AdvanceTo(next->first);
  DeliverOverdue();
}

// A key with no keystroke for the window is up.
bool ScriptedMachine::ExpireRelease() {
  std::vector<KeyEvent> released;
  release_.Expire(now_ms_, released);
  if (released.empty()) return false;
  KeysArrived(released);
  return true;
}

bool ScriptedMachine::DeliverOverdue() {
  bool any = false;
  while (!timeline_.empty() && timeline_.begin()->first <= now_ms_) {
    DeliverNext();
    any = true;
  }
  return any;
}

// The events of the earliest instant in the timeline, together; keystrokes of a terminal that
// reports no releases as the terminal machine takes them, with a release due by then before them.
void ScriptedMachine::DeliverNext() {
  const uint64_t at = timeline_.begin()->first;
  std::vector<KeyEvent> together;
  release_.Expire(now_ms_, together);
  while (!timeline_.empty() && timeline_.begin()->first == at) {
    if (const auto* key = std::get_if<KeyEvent>(&timeline_.begin()->second)) {
      if (key->release_unreported) {
        const auto after = std::next(timeline_.begin());
        const bool another_follows = after != timeline_.end() && after->first == at &&
                                     std::holds_alternative<KeyEvent>(after->second);
        release_.OnKey(*key, now_ms_, together, another_follows);
      } else {
        together.push_back(*key);
      }
    } else {
      const auto& size = std::get<Resize>(timeline_.begin()->second);
      SetTerminalSize(size.columns, size.rows);
    }
    timeline_.erase(timeline_.begin());
  }
  KeysArrived(together);
}

}  // namespace pc
