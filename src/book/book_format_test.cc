/*
 * Runs the contents-file and offsets-file readers over streams held in memory and compares what
 * they give with tables of expected values. Rows are first copied into a plain struct that owns
 * its text and can be compared and printed, so a whole file's rows are checked as one list. Titles
 * are read from a text-mode stream and offsets from a binary one, since the row lengths depend on
 * how text mode counts line ends.
 */
#include "book/book_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "pc/memory_source.h"

namespace book {
namespace {

struct Row {
  std::string text;
  size_t length;
  bool has_line_end;
  friend bool operator==(const Row&, const Row&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Row& r) {
    return out << "{\"" << r.text << "\", " << r.length << ", " << r.has_line_end << "}";
  }
};

// Copies each text out of its row, because the view points into the reader's room, which the next
// call overwrites.
std::vector<Row> RowsOf(const std::string& head) {
  pc::Stream stream = pc::MemoryStream(head, pc::StreamMode::kText);
  HeadRows rows(stream);
  std::vector<Row> out;
  while (const HeadRow* row = rows.Next()) {
    out.push_back({std::string(row->text), row->length, row->has_line_end});
  }
  return out;
}

TEST(HeadRowsTest, ReadsTheContentsFileAsTheReaderDoes) {
  // One read takes at most kEntrySize - 1 = 81 characters, so the line of 100 below splits into 81
  // and 19.
  const std::string x81(81, 'x');
  const struct {
    const char* name;
    std::string head;
    std::vector<Row> rows;
  } cases[] = {
      {"empty", "", {}},
      {"lines", "One\r\nTwo\r\n", {{"One", 3, true}, {"Two", 3, true}}},
      {"empty line", "\r\nA\r\n", {{"", 0, true}, {"A", 1, true}}},
      {"last line without its end", "One\r\nend", {{"One", 3, true}, {"end", 3, false}}},
      {"a zero byte ends the text, not the row", std::string("a\0b\r\n", 5), {{"a", 3, true}}},
      {"longer than one read", std::string(100, 'x') + "\r\nB\r\n",
       {{x81, 81, false}, {std::string(19, 'x'), 19, true}, {"B", 1, true}}},
      {"81 characters fill the room, the line end comes alone", x81 + "\r\n",
       {{x81, 81, false}, {"", 0, true}}},
      {"text mode ends at 0x1A", "A\r\n\x1A" "B\r\n", {{"A", 1, true}}},
  };
  for (const auto& c : cases) EXPECT_EQ(RowsOf(c.head), c.rows) << c.name;
}

TEST(HeadRowsTest, ATitleIsNeverLongerThanOneRead) {
  static_assert(kEntrySize - 1 > kMaxTitleLength, "a read holds a whole title and its line feed");
  // With no line end at all, 500 characters come as six rows of 81 and a last one of 14.
  for (const Row& row : RowsOf(std::string(500, 'y'))) {
    EXPECT_LE(row.text.size(), kEntrySize - 1);
    EXPECT_LE(row.length, kEntrySize - 1);
  }
}

TEST(ReadOffsetValuesTest, LittleEndianSignedValuesAsStoredUpToTheCount) {
  // The length is given because the second byte is zero and would otherwise end the string after
  // one character.
  const std::string curs("\x01\x00\x00\x00" "\xFF\xFF\xFF\xFF" "\x00\x00\x00\x80" "\x10\x27\x00", 15);
  const struct {
    size_t count;
    std::vector<int32_t> values;
  } cases[] = {
      {0, {}},
      {2, {1, -1}},
      {3, {1, -1, INT32_MIN}},
      {5, {1, -1, INT32_MIN}},  // the file ends first; the three bytes left make no value
  };
  for (const auto& c : cases) {
    // Each case gets a fresh stream, so that its read starts at the first value.
    pc::Stream stream = pc::MemoryStream(curs, pc::StreamMode::kBinary);
    EXPECT_EQ(ReadOffsetValues(stream, c.count), c.values) << c.count;
  }
}

}  // namespace
}  // namespace book
