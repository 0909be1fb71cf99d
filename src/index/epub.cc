// The EPUB reader: the container, the package, the navigation, and each spine document's text.
#include "index/epub.h"

#include <libxml/HTMLparser.h>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "index/note_marks.h"
#include "index/paragraphs.h"
#include "index/style_sheet.h"
#include "index/text_book.h"
#include "index/xml_input.h"
#include "index/zip_archive.h"

namespace book {
namespace {

std::string_view View(const xmlChar* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// ---- Paths inside the archive ----

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecoded(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// A reference from a file in base_dir, as a member name: no fragment, no "." or "..".
struct Target {
  std::string path;
  std::string fragment;
};

Target Resolve(const std::string& base_dir, std::string_view href) {
  Target target;
  const size_t hash = href.find('#');
  if (hash != std::string_view::npos) {
    target.fragment = PercentDecoded(href.substr(hash + 1));
    href = href.substr(0, hash);
  }
  // A path from the root of the archive stands on its own.
  const std::string decoded = PercentDecoded(href);
  const std::string joined =
      href.empty() ? "" : decoded.starts_with("/") ? decoded : base_dir + decoded;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= joined.size()) {
    size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    const std::string part = joined.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  for (size_t i = 0; i < parts.size(); ++i) target.path += (i ? "/" : "") + parts[i];
  return target;
}

// ---- Small XML files, read whole ----

using Document = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

Document ParseXml(const std::string& bytes, const std::string& name, bool html_too) {
  constexpr int kOptions =
      XML_PARSE_NONET | XML_PARSE_RECOVER | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), name.c_str(),
                                nullptr, kOptions);
  if (!doc && html_too) {
    doc = htmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), name.c_str(), "UTF-8",
                         HTML_PARSE_NONET | HTML_PARSE_RECOVER | HTML_PARSE_NOERROR |
                             HTML_PARSE_NOWARNING);
  }
  return Document(doc, xmlFreeDoc);
}

std::string_view LocalName(const xmlNode* node) {
  std::string_view name = View(node->name);
  const size_t colon = name.find(':');  // the HTML parser keeps prefixes in the name
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string Attribute(const xmlNode* node, std::string_view local) {
  for (const xmlAttr* a = node->properties; a; a = a->next) {
    std::string_view name = View(a->name);
    const size_t colon = name.find(':');
    if (colon != std::string_view::npos) name = name.substr(colon + 1);
    if (name != local) continue;
    xmlChar* value = xmlNodeListGetString(node->doc, a->children, 1);
    std::string s = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return s;
  }
  return "";
}

// The text of a contents entry or a heading, its line breaks (<br/>) parting its lines.
void GatherTitle(const xmlNode* node, std::vector<std::string>& lines) {
  for (const xmlNode* n = node->children; n; n = n->next) {
    if (n->type == XML_ELEMENT_NODE) {
      if (LocalName(n) == "br") {
        lines.emplace_back();
      } else {
        GatherTitle(n, lines);
      }
    } else if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE ||
               n->type == XML_ENTITY_REF_NODE) {
      xmlChar* content = xmlNodeGetContent(n);
      if (content) lines.back() += reinterpret_cast<const char*>(content);
      xmlFree(content);
    }
  }
}

std::string TitleOf(const xmlNode* node) {
  std::vector<std::string> lines(1);
  GatherTitle(node, lines);
  return JoinedTitle(lines);
}

template <typename Visit>
void ForEachElement(const xmlNode* node, Visit&& visit) {
  for (const xmlNode* n = node; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (!visit(n)) continue;  // false: do not go inside
    ForEachElement(n->children, visit);
  }
}

// Whether a space-separated list of words (epub:type, role, class) holds one of these.
bool HasWord(std::string_view list, std::initializer_list<std::string_view> words) {
  size_t at = 0;
  while (at < list.size()) {
    while (at < list.size() && std::isspace(static_cast<unsigned char>(list[at]))) ++at;
    size_t end = at;
    while (end < list.size() && !std::isspace(static_cast<unsigned char>(list[end]))) ++end;
    const std::string_view word = list.substr(at, end - at);
    for (const std::string_view w : words) {
      if (!word.empty() && word == w) return true;
    }
    at = end;
  }
  return false;
}

// ---- The navigation ----

struct NavEntry {
  Target target;
  std::string title;
};

std::vector<NavEntry> ReadNav(const xmlDoc* doc, const std::string& dir) {
  // The nav whose type is "toc"; failing that, the first nav there is.
  const xmlNode* toc = nullptr;
  const xmlNode* first = nullptr;
  ForEachElement(xmlDocGetRootElement(doc), [&](const xmlNode* n) {
    if (LocalName(n) != "nav") return true;
    if (!first) first = n;
    const std::string type = Attribute(n, "type");
    if (!toc && (" " + type + " ").find(" toc ") != std::string::npos) toc = n;
    return false;
  });
  if (!toc) toc = first;
  std::vector<NavEntry> entries;
  if (!toc) return entries;
  ForEachElement(toc->children, [&](const xmlNode* n) {
    if (LocalName(n) != "a") return true;
    const std::string href = Attribute(n, "href");
    if (!href.empty()) entries.push_back({Resolve(dir, href), TitleOf(n)});
    return false;
  });
  return entries;
}

// The documents the landmarks of an EPUB 3 nav name as notes.
void ReadNoteLandmarks(const xmlDoc* doc, const std::string& dir, std::set<std::string>& notes) {
  ForEachElement(xmlDocGetRootElement(doc), [&](const xmlNode* n) {
    if (LocalName(n) != "nav") return true;
    if (!HasWord(Attribute(n, "type"), {"landmarks"})) return false;
    ForEachElement(n->children, [&](const xmlNode* a) {
      if (LocalName(a) != "a") return true;
      if (HasWord(Attribute(a, "type"), {"footnotes", "endnotes", "rearnotes", "notes"})) {
        notes.insert(Resolve(dir, Attribute(a, "href")).path);
      }
      return false;
    });
    return false;
  });
}

std::vector<NavEntry> ReadNcx(const xmlDoc* doc, const std::string& dir) {
  std::vector<NavEntry> entries;
  ForEachElement(xmlDocGetRootElement(doc), [&](const xmlNode* n) {
    if (LocalName(n) == "pageList" || LocalName(n) == "navList") return false;
    if (LocalName(n) != "navPoint") return true;
    NavEntry entry;
    for (const xmlNode* c = n->children; c; c = c->next) {
      if (c->type != XML_ELEMENT_NODE) continue;
      if (LocalName(c) == "navLabel") entry.title = TitleOf(c);
      if (LocalName(c) == "content") entry.target = Resolve(dir, Attribute(c, "src"));
    }
    if (!entry.target.path.empty()) entries.push_back(std::move(entry));
    return true;  // nested points follow their parent
  });
  return entries;
}

// ---- A spine document's text ----

enum class Kind : uint8_t { kInline, kParagraph, kLine, kBreak, kCell, kSkip, kImage, kPre };

Kind KindOf(std::string_view name) {
  static const std::map<std::string_view, Kind> kKinds = {
      {"p", Kind::kParagraph},       {"div", Kind::kParagraph},     {"h1", Kind::kParagraph},
      {"h2", Kind::kParagraph},      {"h3", Kind::kParagraph},      {"h4", Kind::kParagraph},
      {"h5", Kind::kParagraph},      {"h6", Kind::kParagraph},      {"blockquote", Kind::kParagraph},
      {"ul", Kind::kParagraph},      {"ol", Kind::kParagraph},      {"dl", Kind::kParagraph},
      {"table", Kind::kParagraph},   {"section", Kind::kParagraph}, {"article", Kind::kParagraph},
      {"aside", Kind::kParagraph},   {"header", Kind::kParagraph},  {"footer", Kind::kParagraph},
      {"figure", Kind::kParagraph},  {"hr", Kind::kParagraph},      {"address", Kind::kParagraph},
      {"main", Kind::kParagraph},    {"center", Kind::kParagraph},  {"nav", Kind::kParagraph},
      {"body", Kind::kParagraph},    {"li", Kind::kLine},           {"tr", Kind::kLine},
      {"dt", Kind::kLine},           {"dd", Kind::kLine},           {"caption", Kind::kLine},
      {"figcaption", Kind::kLine},   {"br", Kind::kBreak},          {"td", Kind::kCell},
      {"th", Kind::kCell},           {"head", Kind::kSkip},         {"script", Kind::kSkip},
      {"style", Kind::kSkip},        {"svg", Kind::kSkip},          {"math", Kind::kSkip},
      {"object", Kind::kSkip},       {"audio", Kind::kSkip},        {"video", Kind::kSkip},
      {"img", Kind::kImage},         {"image", Kind::kImage},       {"pre", Kind::kPre},
  };
  const auto it = kKinds.find(name);
  return it == kKinds.end() ? Kind::kInline : it->second;
}

// The HTML parser's messages: a document that needs it is broken already, and is read anyway.
void IgnoreMessage(void*, const char*, ...) {}

// Whether an attribute keeps its element from being shown: `hidden`, or a style of
// display: none, which some makers give to a book's junk (an index, a shop's marks).
bool HidesItsElement(std::string_view attribute, std::string_view value) {
  if (attribute == "hidden") return true;
  if (attribute != "style") return false;
  std::string style;
  for (const char c : value) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      style += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return style.find("display:none") != std::string::npos;
}

// What an element's attributes say about its text.
struct ElementAttributes {
  std::string_view id;
  std::string_view href;
  std::string_view epub_type;
  std::string_view role;
  std::string_view classes;
  std::string_view rel;
  std::string_view media;
  bool hidden = false;
  bool own_display = false;  // its style attribute sets display, which wins over the sheets'

  void Take(std::string_view attribute, std::string_view value) {
    if (attribute == "id") id = value;
    if (attribute == "href") href = value;
    if (attribute == "epub:type") epub_type = value;
    if (attribute == "role") role = value;
    if (attribute == "class") classes = value;
    if (attribute == "rel") rel = value;
    if (attribute == "media") media = value;
    if (attribute == "style") own_display = Lower(value).find("display") != std::string::npos;
    hidden = hidden || HidesItsElement(attribute, value);
  }
  // A mark that points at a note.
  bool NoteReference() const {
    return HasWord(epub_type, {"noteref"}) || HasWord(role, {"doc-noteref"});
  }
  // A note, or a body of them.
  bool Notes() const {
    return HasWord(epub_type, {"footnote", "footnotes", "endnote", "endnotes", "rearnote",
                               "rearnotes", "note", "notes"}) ||
           HasWord(role, {"doc-footnote", "doc-endnote", "doc-endnotes"});
  }
};

// Whether a sheet of this media attribute is for a screen: none given, "all" or "screen" among
// them; a Kindle's or a printer's sheet is not.
bool ShownOnScreen(std::string_view media) {
  const std::string list = Lower(media);
  return list.empty() || list.find("all") != std::string::npos ||
         list.find("screen") != std::string::npos;
}

// The style sheets a book's documents link, each read from the archive once.
class LinkedSheets {
 public:
  explicit LinkedSheets(const ZipArchive& zip) : zip_(zip) {}

  const std::vector<DisplayRule>& Rules(const std::string& path) {
    auto [it, added] = rules_.try_emplace(path);
    if (added) {
      std::string failure;
      if (const std::optional<std::string> css = zip_.Read(path, failure)) {
        it->second = DisplayRules(*css);
      }
    }
    return it->second;
  }

 private:
  const ZipArchive& zip_;
  std::map<std::string, std::vector<DisplayRule>> rules_;
};

// Where a book keeps its notes and which of its links are marks that may point there; the marks
// are known once every document is read.
struct NoteLinks {
  PendingMarks pending;
  std::vector<Target> targets;           // where each pending link points
  std::set<std::string> note_documents;  // documents of notes as a whole
  std::set<std::string> note_places;     // "path#id" of each place inside a note

  bool IsNote(const Target& target) const {
    return note_documents.count(target.path) ||
           (!target.fragment.empty() && note_places.count(target.path + "#" + target.fragment));
  }
  void Resolve(std::vector<SourceChapter>& chapters) const {
    if (pending.size() == 0) return;
    std::vector<bool> is_mark;
    for (const Target& target : targets) is_mark.push_back(IsNote(target));
    pending.Resolve(chapters, is_mark);
  }
};

bool IsTitleHeading(std::string_view name) {
  return name == "h1" || name == "h2" || name == "h3";
}

// One chapter's worth of a document: from its start or from a place the navigation points at.
struct Part {
  std::optional<std::string> nav_title;
  std::string heading;  // the first h1 to h3 in it
  std::vector<SourceLine> lines;
};

class XhtmlText {
 public:
  XhtmlText(uint32_t file, const std::string& path,
            const std::map<std::string, std::string>& fragments, NoteLinks& links,
            LinkedSheets& sheets)
      : path_(path), fragments_(fragments), links_(links), sheets_(sheets),
        pending_at_start_(links.pending.size()), paragraphs_(file) {}

  // Reads the document as XML and, should it not be well-formed (HTML entities, unclosed tags),
  // as HTML.
  void Read(const std::string& bytes, const std::string& name) {
    if (!Parse(bytes, name, false)) {
      Reset();
      Parse(bytes, name, true);
    }
    paragraphs_.SetTarget(nullptr);
  }

  std::vector<Part>& parts() { return parts_; }
  const std::string& document_title() const { return document_title_; }
  const std::set<std::string>& found() const { return found_; }
  size_t images() const { return images_; }

 private:
  void Reset() {
    paragraphs_.SetTarget(nullptr);
    parts_.assign(1, Part{});
    paragraphs_.SetTarget(&parts_.back().lines);
    open_.clear();
    links_.pending.Truncate(pending_at_start_);
    links_.targets.resize(pending_at_start_);
    link_ = false;
    notes_ = 0;
    styles_ = HiddenStyles();
    in_style_ = false;
    style_text_.clear();
    skip_ = 0;
    pre_ = 0;
    heading_ = 0;
    heading_lines_.clear();
    in_title_ = false;
    document_title_.clear();
    found_.clear();
    images_ = 0;
    failed_ = false;
  }

  bool Parse(const std::string& bytes, const std::string& name, bool html) {
    Reset();
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.characters = [](void* self, const xmlChar* text, int length) {
      static_cast<XhtmlText*>(self)->Characters(
          std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(length)));
    };
    sax.cdataBlock = sax.characters;
    sax.serror = [](void* self, xmlErrorPtr e) {
      if (e && e->level >= XML_ERR_ERROR) static_cast<XhtmlText*>(self)->failed_ = true;
    };
    if (html) {
      sax.startElement = [](void* self, const xmlChar* name, const xmlChar** attributes) {
        ElementAttributes element;
        for (int i = 0; attributes && attributes[i]; i += 2) {
          element.Take(View(attributes[i]), View(attributes[i + 1]));
        }
        static_cast<XhtmlText*>(self)->Start(View(name), element);
      };
      sax.endElement = [](void* self, const xmlChar*) { static_cast<XhtmlText*>(self)->End(); };
      sax.error = IgnoreMessage;
      sax.warning = IgnoreMessage;
      // An EPUB's documents are UTF-8; the HTML parser would take bytes without a <meta> charset
      // for Latin-1.
      ctxt_ = htmlCreatePushParserCtxt(&sax, this, nullptr, 0, name.c_str(),
                                       XML_CHAR_ENCODING_UTF8);
      if (!ctxt_) return false;
      htmlCtxtUseOptions(ctxt_, HTML_PARSE_NONET | HTML_PARSE_RECOVER | HTML_PARSE_NOERROR |
                                    HTML_PARSE_NOWARNING);
      PushXml(ctxt_, bytes, 0, true);
      htmlFreeParserCtxt(ctxt_);
      ctxt_ = nullptr;
      return true;
    }
    sax.startElementNs = [](void* self, const xmlChar* local, const xmlChar*, const xmlChar*,
                            int, const xmlChar**, int attribute_count, int,
                            const xmlChar** attributes) {
      ElementAttributes element;
      for (int i = 0; i < attribute_count; ++i) {
        const std::string_view local_name = View(attributes[5 * i]);
        const std::string_view value(
            reinterpret_cast<const char*>(attributes[5 * i + 3]),
            static_cast<size_t>(attributes[5 * i + 4] - attributes[5 * i + 3]));
        // The parser gives epub:type as "type" of its namespace; a plain type is HTML's own.
        const bool epub = View(attributes[5 * i + 1]) == "epub" ||
                          View(attributes[5 * i + 2]) == "http://www.idpf.org/2007/ops";
        element.Take(epub && local_name == "type" ? "epub:type" : local_name, value);
      }
      static_cast<XhtmlText*>(self)->Start(View(local), element);
    };
    sax.endElementNs = [](void* self, const xmlChar*, const xmlChar*, const xmlChar*) {
      static_cast<XhtmlText*>(self)->End();
    };
    const int head = static_cast<int>(std::min<size_t>(bytes.size(), 4));
    ctxt_ = xmlCreatePushParserCtxt(&sax, this, bytes.data(), head, name.c_str());
    if (!ctxt_) return false;
    xmlCtxtUseOptions(ctxt_, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    PushXml(ctxt_, bytes, static_cast<size_t>(head), false);
    const bool well_formed = ctxt_->wellFormed && !failed_;
    xmlFreeParserCtxt(ctxt_);
    ctxt_ = nullptr;
    return well_formed;
  }

  int Line() const { return ctxt_ ? xmlSAX2GetLineNumber(ctxt_) : 0; }

  void Start(std::string_view name, const ElementAttributes& element) {
    const Kind kind = KindOf(name);
    open_.push_back({std::string(name)});
    if (name == "title" && open_.size() >= 2 && open_[open_.size() - 2].name == "head") {
      in_title_ = true;
    }
    if (name == "style" && ShownOnScreen(element.media)) in_style_ = true;
    if (name == "link" && HasWord(Lower(element.rel), {"stylesheet"}) &&
        ShownOnScreen(element.media) && !element.href.empty()) {
      styles_.Add(sheets_.Rules(Resolve(DirectoryOf(path_), element.href).path));
    }
    // A note hidden from the text (shown in a box where its mark is pressed) is a note still, and
    // a place the contents name, hidden or not, is where its chapter begins.
    if (element.Notes()) {
      open_.back().notes = true;
      if (notes_++ == 0 && (name == "body" || name == "html")) {
        links_.note_documents.insert(path_);
      }
    }
    if (notes_ > 0 && !element.id.empty()) {
      links_.note_places.insert(path_ + "#" + std::string(element.id));
    }
    if (!element.id.empty()) {
      const auto it = fragments_.find(std::string(element.id));
      if (it != fragments_.end() && found_.insert(it->first).second) {
        paragraphs_.SetTarget(nullptr);
        parts_.push_back({it->second, "", {}});
        paragraphs_.SetTarget(&parts_.back().lines);
      }
    }
    if (skip_ > 0 || kind == Kind::kSkip || element.hidden ||
        styles_.Hides(name, element.classes, element.own_display)) {
      ++skip_;
      return;
    }
    if (notes_ > 0) {
      // The notes' own links (back to the text) are text as they stand.
    } else if (link_) {
      if (element.NoteReference()) link_kind_ = LinkKind::kMark;  // the same mark, counted once
    } else if (element.NoteReference() || (name == "a" && !element.href.empty())) {
      link_ = true;
      open_.back().link = true;
      link_kind_ = element.NoteReference() ? LinkKind::kMark : LinkKind::kPending;
      link_target_ = element.href.starts_with("#")
                         ? Target{path_, PercentDecoded(element.href.substr(1))}
                         : Resolve(DirectoryOf(path_), element.href);
      link_text_.clear();
    }
    switch (kind) {
      case Kind::kParagraph:
        paragraphs_.Paragraph();
        break;
      case Kind::kPre:
        paragraphs_.Paragraph();
        ++pre_;
        break;
      case Kind::kLine:
        paragraphs_.Line();
        break;
      case Kind::kBreak:
        paragraphs_.LineBreak();
        if (heading_ > 0) heading_lines_.emplace_back();
        break;
      case Kind::kCell:
        paragraphs_.Text(" ", Line());
        break;
      case Kind::kImage:
        ++images_;
        break;
      default:
        break;
    }
    if (IsTitleHeading(name)) {
      if (heading_++ == 0) heading_lines_.assign(1, "");
    }
  }

  void End() {
    if (open_.empty()) return;
    const Open open = std::move(open_.back());
    open_.pop_back();
    const std::string& name = open.name;
    if (name == "title") in_title_ = false;
    if (name == "style" && in_style_) {
      styles_.Add(DisplayRules(style_text_));
      style_text_.clear();
      in_style_ = false;
    }
    if (open.notes) --notes_;
    if (skip_ > 0) {
      --skip_;
      return;
    }
    if (open.link) {
      // The link's text, gathered while it was open, goes in as a mark, a placeholder or as it
      // was.
      link_ = false;
      const size_t pending = links_.pending.size();
      const std::string text = InPlaceOfLink(link_text_, link_kind_, links_.pending);
      if (links_.pending.size() > pending) links_.targets.push_back(std::move(link_target_));
      Put(text);
    }
    const Kind kind = KindOf(name);
    if (kind == Kind::kParagraph || kind == Kind::kPre) paragraphs_.Paragraph();
    if (kind == Kind::kPre) --pre_;
    if (IsTitleHeading(name) && heading_ > 0 && --heading_ == 0) {
      std::string heading = JoinedTitle(heading_lines_);
      if (parts_.back().heading.empty()) parts_.back().heading = std::move(heading);
    }
  }

  void Characters(std::string_view text) {
    if (in_title_) {
      document_title_ += text;
      return;
    }
    if (in_style_) {
      style_text_ += text;
      return;
    }
    if (skip_ > 0) return;
    if (link_) {
      link_text_ += text;
      return;
    }
    Put(text);
  }

  // Text of the document, into its heading and lines.
  void Put(std::string_view text) {
    if (heading_ > 0) heading_lines_.back() += text;
    if (pre_ > 0) {
      paragraphs_.Verbatim(text, Line());
    } else {
      paragraphs_.Text(text, Line());
    }
  }

  struct Open {
    std::string name;
    bool notes = false;  // a note or a body of them
    bool link = false;   // the link whose text is gathered in link_text_
  };

  const std::string& path_;
  const std::map<std::string, std::string>& fragments_;
  NoteLinks& links_;
  LinkedSheets& sheets_;
  size_t pending_at_start_;
  HiddenStyles styles_;  // what the document's own and linked sheets hide
  bool in_style_ = false;
  std::string style_text_;
  Paragraphs paragraphs_;
  xmlParserCtxtPtr ctxt_ = nullptr;
  std::vector<Part> parts_;
  std::vector<Open> open_;  // the open elements, innermost last
  int notes_ = 0;           // how many of them are notes
  // The link being read: its kind, the place it points at, and its text so far.
  bool link_ = false;
  LinkKind link_kind_ = LinkKind::kMark;
  Target link_target_;
  std::string link_text_;
  int skip_ = 0;
  int pre_ = 0;
  int heading_ = 0;
  std::vector<std::string> heading_lines_;  // the first heading's lines, parted by <br/>
  bool in_title_ = false;
  std::string document_title_;
  std::set<std::string> found_;
  size_t images_ = 0;
  bool failed_ = false;
};

// Drops the chapter's first lines when they only repeat its title.
void DropRepeatedTitle(SourceChapter& chapter) {
  std::string joined;
  for (size_t k = 0; k < chapter.lines.size() && k < 3; ++k) {
    if (chapter.lines[k].text.empty()) break;
    joined += (k ? " " : "") + chapter.lines[k].text;
    if (CollapseSpaces(joined) == chapter.title) {
      size_t drop = k + 1;
      while (drop < chapter.lines.size() && chapter.lines[drop].text.empty()) ++drop;
      chapter.lines.erase(chapter.lines.begin(), chapter.lines.begin() + static_cast<long>(drop));
      return;
    }
  }
}

bool HasText(const std::vector<SourceLine>& lines) {
  for (const auto& line : lines) {
    if (!line.text.empty()) return true;
  }
  return false;
}

bool IsXhtml(const std::string& media_type) {
  return media_type == "application/xhtml+xml" || media_type == "text/html" ||
         media_type == "application/xml";
}

struct ManifestItem {
  std::string path;
  std::string media_type;
  std::string properties;
};

class EpubReader {
 public:
  EpubReader(std::string_view zip, std::string name) : bytes_(zip), name_(std::move(name)) {}

  SourceBook Read(std::optional<Diagnostic>& error) {
    std::string failure;
    std::optional<ZipArchive> zip = ZipArchive::Open(bytes_, failure);
    if (!zip) return Refuse(error, "not a zip archive that can be read: " + failure);
    zip_.emplace(std::move(*zip));

    const std::optional<std::string> container = Member("META-INF/container.xml", error);
    if (!container) return {};
    std::string package_path;
    if (Document doc = ParseXml(*container, "META-INF/container.xml", false)) {
      ForEachElement(xmlDocGetRootElement(doc.get()), [&](const xmlNode* n) {
        if (LocalName(n) == "rootfile" && package_path.empty()) {
          package_path = Resolve("", Attribute(n, "full-path")).path;
        }
        return package_path.empty();
      });
    }
    if (package_path.empty()) {
      return Refuse(error, "META-INF/container.xml names no package (no <rootfile>)");
    }
    const std::optional<std::string> package = Member(package_path, error);
    if (!package) return {};
    Document opf = ParseXml(*package, package_path, false);
    if (!opf) return Refuse(error, package_path + ": not XML that can be read");
    const std::string package_dir = DirectoryOf(package_path);

    std::map<std::string, ManifestItem> manifest;
    std::vector<std::string> spine;
    std::set<std::string> auxiliary;  // spine items read apart from the book's flow (notes)
    std::string ncx_id;
    NoteLinks links;
    LinkedSheets sheets(*zip_);
    ForEachElement(xmlDocGetRootElement(opf.get()), [&](const xmlNode* n) {
      const std::string_view local = LocalName(n);
      if (local == "reference" && Attribute(n, "type") == "notes") {
        links.note_documents.insert(Resolve(package_dir, Attribute(n, "href")).path);
      } else if (local == "item") {
        manifest[Attribute(n, "id")] = {Resolve(package_dir, Attribute(n, "href")).path,
                                        Attribute(n, "media-type"), Attribute(n, "properties")};
      } else if (local == "spine") {
        ncx_id = Attribute(n, "toc");
      } else if (local == "itemref") {
        spine.push_back(Attribute(n, "idref"));
        if (Attribute(n, "linear") == "no") auxiliary.insert(spine.back());
      }
      return true;
    });

    if (RefuseEncrypted(manifest, spine, error)) return {};

    std::vector<NavEntry> nav;
    for (const auto& [id, item] : manifest) {
      if ((" " + item.properties + " ").find(" nav ") == std::string::npos) continue;
      std::optional<Diagnostic> ignored;
      if (auto bytes = Member(item.path, ignored)) {
        if (Document doc = ParseXml(*bytes, item.path, true)) {
          nav = ReadNav(doc.get(), DirectoryOf(item.path));
          ReadNoteLandmarks(doc.get(), DirectoryOf(item.path), links.note_documents);
        }
      }
      break;
    }
    if (nav.empty()) {
      auto ncx = manifest.find(ncx_id);
      if (ncx == manifest.end()) {
        ncx = std::find_if(manifest.begin(), manifest.end(), [](const auto& entry) {
          return entry.second.media_type == "application/x-dtbncx+xml";
        });
      }
      std::optional<Diagnostic> ignored;
      if (ncx != manifest.end()) {
        if (auto bytes = Member(ncx->second.path, ignored)) {
          if (Document doc = ParseXml(*bytes, ncx->second.path, false)) {
            nav = ReadNcx(doc.get(), DirectoryOf(ncx->second.path));
          }
        }
      }
    }

    SourceBook book;
    book.files.push_back(name_);
    size_t images = 0;
    for (const std::string& id : spine) {
      const auto item = manifest.find(id);
      if (item == manifest.end() || !IsXhtml(item->second.media_type)) continue;
      const std::string& path = item->second.path;
      std::optional<Diagnostic> missing;
      const std::optional<std::string> bytes = Member(path, missing);
      if (!bytes) {
        book.warnings.push_back(*missing);
        continue;
      }
      // What the navigation says of this document: its own title, and the places inside it.
      std::optional<std::string> own_title;
      std::map<std::string, std::string> fragments;
      for (const auto& entry : nav) {
        if (entry.target.path != path) continue;
        if (entry.target.fragment.empty()) {
          if (!own_title) own_title = entry.title;
        } else {
          fragments.emplace(entry.target.fragment, entry.title);
        }
      }
      const auto file = static_cast<uint32_t>(book.files.size());
      book.files.push_back(name_ + ":" + path);
      XhtmlText text(file, path, fragments, links, sheets);
      text.Read(*bytes, path);
      images += text.images();
      if (!own_title) {
        // A place the navigation names but the document lacks is its start.
        for (const auto& entry : nav) {
          if (entry.target.path == path && !entry.target.fragment.empty() &&
              !text.found().count(entry.target.fragment)) {
            own_title = entry.title;
            break;
          }
        }
      }
      std::vector<Part>& parts = text.parts();
      parts.front().nav_title = own_title;
      const std::string document_title = CollapseSpaces(text.document_title());
      for (Part& part : parts) {
        const bool has_text = HasText(part.lines);
        if (!has_text && (!part.nav_title || part.nav_title->empty())) continue;
        // A book's contents name its chapters; text they leave out that has no heading either
        // is the rest of the chapter before it, which a maker split into another file. What the
        // spine keeps out of the flow (notes) is never that.
        if (&part == &parts.front() && !part.nav_title && part.heading.empty() && !nav.empty() &&
            !book.chapters.empty() && !auxiliary.count(id)) {
          std::vector<SourceLine>& lines = book.chapters.back().lines;
          if (!lines.empty() && !lines.back().text.empty()) {
            lines.push_back({"", part.lines.front().place});
          }
          lines.insert(lines.end(), std::make_move_iterator(part.lines.begin()),
                       std::make_move_iterator(part.lines.end()));
          continue;
        }
        SourceChapter chapter;
        chapter.title = part.nav_title && !part.nav_title->empty() ? *part.nav_title
                        : !part.heading.empty()                    ? part.heading
                        : !document_title.empty()                  ? document_title
                                              : TitleFromFileName(path, InputEncoding::kUtf8);
        chapter.title_place = part.lines.empty() ? SourcePlace{file, 1} : part.lines.front().place;
        chapter.lines = std::move(part.lines);
        DropRepeatedTitle(chapter);
        book.chapters.push_back(std::move(chapter));
      }
    }
    if (book.chapters.empty()) return Refuse(error, "no text in the documents of its spine");
    links.Resolve(book.chapters);
    if (images > 0) {
      book.notes.push_back(
          {name_, 0, std::to_string(images) + (images == 1 ? " image" : " images") + " left out"});
    }
    return book;
  }

 private:
  SourceBook Refuse(std::optional<Diagnostic>& error, std::string text) {
    error = Diagnostic{name_, 0, std::move(text)};
    return {};
  }

  std::optional<std::string> Member(const std::string& path, std::optional<Diagnostic>& error) {
    std::string failure;
    std::optional<std::string> bytes = zip_->Read(path, failure);
    if (!bytes) error = Diagnostic{name_, 0, path + ": " + failure};
    return bytes;
  }

  // A shop's DRM encrypts the text documents and lists them in META-INF/encryption.xml; fonts
  // listed there are only obfuscated, which leaves the text readable.
  bool RefuseEncrypted(const std::map<std::string, ManifestItem>& manifest,
                       const std::vector<std::string>& spine, std::optional<Diagnostic>& error) {
    if (!zip_->Has("META-INF/encryption.xml")) return false;
    std::optional<Diagnostic> ignored;
    const std::optional<std::string> bytes = Member("META-INF/encryption.xml", ignored);
    if (!bytes) return false;
    Document doc = ParseXml(*bytes, "META-INF/encryption.xml", false);
    if (!doc) return false;
    std::set<std::string> content;
    for (const auto& id : spine) {
      const auto item = manifest.find(id);
      if (item != manifest.end()) content.insert(item->second.path);
    }
    for (const auto& [id, item] : manifest) {
      if (IsXhtml(item.media_type) || item.media_type == "application/x-dtbncx+xml") {
        content.insert(item.path);
      }
    }
    std::string encrypted;
    ForEachElement(xmlDocGetRootElement(doc.get()), [&](const xmlNode* n) {
      if (LocalName(n) == "CipherReference" && encrypted.empty()) {
        const std::string path = Resolve("", Attribute(n, "URI")).path;
        if (content.count(path)) encrypted = path;
      }
      return encrypted.empty();
    });
    if (encrypted.empty()) return false;
    Refuse(error, "its text is encrypted (DRM; " + encrypted +
                      " is listed in META-INF/encryption.xml); only a book without DRM can be "
                      "made into a book for chitalka");
    return true;
  }

  std::string_view bytes_;
  std::string name_;
  std::optional<ZipArchive> zip_;
};

}  // namespace

SourceBook ReadEpub(std::string_view zip, const std::string& input_name,
                    std::optional<Diagnostic>& error) {
  return EpubReader(zip, input_name).Read(error);
}

}  // namespace book
