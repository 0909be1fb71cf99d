// Line feeds found 64 bytes at a time with the widest vector instructions the processor has: the
// inner loop of the scan that indexes a chapter.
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

// For a 64-bit mask of line feeds, base + the number of each set bit appended to `offsets` at
// `count`; returns the new count.
size_t AppendLineFeeds(uint64_t mask, uint32_t base, uint32_t* offsets, size_t count);

}  // namespace pc
