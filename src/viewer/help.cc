// The help box: a double-line frame with the keys explained, shown while F1 is held.
#include <algorithm>
#include <cstring>

#include "console/console.h"
#include "keyboard/keyboard.h"
#include "viewer/viewer.h"

namespace viewer {
namespace {

// The double-line box characters of code page 866.
constexpr uint8_t kTopLeft = 201;
constexpr uint8_t kTopRight = 187;
constexpr uint8_t kBottomLeft = 200;
constexpr uint8_t kBottomRight = 188;
constexpr uint8_t kHorizontal = 205;
constexpr uint8_t kVertical = 186;

// The help text in code page 866, by row below the top edge.
struct HelpLine {
  int row;
  const char* text;
};
constexpr HelpLine kHelp[] = {
    // "            СИСТЕМА  ПОМОЩИ"
    {1, "            \x91\x88\x91\x92\x85\x8C\x80  \x8F\x8E\x8C\x8E\x99\x88"},
    // "              Управление"
    {4, "              \x93\xAF\xE0\xA0\xA2\xAB\xA5\xAD\xA8\xA5"},
    // " Перемещение:"
    {5, " \x8F\xA5\xE0\xA5\xAC\xA5\xE9\xA5\xAD\xA8\xA5:"},
    // " ПОСТРОЧНО-клавиши курсора ВВЕРХ/ВНИЗ"
    {6,
     " \x8F\x8E\x91\x92\x90\x8E\x97\x8D\x8E-\xAA\xAB\xA0\xA2\xA8\xE8\xA8 "
     "\xAA\xE3\xE0\xE1\xAE\xE0\xA0 \x82\x82\x85\x90\x95/\x82\x8D\x88\x87"},
    // " ПОСТРАНИЧНО-клавиши PageUp/PageDown"
    {7,
     " \x8F\x8E\x91\x92\x90\x80\x8D\x88\x97\x8D\x8E-\xAA\xAB\xA0\xA2\xA8\xE8\xA8 PageUp/PageDown"},
    // " Выбор: клавиша Enter"
    {8, " \x82\xEB\xA1\xAE\xE0: \xAA\xAB\xA0\xA2\xA8\xE8\xA0 Enter"},
    // " Возврат: клавиша Esc"
    {9, " \x82\xAE\xA7\xA2\xE0\xA0\xE2: \xAA\xAB\xA0\xA2\xA8\xE8\xA0 Esc"},
    // " chitalka 1.0: читалка книг по главам"
    {21,
     " chitalka 1.0: \xE7\xA8\xE2\xA0\xAB\xAA\xA0 \xAA\xAD\xA8\xA3 \xAF\xAE "
     "\xA3\xAB\xA0\xA2\xA0\xAC"},
    // " по мотивам программы для DOS, 2026"
    {22,
     " \xAF\xAE \xAC\xAE\xE2\xA8\xA2\xA0\xAC \xAF\xE0\xAE\xA3\xE0\xA0\xAC\xAC\xEB "
     "\xA4\xAB\xEF DOS, 2026"},
};

// The contents screen's box lies wholly on the screen. A box that does not is drawn as far as
// the screen reaches: what falls off it is left out instead of being written wherever the cursor
// happens to be, and column 80 of row 25 stays unwritten, since a write there scrolls the screen.
int LastColumn(int y) {
  return y == console::kRows ? console::kColumns - 1 : console::kColumns;
}

// How many of `count` cells from (x, y) along the row are on the screen.
int CellsOnScreen(int x, int y, int count) {
  if (y < 1 || y > console::kRows || x < 1) return 0;
  return std::clamp(LastColumn(y) - x + 1, 0, count);
}

void PutRun(int x, int y, int count, uint8_t ch) {
  const int n = CellsOnScreen(x, y, count);
  if (n == 0) return;
  console::gotoxy(x, y);
  for (int i = 0; i < n; ++i) console::cprintf("%c", ch);
}

// Written with the attribute-keeping write, so in the colours the cells already have.
void PutText(int x, int y, const char* text) {
  const int n = CellsOnScreen(x, y, static_cast<int>(std::strlen(text)));
  if (n == 0) return;
  console::gotoxy(x, y);
  console::tprintf("%.*s", n, text);
}

}  // namespace

void BoxHelp(uint8_t x, uint8_t y, uint8_t x1, uint8_t y1, uint8_t c) {
  if (x == 0 || y == 0 || x1 == 0 || y1 == 0 || x >= 80 || y >= 25 || x1 > 80 || y1 > 25) return;
  const int right = x + x1;
  const int bottom = y + y1;

  // Cleared in the foreground already in force, so only the frame takes colour c.
  console::textbackground(0);
  console::clrscr();
  console::textcolor(c);

  PutRun(x, y, 1, kTopLeft);
  PutRun(right, y, 1, kTopRight);
  PutRun(x, bottom, 1, kBottomLeft);
  PutRun(right, bottom, 1, kBottomRight);
  PutRun(x + 1, y, x1 - 1, kHorizontal);
  PutRun(x + 1, bottom, x1 - 1, kHorizontal);
  for (int row = y + 1; row < bottom; ++row) PutRun(x, row, 1, kVertical);
  for (int row = y + 1; row < bottom; ++row) PutRun(right, row, 1, kVertical);

  for (const HelpLine& line : kHelp) PutText(x + 1, y + line.row, line.text);

  // F1 repeats while held, so its own keystrokes keep the box; the first keystroke after which
  // the port shows another key closes it.
  while (keyboard::Read_scan() == keyboard::kF1) {
    keyboard::Flush_kbd();
    keyboard::getch();
  }

  console::textcolor(7);
  console::textbackground(0);
  console::clrscr();
}

}  // namespace viewer
