// The benchmark's books: generated text in code page 866 and in UTF-8, and the reader's data files.
#include "book_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "console/codepage.h"

namespace bench {
namespace {

// A small fixed generator, so every run and every machine reads the same text.
class SplitMix64 {
 public:
  explicit SplitMix64(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }

 private:
  uint64_t state_;
};

// Letters weighted roughly as in Russian prose, so the text reads like words at a glance.
constexpr char32_t kLetters[] =
    U"оооооееееаааааиииинннннтттссссрррвввлллкккммдддпппуууяяыыьгзбчйхжшюцщэф";
constexpr char32_t kCapitals[] = U"ВНПОСКМЗТДЯИГБ";

uint8_t Cp866(char32_t ch) {
  return *console::Cp866Of(ch);  // every letter above is in the code page
}

// Appends a word of `length` letters; a Cyrillic letter is two bytes in UTF-8.
void AppendWord(SplitMix64& random, size_t length, bool capital, std::string& cp866) {
  for (size_t i = 0; i < length; ++i) {
    if (i == 0 && capital) {
      cp866 += static_cast<char>(Cp866(kCapitals[random.Below(std::size(kCapitals) - 1)]));
    } else {
      cp866 += static_cast<char>(Cp866(kLetters[random.Below(std::size(kLetters) - 1)]));
    }
  }
}

// One sentence-like line that is exactly kUtf8LineBytes in UTF-8: words of 2 to 8 letters, a
// comma now and then, a full stop.
std::string MakeLine(SplitMix64& random) {
  std::string cp866;
  size_t first = 2 + random.Below(7);
  AppendWord(random, first, /*capital=*/true, cp866);
  size_t left = kUtf8LineBytes - 1 - 2 * first;  // bytes still to fill before the full stop
  while (left > 19) {
    if (left > 21 && random.Below(6) == 0) {
      cp866 += ',';
      --left;
    }
    size_t length = 2 + random.Below(7);  // " " and the word: at most 17 bytes
    cp866 += ' ';
    AppendWord(random, length, /*capital=*/false, cp866);
    left -= 1 + 2 * length;
  }
  // 3 to 19 bytes are left; a blank and a word take an odd number, so a comma evens it out.
  if (left % 2 == 0) {
    cp866 += ',';
    --left;
  }
  cp866 += ' ';
  AppendWord(random, (left - 1) / 2, /*capital=*/false, cp866);
  cp866 += '.';
  return cp866;
}

// A file written through a large buffer, every write checked.
class Output {
 public:
  Output(const std::string& path, std::string* error) : path_(path), error_(error) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) Fail("open");
  }
  ~Output() {
    if (file_) std::fclose(file_);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void Write(const std::string& bytes) {
    if (!file_) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
      Fail("write");
      return;
    }
    written_ += bytes.size();
  }
  // Closes the file; false if anything went wrong on the way.
  bool Close() {
    if (!file_) return false;
    int result = std::fclose(file_);
    file_ = nullptr;
    if (result != 0) {
      Fail("close");
      return false;
    }
    return true;
  }
  uint64_t written() const { return written_; }

 private:
  void Fail(const char* what) {
    if (error_->empty()) *error_ = path_ + ": " + what + ": " + std::strerror(errno);
    if (file_) std::fclose(file_);
    file_ = nullptr;
  }

  std::string path_;
  std::string* error_;
  std::FILE* file_ = nullptr;
  uint64_t written_ = 0;
};

}  // namespace

TextPool::TextPool() {
  SplitMix64 random(0x6368697461);
  // A prime count of lines, so chapters of round lengths do not all start on the same line.
  constexpr size_t kPoolLines = 4099;
  for (size_t i = 0; i < kPoolLines; ++i) {
    cp866_.push_back(MakeLine(random));
    utf8_.push_back(console::Cp866TextToUtf8(cp866_.back()));
  }
}

bool WriteBook(const TextPool& pool, const std::string& dir, const std::string& name,
               uint32_t chapters, uint64_t lines_per_chapter, BookFiles* out, std::string* error) {
  error->clear();
  *out = BookFiles{};
  out->dir = dir;
  out->document = name + ".txt";
  out->document_path = dir + "/" + out->document;
  out->utf8_path = dir + "/" + name + ".utf8";

  Output document(out->document_path, error);
  Output utf8(out->utf8_path, error);
  Output head(dir + "/head.txt", error);
  std::vector<uint64_t> offsets;
  std::string cp866_chunk;
  std::string utf8_chunk;
  size_t pool_line = 0;
  auto flush = [&] {
    document.Write(cp866_chunk);
    utf8.Write(utf8_chunk);
    cp866_chunk.clear();
    utf8_chunk.clear();
  };
  for (uint32_t chapter = 1; chapter <= chapters; ++chapter) {
    offsets.push_back(document.written() + cp866_chunk.size());
    std::string title_utf8 = "Глава " + std::to_string(chapter);
    std::string title_cp866;
    for (size_t pos = 0; pos < title_utf8.size();) {
      title_cp866 += static_cast<char>(*console::Cp866Of(*console::NextUtf8(title_utf8, pos)));
    }
    out->titles_utf8.push_back(title_utf8);
    head.Write(title_cp866 + "\r\n");
    cp866_chunk += title_cp866 + "\r\n";
    utf8_chunk += title_utf8 + "\n";
    for (uint64_t line = 1; line < lines_per_chapter; ++line, ++pool_line) {
      cp866_chunk += pool.Cp866(pool_line);
      cp866_chunk += "\r\n";
      utf8_chunk += pool.Utf8(pool_line);
      utf8_chunk += '\n';
      if (utf8_chunk.size() >= (1u << 20)) flush();
    }
  }
  flush();
  offsets.push_back(document.written());
  out->lines = uint64_t{chapters} * lines_per_chapter;
  out->document_bytes = document.written();
  out->utf8_bytes = utf8.written();

  std::string curs;
  for (uint64_t offset : offsets) {
    if (offset > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
      *error = out->document_path + ": too large for 32-bit chapter offsets";
      return false;
    }
    for (int shift = 0; shift < 32; shift += 8) curs += static_cast<char>((offset >> shift) & 0xFF);
  }
  Output curs_file(dir + "/curs.dat", error);
  curs_file.Write(curs);
  bool closed = document.Close() & utf8.Close() & head.Close() & curs_file.Close();
  return closed && error->empty();
}

}  // namespace bench
