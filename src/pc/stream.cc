// Text-mode and binary read streams over a byte source.
#include "pc/stream.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "pc/line_feeds.h"

namespace pc {
namespace {

// The reads a long chapter is scanned in: small enough to stay in the processor's cache between
// the copy from the file and the scan, which makes them no slower than larger ones (measured), and
// a long chapter's peak memory smaller.
constexpr size_t kBufferSize = 1 << 17;
constexpr size_t kPage = 4096;
// What Reach reads when it must: rows a little before the one asked for, and a few screens after.
constexpr size_t kRowWindowBehind = 32 * 1024;
constexpr size_t kRowWindowAhead = 32 * 1024;
constexpr char kEndOfFile = 0x1A;

class FileSource : public ByteSource {
 public:
  explicit FileSource(std::FILE* file) : file_(file) {}
  ~FileSource() override { std::fclose(file_); }

  // One read of the file itself: a pipe gives what it has, so that a slow one still lets the
  // reader look up between its pieces.
  long ReadAt(int64_t offset, char* buf, size_t n) override {
    const int fd = fileno(file_);
    if (offset != offset_) {
      if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return -1;
      offset_ = offset;
    }
    ssize_t got;
    do {
      got = read(fd, buf, n);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      offset_ = -1;  // unknown: seek again next time
      return -1;
    }
    offset_ += got;
    return static_cast<long>(got);
  }

  // A pipe cannot tell its size, and is left as it was, so that it can still be read.
  int64_t Size() override {
    const int fd = fileno(file_);
    struct stat status {};
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) return status.st_size;
    const off_t end = lseek(fd, 0, SEEK_END);
    if (end < 0) return -1;
    offset_ = -1;  // the file position moved: seek again before the next read
    return end;
  }

 private:
  std::FILE* file_;
  int64_t offset_ = 0;
};

struct CarriageReturns {
  size_t count = 0;
  bool inside = false;  // one stands before a character, so characters and bytes part company
};

// Carriage returns in [p, p + n). Lines mostly end in CR LF, so the last byte is looked at first
// and only the rest searched for a stray one.
CarriageReturns CountCarriageReturns(const char* p, size_t n) {
  CarriageReturns crs;
  if (n > 0 && p[n - 1] == '\r') {
    ++crs.count;
    --n;
  }
  const char* const end = p + n;
  for (auto* q = static_cast<const char*>(std::memchr(p, '\r', n)); q != nullptr;
       q = static_cast<const char*>(std::memchr(q + 1, '\r', static_cast<size_t>(end - q - 1)))) {
    ++crs.count;
    crs.inside = true;
  }
  return crs;
}

// The line feeds of a chunk before its first 0x1A or CR not followed by a line feed.
uint64_t LineFeedsBeforeSpecialByte(const char* p) {
  uint64_t mask = 0;
  for (size_t i = 0; (p[i] != '\r' || p[i + 1] == '\n') && p[i] != kEndOfFile; ++i) {
    mask |= uint64_t{p[i] == '\n'} << i;
  }
  return mask;
}

// Chunks the quick scan finds the line feeds of at a time, between its passes over the lines; their
// lines go to the sink together.
constexpr size_t kRunChunks = 16;

}  // namespace

void RowSink::PlainLines(const PlainLine* lines, size_t count, size_t width) {
  for (size_t i = 0; i < count; ++i) {
    RowStart(lines[i].physical_offset, false);
    for (uint64_t row = 1; row < lines[i].rows; ++row) {
      RowStart(lines[i].physical_offset + static_cast<int64_t>(row * width), true);
    }
  }
}

void RowSink::EvenLines(int64_t base, const uint32_t* starts, size_t count, size_t ending,
                        size_t width) {
  for (size_t k = 0; k < count; ++k) {
    const size_t chars = starts[k + 1] - starts[k] - ending;
    RowStart(base + starts[k], false);
    for (size_t row_begin = width; row_begin < chars; row_begin += width) {
      RowStart(base + starts[k] + static_cast<int64_t>(row_begin), true);
    }
  }
}

std::unique_ptr<Stream> Stream::Open(const char* path, const char* mode) {
  const std::string_view m(mode);
  if (m.empty() || m[0] != 'r') return nullptr;
  const StreamMode stream_mode =
      m.find('b') != std::string_view::npos ? StreamMode::kBinary : StreamMode::kText;
  // Not through std::filesystem: it would bring the C++ library's locales into the program.
  struct stat status {};
  if (stat(path, &status) == 0 && S_ISDIR(status.st_mode)) return nullptr;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return nullptr;
  return std::make_unique<Stream>(std::make_unique<FileSource>(file), stream_mode);
}

Stream::Stream(std::unique_ptr<ByteSource> source, StreamMode mode)
    : source_(std::move(source)), mode_(mode), buffer_(new char[kBufferSize + 2 * kPage]) {
  const auto address = reinterpret_cast<uintptr_t>(buffer_.get());
  data_ = buffer_.get() + (kPage - address % kPage) % kPage;
}

Stream::~Stream() = default;

int64_t Stream::PhysicalPosition() const {
  return buffer_start_ + static_cast<int64_t>(buffer_pos_);
}

// The bytes go where they stand in a page of the file: copying from the file's pages to a place a
// few bytes further on in a page costs some processors three times as long.
bool Stream::Fill() {
  const int64_t at = PhysicalPosition();
  const size_t lead = static_cast<size_t>(at) % kPage;
  buffer_start_ = at - static_cast<int64_t>(lead);
  buffer_begin_ = lead;
  buffer_pos_ = lead;
  buffer_len_ = lead;
  const long got = source_->ReadAt(at, data_ + lead, kBufferSize);
  if (got < 0) {
    error_ = true;
    return false;
  }
  if (got == 0) {
    eof_ = true;
    return false;
  }
  buffer_len_ += static_cast<size_t>(got);
  return true;
}

// Both states are sticky: after the end or an error nothing more is read until a seek (for the
// end) or ClearError (for both).
int Stream::NextByte() {
  if (eof_ || error_) return -1;
  for (;;) {
    if (buffer_pos_ == buffer_len_ && !Fill()) return -1;
    const char c = data_[buffer_pos_];
    if (mode_ == StreamMode::kBinary) {
      ++buffer_pos_;
      ++position_;
      return static_cast<unsigned char>(c);
    }
    if (c == kEndOfFile) {  // stays in place: reading stops here again until a seek
      eof_ = true;
      return -1;
    }
    ++buffer_pos_;
    if (c == '\r') continue;
    position_ += c == '\n' ? 2 : 1;
    return static_cast<unsigned char>(c);
  }
}

char* Stream::Gets(char* buf, int n) {
  if (n <= 0) return nullptr;
  int i = 0;
  while (i < n - 1) {
    const int c = NextByte();
    if (c < 0) break;
    buf[i++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (i == 0 && n > 1) return nullptr;
  if (error_) return nullptr;  // a read error spoils the line, as fgets does
  buf[i] = '\0';
  return buf;
}

size_t Stream::Read(void* buf, size_t size, size_t count) {
  if (size == 0 || count == 0) return 0;
  char* out = static_cast<char*>(buf);
  const size_t want = size * count;
  size_t got = 0;
  while (got < want) {
    const int c = NextByte();
    if (c < 0) break;
    out[got++] = static_cast<char>(c);
  }
  return got / size;
}

// Most lines of a document are plain: all in the buffer, no CR but the one before the line feed,
// no 0x1A. Where the sink lets rows pass by their number, they are only counted, 64 bytes at a
// time, up to the next row it wants to know the start of. The others' ends come from masks of line
// feeds found 64 bytes at a time, their rows from their length, and they go to the sink in
// batches, so a line costs a few instructions. A CR elsewhere or a 0x1A stops this scan at the
// start of the line it is in, for SkipLines to read that line its careful way; so do the last
// bytes of the buffer.
template <bool kText>
void Stream::SkipPlainLines(size_t width, int64_t end, RowSink& rows) {
  static const LineFeedFinder find_line_starts = BestLineFeedFinder();
  static const LineCounter count_lines = BestLineCounter();
  bool counting = count_lines != nullptr && width >= kLineFeedChunk;
  const char* const buffer = data_;
  const int64_t buffer_start = buffer_start_;
  // Where each line of a run starts in the buffer, and after them where the next one does.
  uint32_t starts[kRunChunks * kLineFeedChunk + kLineFeedSlack + 1];
  PlainLine batch[kRunChunks * kLineFeedChunk];
  size_t line_start = buffer_pos_;
  int64_t position = position_;
  // A line's CR is the byte before its line feed, unless it has no characters: then that byte is
  // the line feed before it, or, for the first line, maybe a CR of the line before, or not read.
  bool more =
      buffer[line_start] != '\n' || (line_start > buffer_begin_ && buffer[line_start - 1] != '\r');
  // The finder reads the byte after its last chunk.
  for (size_t run = buffer_pos_; more && run + kLineFeedChunk < buffer_len_;) {
    const size_t chunks_left = (buffer_len_ - run - 1) / kLineFeedChunk;
    if (const uint64_t pass = counting ? rows.RowsToPass() : 0; pass > 0) {
      // The lines counted must all start below `end`: the position grows by two a byte at most.
      const int64_t room = (end - 1 - position) / 2 - static_cast<int64_t>(run - line_start);
      const size_t fit = room < static_cast<int64_t>(kLineFeedChunk)
                             ? 0
                             : std::min(chunks_left, static_cast<size_t>(room) / kLineFeedChunk);
      const LineCount counted =
          fit > 0 ? count_lines(buffer + run, fit, run - line_start, width, pass, kText)
                  : LineCount{};
      if (counted.lines > 0) {
        rows.PassRows(counted.rows);
        const size_t next_line = run + counted.next_line;
        position += static_cast<int64_t>(next_line - line_start);
        if constexpr (kText) {
          position += static_cast<int64_t>(counted.lines - counted.carriage_returns);
        }
        line_start = next_line;
      }
      run += counted.chunks * kLineFeedChunk;
      if (counted.chunks > 0) continue;
      // The finder stops this scan at the line that holds the byte.
      if (counted.special) counting = false;
    }
    // Where lines are counted, the finder only takes the chunk that holds the row the sink wants.
    const size_t chunks = std::min(counting ? 1 : kRunChunks, chunks_left);
    starts[0] = static_cast<uint32_t>(line_start);
    LineFeeds found =
        find_line_starts(buffer + run, chunks, kText, static_cast<uint32_t>(run), starts + 1);
    if (found.chunks < chunks) {  // the line with the special byte is left to the careful way
      const size_t special = run + found.chunks * kLineFeedChunk;
      found.count = AppendLineFeeds(LineFeedsBeforeSpecialByte(buffer + special),
                                    static_cast<uint32_t>(special + 1), starts + 1, found.count);
      more = false;
    }
    run += chunks * kLineFeedChunk;
    const size_t count = found.count;
    if (count == 0) continue;
    // Lines that all start below `end` (the position grows by two a byte at most) and all end in
    // CR LF, or all in a lone line feed, go as they are.
    const size_t run_bytes = starts[count] - starts[0];
    if (position + 2 * static_cast<int64_t>(run_bytes) < end) {
      size_t crs = 0;
      if constexpr (kText) {
        for (size_t k = 0; k < count; ++k) crs += buffer[starts[k + 1] - 2] == '\r';
      }
      if (crs == 0 || crs == count) {
        rows.EvenLines(buffer_start, starts, count, crs == 0 ? 1 : 2, width);
        position += static_cast<int64_t>(run_bytes + (kText ? count - crs : 0));
        line_start = starts[count];
        continue;
      }
    }
    size_t lines = 0;
    for (; lines < count; ++lines) {
      if (position >= end) {
        more = false;
        break;
      }
      const size_t line_feed = starts[lines + 1] - 1;
      size_t chars = line_feed - line_start;
      if constexpr (kText) chars -= buffer[line_feed - 1] == '\r';
      const uint64_t line_rows = chars <= width ? 1 : (chars - 1) / width + 1;
      batch[lines] = {buffer_start + static_cast<int64_t>(line_start), line_rows};
      position += static_cast<int64_t>(chars) + (kText ? 2 : 1);
      line_start = line_feed + 1;
    }
    if (lines > 0) rows.PlainLines(batch, lines, width);
  }
  buffer_pos_ = line_start;
  position_ = position;
}

// A million-line chapter must be indexed in about the time it takes to read it, so the whole scan
// runs here, on the buffer: plain lines by SkipPlainLines, and the rest a stretch at a time:
// memchr for the line feed, a count of the CRs before it, and the row starts of a long line
// reckoned from its length. Only a long line with a CR inside is walked byte by byte.
void Stream::SkipLines(size_t width, int64_t end, RowSink& rows) {
  if (width == 0) width = SIZE_MAX;
  const bool text = mode_ == StreamMode::kText;
  bool in_line = false;  // a line has begun: its first character (or line feed) was read
  bool between = true;   // at a line's start, where the position is tested
  int64_t line_start = 0;
  size_t row_chars = 0;  // characters in the line's last row so far
  while (!eof_ && !error_) {
    if (between) {
      if (position_ >= end) return;
      if (buffer_pos_ == buffer_len_) {
        if (!Fill()) break;
        rows.Reading(buffer_start_ + static_cast<int64_t>(buffer_len_));
      }
      if (text) {
        SkipPlainLines<true>(width, end, rows);
      } else {
        SkipPlainLines<false>(width, end, rows);
      }
      if (position_ >= end) return;
      line_start = PhysicalPosition();
      between = false;
      row_chars = 0;
    }
    if (buffer_pos_ == buffer_len_) {
      if (!Fill()) break;
      rows.Reading(buffer_start_ + static_cast<int64_t>(buffer_len_));
    }
    const char* const p = data_ + buffer_pos_;
    const size_t available = buffer_len_ - buffer_pos_;
    const auto* lf = static_cast<const char*>(std::memchr(p, '\n', available));
    size_t stretch = lf != nullptr ? static_cast<size_t>(lf - p) : available;
    if (text) {
      if (const auto* stop = static_cast<const char*>(std::memchr(p, kEndOfFile, stretch))) {
        if (stop == p) {  // reading stops here, and stays until a seek
          eof_ = true;
          break;
        }
        stretch = static_cast<size_t>(stop - p);
        lf = nullptr;
      }
    }
    const CarriageReturns crs = text ? CountCarriageReturns(p, stretch) : CarriageReturns{};
    const size_t chars = stretch - crs.count;
    if (!in_line && (chars > 0 || lf != nullptr)) {
      rows.RowStart(line_start, false);
      in_line = true;
    }
    if (row_chars + chars <= width) {
      row_chars += chars;
    } else if (!crs.inside) {  // character j of the stretch is byte j
      size_t row_begin = width - row_chars;
      for (; row_begin + width < chars; row_begin += width) {
        rows.RowStart(PhysicalPosition() + static_cast<int64_t>(row_begin), true);
      }
      rows.RowStart(PhysicalPosition() + static_cast<int64_t>(row_begin), true);
      row_chars = chars - row_begin;
    } else {
      for (size_t i = 0; i < stretch; ++i) {
        if (p[i] == '\r') continue;
        if (row_chars == width) {
          rows.RowStart(PhysicalPosition() + static_cast<int64_t>(i), true);
          row_chars = 0;
        }
        ++row_chars;
      }
    }
    buffer_pos_ += stretch;
    position_ += static_cast<int64_t>(chars);
    if (lf != nullptr) {
      ++buffer_pos_;
      position_ += text ? 2 : 1;
      in_line = false;
      between = true;
    }
  }
  if (error_ && in_line) rows.LineSpoiled();
}

bool Stream::Reach(int64_t at) {
  if (at < 0) return false;
  if (at >= buffer_start_ + static_cast<int64_t>(buffer_begin_) &&
      at < buffer_start_ + static_cast<int64_t>(buffer_len_)) {
    buffer_pos_ = static_cast<size_t>(at - buffer_start_);
    return true;
  }
  const int64_t start = std::max<int64_t>(0, at - static_cast<int64_t>(kRowWindowBehind)) /
                        static_cast<int64_t>(kPage) * static_cast<int64_t>(kPage);
  const auto behind = static_cast<size_t>(at - start);
  buffer_start_ = start;
  buffer_begin_ = 0;
  buffer_pos_ = 0;
  buffer_len_ = 0;
  const long got = source_->ReadAt(start, data_, behind + kRowWindowAhead);
  if (got < 0) {
    error_ = true;
    return false;
  }
  buffer_len_ = static_cast<size_t>(got);
  if (buffer_len_ > behind) {
    buffer_pos_ = behind;
    return true;
  }
  // Short of it: a read from there tells the end from an error.
  buffer_start_ = at;
  buffer_len_ = 0;
  return Fill();
}

int Stream::ByteAt(int64_t at) {
  eof_ = false;
  position_ = at;
  if (!Reach(at)) return -1;
  return static_cast<unsigned char>(data_[buffer_pos_]);
}

size_t Stream::ReadRow(int64_t at, size_t width, char* out, int64_t* next) {
  *next = -1;
  eof_ = false;
  const bool text = mode_ == StreamMode::kText;
  size_t chars = 0;
  if (width == 0 || !Reach(at)) {
    position_ = at;
    return 0;
  }
  for (;;) {
    if (buffer_pos_ == buffer_len_ && !Fill()) break;
    const char* const p = data_ + buffer_pos_;
    if (chars == width) {
      // A full row: what comes after its CRs goes on with the line, unless it ends it.
      if (text && *p == '\r') {
        ++buffer_pos_;
        continue;
      }
      if (*p == '\n') ++buffer_pos_;
      if (!text || *p != kEndOfFile) *next = PhysicalPosition();
      break;
    }
    const size_t look = std::min(buffer_len_ - buffer_pos_, width - chars);
    const auto* lf = static_cast<const char*>(std::memchr(p, '\n', look));
    size_t stretch = lf != nullptr ? static_cast<size_t>(lf - p) : look;
    bool stop = false;
    if (text) {
      if (const auto* e = static_cast<const char*>(std::memchr(p, kEndOfFile, stretch))) {
        stretch = static_cast<size_t>(e - p);
        lf = nullptr;
        stop = true;
      }
    }
    // Lines mostly end in CR LF: that CR is left out before the rest is searched for one.
    const size_t plain = text && lf != nullptr && stretch > 0 && p[stretch - 1] == '\r'
                             ? stretch - 1
                             : stretch;
    if (!text || std::memchr(p, '\r', plain) == nullptr) {
      if (out != nullptr) std::memcpy(out + chars, p, plain);
      chars += plain;
    } else {
      for (size_t i = 0; i < stretch; ++i) {
        if (p[i] == '\r') continue;
        if (out != nullptr) out[chars] = p[i];
        ++chars;
      }
    }
    buffer_pos_ += stretch;
    if (stop) break;
    if (lf != nullptr) {
      ++buffer_pos_;
      *next = PhysicalPosition();
      break;
    }
  }
  position_ = PhysicalPosition();
  return chars;
}

int Stream::Seek(int64_t offset) {
  if (offset < 0) return -1;
  eof_ = false;
  position_ = offset;
  if (offset >= buffer_start_ + static_cast<int64_t>(buffer_begin_) &&
      offset <= buffer_start_ + static_cast<int64_t>(buffer_len_)) {
    buffer_pos_ = static_cast<size_t>(offset - buffer_start_);
  } else {
    buffer_start_ = offset;
    buffer_begin_ = 0;
    buffer_pos_ = 0;
    buffer_len_ = 0;
  }
  return 0;
}

int64_t Stream::Tell() const {
  return position_;
}

}  // namespace pc
