#include "pc/line_feeds.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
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
  const size_t chunks = (bytes.size() - 1) / kLineFeedChunk;
  Found found{chunks, {}};
  for (size_t c = 0; c < chunks; ++c) {
    std::vector<uint32_t> in_chunk;
    bool special = false;
    for (size_t i = c * kLineFeedChunk; i < (c + 1) * kLineFeedChunk; ++i) {
      if (bytes[i] == '\n') in_chunk.push_back(kOrigin + static_cast<uint32_t>(i) + 1);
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
  std::vector<uint32_t> line_starts(chunks * kLineFeedChunk + kLineFeedSlack);
  const LineFeeds result = find(bytes.data(), chunks, text, kOrigin, line_starts.data());
  line_starts.resize(result.count);
  return {result.chunks, line_starts};
}

// Chunks of letters with bytes set at given places, and the byte after them.
std::string Chunks(size_t chunks, std::vector<std::pair<size_t, char>> bytes, char after = 'x') {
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
  std::mt19937 random(20);
  for (int round = 0; round < 300; ++round) {
    std::string bytes(40 * kLineFeedChunk + 1, 'a');
    const unsigned cr_odds = 2 + random() % 60;  // from mostly CRs to mostly plain lines
    for (size_t i = 1; i < bytes.size(); ++i) {
      const unsigned pick = random() % 1000;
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

TEST(LineFeedsTest, TheBestFinderIsOneOfThem) {
  const auto finders = LineFeedFinders();
  ASSERT_FALSE(finders.empty());
  EXPECT_EQ(BestLineFeedFinder(), finders.back().second);
}

}  // namespace
}  // namespace pc
