// The run's symbol list: which securities a run evaluates, read from the securities database
// before the first pass. All securities, or the members of one sector (several sectors are
// loaded one after another into one list through a shared load state), thinned to the run's
// utilization percent, each with its security kind, spread and futures or forex contract values.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "run/SymbolWork.h"

namespace mv {

constexpr const char* kLoadingSymbolsText = "Loading Symbols (%d)...";
constexpr const char* kUndefinedFuturesText =
    "Futures symbol %s requested but undefined in the Futures Product Setups. Symbol ignored.";

// Carried from one LoadRunSymbols call to the next when several sectors make one list.
struct SymbolLoadState {
  int32_t SampleCounter = 0;  // the utilization counter
  int32_t Count = 0;
  std::unordered_set<int32_t> ExcludedIdents;  // securities whose exclude flag is "Y"
  int32_t ExcludedLoaded = 0;
};

// Appends to `symbols` the securities of a sector (sectorIdent 0 or above) or all securities
// (below 0), sampled at `utilization` percent (25, 50, 75 or 100; any other takes nothing).
// `included`, when given, holds the idents already taken by earlier calls and gains the new ones.
// Returns 0, also when a stop request ended the load (the entries taken so far stay).
int LoadRunSymbols(std::vector<SymbolWork>& symbols, int32_t sectorIdent, int32_t utilization,
                   std::unordered_set<int32_t>* included, SymbolLoadState* state);

// True when the utilization counter takes the candidate at `counter`; advances the counter.
bool TakeBySampling(int32_t utilization, int32_t& counter);

}  // namespace mv
