// A book as its input gives it, before it is laid out: chapters of paragraphs, each line with the
// place in the input it came from, so that a warning can name it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "index/book_maker.h"
#include "index/diagnostic.h"

namespace book {

// Where a line stands in the input: which of the book's files (an EPUB has many) and which line.
struct SourcePlace {
  uint32_t file = 0;  // an index into SourceBook::files
  int line = 0;       // from 1; 0 when the input has no lines to speak of
};

struct SourceLine {
  std::string text;  // one paragraph or verse line, not yet wrapped; empty for a blank line
  SourcePlace place;
};

struct SourceChapter {
  std::string title;
  SourcePlace title_place;
  std::vector<SourceLine> lines;
};

struct SourceBook {
  std::vector<std::string> files;  // the names the messages use; files[0] is the input itself
  InputEncoding encoding = InputEncoding::kUtf8;  // what the titles and lines are written in
  std::vector<SourceChapter> chapters;
  std::vector<Diagnostic> notes;     // said on the way: what was read how, what was left out
  std::vector<Diagnostic> warnings;  // and what went wrong without stopping the book
};

// Converts the book to code page 866, wraps its lines and works out the offsets. Characters the
// code page lacks are written in their plain forms or as '?', with one warning a character at the
// end, naming the first line it was on and how often it came.
MadeBook LayOutBook(SourceBook source);

}  // namespace book
