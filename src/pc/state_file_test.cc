// Tests of the state file's handling: its directory, reading with a limit, replacing it whole.
#include "pc/state_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace pc {
namespace {

namespace fs = std::filesystem;

// Gives each test a directory of its own, with a random number in its name so that runs side by
// side are unlikely to meet, and removes it with all it holds afterwards.
class StateFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("chitalka_state_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The stream closes on return, so the bytes are in the file before the code under test opens it.
  static void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  // A file that cannot be opened reads as empty, which still fails a comparison with the non-empty
  // contents expected here.
  static std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
};

TEST(StateDirectoryTest, XdgStateHomeWhenAbsoluteElseHomesLocalState) {
  struct Case {
    const char* xdg;
    const char* home;
    std::optional<std::string> dir;
  } cases[] = {
      {"/s", "/h", "/s/chitalka"},
      {nullptr, "/home/r", "/home/r/.local/state/chitalka"},
      {"", "/home/r", "/home/r/.local/state/chitalka"},
      // A relative XDG_STATE_HOME is no base directory.
      {"state", "/home/r", "/home/r/.local/state/chitalka"},
      {"/s", nullptr, "/s/chitalka"},
      {nullptr, nullptr, std::nullopt},
      {nullptr, "", std::nullopt},
      {"rel", "also/rel", std::nullopt},
  };
  for (const Case& c : cases) {
    // A null pointer must not be streamed as a C string, so an unset value is printed as a word.
    EXPECT_EQ(StateDirectory(c.xdg, c.home), c.dir)
        << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
}

TEST_F(StateFileTest, ReadsAWholeFileWithinItsLimitAndNothingElse) {
  WriteFile(dir_ / "small", "abc\n");
  WriteFile(dir_ / "empty", "");
  // More than ReadFileWithin's 16384-byte buffer, so the whole file takes at least seven reads to
  // put together. With a limit of 100000 the size from fstat already refuses it.
  WriteFile(dir_ / "large", std::string(100001, 'x'));
  fs::create_directory(dir_ / "a_directory");
  // Asserted, because a fifo that was never made would also read as nothing and its case would
  // pass without testing anything.
  ASSERT_EQ(mkfifo((dir_ / "a_fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    size_t limit;
    std::optional<std::string> bytes;
  } cases[] = {
      {"small", 4, "abc\n"},
      {"small", 3, std::nullopt},
      {"empty", 0, ""},
      {"large", 100001, std::string(100001, 'x')},
      {"large", 100000, std::nullopt},
      {"missing", 100, std::nullopt},
      {"a_directory", 100, std::nullopt},
      // Read as a file, a fifo with no writer would wait for one for ever.
      {"a_fifo", 100, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadFileWithin((dir_ / c.name).string(), c.limit), c.bytes) << c.name << " " << c.limit;
  }
}

TEST_F(StateFileTest, ReplaceMakesTheMissingDirectoriesForTheOwnerAlone) {
  const fs::path dir = dir_ / "state" / "chitalka";
  EXPECT_EQ(ReplaceFile(dir.string(), "places", "one\n"), std::nullopt);
  EXPECT_EQ(ReadFile(dir / "places"), "one\n");
  // MakeDirectories makes the parent by calling itself before it makes the last directory, so both
  // levels must carry the owner-only mode.
  for (const fs::path& made : {dir_ / "state", dir}) {
    struct stat st {};
    ASSERT_EQ(stat(made.c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
  }
  struct stat st {};
  ASSERT_EQ(stat((dir / "places").c_str(), &st), 0);
  // mkostemp creates the temporary file with mode 0600, and the rename carries that mode over to
  // the final name.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StateFileTest, ReplaceTakesTheOldFilesPlaceAndLeavesNothingBeside) {
  const fs::path dir = dir_ / "chitalka";
  fs::create_directory(dir);
  // Longer than the new text, so that writing over it in place without truncating would leave a
  // tail and fail the comparison.
  WriteFile(dir / "places", "old and longer than the new\n");
  WriteFile(dir / "other", "kept\n");
  EXPECT_EQ(ReplaceFile(dir.string(), "places", "new\n"), std::nullopt);
  EXPECT_EQ(ReadFile(dir / "places"), "new\n");
  EXPECT_EQ(ReadFile(dir / "other"), "kept\n");
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++files;
  // "places" and "other" alone: a temporary file left behind would make three.
  EXPECT_EQ(files, 2);
}

TEST_F(StateFileTest, AReplaceThatCannotBeMadeSaysWhyAndLeavesWhatWasThere) {
  // A file where a directory should be: no directory can be made there, even by root.
  WriteFile(dir_ / "state", "not a directory\n");
  // MakeDirectories climbs from "chitalka" to "state", finds a plain file there and sets ENOTDIR.
  // The message names the whole directory asked for, which contains the path looked for below.
  const std::optional<std::string> failure =
      ReplaceFile((dir_ / "state" / "chitalka").string(), "places", "new\n");
  ASSERT_TRUE(failure.has_value());
  EXPECT_NE(failure->find((dir_ / "state").string()), std::string::npos) << *failure;
  EXPECT_NE(failure->find("Not a directory"), std::string::npos) << *failure;
  EXPECT_EQ(ReadFile(dir_ / "state"), "not a directory\n");

  // The file's own name taken by a directory: the rename fails, and the new file goes.
  const fs::path dir = dir_ / "chitalka";
  fs::create_directories(dir / "places" / "inside");
  const std::optional<std::string> rename_failure = ReplaceFile(dir.string(), "places", "new\n");
  ASSERT_TRUE(rename_failure.has_value());
  EXPECT_NE(rename_failure->find((dir / "places").string()), std::string::npos) << *rename_failure;
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++entries;
  // Only the directory "places" is left, so the temporary file was unlinked after the failed
  // rename.
  EXPECT_EQ(entries, 1);
  EXPECT_TRUE(fs::is_directory(dir / "places" / "inside"));
}

TEST_F(StateFileTest, AFullPathResolvesLinksAndDotsOrPutsTheNameAfterTheWorkingDirectory) {
  const fs::path old_cwd = fs::current_path();
  // The temporary directory may itself be reached through a link, which realpath would resolve, so
  // the expected paths start from the resolved form.
  const fs::path real = fs::canonical(dir_);
  fs::create_directory(real / "books");
  WriteFile(real / "books" / "kniga.txt", "a\r\n");
  fs::create_symlink(real / "books", real / "link");
  fs::current_path(real / "books");
  EXPECT_EQ(FullPathOf("kniga.txt"), (real / "books" / "kniga.txt").string());
  // From "books", ".." leads to the test's directory and "link" back into "books", so this is the
  // same file by another way.
  EXPECT_EQ(FullPathOf("../link/./kniga.txt"), (real / "books" / "kniga.txt").string());
  EXPECT_EQ(FullPathOf((real / "link" / "kniga.txt").string()),
            (real / "books" / "kniga.txt").string());
  // realpath fails for a missing file, so the name is put after the working directory, while a
  // missing name that starts with a slash comes back as given.
  EXPECT_EQ(FullPathOf("gone.txt"), (real / "books" / "gone.txt").string());
  EXPECT_EQ(FullPathOf("/nowhere/gone.txt"), "/nowhere/gone.txt");
  // The working directory belongs to the whole process: it is put back before TearDown removes the
  // directory it points into. The checks above are EXPECTs, so a failed one still lets this line
  // run.
  fs::current_path(old_cwd);
}

}  // namespace
}  // namespace pc
