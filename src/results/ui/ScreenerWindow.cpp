#include "results/ui/ScreenerWindow.h"

#include <QComboBox>
#include <algorithm>
#include <chrono>
#include <QDate>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/AppState.h"
#include "core/Dates.h"
#include "core/DpiScale.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "db/CombinationCounts.h"
#include "db/DatabaseLock.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "db/TableRows.h"
#include "setups/FormulaVerifiers.h"
#include "shell/SystemValues.h"
#include "shell/Tips.h"
#include "shell/ui/ChildWindows.h"
#include "shell/ui/MainFrame.h"

namespace mv {

namespace {

constexpr int32_t kWidthSetting = 344;
constexpr int32_t kSectorSetting = 8;
constexpr int32_t kRankSetting = 9;
constexpr int32_t kSelectionSetting = 10;
constexpr int32_t kTitleSetting = 12;
constexpr int kScreenerTip = 8;

// Passes the run's reports to the window on the GUI thread; a window already gone hears none.
class WindowSink : public ScreenRunSink {
 public:
  explicit WindowSink(ScreenerWindow* window) : window_(window) {}
  void Start(int32_t items) override {
    Post([items](ScreenerWindow* w) { w->OnStart(items); });
  }
  void Progress(int32_t item, int32_t items) override {
    // At most ten updates a second, and always the first, the last and the end.
    const auto now = std::chrono::steady_clock::now();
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
    QPointer<ScreenerWindow> window = window_;
    QMetaObject::invokeMethod(
        window_.data() ? static_cast<QObject*>(window_.data()) : static_cast<QObject*>(nullptr),
        [window, fn] {
          if (window) fn(window.data());
        },
        Qt::QueuedConnection);
  }
  QPointer<ScreenerWindow> window_;
  std::chrono::steady_clock::time_point last_{};
};

std::string Trimmed(const QString& text) {
  std::string s = text.toStdString();
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

}  // namespace

ScreenerWindow::ScreenerWindow(QWidget* parent) : QWidget(parent), state_(std::make_shared<ScreenerRunState>()) {
  setObjectName(kScreenerClass);
  setWindowTitle("Screener");
  // The panel is never narrower than its controls and two numeric columns need.
  setMinimumWidth(ScaleForDpiX(623, 35));
  state_->sink = std::make_shared<WindowSink>(this);
  state_->owner = this;
  worker_ = std::make_unique<ScreenerWorker>(state_);

  sector_ = new QComboBox(this);
  sector_->setObjectName("sectorCombo");
  for (const char* special : {"[All Securities]", "[All Indexes]", "[All Sectors]"}) sector_->addItem(special, 0);
  {
    std::vector<std::pair<std::string, int32_t>> sectors;
    DatabaseLockGuard lock;
    SectorRecord row{};
    ForEachTableRow(&SecuritiesDb, TABLE_PGP, &row, [&] {
      sectors.emplace_back(row.grp_name, row.grp_ident);
      return true;
    });
    std::sort(sectors.begin(), sectors.end());
    for (const auto& [name, ident] : sectors) sector_->addItem(QString::fromStdString(name), ident);
  }
  date_ = new QDateEdit(this);
  date_->setObjectName("dateEdit");
  date_->setCalendarPopup(true);
  date_->setDisplayFormat("MM/dd/yyyy");
  const DateInt newest = LastPriceDate.load();
  if (newest > 0) date_->setDate(QDate(newest / 10000, newest / 100 % 100, newest % 100));
  rank_ = new QPlainTextEdit(this);
  rank_->setObjectName("rankEdit");
  selection_ = new QPlainTextEdit(this);
  selection_->setObjectName("selectionEdit");
  for (QPlainTextEdit* edit : {rank_, selection_}) edit->setMaximumHeight(60);
  calculate_ = new QPushButton("&Calculate", this);
  calculate_->setObjectName("calculateButton");
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setObjectName("cancelButton");
  export_ = new QPushButton("&Export", this);
  export_->setObjectName("exportButton");
  save_ = new QPushButton("&Save...", this);
  save_->setObjectName("saveSymbolsButton");
  save_->setEnabled(false);  // saving screened symbols as a sector is not built yet
  auto* help = new QPushButton("&Help", this);
  progress_ = new QProgressBar(this);
  progress_->setObjectName("progressBar");
  progress_->setTextVisible(false);
  progress_->setMaximumHeight(15);
  list_ = new QTreeWidget(this);
  list_->setObjectName("resultsList");
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setAlternatingRowColors(true);
  list_->header()->setSectionsClickable(true);
  list_->header()->setSortIndicatorShown(false);

  auto* form = new QGridLayout;
  form->addWidget(new QLabel("Sector:", this), 0, 0);
  form->addWidget(sector_, 0, 1);
  form->addWidget(new QLabel("Date:", this), 0, 2);
  form->addWidget(date_, 0, 3);
  form->addWidget(new QLabel("Rank:", this), 1, 0);
  form->addWidget(rank_, 1, 1, 1, 3);
  form->addWidget(new QLabel("Selection:", this), 2, 0);
  form->addWidget(selection_, 2, 1, 1, 3);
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
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, 10219); });
  connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int column) { SortBy(column); });
  connect(list_, &QTreeWidget::itemActivated, this, [this] {
    ShowMessageBox(this, "Charts are not available yet.", "Screener", MB_OK | MB_ICONINFORMATION);
  });
  RestorePanel();
  BuildColumns();
  if (!StartupInProgress.load()) {
    QTimer::singleShot(500, this, [this] { ShowTipOnce(this, kScreenerTip); });
  }
}

ScreenerWindow::~ScreenerWindow() {
  SavePanel();
  // The worker keeps the state alive when it does not end within the wait.
  worker_.reset();
}

void ScreenerWindow::RestorePanel() {
  std::string text;
  if (GetLongSetting(&SystemDb, kSectorSetting, 0, &text) == 0) {
    const int at = sector_->findText(QString::fromStdString(text), Qt::MatchExactly);
    if (at >= 0) sector_->setCurrentIndex(at);
  }
  if (GetLongSetting(&SystemDb, kRankSetting, 0, &text) == 0) rank_->setPlainText(QString::fromStdString(text));
  if (GetLongSetting(&SystemDb, kSelectionSetting, 0, &text) == 0) {
    selection_->setPlainText(QString::fromStdString(text));
  }
}

void ScreenerWindow::SavePanel() {
  PutLongSetting(&SystemDb, kSectorSetting, 0, sector_->currentText().toStdString());
  PutLongSetting(&SystemDb, kRankSetting, 0, rank_->toPlainText().toStdString());
  PutLongSetting(&SystemDb, kTitleSetting, 0, "Rank");
  PutLongSetting(&SystemDb, kSelectionSetting, 0, selection_->toPlainText().toStdString());
}

void ScreenerWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (QWidget* frame = parentWidget()) PutSettingInt(&SystemDb, kWidthSetting, 0, frame->width());
}

void ScreenerWindow::BuildColumns() {
  list_->clear();
  QStringList titles = {"Symbol", "Description", "Close Price"};
  for (int i = 0; i < rankCount_; ++i) titles << "Rank";
  list_->setColumnCount(static_cast<int>(titles.size()));
  list_->setHeaderLabels(titles);
  list_->setColumnWidth(0, 100);
  list_->setColumnWidth(1, 220);
  for (int i = 2; i < titles.size(); ++i) {
    list_->setColumnWidth(i, 125);
    list_->headerItem()->setTextAlignment(i, Qt::AlignRight | Qt::AlignVCenter);
  }
}

void ScreenerWindow::Calculate() {
  state_->cancel = 0;
  ScreenRequest request;
  const QDate d = date_->date();
  request.date = DateIntToDayNumber(d.year() * 10000 + d.month() * 100 + d.day());
  request.sector = sector_->currentText().toStdString();
  request.rankFormulas[0] = Trimmed(rank_->toPlainText());
  request.columnTitles[0] = "Rank";
  request.rankCount = 1;
  request.selection = Trimmed(selection_->toPlainText());
  // Both formulas are checked first; a failure is shown and nothing runs.
  for (const VerifyResult& check : {VerifyCalculationWithVars(request.rankFormulas[0], 1561, 1, -1, {}),
                                    VerifyStrategyStringWithVars(request.selection, 1019, kVerifySilent, -1, {})}) {
    if (check.result == 0) continue;
    if (check.Shown()) ShowMessageBox(this, check.text, check.caption, MB_OK | check.icon);
    return;
  }
  rankCount_ = request.rankCount;
  worker_->Post(request);
}

void ScreenerWindow::Cancel() { state_->cancel = 1; }

void ScreenerWindow::OnStart(int32_t items) {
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
  std::lock_guard lock(state_->resultsMutex);
  const std::vector<size_t> rows = SortScreenResults(state_->results, order_);
  for (size_t index : rows) {
    const ScreenResult& r = state_->results[index];
    auto* item = new QTreeWidgetItem(list_);
    const std::vector<std::string> texts = ScreenerRowTexts(r, rankCount_);
    for (size_t c = 0; c < texts.size(); ++c) {
      item->setText(static_cast<int>(c), QString::fromStdString(texts[c]));
      if (c >= 2) item->setTextAlignment(static_cast<int>(c), Qt::AlignRight | Qt::AlignVCenter);
    }
    item->setData(0, Qt::UserRole, r.securityIdent);
  }
}

void ScreenerWindow::SortBy(int column) {
  order_.Click(column);
  FillResults();
}

std::string ScreenerWindow::Export(bool open) {
  std::vector<std::string> titles;
  for (int c = 0; c < list_->columnCount(); ++c) titles.push_back(list_->headerItem()->text(c).toStdString());
  std::vector<std::vector<std::string>> rows;
  for (int r = 0; r < list_->topLevelItemCount(); ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < list_->columnCount(); ++c) row.push_back(list_->topLevelItem(r)->text(c).toStdString());
    rows.push_back(std::move(row));
  }
  const std::string currency = CurrentSystemValues() ? CurrentSystemValues()->CurrencySymbol : std::string();
  std::string path;
  if (ExportScreenerRows(titles, rows, GetDataFolder(), currency.empty() ? 0 : currency[0], &path) != 0) {
    ShowMessageBox(this, kScreenerExportFailText, kScreenerExportFailTitle, MB_OK | MB_ICONWARNING);
    return {};
  }
  if (open) OpenDocument(path);
  return path;
}

QMdiSubWindow* OpenScreener(QMdiArea* mdi) {
  auto* window = new ScreenerWindow;
  QMdiSubWindow* sub = mdi->addSubWindow(window);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->setWindowTitle("Screener");
  sub->show();
  return sub;
}

void InstallScreener() {
  SetScreenerOpener([](MainFrame& frame) { return OpenScreener(frame.MdiClient()); });
  LayoutWindowKind kind;
  kind.saveRow = [](QMdiSubWindow* child) -> std::string { return FormatWindowPlacement(child); };
  kind.restoreRow = [](MainFrame& frame, const std::string& text, bool) -> QMdiSubWindow* {
    QMdiSubWindow* child = OpenScreener(frame.MdiClient());
    ApplyWindowPlacement(child, text);
    return child;
  };
  RegisterLayoutWindow(QLatin1String(kScreenerClass), std::move(kind));
}

}  // namespace mv
