#include "viewer/page_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "pc/memory_source.h"

namespace viewer {
namespace {

// The rows a reader expects of a document of CR LF lines: each line without its CRs, in pieces
// of 78 characters (an empty line one empty row), zero bytes shown blank, padded to 78.
std::vector<std::string> ExpectedRows(const std::string& doc) {
  std::vector<std::string> rows;
  std::string line;
  auto flush = [&rows](const std::string& text) {
    for (size_t at = 0; at == 0 || at < text.size(); at += kRowChars) {
      std::string row = text.substr(at, kRowChars);
      std::replace(row.begin(), row.end(), '\0', ' ');
      rows.push_back(row + std::string(kRowChars - row.size(), ' ') + "\n");
    }
  };
  for (char c : doc) {
    if (c == '\r') continue;
    if (c == '\n') {
      flush(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) flush(line);
  return rows;
}

// Short lines, empty ones, lines of hundreds of rows (more than one entry holds), CRs and zero
// bytes inside long lines; every row read back in a shuffled order must be the expected one.
TEST(PageTextTest, EveryRowReadsBackInAnyOrder) {
  std::mt19937 random(7);
  std::string doc;
  for (int line = 0; line < 3000; ++line) {
    const int kind = static_cast<int>(random() % 100);
    const size_t length = kind < 2    ? 78 * 300 + random() % 200  // over 255 rows
                          : kind < 20 ? 79 + random() % 400
                          : kind < 25 ? 0
                                      : random() % 79;
    for (size_t i = 0; i < length; ++i) {
      const unsigned pick = random() % 200;
      doc += pick == 0 ? '\r' : pick == 1 ? '\0' : static_cast<char>('a' + pick % 26);
    }
    doc += "\r\n";
  }
  // From the start, and from a line in the middle.
  size_t middle = doc.size() / 2;
  while (doc[middle - 1] != '\n') ++middle;
  for (const size_t begin : {size_t{0}, middle}) {
    const std::vector<std::string> expected = ExpectedRows(doc.substr(begin));
    pc::Stream stream(std::make_unique<pc::MemorySource>(doc), pc::StreamMode::kText);
    PageText text;
    text.Load(stream, static_cast<int64_t>(begin), static_cast<int64_t>(doc.size()));
    ASSERT_EQ(text.size(), expected.size()) << begin;
    ASSERT_GT(expected.size(), 10'100u) << begin;
    // The first page, as the first paint reads it, then rows in a shuffled order, then the
    // paints' way again: 24 rows down from a place, and back up.
    std::vector<uint64_t> shuffled(expected.size());
    for (uint64_t r = 0; r < shuffled.size(); ++r) shuffled[r] = r;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    std::vector<uint64_t> order;
    for (uint64_t r = 0; r < 24; ++r) order.push_back(r);
    order.insert(order.end(), shuffled.begin(), shuffled.begin() + 3000);
    for (uint64_t r = 10'000; r < 10'024; ++r) order.push_back(r);
    for (uint64_t r = 10'024; r-- > 9'990;) order.push_back(r);
    for (uint64_t r : order) {
      ASSERT_EQ(std::string(text[r].data()), expected[r]) << begin << " row " << r;
    }
    EXPECT_EQ(std::string(text[expected.size()].data()), std::string(78, ' ') + "\n");
  }
}

// A chapter long enough to fill more than one block of entries, its lines with no CR but the one
// before the line feed (so they come in batches), among them lines of around 255 rows, which take
// more than one entry: rows at the edges of strides and blocks, and everywhere else by sample.
TEST(PageTextTest, RowsOfBatchedLinesReadBackAcrossBlocks) {
  // Line ends all alike or mixed: they take different ways to the buffer.
  for (const int lone_lf_every : {5, 1, 0}) {
    std::mt19937 random(11);
    std::string doc;
    for (size_t lines = 0; lines < 70'000; ++lines) {
      size_t length = random() % 90;
      if (lines % 9000 == 500) length = kRowChars * (254 + lines / 9000 % 4);  // 254 to 257 rows
      for (size_t i = 0; i < length; ++i) doc += static_cast<char>('a' + random() % 26);
      doc += lone_lf_every != 0 && lines % lone_lf_every == 0 ? "\n" : "\r\n";
    }
    const std::vector<std::string> expected = ExpectedRows(doc);
    pc::Stream stream(std::make_unique<pc::MemorySource>(doc), pc::StreamMode::kText);
    PageText text;
    text.Load(stream, 0, INT64_MAX);  // a lone line feed counts two: the size is no end here
    ASSERT_EQ(text.size(), expected.size()) << lone_lf_every;
    std::vector<uint64_t> rows = {0, expected.size() - 1};
    for (uint64_t edge = 1024; edge < expected.size(); edge += 1024) {
      for (uint64_t r = edge - 2; r < edge + 2; ++r) rows.push_back(r);
    }
    for (int i = 0; i < 3000; ++i) rows.push_back(random() % expected.size());
    for (uint64_t r : rows) {
      ASSERT_EQ(std::string(text[r].data()), expected[r]) << lone_lf_every << ", row " << r;
    }
  }
}

// Rows whose starts lie further apart than an entry can tell (17 MB of CRs between two lines).
TEST(PageTextTest, RowsFarApartAreFound) {
  std::string doc = "first\r\n" + std::string(size_t{17} << 20, '\r') + "second\r\n";
  for (int i = 0; i < 2000; ++i) doc += "l" + std::to_string(i) + "\r\n";
  const std::vector<std::string> expected = ExpectedRows(doc);
  pc::Stream stream(std::make_unique<pc::MemorySource>(doc), pc::StreamMode::kText);
  PageText text;
  text.Load(stream, 0, INT64_MAX);
  ASSERT_EQ(text.size(), expected.size());
  for (uint64_t r : {uint64_t{1999}, uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{1500}}) {
    EXPECT_EQ(std::string(text[r].data()), expected[r]) << "row " << r;
  }
}

// Only every 256th row's start is kept; the rows between are found again from it. Rows on both
// sides of every checkpoint, read as the keys read them (a screen down, then up one row at a
// time across the checkpoint, and a page back), whatever the lines: short ones that come in
// batches, lines of many rows that straddle checkpoints, lines with CRs inside, which are read
// the careful way.
TEST(PageTextTest, RowsOnBothSidesOfEveryCheckpointReadBackInTheKeysOrder) {
  struct Kind {
    const char* name;
    size_t long_every;  // a line of many rows every so many lines
    bool stray_crs;
  };
  for (const Kind kind : {Kind{"short lines", 0, false}, Kind{"long lines", 37, false},
                          Kind{"stray CRs", 11, true}}) {
    std::mt19937 random(5);
    std::string doc;
    for (size_t line = 0; line < 20'000; ++line) {
      size_t length = random() % 80;
      if (kind.long_every != 0 && line % kind.long_every == 0) length = 78 * 3 + random() % 500;
      for (size_t i = 0; i < length; ++i) {
        doc += kind.stray_crs && random() % 60 == 0 ? '\r' : static_cast<char>('a' + random() % 26);
      }
      doc += "\r\n";
    }
    const std::vector<std::string> expected = ExpectedRows(doc);
    pc::Stream stream(std::make_unique<pc::MemorySource>(doc), pc::StreamMode::kText);
    PageText text;
    text.Load(stream, 0, static_cast<int64_t>(doc.size()));
    ASSERT_EQ(text.size(), expected.size()) << kind.name;
    for (uint64_t edge = 256; edge + 24 < expected.size(); edge += 256) {
      std::vector<uint64_t> order;
      for (uint64_t r = edge; r < edge + 24; ++r) order.push_back(r);
      for (uint64_t top = edge; top-- > edge - 3;) {
        for (uint64_t r = top; r < top + 24; ++r) order.push_back(r);
      }
      for (uint64_t r = edge - 26; r < edge - 2; ++r) order.push_back(r);
      for (uint64_t r : order) {
        ASSERT_EQ(std::string(text[r].data()), expected[r]) << kind.name << ", row " << r;
      }
    }
  }
}

}  // namespace
}  // namespace viewer
