// How long a chapter of a million lines takes to open: the row index alone, and the whole chapter
// view up to its first page on the screen.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "pc/memory_source.h"
#include "pc/scripted_machine.h"
#include "pc/stream.h"
#include "viewer/page_text.h"
#include "viewer/viewer.h"

namespace {

constexpr int kLines = 1'000'000;

// A document of one chapter: a million lines of `line_chars` characters and CR LF (55 of them
// fill one row, as the books of bench/run do, about 57 MB; 96 fill two, about 98 MB).
class BigDocument {
 public:
  explicit BigDocument(size_t line_chars) {
    path_ = (std::filesystem::temp_directory_path() /
             ("chitalka_bench_" + std::to_string(std::random_device{}()) + ".txt"))
                .string();
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    if (f == nullptr) std::abort();
    std::string line;
    for (int i = 0; i < kLines; ++i) {
      line = "line " + std::to_string(i) + ":";
      while (line.size() < line_chars) line += " lorem ipsum dolor sit amet"[line.size() % 27];
      line += "\r\n";
      if (std::fwrite(line.data(), 1, line.size(), f) != line.size()) std::abort();
      size_ += static_cast<int64_t>(line.size());
    }
    if (std::fclose(f) != 0) std::abort();
  }
  ~BigDocument() { std::filesystem::remove(path_); }

  const char* path() const { return path_.c_str(); }
  int32_t size() const { return static_cast<int32_t>(size_); }

 private:
  std::string path_;
  int64_t size_ = 0;
};

// One document of each line length, made when first asked for and kept for the run.
const BigDocument& Document(size_t line_chars) {
  static std::map<size_t, std::unique_ptr<BigDocument>> documents;
  auto& document = documents[line_chars];
  if (document == nullptr) document = std::make_unique<BigDocument>(line_chars);
  return *document;
}

long PeakResidentKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Opening the file and indexing its rows: what stands between Enter and the page count.
void BM_IndexChapter(benchmark::State& state) {
  const BigDocument& doc = Document(static_cast<size_t>(state.range(0)));
  static const long rss_before_any_chapter = PeakResidentKb();
  for (auto _ : state) {
    auto stream = pc::Stream::Open(doc.path(), "rt");
    viewer::p_text.Load(*stream, 0, doc.size());
    benchmark::DoNotOptimize(viewer::p_text.size());
  }
  state.counters["rows"] = static_cast<double>(viewer::p_text.size());
  // The peak only grows, so this is what the largest chapter opened so far added to it.
  state.counters["peak_rss_growth_MiB"] =
      static_cast<double>(PeakResidentKb() - rss_before_any_chapter) / 1024;
  state.SetBytesProcessed(state.iterations() * int64_t{doc.size()});
}
BENCHMARK(BM_IndexChapter)->Arg(55)->Arg(96)->Unit(benchmark::kMillisecond);

// The scan alone, without the kernel's copy from the page cache: the same lines held in memory (a
// tenth of them, so that they stay in the processor's cache as the reads of a file do).
void BM_ScanChapterInMemory(benchmark::State& state) {
  const auto line_chars = static_cast<size_t>(state.range(0));
  static std::map<size_t, std::string> texts;
  std::string& text = texts[line_chars];
  if (text.empty()) {
    std::string line;
    for (int i = 0; i < kLines / 10; ++i) {
      line = "line " + std::to_string(i) + ":";
      while (line.size() < line_chars) line += " lorem ipsum dolor sit amet"[line.size() % 27];
      text += line + "\r\n";
    }
  }
  for (auto _ : state) {
    pc::Stream stream(pc::MemorySource::Borrowing(text), pc::StreamMode::kText);
    viewer::p_text.Load(stream, 0, static_cast<int64_t>(text.size()));
    benchmark::DoNotOptimize(viewer::p_text.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ScanChapterInMemory)->Arg(55)->Arg(96)->Unit(benchmark::kMicrosecond);

// The chapter view opened, painted, and left with Esc on the scripted machine (its clock is
// virtual, so the pacing costs no time).
void BM_OpenChapterView(benchmark::State& state) {
  const BigDocument& doc = Document(static_cast<size_t>(state.range(0)));
  auto stream = pc::Stream::Open(doc.path(), "rt");
  const std::vector<int32_t> kursor = {0, doc.size()};
  for (auto _ : state) {
    pc::ScriptedMachine machine;
    pc::InstallMachine(&machine);
    viewer::AttachConsole();
    console::Reset();
    machine.Tap(0, pc::ScanCode::kEsc, 1);
    viewer::TextView(kursor, 0, *stream);
    pc::InstallMachine(nullptr);
  }
  state.counters["rows"] = static_cast<double>(viewer::p_text.size());
}
BENCHMARK(BM_OpenChapterView)->Arg(55)->Arg(96)->Unit(benchmark::kMillisecond);

}  // namespace

// A screen's rows after Up across a checkpoint of the page buffer, the worst case of a key in a
// long chapter: the stretch above it is found again from its checkpoint. Upwards from the end, so
// that every stretch reached is one not read before.
void BM_UpAcrossACheckpoint(benchmark::State& state) {
  const BigDocument& doc = Document(55);
  auto stream = pc::Stream::Open(doc.path(), "rt");
  viewer::PageText text;
  text.Load(*stream, 0, doc.size());
  constexpr uint64_t kStretch = 256;
  uint64_t top = (text.size() - 24) / kStretch * kStretch;
  auto screen = [&](uint64_t first) {
    for (uint64_t r = first; r < first + 24; ++r) benchmark::DoNotOptimize(text[r]);
  };
  for (auto _ : state) {
    state.PauseTiming();
    if (top <= kStretch) top = (text.size() - 24) / kStretch * kStretch;
    screen(top);
    state.ResumeTiming();
    screen(top - 1);
    top -= kStretch;
  }
}
BENCHMARK(BM_UpAcrossACheckpoint)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
