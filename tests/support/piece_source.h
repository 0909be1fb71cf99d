// The byte source of the tests and fuzz targets: bytes in memory handed out at most `piece` at a
// time, with one read that fails and a size that may be unknown, so that a stream's refills and
// errors fall where a test puts them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "pc/stream.h"

namespace test_support {

class PieceSource : public pc::ByteSource {
 public:
  // piece: the most one read hands out (0: no limit). fail_read: the read, counted from 1, that
  // fails (0: none). size_known: false makes Size() unknown, as for a pipe.
  explicit PieceSource(std::string_view bytes, size_t piece = 0, unsigned fail_read = 0,
                       bool size_known = true)
      : bytes_(bytes), piece_(piece), fail_read_(fail_read), size_known_(size_known) {}

  long ReadAt(int64_t offset, char* buf, size_t n) override {
    // A stream never asks for these; one that does is broken, so stop here, where it shows.
    if (offset < 0 || n == 0) {
      std::fprintf(stderr, "PieceSource: a read of %zu bytes at offset %lld\n", n,
                   static_cast<long long>(offset));
      __builtin_trap();
    }
    if (++reads_ == fail_read_) return -1;
    if (offset >= static_cast<int64_t>(bytes_.size())) return 0;
    if (piece_ != 0 && n > piece_) n = piece_;
    const size_t left = bytes_.size() - static_cast<size_t>(offset);
    const size_t got = n < left ? n : left;
    std::memcpy(buf, bytes_.data() + offset, got);
    return static_cast<long>(got);
  }

  int64_t Size() override { return size_known_ ? static_cast<int64_t>(bytes_.size()) : -1; }

 private:
  std::string bytes_;
  size_t piece_;
  unsigned fail_read_;
  bool size_known_;
  unsigned reads_ = 0;
};

}  // namespace test_support
