#include "pc/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "pc/memory_source.h"
#include "support/piece_source.h"

namespace pc {
namespace {

using test_support::PieceSource;

Stream TextStream(std::string bytes) {
  return MemoryStream(std::move(bytes), StreamMode::kText);
}

// A source failing every read at or after `fail_from`.
std::unique_ptr<MemorySource> FailingFrom(std::string bytes, int64_t fail_from) {
  auto source = std::make_unique<MemorySource>(std::move(bytes));
  source->FailReads(fail_from, INT64_MAX);
  return source;
}

// Each line Gets returns with a limit, and the position after it.
struct Line {
  std::string text;
  int64_t position_after;
};

std::vector<Line> ReadLines(Stream& s, int limit) {
  std::vector<Line> lines;
  std::vector<char> buf(static_cast<size_t>(limit));
  while (s.Gets(buf.data(), limit) != nullptr) lines.push_back({buf.data(), s.Tell()});
  return lines;
}

TEST(StreamTest, TextModeLinesAndPositions) {
  struct Case {
    const char* name;
    std::string bytes;
    int limit;
    std::vector<Line> lines;
  } cases[] = {
      {"crlf lines", "ab\r\ncd\r\n", 80, {{"ab\n", 4}, {"cd\n", 8}}},
      {"no final break", "ab\r\ncd", 80, {{"ab\n", 4}, {"cd", 6}}},
      {"stray cr dropped", "a\rb\r\n", 80, {{"ab\n", 4}}},  // the dropped CR is not counted
      {"lf alone counts two", "ab\ncd\n", 80, {{"ab\n", 4}, {"cd\n", 8}}},
      {"limit cuts", "abcdef\r\n", 4, {{"abc", 3}, {"def", 6}, {"\n", 8}}},
      {"eof byte stops",
       "ab\r\n\x1A"
       "cd\r\n",
       80,
       {{"ab\n", 4}}},
      {"eof byte mid line",
       "ab\x1A"
       "cd",
       80,
       {{"ab", 2}}},
      {"empty file", "", 80, {}},
      {"empty lines", "\r\n\r\n", 80, {{"\n", 2}, {"\n", 4}}},
  };
  for (auto& c : cases) {
    Stream s = TextStream(c.bytes);
    const auto lines = ReadLines(s, c.limit);
    ASSERT_EQ(lines.size(), c.lines.size()) << c.name;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].text, c.lines[i].text) << c.name << " line " << i;
      EXPECT_EQ(lines[i].position_after, c.lines[i].position_after) << c.name << " line " << i;
    }
    EXPECT_TRUE(s.Eof()) << c.name;
    EXPECT_FALSE(s.Error()) << c.name;
  }
}

TEST(StreamTest, EndOfFileByteHoldsUntilASeek) {
  Stream s = TextStream(
      "ab\r\n\x1A"
      "cd\r\n\x1A"
      "ef");
  char buf[80];
  ASSERT_NE(s.Gets(buf, 80), nullptr);
  EXPECT_EQ(s.Gets(buf, 80), nullptr);
  EXPECT_EQ(s.Tell(), 4);  // stays at the 0x1A
  EXPECT_EQ(s.Gets(buf, 80), nullptr);
  // From before it, reading stops at it again.
  ASSERT_EQ(s.Seek(0), 0);
  EXPECT_FALSE(s.Eof());
  EXPECT_EQ(ReadLines(s, 80).size(), 1u);
  // From beyond it, reading goes on to the next one.
  ASSERT_EQ(s.Seek(5), 0);
  EXPECT_EQ(s.Tell(), 5);
  const auto lines = ReadLines(s, 80);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "cd\n");
  EXPECT_EQ(lines[0].position_after, 9);
  ASSERT_EQ(s.Seek(10), 0);
  EXPECT_EQ(ReadLines(s, 80)[0].text, "ef");
}

TEST(StreamTest, SeekSetsThePositionAndReadsFromThere) {
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "line " + std::to_string(i) + "\r\n";
  Stream s = TextStream(big);
  const int64_t offset = static_cast<int64_t>(big.find("line 15000"));
  ASSERT_EQ(s.Seek(offset), 0);
  EXPECT_EQ(s.Tell(), offset);
  char buf[80];
  ASSERT_NE(s.Gets(buf, 80), nullptr);
  EXPECT_STREQ(buf, "line 15000\n");
  EXPECT_EQ(s.Tell(), offset + 12);
  ASSERT_EQ(s.Seek(0), 0);
  ASSERT_NE(s.Gets(buf, 80), nullptr);
  EXPECT_STREQ(buf, "line 0\n");
  EXPECT_EQ(s.Seek(-1), -1);
}

TEST(StreamTest, BinaryModeKeepsEveryByte) {
  const std::string bytes("\x01\x00\x00\x00\r\n\x1A\xFF", 8);
  Stream s(std::make_unique<MemorySource>(bytes), StreamMode::kBinary);
  int32_t values[3] = {0, 0, 0};
  EXPECT_EQ(s.Read(values, 4, 3), 2u);  // 8 bytes: two whole values
  EXPECT_EQ(values[0], 1);
  int32_t second;
  std::memcpy(&second, bytes.data() + 4, 4);
  EXPECT_EQ(values[1], second);
  EXPECT_EQ(s.Tell(), 8);
  EXPECT_TRUE(s.Eof());
}

// Collects what SkipLines reports.
struct Rows : RowSink {
  void RowStart(int64_t physical_offset, bool continues_line) override {
    starts.push_back(physical_offset);
    continues.push_back(continues_line);
  }
  void LineSpoiled() override { ++spoiled; }
  std::vector<int64_t> starts;
  std::vector<bool> continues;
  int spoiled = 0;
};

// Keeps the start of every `every`th row only, and lets SkipLines count the others.
struct SparseRows : RowSink {
  explicit SparseRows(uint64_t every) : every(every) {}
  uint64_t RowsToPass() const override { return (every - rows % every) % every; }
  void PassRows(uint64_t count) override {
    EXPECT_LE(count, RowsToPass());
    rows += count;
  }
  void RowStart(int64_t physical_offset, bool /*continues_line*/) override {
    if (rows % every == 0) kept.push_back(physical_offset);
    ++rows;
  }
  void LineSpoiled() override { ADD_FAILURE() << "no read error here"; }
  uint64_t every;
  uint64_t rows = 0;
  std::vector<int64_t> kept;
};

// The starts a SparseRows must keep, from every row's.
std::vector<int64_t> EveryNth(const std::vector<int64_t>& starts, uint64_t every) {
  std::vector<int64_t> kept;
  for (size_t r = 0; r < starts.size(); r += every) kept.push_back(starts[r]);
  return kept;
}

// What SkipLines reports for one line: its first row begins it, the others continue it.
std::vector<bool> OneLine(size_t rows) {
  std::vector<bool> continues(rows, true);
  if (rows > 0) continues[0] = false;
  return continues;
}

// Each line SkipLines reads: where its rows start, and the position after it.
struct SkippedLine {
  std::vector<int64_t> row_starts;
  int64_t position_after;
  friend bool operator==(const SkippedLine&, const SkippedLine&) = default;
};

std::vector<SkippedLine> SkipLines(Stream& s, size_t width) {
  std::vector<SkippedLine> lines;
  for (;;) {
    Rows rows;
    s.SkipLines(width, s.Tell() + 1, rows);  // the position grows with every line: one line
    if (rows.starts.empty()) break;
    EXPECT_EQ(rows.spoiled, 0);
    EXPECT_EQ(rows.continues, OneLine(rows.starts.size()));
    lines.push_back({rows.starts, s.Tell()});
  }
  return lines;
}

TEST(StreamTest, SkipLinesFindsRowStartsAndKeepsTextModePositions) {
  struct Case {
    const char* name;
    std::string bytes;
    size_t width;
    std::vector<SkippedLine> lines;
  } cases[] = {
      {"crlf lines", "ab\r\ncd\r\n", 78, {{{0}, 4}, {{4}, 8}}},
      {"no final break", "ab\r\ncd", 78, {{{0}, 4}, {{4}, 6}}},
      {"stray cr", "a\rb\r\n", 78, {{{0}, 4}}},
      {"lf alone counts two", "ab\ncd\n", 78, {{{0}, 4}, {{3}, 8}}},
      {"empty lines", "\r\n\r\n", 78, {{{0}, 2}, {{2}, 4}}},
      {"long line in rows", "abcdefg\r\nhi\r\n", 3, {{{0, 3, 6}, 9}, {{9}, 13}}},
      {"line feed ends a full row", "abc\r\nd\r\n", 3, {{{0}, 5}, {{5}, 8}}},
      {"crs after a full row", "abc\r\r\n", 3, {{{0}, 5}}},
      {"cr at the cut", "abc\rdef\r\n", 3, {{{0, 4}, 8}}},
      {"eof byte mid line",
       "ab\r\ncd\x1A"
       "ef\r\n",
       78,
       {{{0}, 4}, {{4}, 6}}},
      {"eof byte at a line start",
       "ab\r\n\x1A"
       "cd\r\n",
       78,
       {{{0}, 4}}},
      {"crs alone at the end are no line", "ab\r\n\r\r", 78, {{{0}, 4}}},
      {"no width: no cut", std::string(300, 'x') + "\r\n", 0, {{{0}, 302}}},
  };
  for (auto& c : cases) {
    Stream s = TextStream(c.bytes);
    EXPECT_EQ(SkipLines(s, c.width), c.lines) << c.name;
    EXPECT_TRUE(s.Eof()) << c.name;
    // Gets with no practical limit must see the same lines end at the same positions.
    Stream reference = TextStream(c.bytes);
    const auto lines = ReadLines(reference, 1 << 20);
    ASSERT_EQ(lines.size(), c.lines.size()) << c.name;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].position_after, c.lines[i].position_after) << c.name << " line " << i;
    }
  }
}

// Lines of every length, stray CRs and lone LFs, over several buffers: the row starts found must be
// those of a walk through the bytes one at a time.
TEST(StreamTest, SkipLinesRowsMatchAByteByByteWalkAcrossBuffers) {
  std::string bytes;
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  while (bytes.size() < 300'000) {
    const uint32_t length = next() % 7 == 0 ? next() % 400 : next() % 90;
    const bool stray_crs = next() % 2 == 0;  // half the lines have none: their rows are reckoned
    for (uint32_t i = 0; i < length; ++i) {
      bytes += stray_crs && next() % 50 == 0 ? '\r' : static_cast<char>('a' + next() % 26);
    }
    bytes += next() % 10 == 0 ? "\n" : "\r\n";
  }
  constexpr size_t kWidth = 78;
  Stream s = TextStream(bytes);
  Rows rows;
  s.SkipLines(kWidth, INT64_MAX, rows);
  EXPECT_TRUE(s.Eof());
  // The model: walk the bytes one at a time.
  // A line starts where the one before it left off, CRs and all.
  std::vector<int64_t> expected;
  std::vector<bool> expected_continues;
  size_t row_chars = 0;
  bool line_open = false;
  int64_t line_start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r') continue;
    if (!line_open) {
      expected.push_back(line_start);
      expected_continues.push_back(false);
      line_open = true;
      row_chars = 0;
    } else if (c != '\n' && row_chars == kWidth) {
      expected.push_back(static_cast<int64_t>(i));
      expected_continues.push_back(true);
      row_chars = 0;
    }
    if (c == '\n') {
      line_open = false;
      line_start = static_cast<int64_t>(i) + 1;
    } else {
      ++row_chars;
    }
  }
  const auto [found, wanted] =
      std::mismatch(rows.starts.begin(), rows.starts.end(), expected.begin(), expected.end());
  EXPECT_TRUE(found == rows.starts.end() && wanted == expected.end())
      << "row " << (found - rows.starts.begin()) << " of " << rows.starts.size() << " and "
      << expected.size() << ": found " << (found != rows.starts.end() ? *found : -1)
      << ", expected " << (wanted != expected.end() ? *wanted : -1);
  EXPECT_EQ(rows.continues, expected_continues);
  ASSERT_GT(rows.starts.size(), 4000u);
  // A sink that keeps a few rows' starts gets the same ones, and the same count.
  for (const uint64_t every : {1, 2, 7, 256}) {
    Stream sparse_stream = TextStream(bytes);
    SparseRows sparse(every);
    sparse_stream.SkipLines(kWidth, INT64_MAX, sparse);
    EXPECT_EQ(sparse.rows, expected.size()) << every;
    EXPECT_EQ(sparse.kept, EveryNth(expected, every)) << every;
    EXPECT_EQ(sparse_stream.Tell(), s.Tell()) << every;
  }
}

// Plain lines that fill one row or several, some with a lone line feed, and the CRs and 0x1As text
// mode reads its own way now and then: a sink that keeps every 256th row's start (as the page buffer
// does) gets them as one told of every row does, in every mode, wherever the end is.
TEST(StreamTest, SkipLinesCountsTheRowsASinkLetsPass) {
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    std::string bytes;
    const bool odd_bytes = round % 3 == 0;
    const bool empty_lines = round % 4 == 1;  // lone line feeds, which the position counts twice
    while (bytes.size() < 200'000) {
      const unsigned length = empty_lines && random() % 8 != 0 ? 0
                              : random() % 10 == 0          ? random() % 400
                                                            : random() % 80;
      std::string line(length, 'a');
      if (odd_bytes && length > 0 && random() % 200 == 0) {
        line[random() % length] = random() % 3 == 0 ? '\x1A' : '\r';
      }
      bytes += line + (empty_lines || random() % 6 == 0 ? "\n" : "\r\n");
    }
    const int64_t end = round % 2 == 0 ? INT64_MAX : static_cast<int64_t>(random() % 400'000);
    for (const StreamMode mode : {StreamMode::kText, StreamMode::kBinary}) {
      Stream full_stream(std::make_unique<MemorySource>(bytes), mode);
      Rows full;
      full_stream.SkipLines(78, end, full);
      for (const uint64_t every : {1, 5, 256, 100'000}) {
        Stream sparse_stream(std::make_unique<MemorySource>(bytes), mode);
        SparseRows sparse(every);
        sparse_stream.SkipLines(78, end, sparse);
        const std::string what = "round " + std::to_string(round) + ", every " +
                                 std::to_string(every) +
                                 (mode == StreamMode::kText ? " (text)" : " (binary)");
        ASSERT_EQ(sparse.rows, full.starts.size()) << what;
        ASSERT_EQ(sparse.kept, EveryNth(full.starts, every)) << what;
        ASSERT_EQ(sparse_stream.Tell(), full_stream.Tell()) << what;
        ASSERT_EQ(sparse_stream.Eof(), full_stream.Eof()) << what;
      }
    }
  }
}

// The position is tested before each line, so a line that starts below the end is read whole.
TEST(StreamTest, SkipLinesStopsAtTheFirstLineStartingAtOrPastTheEnd) {
  struct Case {
    int64_t end;
    size_t lines;
    int64_t position_after;
  } cases[] = {{0, 0, 0}, {1, 1, 4}, {4, 1, 4}, {5, 2, 12}, {12, 2, 12}, {13, 3, 16}, {99, 3, 16}};
  for (const auto& c : cases) {
    Stream s = TextStream("ab\r\ncdefgh\r\nij\r\n");
    Rows rows;
    s.SkipLines(78, c.end, rows);
    EXPECT_EQ(rows.starts.size(), c.lines) << c.end;
    EXPECT_EQ(s.Tell(), c.position_after) << c.end;
  }
}

TEST(StreamTest, SkipLinesTellsOfALineSpoiledByAReadError) {
  struct Case {
    int64_t fail_from;
    size_t rows;
    int spoiled;
  } cases[] = {{6, 2, 1}, {4, 1, 0}, {2, 1, 1}};
  for (const auto& c : cases) {
    Stream s(FailingFrom("ab\r\ncdef\r\ngh\r\n", c.fail_from), StreamMode::kText);
    Rows rows;
    s.SkipLines(78, INT64_MAX, rows);
    EXPECT_TRUE(s.Error()) << c.fail_from;
    EXPECT_EQ(rows.starts.size(), c.rows) << c.fail_from;
    EXPECT_EQ(rows.spoiled, c.spoiled) << c.fail_from;
  }
}

TEST(StreamTest, SkipLinesAfterASeekStartsThere) {
  Stream s = TextStream("ab\r\ncd\r\nef\r\n");
  ASSERT_EQ(s.Seek(4), 0);
  EXPECT_EQ(SkipLines(s, 78), (std::vector<SkippedLine>{{{4}, 8}, {{8}, 12}}));
  // After the last line, a seek back reads on as Gets would.
  ASSERT_EQ(s.Seek(8), 0);
  char buf[80];
  ASSERT_NE(s.Gets(buf, 80), nullptr);
  EXPECT_STREQ(buf, "ef\n");
}

// What SkipLines must report from `begin` on, walking the bytes one at a time as Gets would read
// them: every row start, and the position where it stops.
struct Walk {
  std::vector<int64_t> starts;
  std::vector<bool> continues;
  int64_t position_after;
  friend bool operator==(const Walk&, const Walk&) = default;
};

Walk WalkLines(const std::string& bytes, size_t begin, size_t width, int64_t end) {
  Walk walk{{}, {}, static_cast<int64_t>(begin)};
  int64_t& position = walk.position_after;
  size_t i = begin;
  while (i < bytes.size() && position < end) {
    const size_t line_start = i;
    bool open = false;
    size_t row_chars = 0;
    for (; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c == '\x1A') return walk;
      if (c == '\r') continue;
      if (!open) {
        walk.starts.push_back(static_cast<int64_t>(line_start));
        walk.continues.push_back(false);
        open = true;
      } else if (c != '\n' && row_chars == width) {
        walk.starts.push_back(static_cast<int64_t>(i));
        walk.continues.push_back(true);
        row_chars = 0;
      }
      if (c == '\n') {
        position += 2;
        ++i;
        break;
      }
      ++row_chars;
      ++position;
    }
  }
  return walk;
}

// Plain lines of 55 characters and CR LF, with the bytes of each case written over them where the
// 4096-byte reads part, so that the quick scan meets each one at a block's edge.
TEST(StreamTest, SkipLinesAcrossBlockEdgesMatchesAByteWalk) {
  constexpr size_t kPiece = 4096;
  std::string plain;
  while (plain.size() < 4 * kPiece) plain += std::string(55, 'p') + "\r\n";
  struct Case {
    const char* name;
    std::vector<std::pair<size_t, std::string>> patches;
    size_t begin = 0;
    int64_t end = INT64_MAX;
  } cases[] = {
      {"plain lines only", {}},
      {"cr lf parted by the edge", {{kPiece - 1, "\r\n"}}},
      {"lone lf first in a block", {{kPiece - 1, "x\n"}}},
      {"stray cr last in a block", {{kPiece - 1, "\rx"}}},
      {"stray cr first in a block", {{kPiece, "\rx"}}},
      {"0x1A first in a block", {{2 * kPiece, "\x1A"}}},
      {"0x1A last in a block", {{2 * kPiece - 1, "\x1A"}}},
      {"0x1A in a line after a long quick run", {{3 * kPiece + 7, "\x1A"}}},
      {"line across the edge", {{kPiece - 100, std::string(200, 'L')}}},
      {"long line across the edge", {{kPiece - 100, std::string(300, 'L')}}},
      {"long line across two edges", {{kPiece - 100, std::string(kPiece + 300, 'L')}}},
      {"long line with a cr at the edge",
       {{kPiece - 100, std::string(99, 'L') + "\r" + std::string(200, 'L')}}},
      {"lines of 78 and 79 characters",
       {{kPiece - 200, std::string(78, 'a') + "\r\n" + std::string(79, 'b') + "\r\n" +
                           std::string(78, 'c') + "\n" + std::string(79, 'd') + "\n"}}},
      {"a run of empty lines", {{kPiece - 50, std::string(100, '\n')}}},
      {"a run of empty crlf lines",
       {{kPiece - 51,
         [] {
           std::string s;
           while (s.size() < 100) s += "\r\n";
           return s;
         }()}}},
      {"begins at a lone lf after a cr", {{2000, "\r\n"}}, 2001},
      {"begins mid block", {}, 57 * 30},
      {"ends inside a block, at a line start", {}, 0, 57 * 100},
      {"ends inside a block, one past a line start", {}, 0, 57 * 100 + 1},
      {"ends inside a block, one before a line start", {}, 0, 57 * 100 - 1},
      {"ends just before an edge", {}, 0, static_cast<int64_t>(kPiece) - 1},
      {"ends at a line across the edge",
       {{kPiece - 100, std::string(200, 'L')}},
       0,
       static_cast<int64_t>(kPiece) - 50},
      {"ends after lone lfs count two each", {{100, std::string(30, '\n')}}, 0, 57 * 20},
      {"ends among lone lfs", {{0, std::string(900, '\n')}}, 0, 1500},
      {"begins among lone lfs", {{0, std::string(900, '\n')}}, 300},
  };
  for (const auto& c : cases) {
    std::string bytes = plain;
    for (const auto& [at, text] : c.patches) bytes.replace(at, text.size(), text);
    for (const size_t piece : {kPiece, bytes.size()}) {
      for (const size_t width : {size_t{78}, size_t{0}}) {
        Stream s(std::make_unique<PieceSource>(bytes, piece, 0, /*size_known=*/false),
                 StreamMode::kText);
        // A line read first leaves the bytes before `begin` in the buffer.
        char first[80];
        ASSERT_NE(s.Gets(first, sizeof first), nullptr);
        ASSERT_EQ(s.Seek(static_cast<int64_t>(c.begin)), 0);
        Rows rows;
        s.SkipLines(width, c.end, rows);
        const Walk walk = WalkLines(bytes, c.begin, width == 0 ? SIZE_MAX : width, c.end);
        EXPECT_EQ((Walk{rows.starts, rows.continues, s.Tell()}), walk)
            << c.name << ", reads of " << piece << ", width " << width;
        EXPECT_EQ(rows.spoiled, 0) << c.name;
        for (const uint64_t every : {1, 3, 256}) {
          Stream sparse_stream(std::make_unique<PieceSource>(bytes, piece, 0, false),
                               StreamMode::kText);
          ASSERT_NE(sparse_stream.Gets(first, sizeof first), nullptr);
          ASSERT_EQ(sparse_stream.Seek(static_cast<int64_t>(c.begin)), 0);
          SparseRows sparse(every);
          sparse_stream.SkipLines(width, c.end, sparse);
          EXPECT_EQ(sparse.rows, walk.starts.size()) << c.name << ", every " << every;
          EXPECT_EQ(sparse.kept, EveryNth(walk.starts, every)) << c.name << ", every " << every;
          EXPECT_EQ(sparse_stream.Tell(), walk.position_after) << c.name << ", every " << every;
        }
      }
    }
  }
}

TEST(StreamTest, ReadErrorSpoilsTheLineAndStaysUntilCleared) {
  Stream s(FailingFrom("ab\r\ncdef\r\ngh\r\n", 6), StreamMode::kText);
  char buf[80];
  ASSERT_NE(s.Gets(buf, 80), nullptr);
  EXPECT_EQ(s.Gets(buf, 80), nullptr);  // "cd" was read before the error: not a line
  EXPECT_TRUE(s.Error());
  ASSERT_EQ(s.Seek(0), 0);
  EXPECT_TRUE(s.Error());  // a seek does not clear it
  EXPECT_EQ(s.Gets(buf, 80), nullptr);
  s.ClearError();
  ASSERT_EQ(s.Seek(0), 0);
  ASSERT_NE(s.Gets(buf, 80), nullptr);
  EXPECT_STREQ(buf, "ab\n");
}

TEST(StreamTest, OpenRefusesMissingFilesAndDirectories) {
  const auto dir = std::filesystem::temp_directory_path() / "chitalka_stream_test";
  std::filesystem::create_directories(dir);
  const auto file = dir / "f.txt";
  std::ofstream(file, std::ios::binary) << "x\r\ny\r\n";
  EXPECT_EQ(Stream::Open((dir / "missing").c_str(), "rt"), nullptr);
  EXPECT_EQ(Stream::Open(dir.c_str(), "rt"), nullptr);
  auto s = Stream::Open(file.c_str(), "rt");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ReadLines(*s, 80).size(), 2u);
  std::filesystem::remove_all(dir);
}

// The size is what is stored, not what text mode delivers, and telling it does not move the
// stream, even when the next read must go to the file again (past the stream's buffer).
TEST(StreamTest, SizeIsTheStoredByteCountAndLeavesReadingInPlace) {
  const auto dir = std::filesystem::temp_directory_path() / "chitalka_stream_size_test";
  std::filesystem::create_directories(dir);
  const auto file = dir / "f.txt";
  std::string bytes = "ab\r\n";
  for (int i = 0; bytes.size() < 200'000; ++i) bytes += std::to_string(i) + " ";
  std::ofstream(file, std::ios::binary) << bytes;
  for (const char* mode : {"rt", "rb"}) {
    auto s = Stream::Open(file.c_str(), mode);
    ASSERT_NE(s, nullptr);
    char head[4] = {};
    ASSERT_EQ(s->Read(head, 1, 3), 3u);  // "ab" and a line feed, or "ab" and the CR
    EXPECT_EQ(s->Size(), static_cast<int64_t>(bytes.size())) << mode;
    const size_t skipped = std::string(mode) == "rt" ? 4 : 3;
    std::string rest(bytes.size() - skipped, '\0');
    ASSERT_EQ(s->Read(rest.data(), 1, rest.size()), rest.size()) << mode;
    EXPECT_EQ(rest, bytes.substr(skipped)) << mode;
  }
  // A source that cannot tell its size, as a pipe cannot.
  auto unsized = std::make_unique<PieceSource>("", 0, 0, /*size_known=*/false);
  EXPECT_EQ(Stream(std::move(unsized), StreamMode::kText).Size(), -1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pc

namespace pc {
namespace {

TEST(MemorySourceTest, HoldsItsOwnBytesAndIsNeverCopied) {
  // Short enough to sit inside the string itself, where a copy's view would still point back.
  MemorySource source(std::string("short"));
  char buf[8] = {};
  EXPECT_EQ(source.ReadAt(1, buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "hort");
  EXPECT_FALSE(std::is_copy_constructible_v<MemorySource>);
  EXPECT_FALSE(std::is_move_constructible_v<MemorySource>);
  EXPECT_FALSE(std::is_copy_assignable_v<MemorySource>);
}

struct RowCase {
  const char* name;
  std::string bytes;
  StreamMode mode;
  int64_t at;
  std::string chars;
  int64_t next;
};

// One row from a place: where it ends and where the next begins, as SkipLines cuts lines.
TEST(StreamTest, ReadRowTakesOneRowAndTellsWhereTheNextStarts) {
  const std::string full(78, 'a');
  const std::vector<RowCase> cases = {
      {"short line", "abc\r\ndef\r\n", StreamMode::kText, 0, "abc", 5},
      {"from a line's middle", "abc\r\ndef\r\n", StreamMode::kText, 1, "bc", 5},
      {"empty line", "\r\nx", StreamMode::kText, 0, "", 2},
      {"full row, then its line feed", full + "\r\nx", StreamMode::kText, 0, full, 80},
      {"full row, CRs, line feed", full + "\r\r\nx", StreamMode::kText, 0, full, 81},
      {"full row goes on", full + "bc\n", StreamMode::kText, 0, full, 78},
      {"full row goes on after a CR", full + "\rbc\n", StreamMode::kText, 0, full, 79},
      {"stray CRs dropped", "a\rb\r\rc\r\n", StreamMode::kText, 0, "abc", 8},
      {"0x1A ends it", "ab\x1A" "cd\n", StreamMode::kText, 0, "ab", -1},
      {"0x1A after a full row", full + "\x1A", StreamMode::kText, 0, full, -1},
      {"end of file", "ab", StreamMode::kText, 0, "ab", -1},
      {"past the end", "ab", StreamMode::kText, 5, "", -1},
      {"zero bytes kept", std::string("a\0b\n", 4), StreamMode::kText, 0, std::string("a\0b", 3), 4},
      {"binary keeps CRs and 0x1A", "a\r\x1A" "b\n", StreamMode::kBinary, 0, "a\r\x1A" "b", 5},
  };
  for (const RowCase& c : cases) {
    Stream s = MemoryStream(c.bytes, c.mode);
    char out[80] = {};
    int64_t next = 0;
    const size_t n = s.ReadRow(c.at, 78, out, &next);
    EXPECT_EQ(std::string(out, n), c.chars) << c.name;
    EXPECT_EQ(next, c.next) << c.name;
  }
}

// Rows chained from the start, and each read again out of order (across the buffer's edges and
// back from far ahead), give the rows SkipLines finds.
TEST(StreamTest, ReadRowsChainedAndOutOfOrderMatchSkipLines) {
  std::string bytes;
  uint32_t seed = 777;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  while (bytes.size() < 700'000) {
    const uint32_t length = next() % 9 == 0 ? next() % 400 : next() % 90;
    const bool stray_crs = next() % 3 == 0;
    for (uint32_t i = 0; i < length; ++i) {
      bytes += stray_crs && next() % 40 == 0 ? '\r' : static_cast<char>('a' + next() % 26);
    }
    bytes += next() % 10 == 0 ? "\n" : "\r\n";
  }
  Stream scan = TextStream(bytes);
  Rows rows;
  scan.SkipLines(78, INT64_MAX, rows);
  ASSERT_GT(rows.starts.size(), 10'000u);

  Stream s = TextStream(bytes);
  std::vector<std::string> texts;
  int64_t at = 0;
  for (size_t r = 0; r < rows.starts.size(); ++r) {
    ASSERT_EQ(at, rows.starts[r]) << "row " << r;
    char out[78];
    texts.emplace_back(out, s.ReadRow(at, 78, out, &at));
  }
  EXPECT_EQ(at, static_cast<int64_t>(bytes.size()));  // past the last line feed
  for (size_t r = rows.starts.size(); r-- > 0;) {
    if (r % 7 != 0 && r > 50) continue;
    char out[78];
    int64_t after = 0;
    const size_t n = s.ReadRow(rows.starts[r], 78, out, &after);
    ASSERT_EQ(std::string(out, n), texts[r]) << "row " << r;
    ASSERT_EQ(after, r + 1 < rows.starts.size() ? rows.starts[r + 1]
                                                : static_cast<int64_t>(bytes.size()))
        << "row " << r;
  }
}

TEST(StreamTest, ReadRowLeavesAReadErrorOnTheStream) {
  Stream s(FailingFrom("abc\r\ndef\r\n", 5), StreamMode::kText);
  char out[78];
  int64_t next = 0;
  EXPECT_EQ(s.ReadRow(0, 78, out, &next), 3u);
  EXPECT_EQ(next, 5);
  EXPECT_EQ(s.ReadRow(5, 78, out, &next), 0u);
  EXPECT_EQ(next, -1);
  EXPECT_TRUE(s.Error());
}

}  // namespace
}  // namespace pc
