// A well-formed XML document in UTF-8 read in one pass, with the SAX events libxml2's push parser
// would give for it: the same elements, the same text in the same pieces, the same line numbers.
// libxml2 walks text of letters beyond ASCII a character at a time through several calls, which
// makes the larger part of the time a book takes; most books are plain UTF-8 XML that needs none
// of that. A windows-1251 document, and one whose lines end in CR LF, are read in a plain form
// made first (see PlainXml). Whatever a document holds that this reader is not sure of (another
// encoding, a DTD of its own, CDATA, processing instructions, a lone carriage return, any fault)
// it leaves to libxml2 whole.
#pragma once

#include <libxml/parser.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace book {

// A document as the one pass reads it: UTF-8 with line feeds alone. libxml2 converts a
// windows-1251 document to UTF-8 as it is pushed, and reads each CR LF as one line feed, so its
// events for the document are those for this form but for two things kept beside it: where each
// push of the bytes as they were ends, and where in its text a CR stood that libxml2 stops at.
struct PlainXml {
  // The text, in room made for the longest it could be and never cleared: what is not written
  // is never touched.
  std::unique_ptr<char[]> room;
  std::string_view text;
  bool windows_1251 = false;      // converted from the windows-1251 its declaration names
  std::vector<size_t> push_ends;  // in text, the last one its size
  std::vector<size_t> crlf;       // the line feeds of text that were CR LF, in order
};

// The plain form of a document that is windows-1251 or has CR LF; nothing where the one pass
// could not give libxml2's events for it (a lone CR, a byte windows-1251 lacks, a push that ends
// between a CR and its LF, a BOM, a NUL).
std::optional<PlainXml> MakePlainXml(std::string_view xml);

class XmlScan {
 public:
  // Gives the document's events to sax's startElementNs, endElementNs and characters, with user as
  // their first argument; the namespaces an element declares are not passed (nb_namespaces 0).
  // Returns false, perhaps after giving some events, when the document is to be read by libxml2
  // instead: what the events went into must then be started afresh.
  bool Read(std::string_view xml, const xmlSAXHandler& sax, void* user);
  // The same for a document in its plain form.
  bool Read(const PlainXml& plain, const xmlSAXHandler& sax, void* user);
  // Either: a windows-1251 document, or one with a CR, made plain first.
  bool ReadMadePlain(std::string_view xml, const xmlSAXHandler& sax, void* user);

  // The line the parser stands at during an event, as xmlSAX2GetLineNumber would give it.
  int Line() const { return line_; }

 private:
  struct Namespace {
    std::string prefix;
    std::string uri;
  };
  struct Element {
    std::string_view qname;
    size_t namespaces;  // how many of namespaces_ were declared before it
  };

  bool Prolog();
  bool Declaration();
  bool Doctype();
  bool Comment();
  bool Content();
  bool Text();
  bool Reference();
  bool StartTag();
  bool EndTag();
  bool AttributeValue(std::string& out);
  bool ReferenceAt(size_t& at, char32_t& value, bool& predefined);
  const Namespace* Find(std::string_view prefix) const;
  bool ReadText(std::string_view xml, const xmlSAXHandler& sax, void* user);
  // The end of what the parser has been given when it comes to this place.
  void WaitFor(size_t end);
  size_t NextPushEnd() const;
  // How many of the CR LF line feeds stand in [from, to).
  size_t CrlfBetween(size_t from, size_t to) const;
  void Deliver(size_t from, size_t to);
  void Deliver(const char* text, size_t length);

  std::string_view s_;
  const xmlSAXHandler* sax_ = nullptr;
  void* user_ = nullptr;
  size_t p_ = 0;
  size_t available_ = 0;
  std::span<const size_t> push_ends_;  // empty: a megabyte at a time
  std::span<const size_t> crlf_;
  size_t next_crlf_ = 0;  // the first of crlf_ not before the text being read
  bool windows_1251_ = false;
  int line_ = 1;
  std::vector<Namespace> namespaces_;
  std::vector<Element> open_;
  // Scratch room for one tag: names and values as libxml2 gives them, each ended by a NUL.
  std::string names_;
  std::vector<const xmlChar*> attributes_;
};

}  // namespace book
