/*
 * Writes, reads and deletes chart rows of the system database by name, and prepares new chart
 * windows. Each row access starts from a zeroed record that holds only the name as key, and takes
 * the database lock with a local table handle for that one call. Before saving, the control's
 * pixel edges can become percentage panel heights. NextChartName picks a default name that no open
 * chart window title uses.
 */
#include "charts/ChartStore.h"

#include <cstring>
#include <memory>
#include <unordered_set>

#include "charts/ChartText.h"
#include "core/FixedText.h"
#include "core/Numbers.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "db/TableRows.h"

namespace mv {

namespace {

// Zeroing the whole record leaves no stray bytes in the fields other than the name, whether the
// record serves as a lookup key or is written.
std::unique_ptr<ChartRecord> NamedRecord(const std::string& name) {
  auto record = std::make_unique<ChartRecord>();
  std::memset(record.get(), 0, sizeof *record);
  CopyFixedText(record->name, name);
  return record;
}

}  // namespace

void TakeChartPanelHeights(ChartWindow& window, const ChartPanelEdges& edges) {
  const int count = edges.PanelCount();
  // The total is the last panel's bottom edge plus one. With bottoms of 299 and 399 the total is
  // 400, so a panel from 300 to 399 gets 100 x 100 / 400 = 25.
  const int total = count > 0 ? edges.PanelBottom(count - 1) + 1 : 0;
  for (ChartPanel& panel : window.panels) {
    if (total != 0) {
      const int pixels = edges.PanelBottom(panel.number) - edges.PanelTop(panel.number) + 1;
      panel.height = static_cast<double>(pixels) * 100.0 / total;
    } else {
      // When the control reports no pixels, the panels share equally: four panels get 25 each.
      panel.height = 100.0 / static_cast<double>(window.panels.size());
    }
  }
}

int SaveChart(WindowHandle owner, ChartWindow& window, const ChartPanelEdges* edges) {
  if (edges) TakeChartPanelHeights(window, *edges);
  const std::string text = FormatChartText(window);
  // A text cut to the field would lose panels and values, or leave half an escape behind.
  if (text.size() > kMaxChartTextLength) {
    std::string length;
    FormatThousands(static_cast<int64_t>(text.size()), length);
    ShowMessageBox(owner,
                   "The chart \"" + window.name + "\" cannot be saved: its panels and values take " + length +
                       " characters, and a chart holds at most 9,999. Remove a value or shorten a formula, "
                       "then save the chart again.",
                   "Save Chart", MB_OK | MB_ICONWARNING);
    return 1;
  }
  auto record = NamedRecord(window.name);
  CopyFixedText(record->data, text);
  CopyFixedText(record->desc, window.notes);
  DatabaseLockGuard lock;
  LocalTableHandle local(&SystemDb);
  // A cbupsert result of 0 means written; any other result becomes 1.
  return cbupsert(owner, &local.handle, record.get(), nullptr) == 0 ? 0 : 1;
}

int LoadChart(WindowHandle owner, const std::string& name, ChartWindow& window) {
  window.name = name;
  window.title = "Chart - " + name;
  auto record = NamedRecord(name);
  {
    DatabaseLockGuard lock;
    LocalTableHandle local(&SystemDb);
    // When no row has that name, the window keeps only its new name and title, and 0 is still
    // returned.
    if (cbchain(owner, &local.handle, record.get(), nullptr, 0, nullptr) != 0) return 0;
  }
  window.notes = FixedText(record->desc);
  ReadChartText(owner, std::string(FixedText(record->data)), window);
  return 0;
}

int DeleteChart(WindowHandle owner, const std::string& name) {
  auto record = NamedRecord(name);
  DatabaseLockGuard lock;
  LocalTableHandle local(&SystemDb);
  (void)cbdelete(owner, &local.handle, record.get(), 0, nullptr);
  return 0;
}

int InitChartWindow(WindowHandle host, ChartWindow& window) {
  window.settings = ChartSettings{};
  {
    DatabaseLockGuard lock;
    HeldSettingsTables held({&SystemDb});
    for (const ChartSettingField& field : ChartSettingFields()) {
      // Fields without a setting number keep their ChartSettings default.
      if (field.setting == 0) continue;
      if (field.integer) {
        window.settings.*field.integer = GetSettingInt(&SystemDb, field.setting, 0);
      } else {
        window.settings.*field.number = GetSettingDouble(&SystemDb, field.setting, 0);
      }
    }
  }
  // Set after the loop, so it wins over any stored value.
  window.settings.visibleBars = 100;
  window.hostWindow = host;
  return 0;
}

std::string NextChartName(const std::vector<OpenWindowTitle>& openWindows) {
  std::unordered_set<std::string> titles;
  for (const OpenWindowTitle& window : openWindows) {
    if (window.windowClass == "Morvelandium_Charts") titles.insert(window.title);
  }
  // Titles are matched whole: with "Chart - Chart1" and "Chart - Chart3" open, the result is
  // "Chart2".
  for (int n = 1; n <= 9999; ++n) {
    std::string name = "Chart" + std::to_string(n);
    if (!titles.contains("Chart - " + name)) return name;
  }
  return {};
}

}  // namespace mv
