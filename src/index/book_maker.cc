// The book maker: a book laid out in code page 866, wrapped, with its offsets; and safe writing.
#include "index/book_maker.h"

#include <algorithm>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <system_error>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/codepage.h"
#include "book/book_format.h"
#include "index/book_source.h"
#include "index/punctuation.h"
#include "index/text_book.h"

namespace book {
namespace {

constexpr size_t kTabWidth = 8;

// Control bytes that the reader can only show as their glyph: every one but the few that a line
// cannot hold (NUL ends it, LF and CR end it, 0x1A ends the file) or that the screen acts on
// (bell, backspace, tab).
bool ShowsAsGlyph(uint8_t byte) {
  if (byte == 0x7F) return true;
  if (byte == 0x00 || byte >= 0x20) return false;
  return byte != 0x07 && byte != 0x08 && byte != '\t' && byte != '\n' && byte != '\r' &&
         byte != 0x1A;
}

std::string Hex(unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, value);
  return buf;
}

// How a replaced character is named in a warning.
std::string NameOfCharacter(char32_t ch) {
  std::string name;
  const bool invisible = ch == 0xAD || (ch >= 0x200B && ch <= 0x200D) || ch == 0x2060 ||
                         ch == 0xFEFF;
  if (ch >= 0x20 && !(ch >= 0x7F && ch < 0xA0) && !invisible) {
    name += '\'';
    console::AppendUtf8(name, ch);
    name += "' ";
  }
  return name + "U+" + Hex(static_cast<unsigned>(ch), 4);
}

void ExpandTab(std::string& out) {
  out.append(kTabWidth - out.size() % kTabWidth, ' ');
}

// Counts what was written in place of characters the code page lacks: each character once, with
// how often it came and the first line it was on.
class Replacements {
 public:
  // Counts one more of the character (or byte) `key`; gives its tally, for Count.
  size_t Add(uint32_t key, std::string_view as, const SourcePlace& place,
             const std::function<std::string()>& name) {
    auto [it, added] = index_.try_emplace(key, tallies_.size());
    if (added) tallies_.push_back({name(), std::string{as}, 0, place});
    ++tallies_[it->second].count;
    return it->second;
  }
  // One more of a character already counted once.
  void Count(size_t tally) { ++tallies_[tally].count; }

  void AppendWarnings(const std::vector<std::string>& files, std::vector<Diagnostic>& out) const {
    for (const auto& t : tallies_) {
      std::string text = t.name;
      if (t.as.empty()) {
        text += " left out";
      } else {
        const char quote = t.as.find('\'') == std::string::npos ? '\'' : '"';
        text += std::string(" written as ") + quote + t.as + quote;
      }
      text += t.as == "?" || t.name.starts_with("byte") ? ", not in code page 866: "
                                                          : " (not in code page 866): ";
      text += t.count == 1 ? std::string{"once"}
                           : std::to_string(t.count) + " times, the first on this line";
      out.push_back({files[t.first.file], t.first.line, std::move(text)});
    }
  }

 private:
  struct Tally {
    std::string name;
    std::string as;
    size_t count;
    SourcePlace first;
  };
  std::vector<Tally> tallies_;
  std::unordered_map<uint32_t, size_t> index_;
};

// For two bytes of UTF-8 (the first in the low byte), the code page 866 byte of the character
// they begin and its length in bytes, when it is printable ASCII or a Russian letter of the
// alphabet's 64 other than Ё and ё; 0 for anything else.
struct ShortWay {
  uint16_t of[1 << 16] = {};
  constexpr ShortWay() {
    for (unsigned second = 0; second < 256; ++second) {
      for (unsigned c = 0x20; c < 0x7F; ++c) {
        of[c | second << 8] = static_cast<uint16_t>(1 << 8 | c);
      }
    }
    for (unsigned next = 0x90; next < 0xC0; ++next) {  // А to п
      of[0xD0 | next << 8] = static_cast<uint16_t>(2 << 8 | (next - 0x10));
    }
    for (unsigned next = 0x80; next < 0x90; ++next) {  // р to я
      of[0xD1 | next << 8] = static_cast<uint16_t>(2 << 8 | (next + 0x60));
    }
  }
};
constexpr ShortWay kShortWay;

constexpr size_t kBlock = 16;

// Converts the whole blocks of kBlock bytes from `utf8` on (within `size`) that are all printable
// ASCII and the Russian letters of the short way, each block ending with a character, writing
// their bytes at `to` and moving it on; gives the bytes converted. `to` must have room for as many
// bytes as are converted. A block's characters are found all at once, and so its bytes are
// written without the wait of a character on the one before it.
size_t ShortWayBlocks(const char* utf8, size_t size, char*& to) {
  size_t at = 0;
#if defined(__SSE2__)
  const __m128i below_printable = _mm_set1_epi8(0x1F);
  const __m128i del = _mm_set1_epi8(0x7F);
  const __m128i lead_low = _mm_set1_epi8(static_cast<char>(0xD0));   // А to п
  const __m128i lead_high = _mm_set1_epi8(static_cast<char>(0xD1));  // р to я
  // As signed bytes: 0x80 to 0x8F lie below -112, 0x90 to 0xBF from -112 to -65, and every
  // continuation (0x80 to 0xBF) below -64.
  const __m128i low_below = _mm_set1_epi8(static_cast<char>(0x8F));
  const __m128i high_end = _mm_set1_epi8(static_cast<char>(0x90));
  const __m128i continuation_end = _mm_set1_epi8(static_cast<char>(0xC0));
  for (; at + kBlock <= size; at += kBlock) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(utf8 + at));
    const __m128i next = _mm_srli_si128(bytes, 1);  // each byte's next; 0 after the last
    const __m128i ascii = _mm_andnot_si128(_mm_cmpeq_epi8(bytes, del),
                                           _mm_cmpgt_epi8(bytes, below_printable));
    const __m128i continuation = _mm_cmplt_epi8(next, continuation_end);
    const __m128i low = _mm_and_si128(
        _mm_cmpeq_epi8(bytes, lead_low),
        _mm_and_si128(_mm_cmpgt_epi8(next, low_below), continuation));
    const __m128i high = _mm_and_si128(_mm_cmpeq_epi8(bytes, lead_high),
                                       _mm_cmplt_epi8(next, high_end));
    const auto ascii_mask = static_cast<unsigned>(_mm_movemask_epi8(ascii));
    const auto lead_mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(low, high)));
    const auto continuation_mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(bytes, continuation_end)));
    // Every byte printable ASCII, a lead of the short way or its continuation, and no other
    // continuation. The last byte's next is none, so a lead there is one of neither.
    if ((ascii_mask | lead_mask | continuation_mask) != 0xFFFF ||
        continuation_mask != ((lead_mask << 1) & 0xFFFF)) {
      break;
    }
    // ASCII as itself, a letter by its second byte: 0x90 to 0xBF less 0x10, 0x80 to 0x8F plus
    // 0x60.
    const __m128i letters = _mm_or_si128(
        _mm_and_si128(low, _mm_sub_epi8(next, _mm_set1_epi8(0x10))),
        _mm_and_si128(high, _mm_add_epi8(next, _mm_set1_epi8(0x60))));
    alignas(16) char converted[kBlock];
    _mm_store_si128(reinterpret_cast<__m128i*>(converted),
                    _mm_or_si128(_mm_and_si128(ascii, bytes), letters));
    const unsigned kept = ~continuation_mask;
    for (size_t i = 0; i < kBlock; ++i) {
      *to = converted[i];
      to += (kept >> i) & 1;
    }
  }
#else
  (void)utf8;
  (void)size;
  (void)to;
#endif
  return at;
}

// What the characters beyond the short way came to, the last of each low byte: a book holds few
// of them (its dashes, quotes and ellipses), but over and over.
class Outcomes {
 public:
  struct Outcome {
    char32_t ch = kNone;
    std::string bytes;
    bool replaced = false;    // a character the code page lacks, written in another form
    size_t tally = kNoTally;  // its tally in Replacements, once it has one
  };
  static constexpr char32_t kNone = 0xFFFFFFFF;
  static constexpr size_t kNoTally = SIZE_MAX;

  Outcome& Of(char32_t ch) { return slots_[ch & 0xFF]; }

 private:
  Outcome slots_[256];
};

// What a character beyond the short way is written as in code page 866.
Outcomes::Outcome OutcomeOf(char32_t ch) {
  Outcomes::Outcome outcome;
  outcome.ch = ch;
  const std::optional<uint8_t> text_byte = console::Cp866Of(ch);
  if (text_byte && *text_byte >= 0x20 && *text_byte != 0x7F) {
    outcome.bytes = static_cast<char>(*text_byte);
    return outcome;
  }
  if (!text_byte) {
    const std::optional<uint8_t> glyph_byte = console::ControlByteOfGlyph(ch);
    if (glyph_byte && ShowsAsGlyph(*glyph_byte)) {
      outcome.bytes = static_cast<char>(*glyph_byte);
      return outcome;
    }
  }
  outcome.bytes = PlainFormOf(ch).value_or("?");
  outcome.replaced = true;
  return outcome;
}

// A combining mark after the letter written last, where the two make a letter of the code page:
// text copied from a PDF, or written by some Mac tools, holds й and ё as и and е with a mark.
// The letter's byte, or nothing.
std::optional<uint8_t> ComposedLetter(std::string_view written, char32_t mark) {
  if (written.empty() || (mark != U'\u0306' && mark != U'\u0308')) return std::nullopt;
  struct Composition {
    char32_t mark;
    uint8_t base;
    uint8_t letter;
    constexpr Composition(char32_t m, char32_t b, char32_t l)
        : mark(m), base(*console::Cp866Of(b)), letter(*console::Cp866Of(l)) {}
  };
  static constexpr Composition kCompositions[] = {
      {U'\u0306', U'и', U'й'}, {U'\u0306', U'И', U'Й'}, {U'\u0306', U'у', U'ў'},
      {U'\u0306', U'У', U'Ў'}, {U'\u0308', U'е', U'ё'}, {U'\u0308', U'Е', U'Ё'},
  };
  const auto base = static_cast<uint8_t>(written.back());
  for (const Composition& c : kCompositions) {
    if (c.mark == mark && c.base == base) return c.letter;
  }
  return std::nullopt;
}

constexpr uint32_t kByteKey = 0x80000000u;  // a code page 866 byte, apart from the characters

// One line of the book in code page 866. Characters the document cannot hold are written in their
// plain forms, or as '?', and counted.
void ConvertLine(std::string_view raw, InputEncoding from, const SourcePlace& place,
                 std::string& out, Replacements& replaced, Outcomes& outcomes) {
  size_t pos = 0;
  while (pos < raw.size()) {
    if (from == InputEncoding::kCp866) {
      const auto byte = static_cast<uint8_t>(raw[pos++]);
      if (byte == '\t') {
        ExpandTab(out);
      } else if (byte >= 0x20 || ShowsAsGlyph(byte)) {
        out += static_cast<char>(byte);
      } else {
        out += '?';
        replaced.Add(kByteKey | byte, "?", place, [&] { return "byte 0x" + Hex(byte, 2); });
      }
      continue;
    }
    // Printable ASCII and the Russian letters, nearly all of a book, take the short way: each
    // gives one byte for one or two, written straight into room made for the whole rest. The
    // two bytes at hand say in one look which it is, so that words and blanks, which come in a
    // turn no branch predicts, are one path.
    const size_t written = out.size();
    out.resize(written + (raw.size() - pos));
    char* to = out.data() + written;
    char* const from = to;
    // Whole blocks go at once; between them, and after a block that does not, a character at a
    // time for a block's bytes.
    while (pos + 1 < raw.size()) {
      pos += ShortWayBlocks(raw.data() + pos, raw.size() - pos, to);
      const size_t stop = std::min(raw.size() - 1, pos + kBlock);
      bool other = false;
      while (pos < stop) {
        const unsigned pair = static_cast<uint8_t>(raw[pos]) |
                              static_cast<unsigned>(static_cast<uint8_t>(raw[pos + 1])) << 8;
        const uint16_t short_way = kShortWay.of[pair];
        if (short_way == 0) {
          other = true;
          break;
        }
        *to++ = static_cast<char>(short_way & 0xFF);
        pos += short_way >> 8;
      }
      if (other) break;
    }
    if (pos + 1 == raw.size()) {
      const auto last = static_cast<uint8_t>(raw[pos]);
      if (last >= 0x20 && last < 0x7F) {
        *to++ = static_cast<char>(last);
        ++pos;
      }
    }
    out.resize(written + static_cast<size_t>(to - from));
    if (pos >= raw.size()) break;
    const size_t start = pos;
    const std::optional<char32_t> ch = console::NextUtf8(raw, pos);
    if (!ch) {  // the readers of every input hand over well-formed UTF-8; this is a last guard
      const auto byte = static_cast<uint8_t>(raw[start]);
      out += '?';
      replaced.Add(kByteKey | byte, "?", place, [&] { return "byte 0x" + Hex(byte, 2); });
      continue;
    }
    if (*ch == U'\t') {
      ExpandTab(out);
      continue;
    }
    if (const std::optional<uint8_t> letter = ComposedLetter(out, *ch)) {
      out.back() = static_cast<char>(*letter);
      continue;
    }
    Outcomes::Outcome& outcome = outcomes.Of(*ch);
    if (outcome.ch != *ch) outcome = OutcomeOf(*ch);
    out += outcome.bytes;
    if (!outcome.replaced) continue;
    if (outcome.tally != Outcomes::kNoTally) {
      replaced.Count(outcome.tally);
    } else {
      outcome.tally = replaced.Add(*ch, outcome.bytes, place,
                                   [&] { return NameOfCharacter(*ch); });
    }
  }
}

std::string_view TrimEnd(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool IsBlankLine(std::string_view s) {
  return s.find_first_not_of(" \t") == std::string_view::npos;
}

std::string_view Trim(std::string_view s) {
  s = TrimEnd(s);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

// The first word from `at` on, past any spaces: up to the next space or the end.
std::string_view WordFrom(std::string_view line, size_t at) {
  const size_t start = std::min(line.find_first_not_of(' ', at), line.size());
  const std::string_view rest = line.substr(start);
  return rest.substr(0, rest.find(' '));
}

// A dash as it stands between words once the book is in code page 866: hyphens alone.
bool IsDashWord(std::string_view word) {
  return !word.empty() && word.find_first_not_of('-') == std::string_view::npos;
}

void AppendInt32Le(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::vector<std::string> WrapLine(std::string_view line, size_t width) {
  std::vector<std::string> pieces;
  // Spaces of the first line's indentation are no place to break.
  size_t indent = 0;
  while (indent < line.size() && line[indent] == ' ') ++indent;
  size_t no_break_before = indent;
  while (line.size() > width) {
    size_t cut = std::string_view::npos;
    // A row that begins with a dash reads as a new speaker's line: a dash between words stays
    // with the word before it, which goes down with it where the dash does not fit. The break
    // before the dash stands only where there is no such word, or where taking it would leave
    // the line's own opening dash alone on the row.
    size_t before_dash = std::string_view::npos;
    for (size_t i = width + 1; i-- > no_break_before + 1;) {
      if (line[i] != ' ' || line[i - 1] == ' ') continue;
      if (IsDashWord(WordFrom(line, i))) {
        if (before_dash == std::string_view::npos) before_dash = i;
        continue;
      }
      if (before_dash != std::string_view::npos && IsDashWord(Trim(line.substr(0, i)))) continue;
      cut = i;
      break;
    }
    if (cut == std::string_view::npos) cut = before_dash;
    if (cut == std::string_view::npos) {
      pieces.emplace_back(line.substr(0, width));
      line.remove_prefix(width);
    } else {
      pieces.emplace_back(TrimEnd(line.substr(0, cut)));
      line.remove_prefix(cut);
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    }
    no_break_before = 0;
  }
  if (!line.empty() || pieces.empty()) pieces.emplace_back(line);
  return pieces;
}

MadeBook LayOutBook(SourceBook source) {
  MadeBook made;
  made.notes = std::move(source.notes);
  made.warnings = std::move(source.warnings);
  Replacements replaced;
  Outcomes outcomes;
  BookFiles& files = made.files;
  std::vector<size_t> offsets;
  offsets.reserve(source.chapters.size() + 1);
  // Room for the whole document at once: no line grows longer in code page 866, and each gets a
  // line end.
  size_t estimate = 0;
  for (const SourceChapter& chapter : source.chapters) {
    estimate += chapter.title.size() + 2;
    for (const SourceLine& l : chapter.lines) estimate += l.text.size() + 2;
  }
  files.document.reserve(estimate + estimate / 16);
  std::string line;
  auto add_line = [&](std::string_view text) {
    if (text.size() <= kMaxLineLength) {  // most lines fit as they are
      files.document += text;
      files.document += "\r\n";
      return;
    }
    for (const auto& piece : WrapLine(text, kMaxLineLength)) {
      files.document += piece;
      files.document += "\r\n";
    }
  };
  for (SourceChapter& chapter : source.chapters) {
    line.clear();
    ConvertLine(chapter.title, source.encoding, chapter.title_place, line, replaced, outcomes);
    const std::string_view title = Trim(line);
    if (title.size() > kMaxTitleLength) {
      made.warnings.push_back({source.files[chapter.title_place.file], chapter.title_place.line,
                               "title is " + std::to_string(title.size()) +
                                   " characters; head.txt keeps the first " +
                                   std::to_string(kMaxTitleLength)});
    }
    offsets.push_back(files.document.size());
    add_line(title);
    files.head += TrimEnd(title.substr(0, kMaxTitleLength));
    files.head += "\r\n";

    // A chapter ends with its last line of text; blank lines after it are dropped.
    size_t last = chapter.lines.size();
    while (last > 0 && IsBlankLine(chapter.lines[last - 1].text)) --last;
    for (size_t i = 0; i < last; ++i) {
      line.clear();
      ConvertLine(chapter.lines[i].text, source.encoding, chapter.lines[i].place, line, replaced,
                  outcomes);
      add_line(TrimEnd(line));
    }
    chapter.lines = {};  // done with: the memory goes back before the next chapter's
  }
  offsets.push_back(files.document.size());
  replaced.AppendWarnings(source.files, made.warnings);
  if (files.document.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    made.error = Diagnostic{source.files.front(), 0,
                            "the document would be larger than the 2 GiB its offsets can reach"};
    made.files = {};
    made.warnings.clear();
    return made;
  }
  for (size_t offset : offsets) AppendInt32Le(files.curs, static_cast<uint32_t>(offset));
  return made;
}

MadeBook MakeBook(std::string_view input, std::string_view input_name, InputEncoding from,
                  const HeadingPattern* heading) {
  std::optional<Diagnostic> error;
  SourceBook source = ReadTextBook(input, input_name, from, heading, error);
  if (error) {
    MadeBook refused;
    refused.error = std::move(error);
    return refused;
  }
  return LayOutBook(std::move(source));
}

std::string DocumentNameFor(const std::filesystem::path& input) {
  std::filesystem::path name = input.filename();
  // A zipped book keeps the name of what it zips: kniga.fb2.zip is kniga.
  if (name.extension() == ".zip" && name.stem().has_extension()) name = name.stem();
  return name.replace_extension(".txt").string();
}

namespace {

namespace fs = std::filesystem;

// A new file beside target, created exclusively so that it can be nobody else's.
std::FILE* CreateTemporary(const fs::path& target, fs::path& temporary) {
  static std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = target;
    temporary.replace_filename("." + target.filename().string() + ".tmp" +
                               Hex(static_cast<unsigned>(random() & 0xFFFFFF), 6));
    if (std::FILE* file = std::fopen(temporary.c_str(), "wbx")) return file;
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

// Writes bytes under a temporary name beside target; gives the message of a failure.
std::optional<std::string> WriteTemporary(const fs::path& target, std::string_view bytes,
                                          fs::path& temporary) {
  std::FILE* file = CreateTemporary(target, temporary);
  if (!file) return std::string{"cannot create a file in its directory: "} + std::strerror(errno);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const int write_errno = errno;
  const bool closed = std::fclose(file) == 0;
  if (written && closed) return std::nullopt;
  std::error_code ignored;
  fs::remove(temporary, ignored);
  return std::string{"cannot write: "} + std::strerror(written ? errno : write_errno);
}

}  // namespace

std::vector<Diagnostic> WriteBookFiles(const BookFiles& files, const fs::path& dir,
                                       const std::string& document_name, const fs::path& input,
                                       bool force) {
  std::vector<Diagnostic> problems;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    problems.push_back(
        {dir.string(), 0, fs::exists(dir, ec) ? "not a directory" : "no such directory"});
    return problems;
  }
  struct Output {
    fs::path path;
    std::string_view bytes;
    fs::path temporary;
  };
  Output outputs[] = {
      {(dir / document_name).lexically_normal(), files.document, {}},
      {(dir / kHeadFileName).lexically_normal(), files.head, {}},
      {(dir / kCursFileName).lexically_normal(), files.curs, {}},
  };
  for (const auto& out : outputs) {
    const bool exists = fs::exists(fs::symlink_status(out.path, ec));
    if (exists && fs::equivalent(out.path, input, ec)) {
      problems.push_back({out.path.string(), 0,
                          "is the input; it is never replaced (write the book elsewhere with "
                          "--out DIR)"});
    } else if (exists && fs::is_directory(out.path, ec)) {
      problems.push_back({out.path.string(), 0, "is a directory"});
    } else if (exists && !force) {
      problems.push_back({out.path.string(), 0, "already exists; use --force to replace it"});
    }
  }
  if (!problems.empty()) return problems;

  auto remove_temporaries = [&] {
    for (auto& out : outputs) {
      if (!out.temporary.empty()) fs::remove(out.temporary, ec);
    }
  };
  for (auto& out : outputs) {
    if (auto failure = WriteTemporary(out.path, out.bytes, out.temporary)) {
      out.temporary.clear();
      remove_temporaries();
      problems.push_back({out.path.string(), 0, *failure});
      return problems;
    }
  }
  for (auto& out : outputs) {
    fs::rename(out.temporary, out.path, ec);
    if (ec) {
      problems.push_back({out.path.string(), 0, "cannot rename into place: " + ec.message()});
      remove_temporaries();
      return problems;
    }
    out.temporary.clear();
  }
  return problems;
}

}  // namespace book
