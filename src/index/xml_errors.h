// What libxml2 reports apart from any parser: that the bytes of a document are not in the
// encoding it declares (its conversion failed, and the input ended there). libxml2 would write
// that to standard error in its own words; while a StrayXmlErrors lives it is gathered here
// instead, so that the tool can say it in its own.
#pragma once

#include <libxml/xmlerror.h>

#include <string>
#include <string_view>

#include "index/diagnostic.h"

namespace book {

class StrayXmlErrors {
 public:
  StrayXmlErrors();
  ~StrayXmlErrors();
  StrayXmlErrors(const StrayXmlErrors&) = delete;
  StrayXmlErrors& operator=(const StrayXmlErrors&) = delete;

  // Whether the conversion from the document's encoding failed: what follows was not read.
  bool conversion_failed() const { return conversion_failed_; }

 private:
  static void Record(void* self, xmlErrorPtr error);

  xmlStructuredErrorFunc previous_;
  void* previous_context_;
  bool conversion_failed_ = false;
};

// Where the bytes of a document whose conversion failed stop being in the encoding it declares,
// in the tool's words: the line and the byte ("byte 0x81 is not windows-1252, which the book
// declares"); `declarer` names the document as the message does.
Diagnostic FailedConversion(std::string_view xml, const std::string& file,
                            std::string_view declarer);

}  // namespace book
