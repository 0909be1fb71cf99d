// FictionBook 2 (FB2): the XML in which most Russian books are passed around.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "index/book_source.h"

namespace book {

// Every <section> with a title is a chapter, nested ones included, in the order they stand; a
// section without one goes on with the chapter it is in. Text before the first titled section
// makes a leading chapter with the book's title and authors; a notes body is a last chapter,
// "Примечания". Paragraphs, verse, epigraphs and citations are lines of text, inline markup
// its text; images are left out, with one note counting them. The encoding is the one the XML
// declares. Sets error, giving an empty book, for a file that holds no FB2 text.
SourceBook ReadFb2(std::string_view xml, const std::string& input_name,
                   std::optional<Diagnostic>& error);

}  // namespace book
