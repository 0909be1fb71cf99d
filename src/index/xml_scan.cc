// The one-pass reader of plain UTF-8 XML. Where libxml2's push parser splits text into pieces or
// stands at a line, this reader does the same, so that every message names the same line: text
// from its start up to the first character beyond ASCII in one piece, then pieces of 300 bytes or
// a little more, each ending where markup or a reference begins; and a piece ends too where the
// parser has been given no more (the book is pushed a megabyte at a time, see xml_input.h). In a
// document whose lines end in CR LF, libxml2 also ends a piece of ASCII at each CR.
#include "index/xml_scan.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/codepage.h"
#include "index/xml_input.h"

namespace book {
namespace {

constexpr size_t kTextPiece = 300;  // libxml2's XML_PARSER_BIG_BUFFER_SIZE
constexpr size_t kMaxDepth = 250;   // libxml2 refuses more than 256 open elements
constexpr size_t kMaxName = 1000;   // and names longer than 50000 bytes

bool IsBlank(char c) { return c == ' ' || c == '\n' || c == '\t'; }

bool IsNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsNameChar(char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Bytes libxml2 passes over in one go in text: printable ASCII and the tab, but for the markup and
// the ']' of a "]]>".
struct AsciiText {
  bool of[256] = {};
  constexpr AsciiText() {
    for (int c = 0x20; c < 0x80; ++c) of[c] = c != '<' && c != '&' && c != ']';
    of['\t'] = true;
  }
};
constexpr AsciiText kAsciiText;

// The bytes that begin a character text takes the short way, with its length: printable ASCII
// but markup, ']' and line ends, and the leads of two bytes.
struct ShortLength {
  uint8_t of[256] = {};
  constexpr ShortLength() {
    for (int c = 0x20; c < 0x80; ++c) of[c] = kAsciiText.of[c] ? 1 : 0;
    for (int c = 0xC2; c <= 0xDF; ++c) of[c] = 2;
  }
};
constexpr ShortLength kShortLength;

constexpr size_t kTextBlock = 16;

// How many bytes from `text` on, within `size`, are whole characters that take the short way (see
// ShortLength) with no line end among them, found a block of kTextBlock at a time. These the
// short way reads a character at a time, one like the other.
size_t ShortWayRun(const char* text, size_t size) {
  size_t at = 0;
#if defined(__SSE2__)
  const __m128i below_text = _mm_set1_epi8(0x1F);
  const __m128i lt = _mm_set1_epi8('<');
  const __m128i amp = _mm_set1_epi8('&');
  const __m128i bracket = _mm_set1_epi8(']');
  // As signed bytes: continuations 0x80 to 0xBF lie below -64, leads 0xC2 to 0xDF between -63
  // and -32, both ends out.
  const __m128i continuation_end = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i lead_below = _mm_set1_epi8(static_cast<char>(0xC1));
  const __m128i lead_end = _mm_set1_epi8(static_cast<char>(0xE0));
  for (; at + kTextBlock <= size; at += kTextBlock) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    const __m128i markup = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, lt),
                                                     _mm_cmpeq_epi8(bytes, amp)),
                                        _mm_cmpeq_epi8(bytes, bracket));
    const __m128i ascii = _mm_andnot_si128(markup, _mm_cmpgt_epi8(bytes, below_text));
    const __m128i lead = _mm_and_si128(_mm_cmpgt_epi8(bytes, lead_below),
                                       _mm_cmplt_epi8(bytes, lead_end));
    const __m128i continuation = _mm_cmplt_epi8(bytes, continuation_end);
    const auto ascii_mask = static_cast<unsigned>(_mm_movemask_epi8(ascii));
    const auto lead_mask = static_cast<unsigned>(_mm_movemask_epi8(lead));
    const auto continuation_mask = static_cast<unsigned>(_mm_movemask_epi8(continuation));
    // A byte is out when it is none of the three, or a continuation not after a lead, or a lead
    // not before one (the first byte is after a whole character).
    const unsigned out = (~(ascii_mask | lead_mask | continuation_mask) |
                          (continuation_mask ^ (lead_mask << 1))) & 0x1FFFF;
    if ((out & 0xFFFF) == 0 && (lead_mask & 0x8000) == 0) continue;
    size_t good = static_cast<size_t>(__builtin_ctz(out | 0x10000));
    if (good > 0 && ((lead_mask >> (good - 1)) & 1) != 0) --good;  // a lead whose character is cut
    return at + good;
  }
#else
  (void)text;
  (void)size;
#endif
  return at;
}

// The character of UTF-8 at `at` and its length; 0 when the bytes are no character XML allows.
size_t CharAt(std::string_view s, size_t at, char32_t& ch) {
  const auto b0 = static_cast<uint8_t>(s[at]);
  if (b0 < 0x80) {
    ch = b0;
    return b0 >= 0x20 || b0 == '\t' || b0 == '\n' ? 1 : 0;
  }
  size_t length;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    ch = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    ch = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    ch = b0 & 0x07;
  } else {
    return 0;
  }
  if (at + length > s.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto b = static_cast<uint8_t>(s[at + i]);
    if ((b & 0xC0) != 0x80) return 0;
    ch = (ch << 6) | (b & 0x3F);
  }
  if ((length == 3 && ch < 0x800) || (length == 4 && (ch < 0x10000 || ch > 0x10FFFF))) return 0;
  if ((ch >= 0xD800 && ch <= 0xDFFF) || ch == 0xFFFE || ch == 0xFFFF) return 0;
  return length;
}

bool IsXmlChar(char32_t ch) {
  return ch == '\t' || ch == '\n' || (ch >= 0x20 && ch <= 0xD7FF) ||
         (ch >= 0xE000 && ch <= 0xFFFD) || (ch >= 0x10000 && ch <= 0x10FFFF);
}

// Whether a namespace's name is one libxml2 takes for a URI without a word: a scheme, then
// letters, digits and the few signs namespaces are written with, colons only where no host
// comes first ("urn:a:b", "http://host/path").
bool IsPlainUri(std::string_view uri) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const size_t colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0 || !letter(uri[0])) return false;
  for (size_t i = 1; i < colon; ++i) {
    if (!letter(uri[i]) && !digit(uri[i]) && uri[i] != '+' && uri[i] != '-' && uri[i] != '.') {
      return false;
    }
  }
  const std::string_view rest = uri.substr(colon + 1);
  const bool host = rest.starts_with("//");
  return std::all_of(rest.begin(), rest.end(), [&](char c) {
    return letter(c) || digit(c) || c == '/' || c == '.' || c == '_' || c == '-' ||
           (c == ':' && !host);
  });
}

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// The characters of windows-1251's upper half; 0 for the one byte it leaves undefined.
constexpr char16_t kWindows1251[128] = {
    u'Ђ', u'Ѓ', u'‚', u'ѓ', u'„', u'…', u'†', u'‡', u'€', u'‰', u'Љ', u'‹', u'Њ', u'Ќ', u'Ћ', u'Џ',
    u'ђ', u'‘', u'’', u'“', u'”', u'•', u'–', u'—', 0, u'™', u'љ', u'›', u'њ', u'ќ', u'ћ', u'џ',
    u'\u00A0', u'Ў', u'ў', u'Ј', u'¤', u'Ґ', u'¦', u'§',  // a no-break space first
    u'Ё', u'©', u'Є', u'«', u'¬', u'\u00AD', u'®', u'Ї',    // a soft hyphen sixth
    u'°', u'±', u'І', u'і', u'ґ', u'µ', u'¶', u'·', u'ё', u'№', u'є', u'»', u'ј', u'Ѕ', u'ѕ', u'ї',
    u'А', u'Б', u'В', u'Г', u'Д', u'Е', u'Ж', u'З', u'И', u'Й', u'К', u'Л', u'М', u'Н', u'О', u'П',
    u'Р', u'С', u'Т', u'У', u'Ф', u'Х', u'Ц', u'Ч', u'Ш', u'Щ', u'Ъ', u'Ы', u'Ь', u'Э', u'Ю', u'Я',
    u'а', u'б', u'в', u'г', u'д', u'е', u'ж', u'з', u'и', u'й', u'к', u'л', u'м', u'н', u'о', u'п',
    u'р', u'с', u'т', u'у', u'ф', u'х', u'ц', u'ч', u'ш', u'щ', u'ъ', u'ы', u'ь', u'э', u'ю', u'я',
};

// Each byte of windows-1251 in UTF-8, with its length; 0 for a CR and the undefined byte, which
// are looked at apart.
struct Windows1251Utf8 {
  char bytes[256][4] = {};  // written four at a time, and as many kept as the length says
  uint8_t length[256] = {};
  constexpr Windows1251Utf8() {
    for (int c = 0; c < 0x80; ++c) {
      bytes[c][0] = static_cast<char>(c);
      length[c] = c == '\r' ? 0 : 1;
    }
    for (int c = 0x80; c < 0x100; ++c) {
      const char16_t ch = kWindows1251[c - 0x80];
      if (ch == 0) continue;
      if (ch < 0x800) {
        bytes[c][0] = static_cast<char>(0xC0 | (ch >> 6));
        bytes[c][1] = static_cast<char>(0x80 | (ch & 0x3F));
        length[c] = 2;
      } else {
        bytes[c][0] = static_cast<char>(0xE0 | (ch >> 12));
        bytes[c][1] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        bytes[c][2] = static_cast<char>(0x80 | (ch & 0x3F));
        length[c] = 3;
      }
    }
  }
};
constexpr Windows1251Utf8 kWindows1251Utf8;

// Converts the whole blocks of kTextBlock bytes of windows-1251 from `text` on (within `size`)
// that are all ASCII but the CR and the letters А to я, writing their UTF-8 at `out` and moving it
// on; gives the bytes converted. `out` must have room for three bytes a byte converted. Each byte
// becomes a pair, its lead (or ASCII itself) and its continuation, and the pairs are written in
// turn, a letter's two bytes kept and an ASCII byte's one.
size_t Windows1251Blocks(const char* text, size_t size, char*& out) {
  size_t at = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i before_letters = _mm_set1_epi8(static_cast<char>(0xBF));
  const __m128i before_high = _mm_set1_epi8(static_cast<char>(0xEF));  // р to я from 0xF0
  for (; at + kTextBlock <= size; at += kTextBlock) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    // As signed bytes ASCII is not negative, and the letters 0xC0 to 0xFF lie from -64 to -1.
    const __m128i ascii = _mm_andnot_si128(_mm_cmpeq_epi8(bytes, cr),
                                           _mm_cmpgt_epi8(bytes, _mm_set1_epi8(-1)));
    const __m128i letter = _mm_andnot_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(-1)),
                                            _mm_cmpgt_epi8(bytes, before_letters));
    const auto letter_mask = static_cast<unsigned>(_mm_movemask_epi8(letter));
    if ((static_cast<unsigned>(_mm_movemask_epi8(ascii)) | letter_mask) != 0xFFFF) break;
    // А to п (0xC0 to 0xEF) are 0xD0 and the byte less 0x30, р to я 0xD1 and the byte less 0x70.
    const __m128i high = _mm_cmpgt_epi8(bytes, before_high);
    const __m128i lead = _mm_or_si128(
        _mm_andnot_si128(letter, bytes),
        _mm_and_si128(letter, _mm_add_epi8(_mm_set1_epi8(static_cast<char>(0xD0)),
                                           _mm_and_si128(high, _mm_set1_epi8(1)))));
    const __m128i continuation = _mm_sub_epi8(
        bytes, _mm_or_si128(_mm_set1_epi8(0x30), _mm_and_si128(high, _mm_set1_epi8(0x40))));
    alignas(16) char pairs[2 * kTextBlock];
    _mm_store_si128(reinterpret_cast<__m128i*>(pairs), _mm_unpacklo_epi8(lead, continuation));
    _mm_store_si128(reinterpret_cast<__m128i*>(pairs + kTextBlock),
                    _mm_unpackhi_epi8(lead, continuation));
    for (size_t i = 0; i < kTextBlock; ++i) {
      std::memcpy(out, pairs + 2 * i, 2);
      out += 1 + ((letter_mask >> i) & 1);
    }
  }
#else
  (void)text;
  (void)size;
  (void)out;
#endif
  return at;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::optional<PlainXml> MakePlainXml(std::string_view xml) {
  if (xml.starts_with("\xEF\xBB\xBF") || xml.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string declared = DeclaredEncoding(xml);
  PlainXml plain;
  plain.windows_1251 = EqualsIgnoringCase(declared, "windows-1251");
  if (!plain.windows_1251 && !declared.empty() && !EqualsIgnoringCase(declared, "utf-8")) {
    return std::nullopt;
  }
  plain.room.reset(new char[plain.windows_1251 ? xml.size() * 3 + 1 : xml.size()]);
  char* const begin = plain.room.get();
  char* out = begin;
  // A piece at a time, as the pushes give it: the four bytes the parser is made with, then a
  // megabyte at a time.
  for (size_t from = 0, to = std::min<size_t>(xml.size(), 4) + kXmlPiece; from < xml.size();
       from = to, to += kXmlPiece) {
    if (from > 0) {
      if (xml[from - 1] == '\r') return std::nullopt;  // libxml2 sees the CR without its LF
      plain.push_ends.push_back(static_cast<size_t>(out - begin));
    }
    const size_t end = std::min(to, xml.size());
    // A CR of a CR LF is left out, the LF standing for both; `written` is where the LF goes.
    auto crlf = [&xml, &plain](size_t at, size_t written) {
      if (at + 1 >= xml.size() || xml[at + 1] != '\n') return false;
      plain.crlf.push_back(written);
      return true;
    };
    if (!plain.windows_1251) {
      for (size_t at = from; at < end;) {
        const void* cr = std::memchr(xml.data() + at, '\r', end - at);
        const size_t run =
            cr ? static_cast<size_t>(static_cast<const char*>(cr) - xml.data()) : end;
        std::memcpy(out, xml.data() + at, run - at);
        out += run - at;
        if (run < end && !crlf(run, static_cast<size_t>(out - begin))) return std::nullopt;
        at = run + 1;
      }
      continue;
    }
    // The bytes read through a pointer of their own: what is written through `out` could be
    // anything to the compiler, the view's own pointer among it.
    const auto* const bytes = reinterpret_cast<const uint8_t*>(xml.data());
    for (size_t at = from; at < end; ++at) {
      // Blocks of ASCII and Russian letters go a block at a time; after one that does not, a
      // block's bytes one by one.
      if ((at - from) % kTextBlock == 0) {
        at += Windows1251Blocks(xml.data() + at, end - at, out);
        if (at >= end) break;
      }
      const uint8_t c = bytes[at];
      const size_t length = kWindows1251Utf8.length[c];
      if (length == 0) {
        if (c == '\r' && crlf(at, static_cast<size_t>(out - begin))) continue;
        return std::nullopt;  // a lone CR, or the byte libxml2 stops at (the reader says where)
      }
      std::memcpy(out, kWindows1251Utf8.bytes[c], 4);
      out += length;
    }
  }
  plain.text = std::string_view(begin, static_cast<size_t>(out - begin));
  plain.push_ends.push_back(plain.text.size());
  return plain;
}

bool XmlScan::Read(std::string_view xml, const xmlSAXHandler& sax, void* user) {
  push_ends_ = {};
  crlf_ = {};
  windows_1251_ = false;
  return ReadText(xml, sax, user);
}

bool XmlScan::Read(const PlainXml& plain, const xmlSAXHandler& sax, void* user) {
  push_ends_ = plain.push_ends;
  crlf_ = plain.crlf;
  windows_1251_ = plain.windows_1251;
  return ReadText(plain.text, sax, user);
}

bool XmlScan::ReadMadePlain(std::string_view xml, const xmlSAXHandler& sax, void* user) {
  const std::string declared = DeclaredEncoding(xml);
  if (xml.find('\r') == std::string_view::npos && !EqualsIgnoringCase(declared, "windows-1251")) {
    return Read(xml, sax, user);
  }
  const std::optional<PlainXml> plain = MakePlainXml(xml);
  return plain && Read(*plain, sax, user);
}

bool XmlScan::ReadText(std::string_view xml, const xmlSAXHandler& sax, void* user) {
  s_ = xml;
  sax_ = &sax;
  user_ = user;
  p_ = 0;
  line_ = 1;
  namespaces_.clear();
  open_.clear();
  next_crlf_ = 0;
  // What the first push gives: the four bytes the parser is made with, and a piece after them.
  available_ = 0;
  available_ = NextPushEnd();
  // libxml2 makes one line end of CR LF before it counts lines, and ends its input at a NUL.
  if (s_.find('\r') != std::string_view::npos || s_.find('\0') != std::string_view::npos) {
    return false;
  }
  return Prolog() && Content();
}

size_t XmlScan::NextPushEnd() const {
  if (!push_ends_.empty()) {
    const auto next = std::upper_bound(push_ends_.begin(), push_ends_.end(), available_);
    return next == push_ends_.end() ? s_.size() : *next;
  }
  if (available_ == 0) return std::min(s_.size(), std::min<size_t>(s_.size(), 4) + kXmlPiece);
  return std::min(s_.size(), available_ + kXmlPiece);
}

void XmlScan::WaitFor(size_t end) {
  while (available_ < end && available_ < s_.size()) available_ = NextPushEnd();
}

size_t XmlScan::CrlfBetween(size_t from, size_t to) const {
  return static_cast<size_t>(std::lower_bound(crlf_.begin(), crlf_.end(), to) -
                             std::lower_bound(crlf_.begin(), crlf_.end(), from));
}

void XmlScan::Deliver(size_t from, size_t to) {
  if (to > from && sax_->characters) {
    sax_->characters(user_, reinterpret_cast<const xmlChar*>(s_.data() + from),
                     static_cast<int>(to - from));
  }
}

void XmlScan::Deliver(const char* text, size_t length) {
  if (sax_->characters) {
    sax_->characters(user_, reinterpret_cast<const xmlChar*>(text), static_cast<int>(length));
  }
}

bool XmlScan::Declaration() {
  // <?xml version="1.0" encoding="UTF-8" standalone="yes"?>, the encoding and standalone optional.
  const size_t end = s_.find("?>");
  if (end == std::string_view::npos) return false;
  std::string_view rest = s_.substr(5, end - 5);
  const std::string_view keys[] = {"version", "encoding", "standalone"};
  size_t next_key = 0;
  while (true) {
    const size_t blanks = rest.find_first_not_of(" \t\n");
    if (blanks == std::string_view::npos) break;
    if (blanks == 0) return false;
    rest.remove_prefix(blanks);
    size_t key = next_key;
    while (key < 3 && !rest.starts_with(keys[key])) ++key;
    if (key == 3 || (next_key == 0 && key != 0)) return false;
    rest.remove_prefix(keys[key].size());
    next_key = key + 1;
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    if (rest.empty() || rest.front() != '=') return false;
    rest.remove_prefix(1);
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) return false;
    const size_t close = rest.find(rest.front(), 1);
    if (close == std::string_view::npos) return false;
    std::string value(rest.substr(1, close - 1));
    rest.remove_prefix(close + 1);
    for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if ((key == 0 && value != "1.0") ||
        (key == 1 && value != (windows_1251_ ? "windows-1251" : "utf-8")) ||
        (key == 2 && value != "yes" && value != "no")) {
      return false;
    }
  }
  if (next_key == 0) return false;
  line_ += static_cast<int>(std::count(s_.begin(), s_.begin() + static_cast<ptrdiff_t>(end), '\n'));
  p_ = end + 2;
  return true;
}

bool XmlScan::Doctype() {
  // <!DOCTYPE name>, <!DOCTYPE name SYSTEM "uri"> or <!DOCTYPE name PUBLIC "id" "uri">: an
  // external DTD only, which the parser does not load. A DTD of the document's own (with its
  // entities) is libxml2's to read.
  size_t at = p_ + 9;
  auto blanks = [&] {
    const size_t from = at;
    while (at < s_.size() && IsBlank(s_[at])) ++at;
    return at > from;
  };
  auto literal = [&](bool public_id) {
    if (at >= s_.size() || (s_[at] != '"' && s_[at] != '\'')) return false;
    const size_t close = s_.find(s_[at], at + 1);
    if (close == std::string_view::npos) return false;
    for (size_t i = at + 1; i < close; ++i) {
      const char c = s_[i];
      if (public_id ? !(IsNameChar(c) || std::strchr(" \n'()+,/:=?;!*#@$%", c))
                    : (static_cast<uint8_t>(c) < 0x20 && c != '\t' && c != '\n') ||
                          static_cast<uint8_t>(c) >= 0x80) {
        return false;
      }
    }
    at = close + 1;
    return true;
  };
  blanks();
  if (at >= s_.size() || !IsNameStart(s_[at])) return false;
  while (at < s_.size() && (IsNameChar(s_[at]) || s_[at] == ':')) ++at;
  if (blanks() && at < s_.size() && s_[at] != '>') {
    if (s_.compare(at, 6, "SYSTEM") == 0) {
      at += 6;
      if (!blanks() || !literal(false)) return false;
    } else if (s_.compare(at, 6, "PUBLIC") == 0) {
      at += 6;
      if (!blanks() || !literal(true) || !blanks() || !literal(false)) return false;
    } else {
      return false;
    }
    blanks();
  }
  if (at >= s_.size() || s_[at] != '>') return false;
  line_ += static_cast<int>(std::count(s_.begin() + static_cast<ptrdiff_t>(p_),
                                       s_.begin() + static_cast<ptrdiff_t>(at), '\n'));
  p_ = at + 1;
  return true;
}

bool XmlScan::Comment() {
  const size_t end = s_.find("--", p_ + 4);
  if (end == std::string_view::npos || end + 2 >= s_.size() || s_[end + 2] != '>') return false;
  char32_t ch;
  for (size_t i = p_ + 4; i < end;) {
    const size_t length = CharAt(s_, i, ch);
    if (!length) return false;
    if (ch == '\n') ++line_;
    i += length;
  }
  WaitFor(end + 3);
  p_ = end + 3;
  return true;
}

bool XmlScan::Prolog() {
  if (s_.starts_with("<?xml") && s_.size() > 5 && IsBlank(s_[5]) && !Declaration()) return false;
  bool doctype = false;
  while (p_ < s_.size()) {
    const char c = s_[p_];
    if (IsBlank(c)) {
      if (c == '\n') ++line_;
      ++p_;
    } else if (s_.compare(p_, 4, "<!--") == 0) {
      if (!Comment()) return false;
    } else if (!doctype && s_.compare(p_, 9, "<!DOCTYPE") == 0 && p_ + 9 < s_.size() &&
               IsBlank(s_[p_ + 9])) {
      if (!Doctype()) return false;
      doctype = true;
    } else if (c == '<' && p_ + 1 < s_.size() && IsNameStart(s_[p_ + 1])) {
      return true;
    } else {
      return false;
    }
  }
  return false;
}

bool XmlScan::Content() {
  if (!StartTag()) return false;
  while (!open_.empty()) {
    if (p_ + 1 >= s_.size()) return false;
    WaitFor(p_ + 2);
    const char c = s_[p_];
    if (c == '<') {
      const char next = s_[p_ + 1];
      if (next == '/') {
        if (!EndTag()) return false;
      } else if (s_.compare(p_, 4, "<!--") == 0) {
        if (!Comment()) return false;
      } else if (next == '!' || next == '?') {
        return false;  // CDATA and processing instructions are libxml2's
      } else if (!StartTag()) {
        return false;
      }
    } else if (c == '&') {
      if (!Reference()) return false;
    } else if (!Text()) {
      return false;
    }
  }
  // After the root only blanks and comments.
  while (p_ < s_.size()) {
    if (IsBlank(s_[p_])) {
      if (s_[p_] == '\n') ++line_;
      ++p_;
    } else if (s_.compare(p_, 4, "<!--") == 0) {
      if (!Comment()) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool XmlScan::Text() {
  // The parser takes up text it has less than a piece of only once it sees where it ends (the
  // piece counted in its bytes, a CR LF two).
  if (available_ < s_.size() && available_ - p_ < kTextPiece &&
      available_ - p_ + CrlfBetween(p_, available_) < kTextPiece &&
      std::memchr(s_.data() + p_, '<', available_ - p_) == nullptr) {
    WaitFor(available_ + 1);
  }
  const size_t limit = available_;
  const char* const s = s_.data();
  size_t start = p_;
  size_t at = p_;
  while (next_crlf_ < crlf_.size() && crlf_[next_crlf_] < at) ++next_crlf_;
  size_t crlf_at = next_crlf_ < crlf_.size() ? crlf_[next_crlf_] : s_.size();
  // ASCII first, as it comes: blanks and line ends, then the rest of the text's ASCII.
  while (true) {
    while (at < limit && (s[at] == ' ' || s[at] == '\n') && at != crlf_at) {
      if (s[at] == '\n') ++line_;
      ++at;
    }
    if (at < limit && s[at] == '<') {
      Deliver(start, at);
      p_ = at;
      return true;
    }
    while (at < limit) {
      const auto c = static_cast<uint8_t>(s[at]);
      if (kAsciiText.of[c]) {
        ++at;
      } else if (c == '\n' && at != crlf_at) {
        ++line_;
        ++at;
      } else if (c == ']') {
        if (s_.compare(at, 3, "]]>") == 0) return false;
        ++at;
      } else {
        break;
      }
    }
    Deliver(start, at);
    start = at;
    p_ = at;
    if (at >= limit) return true;  // the rest comes with the next piece
    const auto c = static_cast<uint8_t>(s[at]);
    if (at == crlf_at) {
      // libxml2 stops at the CR: what came before it is given, and the text goes on from the LF,
      // the same way where ASCII follows, else a character at a time.
      crlf_at = ++next_crlf_ < crlf_.size() ? crlf_[next_crlf_] : s_.size();
      const size_t after = at + 1;
      if (after < limit) {
        const auto next = static_cast<uint8_t>(s[after]);
        if ((next >= 0x20 && next <= 0x7F) || next == '\t' || (next == '\n' && after != crlf_at)) {
          ++line_;
          at = after;
          continue;
        }
      }
      break;
    }
    if (c == '<' || c == '&') return true;
    if (c < 0x80) return false;  // a control character
    break;
  }
  // Beyond ASCII: a character at a time, in pieces of 300 bytes or a little more. Printable ASCII
  // and the letters of two bytes (Cyrillic among them), which are always characters XML allows,
  // take the short way, without a branch between the two.
  size_t piece = 0;
  size_t run_from = at;  // where to look for a run next: after one of none, a block on
  while (at < limit) {
    // A run of characters that take the short way, none of them a line end, as long as stays
    // within the piece, goes over at once.
    if (at >= run_from && piece + kTextBlock < kTextPiece) {
      const size_t run = ShortWayRun(s + at, std::min(limit - at, kTextPiece - 1 - piece));
      at += run;
      piece += run;
      run_from = run == 0 ? at + kTextBlock : at;
      if (at >= limit) break;
    }
    const auto c = static_cast<uint8_t>(s[at]);
    size_t length = kShortLength.of[c];
    if (length != 0 && at + 1 < limit) {
      const auto next = static_cast<uint8_t>(s[at + 1]);
      if ((length == 2) & ((next & 0xC0) != 0x80)) return false;
    } else {
      if (c == '<' || c == '&') break;
      length = 1;
      if (c == ']') {
        if (s_.compare(at, 3, "]]>") == 0) return false;
      } else if (c == '\n') {
        ++line_;  // before the piece it may end is given, as libxml2 counts it
      } else if (c >= 0x80) {
        char32_t ch;
        length = CharAt(s_, at, ch);
        if (!length) return false;
        if (at + length > limit) break;  // a character the piece cuts: it waits for the rest
      } else if (c < 0x20 && c != '\t') {
        return false;  // a control character
      }
    }
    at += length;
    piece += length;
    if (piece >= kTextPiece) {
      Deliver(start, at);
      start = at;
      piece = 0;
    }
  }
  Deliver(start, at);
  p_ = at;
  return true;
}

bool XmlScan::ReferenceAt(size_t& at, char32_t& value, bool& predefined) {
  // at is at the '&'; after it, at the ';'.
  const size_t end = s_.find(';', at);
  if (end == std::string_view::npos || end - at > 12) return false;
  const std::string_view name = s_.substr(at + 1, end - at - 1);
  predefined = false;
  if (name.starts_with('#')) {
    const bool hex = name.size() > 1 && name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    uint32_t v = 0;
    for (const char d : digits) {
      uint32_t digit;
      if (d >= '0' && d <= '9') {
        digit = static_cast<uint32_t>(d - '0');
      } else if (hex && d >= 'a' && d <= 'f') {
        digit = static_cast<uint32_t>(d - 'a' + 10);
      } else if (hex && d >= 'A' && d <= 'F') {
        digit = static_cast<uint32_t>(d - 'A' + 10);
      } else {
        return false;
      }
      v = v * (hex ? 16 : 10) + digit;
      if (v > 0x10FFFF) return false;
    }
    if (!IsXmlChar(v)) return false;
    value = v;
  } else {
    predefined = true;
    if (name == "lt") {
      value = '<';
    } else if (name == "gt") {
      value = '>';
    } else if (name == "amp") {
      value = '&';
    } else if (name == "quot") {
      value = '"';
    } else if (name == "apos") {
      value = '\'';
    } else {
      return false;  // an entity of a DTD, or none: libxml2 says which
    }
  }
  at = end;
  return true;
}

bool XmlScan::Reference() {
  size_t at = p_;
  char32_t value;
  bool predefined;
  if (!ReferenceAt(at, value, predefined)) return false;
  WaitFor(at + 1);
  p_ = at + 1;
  names_.clear();
  console::AppendUtf8(names_, value);
  Deliver(names_.data(), names_.size());
  return true;
}

bool XmlScan::AttributeValue(std::string& out) {
  // p_ is at the opening quote. libxml2 gives each blank as a space, and an ampersand, written
  // as a reference, as the reference "&#38;" still.
  const char quote = s_[p_];
  size_t at = p_ + 1;
  while (true) {
    if (at >= s_.size()) return false;
    const char c = s_[at];
    if (c == quote) break;
    if (c == '<') return false;
    if (c == '&') {
      char32_t value;
      bool predefined;
      if (!ReferenceAt(at, value, predefined)) return false;
      if (value == '&') {
        out += "&#38;";
      } else {
        console::AppendUtf8(out, value);
      }
      ++at;
      continue;
    }
    char32_t ch;
    const size_t length = CharAt(s_, at, ch);
    if (!length) return false;
    if (ch == '\n') ++line_;
    if (ch == '\n' || ch == '\t') {
      out += ' ';
    } else {
      out.append(s_.data() + at, length);
    }
    at += length;
  }
  p_ = at + 1;
  return true;
}

const XmlScan::Namespace* XmlScan::Find(std::string_view prefix) const {
  for (size_t i = namespaces_.size(); i-- > 0;) {
    if (namespaces_[i].prefix == prefix) return &namespaces_[i];
  }
  return nullptr;
}

bool XmlScan::StartTag() {
  const size_t tag = p_;
  if (open_.size() >= kMaxDepth) return false;
  auto name_at = [&](size_t& at) {
    // A name of ASCII with at most one colon between its prefix and its local part.
    const size_t from = at;
    if (at >= s_.size() || !IsNameStart(s_[at])) return std::string_view();
    ++at;
    int colons = 0;
    while (at < s_.size() && (IsNameChar(s_[at]) || s_[at] == ':')) {
      if (s_[at] == ':') {
        if (++colons > 1 || at + 1 >= s_.size() || !IsNameStart(s_[at + 1])) {
          return std::string_view();
        }
      }
      ++at;
    }
    if (at - from > kMaxName || at >= s_.size()) return std::string_view();
    return s_.substr(from, at - from);
  };
  // Left unset until used: a tag has few attributes, and room for 64 is set up for every tag.
  struct Raw {
    const char* name;
    size_t name_length;
    size_t value;  // where its value begins in values
    size_t length;
    std::string_view qname() const { return {name, name_length}; }
  };
  Raw raws[64];
  size_t count = 0;
  std::string values;
  size_t at = p_ + 1;
  const std::string_view qname = name_at(at);
  if (qname.empty()) return false;
  bool empty = false;
  while (true) {
    size_t blanks = at;
    while (at < s_.size() && IsBlank(s_[at])) {
      if (s_[at] == '\n') ++line_;
      ++at;
    }
    if (at >= s_.size()) return false;
    if (s_[at] == '>') break;
    if (s_[at] == '/') {
      if (at + 1 >= s_.size() || s_[at + 1] != '>') return false;
      empty = true;
      break;
    }
    if (at == blanks || count == std::size(raws)) return false;
    const std::string_view name = name_at(at);
    if (name.empty()) return false;
    while (at < s_.size() && IsBlank(s_[at])) {
      if (s_[at] == '\n') ++line_;
      ++at;
    }
    if (at >= s_.size() || s_[at] != '=') return false;
    ++at;
    while (at < s_.size() && IsBlank(s_[at])) {
      if (s_[at] == '\n') ++line_;
      ++at;
    }
    if (at >= s_.size() || (s_[at] != '"' && s_[at] != '\'')) return false;
    for (size_t i = 0; i < count; ++i) {
      if (raws[i].qname() == name) return false;
    }
    p_ = at;
    const size_t value = values.size();
    if (!AttributeValue(values)) return false;
    at = p_;
    raws[count++] = {name.data(), name.size(), value, values.size() - value};
  }
  const size_t end = at + (empty ? 2 : 1);
  if (available_ < end && available_ < s_.size() &&
      std::memchr(s_.data() + tag, '>', end - 1 - tag) != nullptr) {
    return false;  // a '>' in a value, where the parser may take the piece for the whole tag
  }
  WaitFor(end);

  // The namespaces it declares, then its names in them.
  const size_t declared_before = namespaces_.size();
  for (size_t i = 0; i < count; ++i) {
    const std::string_view name = raws[i].qname();
    const std::string_view value(values.data() + raws[i].value, raws[i].length);
    if (name == "xmlns" || name.starts_with("xmlns:")) {
      const std::string_view prefix = name == "xmlns" ? std::string_view() : name.substr(6);
      if ((!value.empty() && !IsPlainUri(value)) || (!prefix.empty() && value.empty()) ||
          prefix == "xml" ||
          prefix == "xmlns" || value == kXmlNamespace) {
        return false;
      }
      namespaces_.push_back({std::string(prefix), std::string(value)});
    }
  }
  auto split = [](std::string_view q, std::string_view& prefix, std::string_view& local) {
    const size_t colon = q.find(':');
    prefix = colon == std::string_view::npos ? std::string_view() : q.substr(0, colon);
    local = colon == std::string_view::npos ? q : q.substr(colon + 1);
  };
  std::string_view prefix, local;
  split(qname, prefix, local);
  if (prefix == "xmlns") return false;
  const Namespace* ns = Find(prefix);
  if (!prefix.empty() && !ns) return false;
  const char* uri = ns && !ns->uri.empty() ? ns->uri.c_str() : nullptr;

  // Names and values as C strings, in room made once for this tag so that none moves.
  names_.clear();
  names_.reserve(qname.size() + 2 + (end - tag) * 2 + 8 * count + values.size());
  auto put = [&](std::string_view text) {
    const size_t from = names_.size();
    names_.append(text);
    names_ += '\0';
    return from;
  };
  const size_t local_at = put(local);
  const size_t prefix_at = prefix.empty() ? std::string::npos : put(prefix);
  struct Cooked {
    size_t local, prefix, value, length;
    const char* uri;
  };
  Cooked cooked[64];
  size_t attributes = 0;
  for (size_t i = 0; i < count; ++i) {
    const std::string_view name = raws[i].qname();
    if (name == "xmlns" || name.starts_with("xmlns:")) continue;
    std::string_view attribute_prefix, attribute_local;
    split(name, attribute_prefix, attribute_local);
    const char* attribute_uri = nullptr;
    if (attribute_prefix == "xml") {
      attribute_uri = kXmlNamespace.data();
    } else if (!attribute_prefix.empty()) {
      const Namespace* declared = Find(attribute_prefix);
      if (!declared) return false;
      attribute_uri = declared->uri.c_str();
    }
    for (size_t j = 0; j < attributes; ++j) {
      if (attribute_uri && cooked[j].uri &&
          std::strcmp(attribute_uri, cooked[j].uri) == 0 &&
          std::string_view(names_.data() + cooked[j].local) == attribute_local) {
        return false;  // the same attribute under two prefixes
      }
    }
    Cooked c;
    c.local = put(attribute_local);
    c.prefix = attribute_prefix.empty() ? std::string::npos : put(attribute_prefix);
    c.value = put(std::string_view(values.data() + raws[i].value, raws[i].length));
    c.length = raws[i].length;
    c.uri = attribute_uri;
    cooked[attributes++] = c;
  }
  attributes_.clear();
  const char* base = names_.data();
  auto chars = [&](size_t offset) {
    return offset == std::string::npos ? nullptr
                                       : reinterpret_cast<const xmlChar*>(base + offset);
  };
  for (size_t i = 0; i < attributes; ++i) {
    attributes_.push_back(chars(cooked[i].local));
    attributes_.push_back(chars(cooked[i].prefix));
    attributes_.push_back(reinterpret_cast<const xmlChar*>(cooked[i].uri));
    attributes_.push_back(chars(cooked[i].value));
    attributes_.push_back(chars(cooked[i].value) + cooked[i].length);
  }
  p_ = end;
  const auto* x_local = chars(local_at);
  const auto* x_prefix = chars(prefix_at);
  const auto* x_uri = reinterpret_cast<const xmlChar*>(uri);
  if (sax_->startElementNs) {
    sax_->startElementNs(user_, x_local, x_prefix, x_uri, 0, nullptr,
                         static_cast<int>(attributes), 0,
                         attributes ? attributes_.data() : nullptr);
  }
  if (empty) {
    if (sax_->endElementNs) sax_->endElementNs(user_, x_local, x_prefix, x_uri);
    namespaces_.resize(declared_before);
  } else {
    open_.push_back({qname, declared_before});
  }
  return true;
}

bool XmlScan::EndTag() {
  size_t at = p_ + 2;
  const Element& open = open_.back();
  if (s_.compare(at, open.qname.size(), open.qname) != 0) return false;
  at += open.qname.size();
  if (at < s_.size() && (IsNameChar(s_[at]) || s_[at] == ':')) return false;
  while (at < s_.size() && IsBlank(s_[at])) {
    if (s_[at] == '\n') ++line_;
    ++at;
  }
  if (at >= s_.size() || s_[at] != '>') return false;
  WaitFor(at + 1);
  p_ = at + 1;
  if (sax_->endElementNs) {
    const size_t colon = open.qname.find(':');
    std::string_view prefix, local = open.qname;
    if (colon != std::string_view::npos) {
      prefix = open.qname.substr(0, colon);
      local = open.qname.substr(colon + 1);
    }
    const Namespace* ns = Find(prefix);
    names_.assign(local);
    names_ += '\0';
    const size_t prefix_at = names_.size();
    names_.append(prefix);
    names_ += '\0';
    sax_->endElementNs(user_, reinterpret_cast<const xmlChar*>(names_.data()),
                       prefix.empty() ? nullptr
                                      : reinterpret_cast<const xmlChar*>(names_.data() + prefix_at),
                       ns && !ns->uri.empty() ? reinterpret_cast<const xmlChar*>(ns->uri.c_str())
                                              : nullptr);
  }
  namespaces_.resize(open.namespaces);
  open_.pop_back();
  return true;
}

}  // namespace book
