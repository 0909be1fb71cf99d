// Lines from markup text.
#include "index/paragraphs.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/codepage.h"

namespace book {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

struct SpaceTable {
  bool of[256] = {};
  constexpr SpaceTable() {
    for (const char c : {' ', '\n', '\t', '\r'}) of[static_cast<uint8_t>(c)] = true;
  }
};
constexpr SpaceTable kSpace;

// How many bytes from `text` on stand in the output as they are, found a block of 16 at a time:
// no line end or tab, no two blanks side by side, and no blank last (it waits for what follows).
// When no blank waits before them, such bytes are the same gathered as read, and they are most of
// a book's paragraphs.
size_t PlainRun(const char* text, size_t size) {
  size_t at = 0;
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  for (; at + 16 <= size; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    const __m128i ends = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, tab),
                                                   _mm_cmpeq_epi8(bytes, lf)),
                                      _mm_cmpeq_epi8(bytes, cr));
    const auto blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, space)));
    const unsigned out = static_cast<unsigned>(_mm_movemask_epi8(ends)) | (blanks & (blanks >> 1));
    if (out == 0 && (blanks & 0x8000) == 0) continue;
    size_t plain = static_cast<size_t>(__builtin_ctz(out | 0x10000));
    if (plain > 0 && ((blanks >> (plain - 1)) & 1) != 0) --plain;  // a blank that waits
    return at + plain;
  }
#else
  (void)text;
  (void)size;
#endif
  return at;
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
  while (at < text.size() && IsSpace(text[at])) {
    space_ = true;
    ++at;
  }
  if (at == text.size()) return;
  // Only the first word can begin a line; the rest go on with it, a blank between words.
  if (break_ != kNone || current_.empty()) {
    StartText(line);
    space_ = false;
  }
  const size_t kept = current_.size();
  current_.resize(kept + 1 + (text.size() - at));  // at most a blank before each byte's word
  char* const begin = current_.data();
  char* out = begin + kept;
  bool space = space_ && kept > 0;
  // Each byte is written where it may stand and kept or not, without a branch on what it is:
  // books are words and blanks in turn, which no branch predicts.
  // A run that stands as it is goes over in one copy, then a byte the way above; after no run,
  // 16 bytes that way.
  while (at < text.size()) {
    size_t plain = 0;
    if (!space) {
      plain = PlainRun(text.data() + at, text.size() - at);
      std::memcpy(out, text.data() + at, plain);
      out += plain;
      at += plain;
    }
    for (const size_t end = std::min(text.size(), at + (plain == 0 ? 16 : 1)); at < end; ++at) {
      const char c = text[at];
      const bool blank = kSpace.of[static_cast<uint8_t>(c)];
      *out = ' ';
      out += space & !blank;
      *out = c;
      out += !blank;
      space = blank;
    }
  }
  current_.resize(static_cast<size_t>(out - begin));
  space_ = space;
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
