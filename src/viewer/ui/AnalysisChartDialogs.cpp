/*
 * Builds the Detailed Analysis window's chart dialogs and the chart's context menu, and sends a
 * chosen trade to a chart window. The settings dialog loads one slot's form and shows its colours,
 * switches and alignment. On OK it reloads the same form, overwrites only the edited fields and
 * stores it; the caller then redraws through AnalysisWindow::RedrawChart. The default-charts
 * dialog pairs one combo with each entry of DefaultChartPlaces() by position, so its constructor
 * and accept must walk that list in the same order. The context menu and EditAnalysisChartSettings
 * read the window state's settingsSlot when they run, so they follow the slot of the chart last
 * drawn.
 */
#include "viewer/ui/AnalysisChartDialogs.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

#include "charts/ChartOpen.h"
#include "charts/ui/ChartDialogs.h"
#include "charts/ui/ChartWidget.h"
#include "charts/ui/ChartWindowWidget.h"
#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "core/WindowHelpers.h"
#include "db/DatabaseLock.h"
#include "results/ResultsListing.h"
#include "results/ui/ListingDialogs.h"
#include "shell/ui/MainFrame.h"
#include "viewer/AnalysisPages.h"
#include "viewer/ui/AnalysisChartView.h"
#include "viewer/ui/AnalysisWindow.h"

namespace mv {

namespace {

// HelpRole buttons make the box emit helpRequested rather than accepted or rejected, so a click
// opens the topic and the dialog stays open; the topic number is captured by value.
QPushButton* HelpButton(QDialog* dialog, QDialogButtonBox* box, int topic) {
  QPushButton* help = box->addButton("&Help", QDialogButtonBox::HelpRole);
  QObject::connect(help, &QPushButton::clicked, dialog,
                   [dialog, topic] { (void)ShowHelpTopic(dialog, topic); });
  return help;
}

// The Settings report's kind in the "Report:" combo.
constexpr int32_t kSettingsReportKind = 3;

}  // namespace

// ---- "Chart Settings" ----

AnalysisChartSettingsDialog::AnalysisChartSettingsDialog(int32_t slot, QWidget* parent)
    : QDialog(parent), slot_(slot) {
  setObjectName("analysisChartSettings");
  setWindowTitle("Chart Settings");
  // Every control below starts from this form, read from the slot's stored settings.
  const AnalysisChartForm form = AnalysisChartFormOf(slot, AnalysisChartSlot(slot));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  const char* colourLabels[6] = {"Background Color:", "Foreground Color:", "Grid Color:",
                                 "Gradient Top:",     "Gradient Bottom:",  "Zoom Color:"};
  const int32_t colours[6] = {form.background,  form.foreground,     form.grid,
                              form.gradientTop, form.gradientBottom, form.zoom};
  for (int i = 0; i < 6; ++i) {
    grid->addWidget(new QLabel(colourLabels[i], this), i, 0);
    // The colour buttons fill column 1 of rows 0 to 5. The value buttons take columns 3 and 4 of
    // rows 0 to 3, and column 2 is kept at least 24 pixels wide as a gap between the two groups.
    chartColours_[static_cast<size_t>(i)] = new ChartColourButton(colours[i], false, this);
    grid->addWidget(chartColours_[static_cast<size_t>(i)], i, 1);
  }
  for (size_t i = 0; i < 4; ++i) {
    valueLabels_[i] = new QLabel(QString::fromStdString(form.valueLabel[i]), this);
    valueButtons_[i] = new ChartColourButton(form.valueColour[i], false, this);
    grid->addWidget(valueLabels_[i], static_cast<int>(i), 3);
    grid->addWidget(valueButtons_[i], static_cast<int>(i), 4);
    // Hidden value rows still exist and are read back in accept, so their stored colours pass
    // through unchanged.
    valueLabels_[i]->setVisible(form.valueShown[i]);
    valueButtons_[i]->setVisible(form.valueShown[i]);
  }
  grid->setColumnMinimumWidth(2, 24);
  layout->addLayout(grid);

  auto* options = new QGridLayout;
  const char* switchTexts[5] = {"Display Titles", "Panel Separators", "Panel Borders", "Display X Grid",
                                "Display Y Grid"};
  const bool checked[5] = {form.titles, form.separators, form.borders, form.xGrid, form.yGrid};
  for (size_t i = 0; i < 5; ++i) {
    switches_[i] = new QCheckBox(switchTexts[i], this);
    switches_[i]->setChecked(checked[i]);
  }
  switches_[1]->setVisible(false);  // panel separators stay as stored
  // A disabled switch still shows its stored state, and accept writes that state back.
  switches_[0]->setEnabled(form.titlesEnabled);
  switches_[2]->setEnabled(form.bordersEnabled);
  options->addWidget(switches_[0], 0, 0);
  options->addWidget(switches_[2], 1, 0);
  options->addWidget(switches_[3], 0, 1);
  options->addWidget(switches_[4], 1, 1);
  auto* alignRow = new QHBoxLayout;
  alignRow->addWidget(new QLabel("Scale Alignment:", this));
  alignment_ = new QComboBox(this);
  alignment_->addItems({"Right", "Left"});
  // Any stored alignment other than 1 shows as "Right" (index 0), and OK saves it that way; e.g. a
  // stored 2 comes back as 0.
  alignment_->setCurrentIndex(form.alignment == 1 ? 1 : 0);
  alignment_->setEnabled(form.alignmentEnabled);
  alignRow->addWidget(alignment_);
  alignRow->addStretch(1);
  options->addLayout(alignRow, 2, 0, 1, 2);
  layout->addLayout(options);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  HelpButton(this, buttons, kChartSettingsHelpTopic);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  buttons->button(QDialogButtonBox::Cancel)->setFocus();
}

void AnalysisChartSettingsDialog::accept() {
  // The stored form is reloaded rather than kept from the constructor, so the fields this dialog
  // does not edit (labels, shown and enabled flags) return with their stored values. Only the
  // colours, switches and alignment below are overwritten.
  AnalysisChartForm form = AnalysisChartFormOf(slot_, AnalysisChartSlot(slot_));
  int32_t* colours[6] = {&form.background,  &form.foreground,     &form.grid,
                         &form.gradientTop, &form.gradientBottom, &form.zoom};
  for (size_t i = 0; i < 6; ++i) *colours[i] = chartColours_[i]->Colour();
  for (size_t i = 0; i < 4; ++i) form.valueColour[i] = valueButtons_[i]->Colour();
  form.titles = switches_[0]->isChecked();
  // The hidden separators switch was set from the stored value and cannot be changed, so reading
  // it writes that same value back.
  form.separators = switches_[1]->isChecked();
  form.borders = switches_[2]->isChecked();
  form.xGrid = switches_[3]->isChecked();
  form.yGrid = switches_[4]->isChecked();
  form.alignment = alignment_->currentIndex() == 1 ? 1 : 0;
  // The slot is stored before the dialog closes, so a redraw started after exec() returns sees the
  // new settings.
  StoreAnalysisChartSlot(slot_, ChartSlotOfForm(slot_, AnalysisChartSlot(slot_), form));
  QDialog::accept();
}

// ---- "Default Charts" ----

DefaultChartsDialog::DefaultChartsDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("defaultCharts");
  setWindowTitle("Default Charts");
  std::vector<std::string> names;
  {
    // The lock covers only the read of the stored chart names. It is released at the end of the
    // block, before any widget is built.
    DatabaseLockGuard lock;
    names = StoredChartNames();
  }
  const std::vector<std::string> entries = DefaultChartEntries(names);
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  int row = 0;
  for (const DefaultChartPlace& place : DefaultChartPlaces()) {
    auto* combo = new QComboBox(this);
    combo->setMinimumWidth(220);
    for (const std::string& entry : entries) combo->addItem(QString::fromStdString(entry));
    // Every combo holds the same entries in the same order; DefaultChartSelection turns the
    // place's stored chart into an index into them.
    combo->setCurrentIndex(DefaultChartSelection(entries, LoadDefaultChart(place.seq)));
    grid->addWidget(new QLabel(place.label, this), row, 0);
    grid->addWidget(combo, row, 1);
    combos_.push_back(combo);
    ++row;
  }
  layout->addLayout(grid);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  HelpButton(this, buttons, kDefaultChartsHelpTopic);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  buttons->button(QDialogButtonBox::Cancel)->setFocus();
}

void DefaultChartsDialog::accept() {
  const auto& places = DefaultChartPlaces();
  // Combos and places are matched by index, and the loop stops at the shorter of the two lists.
  for (size_t i = 0; i < combos_.size() && i < places.size(); ++i) {
    // A combo with no current item (index -1, as when the entry list is empty) stores nothing, so
    // that place keeps its stored chart.
    if (combos_[i]->currentIndex() < 0) continue;
    StoreDefaultChart(places[i].seq, combos_[i]->currentText().toStdString());
  }
  QDialog::accept();
}

// ---- The chart's image and menu ----

std::string SaveAnalysisChartImageTo(ChartWidget* chart, const std::string& path) {
  // A null chart yields "", which SaveAnalysisChartImage reports as a failure.
  if (!chart) return {};
  // The picture is rendered at the widget's current size.
  return WriteChartImage(chart->renderImage(chart->size()), path);
}

void SaveAnalysisChartImage(QWidget* owner, ChartWidget* chart) {
  const QString name = QFileDialog::getSaveFileName(
      owner, "Save Chart To File...", QString::fromStdString(FileDialogStart("*.jpg")), "JPEG (*.jpg);;GIF (*.gif);;Bitmap (*.bmp);;All Files (*.*)");
  // An empty name means the file dialog was cancelled: nothing is written and no message is shown.
  if (name.isEmpty()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const std::string written = SaveAnalysisChartImageTo(chart, name.toStdString());
  // The wait cursor is restored before any error message appears.
  QApplication::restoreOverrideCursor();
  if (written.empty()) ShowMessageBox(owner, "Error creating file.", "Error", MB_OK | MB_ICONWARNING);
}

void AnalysisWindow::RedrawChart() {
  // The size combo's current text ("[All]" or a number) is passed on as the portfolio-size entry
  // for the chart to parse.
  DrawAnalysisChart(chartWidget_, state_, ReportKind(), sizeCombo_->currentText().toStdString(), this);
}

void EditAnalysisChartSettings(AnalysisWindow* window) {
  // The slot is taken from the window state when this runs, which is the slot of the chart last
  // drawn.
  AnalysisChartSettingsDialog dialog(window->State().settingsSlot, window);
  if (dialog.exec() == QDialog::Accepted) window->RedrawChart();
}

void InstallAnalysisChartMenu(AnalysisWindow* window, ChartWidget* chart) {
  if (!window || !chart) return;
  // CustomContextMenu makes the widget emit customContextMenuRequested with the click position in
  // widget coordinates; the lambda maps that position to global coordinates for the menu.
  chart->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(chart, &QWidget::customContextMenuRequested, window, [window, chart](const QPoint& at) {
    // The menu is built anew for each request and lives only for this call. exec blocks until the
    // user chooses or dismisses, and a dismissal returns null.
    QMenu menu(window);
    QAction* zoomIn = menu.addAction("Zoom &In");
    QAction* zoomOut = menu.addAction("Zoom &Out");
    menu.addSeparator();
    QAction* settings = menu.addAction("&Settings");
    menu.addSeparator();
    QAction* save = menu.addAction("&Save Image To File...");
    menu.addSeparator();
    QAction* print = menu.addAction("&Print Chart...");
    QAction* chosen = menu.exec(chart->mapToGlobal(at));
    if (!chosen) return;
    if (chosen == zoomIn) {
      // The zoom colour is read from the slot at the moment of the click, so a colour changed
      // through Settings applies to the next zoom.
      chart->setZoomColor(AnalysisChartSlot(window->State().settingsSlot).zoom);
      chart->zoomSelect();
    } else if (chosen == zoomOut) {
      // Zooming out rebuilds the whole chart from the current report and size rather than stepping
      // back one zoom.
      window->RedrawChart();
    } else if (chosen == settings) {
      EditAnalysisChartSettings(window);
    } else if (chosen == save) {
      SaveAnalysisChartImage(window, chart);
    } else if (chosen == print) {
      chart->print();
    }
  });
}

// ---- A trade on its chart ----

TradeListRow TradeListRowOf(const QAbstractItemModel& model, int row, int64_t component) {
  TradeListRow values;
  // A column the model lacks gives "", so a list with fewer than six columns yields empty fields
  // instead of invalid indexes.
  auto cell = [&](int column) {
    if (column < 0 || column >= model.columnCount()) return std::string();
    return model.index(row, column).data(Qt::DisplayRole).toString().toStdString();
  };
  values.symbol = cell(1);
  values.side = cell(2);
  values.entryDate = cell(3);
  values.exitDate = cell(5);
  // The strategy column has no fixed position. The first header whose text is exactly "Strategy"
  // is used; without one, strategy keeps its default.
  for (int c = 0; c < model.columnCount(); ++c) {
    if (model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == "Strategy") {
      values.strategy = cell(c);
      break;
    }
  }
  values.component = component;
  return values;
}

QMdiSubWindow* ShowAnalysisTrade(AnalysisWindow* window, const TradeListRow* row, QMdiArea* mdi) {
  if (!window) return nullptr;
  const int32_t kind = window->ReportKind();
  const int32_t combinationId = window->Key().combinationId;
  TradeCombination combination;
  // On the Settings report the row is not used. The combination is loaded by the window key's id
  // and its view opens, parented to the main window when one exists; null is returned because no
  // chart window opened.
  if (kind == kSettingsReportKind) {
    if (!LoadTradeCombination(combinationId, combination)) {
      ShowMessageBox(window, kCombinationNotFoundText, kCombinationNotFoundTitle, MB_OK | MB_ICONINFORMATION);
      return nullptr;
    }
    ListingRow listing{};
    listing.ident = combinationId;
    listing.str_ident = combination.setupIdent;
    listing.pgp_ident = combination.sectorIdent;
    ShowCombinationView(MainWindow() ? static_cast<QWidget*>(MainWindow()) : window, listing);
    return nullptr;
  }
  // Every other report needs a trades page and a row, else null is returned before the combination
  // is loaded.
  if (!IsTradesPage(kind, window->CurrentTab()) || !row) return nullptr;
  if (!LoadTradeCombination(combinationId, combination)) {
    ShowMessageBox(window, kCombinationNotFoundText, kCombinationNotFoundTitle, MB_OK | MB_ICONINFORMATION);
    return nullptr;
  }
  // The combination and the row's symbol, dates and side resolve to the sector, symbol, entry and
  // exit formulas, and day range of the chart to open.
  const TradeChartTarget target = ResolveTradeChart(combination, *row, TableTradeChartLookups());
  if (!mdi) {
    // With no area given, the window's ancestors are searched for the nearest QMdiArea; failing
    // that, the main window's MDI client is used.
    for (QWidget* w = window->parentWidget(); w && !mdi; w = w->parentWidget())
      mdi = qobject_cast<QMdiArea*>(w);
  }
  if (!mdi && MainWindow()) mdi = MainWindow()->MdiClient();
  ResultChartArgs args;
  args.sector = target.sector;
  args.symbol = target.symbol;
  args.entry = target.entryFormula;
  args.exit = target.exitFormula;
  args.firstDay = target.entryDay;
  args.lastDay = target.exitDay;
  args.context = 0;
  args.isShort = target.isShort;
  // The chart opens with the trade chart template over the resolved entry-to-exit day range,
  // marked short when the trade is.
  args.templateKey = kTradeChartTemplate;
  return OpenResultChart(mdi, args);
}

void InstallDefaultChartsCommand() {
  // Command 32902, "De&fault Charts...".
  WindowRegistration defaultCharts;
  defaultCharts.owner = "Default Charts";
  defaultCharts.commands.push_back({CMD_DEFAULT_CHARTS, [](FrameWindow& frame, CommandCall&) {
    // The dialog's accept stores the choices itself, so the exec result needs no handling.
    DefaultChartsDialog dialog(frame.Window());
    dialog.exec();
  }});
  // A refusal (another window holding the id) is written to the event log.
  (void)RegisterWindows(std::move(defaultCharts));
}

}  // namespace mv
