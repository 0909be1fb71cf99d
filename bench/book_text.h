// The books the benchmark reads: Russian-looking text written once in code page 866 with its data
// files for chitalka, and once converted to UTF-8 for the pager it is compared with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Every text line is this many bytes in UTF-8 before its line feed, about 53 characters, so a
// million lines make a file of about 97 MB for the pager while each line stays well inside the
// 78 characters a document line may hold.
inline constexpr size_t kUtf8LineBytes = 96;

// One book on disk: `dir` holds the document (`document`, a name relative to dir), head.txt and
// curs.dat; `utf8_path` is the same lines in UTF-8 with LF line ends.
struct BookFiles {
  std::string dir;
  std::string document;
  std::string document_path;  // dir + "/" + document
  std::string utf8_path;
  uint64_t lines = 0;           // lines of the document, title lines included
  uint64_t document_bytes = 0;  // as stored, CR LF counted as two
  uint64_t utf8_bytes = 0;
  std::vector<std::string> titles_utf8;  // as the contents screen shows them
};

// Lines of generated text, the same every run: deterministic pseudo-random words of Cyrillic
// letters with commas and a full stop, each exactly kUtf8LineBytes long in UTF-8.
class TextPool {
 public:
  TextPool();
  size_t size() const { return cp866_.size(); }
  const std::string& Cp866(size_t i) const { return cp866_[i % cp866_.size()]; }
  const std::string& Utf8(size_t i) const { return utf8_[i % utf8_.size()]; }

 private:
  std::vector<std::string> cp866_;
  std::vector<std::string> utf8_;
};

// Writes a book of `chapters` chapters of `lines_per_chapter` lines each (the first line of each
// is its title, "Глава K", as the contents file has it) into `dir`, which must exist. False, with
// the reason in *error, when a file cannot be written.
bool WriteBook(const TextPool& pool, const std::string& dir, const std::string& name,
               uint32_t chapters, uint64_t lines_per_chapter, BookFiles* out, std::string* error);

}  // namespace bench
