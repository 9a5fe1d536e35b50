// Parameter shifts and formula tests.
//
// A result's entry and exit formulas hold numbers where the optimisation variables of their
// strategy or trading rules stood. A shift moves each of those numbers by a number of steps of
// its variable's unit, by walking the formula beside the stored reference text that still holds
// the "@" names. The three Verify operations find the source of each part of a text (the
// strategy itself, the rule named by each comment line, the rule named by each embedded marker),
// shift every part and check that the shifted formulas still compile.
//
// EvaluateFormulaText is the test compilation every window uses: it compiles a formula in verify
// mode in a context the caller made with CreateEvalContext and frees with FreeEvalContext.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formula/EvalContext.h"

namespace mv {

// Shifts the variable values of one formula text. `side` 0 takes the source's entry as the
// reference, 1 its exit. With `fromStrategy` set `source` is a strategy ident in decimal, else
// a trading rule's name (any case). 0, or 1 with "Strategy could not be located." or "Trading
// Rule could not be located." (the text unchanged). A source without variables leaves the text
// unchanged with 0.
[[nodiscard]] int ShiftVariableValues(std::string& formula, int side, std::string_view source, int shift,
                                      std::string& error, int fromStrategy);

// Shifts the entry and exit of a strategy's result and test-compiles both. 0, or 1 with the
// shift's or the compiler's message (the exit's when both fail).
[[nodiscard]] int VerifyStrategyStrings(std::string& entry, std::string& exit, int shift, std::string& error,
                                        int32_t strategyIdent);

// Shifts each part of the two texts with the trading rule named by the comment line in front of
// it; a part whose rule cannot be read stays as it is (its message stays in `error`). The test
// compilation alone decides the result: 0, or 1 with the compiler's message.
[[nodiscard]] int VerifyStrategyRuleComments(std::string& entry, std::string& exit, int shift,
                                             std::string& error);

// Shifts each part of the two texts with the trading rule named by the embedded marker in front
// of it, then test-compiles. When a part has no rule (a text without markers, formula text before
// the first marker, an ident not cached, a rule not found) both texts are put back as they came
// and the result is that of VerifyStrategyRuleComments on them.
[[nodiscard]] int VerifyEmbeddedRuleMarkers(std::string& entry, std::string& exit, int shift,
                                            std::string& error);

// Compiles the formula in verify mode with the variables text loaded into the context. String
// kind 1 is an entry formula, 2 an exit formula, 0 anything else. 1 when it compiles; 0 with the
// compiler's message in the context's errorText.
int EvaluateFormulaText(EvalContext* context, std::string_view formula, const std::string& variables,
                        int32_t stringKind, int32_t calculationMode);
// As EvaluateFormulaText with the value each used variable takes (valueChoice of
// LoadFormulaVariables: 0 random, 1 from, 2 to); `root` (may be null) receives the compiled
// tree's root.
[[nodiscard]] int CompileFormulaText(EvalContext* context, std::string_view formula,
                                     const std::string& variables, int32_t stringKind,
                                     int32_t calculationMode, int valueChoice, ConditionNode** root);

// As EvaluateFormulaText, but the result is 1 when a parenthesised group of the formula joins
// its conditions with " AND " or " OR " written in capitals, else 0.
int EvaluateFormulaResult(EvalContext* context, std::string_view formula, const std::string& variables,
                          int32_t stringKind, int32_t calculationMode);

}  // namespace mv
