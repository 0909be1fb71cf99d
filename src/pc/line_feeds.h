// Line feeds found, or counted, 64 bytes at a time with the widest vector instructions the
// processor has: the inner loop of the scan that indexes a chapter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace pc {

// The bytes the finders take at a time.
constexpr size_t kLineFeedChunk = 64;

struct LineFeeds {
  size_t chunks;  // chunks looked through
  size_t count;   // line feeds found in them
};

// For each line feed in [p, p + 64 * chunks), in order, writes where the line after it starts,
// counted from p - origin, to line_starts[0..], and says how many there are and how many chunks
// they come from. With `text`, it stops before the first chunk that holds a byte text mode reads
// its own way: a 0x1A, or a CR not followed by a line feed (one followed by a line feed only goes
// from the line's end). The byte after the last chunk is read too, so it must be there;
// `line_starts` needs room for 64 * chunks + kLineFeedSlack.
using LineFeedFinder = LineFeeds (*)(const char* p, size_t chunks, bool text, uint32_t origin,
                                     uint32_t* line_starts);
constexpr size_t kLineFeedSlack = 2;

// The quickest finder this processor can run.
LineFeedFinder BestLineFeedFinder();

// Every finder this processor can run, named, so that tests can hold them all to one answer.
std::vector<std::pair<const char*, LineFeedFinder>> LineFeedFinders();

// Lines counted rather than listed, for a reader that wants the starts of only a few rows: what a
// LineCounter found in the chunks it took.
struct LineCount {
  size_t chunks = 0;   // chunks taken, from the first
  uint64_t lines = 0;  // line feeds in them
  uint64_t rows = 0;   // rows of the lines those line feeds end, cut at `width` characters
  uint64_t carriage_returns = 0;  // CRs in those lines (text), the one before p included
  size_t next_line = 0;           // where the line after the last of them starts, from p
  bool special = false;           // a chunk it would take holds a byte text mode reads its own way
};

// Counts the lines of [p, p + 64 * chunks): the line feeds, and the rows of the lines they end, cut
// every `width` characters (at least 64) as rows are. The line the first of them ends began
// `behind` bytes before p. It takes the chunks in order, and stops before the first that would
// bring the rows past `most_rows`. With `text`, every line it counts must hold no byte text mode
// reads its own way (a 0x1A, or a CR not followed by a line feed): where one of the chunks it would
// take holds one, it takes none and says so (`special`), and the finder must go through them
// instead. The
// byte after the last chunk is read too, so it must be there, as must the `behind` bytes.
using LineCounter = LineCount (*)(const char* p, size_t chunks, size_t behind, size_t width,
                                  uint64_t most_rows, bool text);

// The counter to use on this processor: null where counting is no quicker than finding every line
// start. And every counter it can run, named, for the tests.
LineCounter BestLineCounter();
std::vector<std::pair<const char*, LineCounter>> LineCounters();

// For a 64-bit mask of line feeds, base + the number of each set bit appended to `offsets` at
// `count`; returns the new count.
size_t AppendLineFeeds(uint64_t mask, uint32_t base, uint32_t* offsets, size_t count);

}  // namespace pc
