// The benchmark's table: one row per measure, the medians of both programs, their ratio and the
// goal it is held to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench {

enum class Unit : uint8_t { kBytes, kMillis, kMicros, kSeconds, kMib, kFactor, kCount, kWakeUps };

enum class Goal : uint8_t {
  kInfo,         // shown for comparison only
  kAtMostOther,  // chitalka's median no larger than the other's, at the unit's resolution
  kRatioAtMost,  // chitalka / other no larger than `limit`
  kAtMost,       // chitalka's median no larger than `limit`, in the row's unit
};

struct Row {
  std::string label;
  Unit unit = Unit::kMillis;
  std::vector<double> chitalka;  // one value per run
  std::vector<double> other;     // the program it is compared with (`other_name`)
  std::string other_name = "less";
  Goal goal = Goal::kInfo;
  double limit = 0;
  std::string goal_text;
};

std::optional<double> Median(std::vector<double> values);

enum class Verdict : uint8_t { kPass, kFail, kInfo, kNoData };
Verdict Judge(const Row& row);

// The table as aligned text, or as Markdown.
std::string FormatTable(const std::vector<Row>& rows, bool markdown);
// Every row's values run by run, one line a row.
std::string FormatRuns(const std::vector<Row>& rows);

}  // namespace bench
