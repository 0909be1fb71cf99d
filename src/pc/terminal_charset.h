// A terminal's single-byte character set (KOI8-R, CP1251, ISO 8859-5, CP866): what each byte
// above ASCII stands for, both ways.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pc {

struct SingleByteCharset {
  // The character of each byte from 0x80 up; 0 where the set has none there.
  std::array<char32_t, 128> upper{};

  // The byte that stands for `ch`: ASCII as itself, nullopt where the set has no such byte.
  std::optional<uint8_t> ByteOf(char32_t ch) const;
  // What the byte stands for: ASCII as itself, 0 for a byte the set leaves undefined.
  char32_t CharacterOf(uint8_t byte) const {
    return byte < 0x80 ? byte : upper[static_cast<size_t>(byte - 0x80)];
  }
};

// The encoding a locale's name gives: "KOI8-R" of "ru_RU.KOI8-R", "ISO-8859-5" of
// "sr_RS.ISO-8859-5@latin"; empty where it gives none.
std::string_view LocaleNameEncoding(std::string_view locale_name);

// The set iconv knows by this name; nullopt where it knows none, or its encoding is not one byte a
// character (a byte that only begins a character, as in UTF-8 or GB18030, says so), or it does not
// keep ASCII as it is.
std::optional<SingleByteCharset> CharsetNamed(std::string_view name);

// The set of the current locale's character type; nullopt where it is not one byte a character.
std::optional<SingleByteCharset> CharsetOfLocale();

}  // namespace pc
