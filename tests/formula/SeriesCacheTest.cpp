// Whole-series results kept for a symbol: which calls may be kept, the copy that stands in for
// the routine, the second offer that keeps a call, and the bound on what a symbol's cache holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FormulaFixture.h"
#include "formula/Evaluate.h"
#include "formula/FormulaCall.h"
#include "formula/FormulaIds.h"
#include "formula/SeriesCache.h"

namespace mv {
namespace {

class SeriesCacheTest : public test::FormulaFixture {
 protected:
  // A call of ref or dirref as the compiler leaves it: a node of its reading kind, whose offset
  // is its second parameter.
  ExpressionNode* Reference(int32_t formulaId, ExpressionNode* value, ExpressionNode* offset) {
    ExpressionNode* node = Call(formulaId, value, offset);
    node->kind = formulaId == kFormulaRef ? kNodeRef : kNodeDirRef;
    node->offsetExpression = offset;
    return node;
  }
};

TEST_F(SeriesCacheTest, OnlyCallsOfPriceFieldsAndNumbersThroughPureBuiltinsAreKept) {
  const int32_t random = LookupFormulaId("random(");
  ASSERT_NE(random, 0);
  struct Case {
    const char* what;
    ExpressionNode* node;
    bool kept;
  };
  const Case cases[] = {
      {"mov(close, 5)", Call(kFormulaMov, Field(kNodeClose), Integer(5)), true},
      {"mov(mov(high, 3), 5)", Call(kFormulaMov, Call(kFormulaMov, Field(kNodeHigh), Integer(3)), Integer(5)), true},
      {"random(1, 5)", Call(random, Integer(1), Integer(5)), false},
      {"mov(random(1, 5), 5)", Call(kFormulaMov, Call(random, Integer(1), Integer(5)), Integer(5)), false},
      {"mov($entryprice, 5)", Call(kFormulaMov, Field(kNodeEntryPrice), Integer(5)), false},
      {"custom formula", Call(kFormulaLibraryCustom, Field(kNodeClose)), false},
      // ref's routine writes its value's cells; its node reads them at the displaced bar.
      {"ref(open, 1)", Reference(kFormulaRef, Field(kNodeOpen), Integer(1)), true},
      {"ref(mov(close, 5), -2)",
       Reference(kFormulaRef, Call(kFormulaMov, Field(kNodeClose), Integer(5)), Integer(-2)), true},
      {"ref(random(1, 5), 1)", Reference(kFormulaRef, Call(random, Integer(1), Integer(5)), Integer(1)), false},
      {"ref(close, random(1, 5))", Reference(kFormulaRef, Field(kNodeClose), Call(random, Integer(1), Integer(5))),
       false},
      {"ref($entryprice, 1)", Reference(kFormulaRef, Field(kNodeEntryPrice), Integer(1)), false},
      {"dirref(close, 1)", Reference(kFormulaDirRef, Field(kNodeClose), Integer(1)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(!SeriesCacheKey(context, c.node, "key").empty(), c.kept);
  }
  // The sector "$cursector" stands for is part of the key.
  ExpressionNode* mov = cases[0].node;
  const std::string allSecurities = SeriesCacheKey(context, mov, "key");
  std::strcpy(context->currentSector, "Energy");
  EXPECT_NE(SeriesCacheKey(context, mov, "key"), allSecurities);
}

TEST_F(SeriesCacheTest, AKeptSeriesStandsInForTheRoutineBitForBit) {
  UseBars(test::RandomWalkBars(300, 5));
  SeriesCache cache;
  ExpressionNode* node = Call(kFormulaMov, Field(kNodeClose), Integer(20));
  node->params[2] = Field(kNodeSimple);
  context->seriesKeys[node] = SeriesCacheKey(context, node, "mov(close,20)");
  context->seriesCache = &cache;
  char error[kErrorTextSize] = {};
  context->callCounter = 0;
  ASSERT_EQ(CallFormula(node, 1, error, context), 0) << error;
  const std::vector<Values> first(context->workGlobal[node->seriesSlot], context->workGlobal[node->seriesSlot] + 300);
  EXPECT_EQ(first[299].valid, kValueValid);
  // A call worked out once is only remembered; the second time it is worked out it is kept.
  EXPECT_EQ(cache.Size(), 0u);
  context->callCounter = 0;
  ASSERT_EQ(CallFormula(node, 1, error, context), 0) << error;
  EXPECT_EQ(cache.Size(), 1u);
  EXPECT_EQ(std::memcmp(context->workGlobal[node->seriesSlot], first.data(), sizeof(Values) * 300), 0);

  // Other bars under the same key: the kept series comes back, not the routine's.
  UseBars(test::RandomWalkBars(300, 6));
  context->callCounter = 0;
  ASSERT_EQ(CallFormula(node, 1, error, context), 0) << error;
  EXPECT_EQ(std::memcmp(context->workGlobal[node->seriesSlot], first.data(), sizeof(Values) * 300), 0);

  // Without the cache the routine runs over the new bars.
  context->seriesCache = nullptr;
  context->callCounter = 0;
  ASSERT_EQ(CallFormula(node, 1, error, context), 0) << error;
  EXPECT_NE(std::memcmp(context->workGlobal[node->seriesSlot], first.data(), sizeof(Values) * 300), 0);

  // Another number of bars is never served from a series of another length.
  context->seriesCache = &cache;
  UseBars(test::RandomWalkBars(200, 5));
  context->callCounter = 0;
  ASSERT_EQ(CallFormula(node, 1, error, context), 0) << error;
  ASSERT_EQ(cache.Find(context->seriesKeys[node])->size(), 200u);
}

// A context that reads kept calls in place against one that keeps nothing, taken through the
// same calls: after every call each slot written for the symbol so far reads (WorkSeries) the
// same cells in both. Two kept averages take one slot by turns, a call nested over a kept slot
// is kept itself, a built-in is described (as the compiler does between calls, with a record of
// ordinal 0), a routine whose scratch series cover the kept slots runs below them, and the
// symbols change to fewer bars (the slots' routines run again over other bars) and to more
// (the series grow).
// ref(open, 1), as the price formulas of a grid's every combination compile it: kept at its
// second offer, its kept cells are the routine's, and the node still reads them a bar on.
TEST_F(SeriesCacheTest, AKeptReferenceIsReadAtItsOffsetAsTheRoutinesCells) {
  const std::vector<Prices> bars = test::RandomWalkBars(300, 5);
  UseBars(bars);
  SeriesCache cache;
  ExpressionNode* offset = Integer(1);
  ExpressionNode* node = Reference(kFormulaRef, Field(kNodeOpen), offset);
  context->seriesKeys[node] = SeriesCacheKey(context, node, "ref(open,1)");
  context->seriesCache = &cache;
  context->readKeptInPlace = true;
  char error[kErrorTextSize] = {};
  std::vector<Values> routine;
  for (int offer = 1; offer <= 3; ++offer) {
    SCOPED_TRACE(offer);
    context->callCounter = 0;
    context->seriesWrittenEnd = 0;
    ASSERT_EQ(CallFormula(node, 1, error, context), 0) << error;
    EXPECT_EQ(cache.Size(), offer == 1 ? 0u : 1u);
    // The routine writes the slot's own series (so its owner clears it before the next compile);
    // the kept cells read in place leave it as it was.
    EXPECT_EQ(context->seriesWrittenEnd, offer == 3 ? 0 : 1);
    EXPECT_EQ(node->offsetExpression, offset);
    const Values* cells = WorkSeries(node->seriesSlot, context);
    if (offer == 1) routine.assign(cells, cells + bars.size());
    EXPECT_EQ(std::memcmp(cells, routine.data(), sizeof(Values) * bars.size()), 0);
    // The third call is read where the cache keeps it.
    EXPECT_EQ(cells != context->workGlobal[node->seriesSlot], offer == 3);
    for (int32_t bar : {0, 150, 298}) {
      context->errorFlag = 0;
      EXPECT_EQ(EvaluateParameterAtBar(bar, node, context), bars[static_cast<size_t>(bar) + 1].open) << bar;
      EXPECT_EQ(context->errorFlag, 0);
    }
  }
  context->seriesCache = nullptr;
}

TEST_F(SeriesCacheTest, SlotsReadKeptCallsInPlaceAsIfTheirRoutinesHadRun) {
  const std::unique_ptr<EvalContext, void (*)(EvalContext*)> owner(CreateEvalContext(), &FreeEvalContext);
  EvalContext* plain = owner.get();
  ASSERT_NE(plain, nullptr);
  plain->symbol = &symbol;
  context->readKeptInPlace = true;
  auto simpleAverage = [&](ExpressionNode* series, int64_t days) {
    ExpressionNode* node = Call(kFormulaMov, series, Integer(days));
    node->params[2] = Field(kNodeSimple);
    return node;
  };
  ExpressionNode* mov20 = simpleAverage(Field(kNodeClose), 20);
  ExpressionNode* mov30 = simpleAverage(Field(kNodeClose), 30);
  ExpressionNode* nested = simpleAverage(mov20, 5);
  const int32_t poId = LookupFormulaId("po(");
  ASSERT_NE(poId, 0);
  ExpressionNode* po = Call(poId, Integer(5), Integer(10));  // runs mov twice into its scratch series
  po->params[2] = Field(kNodeSimple);
  context->seriesKeys[mov20] = SeriesCacheKey(context, mov20, "mov(close,20,s)");
  context->seriesKeys[mov30] = SeriesCacheKey(context, mov30, "mov(close,30,s)");
  context->seriesKeys[nested] = SeriesCacheKey(context, nested, "mov(mov(close,20,s),5,s)");
  for (ExpressionNode* node : {mov20, mov30, nested}) ASSERT_FALSE(context->seriesKeys[node].empty());

  struct Step {
    ExpressionNode* node;
    int32_t slot;
  };
  const Step round[] = {{mov20, 1}, {mov30, 1},  {mov20, 1}, {nested, 2}, {nullptr, 0},
                        {po, 0},    {mov20, 1},  {nested, 2}};  // null: a description of mov
  const std::vector<Prices> symbols[] = {test::RandomWalkBars(300, 5), test::RandomWalkBars(200, 6),
                                         test::RandomWalkBars(400, 7)};
  int readInPlace = 0;
  for (const std::vector<Prices>& bars : symbols) {
    SeriesCache cache;  // one per symbol, as the run engine keeps them
    UseBars(bars);
    plain->prices = context->prices;
    ASSERT_EQ(ResizeWorkGlobal(plain, symbol.barCount), 0);
    context->seriesCache = &cache;
    int32_t written = 0;  // the slots below were written for this symbol
    for (int pass = 0; pass < 3; ++pass) {
      for (const Step& step : round) {
        SCOPED_TRACE(testing::Message() << symbol.barCount << " bars, pass " << pass << ", slot " << step.slot);
        char error[kErrorTextSize] = {};
        for (EvalContext* c : {context, plain}) {
          if (!step.node) {
            FormulaParamInfo info;
            ResetParamDescription(&info);
            FormulaCall description = Record(kFormulaMov, kModeDescribe);
            description.context = c;
            description.paramInfo = &info;
            ASSERT_EQ(RunBuiltinFormula(description), 0);
            continue;
          }
          c->callCounter = step.slot;
          ASSERT_EQ(CallFormula(step.node, 1, error, c), 0) << error;
        }
        if (step.node) written = std::max(written, step.slot + 1);
        for (int32_t slot = 0; slot < written; ++slot) {
          const Values* inPlace = WorkSeries(slot, context);
          const Values* copied = WorkSeries(slot, plain);
          ASSERT_EQ(inPlace == nullptr, copied == nullptr) << slot;
          if (!inPlace) continue;
          EXPECT_EQ(std::memcmp(inPlace, copied, sizeof(Values) * static_cast<size_t>(symbol.barCount)), 0) << slot;
          if (inPlace != context->workGlobal[slot]) ++readInPlace;
        }
      }
    }
  }
  context->seriesCache = nullptr;
  EXPECT_GT(readInPlace, 0);  // the kept cells were read where the cache holds them
}

// Thousands of keys, so that the remembered offers are carried over several growths of their
// table: each key is kept at its second offer, not its first, and no other key comes with it.
TEST(SeriesCacheOfferTest, AKeyIsKeptAtItsSecondOfferAcrossManyKeys) {
  SeriesCache cache;
  const Values cell{1.5, kValueValid, {}};
  constexpr int kKeys = 5000;
  for (int k = 0; k < kKeys; ++k) cache.Offer("mov(close," + std::to_string(k) + ",s)\t", &cell, 1);
  EXPECT_EQ(cache.Size(), 0u);
  for (int k = 0; k < kKeys; k += 2) cache.Offer("mov(close," + std::to_string(k) + ",s)\t", &cell, 1);
  EXPECT_EQ(cache.Size(), static_cast<size_t>(kKeys / 2));
  for (int k = 0; k < kKeys; ++k) {
    const SeriesCache::Series kept = cache.Find("mov(close," + std::to_string(k) + ",s)\t");
    if (k % 2 == 0) {
      ASSERT_NE(kept, nullptr) << k;
      EXPECT_EQ(kept->front().value, 1.5);
    } else {
      EXPECT_EQ(kept, nullptr) << k;
    }
  }
  // A key never offered before is only remembered, however full the table.
  cache.Offer("mov(close,999999,s)\t", &cell, 1);
  EXPECT_EQ(cache.Find("mov(close,999999,s)\t"), nullptr);
}

TEST(SeriesCacheBoundTest, HoldsAtMostItsBytesAndDropsTheOneUsedLongestAgo) {
  SeriesCache cache;
  const int32_t cells = static_cast<int32_t>(kSeriesCacheBytes / sizeof(Values) / 4);
  std::vector<Values> series(static_cast<size_t>(cells));
  for (int k = 0; k < 4; ++k) cache.Keep("s" + std::to_string(k), series.data(), cells);
  EXPECT_EQ(cache.Size(), 4u);
  ASSERT_NE(cache.Find("s0"), nullptr);  // s0 is now the most recently used
  cache.Keep("s4", series.data(), cells);
  EXPECT_EQ(cache.Size(), 4u);
  EXPECT_NE(cache.Find("s0"), nullptr);
  EXPECT_EQ(cache.Find("s1"), nullptr);
  // A series larger than the whole bound is not kept.
  std::vector<Values> huge(kSeriesCacheBytes / sizeof(Values) + 1);
  cache.Keep("huge", huge.data(), static_cast<int32_t>(huge.size()));
  EXPECT_EQ(cache.Find("huge"), nullptr);
}

}  // namespace
}  // namespace mv
