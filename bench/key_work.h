// The work a key costs the reader itself, apart from waking up for it: instructions per line down
// and per page down (callgrind, when valgrind is installed), and the time the page buffer takes
// to bring the rows of a screen in a chapter of a million lines, timed in this process.
#pragma once

#include <string>
#include <vector>

#include "book_text.h"
#include "report.h"

namespace bench {

struct KeyWorkSamples {
  std::vector<double> line_instructions, page_instructions;
  // The rows of a screen for each key across a checkpoint, in microseconds (the median).
  std::vector<double> up_us, down_us, page_up_us, page_down_us;
};

// Instructions per key: the reader run twice under callgrind in a pseudo-terminal on `book`, once
// opening a chapter and leaving it, once with `keys` keys in between; the difference per key.
void KeyInstructionsRun(const std::string& chitalka, const BookFiles& book, KeyWorkSamples* samples,
                        void (*fail)(const std::string&));

// The rows of a screen after each key, in the one chapter of `long_chapter`, at every
// checkpoint of the page buffer: Up across one is the worst case, its rows found again.
void RowTimesRun(const BookFiles& long_chapter, KeyWorkSamples* samples,
                 void (*fail)(const std::string&));

std::vector<Row> KeyWorkRows(const KeyWorkSamples& samples, const BookFiles& long_chapter);

}  // namespace bench
