// The book maker's speed: chitalka-index making a book from a large FB2 and a large EPUB, beside
// the time cat takes to read the same file once.
#pragma once

#include <string>
#include <vector>

#include "book_text.h"
#include "report.h"

namespace bench {

struct MakingInputs {
  std::string fb2_path, fb2_1251_path, epub_path, out_dir;
  uint64_t fb2_bytes = 0, fb2_1251_bytes = 0, epub_bytes = 0, epub_text_bytes = 0;
};

struct MakingSamples {
  std::vector<double> fb2_ms, fb2_cat_ms, fb2_1251_ms, fb2_1251_cat_ms, epub_ms, epub_cat_ms;
};

// Writes an FB2 of about 10 MB, the same book in windows-1251 with CR LF lines (as many FB2
// files people have are), and an EPUB whose documents hold as much, of the pool's text with the
// dialogue and quotes of Russian books, into dir. False, with the reason, when it cannot.
bool WriteMakingInputs(const TextPool& pool, const std::string& dir, MakingInputs* out,
                       std::string* error);

// One run: each book made once by the tool at index_binary, each file read once by cat.
void MakingRun(const MakingInputs& inputs, const std::string& index_binary, MakingSamples* samples,
               void (*fail)(const std::string&));

std::vector<Row> MakingRows(const MakingSamples& samples, const MakingInputs& inputs);

}  // namespace bench
