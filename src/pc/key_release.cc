// Presses, repeats and releases of keys whose terminal reports only keystrokes, told by timing.
#include "pc/key_release.h"

#include <algorithm>

namespace pc {

// Keeps at most one key held by inference, in held_, with the time of its last keystroke in
// last_ms_. OnKey first lets out a release that is due, so a caller that comes late still gets the
// events in order. Expire, ReleaseAll and OnKey end the inferred key through Release, which needs
// held_ set. Keys whose releases are reported are kept apart in reported_down_, which only
// ReleaseAll turns into events.
void KeyReleaseInference::OnKey(const KeyEvent& key, uint64_t now_ms, std::vector<KeyEvent>& out,
                                bool another_follows) {
  Expire(now_ms, out);
  if (!key.release_unreported) {
    // The terminal speaks for its keys itself; a key held by inference ends here either way.
    if (held_ && held_->code != key.code) Release(out);
    held_.reset();
    const auto down = std::find_if(reported_down_.begin(), reported_down_.end(),
                                   [&](const KeyEvent& k) { return k.code == key.code; });
    if (key.action == KeyAction::kRelease) {
      if (down != reported_down_.end()) reported_down_.erase(down);
    } else if (down == reported_down_.end()) {
      reported_down_.push_back(KeyEvent{key.code, KeyAction::kPress, key.modifiers, false});
    }
    out.push_back(key);
    return;
  }
  // Expire above has dropped a key whose window is over, so a match means a recent keystroke: 89
  // ms after the last is a repeat, 90 a new press.
  if (held_ && held_->code == key.code) {
    held_->modifiers = key.modifiers;
    out.push_back(KeyEvent{key.code, KeyAction::kRepeat, key.modifiers, true, key.text});
  } else {
    if (held_) Release(out);
    held_ = KeyEvent{key.code, KeyAction::kPress, key.modifiers, true, key.text};
    out.push_back(*held_);
  }
  last_ms_ = now_ms;
  if (another_follows) Release(out);
}

std::optional<uint64_t> KeyReleaseInference::Deadline() const {
  if (!held_) return std::nullopt;
  return last_ms_ + kReleaseWindowMs;
}

void KeyReleaseInference::Expire(uint64_t now_ms, std::vector<KeyEvent>& out) {
  std::optional<uint64_t> deadline = Deadline();
  if (deadline && now_ms >= *deadline) Release(out);
}

void KeyReleaseInference::ReleaseAll(std::vector<KeyEvent>& out) {
  if (held_) Release(out);
  for (const KeyEvent& key : reported_down_) {
    out.push_back(KeyEvent{key.code, KeyAction::kRelease, key.modifiers, false});
  }
  reported_down_.clear();
}

void KeyReleaseInference::Release(std::vector<KeyEvent>& out) {
  // The text stays 0, since a release types nothing.
  out.push_back(KeyEvent{held_->code, KeyAction::kRelease, held_->modifiers, true});
  held_.reset();
}

}  // namespace pc
