/*
 * Describes each dta row record by a table of fields, each giving a number, name, kind, byte
 * offset and size. One generic writer and one generic parser walk those tables, so every table row
 * kind shares one comma format. A table lists fields in text order, which departs from declaration
 * order in places, so moving an entry changes every stored text. Typed wrappers pick the table for
 * each record. The portfolio-size row is coded by hand, and FillRunSettingsRecord copies Trade
 * Settings values into a settings record before it is written.
 */
#include "analysis/ReportRecords.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "core/FixedText.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "db/xbase/DbfFile.h"

namespace mv {
namespace {

// The writer and parser reach members through offsetof and copy bytes with memcpy, and ParseFields
// zeroes a record with memset. These two assertions hold the layout rules those calls need for the
// two largest records.
static_assert(std::is_standard_layout_v<ReportRecord> && std::is_trivially_copyable_v<ReportRecord>);
static_assert(std::is_standard_layout_v<RunSettingsRecord> && std::is_trivially_copyable_v<RunSettingsRecord>);

// Picks a field's kind at compile time from the member's type. Any other type, including a
// one-character array, stops the build, so a member of a new type needs a new kind here and in
// both switches below.
template <class T>
constexpr CommaFieldKind KindOf() {
  if constexpr (std::is_same_v<T, int32_t>) {
    return CommaFieldKind::Int;
  } else if constexpr (std::is_same_v<T, double>) {
    return CommaFieldKind::Double;
  } else {
    static_assert(std::is_same_v<std::remove_extent_t<T>, char> && std::extent_v<T> > 1,
                  "a comma text carries 32-bit integers, doubles and fixed texts only");
    return CommaFieldKind::Text;
  }
}

// A field described from its record member: the kind follows the member's type.
#define MV_FIELD(Record, number, member)                                                               \
  CommaField {                                                                                         \
    number, #member, KindOf<std::remove_cvref_t<decltype(Record::member)>>(), offsetof(Record, member), \
        sizeof(Record::member)                                                                         \
  }
// A field written in its own way (a formula, or the constant "1").
#define MV_FIELD_AS(Record, number, member, kind) \
  CommaField { number, #member, CommaFieldKind::kind, offsetof(Record, member), sizeof(Record::member) }

// Text order is not member order: after field 38 come 40, 41, 42 and 43, and only then 39. So
// NetProfit, the 39th member, is the 43rd value of the text.
#define R(n, m) MV_FIELD(ReportRecord, n, m)
// Fields 1 to 38, 40 to 43, 39, 44 to 55, 62 to 67, 56 to 61, 68 to 93.
constexpr CommaField kReportFields[] = {
    R(1, GainLoss), R(2, AvgAnnReturn), R(3, NumTrades), R(4, NumWin), R(5, NumLoss), R(6, AvgWin),
    R(7, AvgLoss), R(8, AvgTrade), R(9, BestTrade), R(10, WorstTrade), R(11, WinDays), R(12, LossDays),
    R(13, AvgDays), R(14, WinLossRatio), R(15, ConsecWins), R(16, ConsecLosses), R(17, PctInMkt),
    R(18, Bypassed), R(19, TotComm), R(20, TotInterest), R(21, TotalProfit), R(22, TotalLoss),
    R(23, ProfitFactor), R(24, MaxDrawD), R(25, MaxEquity), R(26, InitEquity), R(27, MinEquity),
    R(28, PctProfitable), R(29, EndEquity), R(30, SDevTrade), R(31, SDevMonth), R(32, SDevYear),
    R(33, MaxDrawDPct), R(34, SharpeRatio), R(35, RRRatio), R(36, SelNetProfit), R(37, SelGrsProfit),
    R(38, SelGrsLoss), R(40, RINAIndex), R(41, AvgWinPct), R(42, AvgLossPct), R(43, AvgTradePct),
    R(39, NetProfit), R(44, KRatio), R(45, MaxPos), R(46, CpdAnnReturn), R(47, InitTradeAmt),
    R(48, TotSpread), R(49, TotSlippage), R(50, MarginDefDays), R(51, MaxMarginDef), R(52, AvgPosDrawD),
    R(53, BchAvgAnnRtn), R(54, BchCpdAnnRtn), R(55, TotMarginInt), R(62, NumYears), R(63, NumActiveYears),
    R(64, NumWinYears), R(65, NumWinYearsU), R(66, NumLossYears), R(67, NumLossYearsU), R(56, NumMonths),
    R(57, NumActiveMonths), R(58, NumWinMonths), R(59, NumWinMonthsU), R(60, NumLossMonths),
    R(61, NumLossMonthsU), R(68, SDevMonthU), R(69, SDevYearU), R(70, MaxDrawDU), R(71, MaxDrawDPctU),
    R(72, MaxEquityU), R(73, MinEquityU), R(74, BestYear), R(75, BestYearU), R(76, BestMonth),
    R(77, BestMonthU), R(78, WorstYear), R(79, WorstYearU), R(80, WorstMonth), R(81, WorstMonthU),
    R(82, DailyROR), R(83, ZRatio), R(84, Skew), R(85, Kurtosis), R(86, MaxDrawDDate), R(87, MaxDrawDDateU),
    R(88, AvgPosDrawDPct), R(89, PayoffRatio), R(90, LongestFlatPd), R(91, RecoveryFactor), R(92, WaveCount),
    R(93, PctOfPerfect),
};
#undef R
// The count must stay 93; a missing entry would shift every later value of the stored texts.
static_assert(std::size(kReportFields) == 93);

// Fields 26, 27 and 28 follow 34, and 18, 19, 20 and then 11 follow them. So
// StockCommissionPerUnit, member 11, is the 34th value: 10 + 6 + 5 + 6 + 3 + 3 + 1.
#define S(n, m) MV_FIELD(RunSettingsRecord, n, m)
// Fields 1 to 10, 12 to 17, 21 to 25, 29 to 34, 26, 27, 28, 18, 19, 20, 11, 35 to 58.
constexpr CommaField kSettingsFields[] = {
    S(1, Positions), S(2, MaintainBeginningEquity), S(3, BeginningEquity), S(4, TradeAmount),
    S(5, PercentOfEquity), S(6, StockLongMarginDisabled), S(7, StockSpread), S(8, StockSlippage),
    S(9, StockEntryCommission), S(10, StockExitCommission), S(12, MoneyMarketRate), S(13, MarginDebitInterest),
    S(14, LongInitialMargin), S(15, LongMaintenanceMargin), S(16, ShortInitialMargin),
    S(17, ShortMaintenanceMargin), S(21, Sector), S(22, SymbolCount), S(23, RemoveBestWorstTrades),
    S(24, FirstDay), S(25, LastDay), S(29, UseFirstTrade), S(30, UseLastTrade),
    MV_FIELD_AS(RunSettingsRecord, 31, EntryFormula, Formula), MV_FIELD_AS(RunSettingsRecord, 32, ExitFormula, Formula),
    S(33, RunDate), S(34, RunTime), S(26, BenchmarkSymbol), MV_FIELD_AS(RunSettingsRecord, 27, HasLeadUpDays, One),
    S(28, LeadUpDays), S(18, StockLongFullLeverageDisabled), S(19, StockShortFullLeverage),
    S(20, StockLongMarginDisabledCopy), S(11, StockCommissionPerUnit), S(35, MutualFundSpread),
    S(36, MutualFundSlippage), S(37, MutualFundEntryCommission), S(38, MutualFundExitCommission),
    S(39, MutualFundCommissionPerUnit), S(40, MutualFundLongFullLeverageDisabled),
    S(41, MutualFundShortFullLeverage), S(42, MutualFundLongMarginDisabled), S(43, FutureSpread),
    S(44, FutureSlippage), S(45, FutureEntryCommission), S(46, FutureExitCommission),
    S(47, FutureCommissionPerUnit), S(48, FuturesMarginCreditInterest), S(49, FuturesOteCreditInterest),
    S(50, FuturesOteDebitInterest), S(51, ForexSpread), S(52, ForexSlippage), S(53, ForexEntryCommission),
    S(54, ForexExitCommission), S(55, ForexCommissionPerUnit), S(56, AccountCurrency), S(57, ForexLeverage),
    S(58, ForexLotSize),
};
#undef S
static_assert(std::size(kSettingsFields) == 58);

// The summary, shift and alternate tables follow declaration order. RunCount has no entry, so it
// is never written, and parsing leaves it 0.
constexpr CommaField kSummaryFields[] = {
    MV_FIELD(MonteCarloSummary, 1, Iterations),     MV_FIELD(MonteCarloSummary, 2, TradeCount),
    MV_FIELD(MonteCarloSummary, 3, PoolCount),      MV_FIELD(MonteCarloSummary, 4, AvgAnnReturn),
    MV_FIELD(MonteCarloSummary, 5, AvgDrawdown),    MV_FIELD(MonteCarloSummary, 6, AvgPctProfitable),
    MV_FIELD(MonteCarloSummary, 7, AvgTradePct),
};

constexpr CommaField kShiftFields[] = {
    MV_FIELD(ShiftResult, 1, AvgAnnReturn),   MV_FIELD(ShiftResult, 2, CpdAnnReturn),
    MV_FIELD(ShiftResult, 3, MaxDrawDPctU),   MV_FIELD(ShiftResult, 4, MCAvgAnnReturn),
    MV_FIELD(ShiftResult, 5, SharpeRatio),    MV_FIELD(ShiftResult, 6, PctProfitable),
};

constexpr CommaField kAlternateFields[] = {
    MV_FIELD(AlternateResult, 1, Sector),         MV_FIELD(AlternateResult, 2, BegDate),
    MV_FIELD(AlternateResult, 3, EndDate),        MV_FIELD(AlternateResult, 4, AvgAnnReturn),
    MV_FIELD(AlternateResult, 5, CpdAnnReturn),   MV_FIELD(AlternateResult, 6, MaxDrawDPctU),
    MV_FIELD(AlternateResult, 7, MCAvgAnnReturn), MV_FIELD(AlternateResult, 8, SharpeRatio),
    MV_FIELD(AlternateResult, 9, PctProfitable),
};

#undef MV_FIELD
#undef MV_FIELD_AS

// The text of a fixed field: up to its first zero, never past its end.
std::string_view FieldText(const unsigned char* base, const CommaField& f) {
  const char* text = reinterpret_cast<const char*>(base + f.offset);
  // strnlen bounds the scan by the field size, so a field filled to its end without a zero still
  // gives at most size characters.
  return std::string_view(text, strnlen(text, f.size));
}

// A text into a fixed field, cut to the field less its terminator.
void StoreText(unsigned char* base, const CommaField& f, std::string_view text) {
  char* field = reinterpret_cast<char*>(base + f.offset);
  // An embedded zero ends the text. CutUtf8 then keeps at most size - 1 bytes, so an 80-byte
  // sector stored into the 76-byte Sector field keeps at most 75 bytes.
  const std::string_view cut = CutUtf8(text.substr(0, std::min(text.find('\0'), text.size())), f.size - 1);
  // Zeroing the whole field first removes bytes left from an earlier value and leaves a terminator
  // after the cut text.
  std::memset(field, 0, f.size);
  std::memcpy(field, cut.data(), cut.size());
}

// The one writer of every comma text of the rows.
void WriteFields(const void* record, std::span<const CommaField> fields, std::string& text) {
  // The caller's buffer is replaced, not appended to, so one buffer can be reused across rows.
  text.clear();
  const auto* base = static_cast<const unsigned char*>(record);
  std::string number;
  // Every value, the last included, is followed by a comma, so a MonteCarloSummary gives seven
  // values and seven commas.
  for (const CommaField& f : fields) {
    switch (f.kind) {
      case CommaFieldKind::Int: {
        int32_t value;
        // Copying from the byte offset reads the member without casting the raw pointer to
        // int32_t.
        std::memcpy(&value, base + f.offset, sizeof value);
        text += std::to_string(value);
        break;
      }
      case CommaFieldKind::Double: {
        double value;
        std::memcpy(&value, base + f.offset, sizeof value);
        // The drop flag 1 and 6 decimals are the double form every table row shares; changing
        // either changes all stored texts.
        FormatDecimal(value, number, 1, 6);
        text += number;
        break;
      }
      case CommaFieldKind::Text:
        text += FieldText(base, f);
        break;
      case CommaFieldKind::Formula: {
        // One line without comments; its commas travel as "~" so that they do not end the field.
        StripFormulaComments(FieldText(base, f), number, 1, 0);
        ReplaceChar(number, ',', '~');
        text += number;
        break;
      }
      case CommaFieldKind::One:
        text += '1';
        break;
    }
    text += ',';
  }
}

// The one parser: zeroes the record, then reads the fields in order. Missing values stay 0 or
// empty, values after the last field are not read.
void ParseFields(std::string_view text, void* record, size_t recordSize, std::span<const CommaField> fields) {
  // Zeroing the whole record also covers members outside the table, such as RunCount or
  // ReportRecord's shift, alternate and Monte Carlo parts. Every field not read from the text is
  // therefore 0 or empty.
  auto* base = static_cast<unsigned char*>(record);
  std::memset(base, 0, recordSize);
  std::string value;
  // One cursor runs through all the fields, so each NextField call takes the value after the
  // previous one; -1 is the start value both parsers use.
  FieldCursor cursor = -1;
  for (const CommaField& f : fields) {
    // Clearing per field keeps a value from the previous field out of a missing one.
    value.clear();
    NextField(text, value, cursor, ',');
    switch (f.kind) {
      case CommaFieldKind::Int:
      // One fields are read back as ordinary integers, so a stored HasLeadUpDays returns the 1
      // that was written.
      case CommaFieldKind::One: {
        const int32_t n = ParseClampedInt(value);
        std::memcpy(base + f.offset, &n, sizeof n);
        break;
      }
      case CommaFieldKind::Double: {
        const double x = xbase::ParseNumber(value);
        std::memcpy(base + f.offset, &x, sizeof x);
        break;
      }
      case CommaFieldKind::Formula:
        // Turning each "~" back into "," restores the commas the writer folded, before the text is
        // cut to its field.
        ReplaceChar(value, '~', ',');
        StoreText(base, f, value);
        break;
      case CommaFieldKind::Text:
        StoreText(base, f, value);
        break;
    }
  }
}

template <class Record>
int Write(const Record& record, std::span<const CommaField> fields, std::string& text) {
  // The result is always 0; errors are not reported through it.
  WriteFields(&record, fields, text);
  return 0;
}

template <class Record>
int Parse(std::string_view text, Record& record, std::span<const CommaField> fields) {
  ParseFields(text, &record, sizeof record, fields);
  return 0;
}

}  // namespace

// Int and One members are read as 32-bit integers and widened. Any other kind is read as eight
// bytes of double, so only Int, One or Double fields may be passed.
double CommaFieldNumber(const void* record, const CommaField& field) {
  const auto* at = static_cast<const unsigned char*>(record) + field.offset;
  if (field.kind == CommaFieldKind::Int || field.kind == CommaFieldKind::One) {
    int32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
  }
  double value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Each span views a constant table with static storage, so it stays valid for the whole program.
std::span<const CommaField> ReportRecordTextFields() { return kReportFields; }
std::span<const CommaField> RunSettingsTextFields() { return kSettingsFields; }
std::span<const CommaField> MonteCarloSummaryTextFields() { return kSummaryFields; }
std::span<const CommaField> ShiftResultTextFields() { return kShiftFields; }
std::span<const CommaField> AlternateResultTextFields() { return kAlternateFields; }

// Each writer and its parser name the same table, so a row written by one is read back in the same
// field order by the other.
int WriteReportRecordRow(const ReportRecord& record, std::string& text) { return Write(record, kReportFields, text); }
int ParseReportRecordRow(std::string_view text, ReportRecord& record) { return Parse(text, record, kReportFields); }
int WriteSettingsRow(const RunSettingsRecord& record, std::string& text) { return Write(record, kSettingsFields, text); }
int ParseSettingsRow(std::string_view text, RunSettingsRecord& record) { return Parse(text, record, kSettingsFields); }
int WriteSummaryRow(const MonteCarloSummary& record, std::string& text) { return Write(record, kSummaryFields, text); }
int ParseSummaryRow(std::string_view text, MonteCarloSummary& record) { return Parse(text, record, kSummaryFields); }
int WriteStatsRow(const ShiftResult& record, std::string& text) { return Write(record, kShiftFields, text); }
int ParseStatsRow(std::string_view text, ShiftResult& record) { return Parse(text, record, kShiftFields); }
int WriteNamedStatsRow(const AlternateResult& record, std::string& text) {
  return Write(record, kAlternateFields, text);
}
int ParseNamedStatsRow(std::string_view text, AlternateResult& record) {
  return Parse(text, record, kAlternateFields);
}

int WritePortfolioSizeRow(const TradeSettings& settings, std::string& text) {
  // The flags text and the custom size are joined by one comma, with no trailing comma, unlike the
  // table rows.
  text.assign(FixedText(settings.PortfolioSizeFlags));
  text += ',';
  text += std::to_string(settings.CustomPortfolioSize);
  return 0;
}

int ParsePortfolioSizeRow(std::string_view text, PortfolioSizeChoice& choice) {
  // Starts from a zeroed choice, so a value missing from the text leaves its member 0 or empty.
  choice = PortfolioSizeChoice{};
  std::string value;
  FieldCursor cursor = -1;
  NextField(text, value, cursor, ',');
  CopyFixedText(choice.PortfolioSizeFlags, value);
  // Clearing before the second read keeps the flags text out of the custom size.
  value.clear();
  NextField(text, value, cursor, ',');
  choice.CustomPortfolioSize = ParseClampedInt(value);
  return 0;
}

// Only cost, margin, interest, benchmark, lead-up and forex members are set. Positions, Sector,
// SymbolCount, the day range, the first/last trade flags, both formulas and the run date and time
// keep whatever the record held.
void FillRunSettingsRecord(const TradeSettings& s, RunSettingsRecord& r) {
  r.MaintainBeginningEquity = s.MaintainBeginningEquity;
  r.BeginningEquity = s.BeginningEquity;
  r.TradeAmount = s.TradeAmount;
  r.PercentOfEquity = s.PercentOfEquity;
  // The per-kind arrays are indexed by security kind. Stock, mutual fund, future and forex each
  // fill their own block of record members.
  r.StockLongMarginDisabled = s.LongMarginDisabled[SECURITY_KIND_STOCK];
  r.StockSpread = s.SpreadSize[SECURITY_KIND_STOCK];
  r.StockSlippage = s.SlippagePercent[SECURITY_KIND_STOCK];
  r.StockEntryCommission = s.EntryCommission[SECURITY_KIND_STOCK];
  r.StockExitCommission = s.ExitCommission[SECURITY_KIND_STOCK];
  r.StockCommissionPerUnit = s.CommissionPerUnit[SECURITY_KIND_STOCK];
  r.MoneyMarketRate = s.MoneyMarketRate;
  r.MarginDebitInterest = s.MarginDebitInterest;
  r.LongInitialMargin = s.LongInitialMargin;
  r.LongMaintenanceMargin = s.LongMaintenanceMargin;
  r.ShortInitialMargin = s.ShortInitialMargin;
  r.ShortMaintenanceMargin = s.ShortMaintenanceMargin;
  r.StockLongFullLeverageDisabled = s.LongFullLeverageDisabled[SECURITY_KIND_STOCK];
  r.StockShortFullLeverage = s.ShortFullLeverage[SECURITY_KIND_STOCK];
  // Field 20 comes from the same source as field 6, so the two match after this call.
  r.StockLongMarginDisabledCopy = s.LongMarginDisabled[SECURITY_KIND_STOCK];
  r.RemoveBestWorstTrades = s.RemoveBestWorstTrades;
  CopyFixedText(r.BenchmarkSymbol, FixedText(s.BenchmarkSymbol));
  // Set to 1 here, and the writer emits 1 for this field whatever it holds.
  r.HasLeadUpDays = 1;
  r.LeadUpDays = s.LeadUpDays;
  r.MutualFundSpread = s.SpreadSize[SECURITY_KIND_MUTUAL_FUND];
  r.MutualFundSlippage = s.SlippagePercent[SECURITY_KIND_MUTUAL_FUND];
  r.MutualFundEntryCommission = s.EntryCommission[SECURITY_KIND_MUTUAL_FUND];
  r.MutualFundExitCommission = s.ExitCommission[SECURITY_KIND_MUTUAL_FUND];
  r.MutualFundCommissionPerUnit = s.CommissionPerUnit[SECURITY_KIND_MUTUAL_FUND];
  r.MutualFundLongFullLeverageDisabled = s.LongFullLeverageDisabled[SECURITY_KIND_MUTUAL_FUND];
  r.MutualFundShortFullLeverage = s.ShortFullLeverage[SECURITY_KIND_MUTUAL_FUND];
  r.MutualFundLongMarginDisabled = s.LongMarginDisabled[SECURITY_KIND_MUTUAL_FUND];
  r.FutureSpread = s.SpreadSize[SECURITY_KIND_FUTURE];
  r.FutureSlippage = s.SlippagePercent[SECURITY_KIND_FUTURE];
  r.FutureEntryCommission = s.EntryCommission[SECURITY_KIND_FUTURE];
  r.FutureExitCommission = s.ExitCommission[SECURITY_KIND_FUTURE];
  r.FutureCommissionPerUnit = s.CommissionPerUnit[SECURITY_KIND_FUTURE];
  r.FuturesMarginCreditInterest = s.FuturesMarginCreditInterest;
  r.FuturesOteCreditInterest = s.FuturesOteCreditInterest;
  r.FuturesOteDebitInterest = s.FuturesOteDebitInterest;
  r.ForexSpread = s.SpreadSize[SECURITY_KIND_FOREX];
  r.ForexSlippage = s.SlippagePercent[SECURITY_KIND_FOREX];
  r.ForexEntryCommission = s.EntryCommission[SECURITY_KIND_FOREX];
  r.ForexExitCommission = s.ExitCommission[SECURITY_KIND_FOREX];
  r.ForexCommissionPerUnit = s.CommissionPerUnit[SECURITY_KIND_FOREX];
  // Both texts go through CopyFixedText because the record holds fixed char arrays, not strings.
  CopyFixedText(r.AccountCurrency, FixedText(s.AccountCurrency));
  r.ForexLeverage = s.ForexLeverage;
  r.ForexLotSize = s.ForexLotSize;
}

}  // namespace mv
