// Securities with generated prices for the tests that run searches end to end: a seeded walk
// of daily bars (calendar days from a first date, closes in cents) written as the security's
// price file, and its row in table sym of the securities database.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "TradeTestSupport.h"
#include "core/AppState.h"
#include "core/Dates.h"
#include "db/CombinationCounts.h"
#include "db/ScopedDatabases.h"
#include "db/SecuritiesRecords.h"
#include "db/SystemRecords.h"
#include "db/Settings.h"
#include "prices/PriceFile.h"
#include "run/SearchRun.h"
#include "run/SymbolLists.h"
#include "run/TradeSettings.h"

namespace mv::test {

inline std::vector<Prices> RandomWalk(uint32_t seed, int count, int32_t firstDate) {
  std::mt19937 random(seed);
  std::normal_distribution<double> move(0.0, 0.02);
  std::vector<Prices> bars(static_cast<size_t>(count));
  const DayNumber first = DateIntToDayNumber(firstDate);
  double close = 30 + seed % 50;
  for (int i = 0; i < count; ++i) {
    Prices& b = bars[static_cast<size_t>(i)];
    b.date = DayNumberToDateInt(first + i);
    b.open = close;
    close = std::round(close * std::exp(move(random)) * 100) / 100;
    b.close = close;
    b.high = std::max(b.open, b.close) + 0.05;
    b.low = std::min(b.open, b.close) - 0.05;
    b.volume = 10000;
  }
  return bars;
}

// The security "S<ident>" with `count` bars of the walk seeded by its ident (marked excluded
// when asked).
inline void AddGeneratedSymbol(int32_t ident, int count, int32_t firstDate, bool excluded = false) {
  const std::string name = "S" + std::to_string(ident);
  const auto bars = RandomWalk(static_cast<uint32_t>(ident), count, firstDate);
  ASSERT_EQ(WritePriceFile(nullptr, ident, name, bars.data(), count, 0), 0);
  SecurityRecord r{};
  r.ident = ident;
  Text(r.symbol, name.c_str());
  r.category = 1;
  r.exchange = 1;
  r.firstdate = bars.front().date;
  r.lastdate = bars.back().date;
  if (excluded) Text(r.exclude, "Y");
  Put(SecuritiesDb, r);
}

// A strategy that accepts a signal at the start of the run.
inline void PutStrategy(const char* name, int32_t ident, const char* entry, const char* exit, const char* variables,
                        const char* rank = "", const char* conditions = "") {
  auto s = std::make_unique<StrategySetup>();
  std::memset(s.get(), 0, sizeof *s);
  Text(s->name, name);
  s->ident = ident;
  Text(s->entry_str, entry);
  Text(s->exit_str, exit);
  Text(s->variables, variables);
  Text(s->rank, rank);
  Text(s->conditions, conditions);
  s->use_first = 1;
  Put(SystemDb, *s);
}

// A sector in both databases (same ident in each) with the given members.
inline void PutSector(int32_t ident, const char* name, const std::string& members) {
  for (TableHandle* db : {&SecuritiesDb, &SystemDb}) {
    SectorRecord r{};
    Text(r.grp_name, name);
    r.grp_ident = ident;
    Put(*db, r);
  }
  SectorMemberBlock b{};
  b.ident = ident;
  b.ident_seq = 1;
  Text(b.sym_idents, members.c_str());
  Put(SecuritiesDb, b);
}

// What a search run reads besides its tables, set for a test and put back afterwards: the
// prices folder, runnable Trade Settings, no sector inclusion limits, and generated securities
// whose bars span the run dates.
class GeneratedSecurities {
 public:
  GeneratedSecurities() : savedPrices_(PricesPath), savedSettings_(CurrentTradeSettings) {}
  ~GeneratedSecurities() {
    PricesPath = savedPrices_;
    CurrentTradeSettings = savedSettings_;
    FirstPriceDateAll = 0;
    LastPriceDateAll = 0;
  }
  GeneratedSecurities(const GeneratedSecurities&) = delete;
  GeneratedSecurities& operator=(const GeneratedSecurities&) = delete;

  // Securities 1 to `count` of `bars` bars from `firstDate` in the prices folder of `databases`
  // (table sym there exists); the Results Database's evaluation period is every bar.
  void Make(const ScopedDatabases& databases, int32_t count, int bars, int32_t firstDate) {
    PricesPath = databases.str() + "prices/";
    CurrentTradeSettings = RunnableTradeSettings();
    SectorMinimumSymbolCount = 0;
    SectorMaximumSymbolCount = 0;
    for (int32_t i = 1; i <= count; ++i) AddGeneratedSymbol(i, bars, firstDate);
    FirstPriceDateAll = firstDate;
    LastPriceDateAll = DayNumberToDateInt(DateIntToDayNumber(firstDate) + bars - 1);
    EXPECT_EQ(PutSettingInt(&ResultsDb, SETTING_EVALUATION_START, 0, FirstPriceDateAll), 0);
    EXPECT_EQ(PutSettingInt(&ResultsDb, SETTING_EVALUATION_END, 0, LastPriceDateAll), 0);
  }

 private:
  std::string savedPrices_;
  TradeSettings savedSettings_;
};

}  // namespace mv::test
