/*
 * Dispatches the Results Listing's setup-making commands. IsSetupFromResultCommand picks out the
 * six menu items. RunSetupFromResult gets a request record from PrepareResultSetup for the row and
 * member system, then opens the dialog that the command needs. Both strategy commands open the
 * strategy setup, and the shifted strategy first passes through the parameter shifts dialog.
 * Walk-forward goes to CreateWalkForwardSetup, and both rule commands go to the trading rule
 * dialog.
 */
#include "results/ui/SetupsFromResultCommands.h"

#include <memory>

#include "core/MessageBox.h"
#include "oneclick/ui/WalkForwardDialogs.h"
#include "results/ListingCommands.h"
#include "results/SetupsFromResult.h"
#include "setups/ui/CalculationBuilderDialog.h"
#include "setups/ui/StrategySetupDialog.h"
#include "setups/ui/TradingRuleDialogs.h"
#include "shell/ui/MainFrame.h"

namespace mv {

namespace {

void OpenStrategySetup(QWidget* owner, const StrategySetup& setup) {
  // A new strategy filled from the result: the dialog treats it as a copy under a new name.
  StrategySetupDialog dialog(owner, &setup, true);
  dialog.exec();
}

void OpenTradingRuleSetup(QWidget* owner, const ResultSetupRequest& request) {
  // The rule request is always primary-category and takes its mode from the request. The rule is
  // copied from *request.rule, so the rule commands need PrepareResultSetup to have filled that
  // pointer.
  auto rule = std::make_unique<TradingRuleSetupRequest>();
  rule->mode = request.ruleMode;
  rule->category = kRulePrimary;
  rule->rule = *request.rule;
  TradingRuleSetupDialog dialog(owner, rule.get());
  dialog.exec();
}

}  // namespace

bool IsSetupFromResultCommand(int item) {
  switch (item) {
    case kMenuCreateStrategy:
    case kMenuOptimizationStrategy:
    case kMenuShiftedStrategy:
    case kMenuWalkForward:
    case kMenuCreateTradingRule:
    case kMenuOptimizationRule: return true;
    default: return false;
  }
}

void RunSetupFromResult(QWidget* window, int item, int32_t system, const ListingRow& row) {
  // Dialogs are parented to the main window when one exists, else to the calling window. Message
  // boxes stay on `window`.
  QWidget* owner = MainWindow() ? static_cast<QWidget*>(MainWindow()) : window;
  ResultSetupRequest request = PrepareResultSetup(row, item, system);
  // A request marked stop ends the command. Its box is shown only when PrepareResultSetup filled
  // one, so a stop can also be silent.
  if (request.stop) {
    if (!request.box.Empty()) ShowMessageBox(window, request.box.text, request.box.caption, MB_OK | request.box.icon);
    return;
  }
  switch (item) {
    case kMenuCreateStrategy:
    case kMenuOptimizationStrategy: OpenStrategySetup(owner, *request.strategy); break;
    case kMenuShiftedStrategy: {
      ParameterShiftsDialog shifts(owner, request.shift);
      // Cancelling the shifts dialog drops the whole command. Only after OK are the shifted texts
      // taken into the strategy before it opens.
      if (shifts.exec() != QDialog::Accepted) return;
      TakeShiftedTexts(request);
      OpenStrategySetup(owner, *request.strategy);
      break;
    }
    case kMenuWalkForward:
      // Without optimization, only a Yes goes on; No or Cancel ends the command. Yes is followed
      // by an information box before the walk-forward setup is created.
      if (request.askNoOptimization) {
        if (ShowMessageBox(window, kNoOptimizationText, kNoOptimizationCaption, MB_YESNOCANCEL | MB_ICONQUESTION) !=
            IDYES)
          return;
        ShowMessageBox(window, kVariablesNeededText, kVariablesNeededCaption, MB_OK | MB_ICONINFORMATION);
      }
      (void)CreateWalkForwardSetup(owner, request.walkForward);
      break;
    case kMenuCreateTradingRule:
    case kMenuOptimizationRule: OpenTradingRuleSetup(owner, request); break;
    default: break;
  }
}

}  // namespace mv
