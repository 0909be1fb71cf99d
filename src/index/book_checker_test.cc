/*
 * Breaks a well-formed book in one way at a time and checks what CheckBook says of it. A small
 * book from MakeBook is held as bytes in BrokenBook, whose helpers edit the document, the titles
 * or the offsets, and a table pairs each edit with the reports it must give. The helpers keep the
 * untouched parts in step, so that one edit does not set off reports about something else. Further
 * tests cover the hint for files left in UTF-8, and run larger made books and the sample book
 * through the checker, which must find nothing in them.
 */
#include "index/book_checker.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "index/book_maker.h"

namespace book {
namespace {

using namespace std::string_literals;

// Three chapters of 3, 4 and 2 lines: the document's lines 1-3, 4-7 and 8-9.
constexpr char kBook[] =
    "# Первая\nстрока один\nстрока два\n"
    "# Вторая\nalpha\nbeta\ngamma\n"
    "# Третья\nlast line\n";

// A book made by the maker, with helpers that break it while keeping the rest consistent.
class BrokenBook {
 public:
  // The document comes out with one byte per character and CR LF line ends, so its chapters start
  // at 0, 33 and 61 and the closing offset is 80, the document's size. The offsets expected below
  // rest on these numbers.
  BrokenBook() {
    const MadeBook made = MakeBook(kBook, "book.md", InputEncoding::kUtf8);
    // The reports name the document by this, not by the "book.md" given to the maker.
    stored.document_name = "book.txt";
    stored.document = made.files.document;
    stored.head = made.files.head;
    stored.curs = made.files.curs;
  }

  // Decodes curs.dat as little-endian 32-bit numbers. Bytes after the last whole group of four are
  // ignored, and stored.curs must hold a value.
  std::vector<int64_t> Offsets() const {
    std::vector<int64_t> offsets;
    for (size_t i = 0; i + 4 <= stored.curs->size(); i += 4) {
      uint32_t v = 0;
      // Goes from the highest byte down, so that the byte at i ends up lowest: 21 00 00 00 gives
      // 33. The cast to uint8_t keeps a byte over 0x7F from being sign-extended into the bits
      // above it.
      for (int b = 3; b >= 0; --b) v = (v << 8) | static_cast<uint8_t>((*stored.curs)[i + b]);
      // Through int32_t, so that FC FF FF FF comes back as -4 and not as 4294967292.
      offsets.push_back(static_cast<int32_t>(v));
    }
    return offsets;
  }

  // The inverse of Offsets(): writes the low 32 bits of each number, lowest byte first. A negative
  // one is stored in two's complement, which is how the negative offset case gets its bytes.
  void SetOffsets(const std::vector<int64_t>& offsets) {
    stored.curs->clear();
    for (int64_t offset : offsets) {
      for (int b = 0; b < 4; ++b) {
        stored.curs->push_back(
            static_cast<char>((static_cast<uint32_t>(offset) >> (8 * b)) & 0xFF));
      }
    }
  }

  // k counts from 0: offset k starts chapter k + 1 and ends chapter k, and in the unbroken book
  // offset 3 closes the last chapter. No other offset moves.
  void SetOffset(size_t k, int64_t value) {
    auto offsets = Offsets();
    offsets[k] = value;
    SetOffsets(offsets);
  }

  // Offset of the start of a line of a file, counted from 1.
  static size_t LineStart(const std::string& bytes, int line) {
    // Each step goes just past the next LF. The line may be at most one past the last line end,
    // which gives the size of the file; LineEnd needs that for the last line.
    size_t pos = 0;
    for (int i = 1; i < line; ++i) pos = bytes.find('\n', pos) + 1;
    return pos;
  }
  size_t DocLine(int line) const { return LineStart(*stored.document, line); }
  size_t DocSize() const { return stored.document->size(); }

  // Replaces bytes of the document and moves the offsets behind them along.
  void Splice(size_t pos, size_t length, const std::string& with) {
    auto offsets = Offsets();
    // Signed, since a splice may shorten the document: taking out a CR LF gives -2, which a size_t
    // could not hold.
    const auto delta = static_cast<int64_t>(with.size()) - static_cast<int64_t>(length);
    for (auto& offset : offsets) {
      if (offset > static_cast<int64_t>(pos)) offset += delta;
    }
    stored.document->replace(pos, length, with);
    SetOffsets(offsets);
  }
  // The line end of a document line, counted from 1, as CR LF it is.
  size_t LineEnd(int line) const { return DocLine(line + 1) - 2; }

  // Replaces the title only and keeps its CR LF, so head.txt has as many lines as before. The line
  // must still end in CR LF, or the search runs on into a later title.
  void SetHeadLine(int line, const std::string& bytes) {
    const size_t start = LineStart(*stored.head, line);
    const size_t end = stored.head->find("\r\n", start);
    stored.head->replace(start, end - start, bytes);
  }

  StoredBook stored;
};

// One report the checker must give. The line is 0 where the problem belongs to no line, as with
// the offsets of curs.dat, and says lists pieces that must each occur in the text, so the rest of
// the wording is free.
struct Expected {
  std::string file;
  int line;
  std::vector<std::string> says;
};

TEST(BookCheckerTest, TheMadeBookIsClean) {
  const CheckReport report = CheckBook(BrokenBook().stored);
  // The message is evaluated only when the check fails, so problems[0] is not touched on an empty
  // list.
  EXPECT_TRUE(report.problems.empty()) << report.problems[0].Format();
  EXPECT_EQ(report.summary,
            "book.txt: 3 chapters, 9 lines, the longest chapter 2 \"Вторая\" with 4 lines; "
            "no problems");
}

TEST(BookCheckerTest, EachProblemIsReportedOnceWithItsChapter) {
  struct Case {
    const char* what;
    std::function<void(BrokenBook&)> breaks;
    std::vector<Expected> expected;
  } cases[] = {
      {"closing offset missing",
       [](BrokenBook& b) {
         // Leaves 0, 33 and 61: three starts and nothing to close chapter 3.
         auto offsets = b.Offsets();
         offsets.pop_back();
         b.SetOffsets(offsets);
       },
       {{"curs.dat", 0, {"3 offsets, but the 3 titles of head.txt need 4; chapter 3 has no end"}}}},
      {"an offset too many",
       [](BrokenBook& b) {
         // Repeats the closing offset, 80, which is neither decreasing nor past the end, so that
         // the count is all that is wrong.
         auto offsets = b.Offsets();
         offsets.push_back(offsets.back());
         b.SetOffsets(offsets);
       },
       {{"curs.dat", 0, {"5 offsets, but the 3 titles of head.txt need 4"}}}},
      {"decreasing offset",
       [](BrokenBook& b) { b.SetOffset(2, b.DocLine(2)); },
       {{"curs.dat",
         0,
         {"chapter 3: start offset 8 is below the start offset " + std::to_string(8 + 13 + 12) +
          " of chapter 2"}}}},
      {"negative offset",
       [](BrokenBook& b) { b.SetOffset(1, -4); },
       {{"curs.dat", 0, {"chapter 2: start offset -4 is negative"}}}},
      {"offset past the end",
       [](BrokenBook& b) { b.SetOffset(3, b.DocSize() + 10); },
       {{"curs.dat", 0, {"chapter 3: end offset", "lies past the end of the document"}}}},
      {"offset inside a line",
       [](BrokenBook& b) { b.SetOffset(1, b.DocLine(4) + 2); },
       {{"curs.dat", 0, {"chapter 2: start offset", "not at a line start", "inside line 4"}}}},
      {"LF-only line ends",
       [](BrokenBook& b) {
         b.Splice(b.LineEnd(6), 2, "\n");
         b.Splice(b.LineEnd(5), 2, "\n");
       },
       {{"book.txt", 5, {"chapter 2: line ends in LF without CR (and 1 more like it)"}}}},
      {"byte 0x1A",
       [](BrokenBook& b) { b.Splice(b.DocLine(9) + 2, 1, "\x1A"); },
       {{"book.txt", 9, {"chapter 3: byte 0x1A in column 3"}}}},
      {"NUL byte",
       [](BrokenBook& b) { b.Splice(b.DocLine(2), 1, "\0"s); },
       {{"book.txt", 2, {"chapter 1: NUL byte in column 1"}}}},
      {"line over 78",
       [](BrokenBook& b) { b.Splice(b.DocLine(6), 0, std::string(75, 'x')); },
       {{"book.txt", 6, {"chapter 2: line is 79 characters, over 78"}}}},
      {"a line of 78 is fine",
       [](BrokenBook& b) { b.Splice(b.DocLine(6), 0, std::string(74, 'x')); },
       {}},
      {"stray CR",
       [](BrokenBook& b) { b.Splice(b.DocLine(7) + 1, 0, "\r"); },
       {{"book.txt", 7, {"chapter 2: carriage return inside the line"}}}},
      {"last line without its end",
       [](BrokenBook& b) {
         // The closing offset, 80, is greater than the splice position, 78, and must come down to
         // the new size, 78, or it would be reported as past the end.
         b.Splice(b.DocSize() - 2, 2, "");
         b.SetOffset(3, b.DocSize());
       },
       {{"book.txt", 9, {"chapter 3: last line has no line end"}}}},
      {"a chapter of 804 lines is fine",
       [](BrokenBook& b) {
         // Chapter 2 has 4 lines, so 800 more make 804. They go in after its title line, and the
         // splice moves the start of chapter 3 and the closing offset by 2400 bytes.
         std::string lines;
         for (int i = 0; i < 800; ++i) lines += "x\r\n";
         b.Splice(b.DocLine(5), 0, lines);
       },
       {}},
      {"title of 80",
       [](BrokenBook& b) { b.SetHeadLine(2, std::string(80, 't')); },
       {{"head.txt", 2, {"chapter 2: title is 80 characters, over 79"}}}},
      {"title of 90, which the reader splits",
       [](BrokenBook& b) { b.SetHeadLine(2, std::string(90, 't')); },
       {{"head.txt", 2, {"chapter 2: title is 90 characters, over 79; the reader reads it as 2"}},
        {"curs.dat", 0, {"4 offsets, but the 4 titles of head.txt need 5; chapter 4 has no end"}}}},
      {"LF-only titles",
       [](BrokenBook& b) {
         // Takes the CR from titles 3 and 1 and leaves the LF, so there are still three titles for
         // the four offsets.
         b.stored.head->erase(BrokenBook::LineStart(*b.stored.head, 4) - 2, 1);
         b.stored.head->erase(BrokenBook::LineStart(*b.stored.head, 2) - 2, 1);
       },
       {{"head.txt", 1, {"chapter 1: line ends in LF without CR (and 1 more like it)"}}}},
      {"byte 0x1A in a title",
       [](BrokenBook& b) {
         // The literal is split because a hex escape takes every hex digit that follows, and the
         // "e" of "etya" would become part of it.
         b.SetHeadLine(3,
                       "Tr\x1A"
                       "etya");
       },
       {{"head.txt", 3, {"chapter 3: byte 0x1A in column 3"}}}},
      {"last title without its end",
       [](BrokenBook& b) { b.stored.head->resize(b.stored.head->size() - 2); },
       {{"head.txt", 3, {"chapter 3: last line has no line end"}}}},
      {"curs.dat of a broken size",
       [](BrokenBook& b) { *b.stored.curs += "\x01\x02"; },
       {{"curs.dat", 0, {"18 bytes, not a whole number of 4-byte offsets"}}}},
      {"empty head.txt",
       [](BrokenBook& b) { b.stored.head->clear(); },
       {{"head.txt", 0, {"no titles"}},
        {"curs.dat", 0, {"4 offsets, but the 0 titles of head.txt need 1"}}}},
      {"no head.txt",
       [](BrokenBook& b) { b.stored.head.reset(); },
       {{"head.txt", 0, {"cannot be read"}}}},
      {"no curs.dat",
       [](BrokenBook& b) { b.stored.curs.reset(); },
       {{"curs.dat", 0, {"cannot be read"}}}},
      {"no document",
       [](BrokenBook& b) { b.stored.document.reset(); },
       {{"book.txt", 0, {"cannot be read"}}}},
  };
  // A new book for each case, so that no breakage carries over to the next.
  for (const auto& c : cases) {
    BrokenBook book;
    c.breaks(book);
    const CheckReport report = CheckBook(book.stored);
    std::string all;
    for (const auto& p : report.problems) all += "\n  " + p.Format();
    // The exact count is what proves that a problem is reported once and brings no others with it.
    // It is an ASSERT because the loop below indexes problems by the size of expected; a failure
    // ends the whole test, leaving the later cases unrun.
    ASSERT_EQ(report.problems.size(), c.expected.size()) << c.what << ":" << all;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      // Compared by position, so the order of the reports matters too: head.txt comes before
      // curs.dat where a case expects both.
      const Diagnostic& got = report.problems[i];
      const Expected& want = c.expected[i];
      EXPECT_EQ(got.file, want.file) << c.what << ":" << all;
      EXPECT_EQ(got.line, want.line) << c.what << ":" << all;
      for (const auto& says : want.says) {
        EXPECT_NE(got.text.find(says), std::string::npos) << c.what << ": wanted " << says << all;
      }
    }
    // The summary has three endings: "no problems", the singular "1 problem", and the plural with
    // its number.
    const std::string tail = c.expected.empty() ? "; no problems"
                             : c.expected.size() == 1
                                 ? "; 1 problem"
                                 : "; " + std::to_string(c.expected.size()) + " problems";
    EXPECT_TRUE(report.summary.ends_with(tail)) << c.what << ": " << report.summary;
  }
}

TEST(BookCheckerTest, ADocumentInUtf8IsToldToBeMadeWithTheTool) {
  struct Case {
    const char* what;
    std::string document;
    bool hinted;
  } cases[] = {
      {"UTF-8 Russian", "Глава\r\nТекст.\r\n", true},
      {"plain ASCII", "Chapter\r\nText.\r\n", false},
      {"code page 866", "\x83\xAB\xA0\xA2\xA0\r\n\x92\xA5\xAA\xE1\xE2.\r\n", false},
      {"malformed UTF-8", "\xD0\x93\xFF\r\nText.\r\n", false},
  };
  for (const auto& c : cases) {
    const std::string head = "A\r\n";
    // Two offsets for the one title: 0 and the size of the document in a single low byte, so a
    // document here must stay under 256 bytes. The Russian one is 25 bytes, as its letters take
    // two each. The s suffix keeps the zero bytes, at which a plain literal would end.
    const std::string curs = "\x00\x00\x00\x00"s + static_cast<char>(c.document.size()) + "\0\0\0"s;
    const CheckReport report = CheckBook({"u.txt", c.document, head, curs});
    // Compares the whole formatted report, which also fixes that the hint carries no line number.
    const bool hinted = std::any_of(report.problems.begin(), report.problems.end(), [](auto& p) {
      return p.Format() ==
             "u.txt: looks like UTF-8, but the reader shows code page 866; make the book with "
             "chitalka-index";
    });
    EXPECT_EQ(hinted, c.hinted) << c.what;
    // The hint must be the only report, and the other texts must give none, so the high bytes of
    // code page 866 and of malformed UTF-8 are not problems in themselves.
    EXPECT_EQ(report.problems.size(), c.hinted ? 1u : 0u) << c.what;
  }
}

TEST(BookCheckerTest, TitlesInUtf8AreToldToBeMadeWithTheTool) {
  const std::string document = "Text.\r\n";
  // Offsets 0 and 7, the document being 7 bytes long. It is plain ASCII, so a hint can come only
  // from the title.
  const std::string curs = "\x00\x00\x00\x00\x07\x00\x00\x00"s;
  struct Case {
    const char* what;
    std::string head;
    bool hinted;
  } cases[] = {
      {"UTF-8 Russian", "Глава первая\r\n", true},
      {"UTF-8 with a Ё only", "Ёж\r\n", true},
      {"code page 866", "\x83\xAB\xA0\xA2\xA0\r\n", false},
      // "рай" in code page 866 is well-formed UTF-8, a Samaritan letter.
      {"code page 866 that is UTF-8 by chance", "\xE0\xA0\xA9\r\n", false},
      {"plain ASCII", "Chapter\r\n", false},
  };
  for (const auto& c : cases) {
    const CheckReport report = CheckBook({"u.txt", document, c.head, curs});
    const bool hinted = std::any_of(report.problems.begin(), report.problems.end(), [](auto& p) {
      return p.Format() ==
             "head.txt: looks like UTF-8, but the reader shows code page 866; make the book "
             "with chitalka-index";
    });
    // Being well-formed UTF-8 is not enough for the hint, as the case of "рай" shows: a short
    // title in code page 866 can be that by accident.
    EXPECT_EQ(hinted, c.hinted) << c.what;
    EXPECT_EQ(report.problems.size(), c.hinted ? 1u : 0u) << c.what;
  }
}

TEST(BookCheckerTest, EveryBookTheMakerMakesIsClean) {
  std::string input;
  for (int k = 1; k <= 30; ++k) {
    // Chapters 7, 14, 21 and 28 get titles well over the 79 characters allowed, which the maker
    // has to bring within the limit.
    input += "# Глава " + std::to_string(k) + (k % 7 == 0 ? std::string(90, 'x') : "") + "\n\n";
    for (int i = 0; i < k * 3; ++i) {
      // Lines with runs of up to 199 letters, over the limit of 78, along with a tab, a euro sign,
      // which code page 866 lacks, and up to two trailing blanks.
      input += std::string(static_cast<size_t>(i * 7 % 200), 'a') + " Слово\tи € слово " +
               std::string(static_cast<size_t>(i % 3), ' ') + "\n";
    }
  }
  const MadeBook made = MakeBook(input, "big.md", InputEncoding::kUtf8);
  ASSERT_FALSE(made.error.has_value()) << made.error->Format();
  const CheckReport report =
      CheckBook({"big.txt", made.files.document, made.files.head, made.files.curs});
  for (const auto& p : report.problems) ADD_FAILURE() << p.Format();
  EXPECT_TRUE(report.summary.starts_with("big.txt: 30 chapters, ")) << report.summary;
  // Chapter k has 3k lines of input, so the last one, with 90, must come out longest.
  EXPECT_NE(report.summary.find("the longest chapter 30 "), std::string::npos) << report.summary;
}

TEST(BookCheckerTest, ManyChaptersAndLongChaptersAreClean) {
  auto chapters = [](int n) {
    std::string book;
    // A heading with no text under it still makes a chapter of one line, its title.
    for (int i = 1; i <= n; ++i) book += "# Глава " + std::to_string(i) + "\n";
    return book;
  };
  auto long_chapter = [](int text_lines) {
    std::string book = "# Длинная\n";
    for (int i = 0; i < text_lines; ++i) book += "строка " + std::to_string(i) + "\n";
    return book;
  };
  // The title line counts, so 800 lines of text make a chapter of 801, and the second book has 3 +
  // 801 + 2 = 806 lines. In the first book all 700 chapters are equally long, and the summary must
  // name the first of them.
  struct Case {
    std::string input;
    std::string summary;
  } cases[] = {
      {chapters(700),
       "big.txt: 700 chapters, 700 lines, the longest chapter 1 \"Глава 1\" with 1 line; "
       "no problems"},
      {chapters(3) + long_chapter(800) + chapters(2),
       "big.txt: 6 chapters, 806 lines, the longest chapter 4 \"Длинная\" with 801 lines; "
       "no problems"},
      {chapters(699) + long_chapter(5000),
       "big.txt: 700 chapters, 5700 lines, the longest chapter 700 \"Длинная\" with 5001 lines; "
       "no problems"},
  };
  for (const auto& c : cases) {
    const MadeBook made = MakeBook(c.input, "big.md", InputEncoding::kUtf8);
    ASSERT_FALSE(made.error.has_value()) << made.error->Format();
    const CheckReport report =
        CheckBook({"big.txt", made.files.document, made.files.head, made.files.curs});
    for (const auto& p : report.problems) ADD_FAILURE() << p.Format();
    EXPECT_EQ(report.summary, c.summary);
  }
}

TEST(BookCheckerTest, TheSampleBookIsMadeWithoutWarningsAndHasLongChapters) {
  std::ifstream in(CHITALKA_SOURCE_DIR "/sample/kniga.md", std::ios::binary);
  ASSERT_TRUE(in) << "sample/kniga.md";
  std::ostringstream text;
  text << in.rdbuf();
  const MadeBook made = MakeBook(text.str(), "kniga.md", InputEncoding::kUtf8);
  ASSERT_FALSE(made.error.has_value()) << made.error->Format();
  // Stricter than the tests above: here a warning from the maker is a failure too, not only a
  // problem found by the checker.
  for (const auto& w : made.warnings) ADD_FAILURE() << w.Format();
  const CheckReport report =
      CheckBook({"kniga.txt", made.files.document, made.files.head, made.files.curs});
  for (const auto& p : report.problems) ADD_FAILURE() << p.Format();

  BrokenBook book;  // only for its offset reader
  // Only curs.dat is replaced; the document and the titles in this object are still those of the
  // small book, so the helpers that use them do not fit these offsets.
  book.stored.curs = made.files.curs;
  const std::vector<int64_t> offsets = book.Offsets();
  // One offset more than there are chapters, as the last one closes the book: seven mean six
  // chapters.
  ASSERT_GE(offsets.size(), 7u) << "at least six chapters";
  size_t longest = 0, over_24 = 0;
  for (size_t k = 0; k + 1 < offsets.size(); ++k) {
    // Chapter k runs from its own offset up to the next one, hence k + 1 in the loop's condition.
    const std::string chapter = made.files.document.substr(offsets[k], offsets[k + 1] - offsets[k]);
    // Counts line ends, which gives the rows of the chapter with its title line among them.
    const auto rows = static_cast<size_t>(std::count(chapter.begin(), chapter.end(), '\n'));
    longest = std::max(longest, rows);
    over_24 += rows > 24;
  }
  EXPECT_GT(longest, 100u);
  // The longest chapter has over 100 rows and is itself among those over 24, so two are needed for
  // there to be another.
  EXPECT_GE(over_24, 2u) << "one chapter over 24 lines besides the longest";
}

}  // namespace
}  // namespace book
