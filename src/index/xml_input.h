// Markup handed to libxml2's push parsers in pieces, as its parsers want it.
#pragma once

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <algorithm>
#include <string>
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

// The XML declaration at the start, after a byte order mark: where it ends, or 0 for none.
inline size_t DeclarationEnd(std::string_view xml) {
  const size_t start = xml.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  if (xml.substr(start, 5) != "<?xml") return 0;
  const size_t end = xml.find("?>", start);
  return end == std::string_view::npos ? 0 : end + 2;
}

// The encoding the XML declaration names; empty when it names none, and XML is then UTF-8 by
// its rules.
inline std::string DeclaredEncoding(std::string_view xml) {
  const std::string_view declaration = xml.substr(0, DeclarationEnd(xml));
  const size_t key = declaration.find("encoding");
  if (key == std::string_view::npos) return {};
  const size_t quote = declaration.find_first_of("\"'", key);
  if (quote == std::string_view::npos) return {};
  const size_t close = declaration.find(declaration[quote], quote + 1);
  if (close == std::string_view::npos) return {};
  return std::string(declaration.substr(quote + 1, close - quote - 1));
}

}  // namespace book
