// libxml2's errors without a parser, kept from standard error.
#include "index/xml_errors.h"

#include <libxml/globals.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "index/encoding.h"
#include "index/xml_input.h"

namespace book {

StrayXmlErrors::StrayXmlErrors()
    : previous_(xmlStructuredError), previous_context_(xmlStructuredErrorContext) {
  xmlSetStructuredErrorFunc(this, Record);
}

StrayXmlErrors::~StrayXmlErrors() { xmlSetStructuredErrorFunc(previous_context_, previous_); }

void StrayXmlErrors::Record(void* self, xmlErrorPtr error) {
  // A parser's own errors reach its handlers, or nothing where it was asked to say none; only
  // what has no parser comes here, and is said by the tool or not at all.
  if (!error || error->ctxt) return;
  if (error->domain == XML_FROM_I18N ||
      (error->domain == XML_FROM_IO && error->code == XML_IO_ENCODER)) {
    static_cast<StrayXmlErrors*>(self)->conversion_failed_ = true;
  }
}

Diagnostic FailedConversion(std::string_view xml, const std::string& file,
                            std::string_view declarer) {
  const std::string declared = DeclaredEncoding(xml);
  size_t bad = 0;
  if (declared.empty() || IconvToUtf8(xml, declared, bad)) {
    return Diagnostic{file, 0, "not in the encoding it declares"};
  }
  char byte[8];
  std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(static_cast<uint8_t>(xml[bad])));
  const int line = 1 + static_cast<int>(std::count(
                           xml.begin(), xml.begin() + static_cast<ptrdiff_t>(bad), '\n'));
  return Diagnostic{file, line,
                    "byte " + std::string(byte) + " is not " + declared + ", which " +
                        std::string(declarer) + " declares"};
}

}  // namespace book
