// Footnote marks and the links that wait to be told whether they are marks.
#include "index/note_marks.h"

#include "index/paragraphs.h"

namespace book {
namespace {

// Control characters no book's text holds: XML does not allow them, and the HTML parser's
// documents that would have them are read as text that says nothing.
constexpr char kOpen = '\x01';
constexpr char kClose = '\x02';

bool IsSpace(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

}  // namespace

std::string BracketedMark(std::string_view text) {
  const std::string mark = CollapseSpaces(text);
  if (mark.empty()) return "";
  if ((mark.front() == '[' && mark.back() == ']') || (mark.front() == '(' && mark.back() == ')') ||
      (mark.front() == '{' && mark.back() == '}')) {
    return mark;
  }
  return "[" + mark + "]";
}

std::string PendingMarks::Add(std::string text) {
  texts_.push_back(CollapseSpaces(text));
  return kOpen + std::to_string(texts_.size() - 1) + kClose;
}

void PendingMarks::ResolveIn(std::string& text, const std::vector<bool>& is_mark) const {
  size_t open = text.find(kOpen);
  if (open == std::string::npos) return;
  std::string out;
  size_t copied = 0;
  for (; open != std::string::npos; open = text.find(kOpen, open + 1)) {
    size_t end = open + 1;
    size_t k = 0;
    while (end < text.size() && end - open <= 10 && text[end] >= '0' && text[end] <= '9') {
      k = k * 10 + static_cast<size_t>(text[end] - '0');
      ++end;
    }
    if (end == open + 1 || end >= text.size() || text[end] != kClose || k >= texts_.size()) {
      continue;  // not one of ours: left as it is
    }
    out.append(text, copied, open - copied);
    out += k < is_mark.size() && is_mark[k] ? BracketedMark(texts_[k]) : texts_[k];
    copied = end + 1;
  }
  out.append(text, copied);
  text = std::move(out);
}

void PendingMarks::Resolve(std::vector<SourceChapter>& chapters,
                           const std::vector<bool>& is_mark) const {
  if (texts_.empty()) return;
  for (SourceChapter& chapter : chapters) {
    ResolveIn(chapter.title, is_mark);
    for (SourceLine& line : chapter.lines) ResolveIn(line.text, is_mark);
  }
}

std::string InPlaceOfLink(std::string_view text, LinkKind kind, PendingMarks& pending) {
  std::string mark = CollapseSpaces(text);
  if (mark.empty()) return std::string(text);
  std::string out = IsSpace(text.front()) ? " " : "";
  out += kind == LinkKind::kMark ? BracketedMark(mark) : pending.Add(std::move(mark));
  if (IsSpace(text.back())) out += ' ';
  return out;
}

}  // namespace book
