// What libxml2 reports apart from any parser: that the bytes of a document are not in the
// encoding it declares (its conversion failed, and the input ended there). libxml2 would write
// that to standard error in its own words; while a StrayXmlErrors lives it is gathered here
// instead, so that the tool can say it in its own.
#pragma once

#include <libxml/xmlerror.h>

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

}  // namespace book
