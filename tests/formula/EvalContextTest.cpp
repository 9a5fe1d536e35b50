// The life cycle of an evaluation context: the three pools and their rewinds, saving and
// restoring the condition links, work series and buffers, child contexts, the reload for a new
// symbol, and the process-wide context.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "formula/BuiltinsCustom.h"
#include "formula/FormulaIds.h"
#include "formula/Scripts.h"
#include "FormulaFixture.h"
#include "support/AllocFaults.h"
#include "support/TestDataFolder.h"

namespace mv {
namespace {

using test::FormulaFixture;

// Walks next from the head and counts every record in the pool, whether it is in use or not. A
// null head gives 0.
int PoolLength(const ConditionNode* head) {
  int n = 0;
  for (; head; head = head->next) ++n;
  return n;
}

// Adds nothing to FormulaFixture; the tests drive the context's pools, buffers and tables
// directly.
class EvalContextTest : public FormulaFixture {};

// A fresh context has work series and both buffers sized for 10000 records. Its buffers and sector
// indexes exist, but no work series is allocated. All three pools are empty until the first
// request.
TEST_F(EvalContextTest, InitialisationGivesBuffersAndNoWorkSeries) {
  EXPECT_EQ(context->workGlobalLength, 10000);
  EXPECT_EQ(context->priceBufferCapacity, 10000);
  EXPECT_EQ(context->periodBufferCapacity, 10000);
  EXPECT_NE(context->priceBuffer, nullptr);
  EXPECT_NE(context->periodBuffer, nullptr);
  EXPECT_NE(context->sectorIndexes, nullptr);
  for (Values* series : context->workGlobal) EXPECT_EQ(series, nullptr);
  EXPECT_EQ(context->conditionHead, nullptr);
  EXPECT_EQ(context->expressionHead, nullptr);
  EXPECT_EQ(context->sourceHead, nullptr);
}

// The first round takes four nodes and dirties every field a rewind has to clear, including a
// self-linked andNext and an entry in each list. Each later round must hand back the same four
// nodes in the same order, fully reset, with no allocation request.
TEST_F(EvalContextTest, RewindHandsOutTheSameConditionNodesInTheSameOrderWithoutAllocating) {
  std::vector<ConditionNode*> first;
  for (int i = 0; i < 4; ++i) {
    ConditionNode* node = ManageEvalContext(context, kPoolNext);
    ASSERT_NE(node, nullptr);
    std::snprintf(node->text, sizeof node->text, "close > %d", i);
    node->comparison = kCompareAbove;
    ConditionNode* child = node;
    // LinkListAppend returns false on success here, which is why the appends are checked with
    // EXPECT_FALSE.
    EXPECT_FALSE(LinkListAppend(node->andList, &child, sizeof child));
    EXPECT_FALSE(LinkListAppend(node->orList, &child, sizeof child));
    node->andNext = node;
    first.push_back(node);
  }
  EXPECT_EQ(context->conditionsInUse, 4);
  EXPECT_EQ(first[0], context->conditionHead);

  // Three rounds show that repeated rewinds neither lose nor add pool records; the pool stays at
  // four.
  for (int round = 0; round < 3; ++round) {
    ManageEvalContext(context, kPoolRewind);
    EXPECT_EQ(context->conditionsInUse, 0);
    test::FailingAllocations allocations;
    for (int i = 0; i < 4; ++i) {
      ConditionNode* node = ManageEvalContext(context, kPoolNext);
      ASSERT_EQ(node, first[static_cast<size_t>(i)]) << "node " << i << " of round " << round;
      EXPECT_STREQ(node->text, "");
      EXPECT_EQ(node->comparison, 0);
      EXPECT_EQ(node->andNext, nullptr);
      EXPECT_EQ(node->cachedResult, -1);
      EXPECT_EQ(LinkListFirst(node->andList), nullptr);
      EXPECT_EQ(LinkListFirst(node->orList), nullptr);
    }
    EXPECT_EQ(allocations.Requests(), 0u);
    EXPECT_EQ(PoolLength(context->conditionHead), 4);
  }
  // A fifth node grows the pool by one.
  EXPECT_NE(ManageEvalContext(context, kPoolNext), nullptr);
  EXPECT_EQ(PoolLength(context->conditionHead), 5);
}

// Besides resetting the condition nodes, a rewind empties the variable table, clears both branch
// flags and leaves the context without a script cache pointer.
TEST_F(EvalContextTest, RewindEmptiesTheTablesAndTheBranchFlags) {
  Etype entry;
  EtypeSetKey(entry, "a1");
  VariableValue value{kTypeInteger, 5};
  EtypeSetPayload(entry, &value, sizeof value);
  ASSERT_EQ(context->variables.HashTableInsert(entry), 1);
  context->evaluateAllBranches = 1;
  context->generationCancelled = 1;
  context->scriptFormulaCache = new HashTable<Etype>();
  ManageEvalContext(context, kPoolRewind);
  context->variables.HashTableFind("a1");
  EXPECT_FALSE(context->variables.HashTableWasFound());
  EXPECT_EQ(context->evaluateAllBranches, 0);
  EXPECT_EQ(context->generationCancelled, 0);
  EXPECT_EQ(context->scriptFormulaCache, nullptr);
}

// kConditionsSave records the andNext and orNext links of the nodes in use. kConditionsRestore
// puts those links back and clears the per-bar state: cachedResult goes to -1, the bar markers and
// the three gtc fields go to 0.
TEST_F(EvalContextTest, SaveAndRestoreTheLinksOfTheNodesInUse) {
  ConditionNode* a = ManageEvalContext(context, kPoolNext);
  ConditionNode* b = ManageEvalContext(context, kPoolNext);
  ConditionNode* c = ManageEvalContext(context, kPoolNext);
  a->andNext = b;
  a->orNext = c;
  b->orNext = c;
  ManageEvalContext(context, kConditionsSave);

  // The evaluation of a bar moves links and leaves per-bar state behind.
  a->andNext = nullptr;
  a->orNext = a;
  b->orNext = nullptr;
  for (ConditionNode* n : {a, b, c}) {
    n->cachedResult = 1;
    n->barMarkers[0] = n->barMarkers[1] = n->barMarkers[2] = 7;
  }
  context->gtcFilled = 1;
  context->gtcPrice = 12.5;
  context->gtcState = 3;

  ManageEvalContext(context, kConditionsRestore);
  EXPECT_EQ(a->andNext, b);
  EXPECT_EQ(a->orNext, c);
  EXPECT_EQ(b->orNext, c);
  for (ConditionNode* n : {a, b, c}) {
    EXPECT_EQ(n->cachedResult, -1);
    EXPECT_EQ(n->barMarkers[0] + n->barMarkers[1] + n->barMarkers[2], 0);
  }
  EXPECT_EQ(context->gtcFilled, 0);
  EXPECT_EQ(context->gtcPrice, 0);
  EXPECT_EQ(context->gtcState, 0);
}

// After the rewind only a is in use again. A restore touches only the nodes in use, so b keeps the
// cachedResult of 1 set afterwards.
TEST_F(EvalContextTest, NodesBeyondThoseInUseAreNotRestored) {
  ConditionNode* a = ManageEvalContext(context, kPoolNext);
  ConditionNode* b = ManageEvalContext(context, kPoolNext);
  ManageEvalContext(context, kPoolRewind);
  ASSERT_EQ(ManageEvalContext(context, kPoolNext), a);
  b->cachedResult = 1;
  ManageEvalContext(context, kConditionsRestore);
  EXPECT_EQ(a->cachedResult, -1);
  EXPECT_EQ(b->cachedResult, 1);
}

// Both pools hand back their records in the original order after a rewind, without allocating.
// Every caller-visible field is cleared, but the pool links that chain the records survive.
TEST_F(EvalContextTest, ExpressionNodesAndSourceItemsAreReusedInOrder) {
  std::vector<ExpressionNode*> nodes;
  std::vector<PriceSourceItem*> items;
  for (int i = 0; i < 3; ++i) {
    ExpressionNode* node = ManageExpressionNodes(context, kPoolNext);
    node->operation = kOperatorDivide;
    node->negate = 1;
    std::strcpy(node->customName, "MyFormula");
    node->formulaId = 99;
    nodes.push_back(node);
    PriceSourceItem* item = ManagePriceSourceItems(context, kPoolNext);
    item->node = node;
    item->symbolSwitch = 1;
    std::strcpy(item->symbolText, "IBM");
    items.push_back(item);
  }
  EXPECT_EQ(context->expressionsInUse, 3);
  EXPECT_EQ(context->sourcesInUse, 3);

  ManageExpressionNodes(context, kPoolRewind);
  ManagePriceSourceItems(context, kPoolRewind);
  test::FailingAllocations allocations;
  for (int i = 0; i < 3; ++i) {
    ExpressionNode* node = ManageExpressionNodes(context, kPoolNext);
    ASSERT_EQ(node, nodes[static_cast<size_t>(i)]);
    EXPECT_EQ(node->operation, kOperatorAdd);
    EXPECT_EQ(node->negate, 0);
    EXPECT_STREQ(node->customName, "");
    EXPECT_EQ(node->formulaId, 0);
    PriceSourceItem* item = ManagePriceSourceItems(context, kPoolNext);
    ASSERT_EQ(item, items[static_cast<size_t>(i)]);
    EXPECT_EQ(item->node, nullptr);
    EXPECT_EQ(item->symbolSwitch, 0);
    EXPECT_STREQ(item->symbolText, "");
  }
  EXPECT_EQ(allocations.Requests(), 0u);
  // Pool links survive the clearing: the pools still hold three records each.
  EXPECT_EQ(nodes[0]->poolLink, nodes[1]);
  EXPECT_EQ(items[1]->next, items[2]);
  EXPECT_EQ(ManageExpressionNodes(context, 17), nullptr);
}

// Only the items whose node is from are moved to to; the item pointing at other keeps its node.
TEST_F(EvalContextTest, RedirectPriceSourcesMovesEveryItemOfTheNode) {
  ExpressionNode* from = ManageExpressionNodes(context, kPoolNext);
  ExpressionNode* to = ManageExpressionNodes(context, kPoolNext);
  ExpressionNode* other = ManageExpressionNodes(context, kPoolNext);
  PriceSourceItem* a = ManagePriceSourceItems(context, kPoolNext);
  PriceSourceItem* b = ManagePriceSourceItems(context, kPoolNext);
  PriceSourceItem* c = ManagePriceSourceItems(context, kPoolNext);
  a->node = from;
  b->node = other;
  c->node = from;
  RedirectPriceSources(context, from, to);
  EXPECT_EQ(a->node, to);
  EXPECT_EQ(b->node, other);
  EXPECT_EQ(c->node, to);
}

// Compiling one wlr call with ordinal 0 creates slots 0 to 10. before keeps twelve pointers,
// including the null slot 11, so the comparison also shows that slot 11 was not filled.
TEST_F(EvalContextTest, ResizeWorkGlobalOnlyGrows) {
  UseBars(test::RandomWalkBars(50, 1));
  ASSERT_EQ(Compute(Call(kFormulaWlr, Integer(5))), 0);  // makes slots 0 to 10
  Values* before[12];
  std::memcpy(before, context->workGlobal, sizeof before);

  {
    // FailingAllocations counts allocation requests. Asking for the current length or for less
    // must make none and keep every pointer.
    test::FailingAllocations allocations;
    EXPECT_EQ(ResizeWorkGlobal(context, 10000), 0);
    EXPECT_EQ(ResizeWorkGlobal(context, 20), 0);
    EXPECT_EQ(allocations.Requests(), 0u);
  }
  EXPECT_EQ(context->workGlobalLength, 10000);
  EXPECT_EQ(std::memcmp(before, context->workGlobal, sizeof before), 0);

  // Growing to 12000 reallocates each existing series, one request per slot: 11 for slots 0 to 10.
  // Empty slots are left empty.
  test::FailingAllocations allocations;
  EXPECT_EQ(ResizeWorkGlobal(context, 12000), 0);
  EXPECT_EQ(context->workGlobalLength, 12000);
  // Every existing series (slots 0 to 10) was replaced; slot 11 stays empty.
  EXPECT_EQ(allocations.Requests(), 11u);
  for (int i = 0; i <= 10; ++i) {
    ASSERT_NE(context->workGlobal[i], nullptr);
    context->workGlobal[i][11999].value = 1;  // the new length is writable
  }
  EXPECT_EQ(context->workGlobal[11], nullptr);
}

// FailAfter(3) lets three allocations succeed and fails the fourth. The resize then returns 1 and
// keeps only the three series of the new length. Every later slot is null, so no slot holds an
// older, shorter series.
TEST_F(EvalContextTest, ResizeThatCannotAllocateLeavesNoShortSeriesBehind) {
  UseBars(test::RandomWalkBars(50, 1));
  ASSERT_EQ(Compute(Call(kFormulaWlr, Integer(5))), 0);
  test::FailingAllocations allocations;
  allocations.FailAfter(3);
  EXPECT_EQ(ResizeWorkGlobal(context, 15000), 1);
  // Three series of the new length remain; nothing after them.
  for (int i = 0; i < 3; ++i) EXPECT_NE(context->workGlobal[i], nullptr);
  for (int i = 3; i < kWorkGlobalSlots; ++i) EXPECT_EQ(context->workGlobal[i], nullptr) << i;
}

// A buffer that already holds enough records is kept (9000 is below 10000). A larger request grows
// the buffer to exactly the requested count, even by one record. The writes to the last index show
// that the new length is usable.
TEST_F(EvalContextTest, BuffersGrowOnlyWhenAsked) {
  Prices* buffer = context->priceBuffer;
  EXPECT_EQ(EnsurePriceBuffer(context, 9000), 0);
  EXPECT_EQ(context->priceBuffer, buffer);
  EXPECT_EQ(EnsurePriceBuffer(context, 15000), 0);
  EXPECT_EQ(context->priceBufferCapacity, 15000);
  context->priceBuffer[14999].close = 1;
  EXPECT_EQ(EnsurePeriodBuffer(context, 10001), 0);
  EXPECT_EQ(context->periodBufferCapacity, 10001);
  context->periodBuffer[10000].close = 1;
}

TEST_F(EvalContextTest, FreeingAContextThatSharesAScriptCacheLeavesTheCacheAlone) {
  auto* cache = new HashTable<Etype>();
  Etype entry;
  EtypeSetKey(entry, "myscript");
  // The payload of a cache entry is a compiled script that the owner's cache frees.
  CompiledScript* script = new CompiledScript;
  // The payload is the pointer itself, since sizeof script is the size of a pointer, so the table
  // stores the address of the compiled script.
  EtypeSetPayload(entry, &script, sizeof script);
  ASSERT_EQ(cache->HashTableInsert(entry), 1);
  context->scriptFormulaCache = cache;

  // The second context marks context as its owner and shares the same cache. Neither its rewind
  // nor its free may release the cache, and the entry must still be found afterwards.
  EvalContext* sharing = CreateEvalContext();
  ASSERT_NE(sharing, nullptr);
  sharing->ownerContext = context;
  sharing->scriptFormulaCache = cache;
  ManageEvalContext(sharing, kPoolRewind);  // a rewind leaves it alone too
  EXPECT_EQ(sharing->scriptFormulaCache, cache);
  FreeEvalContext(sharing);

  cache->HashTableFind("myscript");
  EXPECT_TRUE(cache->HashTableWasFound());
  // The owner frees it (the fixture's FreeEvalContext; AddressSanitizer checks it is freed once).
}

// 12000 bars make the parent's series longer than the 10000 default. A child length of 12000
// therefore shows that the child follows the parent's length.
TEST_F(EvalContextTest, ChildContextTakesTheParentsStateAndVariables) {
  UseBars(test::RandomWalkBars(12000, 3));
  TradeSettings settings;
  LinkList dates;
  context->periodicity = 1;
  context->dateList = &dates;
  context->requiredDate = 20240105;
  context->numSymbolsMode = 2;
  context->shortTrade = 1;
  context->makerWords[1] = 42;
  context->tradeSettings = &settings;
  Etype entry;
  EtypeSetKey(entry, "a1");
  VariableValue value{kTypeNumber, 2.5};
  EtypeSetPayload(entry, &value, sizeof value);
  ASSERT_EQ(context->variables.HashTableInsert(entry), 1);

  // The child copies the parent's symbol, prices, periodicity, date list, required date, modes and
  // maker words. It gets its own copy of each variable's payload at a different address, holding
  // the same value.
  EvalContext* child = MakeChildContext(context);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->symbol, &symbol);
  EXPECT_EQ(child->prices, context->prices);
  EXPECT_EQ(child->periodicity, 1);
  EXPECT_EQ(child->dateList, &dates);
  EXPECT_EQ(child->requiredDate, 20240105);
  EXPECT_EQ(child->numSymbolsMode, 2);
  EXPECT_EQ(child->shortTrade, 1);
  EXPECT_EQ(child->makerWords[1], 42);
  EXPECT_EQ(child->workGlobalLength, 12000);
  HashCell<Etype>* cell = child->variables.HashTableFind("a1");
  ASSERT_TRUE(child->variables.HashTableWasFound());
  EXPECT_NE(cell->payload, context->variables.HashTableFind("a1")->payload);  // its own copy
  EXPECT_EQ(static_cast<VariableValue*>(cell->payload)->value, 2.5);

  child->generationCancelled = 1;
  // FinishChildContext empties the child's variables and passes the child's generationCancelled
  // back to the parent.
  FinishChildContext(context, child);
  child->variables.HashTableFind("a1");
  EXPECT_FALSE(child->variables.HashTableWasFound());
  EXPECT_EQ(context->generationCancelled, 1);

  // Held as a sub-condition, the child is freed with the parent's sub-conditions.
  Etype sub;
  EtypeSetKey(sub, "1");
  SubCondition record{};
  record.context = child;
  std::strcpy(record.text, "close > open");
  EtypeSetPayload(sub, &record, sizeof record);
  ASSERT_EQ(context->subConditions.HashTableInsert(sub), 1);
  // The counter is set to match the single inserted entry. FreeSubConditions removes the entry,
  // frees the child it holds and sets the counter back to 0.
  context->subConditionCounter = 1;
  FreeSubConditions(context);
  EXPECT_EQ(context->subConditionCounter, 0);
  context->subConditions.HashTableFind("1");
  EXPECT_FALSE(context->subConditions.HashTableWasFound());
}

// The counts block comes from AllocTracked. FreeNumSymbolsConditions releases it along with the
// entry and resets the counter to 0.
TEST_F(EvalContextTest, FreeNumSymbolsConditionsFreesTheCounts) {
  Etype entry;
  EtypeSetKey(entry, "1");
  NumSymbolsCondition condition{};
  std::strcpy(condition.sectorName, "Tech");
  condition.counts = AllocTracked(64);
  condition.recordCount = 8;
  EtypeSetPayload(entry, &condition, sizeof condition);
  ASSERT_EQ(context->numSymbolsConditions.HashTableInsert(entry), 1);
  context->numSymbolsCounter = 1;
  FreeNumSymbolsConditions(context);
  EXPECT_EQ(context->numSymbolsCounter, 0);
  context->numSymbolsConditions.HashTableFind("1");
  EXPECT_FALSE(context->numSymbolsConditions.HashTableWasFound());
}

// Three compiled wlr calls; the reload for another symbol rewrites their series in place.
class ReloadTest : public FormulaFixture {
 protected:
  // A symbol switch looks for the other symbol's prices in the data folder.
  test::TestDataFolder data_;
  // Compiles wlr over 5, 9 and 14 days, which takes ordinals 0, 1 and 2. Each call gets a source
  // item in mode 1, so a reload knows which nodes to recompute.
  void CompileThree() {
    for (int n : {5, 9, 14}) {
      ExpressionNode* node = Call(kFormulaWlr, Integer(n));
      ASSERT_EQ(Compute(node), 0);
      PriceSourceItem* item = ManagePriceSourceItems(context, kPoolNext);
      item->node = node;
      item->mode = 1;
      nodes.push_back(node);
      items.push_back(item);
    }
  }
  // Reads the value of each bar of the current symbol from one slot, ignoring the valid byte.
  std::vector<double> Cells(int32_t slot) const {
    std::vector<double> out;
    for (int32_t i = 0; i < symbol.barCount; ++i) out.push_back(Series(slot)[i].value);
    return out;
  }
  std::vector<ExpressionNode*> nodes;
  std::vector<PriceSourceItem*> items;
};

// The reload recomputes each item into its own slot for the 250 bars of the next symbol. It makes
// no allocation, because 250 is below the series length, and it does not advance callCounter. Each
// slot must match wlr computed in a fresh context.
TEST_F(ReloadTest, ReloadRecomputesEveryCallIntoItsOwnSeriesWithoutAllocating) {
  UseBars(test::RandomWalkBars(300, 11));
  CompileThree();
  EXPECT_EQ(nodes[0]->seriesSlot, 0);
  EXPECT_EQ(nodes[1]->seriesSlot, 1);
  EXPECT_EQ(nodes[2]->seriesSlot, 2);
  EXPECT_EQ(context->callCounter, 3);

  const std::vector<Prices> second = test::RandomWalkBars(250, 12, 90.0);
  bars = second;  // the next symbol, read into the caller's buffer
  symbol.prices = bars.data();
  symbol.barCount = 250;
  context->prices = bars.data();
  test::FailingAllocations allocations;
  ManagePriceSourceItems(context, kSourcesReload);
  EXPECT_EQ(allocations.Requests(), 0u);
  EXPECT_EQ(context->errorFlag, 0);
  const int days[] = {5, 9, 14};
  for (int32_t slot = 0; slot < 3; ++slot) {
    EXPECT_EQ(Cells(slot), test::ValuesOf(test::WlrInFreshContext(second, days[slot]))) << slot;
  }
  EXPECT_EQ(context->callCounter, 3);
}

// The data folder has no prices for NOPRICES, so the reload stops at the first item. Slots 1 and 2
// keep their old values. The context returns to the symbol's own bars and its count of 300, with
// no switch active.
TEST_F(ReloadTest, ASymbolWithoutPricesStopsTheReloadAndUndoesTheSwitch) {
  UseBars(test::RandomWalkBars(300, 11));
  CompileThree();
  items[0]->symbolSwitch = 1;
  std::strcpy(items[0]->symbolText, "NOPRICES");
  const std::vector<double> second = Cells(1);
  const std::vector<double> third = Cells(2);

  bars = test::RandomWalkBars(300, 12, 90.0);
  context->prices = bars.data();
  ManagePriceSourceItems(context, kSourcesReload);
  EXPECT_EQ(context->errorFlag, 1);
  EXPECT_STREQ(context->errorText, "Unable to obtain prices for symbol NOPRICES");
  // The items after the failed one were not recomputed; the symbol's own bars are current again.
  EXPECT_EQ(Cells(1), second);
  EXPECT_EQ(Cells(2), third);
  EXPECT_EQ(context->prices, bars.data());
  EXPECT_EQ(symbol.barCount, 300);
  EXPECT_EQ(context->symbolSwitchActive, 0);
}

// The same sector failure gives two texts. A plain reload adds the rebuild hint; a reload with
// sub-conditions leaves it out. The flag is cleared between the two calls, so the second 1 comes
// from the second reload.
TEST_F(ReloadTest, SectorFailureTextsOfTheTwoReloads) {
  UseBars(test::RandomWalkBars(100, 5));
  CompileThree();
  items[0]->sectorSwitch = 1;
  std::strcpy(items[0]->sectorText, "Banks");
  ManagePriceSourceItems(context, kSourcesReload);
  EXPECT_STREQ(context->errorText,
               "Unable to obtain prices for sector Banks. Run \"File->Rebuild Sector Indexes\" menu.");
  context->errorFlag = 0;
  ManagePriceSourceItems(context, kSourcesReloadWithSubConditions);
  EXPECT_EQ(context->errorFlag, 1);
  EXPECT_STREQ(context->errorText, "Unable to obtain prices for sector Banks");
}

// The child has its own nodes and its own ordinal 0, and it is registered as sub-condition "1". A
// reload with sub-conditions must point the child at the next symbol and grow its series to 10500
// before recomputing.
TEST_F(ReloadTest, SubConditionContextsAreReloadedFirstForTheSameSymbol) {
  UseBars(test::RandomWalkBars(200, 21));
  EvalContext* child = MakeChildContext(context);
  ASSERT_NE(child, nullptr);
  ExpressionNode* node = ManageExpressionNodes(child, kPoolNext);
  ExpressionNode* days = ManageExpressionNodes(child, kPoolNext);
  days->kind = kNodeInteger;
  days->integerValue = 10;
  node->kind = kNodeFormula;
  node->formulaId = kFormulaWlr;
  node->params[0] = days;
  char text[kErrorTextSize];
  ASSERT_EQ(CallFormula(node, 1, text, child), 0);
  PriceSourceItem* item = ManagePriceSourceItems(child, kPoolNext);
  item->node = node;
  item->mode = 1;
  Etype sub;
  EtypeSetKey(sub, "1");
  SubCondition record{};
  record.context = child;
  EtypeSetPayload(sub, &record, sizeof record);
  ASSERT_EQ(context->subConditions.HashTableInsert(sub), 1);

  // The next symbol has more bars than the child's series: the reload sizes them first.
  std::vector<Prices> next = test::RandomWalkBars(10500, 22);
  RunSymbol other;
  other.prices = next.data();
  other.barCount = 10500;
  context->symbol = &other;
  context->prices = next.data();
  ManagePriceSourceItems(context, kSourcesReloadWithSubConditions);
  ASSERT_EQ(context->errorFlag, 0) << context->errorText;
  EXPECT_EQ(child->symbol, &other);
  EXPECT_EQ(child->workGlobalLength, 10500);
  // The last cell is Williams' %R of the next symbol's last ten bars.
  double hh = 0, ll = 1e9;
  for (int i = 10490; i < 10500; ++i) {
    hh = std::max(hh, next[static_cast<size_t>(i)].high);
    ll = std::min(ll, next[static_cast<size_t>(i)].low);
  }
  EXPECT_DOUBLE_EQ(child->workGlobal[0][10499].value, -100 * (hh - next[10499].close) / (hh - ll));
  // other is local to this test, so the context is pointed back at the fixture's symbol before
  // other goes out of scope.
  context->symbol = &symbol;
}

// InitInterpreter creates one shared context whose symbol has a single bar. A second call returns
// the same context. Shutdown leaves no context, and a second shutdown is tolerated.
TEST(InterpreterTest, ProcessWideContextLivesFromStartUpToShutDown) {
  ASSERT_EQ(InitInterpreter(), 0);
  EvalContext* context = InterpreterContext();
  ASSERT_NE(context, nullptr);
  ASSERT_NE(context->symbol, nullptr);
  EXPECT_EQ(context->symbol->barCount, 1);
  EXPECT_EQ(InitInterpreter(), 0);
  EXPECT_EQ(InterpreterContext(), context);
  ShutdownInterpreter();
  EXPECT_EQ(InterpreterContext(), nullptr);
  ShutdownInterpreter();
}

// Contexts on two threads at once, each its own: both compute what one thread computes alone.
TEST(ContextThreadsTest, ContextsOnTwoThreadsDoNotDisturbEachOther) {
  // Both results are first computed on this thread, one at a time, as the reference for the
  // threaded runs.
  const std::vector<Prices> source = test::RandomWalkBars(5000, 31);
  // Each thread recompiles its formula twenty times over the same bars in its own context.
  auto run = [&source](int n, std::vector<double>& out) {
    for (int round = 0; round < 20; ++round) out = test::ValuesOf(test::WlrInFreshContext(source, n));
  };
  std::vector<double> alone7, alone21, a, b;
  run(7, alone7);
  run(21, alone21);
  // std::ref makes each thread write into a and b themselves; without it, std::thread would pass
  // copies and the lambda's reference parameter could not bind.
  std::thread first(run, 7, std::ref(a));
  std::thread second(run, 21, std::ref(b));
  first.join();
  second.join();
  EXPECT_EQ(a, alone7);
  EXPECT_EQ(b, alone21);
}

}  // namespace
}  // namespace mv
