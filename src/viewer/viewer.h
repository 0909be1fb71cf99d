// The reader: start-up and data files, the contents screen, the chapter view, the help box.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "pc/stream.h"
#include "viewer/contents_table.h"  // buf_hed, the contents table
#include "viewer/page_text.h"  // p_text, the page buffer of the chapter view
#include "viewer/reading_place.h"
#include "viewer/text_search.h"

namespace viewer {

// Number of contents entries read at start-up.
extern uint32_t Num_glav;

// Puts the console on the installed machine: the machine shows its screen memory and sounds its
// bell.
void AttachConsole();

// Runs the whole program on the installed machine; returns the exit status.
int Run(int argc, char** argv);

// Every line of the contents file as an entry: the title up to its first zero byte, cut to 79
// characters (the rest of a longer line is dropped), blank-filled to 79, then a line feed.
ContentsTable ReadContents(pc::Stream& fhead);

// The offset table for `entries` chapters: entries + 1 little-endian signed 32-bit values, every
// one of them within the document of `document_size` bytes: a value missing from the file is the
// document's size, a negative one 0, one past the end the end. Values that decrease are kept (the
// chapter between them is empty).
std::vector<int32_t> ReadOffsets(pc::Stream& fkursor, uint32_t entries, int32_t document_size);

// The size of the document as stored, within what an offset can hold.
int32_t DocumentSize(pc::Stream& ftext);

// The contents screen: returns when the user presses Esc there.
void ContentsScreen(const ContentsTable& buf_hed, const std::vector<int32_t>& kursor,
                    pc::Stream& ftext);

// Where the chapter view opens when not at its top: at a match of a search, or with a row on top.
struct ChapterOpening {
  std::optional<SearchPattern> pattern;  // the text searched for; none: no match to show
  int64_t match = 0;                     // where the match starts
  int64_t top_row = 0;  // without a pattern: the row on top, or the last page's for a shorter chapter
};

// What Enter and F1 (or h) open from the contents screen: TextView and BoxHelpHeld, unless a test
// puts recorders in their place.
struct SubScreens {
  std::function<void(const std::vector<int32_t>&, int32_t, pc::Stream&)> text_view;
  std::function<void(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t)> box_help;
  // ReadChapters, where the chapter view may move on to other chapters and open at a match;
  // when none is given, Enter and a search open chapters with text_view.
  std::function<int32_t(const std::vector<int32_t>&, int32_t, pc::Stream&, const ChapterOpening*)>
      read_chapters;
  // Where the reader stopped in this book, for the key that goes back there; none given, or none
  // remembered: the key does nothing.
  std::function<std::optional<Place>()> recall;
};
void ContentsScreen(const ContentsTable& buf_hed, const std::vector<int32_t>& kursor,
                    pc::Stream& ftext, const SubScreens& sub_screens);

// Writes c num times with the attributed write, from (x, y) when both are above 0, else from the
// cursor.
void NumChrPrn(uint8_t x, uint8_t y, int32_t num, uint8_t c);

// Shows chapter poz full-screen until Esc; leaves a cleared screen.
void TextView(const std::vector<int32_t>& p_kursor, int32_t poz, pc::Stream& ftext);

// TextView, and the chapters ']' and '[' step to from there (the chapter count is the offset
// table's size less one); opened with `opening`'s match on the top row when one is given. Gives
// the chapter shown last.
int32_t ReadChapters(const std::vector<int32_t>& p_kursor, int32_t poz, pc::Stream& ftext,
                     const ChapterOpening* opening);

// Shows the framed help box while F1 is held and then until a keystroke of another key.
void BoxHelp(uint8_t x, uint8_t y, uint8_t x1, uint8_t y1, uint8_t c);

// The same box opened by the key with make code `key` (F1, or h where the terminal keeps F1 for
// itself): it stays while that key is held, and a keystroke of any other key closes it.
void BoxHelpHeld(uint8_t x, uint8_t y, uint8_t x1, uint8_t y1, uint8_t c, uint8_t key);

}  // namespace viewer
