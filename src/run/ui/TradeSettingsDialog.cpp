/*
 * Puts a window on the Trade Settings logic: the constructor reads the opening entries once and
 * builds the four tab pages from them, and each page records its edits in fields_ under a product
 * (or -1) and a TradeSettingsField id. Signals keep the filter rows' enabled state and the amount
 * figures current while the user types. OK gathers every widget back into a TradeSettingsEntries
 * with Entries() and hands it to SaveTradeSettingsEntries. On a refusal the dialog stays open and
 * Focus uses fields_ to select the tab, the product page and the field it names.
 * SymbolSelectionDialog fills one of the symbol edits from the securities list.
 */
#include "run/ui/TradeSettingsDialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/AppState.h"
#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "core/Numbers.h"
#include "core/ui/DialogHelpers.h"
#include "db/CombinationCounts.h"
#include "db/TableHandle.h"
#include "prices/SymbolSetup.h"
#include "run/TradeSettings.h"

namespace mv {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }
QString Q(const char* text) { return QString::fromUtf8(text); }
std::string S(const QLineEdit* edit) { return edit->text().toStdString(); }

QCheckBox* Check(const char* text, bool on, QWidget* parent) {
  auto* box = new QCheckBox(Q(text), parent);
  box->setChecked(on);
  return box;
}

// A grid row: a label and a widget (and more widgets after it).
void Row(QGridLayout* grid, const char* label, QWidget* widget, QWidget* after = nullptr) {
  const int row = grid->rowCount();
  grid->addWidget(new QLabel(Q(label)), row, 0);
  grid->addWidget(widget, row, 1);
  if (after) grid->addWidget(after, row, 2);
  // Column 3 is empty, so giving it the stretch pushes the spare width to the right of the
  // widgets.
  grid->setColumnStretch(3, 1);  // the rows keep to the left
}

// Text for a figure label on the Trade Amounts page, produced by FormatNumber with the arguments 0
// and 2 that every figure shares.
QString Money(double value) {
  std::string text;
  FormatNumber(value, text, 0, 2);
  return Q(text);
}

}  // namespace

// --- Symbol selection ---

SymbolSelectionDialog::SymbolSelectionDialog(QWidget* parent, QLineEdit* target)
    : QDialog(parent), list_(new QListWidget(this)), target_(target) {
  setObjectName("symbol-selection");
  setWindowTitle("Symbol Selection");
  // Each row shows the symbol and its description separated by a tab, while Qt::UserRole keeps the
  // bare symbol so that Choose writes only the symbol into the target edit.
  for (const SymbolListRow& row : LoadSymbolListRows()) {
    const SecurityRecord& s = row.security;
    auto* item = new QListWidgetItem(Q(std::string(s.symbol)) + "\t" + Q(std::string(s.desc)), list_);
    item->setData(Qt::UserRole, Q(std::string(s.symbol)));
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // OK and a double click both go through Choose, so either path enforces the same rule about the
  // selection.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { Choose(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { Choose(); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  layout->addWidget(buttons);
  resize(360, 420);
}

void SymbolSelectionDialog::Choose() {
  QListWidgetItem* item = list_->currentItem();
  // The list can have a current item that is not selected, so both conditions are checked. When no
  // item is selected the message appears and the dialog stays open.
  if (!item || !item->isSelected()) {
    ShowMessageBox(this, "No items are currently selected.", "No Items", MB_OK | MB_ICONINFORMATION);
    return;
  }
  target_->setText(item->data(Qt::UserRole).toString());
  accept();
}

// --- The dialog ---

QLineEdit* TradeSettingsDialog::Edit(const std::string& text, int maxLength, const char* name) {
  auto* edit = new QLineEdit(Q(text));
  edit->setMaxLength(maxLength);
  edit->setObjectName(Q(name));
  // As wide as its longest entry, so that short numbers do not stretch across the page.
  const int digit = edit->fontMetrics().horizontalAdvance(QLatin1Char('0'));
  // The width is capped at 240 pixels and is otherwise sized from the width of a digit. For
  // example, with a digit 7 pixels wide a 4-character edit gets 7 * (4 + 4) = 56 pixels, and the
  // 255-character filter values get the 240 cap.
  edit->setMaximumWidth(std::min(240, digit * (maxLength + 4)));
  return edit;
}

TradeSettingsDialog::TradeSettingsDialog(QWidget* parent) : QDialog(parent), tabs_(new QTabWidget(this)) {
  setObjectName("trade-settings");
  setWindowTitle("Trade Settings");
  // opened_ is the base that Entries() copies, so any value no widget reads back, or any value
  // from a page that does not exist, is saved exactly as it was loaded.
  opened_ = ReadTradeSettingsEntries(&ResultsDb, CurrentTradeSettings);
  tabs_->setObjectName("tabs");
  // The tabs are added in the order of kTradeSettingsTabNames, which is the order of
  // TradeSettingsTab, so a refusal's tab number selects the right page.
  tabs_->addTab(BuildGeneral(opened_.general), Q(kTradeSettingsTabNames[0]));
  tabs_->addTab(BuildFilters(opened_.filters), Q(kTradeSettingsTabNames[1]));
  tabs_->addTab(BuildAmounts(opened_.amounts), Q(kTradeSettingsTabNames[2]));
  tabs_->addTab(BuildPortfolio(opened_.portfolio), Q(kTradeSettingsTabNames[3]));

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
  ok->setObjectName("okButton");
  QPushButton* help = buttons->addButton(Q("&Help"), QDialogButtonBox::HelpRole);
  help->setObjectName("helpButton");
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  cancel->setObjectName("cancelButton");
  connect(ok, &QPushButton::clicked, this, [this] { Ok(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kTradeSettingsHelpTopic); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addWidget(buttons);
  // Both updates run only after every page exists. The widgets took their opening states before
  // their signals were connected, so these calls are what set the first enabled states, visible
  // groups and figures.
  UpdateFilterRows();
  UpdateAmountFigures();
}

QWidget* TradeSettingsDialog::BuildGeneral(const GeneralEntries& e) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);

  auto* period = new QGroupBox(Q("Evaluation Period"));
  auto* grid = new QGridLayout(period);
  // DayFirstDates chooses both the picture shown beside the date edits and the order used for the
  // available dates below them.
  const QString picture = DayFirstDates ? Q("DD/MM/YYYY") : Q("MM/DD/YYYY");
  start_ = Edit(e.startDate, 10, "startDate");
  end_ = Edit(e.endDate, 10, "endDate");
  leadUp_ = Edit(e.leadUpDays, 4, "leadUpDays");
  Row(grid, "Start Date:", start_, new QLabel(picture));
  Row(grid, "End Date:", end_, new QLabel(picture));
  std::string available;
  // The available range is shown only when FirstPriceDate holds a date; when it is 0 the label
  // stays empty.
  if (FirstPriceDate.load() != 0) {
    available = FormatDateInt(DayFirstDates ? 1 : 0, FirstPriceDate) + " - " +
                FormatDateInt(DayFirstDates ? 1 : 0, LastPriceDate);
  }
  Row(grid, "Available Dates:", new QLabel(Q(available)));
  Row(grid, "Lead-Up Days:", leadUp_);
  auto* note = new QLabel(Q("Note: Start and End Dates for OneClick searches are carried in the OneClick Setups."));
  note->setWordWrap(true);
  grid->addWidget(note, grid->rowCount(), 0, 1, 4);
  layout->addWidget(period);

  auto* macros = new QGroupBox(Q("Index Macros"));
  auto* macroGrid = new QGridLayout(macros);
  const char* labels[] = {"$Index1 Symbol:", "$Index2 Symbol:", "$Index3 Symbol:"};
  for (int i = 0; i < 3; ++i) {
    index_[i] = Edit(e.indexSymbol[i], 15, ("index" + std::to_string(i + 1)).c_str());
    auto* lookup = new QPushButton(Q("Lookup"));
    lookup->setObjectName(Q("indexLookup" + std::to_string(i + 1)));
    QLineEdit* target = index_[i];
    // The lambda captures this row's edit, so each Lookup button fills its own index symbol. The
    // selection dialog is modal and lives only for the duration of exec().
    connect(lookup, &QPushButton::clicked, this, [this, target] { SymbolSelectionDialog(this, target).exec(); });
    Row(macroGrid, labels[i], index_[i], lookup);
  }
  layout->addWidget(macros);

  auto* options = new QGroupBox(Q("Processing Options"));
  auto* optionLayout = new QGridLayout(options);
  limitOrders_ = Check("Execute Limit Orders Only If Within Spread && Slippage Adjusted Range",
                       e.limitOrdersWithinRange, options);
  closeOnLastDay_ = Check("Use Close Price When Positions are Exited on Last Day of Data", e.closeOnLastDay, options);
  disableDecimal_ = Check("Disable Decimal Quantities", e.disableDecimalQuantities, options);
  adjustGap_ = Check("Adjust Price with Spread && Slippage on Limit and Stop Order Opening Price Gaps",
                     e.adjustGapOpenings, options);
  adjustStopLimit_ = Check("Adjust Price with Spread && Slippage on Limit and Stop Orders (Exit Only)",
                           e.adjustStopLimitExitOnly, options);
  // These two boxes are built but never added to a layout, and they are hidden. They exist only so
  // that Entries() can read back the values they were loaded with.
  adjustGap_->hide();
  adjustStopLimit_->hide();
  removeBestWorst_ = Edit(e.removeBestWorst, 3, "removeBestWorst");
  optionLayout->addWidget(limitOrders_, 0, 0, 1, 2);
  optionLayout->addWidget(closeOnLastDay_, 1, 0, 1, 2);
  optionLayout->addWidget(disableDecimal_, 2, 0, 1, 2);
  optionLayout->addWidget(new QLabel(Q("Remove Best/Worst Trades:")), 3, 0);
  optionLayout->addWidget(removeBestWorst_, 3, 1);
  optionLayout->setColumnStretch(2, 1);
  layout->addWidget(options);
  layout->addStretch();

  // General fields are keyed with product -1, matching the -1 a refusal carries when it concerns
  // no product page.
  fields_[{-1, TRADE_FIELD_START_DATE}] = start_;
  fields_[{-1, TRADE_FIELD_END_DATE}] = end_;
  fields_[{-1, TRADE_FIELD_LEAD_UP_DAYS}] = leadUp_;
  for (int i = 0; i < 3; ++i) fields_[{-1, TRADE_FIELD_INDEX1 + i}] = index_[i];
  fields_[{-1, TRADE_FIELD_REMOVE_BEST_WORST}] = removeBestWorst_;
  return page;
}

QWidget* TradeSettingsDialog::BuildFilters(const FilterEntries& e) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);

  auto* positions = new QGroupBox(Q("Position Types"));
  auto* positionLayout = new QVBoxLayout(positions);
  const char* positionTexts[] = {"Search for Long Positions Only", "Search for Short Positions Only",
                                 "Search for Both Long and Short Positions"};
  for (int i = 0; i < 3; ++i) {
    // The three radio buttons end up with the same group box as their parent, so Qt makes them
    // mutually exclusive. If positionTypes is outside 0..2, none of them opens checked.
    positions_[i] = new QRadioButton(Q(positionTexts[i]));
    positions_[i]->setChecked(e.positionTypes == i);
    positionLayout->addWidget(positions_[i]);
  }
  layout->addWidget(positions);

  filtersEnabled_ = Check("Enable Filtering of Combination Results", e.enabled, page);
  filtersEnabled_->setObjectName("filtersEnabled");
  useOnSectors_ = Check("Use Filters on Sectors", e.useOnSectors, page);
  useOnSectors_->hide();
  layout->addWidget(filtersEnabled_);
  // Toggling filtering re-enables or disables all six rows at once.
  connect(filtersEnabled_, &QCheckBox::toggled, this, [this] { UpdateFilterRows(); });

  const char* groupTitles[] = {"Save Results with These Specifications", "Bypass Results with These Specifications"};
  for (int group = 0; group < 2; ++group) {
    auto* box = new QGroupBox(Q(groupTitles[group]));
    auto* grid = new QGridLayout(box);
    for (int line = 0; line < 3; ++line) {
      const int row = group * 3 + line;
      auto* measure = new QComboBox;
      measure->setObjectName(Q("measure" + std::to_string(row)));
      // Item data 0 stands for "(none)", and each measure carries its field code, so currentData()
      // gives the itr field number that Entries() stores.
      measure->addItem(Q("(none)"), 0);
      for (const FilterMeasure& m : FilterMeasures()) {
        measure->addItem(Q(m.name) + "\t" + Q(m.title), m.code);
      }
      measure->setMinimumContentsLength(34);
      auto* comparison = new QComboBox;
      comparison->setObjectName(Q("comparison" + std::to_string(row)));
      for (const char* text : {"Greater Than", "Less Than", "Equal To"}) comparison->addItem(Q(text));
      const FilterRowEntries& r = e.rows[row];
      // The selection can only be made after the items have been added. The stored comparison
      // value 0..2 is used directly as the index into Greater Than, Less Than and Equal To.
      SelectComboByData(measure, r.field);
      comparison->setCurrentIndex(r.comparison);
      auto* value = Edit(r.value, 255, ("filterValue" + std::to_string(row)).c_str());
      grid->addWidget(measure, line, 0);
      grid->addWidget(comparison, line, 1);
      grid->addWidget(value, line, 2);
      grid->setColumnStretch(0, 3);
      measure_[row] = measure;
      comparison_[row] = comparison;
      value_[row] = value;
      // The value of row i is registered as TRADE_FIELD_FILTER_VALUE + i, which is how a refusal
      // names the value of a particular row.
      fields_[{-1, TRADE_FIELD_FILTER_VALUE + row}] = value;
      // Picking a measure or "(none)" enables or disables that row's comparison and value through
      // UpdateFilterRows.
      connect(measure, &QComboBox::currentIndexChanged, this, [this] { UpdateFilterRows(); });
    }
    layout->addWidget(box);
  }

  auto* sectors = new QGroupBox(Q("Sectors Inclusion Filter"));
  auto* grid = new QGridLayout(sectors);
  minSymbols_ = Edit(e.minimumSymbols, 4, "minimumSymbols");
  maxSymbols_ = Edit(e.maximumSymbols, 4, "maximumSymbols");
  Row(grid, "Minimum Symbol Count:", minSymbols_);
  Row(grid, "Maximum Symbol Count:", maxSymbols_);
  grid->setColumnStretch(2, 1);
  layout->addWidget(sectors);
  layout->addStretch();
  fields_[{-1, TRADE_FIELD_MIN_SYMBOL_COUNT}] = minSymbols_;
  fields_[{-1, TRADE_FIELD_MAX_SYMBOL_COUNT}] = maxSymbols_;
  return page;
}

void TradeSettingsDialog::UpdateFilterRows() {
  const bool enabled = filtersEnabled_->isChecked();
  for (int row = 0; row < kFilterRows; ++row) {
    measure_[row]->setEnabled(enabled);
    // A row's comparison and value are enabled only when filtering is on and the row has a
    // measure. For example, with filtering on and row 2 at "(none)", row 2's comparison and value
    // are disabled. Entries() still reads disabled widgets.
    const bool chosen = enabled && measure_[row]->currentData().toInt() != 0;
    comparison_[row]->setEnabled(chosen);
    value_[row]->setEnabled(chosen);
  }
}

QGroupBox* TradeSettingsDialog::FigureGroup(const char* title, const char* label, QLineEdit* edit, Figure first,
                                             Figure second) {
  auto* group = new QGroupBox(Q(title));
  auto* grid = new QGridLayout(group);
  Row(grid, label, edit);
  // Each Figure carries the address of a dialog member. The new label is stored through that
  // address, which lets UpdateAmountFigures set the label's text later.
  for (const Figure& figure : {first, second}) {
    *figure.label = new QLabel;
    (*figure.label)->setObjectName(Q(figure.name));
    Row(grid, figure.caption, *figure.label);
  }
  return group;
}

QWidget* TradeSettingsDialog::BuildAmounts(const AmountEntries& e) {
  auto* page = new QWidget;
  auto* outer = new QHBoxLayout(page);

  auto* productBox = new QGroupBox(Q("Settings By Product"));
  auto* productRow = new QHBoxLayout(productBox);
  products_ = new QListWidget;
  products_->setObjectName("products");
  for (const char* name : kTradeProductNames) products_->addItem(Q(name));
  products_->setFixedWidth(110);

  auto* left = new QVBoxLayout;
  auto* evaluation = new QGroupBox(Q("Portfolio Evaluation"));
  auto* evaluationLayout = new QVBoxLayout(evaluation);
  maintainEquity_ = new QRadioButton(Q("Maintain Beginning Equity Across Portfolio Sizes"));
  maintainAmount_ = new QRadioButton(Q("Maintain Trade Amount Across Portfolio Sizes"));
  maintainEquity_->setObjectName("maintainEquity");
  maintainAmount_->setObjectName("maintainAmount");
  (e.maintainBeginningEquity ? maintainEquity_ : maintainAmount_)->setChecked(true);
  evaluationLayout->addWidget(maintainEquity_);
  evaluationLayout->addWidget(maintainAmount_);
  left->addWidget(evaluation);

  equity_ = Edit(e.beginningEquity, 20, "beginningEquity");
  equityGroup_ = FigureGroup("Maintain Beginning Equity", "Beginning Equity:", equity_,
                             {"Trade Amount PortSize 1:", "equityFigure1", &equityFigure1_},
                             {"Trade Amount PortSize 20:", "equityFigure20", &equityFigure20_});
  left->addWidget(equityGroup_);
  amount_ = Edit(e.tradeAmount, 20, "tradeAmount");
  amountGroup_ = FigureGroup("Maintain Trade Amount", "Trade Amount:", amount_,
                             {"Beginning Equity PortSize 1:", "amountFigure1", &amountFigure1_},
                             {"Beginning Equity PortSize 20:", "amountFigure20", &amountFigure20_});
  left->addWidget(amountGroup_);
  percent_ = Edit(e.percentOfEquity, 3, "percentOfEquity");
  left->addWidget(FigureGroup("Variable Trade Amount Settings", "Percentage of Portfolio Equity:", percent_,
                              {"Initial Trade Amt PortSize 1:", "initialFigure1", &initialFigure1_},
                              {"Initial Trade Amt PortSize 20:", "initialFigure20", &initialFigure20_}));

  auto* interest = new QGroupBox(Q("Interest Rates"));
  auto* interestGrid = new QGridLayout(interest);
  moneyMarket_ = Edit(e.moneyMarketRate, 6, "moneyMarketRate");
  Row(interestGrid, "Money Market Rate:", moneyMarket_);
  left->addWidget(interest);
  left->addStretch();

  productPages_ = new QStackedWidget;
  // Pages are added in security-kind order, so the stacked index, the list row and the refusal's
  // product all refer to the same kind.
  for (int kind = 0; kind < kSecurityKinds; ++kind) productPages_->addWidget(BuildProduct(kind, e.products[kind]));
  connect(products_, &QListWidget::currentRowChanged, productPages_, &QStackedWidget::setCurrentIndex);
  // This is called after the connection, so row 0 also shows the Stocks page.
  products_->setCurrentRow(0);
  productRow->addWidget(products_, 0, Qt::AlignTop);
  productRow->addWidget(productPages_, 1);

  outer->addLayout(left, 1);
  outer->addWidget(productBox, 1);

  for (QLineEdit* edit : {equity_, amount_, percent_}) {
    // The figures are recomputed on every keystroke in equity, amount or percent, and again when
    // the maintain mode changes.
    connect(edit, &QLineEdit::textChanged, this, [this] { UpdateAmountFigures(); });
  }
  for (QRadioButton* radio : {maintainEquity_, maintainAmount_}) {
    connect(radio, &QRadioButton::toggled, this, [this] { UpdateAmountFigures(); });
  }
  fields_[{-1, TRADE_FIELD_BEGINNING_EQUITY}] = equity_;
  fields_[{-1, TRADE_FIELD_TRADE_AMOUNT}] = amount_;
  fields_[{-1, TRADE_FIELD_PERCENT_OF_EQUITY}] = percent_;
  fields_[{-1, TRADE_FIELD_MONEY_MARKET_RATE}] = moneyMarket_;
  return page;
}

QWidget* TradeSettingsDialog::BuildProduct(int kind, const ProductEntries& e) {
  auto* page = new QWidget;
  page->setObjectName(Q("product" + std::to_string(kind)));
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  ProductWidgets& w = product_[kind];
  // Futures and forex are traded in lots, which changes the wording of the per-unit commission
  // button and hides the leverage box on their pages.
  const bool lots = kind == SECURITY_KIND_FUTURE || kind == SECURITY_KIND_FOREX;
  const std::string suffix = std::to_string(kind);

  auto* costs = new QGroupBox(Q(kTradeProductNames[kind]));
  auto* grid = new QGridLayout(costs);
  w.spread = Edit(e.spread, 5, ("spread" + suffix).c_str());
  w.slippage = Edit(e.slippage, 7, ("slippage" + suffix).c_str());
  Row(grid, kind == SECURITY_KIND_FOREX ? "Spread Size Ticks:" : "Spread Size Points:", w.spread);
  Row(grid, "Slippage Percent:", w.slippage);
  w.perTrade = new QRadioButton(Q("Commissions Per Trade"));
  w.perUnit = new QRadioButton(Q(lots ? "Commissions Per Lot" : "Commissions Per Share"));
  (e.perTrade ? w.perTrade : w.perUnit)->setChecked(true);
  // The explicit group makes the two commission radio buttons an exclusive pair of their own
  // within the page.
  auto* group = new QButtonGroup(page);
  group->addButton(w.perTrade);
  group->addButton(w.perUnit);
  grid->addWidget(w.perTrade, grid->rowCount(), 0, 1, 2);
  grid->addWidget(w.perUnit, grid->rowCount(), 0, 1, 2);
  w.entry = Edit(e.entryCommission, 10, ("entryCommission" + suffix).c_str());
  w.exit = Edit(e.exitCommission, 10, ("exitCommission" + suffix).c_str());
  Row(grid, "Entry Commission:", w.entry);
  Row(grid, "Exit Commission:", w.exit);
  w.leverageReport = Check("Use Leverage on Trades Report Values", e.leverageOnTradesReport, page);
  grid->addWidget(w.leverageReport, grid->rowCount(), 0, 1, 2);
  // The leverage box stays in existence on lot pages even when hidden, because Entries() reads it
  // for every kind.
  if (lots) w.leverageReport->hide();
  layout->addWidget(costs);

  // Product fields are keyed by their kind, so the same field id, for example TRADE_FIELD_SPREAD,
  // leads to a separate edit on each of the four pages.
  auto field = [&](int id, QWidget* widget) { fields_[{kind, id}] = widget; };
  field(TRADE_FIELD_SPREAD, w.spread);
  field(TRADE_FIELD_SLIPPAGE, w.slippage);
  field(TRADE_FIELD_ENTRY_COMMISSION, w.entry);
  field(TRADE_FIELD_EXIT_COMMISSION, w.exit);

  // Only stocks and mutual funds get the margin boxes, and only stocks get the rate edits. Widgets
  // that are not built here are the ones Entries() skips, so those kinds keep their opened values.
  if (kind == SECURITY_KIND_STOCK || kind == SECURITY_KIND_MUTUAL_FUND) {
    auto* margins = new QGroupBox(Q("Margin Rates and Usage"));
    auto* marginGrid = new QGridLayout(margins);
    w.longMargin = Check("Enable Margins on Long Positions", e.longMargin, margins);
    w.longFull = Check("Use Full Leverage with Long Positions", e.longFullLeverage, margins);
    w.shortFull = Check("Use Full Leverage with Short Positions", e.shortFullLeverage, margins);
    for (QCheckBox* box : {w.longMargin, w.longFull, w.shortFull}) marginGrid->addWidget(box, marginGrid->rowCount(), 0, 1, 2);
    if (kind == SECURITY_KIND_STOCK) {
      w.longInitial = Edit(e.longInitial, 3, "longInitial");
      w.longMaintenance = Edit(e.longMaintenance, 3, "longMaintenance");
      w.shortInitial = Edit(e.shortInitial, 3, "shortInitial");
      w.shortMaintenance = Edit(e.shortMaintenance, 3, "shortMaintenance");
      w.debitInterest = Edit(e.debitInterest, 6, "debitInterest");
      Row(marginGrid, "Long Initial:", w.longInitial);
      Row(marginGrid, "Long Maintenance:", w.longMaintenance);
      Row(marginGrid, "Short Inital:", w.shortInitial);
      Row(marginGrid, "Short Maintenance:", w.shortMaintenance);
      Row(marginGrid, "Debit Interest on Margin:", w.debitInterest);
      field(TRADE_FIELD_LONG_INITIAL, w.longInitial);
      field(TRADE_FIELD_LONG_MAINTENANCE, w.longMaintenance);
      field(TRADE_FIELD_SHORT_INITIAL, w.shortInitial);
      field(TRADE_FIELD_SHORT_MAINTENANCE, w.shortMaintenance);
      field(TRADE_FIELD_DEBIT_INTEREST, w.debitInterest);
    } else {
      auto* note = new QLabel(Q("Note: Mutual Funds use Stock Margin Requirements and Rates."));
      note->setWordWrap(true);
      marginGrid->addWidget(note, marginGrid->rowCount(), 0, 1, 2);
    }
    layout->addWidget(margins);
  } else if (kind == SECURITY_KIND_FUTURE) {
    auto* rates = new QGroupBox(Q("Interest Rate"));
    auto* rateGrid = new QGridLayout(rates);
    w.marginCredit = Edit(e.marginCreditInterest, 6, "marginCreditInterest");
    w.oteCredit = Edit(e.oteCreditInterest, 6, "oteCreditInterest");
    w.oteDebit = Edit(e.oteDebitInterest, 6, "oteDebitInterest");
    Row(rateGrid, "Credit Interest on Margin:", w.marginCredit);
    Row(rateGrid, "Credit Interest on OTE:", w.oteCredit);
    Row(rateGrid, "Debit Interest on OTE:", w.oteDebit);
    field(TRADE_FIELD_MARGIN_CREDIT_INTEREST, w.marginCredit);
    field(TRADE_FIELD_OTE_CREDIT_INTEREST, w.oteCredit);
    field(TRADE_FIELD_OTE_DEBIT_INTEREST, w.oteDebit);
    layout->addWidget(rates);
  } else {
    auto* forex = new QGroupBox(Q("Forex Settings"));
    auto* forexGrid = new QGridLayout(forex);
    w.currency = Edit(e.accountCurrency, 3, "accountCurrency");
    w.layout = Edit(e.symbolLayout, 15, "symbolLayout");
    w.margin = Edit(e.margin, 6, "forexMargin");
    w.lotSize = Edit(e.lotSize, 9, "lotSize");
    Row(forexGrid, "Account Currency:", w.currency);
    Row(forexGrid, "Symbol Layout:", w.layout);
    Row(forexGrid, "Margin:", w.margin);
    Row(forexGrid, "Lot Size:", w.lotSize);
    field(TRADE_FIELD_ACCOUNT_CURRENCY, w.currency);
    field(TRADE_FIELD_SYMBOL_LAYOUT, w.layout);
    field(TRADE_FIELD_FOREX_MARGIN, w.margin);
    field(TRADE_FIELD_LOT_SIZE, w.lotSize);
    layout->addWidget(forex);
  }
  layout->addStretch();
  return page;
}

void TradeSettingsDialog::UpdateAmountFigures() {
  // Only the group for the maintained quantity is shown. Text that is not a number counts as 0 in
  // the figures.
  const bool equityMode = maintainEquity_->isChecked();
  equityGroup_->setVisible(equityMode);
  amountGroup_->setVisible(!equityMode);
  const double equity = NumberOfText(S(equity_));
  const double amount = NumberOfText(S(amount_));
  // The percent is entered as a whole number, so 5 becomes 0.05.
  const double percent = NumberOfText(S(percent_)) / 100;
  // In equity mode with equity 100000 and percent 5, the figures are 100000 at PortSize 1 and
  // 100000 / 20 = 5000 at PortSize 20. The initial trade amounts are 100000 * 0.05 = 5000 and 5000
  // * 0.05 = 250.
  equityFigure1_->setText(Money(equity));
  equityFigure20_->setText(Money(equity / 20));
  amountFigure1_->setText(Money(amount));
  amountFigure20_->setText(Money(amount * 20));
  if (equityMode) {
    initialFigure1_->setText(Money(equity * percent));
    initialFigure20_->setText(Money(equity / 20 * percent));
  } else {
    // When the trade amount is maintained, the initial trade amount is the same at every size. For
    // example, a trade amount of 5000 at 5% gives 250 for both figures, while the equity at
    // PortSize 20 shows 5000 * 20 = 100000.
    initialFigure1_->setText(Money(amount * percent));
    initialFigure20_->setText(Money(amount * percent));
  }
}

QWidget* TradeSettingsDialog::BuildPortfolio(const PortfolioEntries& e) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);

  auto* sizes = new QGroupBox(Q("Portfolio Size Generation"));
  auto* grid = new QGridLayout(sizes);
  for (int i = 0; i < 20; ++i) {
    sizes_[i] = Check(("PortSize " + std::to_string(i + 1)).c_str(), e.sizes[i], sizes);
    sizes_[i]->setObjectName(Q("portSize" + std::to_string(i + 1)));
    // The twenty size boxes fill columns of five rows each: i % 5 gives the row and i / 5 the
    // column. PortSize 7 (i = 6), for example, sits in row 1, column 1.
    grid->addWidget(sizes_[i], i % 5, i / 5);
  }
  // Index 20 is the custom size and index 21 is "All Trades", following the order of
  // PortfolioEntries::sizes.
  sizes_[20] = Check("Custom Portfolio Size:", e.sizes[20], sizes);
  sizes_[20]->setObjectName("customSizeBox");
  sizes_[21] = Check("All Trades (Trades Report Only)", e.sizes[21], sizes);
  sizes_[21]->setObjectName("allTrades");
  customSize_ = Edit(e.customSize, 3, "customSize");
  // The custom size edit is usable only while its box is checked, both when the dialog opens and
  // after every toggle.
  customSize_->setEnabled(e.sizes[20]);
  connect(sizes_[20], &QCheckBox::toggled, customSize_, &QLineEdit::setEnabled);
  grid->addWidget(sizes_[21], 5, 0, 1, 2);
  grid->addWidget(sizes_[20], 6, 0);
  grid->addWidget(customSize_, 6, 1);
  auto* checkAll = new QPushButton(Q("Check All"));
  auto* uncheckAll = new QPushButton(Q("Uncheck All"));
  checkAll->setObjectName("checkAll");
  uncheckAll->setObjectName("uncheckAll");
  connect(checkAll, &QPushButton::clicked, this, [this] {
    // Check All and Uncheck All change only PortSize 1..20, leaving the custom size and "All
    // Trades" boxes as they are.
    for (int i = 0; i < 20; ++i) sizes_[i]->setChecked(true);
  });
  connect(uncheckAll, &QPushButton::clicked, this, [this] {
    for (int i = 0; i < 20; ++i) sizes_[i]->setChecked(false);
  });
  grid->addWidget(checkAll, 7, 0);
  grid->addWidget(uncheckAll, 7, 1);
  layout->addWidget(sizes);

  auto* lower = new QHBoxLayout;
  auto* shifts = new QGroupBox(Q("Parameter Shift Analysis"));
  auto* shiftLayout = new QVBoxLayout(shifts);
  const char* stepTexts[] = {"1 Step", "2 Steps", "3 Steps", "4 Steps", "5 Steps"};
  for (int i = 0; i < 5; ++i) {
    steps_[i] = Check(stepTexts[i], e.shiftSteps[i], shifts);
    shiftLayout->addWidget(steps_[i]);
  }
  upAndDown_ = Check("Up and Down Required", e.upAndDown, shifts);
  shiftLayout->addWidget(upAndDown_);
  lower->addWidget(shifts);

  auto* right = new QVBoxLayout;
  auto* monteCarlo = new QGroupBox(Q("Monte Carlo Simulation"));
  auto* monteGrid = new QGridLayout(monteCarlo);
  iterations_ = Edit(e.iterations, 5, "iterations");
  Row(monteGrid, "Number of Iterations:", iterations_);
  portfolioOnly_ = Check("Portfolio Trades Only", e.portfolioTradesOnly, monteCarlo);
  monteGrid->addWidget(portfolioOnly_, monteGrid->rowCount(), 0, 1, 2);
  right->addWidget(monteCarlo);
  auto* benchmarkRow = new QGridLayout;
  benchmark_ = Edit(e.benchmark, 15, "benchmark");
  auto* lookup = new QPushButton(Q("Lookup"));
  lookup->setObjectName("benchmarkLookup");
  connect(lookup, &QPushButton::clicked, this, [this] { SymbolSelectionDialog(this, benchmark_).exec(); });
  Row(benchmarkRow, "Benchmark Symbol:", benchmark_, lookup);
  right->addLayout(benchmarkRow);
  right->addStretch();
  lower->addLayout(right);
  layout->addLayout(lower);
  layout->addStretch();

  // A refusal about the portfolio sizes focuses the PortSize 1 box.
  fields_[{-1, TRADE_FIELD_PORTSIZE1}] = sizes_[0];
  fields_[{-1, TRADE_FIELD_CUSTOM_SIZE}] = customSize_;
  fields_[{-1, TRADE_FIELD_ITERATIONS}] = iterations_;
  fields_[{-1, TRADE_FIELD_BENCHMARK}] = benchmark_;
  return page;
}

TradeSettingsEntries TradeSettingsDialog::Entries() const {
  // Starting from opened_ keeps every value that has no widget, such as the product fields of
  // other kinds, as it was loaded.
  TradeSettingsEntries e = opened_;
  GeneralEntries& g = e.general;
  g.startDate = S(start_);
  g.endDate = S(end_);
  g.leadUpDays = S(leadUp_);
  for (int i = 0; i < 3; ++i) g.indexSymbol[i] = S(index_[i]);
  g.removeBestWorst = S(removeBestWorst_);
  g.limitOrdersWithinRange = limitOrders_->isChecked();
  g.closeOnLastDay = closeOnLastDay_->isChecked();
  g.disableDecimalQuantities = disableDecimal_->isChecked();
  g.adjustGapOpenings = adjustGap_->isChecked();
  g.adjustStopLimitExitOnly = adjustStopLimit_->isChecked();

  FilterEntries& f = e.filters;
  for (int i = 0; i < 3; ++i) {
    // If no position radio button is checked, the opened value is kept.
    if (positions_[i]->isChecked()) f.positionTypes = i;
  }
  f.enabled = filtersEnabled_->isChecked();
  f.useOnSectors = useOnSectors_->isChecked();
  for (int row = 0; row < kFilterRows; ++row) {
    f.rows[row].field = measure_[row]->currentData().toInt();
    f.rows[row].comparison = comparison_[row]->currentIndex();
    f.rows[row].value = S(value_[row]);
  }
  f.minimumSymbols = S(minSymbols_);
  f.maximumSymbols = S(maxSymbols_);

  AmountEntries& a = e.amounts;
  a.maintainBeginningEquity = maintainEquity_->isChecked();
  a.beginningEquity = S(equity_);
  a.tradeAmount = S(amount_);
  a.percentOfEquity = S(percent_);
  a.moneyMarketRate = S(moneyMarket_);
  for (int kind = 0; kind < kSecurityKinds; ++kind) {
    const ProductWidgets& w = product_[kind];
    ProductEntries& p = a.products[kind];
    p.spread = S(w.spread);
    p.slippage = S(w.slippage);
    p.entryCommission = S(w.entry);
    p.exitCommission = S(w.exit);
    p.perTrade = w.perTrade->isChecked();
    p.leverageOnTradesReport = w.leverageReport->isChecked();
    // These pointers are set only on the pages that built the widgets. Each block reads back only
    // the fields its page shows.
    if (w.longMargin) {
      p.longMargin = w.longMargin->isChecked();
      p.longFullLeverage = w.longFull->isChecked();
      p.shortFullLeverage = w.shortFull->isChecked();
    }
    if (w.longInitial) {
      p.longInitial = S(w.longInitial);
      p.longMaintenance = S(w.longMaintenance);
      p.shortInitial = S(w.shortInitial);
      p.shortMaintenance = S(w.shortMaintenance);
      p.debitInterest = S(w.debitInterest);
    }
    if (w.marginCredit) {
      p.marginCreditInterest = S(w.marginCredit);
      p.oteCreditInterest = S(w.oteCredit);
      p.oteDebitInterest = S(w.oteDebit);
    }
    if (w.currency) {
      p.accountCurrency = S(w.currency);
      p.symbolLayout = S(w.layout);
      p.margin = S(w.margin);
      p.lotSize = S(w.lotSize);
    }
  }

  PortfolioEntries& p = e.portfolio;
  for (size_t i = 0; i < kPortfolioSizeFlagCount; ++i) p.sizes[i] = sizes_[i]->isChecked();
  p.customSize = S(customSize_);
  p.iterations = S(iterations_);
  p.portfolioTradesOnly = portfolioOnly_->isChecked();
  for (int i = 0; i < 5; ++i) p.shiftSteps[i] = steps_[i]->isChecked();
  p.upAndDown = upAndDown_->isChecked();
  p.benchmark = S(benchmark_);
  return e;
}

void TradeSettingsDialog::Focus(const TradeSettingsRefusal& refusal) {
  SelectTab(tabs_, refusal.tab);
  // Changing the list row also switches the stacked product page through the currentRowChanged
  // connection. A product of -1 leaves the current product page alone.
  if (refusal.product >= 0) products_->setCurrentRow(refusal.product);
  // The key is the refusal's product and field. A field with no widget in fields_, such as
  // TRADE_FIELD_NONE, only selects the tab.
  const auto found = fields_.find({refusal.product, refusal.field});
  if (found != fields_.end()) found->second->setFocus();
}

void TradeSettingsDialog::Ok() {
  // The entries are read before the wait cursor is set. The save runs every check, writes the
  // settings and fills saved_ with what it changed beyond them.
  const TradeSettingsEntries entries = Entries();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const TradeSettingsRefusal refusal =
      SaveTradeSettingsEntries(&ResultsDb, entries, SymbolInSecurities, CurrentTradeSettings, &saved_);
  QApplication::restoreOverrideCursor();
  // A refusal's text is shown in its message box. A failed write uses the warning icon, while a
  // refused entry uses the information icon. The dialog stays open with the named field focused.
  if (!refusal.Passed()) {
    ShowMessageBox(this, refusal.text, refusal.title, MB_OK | (refusal.writeFailed ? MB_ICONWARNING : MB_ICONINFORMATION));
    Focus(refusal);
    return;
  }
  accept();
}

void TradeSettingsDialog::ResultsUpdateDone(int cancelledEarly) {
  if (cancelledEarly) {
    ShowMessageBox(this, kResultsPartiallyUpdatedText, "Results Partially Updated", MB_OK | MB_ICONINFORMATION);
  }
  // The dialog closes with cancelledEarly as its result code, so the code is 0 when the update ran
  // to the end.
  done(cancelledEarly);
}

}  // namespace mv
