// A web page saved as a file (.html, .htm, .xhtml) as a book: a library's page of a book, often
// in windows-1251 or KOI8-R, its text in <pre> or in paragraphs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "index/book_source.h"
#include "index/heading.h"

namespace book {

// Whether the bytes begin as a page does: <!DOCTYPE html> or <html>, after a byte order mark,
// blanks, comments and an XML declaration at most.
bool LooksLikeHtml(std::string_view bytes);

// The encoding the page names for itself near its start: <meta charset="...">, <meta
// http-equiv="Content-Type" content="text/html; charset=...">, or its XML declaration's; empty
// when it names none.
std::string DeclaredCharset(std::string_view page);

// The page, decoded to UTF-8, as a book. Each h1 to h3 begins a chapter titled by it, when there
// are two or more; otherwise the text is split where a printed book's headings stand, as a plain
// text's is, and failing that it is one chapter. With a heading pattern, the lines it matches
// begin the chapters instead. Text before the first chapter, and a page of one chapter, is titled
// by the page's <title> (or the file's name). Scripts and styles are left out, <pre> keeps its
// lines as written, and what a <style> hides (display: none) is left out as in an EPUB.
SourceBook ReadHtml(std::string_view page, const std::string& input_name,
                    const HeadingPattern* heading, std::optional<Diagnostic>& error);

}  // namespace book
