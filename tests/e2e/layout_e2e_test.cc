// The keys with the Russian keyboard layout on (ЙЦУКЕН): the letter keys send Cyrillic letters,
// and each still does what it does with the Latin letter of that key; typed into the search
// prompt, a letter is the letter.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "e2e/reader_session.h"
#include "index/test_util.h"

namespace e2e {
namespace {

using book::testing_util::ScratchDir;

// A key of the Russian layout, pressed alone or with Shift: on a legacy terminal the letter it
// types; with the kitty protocol the letter's code with its capital and the key's code on the
// base (US) layout beside it, as kitty reports them when asked for alternate keys, or the
// letter's code alone, as a terminal does that does not report the base layout's key.
ReaderSession::KeyBytes RussianKey(char32_t small, char base, bool shift, const std::string& utf8,
                                   bool base_reported = true) {
  const std::string code = std::to_string(static_cast<uint32_t>(small));
  const std::string capital = std::to_string(static_cast<uint32_t>(small) - 0x20);
  const std::string base_code = std::to_string(static_cast<int>(base));
  std::string key = "\x1b[" + code;
  if (shift) key += ":" + capital;
  if (base_reported) key += std::string(shift ? "" : ":") + ":" + base_code;
  return {key + (shift ? ";2u" : "u"), key + (shift ? ";2:3u" : ";1:3u"), utf8};
}

// "Глава N" titles, each chapter one line "Текст главы N".
std::vector<BookChapter> NumberedBook(int entries) {
  std::vector<BookChapter> chapters;
  for (int i = 1; i <= entries; ++i) {
    chapters.push_back({ToCp866("Глава " + std::to_string(i)),
                        {ToCp866("Текст главы " + std::to_string(i))}});
  }
  return chapters;
}

class RussianLayoutTest : public ::testing::TestWithParam<Keyboard> {
 protected:
  void SetUp() override {
    WriteBook(dir_.path(), NumberedBook(kChapters));
    ASSERT_NO_FATAL_FAILURE(reader_.Start(dir_.path()));
  }

  static Screen Contents(int bar) {
    return [bar](const PtyTerminal& t) {
      return BarRow(t) == bar && Trimmed(t, kChapters + 1) == ContentsStatus();
    };
  }
  // Chapter n shown, with `note` in its status line when one is given.
  static Screen Chapter(int n, const std::string& note = "") {
    return [n, note](const PtyTerminal& t) {
      return Trimmed(t, 1) == "Текст главы " + std::to_string(n) &&
             Trimmed(t, 2).rfind("|= Оглавление", 0) == 0 &&
             (note.empty() || Trimmed(t, 2).find(note) != std::string::npos);
    };
  }
  static bool HelpBox(const PtyTerminal& t) {
    return t.CellAt(1, 21).text == "╔" && t.CellAt(24, 60).text == "╝";
  }

  static constexpr int kChapters = 5;
  ScratchDir dir_;
  ReaderSession reader_{GetParam().kitty};
};

TEST_P(RussianLayoutTest, TheLetterKeysDoWhatTheirLatinLettersDo) {
  PtyTerminal& t = reader_.term();
  // р is h's key: the help box, up until another key.
  ASSERT_NO_FATAL_FAILURE(reader_.TypeKeyBytes(RussianKey(U'р', 'h', false, "р"), "р: help box",
                                               HelpBox, /*shows_on_press=*/false));
  ASSERT_NO_FATAL_FAILURE(reader_.Settle());
  ASSERT_TRUE(HelpBox(t)) << t.Dump();
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kLeft, "box closed", Contents(1)));

  // ъ and х are ] and [: the next chapter and the one before.
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kEnter, "chapter 1", Chapter(1)));
  ASSERT_NO_FATAL_FAILURE(
      reader_.TypeKeyBytes(RussianKey(U'ъ', ']', false, "ъ"), "ъ: chapter 2", Chapter(2)));
  ASSERT_NO_FATAL_FAILURE(reader_.TypeKeyBytes(
      RussianKey(U'ъ', ']', false, "ъ", /*base_reported=*/false), "ъ alone: chapter 3",
      Chapter(3)));
  ASSERT_NO_FATAL_FAILURE(
      reader_.TypeKeyBytes(RussianKey(U'х', '[', false, "х"), "х: chapter 2", Chapter(2)));

  // A search for the chapter's one line: т (n) finds it again round from the top, Т (N) round
  // from the end.
  ASSERT_NO_FATAL_FAILURE(reader_.TypeKey(U'/', "/", [](const PtyTerminal& t) {
    return Trimmed(t, 2) == "Поиск:" && t.CursorVisible();
  }));
  // In the prompt a letter is text, т and й (q's key) among them.
  std::string typed;
  for (const auto& [small, base, utf8] :
       {std::tuple{U'т', 'n', "т"}, std::tuple{U'е', 't', "е"}, std::tuple{U'к', 'r', "к"},
        std::tuple{U'с', 'c', "с"}, std::tuple{U'т', 'n', "т"}}) {
    typed += utf8;
    const std::string want = "Поиск: " + typed;
    ASSERT_NO_FATAL_FAILURE(reader_.TypeKeyBytes(
        RussianKey(small, base, false, utf8), want,
        [want](const PtyTerminal& t) { return Trimmed(t, 2) == want; }));
  }
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kEnter, "found", Chapter(2)));
  ASSERT_NO_FATAL_FAILURE(reader_.TypeKeyBytes(RussianKey(U'т', 'n', false, "т"), "т: n",
                                               Chapter(2, "с начала главы")));
  ASSERT_NO_FATAL_FAILURE(reader_.TypeKeyBytes(RussianKey(U'т', 'n', true, "Т"), "Т: N",
                                               Chapter(2, "с конца главы")));

  // й is q's key: back to the contents, the bar on the chapter shown last; Й then quits.
  ASSERT_NO_FATAL_FAILURE(reader_.TypeKeyBytes(RussianKey(U'й', 'q', false, "й"), "й: back",
                                               Contents(2), /*shows_on_press=*/false));
  const ReaderSession::KeyBytes quit = RussianKey(U'й', 'q', true, "Й");
  ASSERT_TRUE(t.Send(reader_.kitty() ? quit.kitty_press : quit.legacy));
  if (reader_.kitty()) {
    ASSERT_TRUE(t.WaitQuiet(kReleaseGapMs, kWaitMs));
    ASSERT_TRUE(t.Send(quit.kitty_release));
  }
  ASSERT_NO_FATAL_FAILURE(ExpectEnded(t, "Й"));
}

// The key of / sends a full stop on the Russian layout. The kitty protocol names the key, so it
// searches; a legacy terminal sends only the full stop, which the full stop key of the US layout
// sends too, so there it does nothing, as that key does; F7 searches on every layout.
TEST_P(RussianLayoutTest, TheSlashKeySearchesWhereTheKeyIsKnown) {
  PtyTerminal& t = reader_.term();
  const Screen prompt = [](const PtyTerminal& t) {
    return Trimmed(t, kChapters + 1) == "Поиск:" && t.CursorVisible();
  };
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kDown, "bar to row 2", Contents(2)));
  const ReaderSession::KeyBytes slash_key = {"\x1b[46::47u", "\x1b[46::47;1:3u", "."};
  if (reader_.kitty()) {
    ASSERT_NO_FATAL_FAILURE(reader_.TypeKeyBytes(slash_key, "the / key", prompt));
  } else {
    ASSERT_TRUE(t.Send(slash_key.legacy));
    ASSERT_NO_FATAL_FAILURE(ExpectSettledOn(t, Contents(2), 300, "a full stop does nothing"));
    ASSERT_NO_FATAL_FAILURE(reader_.TapBytes("\x1b[18~", "F7", prompt));
  }
  ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kEscape, "the prompt given up", Contents(2), false));
  ASSERT_NO_FATAL_FAILURE(reader_.QuitFromContents());
}

INSTANTIATE_TEST_SUITE_P(Keyboards, RussianLayoutTest, ::testing::ValuesIn(kKeyboards),
                         KeyboardName);

}  // namespace
}  // namespace e2e
