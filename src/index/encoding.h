// The encoding of a text input: named by the user, marked by a byte order mark, or guessed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "index/book_maker.h"
#include "index/diagnostic.h"

namespace book {

// A text ready for the book maker: UTF-8, or the bytes of a code page 866 file as they are (the
// reader's own table turns those into characters, control glyphs included).
struct DecodedText {
  std::string text;
  InputEncoding form = InputEncoding::kUtf8;
  std::string read_as;  // the encoding guessed for the input; empty when it was not a guess
  // A UTF-8 text with a few bytes that are not: how many were written as '?', and the line of
  // the first.
  size_t mended_bytes = 0;
  int first_mended_line = 0;
  // A windows-1251 text with the one byte that code page leaves undefined (0x98, which some tools
  // write): how many were written as '?', and the line of the first.
  size_t undefined_bytes = 0;
  int first_undefined_line = 0;
};

// Whether the name is windows-1251's, as iconv or a page would spell it.
bool IsWindows1251Name(std::string_view name);

// windows-1251 as iconv reads it, but for the one byte the code page leaves undefined (0x98),
// which some tools write and which iconv would refuse the whole text for: each is written as
// '?', counted in `undefined`, the first at offset `first`. A text guessed to be windows-1251, or
// a book that declares it, is read so; one the user names --from windows-1251 is not.
std::optional<std::string> Windows1251ToUtf8(std::string_view bytes, size_t& bad,
                                             size_t& undefined, size_t& first);

// Whether the text is well-formed UTF-8 throughout.
bool ValidUtf8(std::string_view text);

// Whether the name is one the tool reads: utf8, cp866 or anything glibc's iconv knows.
bool IsKnownEncoding(const std::string& name);

// Decodes the input. With from, the input is read in that encoding (utf8 and cp866 are left to
// the maker, which names the line of a malformed character). Without it: a UTF-8 byte order mark
// or valid UTF-8 is UTF-8, a UTF-16 byte order mark is UTF-16, a UTF-8 text with a few stray
// bytes (at most one for every hundred of its characters beyond ASCII) is UTF-8 with each stray
// byte written as '?', and anything else is tried as the
// encoding libuchardet names, windows-1251, KOI8-R and CP866, the likeliest Russian text winning.
// Sets error, naming what was tried, when nothing fits.
DecodedText DecodeText(std::string_view bytes, std::string_view input_name,
                       const std::optional<std::string>& from, std::optional<Diagnostic>& error);

// Converts with glibc's iconv; gives nothing, and the offset of the first byte it could not
// convert, when the input is not in that encoding.
std::optional<std::string> IconvToUtf8(std::string_view bytes, const std::string& encoding,
                                       size_t& bad_offset);

}  // namespace book
