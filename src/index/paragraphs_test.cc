#include "index/paragraphs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace book {
namespace {

// The lines gathered from the texts given one after another, all in one paragraph.
std::vector<SourceLine> Gathered(const std::vector<std::string>& texts) {
  std::vector<SourceLine> lines;
  Paragraphs paragraphs(0);
  paragraphs.SetTarget(&lines);
  paragraphs.Paragraph();
  for (size_t i = 0; i < texts.size(); ++i) paragraphs.Text(texts[i], static_cast<int>(i + 1));
  paragraphs.Finish();
  return lines;
}

TEST(ParagraphsTest, TextIsGatheredWithEachRunOfWhiteSpaceAsOneBlank) {
  // Runs of words long enough to be gathered many bytes at once, with what ends such a run (a
  // blank waiting at its end, two blanks, a line end, a tab, a CR) at every place around the
  // blocks of 16 bytes, in text given whole and cut into pieces at every place.
  const std::string words = "Слово и word, ещё одно слово; и так далее без конца, 12345.";
  std::vector<std::string> texts = {words, " " + words, words + " ", "  \n\t" + words + "\r\n "};
  for (size_t at = 0; at <= 40; ++at) {
    for (const std::string mark : {" ", "  ", "\n", "\t", "\r\n", " \n ", "x"}) {
      std::string text = words + words;
      text.insert(at, mark);
      texts.push_back(text);
    }
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::string expected = CollapseSpaces(text);
    const std::vector<SourceLine> whole = Gathered({text});
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].text, expected);
    EXPECT_EQ(whole[0].place.line, 1);
    for (size_t cut = 1; cut < text.size(); cut += 7) {
      const std::vector<SourceLine> cut_up = Gathered({text.substr(0, cut), text.substr(cut)});
      ASSERT_EQ(cut_up.size(), 1u) << cut;
      EXPECT_EQ(cut_up[0].text, expected) << cut;
      // The line is that of the first piece with more than blanks in it.
      const bool blank_first = text.find_first_not_of(" \n\t\r") >= cut;
      EXPECT_EQ(cut_up[0].place.line, blank_first ? 2 : 1) << cut;
    }
  }
}

TEST(ParagraphsTest, ParagraphsAreApartByABlankLineAndLineBreaksKept) {
  std::vector<SourceLine> lines;
  Paragraphs paragraphs(3);
  paragraphs.SetTarget(&lines);
  paragraphs.Paragraph();
  paragraphs.Text("  Первый   абзац, достаточно длинный для блоков.  ", 4);
  paragraphs.Paragraph();
  paragraphs.Text("\nВторой ", 6);
  paragraphs.LineBreak();
  paragraphs.Text("строка", 7);
  paragraphs.Finish();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, "Первый абзац, достаточно длинный для блоков.");
  EXPECT_EQ(lines[1].text, "");
  EXPECT_EQ(lines[2].text, "Второй");
  EXPECT_EQ(lines[3].text, "строка");
  EXPECT_EQ(lines[0].place.file, 3u);
  EXPECT_EQ(lines[0].place.line, 4);
  EXPECT_EQ(lines[2].place.line, 6);
  EXPECT_EQ(lines[3].place.line, 7);
}

}  // namespace
}  // namespace book
