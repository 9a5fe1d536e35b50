// An evaluation context: one complete formula-evaluation state. It owns the pools of compiled
// nodes, the tables that speed compilation up, the 250 work series into which formula calls
// write their results, the buffers for other symbols' and sectors' prices, the trade values of
// the open trade, and the one error flag and error text through which every step reports
// failure.
//
// A context is used by one thread only and nothing in it is locked: every thread that compiles
// or evaluates makes its own, and each sub-condition gets a child context.
//
// Life cycle: CreateEvalContext (construct, then operation 0 of the three managers); per
// formula set operation 2 of the three managers; compile for the first symbol; operation 4
// (save the condition links); for every later symbol ResizeWorkGlobal and then
// ManagePriceSourceItems operation 6 (recompute the formula calls); per bar operation 5 of
// ManageEvalContext before the tree is evaluated; at the end FreeEvalContext (operation 1 of
// the three managers, the price caches, destroy). Pools and work series are reused from
// compilation to compilation and from symbol to symbol: a rewind allocates nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/HashTable.h"
#include "core/LinkList.h"
#include "formula/FormulaNodes.h"
#include "formula/RunSymbol.h"
#include "formula/TradeSettingsBlock.h"
#include "formula/Values.h"
#include "prices/PriceFile.h"
#include "prices/SectorIndexes.h"

namespace mv {

constexpr int kWorkGlobalSlots = 250;
constexpr int32_t kDefaultBufferBars = 10000;
constexpr int kSymbolSlots = 50;
constexpr int kSectorSlots = 50;
constexpr int kErrorTextSize = 260;
constexpr int kSwitchTextSize = 152;

// Operation codes of the three pool managers.
constexpr int kPoolInitialise = 0;
constexpr int kPoolFree = 1;
constexpr int kPoolRewind = 2;
constexpr int kPoolNext = 3;
constexpr int kConditionsSave = 4;
constexpr int kConditionsRestore = 5;
constexpr int kSourcesReload = 6;
constexpr int kSourcesReloadWithSubConditions = 7;

class SeriesCache;

struct EvalContext {
  EvalContext() { EvalContextConstruct(); }
  ~EvalContext() { EvalContextDestroy(); }
  EvalContext(const EvalContext&) = delete;
  EvalContext& operator=(const EvalContext&) = delete;

  // Construct and destroy the embedded tables only; everything else is set by operation 0.
  void EvalContextConstruct();
  void EvalContextDestroy();

  ConditionNode* conditionHead = nullptr;
  ConditionNode* conditionCursor = nullptr;
  int32_t conditionsInUse = 0;
  ExpressionNode* expressionHead = nullptr;
  ExpressionNode* expressionCursor = nullptr;
  int32_t expressionsInUse = 0;
  PriceSourceItem* sourceHead = nullptr;
  PriceSourceItem* sourceCursor = nullptr;
  int32_t sourcesInUse = 0;
  // How a missing NumSymbols count file is generated: 0 on this thread, 1 by a request to
  // numSymbolsWindow, 2 under the progress dialog.
  int32_t numSymbolsMode = 0;
  void* numSymbolsWindow = nullptr;
  HashTable<Etype> variables;     // lower-case name -> VariableValue
  HashTable<Etype> operandCache;  // operand key -> the compiler's cached operand
  SymbolSlot symbolSlots[kSymbolSlots] = {};
  HashTable<Etype> symbolSlotIndex;  // symbol text -> slot number
  int32_t symbolSlotsUsed = 0;
  SectorSlot sectorSlots[kSectorSlots] = {};
  HashTable<Etype> sectorSlotIndex;  // sector name -> slot number
  int32_t sectorSlotsUsed = 0;
  int32_t symbolSwitchActive = 0;
  char symbolSwitchText[kSwitchTextSize] = {};
  int32_t sectorSwitchActive = 0;
  char sectorSwitchText[kSwitchTextSize] = {};
  int32_t periodSwitchActive = 0;
  char periodSwitchText[kSwitchTextSize] = {};
  Prices* periodSavedPrices = nullptr;
  int32_t periodSavedBarCount = 0;
  char currentSector[150] = {};  // "$cursector"; set by the run engine
  int32_t stringKind = 0;        // 1 entry formula, 2 exit formula, 0 anything else
  double entryPrice = 0;
  double highPrice = 0;
  double trailHigh = 0;
  double lowPrice = 0;
  double trailLow = 0;
  int32_t daysHeld = 0;
  SectorIndexes* sectorIndexes = nullptr;
  Prices* priceBuffer = nullptr;
  int32_t priceBufferCapacity = 0;
  Prices* periodBuffer = nullptr;
  int32_t periodBufferCapacity = 0;
  // A sector's series aligned to the current bars. Apart from priceBuffer, so that a sector()
  // inside symbol() (or the reverse) leaves the other switch's aligned bars intact; made on
  // first use.
  Prices* sectorBuffer = nullptr;
  int32_t sectorBufferCapacity = 0;
  RunSymbol* symbol = nullptr;
  int32_t errorFlag = 0;
  char errorText[kErrorTextSize] = {};
  int32_t currentBar = 0;
  Prices* prices = nullptr;  // the bars formulas read now (the symbol's own or switched ones)
  int32_t callCounter = 0;   // the next formula call ordinal
  // The highest callCounter at which a routine ran or a kept series was copied into its slot:
  // the slots of its own work series below it may have been written since the owner last set
  // it to 0 (a kept series read in place writes none), for an owner that clears only those.
  int32_t seriesWrittenEnd = 0;
  // Whole-series results kept for the symbol being evaluated (formula/SeriesCache.h); set by
  // the run engine while it evaluates a symbol whose bars it holds, else null.
  SeriesCache* seriesCache = nullptr;
  // The key under which each compiled call that may be kept is kept; calls not listed are
  // always run.
  std::unordered_map<const ExpressionNode*, std::string> seriesKeys;
  Values* workGlobal[kWorkGlobalSlots] = {};  // null until a formula call first uses a slot
  // With readKeptInPlace set, a kept call is read where the cache holds it instead of being
  // copied into its work series (40 KB per call of a long symbol, for every combination): its
  // slot's keptCells point at the kept cells, and keptHeld holds them while they are read.
  // Only owners that read the slots through WorkSeries() alone set it (the run engine). A slot
  // shown so is forgotten by whatever writes the slot itself: a routine that computes over it
  // (from its ordinal up through its scratch series), a resize or freeing of the work series,
  // and the run engine at the start of each symbol (ForgetKeptSlots). Slots at and above
  // keptSlotsEnd show nothing kept.
  bool readKeptInPlace = false;
  int32_t keptSlotsEnd = 0;
  const Values* keptCells[kWorkGlobalSlots] = {};
  std::shared_ptr<const std::vector<Values>> keptHeld[kWorkGlobalSlots];
  int32_t workGlobalLength = 0;
  // Every built-in of the table writes every cell of its series that it or a reader reads
  // (tests/formula/FirstBarsTest), so a symbol's calls need no cleared series. Set, for the life
  // of the context, once a call was compiled whose cells that does not cover: a script or library
  // formula, a call compiled without being computed, or one under a symbol, period or sector
  // switch (whose bars may be fewer); a run then clears the series for every symbol.
  bool mayLeaveCellsUnwritten = false;
  int32_t periodicity = 0;
  LinkList* dateList = nullptr;
  double gtcPrice = 0;
  int32_t gtcFilled = 0;
  int32_t evaluateAllBranches = 0;
  int32_t gtcState = 0;
  int32_t shortTrade = 0;
  TradeSettings* tradeSettings = nullptr;
  int32_t requiredDate = 0;
  uint8_t formulaCalled = 0;
  HashTable<Etype> libraryFormulas;
  HashTable<Etype> libraryModules;  // library name -> module handle
  HashTable<Etype> libraryFunctions;
  HashTable<Etype>* scriptVariables = nullptr;
  HashTable<Etype>* scriptFormulaCache = nullptr;
  int32_t calculationMode = 0;
  HashTable<Etype> subConditions;  // number text -> SubCondition
  int32_t subConditionCounter = 0;
  HashTable<Etype> numSymbolsConditions;  // number text -> NumSymbolsCondition
  int32_t numSymbolsCounter = 0;
  int32_t generationCancelled = 0;
  int32_t inLoopCondition = 0;
  EvalContext* ownerContext = nullptr;
  LinkList* usedCustomFormulas = nullptr;
  int32_t verifyMode = 0;
  int32_t verifyFailureKind = 0;  // 1 a sector, 2 a symbol was not found
  char verifyFailureName[kErrorTextSize] = {};
  HashTable<Etype> verifiedSectors;
  HashTable<Etype> verifiedSymbols;
  int32_t upperCaseConjunction = 0;
  int32_t prevAllowed = 0;
  double prevValue = 0;
  // The Volume Multiplication Factor (GetVolumeFactor), read when a formula set starts
  // (operations 0 and 2 of ManageEvalContext) so that no bar reads the setting.
  double volumeFactor = 1;

  // Kept beside `symbol` for the caller that made the context (its list of symbols) and three
  // further words of that caller; child contexts take all four from their parent.
  void* symbolList = nullptr;
  intptr_t makerWords[3] = {};

  // Passes. A reload of the formula calls (operations 6 and 7 of ManagePriceSourceItems) and a
  // compilation each run as one pass with a number of its own. A sub-condition's context that
  // was recomputed in the pass its parent runs now, over the prices the parent reads now, is not
  // recomputed again when a built-in reads it (PrepareSubConditionContext): each nested
  // condition is recomputed once per symbol, not once for every level above it.
  uint64_t pass = 0;                         // the pass this context runs now; 0 outside one
  uint64_t recomputedInPass = 0;             // the parent's pass that last recomputed this context
  const Prices* recomputedPrices = nullptr;  // over these prices
  int32_t recomputedBars = 0;                // and this many bars of the symbol
};

// ---- The three pool managers ----

// 0 initialise, 1 free everything, 2 rewind, 3 next condition node (returned), 4 save the
// and/or links of the nodes in use, 5 restore them and reset the per-bar state. Null for every
// operation but 3 (and for 3 when a node cannot be made).
ConditionNode* ManageEvalContext(EvalContext* context, int op);
// 0 empty pool, 1 free all, 2 rewind, 3 next node (cleared but for its pool link, operator
// add). Null for other operations.
ExpressionNode* ManageExpressionNodes(EvalContext* context, int op);
// 0 empty pool, 1 free all, 2 rewind, 3 next item (cleared but for its pool link), 6 reload the
// formula calls for the current symbol, 7 the same in the sub-condition contexts first.
PriceSourceItem* ManagePriceSourceItems(EvalContext* context, int op);

// ---- Whole life cycle ----

// A constructed context after operation 0 of the three managers, or null when it cannot be had.
EvalContext* CreateEvalContext();
// Operation 1 of the three managers, the price caches of other symbols and sectors, destroy.
// Null is allowed.
void FreeEvalContext(EvalContext* context);
// Frees what the context holds from the data it read (other symbols' prices, sector series,
// sub-conditions, NumSymbols counts, loaded user libraries, verified names, the script formula
// cache, kept series shown in its slots) and keeps its pools, work series and buffers: a context
// kept for later work then reads everything afresh but allocates nothing again. Null is allowed.
void ReleaseContextData(EvalContext* context);
// A child context for a sub-condition: created, then given the parent's symbol, symbol list,
// prices, script variables, periodicity, date list, required date, NumSymbols mode, short
// trade flag, list of used custom formulas, maker words and a copy of every variable; its work series are sized for the
// symbol. Null when it cannot be had.
EvalContext* MakeChildContext(EvalContext* parent);
// After the child compiled its condition: its variables are cleared and a cancelled NumSymbols
// generation is handed up to the parent.
void FinishChildContext(EvalContext* parent, EvalContext* child);

// Makes a sub-condition's child context ready for the prices its parent reads now: its symbol
// and prices are the parent's, its work series hold `bars` cells, and its formula calls (and
// those of the conditions nested in it) are recomputed with operation 7 of
// ManagePriceSourceItems, unless they were recomputed over the same prices in the pass the
// parent runs now. 0, or 1 when the recomputation failed (the child's errorFlag and errorText
// say why).
[[nodiscard]] int PrepareSubConditionContext(EvalContext* parent, EvalContext* child, int32_t bars);
// Records that the child's formula calls were computed, over its present prices, in the pass
// its parent runs now (a sub-condition just compiled in run mode).
void MarkSubConditionComputed(EvalContext* parent, EvalContext* child);

// Runs a pass on the context for the life of the object (see EvalContext::pass); the context's
// earlier pass, if any, is put back at the end.
class ContextPass {
 public:
  explicit ContextPass(EvalContext* context);
  ~ContextPass();
  ContextPass(const ContextPass&) = delete;
  ContextPass& operator=(const ContextPass&) = delete;

 private:
  EvalContext* context_;
  uint64_t outer_;
};

// ---- Work series and buffers ----

// The cells a slot's readers see: the kept series shown in the slot (readKeptInPlace), else the
// slot's own work series; null for a slot out of range or not made yet.
inline const Values* WorkSeries(int32_t slot, const EvalContext* c) {
  if (slot < 0 || slot >= kWorkGlobalSlots) return nullptr;
  if (slot < c->keptSlotsEnd && c->keptCells[slot]) return c->keptCells[slot];
  return c->workGlobal[slot];
}
// Shows the kept series in the slot (see readKeptInPlace).
void ShowKeptSlot(EvalContext* context, int32_t slot, std::shared_ptr<const std::vector<Values>> kept);
// The slots from `first` up to (not including) `end` show their own work series again.
void ForgetKeptSlots(EvalContext* context, int32_t first = 0, int32_t end = kWorkGlobalSlots);

// When `bars` exceeds workGlobalLength: the length becomes `bars` and every existing work
// series (slot 0 up to the first null slot) is replaced by a new series of that length; the
// old contents are dropped. Otherwise nothing changes. 0, or 1 when a series cannot be had.
[[nodiscard]] int ResizeWorkGlobal(EvalContext* context, int32_t bars);
// Grow a buffer to at least `bars` bars (contents not kept). 0, or 1 when it cannot be had.
[[nodiscard]] int EnsurePriceBuffer(EvalContext* context, int32_t bars);
int EnsurePeriodBuffer(EvalContext* context, int32_t bars);
int EnsureSectorBuffer(EvalContext* context, int32_t bars);
// Every price-source item whose node is `from` gets `to`.
void RedirectPriceSources(EvalContext* context, ExpressionNode* from, ExpressionNode* to);

// Free every sub-condition's child context and clear the table; the counter becomes 0.
void FreeSubConditions(EvalContext* context);
// Free every NumSymbols condition's counts and clear the table; the counter becomes 0.
void FreeNumSymbolsConditions(EvalContext* context);

// Copies the text into errorText (cut to fit) and sets errorFlag.
void SetInterpreterError(const char* text, EvalContext* context);
// The same with a printf format.
void SetInterpreterErrorF(EvalContext* context, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// ---- The process-wide context ----

// Start-up: makes the process-wide context with a zeroed symbol of one bar. 0, or 1 when it
// cannot be had. A second call does nothing.
[[nodiscard]] int InitInterpreter();
// Shut-down: frees the process-wide context.
void ShutdownInterpreter();
// The process-wide context (null outside InitInterpreter ... ShutdownInterpreter). No
// evaluation uses it.
EvalContext* InterpreterContext();

}  // namespace mv
