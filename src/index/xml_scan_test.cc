#include "index/xml_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index/xml_input.h"
#include "index/test_util.h"
#include "support/xml_events.h"

namespace book {
namespace {

using testing_util::EncodeAs;

TEST(XmlScanTest, GivesTheEventsAndLinesLibxml2Gives) {
  const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  const std::string fb2 = "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
                          "xmlns:l=\"http://www.w3.org/1999/xlink\">";
  std::string long_line;
  for (int i = 0; i < 350; ++i) long_line += "ж";
  const char* const documents[] = {
      "<a/>",
      "<?xml version='1.0'?><a>x</a>",
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n\n<a>\n</a>\n",
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\"\n \"http://www.w3.org/TR/xhtml11/"
      "DTD/xhtml11.dtd\">\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><p>Да</p></html>",
      "<!-- a comment\n over lines --><a><!-- inside -->до<!---->после</a><!-- after -->\n",
      "<a>\n  <p>Глава 1</p>\n  <p>ASCII first, then Русский</p>\n</a>",
      "<a>   \n\n  </a>",
      "<a>x &lt; y &amp;&gt;&quot;&apos; &#1046;&#x416;&#x1F600;&#65;&#10;z</a>",
      "<a>] and ]] and ]>, Ё]</a>",
      "<a>\t\ttabs\tи\tтабы\t</a>",
      "<a b='1'\n   c = \"два\nстроки\tи таб\"\n   d=\"&amp;&#38;&lt;&#10;&#9;\"\n/>",
      "<a xmlns:e=\"http://www.idpf.org/2007/ops\"><b e:type=\"noteref\" type=\"x\" "
      "xml:lang=\"ru\">1</b><e:c/></a>",
      "<x:a xmlns:x=\"urn:x\" xmlns=\"urn:d\"><b xmlns=\"\"><c/></b><x:d></x:d ></x:a>",
      "<a>€ — « » … 𝄞 \xC2\x85 \xEF\xBF\xBD</a>",
      "<a><b></b><b/><b>ascii</b><b>кириллица</b></a>",
      // Lines ended in CR LF, where libxml2 stops its ASCII at each CR and goes on at the LF.
      "<a>line\r\nend</a>",
      "<?xml version=\"1.0\"\r\n encoding=\"utf-8\"?>\r\n<!-- a\r\nb -->\r\n<a\r\n b=\"c\r\nd\"\r\n>"
      "\r\n\r\n  \r\n x\r\n\r\ny \r\n<b/>\r\n</a\r\n>\r\n<!-- end -->\r\n",
      "<a>ascii\r\nж\r\n\r\nжж\r\n&amp;\r\n]\r\n\t\r\n\r\n</a>",
      "<a>\r\nж</a>",
      "<a>x\r\n\r\nж\r\n</a>",
      "<a>x\n\r\n\nz\r\n\n</a>",
      "<a>&#10;\r\n&lt;\r\n</a>",
      // windows-1251, converted as libxml2 converts it; the declaration spelt as it will be.
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a/>",
      "<?xml version='1.0' encoding='WINDOWS-1251'?>\n<a b=\"\xC4\xE0\">\xD2\xE5\xEA\xF1\xF2 \x97 "
      "\xAB\xB8\xBB \x85 \xB9 5<!-- \xEA -->\r\n\xFF</a>",
  };
  std::vector<std::string> cases(std::begin(documents), std::end(documents));
  // Every character of windows-1251, in text and in a value.
  std::string upper_half;
  for (int c = 0x80; c <= 0xFF; ++c) {
    if (c != 0x98) upper_half += static_cast<char>(c);
  }
  cases.push_back("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<a v=\"" + upper_half +
                  "\">" + upper_half + "\n" + upper_half + upper_half + upper_half + "</a>");
  // Text of more than a piece (300 bytes): libxml2 gives it in pieces, each at its own line.
  cases.push_back(head + fb2 + "<body><section><p>" + long_line + "\n" + long_line + "\n" +
                  long_line + "</p>\n<p>  \n  " + long_line + " " + long_line +
                  "</p><p l:href=\"#n1\">\n" + std::string(299, 'q') + "ж\nж</p></section></body>"
                  "</FictionBook>\n");
  // A piece that ends with a line end: libxml2 counts the line after giving the piece.
  cases.push_back("<a>ж" + std::string(297, 'q') + "\nz\n" + long_line + "\n</a>");
  // A book of several megabytes, pushed a megabyte at a time: text the pieces cut goes on in the
  // next, and the lines stay right across the cuts.
  std::string big = head + fb2 + "<body>\n";
  for (int i = 0; big.size() < 3 * kXmlPiece + 1000; ++i) {
    big += "<section><title><p>Глава " + std::to_string(i) + "</p></title>\n<p>";
    for (int j = 0; j < i % 17; ++j) big += "Слово и word, " + std::string(j % 5, '\n');
    big += "</p>\n<p>" + std::string(static_cast<size_t>(i % 13) * 37, 'a') + " <emphasis>" +
           long_line.substr(0, static_cast<size_t>(i % 7) * 50) + "</emphasis>\n</p></section>\n";
  }
  cases.push_back(big + "</body></FictionBook>\n");
  // The same in windows-1251 with CR LF, as many FB2s are: the pushes end where the bytes as they
  // were are cut, and libxml2 converts each as it comes.
  std::string windows = EncodeAs(big + "</body></FictionBook>\n", "WINDOWS-1251");
  windows.replace(0, windows.find("?>"), "<?xml version=\"1.0\" encoding=\"windows-1251\"");
  std::string crlf;
  for (const char c : windows) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (size_t cut = 4 + kXmlPiece; cut < crlf.size(); cut += kXmlPiece) {
    if (crlf[cut - 1] == '\r') crlf.insert(cut - 1, " ");  // no push ends between a CR and its LF
  }
  cases.push_back(windows);
  cases.push_back(crlf);
  // Long paragraphs of Russian, windows-1251 with CR LF, so that the pushes end inside text.
  std::string prose = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<a>\r\n";
  for (unsigned i = 0; prose.size() < 2 * kXmlPiece + 100000; ++i) {
    prose += "<p>";
    for (unsigned w = 0; w < 40 + i % 50; ++w) {
      prose += (i + w) % 3 ? "\xF1\xEB\xEE\xE2\xEE" : (i + w) % 2 ? "word \x97" : "\xAB\xB8\xE6\xBB";
      prose += (i * 7 + w) % 9 == 0 ? "\r\n" : " ";
    }
    prose += "</p>\r\n";
  }
  for (size_t cut = 4 + kXmlPiece; cut < prose.size(); cut += kXmlPiece) {
    if (prose[cut - 1] == '\r') prose.insert(cut - 1, " ");
  }
  cases.push_back(prose + "</a>\r\n");
  // Text that begins 310 bytes before the first push ends, 19 of them CRs: libxml2 reads it
  // at once, having a piece's worth, where without the CRs it would wait for the rest.
  const std::string lines = [] {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "abcdefghijklmn\r\n";
    return text;
  }();
  std::string start = "<?xml version=\"1.0\"?>\r\n<a>";
  const size_t text_at = 4 + kXmlPiece - 310;
  start += "<!--" + std::string(text_at - start.size() - 3 - 7, 'c') + "--><p>";
  cases.push_back(start + lines + "</p></a>");
  // Russian prose is read many bytes at once where it takes the short way: what ends such a run
  // (a character of three or four bytes, one of two beyond Cyrillic, a line end, a tab, DEL,
  // markup, a reference, ']') at every place around its blocks of 16 bytes, and around the end
  // of a piece of 300.
  const std::string prose_run = "Слово и word, ещё одно слово; и так далее без конца.";
  for (const std::string mark : {"—", "𝄞", "\xC2\x85", "ё", "\n", "\t", "\x7F", "<b/>", "&amp;",
                                 "]", "\n\n"}) {
    for (size_t at = 0; at <= 36; ++at) {
      std::string text = prose_run + prose_run;
      size_t place = at;
      while ((static_cast<uint8_t>(text[place]) & 0xC0) == 0x80) ++place;  // between characters
      text.insert(place, mark);
      cases.push_back("<a>\n<p>" + text + "</p>\n<p>" + mark + text + "</p>\n</a>");
    }
    for (size_t at = 270; at <= 320; at += 2) {  // between the letters of two bytes
      std::string text = long_line;
      text.insert(at, mark);
      cases.push_back("<a><p>" + text + "</p><p>ж" + text + "</p></a>");
    }
  }
  // The same in windows-1251, made plain a block at a time where it is ASCII and letters: a byte
  // of punctuation, Ё, ї (the byte before А), the letters at the ends of their ranges, a CR LF at
  // every place around the blocks.
  const std::string prose_1251 = EncodeAs(prose_run + prose_run, "WINDOWS-1251");
  for (const std::string mark :
       {"\x97", "\xAB", "\xA8", "\xB8", "\x85", "\xBF", "\xC0\xEF\xF0\xFF", "\r\n", "\r\n\r\n"}) {
    for (size_t at = 0; at <= 36; ++at) {
      std::string text = prose_1251;
      text.insert(at, mark);
      cases.push_back("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<a><p>" + text +
                      "</p>\r\n<p>" + mark + text + "</p></a>");
    }
  }
  for (const std::string& xml : cases) {
    SCOPED_TRACE(xml.substr(0, 200));
    const auto scanned = ScanEvents(xml);
    ASSERT_TRUE(scanned.has_value());
    const std::vector<std::string> expected = Libxml2Events(xml);
    ASSERT_EQ(expected.size(), scanned->size());
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(expected[i], (*scanned)[i]) << i;
  }
}

TEST(XmlScanTest, LeavesToLibxml2WhatItIsNotSureOf) {
  const char* const documents[] = {
      "",
      "just text",
      "<a>",
      "<a></b>",
      "<a>x</a><b/>",
      "<a>x</a>text",
      "<a>line\rend</a>",                                       // a lone carriage return
      "<a>line\r</a>",
      "\xEF\xBB\xBF<a/>",                                       // a byte order mark
      "<?xml version=\"1.0\" encoding=\"koi8-r\"?><a/>",        // another encoding
      "<?xml version=\"1.0\" encoding=\"cp1251\"?><a/>",
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a>\x98</a>",  // a byte it lacks
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r<a/>",
      "<?xml version=\"1.1\"?><a/>",
      "<?xml-stylesheet href=\"a.css\"?><a/>",
      "<a><?pi x?></a>",
      "<a><![CDATA[x]]></a>",
      "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",  // a DTD of its own
      // Declarations of a DTD written wrongly: libxml2 finds fault with each.
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\"p \"x.dtd\"><html/>",
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\"><html/>",
      "<!DOCTYPE html PUBLIC \"<bad>\" \"x.dtd\"><html/>",
      "<!DOCTYPE html SYSTEM><html/>",
      "<!DOCTYPE html SYSTEM\"x.dtd\"><html/>",
      "<!DOCTYPE html OTHER \"x.dtd\"><html/>",
      "<!DOCTYPE \"html\"><html/>",
      "<a>&nbsp;</a>",                                // an entity no DTD declares
      "<a>&#0;</a>",
      "<a>&#xD800;</a>",
      "<a>&#1;</a>",
      "<a>&amp</a>",
      "<a>]]></a>",
      "<a>\x01</a>",
      "<a>\xD0</a>",        // a character cut short
      "<a>\xC0\x80</a>",    // an overlong form
      "<a>\xED\xA0\x80</a>",  // a surrogate
      "<a>\xEF\xBF\xBE</a>",  // U+FFFE
      "<a b=\"1\" b=\"2\"/>",
      "<a b=\"1\"c=\"2\"/>",
      "<a b=1/>",
      "<a b=\"<\"/>",
      "<x:a/>",                                 // a prefix never declared
      "<a x:b=\"1\"/>",
      "<a xmlns:x=\"urn:x\" xmlns:y=\"urn:x\" x:b=\"1\" y:b=\"2\"/>",
      "<a xmlns:x=\"\"/>",
      "<a xmlns=\"not a uri\"/>",
      "<x:a xmlns:x=\"ur~:xn:d\"/>",  // no scheme before the colon
      "<a xmlns=\"http://host:port/x\"/>",
      "<a xmlns=\"urn:x#a#b\"/>",
      "<a:b:c xmlns:a=\"urn:a\"/>",
      "<дом/>",  // names beyond ASCII are libxml2's
      "< a/>",
      "<a><!-- a -- b --></a>",
      "<a>x</a >junk",
      // Found by comparing the two on random documents: a public DTD with one name of two, and
      // a namespace libxml2 does not take for a URI.
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\">\n<html/>",
      "<!DOCTYPE html SYSTEM>\n<html/>",
      "<!DOCTYPE html [ ]>\n<html/>",
      "<a xmlns:x=\"1rn:x\"><x:b/></a>",
      "<a xmlns=\"relative/path\"/>",
  };
  for (const char* xml : documents) {
    SCOPED_TRACE(xml);
    EXPECT_FALSE(ScanEvents(xml).has_value());
  }
  // A character cut short, or a stray continuation byte, at every place around the blocks of
  // 16 bytes that runs of Russian are read in.
  for (const std::string bad : {"\xD0", "\xD0z", "\x80", "\xBF\xBF", "\xD0\xD0\x96"}) {
    for (size_t at = 0; at <= 34; at += 2) {
      std::string text = "Слово и word, ещё одно слово; и так далее без конца.";
      text.insert(at, bad);
      SCOPED_TRACE(text);
      EXPECT_FALSE(ScanEvents("<a>ж" + text + "</a>").has_value());
    }
  }
  // A NUL, where libxml2 ends its input, even inside a DTD's public name.
  for (const std::string& xml : {std::string("<a>x\0y</a>", 10),
                                std::string("<!DOCTYPE a PUBLIC \"x\0\" \"y\"><a/>", 32)}) {
    EXPECT_FALSE(ScanEvents(xml).has_value());
  }
  // A push that ends between a CR and its LF: libxml2 sees the CR alone first.
  std::string cut = "<a>";
  while (cut.size() < 4 + kXmlPiece - 1) cut += "x";
  EXPECT_FALSE(ScanEvents(cut + "\r\n</a>").has_value());
  EXPECT_TRUE(ScanEvents(cut + "\n\r\n</a>").has_value());
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<d>";
  for (int i = 0; i < 300; ++i) deep += "</d>";
  EXPECT_FALSE(ScanEvents(deep).has_value());
}

}  // namespace
}  // namespace book
