// libxml2's errors without a parser, kept from standard error.
#include "index/xml_errors.h"

#include <libxml/globals.h>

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

}  // namespace book
