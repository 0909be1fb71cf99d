// A well-formed XML document in UTF-8 read in one pass, with the SAX events libxml2's push parser
// would give for it: the same elements, the same text in the same pieces, the same line numbers.
// libxml2 walks text of letters beyond ASCII a character at a time through several calls, which
// makes the larger part of the time a book takes; most books are plain UTF-8 XML that needs none
// of that. Whatever a document holds that this reader is not sure of (another encoding, a DTD of
// its own, CDATA, processing instructions, carriage returns, any fault) it leaves to libxml2 whole.
#pragma once

#include <libxml/parser.h>

#include <string>
#include <string_view>
#include <vector>

namespace book {

class XmlScan {
 public:
  // Gives the document's events to sax's startElementNs, endElementNs and characters, with user as
  // their first argument; the namespaces an element declares are not passed (nb_namespaces 0).
  // Returns false, perhaps after giving some events, when the document is to be read by libxml2
  // instead: what the events went into must then be started afresh.
  bool Read(std::string_view xml, const xmlSAXHandler& sax, void* user);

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
  // The end of what the parser has been given when it comes to this place.
  void WaitFor(size_t end);
  void Deliver(size_t from, size_t to);
  void Deliver(const char* text, size_t length);

  std::string_view s_;
  const xmlSAXHandler* sax_ = nullptr;
  void* user_ = nullptr;
  size_t p_ = 0;
  size_t available_ = 0;
  int line_ = 1;
  std::vector<Namespace> namespaces_;
  std::vector<Element> open_;
  // Scratch room for one tag: names and values as libxml2 gives them, each ended by a NUL.
  std::string names_;
  std::vector<const xmlChar*> attributes_;
};

}  // namespace book
