// Tests for names and titles made safe for the terminal.
#include "console/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace console {
namespace {

TEST(PrintableTest, WritesControlCharactersAsQuestionMarksAndEverythingElseAsGiven) {
  struct Case {
    const char* name;
    // A std::string, not a pointer, so that the zero byte case can hold its three bytes with the
    // NUL in the middle.
    std::string bytes;
    std::string shown;
  };
  // Some literals are split because a hex escape takes in every hex digit after it: "\x7f" joined
  // to "b" would read as one escape. In malformed UTF-8 each byte is judged alone: of ED A0 80,
  // the first two lie above 0x9F and stay, and 80 becomes '?'.
  const Case cases[] = {
      {"plain", "kniga.txt", "kniga.txt"},
      {"empty", "", ""},
      {"title and clear screen", "x\x1b]0;PWNED\x07\x1b[2J", "x?]0;PWNED??[2J"},
      {"every C0 control",
       std::string("a\x01\x09\x0a\x0d\x1f"
                   "b"),
       "a?????b"},
      {"zero byte", std::string("a\0b", 3), "a?b"},
      {"delete",
       "a\x7f"
       "b",
       "a?b"},
      {"space and tilde kept", " ~", " ~"},
      {"Russian in UTF-8", "Книга.txt", "Книга.txt"},
      {"other scripts in UTF-8", "δ€😀", "δ€😀"},
      {"C1 CSI in UTF-8",
       "a\xc2\x9b"
       "2J",
       "a?2J"},
      {"C1 range ends", "\xc2\x80\xc2\x9f", "??"},
      {"just past C1: no-break space", "\xc2\xa0", "\xc2\xa0"},
      {"8-bit CSI alone",
       "a\x9b"
       "2J",
       "a?2J"},
      {"stray continuation bytes of C1's range", "\x80\x9f", "??"},
      {"stray bytes above C1 kept", "\xa0\xff\xc0", "\xa0\xff\xc0"},
      {"code page 1251 letters kept", "\xca\xed\xe8\xe3\xe0", "\xca\xed\xe8\xe3\xe0"},
      {"cut UTF-8 character at the end", "a\xd0", "a\xd0"},
      {"lead byte before a control", "\xd0\x1b[2J", "\xd0?[2J"},
      {"overlong ESC", "\xc0\x9b", "\xc0?"},
      {"surrogate", "\xed\xa0\x80", "\xed\xa0?"},
  };
  // The case name goes into the message, since the compared strings can be hard to tell apart when
  // printed.
  for (const Case& c : cases) EXPECT_EQ(Printable(c.bytes), c.shown) << c.name;
}

}  // namespace
}  // namespace console
