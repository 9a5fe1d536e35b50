// The formula compiler and syntax check. CompileFormula turns the text of an entry, exit,
// ranking or conditions formula, or of a calculation, into a tree of ConditionNodes whose two
// sides are lists of ExpressionNodes, taken from the pools of an evaluation context.
//
// The same routine is the syntax check of every formula the user types: in verify mode (0)
// nothing is computed; in run mode (1) every formula call is computed at once over the
// context's current prices (CallFormula) and its series is read bar by bar afterwards. Every
// failure leaves one message in the caller's buffer and in the context's errorText, with the
// context's errorFlag set; compilation stops at the first one.
//
// The steps, in order: comments removed and line breaks folded, `variable()` calls expanded;
// the sub-condition pre-pass (the conditions inside if, hadalert, valuewhen, dayssince and
// numsymbols are compiled in child contexts and replaced by numbers); the text checks (quotes,
// parentheses, a missing operator); the scan that builds the tree of conditions joined by
// " and " and " or "; the post-pass that splits each condition at its comparison operator and
// compiles both sides into expression lists with "*" and "/" grouped before "+" and "-".
//
// Operands are identified once per formula set: the context's operandCache keeps each compiled
// operand under its text (and the active symbol(), sector() or period() switch), so a call that
// occurs twice is computed once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formula/EvalContext.h"
#include "formula/FormulaCall.h"
#include "formula/FormulaNodes.h"

namespace mv {

constexpr int kCompileVerify = 0;
constexpr int kCompileRun = 1;

// A message that quotes the rest of a formula quotes at most this many characters, then "...".
constexpr size_t kQuotedRestLength = 50;
// The ":\nExpression: " suffix of an operand's failure keeps the message below this length.
constexpr size_t kExpressionSuffixLimit = 250;

// The payload of the context's operandCache: a compiled operand's description.
struct OperandCacheEntry {
  int32_t dataType;
  int32_t kind;
  int64_t integerValue;
  double realValue;
  int32_t seriesSlot;
  int32_t formulaId;
  char text[104];
  ExpressionNode* offsetExpression;
  Values* scriptSeries;
};

// Compiles `text` into the tree whose root is `root` (a node from operation 3 of
// ManageEvalContext; further nodes come from the same pool). With `freeSubConditions` set the
// context's sub-conditions and numsymbols conditions are freed first. 0 on success; -1 when
// the sub-condition pre-pass or the text checks fail; 1 when a conjunction, a condition or an
// operand fails. `errorText` (kErrorTextSize bytes) receives the message.
[[nodiscard]] int CompileFormula(std::string_view text, int mode, char* errorText, ConditionNode* root,
                                 EvalContext* context, int freeSubConditions);

// The sub-condition pre-pass over the work text (rewritten in place). 0, or 1 with errorFlag
// and errorText set.
[[nodiscard]] int PrepareSubConditions(EvalContext* context, std::string& text, int mode);

// The scan that builds the condition tree from a text that passed the text checks: conditions
// joined by " and " and " or ", groups in parentheses. 0, or 1 with the message set.
[[nodiscard]] int BuildConditionTree(std::string_view text, ConditionNode* root, char* errorText,
                                     EvalContext* context);

// Splits the node's text into leftText, comparison and rightText. 0 or 1.
int SplitComparison(ConditionNode* node, char* errorText, EvalContext* context);
// Side 1 compiles leftText into `left`, side 2 rightText into `right`. 0 or 1.
int CompileExpression(ConditionNode* node, int side, int mode, char* errorText, EvalContext* context);
// Fills one node from one operand text. 0 or 1.
int IdentifyOperand(std::string_view operand, ExpressionNode* node, int mode, char* errorText, EvalContext* context);
// Identifies a formula call, compiles and checks its parameters. 0 or 1.
int CompileFormulaCall(std::string_view callText, ExpressionNode* node, int mode, char* errorText,
                       EvalContext* context);

// The precedence pass over the nodes first ... last (last null: to the end of the list).
void ApplyPrecedence(EvalContext* context, ExpressionNode* first, ExpressionNode* last);
// Turns the run first ... last into a group headed by `first`. 0, or 1 when no node can be had.
[[nodiscard]] int WrapGroup(EvalContext* context, ExpressionNode* first, ExpressionNode* last);

// Removes parentheses that enclose the whole text, as often as they do.
void StripOuterParentheses(std::string& text);
// For a text that starts at "(": 1 when " and " or " or " (any case, a blank on both sides)
// occurs before the matching ")"; sets upperCaseConjunction when the one found is in capitals.
int ParenHoldsConjunction(std::string_view text, EvalContext* context);

// The checks a parameter's text gets before it is compiled: the trade macros and the stop
// formulas that no parameter may hold, and the rules of symbol(), period() and sector().
// `index` counts from 0; `paramName` is the routine's name for the parameter. Returns 0 when
// the parameter passes, else 1 with `message` set.
[[nodiscard]] int CheckParameterText(int32_t formulaId, int index, std::string_view param,
                                     std::string_view paramName, std::string& message);

// A sector name of a sector() call or a qsSector parameter, its double quotes removed: "All
// Securities", "$curexchange" and "$cursector" pass; any other must name a sector or an
// exchange. In verify mode names found are remembered and a missing one is recorded as the
// context's verify failure. 0 when it passes, else 1 with `message` set (ending with the Verify
// Scripts hint off the main window's thread).
[[nodiscard]] int CheckSectorName(EvalContext* context, std::string_view name, std::string& message);

// The checks of a compiled call against its routine's description: the number of parameters,
// entry-only and exit-only formulas (by `stringKind`), each parameter's data type and, for
// values known at compile time, its bounds. `name` is the routine's name. 0, or 1 with
// `message` set.
[[nodiscard]] int CheckCallParameters(const FormulaParamInfo& info, std::string_view name,
                                      ExpressionNode* const* params, int paramCount, int32_t stringKind,
                                      std::string& message);

// The value of a parameter list at compile time, without prices: constants give their values,
// price fields 1, $entryprice, $daysheld and date 1 with their sign; a formula's result (and
// an empty list) sets `isVarying`; anything else gives 0.
double EvaluateStatic(ExpressionNode* list, int& isVarying);

// Writes a tree back as text: `parentAnds` and `parentOrs` are the sizes of the and-list and
// or-list of the root's parent (0 and 0 for a root).
void FormatConditionTree(const ConditionNode* node, std::string& text, int parentAnds = 0, int parentOrs = 0);

// The operandCache key of an operand: its text as written in lower case (a leading "-" when
// negated), after a tab, the active switch text and a tab while a symbol(), sector() or
// period() switch is active (in that order of precedence).
std::string OperandCacheKey(const EvalContext* context, std::string_view operand, int negate);

}  // namespace mv
