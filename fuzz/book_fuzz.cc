// Fuzz target: chitalka-index making a book from any bytes, taken as an FB2, a zip (an EPUB or a
// zipped FB2) or a text in whatever encoding they seem to be.
//
// Input: one byte of options (bit 0: the text is named KOI8-R; bit 1: chapters begin at lines
// matching "^Глава"), then the book's bytes. The maker either refuses, with a message and no
// files, or makes the three files, and those the checker passes as the reader will read them;
// AddressSanitizer watches the XML, zip and encoding readers on the way.
#include <algorithm>
#include <string>

#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "index/book_checker.h"
#include "index/book_input.h"

namespace fuzz {

int BookOne(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t options_byte = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  book::MakeOptions options;
  if (options_byte & 1) options.from = "KOI8-R";
  if (options_byte & 2) {
    std::string failure;
    options.heading = book::HeadingPattern::Compile("^Глава", failure);
    FUZZ_CHECK(options.heading.has_value());
  }
  const book::MadeBook made = book::MakeBookFromInput(bytes, "fuzz.input", options);
  if (made.error) {
    FUZZ_CHECK(!made.error->text.empty());
    FUZZ_CHECK(made.files.document.empty() && made.files.head.empty() && made.files.curs.empty());
    return 0;
  }
  const book::CheckReport report =
      book::CheckBook({"fuzz.txt", made.files.document, made.files.head, made.files.curs});
  for (const auto& problem : report.problems) {
    // A code page 866 document may happen to be well-formed UTF-8 too; the checker's hint about
    // that is no fault of the book.
    const bool utf8_look_alike = problem.text.starts_with("looks like UTF-8");
    if (!utf8_look_alike) std::fprintf(stderr, "%s\n", problem.Format().c_str());
    FUZZ_CHECK(utf8_look_alike);
  }
  const auto titles = static_cast<size_t>(
      std::count(made.files.head.begin(), made.files.head.end(), '\n'));
  FUZZ_CHECK(titles >= 1);
  FUZZ_CHECK(made.files.curs.size() == 4 * (titles + 1));
  return 0;
}

}  // namespace fuzz
