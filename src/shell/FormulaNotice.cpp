/*
 * Finds stored screener, strategy and signal-system formulas that a test evaluation flags, and
 * lists them for the user once at start-up. CollectFormulaNoticeRows scans the system tables under
 * the database lock with a single evaluation context. ValidateFormulasAtStartup uses setting
 * SETTING_FORMULA_NOTICE_DONE to decide whether to scan at all, and passes the rows to the dialog
 * installed through SetFormulaNoticeDialog. CloseFormulaNotice records the user's choice, and
 * SplitNoticeRow turns a row back into its four columns.
 */
#include "shell/FormulaNotice.h"

#include <map>
#include <memory>
#include <utility>

#include "core/FixedText.h"
#include "core/HookSlot.h"
#include "db/DatabaseLock.h"
#include "db/RecordTables.h"
#include "db/Settings.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/TableHandle.h"
#include "db/TableRows.h"
#include "formula/EvalContext.h"
#include "formula/ParameterShifts.h"
#include "shell/Startup.h"

namespace mv {
namespace {

// Empty until the window layer installs a dialog. While it is empty, the start-up step shows
// nothing and leaves the done setting at 0, so the scan runs again at the next start.
HookSlot<FormulaNoticeDialog> g_dialog;


}  // namespace

std::vector<std::string> CollectFormulaNoticeRows() {
  std::vector<std::string> rows;
  // FreeEvalContext frees the context on every return. If no context can be created there are no
  // rows, and the start-up step treats that as nothing found and marks the notice done.
  std::unique_ptr<EvalContext, void (*)(EvalContext*)> context(CreateEvalContext(), FreeEvalContext);
  if (!context) return rows;
  // An empty formula is never evaluated and never flagged. The kind argument is 1 for screener and
  // entry formulas and 2 for exit formulas, as the calls below pass it.
  auto flagged = [&](const std::string& formula, int32_t kind, const std::string& variables) {
    return !formula.empty() && EvaluateFormulaResult(context.get(), formula, variables, kind, 0) != 0;
  };
  // The lock is held until the rows are returned, across all four table scans.
  DatabaseLockGuard lock;
  // Each record lives on the heap and is zeroed before its scan. ForEachTableRow reads each row
  // into it, and the callback returns true to move on to the next row.
  auto screener = std::make_unique<ScreenerSetup>();
  *screener = {};
  ForEachTableRow(&SystemDb, TABLE_SCR, screener.get(), [&] {
    const std::string name = std::string(FixedText(screener->name));
    if (flagged(std::string(FixedText(screener->selection)), 1, {})) {
      rows.push_back("Screener\t" + name + "\tN/A\tSelection Criteria");
    }
    // Only the first ten rank formulas are looked at: the notice is a one-time hint.
    for (int i = 0; i < 10; ++i) {
      if (flagged(std::string(FixedText(screener->rank[i])), 1, {})) {
        rows.push_back("Screener\t" + name + "\tN/A\t" + std::string(FixedText(screener->ranktext[i])));
      }
    }
    return true;
  });
  auto strategy = std::make_unique<StrategySetup>();
  *strategy = {};
  ForEachTableRow(&SystemDb, TABLE_STR, strategy.get(), [&] {
    const std::string name = std::string(FixedText(strategy->name));
    const std::string variables = std::string(FixedText(strategy->variables));
    // Strategy rows carry only three fields, so SplitNoticeRow leaves their fourth field empty.
    if (flagged(std::string(FixedText(strategy->entry_str)), 1, variables)) rows.push_back("Strategy\t" + name + "\tEntry");
    if (flagged(std::string(FixedText(strategy->exit_str)), 2, variables)) rows.push_back("Strategy\t" + name + "\tExit");
    return true;
  });
  // Signal setup names are gathered first so that each system row below can find its owner by
  // sig_ident. If an ident repeats, the last name read is kept.
  std::map<int32_t, std::string> signalNames;
  auto setup = std::make_unique<SignalSetup>();
  *setup = {};
  ForEachTableRow(&SystemDb, TABLE_SIG, setup.get(), [&] {
    signalNames[setup->ident] = std::string(FixedText(setup->name));
    return true;
  });
  auto system = std::make_unique<SignalSystem>();
  *system = {};
  ForEachTableRow(&SystemDb, TABLE_SGS, system.get(), [&] {
    // A system's formulas are still evaluated when its owner is missing; only the row is dropped.
    const auto owner = signalNames.find(system->sig_ident);
    const std::string systemName = std::string(FixedText(system->name));
    // A system whose signal setup is gone is never listed.
    if (flagged(std::string(FixedText(system->entry_str)), 1, {}) && owner != signalNames.end()) {
      rows.push_back("Signal\t" + owner->second + "\tEntry\t" + systemName);
    }
    if (flagged(std::string(FixedText(system->exit_str)), 2, {}) && owner != signalNames.end()) {
      rows.push_back("Signal\t" + owner->second + "\tExit\t" + systemName);
    }
    return true;
  });
  return rows;
}

int ValidateFormulasAtStartup(WindowHandle owner) {
  // Once the setting is nonzero the scan never runs again; the default 0 means not done yet.
  if (GetSettingInt(&SystemDb, SETTING_FORMULA_NOTICE_DONE, 0) != 0) return 0;
  ShowStartupStep("Validating Formulas . . .");
  const std::vector<std::string> rows = CollectFormulaNoticeRows();
  if (rows.empty()) {
    // Best effort: a setting that cannot be stored reads back as before.
    (void)PutSettingInt(&SystemDb, SETTING_FORMULA_NOTICE_DONE, 0, 1);
    return 0;
  }
  const FormulaNoticeDialog dialog = g_dialog.Get();
  // With no dialog installed, the rows are dropped and the setting stays 0, so the next start
  // scans again.
  if (!dialog) return 0;
  // The splash stays on top of everything: it goes while the notice is open.
  StartupSplash* splash = CurrentStartupSplash();
  if (splash) splash->Close();
  // The setting is not set here. Only CloseFormulaNotice sets it, and only when the user ticks the
  // box.
  dialog(owner, rows);
  if (splash) splash->Open();
  return 0;
}

void CloseFormulaNotice(bool doNotDisplayAgain) {
  // Best effort: a setting that cannot be stored reads back as before.
  if (doNotDisplayAgain) (void)PutSettingInt(&SystemDb, SETTING_FORMULA_NOTICE_DONE, 0, 1);
}

// Example: "Strategy\tA\tEntry" gives {"Strategy", "A", "Entry", ""}. In "a\tb\tc\td\te" the
// fourth tab ends the scan, so "e" is dropped.
std::vector<std::string> SplitNoticeRow(const std::string& row) {
  std::vector<std::string> fields(4);
  size_t field = 0;
  for (char c : row) {
    if (c == '\t') {
      if (++field >= fields.size()) break;
    } else {
      fields[field].push_back(c);
    }
  }
  return fields;
}

FormulaNoticeDialog SetFormulaNoticeDialog(FormulaNoticeDialog dialog) { return g_dialog.Set(std::move(dialog)); }

}  // namespace mv
