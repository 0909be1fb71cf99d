// Text from XHTML and HTML documents, as libxml2's SAX parsers give their events.
#include "index/xhtml_text.h"

#include <libxml/HTMLparser.h>
#include <libxml/SAX2.h>
#include <libxml/parser.h>

#include <cctype>
#include <cstring>

#include "index/paragraphs.h"
#include "index/xml_errors.h"
#include "index/xml_input.h"
#include "index/xml_scan.h"

namespace book {

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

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

namespace {

std::string_view View(const xmlChar* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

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
  // (Most elements have neither word list: they are told apart at once.)
  bool NoteReference() const {
    if (epub_type.empty() && role.empty()) return false;
    return HasWord(epub_type, {"noteref"}) || HasWord(role, {"doc-noteref"});
  }
  // A note, or a body of them.
  bool Notes() const {
    if (epub_type.empty() && role.empty()) return false;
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

bool IsTitleHeading(std::string_view name) {
  return name == "h1" || name == "h2" || name == "h3";
}

class XhtmlText {
 public:
  explicit XhtmlText(const XhtmlContext& context)
      : context_(context), path_(context.path), links_(*context.links),
        pending_at_start_(links_.pending.size()), paragraphs_(context.file) {}

  // Reads the document as XML and, should it not be well-formed (HTML entities, unclosed tags),
  // as HTML; or as HTML alone, as the context says.
  void Read(std::string_view bytes) {
    // Plain UTF-8 XML is read in one pass; libxml2 takes what that pass leaves.
    if (!context_.html && Scan(bytes)) {
      paragraphs_.SetTarget(nullptr);
      return;
    }
    if (context_.html || !Parse(bytes, false)) {
      Reset();
      Parse(bytes, true);
    }
    paragraphs_.SetTarget(nullptr);
  }

  DocumentText Text() && {
    return {std::move(parts_), std::move(document_title_), std::move(found_), images_};
  }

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
    nav_ = 0;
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

  bool Scan(std::string_view bytes) {
    Reset();
    XmlScan scan;
    scan_ = &scan;
    const bool read = scan.ReadMadePlain(bytes, XmlHandler(), this);
    scan_ = nullptr;
    return read;
  }

  // The events of a document read as XML, by libxml2 or in one pass.
  static xmlSAXHandler XmlHandler() {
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
    return sax;
  }

  bool Parse(std::string_view bytes, bool html) {
    const std::string& name = path_;
    Reset();
    if (!html) {
      xmlSAXHandler sax = XmlHandler();
      const int head = static_cast<int>(std::min<size_t>(bytes.size(), 4));
      ctxt_ = xmlCreatePushParserCtxt(&sax, this, bytes.data(), head, name.c_str());
      if (!ctxt_) return false;
      xmlCtxtUseOptions(ctxt_, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
      const StrayXmlErrors stray;  // a document not in the encoding it declares is read as HTML
      PushXml(ctxt_, bytes, static_cast<size_t>(head), false);
      const bool well_formed = ctxt_->wellFormed && !failed_ && !stray.conversion_failed();
      xmlFreeParserCtxt(ctxt_);
      ctxt_ = nullptr;
      return well_formed;
    }
    // The HTML parser gives its elements as SAX1 events.
    xmlSAXHandler sax = XmlHandler();
    sax.startElementNs = nullptr;
    sax.endElementNs = nullptr;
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
    // A page read on its own comes decoded to UTF-8 already, whatever its <meta> says.
    htmlCtxtUseOptions(ctxt_, HTML_PARSE_NONET | HTML_PARSE_RECOVER | HTML_PARSE_NOERROR |
                                  HTML_PARSE_NOWARNING |
                                  (context_.html ? HTML_PARSE_IGNORE_ENC : 0));
    {
      const StrayXmlErrors stray;
      PushXml(ctxt_, bytes, 0, true);
    }
    htmlFreeParserCtxt(ctxt_);
    ctxt_ = nullptr;
    return true;
  }

  int Line() const { return ctxt_ ? xmlSAX2GetLineNumber(ctxt_) : scan_ ? scan_->Line() : 0; }

  void Start(std::string_view name, const ElementAttributes& element) {
    const Kind kind = KindOf(name);
    open_.push_back({std::string(name)});
    if (name == "title" && open_.size() >= 2 && open_[open_.size() - 2].name == "head") {
      in_title_ = true;
    }
    if (name == "style" && ShownOnScreen(element.media)) in_style_ = true;
    if (name == "link" && context_.sheets && HasWord(Lower(element.rel), {"stylesheet"}) &&
        ShownOnScreen(element.media) && !element.href.empty()) {
      styles_.Add(context_.sheets->Rules(Resolve(DirectoryOf(path_), element.href).path));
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
    if (name == "nav") {
      open_.back().nav = true;
      ++nav_;
    }
    if (!element.id.empty()) {
      const auto it = context_.fragments->find(std::string(element.id));
      if (it != context_.fragments->end() && found_.insert(it->first).second) {
        paragraphs_.SetTarget(nullptr);
        const std::vector<std::string>& titles = it->second;
        parts_.push_back({titles.back(), {titles.begin(), titles.end() - 1}, "", {}});
        paragraphs_.SetTarget(&parts_.back().lines);
      }
    }
    if (skip_ > 0 || kind == Kind::kSkip || element.hidden ||
        (!styles_.empty() && styles_.Hides(name, element.classes, element.own_display))) {
      ++skip_;
      return;
    }
    if (notes_ > 0 || nav_ > 0) {
      // The notes' own links (back to the text), and a list of contents, are text as they stand.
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
      if (heading_ == 0 && context_.heading_parts) {
        paragraphs_.SetTarget(nullptr);
        parts_.push_back({});
        paragraphs_.SetTarget(&parts_.back().lines);
      }
      if (heading_++ == 0) heading_lines_.assign(1, "");
    }
  }

  void End() {
    if (open_.empty()) return;
    const Open open = std::move(open_.back());
    open_.pop_back();
    const std::string& name = open.name;
    if (name == "title") in_title_ = false;
    if (in_style_ && name == "style") {
      styles_.Add(DisplayRules(style_text_));
      style_text_.clear();
      in_style_ = false;
    }
    if (open.notes) --notes_;
    if (open.nav) --nav_;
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
    bool nav = false;
    bool link = false;   // the link whose text is gathered in link_text_
  };

  const XhtmlContext& context_;
  const std::string& path_;
  NoteLinks& links_;
  size_t pending_at_start_;
  HiddenStyles styles_;  // what the document's own and linked sheets hide
  bool in_style_ = false;
  std::string style_text_;
  Paragraphs paragraphs_;
  xmlParserCtxtPtr ctxt_ = nullptr;
  const XmlScan* scan_ = nullptr;
  std::vector<Part> parts_;
  std::vector<Open> open_;  // the open elements, innermost last
  int notes_ = 0;           // how many of them are notes
  int nav_ = 0;             // and how many are <nav>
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

}  // namespace

DocumentText ReadXhtml(std::string_view bytes, const XhtmlContext& context) {
  XhtmlText text(context);
  text.Read(bytes);
  return std::move(text).Text();
}

}  // namespace book
