/*
 * Builds the state a Detailed Analysis window opens with from its key and client height. It reads
 * the chart view setting, the result's setup ident and the run settings of the analysis folder, so
 * the folder is set before the run settings are loaded.
 */
#include "viewer/AnalysisWindowState.h"

#include "core/Keywords.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "viewer/AnalysisLayout.h"
#include "viewer/AnalysisRunSettings.h"

namespace mv {

AnalysisWindowState OpenAnalysisState(const AnalysisWindowKey& key, int clientHeight) {
  AnalysisWindowState state;
  state.key = key;
  state.folder = AnalysisFolderOf(key);
  state.splitHeight = InitialSplitHeight(clientHeight, 96);
  state.chartViewIndex = GetSettingInt(&ResultsDb, kSettingAnalysisChartView, 0);
  bool found = false;
  const int32_t setupIdent = ReadResultSetupIdent(key.combinationId, &found);
  if (found) {
    state.componentFlag = IsMultiSystemIdent(setupIdent) || IsDynamicSystemIdent(setupIdent) ||
                          IsOneClickArchiveIdent(setupIdent);
    if (IsDynamicSystemIdent(setupIdent)) {
      const std::string label = FormatResultSource(setupIdent);
      // The label starts with a four-character prefix such as "OC: ", so the text after it is the
      // setup name.
      state.setupName = label.substr(4);
    }
  }
  const AnalysisRunSettings run = LoadAnalysisRunSettings(state.folder);
  state.sizes = run.sizes;
  state.tradeSettings = run.tradeSettings;
  state.sourceLabel = FormatResultSource(setupIdent);
  return state;
}

}  // namespace mv
