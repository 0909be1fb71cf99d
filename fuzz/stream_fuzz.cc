// Fuzz target: the read streams, in text and binary mode, against a model of what they promise.
//
// Input: a header (mode, the source's largest read, which source read fails), the document, then
// operations: Gets with any limit, Read, SkipLines with any row width up to any position, Seek to
// any offset or to a position Tell gave, ClearError.
// The model says which bytes each read must deliver and where Tell must stand; beside it hold the
// plain rules: Gets never writes past its limit, a text-mode line has no CR and no 0x1A, a line
// feed only ends a line, Tell equals the offset after a Seek, positions never go back on a read.
//
// A second entry runs the start-up's loading on such streams: the contents file, the offsets file
// and the document's size, each entry and offset checked against what the files hold.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "pc/stream.h"
#include "viewer/viewer.h"

namespace fuzz {
namespace {

constexpr char kEndOfFile = 0x1A;

// What the stream must do, byte by byte. Errors are not modelled (when the source fails depends
// on buffering); after one the model takes the stream's positions and carries on from there.
class Model {
 public:
  Model(std::string_view bytes, pc::StreamMode mode) : bytes_(bytes), mode_(mode) {}

  // The next byte as the mode delivers it, or -1 at the end.
  int Next() {
    if (eof_) return -1;
    for (;;) {
      if (physical_ >= static_cast<int64_t>(bytes_.size())) {
        eof_ = true;
        return -1;
      }
      const char c = bytes_[static_cast<size_t>(physical_)];
      if (mode_ == pc::StreamMode::kText && c == kEndOfFile) {
        eof_ = true;
        return -1;
      }
      ++physical_;
      if (mode_ == pc::StreamMode::kText && c == '\r') continue;
      position_ += mode_ == pc::StreamMode::kText && c == '\n' ? 2 : 1;
      return static_cast<unsigned char>(c);
    }
  }

  // The line Gets must return, or false for nullptr.
  bool Gets(int n, std::string& line) {
    line.clear();
    if (n <= 0) return false;
    while (static_cast<int>(line.size()) < n - 1) {
      const int c = Next();
      if (c < 0) break;
      line.push_back(static_cast<char>(c));
      if (c == '\n') break;
    }
    return !line.empty() || n == 1;
  }

  std::string Read(size_t want) {
    std::string out;
    while (out.size() < want) {
      const int c = Next();
      if (c < 0) break;
      out.push_back(static_cast<char>(c));
    }
    return out;
  }

  // Where SkipLines must say a row starts: anywhere from just after the character before it to
  // the row's first character (carriage returns between them read as nothing).
  struct RowSpan {
    int64_t earliest, latest;
    bool continues_line;
  };

  // The rows of the lines SkipLines must pass: whole lines while the position is below `end`.
  std::vector<RowSpan> SkipLines(size_t width, int64_t end) {
    std::vector<RowSpan> rows;
    while (!eof_ && position_ < end) {
      const int64_t line_start = physical_;
      std::vector<int64_t> char_at;  // physical offset of each character but the line feed
      bool any = false;
      for (;;) {
        const int c = Next();
        if (c < 0) break;
        any = true;
        if (c == '\n') break;
        char_at.push_back(physical_ - 1);
      }
      if (!any) break;
      rows.push_back({line_start, line_start, false});
      for (size_t k = width; width != 0 && k < char_at.size(); k += width) {
        rows.push_back({char_at[k - 1] + 1, char_at[k], true});
      }
    }
    return rows;
  }

  void Seek(int64_t offset) {
    eof_ = false;
    physical_ = position_ = offset;
  }
  void ClearError() { eof_ = false; }
  void Resync(const pc::Stream& s) {
    physical_ = s.PhysicalPosition();
    position_ = s.Tell();
    eof_ = s.Eof();
  }

  int64_t position() const { return position_; }
  int64_t physical() const { return physical_; }
  bool eof() const { return eof_; }

 private:
  std::string_view bytes_;
  pc::StreamMode mode_;
  int64_t physical_ = 0;
  int64_t position_ = 0;
  bool eof_ = false;
};

// What SkipLines reports: every row, or (with `every`) every `every`th, the others only counted.
class RowRecorder : public pc::RowSink {
 public:
  explicit RowRecorder(uint64_t every) : every_(every) {}
  struct Row {
    uint64_t index;
    int64_t offset;
    bool continues_line;
  };
  uint64_t RowsToPass() const override {
    return every_ == 0 ? 0 : (every_ - count % every_) % every_;
  }
  void PassRows(uint64_t passed) override {
    FUZZ_CHECK(passed <= RowsToPass());
    count += passed;
  }
  void RowStart(int64_t offset, bool continues_line) override {
    rows.push_back({count++, offset, continues_line});
  }
  void LineSpoiled() override { spoiled = true; }

  std::vector<Row> rows;
  uint64_t count = 0;
  bool spoiled = false;

 private:
  uint64_t every_;
};

class StreamRun {
 public:
  StreamRun(std::string_view document, pc::StreamMode mode, size_t chunk, unsigned fail_at)
      : stream_(std::make_unique<PieceSource>(document, chunk, fail_at), mode),
        model_(document, mode),
        mode_(mode) {}

  void Step(FuzzInput& in) {
    const int64_t tell = stream_.Tell();
    const int64_t physical = stream_.PhysicalPosition();
    const bool was_error = stream_.Error();
    bool reading = false;
    switch (in.Byte() % 7) {
      case 0:
      case 1:
        Gets(static_cast<int>(in.Byte()) - 8);
        reading = true;
        break;
      case 2:
        Read(1 + in.Byte() % 8, in.Byte());
        reading = true;
        break;
      case 3:
        Seek(in.I16());
        break;
      case 4:
        // Back to where a line began: the viewer's way of opening a chapter.
        if (!told_.empty()) Seek(told_[in.Byte() % told_.size()]);
        break;
      case 5:
        stream_.ClearError();
        model_.ClearError();
        FUZZ_CHECK(!stream_.Error() && !stream_.Eof());
        break;
      case 6: {
        const size_t width = in.Byte() % 100;
        SkipLines(width, in.I16());
        reading = true;
        break;
      }
    }
    if (reading) {
      FUZZ_CHECK(stream_.Tell() >= tell);
      FUZZ_CHECK(stream_.PhysicalPosition() >= physical);
      if (was_error) FUZZ_CHECK(stream_.Tell() == tell);
    }
    if (stream_.Error()) {
      model_.Resync(stream_);
    } else {
      FUZZ_CHECK(stream_.Tell() == model_.position());
      FUZZ_CHECK(stream_.PhysicalPosition() == model_.physical());
      FUZZ_CHECK(stream_.Eof() == model_.eof());
    }
    if (told_.size() < 64) told_.push_back(stream_.Tell());
  }

 private:
  void Gets(int limit) {
    // Room past the limit, filled with a pattern that must survive.
    constexpr size_t kGuard = 16;
    constexpr char kPattern = '\x5A';
    const size_t room = static_cast<size_t>(std::max(limit, 0));
    std::vector<char> buf(room + kGuard, kPattern);
    char* got = stream_.Gets(buf.data(), limit);
    for (size_t i = room; i < buf.size(); ++i) FUZZ_CHECK(buf[i] == kPattern);
    FUZZ_CHECK(got == nullptr || got == buf.data());

    std::string expected;
    const bool model_got = model_.Gets(limit, expected);
    if (stream_.Error()) {
      FUZZ_CHECK(got == nullptr);
      return;
    }
    FUZZ_CHECK((got != nullptr) == model_got);
    if (got == nullptr) return;

    // The terminator is inside the limit, and the bytes before it are the model's.
    FUZZ_CHECK(static_cast<int>(expected.size()) < limit);
    FUZZ_CHECK(buf[expected.size()] == '\0');
    FUZZ_CHECK(std::memcmp(buf.data(), expected.data(), expected.size()) == 0);
    const std::string_view line(buf.data(), expected.size());
    const size_t feed = line.find('\n');
    FUZZ_CHECK(feed == std::string_view::npos || feed + 1 == line.size());
    if (mode_ == pc::StreamMode::kText) {
      FUZZ_CHECK(line.find('\r') == std::string_view::npos);
      FUZZ_CHECK(line.find(kEndOfFile) == std::string_view::npos);
    }
  }

  void Read(size_t size, size_t count) {
    std::vector<char> buf(size * count + 1, '\0');
    const size_t items = stream_.Read(buf.data(), size, count);
    FUZZ_CHECK(items <= count);
    const std::string expected = model_.Read(size * count);
    if (stream_.Error()) return;
    FUZZ_CHECK(items == expected.size() / size);
    FUZZ_CHECK(std::memcmp(buf.data(), expected.data(), expected.size()) == 0);
    if (mode_ == pc::StreamMode::kText) {
      const std::string_view got(buf.data(), items * size);
      FUZZ_CHECK(got.find('\r') == std::string_view::npos);
    }
  }

  void SkipLines(size_t width, int64_t end) {
    // Now and then a sink that keeps only some rows' starts, as the page buffer does; which one
    // comes from the end asked for, so that the input reads as it always has.
    const auto pick = static_cast<uint16_t>(end);
    RowRecorder recorder(pick % 3 == 0 ? 0 : 1 + pick % 300);
    stream_.SkipLines(width, end, recorder);
    const std::vector<Model::RowSpan> expected = model_.SkipLines(width, end);
    if (stream_.Error()) return;
    FUZZ_CHECK(!recorder.spoiled);
    FUZZ_CHECK(recorder.count == expected.size());
    for (const RowRecorder::Row& row : recorder.rows) {
      FUZZ_CHECK(row.index < expected.size());
      FUZZ_CHECK(row.continues_line == expected[row.index].continues_line);
      FUZZ_CHECK(row.offset >= expected[row.index].earliest &&
                 row.offset <= expected[row.index].latest);
    }
  }

  void Seek(int64_t offset) {
    const int64_t tell = stream_.Tell();
    const int result = stream_.Seek(offset);
    if (offset < 0) {
      FUZZ_CHECK(result != 0);
      FUZZ_CHECK(stream_.Tell() == tell);
      return;
    }
    FUZZ_CHECK(result == 0);
    FUZZ_CHECK(stream_.Tell() == offset);
    FUZZ_CHECK(!stream_.Eof());
    model_.Seek(offset);
  }

  pc::Stream stream_;
  Model model_;
  pc::StreamMode mode_;
  std::vector<int64_t> told_;
};

// The contents file as the loading must make it: every line, up to 0x1A, carriage returns
// dropped; each title ending at its first zero byte and cut to 79 characters.
std::vector<std::string> ExpectedTitles(std::string_view head) {
  head = head.substr(0, std::min(head.find(kEndOfFile), head.size()));
  std::vector<std::string> titles;
  std::string line;
  bool open = false;
  for (char c : head) {
    if (c == '\r') continue;
    open = true;
    if (c != '\n') {
      line.push_back(c);
      continue;
    }
    titles.push_back(line.substr(0, std::min(line.find('\0'), line.size())).substr(0, 79));
    line.clear();
    open = false;
  }
  if (open) titles.push_back(line.substr(0, std::min(line.find('\0'), line.size())).substr(0, 79));
  return titles;
}

void CheckEntry(const viewer::Entry& entry) {
  for (int i = 0; i < viewer::kTitleWidth; ++i) FUZZ_CHECK(entry[i] != '\0' && entry[i] != '\n');
  FUZZ_CHECK(entry[viewer::kTitleWidth] == '\n');
  for (int i = viewer::kTitleWidth + 1; i < viewer::kEntrySize; ++i) FUZZ_CHECK(entry[i] == '\0');
}

}  // namespace

// The start-up's loading: the contents file, the offsets file and the document's size.
int LoadingOne(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const uint8_t flags = in.Byte();
  const size_t chunk = in.Byte();
  const unsigned head_fails_at = flags & 1 ? in.Byte() : 0;
  const unsigned offsets_fail_at = flags & 2 ? in.Byte() : 0;
  const bool size_known = (flags & 4) == 0;
  const std::string_view head = in.Bytes(in.U16());
  const std::string_view offsets = in.Bytes(in.U16());
  const std::string_view document = in.Rest();

  pc::Stream fhead(std::make_unique<PieceSource>(head, chunk, head_fails_at),
                   pc::StreamMode::kText);
  pc::Stream fkursor(std::make_unique<PieceSource>(offsets, chunk, offsets_fail_at),
                     pc::StreamMode::kBinary);
  pc::Stream ftext(std::make_unique<PieceSource>(document, chunk, 0, size_known),
                   pc::StreamMode::kText);

  const viewer::ContentsTable entries = viewer::ReadContents(fhead);
  const std::vector<std::string> titles = ExpectedTitles(head);
  for (size_t k = 0; k < entries.size(); ++k) CheckEntry(entries[k]);
  if (head_fails_at == 0) {
    FUZZ_CHECK(entries.size() == titles.size());
    for (size_t k = 0; k < entries.size(); ++k) {
      const viewer::Entry entry = entries[k];
      const std::string_view shown(entry.data(), viewer::kTitleWidth);
      FUZZ_CHECK(shown.substr(0, titles[k].size()) == titles[k]);
      FUZZ_CHECK(shown.find_first_not_of(' ', titles[k].size()) == std::string_view::npos);
    }
  } else {
    FUZZ_CHECK(entries.size() <= titles.size());
  }

  const int32_t document_size = viewer::DocumentSize(ftext);
  FUZZ_CHECK(document_size == (size_known ? static_cast<int32_t>(document.size())
                                          : std::numeric_limits<int32_t>::max()));
  const auto count = static_cast<uint32_t>(entries.size());
  const std::vector<int32_t> kursor = viewer::ReadOffsets(fkursor, count, document_size);
  FUZZ_CHECK(kursor.size() == entries.size() + 1);
  for (size_t k = 0; k < kursor.size(); ++k) {
    FUZZ_CHECK(kursor[k] >= 0 && kursor[k] <= document_size);
    if (offsets_fail_at != 0) continue;
    int32_t stored = document_size;
    if (offsets.size() >= 4 * (k + 1)) {
      uint32_t bits = 0;
      for (int b = 3; b >= 0; --b) bits = bits << 8 | static_cast<uint8_t>(offsets[4 * k + b]);
      stored = std::clamp(static_cast<int32_t>(bits), 0, document_size);
    }
    FUZZ_CHECK(kursor[k] == stored);
  }
  return 0;
}

int StreamOne(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const uint8_t flags = in.Byte();
  const pc::StreamMode mode = flags & 1 ? pc::StreamMode::kBinary : pc::StreamMode::kText;
  const size_t chunk = in.Byte();
  const unsigned fail_at = flags & 2 ? in.Byte() : 0;
  const std::string_view document = in.Bytes(in.U16());
  StreamRun run(document, mode, chunk, fail_at);
  while (!in.empty()) run.Step(in);
  return 0;
}

}  // namespace fuzz
