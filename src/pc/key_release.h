// Presses, repeats and releases of keys whose terminal reports only keystrokes, told by timing.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pc/key_event.h"

namespace pc {

// A legacy terminal sends a keystroke when a key goes down and again each time it auto-repeats,
// and nothing when it comes up. This turns those keystrokes into press, repeat and release: the
// first keystroke of a key is its press, the next ones within the window are repeats, and a key
// with no keystroke for a window (or a keystroke of another key) is released. Events whose
// release the terminal does report pass straight through. Clocked by the caller, like the decoder.
class KeyReleaseInference {
 public:
  // Terminals auto-repeat every 25 to 50 ms; the window must outlast the slowest of those with
  // room for a little jitter (tmux, ssh), or a held key would flicker up between repeats. It must
  // also be short, since a key let go is seen as up only this long after its last repeat, and
  // letting go has to stop a held key within about a tenth of a second.
  //
  // Before auto-repeat starts the terminal waits far longer (250 to 660 ms), so a held key is
  // first seen as a tap and its first repeat as a new press; a tap must stay one action.
  static constexpr uint64_t kReleaseWindowMs = 90;

  // Takes one key event decoded at now_ms and appends what it means. A keystroke that another
  // key's bytes follow at once, in the same read, was a tap: its release comes before that key.
  void OnKey(const KeyEvent& key, uint64_t now_ms, std::vector<KeyEvent>& out,
             bool another_follows = false);

  // When Expire() must be called, if a key is held.
  std::optional<uint64_t> Deadline() const;

  // The key held, if any.
  std::optional<ScanCode> HeldCode() const {
    return held_ ? std::optional<ScanCode>(held_->code) : std::nullopt;
  }

  // Releases the held key once its window has passed.
  void Expire(uint64_t now_ms, std::vector<KeyEvent>& out);

  // The terminal's window or tab lost the keyboard: every key down, by its report or by
  // inference, is let go now. A key let go elsewhere sends no release to this window: kitty sends
  // none when one of its own tabs takes the keyboard, and other terminals none at all.
  void ReleaseAll(std::vector<KeyEvent>& out);

 private:
  void Release(std::vector<KeyEvent>& out);

  std::optional<KeyEvent> held_;
  uint64_t last_ms_ = 0;
  // Keys the terminal reported down and not yet up, in the order they went down.
  std::vector<KeyEvent> reported_down_;
};

}  // namespace pc
