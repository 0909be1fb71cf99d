// The chapter view: one chapter full-screen, scrolled by line and by page, with a page number.
#include "viewer/chapter.h"

#include <algorithm>
#include <string>

#include "console/console.h"
#include "console/cp866_text.h"
#include "keyboard/keyboard.h"
#include "viewer/list_window.h"
#include "viewer/page_text.h"
#include "viewer/viewer.h"

namespace viewer {
namespace {

using console::Colour;

constexpr std::string_view kStatusKeys = console::Cp866<"|= Оглавление - Esc ">();
constexpr std::string_view kStatusPage = console::Cp866<" Страница - ">();
constexpr size_t kStatusRun = 42;
constexpr size_t kStatusTail = 2;  // blanks after the number
// Written from column 1, a line that reached the last column would scroll the screen.
constexpr size_t kStatusLimit = console::kColumns - 1;

int64_t OffsetAt(const std::vector<int32_t>& kursor, int64_t k, int64_t missing) {
  return k >= 0 && static_cast<uint64_t>(k) < kursor.size() ? kursor[static_cast<size_t>(k)]
                                                            : missing;
}

void PaintStatus(const ListWindow& window, int64_t yd) {
  console::textcolor(Colour::kGreen);
  console::cputs_attributed(ChapterStatusLine(window.PageNumber(yd)));
}

}  // namespace

// Up to page 999 the line is the full 79 characters or less. A longer number first takes the
// place of the two trailing blanks, then of as many equals signs as it needs, so the keys and the
// whole number always show and nothing is written in column 80.
std::string ChapterStatusLine(uint64_t page) {
  const std::string number = std::to_string(page);
  const size_t bare = kStatusKeys.size() + kStatusRun + kStatusPage.size() + number.size();
  const size_t tail = bare >= kStatusLimit ? 0 : std::min(kStatusTail, kStatusLimit - bare);
  const size_t run = bare > kStatusLimit ? kStatusRun - (bare - kStatusLimit) : kStatusRun;
  std::string line(kStatusKeys);
  line.append(run, '=');
  line += kStatusPage;
  line += number;
  line.append(tail, ' ');
  return line;
}

void TextView(const std::vector<int32_t>& p_kursor, int32_t poz, pc::Stream& ftext) {
  // An offset the table lacks: no start means an empty chapter, no end means up to the end of
  // the file.
  const int64_t begin = OffsetAt(p_kursor, poz, -1);
  const int64_t end = OffsetAt(p_kursor, int64_t{poz} + 1, INT64_MAX);
  p_text.Load(ftext, begin, end);
  const int64_t num_str = static_cast<int64_t>(p_text.size());  // rows loaded
  // The text rows above the status line.
  const ListWindow window(num_str, console::kRows - 1);
  const int64_t MaxGlv = window.RowsShown();  // rows shown
  int64_t yd = 0;    // index of the row shown on screen row 1
  uint8_t klav = 0;  // the scan code of the pass

  console::textbackground(Colour::kBlack);
  console::textcolor(Colour::kLightGrey);
  console::clrscr();
  console::gotoxy(1, 1);
  for (int64_t i = 0; i < MaxGlv; ++i)
    console::cputs_teletype_text(p_text[static_cast<uint64_t>(i)].data());
  PaintStatus(window, yd);

  for (;;) {
    keyboard::Flush_kbd();
    klav = keyboard::Read_scan();
    if (klav == keyboard::kUp && yd > 0) {
      yd -= 1;
    } else if (klav == keyboard::kPageUp) {
      yd = window.PageUp(yd);
    } else if (klav == keyboard::kDown && window.CanScrollDown(yd)) {
      yd += 1;
    } else if (klav == keyboard::kPageDown && window.Fills()) {
      yd = window.PageDown(yd);
    } else if (klav != keyboard::kEsc) {
      continue;
    }
    console::gotoxy(1, 1);
    for (int64_t i = yd; i < yd + MaxGlv; ++i) {
      console::cputs_teletype_text(p_text[static_cast<uint64_t>(i)].data());
      console::cputs_teletype("\r");
    }
    PaintStatus(window, yd);
    console::textcolor(Colour::kLightGrey);
    keyboard::Delay_key(klav);
    if (klav == keyboard::kEsc) break;
  }

  keyboard::Wait_release(keyboard::kEsc);
  console::textbackground(Colour::kBlack);
  console::textcolor(Colour::kLightGrey);
  console::clrscr();
  console::gotoxy(1, 1);
}

}  // namespace viewer
