// The help box: a double-line frame with the keys explained, shown while F1 (or h) is held.
#include <algorithm>
#include <string_view>

#include "console/console.h"
#include "console/cp866_text.h"
#include "keyboard/keyboard.h"
#include "viewer/screen_height.h"
#include "viewer/viewer.h"

namespace viewer {
namespace {

using console::Colour;

// The double-line box characters.
constexpr uint8_t kTopLeft = console::Cp866Char<U'╔'>();
constexpr uint8_t kTopRight = console::Cp866Char<U'╗'>();
constexpr uint8_t kBottomLeft = console::Cp866Char<U'╚'>();
constexpr uint8_t kBottomRight = console::Cp866Char<U'╝'>();
constexpr uint8_t kHorizontal = console::Cp866Char<U'═'>();
constexpr uint8_t kVertical = console::Cp866Char<U'║'>();

// The help text, by row below the top edge.
struct HelpLine {
  int row;
  std::string_view text;
};
constexpr std::string_view kTitle = console::Cp866<"            СИСТЕМА  ПОМОЩИ">();
constexpr std::string_view kKeys = console::Cp866<"              Управление">();
constexpr std::string_view kMoving = console::Cp866<" Перемещение:">();
constexpr std::string_view kByLine = console::Cp866<" ПОСТРОЧНО-клавиши курсора ВВЕРХ/ВНИЗ">();
constexpr std::string_view kByPage = console::Cp866<" ПОСТРАНИЧНО-клавиши PageUp/PageDown">();
constexpr std::string_view kChoosing = console::Cp866<" Выбор: клавиша Enter">();
constexpr std::string_view kGoingBack = console::Cp866<" Возврат: клавиша Esc">();
// The version as major.minor, so that the line keeps its length from one release to the next.
constexpr std::string_view kCredit =
    console::Cp866<" chitalka " CHITALKA_VERSION_SHORT ": читалка книг по главам">();
constexpr std::string_view kPlaceAndDate = console::Cp866<" по мотивам программы для DOS, 2026">();
constexpr HelpLine kHelp[] = {
    {1, kTitle},     {4, kKeys},      {5, kMoving},
    {6, kByLine},    {7, kByPage},    {8, kChoosing},
    {9, kGoingBack}, {21, kCredit},   {22, kPlaceAndDate},
};

// The contents screen's box lies wholly on the screen. A box that does not is drawn as far as
// the screen reaches: what falls off it is left out instead of being written wherever the cursor
// happens to be, and the last column of the last row stays unwritten, since a write there scrolls
// the screen.
int LastColumn(int y) {
  return y == console::rows() ? console::kColumns - 1 : console::kColumns;
}

// How many of `count` cells from (x, y) along the row are on the screen.
int CellsOnScreen(int x, int y, int count) {
  if (y < 1 || y > console::rows() || x < 1) return 0;
  return std::clamp(LastColumn(y) - x + 1, 0, count);
}

void PutRun(int x, int y, int count, uint8_t ch) {
  const int n = CellsOnScreen(x, y, count);
  if (n == 0) return;
  console::gotoxy(x, y);
  for (int i = 0; i < n; ++i) console::cprintf("%c", ch);
}

// Written with the attribute-keeping write, so in the colours the cells already have.
void PutText(int x, int y, std::string_view text) {
  const int n = CellsOnScreen(x, y, static_cast<int>(text.size()));
  if (n == 0) return;
  console::gotoxy(x, y);
  console::cputs_teletype(text.substr(0, static_cast<size_t>(n)));
}

// Clears the screen on black in the foreground (and blink) of `attribute` and draws the box on
// it, the frame in colour c.
void DrawBox(int x, int y, int x1, int y1, uint8_t c, uint8_t attribute) {
  const int right = x + x1;
  const int bottom = y + y1;
  console::textcolor(attribute);
  console::textbackground(Colour::kBlack);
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
}

}  // namespace

void BoxHelp(uint8_t x, uint8_t y, uint8_t x1, uint8_t y1, uint8_t c) {
  BoxHelpHeld(x, y, x1, y1, c, keyboard::kF1);
}

void BoxHelpHeld(uint8_t x, uint8_t y, uint8_t x1, uint8_t y1, uint8_t c, uint8_t key) {
  FollowTerminalHeight();
  const int rows = console::rows();
  if (x == 0 || y == 0 || x1 == 0 || y1 == 0 || x >= console::kColumns || y >= rows ||
      x1 > console::kColumns || y1 > rows) {
    return;
  }
  // Cleared in the foreground already in force, so only the frame takes colour c and the text
  // shows in the colours of the cleared screen.
  const uint8_t before = console::current_attribute();
  DrawBox(x, y, x1, y1, c, before);

  // The key repeats while held, so its own keystrokes keep the box; the first keystroke after
  // which the port shows another key closes it.
  while (keyboard::Read_scan() == key) {
    keyboard::Flush_kbd();
    // A resize draws the box again at the new height and waits on for the keystroke.
    while (!keyboard::getch()) {
      FollowTerminalHeight();
      DrawBox(x, y, x1, y1, c, before);
    }
  }

  console::textcolor(Colour::kLightGrey);
  console::textbackground(Colour::kBlack);
  console::clrscr();
}

}  // namespace viewer
