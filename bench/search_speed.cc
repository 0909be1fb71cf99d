// The search's speed beside grep -c -i.
#include "search_speed.h"

#include <csignal>
#include <cstdio>
#include <memory>

#include "console/codepage.h"
#include "e2e/pty_terminal.h"
#include "pc/stream.h"
#include "probe.h"
#include "viewer/chapter_search.h"
#include "viewer/page_text.h"
#include "viewer/text_search.h"
#include "viewer/viewer.h"

namespace bench {
namespace {

// A Russian word the generated text never holds (its lines have no capitals after the first
// word and no "ъщ"), in both cases, so that the case folding is exercised on every candidate.
constexpr char kAbsentUtf8[] = "Объщение";
// Two words, the first ending a sentence as every line of the generated text does, so that every
// line end is a place where the phrase could run on into the next line and has to be looked at.
constexpr char kAbsentPhraseUtf8[] = "Объщение. Нигде";

std::string Cp866(const std::string& utf8) {
  std::string out;
  for (size_t pos = 0; pos < utf8.size();) {
    // NextUtf8 moves `pos` on, so the loop has no step of its own. Both results are dereferenced
    // unchecked: the input must be valid UTF-8 made up of characters that code page 866 has, as
    // the two constants above are.
    out += static_cast<char>(*console::Cp866Of(*console::NextUtf8(utf8, pos)));
  }
  return out;
}

std::optional<double> GrepMs(const std::string& word, const std::string& path,
                             void (*fail)(const std::string&)) {
  // Bytes, not characters: the document is code page 866 whatever the locale.
  const CommandRun grep = RunCommand({"env", "LC_ALL=C", "grep", "-c", "-i", word, path});
  // Success is judged by the count printed, not by `grep.ok`: grep exits with status 1 when no
  // line matches, which is the expected case here. Any other output means a match or a grep that
  // did not run properly, and its time is dropped.
  if (grep.output != "0\n") {
    fail("grep -c -i on " + path + ": " + grep.output + grep.error);
    return std::nullopt;
  }
  // Covers the start of the process as well as the search, from spawning to reaping.
  return grep.ms;
}

// The search typed in the chapter view of the long chapter, as a person would: '/', the word,
// Enter, timed to the last byte of the answer.
void TypedRun(const std::string& chitalka, const BookFiles& long_chapter, SearchSamples* samples,
              void (*fail)(const std::string&)) {
  constexpr int kTimeoutMs = 30000;
  constexpr int kQuietMs = 150;
  e2e::PtyTerminal t;
  e2e::PtyOptions pty;
  pty.argv = {chitalka, long_chapter.document};
  pty.cwd = long_chapter.dir;
  if (!t.Start(pty) || !t.WaitForText("Глава 1", kTimeoutMs) || !t.WaitQuiet(kQuietMs, kTimeoutMs)) {
    fail("chitalka on the long chapter did not start\n" + t.Dump());
    return;
  }
  // Row 25 is looked at alone, so the word elsewhere on the screen does not count as an open
  // chapter.
  const auto chapter_open = [](const e2e::PtyTerminal& term) {
    return term.Text(25).find("Страница") != std::string::npos;
  };
  // Each step waits for its effect on the screen before the next key goes out. The last wait lets
  // the echo of the typed word finish, so that none of it is counted as the answer to Enter.
  if (!t.Send("\r") || !t.WaitFor(chapter_open, kTimeoutMs) || !t.WaitQuiet(kQuietMs, kTimeoutMs) ||
      !t.Send("/") || !t.WaitForText("Поиск:", kTimeoutMs) || !t.Send(kAbsentUtf8) ||
      !t.WaitForText(kAbsentUtf8, kTimeoutMs) || !t.WaitQuiet(kQuietMs, kTimeoutMs)) {
    fail("the search prompt did not come in the long chapter\n" + t.Dump());
    return;
  }
  // A peak never falls, so the reading here, with the chapter open and the word typed, and the one
  // after the answer differ by what the search itself added.
  if (const auto kib = PeakRssKib(t.pid())) samples->rss_open_mib.push_back(*kib / 1024.0);
  // Both marks are taken before Enter is sent: output that comes at once still counts as the
  // answer, and the sending is part of the time.
  const size_t before = t.Raw().size();
  const Clock::time_point t0 = Clock::now();
  t.Send("\r");
  const Answer answer = AwaitAnswer(
      t, t0, before,
      [](const e2e::PtyTerminal& term) {
        return term.Text(25).find("Не найдено") != std::string::npos;
      },
      kQuietMs, kTimeoutMs);
  if (!answer.ok) {
    fail("no answer to the search in the long chapter\n" + t.Dump());
  } else {
    samples->typed_ms.push_back(answer.ms);
    if (const auto kib = PeakRssKib(t.pid())) samples->rss_searched_mib.push_back(*kib / 1024.0);
  }
  // Leaves by Esc, with a pause after each of the first two; after the third the program is
  // expected to end. If it has not within the timeout, it is killed and waited for again. This
  // does not call `fail`, and the samples already taken are kept.
  t.Send("\x1b");
  t.WaitQuiet(kQuietMs * 2, kTimeoutMs);
  t.Send("\x1b");
  t.WaitQuiet(kQuietMs * 2, kTimeoutMs);
  t.Send("\x1b");
  if (!t.WaitExit(kTimeoutMs)) {
    t.Kill(SIGKILL);
    t.WaitExit(kTimeoutMs);
  }
}

}  // namespace

void SearchRun(const std::string& chitalka, const BookFiles& book, const BookFiles& long_chapter,
               SearchSamples* samples, void (*fail)(const std::string&)) {
  // The typed search runs in a process of its own; the rest calls the viewer's code directly in
  // this one. `fail` may return, so each step that cannot go on returns after it, and the samples
  // gathered so far stay.
  TypedRun(chitalka, long_chapter, samples, fail);
  const std::string word = Cp866(kAbsentUtf8);
  // Built once, outside the timed stretches, and used for both the book and the long chapter.
  const viewer::SearchPattern pattern(word);
  {
    std::unique_ptr<pc::Stream> ftext = pc::Stream::Open(book.document_path.c_str(), "rt");
    if (!ftext) {
      fail("cannot open " + book.document_path);
      return;
    }
    const auto chapters = static_cast<uint32_t>(book.titles_utf8.size());
    std::unique_ptr<pc::Stream> fkursor = pc::Stream::Open((book.dir + "/curs.dat").c_str(), "rb");
    if (!fkursor) {
      fail("cannot open the offsets of " + book.document_path);
      return;
    }
    // The chapters' offsets are read before any clock starts, so the book search is timed without
    // them.
    const std::vector<int32_t> kursor =
        viewer::ReadOffsets(*fkursor, chapters, viewer::DocumentSize(*ftext));
    viewer::DocumentSearch search(*ftext);
    const auto search_book = [&](const viewer::SearchPattern& what, const char* name,
                                 std::vector<double>* out) {
      const Clock::time_point t0 = Clock::now();
      const auto found =
          viewer::SearchBook(search, kursor, static_cast<int32_t>(chapters), what, 0, 0);
      const double ms = MillisBetween(t0, Clock::now());
      // Only a search that finds nothing has gone through the whole text; a hit would end it
      // early, so its time is reported as a failure and not kept.
      if (found) {
        fail(std::string("the book search found the absent ") + name);
      } else {
        out->push_back(ms);
      }
    };
    search_book(pattern, "word", &samples->book_ms);
    if (auto grep = GrepMs(word, book.document_path, fail)) samples->book_grep_ms.push_back(*grep);
    const std::string phrase = Cp866(kAbsentPhraseUtf8);
    // The pattern is an argument, so it is built before the clock inside `search_book` starts.
    search_book(viewer::SearchPattern(phrase), "phrase", &samples->phrase_ms);
    if (auto grep = GrepMs(phrase, book.document_path, fail)) {
      samples->phrase_grep_ms.push_back(*grep);
    }
  }
  {
    std::unique_ptr<pc::Stream> ftext = pc::Stream::Open(long_chapter.document_path.c_str(), "rt");
    if (!ftext) {
      fail("cannot open " + long_chapter.document_path);
      return;
    }
    viewer::PageText text;
    // The rows are indexed before the clock starts, so `chapter_ms` holds the search alone,
    // without the opening of the chapter.
    text.Load(*ftext, 0, static_cast<int64_t>(long_chapter.document_bytes));
    viewer::DocumentSearch search(*ftext);
    const Clock::time_point t0 = Clock::now();
    // Starts from the offset of the first row, so that an absent word takes the search over the
    // whole chapter.
    const auto found = viewer::NextInChapter(text, search, pattern, text.RowOffset(0));
    const double ms = MillisBetween(t0, Clock::now());
    if (found) {
      fail("the chapter search found the absent word");
    } else {
      samples->chapter_ms.push_back(ms);
    }
    if (auto grep = GrepMs(word, long_chapter.document_path, fail)) {
      samples->chapter_grep_ms.push_back(*grep);
    }
  }
}

std::vector<Row> SearchRows(const SearchSamples& samples, const BookFiles& book,
                            const BookFiles& long_chapter) {
  char label[160];
  std::vector<Row> rows;
  // Takes its label from the shared buffer above, so each snprintf into `label` must come just
  // before its `add`, which copies the text into the row.
  auto add = [&](const std::vector<double>& ours, const std::vector<double>& grep, double limit) {
    Row row;
    row.label = label;
    row.unit = Unit::kMillis;
    row.chitalka = ours;
    row.other = grep;
    row.other_name = "grep -c -i";
    // The verdict depends on the fixed limit only; grep's time is there to be shown and for the
    // ratio.
    row.goal = Goal::kAtMost;
    row.limit = limit;
    char goal[32];
    std::snprintf(goal, sizeof goal, "<= %.0f ms", limit);
    row.goal_text = goal;
    rows.push_back(row);
  };
  std::snprintf(label, sizeof label, "search a book of %.1f MB, %zu chapters, for a word not in it",
                static_cast<double>(book.document_bytes) / 1e6, book.titles_utf8.size());
  add(samples.book_ms, samples.book_grep_ms, 20);
  std::snprintf(label, sizeof label, "the same book for two words not in it, over line ends too");
  add(samples.phrase_ms, samples.phrase_grep_ms, 20);
  std::string lines = std::to_string(long_chapter.lines);
  // Puts in the thousands separators from the right: "1000000" becomes "1000,000" at 4, then
  // "1,000,000" at 1, and the loop stops as 1 is not above 3. Up to three digits stay as they are.
  for (size_t at = lines.size(); at > 3; at -= 3) lines.insert(at - 3, ",");
  std::snprintf(label, sizeof label, "search a chapter of %s lines (%.1f MB) for a word not in it",
                lines.c_str(),
                static_cast<double>(long_chapter.document_bytes) / 1e6);
  add(samples.chapter_ms, samples.chapter_grep_ms, 50);
  std::snprintf(label, sizeof label, "the same typed in the chapter: Enter to \"Не найдено\" shown");
  // Set beside the same grep times as the row before, since both search the same document for the
  // same word.
  add(samples.typed_ms, samples.chapter_grep_ms, 50);
  Row memory;
  memory.label = "peak resident memory after that search, beside before it";
  memory.unit = Unit::kMib;
  memory.chitalka = samples.rss_searched_mib;
  memory.other = samples.rss_open_mib;
  memory.other_name = "before";
  memory.goal = Goal::kAtMost;
  // The block buffer of 260 KB and nothing in proportion to the text.
  const auto before = Median(samples.rss_open_mib);
  // With a median of 10.00 MiB before the search the limit is 10.50. Without any reading before it
  // the limit is 0, which no real peak can meet; without any after it, Judge answers "no data".
  memory.limit = before ? *before + 0.5 : 0;
  char goal[48];
  std::snprintf(goal, sizeof goal, "<= before + 0.5 = %.2f", memory.limit);
  memory.goal_text = goal;
  rows.push_back(memory);
  return rows;
}

}  // namespace bench
