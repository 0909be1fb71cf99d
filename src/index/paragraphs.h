// Text gathered from markup into lines: runs of white space as one blank, paragraphs apart by a
// blank line, explicit line breaks and empty lines kept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "index/book_source.h"

namespace book {

class Paragraphs {
 public:
  // Lines go to out, each with the given file and the line number of its first text.
  explicit Paragraphs(uint32_t file) : file_(file) {}

  void SetTarget(std::vector<SourceLine>* out) {
    Finish();
    out_ = out;
  }

  // The next text begins a paragraph: a blank line stands between it and what came before.
  void Paragraph() { Break(kParagraph); }
  // The next text begins a line of its own.
  void Line() { Break(kLine); }
  // A line break inside a paragraph: a second one in a row leaves an empty line.
  void LineBreak();
  // An empty line, as a book asks for one.
  void EmptyLine();
  // Text as it stands in the markup; white space is collapsed, as a browser does.
  void Text(std::string_view text, int line);
  // Text whose spaces and line ends are its own (preformatted).
  void Verbatim(std::string_view text, int line);
  // Ends the line being gathered.
  void Finish();

 private:
  enum BreakKind { kNone, kLine, kParagraph };
  void Break(BreakKind kind) {
    if (kind > break_) break_ = kind;
  }
  void StartText(int line);

  uint32_t file_;
  std::vector<SourceLine>* out_ = nullptr;
  std::string current_;
  int current_line_ = 0;
  bool space_ = false;
  bool broke_line_ = false;  // the last thing was a line break with nothing after it
  BreakKind break_ = kNone;
};

// Text as a title or a name: white space collapsed, ends trimmed.
std::string CollapseSpaces(std::string_view text);

// A title of several paragraphs or lines as one line. Where one ends without punctuation and the
// next begins a sentence ("Глава 1", "Начало"), a full stop stands between them, as a printed
// contents would have it; a title broken inside a phrase is joined by a space.
std::string JoinedTitle(const std::vector<std::string>& paragraphs);

}  // namespace book
