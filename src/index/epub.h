// EPUB 2 and 3: a zip of XHTML documents, read in the order of the package's spine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "index/book_source.h"

namespace book {

// Each document of the spine is a chapter, or several where the navigation (the EPUB 3 nav
// document, else the EPUB 2 toc.ncx) points at places inside it. A chapter's title is the
// navigation's, else the first h1 to h3 in it, else the document's <title>. Block elements are
// lines and paragraphs, inline markup its text; scripts, styles and images are left out. Sets
// error, giving an empty book, for an archive that is no EPUB or whose text is encrypted (DRM).
SourceBook ReadEpub(std::string_view zip, const std::string& input_name,
                    std::optional<Diagnostic>& error);

}  // namespace book
