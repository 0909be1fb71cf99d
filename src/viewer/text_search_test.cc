/*
 * Checks the document search on byte offsets into code page 866 text, from folding one byte up to
 * matches that run over line ends and block edges. Small tables with hand-counted offsets pin the
 * rules for case, blanks and line ends. MatchesIn, which works on the whole text in memory, then
 * serves as the reference that DocumentSearch's First and Last must agree with over a stream.
 * PiecesOfMatch, given a match's start, tells which bytes on each line belong to it. The random
 * documents come from a fixed seed, so a failure repeats on the next run.
 */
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

// Lets the cases be written as UTF-8 literals while the search sees one byte for each character,
// so offsets can be counted in letters. NextUtf8 moves `pos` on, which is why the loop has no step
// of its own. A character that the code page lacks fails the test and is left out of the result.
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
  // П and Р sit on either side of a gap: code page 866 keeps а to п at 0xA0-0xAF but р to я at
  // 0xE0-0xEF. So П (0x8F) moves by 0x20 and Р (0x90) by 0x50, and one offset for all capitals
  // would fail here. Ё, Є, Ї and Ў each stand right before their small letter, one apart.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"A", "a"}, {"Z", "z"}, {"А", "а"}, {"П", "п"}, {"Р", "р"}, {"Я", "я"},
      {"Ё", "ё"}, {"Є", "є"}, {"Ї", "ї"}, {"Ў", "ў"}, {"Ж", "ж"}, {"Ш", "ш"},
  };
  for (const auto& [upper, lower] : pairs) {
    // The cast matters where char is signed: a Cyrillic byte is above 0x7F and would otherwise
    // compare as a negative number.
    const auto u = static_cast<uint8_t>(Cp866(upper)[0]);
    const auto l = static_cast<uint8_t>(Cp866(lower)[0]);
    EXPECT_EQ(FoldCase(u), l) << upper;
    EXPECT_EQ(FoldCase(l), l) << lower;
  }
  // Ё is not Е, nor ё е.
  EXPECT_NE(FoldCase(static_cast<uint8_t>(Cp866("Ё")[0])), FoldCase(Cp866("Е")[0]));
  // Several of these are direct neighbours of the letter ranges, where a bound wrong by one shows:
  // @ and [ enclose A to Z, ` and { enclose a to z, and ░ follows п.
  for (const std::string other : {"1", "@", "[", "`", "{", "░", "═", "°", "№", " "}) {
    const auto b = static_cast<uint8_t>(Cp866(other)[0]);
    EXPECT_EQ(FoldCase(b), b) << other;
  }
  EXPECT_EQ(FoldCase(0), ' ');  // shown blank, found as a blank
  EXPECT_EQ(FoldCase('\r'), '\r');
  EXPECT_EQ(FoldCase(0xFF), ' ');  // the no-break space: shown blank, found as a blank
}

// Line breaks are dropped from the typed text rather than turned into blanks, so "a\r\nb" searches
// for "ab". text() keeps the case as typed, folded() is what gets compared, and a longer text is
// cut to kMaxSearchChars instead of being refused.
TEST(SearchPatternTest, KeepsSixtyCharactersAndNoLineBreaks) {
  EXPECT_EQ(SearchPattern(Cp866("СЛОВО")).folded(), Cp866("слово"));
  EXPECT_EQ(SearchPattern(Cp866("СЛОВО")).text(), Cp866("СЛОВО"));
  EXPECT_EQ(SearchPattern("a\r\nb").folded(), "ab");
  EXPECT_EQ(SearchPattern(std::string(70, 'x')).size(), kMaxSearchChars);
  EXPECT_TRUE(SearchPattern("").empty());
}

// `first` and `last` are the byte offsets where the first and the last match start; both are empty
// when nothing is to be found.
struct FindCase {
  const char* name;
  std::string document;
  std::string pattern;
  std::optional<int64_t> first;  // from 0 to the end
  std::optional<int64_t> last;
};

TEST(DocumentSearchTest, FindsWhatTheViewShows) {
  // The needle takes bytes 75 to 80, so a row of 80 columns would break before its last letter.
  // The document has no line end there, and the match must not notice.
  const std::string long_line = std::string(75, 'x') + "needle" + std::string(40, 'y');
  // The three forms of a blank stand at offsets 1, 24 and 47, with dashes between them. The length
  // 3 keeps the zero byte from ending the string, and "\xFF" is apart from "b" because b is a hex
  // digit and would join the escape.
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
    // The arguments are the pattern, the first start allowed, the end of the starts (itself
    // excluded) and the end of the text, which no match may pass. Here the whole document is open
    // to both.
    EXPECT_EQ(search.First(pattern, 0, size, size), c.first) << c.name;
    EXPECT_EQ(search.Last(pattern, 0, size, size), c.last) << c.name;
  }
}

// A phrase that a paragraph's wrap split over two lines. Every case gives every match in the
// document; the block search must find each from just before it, and the walk must agree.
struct LineEndCase {
  const char* name;
  std::string document;
  std::string pattern;
  std::vector<size_t> all;
};

// A run of blanks inside the pattern matches either exactly as many blanks within a line, or one
// line end with any blanks around it. An empty line or a line of blanks holds a second line end,
// so it breaks the phrase. Blanks at the pattern's own ends match blanks only, never a line end.
// Stray carriage returns are passed over.
TEST(DocumentSearchTest, ABlankInsideThePatternMatchesALineEnd) {
  const std::vector<LineEndCase> cases = {
      {"LF", "one two\nthree four\n", "two three", {4}},
      {"CR LF, any case", "one two\r\nthree four\r\n", "TWO THREE", {4}},
      {"the next line indented", "one two\r\n   three\r\n", "two three", {4}},
      {"blanks ending the first line", "one two  \r\nthree\r\n", "two three", {4}},
      {"several blanks typed, blanks on both sides", "one two \r\n  three\r\n", "two   three", {4}},
      {"several blanks typed match as many within a line", "two  three two three", "two  three",
       {0}},
      {"one blank typed is not two within a line", "two  three\r\n", "two three", {}},
      {"not over an empty line", "one two\r\n\r\nthree\r\n", "two three", {}},
      {"not over a line of blanks", "one two\r\n   \r\nthree\r\n", "two three", {}},
      {"over two line ends", "a\r\nb\r\nc\r\n", "a b c", {0}},
      {"within a line and over line ends, in order", "a a\r\na a\na", "a a", {0, 2, 5, 7}},
      {"a blank ending the pattern is no line end", "one two\r\nthree\r\n", "two ", {}},
      {"a blank starting the pattern is no line end", "one two\r\nthree\r\n", " three", {}},
      {"a blank at either end within a line", "one two three\r\n", " two ", {3}},
      {"nothing after the line end", "one two\r\n", "two three", {}},
      {"nothing but the line end", "two\r\n", "two ", {}},
      {"a carriage return inside the first line", "on\re two\r\nthree\r\n", "one two three", {0}},
      {"a carriage return starting the next line", "two\r\n\r three\r\n", "two three", {0}},
      {"a zero byte ending the first line", std::string("two\0\r\nthree\r\n", 12), "two three",
       {0}},
      {"0x1A is no blank", "two\x1A\r\nthree\r\n", "two three", {}},
      {"a line end is no letter", "twothree two\r\nthree", "two\r\nthree", {0}},
  };
  for (const LineEndCase& c : cases) {
    const SearchPattern pattern(c.pattern);
    // The table is held against the in-memory walk first, so a failure here and not below points
    // at the walk rather than the block search.
    EXPECT_EQ(MatchesIn(c.document, pattern), c.all) << c.name;
    pc::Stream doc = pc::MemoryStream(c.document, pc::StreamMode::kText);
    DocumentSearch search(doc);
    const auto size = static_cast<int64_t>(c.document.size());
    std::vector<size_t> forward;
    // Going on from one byte past the last start, not from the match's end, also finds matches
    // that overlap: "a a" in "a a\r\na a\na" is found at 0, 2, 5 and 7.
    for (auto at = search.First(pattern, 0, size, size); at;
         at = search.First(pattern, *at + 1, size, size)) {
      forward.push_back(static_cast<size_t>(*at));
    }
    EXPECT_EQ(forward, c.all) << c.name;
    std::vector<size_t> backward;
    // The end of the starts is excluded, so passing the match just found as `to` gives the one
    // before it without repeating it.
    for (auto at = search.Last(pattern, 0, size, size); at; at = search.Last(pattern, 0, *at, size)) {
      // Matches arrive last first; putting each in front leaves the list ascending, as in the
      // table.
      backward.insert(backward.begin(), static_cast<size_t>(*at));
    }
    EXPECT_EQ(backward, c.all) << c.name;
  }
}

// "two" starts at 4, its CR LF is at 7 and 8, and "three" takes 9 to 13, so the match ends at 14.
// A text end of 14 admits it and 13 cuts off the final "e". The limit on starts is separate: Last
// finds the match with `to` at 5, but not at 4.
TEST(DocumentSearchTest, AMatchOverALineEndStopsAtTheTextsEnd) {
  const std::string text = "one two\r\nthree\r\n";
  pc::Stream doc = pc::MemoryStream(text, pc::StreamMode::kText);
  DocumentSearch search(doc);
  const SearchPattern phrase("two three");
  EXPECT_EQ(search.First(phrase, 0, 16, 16), 4);
  EXPECT_EQ(search.First(phrase, 0, 16, 14), 4);  // ends by the text's end
  EXPECT_EQ(search.First(phrase, 0, 16, 13), std::nullopt);
  EXPECT_EQ(search.First(phrase, 0, 16, 9), std::nullopt);  // the next line is not the text's
  EXPECT_EQ(search.Last(phrase, 0, 16, 9), std::nullopt);
  EXPECT_EQ(search.First(phrase, 5, 16, 16), std::nullopt);
  EXPECT_EQ(search.Last(phrase, 0, 4, 16), std::nullopt);
  EXPECT_EQ(search.Last(phrase, 0, 5, 16), 4);
}

// A piece is a start and an end, the end excluded. In "one two \r\n  three" the pieces are 4-7 and
// 12-17: the blanks and the CR LF between them belong to neither. Blanks within a line stay in
// their piece, as does a carriage return amid the letters. A start where the pattern does not
// match, or one at the document's end, gives no pieces.
TEST(MatchPiecesTest, OnePieceForEachLineTheMatchRunsOver) {
  struct Case {
    const char* name;
    std::string document;
    std::string pattern;
    size_t start;
    std::vector<MatchPiece> pieces;
  };
  const std::vector<Case> cases = {
      {"within a line", "one two three", "two three", 4, {{4, 13}}},
      {"a carriage return inside", "one tw\ro", "two", 4, {{4, 8}}},
      {"over a line end with blanks", "one two \r\n  three", "two three", 4, {{4, 7}, {12, 17}}},
      {"over two", "a\nb\r\nc", "a b c", 0, {{0, 1}, {2, 3}, {5, 6}}},
      {"blanks within a line and a line end", "a b\nc", "a b c", 0, {{0, 3}, {4, 5}}},
      {"no match there", "one two", "two", 0, {}},
      {"past the end", "one", "one", 3, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PiecesOfMatch(c.document, c.start, SearchPattern(c.pattern)), c.pieces) << c.name;
  }
}

// A line end at the edge of the search's blocks: the match starts in one block and ends in the
// next, whether the edge falls before the line's last letter, in its CR LF or in the indent.
TEST(DocumentSearchTest, ALineEndAcrossABlocksEdge) {
  constexpr size_t kBlock = DocumentSearch::kBlockBytes;
  const SearchPattern phrase("Two Three");
  for (const std::string line_end : {"\n", "\r\n", "\r\n  ", "  \r\n"}) {
    // With shift 0 "two" ends two bytes before offset kBlock, with shift 2 exactly on it, and with
    // shift 5 it starts there. The steps between move the edge through the letters, the line end
    // and the blanks.
    for (size_t shift = 0; shift < 10; ++shift) {
      // "two" ends `shift` bytes before the edge, more or less, and the filler has no "t".
      const size_t at = kBlock - 5 + shift;
      std::string text(at, 'x');
      // Breaks the filler into lines of 70 letters, so that the phrase does not follow one huge
      // line.
      for (size_t i = 70; i < at; i += 71) text[i] = '\n';
      text += "two" + line_end + "three\r\n" + std::string(100, 'y');
      const auto size = static_cast<int64_t>(text.size());
      const std::string where = std::to_string(shift) + " " + std::to_string(line_end.size());
      // Makes sure that the phrase occurs once, at `at`, before the search is judged by it;
      // without that the checks below would mean nothing, so the test stops.
      ASSERT_EQ(MatchesIn(text, phrase), std::vector<size_t>{at}) << where;
      pc::Stream doc = pc::MemoryStream(text, pc::StreamMode::kText);
      DocumentSearch search(doc);
      const auto want = static_cast<int64_t>(at);
      EXPECT_EQ(search.First(phrase, 0, size, size), want) << where;
      EXPECT_EQ(search.First(phrase, want, size, size), want) << where;
      // Puts the match's start kBlock - 1 bytes after `from`, so that a block counted from there
      // holds just its first letter.
      EXPECT_EQ(search.First(phrase, want - static_cast<int64_t>(kBlock) + 1, size, size), want)
          << where;
      EXPECT_EQ(search.First(phrase, want + 1, size, size), std::nullopt) << where;
      EXPECT_EQ(search.Last(phrase, 0, size, size), want) << where;
      // The pair shows the excluded bound: `want + 1` still admits a match starting at `want`,
      // `want` does not.
      EXPECT_EQ(search.Last(phrase, 0, want + 1, size), want) << where;
      EXPECT_EQ(search.Last(phrase, 0, want, size), std::nullopt) << where;
      // The text ending right after "three", and a byte before it.
      const int64_t three_end = want + 3 + static_cast<int64_t>(line_end.size()) + 5;
      // The end adds up "two" (3), the line end and "three" (5): for "\r\n  " that is 12 bytes
      // after the start. One byte less must lose the match, though its start is still allowed.
      EXPECT_EQ(search.First(phrase, 0, size, three_end), want) << where;
      EXPECT_EQ(search.First(phrase, 0, size, three_end - 1), std::nullopt) << where;
    }
  }
}

// "one" stands at 0, 8 and 16, and "two" at 4 and 12, in 19 bytes. Each call moves one bound just
// onto or past one of these offsets.
TEST(DocumentSearchTest, HoldsToTheSpanAskedFor) {
  const std::string text = "one two one two one";
  pc::Stream doc = pc::MemoryStream(text, pc::StreamMode::kText);
  DocumentSearch search(doc);
  const SearchPattern one("one");
  EXPECT_EQ(search.First(one, 8, 19, 19), 8);   // a match at `from` counts
  EXPECT_EQ(search.First(one, 9, 19, 19), 16);
  EXPECT_EQ(search.First(one, 9, 16, 19), std::nullopt);  // none starts before `to`
  // The start at 16 is allowed here, but the match needs bytes up to 19 and the text ends at 18.
  EXPECT_EQ(search.First(one, 9, 17, 18), std::nullopt);  // runs past the text's end
  EXPECT_EQ(search.Last(one, 0, 16, 19), 8);
  EXPECT_EQ(search.Last(one, 0, 8, 19), 0);
  EXPECT_EQ(search.Last(one, 1, 8, 19), std::nullopt);
  // An empty pattern finds nothing, rather than matching at every offset.
  EXPECT_EQ(search.First(SearchPattern(""), 0, 19, 19), std::nullopt);
  EXPECT_EQ(search.FindByte('t', 0, 19), 4);
  EXPECT_EQ(search.FindByte('t', 5, 19), 12);
  EXPECT_EQ(search.FindByte('t', 13, 19), std::nullopt);
  EXPECT_EQ(search.Size(), 19);
}

TEST(DocumentSearchTest, ReadErrorFindsNothing) {
  auto source = std::make_unique<pc::MemorySource>(std::string(1000, 'a') + "needle");
  // The failing range covers the whole document of 1006 bytes, so the needle at 1000 is there but
  // cannot be read. It is set before the stream takes ownership of the source. A failed read must
  // come out as no match.
  source->FailReads(0, 2000);
  pc::Stream doc(std::move(source), pc::StreamMode::kText);
  DocumentSearch search(doc);
  EXPECT_EQ(search.First(SearchPattern("needle"), 0, 1006, 1006), std::nullopt);
  EXPECT_EQ(search.Last(SearchPattern("needle"), 0, 1006, 1006), std::nullopt);
}

// Short lines of a few letters and blanks, indented or ending in blanks (or a no-break space) now and then, with CR LF
// or LF, empty lines among them, and with stray carriage returns if asked: where phrases run over
// line ends in every way.
std::string ShortLines(std::mt19937& random, size_t size, bool stray_returns) {
  const std::string letters = Cp866("аАбБ");
  std::string text;
  // Whole lines are added until the size is reached or passed, and the cut at the end brings it to
  // exactly `size`, even in the middle of a line or a CR LF. Every draw from `random` shifts those
  // after it, so a draw added here changes all the documents that follow.
  while (text.size() < size) {
    if (random() % 4 == 0) text += std::string(random() % 3, ' ');
    for (size_t k = 1 + random() % 8; k > 0; --k) {
      text += random() % 3 == 0 ? ' ' : letters[random() % letters.size()];
      if (stray_returns && random() % 16 == 0) text += '\r';
    }
    if (random() % 4 == 0) text += random() % 2 == 0 ? std::string(random() % 3, ' ') : "\xFF";
    text += random() % 2 == 0 ? "\r\n" : "\n";
    if (random() % 10 == 0) text += "\r\n";
  }
  text.resize(size);
  return text;
}

// The block scan against the byte-at-a-time walk, over documents of a few letters in both cases,
// line ends and stray carriage returns, large enough to cross several blocks, from many places.
TEST(DocumentSearchTest, AgreesWithTheWalkAcrossBlocks) {
  std::mt19937 random(12);
  // The three bytes that make trouble, CR, LF and zero, come last on purpose: rounds without stray
  // returns draw from all but the last three. The explicit length keeps the zero byte in.
  const std::string alphabet = Cp866("аАбБёЁ ") + "\xFF" + std::string("\r\n\0", 3);
  for (int round = 0; round < 10; ++round) {
    const bool stray_returns = round % 2 == 1;
    std::string text(700000 + 1000 * static_cast<size_t>(round), 'a');
    if (round < 6) {
      for (char& c : text) {
        c = alphabet[random() % (stray_returns ? alphabet.size() : alphabet.size() - 3)];
      }
      if (!stray_returns) {
        // Overwrites two bytes with a CR LF every 50 to 89 bytes, so these rounds have orderly
        // lines and no lone CR or LF.
        for (size_t i = 50; i < text.size(); i += 50 + random() % 40) text.replace(i, 2, "\r\n");
      }
    } else {
      text = ShortLines(random, text.size(), stray_returns);
    }
    // One pattern for each round, in pairs: the even round runs it without stray returns, the odd
    // one with them. The last pair mixes two blanks and one, which differ within a line but not
    // over a line end.
    const char* const patterns[] = {"аБ", "аБ", "ёа Б", "ёа Б", "АаАа", "АаАа",
                                    "а б", "а б", "бб  а б", "бб  а б"};
    const SearchPattern pattern(Cp866(patterns[round]));
    const std::vector<size_t> all = MatchesIn(text, pattern);
    ASSERT_FALSE(all.empty()) << round;
    // Guards the test itself: a match in more than one piece runs over a line end, and these
    // rounds prove little unless there are many such matches.
    if (round >= 6) {
      const auto over_line_ends = std::count_if(all.begin(), all.end(), [&](size_t at) {
        return PiecesOfMatch(text, at, pattern).size() > 1;
      });
      ASSERT_GT(over_line_ends, 100) << round;
    }
    pc::Stream doc = pc::MemoryStream(text, pc::StreamMode::kText);
    DocumentSearch search(doc);
    const auto size = static_cast<int64_t>(text.size());
    for (int probe = 0; probe < 40; ++probe) {
      const auto from = static_cast<int64_t>(random() % text.size());
      // `all` is ascending, so `from` splits it: the match at or after `from` is what First must
      // give, and the one just before is what Last must give with `from` as its excluded end.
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
    // The step samples at most 50 matches, however many the document has, spread from its start to
    // its end.
    for (size_t k = 0; k < all.size(); k += all.size() / 50 + 1) {
      const auto at = static_cast<int64_t>(all[k]);
      for (int64_t before_edge = 1; before_edge < static_cast<int64_t>(pattern.size()) + 2;
           ++before_edge) {
        // Places the match `before_edge` bytes before the end of a block counted from `from`: with
        // 1 only its first byte is inside, and with larger values more of it is.
        const int64_t from = at - (kBlock - before_edge);
        if (from < 0) continue;
        // The match expected is often an earlier one than `at`, since `from` lies almost a block
        // back. It exists in any case, as `at` itself is not before `from`.
        EXPECT_EQ(search.First(pattern, from, size, size),
                  static_cast<int64_t>(*std::lower_bound(all.begin(), all.end(), from)))
            << round << " " << at;
        // The mirror image for the backward search: the match starts `before_edge` bytes ahead of
        // the last block counted back from `to`.
        const int64_t to = at + kBlock + before_edge;
        if (to > size) continue;
        // Stepping back by one is sound because `at` is before `to`, so the list has at least one
        // entry there.
        const auto last = std::lower_bound(all.begin(), all.end(), to) - 1;
        EXPECT_EQ(search.Last(pattern, 0, to, size), static_cast<int64_t>(*last))
            << round << " " << at;
      }
    }
  }
}

}  // namespace
}  // namespace viewer
