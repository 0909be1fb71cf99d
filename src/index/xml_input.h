// Markup handed to libxml2's push parsers in pieces, as its parsers want it.
#pragma once

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <algorithm>
#include <string_view>

namespace book {

// The parsers look at most 10 MB ahead in what they are given at once, and a larger document
// given whole would end there as "huge input"; a megabyte at a time keeps well inside that.
inline constexpr size_t kXmlPiece = size_t{1} << 20;

// Gives the parser the bytes from `from` on, the last piece marked as the end.
inline void PushXml(xmlParserCtxtPtr ctxt, std::string_view bytes, size_t from, bool html) {
  size_t at = from;
  do {
    const size_t piece = std::min(kXmlPiece, bytes.size() - at);
    const bool last = at + piece == bytes.size();
    if (html) {
      htmlParseChunk(ctxt, bytes.data() + at, static_cast<int>(piece), last);
    } else {
      xmlParseChunk(ctxt, bytes.data() + at, static_cast<int>(piece), last);
    }
    at += piece;
  } while (at < bytes.size());
}

}  // namespace book
