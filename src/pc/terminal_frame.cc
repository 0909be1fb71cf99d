// Frames for the user's terminal: row shifts, terminfo strings and the difference of two screens.
#include "pc/terminal_frame.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

#include "console/codepage.h"
#include "pc/terminal_terminfo.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pc {
namespace {

using console::Cell;
using console::kColumns;
using console::kMaxRows;
using console::kRows;

constexpr uint8_t kPlainAttribute =
    console::Attribute(console::Colour::kLightGrey, console::Colour::kBlack);
constexpr Cell kBlank{' ', kPlainAttribute};
constexpr CellRow kBlankRow = [] {
  CellRow row;
  row.fill(kBlank);
  return row;
}();
// What a move costs when the cheapest cannot be worked out: a cursor address is about this long.
constexpr int kMoveCost = 4;

static_assert(sizeof(CellRow) == 2 * kColumns, "rows are compared as bytes");

// Sets bit x of differ (cells 0 to 63 in the first word, the rest in the second) where cell x
// of a and b differ, and clears it where they are the same.
void DifferingCells(const CellRow& a, const CellRow& b, uint64_t differ[2]) {
  static_assert(kColumns % 8 == 0 && kColumns <= 128, "rows are compared eight cells at a time");
  differ[0] = differ[1] = 0;
  for (int x = 0; x < kColumns; x += 8) {
#if defined(__SSE2__)
    const __m128i same = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&a[x])),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(&b[x])));
    const auto equal =
        static_cast<uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(same, _mm_setzero_si128())));
    const uint64_t eight = ~equal & 0xFF;
#else
    uint64_t eight = 0;
    for (int i = 0; i < 8; ++i) eight |= uint64_t{!(a[x + i] == b[x + i])} << i;
#endif
    differ[x / 64] |= eight << (x % 64);
  }
}

// Sets bit x of `bits` where cell x of the row, as character | attribute << 8, has `value` in
// the bits of `mask`, and clears the others.
void MatchingCells(const CellRow& row, uint16_t mask, uint16_t value, uint64_t bits[2]) {
  bits[0] = bits[1] = 0;
  for (int x = 0; x < kColumns; x += 8) {
#if defined(__SSE2__)
    const __m128i cells = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&row[x])),
                                        _mm_set1_epi16(static_cast<int16_t>(mask)));
    const __m128i found = _mm_cmpeq_epi16(cells, _mm_set1_epi16(static_cast<int16_t>(value)));
    const auto eight =
        static_cast<uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(found, _mm_setzero_si128())));
#else
    uint64_t eight = 0;
    for (int i = 0; i < 8; ++i) {
      const auto cell = static_cast<uint16_t>(row[x + i].ch | row[x + i].attr << 8);
      eight |= uint64_t{(cell & mask) == value} << i;
    }
#endif
    bits[x / 64] |= eight << (x % 64);
  }
}

// The first cell from x on whose bit is set, or `end` if none is before it.
int NextCell(const uint64_t bits[2], int x, int end) {
  while (x < end) {
    const uint64_t rest = bits[x >> 6] >> (x & 63);
    if (rest != 0) return std::min(x + std::countr_zero(rest), end);
    x = (x | 63) + 1;
  }
  return end;
}

bool SameRow(const CellRow& a, const CellRow& b) {
  return std::memcmp(a.data(), b.data(), sizeof(CellRow)) == 0;
}

// Equal rows hash alike, and a row differing from another in one word never does; rows that
// differ more rarely collide, which costs only a comparison. Multiplying carries every bit
// upwards: the top bits are the ones to take.
uint64_t RowHash(const CellRow& row) {
  uint64_t hash = 0xcbf29ce484222325ull;
  const auto* bytes = reinterpret_cast<const unsigned char*>(row.data());
#pragma GCC unroll 20
  for (size_t i = 0; i < sizeof(CellRow); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    hash = (hash ^ word) * 0x9e3779b97f4a7c15ull;
  }
  return hash;
}

std::string Repeated(const std::string& s, int times) {
  std::string out;
  if (s.empty()) return out;
  out.reserve(s.size() * static_cast<size_t>(times));
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// The shorter of a parameterised string and a single one repeated; empty if neither exists.
std::string Repeat(const std::string& parm, const std::string& single, int times) {
  std::string with_parm = parm.empty() ? std::string() : ExpandCapability(parm, times);
  std::string repeated = Repeated(single, times);
  if (with_parm.empty()) return repeated;
  if (repeated.empty() || with_parm.size() < repeated.size()) return with_parm;
  return repeated;
}

}  // namespace

ShiftChoice FindRowShift(const CellRows& shown, std::span<const bool> known,
                         const CellRows& target, const RowCosts& costs) {
  return FindRowShift(
      shown, known, target, [&](int y) { return costs.in_place[y]; },
      [&](int y) { return costs.from_blank[y]; });
}

namespace {

using RowHashes = std::array<uint64_t, kMaxRows>;

// The search itself, over hashes of the rows. Only amounts by which some target row equals a
// shown one can make a run, so only those are looked at, in the order of the full search, which
// keeps its choice among runs that save alike.
// A run of target rows [start, end] that equal the shown rows `amount` below (or above) them.
struct Run {
  int amount;
  int start;
  int end;
};

// Every run, in the order the search weighs them. Only amounts by which some target row equals
// a shown one can make a run, so only those are looked at.
template <typename Visit>
void ForEachRun(const CellRows& shown, std::span<const bool> known,
                const CellRows& target, const RowHashes& shown_hash, const RowHashes& target_hash,
                Visit&& visit) {
  // Target row y equals shown row y + amount.
  auto matches = [&](int y, int amount) {
    const int from = y + amount;
    return known[from] && target_hash[y] == shown_hash[from] && SameRow(target[y], shown[from]);
  };
  const int rows = std::min(static_cast<int>(target.size()), kMaxRows);
  std::array<bool, 2 * kMaxRows> candidate{};  // by amount + rows
  bool any = false;
  // The known shown rows by hash, in chains from a table twice as long as the rows, so that
  // each target row meets only the shown rows that may equal it.
  int bits = 1;
  while ((1 << bits) < 2 * rows) ++bits;
  auto bucket = [bits](uint64_t hash) { return static_cast<size_t>(hash >> (64 - bits)); };
  std::array<int16_t, 4 * kMaxRows> first;  // by bucket: the first shown row, or -1
  std::array<int16_t, kMaxRows> next;       // by shown row: the next in its chain, or -1
  std::fill_n(first.begin(), size_t{1} << bits, int16_t{-1});
  for (int from = rows - 1; from >= 0; --from) {
    if (!known[from]) continue;
    int16_t& head = first[bucket(shown_hash[from])];
    next[from] = head;
    head = static_cast<int16_t>(from);
  }
  for (int y = 0; y < rows; ++y) {
    for (int from = first[bucket(target_hash[y])]; from >= 0; from = next[from]) {
      if (from != y && target_hash[y] == shown_hash[from]) {
        candidate[from - y + rows] = true;
        any = true;
      }
    }
  }
  if (!any) return;
  for (int distance = 1; distance < rows; ++distance) {
    for (const int amount : {distance, -distance}) {
      if (!candidate[amount + rows]) continue;
      const int first = std::max(0, -amount);
      const int last = std::min(rows - 1, rows - 1 - amount);
      int y = first;
      while (y <= last) {
        if (!matches(y, amount)) {
          ++y;
          continue;
        }
        const int start = y;
        while (y <= last && matches(y, amount)) ++y;
        visit(Run{amount, start, y - 1});
      }
    }
  }
}

RowShift ShiftOf(const Run& run) {
  return run.amount > 0 ? RowShift{run.start, run.end + run.amount, run.amount}
                        : RowShift{run.start + run.amount, run.end, run.amount};
}

// What a run's scroll saves besides its moved rows: the rows it uncovers come in blank.
template <typename InPlace, typename FromBlank>
int BlankSaving(const Run& run, InPlace&& in_place, FromBlank&& from_blank) {
  const int blank_first = run.amount > 0 ? run.end + 1 : run.start + run.amount;
  const int blank_last = run.amount > 0 ? run.end + run.amount : run.start - 1;
  int saving = 0;
  for (int b = blank_first; b <= blank_last; ++b) saving += in_place(b) - from_blank(b);
  return saving;
}

// The search itself, over hashes of the rows, keeping the first of the runs that save the most.
template <typename InPlace, typename FromBlank>
ShiftChoice SearchShifts(const CellRows& shown, std::span<const bool> known,
                         const CellRows& target, const RowHashes& shown_hash,
                         const RowHashes& target_hash, InPlace&& in_place,
                         FromBlank&& from_blank) {
  ShiftChoice best;
  ForEachRun(shown, known, target, shown_hash, target_hash, [&](const Run& run) {
    int saving = BlankSaving(run, in_place, from_blank);
    for (int y = run.start; y <= run.end; ++y) saving += in_place(y);
    if (saving > best.saving) {
      best.saving = saving;
      best.shift = ShiftOf(run);
    }
  });
  return best;
}

}  // namespace

ShiftChoice FindRowShift(const CellRows& shown, std::span<const bool> known,
                         const CellRows& target, const std::function<int(int)>& in_place,
                         const std::function<int(int)>& from_blank) {
  RowHashes shown_hash{};
  RowHashes target_hash{};
  const int rows = std::min(static_cast<int>(target.size()), kMaxRows);
  for (int y = 0; y < rows; ++y) {
    shown_hash[y] = RowHash(shown[y]);
    target_hash[y] = RowHash(target[y]);
  }
  return SearchShifts(shown, known, target, shown_hash, target_hash, in_place, from_blank);
}

ShiftChoice FindRowShift(const CellRows& shown, const CellRows& target) {
  RowCosts costs;
  const int rows = std::min(static_cast<int>(target.size()), kMaxRows);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < kColumns; ++x) {
      costs.in_place[y] += shown[y][x] == target[y][x] ? 0 : 1;
      costs.from_blank[y] += target[y][x] == kBlank ? 0 : 1;
    }
  }
  std::array<bool, kMaxRows> known;
  known.fill(true);
  return FindRowShift(shown, known, target, costs);
}

FrameCapabilities LoadFrameCapabilities() {
  // One loop over a table: an assignment written out for each would be some ten kilobytes of
  // code, all of it run at start-up, where every page of code touched costs memory.
  static constexpr std::pair<const char*, std::string FrameCapabilities::*> kStrings[] = {
      {"cup", &FrameCapabilities::cursor_address},
      {"home", &FrameCapabilities::cursor_home},
      {"cr", &FrameCapabilities::carriage_return},
      {"cud1", &FrameCapabilities::cursor_down},
      {"hpa", &FrameCapabilities::column_address},
      {"vpa", &FrameCapabilities::row_address},
      {"clear", &FrameCapabilities::clear_screen},
      {"el", &FrameCapabilities::clear_to_eol},
      {"ech", &FrameCapabilities::erase_chars},
      {"csr", &FrameCapabilities::change_scroll_region},
      {"ind", &FrameCapabilities::scroll_forward},
      {"ri", &FrameCapabilities::scroll_reverse},
      {"indn", &FrameCapabilities::parm_index},
      {"rin", &FrameCapabilities::parm_rindex},
      {"dl1", &FrameCapabilities::delete_line},
      {"il1", &FrameCapabilities::insert_line},
      {"dl", &FrameCapabilities::parm_delete_line},
      {"il", &FrameCapabilities::parm_insert_line},
      {"sgr0", &FrameCapabilities::exit_attribute_mode},
      {"setaf", &FrameCapabilities::set_foreground},
      {"setab", &FrameCapabilities::set_background},
      {"bold", &FrameCapabilities::enter_bold},
      {"blink", &FrameCapabilities::enter_blink},
      {"rev", &FrameCapabilities::enter_reverse},
      {"civis", &FrameCapabilities::cursor_invisible},
      {"cnorm", &FrameCapabilities::cursor_normal},
      {"smam", &FrameCapabilities::enter_am_mode},
      {"rmam", &FrameCapabilities::exit_am_mode},
  };
  FrameCapabilities caps;
  for (const auto& [name, field] : kStrings) caps.*field = TerminfoString(name);
  caps.back_colour_erase = TerminfoFlag("bce");
  caps.auto_margins = TerminfoFlag("am");
  caps.eat_newline_glitch = TerminfoFlag("xenl");
  const int colours = TerminfoNumber("colors");
  if (!caps.set_foreground.empty() && !caps.set_background.empty()) {
    caps.colours.colours = colours >= 16 ? 16 : colours >= 8 ? 8 : 0;
  }
  return caps;
}

std::string RegionResetAtAnySize(const std::string& change_scroll_region) {
  if (change_scroll_region.empty()) return {};
  for (const int rows : {24, 100}) {
    if (ExpandCapability(change_scroll_region, 0, rows - 1) !=
        "\x1b[1;" + std::to_string(rows) + "r") {
      return {};
    }
  }
  // Both margins left out are the screen's first and last rows.
  return "\x1b[r";
}

GlyphEncoding Utf8GlyphEncoding() {
  GlyphEncoding encoding{};
  for (int byte = 0; byte < 256; ++byte) {
    std::string bytes;
    console::AppendUtf8(bytes, console::GlyphOf(static_cast<uint8_t>(byte)));
    std::memcpy(encoding[byte].bytes.data(), bytes.data(), bytes.size());
    encoding[byte].size = static_cast<uint8_t>(bytes.size());
  }
  return encoding;
}

GlyphEncoding EncodeGlyphs(const GlyphTable& glyphs,
                           const std::function<std::string(char32_t)>& encode) {
  GlyphEncoding encoding{};
  for (size_t byte = 0; byte < glyphs.size(); ++byte) {
    std::string bytes = encode(glyphs[byte]);
    if (bytes.empty() || bytes.size() > encoding[byte].bytes.size()) bytes = "?";
    std::memcpy(encoding[byte].bytes.data(), bytes.data(), bytes.size());
    encoding[byte].size = static_cast<uint8_t>(bytes.size());
  }
  return encoding;
}

FrameWriter::FrameWriter(FrameCapabilities caps, const GlyphEncoding& glyphs)
    : caps_(std::move(caps)), glyphs_(glyphs) {
  for (int attr = 0; attr < 256; ++attr) {
    const CellLook look = LookOf(Cell{' ', static_cast<uint8_t>(attr)}, caps_.colours, {});
    Pen& pen = looks_[attr];
    const bool colours = caps_.colours.colours != 0;
    pen.fg = colours ? look.fg : kUnknownColour;
    pen.bg = colours ? look.bg : kUnknownColour;
    pen.bold = look.bold;
    pen.blink = look.blink;
    pen.reverse = look.reverse;
  }
  for (int ch = 0; ch < 256; ++ch) glyph_sizes_[ch] = glyphs_[ch].size;
  keeps_region_ = !RegionResetAtAnySize(caps_.change_scroll_region).empty() &&
                  (caps_.eat_newline_glitch || !caps_.auto_margins);
  Forget(kRows, kColumns);
}

void FrameWriter::Forget(int rows, int columns) {
  shown_hashed_ = false;
  const int left = columns > kColumns ? (columns - kColumns) / 2 : 0;
  // Moves to a column are the screen's columns less the margin on the terminal's left.
  if (left != left_) {
    row_starts_.Clear();
    column_moves_.Clear();
  }
  rows_ = rows;
  columns_ = columns;
  picture_rows_ = std::clamp(rows, 1, kMaxRows);
  left_ = left;
  CellRow blank;
  blank.fill(kBlank);
  shown_.assign(static_cast<size_t>(picture_rows_), blank);
  whole_ = true;
  known_.fill(false);
  pen_.reset();
  pen_attr_ = -1;
  cursor_y_ = cursor_x_ = -1;
  cursor_visible_.reset();
  // The terminal's region is not known either: the clear the next frame starts with resets it.
  kept_top_ = kept_bottom_ = -1;
  last_scroll_top_ = last_scroll_bottom_ = -1;
  // A carriage return goes to the terminal's first column, which is the screen's only without a
  // margin.
  next_line_ = caps_.carriage_return.empty() || caps_.cursor_down.empty() || left_ != 0
                   ? std::string()
                   : caps_.carriage_return + caps_.cursor_down;
  region_reset_ = ExpandCapability(caps_.change_scroll_region, 0, std::max(rows - 1, 0));
}

// Whether erasing with the pen set for `attr` leaves exactly a space in that attribute: a
// terminal that erases to its own colours does so only where the PC's colours are not shown.
bool FrameWriter::ErasesTo(uint8_t attr) const {
  const Pen& look = looks_[attr];
  if (look.bold || look.blink || look.reverse) return false;
  return caps_.colours.colours == 0 || caps_.back_colour_erase;
}

// el erases to the terminal's right edge: past the screen's last column only blanks of the
// colour around the screen may go.
bool FrameWriter::ErasesToEndOfLine(uint8_t attr) const {
  return !caps_.clear_to_eol.empty() && ErasesTo(attr) &&
         (columns_ == kColumns || looks_[attr] == looks_[kPlainAttribute]);
}

// Where the blanks at the end of `row` that one erase can make begin; kColumns if none.
int FrameWriter::TailStart(const CellRow& row) const {
  const Cell last = row[kColumns - 1];
  if (last.ch != ' ' || !ErasesTo(last.attr)) return kColumns;
  if (!ErasesToEndOfLine(last.attr) && caps_.erase_chars.empty()) return kColumns;
#if defined(__SSE2__)
  // Eight cells at a time from the end, to the last that is not the blank.
  int16_t blank;
  std::memcpy(&blank, &last, sizeof blank);
  const __m128i blanks = _mm_set1_epi16(blank);
  for (int x = kColumns - 8; x >= 0; x -= 8) {
    const __m128i same =
        _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&row[x])), blanks);
    const auto others = static_cast<unsigned>(
        ~_mm_movemask_epi8(_mm_packs_epi16(same, _mm_setzero_si128())) & 0xFF);
    if (others != 0) return x + std::bit_width(others);
  }
  return 0;
#else
  int start = kColumns - 1;
  while (start > 0 && row[start - 1] == last) --start;
  return start;
#endif
}

void FrameWriter::MeasureRow(const CellRow& row, RowBytes& bytes) const {
  unsigned sum = 0;
#pragma GCC unroll 16
  for (int x = 0; x < kColumns; ++x) {
    bytes.before[x] = static_cast<uint16_t>(sum);
    sum += glyph_sizes_[row[x].ch];
  }
  bytes.before[kColumns] = static_cast<uint16_t>(sum);
  bytes.tail = TailStart(row);
}

// About what DrawRow() writes to turn `from` into `to`: the cells that differ, a move to the
// first, and between runs of them the cells already right or a move past them, whichever is less.
int FrameWriter::RowCost(const CellRow& from, bool from_known, const CellRow& to,
                         const RowBytes& bytes) const {
  if (from_known && SameRow(from, to)) return 0;
  const int tail = bytes.tail;
  // The cells that differ, as bits: cells 0 to 63, then 64 to 79.
  uint64_t differ[2] = {~uint64_t{0}, ~uint64_t{0} >> (128 - kColumns)};
  if (from_known) DifferingCells(from, to, differ);
  auto before = [](int x) { return x >= 64 ? ~uint64_t{0} : (uint64_t{1} << x) - 1; };
  const uint64_t in_tail[2] = {differ[0] & ~before(tail),
                               differ[1] & ~before(std::max(tail - 64, 0))};
  const uint64_t ahead[2] = {differ[0] & before(tail), differ[1] & before(std::max(tail - 64, 0))};
  int cost = 0;
  if ((ahead[0] | ahead[1]) != 0) {
    // A move to the first cell that differs, every cell from there to the last one that does,
    // less what the runs of cells already right between them cost beyond a move past them.
    const int first = ahead[0] != 0 ? std::countr_zero(ahead[0]) : 64 + std::countr_zero(ahead[1]);
    const int last = ahead[1] != 0 ? 127 - std::countl_zero(ahead[1]) : 63 - std::countl_zero(ahead[0]);
    cost = kMoveCost + bytes.before[last + 1] - bytes.before[first];
    const uint64_t right[2] = {~differ[0], ~differ[1]};
    for (int x = NextCell(right, first, last); x < last;) {
      const int end = NextCell(differ, x, last);
      cost -= std::max(bytes.before[end] - bytes.before[x] - kMoveCost, 0);
      x = NextCell(right, end, last);
    }
  }
  if ((in_tail[0] | in_tail[1]) != 0) cost += kMoveCost;
  return cost;
}

void FrameWriter::Render(const console::Screen& target, std::string& out) {
  // The screen's rows by the terminal's: those it lacks blank, those past the terminal left out.
  // Only while a resize is being followed do the two differ.
  const CellRows* rows = &target.cells;
  CellRows fitted;
  if (target.rows() != picture_rows_) {
    CellRow blank;
    blank.fill(kBlank);
    fitted = target.cells;
    fitted.resize(static_cast<size_t>(picture_rows_), blank);
    rows = &fitted;
  }
  const CellRows& cells = *rows;
  RowHashes target_hash;
  bool hashed = false;
  // Rows known to show their target row already, which need no drawing.
  std::array<bool, kMaxRows> settled{};
  // What writing each target row costs, measured when first asked for.
  std::array<bool, kMaxRows> measured{};
  if (target_bytes_.size() < static_cast<size_t>(picture_rows_)) {
    target_bytes_.resize(static_cast<size_t>(picture_rows_));
  }
  auto bytes_of = [&](int y) -> const RowBytes& {
    if (!measured[y]) {
      MeasureRow(cells[y], target_bytes_[y]);
      measured[y] = true;
    }
    return target_bytes_[y];
  };
  if (whole_) {
    ClearAll(out);
  } else {
    // A scroll brings blank rows in the plain colours, or, on a terminal whose erase gives its
    // own colours, rows that must be written over in full. Costs are worked out only for the
    // rows a possible scroll involves.
    // Only the rows that changed are hashed anew; the others hash as the rows shown there.
    bool any = false;
    hashed = true;
    for (int y = 0; y < picture_rows_; ++y) {
      settled[y] = known_[y] && SameRow(shown_[y], cells[y]);
      const bool same = shown_hashed_ && settled[y];
      if (!shown_hashed_) shown_hash_[y] = RowHash(shown_[y]);
      target_hash[y] = same ? shown_hash_[y] : RowHash(cells[y]);
      any = any || !known_[y] || !same;
    }
    std::array<int, kMaxRows> in_place;
    std::array<int, kMaxRows> from_blank;
    std::fill_n(in_place.begin(), picture_rows_, -1);
    std::fill_n(from_blank.begin(), picture_rows_, -1);
    auto in_place_cost = [&](int y) {
      if (in_place[y] < 0) {
        in_place[y] = settled[y] ? 0 : RowCost(shown_[y], known_[y], cells[y], bytes_of(y));
      }
      return in_place[y];
    };
    const bool blank_known = ErasesTo(kPlainAttribute);
    auto from_blank_cost = [&](int y) {
      if (from_blank[y] < 0) {
        from_blank[y] = RowCost(kBlankRow, blank_known, cells[y], bytes_of(y));
      }
      return from_blank[y];
    };
    // The usual frame after a key has one run (the text moved by a line or a page). Each row it
    // moves has changed, so mending it in place would cost at least a move: when that much
    // already pays for the scroll, the scroll is taken as the full search would take it,
    // without working out what each row would cost.
    int runs = 0;
    Run only{};
    if (any) {
      ForEachRun(shown_, known_, cells, shown_hash_, target_hash, [&](const Run& run) {
        if (runs++ == 0) only = run;
      });
    }
    std::optional<ScrollPlan> plan;
    RowShift shift;
    if (runs == 1) {
      int at_least = BlankSaving(only, in_place_cost, from_blank_cost);
      for (int y = only.start; y <= only.end; ++y) at_least += settled[y] ? 0 : kMoveCost;
      if (at_least > 0) {
        shift = ShiftOf(only);
        plan = PlanScroll(shift);
        if (plan && static_cast<int>(plan->bytes.size()) >= at_least) plan.reset();
      }
    }
    if (!plan && runs > 0) {
      const ShiftChoice choice = SearchShifts(shown_, known_, cells, shown_hash_,
                                              target_hash, in_place_cost, from_blank_cost);
      if (choice.shift.amount != 0) {
        shift = choice.shift;
        plan = PlanScroll(shift);
        if (plan && static_cast<int>(plan->bytes.size()) >= choice.saving) plan.reset();
      }
    }
    if (plan) {
      // The rows it brings in take the pen's background only where the erase gives it.
      if (blank_known) SetPen(kPlainAttribute, out);
      out += plan->bytes;
      cursor_y_ = plan->cursor_y;
      cursor_x_ = plan->cursor_x;
      kept_top_ = plan->kept_top;
      kept_bottom_ = plan->kept_bottom;
      last_scroll_top_ = shift.top;
      last_scroll_bottom_ = shift.bottom;
      ApplyScroll(shift);
      // The rows it moved show their target rows; those it uncovered are to be looked at.
      const int moved_first = shift.amount > 0 ? shift.top : shift.top - shift.amount;
      const int moved_last = shift.amount > 0 ? shift.bottom - shift.amount : shift.bottom;
      for (int y = shift.top; y <= shift.bottom; ++y) {
        settled[y] = y >= moved_first && y <= moved_last;
      }
    }
  }
  for (int y = 0; y < picture_rows_; ++y) {
    if (!settled[y]) DrawRow(y, cells[y], bytes_of(y).tail, out);
  }
  ShowCursor(target, out);
  // Every row now shows its target row.
  if (hashed) {
    std::copy_n(target_hash.begin(), picture_rows_, shown_hash_.begin());
  } else {
    for (int y = 0; y < picture_rows_; ++y) shown_hash_[y] = RowHash(shown_[y]);
  }
  shown_hashed_ = true;
}

void FrameWriter::RenderNotice(std::string_view text, std::string& out) {
  // A terminal without back-colour erase clears to its own colours whatever the pen: the notice
  // then takes them too, so that the window is of one colour.
  const bool own_colours = caps_.colours.colours != 0 && !ErasesTo(kPlainAttribute);
  ClearAll(out, own_colours);
  // At the terminal's top left, left of any margin.
  if (cursor_y_ != 0 || cursor_x_ != -left_) {
    out += caps_.cursor_home.empty() ? ExpandCapability(caps_.cursor_address, 0, 0)
                                     : caps_.cursor_home;
  }
  out.append(text);
  if (cursor_visible_ != false) out += caps_.cursor_invisible;
  cursor_visible_ = false;
  cursor_y_ = cursor_x_ = -1;
  // Whatever is drawn next starts from a cleared terminal again.
  whole_ = true;
  known_.fill(false);
}

void FrameWriter::ClearAll(std::string& out, bool in_own_colours) {
  shown_hashed_ = false;
  // The region a frame left set goes; a terminal just taken over, or continued after a stop,
  // may still have someone else's.
  if (!region_reset_.empty()) {
    out += region_reset_;
    cursor_y_ = cursor_x_ = -1;
  }
  kept_top_ = kept_bottom_ = -1;
  if (in_own_colours) {
    out += caps_.exit_attribute_mode;
    pen_.reset();  // the terminal's own colours, which no attribute stands for
    pen_attr_ = -1;
  } else {
    SetPen(kPlainAttribute, out);
  }
  const bool cleared = !caps_.clear_screen.empty();
  if (cleared) {
    out += caps_.clear_screen;
    cursor_y_ = 0;
    cursor_x_ = -left_;  // the terminal's first column
  }
  const bool blank = cleared && ErasesTo(kPlainAttribute);
  for (int y = 0; y < picture_rows_; ++y) {
    shown_[y].fill(kBlank);
    known_[y] = blank;
  }
  whole_ = false;
}

std::optional<FrameWriter::ScrollPlan> FrameWriter::PlanInRegion(const RowShift& shift, int first,
                                                                 int last, int from_y,
                                                                 int from_x) const {
  const int n = std::abs(shift.amount);
  const int top = shift.top;
  const int bottom = shift.bottom;
  const bool up = shift.amount > 0;
  if (top < first || bottom > last) return std::nullopt;
  // Each way is at most two moves, each followed by a string; they are weighed by their sizes
  // and only the cheapest is written out, since a scroll is planned on every key.
  struct Step {
    int from_y, from_x, y, x;
    const std::string* then;
  };
  struct Way {
    std::array<Step, 2> steps;
    int count;
    int cursor_y, cursor_x;
  };
  std::optional<Way> best;
  size_t best_cost = 0;
  // The rows it uncovers are written next, from the first of them on. A way that costs the same
  // as the best so far takes its place when `on_a_tie`.
  const int uncovered = up ? bottom - n + 1 : top;
  auto move = [&](int move_from_y, int move_from_x, int move_y, int move_x) {
    const bool there = move_from_y == move_y && move_from_x == move_x && move_y >= 0;
    return there ? std::string_view() : Move(move_from_y, move_from_x, move_y, move_x);
  };
  auto consider = [&](const Way& way, bool on_a_tie) {
    size_t strings = 0;
    for (int i = 0; i < way.count; ++i) strings += way.steps[i].then->size();
    // The strings alone may cost more already, without working out the moves.
    if (best && (strings > best_cost || (strings == best_cost && !on_a_tie))) return;
    size_t cost = strings + move(way.cursor_y, way.cursor_x, uncovered, 0).size();
    for (int i = 0; i < way.count; ++i) {
      const Step& step = way.steps[i];
      cost += move(step.from_y, step.from_x, step.y, step.x).size();
    }
    if (!best || cost < best_cost || (cost == best_cost && on_a_tie)) {
      best = way;
      best_cost = cost;
    }
  };

  // The terminal's own scrolling, at the edge that scrolls: a line feed at the bottom, a reverse
  // one at the top, each leaving the cursor where it is. A string that scrolls many lines at once
  // is not relied on to leave it anywhere.
  const std::string& scrolls = up ? ScrollsUp(n) : ScrollsDown(n);
  if (!scrolls.empty() && top == first && bottom == last) {
    const int edge = up ? bottom : top;
    const bool single = n == 1 && scrolls == (up ? caps_.scroll_forward : caps_.scroll_reverse);
    consider({{{{from_y, from_x, edge, 0, &scrolls}}}, 1, single ? edge : -1, single ? 0 : -1},
             false);
  }

  // Deleting lines pulls up what is below, to the region's bottom; inserting pushes it back
  // down. Done at column 0, either way the cursor ends on the line it was on, at column 0; in a
  // screen with a margin on its left, at a column not relied on (terminals differ). Where they
  // cost the same as scrolling, they are taken.
  const std::string& deletes = Deletes(n);
  const std::string& inserts = Inserts(n);
  const int after_x = left_ == 0 ? 0 : -1;
  const bool below = bottom < last;  // rows under the ones that move that must come back
  const int back = bottom - n + 1;   // where they come back from, or go
  if (up && !deletes.empty() && (!below || !inserts.empty())) {
    if (below) {
      consider({{{{from_y, from_x, top, 0, &deletes}, {top, after_x, back, 0, &inserts}}},
                2,
                back,
                after_x},
               true);
    } else {
      consider({{{{from_y, from_x, top, 0, &deletes}}}, 1, top, after_x}, true);
    }
  }
  if (!up && !inserts.empty() && (!below || !deletes.empty())) {
    if (below) {
      consider({{{{from_y, from_x, back, 0, &deletes}, {back, after_x, top, 0, &inserts}}},
                2,
                top,
                after_x},
               true);
    } else {
      consider({{{{from_y, from_x, top, 0, &inserts}}}, 1, top, after_x}, true);
    }
  }
  if (!best) return std::nullopt;
  ScrollPlan plan{{}, best->cursor_y, best->cursor_x};
  plan.cost = best_cost;
  for (int i = 0; i < best->count; ++i) {
    const Step& step = best->steps[i];
    plan.bytes += move(step.from_y, step.from_x, step.y, step.x);
    plan.bytes += *step.then;
  }
  return plan;
}

const std::string& FrameWriter::RegionOf(int top, int bottom) const {
  if (region_top_ != top || region_bottom_ != bottom) {
    // Scrolling goes on in the same place key after key: the last region is kept expanded.
    region_ = ExpandCapability(caps_.change_scroll_region, top, bottom);
    region_top_ = top;
    region_bottom_ = bottom;
  }
  return region_;
}

std::optional<FrameWriter::ScrollPlan> FrameWriter::PlanScroll(const RowShift& shift) const {
  const int top = shift.top;
  const int bottom = shift.bottom;
  // Plans are weighed by what they cost, but for a region left set: by what the scrolls after
  // it will cost, with the region already there.
  std::optional<ScrollPlan> best;
  size_t best_weight = 0;
  auto consider = [&](std::optional<ScrollPlan> plan, size_t weight) {
    if (plan && (!best || weight < best_weight)) {
      best = std::move(plan);
      best_weight = weight;
    }
  };
  auto plain = [&](std::optional<ScrollPlan> plan) {
    const size_t weight = plan ? plan->cost : 0;
    consider(std::move(plan), weight);
  };

  // On the terminal as it is: rows inside the region left set scroll there; others need the
  // whole screen's region back first, which leaves the cursor nowhere known.
  const bool kept = kept_top_ >= 0;
  if (!kept || (top >= kept_top_ && bottom <= kept_bottom_)) {
    if (auto plan = PlanInRegion(shift, kept ? kept_top_ : 0, kept ? kept_bottom_ : rows_ - 1,
                                 cursor_y_, cursor_x_)) {
      plan->kept_top = kept_top_;
      plan->kept_bottom = kept_bottom_;
      plain(std::move(plan));
    }
  } else if (!region_reset_.empty()) {
    if (auto plan = PlanInRegion(shift, 0, rows_ - 1, -1, -1)) {
      plan->bytes.insert(0, region_reset_);
      plan->cost += region_reset_.size();
      plain(std::move(plan));
    }
  }
  if (region_reset_.empty()) return best;

  // A region of just these rows.
  const bool whole = top == 0 && bottom == rows_ - 1;
  const bool there = kept && kept_top_ == top && kept_bottom_ == bottom;
  const bool repeated = top == last_scroll_top_ && bottom == last_scroll_bottom_;
  const bool keep = keeps_region_ && repeated;
  if (whole || there) return best;
  // Set and put back in one frame, a region costs its two strings at least.
  if (!keep && best && best->bytes.size() <= 2 * region_reset_.size()) return best;
  // Where it is set the cursor may go anywhere (to the top left, on most terminals).
  std::optional<ScrollPlan> inside = PlanInRegion(shift, top, bottom, -1, -1);
  if (!inside) return best;
  const std::string& region = RegionOf(top, bottom);
  // Put back at once, the cursor's place is not known either.
  const int uncovered = shift.amount > 0 ? bottom - shift.amount + 1 : top;
  const std::string once = region + inside->bytes + region_reset_;
  plain(ScrollPlan{once, -1, -1, -1, -1, once.size() + Move(-1, -1, uncovered, 0).size()});
  if (keep) {
    const std::optional<ScrollPlan> going_on =
        PlanInRegion(shift, top, bottom, cursor_y_, cursor_x_);
    consider(ScrollPlan{region + inside->bytes, inside->cursor_y, inside->cursor_x, top, bottom},
             going_on->cost);
  }
  return best;
}

void FrameWriter::ApplyScroll(const RowShift& shift) {
  const bool blank_known = ErasesTo(kPlainAttribute);
  auto blank_row = [&](int y) {
    shown_[y] = kBlankRow;
    known_[y] = blank_known;
  };
  // The rows that stay on the terminal move in one go, a line down's 23 rows of cells as one
  // copy.
  const int n = std::abs(shift.amount);
  const int moved = shift.bottom - shift.top + 1 - n;
  const int to = shift.amount > 0 ? shift.top : shift.top + n;
  const int from = shift.amount > 0 ? shift.top + n : shift.top;
  static_assert(std::is_trivially_copyable_v<CellRow>);
  std::memmove(&shown_[static_cast<size_t>(to)], &shown_[static_cast<size_t>(from)],
               static_cast<size_t>(moved) * sizeof(CellRow));
  std::memmove(&known_[static_cast<size_t>(to)], &known_[static_cast<size_t>(from)],
               static_cast<size_t>(moved) * sizeof(bool));
  const int blank_first = shift.amount > 0 ? shift.bottom - n + 1 : shift.top;
  for (int y = blank_first; y < blank_first + n; ++y) blank_row(y);
}

void FrameWriter::DrawRow(int y, const CellRow& target, int tail, std::string& out) {
  const bool known = known_[y];
  CellRow& shown = shown_[y];
  if (known && SameRow(shown, target)) return;
  // The cells that differ, as bits, and those already right.
  uint64_t differ[2] = {~uint64_t{0}, ~uint64_t{0} >> (128 - kColumns)};
  if (known) DifferingCells(shown, target, differ);
  const uint64_t same[2] = {~differ[0], ~differ[1] & (~uint64_t{0} >> (128 - kColumns))};
  // Where blanks to erase may begin: at a blank that differs, with blanks after it and eight
  // cells on, for fewer are never erased.
  uint64_t starts[2] = {0, 0};
  if (!caps_.erase_chars.empty()) {
    uint64_t spaces[2];
    MatchingCells(target, 0x00FF, ' ', spaces);
    auto down = [&](int k, int word) {
      return word == 0 ? spaces[0] >> k | spaces[1] << (64 - k) : spaces[1] >> k;
    };
    for (int word = 0; word < 2; ++word) {
      starts[word] = spaces[word] & differ[word] & down(1, word) & down(2 * kMoveCost, word);
    }
  }
  const bool any_starts = (starts[0] | starts[1]) != 0;

  bool erase = NextCell(differ, tail, kColumns) < kColumns;
  // A short tail costs less written out than erased.
  if (erase && kColumns - tail <= kMoveCost) {
    tail = kColumns;
    erase = false;
  }

  int x = NextCell(differ, 0, tail);
  while (x < tail) {
    MoveTo(y, x, out);
    // The cells from here to x go out in one write when the run of them ends: at blanks to
    // erase, at cells already right that are cheaper moved past, or at the tail.
    const int from = x;
    int blanks = 0;
    int resume = tail;  // where the cells after the run begin
    for (;;) {
      // Cells that differ, from x to the next one already right.
      const int end = NextCell(same, x, tail);
      if (any_starts) {
        while ((x = NextCell(starts, x, end)) < end && (blanks = BlankRun(target, x, tail)) == 0) {
          ++x;
        }
        if (blanks > 0) break;
      }
      x = end;
      if (x == tail) break;
      // Cells already right: written over when that is cheaper than moving past them. With the
      // cells before them written the cursor stands at x and the pen is the last cell's.
      const int next = NextCell(differ, x, tail);
      if (next == tail && !erase) break;
      // Along the row the cheapest move is a column address, where the terminal has one.
      const std::string& column = ColumnMove(next);
      const int move =
          static_cast<int>(!column.empty() ? column.size() : Move(y, x, y, next).size());
      const uint8_t pen_attr = target[x - 1].attr;
      const Pen& pen = looks_[pen_attr];
      int gap_cost = 0;
      for (int g = x; g < next && gap_cost <= move; ++g) {
        gap_cost += glyph_sizes_[target[g].ch];
        if (target[g].attr != pen_attr && looks_[target[g].attr] != pen) gap_cost += kMoveCost * 4;
      }
      if (gap_cost > move) {
        resume = next;
        break;
      }
      x = next;
      if (x == tail) break;
    }
    PutCells(y, from, x, target, out);
    if (blanks > 0) {
      // Erased in one go; the cursor stays, so what follows needs a move.
      SetPen(target[x].attr, out);
      out += EraseChars(blanks);
      std::copy_n(target.begin() + x, blanks, shown.begin() + x);
      x += blanks;
    } else {
      x = resume;
    }
    x = NextCell(differ, x, tail);
  }
  if (erase) {
    const uint8_t attr = target[kColumns - 1].attr;
    SetPen(attr, out);
    MoveTo(y, tail, out);
    out += ErasesToEndOfLine(attr) ? caps_.clear_to_eol
                                   : EraseChars(kColumns - tail);
    for (int e = tail; e < kColumns; ++e) shown[e] = target[e];
  }
  known_[y] = true;
}

// How many blanks from x on (before `end`) are cheaper erased than written; 0 if none.
int FrameWriter::BlankRun(const CellRow& row, int x, int end) const {
  const Cell first = row[x];
  // Fewer than 2 * kMoveCost + 1 blanks are never erased: most blanks go at a glance.
  if (first.ch != ' ' || x + 2 * kMoveCost >= end || row[x + 1] != first ||
      row[x + 2 * kMoveCost] != first) {
    return 0;
  }
  if (caps_.erase_chars.empty() || !ErasesTo(first.attr)) return 0;
  int n = 1;
  while (x + n < end && row[x + n] == first) ++n;
  if (n <= 2 * kMoveCost) return 0;
  const int cost = static_cast<int>(EraseChars(n).size()) + kMoveCost;
  return n > cost ? n : 0;
}

const std::string& FrameWriter::Foreground(int c) const {
  const int colours = caps_.colours.colours >= 16 ? 16 : caps_.colours.colours;
  return foregrounds_.Get(static_cast<size_t>(c), [&] {
    return c < colours ? ExpandCapability(caps_.set_foreground, c) : std::string();
  });
}

const std::string& FrameWriter::Background(int c) const {
  return backgrounds_.Get(static_cast<size_t>(c), [&] {
    return c < std::min(caps_.colours.colours, 8) ? ExpandCapability(caps_.set_background, c)
                                                  : std::string();
  });
}

const std::string& FrameWriter::RowStart(int y) const {
  return row_starts_.Get(static_cast<size_t>(y),
                         [&] { return ExpandCapability(caps_.cursor_address, y, left_); });
}

const std::string& FrameWriter::RowMove(int y) const {
  return row_moves_.Get(static_cast<size_t>(y),
                        [&] { return ExpandCapability(caps_.row_address, y); });
}

const std::string& FrameWriter::ColumnMove(int x) const {
  return column_moves_.Get(static_cast<size_t>(x),
                           [&] { return ExpandCapability(caps_.column_address, left_ + x); });
}

const std::string& FrameWriter::EraseChars(int n) const {
  return erase_chars_.Get(static_cast<size_t>(n),
                          [&] { return ExpandCapability(caps_.erase_chars, n); });
}

const std::string& FrameWriter::ScrollsUp(int n) const {
  return scrolls_up_.Get(static_cast<size_t>(n),
                         [&] { return Repeat(caps_.parm_index, caps_.scroll_forward, n); });
}

const std::string& FrameWriter::ScrollsDown(int n) const {
  return scrolls_down_.Get(static_cast<size_t>(n),
                           [&] { return Repeat(caps_.parm_rindex, caps_.scroll_reverse, n); });
}

const std::string& FrameWriter::Deletes(int n) const {
  return deletes_.Get(static_cast<size_t>(n),
                      [&] { return Repeat(caps_.parm_delete_line, caps_.delete_line, n); });
}

const std::string& FrameWriter::Inserts(int n) const {
  return inserts_.Get(static_cast<size_t>(n),
                      [&] { return Repeat(caps_.parm_insert_line, caps_.insert_line, n); });
}

void FrameWriter::PutCells(int y, int x, int end, const CellRow& target, std::string& out) {
  if (x == end) return;
  // The terminal's last cell, where writing may scroll, goes on its own; it ends the row.
  const bool last_cell = y == rows_ - 1 && left_ + end - 1 == columns_ - 1;
  const int plain_end = last_cell ? end - 1 : end;
  std::array<char, 4 * kColumns> glyphs;
  size_t size = 0;
  for (int i = x; i < plain_end;) {
    // The cells from i on that share its attribute, under one pen.
    const uint8_t attr = target[i].attr;
    if (attr != pen_attr_) {
      out.append(glyphs.data(), size);
      size = 0;
      SetPenFor(attr, out);
    }
    uint64_t others[2];
    MatchingCells(target, 0xFF00, static_cast<uint16_t>(attr << 8), others);
    others[0] = ~others[0];
    others[1] = ~others[1];
    for (const int span_end = NextCell(others, i + 1, plain_end); i < span_end; ++i) {
      const GlyphBytes& glyph = glyphs_[target[i].ch];
      std::memcpy(glyphs.data() + size, glyph.bytes.data(), sizeof glyph.bytes);
      size += glyph.size;
    }
  }
  out.append(glyphs.data(), size);
  std::copy(target.begin() + x, target.begin() + plain_end, shown_[y].begin() + x);
  cursor_x_ += plain_end - x;
  if (left_ + cursor_x_ >= columns_) cursor_y_ = cursor_x_ = -1;
  if (last_cell) PutCell(y, end - 1, target[end - 1], out);
}

void FrameWriter::PutCell(int y, int x, const Cell& cell, std::string& out) {
  shown_[y][x] = cell;
  const bool last_cell = y == rows_ - 1 && left_ + x == columns_ - 1;
  const bool wraps_there = caps_.auto_margins && !caps_.eat_newline_glitch;
  if (last_cell && wraps_there) {
    // Writing there would scroll the whole terminal. Without a way to stop that the cell goes
    // unshown (it is taken as shown, so it is not tried again every frame).
    if (caps_.exit_am_mode.empty() || caps_.enter_am_mode.empty()) return;
    SetPen(cell.attr, out);
    out += caps_.exit_am_mode;
    out.append(glyphs_[cell.ch].bytes.data(), glyphs_[cell.ch].size);
    out += caps_.enter_am_mode;
    cursor_y_ = cursor_x_ = -1;
    return;
  }
  SetPen(cell.attr, out);
  out.append(glyphs_[cell.ch].bytes.data(), glyphs_[cell.ch].size);
  // After the last column the cursor waits to wrap, or has wrapped: either way, move it anew.
  if (left_ + ++cursor_x_ >= columns_) cursor_y_ = cursor_x_ = -1;
}

void FrameWriter::SetPenFor(uint8_t attr, std::string& out) {
  const Pen& want = looks_[attr];
  pen_attr_ = attr;
  if (pen_ && *pen_ == want) return;
  Pen now;
  // Attributes only go off all together.
  if (!pen_ || (pen_->bold && !want.bold) || (pen_->blink && !want.blink) ||
      (pen_->reverse && !want.reverse)) {
    out += caps_.exit_attribute_mode;
    now = Pen{kUnknownColour, kUnknownColour, false, false, false};
    if (caps_.colours.colours == 0) now.fg = now.bg = want.fg;
  } else {
    now = *pen_;
  }
  if (want.bold && !now.bold) out += caps_.enter_bold;
  if (want.blink && !now.blink) out += caps_.enter_blink;
  if (want.reverse && !now.reverse) out += caps_.enter_reverse;
  if (caps_.colours.colours != 0) {
    if (now.fg != want.fg) out += Foreground(want.fg);
    if (now.bg != want.bg) out += Background(want.bg);
  }
  pen_ = want;
}

std::string_view FrameWriter::Move(int from_y, int from_x, int y, int x) const {
  const bool in_screen = y < picture_rows_ && x < kColumns;
  // The terminal's first column, where home and a carriage return go, is the screen's only
  // without a margin.
  const bool first_column = x == 0 && left_ == 0;
  std::string_view best;
  auto consider = [&](std::string_view candidate) {
    if (!candidate.empty() && (best.empty() || candidate.size() < best.size())) best = candidate;
  };
  if (y == 0 && first_column) consider(caps_.cursor_home);
  if (in_screen && x == 0) consider(RowStart(y));
  if (from_y >= 0) {
    if (from_y == y) {
      if (first_column) consider(caps_.carriage_return);
      if (in_screen) consider(ColumnMove(x));
    }
    if (from_x == x && in_screen) consider(RowMove(y));
    // The line below, never past the bottom, where moving down would scroll, nor from the
    // bottom of a region left set, where a line feed scrolls the region and other moves down
    // stop.
    if (y == from_y + 1 && y < rows_ && from_y != kept_bottom_) {
      if (from_x == x) consider(caps_.cursor_down);
      if (x == 0) consider(next_line_);
    }
  }
  // A cursor address carries both coordinates: never shorter than the moves above.
  if (best.empty()) best = CursorAddress(y, left_ + x);
  return best;
}

const std::string& FrameWriter::CursorAddress(int y, int x) const {
  // The same few places are gone to frame after frame: the status line, the row a scroll
  // brings in. Expanding the string costs far more than keeping it.
  AddressSeen& seen = addresses_[static_cast<size_t>(y * 7 + x) % addresses_.size()];
  if (seen.y != y || seen.x != x) {
    seen.bytes = ExpandCapability(caps_.cursor_address, y, x);
    seen.y = y;
    seen.x = x;
  }
  return seen.bytes;
}

std::string FrameWriter::MoveBytes(int from_y, int from_x, int y, int x) const {
  return std::string(Move(from_y, from_x, y, x));
}

void FrameWriter::MoveTo(int y, int x, std::string& out) {
  if (cursor_y_ == y && cursor_x_ == x) return;
  out += Move(cursor_y_, cursor_x_, y, x);
  cursor_y_ = y;
  cursor_x_ = x;
}

void FrameWriter::ShowCursor(const console::Screen& target, std::string& out) {
  // A cursor on a row the terminal lacks is not shown.
  const bool visible = target.cursor_visible && target.cursor_y <= picture_rows_;
  if (visible) {
    MoveTo(target.cursor_y - 1, target.cursor_x - 1, out);
    if (cursor_visible_ != true) out += caps_.cursor_normal;
  } else if (cursor_visible_ != false) {
    out += caps_.cursor_invisible;
  }
  cursor_visible_ = visible;
}

}  // namespace pc
