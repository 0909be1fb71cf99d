// A plain text as a book: chapters begun by "# " lines, or by the lines a heading pattern marks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "index/book_source.h"
#include "index/heading.h"

namespace book {

// Each line that starts with "# " begins a chapter and gives its title, or, with a heading
// pattern, each line it matches (the whole line, trimmed, is the title). Text before the first
// title is a chapter of its own, and a text without titles one chapter, both titled with the
// file's name. Sets error, and gives an empty book, for input it cannot use: malformed UTF-8, an
// empty title, no text at all.
SourceBook ReadTextBook(std::string_view input, std::string_view input_name, InputEncoding from,
                        const HeadingPattern* heading, std::optional<Diagnostic>& error);

// A file's name, without its directories, as a title in the given encoding: what the encoding
// cannot hold becomes '?'.
std::string TitleFromFileName(std::string_view path, InputEncoding encoding);

}  // namespace book
