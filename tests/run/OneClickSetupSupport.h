// The OneClick setup the search and upkeep tests run: "Growth", a system of at most two members
// over the given dates, and the evaluation field that scores a count of trades.
#pragma once

#include <cstring>
#include <memory>

#include "TradeTestSupport.h"
#include "core/Dates.h"
#include "db/SignalRecords.h"
#include "db/TableHandle.h"

namespace mv::test {

inline std::unique_ptr<OneClickSetup> GrowthSetup(int32_t ident, DayNumber first, DayNumber last) {
  auto setup = std::make_unique<OneClickSetup>();
  std::memset(static_cast<void*>(setup.get()), 0, sizeof *setup);
  setup->ident = ident;
  Text(setup->name, "Growth");
  setup->maxstrat = 2;
  setup->maxpos = 10;
  setup->symreuse = 1;
  setup->use_first = 1;
  setup->begdate = first;
  setup->enddate = last;
  setup->portsizem = 4;
  return setup;
}

// A field of the setup of `type` that scores its definition (a count of trades) from 0 up to
// 100,000: the more trades, the better.
inline void PutTradesField(int32_t setupIdent, int32_t type, const char* def) {
  OneClickField f{};
  f.ident = setupIdent;
  f.type = type;
  Text(f.name, "Trades");
  Text(f.def, def);
  f.importance = 1;
  f.bestval = 100000;
  f.worstval = 0;
  Put(SystemDb, f);
}

}  // namespace mv::test
