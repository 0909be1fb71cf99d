/*
 * Feeds FB2 text to ReadFb2 and, for whole inputs, to MakeBookFromInput and KindOf, and compares
 * the chapters, lines, places, notes and warnings that come back with what is written out here.
 * The sample from Fb2() runs through several tests, with kChapters as its expected reading; other
 * tests build small bodies that isolate one rule, mostly as tables of cases. The checks on places
 * and on warnings name lines of the sample's XML, so a line break added to it or taken out shifts
 * the numbers they expect. Sizes are asserted before elements are indexed, so that a wrong count
 * ends a test with a message.
 */
#include "index/fb2.h"

#include <gtest/gtest.h>

#include "index/book_checker.h"
#include "index/book_input.h"
#include "index/test_util.h"

namespace book {
namespace {

using testing_util::EncodeAs;
using testing_util::ZipOf;

// A small book with what FB2s hold: a body title and epigraph before the first section, nested
// sections, one without a title, verse, an empty line, a note and its mark, an image.
std::string Fb2(const std::string& encoding) {
  return "<?xml version=\"1.0\" encoding=\"" + encoding +
         "\"?>\n"
         "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
         "xmlns:l=\"http://www.w3.org/1999/xlink\">\n"
         "<description><title-info><genre>prose</genre>\n"
         "<author><first-name>Александр</first-name> <middle-name>Сергеевич</middle-name>"
         "<last-name>Пушкин</last-name></author>\n"
         "<book-title>Сказки</book-title>\n"
         "<coverpage><image l:href=\"#cover\"/></coverpage></title-info>\n"
         "<document-info><author><nickname>maker</nickname></author></document-info>\n"
         "</description>\n"
         "<body>\n"
         "<title><p>Александр Пушкин</p><p>Сказки</p></title>\n"
         "<epigraph><p>Сказка ложь, да в ней намёк.</p><text-author>Народ</text-author></epigraph>\n"
         "<section>\n"
         " <title><p>Сказка о рыбаке</p>\n <p>и рыбке</p></title>\n"
         " <p>Жил старик со своею старухой<a l:href=\"#n1\" type=\"note\">1</a>.</p>\n"
         " <image l:href=\"#pic\"/>\n"
         " <poem><stanza><v>Раз он в море закинул невод,</v>\n"
         " <v>Пришёл невод с одною тиной.</v></stanza>\n"
         " <stanza><v>Он в другой раз закинул невод.</v></stanza></poem>\n"
         " <section><title><p>Часть вторая</p></title>\n"
         "  <p>Текст <emphasis>второй</emphasis> <strong>части</strong>.</p>\n"
         "  <empty-line/>\n"
         "  <p>После пустой строки.</p>\n"
         "  <section><p>Раздел без заголовка.</p></section>\n"
         " </section>\n"
         "</section>\n"
         "<section><title><p>Сказка о попе</p></title><subtitle>* * *</subtitle>"
         "<cite><p>Цитата &amp; «кавычки».</p></cite></section>\n"
         "</body>\n"
         "<body name=\"notes\"><title><p>Примечания</p></title>\n"
         "<section id=\"n1\"><title><p>1</p></title><p>Старуха — жена старика.</p></section>\n"
         "</body>\n"
         "<binary id=\"pic\" content-type=\"image/png\">iVBORw0KGgo=</binary>\n"
         "</FictionBook>\n";
}

// A chapter as a test expects it, without the places of its lines, which are checked apart.
struct Expected {
  std::string title;
  // An empty string is the blank line between two paragraphs; lines of one stanza follow each
  // other without one.
  std::vector<std::string> lines;
};

// The reading of Fb2(). The leading chapter takes its title from book-title, then the author and a
// blank line, and only then the body's own title and epigraph as text. In "Часть вторая" two
// blanks stand together: one parts the paragraphs, the other is the <empty-line/>. The untitled
// section adds its paragraph to that chapter and starts none. In the notes the body's title is
// dropped, being the chapter's name already, while the section's title "1" stays as text.
const std::vector<Expected> kChapters = {
    {"Сказки",
     {"Александр Сергеевич Пушкин", "", "Александр Пушкин", "", "Сказки", "",
      "Сказка ложь, да в ней намёк.", "", "Народ"}},
    {"Сказка о рыбаке и рыбке",
     {"Жил старик со своею старухой[1].", "", "Раз он в море закинул невод,",
      "Пришёл невод с одною тиной.", "", "Он в другой раз закинул невод."}},
    {"Часть вторая",
     {"Текст второй части.", "", "", "После пустой строки.", "", "Раздел без заголовка."}},
    {"Сказка о попе", {"* * *", "", "Цитата & «кавычки»."}},
    {"Примечания", {"1", "", "Старуха — жена старика."}},
};

// Returns void because a failing ASSERT leaves the function with a plain return. The count is
// asserted first, since the loop indexes the book by the positions of kChapters.
void ExpectChapters(const SourceBook& book, const std::string& what) {
  ASSERT_EQ(book.chapters.size(), kChapters.size()) << what;
  for (size_t k = 0; k < kChapters.size(); ++k) {
    EXPECT_EQ(book.chapters[k].title, kChapters[k].title) << what << " " << k;
    std::vector<std::string> lines;
    for (const auto& line : book.chapters[k].lines) lines.push_back(line.text);
    EXPECT_EQ(lines, kChapters[k].lines) << what << " " << kChapters[k].title;
  }
}

TEST(Fb2Test, SectionsWithTitlesAreChaptersInUtf8AndWindows1251) {
  // Each with its lines ended in LF and in CR LF, which is one line end to XML.
  const struct {
    // Goes both into the declaration and into the choice of bytes, so the two agree in each form.
    std::string encoding;
    bool crlf;
  } forms[] = {{"utf-8", false}, {"utf-8", true}, {"windows-1251", false}, {"windows-1251", true}};
  for (const auto& form : forms) {
    const std::string what = form.encoding + (form.crlf ? " CR LF" : "");
    SCOPED_TRACE(what);
    // The declaration is written before the conversion, so the windows-1251 bytes are declared as
    // what they are.
    std::string xml = form.encoding == "utf-8" ? Fb2(form.encoding)
                                               : EncodeAs(Fb2(form.encoding), "WINDOWS-1251");
    if (form.crlf) {
      std::string ended;
      // Going byte by byte is enough here: in UTF-8 and in windows-1251 alike the byte of '\n' is
      // never part of another character.
      for (const char c : xml) ended += c == '\n' ? std::string("\r\n") : std::string(1, c);
      xml = ended;
    }
    std::optional<Diagnostic> error;
    const SourceBook book = ReadFb2(xml, "skazki.fb2", error);
    // The message after << is evaluated only when the assertion fails, so the empty optional is
    // not dereferenced on success.
    ASSERT_FALSE(error.has_value()) << error->Format();
    ExpectChapters(book, what);
    EXPECT_TRUE(book.warnings.empty());
    ASSERT_EQ(book.notes.size(), 1u);
    // The body's picture is the one counted; the cover stands in the description, whose elements
    // Start() puts aside before it comes to images.
    EXPECT_EQ(book.notes[0].Format(), "skazki.fb2: 1 image left out");
    EXPECT_EQ(book.chapters[1].title_place.line, 13) << "the line of the section's title";
    EXPECT_EQ(book.chapters[1].lines[0].place.line, 15);
  }
}

TEST(Fb2Test, WithoutTextBeforeTheFirstSectionThereIsNoLeadingChapter) {
  // The book has a title but no text before its first section, and a title alone makes no leading
  // chapter. The second section is not nested in the first: no titled section is open around it,
  // so its text goes on in the last chapter begun.
  const std::string xml =
      "<?xml version=\"1.0\"?><FictionBook><description><title-info><book-title>T</book-title>"
      "</title-info></description><body><section><title><p>Один</p></title><p>a</p>"
      "</section><section><p>no title, goes on with Один</p></section></body></FictionBook>";
  std::optional<Diagnostic> error;
  const SourceBook book = ReadFb2(xml, "b.fb2", error);
  ASSERT_FALSE(error.has_value());
  ASSERT_EQ(book.chapters.size(), 1u);
  EXPECT_EQ(book.chapters[0].title, "Один");
  // Two paragraphs and the blank line between them.
  ASSERT_EQ(book.chapters[0].lines.size(), 3u);
  EXPECT_EQ(book.chapters[0].lines[2].text, "no title, goes on with Один");
  EXPECT_TRUE(book.notes.empty());

  // No titled section at all: one chapter with the book's title, or the file's name.
  const SourceBook untitled = ReadFb2(
      "<FictionBook><body><section><p>Только текст.</p></section></body></FictionBook>", "u.fb2",
      error);
  ASSERT_EQ(untitled.chapters.size(), 1u);
  // With no book-title the leading chapter falls back on the name of the input.
  EXPECT_EQ(untitled.chapters[0].title, "u.fb2");
}

TEST(Fb2Test, ATitleOfSeveralParagraphsReadsAsOneLine) {
  struct Case {
    // Put between <title> and </title> as it is, so each case brings its own <p> elements and any
    // blanks between them.
    const char* title;  // the paragraphs of a section's <title>
    // The title expected. A paragraph is joined to the next by ". " in "Глава 1. Начало пути", but
    // by a space alone where the first ends in its own punctuation or the next goes on in lower
    // case, as in "Сказка о рыбаке и рыбке". Blank paragraphs leave no trace, and an <empty-line/>
    // inside a title is ignored.
    const char* line;
  } cases[] = {
      {"<p>Глава 1</p><p>Начало пути</p>", "Глава 1. Начало пути"},
      {"<p>ЧАСТЬ ПЕРВАЯ</p>\n <p>1</p>", "ЧАСТЬ ПЕРВАЯ. 1"},
      {"<p>Глава <emphasis>4</emphasis></p><empty-line/><p><strong>Ночь</strong></p>",
       "Глава 4. Ночь"},
      {"<p>Сказка о рыбаке</p><p>и рыбке</p>", "Сказка о рыбаке и рыбке"},
      {"<p>Глава 2.</p><p>Город</p>", "Глава 2. Город"},
      {"<p>Глава 3 —</p><p>Последняя</p>", "Глава 3 — Последняя"},
      {"<p>«Вперёд!»</p><p>Глава 5</p>", "«Вперёд!» Глава 5"},
      {"<p></p><p> Одна </p><p> </p>", "Одна"},
  };
  for (const auto& c : cases) {
    std::optional<Diagnostic> error;
    // The sentence after the title is ordinary text; a title that leaked into the lines or was
    // split in two would not be seen as this one chapter's name.
    const SourceBook book = ReadFb2(std::string("<FictionBook><body><section><title>") + c.title +
                                        "</title><p>Текст.</p></section></body></FictionBook>",
                                    "t.fb2", error);
    ASSERT_FALSE(error.has_value()) << c.title << ": " << error->Format();
    ASSERT_EQ(book.chapters.size(), 1u) << c.title;
    EXPECT_EQ(book.chapters[0].title, c.line) << c.title;
  }
}

TEST(Fb2Test, TextOfAPartAfterItsChaptersIsAChapterOfItsOwnAfterThem) {
  // The mark " (продолжение)" is 14 characters long, and 70 + 14 is over the limit. The reader
  // then keeps the limit less 14 and less 3 for the dots: 62 characters are expected, which makes
  // the limit 79, and 62 + 3 + 14 fills it exactly.
  const std::string long_title(70, 'x');
  struct Case {
    const char* what;
    std::string body;  // inside <body>
    // The second case traced: "Часть 1" is chapter 0 and "Глава 1" chapter 1, so "between" finds
    // its part's chapter no longer the last and opens chapter 2. The part now points at 2, which
    // is why "two" stays there. "Глава 2" is chapter 3, so "end" opens chapter 4. The part keeps
    // its plain title throughout, so the mark is not doubled. Blanks open nothing, and a part
    // without a title has no chapter to go on with.
    std::vector<Expected> chapters;
  } cases[] = {
      {"a part's closing words",
       "<section><title><p>Часть 1</p></title><p>intro</p>"
       "<section><title><p>Глава 1</p></title><p>a</p></section><p>after</p></section>",
       {{"Часть 1", {"intro"}}, {"Глава 1", {"a"}}, {"Часть 1 (продолжение)", {"after"}}}},
      {"between two chapters, each stretch its own",
       "<section><title><p>Часть 1</p></title>"
       "<section><title><p>Глава 1</p></title><p>a</p></section><p>between</p><p>two</p>"
       "<section><title><p>Глава 2</p></title><p>b</p></section><p>end</p></section>",
       {{"Часть 1", {}},
        {"Глава 1", {"a"}},
        {"Часть 1 (продолжение)", {"between", "", "two"}},
        {"Глава 2", {"b"}},
        {"Часть 1 (продолжение)", {"end"}}}},
      {"three deep, each level's own",
       "<section><title><p>Книга</p></title><section><title><p>Часть</p></title>"
       "<section><title><p>Глава</p></title><p>a</p></section><p>b</p></section>"
       "<p>c</p></section>",
       {{"Книга", {}}, {"Часть", {}}, {"Глава", {"a"}}, {"Часть (продолжение)", {"b"}},
        {"Книга (продолжение)", {"c"}}}},
      {"an untitled section after a chapter is the part's",
       "<section><title><p>Часть</p></title><section><title><p>Глава</p></title><p>a</p>"
       "</section><section><p>b</p><section><p>c</p></section><p>d</p></section></section>",
       {{"Часть", {}}, {"Глава", {"a"}}, {"Часть (продолжение)", {"b", "", "c", "", "d"}}}},
      {"nothing but blanks and an empty line after the chapter: no more chapters",
       "<section><title><p>Часть</p></title><section><title><p>Глава</p></title><p>a</p>"
       "</section>\n  <empty-line/>\n <p> </p></section>",
       {{"Часть", {}}, {"Глава", {"a", "", ""}}}},
      {"a part without a title: its text goes on as before",
       "<section><section><title><p>Глава</p></title><p>a</p></section><p>b</p></section>"
       "<section><title><p>Глава 2</p></title><p>c</p></section>",
       {{"Глава", {"a", "", "b"}}, {"Глава 2", {"c"}}}},
      {"a long title is shortened before the mark",
       "<section><title><p>" + long_title + "</p></title><section><title><p>Глава</p></title>"
       "<p>a</p></section><p>b</p></section>",
       {{long_title, {}}, {"Глава", {"a"}},
        {std::string(62, 'x') + "... (продолжение)", {"b"}}}},
  };
  for (const auto& c : cases) {
    std::optional<Diagnostic> error;
    const SourceBook book =
        ReadFb2("<FictionBook><body>" + c.body + "</body></FictionBook>", "p.fb2", error);
    ASSERT_FALSE(error.has_value()) << c.what << ": " << error->Format();
    std::vector<std::string> titles, expected_titles;
    for (const auto& chapter : book.chapters) titles.push_back(chapter.title);
    for (const auto& chapter : c.chapters) expected_titles.push_back(chapter.title);
    // The titles are compared whole before the lines, which makes the counts equal and the
    // indexing below valid.
    ASSERT_EQ(titles, expected_titles) << c.what;
    for (size_t k = 0; k < c.chapters.size(); ++k) {
      std::vector<std::string> lines;
      for (const auto& line : book.chapters[k].lines) lines.push_back(line.text);
      EXPECT_EQ(lines, c.chapters[k].lines) << c.what << ": " << c.chapters[k].title;
    }
  }

  // The going on is made into the book, passes the check, and names the part's own lines.
  const std::string xml =
      "<FictionBook><body>\n<section><title><p>Часть 1</p></title>\n<p>intro</p>\n"
      "<section><title><p>Глава 1</p></title>\n<p>a</p>\n</section>\n<p>after</p>\n"
      "</section></body></FictionBook>\n";
  std::optional<Diagnostic> error;
  SourceBook book = ReadFb2(xml, "p.fb2", error);
  ASSERT_EQ(book.chapters.size(), 3u);
  // The added chapter has no title element of its own, so it takes the place of the part's title.
  EXPECT_EQ(book.chapters[2].title_place.line, 2) << "the part's title";
  ASSERT_EQ(book.chapters[2].lines.size(), 1u);
  EXPECT_EQ(book.chapters[2].lines[0].place.line, 7);
  // The book is moved into the layout here; what is asked of it has to be asked before this line.
  const MadeBook made = LayOutBook(std::move(book));
  EXPECT_TRUE(made.warnings.empty());
  // One line for each chapter, the added one included, in CP866 with CR LF.
  EXPECT_EQ(made.files.head,
            EncodeAs("Часть 1\r\nГлава 1\r\nЧасть 1 (продолжение)\r\n", "CP866"));
  const CheckReport report =
      CheckBook({"p.txt", made.files.document, made.files.head, made.files.curs});
  // Each problem fails the test with its own text, where a bare count would not say what went
  // wrong.
  for (const auto& p : report.problems) ADD_FAILURE() << p.Format();
}

TEST(Fb2Test, EveryNamedBodyIsAChapterAtTheEndAndNoneGoesOnWithTheText) {
  const std::string xml =
      "<?xml version=\"1.0\"?>\n<FictionBook xmlns:l=\"http://www.w3.org/1999/xlink\"><body>"
      "<section><title><p>Глава 1</p></title><p>Текст<a l:href=\"#n1\" type=\"note\">1</a> и"
      "<a l:href=\"#c1\" type=\"note\">*</a>.</p></section>"
      "<section><title><p>Глава 2</p></title><p>Конец главы.</p></section></body>\n"
      "<body name=\"comments\"><title><p>Комментарии</p></title>"
      "<section id=\"c1\"><title><p>*</p></title><p>Комментарий.</p></section></body>\n"
      "<body name=\"notes\"><title><p>Примечания</p></title>"
      "<section id=\"n1\"><title><p>1</p></title><p>Сноска.</p></section></body>\n"
      "<body name=\"notes\"><section id=\"n2\"><p>Вторая сноска.</p></section></body>\n"
      "</FictionBook>\n";
  std::optional<Diagnostic> error;
  const SourceBook book = ReadFb2(xml, "c.fb2", error);
  ASSERT_FALSE(error.has_value()) << error->Format();
  // Five bodies' worth of sections come to four: two chapters of text, the comments, and the two
  // bodies named "notes" together in one.
  ASSERT_EQ(book.chapters.size(), 4u);
  // The named bodies stand in the order they first appear, so the comments come before the notes
  // here. The second "notes" body goes on in the chapter of the first, after a blank line. "Глава
  // 2" ends with its own words, although the notes follow it directly in the XML.
  const std::vector<Expected> expected = {
      {"Глава 1", {"Текст[1] и[*]."}},
      {"Глава 2", {"Конец главы."}},
      {"Комментарии", {"*", "", "Комментарий."}},
      {"Примечания", {"1", "", "Сноска.", "", "Вторая сноска."}},
  };
  for (size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(book.chapters[k].title, expected[k].title);
    std::vector<std::string> lines;
    for (const auto& line : book.chapters[k].lines) lines.push_back(line.text);
    EXPECT_EQ(lines, expected[k].lines) << expected[k].title;
  }
  // The place of such a chapter is the line where its <body> opens, not that of a section in it.
  EXPECT_EQ(book.chapters[2].title_place.line, 3);
}

TEST(Fb2Test, ANoteMarkStandsApartFromItsWordInBrackets) {
  // A book whose notes body holds n1, n2 and, deeper, n3; c1 is a comment; ch2 is in the text.
  auto fb2 = [](const std::string& title, const std::string& paragraph) {
    // The title comes with its own <p> elements, but the paragraph is wrapped here. The ids lie on
    // sections and on a <p>, since any element in a named body can be pointed at; "ch2" is in the
    // main body and so makes no note.
    return "<?xml version=\"1.0\"?>\n<FictionBook xmlns:l=\"http://www.w3.org/1999/xlink\"><body>"
           "<section><title>" + title + "</title><p>" + paragraph + "</p></section>"
           "<section id=\"ch2\"><title><p>Глава 2</p></title><p>Текст.</p></section></body>"
           "<body name=\"notes\"><section id=\"n1\"><title><p>1</p></title><p>Сноска.</p>"
           "</section><section id=\"n2\"><p>Вторая <a l:href=\"#n1\" type=\"note\">1</a>."
           "</p><p id=\"n3\">Третья.</p></section></body><body name=\"comments\">"
           "<section id=\"c1\"><p>Комментарий.</p></section></body></FictionBook>\n";
  };
  struct Case {
    // The inside of one paragraph. A link is a mark if its unprefixed type is "note", or if its
    // href begins with '#' and names an id of a named body. The bodies come after the text, so the
    // second kind is settled at the end of the reading.
    const char* paragraph;
    // A mark that has brackets already gets no second pair, and a space inside the link moves out
    // before the bracket. Links to "#ch2", to an id that is nowhere or to a web address keep their
    // words as plain text, and a link with blank text gives no mark.
    const char* line;
  } cases[] = {
      {"№ 5<a l:href=\"#n1\" type=\"note\">1</a>.", "№ 5[1]."},
      {"старухой<a l:href=\"#n1\">1</a>,", "старухой[1],"},  // no type: its place is a note
      {"конец<a xlink:type=\"simple\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
       "xlink:href=\"#c1\" type=\"note\">*</a>", "конец[*]"},
      {"слово<a l:href=\"#n1\" type=\"note\">1</a><a l:href=\"#n2\">2</a>"
       "<a l:href=\"#n3\">3</a>", "слово[1][2][3]"},
      {"слово<sup><a l:href=\"#n1\" type=\"note\"><sup>1</sup></a></sup>", "слово[1]"},
      {"слово<a l:href=\"#n2\" type=\"note\">[2]</a>", "слово[2]"},
      {"слово<a l:href=\"#n1\" type=\"note\"> 1</a> дальше", "слово [1] дальше"},
      {"см. <a l:href=\"#ch2\">главу <emphasis>2</emphasis></a>.", "см. главу 2."},
      {"см. <a l:href=\"#nowhere\">там</a> и <a l:href=\"http://example.org/#n1\">тут</a>",
       "см. там и тут"},
      {"пусто<a l:href=\"#n1\"> </a>конец<a l:href=\"#n1\" type=\"note\"/>.", "пусто конец."},
  };
  for (const auto& c : cases) {
    std::optional<Diagnostic> error;
    const SourceBook book = ReadFb2(fb2("<p>Глава 1</p>", c.paragraph), "n.fb2", error);
    ASSERT_FALSE(error.has_value()) << c.paragraph << ": " << error->Format();
    // Two chapters of text, then the notes and the comments.
    ASSERT_EQ(book.chapters.size(), 4u) << c.paragraph;
    ASSERT_EQ(book.chapters[0].lines.size(), 1u) << c.paragraph;
    EXPECT_EQ(book.chapters[0].lines[0].text, c.line) << c.paragraph;
    EXPECT_TRUE(book.warnings.empty()) << c.paragraph;
  }

  // In a title, a mark reads as it does in the text; the notes' own entries and their marks
  // stay as they are.
  std::optional<Diagnostic> error;
  // The first link in this title has no type, so it waits as a placeholder while the title's
  // paragraphs are joined and is turned into a mark afterwards; the second is a mark from the
  // start.
  const SourceBook book =
      ReadFb2(fb2("<p>Глава 1<a l:href=\"#n2\">2</a></p><p>Начало<a l:href=\"#n1\" "
                  "type=\"note\">*</a></p>",
                  "Текст."),
              "n.fb2", error);
  ASSERT_FALSE(error.has_value()) << error->Format();
  ASSERT_EQ(book.chapters.size(), 4u);
  EXPECT_EQ(book.chapters[0].title, "Глава 1[2]. Начало[*]");
  EXPECT_EQ(book.chapters[2].title, "Примечания");
  std::vector<std::string> notes;
  for (const auto& line : book.chapters[2].lines) notes.push_back(line.text);
  // "Вторая 1." has no brackets though its link says type="note": inside a named body links are
  // not gathered, and their text passes straight through.
  EXPECT_EQ(notes, (std::vector<std::string>{"1", "", "Сноска.", "", "Вторая 1.", "", "Третья."}));
}

TEST(Fb2Test, HtmlEntitiesAreTheCharactersTheyName) {
  // Named entities are replaced in the raw bytes before the XML is parsed. Both encodings keep
  // ASCII as it is, so the same replacement serves them.
  for (const std::string encoding : {"utf-8", "windows-1251"}) {
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"" + encoding +
        "\"?>\n<FictionBook><body><section><title><p>Глава&nbsp;1</p></title>\n"
        "<p>Слово&nbsp;и&mdash;тире, &laquo;кавычки&raquo;, &hellip; и &amp;&lt;&#8470;&gt;"
        "&quot;.</p><p>&copy;&ndash;&#x2014;&ouml;</p></section></body></FictionBook>\n";
    std::optional<Diagnostic> error;
    // The "ö" has no byte in windows-1251. It still arrives, because &ouml; becomes a numeric
    // reference, itself plain ASCII.
    const SourceBook book = ReadFb2(
        encoding == "utf-8" ? xml : testing_util::EncodeAs(xml, "WINDOWS-1251"), "e.fb2", error);
    ASSERT_FALSE(error.has_value()) << error->Format();
    // An entity left in place would be unknown to the parser and show up here as a warning.
    for (const auto& warning : book.warnings) ADD_FAILURE() << encoding << ": " << warning.Format();
    ASSERT_EQ(book.chapters.size(), 1u);
    // &nbsp; stays a no-break space, in the title too, and is not collapsed into an ordinary one.
    EXPECT_EQ(book.chapters[0].title, "Глава\u00A01") << encoding;
    std::vector<std::string> lines;
    for (const auto& line : book.chapters[0].lines) lines.push_back(line.text);
    // XML's own &amp;, &lt;, &gt; and &quot; and the numeric references are left for the parser,
    // so each is resolved once; replaced beforehand, an &amp; could begin a new entity.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Слово\u00A0и—тире, «кавычки», … и &<№>\".", "", "©–—ö"}))
        << encoding;
  }
}

TEST(Fb2Test, RefusesWhatHoldsNoTextAndWarnsOfBrokenXml) {
  std::optional<Diagnostic> error;
  // Well-formed but empty: the parser has no complaint, so the message is about the missing text
  // and, its line being 0, carries no line number.
  ReadFb2("<FictionBook><body></body></FictionBook>", "e.fb2", error);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->Format(), "e.fb2: no text in the book's <body>");

  ReadFb2("<FictionBook><body><section><p>", "cut.fb2", error);
  ASSERT_TRUE(error.has_value());

  // Cut short after the first chapter: what was read is kept, with a warning.
  error.reset();
  // An error of the XML is fatal only to a book without chapters. Here "A" is complete before the
  // break, so the same kind of error comes as a warning and error stays unset.
  const SourceBook cut = ReadFb2(
      "<FictionBook>\n<body><section><title><p>A</p></title><p>text</p></section>\n<section><p>",
      "cut.fb2", error);
  ASSERT_FALSE(error.has_value()) << error->Format();
  ASSERT_EQ(cut.chapters.size(), 1u);
  ASSERT_EQ(cut.warnings.size(), 1u);
  // Only the reader's own words are looked for, as the rest of the message comes from the parser.
  EXPECT_NE(cut.warnings[0].text.find("not well-formed XML"), std::string::npos);
}

TEST(Fb2Test, TheFb2TheZippedFb2AndTheWindows1251OneMakeOneBookThatPassesTheCheck) {
  const std::string utf8 = Fb2("utf-8");
  // The whole way from bytes to the made files; this plain UTF-8 run is the measure for the other
  // forms below.
  const MadeBook plain = MakeBookFromInput(utf8, "skazki.fb2", {});
  ASSERT_FALSE(plain.error.has_value()) << plain.error->Format();
  // Five chapters, five lines. The bytes are written out, so this comparison does not depend on
  // EncodeAs.
  EXPECT_EQ(plain.files.head,
            "\x91\xAA\xA0\xA7\xAA\xA8\r\n"
            "\x91\xAA\xA0\xA7\xAA\xA0 \xAE \xE0\xEB\xA1\xA0\xAA\xA5 \xA8 \xE0\xEB\xA1\xAA\xA5\r\n"
            "\x97\xA0\xE1\xE2\xEC \xA2\xE2\xAE\xE0\xA0\xEF\r\n"
            "\x91\xAA\xA0\xA7\xAA\xA0 \xAE \xAF\xAE\xAF\xA5\r\n"
            "\x8F\xE0\xA8\xAC\xA5\xE7\xA0\xAD\xA8\xEF\r\n");
  // Three characters of the sample are written as plainer ones, each with a warning at its line in
  // the XML: both quotation marks on 27 and the dash on 30.
  ASSERT_EQ(plain.warnings.size(), 3u);
  EXPECT_NE(plain.warnings[0].Format().find("skazki.fb2:27: '«' U+00AB written as '\"'"),
            std::string::npos)
      << plain.warnings[0].Format();
  EXPECT_NE(plain.warnings[1].Format().find("skazki.fb2:27: '»' U+00BB"), std::string::npos);
  EXPECT_NE(plain.warnings[2].Format().find("skazki.fb2:30: '—' U+2014 written as '-'"),
            std::string::npos)
      << plain.warnings[2].Format();
  const CheckReport report =
      CheckBook({"skazki.txt", plain.files.document, plain.files.head, plain.files.curs});
  for (const auto& p : report.problems) ADD_FAILURE() << p.Format();
  EXPECT_TRUE(report.summary.starts_with("skazki.txt: 5 chapters, ")) << report.summary;

  struct Case {
    const char* what;
    // The same book in other wrappings. The UTF-16 text gets its byte order mark put before it by
    // hand, and one archive holds the FB2 under an upper-case extension beside another file.
    std::string bytes;
  } cases[] = {
      {"windows-1251", EncodeAs(Fb2("windows-1251"), "WINDOWS-1251")},
      {"UTF-16", "\xFF\xFE" + EncodeAs(Fb2("UTF-16"), "UTF-16LE")},
      {"zipped", ZipOf({{"skazki.fb2", utf8}})},
      {"zipped beside other files", ZipOf({{"readme.txt", "hello"}, {"Skazki.FB2", utf8}})},
  };
  for (const auto& c : cases) {
    // The name says zip even for the cases that are not, so the result has to follow from the
    // bytes.
    const MadeBook made = MakeBookFromInput(c.bytes, "skazki.fb2.zip", {});
    ASSERT_FALSE(made.error.has_value()) << c.what << ": " << made.error->Format();
    EXPECT_EQ(made.files.document, plain.files.document) << c.what;
    EXPECT_EQ(made.files.head, plain.files.head) << c.what;
    EXPECT_EQ(made.files.curs, plain.files.curs) << c.what;
  }
}

TEST(Fb2Test, AZipIsLookedInForItsBooksAndSaysWhatItLeavesOut) {
  const std::string utf8 = Fb2("utf-8");
  const MadeBook plain = MakeBookFromInput(utf8, "skazki.fb2", {});
  ASSERT_FALSE(plain.error.has_value()) << plain.error->Format();
  // The length is given because the text begins with a zero byte: taken as a C string it would be
  // empty. Eight bytes and the eight of "Mac OS X" make 16.
  const std::string fork = std::string("\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X", 16);
  const std::string other =
      "<FictionBook><body><section><title><p>Другая</p></title><p>Текст.</p></section></body>"
      "</FictionBook>";
  struct Case {
    const char* what;
    // The order matters: the first book in the archive is the one made, and the resource forks,
    // though named .fb2, are neither made nor counted. In the last case four members end in .fb2
    // and the note says 3.
    std::vector<std::pair<std::string, std::string>> members;
    std::string note;  // said before the image's note; empty for none
  } cases[] = {
      {"a Mac's resource fork first", {{"__MACOSX/._skazki.fb2", fork}, {"skazki.fb2", utf8}}, ""},
      {"a resource fork beside it", {{"._skazki.fb2", fork}, {"skazki.fb2", utf8}}, ""},
      {"two books", {{"skazki.fb2", utf8}, {"drugaya.fb2", other}},
       "k.zip: the archive holds 2 FB2s; skazki.fb2 is made, drugaya.fb2 left out"},
      {"three books",
       {{"skazki.fb2", utf8}, {"__MACOSX/._skazki.fb2", fork}, {"b/drugaya.fb2", other},
        {"tretya.fb2", other}},
       "k.zip: the archive holds 3 FB2s; skazki.fb2 is made, b/drugaya.fb2 and 1 more left out"},
  };
  for (const auto& c : cases) {
    const MadeBook made = MakeBookFromInput(ZipOf(c.members), "k.zip", {});
    ASSERT_FALSE(made.error.has_value()) << c.what << ": " << made.error->Format();
    EXPECT_EQ(made.files.document, plain.files.document) << c.what;
    // The image's note is there in each case; the archive's, if there is one, comes before it.
    ASSERT_EQ(made.notes.size(), c.note.empty() ? 1u : 2u) << c.what;
    if (!c.note.empty()) {
      EXPECT_EQ(made.notes[0].Format(), c.note);
    }
  }
  // With the fork passed over, nothing is left to make, and the archive is refused.
  const MadeBook only_fork = MakeBookFromInput(ZipOf({{"__MACOSX/._a.fb2", fork}}), "k.zip", {});
  ASSERT_TRUE(only_fork.error.has_value());
  EXPECT_EQ(only_fork.error->Format(), "k.zip: a zip archive with neither an FB2 nor an EPUB in it");
}

TEST(Fb2Test, ABookLargerThanTheParsersLookAheadIsReadToItsEnd) {
  // Over 10 MB, where libxml2 stops a document given to it in one piece.
  std::string xml = "<?xml version=\"1.0\"?><FictionBook><body>\n";
  // With its tags and line end 1008 bytes, so a chapter of a hundred is about 100 KB and the loop
  // makes about 120 of them.
  const std::string paragraph = "<p>" + std::string(1000, 'x') + "</p>\n";
  int chapters = 0;
  while (xml.size() < 12'000'000) {
    // Chapters are titled by their number, so the last title shows that the end was reached.
    xml += "<section><title><p>" + std::to_string(++chapters) + "</p></title>\n";
    for (int i = 0; i < 100; ++i) xml += paragraph;
    xml += "</section>\n";
  }
  xml += "</body></FictionBook>\n";
  std::optional<Diagnostic> error;
  const SourceBook book = ReadFb2(xml, "big.fb2", error);
  ASSERT_FALSE(error.has_value()) << error->Format();
  EXPECT_TRUE(book.warnings.empty()) << book.warnings[0].Format();
  ASSERT_EQ(book.chapters.size(), static_cast<size_t>(chapters));
  EXPECT_EQ(book.chapters.back().title, std::to_string(chapters));
  // 100 paragraphs and the 99 blank lines between them.
  EXPECT_EQ(book.chapters.back().lines.size(), 199u);
}

TEST(Fb2Test, AnFb2ThatDeclaresNoEncodingAndIsNoUtf8IsDecodedAsATextWouldBe) {
  std::string xml = Fb2("utf-8");
  // Only the declaration is changed; the line end after it stays, and with it the line numbers.
  xml.replace(0, xml.find("?>") + 2, "<?xml version=\"1.0\"?>");
  const MadeBook utf8 = MakeBookFromInput(xml, "s.fb2", {});
  ASSERT_FALSE(utf8.error.has_value()) << utf8.error->Format();
  EXPECT_TRUE(utf8.notes.size() == 1u) << "only the image";
  // The second form has no declaration at all and begins with the line end that followed it. The
  // strings live in the list for the whole loop, so binding references to them is sound.
  for (const std::string& bytes : {EncodeAs(xml, "WINDOWS-1251"),
                                   EncodeAs(xml.substr(xml.find("?>") + 2), "WINDOWS-1251")}) {
    const MadeBook made = MakeBookFromInput(bytes, "s.fb2", {});
    ASSERT_FALSE(made.error.has_value()) << made.error->Format();
    EXPECT_EQ(made.files.document, utf8.files.document);
    EXPECT_EQ(made.files.head, utf8.files.head);
    // The note on the encoding, then the image's.
    ASSERT_EQ(made.notes.size(), 2u);
    EXPECT_EQ(made.notes[0].Format(),
              "s.fb2: declares no encoding and is not UTF-8: read as windows-1251");
  }
}

// The book with the punctuation KOI8-R lacks in its plain forms.
std::string Koi8Fb2(const std::string& encoding) {
  std::string xml = Fb2(encoding);
  // The first pair is given its full type, from which the braced ones after it take theirs.
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"«", "\""}, {"»", "\""},
                                 {"—", "-"}}) {
    // The search goes on from the same place and still ends, since no replacement contains what it
    // replaces.
    for (size_t at = xml.find(from); at != std::string::npos; at = xml.find(from, at)) {
      xml.replace(at, from.size(), to);
    }
  }
  return xml;
}

TEST(Fb2Test, AnFb2NotInTheEncodingItDeclaresIsReadInTheOneItIsIn) {
  // Converted by some tool and the declaration left as it was: libxml2 alone makes mojibake of
  // the one and question marks of the other.
  struct Case {
    const char* what;
    // The bytes as they really are, against the declaration they carry.
    std::string bytes;
    std::string as_utf8;  // the same book, in the UTF-8 it declares
    // Repeats the declared name as the book spells it, "utf-8" in one case and "UTF-8" in another.
    std::string note;
  } cases[] = {
      {"windows-1251 declared as UTF-8", EncodeAs(Fb2("utf-8"), "WINDOWS-1251"), Fb2("utf-8"),
       "s.fb2: declares utf-8 and is not UTF-8: read as windows-1251"},
      {"KOI8-R declared as UTF-8", EncodeAs(Koi8Fb2("UTF-8"), "KOI8-R"), Koi8Fb2("UTF-8"),
       "s.fb2: declares UTF-8 and is not UTF-8: read as KOI8-R"},
      {"UTF-8 declared as windows-1251", Fb2("windows-1251"), Fb2("utf-8"),
       "s.fb2: declares windows-1251 but is UTF-8: read as UTF-8"},
      {"UTF-8 declared as KOI8-R", Fb2("koi8-r"), Fb2("utf-8"),
       "s.fb2: declares koi8-r but is UTF-8: read as UTF-8"},
  };
  for (const auto& c : cases) {
    const MadeBook utf8 = MakeBookFromInput(c.as_utf8, "s.fb2", {});
    ASSERT_FALSE(utf8.error.has_value()) << utf8.error->Format();
    const MadeBook made = MakeBookFromInput(c.bytes, "s.fb2", {});
    ASSERT_FALSE(made.error.has_value()) << c.what << ": " << made.error->Format();
    EXPECT_EQ(made.files.document, utf8.files.document) << c.what;
    EXPECT_EQ(made.files.head, utf8.files.head) << c.what;
    ASSERT_EQ(made.notes.size(), 2u) << c.what;
    EXPECT_EQ(made.notes[0].Format(), c.note);
    // Equal counts first, then equal texts: the warnings name lines, so decoding in another
    // encoding must not shift them.
    ASSERT_EQ(made.warnings.size(), utf8.warnings.size()) << c.what;
    for (size_t i = 0; i < made.warnings.size(); ++i) {
      EXPECT_EQ(made.warnings[i].Format(), utf8.warnings[i].Format()) << c.what << ": lines kept";
    }
  }

  // What is in the encoding it declares is read in it, and nothing more is said.
  const MadeBook koi8 = MakeBookFromInput(EncodeAs(Koi8Fb2("koi8-r"), "KOI8-R"), "s.fb2", {});
  ASSERT_FALSE(koi8.error.has_value()) << koi8.error->Format();
  // Compared with the plain-punctuation book in UTF-8, not with Fb2(), whose quotation marks and
  // dash KOI8-R could not carry.
  EXPECT_EQ(koi8.files.document, MakeBookFromInput(Koi8Fb2("utf-8"), "s.fb2", {}).files.document);
  ASSERT_EQ(koi8.notes.size(), 1u) << koi8.notes[0].Format();
}

TEST(Fb2Test, InputKindsAreToldByTheirBytes) {
  EXPECT_EQ(KindOf(Fb2("utf-8")), InputKind::kFb2);
  EXPECT_EQ(KindOf("\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<FictionBook>"), InputKind::kFb2);
  EXPECT_EQ(KindOf(ZipOf({{"a.fb2", Fb2("utf-8")}})), InputKind::kZippedFb2);
  EXPECT_EQ(KindOf(ZipOf({{"mimetype", "application/epub+zip"}})), InputKind::kEpub);
  // The tag's name in the middle of a text does not make it an FB2.
  EXPECT_EQ(KindOf("# Глава\nТекст о <FictionBook> не XML\n"), InputKind::kText);
  // Nor does the tag itself when it comes only after 5000 blanks.
  EXPECT_EQ(KindOf(std::string(5000, ' ') + "<FictionBook>"), InputKind::kText);
  EXPECT_EQ(KindOf("# Глава\nТекст\n"), InputKind::kText);
  EXPECT_EQ(KindOf("\xFF\xFE" + EncodeAs(Fb2("UTF-16"), "UTF-16LE")), InputKind::kFb2);
  EXPECT_EQ(KindOf("\xFE\xFF" + EncodeAs(Fb2("UTF-16"), "UTF-16BE")), InputKind::kFb2);
  // A byte order mark tells how to read the bytes, not what they hold.
  EXPECT_EQ(KindOf("\xFF\xFE" + EncodeAs("# Глава\n", "UTF-16LE")), InputKind::kText);

  const MadeBook empty_zip = MakeBookFromInput(ZipOf({{"a.txt", "x"}}), "a.zip", {});
  ASSERT_TRUE(empty_zip.error.has_value());
  EXPECT_NE(empty_zip.error->text.find("neither an FB2 nor an EPUB"), std::string::npos);
  // It begins as a zip does and has no archive behind that, so the message differs from the one
  // for a sound archive without a book.
  const MadeBook broken_zip = MakeBookFromInput("PK\x03\x04garbage", "b.zip", {});
  ASSERT_TRUE(broken_zip.error.has_value());
  EXPECT_NE(broken_zip.error->text.find("not a zip archive"), std::string::npos);
}

}  // namespace
}  // namespace book
