/*
 * Runs the Test Values window, which pairs sector and symbol lists and a formula edit with a table
 * model over the TestValuesData buffers shared with a worker thread. The constructor builds the
 * layout, restores the saved choices, starts the worker and posts a price request. Unless startup
 * is in progress, it also posts a calculation. User actions fill TestValuesRequest objects and
 * post them to the worker. The worker's answers come back as queued calls on the GUI thread: they
 * resize the model or repaint it. The model reads the buffers only under a try-lock. The choices
 * are saved only when a calculation is asked for.
 */
#include "formula/ui/TestValuesWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

#include "core/AppState.h"
#include "core/DpiScale.h"
#include "core/Folders.h"
#include "core/HelpTopic.h"
#include "core/LookupCache.h"
#include "core/MessageBox.h"
#include "core/Numbers.h"
#include "core/Files.h"
#include "db/Settings.h"
#include "formula/ui/FormulaEdit.h"
#include "prices/SectorSetup.h"
#include "prices/SymbolSetup.h"

namespace mv {
namespace {

// Column headers. A header's index is also its column number in TestValuesRowTexts and in the
// widths set in BuildResultsBox.
const char* const kHeads[] = {"Index", "Date", "Open", "High", "Low", "Close", "Open Int", "Volume", "Calculation"};

QString Text(const std::string& s) { return QString::fromStdString(s); }

// Symbol entries: the symbol at x = 5 and, after its tab, the description at x = 75.
class SymbolItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The delegate paints the whole cell itself, background included. When the text has no tab,
  // left(-1) returns all of it and nothing is drawn at 75. For example, "IBM\tInternational" draws
  // "IBM" at 5 and "International" at 75, with both offsets scaled for DPI.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& pal = option.palette;
    painter->fillRect(option.rect, selected ? pal.highlight() : pal.base());
    painter->setPen(selected ? pal.highlightedText().color() : pal.text().color());
    const QString text = index.data().toString();
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    const QRect r = option.rect;
    painter->drawText(r.adjusted(ScaleForDpiX(5, 0), 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text.left(tab));
    if (tab >= 0) {
      painter->drawText(r.adjusted(ScaleForDpiX(75, 0), 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text.mid(tab + 1));
    }
  }
};

}  // namespace

TestValuesModel::TestValuesModel(TestValuesData& data, QObject* parent) : QAbstractTableModel(parent), data_(data) {}

// A flat table: child indexes have no rows, so views never try to expand a row.
int TestValuesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int TestValuesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 9; }

QVariant TestValuesModel::data(const QModelIndex& index, int role) const {
  if (role == Qt::TextAlignmentRole) {
    // Index and Date are left-aligned; from column 2 on (the prices, open interest, volume and
    // calculation) the cells are right-aligned.
    return index.column() >= 2 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
  }
  if (role != Qt::DisplayRole) return {};
  // Painting never waits for the worker: a busy row is drawn empty and repainted later.
  std::unique_lock lock(data_.mutex, std::try_to_lock);
  // A row at or past the buffers' count shows empty instead of reading past the loaded bars.
  if (!lock.owns_lock() || index.row() >= data_.count) return {};
  const int row = index.row();
  // The row's flag is passed as true only when it holds 'Y'. The volume factor is read at paint
  // time, so a change to it shows on the next repaint.
  const auto texts = TestValuesRowTexts(row, data_.bars[row], GetVolumeFactor(), data_.flags[row] == 'Y',
                                        data_.values[row]);
  return Text(texts[index.column()]);
}

QVariant TestValuesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 9) {
    return QString::fromLatin1(kHeads[section]);
  }
  return {};
}

// The insert and remove notices keep attached views in step. For example, going from 100 to 60
// rows removes rows 60 to 99. Refresh then repaints the rows that remain, since their contents may
// have been reloaded.
void TestValuesModel::SetRowCount(int rows) {
  if (rows > rows_) {
    beginInsertRows({}, rows_, rows - 1);
    rows_ = rows;
    endInsertRows();
  } else if (rows < rows_) {
    beginRemoveRows({}, rows, rows_ - 1);
    rows_ = rows;
    endRemoveRows();
  }
  Refresh();
}

void TestValuesModel::Refresh() {
  // With no rows there is no valid bottom-right index, so no change is emitted.
  if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, 8));
}

TestValuesWindow::TestValuesWindow(QWidget* parent) : QWidget(parent) {
  setObjectName("testValues");
  setWindowTitle("Calculations");
  auto* grid = new QGridLayout(this);
  // The lambda creates the combo through the reference it is given and returns the Prev and Next
  // buttons, which are connected once the window's slots are ready.
  auto addPrevNext = [&](int row, const char* label, QComboBox*& combo, const char* name) {
    grid->addWidget(new QLabel(QString::fromLatin1(label)), row, 0);
    combo = new QComboBox;
    combo->setObjectName(QString::fromLatin1(name));
    combo->setMinimumWidth(320);
    grid->addWidget(combo, row, 1);
    auto* prev = new QPushButton("<-- Prev");
    auto* next = new QPushButton("Next -->");
    grid->addWidget(prev, row, 2);
    grid->addWidget(next, row, 3);
    return std::pair{prev, next};
  };
  auto [sectorPrev, sectorNext] = addPrevNext(0, "Sector:", sectorCombo, "sectorCombo");
  auto [symbolPrev, symbolNext] = addPrevNext(1, "Symbol:", symbolCombo, "symbolCombo");
  symbolCombo->setItemDelegate(new SymbolItemDelegate(symbolCombo));
  grid->addWidget(new QLabel("Formula:"), 2, 0, Qt::AlignTop);
  // The 2000-character limit matches the cut that RequestCalculation applies to the formula it
  // sends.
  formulaEdit = new FormulaEdit(this, 1193);
  formulaEdit->SetMaxLength(2000);
  formulaEdit->setFixedHeight(70);
  grid->addWidget(formulaEdit, 2, 1, 1, 3);
  auto* formulaButtons = new QVBoxLayout;
  auto* builder = new QPushButton("&Builder");
  builder->setObjectName("builderButton");
  auto* verify = new QPushButton("&Verify");
  auto* formulaHelp = new QPushButton("&Help");
  formulaButtons->addWidget(builder);
  formulaButtons->addWidget(verify);
  formulaButtons->addWidget(formulaHelp);
  formulaButtons->addStretch();
  grid->addLayout(formulaButtons, 2, 4);
  auto* buttons = new QVBoxLayout;
  auto* calculate = new QPushButton("&Calculate");
  calculate->setObjectName("calculate");
  auto* exportButton = new QPushButton("&Export");
  auto* help = new QPushButton("&Help");
  for (QPushButton* b : {calculate, exportButton, help}) buttons->addWidget(b);
  buttons->addStretch();
  // The Calculate, Export and Help column spans rows 0 to 2 of the last grid column, beside the
  // lists and the formula.
  grid->addLayout(buttons, 0, 5, 3, 1);

  // The results box spans all six columns. Row stretch 3 gives it all the extra height, and column
  // stretch 1 gives the combos and the formula the extra width.
  grid->addWidget(BuildResultsBox(), 3, 0, 1, 6);
  grid->setRowStretch(3, 1);
  grid->setColumnStretch(1, 1);

  // The choices are restored before the worker starts and before the first requests, because both
  // requests read the combos and the formula.
  LoadChoices();

  // activated fires only when the user picks an item, not when code calls setCurrentIndex, so the
  // steps and LoadChoices run the same refills themselves. The symbols are refilled first because
  // both requests read the symbol combo.
  connect(sectorCombo, &QComboBox::activated, this, [this] {
    FillSymbols();
    RequestPrices();
    RequestCalculation();
  });
  connect(symbolCombo, &QComboBox::activated, this, [this] {
    RequestPrices();
    RequestCalculation();
  });
  connect(sectorPrev, &QPushButton::clicked, this, [this] { StepSector(-1); });
  connect(sectorNext, &QPushButton::clicked, this, [this] { StepSector(1); });
  connect(symbolPrev, &QPushButton::clicked, this, [this] { StepSymbol(-1); });
  connect(symbolNext, &QPushButton::clicked, this, [this] { StepSymbol(1); });
  connect(calculate, &QPushButton::clicked, this, &TestValuesWindow::Calculate);
  connect(builder, &QPushButton::clicked, this,
          [this] { OpenFormulaBuilder(this, formulaEdit, FormulaBuilderField::TestValuesFormula); });
  connect(verify, &QPushButton::clicked, this, &TestValuesWindow::Verify);
  connect(exportButton, &QPushButton::clicked, this, &TestValuesWindow::Export);
  connect(formulaHelp, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, 10019); });
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, 10233); });

  // The worker must exist before RequestPrices, which posts to it.
  StartWorker();
  RequestPrices();
  // A window restored with the saved layout calculates only when the user asks.
  if (!StartupInProgress.load()) RequestCalculation();
}

// The list of the calculated values.
QGroupBox* TestValuesWindow::BuildResultsBox() {
  auto* results = new QGroupBox("Results");
  auto* resultsLayout = new QVBoxLayout(results);
  model = new TestValuesModel(data, this);
  valueList = new QTableView;
  valueList->setObjectName("valueList");
  valueList->setModel(model);
  valueList->setSelectionBehavior(QAbstractItemView::SelectRows);
  valueList->setSelectionMode(QAbstractItemView::SingleSelection);
  valueList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  valueList->verticalHeader()->hide();
  // Row height: 15 pixels scaled for DPI, plus 4.
  valueList->verticalHeader()->setDefaultSectionSize(ScaleForDpiX(15, 0) + 4);
  valueList->setShowGrid(false);
  valueList->setFocusPolicy(Qt::NoFocus);
  // One width per column, in kHeads order.
  const int widths[] = {45, 60, 95, 95, 95, 95, 80, 95, 110};
  for (int i = 0; i < 9; ++i) valueList->setColumnWidth(i, widths[i]);
  resultsLayout->addWidget(valueList);
  return results;
}

// The symbol table and the sector list, with the sector, symbol and formula last used chosen.
void TestValuesWindow::LoadChoices() {
  for (const SymbolListRow& row : LoadSymbolListRows()) {
    symbols_.push_back({row.security.ident, row.security.category, row.security.symbol, row.security.desc});
  }
  std::vector<std::pair<std::string, int32_t>> sectorNames;
  for (const SectorRecord& s : ListSectors()) sectorNames.emplace_back(s.grp_name, s.grp_ident);
  // The pairs sort by name and then by ident, so sectors with the same name keep a fixed order.
  std::sort(sectorNames.begin(), sectorNames.end());
  sectors_ = TestValuesSectorEntries(sectorNames);
  for (const TestValuesEntry& e : sectors_) sectorCombo->addItem(Text(e.text), e.data);

  std::string saved;
  GetLongSetting(&SystemDb, kTestValuesSectorSetting, 0, &saved);
  // A saved sector that is no longer listed gives findText -1, which becomes 0, the first entry.
  sectorCombo->setCurrentIndex(std::max(0, sectorCombo->findText(Text(saved))));
  FillSymbols();
  saved.clear();
  GetLongSetting(&SystemDb, kTestValuesSymbolSetting, 0, &saved);
  // A saved symbol missing from the refilled list leaves FillSymbols' choice, the first entry, in
  // place.
  if (int i = symbolCombo->findText(Text(saved)); i >= 0) symbolCombo->setCurrentIndex(i);
  saved.clear();
  GetLongSetting(&SystemDb, kTestValuesFormulaSetting, 0, &saved);
  // The formula is restored even if it was never valid; Calculate and Verify check it before use.
  formulaEdit->SetStoredText(saved);
}

// The worker that loads the prices and calculates, its answers queued back to this window.
void TestValuesWindow::StartWorker() {
  // The worker's callbacks run on its own thread. Each one queues a lambda to the GUI thread, and
  // the lambda checks the QPointer so that an answer arriving after the window is gone is dropped.
  QPointer<TestValuesWindow> self(this);
  worker_ = std::make_unique<TestValuesWorker>(
      data, TestValuesWorker::Callbacks{
                [self](int32_t bars) {
                  QMetaObject::invokeMethod(self.data(), [self, bars] { if (self) self->OnPricesLoaded(bars); },
                                            Qt::QueuedConnection);
                },
                [self](const std::string& error) {
                  QMetaObject::invokeMethod(self.data(), [self, error] { if (self) self->OnResults(error); },
                                            Qt::QueuedConnection);
                },
                this});
  worker_->Start();
}

TestValuesWindow::~TestValuesWindow() {
  // A worker that is still busy after the wait (its calculation may wait for a dialog that this
  // thread has not yet shown) is left to end on its own, with the buffers it works in: both are
  // let go of rather than freed under it.
  if (worker_->Stop() != 0) {
    (void)worker_.release();
    (void)dataHolder_.release();
  }
}

// The choice is remembered when the user calculates with it (Calculate, or a step to another
// sector or symbol), not when the window closes: a formula typed and never calculated is not
// the one to start from next time.
void TestValuesWindow::SaveState() {
  // Best effort: a setting that cannot be stored reads back as before.
  (void)PutLongSetting(&SystemDb, kTestValuesSectorSetting, 0, sectorCombo->currentText().toStdString());
  (void)PutLongSetting(&SystemDb, kTestValuesSymbolSetting, 0, symbolCombo->currentText().toStdString());
  (void)PutLongSetting(&SystemDb, kTestValuesFormulaSetting, 0, formulaEdit->StoredText().substr(0, 4096));
}

void TestValuesWindow::FillSymbols() {
  // The wait cursor is set here and must be restored at the end of this function, since it has no
  // early return.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const int32_t sectorData = sectorCombo->currentData().toInt();
  std::vector<std::string> exchanges;
  std::vector<int32_t> members;
  // For the entry whose data is -2, the list is built from the exchange names in the cache. For a
  // positive sector ident it is built from that sector's members. Any other value passes both
  // lists empty.
  if (sectorData == -2) {
    CacheWalk(ExchangeNameCache, [&](const char* key, const void*) {
      std::string name;
      // Cache keys are the exchange numbers as text. Exchanges without a name are left out.
      GetExchangeName(static_cast<int32_t>(std::atol(key)), name);
      if (!name.empty()) exchanges.push_back(name);
      return true;
    });
  } else if (sectorData > 0) {
    members = ReadSectorMembers(sectorData);
  }
  symbolCombo->clear();
  for (const TestValuesEntry& e : TestValuesSymbolEntries(sectorData, symbols_, exchanges, sectors_, members)) {
    symbolCombo->addItem(Text(e.text), e.data);
  }
  // Selects the first symbol, or nothing when the list came out empty.
  symbolCombo->setCurrentIndex(symbolCombo->count() > 0 ? 0 : -1);
  QApplication::restoreOverrideCursor();
}

void TestValuesWindow::RequestPrices() {
  auto request = std::make_unique<TestValuesRequest>();
  request->sectorItem = sectorCombo->currentIndex();
  // At list position 2 the symbol goes by its text, cut to 55 bytes. Every other position sends
  // the item data as the ident.
  if (request->sectorItem == 2) {
    request->name = symbolCombo->currentText().toStdString().substr(0, 55);
  } else {
    request->ident = symbolCombo->currentData().toInt();
  }
  worker_->Post(MsgTestValuesLoadPrices, std::move(request));
}

void TestValuesWindow::RequestCalculation() {
  auto request = std::make_unique<TestValuesRequest>();
  const int sector = sectorCombo->currentIndex();
  request->sectorItem = sector;
  // Positions 0 and 1 both send "All Securities", position 2 sends the symbol's text, and every
  // later position sends the sector's name. Each is cut to 55 bytes below.
  if (sector == 0 || sector == 1) {
    request->name = "All Securities";
  } else if (sector == 2) {
    request->name = symbolCombo->currentText().toStdString();
  } else {
    request->name = sectorCombo->currentText().toStdString();
  }
  request->name = request->name.substr(0, 55);
  // At position 2 the ident is the symbol's position in the combo rather than its item data.
  request->ident = sector == 2 ? symbolCombo->currentIndex() : symbolCombo->currentData().toInt();
  std::string formula = formulaEdit->StoredText();
  while (!formula.empty() && formula.back() == ' ') formula.pop_back();
  request->formula = formula.substr(0, 2000);
  worker_->Post(MsgTestValuesCalculate, std::move(request));
}

void TestValuesWindow::StepSector(int step) {
  // The symbol list is refilled before the requests, since both read it. SaveState runs last,
  // recording the choice that was just sent.
  sectorCombo->setCurrentIndex(WrapListPosition(sectorCombo->currentIndex(), sectorCombo->count(), step));
  FillSymbols();
  RequestPrices();
  RequestCalculation();
  SaveState();
}

void TestValuesWindow::StepSymbol(int step) {
  // With an empty symbol list there is nothing to step to, so nothing is posted or saved.
  if (symbolCombo->count() == 0) return;
  symbolCombo->setCurrentIndex(WrapListPosition(symbolCombo->currentIndex(), symbolCombo->count(), step));
  RequestPrices();
  RequestCalculation();
  SaveState();
}

void TestValuesWindow::Calculate() {
  const CalculationCheck check = CheckTestValuesCalculation(formulaEdit->StoredText());
  // A formula that fails the check is neither posted nor saved, and the focus goes back to the
  // edit.
  if (!check.ok) {
    ShowMessageBox(this, check.text, check.title, MB_OK | MB_ICONWARNING);
    formulaEdit->setFocus();
    return;
  }
  RequestCalculation();
  SaveState();
}

void TestValuesWindow::Verify() {
  const CalculationCheck check = CheckTestValuesCalculation(formulaEdit->StoredText());
  // Verify runs the same check as Calculate but never posts a request. A passing formula gets an
  // information box.
  ShowMessageBox(this, check.text, check.title, MB_OK | (check.ok ? MB_ICONINFORMATION : MB_ICONWARNING));
  if (!check.ok) formulaEdit->setFocus();
}

void TestValuesWindow::Export() {
  // A nonzero result is treated as failure. On success exportedPath holds the written file.
  if (ExportTestValues(data, GetDataFolder(), &exportedPath) != 0) {
    ShowMessageBox(this, "Unable to create temporary csv file.", "File Error", MB_OK | MB_ICONWARNING);
    return;
  }
  // With no program for the file and no editor set, OpenDocument says where the file is.
  (void)OpenDocument(exportedPath);
}

void TestValuesWindow::OnPricesLoaded(int32_t bars) {
  model->SetRowCount(bars);
  // The first bar is selected whenever any bars were loaded.
  if (bars > 0) valueList->selectRow(0);
}

void TestValuesWindow::OnResults(const std::string& error) {
  // Any error is shown before the repaint and the signal, so ResultsShown follows the message box.
  if (!error.empty()) ShowMessageBox(this, error, "Error", MB_OK | MB_ICONWARNING);
  model->Refresh();
  emit ResultsShown();
}

QMdiSubWindow* ShowTestValuesWindow(QMdiArea* mdi) {
  auto* window = new TestValuesWindow;
  QMdiSubWindow* sub = mdi->addSubWindow(window);
  // Deleting the window on close runs its destructor, which stops the worker.
  sub->setAttribute(Qt::WA_DeleteOnClose);
  // Top left of the client area, the client's width up to 900 pixels, the full height.
  const QSize client = mdi->viewport()->size();
  // For example, a 1200 by 800 viewport at 100% scale gives a 900 by 800 window; a 700 pixel wide
  // viewport gives the full 700.
  sub->setGeometry(0, 0, std::min(client.width(), ScaleForDpiX(900, 0)), client.height());
  sub->show();
  return sub;
}

}  // namespace mv
