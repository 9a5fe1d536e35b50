#include "formula/BuiltinsBreadth.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/JobControl.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "formula/BuiltinSupport.h"
#include "formula/FormulaIds.h"
#include "formula/NumSymbols.h"
#include "formula/SeriesReaders.h"
#include "prices/SectorIndexes.h"

namespace mv {

namespace {

using builtin::NonZero;

// ---- Parts the routines share ----

// The text of a text parameter with every double quote removed ("" when it is missing).
std::string TextParameter(const FormulaCall& call, int index) {
  const ExpressionNode* node = call.params[index];
  std::string text = node ? std::string(node->text) : std::string();
  RemoveChar(text, '"');
  return text;
}

void DescribeText(FormulaCall& call, int index, const char* name) {
  if (call.mode & kModeDescribe) DescribeParam(*call.paramInfo, index, kTypeText, name, kNoBound, kNoBound, false);
}

// Name and description of a breadth routine: qsSector, and qsIssVol when `issVol`. True when
// the routine goes on to compute.
bool BeginBreadth(FormulaCall& call, bool issVol = false) {
  const bool compute = BeginBuiltin(call, issVol ? 2 : 1, kTypeNumber);
  DescribeText(call, 0, "qsSector");
  if (issVol) DescribeText(call, 1, "qsIssVol");
  return compute;
}

// The group's day records aligned one to one to the evaluated bars. When the group's index
// cannot be had, every cell is cleared and null returned with `result` set: 0 while a stop of
// the running job is requested (the job is ending and the missing file is no fault of the
// formula), otherwise 1 with the text that tells the user to rebuild the indexes.
const SectorIndexRecord* GroupRecords(FormulaCall& call, int& result) {
  EvalContext* c = call.context;
  const std::string group = TextParameter(call, 0);
  SectorSeriesContext sector;
  sector.indexes = c->sectorIndexes;
  sector.periodicity = c->periodicity;
  sector.exchangeIdent = c->symbol ? c->symbol->exchange : 0;
  sector.currentSector = c->currentSector;
  int matched = 0;
  const SectorIndexRecord* records = GetSectorSeries(sector, group, call.prices, call.barCount, &matched);
  if (records && matched == call.barCount) return records;
  ClearFormulaOutputs(call);
  if (JobStopRequested.load()) {
    result = 0;
    return nullptr;
  }
  SetInterpreterErrorF(c, "Unable to access Sector Index for: %s. Use the File->Rebuild Sector Indexes menu.",
                       group.c_str());
  result = 1;
  return nullptr;
}

// The common start, then walk(records, out, barCount) over the group's records aligned to the
// bars and the output cells. The common start's result when the records cannot be had, else 0.
template <class Walk>
int OverRecords(FormulaCall& call, Walk walk) {
  int result = 0;
  const SectorIndexRecord* r = GroupRecords(call, result);
  if (!r) return result;
  walk(r, OutputSeries(call), call.barCount);
  return 0;
}

// "issues" 1, "volume" 2 (letter case ignored), anything else 0. The compiler refuses other
// texts; one that still arrives (through a path the compiler does not see) gives no values.
int IssuesOrVolume(const FormulaCall& call) {
  const std::string text = TextParameter(call, 1);
  if (EqualsNoCase(text, "issues")) return 1;
  if (EqualsNoCase(text, "volume")) return 2;
  return 0;
}

// The routines whose cell of bar i >= 1 is value(record of bar i); cell 0 has no value.
template <class F>
int PerBar(FormulaCall& call, F value) {
  return OverRecords(call, [&](const SectorIndexRecord* r, Values* out, int32_t bars) {
    if (bars > 0) SetNoValue(out[0]);
    for (int32_t i = 1; i < bars; ++i) builtin::Put(out[i], true, value(r[i]));
  });
}

// The issues-or-volume routines: per bar, `issues(record)` or f times `volume(record)`.
template <class I, class V>
int IssuesOrVolumePerBar(FormulaCall& call, I issues, V volume) {
  if (!BeginBreadth(call, true)) return 0;
  const int which = IssuesOrVolume(call);
  if (which == 0) {
    int result = 0;
    if (GroupRecords(call, result)) ClearFormulaOutputs(call);
    return result;
  }
  const double f = GetVolumeFactor();
  if (which == 1) return PerBar(call, [&](const SectorIndexRecord& r) { return static_cast<double>(issues(r)); });
  return PerBar(call, [&](const SectorIndexRecord& r) { return f * static_cast<double>(volume(r)); });
}

// A / D, or A when D is 0 (the ratio of the advance-decline and Arms formulas).
inline double RatioOrNumerator(double a, double d) { return d != 0 ? a / d : a; }

// Scratch series 1 gets x(record of bar i) for every bar i >= 1 (cell 0 without a value); the
// output is its 10-bar exponential average (first value at bar 10). Scratch series 1 is
// cleared at the end.
template <class F>
int TenBarExponential(FormulaCall& call, F x) {
  bool filled = false;
  int result = OverRecords(call, [&](const SectorIndexRecord* r, Values*, int32_t bars) {
    filled = true;
    Values* s1 = ScratchSeries(call, 1);
    if (bars > 0) SetNoValue(s1[0]);
    for (int32_t i = 1; i < bars; ++i) SetValue(s1[i], x(r[i]));
  });
  if (!filled) return result;
  ExpressionNode source = ScratchReader(call, 1);
  ExpressionNode length = MakePriceFieldNode(kNodeInteger);
  length.dataType = kTypeInteger;
  length.integerValue = 10;
  ExpressionNode exponential = MakePriceFieldNode(kNodeExponential);
  result = RunSubCall(call, kFormulaMov, 0, &source, &length, &exponential);
  ClearFormulaOutput(call, call.ordinal + 1);
  return result;
}

inline int32_t AdvancesLessDeclines(const SectorIndexRecord& r) {
  return static_cast<int32_t>(r.advances) - static_cast<int32_t>(r.declines);
}

// The McClellan averages of A - D: X with factor 0.1 and Y with 0.05, both seeded with bar 0
// and updated from bar 1 on; from bar 39 the cell is emit(X, Y).
template <class F>
int McClellan(FormulaCall& call, F emit) {
  if (!BeginBreadth(call)) return 0;
  return OverRecords(call, [&](const SectorIndexRecord* r, Values* out, int32_t bars) {
    double x = 0;
    double y = 0;
    for (int32_t i = 0; i < bars; ++i) {
      const double diff = AdvancesLessDeclines(r[i]);
      if (i == 0) {
        x = y = diff;
      } else {
        x = 0.1 * diff + 0.9 * x;
        y = 0.05 * diff + 0.95 * y;
      }
      builtin::Put(out[i], i >= 39, emit(x, y));
    }
  });
}

}  // namespace

// advdecl(qsSector): the advance/decline line, the running sum of A - D from bar 1.
// First bar with a value: 1.
int FormulaAdvdecl(FormulaCall& call) {
  if (!BeginBreadth(call)) return 0;
  double line = 0;
  return PerBar(call, [&](const SectorIndexRecord& r) { return line += AdvancesLessDeclines(r); });
}

// advdecr(qsSector): A / D, or A on a day without declines. First bar with a value: 1.
int FormulaAdvdecr(FormulaCall& call) {
  if (!BeginBreadth(call)) return 0;
  return PerBar(call, [](const SectorIndexRecord& r) { return RatioOrNumerator(r.advances, r.declines); });
}

// arms(qsSector): the Arms index, (A / D) / (AV / DV), each ratio falling back to its numerator
// when the denominator is 0; 0 when the volume ratio is 0. First bar with a value: 1.
int FormulaArms(FormulaCall& call) {
  if (!BeginBreadth(call)) return 0;
  return PerBar(call, [](const SectorIndexRecord& r) {
    const double issues = RatioOrNumerator(r.advances, r.declines);
    const double volume = RatioOrNumerator(r.upVolume, r.downVolume);
    return NonZero(volume) ? issues / volume : 0.0;
  });
}

// abi(qsSector): the absolute breadth index |A - D|. First bar with a value: 1.
int FormulaAbi(FormulaCall& call) {
  if (!BeginBreadth(call)) return 0;
  return PerBar(call, [](const SectorIndexRecord& r) { return static_cast<double>(std::abs(AdvancesLessDeclines(r))); });
}

// adv(qsSector, qsIssVol): advancing issues, or f times the up volume. First bar with a value: 1.
int FormulaAdv(FormulaCall& call) {
  return IssuesOrVolumePerBar(call, [](const SectorIndexRecord& r) { return r.advances; },
                              [](const SectorIndexRecord& r) { return r.upVolume; });
}

// dec(qsSector, qsIssVol): declining issues, or f times the down volume. First bar with a value: 1.
int FormulaDec(FormulaCall& call) {
  return IssuesOrVolumePerBar(call, [](const SectorIndexRecord& r) { return r.declines; },
                              [](const SectorIndexRecord& r) { return r.downVolume; });
}

// unc(qsSector, qsIssVol): unchanged issues, or f times the unchanged volume. First bar with a
// value: 1.
int FormulaUnc(FormulaCall& call) {
  return IssuesOrVolumePerBar(call, [](const SectorIndexRecord& r) { return r.unchanged; },
                              [](const SectorIndexRecord& r) { return r.unchangedVolume; });
}

// tot(qsSector, qsIssVol): A + D + U, or f times the total volume. First bar with a value: 1.
int FormulaTot(FormulaCall& call) {
  return IssuesOrVolumePerBar(
      call,
      [](const SectorIndexRecord& r) {
        return static_cast<int32_t>(r.advances) + r.declines + r.unchanged;
      },
      [](const SectorIndexRecord& r) {
        return static_cast<double>(r.upVolume) + r.downVolume + r.unchangedVolume;
      });
}

// bth(qsSector): the breadth thrust, the 10-bar exponential average of A / (A + D).
// First bar with a value: 10.
int FormulaBth(FormulaCall& call) {
  if (!BeginBreadth(call)) return 0;
  return TenBarExponential(call, [](const SectorIndexRecord& r) {
    return SafeDivide(r.advances, static_cast<double>(r.advances) + r.declines);
  });
}

// cvi(qsSector): the cumulative volume index, the running sum of f (AV - DV) from bar 0.
// First bar with a value: 0.
int FormulaCvi(FormulaCall& call) {
  if (!BeginBreadth(call)) return 0;
  const double f = GetVolumeFactor();
  return OverRecords(call, [f](const SectorIndexRecord* r, Values* out, int32_t bars) {
    double sum = 0;
    for (int32_t i = 0; i < bars; ++i) {
      sum += f * (static_cast<double>(r[i].upVolume) - r[i].downVolume);
      builtin::Put(out[i], true, sum);
    }
  });
}

// mco(qsSector): the McClellan oscillator X - Y. First bar with a value: 39.
int FormulaMco(FormulaCall& call) {
  return McClellan(call, [](double x, double y) { return x - y; });
}

// mcsi(qsSector): the McClellan summation index in its closed form over the two averages,
// 1000 + (X - Y) - (10 X + 20 Y). First bar with a value: 39.
int FormulaMcsi(FormulaCall& call) {
  return McClellan(call, [](double x, double y) { return 1000 + (x - y) - (10 * x + 20 * y); });
}

// oti(qsSector): the open trading index, the Arms index of the sums of A, D, AV and DV over the
// last 10 bars (bar 0 takes no part). First bar with a value: 10.
int FormulaOti(FormulaCall& call) {
  if (!BeginBreadth(call)) return 0;
  return OverRecords(call, [](const SectorIndexRecord* r, Values* out, int32_t bars) {
    // Counts and volumes are integers: the sums are exact in 64 bits.
    int64_t a = 0, d = 0, av = 0, dv = 0;
    for (int32_t i = 0; i < bars; ++i) {
      if (i >= 1) {
        a += r[i].advances;
        d += r[i].declines;
        av += r[i].upVolume;
        dv += r[i].downVolume;
      }
      if (i >= 11) {
        a -= r[i - 10].advances;
        d -= r[i - 10].declines;
        av -= r[i - 10].upVolume;
        dv -= r[i - 10].downVolume;
      }
      if (i < 10) {
        SetNoValue(out[i]);
        continue;
      }
      const double r1 = NonZero(static_cast<double>(d)) ? static_cast<double>(a) / d : static_cast<double>(a);
      const double r2 = NonZero(static_cast<double>(dv)) ? static_cast<double>(av) / dv : static_cast<double>(av);
      builtin::Put(out[i], true, NonZero(r2) ? r1 / r2 : 0.0);
    }
  });
}

// obos(qsSector): the overbought/oversold indicator, the 10-bar exponential average of A - D.
// First bar with a value: 10.
int FormulaObos(FormulaCall& call) {
  if (!BeginBreadth(call)) return 0;
  return TenBarExponential(call, [](const SectorIndexRecord& r) { return static_cast<double>(AdvancesLessDeclines(r)); });
}

// stix(qsSector): the exponential average (factor 0.09) of 100 A / (A + D), seeded with bar 1.
// First bar with a value: 21.
int FormulaStix(FormulaCall& call) {
  if (!BeginBreadth(call)) return 0;
  return OverRecords(call, [](const SectorIndexRecord* r, Values* out, int32_t bars) {
    double s = 0;
    for (int32_t i = 0; i < bars; ++i) {
      if (i >= 1) {
        const double x = SafeDivide(r[i].advances, static_cast<double>(r[i].advances) + r[i].declines) * 100;
        s = i == 1 ? x : 0.09 * x + 0.91 * s;
      }
      builtin::Put(out[i], i >= 21, s);
    }
  });
}

// udr(qsSector): the integer quotient AV / DV (truncated), 0 when DV is 0. First bar with a
// value: 1.
int FormulaUdr(FormulaCall& call) {
  if (!BeginBreadth(call)) return 0;
  return PerBar(call, [](const SectorIndexRecord& r) {
    return r.downVolume != 0 ? static_cast<double>(static_cast<int64_t>(r.upVolume) / r.downVolume) : 0.0;
  });
}

// udv(qsSector): f AV - f DV. First bar with a value: 1.
int FormulaUdv(FormulaCall& call) {
  if (!BeginBreadth(call)) return 0;
  const double f = GetVolumeFactor();
  return PerBar(call, [f](const SectorIndexRecord& r) { return f * r.upVolume - f * r.downVolume; });
}

// nh(qsSector): new highs. First bar with a value: 1.
int FormulaNh(FormulaCall& call) {
  if (!BeginBreadth(call)) return 0;
  return PerBar(call, [](const SectorIndexRecord& r) { return static_cast<double>(r.newHighs); });
}

// nl(qsSector): new lows. First bar with a value: 1.
int FormulaNl(FormulaCall& call) {
  if (!BeginBreadth(call)) return 0;
  return PerBar(call, [](const SectorIndexRecord& r) { return static_cast<double>(r.newLows); });
}

// totsymbols(qsSector): A + D + U of the next bar's record (the last bar its own): the number of
// symbols of the group that have a bar on the next day. First bar with a value: 0.
int FormulaTotsymbols(FormulaCall& call) {
  if (!BeginBreadth(call)) return 0;
  return OverRecords(call, [](const SectorIndexRecord* r, Values* out, int32_t bars) {
    for (int32_t i = 0; i < bars; ++i) {
      const SectorIndexRecord& next = r[i + 1 < bars ? i + 1 : i];
      SetValue(out[i], static_cast<double>(static_cast<int32_t>(next.advances) + next.declines + next.unchanged));
    }
  });
}

// numsymbols(qsSector, eEvaluation): the number of the sector's symbols that meet the
// condition on each day, from the NumSymbols counts of the pair (generated when missing). The
// condition was compiled into the context's numsymbols conditions; eEvaluation gives its
// number. Daily bars only. First bar with a value: 0.
int FormulaNumsymbols(FormulaCall& call) {
  const bool compute = BeginBuiltin(call, 2, kTypeNumber);
  DescribeText(call, 0, "qsSector");
  if (call.mode & kModeDescribe) DescribeParam(*call.paramInfo, 1, kTypeNumber, "eEvaluation", kNoBound, kNoBound, false);
  if (!compute) return 0;
  EvalContext* c = call.context;
  if (c->periodicity != 0) {
    ClearFormulaOutputs(call);
    return 0;
  }
  const std::string sector = TextParameter(call, 0);
  if (EqualsNoCase(sector, "$curexchange")) {
    SetInterpreterError("Macro $curexchange is not allowed in Parameter 1 of the NumSymbols() formula.", c);
    ClearFormulaOutputs(call);
    return 1;
  }
  const double number = StaticNumberParameter(call, 1);
  const std::string key = std::to_string(static_cast<int64_t>(number));
  HashCell<Etype>* cell = c->numSymbolsConditions.HashTableFind(key.c_str());
  auto* entry = cell ? static_cast<NumSymbolsCondition*>(cell->payload) : nullptr;
  if (!entry) {
    SetInterpreterError("Internal error running NumSymbols() formula.", c);
    ClearFormulaOutputs(call);
    return 1;
  }
  if (!entry->counts) {
    ConditionCount* counts = nullptr;
    int32_t count = 0;
    int32_t cancelled = 0;
    std::string errorText;
    if (LoadConditionCounts(entry->sectorName, entry->conditionText, &counts, &count, errorText, c->numSymbolsMode,
                            c->numSymbolsWindow, &cancelled) != 0) {
      SetInterpreterError(errorText.c_str(), c);
      ClearFormulaOutputs(call);
      return 1;
    }
    if (cancelled) {
      // The run that asked is to end: its owner learns of it too. No cell holds a value.
      c->generationCancelled = 1;
      if (c->ownerContext) c->ownerContext->generationCancelled = 1;
      ClearFormulaOutputs(call);
      return 0;
    }
    entry->counts = counts;
    entry->recordCount = count;
  }
  const int32_t bars = call.barCount;
  Values* out = OutputSeries(call);
  // The aligned records go to scratch series 1 (a cell has room for two records).
  static_assert(sizeof(ConditionCount) <= sizeof(Values));
  auto* aligned = reinterpret_cast<ConditionCount*>(ScratchSeries(call, 1));
  AlignSymbolCountsToBars(call.prices, bars, static_cast<const ConditionCount*>(entry->counts), entry->recordCount,
                          aligned);
  for (int32_t i = 0; i < bars; ++i) SetValue(out[i], aligned[i].count);
  ClearFormulaOutput(call, call.ordinal + 1);
  return 0;
}

}  // namespace mv
