// Frames for the user's terminal: the bytes that turn what it shows into what the program drew.
//
// The writer keeps its own picture of the terminal (cells, attributes in force, cursor) and
// sends only the difference, scrolling the terminal itself when rows moved as a whole. It knows
// the terminal only through the terminfo strings in FrameCapabilities, so it runs as well against
// an emulator in a test as against the real terminal.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"
#include "pc/terminal_cell.h"

namespace pc {

using CellRow = console::CellRow;
using CellRows = std::vector<CellRow>;

// --- Rows that moved ---

// Rows top to bottom (0-based, inclusive) scrolled by `amount`: > 0 moves their text up, < 0
// down; the rows the text uncovers come in blank. amount 0: no scroll.
struct RowShift {
  int top = 0;
  int bottom = -1;
  int amount = 0;

  friend bool operator==(const RowShift&, const RowShift&) = default;
};

// What mending each row costs, in any unit (the writer counts bytes): where it stands, from what
// the terminal shows there, and on a blank row a scroll brought in.
struct RowCosts {
  std::array<int, console::kMaxRows> in_place{};
  std::array<int, console::kMaxRows> from_blank{};
};

struct ShiftChoice {
  RowShift shift;
  int saving = 0;  // in_place costs the scroll makes unnecessary, less what its blank rows cost
};

// The scroll that saves the most when the terminal showing `shown` is to show `target`: a run of
// target rows that equal the shown rows `amount` below (or above) them, moved into place, with
// the rows it uncovers blank. Rows whose `known` is false hold nothing that could be moved.
// Returns amount 0 and saving 0 when no scroll saves anything.
ShiftChoice FindRowShift(const CellRows& shown, std::span<const bool> known,
                         const CellRows& target, const RowCosts& costs);

// The same with the costs asked for row by row, only for the rows a scroll would involve.
ShiftChoice FindRowShift(const CellRows& shown, std::span<const bool> known,
                         const CellRows& target, const std::function<int(int row)>& in_place,
                         const std::function<int(int row)>& from_blank);

// The same with the cost of a row counted in cells to write, all rows known; a blank row is
// spaces in light grey on black, as the PC clears the screen.
ShiftChoice FindRowShift(const CellRows& shown, const CellRows& target);

// --- The terminal ---

// The terminfo strings a frame is made of, parameterised ones unexpanded; empty where the
// terminal lacks one. Padding ($<...>) is taken out by LoadFrameCapabilities().
struct FrameCapabilities {
  std::string cursor_address;        // cup (required)
  std::string cursor_home;           // home
  std::string carriage_return;       // cr
  std::string cursor_down;           // cud1
  std::string column_address;        // hpa
  std::string row_address;           // vpa
  std::string clear_screen;          // clear
  std::string clear_to_eol;          // el
  std::string erase_chars;           // ech
  std::string change_scroll_region;  // csr
  std::string scroll_forward;        // ind
  std::string scroll_reverse;        // ri
  std::string parm_index;            // indn
  std::string parm_rindex;           // rin
  std::string delete_line;           // dl1
  std::string insert_line;           // il1
  std::string parm_delete_line;      // dl
  std::string parm_insert_line;      // il
  std::string exit_attribute_mode;   // sgr0
  std::string set_foreground;        // setaf
  std::string set_background;        // setab
  std::string enter_bold;            // bold
  std::string enter_blink;           // blink
  std::string enter_reverse;         // rev
  std::string cursor_invisible;      // civis
  std::string cursor_normal;         // cnorm
  std::string enter_am_mode;         // smam
  std::string exit_am_mode;          // rmam
  bool back_colour_erase = false;    // bce: erasing fills with the current background
  bool auto_margins = false;         // am
  bool eat_newline_glitch = false;   // xenl: the last column leaves the cursor there
  ColourCaps colours;
};

// The capabilities of the terminal terminfo was set up for (setupterm must have succeeded).
FrameCapabilities LoadFrameCapabilities();

// What gives the whole screen back its scrolling whatever the terminal's size by the time it
// arrives, for a terminal whose csr is the usual DECSTBM: that sequence without its numbers.
// Empty for any other csr, whose whole-screen region depends on the size.
std::string RegionResetAtAnySize(const std::string& change_scroll_region);

// Each byte's glyph in the terminal's encoding.
struct GlyphBytes {
  std::array<char, 4> bytes{};
  uint8_t size = 0;
};
using GlyphEncoding = std::array<GlyphBytes, 256>;
// `encode` gives a glyph's bytes (at most 4; longer ones show as '?').
GlyphEncoding EncodeGlyphs(const GlyphTable& glyphs,
                           const std::function<std::string(char32_t)>& encode);
// The glyphs in UTF-8, as a UTF-8 terminal shows them, every one a column wide: the table the
// locale's functions would build there, made without them.
GlyphEncoding Utf8GlyphEncoding();

// --- Frames ---

class FrameWriter {
 public:
  FrameWriter(FrameCapabilities caps, const GlyphEncoding& glyphs);

  // The terminal's size (at least 80 columns for Render). Everything it shows is forgotten: the
  // next frame starts by clearing it.
  void Forget(int rows, int columns);

  // Appends the bytes that make the terminal show `target` (cells, cursor place and visibility).
  // Nothing at all when it already does. The screen's 80 columns are centred on a wider terminal
  // ((columns - 80) / 2 blank columns on its left); its rows go from the top, those the terminal
  // lacks left out, and terminal rows below the screen's stay blank.
  void Render(const console::Screen& target, std::string& out);

  // A cleared terminal with `text` (in the terminal's encoding, no wider than the terminal) at
  // the top, and the cursor hidden; for a terminal too small for the screen.
  void RenderNotice(std::string_view text, std::string& out);

 private:
  // The attributes in force on the terminal. A colour of kUnknownColour is the terminal's own.
  struct Pen {
    uint8_t fg = 0;
    uint8_t bg = 0;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    friend bool operator==(const Pen&, const Pen&) = default;
  };
  static constexpr uint8_t kUnknownColour = 0xFF;

  bool ErasesTo(uint8_t attr) const;
  bool ErasesToEndOfLine(uint8_t attr) const;
  // A row's glyph bytes before each of its cells, and where its erasable tail starts: what
  // the costs of writing it are worked out from.
  struct RowBytes {
    std::array<uint16_t, console::kColumns + 1> before;
    int tail;
  };
  void MeasureRow(const CellRow& row, RowBytes& bytes) const;
  int RowCost(const CellRow& from, bool from_known, const CellRow& to,
              const RowBytes& bytes) const;
  int TailStart(const CellRow& row) const;
  int BlankRun(const CellRow& row, int x, int end) const;
  // Clears the terminal, in the screen's plain colours or in the terminal's own.
  void ClearAll(std::string& out, bool in_own_colours = false);
  // A scroll's bytes, where it leaves the cursor (-1: not known), the scroll region it leaves
  // set (kept_top -1: none, the whole screen scrolls), and what it costs with the move to the
  // rows it uncovers, which are written next.
  struct ScrollPlan {
    std::string bytes;
    int cursor_y = -1;
    int cursor_x = -1;
    int kept_top = -1;
    int kept_bottom = -1;
    size_t cost = 0;
  };
  std::optional<ScrollPlan> PlanScroll(const RowShift& shift) const;
  // The cheapest scroll with rows first to last scrolling on the terminal (its scroll region, or
  // the whole screen) and the cursor at (from_y, from_x); none if the rows are not inside them.
  std::optional<ScrollPlan> PlanInRegion(const RowShift& shift, int first, int last, int from_y,
                                         int from_x) const;
  const std::string& RegionOf(int top, int bottom) const;  // csr(top, bottom)
  void ApplyScroll(const RowShift& shift);
  void DrawRow(int y, const CellRow& target, int tail, std::string& out);
  void PutCell(int y, int x, const console::Cell& cell, std::string& out);
  // Cells x to end - 1 of the row, the cursor at x: as PutCell one after another.
  void PutCells(int y, int x, int end, const CellRow& target, std::string& out);
  // Cells in a row mostly share their attribute: the one set last needs nothing.
  void SetPen(uint8_t attr, std::string& out) {
    if (pen_attr_ != attr) SetPenFor(attr, out);
  }
  void SetPenFor(uint8_t attr, std::string& out);
  void MoveTo(int y, int x, std::string& out);
  // The cheapest move there, good until the next one is asked for.
  std::string_view Move(int from_y, int from_x, int y, int x) const;
  std::string MoveBytes(int from_y, int from_x, int y, int x) const;
  void ShowCursor(const console::Screen& target, std::string& out);

  FrameCapabilities caps_;
  std::array<Pen, 256> looks_{};  // by attribute byte
  GlyphEncoding glyphs_{};        // by character byte
  std::array<uint8_t, 256> glyph_sizes_{};  // the same, their sizes alone
  // Terminfo strings with a parameter, each expanded the first time it is used: a frame needs
  // few of them, and expanding them all would cost the start-up more than the frames. Only the
  // ones used take room: a string for every parameter would fill some fifty kilobytes that the
  // start-up has to touch.
  template <size_t N>
  class Expanded {
   public:
    template <typename Make>
    const std::string& Get(size_t i, Make&& make) const {
      if (slot_[i] == 0) {
        values_.push_back(std::make_unique<std::string>(make()));
        slot_[i] = static_cast<uint16_t>(values_.size());
      }
      return *values_[slot_[i] - 1];
    }
    // Forgets them all, for strings that depend on the terminal's size.
    void Clear() {
      slot_.fill(0);
      values_.clear();
    }

   private:
    mutable std::array<uint16_t, N> slot_{};  // 1 + the index in values_; 0: not yet expanded
    // Each string on its own, so that one kept stays where it is when others are added.
    mutable std::vector<std::unique_ptr<std::string>> values_;
  };
  const std::string& Foreground(int c) const;  // setaf(c), empty past the colours there are
  const std::string& Background(int c) const;  // setab(c)
  // Columns are the screen's: the terminal's less left_.
  const std::string& RowStart(int y) const;    // cup(y, left_)
  const std::string& RowMove(int y) const;     // vpa(y)
  const std::string& ColumnMove(int x) const;  // hpa(left_ + x)
  const std::string& EraseChars(int n) const;  // ech(n)
  // Scrolls, deletes and inserts of n lines, the shorter of one string and n of a single one.
  const std::string& ScrollsUp(int n) const;
  const std::string& ScrollsDown(int n) const;
  const std::string& Deletes(int n) const;
  const std::string& Inserts(int n) const;
  Expanded<16> foregrounds_;
  Expanded<8> backgrounds_;
  Expanded<console::kMaxRows> row_starts_;
  Expanded<console::kMaxRows> row_moves_;
  Expanded<console::kColumns> column_moves_;
  Expanded<console::kColumns + 1> erase_chars_;
  Expanded<console::kMaxRows> scrolls_up_;
  Expanded<console::kMaxRows> scrolls_down_;
  Expanded<console::kMaxRows> deletes_;
  Expanded<console::kMaxRows> inserts_;
  std::string next_line_;     // cr cud1, with no left margin
  std::string region_reset_;  // csr(0, rows - 1)
  // The last scroll region asked for, csr(region_top_, region_bottom_).
  mutable std::string region_;
  mutable int region_top_ = -1;
  mutable int region_bottom_ = -1;
  // Whether a scroll region may stay set between frames: only where it can be put back on the
  // way out whatever the size (RegionResetAtAnySize()), and not where writing a region's last
  // column would scroll it (automatic margins without the newline glitch).
  bool keeps_region_ = false;
  // The scroll region left set on the terminal, rows kept_top_ to kept_bottom_; -1: none. It
  // stays until a scroll needs another, or the terminal is cleared. Frames write in it as on the
  // whole screen: cursor addresses ignore it, and no move goes down from its bottom row.
  int kept_top_ = -1;
  int kept_bottom_ = -1;
  // The rows the last scroll moved: the same rows scrolled again are taken for scrolling that
  // goes on there (a chapter read line after line), which a region left set makes cheap.
  int last_scroll_top_ = -1;
  int last_scroll_bottom_ = -1;
  // cup(y, x) at the terminal's row y and column x, for the last places gone to.
  const std::string& CursorAddress(int y, int x) const;
  struct AddressSeen {
    int y = -1;
    int x = -1;
    std::string bytes;
  };
  mutable std::array<AddressSeen, 16> addresses_;

  int rows_ = console::kRows;           // the terminal's
  int columns_ = console::kColumns;     // the terminal's
  int picture_rows_ = console::kRows;   // the rows drawn: the terminal's, at most kMaxRows
  int left_ = 0;                        // blank terminal columns left of the screen
  bool whole_ = true;  // nothing on the terminal is known: clear it first
  CellRows shown_ = CellRows(console::kRows);  // picture_rows_ rows
  std::array<bool, console::kMaxRows> known_{};
  // Hashes of the shown rows, kept from the frame before, when shown_hashed_.
  std::array<uint64_t, console::kMaxRows> shown_hash_{};
  bool shown_hashed_ = false;
  std::vector<RowBytes> target_bytes_;  // by row, for the frame being made
  std::optional<Pen> pen_;
  int pen_attr_ = -1;  // the attribute pen_ was set for, or -1
  int cursor_y_ = -1;  // -1: not known
  int cursor_x_ = -1;
  std::optional<bool> cursor_visible_;
};

}  // namespace pc
