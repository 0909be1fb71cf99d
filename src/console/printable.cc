// Control characters of a name or a title replaced for the terminal.
#include "console/printable.h"

#include <cstdint>
#include <optional>

#include "console/codepage.h"

namespace console {

std::string Printable(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t pos = 0;
  while (pos < bytes.size()) {
    const auto byte = static_cast<uint8_t>(bytes[pos]);
    if (byte < 0x80) {
      out += byte < 0x20 || byte == 0x7F ? '?' : bytes[pos];
      ++pos;
      continue;
    }
    const size_t start = pos;
    const std::optional<char32_t> ch = NextUtf8(bytes, pos);
    if (!ch) {
      // NextUtf8 has to step past just the bad byte, or the loop would stall or skip input: in
      // 0xD0 0x1B the first byte stays and the 0x1B is still replaced.
      out += byte <= 0x9F ? '?' : bytes[start];
    } else if (*ch <= 0x9F) {
      // A C1 control takes two bytes in UTF-8 but gives one '?'.
      out += '?';
    } else {
      out.append(bytes.substr(start, pos - start));
    }
  }
  return out;
}

}  // namespace console
