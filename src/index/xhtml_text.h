// A document of XHTML or HTML as text: its paragraphs and lines, its headings, the places a
// book's contents point at, and the links that may be marks of its notes. An EPUB's spine
// documents are read so, and a page saved on its own.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "index/book_source.h"
#include "index/note_marks.h"
#include "index/style_sheet.h"

namespace book {

// A reference from a file in a book of several, as a member name: no fragment, no "." or "..".
struct Target {
  std::string path;
  std::string fragment;
};

// The directory part of a member's name, with its slash ("OEBPS/" of "OEBPS/a.xhtml").
std::string DirectoryOf(const std::string& path);
// An href's %XX escapes as the bytes they stand for.
std::string PercentDecoded(std::string_view s);
// Where an href from a file in base_dir points.
Target Resolve(const std::string& base_dir, std::string_view href);

// Whether a space-separated list of words (epub:type, role, class) holds one of these.
bool HasWord(std::string_view list, std::initializer_list<std::string_view> words);

// Where a book keeps its notes and which of its links are marks that may point there; the marks
// are known once every document is read.
struct NoteLinks {
  PendingMarks pending;
  std::vector<Target> targets;           // where each pending link points
  std::set<std::string> note_documents;  // documents of notes as a whole
  std::set<std::string> note_places;     // "path#id" of each place inside a note

  // A mark points at one note: a link to a document of notes as a whole is a contents entry.
  bool IsNote(const Target& target) const {
    return !target.fragment.empty() &&
           (note_documents.count(target.path) ||
            note_places.count(target.path + "#" + target.fragment));
  }
  void Resolve(std::vector<SourceChapter>& chapters) const {
    if (pending.size() == 0) return;
    std::vector<bool> is_mark;
    for (const Target& target : targets) is_mark.push_back(IsNote(target));
    pending.Resolve(chapters, is_mark);
  }
};


// The style sheets documents link, by their members' names: an interface, so that a page read on
// its own, whose links lead out of the book, does without.
class LinkedSheets {
 public:
  virtual ~LinkedSheets() = default;
  virtual const std::vector<DisplayRule>& Rules(const std::string& path) = 0;
};

// One chapter's worth of a document: from its start, from a place the navigation points at, or
// from a heading.
struct Part {
  std::optional<std::string> nav_title;
  // Titles the contents give the same place before nav_title (a part over its first chapter):
  // each is a chapter of no text of its own before this one.
  std::vector<std::string> titles_before;
  std::string heading;  // the first h1 to h3 in it
  std::vector<SourceLine> lines;
};


// How a document is read.
struct XhtmlContext {
  uint32_t file = 0;  // its index among the book's files, for its lines' places
  std::string path;   // its name, which its links and messages are from
  // The places in it the book's contents name, each with its titles (mostly one, in the order
  // of the contents): a part begins at each.
  const std::map<std::string, std::vector<std::string>>* fragments = nullptr;
  NoteLinks* links = nullptr;
  LinkedSheets* sheets = nullptr;  // none: the sheets it links are not read
  bool html = false;           // read by the HTML parser alone, not as XML first
  bool heading_parts = false;  // each h1 to h3 begins a part, as a page's chapters do
};

struct DocumentText {
  std::vector<Part> parts;  // the first holds what comes before any other begins
  std::string title;        // its <title>, as it stands
  std::set<std::string> found;  // the fragments that were found in it
  size_t images = 0;
};

// Drops the chapter's first lines when they only repeat its title (its heading, as the text has
// it too).
void DropRepeatedTitle(SourceChapter& chapter);

// Whether any of the lines holds text.
bool HasText(const std::vector<SourceLine>& lines);

// The document's text; what the HTML parser, failing all else, can make of it.
DocumentText ReadXhtml(std::string_view bytes, const XhtmlContext& context);

}  // namespace book
