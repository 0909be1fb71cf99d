// A chapter that comes slowly (its document a pipe fed a little at a time): the screen shows how
// far the load has got, and Ctrl+C ends the reader at once, the terminal given back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/reader_session.h"
#include "index/test_util.h"

namespace e2e {
namespace {

using book::testing_util::ScratchDir;
using Clock = std::chrono::steady_clock;

constexpr int64_t kChapterBytes = 40 << 20;
constexpr size_t kPiece = 64 * 1024;
constexpr auto kPieceEvery = std::chrono::milliseconds(20);

// Feeds the document's pipe a piece at a time until told to stop or the reader goes.
class SlowWriter {
 public:
  explicit SlowWriter(std::string path) : path_(std::move(path)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~SlowWriter() {
    stop_ = true;
    // Opening the other end lets a writer still waiting for a reader go on and see the stop.
    const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    thread_.join();
    if (fd >= 0) close(fd);
  }

 private:
  void Run() {
    const int fd = open(path_.c_str(), O_WRONLY);
    if (fd < 0) return;
    std::string piece;
    for (int line = 0; piece.size() < kPiece; ++line) {
      piece += ToCp866("строка ") + std::to_string(line) + "\r\n";
    }
    for (int64_t sent = 0; !stop_ && sent < kChapterBytes;) {
      const ssize_t n = write(fd, piece.data(), piece.size());
      if (n <= 0) break;  // the reader has gone
      sent += n;
      std::this_thread::sleep_for(kPieceEvery);
    }
    close(fd);
  }

  std::string path_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(LongLoadTest, ShowsHowFarItHasGotAndCtrlCEndsItAtOnce) {
  // A reader gone from the pipe must not end the test.
  struct sigaction ignore {};
  struct sigaction saved {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &saved);
  {
    ScratchDir dir;
    const std::string document = (dir.path() / "kniga.txt").string();
    ASSERT_EQ(mkfifo(document.c_str(), 0600), 0);
    std::ofstream(dir.path() / "head.txt", std::ios::binary) << ToCp866("Глава 1") << "\r\n";
    const int32_t offsets[2] = {0, static_cast<int32_t>(kChapterBytes)};
    std::ofstream(dir.path() / "curs.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(offsets), sizeof offsets);

    SlowWriter writer(document);
    ReaderSession reader(/*kitty=*/false);
    ASSERT_NO_FATAL_FAILURE(reader.Start(dir.path()));
    PtyTerminal& t = reader.term();
    ASSERT_TRUE(t.SendKey(Key::kEnter));
    const std::string loading = "Загрузка главы: ";
    ASSERT_TRUE(t.WaitFor([&](const PtyTerminal& s) { return s.Text(25).starts_with(loading); },
                          kWaitMs))
        << t.Dump();
    // Further on a moment later, and still far from done.
    const int first = std::stoi(t.Text(25).substr(loading.size()));
    ASSERT_TRUE(t.WaitFor(
        [&](const PtyTerminal& s) {
          return s.Text(25).starts_with(loading) &&
                 std::stoi(s.Text(25).substr(loading.size())) > first;
        },
        kWaitMs))
        << t.Dump();
    EXPECT_LT(std::stoi(t.Text(25).substr(loading.size())), 50) << t.Dump();
    EXPECT_EQ(t.CellAt(25, 1).fg, kTermGreen);
    EXPECT_EQ(Trimmed(t, 1), FromCp866(ToCp866("Глава 1"))) << "the contents stay above it";

    const Clock::time_point sent = Clock::now();
    ASSERT_TRUE(t.Send("\x03"));
    const std::optional<ExitStatus> status = t.WaitExit(kWaitMs);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
    ASSERT_TRUE(status) << "still running after Ctrl+C\n" << t.Dump();
    EXPECT_EQ(*status, (ExitStatus{true, 130, 0})) << ToString(*status);
    EXPECT_LE(took, 100) << "ms from Ctrl+C to the end";
    EXPECT_TRUE(Restored(t));
  }
  sigaction(SIGPIPE, &saved, nullptr);
}

}  // namespace
}  // namespace e2e
