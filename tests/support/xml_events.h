// The SAX events of an XML document as lines of text, as libxml2 gives them and as the book
// maker's own one-pass reader gives them, so that the two can be compared event for event.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace book {

// Each start, end and piece of text with the line the parser said it stood at; an error as
// "error", and "not well-formed" last where libxml2 found the document so.
std::vector<std::string> Libxml2Events(std::string_view xml);
// The same from XmlScan (windows-1251 and CR LF made plain first, as the FB2 and XHTML readers
// have it), or nothing where XmlScan leaves the document to libxml2.
std::optional<std::vector<std::string>> ScanEvents(std::string_view xml);

}  // namespace book
