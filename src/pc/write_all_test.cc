#include "pc/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace pc {
namespace {

struct Pipe {
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
  int fds[2] = {-1, -1};
};

std::string ReadAll(int fd) {
  std::string bytes;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return bytes;
    bytes.append(buf, static_cast<size_t>(n));
  }
}

// What the pipe holds now, without waiting for more.
size_t BytesWaiting(int fd) {
  fcntl(fd, F_SETFL, O_NONBLOCK);
  return ReadAll(fd).size();
}

TEST(WriteAllTest, WritesABufferLargerThanThePipeHoldsWhole) {
  Pipe p;
  std::string sent(1 << 20, '\0');
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 + i / 4096);
  std::string received;
  std::thread reader([&] { received = ReadAll(p.fds[0]); });
  const bool ok = WriteAll(p.fds[1], sent);
  close(p.fds[1]);
  p.fds[1] = -1;
  reader.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent);
}

TEST(WriteAllTest, NothingToWriteSucceedsWithoutTouchingTheDescriptor) {
  EXPECT_TRUE(WriteAll(-1, "", 0));
}

TEST(WriteAllTest, FailsWhenTheDescriptorFails) {
  EXPECT_FALSE(WriteAll(-1, "x"));

  // No reader: EPIPE, once SIGPIPE is out of the way.
  Pipe closed;
  close(closed.fds[0]);
  closed.fds[0] = -1;
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  EXPECT_FALSE(WriteAll(closed.fds[1], "lost"));
  sigaction(SIGPIPE, &old, nullptr);

  // A full non-blocking pipe takes part of the buffer and then refuses the rest.
  Pipe full;
  fcntl(full.fds[1], F_SETFL, O_NONBLOCK);
  const std::string big(1 << 20, 'x');
  EXPECT_FALSE(WriteAll(full.fds[1], big));
  const size_t taken = BytesWaiting(full.fds[0]);
  EXPECT_GT(taken, 0u);
  EXPECT_LT(taken, big.size());
}

}  // namespace
}  // namespace pc
