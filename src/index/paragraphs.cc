// Lines from markup text.
#include "index/paragraphs.h"

#include <algorithm>

#include "console/codepage.h"

namespace book {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

}  // namespace

std::string CollapseSpaces(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (IsSpace(c)) {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

std::string JoinedTitle(const std::vector<std::string>& paragraphs) {
  std::string title;
  for (const std::string& paragraph : paragraphs) {
    const std::string part = CollapseSpaces(paragraph);
    if (part.empty()) continue;
    if (!title.empty()) {
      size_t pos = 0;
      const char32_t first = console::NextUtf8(part, pos).value_or(U'?');
      const bool begins_sentence = (first >= U'А' && first <= U'Я') || first == U'Ё' ||
                                   (first >= U'A' && first <= U'Z') ||
                                   (first >= U'0' && first <= U'9');
      bool ends_marked = false;
      for (const std::string_view mark : {".", "!", "?", ":", ";", ",", "-", "\"", "'", ")",
                                          "»", "…", "—", "–"}) {
        ends_marked = ends_marked || title.ends_with(mark);
      }
      title += begins_sentence && !ends_marked ? ". " : " ";
    }
    title += part;
  }
  return title;
}

void Paragraphs::Finish() {
  if (!current_.empty() && out_) out_->push_back({std::move(current_), {file_, current_line_}});
  current_.clear();
  space_ = false;
}

void Paragraphs::StartText(int line) {
  if (break_ != kNone) {
    Finish();
    if (break_ == kParagraph && out_ && !out_->empty() && !out_->back().text.empty()) {
      out_->push_back({"", {file_, line}});
    }
    break_ = kNone;
  }
  if (current_.empty()) current_line_ = line;
  broke_line_ = false;
}

void Paragraphs::LineBreak() {
  if (!current_.empty()) {
    Finish();
    broke_line_ = true;
  } else if (broke_line_ && out_) {
    out_->push_back({"", {file_, current_line_}});
  }
}

void Paragraphs::EmptyLine() {
  Finish();
  if (out_) {
    // The blank line that parts paragraphs, then the empty one asked for.
    if (!out_->empty() && !out_->back().text.empty()) out_->push_back({"", {file_, current_line_}});
    out_->push_back({"", {file_, current_line_}});
  }
  break_ = kNone;
}

void Paragraphs::Text(std::string_view text, int line) {
  size_t at = 0;
  while (at < text.size()) {
    if (IsSpace(text[at])) {
      space_ = true;
      ++at;
      continue;
    }
    // A run of text up to the next white space goes in whole.
    size_t end = at + 1;
    while (end < text.size() && !IsSpace(text[end])) ++end;
    if (break_ != kNone || current_.empty()) {
      StartText(line);
      space_ = false;
    }
    if (space_ && !current_.empty()) current_ += ' ';
    space_ = false;
    current_.append(text.data() + at, end - at);
    at = end;
  }
}

void Paragraphs::Verbatim(std::string_view text, int line) {
  // The parser gives a run of text when it has read to its end: its lines begin further up.
  line -= static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      if (break_ != kNone) StartText(line);
      if (out_) out_->push_back({std::move(current_), {file_, current_line_ ? current_line_ : line}});
      current_.clear();
      current_line_ = ++line;
      continue;
    }
    if (break_ != kNone || current_.empty()) StartText(line);
    current_ += c;
  }
}

}  // namespace book
