// The page list of the Detailed Analysis window: filling it for a page code, keeping resized
// widths, sorting the trades pages by a header click, the column help menu and the export.
#include <QApplication>
#include <algorithm>
#include <QComboBox>
#include <QCheckBox>
#include <QHeaderView>
#include <QMenu>

#include "core/AppState.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/HelpTopic.h"
#include "core/LookupCache.h"
#include "core/MessageBox.h"
#include "db/CacheLoaders.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "results/TempCsvExport.h"
#include "shell/SystemValues.h"
#include "viewer/AnalysisTradeChart.h"
#include "viewer/ui/AnalysisPageList.h"
#include "viewer/ui/AnalysisWindow.h"

namespace mv {

namespace {

// Command codes for the column menu. They are only compared with each other inside
// ListContextMenu, so any two distinct values would work.
constexpr int kHelpForColumnCommand = 12;
constexpr int kDisplayTradeCommand = 13;

// Builds the cell formatting that goes into every page request. The currency symbol comes from the
// current system values and is empty when there are none. The date order is 1 when day-first dates
// are set, else 0.
CellStyle CurrentCellStyle() {
  CellStyle style;
  const auto values = CurrentSystemValues();
  style.currency = values ? values->CurrencySymbol : std::string();
  style.dateOrder = DayFirstDates.load() ? 1 : 0;
  return style;
}

// Picks the list's background for a report kind and tab from the four grid colours of the system
// values. PageListColour decides which one applies. When no system values are loaded, the colour
// is white.
QColor PageColour(int32_t kind, int tab) {
  const auto values = CurrentSystemValues();
  if (!values) return Qt::white;
  return ColourFromRef(ListColourValue(PageListColour(kind, tab), values->SummaryGridColour, values->DetailGridColour,
                                       values->TradesGridColour, values->MonteCarloGridColour));
}

// The widths are written for the narrow font of their first screen: a wider font widens the
// columns by the ratio of the digits' widths, so that a date still fits its column.
double ListWidthFactor(const QWidget* list) { return std::max(1.0, list->fontMetrics().horizontalAdvance(QLatin1Char('0')) / 6.0); }

// Copies every custom column in the cache so that titles of those columns can be matched to help
// ids. The callback returns true to keep walking through all entries.
std::vector<CustomColumn> CachedCustomColumns() {
  std::vector<CustomColumn> columns;
  CacheWalk(CustomColumnCache, [&](const char*, const void* payload) {
    columns.push_back(*static_cast<const CustomColumn*>(payload));
    return true;
  });
  return columns;
}

}  // namespace

AnalysisListModel* AnalysisWindow::ListModel() const { return list_->Model(); }

// Combines the window state (folder, side, setup, saved sort, trade settings) with the live
// selectors. The portfolio index comes from the right-hand size combo's text. The view name is set
// only when a "View:" entry is selected and is empty otherwise.
AnalysisPageRequest AnalysisWindow::ListRequest(int32_t code) const {
  AnalysisPageRequest request;
  request.code = code;
  request.folder = state_.folder;
  request.side = state_.key.side;
  request.setupName = state_.setupName;
  request.portfolioIndex = PortfolioIndexOfEntry(sizeCombo_->currentText().toStdString());
  request.adjusted = adjustedCheck_->isChecked();
  request.sortColumn = state_.sortColumn;
  request.sortFlag = state_.sortFlag;
  request.viewName = viewCombo_->currentIndex() >= 0 ? viewCombo_->currentText().toStdString() : std::string();
  request.tradeSettings = state_.tradeSettings;
  request.style = CurrentCellStyle();
  return request;
}

void AnalysisWindow::FillListPage(int32_t code) {
  if (IsSummaryPage(code)) {
    // On a summary page the chosen view is remembered in the state, with index 0 when none is
    // selected. It is also saved as the analysis view setting before the page is built.
    state_.listViewIndex = std::max(viewCombo_->currentIndex(), 0);
    (void)PutSettingString(&ResultsDb, kSettingAnalysisView, 0,
                           viewCombo_->currentIndex() >= 0 ? viewCombo_->currentText().toStdString() : std::string());
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  AnalysisPageTable page = BuildAnalysisPage(ListRequest(code));
  // Read before the table is moved into the model, because the moved-from table can no longer be
  // relied on.
  const bool overflow = page.overflow;
  std::vector<int> widths;
  // The factor is never below 1. With a '0' 8 pixels wide it is 8/6, so every column widens by a
  // third. A narrower font keeps the stored widths.
  const double factor = ListWidthFactor(list_);
  for (const ListColumn& column : page.columns.columns)
    widths.push_back(static_cast<int>(((column.width * 96 + 48) / 96) * factor + 0.5));
  // Set while the code applies its own widths, so that ListColumnResized does not save them back
  // as user changes.
  listFilling_ = true;
  list_->Model()->SetPage(std::move(page), PageColour(ReportKind(), CurrentTab()));
  for (size_t i = 0; i < widths.size(); ++i) list_->setColumnWidth(static_cast<int>(i), widths[i]);
  listFilling_ = false;
  QApplication::restoreOverrideCursor();
  // The warning comes only after the wait cursor is restored and the list is filled, so the filled
  // list is visible behind the box.
  if (overflow) (void)ShowMessageBox(this, kDisplayOverflowText, kDisplayOverflowTitle, MB_OK | MB_ICONWARNING);
}

// Saves a width the user dragged, turned back into font-independent units by the same factor used
// when filling. For example, 80 pixels with factor 8/6 gives 60 units. Nothing is saved while
// filling, while the list is hidden, for a column outside the page, or when the page has no width
// key.
void AnalysisWindow::ListColumnResized(int column, int newSize) {
  if (listFilling_ || list_->isHidden()) return;
  const AnalysisPageTable& page = list_->Model()->Page();
  if (column < 0 || static_cast<size_t>(column) >= page.columns.columns.size() || page.columns.widthKey.empty()) return;
  const AnalysisPage shown = AnalysisPageOf(ReportKind(), CurrentTab());
  // On a summary page the widths belong to a saved view. If the view named by the width key no
  // longer loads, the width is dropped.
  if (IsSummaryPage(shown.code)) {
    bool found = false;
    (void)LoadAnalysisViewFields(page.columns.widthKey, &found);
    if (!found) return;  // the view is gone: nothing is kept
  }
  const auto units = static_cast<int32_t>(newSize / ListWidthFactor(list_) + 0.5);
  (void)SaveColumnWidth(1, page.columns.widthKey, page.columns.columns[static_cast<size_t>(column)].number, units);
}

// Only the trades pages sort: tab 4 of the fixed or variable report, and tab 6 of the trades
// report. TradeHeaderClick updates the sort column and flag in the state. The page is rebuilt only
// when it reports a change, and the new request carries the new sort.
void AnalysisWindow::ListHeaderClicked(int column) {
  const int32_t kind = ReportKind();
  const int tab = CurrentTab();
  const bool tradesPage = ((kind == kReportFixed || kind == kReportVariable) && tab == 4) ||
                          (kind == kReportTrades && tab == 6);
  if (!tradesPage) return;
  if (!TradeHeaderClick(column, state_.key.side, state_.sortColumn, state_.sortFlag)) return;
  RefreshPage();
}

int32_t AnalysisWindow::ListColumnHelpAt(const QPoint& viewportPoint, std::string* header) const {
  // Cleared first, so callers get an empty header on every path that returns 0.
  if (header) header->clear();
  const QModelIndex index = list_->indexAt(viewportPoint);
  if (!index.isValid()) return 0;
  const auto& columns = list_->Model()->Page().columns.columns;
  if (static_cast<size_t>(index.column()) >= columns.size()) return 0;
  // The title is cut to 100 characters before it is matched against the known and custom column
  // names.
  const std::string title = columns[static_cast<size_t>(index.column())].title.substr(0, 100);
  if (title.empty()) return 0;
  if (header) *header = title;
  return ColumnHelpId(title, CachedCustomColumns());
}

void AnalysisWindow::ListContextMenu(const QPoint& viewportPoint) {
  std::string header;
  const int32_t id = ListColumnHelpAt(viewportPoint, &header);
  // No menu at all on a column without a help id. The trade entry is added only on a trades page.
  if (id == 0) return;
  QMenu menu(this);
  QAction* help = menu.addAction(QString::fromStdString("&Help for Column " + header));
  // The choice acts once the menu has closed.
  int chosen = 0;
  connect(help, &QAction::triggered, &menu, [&chosen] { chosen = kHelpForColumnCommand; });
  if (IsTradesPage(ReportKind(), CurrentTab())) {
    menu.addSeparator();
    QAction* trade = menu.addAction("&Display Trade On Chart");
    connect(trade, &QAction::triggered, &menu, [&chosen] { chosen = kDisplayTradeCommand; });
  }
  menu.exec(list_->viewport()->mapToGlobal(viewportPoint));
  if (chosen == kHelpForColumnCommand) {
    (void)ShowColumnDefinition(this, id);
  } else if (chosen == kDisplayTradeCommand) {
    // The first selected row's trade, as an activated row shows it; nothing without a selection.
    QModelIndexList rows = list_->selectionModel() ? list_->selectionModel()->selectedRows() : QModelIndexList();
    if (rows.isEmpty()) return;
    // Selected rows come back in selection order. Sorting by row makes the topmost selected row
    // the one whose trade is shown.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    ShowTradeOfRow(rows.front().row());
  }
}

// Headers are taken up to the first untitled column, each cut to 260 characters. Any nonzero
// result from WriteTempCsvText counts as a failure: the warning is shown, nothing is opened and
// the returned path is empty.
std::string AnalysisWindow::ExportList(bool open) {
  const AnalysisPageTable& page = list_->Model()->Page();
  std::vector<std::string> titles;
  for (const ListColumn& column : page.columns.columns) {
    if (column.title.empty()) break;
    titles.push_back(column.title.substr(0, 260));
  }
  const auto values = CurrentSystemValues();
  const std::string text = AnalysisCsvText(titles, page.cells, values ? values->CurrencySymbol : std::string());
  std::string path;
  if (WriteTempCsvText(text, GetDataFolder(), &path) != 0) {
    (void)ShowMessageBox(this, kTempCsvFailText, kTempCsvFailTitle, MB_OK | MB_ICONWARNING);
    return {};
  }
  if (open) (void)OpenDocument(path);
  return path;
}

}  // namespace mv
