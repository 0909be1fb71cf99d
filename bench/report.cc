// Medians, verdicts and the printed table of the benchmark.
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bench {
namespace {

// The smallest step a unit is shown and compared in.
double Resolution(Unit unit) {
  // The steps match the decimals Format prints, so two medians that look alike in the table also
  // compare as equal in Judge's kAtMostOther. A new unit needs an entry here, in Format and in
  // UnitName.
  switch (unit) {
    case Unit::kBytes:
      return 1;
    case Unit::kMillis:
      return 0.01;
    case Unit::kSeconds:
      return 0.001;
    case Unit::kMib:
      return 0.01;
    case Unit::kFactor:
    case Unit::kWakeUps:
      return 0.01;
    case Unit::kMicros:
      return 0.1;
    case Unit::kCount:
      return 1;
  }
  return 1;
}

std::string Format(std::optional<double> value, Unit unit) {
  // A median that does not exist, from a row without values, is shown as a dash.
  if (!value) return "-";
  char text[32];
  switch (unit) {
    case Unit::kBytes:
    case Unit::kCount:
      std::snprintf(text, sizeof text, "%.0f", *value);
      break;
    case Unit::kMicros:
      std::snprintf(text, sizeof text, "%.1f", *value);
      break;
    case Unit::kSeconds:
      std::snprintf(text, sizeof text, "%.3f", *value);
      break;
    case Unit::kMillis:
    case Unit::kMib:
    case Unit::kFactor:
    case Unit::kWakeUps:
      std::snprintf(text, sizeof text, "%.2f", *value);
      break;
  }
  return text;
}

const char* UnitName(Unit unit) {
  switch (unit) {
    case Unit::kBytes:
      return "B";
    case Unit::kMillis:
      return "ms";
    case Unit::kSeconds:
      return "s";
    case Unit::kMib:
      return "MiB";
    case Unit::kFactor:
      return "x";
    case Unit::kMicros:
      return "us";
    case Unit::kCount:
      return "instructions";
    case Unit::kWakeUps:
      return "wake-ups";
  }
  return "";
}

std::string RatioText(std::optional<double> chitalka, std::optional<double> other, Unit unit) {
  if (!chitalka || !other) return "-";
  double step = Resolution(unit);
  // An `other` that rounds to zero steps is not divided by. With milliseconds, 0.003 against 0.004
  // gives "=", and 0.02 against 0.004 gives "inf".
  if (std::round(*other / step) == 0) return std::round(*chitalka / step) == 0 ? "=" : "inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", *chitalka / *other);
  return text;
}

const char* VerdictText(Verdict verdict) {
  switch (verdict) {
    case Verdict::kPass:
      return "pass";
    case Verdict::kFail:
      return "FAIL";
    case Verdict::kInfo:
      return "";
    case Verdict::kNoData:
      return "no data";
  }
  return "";
}

}  // namespace

std::optional<double> Median(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  // `values` is a copy, so sorting it leaves the caller's runs in the order FormatRuns prints
  // them.
  std::sort(values.begin(), values.end());
  size_t mid = values.size() / 2;
  if (values.size() % 2 == 1) return values[mid];
  // For an even count the two middle values are averaged: 4, 1, 3, 2 sort to 1, 2, 3, 4, `mid` is
  // 2, and the median is (2 + 3) / 2 = 2.5.
  return (values[mid - 1] + values[mid]) / 2;
}

Verdict Judge(const Row& row) {
  std::optional<double> chitalka = Median(row.chitalka);
  std::optional<double> other = Median(row.other);
  // Comes before the check for missing data, so a row shown for comparison only has an empty
  // result even without values.
  if (row.goal == Goal::kInfo) return Verdict::kInfo;
  if (!chitalka) return Verdict::kNoData;
  double step = Resolution(row.unit);
  switch (row.goal) {
    case Goal::kAtMostOther:
      if (!other) return Verdict::kNoData;
      // Both sides are compared in whole steps, so noise below the resolution cannot fail a row:
      // 1.234 ms against 1.231 ms is 123 steps against 123, a pass.
      return std::round(*chitalka / step) <= std::round(*other / step) ? Verdict::kPass
                                                                       : Verdict::kFail;
    case Goal::kRatioAtMost:
      if (!other) return Verdict::kNoData;
      // Multiplied out instead of divided, so an `other` of zero needs no special case. Neither
      // side is rounded here.
      return *chitalka <= row.limit * *other ? Verdict::kPass : Verdict::kFail;
    case Goal::kAtMost:
      // Held to the fixed limit alone, unrounded; `other` may be missing or larger without
      // changing the verdict.
      return *chitalka <= row.limit ? Verdict::kPass : Verdict::kFail;
    case Goal::kInfo:
      break;
  }
  return Verdict::kInfo;
}

std::string FormatTable(const std::vector<Row>& rows, bool markdown) {
  std::vector<std::vector<std::string>> cells = {
      {"measure", "chitalka", "less / wc -l", "ratio", "goal", "result"}};
  for (const Row& row : rows) {
    std::optional<double> chitalka = Median(row.chitalka);
    std::optional<double> other = Median(row.other);
    std::string other_text = Format(other, row.unit);
    // The column is headed for less and wc -l, so a value from anything but less carries its
    // program's name, as in "12.00 (before)".
    if (other && row.other_name != "less") other_text += " (" + row.other_name + ")";
    cells.push_back({row.label + ", " + UnitName(row.unit), Format(chitalka, row.unit),
                     row.other_name.empty() ? "-" : other_text,
                     RatioText(chitalka, other, row.unit), row.goal_text, VerdictText(Judge(row))});
  }
  std::string out;
  if (markdown) {
    for (size_t r = 0; r < cells.size(); ++r) {
      out += "|";
      for (const auto& cell : cells[r]) out += " " + cell + " |";
      out += "\n";
      // Markdown wants this line right after the header; the three number columns are aligned to
      // the right.
      if (r == 0) out += "|---|---:|---:|---:|---|---|\n";
    }
    return out;
  }
  // Widths in characters, not bytes: the labels and goals may hold non-ASCII signs.
  auto width = [](const std::string& s) {
    return static_cast<size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
  };
  std::vector<size_t> widths(cells[0].size(), 0);
  for (const auto& line : cells) {
    for (size_t c = 0; c < line.size(); ++c) widths[c] = std::max(widths[c], width(line[c]));
  }
  for (const auto& line : cells) {
    std::string text;
    for (size_t c = 0; c < line.size(); ++c) {
      // Never negative, since each width is the maximum over the same cells.
      std::string pad(widths[c] - width(line[c]), ' ');
      // Columns 1 to 3 are the two medians and the ratio; they are padded on the left so that the
      // digits line up.
      bool numeric = c >= 1 && c <= 3;
      text += numeric ? pad + line[c] : line[c] + pad;
      if (c + 1 < line.size()) text += "  ";
    }
    // An empty result leaves padding at the end of the line, which is cut here. For a line of
    // blanks alone, npos + 1 is 0 and everything goes.
    text.erase(text.find_last_not_of(' ') + 1);
    out += text + "\n";
  }
  return out;
}

std::string FormatRuns(const std::vector<Row>& rows) {
  std::string out;
  auto list = [](const std::vector<double>& values, Unit unit) {
    std::string text;
    for (double v : values) {
      if (!text.empty()) text += ' ';
      text += Format(v, unit);
    }
    // A program without a single value still gets its place in the line, marked by a dash.
    return text.empty() ? std::string("-") : text;
  };
  for (const Row& row : rows) {
    out += row.label + ", " + UnitName(row.unit) + ": chitalka " + list(row.chitalka, row.unit);
    // An empty `other_name` means the row has nothing to compare with, and the second list is left
    // out.
    if (!row.other_name.empty()) out += "; " + row.other_name + " " + list(row.other, row.unit);
    out += "\n";
  }
  return out;
}

}  // namespace bench
