// Whatever the user gives the tool, made into a book: an FB2 (zipped or not), an EPUB, a saved web
// page, or a plain text in any encoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "index/book_maker.h"
#include "index/heading.h"

namespace book {

struct MakeOptions {
  std::optional<std::string> from;       // the encoding of a plain text; guessed when not given
  std::optional<HeadingPattern> heading;  // the lines that begin chapters in a plain text
};

enum class InputKind : uint8_t { kText, kFb2, kZippedFb2, kEpub, kHtml };

// What the input is, told by its bytes: a zip archive is an EPUB when it has the EPUB container
// and otherwise looked in for an FB2, XML whose root is FictionBook is an FB2, markup that begins
// <!DOCTYPE html> or <html> a web page, anything else text.
InputKind KindOf(std::string_view bytes);

// The input as a book. A text named .html, .htm or .xhtml is read as a web page, whatever its
// bytes begin with.
MadeBook MakeBookFromInput(std::string_view bytes, const std::string& input_name,
                           const MakeOptions& options);

}  // namespace book
