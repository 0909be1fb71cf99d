// Footnote marks: the number or sign by which a text points at its note, set apart from the word
// it stands after, so that "старухой" and its note 1 read "старухой[1]", not "старухой1".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "index/book_source.h"

namespace book {

// A mark as the text shows it: its text in square brackets ("1" -> "[1]", "*" -> "[*]"). One
// that brings its own brackets ("[1]", "(1)") stays as it is, and an empty one is nothing.
std::string BracketedMark(std::string_view text);

// Links that are marks only if what they point at is a note, which a book mostly says further on
// (the notes come at the end). Each stands in the text as a placeholder until the whole book is
// read, then as a mark or as the text it had.
class PendingMarks {
 public:
  // The placeholder for a link with this text (white space collapsed, ends trimmed); the text
  // has more than white space.
  std::string Add(std::string text);
  size_t size() const { return texts_.size(); }
  // Forgets the links added after the first `size` (a document read again from its start).
  void Truncate(size_t size) { texts_.resize(size); }

  // Puts each link back into the chapters' titles and lines: link k as a mark where is_mark[k],
  // as its text elsewhere.
  void Resolve(std::vector<SourceChapter>& chapters, const std::vector<bool>& is_mark) const;

 private:
  void ResolveIn(std::string& text, const std::vector<bool>& is_mark) const;

  std::vector<std::string> texts_;
};

enum class LinkKind : uint8_t {
  kMark,     // a link the book calls a note's mark
  kPending,  // a link that is a mark if what it points at turns out to be a note
};

// What stands in the text in place of a link whose text was `text`, as it closes: the mark or
// the placeholder, with the link's own white space at either end outside it, as it stood outside
// the word. A link with no text but white space leaves that.
std::string InPlaceOfLink(std::string_view text, LinkKind kind, PendingMarks& pending);

}  // namespace book
