/*
 * Checks how raw input bytes become either UTF-8 text or untouched code page 866 bytes, with an
 * encoding named by the caller and without one. Most cases encode one Russian passage through a
 * helper, hand the bytes to DecodeText and compare the text, its form, the guessed name and the
 * counts of replaced bytes. Two tests carry on into MakeBookFromInput, to see those counts come
 * out as warnings that name the right file and line. The tests share constants and no mutable
 * state, so they can run in any order.
 */
#include "index/encoding.h"

#include <gtest/gtest.h>

#include "index/book_input.h"
#include "index/test_util.h"

namespace book {
namespace {

// A short passage of Russian prose, as a person would have it in a file.
const std::string kProse =
    "Жили-были старик со старухой у самого синего моря; они жили в ветхой землянке ровно "
    "тридцать лет и три года. Старик ловил неводом рыбу, старуха пряла свою пряжу.\n"
    "Раз он в море закинул невод, пришёл невод с одною тиной. Он в другой раз закинул невод, "
    "пришёл невод с травой морскою.\n";

std::string Encode(const std::string& utf8, const char* encoding) {
  return testing_util::EncodeAs(utf8, encoding);
}

TEST(EncodingTest, RussianCodePagesAreRecognisedAndNamed) {
  struct Case {
    const char* encoding;
    const char* named;
    InputEncoding form;
  } cases[] = {
      {"WINDOWS-1251", "windows-1251", InputEncoding::kUtf8},
      {"KOI8-R", "KOI8-R", InputEncoding::kUtf8},
      {"CP866", "CP866", InputEncoding::kCp866},
  };
  for (const auto& c : cases) {
    // The second text stops at the first semicolon, 50 characters of which 41 are Cyrillic
    // letters, so the guess must also hold where there is little to judge by.
    for (const std::string& text : {kProse, kProse.substr(0, kProse.find(';') + 1)}) {
      const std::string bytes = Encode(text, c.encoding);
      std::optional<Diagnostic> error;
      const DecodedText decoded = DecodeText(bytes, "kniga.txt", std::nullopt, error);
      // The message may dereference the optional because gtest evaluates what is streamed after an
      // assertion only when that assertion fails.
      ASSERT_FALSE(error.has_value()) << c.encoding << ": " << error->Format();
      EXPECT_EQ(decoded.read_as, c.named) << text.size();
      EXPECT_EQ(decoded.form, c.form) << c.encoding;
      // Code page 866 stays as its bytes, for the reader's own table to read.
      EXPECT_EQ(decoded.text, c.form == InputEncoding::kCp866 ? bytes : text) << c.encoding;
    }
  }
}

TEST(EncodingTest, UnicodeNeedsNoGuess) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"UTF-8", kProse, kProse},
      {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + kProse, "\xEF\xBB\xBF" + kProse},
      {"ASCII", "plain\n", "plain\n"},
      {"UTF-16LE with a byte order mark", "\xFF\xFE" + Encode(kProse, "UTF-16LE"), kProse},
      {"UTF-16BE with a byte order mark", "\xFE\xFF" + Encode(kProse, "UTF-16BE"), kProse},
  };
  // The rows differ in what happens to the mark: the three bytes of a UTF-8 one stay at the head
  // of the decoded text, while a UTF-16 one is gone after the conversion. The name in read_as
  // stays empty in all of them, since a mark or valid UTF-8 leaves nothing to guess.
  for (const auto& c : cases) {
    std::optional<Diagnostic> error;
    const DecodedText decoded = DecodeText(c.bytes, "k.txt", std::nullopt, error);
    ASSERT_FALSE(error.has_value()) << c.what;
    EXPECT_EQ(decoded.text, c.text) << c.what;
    EXPECT_EQ(decoded.form, InputEncoding::kUtf8) << c.what;
    EXPECT_EQ(decoded.read_as, "") << c.what;
  }
}

// A UTF-8 file with a byte or two gone wrong (cut short, or mended in another editor) is still
// the UTF-8 text it was: the stray bytes become '?', where guessing would make it all mojibake.
TEST(EncodingTest, AUtf8TextWithAFewStrayBytesStaysUtf8) {
  // Twice over, the passage holds 446 Cyrillic letters, so an allowance of one stray byte per
  // hundred comes to 4. The rows with one and two stray bytes fall within it, and the row with 8
  // goes beyond it.
  const std::string prose = kProse + kProse;
  const size_t second_line = prose.find('\n') + 1;
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;  // empty: not taken for UTF-8
    size_t mended;
    int line;
  } cases[] = {
      {"a stray byte on the second line",
       prose.substr(0, second_line + 4) + "\xFF" + prose.substr(second_line + 4),
       prose.substr(0, second_line + 4) + "?" + prose.substr(second_line + 4), 1, 2},
      {"a character cut in half at the end", prose + "\xD0", prose + "?", 1, 5},
      {"two", "\xC0" + prose + "\x80", "?" + prose + "?", 2, 1},
      {"too many to be UTF-8", prose + std::string(8, '\xFF'), "", 0, 0},
      {"windows-1251", Encode(prose, "WINDOWS-1251"), "", 0, 0},
      {"ASCII with one stray byte", "plain text \xE9t\xE9\n", "", 0, 0},
  };
  for (const auto& c : cases) {
    std::optional<Diagnostic> error;
    const DecodedText decoded = DecodeText(c.bytes, "k.txt", std::nullopt, error);
    ASSERT_FALSE(error.has_value()) << c.what << ": " << error->Format();
    EXPECT_EQ(decoded.mended_bytes, c.mended) << c.what;
    if (c.text.empty()) {
      // These rows ask only that some encoding was guessed, not which one, so they hold whichever
      // candidate wins.
      EXPECT_FALSE(decoded.read_as.empty()) << c.what;
      continue;
    }
    EXPECT_EQ(decoded.text, c.text) << c.what;
    EXPECT_TRUE(decoded.read_as.empty()) << c.what;
    EXPECT_EQ(decoded.first_mended_line, c.line) << c.what;
  }

  // The book is made, with a warning that says how many and where.
  const std::string broken = "# Глава\n" + prose.substr(0, 20) + "\xFF" + prose.substr(20);
  const MadeBook made = MakeBookFromInput(broken, "k.txt", MakeOptions{});
  ASSERT_FALSE(made.error.has_value()) << made.error->Format();
  ASSERT_FALSE(made.warnings.empty());
  EXPECT_EQ(made.warnings[0].Format(),
            "k.txt:2: 1 byte that is not UTF-8 in a UTF-8 text written as '?', the first on "
            "this line; name the encoding with --from if the text is in another");
  EXPECT_TRUE(made.notes.empty());
}

TEST(EncodingTest, ANamedEncodingIsReadAsNamed) {
  std::optional<Diagnostic> error;
  // KOI8-R bytes read as windows-1251 because the user says so, without a guess.
  const std::string koi8 = Encode("Привет", "KOI8-R");
  // The first letter is 0xF0 in KOI8-R, which windows-1251 reads as a small р, and the second is
  // 0xD2, which it reads as a capital Т. The garbled word is therefore the right result, and
  // proves that the name given overrules any likelier reading.
  DecodedText decoded = DecodeText(koi8, "k.txt", std::string("windows-1251"), error);
  ASSERT_FALSE(error.has_value());
  EXPECT_EQ(decoded.text, "рТЙЧЕФ");
  EXPECT_EQ(decoded.read_as, "");
  decoded = DecodeText(Encode("Ещё", "ISO-8859-5"), "k.txt", std::string("iso-8859-5"), error);
  EXPECT_EQ(decoded.text, "Ещё");
  decoded = DecodeText("\x8F\xE0\xA8", "k.txt", std::string("cp866"), error);
  EXPECT_EQ(decoded.form, InputEncoding::kCp866);
  // The three bytes are При in code page 866. They come back unconverted, and the form is what
  // tells the reader to use its own table.
  EXPECT_EQ(decoded.text, "\x8F\xE0\xA8");
  decoded = DecodeText("\xFF", "k.txt", std::string("utf8"), error);
  EXPECT_EQ(decoded.text, "\xFF");  // the maker names the line and column of the fault
  EXPECT_FALSE(error.has_value());

  // 0x98 is no character in windows-1251.
  decoded = DecodeText("ok\nok\n\x98", "k.txt", std::string("windows-1251"), error);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->Format(), "k.txt:3: not valid windows-1251 (byte 0x98 at offset 6)");
}

TEST(EncodingTest, RefusesWhatNoEncodingFitsNamingThoseTried) {
  // The length 6 is needed because the first byte is a NUL, at which a plain string literal would
  // end. The second input is UTF-16 without its byte order mark, which is not recognised.
  for (const std::string& bytes :
       {std::string("\x00\x01\x02\xFF\xC8\x00", 6), Encode(kProse, "UTF-16LE")}) {
    std::optional<Diagnostic> error;
    DecodeText(bytes, "blob.bin", std::nullopt, error);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->file, "blob.bin");
    EXPECT_NE(error->text.find("not text in UTF-8, windows-1251, KOI8-R or CP866"),
              std::string::npos)
        << error->text;
    EXPECT_NE(error->text.find("--from"), std::string::npos) << error->text;
  }
}

TEST(EncodingTest, KnowsWhatIconvKnows) {
  for (const char* name : {"utf8", "UTF-8", "cp866", "866", "windows-1251", "koi8-r", "latin1"}) {
    EXPECT_TRUE(IsKnownEncoding(name)) << name;
  }
  EXPECT_FALSE(IsKnownEncoding("no-such-encoding"));
  EXPECT_FALSE(IsKnownEncoding(""));
}

// Some tools write the byte windows-1251 leaves undefined (0x98); iconv refuses it, so a text was
// taken for MacCyrillic (its capitals as signs), and an FB2 stopped at it. Named with --from, the
// encoding is still taken at its word (ANamedEncodingIsReadAsNamed).
TEST(EncodingTest, AWindows1251TextWithItsUndefinedByteIsWindows1251Still) {
  const std::string prose = Encode(kProse, "WINDOWS-1251");
  // Cutting at 40 is the same as cutting after 40 characters, since windows-1251 spends one byte
  // on each.
  const std::string bytes = prose.substr(0, 40) + "\x98" + prose.substr(40);
  std::optional<Diagnostic> error;
  const DecodedText decoded = DecodeText(bytes, "kniga.txt", std::nullopt, error);
  ASSERT_FALSE(error.has_value()) << error->Format();
  EXPECT_EQ(decoded.read_as, "windows-1251");
  std::string expected = kProse;
  // The same place in UTF-8 is 73 bytes in, 33 letters of two bytes and 7 of one, so the prefix is
  // spelled out and measured instead of reusing 40.
  expected.insert(std::string("Жили-были старик со старухой у самого си").size(), "?");
  EXPECT_EQ(decoded.text, expected);
  EXPECT_EQ(decoded.undefined_bytes, 1u);
  EXPECT_EQ(decoded.first_undefined_line, 1);

  const std::string fb2_head = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<FictionBook>";
  const std::string page_head =
      "<html><head><meta charset=\"windows-1251\"><title>Т</title></head>\n<body>";
  struct Case {
    const char* what;
    std::string bytes;
    const char* name;
    const char* line;  // of the byte
  } cases[] = {
      {"a text", "Глава\n" + bytes, "kniga.txt", "2"},
      {"an FB2", fb2_head + "<body><section><title><p>Глава</p></title>\n<p>" + bytes +
                     "</p></section></body></FictionBook>",
       "kniga.fb2", "3"},
      {"a page", page_head + "<p>Глава</p>\n<p>" + bytes + "</p></body></html>", "kniga.html",
       "3"},
  };
  for (const auto& c : cases) {
    // The prose in a row is already windows-1251 while the literals around it are UTF-8, so the
    // heading word is cut out and encoded apart; the 10 skipped bytes are its five letters in
    // UTF-8. The row's name is compared as a std::string because two char pointers would be
    // compared by address.
    const std::string input = c.what == std::string("a text")
                                  ? Encode("Глава\n", "WINDOWS-1251") + bytes
                                  : Encode(c.bytes.substr(0, c.bytes.find("Глава")), "UTF-8") +
                                        Encode("Глава", "WINDOWS-1251") +
                                        c.bytes.substr(c.bytes.find("Глава") + 10);
    const MadeBook made = MakeBookFromInput(input, c.name, {});
    ASSERT_FALSE(made.error.has_value()) << c.what << ": " << made.error->Format();
    std::vector<std::string> warnings;
    for (const auto& w : made.warnings) warnings.push_back(w.Format());
    // The whole list is compared, so a second warning of any kind fails the case too.
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            std::string(c.name) + ":" + c.line +
                            ": 1 byte 0x98, which windows-1251 leaves undefined, written as '?', "
                            "the first on this line"}))
        << c.what;
    // All of the text is there, the last sentence too.
    EXPECT_NE(made.files.document.find(Encode("травой морскою.", "CP866")), std::string::npos)
        << c.what;
  }
}

}  // namespace
}  // namespace book
