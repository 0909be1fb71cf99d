// Read-only file streams with the PC's text and binary modes ("rt" and "rb").
//
// Text mode drops every carriage return, ends reading at a byte 0x1A until the next seek, and
// reports positions that count each line feed read as two bytes, so that for a file of CR LF lines
// the position is the byte offset as stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pc {

// Where a stream's bytes come from. It exists so it can be mocked out for tests (read errors).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to n bytes at offset: the count read, 0 at the end, -1 on an error.
  virtual long ReadAt(int64_t offset, char* buf, size_t n) = 0;
  // The number of bytes the source holds, or -1 when it cannot be told.
  virtual int64_t Size() { return -1; }
};

enum class StreamMode : uint8_t { kText, kBinary };

// A whole line with no CR inside it: where it starts (PhysicalPosition) and the rows it fills.
struct PlainLine {
  int64_t physical_offset;
  uint64_t rows;
};

// Told by Stream::SkipLines where the rows of each line start.
class RowSink {
 public:
  // The physical offset (PhysicalPosition) of a row's first byte; `continues_line` is false for
  // the first row of a line and true for the rows its rest fills.
  virtual void RowStart(int64_t physical_offset, bool continues_line) = 0;
  // Lines told of in a batch, in their place among the RowStart calls: row k of a line starts k *
  // width bytes after the line does. By default each row goes to RowStart in turn.
  virtual void PlainLines(const PlainLine* lines, size_t count, size_t width);
  // Plain lines that all end alike, the usual kind, told of more cheaply: line k starts at base +
  // starts[k] (starts[count] is where the line after them starts), and its last `ending` bytes are
  // its line feed and any CR before it, so that the rest are its characters. By default each row
  // goes to RowStart in turn.
  virtual void EvenLines(int64_t base, const uint32_t* starts, size_t count, size_t ending,
                         size_t width);
  // How many rows from here on may be told of by their number alone (PassRows), without where
  // each starts: a sink that keeps the starts of a few rows only says how far off the next is.
  // 0, as by default, to be told of every row.
  virtual uint64_t RowsToPass() const { return 0; }
  // The rows of whole lines, no more than RowsToPass said, told of by their number alone.
  virtual void PassRows(uint64_t /*count*/) {}
  // A read error spoiled the line whose rows were reported last: they are not to be used.
  virtual void LineSpoiled() = 0;
  // The scan has read the document up to this physical offset (told after every read), so that a
  // long one can show how far it has got.
  virtual void Reading(int64_t /*physical_offset*/) {}

 protected:
  ~RowSink() = default;
};

class Stream {
 public:
  // Opens a file for reading with mode "rt" or "rb"; nullptr when it cannot be opened.
  static std::unique_ptr<Stream> Open(const char* path, const char* mode);

  Stream(std::unique_ptr<ByteSource> source, StreamMode mode);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Like fgets: reads up to n - 1 bytes, through the first line feed, and terminates them.
  // Returns buf, or nullptr when no byte could be read (end of file, or an error).
  char* Gets(char* buf, int n);

  // Like fread: reads up to count items of size bytes; returns the number of whole items read.
  size_t Read(void* buf, size_t size, size_t count);

  // Reads line after line as Gets with no length limit would, while the position is below `end`
  // (tested before each line), without storing them: the fast way to find where the lines of a
  // large file start. It stops there, at the end of the file, at a 0x1A or at a read error. Each
  // line is cut into rows of `width` characters (CRs dropped, the line feed not counted; 0 for no
  // cut), and the start of each row is reported to `rows`: where the line starts (where the one
  // before it left off), and every point after `width` characters where more of the line follows;
  // a line feed right after a full row ends that row.
  void SkipLines(size_t width, int64_t end, RowSink& rows);

  // One row as SkipLines cuts a line into rows, read from the physical offset `at` of its first
  // byte: up to `width` characters (CRs dropped; in text mode a 0x1A ends it), copied to `out`
  // unless it is null. Returns how many there were, and puts in *next the physical offset where
  // the next row starts: past the line feed that ends this one (a line feed right after a full
  // row ends it too), or at the character that goes on with the line; -1 when the row ends
  // without one (at the end of the file, a 0x1A, or a read error, which stays on the stream),
  // so that nothing can follow it. The position is
  // left as a seek to where the reading stopped would leave it.
  size_t ReadRow(int64_t at, size_t width, char* out, int64_t* next);

  // The byte stored at physical offset `at`, whatever the mode; -1 past the end or on an error.
  // The position is left as a seek there would leave it.
  int ByteAt(int64_t at);

  // Like fseek from the start: clears the end-of-file state (not the error state). 0 on success.
  int Seek(int64_t offset);

  // Like ftell: the position as the mode reports it (see above).
  int64_t Tell() const;

  bool Eof() const { return eof_; }
  bool Error() const { return error_; }
  void ClearError() {
    error_ = false;
    eof_ = false;
  }

  // The size of the file as stored, whatever the mode; -1 when it cannot be told.
  int64_t Size() { return source_->Size(); }

  // Up to n bytes as stored from `offset`, whatever the mode, leaving the stream's position and
  // state alone: for scanning a span of the file without reading it line by line. The count read,
  // 0 at the end, -1 on an error.
  long ReadStored(int64_t offset, char* buf, size_t n) { return source_->ReadAt(offset, buf, n); }

  // The true offset in the file of the next byte to be read.
  int64_t PhysicalPosition() const;

 private:
  bool Fill();     // refills the buffer at the physical position; false at the end or on an error
  // Puts the byte at physical offset `at` next in the buffer, reading a window that reaches back
  // before it when it is not there (rows are read upwards as often as downwards); false when
  // there is no such byte, or on an error.
  bool Reach(int64_t at);
  int NextByte();  // the next byte as the mode delivers it, or -1 at the end or on an error
  // SkipLines' quick part: the whole lines in the buffer from a line start, up to the first that
  // holds a 0x1A or a CR other than one right before its line feed.
  template <bool kText>
  void SkipPlainLines(size_t width, int64_t end, RowSink& rows);

  std::unique_ptr<ByteSource> source_;
  StreamMode mode_;
  bool eof_ = false;
  bool error_ = false;
  int64_t position_ = 0;      // what Tell() reports
  int64_t buffer_start_ = 0;  // file offset of data_[0]
  size_t buffer_begin_ = 0;   // data_[buffer_begin_, buffer_len_) holds what was read
  size_t buffer_len_ = 0;
  size_t buffer_pos_ = 0;
  std::unique_ptr<char[]> buffer_;
  char* data_;  // in buffer_, at the start of a page
};

}  // namespace pc
