// The work a key costs the reader: callgrind's count, and the page buffer's rows timed here.
#include "key_work.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "e2e/pty_terminal.h"
#include "pc/stream.h"
#include "probe.h"
#include "viewer/page_text.h"

namespace bench {
namespace {

constexpr int kQuietMs = 300;  // valgrind is slow: a longer silence ends an answer
constexpr int kTimeoutMs = 60000;
constexpr int kLineKeys = 20;
constexpr int kPageKeys = 12;  // a chapter of the scroll book holds 17 pages
constexpr uint64_t kScreenRows = 24;
constexpr uint64_t kCheckpointRows = 256;  // the page buffer's

bool HasValgrind() {
  return std::system("valgrind --version >/dev/null 2>&1") == 0;
}

// The instructions callgrind counted, from the totals line of its output file.
std::optional<double> CallgrindTotal(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0) {
      return std::strtod(line.c_str() + line.find(':') + 1, nullptr);
    }
  }
  return std::nullopt;
}

// One run: the contents, Enter, `keys` presses of `key`, Esc twice.
std::optional<double> CountedRun(const std::string& chitalka, const BookFiles& book, e2e::Key key,
                                 int keys, const std::string& out,
                                 void (*fail)(const std::string&)) {
  e2e::PtyTerminal t;
  e2e::PtyOptions pty;
  pty.argv = {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, "--log-file=/dev/null",
              chitalka, book.document};
  pty.cwd = book.dir;
  if (!t.Start(pty)) {
    fail("callgrind: " + t.Error());
    return std::nullopt;
  }
  auto answered = [&](const std::function<bool(const e2e::PtyTerminal&)>& shown) {
    const size_t before = t.Raw().size();
    return AwaitAnswer(t, Clock::now(), before, shown, kQuietMs, kTimeoutMs).ok;
  };
  bool ok = answered([](const e2e::PtyTerminal& s) {
    return s.Text(1).find("Глава 1") != std::string::npos;
  });
  ok = ok && t.SendKey(e2e::Key::kEnter) && answered([](const e2e::PtyTerminal& s) {
         return s.Text(s.rows()).find("Страница") != std::string::npos;
       });
  for (int i = 0; ok && i < keys; ++i) ok = t.SendKey(key) && answered(nullptr);
  for (int i = 0; ok && i < 2; ++i) {
    ok = t.SendKey(e2e::Key::kEscape);
    t.WaitQuiet(kQuietMs * 2, kTimeoutMs);
  }
  if (!ok || !t.WaitExit(kTimeoutMs)) {
    fail("callgrind: the reader did not answer its keys\n" + t.Dump());
    t.Kill(SIGKILL);
    t.WaitExit(kTimeoutMs);
    return std::nullopt;
  }
  return CallgrindTotal(out);
}

}  // namespace

void KeyInstructionsRun(const std::string& chitalka, const BookFiles& book, KeyWorkSamples* samples,
                        void (*fail)(const std::string&)) {
  if (!HasValgrind()) return;
  char dir[] = "/tmp/chitalka-callgrind-XXXXXX";
  if (mkdtemp(dir) == nullptr) return;
  const std::string out = std::string(dir) + "/out";
  const auto base = CountedRun(chitalka, book, e2e::Key::kDown, 0, out + ".0", fail);
  const auto line = CountedRun(chitalka, book, e2e::Key::kDown, kLineKeys, out + ".line", fail);
  const auto page = CountedRun(chitalka, book, e2e::Key::kPageDown, kPageKeys, out + ".page", fail);
  if (base && line) samples->line_instructions.push_back((*line - *base) / kLineKeys);
  if (base && page) samples->page_instructions.push_back((*page - *base) / kPageKeys);
  for (const char* end : {".0", ".line", ".page"}) std::remove((out + end).c_str());
  rmdir(dir);
}

void RowTimesRun(const BookFiles& long_chapter, KeyWorkSamples* samples,
                 void (*fail)(const std::string&)) {
  std::unique_ptr<pc::Stream> ftext = pc::Stream::Open(long_chapter.document_path.c_str(), "rt");
  if (!ftext) {
    fail("cannot open " + long_chapter.document_path);
    return;
  }
  viewer::PageText text;
  text.Load(*ftext, 0, INT64_MAX);
  const uint64_t rows = text.size();
  if (rows < 4 * kCheckpointRows) {
    fail("the long chapter is too short for its checkpoints");
    return;
  }
  uint64_t sink = 0;
  auto screen = [&](uint64_t top) {
    for (uint64_t r = top; r < top + kScreenRows; ++r) sink += static_cast<uint8_t>(text[r][0]);
  };
  // Each key from a screen already shown, at every checkpoint of the chapter.
  const size_t checkpoints = static_cast<size_t>((rows - 2 * kScreenRows) / kCheckpointRows) - 1;
  auto at = [](size_t i) { return (i + 1) * kCheckpointRows; };
  // Each key from a screen already shown, at every checkpoint of the chapter: the screen before
  // the key is read first, outside the time. Up and PageUp start from a checkpoint's row, so
  // that the rows above it are in the stretch before; Down and PageDown end on one.
  auto timed = [&](int64_t step) {
    std::vector<double> us;
    // Upwards from the end, downwards from the start, so that the rows a key brings in lie in
    // a stretch not read before: they are found again from its checkpoint.
    for (size_t k = 0; k < checkpoints; ++k) {
      const size_t i = step < 0 ? checkpoints - 1 - k : k;
      const uint64_t from = step < 0 ? at(i) : at(i) - kScreenRows - static_cast<uint64_t>(step) + 1;
      screen(from);
      const Clock::time_point t0 = Clock::now();
      screen(static_cast<uint64_t>(static_cast<int64_t>(from) + step));
      us.push_back(MillisBetween(t0, Clock::now()) * 1000);
    }
    // Every one of them is the worst case; the median leaves out the moments the process was
    // not running.
    return *Median(us);
  };
  samples->up_us.push_back(timed(-1));
  samples->down_us.push_back(timed(1));
  samples->page_up_us.push_back(timed(-23));
  samples->page_down_us.push_back(timed(23));
  if (sink == 0) fail("the long chapter's rows read back empty");
}

std::vector<Row> KeyWorkRows(const KeyWorkSamples& s, const BookFiles& long_chapter) {
  std::vector<Row> rows;
  auto row = [&](std::string label, Unit unit, const std::vector<double>& values, double limit,
                 std::string goal) {
    Row r;
    r.label = std::move(label);
    r.unit = unit;
    r.chitalka = values;
    r.other_name = "";
    r.goal = Goal::kAtMost;
    r.limit = limit;
    r.goal_text = std::move(goal);
    rows.push_back(std::move(r));
  };
  row("one line down: instructions (callgrind)", Unit::kCount, s.line_instructions, 40000,
      "< 40,000");
  row("one page down: instructions (callgrind)", Unit::kCount, s.page_instructions, 0, "");
  rows.back().goal = Goal::kInfo;
  std::string n = std::to_string(long_chapter.lines);
  for (size_t at = n.size(); at > 3;) n.insert(at -= 3, ",");
  row("rows for Up across a checkpoint, " + n + " lines", Unit::kMicros, s.up_us, 30, "<= 30 us");
  row("rows for Down across a checkpoint, " + n + " lines", Unit::kMicros, s.down_us, 30, "<= 30 us");
  row("rows for PageUp across a checkpoint, " + n + " lines", Unit::kMicros, s.page_up_us, 30, "<= 30 us");
  row("rows for PageDown across a checkpoint, " + n + " lines", Unit::kMicros, s.page_down_us, 30,
      "<= 30 us");
  return rows;
}

}  // namespace bench
