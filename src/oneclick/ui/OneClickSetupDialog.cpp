/*
 * Builds a nine-tab editor for one OneClick setup, fills it from a form record that
 * OpenOneClickForm prepares, reads it back into a form with Form(), and on OK checks and then
 * stores that form. The Enable* methods keep dependent controls on or off to match their check
 * boxes and radios. Sector, side, AutoSearch, date and timing changes flow through SectorsChanged,
 * RecountCombinations and RecomputeStatistics in that order, so each estimate label is refreshed
 * from the one before it. Controls are named "c<number>" so that a check result can name a control
 * to focus. The item delegates paint the rows of the sector, curve-fit and evaluation-field lists.
 */
#include "oneclick/ui/OneClickSetupDialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "core/AppState.h"
#include "core/DpiScale.h"
#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "core/Numbers.h"
#include "core/ui/DateEdit.h"
#include "core/ui/DialogHelpers.h"
#include "db/CombinationCounts.h"
#include "db/DatabaseLock.h"
#include "oneclick/OneClickSetups.h"
#include "oneclick/WalkForward.h"
#include "oneclick/ui/OneClickFieldPages.h"
#include "oneclick/ui/WalkForwardDialogs.h"
#include "prices/SectorSetup.h"
#include "run/TradeSettings.h"
#include "run/ui/TradeSettingsDialog.h"
#include "setups/ui/FormulaVerifierBox.h"

namespace mv {
namespace {

// The Help button shows the second topic only while the Curve-Fit Protection tab is current, and
// this one on every other tab.
constexpr int kOneClickHelp = 10249;
constexpr int kCurveFitHelp = 10341;

QString Text(const std::string& text) { return QString::fromStdString(text); }
std::string Std(const QString& text) { return text.toStdString(); }

// The usual decimal conversion of an edit: text that is no number reads as 0.
int32_t Number(const QLineEdit* edit) { return static_cast<int32_t>(ParseInt64(Std(edit->text()))); }

// Sets the object name to "c" plus the number, so 1188 becomes "c1188". accept() looks up focus
// targets by this same pattern within a result's tab page, which is how numbers such as 1249 that
// appear on several pages are told apart.
template <class Widget>
Widget* Named(Widget* widget, int control) {
  widget->setObjectName(QString("c%1").arg(control));
  return widget;
}

// The edit's width follows its digit count: 12 units per digit plus 24, scaled for DPI. A 3-digit
// edit is 60 units wide and a 5-digit edit 84.
QLineEdit* NumberEdit(QWidget* parent, int control, int length) {
  auto* edit = Named(new QLineEdit(parent), control);
  edit->setMaxLength(length);
  edit->setMaximumWidth(ScaleForDpiX(12 * length + 24));
  return edit;
}

DateEdit* DateField(QWidget* parent, int control) { return Named(new DateEdit(parent), control); }

// A day of zero or less shows as an empty date (date value 0). ReadDay converts the edit's date
// back the other way.
void SetDay(DateEdit* field, DayNumber day) { SetupDateEdit(field, day > 0 ? DayNumberToDateInt(day) : 0, 0); }
DayNumber ReadDay(const DateEdit* field) { return DateIntToDayNumber(ReadDateEdit(field)); }

// Any nonzero stored value shows as checked. Flag always reads back 1 or 0, so a stored 2 is saved
// again as 1.
void SetChecked(QCheckBox* box, int32_t value) { box->setChecked(value != 0); }
int32_t Flag(const QAbstractButton* box) { return box->isChecked() ? 1 : 0; }

// Fills the row's background as the lists of these pages do, and picks the text colour.
QColor PaintRowBackground(QPainter* painter, const QStyleOptionViewItem& option) {
  const bool selected = option.state & QStyle::State_Selected;
  const QPalette& palette = option.palette;
  painter->fillRect(option.rect, selected ? palette.highlight() : palette.base());
  return selected ? palette.highlightedText().color() : palette.text().color();
}

// Puts one line of text in the vertical middle of the row. A 20-pixel row with a 14-pixel font
// gets a top 3 pixels below the row's top.
int CenteredTextTop(const QStyleOptionViewItem& option) {
  return option.rect.top() + (option.rect.height() - option.fontMetrics.height()) / 2;
}

// Draws one text of a row in the row's font, centred on the row's height: from `x` (96-dpi
// units from the row's left) over `width` units, aligned left or right in that span.
void DrawRowText(QPainter* painter, const QStyleOptionViewItem& option, int x, int width, const QString& text,
                 Qt::Alignment alignment) {
  // Both x and width are scaled for DPI, so the columns stay aligned with each other at any scale.
  painter->setFont(option.font);
  painter->drawText(QRect(option.rect.left() + ScaleForDpiX(x), CenteredTextTop(option), ScaleForDpiX(width),
                          option.fontMetrics.height()),
                    alignment | Qt::AlignVCenter, text);
}

}  // namespace

// ---- Painters ----

void OnOffItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The row name fills the span from 2 to 262 units and "On"/"Off" starts at 265. The state is
  // green or red, except on a selected row, where it takes the highlighted-text colour so it stays
  // readable.
  painter->save();
  const QColor text = PaintRowBackground(painter, option);
  painter->setPen(text);
  DrawRowText(painter, option, 2, 260, index.data(Qt::DisplayRole).toString(), Qt::AlignLeft);
  // RefreshCurveFit stores this role. Rows start at 0, which paints "Off".
  const bool on = index.data(kOnOffRole).toInt() != 0;
  const bool selected = option.state & QStyle::State_Selected;
  painter->setPen(selected ? text : (on ? QColor(0, 192, 0) : QColor(192, 0, 0)));
  DrawRowText(painter, option, 265, 60, on ? "On" : "Off", Qt::AlignLeft);
  painter->restore();
}

QSize OnOffItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // Every row is 15 units high, scaled. Only the width comes from the base delegate.
  return {QStyledItemDelegate::sizeHint(option, index).width(), ScaleForDpiY(15)};
}

void SectorCheckItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  painter->save();
  // With "Any Sectors" on, the whole list is drawn greyed: a button-coloured background, no
  // selection highlight, disabled text and a check box that is not enabled. A null radio pointer
  // counts as off.
  const bool any = anySectors_ && anySectors_->isChecked();
  const QPalette& palette = option.palette;
  const bool selected = (option.state & QStyle::State_Selected) && !any;
  const QBrush plain = any ? palette.button() : palette.base();
  const int box = ScaleForDpiX(18);
  // The check-box area never shows the selection colour.
  painter->fillRect(option.rect, plain);
  // The first 18 units are left in the plain colour because they hold the check box.
  painter->fillRect(option.rect.adjusted(box, 0, 0, 0), selected ? palette.highlight() : plain);
  QColor text = selected ? palette.highlightedText().color() : palette.text().color();
  if (any) text = palette.color(QPalette::Disabled, QPalette::Text);
  const int top = CenteredTextTop(option);
  painter->setPen(text);
  const QString name = index.data(Qt::DisplayRole).toString();
  DrawRowText(painter, option, 20, 400, name, Qt::AlignLeft);
  // The all-securities row has no symbol count of its own, so it shows "N/A".
  const QString count = name == Text(std::string(kOneClickAllSecurities))
                            ? QString("N/A")
                            : QString::number(index.data(kSymbolCountRole).toInt());
  // The count is right-aligned to end 440 units from the row's left, just past the name span of 20
  // to 420.
  DrawRowText(painter, option, 0, 440, count, Qt::AlignRight);
  QStyleOptionButton check;
  // The 12-by-12 check box starts 5 units in and 1 unit below the text top, so it sits level with
  // the name.
  check.rect = QRect(option.rect.left() + ScaleForDpiX(5), top + ScaleForDpiY(1), ScaleForDpiX(12),
                     ScaleForDpiY(12));
  check.state = index.data(kSectorCheckedRole).toBool() ? QStyle::State_On : QStyle::State_Off;
  // The box is enabled only when specific sectors are chosen and the list widget itself is
  // enabled.
  if (!any && option.widget && option.widget->isEnabled()) check.state |= QStyle::State_Enabled;
  // Without a widget, the application style draws the check box and the focus frame.
  QStyle* style = option.widget ? option.widget->style() : QApplication::style();
  style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, painter, option.widget);
  // A selected row also gets a focus frame over its full width.
  if (selected) {
    QStyleOptionFocusRect focus;
    focus.rect = option.rect;
    focus.palette = palette;
    style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, option.widget);
  }
  painter->restore();
}

QSize SectorCheckItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  return {QStyledItemDelegate::sizeHint(option, index).width(), ScaleForDpiY(15)};
}

void EvalFieldItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  painter->save();
  // The field name is left-aligned from 2 units. Its reject count is right-aligned to end at 265
  // units.
  painter->setPen(PaintRowBackground(painter, option));
  DrawRowText(painter, option, 2, 200, index.data(Qt::DisplayRole).toString(), Qt::AlignLeft);
  DrawRowText(painter, option, 0, 265, QString::number(index.data(kRejectCountRole).toInt()), Qt::AlignRight);
  painter->restore();
}

// ---- The dialog ----

OneClickSetupDialog::OneClickSetupDialog(QWidget* parent, const OneClickSetup* setup)
    : QDialog(parent), stored_(std::make_unique<OneClickSetup>()) {
  setWindowTitle("OneClick Setup");
  setObjectName("oneclick-setup");
  // A template opens like a new setup: editing_ stays null, so the name stays editable, Clear
  // Results stays off, and the checks and the store get no record being edited.
  if (setup && setup->isTemplate == 0) editing_ = std::make_unique<OneClickSetup>(*setup);
  // Both lists are read once. autoSearches_ fills the main and the rule-optimization AutoSearch
  // combos. securityCount_ feeds the seconds-per-combination estimate.
  autoSearches_ = ListAutoSearchChoices();
  securityCount_ = CountSecuritiesForEstimate();

  name = Named(new QLineEdit(this), kOneClickNameItem);
  name->setMaxLength(static_cast<int>(kOneClickNameLength));
  tabs = new QTabWidget(this);
  tabs->setObjectName("c1125");
  // Every tab's caption stays in view: the dialog is never narrower than its nine tabs, so none
  // hides behind scroll arrows or is cut short.
  tabs->setUsesScrollButtons(false);
  tabs->setElideMode(Qt::ElideNone);
  // The tab order is fixed because indexes are compared with kOneClickCurveFitTab,
  // kOneClickDynamicTab and kOneClickStrategyTab. Reordering these calls would point those
  // constants at the wrong pages.
  tabs->addTab(GeneralPage(), "General");
  tabs->addTab(AlternatePage(), "Alternate Data");
  tabs->addTab(ResultsPage(), "Results");
  tabs->addTab(SectorsPage(), "Sectors");
  // Both field pages exist before Fill assigns strategyRows_ and multiSystemRows_. Fill then calls
  // each page's Fill.
  strategyPage = new EvalFieldsPage(tabs, strategyRows_, kStrategyPerformanceField);
  multiSystemPage = new EvalFieldsPage(tabs, multiSystemRows_, kMultiSystemPerformanceField);
  strategyFields = strategyPage->list;
  multiSystemFields = multiSystemPage->list;
  // A new setup has ident 0 here. accept() sets the real ident if a first store partly succeeds.
  strategyPage->SetSetupIdent(editing_ ? editing_->ident : 0);
  tabs->addTab(strategyPage, "Strategy Performance");
  tabs->addTab(multiSystemPage, "Multi-System Performance");
  tabs->addTab(OptimizationPage(), "Optimization");
  tabs->addTab(DynamicPage(), "Dynamic Strategies");
  tabs->addTab(CurveFitPage(), "Curve-Fit Protection");
  // The curve-fit states are recomputed each time that tab is opened. They therefore reflect the
  // Strategy Performance rows and "Use Last Trade" as they stand at that moment.
  connect(tabs, &QTabWidget::currentChanged, this, [this](int index) {
    if (index == kOneClickCurveFitTab) RefreshCurveFit();
  });

  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QDialogButtonBox::Ok)->setObjectName("okButton");
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  cancel->setObjectName("cancelButton");
  QPushButton* help = buttons->addButton("&Help", QDialogButtonBox::HelpRole);
  help->setObjectName("c1372");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] {
    ShowHelpTopic(this, tabs->currentIndex() == kOneClickCurveFitTab ? kCurveFitHelp : kOneClickHelp);
  });
  auto* layout = new QVBoxLayout(this);
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(new QLabel("OneClick Name:", this));
  nameRow->addWidget(name, 1);
  layout->addLayout(nameRow);
  layout->addWidget(tabs, 1);
  layout->addWidget(buttons);
  // The starting size is in 96-dpi units, wide enough for the nine unscrolled tab captions.
  resize(ScaleForDpiX(1040), ScaleForDpiY(620));

  // The form comes from the given setup, which is null for a new one, and from the first and last
  // price dates, which are converted to day numbers.
  const OneClickForm form =
      OpenOneClickForm(setup, DateIntToDayNumber(FirstPriceDate.load()), DateIntToDayNumber(LastPriceDate.load()));
  walkForward_ = form.walkForward;
  // Fill runs only after every page is built, because it sets controls on all tabs and finishes by
  // calling each Enable* method and SectorsChanged.
  Fill(form);
  // Walk-forward mode replaces the AutoSearch choice that Fill just selected.
  if (walkForward_) EnterWalkForwardMode();
  // An existing setup's name is fixed. Only a new setup or a template lets it be typed.
  name->setEnabled(!editing_);
  clearResults->setEnabled(editing_ != nullptr);
  if (editing_) {
    cancel->setFocus();
  } else {
    name->setFocus();
  }
  if (walkForward_) {
    // The caret waits at the end of "WFA ", nothing selected, also once the window is up.
    name->end(false);
    // A zero-delay timer repeats the caret move once the event loop runs, so anything that moves
    // the caret while the window is shown is undone.
    QTimer::singleShot(0, name, [edit = name] { edit->end(false); });
    if (WalkForwardNoticeWanted()) {
      // The walk-forward notice opens 500 ms later as a modal dialog over this one.
      QTimer::singleShot(500, this, [this] {
        WalkForwardNoticeDialog notice(this);
        notice.exec();
      });
    }
    // Centred over the parent's top-level window, or with no reference window when there is no
    // parent.
    CenterWindow(parent ? parent->window() : nullptr, this);
  }
  // Sector references that fell back to all securities are told once the window is up.
  if (!form.openNotices.empty()) {
    // The queued call runs after the constructor returns, once the dialog's event loop is running.
    // The notices are captured by value because form is a local.
    QMetaObject::invokeMethod(
        this,
        [this, notices = form.openNotices] {
          for (const VerifyResult& notice : notices) ShowVerifyResult(this, notice, nullptr, nullptr);
        },
        Qt::QueuedConnection);
  }
}

OneClickSetupDialog::~OneClickSetupDialog() = default;

QWidget* OneClickSetupDialog::GeneralPage() {
  auto* page = new QWidget(tabs);
  page->setObjectName("c398");
  auto* grid = new QGridLayout(page);
  // The date captions follow the same day-first or month-first order that DayFirstDates gives the
  // date edits.
  const std::string order = DayFirstDates ? "DD/MM/YYYY" : "MM/DD/YYYY";
  start = DateField(page, kOneClickStartItem);
  end = DateField(page, kOneClickEndItem);
  auto* dates = new QGroupBox("Evaluation Period", page);
  auto* dateForm = new QFormLayout(dates);
  dateForm->addRow(Text("Start Date (" + order + "):"), start);
  dateForm->addRow(Text("End Date (" + order + "):"), end);
  const DateInt first = FirstPriceDate.load();
  const DateInt last = LastPriceDate.load();
  // A first or last price date of 0 leaves its side of " - " blank.
  dateForm->addRow("Available Dates:",
                   new QLabel(Text((first ? FormatDateInt(DayFirstDates ? 1 : 0, first) : std::string()) + " - " +
                                   (last ? FormatDateInt(DayFirstDates ? 1 : 0, last) : std::string())),
                              dates));
  grid->addWidget(dates, 0, 0, 1, 2);

  autoSearch = Named(new QComboBox(page), 1188);
  // Each item's data is the AutoSearch ident. Form and RecountCombinations read it back with
  // currentData.
  for (const AutoSearchChoice& choice : autoSearches_) autoSearch->addItem(Text(choice.name), choice.ident);
  auto* searchForm = new QFormLayout;
  searchForm->addRow("AutoSearch:", autoSearch);
  grid->addLayout(searchForm, 1, 0, 1, 2);

  auto* objectives = new QGroupBox("Search Objectives", page);
  auto* sideBox = new QVBoxLayout(objectives);
  // Index 0 is long, 1 is short and 2 is either, matching the values of v.ls in Fill and Form.
  const char* sideTexts[3] = {"Long Positions Only", "Short Positions Only", "Either Long or Short Positions"};
  const int sideControls[3] = {1414, 1415, 1638};
  for (int i = 0; i < 3; ++i) {
    sides[i] = Named(new QRadioButton(sideTexts[i], objectives), sideControls[i]);
    sideBox->addWidget(sides[i]);
    // Connected to clicked, not toggled, so setChecked calls in Fill don't recount. Fill recounts
    // once at its end through SectorsChanged.
    connect(sides[i], &QRadioButton::clicked, this, &OneClickSetupDialog::RecountCombinations);
  }
  sides[0]->setChecked(true);
  grid->addWidget(objectives, 2, 0);

  auto* portfolio = new QGroupBox("Maximum Portfolio Size", page);
  auto* portfolioForm = new QFormLayout(portfolio);
  portSize = Named(new QComboBox(portfolio), 1655);
  portSizeMulti = Named(new QComboBox(portfolio), 1656);
  // Item index n shows n+1, and the stored size is the index itself. A stored 4 shows "5", and
  // Fill clamps stored values to 0..19.
  for (int n = 1; n <= 20; ++n) {
    portSize->addItem(QString::number(n));
    portSizeMulti->addItem(QString::number(n));
  }
  portSize->setCurrentIndex(4);
  portSizeMulti->setCurrentIndex(4);
  portfolioForm->addRow("Strategies:", portSize);
  portfolioForm->addRow("Multi-System:", portSizeMulti);
  grid->addWidget(portfolio, 2, 1);

  auto* multi = new QGroupBox("Multi-System", page);
  auto* multiForm = new QFormLayout(multi);
  createMulti = Named(new QCheckBox("Create Multi-System", multi), 1643);
  // The box is hidden and checked, and Form always writes domulti = 1 whatever its state.
  createMulti->setChecked(true);
  createMulti->hide();
  symbolReuse = Named(new QCheckBox("Allow Multiple Purchase of Symbols Across Systems", multi), 1249);
  maxStrategies = Named(new QSpinBox(multi), kOneClickMaxStrategiesItem);
  maxStrategies->setRange(0, 999);
  maxPositions = Named(new QSpinBox(multi), kOneClickMaxPositionsItem);
  maxPositions->setRange(0, 20);
  multiForm->addRow(symbolReuse);
  multiForm->addRow("Number of Strategies:", maxStrategies);
  multiForm->addRow("Maximum Open Positions Per Strategy:", maxPositions);
  grid->addWidget(multi, 3, 0, 1, 2);

  useFirst = Named(new QCheckBox("Use First Trade", page), 1040);
  useLast = Named(new QCheckBox("Use Last Trade", page), 1041);
  benchmark = Named(new QLineEdit(page), kOneClickBenchmarkItem);
  benchmark->setMaxLength(15);
  lookup = Named(new QPushButton("Lookup", page), 1779);
  connect(lookup, &QPushButton::clicked, this, [this] { SymbolSelectionDialog(this, benchmark).exec(); });
  clearResults = Named(new QPushButton("Clear Results", page), kOneClickClearResultsItem);
  connect(clearResults, &QPushButton::clicked, this, &OneClickSetupDialog::ClearResults);
  auto* row = new QHBoxLayout;
  row->addWidget(useFirst);
  row->addWidget(useLast);
  row->addStretch(1);
  row->addWidget(new QLabel("Benchmark:", page));
  row->addWidget(benchmark);
  row->addWidget(lookup);
  grid->addLayout(row, 4, 0, 1, 2);
  auto* clearRow = new QHBoxLayout;
  clearRow->addStretch(1);
  clearRow->addWidget(clearResults);
  grid->addLayout(clearRow, 5, 0, 1, 2);
  // The empty row 6 takes all spare height, so the groups above stay packed at the top.
  grid->setRowStretch(6, 1);

  // Unlike the side radios, this also fires when Fill sets the index. EnterWalkForwardMode blocks
  // it while it rebuilds the combo.
  connect(autoSearch, &QComboBox::currentIndexChanged, this, &OneClickSetupDialog::RecountCombinations);
  // The evaluation period changes the number of periods in the statistics, so either date edit
  // recomputes them.
  connect(start, &DateEdit::DateChanged, this, &OneClickSetupDialog::RecomputeStatistics);
  connect(end, &DateEdit::DateChanged, this, &OneClickSetupDialog::RecomputeStatistics);
  return page;
}

QWidget* OneClickSetupDialog::AlternatePage() {
  auto* page = new QWidget(tabs);
  page->setObjectName("c548");
  auto* outer = new QVBoxLayout(page);
  auto* group = new QGroupBox("Alternate Data Analysis", page);
  auto* grid = new QGridLayout(group);
  std::vector<SectorRecord> sectorRows;
  {
    // The database lock is held only while the sectors are listed, not while the widgets are
    // built.
    DatabaseLockGuard lock;
    sectorRows = ListSectors();
  }
  std::vector<std::string> sectorNames;
  for (const SectorRecord& sector : sectorRows) sectorNames.emplace_back(sector.grp_name);
  for (int n = 1; n <= 10; ++n) {
    AlternateRow& row = alternate[n - 1];
    // Rows are numbered 1 to 10. Each sector combo's number is 1188 + n, so 1189 to 1198, just
    // after the main AutoSearch's 1188.
    row.use = Named(new QCheckBox(QString("#%1").arg(n), group), AlternateDataCheckItem(n));
    row.start = DateField(group, AlternateDataStartItem(n));
    row.end = DateField(group, AlternateDataEndItem(n));
    row.sector = Named(new QComboBox(group), 1188 + n);
    // Index 0 is all securities. Form stores an empty sector name for it, and Fill maps an empty
    // or unknown name back to index 0.
    row.sector->addItem(Text(std::string(kOneClickAllSecurities)));
    for (const std::string& sector : sectorNames) row.sector->addItem(Text(sector));
    grid->addWidget(row.use, n - 1, 0);
    grid->addWidget(new QLabel("Start:", group), n - 1, 1);
    grid->addWidget(row.start, n - 1, 2);
    grid->addWidget(new QLabel("End:", group), n - 1, 3);
    grid->addWidget(row.end, n - 1, 4);
    grid->addWidget(new QLabel("Sector:", group), n - 1, 5);
    grid->addWidget(row.sector, n - 1, 6);
    grid->setColumnStretch(6, 1);
    // The lambda captures the row by reference. That is sound because the row is an element of the
    // member array alternate, not a loop local.
    auto enable = [&row] {
      const bool on = row.use->isChecked();
      row.start->setEnabled(on);
      row.end->setEnabled(on);
      row.sector->setEnabled(on);
    };
    connect(row.use, &QCheckBox::toggled, this, enable);
    // Sets the starting enabled state, since toggled fires only on a later change.
    enable();
  }
  outer->addWidget(group);
  outer->addStretch(1);
  return page;
}

QWidget* OneClickSetupDialog::ResultsPage() {
  auto* page = new QWidget(tabs);
  page->setObjectName("c410");
  auto* box = new QVBoxLayout(page);
  keepAll = Named(new QCheckBox("Keep All Individual Combination Results", page), 1659);
  archive = Named(new QCheckBox("Archive Multi-Systems as Score Progresses", page), 1660);
  refresh = Named(new QCheckBox("Automatically Refresh Combinations Listing Upon Changes", page), 1421);
  runAnalysis = Named(new QCheckBox("Automatically Run Detailed Analysis on Latest Multi-System", page), 1251);
  sendEmail = Named(new QCheckBox("Send Email Notification of Enhancements", page), 1661);
  address = Named(new QLineEdit(page), kOneClickAddressItem);
  address->setMaxLength(254);
  useTermination = Named(new QCheckBox("Use Automated Termination", page), 1839);
  terminationHours = NumberEdit(page, kOneClickTermHoursItem, 3);
  // This default is overwritten by Fill with the stored hours.
  terminationHours->setText("48");
  terminationAnalysis = Named(new QCheckBox("Run and open Detailed Analysis upon automated termination.", page), 1249);
  for (QWidget* w : {static_cast<QWidget*>(keepAll), static_cast<QWidget*>(archive), static_cast<QWidget*>(refresh),
                     static_cast<QWidget*>(runAnalysis), static_cast<QWidget*>(sendEmail)}) {
    box->addWidget(w);
  }
  auto* addressRow = new QHBoxLayout;
  addressRow->addSpacing(ScaleForDpiX(20));
  addressRow->addWidget(new QLabel("Address:", page));
  addressRow->addWidget(address, 1);
  box->addLayout(addressRow);
  box->addWidget(useTermination);
  auto* hoursRow = new QHBoxLayout;
  hoursRow->addSpacing(ScaleForDpiX(20));
  hoursRow->addWidget(new QLabel("Automatically terminate search after", page));
  hoursRow->addWidget(terminationHours);
  hoursRow->addWidget(new QLabel("hours without an enhancement.", page));
  hoursRow->addStretch(1);
  box->addLayout(hoursRow);
  auto* analysisRow = new QHBoxLayout;
  analysisRow->addSpacing(ScaleForDpiX(20));
  analysisRow->addWidget(terminationAnalysis);
  box->addLayout(analysisRow);
  box->addStretch(1);
  connect(sendEmail, &QCheckBox::toggled, this, &OneClickSetupDialog::EnableResults);
  connect(useTermination, &QCheckBox::toggled, this, &OneClickSetupDialog::EnableResults);
  // Sets the starting enabled state of the address and termination controls.
  EnableResults();
  return page;
}

QWidget* OneClickSetupDialog::SectorsPage() {
  auto* page = new QWidget(tabs);
  page->setObjectName("c399");
  auto* box = new QVBoxLayout(page);
  anySectors = Named(new QRadioButton("Any Sectors", page), 1646);
  selectedSectors = Named(new QRadioButton("Selected Sectors", page), 1647);
  anySectors->setChecked(true);
  auto* radios = new QHBoxLayout;
  radios->addWidget(anySectors);
  radios->addWidget(selectedSectors);
  radios->addStretch(1);
  box->addLayout(radios);
  sectors = Named(new QListWidget(page), 1612);
  // Extended selection lets Check and Uncheck act on several selected rows at once.
  sectors->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The delegate reads the "Any Sectors" radio itself so it can paint the whole list greyed.
  sectors->setItemDelegate(new SectorCheckItemDelegate(sectors, anySectors));
  sectors->setUniformItemSizes(true);
  box->addWidget(sectors, 1);
  auto* buttons = new QHBoxLayout;
  const char* texts[4] = {"Check", "Uncheck", "Check All", "Uncheck All"};
  const int controls[4] = {1160, 1161, 1264, 1265};
  for (int i = 0; i < 4; ++i) {
    sectorButtons[i] = Named(new QPushButton(texts[i], page), controls[i]);
    buttons->addWidget(sectorButtons[i]);
    connect(sectorButtons[i], &QPushButton::clicked, this, [this, i] {
      // Buttons 0 and 1 check or uncheck the selected rows. Buttons 2 and 3 do the same for every
      // row.
      const bool check = i == 0 || i == 2;
      const bool all = i >= 2;
      for (int r = 0; r < sectors->count(); ++r) {
        QListWidgetItem* item = sectors->item(r);
        if (all || item->isSelected()) item->setData(kSectorCheckedRole, check);
      }
      SectorsChanged();
    });
  }
  buttons->addStretch(1);
  box->addLayout(buttons);
  // A double-click flips one row's check, but does nothing while "Any Sectors" is on.
  connect(sectors, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    if (anySectors->isChecked()) return;
    item->setData(kSectorCheckedRole, !item->data(kSectorCheckedRole).toBool());
    SectorsChanged();
  });
  // The two radios are exclusive, so this toggled signal fires on a switch either way and covers
  // both.
  connect(anySectors, &QRadioButton::toggled, this, [this] {
    EnableSectors();
    SectorsChanged();
  });
  return page;
}

QWidget* OneClickSetupDialog::OptimizationPage() {
  auto* page = new QWidget(tabs);
  page->setObjectName("c407");
  auto* box = new QVBoxLayout(page);
  optimize = Named(new QCheckBox("Enable Optimization", page), 1249);
  // This check is stored inverted: checked saves acconly = 0.
  rejectedToo = Named(new QCheckBox("Allow Optimization of Rejected Strategies", page), 1250);
  acceptedFirst = Named(new QCheckBox("Optimize Accepted Strategies First", page), 1672);
  optimizeEvery = NumberEdit(page, kOneClickOptEveryItem, 5);
  box->addWidget(optimize);
  auto* everyRow = new QHBoxLayout;
  everyRow->addWidget(new QLabel("Run optimization after every", page));
  everyRow->addWidget(optimizeEvery);
  everyRow->addWidget(new QLabel("combinations.", page));
  everyRow->addStretch(1);
  box->addLayout(everyRow);
  box->addWidget(rejectedToo);
  auto* firstRow = new QHBoxLayout;
  firstRow->addSpacing(ScaleForDpiX(20));
  firstRow->addWidget(acceptedFirst);
  box->addLayout(firstRow);

  auto* parameters = new QGroupBox(page);
  auto* parameterForm = new QFormLayout(parameters);
  parameterOpt = Named(new QCheckBox("Enable Parameter Optimization", parameters), 1662);
  parameterCount = NumberEdit(parameters, kOneClickNumOpt1Item, 3);
  parameterRuns = NumberEdit(parameters, kOneClickCombOpt1Item, 4);
  parameterForm->addRow(parameterOpt);
  parameterForm->addRow("Number of Combinations to Optimize:", parameterCount);
  parameterForm->addRow("Number of Optimization Combinations:", parameterRuns);
  box->addWidget(parameters);

  auto* rules = new QGroupBox(page);
  auto* ruleForm = new QFormLayout(rules);
  ruleOpt = Named(new QCheckBox("Enable New Trading Rules Optimization", rules), 1665);
  ruleAutoSearch = Named(new QComboBox(rules), 1669);
  for (const AutoSearchChoice& choice : autoSearches_) ruleAutoSearch->addItem(Text(choice.name), choice.ident);
  ruleCount = NumberEdit(rules, kOneClickNumOpt2Item, 3);
  ruleRuns = NumberEdit(rules, kOneClickCombOpt2Item, 4);
  ruleForm->addRow(ruleOpt);
  ruleForm->addRow("AutoSearch Setup for Optimization:", ruleAutoSearch);
  ruleForm->addRow("Number of Combinations to Optimize:", ruleCount);
  ruleForm->addRow("Number of Optimization Combinations:", ruleRuns);
  box->addWidget(rules);
  box->addStretch(1);
  // These four checks decide which of the page's other controls are enabled.
  for (QCheckBox* check : {optimize, rejectedToo, parameterOpt, ruleOpt}) {
    connect(check, &QCheckBox::toggled, this, &OneClickSetupDialog::EnableOptimization);
  }
  return page;
}

QWidget* OneClickSetupDialog::DynamicPage() {
  auto* page = new QWidget(tabs);
  page->setObjectName("c408");
  auto* grid = new QGridLayout(page);
  useDynamic = Named(new QCheckBox("Use Dynamic Trading Strategies", page), 1687);
  grid->addWidget(useDynamic, 0, 0, 1, 2);

  // The boxes create frequencyDays and the other dynamic controls, so they must be built before
  // the connect below uses frequencyDays.
  grid->addWidget(DynamicFrequencyBox(page), 1, 0);
  grid->addWidget(DynamicTimesBox(page), 1, 1);
  grid->addWidget(DynamicPeriodsBox(page), 2, 0);
  grid->addWidget(DynamicStatisticsBox(page), 2, 1);

  exitPrior = Named(new QCheckBox("Automatically Exit Positions at End of Period", page), 1249);
  adjustAlternate = Named(
      new QCheckBox("Force Alternate Data Evaluations to Use Same Evaluation Periods as Main Search", page), 1250);
  protectAlternate = Named(
      new QCheckBox("Protect Alternate Data Evaluations From Having Evaluation Periods Beyond Main Search Period",
                    page),
      1251);
  grid->addWidget(exitPrior, 3, 0, 1, 2);
  grid->addWidget(adjustAlternate, 4, 0, 1, 2);
  grid->addWidget(protectAlternate, 5, 0, 1, 2);
  grid->setRowStretch(6, 1);
  connect(useDynamic, &QCheckBox::toggled, this, &OneClickSetupDialog::EnableDynamic);
  connect(frequencyDays, &QLineEdit::textChanged, this, &OneClickSetupDialog::RecomputeStatistics);
  return page;
}

// The frequency of new strategies: daily, weekly, monthly, yearly or every custom number of
// days.
QGroupBox* OneClickSetupDialog::DynamicFrequencyBox(QWidget* page) {
  auto* frequencyBox = new QGroupBox("Frequency of New Strategies", page);
  auto* frequencyLayout = new QVBoxLayout(frequencyBox);
  const char* texts[5] = {"Daily", "Weekly (Monday)", "Monthly (First Day of Month)", "Yearly (January 1st)",
                          "Custom"};
  // Index 4 is Custom. Only Custom enables the number-of-days edit.
  const int controls[5] = {1674, 1675, 1676, 1677, 1252};
  for (int i = 0; i < 5; ++i) {
    frequency[i] = Named(new QRadioButton(texts[i], frequencyBox), controls[i]);
    frequencyLayout->addWidget(frequency[i]);
    // A frequency change alters the period count and the enabled state of the custom days edit.
    connect(frequency[i], &QRadioButton::clicked, this, [this] {
      RecomputeStatistics();
      EnableDynamic();
    });
  }
  frequencyDays = NumberEdit(frequencyBox, kOneClickFreqDaysItem, 4);
  auto* daysRow = new QHBoxLayout;
  daysRow->addSpacing(ScaleForDpiX(20));
  daysRow->addWidget(new QLabel("Number of Days:", frequencyBox));
  daysRow->addWidget(frequencyDays);
  daysRow->addStretch(1);
  frequencyLayout->addLayout(daysRow);
  return frequencyBox;
}

// The search time of the initial period and of the normal periods.
QGroupBox* OneClickSetupDialog::DynamicTimesBox(QWidget* page) {
  auto* times = new QGroupBox("Search Time", page);
  auto* timeGrid = new QGridLayout(times);
  const int initialControls[3] = {kOneClickInitDayItem, kOneClickInitHourItem, kOneClickInitMinItem};
  const int normalControls[3] = {kOneClickSearchDayItem, kOneClickSearchHourItem, kOneClickSearchMinItem};
  const char* units[3] = {"Days:", "Hours:", "Min:"};
  timeGrid->addWidget(new QLabel("Search Time Initial Period", times), 0, 0, 1, 6);
  timeGrid->addWidget(new QLabel("Search Time Normal Periods", times), 2, 0, 1, 6);
  // Unit labels go in even columns and edits in odd columns: the initial period in row 1, the
  // normal periods in row 3.
  for (int i = 0; i < 3; ++i) {
    initial[i] = NumberEdit(times, initialControls[i], 2);
    normal[i] = NumberEdit(times, normalControls[i], 2);
    timeGrid->addWidget(new QLabel(units[i], times), 1, 2 * i);
    timeGrid->addWidget(initial[i], 1, 2 * i + 1);
    timeGrid->addWidget(new QLabel(units[i], times), 3, 2 * i);
    timeGrid->addWidget(normal[i], 3, 2 * i + 1);
    connect(initial[i], &QLineEdit::textChanged, this, &OneClickSetupDialog::RecomputeStatistics);
    connect(normal[i], &QLineEdit::textChanged, this, &OneClickSetupDialog::RecomputeStatistics);
  }
  return times;
}

// Whether prior strategies are kept, and a cumulative or rolling evaluation period.
QGroupBox* OneClickSetupDialog::DynamicPeriodsBox(QWidget* page) {
  auto* periods = new QGroupBox("Strategies and Evaluation Period", page);
  auto* periodLayout = new QGridLayout(periods);
  keepPrior = Named(new QRadioButton("Keep Prior Period Strategies if Effective", periods), 1679);
  deletePrior = Named(new QRadioButton("Always Delete Prior Period Strategies", periods), 1678);
  // Each button group makes its pair exclusive on its own. Without them, all four radios share one
  // parent and would behave as a single exclusive set.
  auto* priorGroup = new QButtonGroup(periods);
  priorGroup->addButton(keepPrior);
  priorGroup->addButton(deletePrior);
  cumulative = Named(new QRadioButton("Cumulative Evaluation Period", periods), 1684);
  rolling = Named(new QRadioButton("Rolling Evaluation Period", periods), 1685);
  auto* rollGroup = new QButtonGroup(periods);
  rollGroup->addButton(cumulative);
  rollGroup->addButton(rolling);
  rollingDays = NumberEdit(periods, kOneClickRollDaysItem, 4);
  leadUpExcluded = NumberEdit(periods, kOneClickRollBuffItem, 3);
  periodLayout->addWidget(keepPrior, 0, 0, 1, 2);
  periodLayout->addWidget(deletePrior, 1, 0, 1, 2);
  periodLayout->addWidget(cumulative, 2, 0, 1, 2);
  periodLayout->addWidget(rolling, 3, 0, 1, 2);
  periodLayout->addWidget(new QLabel("Days in Rolling Period:", periods), 4, 0);
  periodLayout->addWidget(rollingDays, 4, 1);
  periodLayout->addWidget(new QLabel("Exclude Lead-Up Days:", periods), 5, 0);
  periodLayout->addWidget(leadUpExcluded, 5, 1);
  for (QRadioButton* radio : {keepPrior, deletePrior, cumulative, rolling}) {
    connect(radio, &QRadioButton::clicked, this, &OneClickSetupDialog::EnableDynamic);
  }
  return periods;
}

// The estimates of the search: combinations, their rate, the periods and the time to complete.
QGroupBox* OneClickSetupDialog::DynamicStatisticsBox(QWidget* page) {
  auto* stats = new QGroupBox("Statistics", page);
  auto* statsForm = new QFormLayout(stats);
  // The count starts at "0". RecountCombinations replaces it with the estimate text.
  possible = Named(new QLabel("0", stats), 1911);
  // This edit is typed into, but SectorsChanged overwrites it with its own estimate.
  secondsPerCombination = NumberEdit(stats, 1912, 6);
  connect(secondsPerCombination, &QLineEdit::textChanged, this, &OneClickSetupDialog::RecomputeStatistics);
  // The seven labels are filled in the order perMinute, perPeriod, sampling, periods, days, hours,
  // minutes by RecomputeStatistics.
  const int statControls[7] = {1913, 1914, 1915, 1919, 1916, 1917, 1918};
  for (int i = 0; i < 7; ++i) statistics[i] = Named(new QLabel(stats), statControls[i]);
  statsForm->addRow("Possible Combinations:", possible);
  statsForm->addRow("Est. Seconds Per Combination:", secondsPerCombination);
  statsForm->addRow("Est. Combinations Per Minute:", statistics[0]);
  statsForm->addRow("Est. Combinations Per Period:", statistics[1]);
  statsForm->addRow("Est. Sampling Per Period:", statistics[2]);
  statsForm->addRow("Number of Periods:", statistics[3]);
  auto* completion = new QHBoxLayout;
  // The days, hours and minutes labels share the single "Time For Completion" row.
  for (int i = 4; i < 7; ++i) completion->addWidget(statistics[i]);
  statsForm->addRow("Est. Time For Completion:", completion);
  return stats;
}

QWidget* OneClickSetupDialog::CurveFitPage() {
  auto* page = new QWidget(tabs);
  page->setObjectName("c529");
  auto* box = new QVBoxLayout(page);
  curveFit = Named(new QListWidget(page), 1860);
  curveFit->setItemDelegate(new OnOffItemDelegate(curveFit));
  curveFit->setUniformItemSizes(true);
  // Every row starts Off until RefreshCurveFit sets its state.
  for (const std::string& item : CurveFitProtectionItems()) {
    auto* row = new QListWidgetItem(Text(item), curveFit);
    row->setData(kOnOffRole, 0);
  }
  box->addWidget(curveFit, 1);
  return page;
}

void OneClickSetupDialog::Fill(const OneClickForm& form) {
  const OneClickSetup& v = form.values;
  name->setText(Text(form.name));
  // An ls of 2 selects "Either", 1 selects "Short", and any other value selects "Long".
  sides[v.ls == 2 ? 2 : (v.ls == 1 ? 1 : 0)]->setChecked(true);
  SetDay(start, v.begdate);
  SetDay(end, v.enddate);
  portSize->setCurrentIndex(std::clamp<int>(v.portsize, 0, 19));
  portSizeMulti->setCurrentIndex(std::clamp<int>(v.portsizem, 0, 19));
  // An ident missing from the list leaves the combo on its first item. If idents repeat, the last
  // match wins.
  for (size_t i = 0; i < autoSearches_.size(); ++i) {
    if (autoSearches_[i].ident == v.autosearch) autoSearch->setCurrentIndex(static_cast<int>(i));
    if (autoSearches_[i].ident == v.autoopt2) ruleAutoSearch->setCurrentIndex(static_cast<int>(i));
  }
  SetChecked(symbolReuse, v.symreuse);
  maxStrategies->setValue(v.maxstrat);
  maxPositions->setValue(v.maxpos);
  SetChecked(useFirst, v.use_first);
  SetChecked(useLast, v.use_last);
  benchmark->setText(Text(form.benchmark));

  for (int n = 0; n < 10; ++n) {
    const OneClickAlternateRow& row = form.alternate[n];
    alternate[n].use->setChecked(row.use);
    SetDay(alternate[n].start, row.start);
    SetDay(alternate[n].end, row.end);
    // An empty or unknown sector name selects index 0, all securities. A missing sector "Energy"
    // would show as all securities.
    const int found = row.sector.empty() ? 0 : alternate[n].sector->findText(Text(row.sector), Qt::MatchExactly);
    alternate[n].sector->setCurrentIndex(found < 0 ? 0 : found);
  }

  SetChecked(keepAll, v.keepall);
  SetChecked(archive, v.archive);
  SetChecked(refresh, v.refresh);
  SetChecked(runAnalysis, v.runda);
  SetChecked(sendEmail, v.sendemail);
  address->setText(Text(form.address));
  SetChecked(useTermination, v.useterm);
  terminationHours->setText(QString::number(v.termhours));
  SetChecked(terminationAnalysis, v.termopenda);

  // The list is rebuilt from the form's rows, keeping each row's symbol count and check state in
  // item roles.
  sectors->clear();
  for (const OneClickSectorRow& row : form.sectors) {
    auto* item = new QListWidgetItem(Text(row.name), sectors);
    item->setData(kSymbolCountRole, row.symbolCount);
    item->setData(kSectorCheckedRole, row.checked);
  }
  (form.selectedSectors ? selectedSectors : anySectors)->setChecked(true);

  // The rows must be copied in before the pages' Fill calls, which display them.
  strategyRows_ = form.strategyFields;
  multiSystemRows_ = form.multiSystemFields;
  strategyPage->Fill();
  multiSystemPage->Fill();

  SetChecked(optimize, v.doopt);
  // Inverted, like in Form: acconly = 0 checks "Allow Optimization of Rejected Strategies".
  rejectedToo->setChecked(v.acconly == 0);
  SetChecked(acceptedFirst, v.accfirst);
  optimizeEvery->setText(QString::number(v.optevery));
  SetChecked(parameterOpt, v.doopt1);
  parameterCount->setText(QString::number(v.numopt1));
  parameterRuns->setText(QString::number(v.combopt1));
  SetChecked(ruleOpt, v.doopt2);
  ruleCount->setText(QString::number(v.numopt2));
  ruleRuns->setText(QString::number(v.combopt2));

  SetChecked(useDynamic, v.usedynamic);
  // Frequencies 1 to 4 pick their own radio (4 is Custom). Any other value, such as 0 or 7, picks
  // "Daily".
  const int radio = v.freq >= 1 && v.freq <= 4 ? v.freq : 0;
  frequency[radio]->setChecked(true);
  frequencyDays->setText(QString::number(v.freqdays));
  (v.keepprior ? keepPrior : deletePrior)->setChecked(true);
  (v.rolling ? rolling : cumulative)->setChecked(true);
  rollingDays->setText(QString::number(v.rolldays));
  leadUpExcluded->setText(QString::number(v.rollbuff));
  const int32_t initialValues[3] = {v.initday, v.inithour, v.initmin};
  const int32_t normalValues[3] = {v.searchday, v.searchhour, v.searchmin};
  for (int i = 0; i < 3; ++i) {
    initial[i]->setText(QString::number(initialValues[i]));
    normal[i]->setText(QString::number(normalValues[i]));
  }
  SetChecked(exitPrior, v.exitprior);
  SetChecked(adjustAlternate, v.adjustad);
  SetChecked(protectAlternate, v.protectad);

  // The enabled states are set once more after every value is in. SectorsChanged runs last and
  // recomputes the seconds, the combinations and the statistics from the filled controls.
  EnableResults();
  EnableSectors();
  EnableOptimization();
  EnableDynamic();
  SectorsChanged();
}

OneClickForm OneClickSetupDialog::Form() const {
  OneClickForm form;
  form.walkForward = walkForward_;
  form.name = Std(name->text());
  form.benchmark = Std(benchmark->text());
  form.address = Std(address->text());
  OneClickSetup& v = form.values;
  v.ls = sides[2]->isChecked() ? 2 : (sides[1]->isChecked() ? 1 : 0);
  v.begdate = ReadDay(start);
  v.enddate = ReadDay(end);
  // An empty combo has index -1 and stores AutoSearch 0.
  v.autosearch = autoSearch->currentIndex() < 0 ? 0 : autoSearch->currentData().toInt();
  v.portsize = portSize->currentIndex();
  v.portsizem = portSizeMulti->currentIndex();
  // Always 1, matching the hidden, always-checked "Create Multi-System" box.
  v.domulti = 1;
  v.symreuse = Flag(symbolReuse);
  v.maxstrat = maxStrategies->value();
  v.maxpos = maxPositions->value();
  v.use_first = Flag(useFirst);
  v.use_last = Flag(useLast);
  for (int n = 0; n < 10; ++n) {
    const AlternateRow& row = alternate[n];
    // Index 0, all securities, is stored as an empty sector name.
    form.alternate[n] = {row.use->isChecked(), ReadDay(row.start), ReadDay(row.end),
                         row.sector->currentIndex() > 0 ? Std(row.sector->currentText()) : std::string()};
  }
  v.keepall = Flag(keepAll);
  v.archive = Flag(archive);
  v.refresh = Flag(refresh);
  v.runda = Flag(runAnalysis);
  v.sendemail = Flag(sendEmail);
  v.useterm = Flag(useTermination);
  // Through Number, text that is no number, such as an empty edit, is stored as 0.
  v.termhours = Number(terminationHours);
  v.termopenda = Flag(terminationAnalysis);
  form.selectedSectors = selectedSectors->isChecked();
  for (int r = 0; r < sectors->count(); ++r) {
    const QListWidgetItem* item = sectors->item(r);
    form.sectors.push_back(
        {Std(item->text()), item->data(kSymbolCountRole).toInt(), item->data(kSectorCheckedRole).toBool()});
  }
  form.strategyFields = strategyRows_;
  form.multiSystemFields = multiSystemRows_;
  v.doopt = Flag(optimize);
  // Inverted: an unchecked "Allow Optimization of Rejected Strategies" stores acconly = 1.
  v.acconly = rejectedToo->isChecked() ? 0 : 1;
  v.accfirst = Flag(acceptedFirst);
  v.optevery = Number(optimizeEvery);
  v.doopt1 = Flag(parameterOpt);
  v.numopt1 = Number(parameterCount);
  v.combopt1 = Number(parameterRuns);
  v.doopt2 = Flag(ruleOpt);
  v.autoopt2 = ruleAutoSearch->currentIndex() < 0 ? 0 : ruleAutoSearch->currentData().toInt();
  v.numopt2 = Number(ruleCount);
  v.combopt2 = Number(ruleRuns);
  v.usedynamic = Flag(useDynamic);
  // Starts at 4 and keeps it only if none of the first four radios is checked. Custom therefore
  // stores 4 and "Weekly" stores 1.
  v.freq = 4;
  for (int i = 0; i < 4; ++i) {
    if (frequency[i]->isChecked()) v.freq = i;
  }
  v.freqdays = Number(frequencyDays);
  v.keepprior = Flag(keepPrior);
  v.rolling = Flag(rolling);
  v.rolldays = Number(rollingDays);
  v.rollbuff = Number(leadUpExcluded);
  v.initday = Number(initial[0]);
  v.inithour = Number(initial[1]);
  v.initmin = Number(initial[2]);
  v.searchday = Number(normal[0]);
  v.searchhour = Number(normal[1]);
  v.searchmin = Number(normal[2]);
  v.exitprior = Flag(exitPrior);
  v.adjustad = Flag(adjustAlternate);
  v.protectad = Flag(protectAlternate);
  return form;
}

void OneClickSetupDialog::EnableResults() {
  address->setEnabled(sendEmail->isChecked());
  terminationHours->setEnabled(useTermination->isChecked());
  terminationAnalysis->setEnabled(useTermination->isChecked());
}

void OneClickSetupDialog::EnableSectors() {
  const bool selected = !anySectors->isChecked();
  sectors->setEnabled(selected);
  // Only "Check All" and "Uncheck All" are switched here. "Check" and "Uncheck" keep their state.
  sectorButtons[2]->setEnabled(selected);
  sectorButtons[3]->setEnabled(selected);
  // The list's base colour becomes the button colour under "Any Sectors", matching the grey that
  // the delegate paints.
  QPalette palette = sectors->palette();
  palette.setColor(QPalette::Base, selected ? QApplication::palette().color(QPalette::Base)
                                            : QApplication::palette().color(QPalette::Button));
  sectors->setPalette(palette);
  // Repaints so the delegate redraws every row in the new state.
  sectors->viewport()->update();
}

void OneClickSetupDialog::EnableOptimization() {
  const bool on = optimize->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(optimizeEvery), static_cast<QWidget*>(rejectedToo),
                     static_cast<QWidget*>(parameterOpt), static_cast<QWidget*>(ruleOpt)}) {
    w->setEnabled(on);
  }
  // "Optimize Accepted Strategies First" applies only while rejected strategies may also be
  // optimized.
  acceptedFirst->setEnabled(on && rejectedToo->isChecked());
  parameterCount->setEnabled(on && parameterOpt->isChecked());
  parameterRuns->setEnabled(on && parameterOpt->isChecked());
  for (QWidget* w : {static_cast<QWidget*>(ruleAutoSearch), static_cast<QWidget*>(ruleCount),
                     static_cast<QWidget*>(ruleRuns)}) {
    w->setEnabled(on && ruleOpt->isChecked());
  }
}

void OneClickSetupDialog::EnableDynamic() {
  const bool on = useDynamic->isChecked();
  // Walks every widget on the Dynamic Strategies tab. Group boxes and labels are skipped so they
  // never grey out, and the "Use Dynamic" check itself stays enabled so it can be turned back on.
  QWidget* page = tabs->widget(kOneClickDynamicTab);
  for (QWidget* w : page->findChildren<QWidget*>()) {
    if (w == useDynamic || w->inherits("QGroupBox") || w->inherits("QLabel")) continue;
    w->setEnabled(on);
  }
  // These two edits are then limited further: the days edit needs Custom and the rolling-days edit
  // needs a rolling period.
  frequencyDays->setEnabled(on && frequency[4]->isChecked());
  rollingDays->setEnabled(on && rolling->isChecked());
}

void OneClickSetupDialog::SectorsChanged() {
  // The check states live in item data, which the view doesn't watch, so the list is repainted
  // here.
  sectors->viewport()->update();
  std::vector<OneClickSectorRow> rows;
  for (int r = 0; r < sectors->count(); ++r) {
    const QListWidgetItem* item = sectors->item(r);
    rows.push_back({Std(item->text()), item->data(kSymbolCountRole).toInt(), item->data(kSectorCheckedRole).toBool()});
  }
  // Setting this text can fire textChanged and recompute the statistics. RecountCombinations then
  // recomputes them again with the new combination count.
  secondsPerCombination->setText(
      QString::number(EstimateSecondsPerCombination(rows, anySectors->isChecked(), securityCount_)));
  RecountCombinations();
}

void OneClickSetupDialog::RecountCombinations() {
  std::vector<OneClickSectorRow> rows;
  for (int r = 0; r < sectors->count(); ++r) {
    // Only each row's check state matters for counting. The name and symbol count are left empty.
    rows.push_back({{}, 0, sectors->item(r)->data(kSectorCheckedRole).toBool()});
  }
  const int count = CountSectorsInPlay(rows, anySectors->isChecked());
  const int side = sides[2]->isChecked() ? 2 : (sides[1]->isChecked() ? 1 : 0);
  const int32_t ident = autoSearch->currentIndex() < 0 ? 0 : autoSearch->currentData().toInt();
  // A walk-forward search runs over the values of its one strategy's variables.
  possible->setText(Text(walkForward_ ? WalkForwardCombinationsText(*walkForward_)
                                      : PossibleCombinationsText(EstimateAutoSearchCombinations(ident, side, count))));
  RecomputeStatistics();
}

void OneClickSetupDialog::RecomputeStatistics() {
  // statistics[6] is the last label DynamicStatisticsBox creates. Earlier signals that arrive
  // before it exists return here.
  if (!statistics[6]) return;  // the pages are still being built
  OneClickStatisticsInput in;
  in.secondsText = Std(secondsPerCombination->text());
  in.combinationsText = Std(possible->text());
  in.initDay = Std(initial[0]->text());
  in.initHour = Std(initial[1]->text());
  in.initMin = Std(initial[2]->text());
  in.searchDay = Std(normal[0]->text());
  in.searchHour = Std(normal[1]->text());
  in.searchMin = Std(normal[2]->text());
  in.freqDaysText = Std(frequencyDays->text());
  in.start = ReadDay(start);
  in.end = ReadDay(end);
  in.kind = 0;
  // kind is the index of the checked frequency radio, 0 to 4, with Custom as 4, the same numbering
  // Form stores.
  for (int i = 0; i < 5; ++i) {
    if (frequency[i]->isChecked()) in.kind = i;
  }
  const OneClickStatistics s = ComputeOneClickStatistics(in);
  // The order matches the statistics labels built in DynamicStatisticsBox.
  const std::string texts[7] = {s.perMinute, s.perPeriod, s.sampling, s.periods, s.days, s.hours, s.minutes};
  for (int i = 0; i < 7; ++i) statistics[i]->setText(Text(texts[i]));
}

void OneClickSetupDialog::RefreshCurveFit() {
  std::vector<std::string> items;
  for (int r = 0; r < curveFit->count(); ++r) items.push_back(Std(curveFit->item(r)->text()));
  // One state is returned per curve-fit row, in row order, from the Strategy Performance rows, the
  // trade settings and "Use Last Trade".
  const std::vector<int> states =
      CurveFitProtectionStates(items, strategyRows_, CurrentTradeSettings.RemoveBestWorstTrades, useLast->isChecked());
  for (int r = 0; r < curveFit->count(); ++r) curveFit->item(r)->setData(kOnOffRole, states[r]);
}

void OneClickSetupDialog::ClearResults() {
  // Results exist only for a stored setup, so a new one or a template does nothing.
  if (!editing_) return;
  // A refusal is shown and stops the clear. The user must also answer Yes to the question that
  // follows.
  if (ShowVerifyResult(this, ClearResultsRefusal(editing_->ident), nullptr, nullptr) != 0) return;
  const VerifyResult question = ClearResultsQuestion();
  if (ShowMessageBox(this, question.text, question.caption, question.icon) != IDYES) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ClearOneClickResults(this, *editing_, &strategyRows_);
  QApplication::restoreOverrideCursor();
  // The strategy page is refilled from the cleared rows and keeps its selected row.
  strategyPage->Fill(strategyPage->SelectedRow());
}

// The AutoSearch setup of a walk-forward search is made on OK; the pages already show the
// request's values (OpenOneClickForm).
void OneClickSetupDialog::EnterWalkForwardMode() {
  {
    // The blocker stops clear and addItem from triggering RecountCombinations on a half-built
    // combo. SectorsChanged below recounts once at the end.
    const QSignalBlocker quiet(autoSearch);
    autoSearch->clear();
    // The entry's data is 0, so Form stores AutoSearch 0 for a walk-forward setup.
    autoSearch->addItem(kWalkForwardAutoSearchEntry, 0);
    autoSearch->setCurrentIndex(0);
  }
  autoSearch->setEnabled(false);
  SectorsChanged();
}

// The checks get the first and last price days and the trade settings' lead-up days.
OneClickLimits OneClickSetupDialog::Limits() const {
  return {DateIntToDayNumber(FirstPriceDate.load()), DateIntToDayNumber(LastPriceDate.load()),
          CurrentTradeSettings.LeadUpDays};
}

void OneClickSetupDialog::accept() {
  // The values on screen reach the records before the checks and the save.
  strategyPage->StoreShown();
  multiSystemPage->StoreShown();
  // Form is read only after both field pages have stored their shown values.
  const OneClickForm form = Form();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  int fieldRow = -1;
  // On a field error, fieldRow receives the row of the offending evaluation field, and the
  // refusal's tab tells which list it is in.
  const VerifyResult refusal = CheckOneClickForm(form, editing_.get(), Limits(), stored_.get(), &fieldRow);
  QApplication::restoreOverrideCursor();
  auto show = [this](const VerifyResult& result) {
    // A negative tab searches the whole dialog for the focus control. The name edit is matched
    // directly because it is on no tab page.
    QWidget* page = result.tab >= 0 ? tabs->widget(result.tab) : this;
    QWidget* focus = result.focus == kOneClickNameItem
                         ? name
                         : (page ? page->findChild<QWidget*>(QString("c%1").arg(result.focus)) : nullptr);
    ShowVerifyResult(this, result, tabs, focus);
  };
  if (refusal.Shown()) {
    // Selects the offending row in the Strategy or Multi-System list before the message appears.
    if (fieldRow >= 0) {
      (refusal.tab == kOneClickStrategyTab ? strategyFields : multiSystemFields)->setCurrentRow(fieldRow);
    }
    show(refusal);
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  VerifyResult notice;
  // stored_ receives the stored record, and notice may carry a message for after a successful
  // store.
  const VerifyResult failure = StoreOneClickForm(this, form, editing_.get(), stored_.get(), &notice);
  QApplication::restoreOverrideCursor();
  if (failure.Shown()) {
    // A new setup stored before the failure is edited from now on, so OK stores it again.
    if (!editing_ && stored_->ident != 0) {
      OneClickSetup again{};
      std::string error;
      if (ReadOneClickSetup(nullptr, stored_->ident, &again, &error) == 0) {
        editing_ = std::make_unique<OneClickSetup>(again);
        name->setEnabled(false);
        strategyPage->SetSetupIdent(again.ident);
      }
    }
    show(failure);
    return;
  }
  if (notice.Shown()) ShowVerifyResult(this, notice, nullptr, nullptr);
  // The dialog closes only after a full successful store. Every refusal or failure returns above
  // with the dialog still open.
  QDialog::accept();
}

}  // namespace mv
