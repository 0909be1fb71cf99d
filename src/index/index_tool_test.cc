#include "index/index_tool.h"

#include <gtest/gtest.h>

#include <sstream>

#include "index/test_util.h"

namespace book {
namespace {

using namespace std::string_literals;
using testing_util::NamesIn;
using testing_util::ReadBytes;
using testing_util::ScratchDir;
using testing_util::WriteBytes;

// Runs in a scratch directory, since --check reads head.txt and curs.dat from the current one.
class IndexToolTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::current_path(dir_.path()); }
  void TearDown() override { std::filesystem::current_path(previous_); }

  int Run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return RunIndexTool(args, out_, err_);
  }

  const std::filesystem::path previous_ = std::filesystem::current_path();
  ScratchDir dir_;
  std::ostringstream out_;
  std::ostringstream err_;
};

// "Книга" in code page 866.
const std::string kKniga = "\x8A\xAD\xA8\xA3\xA0";

TEST_F(IndexToolTest, MakesTheFilesHereOrInTheOutDirectory) {
  WriteBytes(dir_ / "book.md", "# Книга\ntext\n# B\n");
  const std::string document = kKniga + "\r\ntext\r\nB\r\n";
  const std::string head = kKniga + "\r\nB\r\n";
  const std::string curs = "\x00\x00\x00\x00\x0D\x00\x00\x00\x10\x00\x00\x00"s;

  std::filesystem::create_directory(dir_ / "out");
  ASSERT_EQ(Run({"--out", "out", "book.md"}), kExitOk) << err_.str();
  EXPECT_EQ(ReadBytes(dir_ / "out/book.txt"), document);
  EXPECT_EQ(ReadBytes(dir_ / "out/head.txt"), head);
  EXPECT_EQ(ReadBytes(dir_ / "out/curs.dat"), curs);
  EXPECT_EQ(out_.str(), "out/book.txt, head.txt, curs.dat: 2 chapters, 3 lines\n");
  EXPECT_EQ(err_.str(), "");

  ASSERT_EQ(Run({"book.md"}), kExitOk) << err_.str();
  EXPECT_EQ(ReadBytes(dir_ / "book.txt"), document);
  EXPECT_EQ(ReadBytes(dir_ / "head.txt"), head);
  EXPECT_EQ(ReadBytes(dir_ / "curs.dat"), curs);
  EXPECT_EQ(NamesIn(dir_.path()),
            (std::vector<std::string>{"book.md", "book.txt", "curs.dat", "head.txt", "out"}));
}

TEST_F(IndexToolTest, ReadsCodePage866WhenTold) {
  WriteBytes(dir_ / "old.txt", "# " + kKniga + "\r\n\xAF\r\n");
  std::filesystem::create_directory(dir_ / "out");
  ASSERT_EQ(Run({"--from=cp866", "--out=out", "old.txt"}), kExitOk) << err_.str();
  EXPECT_EQ(ReadBytes(dir_ / "out/old.txt"), kKniga + "\r\n\xAF\r\n");
  EXPECT_EQ(ReadBytes(dir_ / "out/head.txt"), kKniga + "\r\n");
}

TEST_F(IndexToolTest, RefusesToOverwriteWithoutForce) {
  WriteBytes(dir_ / "book.md", "# A\ntext\n");
  WriteBytes(dir_ / "head.txt", "mine\r\n");
  EXPECT_EQ(Run({"book.md"}), kExitRefused);
  EXPECT_EQ(err_.str(), "head.txt: error: already exists; use --force to replace it\n");
  EXPECT_EQ(ReadBytes(dir_ / "head.txt"), "mine\r\n");
  EXPECT_EQ(NamesIn(dir_.path()), (std::vector<std::string>{"book.md", "head.txt"}));

  EXPECT_EQ(Run({"--force", "book.md"}), kExitOk) << err_.str();
  EXPECT_EQ(ReadBytes(dir_ / "head.txt"), "A\r\n");
}

TEST_F(IndexToolTest, WarnsAndRefusesWithFileAndLine) {
  WriteBytes(dir_ / "warned.md", "# A €\ntext\n");
  EXPECT_EQ(Run({"warned.md"}), kExitOk);
  EXPECT_EQ(err_.str(),
            "warned.md:1: warning: replaced by '?', not in code page 866: '€' U+20AC\n");

  WriteBytes(dir_ / "bad.md", "# A\n\n\xE9t\xE9\n");
  EXPECT_EQ(Run({"bad.md"}), kExitRefused);
  EXPECT_EQ(err_.str(),
            "bad.md:3: error: not valid UTF-8 (byte 0xE9 in column 1); for a file in code page "
            "866 use --from cp866\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "bad.txt"));

  EXPECT_EQ(Run({"missing.md"}), kExitRefused);
  EXPECT_TRUE(err_.str().starts_with("missing.md: cannot read: ")) << err_.str();
}

TEST_F(IndexToolTest, ChecksAndWritesNothing) {
  WriteBytes(dir_ / "book.md", "# A\ntext\n# B\nmore\nand more\n");
  ASSERT_EQ(Run({"book.md"}), kExitOk) << err_.str();
  const auto names = NamesIn(dir_.path());

  EXPECT_EQ(Run({"--check", "book.txt"}), kExitOk);
  EXPECT_EQ(out_.str(),
            "book.txt: 2 chapters, 5 lines, the longest chapter 2 \"B\" with 3 lines; "
            "no problems\n");

  WriteBytes(dir_ / "curs.dat", "\x00\x00\x00\x00\x09\x00\x00\x00"s);
  EXPECT_EQ(Run({"--check", "book.txt"}), kExitRefused);
  EXPECT_EQ(out_.str(),
            "curs.dat: 2 offsets, but the 2 titles of head.txt need 3; chapter 2 has no end\n"
            "book.txt: 2 chapters, 5 lines, the longest chapter 1 \"A\" with 2 lines; 1 problem\n");
  EXPECT_EQ(NamesIn(dir_.path()), names);
}

// A title and a document name that would retitle the window and clear the screen if printed as
// they are: their control characters show as '?', code page letters as letters.
TEST_F(IndexToolTest, ChecksWithoutLettingTitlesOrNamesDriveTheTerminal) {
  const std::string name = "x\x1b]0;PWNED\x07\x1b[2J.txt";
  WriteBytes(dir_ / name, "text\r\n");
  WriteBytes(dir_ / "head.txt", kKniga + "\x1b]0;PWNED\x07\x1b[2J\x7f\r\n");
  WriteBytes(dir_ / "curs.dat", "\x00\x00\x00\x00\x06\x00\x00\x00"s);
  EXPECT_EQ(Run({"--check", name}), kExitOk) << out_.str();
  EXPECT_EQ(out_.str(),
            "x?]0;PWNED??[2J.txt: 1 chapter, 1 line, the longest chapter 1 "
            "\"Книга?]0;PWNED??[2J?\" with 1 line; no problems\n");
}

TEST_F(IndexToolTest, CommandLineMistakesAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{}, "no book to make"},
      {{"--check"}, "no document to check"},
      {{"--bogus", "a.md"}, "unknown option '--bogus'"},
      {{"a.md", "--from"}, "option '--from' needs a value"},
      {{"--from", "latin1", "a.md"}, "unknown encoding 'latin1'"},
      {{"--out=", "a.md"}, "option '--out' needs a directory"},
      {{"a.md", "b.md"}, "more than one file"},
      {{"--check", "--force", "a.txt"}, "--check takes no"},
      {{"--check", "--out", "d", "a.txt"}, "--check takes no"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.args), kExitUsage) << c.says;
    EXPECT_TRUE(err_.str().starts_with("chitalka-index: ")) << err_.str();
    EXPECT_NE(err_.str().find(c.says), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("--help"), std::string::npos) << err_.str();
    EXPECT_EQ(out_.str(), "");
  }
  EXPECT_TRUE(NamesIn(dir_.path()).empty());
}

TEST_F(IndexToolTest, HelpAndVersion) {
  EXPECT_EQ(Run({"--help"}), kExitOk);
  EXPECT_TRUE(out_.str().starts_with("Usage: chitalka-index ")) << out_.str();
  for (const char* option : {"--from", "--out", "--force", "--check", "--version"}) {
    EXPECT_NE(out_.str().find(option), std::string::npos) << option;
  }
  EXPECT_EQ(Run({"--version"}), kExitOk);
  EXPECT_TRUE(out_.str().starts_with("chitalka-index ")) << out_.str();
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(out_.str()[15]))) << out_.str();
  EXPECT_TRUE(out_.str().ends_with("\n"));
}

TEST_F(IndexToolTest, ADashSeparatesOptionsFromAFileNamedLikeOne) {
  WriteBytes(dir_ / "--force", "# A\n");
  EXPECT_EQ(Run({"--", "--force"}), kExitOk) << err_.str();
  EXPECT_EQ(ReadBytes(dir_ / "--force.txt"), "A\r\n");
}

}  // namespace
}  // namespace book
