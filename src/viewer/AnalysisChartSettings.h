// The chart settings of the analysis charts: what the "Chart Settings" dialog shows for a
// chart-settings slot (which value colours it offers, under which labels, which switches it
// locks), how the dialog's choices become the slot again, how a slot is stored (settings 222 to
// 236 and 256 of the system database, sequence = slot, and the program's copy in memory), and
// the six default chart templates of the "Default Charts" dialog (setting 368, sequences 1 to 6).
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "viewer/AnalysisCharts.h"

namespace mv {

// ---- "Chart Settings" ----

// The four value buttons of the dialog: "Value 1 Color:" (1619), "Value 2 Color:" (1620),
// "Value 3 Color:" (1623) and "Base Value Color:" (1621). For a slot each shows a label naming
// its role and edits one value colour (0 to 3), or is hidden.
struct ChartValueButton {
  const char* label = nullptr;  // null: hidden
  int valueIndex = -1;          // the value colour it edits, 0 to 3; -1 hidden
};
using ChartValueButtons = std::array<ChartValueButton, 4>;
// The buttons of a slot (a slot outside 0 to 18 reads as slot 0).
const ChartValueButtons& ChartSlotValueButtons(int32_t slot);

// What the dialog shows, and what the user leaves in it.
struct AnalysisChartForm {
  int32_t background = 0, foreground = 0, grid = 0, gradientTop = 0, gradientBottom = 0, zoom = 0;
  std::array<int32_t, 4> valueColour{};  // the value buttons' colours
  std::array<bool, 4> valueShown{};
  std::array<std::string, 4> valueLabel;
  bool titles = false, separators = false, borders = false, xGrid = false, yGrid = false;
  int alignment = 0;  // 0 "Right", 1 "Left"
  bool titlesEnabled = true, bordersEnabled = true, alignmentEnabled = true;
};
// The dialog's opening state for the slot and its settings. The excursion and efficiency slots
// (14, 15) clear and lock "Display Titles" and "Panel Borders"; slot 15 also locks the scale on
// "Right".
AnalysisChartForm AnalysisChartFormOf(int32_t slot, const ChartSlotSettings& settings);
// The slot's settings after OK: the six chart colours, the shown value buttons into their value
// colours (the others keep theirs), the switches and the alignment.
ChartSlotSettings ChartSlotOfForm(int32_t slot, const ChartSlotSettings& before,
                                  const AnalysisChartForm& form);

// Writes every member of the slot to the system database (whether changed or not) and puts the
// slot into the program's copy, which the next chart reads.
void StoreAnalysisChartSlot(int32_t slot, const ChartSlotSettings& settings);

inline constexpr int32_t kChartSettingsHelpTopic = 10284;

// ---- "Default Charts" ----

inline constexpr int32_t kSettingDefaultCharts = 368;
inline constexpr const char* kNewChartEntry = "[New Chart]";
inline constexpr int32_t kDefaultChartsHelpTopic = 10575;

// One place that opens a chart window on a template: its sequence of setting 368 and its label.
struct DefaultChartPlace {
  int32_t seq;
  const char* label;
};
// The six places in the dialog's order: "Combination Results:" (1), "Detailed Analysis Trades:"
// (2), "Signals Historical Positions:" (3), "Portfolio Manager Positions:" (4), "Screener
// Results:" (5), "Chart With Calculations:" (6).
const std::vector<DefaultChartPlace>& DefaultChartPlaces();

// The entries of every combo: "[New Chart]" first, then the stored charts' names sorted without
// case.
std::vector<std::string> DefaultChartEntries(std::vector<std::string> chartNames);
// The entry a stored template name selects (compared without case); 0 ("[New Chart]") when the
// name is empty or no entry has it.
int DefaultChartSelection(const std::vector<std::string>& entries, const std::string& stored);
// The stored template name of a place (setting 368, its sequence).
std::string LoadDefaultChart(int32_t seq);
// Stores a combo's chosen entry for the place; "[New Chart]" is stored as an empty name.
void StoreDefaultChart(int32_t seq, const std::string& entry);

}  // namespace mv
