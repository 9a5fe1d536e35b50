/*
 * Builds the rows of each Detailed Analysis list page from the files of a run folder.
 * BuildAnalysisPage takes the page's column set (for a summary page, from the saved view's field
 * list) and then passes control to one filler chosen by the page code. Summary and Monte Carlo
 * pages read dta rows under the database lock, and the by-size pages gather report, shift,
 * alternate-data and Monte Carlo records into one slot per portfolio. Detail pages read the ptd,
 * eqf and eqv CSV files, and run settings come from a single dta row. Trades pages walk dtl
 * records, compute the figures for the shown size and the sort keys, and emit rows in key order up
 * to a row limit.
 */
#include "viewer/AnalysisPageFill.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>

#include "analysis/ReportRecords.h"
#include "core/Dates.h"
#include "core/Files.h"
#include "core/FixedText.h"
#include "core/Keywords.h"
#include "core/Numbers.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/ResultsRecords.h"
#include "db/SystemRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableHandle.h"
#include "db/xbase/Engine.h"
#include "run/PositionSizing.h"
#include "run/TradeReturns.h"
#include "viewer/AnalysisPages.h"

namespace mv {

namespace {

// The key compares names in upper case, so LoadAnalysisViewFields checks the found row against the
// exact name after the lookup.
constexpr int kVewKeyTag = 0;  // STR(type, 9, 0) + UPPER(name)
// The view type written into the lookup key and checked again on the row the lookup returns.
constexpr int32_t kAnalysisViewType = 1;
// Slots 0 to 19 hold portfolio numbers 1 to 20, slot 20 holds the "All" row (port 0), and slot 21
// collects any other port number.
constexpr size_t kSlots = 22;

// One dta record reduced to its key fields and its data text; the Parse functions turn the text
// into records.
struct DtaRow {
  int32_t report, year, month, port;
  std::string text;
};

// Every dta row of the reports wanted, read in one walk under the database lock.
std::vector<DtaRow> ReadDtaRows(const std::string& folder, const std::vector<int32_t>& reports) {
  std::vector<DtaRow> rows;
  LockedLocalHandle local(folder);
  // A folder without a dta table gives no rows, so every page built from dta shows no rows.
  if (!local.Has(TABLE_DTA)) return rows;
  auto record = std::make_unique<ReportDataRecord>();
  // The record is zeroed before the walk so fields the table does not fill hold zeros, not
  // leftover memory.
  std::memset(static_cast<void*>(record.get()), 0, sizeof *record);
  std::string error;
  TableWalkGuard guard(local.get());
  for (int rc = cbselectfirstupdate(nullptr, local.get(), record.get(), &error); rc == 0;
       rc = cbselectnextupdate(nullptr, local.get(), record.get(), &error)) {
    // Only reports in the wanted list are kept, so a report code outside that list, such as -1,
    // never matches a gathered row.
    if (std::find(reports.begin(), reports.end(), record->report) == reports.end()) continue;
    rows.push_back({record->report, record->year, record->month, record->port, std::string(FixedText(record->data))});
  }
  // Rows sort by report, year, month and port, and equal keys keep table order. Period pages
  // therefore list years and months in order, and by-size pages list ports in order, with port 0
  // first.
  std::stable_sort(rows.begin(), rows.end(), [](const DtaRow& a, const DtaRow& b) {
    return std::tie(a.report, a.year, a.month, a.port) < std::tie(b.report, b.year, b.month, b.port);
  });
  return rows;
}

// For example, port 5 goes to slot 4, port 0 to slot 20, and port 25 or -1 to slot 21.
size_t SlotOf(int32_t port) {
  if (port >= 1 && port <= 20) return static_cast<size_t>(port - 1);
  if (port == 0) return 20;
  return 21;
}

// The portfolio number of dta keys and file names: the index + 1, 0 for "[All]".
int32_t PortfolioNumber(int32_t index) { return index < 0 ? 0 : index + 1; }

// The per-slot records of one equity report with its shift averages, alternate runs and Monte
// Carlo summary.
struct SlotRecords {
  // Whether the report's own summary row (year 0, month 0) was read for the slot.
  bool present[kSlots] = {};
  // Filled for every slot, even one with no summary row; its shift averages are always set.
  AnalysisReport report[kSlots];
};

// Codes passed as -1 match no gathered row, so the trades report (10) gathers only its summary
// rows.
SlotRecords GatherEquity(const std::vector<DtaRow>& rows, int32_t reportCode, int32_t shiftCode, int32_t alternateCode,
                         int32_t monteCarloCode) {
  SlotRecords slots;
  // Indexed as [slot][shift group][figure]; the six figures are summed in the order used by the
  // averaging below.
  double sums[kSlots][5][6] = {};
  int counts[kSlots][5] = {};
  for (const DtaRow& row : rows) {
    const size_t slot = SlotOf(row.port);
    AnalysisReport& target = slots.report[slot];
    // Only the summary row of the report (year 0, month 0) fills the record itself.
    if (row.report == reportCode && row.year == 0 && row.month == 0) {
      const ReportRecord keep = target.record;
      (void)ParseReportRecordRow(row.text, target.record);
      // The parts that do not travel in the text stay as gathered.
      std::memcpy(target.record.ShiftResults, keep.ShiftResults, sizeof keep.ShiftResults);
      std::memcpy(target.record.AlternateResults, keep.AlternateResults, sizeof keep.AlternateResults);
      target.record.MonteCarlo = keep.MonteCarlo;
      slots.present[slot] = true;
    } else if (row.report == shiftCode && row.month >= 1 && row.month <= 5) {
      ShiftResult shift{};
      (void)ParseStatsRow(row.text, shift);
      // Months 1 to 5 are the five shift groups; for example, month 3 adds into group 2.
      const int g = row.month - 1;
      for (int i = 0; i < 6; ++i) {
        const double v[] = {shift.AvgAnnReturn,   shift.CpdAnnReturn, shift.MaxDrawDPctU,
                            shift.MCAvgAnnReturn, shift.SharpeRatio,  shift.PctProfitable};
        sums[slot][g][i] += v[i];
      }
      ++counts[slot][g];
    } else if (row.report == alternateCode && row.month >= 1 && row.month <= 10) {
      // Months 1 to 10 index the ten alternate-data runs; a second row for the same month
      // overwrites the first.
      AlternateResult& alternate = target.record.AlternateResults[row.month - 1];
      (void)ParseNamedStatsRow(row.text, alternate);
      // RunCount 1 is what marks an alternate run as present.
      alternate.RunCount = 1;
    } else if (row.report == monteCarloCode && row.year == 0 && row.month == 0) {
      (void)ParseSummaryRow(row.text, target.record.MonteCarlo);
      // Marks that a Monte Carlo summary was read for this slot.
      target.monteCarlo = true;
    }
  }
  // Averages are taken only after every row has been seen, because shift rows for one slot arrive
  // over several records.
  for (size_t slot = 0; slot < kSlots; ++slot) {
    for (int g = 0; g < 5; ++g) {
      ShiftResult& shift = slots.report[slot].record.ShiftResults[g];
      // Each group is reset first, so a group without rows ends with RunCount 0, which reads as
      // having no runs. For example, two rows with AvgAnnReturn 10 and 20 give 15 with RunCount 2.
      shift = ShiftResult{};
      if (counts[slot][g] == 0) continue;
      const double n = counts[slot][g];
      shift.AvgAnnReturn = sums[slot][g][0] / n;
      shift.CpdAnnReturn = sums[slot][g][1] / n;
      shift.MaxDrawDPctU = sums[slot][g][2] / n;
      shift.MCAvgAnnReturn = sums[slot][g][3] / n;
      shift.SharpeRatio = sums[slot][g][4] / n;
      shift.PctProfitable = sums[slot][g][5] / n;
      shift.RunCount = counts[slot][g];
    }
  }
  return slots;
}

void FillSummaryBySize(const AnalysisPageRequest& request, const std::string& fields, AnalysisPageTable& table) {
  // One read covers the three equity reports and their shift (31, 32), alternate (33, 34) and
  // Monte Carlo (29, 30) codes, so every source of a row comes from the same walk.
  const auto rows = ReadDtaRows(request.folder, {10, 16, 17, 29, 30, 31, 32, 33, 34});
  const SlotRecords trades = GatherEquity(rows, 10, -1, -1, -1);
  const SlotRecords fixed = GatherEquity(rows, 16, 31, 33, 29);
  const SlotRecords variable = GatherEquity(rows, 17, 32, 34, 30);
  // Page 16 shows the fixed report, page 17 the variable report, and page 10 the trades report.
  const SlotRecords& own = request.code == 16 ? fixed : request.code == 17 ? variable : trades;
  // The row's own record is always given, even without a summary row. The other reports are given
  // only where their slot was present, so a custom column needing a missing record can show "NA".
  const auto sources = [&](size_t slot) {
    SummaryRowSources s;
    s.row = &own.report[slot];
    s.trades = trades.present[slot] ? &trades.report[slot] : nullptr;
    s.fixed = fixed.present[slot] ? &fixed.report[slot] : nullptr;
    s.variable = variable.present[slot] ? &variable.report[slot] : nullptr;
    return s;
  };
  // The "All" row (port 0) sorts first, so it is held back and appended after the numbered rows.
  bool allSeen = false;
  for (const DtaRow& row : rows) {
    if (row.report != request.code || row.year != 0 || row.month != 0) continue;
    if (row.port == 0) {
      allSeen = true;
      continue;
    }
    // Each summary row of the page's report becomes one table row, in port order; a port outside 1
    // to 20 reads slot 21.
    table.cells.push_back(SummaryRowCells(request.code, request.side, fields, row.port, 0, sources(SlotOf(row.port)),
                                          request.style));
  }
  if (allSeen)
    table.cells.push_back(SummaryRowCells(request.code, request.side, fields, std::nullopt, 0, sources(20), request.style));
}

void FillSummaryByPeriod(const AnalysisPageRequest& request, const std::string& fields, AnalysisPageTable& table) {
  // Period pages show one portfolio: the shown size's number, or 0 for "[All]".
  const int32_t port = PortfolioNumber(request.portfolioIndex);
  for (const DtaRow& row : ReadDtaRows(request.folder, {request.code})) {
    // Page 11 keeps only the month-0 rows (one per year); page 12 keeps every month row of the
    // portfolio.
    if (row.port != port || (request.code == 11 && row.month != 0)) continue;
    // Each row is parsed fresh, and the pointers to it are used only within the SummaryRowCells
    // call below. No shift, alternate or Monte Carlo data is gathered here.
    AnalysisReport report;
    (void)ParseReportRecordRow(row.text, report.record);
    SummaryRowSources s;
    s.row = &report;
    // The row's record also serves as the trades source, while the fixed and variable sources stay
    // null.
    s.trades = &report;
    table.cells.push_back(SummaryRowCells(request.code, request.side, fields, row.year,
                                          request.code == 12 ? row.month : 0, s, request.style));
  }
}

// Every comma splits, and quotes are not read. An empty line gives one empty field, and "a,,b"
// gives three fields.
std::vector<std::string> SplitCommas(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t end = line.find(',', start);
    fields.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return fields;
}

// The lines of a file of the folder, read with writers locked out; none when it does not open.
std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  // A file that does not open gives no lines, so its page shows no rows.
  FilePtr file = OpenFileShared(path, "rb", ShareMode::DenyWrite);
  if (!file) return lines;
  std::string text;
  char buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, n);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // A CR before the LF is dropped, so CR LF and LF files read the same.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Empty lines are skipped; a last line without a line break is still kept.
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// A missing field reads as 0, as does any text strtod cannot read.
double Number(const std::vector<std::string>& fields, size_t i) {
  return i < fields.size() ? std::strtod(fields[i].c_str(), nullptr) : 0.0;
}
// A missing field reads as an empty text.
std::string Field(const std::vector<std::string>& fields, size_t i) { return i < fields.size() ? fields[i] : std::string(); }

// The date follows the style's order: month first for 0, day first for 1.
std::string DateText(int32_t date, const CellStyle& style) { return FormatDateInt(style.dateOrder, date); }

void FillPointsDetail(const AnalysisPageRequest& request, AnalysisPageTable& table) {
  const CellStyle& st = request.style;
  // The file name carries the portfolio number, for example ptd3.csv for the third size or
  // ptd0.csv for "[All]".
  const std::string path = request.folder + "ptd" + std::to_string(PortfolioNumber(request.portfolioIndex)) + ".csv";
  for (const std::string& line : ReadLines(path)) {
    const auto f = SplitCommas(line);
    std::vector<std::string> row;
    std::string kind;
    // Field 12 holds the security kind, and field 0 holds the symbol.
    SecurityKindName(static_cast<int>(Number(f, 12)), kind);
    row.push_back(kind);
    row.push_back(DetailCellText(Field(f, 0), kDetailRaw, st));
    // On side 0 every trade reads Long; on side 2 a trade reads Long when field 11 starts with
    // '0'. Every other case reads Short.
    const bool isLong = request.side == 0 || (request.side == 2 && Field(f, 11).rfind('0', 0) == 0);
    row.emplace_back(isLong ? "Long" : "Short");
    row.push_back(DateText(static_cast<int32_t>(Number(f, 1)), st));
    // Entry and exit prices are rounded to 5 decimals before they are formatted with 5 decimals.
    row.push_back(DetailCellNumber(RoundToDecimals(Number(f, 2), 5), 5, 0, st));
    row.push_back(DateText(static_cast<int32_t>(Number(f, 3)), st));
    row.push_back(DetailCellNumber(RoundToDecimals(Number(f, 4), 5), 5, 0, st));
    // Fields 5 to 10 are six percentage cells with 2 decimals.
    for (size_t i = 5; i <= 10; ++i) row.push_back(DetailCellNumber(Number(f, i), 2, kDetailPercent, st));
    table.cells.push_back(std::move(row));
  }
}

void FillEquityDetail(const AnalysisPageRequest& request, AnalysisPageTable& table) {
  const CellStyle& st = request.style;
  // Page 14 reads eqf<n>.csv and page 15 reads eqv<n>.csv.
  const std::string path = request.folder + (request.code == 14 ? "eqf" : "eqv") +
                           std::to_string(PortfolioNumber(request.portfolioIndex)) + ".csv";
  const auto lines = ReadLines(path);
  const auto money = [&](double v) { return DetailCellNumber(v, 2, kDetailCommas | kDetailCurrency, st); };
  // A zero amount shows as a blank cell instead of a formatted zero.
  const auto moneyOrEmpty = [&](double v) { return v == 0 ? std::string() : money(v); };
  const auto percent = [&](double v) { return DetailCellNumber(v, 2, kDetailCommas | kDetailPercent, st); };
  for (size_t l = 0; l < lines.size(); ++l) {
    const auto f = SplitCommas(lines[l]);
    // SplitCommas always returns at least one field, so field 0 (the date) exists. A line is the
    // last of its day when the next line has another date or when no next line exists.
    const bool lastOfDay = l + 1 == lines.size() || SplitCommas(lines[l + 1])[0] != f[0];
    std::vector<std::string> row;
    row.push_back(DateText(static_cast<int32_t>(Number(f, 0)), st));
    row.push_back(DetailCellText(Field(f, 1), 0, st));
    row.push_back(moneyOrEmpty(Number(f, 2)));
    row.push_back(moneyOrEmpty(Number(f, 3)));
    row.push_back(money(Number(f, 4)));
    row.push_back(money(Number(f, 5)));
    // Fields 6 and 9 are not shown.
    row.push_back(money(Number(f, 7)));
    row.push_back(money(Number(f, 8)));
    row.push_back(money(Number(f, 10)));
    row.push_back(money(Number(f, 11)));
    // Only the day's last line carries the day-end figures (fields 12 to 16). Earlier lines of the
    // same date get five blanks, so every row has 15 cells.
    if (lastOfDay) {
      row.push_back(percent(Number(f, 12)));
      row.push_back(moneyOrEmpty(Number(f, 13)));
      row.push_back(percent(Number(f, 14)));
      row.push_back(moneyOrEmpty(Number(f, 15)));
      row.push_back(money(Number(f, 16)));
    } else {
      row.insert(row.end(), 5, std::string());
    }
    table.cells.push_back(std::move(row));
  }
}

void FillMonteCarlo(const AnalysisPageRequest& request, AnalysisPageTable& table) {
  const CellStyle& st = request.style;
  for (const DtaRow& row : ReadDtaRows(request.folder, {request.code})) {
    // Only summary rows (year 0, month 0) are shown, one per port, labelled by the port number
    // with 0 for "All".
    if (row.year != 0 || row.month != 0) continue;
    MonteCarloSummary s{};
    (void)ParseSummaryRow(row.text, s);
    table.cells.push_back({DecimalText(row.port), DetailCellNumber(s.Iterations, 0, 0, st),
                           DetailCellNumber(s.TradeCount, 0, 0, st), DetailCellNumber(s.PoolCount, 0, 0, st),
                           DetailCellNumber(s.AvgAnnReturn, 2, kDetailPercent, st),
                           DetailCellNumber(s.AvgTradePct, 2, kDetailPercent, st),
                           DetailCellNumber(s.AvgDrawdown, 2, kDetailPercent, st),
                           DetailCellNumber(s.AvgPctProfitable, 2, kDetailPercent, st)});
  }
}

// ---- Run settings ----

std::string TrimmedDecimal(double value, int decimals) {
  std::string text;
  FormatDecimal(value, text, 1, decimals);
  return text;
}

void FillRunSettings(const AnalysisPageRequest& request, AnalysisPageTable& table) {
  // The run settings row is required; a folder without one leaves the page empty.
  const auto rows = ReadDtaRows(request.folder, {REPORT_RUN_SETTINGS});
  const DtaRow* found = nullptr;
  for (const DtaRow& row : rows) {
    // The loop does not stop at a match, so if several rows match, the last one wins.
    if (row.year == 0 && row.month == 0 && row.port == 0) found = &row;
  }
  if (!found) return;
  auto s = std::make_unique<RunSettingsRecord>();
  (void)ParseSettingsRow(found->text, *s);
  const CellStyle& st = request.style;
  const auto money = [&](double v) { return DetailCellNumber(v, 2, kDetailCommas | kDetailCurrency, st); };
  const auto pct = [&](double v) { return DetailCellNumber(v, 2, kDetailPercent, st); };
  const auto yesNo = [](bool yes) { return std::string(yes ? "Yes" : "No"); };
  auto& t = table.cells;
  const auto add = [&](std::vector<std::string> row) {
    // Every row, including section titles and blank separator rows, is padded to five cells.
    row.resize(5);
    t.push_back(std::move(row));
  };
  add({"TRADE SETTINGS"});
  // Positions 0, 1 and 2 read Short, Long and Multi-System; any other value leaves the cell blank.
  const char* positions = s->Positions == 0 ? "Short" : s->Positions == 1 ? "Long" : s->Positions == 2 ? "Multi-System" : "";
  add({"Positions:", positions});
  const bool keepEquity = s->MaintainBeginningEquity != 0;
  add({"Portfolio Evaluation:", keepEquity ? "Maintain Beginning Equity" : "Maintain Trade Amount"});
  // Both the label and the amount follow the evaluation mode; for example, Maintain Beginning
  // Equity shows BeginningEquity.
  add({keepEquity ? "Beginning Equity:" : "Initial Trade Amount:", money(keepEquity ? s->BeginningEquity : s->TradeAmount)});
  add({"Percentage of Equity Trades:", pct(s->PercentOfEquity)});
  add({"Forex Account Currency:", std::string(FixedText(s->AccountCurrency))});
  // The base margin is shown as 100 divided by the leverage; for example, leverage 50 gives 2.00%.
  add({"Forex Base Margin:", pct(SafeDivide(100, s->ForexLeverage))});
  add({"Forex Lot Size:", DetailCellNumber(s->ForexLotSize, 0, 0, st)});
  add({});
  add({"TRADE ADJUSTMENTS AND FEES", "Stocks", "Mutual Funds", "Futures", "Forex"});
  add({"Bid/Ask Spread:", TrimmedDecimal(s->StockSpread, 6), TrimmedDecimal(s->MutualFundSpread, 6),
       TrimmedDecimal(s->FutureSpread, 6), TrimmedDecimal(s->ForexSpread, 6)});
  add({"Slippage:", pct(s->StockSlippage), pct(s->MutualFundSlippage), pct(s->FutureSlippage), pct(s->ForexSlippage)});
  const auto commission = [&](double v) { return DetailCellNumber(v, 2, kDetailCurrency, st); };
  add({"Entry Commission:", commission(s->StockEntryCommission), commission(s->MutualFundEntryCommission),
       commission(s->FutureEntryCommission), commission(s->ForexEntryCommission)});
  add({"Exit Commission:", commission(s->StockExitCommission), commission(s->MutualFundExitCommission),
       commission(s->FutureExitCommission), commission(s->ForexExitCommission)});
  add({"Commission Type:", s->StockCommissionPerUnit ? "Per Share" : "Per Trade",
       s->MutualFundCommissionPerUnit ? "Per Share" : "Per Trade", s->FutureCommissionPerUnit ? "Per Lot" : "Per Trade",
       s->ForexCommissionPerUnit ? "Per Lot" : "Per Trade"});
  add({});
  add({"INTEREST RATES"});
  add({"Money Market Rate:", pct(s->MoneyMarketRate)});
  add({"Stock Margin Interest Rate:", pct(s->MarginDebitInterest)});
  add({"Futures Credit Interest on Margin:", pct(s->FuturesMarginCreditInterest)});
  add({"Futures Credit Interest on OTE:", pct(s->FuturesOteCreditInterest)});
  add({"Futures Debit Interest on OTE:", pct(s->FuturesOteDebitInterest)});
  add({});
  add({"MARGIN RATES AND USAGE", "Stocks", "Mutual Funds"});
  add({"Use Long Margins:", yesNo(!s->StockLongMarginDisabled), yesNo(!s->MutualFundLongMarginDisabled)});
  add({"Long Position Full Leverage:", yesNo(!s->StockLongFullLeverageDisabled),
       yesNo(!s->MutualFundLongFullLeverageDisabled)});
  add({"Short Position Full Leverage:", yesNo(s->StockShortFullLeverage != 0), yesNo(s->MutualFundShortFullLeverage != 0)});
  // Stocks and mutual funds share the same margin rates, so each value appears in both columns.
  add({"Long Initial:", pct(s->LongInitialMargin), pct(s->LongInitialMargin)});
  add({"Long Maintenance:", pct(s->LongMaintenanceMargin), pct(s->LongMaintenanceMargin)});
  add({"Short Initial:", pct(s->ShortInitialMargin), pct(s->ShortInitialMargin)});
  add({"Short Maintenance:", pct(s->ShortMaintenanceMargin), pct(s->ShortMaintenanceMargin)});
  add({});
  add({"SYMBOL SELECTION"});
  add({"Sector:", std::string(FixedText(s->Sector))});
  add({"Symbol Count:", DecimalText(s->SymbolCount)});
  add({"Remove Best/Worst Trades:", DecimalText(s->RemoveBestWorstTrades)});
  // A day number of 0 shows blank; any other number is converted to a date in the style's order.
  const auto day = [&](int32_t n) { return n ? DateText(DayNumberToDateInt(n), st) : std::string(); };
  add({"First Date:", day(s->FirstDay)});
  add({"Last Date:", day(s->LastDay)});
  // The lead-up row appears only when the value is positive.
  if (s->LeadUpDays > 0) add({"Lead-Up Days:", DecimalText(s->LeadUpDays)});
  add({"Benchmark Symbol:", std::string(FixedText(s->BenchmarkSymbol))});
  add({});
  add({"STRATEGY"});
  const auto useTrade = [&](int32_t flag) {
    // On a Multi-System window the first and last trade flags read "(multiple)".
    return request.side == 2 ? std::string("(multiple)") : std::string(flag == 1 ? "Yes" : "No");
  };
  add({"Use First Trade:", useTrade(s->UseFirstTrade)});
  add({"Use Last Trade:", useTrade(s->UseLastTrade)});
  add({"Entry String:", DetailCellText(FixedText(s->EntryFormula), kDetailRaw, st)});
  add({"Exit String:", DetailCellText(FixedText(s->ExitFormula), kDetailRaw, st)});
  add({});
  add({"OTHER"});
  char time[16];
  // RunTime packs hours, minutes and seconds as decimal digits; for example, 143005 reads
  // 14:30:05.
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", s->RunTime / 10000 % 100, s->RunTime / 100 % 100,
                s->RunTime % 100);
  // With RunDate 0 the text starts with a space before the time.
  add({"Run Date and Time:", day(s->RunDate) + " " + time});
}

// Maps each strategy ident of the system database's STR table to its name; with a repeated ident,
// the last row wins. Without the table the map is empty.
StrategyNames LoadStrategyNames() {
  StrategyNames names;
  LockedLocalHandle local(&SystemDb);
  if (!local.Has(TABLE_STR)) return names;
  auto record = std::make_unique<StrategySetup>();
  std::memset(static_cast<void*>(record.get()), 0, sizeof *record);
  std::string error;
  TableWalkGuard guard(local.get());
  for (int rc = cbselectfirstupdate(nullptr, local.get(), record.get(), &error); rc == 0;
       rc = cbselectnextupdate(nullptr, local.get(), record.get(), &error))
    names[record->ident] = std::string(FixedText(record->name));
  return names;
}

// The text after the first tab of a trade's symbol field.
std::string AfterTab(const TradeDetailRecord& d) {
  // For example, "ABC\t12" gives "12", and a symbol without a tab gives an empty text.
  const std::string symbol(FixedText(d.symbol));
  const size_t tab = symbol.find('\t');
  return tab == std::string::npos ? std::string() : symbol.substr(tab + 1);
}

// Declared here because FillTrades calls it, while its body comes after LoadAnalysisViewFields.
std::vector<TradeRow> ReadTradeRows(const AnalysisPageRequest& request, const StrategyNames& strategyNames);

void FillTrades(const AnalysisPageRequest& request, AnalysisPageTable& table) {
  bool settings = false;
  for (const DtaRow& row : ReadDtaRows(request.folder, {REPORT_RUN_SETTINGS}))
    settings = settings || (row.year == 0 && row.month == 0 && row.port == 0);
  // Trades are shown only when the run settings row exists.
  if (!settings) return;
  // Strategy names are needed only on Multi-System windows, for the strategy cell and its sort
  // key.
  const StrategyNames names = request.side == 2 ? LoadStrategyNames() : StrategyNames();
  const std::vector<TradeRow> rows = ReadTradeRows(request, names);
  // The rows stay in table order; only the index order is sorted, by key.
  const std::vector<size_t> order = TradeRowOrder(rows, request.sortFlag != 0);
  table.cells.reserve(std::min(rows.size(), request.maxTradeRows));
  for (size_t i : order) {
    const TradeRow& row = rows[i];
    // The limit is checked before adding a row, so the table holds at most maxTradeRows rows.
    // Overflow is set only when another row remains: with a limit of 2 and 3 trades, 2 rows are
    // shown and overflow is set.
    if (table.cells.size() == request.maxTradeRows) {
      table.overflow = true;
      break;
    }
    table.cells.push_back(TradeRowCells(row, request, names));
    // rowData runs parallel to cells and holds the number after the symbol's tab, or 0 when there
    // is none.
    table.rowData.push_back(std::strtol(AfterTab(row.detail).c_str(), nullptr, 10));
  }
}

// The dtl fields a trades page reads: all but the portfolio flags and amounts, and of those only
// the flag and the amount of the shown size (a walk over 50,000 trades then converts a third of
// the fields).
std::vector<int> TradeFieldList(int32_t code, int32_t index) {
  // Page 19 reads the fport flags, page 20 the vport flags, and every other page the port flags.
  const std::string prefix = code == 19 ? "fport" : code == 20 ? "vport" : "port";
  // No size shown (index below 0) means no flag field is read. Index 20 or more uses the "00"
  // flag, and otherwise the flag is numbered index + 1; for example, page 19 with index 4 reads
  // fport5 and vareqty5.
  const std::string flag = index < 0 ? std::string() : prefix + (index >= 20 ? "00" : std::to_string(index + 1));
  const std::string amount = index >= 20 ? "vareqty00" : "vareqty" + std::to_string(index < 0 ? 1 : index + 1);
  std::vector<int> list;
  const TableDefinition* table = FindTableDefinition(TABLE_DTL);
  // The definition's field list ends at a null name; without a definition only the terminator is
  // returned.
  for (int i = 0; table && table->fields[i].name; ++i) {
    const std::string name = table->fields[i].name;
    const bool perSize = name.rfind("port", 0) == 0 || name.rfind("fport", 0) == 0 || name.rfind("vport", 0) == 0 ||
                         name.rfind("vareqty", 0) == 0;
    if (!perSize || name == flag || name == amount) list.push_back(i);
  }
  // -1 ends the list for the field-selecting walk.
  list.push_back(-1);
  return list;
}

}  // namespace

int32_t PortfolioIndexOfEntry(const std::string& entry) {
  const int32_t size = PortfolioSizeOfEntry(entry);
  // For example, size 5 gives index 4. A size of 0 or less gives -1, which the fillers read as
  // "[All]" (portfolio number 0).
  return size <= 0 ? -1 : size - 1;
}

// Finds the saved analysis view of that exact name and returns its field list. An empty name, a
// missing table, a failed lookup or a name differing in case gives an empty text, with *found left
// false.
std::string LoadAnalysisViewFields(const std::string& name, bool* found) {
  if (found) *found = false;
  auto row = std::make_unique<ResultView>();
  std::memset(static_cast<void*>(row.get()), 0, sizeof *row);
  row->type = kAnalysisViewType;
  CopyFixedText(row->name, name);
  LockedLocalHandle access(&SystemDb);
  std::string notFound;
  if (name.empty() || !access.Has(TABLE_VEW) ||
      cbchain(nullptr, access.get(), row.get(), nullptr, kVewKeyTag, &notFound) != 0)
    return {};
  // The lookup can return a row whose key only matches in upper case, so type and name are
  // compared exactly.
  if (row->type != kAnalysisViewType || FixedText(row->name) != name) return {};
  if (found) *found = true;
  return std::string(FixedText(row->fields));
}

namespace {

// The trades of the request in the table's order, with their figures and sort keys.
std::vector<TradeRow> ReadTradeRows(const AnalysisPageRequest& request, const StrategyNames& strategyNames) {
  std::vector<TradeRow> rows;
  const int32_t index = request.portfolioIndex;
  {
    LockedLocalHandle local(request.folder);
    if (!local.Has(TABLE_DTL)) return rows;
    auto record = std::make_unique<TradeDetailRecord>();
    std::memset(static_cast<void*>(record.get()), 0, sizeof *record);
    std::string error;
    TableWalkGuard guard(local.get());
    const std::vector<int> fieldList = TradeFieldList(request.code, index);
    for (int rc = cbselectfirstupdateex(nullptr, local.get(), TABLE_DTL, record.get(), fieldList.data(), &error);
         rc == 0; rc = cbselectnextupdateex(nullptr, local.get(), TABLE_DTL, record.get(), fieldList.data(), &error)) {
      // When a size is shown, only trades whose flag for that size is '1' are kept. Index 20 or
      // more reads the "00" flag, matching the field picked by TradeFieldList.
      if (index >= 0) {
        const char(*flags)[2] = request.code == 19 ? record->fport : request.code == 20 ? record->vport : record->port;
        const char* all = request.code == 19 ? record->fport00 : request.code == 20 ? record->vport00 : record->port00;
        const char flag = index >= 20 ? all[0] : flags[index][0];
        if (flag != '1') continue;
      }
      // Space is reserved once, from the table's record count, when the first kept trade arrives.
      if (rows.empty()) rows.reserve(static_cast<size_t>(std::max(0L, xbase::d4recCountDo2(local.get()->table))));
      rows.push_back(TradeRow{*record, 0, 0, 0, 0, 0, {}});
    }
  }
  const TradeSettings& settings = request.tradeSettings;
  // Position size is index + 1, or 1 when no size is shown.
  const int32_t size = index < 0 ? 1 : index + 1;
  // Sizing 0 is used for the variable trades page (20); every other page uses 1.
  const int32_t sizing = request.code == 20 ? 0 : 1;
  const int32_t returnMeasure = request.code == 0 ? 3 : 1;
  const int32_t commissionMode = request.adjusted ? 0 : 1;
  const int32_t priceMeasure = request.adjusted ? 2 : 1;
  for (TradeRow& row : rows) {
    const TradeDetailRecord& d = row.detail;
    const double buy = request.adjusted ? d.adjentry : d.buyprice;
    // The amount comes from the same vareqty field that TradeFieldList read: vareqty[index] for
    // sizes 1 to 20, vareqty[0] when no size is shown, and vareqty00 from index 20 up.
    const double amount = index >= 0 && index < 20 ? d.vareqty[index] : index < 0 ? d.vareqty[0] : d.vareqty00;
    const int32_t isShort = d.ls[0] != 'L' ? 1 : 0;
    // With decimal quantities disabled, the amount is the position cost computed from price,
    // margin and lot size; otherwise it comes from the sizing alone.
    if (settings.DisableDecimalQuantities) {
      row.amount = ComputePositionCost(amount, size, sizing, isShort, buy, settings, d.product, d.margin, d.entryrate,
                                       d.lotsize, commissionMode, 0);
    } else {
      row.amount = ComputePositionAmount(amount, size, sizing, settings);
    }
    row.shares = ComputeShares(row.amount, buy, &row.entryCommission, &row.exitCommission, commissionMode, isShort,
                               settings, d.product, d.margin, d.entryrate, returnMeasure, d.lotsize);
    row.percent = ComputeTradeReturnPercent(settings, d, amount, size, sizing, priceMeasure, returnMeasure, 0);
    std::string strategy;
    // Only sorting by the strategy column (19) needs the strategy name, so the lookup is done only
    // then.
    if (request.sortColumn == 19) {
      const auto it = strategyNames.find(static_cast<int32_t>(std::strtol(AfterTab(d).c_str(), nullptr, 10)));
      if (it != strategyNames.end()) strategy = it->second;
    }
    // The key is built for the request's current sort column; a new sort column needs the rows
    // read again.
    row.key = TradeSortKey(request.sortColumn, row, request.adjusted, strategy);
  }
  return rows;
}

}  // namespace

std::vector<TradeRow> LoadTradeRows(const AnalysisPageRequest& request, const StrategyNames& strategyNames) {
  // Unlike FillTrades, the rows themselves are reordered here by their keys.
  std::vector<TradeRow> rows = ReadTradeRows(request, strategyNames);
  SortTradeRows(rows, request.sortFlag != 0);
  return rows;
}

// Each trade row has 19 cells: 13 common cells, then six that depend on the kind (futures 4 + 2
// blanks, forex 6, other 1 + 1 + 4 blanks). A Multi-System window adds a 20th cell.
std::vector<std::string> TradeRowCells(const TradeRow& row, const AnalysisPageRequest& request,
                                       const StrategyNames& strategyNames) {
  const TradeDetailRecord& d = row.detail;
  const CellStyle& st = request.style;
  std::vector<std::string> cells;
  std::string kind;
  SecurityKindName(d.product, kind);
  cells.push_back(kind);
  const std::string symbol(FixedText(d.symbol));
  // The symbol cell shows only the text before the tab; the text after the tab carries the
  // strategy or order reference.
  cells.push_back(DetailCellText(symbol.substr(0, symbol.find('\t')), kDetailRaw, st));
  cells.emplace_back(request.side == 0 || (request.side == 2 && d.ls[0] == 'L') ? "Long" : "Short");
  cells.push_back(DateText(d.buydate, st));
  cells.push_back(DetailCellNumber(request.adjusted ? d.adjentry : d.buyprice, 4, 0, st));
  cells.push_back(DateText(d.selldate, st));
  cells.push_back(DetailCellNumber(request.adjusted ? d.adjexit : d.sellprice, 4, 0, st));
  cells.push_back(DetailCellNumber(row.percent, 2, kDetailPercent, st));
  cells.push_back(DecimalText(d.daysheld));
  const int money = kDetailCommas | kDetailCurrency;
  cells.push_back(DetailCellNumber(row.amount, 2, money, st));
  cells.push_back(DetailCellNumber(row.entryCommission, 2, money, st));
  cells.push_back(DetailCellNumber(row.exitCommission, 2, money, st));
  cells.push_back(DetailCellNumber(row.shares, 4, 0, st));
  const int32_t k = SecurityKindIndex(d.product);
  if (k == SECURITY_KIND_FUTURE) {
    cells.push_back(DetailCellNumber(d.pointval, 0, 0, st));
    cells.push_back(DetailCellNumber(d.margin, 4, money, st));
    cells.push_back(DetailCellNumber(d.mintick, 6, 0, st));
    cells.push_back(DetailCellNumber(d.lotsize, 0, 0, st));
    cells.insert(cells.end(), 2, std::string());
  } else if (k == SECURITY_KIND_FOREX) {
    // Forex shows the inverse of the tick and 100 divided by the margin as a percent.
    cells.push_back(DetailCellNumber(SafeDivide(1, d.mintick), 0, 0, st));
    cells.push_back(DetailCellNumber(SafeDivide(100, d.margin), 0, kDetailPercent, st));
    cells.push_back(DetailCellNumber(d.mintick, 6, 0, st));
    cells.push_back(DetailCellNumber(d.lotsize, 0, 0, st));
    // A rate of 1 shows blank; any other rate shows its inverse with 6 decimals.
    const auto rate = [&](double r) { return r == 1 ? std::string() : DetailCellNumber(SafeDivide(1, r), 6, 0, st); };
    cells.push_back(rate(d.entryrate));
    cells.push_back(rate(d.exitrate));
  } else {
    cells.emplace_back();
    // For stocks and funds the margin shows as a whole percent, or blank when it is 0.
    cells.push_back(d.margin == 0 ? std::string() : DetailCellNumber(d.margin, 0, kDetailPercent, st));
    cells.insert(cells.end(), 4, std::string());
  }
  if (request.side == 2) {
    const std::string after = AfterTab(d);
    // A tail of the form "D<day>\t<number>" shows as "OC:" with the setup name, the converted date
    // and the number. For example, "D45000\t3" gives the setup name, DayNumberToDateInt(45000) and
    // "#3".
    if (!after.empty() && after[0] == 'D') {
      const std::string rest = after.substr(1);
      const size_t tab = rest.find('\t');
      const int32_t dayNumber = static_cast<int32_t>(std::strtol(rest.c_str(), nullptr, 10));
      const int number = tab == std::string::npos ? 0 : static_cast<int>(std::strtol(rest.c_str() + tab + 1, nullptr, 10));
      char text[200];
      std::snprintf(text, sizeof text, "OC: %s %ld #%d", request.setupName.c_str(),
                    static_cast<long>(DayNumberToDateInt(dayNumber)), number);
      cells.emplace_back(text);
    } else {
      // Any other tail is read as a strategy ident; an unknown ident shows a blank cell.
      const auto it = strategyNames.find(static_cast<int32_t>(std::strtol(after.c_str(), nullptr, 10)));
      cells.push_back(it == strategyNames.end() ? std::string() : it->second);
    }
  }
  return cells;
}

AnalysisPageTable BuildAnalysisPage(const AnalysisPageRequest& request) {
  AnalysisPageTable table;
  std::string fields;
  // Only summary pages use a view, so other pages pass an empty field list.
  if (IsSummaryPage(request.code)) fields = LoadAnalysisViewFields(request.viewName);
  // The columns are set for every code, so an unknown code gives a table with columns and no rows.
  table.columns = PageColumnSet(request.code, request.side, request.side == 2, request.viewName, fields);
  switch (request.code) {
    case 0:
    case 19:
    case 20: FillTrades(request, table); break;
    case 10:
    case 16:
    case 17: FillSummaryBySize(request, fields, table); break;
    case 11:
    case 12: FillSummaryByPeriod(request, fields, table); break;
    case 13: FillPointsDetail(request, table); break;
    case 14:
    case 15: FillEquityDetail(request, table); break;
    case 18: FillRunSettings(request, table); break;
    case 29:
    case 30: FillMonteCarlo(request, table); break;
    default: break;
  }
  return table;
}

}  // namespace mv
