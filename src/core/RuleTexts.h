// Operations on strategy and rule texts that the formula compiler and the combination builder
// share: the random expansion of `variable(from, to, step)` calls, the expression suffix of the
// interpreter's messages, and its debug trace.
#pragma once

#include <string>
#include <string_view>

namespace mv {

// Replaces each `variable(from, to, step)` call of the formula by a random value of that grid,
// written with up to six decimals (trailing zeros dropped). "variable" is found without regard
// to case, also inside a longer word, but not inside "//" or "/* */" comments or double
// quotes; one that no "(" follows anywhere becomes "0". The text from "variable" to the first
// ")" after it is replaced. A "variable" with no ")" after it is left as it stands, with the
// rest of the text. Returns 0.
int ExpandVariableCalls(std::string& formula);

// Unless the formula is empty: the message becomes message + ":\nExpression: " + formula, cut
// to limit - 1 characters whose last three are "..." when it is longer.
void AppendExpressionText(std::string& message, std::string_view formula, size_t limit);

// When the first character of the "DebugCode" setting is `letter`: logs an information event
// made of the letter followed by the message (at most 258 characters). Otherwise nothing.
void LogDebugTrace(char letter, std::string_view message);

}  // namespace mv
