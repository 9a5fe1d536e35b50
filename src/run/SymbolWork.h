// SymbolWork: one symbol of a run, with what the run needs to know about the security (kind,
// spread, futures or forex contract values) and, when the run keeps prices in memory, its price
// records. It is an entry of the run's symbol list (run/SymbolLists.h), not the formula code's view
// of the symbol being evaluated (RunSymbol, formula/RunSymbol.h), which a worker fills from it for
// each evaluation. The run symbol lists fill an array of them before the first pass; the worker
// pool hands them to the workers one by one.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "core/HashTable.h"
#include "formula/SeriesCache.h"
#include "prices/PriceFile.h"

namespace mv {

struct SymbolWork {
  int32_t SymbolIdent = 0;
  char Symbol[52] = {};
  int32_t ExchangeIdent = 0;  // the sym field "exchange"; with the symbol it selects a futures product
  void* HeldPrices = nullptr;
  // Different for every load of HeldPrices in the process (0 while none is held): a worker that
  // kept the bars of one load knows them again without comparing them.
  uint64_t HeldLoad = 0;
  // With HeldPrices: the DayNumber of each held record (0 for a date that is not valid).
  void* HeldExtra = nullptr;
  // With HeldPrices: the whole-series results of built-in calls over them, shared by the workers
  // that evaluate the symbol for the combinations of a pass, and freed with them.
  std::shared_ptr<SeriesCache> KeptSeries;
  // With HeldPrices: the bars made from them (for every worker and combination alike), the
  // market's one-bar moves over them that walks have worked out (the evaluation's own table),
  // and the random-sample generator as seeded for the run's seed SampleSeed.
  std::shared_ptr<const std::vector<Prices>> HeldBars;
  std::shared_ptr<void> HeldMoves;
  std::shared_ptr<const std::mt19937> SampleStart;
  uint32_t SampleSeed = 0;
  int32_t BarCount = 0;  // bars loaded for the current pass; negative when the load failed
  // Set (under the controller's Lock) once the event log was told that the symbol has no bars in
  // the run's dates, so that a run tells it once however many passes it makes.
  int32_t NoPricesReported = 0;
  HashTable<Etype>* Fundamentals = nullptr;
  int32_t OwnsFundamentals = 0;
  int8_t SecurityKind = 0;  // 0 stock or index, 1 mutual fund, 2 future, 3 forex
  double PointValue = 0;
  double Margin = 0;
  double MinTick = 0;
  double Spread = 0;
  double CarryValue = 0;
  double LotSize = 0;
};

}  // namespace mv
