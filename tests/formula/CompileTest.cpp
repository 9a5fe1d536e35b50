// The compiler: every message at its step, the shapes of the trees and expression lists it
// builds, the parameter checks from the routines' descriptions, and the operand cache.
#include "formula/Compile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "FormulaFixture.h"
#include "core/Fundamentals.h"
#include "core/Numbers.h"
#include "formula/Evaluate.h"
#include "formula/FormulaIds.h"
#include "prices/SectorData.h"

namespace mv::test {
namespace {

// Holds what CompileFormula returned (0 on success, -1 for text-level failures, 1 for tree or
// operand failures in the cases below) together with the message buffer's text.
struct CompileOutcome {
  int result = 0;
  std::string message;
};

// Every test starts on 60 random-walk bars; later tests read bar 59 and the closes of bars 55 to
// 59, so the bar count matters.
class CompileTest : public FormulaFixture {
 protected:
  void SetUp() override {
    FormulaFixture::SetUp();
    UseBars(RandomWalkBars(60, 11));
  }

  // A new formula set: the pools rewind, the root is the first condition node.
  void Rewind() {
    // The three pools are rewound before the root is taken, so root is the first eval-context node
    // of a fresh set and no nodes or sources linger from an earlier compile.
    ManageEvalContext(context, kPoolRewind);
    ManageExpressionNodes(context, kPoolRewind);
    ManagePriceSourceItems(context, kPoolRewind);
    root = ManageEvalContext(context, kPoolNext);
  }

  // By default a compile verifies and passes freeSubConditions 1, which frees the sub-conditions
  // numbered by an earlier compile so numbering starts again at 1.
  CompileOutcome Compile(const std::string& text, int mode = kCompileVerify, int freeSubConditions = 1) {
    Rewind();
    char message[kErrorTextSize];
    // The buffer is filled with 'x' and not zeroed, so an empty message can only come from
    // CompileFormula writing the terminator itself; the empty-formula test depends on this.
    std::memset(message, 'x', sizeof message);
    CompileOutcome outcome;
    outcome.result = CompileFormula(text, mode, message, root, context, freeSubConditions);
    outcome.message = message;
    // A failing compile must also leave errorFlag at 1 and the same text in context->errorText, so
    // both reporting paths are checked for every failing formula.
    if (outcome.result != 0) {
      EXPECT_EQ(context->errorFlag, 1) << text;
      EXPECT_EQ(outcome.message, std::string(context->errorText)) << text;
    }
    return outcome;
  }

  // The expression list as "value(operator,level)" items; a group head is "G".
  static std::string Shape(const ExpressionNode* node) {
    std::string out;
    for (; node; node = node->next) {
      if (!out.empty()) out += ' ';
      if (node->isGroup) {
        out += 'G';
      } else if (node->kind == kNodeInteger) {
        out += std::to_string(node->integerValue);
      } else if (node->kind == kNodeReal) {
        out += std::to_string(node->realValue);
      } else {
        out += "k" + std::to_string(node->kind);
      }
      out += "(" + std::to_string(node->operation) + "," + std::to_string(node->level) + ")";
    }
    return out;
  }

  // Each link node's data holds the bytes of a ConditionNode pointer; memcpy reads them out
  // without assuming the data is aligned for a pointer.
  static std::vector<ConditionNode*> Children(const LinkList& list) {
    std::vector<ConditionNode*> out;
    for (LinkListNode* n = list.first; n; n = n->next) {
      ConditionNode* child = nullptr;
      std::memcpy(&child, n->data, sizeof child);
      out.push_back(child);
    }
    return out;
  }

  // Renders the tree from root back to text, which lets tests compare a whole tree against one
  // expected string.
  std::string Formatted() const {
    std::string text;
    FormatConditionTree(root, text);
    return text;
  }

  // Set by Rewind to the first node of the eval-context pool.
  ConditionNode* root = nullptr;
};

// Builds the form operand-level failures take: the message, a colon, a newline, then "Expression:
// " and the condition text.
std::string Expr(const std::string& message, const std::string& formula) {
  return message + ":\nExpression: " + formula;
}

// ---- Every message at its step ----

struct MessageCase {
  std::string formula;
  std::string expected;
  // The compile result expected for the case.
  int result;                    // -1 text level, 1 tree or operand
  // Copied into context->calculationMode, where 1 refuses comparisons and conjunctions.
  int calculation = 0;           // calculationMode
  // Copied into context->inLoopCondition, where 1 refuses price references, formulas and macros.
  int loop = 0;                  // inLoopCondition
  // Copied into context->stringKind; 1 refuses the exit-only macros, while
  // EachOperandTakesItsKindAndDataType shows 2 accepting them.
  int stringKind = 0;
};

TEST_F(CompileTest, EveryMessageComesAtItsStepVerbatim) {
  // A 51-character name is printed as 47 characters plus "...", 50 in all, while a 50-character
  // name prints whole.
  const std::string long51(51, 'x');
  // Being 51 characters, this text is printed as its first 50 characters plus "..." in the
  // missing-operator message.
  const std::string rest51 = "(" + std::string(49, 'q') + ")";  // 51 characters from the "("
  // Cases are ordered by the step that reports them, from text checks to parameter checks; "wlr(3
  // - 5)" shows a parameter expression folded to -2 before the minimum of 1 is applied, and a
  // 4096- or 4097-digit number overflows the expression.
  const std::vector<MessageCase> cases = {
      // Text checks.
      {"close > \"abc", "Missing closing quotation mark.", -1},
      {"(close > 1", "Missing closing parenthese.", -1},
      {"close > 1)", "Too many closing parentheses.", -1},
      {"(close > 1) (open > 1)", "Missing operator: (open > 1)", -1},
      {"(close > 1)   (open > 1)", "Missing operator: (open > 1)", -1},
      {"mov(close) " + rest51 + " > 1", "Missing operator: " + rest51.substr(0, 50) + "...", -1},
      // The pre-pass.
      {"if(close > open", "Incomplete 'if' formula encountered.", -1},
      {"hadalert(close > open", "Incomplete 'hadalert' formula encountered.", -1},
      {"valuewhen(close > open", "Incomplete 'valuewhen' formula encountered.", -1},
      {"dayssince(close > open", "Incomplete 'dayssince' formula encountered.", -1},
      {"numsymbols(\"x\", close > 1", "Incomplete 'numsymbols' formula encountered.", -1},
      {"numsymbols(\"x\"", "Incomplete 'numsymbols' formula encountered.", -1},
      {"numsymbols( \"$CurExchange\" , close > 1) > 5",
       "Macro $curexchange is not allowed in Parameter 1 of the NumSymbols() formula.", -1},
      {"if(foo > 1, 1, 0) = 1", Expr("Undefined variable in formula: foo", "foo > 1"), -1},
      // Conjunctions.
      {"close > 1 and and open > 1", "Invalid use of conjunctions: and open > 1", 1},
      {"close and open", "Calculations cannot contain 'and' conjunctions.", 1, 1},
      {"close or open", "Calculations cannot contain 'or' conjunctions.", 1, 1},
      // Splitting.
      {"$cursector", "String $cursector must be used within a formula.", 1},
      {"($CurExchange)", "String $curexchange must be used within a formula.", 1},
      {"$index1", "String $index1 must be used within a formula.", 1},
      {"$INDEX2", "String $index2 must be used within a formula.", 1},
      {"$index3", "String $index3 must be used within a formula.", 1},
      {"close > open", "Comparisons are not allowed in calculations: > open", 1, 1},
      {"close > open > 1", "Invalid use of operators: > 1", 1},
      {"close <> open = 1", "Invalid use of operators: = 1", 1},
      {std::string(4096, '1'), "Expression overflow.", 1},
      {std::string(4097, '1'), "Expression overflow.", 1},
      {"> 1", "Unable to identify first variable in expression: > 1", 1},
      {"close >", "Unable to identify second variable in expression: close >", 1},
      // Expressions.
      {"* 3", "Invalid placement of operator: * 3", 1},
      {"1 < 2 * / 3", "Invalid placement of operator: / 3", 1},
      {"1 < (* 3)", "Invalid placement of operator: * 3)", 1},
      {"1 < (close +)", "Incomplete mathematical expression: )", 1},
      {"1 < close +", "Incomplete mathematical expression: +", 1},
      // Operands.
      {"high(close, 5) > 1", Expr("Formulas and Price Series references are not allowed in while-loop conditions.",
                                  "high(close, 5) > 1"), 1, 0, 1},
      {"close > 1", Expr("Formulas and Price Series references are not allowed in while-loop conditions.",
                         "close > 1"), 1, 0, 1},
      {"$entryprice > 1", Expr("Exit String macros are not allowed in while-loop conditions.", "$entryprice > 1"), 1, 0,
       1},
      {"$index1 = 1", Expr("Sector and Index macros are not allowed in while-loop conditions.", "$index1 = 1"), 1, 0,
       1},
      // "or " is a conjunction wherever it begins, also at the end of a longer word.
      {"$cursector = 1", Expr("Undefined variable in formula: $cursect", "$cursect"), 1},
      {"\"abc\" = 1", Expr("Sector and Index macros are not allowed in while-loop conditions.", "\"abc\" = 1"), 1, 0, 1},
      {"$entryprice > 1", Expr("The '$entryprice' value is only allowed within the Exit String.", "$entryprice > 1"),
       1, 0, 0, 1},
      {"$HighPrice > 1", Expr("The '$highprice' value is only allowed within the Exit String.", "$HighPrice > 1"), 1,
       0, 0, 1},
      {"$lowprice > 1", Expr("The '$lowprice' value is only allowed within the Exit String.", "$lowprice > 1"), 1, 0,
       0, 1},
      {"$daysheld > 1", Expr("The '$daysheld' value is only allowed within the Exit String.", "$daysheld > 1"), 1, 0,
       0, 1},
      {"foo > 1", Expr("Undefined variable in formula: foo", "foo > 1"), 1},
      {long51 + " > 1", Expr("Undefined variable in formula: " + std::string(47, 'x') + "...", long51 + " > 1"), 1},
      {std::string(50, 'x') + " > 1",
       Expr("Undefined variable in formula: " + std::string(50, 'x'), std::string(50, 'x') + " > 1"), 1},
      {"$prev > 1", Expr("Undefined variable in formula: $prev", "$prev > 1"), 1},
      // Formula calls.
      {"foo(1) > 1", Expr("Unidentified formula: foo(1)", "foo(1) > 1"), 1},
      {"high(close,)x(1) > 1", Expr("Error in formula beginning with string: x(1", "high(close,)x(1) > 1"), 1},
      {"high($entryprice, 5) > 1",
       Expr("The $entryprice macro cannot be used within a formula parameter.", "high($entryprice, 5) > 1"), 1},
      {"high($HIGHPRICE, 5) > 1",
       Expr("The $highprice macro cannot be used within a formula parameter.", "high($HIGHPRICE, 5) > 1"), 1},
      {"high($lowprice, 5) > 1",
       Expr("The $lowprice macro cannot be used within a formula parameter.", "high($lowprice, 5) > 1"), 1},
      {"high($prev, 5) > 1", Expr("The $prev macro cannot be used within a formula parameter.", "high($prev, 5) > 1"),
       1},
      {"high($daysheld, 5) > 1",
       Expr("The $daysheld macro cannot be used within a formula parameter.", "high($daysheld, 5) > 1"), 1},
      {"high(stopdown(5), 5) > 1",
       Expr("The stopdown() formula cannot be used within a parameter of another formula.", "high(stopdown(5), 5) > 1"),
       1},
      {"high(StopUp(5), 5) > 1",
       Expr("The stopup() formula cannot be used within a parameter of another formula.", "high(StopUp(5), 5) > 1"), 1},
      {"high(traildown(5), 5) > 1", Expr("The traildown() formula cannot be used within a parameter of another formula.",
                                         "high(traildown(5), 5) > 1"),
       1},
      {"high(trailup(5), 5) > 1",
       Expr("The trailup() formula cannot be used within a parameter of another formula.", "high(trailup(5), 5) > 1"),
       1},
      {"high(gtcstop(5), 5) > 1",
       Expr("The GTCStop() formula cannot be used within a parameter of another formula.", "high(gtcstop(5), 5) > 1"),
       1},
      {"high(GTCLimit(5), 5) > 1",
       Expr("The GTCLimit() formula cannot be used within a parameter of another formula.", "high(GTCLimit(5), 5) > 1"),
       1},
      {"high(GTCTrailStop(5), 5) > 1", Expr("The GTCTrailStop() formula cannot be used within a parameter of another "
                                            "formula.",
                                            "high(GTCTrailStop(5), 5) > 1"),
       1},
      {"high(close, wlr(5)) > 1", Expr("Parameter 2 in formula high is a static variable and cannot change from one "
                                       "day to the next.",
                                       "high(close, wlr(5)) > 1"),
       1},
      {"high(close) > 1",
       Expr("Incorrect number of parameters in formula 'high'.  The correct number is 2.", "high(close) > 1"), 1},
      {"high(close, 2.5) > 1", Expr("Parameter 2 of function high() contains an invalid data type.  Integer value is "
                                    "required.",
                                    "high(close, 2.5) > 1"),
       1},
      {"high(s, 5) > 1",
       Expr("Parameter 1 of function high() contains an invalid data type.  Numeric value is required.",
            "high(s, 5) > 1"),
       1},
      {"mov(close, 5, 3) > 1", Expr("Parameter 3 of function mov() contains an invalid data type.  "
                                    "Simple/Weighted/Exponential value is required.",
                                    "mov(close, 5, 3) > 1"),
       1},
      {"period(fortnightly, close) > 1",
       Expr("'fortnightly' is not a valid parameter in the Period formula.", "period(fortnightly, close) > 1"), 1},
      {"mov(close, 0, e)", Expr("The minimum value for parameter 2 of function mov() is 1.", "mov(close, 0, e)"), 1},
      {"wlr(3 - 5) < 0", Expr("The minimum value for parameter 1 of function wlr() is 1.", "wlr(3 - 5) < 0"), 1},
  };
  // The three context fields are reassigned on every case, so one case's settings never carry into
  // the next.
  for (const MessageCase& c : cases) {
    context->calculationMode = c.calculation;
    context->inLoopCondition = c.loop;
    context->stringKind = c.stringKind;
    CompileOutcome outcome = Compile(c.formula);
    EXPECT_EQ(outcome.result, c.result) << c.formula;
    // The expected text is cut to kExpressionSuffixLimit - 1 characters, the same bound the
    // compiler applies to long expression suffixes.
    EXPECT_EQ(outcome.message, c.expected.substr(0, kExpressionSuffixLimit - 1)) << c.formula;
  }
}

TEST_F(CompileTest, MissingConjunctionIsFoundByTheScanItself) {
  // The text checks refuse ")" followed by "(" first; the scan has its own guard behind them.
  Rewind();
  char message[kErrorTextSize] = {};
  // BuildConditionTree is called directly, so the text checks that would first report "Missing
  // operator" never run and the scan's own message is seen.
  EXPECT_EQ(BuildConditionTree("(close > 1 and open > 1) (high > 1 or low > 1)", root, message, context), 1);
  EXPECT_STREQ(message, "Missing 'and' or 'or' conjunction: (high > 1 or low > 1)");
}

TEST_F(CompileTest, TheExpressionSuffixStopsAt249Characters) {
  // The message prefix "Undefined variable in formula: foo:\nExpression: " is 48 characters, so
  // 198 characters of the 306-character formula fit before the "..." that ends the 249.
  const std::string formula = "foo > " + std::string(300, '1');
  CompileOutcome outcome = Compile(formula);
  ASSERT_EQ(outcome.result, 1);
  EXPECT_EQ(outcome.message.size(), 249u);
  EXPECT_EQ(outcome.message.substr(0, 50), "Undefined variable in formula: foo:\nExpression: fo");
  EXPECT_EQ(outcome.message.substr(246), "...");
}

TEST_F(CompileTest, LongQuotedTextsNeverRunPastTheBuffer) {
  // Messages that print a whole formula text are cut to the 260-character buffer.
  const std::string formula = "> " + std::string(3000, '1');
  // The first-variable message quotes the whole 3002-character text, so the cut to the buffer is
  // the only bound on it.
  CompileOutcome outcome = Compile(formula);
  ASSERT_EQ(outcome.result, 1);
  EXPECT_EQ(outcome.message.size(), static_cast<size_t>(kErrorTextSize - 1));
  // rfind with position 0 returns 0 only when the message starts with the given text.
  EXPECT_EQ(outcome.message.rfind("Unable to identify first variable in expression: > 111", 0), 0u);
}

TEST_F(CompileTest, SubConditionNumbersThatDoNotFitAreRefused) {
  // Ten sub-conditions take the numbers 1 to 10; the routines of if and numsymbols then refuse
  // the rewritten call, but the numbers stay taken until the sub-conditions are freed.
  std::string ten;
  std::string tenCounts;
  // Each term of ten holds one if call and each term of tenCounts one numsymbols call, so
  // compiling either takes ten numbers.
  for (int k = 0; k < 10; ++k) {
    ten += (k ? " + " : "") + std::string("if(close > open, 1, 0)");
    tenCounts += (k ? " + " : "") + std::string("numsymbols(\"Tech\", close > 1)");
  }
  Compile(ten + " > 1");
  EXPECT_EQ(context->subConditionCounter, 10);
  struct Case {
    const char* formula;
    const char* expected;
  };
  for (Case c : {Case{"if(a, 1, 0) > 0", "Invalid value in parameter 1 of 'if' formula."},
                 Case{"hadalert(a, 5) > 0", "Invalid value in parameter 1 of 'hadalert' formula."},
                 Case{"valuewhen(a, close) > 0", "Invalid value in parameter 1 of 'valuewhen' formula."},
                 Case{"dayssince(a) > 0", "Invalid value in parameter 1 of 'dayssince' formula."}}) {
    // Passing 0 keeps the ten numbers of the previous compile, so the next number is 11; its two
    // digits cannot replace the one-character condition "a", and the routine refuses at text level
    // with -1.
    CompileOutcome outcome = Compile(c.formula, kCompileVerify, 0);
    EXPECT_EQ(outcome.result, -1) << c.formula;
    EXPECT_EQ(outcome.message, c.expected);
  }
  // A one-character condition fits while the number has one digit.
  CompileOutcome fresh = Compile("if(a, 1, 0) > 0");
  EXPECT_EQ(fresh.message, Expr("Undefined variable in formula: a", "a"));

  Compile(tenCounts + " > 1");
  EXPECT_EQ(context->numSymbolsCounter, 10);
  // The condition "a" follows the comma with no space, so it is one character long and the
  // two-digit number cannot take its place.
  CompileOutcome counts = Compile("numsymbols(\"Tech\",a) > 1", kCompileVerify, 0);
  EXPECT_EQ(counts.result, -1);
  EXPECT_EQ(counts.message, "Invalid value in parameter 2 of 'numsymbols' formula.");
}

// ---- Tree shapes ----

TEST_F(CompileTest, TheEmptyFormulaIsATrueRoot) {
  // Blank text, spaces only, or a comment alone all compile to a root with no text, no sides and
  // no children.
  for (const char* text : {"", "   ", "// only a comment\r\n"}) {
    CompileOutcome outcome = Compile(text);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.message, "");
    EXPECT_EQ(root->text[0], 0);
    EXPECT_EQ(root->left, nullptr);
    EXPECT_EQ(root->right, nullptr);
    EXPECT_EQ(root->andList.count + root->orList.count, 0);
    EXPECT_EQ(Formatted(), "");
  }
}

TEST_F(CompileTest, AComparisonHasOneOperandOnEachSide) {
  ASSERT_EQ(Compile("close > open").result, 0);
  EXPECT_EQ(root->comparison, kCompareAbove);
  EXPECT_EQ(Shape(root->left), "k8(6,0)");
  EXPECT_EQ(Shape(root->right), "k5(6,0)");
  EXPECT_EQ(Formatted(), "close > open");

  // A bare operand becomes a not-equal comparison against a right side of "0".
  ASSERT_EQ(Compile("close").result, 0);
  EXPECT_EQ(root->comparison, kCompareNotEqual);
  EXPECT_STREQ(root->rightText, "0");
  EXPECT_EQ(Shape(root->right), "0(6,0)");

  struct Case {
    const char* text;
    int32_t code;
  };
  // The six comparison operators map to the codes 0 to 5 in this order.
  for (Case c : {Case{"1 = 2", 0}, Case{"1 > 2", 1}, Case{"1 >= 2", 2}, Case{"1 < 2", 3}, Case{"1 <= 2", 4},
                 Case{"1 <> 2", 5}}) {
    ASSERT_EQ(Compile(c.text).result, 0) << c.text;
    EXPECT_EQ(root->comparison, c.code) << c.text;
  }
}

TEST_F(CompileTest, AndBindsItsFollowingOrAsTheTreeIsRead) {
  // a and b or c reads a and (b or c).
  ASSERT_EQ(Compile("close > 1 and open > 2 or high > 3").result, 0);
  EXPECT_STREQ(root->text, "close > 1");
  std::vector<ConditionNode*> ands = Children(root->andList);
  ASSERT_EQ(ands.size(), 1u);
  EXPECT_STREQ(ands[0]->text, "open > 2");
  // andNext points at the first child of the and-list, the node evaluated after the root.
  EXPECT_EQ(root->andNext, ands[0]);
  std::vector<ConditionNode*> ors = Children(ands[0]->orList);
  ASSERT_EQ(ors.size(), 1u);
  EXPECT_STREQ(ors[0]->text, "high > 3");
  EXPECT_EQ(Formatted(), "close > 1 and (open > 2 or high > 3)");

  // (a and b) or c: an empty root, the group in its and-list, c in its or-list.
  ASSERT_EQ(Compile("(close > 1 and open > 2) or high > 3").result, 0);
  // A group at the start leaves the root text empty; the group's first condition becomes the
  // root's and-child with groupId 1.
  EXPECT_STREQ(root->text, "");
  ands = Children(root->andList);
  ASSERT_EQ(ands.size(), 1u);
  EXPECT_STREQ(ands[0]->text, "close > 1");
  EXPECT_EQ(ands[0]->groupId, 1);
  ASSERT_EQ(Children(ands[0]->andList).size(), 1u);
  EXPECT_STREQ(Children(ands[0]->andList)[0]->text, "open > 2");
  ors = Children(root->orList);
  ASSERT_EQ(ors.size(), 1u);
  EXPECT_STREQ(ors[0]->text, "high > 3");
  EXPECT_EQ(Formatted(), "(close > 1 and open > 2) or high > 3");

  struct Case {
    const char* text;
    const char* formatted;
  };
  // Conjunctions in capitals format in lower case, and parentheses around a single condition are
  // dropped.
  for (Case c : {Case{"close > 1 AND open > 2", "close > 1 and open > 2"},
                 Case{"((close > 1 and open > 2) or high > 3) and low > 4",
                      "((close > 1 and open > 2) or high > 3) and low > 4"},
                 Case{"close > 1 and (open > 2 or high > 3)", "close > 1 and (open > 2 or high > 3)"},
                 Case{"(close > 1)", "close > 1"}}) {
    ASSERT_EQ(Compile(c.text).result, 0) << c.text;
    EXPECT_EQ(Formatted(), c.formatted) << c.text;
  }
}

TEST_F(CompileTest, ConjunctionsInCapitalsInsideGroupsAreNoted) {
  Compile("(close > 1 and open > 1)");
  EXPECT_EQ(context->upperCaseConjunction, 0);
  Compile("(close > 1 AND open > 1)");
  EXPECT_EQ(context->upperCaseConjunction, 1);
  // The flag is cleared by hand before the OR case, so only that compile can set it again.
  context->upperCaseConjunction = 0;
  Compile("(close > 1 OR open > 1)");
  EXPECT_EQ(context->upperCaseConjunction, 1);
}

TEST_F(CompileTest, AnOrAfterAGtcConditionVisitsEveryBranch) {
  Compile("close > 1 or open > 1");
  EXPECT_EQ(context->evaluateAllBranches, 0);
  Compile("gtcprice > 1 or open > 1");  // fails later; the flag is the scan's
  EXPECT_EQ(context->evaluateAllBranches, 1);
  ManageEvalContext(context, kPoolRewind);
  // gtcprice on the right of the or sets the flag as well as on its left.
  Compile("open > 1 or gtcprice > 1");
  EXPECT_EQ(context->evaluateAllBranches, 1);
}

TEST_F(CompileTest, MultiplicationAndDivisionGroupBeforeAdditionAndSubtraction) {
  struct Case {
    const char* text;
    const char* shape;
    double value;
  };
  for (Case c : {
           // 2 + 3 * 4 leaves 2 at level 0 and puts 3 and 4 in a group one level deeper, which
           // reduces to 12 before being added, giving 14; "--5" folds to a single 5, and "2 - -3"
           // keeps -3 as a negative constant.
           Case{"1 < 2 + 3 * 4", "2(6,0) G(6,0) 3(6,1) 4(8,1)", 14},
           Case{"1 < 10 - 2 - 3", "10(6,0) 2(7,0) 3(7,0)", 5},
           Case{"1 < 3 * -2", "G(6,0) 3(6,1) -2(8,1)", -6},
           Case{"1 < 1 + 2 * 3 / 4 - 5", "1(6,0) G(6,0) G(6,1) 2(6,2) 3(8,2) 4(9,1) 5(7,0)", -2.5},
           Case{"1 < (2 + 3) * 4", "G(6,0) G(6,1) 2(6,2) 3(6,2) 4(8,1)", 20},
           Case{"1 < 2 * (3 + 4)", "G(6,0) 2(6,1) G(8,1) 3(6,2) 4(6,2)", 14},
           Case{"1 < 8 / 2 / 2", "G(6,0) G(6,1) 8(6,2) 2(9,2) 2(9,1)", 2},
           Case{"1 < --5", "5(6,0)", 5},
           Case{"1 < 2 - -3", "2(6,0) -3(7,0)", 5},
           Case{"1 < 2 + +3", "2(6,0) 3(6,0)", 5},
           Case{"1 < 2.5 * 2", "G(6,0) 2.500000(6,1) 2(8,1)", 5},
       }) {
    ASSERT_EQ(Compile(c.text).result, 0) << c.text;
    EXPECT_EQ(Shape(root->right), c.shape) << c.text;
    // Cleared so the check after evaluating reflects only what EvaluateExpressionAtBar did.
    context->errorFlag = 0;
    // The right sides hold constants only, so evaluating at bar 0 gives the same value as any
    // other bar.
    EXPECT_DOUBLE_EQ(EvaluateExpressionAtBar(0, root->right, context, nullptr, 1), c.value) << c.text;
    EXPECT_EQ(context->errorFlag, 0) << c.text;
  }
}

TEST_F(CompileTest, ConditionsOfIfAreCompiledApartAndReplacedByTheirNumber) {
  CompileOutcome outcome = Compile("if(close > open, 1, 0) = 1");
  // The condition inside if is compiled apart and its text is replaced in the call by its number,
  // "1".
  EXPECT_STREQ(root->text, "if(1, 1, 0) = 1");
  EXPECT_EQ(context->subConditionCounter, 1);
  // Sub-conditions are stored in a hash table keyed by the text of their number.
  HashCell<Etype>* cell = context->subConditions.HashTableFind("1");
  ASSERT_TRUE(context->subConditions.HashTableWasFound());
  const auto* sub = static_cast<const SubCondition*>(cell->payload);
  EXPECT_STREQ(sub->text, "close > open");
  ASSERT_NE(sub->context, nullptr);
  // Each sub-condition carries its own eval context, whose conditionHead is the tree compiled from
  // its text.
  ConditionNode* inner = sub->context->conditionHead;
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->comparison, kCompareAbove);
  // The rewritten call compiles like any other.
  EXPECT_EQ(outcome.result, 0) << outcome.message;
}

TEST_F(CompileTest, SubConditionNamesNeedNoIdentifierCharacterBefore) {
  // A custom formula named like Diff( or Motif( is no if( call; quoted text is left alone.
  for (const char* text : {"diff(close > open, 1) > 0", "motif(close) > 1", "MyIf(close > open, 1) > 0", "x > \"if(a, 1, 0)\"", "my_if(a, 1)"}) {
    std::string work = text;
    // Reset for each text, so any numbering would show as a count above 0.
    context->subConditionCounter = 0;
    ASSERT_EQ(PrepareSubConditions(context, work, kCompileVerify), 0) << text;
    EXPECT_EQ(work, text);
    EXPECT_EQ(context->subConditionCounter, 0) << text;
  }
  // "if (" with a space before the parenthesis is still taken as a call, and the dayssince inside
  // parentheses takes the next number, 2.
  std::string work = "2*if (close > open, 1, 0) + (dayssince(close < open))";
  ASSERT_EQ(PrepareSubConditions(context, work, kCompileVerify), 0);
  EXPECT_EQ(work, "2*if (1, 1, 0) + (dayssince(2))");
  // PrepareSubConditions is called directly here, so the sub-conditions it made are freed by hand.
  FreeSubConditions(context);
}

TEST_F(CompileTest, NumSymbolsConditionsAreCheckedAndKeptWithTheirSector) {
  std::string work = "numsymbols( \"High Tech\" , close > open) > 5";
  ASSERT_EQ(PrepareSubConditions(context, work, kCompileVerify), 0);
  // The condition after the comma is replaced by its number and the text between the comma and the
  // number is dropped, while the sector parameter stays as written.
  EXPECT_EQ(work, "numsymbols( \"High Tech\" ,1) > 5");
  HashCell<Etype>* cell = context->numSymbolsConditions.HashTableFind("1");
  ASSERT_TRUE(context->numSymbolsConditions.HashTableWasFound());
  const auto* held = static_cast<const NumSymbolsCondition*>(cell->payload);
  EXPECT_STREQ(held->sectorName, "High Tech");
  // The held condition keeps the space that followed the comma, and the sector name is stored
  // without quotes.
  EXPECT_STREQ(held->conditionText, " close > open");
  // The prefix rule: a letter or digit before the name hides it.
  std::string other = "mynumsymbols(\"x\", close > open) > 5";
  ASSERT_EQ(PrepareSubConditions(context, other, kCompileVerify), 0);
  EXPECT_EQ(other, "mynumsymbols(\"x\", close > open) > 5");
  // Freed by hand since PrepareSubConditions was called directly.
  FreeNumSymbolsConditions(context);
}

TEST_F(CompileTest, CommentsAndVariableCallsAreGoneBeforeCompiling) {
  SeedRandom();
  ASSERT_EQ(Compile("close > variable(5, 5, 1) // five\r\n/* and */ and open > 1").result, 0);
  EXPECT_STREQ(root->text, "close > 5");
  EXPECT_EQ(Formatted(), "close > 5 and open > 1");
}

TEST_F(CompileTest, OptimisationVariablesAreConstantsWhenVerifying) {
  // An integer optimisation variable named "days" with value 0; the formula spells it "Days", so
  // the lookup ignores case.
  VariableValue days{kTypeInteger, 0};
  Etype entry;
  EtypeSetKey(entry, "days");
  EtypeSetPayload(entry, &days, sizeof days);
  ASSERT_TRUE(context->variables.HashTableInsert(entry));
  // Rewinding clears the variables: compile without the fixture's rewind.
  ManageExpressionNodes(context, kPoolRewind);
  root = ManageEvalContext(context, kPoolNext);
  char message[kErrorTextSize] = {};
  // In verify mode Days is replaced by its value 0, which is below the minimum of 1 for wlr's
  // parameter.
  EXPECT_EQ(CompileFormula("wlr(Days) < -50", kCompileVerify, message, root, context, 1), 1);
  EXPECT_EQ(std::string(message), Expr("The minimum value for parameter 1 of function wlr() is 1.", "wlr(Days) < -50"));
}

// ---- Parameters checked against the routines' descriptions ----

TEST_F(CompileTest, CallsThatMatchTheirDescriptionCompile) {
  // Averaging types given in full or by one letter, a static sum as a count, and a call nested as
  // a parameter all satisfy the descriptions.
  for (const char* text : {"mov(close, 5, e) > 1", "mov(close, 5, Simple) > mov(close, 10, w)", "high(close, 3 + 2) > 1",
                           "wlr(14) < -80 and high(close * 2, 10) > low(close, 10)",
                           "mov(high(close, 5), 3, e) > 1"}) {
    CompileOutcome outcome = Compile(text);
    EXPECT_EQ(outcome.result, 0) << text << ": " << outcome.message;
  }
}

TEST_F(CompileTest, DescriptionsTheBuiltRoutinesDoNotUseAreCheckedAsWell) {
  // No routine built so far takes texts or leverages, has two counts or bounds in numbers, or
  // is limited to entries or exits: their checks run here over descriptions made for the test.
  FormulaParamInfo info;
  // The description is reset before its fields are set, so unset fields keep their reset values.
  ResetParamDescription(&info);
  info.paramCount = 3;
  info.paramType[0] = kTypeText;
  info.paramType[1] = kTypeLeverage;
  info.paramType[2] = kTypeNumber;
  info.minimum[2] = 0.5;
  info.maximum[2] = 99.125;
  Rewind();
  // Each parameter gets a new node from the pool, so earlier nodes stay valid while later ones are
  // made.
  auto param = [&](const char* text) {
    char message[kErrorTextSize];
    ExpressionNode* node = ManageExpressionNodes(context, kPoolNext);
    EXPECT_EQ(IdentifyOperand(text, node, kCompileVerify, message, context), 0) << text;
    return node;
  };
  ExpressionNode* good[3] = {param("\"Tech\""), param("lev"), param("5")};
  std::string message;
  // The arguments are the description, the formula name, the parameter nodes, their count, the
  // string kind and the message.
  EXPECT_EQ(CheckCallParameters(info, "f", good, 3, 0, message), 0) << message;

  struct Case {
    int count;
    ExpressionNode* params[3];
    int altCount;
    uint8_t usage;
    int32_t stringKind;
    const char* expected;
  };
  // An altCount of -1 prints one correct count and 1 prints "1 or 3"; usage 2 under string kind 1
  // is refused as exit-only and usage 1 under string kind 2 as entry-only.
  const Case cases[] = {
      {2, {good[0], good[1], nullptr}, -1, 0, 0, "Incorrect number of parameters in formula 'f'.  The correct number is 3."},
      {2, {good[0], good[1], nullptr}, 1, 0, 0, "Incorrect number of parameters in formula 'f'.  The correct number is 1 or 3."},
      {3, {good[0], good[1], good[2]}, -1, 2, 1, "Formula 'f' is allowed only on Exit Strings."},
      {3, {good[0], good[1], good[2]}, -1, 1, 2, "Formula 'f' is allowed only on Entry Strings."},
      {3, {param("5"), good[1], good[2]}, -1, 0, 0,
       "Parameter 1 of function f() contains an invalid data type.  String value is required."},
      {3, {good[0], param("e"), good[2]}, -1, 0, 0,
       "Parameter 2 of function f() contains an invalid data type.  Leveraged/Unleveraged value is required."},
      {3, {good[0], good[1], param("0.25")}, -1, 0, 0, "The minimum value for parameter 3 of function f() is 0.5."},
      {3, {good[0], good[1], param("100")}, -1, 0, 0, "The maximum value for parameter 3 of function f() is 99.125."},
  };
  for (const Case& c : cases) {
    info.altParamCount = c.altCount;
    info.usage = c.usage;
    // Cleared so each case's message is compared on its own.
    message.clear();
    EXPECT_EQ(CheckCallParameters(info, "f", c.params, c.count, c.stringKind, message), 1) << c.expected;
    EXPECT_EQ(message, c.expected);
  }
  // Whole-number bounds print truncated; a usage that matches the formula kind passes.
  info.altParamCount = -1;
  info.usage = 1;
  info.paramType[2] = kTypeInteger;
  // With the type now integer, the bound 9.9 prints as 9, and usage 1 under string kind 1 passes
  // so the bound check is reached.
  info.maximum[2] = 9.9;
  ExpressionNode* tooBig[3] = {good[0], good[1], param("10")};
  EXPECT_EQ(CheckCallParameters(info, "f", tooBig, 3, 1, message), 1);
  EXPECT_EQ(message, "The maximum value for parameter 3 of function f() is 9.");
}

TEST_F(CompileTest, ParameterTextsOfTheSwitchingCallsAreChecked) {
  struct Case {
    int32_t id;
    int index;
    const char* param;
    const char* name;
    const char* expected;  // null: passes
  };
  // Indexes count from 0, so index 2 is a third parameter and is refused for calls taking two;
  // index 0 with the name "sPeriod" checks the period word, and $prev passes at indexes 1 and 2
  // for id 166 but not at 0.
  const Case cases[] = {
      {4, 2, "close", "", "Incorrect number of parameters in formula 'symbol'.  The correct number is 2."},
      {4, 1, "mov(symbol(ibm,close),5,e)", "",
       "The 'symbol' formula cannot be used as a parameter within another call to the 'symbol' formula."},
      {225, 2, "close", "", "Incorrect number of parameters in formula 'period'.  The correct number is 2."},
      {225, 1, "Period(weekly,close)", "",
       "The 'period' formula cannot be used as a parameter within another call to the 'period' formula."},
      {225, 1, "symbol(ibm,close)", "",
       "The 'symbol' formula cannot be used as a parameter within the 'period' formula. Instead, wrap the 'period' "
       "formula within the 'symbol' formula."},
      {225, 1, "sector(\"Tech\",close)", "",
       "The 'sector' formula cannot be used as a parameter within the 'period' formula. Instead, wrap the 'period' "
       "formula within the 'sector' formula."},
      {107, 2, "close", "", "Incorrect number of parameters in formula 'sector'.  The correct number is 2."},
      {107, 1, "sector(\"x\",close)", "",
       "The 'sector' formula cannot be used as a parameter within another call to the 'sector' formula."},
      {225, 0, "fortnightly", "sPeriod", "'fortnightly' is not a valid parameter in the Period formula."},
      {225, 0, "Weekly", "sPeriod", nullptr},
      {225, 1, "mov(close,5,e)", "", nullptr},
      {166, 1, "$prev", "", nullptr},
      {166, 2, "$PREV", "", nullptr},
      {166, 0, "$prev", "", "The $prev macro cannot be used within a formula parameter."},
      {3, 1, "$daysheld", "", nullptr},
      {221, 1, "$daysheld", "", nullptr},
      {221, 0, "$daysheld", "", "The $daysheld macro cannot be used within a formula parameter."},
      {6, 0, ")", "", nullptr},
  };
  for (const Case& c : cases) {
    std::string message;
    EXPECT_EQ(CheckParameterText(c.id, c.index, c.param, c.name, message), c.expected ? 1 : 0) << c.param;
    if (c.expected) {
      EXPECT_EQ(message, c.expected);
    }
  }
}

TEST_F(CompileTest, DeeplyNestedCallsCompileWithinATextBuffer) {
  // 400 calls inside each other fill most of a 4,096-character formula.
  std::string text;
  // 400 "high(" make 2000 characters, "close" 5, 400 ",5)" 1200 and " > 1" 4, 3209 in all.
  for (int k = 0; k < 400; ++k) text += "high(";
  text += "close";
  for (int k = 0; k < 400; ++k) text += ",5)";
  text += " > 1";
  ASSERT_LE(text.size(), 4096u);
  CompileOutcome outcome = Compile(text);
  EXPECT_EQ(outcome.result, 0) << outcome.message;
  // Every nesting level has a different text, so none share a cache entry and each takes its own
  // source.
  EXPECT_EQ(context->sourcesInUse, 400);
}

TEST_F(CompileTest, FundamentalsMustBeKnownWhenVerifying) {
  // The name cache is cleared first, so only the one cached name is known.
  ClearFundamentalNames();
  CacheFundamentalName(5, "EPS Growth");
  CompileOutcome unknown = Compile("fund(\"Book Value\") > 1");
  EXPECT_EQ(unknown.message, Expr("Fundamental value \"Book Value\" is not available for any symbols.",
                                  "fund(\"Book Value\") > 1"));
  // A known name passes on to the call's own checks; Verify Scripts does not look names up.
  CompileOutcome known = Compile("fund(\"eps growth\") > 1");
  // The known name is matched without regard to case.
  EXPECT_EQ(known.message.find("Fundamental value"), std::string::npos) << known.message;
  context->verifyMode = 1;
  CompileOutcome scripts = Compile("fund(\"Book Value\") > 1");
  EXPECT_EQ(scripts.message.find("Fundamental value"), std::string::npos) << scripts.message;
  context->verifyMode = 0;
  // Cleared again so later tests see no cached names.
  ClearFundamentalNames();
}

TEST_F(CompileTest, EachOperandTakesItsKindAndDataType) {
  Values series[4] = {};
  Values* seriesPointer = series;
  HashTable<Etype> scriptVariables;
  Etype variable;
  EtypeSetKey(variable, "total");
  // The variable's payload is a pointer to the series, which the operand node must carry as
  // scriptSeries.
  EtypeSetPayload(variable, &seriesPointer, sizeof seriesPointer);
  ASSERT_TRUE(scriptVariables.HashTableInsert(variable));
  context->scriptVariables = &scriptVariables;
  // prevAllowed lets $PREV be identified, and string kind 2 lets the exit macros through.
  context->prevAllowed = 1;
  context->stringKind = 2;
  struct Case {
    const char* operand;
    int32_t kind;
    int32_t dataType;
  };
  // Single letters such as O, l, v, d and w are accepted for their kinds, names match in any case,
  // and $index2 and $curexchange become text operands.
  for (Case c : {Case{"7", kNodeInteger, kTypeInteger},      Case{"2.5", kNodeReal, kTypeNumber},
                 Case{"O", kNodeOpen, kTypeNumber},          Case{"high", kNodeHigh, kTypeNumber},
                 Case{"l", kNodeLow, kTypeNumber},           Case{"Close", kNodeClose, kTypeNumber},
                 Case{"v", kNodeVolume, kTypeInteger},       Case{"openint", kNodeOpenInterest, kTypeInteger},
                 Case{"d", kNodeDate, kTypeInteger},         Case{"simple", kNodeSimple, kTypeAveraging},
                 Case{"w", kNodeWeighted, kTypeAveraging},   Case{"Exponential", kNodeExponential, kTypeAveraging},
                 Case{"lev", kNodeLeveraged, kTypeLeverage}, Case{"unleveraged", kNodeUnleveraged, kTypeLeverage},
                 Case{"$entryprice", kNodeEntryPrice, kTypeNumber}, Case{"$highprice", kNodeHighPrice, kTypeNumber},
                 Case{"$lowprice", kNodeLowPrice, kTypeNumber},     Case{"$daysheld", kNodeDaysHeld, kTypeInteger},
                 Case{"$totalbars", kNodeTotalBars, kTypeInteger},  Case{"$PREV", kNodePrev, kTypeNumber},
                 Case{"\"Tech\"", kNodeText, kTypeText},            Case{"$index2", kNodeText, kTypeText},
                 Case{"$curexchange", kNodeText, kTypeText},        Case{"Total", kNodeScriptVariable, kTypeNumber},
                 Case{"wlr(5)", kNodeFormula, kTypeNumber}}) {
    ExpressionNode* node = ManageExpressionNodes(context, kPoolNext);
    char message[kErrorTextSize] = {};
    ASSERT_EQ(IdentifyOperand(c.operand, node, kCompileVerify, message, context), 0) << c.operand << message;
    EXPECT_EQ(node->kind, c.kind) << c.operand;
    EXPECT_EQ(node->dataType, c.dataType) << c.operand;
    if (c.kind == kNodeText) {
      // Text operands keep their text exactly as written, quotes included.
      EXPECT_STREQ(node->text, c.operand);
    }
    if (c.kind == kNodeScriptVariable) {
      EXPECT_EQ(node->scriptSeries, series);
    }
  }
  // The table is detached from the context before it is cleared and goes out of scope.
  context->scriptVariables = nullptr;
  scriptVariables.HashTableClear();
}

// A number beyond what its kind holds is refused, never capped or read as 0; the largest that
// fit are read exactly.
TEST_F(CompileTest, NumbersBeyondTheirKindAreRefused) {
  const std::string hugeReal = "1" + std::string(398, '0') + ".5";  // 400 digits
  const std::string longFraction = "0." + std::string(398, '1');
  struct Case {
    std::string operand;
    std::string refusal;  // empty: it compiles
    double value;
  };
  // The magnitude is checked, so -9223372036854775808 is refused though a signed 64-bit integer
  // holds it; 400 digits of a real refuse with the first 50 shown and "...", while 398 digits of
  // fraction still read as 1/9.
  const Case cases[] = {
      {"9223372036854775807", "", 9223372036854775807.0},
      {"-9223372036854775807", "", -9223372036854775807.0},
      {"9223372036854775808", "Number out of range in formula: 9223372036854775808", 0},
      {"-9223372036854775808", "Number out of range in formula: -9223372036854775808", 0},
      {"123456789012345678901234567890", "Number out of range in formula: 123456789012345678901234567890", 0},
      {hugeReal, "Number out of range in formula: " + hugeReal.substr(0, 50) + "...", 0},
      {longFraction, "", 1.0 / 9},
  };
  for (const Case& c : cases) {
    // Each case rewinds and takes one new node, so an earlier refusal leaves nothing behind.
    Rewind();
    ExpressionNode* node = ManageExpressionNodes(context, kPoolNext);
    char message[kErrorTextSize] = {};
    // Run mode is used here, and a refusal must still set errorFlag.
    const int result = IdentifyOperand(c.operand, node, kCompileRun, message, context);
    if (c.refusal.empty()) {
      ASSERT_EQ(result, 0) << c.operand << ": " << message;
      const double value = node->kind == kNodeInteger ? static_cast<double>(node->integerValue) : node->realValue;
      EXPECT_DOUBLE_EQ(value, c.value) << c.operand;
    } else {
      EXPECT_EQ(result, 1) << c.operand;
      EXPECT_EQ(std::string(message), c.refusal);
      EXPECT_EQ(context->errorFlag, 1);
    }
  }
  // In a formula the message names the expression, as for every operand.
  const CompileOutcome outcome = Compile("close > 99999999999999999999", kCompileRun);
  EXPECT_EQ(outcome.result, 1);
  EXPECT_EQ(outcome.message,
            Expr("Number out of range in formula: 99999999999999999999", "close > 99999999999999999999"));
}

// ---- Sector names ----

class OneSectorSource : public SectorDataSource {
 public:
  void ListSymbols(std::vector<SectorSymbolRow>&) override {}
  void ListSectors(std::vector<SectorGroupRow>&) override {}
  void ListExchanges(std::vector<SectorGroupRow>&) override {}
  void ListSectorMemberTexts(int32_t, std::vector<std::string>&) override {}
  // Only "High Tech", in any case, is found, with ident 7; each lookup is counted so tests can see
  // how many reached the source.
  bool FindSector(const std::string& name, SectorGroupRow& row) override {
    ++lookups;
    if (!EqualsNoCase(name, "High Tech")) return false;
    row.ident = 7;
    row.name = "High Tech";
    return true;
  }
  void GetPriceDateRange(bool, DateInt& first, DateInt& last) override { first = last = 0; }
  int lookups = 0;
};

TEST_F(CompileTest, SectorNamesMustNameASector) {
  auto source = std::make_shared<OneSectorSource>();
  // The previous source is kept and put back at the end of the test, so later tests keep their
  // own.
  std::shared_ptr<SectorDataSource> previous = SetSectorDataSource(source);
  std::string message;
  // Quoted and unquoted names of the known sector pass, as do "All Securities", $cursector and a
  // quoted $curexchange.
  for (const char* name : {"\"High Tech\"", "high tech", "All Securities", "$cursector", "\"$curexchange\""}) {
    EXPECT_EQ(CheckSectorName(context, name, message), 0) << name;
  }
  EXPECT_EQ(CheckSectorName(context, "\"Low Tech\"", message), 1);
  // The name is printed without its quotes.
  EXPECT_EQ(message, "Sector Low Tech was not found in the Sectors Listing.");

  // sector() is checked in verify mode before anything else of the call.
  CompileOutcome outcome = Compile("sector(\"Low Tech\", close) > 1");
  EXPECT_EQ(outcome.message,
            Expr("Sector Low Tech was not found in the Sectors Listing.", "sector(\"Low Tech\", close) > 1"));

  // Verify Scripts looks a found name up once and records a missing one.
  context->verifyMode = 1;
  // Counting restarts so only the Verify Scripts lookups below are measured.
  source->lookups = 0;
  EXPECT_EQ(CheckSectorName(context, "\"High Tech\"", message), 0);
  EXPECT_EQ(CheckSectorName(context, "High Tech", message), 0);
  // The quoted and unquoted forms of the same name reach the source once between them.
  EXPECT_EQ(source->lookups, 1);
  EXPECT_EQ(CheckSectorName(context, "Nowhere", message), 1);
  // A missing name is recorded in verifyFailureKind and verifyFailureName as well as refused.
  EXPECT_EQ(context->verifyFailureKind, 1);
  EXPECT_STREQ(context->verifyFailureName, "Nowhere");
  context->verifyMode = 0;
  SetSectorDataSource(previous);
}

// ---- The operand cache ----

TEST_F(CompileTest, ARepeatedCallIsComputedOncePerSymbol) {
  // The three calls differ only in spacing, so they share one cache entry: one computed call, one
  // source, and slot 0 on both sides of the first condition.
  CompileOutcome outcome = Compile("high(close, 5) > high( close , 5 ) - 1 and high(close,5) > 0", kCompileRun);
  ASSERT_EQ(outcome.result, 0) << outcome.message;
  EXPECT_EQ(context->callCounter, 1);
  EXPECT_EQ(context->sourcesInUse, 1);
  ASSERT_NE(root->left, nullptr);
  ASSERT_NE(root->right, nullptr);
  EXPECT_EQ(root->left->seriesSlot, 0);
  EXPECT_EQ(root->right->seriesSlot, 0);
  EXPECT_EQ(root->right->formulaId, kFormulaHigh);
  const Values& last = Series(0)[59];
  double best = 0;
  // The expected value is the highest close of the last five bars, 55 to 59, which high(close, 5)
  // gives at bar 59.
  for (int i = 55; i < 60; ++i) best = std::max(best, bars[static_cast<size_t>(i)].close);
  EXPECT_DOUBLE_EQ(last.value, best);

  // The next symbol recomputes the one call, into the same series.
  UseBars(RandomWalkBars(60, 12));
  // Reloading recomputes the cached call for the new bars, into the same slot 0.
  ManagePriceSourceItems(context, kSourcesReload);
  EXPECT_EQ(context->errorFlag, 0);
  best = 0;
  for (int i = 55; i < 60; ++i) best = std::max(best, bars[static_cast<size_t>(i)].close);
  EXPECT_DOUBLE_EQ(Series(0)[59].value, best);

  // Negated constants share the cache with their sign.
  ASSERT_EQ(Compile("1 < -5 + 5 * -5 - -5").result, 0);
  EXPECT_EQ(Shape(root->right), "5(7,0) G(6,0) 5(6,1) -5(8,1) -5(7,0)");
  context->errorFlag = 0;
  EXPECT_DOUBLE_EQ(EvaluateExpressionAtBar(0, root->right, context, nullptr, 1), -25);
}

TEST_F(CompileTest, CacheKeysCarryTheActiveSwitch) {
  // Keys are lower case, and a negated operand's key starts with "-".
  EXPECT_EQ(OperandCacheKey(context, "High(Close,5)", 0), "high(close,5)");
  EXPECT_EQ(OperandCacheKey(context, "5", 1), "-5");
  context->periodSwitchActive = 1;
  std::strcpy(context->periodSwitchText, "weekly");
  // An active switch prefixes the key with a tab, its text and a tab.
  EXPECT_EQ(OperandCacheKey(context, "close", 0), "\tweekly\tclose");
  context->sectorSwitchActive = 1;
  std::strcpy(context->sectorSwitchText, "$cursector");
  // With the period switch still active, the sector switch's text is the one in the key.
  EXPECT_EQ(OperandCacheKey(context, "close", 0), "\t$cursector\tclose");
  context->symbolSwitchActive = 1;
  std::strcpy(context->symbolSwitchText, "IBM");
  // With all three active, the symbol switch's text wins over the sector and period texts.
  EXPECT_EQ(OperandCacheKey(context, "close", 0), "\tIBM\tclose");

  // The same call under a switch and without it is computed twice; each then comes from the cache.
  Rewind();
  char message[kErrorTextSize] = {};
  auto identify = [&](bool switched) {
    // All three flags are set together, while the switch texts stay as set above, so the switched
    // key carries IBM.
    context->symbolSwitchActive = context->sectorSwitchActive = context->periodSwitchActive = switched ? 1 : 0;
    ExpressionNode* node = ManageExpressionNodes(context, kPoolNext);
    EXPECT_EQ(IdentifyOperand("wlr(5)", node, kCompileRun, message, context), 0) << message;
    return node->seriesSlot;
  };
  // The switched call takes slot 0 and the unswitched one slot 1; repeats reuse those slots and
  // only two calls are computed.
  EXPECT_EQ(identify(true), 0);
  EXPECT_EQ(identify(false), 1);
  EXPECT_EQ(identify(true), 0);
  EXPECT_EQ(identify(false), 1);
  EXPECT_EQ(context->callCounter, 2);
  PriceSourceItem* item = context->sourceHead;
  ASSERT_NE(item, nullptr);
  // The first source item records the symbol switch and its text, the second has no switch.
  EXPECT_EQ(item->symbolSwitch, 1);
  EXPECT_STREQ(item->symbolText, "IBM");
  EXPECT_EQ(item->next->symbolSwitch, 0);
}

TEST_F(CompileTest, ARepeatedCallIsStillRefusedAsAStaticParameter) {
  // wlr(5) is already cached from the first condition, yet as a parameter of high it still counts
  // as varying and is refused.
  CompileOutcome outcome = Compile("wlr(5) < 0 and high(close, wlr(5)) > 1");
  EXPECT_EQ(outcome.result, 1);
  EXPECT_EQ(outcome.message, Expr("Parameter 2 in formula high is a static variable and cannot change from one day "
                                  "to the next.",
                                  "high(close, wlr(5)) > 1"));
}

TEST_F(CompileTest, RunModeComputesAndVerifyModeDoesNot) {
  // Verify mode registers the source with mode 0 but computes nothing, so callCounter stays 0.
  ASSERT_EQ(Compile("wlr(14) < -50", kCompileVerify).result, 0);
  EXPECT_EQ(context->callCounter, 0);
  EXPECT_EQ(context->sourcesInUse, 1);
  EXPECT_EQ(context->sourceHead->mode, 0);
  ASSERT_EQ(Compile("wlr(14) < -50", kCompileRun).result, 0);
  EXPECT_EQ(context->callCounter, 1);
  EXPECT_EQ(context->sourceHead->mode, 1);
  // Run mode computes the series, and bar 20 holds a value for the 14-bar wlr.
  EXPECT_TRUE(HasValue(Series(0)[20]));
}

TEST_F(CompileTest, EveryFormulaSetStartsAtTheFirstWorkSeries) {
  // 300 sets of two calls would pass the 238 work series if the numbering went on across sets.
  for (int set = 0; set < 300; ++set) {
    CompileOutcome outcome = Compile("wlr(14) < -50 and wlr(5) > -90", kCompileRun);
    ASSERT_EQ(outcome.result, 0) << "set " << set << ": " << outcome.message;
    // A call counter of 2 in each set shows numbering restarting with every set rather than going
    // on across them.
    ASSERT_EQ(context->callCounter, 2) << "set " << set;
  }
}

TEST_F(CompileTest, StaticValuesFollowTheEvaluatorsGrouping) {
  struct Case {
    const char* side;
    double value;
    int varying;
  };
  for (Case c : {Case{"2 + 3 * 4", 14, 0}, Case{"(2 + 3) * -4", -20, 0}, Case{"10 / 4", 2.5, 0},
                 Case{"close * 5", 5, 0}, Case{"-date", -1, 0}, Case{"wlr(5) + 1", 0, 1}, Case{"5 / 0", 0, 0}}) {
    Rewind();
    // The side is written into leftText, and CompileExpression is told with 1 to compile that left
    // side, which EvaluateStatic then reads.
    std::snprintf(root->leftText, sizeof root->leftText, "%s", c.side);
    char message[kErrorTextSize] = {};
    ASSERT_EQ(CompileExpression(root, 1, kCompileVerify, message, context), 0) << c.side << message;
    // Preset to -1 so the check shows EvaluateStatic always writes the flag.
    int varying = -1;
    // close * 5 gives 5 and -date gives -1, so price and date operands count as 1 and do not vary,
    // while wlr(5) varies; 5 / 0 gives 0 without varying.
    const double value = EvaluateStatic(root->left, varying);
    EXPECT_EQ(varying, c.varying) << c.side;
    if (!c.varying) {
      EXPECT_DOUBLE_EQ(value, c.value) << c.side;
    }
  }
  int varying = 0;
  // A null list is reported as varying.
  EvaluateStatic(nullptr, varying);
  EXPECT_EQ(varying, 1);
}

}  // namespace
}  // namespace mv::test
