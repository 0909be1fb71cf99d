// The SAX events of an XML document as lines of text, from libxml2 and from XmlScan.
#include "support/xml_events.h"

#include <libxml/SAX2.h>

#include <algorithm>
#include <cstring>

#include "index/xml_input.h"
#include "index/xml_scan.h"

namespace book {
namespace {

// Every event as one line of text, with the line the parser said it stood at.
struct Trace {
  std::vector<std::string> events;
  // One of ctxt and scan is set, by the function that owns the trace, before the first event
  // arrives: Line() reads scan whenever ctxt is null, without checking it.
  xmlParserCtxtPtr ctxt = nullptr;
  const XmlScan* scan = nullptr;

  int Line() const { return ctxt ? xmlSAX2GetLineNumber(ctxt) : scan->Line(); }
  // A null name, such as an absent prefix, becomes "-", which keeps it apart from an empty string.
  static std::string Text(const xmlChar* s) {
    return s ? reinterpret_cast<const char*>(s) : "-";
  }
};

xmlSAXHandler Recorder() {
  xmlSAXHandler sax;
  // Handlers left null record nothing, so comments and processing instructions leave no event. The
  // magic number is what makes libxml2 call the namespace-aware handlers and serror.
  std::memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = [](void* self, const xmlChar* local, const xmlChar* prefix,
                          const xmlChar* uri, int, const xmlChar**, int count, int defaulted,
                          const xmlChar** attributes) {
    auto* trace = static_cast<Trace*>(self);
    std::string event = "<" + Trace::Text(local) + " " + Trace::Text(prefix) + " " +
                        Trace::Text(uri);
    // Each attribute takes five pointers: local name, prefix, URI, value start and value end. The
    // value has no terminating null, so its length is end minus start; the second attribute's
    // value lies between entries 8 and 9.
    for (int i = 0; i < count; ++i) {
      event += " [" + Trace::Text(attributes[5 * i]) + " " + Trace::Text(attributes[5 * i + 1]) +
               " " + Trace::Text(attributes[5 * i + 2]) + " =" +
               std::string(reinterpret_cast<const char*>(attributes[5 * i + 3]),
                           static_cast<size_t>(attributes[5 * i + 4] - attributes[5 * i + 3])) +
               "]";
    }
    event += " defaulted " + std::to_string(defaulted);
    trace->events.push_back(event + " @" + std::to_string(trace->Line()));
  };
  sax.endElementNs = [](void* self, const xmlChar* local, const xmlChar* prefix,
                        const xmlChar* uri) {
    auto* trace = static_cast<Trace*>(self);
    trace->events.push_back("</" + Trace::Text(local) + " " + Trace::Text(prefix) + " " +
                            Trace::Text(uri) + " @" + std::to_string(trace->Line()));
  };
  // The text is not null-terminated either. Each call becomes its own event, so text delivered in
  // two pieces differs from the same text in one.
  sax.characters = [](void* self, const xmlChar* text, int length) {
    auto* trace = static_cast<Trace*>(self);
    trace->events.push_back(
        "'" + std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length)) +
        "' @" + std::to_string(trace->Line()));
  };
  sax.serror = [](void* self, xmlErrorPtr e) {
    // Warnings are dropped, and neither message nor line is kept for an error.
    if (e && e->level >= XML_ERR_ERROR) static_cast<Trace*>(self)->events.push_back("error");
  };
  return sax;
}

}  // namespace

// Pushed as the book's readers push a document.
std::vector<std::string> Libxml2Events(std::string_view xml) {
  Trace trace;
  xmlSAXHandler sax = Recorder();
  // At most four bytes go in at creation, enough for libxml2 to detect the encoding; a shorter
  // document gives all it has, an empty one 0.
  const int head = static_cast<int>(std::min<size_t>(xml.size(), 4));
  trace.ctxt = xmlCreatePushParserCtxt(&sax, &trace, xml.data(), head, "t.xml");
  if (trace.ctxt == nullptr) return {"no parser"};
  xmlCtxtUseOptions(trace.ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  PushXml(trace.ctxt, xml, static_cast<size_t>(head), false);
  // Read after the push and before the context is freed, as the flag lives in the context.
  if (!trace.ctxt->wellFormed) trace.events.push_back("not well-formed");
  xmlFreeParserCtxt(trace.ctxt);
  return trace.events;
}

std::optional<std::vector<std::string>> ScanEvents(std::string_view xml) {
  Trace trace;
  XmlScan scan;
  trace.scan = &scan;
  // On false, events already recorded are dropped with the trace, so a caller gets no partial
  // list.
  if (!scan.ReadMadePlain(xml, Recorder(), &trace)) return std::nullopt;
  return trace.events;
}

}  // namespace book
