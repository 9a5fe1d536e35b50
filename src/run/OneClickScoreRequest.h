// The one request by which a OneClick candidate or system is scored: the search builds it for
// each candidate and passes it by reference to the scoring (OneClickSearchHooks::Score), and
// with the system's fields in place of the candidate's to the upkeep of the setup's
// Multi-System (OneClickSearchHooks::Enhance); the Multi-System run builds one for its system
// (SetMultiSystemScorer). The scoring and the upkeep live above the run engine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/LinkList.h"
#include "db/ResultsRecords.h"
#include "db/SignalRecords.h"
#include "db/TableHandle.h"
#include "run/ResultsLoop.h"
#include "run/RunController.h"
#include "run/SymbolEvaluation.h"
#include "run/SymbolLists.h"
#include "run/SymbolWork.h"

namespace mv {

// One evaluation field list of a OneClick setup as the run keeps it: the rows, the same rows as
// the LinkList the scoring walks, the reports they need and the score divisor.
struct OneClickFieldList {
  std::vector<OneClickField> Rows;
  LinkList Links;
  OneClickFieldUse Use;
  double WeightTotal = 0;

  OneClickFieldList() = default;
  OneClickFieldList(const OneClickFieldList&) = delete;
  OneClickFieldList& operator=(const OneClickFieldList&) = delete;
  ~OneClickFieldList() { LinkListClear(Links); }
  // Reads the setup's fields of `type` (table ocf) and notes their use flags and weight total.
  void Load(int32_t setupIdent, int32_t type);
};

// What a OneClick run keeps of its own evaluation, for the scoring and the robustness tests.
struct OneClickRunContext {
  // The run's worker pool and the pass its workers evaluate (AttachSymbolEvaluation): the
  // robustness tests run their passes through them. Null when the caller has no pool (its
  // candidates are then scored without robustness passes).
  RunController* Controller = nullptr;
  EvaluationPass* Pass = nullptr;
  // The run's symbols: the source of the held prices the equity reports read when the
  // controller's list holds none.
  std::vector<SymbolWork*> Symbols;
  // The symbols of the setup's Alternate Data sets (LoadAlternateDataSymbols); null: none.
  AlternateSymbolLists* Alternates = nullptr;
};

// One candidate (or system) to score, its trades in RunDayTradeStore.
struct OneClickScoreRequest {
  // The candidate's result row: str_ident (a Multi-System ident names it "(multiple)"),
  // first_date and last_date (the evaluation period), days, use_first, use_last and its texts.
  const CombinationResult* Candidate = nullptr;
  const OneClickSetup* Setup = nullptr;
  // One character per day of the period, '1' on days with prices; handed to the reports.
  std::string_view DayFlags;
  // The name the settings row carries (the Sector field) and the number it carries as lead-up
  // days.
  std::string SetupName;
  int32_t SettingsNumber = 0;
  OneClickRunContext* Context = nullptr;
  int32_t ShortSide = 0;  // 1: the candidate trades short
  // The setup's fields (OneClickField rows), their use flags and OneClickScoreWeightTotal.
  LinkList* Fields = nullptr;
  OneClickFieldUse Use;
  double Divisor = 0;
  // Receives the score lines when given (emptied first).
  std::vector<std::string>* ScoreLines = nullptr;
  int32_t MaxPositions = 0;
  // The candidate's random-trade totals (the Z-ratio baseline).
  double RandomSum = 0;
  double RandomSumSquares = 0;
  int32_t RandomCount = 0;
  int32_t MultiSystem = 0;  // 1: a Multi-System (portsizem, no robustness tests)
  // The pass's measure-2 return sum and market movement sum (RunController totals).
  double Measure2Sum = 0;
  double MovementSum = 0;

  // Scores by `fields`: their links, use flags and weight total (the divisor).
  void UseFields(OneClickFieldList& fields);
};

// An accepted candidate offered to the setup's Multi-System: the candidate's request, with the
// setup's Multi-System fields (type 1) as its fields, and what the upkeep needs besides.
struct EnhanceRequest : OneClickScoreRequest {
  int32_t Term = 0;  // 1: the "TM: " system of a period run
  // The OneClick run's own database (its search clock, setting 324); null: none to reset.
  TableHandle* RunDb = nullptr;
  // The program's "ShowGradeProgress": log the intermediate scores.
  int32_t ShowGradeProgress = 0;
};

}  // namespace mv
