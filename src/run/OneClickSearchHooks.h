// What a OneClick search run needs from the floors above the run engine: the setup's run folder
// made ready, a candidate scored by the setup's evaluation fields, an accepted candidate offered
// to the setup's Multi-System, and that system run again before the search. The scoring lives in
// analysis, the upkeep of the system in setups; the shell installs all of them at start-up
// (SetOneClickSearchHooks). Without them a OneClick run fails with kOneClickUnavailableText.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Dates.h"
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

constexpr const char* kOneClickUnavailableText = "OneClick searches are not available in this program.";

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

// A search candidate to score, with its trades in RunDayTradeStore.
struct OneClickCandidate {
  const CombinationResult* Row = nullptr;
  const OneClickSetup* Setup = nullptr;
  OneClickFieldList* Fields = nullptr;  // the candidate fields (type 0)
  std::string_view DayFlags;
  std::string SetupName;
  int32_t SettingsNumber = 0;
  int32_t ShortSide = 0;
  // The run's worker pool and pass, its symbols and the alternate-data lists, for the
  // robustness passes of the fields.
  RunController* Controller = nullptr;
  EvaluationPass* Pass = nullptr;
  std::vector<SymbolWork*> Symbols;
  AlternateSymbolLists* Alternates = nullptr;
  double RandomSum = 0;
  double RandomSumSquares = 0;
  int32_t RandomCount = 0;
  double Measure2Sum = 0;
  double MovementSum = 0;
};

// An accepted candidate offered to the setup's Multi-System, its trades in RunDayTradeStore.
struct OneClickOffer {
  const CombinationResult* Row = nullptr;
  const OneClickSetup* Setup = nullptr;
  OneClickFieldList* Fields = nullptr;  // the Multi-System fields (type 1)
  std::string_view DayFlags;
  int32_t SettingsNumber = 0;
  int32_t ShortSide = 0;
  int32_t Term = 0;  // 1: a period run, whose system is "TM: "
  double RandomSum = 0;
  double RandomSumSquares = 0;
  int32_t RandomCount = 0;
  double MovementSum = 0;
  TableHandle* RunDb = nullptr;  // the setup's own database
  int32_t ShowGradeProgress = 0;
};

struct OneClickSearchHooks {
  // Creates the setup's run folder with its tables cfg and ocr. 0, or 1 when it cannot.
  std::function<int(int32_t setupIdent)> PrepareRunFolder;
  // The candidate's score; `error` 1 when it is not accepted (JobFailed set on a job error).
  std::function<double(const OneClickCandidate& candidate, int& error)> Score;
  // Offers the candidate to the system. 0, or 1 with `error` when the enhancement failed.
  std::function<int(const OneClickOffer& offer, std::string& error)> Enhance;
  // Runs the "OC: " system again over the dates. 0.
  std::function<int(const OneClickSetup& setup, DayNumber firstDay, DayNumber lastDay)> Rerun;

  bool Complete() const { return PrepareRunFolder && Score && Enhance && Rerun; }
};

// Installs the hooks; gives the previous ones.
OneClickSearchHooks SetOneClickSearchHooks(OneClickSearchHooks hooks);
// The hooks installed now (a copy).
OneClickSearchHooks GetOneClickSearchHooks();

}  // namespace mv
