#include "run/TradeSettings.h"

#include <cmath>
#include <cstring>
#include <string>

#include "core/Numbers.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/Settings.h"
#include "db/xbase/DbfFile.h"
#include "core/FixedText.h"
#include "run/CurrencyRates.h"
#include "run/TradeSettingsForm.h"

namespace mv {

TradeSettings CurrentTradeSettings{};
TradeSettings RunTradeSettings{};

namespace {

// The setting number of a field; a name the storage table lacks does not compile.
consteval int32_t Setting(std::string_view field) {
  const int32_t number = TradeSettingNumber(field);
  if (number < 0) throw "field without a stored setting";
  return number;
}

// Numbers kept in a setting's text: the usual decimal conversions, an empty text reads 0.
int32_t ReadIntText(TableHandle* db, int32_t setting, int32_t seq) {
  std::string text;
  GetSettingString(db, setting, seq, &text);
  return ParseClampedInt(text);
}

double ReadDoubleText(TableHandle* db, int32_t setting, int32_t seq) {
  std::string text;
  GetSettingString(db, setting, seq, &text);
  return xbase::ParseNumber(text);
}

template <size_t N>
void ReadText(TableHandle* db, int32_t setting, char (&field)[N]) {
  std::string text;
  GetSettingString(db, setting, 0, &text);
  CopyFixedText(field, text);
}

// The defaults written once into a Results Database, for the kinds other than stocks: a new
// database takes its stock values from the database it was copied from.
void WriteOneTimeDefaults(TableHandle* db) {
  for (int32_t kind = SECURITY_KIND_MUTUAL_FUND; kind < kSecurityKinds; ++kind) {
    // Best effort: a setting that cannot be stored reads back as before.
    (void)PutSettingString(db, Setting("EntryCommission"), kind, "10");
    (void)PutSettingString(db, Setting("ExitCommission"), kind, "10");
    (void)PutSettingString(db, Setting("SpreadSize"), kind, kind == SECURITY_KIND_FOREX ? "3" : ".04");
    (void)PutSettingString(db, Setting("SlippagePercent"), kind, "0");
    (void)PutSettingString(db, Setting("LongMarginDisabled"), kind, "1");
    (void)PutSettingString(db, Setting("LongFullLeverageDisabled"), kind, "1");
    (void)PutSettingString(db, Setting("ShortFullLeverage"), kind, "0");
  }
  // The money of a new installation: an empty value would read 0, which the Trade Settings'
  // check refuses, so that the first back-test could not run. A database copied from another
  // keeps the values it brought.
  for (const auto& [field, text] : kNewDatabaseAmounts) {
    std::string stored;
    GetSettingString(db, TradeSettingNumber(field), 0, &stored);
    // Best effort: a setting that cannot be stored reads back as before.
    if (TrimBlanksRight(stored).empty()) (void)PutSettingString(db, TradeSettingNumber(field), 0, text);
  }
  // Best effort: a setting that cannot be stored reads back as before.
  (void)PutSettingInt(db, Setting("CommissionPerUnit"), 0, 0);
  (void)PutSetting(db, Setting("PortfolioSizeFlags"), 0, 25, 0.0, "1111111111111111111101");
  (void)PutSettingInt(db, SETTING_TRADE_DEFAULTS_WRITTEN, 0, 1);
}

void LoadPortfolioSizes(TableHandle* db, TradeSettings& block) {
  int32_t custom = 0;
  double unused = 0;
  std::string flags;
  GetSetting(db, Setting("PortfolioSizeFlags"), 0, &custom, &unused, &flags);
  // A database written before the custom size and "All Trades" existed holds 20 flags.
  if (flags.size() == 20) flags += "01";
  if (flags.size() > kPortfolioSizeFlagCount) flags.resize(kPortfolioSizeFlagCount);
  if (flags.size() < kPortfolioSizeFlagCount) {
    flags.resize(kPortfolioSizeFlagCount, '1');
    flags[20] = '0';
  }
  CopyFixedText(block.PortfolioSizeFlags, flags);
  block.CustomPortfolioSize = (custom < 1 || custom > 999) ? 25 : custom;
}

}  // namespace

void LoadTradeSettings(TableHandle* db, TradeSettings& block) {
  block = TradeSettings{};
  // The one-time defaults come first: they give a new database its trade amounts.
  if (GetSettingInt(db, SETTING_TRADE_DEFAULTS_WRITTEN, 0) == 0) WriteOneTimeDefaults(db);

  block.MaintainBeginningEquity = ReadIntText(db, Setting("MaintainBeginningEquity"), 0);
  block.TradeAmount = ReadDoubleText(db, Setting("TradeAmount"), 0);
  block.BeginningEquity = ReadDoubleText(db, Setting("BeginningEquity"), 0);

  for (int32_t k = 0; k < kSecurityKinds; ++k) {
    block.CommissionPerUnit[k] = GetSettingInt(db, Setting("CommissionPerUnit"), k);
    block.EntryCommission[k] = ReadDoubleText(db, Setting("EntryCommission"), k);
    block.ExitCommission[k] = ReadDoubleText(db, Setting("ExitCommission"), k);
    block.SpreadSize[k] = ReadDoubleText(db, Setting("SpreadSize"), k);
    block.SlippagePercent[k] = ReadDoubleText(db, Setting("SlippagePercent"), k);
    block.LongMarginDisabled[k] = ReadIntText(db, Setting("LongMarginDisabled"), k);
    block.LongFullLeverageDisabled[k] = ReadIntText(db, Setting("LongFullLeverageDisabled"), k);
    block.ShortFullLeverage[k] = ReadIntText(db, Setting("ShortFullLeverage"), k);
    block.LeverageOnTradesReport[k] = ReadIntText(db, Setting("LeverageOnTradesReport"), k);
  }

  LoadPortfolioSizes(db, block);

  ReadText(db, Setting("AccountCurrency"), block.AccountCurrency);
  if (block.AccountCurrency[0] == '\0') CopyFixedText(block.AccountCurrency, "USD");
  ReadText(db, Setting("ForexSymbolLayout"), block.ForexSymbolLayout);
  block.LeadUpDays = GetSettingInt(db, Setting("LeadUpDays"), 0);

  block.ForexLeverage = GetSettingDouble(db, Setting("ForexLeverage"), 0);
  if (block.ForexLeverage == 0.0) block.ForexLeverage = 20;
  block.ForexLotSize = GetSettingInt(db, Setting("ForexLotSize"), 0);
  if (block.ForexLotSize < 1) block.ForexLotSize = 10000;

  block.LimitOrdersWithinAdjustedRange = GetSettingInt(db, Setting("LimitOrdersWithinAdjustedRange"), 0);
  block.AdjustGapOpenings = GetSettingInt(db, Setting("AdjustGapOpenings"), 0);
  block.CloseOnLastDay = GetSettingInt(db, Setting("CloseOnLastDay"), 0);
  block.AdjustStopLimitExitOnly = GetSettingInt(db, Setting("AdjustStopLimitExitOnly"), 0);
  for (int32_t step = 0; step < 5; ++step) {
    block.ParameterShiftSteps[step] = GetSettingInt(db, Setting("ParameterShiftSteps") + step, 0);
  }
  block.ParameterShiftUpAndDown = GetSettingInt(db, Setting("ParameterShiftUpAndDown"), 0);
  block.MoneyMarketRate = ReadDoubleText(db, Setting("MoneyMarketRate"), 0);
  block.FuturesMarginCreditInterest = ReadDoubleText(db, Setting("FuturesMarginCreditInterest"), 0);
  block.FuturesOteCreditInterest = ReadDoubleText(db, Setting("FuturesOteCreditInterest"), 0);
  block.FuturesOteDebitInterest = ReadDoubleText(db, Setting("FuturesOteDebitInterest"), 0);
  block.MarginDebitInterest = ReadDoubleText(db, Setting("MarginDebitInterest"), 0);
  block.PercentOfEquity = ReadDoubleText(db, Setting("PercentOfEquity"), 0);
  block.RemoveBestWorstTrades = ReadIntText(db, Setting("RemoveBestWorstTrades"), 0);
  block.DisableDecimalQuantities = ReadIntText(db, Setting("DisableDecimalQuantities"), 0);

  block.LongInitialMargin = ReadDoubleText(db, Setting("LongInitialMargin"), 0);
  if (block.LongInitialMargin == 0.0) block.LongInitialMargin = 50;
  block.LongMaintenanceMargin = ReadDoubleText(db, Setting("LongMaintenanceMargin"), 0);
  if (block.LongMaintenanceMargin == 0.0) block.LongMaintenanceMargin = 35;
  block.ShortInitialMargin = ReadDoubleText(db, Setting("ShortInitialMargin"), 0);
  if (block.ShortInitialMargin == 0.0) block.ShortInitialMargin = 150;
  block.ShortMaintenanceMargin = ReadDoubleText(db, Setting("ShortMaintenanceMargin"), 0);
  if (block.ShortMaintenanceMargin == 0.0) block.ShortMaintenanceMargin = 135;

  ReadText(db, Setting("BenchmarkSymbol"), block.BenchmarkSymbol);
  block.MonteCarloIterations = ReadIntText(db, Setting("MonteCarloIterations"), 0);
  if (block.MonteCarloIterations < 1000 || block.MonteCarloIterations > 50000) {
    block.MonteCarloIterations = 1000;
  }
  block.MonteCarloPortfolioTradesOnly = ReadIntText(db, Setting("MonteCarloPortfolioTradesOnly"), 0);
}

void LoadCurrentTradeSettings() {
  TradeSettings block{};
  {
    DatabaseLockGuard lock;
    LoadTradeSettings(&ResultsDb, block);
  }
  CurrentTradeSettings = block;
  LoadCurrencyPrices(std::string(FixedText(block.AccountCurrency)), std::string(FixedText(block.ForexSymbolLayout)));
}

int CheckRunTradeSettings(const TradeSettings& block, std::string& errorText, std::string* title) {
  // A symbol saved as the benchmark may have been deleted since; the Detailed Analysis that
  // uses it reports that itself, so the symbol is not looked up here.
  const SymbolLookup anySymbol = [](std::string_view) { return true; };
  TradeSettingsRefusal refusal = ValidateTradeAmounts(AmountEntriesOfBlock(block));
  if (refusal.Passed()) refusal = ValidatePortfolioSettings(PortfolioEntriesOfBlock(block), anySymbol);
  if (refusal.Passed()) return 0;
  errorText = refusal.text + kChangeTradeSettingsText;
  if (title) *title = refusal.title;
  return 1;
}

// --- The comma text ---
//
// One list of the text's fields drives both the writer and the parser, so the two can never
// disagree on the order. The per-kind fields form one group per security kind, preceded by the
// number of groups.

namespace {

template <class Block, class Visitor>
void VisitKindGroup(Block& b, int32_t k, Visitor& v) {
  v.Int(b.CommissionPerUnit[k]);
  v.Double(b.EntryCommission[k]);
  v.Double(b.ExitCommission[k]);
  v.Double(b.SpreadSize[k]);
  v.Double(b.SlippagePercent[k]);
  v.Int(b.LongMarginDisabled[k]);
  v.Int(b.LongFullLeverageDisabled[k]);
  v.Int(b.ShortFullLeverage[k]);
  v.Int(b.LeverageOnTradesReport[k]);
}

template <class Block, class Visitor>
void VisitTextFields(Block& b, Visitor& v) {
  v.Int(b.MaintainBeginningEquity);
  v.Double(b.TradeAmount);
  v.Double(b.BeginningEquity);
  v.KindGroups(b);
  v.Double(b.LongInitialMargin);
  v.Double(b.LongMaintenanceMargin);
  v.Double(b.ShortInitialMargin);
  v.Double(b.ShortMaintenanceMargin);
  v.Double(b.MarginDebitInterest);
  v.Int(b.RemoveBestWorstTrades);
  v.Double(b.MoneyMarketRate);
  v.Double(b.PercentOfEquity);
  v.Int(b.DisableDecimalQuantities);
  v.Text(b.BenchmarkSymbol);
  v.Int(b.MonteCarloIterations);
  v.Int(b.MonteCarloPortfolioTradesOnly);
  v.Int(b.LimitOrdersWithinAdjustedRange);
  v.Int(b.AdjustGapOpenings);
  v.Int(b.AdjustStopLimitExitOnly);
  for (auto& step : b.ParameterShiftSteps) v.Int(step);
  v.Int(b.ParameterShiftUpAndDown);
  v.Int(b.CloseOnLastDay);
  v.Double(b.FuturesMarginCreditInterest);
  v.Double(b.FuturesOteCreditInterest);
  v.Double(b.FuturesOteDebitInterest);
  v.Text(b.AccountCurrency);
  v.Text(b.ForexSymbolLayout);
  v.Double(b.ForexLeverage);
  v.Int(b.ForexLotSize);
  v.Text(b.PortfolioSizeFlags);
  v.Int(b.CustomPortfolioSize);
}

struct TextWriter {
  std::string& text;

  void Int(int32_t value) {
    text += std::to_string(value);
    text += ',';
  }
  void Double(double value) {
    text += FormatFixed(value, 6);  // "%lf"
    text += ',';
  }
  template <size_t N>
  void Text(const char (&field)[N]) {
    text += FixedText(field);
    text += ',';
  }
  void KindGroups(const TradeSettings& b) {
    Int(kSecurityKinds);
    for (int32_t k = 0; k < kSecurityKinds; ++k) VisitKindGroup(b, k, *this);
  }
};

// Numbers are read from fields of up to 259 characters.
constexpr size_t kNumberFieldSize = 260;

struct TextReader {
  std::string_view text;
  std::string field;
  FieldCursor cursor = -1;

  std::string_view Next(size_t size) {
    NextFieldBounded(text, field, cursor, ',', size);
    return field;
  }
  bool AtEnd() const { return cursor >= 0 && static_cast<size_t>(cursor) >= text.size(); }
  void Int(int32_t& value) { value = ParseClampedInt(Next(kNumberFieldSize)); }
  void Double(double& value) { value = xbase::ParseNumber(Next(kNumberFieldSize)); }
  // A text is cut to its field by CopyFixedText, which never cuts inside a UTF-8 character.
  template <size_t N>
  void Text(char (&out)[N]) {
    static_assert(N < kNumberFieldSize);
    CopyFixedText(out, Next(kNumberFieldSize));
  }
  void KindGroups(TradeSettings& b) {
    int32_t groups = 0;
    Int(groups);
    for (int32_t k = 0; k < groups && !AtEnd(); ++k) {
      if (k < kSecurityKinds) {
        VisitKindGroup(b, k, *this);
      } else {
        // A damaged text's extra group is skipped whole, so the later fields stay in place.
        TradeSettings spare{};
        VisitKindGroup(spare, 0, *this);
      }
    }
  }
};

}  // namespace

void WriteTradeSettingsText(const TradeSettings& block, std::string& text) {
  text.clear();
  TextWriter writer{text};
  VisitTextFields(block, writer);
}

int32_t ParseTradeSettingsText(std::string_view text, TradeSettings& block) {
  block = TradeSettings{};
  TextReader reader{text, {}, -1};
  VisitTextFields(block, reader);
  return block.CustomPortfolioSize;
}

}  // namespace mv
