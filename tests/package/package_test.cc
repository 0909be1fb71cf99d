// The Debian package as a user gets it: made by cpack from this build, its files and control
// fields read with dpkg-deb, and the reader unpacked from it opening the packaged sample book.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "console/codepage.h"
#include "e2e/pty_terminal.h"
#include "index/test_util.h"

namespace package {
namespace {

namespace fs = std::filesystem;
using book::testing_util::ReadBytes;
using book::testing_util::ScratchDir;

// Makes the Debian package once with cpack, unpacks it into a scratch directory and checks that
// one copy: its control fields, file list, programs, manual pages, and the reader started from it.
// Commands go through a shell helper, and the tests pick their answers out of the text it returns.
// The suite's setup fills static paths that the tests then share; when no package came out, the
// setup before each test fails it with cpack's output. The manual page comparison at the end needs
// no package and reads the source tree.
struct Result {
  int status = -1;  // the exit status, -1 when the command did not end normally
  std::string out;  // standard output
};

// Reads the output to its end before pclose, which waits for the command. Standard error is not
// collected unless the command itself redirects it. The status stays -1 when popen fails or the
// shell is ended by a signal.
Result Shell(const std::string& command) {
  Result result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) result.out.append(buf, n);
  const int status = pclose(pipe);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

// A newline at the end of the text adds no empty line, and empty text gives an empty vector, on
// which the callers' at() throws.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class PackageTest : public ::testing::Test {
 protected:
  // One package for every test: made once, unpacked once.
  static void SetUpTestSuite() {
    scratch_ = new ScratchDir;
    // With 2>&1 cpack's errors land in made_ too, for SetUp to print.
    const Result made = Shell(std::string(CHITALKA_CPACK) + " -G DEB --config " +
                            CHITALKA_BUILD_DIR "/CPackConfig.cmake -B " +
                            scratch_->path().string() + " 2>&1");
    made_ = made.out;
    for (const auto& entry : fs::directory_iterator(scratch_->path())) {
      if (entry.path().extension() == ".deb") deb_ = new fs::path(entry.path());
    }
    // Returns without a failure of its own: SetUp finds deb_ still null and stops each test.
    if (deb_ == nullptr) return;
    root_ = new fs::path(scratch_->path() / "root");
    Shell("dpkg -x " + deb_->string() + " " + root_->string());
  }
  static void TearDownTestSuite() {
    delete deb_;
    delete root_;
    delete scratch_;
    // Back to null, so that a repeated run of the suite in the same process cannot take the
    // deleted path for a new package.
    deb_ = root_ = nullptr;
    scratch_ = nullptr;
  }
  // A fatal failure here keeps the test body from running, so the tests use deb_ and root_ without
  // checking them.
  void SetUp() override { ASSERT_NE(deb_, nullptr) << "cpack made no package:\n" << made_; }

  // Cuts the newline dpkg-deb puts after the value, so that values compare exactly. If nothing but
  // newlines came, find_last_not_of gives npos, npos + 1 wraps to 0, and the result is empty.
  static std::string Field(const char* name) {
    const Result r = Shell("dpkg-deb -f " + deb_->string() + " " + name);
    EXPECT_EQ(r.status, 0) << name;
    return r.out.substr(0, r.out.find_last_not_of('\n') + 1);
  }

  static inline ScratchDir* scratch_ = nullptr;
  static inline fs::path* deb_ = nullptr;
  static inline fs::path* root_ = nullptr;
  static inline std::string made_;
};

TEST_F(PackageTest, IsNamedForItsVersionAndArchitecture) {
  const std::string arch = Lines(Shell("dpkg --print-architecture").out).at(0);
  EXPECT_EQ(deb_->filename().string(), "chitalka_" CHITALKA_VERSION "_" + arch + ".deb");
  EXPECT_EQ(Field("Package"), "chitalka");
  EXPECT_EQ(Field("Version"), CHITALKA_VERSION);
  EXPECT_EQ(Field("Architecture"), arch);
  // What dpkg-shlibdeps found the programs need: the C library and terminfo at least.
  const std::string depends = Field("Depends");
  EXPECT_NE(depends.find("libc6"), std::string::npos) << depends;
  EXPECT_NE(depends.find("libtinfo6"), std::string::npos) << depends;
  EXPECT_FALSE(Field("Description").empty());
}

TEST_F(PackageTest, HoldsTheProgramsTheirManualPagesTheSampleBookAndTheDocuments) {
  const Result listing = Shell("dpkg-deb -c " + deb_->string());
  ASSERT_EQ(listing.status, 0);
  std::vector<std::string> files;
  for (const std::string& line : Lines(listing.out)) {
    if (line.empty() || line[0] == 'd') continue;  // directories
    // A listing line gives mode, owner, size and time before the path, so the path is taken from
    // the first "./" on. A line without one makes substr throw, which fails the test.
    files.push_back(line.substr(line.find("./")));
  }
  // binary_search below needs the names in order.
  std::sort(files.begin(), files.end());
  const std::vector<std::string> expected = {
      "./usr/bin/chitalka",
      "./usr/bin/chitalka-index",
      "./usr/share/doc/chitalka/README.md",
      "./usr/share/doc/chitalka/copyright",
      "./usr/share/doc/chitalka/sample/curs.dat",
      "./usr/share/doc/chitalka/sample/head.txt",
      "./usr/share/doc/chitalka/sample/kniga.md",
      "./usr/share/doc/chitalka/sample/kniga.txt",
      "./usr/share/man/man1/chitalka-index.1.gz",
      "./usr/share/man/man1/chitalka.1.gz",
      "./usr/share/man/ru/man1/chitalka-index.1.gz",
      "./usr/share/man/ru/man1/chitalka.1.gz",
  };
  for (const std::string& file : expected) {
    EXPECT_TRUE(std::binary_search(files.begin(), files.end(), file)) << file << "\n"
                                                                      << listing.out;
  }
  // Nothing of the build's own: no tests, benchmarks or libraries.
  for (const std::string& file : files) {
    // This looks at where a file lies, not at its name: one under usr/share that the list above
    // lacks still passes.
    EXPECT_TRUE(file.starts_with("./usr/bin/chitalka") || file.starts_with("./usr/share/"))
        << file;
  }
  EXPECT_NE(ReadBytes(*root_ / "usr/share/doc/chitalka/copyright").find("MIT License"),
            std::string::npos);
}

TEST_F(PackageTest, ProgramsAreStrippedAndManualPagesReadable) {
  for (const char* program : {"chitalka", "chitalka-index"}) {
    const std::string type = Shell("file -b " + (*root_ / "usr/bin" / program).string()).out;
    EXPECT_NE(type.find("ELF"), std::string::npos) << program << ": " << type;
    // For a program with its symbols file says ", not stripped", so the comma and space must be
    // part of the search: "stripped" alone would match both.
    EXPECT_NE(type.find(", stripped"), std::string::npos) << program << ": " << type;
  }
  const Result english = Shell("zcat " + (*root_ / "usr/share/man/man1/chitalka.1.gz").string());
  EXPECT_EQ(english.status, 0);
  EXPECT_NE(english.out.find(".SH EXIT STATUS"), std::string::npos);
  const Result russian =
      Shell("zcat " + (*root_ / "usr/share/man/ru/man1/chitalka.1.gz").string());
  EXPECT_EQ(russian.status, 0);
  EXPECT_NE(russian.out.find(".SH \"КОД ЗАВЕРШЕНИЯ\""), std::string::npos);
}

TEST_F(PackageTest, TheUnpackedReaderOpensThePackagedSampleBook) {
  const fs::path sample = *root_ / "usr/share/doc/chitalka/sample";
  const std::string head = ReadBytes(sample / "head.txt");
  // The first line of head.txt, up to its carriage return, turned from code page 866 into the
  // UTF-8 the terminal is searched for.
  const std::string first_title = console::Cp866TextToUtf8(head.substr(0, head.find('\r')));
  ASSERT_FALSE(first_title.empty());

  e2e::PtyOptions options;
  options.argv = {(*root_ / "usr/bin/chitalka").string(), "kniga.txt"};
  // The book is named by a relative path, so the reader has to start in the sample's directory.
  options.cwd = sample.string();
  e2e::PtyTerminal t;
  ASSERT_TRUE(t.Start(options)) << t.Error();
  ASSERT_TRUE(t.WaitForText(first_title)) << t.Dump();
  ASSERT_TRUE(t.SendKey(e2e::Key::kEscape));
  const std::optional<e2e::ExitStatus> status = t.WaitExit();
  ASSERT_TRUE(status) << t.Dump();
  EXPECT_EQ(*status, (e2e::ExitStatus{true, 0, 0})) << e2e::ToString(*status);

  // Here the output is a pipe, not a terminal, and all of it is compared, the final newline
  // included.
  EXPECT_EQ(Shell((*root_ / "usr/bin/chitalka").string() + " --version").out,
            "chitalka " CHITALKA_VERSION "\n");
}

// The options a manual page names (\-\-name), sorted and once each.
std::vector<std::string> OptionsIn(const std::string& page) {
  std::vector<std::string> options;
  // For "\-\-help," the name starts 4 characters after the match and ends at the comma, giving
  // "help".
  for (size_t at = 0; (at = page.find("\\-\\-", at)) != std::string::npos;) {
    size_t end = at + 4;
    // The cast matters for the Russian pages: isalnum is undefined for the negative values that
    // bytes above 127 have where char is signed.
    while (end < page.size() && (std::isalnum(static_cast<unsigned char>(page[end])) ||
                                 page[end] == '-')) {
      ++end;
    }
    if (end > at + 4) options.push_back(page.substr(at + 4, end - at - 4));
    // At least 4 past the match even when no name follows, so the search moves on each time.
    at = end;
  }
  std::sort(options.begin(), options.end());
  // unique drops only neighbouring duplicates, hence the sort before it.
  options.erase(std::unique(options.begin(), options.end()), options.end());
  return options;
}

// Subsections (.SS) do not count.
size_t SectionsIn(const std::string& page) {
  size_t count = 0;
  for (const std::string& line : Lines(page)) count += line.starts_with(".SH ") ? 1 : 0;
  return count;
}

// The Russian pages say what the English ones say: as many sections, and the same options.
TEST(ManualPagesTest, TheRussianPagesKeepUpWithTheEnglishOnes) {
  for (const char* page : {"chitalka.1", "chitalka-index.1"}) {
    const fs::path man = fs::path(CHITALKA_SOURCE_DIR) / "man";
    const std::string english = ReadBytes(man / page);
    const std::string russian = ReadBytes(man / "ru" / page);
    ASSERT_FALSE(russian.empty()) << page;
    EXPECT_EQ(SectionsIn(russian), SectionsIn(english)) << page;
    EXPECT_EQ(OptionsIn(russian), OptionsIn(english)) << page;
    // The second line of each page must be its .TH line. The search for a space starts at 4, past
    // ".TH ", so ".TH CHITALKA 1" is cut at 12 to ".TH CHITALKA"; what follows the name may differ
    // between the languages.
    EXPECT_EQ(Lines(russian).at(1).substr(0, Lines(russian).at(1).find(' ', 4)),
              Lines(english).at(1).substr(0, Lines(english).at(1).find(' ', 4)))
        << page << ": the .TH line names another page";
  }
}

}  // namespace
}  // namespace package
