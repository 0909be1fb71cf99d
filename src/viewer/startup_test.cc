// Tests of start-up and shutdown: messages and status, the contents and offset tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/codepage.h"
#include "console/console.h"
#include "keyboard/keyboard.h"
#include "pc/memory_source.h"
#include "pc/scripted_machine.h"
#include "support/piece_source.h"
#include "viewer/screen_test_fixture.h"
#include "viewer/viewer.h"

namespace viewer {
namespace {

namespace fs = std::filesystem;
using pc::ScanCode;

using pc::MemoryStream;

// Little-endian 32-bit values, whatever the host's byte order.
std::string LittleEndian(const std::vector<int32_t>& values) {
  // Values are cast to unsigned first, so the shifts see a negative number's two's complement bit
  // pattern: -5 becomes 0xFFFFFFFB and is stored as FB FF FF FF, low byte first.
  std::string bytes;
  for (int32_t v : values) {
    const auto u = static_cast<uint32_t>(v);
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((u >> shift) & 0xFF);
  }
  return bytes;
}

// Russian text of the program's own in code page 866.
std::string Cp866(std::string_view utf8) {
  std::string bytes;
  size_t pos = 0;
  // The loop ends only because NextUtf8 moves pos past the character it returns. Each character
  // yields one byte, so the result's size counts characters, not UTF-8 bytes.
  while (pos < utf8.size())
    bytes += static_cast<char>(console::Cp866Of(*console::NextUtf8(utf8, pos)).value());
  return bytes;
}

// What a title looks like as an entry: blank-filled to 79, then a line feed.
std::string AsEntry(const std::string& title) {
  // The title must be no longer than 79 bytes: the unsigned subtraction would wrap round for a
  // longer one and ask for a huge string. "One" gets 76 blanks and the line feed, 80 bytes in all.
  return title + std::string(79 - title.size(), ' ') + "\n";
}

// Gives each test its own scripted machine and an empty temporary directory as the current one, so
// tests can use plain relative names for the document, head.txt and curs.dat. The current
// directory and the installed machine belong to the whole process, so TearDown has to undo both.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartScreenOn(machine);
    // Num_glav outlives a test, and some tests expect it to be 3 after a run; a count left by an
    // earlier test must not satisfy them.
    Num_glav = 0;
    // Saved before the change of directory below, since TearDown has to go back there.
    old_cwd_ = fs::current_path();
    // The random number keeps test processes running side by side from sharing, and then deleting,
    // one directory.
    dir_ =
        fs::temp_directory_path() / ("chitalka_startup_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Leave the directory before deleting it: some systems refuse to remove the current directory,
    // and on others the next SetUp could not ask for the current path.
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
    // The machine is a member and dies with the fixture, so the installed pointer must not outlive
    // it.
    pc::InstallMachine(nullptr);
  }

  // Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this function, and
  // the calling test goes on.
  static void WriteFile(const fs::path& path, const std::string& bytes) {
    // A bare name such as "kniga.txt" has an empty parent path, for which there is no directory to
    // create.
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    // Binary mode keeps the bytes exact; in text mode Windows would turn each "\r\n" into "\r\r\n"
    // and the offsets would no longer fit.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
  }

  // A small book: three chapters of two lines each.
  static void WriteBook(const fs::path& document, const fs::path& data_dir) {
    // Every chapter starts with its own letter, so the character at the top left of the screen
    // tells which chapter is shown.
    WriteFile(document, "a1\r\na2\r\nb1\r\nb2\r\nc1\r\nc2\r\n");
    WriteFile(data_dir / "head.txt", "One\r\nTwo\r\nThree\r\n");
    // A line is 4 bytes and a chapter 8, so the chapters start at 0, 8 and 16. The fourth value,
    // 24, is the document's size and closes the last chapter.
    WriteFile(data_dir / "curs.dat", LittleEndian({0, 8, 16, 24}));
  }

  // Runs the program; nothing when it was still waiting for keys when the script ran out.
  std::optional<int> RunWith(std::vector<std::string> args) {
    // The pointers lead into the strings of args, which is taken by value and so stays alive and
    // writable for the whole run.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // argv[argc] is null, as main is promised, and is not counted in the argument count passed
    // below.
    argv.push_back(nullptr);
    try {
      return viewer::Run(static_cast<int>(args.size()), argv.data());
    } catch (const pc::ScriptEnded&) {
      // An empty optional equals no status, so a run that never ended shows up as a failed
      // comparison instead of an exception that escapes the test.
      return std::nullopt;
    }
  }

  pc::ScriptedMachine machine;

 private:
  fs::path old_cwd_;
  fs::path dir_;
};

// The files are looked for in the order document, head.txt, curs.dat, and the message names the
// first one missing: with the document and curs.dat present, it is head.txt.
TEST_F(StartupTest, EachFailureSaysWhatIsMissingAndEndsWithStatusOne) {
  struct Case {
    const char* name;
    // These are markers that the loop below turns into kniga.txt, head.txt and curs.dat, not file
    // names.
    std::vector<std::string> files;  // of the book: "document", "head", "curs"
    std::vector<std::string> args;
    std::string message_utf8;
  } cases[] = {
      {"no argument",
       {"document", "head", "curs"},
       {"chitalka"},
       "\n Не задан файл для обработки !!! "},
      // The document is tried first: the data files' absence is never noticed.
      {"document missing",
       {},
       {"chitalka", "books/none.txt"},
       "\n Файл  файл , где ты  где ты ? books/none.txt"},
      {"name kept as typed",
       {},
       {"chitalka", "./50%d.txt"},
       "\n Файл  файл , где ты  где ты ? ./50%d.txt"},
      {"contents missing",
       {"document"},
       {"chitalka", "kniga.txt"},
       "\n Файл  файл , где ты  где ты ? head.txt"},
      {"contents missing before offsets",
       {"document", "curs"},
       {"chitalka", "kniga.txt"},
       "\n Файл  файл , где ты  где ты ? head.txt"},
      {"offsets missing",
       {"document", "head"},
       {"chitalka", "kniga.txt"},
       "\n Файл  файл , где ты  где ты ? curs.dat"},
  };
  for (const auto& c : cases) {
    // A fresh machine for each case, so that stdout_text() holds this case's message alone.
    pc::ScriptedMachine m;
    pc::InstallMachine(&m);
    viewer::AttachConsole();
    // Files of the case before must go, or "contents missing" could find a head.txt that it
    // expects to be absent.
    for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
    for (const auto& f : c.files) {
      if (f == "document") WriteFile("kniga.txt", "a\r\n");
      if (f == "head") WriteFile("head.txt", "One\r\n");
      // One entry needs two offsets: its start and the closing value, here 3, the size of "a\r\n".
      if (f == "curs") WriteFile("curs.dat", LittleEndian({0, 3}));
    }
    EXPECT_EQ(RunWith(c.args), std::optional<int>(1)) << c.name;
    EXPECT_EQ(console::Cp866TextToUtf8(m.stdout_text()), c.message_utf8) << c.name;
    EXPECT_FALSE(m.screen_started()) << c.name;  // the terminal is left as it was
  }
  // The last local machine was destroyed at the end of its pass, so the fixture's own is installed
  // again in place of a dangling pointer.
  pc::InstallMachine(&machine);
}

// A name that would retitle the window and clear the screen if echoed as typed.
TEST_F(StartupTest, AMissingDocumentsNameIsEchoedWithItsControlCharactersAsQuestionMarks) {
  struct Case {
    const char* name;
    std::string argument;
    std::string shown;
  };
  // Each control character gives one question mark: CR LF gives two, while the two-byte UTF-8 form
  // of a C1 control gives one. That literal is split because "\x9b2" would be read as a single,
  // longer hex escape.
  const Case cases[] = {
      {"escape sequences", "x\x1b]0;PWNED\x07\x1b[2J", "x?]0;PWNED??[2J"},
      {"line breaks and tabs", "a\r\nb\tc", "a??b?c"},
      {"C1 control in UTF-8",
       "\xc2\x9b"
       "2J",
       "?2J"},
      {"Russian in UTF-8 as typed", "Книга\x7f.txt", "Книга?.txt"},
  };
  for (const Case& c : cases) {
    pc::ScriptedMachine m;
    pc::InstallMachine(&m);
    viewer::AttachConsole();
    EXPECT_EQ(RunWith({"chitalka", c.argument}), std::optional<int>(1)) << c.name;
    // The fixed text comes out in code page 866 but the name in the bytes it was typed in, so the
    // output cannot be converted as a whole and the two parts are compared separately.
    const std::string prefix = Cp866(" Файл  файл , где ты  где ты ? ");
    // Must be an assertion that stops the test: substr below throws if the output is shorter than
    // the prefix and its line feed.
    ASSERT_TRUE(m.stdout_text().starts_with("\n" + prefix)) << c.name;
    EXPECT_EQ(m.stdout_text().substr(prefix.size() + 1), c.shown) << c.name;
  }
  pc::InstallMachine(&machine);
}

// On a terminal the shell's prompt must not follow the message on its line; in a file or a pipe
// the message is the same bytes as ever.
TEST_F(StartupTest, AStartupMessageEndsWithALineBreakOnlyOnATerminal) {
  for (const bool terminal : {false, true}) {
    for (const bool with_name : {false, true}) {
      pc::ScriptedMachine m;
      m.stdout_is_terminal = terminal;
      pc::InstallMachine(&m);
      viewer::AttachConsole();
      const std::vector<std::string> args = with_name
                                                ? std::vector<std::string>{"chitalka", "none.txt"}
                                                : std::vector<std::string>{"chitalka"};
      EXPECT_EQ(RunWith(args), std::optional<int>(1));
      const std::string message = with_name ? "\n Файл  файл , где ты  где ты ? none.txt"
                                            : "\n Не задан файл для обработки !!! ";
      // The expected texts differ by the final line feed alone, and the check covers the messages
      // with and without a name.
      EXPECT_EQ(console::Cp866TextToUtf8(m.stdout_text()), message + (terminal ? "\n" : ""))
          << terminal << with_name;
    }
  }
  pc::InstallMachine(&machine);
}

// Memory that runs out in a chapter ends the program as a start-up failure does: the screen given
// back first, then one line saying what could not be loaded, status 1.
TEST_F(StartupTest, MemoryRunningOutInAChapterEndsWithTheScreenGivenBackAndStatusOne) {
  WriteBook("kniga.txt", ".");
  // Throwing while the screen is presented stands in for an allocation that fails inside the run.
  // The contents screen has 'O' there and chapter 1 has 'a', so it happens only once chapter 2 is
  // up.
  machine.on_present = [&](uint64_t, const console::Screen& s) {
    if (s.at(1, 1).ch == 'b') throw std::bad_alloc();  // chapter 2 shown
  };
  // Down moves from the first entry to the second, and Enter then opens chapter 2, the number the
  // message must give.
  machine.Tap(100, ScanCode::kDown);
  machine.Tap(300, ScanCode::kEnter);
  EXPECT_EQ(RunWith({"chitalka", "kniga.txt"}), std::optional<int>(1));
  EXPECT_TRUE(machine.screen_ended());
  // Unlike the messages about missing files, this one goes to the error stream, and standard
  // output stays empty.
  EXPECT_EQ(machine.stderr_text(), "not enough memory to load chapter 2\n");
  EXPECT_EQ(machine.stdout_text(), "");
}

// The data files belong to the current directory, not to the document's.
TEST_F(StartupTest, DataFilesAreLookedUpInTheCurrentDirectory) {
  // The data files stand beside the document here and not in the current directory, so head.txt
  // must be reported missing.
  WriteBook("books/kniga.txt", "books");
  EXPECT_EQ(RunWith({"chitalka", "books/kniga.txt"}), std::optional<int>(1));
  EXPECT_EQ(console::Cp866TextToUtf8(machine.stdout_text()),
            "\n Файл  файл , где ты  где ты ? head.txt");

  pc::ScriptedMachine m;
  pc::InstallMachine(&m);
  viewer::AttachConsole();
  // The reverse arrangement: the document is in a subdirectory and the data files in the current
  // directory. The three lines of head.txt then give the Num_glav of 3 checked below.
  WriteBook("other/kniga.txt", ".");
  m.Tap(100, ScanCode::kEsc);
  EXPECT_EQ(RunWith({"chitalka", "other/kniga.txt"}), std::optional<int>(0));
  EXPECT_EQ(m.stdout_text(), "");
  EXPECT_EQ(Num_glav, 3u);
  pc::InstallMachine(&machine);
}

TEST_F(StartupTest, ExtraArgumentsAreIgnoredAndEscEndsWithABlankScreen) {
  WriteBook("kniga.txt", ".");
  bool contents_shown = false;
  machine.on_present = [&](uint64_t, const console::Screen& s) {
    // Once true it stays true; the screens presented later, down to the blank one at the end,
    // would otherwise reset it.
    contents_shown = contents_shown || s.at(1, 1).ch == 'O';
  };
  machine.Tap(100, ScanCode::kEsc);
  EXPECT_EQ(RunWith({"chitalka", "kniga.txt", "head.txt", "--extra"}), std::optional<int>(0));
  EXPECT_TRUE(contents_shown);
  EXPECT_EQ(Num_glav, 3u);
  EXPECT_EQ(machine.stdout_text(), "");
  EXPECT_TRUE(machine.screen_started());
  EXPECT_TRUE(machine.screen_ended());
  const console::Cell blank{
      ' ', console::Attribute(console::Colour::kLightGrey, console::Colour::kBlack)};
  // Screen coordinates start at 1, so both loops include their upper bound.
  for (int y = 1; y <= console::kRows; ++y) {
    for (int x = 1; x <= console::kColumns; ++x) {
      // Stops at the first wrong cell rather than reporting every cell of a screen that was not
      // cleared.
      ASSERT_EQ(console::screen().at(x, y), blank) << x << "," << y;
    }
  }
  EXPECT_FALSE(console::screen().cursor_visible);
  EXPECT_EQ(console::current_attribute(), blank.attr);
}

// A title ends at its line end, at a zero byte or after 79 characters, and what is left of the
// line is dropped: "ab\0cd" becomes "ab" and 77 blanks. The cases with a zero byte pass a length,
// since a string built from the bare literal would stop at that byte.
TEST_F(StartupTest, ContentsLinesBecomeEntriesOf79CharactersAndALineFeed) {
  const std::string s79(79, 'x');
  struct Case {
    const char* name;
    std::string head;
    std::vector<std::string> titles;
  } cases[] = {
      {"ordinary lines", "One\r\nTwo\r\n", {"One", "Two"}},
      {"empty line", "One\r\n\r\nThree\r\n", {"One", "", "Three"}},
      {"79 characters", s79 + "\r\nnext\r\n", {s79, "next"}},
      {"80 characters cut to 79", s79 + "8\r\nnext\r\n", {s79, "next"}},
      {"81 characters, no bogus entry", s79 + "89\r\nnext\r\n", {s79, "next"}},
      {"long line, rest dropped", s79 + std::string(300, 'y') + "\r\nnext\r\n", {s79, "next"}},
      {"zero byte first", std::string("\0abc\r\nnext\r\n", 11), {"", "next"}},
      {"zero byte inside", std::string("ab\0cd\r\nnext\r\n", 12), {"ab", "next"}},
      {"last line without break", "One\r\nTwo", {"One", "Two"}},
      {"long last line without break", "One\r\n" + s79 + "zz", {"One", s79}},
      {"line feeds alone", "One\nTwo\n", {"One", "Two"}},
      {"end-of-file byte", "One\r\n\x1ATwo\r\n", {"One"}},
      {"empty file", "", {}},
  };
  for (const auto& c : cases) {
    // Text mode matters here: it makes CR LF a single line feed and takes the byte 0x1A as the end
    // of the file.
    pc::Stream fhead = MemoryStream(c.head, pc::StreamMode::kText);
    const ContentsTable entries = ReadContents(fhead);
    // The loop below indexes the expected titles by the number of entries read, so the sizes must
    // agree before it runs.
    ASSERT_EQ(entries.size(), c.titles.size()) << c.name;
    for (size_t i = 0; i < entries.size(); ++i) {
      // The string is built up to the first zero byte, so this also checks that the entry is
      // terminated right after its line feed.
      EXPECT_EQ(std::string(entries[i].data()), AsEntry(c.titles[i])) << c.name << " " << i;
    }
  }
}

TEST_F(StartupTest, MoreThan699EntriesAreAllRead) {
  std::string head;
  for (int i = 0; i < 2000; ++i) head += "T" + std::to_string(i) + "\r\n";
  pc::Stream fhead = MemoryStream(head, pc::StreamMode::kText);
  const ContentsTable entries = ReadContents(fhead);
  ASSERT_EQ(entries.size(), 2000u);
  // The last entry shows that no line was skipped or split on the way, which the count alone would
  // not.
  EXPECT_EQ(std::string(entries[1999].data()), AsEntry("T1999"));
}

// For n entries n + 1 values come back, each held within 0 and the document's size, and a value
// that is missing or cut short becomes that size. With size 100, the value 7 and two stray bytes
// give 7, 100, 100 for two entries. Order is not enforced: 40 followed by 20 stays.
TEST_F(StartupTest, OffsetTableHasOneSlotMoreThanEntriesEachWithinTheDocument) {
  constexpr int32_t kSize = 100;
  struct Case {
    const char* name;
    std::string curs;
    uint32_t entries;
    std::vector<int32_t> kursor;
  } cases[] = {
      {"three entries read four", LittleEndian({0, 10, 20, 100}), 3, {0, 10, 20, 100}},
      {"later values ignored", LittleEndian({0, 10, 20, 30, 40, 50}), 3, {0, 10, 20, 30}},
      {"no entries read one", LittleEndian({0, 10}), 0, {0}},
      {"closing value missing", LittleEndian({0, 10, 20}), 3, {0, 10, 20, kSize}},
      {"empty file", "", 2, {kSize, kSize, kSize}},
      {"half a value", LittleEndian({7}) + "\x01\x02", 2, {7, kSize, kSize}},
      {"negative", LittleEndian({-5, 10, std::numeric_limits<int32_t>::min()}), 2, {0, 10, 0}},
      {"past the end", LittleEndian({0, 10, 101, 0x7FFFFFFF}), 3, {0, 10, kSize, kSize}},
      {"decreasing kept", LittleEndian({0, 40, 20, 60}), 3, {0, 40, 20, 60}},
      {"byte order", LittleEndian({0x00000001, 0x00000040}), 1, {1, 64}},
  };
  for (const auto& c : cases) {
    // Binary mode, because an offset may contain any byte: 10 is stored with a 0x0A and 26 with a
    // 0x1A, which text mode could treat specially.
    pc::Stream fkursor = MemoryStream(c.curs, pc::StreamMode::kBinary);
    EXPECT_EQ(ReadOffsets(fkursor, c.entries, kSize), c.kursor) << c.name;
  }
  // The bytes themselves, low byte first.
  pc::Stream raw =
      MemoryStream(std::string("\x04\x03\x02\x01\x00\x00\x00\x00", 8), pc::StreamMode::kBinary);
  // The largest possible size is passed so that 0x01020304, about 16.9 million, is not cut down to
  // it.
  EXPECT_EQ(ReadOffsets(raw, 1, 0x7FFFFFFF), (std::vector<int32_t>{0x01020304, 0}));
}

TEST_F(StartupTest, DocumentSizeIsTheStoredSize) {
  // 15 bytes as stored. Read as text it would end at the 0x1A and lose its carriage returns,
  // leaving 6 characters, so a size found by reading would be wrong.
  const std::string bytes =
      "a1\r\na2\r\n\x1A"
      "tail\r\n";
  WriteFile("kniga.txt", bytes);
  auto ftext = pc::Stream::Open("kniga.txt", "rt");
  ASSERT_NE(ftext, nullptr);
  EXPECT_EQ(DocumentSize(*ftext), static_cast<int32_t>(bytes.size()));
  pc::Stream in_memory = MemoryStream(bytes, pc::StreamMode::kText);
  EXPECT_EQ(DocumentSize(in_memory), static_cast<int32_t>(bytes.size()));
  // A source that cannot tell its size, as a pipe cannot, limits nothing.
  pc::Stream unknown(std::make_unique<test_support::PieceSource>("", 0, 0, /*size_known=*/false),
                     pc::StreamMode::kText);
  // With this value as the limit, ReadOffsets lets every offset that is not negative through
  // unchanged.
  EXPECT_EQ(DocumentSize(unknown), std::numeric_limits<int32_t>::max());
}

}  // namespace
}  // namespace viewer
