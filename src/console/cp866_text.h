// The program's own texts: written in the source as UTF-8, turned into code page 866 by the
// compiler, so that they read (and grep) as what the user sees and nobody encodes them by hand.
//
//   constexpr std::string_view kHelp = console::Cp866<"Помощь - F1">();   // 11 bytes
//
// The bytes are a constant of the program, so the view never dangles, and they are terminated.
// A character the code page has no byte for stops the build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/codepage.h"

namespace console {

// A string literal as a template argument.
template <size_t N>
struct Utf8Literal {
  char text[N]{};
  constexpr Utf8Literal(const char (&literal)[N]) {  // NOLINT: converts on purpose
    for (size_t i = 0; i < N; ++i) text[i] = literal[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// A text in code page 866 of `N` bytes, terminated.
template <size_t N>
struct Cp866Text {
  char bytes[N + 1]{};
  constexpr const char* c_str() const { return bytes; }
  constexpr std::string_view view() const { return {bytes, N}; }
  static constexpr size_t size() { return N; }
};

namespace cp866_text_detail {

// Whether the text is well-formed UTF-8 and every character in it has a code page 866 byte.
constexpr bool AllInCodePage(std::string_view utf8) {
  for (size_t pos = 0; pos < utf8.size();) {
    const std::optional<char32_t> ch = NextUtf8(utf8, pos);
    if (!ch || !Cp866Of(*ch)) return false;
  }
  return true;
}

constexpr size_t CharacterCount(std::string_view utf8) {
  size_t count = 0;
  for (size_t pos = 0; pos < utf8.size(); ++count) NextUtf8(utf8, pos);
  return count;
}

template <Utf8Literal text>
constexpr auto Encode() {
  static_assert(cp866_text_detail::AllInCodePage(text.view()),
                "a character of this text has no byte in code page 866");
  Cp866Text<cp866_text_detail::CharacterCount(text.view())> out;
  size_t at = 0;
  for (size_t pos = 0; pos < text.view().size();) {
    out.bytes[at++] = static_cast<char>(*Cp866Of(*NextUtf8(text.view(), pos)));
  }
  return out;
}

template <Utf8Literal text>
inline constexpr auto kEncoded = Encode<text>();

}  // namespace cp866_text_detail

template <Utf8Literal text>
constexpr std::string_view Cp866() {
  return cp866_text_detail::kEncoded<text>.view();
}

// The code page 866 byte of one character, such as a box-drawing line.
template <char32_t ch>
constexpr uint8_t Cp866Char() {
  static_assert(Cp866Of(ch).has_value(), "this character has no byte in code page 866");
  return *Cp866Of(ch);
}

}  // namespace console
