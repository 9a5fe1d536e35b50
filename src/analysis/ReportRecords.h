// The records a Detailed Analysis keeps in the rows of its table dta, and their comma texts.
//
// Every row carries a kind, a year, a month, a portfolio size and a comma text that codes one
// record: the performance measures of a report (ReportRecord), the settings of the run
// (RunSettingsRecord), a Monte Carlo summary, a parameter-shift or an alternate-data result, the
// portfolio-size choice, or the Trade Settings comma text (WriteTradeSettingsText). The viewer,
// the performance variables and OneClick scoring read them back, so the texts are fixed:
// - each value is followed by one "," (the last one too), except in the portfolio-size row;
// - integers in decimal; doubles rounded half up to 6 decimals, trailing zeros and a bare point
//   removed (FormatDecimal with the drop flag), never depending on the process locale;
// - texts as they stand; the two formulas of RunSettingsRecord without comments, folded onto one
//   line and with every "," turned into "~" (the parser turns every "~" back into ",").
//
// Writers clear the output first and return 0. Parsers zero the whole record first, read a
// missing value as 0 or an empty text, ignore extra values and return 0. A text read back is cut
// to its field (never inside a UTF-8 character), so a damaged or imported row cannot overrun a
// record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "formula/TradeSettingsBlock.h"

namespace mv {

// --- Row kinds (column `report` of dta) ---

constexpr int32_t REPORT_TRADES = 10;          // ReportRecord, trades report over the whole run
constexpr int32_t REPORT_TRADES_YEAR = 11;     // year = YYYY
constexpr int32_t REPORT_TRADES_MONTH = 12;    // year, month 1..12
constexpr int32_t REPORT_EQUITY_FIXED = 16;    // ReportRecord, equity report, fixed sizing
constexpr int32_t REPORT_EQUITY_VARIABLE = 17; // the same, variable sizing
constexpr int32_t REPORT_RUN_SETTINGS = 18;    // RunSettingsRecord; year, month, port 0
// Monte Carlo value lists: year = chunk number 0, 1, ...; fixed sizing the odd kinds.
constexpr int32_t REPORT_MC_RETURNS_FIXED = 21;
constexpr int32_t REPORT_MC_RETURNS_VARIABLE = 22;
constexpr int32_t REPORT_MC_PROFITABLE_FIXED = 23;
constexpr int32_t REPORT_MC_PROFITABLE_VARIABLE = 24;
constexpr int32_t REPORT_MC_DRAWDOWN_FIXED = 25;
constexpr int32_t REPORT_MC_DRAWDOWN_VARIABLE = 26;
constexpr int32_t REPORT_MC_TRADE_FIXED = 27;
constexpr int32_t REPORT_MC_TRADE_VARIABLE = 28;
constexpr int32_t REPORT_MC_SUMMARY_FIXED = 29;     // MonteCarloSummary
constexpr int32_t REPORT_MC_SUMMARY_VARIABLE = 30;
constexpr int32_t REPORT_SHIFT_FIXED = 31;          // ShiftResult; year +1 up / -1 down, month step 1..5
constexpr int32_t REPORT_SHIFT_VARIABLE = 32;
constexpr int32_t REPORT_ALTERNATE_FIXED = 33;      // AlternateResult; month = data set 1..10
constexpr int32_t REPORT_ALTERNATE_VARIABLE = 34;
constexpr int32_t REPORT_PORTFOLIO_SIZES = 35;      // "%s,%d": size flags and custom size
constexpr int32_t REPORT_TRADE_SETTINGS = 36;       // WriteTradeSettingsText

// The most characters a row's text may hold (column `data` keeps 11,000 with its terminator).
constexpr size_t kReportTextCapacity = 11000;

// --- Records ---

// One parameter-shift run (rows 31 and 32 carry the six doubles).
struct ShiftResult {
  double AvgAnnReturn;
  double CpdAnnReturn;
  double MaxDrawDPctU;
  double MCAvgAnnReturn;
  double SharpeRatio;
  double PctProfitable;
  int32_t RunCount;  // how many runs were summed into it; not in the text
};

// One Alternate Data run (rows 33 and 34 carry Sector, the dates and the six doubles).
struct AlternateResult {
  char Sector[52];
  int32_t BegDate;
  int32_t EndDate;
  double AvgAnnReturn;
  double CpdAnnReturn;
  double MaxDrawDPctU;
  double MCAvgAnnReturn;
  double SharpeRatio;
  double PctProfitable;
  int32_t RunCount;  // not in the text
};

// The summary of a Monte Carlo simulation (rows 29 and 30, all seven values).
struct MonteCarloSummary {
  int32_t Iterations;
  int32_t TradeCount;
  int32_t PoolCount;
  double AvgAnnReturn;
  double AvgDrawdown;
  double AvgPctProfitable;
  double AvgTradePct;
};

// The performance measures of one report, numbered 1 to 93 in declaration order; "U" marks a
// measure on unrealized equity. Percent values are percent points. Only fields 1 to 93 travel
// in the comma text; the shift, alternate, viewer and Monte Carlo parts are filled in memory.
struct ReportRecord {
  double GainLoss;        // 1
  double AvgAnnReturn;
  int32_t NumTrades;
  int32_t NumWin;
  int32_t NumLoss;        // 5
  double AvgWin;
  double AvgLoss;
  double AvgTrade;
  double BestTrade;
  double WorstTrade;      // 10
  int32_t WinDays;
  int32_t LossDays;
  int32_t AvgDays;
  double WinLossRatio;
  int32_t ConsecWins;     // 15
  int32_t ConsecLosses;
  double PctInMkt;
  int32_t Bypassed;
  double TotComm;
  double TotInterest;     // 20
  double TotalProfit;
  double TotalLoss;
  double ProfitFactor;
  double MaxDrawD;
  double MaxEquity;       // 25
  double InitEquity;
  double MinEquity;
  double PctProfitable;
  double EndEquity;
  double SDevTrade;       // 30
  double SDevMonth;
  double SDevYear;
  double MaxDrawDPct;
  double SharpeRatio;
  double RRRatio;         // 35
  double SelNetProfit;
  double SelGrsProfit;
  double SelGrsLoss;
  double NetProfit;
  double RINAIndex;       // 40
  double AvgWinPct;
  double AvgLossPct;
  double AvgTradePct;
  double KRatio;
  int32_t MaxPos;         // 45
  double CpdAnnReturn;
  double InitTradeAmt;
  double TotSpread;
  double TotSlippage;
  double MarginDefDays;   // 50
  double MaxMarginDef;
  double AvgPosDrawD;
  double BchAvgAnnRtn;
  double BchCpdAnnRtn;
  double TotMarginInt;    // 55
  int32_t NumMonths;
  int32_t NumActiveMonths;
  int32_t NumWinMonths;
  int32_t NumWinMonthsU;
  int32_t NumLossMonths;  // 60
  int32_t NumLossMonthsU;
  int32_t NumYears;
  int32_t NumActiveYears;
  int32_t NumWinYears;
  int32_t NumWinYearsU;   // 65
  int32_t NumLossYears;
  int32_t NumLossYearsU;
  double SDevMonthU;
  double SDevYearU;
  double MaxDrawDU;       // 70
  double MaxDrawDPctU;
  double MaxEquityU;
  double MinEquityU;
  double BestYear;
  double BestYearU;       // 75
  double BestMonth;
  double BestMonthU;
  double WorstYear;
  double WorstYearU;
  double WorstMonth;      // 80
  double WorstMonthU;
  double DailyROR;
  double ZRatio;
  double Skew;
  double Kurtosis;        // 85
  int32_t MaxDrawDDate;
  int32_t MaxDrawDDateU;
  double AvgPosDrawDPct;
  double PayoffRatio;
  int32_t LongestFlatPd;  // 90
  double RecoveryFactor;
  int32_t WaveCount;
  double PctOfPerfect;    // 93
  ShiftResult ShiftResults[5];
  AlternateResult AlternateResults[10];
  // Two values the Detailed Analysis viewer keeps in its copy of the record.
  int32_t ViewerValue1;
  double ViewerValue2;
  MonteCarloSummary MonteCarlo;
};

// The settings under which a Detailed Analysis ran (row 18), numbered 1 to 58 in declaration
// order. Per-kind values come in the order stock, mutual fund, future, forex.
struct RunSettingsRecord {
  int32_t Positions;                 // 1 long only, 0 short only, 2 both sides
  int32_t MaintainBeginningEquity;
  double BeginningEquity;
  double TradeAmount;
  double PercentOfEquity;            // 5
  int32_t StockLongMarginDisabled;
  double StockSpread;
  double StockSlippage;
  double StockEntryCommission;
  double StockExitCommission;        // 10
  int32_t StockCommissionPerUnit;
  double MoneyMarketRate;
  double MarginDebitInterest;
  double LongInitialMargin;
  double LongMaintenanceMargin;      // 15
  double ShortInitialMargin;
  double ShortMaintenanceMargin;
  int32_t StockLongFullLeverageDisabled;
  int32_t StockShortFullLeverage;
  int32_t StockLongMarginDisabledCopy;  // 20; a second copy of field 6 that readers ignore
  char Sector[76];                   // "(multiple)" for several systems
  int32_t SymbolCount;
  int32_t RemoveBestWorstTrades;
  int32_t FirstDay;                  // DayNumber
  int32_t LastDay;                   // 25
  char BenchmarkSymbol[152];
  int32_t HasLeadUpDays;             // always written as 1
  int32_t LeadUpDays;
  int32_t UseFirstTrade;
  int32_t UseLastTrade;              // 30
  char EntryFormula[4100];
  char ExitFormula[4100];
  int32_t RunDate;                   // DayNumber
  int32_t RunTime;                   // HHMMSS
  double MutualFundSpread;           // 35
  double MutualFundSlippage;
  double MutualFundEntryCommission;
  double MutualFundExitCommission;
  int32_t MutualFundCommissionPerUnit;
  int32_t MutualFundLongFullLeverageDisabled;  // 40
  int32_t MutualFundShortFullLeverage;
  int32_t MutualFundLongMarginDisabled;
  double FutureSpread;
  double FutureSlippage;
  double FutureEntryCommission;      // 45
  double FutureExitCommission;
  int32_t FutureCommissionPerUnit;
  double FuturesMarginCreditInterest;
  double FuturesOteCreditInterest;
  double FuturesOteDebitInterest;    // 50
  double ForexSpread;
  double ForexSlippage;
  double ForexEntryCommission;
  double ForexExitCommission;
  int32_t ForexCommissionPerUnit;    // 55
  char AccountCurrency[20];
  double ForexLeverage;
  double ForexLotSize;
};

// The portfolio-size choice of the Trade Settings (row 35).
struct PortfolioSizeChoice {
  char PortfolioSizeFlags[kPortfolioSizeFlagCount + 1];
  int32_t CustomPortfolioSize;
};

// --- Field tables ---

enum class CommaFieldKind : uint8_t {
  Int,      // int32_t
  Double,   // double
  Text,     // char[size], as it stands
  Formula,  // char[size], comments stripped, folded, "," written as "~"
  One,      // int32_t written as "1" whatever it holds, read as an integer
};

// One value of a comma text: the field's number in its record, its name, how it is written and
// where it lives in the record.
struct CommaField {
  int32_t number;
  const char* name;
  CommaFieldKind kind;
  size_t offset;
  size_t size;  // texts: the field's bytes with the terminator
};

// The value of an Int or Double field of a record, as a double.
double CommaFieldNumber(const void* record, const CommaField& field);

// The fields of each comma text in the order they are written.
std::span<const CommaField> ReportRecordTextFields();    // 93
std::span<const CommaField> RunSettingsTextFields();     // 58
std::span<const CommaField> MonteCarloSummaryTextFields();  // 7
std::span<const CommaField> ShiftResultTextFields();     // 6
std::span<const CommaField> AlternateResultTextFields(); // 9

// --- Writers and parsers ---

// Rows 10, 11, 12, 16 and 17.
int WriteReportRecordRow(const ReportRecord& record, std::string& text);
int ParseReportRecordRow(std::string_view text, ReportRecord& record);
// Row 18.
// Fills the settings row (dta row 18) of a report from the Trade Settings: every cost, margin,
// interest and forex value of `settings`; the caller adds the run's own fields.
void FillRunSettingsRecord(const TradeSettings& settings, RunSettingsRecord& record);
int WriteSettingsRow(const RunSettingsRecord& record, std::string& text);
int ParseSettingsRow(std::string_view text, RunSettingsRecord& record);
// Rows 29 and 30.
int WriteSummaryRow(const MonteCarloSummary& record, std::string& text);
int ParseSummaryRow(std::string_view text, MonteCarloSummary& record);
// Rows 31 and 32 (RunCount reads as 0).
int WriteStatsRow(const ShiftResult& record, std::string& text);
int ParseStatsRow(std::string_view text, ShiftResult& record);
// Rows 33 and 34 (RunCount reads as 0).
int WriteNamedStatsRow(const AlternateResult& record, std::string& text);
int ParseNamedStatsRow(std::string_view text, AlternateResult& record);
// Row 35: "%s,%d", the 22 size flags and the custom portfolio size, with no comma at the end.
int WritePortfolioSizeRow(const TradeSettings& settings, std::string& text);
int ParsePortfolioSizeRow(std::string_view text, PortfolioSizeChoice& choice);

}  // namespace mv
