// The scripted machine: key timeline and virtual clock.
#include "pc/scripted_machine.h"

#include <optional>
#include <stdexcept>

#include "console/codepage.h"
#include "console/screen.h"
#include "pc/input_decoder.h"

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

void ScriptedMachine::ApplyStalls() {
  while (!stalls_.empty() && stalls_.begin()->first <= now_ms_) {
    now_ms_ += stalls_.begin()->second;
    stalls_.erase(stalls_.begin());
  }
}

void ScriptedMachine::WaitForInput(uint64_t deadline_ms) {
  ApplyStalls();
  if (screen() != nullptr && on_present && screen()->generation != presented_generation_) {
    presented_generation_ = screen()->generation;
    on_present(now_ms_, *screen());
  }
  const bool sleeping = deadline_ms > now_ms_;
  if (sleeping) {
    ++sleeps_;
    polls_ = 0;
  } else if (++polls_ > kMaxPollsWithoutSleep) {
    throw ScriptEnded{};
  }
  auto next = timeline_.begin();
  if (next == timeline_.end() || next->first > deadline_ms) {
    if (deadline_ms == kNever) throw ScriptEnded{};
    if (sleeping) now_ms_ = deadline_ms;
    ApplyStalls();
    return;
  }
  // Everything due at the first moment that has come: events at one instant arrive together.
  if (next->first > now_ms_) now_ms_ = next->first;
  ApplyStalls();
  std::vector<KeyEvent> together;
  while (next != timeline_.end() && next->first <= now_ms_) {
    together.push_back(next->second);
    next = timeline_.erase(next);
  }
  KeysArrived(together);
}

}  // namespace pc
