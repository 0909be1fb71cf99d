/*
 * Holds the vectorised line feed finders and line counters to plain walks over the same bytes, one
 * byte at a time. Each input is a string of whole 64-byte chunks plus one extra byte, since the
 * code under test reads one byte past its last chunk; for counters, the earlier part of an
 * unfinished line may come first. Hand-picked edge cases and seeded random bytes go through every
 * implementation the processor can run, in text and binary mode, and the answers must match the
 * walk's exactly. A last test ties the chosen finder and counter to the lists.
 */
#include "pc/line_feeds.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace pc {
namespace {

// Counted from this, so that a finder that leaves it out is caught.
constexpr uint32_t kOrigin = 1000;

struct Found {
  size_t chunks;
  std::vector<uint32_t> line_starts;
  friend bool operator==(const Found&, const Found&) = default;
};

// What a finder must answer, one byte at a time. `bytes` holds the chunks and the byte after them.
Found Model(const std::string& bytes, bool text) {
  // The byte after the chunks is taken off first: 129 bytes give 128 / 64 = 2 chunks.
  const size_t chunks = (bytes.size() - 1) / kLineFeedChunk;
  Found found{chunks, {}};
  for (size_t c = 0; c < chunks; ++c) {
    // Starts are gathered per chunk and kept only once the whole chunk has passed. In text mode a
    // stray CR at 70 therefore also drops a line feed at 80, leaving chunks at 1 and only the
    // starts from the first chunk.
    std::vector<uint32_t> in_chunk;
    bool special = false;
    for (size_t i = c * kLineFeedChunk; i < (c + 1) * kLineFeedChunk; ++i) {
      if (bytes[i] == '\n') in_chunk.push_back(kOrigin + static_cast<uint32_t>(i) + 1);
      // For the last byte of the last chunk, `i + 1` is the extra byte, so a CR there is judged by
      // what follows the chunks.
      special |= (bytes[i] == '\r' && bytes[i + 1] != '\n') || bytes[i] == '\x1A';
    }
    if (text && special) {
      found.chunks = c;
      break;
    }
    found.line_starts.insert(found.line_starts.end(), in_chunk.begin(), in_chunk.end());
  }
  return found;
}

Found Find(LineFeedFinder find, const std::string& bytes, bool text) {
  const size_t chunks = (bytes.size() - 1) / kLineFeedChunk;
  // Sized for the worst case, a line feed in every byte, plus the slack a finder may write beyond
  // its count; the resize below cuts it to the starts it reported.
  std::vector<uint32_t> line_starts(chunks * kLineFeedChunk + kLineFeedSlack);
  const LineFeeds result = find(bytes.data(), chunks, text, kOrigin, line_starts.data());
  line_starts.resize(result.count);
  return {result.chunks, line_starts};
}

// Chunks of letters with bytes set at given places, and the byte after them.
std::string Chunks(size_t chunks, std::vector<std::pair<size_t, char>> bytes, char after = 'x') {
  // Places in `bytes` count from the first chunk and must lie below chunks * 64; the byte after is
  // set by `after` alone.
  std::string s(chunks * kLineFeedChunk, 'a');
  for (auto [at, c] : bytes) s[at] = c;
  return s + after;
}

TEST(LineFeedsTest, EveryFinderAgreesWithTheByteWalkOnTheEdges) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"no line feeds", Chunks(3, {})},
      {"crlf inside a chunk", Chunks(2, {{10, '\r'}, {11, '\n'}, {100, '\r'}, {101, '\n'}})},
      {"cr ends a chunk, lf starts the next", Chunks(2, {{63, '\r'}, {64, '\n'}})},
      {"cr ends the last chunk, lf after it", Chunks(2, {{127, '\r'}}, '\n')},
      {"cr ends the last chunk, no lf after it", Chunks(2, {{5, '\n'}, {127, '\r'}})},
      {"stray cr in the second chunk", Chunks(3, {{5, '\n'}, {70, '\r'}, {80, '\n'}, {150, '\n'}})},
      {"cr cr lf", Chunks(2, {{20, '\r'}, {21, '\r'}, {22, '\n'}})},
      {"0x1A in the first byte", Chunks(2, {{0, '\x1A'}, {5, '\n'}})},
      {"0x1A in the last byte", Chunks(2, {{5, '\n'}, {127, '\x1A'}})},
      {"0x1A just after the last chunk", Chunks(2, {{5, '\n'}}, '\x1A')},
      {"lone line feeds", Chunks(2, {{0, '\n'}, {63, '\n'}, {64, '\n'}, {127, '\n'}})},
      {"every byte a line feed", std::string(3 * kLineFeedChunk + 1, '\n')},
      {"crlf pairs only",
       [] {
         std::string s;
         while (s.size() < 2 * kLineFeedChunk) s += "\r\n";
         // The extra byte is a CR with nothing behind it. It belongs to no chunk, so it must not
         // stop a finder in text mode.
         return s + '\r';
       }()},
  };
  for (const auto& [name, finder] : LineFeedFinders()) {
    for (const auto& c : cases) {
      for (const bool text : {true, false}) {
        EXPECT_EQ(Find(finder, c.bytes, text), Model(c.bytes, text))
            << name << ": " << c.name << (text ? " (text)" : " (binary)");
      }
    }
  }
}

// Bytes thick with line feeds and CRs, now and then a 0x1A: wherever the finders stop, what they
// list before it must be what the walk lists.
TEST(LineFeedsTest, EveryFinderAgreesWithTheByteWalkOnRandomBytes) {
  // A fixed seed gives the same bytes on every run, so a failing round can be repeated.
  std::mt19937 random(20);
  for (int round = 0; round < 300; ++round) {
    std::string bytes(40 * kLineFeedChunk + 1, 'a');
    const unsigned cr_odds = 2 + random() % 60;  // from mostly CRs to mostly plain lines
    // Starts at 1 because a line feed may rewrite the byte before it.
    for (size_t i = 1; i < bytes.size(); ++i) {
      const unsigned pick = random() % 1000;
      // Out of 1000 picks, 30 give a line feed, 1 to 30 a CR depending on the round, and one a
      // 0x1A.
      bytes[i] = pick < 30 ? '\n' : pick < 30 + cr_odds / 2 ? '\r' : pick == 999 ? '\x1A' : 'b';
      if (bytes[i] == '\n' && random() % 4 != 0) bytes[i - 1] = '\r';  // most lines end in CR LF
    }
    for (const auto& [name, finder] : LineFeedFinders()) {
      for (const bool text : {true, false}) {
        ASSERT_EQ(Find(finder, bytes, text), Model(bytes, text))
            << name << " round " << round << (text ? " (text)" : " (binary)");
      }
    }
  }
}

// What a counter must answer, one byte at a time: `bytes` holds the `behind` bytes of the line
// before p, the chunks, and the byte after them.
LineCount CountModel(const std::string& bytes, size_t behind, size_t width, uint64_t most_rows,
                     bool text) {
  const size_t chunks = (bytes.size() - behind - 1) / kLineFeedChunk;
  LineCount count;
  // Index into `bytes`, so 0 is the start of the line begun before p, while `next_line` counts
  // from p.
  size_t line_start = 0;  // in bytes
  size_t next_line = 0;
  for (size_t c = 0; c < chunks; ++c) {
    uint64_t lines = 0;
    uint64_t rows = 0;
    uint64_t crs = 0;
    bool special = false;
    // A trial copy: `line_start` moves only when the chunk is taken. A line running over several
    // chunks is measured whole in the chunk that holds its line feed.
    size_t start = line_start;
    for (size_t i = behind + c * kLineFeedChunk; i < behind + (c + 1) * kLineFeedChunk; ++i) {
      special |= (bytes[i] == '\r' && bytes[i + 1] != '\n') || bytes[i] == '\x1A';
      if (bytes[i] != '\n') continue;
      uint64_t chars = 0;
      // In text mode a CR takes no room in the row; in binary mode it counts as a character.
      for (size_t j = start; j < i; ++j) chars += !text || bytes[j] != '\r';
      for (size_t j = start; j < i; ++j) crs += bytes[j] == '\r';
      ++lines;
      // An empty line still takes one row. At width 78, 78 characters make 1 row, 79 make 78 / 78
      // + 1 = 2, and 157 make 156 / 78 + 1 = 3.
      rows += chars <= width ? 1 : (chars - 1) / width + 1;
      start = i + 1;
    }
    // Tested before `special`: a chunk that would pass the row limit is not taken, so a stray byte
    // in it does not matter.
    if (count.rows + rows > most_rows) break;
    if (text && special) {
      // Chunks already counted are given up too, as the answer is all or nothing.
      LineCount none;
      none.special = true;
      return none;
    }
    count.chunks = c + 1;
    count.lines += lines;
    count.rows += rows;
    // CRs of a line still open at the end of the chunk are left out until its line feed is
    // reached.
    if (lines > 0) {
      count.carriage_returns += crs;
      line_start = start;
      next_line = start - behind;
    }
  }
  if (count.lines == 0) return {count.chunks, 0, 0, 0, 0};
  count.next_line = next_line;
  if (!text) count.carriage_returns = 0;
  return count;
}

// As text, a mismatch shows every field of both answers in the failure message.
std::string Describe(const LineCount& c) {
  return "chunks " + std::to_string(c.chunks) + ", lines " + std::to_string(c.lines) + ", rows " +
         std::to_string(c.rows) + ", crs " + std::to_string(c.carriage_returns) + ", next line " +
         std::to_string(c.next_line) + (c.special ? ", special" : "");
}

std::string Count(LineCounter count, const std::string& bytes, size_t behind, size_t width,
                  uint64_t most_rows, bool text) {
  const size_t chunks = (bytes.size() - behind - 1) / kLineFeedChunk;
  // The pointer passed is p itself, with the `behind` bytes readable in front of it.
  return Describe(count(bytes.data() + behind, chunks, behind, width, most_rows, text));
}

TEST(LineFeedsTest, EveryCounterAgreesWithTheByteWalkOnTheEdges) {
  const std::string crlf_lines = [] {
    std::string s;
    while (s.size() < 4 * kLineFeedChunk) s += std::string(14, 'a') + "\r\n";
    // Each line is 16 bytes and one row, so a chunk holds 4 rows and all four hold 16. A limit of
    // 16 takes everything; 3 stops before the first chunk.
    return s.substr(0, 4 * kLineFeedChunk) + 'x';
  }();
  struct Case {
    const char* name;
    std::string bytes;
    size_t behind = 0;
    uint64_t most_rows = UINT64_MAX;
  } cases[] = {
      {"no line feeds", Chunks(3, {})},
      {"crlf inside a chunk", Chunks(2, {{10, '\r'}, {11, '\n'}, {100, '\r'}, {101, '\n'}})},
      {"cr ends a chunk, lf starts the next", Chunks(2, {{63, '\r'}, {64, '\n'}})},
      {"cr ends the last chunk, lf after it", Chunks(2, {{5, '\n'}, {127, '\r'}}, '\n')},
      {"cr ends the last chunk, no lf after it", Chunks(2, {{5, '\n'}, {127, '\r'}})},
      {"stray cr in the second chunk", Chunks(3, {{5, '\n'}, {70, '\r'}, {80, '\n'}})},
      {"cr cr lf", Chunks(2, {{20, '\r'}, {21, '\r'}, {22, '\n'}})},
      {"0x1A in the last byte", Chunks(2, {{5, '\n'}, {127, '\x1A'}})},
      {"0x1A just after the last chunk", Chunks(2, {{5, '\n'}}, '\x1A')},
      {"every byte a line feed", std::string(3 * kLineFeedChunk + 1, '\n')},
      {"a line of 78 characters and cr lf", Chunks(3, {{1, '\n'}, {80, '\r'}, {81, '\n'}})},
      {"a line of 79 characters and cr lf", Chunks(3, {{1, '\n'}, {81, '\r'}, {82, '\n'}})},
      {"a line of 78 characters and lf", Chunks(3, {{1, '\n'}, {80, '\n'}})},
      {"a line of 79 characters and lf", Chunks(3, {{1, '\n'}, {81, '\n'}})},
      {"a line of 157 characters", Chunks(4, {{1, '\n'}, {159, '\n'}})},
      {"a long line begun before", Chunks(2, {{100, '\n'}}), 0},
      {"a long line begun 40 bytes before", std::string(40, 'b') + Chunks(2, {{50, '\n'}}), 40},
      {"a line begun 40 bytes before, cr lf across p",
       std::string(39, 'b') + "\r" + Chunks(2, {{0, '\n'}, {9, '\n'}}), 40},
      {"a long line begun long before, lf first",
       std::string(200, 'b') + Chunks(2, {{0, '\n'}, {70, '\n'}}), 200},
      {"rows up to the most", crlf_lines, 0, 16},
      {"rows one short of a chunk's", crlf_lines, 0, 3},
      {"no rows at all", crlf_lines, 0, 0},
      {"a long line past the most rows", Chunks(4, {{1, '\n'}, {250, '\n'}}), 0, 3},
  };
  for (const auto& [name, counter] : LineCounters()) {
    for (const auto& c : cases) {
      for (const bool text : {true, false}) {
        // 64 is the least width a counter must accept, and 200 is wider than a chunk. The line of
        // 248 characters in the last case shows the difference: with the short line before it, it
        // makes 5 rows at width 78, past the limit of 3, but exactly 3 at width 200.
        for (const size_t width : {size_t{78}, size_t{64}, size_t{200}}) {
          EXPECT_EQ(Count(counter, c.bytes, c.behind, width, c.most_rows, text),
                    Describe(CountModel(c.bytes, c.behind, width, c.most_rows, text)))
              << name << ": " << c.name << (text ? " (text)" : " (binary)") << ", width " << width;
        }
      }
    }
  }
}

// Lines of every length up to a few rows, mostly CR LF, some lone line feeds, now and then a stray
// CR or a 0x1A, and a line begun before p: every counter must count as the walk does.
TEST(LineFeedsTest, EveryCounterAgreesWithTheByteWalkOnRandomLines) {
  std::mt19937 random(21);
  for (int round = 0; round < 400; ++round) {
    const size_t behind = random() % 3 == 0 ? 0 : random() % 300;
    std::string bytes(behind, 'b');
    // A quarter of the rounds have no stray bytes, so text mode counts get past them; in the
    // others 1 to 5 lines in 100 are picked for one.
    const unsigned odd_odds = random() % 4 == 0 ? 0 : 1 + random() % 5;  // of a stray byte a line
    while (bytes.size() < behind + 30 * kLineFeedChunk + 1) {
      const unsigned length = random() % 8 == 0 ? random() % 300 : random() % 90;
      std::string line(length, 'c');
      if (odd_odds != 0 && random() % 100 < odd_odds && length > 0) {
        // A CR landing last before a lone line feed just forms a CR LF pair, while before CR LF it
        // makes CR CR LF.
        line[random() % length] = random() % 2 == 0 ? '\r' : '\x1A';
      }
      bytes += line + (random() % 5 == 0 ? "\n" : "\r\n");
    }
    // Cuts the last line wherever it falls, so the chunks often end inside a line.
    bytes.resize(behind + 30 * kLineFeedChunk + 1);
    const uint64_t most_rows = random() % 2 == 0 ? UINT64_MAX : random() % 60;
    for (const auto& [name, counter] : LineCounters()) {
      for (const bool text : {true, false}) {
        ASSERT_EQ(Count(counter, bytes, behind, 78, most_rows, text),
                  Describe(CountModel(bytes, behind, 78, most_rows, text)))
            << name << " round " << round << (text ? " (text)" : " (binary)");
      }
    }
  }
}

TEST(LineFeedsTest, TheBestFinderIsOneOfThem) {
  const auto finders = LineFeedFinders();
  ASSERT_FALSE(finders.empty());
  // The list must end with the finder chosen for use.
  EXPECT_EQ(BestLineFeedFinder(), finders.back().second);
  const auto counters = LineCounters();
  ASSERT_EQ(counters.size(), finders.size());
  // Compared as text, since comparing the two `const char*` would compare addresses. Only when the
  // last counter is the avx2 one is a counter offered; otherwise the answer must be null.
  if (std::string_view(counters.back().first) == "avx2") {
    EXPECT_EQ(BestLineCounter(), counters.back().second);
  } else {
    EXPECT_EQ(BestLineCounter(), nullptr);
  }
}

}  // namespace
}  // namespace pc
