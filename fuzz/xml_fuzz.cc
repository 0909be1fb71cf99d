// Fuzz target: the book maker's own XML reader against libxml2 on any bytes.
//
// Input: a document. Where the reader takes it (rather than leaving it to libxml2), libxml2 must
// give the same events, in the same pieces of text, at the same lines, and find it well-formed:
// the books made from it depend on that.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "support/xml_events.h"

namespace fuzz {

int XmlOne(const uint8_t* data, size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  const auto scanned = book::ScanEvents(xml);
  if (!scanned) return 0;
  const std::vector<std::string> expected = book::Libxml2Events(xml);
  if (expected != *scanned) {
    const size_t n = std::max(expected.size(), scanned->size());
    for (size_t i = 0; i < n; ++i) {
      const char* mine = i < scanned->size() ? (*scanned)[i].c_str() : "(none)";
      const char* theirs = i < expected.size() ? expected[i].c_str() : "(none)";
      if (std::string_view(mine) != theirs) {
        std::fprintf(stderr, "event %zu: libxml2 %s, own reader %s\n", i, theirs, mine);
        break;
      }
    }
  }
  FUZZ_CHECK(expected == *scanned);
  return 0;
}

}  // namespace fuzz
