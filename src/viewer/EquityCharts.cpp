#include "viewer/EquityCharts.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/types.h>

#include "analysis/ReportRecords.h"
#include "analysis/ReportRows.h"
#include "core/FixedText.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "prices/PriceFile.h"

namespace mv {

namespace {

constexpr int kSymSymbolTag = 1;  // "key1": UPPER(symbol)

// Columns of an equity detail line.
constexpr size_t kColumnDescription = 2;
constexpr size_t kColumnCash = 5;
constexpr size_t kColumnRealized = 8;
constexpr size_t kColumnUnrealized = 9;

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A handle on the analysis folder whose table dta exists; false when there is none, so that no
// open waits for a table that is not there.
bool OpenDetailTables(const std::string& folder, TableHandle* handle) {
  std::string path;
  if (SetTableDirectory(handle, folder) != 0 || BuildTablePath(handle, TABLE_DTA, &path) != 0) return false;
  std::error_code ignored;
  return std::filesystem::is_regular_file(path, ignored);
}

// The starting equity of the job's portfolio size; 0 when the analysis has none.
double StartingEquityOf(const AnalysisChartJob& job) {
  double start = 0;
  TableHandle handle;
  if (OpenDetailTables(job.state->folder, &handle)) (void)ReadStartingEquity(&handle, job.portfolioSize - 1, &start);
  return start;
}

DateInt LastDayOfMonth(int year, int month) {
  const int nextMonth = month == 12 ? 1 : month + 1;
  const int nextYear = month == 12 ? year + 1 : year;
  return DayNumberToDateInt(YmdToDayNumber(nextMonth, 1, nextYear) - 1);
}

// ---- Periods ----

enum class Period { Month, Quarter, Year };

struct EquityPeriod {
  DateInt last = 0;  // the date of the period's last line
  double end = 0;    // that line's equity
};

// The period a date falls in. A period starts where a line's month (quarter, year) differs from
// the line before it; the year is part of the key, so two lines a year apart never share one.
int32_t PeriodKey(DateInt date, Period period) {
  int year = 0, month = 0, day = 0;
  (void)DateIntToYmd(date, year, month, day);
  switch (period) {
    case Period::Month: return year * 12 + month;
    case Period::Quarter: return year * 4 + (month - 1) / 3;
    case Period::Year: return year;
  }
  return 0;
}

std::vector<EquityPeriod> ReadPeriods(DetailFileReader& reader, Period period, size_t column) {
  std::vector<EquityPeriod> periods;
  int32_t key = 0;
  for (; reader.More(); reader.Drop()) {
    const int32_t lineKey = PeriodKey(reader.Date(), period);
    if (periods.empty() || lineKey != key) {
      periods.push_back({});
      key = lineKey;
    }
    periods.back().last = reader.Date();
    periods.back().end = reader.Number(column);
  }
  return periods;
}

// Where the leading zero point of a profit chart lies: before the first period.
DateInt LeadingDate(DateInt first, Period period) {
  int year = 0, month = 0, day = 0;
  (void)DateIntToYmd(first, year, month, day);
  switch (period) {
    case Period::Month: return month == 1 ? LastDayOfMonth(year - 1, 12) : LastDayOfMonth(year, month - 1);
    case Period::Year: return (year - 1) * 10000 + 1231;
    case Period::Quarter:
      if ((month - 1) % 3 == 0) {
        // Three months back: the last day of October of the year before for January.
        return month <= 3 ? LastDayOfMonth(year - 1, month + 9) : LastDayOfMonth(year, month - 3);
      }
      return month == 1 ? LastDayOfMonth(year - 1, 12) : LastDayOfMonth(year, month - 1);
  }
  return first;
}

int BuildProfitChart(const AnalysisChartJob& job, Period period, int32_t flag, int32_t slot, const char* name) {
  job.state->settingsSlot = slot;
  const double start = StartingEquityOf(job);
  DetailFileReader reader;
  if (reader.Open(EquityDetailPath(job.state->folder, job.reportKind, job.portfolioSize)) != 0) return 1;
  const std::vector<EquityPeriod> periods = ReadPeriods(reader, period, flag ? kColumnUnrealized : kColumnRealized);
  ChartSurface& surface = *job.surface;
  const ChartSlotSettings colours = AnalysisChartSlot(slot);
  const int panel = surface.addPanel();
  AddAnalysisSeries(surface, name, kSeriesHistogram, panel, colours.value[0], 2, 2);
  std::vector<double> xs;
  xs.reserve(periods.size() + 1);
  if (!periods.empty()) {
    xs.push_back(AnalysisChartX(surface, LeadingDate(periods.front().last, period)));
    surface.appendPoint(name, xs.back(), 0);
  }
  double previous = start;
  int record = 2;
  for (const EquityPeriod& p : periods) {
    const double value = SafeDivide((p.end - previous) * 100, previous);
    xs.push_back(AnalysisChartX(surface, p.last));
    surface.appendPoint(name, xs.back(), value);
    surface.setBarColor(record++, name, SignColour(value, colours));
    previous = p.end;
  }
  AddZeroLine(surface, panel, xs, colours);
  return 0;
}

// ---- The benchmark line ----

// The benchmark's daily bars from the first to the last day; empty when the symbol is not in
// table sym or has no bars there.
std::vector<Prices> ReadBenchmark(const std::string& symbol, DayNumber first, DayNumber last) {
  SecurityRecord security{};
  const std::string key = ToUpperAscii(std::string_view(symbol));
  if (key.empty() || key.size() >= sizeof security.symbol) return {};
  CopyFixedText(security.symbol, key);
  {
    LockedLocalHandle local(&SecuritiesDb);
    std::string ignored;
    if (!local.Has(TABLE_SYM) || cbchain(nullptr, local.get(), &security, nullptr, kSymSymbolTag, &ignored) != 0)
      return {};
  }
  if (ToUpperAscii(FixedText(security.symbol)) != key) return {};
  const int32_t capacity = CountPriceBars(security.ident);
  if (capacity <= 0) return {};
  std::vector<Prices> bars(static_cast<size_t>(capacity));
  const int n = ReadPriceBarsInRange(nullptr, security.ident, nullptr, bars.data(), capacity, DayNumberToDateInt(first),
                                     DayNumberToDateInt(last));
  bars.resize(static_cast<size_t>(std::max(n, 0)));
  return bars;
}

// The benchmark scaled to the starting equity by the close of its first bar dated on a plotted
// day; empty points before that day, afterwards each day the last close on or before it.
void AddBenchmarkLine(ChartSurface& surface, int panel, const DetailSettings& settings, int32_t colour,
                      const std::vector<DateInt>& dates, const std::vector<double>& xs, double start) {
  if (settings.benchmark.empty()) return;
  const std::vector<Prices> bars = ReadBenchmark(settings.benchmark, settings.firstDay, settings.lastDay);
  if (bars.empty()) return;
  const std::string& name = settings.benchmark;
  AddAnalysisSeries(surface, name, kSeriesLine, panel, colour, 1, 2);
  size_t bar = 0;
  bool scaled = false;
  double factor = 0;
  for (size_t i = 0; i < dates.size(); ++i) {
    while (bar + 1 < bars.size() && bars[bar + 1].date <= dates[i]) ++bar;
    if (!scaled && bars[bar].date == dates[i]) {
      factor = SafeDivide(start, bars[bar].close);
      scaled = true;
    }
    surface.appendPoint(name, xs[i], scaled ? factor * bars[bar].close : kChartNoValue);
  }
}

void AddDailySeries(ChartSurface& surface, const std::string& name, int type, int panel, int32_t colour, int weight,
                    int prop2, const std::vector<double>& xs, const std::vector<double>& values) {
  AddAnalysisSeries(surface, name, type, panel, colour, weight, prop2);
  for (size_t i = 0; i < xs.size(); ++i) surface.appendPoint(name, xs[i], values[i]);
}

}  // namespace

// ---- DetailFileReader ----

DetailFileReader::~DetailFileReader() { std::free(line_); }

int DetailFileReader::Open(const std::string& path) {
  waiting_ = false;
  file_ = OpenFileShared(path, "r", ShareMode::DenyWrite);
  return file_ ? 0 : 1;
}

bool DetailFileReader::More() {
  if (waiting_) return true;
  if (!file_) return false;
  for (;;) {
    const ssize_t n = ::getline(&line_, &capacity_, file_.get());
    if (n < 0) return false;
    size_t length = static_cast<size_t>(n);
    while (length > 0 && (line_[length - 1] == '\n' || line_[length - 1] == '\r')) --length;
    fields_.clear();
    const std::string_view text(line_, length);
    size_t from = 0;
    for (;;) {
      const size_t comma = text.find(',', from);
      fields_.push_back(text.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
    const std::string_view first = fields_.front();
    DateInt date = 0;
    const auto result = std::from_chars(first.data(), first.data() + first.size(), date);
    // A line without a date (a blank line) belongs to no day.
    if (result.ec != std::errc() || date <= 0) continue;
    date_ = date;
    waiting_ = true;
    return true;
  }
}

double DetailFileReader::Number(size_t column) const {
  if (column < 1 || column > fields_.size()) return 0;
  std::string_view field = fields_[column - 1];
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  double value = 0;
  const auto result = std::from_chars(field.data(), field.data() + field.size(), value);
  return result.ec == std::errc() ? value : 0;
}

// ---- dta ----

int ReadDetailSettings(TableHandle* handle, DetailSettings& settings) {
  settings = {};
  std::string text, error;
  if (ReadReportRow(handle, {REPORT_RUN_SETTINGS, 0, 0, 0}, text, &error) != 0) return 1;
  auto record = std::make_unique<RunSettingsRecord>();
  (void)ParseSettingsRow(text, *record);
  settings.firstDay = record->FirstDay;
  settings.lastDay = record->LastDay;
  settings.benchmark = TrimBlanksRight(FixedText(record->BenchmarkSymbol));
  return 0;
}

int ReadDetailDateRange(TableHandle* handle, DayNumber* firstDay, DayNumber* lastDay) {
  DetailSettings settings;
  const int result = ReadDetailSettings(handle, settings);
  *firstDay = settings.firstDay;
  *lastDay = settings.lastDay;
  return result;
}

int ReadStartingEquity(TableHandle* handle, int32_t portfolioIndex, double* value) {
  std::string text, error;
  if (ReadReportRow(handle, {REPORT_EQUITY_FIXED, 0, 0, portfolioIndex + 1}, text, &error) != 0) return 0;
  auto record = std::make_unique<ReportRecord>();
  (void)ParseReportRecordRow(text, *record);
  *value = record->InitEquity;
  return 0;
}

std::string EquityDetailPath(const std::string& folder, int32_t reportKind, int32_t portfolioSize) {
  return folder + (reportKind == 1 ? "eqv" : "eqf") + std::to_string(portfolioSize) + ".csv";
}

// ---- Builders ----

namespace {

// One entry per calendar day of the analysis (at most the chart's entries): its date and the
// values the chart kind draws, carried from the equity detail file's rows up to the day.
struct EquityDays {
  std::vector<DateInt> dates;
  std::vector<double> first, second;
  bool overflow = false;  // more days than the chart takes
};

EquityDays ReadEquityDays(DetailFileReader& reader, const DetailSettings& settings, int32_t kind, double start) {
  // One entry per calendar day from the first to the last day of the analysis.
  int64_t days = settings.lastDay >= settings.firstDay ? int64_t{settings.lastDay} - settings.firstDay + 1 : 0;
  EquityDays e;
  e.overflow = days > kChartEntryLimit;
  if (e.overflow) days = kChartEntryLimit;
  e.dates.resize(static_cast<size_t>(days));
  e.first.resize(static_cast<size_t>(days));
  e.second.resize(static_cast<size_t>(days));
  // The values a day starts from: the day before's, and on the first day the starting equity
  // (equity kinds) or 0 (the count, the cash of the equity curve, the drawdowns).
  double a = (kind == kChartPositionCount || kind == kChartEquityDrawdowns) ? 0 : start;
  double b = kind == kChartEquityCurve ? 0 : start;
  double peak = 0;
  int32_t positions = 0;
  for (int64_t i = 0; i < days; ++i) {
    const DateInt date = DayNumberToDateInt(static_cast<DayNumber>(settings.firstDay + i));
    for (; reader.More() && reader.Date() <= date; reader.Drop()) {
      switch (kind) {
        case kChartPositionCount: {
          const auto& fields = reader.Fields();
          const std::string_view d = fields.size() >= kColumnDescription ? fields[kColumnDescription - 1] : "";
          if (StartsWith(d, "Buy Cover") || (StartsWith(d, "Sell ") && !StartsWith(d, "Sell Short"))) {
            --positions;
          } else if (StartsWith(d, "Sell Short") || StartsWith(d, "Buy ")) {
            ++positions;
          }
          a = positions;
          break;
        }
        case kChartEquityCurve:
          b = reader.Number(kColumnCash);
          a = reader.Number(kColumnUnrealized);
          break;
        case kChartRealizedEquity: a = reader.Number(kColumnRealized); break;
        case kChartUnrealizedEquity: a = reader.Number(kColumnUnrealized); break;
        case kChartRealizedAndUnrealized:
          a = reader.Number(kColumnRealized);
          b = reader.Number(kColumnUnrealized);
          break;
        case kChartEquityDrawdowns: {
          const double equity = reader.Number(kColumnUnrealized);
          if (equity > peak) peak = equity;
          // A peak of 0 (equity never above 0) gives 0, not an infinity.
          a = equity < peak ? -100 * SafeDivide(peak - equity, peak) : 0;
          break;
        }
        default: break;
      }
    }
    e.dates[static_cast<size_t>(i)] = date;
    e.first[static_cast<size_t>(i)] = a;
    e.second[static_cast<size_t>(i)] = b;
  }
  return e;
}

// The chart kind's daily series, the benchmark line and the starting equity line.
void DrawEquitySeries(ChartSurface& surface, int32_t kind, int32_t slot, const EquityDays& e,
                      const DetailSettings& settings, double start) {
  const ChartSlotSettings colours = AnalysisChartSlot(slot);
  const int32_t v1 = colours.value[0], v2 = colours.value[1], v3 = colours.value[2], v4 = colours.value[3];
  std::vector<double> xs(e.dates.size());
  for (size_t i = 0; i < e.dates.size(); ++i) xs[i] = AnalysisChartX(surface, e.dates[i]);
  const int panel = surface.addPanel();
  switch (kind) {
    case kChartUnrealizedEquity:
      AddDailySeries(surface, "UNREALIZED EQUITY", kSeriesLine, panel, v1, 1, 2, xs, e.first);
      AddBenchmarkLine(surface, panel, settings, v2, e.dates, xs, start);
      break;
    case kChartRealizedEquity:
      AddDailySeries(surface, "REALIZED EQUITY", kSeriesLine, panel, v2, 1, 2, xs, e.first);
      AddBenchmarkLine(surface, panel, settings, v1, e.dates, xs, start);
      break;
    case kChartRealizedAndUnrealized:
      AddDailySeries(surface, "REALIZED EQUITY", kSeriesLine, panel, v1, 1, 2, xs, e.first);
      AddDailySeries(surface, "UNREALIZED EQUITY", kSeriesLine, panel, v2, 1, 2, xs, e.second);
      AddBenchmarkLine(surface, panel, settings, v3, e.dates, xs, start);
      break;
    case kChartEquityCurve:
      AddDailySeries(surface, "UNREALIZED EQUITY", kSeriesHistogram, panel, v1, 2, 2, xs, e.first);
      AddDailySeries(surface, "CASH", kSeriesHistogram, panel, v2, 2, 2, xs, e.second);
      break;
    case kChartPositionCount:
      AddDailySeries(surface, "POSITION COUNT", kSeriesHistogram, panel, v1, 4, 1, xs, e.first);
      break;
    case kChartEquityDrawdowns:
      AddDailySeries(surface, "DRAWDOWNS", kSeriesHistogram, panel, v1, 2, 1, xs, e.first);
      break;
    default: break;
  }
  if (kind == kChartUnrealizedEquity || kind == kChartRealizedEquity || kind == kChartRealizedAndUnrealized) {
    AddAnalysisSeries(surface, "STARTING EQUITY", kSeriesLine, panel, v4, 1, 2);
    for (double x : xs) surface.appendPoint("STARTING EQUITY", x, start);
  }
}

}  // namespace

int BuildEquityChart(const AnalysisChartJob& job) {
  const int32_t kind = job.state->chartKind;
  int32_t slot = 0;
  switch (kind) {
    case kChartUnrealizedEquity: slot = 0; break;
    case kChartRealizedEquity: slot = 1; break;
    case kChartRealizedAndUnrealized: slot = 2; break;
    case kChartEquityCurve: slot = 3; break;
    case kChartPositionCount: slot = 4; break;
    case kChartEquityDrawdowns: slot = 11; break;
    default: return 1;
  }
  job.state->settingsSlot = slot;

  TableHandle handle;
  const bool tables = OpenDetailTables(job.state->folder, &handle);
  double start = 0;
  if (kind != kChartPositionCount && tables) (void)ReadStartingEquity(&handle, job.portfolioSize - 1, &start);
  DetailSettings settings;
  if (!tables || ReadDetailSettings(&handle, settings) != 0) return 1;
  DetailFileReader reader;
  if (reader.Open(EquityDetailPath(job.state->folder, job.reportKind, job.portfolioSize)) != 0) return 1;

  const EquityDays days = ReadEquityDays(reader, settings, kind, start);
  if (days.overflow) (void)ShowMessageBox(job.owner, kChartDaysOverflowText, kChartOverflowTitle, MB_OK | MB_ICONINFORMATION);
  ChartSurface& surface = *job.surface;
  DrawEquitySeries(surface, kind, slot, days, settings, start);
  surface.applyAndRedraw();
  return 0;
}

int BuildUnderwaterChart(const AnalysisChartJob& job) {
  constexpr int32_t kSlot = 10;
  job.state->settingsSlot = kSlot;
  DetailFileReader reader;
  if (reader.Open(EquityDetailPath(job.state->folder, job.reportKind, job.portfolioSize)) != 0) return 1;
  const std::vector<EquityPeriod> months = ReadPeriods(reader, Period::Month, kColumnUnrealized);
  std::vector<double> xs, highs, underwater;
  double peak = months.empty() ? 0 : months.front().end;
  for (size_t i = 0; i < months.size(); ++i) {
    const double equity = months[i].end;
    // A month equal to the peak is no new high; the first month never is one.
    const bool newHigh = i > 0 && equity > peak;
    if (equity > peak) peak = equity;
    xs.push_back(AnalysisChartX(*job.surface, months[i].last));
    highs.push_back(newHigh ? 1 : 0);
    // A peak of 0 or below gives 0, not an infinity or a reversed sign.
    underwater.push_back(peak > 0 ? (equity / peak - 1) * 100 : 0);
  }
  ChartSurface& surface = *job.surface;
  const ChartSlotSettings colours = AnalysisChartSlot(kSlot);
  const int top = surface.addPanel();
  AddDailySeries(surface, "NEW HIGHS", kSeriesHistogram, top, colours.value[0], 4, 0, xs, highs);
  const int bottom = surface.addPanel();
  AddDailySeries(surface, "UNDERWATER EQUITY", kSeriesLine, bottom, colours.value[1], 2, 2, xs, underwater);
  surface.setPanelHeight(top, (30 * job.dpiY + 48) / 96);
  surface.applyAndRedraw();
  return 0;
}

int BuildMonthlyProfitChart(const AnalysisChartJob& job, int32_t flag) {
  return BuildProfitChart(job, Period::Month, flag, 8, "MONTHLY PROFIT");
}

int BuildQuarterlyProfitChart(const AnalysisChartJob& job, int32_t flag) {
  return BuildProfitChart(job, Period::Quarter, flag, 13, "QUARTERLY PROFIT");
}

int BuildAnnualProfitChart(const AnalysisChartJob& job, int32_t flag) {
  return BuildProfitChart(job, Period::Year, flag, 12, "ANNUAL PROFIT");
}

}  // namespace mv
