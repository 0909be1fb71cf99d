/*
 * Checks the table of plain forms on its own, then its effect on a whole book. The later tests
 * pass small Markdown texts through MakeBook and compare the document's bytes, the warnings and
 * the places where lines break. Together they tie down that a replacement is written, counted and
 * measured by the form it takes in the document.
 */
#include "index/punctuation.h"

#include <gtest/gtest.h>

#include "index/book_maker.h"

namespace book {
namespace {

TEST(PunctuationTest, TypographicCharactersHaveTheirPlainForms) {
  struct Case {
    char32_t ch;
    const char* form;
  } cases[] = {
      {U'\u2014', "-"},  {U'\u2013', "-"},   {U'\u2012', "-"},  {U'\u2015', "-"},
      {U'\u2212', "-"},  {U'«', "\""},       {U'»', "\""},      {U'„', "\""},
      {U'“', "\""},      {U'”', "\""},       {U'″', "\""},      {U'‘', "'"},
      {U'’', "'"},       {U'‚', "'"},        {U'′', "'"},       {U'…', "..."},
      {U'\u00AD', ""},   {U'\u200B', ""},    {U'\u200C', ""},   {U'\u200D', ""},
      {U'\u2060', ""},   {U'\uFEFF', ""},
  };
  for (const auto& c : cases) {
    // An empty form differs from no form: "" drops the character, nullopt says the table has
    // nothing for it. ASSERT ends the test before an empty optional could be dereferenced.
    const std::optional<std::string_view> form = PlainFormOf(c.ch);
    ASSERT_TRUE(form.has_value()) << static_cast<unsigned>(c.ch);
    EXPECT_EQ(*form, c.form) << static_cast<unsigned>(c.ch);
  }
  // The code page's own characters keep their bytes, and the rest is not punctuation to mend.
  for (char32_t ch : {U'\u00A0', U'№', U'ё', U'°', U'a', U'€', U'→', U'\u2010', U'\u2009'}) {
    EXPECT_FALSE(PlainFormOf(ch).has_value()) << static_cast<unsigned>(ch);
  }
}

TEST(PunctuationTest, TheDocumentHoldsPlainFormsAndTheCodePagesOwnBytes) {
  // The expected strings are code page 866 bytes, such as \xFF for the non-breaking space. A
  // literal is split where a digit follows an escape, or the digit would be read as part of it.
  struct Case {
    const char* line;
    std::string expected;
  } cases[] = {
      {"— Да, — сказал он.", "- \x84\xA0, - \xE1\xAA\xA0\xA7\xA0\xAB \xAE\xAD."},
      {"«Ёлка» „в“ ‘лесу’ ‚x‘", "\"\xF0\xAB\xAA\xA0\" \"\xA2\" '\xAB\xA5\xE1\xE3' 'x'"},
      {"1–2, 3‒4, 5―6, 7−8, 5′ 6″", "1-2, 3-4, 5-6, 7-8, 5' 6\""},
      {"Итак…", "\x88\xE2\xA0\xAA..."},
      {"№\u00A05, 20°, ·∙√¤■ ё", "\xFC\xFF" "5, 20\xF8, \xFA\xF9\xFB\xFD\xFE \xF1"},
      {"пере\u00ADнос ну\u200Bль\u200C\u200D\u2060\uFEFF", "\xAF\xA5\xE0\xA5\xAD\xAE\xE1 \xAD\xE3\xAB\xEC"},
      {"€ и ‰", "? \xA8 ?"},
  };
  for (const auto& c : cases) {
    const MadeBook made = MakeBook(std::string("# T\n") + c.line + "\n", "p.md", InputEncoding::kUtf8);
    ASSERT_FALSE(made.error.has_value()) << c.line;
    EXPECT_EQ(made.files.document, "T\r\n" + c.expected + "\r\n") << c.line;
  }
}

TEST(PunctuationTest, EachReplacedCharacterIsOneSummaryWarningWithItsCountAndFirstLine) {
  std::string dialogue = "# Разговор\nПролог.\n";
  for (int i = 0; i < 1000; ++i) dialogue += "— Реплика «" + std::to_string(i) + "».\n";
  dialogue += "Цена €.\n";
  const MadeBook made = MakeBook(dialogue, "d.md", InputEncoding::kUtf8);
  ASSERT_FALSE(made.error.has_value());
  // One warning for each distinct character, in the order they first appear: the dash, the two
  // quotes, then the euro sign.
  ASSERT_EQ(made.warnings.size(), 4u);
  EXPECT_EQ(made.warnings[0].Format(),
            "d.md:3: '—' U+2014 written as '-' (not in code page 866): 1000 times, the first on "
            "this line");
  EXPECT_EQ(made.warnings[1].Format(),
            "d.md:3: '«' U+00AB written as '\"' (not in code page 866): 1000 times, the first on "
            "this line");
  EXPECT_EQ(made.warnings[2].line, 3);
  EXPECT_NE(made.warnings[2].text.find("U+00BB"), std::string::npos);
  EXPECT_EQ(made.warnings[3].Format(), "d.md:1003: '€' U+20AC written as '?', not in code page 866: once");
  // The last reply is looked for with its line ends, to show that replacement still happens long
  // after the first warning.
  EXPECT_NE(made.files.document.find("\r\n- \x90\xA5\xAF\xAB\xA8\xAA\xA0 \"999\".\r\n"),
            std::string::npos);
}

TEST(PunctuationTest, DroppedCharactersAreCountedAsLeftOut) {
  const MadeBook made = MakeBook("# T\nа\u00ADб\nв\u00ADг\u00ADд\n", "s.md", InputEncoding::kUtf8);
  ASSERT_FALSE(made.error.has_value());
  ASSERT_EQ(made.warnings.size(), 1u);
  EXPECT_EQ(made.warnings[0].Format(),
            "s.md:2: U+00AD left out (not in code page 866): 3 times, the first on this line");
}

TEST(PunctuationTest, WrappingCountsTheTextAsWritten) {
  // 26 ellipses are 78 characters once written as dots, 27 are 81.
  std::string fits, over;
  for (int i = 0; i < 26; ++i) fits += "…";
  over = fits + "…";
  const MadeBook one = MakeBook("# T\n" + fits + "\n", "w.md", InputEncoding::kUtf8);
  EXPECT_EQ(one.files.document, "T\r\n" + std::string(78, '.') + "\r\n");
  // Counted as read, 27 characters would fit on one line; as written they are 81, so the last
  // three dots go to the next.
  const MadeBook two = MakeBook("# T\n" + over + "\n", "w.md", InputEncoding::kUtf8);
  EXPECT_EQ(two.files.document, "T\r\n" + std::string(78, '.') + "\r\n...\r\n");
  // A non-breaking space is no place to break a line: the words it joins move on together.
  const std::string joined = std::string(74, 'a') + " 12\u00A0345";
  // The whole line would be 74 + 1 + 6 = 81 characters. Breaking at the non-breaking space would
  // leave "12" on the first line at 77, which fits, so its absence there shows that the pair was
  // kept together.
  const MadeBook three = MakeBook("# T\n" + joined + "\n", "w.md", InputEncoding::kUtf8);
  EXPECT_EQ(three.files.document, "T\r\n" + std::string(74, 'a') + "\r\n12\xFF" "345\r\n");
}

}  // namespace
}  // namespace book
