// How much price history a formula needs before it has a value: the first bar of each formula
// call follows from the first-bar rules of the built-ins (formula/BuiltinTable.h), the lengths
// the call is given and the first bars of the series it reads. A run that starts its formulas
// close to the bars it trades on loads at least this many bars before them.
#pragma once

#include <cstdint>
#include <string_view>

namespace mv {

struct EvalContext;

// The first bar, counted from 0, at which every formula call of `text` has a value over prices
// long enough for them: the number of bars that must lie before a bar for the formula to have a
// value there. A call whose first value the values decide (a crossing, a condition, a report
// date) counts from the first value of its series plus one bar; a length that is itself a
// formula counts as 0; ref() with a constant offset back in time adds that many bars. 0 for an
// empty text. -1 when the text does not compile (the compiler's message in the context's
// errorText). `stringKind` is 1 for an entry formula, 2 for an exit formula, else 0. Compiles in
// verify mode with `context`, whose pools are rewound first.
int32_t FormulaHistoryBars(EvalContext* context, std::string_view text, int32_t stringKind);

}  // namespace mv
