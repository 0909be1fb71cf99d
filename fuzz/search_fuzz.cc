// Fuzz target: the search's block scan against the byte-at-a-time walk.
//
// Input: the pattern's length, the document's length, how many probes, each probe's point, the
// largest read the source gives, then the pattern and a piece of text that is repeated to the
// document's length (so that documents cross the scan's blocks, up to half a megabyte).
// For every probe the first match at or after its point and the last before it are what the walk
// over the whole document says; a span that ends early holds no match that runs past it.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "viewer/text_search.h"

namespace fuzz {

int SearchOne(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const size_t pattern_length = in.Byte() % 64;
  const size_t document_length = in.U32() % (size_t{1} << 19);
  const size_t probes = in.Byte() % 16;
  std::vector<uint32_t> points;
  for (size_t i = 0; i < probes; ++i) points.push_back(in.U32());
  const size_t piece = in.U16();
  const viewer::SearchPattern pattern(in.Bytes(pattern_length));
  const std::string_view text = in.Rest();
  std::string document;
  if (!text.empty()) {
    while (document.size() < document_length) document += text;
    document.resize(document_length);
  }

  const std::vector<size_t> all = viewer::MatchesIn(document, pattern);
  pc::Stream stream(std::make_unique<PieceSource>(document, piece), pc::StreamMode::kText);
  viewer::DocumentSearch search(stream);
  const auto end = static_cast<int64_t>(document.size());
  for (const uint32_t point : points) {
    const auto from = static_cast<int64_t>(point % (document.size() + 1));
    const auto after = std::lower_bound(all.begin(), all.end(), static_cast<size_t>(from));
    const std::optional<int64_t> first = search.First(pattern, from, end, end);
    FUZZ_CHECK(first == (after == all.end() ? std::nullopt
                                            : std::optional<int64_t>(static_cast<int64_t>(*after))));
    const std::optional<int64_t> last = search.Last(pattern, 0, from, end);
    FUZZ_CHECK(last == (after == all.begin()
                            ? std::nullopt
                            : std::optional<int64_t>(static_cast<int64_t>(*(after - 1)))));
    // The text cut at the point: only the matches wholly before it.
    const std::vector<size_t> cut =
        viewer::MatchesIn(std::string_view(document).substr(0, static_cast<size_t>(from)), pattern);
    const std::optional<int64_t> in_cut = search.First(pattern, 0, from, from);
    FUZZ_CHECK(in_cut == (cut.empty() ? std::nullopt
                                      : std::optional<int64_t>(static_cast<int64_t>(cut.front()))));
  }
  return 0;
}

}  // namespace fuzz
