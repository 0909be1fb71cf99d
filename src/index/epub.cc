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
#include "index/xhtml_text.h"
#include "index/xml_errors.h"
#include "index/text_book.h"
#include "index/xml_input.h"
#include "index/zip_archive.h"

namespace book {
namespace {

// A null pointer gives an empty view. Otherwise the view borrows the characters from libxml2's
// tree and must not outlive the document.
std::string_view View(const xmlChar* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// ---- Small XML files, read whole ----

using Document = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// Recovery gives a tree even for malformed XML, and no network access is allowed for what a
// document refers to. Entity substitution is not asked for, so references can remain in the tree
// as nodes of their own, which GatherTitle has to handle.
constexpr int kXmlOptions =
    XML_PARSE_NONET | XML_PARSE_RECOVER | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// The HTML parser is a second try, used only if XML parsing gives no tree at all; a damaged
// document that XML recovery could partly read stays as that gave it. The result may be null, so
// callers test it before use.
Document ParseXml(const std::string& bytes, const std::string& name, bool html_too) {
  constexpr int kOptions = kXmlOptions;
  const StrayXmlErrors stray;
  xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), name.c_str(),
                                nullptr, kOptions);
  if (!doc && html_too) {
    doc = htmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), name.c_str(), "UTF-8",
                         HTML_PARSE_NONET | HTML_PARSE_RECOVER | HTML_PARSE_NOERROR |
                             HTML_PARSE_NOWARNING);
  }
  return Document(doc, xmlFreeDoc);
}

// What went wrong in reading a document that was read as far as it could be.
struct XmlFaults {
  std::optional<Diagnostic> first_error;  // the first error of the XML
  std::optional<Diagnostic> conversion;   // where its bytes stop being in the encoding declared
};

// The document as XML, and what went wrong on the way, each named as `file` with its line and
// the document as `declarer` ("the package").
Document ParseXml(const std::string& bytes, const std::string& file, std::string_view declarer,
                  XmlFaults& faults) {
  using Context = std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)>;
  // Two owners are needed: the context is freed when this function ends, while the tree it builds
  // belongs to the caller and is freed on its own.
  const Context ctxt(xmlNewParserCtxt(), xmlFreeParserCtxt);
  if (!ctxt) return Document(nullptr, xmlFreeDoc);
  struct Reading {
    XmlFaults& faults;
    const std::string& file;
  } reading{faults, file};
  // The error handler is a plain C callback and can capture nothing, so it finds its state through
  // this pointer. The state lives on the stack and has to last until parsing is over.
  ctxt->_private = &reading;
  // Errors reach the parser's own handler even where it is asked to print none; a document's
  // parser is given itself as the handler's data.
  ctxt->sax->serror = [](void* data, xmlErrorPtr e) {
    auto& reading = *static_cast<Reading*>(static_cast<xmlParserCtxtPtr>(data)->_private);
    // Warnings are passed over, and after the first real error the rest are dropped, since later
    // ones are often only its consequences.
    if (!e || e->level < XML_ERR_ERROR || reading.faults.first_error) return;
    // libxml2 ends its messages with a newline, which collapsing the spaces keeps out of the
    // diagnostic.
    reading.faults.first_error =
        Diagnostic{reading.file, e->line, CollapseSpaces(e->message ? e->message : "")};
  };
  const StrayXmlErrors stray;
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()),
                                    file.c_str(), nullptr, kXmlOptions);
  if (stray.conversion_failed()) faults.conversion = FailedConversion(bytes, file, declarer);
  // An error at or after the byte is that of the text cut short there.
  if (faults.conversion && faults.first_error &&
      faults.first_error->line >= faults.conversion->line) {
    faults.first_error.reset();
  }
  return Document(doc, xmlFreeDoc);
}

// A name such as opf:item becomes item, so elements are matched whatever prefix a book uses. The
// view points into the node.
std::string_view LocalName(const xmlNode* node) {
  std::string_view name = View(node->name);
  const size_t colon = name.find(':');  // the HTML parser keeps prefixes in the name
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The prefix is ignored here too, so asking for type also finds epub:type, and the first match in
// document order wins. A missing attribute and an empty one both give an empty string, which
// callers cannot tell apart.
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
        // Nested elements write into the same list, so text inside a span continues the current
        // line instead of starting another.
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
  // One empty line must be there from the start, because GatherTitle appends to the last line
  // without checking that there is one. A label of Part, a line break and One ends up as two
  // lines, which are then joined.
  std::vector<std::string> lines(1);
  GatherTitle(node, lines);
  return JoinedTitle(lines);
}

// Walks in document order over the given node, the siblings after it and all they contain; a null
// node is an empty walk. Returning false skips the inside of one element but not its siblings, so
// a visitor that has found what it wants must guard itself against later calls.
template <typename Visit>
void ForEachElement(const xmlNode* node, Visit&& visit) {
  for (const xmlNode* n = node; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (!visit(n)) continue;  // false: do not go inside
    ForEachElement(n->children, visit);
  }
}

// ---- The navigation ----

struct NavEntry {
  // An empty fragment makes the entry stand for the document as a whole, and otherwise it names a
  // place inside it.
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
    // Padding both sides with spaces matches a whole word in a list: "frontmatter toc" counts,
    // "toc-brief" does not.
    if (!toc && (" " + type + " ").find(" toc ") != std::string::npos) toc = n;
    return false;
  });
  if (!toc) toc = first;
  std::vector<NavEntry> entries;
  if (!toc) return entries;
  // Nested lists come out as one flat list in reading order, so parts and their chapters simply
  // follow each other. A label that is no link, or has an empty href, gives no entry.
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
        // Adds to a set that may already hold documents named by the package's own references, so
        // it must not be cleared here. The fragment is dropped: the whole document counts as
        // notes.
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
    // Lists of pages and of other items are skipped whole, so that nothing in them is taken for a
    // chapter.
    if (LocalName(n) == "pageList" || LocalName(n) == "navList") return false;
    if (LocalName(n) != "navPoint") return true;
    NavEntry entry;
    // Looks at direct children alone; a deeper search would let the label of a nested point
    // overwrite that of its parent.
    for (const xmlNode* c = n->children; c; c = c->next) {
      if (c->type != XML_ELEMENT_NODE) continue;
      if (LocalName(c) == "navLabel") entry.title = TitleOf(c);
      if (LocalName(c) == "content") entry.target = Resolve(dir, Attribute(c, "src"));
    }
    // A point without a target is left out, but the walk still goes inside it, so the points
    // nested there are kept.
    if (!entry.target.path.empty()) entries.push_back(std::move(entry));
    return true;  // nested points follow their parent
  });
  return entries;
}


// The style sheets a book's documents link, each read from the archive once.
class ArchiveSheets : public LinkedSheets {
 public:
  // Keeps a reference, so the archive must outlive this object.
  explicit ArchiveSheets(const ZipArchive& zip) : zip_(zip) {}

  const std::vector<DisplayRule>& Rules(const std::string& path) override {
    // The empty list is stored before the sheet is read, so a sheet that is missing or damaged is
    // remembered as having no rules and is not tried again. References already handed out stay
    // good as more sheets are added, because a std::map does not move its elements.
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

// Decides both which spine documents are read for text and which encrypted files make a book
// unreadable, so a type added here changes both.
bool IsXhtml(const std::string& media_type) {
  return media_type == "application/xhtml+xml" || media_type == "text/html" ||
         media_type == "application/xml";
}

// The path is already resolved against the package's directory, so it can be looked up in the
// archive as it stands. The properties are a list of words parted by spaces.
struct ManifestItem {
  std::string path;
  std::string media_type;
  std::string properties;
};

// Reads one book through a single call of Read, which opens the archive first because the helpers
// below use it without checking. On refusal the error is set and an empty book is returned. The
// input bytes are only borrowed and must last as long as the reader.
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
        // The first rootfile with a usable path wins and later ones are ignored. Its path is
        // counted from the root of the archive, hence the empty directory passed to Resolve.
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
    XmlFaults package_faults;
    Document opf = ParseXml(*package, name_ + ":" + package_path, "the package", package_faults);
    if (!opf) {
      // With no tree and no recorded fault there is nothing for RefusePackage to quote, and it
      // would dereference an empty optional, so this case has its own message.
      if (!package_faults.conversion && !package_faults.first_error) {
        return Refuse(error, package_path + ": not XML that can be read");
      }
      return RefusePackage(error, package_faults);
    }
    const std::string package_dir = DirectoryOf(package_path);

    std::map<std::string, ManifestItem> manifest;
    std::vector<std::string> spine;
    std::set<std::string> auxiliary;  // spine items read apart from the book's flow (notes)
    std::string ncx_id;
    NoteLinks links;
    ArchiveSheets sheets(*zip_);
    // One walk collects everything, recognising elements by name and not by their parent. An id
    // that occurs twice in the manifest keeps its later item. The spine holds ids, which may have
    // no manifest item and are looked up again when the documents are read.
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

    // Has to come after the walk, which fills the manifest and spine it checks, and before any
    // document is read, since encrypted bytes would be taken for text.
    if (RefuseEncrypted(manifest, spine, error)) return {};

    std::vector<NavEntry> nav;
    // The map is ordered by id, so of several items marked nav the one with the lowest id is used.
    // The loop ends there even if that item cannot be read; the entries then stay empty and the
    // NCX is tried. A failure here does not refuse the book, as titles can also come from
    // headings.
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
      // The spine's toc attribute names the NCX by id; where that leads nowhere, the first item of
      // the NCX media type is taken instead.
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
        // An unreadable document costs its own text and a warning, and the rest of the book goes
        // on.
        book.warnings.push_back(*missing);
        continue;
      }
      // What the navigation says of this document: its own titles (a part's and its first
      // chapter's may both point at its start), and the places inside it.
      std::vector<std::string> own_titles;
      std::map<std::string, std::vector<std::string>> fragments;
      for (const auto& entry : nav) {
        if (entry.target.path != path) continue;
        if (entry.target.fragment.empty()) {
          own_titles.push_back(entry.title);
        } else {
          fragments[entry.target.fragment].push_back(entry.title);
        }
      }
      std::optional<std::string> own_title;
      // With Part One and Chapter 1 both pointing at the start of a document, the last, Chapter 1,
      // titles its text. Part One goes into titles_before and becomes a chapter of its own without
      // lines.
      if (!own_titles.empty()) own_title = own_titles.back();
      // The number is taken before the name is added, so it is the index of the entry pushed next.
      // Index 0 is the book itself, and the first document read gets 1.
      const auto file = static_cast<uint32_t>(book.files.size());
      book.files.push_back(name_ + ":" + path);
      XhtmlContext context;
      context.file = file;
      context.path = path;
      // The places belong to this document alone and are built anew each time round, whereas the
      // note links and the style sheets are shared by all documents of the book.
      context.fragments = &fragments;
      context.links = &links;
      context.sheets = &sheets;
      DocumentText text = ReadXhtml(*bytes, context);
      images += text.images;
      if (!own_title) {
        // A place the navigation names but the document lacks is its start.
        for (const auto& entry : nav) {
          if (entry.target.path == path && !entry.target.fragment.empty() &&
              !text.found.count(entry.target.fragment)) {
            own_title = entry.title;
            break;
          }
        }
      }
      std::vector<Part>& parts = text.parts;
      // Relies on there being at least one part, even for a document without text.
      parts.front().nav_title = own_title;
      if (!own_titles.empty()) {
        parts.front().titles_before.assign(own_titles.begin(), own_titles.end() - 1);
      }
      const std::string document_title = CollapseSpaces(text.title);
      for (Part& part : parts) {
        // Runs before the test for text below, so a title standing in front of an empty part is
        // still kept.
        for (const std::string& title : part.titles_before) {
          if (title.empty()) continue;
          const SourcePlace place = part.lines.empty() ? SourcePlace{file, 1}
                                                       : part.lines.front().place;
          book.chapters.push_back({title, place, {}});
        }
        const bool has_text = HasText(part.lines);
        // A part without text survives only if the navigation gives it a title.
        if (!has_text && (!part.nav_title || part.nav_title->empty())) continue;
        // A book's contents name its chapters; text they leave out that has no heading either
        // is the rest of the chapter before it, which a maker split into another file. What the
        // spine keeps out of the flow (notes) is never that.
        if (&part == &parts.front() && !part.nav_title && part.heading.empty() && !nav.empty() &&
            !book.chapters.empty() && !auxiliary.count(id)) {
          std::vector<SourceLine>& lines = book.chapters.back().lines;
          if (!lines.empty() && !lines.back().text.empty()) {
            // An empty line keeps the last paragraph of one file from running into the first of
            // the next, and none is added where one is already there. The part surely has lines
            // here: it has no navigation title, so without text it would have been skipped above.
            lines.push_back({"", part.lines.front().place});
          }
          lines.insert(lines.end(), std::make_move_iterator(part.lines.begin()),
                       std::make_move_iterator(part.lines.end()));
          continue;
        }
        SourceChapter chapter;
        // The navigation's title comes first, then the heading in the text, then the document's
        // title element, and last a title made from the file name.
        chapter.title = part.nav_title && !part.nav_title->empty() ? *part.nav_title
                        : !part.heading.empty()                    ? part.heading
                        : !document_title.empty()                  ? document_title
                                              : TitleFromFileName(path, InputEncoding::kUtf8);
        // The place must be taken before the lines are moved out of the part on the next step.
        chapter.title_place = part.lines.empty() ? SourcePlace{file, 1} : part.lines.front().place;
        chapter.lines = std::move(part.lines);
        // Needs the title and the lines both in place, as it compares the one with the other.
        DropRepeatedTitle(chapter);
        book.chapters.push_back(std::move(chapter));
      }
    }
    if (book.chapters.empty()) {
      // A package read only in part may have lost its spine: what cut it short is the cause.
      if (package_faults.conversion || package_faults.first_error) {
        return RefusePackage(error, package_faults);
      }
      return Refuse(error, "no text in the documents of its spine");
    }
    // Read in part, the package may have lost documents of the spine: it is said.
    if (const auto& cut = package_faults.conversion) {
      book.warnings.push_back({cut->file, cut->line, cut->text + ": read up to it"});
    }
    if (const auto& first = package_faults.first_error) {
      book.warnings.push_back({first->file, first->line,
                               "not well-formed XML (" + first->text +
                                   "); read as far as it could be"});
    }
    // Waits until all chapters are gathered and joined, because a note may stand in a document
    // later in the spine than the mark that leads to it.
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

  // The package could not be read for what its faults say: the first of them, in its place.
  SourceBook RefusePackage(std::optional<Diagnostic>& error, const XmlFaults& faults) {
    // At least one of the faults must be set. If both are, ParseXml has made sure that the XML
    // error lies before the conversion fault, so it is the first.
    const Diagnostic& fault = faults.first_error ? *faults.first_error : *faults.conversion;
    error = Diagnostic{fault.file, fault.line,
                       "not an EPUB package that can be read: " + fault.text};
    return {};
  }

  // The error is written only on failure. Callers that can do without the file pass a throwaway
  // diagnostic, so that the book is not refused for it.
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
    // A list that cannot be read or parsed does not refuse the book; it is then read as if nothing
    // were encrypted.
    if (!bytes) return false;
    Document doc = ParseXml(*bytes, "META-INF/encryption.xml", false);
    if (!doc) return false;
    std::set<std::string> content;
    // Spine items count whatever their media type, and the loop below adds XHTML and NCX items
    // that the spine does not name. Fonts and images outside the spine stay out of the set.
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
        // An encrypted font is not in the set and is passed over; the first text document found
        // ends the search and is named in the message.
        if (content.count(path)) encrypted = path;
      }
      return encrypted.empty();
    });
    if (encrypted.empty()) return false;
    // The empty book that Refuse returns is not needed here: the caller returns its own on true.
    Refuse(error, "its text is encrypted (DRM; " + encrypted +
                      " is listed in META-INF/encryption.xml); only a book without DRM can be "
                      "made into a book for chitalka");
    return true;
  }

  std::string_view bytes_;
  std::string name_;
  // Empty until Read has opened the archive; Member and RefuseEncrypted must not be called before
  // that.
  std::optional<ZipArchive> zip_;
};

}  // namespace

// The reader is a temporary that lasts for this one call, so no state passes from one book to the
// next.
SourceBook ReadEpub(std::string_view zip, const std::string& input_name,
                    std::optional<Diagnostic>& error) {
  return EpubReader(zip, input_name).Read(error);
}

}  // namespace book
