// Text console operations over the screen memory.
#include "console/console.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace console {
namespace {

Screen the_screen;
Bell the_bell = nullptr;
uint8_t attribute = Attribute(Colour::kLightGrey, Colour::kBlack);

void Touch() { ++the_screen.generation; }

void ScrollUp(uint8_t fill_attribute) {
  const int last = the_screen.rows() - 1;
  for (int row = 0; row < last; ++row) the_screen.cells[row] = the_screen.cells[row + 1];
  the_screen.cells[last].fill(Cell{' ', fill_attribute});
}

// Moves the cursor one row down, scrolling at the bottom with the given fill.
void LineDown(uint8_t fill_attribute) {
  if (the_screen.cursor_y < the_screen.rows()) {
    ++the_screen.cursor_y;
  } else {
    ScrollUp(fill_attribute);
  }
}

enum class WriteKind : uint8_t { kAttributed, kTeletype };
enum class Controls : uint8_t { kAct, kShowBellAndBackspace };

void Put(uint8_t ch, WriteKind kind, Controls controls) {
  Screen& s = the_screen;
  // The teletype scrolls in the colours of the cell under the cursor, as the PC's did.
  const uint8_t fill =
      kind == WriteKind::kAttributed ? attribute : s.at(s.cursor_x, s.cursor_y).attr;
  switch (ch) {
    case '\n':
      if (kind == WriteKind::kTeletype) s.cursor_x = 1;
      LineDown(fill);
      return;
    case '\r':
      s.cursor_x = 1;
      return;
    case '\a':
      if (controls == Controls::kShowBellAndBackspace) break;
      if (the_bell != nullptr) the_bell();
      return;
    case '\b':
      if (controls == Controls::kShowBellAndBackspace) break;
      if (s.cursor_x > 1) --s.cursor_x;
      return;
    default:
      break;
  }
  Cell& cell = s.at(s.cursor_x, s.cursor_y);
  cell.ch = ch;
  if (kind == WriteKind::kAttributed) cell.attr = attribute;
  if (s.cursor_x < kColumns) {
    ++s.cursor_x;
  } else {
    s.cursor_x = 1;
    LineDown(kind == WriteKind::kAttributed ? attribute : cell.attr);
  }
}

// Whether a byte moves the cursor or sounds instead of showing as a glyph.
bool IsControl(uint8_t ch, Controls controls) {
  if (ch == '\n' || ch == '\r') return true;
  return controls == Controls::kAct && (ch == '\a' || ch == '\b');
}

// Puts the n bytes at p into the cells from `cell` on, up to the first control byte, and tells
// how many it put: with the attribute given, or keeping the cells' own when it is null. Every
// control byte is at most a carriage return, so 16 bytes at a time are looked at for one and,
// when there is none, go into 16 cells at once.
size_t PutPlain(Cell* cell, const uint8_t* p, size_t n, const uint8_t* attr, Controls controls) {
  size_t i = 0;
#if defined(__SSE2__)
  if (n >= 16) {
    const __m128i highest_control = _mm_set1_epi8('\r');
    const __m128i zero = _mm_setzero_si128();
    // A cell is two bytes, the character first: 16 characters widened fill 16 cells.
    const __m128i keep = attr == nullptr ? _mm_set1_epi16(static_cast<int16_t>(0xFF00)) : zero;
    const __m128i put = attr == nullptr ? zero : _mm_set1_epi16(static_cast<int16_t>(*attr << 8));
    // The first control byte of the 16 at `at`, as an offset from there; 16 if none.
    auto control_in = [&](size_t at) -> int {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
      auto low = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, highest_control), v)));
      for (; low != 0; low &= low - 1) {
        const int k = std::countr_zero(low);
        if (IsControl(p[at + static_cast<size_t>(k)], controls)) return k;
      }
      return 16;
    };
    // Cells at to at + 15 from the bytes there; those from `upto` on stay as they are.
    auto fill = [&](size_t at, int upto) {
      const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
      auto* const out = reinterpret_cast<__m128i*>(cell + at);
      const __m128i halves[2] = {_mm_unpacklo_epi8(chars, zero), _mm_unpackhi_epi8(chars, zero)};
      for (int h = 0; h < 2; ++h) {
        const __m128i old = _mm_loadu_si128(out + h);
        __m128i cells = _mm_or_si128(_mm_or_si128(_mm_and_si128(old, keep), put), halves[h]);
        if (upto < 16) {
          const __m128i lanes = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
          const __m128i before = _mm_cmplt_epi16(_mm_add_epi16(lanes, _mm_set1_epi16(8 * h)),
                                                 _mm_set1_epi16(static_cast<int16_t>(upto)));
          cells = _mm_or_si128(_mm_and_si128(before, cells), _mm_andnot_si128(before, old));
        }
        _mm_storeu_si128(out + h, cells);
      }
    };
    for (;; i += 16) {
      // The last 16 bytes overlap those before them: a cell filled twice is as filled once.
      const size_t at = std::min(i, n - 16);
      const int control = control_in(at);
      fill(at, control);
      if (control < 16) return at + static_cast<size_t>(control);
      if (at + 16 == n) return n;
    }
  }
#endif
  for (; i < n; ++i) {
    if (p[i] <= '\r' && IsControl(p[i], controls)) return i;
    cell[i].ch = p[i];
    if (attr != nullptr) cell[i].attr = *attr;
  }
  return n;
}

// A row of text is mostly plain characters: they go into the row a run at a time, up to the
// next control byte or the end of the row, and only the cell in column 80 goes through Put,
// which wraps.
void Write(std::string_view text, WriteKind kind, Controls controls = Controls::kAct) {
  Screen& s = the_screen;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* const end = p + text.size();
  while (p != end) {
    // A control byte is acted on at once, with no look for plain characters after it.
    if (*p <= '\r' && IsControl(*p, controls)) {
      Put(*p++, kind, controls);
      continue;
    }
    const auto room = static_cast<size_t>(kColumns - s.cursor_x);  // cells before column 80
    const size_t run = PutPlain(&s.cells[s.cursor_y - 1][s.cursor_x - 1], p,
                                std::min(room, static_cast<size_t>(end - p)),
                                kind == WriteKind::kAttributed ? &attribute : nullptr, controls);
    if (run > 0) {
      s.cursor_x = static_cast<uint8_t>(s.cursor_x + run);
      p += run;
      continue;
    }
    Put(*p++, kind, controls);
  }
  Touch();
}

std::string Format(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

Screen& screen() { return the_screen; }

void SetBell(Bell bell) { the_bell = bell; }

void Reset() {
  const uint32_t generation = the_screen.generation;
  the_screen = Screen{};
  the_screen.generation = generation + 1;
  attribute = Attribute(Colour::kLightGrey, Colour::kBlack);
}

uint8_t current_attribute() { return attribute; }

int rows() { return the_screen.rows(); }

void SetRows(int rows) {
  rows = std::clamp(rows, kMinRows, kMaxRows);
  if (rows == the_screen.rows()) return;
  // Rows come and go at the bottom; whoever changed the height draws the screen again.
  the_screen.cells.resize(static_cast<size_t>(rows), CellRow{});
  if (the_screen.cursor_y > rows) the_screen.cursor_y = static_cast<uint8_t>(rows);
  Touch();
}

void textcolor(int c) { attribute = static_cast<uint8_t>((attribute & 0x70) | (c & 0x8F)); }

void textbackground(int c) {
  attribute = static_cast<uint8_t>((attribute & 0x8F) | ((c << 4) & 0x7F));
}

void clrscr() {
  for (auto& row : the_screen.cells) row.fill(Cell{' ', attribute});
  the_screen.cursor_x = 1;
  the_screen.cursor_y = 1;
  Touch();
}

void gotoxy(int x, int y) {
  if (x < 1 || x > kColumns || y < 1 || y > the_screen.rows()) return;
  the_screen.cursor_x = static_cast<uint8_t>(x);
  the_screen.cursor_y = static_cast<uint8_t>(y);
  Touch();
}

void _setcursortype(int type) {
  the_screen.cursor_visible = type != 0;
  Touch();
}

void cputs_attributed(std::string_view text) { Write(text, WriteKind::kAttributed); }
void cputs_teletype(std::string_view text) { Write(text, WriteKind::kTeletype); }

void cputs_attributed_text(std::string_view text) {
  Write(text, WriteKind::kAttributed, Controls::kShowBellAndBackspace);
}

void cputs_teletype_text(std::string_view text) {
  Write(text, WriteKind::kTeletype, Controls::kShowBellAndBackspace);
}

int cprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Format(format, args);
  va_end(args);
  cputs_attributed(text);
  return static_cast<int>(text.size());
}

int tprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Format(format, args);
  va_end(args);
  cputs_teletype(text);
  return static_cast<int>(text.size());
}

}  // namespace console
