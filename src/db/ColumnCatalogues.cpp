/*
 * Holds the result-column and statistic catalogues as constant tables and answers lookups into
 * them by number or by name. Result columns sit in a flat array that is searched linearly on the
 * stored number rather than by position, which lets the numbering have gaps. Statistics are
 * assembled once, on first use, into a 216-slot table where position plus one is the number, so a
 * lookup by number indexes directly after a bound check. GetResultColumn and ResultColumnsOf both
 * go through FindResultColumn, and FindStatisticColumn is a thin name-mode wrapper over
 * GetStatisticColumn.
 */
#include "db/ColumnCatalogues.h"

#include <array>

namespace mv {

namespace {

// By number; the numbers 11, 13 and 42 belong to no column.
constexpr ResultColumn kResultColumns[kResultColumnCount] = {
    {1, "1PortAPR", "Annual Percentage Rate - Portfolio Size: 1", 90},
    {2, "5PortAPR", "Annual Percentage Rate - Portfolio Size: 5", 91},
    {3, "10PortAPR", "Annual Percentage Rate - Portfolio Size: 10", 92},
    {4, "15PortAPR", "Annual Percentage Rate - Portfolio Size: 15", 93},
    {5, "20PortAPR", "Annual Percentage Rate - Portfolio Size: 20", 94},
    {6, "AvgDays", "Average Days Held", 13},
    {7, "AvgWinPct", "Average Gain for Winning Trades", 8},
    {8, "AvgLossPct", "Average Loss for Losing Trades", 9},
    {9, "AvgTradePct", "Average Trade Return", 10},
    {10, "BestTrade", "Best Trade Return", 59},
    {12, "Creator", "Combination Creator Database Name", 55},
    {14, "SDevMonth", "Standard Deviation by Month", 46},
    {15, "SDevTrade", "Standard Deviation by Trade", 45},
    {16, "SDevYear", "Standard Deviation by Year", 47},
    {17, "EndTrades", "Trades Ending due to End-of-Data", 16},
    {18, "EntryString", "Entry String", 122},
    {19, "ExitString", "Exit String", 123},
    {20, "FirstDate", "First Date in Run", 61},
    {21, "LastDate", "Last Date in Run", 62},
    {22, "LossDays", "Average Days Held for Losing Trades", 12},
    {23, "LossEndTrades", "Losing Trades Ending due to End-of-Data", 15},
    {24, "NumWin", "Number of Winning Trades", 5},
    {25, "NumLoss", "Number of Losing Trades", 6},
    {26, "NumTrades", "Number of Trades", 7},
    {27, "Sector", "Sector", 121},
    {28, "DailyROR", "Daily Rate-of-Return", 17},
    {29, "RunDate", "Combination Run Time", 57},
    {30, "Speed", "Combination Speed", 63},
    {31, "Strategy", "Strategy", 118},
    {32, "SymbolCount", "Number of Symbols in Run", 54},
    {33, "PctProfitable", "Percent Profitable", 73},
    {34, "WinDays", "Average Days Held for Winning Trades", 11},
    {35, "WinEndTrades", "Winning Trades Ending due to End-of-Data", 14},
    {36, "WorstTrade", "Worst Trade Return", 60},
    {37, "Utilization", "Symbol Utilization in Run", 4},
    {38, "Identity", "Combination Identity", 0},
    {39, "UseFirst", "Use First Trade Setting", 39},
    {40, "UseLast", "Use Last Trade Setting", 40},
    {41, "RemovBestWorst", "Remove Best/Worst Trades Setting", 41},
    {43, "Rank", "Rank Selection", 84},
    {44, "Score", "Quality Grade of Combination", 85},
    {45, "EntryPrice", "Entry Price Setting", 124},
    {46, "ExitPrice", "Exit Price Setting", 125},
    {47, "ZRatio", "Z-Ratio", 89},
    {48, "MaintEquity", "Maintain Init Equity Across Port Sizes", 95},
    {49, "EquityAmt", "Equity Amount", 96},
    {50, "StEntryComm", "Entry Commission", 97},
    {51, "StExitComm", "Exit Commission", 98},
    {52, "StCommType", "Commission Type", 99},
    {53, "StSpread", "Spread Setting", 100},
    {54, "StSlippage", "Slippage Setting", 101},
    {55, "MFEntryComm", "Mutual Fund Entry Commission", 102},
    {56, "MFExitComm", "Mutual Fund Exit Commission", 103},
    {57, "MFCommType", "Mutual Fund Commission Type", 104},
    {58, "MFSpread", "Mutual Fund Spread Setting", 105},
    {59, "MFSlippage", "Mutual Fund Slippage Setting", 106},
    {60, "FutEntryComm", "Futures Entry Commission", 107},
    {61, "FutExitComm", "Futures Exit Commission", 108},
    {62, "FutCommType", "Futures Commission Type", 109},
    {63, "FutSpread", "Futures Spread Setting", 110},
    {64, "FutSlippage", "Futures Slippage Setting", 111},
    {65, "FxEntryComm", "Forex Entry Commission", 112},
    {66, "FxExitComm", "Forex Exit Commission", 113},
    {67, "FxCommType", "Forex Commission Type", 114},
    {68, "FxSpread", "Forex Spread Setting", 115},
    {69, "FxSlippage", "Forex Slippage Setting", 116},
    {70, "FxMargin", "Forex Margin", 117},
};

// Fixed name and title of one single statistic. Both point at string literals, so the entries need
// no storage of their own.
struct StatisticText {
  const char* name;
  const char* title;
};

// Numbers 1 to 91: the single statistics.
constexpr StatisticText kSingleStatistics[91] = {
    {"GainLoss", "Net Profit Percent"},  // 1
    {"AvgAnnReturn", "Average Annual Return"},  // 2
    {"NumTrades", "Number of Trades"},  // 3
    {"NumWin", "Number of Winning Trades"},  // 4
    {"NumLoss", "Number of Losing Trades"},  // 5
    {"AvgWin", "Average Gain for Winning Trades"},  // 6
    {"AvgLoss", "Average Loss for Losing Trades"},  // 7
    {"AvgTrade", "Average Trade Return"},  // 8
    {"BestTrade", "Best Trade Return"},  // 9
    {"WorstTrade", "Worst Trade Return"},  // 10
    {"WinDays", "Average Days Held for Winning Trades"},  // 11
    {"LossDays", "Average Days Held for Losing Trades"},  // 12
    {"AvgDays", "Average Days Held"},  // 13
    {"TotSlippage", "Total Slippage"},  // 14
    {"ConsecWins", "Maximum Consecutive Wins"},  // 15
    {"ConsecLosses", "Maximum Consecutive Losses"},  // 16
    {"PctInMkt", "Percent In Market"},  // 17
    {"Bypassed", "Bypassed Trades due to Insufficient Funds"},  // 18
    {"TotComm", "Total Commissions"},  // 19
    {"TotInterest", "Total Interest"},  // 20
    {"TotalProfit", "Total Profit"},  // 21
    {"TotalLoss", "Total Loss"},  // 22
    {"ProfitFactor", "Profit Factor"},  // 23
    {"MaxDrawD", "Max Drawdown - Realized"},  // 24
    {"MaxEquity", "Maximum Equity - Realized"},  // 25
    {"InitEquity", "Initial Equity"},  // 26
    {"MinEquity", "Minimum Equity - Realized"},  // 27
    {"PctProfitable", "Percent of Trades Profitable"},  // 28
    {"EndEquity", "Ending Equity"},  // 29
    {"SDevTrade", "Standard Deviation by Trade"},  // 30
    {"SDevMonth", "Standard Deviation by Month - Realized"},  // 31
    {"SDevYear", "Standard Deviation by Year - Realized"},  // 32
    {"MaxDrawDPct", "Max Drawdown Percent - Realized"},  // 33
    {"SharpeRatio", "Sharpe Ratio"},  // 34
    {"RRRatio", "Return Retracement Ratio"},  // 35
    {"SelNetProfit", "Select Net Profit"},  // 36
    {"SelGrsProfit", "Select Gross Profit"},  // 37
    {"SelGrsLoss", "Select Gross Loss"},  // 38
    {"NetProfit", "Net Profit"},  // 39
    {"RINAIndex", "RINA Index"},  // 40
    {"AvgWinPct", "Average Gain % for Winning Trades"},  // 41
    {"AvgLossPct", "Average Loss % for Losing Trades"},  // 42
    {"AvgTradePct", "Average Trade Return Percent"},  // 43
    {"KRatio", "KRatio"},  // 44
    {"MaxPos", "Maximum Positions Held"},  // 45
    {"CpdAnnReturn", "Compounded Annual Return"},  // 46
    {"InitTradeAmt", "Initial Trade Amount"},  // 47
    {"TotSpread", "Total Spread"},  // 48
    {"MarginDefDays", "Margin Deficit Total Days"},  // 49
    {"MaxMarginDef", "Margin Deficit Maximum Amount"},  // 50
    {"AvgPosDrawD", "Average Position Max Drawdown"},  // 51
    {"BchAvgAnnRtn", "Benchmark Average Annual Return"},  // 52
    {"BchCpdAnnRtn", "Benchmark Compounded Annual Return"},  // 53
    {"TotMarginInt", "Total Margin Interest"},  // 54
    {"NumYears", "Total Number of Years in Period"},  // 55
    {"NumActiveYears", "Total Active Years in Period"},  // 56
    {"NumWinYears", "Winning Years in Period - Realized"},  // 57
    {"NumWinYearsU", "Winning Years in Period - Unrealized"},  // 58
    {"NumLossYears", "Losing Years in Period - Realized"},  // 59
    {"NumLossYearsU", "Losing Years in Period - Unrealized"},  // 60
    {"NumMonths", "Total Number of Months in Period"},  // 61
    {"NumActiveMonths", "Total Active Months in Period"},  // 62
    {"NumWinMonths", "Winning Months in Period - Realized"},  // 63
    {"NumWinMonthsU", "Winning Months in Period - Unrealized"},  // 64
    {"NumLossMonths", "Losing Months in Period - Realized"},  // 65
    {"NumLossMonthsU", "Losing Months in Period - Unrealized"},  // 66
    {"SDevMonthU", "Standard Deviation by Month - Unrealized"},  // 67
    {"SDevYearU", "Standard Deviation by Year - Unrealized"},  // 68
    {"MaxDrawDU", "Max Drawdown - Unrealized"},  // 69
    {"MaxDrawDPctU", "Max Drawdown Percent - Unrealized"},  // 70
    {"MaxEquityU", "Maximum Equity - Unrealized"},  // 71
    {"MinEquityU", "Minimum Equity - Unrealized"},  // 72
    {"BestYear", "Best Year Return - Realized"},  // 73
    {"BestYearU", "Best Year Return - Unrealized"},  // 74
    {"BestMonth", "Best Month Return - Realized"},  // 75
    {"BestMonthU", "Best Month Return - Unrealized"},  // 76
    {"WorstYear", "Worst Year Return - Realized"},  // 77
    {"WorstYearU", "Worst Year Return - Unrealized"},  // 78
    {"WorstMonth", "Worst Month Return - Realized"},  // 79
    {"WorstMonthU", "Worst Month Return - Unrealized"},  // 80
    {"DailyROR", "Daily Rate-of-Return"},  // 81
    {"ZRatio", "ZRatio"},  // 82
    {"Skew", "Skew"},  // 83
    {"Kurtosis", "Kurtosis"},  // 84
    {"MaxDrawDDate", "Max Drawdown Date - Realized"},  // 85
    {"MaxDrawDDateU", "Max Drawdown Date - Unrealized"},  // 86
    {"AvgPosDrawDPct", "Average Position Max Drawdown Pct"},  // 87
    {"PayoffRatio", "Payoff Ratio"},  // 88
    {"LongestFlatPd", "Longest Flat Period"},  // 89
    {"RecoveryFactor", "Recovery Factor"},  // 90
    {"WaveCount", "Wave Count"},  // 91
};

// One slot of the assembled statistics table. It owns std::string text because the parameter-shift
// and alternate-data names are composed at run time.
struct StatisticEntry {
  std::string name;
  std::string title;
};

// The whole catalogue by number (index 0 is number 1): the single statistics, then the five
// parameter-shift sets of six, the Monte Carlo averages, the ten alternate-data sets of nine and
// PctOfPerfect. The sets follow a rule, so they are built once from it.
const std::array<StatisticEntry, kLastStatisticColumn>& Statistics() {
  // The lambda builds this function-local static on the first call only, and the language makes
  // that initialisation happen once even with concurrent first callers; later calls return the
  // same table.
  static const std::array<StatisticEntry, kLastStatisticColumn> table = [] {
    std::array<StatisticEntry, kLastStatisticColumn> t;
    // Slots 0 to 90 take the single statistics unchanged, so statistic number n up to 91 is
    // kSingleStatistics[n - 1].
    for (int i = 0; i < 91; ++i) t[i] = {kSingleStatistics[i].name, kSingleStatistics[i].title};
    // Each set's texts are a prefix plus these entries, so the order of this array (and of
    // shiftTitles, which must stay parallel to it) fixes the order of slots within every set.
    const char* shiftNames[6] = {"AvgAnnReturn", "CpdAnnReturn", "MaxDrawDPctU", "MCAvgAnnReturn", "SharpeRatio",
                                 "PctProfitable"};
    const char* shiftTitles[6] = {"Average Annual Return",       "Compounded Annual Return",
                                  "Maximum Unrealized Drawdown Pct", "Monte Carlo Avg Ann Return",
                                  "Sharpe Ratio",                "Percent of Trades Profitable"};
    // Set k fills slots 91 + 6(k - 1) through 96 + 6(k - 1), ending at slot 120 for k = 5. For
    // example k = 2, j = 4 writes slot 101 (number 102) as "2SSharpeRatio" with title "2 ParmShift
    // - Sharpe Ratio".
    for (int k = 1; k <= 5; ++k)
      for (int j = 0; j < 6; ++j)
        t[91 + 6 * (k - 1) + j] = {std::to_string(k) + "S" + shiftNames[j],
                                   std::to_string(k) + " ParmShift - " + shiftTitles[j]};
    // The four Monte Carlo averages occupy slots 121 to 124, numbers 122 to 125, between the last
    // shift set and the first alternate-data set.
    t[121] = {"MCAvgAnnReturn", "Monte Carlo Average Annual Return"};
    t[122] = {"MCAvgDrawdown", "Monte Carlo Average Drawdown"};
    t[123] = {"MCAvgPctProfitable", "Monte Carlo Average Percent Profitable"};
    t[124] = {"MCAvgTradePct", "Monte Carlo Average Trade Percent"};
    // altNames and altTitles must stay parallel, since index j of each is read together in the
    // loop below.
    const char* altNames[9] = {"Sector",       "BegDate",        "EndDate",     "AvgAnnReturn", "CpdAnnReturn",
                               "MaxDrawDPctU", "MCAvgAnnReturn", "SharpeRatio", "PctProfitable"};
    const char* altTitles[9] = {"Sector",
                                "Begin Date",
                                "End Date",
                                "Average Annual Return",
                                "Compounded Annual Return",
                                "Maximum Unrealized Drawdown Pct",
                                "Monte Carlo Avg Ann Return",
                                "Sharpe Ratio",
                                "Percent of Trades Profitable"};
    // Set k fills slots 125 + 9(k - 1) onward, ending at slot 214 for k = 10. For example k = 3, j
    // = 0 writes slot 143 (number 144) as "A3Sector" with title "Alt 3 Data - Sector".
    for (int k = 1; k <= 10; ++k)
      for (int j = 0; j < 9; ++j)
        t[125 + 9 * (k - 1) + j] = {"A" + std::to_string(k) + altNames[j],
                                    "Alt " + std::to_string(k) + " Data - " + altTitles[j]};
    // Slot 215 is number 216, kLastStatisticColumn, so with the ranges above every slot of the
    // array is filled.
    t[215] = {"PctOfPerfect", "Percent Of Perfect"};
    return t;
  }();
  // Callers receive a reference to the static table, so no copy is made per lookup.
  return table;
}

}  // namespace

// Linear scan over the 67 entries that compares the stored number. A gap number such as 11, or any
// value outside 1 to 70, falls through to null. The returned pointer refers into the static array
// and stays valid for the program's life.
const ResultColumn* FindResultColumn(int32_t number) {
  for (const ResultColumn& c : kResultColumns)
    if (c.number == number) return &c;
  return nullptr;
}

int GetResultColumn(int mode, int32_t& number, std::string& name, int32_t* fieldCode, std::string* title) {
  // fieldCode is cleared before either mode runs, so a caller sees 0 after a miss or an
  // out-of-range number as well.
  if (fieldCode) *fieldCode = 0;
  // Name mode: the first entry whose name equals `name` exactly, with case, wins. It writes number
  // and the field code but never the title, even when one is passed.
  if (mode == 0) {
    for (const ResultColumn& c : kResultColumns) {
      if (name != c.name) continue;
      number = c.number;
      if (fieldCode) *fieldCode = c.code;
      return 0;
    }
    return 1;
  }
  // The bound is tested as an unsigned value, so a negative number is beyond it too.
  if (static_cast<uint32_t>(number) > static_cast<uint32_t>(kLastResultColumn)) return -1;
  // Number 0 passes the bound check but has no entry, so it ends here with 1. By contrast, -1
  // becomes 4294967295 as an unsigned value, which is above 70, so it has already returned -1.
  const ResultColumn* c = FindResultColumn(number);
  if (!c) return 1;
  // The name and title are copied from the entry's literals, so the caller's strings do not depend
  // on the catalogue afterwards.
  name = c->name;
  if (title) *title = c->title;
  if (fieldCode) *fieldCode = c->code;
  return 0;
}

// Entries are copied by value in the order of `numbers`, so a number given twice appears twice and
// an empty span gives an empty vector.
std::vector<ResultColumn> ResultColumnsOf(std::span<const int32_t> numbers) {
  std::vector<ResultColumn> columns;
  // The reservation is an upper bound; numbers missing from the catalogue leave part of it unused.
  columns.reserve(numbers.size());
  for (int32_t number : numbers)
    if (const ResultColumn* c = FindResultColumn(number)) columns.push_back(*c);
  return columns;
}

int GetStatisticColumn(int mode, int32_t& number, std::string* name, std::string* title) {
  const auto& table = Statistics();
  if (mode == 0) {
    // Name mode with a null name cannot match, so it returns 1 without scanning.
    if (!name) return 1;
    // The scan runs in slot order, so the first slot with an equal name decides, and the number
    // stored is that slot's index plus one.
    for (size_t i = 0; i < table.size(); ++i) {
      if (*name != table[i].name) continue;
      number = static_cast<int32_t>(i + 1);
      return 0;
    }
    return 1;
  }
  // This is the same unsigned bound test as for result columns: negatives and values above 216
  // give -1. In this mode `number` itself is never written.
  if (static_cast<uint32_t>(number) > static_cast<uint32_t>(kLastStatisticColumn)) return -1;
  // Number 0 must be stopped here because its index, number - 1, would be -1. At the other end,
  // 216 reads index 215, PctOfPerfect.
  if (number == 0) return 1;
  if (name) *name = table[number - 1].name;
  if (title) *title = table[number - 1].title;
  return 0;
}

// GetStatisticColumn takes a non-const string pointer, so the constant name is copied into a local
// before the call. Only the number is returned, and the title is not requested.
int FindStatisticColumn(const std::string& name, int32_t& number) {
  std::string text = name;
  return GetStatisticColumn(0, number, &text);
}

}  // namespace mv
