// The state of one Detailed Analysis window, kept for the window's life and read by its pages:
// which result and side it shows, where the result comes from, the sizes and Trade Settings of
// the run, and the indexes and split its selectors and splitter keep. Filled once by
// OpenAnalysisState when the window opens; the window owns it.
#pragma once

#include <cstdint>
#include <string>

#include "formula/TradeSettingsBlock.h"
#include "viewer/AnalysisPages.h"

namespace mv {

// The numbered settings of the Results Database the window keeps.
constexpr int32_t kSettingAnalysisSize = 90;        // text of the "Portfolio Size:" entry
constexpr int32_t kSettingAnalysisReport = 91;      // text of the "Report:" entry
constexpr int32_t kSettingAnalysisView = 92;        // name of the saved view
constexpr int32_t kSettingAnalysisChartView = 321;  // chart view index
constexpr int32_t kSettingAnalysisAdjusted = 358;   // "Show Adjusted Price and Net Gain/Loss"

struct AnalysisWindowState {
  AnalysisWindowKey key;
  std::string folder;          // the analysis folder
  bool sizing = false;         // between the start and the end of a move or resize
  bool componentFlag = false;  // several systems: Multi-System, dynamic-system or archive ident
  int32_t sortColumn = 0;
  int32_t sortFlag = 1;
  int32_t chartKind = 1;
  int splitHeight = 0;
  int32_t previousReportKind = 0;
  int32_t chartViewIndex = 0;
  int32_t monteCarloViewIndex = 0;
  int32_t listViewIndex = 0;
  int32_t settingsSlot = 0;
  std::string setupName;    // the OneClick setup of a dynamic-system result
  std::string sourceLabel;  // "MS: ", "OC: ", "AS: " or "ST: " and a name
  AnalysisSizes sizes;
  TradeSettings tradeSettings{};
};

// The state of a new window for the result and side with the client height it opens with: the
// split at three quarters of the page area, the chart view index from setting 321, the component
// flag and setup name from the result's itr row (a missing row leaves them clear, unreported),
// the run's sizes and Trade Settings and the source label.
AnalysisWindowState OpenAnalysisState(const AnalysisWindowKey& key, int clientHeight);

}  // namespace mv
