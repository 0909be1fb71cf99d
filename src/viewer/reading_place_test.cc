// Tests of the places: the state file's format, and the key that goes back to where a book was
// left, on the scripted machine.
#include "viewer/reading_place.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "pc/scripted_machine.h"
#include "viewer/screen_test_fixture.h"
#include "viewer/viewer.h"

namespace viewer {
namespace {

namespace fs = std::filesystem;
using pc::ScanCode;

const std::string kHeader = std::string(kPlacesHeader) + "\n";

BookPlace Entry(std::string path, int64_t size, uint64_t offsets, int32_t chapter, int64_t row) {
  return {{std::move(path), size, offsets}, {chapter, row}};
}

TEST(PlacesFormatTest, OneBookALineAfterTheHeaderInTheOrderGiven) {
  const std::vector<BookPlace> places = {Entry("/b/kniga.txt", 42, 0xff, 3, 120),
                                         Entry("/b/with blanks/k k.txt", 0, 0xfedcba9876543210u, 0, 0)};
  const std::string text = FormatPlaces(places);
  EXPECT_EQ(text, kHeader +
                      "42 00000000000000ff 3 120 /b/kniga.txt\n"
                      "0 fedcba9876543210 0 0 /b/with blanks/k k.txt\n");
  EXPECT_EQ(ParsePlaces(text), places);
}

TEST(PlacesFormatTest, AFileOfAnotherFormatOrVersionGivesNoPlaces) {
  const std::string line = "42 00000000000000ff 3 120 /b/kniga.txt\n";
  // The second text is the header without its line break, the fifth the header with a blank after
  // it: the first line has to match to the byte and be complete.
  for (const std::string& text :
       {std::string(), std::string("chitalka places 1"), line, "chitalka places 2\n" + line,
        "chitalka places 1 \n" + line, "\n" + kHeader + line, std::string("\x89PNG\r\n\x1a\n", 8)}) {
    EXPECT_TRUE(ParsePlaces(text).empty()) << text;
  }
}

TEST(PlacesFormatTest, ALineThatIsNoPlaceIsLeftOutAndTheOthersKept) {
  const std::string good = "42 00000000000000ff 3 120 /b/kniga.txt\n";
  const std::string bad_lines[] = {
      "",
      "x 00000000000000ff 3 120 /b/a.txt",
      "-1 00000000000000ff 3 120 /b/a.txt",
      "+1 00000000000000ff 3 120 /b/a.txt",
      "99999999999999999999 00000000000000ff 3 120 /b/a.txt",
      "42 0000000000000ff 3 120 /b/a.txt",    // 15 digits
      "42 000000000000000ff 3 120 /b/a.txt",  // 17
      "42 00000000000000zz 3 120 /b/a.txt",
      "42 00000000000000ff 2147483648 120 /b/a.txt",
      "42 00000000000000ff 3 -5 /b/a.txt",
      "42 00000000000000ff 3 120",
      "42 00000000000000ff 3 120 ",
      "42 00000000000000ff 3 120 a.txt",  // not from the root
      "42  00000000000000ff 3 120 /b/a.txt",
      "42 00000000000000ff 3 120 /" + std::string(kMaxPathBytes, 'p'),
  };
  // Each bad line is tried before the good one and after it, so a parser that stops at a bad line
  // fails, and so does one that drops what it had already read.
  for (const std::string& bad : bad_lines) {
    EXPECT_EQ(ParsePlaces(kHeader + bad + "\n" + good),
              (std::vector<BookPlace>{Entry("/b/kniga.txt", 42, 0xff, 3, 120)}))
        << bad;
    EXPECT_EQ(ParsePlaces(kHeader + good + bad + "\n"),
              (std::vector<BookPlace>{Entry("/b/kniga.txt", 42, 0xff, 3, 120)}))
        << bad;
  }
  // A last line cut short, without its line break.
  EXPECT_EQ(ParsePlaces(kHeader + good + "43 00000000000000ff 3 120 /b/other.tx"),
            (std::vector<BookPlace>{Entry("/b/kniga.txt", 42, 0xff, 3, 120)}));
}

// A book is its path, size and offsets together: the second line repeats the first book and is
// dropped, while the third differs in size alone and stays as a book of its own.
TEST(PlacesFormatTest, ABookTwiceHasItsFirstPlaceAndAFullFileItsFirstBooks) {
  EXPECT_EQ(ParsePlaces(kHeader + "42 00000000000000ff 3 120 /b/k.txt\n" +
                        "42 00000000000000ff 5 7 /b/k.txt\n" +
                        "43 00000000000000ff 5 7 /b/k.txt\n"),
            (std::vector<BookPlace>{Entry("/b/k.txt", 42, 0xff, 3, 120),
                                    Entry("/b/k.txt", 43, 0xff, 5, 7)}));
  std::string text = kHeader;
  // The paths all differ, so no line goes as a repeat and the limit alone cuts the 400 lines down
  // to /b/0 to /b/299.
  for (size_t i = 0; i < kMaxBooks + 100; ++i) {
    text += "1 0000000000000001 2 3 /b/" + std::to_string(i) + "\n";
  }
  const std::vector<BookPlace> places = ParsePlaces(text);
  ASSERT_EQ(places.size(), kMaxBooks);
  EXPECT_EQ(places.front().book.path, "/b/0");
  EXPECT_EQ(places.back().book.path, "/b/" + std::to_string(kMaxBooks - 1));
}

TEST(PlacesFormatTest, TheLatestGoesFirstItsOldPlaceGoesAndTheOldestBeyondTheLimit) {
  std::vector<BookPlace> places;
  for (size_t i = 0; i < kMaxBooks; ++i) places.push_back(Entry("/b/" + std::to_string(i), 1, 1, 0, 0));

  // Taking /b/7 out and putting it in front shifts /b/0 to /b/6 down by one, to indexes 1 to 7;
  // from index 8 on, the books stand where they stood and none is dropped.
  const std::vector<BookPlace> moved = WithLatest(places, Entry("/b/7", 1, 1, 4, 50));
  ASSERT_EQ(moved.size(), kMaxBooks);
  EXPECT_EQ(moved[0], Entry("/b/7", 1, 1, 4, 50));
  EXPECT_EQ(moved[7].book.path, "/b/6");
  EXPECT_EQ(moved[8].book.path, "/b/8");
  EXPECT_EQ(moved.back().book.path, "/b/" + std::to_string(kMaxBooks - 1));

  // A new book makes 301, so the last one, /b/299, falls off and /b/298 ends the list.
  const std::vector<BookPlace> added = WithLatest(places, Entry("/b/new", 1, 1, 4, 50));
  ASSERT_EQ(added.size(), kMaxBooks);
  EXPECT_EQ(added[0].book.path, "/b/new");
  EXPECT_EQ(added.back().book.path, "/b/" + std::to_string(kMaxBooks - 2));

  // The same path as another book (made anew): its place is a new one, the old one goes.
  const std::vector<BookPlace> remade = WithLatest({Entry("/b/k", 1, 1, 4, 50)}, Entry("/b/k", 2, 1, 0, 0));
  EXPECT_EQ(remade, (std::vector<BookPlace>{Entry("/b/k", 2, 1, 0, 0), Entry("/b/k", 1, 1, 4, 50)}));
  EXPECT_EQ(PlaceOf(remade, {"/b/k", 1, 1}), (Place{4, 50}));
  EXPECT_EQ(PlaceOf(remade, {"/b/k", 1, 2}), std::nullopt);
}

TEST(PlacesFormatTest, APathTheFileCannotHoldIsLeftOutAndTheFileStaysWithinItsLimit) {
  const std::vector<BookPlace> places = {Entry("/b/line\nbreak.txt", 1, 1, 0, 0),
                                         Entry("/" + std::string(kMaxPathBytes, 'p'), 1, 1, 0, 0),
                                         Entry("relative.txt", 1, 1, 0, 0),
                                         Entry("/b/k.txt", 1, 1, 0, 0)};
  // Three of the four paths are refused: one holds a line break, one is 4097 bytes long, one does
  // not start at the root.
  EXPECT_EQ(FormatPlaces(places), kHeader + "1 0000000000000001 0 0 /b/k.txt\n");

  std::vector<BookPlace> longest;
  for (size_t i = 0; i < kMaxBooks + 1; ++i) {
    std::string path = "/" + std::to_string(i) + "/";
    // Exactly the longest path allowed. The number at its start keeps the books apart, as
    // ParsePlaces() would otherwise take them for one book.
    path.resize(kMaxPathBytes, 'p');
    longest.push_back(Entry(path, INT64_MAX, UINT64_MAX, INT32_MAX, INT64_MAX));
  }
  const std::string text = FormatPlaces(longest);
  // With the largest numbers a line is 19 + 16 + 10 + 19 digits, four blanks, 4096 bytes of path
  // and the line break, 4165 in all; 300 of them and the 18 bytes of the header make 1249518,
  // below the limit of 2097152.
  EXPECT_LE(text.size(), kMaxPlacesBytes);
  const std::vector<BookPlace> back = ParsePlaces(text);
  ASSERT_EQ(back.size(), kMaxBooks);
  // The first entry carries the largest value of each number, so this also shows that the limits
  // in ParseLine() include the maximum itself.
  EXPECT_EQ(back.front(), longest.front());
}

TEST(PlacesFormatTest, TheOffsetsHashTellsEveryChangeOfTheOffsets) {
  const std::vector<int32_t> kursor = {0, 100, 250};
  const uint64_t hash = OffsetsHash(kursor);
  EXPECT_EQ(OffsetsHash({0, 100, 250}), hash);
  // A changed last offset, a changed middle one, one fewer, the last one repeated, and none.
  for (const std::vector<int32_t>& other :
       std::vector<std::vector<int32_t>>{{0, 100, 251}, {0, 101, 250}, {0, 100}, {0, 100, 250, 250}, {}}) {
    EXPECT_NE(OffsetsHash(other), hash) << other.size();
  }
}

// The whole program on the scripted machine, in a directory of its own with a book of three
// chapters of 60 lines, "cK lN" on line N of chapter K.
class PlaceKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    // The random number keeps test programs that run at the same time out of each other's
    // directory.
    dir_ = fs::temp_directory_path() / ("chitalka_place_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    // WriteBook() and the reader's command line name the files without a directory, so the current
    // directory has to change before the book is written.
    fs::current_path(dir_);
    WriteBook(60);
  }
  void TearDown() override {
    // The test steps out of the directory before removing it, since some systems do not delete a
    // directory that is in use.
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
    // The machine is a member of the fixture and goes with it, so it must not stay installed after
    // the test.
    pc::InstallMachine(nullptr);
  }

  // Every chapter of `lines` lines.
  void WriteBook(int lines) {
    std::string document;
    std::vector<int32_t> offsets;
    for (int k = 1; k <= 3; ++k) {
      // Each chapter's offset is the document's length before its first line. With 60 lines a
      // chapter has 9 lines of 7 bytes and 51 of 8, 471 in all, so the table is 0, 471, 942, 1413.
      offsets.push_back(static_cast<int32_t>(document.size()));
      for (int n = 1; n <= lines; ++n) {
        document += "c" + std::to_string(k) + " l" + std::to_string(n) + "\r\n";
      }
    }
    // One offset more than there are chapters: the last is the document's size, where the third
    // chapter ends.
    offsets.push_back(static_cast<int32_t>(document.size()));
    std::string curs;
    for (const int32_t v : offsets) {
      for (int shift = 0; shift < 32; shift += 8) curs += static_cast<char>((v >> shift) & 0xFF);
    }
    // Binary mode, so that the line ends reach the disk as they were counted; a changed byte count
    // would put the offsets off.
    std::ofstream("kniga.txt", std::ios::binary) << document;
    std::ofstream("head.txt", std::ios::binary) << "One\r\nTwo\r\nThree\r\n";
    std::ofstream("curs.dat", std::ios::binary) << curs;
    // The path is the one the scripted machine is expected to give for kniga.txt, not the
    // temporary directory's. Size and hash come from the book just written, so PlacesWith()
    // matches what the reader works out.
    book_ = {"/home/reader/books/kniga.txt", static_cast<int64_t>(document.size()),
             OffsetsHash(offsets)};
  }

  // A fresh machine holding `state_file`, its every frame recorded.
  void Fresh(std::optional<std::string> state_file) {
    // A new machine starts with an empty script and its counts of reads and writes at zero, so a
    // test with several runs checks each by itself.
    machine = pc::ScriptedMachine();
    machine.state_file = std::move(state_file);
    frames.clear();
    StartScreenOn(machine);
    machine.on_present = [this](uint64_t at, const console::Screen& s) {
      frames.push_back({at, s});
      // Fresh() leaves `on_frame` as it is: a test whose function refers to its own locals has to
      // clear it before they go.
      if (on_frame) on_frame(at);
    };
  }

  // The exit code if the reader ended by itself, or nothing if the script ran out while it still
  // waited for a key. The tests use this to tell a finished run from one stopped on a screen.
  std::optional<int> RunReader() {
    std::string name = "chitalka";
    std::string document = "kniga.txt";
    char* argv[] = {name.data(), document.data(), nullptr};
    try {
      return viewer::Run(2, argv);
    } catch (const pc::ScriptEnded&) {
      return std::nullopt;
    }
  }

  // The last frame presented at or before `at`. The result refers into `frames`, so it holds until
  // the next Fresh() clears them.
  const console::Screen& ShownAt(uint64_t at) const {
    const console::Screen* last = nullptr;
    for (const auto& [when, screen] : frames) {
      if (when <= at) last = &screen;
    }
    EXPECT_NE(last, nullptr) << "nothing shown by " << at;
    // EXPECT_NE does not stop the test, so there has to be some screen to return.
    return last != nullptr ? *last : console::screen();
  }

  static std::string RowText(const console::Screen& s, int y) {
    std::string text;
    for (int x = 1; x <= console::kColumns; ++x) text += static_cast<char>(s.at(x, y).ch);
    // On a blank row find_last_not_of() gives npos, and npos + 1 wraps to 0, so the text comes out
    // empty.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  std::string PlacesWith(int32_t chapter, int64_t row) const {
    return FormatPlaces({{book_, {chapter, row}}});
  }

  // Opens the third chapter, pages down once (row 23 on top), back to the contents at 1100.
  void ReadToTheThirdChaptersSecondPage() {
    // The bar starts on the first entry, so two steps down reach the third chapter, number 2 in
    // the state file. The list has 24 rows and a page down moves 23, which puts row 23, the line
    // "c3 l24", on top.
    machine.Tap(100, ScanCode::kDown);
    machine.Tap(300, ScanCode::kDown);
    machine.Tap(500, ScanCode::kEnter);
    machine.Tap(800, ScanCode::kPageDown);
    machine.Tap(1100, ScanCode::kEsc);
  }

  pc::ScriptedMachine machine;
  std::vector<std::pair<uint64_t, console::Screen>> frames;
  std::function<void(uint64_t)> on_frame;
  BookId book_;

 private:
  fs::path old_cwd_;
  fs::path dir_;
};

// Two runs for each key: the first leaves a place in the file, the second starts from that file
// alone and has to show the same screen.
TEST_F(PlaceKeyTest, LeavingAChapterKeepsItsPlaceAndTheKeyTakesTheNextRunBackToTheSameScreen) {
  for (const ScanCode key : {ScanCode::kBackspace, ScanCode::kApostrophe}) {
    Fresh(std::nullopt);
    ReadToTheThirdChaptersSecondPage();
    // The Esc at 1100 left the chapter; this one, on the contents, ends the program.
    machine.Tap(1400, ScanCode::kEsc);
    ASSERT_EQ(RunReader(), std::optional<int>(0));
    // A copy, not a reference: the Fresh() below clears the frames it comes from.
    const console::Screen left = ShownAt(1050);
    ASSERT_EQ(RowText(left, 1), "c3 l24");
    // Leaving the chapter wrote the place; the end of the program finds it unchanged and does not
    // write again.
    EXPECT_EQ(machine.state_writes(), 1);
    ASSERT_EQ(machine.state_file, PlacesWith(2, 23));
    EXPECT_EQ(machine.stderr_text(), "");

    const std::optional<std::string> kept = machine.state_file;
    Fresh(kept);
    machine.Tap(100, key);
    machine.Tap(400, ScanCode::kEsc);
    machine.Tap(700, ScanCode::kEsc);
    ASSERT_EQ(RunReader(), std::optional<int>(0));
    // The whole screens are compared cell by cell, not just their top lines.
    EXPECT_EQ(ShownAt(350).cells, left.cells) << static_cast<int>(key);
    // Back on the contents, the bar is on the chapter read.
    EXPECT_EQ(ShownAt(650).cells, ShownAt(1300).cells);
    // Nothing moved there: the place is not written again.
    EXPECT_EQ(machine.state_writes(), 0);
    EXPECT_EQ(machine.state_file, kept);
  }
}

TEST_F(PlaceKeyTest, WithNoPlaceForThisBookTheKeyDoesNothing) {
  // The next three files each differ from this book in one part of its identity: the path, the
  // size, or the hash of the offsets.
  const std::string other_book = FormatPlaces({Entry("/home/reader/books/other.txt", book_.size,
                                                     book_.offsets, 2, 23)});
  const std::string remade = FormatPlaces({Entry(book_.path, book_.size + 1, book_.offsets, 2, 23)});
  const std::string new_offsets = FormatPlaces({Entry(book_.path, book_.size, book_.offsets + 1, 2, 23)});
  struct Case {
    const char* name;
    std::optional<std::string> file;
  } cases[] = {
      {"no file", std::nullopt},
      {"empty file", ""},
      {"another book", other_book},
      {"the book made anew", remade},
      {"other offsets", new_offsets},
      {"another version", "chitalka places 0\n" + PlacesWith(2, 23).substr(kHeader.size())},
      {"damaged", kHeader + "garbage\n"},
      {"a chapter the book lacks", PlacesWith(3, 0)},
  };
  // In the last case the place does belong to this book, but its chapters are numbered 0 to 2, so
  // chapter 3 is one past the end and must not be opened.
  for (const Case& c : cases) {
    Fresh(c.file);
    machine.Tap(100, ScanCode::kBackspace);
    machine.Tap(400, ScanCode::kApostrophe);
    // The script has no Esc, so a reader that ignored both keys is still waiting when it runs out.
    ASSERT_EQ(RunReader(), std::nullopt) << c.name;
    // Time 50 is before the first key and 700 after both, so equal screens mean that neither key
    // changed anything.
    EXPECT_EQ(ShownAt(700).cells, ShownAt(50).cells) << c.name;
    EXPECT_EQ(RowText(ShownAt(700), 1), "One") << c.name;
    EXPECT_EQ(machine.state_writes(), 0) << c.name;
    // A file that gives no place is left as it was, even a damaged one.
    EXPECT_EQ(machine.state_file, c.file) << c.name;
  }
}

// The file does hold a place for this book, but the reader just moves the bar and ends. No chapter
// was shown, so Keep() returns before it reads.
TEST_F(PlaceKeyTest, TheFileIsReadOnlyForTheKeyOrToKeepAPlace) {
  Fresh(PlacesWith(2, 23));
  machine.Tap(100, ScanCode::kDown);
  machine.Tap(400, ScanCode::kEsc);
  ASSERT_EQ(RunReader(), std::optional<int>(0));
  EXPECT_EQ(machine.state_reads(), 0);
  EXPECT_EQ(machine.state_writes(), 0);
}

// A chapter has 60 lines and a page 24, so the last page starts at row 60 - 24 = 36, the line "c2
// l37". Rows beyond that come back to 36, while 35 is still within reach and stays.
TEST_F(PlaceKeyTest, AChapterNowShorterThanTheRowOpensOnItsLastPage) {
  struct Case {
    int64_t row;
    std::string top;
  } cases[] = {{36, "c2 l37"}, {37, "c2 l37"}, {1000, "c2 l37"}, {INT64_MAX, "c2 l37"}, {35, "c2 l36"}};
  // INT64_MAX is a row the file format accepts, so sums made with it on the way to the screen must
  // not overflow.
  for (const Case& c : cases) {
    Fresh(PlacesWith(1, c.row));
    machine.Tap(100, ScanCode::kBackspace);
    ASSERT_EQ(RunReader(), std::nullopt) << c.row;
    EXPECT_EQ(RowText(ShownAt(300), 1), c.top) << c.row;
    // The last text row is 23 lines below the top one: under "c2 l37" it shows "c2 l60", the
    // chapter's last line.
    EXPECT_EQ(RowText(ShownAt(300), 24), "c2 l" + std::to_string(std::stoi(c.top.substr(4)) + 23)) << c.row;
  }
}

TEST_F(PlaceKeyTest, OtherBooksPlacesStayAndThisOneGoesFirst) {
  const std::vector<BookPlace> others = {Entry("/b/one.txt", 1, 1, 5, 5), Entry("/b/two.txt", 2, 2, 6, 6)};
  // This book is in the file already, at another place, so the run has to replace that entry
  // rather than add a second one.
  Fresh(FormatPlaces(WithLatest(others, {book_, {0, 3}})));
  ReadToTheThirdChaptersSecondPage();
  machine.Tap(1400, ScanCode::kEsc);
  ASSERT_EQ(RunReader(), std::optional<int>(0));
  // The whole text is compared, so the order of the other books and their places are checked too.
  EXPECT_EQ(machine.state_file, FormatPlaces(WithLatest(others, {book_, {2, 23}})));
}

TEST_F(PlaceKeyTest, StoppingOrEndingWithoutComingBackKeepsThePlaceShown) {
  for (const bool ending : {false, true}) {
    Fresh(std::nullopt);
    ReadToTheThirdChaptersSecondPage();
    bool left = false;
    std::optional<std::string> kept_on_leaving;
    // As Ctrl+Z or Ctrl+C would, while the second page shows.
    on_frame = [&](uint64_t at) {
      // Acts on the first frame from 900 on, after the page down at 800. `left` is set before
      // Leave(), so a frame presented during that call does not come in here again.
      if (left || at < 900) return;
      left = true;
      machine.Leave(ending);
      // Taken before the script reaches the Esc at 1100, so it shows that leaving the program
      // wrote the place, not leaving the chapter.
      kept_on_leaving = machine.state_file;
    };
    ASSERT_EQ(RunReader(), std::nullopt);
    // The function refers to locals of this turn of the loop, which end with it.
    on_frame = nullptr;
    EXPECT_EQ(kept_on_leaving, PlacesWith(2, 23)) << ending;
    // Leaving the chapter afterwards finds it kept already.
    EXPECT_EQ(machine.state_writes(), 1) << ending;
  }
}

TEST_F(PlaceKeyTest, APlaceThatCannotBeKeptIsSaidOnceOnStandardErrorAfterTheEnd) {
  Fresh(std::nullopt);
  // Each attempt to write now fails with this text, which has to come out again in the message at
  // the end.
  machine.state_write_failure = "cannot write /s/chitalka/places: No space left on device";
  ReadToTheThirdChaptersSecondPage();
  machine.Tap(1400, ScanCode::kEnter);  // the third chapter again, from its top
  machine.Tap(1700, ScanCode::kEsc);
  // This run's place is still there for the key.
  machine.Tap(2000, ScanCode::kBackspace);
  machine.Tap(2300, ScanCode::kEsc);
  machine.Tap(2600, ScanCode::kEsc);
  // The starting text differs from the one expected, so the check below also fails if no frame was
  // drawn.
  std::string stderr_on_screen = "unset";
  // Each frame overwrites it, so after the run it holds what standard error had when the last
  // frame was presented.
  on_frame = [&](uint64_t) { stderr_on_screen = machine.stderr_text(); };
  ASSERT_EQ(RunReader(), std::optional<int>(0));
  on_frame = nullptr;
  // One attempt for row 23 and one for row 0 of the chapter opened again. The third time the
  // chapter is left, the place is the one kept, and nothing is tried.
  EXPECT_EQ(machine.state_writes(), 2);
  // The key went to row 0, the place left last, though no write had succeeded: Keep() remembers a
  // place before it tries to write it.
  EXPECT_EQ(RowText(ShownAt(2200), 1), "c3 l1");
  EXPECT_EQ(stderr_on_screen, "");
  // Both attempts failed, yet there is a single line.
  EXPECT_EQ(machine.stderr_text(),
            "the place was not kept: cannot write /s/chitalka/places: No space left on device\n");
}

}  // namespace
}  // namespace viewer
