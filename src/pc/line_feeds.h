// Line feeds found 64 bytes at a time with the widest vector instructions the processor has: the
// inner loop of the scan that indexes a chapter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace pc {

// Bytes a mask covers, a bit each, the first byte in the lowest bit.
constexpr size_t kLineFeedChunk = 64;

// Writes the line feeds of each 64-byte chunk of [p, p + 64 * chunks) to masks[0..] and returns
// the number of masks written. With `text`, it stops before the first chunk that holds a byte text
// mode reads its own way: a 0x1A, or a CR not followed by a line feed (one followed by a line feed
// only goes from the line's end). The byte after the last chunk is read too, so it must be there.
using LineFeedFinder = size_t (*)(const char* p, size_t chunks, bool text, uint64_t* masks);

// The quickest finder this processor can run.
LineFeedFinder BestLineFeedFinder();

// Every finder this processor can run, named, so that tests can hold them all to one answer.
std::vector<std::pair<const char*, LineFeedFinder>> LineFeedFinders();

}  // namespace pc
