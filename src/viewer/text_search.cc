// Finding text in the document: the case folding of code page 866 and the block scan.
#include "viewer/text_search.h"

#include <array>
#include <bit>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace viewer {
namespace {

// How far each read of a block runs on past it, so that a match that starts near a block's end is
// still whole in the buffer (a pattern is at most 60 bytes, and more only with carriage returns
// inside it or a line end's blanks).
constexpr size_t kOverlapBytes = 4096;
// The vector loads look at up to this many bytes past the last one read.
constexpr size_t kPadBytes = 64;

constexpr std::array<uint8_t, 256> MakeFoldTable() {
  std::array<uint8_t, 256> fold{};
  for (int c = 0; c < 256; ++c) fold[c] = static_cast<uint8_t>(c);
  for (int c = 'A'; c <= 'Z'; ++c) fold[c] = static_cast<uint8_t>(c - 'A' + 'a');
  for (int c = 0x80; c <= 0x8F; ++c) fold[c] = static_cast<uint8_t>(c + 0x20);  // А..П to а..п
  for (int c = 0x90; c <= 0x9F; ++c) fold[c] = static_cast<uint8_t>(c + 0x50);  // Р..Я to р..я
  for (int c = 0xF0; c <= 0xF6; c += 2) fold[c] = static_cast<uint8_t>(c + 1);   // Ё Є Ї Ў
  // The screen shows a zero byte and the no-break space as blanks, and they are found as blanks.
  fold[0] = ' ';
  fold[0xFF] = ' ';
  return fold;
}

constexpr std::array<uint8_t, 256> kFold = MakeFoldTable();

static_assert(kFold[0x80] == 0xA0 && kFold[0x9F] == 0xEF && kFold[0xF0] == 0xF1);

// The stored bytes that fold to `folded`: never more than two, but for the blank's three.
struct Forms {
  uint8_t a;
  uint8_t b;
};

Forms FormsOf(uint8_t folded) {
  Forms forms{folded, folded};
  for (int c = 0; c < 256; ++c) {
    if (kFold[c] == folded && c != folded) forms.b = static_cast<uint8_t>(c);
  }
  return forms;
}

bool IsBlank(char c) { return kFold[static_cast<uint8_t>(c)] == ' '; }

// From bytes[k]: past the blanks that end a line, its line end and the blanks that indent the
// next, to the next line's first character; nothing unless a line end is there, or when the next
// line holds nothing but blanks (an empty line ends a paragraph). Carriage returns are passed over
// wherever they stand.
std::optional<size_t> PastLineEnd(const char* bytes, size_t n, size_t k) {
  while (k < n && (bytes[k] == '\r' || IsBlank(bytes[k]))) ++k;
  if (k == n || bytes[k] != '\n') return std::nullopt;
  ++k;
  while (k < n && (bytes[k] == '\r' || IsBlank(bytes[k]))) ++k;
  if (k == n || bytes[k] == '\n') return std::nullopt;
  return k;
}

// Whether pattern[j] begins a run of blanks with text on both sides of it, and where the run ends.
std::optional<size_t> InnerBlanksAt(const std::string& pattern, size_t j) {
  if (j == 0 || pattern[j] != ' ' || pattern[j - 1] == ' ') return std::nullopt;
  size_t end = j;
  while (end < pattern.size() && pattern[end] == ' ') ++end;
  if (end == pattern.size()) return std::nullopt;
  return end;
}

// Whether a match of `pattern` starts at bytes[i]; where it ends if so. Carriage returns are
// skipped. A run of blanks inside the pattern matches the same blanks within a line, or one line
// end (PastLineEnd). `pieces`, when given, gets the stretches of the match that stand on the rows,
// one for each line it runs over.
std::optional<size_t> MatchAt(const char* bytes, size_t n, size_t i, const std::string& pattern,
                              std::vector<MatchPiece>* pieces = nullptr) {
  if (bytes[i] == '\r') return std::nullopt;
  size_t k = i;
  size_t piece = i;
  for (size_t j = 0; j < pattern.size();) {
    if (const auto blanks_end = InnerBlanksAt(pattern, j)) {
      if (const auto next_line = PastLineEnd(bytes, n, k)) {
        if (pieces) pieces->push_back({piece, k});
        k = piece = *next_line;
        j = *blanks_end;
        continue;
      }
    }
    while (k < n && bytes[k] == '\r') ++k;
    if (k == n || kFold[static_cast<uint8_t>(bytes[k])] != static_cast<uint8_t>(pattern[j])) {
      return std::nullopt;
    }
    ++k;
    ++j;
  }
  if (pieces) pieces->push_back({piece, k});
  return k;
}

// Whether a carriage return stands anywhere in bytes[0, n) but right before a line feed: only
// then can a match lie across one, and need the slow way. The buffer is padded, so bytes[n] can be
// read; one at the very end counts as stray. With kLineFeeds, `line_feeds` gets where every line
// feed stands, found in the same pass, unless a stray return is found; without, a word's search
// pays nothing for it.
template <bool kLineFeeds>
bool HasStrayReturn(const char* bytes, size_t n, std::vector<uint32_t>* line_feeds) {
  size_t i = 0;
#if defined(__x86_64__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; i + 65 <= n; i += 64) {
    __m128i stray = _mm_setzero_si128();
    for (size_t k = i; k < i + 64; k += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k + 1));
      stray = _mm_or_si128(stray, _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(v, cr)));
      if constexpr (kLineFeeds) {
        for (auto mask = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
             mask != 0; mask &= mask - 1) {
          line_feeds->push_back(static_cast<uint32_t>(k) +
                                static_cast<uint32_t>(std::countr_zero(mask)));
        }
      }
    }
    if (_mm_movemask_epi8(stray) != 0) return true;
  }
#endif
  for (; i < n; ++i) {
    if (bytes[i] == '\r' && (i + 1 == n || bytes[i + 1] != '\n')) return true;
    if (kLineFeeds && bytes[i] == '\n') line_feeds->push_back(static_cast<uint32_t>(i));
  }
  return false;
}

// Whether the pattern has a run of blanks inside it, which may match a line end.
bool HasInnerBlanks(const std::string& pattern) {
  for (size_t j = 0; j < pattern.size(); ++j) {
    if (InnerBlanksAt(pattern, j)) return true;
  }
  return false;
}

// The starts in [0, starts) of the matches that run over a line end, in order, where no carriage
// return stands but before a line feed (`line_feeds`: where each stands). Such a match runs over
// its first line end at one of the pattern's inner runs of blanks, and the pattern's text before
// that run lies in the line right before the blanks that end it: each line end and each such run
// give the one place a match could start.
std::vector<size_t> LineEndMatches(const char* bytes, size_t n, size_t starts,
                                   const std::string& pattern,
                                   const std::vector<uint32_t>& line_feeds) {
  std::vector<size_t> found;
  std::vector<size_t> heads;  // the lengths of the text before each inner run, longest first
  std::array<bool, 256> ends_head{};  // the bytes a head's last character may be stored as
  for (size_t j = pattern.size(); j-- > 0;) {
    if (!InnerBlanksAt(pattern, j)) continue;
    heads.push_back(j);
    for (int c = 0; c < 256; ++c) {
      if (kFold[c] == static_cast<uint8_t>(pattern[j - 1])) ends_head[static_cast<size_t>(c)] = true;
    }
  }
  if (heads.empty()) return found;
  for (const uint32_t line_feed : line_feeds) {
    size_t line_end = line_feed;
    while (line_end > 0 && (bytes[line_end - 1] == '\r' || IsBlank(bytes[line_end - 1]))) {
      --line_end;
    }
    if (line_end >= starts + heads.front()) break;  // and so for every later line end
    if (line_end == 0 || !ends_head[static_cast<uint8_t>(bytes[line_end - 1])]) continue;
    for (const size_t head : heads) {
      if (head > line_end || line_end - head >= starts) continue;
      const size_t at = line_end - head;
      if (kFold[static_cast<uint8_t>(bytes[at])] == static_cast<uint8_t>(pattern.front()) &&
          std::memchr(bytes + at, '\n', head) == nullptr && MatchAt(bytes, n, at, pattern)) {
        found.push_back(at);
      }
    }
  }
  return found;
}

// Calls found(i) for each i in [0, starts) at which a match starts, in order, until it returns
// false. The bytes run to n; the buffer holds kPadBytes more that may be read but never match.
template <typename Found>
void ScanBlock(const char* bytes, size_t n, size_t starts, const std::string& pattern,
               Found found) {
  const size_t m = pattern.size();
  if (m == 0 || n < m) return;
  starts = std::min(starts, n);
  const bool over_line_ends_too = HasInnerBlanks(pattern);
  std::vector<uint32_t> line_feeds;
  if (over_line_ends_too ? HasStrayReturn<true>(bytes, n, &line_feeds)
                         : HasStrayReturn<false>(bytes, n, nullptr)) {
    for (size_t i = 0; i < starts; ++i) {
      if (MatchAt(bytes, n, i, pattern) && !found(i)) return;
    }
    return;
  }
  // A match that runs over a line end is found from the line ends. One within a line, with no
  // carriage return inside it, is m bytes in a row: the first and the last of its bytes that are
  // not blanks (a blank is stored in three ways) are tested for sixteen starts at once, and only
  // where both fit is the whole compared. Blanks alone are walked. The two kinds are told in
  // order.
  const size_t head_at = pattern.find_first_not_of(' ');
  if (head_at == std::string::npos) {
    for (size_t i = 0; i < starts; ++i) {
      if (MatchAt(bytes, n, i, pattern) && !found(i)) return;
    }
    return;
  }
  const size_t tail_at = pattern.find_last_not_of(' ');
  const std::vector<size_t> over_line_ends =
      over_line_ends_too ? LineEndMatches(bytes, n, starts, pattern, line_feeds)
                         : std::vector<size_t>();
  size_t next_over = 0;
  const auto report = [&](size_t at) {
    for (; next_over < over_line_ends.size() && over_line_ends[next_over] < at; ++next_over) {
      if (!found(over_line_ends[next_over])) return false;
    }
    return found(at);
  };
  starts = std::min(starts, n - m + 1);
  const auto first = FormsOf(static_cast<uint8_t>(pattern[head_at]));
  const auto last = FormsOf(static_cast<uint8_t>(pattern[tail_at]));
  const auto rest_matches = [&](size_t i) {
    for (size_t j = 0; j < m; ++j) {
      if (kFold[static_cast<uint8_t>(bytes[i + j])] != static_cast<uint8_t>(pattern[j])) {
        return false;
      }
    }
    return true;
  };
  size_t i = 0;
#if defined(__x86_64__)
  const __m128i first_a = _mm_set1_epi8(static_cast<char>(first.a));
  const __m128i first_b = _mm_set1_epi8(static_cast<char>(first.b));
  const __m128i last_a = _mm_set1_epi8(static_cast<char>(last.a));
  const __m128i last_b = _mm_set1_epi8(static_cast<char>(last.b));
  for (; i + 16 <= starts; i += 16) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + head_at));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + tail_at));
    const __m128i both = _mm_and_si128(
        _mm_or_si128(_mm_cmpeq_epi8(head, first_a), _mm_cmpeq_epi8(head, first_b)),
        _mm_or_si128(_mm_cmpeq_epi8(tail, last_a), _mm_cmpeq_epi8(tail, last_b)));
    for (auto mask = static_cast<uint32_t>(_mm_movemask_epi8(both)); mask != 0; mask &= mask - 1) {
      const size_t at = i + static_cast<size_t>(std::countr_zero(mask));
      if (rest_matches(at) && !report(at)) return;
    }
  }
#endif
  for (; i < starts; ++i) {
    const auto head = static_cast<uint8_t>(bytes[i + head_at]);
    const auto tail = static_cast<uint8_t>(bytes[i + tail_at]);
    if ((head == first.a || head == first.b) && (tail == last.a || tail == last.b) &&
        rest_matches(i) && !report(i)) {
      return;
    }
  }
  for (; next_over < over_line_ends.size(); ++next_over) {
    if (!found(over_line_ends[next_over])) return;
  }
}

}  // namespace

uint8_t FoldCase(uint8_t c) { return kFold[c]; }

SearchPattern::SearchPattern(std::string_view cp866) {
  for (const char c : cp866) {
    if (c == '\r' || c == '\n') continue;
    if (text_.size() == kMaxSearchChars) break;
    text_ += c;
    folded_ += static_cast<char>(kFold[static_cast<uint8_t>(c)]);
  }
}

DocumentSearch::DocumentSearch(pc::Stream& ftext) : ftext_(ftext) {}

DocumentSearch::~DocumentSearch() = default;

std::string_view DocumentSearch::Bytes(int64_t offset, size_t n) {
  const int64_t cached_end = cached_from_ + static_cast<int64_t>(cached_size_);
  const bool held = offset >= cached_from_ && offset <= cached_end &&
                    (offset + static_cast<int64_t>(n) <= cached_end || cached_to_end_);
  if (!held) {
    // The buffer is there only once something is searched for.
    if (!buffer_) buffer_.reset(new char[kBlockBytes + kOverlapBytes + kPadBytes]);
    // Read a whole block even for a little, since the next span asked for is usually the next.
    const size_t want = kBlockBytes + kOverlapBytes;
    size_t got = 0;
    cached_size_ = 0;
    cached_to_end_ = false;
    while (got < want) {
      const long read =
          ftext_.ReadStored(offset + static_cast<int64_t>(got), buffer_.get() + got, want - got);
      if (read < 0) {
        cached_from_ = -1;
        return {};
      }
      if (read == 0) {
        cached_to_end_ = true;
        break;
      }
      got += static_cast<size_t>(read);
    }
    cached_from_ = offset;
    cached_size_ = got;
    std::memset(buffer_.get() + got, '\n', kPadBytes);
  }
  const auto skip = static_cast<size_t>(offset - cached_from_);
  return {buffer_.get() + skip, std::min(n, cached_size_ - skip)};
}

std::optional<int64_t> DocumentSearch::First(const SearchPattern& pattern, int64_t from,
                                             int64_t to, int64_t text_end) {
  if (pattern.empty()) return std::nullopt;
  from = std::max<int64_t>(from, 0);
  for (int64_t block = from; block < to && block < text_end;
       block += static_cast<int64_t>(kBlockBytes)) {
    const auto span = static_cast<size_t>(
        std::min<int64_t>(text_end - block, static_cast<int64_t>(kBlockBytes + kOverlapBytes)));
    const std::string_view bytes = Bytes(block, span);
    if (bytes.empty()) return std::nullopt;
    const auto starts =
        static_cast<size_t>(std::min<int64_t>(to - block, static_cast<int64_t>(kBlockBytes)));
    std::optional<int64_t> match;
    ScanBlock(bytes.data(), bytes.size(), starts, pattern.folded(), [&](size_t i) {
      match = block + static_cast<int64_t>(i);
      return false;
    });
    if (match) return match;
  }
  return std::nullopt;
}

std::optional<int64_t> DocumentSearch::Last(const SearchPattern& pattern, int64_t from,
                                            int64_t to, int64_t text_end) {
  if (pattern.empty()) return std::nullopt;
  from = std::max<int64_t>(from, 0);
  to = std::min(to, text_end);
  // Blocks from the end back, each scanned forward for the last match it holds.
  for (int64_t end = to; end > from;) {
    const int64_t block = std::max<int64_t>(from, end - static_cast<int64_t>(kBlockBytes));
    const auto span = static_cast<size_t>(
        std::min<int64_t>(text_end - block, static_cast<int64_t>(kBlockBytes + kOverlapBytes)));
    const std::string_view bytes = Bytes(block, span);
    std::optional<int64_t> match;
    ScanBlock(bytes.data(), bytes.size(), static_cast<size_t>(end - block), pattern.folded(),
              [&](size_t i) {
                match = block + static_cast<int64_t>(i);
                return true;
              });
    if (match) return match;
    end = block;
  }
  return std::nullopt;
}

std::optional<int64_t> DocumentSearch::FindByte(uint8_t byte, int64_t from, int64_t to) {
  for (int64_t block = std::max<int64_t>(from, 0); block < to;) {
    const auto span =
        static_cast<size_t>(std::min<int64_t>(to - block, static_cast<int64_t>(kBlockBytes)));
    const std::string_view bytes = Bytes(block, span);
    if (const void* at = std::memchr(bytes.data(), byte, bytes.size())) {
      return block + (static_cast<const char*>(at) - bytes.data());
    }
    if (bytes.size() < span) return std::nullopt;
    block += static_cast<int64_t>(span);
  }
  return std::nullopt;
}

std::vector<size_t> MatchesIn(std::string_view bytes, const SearchPattern& pattern) {
  std::vector<size_t> starts;
  if (pattern.empty()) return starts;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (MatchAt(bytes.data(), bytes.size(), i, pattern.folded())) starts.push_back(i);
  }
  return starts;
}

std::vector<MatchPiece> PiecesOfMatch(std::string_view bytes, size_t start,
                                      const SearchPattern& pattern) {
  std::vector<MatchPiece> pieces;
  if (pattern.empty() || start >= bytes.size() ||
      !MatchAt(bytes.data(), bytes.size(), start, pattern.folded(), &pieces)) {
    return {};
  }
  return pieces;
}

}  // namespace viewer
