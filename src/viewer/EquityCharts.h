// The charts of the fixed and variable equity reports, drawn from the equity detail file of one
// portfolio size ("eqf%d.csv" fixed, "eqv%d.csv" variable) and the analysis's dta rows: the
// equity lines with their starting-equity and benchmark lines, the equity curve with cash, the
// position count and the drawdowns, the underwater curve, and the monthly, quarterly and annual
// net profit.
//
// Columns of a detail line used here (from 1): 1 the date, 2 the description ("Buy ...",
// "Sell ...", "Sell Short ...", "Buy Cover ..." for trades), 5 the cash, 8 the realized equity,
// 9 the unrealized equity (open positions valued).
//
// Each file is read once from its start in one streaming pass: the day loop looks one line ahead
// to leave the first line of a later day for that day, and never goes back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Dates.h"
#include "core/Files.h"
#include "db/TableHandle.h"
#include "viewer/AnalysisCharts.h"

namespace mv {

// A detail file line by line, each split at its commas, with one line of look-ahead.
class DetailFileReader {
 public:
  DetailFileReader() = default;
  ~DetailFileReader();
  DetailFileReader(const DetailFileReader&) = delete;
  DetailFileReader& operator=(const DetailFileReader&) = delete;

  // 0 open, 1 it cannot be opened (a missing file).
  int Open(const std::string& path);
  // Whether a line is waiting; false at the end of the file.
  bool More();
  // The waiting line's date (column 1), its fields (from 0; views valid until Drop) and the
  // number in a column (from 1, as the file's layout counts; 0 for an empty, missing or
  // unreadable field).
  DateInt Date() const { return date_; }
  const std::vector<std::string_view>& Fields() const { return fields_; }
  double Number(size_t column) const;
  // Takes the waiting line; the next More reads the next one.
  void Drop() { waiting_ = false; }

 private:
  FilePtr file_;
  char* line_ = nullptr;
  size_t capacity_ = 0;
  bool waiting_ = false;
  DateInt date_ = 0;
  std::vector<std::string_view> fields_;
};

// The settings row of the analysis (dta row 18): its first and last day and the benchmark.
struct DetailSettings {
  DayNumber firstDay = 0;
  DayNumber lastDay = 0;
  std::string benchmark;  // empty when none
};
// 0 with the row read, 1 when it is missing (then all empty).
int ReadDetailSettings(TableHandle* handle, DetailSettings& settings);
// 0 with both days set, or 1 with both 0 when the row is missing.
int ReadDetailDateRange(TableHandle* handle, DayNumber* firstDay, DayNumber* lastDay);
// The starting equity of the fixed equity report of portfolio index `index` (size - 1): the row
// (16, 0, 0, index + 1) read into `value`; a missing row leaves `value` unchanged. Returns 0.
int ReadStartingEquity(TableHandle* handle, int32_t portfolioIndex, double* value);

// The equity detail file of a report kind (0 fixed, 1 variable) and portfolio size.
std::string EquityDetailPath(const std::string& folder, int32_t reportKind, int32_t portfolioSize);

// The builders. Each records its slot in the job's state and returns 0, or 1 when the file or
// the dta row it needs is missing (then it draws nothing).
// Kinds 1, 2, 3, 6, 16 and 17 (slots 0, 1, 4, 2, 3, 11); any other kind draws nothing and
// records no slot.
int BuildEquityChart(const AnalysisChartJob& job);
// Kind 12, slot 10.
int BuildUnderwaterChart(const AnalysisChartJob& job);
// Kinds 13 and 14 (slot 8), 21 and 22 (slot 13), 18 and 19 (slot 12); flag 0 realized, 1
// unrealized equity.
int BuildMonthlyProfitChart(const AnalysisChartJob& job, int32_t flag);
int BuildQuarterlyProfitChart(const AnalysisChartJob& job, int32_t flag);
int BuildAnnualProfitChart(const AnalysisChartJob& job, int32_t flag);

}  // namespace mv
