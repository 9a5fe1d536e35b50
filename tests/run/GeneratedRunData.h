// The data of the whole-run tests: price files of generated symbols (a seeded random walk of
// daily bars), their securities, strategies and sectors in the tables of a test data folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ResultsTestSupport.h"
#include "core/AppState.h"
#include "core/Dates.h"
#include "db/CombinationCounts.h"
#include "db/Settings.h"
#include "run/SearchRun.h"
#include "run/SymbolLists.h"
#include "db/ScopedDatabases.h"
#include "db/SecuritiesRecords.h"
#include "db/SystemRecords.h"
#include "prices/PriceFile.h"

namespace mv::test {

inline double Cents(double x) { return std::round(x * 100) / 100; }

// `count` daily bars from `firstDate`, a random walk of 2 % daily moves seeded by `seed`.
inline std::vector<Prices> RandomWalk(uint32_t seed, int count, DateInt firstDate) {
  std::mt19937 random(seed);
  std::normal_distribution<double> move(0.0, 0.02);
  std::vector<Prices> bars(static_cast<size_t>(count));
  const DayNumber first = DateIntToDayNumber(firstDate);
  double close = 30 + seed % 50;
  for (int i = 0; i < count; ++i) {
    Prices& b = bars[static_cast<size_t>(i)];
    b.date = DayNumberToDateInt(first + i);
    b.open = close;
    close = Cents(close * std::exp(move(random)));
    b.close = close;
    b.high = std::max(b.open, b.close) + 0.05;
    b.low = std::min(b.open, b.close) - 0.05;
    b.volume = 10000;
  }
  return bars;
}

// Security "S<ident>" with the price file of its random walk (seeded by the ident).
inline void AddGeneratedSymbol(int32_t ident, int count, DateInt firstDate, bool excluded = false) {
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

// The ground of a whole-run test: the tables of a run (with `systemTables` besides str, pgp and
// cfg in the system database), Trade Settings a run accepts, no sector inclusion limits, and
// `symbols` generated securities S1 .. S<symbols> of `bars` bars from `firstDate`, whose dates
// are the evaluation period. The destructor puts back the prices folder and the Trade Settings.
class GeneratedRunData {
 public:
  GeneratedRunData(const ScopedDatabases& databases, int32_t symbols, int bars, DateInt firstDate,
                   std::initializer_list<TableType> systemTables = {}) {
    for (TableType t : {TABLE_SYM, TABLE_GRS, TABLE_EXC, TABLE_FPM, TABLE_PGP, TABLE_CFG}) Create(SecuritiesDb, t);
    for (TableType t : {TABLE_STR, TABLE_PGP, TABLE_CFG}) Create(SystemDb, t);
    for (TableType t : systemTables) Create(SystemDb, t);
    for (TableType t : {TABLE_CFG, TABLE_ITR}) Create(ResultsDb, t);
    savedPrices_ = PricesPath;
    PricesPath = databases.str() + "prices/";
    savedSettings_ = CurrentTradeSettings;
    CurrentTradeSettings = RunnableTradeSettings();
    SectorMinimumSymbolCount = 0;
    SectorMaximumSymbolCount = 0;
    for (int32_t i = 1; i <= symbols; ++i) AddGeneratedSymbol(i, bars, firstDate);
    FirstPriceDateAll = firstDate;
    LastPriceDateAll = DayNumberToDateInt(DateIntToDayNumber(firstDate) + bars - 1);
    PutSettingInt(&ResultsDb, SETTING_EVALUATION_START, 0, FirstPriceDateAll);
    PutSettingInt(&ResultsDb, SETTING_EVALUATION_END, 0, LastPriceDateAll);
  }
  ~GeneratedRunData() {
    PricesPath = savedPrices_;
    CurrentTradeSettings = savedSettings_;
    FirstPriceDateAll = 0;
    LastPriceDateAll = 0;
  }
  GeneratedRunData(const GeneratedRunData&) = delete;
  GeneratedRunData& operator=(const GeneratedRunData&) = delete;

 private:
  std::string savedPrices_;
  TradeSettings savedSettings_{};
};

}  // namespace mv::test
