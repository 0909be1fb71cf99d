// The scripted machine for tests: a timeline of key events on a virtual clock that also drives the
// tick and the delays, so every timing rule runs deterministically and in no real time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <variant>

#include "pc/key_release.h"
#include "pc/machine_base.h"

namespace pc {

// Thrown when the program waits for a key that the script will never give: the test's end.
struct ScriptEnded {};

class ScriptedMachine : public MachineBase {
 public:
  ScriptedMachine();

  // The timeline, in virtual milliseconds from the start.
  void At(uint64_t ms, KeyEvent event);
  void Press(uint64_t ms, ScanCode code) { At(ms, {code, KeyAction::kPress}); }
  void Repeat(uint64_t ms, ScanCode code) { At(ms, {code, KeyAction::kRepeat}); }
  void Release(uint64_t ms, ScanCode code) { At(ms, {code, KeyAction::kRelease}); }
  // Events that come together, in one read, in this order (as from a paste, or keys a script
  // sends in one write).
  void Together(uint64_t ms, const std::vector<KeyEvent>& events) {
    for (const KeyEvent& e : events) At(ms, e);
  }
  // Text pasted at `ms`, in one read, as the terminal machine takes a paste (see PastedKeys).
  void Paste(uint64_t ms, std::u32string_view text);
  // A press and, hold_ms later, the release.
  void Tap(uint64_t ms, ScanCode code, uint64_t hold_ms = 40);
  // Text typed from `ms` on, one character every `interval_ms`, each a press that types it and,
  // `hold_ms` later, its release, on the key that types it (Shift noted for capitals). Throws
  // std::invalid_argument for a character no key types; such a character goes in with At().
  void Type(uint64_t ms, std::string_view utf8, uint64_t interval_ms = 100, uint64_t hold_ms = 40);
  // A key held from `from` to `to`, repeated by the keyboard as a PC's is by default: first after
  // 500 ms, then every 33 ms.
  void Hold(uint64_t from, uint64_t to, ScanCode code, uint64_t repeat_delay_ms = 500,
            uint64_t repeat_interval_ms = 33);

  // A keystroke of a terminal that reports no releases: the machine tells press, repeat and
  // release by their timing, as on a real one.
  void KeystrokeAt(uint64_t ms, ScanCode code) { At(ms, {code, KeyAction::kPress, 0, true}); }
  // Such a key held from `from` to `to`: a keystroke at once, then the terminal's repeats.
  void HoldKeystrokes(uint64_t from, uint64_t to, ScanCode code, uint64_t repeat_delay_ms = 500,
                      uint64_t repeat_interval_ms = 33);
  // Wake for every release a terminal that reports none falls due to make, even where the
  // program does not watch it (see Machine::ReleaseUnwatched): the plain way, to compare with.
  bool wake_for_every_release = false;

  // The terminal is `columns` x `rows` from the start (80 x 25 unless told), or from `ms` on.
  void SetSize(int columns, int rows) { SetTerminalSize(columns, rows); }
  void ResizeAt(uint64_t ms, int columns, int rows) { timeline_.emplace(ms, Resize{columns, rows}); }

  // At `at_ms` the process stops running for `duration_ms` (stopped, or starved on a loaded
  // machine): the clock jumps on while the program does nothing.
  void StallAt(uint64_t at_ms, uint64_t duration_ms) { stalls_.emplace(at_ms, duration_ms); }

  // Whether standard output stands for a terminal or for a file or pipe.
  bool stdout_is_terminal = false;

  uint64_t now() const { return now_ms_; }
  // The program is busy for `ms` (a slow read, say) while the clock goes on.
  void Spend(uint64_t ms) { now_ms_ += ms; }
  const std::string& stdout_text() const { return stdout_text_; }
  const std::string& stderr_text() const { return stderr_text_; }
  int beeps() const { return beeps_; }
  bool screen_started() const { return screen_started_; }
  bool screen_ended() const { return screen_ended_; }
  // How many times the program slept waiting for input or time: a spinning loop never does.
  uint64_t sleeps() const { return sleeps_; }

  // Called with the virtual time and the screen each time the program waits after drawing.
  std::function<void(uint64_t now_ms, const console::Screen&)> on_present;

  void Beep() override { ++beeps_; }
  void WriteStdout(std::string_view cp866) override { stdout_text_.append(cp866); }
  void EndStartupMessage() override {
    if (stdout_is_terminal) stdout_text_ += '\n';
  }
  void SayOnStderr(std::string_view line) override {
    stderr_text_.append(line);
    stderr_text_ += '\n';
  }
  void StartScreen() override { screen_started_ = true; }
  void EndScreen() override { screen_ended_ = true; }

  // The state file, held here: nothing while there is none. A write replaces it, unless
  // `state_write_failure` is set: then the write fails, saying that.
  std::optional<std::string> state_file;
  std::string state_write_failure;
  int state_reads() const { return state_reads_; }
  int state_writes() const { return state_writes_; }
  std::optional<std::string> ReadStateFile(size_t limit) override {
    ++state_reads_;
    if (state_file && state_file->size() > limit) return std::nullopt;
    return state_file;
  }
  std::optional<std::string> WriteStateFile(std::string_view bytes) override {
    ++state_writes_;
    if (!state_write_failure.empty()) return state_write_failure;
    state_file = std::string(bytes);
    return std::nullopt;
  }
  // Names not from the root are taken as in `working_directory`.
  std::string working_directory = "/home/reader/books";
  std::string FullPath(std::string_view name) override {
    return name.starts_with('/') ? std::string(name) : working_directory + "/" + std::string(name);
  }
  // The program is about to end or stop without coming back through its own flow, as on Ctrl+C
  // (`ending`) or Ctrl+Z.
  void Leave(bool ending) { BeforeLeaving(ending); }

 protected:
  uint64_t NowMs() override { return now_ms_; }
  void WaitForInput(uint64_t deadline_ms) override;
  void SleepUntil(uint64_t ms) override;

 private:
  void ApplyStalls();
  bool ExpireRelease();
  void Present();
  void DeliverNext();
  bool DeliverOverdue();
  void AdvanceTo(uint64_t ms);

  struct Resize {
    int columns;
    int rows;
  };
  std::multimap<uint64_t, std::variant<KeyEvent, Resize>> timeline_;
  std::multimap<uint64_t, uint64_t> stalls_;
  KeyReleaseInference release_;
  uint64_t now_ms_ = 0;
  std::string stdout_text_;
  std::string stderr_text_;
  int beeps_ = 0;
  int state_reads_ = 0;
  int state_writes_ = 0;
  bool screen_started_ = false;
  bool screen_ended_ = false;
  uint64_t sleeps_ = 0;
  uint64_t polls_ = 0;
  uint32_t presented_generation_ = ~0u;
};

}  // namespace pc
