// How often a key wakes the reader: voluntary context switches (each a return from a sleep) per
// tapped key and per event of a held key, chitalka in both key modes beside less.
#pragma once

#include <string>
#include <vector>

#include "book_text.h"
#include "report.h"

namespace bench {

struct WakeUpSamples {
  // Per tap of Down in a chapter (per keystroke for less), one value per run.
  std::vector<double> legacy_tap, kitty_tap, less_tap;
  // Per key event while Down is held (press, repeats and release; keystrokes for less).
  std::vector<double> legacy_hold, kitty_hold, less_hold;
  // What one wake-up costs on this machine in CPU time, whatever the program: a process woken
  // by a byte on a pseudo-terminal, and one woken by its poll's timeout after a release window's
  // sleep; medians in microseconds, one value per run.
  std::vector<double> input_wake_us, timer_wake_us;
  // And a whole key for such a process, timed as the CPU time per key is: woken by the key's
  // bytes, the bytes read, a line down's frame written back, the keys as far apart as there: the
  // least a key costs any program here. Microseconds, one value per run.
  std::vector<double> whole_key_us;
};

// One run of each: chitalka in `book`'s first chapter with legacy keys and with the kitty
// protocol, less on the same text.
void WakeUpsRun(const std::string& chitalka, const std::string& less, const BookFiles& book,
                WakeUpSamples* samples, void (*fail)(const std::string&));

std::vector<Row> WakeUpRows(const WakeUpSamples& samples);

}  // namespace bench
