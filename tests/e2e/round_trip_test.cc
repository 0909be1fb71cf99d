// A book made by chitalka-index, read back in the real chitalka: contents, every chapter, return.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/pty_terminal.h"
#include "e2e/reader_session.h"
#include "index/index_tool.h"
#include "index/test_util.h"

namespace e2e {
namespace {

using book::testing_util::ScratchDir;
using book::testing_util::WriteBytes;

constexpr int kTextRows = 24;
constexpr int kPageStep = 23;

struct Chapter {
  std::string title;
  int text_lines;
};

// Short chapters, one of exactly a screen, one just over it, long ones, and one longer than any
// page buffer of fixed size would hold.
const std::vector<Chapter> kChapters = {
    {"Начало", 3},          {"Ровно страница", 23}, {"Чуть длиннее", 24}, {"Пустая", 0},
    {"Длинная глава", 130}, {"Очень длинная", 850}, {"Конец", 5},
};

// Every text line says where it stands, so a row on the screen shows which line it is.
std::string TextLine(size_t chapter, int line) {
  return "Глава " + std::to_string(chapter + 1) + ", строка " + std::to_string(line) + ".";
}

// The rows the reader should show for a chapter: its title, then its text lines.
std::vector<std::string> RowsOf(size_t k) {
  std::vector<std::string> rows = {kChapters[k].title};
  for (int line = 1; line <= kChapters[k].text_lines; ++line) rows.push_back(TextLine(k, line));
  return rows;
}

std::string BookSource() {
  std::string source;
  for (size_t k = 0; k < kChapters.size(); ++k) {
    source += "# " + kChapters[k].title + "\n";
    const std::vector<std::string> rows = RowsOf(k);
    for (size_t r = 1; r < rows.size(); ++r) source += rows[r] + "\n";
    source += "\n";  // dropped by the maker: a chapter ends with its last text line
  }
  return source;
}

using test_support::kContentsStatus;

bool RowIs(const PtyTerminal& t, int row, const std::string& text) {
  return Trimmed(t, row) == text;
}

bool IsBar(const PtyTerminal& t, int row) {
  return t.CellAt(row, 1).bg == kTermRed;
}

// The contents list: every title on its row, the bar on bar_row alone and, once a key has been
// acted on, the status line under the list.
bool ShowsContents(const PtyTerminal& t, int bar_row, bool with_status) {
  const int entries = static_cast<int>(kChapters.size());
  for (int row = 1; row <= entries; ++row) {
    if (!RowIs(t, row, kChapters[row - 1].title)) return false;
    if (IsBar(t, row) != (row == bar_row)) return false;
  }
  if (!with_status) return true;
  return RowIs(t, entries + 1, kContentsStatus) && t.CellAt(entries + 1, 31).fg == kTermGreen;
}

// A chapter scrolled to top_row: the rows from there and the green status line below them.
bool ShowsChapter(const PtyTerminal& t, const std::vector<std::string>& rows, int top_row) {
  const int shown = std::min(static_cast<int>(rows.size()), kTextRows);
  for (int i = 0; i < shown; ++i) {
    if (!RowIs(t, i + 1, rows[static_cast<size_t>(top_row + i)])) return false;
  }
  const int status_row = shown + 1;
  return RowIs(t, status_row, ChapterStatus(top_row / kTextRows + 1)) &&
         t.CellAt(status_row, 1).fg == kTermGreen && t.CellAt(status_row, 75).fg == kTermGreen;
}

class RoundTripTest : public ::testing::TestWithParam<Keyboard> {
 protected:
  void SetUp() override {
    WriteBytes(dir_ / "kniga.md", BookSource());
    std::ostringstream out, err;
    ASSERT_EQ(
        book::RunIndexTool({"--out", dir_.path().string(), (dir_ / "kniga.md").string()}, out, err),
        book::kExitOk)
        << err.str();
  }

  ScratchDir dir_;
  ReaderSession reader_{GetParam().kitty};
};

TEST_P(RoundTripTest, EveryChapterOpensScrollsToItsEndAndReturnsToItsEntry) {
  // Start() has seen the first paint and the reader ready for keys (with the kitty protocol,
  // asking for every key event).
  ASSERT_NO_FATAL_FAILURE(reader_.Start(dir_.path()));
  PtyTerminal& t = reader_.term();
  ASSERT_TRUE(ShowsContents(t, 1, false)) << t.Dump();

  for (size_t k = 0; k < kChapters.size(); ++k) {
    const int entry_row = static_cast<int>(k) + 1;
    const std::string chapter = "chapter " + std::to_string(entry_row);
    const Screen contents = [&](const PtyTerminal& t) { return ShowsContents(t, entry_row, true); };
    if (k > 0) {
      ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kDown, "bar on " + chapter, contents));
    }

    const std::vector<std::string> rows = RowsOf(k);
    int top = 0;
    const Screen page = [&](const PtyTerminal& t) { return ShowsChapter(t, rows, top); };
    ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kEnter, chapter + " opened", page));

    // Pages step by 23 rows until the last row stands right above the status line; a chapter
    // that fits the screen shows its last row above the status line at once.
    const int last_top = std::max(static_cast<int>(rows.size()) - kTextRows, 0);
    while (top < last_top) {
      top = last_top - top >= kTextRows ? top + kPageStep : last_top;
      ASSERT_NO_FATAL_FAILURE(
          reader_.Tap(Key::kPageDown, chapter + " from row " + std::to_string(top + 1), page));
    }

    // Esc repaints the chapter as it is and leaves it only when let go.
    ASSERT_NO_FATAL_FAILURE(reader_.Tap(Key::kEscape, "back from " + chapter, contents, false));
  }

  ASSERT_NO_FATAL_FAILURE(reader_.QuitFromContents());
}

INSTANTIATE_TEST_SUITE_P(Keyboards, RoundTripTest, ::testing::ValuesIn(kKeyboards), KeyboardName);

}  // namespace
}  // namespace e2e
