// Fuzz target: a chapter's loading and display on the scripted machine, a few keys, then Esc.
//
// Input: how the document's source reads (largest read, which read fails), the document, the
// offset table (values within the document, as the start-up makes them), then up to three
// chapter openings on the same stream, each with its keys: which key, the pause before it and how
// long it is held. Each opening ends with an Esc after every other key is over. TextView must
// return soon after that Esc and leave a cleared screen; whatever it draws keeps the cursor on
// the screen; AddressSanitizer watches the page buffer and the rows it is painted from.
#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "keyboard/keyboard.h"
#include "pc/memory_source.h"
#include "pc/scripted_machine.h"
#include "pc/stream.h"
#include "viewer/viewer.h"

namespace fuzz {
namespace {

using pc::ScanCode;

constexpr int kRowChars = 78;
constexpr int kTextRows = 24;

// A document whose every line ends in a line feed and shows as one row on its own: no line longer
// than a row and no zero byte. For such a document the rows of a chapter are plain to say (a bell
// or backspace byte shows as its glyph); for others their shape is the chapter view's own
// business.
bool IsPlain(std::string_view document) {
  if (!document.empty() && document.back() != '\n') return false;
  int visible = 0;
  for (char c : document) {
    if (c == '\0') return false;
    if (c == '\r') continue;
    if (c == '\n') {
      visible = 0;
    } else if (++visible > kRowChars) {
      return false;
    }
  }
  return true;
}

// The rows chapter `poz` must show, as the loading rule makes them: lines read while the position
// is below the closing offset, each blank-filled to a row.
std::vector<std::string> ExpectedRows(std::string_view document, const std::vector<int32_t>& kursor,
                                      int32_t poz) {
  pc::Stream stream = pc::MemoryStream(std::string(document), pc::StreamMode::kText);
  stream.Seek(kursor[poz]);
  std::vector<std::string> rows;
  char line[80];
  while (stream.Tell() < kursor[poz + 1] && stream.Gets(line, sizeof line) != nullptr) {
    std::string row(line);
    if (!row.empty() && row.back() == '\n') row.pop_back();
    row.resize(kRowChars, ' ');
    rows.push_back(row);
  }
  return rows;
}

bool ScreenRowIs(const console::Screen& s, int y, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (s.at(static_cast<int>(i) + 1, y).ch != static_cast<uint8_t>(text[i])) return false;
  }
  return true;
}

// The number the status line on row y ends with (the page), or -1.
int PageNumberOn(const console::Screen& s, int y) {
  int x = console::kColumns;
  while (x >= 1 && !std::isdigit(s.at(x, y).ch)) --x;
  int start = x;
  while (start > 1 && std::isdigit(s.at(start - 1, y).ch)) --start;
  if (x < 1 || x - start > 6) return -1;
  int page = 0;
  for (int i = start; i <= x; ++i) page = page * 10 + (s.at(i, y).ch - '0');
  return page;
}

// What every picture of the chapter must be: the rows from some top row on, one per screen row,
// the top row no further down than leaves a full screen, and right below them the status line
// with the page of that top row.
void CheckPicture(const console::Screen& s, const std::vector<std::string>& rows) {
  const int shown = rows.size() <= kTextRows ? static_cast<int>(rows.size()) : kTextRows;
  FUZZ_CHECK(ScreenRowIs(s, shown + 1, "|="));
  const int page = PageNumberOn(s, shown + 1);
  const size_t last_top = rows.size() > kTextRows ? rows.size() - kTextRows : 0;
  bool found = false;
  for (size_t top = 0; top <= last_top && !found; ++top) {
    found = static_cast<int>(top / kTextRows) + 1 == page;
    for (int y = 1; y <= shown && found; ++y) found = ScreenRowIs(s, y, rows[top + y - 1]);
  }
  FUZZ_CHECK(found);
}

// The scripted machine with a deadline: a chapter still open long after its last Esc is stuck.
struct StillOpen {};

class DeadlineMachine : public pc::ScriptedMachine {
 public:
  // `rows`, when given, are the rows the chapter must show.
  DeadlineMachine(uint64_t deadline_ms, const std::vector<std::string>* rows)
      : deadline_ms_(deadline_ms) {
    on_present = [rows](uint64_t, const console::Screen& s) {
      FUZZ_CHECK(s.cursor_x >= 1 && s.cursor_x <= console::kColumns);
      FUZZ_CHECK(s.cursor_y >= 1 && s.cursor_y <= console::kRows);
      if (rows != nullptr) CheckPicture(s, *rows);
    };
  }

 protected:
  void WaitForInput(uint64_t deadline_ms) override {
    if (now() > deadline_ms_) throw StillOpen{};
    ScriptedMachine::WaitForInput(deadline_ms);
  }

 private:
  uint64_t deadline_ms_;
};

constexpr ScanCode kKeys[] = {ScanCode::kUp,       ScanCode::kDown, ScanCode::kPageUp,
                              ScanCode::kPageDown, ScanCode::kEsc,  ScanCode::kF1,
                              ScanCode::kEnter,    ScanCode::kA};

// Plays one opening: its keys, then the closing Esc once they are all over.
void OpenChapter(FuzzInput& in, std::string_view document, bool plain,
                 const std::vector<int32_t>& kursor, pc::Stream& ftext) {
  const auto chapters = static_cast<int32_t>(kursor.size() - 1);
  const int32_t poz = in.Byte() % chapters;
  struct Key {
    ScanCode code;
    uint64_t at, until;
  };
  std::vector<Key> keys(in.Byte() % 12);
  uint64_t t = 100;
  uint64_t quiet = t;  // when the last key is up
  for (Key& key : keys) {
    key.code = kKeys[in.Byte() % std::size(kKeys)];
    t += in.Byte() * 4u;
    key.at = t;
    key.until = t + 20 + in.Byte() * 8u;  // up to two seconds: holds repeat
    quiet = std::max(quiet, key.until);
  }
  const uint64_t esc_at = quiet + 100;
  // Long enough to see the Esc through any pacing wait, and then some.
  std::vector<std::string> rows;
  if (plain) rows = ExpectedRows(document, kursor, poz);
  // Past 800 rows the page buffer of old is full; what then is the chapter view's own choice.
  const bool check_rows = plain && rows.size() <= 800;
  DeadlineMachine machine(esc_at + 5'000, check_rows ? &rows : nullptr);
  for (const Key& key : keys) machine.Hold(key.at, key.until, key.code);
  machine.Tap(esc_at, ScanCode::kEsc, 200);

  pc::InstallMachine(&machine);
  viewer::AttachConsole();
  bool returned = false;
  try {
    viewer::TextView(kursor, poz, ftext);
    returned = true;
  } catch (const StillOpen&) {
  } catch (const pc::ScriptEnded&) {
  }
  FUZZ_CHECK(returned);

  const console::Screen& s = console::screen();
  FUZZ_CHECK(s.cursor_x == 1 && s.cursor_y == 1);
  const console::Cell blank{
      ' ', console::Attribute(console::Colour::kLightGrey, console::Colour::kBlack)};
  for (const auto& row : s.cells) {
    for (const console::Cell& cell : row) FUZZ_CHECK(cell == blank);
  }
  pc::InstallMachine(nullptr);
}

}  // namespace

int ChapterOne(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const size_t chunk = in.Byte();
  const unsigned fail_at = in.Byte() % 8 == 0 ? in.Byte() : 0;
  const std::string_view document = in.Bytes(in.U16());
  std::vector<int32_t> kursor(2 + in.Byte() % 8);
  for (int32_t& offset : kursor) {
    offset = static_cast<int32_t>(in.U16() % (document.size() + 1));
  }
  pc::Stream ftext(std::make_unique<PieceSource>(document, chunk, fail_at), pc::StreamMode::kText);
  console::Reset();
  keyboard::flag = 0;
  const int openings = 1 + in.Byte() % 3;
  // Rows are foretold only while no read fails: what an error leaves is not pinned down.
  const bool plain = fail_at == 0 && IsPlain(document);
  for (int k = 0; k < openings; ++k) OpenChapter(in, document, plain, kursor, ftext);
  return 0;
}

}  // namespace fuzz
