/*
 * Runs the whole tool inside the test process: a test puts input files into a scratch directory,
 * calls RunIndexTool through Run with the arguments of a command line, then compares the exit
 * status, the text in out_ and err_, and the bytes of the files made. The current directory is
 * shared state, since relative names and --check depend on it, so a test that moves away has to
 * come back. Several tests check with --check what an earlier run in the same test has made.
 */
#include "index/index_tool.h"

#include <gtest/gtest.h>

#include <sstream>

#include "index/test_util.h"

namespace book {
namespace {

using namespace std::string_literals;
using testing_util::EncodeAs;
using testing_util::NamesIn;
using testing_util::ReadBytes;
using testing_util::ScratchDir;
using testing_util::WriteBytes;

// Runs in a scratch directory, since --check reads head.txt and curs.dat from the current one.
class IndexToolTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::current_path(dir_.path()); }
  // Runs before the members are destroyed, so dir_ is no longer the current directory when it
  // goes.
  void TearDown() override { std::filesystem::current_path(previous_); }

  int Run(const std::vector<std::string>& args) {
    // Emptied first, so the streams hold the output of the latest run alone.
    out_.str("");
    err_.str("");
    return RunIndexTool(args, out_, err_);
  }

  // Read while the fixture is constructed, before SetUp moves away; read later, it would be dir_
  // itself.
  const std::filesystem::path previous_ = std::filesystem::current_path();
  ScratchDir dir_;
  std::ostringstream out_;
  std::ostringstream err_;
};

// "Книга" in code page 866.
const std::string kKniga = "\x8A\xAD\xA8\xA3\xA0";

TEST_F(IndexToolTest, MakesTheFilesHereOrInTheOutDirectory) {
  WriteBytes(dir_ / "book.md", "# Книга\ntext\n# B\n");
  const std::string document = kKniga + "\r\ntext\r\nB\r\n";
  const std::string head = kKniga + "\r\nB\r\n";
  // Offsets into the document, 4 bytes each, lowest byte first: 0, then 13 (the title 5 + 2,
  // "text" 4 + 2), then 16 after "B" and its line end, which closes the last chapter. The s suffix
  // keeps the literal's full length; without it the string would stop at the first zero byte.
  const std::string curs = "\x00\x00\x00\x00\x0D\x00\x00\x00\x10\x00\x00\x00"s;

  std::filesystem::create_directory(dir_ / "out");
  ASSERT_EQ(Run({"--out", "out", "book.md"}), kExitOk) << err_.str();
  EXPECT_EQ(ReadBytes(dir_ / "out/book.txt"), document);
  EXPECT_EQ(ReadBytes(dir_ / "out/head.txt"), head);
  EXPECT_EQ(ReadBytes(dir_ / "out/curs.dat"), curs);
  EXPECT_EQ(out_.str(), "out/book.txt, head.txt, curs.dat: 2 chapters, 3 lines\n");
  EXPECT_EQ(err_.str(), "");

  // The first run wrote only into out, so none of these files exists here yet and --force is not
  // needed.
  ASSERT_EQ(Run({"book.md"}), kExitOk) << err_.str();
  EXPECT_EQ(ReadBytes(dir_ / "book.txt"), document);
  EXPECT_EQ(ReadBytes(dir_ / "head.txt"), head);
  EXPECT_EQ(ReadBytes(dir_ / "curs.dat"), curs);
  EXPECT_EQ(NamesIn(dir_.path()),
            (std::vector<std::string>{"book.md", "book.txt", "curs.dat", "head.txt", "out"}));
}

TEST_F(IndexToolTest, ReadsCodePage866WhenTold) {
  WriteBytes(dir_ / "old.txt", "# " + kKniga + "\r\n\xAF\r\n");
  // The book old.txt makes a document old.txt, so the output has to go to another directory than
  // the book's.
  std::filesystem::create_directory(dir_ / "out");
  ASSERT_EQ(Run({"--from=cp866", "--out=out", "old.txt"}), kExitOk) << err_.str();
  // Read from and written in the same code page, the text keeps its bytes; only the title's mark
  // and the space after it are gone.
  EXPECT_EQ(ReadBytes(dir_ / "out/old.txt"), kKniga + "\r\n\xAF\r\n");
  EXPECT_EQ(ReadBytes(dir_ / "out/head.txt"), kKniga + "\r\n");
}

// Russian prose with its dialogue, as books have it.
const std::string kDialogue =
    "# Глава первая\n"
    "Старик ловил неводом рыбу, а старуха пряла свою пряжу; так жили они тридцать лет.\n"
    "— Чего тебе надобно, старче?\n"
    "— Смилуйся, государыня рыбка, — ответил старик, — не даёт старуха мне покою.\n"
    "# Глава вторая\n"
    "Пошёл старик к синему морю; видит — море слегка разыгралось.\n";

TEST_F(IndexToolTest, ATextInAnyRussianEncodingBecomesTheSameBook) {
  std::filesystem::create_directory(dir_ / "utf8");
  WriteBytes(dir_ / "kniga.md", kDialogue);
  ASSERT_EQ(Run({"--out", "utf8", "kniga.md"}), kExitOk) << err_.str();
  EXPECT_EQ(err_.str(),
            "kniga.md:3: warning: '—' U+2014 written as '-' (not in code page 866): 5 times, the "
            "first on this line\n");
  const std::string document = ReadBytes(dir_ / "utf8/kniga.txt");
  // The bytes are "Чего тебе" in code page 866, after the dash now written as a hyphen.
  EXPECT_NE(document.find("\r\n- \x97\xA5\xA3\xAE \xE2\xA5\xA1\xA5"), std::string::npos);

  // Without --from the encoding is guessed and the tool says which it took. With --from there is
  // nothing to tell, so said is empty and the loop expects no such note.
  struct Case {
    const char* encoding;
    std::vector<std::string> args;
    std::string said;  // the note before the warning
  } cases[] = {
      {"WINDOWS-1251", {}, "kniga.txt: read as windows-1251\n"},
      {"KOI8-R", {}, "kniga.txt: read as KOI8-R\n"},
      {"CP866", {}, "kniga.txt: read as CP866\n"},
      {"KOI8-R", {"--from", "koi8-r"}, ""},
      {"ISO-8859-5", {"--from=ISO-8859-5"}, ""},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    // Only windows-1251 has the em dash: the other books have their dashes written plainly.
    std::string text = kDialogue;
    if (std::string(c.encoding) != "WINDOWS-1251") {
      // The em dash is 3 bytes in UTF-8. Each pass replaces one with the hyphen that the tool
      // itself writes for it, so the document must still equal the one made from the text with
      // dashes.
      for (size_t at; (at = text.find("—")) != std::string::npos;) text.replace(at, 3, "-");
    }
    WriteBytes(dir / "kniga.txt", EncodeAs(text, c.encoding));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--out", (dir / "out").string(), (dir / "kniga.txt").string()});
    std::filesystem::create_directory(dir / "out");
    ASSERT_EQ(Run(args), kExitOk) << c.encoding << ": " << err_.str();
    if (!c.said.empty()) {
      // Searched for, not compared whole, because the windows-1251 text keeps its dashes and gets
      // their warning as well.
      EXPECT_NE(err_.str().find(c.said), std::string::npos) << c.encoding << ": " << err_.str();
    } else {
      EXPECT_EQ(err_.str().find("read as"), std::string::npos) << err_.str();
    }
    EXPECT_EQ(ReadBytes(dir / "out/kniga.txt"), document) << c.encoding;
    EXPECT_EQ(ReadBytes(dir / "out/head.txt"), ReadBytes(dir_ / "utf8/head.txt")) << c.encoding;
  }
}

TEST_F(IndexToolTest, TheBooksOfPlainTextsPassTheCheck) {
  // chapters includes the one made of text before the first title: the last row has "Повесть" and
  // two headings, which makes 3.
  struct Case {
    const char* what;
    std::string input;
    std::vector<std::string> args;
    size_t chapters;
    std::string note;
  } cases[] = {
      {"no titles", "Просто текст.\nБез глав.\n", {}, 1, "no chapter titles"},
      {"a preface", "Предисловие.\n# Глава\nТекст.\n", {}, 2, "a chapter of its own"},
      {"headings by pattern", "Глава 1\nРаз.\nГлава 2\nДва.\n", {"--heading", "^Глава \\d"}, 2, ""},
      {"windows-1251 without titles",
       EncodeAs("Просто текст без глав, одной строкой.\n", "CP1251"),
       {},
       1,
       "read as windows-1251"},
      {"windows-1251 with a printed book's headings",
       EncodeAs("Повесть\n\nГЛАВА I\nНачало.\n\nГЛАВА II\nКонец.\n", "CP1251"),
       {},
       3,
       "the 2 lines that read as headings"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    // The extension .text keeps the book apart from its document in.txt, which goes into the same
    // directory.
    WriteBytes(dir / "in.text", c.input);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--out", dir.path().string(), (dir / "in.text").string()});
    ASSERT_EQ(Run(args), kExitOk) << c.what << ": " << err_.str();
    if (!c.note.empty()) {
      EXPECT_NE(err_.str().find(c.note), std::string::npos) << err_.str();
    }
    // The colon and space in front pin where the number begins, so an expected 2 does not match
    // "12 chapters".
    EXPECT_NE(out_.str().find(": " + std::to_string(c.chapters) +
                              (c.chapters == 1 ? " chapter," : " chapters,")),
              std::string::npos)
        << c.what << ": " << out_.str();
    // Here --check finds the head.txt and curs.dat just made. The fixture's directory becomes
    // current again before dir goes out of scope.
    std::filesystem::current_path(dir.path());
    EXPECT_EQ(Run({"--check", "in.txt"}), kExitOk) << c.what << ": " << out_.str();
    std::filesystem::current_path(dir_.path());
  }
}

TEST_F(IndexToolTest, RefusesToOverwriteWithoutForce) {
  WriteBytes(dir_ / "book.md", "# A\ntext\n");
  WriteBytes(dir_ / "head.txt", "mine\r\n");
  // One file in the way stops the whole run: neither book.txt nor curs.dat is written beside the
  // old head.txt.
  EXPECT_EQ(Run({"book.md"}), kExitRefused);
  EXPECT_EQ(err_.str(), "head.txt: error: already exists; use --force to replace it\n");
  EXPECT_EQ(ReadBytes(dir_ / "head.txt"), "mine\r\n");
  EXPECT_EQ(NamesIn(dir_.path()), (std::vector<std::string>{"book.md", "head.txt"}));

  EXPECT_EQ(Run({"--force", "book.md"}), kExitOk) << err_.str();
  EXPECT_EQ(ReadBytes(dir_ / "head.txt"), "A\r\n");
}

TEST_F(IndexToolTest, WarnsAndRefusesWithFileAndLine) {
  WriteBytes(dir_ / "warned.md", "# A €\ntext\n");
  EXPECT_EQ(Run({"warned.md"}), kExitOk);
  EXPECT_EQ(err_.str(),
            "warned.md:1: warning: '€' U+20AC written as '?', not in code page 866: once\n");

  WriteBytes(dir_ / "bad.md", "# A\n\n\xE9t\xE9\n");
  EXPECT_EQ(Run({"--from", "utf8", "bad.md"}), kExitRefused);
  EXPECT_EQ(err_.str(),
            "bad.md:3: error: not valid UTF-8 (byte 0xE9 in column 1); name its encoding with "
            "--from\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "bad.txt"));

  EXPECT_EQ(Run({"missing.md"}), kExitRefused);
  EXPECT_TRUE(err_.str().starts_with("missing.md: cannot read: ")) << err_.str();

  // A directory with a book's name. Making refuses it on err_; checking goes another way, through
  // LoadStoredBook, and lists it in the report on out_.
  std::filesystem::create_directory(dir_ / "kniga.fb2");
  EXPECT_EQ(Run({"kniga.fb2"}), kExitRefused);
  EXPECT_EQ(err_.str(), "kniga.fb2: cannot read: Is a directory\n");
  EXPECT_EQ(Run({"--check", "kniga.fb2"}), kExitRefused);
  EXPECT_TRUE(out_.str().starts_with("kniga.fb2: cannot be read\n")) << out_.str();
}

// A book whose bytes are not all in the encoding it declares: libxml2 would write its own lines
// ("encoding error : input conversion failed ...") straight to the tool's standard error. The
// tool says what happened, where, in its own words, and nothing else reaches standard error.
TEST_F(IndexToolTest, ABookNotInTheEncodingItDeclaresIsSaidInTheToolsOwnWords) {
  const std::string fb2_head =
      "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n"
      "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><body><section>";
  const std::string container =
      "<?xml version=\"1.0\"?><container version=\"1.0\" "
      "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
      "full-path=\"content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles>"
      "</container>";
  // Takes the package whole, for the rows that cut it or add to it; epub below only puts a head in
  // front of the usual one.
  auto epub_of = [&](const std::string& opf, const std::string& document) {
    return testing_util::ZipOf({
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml", container},
        {"content.opf", opf},
        {"a.xhtml", document},
    });
  };
  const std::string package =
      "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\">\n"
      "<metadata/><manifest><item id=\"a\" href=\"a.xhtml\" "
      "media-type=\"application/xhtml+xml\"/></manifest>\n<spine>"
      "<itemref idref=\"a\"/></spine></package>";
  auto epub = [&](const std::string& opf_head, const std::string& document) {
    return epub_of(opf_head + package, document);
  };
  const std::string head_1252 = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n";
  const std::string xhtml_1252 =
      "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<html "
      "xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>T</title></head><body>\n"
      "<h1>Chapter</h1><p>one \x81 two</p></body></html>\n";
  const struct {
    const char* what;
    std::string name, bytes;
    int exit;
    std::string err;
  } cases[] = {
      {"an FB2 cut short at the byte",
       "kniga.fb2",
       fb2_head + "<title><p>Chapter</p></title>\n<p>read so far</p>\n<p>and \x81 lost</p>\n"
                  "<p>lost too</p></section></body></FictionBook>\n",
       kExitOk,
       "kniga.fb2:4: warning: byte 0x81 is not windows-1252, which the book declares: read up "
       "to it\n"},
      {"an FB2 whose first text holds the byte",
       "pusto.fb2",
       fb2_head + "\n\n<title><p>Ch\x8Fpter</p></title></section></body></FictionBook>\n", kExitRefused,
       "pusto.fb2:4: error: not an FB2 that can be read: byte 0x8F is not windows-1252, which "
       "the book declares\n"},
      {"a document of an EPUB, read as HTML then",
       "glava.epub", epub("<?xml version=\"1.0\"?>", xhtml_1252), kExitOk,
       "glava.epub:a.xhtml:3: warning: U+0081 written as '?', not in code page 866: once\n"},
      {"an EPUB's package, cut before its spine",
       "paket.epub",
       epub("<?xml version=\"1.0\" encoding=\"windows-1252\"?><!-- \x81 -->",
            xhtml_1252),
       kExitRefused,
       "paket.epub:content.opf:1: error: not an EPUB package that can be read: byte 0x81 is not "
       "windows-1252, which the package declares\n"},
      {"an EPUB's package, cut after its spine",
       "konec.epub", epub_of(head_1252 + package + "\n\n<!-- \x81 -->\n", xhtml_1252), kExitOk,
       "konec.epub:content.opf:6: warning: byte 0x81 is not windows-1252, which the package "
       "declares: read up to it\n"
       "konec.epub:a.xhtml:3: warning: U+0081 written as '?', not in code page 866: once\n"},
      {"an EPUB's package whose XML is cut short",
       "obryv.epub", epub_of(head_1252 + package.substr(0, package.find("<spine>")), xhtml_1252),
       kExitRefused,
       "obryv.epub:content.opf:4: error: not an EPUB package that can be read: Premature end of "
       "data in tag package line 2\n"},
      {"an EPUB's package with an XML error before the byte",
       "oshibka.epub",
       epub_of(head_1252 + "<package>\n<manifest></spine>\n<!-- \x81 -->" + package,
               xhtml_1252),
       kExitRefused,
       "oshibka.epub:content.opf:3: error: not an EPUB package that can be read: Opening and "
       "ending tag mismatch: manifest line 3 and spine\n"},
      {"an EPUB's package with an XML error, read all the same",
       "ampersand.epub",
       epub_of(head_1252 + "<package xmlns=\"http://www.idpf.org/2007/opf\">\n<metadata>"
                           "<title>Tom & Jerry</title></metadata>" +
                   package.substr(package.find('\n') + 1),
               xhtml_1252),
       kExitOk,
       "ampersand.epub:content.opf:3: warning: not well-formed XML (xmlParseEntityRef: no name); "
       "read as far as it could be\n"
       "ampersand.epub:a.xhtml:3: warning: U+0081 written as '?', not in code page 866: once\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(dir_ / c.name, c.bytes);
    ::testing::internal::CaptureStderr();
    // The rows share one directory, and each book made writes head.txt and curs.dat there, hence
    // --force. The capture spans only this call: the tool's own words go to err_, so captured text
    // would come from something writing to the process's standard error directly.
    const int exit = Run({"--force", c.name});
    const std::string written_past_the_tool = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(exit, c.exit);
    EXPECT_EQ(err_.str(), c.err);
    EXPECT_EQ(written_past_the_tool, "");
  }
  // What was read before the byte is the book.
  const std::string document = ReadBytes(dir_ / "kniga.txt");
  // kniga.txt was made by the first row, and the later rows use other names, so it is still there
  // unchanged.
  EXPECT_NE(document.find("read so far"), std::string::npos);
  EXPECT_EQ(document.find("lost"), std::string::npos);
}

TEST_F(IndexToolTest, ChecksAndWritesNothing) {
  WriteBytes(dir_ / "book.md", "# A\ntext\n# B\nmore\nand more\n");
  ASSERT_EQ(Run({"book.md"}), kExitOk) << err_.str();
  const auto names = NamesIn(dir_.path());

  EXPECT_EQ(Run({"--check", "book.txt"}), kExitOk);
  // A title counts as a line of its chapter, so "B", "more" and "and more" make 3.
  EXPECT_EQ(out_.str(),
            "book.txt: 2 chapters, 5 lines, the longest chapter 2 \"B\" with 3 lines; "
            "no problems\n");

  // Two offsets, 0 and 9, where 9 is the end of the first chapter ("A" and its line end 3, "text"
  // and its own 6). Two titles need a third offset to end the last chapter, so chapter 2 cannot be
  // measured and chapter 1 is reported as the longest.
  WriteBytes(dir_ / "curs.dat", "\x00\x00\x00\x00\x09\x00\x00\x00"s);
  EXPECT_EQ(Run({"--check", "book.txt"}), kExitRefused);
  EXPECT_EQ(out_.str(),
            "curs.dat: 2 offsets, but the 2 titles of head.txt need 3; chapter 2 has no end\n"
            "book.txt: 2 chapters, 5 lines, the longest chapter 1 \"A\" with 2 lines; 1 problem\n");
  EXPECT_EQ(NamesIn(dir_.path()), names);
}

// Making a book from a file whose name would drive the terminal: every line that quotes the name
// shows its control characters as '?'.
TEST_F(IndexToolTest, MakesWithoutLettingTheNameDriveTheTerminal) {
  // ESC ] 0 ; up to BEL is the terminal sequence that sets the window title. Both control
  // characters turn into '?' while the printable ones between them stay.
  const std::string name = "x\x1b]0;PWNED\x07.md";
  WriteBytes(dir_ / name, "# A\ntext \xE2\x82\xAC\n");
  EXPECT_EQ(Run({name}), kExitOk) << err_.str();
  EXPECT_EQ(out_.str(), "x?]0;PWNED?.txt, head.txt, curs.dat: 1 chapter, 2 lines\n");
  EXPECT_TRUE(err_.str().starts_with("x?]0;PWNED?.md:2: warning: ")) << err_.str();
  EXPECT_EQ(err_.str().find('\x1b'), std::string::npos) << err_.str();
  EXPECT_EQ(Run({"missing\x1b[2J.md"}), kExitRefused);
  EXPECT_TRUE(err_.str().starts_with("missing?[2J.md: cannot read: ")) << err_.str();
}

// A title and a document name that would retitle the window and clear the screen if printed as
// they are: their control characters show as '?', code page letters as letters.
TEST_F(IndexToolTest, ChecksWithoutLettingTitlesOrNamesDriveTheTerminal) {
  const std::string name = "x\x1b]0;PWNED\x07\x1b[2J.txt";
  WriteBytes(dir_ / name, "text\r\n");
  // The title adds ESC [2J, which clears the screen, and DEL. The document does not begin with
  // this title, yet the check finds no problem; the offsets 0 and 6 span its one line, "text" with
  // its line end.
  WriteBytes(dir_ / "head.txt", kKniga + "\x1b]0;PWNED\x07\x1b[2J\x7f\r\n");
  WriteBytes(dir_ / "curs.dat", "\x00\x00\x00\x00\x06\x00\x00\x00"s);
  EXPECT_EQ(Run({"--check", name}), kExitOk) << out_.str();
  EXPECT_EQ(out_.str(),
            "x?]0;PWNED??[2J.txt: 1 chapter, 1 line, the longest chapter 1 "
            "\"Книга?]0;PWNED??[2J?\" with 1 line; no problems\n");
}

TEST_F(IndexToolTest, CommandLineMistakesAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{}, "no book to make"},
      {{"--check"}, "no document to check"},
      {{"--bogus", "a.md"}, "unknown option '--bogus'"},
      {{"a.md", "--from"}, "option '--from' needs a value"},
      {{"--from", "no-such-code", "a.md"}, "unknown encoding 'no-such-code'"},
      {{"--from=", "a.md"}, "unknown encoding ''"},
      {{"--heading", "(", "a.md"}, "--heading '(' is no regular expression: "},
      {{"--check", "--heading", "x", "a.txt"}, "--check takes no"},
      {{"--out=", "a.md"}, "option '--out' needs a directory"},
      {{"a.md", "b.md"}, "more than one file"},
      {{"--check", "--force", "a.txt"}, "--check takes no"},
      {{"--check", "--out", "d", "a.txt"}, "--check takes no"},
  };
  for (const auto& c : cases) {
    // None of the named files exists, so getting kExitUsage and not kExitRefused shows that the
    // mistake is found before a book is opened.
    EXPECT_EQ(Run(c.args), kExitUsage) << c.says;
    EXPECT_TRUE(err_.str().starts_with("chitalka-index: ")) << err_.str();
    EXPECT_NE(err_.str().find(c.says), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("--help"), std::string::npos) << err_.str();
    EXPECT_EQ(out_.str(), "");
  }
  EXPECT_TRUE(NamesIn(dir_.path()).empty());
}

TEST_F(IndexToolTest, HelpAndVersion) {
  EXPECT_EQ(Run({"--help"}), kExitOk);
  EXPECT_TRUE(out_.str().starts_with("Usage: chitalka-index ")) << out_.str();
  for (const char* option : {"--from", "--heading", "--out", "--force", "--check", "--version"}) {
    EXPECT_NE(out_.str().find(option), std::string::npos) << option;
  }
  EXPECT_EQ(Run({"--version"}), kExitOk);
  EXPECT_TRUE(out_.str().starts_with("chitalka-index ")) << out_.str();
  // The name and the space after it take 15 characters, so index 15 is the first of the version.
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(out_.str()[15]))) << out_.str();
  EXPECT_TRUE(out_.str().ends_with("\n"));
}

TEST_F(IndexToolTest, ADashSeparatesOptionsFromAFileNamedLikeOne) {
  WriteBytes(dir_ / "--force", "# A\n");
  // After "--" the word is a file name, though it spells a real option. It has no extension to
  // replace, so .txt is added to the whole of it.
  EXPECT_EQ(Run({"--", "--force"}), kExitOk) << err_.str();
  EXPECT_EQ(ReadBytes(dir_ / "--force.txt"), "A\r\n");
}

}  // namespace
}  // namespace book
