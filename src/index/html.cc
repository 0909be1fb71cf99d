// Saved web pages as books.
#include "index/html.h"

#include <cctype>

#include "index/paragraphs.h"
#include "index/text_book.h"
#include "index/xhtml_text.h"

namespace book {
namespace {

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  // The inner cast is needed because tolower is undefined for a negative char, which a byte of
  // UTF-8 beyond ASCII can be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A page is looked at this far for what it says of itself, as browsers do.
constexpr size_t kPageHead = 8192;

// The lines of all the parts, one text, and where each line came from.
struct JoinedLines {
  std::string text;
  // One entry for each line of text, in the same order: line N, counted from 1, came from places[N
  // - 1].
  std::vector<SourcePlace> places;
};

JoinedLines Joined(const std::vector<Part>& parts) {
  JoinedLines joined;
  for (const Part& part : parts) {
    for (const SourceLine& line : part.lines) {
      joined.text += line.text;
      joined.text += '\n';
      joined.places.push_back(line.place);
    }
  }
  return joined;
}

// A book split as a text is: its places, lines of the joined text, made those of the page.
void PlacesOfThePage(SourceBook& book, const std::vector<SourcePlace>& places) {
  auto place = [&](SourcePlace& p) {
    if (p.line >= 1 && static_cast<size_t>(p.line) <= places.size()) {
      p = places[static_cast<size_t>(p.line) - 1];
    }
  };
  for (SourceChapter& chapter : book.chapters) {
    place(chapter.title_place);
    for (SourceLine& line : chapter.lines) place(line.place);
  }
}

// A page's blank lines at a chapter's ends (the first of a <pre>, the last of a page) are none of
// its text.
void TrimBlankEnds(std::vector<SourceLine>& lines) {
  auto blank = [](const SourceLine& line) {
    return line.text.find_first_not_of(" \t") == std::string::npos;
  };
  while (!lines.empty() && blank(lines.back())) lines.pop_back();
  // If every line was blank, the loop above has emptied the list already, and nothing is left to
  // skip or erase here.
  size_t first = 0;
  while (first < lines.size() && blank(lines[first])) ++first;
  lines.erase(lines.begin(), lines.begin() + static_cast<long>(first));
}

}  // namespace

// Steps over a byte order mark, white space, comments and <? ?> instructions, in any number, and
// judges by the first thing after them. Plain text before the tag therefore makes the answer no.
bool LooksLikeHtml(std::string_view bytes) {
  std::string_view s = bytes.substr(0, kPageHead);
  if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
  while (true) {
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return false;
    s.remove_prefix(first);
    // An empty close means that s stands at neither a comment nor an instruction, which ends the
    // skipping.
    const std::string_view close = s.starts_with("<!--") ? "-->" : s.starts_with("<?") ? "?>" : "";
    if (close.empty()) break;
    const size_t end = s.find(close);
    // A comment or instruction that does not close within the first kPageHead bytes hides what
    // follows, so the answer is no.
    if (end == std::string_view::npos) return false;
    s.remove_prefix(end + close.size());
  }
  // 14 is the length of "<!doctype html", the longer of the two openings; the lower-casing lets
  // <!DOCTYPE HTML> pass.
  const std::string start = AsciiLower(s.substr(0, 14));
  return start.starts_with("<!doctype html") || start.starts_with("<html");
}

// A <meta> wins over the XML declaration, which is asked only when no <meta> names a charset. The
// name comes back in lower case, and empty when the page declares none.
std::string DeclaredCharset(std::string_view page) {
  const std::string head = AsciiLower(page.substr(0, kPageHead));
  // Skips spaces, the equals sign and quotes, then takes the run of name characters. Both
  // charset="utf-8" and content="text/html; charset=utf-8" give utf-8, the closing quote ending
  // the name.
  auto value_after = [&](size_t at, size_t end) -> std::string {
    while (at < end && (head[at] == ' ' || head[at] == '=' || head[at] == '"' || head[at] == '\'')) {
      ++at;
    }
    size_t stop = at;
    while (stop < end && (std::isalnum(static_cast<unsigned char>(head[stop])) ||
                          head[stop] == '-' || head[stop] == '_' || head[stop] == ':' ||
                          head[stop] == '.')) {
      ++stop;
    }
    return head.substr(at, stop - at);
  };
  for (size_t meta = head.find("<meta"); meta != std::string::npos;
       meta = head.find("<meta", meta + 5)) {
    // A tag cut off by the end of the head has no '>', and npos is then brought down to the head's
    // size.
    const size_t end = std::min(head.find('>', meta), head.size());
    const size_t charset = head.find("charset", meta);
    // The search runs on past this tag, so a "charset" found beyond its end belongs to something
    // later and does not count; npos fails the same test.
    if (charset < end) {
      std::string name = value_after(charset + 7, end);
      if (!name.empty()) return name;
    }
  }
  if (head.starts_with("<?xml") || head.starts_with("\xEF\xBB\xBF<?xml")) {
    const size_t end = std::min(head.find("?>"), head.size());
    const size_t encoding = head.find("encoding", 0);
    if (encoding < end) return value_after(encoding + 8, end);
  }
  return "";
}

// Prepares two divisions of the page: by its own headings, and by lines of its joined text. The
// second is tried when a pattern is given or the page has fewer than two headings, and wins if it
// succeeds. If no chapter comes out, error is set and an empty book returned, without its notes.
SourceBook ReadHtml(std::string_view page, const std::string& input_name,
                    const HeadingPattern* heading, std::optional<Diagnostic>& error) {
  const std::map<std::string, std::vector<std::string>> no_fragments;
  NoteLinks links;
  XhtmlContext context;
  context.path = input_name;
  context.fragments = &no_fragments;
  context.links = &links;
  context.html = true;
  context.heading_parts = true;
  DocumentText text = ReadXhtml(page, context);

  SourceBook book;
  book.files.push_back(input_name);
  const std::string page_title = CollapseSpaces(text.title);
  const std::string first_title =
      page_title.empty() ? TitleFromFileName(input_name, InputEncoding::kUtf8) : page_title;

  // Must come before the loop below, which moves the lines out of the parts.
  const JoinedLines joined = Joined(text.parts);

  // The chapters the page's headings begin. A heading without text begins none.
  std::vector<SourceChapter> by_headings;
  size_t headings = 0;
  for (Part& part : text.parts) {
    // The first part, whatever its heading, and parts without a heading add their lines to the
    // chapter before them, or open one under first_title if there is none yet.
    if (part.heading.empty() || &part == &text.parts.front()) {
      if (!HasText(part.lines)) continue;
      if (by_headings.empty()) {
        by_headings.push_back({first_title, part.lines.front().place, {}});
      } else if (!by_headings.back().lines.empty()) {
        // A blank line keeps the joined parts apart; it has no place of its own and borrows that
        // of the line after it.
        by_headings.back().lines.push_back({"", part.lines.front().place});
      }
      by_headings.back().lines.insert(by_headings.back().lines.end(), part.lines.begin(),
                                      part.lines.end());
      continue;
    }
    // Braces are evaluated left to right, so the place is read before the lines are moved away. A
    // heading with no lines under it still makes a chapter.
    SourceChapter chapter{part.heading, part.lines.empty() ? SourcePlace{0, 1}
                                                           : part.lines.front().place,
                          std::move(part.lines)};
    DropRepeatedTitle(chapter);
    by_headings.push_back(std::move(chapter));
    ++headings;
  }

  // A page with one heading at most (the book's name over its text) may have its chapters
  // where a printed book has them; the lines a pattern names begin them in any case.
  std::optional<SourceBook> split;
  bool untitled_start = false;
  if (heading || headings < 2) {
    std::optional<Diagnostic> split_error;
    // A split that fails is no error for the page: split_error goes no further, and the chapters
    // by headings are used.
    split = heading ? SplitAtPattern(joined.text, input_name, *heading, untitled_start, split_error)
                    : SplitAtUsualHeadings(joined.text, input_name, InputEncoding::kUtf8,
                                           untitled_start, split_error);
    if (split) {
      PlacesOfThePage(*split, joined.places);
      if (untitled_start) {
        // The page's name over its text, where its <title> says it already, is no chapter.
        SourceChapter& first = split->chapters.front();
        first.title = first_title;
        DropRepeatedTitle(first);
        if (!HasText(first.lines)) {
          split->chapters.erase(split->chapters.begin());
          // Cleared along with the chapter, because the note below subtracts the untitled start
          // from its count: four chapters with such a start mean three heading lines, and three
          // without it mean three as well.
          untitled_start = false;
        }
      }
    }
  }
  if (split) {
    book.chapters = std::move(split->chapters);
    if (!heading) {
      book.notes.push_back(
          {input_name, 0,
           std::string(headings == 0 ? "no headings (<h1> to <h3>)" : "one heading (<h1> to <h3>)") +
               "; the " + std::to_string(book.chapters.size() - (untitled_start ? 1 : 0)) +
               " lines that read as headings (\"Глава 1\", \"Часть первая\", \"Пролог\", a "
               "Roman numeral alone) begin the chapters; --heading PATTERN names others"});
    }
  } else {
    // Done only now, since until here a later part could still be added after a chapter's last
    // line.
    for (SourceChapter& chapter : by_headings) TrimBlankEnds(chapter.lines);
    book.chapters = std::move(by_headings);
    if (heading) {
      book.notes.push_back({input_name, 0, "no line matches --heading; the page's headings begin "
                                           "the chapters"});
    } else if (headings == 0 && !book.chapters.empty()) {
      book.notes.push_back({input_name, 0,
                            "no headings (<h1> to <h3>) and no lines that read as headings; the "
                            "whole page is one chapter, titled \"" +
                                first_title + "\""});
    }
  }
  // Waits until the chapters are final, whichever division gave them; links was handed to
  // ReadXhtml through the context.
  links.Resolve(book.chapters);
  if (book.chapters.empty()) {
    error = Diagnostic{input_name, 0, "no text in the page"};
    return {};
  }
  if (text.images > 0) {
    book.notes.push_back({input_name, 0,
                          std::to_string(text.images) + (text.images == 1 ? " image" : " images") +
                              " left out"});
  }
  return book;
}

}  // namespace book
