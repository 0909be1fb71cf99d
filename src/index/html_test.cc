/*
 * Turns small pages, built as strings, into books and compares the titles, lines and messages that
 * come out. The first two tests hand UTF-8 text straight to ReadHtml and look at the SourceBook;
 * the later ones start from raw bytes through KindOf or MakeBookFromInput, where the kind and the
 * encoding are settled too. LibraryPage gives the first test and the encoding test the same page,
 * so a change to it touches both.
 */
#include "index/html.h"

#include <gtest/gtest.h>

#include "index/book_checker.h"
#include "index/book_input.h"
#include "index/test_util.h"

namespace book {
namespace {

using testing_util::EncodeAs;

std::vector<std::string> Titles(const SourceBook& book) {
  std::vector<std::string> titles;
  for (const auto& chapter : book.chapters) titles.push_back(chapter.title);
  return titles;
}

std::vector<std::string> Lines(const SourceChapter& chapter) {
  std::vector<std::string> lines;
  for (const auto& line : chapter.lines) lines.push_back(line.text);
  return lines;
}

// A library's page of a book as it is saved: navigation links, the text in <pre> with its
// paragraphs indented, chapters under <h2>, a script, a style and text it hides.
std::string LibraryPage(const std::string& meta) {
  return "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n<html><head>" + meta +
         "\n<title>Пушкин. Сказки</title>\n<style>.ad { display: none }</style>\n"
         "<script>document.write(\"<p>не текст</p>\");</script></head>\n"
         "<body><a href=\"/\">Библиотека</a> | <a href=\"../\">Пушкин</a>\n"
         "<h2>Сказка о рыбаке и рыбке</h2>\n<pre>\n"
         "     Жил старик со своею старухой\n"
         "У самого синего моря;\n\n"
         "     Они жили в ветхой землянке\n</pre>\n"
         "<div class=\"ad\">Реклама</div>\n"
         "<h2>Сказка о попе</h2>\n"
         "<p>Жил-был поп,<br>Толоконный лоб.</p>\n<dd>Первый&nbsp;абзац.\n<dd>Второй абзац.\n"
         "<hr><a href=\"/\">Наверх</a>\n</body></html>\n";
}

TEST(HtmlTest, ChaptersBeginAtTheHeadingsAndPreKeepsItsLines) {
  std::optional<Diagnostic> error;
  const SourceBook book = ReadHtml(LibraryPage(""), "skazki.html", nullptr, error);
  ASSERT_FALSE(error.has_value()) << error->Format();
  // The links stand before the first h2, so they form a chapter titled by the page: two headings
  // give three chapters.
  EXPECT_EQ(Titles(book), (std::vector<std::string>{"Пушкин. Сказки", "Сказка о рыбаке и рыбке",
                                                    "Сказка о попе"}));
  ASSERT_EQ(book.chapters.size(), 3u);
  EXPECT_EQ(Lines(book.chapters[0]), (std::vector<std::string>{"Библиотека | Пушкин"}));
  // The indents and the blank line come through as written, but the line break right after the
  // opening pre adds no empty line.
  EXPECT_EQ(Lines(book.chapters[1]),
            (std::vector<std::string>{"     Жил старик со своею старухой", "У самого синего моря;",
                                      "", "     Они жили в ветхой землянке"}));
  // Here br splits a paragraph without a gap, a blank line parts the paragraph from the dd after
  // it, and two dd in a row have none between them. The nbsp entity stays U+00A0 and does not
  // become a plain space.
  EXPECT_EQ(Lines(book.chapters[2]),
            (std::vector<std::string>{"Жил-был поп,", "Толоконный лоб.", "", "Первый\u00A0абзац.",
                                      "Второй абзац.", "", "Наверх"}));
  EXPECT_EQ(book.chapters[1].title_place.line, 7);
  EXPECT_EQ(book.chapters[1].lines[1].place.line, 10);
  EXPECT_TRUE(book.warnings.empty());
  EXPECT_TRUE(book.notes.empty());
}

TEST(HtmlTest, WithoutTwoHeadingsTheTextsHeadingRulesFindTheChapters) {
  // A null pattern means none is given; a null says means the notes go unchecked, not that none is
  // expected.
  struct Case {
    const char* what;
    std::string body;
    const char* pattern;
    std::vector<std::string> titles;
    std::vector<std::string> first_lines;  // of the last chapter
    const char* says;
  } cases[] = {
      {"the book's name over a <pre> with printed headings",
       "<h1>Роман</h1><pre>\nГЛАВА ПЕРВАЯ\n\n     Текст первой.\n\nГЛАВА ВТОРАЯ\n\n"
       "     Текст второй.\n</pre>",
       nullptr, {"ГЛАВА ПЕРВАЯ", "ГЛАВА ВТОРАЯ"}, {"", "     Текст второй."},
       "one heading (<h1> to <h3>); the 2 lines that read as headings"},
      {"paragraphs, a preface before the first heading",
       "<p>Предисловие автора.</p><p><b>Глава 1</b></p><p>Один.</p><p><b>Глава 2</b></p>"
       "<p>Два.</p>",
       nullptr, {"Роман", "Глава 1", "Глава 2"}, {"", "Два."}, "no headings (<h1> to <h3>)"},
      {"a pattern, over the heading elements",
       "<h2>Первая</h2><p>* 1 *</p><p>Текст.</p><h2>Вторая</h2><p>* 2 *</p><p>Ещё.</p>",
       "^\\* \\d+ \\*$", {"Роман", "* 1 *", "* 2 *"}, {"", "Ещё."}, nullptr},
      {"a pattern that matches nothing",
       "<h2>Первая</h2><p>Текст.</p><h2>Вторая</h2><p>Ещё.</p>", "^Глава", {"Первая", "Вторая"},
       {"Ещё."}, "no line matches --heading"},
      {"no headings of any kind", "<p>Просто текст.</p><p>Ещё текст.</p>", nullptr, {"Роман"},
       {"Просто текст.", "", "Ещё текст."}, "the whole page is one chapter, titled \"Роман\""},
      {"no title either", "<p>Текст.</p>", nullptr, {"page.htm"}, {"Текст."}, nullptr},
  };
  for (const auto& c : cases) {
    std::string failure;
    const std::optional<HeadingPattern> pattern =
        c.pattern ? HeadingPattern::Compile(c.pattern, failure) : std::nullopt;
    // The row is recognized by its what text, so rewording that text gives the row a title again
    // and breaks its expectation of the file's name.
    const std::string title = std::string(c.what) == "no title either" ? "" : "<title>Роман</title>";
    std::optional<Diagnostic> error;
    const SourceBook book =
        ReadHtml("<html><head>" + title + "</head><body>" + c.body + "</body></html>", "page.htm",
                 pattern ? &*pattern : nullptr, error);
    ASSERT_FALSE(error.has_value()) << c.what << ": " << error->Format();
    EXPECT_EQ(Titles(book), c.titles) << c.what;
    ASSERT_FALSE(book.chapters.empty()) << c.what;
    std::vector<std::string> lines = Lines(book.chapters.back());
    // Cuts the last chapter to as many lines as the row lists, so a row may give only the
    // beginning. The min keeps resize from padding a chapter that is too short with empty lines,
    // which could then pass for a match.
    lines.resize(std::min(lines.size(), c.first_lines.size()));
    EXPECT_EQ(lines, c.first_lines) << c.what;
    std::string notes;
    for (const auto& note : book.notes) notes += note.Format() + "\n";
    if (c.says) {
      EXPECT_NE(notes.find(c.says), std::string::npos) << c.what << ": " << notes;
    }
  }
}

TEST(HtmlTest, APageIsReadInTheEncodingItIsIn) {
  const std::string utf8 = LibraryPage("");
  const MadeBook plain = MakeBookFromInput(utf8, "skazki.html", {});
  ASSERT_FALSE(plain.error.has_value()) << plain.error->Format();
  // The UTF-8 page is the yardstick for the rows below, so its own files go through CheckBook
  // first.
  const CheckReport report =
      CheckBook({"skazki.txt", plain.files.document, plain.files.head, plain.files.curs});
  for (const auto& p : report.problems) ADD_FAILURE() << p.Format();

  // True in one row and false in two: over UTF-8 bytes, where the bytes win and a note says so,
  // and over KOI8-R bytes, where --from wins and nothing is said.
  const std::string http_equiv = "<meta http-equiv=\"Content-Type\" content=\"text/html; "
                                 "charset=windows-1251\">";
  // notes is the full list expected, so an empty one demands silence. In the .xhtml row the byte
  // order mark overrides the XML declaration without a note.
  struct Case {
    const char* what;
    std::string bytes;
    const char* name;
    std::optional<std::string> from;
    std::vector<std::string> notes;
  } cases[] = {
      {"windows-1251, by http-equiv", EncodeAs(LibraryPage(http_equiv), "WINDOWS-1251"),
       "skazki.htm", std::nullopt, {}},
      {"KOI8-R, by <meta charset>", EncodeAs(LibraryPage("<meta charset='KOI8-R' />"), "KOI8-R"),
       "skazki.html", std::nullopt, {}},
      {"windows-1251 naming none", EncodeAs(LibraryPage(""), "WINDOWS-1251"), "skazki.html",
       std::nullopt, {"skazki.html: read as windows-1251"}},
      {"windows-1251 naming UTF-8",
       EncodeAs(LibraryPage("<meta charset=\"utf-8\">"), "WINDOWS-1251"), "skazki.html",
       std::nullopt, {"skazki.html: declares utf-8 and is not it: read as windows-1251"}},
      {"UTF-8 naming windows-1251", LibraryPage(http_equiv), "skazki.html", std::nullopt,
       {"skazki.html: declares windows-1251 but is UTF-8: read as UTF-8"}},
      {"KOI8-R naming windows-1251, --from koi8-r",
       EncodeAs(LibraryPage(http_equiv), "KOI8-R"), "skazki.html", "koi8-r", {}},
      {"UTF-8 with a byte order mark, named .xhtml, no doctype",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n" +
           utf8.substr(utf8.find("<html>")),
       "skazki.xhtml", std::nullopt, {}},
      {"UTF-16", "\xFF\xFE" + EncodeAs(utf8, "UTF-16LE"), "skazki.html", std::nullopt, {}},
      {"CP866 by its name", EncodeAs(LibraryPage("<meta charset=\"cp866\">"), "CP866"),
       "skazki.html", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    MakeOptions options;
    options.from = c.from;
    const MadeBook made = MakeBookFromInput(c.bytes, c.name, options);
    ASSERT_FALSE(made.error.has_value()) << c.what << ": " << made.error->Format();
    // The rows declare different encodings, but a declaration is no text of the book, so the files
    // must match the yardstick byte for byte.
    EXPECT_EQ(made.files.document, plain.files.document) << c.what;
    EXPECT_EQ(made.files.head, plain.files.head) << c.what;
    EXPECT_EQ(made.files.curs, plain.files.curs) << c.what;
    std::vector<std::string> notes;
    for (const auto& note : made.notes) notes.push_back(note.Format());
    EXPECT_EQ(notes, c.notes) << c.what;
    for (const auto& w : made.warnings) ADD_FAILURE() << c.what << ": " << w.Format();
  }
}

TEST(HtmlTest, APageIsToldByItsBytesOrItsName) {
  // KindOf gets bytes alone, without a file name. An opening tag in the middle of a line, or
  // behind a comment that is never closed, leaves the input a text.
  struct Case {
    std::string bytes;
    InputKind kind;
  } cases[] = {
      {"<!DOCTYPE html>\n<html>", InputKind::kHtml},
      {"\xEF\xBB\xBF  <!-- saved from url=(0022)http://example.org/ -->\r\n<HTML>",
       InputKind::kHtml},
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\">",
       InputKind::kHtml},
      {"\xFF\xFE" + EncodeAs("<html><body>", "UTF-16LE"), InputKind::kHtml},
      {"Текст о <html> в середине строки.\n", InputKind::kText},
      {"<!-- comment never closed <html>", InputKind::kText},
      {"<htmlx>", InputKind::kHtml},  // the parser reads what it can of a page like this
  };
  for (const auto& c : cases) EXPECT_EQ(KindOf(c.bytes), c.kind) << c.bytes;

  // A page without the markup's start is one by its name; a text is not, whatever it holds.
  const MadeBook page = MakeBookFromInput("<p>Первый.</p><p>Второй.</p>", "a.HTM", {});
  ASSERT_FALSE(page.error.has_value()) << page.error->Format();
  // The name ends in .HTM, so the extension counts in capitals too. A p tag left in the document
  // would mean the page was taken as plain text.
  EXPECT_EQ(page.files.document.find("<p>"), std::string::npos);
  const MadeBook text = MakeBookFromInput("<p>Первый.</p>", "a.txt", {});
  ASSERT_FALSE(text.error.has_value());
  EXPECT_NE(text.files.document.find("<p>"), std::string::npos);
}

TEST(HtmlTest, APageWithoutTextIsRefused) {
  // Neither a title alone nor text inside a script or an element hidden by its own style attribute
  // counts as text.
  for (const char* page : {"<html><head><title>Пусто</title></head><body></body></html>",
                           "<html><body><script>x()</script><p style=\"display:none\">a</p>",
                           ""}) {
    const MadeBook made = MakeBookFromInput(page, "empty.html", {});
    ASSERT_TRUE(made.error.has_value()) << page;
    EXPECT_EQ(made.error->Format(), "empty.html: no text in the page") << page;
  }
  // Naming utf8 rules out guessing, so bytes that are not UTF-8 are an error instead of being read
  // in some other encoding.
  const MadeBook broken = MakeBookFromInput("<html>\xFF\xFE\xC3", "bad.html", {{"utf8"}, {}});
  ASSERT_TRUE(broken.error.has_value());
  EXPECT_EQ(broken.error->Format(), "bad.html: not valid UTF-8; name its encoding with --from");
}

}  // namespace
}  // namespace book
