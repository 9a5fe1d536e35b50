// What the analysis chart tests share: an analysis written by the program itself (a strategy run
// over generated securities, then its Detailed Analysis), small analysis folders written with the
// program's own row and detail-file writers, and the series a recording surface was given, read
// back from its log.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ExternalTool.h"
#include "analysis/DetailedAnalysisRun.h"
#include "analysis/EquityDetailFile.h"
#include "analysis/ReportRecords.h"
#include "analysis/ReportRows.h"
#include "charts/RecordingChart.h"
#include "core/AppState.h"
#include "core/Dates.h"
#include "core/FixedText.h"
#include "core/Numbers.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "core/JobRequests.h"
#include "db/ScopedDatabases.h"
#include "db/TableEngine.h"
#include "run/CombinationBuilder.h"
#include "run/GeneratedSymbols.h"
#include "run/ResultsTestSupport.h"
#include "run/StrategyRunJob.h"
#include "run/TradeSettings.h"
#include "shell/SystemValues.h"
#include "support/TestDataFolder.h"
#include "viewer/AnalysisCharts.h"

namespace mv::test {

// Distinct value colours per slot, so that a test can tell which slot and which value colour a
// series took: slot s has value colour k = 0x0100 * s + k, background 0x10000 + s, foreground
// 0x20000 + s, grid 0x30000 + s, gradient top 0x40000 + s and bottom 0x50000 + s, the flags
// alternating with the slot and the scale on the left for odd slots.
inline int32_t SlotValueColour(int32_t slot, int k) { return 0x0100 * slot + k; }
inline void InstallDistinctSlots() {
  ChangeSystemValues([](SystemValues& v) {
    for (int32_t s = 0; s < kAnalysisCharts; ++s) {
      int32_t* x = v.AnalysisCharts[s].value;
      x[0] = 0x10000 + s;
      x[1] = 0x20000 + s;
      x[2] = 0x30000 + s;
      x[3] = 0x40000 + s;
      x[4] = 0x50000 + s;
      x[5] = 0x60000 + s;
      for (int k = 1; k <= 4; ++k) x[5 + k] = SlotValueColour(s, k);
      for (int f = 10; f <= 14; ++f) x[f] = (s + f) % 2;
      x[15] = s % 2;
    }
  });
}

// One series as a recording surface was given it.
struct DrawnSeries {
  int type = 0, panel = 0, weight = 0, prop2 = -1;
  int32_t colour = -1;
  std::vector<DayNumber> days;        // the day of each point's x
  std::vector<double> values;         // exact, read back by record
  std::map<int, int32_t> barColours;  // record -> colour
};

// The arguments of a logged call "name(a, b, c)".
inline std::vector<std::string> CallArguments(const std::string& line, const std::string& name) {
  std::vector<std::string> args;
  if (line.rfind(name + "(", 0) != 0) return args;
  const size_t close = line.find(')', name.size());
  std::string inner = line.substr(name.size() + 1, close - name.size() - 1);
  size_t from = 0;
  for (;;) {
    const size_t comma = inner.find(", ", from);
    args.push_back(inner.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) break;
    from = comma + 2;
  }
  return args;
}

// Every series of the surface's log since its last clearAll, by name, with the order they were
// added in `order`.
inline std::map<std::string, DrawnSeries> DrawnSeriesOf(const RecordingSurface& surface,
                                                        std::vector<std::string>* order = nullptr) {
  std::map<std::string, DrawnSeries> drawn;
  std::vector<std::string> names;
  std::string current;
  const std::vector<std::string> calls = surface.calls;
  for (const std::string& line : calls) {
    if (line == "clearAll()") {
      drawn.clear();
      names.clear();
    } else if (auto a = CallArguments(line, "addSeries"); a.size() == 3) {
      current = a[0];
      names.push_back(current);
      drawn[current].type = std::atoi(a[1].c_str());
      drawn[current].panel = std::atoi(a[2].c_str());
    } else if (auto c = CallArguments(line, "setSeriesColor"); c.size() == 2) {
      drawn[c[0]].colour = static_cast<int32_t>(std::atol(c[1].c_str()));
    } else if (auto w = CallArguments(line, "setSeriesWeight"); w.size() == 2) {
      drawn[w[0]].weight = std::atoi(w[1].c_str());
    } else if (auto p = CallArguments(line, "setProp2"); p.size() == 1 && !current.empty()) {
      drawn[current].prop2 = std::atoi(p[0].c_str());
    } else if (auto pt = CallArguments(line, "appendPoint"); pt.size() == 3) {
      drawn[pt[0]].days.push_back(static_cast<DayNumber>(std::floor(std::strtod(pt[1].c_str(), nullptr))));
    } else if (auto bc = CallArguments(line, "setBarColor"); bc.size() == 3) {
      drawn[bc[1]].barColours[std::atoi(bc[0].c_str())] = static_cast<int32_t>(std::atol(bc[2].c_str()));
    }
  }
  for (auto& [name, series] : drawn) {
    for (size_t r = 1; r <= series.days.size(); ++r) series.values.push_back(surface.pointValue(name, static_cast<int>(r)));
  }
  if (order) *order = names;
  return drawn;
}

inline std::vector<DateInt> DatesOf(const DrawnSeries& series) {
  std::vector<DateInt> dates;
  for (DayNumber d : series.days) dates.push_back(DayNumberToDateInt(d));
  return dates;
}

// Builds a chart of a kind on a recording surface as the window does.
struct ChartRun {
  RecordingSurface surface;
  AnalysisWindowState state;
  int result = -1;
  void Build(const std::string& folder, int32_t reportKind, int32_t chartKind, int32_t size, int dpiY = 96) {
    surface.calls.clear();
    state.folder = folder;
    state.chartKind = chartKind;
    AnalysisChartJob job;
    job.surface = &surface;
    job.state = &state;
    job.reportKind = reportKind;
    job.portfolioSize = size;
    job.dpiY = dpiY;
    result = BuildAnalysisChart(job);
  }
};

// A Detailed Analysis written by the program: a strategy run over generated securities stores its
// result row, then the analysis of that row runs. Sizes 1 and 5; the benchmark is one of the
// securities.
class WrittenAnalysis {
 public:
  static constexpr int32_t kFirstDate = 20150102;
  static constexpr int kBars = 3 * 365 + 200;
  static constexpr int32_t kStrategyIdent = 7;

  void SetUp(const char* benchmark = "S2") {
    ResetJobFlags();
    for (TableType t : {TABLE_SYM, TABLE_GRS, TABLE_EXC, TABLE_FPM, TABLE_PGP, TABLE_CFG}) Create(SecuritiesDb, t);
    for (TableType t : {TABLE_STR, TABLE_PGP, TABLE_CFG}) Create(SystemDb, t);
    for (TableType t : {TABLE_CFG, TABLE_ITR}) Create(ResultsDb, t);
    securities_ = std::make_unique<GeneratedSecurities>();
    securities_->Make(databases_, 6, kBars, kFirstDate);
    savedResultsPath_ = ResultsPath;
    savedDatabase_ = Database;
    ResultsPath = databases_.str() + "results/";
    Database = "Default";
    PutStrategy("Cross", kStrategyIdent, "mov(close,5,s) > mov(close,20,s)", "mov(close,5,s) < mov(close,20,s)", "");
    std::memcpy(CurrentTradeSettings.PortfolioSizeFlags, "1000100000000000000000", kPortfolioSizeFlagCount + 1);
    CurrentTradeSettings.MonteCarloIterations = 100;
    CopyFixedText(CurrentTradeSettings.BenchmarkSymbol, benchmark);

    StrategyJobRequest job;
    job.name = "Cross";
    job.setupKind = RUN_STRATEGY;
    job.setupIdent = kStrategyIdent;
    job.sectorIdent = kSectorAllAsOne;
    job.utilization = 100;
    job.lastField = 1;
    JobDoneEvent.Reset();
    CurrentJobRequest = &job;
    RunStrategyJob();
    CurrentJobRequest = nullptr;
    ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
    const auto rows = StoredResultRows();
    ASSERT_EQ(rows.size(), 1u);
    ident = rows.front().ident;
    ResetJobFlags();
    DetailedAnalysisRequest request;
    request.CombinationIdent = ident;
    request.Nested = 1;
    ASSERT_EQ(RunDetailedAnalysisRequest(request), 0) << JobErrorText.Get();
    folder = GetDetailFolder(ident, 0);
    ASSERT_TRUE(std::filesystem::exists(folder + "eqf5.csv"));
  }
  void TearDown() {
    ResultsPath = savedResultsPath_;
    Database = savedDatabase_;
    securities_.reset();
    ResetJobFlags();
  }

  int32_t ident = 0;
  std::string folder;

 private:
  TestDataFolder dataFolder_;
  ScopedDatabases databases_;
  std::unique_ptr<GeneratedSecurities> securities_;
  std::string savedResultsPath_, savedDatabase_;
};

// The series of equity_chart_reference.py for each detail file (one run of python for them all),
// by file and name.
using ReferenceMap = std::map<std::string, std::vector<std::string>>;
inline std::map<std::string, ReferenceMap> ReferenceSeries(const std::vector<std::string>& files, DateInt first,
                                                           DateInt last, double start) {
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   std::string(MV_SOURCE_DIR) + "/tests/viewer_charts/equity_chart_reference.py",
                                   std::to_string(first), std::to_string(last), FormatFixed(start, 6)};
  argv.insert(argv.end(), files.begin(), files.end());
  const auto result = xbase::test::RunTool(argv);
  EXPECT_EQ(result.status, 0) << result.output;
  std::map<std::string, ReferenceMap> series;
  std::istringstream lines(result.output);
  std::string line, file;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string name, word;
    words >> name;
    if (name == "FILE") {
      file = line.substr(5);  // the rest of the line: a path may hold blanks
      continue;
    }
    while (words >> word) series[file][name].push_back(word);
  }
  return series;
}
inline std::vector<double> Numbers(const std::vector<std::string>& words) {
  std::vector<double> values;
  for (const std::string& w : words) values.push_back(std::strtod(w.c_str(), nullptr));
  return values;
}
inline std::vector<DateInt> Dates(const std::vector<std::string>& words) {
  std::vector<DateInt> dates;
  for (const std::string& w : words) dates.push_back(static_cast<DateInt>(std::atol(w.c_str())));
  return dates;
}

// An analysis folder made by hand with the program's writers: table dta with the settings row
// (first and last day, benchmark) and the starting equity of size 1, and the fixed equity detail
// file of size 1 from the given lines (date, description, cash, realized, unrealized).
struct DetailLine {
  DateInt date;
  const char* description;  // "B" for a balance row
  double cash, realized, unrealized;
};
inline void WriteAnalysisFolder(const std::string& folder, DateInt first, DateInt last, double start,
                                const std::vector<DetailLine>& lines, const char* benchmark = "",
                                bool withSettingsRow = true) {
  std::filesystem::create_directories(folder);
  TableHandle handle;
  ASSERT_EQ(SetTableDirectory(&handle, folder), 0);
  std::string path, text, error;
  ASSERT_EQ(BuildTablePath(&handle, TABLE_DTA, &path), 0);
  ASSERT_EQ(CreateCatalogueTable(path, TABLE_DTA), 0);
  if (withSettingsRow) {
    auto settings = std::make_unique<RunSettingsRecord>();
    std::memset(static_cast<void*>(settings.get()), 0, sizeof *settings);
    settings->FirstDay = DateIntToDayNumber(first);
    settings->LastDay = DateIntToDayNumber(last);
    CopyFixedText(settings->BenchmarkSymbol, benchmark);
    ASSERT_EQ(WriteSettingsRow(*settings, text), 0);
    ASSERT_EQ(InsertReportRow(&handle, {REPORT_RUN_SETTINGS, 0, 0, 0}, text, &error), 0) << error;
  }
  auto report = std::make_unique<ReportRecord>();
  std::memset(static_cast<void*>(report.get()), 0, sizeof *report);
  report->InitEquity = start;
  ASSERT_EQ(WriteReportRecordRow(*report, text), 0);
  ASSERT_EQ(InsertReportRow(&handle, {REPORT_EQUITY_FIXED, 0, 0, 1}, text, &error), 0) << error;
  EquityDetailFile file;
  ASSERT_EQ(file.Open(folder + EquityDetailFile::FileName(false, 1)), 0);
  for (const DetailLine& l : lines) {
    EquityAccountColumns account;
    account.Cash = l.cash;
    account.ClosedEquity = l.realized;
    account.Equity = l.unrealized;
    if (std::string(l.description) == "B") {
      file.WriteBalanceRow(l.date, account);
    } else {
      file.WriteTradeRow(l.date, l.description, 1000.0, std::nullopt, account, 1);
    }
  }
  file.Close();
}

}  // namespace mv::test
