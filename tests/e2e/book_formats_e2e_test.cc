// Books made by chitalka-index from an FB2, an EPUB, a saved web page and texts in several
// encodings, read back in the real chitalka: each passes the check, and every chapter opens at
// its title.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/reader_session.h"
#include "index/index_tool.h"
#include "index/test_util.h"

namespace e2e {
namespace {

using book::testing_util::EncodeAs;
using book::testing_util::ScratchDir;
using book::testing_util::WriteBytes;
using book::testing_util::ZipOf;

// The most chapter lines one screen shows. The status line follows the last line shown, so a
// chapter of 3 lines has it on row 4 and a long one on row 25.
constexpr int kTextRows = 24;

// Gives five chapters: the body's title, the first section, the section nested in it, the second
// section, and the notes body under a heading of its own. The note's title "1" makes no chapter.
// The string itself is UTF-8 although it declares windows-1251, so a caller must encode it to make
// the two agree.
std::string Fb2Book() {
  return "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
         "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\">"
         "<description><title-info><author><last-name>Автор</last-name></author>"
         "<book-title>Повести</book-title></title-info></description><body>"
         "<title><p>Повести</p></title>"
         "<section><title><p>Первая повесть</p></title><p>— Начнём, — сказал он.</p>"
         "<section><title><p>Её вторая часть</p></title><p>Текст.</p></section></section>"
         "<section><title><p>Вторая повесть</p></title>"
         "<poem><stanza><v>Строка стиха,</v><v>ещё строка.</v></stanza></poem></section>"
         "</body><body name=\"notes\"><section><title><p>1</p></title><p>Сноска.</p></section>"
         "</body></FictionBook>\n";
}

// Three contents entries over two documents: "День" and "Ночь" both lie in b.xhtml and are told
// apart only by the ids after '#', so that document has to be cut at the second heading.
std::string EpubBook() {
  const std::string container =
      "<?xml version=\"1.0\"?><container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
      "<rootfiles><rootfile full-path=\"content.opf\"/></rootfiles></container>";
  // The contents document is found by properties="nav". It is in the manifest but not in the
  // spine, so it is no part of the reading order.
  const std::string opf =
      "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
      "<manifest><item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
      "properties=\"nav\"/><item id=\"a\" href=\"a.xhtml\" media-type=\"application/xhtml+xml\"/>"
      "<item id=\"b\" href=\"b.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
      "<spine><itemref idref=\"a\"/><itemref idref=\"b\"/></spine></package>";
  // Each page carries the title "Книга", which is not among the expected chapters: the names come
  // from the contents.
  auto xhtml = [](const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\""
           " xmlns:epub=\"http://www.idpf.org/2007/ops\"><head><title>Книга</title></head><body>" +
           body + "</body></html>";
  };
  return ZipOf({
      {"mimetype", "application/epub+zip"},
      {"META-INF/container.xml", container},
      {"content.opf", opf},
      {"nav.xhtml", xhtml("<nav epub:type=\"toc\"><ol><li><a href=\"a.xhtml\">Утро</a></li>"
                          "<li><a href=\"b.xhtml#day\">День</a></li>"
                          "<li><a href=\"b.xhtml#night\">Ночь</a></li></ol></nav>")},
      {"a.xhtml", xhtml("<h1>Утро</h1><p>Солнце встало.</p>")},
      {"b.xhtml", xhtml("<h1 id=\"day\">День</h1><p>Жарко.</p>"
                        "<h1 id=\"night\">Ночь</h1><p>Темно.</p>")},
  });
}

// As converters leave books: a chapter split across files the contents name only the first of.
std::string SplitEpubBook() {
  // The package file lies in a folder here, so the paths inside it and in the contents are
  // relative to that folder: "Text/a.xhtml" is the archive's OEBPS/Text/a.xhtml.
  const std::string container =
      "<?xml version=\"1.0\"?><container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
      "<rootfiles><rootfile full-path=\"OEBPS/content.opf\"/></rootfiles></container>";
  // The spine lists three documents and the contents two. The middle one, a_split.xhtml, has no
  // entry, so its text has to join the chapter before it instead of being lost or becoming a third
  // chapter.
  const std::string opf =
      "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\">"
      "<manifest><item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>"
      "<item id=\"a\" href=\"Text/a.xhtml\" media-type=\"application/xhtml+xml\"/>"
      "<item id=\"a2\" href=\"Text/a_split.xhtml\" media-type=\"application/xhtml+xml\"/>"
      "<item id=\"b\" href=\"Text/b.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
      "<spine toc=\"ncx\"><itemref idref=\"a\"/><itemref idref=\"a2\"/><itemref idref=\"b\"/>"
      "</spine></package>";
  const std::string ncx =
      "<?xml version=\"1.0\"?><ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><navMap>"
      "<navPoint id=\"1\"><navLabel><text>Глава первая</text></navLabel>"
      "<content src=\"Text/a.xhtml\"/></navPoint><navPoint id=\"2\"><navLabel>"
      "<text>Глава вторая</text></navLabel><content src=\"Text/b.xhtml\"/></navPoint>"
      "</navMap></ncx>";
  auto xhtml = [](const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">"
           "<head><title>split</title></head><body>" + body + "</body></html>";
  };
  return ZipOf({
      {"mimetype", "application/epub+zip"},
      {"META-INF/container.xml", container},
      {"OEBPS/content.opf", opf},
      {"OEBPS/toc.ncx", ncx},
      {"OEBPS/Text/a.xhtml", xhtml("<h2>Глава первая</h2><p>Начало.</p>"
                                   "<p style=\"display:none\">Служебная метка.</p>")},
      {"OEBPS/Text/a_split.xhtml", xhtml("<p>Продолжение первой главы.</p>")},
      {"OEBPS/Text/b.xhtml", xhtml("<h2>Глава вторая</h2><p>Конец.</p>")},
  });
}

// An EPUB 2 whose contents name a part and its first chapter at the start of one document: the
// part is a chapter of its title alone.
std::string PartsEpubBook() {
  const std::string container =
      "<?xml version=\"1.0\"?><container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
      "<rootfiles><rootfile full-path=\"content.opf\"/></rootfiles></container>";
  const std::string opf =
      "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\">"
      "<manifest><item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>"
      "<item id=\"a\" href=\"a.xhtml\" media-type=\"application/xhtml+xml\"/>"
      "<item id=\"b\" href=\"b.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
      "<spine toc=\"ncx\"><itemref idref=\"a\"/><itemref idref=\"b\"/></spine></package>";
  // Leaves the navPoint open, so that the caller can nest other points in it and must close each
  // one itself.
  auto point = [](const std::string& title, const std::string& src) {
    return "<navPoint><navLabel><text>" + title + "</text></navLabel><content src=\"" + src +
           "\"/>";
  };
  // The part opens, chapter 1 opens and closes inside it, chapter 2 does the same, and the last
  // closing tag ends the part. The part and chapter 1 have the same target with no fragment, so
  // the position alone cannot separate them; the text "Утро." is expected under chapter 1.
  const std::string ncx =
      "<?xml version=\"1.0\"?><ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><navMap>" +
      point("Часть первая", "a.xhtml") + point("Глава 1", "a.xhtml") + "</navPoint>" +
      point("Глава 2", "b.xhtml") + "</navPoint></navPoint></navMap></ncx>";
  auto xhtml = [](const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">"
           "<head><title>Книга</title></head><body>" + body + "</body></html>";
  };
  return ZipOf({
      {"mimetype", "application/epub+zip"},
      {"META-INF/container.xml", container},
      {"content.opf", opf},
      {"toc.ncx", ncx},
      {"a.xhtml", xhtml("<h1>Глава 1</h1><p>Утро.</p>")},
      {"b.xhtml", xhtml("<h1>Глава 2</h1><p>Вечер.</p>")},
  });
}

// As FB2s made from web pages come: HTML's entities, titles of two paragraphs, notes and
// comments in bodies of their own.
std::string Fb2FromTheWeb() {
  // XML itself defines only five entities, and &nbsp;, &laquo;, &mdash; and &hellip; are not among
  // them. The expected line shows what becomes of them: straight quotes, a hyphen, three dots, and
  // a no-break space kept as it is. The note link turns into [1], and the title's two paragraphs
  // are joined as "Глава 1. Начало".
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<FictionBook xmlns:l=\"http://www.w3.org/1999/xlink\"><body>"
         "<section><title><p>Глава&nbsp;1</p><p>Начало</p></title>"
         "<p>&laquo;Ёлка&raquo;&nbsp;&mdash; сказал он&hellip; №&nbsp;5"
         "<a l:href=\"#n1\" type=\"note\">1</a>.</p></section>"
         "<section><title><p>Глава 2</p></title><p>Конец<a l:href=\"#c1\" type=\"note\">*</a>."
         "</p></section></body>"
         "<body name=\"notes\"><section id=\"n1\"><title><p>1</p></title><p>Сноска.</p>"
         "</section></body><body name=\"comments\"><section id=\"c1\"><title><p>*</p></title>"
         "<p>Комментарий.</p></section></body></FictionBook>\n";
}

// A part whose closing words stand after its chapters, as the book prints them.
std::string Fb2PartBook() {
  // The closing words cannot go back into the part's first chapter without changing the reading
  // order, so they are expected in a chapter of their own, "Часть первая (продолжение)", fourth of
  // five.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FictionBook><body>"
         "<section><title><p>Часть первая</p></title><p>Вступление.</p>"
         "<section><title><p>Глава 1</p></title><p>Утро.</p></section>"
         "<section><title><p>Глава 2</p></title><p>Вечер.</p></section>"
         "<p>Так кончилась первая часть.</p></section>"
         "<section><title><p>Часть вторая</p></title><p>Ночь.</p></section>"
         "</body></FictionBook>\n";
}

std::string WithFb2Declaration(std::string xml, const std::string& encoding) {
  // Replaces everything up to and including the first "?>", so the xml must begin with a
  // declaration. Only the declaration changes, not the bytes of the text: naming windows-1251 over
  // UTF-8 text gives a book that declares the wrong encoding.
  xml.replace(0, xml.find("?>") + 2, "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>");
  return xml;
}

// A library's page of a book, saved: windows-1251 named by its <meta>, navigation links, chapters
// under <h2>, the text in <pre> with its paragraphs indented, a script and a style.
std::string SavedPage() {
  // The page's title is expected as the first chapter, ahead of the two headings. The five blanks
  // before a paragraph in <pre> must survive, as the expected line for chapter 1 begins with them.
  // The literal is UTF-8 and is encoded at the end to match the charset its <meta> names.
  return EncodeAs(
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n<html><head>"
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">\n"
      "<title>Пушкин. Сказки</title><style>.ad { display: none }</style>\n"
      "<script>document.write(\"<p>не текст</p>\");</script></head>\n"
      "<body><a href=\"/\">Библиотека</a> | <a href=\"../\">Пушкин</a>\n"
      "<h2>Сказка о рыбаке и рыбке</h2>\n<pre>\n"
      "     Жил старик со своею старухой\nУ самого синего моря;\n\n"
      "     Они жили в ветхой землянке\n</pre>\n<div class=\"ad\">Реклама</div>\n"
      "<h2>Сказка о попе</h2>\n<p>Жил-был поп,<br>Толоконный лоб.</p>\n"
      "<hr><a href=\"/\">Наверх</a>\n</body></html>\n",
      "WINDOWS-1251");
}

// A text of printed headings, a page broken before each, its lines ended in CR alone.
std::string OldMacText() {
  // The second sentence starts with "Часть вторая" as a heading might, but it is running text and
  // must not become a chapter. Only the two "Глава" lines are expected in the contents, the second
  // of them right after the form feed.
  std::string text =
      "Глава первая\rЖили-были старик со старухой у самого синего моря.\r"
      "Часть вторая оказалась интереснее, и он читал её всю ночь.\r\r\fГлава вторая\r"
      "Старик ловил неводом рыбу, старуха пряла свою пряжу.\r";
  return EncodeAs(text, "WINDOWS-1251");
}

// Encoded both as windows-1251 and as KOI8-R. Nothing in the text names its encoding, so it has to
// be told from the bytes. A "# " at the start of a line marks a heading and is not part of the
// title.
const std::string kRussianText =
    "# Первая глава\n"
    "Жили-были старик со старухой у самого синего моря; они жили в ветхой землянке.\n"
    "# Вторая глава\n"
    "Старик ловил неводом рыбу, старуха пряла свою пряжу.\n";

struct Input {
  const char* name;
  const char* file;
  // A function, so that a book is built only when its test runs and not while the table is
  // initialized.
  std::function<std::string()> bytes;
  std::vector<std::string> titles;  // as the contents should show them
  // Left empty when there is nothing more to check than the titles and the stored lines.
  std::string shown = "";           // a line a chapter shows, as a person reads it
  // Counted from 0, unlike the screen rows, so 3 is the fourth chapter. An input that gives a line
  // and no number means the first chapter.
  int shown_in = 0;                 // the chapter
};

// The names become parts of test names, so they must be unique and made of letters and digits. The
// table lasts as long as the program, which lets the parameters point into it. A text without
// headings is expected as one chapter titled with its file name.
const Input kInputs[] = {
    {"Fb2", "kniga.fb2", [] { return EncodeAs(Fb2Book(), "WINDOWS-1251"); },
     {"Повести", "Первая повесть", "Её вторая часть", "Вторая повесть", "Примечания"}},
    {"ZippedFb2", "kniga.fb2.zip", [] { return ZipOf({{"kniga.fb2", EncodeAs(Fb2Book(), "WINDOWS-1251")}}); },
     {"Повести", "Первая повесть", "Её вторая часть", "Вторая повесть", "Примечания"}},
    {"Epub", "kniga.epub", [] { return EpubBook(); }, {"Утро", "День", "Ночь"}},
    {"Windows1251", "kniga.txt", [] { return EncodeAs(kRussianText, "WINDOWS-1251"); },
     {"Первая глава", "Вторая глава"}},
    {"Koi8r", "kniga.txt", [] { return EncodeAs(kRussianText, "KOI8-R"); },
     {"Первая глава", "Вторая глава"}},
    {"Fb2InUtf8DeclaringWindows1251", "kniga.fb2",
     [] { return WithFb2Declaration(Fb2Book(), "windows-1251"); },
     {"Повести", "Первая повесть", "Её вторая часть", "Вторая повесть", "Примечания"}},
    {"Fb2FromTheWeb", "kniga.fb2", [] { return Fb2FromTheWeb(); },
     {"Глава\u00A01. Начало", "Глава 2", "Примечания", "Комментарии"},
     "\"Ёлка\"\u00A0- сказал он... №\u00A05[1]."},
    {"Fb2PartAfterItsChapters", "kniga.fb2", [] { return Fb2PartBook(); },
     {"Часть первая", "Глава 1", "Глава 2", "Часть первая (продолжение)", "Часть вторая"},
     "Так кончилась первая часть.", 3},
    {"SplitEpub", "kniga.epub", [] { return SplitEpubBook(); }, {"Глава первая", "Глава вторая"}},
    {"PartsEpub", "kniga.epub", [] { return PartsEpubBook(); },
     {"Часть первая", "Глава 1", "Глава 2"}, "Утро.", 1},
    {"SavedPage", "kniga.html", [] { return SavedPage(); },
     {"Пушкин. Сказки", "Сказка о рыбаке и рыбке", "Сказка о попе"},
     "     Жил старик со своею старухой",
     1},
    {"CrLineEndsAndPageBreaks", "kniga.txt", [] { return OldMacText(); },
     {"Глава первая", "Глава вторая"}},
    {"WithoutHeadings", "kniga.txt",
     [] { return std::string("Просто текст без глав.\nВторая строка.\n"); }, {"kniga.txt"}},
};

struct Param {
  // Points into kInputs and owns nothing.
  const Input* input;
  bool kitty;
};

// GoogleTest finds this by the argument's type and prints these words for a failing parameter
// instead of its raw bytes.
void PrintTo(const Param& param, std::ostream* os) {
  *os << param.input->name << (param.kitty ? " with key releases" : " with keystrokes");
}

class BookFormatsTest : public ::testing::TestWithParam<Param> {};

// Makes the book with the index tool, has the tool check it, then walks the contents in the real
// reader, opening and leaving each chapter. Each stage relies on the one before, so a failure ends
// the test at once.
TEST_P(BookFormatsTest, TheMadeBookPassesTheCheckAndEveryChapterOpensAtItsTitle) {
  const Input& input = *GetParam().input;
  ScratchDir dir;
  // The source gets a folder of its own because the made book is also called kniga.txt, as several
  // of the inputs are, and would otherwise land on its own source.
  std::filesystem::create_directory(dir / "in");
  WriteBytes(dir / "in" / input.file, input.bytes());
  std::ostringstream out, err;
  ASSERT_EQ(book::RunIndexTool({"--out", dir.path().string(), (dir / "in" / input.file).string()},
                               out, err),
            book::kExitOk)
      << err.str();

  const std::filesystem::path previous = std::filesystem::current_path();
  // The check is given a bare file name, so it has to run from the book's folder. The working
  // directory belongs to the whole process; it is put back before the assertion below, because a
  // failed assertion leaves the test at once and later tests would start in the scratch folder.
  std::filesystem::current_path(dir.path());
  std::ostringstream check_out, check_err;
  const int checked = book::RunIndexTool({"--check", "kniga.txt"}, check_out, check_err);
  std::filesystem::current_path(previous);
  ASSERT_EQ(checked, book::kExitOk) << check_out.str();

  const std::vector<BookChapter> chapters = ReadBook(dir.path());
  // Also guards the indexing below, where titles and chapters are read with the same k.
  ASSERT_EQ(chapters.size(), input.titles.size());
  ReaderSession session(GetParam().kitty);
  ASSERT_NO_FATAL_FAILURE(session.Start(dir.path()));
  const int entries = static_cast<int>(input.titles.size());
  for (int k = 0; k < entries; ++k) {
    const std::string& title = input.titles[static_cast<size_t>(k)];
    // True when every title is on its row, the bar is on row k + 1 and on no other entry, and the
    // status line follows the last entry: row 6 for five titles. Rows count from 1 and titles from
    // 0, hence the row - 1.
    const Screen contents = [&](const PtyTerminal& t) {
      for (int row = 1; row <= entries; ++row) {
        if (Trimmed(t, row) != input.titles[static_cast<size_t>(row - 1)]) return false;
        if (BarOn(t, row) != (row == k + 1)) return false;
      }
      return Trimmed(t, entries + 1) == ContentsStatus();
    };
    // The bar starts on the first entry, so the first chapter needs no key.
    if (k > 0) {
      ASSERT_NO_FATAL_FAILURE(session.Tap(Key::kDown, "bar on " + title, contents));
    }
    const BookChapter& chapter = chapters[static_cast<size_t>(k)];
    const Screen opened = [&](const PtyTerminal& t) {
      if (Trimmed(t, 1) != title) return false;  // every chapter begins with its title
      const int shown = std::min(static_cast<int>(chapter.lines.size()), kTextRows);
      for (int i = 1; i < shown; ++i) {
        std::string line = FromCp866(chapter.lines[static_cast<size_t>(i)]);
        // Trailing blanks cannot be told from an empty screen, so they are cut from the stored
        // line. For a line of blanks alone the search gives npos, npos + 1 is 0, and the whole
        // line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        if (Trimmed(t, i + 1) != line) return false;
      }
      // The comparison above takes its lines from the made book, so it would pass even if the
      // conversion had spoiled them. This one looks for a line written out by hand, which must
      // therefore be on the chapter's first page.
      if (k == input.shown_in && !input.shown.empty()) {
        bool found = false;
        for (int row = 2; row <= shown; ++row) found = found || Trimmed(t, row) == input.shown;
        if (!found) return false;
      }
      return Trimmed(t, shown + 1) == ChapterStatus(1);
    };
    ASSERT_NO_FATAL_FAILURE(session.Tap(Key::kEnter, title + " opened", opened));
    // Leaving a chapter must bring back the contents with the bar where it was. The next round
    // counts on this: a single Down then reaches the next title.
    ASSERT_NO_FATAL_FAILURE(session.Tap(Key::kEscape, "back from " + title, contents, false));
  }
  ASSERT_NO_FATAL_FAILURE(session.QuitFromContents());
}

std::vector<Param> AllParams() {
  std::vector<Param> params;
  // The loop variable must be a reference: its address is kept, and the address of a copy would
  // dangle after each round. Every input runs twice, with key releases and without.
  for (const Input& input : kInputs) {
    params.push_back({&input, true});
    params.push_back({&input, false});
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(Inputs, BookFormatsTest, ::testing::ValuesIn(AllParams()),
                         [](const ::testing::TestParamInfo<Param>& info) {
                           // The suffix keeps the two runs of one input apart, as in Fb2Kitty and
                           // Fb2Legacy; GoogleTest refuses duplicate names.
                           return std::string(info.param.input->name) +
                                  (info.param.kitty ? "Kitty" : "Legacy");
                         });

}  // namespace
}  // namespace e2e
