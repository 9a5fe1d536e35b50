/*
 * Compiles the formula text a setup dialog holds and turns the outcome into a VerifyResult that
 * names the box to show, the tab page to bring forward and the edit to focus. Each call builds a
 * VerifyContext, truncates the text, rejects "/#", and runs CompilePasses with one or two value
 * choices, stopping at the first failure. The wrappers that take a VariablesModel first turn the
 * list into text and refuse a list that overflows. DiagnoseEntryString compiles the entry string
 * into a condition tree. It then passes the tree to a callback that either evaluates it or writes
 * it back as text.
 */
#include "setups/FormulaVerifiers.h"

#include <memory>

#include "core/MessageBox.h"
#include "core/Strings.h"
#include "formula/Compile.h"
#include "formula/EvalContext.h"
#include "formula/Evaluate.h"
#include "formula/ParameterShifts.h"

namespace mv {
namespace {

// Formula texts are read with at most this many characters.
constexpr size_t kFormulaReadLimit = 4096;

// The value choices handed to the compiler: every variable at its From value, at its To value, or
// at a random value of its grid.
constexpr int kFromValues = 1;
constexpr int kToValues = 2;
constexpr int kRandomValues = 0;

// A context of its own for one call, with a zeroed symbol of one bar so that a compiled tree
// can be evaluated without prices.
class VerifyContext {
 public:
  // A failed CreateEvalContext leaves context_ null and the body returns early, so get() yields
  // null and each caller answers with NoMemory instead of compiling.
  VerifyContext() : context_(CreateEvalContext(), FreeEvalContext) {
    if (!context_) return;
    // The context keeps raw pointers to symbol_ and bar_, members of this object, so get() is
    // usable only while this VerifyContext lives.
    symbol_.prices = &bar_;
    symbol_.barCount = 1;
    context_->symbol = &symbol_;
    context_->prices = &bar_;
    // A work series that cannot be had fails the evaluation that needs it.
    (void)ResizeWorkGlobal(context_.get(), 1);
  }
  EvalContext* get() const { return context_.get(); }

 private:
  std::unique_ptr<EvalContext, void (*)(EvalContext*)> context_;
  RunSymbol symbol_;
  Prices bar_{};
};

// A longer text is cut to its first 4096 characters: a 5000-character formula is compiled and
// checked as its first 4096 only.
std::string ReadFormula(const std::string& formula) { return formula.substr(0, kFormulaReadLimit); }

// Every refusal has result 1 and a warning icon; tab -1 and focus 0 leave the page and the focus
// as they are.
VerifyResult Failure(std::string text, std::string caption, int tab, int focus) {
  return VerifyResult{1, std::move(text), std::move(caption), MB_ICONWARNING, tab, focus};
}

VerifyResult Success(bool report, const char* caption) {
  // A silent success is a default VerifyResult: result 0 and empty text, so Shown() is false and
  // no box appears.
  if (!report) return {};
  return VerifyResult{0, "No errors were found.", caption, MB_ICONINFORMATION, -1, 0};
}

VerifyResult Overflow(int tab) { return Failure("Excessive number of variables.", "Variables Overflow", tab, 0); }

VerifyResult NoMemory(const char* caption) {
  return Failure("Not enough memory to compile the formula.", caption, -1, 0);
}

// Modes 0 and 2 report success; mode 1 or any other is silent.
bool ReportsSuccess(int mode) { return mode == 0 || mode == 2; }

// Compiles in `context` once per value choice; the first failure is returned.
VerifyResult CompilePasses(EvalContext* context, const std::string& text, const std::string& variables, int kind,
                           int calculation, std::initializer_list<int> choices, const char* caption, int tab,
                           int item) {
  for (const int choice : choices) {
    // Success needs a return of 1 and a clear errorFlag; the error text is read from the shared
    // context, and the edit `item` gets the focus.
    if (CompileFormulaText(context, text, variables, kind, calculation, choice, nullptr) != 1 || context->errorFlag) {
      return Failure(context->errorText, caption, tab, item);
    }
  }
  return {};
}

// The string verifiers: `passes` value choices, the kind by the item unless `kindless`.
VerifyResult VerifyString(const std::string& formula, int item, int mode, int tab, const std::string& variables,
                          const char* caption, bool evaluation) {
  VerifyContext context;
  if (!context.get()) return NoMemory(caption);
  const std::string text = ReadFormula(formula);
  if (HasHashComment(text)) return Failure("Invalid formula characters: /#", caption, tab, 0);
  // An evaluation is always kind 0; otherwise item 1019 gives 1, 1020 gives 2 and any other item
  // 0.
  const int kind = evaluation ? 0 : item == kEntryStringItem ? 1 : item == kExitStringItem ? 2 : 0;
  // An evaluation compiles once with no variables. Other strings compile twice in the same
  // context, first at From values and then at To values, so a To-only error is still found.
  VerifyResult result =
      evaluation ? CompilePasses(context.get(), text, std::string(), kind, 0, {kFromValues}, caption, tab, item)
                 : CompilePasses(context.get(), text, variables, kind, 0, {kFromValues, kToValues}, caption, tab, item);
  if (result.result) return result;
  return Success(ReportsSuccess(mode), "String Verified");
}

// Any item other than the entry string gets the exit caption.
const char* StringCaption(int item) { return item == kEntryStringItem ? "Error in Entry String" : "Error in Exit String"; }

// Compiles the entry string with the variables at random values in a context of its own, saves
// and restores the condition state as an evaluation starts, and hands the tree to `use`.
template <class Use>
VerifyResult DiagnoseEntryString(const std::string& formula, const VariablesModel& variables, Use use) {
  VerifyContext context;
  if (!context.get()) return NoMemory("Error");
  std::string text;
  variables.Text(text);  // an overflowing list passes the rows that fit
  ConditionNode* root = nullptr;
  EvalContext* c = context.get();
  // Kind 1 (entry), no calculation, random values. A missing tree is refused like a compile error,
  // under the caption "Error".
  if (CompileFormulaText(c, ReadFormula(formula), text, 1, 0, kRandomValues, &root) != 1 || c->errorFlag || !root) {
    return Failure(c->errorText, "Error", -1, 0);
  }
  ManageEvalContext(c, kConditionsSave);
  ManageEvalContext(c, kConditionsRestore);
  // `c` is freed when this function returns, so `use` must build its whole result from `root` and
  // `c` before it returns.
  return use(root, c);
}

}  // namespace

VerifyResult VerifyStrategyStringWithVars(const std::string& formula, int item, int mode, int tab,
                                          const std::string& variablesText) {
  return VerifyString(formula, item, mode, tab, variablesText, StringCaption(item), false);
}

VerifyResult VerifyStrategyString(const std::string& formula, int item, int mode, int tab,
                                  const VariablesModel& variables) {
  std::string text;
  // When the list text overflows, the dialog is refused with "Variables Overflow" before anything
  // is compiled.
  if (variables.Text(text) != 0) return Overflow(tab);
  return VerifyStrategyStringWithVars(formula, item, mode, tab, text);
}

VerifyResult VerifyCalculationWithVars(const std::string& formula, int item, int quiet, int tab,
                                       const std::string& variablesText) {
  static const char* const kCaption = "Error in Calculation";
  VerifyContext context;
  if (!context.get()) return NoMemory(kCaption);
  const std::string text = ReadFormula(formula);
  if (HasHashComment(text)) return Failure("Invalid formula characters: /#", kCaption, tab, 0);
  // Item 1702 compiles as kind 2, an exit price; every other item compiles as kind 1. The
  // calculation flag is 1, and there is a single pass at random values.
  const int kind = item == kExitPriceItem ? 2 : 1;
  VerifyResult result =
      CompilePasses(context.get(), text, variablesText, kind, 1, {kRandomValues}, kCaption, tab, item);
  if (result.result) return result;
  return Success(quiet == 0, "Calculation Verified");
}

VerifyResult VerifyCalculation(const std::string& formula, int item, int quiet, int tab,
                               const VariablesModel& variables) {
  std::string text;
  if (variables.Text(text) != 0) return Overflow(tab);
  return VerifyCalculationWithVars(formula, item, quiet, tab, text);
}

VerifyResult VerifyEvaluationFormula(const std::string& formula, int item, int mode) {
  // No tab page, no variables, kind 0, and the caption "Error in Evaluation".
  return VerifyString(formula, item, mode, -1, std::string(), "Error in Evaluation", true);
}

VerifyResult EvaluateStrategyString(const std::string& formula, const VariablesModel& variables) {
  return DiagnoseEntryString(formula, variables, [](ConditionNode* root, EvalContext* context) {
    // Any nonzero result of the single evaluation counts as a match. The result code stays 0 and
    // the box is a plain MB_OK one.
    const bool match = EvaluateConditionTree(root, context) != 0;
    return VerifyResult{0, match ? "Its a match." : "No match.", match ? "Match" : "No Match", MB_OK, -1, 0};
  });
}

VerifyResult ShowFormulaEssence(const std::string& formula, const VariablesModel& variables) {
  return DiagnoseEntryString(formula, variables, [](ConditionNode* root, EvalContext*) {
    std::string essence;
    // The tree is written back into text, which becomes the message of an information box.
    FormatConditionTree(root, essence);
    return VerifyResult{0, essence, "Essence", MB_ICONINFORMATION, -1, 0};
  });
}

}  // namespace mv
