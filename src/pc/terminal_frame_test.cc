#include "pc/terminal_frame.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <vterm.h>

#include <climits>
#include <clocale>
#include <cwchar>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "console/codepage.h"
#include "pc/terminal_terminfo.h"
#include "support/expected_screens.h"
#include "support/own_colour_erase.h"

namespace pc {
namespace {

using console::Attribute;
using console::Cell;
using console::Colour;
using console::kColumns;
using console::kRows;

using test_support::kBarColours;
using test_support::kPlainColours;
using test_support::kStatusColours;

constexpr uint8_t kBox = Attribute(Colour::kWhite, Colour::kBlue);

CellRow RowOf(std::string_view cp866, uint8_t attr = kPlainColours) {
  CellRow row;
  row.fill(Cell{' ', attr});
  for (size_t x = 0; x < cp866.size() && x < row.size(); ++x) {
    row[x].ch = static_cast<uint8_t>(cp866[x]);
  }
  return row;
}

// Rows named by labels: "L7" is the seventh line of some text, "" a blank row.
CellRows RowsOf(const std::vector<std::string>& labels) {
  CellRows rows(kRows);
  for (int y = 0; y < kRows; ++y) {
    rows[y] = RowOf(y < static_cast<int>(labels.size()) ? labels[y] : "");
  }
  return rows;
}

// Line N of some text: letters of its own, so that two lines differ in most cells.
std::string TextLine(int n) {
  std::string line = std::to_string(n) + ":";
  for (int k = 0; k < 20 + n % 17; ++k) line += static_cast<char>('a' + (n * 7 + k * 3) % 26);
  return line;
}

// A chapter page: text lines first to first + 23, then a status row.
std::vector<std::string> Page(int first, const std::string& status = "status") {
  std::vector<std::string> rows;
  for (int line = first; line < first + kRows - 1; ++line) rows.push_back(TextLine(line));
  rows.push_back(status);
  return rows;
}

// --- FindRowShift ---

struct ShiftCase {
  const char* name;
  std::vector<std::string> shown;
  std::vector<std::string> target;
  RowShift expected;
};

void PrintTo(const ShiftCase& c, std::ostream* os) {
  *os << c.name;
}

class FindRowShiftTest : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(FindRowShiftTest, FindsTheScrollThatSavesMost) {
  const ShiftCase& c = GetParam();
  const ShiftChoice choice = FindRowShift(RowsOf(c.shown), RowsOf(c.target));
  EXPECT_EQ(choice.shift, c.expected) << "top " << choice.shift.top << " bottom "
                                      << choice.shift.bottom << " amount " << choice.shift.amount;
  EXPECT_EQ(choice.saving > 0, c.expected.amount != 0) << choice.saving;
}

std::vector<std::string> MiddleMovedUp() {
  std::vector<std::string> rows = Page(1);
  // Rows 5 to 13 take rows 7 to 15; two new rows under them; the rest stays.
  std::vector<std::string> moved = rows;
  for (int y = 5; y <= 13; ++y) moved[y] = rows[y + 2];
  moved[14] = "new one";
  moved[15] = "new two";
  return moved;
}

std::vector<std::string> WithBar(std::vector<std::string> rows, int bar) {
  rows[bar] += " [bar]";
  return rows;
}

std::vector<std::string> Numbered(int first, int count) {
  std::vector<std::string> rows;
  for (int i = first; i < first + count; ++i) rows.push_back("row " + std::to_string(i));
  return rows;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindRowShiftTest,
    ::testing::Values(
        ShiftCase{"Unchanged", Page(1), Page(1), {0, -1, 0}},
        ShiftCase{"LineDownAboveTheStatusRow", Page(1), Page(2), {0, 23, 1}},
        ShiftCase{"LineUpAboveTheStatusRow", Page(2), Page(1), {0, 23, -1}},
        ShiftCase{"PageDownKeepsOneRow", Page(1), Page(24, "status 2"), {0, 23, 23}},
        ShiftCase{"PageUpKeepsOneRow", Page(24, "status 2"), Page(1), {0, 23, -23}},
        ShiftCase{"ThreeLinesDown", Page(10), Page(13), {0, 23, 3}},
        ShiftCase{"TheWholeScreen", Numbered(1, kRows), Numbered(2, kRows), {0, 24, 1}},
        ShiftCase{"PartOfTheScreen", Page(1), MiddleMovedUp(), {5, 15, 2}},
        ShiftCase{"ABarMovingIsNoScroll", WithBar(Page(1), 3), WithBar(Page(1), 4), {0, -1, 0}},
        ShiftCase{"OneRowChangedIsNoScroll", Page(1), WithBar(Page(1), 10), {0, -1, 0}},
        ShiftCase{"ANewPageIsNoScroll", Page(1), Page(100), {0, -1, 0}}));

// A row the terminal may not show as believed cannot be carried along by a scroll.
TEST(FindRowShiftCostsTest, UnknownRowsAreNotMoved) {
  const CellRows shown = RowsOf(Page(1));
  const CellRows target = RowsOf(Page(2));
  RowCosts costs;
  costs.in_place.fill(50);
  costs.from_blank.fill(50);
  std::array<bool, kRows> known;
  known.fill(true);
  EXPECT_EQ(FindRowShift(shown, known, target, costs).shift, (RowShift{0, 23, 1}));
  for (int y = 1; y <= 10; ++y) known[y] = false;
  // Only the terminal's rows 11 to 23 can still move up.
  EXPECT_EQ(FindRowShift(shown, known, target, costs).shift, (RowShift{10, 23, 1}));
  known.fill(false);
  EXPECT_EQ(FindRowShift(shown, known, target, costs).shift.amount, 0);
}

// Blank rows a scroll brings in must be written in full; when that costs more than mending rows
// in place, the scroll is not worth it.
TEST(FindRowShiftCostsTest, ExpensiveBlankRowsOutweighTheRowsSaved) {
  const CellRows shown = RowsOf(Page(1));
  const CellRows target = RowsOf(Page(24));
  RowCosts costs;
  costs.in_place.fill(10);
  costs.in_place[kRows - 1] = 0;
  costs.from_blank.fill(11);
  std::array<bool, kRows> known;
  known.fill(true);
  // One row saved, 23 rows each dearer on a blank row than where they stand.
  EXPECT_EQ(FindRowShift(shown, known, target, costs).shift.amount, 0);
  costs.from_blank.fill(9);
  const ShiftChoice cheap = FindRowShift(shown, known, target, costs);
  EXPECT_EQ(cheap.shift, (RowShift{0, 23, 23}));
  EXPECT_EQ(cheap.saving, 10 + 23 * (10 - 9));
}

// Only the usual DECSTBM has a form that means the whole screen whatever its size.
TEST(RegionResetAtAnySizeTest, IsTheUsualSequenceWithoutItsNumbers) {
  for (const char* term :
       {"xterm-256color", "screen", "tmux-256color", "xterm-kitty", "linux", "vt100", "vt220"}) {
    if (!UseTerminfo(term, STDERR_FILENO)) continue;
    const std::string csr = TerminfoString("csr");
    DropTerminfo();
    EXPECT_EQ(RegionResetAtAnySize(csr), "\x1b[r") << term;
  }
  EXPECT_EQ(RegionResetAtAnySize(""), "");
  // Rows counted from 0, or another terminal's sequence altogether.
  EXPECT_EQ(RegionResetAtAnySize("\x1b[%p1%d;%p2%dr"), "");
  EXPECT_EQ(RegionResetAtAnySize("\x1b[%i%p1%d;%p2%dR"), "");
}

TEST(WithoutPaddingTest, TakesOutDelaysOnly) {
  EXPECT_EQ(WithoutPadding("\x1b[H\x1b[J$<50>"), "\x1b[H\x1b[J");
  EXPECT_EQ(WithoutPadding("$<5*/>\x1b[K$<3.5>x"), "\x1b[Kx");
  EXPECT_EQ(WithoutPadding("costs $<a lot>"), "costs $<a lot>");
  EXPECT_EQ(WithoutPadding("$"), "$");
  EXPECT_EQ(WithoutPadding("$<12"), "$<12");
}

// --- Frames, played on an emulated terminal ---

// libvterm standing in for the user's terminal; with `own_colour_erase`, one without back-colour
// erase, whose erases and scrolls give its own colours whatever the pen.
class Emulator {
 public:
  Emulator(int rows, int columns, bool own_colour_erase = false)
      : rows_(rows), columns_(columns), own_colour_erase_(own_colour_erase) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = &Emulator::SetProperty;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vt_); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void Feed(std::string_view bytes) {
    if (own_colour_erase_) {
      erase_.Write(vt_, bytes);
    } else {
      vterm_input_write(vt_, bytes.data(), bytes.size());
    }
  }

  VTermScreenCell CellAt(int y, int x) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{y, x}, &cell);
    return cell;
  }
  VTermPos Cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }
  bool cursor_visible() const { return cursor_visible_; }
  int rows() const { return rows_; }
  int columns() const { return columns_; }

 private:
  static int SetProperty(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) {
      static_cast<Emulator*>(user)->cursor_visible_ = value->boolean != 0;
    }
    return 1;
  }

  int rows_;
  int columns_;
  bool own_colour_erase_;
  test_support::OwnColourErase erase_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  bool cursor_visible_ = true;
};

int16_t Palette(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return -1;
  }
  return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : -2;
}

std::string TextOf(const VTermScreenCell& cell) {
  if (cell.chars[0] == 0) return " ";
  std::string text;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    console::AppendUtf8(text, cell.chars[i]);
  }
  return text;
}

std::string Utf8(char32_t ch) {
  std::string s;
  console::AppendUtf8(s, ch);
  return s;
}

// Every way the emulated terminal differs from the screen (at most a few, for the message).
std::string Differences(const Emulator& e, const console::Screen& screen,
                        const FrameCapabilities& terminal) {
  const ColourCaps& caps = terminal.colours;
  const GlyphTable glyphs = BuildGlyphTable([](char32_t) { return true; });
  std::string out;
  int count = 0;
  auto note = [&](const std::string& what) {
    if (++count <= 8) out += what + "\n";
  };
  // The screen's columns are centred on a wider terminal.
  const int left = std::max(e.columns() - kColumns, 0) / 2;
  for (int y = 0; y < screen.rows(); ++y) {
    for (int x = 0; x < kColumns; ++x) {
      const Cell cell = screen.cells[y][x];
      const CellLook look = LookOf(cell, caps, glyphs);
      const VTermScreenCell got = e.CellAt(y, left + x);
      const int16_t fg = caps.colours == 0 ? -1 : look.fg;
      const int16_t bg = caps.colours == 0 ? -1 : look.bg;
      const std::string where = "row " + std::to_string(y + 1) + " column " + std::to_string(x + 1);
      if (TextOf(got) != Utf8(look.glyph)) {
        note(where + ": '" + TextOf(got) + "' instead of '" + Utf8(look.glyph) + "'");
      }
      if (Palette(got.fg, true) != fg || Palette(got.bg, false) != bg) {
        note(where + ": colours " + std::to_string(Palette(got.fg, true)) + "/" +
             std::to_string(Palette(got.bg, false)) + " instead of " + std::to_string(fg) + "/" +
             std::to_string(bg));
      }
      // Blinking shows only where the terminal can blink (kitty cannot).
      const bool blink = look.blink && !terminal.enter_blink.empty();
      if ((got.attrs.bold != 0) != look.bold || (got.attrs.blink != 0) != blink ||
          (got.attrs.reverse != 0) != look.reverse) {
        note(where + ": bold, blink or reverse wrong");
      }
    }
  }
  // Around the screen on a larger terminal: blanks, never a colour carried past the screen.
  for (int y = 0; y < e.rows(); ++y) {
    for (int x = 0; x < e.columns(); ++x) {
      if (y < screen.rows() && x >= left && x < left + kColumns) continue;
      const VTermScreenCell got = e.CellAt(y, x);
      const int16_t bg = Palette(got.bg, false);
      if (TextOf(got) != " " || (bg != -1 && bg != 0)) {
        note("outside the screen, row " + std::to_string(y + 1) + " column " +
             std::to_string(x + 1) + ": '" + TextOf(got) + "' on " + std::to_string(bg));
      }
    }
  }
  // A terminal that cannot hide its cursor shows it.
  const bool hides = !terminal.cursor_invisible.empty();
  if (e.cursor_visible() != (screen.cursor_visible || !hides)) note("cursor visibility");
  if (screen.cursor_visible) {
    const VTermPos pos = e.Cursor();
    if (pos.row != screen.cursor_y - 1 || pos.col != left + screen.cursor_x - 1) {
      note("cursor at " + std::to_string(pos.row + 1) + "," + std::to_string(pos.col + 1));
    }
  }
  if (count > 8) out += std::to_string(count - 8) + " more\n";
  return out;
}

GlyphEncoding Utf8Glyphs() {
  return EncodeGlyphs(BuildGlyphTable([](char32_t) { return true; }), Utf8);
}

// A terminal from the system's terminfo, as the reader would load it.
struct TerminalCase {
  const char* name;
  const char* term;
  int rows = kRows;
  int columns = kColumns;
  bool drop_eat_newline_glitch = false;  // the kind of terminal that scrolls at the last cell
};

void PrintTo(const TerminalCase& c, std::ostream* os) {
  *os << c.name;
}

FrameCapabilities CapabilitiesOf(const TerminalCase& c) {
  if (!UseTerminfo(c.term, STDERR_FILENO)) return {};
  FrameCapabilities caps = LoadFrameCapabilities();
  DropTerminfo();
  if (c.drop_eat_newline_glitch) caps.eat_newline_glitch = false;
  return caps;
}

// Text a little like a book's: words of Cyrillic and Latin letters, some lines blank or short.
class Book {
 public:
  explicit Book(int lines) {
    std::mt19937 random(866);
    for (int i = 0; i < lines; ++i) {
      std::string line;
      const int length = static_cast<int>(random() % 8) == 0 ? 0 : static_cast<int>(random() % 79);
      while (static_cast<int>(line.size()) < length) {
        const int word = 1 + static_cast<int>(random() % 9);
        for (int k = 0; k < word; ++k) {
          line += static_cast<char>(random() % 3 == 0 ? 'a' + random() % 26 : 0xA0 + random() % 16);
        }
        line += ' ';
      }
      lines_.push_back(line.substr(0, static_cast<size_t>(length)));
    }
  }
  int size() const { return static_cast<int>(lines_.size()); }

  // The chapter view with `top` the first line shown.
  console::Screen Chapter(int top) const {
    console::Screen screen;
    for (int y = 0; y < kRows - 1; ++y) {
      screen.cells[y] = RowOf(top + y < size() ? lines_[static_cast<size_t>(top + y)] : "");
    }
    screen.cells[kRows - 1] =
        RowOf("|= Contents - Esc ====== Page - " + std::to_string(top / 24 + 1), kStatusColours);
    screen.cursor_visible = false;
    return screen;
  }

 private:
  std::vector<std::string> lines_;
};

console::Screen WithHelpBox(console::Screen screen) {
  for (int y = 6; y <= 14; ++y) {
    for (int x = 20; x < 60; ++x) {
      const bool edge = y == 6 || y == 14 || x == 20 || x == 59;
      screen.cells[y][x] = Cell{static_cast<uint8_t>(edge ? 0xCD : 'h'), kBox};
    }
  }
  return screen;
}

console::Screen Contents(int bar) {
  console::Screen screen;
  for (int y = 0; y < 12; ++y) {
    screen.cells[y] = RowOf("\x83\xab\xa0\xa2\xa0 " + std::to_string(y + 1),
                            y == bar ? kBarColours : kPlainColours);
  }
  // The bar stops short of the last column.
  screen.cells[bar][kColumns - 1].attr = kPlainColours;
  screen.cells[13] = RowOf("                              |=== Help - F1 ===|", kStatusColours);
  screen.cursor_visible = false;
  return screen;
}

// Every byte and every attribute somewhere, the cursor shown.
console::Screen Everything(unsigned seed) {
  std::mt19937 random(seed);
  console::Screen screen;
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kColumns; ++x) {
      const int i = y * kColumns + x;
      screen.cells[y][x] = Cell{static_cast<uint8_t>(i & 0xFF),
                                static_cast<uint8_t>(random() % 4 == 0 ? random() : i >> 3)};
    }
  }
  screen.cursor_x = static_cast<uint8_t>(1 + random() % kColumns);
  screen.cursor_y = static_cast<uint8_t>(1 + random() % kRows);
  return screen;
}

class FrameWriterTest : public ::testing::TestWithParam<TerminalCase> {
 protected:
  void SetUp() override {
    caps_ = CapabilitiesOf(GetParam());
    if (caps_.cursor_address.empty()) GTEST_SKIP() << GetParam().term << " is not in terminfo";
    writer_ = std::make_unique<FrameWriter>(caps_, Utf8Glyphs());
    writer_->Forget(GetParam().rows, GetParam().columns);
    emulator_ = std::make_unique<Emulator>(GetParam().rows, GetParam().columns,
                                           !caps_.back_colour_erase);
  }

  // Draws a frame on the emulator and checks it shows exactly the screen; the bytes sent.
  std::string Show(const console::Screen& screen, const std::string& what) {
    std::string bytes;
    writer_->Render(screen, bytes);
    emulator_->Feed(bytes);
    const std::string wrong = Differences(*emulator_, screen, caps_);
    EXPECT_EQ(wrong, "") << what << "; frame: " << bytes.size() << " bytes";
    return bytes;
  }

  FrameCapabilities caps_;
  std::unique_ptr<FrameWriter> writer_;
  std::unique_ptr<Emulator> emulator_;
};

TEST_P(FrameWriterTest, ScrollingAChapterKeepsTheTerminalEqualToTheScreen) {
  const Book book(600);
  int top = 0;
  Show(book.Chapter(top), "first page");
  std::mt19937 random(25);
  const int steps[] = {1, -1, 23, -23, 3};
  for (int i = 0; i < 120 && !HasFailure(); ++i) {
    const int step = steps[random() % std::size(steps)];
    top = std::clamp(top + step, 0, book.size() - kRows + 1);
    Show(book.Chapter(top), "step " + std::to_string(i) + " to line " + std::to_string(top));
  }
}

TEST_P(FrameWriterTest, BoxesBarsCursorAndEveryByteAndAttribute) {
  const Book book(100);
  std::vector<std::pair<std::string, console::Screen>> screens = {
      {"contents", Contents(0)},
      {"bar down", Contents(1)},
      {"bar at the end", Contents(11)},
      {"chapter", book.Chapter(0)},
      {"help box", WithHelpBox(book.Chapter(0))},
      {"box gone", book.Chapter(0)},
      {"every byte", Everything(1)},
      {"every byte again", Everything(2)},
      {"line down from there", book.Chapter(1)},
      {"blank", console::Screen{}},
      {"contents again", Contents(5)},
  };
  for (const auto& [what, screen] : screens) {
    Show(screen, what);
    if (HasFailure()) return;
  }
}

// Reading on with the status line changing from its first column, the cursor now and then on
// it (as when a word to look for is typed), a box over the text and the contents between: the
// frames of a region left set, and those that put the whole screen's back.
TEST_P(FrameWriterTest, ReadingOnAroundAStatusLineAndBoxesKeepsTheTerminalEqualToTheScreen) {
  const Book book(600);
  auto chapter = [&](int top, int step) {
    console::Screen screen = book.Chapter(top);
    const int rows = static_cast<int>(screen.cells.size());
    screen.cells[rows - 1][0].ch = static_cast<uint8_t>('A' + step % 26);
    if (step % 7 == 3) {
      screen.cursor_visible = true;
      screen.cursor_x = static_cast<uint8_t>(1 + step % 40);
      screen.cursor_y = static_cast<uint8_t>(rows);
    }
    return screen;
  };
  int top = 0;
  Show(chapter(top, 0), "first page");
  const int steps[] = {1, 1, 1, 2, 1, -1, -1, 23, 1, 1, -23, 1, 1, 3, 1};
  for (int round = 0; round < 4 && !HasFailure(); ++round) {
    int step = 0;
    for (const int lines : steps) {
      top = std::clamp(top + lines, 0, book.size() - kRows + 1);
      ++step;
      Show(chapter(top, step), "round " + std::to_string(round) + " step " +
                                     std::to_string(step) + " to line " + std::to_string(top));
      if (HasFailure()) return;
    }
    const console::Screen between[] = {WithHelpBox(chapter(top, step)), chapter(top, step),
                                       Contents(round), chapter(top, step)};
    for (const console::Screen& screen : between) {
      Show(screen, "round " + std::to_string(round) + " between");
    }
  }
}

TEST_P(FrameWriterTest, ForgettingDrawsEverythingAgain) {
  const Book book(100);
  Show(book.Chapter(0), "first");
  // Someone else wrote on the terminal meanwhile (a stop, a resize).
  emulator_->Feed("\x1b[m\x1b[H\x1b[2Jjunk\x1b[5;5Hmore junk\x1b[?25h");
  writer_->Forget(GetParam().rows, GetParam().columns);
  Show(book.Chapter(0), "after forgetting");
}

TEST_P(FrameWriterTest, AnUnchangedScreenCostsNothing) {
  const Book book(100);
  for (const console::Screen& screen : {book.Chapter(0), Everything(3), Contents(2)}) {
    Show(screen, "first");
    std::string again;
    writer_->Render(screen, again);
    EXPECT_EQ(again, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, FrameWriterTest,
    ::testing::Values(TerminalCase{"Xterm256", "xterm-256color"},
                      TerminalCase{"Xterm8Colours", "xterm"},
                      TerminalCase{"ScreenErasesToItsOwnColours", "screen"},
                      TerminalCase{"LinuxConsole", "linux"},
                      TerminalCase{"Vt100WithoutColours", "vt100"},
                      TerminalCase{"Vt220WithoutColours", "vt220"},
                      TerminalCase{"KittyWithoutBackgroundErase", "xterm-kitty"},
                      TerminalCase{"Tmux256WithoutBackgroundErase", "tmux-256color"},
                      TerminalCase{"LastCellScrolls", "xterm-256color", kRows, kColumns, true},
                      TerminalCase{"LargerTerminal", "xterm-256color", 30, 100},
                      TerminalCase{"LargerWithoutBackgroundErase", "screen", 31, 90}));

// The bytes of the text a row shows, up to its last non-blank cell.
size_t TextBytes(const CellRow& row, const GlyphEncoding& glyphs) {
  size_t end = row.size();
  while (end > 0 && row[end - 1].ch == ' ') --end;
  size_t bytes = 0;
  for (size_t x = 0; x < end; ++x) bytes += glyphs[row[x].ch].size;
  return bytes;
}

// A chapter scrolled a line at a time from its top, then a page at a time: the bytes of each
// frame go to `line` (with the row the line brings in) or `page`. Lines where the page number
// changes, and the one after, are left out: that costs a move and a colour, and the colour back.
// Returns how many lines were given to `line`.
int ScrollFrames(const FrameCapabilities& caps, const GlyphEncoding& glyphs,
                 const std::function<void(int top, const CellRow& row, size_t bytes)>& line,
                 const std::function<void(int top, const console::Screen&, size_t bytes)>& page) {
  FrameWriter writer(caps, glyphs);
  const Book book(400);
  std::string bytes;
  console::Screen before = book.Chapter(0);
  writer.Render(before, bytes);
  int checked = 0;
  bool status_changed = true;  // the first frame drew it
  for (int top = 1; top < 60; ++top) {
    bytes.clear();
    const console::Screen screen = book.Chapter(top);
    writer.Render(screen, bytes);
    const bool status_was_changed = status_changed;
    status_changed = screen.cells[kRows - 1] != before.cells[kRows - 1];
    before = screen;
    if (status_changed || status_was_changed) continue;
    ++checked;
    line(top, screen.cells[kRows - 2], bytes.size());
  }
  for (int top = 59 + 23; top < 300; top += 23) {
    bytes.clear();
    const console::Screen screen = book.Chapter(top);
    writer.Render(screen, bytes);
    page(top, screen, bytes.size());
  }
  return checked;
}

// On an xterm, a line scrolled costs its text and a few bytes of scrolling; a page its new rows'
// text and a move to each, with the page number.
TEST(FrameWriterBytesTest, ScrollingWritesLittleMoreThanTheNewText) {
  const TerminalCase terminal{"Xterm256", "xterm-256color"};
  const FrameCapabilities caps = CapabilitiesOf(terminal);
  if (caps.cursor_address.empty()) GTEST_SKIP() << "xterm-256color is not in terminfo";
  const GlyphEncoding glyphs = Utf8Glyphs();
  const int checked = ScrollFrames(
      caps, glyphs,
      [&](int top, const CellRow& row, size_t bytes) {
        EXPECT_LE(bytes, TextBytes(row, glyphs) + 16) << "line " << top << ": " << bytes << " bytes";
      },
      [&](int top, const console::Screen& screen, size_t bytes) {
        size_t text = 0;
        for (int y = 1; y < kRows - 1; ++y) {
          const size_t row = TextBytes(screen.cells[y], glyphs);
          text += row == 0 ? 0 : row + 8;
        }
        EXPECT_LE(bytes, text + 40) << "page at " << top << ": " << bytes << " bytes";
      });
  EXPECT_GT(checked, 50);
}

// The bytes of every cell of a row, blanks and all: what a terminal whose erase gives its own
// colours needs to show it.
size_t AllBytes(const CellRow& row, const GlyphEncoding& glyphs) {
  size_t bytes = 0;
  for (const Cell& cell : row) bytes += glyphs[cell.ch].size;
  return bytes;
}

// Where an erase cannot be trusted to give the screen's colours (tmux and GNU screen by their
// terminfo), a line scrolled still costs only a few bytes of scrolling and the row it brings in,
// written out in full; a page the rows written out and a move to each.
TEST(FrameWriterBytesTest, WithoutBackgroundEraseScrollingWritesTheNewRowsOnly) {
  for (const char* term : {"screen", "tmux-256color"}) {
    const FrameCapabilities caps = CapabilitiesOf({term, term});
    if (caps.cursor_address.empty()) continue;
    ASSERT_FALSE(caps.back_colour_erase) << term;
    const GlyphEncoding glyphs = Utf8Glyphs();
    const int checked = ScrollFrames(
        caps, glyphs,
        [&](int top, const CellRow& row, size_t bytes) {
          EXPECT_LE(bytes, AllBytes(row, glyphs) + 16)
              << term << ", line " << top << ": " << bytes << " bytes";
        },
        [&](int top, const console::Screen& screen, size_t bytes) {
          size_t rows = 0;
          for (int y = 1; y < kRows - 1; ++y) rows += AllBytes(screen.cells[y], glyphs) + 8;
          EXPECT_LE(bytes, rows + 40) << term << ", page at " << top << ": " << bytes << " bytes";
        });
    EXPECT_GT(checked, 50) << term;
  }
}

// The bar moving down a list costs the two rows' text and a few erases, not their blanks.
TEST(FrameWriterBytesTest, MovingTheBarErasesInsteadOfWritingBlanks) {
  const FrameCapabilities caps = CapabilitiesOf({"Xterm256", "xterm-256color"});
  if (caps.cursor_address.empty()) GTEST_SKIP() << "xterm-256color is not in terminfo";
  const GlyphEncoding glyphs = Utf8Glyphs();
  FrameWriter writer(caps, glyphs);
  std::string bytes;
  writer.Render(Contents(0), bytes);
  for (int bar = 1; bar < 12; ++bar) {
    bytes.clear();
    const console::Screen screen = Contents(bar);
    writer.Render(screen, bytes);
    const size_t text =
        TextBytes(screen.cells[bar - 1], glyphs) + TextBytes(screen.cells[bar], glyphs);
    EXPECT_LE(bytes.size(), text + 40) << "bar on " << bar + 1 << ": " << bytes.size() << " bytes";
  }
}

// Control bytes made visible, for messages.
std::string Visible(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    if (c == '\x1b') {
      out += "\\e";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += "^" + std::string(1, static_cast<char>(c + 0x40));
    } else {
      out += c;
    }
  }
  return out;
}

// The frames the usual keys make on an xterm, byte for byte: a line scrolled either way (the
// same rows scrolled a second time set a region of them, and leave it set), cells changed here
// and there in a row, blanks erased inside one, the contents bar moved.
TEST(FrameWriterBytesTest, TheFramesOfTheUsualKeysAreTheseBytes) {
  const FrameCapabilities caps = CapabilitiesOf({"Xterm256", "xterm-256color"});
  if (caps.cursor_address.empty()) GTEST_SKIP() << "xterm-256color is not in terminfo";
  auto screen_of = [](const CellRows& rows) {
    console::Screen screen;
    screen.cells = rows;
    screen.cursor_visible = false;
    return screen;
  };
  CellRows changed = RowsOf(Page(0));
  for (const int x : {5, 7, 8, 40}) changed[2][x].ch = '#';
  CellRows gapped = RowsOf(Page(0));
  gapped[5] = RowOf("left" + std::string(30, ' ') + "right");
  struct Frame {
    const char* what;
    console::Screen screen;
    const char* bytes;  // nullptr: a frame that only sets the scene
  };
  const Frame frames[] = {
      {"line down", screen_of(RowsOf(Page(1))),
       "\\e[H\\e[M\\e[24d\\e[L24:mpsvybehknqtwzcfiloruxadgjm"},
      {"line up", screen_of(RowsOf(Page(0))), "\\e[1;24r\\e[H\\eM0:adgjmpsvybehknqtwzcf"},
      {"cells changed", screen_of(changed), "\\e[3;6H#a##\\e[41G#"},
      {"blanks inside a row", screen_of(gapped),
       "\\e[6Gxadg\\e[25G\\e[K\\e[6;1Hleft\\e[30X\\e[35Gright"},
      {"contents", Contents(0), nullptr},
      {"bar down", Contents(1), "\\e[HГлава 1\\e[K^M^J\\e[41mГлава 2\\e[72X"},
  };
  FrameWriter writer(caps, Utf8Glyphs());
  std::string bytes;
  writer.Render(screen_of(RowsOf(Page(0))), bytes);
  for (const Frame& frame : frames) {
    bytes.clear();
    writer.Render(frame.screen, bytes);
    if (frame.bytes != nullptr) {
      EXPECT_EQ(Visible(bytes), frame.bytes) << frame.what;
    }
  }
}

// How many scroll regions the bytes set (CSI ... r).
int RegionsSet(std::string_view bytes) {
  int count = 0;
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] != '\x1b' || bytes[i + 1] != '[') continue;
    size_t end = i + 2;
    while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
    if (end < bytes.size() && bytes[end] == 'r') ++count;
    i = end;
  }
  return count;
}

// The rows a page scroll brings in, written one after another from the first column: the text
// of lines first to last, a carriage return and a line feed between them.
std::string RowsWritten(int first, int last) {
  std::string out;
  for (int line = first; line <= last; ++line)
    out += (line == first ? "" : "^M^J") + TextLine(line);
  return out;
}

// A small box over a chapter page, as the help box stands over the text.
console::Screen WithSmallBox(console::Screen screen) {
  for (int y = 6; y <= 8; ++y) {
    for (int x = 20; x < 26; ++x) screen.cells[y][x] = Cell{'h', kBox};
  }
  return screen;
}

// Reading on, on an xterm: the first scroll goes as it always has, and once the same rows
// scroll again a region of them is set and left set, so that each line after costs only the
// move to its edge and the scroll. Moving down from the region's bottom row to the status line
// takes a cursor address: a line feed there would scroll the region. Frames that only write
// cells (a box, the contents) leave it; a scroll of other rows puts the whole screen's back
// first, and the text rows scrolled twice again set it again.
TEST(FrameWriterBytesTest, AScrollRegionStaysSetWhileTheSameRowsScroll) {
  const FrameCapabilities caps = CapabilitiesOf({"Xterm256", "xterm-256color"});
  if (caps.cursor_address.empty()) GTEST_SKIP() << "xterm-256color is not in terminfo";
  auto screen_of = [](const std::vector<std::string>& rows) {
    console::Screen screen;
    screen.cells = RowsOf(rows);
    screen.cursor_visible = false;
    return screen;
  };
  struct Frame {
    const char* what;
    console::Screen screen;
    std::string bytes;  // empty: a frame that only sets the scene
  };
  const Frame frames[] = {
      {"line down", screen_of(Page(1)), "\\e[H\\e[M\\e[24d\\e[L" + TextLine(24)},
      {"line down again: the region set", screen_of(Page(2)),
       "\\e[1;24r\\e[24;1H^J" + TextLine(25)},
      {"line down in the region", screen_of(Page(3)), "^M^J" + TextLine(26)},
      {"line up in the region", screen_of(Page(2)), "\\e[H\\eM" + TextLine(2)},
      {"page down in the region", screen_of(Page(25, "Status 2")),
       "^M\\e[23M^J" + RowsWritten(26, 48) + "\\e[25;1HS\\e[8G2"},
      {"line down, the status line changed from its first column", screen_of(Page(26, "status 3")),
       "\\e[24;1H^J" + TextLine(49) + "\\e[25;1Hs\\e[8G3"},
      {"page up in the region", screen_of(Page(3, "status 3")),
       "\\e[H\\e[23L" + RowsWritten(3, 25)},
      {"a box over the text", WithSmallBox(screen_of(Page(3, "status 3"))),
       "\\e[7;21H\\e[97m\\e[44mhhhhhh\\e[8;21Hhhhhhh\\e[9;21Hhhhhhh"},
      {"the box gone", screen_of(Page(3, "status 3")),
       "\\e[7;21H\\e[37m\\e[40mnqtwzc\\e[8;21Hruxadg\\e[9;21Hybehkn"},
      {"line down in the region still", screen_of(Page(4, "status 3")),
       "\\e[24;1H^J" + TextLine(27)},
      {"every row numbered", screen_of(Numbered(1, kRows)), ""},
      {"the whole screen scrolled: the region goes first", screen_of(Numbered(2, kRows)),
       "\\e[1;25r\\e[25;1H^Jrow 26"},
      {"a page again", screen_of(Page(5, "status 3")), ""},
      {"line down: other rows scrolled last", screen_of(Page(6, "status 3")),
       "\\e[H\\e[M\\e[24d\\e[L" + TextLine(29)},
      {"line down: the region set again", screen_of(Page(7, "status 3")),
       "\\e[1;24r\\e[24;1H^J" + TextLine(30)},
  };
  FrameWriter writer(caps, Utf8Glyphs());
  std::string bytes;
  writer.Render(screen_of(Page(0)), bytes);
  for (const Frame& frame : frames) {
    bytes.clear();
    writer.Render(frame.screen, bytes);
    if (!frame.bytes.empty()) {
      EXPECT_EQ(Visible(bytes), frame.bytes) << frame.what;
    }
  }
  // The contents leave the region set; the notice of a terminal too small clears the terminal
  // and puts the whole screen's region back, for its new size.
  bytes.clear();
  writer.Render(Contents(0), bytes);
  EXPECT_EQ(RegionsSet(bytes), 0) << Visible(bytes);
  bytes.clear();
  writer.Forget(10, 40);
  writer.RenderNotice("80 x 25 needed, not 40 x 10", bytes);
  EXPECT_TRUE(Visible(bytes).starts_with("\\e[1;10r")) << Visible(bytes);
  EXPECT_EQ(RegionsSet(bytes), 1) << Visible(bytes);
}

// Where output draws or erases on a background other than the terminal's own, walking its colour
// changes from the start; "" if nowhere after byte `from`. Knows the SGR, erase and charset
// sequences the frames use.
std::string FirstNonDefaultBackground(std::string_view bytes, size_t from) {
  bool default_background = false;  // unknown at the start: not taken for default
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      size_t end = i + 2;
      while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
      if (end == bytes.size()) break;
      const std::string_view params = bytes.substr(i + 2, end - i - 2);
      const char final_byte = bytes[end];
      if (final_byte == 'm') {
        std::vector<int> values;
        size_t at = 0;
        while (at <= params.size()) {
          const size_t stop = std::min(params.find_first_of(";:", at), params.size());
          values.push_back(stop > at ? std::stoi(std::string(params.substr(at, stop - at))) : 0);
          at = stop + 1;
        }
        for (size_t k = 0; k < values.size(); ++k) {
          const int v = values[k];
          if (v == 0 || v == 49) default_background = true;
          if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107)) default_background = false;
          if (v == 38 || v == 48) {
            if (v == 48) default_background = false;
            k += k + 1 < values.size() && values[k + 1] == 5 ? 2 : 4;
          }
        }
      } else if (std::string_view("JKX@L").find(final_byte) != std::string_view::npos &&
                 i >= from && !default_background) {
        return "erase " + std::string(bytes.substr(i, end + 1 - i)) + " at byte " +
               std::to_string(i);
      }
      i = end;
    } else if (c == '\x1b' && i + 2 < bytes.size() &&
               (bytes[i + 1] == '(' || bytes[i + 1] == ')')) {
      i += 2;
    } else if (c == '\x1b') {
      ++i;
    } else if (static_cast<unsigned char>(c) >= 0x20 && i >= from && !default_background) {
      return "text at byte " + std::to_string(i);
    }
  }
  return "";
}

// The notice follows a frame, whose colours the pen still has. On a terminal without back-colour
// erase its clear gives the terminal's own background whatever the pen, so the notice must be in
// that colour too; one with it shows the notice in the screen's plain colours, erase and all.
TEST(NoticeTest, IsOfOneColourWhetherTheTerminalErasesToThePensColourOrNot) {
  for (const TerminalCase& terminal :
       {TerminalCase{"Screen", "screen"}, TerminalCase{"Xterm", "xterm-256color"}}) {
    const FrameCapabilities caps = CapabilitiesOf(terminal);
    if (caps.cursor_address.empty()) continue;
    FrameWriter writer(caps, Utf8Glyphs());
    writer.Forget(kRows, kColumns);
    const Book book(100);
    std::string bytes;
    writer.Render(book.Chapter(0), bytes);
    const size_t notice_from = bytes.size();
    writer.Forget(10, 40);
    const std::string notice = "80 x 25 needed, not 40 x 10";
    writer.RenderNotice(notice, bytes);
    if (!caps.back_colour_erase) {
      EXPECT_EQ(FirstNonDefaultBackground(bytes, notice_from), "")
          << terminal.name << ": " << Visible(bytes.substr(notice_from));
      continue;
    }
    Emulator emulator(10, 40);
    emulator.Feed(bytes);
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 40; ++x) {
        const VTermScreenCell cell = emulator.CellAt(y, x);
        ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.bg) && cell.bg.indexed.idx == 0)
            << terminal.name << " row " << y << " column " << x;
      }
    }
  }
}

}  // namespace
}  // namespace pc

namespace pc {
namespace {

// Under a UTF-8 locale the fixed table is the one the locale's functions give, byte for byte and
// glyph for glyph wide.
TEST(GlyphEncodingTest, TheFixedUtf8TableIsTheLocalesOwn) {
  const char* const was = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = was != nullptr ? was : "C";
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  const GlyphEncoding by_locale = EncodeGlyphs(BuildGlyphTable(LocaleShowsInOneColumn),
                                               [](char32_t glyph) {
                                                 char bytes[MB_LEN_MAX];
                                                 std::mbstate_t state{};
                                                 const size_t n = std::wcrtomb(
                                                     bytes, static_cast<wchar_t>(glyph), &state);
                                                 return n == static_cast<size_t>(-1)
                                                            ? std::string("?")
                                                            : std::string(bytes, n);
                                               });
  std::setlocale(LC_CTYPE, saved.c_str());
  const GlyphEncoding fixed = Utf8GlyphEncoding();
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(std::string(fixed[byte].bytes.data(), fixed[byte].size),
              std::string(by_locale[byte].bytes.data(), by_locale[byte].size))
        << "byte " << byte;
  }
}

}  // namespace
}  // namespace pc
