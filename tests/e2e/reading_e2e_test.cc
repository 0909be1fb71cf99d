// A Russian text made into a book by chitalka-index and read at 80 x 24 as its readers read it:
// the rows a line of dialogue wraps onto, and a phrase found as the screen shows it, its blanks
// non-breaking spaces in the book.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/reader_session.h"
#include "index/index_tool.h"
#include "index/test_util.h"

namespace e2e {
namespace {

using book::testing_util::ScratchDir;
using book::testing_util::WriteBytes;

constexpr int kRows = 24;
constexpr int kStatusRow = kRows;

// A chapter of dialogue and prose as books have it: the second dash of the first line falls just
// past the 78th column, and the prices hold non-breaking spaces; lines after them fill the screen.
std::string Text() {
  std::string text =
      "# Глава 1\n\n"
      "— Ну что ж, — Ёлкин развёл руками и долго глядел в окно на тёмный сад за рекой — значит, "
      "так тому и быть.\n\n"
      "Цена была 3\u00A0р. 50\u00A0к. за пуд, то есть вдвое против прошлогодней.\n\n";
  for (int i = 1; i <= 30; ++i) text += "Строка " + std::to_string(i) + ".\n";
  return text;
}

size_t Chars(const std::string& utf8) {
  size_t n = 0;
  for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

class ReadingE2eTest : public ::testing::TestWithParam<Keyboard> {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir_ / "in");
    WriteBytes(dir_ / "in" / "roman.md", Text());
    std::ostringstream out, err;
    ASSERT_EQ(book::RunIndexTool({"--out", dir_.path().string(), (dir_ / "in" / "roman.md").string()},
                                 out, err),
              book::kExitOk)
        << err.str();
    chapter_ = ReadBook(dir_.path(), "roman.txt").at(0);
    ASSERT_NO_FATAL_FAILURE(reader_.Start(dir_.path(), {"roman.txt"}, kRows));
    ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kEnter, "the chapter", [](const PtyTerminal& t) {
      return Trimmed(t, 1) == "Глава 1" && Trimmed(t, kStatusRow).starts_with("|= Оглавление");
    }));
  }

  // Types `text` into the search prompt, a character at a time, each shown before the next.
  void TypeIntoPrompt(const std::string& text) {
    std::string typed;
    for (size_t pos = 0; pos < text.size();) {
      const auto lead = static_cast<unsigned char>(text[pos]);
      const size_t length = lead < 0x80 ? 1 : 2;  // ASCII and Cyrillic
      const std::string utf8 = text.substr(pos, length);
      const char32_t ch =
          length == 1 ? lead : ((lead & 0x1F) << 6) | (static_cast<unsigned char>(text[pos + 1]) & 0x3F);
      pos += length;
      typed += utf8;
      const std::string want = "Поиск: " + typed;
      ASSERT_NO_FATAL_FAILURE(reader_.TypeKey(ch, utf8, [want](const PtyTerminal& t) {
        return Trimmed(t, kStatusRow) == TrimEnd(want);
      }));
    }
  }

  ScratchDir dir_;
  BookChapter chapter_;
  ReaderSession reader_{GetParam().kitty};
};

// Only dialogue begins a row with a dash: a dash between words goes down with the word before it.
TEST_P(ReadingE2eTest, AWrappedLineOfDialogueGoesOnWithWordsNotADash) {
  ASSERT_GE(chapter_.lines.size(), 4u);
  const PtyTerminal& t = reader_.term();
  EXPECT_EQ(ScreenRow(t, 3),
            "- Ну что ж, - Ёлкин развёл руками и долго глядел в окно на тёмный сад за");
  EXPECT_EQ(ScreenRow(t, 4), "рекой - значит, так тому и быть.");
  for (int row = 4; row < kStatusRow; ++row) {
    EXPECT_FALSE(ScreenRow(t, row).starts_with("- ")) << "row " << row;
  }
  ASSERT_NO_FATAL_FAILURE(reader_.QuitFromChapter());
}

// The prices show blanks where the book has non-breaking spaces; typed with ordinary blanks, as a
// reader types what the screen shows, they are found and marked.
TEST_P(ReadingE2eTest, APhraseIsFoundAsTheScreenShowsIt) {
  ASSERT_GE(chapter_.lines.size(), 6u);
  ASSERT_NE(chapter_.lines[5].find('\xFF'), std::string::npos)
      << "the book should hold the non-breaking spaces";
  const std::string row_text = FromCp866(chapter_.lines[5]);
  ASSERT_EQ(ScreenRow(reader_.term(), 6), row_text);
  const std::string phrase = "3 р. 50 к";
  const int first_column = 11;  // "Цена была " before it
  ASSERT_NO_FATAL_FAILURE(reader_.TypeKey(U'/', "/", [](const PtyTerminal& t) {
    return Trimmed(t, kStatusRow) == "Поиск:";
  }));
  ASSERT_NO_FATAL_FAILURE(TypeIntoPrompt(phrase));
  const int last_column = first_column + static_cast<int>(Chars(phrase)) - 1;
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kEnter, "the search", [&](const PtyTerminal& t) {
    // The match's row on top, the rest of the chapter below it, the line without a note.
    if (ScreenRow(t, 1) != row_text || ScreenRow(t, kStatusRow) != ChapterStatus(1)) return false;
    for (int col = 1; col <= 80; ++col) {
      const bool in_match = col >= first_column && col <= last_column;
      if ((t.CellAt(1, ScreenLeft(t) + col).bg == kTermRed) != in_match) return false;
    }
    return true;
  }));
  ASSERT_NO_FATAL_FAILURE(reader_.QuitFromChapter());
}

INSTANTIATE_TEST_SUITE_P(Keyboards, ReadingE2eTest, ::testing::ValuesIn(kKeyboards), KeyboardName);

}  // namespace
}  // namespace e2e
