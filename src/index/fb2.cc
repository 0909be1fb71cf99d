// The FB2 reader: the XML's events, as libxml2's SAX parser gives them, turned into chapters.
#include "index/fb2.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/SAX2.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <deque>
#include <set>

#include "book/book_format.h"
#include "index/note_marks.h"
#include "index/paragraphs.h"
#include "index/encoding.h"
#include "index/xml_errors.h"
#include "index/xml_input.h"
#include "index/xml_scan.h"
#include "index/text_book.h"

namespace book {
namespace {

enum class Tag : uint8_t {
  kOther, kDescription, kTitleInfo, kBookTitle, kAuthor, kFirstName, kMiddleName, kLastName,
  kNickname, kBody, kSection, kTitle, kP, kV, kSubtitle, kTextAuthor, kEpigraph, kCite, kPoem,
  kStanza, kEmptyLine, kImage, kTable, kTr, kTd, kBinary, kAnnotation, kDate, kA,
};

Tag TagOf(std::string_view name) {
  static constexpr std::pair<std::string_view, Tag> kTags[] = {
      {"p", Tag::kP},
      {"a", Tag::kA},
      {"v", Tag::kV},
      {"section", Tag::kSection},
      {"title", Tag::kTitle},
      {"emphasis", Tag::kOther},
      {"strong", Tag::kOther},
      {"empty-line", Tag::kEmptyLine},
      {"subtitle", Tag::kSubtitle},
      {"text-author", Tag::kTextAuthor},
      {"epigraph", Tag::kEpigraph},
      {"cite", Tag::kCite},
      {"poem", Tag::kPoem},
      {"stanza", Tag::kStanza},
      {"image", Tag::kImage},
      {"table", Tag::kTable},
      {"tr", Tag::kTr},
      {"td", Tag::kTd},
      {"th", Tag::kTd},
      {"body", Tag::kBody},
      {"binary", Tag::kBinary},
      {"description", Tag::kDescription},
      {"title-info", Tag::kTitleInfo},
      {"book-title", Tag::kBookTitle},
      {"author", Tag::kAuthor},
      {"first-name", Tag::kFirstName},
      {"middle-name", Tag::kMiddleName},
      {"last-name", Tag::kLastName},
      {"nickname", Tag::kNickname},
      {"annotation", Tag::kAnnotation},
      {"date", Tag::kDate},
  };
  for (const auto& [tag_name, tag] : kTags) {
    if (tag_name == name) return tag;
  }
  return Tag::kOther;
}

// The elements that hold paragraphs and are paragraphs apart from what stands around them.
bool IsContainer(Tag tag) {
  return tag == Tag::kEpigraph || tag == Tag::kCite || tag == Tag::kPoem || tag == Tag::kStanza ||
         tag == Tag::kTable || tag == Tag::kAnnotation || tag == Tag::kSection;
}

// FB2s made from web pages keep HTML's named entities (&nbsp;, &mdash;, &laquo;), which XML does
// not know: libxml2 drops each with a word's space or dash. They are given to it as the
// character references they stand for; other text stays as it is, and so does XML's own five.
std::optional<std::string> WithHtmlEntitiesAsReferences(std::string_view xml) {
  std::optional<std::string> out;
  size_t copied = 0;
  for (size_t amp = xml.find('&'); amp != std::string_view::npos; amp = xml.find('&', amp + 1)) {
    size_t end = amp + 1;
    while (end < xml.size() && end - amp <= 32 &&
           std::isalnum(static_cast<unsigned char>(xml[end]))) {
      ++end;
    }
    if (end == amp + 1 || end >= xml.size() || xml[end] != ';') continue;
    const std::string name(xml.substr(amp + 1, end - amp - 1));
    if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos") continue;
    const htmlEntityDesc* entity = htmlEntityLookup(reinterpret_cast<const xmlChar*>(name.c_str()));
    if (!entity) continue;
    if (!out) out.emplace().reserve(xml.size());
    out->append(xml.substr(copied, amp - copied));
    out->append("&#" + std::to_string(entity->value) + ";");
    copied = end + 1;
  }
  if (out) out->append(xml.substr(copied));
  return out;
}

constexpr size_t Utf8Length(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  }));
}

// The first `characters` characters of the text.
std::string Utf8Prefix(std::string_view text, size_t characters) {
  size_t at = 0;
  for (size_t seen = 0; at < text.size(); ++at) {
    if ((static_cast<uint8_t>(text[at]) & 0xC0) != 0x80 && seen++ == characters) break;
  }
  return std::string(text.substr(0, at));
}

std::string_view View(const xmlChar* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

class Fb2Reader {
 public:
  Fb2Reader(std::string name) : name_(std::move(name)), paragraphs_(0) {}

  // The events of the XML, from libxml2 or the one pass alike.
  static xmlSAXHandler Handler() {
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = [](void* self, const xmlChar* local, const xmlChar*, const xmlChar*, int,
                            const xmlChar**, int attribute_count, int,
                            const xmlChar** attributes) {
      static_cast<Fb2Reader*>(self)->Start(View(local), attribute_count, attributes);
    };
    sax.endElementNs = [](void* self, const xmlChar*, const xmlChar*, const xmlChar*) {
      static_cast<Fb2Reader*>(self)->End();
    };
    sax.characters = [](void* self, const xmlChar* text, int length) {
      static_cast<Fb2Reader*>(self)->Characters(
          std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(length)));
    };
    sax.cdataBlock = sax.characters;
    sax.serror = [](void* self, xmlErrorPtr e) { static_cast<Fb2Reader*>(self)->Error(e); };
    return sax;
  }

  // The book, read in one pass or, where that pass leaves it, by libxml2 with a reader afresh.
  static SourceBook ReadBook(const std::string& name, std::string_view xml,
                             std::optional<Diagnostic>& error) {
    {
      Fb2Reader reader(name);
      if (reader.Scan(xml)) return reader.Finish(error);
    }
    return Fb2Reader(name).Read(xml, error);
  }

 private:
  bool Scan(std::string_view xml) {
    XmlScan scan;
    scan_ = &scan;
    const bool read = scan.ReadMadePlain(xml, Handler(), this);
    scan_ = nullptr;
    return read;
  }

  SourceBook Read(std::string_view xml, std::optional<Diagnostic>& error) {
    xmlSAXHandler sax = Handler();
    const int head = static_cast<int>(std::min<size_t>(xml.size(), 4));
    ctxt_ = xmlCreatePushParserCtxt(&sax, this, xml.data(), head, name_.c_str());
    if (!ctxt_) {
      error = Diagnostic{name_, 0, "cannot start the XML parser"};
      return {};
    }
    xmlCtxtUseOptions(ctxt_, XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR |
                                 XML_PARSE_NOWARNING | XML_PARSE_NOCDATA);
    {
      const StrayXmlErrors stray;
      PushXml(ctxt_, xml, static_cast<size_t>(head), false);
      // The bytes are not all in the encoding the book declares: libxml2 read up to the first
      // that is not, and stopped.
      if (stray.conversion_failed()) conversion_failure_ = FailedConversion(xml, name_, "the book");
    }
    xmlFreeParserCtxt(ctxt_);
    ctxt_ = nullptr;
    return Finish(error);
  }

  struct Open {
    Tag tag;
    bool title_of_section;  // a <title> that names its section's chapter
    bool link = false;      // the link whose text is gathered in link_text_
  };

  int Line() const { return ctxt_ ? xmlSAX2GetLineNumber(ctxt_) : scan_ ? scan_->Line() : 0; }

  bool Inside(Tag tag) const {
    for (const auto& open : open_) {
      if (open.tag == tag) return true;
    }
    return false;
  }

  Tag Parent() const { return open_.empty() ? Tag::kOther : open_.back().tag; }

  // The value of the attribute of this local name; with a prefix (l:href) or without one, as
  // `unprefixed` says.
  static std::string_view AttributeValue(int attribute_count, const xmlChar** attributes,
                                         std::string_view local, bool unprefixed = false) {
    for (int i = 0; i < attribute_count; ++i) {
      if (View(attributes[5 * i]) == local && (!unprefixed || !attributes[5 * i + 1])) {
        return std::string_view(reinterpret_cast<const char*>(attributes[5 * i + 3]),
                                static_cast<size_t>(attributes[5 * i + 4] - attributes[5 * i + 3]));
      }
    }
    return {};
  }

  void Start(std::string_view local, int attribute_count, const xmlChar** attributes) {
    const Tag tag = TagOf(local);
    const Tag parent = Parent();
    bool title_of_section = false;
    // The notes body's own title: the chapter of notes has its name already.
    const bool notes_title = tag == Tag::kTitle && parent == Tag::kBody && in_notes_;
    if (skip_ > 0 || tag == Tag::kBinary || notes_title) {
      ++skip_;
      open_.push_back({tag, false});
      return;
    }
    if (tag == Tag::kDescription) in_description_ = true;
    if (in_description_) {
      if (tag == Tag::kAuthor && Inside(Tag::kTitleInfo)) authors_.emplace_back();
      if (tag == Tag::kBookTitle && Inside(Tag::kTitleInfo)) title_place_ = {0, Line()};
      open_.push_back({tag, false});
      return;
    }
    switch (tag) {
      case Tag::kBody: {
        const std::string_view body_name = AttributeValue(attribute_count, attributes, "name");
        // Only the main body is unnamed; the others ("notes", "comments") hold what its
        // marks point at, each a chapter at the end, so that none reads as the main text.
        in_notes_ = !body_name.empty();
        SourceChapter* notes = nullptr;
        if (in_notes_) {
          const std::string title = body_name == "comments" ? "Комментарии" : "Примечания";
          for (auto& chapter : notes_) {
            if (chapter.title == title) notes = &chapter;
          }
          if (!notes) {
            paragraphs_.SetTarget(nullptr);
            notes = &notes_.emplace_back(SourceChapter{title, {0, Line()}, {}});
          }
        }
        paragraphs_.SetTarget(in_notes_ ? &notes->lines
                              : chapters_.empty() ? &leading_
                                                  : &chapters_.back().lines);
        break;
      }
      case Tag::kSection:
        // A section's text belongs to the nearest titled section it is in, until its own title.
        sections_.push_back(sections_.empty() || in_notes_ ? OpenSection{} : sections_.back());
        break;
      case Tag::kTitle:
        if (parent == Tag::kSection && !in_notes_) {
          title_of_section = true;
          title_parts_.clear();
          title_line_ = Line();
        } else {
          paragraphs_.Paragraph();
        }
        break;
      case Tag::kP:
        if (InSectionTitle()) {
          title_parts_.emplace_back();
        } else {
          paragraphs_.Paragraph();
        }
        break;
      case Tag::kSubtitle:
      case Tag::kTextAuthor:
      case Tag::kDate:
        paragraphs_.Paragraph();
        break;
      case Tag::kV:
      case Tag::kTr:
        paragraphs_.Line();
        break;
      case Tag::kEpigraph:
      case Tag::kCite:
      case Tag::kPoem:
      case Tag::kStanza:
      case Tag::kTable:
      case Tag::kAnnotation:
        paragraphs_.Paragraph();  // and again at its end: what follows is a paragraph of its own
        break;
      case Tag::kTd:
        paragraphs_.Text(" ", Line());
        break;
      case Tag::kEmptyLine:
        if (!InSectionTitle()) paragraphs_.EmptyLine();
        break;
      case Tag::kImage:
        if (Inside(Tag::kBody)) ++images_;
        break;
      default:
        break;
    }
    bool starts_link = false;
    if (in_notes_) {
      // What the marks point at: any place inside a named body. The notes' own links (back to
      // the text) are text as they stand.
      const std::string_view id = AttributeValue(attribute_count, attributes, "id");
      if (!id.empty()) note_ids_.emplace(id);
    } else if (tag == Tag::kA && !link_ && Inside(Tag::kBody)) {
      // A link into the book is a note's mark when it says so, or when its place is in a notes
      // body, which comes after the text: until then it waits as a placeholder.
      const std::string_view href = AttributeValue(attribute_count, attributes, "href");
      if (AttributeValue(attribute_count, attributes, "type", true) == "note") {
        StartLink(LinkKind::kMark, "");
        starts_link = true;
      } else if (href.starts_with("#") && href.size() > 1) {
        StartLink(LinkKind::kPending, href.substr(1));
        starts_link = true;
      }
    }
    open_.push_back({tag, title_of_section, starts_link});
  }

  void StartLink(LinkKind kind, std::string_view target) {
    link_ = true;
    link_kind_ = kind;
    link_target_ = target;
    link_text_.clear();
  }

  // The link's text, gathered while it was open, goes in as a mark, a placeholder or as it was.
  void EndLink() {
    link_ = false;
    const size_t pending = pending_.size();
    const std::string text = InPlaceOfLink(link_text_, link_kind_, pending_);
    if (pending_.size() > pending) link_targets_.push_back(std::move(link_target_));
    Put(text);
  }

  void End() {
    if (open_.empty()) return;
    const Open open = open_.back();
    open_.pop_back();
    if (skip_ > 0) {
      --skip_;
      return;
    }
    if (open.tag == Tag::kDescription) in_description_ = false;
    if (in_description_) return;
    if (open.link) EndLink();
    switch (open.tag) {
      case Tag::kTitle:
        if (open.title_of_section) {
          std::string title = JoinedTitle(title_parts_);
          if (!title.empty()) {
            if (!sections_.empty()) sections_.back() = {chapters_.size(), title};
            StartChapter({std::move(title), {0, title_line_}, {}});
          }
        } else {
          paragraphs_.Paragraph();
        }
        break;
      case Tag::kBody:
        paragraphs_.Finish();
        in_notes_ = false;
        sections_.clear();
        break;
      case Tag::kSection:
        paragraphs_.Paragraph();
        if (!sections_.empty()) sections_.pop_back();
        break;
      default:
        if (IsContainer(open.tag)) paragraphs_.Paragraph();
        break;
    }
  }

  bool InSectionTitle() const {
    for (const auto& open : open_) {
      if (open.title_of_section) return true;
    }
    return false;
  }

  void Characters(std::string_view text) {
    if (skip_ > 0 || open_.empty()) return;
    if (in_description_) {
      if (!Inside(Tag::kTitleInfo)) return;
      const Tag tag = Parent();
      if (tag == Tag::kBookTitle) {
        book_title_ += text;
      } else if (!authors_.empty() &&
                 (tag == Tag::kFirstName || tag == Tag::kMiddleName || tag == Tag::kLastName ||
                  tag == Tag::kNickname) &&
                 Inside(Tag::kAuthor)) {
        authors_.back() += ' ';
        authors_.back() += text;
      }
      return;
    }
    if (!Inside(Tag::kBody)) return;
    if (link_) {
      link_text_ += text;
      return;
    }
    Put(text);
  }

  // Text of the body, into the section's title or its paragraphs.
  void Put(std::string_view text) {
    if (InSectionTitle()) {
      if (title_parts_.empty()) title_parts_.emplace_back();
      title_parts_.back() += text;
      return;
    }
    if (!sections_.empty() && sections_.back().chapter != kNoChapter &&
        sections_.back().chapter + 1 != chapters_.size() &&
        text.find_first_not_of(" \t\r\n") != std::string_view::npos) {
      GoOnWithPart();
    }
    paragraphs_.Text(text, Line());
  }

  void StartChapter(SourceChapter chapter) {
    paragraphs_.SetTarget(nullptr);
    chapters_.push_back(std::move(chapter));
    paragraphs_.SetTarget(&chapters_.back().lines);
  }

  // Text of a part after its chapters (its closing words) is a chapter of its own after them,
  // under the part's title marked as going on: left in the last chapter, it would read as that
  // chapter's, and the contents would not show that the part has more.
  void GoOnWithPart() {
    const size_t part = sections_.back().chapter;
    // The mark must not be what the contents cut off: a long title is shortened before it.
    constexpr std::string_view kMark = " (продолжение)";
    constexpr size_t kMarkLength = Utf8Length(kMark);
    const std::string& part_title = sections_.back().title;
    std::string title = part_title;
    if (Utf8Length(part_title) + kMarkLength > kMaxTitleLength) {
      title = CollapseSpaces(Utf8Prefix(part_title, kMaxTitleLength - kMarkLength - 3)) + "...";
    }
    title += kMark;
    for (auto it = sections_.rbegin(); it != sections_.rend() && it->chapter == part; ++it) {
      it->chapter = chapters_.size();
    }
    StartChapter({std::move(title), chapters_[part].title_place, {}});
  }

  void Error(xmlErrorPtr e) {
    if (!e || e->level < XML_ERR_ERROR || first_error_) return;
    first_error_ = Diagnostic{name_, e->line, CollapseSpaces(e->message ? e->message : "")};
  }

  SourceBook Finish(std::optional<Diagnostic>& error) {
    paragraphs_.SetTarget(nullptr);
    SourceBook book;
    book.files.push_back(name_);
    auto has_text = [](const std::vector<SourceLine>& lines) {
      for (const auto& line : lines) {
        if (!line.text.empty()) return true;
      }
      return false;
    };
    if (has_text(leading_)) {
      SourceChapter leading;
      leading.title = CollapseSpaces(book_title_);
      leading.title_place = title_place_;
      if (leading.title.empty()) leading.title = TitleFromFileName(name_, InputEncoding::kUtf8);
      std::string names;
      for (const auto& author : authors_) {
        const std::string who = CollapseSpaces(author);
        if (who.empty()) continue;
        names += (names.empty() ? "" : ", ") + who;
      }
      if (!names.empty()) {
        leading.lines.push_back({names, title_place_});
        leading.lines.push_back({"", title_place_});
      }
      leading.lines.insert(leading.lines.end(), std::make_move_iterator(leading_.begin()),
                           std::make_move_iterator(leading_.end()));
      book.chapters.push_back(std::move(leading));
    }
    for (auto& chapter : chapters_) book.chapters.push_back(std::move(chapter));
    for (auto& notes : notes_) {
      if (has_text(notes.lines)) book.chapters.push_back(std::move(notes));
    }
    if (pending_.size() > 0) {
      std::vector<bool> is_mark;
      for (const std::string& target : link_targets_) is_mark.push_back(note_ids_.count(target));
      pending_.Resolve(book.chapters, is_mark);
    }
    // What stopped at a byte the declared encoding lacks reads as a book cut short there, and
    // says so; an error of the XML before it is said as well.
    if (conversion_failure_ && first_error_ && first_error_->line >= conversion_failure_->line) {
      first_error_.reset();
    }
    if (conversion_failure_ && !book.chapters.empty()) {
      book.warnings.push_back({conversion_failure_->file, conversion_failure_->line,
                               conversion_failure_->text + ": read up to it"});
    }
    if (book.chapters.empty()) {
      if (conversion_failure_ && !first_error_) {
        error = Diagnostic{conversion_failure_->file, conversion_failure_->line,
                           "not an FB2 that can be read: " + conversion_failure_->text};
        return {};
      }
      if (first_error_) {
        error = Diagnostic{first_error_->file, first_error_->line,
                           "not an FB2 that can be read: " + first_error_->text};
      } else {
        error = Diagnostic{name_, 0, "no text in the book's <body>"};
      }
      return {};
    }
    if (first_error_) {
      book.warnings.push_back({first_error_->file, first_error_->line,
                               "not well-formed XML (" + first_error_->text +
                                   "); read as far as it could be"});
    }
    if (images_ > 0) {
      book.notes.push_back({name_, 0,
                            std::to_string(images_) + (images_ == 1 ? " image" : " images") +
                                " left out"});
    }
    return book;
  }

  std::string name_;
  xmlParserCtxtPtr ctxt_ = nullptr;
  const XmlScan* scan_ = nullptr;
  Paragraphs paragraphs_;
  std::vector<Open> open_;
  // For each section open in the main body, the chapter its text goes in (that of the nearest
  // titled section it is in) and that section's title.
  static constexpr size_t kNoChapter = SIZE_MAX;
  struct OpenSection {
    size_t chapter = kNoChapter;
    std::string title;
  };
  std::vector<OpenSection> sections_;
  int skip_ = 0;
  bool in_description_ = false;
  bool in_notes_ = false;
  std::string book_title_;
  SourcePlace title_place_;
  std::vector<std::string> authors_;
  std::vector<std::string> title_parts_;  // the paragraphs of the section's title
  int title_line_ = 0;
  std::vector<SourceLine> leading_;
  std::vector<SourceChapter> chapters_;
  std::deque<SourceChapter> notes_;  // a chapter for each named body: its lines stay where they are
  size_t images_ = 0;
  std::optional<Diagnostic> first_error_;
  std::optional<Diagnostic> conversion_failure_;  // the bytes were not all in the encoding declared
  // The link being read: its kind, the place it points at, and its text so far.
  bool link_ = false;
  LinkKind link_kind_ = LinkKind::kMark;
  std::string link_target_;
  std::string link_text_;
  PendingMarks pending_;
  std::vector<std::string> link_targets_;  // where each pending link points
  std::set<std::string> note_ids_;         // the places in the named bodies
};

}  // namespace

SourceBook ReadFb2(std::string_view xml, const std::string& input_name,
                   std::optional<Diagnostic>& error) {
  const std::optional<std::string> referenced = WithHtmlEntitiesAsReferences(xml);
  if (referenced) xml = *referenced;
  return Fb2Reader::ReadBook(input_name, xml, error);
}

}  // namespace book
