/*
 * Builds the trade-return charts of an analysis window from three sources: the equity detail file,
 * the points detail CSV and the trade detail table. For the first, IndexExitReturns pairs exit
 * lines with open entries into a map keyed by date text plus symbol, and BuildTradeReturnChart
 * walks the analysis days over the same file to look those keys up. For the second, ReadPointsFile
 * parses the rows, WalkTradeDays accumulates per-day values, and BuildTradesReportChart picks the
 * drawing. The all-versus-portfolio and days-held charts read every table row through
 * ForEachAnalysisTrade. Each builder records its settings slot in job.state before drawing, and
 * counts past kChartEntryLimit are cut with an information message.
 */
#include "viewer/TradeReturnCharts.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <deque>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/Numbers.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/TableRows.h"
#include "run/TradeReturns.h"
#include "viewer/EquityCharts.h"
#include "viewer/ExcursionCharts.h"

namespace mv {

namespace {

// Column numbers count from 1; DescriptionOf and ReadPointsFile subtract one to index the fields.
constexpr size_t kReturnColumnDescription = 2;
constexpr size_t kColumnDebit = 3;
constexpr size_t kColumnCredit = 4;
constexpr size_t kColumnSecurityKind = 18;

// Columns of a points detail line.
constexpr size_t kPointsEntryDate = 2;
constexpr size_t kPointsExitDate = 4;
constexpr size_t kPointsNetReturn = 10;

// substr clamps, so a text shorter than the prefix simply compares unequal instead of throwing.
bool HasPrefix(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// "Buy Cover" also starts with "Buy ", so it has to be excluded explicitly; a cover is an exit,
// not an entry.
bool IsEntryLine(std::string_view d) {
  return HasPrefix(d, "Sell Short") || (HasPrefix(d, "Buy ") && !HasPrefix(d, "Buy Cover"));
}
// Mirror of IsEntryLine: "Sell Short" starts with "Sell " and opens a short, so it is excluded
// here.
bool IsExitLine(std::string_view d) {
  return HasPrefix(d, "Buy Cover") || (HasPrefix(d, "Sell ") && !HasPrefix(d, "Sell Short"));
}

// A line with fewer than two fields yields an empty view, which matches neither IsEntryLine nor
// IsExitLine, so such lines are skipped by every caller.
std::string_view DescriptionOf(const DetailFileReader& reader) {
  const auto& fields = reader.Fields();
  return fields.size() >= kReturnColumnDescription ? fields[kReturnColumnDescription - 1] : std::string_view();
}

// Case-insensitive equality through ToUpperAscii, so "ibm" matches "IBM".
bool SameSymbol(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToUpperAscii(a[i]) != ToUpperAscii(b[i])) return false;
  }
  return true;
}

// Case-insensitive order by unsigned byte; when one text is a prefix of the other, the shorter
// sorts first ("ab" before "ABC"). This keeps the entry book in IndexExitReturns sorted.
bool SymbolBefore(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char x = ToUpperAscii(a[i]), y = ToUpperAscii(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  return a.size() < b.size();
}

// from_chars rejects leading spaces and a '+' sign, so both are stripped first. " +12.5" reads
// 12.5, "12x" reads 12 (the prefix parses), and "abc" or an empty field reads 0.
double NumberOf(std::string_view field) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  double value = 0;
  const auto result = std::from_chars(field.data(), field.data() + field.size(), value);
  return result.ec == std::errc() ? value : 0;
}

// The day range of the analysis from its settings row; false when the row is missing.
bool AnalysisDays(const std::string& folder, DayNumber& first, DayNumber& last) {
  // Zeroed first, so every early return leaves both days at 0.
  first = last = 0;
  TableHandle handle;
  std::string path;
  // The range is read only when the TABLE_DTA file exists as a regular file; any failure to set
  // the directory or build the path returns false.
  if (SetTableDirectory(&handle, folder) != 0 || BuildTablePath(&handle, TABLE_DTA, &path) != 0) return false;
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(path, ignored)) return false;
  return ReadDetailDateRange(&handle, &first, &last) == 0;
}

// The number of calendar days of the range, capped at the limit with the "days" message.
int64_t DayCount(const AnalysisChartJob& job, DayNumber first, DayNumber last) {
  // An inclusive count: first 100 and last 104 give 5 days, and last before first gives 0. A
  // longer range is cut to kChartEntryLimit and the user is told.
  int64_t days = last >= first ? int64_t{last} - first + 1 : 0;
  if (days > kChartEntryLimit) {
    days = kChartEntryLimit;
    (void)ShowMessageBox(job.owner, kChartDaysOverflowText, kChartOverflowTitle, MB_OK | MB_ICONINFORMATION);
  }
  return days;
}

void ShowPositionsOverflow(const AnalysisChartJob& job) {
  (void)ShowMessageBox(job.owner, kChartPositionsOverflowText, kChartOverflowTitle, MB_OK | MB_ICONINFORMATION);
}

double DayX(const ChartSurface& surface, DayNumber day) { return AnalysisChartDayX(surface, day); }

// "TRADE RETURNS" bars coloured by sign and the "ZERO" line under them.
void DrawTradeReturns(ChartSurface& surface, const ChartSlotSettings& colours, bool positionAxis,
                      const std::vector<double>& xs, const std::vector<double>& values) {
  // Each call adds its own panel. setBarColor numbers bars from 1, hence i + 1. xs must hold at
  // least as many entries as values.
  const int panel = surface.addPanel();
  const char* name = "TRADE RETURNS";
  AddAnalysisSeries(surface, name, kSeriesHistogram, panel, colours.value[0], 1, 2);
  if (positionAxis) {
    surface.setProp7(true);
    surface.setProp15(false);
  }
  for (size_t i = 0; i < values.size(); ++i) {
    surface.appendPoint(name, xs[i], values[i]);
    surface.setBarColor(static_cast<int>(i + 1), name, SignColour(values[i], colours));
  }
  AddZeroLine(surface, panel, xs, colours);
}

// Relies on the three efficiency kinds being numbered consecutively from entry to total.
bool IsEfficiencyKind(int32_t kind) { return kind >= kChartEntryEfficiency && kind <= kChartTotalEfficiency; }

// One line of a points detail file.
struct PointsTrade {
  DateInt entry = 0;
  DateInt exit = 0;
  double net = 0;
};

// Splits each line on plain commas (no quoting) after stripping trailing CR/LF. Empty lines and
// lines with fewer than kPointsNetReturn fields are skipped. Dates are read as numbers, giving the
// yyyymmdd integers that MonthOf and the annual split in DrawPeriodProfits take apart.
std::vector<PointsTrade> ReadPointsFile(std::ifstream& in) {
  std::vector<PointsTrade> trades;
  std::string line;
  std::vector<std::string_view> fields;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty()) continue;
    fields.clear();
    const std::string_view text(line);
    size_t from = 0;
    for (;;) {
      const size_t comma = text.find(',', from);
      // When no comma remains, the last field runs to the end of the line.
      fields.push_back(text.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
    if (fields.size() < kPointsNetReturn) continue;
    PointsTrade t;
    t.entry = static_cast<DateInt>(NumberOf(fields[kPointsEntryDate - 1]));
    t.exit = static_cast<DateInt>(NumberOf(fields[kPointsExitDate - 1]));
    t.net = NumberOf(fields[kPointsNetReturn - 1]);
    trades.push_back(t);
  }
  return trades;
}

// For a yyyymmdd integer: 20240315 / 100 = 202403, and % 100 gives 3.
int32_t MonthOf(DateInt date) { return date / 100 % 100; }

// A trade's return for the all-versus-portfolio and days-held charts.
double ChartTradeReturn(const AnalysisChartJob& job, const TradeDetailRecord& trade, bool replaceZeroAmount) {
  // Takes the trade's amount for the portfolio size. For report kind 1 with replaceZeroAmount set,
  // a zero amount is replaced by the beginning equity when it is maintained, otherwise by size
  // times the trade amount (size 5, TradeAmount 10000 gives 50000). A size of 0 counts as 1 here.
  const TradeSettings& ts = job.state->tradeSettings;
  const int32_t size = job.portfolioSize > 0 ? job.portfolioSize : 1;
  double amount = TradeAmountOfSize(trade, job.portfolioSize);
  if (replaceZeroAmount && job.reportKind == 1 && amount == 0) {
    amount = ts.MaintainBeginningEquity ? ts.BeginningEquity : size * ts.TradeAmount;
  }
  return ComputeTradeReturnPercent(ts, trade, amount, size, job.reportKind == 1 ? 0 : 1, RETURN_NET_PERCENT,
                                   job.reportKind == 2 ? LEVERAGE_BY_KIND : LEVERAGE_ON, 0);
}

}  // namespace

// Takes up to 25 characters after "shares " and cuts them at " @". "Buy 100 shares IBM @ 120.5"
// gives "IBM". Without " @" in that span, the whole span is kept, and a text without "shares "
// gives an empty symbol.
std::string ExtractSharesSymbol(std::string_view description) {
  const size_t at = description.find("shares ");
  if (at == std::string_view::npos) return {};
  std::string_view rest = description.substr(at + 7, 25);
  const size_t cut = rest.find(" @");
  if (cut != std::string_view::npos) rest = rest.substr(0, cut);
  return std::string(rest);
}

// Replays the equity detail file in order. Entry lines push their debit into a case-insensitively
// sorted book, and each exit line takes a matching open entry, stores its percent return and
// removes it. The key is the line's first field followed by the symbol; BuildTradeReturnChart
// rebuilds it from std::to_string of the date, so the first field must be that exact text (for
// example "20240315IBM"). Returns 1 only when the file cannot be opened.
int IndexExitReturns(ExitReturnMap& map, const std::string& path, int32_t /*side*/) {
  DetailFileReader reader;
  if (reader.Open(path) != 0) return 1;
  struct OpenEntry {
    std::string symbol;
    double entry;
  };
  std::vector<OpenEntry> book;  // sorted by symbol, case-insensitive
  for (; reader.More(); reader.Drop()) {
    const std::string_view description = DescriptionOf(reader);
    if (IsEntryLine(description)) {
      std::string symbol = ExtractSharesSymbol(description);
      const auto at = std::upper_bound(book.begin(), book.end(), symbol,
                                       [](const std::string& s, const OpenEntry& e) { return SymbolBefore(s, e.symbol); });
      // upper_bound places a repeated symbol after its existing copies, so duplicates stay in
      // arrival order.
      book.insert(at, {std::move(symbol), reader.Number(kColumnDebit)});
      continue;
    }
    if (!IsExitLine(description)) continue;
    const std::string symbol = ExtractSharesSymbol(description);
    // The book is searched from its second entry to its last, then its first.
    size_t found = book.size();
    for (size_t i = 1; i < book.size() && found == book.size(); ++i) {
      if (SameSymbol(book[i].symbol, symbol)) found = i;
    }
    if (found == book.size() && !book.empty() && SameSymbol(book[0].symbol, symbol)) found = 0;
    // An exit with no open entry of its symbol is ignored.
    if (found == book.size()) continue;
    const double entry = book[found].entry;
    const int kind = static_cast<int>(reader.Number(kColumnSecurityKind));
    const double debit = reader.Number(kColumnDebit), credit = reader.Number(kColumnCredit);
    double value = 0;
    // Security kinds 2 and 3 use whichever of debit or credit is nonzero against the entry. An
    // entry of 200 and a credit of 250 give 25.
    if (kind == 2 || kind == 3) {
      const double v = debit != 0 ? debit : credit;
      value = 100 * SafeDivide(v - entry, entry);
    } else if (HasPrefix(description, "Buy Cover")) {
      value = 100 * SafeDivide(credit - (debit + entry), credit + entry);
    } else {
      value = 100 * SafeDivide(credit - entry, entry);
    }
    // A later exit with the same first field and symbol overwrites the earlier value.
    map[std::string(reader.Fields().front()) + symbol] = value;
    // Removing the matched entry makes sure each entry pays out to only one exit.
    book.erase(book.begin() + static_cast<std::ptrdiff_t>(found));
  }
  return 0;
}

// A size of 0 or below means all trades. Sizes 1 to 20 read that size's flag from the array of the
// report kind (0 fport, 1 vport, any other port); larger sizes read the kind's "00" field. Only
// '1' counts as a member.
bool TradeInPortfolio(const TradeDetailRecord& trade, int32_t reportKind, int32_t portfolioSize) {
  if (portfolioSize <= 0) return true;
  const char(*flags)[2] = reportKind == 0 ? trade.fport : reportKind == 1 ? trade.vport : trade.port;
  const char* custom = reportKind == 0 ? trade.fport00 : reportKind == 1 ? trade.vport00 : trade.port00;
  const char flag = portfolioSize > 20 ? custom[0] : flags[portfolioSize - 1][0];
  return flag == '1';
}

// Sizes above 20 read vareqty00; sizes 0 and 1 both read vareqty[0].
double TradeAmountOfSize(const TradeDetailRecord& trade, int32_t portfolioSize) {
  if (portfolioSize > 20) return trade.vareqty00;
  return trade.vareqty[std::max(portfolioSize, 1) - 1];
}

// Returns without calling visit when the directory or path cannot be set or the TABLE_DTL file is
// missing. A single zeroed row buffer is reused for every row, so visit must copy anything it
// keeps. readFields is passed through unchanged.
void ForEachAnalysisTrade(const std::string& folder, const int* readFields,
                          const std::function<void(const TradeDetailRecord&)>& visit) {
  TableHandle handle;
  std::string path;
  if (SetTableDirectory(&handle, folder) != 0 || BuildTablePath(&handle, TABLE_DTL, &path) != 0) return;
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(path, ignored)) return;
  auto row = std::make_unique<TradeDetailRecord>();
  std::memset(static_cast<void*>(row.get()), 0, sizeof *row);
  // The database lock is held for the whole walk and released on return.
  DatabaseLockGuard lock;
  ForEachTableRow(
      &handle, TABLE_DTL, row.get(),
      [&] {
        // Returning true on every row asks the walk to go on to the end.
        visit(*row);
        return true;
      },
      readFields);
}

// Copies every row (all fields read) into memory; the chart builders iterate this copy.
std::vector<TradeDetailRecord> ReadAnalysisTrades(const std::string& folder) {
  std::vector<TradeDetailRecord> trades;
  ForEachAnalysisTrade(folder, nullptr, [&](const TradeDetailRecord& row) { trades.push_back(row); });
  return trades;
}

// Plain concatenation, so folder must already end with its separator; size 5 gives folder +
// "ptd5.csv", and a negative size gives "ptd0.csv".
std::string PointsDetailPath(const std::string& folder, int32_t portfolioSize) {
  return folder + "ptd" + std::to_string(std::max(portfolioSize, 0)) + ".csv";
}

// Places a day at 12:30 of its date, so bars sit mid-day on the date axis.
double AnalysisChartDayX(const ChartSurface& surface, DayNumber day) {
  int month = 0, dayOfMonth = 0, year = 0;
  DayNumberToYmd(day, month, dayOfMonth, year);
  return surface.dateX(year, month, dayOfMonth, 12, 30, 0);
}

// Nonnegative values come first in ascending order, then negative ones in ascending order: {-3, 2,
// -1, 0} becomes {0, 2, -3, -1}.
void SortReturnsForChart(std::vector<double>& returns) {
  std::stable_sort(returns.begin(), returns.end(), [](double a, double b) {
    const bool ga = a >= 0, gb = b >= 0;
    if (ga != gb) return ga;
    return a < b;
  });
}

// Handles the over-time, sorted and efficiency kinds with slots 5, 6 and 14, the same numbers
// TradesChartSlot gives. The equity detail file is read twice: once to index exit returns, then
// again to walk it day by day. Returns 1 for another kind or when either read cannot open the
// file.
int BuildTradeReturnChart(const AnalysisChartJob& job) {
  const int32_t kind = job.state->chartKind;
  const bool efficiency = IsEfficiencyKind(kind);
  if (kind != kChartTradeReturnsOverTime && kind != kChartTradeReturnsSorted && !efficiency) return 1;
  const int32_t slot = efficiency ? 14 : kind == kChartTradeReturnsOverTime ? 5 : 6;
  job.state->settingsSlot = slot;

  const std::string path = EquityDetailPath(job.state->folder, job.reportKind, job.portfolioSize);
  ExitReturnMap map;
  if (IndexExitReturns(map, path, job.state->key.side) != 0) return 1;
  DayNumber first = 0, last = 0;
  (void)AnalysisDays(job.state->folder, first, last);
  DetailFileReader reader;
  if (reader.Open(path) != 0) return 1;

  // Kind 4: one entry per day (sum and count); the others: one entry per closed trade found.
  const bool perDay = kind == kChartTradeReturnsOverTime;
  const int64_t days = DayCount(job, first, last);
  std::vector<DateInt> dates;
  std::vector<double> values;
  bool positionsOverflow = false;
  for (int64_t i = 0; i < days; ++i) {
    const DateInt date = DayNumberToDateInt(static_cast<DayNumber>(first + i));
    const std::string dateText = std::to_string(date);
    double sum = 0;
    int32_t count = 0;
    // Assumes the file is in date order: every line dated on or before the walked day is consumed
    // on that day, so lines dated before the first day all land on the first day.
    for (; reader.More() && reader.Date() <= date; reader.Drop()) {
      const std::string_view description = DescriptionOf(reader);
      if (!IsExitLine(description)) continue;
      const auto found = map.find(dateText + ExtractSharesSymbol(description));
      if (found == map.end()) continue;
      if (perDay) {
        sum += found->second;
        ++count;
      } else if (static_cast<int64_t>(values.size()) < kChartEntryLimit) {
        dates.push_back(date);
        values.push_back(found->second);
      } else {
        positionsOverflow = true;
      }
    }
    if (perDay) {
      dates.push_back(date);
      // Every walked day gets an entry, and a day with no matched exit shows 0.
      values.push_back(count ? sum / count : 0);
    }
  }
  if (positionsOverflow) ShowPositionsOverflow(job);

  ChartSurface& surface = *job.surface;
  std::vector<double> xs(dates.size());
  for (size_t i = 0; i < dates.size(); ++i) xs[i] = AnalysisChartX(surface, dates[i]);
  // The efficiency chart takes its dates from the exit walk but its values from the trade table
  // rows.
  if (efficiency) {
    const std::vector<TradeEfficiency> list = ComputeTradeEfficiencies(
        ReadAnalysisTrades(job.state->folder), kind, job.reportKind, job.portfolioSize);
    DrawEfficiencyChart(surface, AnalysisChartSlot(slot), dates, xs, list);
    return 0;
  }
  if (kind == kChartTradeReturnsSorted) SortReturnsForChart(values);
  DrawTradeReturns(surface, AnalysisChartSlot(slot), kind == kChartTradeReturnsSorted, xs, values);
  return 0;
}

namespace {

// The chart settings slot of a trades report chart's kind; -1 for a kind of no such chart.
int32_t TradesChartSlot(int32_t kind) {
  // Slots match those BuildTradeReturnChart uses for kinds 5, 6 and 14, so both builders read the
  // same colour settings.
  switch (kind) {
    case kChartPositionCount: return 4;
    case kChartTradeReturnsOverTime: return 5;
    case kChartTradeReturnsSorted: return 6;
    case kChartAccruedReturns: return 7;
    case kChartMonthlyTrades: return 8;
    case kChartAnnualTrades: return 12;
    case kChartQuarterlyTrades: return 13;
    case kChartEntryEfficiency:
    case kChartExitEfficiency:
    case kChartTotalEfficiency: return 14;
    default: return -1;
  }
}

// The net returns of the trades sorted, at one x (as many as the chart takes).
void DrawSortedReturns(const AnalysisChartJob& job, const std::vector<PointsTrade>& trades,
                       const ChartSlotSettings& colours) {
  // Every bar shares the x of day 0. Values stop at kChartEntryLimit, and the message is shown
  // once before leaving the loop.
  ChartSurface& surface = *job.surface;
  std::vector<double> values;
  for (const PointsTrade& t : trades) {
    if (static_cast<int64_t>(values.size()) >= kChartEntryLimit) {
      ShowPositionsOverflow(job);
      break;
    }
    values.push_back(t.net);
  }
  SortReturnsForChart(values);
  const std::vector<double> xs(values.size(), DayX(surface, 0));
  DrawTradeReturns(surface, colours, true, xs, values);
}

// Each day of the analysis: its date, the sum of the returns of the trades that exit on it,
// and the value the chart kind draws (the accrued returns, the positions open or the day's
// average return).
struct TradeDays {
  std::vector<DateInt> dates;
  std::vector<double> values, sums;
};

// Produces one entry per analysis day. sums always holds the day's exit total; values depends on
// the kind, and kinds outside the switch keep 0 because their chart reads sums.
TradeDays WalkTradeDays(const AnalysisChartJob& job, int32_t kind, const std::vector<PointsTrade>& trades) {
  // The exits in file order (exit-date order) and, for the position count, the entries in
  // entry-date order. A queued item is taken on its day or, when its day lies before the day
  // walked (a file out of order), on the first day walked after it, so that it never blocks the
  // items behind it.
  std::deque<const PointsTrade*> exits;
  // The deque holds pointers into trades, which stays alive until the function returns.
  for (const PointsTrade& trade : trades) exits.push_back(&trade);
  std::vector<DateInt> entries;
  if (kind == kChartPositionCount) {
    for (const PointsTrade& trade : trades) entries.push_back(trade.entry);
    std::stable_sort(entries.begin(), entries.end());
  }
  DayNumber first = 0, last = 0;
  (void)AnalysisDays(job.state->folder, first, last);
  const int64_t days = DayCount(job, first, last);
  TradeDays t;
  t.dates.resize(static_cast<size_t>(days));
  t.values.resize(static_cast<size_t>(days));
  t.sums.resize(static_cast<size_t>(days));
  double total = 0;
  int32_t open = 0;
  size_t nextEntry = 0;
  for (int64_t i = 0; i < days; ++i) {
    const DateInt date = DayNumberToDateInt(static_cast<DayNumber>(first + i));
    // Entries are counted before the same day's exits, so a trade that opens and closes on one day
    // leaves the count unchanged for that day.
    for (; nextEntry < entries.size() && entries[nextEntry] <= date; ++nextEntry) ++open;
    double sum = 0;
    int32_t count = 0;
    for (; !exits.empty() && exits.front()->exit <= date; exits.pop_front()) {
      total += exits.front()->net;
      sum += exits.front()->net;
      ++count;
      // open moves only for the position count, since entries is empty for every other kind.
      if (kind == kChartPositionCount) --open;
    }
    const size_t k = static_cast<size_t>(i);
    t.dates[k] = date;
    t.sums[k] = sum;
    switch (kind) {
      case kChartAccruedReturns: t.values[k] = total; break;
      case kChartPositionCount: t.values[k] = open; break;
      case kChartTradeReturnsOverTime: t.values[k] = count ? sum / count : 0; break;
      default: break;
    }
  }
  return t;
}

// Monthly, quarterly and annual profits: each period's sum of the day sums, divided by the
// portfolio size, coloured by sign.
void DrawPeriodProfits(const AnalysisChartJob& job, int32_t kind, const TradeDays& t, const std::vector<double>& xs,
                       int panel, const ChartSlotSettings& colours) {
  // Starts a new period on the first day, on a month change (monthly), on a year change (annual),
  // or on a change into month 1, 4, 7 or 10 (quarterly). Each period takes the x of its last day.
  // A month whose sums total 300 with portfolio size 5 draws 60.
  ChartSurface& surface = *job.surface;
  const char* name = kind == kChartMonthlyTrades ? "MONTHLY PROFIT"
                     : kind == kChartQuarterlyTrades ? "QUARTERLY PROFIT"
                                                     : "ANNUAL PROFIT";
  const double divisor = job.portfolioSize > 0 ? job.portfolioSize : 1;
  std::vector<double> periodXs, periodValues;
  for (size_t i = 0; i < t.dates.size(); ++i) {
    // The first day always opens a period, so back() below is never called on an empty vector.
    bool starts = i == 0;
    if (!starts) {
      const int32_t m = MonthOf(t.dates[i]), previous = MonthOf(t.dates[i - 1]);
      if (kind == kChartMonthlyTrades) starts = m != previous;
      else if (kind == kChartAnnualTrades) starts = t.dates[i] / 10000 != t.dates[i - 1] / 10000;
      else starts = m != previous && (m == 1 || m == 4 || m == 7 || m == 10);
    }
    if (starts) {
      periodXs.push_back(0);
      periodValues.push_back(0);
    }
    periodXs.back() = xs[i];
    periodValues.back() += t.sums[i];
  }
  AddAnalysisSeries(surface, name, kSeriesHistogram, panel, colours.value[0], 2, 2);
  for (size_t p = 0; p < periodXs.size(); ++p) {
    const double value = periodValues[p] / divisor;
    surface.appendPoint(name, periodXs[p], value);
    surface.setBarColor(static_cast<int>(p + 1), name, SignColour(value, colours));
  }
  AddZeroLine(surface, panel, periodXs, colours);
}

}  // namespace

// Reads the points detail CSV of the portfolio size. Returns 1 for a kind without a slot or a file
// that does not open, 0 once drawn. The sorted kind skips the day walk; the others draw from
// WalkTradeDays.
int BuildTradesReportChart(const AnalysisChartJob& job) {
  const int32_t kind = job.state->chartKind;
  const int32_t slot = TradesChartSlot(kind);
  if (slot < 0) return 1;
  job.state->settingsSlot = slot;
  std::ifstream in(PointsDetailPath(job.state->folder, job.portfolioSize));
  if (!in) return 1;
  const std::vector<PointsTrade> trades = ReadPointsFile(in);
  ChartSurface& surface = *job.surface;
  const ChartSlotSettings colours = AnalysisChartSlot(slot);
  if (kind == kChartTradeReturnsSorted) {
    DrawSortedReturns(job, trades, colours);
    return 0;
  }

  const TradeDays t = WalkTradeDays(job, kind, trades);
  const std::vector<DateInt>& dates = t.dates;
  const std::vector<double>& values = t.values;
  std::vector<double> xs(dates.size());
  for (size_t i = 0; i < dates.size(); ++i) xs[i] = AnalysisChartX(surface, dates[i]);
  if (IsEfficiencyKind(kind)) {
    const std::vector<TradeEfficiency> list =
        ComputeTradeEfficiencies(ReadAnalysisTrades(job.state->folder), kind, 2, job.portfolioSize);
    DrawEfficiencyChart(surface, colours, dates, xs, list);
    return 0;
  }
  if (kind == kChartTradeReturnsOverTime) {
    DrawTradeReturns(surface, colours, false, xs, values);
    return 0;
  }
  const int panel = surface.addPanel();
  if (kind == kChartAccruedReturns) {
    AddAnalysisSeries(surface, "ACCRUED RETURNS", kSeriesLine, panel, colours.value[0], 1, 2);
    for (size_t i = 0; i < xs.size(); ++i) surface.appendPoint("ACCRUED RETURNS", xs[i], values[i]);
    AddZeroLine(surface, panel, xs, colours);
    return 0;
  }
  if (kind == kChartPositionCount) {
    // Position count is drawn without a zero line, unlike the accrued and period charts.
    AddAnalysisSeries(surface, "POSITION COUNT", kSeriesHistogram, panel, colours.value[0], 4, 0);
    for (size_t i = 0; i < xs.size(); ++i) surface.appendPoint("POSITION COUNT", xs[i], values[i]);
    return 0;
  }
  DrawPeriodProfits(job, kind, t, xs, panel, colours);
  return 0;
}

// Takes every trade, including non-members; zero returns go with gains. Each group is sorted
// ascending, gains are drawn before losses, members take colour 0 and the rest colour 1. k
// restarts at 0 for the losses while the bar record number keeps counting across both groups.
// Always returns 0.
int BuildAllVersusPortfolioChart(const AnalysisChartJob& job) {
  constexpr int32_t kSlot = 16;
  job.state->settingsSlot = kSlot;
  struct Bar {
    double value;
    bool member;
  };
  std::vector<Bar> gains, losses;
  for (const TradeDetailRecord& trade : ReadAnalysisTrades(job.state->folder)) {
    const Bar bar{ChartTradeReturn(job, trade, true), TradeInPortfolio(trade, job.reportKind, job.portfolioSize)};
    (bar.value >= 0 ? gains : losses).push_back(bar);
  }
  const auto byValue = [](const Bar& a, const Bar& b) { return a.value < b.value; };
  std::stable_sort(gains.begin(), gains.end(), byValue);
  std::stable_sort(losses.begin(), losses.end(), byValue);

  ChartSurface& surface = *job.surface;
  const ChartSlotSettings colours = AnalysisChartSlot(kSlot);
  const int panel = surface.addPanel();
  const char* name = "PORTFOLIO RETURNS";
  AddAnalysisSeries(surface, name, kSeriesHistogram, panel, colours.value[0], 1, 2);
  surface.setProp7(true);
  surface.setProp15(false);
  int record = 1;
  for (const std::vector<Bar>* run : {&gains, &losses}) {
    for (size_t k = 0; k < run->size(); ++k) {
      const Bar& bar = (*run)[k];
      surface.appendPoint(name, DayX(surface, static_cast<DayNumber>(k)), bar.value);
      surface.setBarColor(record++, name, bar.member ? colours.value[0] : colours.value[1]);
    }
  }
  std::vector<double> xs(gains.size() + losses.size());
  for (size_t k = 0; k < xs.size(); ++k) xs[k] = DayX(surface, static_cast<DayNumber>(k));
  AddZeroLine(surface, panel, xs, colours);
  return 0;
}

// Averages the returns of portfolio trades by days held, drawing a bar for each length from 1 to
// the longest. Lengths with no trade draw 0, and two 3-day trades of 4 and -2 draw 1 at day 3.
// Holdings over kChartEntryLimit days are left out and the days message is shown once. Always
// returns 0.
int BuildDaysHeldChart(const AnalysisChartJob& job) {
  constexpr int32_t kSlot = 17;
  job.state->settingsSlot = kSlot;
  std::vector<double> sums;
  std::vector<int32_t> counts;
  int32_t longest = 0;
  bool overflow = false;
  for (const TradeDetailRecord& trade : ReadAnalysisTrades(job.state->folder)) {
    if (!TradeInPortfolio(trade, job.reportKind, job.portfolioSize)) continue;
    const double value = ChartTradeReturn(job, trade, false);
    if (trade.daysheld < 1) continue;  // no bar stands for fewer than one day
    if (trade.daysheld > kChartEntryLimit) {
      overflow = true;
      continue;
    }
    const size_t d = static_cast<size_t>(trade.daysheld);
    // Growing both vectors to d + 1 keeps every index up to longest valid in the drawing loop.
    if (sums.size() <= d) {
      sums.resize(d + 1, 0);
      counts.resize(d + 1, 0);
    }
    sums[d] += value;
    ++counts[d];
    longest = std::max(longest, trade.daysheld);
  }
  if (overflow) (void)ShowMessageBox(job.owner, kChartDaysOverflowText, kChartOverflowTitle, MB_OK | MB_ICONINFORMATION);

  ChartSurface& surface = *job.surface;
  const ChartSlotSettings colours = AnalysisChartSlot(kSlot);
  const int panel = surface.addPanel();
  const char* name = "PORTFOLIO RETURNS";
  AddAnalysisSeries(surface, name, kSeriesHistogram, panel, colours.value[0], 1, 2);
  surface.setProp7(true);
  surface.setProp15(false);
  std::vector<double> xs;
  for (int32_t d = 1; d <= longest; ++d) {
    const size_t k = static_cast<size_t>(d);
    const double value = counts[k] ? sums[k] / counts[k] : 0;
    surface.appendPoint(name, DayX(surface, d), value);
    surface.setBarColor(d, name, SignColour(value, colours));
    xs.push_back(DayX(surface, static_cast<DayNumber>(d - 1)));
  }
  AddZeroLine(surface, panel, xs, colours);
  return 0;
}

}  // namespace mv
