/*
 * Translates one chart slot's stored settings into the analysis chart form and back, saves a slot
 * to the settings database and the shared system values, and builds and stores the default chart
 * choices. Each of slots 0 to 18 has up to four value buttons; each button names the entry of the
 * slot's value colours it edits. AnalysisChartFormOf fills the form, ChartSlotOfForm merges an
 * edited form into the prior settings, and StoreAnalysisChartSlot writes the result.
 */
#include "viewer/AnalysisChartSettings.h"

#include <algorithm>

#include "core/Strings.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "shell/SystemValues.h"

namespace mv {

namespace {

// The slots' value buttons, by slot 0 to 18 (the chart kinds each slot serves are those of the
// analysis and portfolio chart tables).
const std::array<ChartValueButtons, kChartSlotCount>& ValueButtonTable() {
  using B = ChartValueButton;
  // A button with a null label marks an unused place: the form hides it and ChartSlotOfForm leaves
  // its colour alone.
  const B none{};
  // Each button pairs its label with the index into ChartSlotSettings::value it edits, so "Zero
  // Baseline:" edits value[3] here although it is the third button.
  const ChartValueButtons returns = {B{"Winning Returns:", 0}, B{"Losing Returns:", 1},
                                     B{"Zero Baseline:", 3}, none};
  const ChartValueButtons profits = {B{"Profit Gains:", 0}, B{"Profit Losses:", 1}, B{"Zero Baseline:", 3},
                                     none};
  // Built once on the first call; the returned reference stays valid for later calls.
  static const std::array<ChartValueButtons, kChartSlotCount> table = {{
      {B{"Unrealized Equity:", 0}, B{"Benchmark Equity:", 1}, B{"Starting Equity:", 3}, none},
      {B{"Realized Equity:", 1}, B{"Benchmark Equity:", 0}, B{"Starting Equity:", 3}, none},
      {B{"Realized Equity:", 0}, B{"Unrealized Equity:", 1}, B{"Benchmark Equity:", 2},
       B{"Starting Equity:", 3}},
      {B{"Unrealized Equity:", 0}, B{"Cash:", 1}, none, none},
      {B{"Position Count:", 0}, none, none, none},
      returns,
      returns,
      {B{"Accrued Returns:", 0}, B{"Zero Baseline:", 3}, none, none},
      profits,
      {B{"Monte Carlo Value:", 0}, B{"Zero Baseline:", 3}, none, none},
      {B{"New Highs:", 0}, B{"Underwater Equity:", 1}, none, none},
      {B{"Drawdowns:", 0}, none, none, none},
      profits,
      profits,
      {none, none, none, none},
      {none, none, none, none},
      {B{"Portfolio Trades:", 0}, B{"Non-Portfolio Trades:", 1}, B{"Zero Baseline:", 3}, none},
      returns,
      returns,
  }};
  return table;
}

// An out-of-range slot falls back to slot 0, so slot 19 or -1 gets slot 0's buttons.
int32_t SlotIndex(int32_t slot) { return slot >= 0 && slot < kChartSlotCount ? slot : 0; }

// The efficiency slot (14) and the excursion slot (15) draw without titles and borders.
bool LocksTitles(int32_t slot) { return slot == 14 || slot == 15; }

}  // namespace

const ChartValueButtons& ChartSlotValueButtons(int32_t slot) {
  return ValueButtonTable()[static_cast<size_t>(SlotIndex(slot))];
}

// A value place is shown only when its button has a label, and its colour comes from the button's
// value index: slot 1's first button "Realized Equity:" shows s.value[1].
AnalysisChartForm AnalysisChartFormOf(int32_t slot, const ChartSlotSettings& s) {
  AnalysisChartForm form;
  form.background = s.background;
  form.foreground = s.foreground;
  form.grid = s.grid;
  form.gradientTop = s.gradientTop;
  form.gradientBottom = s.gradientBottom;
  form.zoom = s.zoom;
  const ChartValueButtons& buttons = ChartSlotValueButtons(slot);
  for (size_t i = 0; i < buttons.size(); ++i) {
    form.valueShown[i] = buttons[i].label != nullptr;
    if (!form.valueShown[i]) continue;
    form.valueLabel[i] = buttons[i].label;
    form.valueColour[i] = s.value[buttons[i].valueIndex];
  }
  form.titles = s.titles;
  form.separators = s.separators;
  form.borders = s.borders;
  form.xGrid = s.xGrid;
  form.yGrid = s.yGrid;
  // Any stored alignment other than 1 becomes 0, so 2 shows as 0.
  form.alignment = s.alignment == 1 ? 1 : 0;
  // Slots 14 and 15 show titles and borders off with their controls disabled, whatever is stored.
  if (LocksTitles(slot)) {
    form.titles = form.borders = false;
    form.titlesEnabled = form.bordersEnabled = false;
  }
  // Slot 15 also keeps alignment at 0 and disables its control.
  if (slot == 15) {
    form.alignment = 0;
    form.alignmentEnabled = false;
  }
  return form;
}

// Starting from `before` keeps the value colours no button reaches: slot 4 writes only value[0],
// leaving value[1] to value[3] as they were.
ChartSlotSettings ChartSlotOfForm(int32_t slot, const ChartSlotSettings& before,
                                  const AnalysisChartForm& form) {
  ChartSlotSettings s = before;
  s.background = form.background;
  s.foreground = form.foreground;
  s.grid = form.grid;
  s.gradientTop = form.gradientTop;
  s.gradientBottom = form.gradientBottom;
  s.zoom = form.zoom;
  const ChartValueButtons& buttons = ChartSlotValueButtons(slot);
  for (size_t i = 0; i < buttons.size(); ++i) {
    if (buttons[i].label) s.value[buttons[i].valueIndex] = form.valueColour[i];
  }
  s.titles = form.titles;
  s.separators = form.separators;
  s.borders = form.borders;
  s.xGrid = form.xGrid;
  s.yGrid = form.yGrid;
  s.alignment = form.alignment == 1 ? 1 : 0;
  return s;
}

void StoreAnalysisChartSlot(int32_t slot, const ChartSlotSettings& s) {
  // A slot outside 0 to kChartSlotCount-1 stores nothing.
  if (slot < 0 || slot >= kChartSlotCount) return;
  // The order of kAnalysisChartSettingIds: 222 to 229, 256, 230 to 236.
  AnalysisChartColours values{};
  // The order must match kAnalysisChartSettingIds; flags are stored as 1 or 0.
  const int32_t members[kAnalysisChartSettings] = {
      s.background,      s.foreground,    s.grid,           s.gradientTop,
      s.gradientBottom,  s.zoom,          s.value[0],       s.value[1],
      s.value[2],        s.value[3],      s.titles ? 1 : 0, s.separators ? 1 : 0,
      s.borders ? 1 : 0, s.xGrid ? 1 : 0, s.yGrid ? 1 : 0,  s.alignment};
  // Each member goes to the database under its own id with the slot as sequence; write failures
  // are ignored, and the system values are updated once afterwards.
  for (int i = 0; i < kAnalysisChartSettings; ++i) {
    values.value[i] = members[i];
    (void)PutSettingInt(&SystemDb, kAnalysisChartSettingIds[i], slot, members[i]);
  }
  ChangeSystemValues([&](SystemValues& v) { v.AnalysisCharts[slot] = values; });
}

const std::vector<DefaultChartPlace>& DefaultChartPlaces() {
  static const std::vector<DefaultChartPlace> places = {
      {1, "Combination Results:"},
      {2, "Detailed Analysis Trades:"},
      {3, "Signals Historical Positions:"},
      {4, "Portfolio Manager Positions:"},
      {5, "Screener Results:"},
      {6, "Chart With Calculations:"},
  };
  return places;
}

// A case-insensitive stable sort keeps names that differ only in case in their given order;
// kNewChartEntry then sits at index 0.
std::vector<std::string> DefaultChartEntries(std::vector<std::string> chartNames) {
  std::stable_sort(chartNames.begin(), chartNames.end(),
                   [](const std::string& a, const std::string& b) { return NameLessNoCase(a, b); });
  chartNames.insert(chartNames.begin(), kNewChartEntry);
  return chartNames;
}

// An empty or unmatched stored name selects 0, the new-chart entry; the search starts at 1 so that
// entry is never matched by name.
int DefaultChartSelection(const std::vector<std::string>& entries, const std::string& stored) {
  if (stored.empty()) return 0;
  for (size_t i = 1; i < entries.size(); ++i) {
    if (EqualsNoCase(entries[i], stored)) return static_cast<int>(i);
  }
  return 0;
}

std::string LoadDefaultChart(int32_t seq) {
  std::string name;
  // Any non-zero result from GetSetting yields an empty name.
  if (GetSetting(&SystemDb, kSettingDefaultCharts, seq, nullptr, nullptr, &name) != 0) return {};
  return name;
}

// The new-chart entry is stored as an empty string, which DefaultChartSelection maps back to 0.
void StoreDefaultChart(int32_t seq, const std::string& entry) {
  (void)PutSettingString(&SystemDb, kSettingDefaultCharts, seq,
                         entry == kNewChartEntry ? std::string() : entry);
}

}  // namespace mv
