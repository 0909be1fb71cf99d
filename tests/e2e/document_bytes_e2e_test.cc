// A book's bytes reach the terminal only as the code page's glyphs, never as control bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/reader_session.h"
#include "index/test_util.h"

namespace e2e {
namespace {

using book::testing_util::ScratchDir;

// Lines that a terminal would obey if their bytes went out as they are: clear the screen, set
// the title and ring, reset the terminal, colour the text, back up over it.
const std::vector<std::string> kEscapeLines = {
    "before",
    "A\x1b[2JB",
    "C\x1b]0;pwned\x07"
    "D",
    "\x1b"
    "c reset",
    "\x1b[31mred\x1b[0m",
    "xy\x08\x08"
    "back",
    "\x1b[1;1H\x1b[K home",
    "after",
};

// Every byte value but the three that a line of a document cannot hold as itself (line feed,
// carriage return, end of file): 32 on a line, those three replaced by dots, so byte b shows in
// column b % 32 + 1 of row b / 32 + 1.
constexpr char kPlaceholder = '.';
bool Unshowable(int byte) {
  return byte == 0x0A || byte == 0x0D || byte == 0x1A;
}
std::vector<std::string> EveryByteLines() {
  std::vector<std::string> lines(8);
  for (int byte = 0; byte < 256; ++byte) {
    lines[static_cast<size_t>(byte / 32)] +=
        Unshowable(byte) ? kPlaceholder : static_cast<char>(byte);
  }
  return lines;
}

std::vector<BookChapter> Book() {
  return {
      {"Escapes \x1b]2;title\x07 \x1b[2J", kEscapeLines},
      {"Every byte", EveryByteLines()},
  };
}

// What a row shows for a line: each byte's glyph, blanks to column 80.
std::vector<std::string> GlyphsOf(const std::string& line) {
  std::vector<std::string> glyphs(80, " ");
  for (size_t i = 0; i < line.size(); ++i) glyphs[i] = GlyphOf(static_cast<uint8_t>(line[i]));
  return glyphs;
}

bool RowShows(const PtyTerminal& t, int row, const std::string& line) {
  const std::vector<std::string> glyphs = GlyphsOf(line);
  for (int col = 1; col <= 80; ++col) {
    if (t.CellAt(row, col).text != glyphs[static_cast<size_t>(col - 1)]) return false;
  }
  return true;
}

// The chapter's lines from row 1 and the status line of page 1 under them.
bool ChapterShown(const PtyTerminal& t, const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!RowShows(t, static_cast<int>(i) + 1, lines[i])) return false;
  }
  return Trimmed(t, static_cast<int>(lines.size()) + 1) == ChapterStatus(1);
}

bool ContentsShown(const PtyTerminal& t, const std::vector<BookChapter>& book, int bar_row) {
  for (size_t i = 0; i < book.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    if (!RowShows(t, row, book[i].title) || BarOn(t, row) != (row == bar_row)) return false;
  }
  return true;
}

struct ChapterCase {
  const char* name;
  int chapter;  // from 0
};

class DocumentBytesTest : public ::testing::TestWithParam<ChapterCase> {};

TEST_P(DocumentBytesTest, ShowAsGlyphsAndNeverActOnTheTerminal) {
  ScratchDir dir;
  const std::vector<BookChapter> book = Book();
  WriteBook(dir.path(), book);
  ReaderSession reader(/*kitty=*/true);
  ASSERT_NO_FATAL_FAILURE(reader.Start(dir.path()));
  PtyTerminal& t = reader.term();
  ASSERT_TRUE(ContentsShown(t, book, 1)) << t.Dump();

  const int k = GetParam().chapter;
  for (int row = 2; row <= k + 1; ++row) {
    ASSERT_NO_FATAL_FAILURE(reader.Tap(
        Key::kDown, "bar down", [&](const PtyTerminal& t) { return ContentsShown(t, book, row); }));
  }
  const std::vector<std::string>& lines = book[static_cast<size_t>(k)].lines;
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kEnter, "chapter opened",
                                     [&](const PtyTerminal& t) { return ChapterShown(t, lines); }));
  // Whatever the bytes might have done has had time to happen.
  ASSERT_NO_FATAL_FAILURE(ExpectSettledOn(
      t, [&](const PtyTerminal& t) { return ChapterShown(t, lines); }, 200, "the chapter"));
  for (size_t i = 0; i < lines.size(); ++i) {
    for (int col = 1; col <= 80; ++col) {
      const Cell cell = t.CellAt(static_cast<int>(i) + 1, col);
      ASSERT_EQ(cell.fg, kTermLightGrey) << "row " << i + 1 << " column " << col << "\n"
                                         << t.Dump();
      ASSERT_EQ(cell.bg, kTermBlack) << "row " << i + 1 << " column " << col;
    }
  }
  EXPECT_TRUE(t.Titles().empty()) << "title set to " << t.Titles().front();
  EXPECT_EQ(t.Bells(), 0);
  EXPECT_TRUE(t.AltScreen());
  EXPECT_EQ(t.AltScreenEntries(), 1);
  EXPECT_EQ(t.Raw().find('\x07'), std::string::npos);
  EXPECT_EQ(t.Raw().find("\x1b]"), std::string::npos);
  EXPECT_EQ(t.Raw().find("\x1b"
                         "c"),
            std::string::npos);

  ASSERT_NO_FATAL_FAILURE(
      reader.QuitFromChapter([&](const PtyTerminal& t) { return ContentsShown(t, book, k + 1); }));
  EXPECT_TRUE(t.Titles().empty());
}

INSTANTIATE_TEST_SUITE_P(Chapters, DocumentBytesTest,
                         ::testing::Values(ChapterCase{"EscapeSequences", 0},
                                           ChapterCase{"EveryByte", 1}),
                         [](const ::testing::TestParamInfo<ChapterCase>& info) {
                           return std::string(info.param.name);
                         });

// A few of the code page's glyphs, spelled out, so that the table the other tests rely on is
// checked against the screen too.
TEST(CodePageGlyphTest, SampleCellsOfTheEveryByteChapter) {
  struct Case {
    uint8_t byte;
    const char* glyph;
  };
  const Case cases[] = {
      {0x01, "☺"}, {0x07, "•"}, {0x1B, "←"}, {0x7F, "⌂"},        {0xB0, "░"},
      {0xC9, "╔"}, {0x80, "А"}, {0xAF, "п"}, {0xFF, "\xC2\xA0"}, {0x00, " "},
  };
  for (const Case& c : cases) EXPECT_EQ(GlyphOf(c.byte), c.glyph) << static_cast<int>(c.byte);

  ScratchDir dir;
  const std::vector<BookChapter> book = Book();
  WriteBook(dir.path(), book);
  ReaderSession reader(/*kitty=*/true);
  ASSERT_NO_FATAL_FAILURE(reader.Start(dir.path()));
  PtyTerminal& t = reader.term();
  ASSERT_NO_FATAL_FAILURE(reader.Tap(
      Key::kDown, "bar down", [&](const PtyTerminal& t) { return ContentsShown(t, book, 2); }));
  ASSERT_NO_FATAL_FAILURE(reader.Tap(Key::kEnter, "chapter opened", [&](const PtyTerminal& t) {
    return ChapterShown(t, book[1].lines);
  }));
  for (const Case& c : cases) {
    EXPECT_EQ(t.CellAt(c.byte / 32 + 1, c.byte % 32 + 1).text, c.glyph)
        << "byte " << static_cast<int>(c.byte) << "\n"
        << t.Dump();
  }
}

}  // namespace
}  // namespace e2e
