// The contents screen: the list of chapter titles with the red bar, and its polling loop.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/cp866_text.h"
#include "keyboard/keyboard.h"
#include "pc/scan_code.h"
#include "viewer/chapter_search.h"
#include "viewer/list_window.h"
#include "viewer/pager_keys.h"
#include "viewer/screen_height.h"
#include "viewer/search_prompt.h"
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

// The keys the contents screen adds to the ones it tests first; none of them did anything there
// before.
enum class ContentsKey : uint8_t {
  kNone,
  kFirstEntry,  // Home
  kLastEntry,   // End
  kSearch,      // '/' or F7: the prompt, then the book from the chapter under the bar
  kHelp,        // 'h': the help box, for terminals that keep F1 for their own help
  kQuit,        // 'q': the end, as Esc
  kBackToPlace,  // Backspace or ': the chapter and row where the reader stopped in this book
};

struct ContentsKeyBinding {
  pc::ScanCode scan;
  ContentsKey action;
};

constexpr ContentsKeyBinding kContentsKeys[] = {
    {pc::ScanCode::kHome, ContentsKey::kFirstEntry},
    {pc::ScanCode::kEnd, ContentsKey::kLastEntry},
    {pc::ScanCode::kSlash, ContentsKey::kSearch},
    {pc::ScanCode::kF7, ContentsKey::kSearch},
    {pc::ScanCode::kH, ContentsKey::kHelp},
    {pc::ScanCode::kQ, ContentsKey::kQuit},
    {pc::ScanCode::kBackspace, ContentsKey::kBackToPlace},
    {pc::ScanCode::kApostrophe, ContentsKey::kBackToPlace},
};

ContentsKey ContentsKeyOf(uint8_t klav) {
  for (const ContentsKeyBinding& binding : kContentsKeys) {
    if (pc::MakeCode(binding.scan) == klav) return binding.action;
  }
  return ContentsKey::kNone;
}

// Opens a chapter as the sub-screens given do; the chapter shown last.
int32_t OpenChapter(const SubScreens& sub_screens, const std::vector<int32_t>& kursor,
                    int32_t poz, pc::Stream& ftext, const ChapterOpening* opening) {
  if (sub_screens.read_chapters) return sub_screens.read_chapters(kursor, poz, ftext, opening);
  sub_screens.text_view(kursor, poz, ftext);
  return poz;
}

// The bar on entry k: where it is if the list shows it, else the list scrolled to it.
void PutBarOn(const ListWindow& window, int32_t k, int32_t& yd, uint8_t& y) {
  if (k < 0 || k >= window.count()) return;
  if (k < yd || k >= yd + window.RowsShown()) {
    yd = static_cast<int32_t>(std::min<int64_t>(k, window.LastTop()));
  }
  y = static_cast<uint8_t>(k - yd + 1);
}

void PaintStatus() {
  console::textbackground(Colour::kBlack);
  console::textcolor(Colour::kGreen);
  console::cprintf("%s", kStatusLine.data());
  console::textcolor(Colour::kLightGrey);
}

// The whole screen over a cleared one, as the passes leave it: the bar, the rows shown from yd
// and, once a key has acted, the status line below them.
void PaintWhole(const ContentsTable& buf_hed, int32_t yd, uint8_t y, uint32_t rows_shown,
                bool with_status) {
  console::textbackground(Colour::kBlack);
  console::textcolor(Colour::kLightGrey);
  console::clrscr();
  if (buf_hed.size() > 0) {
    console::textbackground(Colour::kRed);
    PaintBar(buf_hed[yd + y - 1], y);
  }
  console::gotoxy(1, 1);
  for (uint32_t i = static_cast<uint32_t>(yd); i < static_cast<uint32_t>(yd) + rows_shown; ++i) {
    console::cputs_teletype_text(buf_hed[i].data());
  }
  if (with_status) {
    PaintStatus();
  } else {
    console::textbackground(Colour::kBlack);
    console::gotoxy(1, 1);
  }
}

}  // namespace

void NumChrPrn(uint8_t x, uint8_t y, int32_t num, uint8_t c) {
  if (x > 0 && y > 0) console::gotoxy(x, y);
  if (num > 0) console::cputs_attributed(std::string(static_cast<size_t>(num), static_cast<char>(c)));
}

void ContentsScreen(const ContentsTable& buf_hed, const std::vector<int32_t>& kursor,
                    pc::Stream& ftext) {
  ContentsScreen(buf_hed, kursor, ftext, SubScreens{TextView, BoxHelpHeld, ReadChapters});
}

void ContentsScreen(const ContentsTable& buf_hed, const std::vector<int32_t>& kursor,
                    pc::Stream& ftext, const SubScreens& sub_screens) {
  using keyboard::flag;
  const uint32_t count = static_cast<uint32_t>(buf_hed.size());
  // With an empty contents file there is nothing to select: only the help box and Esc work.
  const bool has_entries = count > 0;
  FollowTerminalHeight();
  // The list rows above the status line.
  ListWindow window(count, ListRows());
  int32_t yd = 0;   // index of the entry shown on row 1
  uint8_t y = 1;    // screen row of the bar; the entry under it is yd + y - 1
  uint8_t yz = 0;   // the bar row at the start of the pass
  uint8_t klav = 0;  // the scan code of the pass
  auto MaxGlv = static_cast<uint32_t>(window.RowsShown());  // rows shown
  // The status row as it was before a search that found nothing, and the port then.
  std::optional<SavedRow> not_found;
  uint8_t not_found_klav = 0;
  bool status_shown = false;
  // After a resize: the window at the new height, the bar on the same entry. True when the
  // height changed.
  auto refit = [&] {
    FollowTerminalHeight();
    if (window.rows() == ListRows()) return false;
    window = ListWindow(count, ListRows());
    MaxGlv = static_cast<uint32_t>(window.RowsShown());
    if (has_entries) {
      const ListWindow::Place place = window.KeepSelected(yd, y);
      yd = static_cast<int32_t>(place.yd);
      y = static_cast<uint8_t>(place.y);
    }
    return true;
  };
  // "Не найдено" on the status row, which is kept to be put back when the note goes.
  auto show_not_found = [&] {
    const int status_row = static_cast<int>(MaxGlv) + 1;
    not_found.emplace(status_row);
    PaintStatusText(status_row, kNotFound);
  };
  // The whole screen at the new height, as the passes leave it, the note too if it is up.
  auto redraw = [&] {
    refit();
    PaintWhole(buf_hed, yd, y, MaxGlv, status_shown);
    yz = y;
    if (not_found) show_not_found();
  };
  // Back from a chapter or the help box: the screen was cleared, and the height may have changed
  // meanwhile.
  auto back_from_sub_screen = [&] {
    not_found.reset();
    if (refit()) yz = y;
  };
  // Every wait of the screen's, and of the screens over it that draw no screen of their own,
  // draws it again when the terminal's height changes.
  const RedrawOnResize redraw_on_resize(redraw);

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
    // A resize takes effect at once, with everything drawn again at the new height.
    FollowTerminalHeight();
    if (window.rows() != ListRows()) redraw();
    keyboard::Flush_kbd();
    yz = y;
    klav = keyboard::Read_scan();
    // "Не найдено" stays until the next key.
    if (not_found && klav != not_found_klav && klav != 0 && klav < pc::kBreakBit) {
      not_found->Restore();
      not_found.reset();
    }

    bool repaint = false;
    const uint8_t moves = MovementKeyOf(klav);
    if (moves == keyboard::kUp) {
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
    if (!repaint && moves == keyboard::kPageUp && has_entries) {
      yd = static_cast<int32_t>(window.PageUp(yd));
      repaint = true;
    }
    if (!repaint && moves == keyboard::kDown) {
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
    if (!repaint && moves == keyboard::kPageDown && window.Overflows()) {
      // yd never passes count - R, so the distance left is never negative.
      yd = static_cast<int32_t>(window.PageDown(yd));
      repaint = true;
    }
    if (!repaint && klav == keyboard::kEnter && has_entries) {
      const int32_t shown = OpenChapter(sub_screens, kursor, yd + y - 1, ftext, nullptr);
      back_from_sub_screen();
      PutBarOn(window, shown, yd, y);
      repaint = true;
    }
    // The box stays while the key that opened it is held.
    if (!repaint && (klav == keyboard::kF1 || ContentsKeyOf(klav) == ContentsKey::kHelp)) {
      sub_screens.box_help(kHelpLeft, kHelpTop, kHelpWidth, kHelpHeight,
                           static_cast<uint8_t>(Colour::kGreen), klav);
      back_from_sub_screen();
      repaint = true;
    }
    const bool quits = klav == keyboard::kEsc || ContentsKeyOf(klav) == ContentsKey::kQuit;
    if (!repaint && quits) repaint = true;
    if (!repaint && has_entries) {
      switch (ContentsKeyOf(klav)) {
        case ContentsKey::kNone:
        case ContentsKey::kHelp:  // opened above
        case ContentsKey::kQuit:  // and ends the screen
          break;
        case ContentsKey::kFirstEntry:
          yd = 0;
          y = 1;
          repaint = true;
          break;
        case ContentsKey::kLastEntry:
          yd = static_cast<int32_t>(window.LastTop());
          y = static_cast<uint8_t>(MaxGlv);
          repaint = true;
          break;
        case ContentsKey::kBackToPlace: {
          const std::optional<Place> place = sub_screens.recall ? sub_screens.recall() : std::nullopt;
          if (!place || place->chapter < 0 || static_cast<uint32_t>(place->chapter) >= count) break;
          const ChapterOpening opening{std::nullopt, 0, place->row};
          const int32_t shown = OpenChapter(sub_screens, kursor, place->chapter, ftext, &opening);
          back_from_sub_screen();
          PutBarOn(window, shown, yd, y);
          repaint = true;
          break;
        }
        case ContentsKey::kSearch: {
          SavedRow status(static_cast<int>(MaxGlv) + 1);
          const std::optional<std::string> text =
              AskSearch(status, [&] { return static_cast<int>(MaxGlv) + 1; });
          if (!text || text->empty()) {
            status.Restore();
            break;
          }
          const SearchPattern pattern(*text);
          DocumentSearch search(ftext);
          const int32_t from = yd + y - 1;
          const std::optional<BookMatch> match =
              SearchBook(search, kursor, static_cast<int32_t>(count), pattern, from,
                         from < static_cast<int32_t>(kursor.size()) ? kursor[static_cast<size_t>(from)]
                                                                    : 0);
          if (!match) {
            not_found.emplace(status);
            PaintStatusText(status.y(), kNotFound);
            // The Enter that searched must not open the chapter under the bar.
            keyboard::Wait_release(keyboard::kEnter);
            not_found_klav = keyboard::Read_scan();
            break;
          }
          const ChapterOpening opening{pattern, match->offset};
          const int32_t shown = OpenChapter(sub_screens, kursor, match->chapter, ftext, &opening);
          back_from_sub_screen();
          PutBarOn(window, shown, yd, y);
          // The chapter showed while the Enter that searched was down; if it still is, it must
          // not open the chapter under the bar.
          keyboard::Wait_release(keyboard::kEnter);
          repaint = true;
          break;
        }
      }
    }
    // Nothing moved: the key's release changes nothing either.
    if (!repaint) {
      keyboard::Release_unwatched(klav);
      continue;
    }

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
    PaintStatus();
    status_shown = true;
    // An Esc (or q) that closed the chapter or the help box is still down: it must not end the
    // program.
    keyboard::Wait_release(keyboard::kEsc, pc::MakeCode(pc::ScanCode::kQ));
    // The bar or the list moved, and the key's release changes nothing; Esc's ends the program,
    // and after a chapter, the help box or a search the key down is another.
    const ContentsKey action = ContentsKeyOf(klav);
    if (moves == keyboard::kUp || moves == keyboard::kDown || moves == keyboard::kPageUp ||
        moves == keyboard::kPageDown || action == ContentsKey::kFirstEntry ||
        action == ContentsKey::kLastEntry) {
      keyboard::Release_unwatched(klav);
    }
    keyboard::Delay_key(klav);
    if (quits) return;
  }
}

}  // namespace viewer
