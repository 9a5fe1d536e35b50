#include "formula/BuiltinsOscillators.h"

#include "core/CompareDoubles.h"
#include "core/Numbers.h"
#include "formula/BuiltinSupport.h"
#include "formula/Evaluate.h"
#include "formula/FormulaIds.h"

namespace mv {

int FormulaRsi(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaSvi(FormulaCall& call) { return FormulaNotBuilt(call); }

namespace {

// high, low, dshigh and dslow: the extreme of dValue over the last n bars, or its age.
// First bar with a value: f + n - 1, f the first bar at which dValue has a value.
//
// The best value and its bar are kept while they stay inside the window; a newer value that is
// not below the best (not above for the lows, by CompareDoubles) takes its place. When the best
// leaves the window, the window is scanned newest first and an older bar wins only when it is
// strictly better, so ties go to the newest bar. Bars without a value take part as 0.
// The scans make a steadily falling series (for the highs; rising for the lows) cost n steps a
// bar; a monotonic queue would not keep the tolerant tie rule of the scan (bench_formula shows
// the cost).
int RunExtreme(FormulaCall& call, int direction, bool showAge, const char* name) {
  WriteFormulaName(call, name);
  if (call.mode & kModeDescribe) {
    FormulaParamInfo& info = *call.paramInfo;
    ResetParamDescription(&info);
    info.formulaId = call.formulaId;
    info.paramCount = 2;
    info.resultType = showAge ? kTypeInteger : kTypeNumber;
    info.nodeKind = kNodeFormula;
    DescribeParam(info, 0, kTypeNumber, "dValue", kNoBound, kNoBound, false);
    DescribeParam(info, 1, kTypeInteger, "iDays", 1, kNoBound, true);
  }
  if (!(call.mode & kModeCompute)) return 0;

  EvalContext* c = call.context;
  Values* out = OutputSeries(call);
  const int32_t n = StaticIntegerParameter(call, 1);
  if (n < 1) {
    ClearFormulaOutputs(call);
    return 0;
  }
  // dValue at every bar, with its validity, into scratch series 1.
  Values* v = ScratchSeries(call, 1);
  int32_t first = -1;
  for (int32_t i = 0; i < call.barCount; ++i) {
    c->errorFlag = 0;
    double x = EvaluateParameterAtBar(i, call.params[0], c);
    if (c->errorFlag) {
      SetNoValue(v[i]);
    } else {
      SetValue(v[i], x);
      if (first < 0) first = i;
    }
  }

  // `better` answers whether a is strictly better than b; `notWorse` whether a may replace b.
  // The tolerance never turns an order around, so the exact comparison settles the plain cases
  // and CompareDoubles is asked only about a value that lies beyond the other.
  auto better = [direction](double a, double b) {
    return (direction > 0 ? a > b : a < b) && CompareDoubles(a, b) == direction;
  };
  auto notWorse = [direction](double a, double b) {
    return (direction > 0 ? a >= b : a <= b) || CompareDoubles(a, b) != -direction;
  };
  double best = 0;
  int32_t bestBar = 0;
  bool has = false;
  for (int32_t i = 0; i < call.barCount; ++i) {
    if (first < 0 || i < first) {
      SetNoValue(out[i]);
      continue;
    }
    if (has && i - bestBar > n - 1) has = false;
    if (has) {
      if (notWorse(v[i].value, best)) {
        best = v[i].value;
        bestBar = i;
      }
    } else {
      best = v[i].value;
      bestBar = i;
      for (int32_t j = i - 1; j >= 0 && j > i - n; --j) {
        if (better(v[j].value, best)) {
          best = v[j].value;
          bestBar = j;
        }
      }
      has = true;
    }
    if (i - first < n - 1) {
      SetNoValue(out[i]);
    } else {
      SetValue(out[i], showAge ? static_cast<double>(i - bestBar) : best);
    }
  }
  ClearFormulaOutput(call, call.ordinal + 1);
  return 0;
}

}  // namespace

int FormulaHigh(FormulaCall& call) {
  const bool age = call.formulaId == kFormulaDsHigh;
  return RunExtreme(call, 1, age, age ? "dshigh" : "high");
}

int FormulaLow(FormulaCall& call) {
  const bool age = call.formulaId == kFormulaDsLow;
  return RunExtreme(call, -1, age, age ? "dslow" : "low");
}
int FormulaStochk(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaStochd(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaAroonu(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaAroond(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaBollinger(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaCmo(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaCci(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaDmi(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaEom(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaImi(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaMom(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaPfi(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaProc(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaQst(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaRi(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaRmi(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaSmi(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaUo(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaVhf(FormulaCall& call) { return FormulaNotBuilt(call); }

// Williams' %R: -100 (HH - C) / (HH - LL) over the last n bars, 0 when HH = LL.
// First bar with a value: n - 1.
int FormulaWlr(FormulaCall& call) {
  WriteFormulaName(call, "wlr");
  if (call.mode & kModeDescribe) {
    FormulaParamInfo& info = *call.paramInfo;
    ResetParamDescription(&info);
    info.formulaId = call.formulaId;
    info.paramCount = 1;
    info.resultType = kTypeNumber;
    info.nodeKind = kNodeFormula;
    DescribeParam(info, 0, kTypeInteger, "iDays", 1, kNoBound, true);
  }
  if (!(call.mode & kModeCompute)) return 0;

  const int32_t n = StaticIntegerParameter(call, 0);
  ExpressionNode highs = MakePriceFieldNode(kNodeHigh);
  ExpressionNode lows = MakePriceFieldNode(kNodeLow);
  RunSubCall(call, kFormulaHigh, 1, &highs, call.params[0]);
  RunSubCall(call, kFormulaLow, 2, &lows, call.params[0]);
  const Values* hh = ScratchSeries(call, 1);
  const Values* ll = ScratchSeries(call, 2);
  Values* out = OutputSeries(call);
  for (int32_t i = 0; i < call.barCount; ++i) {
    if (i < n - 1) {
      SetNoValue(out[i]);
    } else {
      SetValue(out[i], -100.0 * SafeDivide(hh[i].value - call.prices[i].close, hh[i].value - ll[i].value));
    }
  }
  ClearFormulaOutput(call, call.ordinal + 1);
  ClearFormulaOutput(call, call.ordinal + 2);
  return 0;
}
int FormulaRsi2(FormulaCall& call) { return FormulaNotBuilt(call); }

}  // namespace mv
