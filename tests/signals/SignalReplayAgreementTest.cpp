// The signals agree with the back-test: a strategy runs through the run engine's worker pool
// over real price files, then the signal replay of the same system runs over the same files for
// a series of run dates, and every trade of the back-test is found in that day's signals:
// entered on the bar after the run date (E), left on the bar after it (X), still held (P), or
// closed on or before it within the last year (O), with the same dates, prices and returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/Dates.h"
#include "core/FixedText.h"
#include "prices/PriceFile.h"
#include "run/EvaluationPassTestSupport.h"
#include "run/FillPrices.h"
#include "signals/SignalReplay.h"

namespace mv {
namespace {

using test::EvaluationPassHarness;

// A random walk of daily bars on consecutive calendar days (so bar i is day first + i).
std::vector<Prices> AgreementWalk(uint32_t seed, int count, int32_t firstDate) {
  std::mt19937 random(seed);
  std::normal_distribution<double> move(0.0005, 0.02);
  std::normal_distribution<double> gap(0, 0.006);
  std::uniform_real_distribution<double> reach(0, 0.012);
  std::vector<Prices> bars(static_cast<size_t>(count));
  const DayNumber first = DateIntToDayNumber(firstDate);
  double close = 40 + seed % 17;
  for (int i = 0; i < count; ++i) {
    Prices& b = bars[static_cast<size_t>(i)];
    b.date = DayNumberToDateInt(first + i);
    b.open = std::round(close * (1 + gap(random)) * 100) / 100;
    close = std::round(close * (1 + move(random)) * 100) / 100;
    b.close = close;
    b.high = std::round(std::max(b.open, b.close) * (1 + reach(random)) * 100) / 100;
    b.low = std::round(std::min(b.open, b.close) * (1 - reach(random)) * 100) / 100;
    b.volume = 1000 + i;
  }
  return bars;
}

struct AgreementCase {
  const char* label;
  const char* entry;
  const char* exit;
  const char* rank;
  int32_t entryOrder;
  const char* entryPrice;
  int32_t exitOrder;
  const char* exitPrice;
  bool isShort;
  bool useFirst;
};

const char* Letter(int32_t order) { return order == ORDER_LIMIT ? "L" : order == ORDER_STOP ? "S" : "M"; }

TEST(SignalReplayAgreement, EveryBackTestTradeIsThatDaysSignal) {
  constexpr int kBars = 430;
  constexpr int32_t kFirstDate = 20220103;
  const std::vector<AgreementCase> cases = {
      {"market orders", "mov(close,5,s) > mov(close,20,s)", "mov(close,5,s) < mov(close,20,s)", "", ORDER_MARKET,
       "ref(open, 1)", ORDER_MARKET, "ref(open, 1)", false, true},
      {"limit entry, stop exit, ranked", "close > mov(close, 10, s)", "close < mov(close, 10, s)",
       "close / mov(close, 10, s)", ORDER_LIMIT, "close * 0.995", ORDER_STOP, "close * 0.97", false, true},
      {"short side, first signal dropped", "close < mov(close, 8, s)", "close > mov(close, 8, s)", "", ORDER_MARKET,
       "ref(open, 1)", ORDER_MARKET, "ref(open, 1)", true, false},
  };
  for (const AgreementCase& c : cases) {
    SCOPED_TRACE(c.label);
    EvaluationPassHarness h;
    std::map<int32_t, std::vector<Prices>> files;
    for (int32_t ident = 1; ident <= 5; ++ident) {
      files[ident] = AgreementWalk(static_cast<uint32_t>(ident * 7919), kBars, kFirstDate);
      h.AddSymbol(ident, "SYM" + std::to_string(ident), files[ident]);
    }
    h.run.FirstDay = DateIntToDayNumber(kFirstDate);
    h.run.EntryFormula = c.entry;
    h.run.ExitFormula = c.exit;
    h.run.RankFormula = c.rank;
    h.run.RankDescending = 1;
    h.run.EntryOrderKind = c.entryOrder;
    h.run.EntryPriceFormula = c.entryPrice;
    h.run.ExitOrderKind = c.exitOrder;
    h.run.ExitPriceFormula = c.exitPrice;
    h.run.IsShort = c.isShort ? 1 : 0;
    h.run.AcceptSignalAtStart = c.useFirst ? 1 : 0;
    h.run.ExitAtDataEnd = 1;  // the trades still open at the end are recorded, marked as such
    h.run.EntryPriority = 7;
    h.Pass();
    ASSERT_EQ(h.controller.ErrorCode, 0) << h.controller.ErrorText;
    const std::vector<TradeRecord> trades = h.Trades();
    ASSERT_GT(trades.size(), 20u);

    SignalReplaySystem system;
    system.name = "Agreement";
    system.sector = "All Securities";
    system.entryFormula = c.entry;
    system.exitFormula = c.exit;
    system.rankFormula = c.rank;
    system.entryPriceFormula = c.entryPrice;
    system.exitPriceFormula = c.exitPrice;
    system.entryOrder = c.entryOrder;
    system.exitOrder = c.exitOrder;
    system.priority = 7;
    system.isShort = c.isShort;
    system.useFirst = c.useFirst;
    SignalReplayer replayer;
    replayer.StartSystem(system, h.settings);

    const DayNumber day0 = DateIntToDayNumber(kFirstDate);
    size_t entries = 0, exits = 0, held = 0, closed = 0;
    // Run dates up to the third last bar: a trade entered on the bar after it still has a bar to
    // be recorded on in the back-test.
    for (int32_t runBar = kBars - 3; runBar >= kBars - 60; --runBar) {
      SignalReplayDays days;
      days.runDay = day0 + runBar;
      days.firstDay = days.runDay - kSignalHistoryDays;
      std::vector<SignalLine> lines;
      for (SymbolWork& symbol : h.symbols) {
        std::vector<Prices> bars(static_cast<size_t>(CountPriceBars(symbol.SymbolIdent)));
        const int count = ReadPriceBarsInRange(nullptr, symbol.SymbolIdent, nullptr, bars.data(),
                                               static_cast<int>(bars.size()), DayNumberToDateInt(days.firstDay),
                                               DayNumberToDateInt(days.runDay));
        ASSERT_EQ(count, runBar + 1);
        SymbolSignals out;
        std::string error;
        ASSERT_EQ(replayer.Replay(symbol, "Name", bars.data(), count, days, out, error), ReplayOutcome::Done) << error;
        EXPECT_TRUE(out.hasRunDateBar);
        for (SignalLine& l : out.lines) lines.push_back(l);
      }
      auto find = [&](char kind, const std::string& symbol, DateInt entryDate) -> const SignalFileRecord* {
        for (const SignalLine& l : lines) {
          if (l.record.kind == kind && l.record.symbol == symbol && l.record.entryDate == entryDate) return &l.record;
        }
        return nullptr;
      };
      size_t expectedOpen = 0, expectedClosed = 0, expectedEntries = 0;
      for (const TradeRecord& t : trades) {
        const std::string symbol(FixedText(t.Symbol));
        const int32_t entryBar = DateIntToDayNumber(t.Detail.buydate) - day0;
        const int32_t exitBar = DateIntToDayNumber(t.Detail.selldate) - day0;
        const std::string at = symbol + " entered " + std::to_string(t.Detail.buydate) + ", run bar " +
                               std::to_string(runBar);
        if (entryBar == runBar + 1) {
          // Signalled on the run date: tomorrow's entry at the order's price.
          ++expectedEntries;
          const SignalFileRecord* e = find('E', symbol, 0);
          ASSERT_NE(e, nullptr) << at;
          EXPECT_EQ(e->orderType, Letter(c.entryOrder)) << at;
          EXPECT_EQ(e->side, c.isShort ? "S" : "L") << at;
          EXPECT_EQ(e->priority, 7) << at;
          if (c.entryOrder == ORDER_LIMIT) {
            // A buy limit fills at its price or better.
            EXPECT_LE(t.Detail.buyprice, e->orderPrice + 1e-9) << at;
            EXPECT_GT(e->orderPrice, 0) << at;
          } else {
            EXPECT_EQ(e->orderPrice, 0) << at;
          }
          continue;
        }
        if (entryBar > runBar) continue;
        if (exitBar > runBar) {
          // Open after the run date's bar: leaving on the next bar (X), or held (P).
          ++expectedOpen;
          const SignalFileRecord* x = find('X', symbol, t.Detail.buydate);
          const SignalFileRecord* p = find('P', symbol, t.Detail.buydate);
          ASSERT_TRUE((x != nullptr) != (p != nullptr)) << at;
          const SignalFileRecord& r = x ? *x : *p;
          EXPECT_DOUBLE_EQ(r.entryPrice, t.Detail.buyprice) << at;
          EXPECT_EQ(r.barsHeld, runBar - entryBar) << at;
          EXPECT_EQ(r.orderType, Letter(c.exitOrder)) << at;
          if (x) {
            EXPECT_EQ(exitBar, runBar + 1) << at;
            EXPECT_FALSE(t.ExitedAtDataEnd) << at;
          } else if (c.exitOrder == ORDER_MARKET) {
            // A market exit is decided on the bar before it.
            EXPECT_GT(exitBar, runBar + 1) << at;
          }
          continue;
        }
        // Closed on or before the run date.
        if (days.runDay - DateIntToDayNumber(t.Detail.buydate) >= kSignalRecentTradeDays) {
          EXPECT_EQ(find('O', symbol, t.Detail.buydate), nullptr) << at;
          continue;
        }
        ++expectedClosed;
        const SignalFileRecord* o = find('O', symbol, t.Detail.buydate);
        ASSERT_NE(o, nullptr) << at;
        EXPECT_EQ(o->exitDate, t.Detail.selldate) << at;
        EXPECT_DOUBLE_EQ(o->entryPrice, t.Detail.buyprice) << at;
        EXPECT_DOUBLE_EQ(o->exitPrice, t.Detail.sellprice) << at;
        EXPECT_EQ(o->barsHeld, t.BarsHeld) << at;
        EXPECT_NEAR(o->gainPercent, t.Detail.gainloss, 1e-9) << at;
        EXPECT_EQ(o->entryAdjusted, t.EntryNoAdjust ? 0 : 1) << at;
        EXPECT_EQ(o->exitAdjusted, t.ExitNoAdjust ? 0 : 1) << at;
        if (exitBar == runBar) {
          // A trade closed during the run date's bar by its standing order is also that day's
          // exit, marked "I"; one left at the run date's open was decided the day before.
          const SignalFileRecord* i = find('X', symbol, t.Detail.buydate);
          if (i) {
            EXPECT_EQ(i->orderType, "I") << at;
            EXPECT_NEAR(i->gainPercent, t.Detail.gainloss, 1e-9) << at;
          }
        }
      }
      // Nothing but the back-test's trades: every line was matched above.
      size_t e = 0, xp = 0, o = 0;
      for (const SignalLine& l : lines) {
        const char k = l.record.kind;
        e += k == 'E';
        xp += k == 'P' || (k == 'X' && l.record.orderType != "I");
        o += k == 'O';
      }
      if (c.entryOrder == ORDER_MARKET) {
        EXPECT_EQ(e, expectedEntries) << "run bar " << runBar;
      }
      EXPECT_GE(e, expectedEntries) << "run bar " << runBar;
      EXPECT_EQ(xp, expectedOpen) << "run bar " << runBar;
      EXPECT_EQ(o, expectedClosed) << "run bar " << runBar;
      entries += expectedEntries;
      held += expectedOpen;
      closed += expectedClosed;
      for (const SignalLine& l : lines) exits += l.record.kind == 'X';
    }
    // The run dates did meet every kind.
    EXPECT_GT(entries, 0u);
    EXPECT_GT(exits, 0u);
    EXPECT_GT(held, 0u);
    EXPECT_GT(closed, 0u);
  }
}

}  // namespace
}  // namespace mv
