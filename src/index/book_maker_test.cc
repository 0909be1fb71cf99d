#include "index/book_maker.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "index/test_util.h"

namespace book {
namespace {

using namespace std::string_literals;
using testing_util::EncodeAs;
using testing_util::NamesIn;
using testing_util::ReadBytes;
using testing_util::ScratchDir;
using testing_util::WriteBytes;

// "Один" and "Первая строка." in code page 866.
const std::string kOdin = "\x8E\xA4\xA8\xAD";
const std::string kPervaya = "\x8F\xA5\xE0\xA2\xA0\xEF \xE1\xE2\xE0\xAE\xAA\xA0.";

// Two chapters: a title, a blank line kept, a line; the blank line before the next title dropped.
const std::string kSmallBook = "# Один\n\nПервая строка.\n\n# Two\nline a\nline b\n";
const std::string kSmallDocument =
    kOdin + "\r\n\r\n" + kPervaya + "\r\n" + "Two\r\nline a\r\nline b\r\n";
const std::string kSmallHead = kOdin + "\r\nTwo\r\n";
// Chapter 1 is 6 + 2 + 16 bytes, chapter 2 is 5 + 8 + 8.
const std::string kSmallCurs = "\x00\x00\x00\x00\x18\x00\x00\x00\x2D\x00\x00\x00"s;

TEST(BookMakerTest, SmallBookGivesExactlyTheThreeFiles) {
  const MadeBook made = MakeBook(kSmallBook, "book.md", InputEncoding::kUtf8);
  ASSERT_FALSE(made.error.has_value()) << made.error->Format();
  EXPECT_TRUE(made.warnings.empty());
  EXPECT_EQ(made.files.document, kSmallDocument);
  EXPECT_EQ(made.files.head, kSmallHead);
  EXPECT_EQ(made.files.curs, kSmallCurs);
}

TEST(BookMakerTest, LineEndsMarksAndEncodingsOfTheSameBookGiveTheSameFiles) {
  struct Case {
    const char* what;
    std::string input;
    InputEncoding from;
  } cases[] = {
      {"CR LF and a byte order mark",
       "\xEF\xBB\xBF# Один\r\n\r\nПервая строка.\r\n\r\n# Two\r\n"
       "line a\r\nline b",
       InputEncoding::kUtf8},
      {"blank lines before the first title and trailing spaces",
       "\n  \n# Один  \n\nПервая строка.   \n\n\n# Two\nline a \nline b\n\n", InputEncoding::kUtf8},
      {"marker spacing", "#    Один\n\nПервая строка.\n# Two   \nline a\nline b\n",
       InputEncoding::kUtf8},
      {"code page 866 closed by 0x1A",
       "# " + kOdin + "\r\n\r\n" + kPervaya + "\r\n# Two\r\nline a\r\nline b\r\n\x1A",
       InputEncoding::kCp866},
  };
  for (const auto& c : cases) {
    const MadeBook made = MakeBook(c.input, "book.md", c.from);
    ASSERT_FALSE(made.error.has_value()) << c.what << ": " << made.error->Format();
    EXPECT_TRUE(made.warnings.empty()) << c.what;
    EXPECT_EQ(made.files.document, kSmallDocument) << c.what;
    EXPECT_EQ(made.files.head, kSmallHead) << c.what;
    EXPECT_EQ(made.files.curs, kSmallCurs) << c.what;
  }
}

TEST(BookMakerTest, OnlyHashSpaceBeginsAChapter) {
  const MadeBook made = MakeBook("# A\n## Sub\n#x\n #y\n", "book.md", InputEncoding::kUtf8);
  ASSERT_FALSE(made.error.has_value());
  EXPECT_EQ(made.files.document, "A\r\n## Sub\r\n#x\r\n #y\r\n");
  EXPECT_EQ(made.files.head, "A\r\n");
}

TEST(BookMakerTest, WrapLineBreaksAtSpacesAndCutsLongWords) {
  struct Case {
    std::string_view line;
    std::vector<std::string> pieces;
  } cases[] = {
      {"", {""}},
      {"0123456789", {"0123456789"}},
      {"aaaa bbbbb ccc", {"aaaa bbbbb", "ccc"}},  // the space after column 10 is the break
      {"aaaa bbbbbb", {"aaaa", "bbbbbb"}},
      {"aaaa    bbbbbb", {"aaaa", "bbbbbb"}},  // a run of spaces is swallowed whole
      {"abcdefghijklmnopqrstuvwxy", {"abcdefghij", "klmnopqrst", "uvwxy"}},
      {"ab abcdefghijklm", {"ab", "abcdefghij", "klm"}},
      {"  ab cd ef gh", {"  ab cd ef", "gh"}},         // the indentation stays on the first piece
      {"    abcdefghijkl", {"    abcdef", "ghijkl"}},  // and is no place to break
  };
  for (const auto& c : cases) EXPECT_EQ(WrapLine(c.line, 10), c.pieces) << c.line;
}

// A row that begins with a dash reads as a new speaker's line: the dash between two words stays
// on the row of the word before it, and that word goes down with it where the dash cannot fit.
TEST(BookMakerTest, WrapLineNeverBeginsARowWithADashBetweenWords) {
  struct Case {
    std::string_view line;
    std::vector<std::string> pieces;
  } cases[] = {
      {"aaa bbbbb - cc", {"aaa", "bbbbb - cc"}},    // the space before it the last that fits
      {"aaa bbbb -- cc", {"aaa", "bbbb -- cc"}},    // a dash typed as two hyphens
      {"aaa bbbb  - c", {"aaa", "bbbb  - c"}},      // after a run of spaces
      {"aaa bbbbbb -", {"aaa", "bbbbbb -"}},        // the dash ending the line
      {"aaa bbbb - cc", {"aaa bbbb -", "cc"}},      // it fits: the break after it stands
      {"aaa b - c - dddd", {"aaa b -", "c - dddd"}},  // the row may end with another dash
      {"aaaaaaaaa - bb", {"aaaaaaaaa", "- bb"}},    // no word before it to take along
      {"- aaaaaaa - b", {"- aaaaaaa", "- b"}},      // nor here: a row of the line's own dash alone
      {"aaa bbbbb -5 c", {"aaa bbbbb", "-5 c"}},    // a minus sign is no dash
  };
  for (const auto& c : cases) EXPECT_EQ(WrapLine(c.line, 10), c.pieces) << c.line;
}

// The dialogue line of a book whose second dash would begin the second row.
TEST(BookMakerTest, DialogueDashGoesDownWithTheWordBeforeIt) {
  const MadeBook made = MakeBook(
      "# T\n— Ну что ж, — Ёлкин развёл руками и долго глядел в окно на тёмный сад за рекой — "
      "значит, так тому и быть.\n",
      "book.md", InputEncoding::kUtf8);
  ASSERT_FALSE(made.error.has_value());
  EXPECT_EQ(made.files.document,
            EncodeAs("T\r\n- Ну что ж, - Ёлкин развёл руками и долго глядел в окно на тёмный сад за"
                     "\r\nрекой - значит, так тому и быть.\r\n",
                     "CP866"));
}

TEST(BookMakerTest, LongParagraphIsWrappedAtTheLastWordThatFits) {
  // Nine-letter words: seven of them and six spaces make 69 characters, eight would make 79.
  std::string paragraph;
  for (int i = 0; i < 20; ++i) paragraph += (i ? " " : "") + std::string("абвгдежзи");
  const MadeBook made = MakeBook("# T\n" + paragraph + "\n", "book.md", InputEncoding::kUtf8);
  ASSERT_FALSE(made.error.has_value());
  std::string word = "\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7\xA8";
  auto words = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + word;
    return s + "\r\n";
  };
  EXPECT_EQ(made.files.document, "T\r\n" + words(7) + words(7) + words(6));
}

TEST(BookMakerTest, CharactersOutsideTheCodePageBecomeQuestionMarksWithOneWarningPerCharacter) {
  struct Case {
    std::string line;
    InputEncoding from;
    std::string expected;
    std::vector<std::string> warnings;  // what each warning names, in order
  } cases[] = {
      {"ёЁ№ ─║", InputEncoding::kUtf8, "\xF1\xF0\xFC \xC4\xBA", {}},
      {"€ и — и €",
       InputEncoding::kUtf8,
       "? \xA8 - \xA8 ?",
       {"'€' U+20AC written as '?', not in code page 866: 2 times",
        "'—' U+2014 written as '-' (not in code page 866): once"}},
      {"↑↓←☺⌂", InputEncoding::kUtf8, "\x18\x19\x1B\x01\x7F", {}},  // shown as their glyphs
      {"a→b", InputEncoding::kUtf8, "a?b", {"'→' U+2192"}},  // its byte, 0x1A, would end the file
      // Their bytes are the bell, backspace, tab, line feed and carriage return.
      {"•◘○◙♪",
       InputEncoding::kUtf8,
       "?????",
       {"'•' U+2022", "'◘' U+25D8", "'○' U+25CB", "'◙' U+25D9", "'♪' U+266A"}},
      {"a\x07z", InputEncoding::kUtf8, "a?z", {"U+0007"}},
      {"a\x7Fz", InputEncoding::kUtf8, "a?z", {"U+007F"}},
      {"\xC2\x85", InputEncoding::kUtf8, "?", {"U+0085"}},
      {"a\tb", InputEncoding::kUtf8, "a       b", {}},
      {"abcdefgh\tc", InputEncoding::kUtf8, "abcdefgh        c", {}},
      {"\x8E\x07\x18\t!", InputEncoding::kCp866, "\x8E?\x18     !", {"byte 0x07"}},
      {"a\0b\x08"s, InputEncoding::kCp866, "a?b?", {"byte 0x00", "byte 0x08"}},
      {"\x7F\xFF", InputEncoding::kCp866, "\x7F\xFF", {}},
  };
  for (const auto& c : cases) {
    const MadeBook made = MakeBook("# T\n" + c.line + "\n", "book.md", c.from);
    ASSERT_FALSE(made.error.has_value()) << c.line;
    EXPECT_EQ(made.files.document, "T\r\n" + c.expected + "\r\n") << c.line;
    ASSERT_EQ(made.warnings.size(), c.warnings.size()) << c.line;
    for (size_t i = 0; i < c.warnings.size(); ++i) {
      EXPECT_EQ(made.warnings[i].file, "book.md");
      EXPECT_EQ(made.warnings[i].line, 2) << c.line;
      EXPECT_NE(made.warnings[i].text.find(c.warnings[i]), std::string::npos)
          << c.line << ": " << made.warnings[i].text;
    }
  }
}

TEST(BookMakerTest, RussianAndAsciiAreConvertedTheSameWhereverAnotherCharacterStands) {
  // Letters and ASCII, each with its byte, among them the ends of the ranges the letters of two
  // bytes are converted by; many such in a row are converted a block at a time.
  const std::pair<std::string, char> letters[] = {
      {"С", '\x91'}, {"л", '\xAB'}, {"о", '\xAE'}, {"в", '\xA2'}, {" ", ' '},   {"и", '\xA8'},
      {",", ','},    {"w", 'w'},    {"~", '~'},    {"п", '\xAF'}, {"р", '\xE0'}, {"я", '\xEF'},
      {"А", '\x80'}, {"Я", '\x9F'}, {"а", '\xA0'}, {"!", '!'},    {"1", '1'},    {"ж", '\xA6'},
  };
  // Others, which are not: what each is written as.
  const std::pair<std::string, std::string> others[] = {
      {"—", "-"},   {"ё", "\xF1"}, {"Ё", "\xF0"}, {"Ѐ", "?"}, {"ѐ", "?"}, {"\x7F", "?"},
      {"€", "?"},   {"😀", "?"},    {"\xC2\x85", "?"}, {"…", "..."}, {"№", "\xFC"},
  };
  // Each of them after each letter of a line, the line begun at each place of a block.
  const size_t count = 2 * std::size(letters);
  for (const auto& [other, written] : others) {
    for (size_t at = 0; at <= count; ++at) {
      for (size_t shift = 0; shift < 16; ++shift) {
        std::string line(shift, 'x'), expected(shift, 'x');
        for (size_t i = 0; i <= count; ++i) {
          if (i == at) {
            line += other;
            expected += written;
          }
          if (i == count) break;
          line += letters[i % std::size(letters)].first;
          expected += letters[i % std::size(letters)].second;
        }
        const MadeBook made = MakeBook("# T\n" + line + "\n", "book.md", InputEncoding::kUtf8);
        ASSERT_FALSE(made.error.has_value()) << line;
        ASSERT_EQ(made.files.document, "T\r\n" + expected + "\r\n") << line;
      }
    }
  }
}

// Text copied from a PDF, or written by some Mac tools, holds й and ё as и and е followed by a
// combining mark: the letter they make is the code page's own, not the base and a '?'.
TEST(BookMakerTest, ALetterWrittenAsItsBaseAndACombiningMarkIsTheLetterItMakes) {
  struct Case {
    std::string line;
    std::string expected;                   // in UTF-8, for code page 866
    std::vector<std::string> warnings;      // what each warning names, in order
  } cases[] = {
      {"Маи\u0306ская ночь, И\u0306ошкар-Ола", "Майская ночь, Йошкар-Ола", {}},
      {"е\u0308лка и Е\u0308ж", "ёлка и Ёж", {}},
      {"у\u0306 У\u0306", "ў Ў", {}},
      {"Маи\u0306", "Май", {}},                               // the mark ends the line
      {"й ё", "й ё", {}},                                    // as one character already
      {"а\u0306 о\u0308", "а? о?", {"U+0306", "U+0308"}},  // no such letter in the code page
      {"\u0306и", "?и", {"U+0306"}},                         // no letter before it
      {"и\u0306\u0306", "й?", {"U+0306"}},                   // one mark makes the letter
  };
  for (const auto& c : cases) {
    const MadeBook made = MakeBook("# T\n" + c.line + "\n", "book.md", InputEncoding::kUtf8);
    ASSERT_FALSE(made.error.has_value()) << c.line;
    EXPECT_EQ(made.files.document, EncodeAs("T\r\n" + c.expected + "\r\n", "CP866")) << c.line;
    ASSERT_EQ(made.warnings.size(), c.warnings.size()) << c.line;
    for (size_t i = 0; i < c.warnings.size(); ++i) {
      EXPECT_NE(made.warnings[i].text.find(c.warnings[i]), std::string::npos)
          << c.line << ": " << made.warnings[i].text;
    }
  }
  // A title is written the same way.
  const MadeBook titled = MakeBook("# Глава о Маи\u0306ке\nТекст.\n", "book.md", InputEncoding::kUtf8);
  ASSERT_FALSE(titled.error.has_value());
  EXPECT_EQ(titled.files.head, EncodeAs("Глава о Майке\r\n", "CP866"));
}

TEST(BookMakerTest, CharactersThatShareALowByteAreEachWrittenAndCountedAsTheirOwn) {
  // '—' U+2014, 'Ĕ' U+0114, '└' U+2514 (0xC0 in the code page) and U+0014, in turn and again,
  // on lines of their own and after a line of none of them.
  const MadeBook made =
      MakeBook("# T\nслово\n—Ĕ└—Ĕ\x14\nĔ└—\n\x14Ĕ\n", "book.md", InputEncoding::kUtf8);
  ASSERT_FALSE(made.error.has_value());
  EXPECT_EQ(made.files.document, "T\r\n\xE1\xAB\xAE\xA2\xAE\r\n-?\xC0-??\r\n?\xC0-\r\n??\r\n");
  ASSERT_EQ(made.warnings.size(), 3u);
  const std::string expected[] = {
      "'—' U+2014 written as '-' (not in code page 866): 3 times, the first on this line",
      "'Ĕ' U+0114 written as '?', not in code page 866: 4 times, the first on this line",
      "U+0014 written as '?', not in code page 866: 2 times, the first on this line",
  };
  const int lines[] = {3, 3, 3};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(made.warnings[i].text, expected[i]);
    EXPECT_EQ(made.warnings[i].line, lines[i]);
  }
}

TEST(BookMakerTest, ReplacementInATitleIsWarnedAboutOnItsLine) {
  const MadeBook made = MakeBook("# A\nx\n# Цена €\ny\n", "book.md", InputEncoding::kUtf8);
  ASSERT_FALSE(made.error.has_value());
  EXPECT_EQ(made.files.head, "A\r\n\x96\xA5\xAD\xA0 ?\r\n");
  ASSERT_EQ(made.warnings.size(), 1u);
  EXPECT_EQ(made.warnings[0].line, 3);
}

TEST(BookMakerTest, TitlesAreCutAt79InTheContentsAndKeptWholeInTheDocument) {
  struct Case {
    size_t length;
    std::string document_title;  // the title's lines in the document, wrapped at 78
    bool warned;
  } cases[] = {
      {78, std::string(66, 'a') + " bbbbb ccccc\r\n", false},
      {79, std::string(67, 'a') + " bbbbb\r\nccccc\r\n", false},
      {85, std::string(73, 'a') + "\r\nbbbbb ccccc\r\n", true},
  };
  for (const auto& c : cases) {
    const std::string title = std::string(c.length - 12, 'a') + " bbbbb ccccc";
    const MadeBook made = MakeBook("# " + title + "\nx\n", "book.md", InputEncoding::kUtf8);
    ASSERT_FALSE(made.error.has_value()) << c.length;
    EXPECT_EQ(made.files.head, title.substr(0, 79) + "\r\n") << c.length;
    EXPECT_EQ(made.files.document, c.document_title + "x\r\n") << c.length;
    ASSERT_EQ(made.warnings.size(), c.warned ? 1u : 0u) << c.length;
    if (c.warned) {
      EXPECT_EQ(made.warnings[0].line, 1);
      EXPECT_NE(made.warnings[0].text.find("85 characters"), std::string::npos);
    }
  }
}

std::string ManyChapters(int n) {
  std::string book;
  for (int i = 1; i <= n; ++i) book += "# Chapter " + std::to_string(i) + "\n";
  return book;
}

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

std::string ChapterOfLines(int text_lines) {
  std::string book = "# Long\n";
  for (int i = 0; i < text_lines; ++i) book += "line\n";
  return book;
}

TEST(BookMakerTest, RefusesWhatItCannotMakeNamingTheLine) {
  struct Case {
    std::string input;
    int line;
    std::string says;
  } cases[] = {
      {"# A €\nok\n\xFF\n", 3, "not valid UTF-8 (byte 0xFF in column 1)"},
      {"# A\nab\xC3(\n", 2, "byte 0xC3 in column 3"},
      {"# A\nok\n\xD0", 3, "name its encoding with --from"},
      {"\n \n", 0, "no text to make a book of"},
      {"", 0, "no text to make a book of"},
      {"# A\n#   \n", 2, "empty chapter title"},
  };
  for (const auto& c : cases) {
    const MadeBook made = MakeBook(c.input, "in.md", InputEncoding::kUtf8);
    ASSERT_TRUE(made.error.has_value()) << c.says;
    EXPECT_EQ(made.error->file, "in.md");
    EXPECT_EQ(made.error->line, c.line) << c.says;
    EXPECT_NE(made.error->text.find(c.says), std::string::npos) << made.error->text;
    EXPECT_TRUE(made.files.document.empty() && made.files.head.empty() && made.files.curs.empty());
    EXPECT_TRUE(made.warnings.empty());
  }
}

std::vector<uint32_t> OffsetsOf(const std::string& curs) {
  std::vector<uint32_t> offsets;
  for (size_t i = 0; i + 4 <= curs.size(); i += 4) {
    uint32_t v = 0;
    for (int b = 3; b >= 0; --b) v = (v << 8) | static_cast<uint8_t>(curs[i + b]);
    offsets.push_back(v);
  }
  return offsets;
}

// The contents may be as long and a chapter as long as the offsets can address.
TEST(BookMakerTest, MakesBooksOfManyChaptersAndLongChapters) {
  struct Case {
    const char* what;
    std::string input;
    size_t chapters;
    std::string last_chapter;  // the document's bytes from the last chapter's offset to the end
  } cases[] = {
      {"700 chapters", ManyChapters(700), 700, "Chapter 700\r\n"},
      {"5000 chapters", ManyChapters(5000), 5000, "Chapter 5000\r\n"},
      {"a chapter of 801 lines", ChapterOfLines(800), 1, "Long\r\n" + Repeat("line\r\n", 800)},
      {"a long chapter after short ones", "# A\n# B\n" + ChapterOfLines(20000), 3,
       "Long\r\n" + Repeat("line\r\n", 20000)},
  };
  for (const auto& c : cases) {
    const MadeBook made = MakeBook(c.input, "in.md", InputEncoding::kUtf8);
    ASSERT_FALSE(made.error.has_value()) << c.what << ": " << made.error->Format();
    EXPECT_TRUE(made.warnings.empty()) << c.what;
    ASSERT_EQ(made.files.curs.size(), (c.chapters + 1) * 4) << c.what;
    const std::vector<uint32_t> offsets = OffsetsOf(made.files.curs);
    const size_t size = made.files.document.size();
    EXPECT_EQ(offsets.front(), 0u) << c.what;
    EXPECT_EQ(offsets.back(), size) << c.what;
    EXPECT_EQ(offsets[c.chapters - 1], size - c.last_chapter.size()) << c.what;
    EXPECT_TRUE(made.files.document.ends_with(c.last_chapter)) << c.what;
    EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end())) << c.what;
    EXPECT_EQ(static_cast<size_t>(std::count(made.files.head.begin(), made.files.head.end(), '\n')),
              c.chapters)
        << c.what;
  }
}

TEST(BookMakerTest, DocumentIsNamedAfterTheInput) {
  struct Case {
    const char* input;
    const char* document;
  } cases[] = {
      {"kniga.md", "kniga.txt"}, {"dir/sub/kniga.md", "kniga.txt"}, {"kniga", "kniga.txt"},
      {"a.b.md", "a.b.txt"},     {"kniga.txt", "kniga.txt"},
      {"kniga.fb2", "kniga.txt"}, {"kniga.fb2.zip", "kniga.txt"}, {"kniga.zip", "kniga.txt"},
      {"kniga.epub", "kniga.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(DocumentNameFor(c.input), c.document) << c.input;
}

class WriteBookFilesTest : public ::testing::Test {
 protected:
  const BookFiles files_{kSmallDocument, kSmallHead, kSmallCurs};
  ScratchDir dir_;
  std::filesystem::path input_ = dir_ / "book.md";

  void SetUp() override { WriteBytes(input_, kSmallBook); }
};

TEST_F(WriteBookFilesTest, WritesTheThreeFilesAndNothingElse) {
  EXPECT_TRUE(WriteBookFiles(files_, dir_.path(), "book.txt", input_, false).empty());
  EXPECT_EQ(ReadBytes(dir_ / "book.txt"), kSmallDocument);
  EXPECT_EQ(ReadBytes(dir_ / "head.txt"), kSmallHead);
  EXPECT_EQ(ReadBytes(dir_ / "curs.dat"), kSmallCurs);
  EXPECT_EQ(NamesIn(dir_.path()),
            (std::vector<std::string>{"book.md", "book.txt", "curs.dat", "head.txt"}));
}

TEST_F(WriteBookFilesTest, WritesNothingWhenAnyFileExistsUnlessForced) {
  const std::vector<std::vector<std::string>> existing_sets = {
      {"book.txt"}, {"head.txt"}, {"curs.dat"}, {"book.txt", "head.txt", "curs.dat"}};
  for (const auto& existing : existing_sets) {
    ScratchDir dir;
    for (const auto& name : existing) WriteBytes(dir / name, "old " + name);
    const std::vector<Diagnostic> problems =
        WriteBookFiles(files_, dir.path(), "book.txt", input_, false);
    ASSERT_EQ(problems.size(), existing.size());
    for (size_t i = 0; i < existing.size(); ++i) {
      EXPECT_EQ(std::filesystem::path(problems[i].file).filename(), existing[i]);
      EXPECT_NE(problems[i].text.find("--force"), std::string::npos);
    }
    std::vector<std::string> sorted = existing;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(NamesIn(dir.path()), sorted) << "something was written";
    for (const auto& name : existing) EXPECT_EQ(ReadBytes(dir / name), "old " + name);

    EXPECT_TRUE(WriteBookFiles(files_, dir.path(), "book.txt", input_, true).empty());
    EXPECT_EQ(ReadBytes(dir / "book.txt"), kSmallDocument);
    EXPECT_EQ(ReadBytes(dir / "head.txt"), kSmallHead);
    EXPECT_EQ(ReadBytes(dir / "curs.dat"), kSmallCurs);
    EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"book.txt", "curs.dat", "head.txt"}));
  }
}

TEST_F(WriteBookFilesTest, NeverReplacesTheInputEvenWhenForced) {
  const std::filesystem::path input = dir_ / "book.txt";
  WriteBytes(input, "the old book");
  const std::vector<Diagnostic> problems =
      WriteBookFiles(files_, dir_.path(), "book.txt", input, true);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].text.find("is the input"), std::string::npos);
  EXPECT_NE(problems[0].text.find("--out DIR"), std::string::npos) << "says the way out";
  EXPECT_EQ(ReadBytes(input), "the old book");
  EXPECT_EQ(NamesIn(dir_.path()), (std::vector<std::string>{"book.md", "book.txt"}));
}

TEST_F(WriteBookFilesTest, LeavesNoFileBehindWhenATargetCannotBeReplaced) {
  std::filesystem::create_directory(dir_ / "head.txt");
  const std::vector<Diagnostic> problems =
      WriteBookFiles(files_, dir_.path(), "book.txt", input_, true);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].text.find("is a directory"), std::string::npos);
  EXPECT_EQ(NamesIn(dir_.path()), (std::vector<std::string>{"book.md", "head.txt"}));
}

TEST_F(WriteBookFilesTest, RefusesAMissingDirectory) {
  const std::vector<Diagnostic> problems =
      WriteBookFiles(files_, dir_ / "nowhere", "book.txt", input_, false);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].text.find("no such directory"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "nowhere"));

  // --out naming a file, as when the output directory is left out: the file stays as it was.
  testing_util::WriteBytes(dir_ / "kniga.fb2", "<FictionBook/>");
  const std::vector<Diagnostic> onto_file =
      WriteBookFiles(files_, dir_ / "kniga.fb2", "book.txt", input_, true);
  ASSERT_EQ(onto_file.size(), 1u);
  EXPECT_EQ(onto_file[0].Format(), (dir_ / "kniga.fb2").string() + ": not a directory");
  EXPECT_EQ(testing_util::ReadBytes(dir_ / "kniga.fb2"), "<FictionBook/>");
}

}  // namespace
}  // namespace book
