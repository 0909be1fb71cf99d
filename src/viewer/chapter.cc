// The chapter view: one chapter full-screen, scrolled by line and by page, with a page number.
#include "viewer/chapter.h"

#include <algorithm>
#include <string>

#include "console/console.h"
#include "keyboard/keyboard.h"
#include "viewer/page_text.h"
#include "viewer/viewer.h"

namespace viewer {
namespace {

constexpr int64_t kPageRows = 24;  // text rows on the screen; the status line is the 25th
constexpr int64_t kPageStep = 23;  // a page key keeps one row of the old page in view

// "|= Оглавление - Esc " and " Страница - " in code page 866.
constexpr char kStatusKeys[] = "|= \x8E\xA3\xAB\xA0\xA2\xAB\xA5\xAD\xA8\xA5 - Esc ";
constexpr char kStatusPage[] = " \x91\xE2\xE0\xA0\xAD\xA8\xE6\xA0 - ";
constexpr size_t kStatusRun = 42;
constexpr size_t kStatusTail = 2;  // blanks after the number
constexpr size_t kStatusLimit = 79;

int64_t OffsetAt(const std::vector<int32_t>& kursor, int64_t k, int64_t missing) {
  return k >= 0 && static_cast<uint64_t>(k) < kursor.size() ? kursor[static_cast<size_t>(k)]
                                                            : missing;
}

void PaintStatus(int64_t yd) {
  console::textcolor(2);
  console::cprintf("%s", ChapterStatusLine(static_cast<uint64_t>(yd / kPageRows + 1)).c_str());
}

}  // namespace

// Up to page 999 the line is the full 79 characters or less. A longer number first takes the
// place of the two trailing blanks, then of as many equals signs as it needs, so the keys and the
// whole number always show and nothing is written in column 80.
std::string ChapterStatusLine(uint64_t page) {
  const std::string number = std::to_string(page);
  const size_t bare = sizeof kStatusKeys - 1 + kStatusRun + sizeof kStatusPage - 1 + number.size();
  const size_t tail = bare >= kStatusLimit ? 0 : std::min(kStatusTail, kStatusLimit - bare);
  const size_t run = bare > kStatusLimit ? kStatusRun - (bare - kStatusLimit) : kStatusRun;
  std::string line = kStatusKeys;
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
  const int64_t num_str = static_cast<int64_t>(p_text.size());
  const int64_t MaxGlv = num_str < kPageRows + 1 ? num_str : kPageRows;
  int64_t yd = 0;
  uint8_t klav = 0;

  console::textbackground(0);
  console::textcolor(7);
  console::clrscr();
  console::gotoxy(1, 1);
  for (int64_t i = 0; i < MaxGlv; ++i)
    console::cputs_teletype_text(p_text[static_cast<uint64_t>(i)].data());
  PaintStatus(yd);

  for (;;) {
    keyboard::Flush_kbd();
    klav = keyboard::Read_scan();
    if (klav == keyboard::kUp && yd > 0) {
      yd -= 1;
    } else if (klav == keyboard::kPageUp) {
      yd -= yd / kPageRows > 0 ? kPageStep : yd % kPageRows;
    } else if (klav == keyboard::kDown && num_str - (kPageRows + 1) >= yd) {
      yd += 1;
    } else if (klav == keyboard::kPageDown && num_str / kPageRows > 0) {
      if (static_cast<uint64_t>(num_str - kPageRows - yd) >= static_cast<uint64_t>(kPageRows)) {
        yd += kPageStep;
      } else {
        yd = num_str - kPageRows;
      }
    } else if (klav != keyboard::kEsc) {
      continue;
    }
    console::gotoxy(1, 1);
    for (int64_t i = yd; i < yd + MaxGlv; ++i) {
      console::cputs_teletype_text(p_text[static_cast<uint64_t>(i)].data());
      console::cputs_teletype("\r");
    }
    PaintStatus(yd);
    console::textcolor(7);
    keyboard::Delay_key(klav);
    if (klav == keyboard::kEsc) break;
  }

  keyboard::Wait_release(keyboard::kEsc);
  console::textbackground(0);
  console::textcolor(7);
  console::clrscr();
  console::gotoxy(1, 1);
}

}  // namespace viewer
