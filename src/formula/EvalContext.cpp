/*
 * Creates, rewinds and frees evaluation contexts and the three pools each one holds (condition
 * nodes, expression nodes and price-source items), each a singly linked chain reused through a
 * head, a cursor and an in-use count, so that a rewind hands the same records out again without
 * allocating. CreateEvalContext runs operation 0 of the three managers, a new formula set runs
 * operation 2, NextPooled serves operation 3, and FreeEvalContext runs operation 1 before
 * deleting. The file also sizes the work series and price buffers, shows kept series in slots, and
 * reruns a symbol's formula calls. It skips sub-condition contexts already recomputed in the
 * running pass, and keeps one process-wide context under a mutex. Every failure is reported
 * through the context's errorText and errorFlag.
 */
#include "formula/EvalContext.h"

#include <algorithm>
#include <atomic>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "core/Numbers.h"
#include "core/TrackedAlloc.h"
#include "formula/BuiltinsCustom.h"
#include "formula/FormulaCall.h"
#include "formula/PriceSwitches.h"

namespace mv {

void EvalContext::EvalContextConstruct() {
  // The embedded tables are members and were constructed with the context; everything else
  // is set by operation 0 of the three managers.
}

// Runs from the destructor. symbolSlotIndex and sectorSlotIndex are cleared only here; the other
// tables may already be empty from operation 1.
void EvalContext::EvalContextDestroy() {
  HashTable<Etype>* tables[] = {&variables,        &operandCache,    &symbolSlotIndex, &sectorSlotIndex,
                                &libraryFormulas,  &libraryModules,  &libraryFunctions, &subConditions,
                                &numSymbolsConditions, &verifiedSectors, &verifiedSymbols};
  for (HashTable<Etype>* table : tables) table->HashTableClear();
}

void SetInterpreterError(const char* text, EvalContext* context) {
  // Copying through "%s" keeps a '%' in the text from being read as a format; null text gives an
  // empty errorText, and longer text is cut to 259 characters plus the terminator.
  std::snprintf(context->errorText, sizeof context->errorText, "%s", text ? text : "");
  context->errorFlag = 1;
}

void SetInterpreterErrorF(EvalContext* context, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // vsnprintf cuts the result to errorText's size, like SetInterpreterError.
  std::vsnprintf(context->errorText, sizeof context->errorText, format, args);
  va_end(args);
  context->errorFlag = 1;
}

// ---- Condition nodes ----

namespace {

// Operation 0: sets every per-job field to its empty state and allocates the sector indexes and
// two price buffers of kDefaultBufferBars (10000) bars each.
void InitialiseContext(EvalContext* c) {
  c->conditionHead = nullptr;
  c->conditionCursor = nullptr;
  c->conditionsInUse = 0;
  c->numSymbolsMode = 0;
  c->numSymbolsWindow = nullptr;
  for (SymbolSlot& slot : c->symbolSlots) slot = SymbolSlot{};
  c->symbolSlotsUsed = 0;
  for (SectorSlot& slot : c->sectorSlots) slot = SectorSlot{};
  c->sectorSlotsUsed = 0;
  c->symbolSwitchActive = c->sectorSwitchActive = c->periodSwitchActive = 0;
  c->symbolSwitchText[0] = c->sectorSwitchText[0] = c->periodSwitchText[0] = 0;
  c->periodSavedPrices = nullptr;
  c->periodSavedBarCount = 0;
  c->currentSector[0] = 0;
  c->stringKind = 0;
  c->entryPrice = c->highPrice = c->trailHigh = c->lowPrice = c->trailLow = 0;
  c->daysHeld = 0;
  c->symbol = nullptr;
  c->errorFlag = 0;
  c->errorText[0] = 0;
  c->currentBar = 0;
  c->prices = nullptr;
  c->callCounter = 0;
  c->periodicity = 0;
  c->dateList = nullptr;
  c->gtcPrice = 0;
  c->gtcFilled = c->evaluateAllBranches = c->gtcState = c->shortTrade = 0;
  c->tradeSettings = nullptr;
  c->requiredDate = 0;
  c->formulaCalled = 0;
  c->scriptVariables = nullptr;
  c->scriptFormulaCache = nullptr;
  c->calculationMode = 0;
  c->subConditionCounter = 0;
  c->numSymbolsCounter = 0;
  c->generationCancelled = 0;
  c->inLoopCondition = 0;
  c->ownerContext = nullptr;
  c->usedCustomFormulas = nullptr;
  c->verifyMode = c->verifyFailureKind = 0;
  c->verifyFailureName[0] = 0;
  c->upperCaseConjunction = 0;
  c->prevAllowed = 0;
  c->prevValue = 0;
  c->symbolList = nullptr;
  for (intptr_t& word : c->makerWords) word = 0;

  c->sectorIndexes = new (std::nothrow) SectorIndexes();
  CheckNewTracked(c->sectorIndexes);

  c->priceBufferCapacity = kDefaultBufferBars;
  c->periodBufferCapacity = kDefaultBufferBars;
  c->priceBuffer = static_cast<Prices*>(AllocTracked(sizeof(Prices) * kDefaultBufferBars));
  c->periodBuffer = static_cast<Prices*>(AllocTracked(sizeof(Prices) * kDefaultBufferBars));
  // A failed allocation records capacity 0, so the buffer's state never claims bars that do not
  // exist; EnsureBuffer then allocates on first use.
  if (!c->priceBuffer) c->priceBufferCapacity = 0;
  if (!c->periodBuffer) c->periodBufferCapacity = 0;
  c->sectorBuffer = nullptr;
  c->sectorBufferCapacity = 0;

  // The length is set while no series exists, so ResizeWorkGlobal does nothing for 10000 bars or
  // fewer and grows everything beyond that.
  c->workGlobalLength = kDefaultBufferBars;
  for (Values*& series : c->workGlobal) series = nullptr;
}

void ReleaseScriptFormulaCache(EvalContext* c) {
  if (c->ownerContext) return;  // the owner frees the shared cache
  // The pointer is nulled so that a second release, from RewindContext and then FreeContext, frees
  // nothing twice.
  FreeScriptFormulaCache(c->scriptFormulaCache);
  c->scriptFormulaCache = nullptr;
}

// Everything the context read from data that a later job may see otherwise: the verified
// sectors and symbols, the user libraries, sub-conditions, other symbols' conditions and the
// script cache.
namespace {
void ReleaseReadData(EvalContext* c) {
  c->verifiedSectors.HashTableClear();
  c->verifiedSymbols.HashTableClear();
  // The modules are unloaded while libraryModules still holds their handles; clearing the table
  // first would lose them.
  UnloadLibraryModules(c);
  c->libraryModules.HashTableClear();
  c->libraryFormulas.HashTableClear();
  c->libraryFunctions.HashTableClear();
  FreeSubConditions(c);
  FreeNumSymbolsConditions(c);
  ReleaseScriptFormulaCache(c);
}
}  // namespace

// Operation 1 of ManageEvalContext. Unlike a rewind it deletes the condition nodes, the buffers
// and the work series, then drops everything ReleaseReadData covers.
void FreeContext(EvalContext* c) {
  c->operandCache.HashTableClear();
  c->variables.HashTableClear();

  for (ConditionNode* node = c->conditionHead; node;) {
    // The next link is read before the node is deleted.
    ConditionNode* next = node->next;
    LinkListClear(node->andList);
    LinkListClear(node->orList);
    delete node;
    node = next;
  }
  c->conditionHead = c->conditionCursor = nullptr;
  c->conditionsInUse = 0;

  delete c->sectorIndexes;
  c->sectorIndexes = nullptr;
  FreeTracked(c->priceBuffer);
  FreeTracked(c->periodBuffer);
  FreeTracked(c->sectorBuffer);
  c->priceBuffer = c->periodBuffer = c->sectorBuffer = nullptr;
  c->priceBufferCapacity = c->periodBufferCapacity = c->sectorBufferCapacity = 0;

  ForgetKeptSlots(c);
  for (Values*& series : c->workGlobal) {
    // Work series are kept contiguous from slot 0 (ResizeWorkGlobal drops any after a failed
    // slot), so the first null slot ends them.
    if (!series) break;
    FreeTracked(series);
    series = nullptr;
  }

  ReleaseReadData(c);
}

// Operation 2: every condition node stays allocated, with its and/or lists emptied, and the cursor
// goes back to the head so NextPooled hands the same nodes out again. Work series, buffers and
// slots are left as they are.
void RewindContext(EvalContext* c) {
  ReleaseScriptFormulaCache(c);
  c->operandCache.HashTableClear();
  c->variables.HashTableClear();
  for (ConditionNode* node = c->conditionHead; node; node = node->next) {
    LinkListClear(node->andList);
    LinkListClear(node->orList);
  }
  c->conditionCursor = c->conditionHead;
  c->conditionsInUse = 0;
  c->evaluateAllBranches = 0;
  c->generationCancelled = 0;
  // A new formula set numbers its calls from the first work series again, so that equal
  // compilations reuse the same series instead of running out of them after a few hundred sets.
  c->callCounter = 0;
}

ConditionNode* NewConditionNode() {
  ConditionNode* node = new (std::nothrow) ConditionNode();
  CheckNewTracked(node);
  return node;
}

// Hands out the next record of a pool linked through `link`: the head after a rewind, then the
// record after the cursor, making one with `make` when the pool ends.
template <class Node, class Make>
Node* NextPooled(Node*& head, Node*& cursor, int32_t& inUse, Node* Node::*link, Make make) {
  // Example: a pool of three nodes after a rewind (inUse 0) gives the head, then the second and
  // third through the cursor's link, and on the fourth call appends a new node. When make fails,
  // null is returned and neither the cursor nor the count moves.
  Node* node = nullptr;
  if (!head) {
    node = make();
    if (!node) return nullptr;
    head = node;
  } else if (inUse == 0 || !cursor) {
    node = head;
  } else if (cursor->*link) {
    node = cursor->*link;
  } else {
    node = make();
    if (!node) return nullptr;
    cursor->*link = node;
  }
  cursor = node;
  ++inUse;
  return node;
}

}  // namespace

ConditionNode* ManageEvalContext(EvalContext* context, int op) {
  switch (op) {
    case kPoolInitialise:
      InitialiseContext(context);
      // The factor is read once per formula set, here and at operation 2, so no bar reads the
      // setting.
      context->volumeFactor = GetVolumeFactor();
      return nullptr;
    case kPoolFree:
      FreeContext(context);
      return nullptr;
    case kPoolRewind:
      RewindContext(context);
      context->volumeFactor = GetVolumeFactor();
      return nullptr;
    case kPoolNext: {
      ConditionNode* node = NextPooled(context->conditionHead, context->conditionCursor,
                                       context->conditionsInUse, &ConditionNode::next, NewConditionNode);
      if (node) ResetConditionNode(*node);
      return node;
    }
    // Only the first conditionsInUse nodes, the ones this compilation uses, are saved; pooled
    // nodes past them keep whatever links they held.
    case kConditionsSave: {
      ConditionNode* node = context->conditionHead;
      for (int32_t i = 0; node && i < context->conditionsInUse; ++i, node = node->next) {
        node->savedAndNext = node->andNext;
        node->savedOrNext = node->orNext;
      }
      return nullptr;
    }
    // Operation 5, run per bar: links are put back as saved, each node's cached result and bar
    // markers are reset, and the GTC order state starts empty.
    case kConditionsRestore: {
      ConditionNode* node = context->conditionHead;
      for (int32_t i = 0; node && i < context->conditionsInUse; ++i, node = node->next) {
        node->andNext = node->savedAndNext;
        node->orNext = node->savedOrNext;
        node->cachedResult = -1;
        node->barMarkers[0] = node->barMarkers[1] = node->barMarkers[2] = 0;
      }
      context->gtcFilled = 0;
      context->gtcPrice = 0;
      context->gtcState = 0;
      return nullptr;
    }
    default:
      return nullptr;
  }
}

// ---- Expression nodes ----

namespace {

ExpressionNode* NewExpressionNode() {
  auto* node = static_cast<ExpressionNode*>(AllocTracked(sizeof(ExpressionNode)));
  // Zeroing gives a new node a null poolLink, which NextPooled reads to decide that the pool ends
  // here and a node must be appended.
  if (node) std::memset(node, 0, sizeof *node);
  return node;
}

PriceSourceItem* NewPriceSourceItem() {
  auto* item = static_cast<PriceSourceItem*>(AllocTracked(sizeof(PriceSourceItem)));
  if (item) std::memset(item, 0, sizeof *item);
  return item;
}

template <class Node>
void FreePool(Node*& head, Node*& cursor, int32_t& inUse, Node* Node::*link) {
  // The link is read before the record is freed.
  for (Node* node = head; node;) {
    Node* next = node->*link;
    FreeTracked(node);
    node = next;
  }
  head = cursor = nullptr;
  inUse = 0;
}

}  // namespace

ExpressionNode* ManageExpressionNodes(EvalContext* context, int op) {
  switch (op) {
    case kPoolInitialise:
      context->expressionHead = context->expressionCursor = nullptr;
      context->expressionsInUse = 0;
      return nullptr;
    case kPoolFree:
      FreePool(context->expressionHead, context->expressionCursor, context->expressionsInUse,
               &ExpressionNode::poolLink);
      return nullptr;
    case kPoolRewind:
      context->expressionCursor = context->expressionHead;
      context->expressionsInUse = 0;
      // seriesKeys is keyed by node address, and after a rewind the same nodes are handed out for
      // other calls, so old keys would attach to the wrong calls.
      context->seriesKeys.clear();
      return nullptr;
    case kPoolNext: {
      ExpressionNode* node = NextPooled(context->expressionHead, context->expressionCursor,
                                        context->expressionsInUse, &ExpressionNode::poolLink, NewExpressionNode);
      if (!node) return nullptr;
      ExpressionNode* link = node->poolLink;
      // A node taken from the pool drops the key of the call it held before, for the same reason.
      if (!context->seriesKeys.empty()) context->seriesKeys.erase(node);
      // The memset would also clear poolLink and cut the pool's chain after this node, so the link
      // is saved above and put back.
      std::memset(node, 0, sizeof *node);
      node->poolLink = link;
      node->operation = kOperatorAdd;
      return node;
    }
    default:
      return nullptr;
  }
}

// ---- Price-source items and the reload for another symbol ----

namespace {

// Reruns the formula calls for the current symbol in three stages: the work series are grown to
// its bars, the sub-condition contexts are optionally recomputed, then each price-source item in
// use is called in pool order under its switches. The first failure stops the reload with
// errorFlag set.
void ReloadSources(EvalContext* c, int withSubConditions) {
  // Work series must hold the symbol's bars before any call rewrites them.
  if (c->symbol && ResizeWorkGlobal(c, c->symbol->barCount)) {
    SetInterpreterError("WorkGlobal indexing error.  Please let the developers know of this error.", c);
    return;
  }
  // One pass number for the whole reload, so a sub-condition recomputed here is not recomputed
  // again when a built-in reads it during the same reload.
  const ContextPass pass(c);
  if (withSubConditions) {
    int32_t position = 0, end = 0;
    for (HashCell<Etype>* cell = c->subConditions.HashTableNext(position, end); !end;
         cell = c->subConditions.HashTableNext(position, end)) {
      auto* sub = static_cast<SubCondition*>(cell->payload);
      if (!sub || !sub->context) continue;
      EvalContext* child = sub->context;
      if (PrepareSubConditionContext(c, child, c->symbol ? c->symbol->barCount : 0)) {
        // A sub-condition that cannot be recomputed leaves its series stale: the reload fails.
        SetInterpreterError(child->errorText, c);
        return;
      }
    }
  }
  char failure[kErrorTextSize];
  PriceSourceItem* item = c->sourceHead;
  for (int32_t i = 0; item && i < c->sourcesInUse; ++i, item = item->next) {
    SwitchedPrices saved;
    int failed = 0;
    if (item->symbolSwitch) failed = ApplySymbolSwitch(c, item->symbolText, saved);
    if (!failed && item->periodSwitch) failed = ApplyPeriodSwitch(c, item->periodText, saved);
    if (!failed && item->sectorSwitch) failed = ApplySectorSwitch(c, item->sectorText, !withSubConditions, saved);
    if (!failed && item->node) {
      // The call writes into the work series slot it was given when compiled, not the next free
      // ordinal.
      c->callCounter = item->node->seriesSlot;
      failure[0] = 0;
      // The failure is in the context's errorText and errorFlag, which the caller reads.
      (void)CallFormula(item->node, item->mode, failure, c);
    }
    // The switches are undone before the failure check, so the context's prices are put back even
    // when a switch or the call failed.
    UndoPriceSwitches(c, saved);
    if (failed || c->errorFlag) return;
  }
}

// Shared by every thread's contexts, so pass numbers never repeat across contexts; the +1 in
// ContextPass makes the first pass 1 and leaves 0 for outside a pass.
std::atomic<uint64_t> lastPass{0};

}  // namespace

// The earlier pass is saved so that nested passes (a reload inside a compilation) put the outer
// number back when they end.
ContextPass::ContextPass(EvalContext* context) : context_(context), outer_(context->pass) {
  context->pass = lastPass.fetch_add(1, std::memory_order_relaxed) + 1;
}

ContextPass::~ContextPass() { context_->pass = outer_; }

int PrepareSubConditionContext(EvalContext* parent, EvalContext* child, int32_t bars) {
  child->symbol = parent->symbol;
  child->prices = parent->prices;
  const int32_t symbolBars = parent->symbol ? parent->symbol->barCount : 0;
  // The length before the resize: a resize that grew it replaced the series, so the skip test
  // below fails and the child is recomputed. Example: length 10000, bars 12000, giving a recompute
  // even within the same pass.
  const int32_t length = child->workGlobalLength;
  if (ResizeWorkGlobal(child, bars)) {
    SetInterpreterError("WorkGlobal indexing error.  Please let the developers know of this error.", child);
    // recomputedInPass 0 never matches a running pass, which is never 0, so the next call
    // recomputes.
    child->recomputedInPass = 0;
    return 1;
  }
  // Cleared before the skip test, so a child skipped as up to date reports no stale error.
  child->errorFlag = 0;
  // Series replaced by a longer length lost their contents: they are recomputed whatever the pass.
  if (parent->pass != 0 && child->recomputedInPass == parent->pass && child->recomputedPrices == child->prices &&
      child->recomputedBars == symbolBars && child->workGlobalLength == length) {
    return 0;
  }
  ManagePriceSourceItems(child, kSourcesReloadWithSubConditions);
  if (child->errorFlag) {
    child->recomputedInPass = 0;
    return 1;
  }
  MarkSubConditionComputed(parent, child);
  return 0;
}

// The child's symbol is the parent's (set in PrepareSubConditionContext), so the bars recorded
// here match what the skip test compares with.
void MarkSubConditionComputed(EvalContext* parent, EvalContext* child) {
  child->recomputedInPass = parent->pass;
  child->recomputedPrices = child->prices;
  child->recomputedBars = child->symbol ? child->symbol->barCount : 0;
}

PriceSourceItem* ManagePriceSourceItems(EvalContext* context, int op) {
  switch (op) {
    case kPoolInitialise:
      context->sourceHead = context->sourceCursor = nullptr;
      context->sourcesInUse = 0;
      return nullptr;
    case kPoolFree:
      FreePool(context->sourceHead, context->sourceCursor, context->sourcesInUse, &PriceSourceItem::next);
      return nullptr;
    case kPoolRewind:
      context->sourceCursor = context->sourceHead;
      context->sourcesInUse = 0;
      return nullptr;
    case kPoolNext: {
      PriceSourceItem* item = NextPooled(context->sourceHead, context->sourceCursor, context->sourcesInUse,
                                         &PriceSourceItem::next, NewPriceSourceItem);
      if (!item) return nullptr;
      // As for expression nodes, the pool link survives the clearing.
      PriceSourceItem* link = item->next;
      std::memset(item, 0, sizeof *item);
      item->next = link;
      return item;
    }
    case kSourcesReload:
      ReloadSources(context, 0);
      return nullptr;
    case kSourcesReloadWithSubConditions:
      ReloadSources(context, 1);
      return nullptr;
    default:
      return nullptr;
  }
}

// ---- Whole life cycle ----

EvalContext* CreateEvalContext() {
  EvalContext* context = new (std::nothrow) EvalContext();
  CheckNewTracked(context);
  if (!context) return nullptr;
  // The three managers are initialised before any pool or buffer is used; a null context stops
  // before them.
  ManageEvalContext(context, kPoolInitialise);
  ManageExpressionNodes(context, kPoolInitialise);
  ManagePriceSourceItems(context, kPoolInitialise);
  return context;
}

// Besides the pools it frees the symbol price and sector series caches, which operation 1 does not
// touch.
void FreeEvalContext(EvalContext* context) {
  if (!context) return;
  ManageEvalContext(context, kPoolFree);
  ManageExpressionNodes(context, kPoolFree);
  ManagePriceSourceItems(context, kPoolFree);
  FreeSymbolPriceCache(context);
  FreeSectorSeriesCache(context);
  delete context;
}

void ReleaseContextData(EvalContext* context) {
  if (!context) return;
  // Kept series are forgotten before the caches they came from are freed, so no slot still shows
  // them afterwards.
  ForgetKeptSlots(context);  // the kept series belong to the data read
  FreeSymbolPriceCache(context);
  FreeSectorSeriesCache(context);
  ReleaseReadData(context);
}

// The child starts empty, as CreateEvalContext leaves it, and takes its parent's run state field
// by field. Variables are copied entry by entry into the child's own table.
EvalContext* MakeChildContext(EvalContext* parent) {
  EvalContext* child = CreateEvalContext();
  if (!child) return nullptr;
  child->symbol = parent->symbol;
  child->symbolList = parent->symbolList;
  child->prices = parent->prices;
  child->scriptVariables = parent->scriptVariables;
  child->periodicity = parent->periodicity;
  child->dateList = parent->dateList;
  child->requiredDate = parent->requiredDate;
  child->numSymbolsMode = parent->numSymbolsMode;
  child->shortTrade = parent->shortTrade;
  child->usedCustomFormulas = parent->usedCustomFormulas;
  for (int i = 0; i < 3; ++i) child->makerWords[i] = parent->makerWords[i];

  int32_t position = 0, end = 0;
  for (HashCell<Etype>* cell = parent->variables.HashTableNext(position, end); !end;
       cell = parent->variables.HashTableNext(position, end)) {
    Etype entry;
    EtypeSetKey(entry, cell->key);
    EtypeSetPayload(entry, cell->payload, sizeof(VariableValue));
    // When the key or payload cannot be set, or the insert fails, whatever was set for the entry
    // is freed and that variable is left out of the child.
    if (!entry.key || !entry.payload || !child->variables.HashTableInsert(entry)) {
      EtypeFreeKey(entry);
      EtypeFreePayload(entry);
    }
  }
  // A work series that cannot be had fails the evaluation that needs it.
  if (child->symbol) (void)ResizeWorkGlobal(child, child->symbol->barCount);
  return child;
}

void FinishChildContext(EvalContext* parent, EvalContext* child) {
  child->variables.HashTableClear();
  // Only a cancelled generation is handed up; a child that was not cancelled leaves the parent's
  // flag as it is.
  if (child->generationCancelled) parent->generationCancelled = child->generationCancelled;
}

// ---- Work series and buffers ----

void ShowKeptSlot(EvalContext* context, int32_t slot, std::shared_ptr<const std::vector<Values>> kept) {
  // keptCells points into the kept vector and keptHeld shares ownership of it, so those cells stay
  // valid as long as the slot shows them.
  context->keptCells[slot] = kept->data();
  context->keptHeld[slot] = std::move(kept);
  context->keptSlotsEnd = std::max(context->keptSlotsEnd, slot + 1);
}

// Example: slots 3 and 7 shown with keptSlotsEnd 8; forgetting 7 to 8 clears slot 7, and the end
// then comes down past the empty slots 7, 6, 5 and 4 to 4, since slot 3 still shows kept cells.
void ForgetKeptSlots(EvalContext* context, int32_t first, int32_t end) {
  end = std::min(end, context->keptSlotsEnd);
  for (int32_t slot = std::max(first, 0); slot < end; ++slot) {
    if (!context->keptCells[slot]) continue;
    context->keptCells[slot] = nullptr;
    context->keptHeld[slot].reset();
  }
  // The end comes down over the slots that show nothing now.
  while (context->keptSlotsEnd > 0 && !context->keptCells[context->keptSlotsEnd - 1]) --context->keptSlotsEnd;
}

// Example: length 10000, five series in slots 0 to 4, bars 12000. The length becomes 12000 first;
// if slot 2's allocation fails, slots 3 and 4 are freed below, slots 0 and 1 hold 12000 cells, and
// 1 is returned.
int ResizeWorkGlobal(EvalContext* context, int32_t bars) {
  if (bars <= context->workGlobalLength) return 0;
  // Kept views are dropped first, so that after the resize every slot reads its own series of the
  // new length.
  ForgetKeptSlots(context);
  context->workGlobalLength = bars;
  int failed = 0;
  for (Values*& series : context->workGlobal) {
    if (!series) break;
    FreeTracked(series);
    series = static_cast<Values*>(AllocTracked(sizeof(Values) * static_cast<size_t>(bars)));
    if (!series) {
      failed = 1;
      break;
    }
  }
  if (failed) {
    // Slots after the one that failed still hold series of the old length: drop them, so that
    // every series left is as long as workGlobalLength says.
    bool after = false;
    for (Values*& series : context->workGlobal) {
      if (!series && !after) {
        after = true;
        continue;
      }
      if (after && series) {
        FreeTracked(series);
        series = nullptr;
      }
    }
  }
  return failed;
}

namespace {

int EnsureBuffer(Prices*& buffer, int32_t& capacity, int32_t bars) {
  // Buffers only grow. A larger request frees the old buffer before allocating, so on failure the
  // buffer is null with capacity 0, not the old one. Example: capacity 10000, 12000 bars asked.
  if (bars <= capacity && buffer) return 0;
  FreeTracked(buffer);
  buffer = static_cast<Prices*>(AllocTracked(sizeof(Prices) * static_cast<size_t>(bars)));
  capacity = buffer ? bars : 0;
  return buffer ? 0 : 1;
}

}  // namespace

int EnsurePriceBuffer(EvalContext* context, int32_t bars) {
  return EnsureBuffer(context->priceBuffer, context->priceBufferCapacity, bars);
}

int EnsurePeriodBuffer(EvalContext* context, int32_t bars) {
  return EnsureBuffer(context->periodBuffer, context->periodBufferCapacity, bars);
}

int EnsureSectorBuffer(EvalContext* context, int32_t bars) {
  return EnsureBuffer(context->sectorBuffer, context->sectorBufferCapacity, bars);
}

void RedirectPriceSources(EvalContext* context, ExpressionNode* from, ExpressionNode* to) {
  // The whole chain is walked, past sourcesInUse, so pooled items left from earlier compilations
  // are redirected too.
  for (PriceSourceItem* item = context->sourceHead; item; item = item->next) {
    if (item->node == from) item->node = to;
  }
}

void FreeSubConditions(EvalContext* context) {
  int32_t position = 0, end = 0;
  for (HashCell<Etype>* cell = context->subConditions.HashTableNext(position, end); !end;
       cell = context->subConditions.HashTableNext(position, end)) {
    auto* sub = static_cast<SubCondition*>(cell->payload);
    if (sub) {
      // FreeEvalContext frees the child's own sub-conditions in turn, so nested conditions are
      // freed at every depth.
      FreeEvalContext(sub->context);
      sub->context = nullptr;
    }
  }
  context->subConditions.HashTableClear();
  context->subConditionCounter = 0;
}

void FreeNumSymbolsConditions(EvalContext* context) {
  int32_t position = 0, end = 0;
  for (HashCell<Etype>* cell = context->numSymbolsConditions.HashTableNext(position, end); !end;
       cell = context->numSymbolsConditions.HashTableNext(position, end)) {
    auto* condition = static_cast<NumSymbolsCondition*>(cell->payload);
    if (condition) {
      FreeTracked(condition->counts);
      condition->counts = nullptr;
    }
  }
  context->numSymbolsConditions.HashTableClear();
  context->numSymbolsCounter = 0;
}

// ---- The process-wide context ----

namespace {

std::mutex& InterpreterMutex() {
  // A function-local static is made on first use, so the mutex exists before the first
  // InitInterpreter call, whatever the order of start-up.
  static std::mutex mutex;
  return mutex;
}
EvalContext* gInterpreterContext = nullptr;
RunSymbol gInterpreterSymbol;

}  // namespace

int InitInterpreter() {
  std::lock_guard<std::mutex> hold(InterpreterMutex());
  if (gInterpreterContext) return 0;
  gInterpreterContext = CreateEvalContext();
  if (!gInterpreterContext) return 1;
  gInterpreterSymbol = RunSymbol{};
  // One bar, so code reading the symbol's bar count sees a symbol of one bar rather than none.
  gInterpreterSymbol.barCount = 1;
  gInterpreterContext->symbol = &gInterpreterSymbol;
  return 0;
}

void ShutdownInterpreter() {
  std::lock_guard<std::mutex> hold(InterpreterMutex());
  if (!gInterpreterContext) return;
  ManageEvalContext(gInterpreterContext, kPoolFree);
  ManageExpressionNodes(gInterpreterContext, kPoolFree);
  ManagePriceSourceItems(gInterpreterContext, kPoolFree);
  delete gInterpreterContext;
  // Nulled so that a later InitInterpreter makes a new context instead of returning at once.
  gInterpreterContext = nullptr;
}

EvalContext* InterpreterContext() { return gInterpreterContext; }

}  // namespace mv
