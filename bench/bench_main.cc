// chitalka_pty_bench: chitalka and less side by side in 80 x 25 pseudo-terminals, several runs, and
// a table of medians, ratios and goals.
#include <sys/utsname.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "book_text.h"
#include "key_work.h"
#include "wake_ups.h"
#include "e2e/pty_terminal.h"
#include "probe.h"
#include "report.h"
#include "book_making.h"
#include "search_speed.h"

namespace bench {
namespace {

using e2e::Key;
using e2e::PtyTerminal;

// Finish and HeldKeyCpu wait for twice this, since there the key's release has to be dealt with as
// well.
constexpr int kQuietMs = 150;  // silence that ends an answer; longer than the key-up window
constexpr int kKeyTimeoutMs = 3000;
// For work that grows with the book: opening a long chapter, less going to the end with +G, and
// the first screen of the large contents book.
constexpr int kOpenTimeoutMs = 30000;
constexpr int kIdleMs = 5000;
// At one key every kRepeatEveryMs this holds about 61 keys: the first at 0 ms, the last at 60 x 33
// = 1,980 ms.
constexpr int kHoldMs = 2000;
constexpr int kRepeatEveryMs = 33;  // a terminal's auto-repeat
// Each program is started this many times a run, in turn with the other, and the median taken:
// one start alone moves by a quarter with whatever else the machine did at that moment.
constexpr int kStarts = 5;
constexpr int kLineKeys = 8;
constexpr int kPageKeys = 5;
// Line keys sent to the two programs in turn, after each program's own series.
constexpr int kInTurnKeys = 16;
constexpr int kBarKeys = 5;
// At least 24 are needed, because the start-up check waits for chapter 24's title on row 24 of the
// contents.
constexpr uint32_t kScrollChapters = 30;
// Long enough that no key series reaches the end: chitalka moves 8 + 5 x 23 + 16 = 139 lines down
// and less 8 + 5 x 24 + 16 = 144. Raise this if the key counts grow, or the last keys may have
// nothing to scroll.
constexpr uint64_t kScrollChapterLines = 400;
// The order matters: MakeRows divides entry 2 by entry 1 for the growth row, whose label names
// both sizes, and the last entry is taken as the big one, which carries the strictest goals and
// also serves the search and key-work measures.
constexpr uint64_t kOpenSizes[] = {10000, 100000, 1000000};
constexpr size_t kSizes = std::size(kOpenSizes);
// 100 chapters of 1,820 lines of 55 bytes: a book of 10 MB.
constexpr uint32_t kSearchChapters = 100;
constexpr uint64_t kSearchChapterLines = 1820;

// Filled by ParseOptions and constant afterwards. The defaults run both programs; --only leaves
// exactly one of run_chitalka and run_less true.
struct Options {
  std::string chitalka = CHITALKA_BINARY;
  std::string less = "less";
  std::string wc = "wc";
  int runs = 5;
  bool verbose = false;
  bool markdown = false;
  bool kitty = false;
  bool keep = false;
  std::string dir;  // where the books go; empty: a temporary directory of our own
  bool show_bytes = false;
  bool run_chitalka = true;
  bool run_less = true;
  bool wake_ups_only = false;
  bool open_only = false;
};

// A key pressed several times in one run: medians of its answers, and CPU time per press.
struct KeyStats {
  std::optional<double> bytes;
  std::optional<double> ms;
  std::optional<double> cpu_ms;
};

// What one program gave in one run; a measure that could not be taken stays empty.
struct RunValues {
  std::optional<double> startup_ms;
  std::optional<double> startup_rss_mib;
  std::optional<double> idle_cpu;
  std::optional<double> held_cpu;
  KeyStats line, page, bar;
  KeyStats line_in_turn;  // the two programs' keys in turn
  KeyStats line_no_bce, page_no_bce;  // with TERM=screen: erasing gives the terminal's colours
  std::optional<double> open_ms[kSizes];
  std::optional<double> open_rss_mib[kSizes];
  std::optional<double> contents_rss_mib;  // on the book of kContentsEntries empty titles
  std::vector<std::pair<std::string, std::string>> samples;  // what, the first answer's bytes
};

// Everything the runs gave, gathered by Main. It appends to chitalka and less together, even when
// one program is not run, so the same index in both is the same run; BeyondTheLeastRow depends on
// that.
struct Samples {
  std::vector<RunValues> chitalka, less;
  // One vector for each size. A run whose line count was wrong adds nothing, so these can be
  // shorter than the number of runs.
  std::vector<double> wc_ms[kSizes];
  SearchSamples search;
  MakingSamples making;
  KeyWorkSamples key_work;
  WakeUpSamples wake_ups;
};

// The input files, written once by MakeBooks before the first run and shared by all runs, together
// with the two lines of text by which a finished screen is recognised.
struct Books {
  BookFiles scroll;
  BookFiles search;  // about 10 MB in 100 chapters
  MakingInputs making;  // an FB2 of about 10 MB, in UTF-8 and in windows-1251, and an EPUB as large
  BookFiles open[kSizes];
  BookFiles contents;  // kContentsEntries empty titles, a document of one line
  std::string first_text_line;   // UTF-8, the line after the first title
  std::string screen_last_line;  // UTF-8, the 24th line of the scroll book
};

// Failures so far, in order. Main takes its closing count and its exit status from here.
std::vector<std::string> g_errors;

// Records a failure and lets the caller go on: one lost measure leaves an empty value and does not
// stop the benchmark. The message goes to stderr at once, apart from the table on stdout. Main
// also hands this function to the measures kept in other modules.
void Fail(const std::string& what) {
  g_errors.push_back(what);
  std::cerr << "chitalka_pty_bench: " << what << "\n";
}

// Puts a comma wherever a multiple of three digits is still to come: for 1820 at i = 1 there are 4
// - 1 = 3 left, which gives "1,820". The test i > 0 keeps a comma from the front of a number such
// as 100000.
std::string Thousands(uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// A string of nothing but spaces becomes empty: find_first_not_of then returns npos, and erase
// takes that as everything.
std::string LeftTrimmed(std::string s) {
  s.erase(0, s.find_first_not_of(' '));
  return s;
}

// --- Starting the programs ---

e2e::PtyOptions ChitalkaOptions(const Options& options, const BookFiles& book) {
  e2e::PtyOptions pty;
  pty.argv = {options.chitalka, book.document};
  // The document is passed by its bare name, so the working directory has to be the book's own.
  pty.cwd = book.dir;
  pty.kitty = options.kitty;
  return pty;
}

// The arguments follow the program's name in the order given, so options such as -N and +G must
// come before the path in `args`.
e2e::PtyOptions LessOptions(const Options& options, std::vector<std::string> args) {
  e2e::PtyOptions pty;
  pty.argv = {options.less};
  pty.argv.insert(pty.argv.end(), args.begin(), args.end());
  // The value "-" keeps less from reading or writing a history file, so one start leaves nothing
  // behind for the next.
  pty.env = {{"LESSHISTFILE", "-"}};
  // Whatever the user configured would change what less writes.
  pty.unset_env = {"LESS",      "LESSOPEN",    "LESSCLOSE", "LESSKEY",
                   "LESSKEYIN", "LESSCHARSET", "LESSSECURE"};
  return pty;
}

// Starts a program and times its first screen, from before the fork to the last byte.
std::optional<double> StartTimed(PtyTerminal& t, const e2e::PtyOptions& pty,
                                 const std::function<bool(const PtyTerminal&)>& shown,
                                 int timeout_ms, const std::string& what) {
  // Taken before Start(), so that creating the process is part of the time.
  Clock::time_point t0 = Clock::now();
  if (!t.Start(pty)) {
    Fail(what + ": " + t.Error());
    return std::nullopt;
  }
  // The answer counts from byte 0 of the output, since all that a new program writes belongs to
  // its first screen.
  Answer a = AwaitAnswer(t, t0, 0, shown, kQuietMs, timeout_ms);
  if (!a.ok) {
    Fail(what + ": the expected screen did not come\n" + t.Dump());
    return std::nullopt;
  }
  return a.ms;
}

// --- Keys ---

// Sends one key and times the answer; with the kitty protocol the key goes up after the answer.
std::optional<Answer> TimedKey(PtyTerminal& t, Key key, bool kitty, const std::string& what,
                               const std::function<bool(const PtyTerminal&)>& shown = nullptr,
                               int timeout_ms = kKeyTimeoutMs) {
  // Output up to here belongs to earlier keys; the answer is what comes after this offset. It has
  // to be read before the key is sent, or a fast answer would be partly missed.
  size_t before = t.Raw().size();
  Clock::time_point t0 = Clock::now();
  // In kitty mode this is the press alone; the release follows below, once the answer is in.
  bool sent = kitty ? t.Send(e2e::KittyKey(key, e2e::KeyType::kPress)) : t.SendKey(key);
  if (!sent) {
    Fail(what + ": could not send the key");
    return std::nullopt;
  }
  Answer a = AwaitAnswer(t, t0, before, shown, kQuietMs, timeout_ms);
  // Sent before the answer is judged, so that a key without an answer is not left down in the
  // program.
  if (kitty && !t.Send(e2e::KittyKey(key, e2e::KeyType::kRelease))) {
    Fail(what + ": could not send the key's release");
    return std::nullopt;
  }
  if (!a.ok) {
    Fail(what + ": no answer\n" + t.Dump());
    return std::nullopt;
  }
  // Whatever the program writes on the release is taken in here; otherwise it would fall into the
  // next key's answer and add to its bytes and time.
  if (kitty) Pump(t, kQuietMs);
  return a;
}

// The same key `count` times into *stats, and the first answer into *samples.
bool KeySeries(PtyTerminal& t, Key key, int count, bool kitty, const std::string& what,
               KeyStats* stats, RunValues* samples) {
  // The two vectors hold bytes and milliseconds, one entry for each key.
  std::vector<double> b, m;
  // CPU time is read once around the whole series, not at each key, so it also holds what the
  // program does in the quiet time after each answer and on kitty releases.
  auto cpu0 = CpuSeconds(t.pid());
  for (int i = 0; i < count; ++i) {
    auto a = TimedKey(t, key, kitty, what);
    // A key without an answer ends the series with *stats untouched, so no median is made from
    // part of the keys. TimedKey has already reported the failure.
    if (!a) return false;
    if (i == 0) samples->samples.emplace_back(what, a->written);
    b.push_back(static_cast<double>(a->bytes));
    m.push_back(a->ms);
  }
  stats->bytes = Median(b);
  stats->ms = Median(m);
  auto cpu1 = CpuSeconds(t.pid());
  // Seconds to milliseconds, shared among the keys: 0.004 s over 8 keys is 0.5 ms a key. If either
  // reading is missing this one value stays empty and the series still counts as done.
  if (cpu0 && cpu1) stats->cpu_ms = (*cpu1 - *cpu0) * 1000 / count;
  return true;
}

// The same key `count` times to each program that is there (null: not run), in turn, the first
// to get it alternating; CPU time is read around each key, so that both are measured over the
// same moments. Fills *c_stats and *l_stats as KeySeries() does.
bool KeySeriesInTurn(PtyTerminal* c, PtyTerminal* l, Key key, int count, bool c_kitty,
                     const std::string& c_what, const std::string& l_what, KeyStats* c_stats,
                     RunValues* c_samples, KeyStats* l_stats, RunValues* l_samples) {
  // What one program needs during the series, so that the loop can treat both alike. The pointers
  // lead to the caller's objects, which outlive this call; the sums and flags are local to it.
  struct Side {
    PtyTerminal* t = nullptr;
    bool kitty = false;
    const std::string* what = nullptr;
    KeyStats* stats = nullptr;
    RunValues* samples = nullptr;
    std::vector<double> bytes, ms;
    double cpu = 0;
    bool cpu_known = true;
    bool ok = true;
  };
  Side sides[2];
  sides[0].t = c;
  sides[0].kitty = c_kitty;
  sides[0].what = &c_what;
  sides[0].stats = c_stats;
  sides[0].samples = c_samples;
  sides[1].t = l;
  sides[1].kitty = false;
  sides[1].what = &l_what;
  sides[1].stats = l_stats;
  sides[1].samples = l_samples;
  for (int i = 0; i < count; ++i) {
    for (int k = 0; k < 2; ++k) {
      // Swaps who goes first at each round: for i = 0 the order is sides 0, 1, for i = 1 it is 1,
      // 0. Neither program then always gets its key just after the other.
      Side& side = sides[(i + k) % 2];
      // A side that failed once gets no more keys, while the other one carries on to its full
      // count.
      if (side.t == nullptr || !side.ok) continue;
      auto cpu0 = CpuSeconds(side.t->pid());
      auto a = TimedKey(*side.t, key, side.kitty, *side.what);
      auto cpu1 = CpuSeconds(side.t->pid());
      if (!a) {
        side.ok = false;
        continue;
      }
      if (i == 0) side.samples->samples.emplace_back(*side.what, a->written);
      side.bytes.push_back(static_cast<double>(a->bytes));
      side.ms.push_back(a->ms);
      if (cpu0 && cpu1) {
        side.cpu += *cpu1 - *cpu0;
      } else {
        // One missing reading makes the sum too small for `count` keys, so the CPU value as a
        // whole is given up; bytes and times are still used.
        side.cpu_known = false;
      }
    }
  }
  bool all = true;
  for (Side& side : sides) {
    if (side.t == nullptr) continue;
    // A program that was not run does not count as a failure; one that missed a key does, and its
    // stats stay empty.
    all = all && side.ok;
    if (!side.ok) continue;
    side.stats->bytes = Median(side.bytes);
    side.stats->ms = Median(side.ms);
    // Dividing by `count` is right because a side still ok here has answered every one of its
    // keys.
    if (side.cpu_known) side.stats->cpu_ms = side.cpu * 1000 / count;
  }
  return all;
}

// CPU time over kHoldMs while Up arrives as a held key does, on a screen where it does nothing.
std::optional<double> HeldKeyCpu(PtyTerminal& t, bool kitty, const std::string& what) {
  auto cpu0 = CpuSeconds(t.pid());
  Clock::time_point start = Clock::now();
  // When the next key is due; the first one goes out at once.
  Clock::time_point next = start;
  bool first = true;
  while (Clock::now() - start < std::chrono::milliseconds(kHoldMs)) {
    if (Clock::now() >= next) {
      // Without the kitty protocol a held key is just the same arrow sequence over and over. With
      // it the first event is a press and the later ones are repeats, so the program knows that
      // the key has stayed down.
      std::string bytes = !kitty  ? std::string("\x1b[A")
                          : first ? e2e::KittyKey(Key::kUp, e2e::KeyType::kPress)
                                  : e2e::KittyKey(Key::kUp, e2e::KeyType::kRepeat);
      first = false;
      if (!t.Send(bytes)) {
        Fail(what + ": could not send the held key");
        return std::nullopt;
      }
      // Counted from the time the key was due, not from now, so a late turn of the loop does not
      // shift the keys after it and the number sent stays near 61.
      next += std::chrono::milliseconds(kRepeatEveryMs);
    }
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
    // The wait is negative when a key is already overdue; it is then cut to 0 and the loop goes
    // straight on to send it.
    Pump(t, static_cast<int>(std::max<int64_t>(0, wait.count())));
  }
  // Read before the release goes out, so the work done on key-up is not part of the held time.
  auto cpu1 = CpuSeconds(t.pid());
  if (kitty && !t.Send(e2e::KittyKey(Key::kUp, e2e::KeyType::kRelease))) {
    Fail(what + ": could not send the key's release");
  }
  t.WaitQuiet(kQuietMs * 2, kKeyTimeoutMs);  // until the key is up again
  if (!cpu0 || !cpu1) {
    Fail(what + ": no CPU time in /proc");
    return std::nullopt;
  }
  // Seconds of CPU for the whole hold, not for one key.
  return *cpu1 - *cpu0;
}

// Ends the program the ordinary way, or kills it.
void Finish(PtyTerminal& t, const std::vector<std::pair<Key, char>>& keys, bool kitty,
            const std::string& what) {
  // Each pair is a key and a letter. When the letter is not 0 it is sent as it stands and the key
  // is ignored, so {Key::kEscape, 'q'} sends just q. A letter of 0 means the key itself.
  for (auto [key, letter] : keys) {
    // The program may end before the list is used up, for example when the first of two Escapes
    // was enough; the rest must not be sent to a process that is gone.
    if (t.Exited()) break;
    if (letter) {
      t.Send(std::string(1, letter));
    } else if (kitty) {
      // Held until it is acted on: the program reads which key is down, and a press and its
      // release in one read would show the key already up.
      t.Send(e2e::KittyKey(key, e2e::KeyType::kPress));
      t.WaitQuiet(kQuietMs * 2, kKeyTimeoutMs);
      t.Send(e2e::KittyKey(key, e2e::KeyType::kRelease));
    } else {
      t.SendKey(key);
    }
    t.WaitQuiet(kQuietMs * 2, kKeyTimeoutMs);
  }
  // The kill is reported as a failure although the measures were already taken, because a program
  // that ignores its quit keys is worth knowing about. The second wait lets the killed process go
  // before the next measure starts.
  if (!t.WaitExit(kKeyTimeoutMs)) {
    Fail(what + ": did not end on its keys; killed\n" + t.Dump());
    t.Kill(SIGKILL);
    t.WaitExit(kKeyTimeoutMs);
  }
}

// --- The measures ---

std::optional<double> RssMib(const PtyTerminal& t, const std::string& what) {
  // A high-water mark over the life of the process: it never falls, so it includes start-up and
  // everything done so far. For this reason each chapter size is opened in a process of its own.
  auto kib = PeakRssKib(t.pid());
  if (!kib) {
    Fail(what + ": no VmHWM in /proc");
    return std::nullopt;
  }
  return static_cast<double>(*kib) / 1024.0;
}

// Rows count from 1. Both signs are required: the page indicator on the bottom row and the
// chapter's first line of text on row 2, under the title. Either one alone could be seen while the
// screen is still half drawn.
bool ChapterShown(const PtyTerminal& t, const std::string& first_text_line) {
  return t.Text(t.rows()).find("Страница") != std::string::npos &&
         t.Text(2).starts_with(first_text_line);
}

// Start-up, idle, held key and the keys, chitalka and less each in their own terminal. The starts
// and the idle time of the two are taken in turn, over the same moments; the keys in a series
// for each program, then line keys again, to the two in turn.
void ScrollRun(const Options& options, const Books& books, RunValues* c, RunValues* l) {
  // Both stay null unless the last of the starts succeeds; the measures after the starts look at
  // these pointers to know which program is there.
  std::unique_ptr<PtyTerminal> chitalka;
  std::unique_ptr<PtyTerminal> less;
  std::vector<double> c_ms, c_rss, l_ms, l_rss;
  // One timed start; the terminal is kept on the last of the starts, else the program is killed.
  auto start_one = [](const e2e::PtyOptions& pty,
                      const std::function<bool(const PtyTerminal&)>& shown,
                      const std::string& name, bool keep, std::vector<double>* ms_out,
                      std::vector<double>* rss_out) -> std::unique_ptr<PtyTerminal> {
    auto t = std::make_unique<PtyTerminal>();
    auto ms = StartTimed(*t, pty, shown, kKeyTimeoutMs, name + " start-up");
    // The memory is read while the program still runs and has had no key, so it stands for
    // start-up alone.
    if (ms) {
      ms_out->push_back(*ms);
      if (auto rss = RssMib(*t, name + " at start-up")) rss_out->push_back(*rss);
    }
    // Only a good start can be kept. If the last one fails the pointer is null, and that program's
    // idle and key measures are left out of this run, though the medians of the earlier starts
    // remain.
    if (keep && ms) return t;
    // Killed, not ended by its keys: nothing more is measured on this start, and the next one
    // should not have to wait for an orderly exit.
    t->Kill(SIGKILL);
    t->WaitExit(kKeyTimeoutMs);
    return nullptr;
  };
  // The two programs alternate inside the loop, so a slow spell of the machine falls on both and
  // not on all starts of one.
  for (int start = 0; start < kStarts; ++start) {
    const bool last = start + 1 == kStarts;
    if (options.run_chitalka) {
      chitalka = start_one(
          ChitalkaOptions(options, books.scroll),
          [](const PtyTerminal& t) { return t.Text(24).find("Глава 24") != std::string::npos; },
          "chitalka", last, &c_ms, &c_rss);
    }
    if (options.run_less) {
      less = start_one(
          LessOptions(options, {books.scroll.utf8_path}),
          [&](const PtyTerminal& t) { return t.Text(24).starts_with(books.screen_last_line); },
          "less", last, &l_ms, &l_rss);
    }
  }
  c->startup_ms = Median(c_ms);
  c->startup_rss_mib = Median(c_rss);
  l->startup_ms = Median(l_ms);
  l->startup_rss_mib = Median(l_rss);
  // Not const, unlike l_up: it is cleared further down when a key series fails, and from there on
  // it means that chitalka is still where the shared series needs it.
  bool c_up = chitalka != nullptr;
  const bool l_up = less != nullptr;

  auto c0 = c_up ? CpuSeconds(chitalka->pid()) : std::nullopt;
  auto l0 = l_up ? CpuSeconds(less->pid()) : std::nullopt;
  Clock::time_point idle_start = Clock::now();
  // Turns of 20 ms between the two terminals until 5 seconds have passed. Both processes run
  // through the whole span, whichever is being pumped, so their CPU times cover the same interval.
  while (Clock::now() - idle_start < std::chrono::milliseconds(kIdleMs)) {
    if (c_up) Pump(*chitalka, 20);
    if (l_up) Pump(*less, 20);
  }
  auto c1 = c_up ? CpuSeconds(chitalka->pid()) : std::nullopt;
  auto l1 = l_up ? CpuSeconds(less->pid()) : std::nullopt;
  // Seconds over the whole idle span; it stays empty if either reading failed.
  if (c0 && c1) c->idle_cpu = *c1 - *c0;
  if (l0 && l1) l->idle_cpu = *l1 - *l0;

  if (c_up) {
    // The bar is on the first entry, where Up does nothing.
    c->held_cpu = HeldKeyCpu(*chitalka, options.kitty, "chitalka held Up");
    // The steps depend on one another, so the chain stops at the first failure. Five Downs take
    // the bar from entry 1 to entry 6, Enter opens that chapter, and the line and page series need
    // an open chapter: on the contents the same keys would move the bar instead.
    c_up = KeySeries(*chitalka, Key::kDown, kBarKeys, options.kitty, "chitalka bar Down", &c->bar,
                     c) &&
           TimedKey(*chitalka, Key::kEnter, options.kitty, "chitalka opening a chapter",
                    [](const PtyTerminal& t) {
                      return t.Text(t.rows()).find("Страница") != std::string::npos;
                    }) &&
           KeySeries(*chitalka, Key::kDown, kLineKeys, options.kitty, "chitalka line Down",
                     &c->line, c) &&
           KeySeries(*chitalka, Key::kPageDown, kPageKeys, options.kitty, "chitalka PageDown",
                     &c->page, c);
  }
  // Kept apart from l_up: less may fail a series and still be running, and it must then be ended
  // below all the same.
  bool l_keys = false;
  if (l_up) {
    l->held_cpu = HeldKeyCpu(*less, /*kitty=*/false, "less held Up");
    l_keys = KeySeries(*less, Key::kDown, kLineKeys, false, "less line Down", &l->line, l) &&
             KeySeries(*less, Key::kPageDown, kPageKeys, false, "less PageDown", &l->page, l);
  }
  // A program that failed its own series is passed as null, and the other gets its keys alone. The
  // result is not looked at, since failures are already recorded and the stats of a failed side
  // stay empty.
  if (c_up || l_keys) {
    KeySeriesInTurn(c_up ? chitalka.get() : nullptr, l_keys ? less.get() : nullptr, Key::kDown,
                    kInTurnKeys, options.kitty, "chitalka line Down in turn",
                    "less line Down in turn", &c->line_in_turn, c, &l->line_in_turn, l);
  }
  // Tests the pointer and not c_up, because a failed key series clears c_up while the program is
  // still there to be ended. One Escape leaves the chapter and the next the contents.
  if (chitalka) {
    Finish(*chitalka, {{Key::kEscape, 0}, {Key::kEscape, 0}}, options.kitty, "chitalka");
  }
  if (l_up) Finish(*less, {{Key::kEscape, 'q'}}, false, "less");
}

// Line down and page down on a terminal whose erase gives its own colours, not the pen's (tmux
// and GNU screen say so with TERM=screen): both programs in the same kind of pty with that TERM,
// chitalka in the chapter ScrollRun reads.
void NoBackgroundEraseRun(const Options& options, const Books& books, RunValues* c,
                          RunValues* l) {
  // Added to the environment of each program on top of what its own options already set.
  const std::pair<std::string, std::string> term{"TERM", "screen"};
  if (options.run_chitalka) {
    PtyTerminal t;
    e2e::PtyOptions pty = ChitalkaOptions(options, books.scroll);
    pty.env.push_back(term);
    // The time is thrown away; the call serves here to start the program and wait for its full
    // contents screen.
    if (StartTimed(
            t, pty,
            [](const PtyTerminal& t) { return t.Text(24).find("Глава 24") != std::string::npos; },
            kKeyTimeoutMs, "chitalka start-up, TERM=screen")) {
      bool ok = true;
      // These Downs move the bar and record nothing. The loop stops at the first failure, since
      // Enter would then open another chapter than the one measured with the usual TERM.
      for (int i = 0; i < kBarKeys && ok; ++i) {
        ok = TimedKey(t, Key::kDown, options.kitty, "chitalka bar Down, TERM=screen").has_value();
      }
      if (ok && TimedKey(t, Key::kEnter, options.kitty, "chitalka opening a chapter, TERM=screen",
                         [](const PtyTerminal& t) {
                           return t.Text(t.rows()).find("Страница") != std::string::npos;
                         })) {
        // The && makes the page series wait for a complete line series; its value is not needed,
        // as failures are already reported.
        KeySeries(t, Key::kDown, kLineKeys, options.kitty, "chitalka line Down, TERM=screen",
                  &c->line_no_bce, c) &&
            KeySeries(t, Key::kPageDown, kPageKeys, options.kitty,
                      "chitalka PageDown, TERM=screen", &c->page_no_bce, c);
      }
      // Outside the test on the keys, so that the program is ended properly even when a key had no
      // answer.
      Finish(t, {{Key::kEscape, 0}, {Key::kEscape, 0}}, options.kitty, "chitalka, TERM=screen");
    }
  }
  if (options.run_less) {
    PtyTerminal t;
    e2e::PtyOptions pty = LessOptions(options, {books.scroll.utf8_path});
    pty.env.push_back(term);
    if (StartTimed(
            t, pty,
            [&](const PtyTerminal& t) { return t.Text(24).starts_with(books.screen_last_line); },
            kKeyTimeoutMs, "less start-up, TERM=screen")) {
      // As for chitalka above, pages are measured only after all the line keys were answered.
      KeySeries(t, Key::kDown, kLineKeys, false, "less line Down, TERM=screen", &l->line_no_bce,
                l) &&
          KeySeries(t, Key::kPageDown, kPageKeys, false, "less PageDown, TERM=screen",
                    &l->page_no_bce, l);
      Finish(t, {{Key::kEscape, 'q'}}, false, "less, TERM=screen");
    }
  }
}

// One chapter of `book.lines` lines opened by chitalka, and the same lines taken to their end by
// less -N +G; wc -l on the document beside them.
void OpenRun(const Options& options, const Books& books, size_t size, Samples* samples,
             RunValues* c, RunValues* l) {
  const BookFiles& book = books.open[size];
  std::string n = Thousands(book.lines);

  // wc runs to its end before either program starts, so it takes no CPU time from them.
  CommandRun wc = RunCommand({options.wc, "-l", book.document_path});
  if (!wc.ok) {
    Fail("wc -l: " + wc.error);
  } else if (std::strtoull(wc.output.c_str(), nullptr, 10) != book.lines) {
    Fail("wc -l counted " + wc.output + " lines, not " + n);
  } else {
    samples->wc_ms[size].push_back(wc.ms);
  }

  if (options.run_chitalka) {
    PtyTerminal t;
    // This start is a precondition and its time is dropped: the measure for chitalka is the Enter
    // that follows, from the key to the chapter on the screen.
    if (StartTimed(
            t, ChitalkaOptions(options, book),
            [](const PtyTerminal& t) { return t.Text(1).find("Глава 1") != std::string::npos; },
            kKeyTimeoutMs, "chitalka start-up on " + n + " lines")) {
      auto a = TimedKey(
          t, Key::kEnter, options.kitty, "chitalka opening " + n + " lines",
          [&](const PtyTerminal& t) { return ChapterShown(t, books.first_text_line); },
          kOpenTimeoutMs);
      if (a) {
        c->open_ms[size] = a->ms;
        // A fresh process for each size keeps the peak of a larger chapter out of a smaller one's
        // value. The figure covers start-up, contents and the opened chapter.
        c->open_rss_mib[size] = RssMib(t, "chitalka on " + n + " lines");
      }
      Finish(t, {{Key::kEscape, 0}, {Key::kEscape, 0}}, options.kitty, "chitalka");
    }
  }

  if (options.run_less) {
    PtyTerminal t;
    std::string last = std::to_string(book.lines) + " ";
    // For less there is no separate key: +G is carried out on the way up, so this time runs from
    // before the start to the last line on the screen.
    l->open_ms[size] = StartTimed(
        t, LessOptions(options, {"-N", "+G", book.utf8_path}),
        [&](const PtyTerminal& t) { return LeftTrimmed(t.Text(24)).starts_with(last); },
        kOpenTimeoutMs, "less -N +G on " + n + " lines");
    // Memory is read and the program ended by its keys only after a good start; StartTimed has
    // already reported a bad one.
    if (l->open_ms[size]) {
      l->open_rss_mib[size] = RssMib(t, "less on " + n + " lines");
      Finish(t, {{Key::kEscape, 'q'}}, false, "less");
    }
  }
}

// A contents file of millions of lines, most of them empty: what the contents table costs.
constexpr uint64_t kContentsEntries = 10'000'000;

void ContentsRun(const Options& options, const Books& books, RunValues* c, RunValues* l) {
  const std::string n = Thousands(kContentsEntries);
  if (options.run_chitalka) {
    // A new process, so that the peak belongs to this book alone. The start-up time is not kept,
    // but the long timeout is needed for a contents file of this length.
    PtyTerminal t;
    // The first paint: the bar on the first entry.
    if (StartTimed(
            t, ChitalkaOptions(options, books.contents),
            [](const PtyTerminal& t) { return t.AltScreen() && t.CellAt(1, 1).bg == 1; },
            kOpenTimeoutMs, "chitalka on " + n + " titles")) {
      c->contents_rss_mib = RssMib(t, "chitalka on " + n + " titles");
      Finish(t, {{Key::kEscape, 0}}, options.kitty, "chitalka");
    }
  }
  if (options.run_less) {
    PtyTerminal t;
    // With +G less must go through the whole file to find its end, and (END) on the bottom row
    // shows that it has arrived. The peak is read after that.
    if (StartTimed(
            t, LessOptions(options, {"+G", books.contents.utf8_path}),
            [](const PtyTerminal& t) { return t.Text(t.rows()).find("(END)") != std::string::npos; },
            kOpenTimeoutMs, "less +G on " + n + " lines")) {
      l->contents_rss_mib = RssMib(t, "less on " + n + " lines");
      Finish(t, {{Key::kEscape, 'q'}}, false, "less");
    }
  }
}

// --- The table ---

// A line down's CPU time less what a key costs any process here (its bytes read, a frame of that
// size written back, the keys as far apart): the program's own share, run by run, beside less's.
Row BeyondTheLeastRow(const Samples& samples) {
  Row r;
  r.label = "one line down: CPU time per key beyond what any process takes here";
  r.unit = Unit::kMicros;
  r.goal = Goal::kInfo;
  // Main fills the wake-ups only when both programs are run, so with --only the loop finds nothing
  // to pair and the row has no values.
  const std::vector<double>& least = samples.wake_ups.whole_key_us;
  // Walks by run index, because each program's value has to be set against the least of its own
  // run. Collect() would not do here: it drops empty runs and shifts the later ones.
  for (size_t run = 0; run < least.size(); ++run) {
    if (run < samples.chitalka.size() && samples.chitalka[run].line.cpu_ms) {
      // Milliseconds to microseconds, then the least is taken off: 0.25 ms with a least of 60 us
      // leaves 250 - 60 = 190 us.
      r.chitalka.push_back(*samples.chitalka[run].line.cpu_ms * 1000 - least[run]);
    }
    if (run < samples.less.size() && samples.less[run].line.cpu_ms) {
      r.other.push_back(*samples.less[run].line.cpu_ms * 1000 - least[run]);
    }
  }
  return r;
}

using Field = std::optional<double> RunValues::*;
using KeyField = std::optional<double> KeyStats::*;

// One measure over all runs, chosen by a pointer to member. Runs in which it could not be taken
// are skipped, so the result can be shorter than the number of runs and a position in it does not
// name a run.
std::vector<double> Collect(const std::vector<RunValues>& runs, Field field) {
  std::vector<double> out;
  for (const RunValues& run : runs) {
    if (run.*field) out.push_back(*(run.*field));
  }
  return out;
}

// The same for a measure inside a KeyStats. The divisor turns a page into lines: 2,300 bytes for
// chitalka's 23 lines are 100 a line, while less scrolls 24 lines a page and needs its own
// divisor.
std::vector<double> Collect(const std::vector<RunValues>& runs, KeyStats RunValues::*key,
                            KeyField field, double divisor = 1) {
  std::vector<double> out;
  for (const RunValues& run : runs) {
    if ((run.*key).*field) out.push_back(*((run.*key).*field) / divisor);
  }
  return out;
}

// The limit is read together with the goal: for kRatioAtMost it is the largest allowed ratio to
// the other program, for kAtMost an absolute bound in the row's unit. goal_text is what the reader
// sees, so the two have to be changed together.
Row MakeRow(std::string label, Unit unit, std::vector<double> chitalka, std::vector<double> other,
            Goal goal = Goal::kInfo, std::string goal_text = "", double limit = 0) {
  Row row;
  row.label = std::move(label);
  row.unit = unit;
  row.chitalka = std::move(chitalka);
  row.other = std::move(other);
  row.goal = goal;
  row.goal_text = std::move(goal_text);
  row.limit = limit;
  return row;
}

// Builds the rows in the order in which they are printed. In each row chitalka's values come first
// and those it is compared with second. Measures that were not taken in this mode give empty
// vectors, and the row is made all the same.
std::vector<Row> MakeRows(const Samples& s) {
  const auto& c = s.chitalka;
  const auto& l = s.less;
  const std::string at_most_less = "<= less";
  std::vector<Row> rows;
  rows.push_back(MakeRow("one line down in a chapter: bytes written", Unit::kBytes,
                         Collect(c, &RunValues::line, &KeyStats::bytes),
                         Collect(l, &RunValues::line, &KeyStats::bytes), Goal::kAtMostOther,
                         at_most_less));
  rows.push_back(MakeRow("one page down: bytes written (23 lines; less 24)", Unit::kBytes,
                         Collect(c, &RunValues::page, &KeyStats::bytes),
                         Collect(l, &RunValues::page, &KeyStats::bytes)));
  rows.push_back(MakeRow("one page down: bytes per line scrolled", Unit::kBytes,
                         Collect(c, &RunValues::page, &KeyStats::bytes, 23),
                         Collect(l, &RunValues::page, &KeyStats::bytes, 24), Goal::kAtMostOther,
                         at_most_less));
  rows.push_back(MakeRow("TERM=screen (no back-colour erase): one line down, bytes written",
                         Unit::kBytes, Collect(c, &RunValues::line_no_bce, &KeyStats::bytes),
                         Collect(l, &RunValues::line_no_bce, &KeyStats::bytes)));
  rows.push_back(MakeRow("TERM=screen: one page down, bytes written (23 lines; less 24)",
                         Unit::kBytes, Collect(c, &RunValues::page_no_bce, &KeyStats::bytes),
                         Collect(l, &RunValues::page_no_bce, &KeyStats::bytes)));
  rows.push_back(MakeRow("TERM=screen: one page down, bytes per line scrolled", Unit::kBytes,
                         Collect(c, &RunValues::page_no_bce, &KeyStats::bytes, 23),
                         Collect(l, &RunValues::page_no_bce, &KeyStats::bytes, 24)));
  rows.push_back(MakeRow("contents bar one entry: bytes written", Unit::kBytes,
                         Collect(c, &RunValues::bar, &KeyStats::bytes), {}));
  // less has no contents bar to compare with, so the row names no other program.
  rows.back().other_name = "";
  rows.push_back(MakeRow(
      "one line down: key to last byte", Unit::kMillis, Collect(c, &RunValues::line, &KeyStats::ms),
      Collect(l, &RunValues::line, &KeyStats::ms), Goal::kAtMostOther, at_most_less));
  rows.push_back(MakeRow(
      "one page down: key to last byte", Unit::kMillis, Collect(c, &RunValues::page, &KeyStats::ms),
      Collect(l, &RunValues::page, &KeyStats::ms), Goal::kAtMostOther, at_most_less));
  rows.push_back(MakeRow("contents bar one entry: key to last byte", Unit::kMillis,
                         Collect(c, &RunValues::bar, &KeyStats::ms), {}));
  rows.back().other_name = "";
  rows.push_back(MakeRow("one line down: CPU time per key", Unit::kMillis,
                         Collect(c, &RunValues::line, &KeyStats::cpu_ms),
                         Collect(l, &RunValues::line, &KeyStats::cpu_ms), Goal::kRatioAtMost,
                         "<= 0.8 x less", 0.8));
  rows.push_back(MakeRow("one line down, keys to the two in turn: key to last byte",
                         Unit::kMillis, Collect(c, &RunValues::line_in_turn, &KeyStats::ms),
                         Collect(l, &RunValues::line_in_turn, &KeyStats::ms)));
  rows.push_back(MakeRow("one line down, keys to the two in turn: CPU time per key", Unit::kMillis,
                         Collect(c, &RunValues::line_in_turn, &KeyStats::cpu_ms),
                         Collect(l, &RunValues::line_in_turn, &KeyStats::cpu_ms)));
  rows.push_back(MakeRow("one page down: CPU time per key", Unit::kMillis,
                         Collect(c, &RunValues::page, &KeyStats::cpu_ms),
                         Collect(l, &RunValues::page, &KeyStats::cpu_ms), Goal::kRatioAtMost,
                         "<= 0.8 x less", 0.8));
  rows.push_back(MakeRow("CPU over 5 s idle", Unit::kSeconds, Collect(c, &RunValues::idle_cpu),
                         Collect(l, &RunValues::idle_cpu), Goal::kAtMostOther, at_most_less));
  rows.push_back(MakeRow("CPU over 2 s of a held key that does nothing", Unit::kSeconds,
                         Collect(c, &RunValues::held_cpu), Collect(l, &RunValues::held_cpu),
                         Goal::kAtMostOther, at_most_less));
  rows.push_back(MakeRow("start-up to first full screen", Unit::kMillis,
                         Collect(c, &RunValues::startup_ms), Collect(l, &RunValues::startup_ms),
                         Goal::kAtMostOther, at_most_less));

  // Regrouped by size. chitalka's opening times are used twice below, first beside less and then
  // beside wc -l.
  std::vector<double> c_open[kSizes], l_open[kSizes];
  for (size_t i = 0; i < kSizes; ++i) {
    for (const RunValues& r : c) {
      if (r.open_ms[i]) c_open[i].push_back(*r.open_ms[i]);
    }
    for (const RunValues& r : l) {
      if (r.open_ms[i]) l_open[i].push_back(*r.open_ms[i]);
    }
  }
  for (size_t i = 0; i < kSizes; ++i) {
    // Only the largest size has a goal; the two smaller rows are for information, and the limit
    // passed with them goes with kInfo.
    bool big = i + 1 == kSizes;
    rows.push_back(MakeRow("open a chapter of " + Thousands(kOpenSizes[i]) + " lines (less -N +G)",
                           Unit::kMillis, c_open[i], l_open[i],
                           big ? Goal::kRatioAtMost : Goal::kInfo, big ? "<= less / 10" : "", 0.1));
  }
  for (size_t i = 0; i < kSizes; ++i) {
    bool big = i + 1 == kSizes;
    rows.push_back(
        MakeRow("open " + Thousands(kOpenSizes[i]) + " lines beside wc -l on the document",
                Unit::kMillis, c_open[i], s.wc_ms[i], big ? Goal::kRatioAtMost : Goal::kInfo,
                big ? "<= wc -l" : "", 1));
    // These rows compare with wc, so the name of the other side is replaced.
    rows.back().other_name = "wc -l";
  }
  rows.push_back(MakeRow("peak resident memory at start-up", Unit::kMib,
                         Collect(c, &RunValues::startup_rss_mib),
                         Collect(l, &RunValues::startup_rss_mib), Goal::kAtMostOther,
                         at_most_less));
  for (size_t i = 0; i < kSizes; ++i) {
    double limit = 4 + 8.0 * static_cast<double>(kOpenSizes[i]) / (1 << 20);
    char goal[64];
    std::snprintf(goal, sizeof goal, "<= 4 MiB + 8 B/line = %.2f", limit);
    std::vector<double> c_rss, l_rss;
    for (const RunValues& r : c) {
      if (r.open_rss_mib[i]) c_rss.push_back(*r.open_rss_mib[i]);
    }
    for (const RunValues& r : l) {
      if (r.open_rss_mib[i]) l_rss.push_back(*r.open_rss_mib[i]);
    }
    // The largest size is held to 1.2 times less's memory, so the bound computed above is used
    // only for the two smaller ones.
    const bool big = i + 1 == kSizes;
    rows.push_back(MakeRow("peak resident memory, chapter of " + Thousands(kOpenSizes[i]) +
                               " lines",
                           Unit::kMib, c_rss, l_rss, big ? Goal::kRatioAtMost : Goal::kAtMost,
                           big ? "<= 1.2 x less" : goal, big ? 1.2 : limit));
  }
  rows.push_back(MakeRow("peak resident memory, contents of " + Thousands(kContentsEntries) +
                             " empty titles (less +G on head.txt)",
                         Unit::kMib, Collect(c, &RunValues::contents_rss_mib),
                         Collect(l, &RunValues::contents_rss_mib), Goal::kAtMost, "<= 300",
                         300));
  // Per run, so the two sizes come from the same moment of the machine.
  auto growth = [](const std::vector<RunValues>& runs) {
    std::vector<double> out;
    for (const RunValues& r : runs) {
      // Both sizes must have been opened in the same run, and the smaller time must not be 0, or
      // the division would have no meaning. For example, 150 ms after 15 ms gives 10.
      if (r.open_ms[1] && r.open_ms[2] && *r.open_ms[1] > 0) {
        out.push_back(*r.open_ms[2] / *r.open_ms[1]);
      }
    }
    return out;
  };
  rows.push_back(MakeRow("open 1,000,000 lines / open 100,000 lines", Unit::kFactor, growth(c),
                         growth(l), Goal::kInfo, "linear: about 10"));
  return rows;
}

// --- Set-up ---

bool ParseOptions(int argc, char** argv, Options* options) {
  // Starts at 1 to pass over the program's own name. Any false returned from here makes Main print
  // the usage text and exit with 2.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the argument after the current one and moves i past it, so the loop does not read a
    // value as an option. With nothing left it returns false; the chain of tests then falls
    // through to its last branch, and an option without its value is refused like an unknown one.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "--runs" && value(&text)) {
      // atoi gives 0 for text that is not a number, and the test below refuses that together with
      // 0 and negative counts.
      options->runs = std::atoi(text.c_str());
      if (options->runs < 1) return false;
    } else if (arg == "--chitalka" && value(&text)) {
      options->chitalka = text;
    } else if (arg == "--less" && value(&text)) {
      options->less = text;
    } else if (arg == "--only" && value(&text)) {
      // Any other name is refused, so at least one program is left to run.
      if (text != "chitalka" && text != "less") return false;
      options->run_chitalka = text == "chitalka";
      options->run_less = text == "less";
    } else if (arg == "--verbose") {
      options->verbose = true;
    } else if (arg == "--markdown") {
      options->markdown = true;
    } else if (arg == "--kitty") {
      options->kitty = true;
    } else if (arg == "--bytes") {
      options->show_bytes = true;
    } else if (arg == "--dir" && value(&text)) {
      options->dir = text;
    } else if (arg == "--keep") {
      options->keep = true;
    } else if (arg == "--wake-ups") {
      options->wake_ups_only = true;
    } else if (arg == "--open") {
      options->open_only = true;
    } else {
      return false;
    }
  }
  return true;
}

constexpr char kUsage[] =
    "usage: chitalka_pty_bench [--runs N] [--verbose] [--bytes] [--markdown] [--kitty] [--keep]\n"
    "                          [--only chitalka|less] [--chitalka PATH] [--less PATH] [--dir DIR]\n"
    "                          [--wake-ups] [--open]\n"
    "Runs chitalka and less side by side in 80 x 25 pseudo-terminals and prints a table of\n"
    "medians over the runs, the ratio chitalka / less and the goal of each measure.\n"
    "--verbose also prints every run's values, --bytes the bytes of each program's first answer\n"
    "to each kind of key; --kitty runs chitalka with the kitty keyboard protocol; --wake-ups\n"
    "takes only the wake-ups per key (both key modes); --open only the opening of long chapters\n"
    "beside wc -l and the memory they take. The books\n"
    "(about 160 MB) go into DIR, which must exist and is left as it is, or else into a\n"
    "temporary directory that is removed at the end unless --keep is given.\n";

// Writes all the books under `root` and stops at the first failure, which it has then reported
// through Fail(). On false, *books is only partly filled and must not be used.
bool MakeBooks(const std::string& root, Books* books) {
  TextPool pool;
  std::string error;
  // One generated book in a directory of its own. The directory may already exist, as when --dir
  // names a place used before: create_directory does not treat that as an error.
  auto make = [&](const std::string& name, uint32_t chapters, uint64_t lines, BookFiles* out) {
    std::string dir = root + "/" + name;
    std::error_code ec;
    std::filesystem::create_directory(dir, ec);
    if (ec) {
      Fail(dir + ": " + ec.message());
      return false;
    }
    if (!WriteBook(pool, dir, "kniga", chapters, lines, out, &error)) {
      Fail(error);
      return false;
    }
    return true;
  };
  if (!make("scroll", kScrollChapters, kScrollChapterLines, &books->scroll)) return false;
  if (!make("search", kSearchChapters, kSearchChapterLines, &books->search)) return false;
  for (size_t i = 0; i < kSizes; ++i) {
    // A single chapter for each size, so one Enter from the contents opens all the lines.
    if (!make("open-" + std::to_string(kOpenSizes[i]), 1, kOpenSizes[i], &books->open[i])) {
      return false;
    }
  }
  {
    // The contents book is written here, not generated: its titles are all empty.
    BookFiles& book = books->contents;
    book.dir = root + "/contents";
    book.document = "kniga.txt";
    book.document_path = book.dir + "/" + book.document;
    book.utf8_path = book.dir + "/head.txt";  // less reads the contents file itself
    book.lines = 1;
    std::error_code ec;
    std::filesystem::create_directory(book.dir, ec);
    std::string head;
    // Two bytes a title, 20,000,000 in all, reserved at once to save regrowing the string during
    // ten million appends.
    head.reserve(2 * kContentsEntries);
    for (uint64_t i = 0; i < kContentsEntries; ++i) head += "\r\n";
    const auto write = [](const std::string& path, const std::string& bytes) {
      std::ofstream out(path, std::ios::binary);
      out << bytes;
      return out.good();
    };
    // Tested from left to right: after a failed directory nothing is written, and after a failed
    // file the remaining ones are not tried.
    if (ec || !write(book.document_path, "line\r\n") || !write(book.utf8_path, head) ||
        !write(book.dir + "/curs.dat", std::string(4, '\0'))) {
      Fail(book.dir + ": cannot write the contents book");
      return false;
    }
  }
  {
    const std::string dir = root + "/making";
    std::error_code ec;
    std::filesystem::create_directory(dir, ec);
    if (ec || !WriteMakingInputs(pool, dir, &books->making, &error)) {
      // If the directory could not be made, WriteMakingInputs was not called and `error` says
      // nothing about it, so the system's message is used.
      Fail(ec ? dir + ": " + ec.message() : error);
      return false;
    }
  }
  // Taken from the same pool the books were written from, so the screen checks compare with the
  // very text on disk.
  books->first_text_line = pool.Utf8(0);
  books->screen_last_line = pool.Utf8(22);  // the title, then pool lines 0 to 22
  return true;
}

std::string Describe(const Options& options, const Books& books) {
  // Zeroed first, so that the system fields are empty strings if uname fails.
  utsname host{};
  uname(&host);
  CommandRun version = RunCommand({options.less, "--version"});
  // The first line of the output holds the version. Without a line break find gives npos, and
  // substr then takes the whole text.
  std::string less_version = version.output.substr(0, version.output.find('\n'));
  char text[512];
  std::snprintf(text, sizeof text,
                "chitalka beside %s, each in an 80 x 25 pseudo-terminal, TERM=xterm-256color, "
                "%s keys for chitalka\n%s %s, %ld CPUs; %d runs, medians\n",
                less_version.c_str(), options.kitty ? "kitty protocol" : "legacy", host.sysname,
                host.release, sysconf(_SC_NPROCESSORS_ONLN), options.runs);
  std::string out = text;
  for (const BookFiles& b : books.open) {
    std::snprintf(text, sizeof text,
                  "  %s lines: %.1f MB for chitalka (code page 866, CR LF), %.1f MB for less "
                  "(UTF-8)\n",
                  Thousands(b.lines).c_str(), static_cast<double>(b.document_bytes) / 1e6,
                  static_cast<double>(b.utf8_bytes) / 1e6);
    out += text;
  }
  return out;
}

// Exit status: 2 for a wrong command line or when no temporary directory can be made, 1 when
// anything was reported through Fail(), 0 otherwise.
int Main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::cerr << kUsage;
    return 2;
  }
  std::string root = options.dir;
  // Remembered because only a directory made here may be removed at the end; one given with --dir
  // is left alone.
  const bool own_dir = root.empty();
  if (own_dir) {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR is treated like an unset one; without this the path would start at the root
    // directory.
    root = std::string(tmp && *tmp ? tmp : "/tmp") + "/chitalka-bench-XXXXXX";
    // mkdtemp replaces the six X in place, so from here on `root` is the name of the real
    // directory.
    if (!mkdtemp(root.data())) {
      std::perror("mkdtemp");
      return 2;
    }
  }
  Books books;
  // On failure all measuring is skipped, but the clean-up below still runs, and the recorded error
  // makes the exit status 1.
  bool made = MakeBooks(root, &books);
  if (made) {
    std::cout << Describe(options, books) << std::flush;
    Samples samples;
    for (int run = 0; run < options.runs; ++run) {
      // New for each run: a measure that fails now stays empty and cannot keep the value of the
      // run before.
      RunValues c, l;
      // Tested before wake_ups_only here and again when the rows are made, so --open wins if both
      // options are given.
      if (options.open_only) {
        for (size_t size = 0; size < kSizes; ++size) {
          OpenRun(options, books, size, &samples, &c, &l);
        }
        samples.chitalka.push_back(c);
        samples.less.push_back(l);
        std::cerr << "run " << run + 1 << " of " << options.runs << " done\n";
        continue;
      }
      // Needs both programs, so with --only there are no wake-up samples.
      if (options.run_chitalka && options.run_less) {
        WakeUpsRun(options.chitalka, options.less, books.scroll, &samples.wake_ups, Fail);
      }
      // Nothing is added to samples.chitalka and samples.less in this mode, so the code that
      // prints the first answers must cope with empty vectors.
      if (options.wake_ups_only) continue;
      ScrollRun(options, books, &c, &l);
      NoBackgroundEraseRun(options, books, &c, &l);
      for (size_t size = 0; size < kSizes; ++size) OpenRun(options, books, size, &samples, &c, &l);
      ContentsRun(options, books, &c, &l);
      if (options.run_chitalka) {
        SearchRun(options.chitalka, books.search, books.open[kSizes - 1], &samples.search, Fail);
        MakingRun(books.making, CHITALKA_INDEX_BINARY, &samples.making, Fail);
        RowTimesRun(books.open[kSizes - 1], &samples.key_work, Fail);
      }
      // Both are added even if one program was switched off; its entry is then all empty, and the
      // run indexes stay equal.
      samples.chitalka.push_back(c);
      samples.less.push_back(l);
      std::cout << std::flush;
      std::cerr << "run " << run + 1 << " of " << options.runs << " done\n";
    }
    // Instructions vary little from run to run, and callgrind is slow: counted once.
    if (options.run_chitalka && !options.wake_ups_only && !options.open_only) {
      KeyInstructionsRun(options.chitalka, books.scroll, &samples.key_work, Fail);
    }
    std::vector<Row> rows;
    // The wake-up rows are added after this in every mode, the others according to what was
    // measured.
    if (options.open_only) {
      rows = MakeRows(samples);
    } else if (!options.wake_ups_only) {
      rows = MakeRows(samples);
      for (Row& row : KeyWorkRows(samples.key_work, books.open[kSizes - 1])) {
        rows.push_back(std::move(row));
      }
      for (Row& row : SearchRows(samples.search, books.search, books.open[kSizes - 1])) {
        rows.push_back(std::move(row));
      }
      for (Row& row : MakingRows(samples.making, books.making)) rows.push_back(std::move(row));
    }
    for (Row& row : WakeUpRows(samples.wake_ups)) rows.push_back(std::move(row));
    // The row needs both the line keys of ScrollRun and the wake-up samples, so it has no place in
    // the two partial modes.
    if (!options.wake_ups_only && !options.open_only) {
      rows.push_back(BeyondTheLeastRow(samples));
    }
    std::cout << "\n" << FormatTable(rows, options.markdown);
    if (options.verbose) std::cout << "\nRuns:\n" << FormatRuns(rows);
    if (options.show_bytes) {
      std::cout << "\nFirst answers:\n";
      for (const auto* runs : {&samples.chitalka, &samples.less}) {
        if (runs->empty()) continue;
        // The first run stands for all: its samples hold one answer for each series, in the order
        // in which the series were run.
        for (const auto& [what, bytes] : runs->front().samples) {
          std::cout << what << " (" << bytes.size() << " B): " << e2e::Escape(bytes) << "\n";
        }
      }
    }
  }
  // Applies to a temporary directory and to one given with --dir; the latter is kept without the
  // option too, but then its path is not printed.
  if (options.keep) {
    std::cout << "books kept in " << root << "\n";
  } else if (own_dir) {
    std::error_code ec;
    // The error code keeps a failed removal from throwing; it is not reported and does not change
    // the exit status.
    std::filesystem::remove_all(root, ec);
  }
  if (!g_errors.empty()) {
    std::cout << "\n" << g_errors.size() << " measure(s) could not be taken; see above.\n";
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  return bench::Main(argc, argv);
}
