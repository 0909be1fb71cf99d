// The text console: the operations the viewer draws with, over the 80-column screen memory of
// rows() rows (25 until the terminal's height is taken).
//
// Two kinds of write: cprintf writes each character with the current attribute, tprintf (the
// teletype write, which the PC's standard output went through) changes characters and keeps the
// attributes the cells already have. The highlight bar rests on the difference.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/screen.h"

namespace console {

// The screen memory, which a machine shows.
Screen& screen();

// What sounds the bell. The console stands below the machine that has one, so it is told.
using Bell = void (*)();
// The bell from now on; none (nullptr) keeps the bell silent.
void SetBell(Bell bell);

// Blanks the screen memory in light grey on black, cursor home and shown, attribute light grey.
void Reset();

uint8_t current_attribute();

// The screen memory's height, and a new one (kept within kMinRows to kMaxRows): rows below are
// added blank or taken away, the cursor kept on the screen.
int rows();
void SetRows(int rows);

// Attribute becomes (attribute AND 0x70) OR (c AND 0x8F).
void textcolor(int c);
// Attribute becomes (attribute AND 0x8F) OR ((c << 4) AND 0x7F).
void textbackground(int c);
// The same for a colour by name.
inline void textcolor(Colour c) { textcolor(static_cast<int>(c)); }
inline void textbackground(Colour c) { textbackground(static_cast<int>(c)); }
// Every cell a blank in the current attribute; cursor to column 1, row 1.
void clrscr();
// Cursor to column x, row y; a position outside the screen is ignored.
void gotoxy(int x, int y);
// 0 hides the cursor; any other type shows it.
void _setcursortype(int type);

// The attributed write. Line feed: one row down, same column. Carriage return: column 1. Bell:
// sounds. Backspace: one column left unless at column 1. After column 80 the cursor wraps to the
// next row, and below the last row the screen scrolls, the new row blank in the current attribute.
int cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void cputs_attributed(std::string_view text);

// The attribute-keeping write, as on standard output: each line feed goes out as carriage return
// and line feed; cells keep their attributes; wrap after column 80, scroll at the last row.
int tprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void cputs_teletype(std::string_view text);

// The same two writes for a book's own text (titles and chapter rows): only line feed and carriage
// return move the cursor; a bell or backspace byte in the text shows as the glyph the font has for
// it, so a stray control byte in a book can neither sound nor eat the character before it.
void cputs_attributed_text(std::string_view text);
void cputs_teletype_text(std::string_view text);

}  // namespace console
