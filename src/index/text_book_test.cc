/*
 * Feeds small texts, written inline, to the plain-text splitter and compares the chapter titles,
 * line places, notes and errors that come back. Some tests stop at ReadTextBook and look at its
 * SourceBook; others go on through MakeBook or MakeBookFromInput and compare the finished bytes,
 * which are in code page 866 even where the input was UTF-8. Larger tests run a table of cases
 * through one loop, with a name or an expected phrase in each failure message. ReadTextBook does
 * not clear the error it is given, so an error variable shared by several calls must still be
 * empty before the next one.
 */
#include "index/text_book.h"

#include <gtest/gtest.h>

#include "console/cp866_text.h"
#include "index/book_input.h"
#include "index/book_maker.h"
#include "index/test_util.h"

namespace book {
namespace {

// Titles are compared as one vector, so a missing, extra or misplaced chapter fails the same check
// as a wrong title.
std::vector<std::string> TitlesOf(const SourceBook& book) {
  std::vector<std::string> titles;
  for (const auto& chapter : book.chapters) titles.push_back(chapter.title);
  return titles;
}

TEST(TextBookTest, ATextWithoutTitlesIsOneChapterNamedAfterTheFile) {
  std::optional<Diagnostic> error;
  const SourceBook book = ReadTextBook("\nПервая строка.\n\nВторая.\n", "dir/rasskaz.txt",
                                       InputEncoding::kUtf8, nullptr, error);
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
  // The title stands in the document as well as in the head, each line closed by CR LF.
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
  // The pattern covers only the start of a line, yet the whole trimmed line is the title: "Глава
  // 2. Два" keeps its name.
  const std::optional<HeadingPattern> glava = HeadingPattern::Compile("^Глава \\d+", failure);
  ASSERT_TRUE(glava.has_value());
  std::optional<Diagnostic> error;
  const SourceBook book = ReadTextBook("Глава 1  \nРаз.\n# не заголовок\n\nГлава 2. Два\nДва.\n",
                                       "g.txt", InputEncoding::kUtf8, &*glava, error);
  ASSERT_FALSE(error.has_value());
  EXPECT_EQ(TitlesOf(book), (std::vector<std::string>{"Глава 1", "Глава 2. Два"}));
  // With a pattern given, "# " has no special meaning, so that line is text, between "Раз." and
  // the blank line.
  ASSERT_EQ(book.chapters[0].lines.size(), 3u);
  EXPECT_EQ(book.chapters[0].lines[1].text, "# не заголовок");
  EXPECT_EQ(book.chapters[1].title_place.line, 5);
  EXPECT_TRUE(book.notes.empty());

  // Code page 866 lines are matched as the characters they stand for.
  const SourceBook cp866 = ReadTextBook("\x83\xAB\xA0\xA2\xA0 7\r\n\xA0\r\n", "old.txt",
                                        InputEncoding::kCp866, &*glava, error);
  // A leftover error would make the next call return early, so the shared variable is checked
  // before it is used again.
  ASSERT_FALSE(error.has_value());
  // Only the matching goes through UTF-8; the title keeps the bytes of the input.
  EXPECT_EQ(TitlesOf(cp866), std::vector<std::string>{"\x83\xAB\xA0\xA2\xA0 7"});

  const SourceBook none =
      ReadTextBook("Текст\nбез глав\n", "n.txt", InputEncoding::kUtf8, &*glava, error);
  ASSERT_EQ(none.notes.size(), 1u);
  EXPECT_NE(none.notes[0].text.find("no line matches --heading"), std::string::npos);
}

// A text nobody marked up is split where a printed book's headings stand.
TEST(TextBookTest, WithoutTitlesTheUsualHeadingsBeginTheChapters) {
  // The checks after the loop take cases[0] and cases[6] by index, so inserting or moving a case
  // above those changes what they test.
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> titles;  // the first, "in.txt", holds what came before a heading
  } cases[] = {
      {"numbered", "Глава 1\nРаз.\nГлава 2\nДва.\n", {"Глава 1", "Глава 2"}},
      {"ordinals in capitals, with names",
       "ГЛАВА ПЕРВАЯ\nРаз.\n\n  ГЛАВА ВТОРАЯ. Город  \nДва.\nГлава двадцать третья\nТри.\n",
       {"ГЛАВА ПЕРВАЯ", "ГЛАВА ВТОРАЯ. Город", "Глава двадцать третья"}},
      {"parts, a prologue and an epilogue",
       "Пролог\nА.\nЧасть первая\n\nГлава 1\nБ.\nЭпилог\nВ.\n",
       {"Пролог", "Часть первая", "Глава 1", "Эпилог"}},
      {"Roman numerals alone", "I\nРаз.\nII\nДва.\nXIV.\nТри.\n", {"I", "II", "XIV."}},
      {"English", "Chapter One\nA.\nCHAPTER 2\nB.\n", {"Chapter One", "CHAPTER 2"}},
      {"a title page first",
       "Иван Петров\nРассказы\n\nГлава 1\nРаз.\nГлава 2\nДва.\n",
       {"in.txt", "Глава 1", "Глава 2"}},
      {"a list of contents at the front",
       "Роман\n\nГлава 1\nГлава 2\n\nГлава 3\n\nГлава 1\nРаз.\nГлава 2\nДва.\nГлава 3\nТри.\n",
       {"in.txt", "Глава 1", "Глава 2", "Глава 3"}},
      {"prose that starts like a heading",
       "Часть пятую он отдал.\nГлава семьи спал.\nТом лежал. i\nii\n",
       {"in.txt"}},
      {"prose that goes on in lower case after a heading's words",
       "Глава 1\nРаз.\nЧасть вторая оказалась интереснее, и он\nчитал её.\nГлава 2 — Вечер\n"
       "Том 2 лежал на столе.\nПролог к роману был длинным.\nГлава 3: конец\nChapter 4 was "
       "short.\nЭпилог\nВсё.\n",
       {"Глава 1", "Глава 2 — Вечер", "Глава 3: конец", "Эпилог"}},
      {"one heading is not enough", "Глава 1\nТекст.\n", {"in.txt"}},
      {"a line too long for a title",
       "Глава 1 " + std::string(72, 'x') + "\nРаз.\nГлава 2 " + std::string(72, 'x') + "\nДва.\n",
       {"in.txt"}},
      {"marked titles win", "# Начало\nГлава 1\nРаз.\nГлава 2\nДва.\n", {"Начало"}},
  };
  // Several cases sit right at a limit. The long line is 8 + 72 = 80 characters, one over the
  // longest heading allowed. "Часть первая" has no text under it, but a run of one is below the
  // three that make a list of contents. A single heading is below the two chapters a split needs,
  // so the whole text falls back to one chapter.
  for (const Case& c : cases) {
    std::optional<Diagnostic> error;
    const SourceBook book = ReadTextBook(c.text, "in.txt", InputEncoding::kUtf8, nullptr, error);
    ASSERT_FALSE(error.has_value()) << c.what;
    EXPECT_EQ(TitlesOf(book), c.titles) << c.what;
  }

  // What the list of contents held stays in the text, and the notes say what was done.
  std::optional<Diagnostic> error;
  const SourceBook listed =
      ReadTextBook(cases[6].text, "in.txt", InputEncoding::kUtf8, nullptr, error);
  ASSERT_EQ(listed.chapters[0].lines.size(), 7u);
  EXPECT_EQ(listed.chapters[0].lines[2].text, "Глава 1");
  EXPECT_EQ(listed.chapters[1].title_place.line, 8);
  // One note counts the headings, leaving out the file-named chapter (4 - 1 = 3); the other tells
  // of that chapter.
  ASSERT_EQ(listed.notes.size(), 2u);
  EXPECT_EQ(listed.notes[0].Format(),
            "in.txt: no chapter titles (lines starting with \"# \"); the 3 lines that read as "
            "headings (\"Глава 1\", \"Часть первая\", \"Пролог\", a Roman numeral alone) begin "
            "the chapters; --heading PATTERN names others");
  EXPECT_EQ(listed.notes[1].Format(),
            "in.txt:1: the text before the first title is a chapter of its own, titled "
            "\"in.txt\"");

  // Code page 866 lines are read as the characters they stand for.
  const std::string first{console::Cp866<"ГЛАВА 1">()};
  const std::string second{console::Cp866<"ГЛАВА 2">()};
  const SourceBook old = ReadTextBook(
      first + "\r\n" + std::string{console::Cp866<"Раз.">()} + "\r\n" + second + "\r\n", "old.txt",
      InputEncoding::kCp866, nullptr, error);
  EXPECT_EQ(TitlesOf(old), (std::vector<std::string>{first, second}));

  // A pattern named on the command line is the only rule.
  std::string failure;
  const std::optional<HeadingPattern> star = HeadingPattern::Compile("^\\*$", failure);
  // This text splits in two at its usual headings when no pattern is given. Here no line is a lone
  // asterisk, and a pattern that matches nothing does not fall back to them.
  const SourceBook named =
      ReadTextBook(cases[0].text, "in.txt", InputEncoding::kUtf8, &*star, error);
  EXPECT_EQ(TitlesOf(named), std::vector<std::string>{"in.txt"});
}

// The same text with the line ends and page breaks of other systems and printers.
std::string Relined(std::string text, std::string_view line_end) {
  std::string out;
  // Going byte by byte is enough for UTF-8: no byte of a multibyte character equals LF.
  for (const char c : text) {
    if (c == '\n') {
      out += line_end;
    } else {
      out += c;
    }
  }
  return out;
}

TEST(TextBookTest, LineEndsOfEverySystemAndPageBreaksMakeTheSameBook) {
  const std::string text =
      "Пролог\nНачало.\n\nГлава 1\nТекст первой главы.\n\nГлава 2\nКонец.\n";
  const MadeBook lf = MakeBookFromInput(text, "t.txt", {});
  ASSERT_FALSE(lf.error.has_value()) << lf.error->Format();
  // The reference itself is pinned to known bytes, since the cases below are only compared with
  // it.
  ASSERT_EQ(lf.files.head, "\x8F\xE0\xAE\xAB\xAE\xA3\r\n\x83\xAB\xA0\xA2\xA0 1\r\n"
                           "\x83\xAB\xA0\xA2\xA0 2\r\n");
  // Pages broken before and after the headings, as printed texts have them, and one on a line
  // of its own within a chapter.
  const std::string paged =
      "Пролог\nНачало.\n\n\fГлава 1\nТекст первой главы.\n\f\nГлава 2\f\n\f\nКонец.\n";
  struct Case {
    const char* what;
    std::string bytes;
    MakeOptions options;
  } cases[] = {
      {"CR LF", Relined(text, "\r\n"), {}},
      {"CR alone", Relined(text, "\r"), {}},
      {"CR CR LF", Relined(text, "\r\r\n"), {}},
      {"windows-1251 with CR alone",
       testing_util::EncodeAs(Relined(text, "\r"), "WINDOWS-1251"), {}},
      {"code page 866 with CR alone", testing_util::EncodeAs(Relined(text, "\r"), "CP866"),
       MakeOptions{.from = "cp866", .heading = {}}},
      {"form feeds", paged, {}},
      {"form feeds in code page 866", testing_util::EncodeAs(Relined(paged, "\r\n"), "CP866"),
       MakeOptions{.from = "cp866", .heading = {}}},
  };
  for (const auto& c : cases) {
    const MadeBook made = MakeBookFromInput(c.bytes, "t.txt", c.options);
    ASSERT_FALSE(made.error.has_value()) << c.what << ": " << made.error->Format();
    EXPECT_EQ(made.files.head, lf.files.head) << c.what;
    // The case's name selects the expected document, so a case with an extra page-break line must
    // have a name starting with "form feeds".
    if (std::string_view(c.what).starts_with("form feeds")) {
      // The page break within the chapter is a line of its own, now empty.
      std::string document = lf.files.document;
      // A replacement of length 0 is an insertion: the empty line goes in just before the last
      // line, "Конец.", whose first letter is 0x8A. The earlier lone form feed needs nothing, as
      // it stands where the plain text already has a blank line.
      document.replace(document.rfind("\r\n\x8A"), 0, "\r\n");
      EXPECT_EQ(made.files.document, document) << c.what;
    } else {
      EXPECT_EQ(made.files.document, lf.files.document) << c.what;
    }
    // Only the sizes are compared here, so a difference in content would not show.
    EXPECT_EQ(made.files.curs.size(), lf.files.curs.size()) << c.what;
    for (const auto& warning : made.warnings) ADD_FAILURE() << c.what << ": " << warning.Format();
  }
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
    // "# A" had already begun a chapter in two of the cases; a refusal gives back a new, empty
    // book, not the part read so far.
    EXPECT_TRUE(book.chapters.empty());
  }
}

// The name is read as UTF-8 whichever encoding is asked for; the encoding decides only how the
// title is written. A character it lacks, such as the euro sign, and a malformed byte each become
// one '?', and reading goes on after them.
TEST(TextBookTest, TitlesFromFileNamesKeepWhatTheEncodingHolds) {
  EXPECT_EQ(TitleFromFileName("a/b/Книга.txt", InputEncoding::kUtf8), "Книга.txt");
  EXPECT_EQ(TitleFromFileName("Книга€.txt", InputEncoding::kCp866), "\x8A\xAD\xA8\xA3\xA0?.txt");
  EXPECT_EQ(TitleFromFileName("bad\xFFname", InputEncoding::kUtf8), "bad?name");
}

}  // namespace
}  // namespace book
