/*
 * Builds the columns, cell texts, sort keys, row colours, help ids and CSV text of the Detailed
 * Analysis lists. Summary pages take their columns from a comma-separated field list of statistic
 * and custom-column numbers, and SummaryRowCells walks the same list so the cells follow the
 * header order. Fixed pages take their columns from the constant tables here, with widths looked
 * up under a per-page key. Statistic cells pick a format and NA rules per statistic and page.
 * Custom columns are tokenised for NA checks, then evaluated as arithmetic after variable
 * substitution. Export turns formatted numbers back into plain ones where it can.
 */
#include "viewer/AnalysisLists.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "analysis/PerformanceVariables.h"
#include "core/Calculator.h"
#include "core/Dates.h"
#include "core/FixedText.h"
#include "core/Keywords.h"
#include "core/LookupCache.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "db/CacheLoaders.h"
#include "db/ColumnCatalogues.h"

namespace mv {

namespace {

// The view type used for every stored column width lookup.
constexpr int32_t kViewType = 1;
// A vertical tab ends each fixed column-set name to form its width key.
constexpr char kVt = '\x0B';

struct FixedColumn {
  const char* title;
  int32_t number;
  int32_t width;
  bool left;
};

// Each row holds the title, column number, default width and left alignment. The row order is the
// list's column order, and TradeSortKey's columns 0 to 18 follow it, with 19 for the strategy
// column.
constexpr FixedColumn kTradesColumns[] = {
    {"Product", 543, 75, true},    {"Symbol", 523, 75, true},      {"L/S", 524, 60, true},
    {"EntryDate", 501, 70, false}, {"EntryPrice", 502, 75, false}, {"ExitDate", 503, 70, false},
    {"ExitPrice", 504, 75, false}, {"Gain/Loss", 531, 75, false},  {"DaysHeld", 532, 60, false},
    {"TradeAmt", 547, 75, false},  {"EntryComm", 548, 75, false},  {"ExitComm", 549, 75, false},
    {"Shares", 550, 75, false},    {"PointVal", 544, 75, false},   {"Margin", 545, 75, false},
    {"MinTick", 546, 75, false},   {"LotSize", 554, 75, false},    {"EntryRate", 555, 75, false},
    {"ExitRate", 556, 75, false},
};
// Appended after the trade columns only for multi-system runs, so it becomes column 19.
constexpr FixedColumn kStrategyColumn = {"Strategy", 533, 400, true};

constexpr FixedColumn kPointsColumns[] = {
    {"Product", 543, 75, true},      {"Symbol", 523, 75, true},      {"L/S", 524, 60, true},
    {"EntryDate", 501, 70, false},   {"EntryPrice", 502, 75, false}, {"ExitDate", 503, 70, false},
    {"ExitPrice", 504, 75, false},   {"GrossTrade", 525, 75, false}, {"Slippage", 526, 75, false},
    {"Spread", 527, 75, false},      {"Commissions", 528, 75, false}, {"NetTrade", 529, 75, false},
    {"NetTotal", 530, 75, false},
};

constexpr FixedColumn kEquityColumns[] = {
    {"Date", 507, 70, false},           {"Description", 508, 225, true},     {"Debit", 509, 85, false},
    {"Credit", 510, 85, false},         {"CashBalance", 511, 100, false},    {"AvailCashBalance", 512, 100, false},
    {"RealizedEquity", 514, 100, false}, {"UnrealizedEquity", 515, 100, false}, {"CreditBalance", 520, 100, false},
    {"DebitBalance", 517, 100, false},  {"ShortMargin", 521, 70, false},     {"ShortMarginDef", 522, 100, false},
    {"LongMargin", 518, 70, false},     {"LongMarginDef", 519, 100, false},  {"FuturesMargin", 545, 100, false},
};

constexpr FixedColumn kSettingsColumns[] = {
    {"Field Description", 505, 190, true}, {"Value", 506, 150, true}, {"Value2", 551, 150, true},
    {"Value3", 552, 150, true},            {"Value4", 553, 150, true},
};

constexpr FixedColumn kMonteCarloColumns[] = {
    {"PortSize", 536, 60, false},        {"Iterations", 537, 75, true},   {"TradeCount", 538, 75, false},
    {"PoolCount", 539, 75, false},       {"AvgAnnReturn", 540, 100, false}, {"AvgTradePct", 43, 100, false},
    {"AvgDrawdown", 541, 100, false},    {"AvgPctProfitable", 542, 100, false},
};

// An empty key means no stored widths, so the table's default width is used without a lookup.
ListColumn MakeColumn(const std::string& key, const std::string& title, int32_t number, int32_t width, bool left) {
  ListColumn column;
  column.title = title;
  column.number = number;
  column.width = key.empty() ? width : GetColumnWidth(kViewType, key, number, width);
  column.left = left;
  return column;
}

template <size_t N>
void AddFixed(ColumnSet& set, const FixedColumn (&columns)[N]) {
  // Every column of a fixed page shares the set's width key.
  for (const FixedColumn& c : columns) set.columns.push_back(MakeColumn(set.widthKey, c.title, c.number, c.width, c.left));
}

// Splits on commas, skips empty items and parses each with strtol, so a non-numeric item becomes 0
// and text after leading digits is dropped. Example: "3,,12x,abc" gives 3, 12, 0. The loop runs
// while start <= size so the final item, which has no trailing comma, is read.
std::vector<int32_t> FieldNumbers(const std::string& fieldList) {
  std::vector<int32_t> numbers;
  size_t start = 0;
  while (start <= fieldList.size()) {
    size_t end = fieldList.find(',', start);
    if (end == std::string::npos) end = fieldList.size();
    const std::string item = fieldList.substr(start, end - start);
    if (!item.empty()) numbers.push_back(static_cast<int32_t>(std::strtol(item.c_str(), nullptr, 10)));
    start = end + 1;
  }
  return numbers;
}

bool IsAlternateSectorName(const std::string& name) {
  // Accepts "A", at least one digit, then "Sector". "A1Sector" and "A10Sector" pass; "ASector" is
  // too short and "A1xSector" fails the digit test.
  if (name.size() < 8 || name[0] != 'A' || name.substr(name.size() - 6) != "Sector") return false;
  const std::string digits = name.substr(1, name.size() - 7);
  return !digits.empty() && HasNonDigit(digits) == 0;
}

// ---- Statistic formats ----

enum class StatFormat { Integer, Money, Percent2, Plain2, Plain4, Plain0, Plain6, Percent6, Date };

// Numbers not listed become Integer within 55 to 66 and a two-decimal percent otherwise, so a
// statistic not added here shows as a percent. Examples: 49 is Plain0, 60 is Integer and 100 is
// Percent2.
StatFormat FormatOf(int32_t n) {
  switch (n) {
    case 3: case 4: case 5: case 11: case 12: case 13: case 15: case 16: case 18: case 45: case 89: case 91:
      return StatFormat::Integer;
    case 6: case 7: case 8: case 14: case 19: case 20: case 21: case 22: case 24: case 25: case 26: case 27:
    case 29: case 36: case 37: case 38: case 39: case 47: case 48: case 50: case 51: case 54: case 69: case 71:
    case 72:
      return StatFormat::Money;
    case 23: case 30: case 31: case 32: case 67: case 68: case 88: case 90: return StatFormat::Plain2;
    case 34: case 35: case 40: case 44: return StatFormat::Plain4;
    case 49: return StatFormat::Plain0;
    case 82: case 83: case 84: return StatFormat::Plain6;
    case 216: return StatFormat::Percent6;
    case 85: case 86: return StatFormat::Date;
    default: break;
  }
  if (n >= 55 && n <= 66) return StatFormat::Integer;
  return StatFormat::Percent2;
}

// Names shown as NA on the trades-report summary pages 10 to 12, matched exactly, case included.
const std::unordered_set<std::string>& NaOnTradesPages() {
  static const std::unordered_set<std::string> names = {
      "AvgWin", "AvgLoss", "AvgTrade", "Bypassed", "TotInterest", "MaxDrawD", "MaxEquity", "InitEquity", "MinEquity",
      "EndEquity", "MaxDrawDPct", "SharpeRatio", "RRRatio", "SelNetProfit", "SelGrsProfit", "SelGrsLoss", "NetProfit",
      "RINAIndex", "KRatio", "MarginDefDays", "MaxMarginDef", "AvgPosDrawD", "TotMarginInt", "NumWinYearsU",
      "NumLossYearsU", "NumWinMonthsU", "NumLossMonthsU", "SDevMonthU", "SDevYearU", "MaxDrawDU", "MaxDrawDPctU",
      "MaxEquityU", "MinEquityU", "BestYearU", "BestMonthU", "WorstYearU", "WorstMonthU", "MaxDrawDDate",
      "MaxDrawDDateU", "AvgPosDrawDPct", "LongestFlatPd", "RecoveryFactor"};
  return names;
}
// Applies to pages 11 and 12 only.
const std::unordered_set<std::string>& NaOnPeriodPages() {
  static const std::unordered_set<std::string> names = {"SDevYear", "ZRatio", "PctOfPerfect"};
  return names;
}
// Applies to page 12 only.
const std::unordered_set<std::string>& NaOnMonthPage() {
  static const std::unordered_set<std::string> names = {
      "AvgAnnReturn", "SDevMonth", "CpdAnnReturn", "BchAvgAnnRtn", "BchCpdAnnRtn", "NumYears", "NumActiveYears",
      "NumWinYears", "NumLossYears", "BestYear", "WorstYear"};
  return names;
}

// The names a custom column may not use on the trades-report pages (exact names, any case).
const std::unordered_set<std::string>& CustomNaOnTradesPages() {
  // Stored lower-cased because Tokenise lowers custom-column names. The list differs from
  // NaOnTradesPages and also holds totals such as TotComm, TotSlippage and TotSpread.
  static const std::unordered_set<std::string> names = [] {
    std::unordered_set<std::string> set;
    for (const char* n :
         {"AvgTrade", "AvgWin", "AvgLoss", "Bypassed", "TotComm", "TotInterest", "TotMarginInt", "TotalProfit",
          "TotalLoss", "MaxDrawD", "MaxDrawDU", "InitEquity", "MaxEquity", "MaxEquityU", "MinEquity", "MinEquityU",
          "EndEquity", "SDevMonthU", "SDevYearU", "MaxDrawDPct", "MaxDrawDPctU", "SharpeRatio", "RRRatio",
          "SelNetProfit", "SelGrsProfit", "SelGrsLoss", "NetProfit", "RINAIndex", "KRatio", "TotSlippage", "TotSpread",
          "MaxMarginDef", "MarginDefDays", "AvgPosDrawD", "AvgPosDrawDPct", "LongestFlatPd", "RecoveryFactor",
          "NumWinYearsU", "NumLossYearsU", "NumWinMonthsU", "NumLossMonthsU", "BestYearU", "WorstYearU",
          "BestMonthU", "WorstMonthU"})
      set.insert(ToLowerAscii(n));
    return set;
  }();
  return names;
}
const std::unordered_set<std::string>& CustomNaOnMonthPage() {
  static const std::unordered_set<std::string> names = [] {
    std::unordered_set<std::string> set;
    // The same names as the statistic month list, lowered.
    for (const std::string& n : NaOnMonthPage()) set.insert(ToLowerAscii(n));
    return set;
  }();
  return names;
}
const std::unordered_set<std::string>& CustomNaOnPeriodPages() {
  static const std::unordered_set<std::string> names = {"sdevyear", "zratio", "pctofperfect"};
  return names;
}

// The record field of a catalogue statistic 1 to 91 or 216, found by name; null when none.
const CommaField* StatisticField(int32_t number) {
  // Built once on first use by matching each catalogue statistic's name against the record's field
  // names. Numbers 92 to 215 are left out because StatisticCellText serves them from the shift,
  // Monte Carlo and alternate arrays first. A name with no matching field leaves its number
  // absent.
  static const std::unordered_map<int32_t, const CommaField*> fields = [] {
    std::unordered_map<int32_t, const CommaField*> map;
    for (int32_t n = 1; n <= kLastStatisticColumn; ++n) {
      if (n > 91 && n != 216) continue;
      int32_t number = n;
      std::string name;
      if (GetStatisticColumn(1, number, &name) != 0) continue;
      for (const CommaField& field : ReportRecordTextFields()) {
        if (name == field.name) map[n] = &field;
      }
    }
    return map;
  }();
  const auto it = fields.find(number);
  return it == fields.end() ? nullptr : it->second;
}

std::string DateCell(int32_t dayNumber, const CellStyle& style) {
  // Day number 0 stands for no date and shows NA.
  if (dayNumber == 0) return "NA";
  return FormatDateInt(style.dateOrder, DayNumberToDateInt(dayNumber));
}

// Index order matches SetCell: 0 AvgAnnReturn, 1 CpdAnnReturn, 2 MaxDrawDPctU, 3 MCAvgAnnReturn, 4
// SharpeRatio; any other index gives PctProfitable.
double SetValue(const ShiftResult& s, int index) {
  switch (index) {
    case 0: return s.AvgAnnReturn;
    case 1: return s.CpdAnnReturn;
    case 2: return s.MaxDrawDPctU;
    case 3: return s.MCAvgAnnReturn;
    case 4: return s.SharpeRatio;
    default: return s.PctProfitable;
  }
}
double SetValue(const AlternateResult& s, int index) {
  switch (index) {
    case 0: return s.AvgAnnReturn;
    case 1: return s.CpdAnnReturn;
    case 2: return s.MaxDrawDPctU;
    case 3: return s.MCAvgAnnReturn;
    case 4: return s.SharpeRatio;
    default: return s.PctProfitable;
  }
}

// A set measure (AvgAnnReturn, CpdAnnReturn, MaxDrawDPctU, MCAvgAnnReturn, SharpeRatio,
// PctProfitable): SharpeRatio with 4 decimals, the others percent; CpdAnnReturn "NA" when 0.
std::string SetCell(double value, int index, const CellStyle& style) {
  if (index == 1 && value == 0) return "NA";
  if (index == 4) return DetailCellNumber(value, 4, 0, style);
  return DetailCellNumber(value, 2, kDetailPercent, style);
}

// ---- Custom-column tokens ----

struct VariableToken {
  char family = 0;       // 0 the row's own record, 'F', 'V', 'T'
  int shift = 0;         // 1 to 5 for "1S" to "5S"
  int alternate = 0;     // 1 to 10 for "A1" to "A10"
  // Set only for a plain measure, with no shift or alternate set, whose name starts with "mc".
  bool monteCarlo = false;
  std::string name;      // the measure without family and set, lower case
};

// Each "$" followed by letters, digits or underscores becomes one lowered token. An optional
// family prefix is peeled off, then an optional shift or alternate set. Examples:
// "$V_2SAvgAnnReturn" gives family V, shift 2, name "avgannreturn"; "$A10SharpeRatio" gives
// alternate 10, "sharperatio"; "$mcavgdrawdown" is a Monte Carlo measure. A lone "$" yields
// nothing.
std::vector<VariableToken> Tokenise(std::string_view formula) {
  std::vector<VariableToken> tokens;
  for (size_t i = 0; i < formula.size(); ++i) {
    if (formula[i] != '$') continue;
    size_t end = i + 1;
    while (end < formula.size() && (std::isalnum(static_cast<unsigned char>(formula[end])) || formula[end] == '_'))
      ++end;
    std::string rest = ToLowerAscii(formula.substr(i + 1, end - i - 1));
    // Resumes at the end of the run; the loop's ++i then lands on the first character past it.
    i = end - 1;
    if (rest.empty()) continue;
    VariableToken token;
    // The family prefix is f_, v_ or t_, and is stored upper-case.
    if (rest.size() >= 2 && rest[1] == '_' && (rest[0] == 'f' || rest[0] == 'v' || rest[0] == 't')) {
      token.family = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
      rest = rest.substr(2);
    }
    // The set prefix must be followed by a letter, so a measure name remains after it; "2s" alone
    // stays a plain name.
    if (rest.size() >= 3 && rest[0] >= '1' && rest[0] <= '5' && rest[1] == 's' &&
        std::isalpha(static_cast<unsigned char>(rest[2]))) {
      token.shift = rest[0] - '0';
      rest = rest.substr(2);
    } else if (rest.size() >= 4 && rest[0] == 'a' && rest.compare(1, 2, "10") == 0 &&
               std::isalpha(static_cast<unsigned char>(rest[3]))) {
      token.alternate = 10;
      rest = rest.substr(3);
    } else if (rest.size() >= 3 && rest[0] == 'a' && rest[1] >= '1' && rest[1] <= '9' &&
               std::isalpha(static_cast<unsigned char>(rest[2]))) {
      token.alternate = rest[1] - '0';
      rest = rest.substr(2);
    }
    // Only a plain measure can be Monte Carlo; the shift and alternate sets carry their own
    // MCAvgAnnReturn.
    if (token.shift == 0 && token.alternate == 0 && rest.rfind("mc", 0) == 0) token.monteCarlo = true;
    token.name = rest;
    tokens.push_back(token);
  }
  return tokens;
}

}  // namespace

// ---- Columns ----

bool IsSummaryPage(int32_t code) { return code == 10 || code == 11 || code == 12 || code == 16 || code == 17; }

// Width keys of the fixed pages. The equity pages append the side, so each side keeps its own
// widths; for example, code 14 side 1 gives "L2_EQUITY_DETAIL_FIX1" plus the tab. Other codes get
// an empty key, which MakeColumn reads as no stored widths.
std::string FixedColumnSetName(int32_t code, int32_t side) {
  std::string name;
  switch (code) {
    case 0: name = "L2_DETAILTRADES"; break;
    case 19: name = "L2_DETAILTRADESFIXED"; break;
    case 20: name = "L2_DETAILTRADESVARIABLE"; break;
    case 13: name = "L2_POINTS_DETAIL"; break;
    case 14: name = "L2_EQUITY_DETAIL_FIX" + std::to_string(side); break;
    case 15: name = "L2_EQUITY_DETAIL_VAR" + std::to_string(side); break;
    case 18: name = "L2_DETAILS"; break;
    case 29: name = "L2_MONTECARLOFIXED"; break;
    case 30: name = "L2_MONTECARLOVARIABLE"; break;
    // Returns before the tab is added, so an unknown code's key stays empty.
    default: return {};
  }
  return name + kVt;
}

ColumnSet PageColumnSet(int32_t code, int32_t side, bool multiSystem, const std::string& viewName,
                        const std::string& fieldList) {
  ColumnSet set;
  // Summary pages key their widths by the view's name. They start with label columns: Year for 11
  // and 12, Month as well for 12, and PortSize for 10, 16 and 17.
  if (IsSummaryPage(code)) {
    set.widthKey = viewName;
    const std::string& key = set.widthKey;
    if (code == 11 || code == 12) set.columns.push_back(MakeColumn(key, "Year", 534, 60, true));
    if (code == 12) set.columns.push_back(MakeColumn(key, "Month", 535, 60, true));
    if (code == 10 || code == 16 || code == 17) set.columns.push_back(MakeColumn(key, "PortSize", 536, 60, true));
    for (int32_t n : FieldNumbers(fieldList)) {
      // Numbers above kCustomColumnBase are custom-column idents offset by the base. A custom
      // column that cannot be read is skipped, just as SummaryRowCells skips its cell.
      if (n > kCustomColumnBase) {
        CustomColumn custom{};
        if (GetCustomColumn(n - kCustomColumnBase, custom) != 0) continue;
        set.columns.push_back(MakeColumn(key, std::string(FixedText(custom.name)), n, DefaultStatisticWidth(n), false));
        continue;
      }
      int32_t number = n;
      std::string name;
      if (n <= 0 || GetStatisticColumn(1, number, &name) != 0) continue;
      // Alternate-sector statistics are left-aligned text columns, but only on pages 10, 16 and
      // 17.
      const bool left = (code == 10 || code == 16 || code == 17) && IsAlternateSectorName(name);
      set.columns.push_back(MakeColumn(key, name, n, DefaultStatisticWidth(n), left));
    }
    return set;
  }
  set.widthKey = FixedColumnSetName(code, side);
  // An unknown code yields no columns as well as an empty key.
  switch (code) {
    case 0:
    case 19:
    case 20:
      AddFixed(set, kTradesColumns);
      if (multiSystem) {
        set.columns.push_back(MakeColumn(set.widthKey, kStrategyColumn.title, kStrategyColumn.number,
                                         kStrategyColumn.width, kStrategyColumn.left));
      }
      break;
    case 13: AddFixed(set, kPointsColumns); break;
    case 14:
    case 15: AddFixed(set, kEquityColumns); break;
    case 18: AddFixed(set, kSettingsColumns); break;
    case 29:
    case 30: AddFixed(set, kMonteCarloColumns); break;
    default: break;
  }
  return set;
}

// Statistics 21 and 22 default to 100 pixels; every other statistic defaults to 85.
int32_t DefaultStatisticWidth(int32_t number) { return number == 21 || number == 22 ? 100 : 85; }

// The set index StatisticCellText computes, (number - 126) / 9, for 135 to 215 and 0 elsewhere.
// Examples: 135 gives 1 and 215 gives 9.
int32_t AlternateDataIndex(int32_t number) {
  if (number < 135 || number > 215) return 0;
  return (number - 126) / 9;
}

// ---- Cells ----

std::string DetailCellText(std::string_view text, int flags, const CellStyle& style) {
  std::string out;
  // Unless the cell is raw, "I" reads "Interest" and "B" becomes empty. The percent and currency
  // marks are still added to the empty text.
  if (!(flags & kDetailRaw) && text == "I") {
    out = "Interest";
  } else if (!(flags & kDetailRaw) && text == "B") {
    out.clear();
  } else {
    // Cut to 299 characters, then text of 256 or more to 252 plus "...". This keeps the text at
    // 255 characters or fewer before the marks are added.
    out = std::string(text.substr(0, 299));
  }
  if (out.size() >= 256) out = out.substr(0, 252) + "...";
  if (flags & kDetailPercent) out += "%";
  // The currency goes in front after the percent sign was appended, so "12.5" with both flags
  // becomes the currency sign plus "12.5%".
  if (flags & kDetailCurrency) out = style.currency + out;
  return out;
}

// The commas flag chooses thousands grouping here and is removed from the flags passed on; the
// percent and currency flags go through.
std::string DetailCellNumber(double value, int decimals, int flags, const CellStyle& style) {
  std::string text;
  if (flags & kDetailCommas) {
    FormatNumber(value, text, 0, decimals);
  } else {
    FormatDecimal(value, text, 0, decimals);
  }
  return DetailCellText(text, flags & ~kDetailCommas, style);
}

std::optional<std::string> StatisticCellText(int32_t number, int32_t page, int32_t side, const AnalysisReport& row,
                                             const CellStyle& style) {
  const ReportRecord& r = row.record;
  // 92 to 121 are five shift sets of six measures. Example: 100 gives set (100 - 92) / 6 = 1 and
  // measure 8 % 6 = 2, the second set's MaxDrawDPctU. A set with no runs shows NA.
  if (number >= 92 && number <= 121) {
    const ShiftResult& s = r.ShiftResults[(number - 92) / 6];
    if (s.RunCount <= 0) return "NA";
    const int index = (number - 92) % 6;
    return SetCell(SetValue(s, index), index, style);
  }
  // 122 to 125 are the Monte Carlo averages in the order of values below; a row without a Monte
  // Carlo run shows NA.
  if (number >= 122 && number <= 125) {
    if (!row.monteCarlo) return "NA";
    const MonteCarloSummary& m = r.MonteCarlo;
    const double values[] = {m.AvgAnnReturn, m.AvgDrawdown, m.AvgPctProfitable, m.AvgTradePct};
    return DetailCellNumber(values[number - 122], 2, kDetailPercent, style);
  }
  // 126 to 215 are ten alternate sets of nine: sector, begin date, end date, then the six set
  // measures. Example: 140 gives set 1, position 5, and measure 5 - 3 = 2, MaxDrawDPctU.
  if (number >= 126 && number <= 215) {
    const AlternateResult& a = r.AlternateResults[(number - 126) / 9];
    if (a.RunCount <= 0) return "NA";
    const int index = (number - 126) % 9;
    // The sector is passed raw, so a sector named "I" or "B" is not rewritten.
    if (index == 0) return DetailCellText(FixedText(a.Sector), kDetailRaw, style);
    if (index == 1) return DateCell(a.BegDate, style);
    if (index == 2) return DateCell(a.EndDate, style);
    return SetCell(SetValue(a, index - 3), index - 3, style);
  }
  // Any other number must be a record field found by name. With no field there is no cell, and
  // SummaryRowCells skips it.
  const CommaField* field = StatisticField(number);
  if (!field) return std::nullopt;
  const std::string name = field->name;
  // NA rules stack by page: trades pages 10 to 12, then period pages 11 and 12, then month page
  // 12, then KRatio on page 17 and TotMarginInt on side 1.
  const bool tradesPage = page == 10 || page == 11 || page == 12;
  if (tradesPage && NaOnTradesPages().count(name)) return "NA";
  if ((page == 11 || page == 12) && NaOnPeriodPages().count(name)) return "NA";
  if (page == 12 && NaOnMonthPage().count(name)) return "NA";
  if (page == 17 && name == "KRatio") return "NA";
  if (side == 1 && name == "TotMarginInt") return "NA";
  const double value = CommaFieldNumber(&r, *field);
  // For these measures, zero shows as NA.
  if (value == 0 && (name == "RRRatio" || name == "BchAvgAnnRtn" || name == "BchCpdAnnRtn" || name == "RecoveryFactor"))
    return "NA";
  StatFormat format = FormatOf(number);
  // On trades pages these normally money statistics are shown as percentages.
  if (tradesPage && (number == 14 || number == 19 || number == 21 || number == 22 || number == 48))
    format = StatFormat::Percent2;
  switch (format) {
    // The cast truncates toward zero, so 7.9 shows as 7 and -7.9 as -7.
    case StatFormat::Integer: return DecimalText(static_cast<int64_t>(value));
    case StatFormat::Money: return DetailCellNumber(value, 2, kDetailCommas | kDetailCurrency, style);
    case StatFormat::Percent2: return DetailCellNumber(value, 2, kDetailPercent, style);
    case StatFormat::Plain2: return DetailCellNumber(value, 2, 0, style);
    case StatFormat::Plain4: return DetailCellNumber(value, 4, 0, style);
    case StatFormat::Plain0: return DetailCellNumber(value, 0, 0, style);
    case StatFormat::Plain6: return DetailCellNumber(value, 6, 0, style);
    case StatFormat::Percent6: return DetailCellNumber(value, 6, kDetailPercent, style);
    case StatFormat::Date: return DateCell(static_cast<int32_t>(value), style);
  }
  return std::nullopt;
}

// True when any variable of the formula has no data for this row or page, so the whole cell reads
// NA. Tokens with a family read the fixed, variable or trades source, and plain tokens read the
// row; F and V also need a labelled row. Example on page 12: "$SDevYear" is NA from the period
// list, while "$T_SDevYear" passes the page lists, which apply only to plain tokens.
bool CustomColumnIsNA(std::string_view formula, int32_t page, bool labelled, const SummaryRowSources& sources) {
  const bool tradesPage = page == 10 || page == 11 || page == 12;
  for (const VariableToken& token : Tokenise(formula)) {
    const AnalysisReport* record = nullptr;
    switch (token.family) {
      case 'F': record = sources.fixed; break;
      case 'V': record = sources.variable; break;
      case 'T': record = sources.trades; break;
      default: record = sources.row; break;
    }
    // A missing source makes every token that names it NA.
    if (!record) return true;
    if ((token.family == 'F' || token.family == 'V') && !labelled) return true;
    if (token.shift > 0 && record->record.ShiftResults[token.shift - 1].RunCount <= 0) return true;
    if (token.alternate > 0 && record->record.AlternateResults[token.alternate - 1].RunCount <= 0) return true;
    // Trades-source tokens skip the Monte Carlo check.
    if (token.monteCarlo && token.family != 'T' && !record->monteCarlo) return true;
    if (token.family != 'T' && token.shift == 0 && token.alternate == 0 && token.name == "recoveryfactor" &&
        record->record.RecoveryFactor == 0)
      return true;
    // Page rules apply only to plain tokens. On trades pages any set or Monte Carlo measure is NA.
    // Within pages 10 to 12, page != 10 means pages 11 and 12 only.
    if (token.family == 0 && tradesPage) {
      if (token.monteCarlo || token.shift > 0 || token.alternate > 0) return true;
      if (CustomNaOnTradesPages().count(token.name)) return true;
      if (page == 12 && CustomNaOnMonthPage().count(token.name)) return true;
      if (page != 10 && CustomNaOnPeriodPages().count(token.name)) return true;
    }
  }
  return false;
}

std::string CustomColumnCellText(const CustomColumn& column, int32_t page, bool labelled,
                                 const SummaryRowSources& sources, const CellStyle& style) {
  const std::string formula(FixedText(column.def));
  // The NA check runs first, so evaluation happens only when every variable in the formula has
  // data.
  if (CustomColumnIsNA(formula, page, labelled, sources)) return "NA";
  std::string text = formula;
  const auto record = [](const AnalysisReport* r) { return r ? &r->record : nullptr; };
  const auto monteCarlo = [](const AnalysisReport* r) { return r ? &r->record.MonteCarlo : nullptr; };
  // Variables in a copy of the formula are replaced with values from each source; missing sources
  // go in as null records.
  ReplaceReportVariables(text, record(sources.row), record(sources.fixed), record(sources.variable),
                         record(sources.trades), monteCarlo(sources.fixed), monteCarlo(sources.variable));
  double value = 0;
  // Any evaluation result other than CALC_DONE shows NA instead of a number.
  if (EvaluateArithmetic(text, value) != CALC_DONE) return "NA";
  const int flags = (column.percent ? kDetailPercent : 0) | (column.commas ? kDetailCommas : 0) |
                    (column.dollars ? kDetailCurrency : 0);
  // Decimals are clamped to 0 to 10, so a stored 12 prints 10 places and -1 prints none.
  return DetailCellNumber(value, std::clamp(column.decimals, 0, 10), flags, style);
}

std::vector<std::string> SummaryRowCells(int32_t page, int32_t side, const std::string& fieldList,
                                         std::optional<int32_t> label, int32_t month, const SummaryRowSources& sources,
                                         const CellStyle& style) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::vector<std::string> cells;
  // Cells in header order: the label number, or "All" when there is no label, then the month
  // abbreviation for months 1 to 12, then one cell per field. Without a row source only these
  // label cells come back.
  cells.push_back(label ? DecimalText(*label) : std::string("All"));
  if (month >= 1 && month <= 12) cells.emplace_back(kMonths[month - 1]);
  if (!sources.row) return cells;
  for (int32_t n : FieldNumbers(fieldList)) {
    if (n > kCustomColumnBase) {
      CustomColumn custom{};
      if (GetCustomColumn(n - kCustomColumnBase, custom) != 0) continue;
      // Whether a label is present is what CustomColumnIsNA treats as labelled.
      cells.push_back(CustomColumnCellText(custom, page, label.has_value(), sources, style));
      continue;
    }
    // Numbers outside 1 to the catalogue's last are skipped, and so is a statistic that yields no
    // cell text.
    if (n < 1 || n > kLastStatisticColumn) continue;
    int32_t number = n;
    if (GetStatisticColumn(1, number, nullptr) != 0) continue;  // the header skips it as well
    if (auto cell = StatisticCellText(n, page, side, *sources.row, style)) cells.push_back(*cell);
  }
  return cells;
}

// ---- Trades ----

std::string TradeSortKey(int32_t column, const TradeRow& row, bool adjusted, const std::string& strategyName) {
  const TradeDetailRecord& d = row.detail;
  const std::string symbolText(FixedText(d.symbol));
  // The symbol text up to its first tab; the L/S key uses the whole text.
  std::string symbol = symbolText.substr(0, symbolText.find('\t'));
  // Text parts are padded to fixed widths so a short product or symbol is compared against spaces,
  // not against the next part of the key. For example, "ABC" sorts before "ABCD" whatever their
  // dates.
  const auto padded = [](std::string text, size_t width) {
    if (text.size() < width) text.resize(width, ' ');
    return text;
  };
  const auto number = [](double x) {
    std::string key;
    MakeSortKey6(key, x, 0);
    return key;
  };
  // Zero-padded to eight digits so values compare as strings in numeric order; for example, 123
  // becomes "00000123".
  const auto date = [](int32_t value) {
    std::string text = DecimalText(value);
    return std::string(text.size() < 8 ? 8 - text.size() : 0, '0') + text;
  };
  switch (column) {
    case 0: {
      std::string kind;
      SecurityKindName(d.product, kind);
      return padded(kind, 15) + padded(symbol, 30) + date(d.buydate);
    }
    case 1: return padded(symbol, 30) + date(d.buydate);
    // L/S sorts by its first letter, or a space when it is empty, then by the full symbol text.
    case 2: return std::string(1, d.ls[0] ? d.ls[0] : ' ') + symbolText;
    case 3: return date(d.buydate);
    // Prices sort by the adjusted values when adjusted is set.
    case 4: return number(adjusted ? d.adjentry : d.buyprice);
    case 5: return date(d.selldate);
    case 6: return number(adjusted ? d.adjexit : d.sellprice);
    case 7: return number(row.percent);
    case 8: return number(d.daysheld);
    case 9: return number(row.amount);
    case 10: return number(row.entryCommission);
    case 11: return number(row.exitCommission);
    case 12: return number(row.shares);
    case 13: return number(d.pointval);
    case 14: return number(d.margin);
    case 15: return number(d.mintick);
    case 16: return number(d.lotsize);
    // The rate columns sort by the reciprocal of the stored rate.
    case 17: return number(SafeDivide(1, d.entryrate));
    case 18: return number(SafeDivide(1, d.exitrate));
    case 19: return strategyName;
    default: return {};
  }
}

// Sorts indexes rather than rows, by keys lowered once. The sort is stable, so equal keys keep
// their file order when ascending. Descending reverses the whole order, so equal keys are reversed
// too.
std::vector<size_t> TradeRowOrder(const std::vector<TradeRow>& rows, bool ascending) {
  // The keys are compared without regard to case: lowered once, they compare as bytes.
  std::vector<std::string> lowered;
  lowered.reserve(rows.size());
  for (const TradeRow& row : rows) lowered.push_back(ToLowerAscii(row.key));
  std::vector<size_t> order(rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return std::string_view(lowered[a]).compare(lowered[b]) < 0;
  });
  if (!ascending) std::reverse(order.begin(), order.end());
  return order;
}

void SortTradeRows(std::vector<TradeRow>& rows, bool ascending) {
  const std::vector<size_t> order = TradeRowOrder(rows, ascending);
  std::vector<TradeRow> sorted;
  sorted.reserve(rows.size());
  // Each row is moved out of the original vector, which is then replaced as a whole.
  for (size_t i : order) sorted.push_back(std::move(rows[i]));
  rows = std::move(sorted);
}

// A header click sorts except on L/S away from side 2, and never on column 17. Clicking the sorted
// column toggles the flag. A new column starts at flag 0, except column 0, which starts at 1.
// Example: sorted by 3 with flag 0, a click on 3 gives flag 1, then a click on 5 gives column 5
// with flag 0.
bool TradeHeaderClick(int32_t column, int32_t side, int32_t& sortColumn, int32_t& sortFlag) {
  if ((column == 2 && side != 2) || column == 17) return false;
  if (column == sortColumn) {
    sortFlag = sortFlag == 0 ? 1 : 0;
  } else {
    sortColumn = column;
    sortFlag = column == 0 ? 1 : 0;
  }
  return true;
}

// ---- Row colours ----

ListColour PageListColour(int32_t reportKind, int32_t tab) {
  // Equity reports 0 and 1: tab 2 is summary, 3 detail and 4 trades. Trades Report 2: tabs 2 to 4
  // are summary, 5 detail and 6 trades. Everything else is Other.
  if (reportKind == 0 || reportKind == 1) {
    if (tab == 2) return ListColour::Summary;
    if (tab == 3) return ListColour::Detail;
    if (tab == 4) return ListColour::Trades;
  } else if (reportKind == 2) {
    if (tab >= 2 && tab <= 4) return ListColour::Summary;
    if (tab == 5) return ListColour::Detail;
    if (tab == 6) return ListColour::Trades;
  }
  return ListColour::Other;
}

uint32_t ListColourValue(ListColour colour, uint32_t summary, uint32_t detail, uint32_t trades, uint32_t other) {
  switch (colour) {
    case ListColour::Summary: return summary;
    case ListColour::Detail: return detail;
    case ListColour::Trades: return trades;
    case ListColour::Other: return other;
  }
  return other;
}

// ---- Column help ----

std::vector<std::pair<std::string, int32_t>> FixedColumnHelpIds() {
  // Value, Value2, Value3 and Value4 share one id.
  static const std::vector<std::pair<std::string, int32_t>> ids = {
      {"AvailCashBalance", 10353}, {"AvgAnnReturn", 10354}, {"AvgDays", 10356}, {"AvgDrawdown", 10357},
      {"AvgLoss", 10358}, {"AvgLossPct", 10360}, {"AvgPctProfitable", 10361}, {"AvgPosDrawD", 10362},
      {"AvgPosDrawDPct", 10363}, {"AvgTrade", 10365}, {"AvgTradePct", 10366}, {"AvgWin", 10367},
      {"AvgWinPct", 10369}, {"BchAvgAnnRtn", 10379}, {"BchCpdAnnRtn", 10380}, {"BestMonth", 10381},
      {"BestMonthU", 10382}, {"BestTrade", 10383}, {"BestYear", 10385}, {"BestYearU", 10386},
      {"EntryDate", 10387}, {"EntryPrice", 10388}, {"Bypassed", 10389}, {"CashBalance", 10390},
      {"Commissions", 10391}, {"ConsecLosses", 10392}, {"ConsecWins", 10393}, {"CpdAnnReturn", 10394},
      {"Credit", 10396}, {"CreditBalance", 10397}, {"DailyROR", 10399}, {"Date", 10401}, {"DaysHeld", 10402},
      {"Debit", 10403}, {"DebitBalance", 10404}, {"Description", 10407}, {"EndEquity", 10408},
      {"Field Description", 10415}, {"GainLoss", 10417}, {"Gain/Loss", 10418}, {"GrossTrade", 10419},
      {"InitEquity", 10421}, {"InitTradeAmt", 10422}, {"Iterations", 10425}, {"KRatio", 10426},
      {"Kurtosis", 10427}, {"LongestFlatPd", 10429}, {"LongMargin", 10430}, {"LongMarginDef", 10431},
      {"LossDays", 10433}, {"NumLossMonths", 10435}, {"NumLossMonthsU", 10436}, {"NumLossYears", 10437},
      {"NumLossYearsU", 10438}, {"L/S", 10439}, {"MarginStatus", 10440}, {"MarginDefDays", 10441},
      {"MarginDeficit", 10442}, {"MaxDrawD", 10443}, {"MaxDrawDDate", 10444}, {"MaxDrawDDateU", 10445},
      {"MaxDrawDPct", 10446}, {"MaxDrawDPctU", 10447}, {"MaxDrawDU", 10448}, {"MaxEquity", 10449},
      {"MaxEquityU", 10450}, {"MaxMarginDef", 10451}, {"MaxPos", 10452}, {"MCAvgAnnReturn", 10453},
      {"MCAvgDrawdown", 10454}, {"MCAvgPctProfitable", 10455}, {"MCAvgTradePct", 10456}, {"MinEquity", 10457},
      {"MinEquityU", 10458}, {"Month", 10459}, {"NetProfit", 10460}, {"NetTotal", 10461}, {"NetTrade", 10462},
      {"NumLoss", 10464}, {"NumTrades", 10465}, {"NumWin", 10467}, {"PayoffRatio", 10469}, {"PctInMkt", 10470},
      {"PctProfitable", 10471}, {"PoolCount", 10473}, {"PortSize", 10474}, {"PositionBalance", 10475},
      {"PositionValue", 10476}, {"ProfitFactor", 10477}, {"RealizedEquity", 10480}, {"RecoveryFactor", 10481},
      {"RINAIndex", 10483}, {"RRRatio", 10484}, {"SDevMonth", 10487}, {"SDevMonthU", 10489},
      {"SDevTrade", 10491}, {"SDevYear", 10492}, {"SDevYearU", 10494}, {"SelGrsLoss", 10496},
      {"SelGrsProfit", 10497}, {"ExitDate", 10498}, {"ExitPrice", 10499}, {"SelNetProfit", 10500},
      {"SharpeRatio", 10512}, {"ShortMargin", 10513}, {"ShortMarginDef", 10514}, {"Skew", 10515},
      {"Slippage", 10516}, {"Spread", 10518}, {"Strategy", 10519}, {"Symbol", 10522},
      {"NumActiveMonths", 10524}, {"NumActiveYears", 10525}, {"TotalLoss", 10526}, {"TotalProfit", 10527},
      {"TotComm", 10528}, {"TotInterest", 10529}, {"TotMarginInt", 10530}, {"NumMonths", 10531},
      {"TotSlippage", 10532}, {"TotSpread", 10533}, {"NumYears", 10534}, {"TradeCount", 10535},
      {"UnrealizedEquity", 10536}, {"Value", 10540}, {"Value2", 10540}, {"Value3", 10540}, {"Value4", 10540},
      {"WaveCount", 10541}, {"WinDays", 10543}, {"NumWinMonths", 10545}, {"NumWinMonthsU", 10546},
      {"NumWinYears", 10547}, {"NumWinYearsU", 10548}, {"WorstMonth", 10549}, {"WorstMonthU", 10550},
      {"WorstTrade", 10552}, {"WorstYear", 10553}, {"WorstYearU", 10554}, {"Year", 10561}, {"ZRatio", 10562},
      {"PctOfPerfect", 10582}, {"Product", 10583}, {"PointVal", 10584}, {"Margin", 10585}, {"MinTick", 10586},
      {"TradeAmt", 10587}, {"EntryComm", 10588}, {"ExitComm", 10589}, {"Shares", 10590}, {"LotSize", 10591},
      {"FuturesMargin", 10615}, {"EntryRate", 10634}, {"ExitRate", 10635},
  };
  return ids;
}

// Lookup order: exact fixed names, then shift headers "1S" to "5S" plus a measure, then alternate
// headers "A1" to "A10" plus a measure, then custom names compared without case. An empty or
// unknown header gives 0. Examples: "3SSharpeRatio" gives 10555 + 5 = 10560, and "A7Sector" gives
// 10377.
int32_t ColumnHelpId(std::string_view header, const std::vector<CustomColumn>& customColumns) {
  if (header.empty()) return 0;
  // Built once from the fixed list; emplace keeps the first id if a name repeats.
  static const std::unordered_map<std::string, int32_t> fixed = [] {
    std::unordered_map<std::string, int32_t> map;
    for (const auto& [name, id] : FixedColumnHelpIds()) map.emplace(name, id);
    return map;
  }();
  const std::string text(header);
  if (const auto it = fixed.find(text); it != fixed.end()) return it->second;
  static const char* const kShift[] = {"AvgAnnReturn", "CpdAnnReturn", "MaxDrawDPctU", "MCAvgAnnReturn",
                                       "PctProfitable", "SharpeRatio"};
  for (int n = 1; n <= 5; ++n) {
    for (int i = 0; i < 6; ++i) {
      // All five shift sets share one id per measure, and likewise all ten alternate sets below.
      if (text == std::to_string(n) + "S" + kShift[i]) return 10555 + i;
    }
  }
  static const std::pair<const char*, int32_t> kAlternate[] = {
      {"AvgAnnReturn", 10370}, {"BegDate", 10371},       {"CpdAnnReturn", 10372},
      {"EndDate", 10373},      {"MaxDrawDPctU", 10374},  {"MCAvgAnnReturn", 10375},
      {"PctProfitable", 10376}, {"Sector", 10377},       {"SharpeRatio", 10378}};
  for (int n = 1; n <= 10; ++n) {
    for (const auto& [name, id] : kAlternate) {
      if (text == "A" + std::to_string(n) + name) return id;
    }
  }
  for (const CustomColumn& column : customColumns) {
    // A custom column's id is its ident plus kCustomColumnBase, the same offset the field lists
    // use.
    if (EqualsNoCase(FixedText(column.name), header)) return kCustomColumnBase + column.ident;
  }
  return 0;
}

// ---- Export ----

namespace {

// The text without a leading currency sign and thousands separators when it is a number as the
// cells write them; nullopt when it is not one.
std::optional<std::string> NumberCell(std::string_view text, const std::string& currency) {
  std::string_view rest = text;
  std::string sign;
  // The currency is stripped before the sign, matching DetailCellText, which puts the currency in
  // front of a formatted number and its minus sign. Example: "$-1,234.50%" with currency "$" gives
  // "-1234.50%".
  if (!currency.empty() && rest.substr(0, currency.size()) == currency) rest.remove_prefix(currency.size());
  if (!rest.empty() && rest[0] == '-') {
    sign = "-";
    rest.remove_prefix(1);
  }
  std::string_view suffix;
  if (!rest.empty() && rest.back() == '%') {
    suffix = "%";
    rest.remove_suffix(1);
  }
  const size_t point = rest.find('.');
  std::string_view whole = rest.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : rest.substr(point + 1);
  if (whole.empty()) return std::nullopt;
  // A point needs at least one digit after it, so "12." is rejected; a fraction must be digits
  // only.
  if (point != std::string_view::npos && fraction.empty()) return std::nullopt;
  for (char c : fraction) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::string digits;
  if (whole.find(',') != std::string_view::npos) {
    // Groups of three after a first group of one to three digits.
    const size_t first = whole.find(',');
    if (first == 0 || first > 3) return std::nullopt;
    for (size_t i = 0; i < whole.size(); ++i) {
      // Commas must stand at first, first + 4, first + 8 and so on. Example: in "12,345,678" first
      // is 2 and the commas are at 2 and 6.
      const bool comma = (i >= first) && ((i - first) % 4 == 0);
      if (comma != (whole[i] == ',')) return std::nullopt;
      if (!comma && (whole[i] < '0' || whole[i] > '9')) return std::nullopt;
      if (!comma) digits += whole[i];
    }
    // The last group must be complete: "1,23" passes the loop but fails here.
    if ((whole.size() - first) % 4 != 0) return std::nullopt;
  } else {
    for (char c : whole) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    digits = std::string(whole);
  }
  std::string out = sign + digits;
  if (point != std::string_view::npos) out += "." + std::string(fraction);
  return out + std::string(suffix);
}

}  // namespace

// Formatted numbers go out bare so spreadsheets read them as numbers. Other text starting with =,
// +, - or @ gets a leading apostrophe so it is not read as a formula. A cell with a comma, quote
// or line break is quoted, with inner quotes doubled. Examples: "NA" stays as it is, and "-x"
// becomes "'-x".
std::string AnalysisCsvCell(std::string_view text, const std::string& currency) {
  std::string cell;
  if (auto number = NumberCell(text, currency)) {
    cell = *number;
  } else {
    cell = std::string(text);
    if (!cell.empty() && (cell[0] == '=' || cell[0] == '+' || cell[0] == '-' || cell[0] == '@')) cell = "'" + cell;
  }
  if (cell.find_first_of(",\"\r\n") != std::string::npos) {
    std::string quoted = "\"";
    for (char c : cell) {
      if (c == '"') quoted += '"';
      quoted += c;
    }
    return quoted + "\"";
  }
  return cell;
}

std::string AnalysisCsvText(const std::vector<std::string>& titles, const std::vector<std::vector<std::string>>& rows,
                            const std::string& currency) {
  std::string out;
  for (size_t i = 0; i < titles.size(); ++i) {
    if (i) out += ',';
    // Titles carry no currency sign, so none is stripped from them.
    out += AnalysisCsvCell(titles[i], std::string());
  }
  out += "\r\n";
  for (const auto& row : rows) {
    // Each row is written to the title count: short rows are padded with empty fields and extra
    // cells are dropped. Every line, the last included, ends in CR LF.
    for (size_t i = 0; i < titles.size(); ++i) {
      if (i) out += ',';
      if (i < row.size()) out += AnalysisCsvCell(row[i], currency);
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace mv
