// The bar walk of one symbol through the real interpreter and worker pool: signal and fill bars,
// exits on the fill bar, stop exits filled on their own bar, the first-signal rule, the end of
// data, lead-up bars and the entry window, winners and losers, the best and worst lists, the
// invalid-date stop, the random samples, and long ranges in both load modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "EvaluationPassTestSupport.h"
#include "core/FixedText.h"
#include "core/JobControl.h"
#include "prices/PriceFile.h"
#include "run/FillPrices.h"
#include "run/TradeReturns.h"

namespace mv {
namespace {

using test::MakeBars;
using test::MakeCloses;
using test::Ohlc;
using test::EvaluationPassHarness;

struct ExpectedTrade {
  int32_t buydate;
  double buyprice;
  int32_t selldate;
  double sellprice;
  int32_t barsHeld;
  int32_t atDataEnd;
};

void ExpectTrades(const std::vector<TradeRecord>& trades, const std::vector<ExpectedTrade>& expected,
                  const std::string& label) {
  ASSERT_EQ(trades.size(), expected.size()) << label;
  for (size_t i = 0; i < trades.size(); ++i) {
    const TradeRecord& t = trades[i];
    const ExpectedTrade& e = expected[i];
    EXPECT_EQ(t.Detail.buydate, e.buydate) << label << " trade " << i;
    EXPECT_DOUBLE_EQ(t.Detail.buyprice, e.buyprice) << label << " trade " << i;
    EXPECT_EQ(t.Detail.selldate, e.selldate) << label << " trade " << i;
    EXPECT_DOUBLE_EQ(t.Detail.sellprice, e.sellprice) << label << " trade " << i;
    EXPECT_EQ(t.BarsHeld, e.barsHeld) << label << " trade " << i;
    EXPECT_EQ(t.ExitedAtDataEnd, e.atDataEnd) << label << " trade " << i;
  }
}

// Bars from 2 January 2024; the open of each bar is its close minus 0.25, so that fills at the
// open are told apart from fills at the close.
std::vector<Prices> Walk(const std::vector<double>& closes) {
  std::vector<Ohlc> values;
  for (double c : closes) values.push_back({c - 0.25, c + 0.5, c - 0.5, c});
  return MakeBars(values);
}

struct WalkCase {
  const char* label;
  std::vector<double> closes;
  const char* entry;
  const char* exit;
  int32_t acceptSignalAtStart;
  int32_t exitAtDataEnd;
  int32_t closeOnLastDay;
  std::vector<ExpectedTrade> trades;
};

TEST(SymbolEvaluation, BarWalkCases) {
  const std::vector<WalkCase> cases = {
      // Signal on bar 1, fill at the open of bar 2; the exit signal of bar 3 leaves at the open
      // of bar 4. The symbol's single later signal (bar 5) has no bar left to exit on.
      {"signal and fill bars", {10, 12, 12, 8, 8, 12, 12}, "close > 11", "close < 9", 1, 0, 0,
       {{20240104, 11.75, 20240106, 7.75, 2, 0}}},
      // An exit condition already true on the fill bar closes the trade on the next bar, and a
      // new entry may be signalled on the exit's fill bar.
      {"exit on the fill bar", {10, 12, 12, 12, 12}, "close > 11", "close > 11", 1, 0, 0,
       {{20240104, 11.75, 20240105, 11.75, 1, 0}}},
      // The entry condition true on the first evaluated bar: that trade is dropped with the first
      // signal rule on, the later one kept.
      {"first signal dropped", {12, 12, 8, 8, 12, 12, 8, 8}, "close > 11", "close < 9", 0, 0, 0,
       {{20240107, 11.75, 20240109, 7.75, 2, 0}}},
      {"first signal kept", {12, 12, 8, 8, 12, 12, 8, 8}, "close > 11", "close < 9", 1, 0, 0,
       {{20240103, 11.75, 20240105, 7.75, 2, 0}, {20240107, 11.75, 20240109, 7.75, 2, 0}}},
      // A false first bar: every trade counts.
      {"false first bar", {8, 12, 8, 8, 12, 8, 8}, "close > 11", "close < 9", 0, 0, 0,
       {{20240104, 7.75, 20240105, 7.75, 1, 0}, {20240107, 7.75, 20240108, 7.75, 1, 0}}},
      // Still open when the data ends: not recorded without the end-of-data rule ...
      {"open at the end", {8, 12, 12, 12, 12}, "close > 11", "close < 9", 1, 0, 0, {}},
      // ... closed at the last close with it and close-on-last-day ...
      {"closed at the last close", {8, 12, 12, 12, 13}, "close > 11", "close < 9", 1, 1, 1,
       {{20240104, 11.75, 20240106, 13, 2, 1}}},
      // ... and at the last bar's open without close-on-last-day.
      {"closed at the last open", {8, 12, 12, 12, 13}, "close > 11", "close < 9", 1, 1, 0,
       {{20240104, 11.75, 20240106, 12.75, 2, 1}}},
  };
  for (const WalkCase& c : cases) {
    EvaluationPassHarness h;
    h.run.EntryFormula = c.entry;
    h.run.ExitFormula = c.exit;
    h.run.AcceptSignalAtStart = c.acceptSignalAtStart;
    h.run.ExitAtDataEnd = c.exitAtDataEnd;
    h.settings.CloseOnLastDay = c.closeOnLastDay;
    h.AddSymbol(1, "WALK", Walk(c.closes));
    h.Pass();
    EXPECT_EQ(h.controller.ErrorCode, 0) << c.label << ": " << h.controller.ErrorText;
    ExpectTrades(h.Trades(), c.trades, c.label);
  }
}

// A run's pool takes the worker states an earlier pool left, with the bars, moves and formulas
// of that pool's symbol still in them: a later pool over the same ident with other bars and
// other formulas (its harness, and so its EvaluationPass, where the earlier one was) gets its own
// trades, from the held prices and from the drive.
TEST(SymbolEvaluation, ALaterPoolTakesNothingFromTheStatesAnEarlierOneLeft) {
  struct PoolCase {
    std::vector<double> closes;
    const char* entry;
    const char* exit;
    std::vector<ExpectedTrade> trades;
  };
  const PoolCase cases[] = {
      {{10, 12, 12, 8, 8, 12, 12}, "close > 11", "close < 9", {{20240104, 11.75, 20240106, 7.75, 2, 0}}},
      {{8, 12, 8, 8, 12, 8, 8, 9}, "close < 9", "close > 11",
       {{20240103, 11.75, 20240104, 7.75, 1, 0}, {20240105, 7.75, 20240107, 7.75, 2, 0}}},
  };
  for (int32_t inMemory : {1, 0}) {
    for (const PoolCase& c : cases) {
      EvaluationPassHarness h;
      h.run.PricesInMemory = inMemory;
      h.run.EntryFormula = c.entry;
      h.run.ExitFormula = c.exit;
      h.AddSymbol(1, "POOL", Walk(c.closes));
      h.Pass(2);
      EXPECT_EQ(h.controller.ErrorCode, 0) << h.controller.ErrorText;
      ExpectTrades(h.Trades(), c.trades, std::string(c.entry) + (inMemory ? " from memory" : " from the drive"));
    }
  }
}

TEST(SymbolEvaluation, SingleBarSymbolGivesNoEvaluationAndNoTrade) {
  EvaluationPassHarness h;
  h.run.EntryFormula = "close > 0";
  h.run.ExitFormula = "close > 0";
  h.AddSymbol(1, "ONE", Walk({10}));
  h.Pass();
  EXPECT_EQ(h.controller.ErrorCode, 0);
  EXPECT_EQ(h.controller.SymbolsDone, 1);
  EXPECT_TRUE(h.Trades().empty());
  EXPECT_EQ(h.controller.MovementSum, 0);
}

// A stop exit whose price the signal bar gives fills on the fill bar itself: 0 bars held, at the
// stop price when the bar opens above it and at the open when it gaps below.
TEST(SymbolEvaluation, StopExitFilledOnTheFillBarHoldsNoBar) {
  struct Case {
    Ohlc fillBar;
    double exitPrice;
  };
  for (const Case& c : {Case{{12, 12.5, 8.5, 9}, 10}, Case{{9.5, 9.8, 8, 9}, 9.5}}) {
    EvaluationPassHarness h;
    h.run.EntryFormula = "close > 11";
    h.run.ExitFormula = "close < 0";
    h.run.ExitOrderKind = ORDER_STOP;
    h.run.ExitPriceFormula = "close - 2";
    h.AddSymbol(1, "STOP", MakeBars({{10, 10.5, 9.5, 10}, {12, 12.5, 11.5, 12}, c.fillBar, {9, 9.5, 8.5, 9}}));
    h.Pass();
    ExpectTrades(h.Trades(), {{20240104, c.fillBar.open, 20240104, c.exitPrice, 0, 0}}, "stop exit");
  }
}

// A trade exiting at its entry price loses when long and wins when short.
TEST(SymbolEvaluation, EqualPricesLoseLongAndWinShort) {
  for (int32_t isShort : {0, 1}) {
    EvaluationPassHarness h;
    h.run.IsShort = isShort;
    if (isShort) h.run.ExitPriceFormula = test::kShortExitStop;
    h.run.EntryFormula = "close > 11";
    h.run.ExitFormula = "close > 11";
    h.AddSymbol(1, "FLAT", MakeCloses({10, 12, 12, 12}));
    h.Pass();
    const CombinationResult& row = *h.Work().Result;
    EXPECT_EQ(row.numtrades, 1) << isShort;
    EXPECT_EQ(row.numgain, isShort ? 1 : 0) << isShort;
    EXPECT_EQ(row.numloss, isShort ? 0 : 1) << isShort;
    EXPECT_EQ(row.gaindays + row.lossdays, row.days);
    const std::vector<TradeRecord> trades = h.Trades();
    ASSERT_EQ(trades.size(), 1u);
    EXPECT_EQ(FixedText(trades[0].Detail.ls), isShort ? "S" : "L");
    EXPECT_EQ(trades[0].TradeReturn, 0);
  }
}

// Bars before the evaluation start are lead-up bars; entries come only inside the entry window.
TEST(SymbolEvaluation, LeadUpBarsAndEntryWindow) {
  const std::vector<double> closes = {12, 8, 12, 8, 12, 8, 12, 8, 12, 8};
  struct Case {
    const char* label;
    int32_t evaluationStart;
    int32_t firstEntry;
    int32_t lastEntry;
    std::vector<int32_t> buydates;
  };
  const std::vector<Case> cases = {
      {"everything", 0, 0, 0, {20240103, 20240105, 20240107, 20240109}},
      {"evaluation from 5 January", 20240105, 0, 0, {20240107, 20240109}},
      {"entries from 6 January", 0, 20240106, 0, {20240107, 20240109}},
      {"entries up to 5 January", 0, 0, 20240105, {20240103, 20240105}},
  };
  for (const Case& c : cases) {
    EvaluationPassHarness h;
    h.run.EntryFormula = "close > 11";
    h.run.ExitFormula = "close < 9";
    if (c.evaluationStart) h.run.EvaluationStartDate = c.evaluationStart;
    if (c.firstEntry) h.run.FirstEntryDay = DateIntToDayNumber(c.firstEntry);
    if (c.lastEntry) h.run.LastEntryDay = DateIntToDayNumber(c.lastEntry);
    h.AddSymbol(1, "WIN", MakeCloses(closes));
    h.Pass();
    std::vector<int32_t> buydates;
    for (const TradeRecord& t : h.Trades()) buydates.push_back(t.Detail.buydate);
    EXPECT_EQ(buydates, c.buydates) << c.label;
  }
}

// Every field of a recorded trade that the results read, for a long trade with slippage that
// leaves at a market price (the signal bar's close).
TEST(SymbolEvaluation, RecordedTradeFields) {
  EvaluationPassHarness h;
  h.run.EntryFormula = "close > 11";
  h.run.ExitFormula = "close < 9";
  h.run.ExitOrderKind = ORDER_MARKET;
  h.run.ExitPriceFormula = "close";
  h.run.CombinationIdent = 4321;
  h.run.EntryPriority = 7;
  h.settings.SlippagePercent[0] = 1;
  h.AddSymbol(12, "ABC", MakeBars({{10, 10, 10, 10},
                                   {12, 12, 12, 12},
                                   {12, 14, 11, 13},  // fill bar: entry at the open of 12
                                   {13, 15, 10, 8},   // exit signal: exit at this close
                                   {9, 9, 9, 9}}));   // the exit bar
  h.Pass();
  const std::vector<TradeRecord> trades = h.Trades();
  ASSERT_EQ(trades.size(), 1u);
  const TradeRecord& t = trades[0];
  const double loss = -100.0 / 3;
  EXPECT_EQ(FixedText(t.SortKey), "007ABC");
  EXPECT_EQ(FixedText(t.Symbol), "ABC");
  EXPECT_EQ(FixedText(t.Detail.symbol), "ABC\t4321");
  EXPECT_EQ(t.SymbolIdent, 12);
  EXPECT_EQ(t.BarsHeld, 2);
  EXPECT_EQ(t.ExitDayIndex, 4);
  EXPECT_EQ(t.Detail.selldate, 20240106);
  EXPECT_DOUBLE_EQ(t.Detail.buyprice, 12);
  EXPECT_DOUBLE_EQ(t.Detail.sellprice, 8);
  EXPECT_DOUBLE_EQ(t.Detail.adjentry, 12.12);
  EXPECT_DOUBLE_EQ(t.Detail.adjexit, 7.92);
  EXPECT_DOUBLE_EQ(t.Detail.highprice, 15);
  EXPECT_DOUBLE_EQ(t.Detail.lowprice, 8);
  EXPECT_DOUBLE_EQ(t.Detail.gainloss, loss);
  EXPECT_FLOAT_EQ(t.TradeReturn, static_cast<float>(loss));
  // The deepest fall: from the highest high of 15 to the exit price of 8.
  EXPECT_FLOAT_EQ(t.PeakPrice, 15);
  EXPECT_FLOAT_EQ(t.TroughPrice, 8);
  // The largest move up to a close: from the low of 11 to the close of 13 on the fill bar.
  EXPECT_NEAR(t.Detail.maxrange, 200.0 / 11, 1e-9);
  EXPECT_FLOAT_EQ(t.RawSpreadValue, 9999999);
  const double slipped = (7.92 - 12.12) / 12.12 * 100;
  EXPECT_NEAR(t.SlippageEffect, std::fabs(loss - slipped), 1e-4);
  EXPECT_NEAR(t.SpreadEffect, 0, 1e-4);
  // The combination's counts and the controller's totals.
  const CombinationResult& row = *h.Work().Result;
  EXPECT_EQ(row.numloss, 1);
  EXPECT_DOUBLE_EQ(row.avgloss, loss);
  EXPECT_EQ(row.lossdays, 2);
  EXPECT_DOUBLE_EQ(row.raw_spd, 9999999);
  EXPECT_EQ(h.Work().Periods.at("M202401").count, 1);
  EXPECT_DOUBLE_EQ(h.Work().Periods.at("Y2024").sum, loss);
  EXPECT_EQ(h.controller.TradeCount, 1);
  EXPECT_EQ(h.controller.BarsHeldSum, 2);
  EXPECT_NEAR(h.controller.ReturnSquareSum, loss * loss, 1e-9);
  EXPECT_EQ(h.resultTemplate.sym_count, 1);
  // Market movement: |close-to-close| of bars 0..3 in percent; each day with a bar is marked.
  EXPECT_NEAR(h.controller.MovementSum, 20 + 100.0 / 12 + 100 * 5.0 / 13 + 12.5, 1e-9);
  EXPECT_EQ(std::string(h.days.data(), 5), "11111");
}

// The same bars traded short: the extreme follows the lows and retraces to a high.
TEST(SymbolEvaluation, ShortTradeTracking) {
  EvaluationPassHarness h;
  h.run.IsShort = 1;
  h.run.EntryFormula = "close > 11";
  h.run.ExitFormula = "close < 9";
  h.run.ExitOrderKind = ORDER_MARKET;
  h.run.ExitPriceFormula = "close";
  h.AddSymbol(12, "ABC", MakeBars({{10, 10, 10, 10}, {12, 12, 12, 12}, {12, 14, 11, 13}, {13, 15, 10, 8}, {9, 9, 9, 9}}));
  h.Pass();
  const std::vector<TradeRecord> trades = h.Trades();
  ASSERT_EQ(trades.size(), 1u);
  const TradeRecord& t = trades[0];
  EXPECT_DOUBLE_EQ(t.Detail.gainloss, 100.0 / 3);
  EXPECT_DOUBLE_EQ(t.Detail.highprice, 15);
  EXPECT_DOUBLE_EQ(t.Detail.lowprice, 8);
  // The rise from the low of 10 to the later high of 15: 50 %.
  EXPECT_FLOAT_EQ(t.PeakPrice, 10);
  EXPECT_FLOAT_EQ(t.TroughPrice, 15);
  // The largest fall down to a close: from the high of 15 to the close of 8.
  EXPECT_NEAR(t.Detail.maxrange, 700.0 / 15, 1e-9);
  EXPECT_EQ(h.Work().Result->numgain, 1);
}

// Over long trades the walk keeps the extremes, the deepest retracement and the largest range
// as it goes: each trade's fields are those of dividing out every bar it held (its fill bar to
// its exit signal bar, then the exit price), bit for bit. The bars are a seeded walk on a cent grid; a long trade's extreme follows the highs
// and retraces to a low, a short trade's the other way.
TEST(SymbolEvaluation, TrackedExtremesOverLongTradesAreThoseOfEveryBarDivided) {
  std::mt19937 random(11);
  std::normal_distribution<double> step(0, 0.6);
  std::uniform_real_distribution<double> wick(0, 0.8);
  const auto cents = [](double x) { return std::round(x * 100) / 100; };
  std::vector<Ohlc> values;
  double close = 40;
  for (int i = 0; i < 3000; ++i) {
    const double open = cents(close + step(random) / 3);
    close = cents(std::max(5.0, close + step(random)));
    values.push_back({open, cents(std::max(open, close) + wick(random)), cents(std::min(open, close) - wick(random)),
                      close});
  }
  const std::vector<Prices> bars = MakeBars(values);
  for (const int32_t isShort : {0, 1}) {
    EvaluationPassHarness h;
    h.run.IsShort = isShort;
    h.run.EntryFormula = isShort ? "close < mov(close, 4, s)" : "close > mov(close, 4, s)";
    h.run.ExitFormula = isShort ? "close > mov(close, 12, s)" : "close < mov(close, 12, s)";
    h.run.ExitOrderKind = ORDER_MARKET;
    h.run.ExitPriceFormula = "close";
    h.AddSymbol(12, "ABC", bars);
    h.Pass();
    const std::vector<TradeRecord> trades = h.Trades();
    ASSERT_GT(trades.size(), 10u);
    int32_t longest = 0;
    for (const TradeRecord& t : trades) {
      const auto fill = std::find_if(bars.begin(), bars.end(), [&](const Prices& b) { return b.date == t.Detail.buydate; });
      ASSERT_NE(fill, bars.end());
      const double entry = t.Detail.buyprice;
      ASSERT_EQ(entry, fill->open);  // the harness's entry: the fill bar's open
      double highestHigh = entry, lowestLow = entry, range = 0;
      float extreme = static_cast<float>(entry), retracement = 0, peak = 0, trough = 0;
      const auto track = [&](double high, double low, double close) {
        highestHigh = std::max(highestHigh, high);
        lowestLow = std::min(lowestLow, low);
        const double farther = isShort ? low : high;
        const double back = isShort ? high : low;
        if (isShort ? extreme > farther : extreme < farther) extreme = static_cast<float>(farther);
        const double w = (isShort ? back - extreme : extreme - back) * 100 / extreme;
        if (w > 0 && (retracement == 0 || retracement < w)) {
          retracement = static_cast<float>(w);
          peak = extreme;
          trough = static_cast<float>(back);
        }
        const double opposite = isShort ? highestHigh : lowestLow;
        range = std::max({range, (isShort ? entry - close : close - entry) * 100 / entry,
                          (isShort ? opposite - close : close - opposite) * 100 / opposite});
      };
      for (int32_t k = 0; k < t.BarsHeld; ++k) track(fill[k].high, fill[k].low, fill[k].close);
      track(t.Detail.sellprice, t.Detail.sellprice, t.Detail.sellprice);
      const std::string label = std::string(isShort ? "short" : "long") + " trade of " + std::to_string(t.Detail.buydate);
      EXPECT_EQ(t.Detail.maxrange, range) << label;
      EXPECT_EQ(t.Detail.highprice, highestHigh) << label;
      EXPECT_EQ(t.Detail.lowprice, lowestLow) << label;
      EXPECT_EQ(t.PeakPrice, retracement != 0 ? peak : 0.0f) << label;
      EXPECT_EQ(t.TroughPrice, retracement != 0 ? trough : 0.0f) << label;
      longest = std::max(longest, t.BarsHeld);
    }
    EXPECT_GT(longest, 15) << (isShort ? "short" : "long");
  }
}

// A limit exit waits over bars on which it does not fill; the trade is held through them, so the
// extreme bar among them (a low below every other for the long trade, a high above every other
// for the short one) is the trade's extreme. Entry, exit and return are those of the orders.
TEST(SymbolEvaluation, ALimitExitsWaitingBarsAreThoseOfTheTrade) {
  struct Case {
    const char* label;
    int32_t isShort;
    const char* limit;
    std::vector<Ohlc> bars;
    double sellprice, lowprice, highprice, peak, trough, maxrange, gainloss;
  };
  const Case cases[] = {
      // Entry at the open of 10 on bar 1; the sell limit of 12.5 fills on bar 4. Bar 2's low of 6
      // is the lowest of the trade; the deepest fall is from the high of 11 to it, and the
      // largest move to a close is from it up to the exit.
      {"long",
       0,
       "12.5",
       {{10, 10.5, 9.5, 10}, {10, 11, 9, 10.5}, {10.5, 11, 6, 10}, {10, 11, 9, 10.5}, {10.5, 13, 10, 12}, {12, 12, 12, 12}},
       12.5, 6, 12.5, 11, 6, 650.0 / 6, 25},
      // The same short: the buy limit of 7.5 fills on bar 4; bar 2's high of 14 is the highest.
      {"short",
       1,
       "7.5",
       {{10, 10.5, 9.5, 10}, {10, 11, 9, 9.5}, {9.5, 14, 9, 10}, {10, 11, 9, 9.5}, {9.5, 10, 7, 8}, {8, 8, 8, 8}},
       7.5, 7.5, 14, 9, 14, 650.0 / 14, 25},
  };
  for (const Case& c : cases) {
    EvaluationPassHarness h;
    h.run.IsShort = c.isShort;
    h.run.EntryFormula = "close > 0";
    h.run.ExitFormula = "close < 0";
    h.run.ExitOrderKind = ORDER_LIMIT;
    h.run.ExitPriceFormula = c.limit;
    h.AddSymbol(5, "HELD", MakeBars(c.bars));
    h.Pass();
    const std::vector<TradeRecord> trades = h.Trades();
    ASSERT_EQ(trades.size(), 1u) << c.label;
    const TradeRecord& t = trades[0];
    EXPECT_EQ(t.Detail.buydate, 20240103) << c.label;
    EXPECT_DOUBLE_EQ(t.Detail.buyprice, 10) << c.label;
    EXPECT_EQ(t.Detail.selldate, 20240106) << c.label;
    EXPECT_DOUBLE_EQ(t.Detail.sellprice, c.sellprice) << c.label;
    EXPECT_EQ(t.BarsHeld, 3) << c.label;
    EXPECT_DOUBLE_EQ(t.Detail.gainloss, c.gainloss) << c.label;
    EXPECT_DOUBLE_EQ(t.Detail.lowprice, c.lowprice) << c.label;
    EXPECT_DOUBLE_EQ(t.Detail.highprice, c.highprice) << c.label;
    EXPECT_FLOAT_EQ(t.PeakPrice, static_cast<float>(c.peak)) << c.label;
    EXPECT_FLOAT_EQ(t.TroughPrice, static_cast<float>(c.trough)) << c.label;
    EXPECT_NEAR(t.Detail.maxrange, c.maxrange, 1e-9) << c.label;
  }
}

TEST(SymbolEvaluation, BestAndWorstListsKeepTheExtremes) {
  CombinationWorkList list;
  list.push_back(std::make_unique<CombinationWork>());
  for (double r : {5.0, 1.0, -3.0, 7.0, -8.0}) {
    BestWorstEntry e;
    e.Key = static_cast<int32_t>(r * 10000);
    e.Return = r;
    RecordBestWorstTrade(list, nullptr, 2, e);
  }
  auto returns = [](const std::vector<BestWorstEntry>& entries) {
    std::vector<double> out;
    for (const BestWorstEntry& e : entries) out.push_back(e.Return);
    return out;
  };
  EXPECT_EQ(returns(list[0]->BestTrades), (std::vector<double>{5, 7}));
  EXPECT_EQ(returns(list[0]->WorstTrades), (std::vector<double>{-8, -3}));

  // Nothing is kept with N = 0, and a combination of another sector takes nothing.
  CombinationWorkList other;
  other.push_back(std::make_unique<CombinationWork>());
  other.push_back(std::make_unique<CombinationWork>());
  other[1]->SectorIdent = 9;
  BestWorstEntry e;
  e.Return = 1;
  e.SymbolIdent = 3;
  RecordBestWorstTrade(other, nullptr, 0, e);
  EXPECT_TRUE(other[0]->BestTrades.empty());
  RecordBestWorstTrade(other, nullptr, 1, e);
  EXPECT_EQ(other[0]->BestTrades.size(), 1u);
  EXPECT_TRUE(other[1]->BestTrades.empty());
}

// A bar with an impossible date as the exit bar stops the job with the logged message.
TEST(SymbolEvaluation, InvalidExitDateStopsTheJob) {
  test::EventCapture events;
  EvaluationPassHarness h;
  h.run.EntryFormula = "close > 11";
  h.run.ExitFormula = "close < 9";
  h.run.ExitAtDataEnd = 1;
  std::vector<Prices> bars = MakeCloses({10, 12, 12, 12});
  bars[3].date = 20240230;
  h.AddSymbol(5, "BAD", bars);
  h.Pass();
  EXPECT_EQ(JobStopRequested.load(), 1);
  EXPECT_EQ(JobFailed.load(), 1);
  const std::string text = "Invalid date 0 encountered in Symbol BAD.  Use the Setups->Price and Symbol Setups to "
                           "view the prices for this symbol.";
  EXPECT_EQ(JobErrorText.Get(), text);
  bool logged = false;
  for (const auto& e : events.Events()) logged = logged || (e.text == text && e.flags == 3);
  EXPECT_TRUE(logged);
  EXPECT_EQ(h.Work().Result->numtrades, 0);
}

TEST(SymbolEvaluation, CompileErrorFailsThePassWithTheCompilerMessage) {
  EvaluationPassHarness h;
  h.run.EntryFormula = "close > nosuchthing(3)";
  h.run.ExitFormula = "close < 9";
  h.AddSymbol(1, "ERR", MakeCloses({10, 12, 12}));
  h.Pass();
  EXPECT_EQ(h.controller.ErrorCode, -1);
  EXPECT_FALSE(h.controller.ErrorText.empty());
  EXPECT_TRUE(h.Trades().empty());
}

// A price file that cannot be read fails the pass; a security without a price file has no bars
// and simply counts as done.
TEST(SymbolEvaluation, UnreadableAndMissingPriceFiles) {
  test::RecordingMessageBox boxes;
  {
    EvaluationPassHarness h;
    h.run.EntryFormula = "close > 11";
    h.run.ExitFormula = "close < 9";
    h.AddSymbol(3, "BROKEN", MakeCloses({10, 12, 12}));
    std::ofstream(MakePriceFilePath(3), std::ios::binary | std::ios::trunc) << std::string(200, 'x');
    h.Pass();
    EXPECT_EQ(h.controller.ErrorCode, -1);
    EXPECT_EQ(h.controller.ErrorText, "Failure on load of prices for symbol: BROKEN");
  }
  {
    EvaluationPassHarness h;
    h.run.EntryFormula = "close > 11";
    h.run.ExitFormula = "close < 9";
    h.AddSymbol(4, "GONE", MakeCloses({10, 12, 12}));
    std::remove(MakePriceFilePath(4).c_str());
    h.Pass();
    EXPECT_EQ(h.controller.ErrorCode, 0);
    EXPECT_EQ(h.controller.SymbolsDone, 1);
    EXPECT_EQ(h.resultTemplate.sym_count, 0);
  }
}

TEST(SymbolEvaluation, RandomSampleHoldingPeriod) {
  struct Case {
    int32_t barsHeldSum, tradeCount, barCount, holding;
  };
  for (const Case& c : {Case{5, 2, 100, 3}, Case{4, 3, 100, 1}, Case{0, 0, 30, 10}, Case{500, 1, 50, 48},
                        Case{0, 0, 2, 1}, Case{0, 5, 100, 1}}) {
    EXPECT_EQ(RandomSampleHolding(c.barsHeldSum, c.tradeCount, c.barCount), c.holding)
        << c.barsHeldSum << "/" << c.tradeCount << " of " << c.barCount;
  }
}

std::vector<double> Zigzag(int32_t bars, uint32_t seed) {
  std::vector<double> closes;
  for (int32_t i = 0; i < bars; ++i) closes.push_back(10 + ((i * 7 + static_cast<int32_t>(seed)) % 5));
  return closes;
}

// The samples depend on the seed only: one worker or four give the same sums.
TEST(SymbolEvaluation, RandomSamplesAreReproducible) {
  auto run = [](int32_t workers, uint32_t seed) {
    EvaluationPassHarness h;
    h.run.EntryFormula = "close > 12";
    h.run.ExitFormula = "close < 12";
    h.run.RandomSeed = seed;
    for (int32_t i = 1; i <= 12; ++i) h.AddSymbol(i, "S" + std::to_string(i), MakeCloses(Zigzag(60, i)));
    h.Pass(workers);
    const CombinationWork& w = h.Work();
    EXPECT_EQ(w.RandomCount, 12 * 100);
    return std::pair{w.RandomSum, w.RandomSumSquares};
  };
  // The symbols' sums are added in the order the workers finish: equal but for rounding.
  const auto one = run(1, 11);
  const auto four = run(4, 11);
  EXPECT_NEAR(four.first, one.first, 1e-9 * std::fabs(one.first));
  EXPECT_NEAR(four.second, one.second, 1e-9 * one.second);
  EXPECT_GT(std::fabs(run(1, 12).second - one.second), 1e-6 * one.second);
}

// More bars than the old fixed buffer of 10,000: memory and drive loads see every bar and give
// the same trades, also on a second pass from memory.
// An entry or exit that is one comparison of two series is compared only at the bars the walk
// reads it; written with "+ 0" on one side the same tree is worked out at every bar first. Over
// a random walk with gaps in the averages' values, both give the same trades, byte for byte,
// long and short, whichever of the two trees takes which way.
TEST(SymbolEvaluation, AComparisonReadAtItsBarsGivesTheTradesOfTheWholeRange) {
  std::mt19937 random(20261215u);
  std::normal_distribution<double> move(0.0, 0.4);
  std::vector<double> closes;
  double close = 50;
  for (int i = 0; i < 700; ++i) closes.push_back(close = std::max(5.0, std::round((close + move(random)) * 100) / 100));
  struct Forms {
    const char* entry;
    const char* exit;
  };
  const Forms compared{"mov(close,5,s) > mov(close,20,s)", "mov(close,5,s) < mov(close,20,s)"};
  const Forms whole{"mov(close,5,s) > mov(close,20,s) + 0", "mov(close,5,s) < mov(close,20,s) + 0"};
  const Forms mixed[] = {{compared.entry, whole.exit}, {whole.entry, compared.exit}};
  for (int32_t isShort : {0, 1}) {
    SCOPED_TRACE(isShort ? "short" : "long");
    auto run = [&](const Forms& forms) {
      EvaluationPassHarness h;
      h.run.IsShort = isShort;
      h.run.EntryFormula = forms.entry;
      h.run.ExitFormula = forms.exit;
      h.AddSymbol(1, "WALK", Walk(closes));
      h.Pass(1);
      return h.Trades();
    };
    const std::vector<TradeRecord> expected = run(whole);
    ASSERT_GT(expected.size(), 10u);
    for (const Forms& forms : {compared, mixed[0], mixed[1]}) {
      SCOPED_TRACE(std::string(forms.entry) + " / " + forms.exit);
      const std::vector<TradeRecord> trades = run(forms);
      ASSERT_EQ(trades.size(), expected.size());
      for (size_t i = 0; i < trades.size(); ++i) {
        EXPECT_EQ(std::memcmp(&trades[i], &expected[i], sizeof(TradeRecord)), 0) << "trade " << i;
      }
    }
  }
}

TEST(SymbolEvaluation, LongRangesInBothLoadModes) {
  std::vector<double> closes(12000, 10);
  for (int32_t i = 11000; i < 11005; ++i) closes[static_cast<size_t>(i)] = 12;
  std::vector<std::vector<TradeRecord>> results;
  for (int32_t inMemory : {0, 1}) {
    EvaluationPassHarness h;
    h.run.PricesInMemory = inMemory;
    h.run.FirstDay = DateIntToDayNumber(19900101);
    h.run.EntryFormula = "close > 11";
    h.run.ExitFormula = "close < 11";
    h.AddSymbol(1, "LONG", MakeCloses(closes, 19900101));
    h.Pass(2);
    h.Pass(2);
    EXPECT_EQ(h.symbols[0].BarCount, 12000);
    results.push_back(h.Trades());
  }
  ASSERT_EQ(results[0].size(), 2u);  // the same trade from each of the two passes
  const DayNumber first = DateIntToDayNumber(19900101);
  EXPECT_EQ(results[0][0].Detail.buydate, DayNumberToDateInt(first + 11001));
  EXPECT_EQ(results[0][0].Detail.selldate, DayNumberToDateInt(first + 11006));
  ASSERT_EQ(results[1].size(), results[0].size());
  for (size_t i = 0; i < results[0].size(); ++i) {
    EXPECT_EQ(results[1][i].Detail.buydate, results[0][i].Detail.buydate);
    EXPECT_EQ(results[1][i].Detail.selldate, results[0][i].Detail.selldate);
  }
}

// A worker keeps the bars of a symbol's held prices for the next combination over them. Held
// prices that are released and read again (here from a rewritten price file of the same length,
// so that the new records may well sit where the old ones did) must be converted again.
TEST(SymbolEvaluation, HeldPricesReadAgainAreNotTakenForTheOldOnes) {
  EvaluationPassHarness h;
  h.run.PricesInMemory = 1;
  h.run.EntryFormula = "close > 11";
  h.run.ExitFormula = "close < 11";
  auto closes = [](int32_t high) {
    std::vector<double> values(40, 10);
    for (int32_t i = high; i < high + 3; ++i) values[static_cast<size_t>(i)] = 12;
    return MakeCloses(values);
  };
  h.AddSymbol(1, "HELD", closes(5));
  const DayNumber first = DateIntToDayNumber(20240102);
  for (int32_t high : {5, 20}) {
    SCOPED_TRACE(high);
    if (high != 5) {
      ReleaseHeldPrices(h.symbols[0]);
      const auto bars = closes(high);
      ASSERT_EQ(WritePriceFile(nullptr, 1, "HELD", bars.data(), static_cast<int>(bars.size()), 0), 0);
    }
    h.store.Clear();
    h.Pass(1);
    const auto trades = h.Trades();
    ASSERT_EQ(trades.size(), 1u);
    EXPECT_EQ(trades[0].Detail.buydate, DayNumberToDateInt(first + high + 1));
  }
}

}  // namespace
}  // namespace mv
