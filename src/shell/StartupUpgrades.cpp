/*
 * Connects the table upgrades and revisions to the start-up steps. RegisterStartupUpgrades sets
 * one hook per step, most of them a fixed list of named field-upgrade steps run in order.
 * RunUpgradesAfterRestore runs the system-side work again in one call. Every call here passes a
 * null owner window. When a hook does several things, only its last call's result is returned, so
 * only that call can end the start-up.
 */
#include "shell/StartupUpgrades.h"

#include <string>
#include <vector>

#include "db/TableHandle.h"
#include "net/NetworkSettings.h"
#include "shell/ResultsUpgrade.h"
#include "shell/SignalSystems.h"
#include "shell/Startup.h"
#include "setups/Groups.h"
#include "shell/StartupRevisions.h"
#include "shell/TableUpgrades.h"

namespace mv {
namespace {

// The hook takes ownership of the moved list and returns the result of RunFieldUpgradeSteps as its
// own.
void Steps(StartupHook hook, std::vector<std::string> names) {
  SetStartupHook(hook, [names = std::move(names)] { return RunFieldUpgradeSteps(names); });
}

}  // namespace

void RegisterStartupUpgrades() {
  // The default folder is worked out each time the hook runs.
  SetStartupHook(StartupHook::ClearTemporaryFiles, [] { return ClearTemporaryFiles(); });
  // EnsureStopFormulas's result is dropped; only ReviseAvgLossPct's result is returned.
  SetStartupHook(StartupHook::StopConfigurations, [] {
    EnsureStopFormulas(nullptr);
    return ReviseAvgLossPct(nullptr);
  });
  // The field-upgrade result is dropped; the hook returns the result of UpdateNewsTabs.
  SetStartupHook(StartupHook::ScreenerTable, [] {
    RunFieldUpgradeSteps({"AddScreenerRanks2To10", "AddScreenerRanks11To20"});
    return UpdateNewsTabs(nullptr);
  });
  SetStartupHook(StartupHook::UserTable, [] {
    RunFieldUpgradeSteps({"AddUsrScriptFields", "WidenClientPassword"});
    // The logon users' passwords of an older table are encrypted once the field is wide enough.
    return ConvertClientPasswords(&SystemDb);
  });
  Steps(StartupHook::StrategiesTable, {"AddStrategyRankField", "AddStrategyConditionsField", "WidenStrategyName"});
  Steps(StartupHook::TradingRulesTable, {"AddTradingRuleRankField", "AddTradingRuleConditionsField"});
  Steps(StartupHook::PipsTable, {"AddForexInverseField", "AddForexCurrencyFields"});
  Steps(StartupHook::SignalsTable, {"AddSignalRankField", "AddSignalPortfolioFields", "AddSignalNotesFields",
                                    "AddSignalPortOnlyField", "AddSignalV2DateField", "AddSignalPortDateFields"});
  Steps(StartupHook::PortfolioTables, {"AddPortfolioIncludeOpField", "AddTransactionDrawdownFields"});
  Steps(StartupHook::SectorsTable, {"AddSectorManualField"});
  Steps(StartupHook::MultiSystemTable, {"AddMultiSystemGradeFields", "WidenMultiSystemName", "AddMultiSystemLockedField"});
  Steps(StartupHook::OneClickRejectField, {"AddOneClickRejCountField"});
  Steps(StartupHook::DynamicStrategiesTables, {"AddDynamicConditionsField"});
  Steps(StartupHook::AutoSearchTable, {"AddAutoSearchRankFields", "AddAutoSearchUnlockField", "WidenAutoSearchName"});
  Steps(StartupHook::OneClickTables,
        {"AddOneClickPortSizeMField", "AddOneClickArchiveField", "AddOneClickTermFields", "AddOneClickAltFields1To3",
         "AddOneClickAltFields4To10", "WidenOneClickName", "AddOneClickAdjustFields"});
  SetStartupHook(StartupHook::SignalSystems, [] {
    UpgradeSignalSystemsTable(nullptr, &SystemDb);
    return RemoveOrphanSignalSystems(nullptr, &SystemDb);
  });
  // The identity is read when the hook runs, after the earlier steps.
  SetStartupHook(StartupHook::TradingRuleGroups, [] { return AddDefaultRuleGroups(nullptr, StartupDatabaseIdentity()); });
  Steps(StartupHook::EmailTable, {"AddEmailFillerFields"});
  SetStartupHook(StartupHook::ResultsDatabaseUpgrade, [] { return RunResultsUpgradeV3(nullptr); });
  SetStartupHook(StartupHook::WidenQueueName, [] { return WidenQueueName(&ResultsDb); });
}

// Every result but the last is dropped. The news-tab guard, the Results Database upgrade and the
// queue-name widening are not run here.
int RunUpgradesAfterRestore() {
  RunFieldUpgradesAfterRestore();
  ConvertClientPasswords(&SystemDb);
  UpgradeSignalSystemsTable(nullptr, &SystemDb);
  RemoveOrphanSignalSystems(nullptr, &SystemDb);
  EnsureStopFormulas(nullptr);
  ReviseAvgLossPct(nullptr);
  return AddDefaultRuleGroups(nullptr, StartupDatabaseIdentity());
}

}  // namespace mv
