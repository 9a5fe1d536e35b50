/*
 * Provides the Screener panel, an MDI child in which the user picks a sector and a date, types a
 * rank formula and a selection formula, runs the screen on a background worker and sees the ranked
 * securities. Calculate builds a ScreenRequest from the widgets, verifies both formulas and posts
 * the request to worker_. The worker reports through WindowSink, which queues OnStart, OnProgress,
 * OnClear and OnShowResults onto the GUI thread. FillResults then reads state_->results under its
 * mutex and orders them by order_. columns_[0].formula mirrors the rank edit and is copied from it
 * before calculating, editing columns and saving. The panel state is read from SystemDb on
 * construction and written back on destruction, and InstallScreener registers the open command and
 * the window-layout kind.
 */
#include "results/ui/ScreenerWindow.h"

#include "results/ScheduledScreen.h"
#include "results/TempCsvExport.h"
#include "results/ui/ScreenerDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <algorithm>
#include <chrono>
#include <functional>
#include <QDate>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "charts/ui/ChartWindowWidget.h"
#include "core/AppState.h"
#include "core/Dates.h"
#include "core/DpiScale.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "core/ui/DialogHelpers.h"
#include "db/CombinationCounts.h"
#include "db/DatabaseLock.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "db/TableRows.h"
#include "formula/ui/FormulaEdit.h"
#include "setups/FormulaVerifiers.h"
#include "setups/ui/CalculationBuilderDialog.h"
#include "setups/ui/FormulaVerifierBox.h"
#include "shell/SystemValues.h"
#include "shell/Tips.h"
#include "shell/ui/ChildWindows.h"
#include "shell/MainFrameLogic.h"
#include "shell/ui/MainFrame.h"

namespace mv {

namespace {

// Setting id for the Screener frame's width: written by resizeEvent, read by OpenScreener and by
// the CMD_SCREENER handler.
constexpr int32_t kWidthSetting = 344;
// Ids handed to ShowTipOnce, FormulaEdit, the verifiers and ShowHelpTopic; kRankEditItem serves as
// both the rank edit's item and its verification item.
constexpr int kScreenerTip = 8;
constexpr int kRankEditItem = 1561;
constexpr int kRankHelpTopic = 10019;
constexpr int kSelectionHelpTopic = 10016;
constexpr int kPanelHelpTopic = 10219;

// Passes the run's reports to the window on the GUI thread; a window already gone hears none.
class WindowSink : public ScreenRunSink {
 public:
  // Held as a QPointer, so it reads null once the window is deleted, even while the worker is
  // still running.
  explicit WindowSink(ScreenerWindow* window) : window_(window) {}
  void Start(int32_t items) override {
    Post([items](ScreenerWindow* w) { w->OnStart(items); });
  }
  void Progress(int32_t item, int32_t items) override {
    // At most ten updates a second, and always the first, the last and the end.
    const auto now = std::chrono::steady_clock::now();
    // With items = 500, reports for items 0, 1 and 500 are always posted. A report for item 37 is
    // posted only if at least 100 ms have passed since the last posted one. last_ moves only when
    // a report is posted.
    if (item != 0 && item != 1 && item != items && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    Post([item, items](ScreenerWindow* w) { w->OnProgress(item, items); });
  }
  void Clear() override {
    Post([](ScreenerWindow* w) { w->OnClear(); });
  }
  void ShowResults() override {
    Post([](ScreenerWindow* w) { w->OnShowResults(); });
  }

 private:
  template <class Fn>
  void Post(Fn fn) {
    // The lambda captures a copy of the guard and tests it when the queued call runs, so a window
    // deleted after posting receives nothing.
    QPointer<ScreenerWindow> window = window_;
    QMetaObject::invokeMethod(
        window_.data() ? static_cast<QObject*>(window_.data()) : static_cast<QObject*>(nullptr),
        [window, fn] {
          if (window) fn(window.data());
        },
        Qt::QueuedConnection);
  }
  QPointer<ScreenerWindow> window_;
  // Starts at the clock's epoch, so the first throttled report after construction always passes.
  std::chrono::steady_clock::time_point last_{};
};

// The sectors of the securities database, by name, after the three special choices.
void FillScreenerSectors(QComboBox* sector) {
  // Pairs sort by name and then by ident, so sectors with equal names keep a stable order. Each
  // combo item carries its sector ident as data.
  std::vector<std::pair<std::string, int32_t>> sectors;
  // The lock is held for the whole table scan.
  DatabaseLockGuard lock;
  SectorRecord row{};
  // ForEachTableRow refills `row` before each call, which is why the name and ident are copied out
  // at once.
  ForEachTableRow(&SecuritiesDb, TABLE_PGP, &row, [&] {
    sectors.emplace_back(row.grp_name, row.grp_ident);
    return true;
  });
  std::sort(sectors.begin(), sectors.end());
  for (const auto& [name, ident] : sectors) sector->addItem(QString::fromStdString(name), ident);
}

// The results list.
QTreeWidget* NewScreenerList(QWidget* owner) {
  // Sorting is done by order_ and FillResults, not by QTreeWidget. The header is clickable for
  // SortBy but shows no indicator. The last section does not stretch, so the widths from
  // ScreenerColumnWidth stay as set.
  auto* list = new QTreeWidget(owner);
  list->setObjectName("resultsList");
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setAlternatingRowColors(true);
  list->header()->setSectionsClickable(true);
  list->header()->setSortIndicatorShown(false);
  list->header()->setStretchLastSection(false);
  return list;
}

// A formula edit's Builder, Verify and Help buttons in a row beneath it (the rank edit's row
// begins with the More button, for the rank columns beside it).
QHBoxLayout* ScreenerFormulaRow(QWidget* owner, FormulaEdit* edit, QPushButton* more, const char* suffix,
                                int helpTopic, std::function<VerifyResult(const std::string&)> verify) {
  // `suffix` makes the object names distinct per edit, e.g. "builderRank" or "verifySelection".
  auto* row = new QHBoxLayout;
  if (more) row->addWidget(more);
  row->addStretch();
  QPushButton* builder = NamedButton("&Builder", (std::string("builder") + suffix).c_str(), owner);
  QPushButton* check = NamedButton("&Verify", (std::string("verify") + suffix).c_str(), owner);
  QPushButton* topic = NamedButton("&Help", (std::string("help") + suffix).c_str(), owner);
  for (QPushButton* b : {builder, check, topic}) row->addWidget(b);
  QObject::connect(builder, &QPushButton::clicked, owner,
                   [owner, edit] { OpenCalculationBuilder(owner, edit, BuilderField::PlainCalculation); });
  QObject::connect(check, &QPushButton::clicked, owner, [owner, edit, verify] {
    // The verifier receives the stored text trimmed on the right, and the result is shown against
    // this edit.
    ShowVerifyResult(owner, verify(TrimFormulaRight(edit->StoredText())), nullptr, edit);
  });
  QObject::connect(topic, &QPushButton::clicked, owner, [owner, helpTopic] { ShowHelpTopic(owner, helpTopic); });
  return row;
}

}  // namespace

// state_ is shared with the worker, so it can outlive the window.
ScreenerWindow::ScreenerWindow(QWidget* parent) : QWidget(parent), state_(std::make_shared<ScreenerRunState>()) {
  setObjectName(kScreenerClass);
  // Its kind, by which Close All, the window layout and the command find it however it opened.
  SetWindowClass(this, kScreenerClass);
  // The panel is never narrower than its controls and two numeric columns need.
  setMinimumWidth(ScaleForDpiX(623, 35));
  // The sink and owner are set before the worker is constructed, so the worker sees them from its
  // start.
  state_->sink = std::make_shared<WindowSink>(this);
  state_->owner = this;
  worker_ = std::make_unique<ScreenerWorker>(state_);

  sector_ = new QComboBox(this);
  sector_->setObjectName("sectorCombo");
  // The three special entries carry data 0 and hold positions 0 to 2; real sectors start at
  // position 3, which ApplySetup relies on.
  for (const char* special : {"[All Securities]", "[All Indexes]", "[All Sectors]"}) sector_->addItem(special, 0);
  FillScreenerSectors(sector_);
  date_ = new QDateEdit(this);
  date_->setObjectName("dateEdit");
  date_->setCalendarPopup(true);
  date_->setDisplayFormat("MM/dd/yyyy");
  const DateInt newest = LastPriceDate.load();
  // LastPriceDate is year*10000 + month*100 + day, split back by division and remainder. When it
  // is 0 or less, the edit keeps its own default date.
  if (newest > 0) date_->setDate(QDate(newest / 10000, newest / 100 % 100, newest % 100));
  // Both formula edits colour what is typed and hold at most 4,096 characters.
  rank_ = new FormulaEdit(this, kRankEditItem);
  rank_->setObjectName("rankEdit");
  selection_ = new FormulaEdit(this, kEntryStringItem);
  selection_->setObjectName("selectionEdit");
  for (FormulaEdit* edit : {rank_, selection_}) {
    edit->SetMaxLength(static_cast<int>(kScreenFormulaLength));
    edit->setMaximumHeight(60);
  }
  calculate_ = NamedButton("&Calculate", "calculateButton", this);
  cancel_ = NamedButton("Cancel", "cancelButton", this);
  export_ = NamedButton("&Export", "exportButton", this);
  save_ = NamedButton("&Save...", "saveSymbolsButton", this);
  auto* help = NamedButton("&Help", "helpButton", this);
  auto* newSetup = NamedButton("&New", "newButton", this);
  auto* openSetup = NamedButton("&Open", "openButton", this);
  auto* saveSetup = NamedButton("&Save", "saveSetupButton", this);
  auto* saveSetupAs = NamedButton("Save &As", "saveAsButton", this);
  auto* more = NamedButton("&More", "moreButton", this);
  progress_ = new QProgressBar(this);
  progress_->setObjectName("progressBar");
  progress_->setTextVisible(false);
  progress_->setMaximumHeight(15);
  list_ = NewScreenerList(this);

  // Row 0 holds sector, date and setup buttons. Rows 1 to 4 hold the rank edit, its buttons, the
  // selection edit and its buttons. Column 1 takes the spare width.
  auto* form = new QGridLayout;
  form->addWidget(new QLabel("Sector:", this), 0, 0);
  form->addWidget(sector_, 0, 1);
  form->addWidget(new QLabel("Date:", this), 0, 2);
  form->addWidget(date_, 0, 3);
  auto* setupButtons = new QHBoxLayout;
  for (QPushButton* b : {openSetup, saveSetup, saveSetupAs, newSetup}) setupButtons->addWidget(b);
  form->addLayout(setupButtons, 0, 4);
  form->addWidget(new QLabel("Rank:", this), 1, 0, Qt::AlignTop);
  form->addWidget(rank_, 1, 1, 1, 4);
  // The rank formula is a calculation, the selection an entry string; both report success.
  form->addLayout(ScreenerFormulaRow(this, rank_, more, "Rank", kRankHelpTopic,
                                     [](const std::string& text) {
                                       // The Verify button passes 0 as the third argument, where
                                       // Calculate passes 1.
                                       return VerifyCalculationWithVars(text, kRankEditItem, 0, -1, {});
                                     }),
                  2, 1, 1, 4);
  form->addWidget(new QLabel("Selection:", this), 3, 0, Qt::AlignTop);
  form->addWidget(selection_, 3, 1, 1, 4);
  form->addLayout(ScreenerFormulaRow(this, selection_, nullptr, "Selection", kSelectionHelpTopic,
                                     [](const std::string& text) {
                                       return VerifyStrategyStringWithVars(text, kEntryStringItem, kVerifyReport, -1, {});
                                     }),
                  4, 1, 1, 4);
  form->setColumnStretch(1, 1);
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {calculate_, cancel_, export_, save_, help}) buttons->addWidget(b);
  buttons->addStretch();
  auto* top = new QHBoxLayout;
  top->addLayout(form, 1);
  top->addLayout(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(progress_);
  layout->addWidget(list_, 1);

  connect(calculate_, &QPushButton::clicked, this, [this] { Calculate(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { Cancel(); });
  connect(export_, &QPushButton::clicked, this, [this] { Export(); });
  connect(save_, &QPushButton::clicked, this, [this] { SaveSymbols(); });
  connect(newSetup, &QPushButton::clicked, this, [this] { NewSetup(); });
  connect(openSetup, &QPushButton::clicked, this, [this] { OpenSetups(); });
  connect(saveSetup, &QPushButton::clicked, this, [this] { SaveSetup(); });
  connect(saveSetupAs, &QPushButton::clicked, this, [this] { SaveSetupAs(); });
  connect(more, &QPushButton::clicked, this, [this] { EditColumns(); });
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kPanelHelpTopic); });
  connect(sector_, &QComboBox::currentIndexChanged, this,
          [this](int position) { save_->setEnabled(ScreenerSaveSymbolsEnabled(position)); });
  connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int column) { SortBy(column); });
  // A settled drag on a column boundary goes to ColumnDragged, which stores the width.
  OnColumnWidthSettled(list_->header(), this, [this](int column, int width) { ColumnDragged(column, width); });
  connect(list_, &QTreeWidget::itemActivated, this, [this] { ChartSelectedRow(); });
  // Runs after every widget and connection exists, because it fills the edits and rebuilds the
  // columns.
  RestorePanel();
  if (!StartupInProgress.load()) {
    // The tip is skipped during startup and otherwise delayed half a second.
    QTimer::singleShot(500, this, [this] { ShowTipOnce(this, kScreenerTip); });
  }
}

ScreenerWindow::~ScreenerWindow() {
  // Runs while the child widgets still exist, since Qt deletes children only after this body.
  SavePanel();
  // The worker keeps the state alive when it does not end within the wait.
  worker_.reset();
}

void ScreenerWindow::RestorePanel() {
  ScreenerPanelState panel = ReadScreenerPanel(&SystemDb);
  // An exact, case-sensitive match. An unknown name leaves the combo at its first entry, [All
  // Securities].
  const int at = sector_->findText(QString::fromStdString(panel.sector), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (at >= 0) sector_->setCurrentIndex(at);
  save_->setEnabled(ScreenerSaveSymbolsEnabled(sector_->currentIndex()));
  // The rank edit is filled from column 0 before columns_ takes over the list.
  rank_->SetStoredText(panel.columns[0].formula);
  columns_ = std::move(panel.columns);
  BuildColumns();
  selection_->SetStoredText(panel.selection);
  setupName_ = panel.setupName;
  SetFrameTitle();
}

void ScreenerWindow::SavePanel() {
  ScreenerPanelState panel;
  panel.sector = sector_->currentText().toStdString();
  panel.columns = columns_;
  // A "Rank" column is supplied when there is none, so columns[0] always exists to hold the rank
  // formula.
  if (panel.columns.empty()) panel.columns.push_back({"Rank", {}});
  // The rank edit, not columns_, holds the current rank formula.
  panel.columns[0].formula = rank_->StoredText();
  panel.selection = selection_->StoredText();
  panel.setupName = setupName_;
  // Best effort: the panel keeps its state; only the next opening loses it.
  (void)WriteScreenerPanel(&SystemDb, panel);
}

void ScreenerWindow::SetFrameTitle() {
  setWindowTitle(QString::fromStdString(ScreenerFrameTitle(setupName_)));
  // When hosted in an MDI frame, the frame's title is kept the same as the panel's.
  if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) frame->setWindowTitle(windowTitle());
}

void ScreenerWindow::NewSetup() {
  setupName_.clear();
  SetFrameTitle();
  rank_->clear();
  selection_->clear();
  // The default columns of an empty panel replace any custom ones.
  columns_ = NewScreenerPanel({}).columns;
  BuildColumns();
  rank_->setFocus();
}

// A snapshot of the widgets, used by SaveSetup through BuildScreenerSetup and by the setup
// dialogs.
ScreenerPanelView ScreenerWindow::PanelView() const {
  ScreenerPanelView panel;
  panel.sectorPosition = sector_->currentIndex();
  panel.sectorName = sector_->currentText().toStdString();
  panel.columns = columns_;
  panel.rankText = rank_->StoredText();
  panel.selectionText = selection_->StoredText();
  return panel;
}

void ScreenerWindow::SetSetupName(std::string name) {
  setupName_ = std::move(name);
  SetFrameTitle();
}

void ScreenerWindow::SetRankText(const std::string& text) { rank_->SetStoredText(text); }

void ScreenerWindow::ApplySetup(const OpenedScreenerSetup& setup) {
  int position = setup.sectorPosition;
  // A negative position means the setup is located by sector ident. findData returns -1 for an
  // unknown ident, and positions 0 to 2 are the specials carrying 0. Any result under 3 therefore
  // falls back to [All Securities]: an unknown ident gives -1, which becomes 0.
  if (position < 0) {
    position = sector_->findData(setup.sectorIdent);
    if (position < 3) position = 0;
  }
  sector_->setCurrentIndex(position);
  save_->setEnabled(ScreenerSaveSymbolsEnabled(sector_->currentIndex()));
  columns_ = setup.columns;
  // Same rule as SavePanel: column 0 must exist for the rank edit.
  if (columns_.empty()) columns_.push_back({"Rank", {}});
  rank_->SetStoredText(columns_[0].formula);
  selection_->SetStoredText(setup.selection);
  SetSetupName(setup.name);
  BuildColumns();
}

std::vector<int32_t> ScreenerWindow::ListedIdents() const {
  std::vector<int32_t> idents;
  for (int r = 0; r < list_->topLevelItemCount(); ++r) {
    const QVariant ident = list_->topLevelItem(r)->data(0, Qt::UserRole);
    // FillResults stores the ident on column 0, so placeholder rows such as "Loading Symbols..."
    // have no data and are skipped, as are idents of 0 or less.
    if (ident.isValid() && ident.toInt() > 0) idents.push_back(ident.toInt());
  }
  return idents;
}

void ScreenerWindow::OpenSetups() {
  ScreenerSetupsDialog dialog(window(), this);
  dialog.exec();
}

void ScreenerWindow::SaveSetup() {
  // An unnamed setup goes through Save As; a named one is overwritten silently, and the save
  // result is not reported.
  if (setupName_.empty()) {
    SaveSetupAs();
    return;
  }
  const std::unique_ptr<ScreenerSetup> row = BuildScreenerSetup(setupName_, PanelView());
  (void)SaveScreenerSetup(*row, nullptr);
}

void ScreenerWindow::SaveSetupAs() {
  SaveScreenerSetupAsDialog dialog(window(), this);
  dialog.exec();
}

void ScreenerWindow::EditColumns() {
  // Column 0 is synced from the rank edit before the dialog, which edits columns_ through this
  // window; afterwards the edited formula is copied back.
  if (columns_.empty()) columns_.push_back({"Rank", {}});
  columns_[0].formula = rank_->StoredText();
  ScreenerColumnsDialog dialog(window(), this);
  dialog.exec();
  // Unchanged columns mean no rebuild and no save question.
  if (!dialog.Changed()) return;
  rank_->SetStoredText(columns_[0].formula);
  BuildColumns();
  if (ShowMessageBox(this, ScreenerColumnsSaveQuestion(setupName_), "Save Changes", MB_YESNO | MB_ICONQUESTION) ==
      IDYES) {
    SaveSetup();
  }
}

void ScreenerWindow::SaveSymbols() {
  // The dialog receives the securities listed at this moment.
  SaveScreenerSymbolsDialog dialog(this, ListedIdents());
  dialog.exec();
}

void ScreenerWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Best effort: a setting that cannot be stored reads back as before.
  if (QWidget* frame = parentWidget()) (void)PutSettingInt(&SystemDb, kWidthSetting, 0, frame->width());
}

void ScreenerWindow::BuildColumns() {
  // Clearing also drops the rows, whose cells no longer match the new columns. After the three
  // fixed titles, at most kScreenRankColumns rank titles follow, and numeric columns are
  // right-aligned from kScreenerCloseColumn on.
  list_->clear();
  QStringList titles = {"Symbol", "Description", "Close Price"};
  for (size_t i = 0; i < columns_.size() && i < kScreenRankColumns; ++i) {
    titles << QString::fromStdString(ScreenerColumnTitle(columns_, i));
  }
  list_->setColumnCount(static_cast<int>(titles.size()));
  list_->setHeaderLabels(titles);
  for (int i = 0; i < titles.size(); ++i) {
    list_->setColumnWidth(i, ScreenerColumnWidth(i, titles[i].toStdString()));
    if (i >= kScreenerCloseColumn) list_->headerItem()->setTextAlignment(i, Qt::AlignRight | Qt::AlignVCenter);
  }
}

void ScreenerWindow::ColumnDragged(int column, int width) {
  // Compares against the width BuildColumns would assign to the same title.
  const std::string title = list_->headerItem()->text(column).toStdString();
  // Widths the window set itself are not stored again.
  // Best effort: the panel keeps its state; only the next opening loses it.
  if (width != ScreenerColumnWidth(column, title)) (void)SaveScreenerColumnWidth(column, title, width);
}

void ScreenerWindow::Calculate() {
  // Resets any earlier Cancel so that it does not stop the new run.
  state_->cancel = 0;
  const QDate d = date_->date();
  if (!columns_.empty()) columns_[0].formula = rank_->StoredText();
  // The date is packed as year*10000 + month*100 + day before it becomes a day number.
  const ScreenRequest request =
      BuildScreenRequest(DateIntToDayNumber(d.year() * 10000 + d.month() * 100 + d.day()),
                         sector_->currentText().toStdString(), columns_, rank_->StoredText(), selection_->StoredText());
  // Both formulas are checked first; a failure is shown and nothing runs.
  for (const VerifyResult& check :
       {VerifyCalculationWithVars(request.rankFormulas[0], kRankEditItem, 1, -1, {}),
        VerifyStrategyStringWithVars(request.selection, kEntryStringItem, kVerifySilent, -1, {})}) {
    // A result of 0 passes. The first failure stops the loop, so the selection is not checked
    // while the rank formula fails, and a failure whose Shown() is false returns without a
    // message.
    if (check.result == 0) continue;
    if (check.Shown()) ShowMessageBox(this, check.text, check.caption, MB_OK | check.icon);
    return;
  }
  // Results come back through the sink; this call does not wait for them.
  worker_->Post(request);
}

// Only raises the shared flag, which the worker reads.
void ScreenerWindow::Cancel() { state_->cancel = 1; }

void ScreenerWindow::OnStart(int32_t items) {
  // A count of 0 puts a single placeholder row in column 1, which OnProgress then rewrites on row
  // 0.
  if (items == 0) {
    list_->clear();
    auto* row = new QTreeWidgetItem(list_);
    row->setText(1, "Loading Symbols...");
    return;
  }
  progress_->setRange(0, items);
}

void ScreenerWindow::OnProgress(int32_t item, int32_t items) {
  progress_->setValue(item);
  // Rewrites row 0's text only while such a row exists.
  if (item > 0 && list_->topLevelItemCount() > 0) {
    list_->topLevelItem(0)->setText(1, QString::asprintf("Calculating Symbol %d of %d...", item, items));
  }
}

void ScreenerWindow::OnClear() {
  list_->clear();
  progress_->setValue(0);
}

void ScreenerWindow::OnShowResults() { FillResults(); }

void ScreenerWindow::FillResults() {
  list_->clear();
  // The lock keeps the worker from changing the results while rows are built from them.
  std::lock_guard lock(state_->resultsMutex);
  // Returns indices into state_->results in the order given by order_.
  const std::vector<size_t> rows = SortScreenResults(state_->results, order_);
  for (size_t index : rows) {
    const ScreenResult& r = state_->results[index];
    auto* item = new QTreeWidgetItem(list_);
    const std::vector<std::string> texts =
        ScreenerRowTexts(r, static_cast<int>(std::min<size_t>(columns_.size(), kScreenRankColumns)));
    for (size_t c = 0; c < texts.size(); ++c) {
      item->setText(static_cast<int>(c), QString::fromStdString(texts[c]));
      // Columns from the close price onward are right-aligned to match their headers.
      if (c >= 2) item->setTextAlignment(static_cast<int>(c), Qt::AlignRight | Qt::AlignVCenter);
    }
    // ListedIdents and SaveSymbols read this ident back.
    item->setData(0, Qt::UserRole, r.securityIdent);
  }
}

void ScreenerWindow::SortBy(int column) {
  // Sorting re-lists the stored results and never reruns the screen.
  order_.Click(column);
  FillResults();
}

std::string ScreenerWindow::Export(bool open) {
  std::vector<std::string> titles;
  // Exports what is shown, headers and cells, in the current sort order.
  for (int c = 0; c < list_->columnCount(); ++c) titles.push_back(list_->headerItem()->text(c).toStdString());
  std::vector<std::vector<std::string>> rows;
  for (int r = 0; r < list_->topLevelItemCount(); ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < list_->columnCount(); ++c) row.push_back(list_->topLevelItem(r)->text(c).toStdString());
    rows.push_back(std::move(row));
  }
  const std::string currency = CurrentSystemValues() ? CurrentSystemValues()->CurrencySymbol : std::string();
  std::string path;
  // Only the currency's first character is passed, and 0 when there is none. On failure a warning
  // is shown and an empty path returned.
  if (WriteTempCsv(titles, rows, GetDataFolder(), currency.empty() ? 0 : currency[0], &path) != 0) {
    ShowMessageBox(this, kTempCsvFailText, kTempCsvFailTitle, MB_OK | MB_ICONWARNING);
    return {};
  }
  // With no program for the file and no editor set, OpenDocument says where the file is.
  if (open) (void)OpenDocument(path);
  return path;
}

QMdiSubWindow* OpenScreener(QMdiArea* mdi) {
  // At the top left of the client area, as wide as the last Screener (the whole client width
  // when none was kept) and as high as the client area.
  const int32_t kept = GetSettingInt(&SystemDb, kWidthSetting, 0);
  const QSize client = mdi->viewport()->size();
  // Created without a parent; addSubWindow reparents it into the frame.
  auto* window = new ScreenerWindow;
  QMdiSubWindow* sub = mdi->addSubWindow(window);
  // Closing the frame deletes the panel, which runs the destructor and SavePanel.
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->setWindowTitle(window->windowTitle());
  sub->setGeometry(0, 0, kept >= 50 ? kept : client.width(), client.height());
  sub->show();
  return sub;
}

void ScreenerWindow::ChartSelectedRow() {
  const QList<QTreeWidgetItem*> selected = list_->selectedItems();
  if (selected.isEmpty()) return;
  // Sector rows carry their name in the second column.
  QString symbol = selected.front()->text(0);
  if (symbol.isEmpty()) symbol = selected.front()->text(1);
  // The wait cursor covers the chart's opening and is restored afterwards.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  OpenScreenerChart(sector_->currentText().toStdString(), symbol.toStdString());
  QApplication::restoreOverrideCursor();
}

QMdiSubWindow* OpenScreenerChart(const std::string& sector, const std::string& symbol) {
  MainFrame* frame = MainWindow();
  // Without a main frame no chart opens, and null is returned.
  if (!frame) return nullptr;
  auto request = std::make_unique<ChartOpenRequest>();
  request->kind = ChartOpenRequest::ResultChart;
  request->sector = sector;
  request->symbol = symbol;
  request->templateChart = ResultChartTemplate(kScreenerChartTemplate);
  return OpenChartWindow(frame->MdiClient(), std::move(request));
}

void InstallScreener() {
  // Both the scheduled screen job and the window kind are registered here.
  RegisterScheduledScreenJob();
  // Command 32878 and the layout rows of class "Morvelandium_Screener".
  WindowRegistration screener;
  screener.owner = "Screener";
  screener.commands.push_back({CMD_SCREENER, [](FrameWindow& frame, CommandCall&) {
    QMdiSubWindow* child = OpenScreener(frame.MdiClient());
    if (!child || !child->widget()) return;
    // Name and class are set again on the created widget, so Close All and the layout find it.
    child->widget()->setObjectName(QString::fromLatin1(kScreenerClass));
    SetWindowClass(child->widget(), kScreenerClass);
    const QSize client = frame.MdiClient()->viewport()->size();
    // Replaces the geometry OpenScreener gave with the placement computed from the client size and
    // the kept width.
    const ChildPlacement place = ScreenerPlacement(client.width(), client.height(), GetSettingInt(&SystemDb, kWidthSetting, 0));
    child->setGeometry(place.x, place.y, place.width, place.height);
    frame.MdiClient()->setActiveSubWindow(child);
  }});
  LayoutWindowKind kind;
  kind.saveRow = [](QMdiSubWindow* child) -> std::string { return FormatWindowPlacement(child); };
  // A layout restore opens a Screener and then applies the saved placement text; the third
  // argument is ignored.
  kind.restoreRow = [](FrameWindow& frame, const std::string& text, bool) -> QMdiSubWindow* {
    QMdiSubWindow* child = OpenScreener(frame.MdiClient());
    ApplyWindowPlacement(child, text);
    return child;
  };
  // The kind is keyed by the class name that SetWindowClass gives each panel.
  screener.kinds.push_back({QLatin1String(kScreenerClass), std::move(kind)});
  // A refusal (another window holding the id or the kind) is written to the event log.
  (void)RegisterWindows(std::move(screener));
}

}  // namespace mv
