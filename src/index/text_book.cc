// Plain texts split into chapters.
#include "index/text_book.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>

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
      return "not valid UTF-8 (byte 0x" + Hex2(static_cast<uint8_t>(line[start])) + " in column " +
             std::to_string(column) + "); name its encoding with --from";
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

namespace {

// Where a line begins a chapter: its title (trimmed), or nothing for a line of the text.
using TitleRule = std::function<std::optional<std::string_view>(int line, std::string_view raw)>;

// The headings of books that were never marked up, as printed books and the texts made from them
// have them: "Глава 1", "ГЛАВА ПЕРВАЯ", "Часть вторая. Город", "Том 2", "Пролог", "Chapter IV",
// and a Roman numeral on a line of its own. An ordinal counts only in the form a heading gives it
// ("Часть пятая", not "Часть пятую"), and a Roman numeral only in capitals. What follows the
// heading's words is a name or nothing: a line that goes on in lower case ("Часть вторая была
// скучнее") is prose that happens to start like one.
constexpr std::string_view kUsualHeadings =
    R"((?i)^\s*(?:(?:)"
    R"((?:глава|часть|книга|том|chapter|part|book)\s+(?:\d{1,4}\b|(?-i:[IVXLCDM]{1,8})\b|)"
    R"((?:(?:двадцать|тридцать|сорок)\s+)?)"
    R"((?:перв|втор|трет|четв[её]рт|пят|шест|седьм|восьм|девят|десят|одиннадцат|двенадцат|)"
    R"(тринадцат|четырнадцат|пятнадцат|шестнадцат|семнадцат|восемнадцат|девятнадцат|двадцат|)"
    R"(тридцат|сороков|последн)(?:ая|ья|ой|ый|ий|ое|ье)\b|)"
    R"((?:one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|first|second|third|)"
    R"(last)\b)|)"
    R"((?:пролог|эпилог|предисловие|послесловие|вступление|prologue|epilogue)\b)"
    R"()(?!\s*(?-i:\p{Ll}))|)"
    R"((?-i:[IVXLC]{1,7})\.?\s*$))";

// A run of at least this many headings with nothing but blank lines between them is a list of
// contents at the front of the book, not chapters.
constexpr size_t kContentsRun = 3;

// The longest line taken for a usual heading: longer ones are prose that starts like one.
constexpr size_t kLongestUsualHeading = 79;

SourceBook Split(std::string_view input, std::string_view input_name, InputEncoding from,
                 const TitleRule& title_of, bool& untitled_start,
                 std::optional<Diagnostic>& error) {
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

  // Lines end in LF or CR LF; a text with no LF at all comes from a system that ended them in CR.
  const char line_end = input.find('\n') == std::string_view::npos ? '\r' : '\n';

  std::vector<SourceChapter>& chapters = book.chapters;
  untitled_start = false;  // the first chapter holds text that came before any title
  int line_number = 0;
  while (!input.empty()) {
    const size_t end = input.find(line_end);
    std::string_view raw = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    ++line_number;
    // A CR before the LF, or two where a CR LF text was converted once more.
    while (raw.ends_with('\r')) raw.remove_suffix(1);
    // A form feed starts a printed page; where it stands at a line's start or end, as page
    // breaks do, the line is what remains.
    while (raw.starts_with('\f')) raw.remove_prefix(1);
    while (raw.ends_with('\f')) raw.remove_suffix(1);
    if (from == InputEncoding::kUtf8) {
      if (auto malformed = MalformedUtf8(raw)) return refuse(line_number, *malformed);
    }

    const SourcePlace place{0, line_number};
    if (const std::optional<std::string_view> title = title_of(line_number, raw)) {
      if (title->empty()) return refuse(line_number, "empty chapter title");
      chapters.push_back({std::string{*title}, place, {}});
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
  return book;
}

bool HoldsText(const SourceChapter& chapter) {
  for (const auto& line : chapter.lines) {
    if (!IsBlank(line.text)) return true;
  }
  return false;
}

// The lines of the headings that stand in runs of kContentsRun or more with no text between them.
std::set<int> ContentsLines(const SourceBook& book, bool untitled_start) {
  std::set<int> lines;
  const auto& chapters = book.chapters;
  size_t run_start = untitled_start ? 1 : 0;
  for (size_t k = run_start; k <= chapters.size(); ++k) {
    // A heading followed by text ends the run before it and is no part of it: it is where the
    // book itself begins.
    const bool ends_run = k == chapters.size() || HoldsText(chapters[k]);
    if (!ends_run) continue;
    if (k - run_start >= kContentsRun) {
      for (size_t j = run_start; j < k; ++j) lines.insert(chapters[j].title_place.line);
    }
    run_start = k + 1;
  }
  return lines;
}

// The lines a heading pattern matches, trimmed, as titles.
TitleRule PatternRule(const HeadingPattern& heading, InputEncoding from) {
  return [&heading, from](int, std::string_view raw) -> std::optional<std::string_view> {
    if (IsBlank(raw)) return std::nullopt;
    if (!heading.Matches(from == InputEncoding::kUtf8 ? std::string(raw)
                                                      : console::Cp866TextToUtf8(raw))) {
      return std::nullopt;
    }
    return Trim(raw);
  };
}

}  // namespace

std::optional<SourceBook> SplitAtUsualHeadings(std::string_view input, std::string_view input_name,
                                               InputEncoding from, bool& untitled_start,
                                               std::optional<Diagnostic>& error) {
  std::string failure;
  static const std::optional<HeadingPattern> usual =
      HeadingPattern::Compile(kUsualHeadings, failure);
  if (!usual) return std::nullopt;
  std::set<int> contents;
  const TitleRule rule = [&](int line, std::string_view raw) -> std::optional<std::string_view> {
    const std::string_view title = Trim(raw);
    if (title.empty() || contents.contains(line)) return std::nullopt;
    if (from == InputEncoding::kUtf8 ? !usual->Matches(title)
                                     : !usual->Matches(console::Cp866TextToUtf8(title))) {
      return std::nullopt;
    }
    size_t characters = title.size();  // a code page 866 line: a byte a character
    if (from == InputEncoding::kUtf8) {
      characters = 0;
      for (const char c : title) characters += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
    }
    if (characters > kLongestUsualHeading) return std::nullopt;
    return title;
  };
  SourceBook book = Split(input, input_name, from, rule, untitled_start, error);
  if (error) return std::nullopt;
  contents = ContentsLines(book, untitled_start);
  if (!contents.empty()) {
    book = Split(input, input_name, from, rule, untitled_start, error);
    if (error) return std::nullopt;
  }
  if (book.chapters.size() - (untitled_start ? 1 : 0) < 2) return std::nullopt;
  return book;
}

std::optional<SourceBook> SplitAtPattern(std::string_view input, std::string_view input_name,
                                         const HeadingPattern& heading, bool& untitled_start,
                                         std::optional<Diagnostic>& error) {
  SourceBook book = Split(input, input_name, InputEncoding::kUtf8,
                          PatternRule(heading, InputEncoding::kUtf8), untitled_start, error);
  if (error || book.chapters.size() == (untitled_start ? 1u : 0u)) return std::nullopt;
  return book;
}

SourceBook ReadTextBook(std::string_view input, std::string_view input_name, InputEncoding from,
                        const HeadingPattern* heading, std::optional<Diagnostic>& error) {
  const std::string name{input_name};
  const std::string file_title = std::filesystem::path(input_name).filename().string();
  bool untitled_start = false;
  const TitleRule by_pattern = heading ? PatternRule(*heading, from) : TitleRule();
  const TitleRule by_marker = [](int, std::string_view raw) -> std::optional<std::string_view> {
    if (!raw.starts_with(kTitleMarker)) return std::nullopt;
    return Trim(raw.substr(kTitleMarker.size()));
  };
  SourceBook book =
      Split(input, input_name, from, heading ? by_pattern : by_marker, untitled_start, error);
  if (error) return book;

  if (untitled_start && book.chapters.size() == 1) {
    if (!heading) {
      bool usual_untitled_start = false;
      std::optional<Diagnostic> usual_error;
      if (std::optional<SourceBook> usual =
              SplitAtUsualHeadings(input, input_name, from, usual_untitled_start, usual_error)) {
        const size_t headings = usual->chapters.size() - (usual_untitled_start ? 1 : 0);
        usual->notes.push_back(
            {name, 0,
             "no chapter titles (lines starting with \"# \"); the " + std::to_string(headings) +
                 " lines that read as headings (\"Глава 1\", \"Часть первая\", \"Пролог\", a "
                 "Roman numeral alone) begin the chapters; --heading PATTERN names others"});
        book = std::move(*usual);
        untitled_start = usual_untitled_start;
        if (untitled_start) {
          book.notes.push_back({name, book.chapters.front().title_place.line,
                                "the text before the first title is a chapter of its own, "
                                "titled \"" +
                                    file_title + "\""});
        }
        return book;
      }
    }
    book.notes.push_back(
        {name, 0,
         heading ? "no line matches --heading; the whole text is one chapter, titled \"" +
                       file_title + "\""
                 : "no chapter titles (lines starting with \"# \"); the whole text is one "
                   "chapter, titled \"" +
                       file_title + "\""});
  } else if (untitled_start) {
    book.notes.push_back(
        {name, book.chapters.front().title_place.line,
         "the text before the first title is a chapter of its own, titled \"" + file_title + "\""});
  }
  return book;
}

}  // namespace book
