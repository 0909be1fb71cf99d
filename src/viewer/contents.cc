// The contents screen: the list of chapter titles with the red bar, and its polling loop.
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/cp866_text.h"
#include "keyboard/keyboard.h"
#include "viewer/list_window.h"
#include "viewer/viewer.h"

namespace viewer {

namespace {

using console::Colour;

constexpr std::string_view kStatusLine = console::Cp866<"                              |=== Помощь - F1 ===|">();

// Where F1 puts the help box: a green frame from column 21 to 60 and from row 1 to 24.
constexpr uint8_t kHelpLeft = 21;
constexpr uint8_t kHelpTop = 1;
constexpr uint8_t kHelpWidth = 39;
constexpr uint8_t kHelpHeight = 23;

void PaintBar(const Entry& entry, uint8_t row) {
  NumChrPrn(1, row, static_cast<int32_t>(std::strlen(entry.data())) - 1, ' ');
}

}  // namespace

void NumChrPrn(uint8_t x, uint8_t y, int32_t num, uint8_t c) {
  if (x > 0 && y > 0) console::gotoxy(x, y);
  if (num > 0) console::cputs_attributed(std::string(static_cast<size_t>(num), static_cast<char>(c)));
}

void ContentsScreen(const ContentsTable& buf_hed, const std::vector<int32_t>& kursor,
                    pc::Stream& ftext) {
  ContentsScreen(buf_hed, kursor, ftext, SubScreens{TextView, BoxHelp});
}

void ContentsScreen(const ContentsTable& buf_hed, const std::vector<int32_t>& kursor,
                    pc::Stream& ftext, const SubScreens& sub_screens) {
  using keyboard::flag;
  const uint32_t count = static_cast<uint32_t>(buf_hed.size());
  // With an empty contents file there is nothing to select: only the help box and Esc work.
  const bool has_entries = count > 0;
  // The list rows above the status line.
  const ListWindow window(count, console::kRows - 1);
  int32_t yd = 0;   // index of the entry shown on row 1
  uint8_t y = 1;    // screen row of the bar; the entry under it is yd + y - 1
  uint8_t yz = 0;   // the bar row at the start of the pass
  uint8_t klav = 0;  // the scan code of the pass
  const auto MaxGlv = static_cast<uint32_t>(window.RowsShown());  // rows shown

  console::textbackground(Colour::kBlack);
  console::textcolor(Colour::kLightGrey);
  console::clrscr();
  console::gotoxy(1, 1);
  console::textbackground(Colour::kRed);
  console::_setcursortype(0);
  if (has_entries) PaintBar(buf_hed[0], 1);
  console::gotoxy(1, 1);
  for (uint32_t i = 0; i < MaxGlv; ++i) console::cputs_teletype_text(buf_hed[i].data());
  console::textbackground(Colour::kBlack);
  console::gotoxy(1, 1);
  console::textcolor(Colour::kLightGrey);
  // An Enter still held from starting the program must not open a chapter.
  keyboard::Wait_release(keyboard::kEnter);

  for (;;) {
    keyboard::Flush_kbd();
    yz = y;
    klav = keyboard::Read_scan();

    bool repaint = false;
    if (klav == keyboard::kUp) {
      if (y == 1 && yd > 0) {
        --yd;
        repaint = true;
      } else if (y > 1) {
        --y;
        repaint = true;
      } else {
        flag = 0;
      }
    }
    if (!repaint && klav == keyboard::kPageUp && has_entries) {
      yd = static_cast<int32_t>(window.PageUp(yd));
      repaint = true;
    }
    if (!repaint && klav == keyboard::kDown) {
      // Signed: there is nothing to scroll while the list fits the screen.
      if (y == MaxGlv && window.CanScrollDown(yd)) {
        ++yd;
        repaint = true;
      } else if (y < MaxGlv) {
        ++y;
        repaint = true;
      } else {
        flag = 0;
      }
    }
    if (!repaint && klav == keyboard::kPageDown && window.Overflows()) {
      // yd never passes count - R, so the distance left is never negative.
      yd = static_cast<int32_t>(window.PageDown(yd));
      repaint = true;
    }
    if (!repaint && klav == keyboard::kEnter && has_entries) {
      sub_screens.text_view(kursor, yd + y - 1, ftext);
      repaint = true;
    }
    if (!repaint && klav == keyboard::kF1) {
      sub_screens.box_help(kHelpLeft, kHelpTop, kHelpWidth, kHelpHeight,
                           static_cast<uint8_t>(Colour::kGreen));
      repaint = true;
    }
    if (!repaint && klav == keyboard::kEsc) repaint = true;
    if (!repaint) continue;

    if (has_entries) {
      // The entry now at the old bar row, in the list's colours: the old bar goes.
      console::textbackground(Colour::kBlack);
      console::gotoxy(1, yz);
      console::cputs_attributed_text(buf_hed[yd + yz - 1].data());
      console::textbackground(Colour::kRed);
      PaintBar(buf_hed[yd + y - 1], y);
    }
    // The characters of every row shown, keeping the colours: the bar's entry shows in the bar.
    console::gotoxy(1, 1);
    for (uint32_t i = static_cast<uint32_t>(yd); i < static_cast<uint32_t>(yd) + MaxGlv; ++i) {
      console::cputs_teletype_text(buf_hed[i].data());
    }
    console::textbackground(Colour::kBlack);
    console::textcolor(Colour::kGreen);
    console::cprintf("%s", kStatusLine.data());
    console::textcolor(Colour::kLightGrey);
    // An Esc that closed the chapter or the help box is still down: it must not end the program.
    keyboard::Wait_release(keyboard::kEsc);
    keyboard::Delay_key(klav);
    if (klav == keyboard::kEsc) return;
  }
}

}  // namespace viewer
