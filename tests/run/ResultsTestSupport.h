// Trades for the results-loop tests: records filed in the running job's DayTradeStore with a
// stock detail record whose measure-2 return is the simple percent move.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TradeTestSupport.h"
#include "db/DatabaseLock.h"
#include "db/ScopedDatabases.h"
#include "db/TableRows.h"
#include "run/DayTradeStore.h"
#include "run/TradeRecords.h"
#include "run/TradeReturns.h"
#include "run/TradeSettings.h"

namespace mv::test {

struct TradeSpec {
  TradeSpec(int32_t entry, int32_t exit, std::string name, int32_t id, double buyPrice = 100, double sellPrice = 110,
            int32_t entryPriority = 0, int32_t barsHeld = 1, std::string memberText = "")
      : entrySlot(entry), exitSlot(exit), symbol(std::move(name)), ident(id), buy(buyPrice), sell(sellPrice),
        priority(entryPriority), bars(barsHeld), member(std::move(memberText)) {}
  int32_t entrySlot;
  int32_t exitSlot;
  std::string symbol;
  int32_t ident;
  double buy;
  double sell;
  int32_t priority;
  int32_t bars;
  std::string member;  // the part after the tab of the detail symbol
};

inline TradeRecord MakeTrade(const TradeSpec& t) {
  TradeRecord r = ZeroedTradeRecord();
  SetTradeSortKey(r, t.priority, t.symbol);
  SetTradeSymbol(r, t.symbol);
  r.SymbolIdent = t.ident;
  r.Detail = Trade(0, 'L', t.buy, t.sell);
  const std::string detailSymbol = t.member.empty() ? t.symbol : t.symbol + "\t" + t.member;
  Text(r.Detail.symbol, detailSymbol.c_str());
  r.TradeReturn = static_cast<float>((t.sell - t.buy) / t.buy * 100);
  r.BarsHeld = t.bars;
  r.ExitDayIndex = t.exitSlot;
  return r;
}

inline void StoreTrades(std::initializer_list<TradeSpec> trades) {
  // The day index comes from the run's own span, so it is inside the store.
  for (const TradeSpec& t : trades) (void)RunDayTradeStore.StoreTrade(t.entrySlot, MakeTrade(t));
}

// The measure-2 return of a trade in a portfolio of one.
inline double ReturnOf(const TradeSpec& t) {
  return ComputeTradeReturnPercent(RunTradeSettings, MakeTrade(t).Detail, 0, 1, 1, RETURN_NET_PERCENT,
                                   LEVERAGE_BY_KIND, 0);
}

// Every row of itr of the Results Database, in table order.
inline std::vector<CombinationResult> StoredResultRows() {
  std::vector<CombinationResult> rows;
  DatabaseLockGuard lock;
  auto scratch = std::make_unique<CombinationResult>();
  ForEachTableRow(&ResultsDb, TABLE_ITR, scratch.get(), [&] {
    rows.push_back(*scratch);
    return true;
  });
  return rows;
}

// Clears the store and sets plain Trade Settings for a test, and clears the store afterwards.
class ResultsTestGround {
 public:
  ResultsTestGround() {
    saved_ = RunTradeSettings;
    RunTradeSettings = PlainTradeSettings();
    RunDayTradeStore.Clear();
  }
  ~ResultsTestGround() {
    RunDayTradeStore.Clear();
    RunTradeSettings = saved_;
  }

 private:
  TradeSettings saved_;
};

}  // namespace mv::test
