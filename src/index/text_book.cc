// Plain texts split into chapters.
#include "index/text_book.h"

#include <cstdio>
#include <filesystem>

#include "console/codepage.h"

namespace book {
namespace {

constexpr std::string_view kTitleMarker = "# ";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string Hex2(unsigned value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X", value);
  return buf;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

bool IsBlank(std::string_view s) {
  return Trim(s).empty();
}

// The message for a line that is not well-formed UTF-8, or nothing.
std::optional<std::string> MalformedUtf8(std::string_view line) {
  size_t pos = 0;
  size_t column = 1;
  while (pos < line.size()) {
    const size_t start = pos;
    if (!console::NextUtf8(line, pos)) {
      return "not valid UTF-8 (byte 0x" + Hex2(static_cast<uint8_t>(line[start])) +
             " in column " + std::to_string(column) + "); name its encoding with --from";
    }
    ++column;
  }
  return std::nullopt;
}

}  // namespace

std::string TitleFromFileName(std::string_view path, InputEncoding encoding) {
  const std::string name = std::filesystem::path(path).filename().string();
  std::string title;
  size_t pos = 0;
  while (pos < name.size()) {
    const std::optional<char32_t> ch = console::NextUtf8(name, pos);
    if (!ch || *ch < 0x20 || *ch == 0x7F) {
      title += '?';
    } else if (encoding == InputEncoding::kUtf8) {
      console::AppendUtf8(title, *ch);
    } else {
      const std::optional<uint8_t> byte = console::Cp866Of(*ch);
      title += byte ? static_cast<char>(*byte) : '?';
    }
  }
  return title;
}

SourceBook ReadTextBook(std::string_view input, std::string_view input_name, InputEncoding from,
                        const HeadingPattern* heading, std::optional<Diagnostic>& error) {
  SourceBook book;
  book.files.emplace_back(input_name);
  book.encoding = from;
  const std::string name{input_name};
  auto refuse = [&](int line, std::string text) {
    error = Diagnostic{name, line, std::move(text)};
    return SourceBook{};
  };

  if (from == InputEncoding::kUtf8 && input.starts_with(kUtf8Bom)) input.remove_prefix(3);
  // A DOS editor may close the file with 0x1A; it marks the end and is no character.
  if (from == InputEncoding::kCp866 && input.ends_with('\x1A')) input.remove_suffix(1);

  std::vector<SourceChapter>& chapters = book.chapters;
  bool untitled_start = false;  // the first chapter holds text that came before any title
  int line_number = 0;
  while (!input.empty()) {
    const size_t end = input.find('\n');
    std::string_view raw = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    ++line_number;
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    if (from == InputEncoding::kUtf8) {
      if (auto malformed = MalformedUtf8(raw)) return refuse(line_number, *malformed);
    }

    const SourcePlace place{0, line_number};
    bool is_title = false;
    if (heading) {
      is_title = !IsBlank(raw) &&
                 heading->Matches(from == InputEncoding::kUtf8 ? std::string(raw)
                                                               : console::Cp866TextToUtf8(raw));
    } else if (raw.starts_with(kTitleMarker)) {
      is_title = true;
      raw.remove_prefix(kTitleMarker.size());
    }
    if (is_title) {
      const std::string_view title = Trim(raw);
      if (title.empty()) return refuse(line_number, "empty chapter title");
      chapters.push_back({std::string{title}, place, {}});
      continue;
    }
    if (chapters.empty()) {
      if (IsBlank(raw)) continue;
      chapters.push_back({TitleFromFileName(input_name, from), place, {}});
      untitled_start = true;
    }
    chapters.back().lines.push_back({std::string{raw}, place});
  }
  if (chapters.empty()) return refuse(0, "no text to make a book of");

  const std::string file_title = std::filesystem::path(input_name).filename().string();
  if (untitled_start && chapters.size() == 1) {
    book.notes.push_back(
        {name, 0,
         heading ? "no line matches --heading; the whole text is one chapter, titled \"" +
                       file_title + "\""
                 : "no chapter titles (lines starting with \"# \"); the whole text is one "
                   "chapter, titled \"" +
                       file_title + "\""});
  } else if (untitled_start) {
    book.notes.push_back({name, chapters.front().title_place.line,
                          "the text before the first title is a chapter of its own, titled \"" +
                              file_title + "\""});
  }
  return book;
}

}  // namespace book
