// The chapter view: one chapter full-screen, scrolled by line and by page, with a page number.
#include "viewer/chapter.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/cp866_text.h"
#include "keyboard/keyboard.h"
#include "pc/machine.h"
#include "pc/scan_code.h"
#include "viewer/chapter_search.h"
#include "viewer/list_window.h"
#include "viewer/page_text.h"
#include "viewer/pager_keys.h"
#include "viewer/reading_place.h"
#include "viewer/screen_height.h"
#include "viewer/search_prompt.h"
#include "viewer/text_search.h"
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

// A chapter that takes long to load shows how far it has got, in the status line's place, and
// the machine looks at the keyboard meanwhile, so that Ctrl+C ends the program at once. A load
// in the page cache is over before anything shows.
constexpr std::string_view kLoading = console::Cp866<"Загрузка главы: ">();
constexpr uint64_t kLoadQuietMs = 250;
constexpr uint64_t kLoadShowEveryMs = 200;
constexpr uint64_t kKeepUpEveryMs = 20;

class LoadProgress {
 public:
  // The chapter's bytes are [begin, end); `row` is the status line's. `over_contents`: the
  // screen under the load is the contents screen, which a resize can draw again; a chapter's,
  // whose rows are being replaced, cannot be.
  LoadProgress(int64_t begin, int64_t end, int row, bool over_contents)
      : begin_(begin),
        end_(end),
        row_(row),
        over_contents_(over_contents),
        started_(pc::machine().SteadyMs()),
        redraw_([this] { Resized(); }) {}

  void operator()(int64_t offset) {
    const uint64_t now = pc::machine().SteadyMs();
    if (now - kept_up_ < kKeepUpEveryMs) return;
    kept_up_ = now;
    offset_ = offset;
    if (now - started_ >= kLoadQuietMs && (!shown_ || now - shown_at_ >= kLoadShowEveryMs)) {
      Show();
      shown_ = true;
      shown_at_ = now;
    }
    pc::machine().KeepUp();
    RedrawOnResize::FollowResize();
  }

 private:
  // At the new height the status line's row is not known until the chapter is in: the progress
  // goes on the last row.
  void Resized() {
    if (over_contents_) {
      redraw_.RedrawUnder();
    } else {
      console::textbackground(Colour::kBlack);
      console::clrscr();
    }
    row_ = console::rows();
    if (shown_) Show();
  }

  void Show() const {
    std::string line(kLoading);
    if (end_ > begin_) {
      const int64_t done = std::clamp<int64_t>(offset_ - begin_, 0, end_ - begin_);
      line += std::to_string(done * 100 / (end_ - begin_)) + "%";
    }
    line.resize(kStatusLimit, ' ');
    console::gotoxy(1, row_);
    console::textbackground(Colour::kBlack);
    console::textcolor(Colour::kGreen);
    console::cputs_attributed(line);
  }

  int64_t begin_;
  int64_t end_;
  int row_;
  bool over_contents_;
  uint64_t started_;
  uint64_t kept_up_ = 0;
  int64_t offset_ = 0;
  bool shown_ = false;
  uint64_t shown_at_ = 0;
  RedrawOnResize redraw_;
};

int64_t OffsetAt(const std::vector<int32_t>& kursor, int64_t k, int64_t missing) {
  return k >= 0 && static_cast<uint64_t>(k) < kursor.size() ? kursor[static_cast<size_t>(k)]
                                                            : missing;
}

}  // namespace

// Up to page 999 the line is the full 79 characters or less. A longer number first takes the
// place of the two trailing blanks, then of as many equals signs as it needs, so the keys and the
// whole number always show and nothing is written in column 80.
std::string ChapterStatusLine(uint64_t page, std::string_view note) {
  const std::string number = std::to_string(page);
  const size_t bare = kStatusKeys.size() + kStatusRun + kStatusPage.size() + number.size();
  const size_t tail = bare >= kStatusLimit ? 0 : std::min(kStatusTail, kStatusLimit - bare);
  const size_t run = bare > kStatusLimit ? kStatusRun - (bare - kStatusLimit) : kStatusRun;
  std::string line(kStatusKeys);
  line.append(run, '=');
  line += kStatusPage;
  line += number;
  line.append(tail, ' ');
  // A note goes into the run of equals signs, one of them kept on each side, where it fits.
  if (!note.empty() && note.size() + 4 <= run) {
    line.replace(kStatusKeys.size() + 1, note.size() + 2, " " + std::string(note) + " ");
  }
  return line;
}

void TextView(const std::vector<int32_t>& p_kursor, int32_t poz, pc::Stream& ftext) {
  ReadChapters(p_kursor, poz, ftext, nullptr);
}

namespace {

// The keys the chapter view adds to the ones the loop tests first; none of them did anything
// there before.
enum class ChapterKey : uint8_t {
  kNone,
  kFirstPage,        // Home
  kLastPage,         // End
  kSearch,           // '/' or F7: the prompt (Shift+F7: the next match)
  kNextMatch,        // 'n' (with Shift, 'N': the match before)
  kNextChapter,      // ']'
  kPreviousChapter,  // '['
  kBack,             // 'q': back to the contents, as Esc
};

struct ChapterKeyBinding {
  pc::ScanCode scan;
  ChapterKey action;
};

constexpr ChapterKeyBinding kChapterKeys[] = {
    {pc::ScanCode::kHome, ChapterKey::kFirstPage},
    {pc::ScanCode::kEnd, ChapterKey::kLastPage},
    {pc::ScanCode::kSlash, ChapterKey::kSearch},
    {pc::ScanCode::kF7, ChapterKey::kSearch},
    {pc::ScanCode::kN, ChapterKey::kNextMatch},
    {pc::ScanCode::kRightBracket, ChapterKey::kNextChapter},
    {pc::ScanCode::kLeftBracket, ChapterKey::kPreviousChapter},
    {pc::ScanCode::kQ, ChapterKey::kBack},
};

ChapterKey ChapterKeyOf(uint8_t klav) {
  for (const ChapterKeyBinding& binding : kChapterKeys) {
    if (pc::MakeCode(binding.scan) == klav) return binding.action;
  }
  return ChapterKey::kNone;
}

// What the status line says beside the keys after a search.
constexpr std::string_view kFromTheTop = console::Cp866<"с начала главы">();
constexpr std::string_view kFromTheEnd = console::Cp866<"с конца главы">();

// One chapter on the screen and what the searches in it have left.
class ChapterScreen {
 public:
  ChapterScreen(const std::vector<int32_t>& p_kursor, pc::Stream& ftext)
      : kursor_(p_kursor), ftext_(ftext), search_(ftext) {}

  // Loads chapter poz, to be shown from its top row; searches made in it are forgotten.
  void Open(int32_t poz);
  int32_t poz() const { return poz_; }
  int32_t chapters() const { return kursor_.empty() ? 0 : static_cast<int32_t>(kursor_.size()) - 1; }

  // Moves to the match at `offset` of `pattern`: its row on top, or the last page.
  void ShowMatch(const SearchPattern& pattern, const Match& match, bool backward);
  // Shows the chapter from `row` on, or its last page if that is further up.
  void ShowTop(int64_t row) { yd_ = std::clamp<int64_t>(row, 0, window_.LastTop()); }
  // After a search that found nothing.
  void ShowNotFound() {
    note_ = kNotFound;
    marks_ = false;
  }

  // Runs the loop until Esc or q.
  void Run();

  // Draws the rows from yd on, the marks and the status line: after clearing the screen when
  // `first`, else over what is shown.
  void Paint(bool first);

  // The whole screen again at the screen memory's new height: the same top row if the text
  // still reaches the status line.
  void Refit();

 private:
  // Rows yd_ to yd_ + MaxGlv_ - 1 of the chapter, as the paints print them. Those shown before
  // are kept from the paint before, for a key mostly moves the text by a line or a page.
  const std::vector<Row>& RowsShown();
  // A note stays up until the next key: one that does nothing takes it away too.
  void DropNote();
  void PaintMarks();
  void PaintStatus() {
    // The same line key after key, until the page or the note changes.
    const uint64_t page = window_.PageNumber(yd_);
    if (status_.empty() || page != status_page_ || note_ != status_note_) {
      status_ = ChapterStatusLine(page, note_);
      status_page_ = page;
      status_note_ = note_;
    }
    console::textcolor(Colour::kGreen);
    console::cputs_attributed(status_);
  }
  int StatusRow() const { return static_cast<int>(MaxGlv_) + 1; }
  // The key of the pass goes back to the contents: Esc, or q.
  bool Leaves() const {
    return klav_ == keyboard::kEsc || ChapterKeyOf(klav_) == ChapterKey::kBack;
  }
  // The search's start for n and N: the match found last while the view has not moved, else the
  // start of the top row.
  int64_t SearchPoint(bool backward);
  void Search(bool backward);
  // n, N and Shift+F7: the search typed last, once more, paced like the other keys.
  void SearchAgain(bool backward);

  const std::vector<int32_t>& kursor_;
  pc::Stream& ftext_;
  DocumentSearch search_;
  int32_t poz_ = 0;
  ListWindow window_{0, console::kRows - 1};
  int64_t num_str_ = 0;  // rows loaded
  int64_t MaxGlv_ = 0;   // rows shown
  int64_t yd_ = 0;       // index of the row shown on screen row 1
  uint8_t klav_ = 0;     // the scan code of the pass

  std::optional<SearchPattern> pattern_;  // the search typed last
  int64_t match_ = -1;                    // where the match shown starts
  int64_t match_yd_ = -1;                 // yd when it was shown
  bool marks_ = false;                    // matches shown in the bar's colours
  bool marks_painted_ = false;            // cells in the bar's colours are on the screen
  std::string_view note_;                 // beside the keys until the next key
  bool opened_ = false;                   // a chapter has been shown
  uint8_t note_klav_ = 0;                 // the port when the note went up
  bool backward_n_ = false;               // the last keystroke of the n key was a capital
  bool shift_f7_ = false;                 // the last keystroke of F7 was with Shift
  std::vector<Row> rows_;                 // rows rows_top_ on, read for the last paint
  std::vector<Row> fresh_rows_;           // the next paint's, made beside them
  int64_t rows_top_ = 0;
  std::string status_;                    // the status line painted last, for
  uint64_t status_page_ = 0;              // this page
  std::string_view status_note_;          // and this note
};

void ChapterScreen::Open(int32_t poz) {
  poz_ = poz;
  // An offset the table lacks: no start means an empty chapter, no end means up to the end of
  // the file.
  const int64_t begin = OffsetAt(kursor_, poz, -1);
  const int64_t end = OffsetAt(kursor_, int64_t{poz} + 1, INT64_MAX);
  // The status line is the contents screen's, on the last row, until a chapter has been shown.
  const int64_t known_end = end != INT64_MAX ? end : ftext_.Size();
  LoadProgress progress(begin, known_end, opened_ ? StatusRow() : console::rows(), !opened_);
  p_text.Load(ftext_, begin, end, std::ref(progress));
  opened_ = true;
  num_str_ = static_cast<int64_t>(p_text.size());
  FollowTerminalHeight();
  // The text rows above the status line.
  window_ = ListWindow(num_str_, ListRows());
  MaxGlv_ = window_.RowsShown();
  yd_ = 0;
  match_ = -1;
  marks_ = false;
  note_ = {};
  rows_.clear();
}

const std::vector<Row>& ChapterScreen::RowsShown() {
  fresh_rows_.resize(static_cast<size_t>(MaxGlv_));
  const int64_t kept_end = rows_top_ + static_cast<int64_t>(rows_.size());
  for (int64_t i = yd_; i < yd_ + MaxGlv_; ++i) {
    fresh_rows_[static_cast<size_t>(i - yd_)] =
        i >= rows_top_ && i < kept_end ? rows_[static_cast<size_t>(i - rows_top_)]
                                       : p_text[static_cast<uint64_t>(i)];
  }
  rows_.swap(fresh_rows_);
  rows_top_ = yd_;
  return rows_;
}

void ChapterScreen::ShowMatch(const SearchPattern& pattern, const Match& match, bool backward) {
  pattern_ = pattern;
  yd_ = std::min(static_cast<int64_t>(p_text.RowAt(match.offset)), window_.LastTop());
  match_ = match.offset;
  match_yd_ = yd_;
  marks_ = true;
  note_ = !match.wrapped ? std::string_view() : backward ? kFromTheEnd : kFromTheTop;
}

// The first paint clears the screen and writes the rows as the teletype would; a repaint writes
// them over the old ones, and in the list's colours where matches were shown in the bar's.
void ChapterScreen::Paint(bool first) {
  const std::vector<Row>& rows = RowsShown();
  // A row holds no zero byte: it ends at its line feed.
  auto text = [](const Row& row) { return std::string_view(row.data(), kRowChars + 1); };
  if (first) {
    console::textbackground(Colour::kBlack);
    console::textcolor(Colour::kLightGrey);
    console::clrscr();
    console::gotoxy(1, 1);
    for (const Row& row : rows) console::cputs_teletype_text(text(row));
    marks_painted_ = false;
  } else if (marks_painted_) {
    console::textbackground(Colour::kBlack);
    console::textcolor(Colour::kLightGrey);
    for (size_t r = 0; r < rows.size(); ++r) {
      console::gotoxy(1, static_cast<int>(r) + 1);
      console::cputs_attributed_text(std::string_view(rows[r].data(), kRowChars));
    }
    console::gotoxy(1, StatusRow());
    marks_painted_ = false;
  } else {
    // A row ends in a line feed, which the teletype writes as a carriage return and a line
    // feed: the carriage return each row used to be followed by changed nothing.
    console::gotoxy(1, 1);
    for (const Row& row : rows) console::cputs_teletype_text(text(row));
  }
  if (marks_ && pattern_) PaintMarks();
  PaintStatus();
  NoteChapterShown(poz_, yd_);
}

void ChapterScreen::Refit() {
  window_ = ListWindow(num_str_, ListRows());
  MaxGlv_ = window_.RowsShown();
  yd_ = window_.KeepTop(yd_);
  Paint(true);
  console::textcolor(Colour::kLightGrey);
}

void ChapterScreen::PaintMarks() {
  const std::vector<RowMarks> marks =
      MarkMatches(p_text, ftext_, *pattern_, static_cast<uint64_t>(yd_),
                  static_cast<uint64_t>(MaxGlv_));
  console::textbackground(Colour::kRed);
  console::textcolor(Colour::kLightGrey);
  const std::vector<Row>& rows = RowsShown();
  for (size_t r = 0; r < marks.size(); ++r) {
    const Row& row = rows[r];
    for (int x = 0; x < kRowChars;) {
      if (!marks[r][static_cast<size_t>(x)]) {
        ++x;
        continue;
      }
      int run = 1;
      while (x + run < kRowChars && marks[r][static_cast<size_t>(x + run)]) ++run;
      console::gotoxy(x + 1, static_cast<int>(r) + 1);
      console::cputs_attributed_text(
          std::string_view(row.data() + x, static_cast<size_t>(run)));
      marks_painted_ = true;
      x += run;
    }
  }
  console::textbackground(Colour::kBlack);
  console::gotoxy(1, StatusRow());
}

int64_t ChapterScreen::SearchPoint(bool backward) {
  if (match_ >= 0 && yd_ == match_yd_) return backward ? match_ : match_ + 1;
  return p_text.RowOffset(static_cast<uint64_t>(yd_));
}

void ChapterScreen::Search(bool backward) {
  const int64_t from = SearchPoint(backward);
  const std::optional<Match> match =
      backward ? PreviousInChapter(p_text, search_, *pattern_, from)
               : NextInChapter(p_text, search_, *pattern_, from);
  if (match) {
    ShowMatch(*pattern_, *match, backward);
  } else {
    ShowNotFound();
  }
}

void ChapterScreen::SearchAgain(bool backward) {
  if (!pattern_) {
    DropNote();
    return;
  }
  Search(backward);
  note_klav_ = klav_;
  Paint(false);
  console::textcolor(Colour::kLightGrey);
  keyboard::Release_unwatched(klav_);
  keyboard::Delay_key(klav_);
}

void ChapterScreen::DropNote() {
  if (note_.empty() || klav_ == note_klav_ || klav_ == 0 || klav_ >= pc::kBreakBit) return;
  note_ = {};
  console::gotoxy(1, StatusRow());
  PaintStatus();
  console::textcolor(Colour::kLightGrey);
}

void ChapterScreen::Run() {
  for (;;) {
    // A resize takes effect at once.
    FollowTerminalHeight();
    if (window_.rows() != ListRows()) Refit();
    keyboard::Flush_kbd();
    klav_ = keyboard::Read_scan();
    // The port tells only the key; its keystroke tells a capital N from n. A held key's repeats
    // go on typing the same, and with no keystroke the last one still holds.
    if (klav_ == pc::MakeCode(pc::ScanCode::kN)) {
      while (const std::optional<pc::Keystroke> typed = keyboard::Take_key()) {
        if (typed->scan == klav_ && typed->character != 0) {
          backward_n_ = FoldCase(typed->character) != typed->character;
        }
      }
    }
    // Likewise Shift+F7 from F7: the port shows F7 for both.
    if (klav_ == pc::MakeCode(pc::ScanCode::kF7)) {
      while (const std::optional<pc::Keystroke> typed = keyboard::Take_key()) {
        shift_f7_ = typed->scan == pc::ShiftedFunctionScan(pc::ScanCode::kF7);
      }
    }
    bool first = false;
    const uint8_t moves = MovementKeyOf(klav_);
    if (moves == keyboard::kUp && yd_ > 0) {
      yd_ -= 1;
    } else if (moves == keyboard::kPageUp) {
      yd_ = window_.PageUp(yd_);
    } else if (moves == keyboard::kDown && window_.CanScrollDown(yd_)) {
      yd_ += 1;
    } else if (moves == keyboard::kPageDown && window_.Fills()) {
      yd_ = window_.PageDown(yd_);
    } else if (Leaves()) {
    } else {
      switch (ChapterKeyOf(klav_)) {
        case ChapterKey::kNone:
          DropNote();
          keyboard::Release_unwatched(klav_);
          continue;
        case ChapterKey::kFirstPage:
          yd_ = 0;
          break;
        case ChapterKey::kLastPage:
          yd_ = window_.LastTop();
          break;
        case ChapterKey::kSearch: {
          if (klav_ == pc::MakeCode(pc::ScanCode::kF7) && shift_f7_) {
            SearchAgain(false);
            continue;
          }
          SavedRow status(StatusRow());
          const std::optional<std::string> text = AskSearch(status, [this] { return StatusRow(); });
          if (!text || text->empty()) {
            status.Restore();
            note_klav_ = keyboard::Read_scan();
            continue;
          }
          pattern_ = SearchPattern(*text);
          match_ = -1;
          Search(false);
          note_klav_ = keyboard::Read_scan();
          Paint(false);
          console::textcolor(Colour::kLightGrey);
          continue;
        }
        case ChapterKey::kNextMatch:
          SearchAgain(backward_n_);
          continue;
        case ChapterKey::kNextChapter:
          if (poz_ + 1 >= chapters()) {
            DropNote();
            continue;
          }
          Open(poz_ + 1);
          first = true;
          break;
        case ChapterKey::kPreviousChapter:
          if (poz_ <= 0 || poz_ > chapters()) {
            DropNote();
            continue;
          }
          Open(poz_ - 1);
          first = true;
          break;
        case ChapterKey::kBack:  // taken with Esc above
          break;
      }
    }
    // Any key that acts ends the showing of matches.
    marks_ = false;
    note_ = {};
    Paint(first);
    console::textcolor(Colour::kLightGrey);
    // Esc's release (or q's) takes the contents back on screen; every other key's changes
    // nothing.
    if (!Leaves()) keyboard::Release_unwatched(klav_);
    keyboard::Delay_key(klav_);
    if (Leaves()) break;
  }
}

}  // namespace

int32_t ReadChapters(const std::vector<int32_t>& p_kursor, int32_t poz, pc::Stream& ftext,
                     const ChapterOpening* opening) {
  ChapterScreen screen(p_kursor, ftext);
  screen.Open(poz);
  if (opening != nullptr && opening->pattern) {
    screen.ShowMatch(*opening->pattern, {opening->match, false}, false);
  } else if (opening != nullptr) {
    screen.ShowTop(opening->top_row);
  }
  screen.Paint(true);
  // Every wait from here on, the one for Esc's release included, draws the chapter again when
  // the terminal's height changes.
  const RedrawOnResize redraw([&screen] { screen.Refit(); });
  screen.Run();

  keyboard::Wait_release(keyboard::kEsc, pc::MakeCode(pc::ScanCode::kQ));
  console::textbackground(Colour::kBlack);
  console::textcolor(Colour::kLightGrey);
  console::clrscr();
  console::gotoxy(1, 1);
  return screen.poz();
}

}  // namespace viewer
