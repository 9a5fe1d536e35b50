// The signal replay's own rules on small bar series: an exit filled during the run date's bar,
// an entry order without a price, a system without an exit formula, the portfolio start date, a
// first signal that is never a position, a symbol without a bar on the run date, the E line's
// rank and sort text, and the job-stop request.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/Dates.h"
#include "core/FixedText.h"
#include "core/JobControl.h"
#include "run/FillPrices.h"
#include "run/TradeReturns.h"
#include "run/EvaluationPassTestSupport.h"
#include "signals/SignalReplay.h"

namespace mv {
namespace {

// Bars on consecutive days from 1 March 2024: open = close - 0.25, high/low half a point away.
std::vector<Prices> CaseBars(const std::vector<double>& closes) {
  std::vector<Prices> bars(closes.size());
  const DayNumber first = DateIntToDayNumber(20240301);
  for (size_t i = 0; i < closes.size(); ++i) {
    bars[i].date = DayNumberToDateInt(first + static_cast<int32_t>(i));
    bars[i].open = closes[i] - 0.25;
    bars[i].high = closes[i] + 0.5;
    bars[i].low = closes[i] - 0.5;
    bars[i].close = closes[i];
    bars[i].volume = 100;
  }
  return bars;
}

SignalReplaySystem CaseSystem(const char* entry, const char* exit) {
  SignalReplaySystem s;
  s.name = "Case";
  s.sector = "All Securities";
  s.entryFormula = entry;
  s.exitFormula = exit;
  s.entryPriceFormula = "close";
  s.exitPriceFormula = "close";
  s.priority = 3;
  s.useFirst = true;
  return s;
}

struct Replayed {
  ReplayOutcome outcome;
  SymbolSignals out;
  std::string error;
  std::string Kinds() const {
    std::string k;
    for (const SignalLine& l : out.lines) k += l.record.kind;
    return k;
  }
};

// Replays `bars` with the run date at `runDate` (default: the last bar's date).
Replayed ReplayCase(const SignalReplaySystem& system, const std::vector<Prices>& bars, DateInt runDate = 0,
                    DateInt portfolioStart = 0, const TradeSettings& settings = test::PlainTradeSettings(),
                    SymbolWork symbol = {}) {
  SignalReplayer replayer;
  replayer.StartSystem(system, settings);
  symbol.SymbolIdent = 1;
  CopyFixedText(symbol.Symbol, "CASE");
  SignalReplayDays days;
  days.runDay = DateIntToDayNumber(runDate ? runDate : bars.back().date);
  days.firstDay = days.runDay - kSignalHistoryDays;
  days.portfolioStartDay = portfolioStart ? DateIntToDayNumber(portfolioStart) : 0;
  Replayed r;
  r.outcome = replayer.Replay(symbol, "Case Inc.", bars.data(), static_cast<int32_t>(bars.size()), days, r.out,
                              r.error);
  return r;
}

TEST(SignalReplayCases, AStandingStopFilledOnTheRunDateIsAnIntradayExitAndAClosedTrade) {
  SignalReplaySystem system = CaseSystem("close > 11", "close < 0");
  system.exitOrder = ORDER_STOP;
  system.exitPriceFormula = "close - 1";  // the stop sits a point under each close
  // Entered on bar 2 at the entry price formula's 12; the run date opens at 10.75, under the
  // stop of 11 (the day before's close - 1), so the stop fills at that open.
  const std::vector<Prices> bars = CaseBars({10, 12, 12, 11});
  const Replayed r = ReplayCase(system, bars);
  ASSERT_EQ(r.outcome, ReplayOutcome::Done) << r.error;
  ASSERT_EQ(r.Kinds(), "OX");
  const SignalFileRecord& o = r.out.lines[0].record;
  const SignalFileRecord& x = r.out.lines[1].record;
  EXPECT_EQ(o.entryDate, bars[2].date);
  EXPECT_EQ(o.exitDate, bars[3].date);  // the bar itself, not the next one
  EXPECT_EQ(o.exitPrice, 10.75);
  EXPECT_EQ(o.barsHeld, 1);
  EXPECT_EQ(o.priority, 3);
  EXPECT_EQ(o.orderType, "");
  EXPECT_EQ(x.orderType, "I");
  EXPECT_EQ(x.priority, 0);
  EXPECT_EQ(x.exitDate, 0);
  EXPECT_EQ(x.exitPrice, 0);
  EXPECT_EQ(x.entryAdjusted, 0);
  EXPECT_EQ(x.closePrice, 11);
  // The gain of the X line is the closed trade's, on the fill price.
  EXPECT_NEAR(x.gainPercent, (10.75 - 12) / 12 * 100, 1e-9);
  EXPECT_EQ(x.gainPercent, o.gainPercent);
  EXPECT_EQ(r.out.lines[1].key, (SelectionKey{'S', 0, "CASE", "Case", "All Securities"}));
  EXPECT_EQ(r.out.lines[0].key, (SelectionKey{'O', bars[3].date, "CASE", "Case", "All Securities"}));
  // The selection sees one trade, closed intraday on the run date.
  ASSERT_EQ(r.out.trades.size(), 1u);
  EXPECT_EQ(r.out.trades[0].second.exitDate, bars[3].date);
  EXPECT_EQ(r.out.trades[0].second.intradayExit, 1);
}

// Settings stored with a Trade Amount of 0 (an older installation's) size a trade at nothing: the
// gains are then taken over the value of one share or contract at the entry price, the same
// percents as a real Trade Amount gives, and never 0 for a trade that moved.
TEST(SignalReplayCases, GainsUnderATradeAmountOfNothingAreTakenOverTheEntryValue) {
  SignalReplaySystem system = CaseSystem("close > 11", "close < 9");
  const std::vector<Prices> bars = CaseBars({10, 12, 12, 13});
  SymbolWork future;
  future.SecurityKind = 2;
  future.PointValue = 50;
  future.Margin = 1000;
  future.LotSize = 1;
  const struct {
    const char* name;
    SymbolWork symbol;
    double gain;  // worked out by hand: entered at 12, valued at the run date's close of 13
  } cases[] = {
      {"stock: one point on 12", SymbolWork{}, (13 - 12) / 12.0 * 100},
      {"future: one point of 50 on a margin of 1,000", future, 50.0 / 1000 * 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TradeSettings sized = test::PlainTradeSettings();
    sized.SlippagePercent[c.symbol.SecurityKind] = 1;  // the adjusted gain moves away from the raw one
    const Replayed reference = ReplayCase(system, bars, 0, 0, sized, c.symbol);
    ASSERT_EQ(reference.outcome, ReplayOutcome::Done) << reference.error;
    ASSERT_EQ(reference.Kinds(), "P");
    const SignalFileRecord& want = reference.out.lines[0].record;
    EXPECT_NEAR(want.gainPercent, c.gain, 1e-9);
    EXPECT_LT(want.adjustedGainPercent, want.gainPercent);
    for (int32_t wholeUnits : {0, 1}) {
      SCOPED_TRACE(wholeUnits);
      TradeSettings nothing = sized;
      nothing.TradeAmount = 0;
      nothing.DisableDecimalQuantities = wholeUnits;
      const Replayed r = ReplayCase(system, bars, 0, 0, nothing, c.symbol);
      ASSERT_EQ(r.Kinds(), "P");
      const SignalFileRecord& got = r.out.lines[0].record;
      EXPECT_NEAR(got.gainPercent, c.gain, 1e-9);
      EXPECT_NEAR(got.adjustedGainPercent, want.adjustedGainPercent, 1e-9);
    }
  }
}

TEST(SignalReplayCases, HeldAndExitingPositionsAreValuedAtTheRunDatesClose) {
  // Held: P with the standing order's price for tomorrow. Exit signalled on the run date: X.
  struct Case {
    const char* exit;
    char kind;
    int32_t priority;
  };
  for (const Case& c : {Case{"close < 9", 'P', 3}, Case{"close > 12.5", 'X', 0}}) {
    SignalReplaySystem system = CaseSystem("close > 11", c.exit);
    system.exitOrder = ORDER_LIMIT;
    system.exitPriceFormula = "close + 5";
    const std::vector<Prices> bars = CaseBars({10, 12, 12, 13});
    const Replayed r = ReplayCase(system, bars);
    ASSERT_EQ(r.outcome, ReplayOutcome::Done) << r.error;
    ASSERT_EQ(r.Kinds(), std::string(1, c.kind)) << c.exit;
    const SignalFileRecord& l = r.out.lines[0].record;
    EXPECT_EQ(l.entryDate, bars[2].date);
    EXPECT_EQ(l.entryPrice, 12);  // the entry price formula at the signal bar
    EXPECT_EQ(l.orderType, "L");
    EXPECT_EQ(l.orderPrice, 18);  // the run date's close + 5
    EXPECT_EQ(l.priority, c.priority);
    EXPECT_EQ(l.barsHeld, 1);
    EXPECT_EQ(l.entryAdjusted, 1);
    EXPECT_NEAR(l.gainPercent, (13 - 12) / 12.0 * 100, 1e-9);
    ASSERT_EQ(r.out.trades.size(), 1u);
    EXPECT_EQ(r.out.trades[0].second.exitDate, c.kind == 'P' ? 0 : kSignalExitNextDay);
    EXPECT_EQ(r.out.trades[0].second.held, 1);
    EXPECT_EQ(r.out.lines[0].key.kind, c.kind == 'P' ? 'P' : 'S');
  }
}

TEST(SignalReplayCases, EntriesOnTheRunDate) {
  struct Case {
    const char* label;
    int32_t order;
    const char* price;
    const char* rank;
    const char* kinds;
    double orderPrice;
  };
  const std::vector<Case> cases = {
      {"market", ORDER_MARKET, "close", "", "E", 0},
      {"limit at the close", ORDER_LIMIT, "close - 1", "", "E", 11},
      // A limit whose price formula has no value on the run date: no order, no line.
      {"limit without a price", ORDER_LIMIT, "ref(close, 1)", "", "", 0},
      {"ranked", ORDER_STOP, "close", "close * 2", "E", 12},
  };
  for (const Case& c : cases) {
    SignalReplaySystem system = CaseSystem("close > 11", "close < 9");
    system.entryOrder = c.order;
    system.entryPriceFormula = c.price;
    system.rankFormula = c.rank;
    const Replayed r = ReplayCase(system, CaseBars({10, 10, 10, 12}));
    ASSERT_EQ(r.outcome, ReplayOutcome::Done) << c.label << ": " << r.error;
    ASSERT_EQ(r.Kinds(), c.kinds) << c.label;
    if (r.out.lines.empty()) {
      EXPECT_TRUE(r.out.trades.empty()) << c.label;
      continue;
    }
    const SignalLine& e = r.out.lines[0];
    EXPECT_EQ(e.record.orderPrice, c.orderPrice) << c.label;
    EXPECT_EQ(e.record.entryDate, 0) << c.label;
    EXPECT_EQ(e.record.priority, 3) << c.label;
    EXPECT_EQ(e.record.closePrice, 12) << c.label;
    EXPECT_EQ(e.key, (SelectionKey{'B', 0, "CASE", "Case", "All Securities"})) << c.label;
    ASSERT_EQ(r.out.trades.size(), 1u);
    EXPECT_EQ(r.out.trades[0].first, kSignalNextDayIndex);
    if (*c.rank) {
      EXPECT_EQ(e.record.rankValue, 24) << c.label;
      EXPECT_EQ(e.sortText, MakeSignalSortKey(3, "CASE", true, 24, true) + "CASE") << c.label;
    } else {
      EXPECT_EQ(e.record.rankValue, 0) << c.label;
      EXPECT_EQ(e.sortText, "003CASE") << c.label;
    }
  }
}

TEST(SignalReplayCases, RulesThatKeepTradesOut) {
  const std::vector<double> closes = {12, 12, 8, 8, 12, 12, 8, 12};
  // Without an exit formula only the run date's entry is told; nothing is held.
  {
    const Replayed r = ReplayCase(CaseSystem("close > 11", ""), CaseBars(closes));
    EXPECT_EQ(r.Kinds(), "E");
  }
  // The first signal rule: a signal already true on the first bar is not a trade, not even a
  // held one; the later entry (bar 4) counts.
  {
    SignalReplaySystem system = CaseSystem("close > 11", "close < 9");
    system.useFirst = false;
    const Replayed held = ReplayCase(system, CaseBars({12, 12, 12, 12}));
    EXPECT_EQ(held.Kinds(), "");
    EXPECT_TRUE(held.out.trades.empty());
    const Replayed later = ReplayCase(system, CaseBars(closes));
    ASSERT_EQ(later.Kinds(), "OE");
    EXPECT_EQ(later.out.lines[0].record.entryDate, CaseBars(closes)[5].date);
    system.useFirst = true;
    EXPECT_EQ(ReplayCase(system, CaseBars(closes)).Kinds(), "OOE");
  }
  // The portfolio start date: no entry fills before it.
  {
    const std::vector<Prices> bars = CaseBars(closes);
    const Replayed r = ReplayCase(CaseSystem("close > 11", "close < 9"), bars, 0, bars[4].date);
    ASSERT_EQ(r.Kinds(), "OE");
    EXPECT_EQ(r.out.lines[0].record.entryDate, bars[5].date);
  }
}

TEST(SignalReplayCases, ASymbolWithoutARunDateBarIsHeldWithoutLines) {
  const std::vector<Prices> bars = CaseBars({10, 12, 12, 12});
  const Replayed r = ReplayCase(CaseSystem("close > 11", "close < 9"), bars, DayNumberToDateInt(DateIntToDayNumber(bars.back().date) + 2));
  ASSERT_EQ(r.outcome, ReplayOutcome::Done);
  EXPECT_EQ(r.Kinds(), "");
  EXPECT_FALSE(r.out.hasRunDateBar);
  EXPECT_TRUE(r.out.heldAtEnd);
  EXPECT_EQ(r.out.lastDate, bars.back().date);
}

// A symbol longer than the file's 15 characters is carried whole through the trades and the
// selection, so its held line is found among the selected positions.
TEST(SignalReplayCases, ALongSymbolIsSelectedUnderItsWholeName) {
  SignalReplayer replayer;
  replayer.StartSystem(CaseSystem("close > 11", "close < 9"), test::PlainTradeSettings());
  SymbolWork symbol;
  symbol.SymbolIdent = 1;
  CopyFixedText(symbol.Symbol, "ABCDEFGHIJKLMNOPQRST");
  const std::vector<Prices> bars = CaseBars({10, 12, 12, 12});
  SignalReplayDays days;
  days.runDay = DateIntToDayNumber(bars.back().date);
  days.firstDay = days.runDay - kSignalHistoryDays;
  SymbolSignals out;
  std::string error;
  ASSERT_EQ(replayer.Replay(symbol, "Long", bars.data(), 4, days, out, error), ReplayOutcome::Done) << error;
  ASSERT_EQ(out.lines.size(), 1u);
  EXPECT_EQ(out.lines[0].record.symbol, "ABCDEFGHIJKLMNOPQRST");
  SignalDayLists lists(kSignalDayListCount);
  for (auto& [index, trade] : out.trades) lists[static_cast<size_t>(index)].push_back(trade);
  SelectionSettings selection;
  selection.firstDay = days.firstDay;
  selection.portfolioSize = 1;
  selection.runDay = days.runDay;
  const std::set<SelectionKey> selected = SelectSignalPositions(lists, selection);
  EXPECT_EQ(selected.count(out.lines[0].key), 1u);
  EXPECT_EQ(FormatSelectionKey(out.lines[0].key).substr(9, 20), "ABCDEFGHIJKLMNOPQRST");
}

TEST(SignalReplayCases, FailuresAndStops) {
  const std::vector<Prices> bars = CaseBars({10, 12, 12, 12});
  Replayed bad = ReplayCase(CaseSystem("close >> 11", "close < 9"), bars);
  EXPECT_EQ(bad.outcome, ReplayOutcome::Failed);
  EXPECT_FALSE(bad.error.empty());
  JobStopRequested = 1;
  const Replayed stopped = ReplayCase(CaseSystem("close > 11", "close < 9"), bars);
  JobStopRequested = 0;
  EXPECT_EQ(stopped.outcome, ReplayOutcome::Stopped);
  EXPECT_TRUE(stopped.out.lines.empty());
}

}  // namespace
}  // namespace mv
