/*
 * Runs ttr_reference.R through Rscript into a temporary folder, reads back its bars.csv and
 * ttr.csv, and turns them into price bars and named series. LoadTtrReference keeps the result in a
 * function-local static, so the script runs at most once per program. A failure is stored as text
 * in the result rather than thrown. AgreeWithReference then compares a computed series with one of
 * those columns, cell by cell.
 */
#include "TtrCrossCheck.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "ExternalTool.h"
#include "support/TestSeams.h"

namespace mv::test {

namespace {

// Splits each line on commas with no quoting and drops a trailing CR. A missing file gives no
// rows, and an empty field after the last comma is not kept.
std::vector<std::vector<std::string>> ReadCsv(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

TtrReference Produce() {
  TtrReference reference;
  TempDir dir;
  const std::string script = std::string(MV_SOURCE_DIR) + "/tests/formula/ttr_reference.R";
  const auto result = xbase::test::RunTool({"Rscript", script, dir.str()});
  if (result.status != 0) {
    reference.failure = "Rscript with TTR is needed (scripts/install-deps): " + result.output;
    return reference;
  }
  const auto bars = ReadCsv(dir.str() + "bars.csv");
  const auto series = ReadCsv(dir.str() + "ttr.csv");
  // Both files carry a header row, so at least one bar is needed, and both must have the same
  // number of rows.
  if (bars.size() < 2 || series.size() != bars.size()) {
    reference.failure = "ttr_reference.R wrote no matching bars.csv and ttr.csv";
    return reference;
  }
  // Row 0 is the header. The columns are date, open, high, low, close and volume, and open
  // interest stays 0.
  for (size_t i = 1; i < bars.size(); ++i) {
    const auto& f = bars[i];
    Prices bar{};
    bar.date = std::stoi(f.at(0));
    bar.open = std::stod(f.at(1));
    bar.high = std::stod(f.at(2));
    bar.low = std::stod(f.at(3));
    bar.close = std::stod(f.at(4));
    bar.volume = std::stoi(f.at(5));
    reference.bars.push_back(bar);
  }
  const auto& names = series[0];
  for (size_t c = 0; c < names.size(); ++c) {
    std::vector<double>& column = reference.columns[names[c]];
    for (size_t i = 1; i < series.size(); ++i) {
      const std::string& text = series[i].at(c);
      // NA cells become NaN so the comparison skips them.
      column.push_back(text == "NA" ? std::numeric_limits<double>::quiet_NaN() : std::stod(text));
    }
  }
  return reference;
}

}  // namespace

const TtrReference& LoadTtrReference() {
  // The static is initialised once, even across threads. A failed run is cached too, so every test
  // sees the same failure.
  static const TtrReference reference = Produce();
  return reference;
}

::testing::AssertionResult AgreeWithReference(const std::vector<double>& ours, const std::vector<double>& theirs,
                                              size_t from, double tolerance, size_t& compared, double smallest) {
  compared = 0;
  if (ours.size() != theirs.size()) {
    return ::testing::AssertionFailure() << ours.size() << " cells against " << theirs.size();
  }
  for (size_t i = from; i < ours.size(); ++i) {
    if (std::isnan(ours[i]) || std::isnan(theirs[i])) continue;
    // The difference is taken relative to the larger magnitude, but never less than smallest. For
    // example, ours 100 and TTR 100.0000001 give 1e-7 / 100 = 1e-9. With smallest 1, the pair
    // 1e-13 and 0 gives 1e-13.
    const double scale = std::max({std::fabs(ours[i]), std::fabs(theirs[i]), smallest});
    // The first bar out of tolerance ends the comparison; compared then holds the bars that agreed
    // before it.
    if (std::fabs(ours[i] - theirs[i]) / scale > tolerance) {
      return ::testing::AssertionFailure() << "bar " << i << ": ours " << ours[i] << ", TTR " << theirs[i];
    }
    ++compared;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace mv::test
