#include "pc/stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pc {
namespace {

// Bytes in memory, failing every read at or after `fail_from` when set.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string bytes, int64_t fail_from = -1)
      : bytes_(std::move(bytes)), fail_from_(fail_from) {}
  long ReadAt(int64_t offset, char* buf, size_t n) override {
    if (fail_from_ >= 0 && offset + static_cast<int64_t>(n) > fail_from_) {
      if (offset >= fail_from_) return -1;
      n = static_cast<size_t>(fail_from_ - offset);
    }
    if (offset >= static_cast<int64_t>(bytes_.size())) return 0;
    const size_t got = std::min(n, bytes_.size() - static_cast<size_t>(offset));
    bytes_.copy(buf, got, static_cast<size_t>(offset));
    return static_cast<long>(got);
  }

 private:
  std::string bytes_;
  int64_t fail_from_;
};

Stream TextStream(std::string bytes) {
  return Stream(std::make_unique<MemorySource>(std::move(bytes)), StreamMode::kText);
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
      {"eof byte stops", "ab\r\n\x1A" "cd\r\n", 80, {{"ab\n", 4}}},
      {"eof byte mid line", "ab\x1A" "cd", 80, {{"ab", 2}}},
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
  Stream s = TextStream("ab\r\n\x1A" "cd\r\n\x1A" "ef");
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

TEST(StreamTest, ReadErrorSpoilsTheLineAndStaysUntilCleared) {
  Stream s(std::make_unique<MemorySource>("ab\r\ncdef\r\ngh\r\n", 6), StreamMode::kText);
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
  EXPECT_EQ(TextStream("abc").Size(), -1);  // a source that cannot tell
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pc
