// The book checker: the document byte by byte, head.txt and curs.dat through the reader's streams.
#include "index/book_checker.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "book/book_format.h"
#include "console/codepage.h"
#include "pc/memory_source.h"
#include "pc/stream.h"

namespace book {
namespace {

// One row of head.txt as the reader reads it, kept.
struct KeptRow {
  size_t length;      // characters, the line feed not counted
  bool has_line_end;  // false when the row was cut at the limit, or is a last line without end
  std::string text;   // what the contents list shows: up to a NUL or the line feed
};

std::vector<KeptRow> ReadHeadRows(const std::string& bytes) {
  pc::Stream stream(pc::MemorySource::Borrowing(bytes), pc::StreamMode::kText);
  std::vector<KeptRow> rows;
  HeadRows reader(stream);
  while (const HeadRow* row = reader.Next()) {
    rows.push_back({row->length, row->has_line_end, std::string(row->text)});
  }
  return rows;
}

// A line of head.txt, which the reader reads as more than one title when it is too long.
struct Title {
  size_t first_row;
  size_t length;
  size_t rows;
  std::string text;
};

std::vector<Title> TitlesOf(const std::vector<KeptRow>& rows) {
  std::vector<Title> titles;
  bool continues = false;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (continues) {
      titles.back().length += rows[i].length;
      ++titles.back().rows;
    } else {
      titles.push_back({i, rows[i].length, 1, rows[i].text});
    }
    continues = !rows[i].has_line_end;
  }
  return titles;
}

std::vector<int64_t> ReadOffsets(const std::string& bytes) {
  pc::Stream stream(pc::MemorySource::Borrowing(bytes), pc::StreamMode::kBinary);
  const std::vector<int32_t> values = ReadOffsetValues(stream, bytes.size() / 4);
  return std::vector<int64_t>(values.begin(), values.end());
}

// Text in UTF-8 beyond ASCII: the reader would show every letter as two pseudographic signs. Real
// code page 866 text is never well-formed UTF-8 once it has a few Russian words.
bool LooksLikeUtf8(const std::string& bytes) {
  bool beyond_ascii = false;
  size_t pos = 0;
  while (pos < bytes.size()) {
    if (static_cast<uint8_t>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    if (!console::NextUtf8(bytes, pos)) return false;
    beyond_ascii = true;
  }
  return beyond_ascii;
}

// The same of a few short titles, where code page 866 letters can make well-formed UTF-8 by
// chance ("рай" is E0 A0 A9, a Samaritan letter): it counts only with a Russian letter in it,
// which code page 866 spells with box-drawing signs no title holds.
bool TitlesLookLikeUtf8(const std::string& bytes) {
  if (!LooksLikeUtf8(bytes)) return false;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const std::optional<char32_t> ch = console::NextUtf8(bytes, pos);
    if (ch && *ch >= U'Ѐ' && *ch <= U'ӿ') return true;
  }
  return false;
}

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

enum class LineFault : uint8_t { kLfOnly, kStrayCr, kNul, kEndOfFileByte, kTooLong, kNoLineEnd };

// Faults of the same kind in the same place are one problem: its first line and a count.
class LineFaults {
 public:
  void Add(LineFault fault, const std::string& where, Diagnostic diagnostic) {
    for (auto& group : groups_) {
      if (group.fault == fault && group.where == where) {
        ++group.more;
        return;
      }
    }
    groups_.push_back({fault, where, std::move(diagnostic), 0});
  }

  void AppendTo(std::vector<Diagnostic>& problems) const {
    for (const auto& group : groups_) {
      Diagnostic d = group.first;
      if (group.more > 0) d.text += " (and " + std::to_string(group.more) + " more like it)";
      problems.push_back(std::move(d));
    }
  }

 private:
  struct Group {
    LineFault fault;
    std::string where;
    Diagnostic first;
    size_t more;
  };
  std::vector<Group> groups_;
};

// Calls visit(number, start, end) for each line: [start, end) holds it without its line feed.
template <typename Visit>
void ForEachLine(const std::string& bytes, Visit visit) {
  size_t start = 0;
  int number = 1;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    if (!visit(number, start, end)) return;
    start = end + 1;
    ++number;
  }
}

// The byte-level faults of one line of a CR LF file; gives false after a 0x1A.
bool CheckLineBytes(const std::string& bytes, const std::string& file, int number, size_t start,
                    size_t end, size_t max_length, const std::string& where,
                    const std::string& label, LineFaults& faults) {
  auto add = [&](LineFault fault, std::string text) {
    faults.Add(fault, where, {file, number, label + text});
  };
  const bool has_line_end = end < bytes.size();
  const bool crlf = has_line_end && end > start && bytes[end - 1] == '\r';
  const size_t content_end = crlf ? end - 1 : end;
  size_t column = 0;  // as the reader counts: carriage returns dropped
  bool nul_seen = false, stray_cr_seen = false, end_of_file_seen = false;
  for (size_t i = start; i < content_end; ++i) {
    const char c = bytes[i];
    if (c == '\r') {
      if (!stray_cr_seen) add(LineFault::kStrayCr, "carriage return inside the line");
      stray_cr_seen = true;
      continue;
    }
    ++column;
    if (c == '\0' && !nul_seen) {
      nul_seen = true;
      add(LineFault::kNul,
          "NUL byte in column " + std::to_string(column) + ", where the reader ends the line");
    }
    if (c == '\x1A' && !end_of_file_seen) {
      end_of_file_seen = true;
      add(LineFault::kEndOfFileByte,
          "byte 0x1A in column " + std::to_string(column) + ", where the reader stops reading");
    }
  }
  if (max_length > 0 && column > max_length) {
    add(LineFault::kTooLong,
        "line is " + std::to_string(column) + " characters, over " + std::to_string(max_length));
  }
  if (has_line_end && !crlf) add(LineFault::kLfOnly, "line ends in LF without CR");
  if (!has_line_end) add(LineFault::kNoLineEnd, "last line has no line end");
  return !end_of_file_seen;
}

class Checker {
 public:
  explicit Checker(const StoredBook& book) : book_(book) {}

  CheckReport Run() {
    const bool have_all = book_.document && book_.head && book_.curs;
    if (!book_.document) Problem(book_.document_name, "cannot be read");
    if (!book_.head) Problem(kHeadFileName, "cannot be read");
    if (!book_.curs) Problem(kCursFileName, "cannot be read");
    if (book_.document) IndexDocumentLines();
    if (book_.head) CheckHead();
    if (book_.curs) CheckOffsets(have_all);
    if (book_.document) CheckDocumentBytes();
    if (have_all) CountChapterLines();
    if (book_.document && LooksLikeUtf8(*book_.document)) {
      Problem(book_.document_name,
              "looks like UTF-8, but the reader shows code page 866; make the book with "
              "chitalka-index");
    }
    if (book_.head && TitlesLookLikeUtf8(*book_.head)) {
      Problem(kHeadFileName,
              "looks like UTF-8, but the reader shows code page 866; make the book with "
              "chitalka-index");
    }
    report_.summary = Summary();
    return std::move(report_);
  }

 private:
  void Problem(std::string file, std::string text, int line = 0) {
    report_.problems.push_back({std::move(file), line, std::move(text)});
  }

  static std::string ChapterLabel(size_t k) { return "chapter " + std::to_string(k + 1) + ": "; }

  void IndexDocumentLines() {
    const std::string& doc = *book_.document;
    for (size_t i = 0; i < doc.size(); ++i) {
      if (i == 0 || doc[i - 1] == '\n') line_starts_.push_back(i);
    }
  }

  bool AtLineStart(int64_t offset) const {
    return std::binary_search(line_starts_.begin(), line_starts_.end(),
                              static_cast<size_t>(offset));
  }

  // The number (from 1) of the document line that holds the byte at offset.
  size_t LineOf(int64_t offset) const {
    return std::upper_bound(line_starts_.begin(), line_starts_.end(), static_cast<size_t>(offset)) -
           line_starts_.begin();
  }

  void CheckHead() {
    const std::vector<KeptRow> rows = ReadHeadRows(*book_.head);
    chapters_ = rows.size();
    for (const auto& row : rows) row_texts_.push_back(row.text);
    titles_ = TitlesOf(rows);
    if (rows.empty()) Problem(kHeadFileName, "no titles; the reader needs at least one chapter");
    for (size_t i = 0; i < titles_.size(); ++i) {
      const Title& title = titles_[i];
      if (title.length <= kMaxTitleLength) continue;
      std::string text = ChapterLabel(title.first_row) + "title is " +
                         std::to_string(title.length) + " characters, over " +
                         std::to_string(kMaxTitleLength);
      if (title.rows > 1)
        text += "; the reader reads it as " + std::to_string(title.rows) + " titles";
      Problem(kHeadFileName, text, static_cast<int>(i + 1));
    }
    LineFaults faults;
    ForEachLine(*book_.head, [&](int number, size_t start, size_t end) {
      const size_t index = static_cast<size_t>(number - 1);
      const std::string label =
          index < titles_.size() ? ChapterLabel(titles_[index].first_row) : "";
      return CheckLineBytes(*book_.head, kHeadFileName, number, start, end, 0, "", label, faults);
    });
    faults.AppendTo(report_.problems);
  }

  void CheckOffsets(bool have_all) {
    const std::string& curs = *book_.curs;
    offsets_ = ReadOffsets(curs);
    if (curs.size() % 4 != 0) {
      Problem(kCursFileName,
              Plural(curs.size(), "byte", "bytes") + ", not a whole number of 4-byte offsets");
    }
    if (!have_all) return;
    const size_t needed = chapters_ + 1;
    if (offsets_.size() != needed) {
      std::string text = Plural(offsets_.size(), "offset", "offsets") + ", but the " +
                         Plural(chapters_, "title", "titles") + " of head.txt need " +
                         std::to_string(needed);
      if (offsets_.size() < needed) {
        text += offsets_.size() == 0
                    ? ""
                    : "; chapter " + std::to_string(offsets_.size()) + " has no end";
      }
      Problem(kCursFileName, text);
    }
    const auto size = static_cast<int64_t>(book_.document->size());
    std::vector<bool> usable(offsets_.size());
    for (size_t k = 0; k < offsets_.size() && k < needed; ++k) {
      const int64_t offset = offsets_[k];
      const bool closing = k == chapters_;
      const std::string what = closing
                                   ? ChapterLabel(k - 1) + "end offset " + std::to_string(offset)
                                   : ChapterLabel(k) + "start offset " + std::to_string(offset);
      if (offset < 0) {
        Problem(kCursFileName, what + " is negative");
      } else if (offset > size) {
        Problem(kCursFileName, what + " lies past the end of the document (" +
                                   Plural(static_cast<size_t>(size), "byte", "bytes") + ")");
      } else {
        usable[k] = true;
        if (offset < size && !AtLineStart(offset)) {
          Problem(kCursFileName, what + " is not at a line start (it is inside line " +
                                     std::to_string(LineOf(offset)) + " of the document)");
        }
      }
      if (k > 0 && usable[k] && usable[k - 1] && offset < offsets_[k - 1]) {
        Problem(kCursFileName, what + " is below the start offset " +
                                   std::to_string(offsets_[k - 1]) + " of chapter " +
                                   std::to_string(k));
      }
    }
    usable_ = std::move(usable);
  }

  // Where a document byte falls, as a label for a message; empty when the offsets do not tell.
  std::string WhereIs(size_t offset) const {
    const size_t starts = std::min(chapters_, offsets_.size());
    std::optional<size_t> chapter;
    for (size_t k = 0; k < starts; ++k) {
      if (usable_[k] && static_cast<size_t>(offsets_[k]) <= offset) chapter = k;
    }
    if (!chapter) return starts > 0 && usable_[0] ? "before chapter 1: " : "";
    if (*chapter + 1 == chapters_ && offsets_.size() > chapters_ && usable_[chapters_] &&
        offset >= static_cast<size_t>(offsets_[chapters_])) {
      return "after the last chapter: ";
    }
    return ChapterLabel(*chapter);
  }

  void CheckDocumentBytes() {
    const std::string& doc = *book_.document;
    LineFaults faults;
    ForEachLine(doc, [&](int number, size_t start, size_t end) {
      const std::string where = book_.head && book_.curs ? WhereIs(start) : "";
      CheckLineBytes(doc, book_.document_name, number, start, end, kMaxLineLength, where, where,
                     faults);
      return true;
    });
    faults.AppendTo(report_.problems);
  }

  // The rows the reader loads for each chapter whose offsets make sense.
  void CountChapterLines() {
    const auto size = static_cast<int64_t>(book_.document->size());
    for (size_t k = 0; k < chapters_ && k + 1 < offsets_.size(); ++k) {
      if (!usable_[k] || !usable_[k + 1] || offsets_[k + 1] < offsets_[k]) continue;
      const int64_t start = offsets_[k];
      const int64_t end = std::min(offsets_[k + 1], size);
      size_t rows =
          std::lower_bound(line_starts_.begin(), line_starts_.end(), static_cast<size_t>(end)) -
          std::lower_bound(line_starts_.begin(), line_starts_.end(), static_cast<size_t>(start));
      if (start < end && !AtLineStart(start)) ++rows;  // the rest of the line it starts in
      if (!longest_ || rows > longest_rows_) {
        longest_ = k;
        longest_rows_ = rows;
      }
    }
  }

  std::string Summary() const {
    std::string s = book_.document_name + ": " + Plural(chapters_, "chapter", "chapters") + ", " +
                    Plural(line_starts_.size(), "line", "lines");
    if (longest_) {
      std::string title = row_texts_[*longest_];
      while (!title.empty() && title.back() == ' ') title.pop_back();
      s += ", the longest chapter " + std::to_string(*longest_ + 1) + " \"" +
           console::Cp866TextToUtf8(title) + "\" with " + Plural(longest_rows_, "line", "lines");
    }
    const size_t n = report_.problems.size();
    return s + "; " + (n == 0 ? std::string{"no problems"} : Plural(n, "problem", "problems"));
  }

  const StoredBook& book_;
  CheckReport report_;
  std::vector<size_t> line_starts_;
  size_t chapters_ = 0;
  std::vector<Title> titles_;
  std::vector<std::string> row_texts_;  // what the contents list shows for each chapter
  std::vector<int64_t> offsets_;
  std::vector<bool> usable_;
  std::optional<size_t> longest_;
  size_t longest_rows_ = 0;
};

std::optional<std::string> ReadWhole(const char* path) {
  auto stream = pc::Stream::Open(path, "rb");
  if (!stream) return std::nullopt;
  std::string bytes;
  char buf[1 << 16];
  while (size_t got = stream->Read(buf, 1, sizeof buf)) bytes.append(buf, got);
  if (stream->Error()) return std::nullopt;
  return bytes;
}

}  // namespace

CheckReport CheckBook(const StoredBook& book) {
  return Checker(book).Run();
}

StoredBook LoadStoredBook(const std::string& document_path) {
  return {document_path, ReadWhole(document_path.c_str()), ReadWhole(kHeadFileName),
          ReadWhole(kCursFileName)};
}

}  // namespace book
