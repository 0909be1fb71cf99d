// What the machine knows of the terminal's input between its questions to the kernel.
#pragma once

#include <cstdint>

namespace pc {

// The polling loops look for input many times between two waits: a pass reads the port, the
// pacing reads it again, the release wait once more, each with nothing new in between. Asking the
// kernel each time costs a system call a look and tells nothing new, since bytes that come in the
// meantime are seen by the wait that follows at once. So an answer of "nothing more to read"
// stands for a moment: a look within kFreshUs of it needs no new question. Anything that may have
// brought input since (a signal, a read that filled its buffer) ends the moment.
class InputCheck {
 public:
  // Shorter than any time the program measures (its clock counts milliseconds), so a key that
  // comes within it is at most this much later to be seen than at the next question.
  static constexpr uint64_t kFreshUs = 1000;

  // The kernel has just said that nothing more is waiting to be read.
  void Drained(uint64_t now_us) {
    drained_at_us_ = now_us;
    known_ = true;
  }

  // Input may have come without the kernel being asked.
  void Forget() { known_ = false; }

  // Whether a look at now_us can go without asking the kernel.
  bool Known(uint64_t now_us) const {
    return known_ && now_us >= drained_at_us_ && now_us - drained_at_us_ < kFreshUs;
  }

 private:
  uint64_t drained_at_us_ = 0;
  bool known_ = false;
};

}  // namespace pc
