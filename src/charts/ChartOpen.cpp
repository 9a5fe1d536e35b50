/*
 * Builds and tears down a chart window's content. BuildChartContent dispatches on the open request
 * to a stored chart, a new chart with one value, or a result chart, and each known kind ends in at
 * least one series load, counted with its last outcome in ChartLoads. A result chart may take a
 * template, adds a trade-mark indicator, picks its sector and symbol (trying the index sector as a
 * fallback), then adds rule panels. CloseChartWindow offers a save that reads the live panel edges
 * through an adapter, then clears the control. Helpers check names against the stored charts and
 * compute combo wrapping, scroll moves and zoom resets; database reads run under
 * DatabaseLockGuard.
 */
#include "charts/ChartOpen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>

#include "charts/ChartSymbolLists.h"
#include "charts/ChartView.h"
#include "core/FixedText.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/SystemRecords.h"
#include "db/TableRows.h"
#include "db/Settings.h"
#include "db/TableOpen.h"

namespace mv {

namespace {

// Case-insensitive through strcasecmp; every sector, symbol and chart name match in this file goes
// through here.
bool SameChartText(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// The panel edges a save reads from the control.
class ControlPanelEdges : public ChartPanelEdges {
 public:
  // Lets SaveChart read panel edges straight from the control. It holds a reference, so it lives
  // only as a local while the control exists.
  explicit ControlPanelEdges(const ChartControl& control) : control_(control) {}
  int PanelCount() const override { return control_.panelCount(); }
  int PanelTop(int panel) const override { return control_.panelTop(panel); }
  int PanelBottom(int panel) const override { return control_.panelBottom(panel); }

 private:
  const ChartControl& control_;
};

// Only the height is set; every other panel field keeps its default.
ChartPanel PanelOfHeight(double height) {
  ChartPanel panel;
  panel.height = height;
  return panel;
}

// Kind 0, the price series, drawn in the settings' price style and price colour.
ChartValue PriceValue(const ChartSettings& settings) {
  ChartValue value;
  value.kind = 0;
  value.displayType = settings.priceStyle;
  value.lineColour = settings.priceLineColour;
  return value;
}

// Kind 2, a formula calculation, always with display type 1 and the colour given.
ChartValue CalculationValue(const std::string& formula, int32_t colour) {
  ChartValue value;
  value.kind = 2;
  value.displayType = 1;
  value.lineColour = colour;
  value.formula = formula;
  return value;
}

// Linear search of the sector rows; -1 when no row matches.
int FindSectorRow(const ChartViewCombos& view, const std::string& sector) {
  for (size_t i = 0; i < view.sectors.size(); ++i) {
    if (SameChartText(view.sectors[i].name, sector)) return static_cast<int>(i);
  }
  return -1;
}

int FindSymbolRow(const ChartViewCombos& view, const std::string& symbol) {
  for (size_t i = 0; i < view.symbols.size(); ++i) {
    const ChartSymbolComboRow& row = view.symbols[i];
    // A row that carries a security record matches on that record's symbol, otherwise on its own
    // name, so both kinds of row can match.
    const std::string text = row.record ? std::string(row.record->symbol) : row.name;
    if (SameChartText(text, symbol)) return static_cast<int>(i);
  }
  return -1;
}

// Whether the securities table lists the symbol as an index (category 2).
bool SymbolIsIndex(const std::string& symbol) {
  if (symbol.empty()) return false;
  // With no shared table loaded, no symbol counts as an index.
  std::shared_ptr<const ChartSymbolTable> table = ChartSymbolList();
  if (!table) return false;
  // The lock is held for the whole scan, and the first matching record decides.
  DatabaseLockGuard lock;
  for (const SecurityRecord& record : table->records) {
    if (SameChartText(record.symbol, symbol)) return record.category == 2;
  }
  return false;
}

// Every series load passes through here, so the count and the last outcome cover the whole step.
void Load(ChartWindow& window, ChartControl& control, ChartLoads& loads) {
  loads.last = LoadAllChartSeries(window, control);
  ++loads.count;
}

// The result chart's selection of sector and symbol. True when the symbol was selected (and the
// series loaded) through the symbol-changed command.
bool SelectResultSymbol(WindowHandle owner, ChartWindow& window, ChartControl& control,
                        const ChartOpenRequest& request, ChartLoads& loads) {
  ChartViewCombos& view = window.view;
  const int sectorRow = FindSectorRow(view, request.sector);
  // Selecting the sector only refills the symbols (refillOnly true); the series load comes later.
  if (sectorRow >= 0) {
    view.sectorIndex = sectorRow;
    ChartSectorChanged(owner, window, control, true, loads);
  }
  int symbolRow = FindSymbolRow(view, request.symbol);
  // A symbol missing from a named sector gets a second try in sector row 1, but only if it is an
  // index and that row exists. For example, with an index symbol requested under a sector that
  // lacks it, row 1 is selected, refilled and searched again.
  if (symbolRow < 0 && !SameChartText(request.sector, kChartAllSectorsRow) && SymbolIsIndex(request.symbol) &&
      view.sectors.size() > 1) {
    view.sectorIndex = 1;  // "[All Indexes]"
    ChartSectorChanged(owner, window, control, true, loads);
    symbolRow = FindSymbolRow(view, request.symbol);
  }
  if (symbolRow < 0) return false;
  // The focus days and the signal context are set before the load that ChartSymbolChanged makes.
  window.focusFirstDay = request.firstDay;
  window.focusLastDay = request.lastDay;
  window.signalContext = request.context;
  view.symbolIndex = symbolRow;
  ChartSymbolChanged(window, control, loads);
  return true;
}

ChartLoads BuildResultChart(WindowHandle owner, ChartWindow& window, ChartControl& control,
                            const ChartOpenRequest& request, const std::vector<OpenWindowTitle>& openWindows) {
  ChartLoads loads;
  // isStored is true only while the template loads. Afterwards the chart gets a fresh name and
  // counts as never stored, so closing with a save asks for a name instead of writing over the
  // template.
  if (!request.templateChart.empty()) {
    window.isStored = true;
    LoadChart(owner, request.templateChart, window);
    ApplyChartSettings(window, control);
    NameNewChart(window, openWindows);
    window.isStored = false;
  }
  // A template that is gone leaves no panel to mark the trades in: the default layout then.
  if (window.panels.empty()) BuildDefaultChartLayout(window, openWindows);
  if (!request.entryString.empty()) {
    ChartValue indicator;
    indicator.kind = 3;
    indicator.entry = request.entryString;
    indicator.exit = request.exitString;
    indicator.orderTypes = request.orderText;
    indicator.entryColour = kChartEntryMarkColour;
    indicator.exitColour = kChartExitMarkColour;
    // Without a rule list the indicator's trade-dates field is 1.
    indicator.tradeDates = request.hasRuleList ? request.tradeDatesFlag : 1;
    indicator.buySellText = 1;
    indicator.shortSide = request.isShort ? 1 : 0;
    // The panel was made or looked up just before, so it exists.
    (void)AddChartValue(window, 0, std::move(indicator));
  }
  const bool symbolSelected = SelectResultSymbol(owner, window, control, request, loads);
  bool rulePanels = false;
  if (request.hasRuleList) {
    // Each rule with at least one charted side gets its own panel of 25, holding its entry and/or
    // exit calculation; rules with neither are skipped.
    for (const ChartRuleItem& rule : request.rules) {
      if (!rule.chartEntry && !rule.chartExit) continue;
      AddChartPanel(window, PanelOfHeight(25), false);
      const int32_t panel = window.panels.back().number;
      if (rule.chartEntry)
        (void)AddChartValue(window, panel, CalculationValue(rule.entry, request.ruleEntryColour));
      if (rule.chartExit)
        (void)AddChartValue(window, panel, CalculationValue(rule.exit, request.ruleExitColour));
      rulePanels = true;
    }
    // Heights are evened out only when a rule list was given.
    EqualizeChartPanels(window);
  }
  // A second load is needed when the selection loaded nothing, or when rule panels were added
  // after its load. For example, a symbol found plus two charted rules gives a count of 2.
  if (!symbolSelected || rulePanels) Load(window, control, loads);
  return loads;
}

}  // namespace

// Maps each property's dispatch id to its setter. Boolean properties treat any nonzero value as
// on, and ids not listed are ignored.
void ApplyChartSettings(const ChartWindow& window, ChartControl& control) {
  for (const ChartControlProperty& p : ChartSettingsProperties(window.settings)) {
    const bool on = p.value != 0;
    switch (p.dispatchId) {
      case 11: control.setThreeDCandles(on); break;
      case 8: control.setDisplayTitles(on); break;
      case 14: control.setXGrid(on); break;
      case 12: control.setYGrid(on); break;
      case 9: control.setPanelBorders(on); break;
      case 5: control.setPanelSeparators(on); break;
      case 36: control.setBackgroundColour(p.value); break;
      case 37: control.setForegroundColour(p.value); break;
      case 38: control.setGridColour(p.value); break;
      case 21: control.setGradientTopColour(p.value); break;
      case 22: control.setGradientBottomColour(p.value); break;
      case 41: control.setUpColour(p.value); break;
      case 42: control.setDownColour(p.value); break;
      case 25: control.setOutlineUpColour(p.value); break;
      case 24: control.setOutlineDownColour(p.value); break;
      case 6: control.setSeparatorColour(p.value); break;
      case 59: control.setScaleAlignment(p.value); break;
      case 54: control.setRightSpace(p.value); break;
      case 39: control.setScaleType(p.value); break;
      case 2: control.setProp2(p.value); break;
      default: break;
    }
  }
}

void NameNewChart(ChartWindow& window, const std::vector<OpenWindowTitle>& openWindows) {
  window.name = NextChartName(openWindows);
  window.title = "Chart - " + window.name;
}

void BuildDefaultChartLayout(ChartWindow& window, const std::vector<OpenWindowTitle>& openWindows) {
  NameNewChart(window, openWindows);
  // Both settings default to 0, so a missing setting means no volume panel and no average line.
  const bool volumePanel = GetSettingInt(&SystemDb, kSettingIncludeVolumePanel, 0) != 0;
  const bool averageLine = GetSettingInt(&SystemDb, kSettingIncludeAverageLine, 0) != 0;
  // The top panel is 75 when a volume panel of 25 follows, else 100.
  AddChartPanel(window, PanelOfHeight(volumePanel ? 75 : 100), false);
  const int32_t top = window.panels.back().number;
  // The panel was made or looked up just before, so it exists.
  (void)AddChartValue(window, top, PriceValue(window.settings));
  if (averageLine) {
    (void)AddChartValue(window, top,
                        CalculationValue(kDefaultAverageFormula, window.settings.calculationLineColour));
  }
  if (volumePanel) {
    AddChartPanel(window, PanelOfHeight(25), false);
    ChartValue volume;
    // The volume is kind 1, display type 0, with weight 2.
    volume.kind = 1;
    volume.displayType = 0;
    volume.lineWeight = 2;
    volume.lineColour = window.settings.volumeLineColour;
    (void)AddChartValue(window, window.panels.back().number, std::move(volume));
  }
}

void PrepareChartView(WindowHandle owner, ChartWindow& window) {
  LoadChartSymbolLists(owner);
  // A fixed-symbol chart still takes the shared lists, so closing can give them back; only the
  // combos stay unfilled.
  if (window.fixedSymbol) return;
  FillSectorCombo(window.view);
  // The first sector is selected before its symbols are filled; with no sectors the index is -1.
  window.view.sectorIndex = window.view.sectors.empty() ? -1 : 0;
  FillChartSymbolCombo(owner, window.view);
}

void ChartSectorChanged(WindowHandle owner, ChartWindow& window, ChartControl& control, bool refillOnly,
                        ChartLoads& loads) {
  FillChartSymbolCombo(owner, window.view);
  if (!refillOnly) Load(window, control, loads);
}

void ChartSymbolChanged(ChartWindow& window, ChartControl& control, ChartLoads& loads) {
  Load(window, control, loads);
}

ChartLoads BuildChartContent(WindowHandle owner, ChartWindow& window, ChartControl& control,
                             const ChartOpenRequest* request, const std::vector<OpenWindowTitle>& openWindows) {
  ChartLoads loads;
  // With no request: the default layout and exactly one load.
  if (!request) {
    BuildDefaultChartLayout(window, openWindows);
    Load(window, control, loads);
    return loads;
  }
  switch (request->kind) {
    case ChartOpenRequest::StoredChart:
      // Marked stored before loading, so a later save writes under this chart's name.
      window.isStored = true;
      LoadChart(owner, request->chartName, window);
      ApplyChartSettings(window, control);
      Load(window, control, loads);
      break;
    case ChartOpenRequest::NewWithValue: {
      NameNewChart(window, openWindows);
      AddChartPanel(window, PanelOfHeight(100), false);
      ChartValue price = PriceValue(window.settings);
      // The price value is titled and flagged; the request's value then joins it on panel 0.
      price.title = "Price Grid";
      price.reservedFlag = 1;
      // The panel was made or looked up just before, so it exists.
      (void)AddChartValue(window, 0, std::move(price));
      (void)AddChartValue(window, 0, request->value);
      // A known sector is selected, and its symbols are refilled and loaded through
      // ChartSectorChanged. Otherwise the current sector loads as it is.
      const int row = FindSectorRow(window.view, request->sector);
      if (row >= 0) {
        window.view.sectorIndex = row;
        ChartSectorChanged(owner, window, control, false, loads);
      } else {
        Load(window, control, loads);
      }
      break;
    }
    case ChartOpenRequest::ResultChart:
      loads = BuildResultChart(owner, window, control, *request, openWindows);
      break;
    default:
      break;  // an unknown kind: the window stays empty
  }
  return loads;
}

std::string ChartSaveQuestion(const std::string& name) { return "Save changes to chart: " + name + "?"; }

int CloseChartWindow(WindowHandle owner, ChartWindow& window, ChartControl& control, const ChartNameAsker& askName) {
  int saved = 0;
  // The question is asked only for a changed chart; anything but Yes skips saving.
  if (window.isChanged &&
      ShowMessageBox(owner, ChartSaveQuestion(window.name), kChartSaveQuestionTitle, MB_YESNO | MB_ICONQUESTION) ==
          IDYES) {
    const ControlPanelEdges edges(control);
    if (window.isStored) {
      saved = SaveChart(owner, window, &edges) == 0 ? 1 : 0;
    } else {
      std::string name;
      // A missing or cancelled asker saves nothing. The new name and title are set before
      // SaveChart, so they stay even if the write fails.
      if (askName && askName(name)) {
        window.name = name;
        window.title = "Chart - " + name;
        saved = SaveChart(owner, window, &edges) == 0 ? 1 : 0;
      }
    }
    // The change and stored flags are updated only after a successful write.
    if (saved) {
      window.isChanged = false;
      window.isStored = true;
    }
  }
  // The control loses its drawings and series on every path, saved or not.
  control.removeDrawings();
  control.removeAll();
  return saved;
}

namespace {

// Only spaces and tabs are trimmed, and only at the end.
std::string WithoutTrailingBlanks(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

bool ChartNameStored(const std::string& name) {
  auto record = std::make_unique<ChartRecord>();
  // The record is zeroed so that only the name is set in it when it goes to cbchain; a result of 0
  // is taken as the name being present.
  std::memset(record.get(), 0, sizeof *record);
  CopyFixedText(record->name, name);
  DatabaseLockGuard lock;
  LocalTableHandle local(&SystemDb);
  return cbchain(nullptr, &local.handle, record.get(), nullptr, 0, nullptr) == 0;
}

}  // namespace

bool CheckSaveChartName(std::string& name, ChartNameRefusal& refusal) {
  // The name is trimmed in place, so the caller keeps the trimmed form. The database is checked
  // only after the empty and character tests pass.
  name = WithoutTrailingBlanks(name);
  if (name.empty()) {
    refusal = {"A Chart Name is required.", "Name Required"};
    return false;
  }
  if (name.find_first_of(",;|:") != std::string::npos) {
    refusal = {"Chart Names cannot contain the following characters:\n\n     , ; | :", "Invalid Name"};
    return false;
  }
  if (ChartNameStored(name)) {
    refusal = {"The selected name is already in use.", "Name in Use"};
    return false;
  }
  return true;
}

bool JumpToChartSymbol(ChartViewCombos& view, std::string text, ChartNameRefusal& refusal) {
  // symbolIndex changes only when a row matches.
  text = WithoutTrailingBlanks(std::move(text));
  if (text.empty()) {
    refusal = {"A valid Symbol entry is required.", "Missing Symbol"};
    return false;
  }
  const int row = FindSymbolRow(view, text);
  if (row < 0) {
    refusal = {"The entered Symbol was not available in the current Sector.", "Symbol Not Found"};
    return false;
  }
  view.symbolIndex = row;
  return true;
}

std::vector<std::string> StoredChartNames() {
  std::vector<std::string> names;
  auto record = std::make_unique<ChartRecord>();
  {
    // Rows are gathered under the lock; the case-insensitive sort runs after it is released.
    DatabaseLockGuard lock;
    ForEachTableRow(&SystemDb, TABLE_CHT, record.get(), [&] {
      names.emplace_back(FixedText(record->name));
      return true;
    });
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
  return names;
}

std::string ResultChartTemplate(int32_t key) {
  std::string name;
  // A nonzero result from GetSetting gives an empty name.
  if (GetSetting(&SystemDb, kSettingChartTemplates, key, nullptr, nullptr, &name) != 0) return {};
  name = WithoutTrailingBlanks(name);
  // A name whose chart has since left cht gives empty, so the caller falls back to the default
  // layout.
  if (name.empty() || !ChartNameStored(name)) return {};
  return name;
}

int WrapComboRow(int current, int count, bool next) {
  if (count <= 0) return -1;
  // Wraps at both ends: with count 5, next from 4 gives 0 and previous from 0 gives 4.
  if (next) return current + 1 >= count ? 0 : current + 1;
  return current - 1 < 0 ? count - 1 : current - 1;
}

ChartScrollMove ChartScrollStep(ChartScrollKind kind, int first, int last, int visible, int total,
                                const ChartScrollBar& bar, int thumbPosition) {
  ChartScrollMove move;
  switch (kind) {
    case ChartScrollKind::LineLeft:
      // Already at record 1: nothing moves.
      if (first <= 1) return move;
      move = {true, first - 1, last - 1, bar.position - 1};
      break;
    case ChartScrollKind::LineRight:
      if (last >= total) return move;
      move = {true, first + 1, last + 1, bar.position + 1};
      break;
    case ChartScrollKind::PageLeft: {
      if (first <= 1) return move;
      // For example, first 50 with visible 30 gives 20 to 49; first 10 clamps to 1 to 30. The
      // thumb stays within bar.minimum.
      const int newFirst = std::max(first - visible, 1);
      move = {true, newFirst, std::min(newFirst + visible - 1, total), std::max(bar.position - visible, bar.minimum)};
      break;
    }
    case ChartScrollKind::PageRight: {
      if (last >= total) return move;
      const int newLast = std::min(last + visible, total);
      // For example, last 90, visible 30 and total 100 give 71 to 100, with the thumb capped at
      // bar.maximum.
      move = {true, std::max(newLast + 1 - visible, 1), newLast, std::min(bar.position + visible, bar.maximum)};
      break;
    }
    case ChartScrollKind::Thumb:
      // Thumb positions count from 0 and records from 1, so position 0 with visible 30 shows
      // records 1 to 30.
      move = {true, thumbPosition + 1, std::min(thumbPosition + visible, total), thumbPosition};
      break;
  }
  return move;
}

ChartScrollBar ChartZoomChanged(ChartWindow& window, const ChartControl& control) {
  const int inView = control.recordsInView();
  // The records in view are stored as the visible bar count before the bar is rebuilt from the
  // control's counts.
  window.settings.visibleBars = inView;
  return ResetChartScrollBar(inView, control.recordCount(), control.firstVisible());
}

}  // namespace mv
