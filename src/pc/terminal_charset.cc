// Single-byte character sets from iconv or from the locale.
#include "pc/terminal_charset.h"

#include <errno.h>
#include <iconv.h>

#include <climits>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "console/codepage.h"

namespace pc {

std::optional<uint8_t> SingleByteCharset::ByteOf(char32_t ch) const {
  // Zero returns here as byte 0, so the search never sees it and the 0 marking an undefined byte
  // cannot match.
  if (ch < 0x80) return static_cast<uint8_t>(ch);
  for (size_t i = 0; i < upper.size(); ++i) {
    // The lowest byte wins if a character appears twice. The last index, 127, gives 0xFF, so the
    // cast loses nothing.
    if (upper[i] == ch) return static_cast<uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

std::string_view LocaleNameEncoding(std::string_view locale_name) {
  const size_t dot = locale_name.find('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view encoding = locale_name.substr(dot + 1);
  // Without an '@', find gives npos and substr keeps the rest. The view points into the caller's
  // characters and lasts no longer than they do.
  return encoding.substr(0, encoding.find('@'));
}

namespace {

// One byte of the set converted to UTF-8: the character, 0 for a byte the set leaves undefined,
// nullopt for a byte that only begins a longer character.
std::optional<char32_t> ConvertByte(iconv_t to_utf8, uint8_t byte) {
  char in_byte = static_cast<char>(byte);
  char* in = &in_byte;
  size_t in_left = 1;
  char out_bytes[8];
  char* out = out_bytes;
  size_t out_left = sizeof out_bytes;
  // Returns the shared descriptor to its initial state, so an earlier byte cannot affect this one.
  iconv(to_utf8, nullptr, nullptr, nullptr, nullptr);
  const size_t converted = iconv(to_utf8, &in, &in_left, &out, &out_left);
  if (converted == static_cast<size_t>(-1)) {
    if (errno == EINVAL) return std::nullopt;
    return char32_t{0};
  }
  const std::string_view utf8(out_bytes, sizeof out_bytes - out_left);
  size_t pos = 0;
  const std::optional<char32_t> ch = console::NextUtf8(utf8, pos);
  if (!ch || pos != utf8.size()) return char32_t{0};
  return *ch;
}

}  // namespace

std::optional<SingleByteCharset> CharsetNamed(std::string_view name) {
  if (name.empty()) return std::nullopt;
  const std::string from(name);
  const iconv_t to_utf8 = iconv_open("UTF-8", from.c_str());
  if (to_utf8 == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::optional<SingleByteCharset> charset(std::in_place);
  for (int byte = 0; byte < 256 && charset; ++byte) {
    const std::optional<char32_t> ch = ConvertByte(to_utf8, static_cast<uint8_t>(byte));
    // An undefined byte below 0x80 comes back as 0 and fails here too; byte 0 passes, its own
    // character being 0. The reset ends the loop through its condition, so iconv_close still runs.
    if (!ch || (byte < 0x80 && *ch != static_cast<char32_t>(byte))) {
      charset.reset();
    } else if (byte >= 0x80) {
      charset->upper[static_cast<size_t>(byte - 0x80)] = *ch;
    }
  }
  iconv_close(to_utf8);
  return charset;
}

std::optional<SingleByteCharset> CharsetOfLocale() {
  if (MB_CUR_MAX != 1) return std::nullopt;
  SingleByteCharset charset;
  for (int byte = 0x80; byte < 0x100; ++byte) {
    const char in = static_cast<char>(byte);
    wchar_t wide = 0;
    std::mbstate_t state{};
    const size_t n = std::mbrtowc(&wide, &in, 1, &state);
    // For an invalid or incomplete byte mbrtowc returns a huge size_t, and the entry keeps its
    // initial 0.
    if (n == 1) charset.upper[static_cast<size_t>(byte - 0x80)] = static_cast<char32_t>(wide);
  }
  return charset;
}

}  // namespace pc
