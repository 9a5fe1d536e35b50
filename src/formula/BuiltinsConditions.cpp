#include "formula/BuiltinsConditions.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/CompareDoubles.h"
#include "core/Dates.h"
#include "core/Fundamentals.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "formula/BuiltinSupport.h"
#include "formula/Evaluate.h"
#include "formula/FormulaIds.h"
#include "formula/SeriesReaders.h"

namespace mv {

using namespace builtin;

namespace {


// ---- Describing ----

void Describe(FormulaCall& call, int index, int32_t type, const char* name, double minimum = kNoBound,
              bool isStatic = false) {
  if (call.mode & kModeDescribe) DescribeParam(*call.paramInfo, index, type, name, minimum, kNoBound, isStatic);
}

// ---- Sub-conditions ----

// The condition that the compiler set aside for parameter 1 of if, dayssince, hadalert and
// valuewhen, made ready for the present security and evaluated bar by bar in its child context.
class StoredCondition {
 public:
  // Looks the condition up under the number that parameter 1 holds at bar 0, then sizes the child
  // context's work series for the bars and recomputes its formula calls (and those of the
  // conditions nested in it) over the present prices, unless the pass that runs now did that
  // already. False when there is no such condition or the recomputation failed: the caller's
  // cells then have no value.
  bool Prepare(FormulaCall& call, bool takeScriptVariables) {
    EvalContext* c = call.context;
    char key[16];
    std::snprintf(key, sizeof key, "%d", StaticIntegerParameter(call, 0));
    HashCell<Etype>* cell = c->subConditions.HashTableFind(key);
    if (!c->subConditions.HashTableWasFound() || !cell->payload) return false;
    child_ = static_cast<SubCondition*>(cell->payload)->context;
    if (!child_) return false;
    if (takeScriptVariables) child_->scriptVariables = c->scriptVariables;
    if (PrepareSubConditionContext(c, child_, call.barCount)) return false;
    root_ = child_->conditionHead;
    return root_ != nullptr;
  }

  // 1 true, 0 false, -1 no result at the bar (a value the condition needs is missing).
  int At(int32_t bar) const {
    ManageEvalContext(child_, kConditionsRestore);
    child_->currentBar = bar;
    child_->errorFlag = 0;
    const int result = EvaluateConditionTree(root_, child_);
    if (child_->errorFlag) return -1;
    return result ? 1 : 0;
  }

 private:
  EvalContext* child_ = nullptr;
  ConditionNode* root_ = nullptr;
};

// ---- Shared loops ----

// Each cell `f(j, x, r)` where parameter 0 has a value x at bar j and f gives one.
template <class F>
void MapValue(FormulaCall& call, F f) {
  Values* out = OutputSeries(call);
  SeriesParam(call, 0).Visit([&](const auto& source) {
    const auto x = source;
    for (int32_t j = 0, bars = call.barCount; j < bars; ++j) {
      double v;
      double r = 0;
      const bool has = x.At(j, v) && f(j, v, r);
      Put(out[j], has, r);
    }
  });
}

// round and trunc: dValue to the decimals read at bar 0.
// First bar with a value: where dValue has one.
int RunDecimals(FormulaCall& call, double (*to)(double, int)) {
  const bool compute = Begin(call, 2, kTypeNumber);
  DescribeValue(call, 0, "dValue");
  Describe(call, 1, kTypeInteger, "iDecimals", 0, true);
  if (!compute) return 0;
  const int32_t d = StaticIntegerParameter(call, 1);
  MapValue(call, [&](int32_t, double x, double& r) {
    r = to(x, d);
    return true;
  });
  return 0;
}

// A value the bar's date gives: `part(day number, month, day, year)`, a value at every bar.
template <class F>
int RunCalendar(FormulaCall& call, F part) {
  if (!Begin(call, 0, kTypeNumber)) return 0;
  Values* out = OutputSeries(call);
  const Prices* p = call.prices;
  for (int32_t j = 0, bars = call.barCount; j < bars; ++j) {
    const DayNumber n = DateIntToDayNumber(p[j].date);
    int month, day, year;
    DayNumberToYmd(n, month, day, year);
    SetValue(out[j], part(n, month, day, year));
  }
  return 0;
}

// The stops and the GTC orders: dPercent read at bar 0 at every cell, with a value. The calling
// node reads it as an order of kind `nodeKind` (the evaluator turns it into a price); only exit
// formulas may use them. With `leverage` the leverage keyword may follow as a second parameter.
// First bar with a value: 0.
int RunOrderPercent(FormulaCall& call, int32_t nodeKind, bool leverage) {
  const bool compute = Begin(call, leverage ? 2 : 1, kTypeInteger);
  Describe(call, 0, kTypeNumber, "dPercent", 0, true);
  if (call.mode & kModeDescribe) {
    if (leverage) {
      Describe(call, 1, kTypeLeverage, "sLeverage");
      call.paramInfo->altParamCount = 1;
    }
    call.paramInfo->nodeKind = nodeKind;
    call.paramInfo->usage = 2;
  }
  if (!compute) return 0;
  const double percent = StaticNumberParameter(call, 0);
  Values* out = OutputSeries(call);
  for (int32_t j = 0, bars = call.barCount; j < bars; ++j) Put(out[j], true, percent);
  return 0;
}

// ref and dirref: the cells of dValue; the calling node (of kind `nodeKind`) reads them at a
// displaced bar. First bar with a value: where dValue has one.
int RunReference(FormulaCall& call, int32_t nodeKind, const char* second, double minimum, bool isStatic) {
  const bool compute = Begin(call, 2, kTypeNumber);
  DescribeValue(call, 0, "dValue");
  Describe(call, 1, kTypeInteger, second, minimum, isStatic);
  if (call.mode & kModeDescribe) call.paramInfo->nodeKind = nodeKind;
  if (!compute) return 0;
  MapValue(call, [](int32_t, double x, double& r) {
    r = x;
    return true;
  });
  return 0;
}

// The bar against the bar before, over dValue1 (and dValue2 with `pair`): cell 0 has no value; a
// later bar has one when its values and those of the bar before all exist, and it is then 1 when
// `test(x, y, xp, yp)` holds, else 0. A bar with a missing value breaks the chain: the bar after
// it has no value either. First bar with a value: 1.
template <class Test>
int RunAgainstPrevious(FormulaCall& call, bool pair, Test test) {
  const bool compute = Begin(call, pair ? 2 : 1, kTypeNumber);
  DescribeValue(call, 0, "dValue1");
  if (pair) DescribeValue(call, 1, "dValue2");
  if (!compute) return 0;
  Values* out = OutputSeries(call);
  const SeriesParam first(call, 0);
  const SeriesParam second(call, pair ? 1 : 0);
  bool known = false;
  double xp = 0;
  double yp = 0;
  for (int32_t j = 0, bars = call.barCount; j < bars; ++j) {
    double x = 0;
    double y = 0;
    const bool hasX = first.At(j, x);
    const bool hasY = !pair || second.At(j, y);
    if (!hasX || !hasY) {
      SetNoValue(out[j]);
      known = false;
      continue;
    }
    Put(out[j], j > 0 && known, test(x, y, xp, yp) ? 1.0 : 0.0);
    known = true;
    xp = x;
    yp = y;
  }
  return 0;
}

// dscrossabove and dscrossbelow: the bars since the last crossing of `crossingId` (0 on a
// crossing). First bar with a value: the first crossing.
int RunBarsSinceCrossing(FormulaCall& call, int32_t crossingId) {
  const bool compute = Begin(call, 2, kTypeInteger);
  DescribeValue(call, 0, "dValue1");
  DescribeValue(call, 1, "dValue2");
  if (!compute) return 0;
  const int result = RunSubCall(call, crossingId, 1, call.params[0], call.params[1]);
  Values* out = OutputSeries(call);
  const Values* crossings = ScratchSeries(call, 1);
  int32_t last = -1;
  for (int32_t j = 0, bars = call.barCount; j < bars; ++j) {
    if (j == 0 || result != 0 || !HasValue(crossings[j])) {
      SetNoValue(out[j]);
      continue;
    }
    if (crossings[j].value != 0) last = j;
    Put(out[j], last >= 0, j - last);
  }
  ClearFormulaOutput(call, call.ordinal + 1);
  return result;
}

}  // namespace

// ---- References ----

// ref(dValue, iOffset): the node reads the cell of bar b + iOffset.
int FormulaRef(FormulaCall& call) {
  if ((call.mode & kModeCompute) && call.node) call.node->offsetExpression = call.params[1];
  return RunReference(call, kNodeRef, "iOffset", kNoBound, true);
}

// dirref(dValue, iReference): the node reads the cell of bar iReference - 1 (counted from 1).
int FormulaDirref(FormulaCall& call) { return RunReference(call, kNodeDirRef, "iReference", 0, false); }

// ---- Value built-ins ----

int FormulaRound(FormulaCall& call) { return RunDecimals(call, RoundToDecimals); }
int FormulaTrunc(FormulaCall& call) { return RunDecimals(call, TruncateToDecimals); }

// sqrt(dValue): no value for a negative dValue. First bar with a value: where dValue has one.
int FormulaSqrt(FormulaCall& call) {
  const bool compute = Begin(call, 1, kTypeNumber);
  DescribeValue(call, 0, "dValue");
  if (!compute) return 0;
  MapValue(call, [](int32_t, double x, double& r) {
    r = SafeSqrt(x);
    return x >= 0;
  });
  return 0;
}

// power(dValue, dPower): no value for a negative base, whatever the exponent. dPower is read only
// at bars where dValue has a value. First bar with a value: where both have one.
int FormulaPower(FormulaCall& call) {
  const bool compute = Begin(call, 2, kTypeNumber);
  DescribeValue(call, 0, "dValue");
  DescribeValue(call, 1, "dPower");
  if (!compute) return 0;
  const SeriesParam exponent(call, 1);
  MapValue(call, [&](int32_t j, double x, double& r) {
    double p;
    if (!exponent.At(j, p)) return false;
    r = std::pow(x, p);
    return x >= 0;
  });
  return 0;
}

// ---- Calendar ----

// Monday 1 ... Saturday 6, Sunday 7.
int FormulaDayofweek(FormulaCall& call) {
  return RunCalendar(call, [](DayNumber n, int, int, int) {
    const int weekday = WeekdayOfDayNumber(n);
    return weekday == 0 ? 7.0 : static_cast<double>(weekday);
  });
}
int FormulaDayofmonth(FormulaCall& call) {
  return RunCalendar(call, [](DayNumber, int, int day, int) { return static_cast<double>(day); });
}
int FormulaMonth(FormulaCall& call) {
  return RunCalendar(call, [](DayNumber, int month, int, int) { return static_cast<double>(month); });
}
int FormulaYear(FormulaCall& call) {
  return RunCalendar(call, [](DayNumber, int, int, int year) { return static_cast<double>(year); });
}

// The exchange ident of the security evaluated, at every bar.
int FormulaExchid(FormulaCall& call) {
  if (!Begin(call, 0, kTypeNumber)) return 0;
  const RunSymbol* symbol = call.context->symbol;
  const double exchange = symbol ? symbol->exchange : 0;
  Values* out = OutputSeries(call);
  for (int32_t j = 0, bars = call.barCount; j < bars; ++j) SetValue(out[j], exchange);
  return 0;
}

// ---- Crossings and direction ----

int FormulaCrossabove(FormulaCall& call) {
  return RunAgainstPrevious(call, true, [](double x, double y, double xp, double yp) {
    return CompareDoubles(x, y) == 1 && CompareDoubles(xp, yp) != 1;
  });
}
int FormulaCrossbelow(FormulaCall& call) {
  return RunAgainstPrevious(call, true, [](double x, double y, double xp, double yp) {
    return CompareDoubles(x, y) == -1 && CompareDoubles(xp, yp) != -1;
  });
}
int FormulaIncreasing(FormulaCall& call) {
  return RunAgainstPrevious(call, false, [](double x, double, double xp, double) { return CompareDoubles(x, xp) == 1; });
}
int FormulaDecreasing(FormulaCall& call) {
  return RunAgainstPrevious(call, false,
                            [](double x, double, double xp, double) { return CompareDoubles(x, xp) == -1; });
}

int FormulaDscrossabove(FormulaCall& call) { return RunBarsSinceCrossing(call, kFormulaCrossabove); }
int FormulaDscrossbelow(FormulaCall& call) { return RunBarsSinceCrossing(call, kFormulaCrossbelow); }

// diverge(dValue1, dValue2, dMinPct, iDays): +1 when A rose and B fell over the last iDays bars,
// -1 when A fell and B rose, 0 otherwise or when neither moved by dMinPct percent.
// First bar with a value: iDays.
int FormulaDiverge(FormulaCall& call) {
  const bool compute = Begin(call, 4, kTypeNumber);
  DescribeValue(call, 0, "dValue1");
  DescribeValue(call, 1, "dValue2");
  Describe(call, 2, kTypeNumber, "dMinPct", 0, true);
  DescribeLength(call, 3, "iDays");
  if (!compute) return 0;
  int32_t n;
  if (!ReadLength(call, 3, n)) return 0;
  const double minimum = StaticNumberParameter(call, 2);
  const SeriesParam a(call, 0);
  const SeriesParam b(call, 1);
  Values* out = OutputSeries(call);
  for (int32_t i = 0, bars = call.barCount; i < bars; ++i) {
    if (i < n) {
      SetNoValue(out[i]);
      continue;
    }
    double a1, a0, b1, b0;
    const bool has = a.At(i, a1) & a.At(i - n, a0) & b.At(i, b1) & b.At(i - n, b0);
    if (!has) {
      SetNoValue(out[i]);
      continue;
    }
    const int dA = CompareDoubles(a1, a0);
    const int dB = CompareDoubles(b1, b0);
    double r = 0;
    if ((dA == -1 && dB == 1) || (dA == 1 && dB == -1)) {
      const double pA = SafeDivide(std::fabs(a1 - a0) * 100, std::fabs(a0));
      const double pB = SafeDivide(std::fabs(b1 - b0) * 100, std::fabs(b0));
      if (!(CompareDoubles(pA, minimum) == -1 && CompareDoubles(pB, minimum) == -1)) r = dA == 1 ? 1 : -1;
    }
    SetValue(out[i], r);
  }
  return 0;
}

// ---- Built-ins over a stored condition ----

// if(eEvaluation, dIfTrue, dIfFalse): dIfTrue where the condition holds, dIfFalse where it does
// not; no value where either branch or the condition has none. Nothing while a NumSymbols
// generation has been cancelled. First bar with a value: where all three have one.
int FormulaIf(FormulaCall& call) {
  const bool compute = Begin(call, 3, kTypeNumber);
  DescribeValue(call, 0, "eEvaluation");
  DescribeValue(call, 1, "dIfTrue");
  DescribeValue(call, 2, "dIfFalse");
  if (!compute) return 0;
  StoredCondition condition;
  if (call.context->generationCancelled || !condition.Prepare(call, true)) {
    ClearFormulaOutputs(call);
    return 0;
  }
  const SeriesParam ifTrue(call, 1);
  const SeriesParam ifFalse(call, 2);
  Values* out = OutputSeries(call);
  for (int32_t j = 0, bars = call.barCount; j < bars; ++j) {
    double t, f;
    const bool hasT = ifTrue.At(j, t);
    const bool hasF = ifFalse.At(j, f);
    const int holds = hasT && hasF ? condition.At(j) : -1;
    Put(out[j], holds >= 0, holds == 1 ? t : f);
  }
  return 0;
}

// dayssince(eEvaluation): the bars since the condition was last true (0 on a true bar).
// First bar with a value: the first bar where the condition is true.
int FormulaDayssince(FormulaCall& call) {
  const bool compute = Begin(call, 1, kTypeInteger);
  DescribeValue(call, 0, "eEvaluation");
  if (!compute) return 0;
  StoredCondition condition;
  if (!condition.Prepare(call, false)) {
    ClearFormulaOutputs(call);
    return 0;
  }
  Values* out = OutputSeries(call);
  bool seen = false;
  int32_t count = 0;
  for (int32_t j = 0, bars = call.barCount; j < bars; ++j) {
    const int holds = condition.At(j);
    if (holds == 1) {
      seen = true;
      count = 0;
    } else if (holds == 0 && seen) {
      ++count;
    }
    Put(out[j], holds >= 0 && seen, count);
  }
  return 0;
}

// hadalert(eEvaluation, iDays): at how many of the last iDays bars the condition was true. A bar
// where the condition has no result has no value and counts as false for the bars after it. An
// iDays below 1 gives no value anywhere.
// First bar with a value: f + iDays - 1, f the first bar where the condition has a result.
int FormulaHadalert(FormulaCall& call) {
  const bool compute = Begin(call, 2, kTypeNumber);
  Describe(call, 0, kTypeInteger, "eEvaluation");
  Describe(call, 1, kTypeNumber, "iDays", kNoBound, true);
  if (!compute) return 0;
  const int32_t n = StaticLengthParameter(call, 1);
  StoredCondition condition;
  if (n < 1 || !condition.Prepare(call, false)) {
    ClearFormulaOutputs(call);
    return 0;
  }
  Values* out = OutputSeries(call);
  Values* results = ScratchSeries(call, 1);
  const int32_t bars = call.barCount;
  int32_t first = -1;
  for (int32_t j = 0; j < bars; ++j) {
    const int holds = condition.At(j);
    SetNoValue(out[j]);
    if (holds < 0) {
      SetNoValue(results[j]);
      continue;
    }
    SetValue(results[j], holds);
    if (first < 0) first = j;
  }
  if (first >= 0) {
    double count = 0;
    for (int32_t i = first; i < bars; ++i) {
      count += results[i].value;  // 0 in a cell without a result
      if (i >= n) count -= results[i - n].value;
      const bool full = static_cast<int64_t>(i) >= static_cast<int64_t>(first) + n - 1;
      if (HasValue(results[i])) Put(out[i], full, count);
    }
  }
  ClearFormulaOutput(call, call.ordinal + 1);
  return 0;
}

// valuewhen(eEvaluation, dValue): dValue as it was at the latest bar where the condition was
// true. A bar without dValue, or where the condition has no result, has no value.
// First bar with a value: the first bar where the condition is true and dValue has a value.
int FormulaValuewhen(FormulaCall& call) {
  const bool compute = Begin(call, 2, kTypeNumber);
  Describe(call, 0, kTypeInteger, "eEvaluation");
  DescribeValue(call, 1, "dValue");
  if (!compute) return 0;
  StoredCondition condition;
  if (!condition.Prepare(call, false)) {
    ClearFormulaOutputs(call);
    return 0;
  }
  const SeriesParam value(call, 1);
  Values* out = OutputSeries(call);
  bool held = false;
  double kept = 0;
  for (int32_t j = 0, bars = call.barCount; j < bars; ++j) {
    double v;
    const int holds = value.At(j, v) ? condition.At(j) : -1;
    if (holds == 1) {
      held = true;
      kept = v;
    }
    Put(out[j], holds >= 0 && held, kept);
  }
  return 0;
}

// ---- Fundamentals ----

// fund(qsFundValue, iOffset): the fundamental in effect at each bar's date (the latest report
// dated on or before it), or with iOffset the report that many places later (earlier when
// negative). A constant fundamental shows at every bar, and only with iOffset 0.
// First bar with a value: the first dated on or after the first report (with iOffset 0).
int FormulaFund(FormulaCall& call) {
  const bool compute = Begin(call, 2, kTypeNumber);
  Describe(call, 0, kTypeText, "qsFundValue");
  Describe(call, 1, kTypeInteger, "iOffset");
  if (!compute) return 0;
  EvalContext* c = call.context;
  std::string name;
  GetStringParameter(c, call.params[0], name);
  RemoveChar(name, '"');
  const int32_t k = StaticIntegerParameter(call, 1);
  ClearFormulaOutputs(call);
  int32_t ident = 0;
  if (!c->symbol || !c->symbol->fundamentals || GetFundamentalIdent(name, ident) != 0) return 0;
  LinkList* list = FindFundamentalList(*c->symbol->fundamentals, ident);
  if (!list) return 0;
  std::vector<FundamentalValue> items;
  for (const LinkListNode* node = list->first; node; node = node->next) {
    if (node->data && node->size >= static_cast<int32_t>(sizeof(FundamentalValue))) {
      items.push_back(*static_cast<const FundamentalValue*>(node->data));
    }
  }
  if (items.empty()) return 0;
  Values* out = OutputSeries(call);
  const int32_t bars = call.barCount;
  const int32_t last = static_cast<int32_t>(items.size()) - 1;
  if (last == 0 && items[0].date == kCurrentFundamentalDate) {
    if (k == 0) {
      for (int32_t j = 0; j < bars; ++j) Put(out[j], true, items[0].value);
    }
    return 0;
  }
  int32_t h = -1;  // the last report dated on or before the bar
  for (int32_t j = 0; j < bars; ++j) {
    const int32_t date = call.prices[j].date;
    while (h < last && items[h + 1].date <= date) ++h;
    const int64_t at = static_cast<int64_t>(h) + k;
    if (h >= 0 && at >= 0 && at <= last) Put(out[j], true, items[at].value);
  }
  return 0;
}

// ---- Stops and orders ----

int FormulaStopdown(FormulaCall& call) { return RunOrderPercent(call, kNodeStopDown, true); }
int FormulaStopup(FormulaCall& call) { return RunOrderPercent(call, kNodeStopUp, true); }
int FormulaTraildown(FormulaCall& call) { return RunOrderPercent(call, kNodeTrailDown, true); }
int FormulaTrailup(FormulaCall& call) { return RunOrderPercent(call, kNodeTrailUp, true); }
int FormulaGTCStop(FormulaCall& call) { return RunOrderPercent(call, kNodeGtcStop, true); }
int FormulaGTCLimit(FormulaCall& call) { return RunOrderPercent(call, kNodeGtcLimit, true); }
int FormulaGTCTrailStop(FormulaCall& call) { return RunOrderPercent(call, kNodeGtcTrailStop, true); }
int FormulaIntratrailup(FormulaCall& call) { return RunOrderPercent(call, kNodeIntraTrailUp, false); }

}  // namespace mv
