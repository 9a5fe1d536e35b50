// Symbol evaluation: what one worker of the run controller does with one symbol of a pass. It
// loads the symbol's bars, compiles the combination's five formulas into the worker's own
// evaluation context (once per worker per pass), walks the bars once and simulates at most one
// open position at a time, and records every completed trade: the TradeRecord in the trade
// store, the trade's counts in every CombinationWork that takes the symbol, the month and year
// sums, the best and worst lists and the controller's totals. After the symbol it adds the
// random-entry sample trades that the Z-ratio compares the trades with.
//
// The walk: bar u is the signal bar and bar u + 1 the fill bar, for u from 0 to BarCount - 2.
// An entry signalled on bar u fills on bar u + 1 at the entry-price formula's price (evaluated
// at bar u); from the fill bar on the exit step runs on every bar. A market exit decided on bar
// u leaves on bar u + 1 at the exit-price formula's price at bar u; a limit or stop exit that
// fills on bar u itself leaves on bar u. The trade's extremes (its highest high and close, lowest
// low and close, retracement and largest move) take in every bar it is held through, from the
// fill bar on, whether or not an exit order waited on it, and then the exit price.
//
// What a worker owns: its evaluation context, a bar buffer sized for each symbol (never a fixed
// buffer a long range could overrun), its fundamentals table and a scratch result row. Shared
// state (the trade store, the combinations, the controller's totals and the evaluated-symbols
// count of the template row) is changed only under the controller's Lock; the day map is marked
// with atomic byte stores.
//
// Random samples are drawn from a generator of the symbol's own, seeded from the run's seed and
// the symbol ident, over the average holding period of the symbol's own trades, so that one
// seed gives one result whatever the number of workers and whichever worker takes the symbol
// (a running average over the whole run would depend on the order in which workers finish).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Dates.h"
#include "db/ResultsRecords.h"
#include "run/CombinationWork.h"
#include "run/DayTradeStore.h"
#include "run/RunController.h"
#include "run/SymbolWork.h"
#include "run/TradeSettings.h"

namespace mv {

constexpr const char* kEvaluationErrorText = "Error running evaluation: %s";
constexpr const char* kEntryEvaluationFailedText = "Entry String evaluation failed: %s";
constexpr const char* kInvalidDateText =
    "Invalid date %d encountered in Symbol %s.  Use the Setups->Price and Symbol Setups to view the prices for "
    "this symbol.";
// The event that names a symbol of a run without a bar in the run's dates (once a run).
constexpr const char* kSymbolWithoutPricesText = "Symbol %s has no prices within the run dates and was not evaluated.";
// The spread value every trade carries into raw_spd.
constexpr double kTradeSpreadValue = 9999999;

// The trade totals of a pass (the sums the Z-ratio compares with the random samples).
struct PassTotals {
  double ReturnSum = 0;
  double ReturnSquareSum = 0;
  int32_t TradeCount = 0;
  int32_t TradeCount2 = 0;
  int32_t BarsHeldSum = 0;
};

// One completed trade of a symbol's walk, as the combinations and the totals take it.
struct PendingTrade {
  BestWorstEntry entry;
  double gainloss = 0;
};

// A trade record of a walk with the store slot of its entry day.
struct WalkedTrade {
  int32_t slot;
  TradeRecord record;
};

// What the walk of one symbol gives its pass, in the order the walk made it: the trade records
// with their store slots, each trade's counts, and the returns of the random samples. The lists
// keep their room from symbol to symbol and pass to pass: the walk writes its records in place.
struct SymbolTrades {
  const SymbolWork* symbol = nullptr;
  bool evaluated = false;  // the symbol had bars and was walked: it counts in sym_count
  std::vector<WalkedTrade> records;
  std::vector<PendingTrade> trades;
  std::vector<double> samples;  // for each combination that takes the symbol, in list order
  void Clear();
};

// The trades of a pass's symbols on their way to the store, the combinations and the totals.
// Each worker files the trades of the symbols it walks on its own, under no lock, and the worker
// that files the pass's last symbol hands every symbol's trades over in the order of the pass's
// symbols: the order in which one worker alone hands them over. So the store, the combinations
// and every sum are the same, bit for bit, whatever the number of workers and whichever worker
// walks which symbol.
class PassFiling {
 public:
  // Before a pass over `count` symbols whose first the controller gives as item `firstItem`
  // (written by the owner while no worker runs).
  void Start(int32_t firstItem, int32_t count);
  // The trades of the controller's item, or null when the item is not one of the pass's.
  SymbolTrades* Of(int32_t item);
  // Counts a symbol filed; true for the last one, whose worker then hands them all over.
  bool Filed() { return left_.fetch_sub(1, std::memory_order_acq_rel) == 1; }
  std::vector<SymbolTrades>& Symbols() { return symbols_; }

 private:
  int32_t firstItem_ = 0;
  std::vector<SymbolTrades> symbols_;
  std::atomic<int32_t> left_{0};
};

// EvaluationPass: one pass of the workers over the run's symbols for one combination (or one sector
// of it), as the owner of the pass tells the workers about it. Written by the job thread while no
// pass runs; the workers only read it, except for the fields said to change under the controller's
// Lock.
struct EvaluationPass {
  // 1: symbols keep their price records in memory across passes; 0: every pass reads the files.
  int32_t PricesInMemory = 0;
  int32_t LoadStartDate = 0;  // DateInt range of the bars loaded
  int32_t LoadEndDate = 0;
  int32_t EvaluationStartDate = 0;  // bars before it are only counted as lead-up bars
  DayNumber FirstDay = 0;  // day index 0 of the trade store and of the day map
  DayNumber FirstEntryDay = 0;  // optional window for new entries (0 = none)
  DayNumber LastEntryDay = 0;
  int32_t EntryOrderKind = 0;  // ORDER_MARKET, ORDER_LIMIT or ORDER_STOP
  int32_t ExitOrderKind = 0;
  std::string EntryFormula;
  std::string ExitFormula;
  std::string RankFormula;  // may be empty
  std::string EntryPriceFormula;
  std::string ExitPriceFormula;
  std::string CurrentSector;  // what "$cursector" stands for
  // The combination's result row; its sym_count counts the symbols evaluated (under Lock).
  CombinationResult* ResultTemplate = nullptr;
  // One byte per day index, set to '1' for every day on which an evaluated symbol has a bar.
  char* DaysWithData = nullptr;
  int32_t DaysWithDataLength = 0;
  int32_t AcceptSignalAtStart = 0;
  int32_t ExitAtDataEnd = 0;
  int32_t IsShort = 0;
  int32_t EntryPriority = 0;  // 0..999
  int32_t DynamicPeriod = 0;
  int32_t RankDescending = 0;
  int32_t CombinationIdent = 0;
  std::string RunLabel;
  CombinationWorkList* Combinations = nullptr;
  CombinationWork* OnlyCombination = nullptr;  // when set, trades count into this one only
  int32_t CloseAtDay = 0;
  DayNumber CloseDay = 0;
  int32_t ResultSectorIdent = 0;
  int32_t SymbolCount = 0;  // the run's symbols: 20 samples above 30, else 100
  // Program settings read once per run (LoadEvaluationPassSettings).
  int32_t UseTolvSettings = 0;
  int32_t ZRatioCount = 0;
  uint32_t RandomSeed = 0;
  const TradeSettings* Settings = &RunTradeSettings;
  DayTradeStore* Store = &RunDayTradeStore;
  // Where the trades' totals go: null for the controller's own totals; a pass that evaluates
  // several combinations gives each its own.
  PassTotals* Totals = nullptr;
  // Where the symbols file their trades until the last one is walked (see PassFiling); null:
  // each symbol's trades go to the store, the combinations and the totals as soon as it is
  // walked, under the controller's Lock.
  PassFiling* Filing = nullptr;
  // Tells apart the combinations that one EvaluationPass serves one after the other within a
  // pass of the workers (a pass that takes further combinations as it runs reuses their slots):
  // a worker compiles the formulas again when it changes.
  uint64_t Serial = 0;
};

// Whether symbols whose prices are held keep whole-series results of built-in calls for the
// combinations that follow (formula/SeriesCache.h); on by default. A seam for tests that compare
// a run with and without them.
void SetSeriesKeeping(bool keep);

// Reads "UseTolvSettings" and "ZRatioCount" of the program INI and draws the run's random seed.
void LoadEvaluationPassSettings(EvaluationPass& run);

// Makes the controller's workers evaluate symbols by `run` (its EvaluateSymbol and
// MakeWorkerState). `run` must outlive the pool.
void AttachSymbolEvaluation(RunController& controller, EvaluationPass& run);

// Evaluates one symbol on a worker whose State was made by AttachSymbolEvaluation. The worker
// compiles the formulas of `run` before its first symbol of a pass and again whenever it is
// given a symbol of another EvaluationPass than the one it compiled last (a pass over several
// combinations). A symbol without bars in the load range counts as done; the first time in the
// symbol's run, an event (kSymbolWithoutPricesText) names it.
SymbolOutcome EvaluateRunSymbol(RunWorker& worker, SymbolWork& symbol, std::string& errorText, EvaluationPass& run);

// Memory mode: reads the symbol's price records of the load range and its fundamentals once and
// keeps them in the symbol (BarCount set) until ReleaseHeldPrices; nothing happens when they are
// held already, and then the symbol is only read. 0, or 1 when the prices cannot be read. A pass
// that gives the same symbol to several workers at once loads it beforehand.
int LoadHeldPrices(const EvaluationPass& run, SymbolWork& symbol);

// 1 when the symbol has a price bar from the run's EvaluationStartDate to its LoadEndDate, 0
// when it has none, -1 when its prices cannot be read. With `holdPrices` the records are read
// as LoadHeldPrices reads them and stay held for the passes.
int SymbolHasPricesInPeriod(const EvaluationPass& run, SymbolWork& symbol, int32_t holdPrices);

// Frees what a symbol keeps across passes in memory mode (its price records and its own
// fundamentals table).
void ReleaseHeldPrices(SymbolWork& symbol);

// True when the combination counts trades of the security (all securities, or one of its sector).
bool CombinationTakesSymbol(const CombinationWork& work, int32_t symbolIdent);

// Adds one trade's counts (the trade-count fields of `counts`; its avgtrade is the trade's
// return) to every combination that takes the symbol (only `only` when given), with the
// return's statistics and its month and year sums. 1 when the exit day is not a valid date: the
// job is then stopped with the logged kInvalidDateText; else 0. The caller holds Lock.
[[nodiscard]] int AccumulateTradeIntoCombinations(CombinationWorkList& list, int32_t symbolIdent,
                                                  const char* symbol, const CombinationResult& counts,
                                                  DayNumber exitDay, CombinationWork* only);

// The trade counts of one trade (the fields AccumulateTradeIntoCombinations adds) from its entry:
// one trade, a winner or a loser, its return, bars held, forced exit, spread value and no-adjust
// fills.
void SetTradeCounts(CombinationResult& counts, const BestWorstEntry& entry);

// Offers a trade to the best and worst lists (at most `keep` entries each) of every combination
// that takes the symbol (only `only` when given). Nothing happens when `keep` is 0. The caller
// holds Lock.
void RecordBestWorstTrade(CombinationWorkList& list, CombinationWork* only, int32_t keep, const BestWorstEntry& trade);

// The holding period of the random samples: the average bars held rounded half up (a third of
// the bars without trades), at most barCount - 2 and at least 1.
int32_t RandomSampleHolding(int32_t barsHeldSum, int32_t tradeCount, int32_t barCount);

}  // namespace mv
