// Reading an expression list at a bar, as the built-ins read their parameters: constants,
// price fields, work-series cells, displaced and direct references, groups and the operators,
// and the bars and cells that have no value.
#include <gtest/gtest.h>

#include "formula/Evaluate.h"
#include "FormulaFixture.h"

namespace mv {
namespace {

class EvaluateTest : public test::FormulaFixture {
 protected:
  void SetUp() override {
    FormulaFixture::SetUp();
    UseBars(test::FlatBars({10, 11, 12, 13, 14, 15, 16, 17}));
    // Work series 0: cells 0 to 7 hold 100 + bar, except bar 2 which has no value.
    ASSERT_EQ(Compute(Call(99, Integer(3))), 0);
    for (int32_t i = 0; i < 8; ++i) SetValue(context->workGlobal[0][i], 100 + i);
    SetNoValue(context->workGlobal[0][2]);
  }
  // The value at a bar and whether the error flag came up.
  std::pair<double, int32_t> At(int32_t bar, ExpressionNode* list) {
    context->errorFlag = 0;
    double value = EvaluateParameterAtBar(bar, list, context);
    return {value, context->errorFlag};
  }
  ExpressionNode* Real(double value, int32_t operation = kOperatorAdd, int32_t level = 0) {
    ExpressionNode* node = ManageExpressionNodes(context, kPoolNext);
    node->kind = kNodeReal;
    node->realValue = value;
    node->operation = operation;
    node->level = level;
    return node;
  }
  static ExpressionNode* Chain(std::initializer_list<ExpressionNode*> nodes) {
    ExpressionNode* previous = nullptr;
    for (ExpressionNode* node : nodes) {
      if (previous) previous->next = node;
      previous = node;
    }
    return *nodes.begin();
  }
};

TEST_F(EvaluateTest, OperatorsGroupsAndDivisionByZero) {
  // 2 + 3 * 4: the product is a group at level 1.
  ExpressionNode* head = Real(0);
  head->isGroup = 1;
  EXPECT_EQ(At(0, Chain({Real(2), head, Real(3, kOperatorAdd, 1), Real(4, kOperatorMultiply, 1)})),
            std::make_pair(14.0, 0));
  // 10 - 2 - 3 groups from the left.
  EXPECT_EQ(At(0, Chain({Real(10), Real(2, kOperatorSubtract), Real(3, kOperatorSubtract)})), std::make_pair(5.0, 0));
  // 8 / 0 is 0 without the flag.
  EXPECT_EQ(At(0, Chain({Real(8), Real(0, kOperatorDivide)})), std::make_pair(0.0, 0));
  // A negated group: 1 - (2 * 3) written as 1 + -(2 * 3).
  ExpressionNode* negated = Real(0);
  negated->isGroup = 1;
  negated->negate = 1;
  EXPECT_EQ(At(0, Chain({Real(1), negated, Real(2, kOperatorAdd, 1), Real(3, kOperatorMultiply, 1)})),
            std::make_pair(-5.0, 0));
  // A deeper run without a head is a group; its first node's sign applies to the run once:
  // 10 - (2 * 3) written as 10, then -2 and 3 at level 1.
  ExpressionNode* minusTwo = Real(2, kOperatorAdd, 1);
  minusTwo->negate = 1;
  EXPECT_EQ(At(0, Chain({Real(10), minusTwo, Real(3, kOperatorMultiply, 1)})), std::make_pair(4.0, 0));
  // An unknown operator has no value.
  EXPECT_EQ(At(0, Chain({Real(1), Real(2, 42)})).second, 1);
}

TEST_F(EvaluateTest, OperandsAndTheBarsWithoutAValue) {
  ExpressionNode* minusClose = Field(kNodeClose);
  minusClose->negate = 1;
  EXPECT_EQ(At(3, minusClose), std::make_pair(-13.0, 0));
  EXPECT_EQ(At(2, SeriesRead(0)).second, 1);
  EXPECT_EQ(At(3, SeriesRead(0)), std::make_pair(103.0, 0));
  EXPECT_EQ(At(3, Integer(7)), std::make_pair(7.0, 0));
  // Bars outside the symbol and empty lists have no value.
  EXPECT_EQ(At(-1, Integer(7)).second, 1);
  EXPECT_EQ(At(8, Integer(7)).second, 1);
  EXPECT_EQ(At(0, nullptr).second, 1);
  // A close of 0 has no value.
  bars[4].close = 0;
  EXPECT_EQ(At(4, Field(kNodeClose)), std::make_pair(0.0, 1));
  ExpressionNode* total = ManageExpressionNodes(context, kPoolNext);
  total->kind = kNodeTotalBars;
  EXPECT_EQ(At(0, total), std::make_pair(8.0, 0));
}

TEST_F(EvaluateTest, DisplacedAndDirectReferences) {
  auto reference = [&](int32_t kind, double offset) {
    ExpressionNode* node = ManageExpressionNodes(context, kPoolNext);
    node->kind = kind;
    node->seriesSlot = 0;
    node->offsetExpression = Real(offset);
    return node;
  };
  EXPECT_EQ(At(0, reference(kNodeRef, -1)).second, 1);
  EXPECT_EQ(At(5, reference(kNodeRef, -1)), std::make_pair(104.0, 0));
  EXPECT_EQ(At(5, reference(kNodeRef, -1.5)), std::make_pair(103.0, 0));  // rounded away from zero
  EXPECT_EQ(At(7, reference(kNodeRef, 1)).second, 1);
  EXPECT_EQ(At(3, reference(kNodeRef, -1)).second, 1);  // cell 2 has no value
  EXPECT_EQ(At(4, reference(kNodeDirRef, 0)).second, 1);
  EXPECT_EQ(At(4, reference(kNodeDirRef, 1)), std::make_pair(100.0, 0));
  EXPECT_EQ(At(0, reference(kNodeDirRef, 1)), std::make_pair(100.0, 0));
  EXPECT_EQ(At(0, reference(kNodeDirRef, 9)).second, 1);
}

}  // namespace
}  // namespace mv
