// What both machines share: the keyboard port, the type-ahead buffer, the tick and the rules that
// keep the viewer's polling loops from spinning.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "console/screen.h"
#include "pc/key_event.h"
#include "pc/key_release.h"
#include "pc/machine.h"

namespace pc {

constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

// The PC's timer: 1193182 / 65536 ticks a second.
constexpr uint64_t kTickNumerator = 1193182;
constexpr uint64_t kTickDenominatorMs = 65536ull * 1000;

class MachineBase : public Machine {
 public:
  uint8_t ReadPort() override;
  void FlushTypeahead() override;
  void TakePastedText(bool on) override;
  Keystroke WaitKeystroke() override;
  std::optional<Keystroke> TakeKeystroke() override;
  bool AwaitKeystroke() override;
  int ScreenRows() const override { return screen_rows_; }
  uint8_t TickLow() override;
  void AwaitTick(uint8_t target) override;
  void ReleaseUnwatched(uint8_t code) override;
  void Delay(unsigned ms) override;
  uint64_t SteadyMs() override { return NowMs(); }
  void KeepUp() override;
  void AttachScreen(const console::Screen* screen) override { screen_ = screen; }
  void KeepBeforeLeaving(std::function<void(bool ending)> keep) override {
    keep_before_leaving_ = std::move(keep);
  }

  // Makes the tick count read `ticks` from this moment on (it starts at 0).
  void SetTickCount(uint64_t ticks);

  // The terminal's size as it is now; ScreenRows() follows its height. A change of the height is
  // news like a key: the polling that follows does not sleep until the program has acted on it.
  // A terminal too small for the screen cannot show it, and no key may act on what cannot be
  // seen: the keys down are taken as let go, and one still held acts again once pressed again.
  void SetTerminalSize(int columns, int rows);

  // Keystrokes the type-ahead buffer holds, as the PC's did; more are dropped.
  static constexpr int kTypeaheadSize = 15;
  int typeahead_count() const { return typeahead_count_; }
  // Events the keyboard sent that the port has not shown yet; more presses than this are lost, as
  // keystrokes are when the buffer is full.
  static constexpr size_t kMaxQueued = 256;
  size_t queued_count() const { return queued_.size(); }
  // The keystroke `i` places behind the oldest; i below typeahead_count().
  Keystroke typeahead(int i) const { return typeahead_[(typeahead_head_ + i) % kTypeaheadSize]; }

 protected:
  // Monotonic milliseconds.
  virtual uint64_t NowMs() = 0;

  // Shows the screen if it changed, then waits until key events arrive (handing each to KeyArrived)
  // or the deadline passes. A deadline of now or earlier only collects what has already arrived;
  // kNever waits for input alone.
  virtual void WaitForInput(uint64_t deadline_ms) = 0;

  // Shows the screen if it changed, then sleeps until the time without waking for input, which
  // waits for the next WaitForInput(); a signal may end the sleep early.
  virtual void SleepUntil(uint64_t ms) = 0;

  // Key events from the keyboard that came together (in one read), in the order it sent them.
  // They go to the port one at a time, each as the program would have seen it alone: see the
  // source.
  void KeysArrived(const std::vector<KeyEvent>& together);

  const console::Screen* screen() const { return screen_; }

  // Runs what KeepBeforeLeaving() gave, once for each time it is about to leave.
  void BeforeLeaving(bool ending);

  // When a wait for input that the caller would end at `deadline_ms` must end: sooner, when the
  // legacy key `release` holds falls due to come up; not before the next input at all, when that
  // release comes first and the program does not watch it (nothing but input can change what it
  // sees until then, nor after).
  uint64_t InputWaitEnd(uint64_t deadline_ms, const KeyReleaseInference& release) const;

 private:
  uint64_t ActualTicks();
  uint64_t NextTickAtMs();
  uint64_t TickAtMs(uint64_t count);
  uint64_t TargetCount() const;
  void Observe();       // notes a change of the screen since the last look
  void NoteActivity();  // the program drew or waited: it is not spinning
  void StoreKeystroke(const KeyEvent& event);
  void LetGoOfKeysDown();  // as if their releases came now
  Keystroke PopKeystroke();
  void Show(const KeyEvent& event);  // puts the event on the port
  void ShowNext();
  bool ShowFollowUp();
  bool ShowQueued();

  const console::Screen* screen_ = nullptr;
  std::function<void(bool ending)> keep_before_leaving_;
  bool leaving_ = false;  // it runs: an exit from within it must not run it again
  int screen_rows_ = console::kRows;
  uint8_t port_ = 0;
  bool port_seen_ = true;           // the program has read the port since the last event went on it
  bool port_shows_repeat_ = false;  // that event was a repeat
  // A keystroke wait has returned and the port has not been read since: the help box is about
  // to look whether F1 is still down.
  bool keystroke_unchecked_ = false;
  // The program has read the port while it showed the key now on it as down (repeats of that key
  // since then do not change it).
  bool port_key_seen_down_ = false;
  // The program waits for a keystroke (the help box's wait).
  bool waiting_for_keystroke_ = false;
  // Pasted characters go into the type-ahead (see TakePastedText).
  bool taking_pasted_text_ = false;
  // Events that came while the port still showed one the program had not read, oldest first.
  std::deque<KeyEvent> queued_;
  // Keys down as far as the machine has seen: their press came, their release not yet.
  std::bitset<128> down_;
  // The type-ahead buffer: a ring of keystrokes, the oldest at typeahead_head_.
  std::array<Keystroke, kTypeaheadSize> typeahead_{};
  int typeahead_head_ = 0;
  int typeahead_count_ = 0;

  uint64_t tick_base_ms_ = 0;
  uint64_t tick_base_count_ = 0;
  uint64_t reported_ticks_ = 0;
  // The low byte a pacing wait is waiting for, while it waits.
  std::optional<uint8_t> tick_target_;
  // The make code of the key on the port whose release nothing watches (see ReleaseUnwatched), or 0.
  uint8_t unwatched_release_ = 0;

  // Polling bookkeeping: see ReadPort().
  uint32_t seen_generation_ = 0;
  bool activity_ = true;
  bool tick_activity_ = true;
  bool key_arrived_ = false;
  bool tick_read_since_port_read_ = false;
  bool tick_moved_ = false;
  int idle_polls_ = 0;
};

}  // namespace pc
