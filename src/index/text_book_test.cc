#include "index/text_book.h"

#include <gtest/gtest.h>

#include "index/book_maker.h"

namespace book {
namespace {

std::vector<std::string> TitlesOf(const SourceBook& book) {
  std::vector<std::string> titles;
  for (const auto& chapter : book.chapters) titles.push_back(chapter.title);
  return titles;
}

TEST(TextBookTest, ATextWithoutTitlesIsOneChapterNamedAfterTheFile) {
  std::optional<Diagnostic> error;
  const SourceBook book =
      ReadTextBook("\nПервая строка.\n\nВторая.\n", "dir/rasskaz.txt", InputEncoding::kUtf8,
                   nullptr, error);
  ASSERT_FALSE(error.has_value()) << error->Format();
  EXPECT_EQ(TitlesOf(book), std::vector<std::string>{"rasskaz.txt"});
  ASSERT_EQ(book.chapters[0].lines.size(), 3u);
  EXPECT_EQ(book.chapters[0].lines[0].text, "Первая строка.");
  EXPECT_EQ(book.chapters[0].lines[0].place.line, 2);
  ASSERT_EQ(book.notes.size(), 1u);
  EXPECT_EQ(book.notes[0].Format(),
            "dir/rasskaz.txt: no chapter titles (lines starting with \"# \"); the whole text is "
            "one chapter, titled \"rasskaz.txt\"");

  const MadeBook made = MakeBook("Текст.\n", "dir/rasskaz.txt", InputEncoding::kUtf8);
  ASSERT_FALSE(made.error.has_value());
  EXPECT_EQ(made.files.head, "rasskaz.txt\r\n");
  EXPECT_EQ(made.files.document, "rasskaz.txt\r\n\x92\xA5\xAA\xE1\xE2.\r\n");
  EXPECT_EQ(made.notes.size(), 1u);
}

TEST(TextBookTest, TextBeforeTheFirstTitleIsAChapterOfItsOwn) {
  const MadeBook made =
      MakeBook("\nПредисловие.\n# Глава 1\nТекст.\n", "kniga.md", InputEncoding::kUtf8);
  ASSERT_FALSE(made.error.has_value()) << made.error->Format();
  EXPECT_EQ(made.files.head, "kniga.md\r\n\x83\xAB\xA0\xA2\xA0 1\r\n");
  EXPECT_EQ(made.files.document,
            "kniga.md\r\n\x8F\xE0\xA5\xA4\xA8\xE1\xAB\xAE\xA2\xA8\xA5.\r\n"
            "\x83\xAB\xA0\xA2\xA0 1\r\n\x92\xA5\xAA\xE1\xE2.\r\n");
  ASSERT_EQ(made.notes.size(), 1u);
  EXPECT_EQ(made.notes[0].Format(),
            "kniga.md:2: the text before the first title is a chapter of its own, titled "
            "\"kniga.md\"");
}

TEST(TextBookTest, AHeadingPatternMarksTheChapterLines) {
  std::string failure;
  const std::optional<HeadingPattern> glava = HeadingPattern::Compile("^Глава \\d+", failure);
  ASSERT_TRUE(glava.has_value());
  std::optional<Diagnostic> error;
  const SourceBook book = ReadTextBook(
      "Глава 1  \nРаз.\n# не заголовок\n\nГлава 2. Два\nДва.\n", "g.txt", InputEncoding::kUtf8,
      &*glava, error);
  ASSERT_FALSE(error.has_value());
  EXPECT_EQ(TitlesOf(book), (std::vector<std::string>{"Глава 1", "Глава 2. Два"}));
  ASSERT_EQ(book.chapters[0].lines.size(), 3u);
  EXPECT_EQ(book.chapters[0].lines[1].text, "# не заголовок");
  EXPECT_EQ(book.chapters[1].title_place.line, 5);
  EXPECT_TRUE(book.notes.empty());

  // Code page 866 lines are matched as the characters they stand for.
  const SourceBook cp866 = ReadTextBook("\x83\xAB\xA0\xA2\xA0 7\r\n\xA0\r\n", "old.txt",
                                        InputEncoding::kCp866, &*glava, error);
  ASSERT_FALSE(error.has_value());
  EXPECT_EQ(TitlesOf(cp866), std::vector<std::string>{"\x83\xAB\xA0\xA2\xA0 7"});

  const SourceBook none =
      ReadTextBook("Текст\nбез глав\n", "n.txt", InputEncoding::kUtf8, &*glava, error);
  ASSERT_EQ(none.notes.size(), 1u);
  EXPECT_NE(none.notes[0].text.find("no line matches --heading"), std::string::npos);
}

TEST(TextBookTest, RefusesWhatHoldsNoBook) {
  struct Case {
    std::string input;
    int line;
    std::string says;
  } cases[] = {
      {"", 0, "no text"},
      {"\n \n\t\n", 0, "no text"},
      {"# A\n#   \n", 2, "empty chapter title"},
      {"# A\nok\n\xD0", 3, "not valid UTF-8 (byte 0xD0 in column 1)"},
  };
  for (const auto& c : cases) {
    std::optional<Diagnostic> error;
    const SourceBook book = ReadTextBook(c.input, "in.md", InputEncoding::kUtf8, nullptr, error);
    ASSERT_TRUE(error.has_value()) << c.says;
    EXPECT_EQ(error->line, c.line) << c.says;
    EXPECT_NE(error->text.find(c.says), std::string::npos) << error->text;
    EXPECT_TRUE(book.chapters.empty());
  }
}

TEST(TextBookTest, TitlesFromFileNamesKeepWhatTheEncodingHolds) {
  EXPECT_EQ(TitleFromFileName("a/b/Книга.txt", InputEncoding::kUtf8), "Книга.txt");
  EXPECT_EQ(TitleFromFileName("Книга€.txt", InputEncoding::kCp866), "\x8A\xAD\xA8\xA3\xA0?.txt");
  EXPECT_EQ(TitleFromFileName("bad\xFFname", InputEncoding::kUtf8), "bad?name");
}

}  // namespace
}  // namespace book
