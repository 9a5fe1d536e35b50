// The Trade Settings dialog's logic without a window: the four page checks in tab order with
// their exact messages, what the pages show on opening, and what OK writes into a real Results
// Database's cfg table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>

#include "core/FixedText.h"
#include "db/ScopedDatabases.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/xbase/PagedFile.h"
#include "run/ResultsLoop.h"
#include "run/SymbolLists.h"
#include "run/TradeSettings.h"
#include "run/TradeSettingsForm.h"
#include "support/ForeignLocale.h"

namespace mv {
namespace {

// Entries every check accepts.
TradeSettingsEntries ValidEntries() {
  // Fills every field with a value each check accepts, so a case that changes one or two entries
  // gets its refusal from that change alone. The stock margin rates sit inside the ranges the
  // refusal texts name: long rates within 1 to 100, short initial within 101 to 200, debit
  // interest within 0 to 100.
  TradeSettingsEntries e;
  e.general.startDate = "01/01/2020";
  e.general.endDate = "12/31/2020";
  e.general.leadUpDays = "10";
  e.general.removeBestWorst = "0";
  e.filters.minimumSymbols = "0";
  e.filters.maximumSymbols = "0";
  AmountEntries& a = e.amounts;
  a.tradeAmount = "5000";
  a.beginningEquity = "100000";
  a.percentOfEquity = "10";
  a.moneyMarketRate = "2";
  // Every product gets the same costs first. The forex spread is then overwritten with "3",
  // because a Currency spread must be a whole count of ticks ("2.0" is refused while "2" passes).
  for (ProductEntries& p : a.products) {
    p.spread = "0.04";
    p.slippage = "0.1";
    p.entryCommission = "9.99";
    p.exitCommission = "9.99";
  }
  ProductEntries& stocks = a.products[SECURITY_KIND_STOCK];
  stocks.longInitial = "50";
  stocks.longMaintenance = "35";
  stocks.shortInitial = "150";
  stocks.shortMaintenance = "135";
  stocks.debitInterest = "7";
  ProductEntries& forex = a.products[SECURITY_KIND_FOREX];
  forex.spread = "3";
  forex.accountCurrency = "USD";
  // The layout must contain "BBB"; the "empty layout" case shows that an empty layout is also
  // accepted.
  forex.symbolLayout = "BBBQQQ";
  // A Currency margin must be an integer from 1 to 100. The save test stores a margin of 5 as
  // leverage 20.0, consistent with 100 / 5.
  forex.margin = "5";
  forex.lotSize = "10000";
  // Box 0 is a PortSize other than All Trades (box 21), so the Portfolio page passes. The custom
  // size 25 lies within 21 to 999 and the iterations 1000 within 100 to 50000.
  e.portfolio.sizes[0] = true;
  e.portfolio.customSize = "25";
  e.portfolio.iterations = "1000";
  return e;
}

// Symbol lookup for the checks without a database. It matches only the exact upper-case texts, yet
// the case with "spy  " passes, so the checks must trim and upper-case a symbol before looking it
// up.
bool KnownSymbol(std::string_view symbol) { return symbol == "SPY" || symbol == "QQQ"; }

// One row of the checks table. change edits a fresh ValidEntries. An accepted case expects tab -1,
// product -1, field 0 and an empty caption and text, because the loop compares all five against
// the refusal.
struct Case {
  const char* name;
  std::function<void(TradeSettingsEntries&)> change;
  // Expected refusal; an empty text: accepted.
  int tab;
  // Security kind of a per-product entry on the Trade Amounts page, or -1 for an entry that
  // belongs to a page.
  int product;
  // TRADE_FIELD_ id of the entry to focus; a filter row adds its row index, as in
  // TRADE_FIELD_FILTER_VALUE + 4.
  int field;
  const char* caption;
  const char* text;
};

// Short names for the security kinds, so each table row stays on a few lines.
constexpr int S = SECURITY_KIND_STOCK, MF = SECURITY_KIND_MUTUAL_FUND, FU = SECURITY_KIND_FUTURE,
              FX = SECURITY_KIND_FOREX;

// Shorthand for the entries of one product kind.
ProductEntries& P(TradeSettingsEntries& e, int kind) { return e.amounts.products[kind]; }

// Grouped by page in tab order: 0 General, 1 Combination Filters, 2 Trade Amounts, 3 Detailed
// Analysis Trades. Each case starts from fresh entries, so the order of rows does not matter.
const Case kCases[] = {
    // General
    {"equal dates", [](auto& e) { e.general.endDate = "01/01/2020"; }, -1, -1, 0, "", ""},
    {"bad start", [](auto& e) { e.general.startDate = "13/45/2020"; }, 0, -1, TRADE_FIELD_START_DATE,
     "Invalid Date", "The entered 'Start Date' is missing or invalid."},
    {"empty end", [](auto& e) { e.general.endDate = ""; }, 0, -1, TRADE_FIELD_END_DATE, "Invalid Date",
     "The entered 'End Date' is missing or invalid."},
    {"end before start", [](auto& e) { e.general.endDate = "12/31/2019"; }, 0, -1, TRADE_FIELD_END_DATE,
     "Invalid Date", "The End Date must be after the Start Date"},
    {"lead-up -1", [](auto& e) { e.general.leadUpDays = "-1"; }, 0, -1, TRADE_FIELD_LEAD_UP_DAYS,
     "Invalid Lead-Up Days", "The Lead-Up Days must be between 0 and 9999."},
    {"lead-up 10000", [](auto& e) { e.general.leadUpDays = "10000"; }, 0, -1, TRADE_FIELD_LEAD_UP_DAYS,
     "Invalid Lead-Up Days", "The Lead-Up Days must be between 0 and 9999."},
    {"9,132 days",
     [](auto& e) {
       // 01/01/2000 through 12/31/2024 counted inclusively is 25 × 365 + 7 leap days = 9,132 days.
       // That is more than 25 × 365 = 9,125, so the period is refused even with no lead-up days,
       // and the refusal focuses the Start Date.
       e.general.startDate = "01/01/2000";
       e.general.endDate = "12/31/2024";
       e.general.leadUpDays = "0";
     },
     0, -1, TRADE_FIELD_START_DATE, "Invalid Evaluation Period",
     "The Evaluation Period, including Lead-Up Days, cannot exceed 25 years."},
    {"9,125 days",
     [](auto& e) {
       // One week shorter: 9,132 − 7 = 9,125 days, exactly at the limit, so the period is
       // accepted.
       e.general.startDate = "01/01/2000";
       e.general.endDate = "12/24/2024";
       e.general.leadUpDays = "0";
     },
     -1, -1, 0, "", ""},
    {"9,125 days and one lead-up day",
     [](auto& e) {
       // 9,125 days plus 1 lead-up day gives 9,126, so lead-up days count toward the limit. The
       // trailing blank in the end date is still read as a valid date, since the refusal concerns
       // the period and not the date.
       e.general.startDate = "01/01/2000";
       e.general.endDate = "12/24/2024 ";
       e.general.leadUpDays = "1";
     },
     0, -1, TRADE_FIELD_START_DATE, "Invalid Evaluation Period",
     "The Evaluation Period, including Lead-Up Days, cannot exceed 25 years."},
    {"index 2 unknown", [](auto& e) { e.general.indexSymbol[1] = "NOPE"; }, 0, -1, TRADE_FIELD_INDEX2,
     "Invalid $Index2 Macro", "The symbol for the $Index2 macro was not found in the Symbols database."},
    {"index symbols in lower case with blanks",
     [](auto& e) {
       // Lower case and trailing blanks pass. Index slot 1 stays empty and is not looked up.
       e.general.indexSymbol[0] = "spy  ";
       e.general.indexSymbol[2] = "QQQ";
     },
     -1, -1, 0, "", ""},
    {"remove best/worst 1000", [](auto& e) { e.general.removeBestWorst = "1000"; }, 0, -1,
     TRADE_FIELD_REMOVE_BEST_WORST, "Invalid Remove Best/Worst",
     "The Remove Best/Worst Trades entry must be between 0 and 999."},
    // Combination Filters
    {"(none) row with abc", [](auto& e) { e.filters.rows[2].value = "abc"; }, -1, -1, 0, "", ""},
    {"chosen row with abc",
     [](auto& e) {
       // Field 90 picks a measure, so the row's value is parsed and "12abc" is refused. A row left
       // at field 0 ("(none)") is not checked, and a chosen row with an empty value passes.
       e.filters.rows[4].field = 90;
       e.filters.rows[4].value = "12abc";
     },
     1, -1, TRADE_FIELD_FILTER_VALUE + 4, "Invalid Number", "The Filter Value contains an invalid number."},
    {"chosen row with empty value", [](auto& e) { e.filters.rows[0].field = 7; }, -1, -1, 0, "", ""},
    {"minimum symbols -1", [](auto& e) { e.filters.minimumSymbols = "-1"; }, 1, -1, TRADE_FIELD_MIN_SYMBOL_COUNT,
     "Invalid Minimum Symbol Count", "The Minimum Symbol Count must be between 0 and 9999."},
    {"maximum symbols 10000", [](auto& e) { e.filters.maximumSymbols = "10000"; }, 1, -1,
     TRADE_FIELD_MAX_SYMBOL_COUNT, "Invalid Maximum Symbol Count",
     "The Maximum Symbol Count must be between 0 and 9999."},
    // Trade Amounts
    {"empty trade amount", [](auto& e) { e.amounts.tradeAmount = ""; }, 2, -1, TRADE_FIELD_TRADE_AMOUNT,
     "Missing Trade Amount", "A Trade Amount entry is required."},
    {"trade amount 1,000", [](auto& e) { e.amounts.tradeAmount = "1,000"; }, 2, -1, TRADE_FIELD_TRADE_AMOUNT,
     "Invalid Trade Amount", "The Trade Amount is invalid."},
    {"trade amount 0.5", [](auto& e) { e.amounts.tradeAmount = "0.5"; }, 2, -1, TRADE_FIELD_TRADE_AMOUNT,
     "Invalid Trade Amount", "The Trade Amount must be at least 1."},
    {"bad equity unchecked while trade amount kept", [](auto& e) { e.amounts.beginningEquity = "x"; }, -1, -1, 0,
     "", ""},
    {"empty equity",
     [](auto& e) {
       // Beginning Equity is checked only while this box is set; the "bad equity unchecked" case
       // shows that "x" passes otherwise.
       e.amounts.maintainBeginningEquity = true;
       e.amounts.beginningEquity = "";
     },
     2, -1, TRADE_FIELD_BEGINNING_EQUITY, "Missing Beginning Equity", "A Beginning Equity entry is required."},
    {"equity 0",
     [](auto& e) {
       // Zero is a number but falls below the minimum of 1.
       e.amounts.maintainBeginningEquity = true;
       e.amounts.beginningEquity = "0";
     },
     2, -1, TRADE_FIELD_BEGINNING_EQUITY, "Invalid Beginning Equity", "The Beginning Equity must be at least 1."},
    {"empty percentage", [](auto& e) { e.amounts.percentOfEquity = ""; }, 2, -1, TRADE_FIELD_PERCENT_OF_EQUITY,
     "Missing Percentage Amount", "A Percentage of Portfolio Equity entry is required."},
    {"percentage 100.5", [](auto& e) { e.amounts.percentOfEquity = "100.5"; }, 2, -1,
     TRADE_FIELD_PERCENT_OF_EQUITY, "Invalid Percentage Amount",
     "The Percentage of Portfolio Equity must be between 1 and 100."},
    {"empty money market and costs",
     [](auto& e) {
       // The money market rate and all four costs are optional: empty text counts as a number,
       // unlike the required trade amount and percentage.
       e.amounts.moneyMarketRate = "";
       // The chained assignment clears all four cost texts of every product.
       for (auto& p : e.amounts.products) p.spread = p.slippage = p.entryCommission = p.exitCommission = "";
     },
     -1, -1, 0, "", ""},
    {"money market nan", [](auto& e) { e.amounts.moneyMarketRate = "nan"; }, 2, -1, TRADE_FIELD_MONEY_MARKET_RATE,
     "Invalid Money Market Rate", "The Money Market Rate is invalid."},
    {"stock spread -0.01", [](auto& e) { P(e, S).spread = "-0.01"; }, 2, S, TRADE_FIELD_SPREAD,
     "Invalid Spread Size", "The Spread Size for Stocks cannot be a negative value."},
    {"fund slippage -1", [](auto& e) { P(e, MF).slippage = "-1"; }, 2, MF, TRADE_FIELD_SLIPPAGE, "Invalid Slippage",
     "The Slippage for Mutual Funds cannot be a negative value."},
    {"futures entry commission 1..2", [](auto& e) { P(e, FU).entryCommission = "1..2"; }, 2, FU,
     TRADE_FIELD_ENTRY_COMMISSION, "Invalid Entry Commission", "The Entry Commission for Futures is invalid."},
    {"forex exit commission -5", [](auto& e) { P(e, FX).exitCommission = "-5"; }, 2, FX,
     TRADE_FIELD_EXIT_COMMISSION, "Invalid Exit Commission",
     "The Exit Commission for Currency cannot be a negative value."},
    {"stock exit commission -0.01", [](auto& e) { P(e, S).exitCommission = "-0.01"; }, 2, S,
     TRADE_FIELD_EXIT_COMMISSION, "Invalid Exit Commission",
     "The Exit Commission for Stocks cannot be a negative value."},
    {"forex spread 2.0", [](auto& e) { P(e, FX).spread = "2.0"; }, 2, FX, TRADE_FIELD_SPREAD, "Invalid Spread Size",
     "The Spread Size for Currency must an integer identifying the number of ticks in the spread."},
    {"forex spread 2", [](auto& e) { P(e, FX).spread = "2"; }, -1, -1, 0, "", ""},
    {"stock spread 2.5 is fine", [](auto& e) { P(e, S).spread = "2.5"; }, -1, -1, 0, "", ""},
    {"empty long initial", [](auto& e) { P(e, S).longInitial = ""; }, 2, S, TRADE_FIELD_LONG_INITIAL,
     "Missing Long Initial", "A Long Initial Margin Rate for Stocks is required."},
    {"long maintenance 0", [](auto& e) { P(e, S).longMaintenance = "0"; }, 2, S, TRADE_FIELD_LONG_MAINTENANCE,
     "Invalid Long Maintenance", "The Long Maintenance Margin Rate for Stocks must be between 1 and 100."},
    {"short initial 100", [](auto& e) { P(e, S).shortInitial = "100"; }, 2, S, TRADE_FIELD_SHORT_INITIAL,
     "Invalid Short Initial", "The Short Initial Margin Rate for Stocks must be between 101 and 200."},
    {"short maintenance abc", [](auto& e) { P(e, S).shortMaintenance = "abc"; }, 2, S,
     TRADE_FIELD_SHORT_MAINTENANCE, "Invalid Short Maintenance",
     "The Short Maintenance Margin Rate for Stocks is invalid."},
    {"debit interest 101", [](auto& e) { P(e, S).debitInterest = "101"; }, 2, S, TRADE_FIELD_DEBIT_INTEREST,
     "Invalid Margin Rate", "The Margin Rate for Stocks must be between 0 and 100."},
    {"fund margins not checked", [](auto& e) { P(e, MF).longInitial = ""; }, -1, -1, 0, "", ""},
    {"ote debit -1", [](auto& e) { P(e, FU).oteDebitInterest = "-1"; }, 2, FU, TRADE_FIELD_OTE_DEBIT_INTEREST,
     "Invalid Debit Interest on OTE", "The Debit Interest on OTE for Futures must be between 0 and 100."},
    {"empty currency", [](auto& e) { P(e, FX).accountCurrency = "   "; }, 2, FX, TRADE_FIELD_ACCOUNT_CURRENCY,
     "Missing Account Currency", "An entry is required in the Account Currency."},
    {"currency EU", [](auto& e) { P(e, FX).accountCurrency = "EU"; }, 2, FX, TRADE_FIELD_ACCOUNT_CURRENCY,
     "Invalid Account Currency", "The Account Currency must be 3 characters in length."},
    {"layout without BBB", [](auto& e) { P(e, FX).symbolLayout = "QQQ/PPP"; }, 2, FX, TRADE_FIELD_SYMBOL_LAYOUT,
     "Missing Base Currency Identifier",
     "The string 'BBB' is required in the layout to identify the placement of the Base Currency.  See the Help "
     "for more information."},
    {"empty layout", [](auto& e) { P(e, FX).symbolLayout = ""; }, -1, -1, 0, "", ""},
    {"forex margin 2.5", [](auto& e) { P(e, FX).margin = "2.5"; }, 2, FX, TRADE_FIELD_FOREX_MARGIN,
     "Invalid Margin", "The Margin entry for Currency must be an integer between 1 and 100."},
    {"forex margin 0", [](auto& e) { P(e, FX).margin = "0"; }, 2, FX, TRADE_FIELD_FOREX_MARGIN, "Invalid Margin",
     "The Margin entry for Currency must be an integer between 1 and 100."},
    {"lot size 0", [](auto& e) { P(e, FX).lotSize = "0"; }, 2, FX, TRADE_FIELD_LOT_SIZE, "Invalid Lot Size",
     "The Lot Size entry for Currency must be greater than or equal to 1."},
    {"stocks before forex",
     [](auto& e) {
       // Two faults on one page. The Stocks fault is reported although the Currency lot size is
       // also bad, so products are checked in kind order.
       P(e, FX).lotSize = "0";
       P(e, S).slippage = "-1";
     },
     2, S, TRADE_FIELD_SLIPPAGE, "Invalid Slippage", "The Slippage for Stocks cannot be a negative value."},
    // Detailed Analysis Trades
    {"only all trades",
     [](auto& e) {
       // Clearing the array and setting only box 21, All Trades, leaves no other PortSize chosen.
       e.portfolio.sizes = {};
       e.portfolio.sizes[21] = true;
     },
     3, -1, TRADE_FIELD_PORTSIZE1, "PortSize Required",
     "At least one PortSize besides All Trades must be selected in the Portfolio Size Generation section."},
    {"custom size 20",
     [](auto& e) {
       // Only the custom box is set, with 20, which is below the lowest custom size of 21.
       e.portfolio.sizes = {};
       e.portfolio.sizes[20] = true;
       e.portfolio.customSize = "20";
     },
     3, -1, TRADE_FIELD_CUSTOM_SIZE, "Invalid Custom PortSize",
     "The Custom Portfolio Size must be between 21 and 999."},
    {"custom size 21",
     [](auto& e) {
       // 21 is the lowest custom size accepted.
       e.portfolio.sizes = {};
       e.portfolio.sizes[20] = true;
       e.portfolio.customSize = "21";
     },
     -1, -1, 0, "", ""},
    {"empty custom size",
     [](auto& e) {
       // A custom size made only of blanks counts as missing, not as an invalid number.
       e.portfolio.sizes[20] = true;
       e.portfolio.customSize = "  ";
     },
     3, -1, TRADE_FIELD_CUSTOM_SIZE, "Custom PortSize Required", "A Custom Portfolio Size entry is required."},
    {"iterations 99", [](auto& e) { e.portfolio.iterations = "99"; }, 3, -1, TRADE_FIELD_ITERATIONS,
     "Invalid Number of Iterations",
     "The Number of Iterations for a Monte Carlo Simulation must be between 100 and 50000."},
    {"iterations 100", [](auto& e) { e.portfolio.iterations = "100"; }, -1, -1, 0, "", ""},
    {"benchmark unknown", [](auto& e) { e.portfolio.benchmark = "XYZ"; }, 3, -1, TRADE_FIELD_BENCHMARK,
     "Invalid Benchmark Symbol", "The Benchmark Symbol was not found in the Symbols database."},
    // Tab order
    {"general before amounts",
     [](auto& e) {
       // Faults on two pages: the General page is checked before Trade Amounts, so its refusal
       // wins even though the trade amount check would also refuse.
       e.amounts.tradeAmount = "";
       e.general.removeBestWorst = "-3";
     },
     0, -1, TRADE_FIELD_REMOVE_BEST_WORST, "Invalid Remove Best/Worst",
     "The Remove Best/Worst Trades entry must be between 0 and 999."},
};

// The validator takes the symbol lookup as a parameter, so these checks need no database.
// SCOPED_TRACE names the case in any failure report.
TEST(TradeSettingsChecks, EveryCaseRefusedOrAcceptedAsTheTablesSay) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TradeSettingsEntries e = ValidEntries();
    c.change(e);
    const TradeSettingsRefusal r = ValidateTradeSettingsEntries(e, KnownSymbol);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.title, c.caption);
    EXPECT_EQ(r.tab, c.tab);
    EXPECT_EQ(r.product, c.product);
    EXPECT_EQ(r.field, c.field);
  }
}

TEST(TradeSettingsChecks, NumbersAsTyped) {
  // notANumber is the expected IsNotANumber result; value is the expected NumberOfText result,
  // which is 0 for every refused text.
  struct Row {
    const char* text;
    int notANumber;
    double value;
  };
  const Row rows[] = {{"", 0, 0},        {"1.5", 0, 1.5},    {" 2", 0, 2},      {"+3", 0, 3},
                      {"-0.25", 0, -0.25}, {"1e3", 0, 1000}, {".5", 0, 0.5},    {"1.5 ", 1, 0},
                      {"1,5", 1, 0},      {"abc", 1, 0},      {"inf", 1, 0},     {"nan", 1, 0},
                      {"0x10", 1, 0},     {"+-1", 1, 0},      {" ", 1, 0},
                      // A setting's text of 254 characters holds a number with six decimals.
                      {"1e200", 0, 1e200}, {"1e308", 1, 0},   {"-1e300", 1, 0},  {"infinity", 1, 0}};
  // A leading blank is accepted but a trailing blank is not. Empty text is a number worth 0, which
  // lets optional fields pass. Exponents are accepted, while commas, hexadecimal, inf and nan are
  // refused.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(IsNotANumber(row.text), row.notANumber);
    EXPECT_EQ(NumberOfText(row.text), row.value);
  }
}

// --- Opening and saving on a real Results Database ---

class TradeSettingsSaveTest : public ::testing::Test {
 protected:
  // Creates the Symbols table and the cfg table, adds SPY and QQQ for SymbolInSecurities to find,
  // and only then loads current from the new cfg table.
  void SetUp() override {
    test::Create(SecuritiesDb, TABLE_SYM);
    test::Create(ResultsDb, TABLE_CFG);
    for (const char* symbol : {"SPY", "QQQ"}) {
      SecurityRecord s{};
      // Pre-increment gives each record its own ident, starting at 1.
      s.ident = ++ident_;
      test::Text(s.symbol, symbol);
      test::Put(SecuritiesDb, s);
    }
    LoadTradeSettings(&ResultsDb, current);
  }
  // Reads a setting as text; seq defaults to 0 for settings that hold a single value.
  std::string Text(int32_t id, int32_t seq = 0) {
    std::string text;
    GetSettingString(&ResultsDb, id, seq, &text);
    return text;
  }
  // Reads the cfg table's file byte for byte, so a test can prove a refused or failed save changed
  // nothing, without going through the settings functions.
  std::string CfgBytes() {
    std::string path;
    EXPECT_EQ(BuildTablePath(&ResultsDb, TABLE_CFG, &path), 0);
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  test::ScopedDatabases databases_;
  int32_t ident_ = 0;
  // The settings block a save updates in place. The refusal and failure tests compare it with
  // memcmp against a copy taken before the save.
  TradeSettings current{};
};

// The lookup ignores case ("qqq" is found) and does not match a prefix ("SP" is not). Index slot 2
// is named $Index3 in the refusal.
TEST_F(TradeSettingsSaveTest, SymbolsAreLookedUpInTheSecuritiesTable) {
  EXPECT_TRUE(SymbolInSecurities("SPY"));
  EXPECT_TRUE(SymbolInSecurities("qqq"));
  EXPECT_FALSE(SymbolInSecurities("SP"));
  TradeSettingsEntries e = ValidEntries();
  e.portfolio.benchmark = "spy";
  EXPECT_TRUE(ValidateTradeSettingsEntries(e, SymbolInSecurities).Passed());
  e.general.indexSymbol[2] = "IWM";
  EXPECT_EQ(ValidateTradeSettingsEntries(e, SymbolInSecurities).title, "Invalid $Index3 Macro");
}

// Shows the texts being cut, not rounded: 5000.129 is stored as 5000.12 rather than 5000.13, and
// 0.1234567 as 0.123456.
TEST_F(TradeSettingsSaveTest, OkWritesEverySettingCutNotRounded) {
  TradeSettingsEntries e = ValidEntries();
  e.general.indexSymbol[0] = "SPY  ";
  e.general.closeOnLastDay = true;
  e.general.removeBestWorst = "3";
  e.amounts.tradeAmount = "5000.129";
  e.amounts.moneyMarketRate = "1.0000009";
  P(e, S).slippage = "0.1234567";
  P(e, S).entryCommission = "9.999";
  P(e, MF).perTrade = false;
  P(e, MF).longMargin = true;
  P(e, FU).longMargin = true;  // futures keep no margin boxes
  P(e, FU).oteCreditInterest = "1.25";
  P(e, FX).margin = "5";
  P(e, FX).lotSize = "1000";
  e.filters.enabled = true;
  e.filters.rows[1] = {90, 1, "12.5"};
  e.filters.rows[4] = {0, 2, "ignored"};
  e.filters.minimumSymbols = "5";
  e.filters.positionTypes = 2;
  e.portfolio.sizes[20] = true;
  e.portfolio.customSize = "30";
  e.portfolio.sizes[21] = true;
  e.portfolio.shiftSteps[2] = true;
  e.portfolio.benchmark = "QQQ ";
  // Cleared so the check at 520 proves this save raised the flag.
  ResultFiltersChanged = 0;

  TradeSettingsSaved saved;
  const TradeSettingsRefusal r = SaveTradeSettingsEntries(&ResultsDb, e, SymbolInSecurities, current, &saved);
  ASSERT_TRUE(r.Passed()) << r.text;

  EXPECT_EQ(Text(75), "5000.12");
  EXPECT_EQ(Text(74), "0");
  // Money market 1.0000009 reads back as "1": the seventh decimal is cut and trailing zeros are
  // not kept here, unlike the trade amount, which reads "7000.00" at 657.
  EXPECT_EQ(Text(81), "1");
  EXPECT_EQ(Text(80, S), "0.123456");
  // The entry commission 9.999 reads back as 9.99, and the fund's commission keeps its
  // ValidEntries value.
  EXPECT_EQ(Text(77, S), "9.99");
  EXPECT_EQ(Text(77, MF), "9.99");
  // Clearing perTrade for funds stores 1 in setting 355, which loads as CommissionPerUnit[MF] = 1
  // at 530.
  EXPECT_EQ(GetSettingInt(&ResultsDb, 355, MF), 1);
  EXPECT_EQ(Text(85, MF), "0");
  EXPECT_EQ(Text(85, FU), "0");
  EXPECT_EQ(Text(364), "1.25");
  // A Currency margin of 5 becomes leverage 20.0, in setting 361 and in current.ForexLeverage
  // alike.
  EXPECT_EQ(GetSettingDouble(&ResultsDb, 361, 0), 20.0);
  EXPECT_EQ(GetSettingInt(&ResultsDb, 362, 0), 1000);
  // "SPY  " is stored trimmed; the benchmark "QQQ " is trimmed the same way at 514.
  EXPECT_EQ(Text(242), "SPY");
  EXPECT_EQ(GetSettingInt(&ResultsDb, 350, 0), 1);
  EXPECT_EQ(Text(84), "3");
  EXPECT_EQ(GetSettingInt(&ResultsDb, 115, 0), 10);
  // Filter row 1 {90, 1, "12.5"} is spread over settings 33 to 36 at seq 1. Row 4 has field 0, so
  // it is stored as not enabled with an empty value, and its "ignored" text is dropped.
  EXPECT_EQ(GetSettingInt(&ResultsDb, 33, 1), 1);
  EXPECT_EQ(GetSettingInt(&ResultsDb, 34, 1), 90);
  EXPECT_EQ(GetSettingInt(&ResultsDb, 35, 1), 1);
  EXPECT_EQ(Text(36, 1), "12.5");
  EXPECT_EQ(GetSettingInt(&ResultsDb, 33, 4), 0);
  EXPECT_EQ(Text(36, 4), "");
  EXPECT_EQ(GetSettingInt(&ResultsDb, 37, 0), 1);
  EXPECT_EQ(GetSettingInt(&ResultsDb, 117, 0), 5);
  EXPECT_EQ(GetSettingInt(&ResultsDb, 304, 0), 2);
  // GetSetting returns a setting's number, double and text together; setting 367 keeps the custom
  // size as a number and the PortSize boxes as text.
  int32_t custom = 0;
  double unused = 0;
  std::string flags;
  GetSetting(&ResultsDb, 367, 0, &custom, &unused, &flags);
  // Twenty-two characters, one per PortSize box: '1' at positions 0, 20 (custom) and 21 (All
  // Trades), matching the three boxes set above.
  EXPECT_EQ(flags, "1000000000000000000011");
  EXPECT_EQ(custom, 30);
  EXPECT_EQ(GetSettingInt(&ResultsDb, 335, 0), 1);
  EXPECT_EQ(Text(130), "QQQ");
  std::string start;
  ReadDateSetting(&ResultsDb, 32, &start);
  EXPECT_EQ(start, "01/01/2020");

  // The enabled filters set filtersActive and raise ResultFiltersChanged, and the block passed in
  // now holds the trade amount as stored, cut to 5000.12.
  EXPECT_EQ(saved.filtersActive, 1);
  EXPECT_EQ(ResultFiltersChanged.load(), 1);
  EXPECT_DOUBLE_EQ(current.TradeAmount, 5000.12);
  EXPECT_EQ(current.ForexLeverage, 20.0);
  EXPECT_EQ(current.LeadUpDays, 10);

  // What the next opening of the dialog shows is what was saved; loading gives the same block.
  TradeSettings loaded{};
  LoadTradeSettings(&ResultsDb, loaded);
  EXPECT_EQ(loaded.TradeAmount, current.TradeAmount);
  EXPECT_EQ(loaded.SlippagePercent[S], current.SlippagePercent[S]);
  EXPECT_EQ(loaded.CommissionPerUnit[MF], 1);
  // Builds the dialog texts from the database and the loaded block, so the round trip shows stored
  // texts, not the ones typed.
  const TradeSettingsEntries reopened = ReadTradeSettingsEntries(&ResultsDb, loaded);
  EXPECT_EQ(reopened.amounts.tradeAmount, "5000.12");
  EXPECT_EQ(reopened.amounts.products[S].slippage, "0.123456");
  EXPECT_EQ(reopened.amounts.products[FX].margin, "5");
  EXPECT_EQ(reopened.filters.rows[1].field, 90);
  EXPECT_EQ(reopened.filters.rows[1].value, "12.5");
  EXPECT_EQ(reopened.filters.rows[4].field, 0);
  EXPECT_TRUE(reopened.portfolio.sizes[21]);
  EXPECT_EQ(reopened.portfolio.customSize, "30");
}

// The first save creates every setting, giving a baseline file. The second changes General and
// Trade Amounts entries that pass, but is refused on the last page. Unchanged bytes, block and
// flag show that every page is checked before anything is written.
TEST_F(TradeSettingsSaveTest, RefusedOkWritesNothing) {
  TradeSettingsEntries e = ValidEntries();
  ASSERT_TRUE(SaveTradeSettingsEntries(&ResultsDb, e, SymbolInSecurities, current).Passed());
  const std::string before = CfgBytes();
  const TradeSettings kept = current;
  ResultFiltersChanged = 0;

  e.amounts.tradeAmount = "7000";
  e.general.indexSymbol[0] = "SPY";
  e.portfolio.iterations = "60000";  // refused on the last tab, after every other page passed
  const TradeSettingsRefusal r = SaveTradeSettingsEntries(&ResultsDb, e, SymbolInSecurities, current);
  EXPECT_EQ(r.tab, TRADE_TAB_PORTFOLIO);
  EXPECT_EQ(CfgBytes(), before);
  EXPECT_EQ(std::memcmp(&kept, &current, sizeof kept), 0);
  EXPECT_EQ(ResultFiltersChanged.load(), 0);
}

// Numbers a setting cannot hold are refused with their field's own message before anything is
// written: too wide for the setting's text, or a non-zero value its six decimals would store as 0.
TEST_F(TradeSettingsSaveTest, NumbersASettingCannotHoldAreRefusedAndNothingIsWritten) {
  // The baseline save comes first, so each refused case is compared against the same file bytes.
  TradeSettingsEntries e = ValidEntries();
  ASSERT_TRUE(SaveTradeSettingsEntries(&ResultsDb, e, SymbolInSecurities, current).Passed());
  const std::string before = CfgBytes();
  const struct {
    const char* what;
    std::function<void(TradeSettingsEntries&)> change;
    const char* text;
  } cases[] = {
      {"trade amount 1e308", [](TradeSettingsEntries& t) { t.amounts.tradeAmount = "1e308"; },
       "The Trade Amount is invalid."},
      {"trade amount inf", [](TradeSettingsEntries& t) { t.amounts.tradeAmount = "inf"; },
       "The Trade Amount is invalid."},
      {"stock commission 1e-7", [](TradeSettingsEntries& t) { t.amounts.products[0].entryCommission = "1e-7"; },
       "The Entry Commission for Stocks is invalid."},
      {"futures slippage nan", [](TradeSettingsEntries& t) { t.amounts.products[2].slippage = "nan"; },
       "The Slippage for Futures is invalid."},
  };
  for (const auto& c : cases) {
    // Each case works on a copy, so one case's change never carries into the next.
    TradeSettingsEntries changed = e;
    c.change(changed);
    const TradeSettingsRefusal r = SaveTradeSettingsEntries(&ResultsDb, changed, SymbolInSecurities, current);
    EXPECT_EQ(r.text, c.text) << c.what;
    EXPECT_EQ(CfgBytes(), before) << c.what;
  }
}

// The disk under the Results Database's cfg table fails part way through an OK (the table
// engine's own writes fail from that point on, as on a broken or full disk): the save stops at the
// first setting it could not store, names that entry with its tab, and nothing it wrote is taken
// into use: the block, the sector limits, the currency rates and the filter reload flag stay.
TEST_F(TradeSettingsSaveTest, AFailedWriteStopsTheSaveAndNamesItsEntryAndNothingIsTakenIntoUse) {
  // The first save makes every setting exist. The changes below span every page and the account
  // currency (USD to EUR), so a save that completed would visibly change the block, the sector
  // minimum, the currency rates and the filter flag.
  TradeSettingsEntries e = ValidEntries();
  ASSERT_TRUE(SaveTradeSettingsEntries(&ResultsDb, e, SymbolInSecurities, current).Passed());
  const TradeSettings kept = current;

  e.general.startDate = "02/03/2021";
  e.general.endDate = "12/31/2021";
  e.filters.minimumSymbols = "7";
  e.amounts.tradeAmount = "7000";
  P(e, FX).accountCurrency = "EUR";
  e.portfolio.iterations = "2000";
  e.portfolio.benchmark = "QQQ";

  // tab, product and field are the focus the refusal must name for the entry whose write failed
  // first.
  struct Point {
    int64_t allowed;  // table writes that still reach the disk
    const char* name;
    int tab;
    int product;
    int field;
  };
  // A point is the count of table writes before the failure: every setting is there already, so
  // each is rewritten in place with one write, in the order of the save.
  const Point points[] = {
      {0, "Start Date", TRADE_TAB_GENERAL, -1, TRADE_FIELD_START_DATE},
      {16, "Filter row 1", TRADE_TAB_FILTERS, -1, TRADE_FIELD_FILTER_VALUE},
      {52, "Account Currency", TRADE_TAB_AMOUNTS, FX, TRADE_FIELD_ACCOUNT_CURRENCY},
      {60, "Slippage for Stocks", TRADE_TAB_AMOUNTS, S, TRADE_FIELD_SLIPPAGE},
      {104, "Benchmark Symbol", TRADE_TAB_PORTFOLIO, -1, TRADE_FIELD_BENCHMARK},
  };
  // Each pass resets the shared counters to 0 and sets filtersActive to the sentinel 9, so any
  // update a failed save made to them would show.
  for (const Point& point : points) {
    SCOPED_TRACE(point.allowed);
    ResultFiltersChanged = 0;
    SectorMinimumSymbolCount = 0;
    TradeSettingsSaved saved;
    saved.filtersActive = 9;
    TradeSettingsRefusal r;
    {
      // Lets point.allowed writes to cfg.dbf through and fails the rest. The inner block ends it
      // before the checks, and the save after the loop runs with working writes.
      xbase::WriteFailure failing(point.allowed, "cfg.dbf");
      r = SaveTradeSettingsEntries(&ResultsDb, e, SymbolInSecurities, current, &saved);
    }
    EXPECT_TRUE(r.writeFailed);
    EXPECT_EQ(r.title, "Settings Not Saved");
    // rfind with position 0 only tests that the text begins with this prefix; the setting number
    // after it is not compared.
    EXPECT_EQ(r.text.rfind(std::string("The Trade Settings were not saved: '") + point.name +
                               "' could not be written to the Results Database (setting ",
                           0),
              0u)
        << r.text;
    EXPECT_EQ(r.tab, point.tab);
    EXPECT_EQ(r.product, point.product);
    EXPECT_EQ(r.field, point.field);
    // The whole block is compared, so no value read during the failed save reaches current.
    EXPECT_EQ(std::memcmp(&kept, &current, sizeof kept), 0);
    EXPECT_EQ(ResultFiltersChanged.load(), 0);
    EXPECT_EQ(SectorMinimumSymbolCount.load(), 0);
    EXPECT_EQ(saved.filtersActive, 9);
    EXPECT_FALSE(saved.currencyRatesReloaded);
    // The disk still fails, so what was written before cannot be put back, and the box says so.
    if (point.allowed > 0) {
      // With zero allowed writes nothing was written, so this wording is required only when
      // earlier writes succeeded.
      EXPECT_NE(r.text.find("could not be put back"), std::string::npos) << r.text;
    }
  }

  // Once the disk takes writes again, the same OK stores everything and takes it into use.
  ASSERT_TRUE(SaveTradeSettingsEntries(&ResultsDb, e, SymbolInSecurities, current).Passed());
  // After the disk recovers, the same entries save fully. The trade amount 7000 is stored with two
  // decimals, and the minimum symbol count 7 reaches SectorMinimumSymbolCount.
  EXPECT_DOUBLE_EQ(current.TradeAmount, 7000);
  EXPECT_EQ(SectorMinimumSymbolCount.load(), 7);
  EXPECT_EQ(Text(75), "7000.00");
  EXPECT_EQ(Text(130), "QQQ");
}

// Currency rates reload only when the account currency or the layout differs from what current
// holds. After a save current holds the new values, so repeating the same save reloads nothing.
TEST_F(TradeSettingsSaveTest, CurrencyRatesReloadOnlyWhenCurrencyOrLayoutChanges) {
  TradeSettingsEntries e = ValidEntries();
  // Sets current to the same currency and layout as ValidEntries, so the first save finds no
  // change.
  CopyFixedText(current.AccountCurrency, "USD");
  CopyFixedText(current.ForexSymbolLayout, "BBBQQQ");
  TradeSettingsSaved saved;
  ASSERT_TRUE(SaveTradeSettingsEntries(&ResultsDb, e, KnownSymbol, current, &saved).Passed());
  EXPECT_FALSE(saved.currencyRatesReloaded);
  P(e, FX).accountCurrency = "EUR";
  ASSERT_TRUE(SaveTradeSettingsEntries(&ResultsDb, e, KnownSymbol, current, &saved).Passed());
  EXPECT_TRUE(saved.currencyRatesReloaded);
  EXPECT_EQ(Text(360), "EUR");
  P(e, FX).symbolLayout = "BBB/QQQ";
  ASSERT_TRUE(SaveTradeSettingsEntries(&ResultsDb, e, KnownSymbol, current, &saved).Passed());
  EXPECT_TRUE(saved.currencyRatesReloaded);
  ASSERT_TRUE(SaveTradeSettingsEntries(&ResultsDb, e, KnownSymbol, current, &saved).Passed());
  EXPECT_FALSE(saved.currencyRatesReloaded);
  // Filters are never enabled in these entries, so filtersActive stays 0.
  EXPECT_EQ(saved.filtersActive, 0);
}

TEST_F(TradeSettingsSaveTest, AutomaticDatabaseFilterRowOpensAtItsColumn) {
  // The search run's automatic Database Filter stores 22 for the 1-position portfolio return.
  ASSERT_EQ(PutSettingInt(&ResultsDb, 37, 0, 1), 0);
  // Stored codes 22, 26 and 38 open at columns 90, 91 and 94. 999 matches no measure and opens as
  // 0.
  const int32_t stored[] = {22, 26, 38, 999};
  for (int row = 0; row < 4; ++row) {
    ASSERT_EQ(PutSettingInt(&ResultsDb, 33, row, 1), 0);
    ASSERT_EQ(PutSettingInt(&ResultsDb, 34, row, stored[row]), 0);
    ASSERT_EQ(PutSettingString(&ResultsDb, 36, row, "15"), 0);
  }
  ASSERT_EQ(PutSettingInt(&ResultsDb, 34, 5, 90), 0);  // chosen field but not enabled
  // Reading maps a stored code to a column of FilterMeasures; a row whose flag in 33 is not set
  // opens at 0 whatever its code.
  const TradeSettingsEntries e = ReadTradeSettingsEntries(&ResultsDb, current);
  EXPECT_TRUE(e.filters.enabled);
  EXPECT_EQ(e.filters.rows[0].field, 90);
  EXPECT_EQ(e.filters.rows[0].value, "15");
  EXPECT_EQ(e.filters.rows[1].field, 91);
  EXPECT_EQ(e.filters.rows[2].field, 94);
  EXPECT_EQ(e.filters.rows[3].field, 0);  // a field no measure carries: "(none)"
  EXPECT_EQ(e.filters.rows[5].field, 0);
}

// Twenty-six measures: the five portfolio APR columns first, then the rest in name order, each
// followed by one space, the last included.
TEST(TradeSettingsMeasures, TwentySixColumnsWithTheirFieldNumbers) {
  std::string names;
  for (const FilterMeasure& m : FilterMeasures()) names += std::string(m.name) + "=" + std::to_string(m.code) + " ";
  EXPECT_EQ(names,
            "1PortAPR=90 5PortAPR=91 10PortAPR=92 15PortAPR=93 20PortAPR=94 AvgDays=13 AvgLossPct=9 "
            "AvgTradePct=10 AvgWinPct=8 BestTrade=59 DailyROR=17 EndTrades=16 LossDays=12 LossEndTrades=15 "
            "NumLoss=6 NumTrades=7 NumWin=5 PctProfitable=73 SDevMonth=46 SDevTrade=45 SDevYear=47 "
            "SymbolCount=54 WinDays=11 WinEndTrades=14 WorstTrade=60 ZRatio=89 ");
}

// Combines test::ForeignLocale's setup with scoped databases for the save.
class TradeSettingsSaveLocale : public test::ForeignLocale {
 protected:
  test::ScopedDatabases databases_;
};

// Under the fixture's locale, the texts saved still use '.' as the decimal point, and "1,5" is
// still refused.
TEST_F(TradeSettingsSaveLocale, NumbersAreLocaleFree) {
  test::Create(ResultsDb, TABLE_CFG);
  TradeSettingsEntries e = ValidEntries();
  e.amounts.moneyMarketRate = "1.5";
  P(e, S).slippage = "0.25";
  TradeSettings current{};
  CopyFixedText(current.AccountCurrency, "USD");  // no currency rates to rebuild
  CopyFixedText(current.ForexSymbolLayout, "BBBQQQ");
  ASSERT_TRUE(SaveTradeSettingsEntries(&ResultsDb, e, KnownSymbol, current).Passed());
  std::string text;
  GetSettingString(&ResultsDb, 81, 0, &text);
  EXPECT_EQ(text, "1.5");
  GetSettingString(&ResultsDb, 80, 0, &text);
  EXPECT_EQ(text, "0.25");
  e.amounts.moneyMarketRate = "1,5";
  // ValidateTradeAmounts checks the Trade Amounts page on its own, without the other pages or a
  // symbol lookup.
  EXPECT_EQ(ValidateTradeAmounts(e.amounts).title, "Invalid Money Market Rate");
}

}  // namespace
}  // namespace mv
