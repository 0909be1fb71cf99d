/*
 * Builds archives in memory with ZipOf and checks what ZipArchive makes of them whole, cut short
 * or damaged. Open judges the archive's structure, while damage inside one member shows only at
 * Read. The archive reads from the bytes it was given, so the tests that go on to Read keep the
 * zip string in a local declared before it.
 */
#include "index/zip_archive.h"

#include <gtest/gtest.h>

#include "index/test_util.h"

namespace book {
namespace {

using testing_util::ZipOf;

TEST(ZipArchiveTest, ReadsItsMembersByName) {
  const std::string text(5000, 'x');
  const std::string zip = ZipOf({{"mimetype", "application/epub+zip"}, {"a/b.txt", text}});
  std::string failure;
  const std::optional<ZipArchive> archive = ZipArchive::Open(zip, failure);
  ASSERT_TRUE(archive.has_value()) << failure;
  EXPECT_EQ(archive->Names(), (std::vector<std::string>{"mimetype", "a/b.txt"}));
  EXPECT_TRUE(archive->Has("a/b.txt"));
  EXPECT_FALSE(archive->Has("a/B.txt"));
  EXPECT_EQ(archive->Read("a/b.txt", failure), text);
  EXPECT_EQ(archive->Read("mimetype", failure), "application/epub+zip");
  EXPECT_FALSE(archive->Read("missing", failure).has_value());
  EXPECT_EQ(failure, "not in the archive");
}

TEST(ZipArchiveTest, AnArchiveCutShortSaysSo) {
  const std::string zip = ZipOf({{"mimetype", "application/epub+zip"}, {"a.txt", "text"}});
  std::string failure;
  EXPECT_FALSE(ZipArchive::Open(zip.substr(0, zip.size() / 2), failure).has_value());
  EXPECT_EQ(failure, "its directory of members, at the end, is missing: the file is cut short");
  EXPECT_FALSE(ZipArchive::Open("not an archive at all", failure).has_value());
  EXPECT_EQ(failure, "Not a zip archive");
}

TEST(ZipArchiveTest, ADamagedMemberIsNotReadAsIfWhole) {
  // Letters that do not compress much, so that their data is long.
  std::string text;
  uint32_t seed = 1;
  for (int i = 0; i < 10000; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, so the text is the same on every run. From seed 1 the
    // first step gives 1103527590, whose upper half is 16838; modulo 26 that is 16, the letter
    // 'q'.
    seed = seed * 1103515245 + 12345;
    text += static_cast<char>('a' + (seed >> 16) % 26);
  }
  std::string zip = ZipOf({{"mimetype", "m"}, {"big.txt", text}});
  // The compressed data of big.txt lies after its local header; spoil a byte in its middle.
  const size_t header = zip.find("big.txt");
  ASSERT_NE(header, std::string::npos);
  ASSERT_GT(zip.size(), header + 3000);
  // XOR with a nonzero mask is sure to change the byte. The directory at the end stays intact, so
  // Open still succeeds and Read has to find the damage.
  zip[header + 2000] ^= 0x55;
  std::string failure;
  const std::optional<ZipArchive> archive = ZipArchive::Open(zip, failure);
  ASSERT_TRUE(archive.has_value()) << failure;
  EXPECT_FALSE(archive->Read("big.txt", failure).has_value());
  EXPECT_FALSE(failure.empty());
}

TEST(ZipArchiveTest, RefusesWhatIsNoArchive) {
  for (const std::string& bytes : {std::string("PK\x03\x04 not really"), std::string(100, '\0')}) {
    std::string failure;
    EXPECT_FALSE(ZipArchive::Open(bytes, failure).has_value());
    EXPECT_FALSE(failure.empty());
  }
}

}  // namespace
}  // namespace book
