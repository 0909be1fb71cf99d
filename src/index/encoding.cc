// Text encodings by name, by byte order mark and by guess.
#include "index/encoding.h"

#include <errno.h>
#include <iconv.h>
#include <uchardet.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "console/codepage.h"

namespace book {
namespace {

constexpr size_t kSampleForGuess = 256 * 1024;  // enough for libuchardet to be sure

std::string Upper(std::string_view s) {
  std::string u{s};
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

bool IsUtf8Name(const std::string& name) {
  const std::string u = Upper(name);
  return u == "UTF8" || u == "UTF-8";
}

bool IsCp866Name(const std::string& name) {
  const std::string u = Upper(name);
  return u == "CP866" || u == "866" || u == "IBM866" || u == "IBM-866" || u == "CP-866";
}

}  // namespace

bool IsWindows1251Name(std::string_view name) {
  const std::string u = Upper(name);
  return u == "WINDOWS-1251" || u == "CP1251" || u == "WINDOWS1251" || u == "CP-1251" ||
         u == "X-CP1251";
}

bool ValidUtf8(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    // ASCII runs are the bulk of most texts; skip them eight bytes at a time.
    while (pos + 8 <= text.size()) {
      uint64_t word;
      std::memcpy(&word, text.data() + pos, 8);
      if (word & 0x8080808080808080ull) break;
      pos += 8;
    }
    if (pos >= text.size()) break;
    if (static_cast<uint8_t>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    if (!console::NextUtf8(text, pos)) return false;
  }
  return true;
}

namespace {

// How the user knows an encoding: the names they would type.
std::string DisplayName(const std::string& encoding) {
  const std::string u = Upper(encoding);
  if (u == "WINDOWS-1251" || u == "CP1251") return "windows-1251";
  if (u == "IBM866" || u == "CP866") return "CP866";
  return u;
}

// Control characters that no text holds: a decoding that gives them has the wrong encoding.
bool HasStrayControls(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<uint8_t>(utf8[i]);
    if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r' || c == '\f') continue;
    if (c == 0x1A && i + 1 == utf8.size()) continue;  // a DOS editor's end of file
    return true;
  }
  // C1 controls (U+0080 to U+009F) in UTF-8.
  for (size_t i = 0; i + 1 < utf8.size(); ++i) {
    if (static_cast<uint8_t>(utf8[i]) == 0xC2 && static_cast<uint8_t>(utf8[i + 1]) < 0xA0) {
      return true;
    }
  }
  return false;
}

// How much a text looks like Russian: lower-case Cyrillic letters count for it, capitals inside a
// word and symbols that are neither letters nor punctuation count against it. Read in the wrong
// one of the Russian code pages, a text turns to capitals or to box drawing.
long RussianScore(std::string_view utf8) {
  long score = 0;
  bool after_letter = false;
  size_t pos = 0;
  while (pos < utf8.size()) {
    const std::optional<char32_t> ch = console::NextUtf8(utf8, pos);
    if (!ch) continue;
    const char32_t c = *ch;
    const bool lower = (c >= U'а' && c <= U'я') || c == U'ё';
    const bool upper = (c >= U'А' && c <= U'Я') || c == U'Ё';
    if (lower) {
      score += 1;
    } else if (upper) {
      if (after_letter) score -= 3;
    } else if (c >= 0x80 && c != 0xA0 && !(c >= 0x2010 && c <= 0x2026) && c != U'«' &&
               c != U'»' && c != U'№') {
      score -= 3;
    }
    after_letter = lower || upper || (c < 0x80 && std::isalpha(static_cast<int>(c)));
  }
  return score;
}

// The encoding libuchardet names for a sample, in iconv's spelling; empty when it names none.
std::string Guess(std::string_view bytes) {
  uchardet_t detector = uchardet_new();
  const std::string_view sample = bytes.substr(0, kSampleForGuess);
  std::string name;
  if (uchardet_handle_data(detector, sample.data(), sample.size()) == 0) {
    uchardet_data_end(detector);
    name = uchardet_get_charset(detector);
  }
  uchardet_delete(detector);
  const std::string u = Upper(name);
  if (u.empty() || u == "ASCII" || u == "UTF-8") return "";
  return u;
}

int LineOf(std::string_view bytes, size_t offset) {
  return 1 + static_cast<int>(std::count(bytes.begin(), bytes.begin() + offset, '\n'));
}

std::string Hex2(unsigned value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X", value);
  return buf;
}

}  // namespace

std::optional<std::string> IconvToUtf8(std::string_view bytes, const std::string& encoding,
                                       size_t& bad_offset) {
  iconv_t cd = iconv_open("UTF-8", encoding.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    bad_offset = 0;
    return std::nullopt;
  }
  std::string out(bytes.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  size_t done = 0;
  for (;;) {
    char* out_at = out.data() + done;
    size_t out_left = out.size() - done;
    const size_t rc = iconv(cd, &in, &in_left, &out_at, &out_left);
    done = static_cast<size_t>(out_at - out.data());
    if (rc != static_cast<size_t>(-1)) {
      // Flush whatever state the converter keeps.
      out_left = out.size() - done;
      if (out_left < 16) out.resize(out.size() + 16);
      out_at = out.data() + done;
      out_left = out.size() - done;
      iconv(cd, nullptr, nullptr, &out_at, &out_left);
      done = static_cast<size_t>(out_at - out.data());
      break;
    }
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    bad_offset = bytes.size() - in_left;
    iconv_close(cd);
    return std::nullopt;
  }
  iconv_close(cd);
  out.resize(done);
  return out;
}

std::optional<std::string> Windows1251ToUtf8(std::string_view bytes, size_t& bad,
                                             size_t& undefined, size_t& first) {
  undefined = 0;
  first = bytes.find('\x98');
  if (first == std::string_view::npos) return IconvToUtf8(bytes, "WINDOWS-1251", bad);
  std::string mended(bytes);
  for (char& c : mended) {
    if (c == '\x98') {
      c = '?';
      ++undefined;
    }
  }
  return IconvToUtf8(mended, "WINDOWS-1251", bad);
}

bool IsKnownEncoding(const std::string& name) {
  if (name.empty()) return false;  // iconv would take it for the locale's own
  if (IsUtf8Name(name) || IsCp866Name(name)) return true;
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

namespace {

// At most one stray byte for this many well-formed characters beyond ASCII: a text in another
// encoding makes some such characters by chance, but far more stray bytes.
constexpr size_t kCharactersPerStrayByte = 100;

// The text with each byte that starts no UTF-8 character written as '?', when it is UTF-8 but for
// a few such bytes (a file cut short or mended with another editor); the count goes to decoded.
std::optional<std::string> MendedUtf8(std::string_view bytes, DecodedText& decoded) {
  size_t characters = 0;
  size_t stray = 0;
  size_t first_stray = 0;
  size_t pos = 0;
  while (pos < bytes.size()) {
    if (static_cast<uint8_t>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const size_t at = pos;
    if (console::NextUtf8(bytes, pos)) {
      ++characters;
    } else if (stray++ == 0) {
      first_stray = at;
    }
  }
  if (stray == 0 || stray * kCharactersPerStrayByte > characters) return std::nullopt;
  std::string text;
  text.reserve(bytes.size());
  pos = 0;
  while (pos < bytes.size()) {
    const size_t at = pos;
    if (static_cast<uint8_t>(bytes[pos]) < 0x80 || console::NextUtf8(bytes, pos)) {
      if (pos == at) ++pos;
      text.append(bytes.substr(at, pos - at));
    } else {
      text += '?';
    }
  }
  decoded.mended_bytes = stray;
  decoded.first_mended_line = LineOf(bytes, first_stray);
  return text;
}

}  // namespace

DecodedText DecodeText(std::string_view bytes, std::string_view input_name,
                       const std::optional<std::string>& from, std::optional<Diagnostic>& error) {
  const std::string name{input_name};
  DecodedText decoded;
  if (from) {
    if (IsUtf8Name(*from)) {
      decoded.text = bytes;
    } else if (IsCp866Name(*from)) {
      decoded.text = bytes;
      decoded.form = InputEncoding::kCp866;
    } else {
      // Named by the user, an encoding is taken at its word: a byte it lacks is refused.
      size_t bad = 0;
      std::optional<std::string> text = IconvToUtf8(bytes, *from, bad);
      if (!text) {
        error = Diagnostic{name, LineOf(bytes, bad),
                           "not valid " + *from + " (byte 0x" +
                               Hex2(static_cast<uint8_t>(bytes[std::min(bad, bytes.size() - 1)])) +
                               " at offset " + std::to_string(bad) + ")"};
        return {};
      }
      decoded.text = std::move(*text);
    }
    return decoded;
  }

  // A NUL byte is in no text, in whatever encoding; nor is it taken for UTF-8 here.
  const bool has_nul = bytes.find('\0') != std::string_view::npos;
  if (bytes.starts_with("\xEF\xBB\xBF") || (!has_nul && ValidUtf8(bytes))) {
    decoded.text = bytes;
    return decoded;
  }
  const bool utf16le = bytes.starts_with("\xFF\xFE");
  if (utf16le || bytes.starts_with("\xFE\xFF")) {
    size_t bad = 0;
    std::optional<std::string> text =
        IconvToUtf8(bytes.substr(2), utf16le ? "UTF-16LE" : "UTF-16BE", bad);
    if (!text) {
      error = Diagnostic{name, 0,
                         "begins with a UTF-16 byte order mark but is not valid UTF-16 (at offset " +
                             std::to_string(bad + 2) + ")"};
      return {};
    }
    decoded.text = std::move(*text);
    return decoded;
  }

  if (!has_nul) {
    if (std::optional<std::string> mended = MendedUtf8(bytes, decoded)) {
      decoded.text = std::move(*mended);
      return decoded;
    }
  }

  std::vector<std::string> candidates;
  const std::string guess = Guess(bytes);
  if (!guess.empty() && !IsCp866Name(guess)) candidates.push_back(guess);
  for (const char* russian : {"WINDOWS-1251", "KOI8-R", "IBM866"}) {
    if (std::find(candidates.begin(), candidates.end(), russian) == candidates.end()) {
      candidates.emplace_back(russian);
    }
  }
  // The guess wins a tie: it has seen more of the text than letters alone.
  std::optional<size_t> best;
  long best_score = 0;
  std::string best_text;
  size_t best_undefined = 0, best_first_undefined = 0;
  for (size_t i = 0; i < candidates.size(); ++i) {
    std::optional<std::string> text;
    size_t undefined = 0, first_undefined = 0;
    if (IsCp866Name(candidates[i])) {
      text = console::Cp866TextToUtf8(bytes);
    } else if (IsWindows1251Name(candidates[i])) {
      size_t bad = 0;
      text = Windows1251ToUtf8(bytes, bad, undefined, first_undefined);
    } else {
      size_t bad = 0;
      text = IconvToUtf8(bytes, candidates[i], bad);
    }
    if (!text || HasStrayControls(*text)) continue;
    const long score = RussianScore(*text);
    if (!best || score > best_score) {
      best = i;
      best_score = score;
      best_text = std::move(*text);
      best_undefined = undefined;
      best_first_undefined = first_undefined;
    }
  }
  std::string tried;
  for (size_t i = 0; i < candidates.size(); ++i) {
    tried += (i == 0 ? "" : i + 1 == candidates.size() ? " or " : ", ") + DisplayName(candidates[i]);
  }
  if (!best) {
    error = Diagnostic{name, 0,
                       "not text in UTF-8, " + tried +
                           "; if it is text, name its encoding with --from"};
    return {};
  }
  decoded.read_as = DisplayName(candidates[*best]);
  if (best_undefined > 0) {
    decoded.undefined_bytes = best_undefined;
    decoded.first_undefined_line = LineOf(bytes, best_first_undefined);
  }
  if (IsCp866Name(candidates[*best])) {
    decoded.text = bytes;
    decoded.form = InputEncoding::kCp866;
  } else {
    decoded.text = std::move(best_text);
  }
  return decoded;
}

}  // namespace book
