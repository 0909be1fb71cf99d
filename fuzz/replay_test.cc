// Replays every seed and every saved crash input of each fuzz target through its entry function.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "fuzz_targets.h"

namespace fuzz {
namespace {

namespace fs = std::filesystem;

struct Target {
  const char* name;
  int (*run)(const uint8_t* data, size_t size);
};

void PrintTo(const Target& target, std::ostream* os) {
  *os << target.name;
}

const Target kTargets[] = {
    {"console", ConsoleOne}, {"stream", StreamOne},   {"loading", LoadingOne},
    {"decoder", DecoderOne}, {"chapter", ChapterOne}, {"book", BookOne},
    {"xml", XmlOne},         {"search", SearchOne},
};

std::vector<fs::path> InputsIn(const fs::path& dir) {
  std::vector<fs::path> files;
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class FuzzReplayTest : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzReplayTest, SeedsAndRegressionsRunClean) {
  const Target& target = GetParam();
  const fs::path root = fs::path(CHITALKA_SOURCE_DIR) / "fuzz";
  const std::vector<fs::path> seeds = InputsIn(root / "corpus" / target.name);
  ASSERT_FALSE(seeds.empty()) << "no seed inputs in fuzz/corpus/" << target.name;
  std::vector<fs::path> inputs = seeds;
  const std::vector<fs::path> regressions = InputsIn(root / "regressions" / target.name);
  inputs.insert(inputs.end(), regressions.begin(), regressions.end());
  for (const fs::path& path : inputs) {
    // A broken invariant traps: name the input first, so the log says which one.
    std::fprintf(stderr, "replaying %s\n", path.c_str());
    const std::string bytes = ReadAll(path);
    // What a target returns is the fuzzer's to read and always 0: the replay fails by the trap.
    target.run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
}

// The replay above passes only because no invariant trapped; this is what one that breaks does.
TEST(FuzzCheckDeathTest, ABrokenInvariantStopsTheRunNamingIt) {
  const int rows = 25;
  EXPECT_DEATH(FUZZ_CHECK(rows == 24), "invariant broken: rows == 24");
  FUZZ_CHECK(rows == 25);  // one that holds goes on
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplayTest, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fuzz
