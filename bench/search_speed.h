// The search's speed: the reader's search through a whole book and through one long chapter,
// timed in this process on the book's file, beside grep -c -i on the same file.
#pragma once

#include <string>
#include <vector>

#include "book_text.h"
#include "report.h"

namespace bench {

struct SearchSamples {
  std::vector<double> book_ms, book_grep_ms;
  std::vector<double> phrase_ms, phrase_grep_ms;  // two words, over the line ends too
  std::vector<double> chapter_ms, chapter_grep_ms;
  // In the terminal: Enter to the last byte of "Не найдено" in the long chapter, and the peak
  // resident memory before the search (the chapter open) and after it.
  std::vector<double> typed_ms;
  std::vector<double> rss_open_mib, rss_searched_mib;
};

// One run of both searches, each for a word the books do not hold, so that every byte is read,
// the book's for a phrase of two words it does not hold too, and the same search typed into
// `chitalka` in a pseudo-terminal. Problems go to `fail`.
void SearchRun(const std::string& chitalka, const BookFiles& book, const BookFiles& long_chapter,
               SearchSamples* samples, void (*fail)(const std::string&));

// The table's rows for the runs gathered.
std::vector<Row> SearchRows(const SearchSamples& samples, const BookFiles& book,
                            const BookFiles& long_chapter);

}  // namespace bench
