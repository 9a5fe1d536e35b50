// A formula fixture for the built-in routines: input series with cells without a value, calls
// with up to three parameters run through CallFormula, and the output cells as numbers with NaN
// for a cell without a value, so that a case fits in one table row.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "FormulaFixture.h"

namespace mv::test {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

class SeriesFixture : public FormulaFixture {
 protected:
  // Gives the symbol `count` bars (closes 1, 2, ...) when it has none yet, so that parameter
  // series can be read.
  void EnsureBars(size_t count) {
    if (bars.size() != count) {
      std::vector<double> closes;
      for (size_t i = 0; i < count; ++i) closes.push_back(static_cast<double>(i + 1));
      UseBars(FlatBars(closes));
    }
  }

  // A node that reads the given cells (kNone for a cell without a value) through the expression
  // walk, as a custom-script variable does.
  ExpressionNode* Cells(const std::vector<double>& values) {
    std::vector<Values>& cells = owned_.emplace_back();
    for (double v : values) {
      Values cell{};
      if (!std::isnan(v)) SetValue(cell, v);
      cells.push_back(cell);
    }
    ExpressionNode* node = ManageExpressionNodes(context, kPoolNext);
    node->kind = kNodeScriptVariable;
    node->dataType = kTypeNumber;
    node->scriptSeries = cells.data();
    return node;
  }
  ExpressionNode* Real(double value) {
    ExpressionNode* node = ManageExpressionNodes(context, kPoolNext);
    node->kind = kNodeReal;
    node->dataType = kTypeNumber;
    node->realValue = value;
    return node;
  }
  // The averaging-method keyword: kNodeSimple, kNodeWeighted or kNodeExponential.
  ExpressionNode* Method(int32_t kind) {
    ExpressionNode* node = ManageExpressionNodes(context, kPoolNext);
    node->kind = kind;
    node->dataType = kTypeAveraging;
    return node;
  }
  // `first` + `second` as one expression list (read through the expression walk).
  ExpressionNode* Plus(ExpressionNode* first, ExpressionNode* second) {
    first->next = second;
    second->operation = kOperatorAdd;
    return first;
  }

  // Runs built-in `id` with the parameters as the compiler would in run mode, into work series
  // 0; the cells as numbers, kNone for a cell without a value.
  std::vector<double> Run(int32_t id, ExpressionNode* p1 = nullptr, ExpressionNode* p2 = nullptr,
                          ExpressionNode* p3 = nullptr) {
    context->callCounter = 0;
    ExpressionNode* node = Call(id, p1, p2);
    node->params[2] = p3;
    char text[kErrorTextSize] = {};
    EXPECT_EQ(Compute(node, text), 0) << text;
    return Numbers(0);
  }

  std::vector<double> Numbers(int32_t slot) const {
    std::vector<double> out;
    for (int32_t i = 0; i < symbol.barCount; ++i) {
      const Values& cell = Series(slot)[i];
      out.push_back(HasValue(cell) ? cell.value : kNone);
      if (!HasValue(cell)) {
        EXPECT_EQ(cell.value, 0) << "a cell without a value holds 0, bar " << i;
      }
    }
    return out;
  }

  // Every scratch series of the call in slot 0 is back to zero bytes.
  void ExpectScratchCleared() const {
    for (int32_t slot = 1; slot <= 10; ++slot) {
      for (int32_t i = 0; i < symbol.barCount; ++i) {
        ASSERT_FALSE(HasValue(Series(slot)[i])) << "scratch " << slot << " bar " << i;
        ASSERT_EQ(Series(slot)[i].value, 0) << "scratch " << slot << " bar " << i;
      }
    }
  }

 private:
  std::deque<std::vector<Values>> owned_;
};

// Cells equal to the expected ones: kNone where no value is expected, else within `tolerance`
// relative to the expected magnitude (0 = exact).
inline void ExpectCells(const std::vector<double>& actual, const std::vector<double>& expected,
                        const std::string& label, double tolerance = 0) {
  ASSERT_EQ(actual.size(), expected.size()) << label;
  for (size_t i = 0; i < expected.size(); ++i) {
    if (std::isnan(expected[i])) {
      EXPECT_TRUE(std::isnan(actual[i])) << label << " bar " << i << " has " << actual[i];
    } else if (tolerance == 0) {
      EXPECT_EQ(actual[i], expected[i]) << label << " bar " << i;
    } else {
      EXPECT_NEAR(actual[i], expected[i], tolerance * std::max(1.0, std::fabs(expected[i]))) << label << " bar " << i;
    }
  }
}

}  // namespace mv::test
