// Verify Scripts: every formula stored anywhere in the system is checked in a fixed order of
// setup kinds (the Screener's stored setups, the OneClick evaluation fields and the custom
// columns among them), and the sector and symbol references that setups and charts hold outside
// formulas are checked too. What fails is repaired through the correction dialogs
// (shell/FormulaVerification.h), and each correction is written back to the row it came from.
// A replacement chosen once serves every later formula of the run. The run holds the database
// lock from the first step to the last and keeps the Processor paused.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "shell/FormulaVerification.h"

namespace mv {

// The steps of a run, in their order.
enum VerifyStep : int {
  kVerifyCustomFormulas,
  kVerifySignalSystems,
  kVerifyStrategies,
  kVerifyDynamicStrategies,
  kVerifyMultiSystems,
  kVerifyCharts,
  kVerifyAutoSearch,
  kVerifyTradingRules,
  kVerifyOneClickSetups,
  kVerifyOneClickSectors,
  kVerifyOneClickStorage,
  kVerifyScreenerSetups,
  kVerifyOneClickFields,
  kVerifyCustomColumns,
  kVerifyResults,
  kVerifyStepCount
};

// The label of a step ("Custom Formulas:" ...).
const char* VerifyStepLabel(int step);

// The number of rows of each step, taken when the dialog opens; the results counts of the
// current Results Database and of all of them.
struct VerifyScriptsCounts {
  std::array<int32_t, kVerifyStepCount> rows{};
  int32_t currentResults = 0;
  int32_t allResults = 0;
};
VerifyScriptsCounts CountVerifyScriptsItems();

// The results boxes: with "all" the current box is checked and disabled.
struct VerifyResultsChoice {
  bool current = false;
  bool all = false;
};
// The Results count the label shows for the boxes.
int32_t ResultsCountFor(const VerifyScriptsCounts& counts, VerifyResultsChoice choice);
// "%ld of %ld".
std::string VerifyProgressText(int32_t done, int32_t total);

// What the window does while a run goes on. Progress is reported after each row; Cancel is
// asked after each row and confirmed by the run itself.
class VerifyScriptsObserver {
 public:
  virtual ~VerifyScriptsObserver() = default;
  virtual void StepProgress(int step, int32_t done, int32_t total) = 0;
  virtual void RunProgress(int64_t done, int64_t total) = 0;
  // True when the user pressed Cancel since the last call.
  virtual bool CancelPressed() = 0;
  // The run's status text at its end, before the closing box.
  virtual void RunFinished(const std::string& status) { (void)status; }
};

struct VerifyScriptsOutcome {
  bool completed = false;
  std::string status;      // "Complete." or "Processing terminated."
  int32_t rowsWritten = 0;
  int32_t rowsDeleted = 0;  // OneClick storage rows that failed
  int32_t rowsSkipped = 0;  // results whose memos could not be read
  CorrectionList corrections;
};

// Runs every step. `answerer` shows the correction dialogs, `observer` (may be null) the
// progress. A completed run shows "All formulas within Morvelandium have now been verified."
int RunVerifyScripts(CorrectionAnswerer* answerer, VerifyScriptsObserver* observer, const VerifyScriptsCounts& counts,
                     VerifyResultsChoice choice, VerifyScriptsOutcome& outcome);

// The notice shown before the dialog opens.
extern const char* const kVerifyBackupNotice;
extern const char* const kVerifyBackupTitle;

}  // namespace mv
