/*
 * Checks how a link's text becomes a footnote mark, at once or after the whole book is read. A
 * known mark is settled by InPlaceOfLink alone, while a pending link leaves a numbered placeholder
 * that Resolve replaces according to the flag at the same index. The chapters are built by hand,
 * with no book parsed.
 */
#include "index/note_marks.h"

#include <gtest/gtest.h>

namespace book {
namespace {

TEST(NoteMarksTest, AMarkIsItsTextInBrackets) {
  struct Case {
    const char* text;
    LinkKind kind;
    const char* in_place;
  } cases[] = {
      {"1", LinkKind::kMark, "[1]"},
      {"*", LinkKind::kMark, "[*]"},
      {" 12 ", LinkKind::kMark, " [12] "},
      {"\n\t[3]", LinkKind::kMark, " [3]"},
      {"(4)", LinkKind::kMark, "(4)"},
      {"{5}", LinkKind::kMark, "{5}"},
      {"(6", LinkKind::kMark, "[(6]"},
      {"  ", LinkKind::kMark, "  "},
      {"", LinkKind::kMark, ""},
      {"", LinkKind::kPending, ""},
  };
  for (const auto& c : cases) {
    // A fresh store for each case, so the size check shows that neither a known mark nor an empty
    // pending link adds a placeholder.
    PendingMarks pending;
    EXPECT_EQ(InPlaceOfLink(c.text, c.kind, pending), c.in_place) << '"' << c.text << '"';
    EXPECT_EQ(pending.size(), 0u);
  }
}

TEST(NoteMarksTest, APendingLinkBecomesAMarkOrItsTextOnceTheBookIsRead) {
  PendingMarks pending;
  // Links are numbered from 0 in the order of these calls, which is what ties them to the flags
  // given to Resolve.
  const std::string first = InPlaceOfLink("1", LinkKind::kPending, pending);
  const std::string second = InPlaceOfLink(" главу  2 ", LinkKind::kPending, pending);
  const std::string third = InPlaceOfLink("*", LinkKind::kPending, pending);
  ASSERT_EQ(pending.size(), 3u);
  EXPECT_EQ(second.front(), ' ');
  EXPECT_EQ(second.back(), ' ');
  // The last line holds number 7, past the three links stored, and an x where digits belong. Its
  // literals are split because the hex escape would otherwise take in the 7.
  std::vector<SourceChapter> chapters = {
      {"Глава" + first, {}, {{"слово" + first + third + ".", {}}, {"", {}}}},
      {"Вторая", {}, {{"см." + second + "дальше", {}}, {"\x01" "7\x02 \x01" "x\x02", {}}}},
  };
  pending.Resolve(chapters, {true, false, true});
  EXPECT_EQ(chapters[0].title, "Глава[1]");
  EXPECT_EQ(chapters[0].lines[0].text, "слово[1][*].");
  EXPECT_EQ(chapters[0].lines[1].text, "");
  EXPECT_EQ(chapters[1].lines[0].text, "см. главу 2 дальше");
  // What only looks like a placeholder is left as it is.
  EXPECT_EQ(chapters[1].lines[1].text, "\x01" "7\x02 \x01" "x\x02");

  // A book read again from its start forgets what it had found.
  pending.Truncate(1);
  EXPECT_EQ(pending.size(), 1u);
}

}  // namespace
}  // namespace book
