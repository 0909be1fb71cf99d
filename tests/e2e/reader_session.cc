// The reader run end to end: books on disk, the program in the pty, keys as terminals send them.
#include "e2e/reader_session.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace e2e {
namespace {

// The PC's font for code page 866: the control codes' pictures, ASCII, the house, Cyrillic and
// the box-drawing blocks; 32 characters a line.
constexpr const char* kFont[] = {
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼",         // 00
    " !\"#$%&'()*+,-./0123456789:;<=>?",        // 20
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_",        // 40
    "`abcdefghijklmnopqrstuvwxyz{|}~⌂",         // 60
    "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ",         // 80
    "абвгдежзийклмноп░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",         // A0
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",         // C0
    "рстуфхцчшщъыьэюяЁёЄєЇїЎў°∙·√№¤■\xC2\xA0",  // E0 (FF: no-break space)
};

// Cuts the rows of kFont into single glyphs by their UTF-8 lengths, so a glyph's place in the
// table is its code page byte: "А" opens the fifth row and lands at 4 * 32 = 0x80. The table is
// built on the first call and the reference stays good for the life of the program. GlyphOf and
// ToCp866 both read it, one by index and one by search.
const std::array<std::string, 256>& Font() {
  static const std::array<std::string, 256> font = [] {
    std::array<std::string, 256> glyphs;
    size_t byte = 0;
    for (const char* line : kFont) {
      const std::string_view text(line);
      for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many bytes the glyph takes: "А" is D0 90, so 2, and "☺" is E2 98
        // BA, so 3. The step relies on well-formed UTF-8 and on i standing at the start of a glyph
        // each time.
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // at() throws on a 257th glyph instead of writing past the array; the check after the loop
        // reports a table that is too short.
        glyphs.at(byte++) = std::string(text.substr(i, length));
        i += length;
      }
    }
    if (byte != glyphs.size()) ADD_FAILURE() << "the font table has " << byte << " glyphs";
    return glyphs;
  }();
  return font;
}

// Binary mode keeps the CR LF pairs, so positions in the string equal the byte offsets held in
// curs.dat. A file that cannot be opened comes back as an empty string, with no failure recorded
// here.
std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Replaces a file that already exists. Binary mode matters here too: a translated line end would
// shift the text away from the offsets WriteBook computes.
void WriteWhole(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out.good()) ADD_FAILURE() << "cannot write " << path;
}

// Lines of a CR LF text, line ends removed.
std::vector<std::string> LinesOf(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    // Text after the last CR LF counts as a line, but a closing CR LF adds no empty one: "a\r\nb"
    // gives "a" and "b", "a\r\n" gives just "a", and "\r\n" gives one empty line.
    const size_t end = text.find("\r\n");
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 2);
  }
  return lines;
}

}  // namespace

std::string GlyphOf(uint8_t byte) {
  return Font()[byte];
}

std::string FromCp866(std::string_view bytes) {
  std::string out;
  // The cast goes through uint8_t because char may be signed: byte 0x80 would otherwise be -128
  // and no index.
  for (const char c : bytes) out += GlyphOf(static_cast<uint8_t>(c));
  return out;
}

// ASCII bytes go through unchanged and other glyphs are searched for in the upper half of the
// font: "Г" is found at 0x83. A character without a byte there records a test failure and is left
// out of the result, while the rest is still converted.
std::string ToCp866(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::string_view glyph = utf8.substr(i, length);
    i += length;
    if (length == 1) {
      out += static_cast<char>(lead);
      continue;
    }
    bool found = false;
    // The search starts at 0x80, so the pictures of the control codes and of 0x7F ("☺", "⌂") are
    // not matched; writing them into a book would put control bytes in its text.
    for (int byte = 0x80; byte < 0x100 && !found; ++byte) {
      if (Font()[static_cast<size_t>(byte)] == glyph) {
        out += static_cast<char>(byte);
        found = true;
      }
    }
    if (!found) ADD_FAILURE() << "no code page 866 byte for " << glyph;
  }
  return out;
}

// Chapters and lines count from 1, which lets TopLine use 0 for "no such line". The tail is
// appended without conversion, so letters outside ASCII must already be in code page 866.
std::vector<BookChapter> LabelledBook(int chapters, int lines, std::string_view tail) {
  std::vector<BookChapter> book;
  for (int k = 1; k <= chapters; ++k) {
    BookChapter chapter{ToCp866("Глава ") + std::to_string(k), {}};
    for (int line = 1; line <= lines; ++line) {
      chapter.lines.push_back(ToCp866("Глава ") + std::to_string(k) + ToCp866(", строка ") +
                              std::to_string(line) + std::string(tail));
    }
    book.push_back(chapter);
  }
  return book;
}

// curs.dat gets one offset into the document for each chapter and a last one for the document's
// end. Two chapters of the single line "ab" take 4 bytes each with their CR LF, so the offsets are
// 0, 4, 8 and the file is 12 bytes long. The directory must exist already.
void WriteBook(const std::filesystem::path& dir, const std::vector<BookChapter>& chapters,
               const std::string& document_name) {
  std::string document;
  std::string head;
  std::string curs;
  // Appends the value as four bytes, lowest first: 300 is 0x12C and goes out as 2C 01 00 00.
  // ReadBook puts them together in the same order.
  auto offset = [&curs](size_t value) {
    for (int shift = 0; shift < 32; shift += 8) curs += static_cast<char>((value >> shift) & 0xFF);
  };
  for (const BookChapter& chapter : chapters) {
    // Taken before the chapter's lines are added, so it is where the chapter begins.
    offset(document.size());
    head += chapter.title + "\r\n";
    for (const std::string& line : chapter.lines) document += line + "\r\n";
  }
  // Without this closing offset the last chapter would have no end, and ReadBook would return one
  // chapter fewer than there are titles.
  offset(document.size());
  WriteWhole(dir / document_name, document);
  WriteWhole(dir / "head.txt", head);
  WriteWhole(dir / "curs.dat", curs);
}

std::filesystem::path SampleBookDir() {
  return std::filesystem::path(CHITALKA_BINARY).parent_path() / "sample";
}

// The reverse of WriteBook: title k goes with the document's bytes from offset k up to offset k +
// 1. Bytes at the end of curs.dat that do not fill a group of four are ignored.
std::vector<BookChapter> ReadBook(const std::filesystem::path& dir,
                                  const std::string& document_name) {
  const std::string document = ReadWhole(dir / document_name);
  const std::vector<std::string> titles = LinesOf(ReadWhole(dir / "head.txt"));
  const std::string curs = ReadWhole(dir / "curs.dat");
  std::vector<size_t> offsets;
  for (size_t at = 0; at + 4 <= curs.size(); at += 4) {
    uint32_t value = 0;
    // Goes from the highest byte down, so 2C 01 00 00 becomes 0x12C, 300. The cast keeps bytes
    // from 0x80 up from being sign-extended over the bits already gathered.
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(curs[at + i]);
    offsets.push_back(value);
  }
  std::vector<BookChapter> chapters;
  // A chapter needs the offset after its own as well: three titles with three offsets give two
  // chapters, and the check below reports it.
  for (size_t k = 0; k < titles.size() && k + 1 < offsets.size(); ++k) {
    chapters.push_back({titles[k], LinesOf(std::string_view(document).substr(
                                       offsets[k], offsets[k + 1] - offsets[k]))});
  }
  if (chapters.size() != titles.size()) ADD_FAILURE() << "the book in " << dir << " is short";
  return chapters;
}

std::string TrimEnd(std::string text) {
  // For a text of blanks alone find_last_not_of returns npos, and npos + 1 wraps to 0, so the
  // whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string Trimmed(const PtyTerminal& t, int row) {
  return TrimEnd(t.Text(row));
}

std::string ScreenRow(const PtyTerminal& t, int row) {
  std::string text;
  // Columns count from 1: on a terminal 100 wide ScreenLeft is 10 and columns 11 to 90 are read.
  for (int col = 1; col <= 80; ++col) text += t.CellAt(row, ScreenLeft(t) + col).text;
  return TrimEnd(text);
}

::testing::AssertionResult Restored(const PtyTerminal& t) {
  // Differences are gathered rather than returned at the first one, so a single failure names
  // everything left changed. The flags and modes are checked against fixed values; the termios
  // settings are compared with those recorded at the start.
  std::string wrong;
  // The main and alternate screens keep separate stacks of kitty flags, so flags left on the
  // screen not shown now are found too.
  if (!t.KittyMain().pushed.empty() || !t.KittyAlt().pushed.empty()) {
    wrong += " kitty flags left pushed;";
  }
  if (!t.CursorVisible()) wrong += " cursor hidden;";
  if (t.DecMode(1004)) wrong += " focus reports left on;";
  if (t.DecMode(1007)) wrong += " the wheel left as cursor keys;";
  if (t.DecMode(2004)) wrong += " bracketed paste left on;";
  if (t.AltScreen()) wrong += " still on the alternate screen;";
  const std::optional<termios> now = t.Termios();
  if (!now) {
    wrong += " modes cannot be read;";
  } else if (!SameTermios(*now, t.InitialTermios())) {
    wrong += " modes changed: before " + ToString(t.InitialTermios()) + ", after " +
             ToString(*now) + ";";
  }
  if (wrong.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "terminal not restored:" << wrong << "\n" << t.Dump();
}

void ExpectEnded(PtyTerminal& t, const std::string& what, const ExitStatus& expected) {
  // Without an exit status there is nothing to compare, so a timeout ends the function. A wrong
  // status does not: the terminal is still checked, and both failures are reported.
  const std::optional<ExitStatus> status = t.WaitExit(kWaitMs);
  ASSERT_TRUE(status) << "still running after " << what << "\n" << t.Dump();
  EXPECT_EQ(*status, expected) << "after " << what << ": " << ToString(*status) << "\n" << t.Dump();
  EXPECT_TRUE(Restored(t)) << "after " << what;
}

void ExpectSettledOn(PtyTerminal& t, const Screen& screen, int quiet_ms, const std::string& what) {
  // Quiet comes first and the screen is looked at once afterwards; waiting for the screen itself
  // would accept one that shows only in passing.
  ASSERT_TRUE(t.WaitQuiet(quiet_ms, kWaitMs)) << what << ": never quiet\n" << t.Dump();
  ASSERT_TRUE(screen(t)) << what << ": not the screen it should be once quiet\n" << t.Dump();
}

// An odd column goes to the right: 101 columns leave 21 over, and 21 / 2 gives 10 on the left.
int ScreenLeft(const PtyTerminal& t) { return t.cols() > 80 ? (t.cols() - 80) / 2 : 0; }

bool BarOn(const PtyTerminal& t, int row) {
  return t.CellAt(row, ScreenLeft(t) + 1).bg == kTermRed;
}

// Searches from the top and returns the first row with the bar; 0 cannot be mistaken for a row, as
// rows count from 1.
int BarRow(const PtyTerminal& t) {
  for (int row = 1; row <= t.rows(); ++row) {
    if (BarOn(t, row)) return row;
  }
  return 0;
}

int TopLine(const PtyTerminal& t) {
  const std::string top = Trimmed(t, 1);
  const std::string marker = "строка ";
  const size_t at = top.find(marker);
  if (at == std::string::npos) return 0;
  // "Глава 2, строка 17" gives 17. atoi stops at the first character that is no digit, so a tail
  // may follow the number if it does not itself begin with a digit.
  return std::atoi(top.c_str() + at + marker.size());
}

Screen TopIs(int line) {
  return [line](const PtyTerminal& t) {
    // The status line is checked too, so the right line on row 1 is not enough while row 25 shows
    // something else. rfind with position 0 tests only the start of the row.
    return TopLine(t) == line && Trimmed(t, 25).rfind("|= Оглавление", 0) == 0;
  };
}

void ReaderSession::Start(const std::filesystem::path& dir, std::vector<std::string> args, int rows,
                          int cols, const std::vector<std::string>& wrapper) {
  PtyOptions options;
  options.argv = wrapper;
  options.argv.push_back(CHITALKA_BINARY);
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.cwd = dir.string();
  options.rows = static_cast<uint16_t>(rows);
  options.cols = static_cast<uint16_t>(cols);
  options.kitty = kitty_;
  if (!term_name_.empty()) options.env.emplace_back("TERM", term_name_);
  options.own_colour_erase = own_colour_erase_;
  options.charset = charset_;
  // Added after TERM, so the session's own variables come later in the list.
  options.env.insert(options.env.end(), env_.begin(), env_.end());
  ASSERT_TRUE(term_.Start(options)) << term_.Error();
  ASSERT_TRUE(term_.WaitFor(
      [this](const PtyTerminal& t) {
        return t.AltScreen() == alternate_screen_ && BarRow(t) == 1 && !t.CursorVisible();
      },
      kWaitMs))
      << "no contents screen\n"
      << term_.Dump();
  // Right after its first paint the reader waits for an Enter that started it to be let go, and
  // it asks the terminal about the kitty protocol: a key sent before both are done would be lost.
  ASSERT_TRUE(term_.WaitFor([](const PtyTerminal& t) { return t.KittyQueries() > 0; }, kWaitMs));
  // Must follow the wait for the query: a pause in the output before the reader has asked would
  // otherwise pass for readiness.
  ASSERT_TRUE(term_.WaitQuiet(kReleaseGapMs, kWaitMs));
  if (kitty_) {
    // 15 is 1 + 2 + 4 + 8. Tap and TypeKeyBytes send separate releases and depend on the reader
    // having asked for them.
    ASSERT_EQ(term_.KittyAlt().Current(), 15u) << "the reader should ask for every key event\n"
                                               << term_.Dump();
  } else {
    ASSERT_TRUE(term_.KittyAlt().pushed.empty() && term_.KittyMain().pushed.empty())
        << "flags pushed on a terminal that did not answer\n"
        << term_.Dump();
  }
}

void ReaderSession::Tap(Key key, const std::string& what, const Screen& after,
                        bool shows_on_press) {
  if (key == Key::kEscape) {
    ASSERT_NO_FATAL_FAILURE(Settle()) << what;
  }
  if (kitty_) {
    ASSERT_TRUE(term_.Send(KittyKey(key, KeyType::kPress))) << what << "\n" << term_.Dump();
    // With no screen to wait for, a pause in the output is the sign that the press has been taken.
    if (shows_on_press && after) {
      ASSERT_TRUE(term_.WaitFor(after, kWaitMs)) << what << " (held)\n" << term_.Dump();
    } else {
      ASSERT_TRUE(term_.WaitQuiet(kReleaseGapMs, kWaitMs)) << what;
    }
    ASSERT_TRUE(term_.Send(KittyKey(key, KeyType::kRelease))) << what << "\n" << term_.Dump();
    // Looked for again after the release, so a screen that the release itself brings or takes away
    // is noticed.
    if (after) {
      ASSERT_TRUE(term_.WaitFor(after, kWaitMs)) << what << "\n" << term_.Dump();
    }
    return;
  }
  ASSERT_TRUE(term_.Send(LegacyKey(key))) << what << "\n" << term_.Dump();
  if (after) {
    ASSERT_TRUE(term_.WaitFor(after, kWaitMs)) << what << "\n" << term_.Dump();
  }
  ASSERT_TRUE(term_.WaitQuiet(kReleaseGapMs, kWaitMs)) << what;
}

void ReaderSession::TypeKey(char32_t ch, const std::string& utf8, const Screen& after,
                            bool shows_on_press) {
  // The character's UTF-8 serves twice, as the legacy keystroke and as the key's name in failures.
  ASSERT_NO_FATAL_FAILURE(TypeKeyBytes(
      {KittyText(ch, KeyType::kPress), KittyText(ch, KeyType::kRelease), utf8}, utf8, after,
      shows_on_press));
}

// Here `after` is required: it goes to WaitFor without the test for null that Tap makes. Both
// keyboards end with a quiet wait, so the next key can follow at once.
void ReaderSession::TypeKeyBytes(const KeyBytes& key, const std::string& what, const Screen& after,
                                 bool shows_on_press) {
  if (kitty_) {
    ASSERT_TRUE(term_.Send(key.kitty_press)) << term_.Dump();
    if (shows_on_press) {
      ASSERT_TRUE(term_.WaitFor(after, kWaitMs)) << what << " (held)\n" << term_.Dump();
    } else {
      ASSERT_TRUE(term_.WaitQuiet(kReleaseGapMs, kWaitMs)) << what;
    }
    ASSERT_TRUE(term_.Send(key.kitty_release)) << term_.Dump();
    ASSERT_TRUE(term_.WaitFor(after, kWaitMs)) << what << "\n" << term_.Dump();
  } else {
    ASSERT_TRUE(term_.Send(key.legacy)) << term_.Dump();
    ASSERT_TRUE(term_.WaitFor(after, kWaitMs)) << what << "\n" << term_.Dump();
  }
  ASSERT_TRUE(term_.WaitQuiet(kReleaseGapMs, kWaitMs));
}

void ReaderSession::TapBytes(std::string_view bytes, const std::string& what, const Screen& after) {
  // Only a lone ESC byte needs the pause; a sequence that begins with ESC, such as ESC [ 7 ~, goes
  // out directly.
  if (bytes == "\x1b") {
    ASSERT_NO_FATAL_FAILURE(Settle()) << what;
  }
  ASSERT_TRUE(term_.Send(bytes)) << what << "\n" << term_.Dump();
  if (after) {
    ASSERT_TRUE(term_.WaitFor(after, kWaitMs)) << what << " (" << Escape(bytes) << ")\n"
                                               << term_.Dump();
  }
  ASSERT_TRUE(term_.WaitQuiet(kReleaseGapMs, kWaitMs)) << what;
}

void ReaderSession::Settle() {
  ASSERT_TRUE(term_.WaitQuiet(kReleaseGapMs, kWaitMs)) << term_.Dump();
}

void ReaderSession::QuitFromContents() {
  // No screen is given, because this key ends the program; ExpectEnded waits for the exit instead.
  ASSERT_NO_FATAL_FAILURE(Tap(Key::kEscape, "the last Esc", nullptr, /*shows_on_press=*/false));
  ASSERT_NO_FATAL_FAILURE(ExpectEnded(term_, "the last Esc"));
}

void ReaderSession::QuitFromChapter(const Screen& contents) {
  // The default accepts the bar on whichever row it stands, since the contents need not come back
  // with it on row 1.
  const Screen shown = contents ? contents : [](const PtyTerminal& t) { return BarRow(t) > 0; };
  ASSERT_NO_FATAL_FAILURE(
      Tap(Key::kEscape, "Esc back to the contents", shown, /*shows_on_press=*/false));
  ASSERT_NO_FATAL_FAILURE(QuitFromContents());
}

}  // namespace e2e
