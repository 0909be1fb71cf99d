/*
 * Feeds EPUB archives built in memory to the reader and compares the chapters, titles, lines,
 * source places, notes and errors that come back. Functions return the archive members as ordered
 * name and content pairs; a test may change a pair, then zips them and calls ReadEpub for the
 * parsed book, or MakeBookFromInput followed by CheckBook for the finished output files. Some
 * tests reach a member by its index, so the order inside those fixtures is part of their contract.
 * Fixtures that take an entity are run once empty and once with a named HTML entity, which sends
 * the same content through both parsers.
 */
#include "index/epub.h"

#include <gtest/gtest.h>

#include "index/book_checker.h"
#include "index/book_input.h"
#include "index/test_util.h"

namespace book {
namespace {

using testing_util::ZipOf;
using Members = std::vector<std::pair<std::string, std::string>>;

// It names OEBPS/content.opf as the package, so a fixture using it must store its package under
// exactly that name. Hrefs in the package are relative to OEBPS/, which is why toc.ncx in a
// manifest is the member OEBPS/toc.ncx.
const std::string kContainer =
    "<?xml version=\"1.0\"?>\n"
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
    "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" "
    "media-type=\"application/oebps-package+xml\"/></rootfiles></container>";

std::string Xhtml(const std::string& title, const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">"
         "<head><title>" +
         title + "</title><style>p { margin: 0 }</style></head>\n<body>" + body +
         "</body></html>";
}

// EPUB 2: toc.ncx names the chapters; a cover page of only an image; a document that is not
// well-formed XML (an HTML entity), with a table, preformatted text and line breaks.
Members Epub2() {
  // Keep toc.ncx fourth: a test erases it by index 3. The paths are written in different ways on
  // purpose: glava%201.xhtml must find the member with a real space in its name, and
  // /OEBPS/text/ch2.xhtml starts at the archive's root instead of beside toc.ncx. The second label
  // has spaces and a newline that the title must lose. Besides the entity, ch2.xhtml leaves its
  // last paragraph unclosed.
  return {
      {"mimetype", "application/epub+zip"},
      {"META-INF/container.xml", kContainer},
      {"OEBPS/content.opf",
       "<?xml version=\"1.0\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\">"
       "<metadata/><manifest>"
       "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>"
       "<item id=\"cover\" href=\"cover.xhtml\" media-type=\"application/xhtml+xml\"/>"
       "<item id=\"c1\" href=\"text/glava%201.xhtml\" media-type=\"application/xhtml+xml\"/>"
       "<item id=\"c2\" href=\"text/ch2.xhtml\" media-type=\"application/xhtml+xml\"/>"
       "<item id=\"pic\" href=\"cover.png\" media-type=\"image/png\"/>"
       "</manifest><spine toc=\"ncx\"><itemref idref=\"cover\"/><itemref idref=\"c1\"/>"
       "<itemref idref=\"c2\"/></spine></package>"},
      {"OEBPS/toc.ncx",
       "<?xml version=\"1.0\"?>\n<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><navMap>"
       "<navPoint id=\"p1\"><navLabel><text>Первая глава</text></navLabel>"
       "<content src=\"text/glava%201.xhtml\"/></navPoint>"
       "<navPoint id=\"p2\"><navLabel><text> Вторая\n глава, из оглавления </text></navLabel>"
       "<content src=\"/OEBPS/text/ch2.xhtml\"/></navPoint></navMap></ncx>"},
      {"OEBPS/cover.xhtml", Xhtml("Обложка", "<div><img src=\"cover.png\" alt=\"\"/></div>")},
      {"OEBPS/text/glava 1.xhtml",
       Xhtml("Книга", "<h1>Глава 1</h1><p>Текст <i>первой</i>\n главы.</p>"
                      "<p>Второй&#160;абзац.</p><ul><li>раз</li><li>два</li></ul>"
                      "<script>alert('нет')</script>")},
      {"OEBPS/text/ch2.xhtml",
       Xhtml("Книга", "<h2>Вторая глава</h2><p>Строка&nbsp;с пробелом<br/>и вторая.</p>"
                      "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>"
                      "<pre>  код\n    с отступом</pre><p>Конец")},
  };
}

// EPUB 3: the nav document points at places inside one document; a document the navigation
// leaves out takes its title from its heading.
Members Epub3() {
  // Tests replace members by index: 3 is the nav document, 4 is book.xhtml and 5 is after.xhtml.
  // The landmarks nav comes before the toc nav and labels notes.xhtml differently, so a reader
  // that took the first nav it met would give the notes the wrong title. The fragment c2 sits on a
  // section and c2-1 on a heading inside that section, so one split falls within an open element.
  return {
      {"mimetype", "application/epub+zip"},
      {"META-INF/container.xml", kContainer},
      {"OEBPS/content.opf",
       "<?xml version=\"1.0\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
       "<metadata/><manifest>"
       "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
       "properties=\"nav\"/>"
       "<item id=\"book\" href=\"book.xhtml\" media-type=\"application/xhtml+xml\"/>"
       "<item id=\"after\" href=\"after.xhtml\" media-type=\"application/xhtml+xml\"/>"
       "<item id=\"notes\" href=\"notes.xhtml\" media-type=\"application/xhtml+xml\"/>"
       "</manifest><spine><itemref idref=\"book\"/><itemref idref=\"after\"/>"
       "<itemref idref=\"notes\" linear=\"no\"/></spine></package>"},
      {"OEBPS/nav.xhtml",
       Xhtml("Nav",
             "<nav epub:type=\"landmarks\"><ol><li><a href=\"notes.xhtml\">Не то</a></li></ol>"
             "</nav><nav epub:type=\"toc\"><h1>Содержание</h1><ol>"
             "<li><a href=\"book.xhtml#c1\">Один</a></li>"
             "<li><a href=\"book.xhtml#c2\">Два</a><ol>"
             "<li><a href=\"book.xhtml#c2-1\">Два с <b>половиной</b></a></li></ol></li>"
             "<li><a href=\"notes.xhtml\">Примечания</a></li></ol></nav>")},
      {"OEBPS/book.xhtml",
       Xhtml("Книга", "<p>Вступление до первой главы.</p>"
                      "<h1 id=\"c1\">Один</h1><p>Текст один.</p>"
                      "<section id=\"c2\"><h1>Два</h1><p>Текст два.</p>"
                      "<h2 id=\"c2-1\">Два с половиной</h2><p>Ещё.</p></section>")},
      {"OEBPS/after.xhtml",
       Xhtml("Книга", "<div><h3>Послесловие</h3><p>Последнее слово.</p></div>")},
      {"OEBPS/notes.xhtml", Xhtml("Notes", "<p>1. Примечание.</p>")},
  };
}

// An empty string in lines stands for the blank line between two blocks, and an empty lines vector
// for a chapter that has a title and no text.
struct Expected {
  std::string title;
  std::vector<std::string> lines;
};

// Compares titles and line texts only; the tests that care where a line came from check its place
// themselves. The fatal size check comes first so that the indexing below stays in range, and it
// ends this function alone, not the test that called it.
void ExpectChapters(const SourceBook& book, const std::vector<Expected>& expected) {
  ASSERT_EQ(book.chapters.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    // The streamed index tells which chapter differs, since the titles themselves may be what is
    // wrong.
    EXPECT_EQ(book.chapters[k].title, expected[k].title) << k;
    std::vector<std::string> lines;
    for (const auto& line : book.chapters[k].lines) lines.push_back(line.text);
    EXPECT_EQ(lines, expected[k].lines) << expected[k].title;
  }
}

TEST(EpubTest, Epub2ChaptersFollowTheSpineWithTheTitlesOfTocNcx) {
  std::optional<Diagnostic> error;
  const SourceBook book = ReadEpub(ZipOf(Epub2()), "kniga.epub", error);
  // The streamed part is evaluated only when the assertion fails, that is when error holds a
  // value, so dereferencing it here is sound.
  ASSERT_FALSE(error.has_value()) << error->Format();
  // The cover holds only an image and gives no chapter. Both headings stay as text because they
  // differ from the titles in toc.ncx: "Глава 1" is not "Первая глава". The newline within the
  // first paragraph reads as a space, list items follow each other without a blank line, a table
  // row becomes one line with its cells joined by a space ("a b"), and preformatted text keeps its
  // indents.
  ExpectChapters(book, {
                           {"Первая глава",
                            {"Глава 1", "", "Текст первой главы.", "", "Второй\u00A0абзац.", "",
                             "раз", "два"}},
                           {"Вторая глава, из оглавления",
                            {"Вторая глава", "", "Строка\u00A0с пробелом", "и вторая.", "", "a b", "c", "", "  код",
                             "    с отступом", "", "Конец"}},
                       });
  // The image is reported as a note, not an error, even though its page gives no chapter and the
  // archive holds no cover.png.
  ASSERT_EQ(book.notes.size(), 1u);
  EXPECT_EQ(book.notes[0].Format(), "kniga.epub: 1 image left out");
  // A line's place holds an index into book.files, whose entry is the input name, a colon and the
  // member's name with %20 already decoded.
  EXPECT_EQ(book.files[book.chapters[0].lines[0].place.file], "kniga.epub:OEBPS/text/glava 1.xhtml");
}

TEST(EpubTest, Epub3NavigationSplitsADocumentAtTheFragmentsItPointsAt) {
  // Its documents as they are, with lines ended in CR LF, and in windows-1251 with CR LF too:
  // the same book, every line from the same place.
  std::vector<SourcePlace> places;
  // The plain form must come first: its places are the ones the later forms are compared with.
  for (const std::string form : {"utf-8", "utf-8 CR LF", "windows-1251 CR LF"}) {
    SCOPED_TRACE(form);
    Members members = Epub3();
    for (auto& [name, bytes] : members) {
      // Only the XHTML members change, the nav document among them, so the navigation is read in
      // each form too; the container and the package stay as they were.
      if (!name.ends_with(".xhtml") || form == "utf-8") continue;
      std::string ended;
      for (const char c : bytes) ended += c == '\n' ? std::string("\r\n") : std::string(1, c);
      bytes = ended;
      if (form.starts_with("windows-1251")) {
        // The first "utf-8" in these members is the one in the XML declaration that Xhtml writes.
        // It has to name the new encoding, or the re-encoded bytes would contradict it. A member
        // without that word would make replace throw, as find would return npos.
        bytes.replace(bytes.find("utf-8"), 5, "windows-1251");
        bytes = testing_util::EncodeAs(bytes, "WINDOWS-1251");
      }
    }
    std::optional<Diagnostic> error;
    const SourceBook book = ReadEpub(ZipOf(members), "kniga.epub", error);
    ASSERT_FALSE(error.has_value()) << error->Format();
    // The text before the first fragment is a chapter of its own; no heading stands in it, so it
    // takes the document's title, "Книга". Headings equal to their chapter's title are not
    // repeated as lines. The label "Два с <b>половиной</b>" loses its markup, after.xhtml is
    // titled by its h3, and notes.xhtml is still read although the spine marks it linear="no".
    ExpectChapters(book, {
                             {"Книга", {"Вступление до первой главы."}},
                             {"Один", {"Текст один."}},
                             {"Два", {"Текст два."}},
                             {"Два с половиной", {"Ещё."}},
                             {"Послесловие", {"Последнее слово."}},
                             {"Примечания", {"1. Примечание."}},
                         });
    EXPECT_TRUE(book.notes.empty());
    std::vector<SourcePlace> these;
    for (const auto& chapter : book.chapters) {
      for (const auto& line : chapter.lines) these.push_back(line.place);
    }
    // The first pass stores its own places and so compares them with themselves; the later passes
    // do the real checking.
    if (places.empty()) places = these;
    ASSERT_EQ(these.size(), places.size());
    for (size_t i = 0; i < these.size(); ++i) {
      EXPECT_EQ(these[i].file, places[i].file) << i;
      // Line numbers must agree although CR LF adds a byte to each line end: a pair counts as one
      // line, not two.
      EXPECT_EQ(these[i].line, places[i].line) << i;
    }
  }
}

TEST(EpubTest, WithoutNavigationTitlesComeFromHeadingsThenTheDocumentTitle) {
  Members members = Epub2();
  members.erase(members.begin() + 3);  // toc.ncx
  std::optional<Diagnostic> error;
  // The manifest still lists toc.ncx and the spine still refers to it, so this also covers a
  // listed member that the archive lacks: the reader falls back to headings and does not fail.
  const SourceBook book = ReadEpub(ZipOf(members), "kniga.epub", error);
  ASSERT_FALSE(error.has_value()) << error->Format();
  ASSERT_EQ(book.chapters.size(), 2u);
  // With no contents to override it, the h1 becomes the title and leaves the text, so the first
  // line is now the paragraph, where the test with toc.ncx has "Глава 1" as its first line.
  EXPECT_EQ(book.chapters[0].title, "Глава 1");
  EXPECT_EQ(book.chapters[0].lines[0].text, "Текст первой главы.") << "the heading is the title";
  EXPECT_EQ(book.chapters[1].title, "Вторая глава");

  members = Epub3();
  // The nav document is still there and still declared in the manifest, but has no nav element in
  // it, so it supplies no titles.
  members[3].second = Xhtml("Nav", "<p>no nav here</p>");
  members[4].second = Xhtml("Книга", "<p>Без заголовков.</p>");
  // error needs no reset here, since the assertion above has just shown it to be empty.
  const SourceBook plain = ReadEpub(ZipOf(members), "kniga.epub", error);
  ASSERT_FALSE(error.has_value());
  EXPECT_EQ(plain.chapters[0].title, "Книга");
}

// As converters make them: a chapter split across files the contents name only the first of, a
// document the contents leave out that has a heading, and text the book's styles hide, in a
// well-formed document and in one the HTML parser reads.
Members SplitEpub() {
  std::string manifest, spine;
  // The ids are in reading order, and each is also its document's file name, so one loop keeps
  // manifest, spine and members in step. Only c1 and c2 appear in toc.ncx below.
  for (const char* id : {"c1", "c1-2", "c1-3", "extra", "c2"}) {
    manifest += std::string("<item id=\"") + id + "\" href=\"Text/" + id +
                ".xhtml\" media-type=\"application/xhtml+xml\"/>";
    spine += std::string("<itemref idref=\"") + id + "\"/>";
  }
  // As in Epub2, toc.ncx must stay at index 3, where a test erases it. The hiding is spelled in
  // several ways: display in mixed case with a trailing semicolon, the hidden attribute on a
  // parent, and DISPLAY:none without a space. The last document has a style that hides nothing, to
  // show that a style attribute alone does not drop text.
  return {
      {"mimetype", "application/epub+zip"},
      {"META-INF/container.xml", kContainer},
      {"OEBPS/content.opf",
       "<?xml version=\"1.0\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\">"
       "<metadata/><manifest><item id=\"ncx\" href=\"toc.ncx\" "
       "media-type=\"application/x-dtbncx+xml\"/>" +
           manifest + "</manifest><spine toc=\"ncx\">" + spine + "</spine></package>"},
      {"OEBPS/toc.ncx",
       "<?xml version=\"1.0\"?>\n<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><navMap>"
       "<navPoint id=\"p1\"><navLabel><text>Глава первая</text></navLabel>"
       "<content src=\"Text/c1.xhtml\"/></navPoint>"
       "<navPoint id=\"p2\"><navLabel><text>Глава вторая</text></navLabel>"
       "<content src=\"Text/c2.xhtml\"/></navPoint></navMap></ncx>"},
      {"OEBPS/Text/c1.xhtml",
       Xhtml("c1", "<h2>Глава первая</h2><p>Начало главы.</p>"
                   "<p style=\"display: None;\">Скрытый текст.</p>"
                   "<div hidden=\"hidden\"><p>И этот.</p></div><p>Конец начала.</p>")},
      {"OEBPS/Text/c1-2.xhtml", Xhtml("c1-2", "<p>Середина&nbsp;главы.</p>"
                                              "<span style=\"DISPLAY:none\">мусор</span>")},
      {"OEBPS/Text/c1-3.xhtml", Xhtml("c1-3", "<div><p>Конец главы.</p></div>")},
      {"OEBPS/Text/extra.xhtml", Xhtml("extra", "<h1>Интерлюдия</h1><p>Между главами.</p>")},
      {"OEBPS/Text/c2.xhtml",
       Xhtml("c2", "<h2>Глава вторая</h2><p style=\"color: red\">Видимый.</p>")},
  };
}

TEST(EpubTest, TextTheContentsLeaveOutGoesOnWithItsChapterAndHiddenTextIsLeftOut) {
  std::optional<Diagnostic> error;
  const SourceBook book = ReadEpub(ZipOf(SplitEpub()), "kniga.epub", error);
  ASSERT_FALSE(error.has_value()) << error->Format();
  // c1-2 and c1-3 have neither an entry in the contents nor a heading, so their text joins the
  // chapter before them, with a blank line at each join. The document extra is not in the contents
  // either, but its h1 starts a chapter.
  ExpectChapters(book, {
                           {"Глава первая",
                            {"Начало главы.", "", "Конец начала.", "", "Середина\u00A0главы.", "",
                             "Конец главы."}},
                           {"Интерлюдия", {"Между главами."}},
                           {"Глава вторая", {"Видимый."}},
                       });
  // Index 6 is the last line of the joined chapter: four lines come from c1 and the blank after
  // it, two from c1-2 and the blank after it, then this one. It must still point to its own
  // document and not to the one the chapter began in.
  EXPECT_EQ(book.files[book.chapters[0].lines[6].place.file], "kniga.epub:OEBPS/Text/c1-3.xhtml");

  // A book without contents still has a chapter a document, titled as well as it can be.
  Members members = SplitEpub();
  members.erase(members.begin() + 3);  // toc.ncx
  const SourceBook untitled = ReadEpub(ZipOf(members), "kniga.epub", error);
  ASSERT_FALSE(error.has_value()) << error->Format();
  std::vector<std::string> titles;
  for (const auto& chapter : untitled.chapters) titles.push_back(chapter.title);
  // With no contents there is no chapter to go on with, so c1-2 and c1-3 stand alone and fall back
  // to their title elements.
  EXPECT_EQ(titles, (std::vector<std::string>{"Глава первая", "c1-2", "c1-3", "Интерлюдия",
                                              "Глава вторая"}));
}

TEST(EpubTest, TitlesBrokenIntoLinesReadAsOneLine) {
  Members members = Epub3();
  // This replaces the nav document. The new contents no longer name c2-1 or the notes, so the text
  // from c2-1 on stays in the second chapter.
  members[3].second = Xhtml(
      "Nav", "<nav epub:type=\"toc\"><ol><li><a href=\"book.xhtml#c1\"><span>Глава 1</span><br/>"
             "<span>Один</span></a></li><li><a href=\"book.xhtml#c2\">Глава 2<br/>и дальше</a>"
             "</li></ol></nav>");
  // Index 5 is after.xhtml, which the contents leave out, so this break is in a title taken from a
  // heading and the two above are in titles taken from the navigation.
  members[5].second = Xhtml("Книга", "<h3>Послесловие<br/>Автора</h3><p>Последнее слово.</p>");
  std::optional<Diagnostic> error;
  const SourceBook book = ReadEpub(ZipOf(members), "kniga.epub", error);
  ASSERT_FALSE(error.has_value()) << error->Format();
  // How the parts are joined depends on what follows the break: before a capital a full stop is
  // put in, so "Глава 1" and "Один" give "Глава 1. Один", while before a small letter a space is
  // enough, as in "Глава 2 и дальше".
  std::vector<std::string> titles;
  for (const auto& chapter : book.chapters) titles.push_back(chapter.title);
  // The notes, out of the spine's flow, are a chapter of their own though the contents leave
  // them out and they have no heading.
  EXPECT_EQ(titles, (std::vector<std::string>{"Книга", "Глава 1. Один", "Глава 2 и дальше",
                                              "Послесловие. Автора", "Notes"}));
  EXPECT_EQ(book.chapters.back().lines[0].text, "1. Примечание.");
}

// Notes as EPUBs keep them: marks typed noteref (on the link or on a <sup> around it), links
// into a document of notes or to a note inside the text's own document, a landmark or the guide
// naming a document of notes. `entity` makes the documents HTML the XML parser refuses.
Members NotedEpub(const std::string& entity) {
  // The entity gets a paragraph of its own at the start of the body. When it is empty that
  // paragraph adds no line, so the expected text needs adjusting only for the other run.
  auto xhtml = [&](const std::string& title, const std::string& body) {
    return Xhtml(title, "<p>" + entity + "</p>" + body);
  };
  // The nav document is built without the entity, so it stays well formed in both runs. Three
  // documents hold notes, each recognisable in a different way: notes.xhtml by the endnotes
  // section inside it, comments.xhtml by a landmark and more.xhtml by the guide. book.xhtml mixes
  // links to them with ordinary ones, which must keep their plain text.
  return {
      {"mimetype", "application/epub+zip"},
      {"META-INF/container.xml", kContainer},
      {"OEBPS/content.opf",
       "<?xml version=\"1.0\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
       "<metadata/><manifest>"
       "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
       "properties=\"nav\"/>"
       "<item id=\"book\" href=\"Text/book.xhtml\" media-type=\"application/xhtml+xml\"/>"
       "<item id=\"after\" href=\"Text/after.xhtml\" media-type=\"application/xhtml+xml\"/>"
       "<item id=\"notes\" href=\"Text/notes.xhtml\" media-type=\"application/xhtml+xml\"/>"
       "<item id=\"comments\" href=\"Text/comments.xhtml\" media-type=\"application/xhtml+xml\"/>"
       "<item id=\"more\" href=\"Text/more.xhtml\" media-type=\"application/xhtml+xml\"/>"
       "</manifest><spine><itemref idref=\"book\"/><itemref idref=\"after\"/>"
       "<itemref idref=\"notes\"/><itemref idref=\"comments\"/><itemref idref=\"more\"/></spine>"
       "<guide><reference type=\"notes\" href=\"Text/more.xhtml\"/></guide></package>"},
      {"OEBPS/nav.xhtml",
       Xhtml("Nav",
             "<nav epub:type=\"toc\"><ol><li><a href=\"Text/book.xhtml\">Один</a></li>"
             "<li><a href=\"Text/notes.xhtml\">Примечания</a></li>"
             "<li><a href=\"Text/comments.xhtml\">Комментарии</a></li>"
             "<li><a href=\"Text/more.xhtml\">Ещё</a></li></ol></nav>"
             "<nav epub:type=\"landmarks\"><ol><li><a epub:type=\"endnotes\" "
             "href=\"Text/comments.xhtml\">Комментарии</a></li></ol></nav>")},
      {"OEBPS/Text/book.xhtml",
       xhtml("Книга",
             "<p>№ 5<a epub:type=\"noteref\" href=\"notes.xhtml#n1\">1</a>.</p>"
             "<p>слово<sup><a role=\"doc-noteref\" href=\"#fn2\">2</a></sup> и "
             "<sup epub:type=\"noteref\"><a href=\"notes.xhtml#n1\">1</a></sup>.</p>"
             "<p>старухой<a href=\"notes.xhtml#n3\">3</a>, <a href=\"#fn2\">*</a>"
             "<a href=\"../Text/comments.xhtml#c1\">к1</a><a href=\"more.xhtml#m1\">м</a></p>"
             "<p>см. <a href=\"after.xhtml\">послесловие</a>, <a href=\"#top\">начало</a> и "
             "<a href=\"http://example.org/notes.xhtml#n1\">сайт</a>.</p>"
             "<nav><a href=\"comments.xhtml\">Комментарии</a> <a href=\"notes.xhtml#n1\">1</a>"
             "</nav><p><a href=\"comments.xhtml\">Все комментарии</a></p>"
             "<aside epub:type=\"footnote\" id=\"fn2\"><p>Сноска два.</p></aside>")},
      {"OEBPS/Text/after.xhtml",
       xhtml("Послесловие",
             "<h2>Послесловие<a epub:type=\"noteref\" href=\"notes.xhtml#n1\">*</a></h2>"
             "<p>Текст.</p>")},
      {"OEBPS/Text/notes.xhtml",
       xhtml("Notes", "<section epub:type=\"endnotes\"><ol>"
                      "<li id=\"n1\"><p><a href=\"book.xhtml#r1\">1</a> Сноска.</p></li>"
                      "<li id=\"n3\"><p>Третья <a epub:type=\"noteref\" href=\"#n1\">1</a>."
                      "</p></li></ol></section>")},
      {"OEBPS/Text/comments.xhtml", xhtml("Comments", "<p id=\"c1\">Комментарий.</p>")},
      {"OEBPS/Text/more.xhtml", xhtml("More", "<p id=\"m1\">Ещё одно.</p>")},
  };
}

TEST(EpubTest, ANoteMarkStandsApartFromItsWordInBrackets) {
  for (const std::string entity : {"", "&nbsp;"}) {
    std::optional<Diagnostic> error;
    const SourceBook book = ReadEpub(ZipOf(NotedEpub(entity)), "kniga.epub", error);
    ASSERT_FALSE(error.has_value()) << error->Format();
    const std::string space = entity.empty() ? "" : "\u00A0";
    // Without brackets "№ 5" and its mark 1 would read as 51. Links to after.xhtml, to #top and to
    // a web address stay plain, though the last ends in notes.xhtml#n1. So do links inside a nav
    // and a link to the whole of comments.xhtml with no fragment. Within the notes themselves
    // marks are not bracketed, even a typed one: "Третья 1." Adjacent marks each get their own
    // brackets.
    std::vector<Expected> expected = {
        {"Один",
         {"№ 5[1].", "", "слово[2] и [1].", "", "старухой[3], [*][к1][м]", "",
          "см. послесловие, начало и сайт.", "", "Комментарии 1", "", "Все комментарии", "",
          "Сноска два."}},
        {"Послесловие[*]", {"Текст."}},
        {"Примечания", {"1 Сноска.", "", "Третья 1."}},
        {"Комментарии", {"Комментарий."}},
        {"Ещё", {"Ещё одно."}},
    };
    if (!entity.empty()) {
      // The paragraph holding only a non-breaking space counts as text, so every document here
      // opens with that line and a blank one.
      for (Expected& chapter : expected) chapter.lines.insert(chapter.lines.begin(), {space, ""});
      expected[1].lines = {space, "", "Послесловие[*]", "", "Текст."};  // the heading not first
    }
    ExpectChapters(book, expected);
  }
}

// Text a book's style sheets hide by its class: a sheet linked from the document and one in its
// <style>; rules for a Kindle (@media), for print, or of other selectors are left alone. A note
// the sheet hides is a note still.
Members StyledEpub(const std::string& entity) {
  // Unlike Xhtml this does not declare the epub prefix, which is why the aside in book.xhtml
  // declares it on itself; without that the document would not be well-formed XML in the run with
  // no entity.
  auto xhtml = [&](const std::string& head, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
           "<head><title>T</title>" + head + "</head><body><p>" + entity + "</p>" + body +
           "</body></html>";
  };
  // Each class in book.xhtml tries one rule of the sheets. plain.xhtml uses the class hidden but
  // links no sheet, so its text must stay: rules apply only to documents that refer to them. Note
  // that print.css is in the archive but not in the manifest.
  return {
      {"mimetype", "application/epub+zip"},
      {"META-INF/container.xml", kContainer},
      {"OEBPS/content.opf",
       "<?xml version=\"1.0\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
       "<metadata/><manifest>"
       "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
       "properties=\"nav\"/>"
       "<item id=\"css\" href=\"Styles/style.css\" media-type=\"text/css\"/>"
       "<item id=\"book\" href=\"Text/book.xhtml\" media-type=\"application/xhtml+xml\"/>"
       "<item id=\"plain\" href=\"Text/plain.xhtml\" media-type=\"application/xhtml+xml\"/>"
       "</manifest><spine><itemref idref=\"book\"/><itemref idref=\"plain\"/></spine></package>"},
      {"OEBPS/nav.xhtml",
       Xhtml("Nav", "<nav epub:type=\"toc\"><ol><li><a href=\"Text/book.xhtml\">Один</a></li>"
                    "<li><a href=\"Text/book.xhtml#c2\">Два</a></li>"
                    "<li><a href=\"Text/plain.xhtml\">Три</a></li></ol></nav>")},
      {"OEBPS/Styles/style.css",
       "@charset \"utf-8\";\n/* the book's look */\n"
       ".hidden { display: none }\nspan.pagenum { color: gray; display:none !important }\n"
       "@media amzn-kf8 { .mobi { display: none } }\n"
       "@media amzn-mobi { .kf8 { display: none } }\n"
       "div p, .note > p { display: none }\n"
       ".shown { display: none } .shown { display: block }\n"},
      {"OEBPS/Styles/print.css", ".screen { display: none }"},
      {"OEBPS/Text/book.xhtml",
       xhtml("<link rel=\"stylesheet\" type=\"text/css\" href=\"../Styles/style.css\"/>"
             "<link rel=\"stylesheet\" media=\"print\" href=\"../Styles/print.css\"/>"
             "<style type=\"text/css\">/*<![CDATA[*/ P.local { display : none } /*]]>*/</style>",
             "<p>Видно<span class=\"pagenum\">[5]</span> всё.</p>"
             "<p class=\"hidden\">Скрыто.</p><p class=\"x hidden y\"><b>И это.</b></p>"
             "<div class=\"kf8\"><p>Для Kindle.</p></div><div class=\"mobi\"><p>Для Kindle.</p>"
             "</div><p class=\"local\">Местное.</p><span class=\"local\">Не p.</span>"
             "<p class=\"shown\">Показано.</p><div><p>В блоке.</p></div>"
             "<p class=\"screen\">Для экрана.</p>"
             "<p class=\"hidden\" style=\"display: block\">Свой стиль.</p>"
             "<p>Сноска<a href=\"#fn9\">9</a>.</p>"
             "<aside epub:type=\"footnote\" class=\"hidden\" id=\"fn9\" "
             "xmlns:epub=\"http://www.idpf.org/2007/ops\"><p>Скрытая сноска.</p></aside>"
             "<a id=\"c2\" class=\"hidden\"></a><h2>Два</h2><p>Вторая.</p>")},
      {"OEBPS/Text/plain.xhtml", xhtml("", "<p class=\"hidden\">Без таблицы.</p>")},
  };
}

TEST(EpubTest, TextTheStyleSheetsHideByClassIsLeftOut) {
  for (const std::string entity : {"", "&nbsp;"}) {
    std::optional<Diagnostic> error;
    const SourceBook book = ReadEpub(ZipOf(StyledEpub(entity)), "kniga.epub", error);
    ASSERT_FALSE(error.has_value()) << error->Format();
    // Of the class shown, the later display: block wins over the earlier none. P.local hides the
    // paragraph and not the span, and matches p despite its capital. An inline display: block
    // outweighs the class hidden. The sheet for print hides nothing, and neither do the rules
    // under @media or those with combinators. The footnote's text is gone, yet its mark is still
    // bracketed, and the hidden anchor c2 still starts the second chapter.
    std::vector<Expected> expected = {
        {"Один",
         {"Видно всё.", "", "Для Kindle.", "", "Для Kindle.", "", "Не p.", "", "Показано.", "",
          "В блоке.", "", "Для экрана.", "", "Свой стиль.", "", "Сноска[9]."}},
        {"Два", {"Вторая."}},
        {"Три", {"Без таблицы."}},
    };
    // Only the chapters that begin a document get the extra line. The second begins at c2, in the
    // middle of book.xhtml, so it is left as it is.
    if (!entity.empty()) {
      expected[0].lines.insert(expected[0].lines.begin(), {"\u00A0", ""});
      expected[2].lines.insert(expected[2].lines.begin(), {"\u00A0", ""});
    }
    ExpectChapters(book, expected);
  }
}

TEST(EpubTest, RefusesDrmAndWhatIsNoEpub) {
  // Builds an encryption list with one entry; the uri alone decides whether the book counts as
  // encrypted, as the algorithm named is the same in both uses below.
  auto encryption = [](const std::string& uri) {
    return "<?xml version=\"1.0\"?>\n<encryption "
           "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\" "
           "xmlns:enc=\"http://www.w3.org/2001/04/xmlenc#\"><enc:EncryptedData>"
           "<enc:EncryptionMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#aes128-cbc\"/>"
           "<enc:CipherData><enc:CipherReference URI=\"" +
           uri + "\"/></enc:CipherData></enc:EncryptedData></encryption>";
  };
  Members drm = Epub2();
  // The entry names a document of the spine in percent-encoded form. It has to be decoded before
  // it can match the member, and the message expected below shows it decoded.
  drm.push_back({"META-INF/encryption.xml", encryption("OEBPS/text/glava%201.xhtml")});
  std::optional<Diagnostic> error;
  ReadEpub(ZipOf(drm), "shop.epub", error);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->Format(),
            "shop.epub: its text is encrypted (DRM; OEBPS/text/glava 1.xhtml is listed in "
            "META-INF/encryption.xml); only a book without DRM can be made into a book for "
            "chitalka");

  // Obfuscated fonts leave the text as it is.
  Members fonts = Epub2();
  // The listed file is not part of the book's text, so the same kind of entry must not cause a
  // refusal.
  fonts.push_back({"META-INF/encryption.xml", encryption("OEBPS/fonts/serif.otf")});
  // error still holds the refusal from the archive above and would make the check after this call
  // fail.
  error.reset();
  EXPECT_EQ(ReadEpub(ZipOf(fonts), "fonts.epub", error).chapters.size(), 2u);
  EXPECT_FALSE(error.has_value());

  // Each case gets one step further than the one before: no container, a container that names no
  // package, a named package that is absent, and a package whose spine is empty. That way each
  // stage has to report its own failure. The says field is only a part of the message.
  struct Case {
    const char* what;
    Members members;
    std::string says;
  } cases[] = {
      {"no container", {{"mimetype", "application/epub+zip"}}, "META-INF/container.xml: not in"},
      {"no rootfile",
       {{"mimetype", "application/epub+zip"}, {"META-INF/container.xml", "<container/>"}},
       "names no package"},
      {"no package",
       {{"mimetype", "application/epub+zip"}, {"META-INF/container.xml", kContainer}},
       "OEBPS/content.opf: not in the archive"},
      {"an empty spine",
       {{"mimetype", "application/epub+zip"},
        {"META-INF/container.xml", kContainer},
        {"OEBPS/content.opf", "<package><manifest/><spine/></package>"}},
       "no text"},
  };
  for (const auto& c : cases) {
    // Without the reset a message left from the previous case could satisfy the assertion below
    // even if this archive were accepted.
    error.reset();
    ReadEpub(ZipOf(c.members), "bad.epub", error);
    ASSERT_TRUE(error.has_value()) << c.what;
    EXPECT_NE(error->text.find(c.says), std::string::npos) << c.what << ": " << error->text;
  }
}

// A part and its first chapter begin where one document does: the contents point at it twice,
// as p1.xhtml and p1.xhtml again, or as p1.xhtml and a place at its very start. Both titles are
// kept, the part's as a chapter of no text over the one that holds it, as a printed contents
// lists a part's name over its chapters.
Members PartsEpub(const std::string& first_target, const std::string& second_target,
                  const std::string& first_element) {
  // This opens a navPoint and its label and leaves both open for the caller to close. The part's
  // point is closed only after both chapters, which nests them inside it.
  const std::string point = "<navPoint><navLabel><text>";
  return {
      {"mimetype", "application/epub+zip"},
      {"META-INF/container.xml", kContainer},
      {"OEBPS/content.opf",
       "<?xml version=\"1.0\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\">"
       "<metadata/><manifest>"
       "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>"
       "<item id=\"p1\" href=\"p1.xhtml\" media-type=\"application/xhtml+xml\"/>"
       "<item id=\"p2\" href=\"p2.xhtml\" media-type=\"application/xhtml+xml\"/>"
       "</manifest><spine toc=\"ncx\"><itemref idref=\"p1\"/><itemref idref=\"p2\"/></spine>"
       "</package>"},
      {"OEBPS/toc.ncx",
       "<?xml version=\"1.0\"?>\n<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><navMap>" +
           point + "Часть первая</text></navLabel><content src=\"" + first_target + "\"/>" + point +
           "Глава 1</text></navLabel><content src=\"" + second_target + "\"/></navPoint>" +
           point + "Глава 2</text></navLabel><content src=\"p2.xhtml\"/></navPoint>"
           "</navPoint></navMap></ncx>"},
      {"OEBPS/p1.xhtml",
       Xhtml("Книга", first_element + "<h1>Глава 1</h1><p>Текст первой главы.</p>")},
      {"OEBPS/p2.xhtml", Xhtml("Книга", "<h1>Глава 2</h1><p>Текст второй.</p>")},
  };
}

TEST(EpubTest, TwoTitlesAtTheStartOfOneDocumentAreBothInTheContents) {
  // The cases differ in whether the two entries share a target and in what carries the id. In each
  // of them no text lies between the two starting points, so the part's title has nothing of its
  // own to stand over.
  const struct {
    const char* what;
    std::string first_target, second_target;
    std::string first_element;
  } cases[] = {
      {"the same document twice", "p1.xhtml", "p1.xhtml", ""},
      {"a place at its start", "p1.xhtml", "p1.xhtml#top", "<a id=\"top\"/>"},
      {"an empty element at its start", "p1.xhtml", "p1.xhtml#top", "<div id=\"top\"></div>"},
      {"the same place twice", "p1.xhtml#top", "p1.xhtml#top", "<a id=\"top\"/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<Diagnostic> error;
    const Members members = PartsEpub(c.first_target, c.second_target, c.first_element);
    const SourceBook book = ReadEpub(ZipOf(members), "kniga.epub", error);
    ASSERT_FALSE(error.has_value()) << error->Format();
    // The part comes first, in the order of the contents, and has no lines; the text goes to the
    // second title. The h1 equals that title and is therefore not repeated.
    ExpectChapters(book, {
                             {"Часть первая", {}},
                             {"Глава 1", {"Текст первой главы."}},
                             {"Глава 2", {"Текст второй."}},
                         });
    // The chapter of no text is a chapter the reader and the check take as any other.
    const MadeBook made = MakeBookFromInput(ZipOf(members), "kniga.epub", {});
    ASSERT_FALSE(made.error.has_value()) << made.error->Format();
    // The head file has one line a chapter, ended with CR LF in code page 866, and the part
    // without text has its line like the others.
    EXPECT_EQ(made.files.head,
              testing_util::EncodeAs("Часть первая\r\nГлава 1\r\nГлава 2\r\n", "CP866"));
    const CheckReport report =
        CheckBook({"kniga.txt", made.files.document, made.files.head, made.files.curs});
    // Reporting each problem as a separate non-fatal failure shows them all in one run, along with
    // the case named by the trace.
    for (const auto& p : report.problems) ADD_FAILURE() << p.Format();
  }
}

TEST(EpubTest, BothEpubsMakeBooksThatPassTheCheck) {
  for (const Members& members : {Epub2(), Epub3()}) {
    const MadeBook made = MakeBookFromInput(ZipOf(members), "kniga.epub", {});
    ASSERT_FALSE(made.error.has_value()) << made.error->Format();
    // A warning fails the test too, so the image left out of the EPUB 2 book must not appear among
    // the warnings.
    for (const auto& w : made.warnings) ADD_FAILURE() << w.Format();
    const CheckReport report =
        CheckBook({"kniga.txt", made.files.document, made.files.head, made.files.curs});
    for (const auto& p : report.problems) ADD_FAILURE() << p.Format();
  }
  // The book is made again because the results inside the loop end with each pass.
  const MadeBook made = MakeBookFromInput(ZipOf(Epub2()), "kniga.epub", {});
  // The non-breaking space is code page 866's own 0xFF.
  EXPECT_NE(made.files.document.find("\x82\xE2\xAE\xE0\xAE\xA9\xFF\xA0\xA1\xA7\xA0\xE6."),
            std::string::npos);
}

}  // namespace
}  // namespace book
