// A paste, as a terminal sends it with bracketed paste asked for (CSI 200 ~ text CSI 201 ~): text
// for the search prompt, with its line breaks as spaces, and nothing at all on the screens that
// take no text, where its characters must not act as keys.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "e2e/reader_session.h"
#include "index/test_util.h"

namespace e2e {
namespace {

using book::testing_util::ScratchDir;

constexpr int kChapters = 3;
constexpr int kChapterLines = 300;

std::string Pasted(std::string_view text) {
  return "\x1b[200~" + std::string(text) + "\x1b[201~";
}

size_t Chars(std::string_view utf8) {
  size_t n = 0;
  for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The prompt on the chapter's status row holding `text`, the cursor right after it.
Screen PromptHolds(const std::string& text) {
  return [text](const PtyTerminal& t) {
    const std::string want = "Поиск: " + text;
    return Trimmed(t, 25) == want.substr(0, want.find_last_not_of(' ') + 1) && t.CursorVisible() &&
           t.Cursor().col == static_cast<int>(Chars(want)) + 1;
  };
}

// Chapter `chapter` shown from its line `line`.
Screen ChapterFrom(int chapter, int line) {
  return [chapter, line](const PtyTerminal& t) {
    return Trimmed(t, 1) == "Глава " + std::to_string(chapter) + ", строка " + std::to_string(line) &&
           TopIs(line)(t);
  };
}

Screen BarIs(int row) {
  return [row](const PtyTerminal& t) { return BarRow(t) == row && Trimmed(t, 1) == "Глава 1"; };
}

struct Mode {
  const char* name;
  bool kitty;
};

class PasteTest : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    WriteBook(dir_.path(), LabelledBook(kChapters, kChapterLines));
    ASSERT_NO_FATAL_FAILURE(reader_.Start(dir_.path()));
  }

  // Pastes and waits until the reader is quiet well past the half second after which a key
  // taken for held would act again: then the screen must be `after`.
  void Paste(std::string_view text, const Screen& after, const std::string& what) {
    PtyTerminal& t = reader_.term();
    ASSERT_TRUE(t.Send(Pasted(text))) << what;
    ASSERT_NO_FATAL_FAILURE(ExpectSettledOn(t, after, 1000, what));
  }

  // A paste that must change nothing on the screen.
  void PasteNothing(std::string_view text, const Screen& shown, const std::string& what) {
    PtyTerminal& t = reader_.term();
    ASSERT_TRUE(t.WaitQuiet(kReleaseGapMs, kWaitMs));
    const std::string before = t.ScreenText();
    const Position cursor = t.Cursor();
    ASSERT_NO_FATAL_FAILURE(Paste(text, shown, what));
    EXPECT_EQ(t.ScreenText(), before) << what;
    EXPECT_EQ(t.Cursor(), cursor) << what;
  }

  ScratchDir dir_;
  ReaderSession reader_{GetParam().kitty};
};

// A phrase copied across a line break, with the line end after it: one line of text in the
// prompt, found by the Enter that follows. The paste's Enter, Esc, n and ] are text, not keys.
TEST_P(PasteTest, IntoTheSearchPromptAsOneLineOfText) {
  PtyTerminal& t = reader_.term();
  EXPECT_TRUE(t.DecMode(2004)) << "bracketed paste not asked for";
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kEnter, "chapter 1", TopIs(1)));
  ASSERT_NO_FATAL_FAILURE(reader_.TypeKey(U'/', "/", PromptHolds("")));
  ASSERT_NO_FATAL_FAILURE(Paste("Глава 1,\r\nстрока 17\r\n", PromptHolds("Глава 1, строка 17"),
                                "a paste of two lines"));
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kEnter, "the search", TopIs(17)));
  EXPECT_FALSE(t.CursorVisible());

  // Typed text and a paste go together; what the paste has of keys is text or nothing.
  ASSERT_NO_FATAL_FAILURE(reader_.TypeKey(U'/', "/", PromptHolds("")));
  ASSERT_NO_FATAL_FAILURE(reader_.TypeKey(U'с', "с", PromptHolds("с")));
  ASSERT_NO_FATAL_FAILURE(
      Paste("трока\x1b 2\tn]\n", PromptHolds("строка 2 n]"), "Esc, Tab and a line end pasted"));
  // Past what the prompt holds (60 characters), the rest is dropped.
  ASSERT_NO_FATAL_FAILURE(Paste(std::string(70, 'x'),
                                PromptHolds("строка 2 n]" + std::string(60 - 11, 'x')),
                                "a paste longer than the prompt holds"));
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kEscape, "Esc closes the prompt", TopIs(17), false));

  // Nothing was left held: one tap is one line.
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kDown, "a line down", TopIs(18)));
  ASSERT_NO_FATAL_FAILURE(ExpectSettledOn(t, TopIs(18), 700, "a line down"));
  ASSERT_NO_FATAL_FAILURE(reader_.QuitFromChapter());
}

// Where no text is taken a paste is nothing: its characters would be keys there (] the next
// chapter, Esc back, Enter open, / the prompt).
TEST_P(PasteTest, IsNothingWhereNoTextIsTaken) {
  PtyTerminal& t = reader_.term();
  ASSERT_NO_FATAL_FAILURE(PasteNothing("\r\n", BarIs(1), "Enter pasted on the contents"));
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kDown, "the bar down", BarIs(2)));
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kEnter, "chapter 2", ChapterFrom(2, 1)));
  ASSERT_NO_FATAL_FAILURE(
      PasteNothing("]]n/x\x1b", ChapterFrom(2, 1), "keys of the chapter view pasted"));
  ASSERT_NO_FATAL_FAILURE(PasteNothing("\x1b", ChapterFrom(2, 1), "a lone Esc pasted"));
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kDown, "a line down", ChapterFrom(2, 2)));
  ASSERT_NO_FATAL_FAILURE(ExpectSettledOn(t, ChapterFrom(2, 2), 700, "a line down"));
  ASSERT_NO_FATAL_FAILURE(reader_.QuitFromChapter());
}

INSTANTIATE_TEST_SUITE_P(Keyboards, PasteTest,
                         ::testing::Values(Mode{"Kitty", true}, Mode{"Legacy", false}),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace e2e
