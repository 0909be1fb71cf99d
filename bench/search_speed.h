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
  std::vector<double> chapter_ms, chapter_grep_ms;
};

// One run of both searches, each for a word the books do not hold, so that every byte is read.
// Problems go to `fail`.
void SearchRun(const BookFiles& book, const BookFiles& long_chapter, SearchSamples* samples,
               void (*fail)(const std::string&));

// The table's rows for the runs gathered.
std::vector<Row> SearchRows(const SearchSamples& samples, const BookFiles& book,
                            const BookFiles& long_chapter);

}  // namespace bench
