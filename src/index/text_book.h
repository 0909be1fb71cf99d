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

// The text split where a printed book's headings stand ("Глава 1", "Часть вторая. Город",
// "Пролог", a Roman numeral alone), when it has two or more outside a list of contents; nothing
// otherwise. untitled_start says whether the first chapter is the text before them, titled with
// the file's name.
std::optional<SourceBook> SplitAtUsualHeadings(std::string_view input, std::string_view input_name,
                                               InputEncoding from, bool& untitled_start,
                                               std::optional<Diagnostic>& error);

// A UTF-8 text split at the lines the pattern matches; nothing when it matches none.
std::optional<SourceBook> SplitAtPattern(std::string_view input, std::string_view input_name,
                                         const HeadingPattern& heading, bool& untitled_start,
                                         std::optional<Diagnostic>& error);

// A file's name, without its directories, as a title in the given encoding: what the encoding
// cannot hold becomes '?'.
std::string TitleFromFileName(std::string_view path, InputEncoding encoding);

}  // namespace book
