// An evaluation context over a symbol whose bars the test writes, and the small steps the
// formula tests share: price series, hand-built formula nodes and the cells of work series.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "formula/EvalContext.h"
#include "formula/FormulaCall.h"
#include "formula/FormulaNodes.h"

namespace mv::test {

// A price series that looks like a traded stock: a random walk of closes with opens, highs and
// lows around them, daily dates and volumes.
inline std::vector<Prices> RandomWalkBars(int count, unsigned seed, double start = 40.0) {
  std::mt19937 random(seed);
  std::normal_distribution<double> move(0.0, 0.018);
  std::uniform_real_distribution<double> spread(0.0, 0.015);
  std::vector<Prices> bars(static_cast<size_t>(count));
  double close = start;
  int32_t day = 0;
  for (Prices& bar : bars) {
    const double open = close * (1.0 + move(random) / 3.0);
    close = close * std::exp(move(random));
    bar.date = 20200101 + (day / 28) * 100 + day % 28;  // good enough as increasing dates
    ++day;
    bar.open = std::round(open * 100) / 100;
    bar.close = std::round(close * 100) / 100;
    bar.high = std::round(std::max(bar.open, bar.close) * (1.0 + spread(random)) * 100) / 100;
    bar.low = std::round(std::min(bar.open, bar.close) * (1.0 - spread(random)) * 100) / 100;
    bar.volume = 100000 + static_cast<int32_t>(random() % 900000);
  }
  return bars;
}

// Bars whose high, low and close are the given closes.
inline std::vector<Prices> FlatBars(const std::vector<double>& closes) {
  std::vector<Prices> bars(closes.size());
  for (size_t i = 0; i < closes.size(); ++i) {
    bars[i].date = 20240101 + static_cast<int32_t>(i);
    bars[i].open = bars[i].high = bars[i].low = bars[i].close = closes[i];
  }
  return bars;
}

// wlr(n) over the bars, computed in a context of its own: the cells' values and valid bytes.
inline std::vector<Values> WlrInFreshContext(const std::vector<Prices>& source, int n) {
  std::vector<Prices> bars = source;
  RunSymbol symbol;
  symbol.prices = bars.data();
  symbol.barCount = static_cast<int32_t>(bars.size());
  EvalContext* context = CreateEvalContext();
  context->symbol = &symbol;
  context->prices = bars.data();
  EXPECT_EQ(ResizeWorkGlobal(context, symbol.barCount), 0);
  ExpressionNode* days = ManageExpressionNodes(context, kPoolNext);
  days->kind = kNodeInteger;
  days->dataType = kTypeInteger;
  days->integerValue = n;
  ExpressionNode* node = ManageExpressionNodes(context, kPoolNext);
  node->kind = kNodeFormula;
  node->formulaId = 99;
  node->params[0] = days;
  char text[kErrorTextSize];
  std::vector<Values> out;
  if (CallFormula(node, 1, text, context) == 0) {
    out.assign(context->workGlobal[0], context->workGlobal[0] + symbol.barCount);
  }
  FreeEvalContext(context);
  return out;
}

inline std::vector<double> ValuesOf(const std::vector<Values>& cells) {
  std::vector<double> out;
  for (const Values& cell : cells) out.push_back(cell.value);
  return out;
}

// A pooled expression node for an integer constant.
inline ExpressionNode* IntegerNode(EvalContext* context, int64_t value) {
  ExpressionNode* node = ManageExpressionNodes(context, kPoolNext);
  node->kind = kNodeInteger;
  node->dataType = kTypeInteger;
  node->integerValue = value;
  return node;
}
// A pooled expression node that reads one price field.
inline ExpressionNode* FieldNode(EvalContext* context, int32_t kind) {
  ExpressionNode* node = ManageExpressionNodes(context, kPoolNext);
  node->kind = kind;
  node->dataType = kTypeNumber;
  return node;
}

// A parameter node of an ordinary value for parameter k of a described built-in: `series` (the
// close when null) for a series, `integer` for an integer, the simple method, `text` for a text,
// 2 for a static number.
inline ExpressionNode* OrdinaryParamNode(EvalContext* context, const FormulaParamInfo& info, int k,
                                         ExpressionNode* series, int64_t integer, const char* text) {
  switch (info.paramType[k]) {
    case kTypeAveraging: {
      ExpressionNode* node = ManageExpressionNodes(context, kPoolNext);
      node->kind = kNodeSimple;
      node->dataType = kTypeAveraging;
      return node;
    }
    case kTypeLeverage: {
      ExpressionNode* node = ManageExpressionNodes(context, kPoolNext);
      node->kind = kNodeLeveraged;
      node->dataType = kTypeLeverage;
      return node;
    }
    case kTypeText:
    case kTypeSector:
    case kTypeSymbol: {
      ExpressionNode* node = ManageExpressionNodes(context, kPoolNext);
      node->kind = kNodeText;
      node->dataType = kTypeText;
      std::snprintf(node->text, sizeof node->text, "%s", text);
      return node;
    }
    case kTypeInteger:
      return IntegerNode(context, integer);
    default:
      if (info.isStatic[k]) {
        ExpressionNode* node = ManageExpressionNodes(context, kPoolNext);
        node->kind = kNodeReal;
        node->dataType = kTypeNumber;
        node->realValue = 2;
        return node;
      }
      return series ? series : FieldNode(context, kNodeClose);
  }
}

class FormulaFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    context = CreateEvalContext();
    ASSERT_NE(context, nullptr);
    context->symbol = &symbol;
  }
  void TearDown() override { FreeEvalContext(context); }

  // Makes `bars` the evaluated symbol's prices.
  void UseBars(const std::vector<Prices>& source) {
    bars = source;
    symbol.prices = bars.data();
    symbol.barCount = static_cast<int32_t>(bars.size());
    context->prices = bars.data();
    ASSERT_EQ(ResizeWorkGlobal(context, symbol.barCount), 0);
  }

  // A pooled expression node for an integer constant.
  ExpressionNode* Integer(int64_t value) { return IntegerNode(context, value); }
  // A pooled expression node that reads one price field.
  ExpressionNode* Field(int32_t kind) { return FieldNode(context, kind); }
  // A pooled node that reads work series `slot`.
  ExpressionNode* SeriesRead(int32_t slot) {
    ExpressionNode* node = ManageExpressionNodes(context, kPoolNext);
    node->kind = kNodeFormula;
    node->dataType = kTypeNumber;
    node->seriesSlot = slot;
    return node;
  }
  // A pooled formula-call node with up to two parameters.
  ExpressionNode* Call(int32_t formulaId, ExpressionNode* p1, ExpressionNode* p2 = nullptr) {
    ExpressionNode* node = ManageExpressionNodes(context, kPoolNext);
    node->kind = kNodeFormula;
    node->dataType = kTypeNumber;
    node->formulaId = formulaId;
    node->params[0] = p1;
    node->params[1] = p2;
    return node;
  }

  // A call record as CallFormula makes it, for calling RunBuiltinFormula directly.
  FormulaCall Record(int32_t formulaId, int32_t mode, ExpressionNode* p1 = nullptr, ExpressionNode* p2 = nullptr) {
    FormulaCall call;
    std::memset(&call, 0, sizeof call);
    call.context = context;
    call.mode = mode;
    call.formulaId = formulaId;
    call.params[0] = p1;
    call.params[1] = p2;
    call.prices = context->prices;
    call.barCount = symbol.barCount;
    return call;
  }

  // Runs one node as the compiler does in run mode; returns CallFormula's result.
  int Compute(ExpressionNode* node, char* text = nullptr) {
    char local[kErrorTextSize] = {};
    return CallFormula(node, 1, text ? text : local, context);
  }

  const Values* Series(int32_t slot) const { return context->workGlobal[slot]; }

  EvalContext* context = nullptr;
  RunSymbol symbol;
  std::vector<Prices> bars;
};

}  // namespace mv::test
