#include "viewer/text_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "console/codepage.h"
#include "pc/memory_source.h"

namespace viewer {
namespace {

std::string Cp866(std::string_view utf8) {
  std::string out;
  for (size_t pos = 0; pos < utf8.size();) {
    const auto ch = console::NextUtf8(utf8, pos);
    const auto byte = ch ? console::Cp866Of(*ch) : std::nullopt;
    EXPECT_TRUE(byte.has_value()) << "not in code page 866: " << utf8;
    if (byte) out += static_cast<char>(*byte);
  }
  return out;
}

TEST(FoldCaseTest, CapitalsFoldToSmallLettersAndNothingElseMoves) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"A", "a"}, {"Z", "z"}, {"А", "а"}, {"П", "п"}, {"Р", "р"}, {"Я", "я"},
      {"Ё", "ё"}, {"Є", "є"}, {"Ї", "ї"}, {"Ў", "ў"}, {"Ж", "ж"}, {"Ш", "ш"},
  };
  for (const auto& [upper, lower] : pairs) {
    const auto u = static_cast<uint8_t>(Cp866(upper)[0]);
    const auto l = static_cast<uint8_t>(Cp866(lower)[0]);
    EXPECT_EQ(FoldCase(u), l) << upper;
    EXPECT_EQ(FoldCase(l), l) << lower;
  }
  // Ё is not Е, nor ё е.
  EXPECT_NE(FoldCase(static_cast<uint8_t>(Cp866("Ё")[0])), FoldCase(Cp866("Е")[0]));
  for (const std::string other : {"1", "@", "[", "`", "{", "░", "═", "°", "№", " "}) {
    const auto b = static_cast<uint8_t>(Cp866(other)[0]);
    EXPECT_EQ(FoldCase(b), b) << other;
  }
  EXPECT_EQ(FoldCase(0), ' ');  // shown blank, found as a blank
  EXPECT_EQ(FoldCase('\r'), '\r');
  EXPECT_EQ(FoldCase(0xFF), ' ');  // the no-break space: shown blank, found as a blank
}

TEST(SearchPatternTest, KeepsSixtyCharactersAndNoLineBreaks) {
  EXPECT_EQ(SearchPattern(Cp866("СЛОВО")).folded(), Cp866("слово"));
  EXPECT_EQ(SearchPattern(Cp866("СЛОВО")).text(), Cp866("СЛОВО"));
  EXPECT_EQ(SearchPattern("a\r\nb").folded(), "ab");
  EXPECT_EQ(SearchPattern(std::string(70, 'x')).size(), kMaxSearchChars);
  EXPECT_TRUE(SearchPattern("").empty());
}

struct FindCase {
  const char* name;
  std::string document;
  std::string pattern;
  std::optional<int64_t> first;  // from 0 to the end
  std::optional<int64_t> last;
};

TEST(DocumentSearchTest, FindsWhatTheViewShows) {
  const std::string long_line = std::string(75, 'x') + "needle" + std::string(40, 'y');
  const std::string three_blanks = std::string("x\0b", 3) + std::string(20, '-') + "x b" +
                                   std::string(20, '-') + "x\xFF" "b" + std::string(20, '-');
  const std::vector<FindCase> cases = {
      {"latin, any case", "Hello World\r\nworld\r\n", "WORLD", 6, 13},
      {"cyrillic, any case", Cp866("Жили-были СТАРИК со старухой\r\n"), Cp866("Старик"), 10, 10},
      {"Ё and ё", Cp866("ЁЛКА, ёлка, елка\r\n"), Cp866("ёЛка"), 0, 6},
      {"е is not ё", Cp866("елка\r\n"), Cp866("ёлка"), std::nullopt, std::nullopt},
      {"across a wrapped row", long_line + "\r\n", "NEEDLE", 75, 75},
      {"across a carriage return in a line", "ab\rcd\r\n", "abcd", 0, 0},
      {"a zero byte is a blank", std::string("a\0b", 3), "a b", 0, 0},
      {"a no-break space is a blank", Cp866("3\u00A0р. 50\u00A0к."), Cp866("3 р. 50 к"), 0, 0},
      {"typed, it is a blank too", "a b", "a\xFF" "b", 0, 0},
      // Long enough to be scanned sixteen starts at a time: each of the blank's forms found.
      {"a pattern that begins with a blank", three_blanks, " B", 1, 47},
      {"a pattern that ends with one", three_blanks, "X ", 0, 46},
      {"blanks alone", std::string("a\0b c\xFF", 6) + std::string(20, '-'), " ", 1, 5},
      {"never across a line end", "abc\r\ndef\ncd\r\n", "cd", 9, 9},
      {"first and last byte", "x", "X", 0, 0},
      {"the whole document", "abc", "ABC", 0, 0},
      {"overlapping", "aaaa", "aa", 0, 2},
      {"none", "Hello\r\n", "bye", std::nullopt, std::nullopt},
      {"longer than the document", "ab", "abc", std::nullopt, std::nullopt},
  };
  for (const FindCase& c : cases) {
    pc::Stream doc = pc::MemoryStream(c.document, pc::StreamMode::kText);
    DocumentSearch search(doc);
    const SearchPattern pattern(c.pattern);
    const auto size = static_cast<int64_t>(c.document.size());
    EXPECT_EQ(search.First(pattern, 0, size, size), c.first) << c.name;
    EXPECT_EQ(search.Last(pattern, 0, size, size), c.last) << c.name;
  }
}

TEST(DocumentSearchTest, HoldsToTheSpanAskedFor) {
  const std::string text = "one two one two one";
  pc::Stream doc = pc::MemoryStream(text, pc::StreamMode::kText);
  DocumentSearch search(doc);
  const SearchPattern one("one");
  EXPECT_EQ(search.First(one, 8, 19, 19), 8);   // a match at `from` counts
  EXPECT_EQ(search.First(one, 9, 19, 19), 16);
  EXPECT_EQ(search.First(one, 9, 16, 19), std::nullopt);  // none starts before `to`
  EXPECT_EQ(search.First(one, 9, 17, 18), std::nullopt);  // runs past the text's end
  EXPECT_EQ(search.Last(one, 0, 16, 19), 8);
  EXPECT_EQ(search.Last(one, 0, 8, 19), 0);
  EXPECT_EQ(search.Last(one, 1, 8, 19), std::nullopt);
  EXPECT_EQ(search.First(SearchPattern(""), 0, 19, 19), std::nullopt);
  EXPECT_EQ(search.FindByte('t', 0, 19), 4);
  EXPECT_EQ(search.FindByte('t', 5, 19), 12);
  EXPECT_EQ(search.FindByte('t', 13, 19), std::nullopt);
  EXPECT_EQ(search.Size(), 19);
}

TEST(DocumentSearchTest, ReadErrorFindsNothing) {
  auto source = std::make_unique<pc::MemorySource>(std::string(1000, 'a') + "needle");
  source->FailReads(0, 2000);
  pc::Stream doc(std::move(source), pc::StreamMode::kText);
  DocumentSearch search(doc);
  EXPECT_EQ(search.First(SearchPattern("needle"), 0, 1006, 1006), std::nullopt);
  EXPECT_EQ(search.Last(SearchPattern("needle"), 0, 1006, 1006), std::nullopt);
}

// The block scan against the byte-at-a-time walk, over documents of a few letters in both cases,
// line ends and stray carriage returns, large enough to cross several blocks, from many places.
TEST(DocumentSearchTest, AgreesWithTheWalkAcrossBlocks) {
  std::mt19937 random(12);
  const std::string alphabet = Cp866("аАбБёЁ ") + "\xFF" + std::string("\r\n\0", 3);
  for (int round = 0; round < 6; ++round) {
    const bool stray_returns = round % 2 == 1;
    std::string text(700000 + 1000 * static_cast<size_t>(round), 'a');
    for (char& c : text) {
      c = alphabet[random() % (stray_returns ? alphabet.size() : alphabet.size() - 3)];
    }
    if (!stray_returns) {
      for (size_t i = 50; i < text.size(); i += 50 + random() % 40) text.replace(i, 2, "\r\n");
    }
    const std::string pattern_text = Cp866(round < 2 ? "аБ" : round < 4 ? "ёа Б" : "АаАа");
    const SearchPattern pattern(pattern_text);
    const std::vector<size_t> all = MatchesIn(text, pattern);
    ASSERT_FALSE(all.empty()) << round;
    pc::Stream doc = pc::MemoryStream(text, pc::StreamMode::kText);
    DocumentSearch search(doc);
    const auto size = static_cast<int64_t>(text.size());
    for (int probe = 0; probe < 40; ++probe) {
      const auto from = static_cast<int64_t>(random() % text.size());
      const auto after = std::lower_bound(all.begin(), all.end(), static_cast<size_t>(from));
      const std::optional<int64_t> want_first =
          after == all.end() ? std::nullopt : std::optional<int64_t>(*after);
      const std::optional<int64_t> want_last =
          after == all.begin() ? std::nullopt : std::optional<int64_t>(*(after - 1));
      EXPECT_EQ(search.First(pattern, from, size, size), want_first) << round << " " << from;
      EXPECT_EQ(search.Last(pattern, 0, from, size), want_last) << round << " " << from;
    }
    // Matches that straddle a block's edge, forward and back.
    constexpr int64_t kBlock = DocumentSearch::kBlockBytes;
    for (size_t k = 0; k < all.size(); k += all.size() / 50 + 1) {
      const auto at = static_cast<int64_t>(all[k]);
      for (int64_t before_edge = 1; before_edge < static_cast<int64_t>(pattern.size()) + 2;
           ++before_edge) {
        const int64_t from = at - (kBlock - before_edge);
        if (from < 0) continue;
        EXPECT_EQ(search.First(pattern, from, size, size),
                  static_cast<int64_t>(*std::lower_bound(all.begin(), all.end(), from)))
            << round << " " << at;
        const int64_t to = at + kBlock + before_edge;
        if (to > size) continue;
        const auto last = std::lower_bound(all.begin(), all.end(), to) - 1;
        EXPECT_EQ(search.Last(pattern, 0, to, size), static_cast<int64_t>(*last))
            << round << " " << at;
      }
    }
  }
}

}  // namespace
}  // namespace viewer
