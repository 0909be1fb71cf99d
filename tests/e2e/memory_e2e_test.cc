// The reader under a limit on its address space (ulimit -v): a long contents file within the
// limit, and, where the limit is too low, an end like any start-up failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "e2e/reader_session.h"
#include "index/test_util.h"

namespace e2e {
namespace {

using book::testing_util::ScratchDir;

#if defined(__SANITIZE_ADDRESS__)
// Its shadow memory needs terabytes of address space.
#define SKIP_UNDER_SANITIZER() GTEST_SKIP() << "no address space limit under AddressSanitizer"
#else
#define SKIP_UNDER_SANITIZER() static_cast<void>(0)
#endif

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * kKiB;

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

std::string LittleEndian(std::initializer_list<uint32_t> values) {
  std::string bytes;
  for (uint32_t v : values) {
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((v >> shift) & 0xFF);
  }
  return bytes;
}

std::string Repeated(std::string_view piece, size_t times) {
  std::string bytes;
  bytes.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) bytes += piece;
  return bytes;
}

// Ten million empty titles; the offsets the file lacks are the document's end.
void WriteLongContents(const std::filesystem::path& dir) {
  WriteFile(dir / "kniga.txt", "line\r\n");
  WriteFile(dir / "head.txt", Repeated("\r\n", 10'000'000));
  WriteFile(dir / "curs.dat", LittleEndian({0}));
}

// The most address space the process has had, from /proc; 0 if unknown.
uint64_t PeakAddressSpace(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmPeak:")) return std::stoull(line.substr(7)) * kKiB;
  }
  return 0;
}

PtyOptions ReaderIn(const std::filesystem::path& dir, uint64_t limit) {
  PtyOptions options;
  options.argv = {CHITALKA_BINARY, "kniga.txt"};
  options.cwd = dir.string();
  options.address_space_limit = limit;
  return options;
}

bool ContentsShown(const PtyTerminal& t) {
  return t.AltScreen() && BarRow(t) == 1 && !t.CursorVisible() && t.KittyQueries() > 0;
}

// The case: `ulimit -v 300000` and a contents file of ten million lines.
TEST(MemoryLimitTest, TenMillionEntriesOpenWithin300MB) {
  SKIP_UNDER_SANITIZER();
  ScratchDir dir;
  ASSERT_NO_FATAL_FAILURE(WriteLongContents(dir.path()));
  PtyTerminal t;
  ASSERT_TRUE(t.Start(ReaderIn(dir.path(), 300'000 * kKiB))) << t.Error();
  ASSERT_TRUE(t.WaitFor(ContentsShown, kWaitMs)) << t.Dump();
  ASSERT_TRUE(t.WaitQuiet(kReleaseGapMs, kWaitMs));
  ASSERT_TRUE(t.Send(LegacyKey(Key::kEscape)));
  ASSERT_NO_FATAL_FAILURE(ExpectEnded(t, "Esc"));
}

// What a run that ran out of memory leaves: the terminal as it was, one line saying what could
// not be loaded where the shell's prompt goes, status 1.
void ExpectOutOfMemoryEnd(PtyTerminal& t, const std::string& what) {
  ASSERT_NO_FATAL_FAILURE(ExpectEnded(t, "loading " + what, ExitStatus{true, 1, 0}));
  std::string lines;
  for (int row = 1; row <= t.rows(); ++row) {
    if (!Trimmed(t, row).empty()) lines += Trimmed(t, row) + "\n";
  }
  EXPECT_EQ(lines, "chitalka: not enough memory to load " + what + "\n") << t.Dump();
}

TEST(MemoryLimitTest, AContentsFileTooLongForTheLimitEndsTheStartUp) {
  SKIP_UNDER_SANITIZER();
  ScratchDir dir;
  ASSERT_NO_FATAL_FAILURE(WriteLongContents(dir.path()));
  PtyTerminal t;
  // Ten million entries take some 80 MB.
  ASSERT_TRUE(t.Start(ReaderIn(dir.path(), 48 * kMiB))) << t.Error();
  ExpectOutOfMemoryEnd(t, "head.txt");
  EXPECT_EQ(t.AltScreenEntries(), 0);
}

// A chapter of 64 million rows needs a few megabytes to be indexed; the limit leaves half of one
// beyond what the reader has needed up to its contents screen.
TEST(MemoryLimitTest, AChapterTooLongForTheLimitEndsTheReaderWithTheTerminalGivenBack) {
  SKIP_UNDER_SANITIZER();
  ScratchDir dir;
  constexpr uint32_t kRows = 64 * 1024 * 1024;
  WriteFile(dir / "kniga.txt", std::string(kRows, '\n') + "last\r\n");
  WriteFile(dir / "head.txt", "Long\r\nShort\r\n");
  WriteFile(dir / "curs.dat", LittleEndian({0, kRows, kRows + 6}));

  uint64_t peak = 0;
  {
    PtyTerminal t;
    ASSERT_TRUE(t.Start(ReaderIn(dir.path(), 0))) << t.Error();
    ASSERT_TRUE(t.WaitFor(ContentsShown, kWaitMs)) << t.Dump();
    ASSERT_TRUE(t.WaitQuiet(kReleaseGapMs, kWaitMs));
    peak = PeakAddressSpace(t.pid());
    ASSERT_GT(peak, 0u);
    ASSERT_TRUE(t.Send(LegacyKey(Key::kEscape)));
    ASSERT_NO_FATAL_FAILURE(ExpectEnded(t, "Esc"));
  }
  PtyTerminal t;
  ASSERT_TRUE(t.Start(ReaderIn(dir.path(), peak + 512 * kKiB))) << t.Error();
  ASSERT_TRUE(t.WaitFor(ContentsShown, kWaitMs)) << t.Dump();
  ASSERT_TRUE(t.WaitQuiet(kReleaseGapMs, kWaitMs));
  ASSERT_TRUE(t.Send(LegacyKey(Key::kEnter)));
  ExpectOutOfMemoryEnd(t, "chapter 1");
}

}  // namespace
}  // namespace e2e
