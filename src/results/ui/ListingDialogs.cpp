/*
 * Builds the Results Listing's dialogs: Customize Results Listing, Result Comments and Flags, and
 * the read-only combination views. Each dialog copies a form struct onto its widgets and reads
 * them back into a copy of that struct through Form(). Checks and storage are done by the form
 * functions (ApplyCustomizeForm, CommentsConfirmText, the Load…View calls); the dialogs show
 * refusals and move the focus. The Customize dialog also takes part in the setup walk-through: on
 * open it may show the lesson's next step, it holds OK until the lesson accepts, and it ends the
 * lesson on a confirmed Cancel. CombinationPagesWidget holds the General, Rank Selection and Order
 * Types tabs, which the view dialog refills for each system or period.
 */
#include "results/ui/ListingDialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/AppState.h"
#include "core/DpiScale.h"
#include "core/HelpTopic.h"
#include "core/Keywords.h"
#include "core/MessageBox.h"
#include "core/ui/DialogHelpers.h"
#include "core/ui/TwoColumnDelegate.h"
#include "prices/ui/DialogBoxes.h"
#include "setups/SetupWalkThrough.h"

namespace mv {

namespace {

// Help topics passed to ShowHelpTopic, one per dialog or view kind.
constexpr int kCustomizeHelp = 10273, kCommentsHelp = 10234;
constexpr int kViewHelp = 10301, kMultiSystemHelp = 10302, kDynamicHelp = 10320;
constexpr int kCustomizeIcon = 289;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// With autoDefault off, a focused button does not take over Enter, so Enter presses only the
// button made default (OK in the Customize dialog).
QPushButton* Button(const char* text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoDefault(false);
  return button;
}

// The item height of the owner-drawn lists: 15 units at the screen's dpi.
int ItemHeight() { return ScaleForDpiY(15); }

}  // namespace

// ---- Customize Results Listing ----

CustomizeListingDialog::CustomizeListingDialog(QWidget* parent, ListingState& state) : QDialog(parent), state_(state) {
  // Widgets are built first and filled only at the end from OpenCustomizeForm. This way Show sees
  // every widget, including the filter rows whose enabled state it sets.
  setObjectName("customizeListing");
  setWindowTitle("Customize Results Listing");
  auto* layout = new QVBoxLayout(this);

  auto* top = new QHBoxLayout;
  auto* choose = new QGroupBox("Results Selection", this);
  auto* chooseLayout = new QGridLayout(choose);
  // names and objects are indexed by the kSelect value itself, not by screen position, so their
  // order must follow those constants; `order` only decides where each button sits.
  const char* names[6] = {"Strategies", "Strategy Groups", "AutoSearch", "All Results", "Multi-System", "OneClick"};
  const char* objects[6] = {"strategiesButton", "groupsButton",      "autoSearchButton",
                            "allResultsButton", "multiSystemButton", "oneClickButton"};
  // The buttons stand in the order of the dialog: All Results, OneClick, AutoSearch, Strategies,
  // Strategy Groups, Multi-System.
  const int order[6] = {kSelectAllResults, kSelectOneClick, kSelectAutoSearch, kSelectStrategies, kSelectStrategyGroups,
                        kSelectMultiSystem};
  auto* group = new QButtonGroup(this);
  // Slot i places the buttons in two rows of three. selection[] is indexed by kind, and Form()
  // scans kinds 0 to 5, so each kSelect value must lie in that range.
  for (int i = 0; i < 6; ++i) {
    const int kind = order[i];
    selection[kind] = new QRadioButton(names[kind], choose);
    selection[kind]->setObjectName(objects[kind]);
    group->addButton(selection[kind], kind);
    chooseLayout->addWidget(selection[kind], i / 3, i % 3);
  }
  setups = new QComboBox(choose);
  setups->setObjectName("setupCombo");
  setups->setMinimumContentsLength(30);
  // The setup combo spans the whole third row under the buttons.
  chooseLayout->addWidget(setups, 2, 0, 1, 3);
  top->addWidget(choose, 1);
  iconBox_ = new QGroupBox(this);
  // A fixed square for the icon that paintEvent draws.
  iconBox_->setFixedSize(72, 72);
  top->addWidget(iconBox_, 0, Qt::AlignTop);
  layout->addLayout(top);

  auto* where = new QGridLayout;
  where->addWidget(new QLabel("Sector:", this), 0, 0);
  sectors = new QComboBox(this);
  sectors->setObjectName("sectorCombo");
  where->addWidget(sectors, 0, 1, 1, 2);
  auto* sideGroup = new QButtonGroup(this);
  const char* sideTexts[3] = {"Long Position Results Only", "Short Position Results Only",
                              "Long and Short Position Results"};
  const char* sideNames[3] = {"longButton", "shortButton", "bothButton"};
  // The rows show "Long and Short" first, then Long, then Short. sides[] and the button ids stay
  // indexed by the side value kept in the form (0 long, 1 short, 2 both).
  const int sideOrder[3] = {2, 0, 1};
  for (int i = 0; i < 3; ++i) {
    const int side = sideOrder[i];
    sides[side] = new QRadioButton(sideTexts[side], this);
    sides[side]->setObjectName(sideNames[side]);
    sideGroup->addButton(sides[side], side);
    where->addWidget(sides[side], 1 + i, 0, 1, 3);
  }
  where->addWidget(new QLabel("Maximum Results To Display:", this), 4, 0, 1, 2);
  maximum = new QLineEdit(this);
  maximum->setObjectName("maximumEdit");
  // Five characters at most; whether the text is a valid number is ApplyCustomizeForm's check.
  maximum->setMaxLength(5);
  maximum->setMaximumWidth(80);
  where->addWidget(maximum, 4, 2);
  layout->addLayout(where);

  auto* filterBox = new QGroupBox("Filters", this);
  auto* filterLayout = new QGridLayout(filterBox);
  const auto& fields = ListingFilterFields();
  for (int i = 0; i < kListingFilterCount; ++i) {
    FilterRow& row = filters[static_cast<size_t>(i)];
    row.field = new QComboBox(filterBox);
    row.field->setObjectName(QString("filterField%1").arg(i + 1));
    row.field->setItemDelegate(new TwoColumnDelegate(4, 110, 0, row.field, ItemHeight()));
    for (const ListingFilterField& f : fields) {
      // Each item carries its filter field as data. A field of 0 leaves the row's comparison and
      // value disabled (EnableFilter), and Show looks rows up by this data.
      row.field->addItem(f.description.empty() ? Q(f.name) : Q(f.name + "\t" + f.description), f.field);
    }
    // The popup is wider than the combo so that the description column after the tab fits.
    row.field->view()->setMinimumWidth(420);
    row.comparison = new QComboBox(filterBox);
    row.comparison->setObjectName(QString("filterComparison%1").arg(i + 1));
    row.comparison->addItems({"Greater Than", "Less Than", "Equal To"});
    row.value = new QLineEdit(filterBox);
    row.value->setObjectName(QString("filterValue%1").arg(i + 1));
    filterLayout->addWidget(row.field, i, 0);
    filterLayout->addWidget(row.comparison, i, 1);
    filterLayout->addWidget(row.value, i, 2);
    // Choosing another field switches the row's comparison and value on or off at once.
    connect(row.field, &QComboBox::currentIndexChanged, this, [this, i](int) { EnableFilter(i); });
  }
  filterLayout->setColumnStretch(0, 2);
  filterLayout->setColumnStretch(2, 1);
  layout->addWidget(filterBox);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  ok = Button("OK", "okButton", this);
  ok->setDefault(true);
  cancel = Button("Cancel", "cancelButton", this);
  auto* help = Button("&Help", "helpButton", this);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(help);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kCustomizeHelp); });
  // idClicked fires only on user clicks, not on the setChecked calls in Show, so filling the form
  // does not reload the setup list.
  connect(group, &QButtonGroup::idClicked, this, [this](int kind) { ChooseSelection(kind); });

  // form_ keeps the whole opened form. Form() starts from it, so lists the dialog never edits
  // (setups, sectors) pass through unchanged.
  form_ = OpenCustomizeForm(state_);
  Show(form_);
  const int32_t lesson = SetupWalkThroughLesson();
  // A step is shown over this dialog only when a lesson is running and CustomizeLessonNextStep
  // returns a non-zero step.
  if (const int32_t next = CustomizeLessonNextStep(lesson, SetupWalkThroughStep())) SetupWalkThroughShowStep(next, this);
}

void CustomizeListingDialog::Show(const CustomizeForm& form) {
  // form.selection and form.side index the button arrays directly, so they must be 0–5 and 0–2.
  selection[form.selection]->setChecked(true);
  setups->clear();
  for (const ListingChoice& c : form.setups) setups->addItem(Q(c.name), c.ident);
  setups->setCurrentIndex(form.setupIndex);
  sectors->clear();
  for (const ListingChoice& c : form.sectors) sectors->addItem(Q(c.name), c.ident);
  sectors->setCurrentIndex(form.sectorIndex);
  sides[form.side]->setChecked(true);
  for (int i = 0; i < kListingFilterCount; ++i) {
    const CustomizeFilterRow& f = form.filters[static_cast<size_t>(i)];
    FilterRow& row = filters[static_cast<size_t>(i)];
    const int at = row.field->findData(f.field);
    // A stored field that is not in the list falls back to the first item.
    row.field->setCurrentIndex(at >= 0 ? at : 0);
    row.comparison->setCurrentIndex(f.comparison);
    row.value->setText(Q(f.value));
    // Called explicitly because setCurrentIndex emits currentIndexChanged only when the index
    // actually changes.
    EnableFilter(i);
  }
  maximum->setText(Q(form.maximum));
  EnableSelection();
}

void CustomizeListingDialog::ChooseSelection(int kind) {
  // The screen state is read back first, so ChooseCustomizeSelection works from the newly clicked
  // kind and the current entries before it replaces the setup list.
  form_ = Form();
  ChooseCustomizeSelection(form_, kind);
  // Signals of the setup combo stay blocked until the end of the function, while it is cleared and
  // refilled.
  const QSignalBlocker block(setups);
  setups->clear();
  for (const ListingChoice& c : form_.setups) setups->addItem(Q(c.name), c.ident);
  setups->setCurrentIndex(form_.setupIndex);
  // A multi-system selection forces "Long and Short". EnableSelection may then disable the
  // single-side buttons.
  if (kind == kSelectMultiSystem) sides[2]->setChecked(true);
  EnableSelection();
}

void CustomizeListingDialog::EnableSelection() {
  // The enable rules are judged on what is on screen, not on form_.
  const CustomizeForm form = Form();
  sectors->setEnabled(form.SectorEnabled());
  sides[0]->setEnabled(form.SingleSidesEnabled());
  sides[1]->setEnabled(form.SingleSidesEnabled());
  setups->setEnabled(form.SetupEnabled());
}

void CustomizeListingDialog::EnableFilter(int i) {
  FilterRow& row = filters[static_cast<size_t>(i)];
  // Data 0 marks the entry with no field, for example the first item Show falls back to.
  const bool on = row.field->currentData().toInt() != 0;
  row.comparison->setEnabled(on);
  row.value->setEnabled(on);
}

CustomizeForm CustomizeListingDialog::Form() const {
  // A button group with nothing checked leaves form_'s selection or side in place.
  CustomizeForm form = form_;
  for (int kind = 0; kind < 6; ++kind) {
    if (selection[kind]->isChecked()) form.selection = kind;
  }
  form.setupIndex = setups->currentIndex();
  form.sectorIndex = sectors->currentIndex();
  for (int side = 0; side < 3; ++side) {
    if (sides[side]->isChecked()) form.side = side;
  }
  for (int i = 0; i < kListingFilterCount; ++i) {
    const FilterRow& row = filters[static_cast<size_t>(i)];
    form.filters[static_cast<size_t>(i)] = {row.field->currentData().toInt(), row.comparison->currentIndex(),
                                            row.value->text().toStdString()};
  }
  form.maximum = maximum->text().toStdString();
  return form;
}

void CustomizeListingDialog::accept() {
  const CustomizeForm form = Form();
  const int32_t lesson = SetupWalkThroughLesson();
  // During a lesson, an OK that the current step does not accept re-shows the step and keeps the
  // dialog open. Nothing is applied or saved.
  if (lesson != 0 && !CustomizeLessonAccepts(lesson, SetupWalkThroughStep(), form)) {
    SetupWalkThroughReshowStep();
    return;
  }
  ListingState changed = state_;
  // The form is applied to a copy, so a refused form leaves state_ as it was.
  const DialogCheck check = ApplyCustomizeForm(form, changed);
  if (!check.Passed()) {
    ShowCheck(this, check);
    // The refusal's field decides the focus: maximum, setup, or the value edit of the filter row
    // named by CustomizeFilterValueField. Any other field leaves the focus where it is.
    if (check.field == kCustomizeMaximumField) {
      maximum->setFocus();
    } else if (check.field == kCustomizeSetupField) {
      setups->setFocus();
    } else {
      for (int i = 0; i < kListingFilterCount; ++i) {
        if (check.field == CustomizeFilterValueField(i)) filters[static_cast<size_t>(i)].value->setFocus();
      }
    }
    return;
  }
  // The listing state is replaced only after every check passes, and only then are the choices
  // saved as defaults.
  state_ = std::move(changed);
  SaveCustomizeDefaults(form);
  QDialog::accept();
}

void CustomizeListingDialog::reject() {
  // While the program is closing, no question is asked and the lesson is not ended.
  if (SetupWalkThroughLesson() != 0 && !ProgramClosing.load()) {
    // Any answer but Yes keeps the dialog open with the lesson still running.
    if (ShowMessageBox(this, "This will terminate the Interactive Walk-Through.  Is this what you want to do?",
                       "Confirm Cancel", MB_YESNO | MB_ICONQUESTION) != IDYES)
      return;
    SetupWalkThroughEnd();
  }
  // The choices on screen become the next listing's defaults although the block stays.
  SaveCustomizeDefaults(Form());
  QDialog::reject();
}

void CustomizeListingDialog::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  // The icon is drawn after the base paint, so it sits on top inside iconBox_.
  PaintDialogIcon(this, iconBox_, kCustomizeIcon);
}

// ---- Result Comments and Flags ----

ResultCommentsDialog::ResultCommentsDialog(QWidget* parent, const CommentsForm& form) : QDialog(parent), form_(form) {
  setObjectName("resultComments");
  setWindowTitle("Result Comments and Flags");
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel("Combination Identity:", this), 0, 0);
  ident = new QLabel(QString::number(form.ident), this);
  ident->setObjectName("identLabel");
  layout->addWidget(ident, 0, 1, 1, 3);
  layout->addWidget(new QLabel("Comment:", this), 1, 0);
  comment = new QLineEdit(QString::fromStdString(form.comment), this);
  comment->setObjectName("commentEdit");
  // The comment holds 255 characters and each user entry holds one.
  comment->setMaxLength(255);
  comment->setMinimumWidth(380);
  layout->addWidget(comment, 1, 1, 1, 3);
  auto oneCharacter = [this](const std::string& text, const char* name) {
    auto* edit = new QLineEdit(QString::fromStdString(text), this);
    edit->setObjectName(name);
    edit->setMaxLength(1);
    edit->setFixedWidth(40);
    return edit;
  };
  layout->addWidget(new QLabel("User Entry 1:", this), 2, 0);
  user1 = oneCharacter(form.user1, "user1Edit");
  layout->addWidget(user1, 2, 1);
  layout->addWidget(new QLabel("User Entry 2:", this), 3, 0);
  user2 = oneCharacter(form.user2, "user2Edit");
  layout->addWidget(user2, 3, 1);
  nondelete = new QCheckBox("Flag result as non-deletable", this);
  nondelete->setObjectName("nondeleteCheck");
  nondelete->setChecked(form.nondelete);
  // The flag can be shown yet locked, as the form decides.
  nondelete->setEnabled(form.nondeleteEnabled);
  layout->addWidget(nondelete, 4, 0, 1, 4);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  ok = Button("OK", "okButton", this);
  cancel = Button("Cancel", "cancelButton", this);
  auto* help = Button("&Help", "helpButton", this);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(help);
  layout->addLayout(buttons, 5, 0, 1, 4);
  layout->setColumnStretch(3, 1);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kCommentsHelp); });
  (form.focusOnCancel ? static_cast<QWidget*>(cancel) : comment)->setFocus();
}

CommentsForm ResultCommentsDialog::Form() const {
  CommentsForm form = form_;
  // form_'s other fields (ident, selection count, focus choice) are kept; only the edited values
  // are overlaid.
  form.comment = comment->text().toStdString();
  form.user1 = user1->text().toStdString();
  form.user2 = user2->text().toStdString();
  form.nondelete = nondelete->isChecked();
  return form;
}

void ResultCommentsDialog::accept() {
  // CommentsConfirmText turns the selection count into a question, or an empty string for none. No
  // or Cancel keeps the dialog open. accept stores nothing itself; the entries stay in the widgets
  // for Form().
  const std::string question = CommentsConfirmText(form_.selectionCount);
  if (!question.empty() &&
      ShowMessageBox(this, question, "Confirm Settings", MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES)
    return;
  QDialog::accept();
}

// ---- The combination views ----

CombinationPagesWidget::CombinationPagesWidget(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  tabs = new QTabWidget(this);
  tabs->setObjectName("pageTabs");
  layout->addWidget(tabs);
  // Each formula is shown read-only in a FormulaEdit of at least 70 pixels height.
  auto formula = [](QWidget* page, int id, const char* name) {
    auto* edit = new FormulaEdit(page, id, 1);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    edit->setMinimumHeight(70);
    return edit;
  };

  general = new QWidget(tabs);
  auto* g = new QGridLayout(general);
  g->addWidget(new QLabel("Strategy:", general), 0, 0);
  setupName = new QLabel(general);
  setupName->setObjectName("setupName");
  g->addWidget(setupName, 0, 1);
  g->addWidget(new QLabel("Sector:", general), 1, 0);
  sectorName = new QLabel(general);
  sectorName->setObjectName("sectorName");
  g->addWidget(sectorName, 1, 1);
  side = new QLabel(general);
  side->setObjectName("sideLabel");
  g->addWidget(side, 1, 2);
  g->addWidget(new QLabel("Entry String:", general), 2, 0, 1, 3);
  entry = formula(general, 1019, "entryEdit");
  g->addWidget(entry, 3, 0, 1, 3);
  g->addWidget(new QLabel("Exit String:", general), 4, 0, 1, 3);
  exit = formula(general, 1020, "exitEdit");
  g->addWidget(exit, 5, 0, 1, 3);
  useFirst = new QCheckBox("Use First Trade", general);
  useLast = new QCheckBox("Use Last Trade", general);
  multiplePurchase = new QCheckBox("Allow Multiple Purchase of Symbols Across Systems", general);
  // These boxes only display values; the view dialog sets their checks for each system.
  for (QCheckBox* box : {useFirst, useLast, multiplePurchase}) box->setEnabled(false);
  g->addWidget(useFirst, 6, 0);
  g->addWidget(useLast, 6, 1);
  g->addWidget(multiplePurchase, 7, 0, 1, 3);
  // Hidden for a single combination; CombinationViewDialog shows it for the multi-system and
  // dynamic views.
  multiplePurchase->hide();
  g->setColumnStretch(1, 1);
  tabs->addTab(general, "General");

  rank = new QWidget(tabs);
  auto* r = new QGridLayout(rank);
  r->addWidget(new QLabel("Order:", rank), 0, 0);
  rankOrder = new QComboBox(rank);
  rankOrder->setObjectName("rankOrderCombo");
  // Index 1 and index 2 of this list have meanings in Copy(): 1 stores rank order 1, and 2 drops
  // the rank formula.
  for (const char* text : kRankOrderTexts) rankOrder->addItem(text);
  rankOrder->setEnabled(false);
  r->addWidget(rankOrder, 0, 1);
  r->addWidget(new QLabel("Rank Formula:", rank), 1, 0, 1, 2);
  rankFormula = formula(rank, 1317, "rankFormulaEdit");
  r->addWidget(rankFormula, 2, 0, 1, 3);
  r->setColumnStretch(2, 1);
  tabs->addTab(rank, "Rank Selection");

  orders = new QWidget(tabs);
  auto* o = new QGridLayout(orders);
  auto orderCombo = [this](const char* name) {
    auto* combo = new QComboBox(orders);
    combo->setObjectName(name);
    for (const char* text : kOrderKindTexts) combo->addItem(text);
    combo->setEnabled(false);
    return combo;
  };
  o->addWidget(new QLabel("Entry Order:", orders), 0, 0);
  entryOrder = orderCombo("entryOrderCombo");
  o->addWidget(entryOrder, 0, 1);
  entryPrice = formula(orders, 1703, "entryPriceEdit");
  o->addWidget(entryPrice, 1, 0, 1, 3);
  o->addWidget(new QLabel("Exit Order:", orders), 2, 0);
  exitOrder = orderCombo("exitOrderCombo");
  o->addWidget(exitOrder, 2, 1);
  exitPrice = formula(orders, 1702, "exitPriceEdit");
  o->addWidget(exitPrice, 3, 0, 1, 3);
  o->setColumnStretch(2, 1);
  tabs->addTab(orders, "Order Types");
}

void CombinationPagesWidget::Show(const CombinationPages& p) {
  // Only the formulas and combos are set here; the labels and check boxes are filled by the
  // caller.
  entry->SetStoredText(p.entry);
  exit->SetStoredText(p.exit);
  rankOrder->setCurrentIndex(p.rankOrder);
  rankFormula->SetStoredText(p.rankFormula);
  entryOrder->setCurrentIndex(p.entryKind);
  exitOrder->setCurrentIndex(p.exitKind);
  entryPrice->SetStoredText(p.entryPrice);
  exitPrice->SetStoredText(p.exitPrice);
}

StrategyCopy CombinationPagesWidget::Copy() const {
  StrategyCopy copy;
  copy.entryFormula = entry->StoredText();
  copy.exitFormula = exit->StoredText();
  copy.useFirstTrade = useFirst->isChecked() ? 1 : 0;
  copy.useLastTrade = useLast->isChecked() ? 1 : 0;
  // Worked cases: index 2 gives an empty rank formula and rank order 0; index 1 keeps the formula
  // and stores order 1; index 0 keeps the formula and stores 0.
  const bool alphabetical = rankOrder->currentIndex() == 2;
  copy.rankFormula = alphabetical ? std::string() : rankFormula->StoredText();
  // RankByCustomFormulaField decides from the flags and the possibly emptied formula.
  copy.rankByCustomFormula = RankByCustomFormulaField(true, !alphabetical, copy.rankFormula);
  copy.rankOrder = rankOrder->currentIndex() == 1 ? 1 : 0;
  copy.entryOrderType = entryOrder->currentIndex();
  copy.entryPriceFormula = entryPrice->StoredText();
  copy.exitOrderType = exitOrder->currentIndex();
  copy.exitPriceFormula = exitPrice->StoredText();
  return copy;
}

CombinationViewDialog::CombinationViewDialog(QWidget* parent, Kind kind, const CombinationResult& result)
    : QDialog(parent), kind_(kind) {
  const char* titles[3] = {"View Combination", "View Multi-System Combination", "View Dynamic Combination"};
  const char* names[3] = {"viewCombination", "viewMultiSystem", "viewDynamicCombination"};
  const int topics[3] = {kViewHelp, kMultiSystemHelp, kDynamicHelp};
  // The three arrays are indexed by the Kind value, so their order must follow the enum.
  const int k = static_cast<int>(kind);
  setObjectName(names[k]);
  setWindowTitle(titles[k]);
  auto* layout = new QVBoxLayout(this);
  auto* identRow = new QHBoxLayout;
  identRow->addWidget(new QLabel("Combination Identity:", this));
  auto* identLabel = new QLabel(QString::number(result.ident), this);
  identLabel->setObjectName("identLabel");
  identRow->addWidget(identLabel);
  identRow->addStretch(1);
  layout->addLayout(identRow);

  auto* body = new QHBoxLayout;
  // Only the multi-system and dynamic views get the left column; only the dynamic view adds the
  // period list above the systems.
  if (kind != Kind::Single) {
    auto* left = new QVBoxLayout;
    if (kind == Kind::Dynamic) {
      left->addWidget(new QLabel("Periods:", this));
      periods = new QListWidget(this);
      periods->setObjectName("periodList");
      periods->setItemDelegate(new TwoColumnDelegate(ScaleForDpiX(5), ScaleForDpiX(100), 0, periods, ItemHeight()));
      periods->setMaximumWidth(ScaleForDpiX(210));
      left->addWidget(periods);
    }
    left->addWidget(new QLabel("Systems:", this));
    systems = new QListWidget(this);
    systems->setObjectName("systemList");
    systems->setItemDelegate(new TwoColumnDelegate(ScaleForDpiX(5), ScaleForDpiX(41), 0, systems, ItemHeight()));
    systems->setMaximumWidth(ScaleForDpiX(260));
    left->addWidget(systems);
    auto* positions = new QHBoxLayout;
    positions->addWidget(new QLabel("Maximum Positions:", this));
    maxPositions = new QLabel(this);
    maxPositions->setObjectName("maxPositions");
    positions->addWidget(maxPositions);
    positions->addStretch(1);
    left->addLayout(positions);
    body->addLayout(left);
  }
  pages = new CombinationPagesWidget(this);
  body->addWidget(pages, 1);
  layout->addLayout(body, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  close = Button("Close", "closeButton", this);
  auto* help = Button("&Help", "helpButton", this);
  buttons->addWidget(close);
  buttons->addWidget(help);
  layout->addLayout(buttons);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  // The topic is captured by value because `topics` is a local array.
  connect(help, &QPushButton::clicked, this, [this, topic = topics[k]] { ShowHelpTopic(this, topic); });
  // The width grows when the left column is present.
  resize(ScaleForDpiX(kind == Kind::Single ? 560 : 760), ScaleForDpiY(440));

  if (kind == Kind::Single) {
    const CombinationView view = LoadCombinationView(result);
    pages->setupName->setText(Q(view.setupName));
    pages->sectorName->setText(Q(view.sectorName));
    pages->side->setText(view.shortSide ? "Short" : "Long");
    pages->useFirst->setChecked(view.useFirst);
    pages->useLast->setChecked(view.useLast);
    pages->Show(view.pages);
  } else {
    pages->multiplePurchase->show();
    // Connected before the list is filled, so that setCurrentRow(0) below triggers ShowSystem for
    // the first system.
    connect(systems, &QListWidget::currentRowChanged, this, [this](int row) { ShowSystem(row); });
    if (kind == Kind::MultiSystem) {
      MultiSystemView view;
      // loaded_ is true when the loader returns 0. The dialog is still fully built either way, and
      // ShowCombinationView then declines to run it.
      loaded_ = LoadMultiSystemView(result.ident, view) == 0;
      shown_ = std::move(view.systems);
      maxPositions->setText(QString::number(view.maxPositions));
      for (const CombinationSystem& s : shown_) systems->addItem(QString::number(s.priority) + "\t" + Q(s.name));
      if (!shown_.empty()) systems->setCurrentRow(0);
    } else {
      loaded_ = LoadDynamicView(result.ident, result.str_ident, dynamic_) == 0;
      maxPositions->setText(QString::number(dynamic_.maxPositions));
      // Connected before filling, so setCurrentRow(0) calls ShowPeriod(0), which fills the systems
      // and shows the first one.
      connect(periods, &QListWidget::currentRowChanged, this, [this](int row) { ShowPeriod(row); });
      for (const DynamicPeriod& p : dynamic_.periods)
        periods->addItem(Q(DynamicPeriodText(p.begin)) + "\t" + Q(DynamicPeriodText(p.end)));
      if (!dynamic_.periods.empty()) periods->setCurrentRow(0);
    }
  }
  close->setFocus();
}

void CombinationViewDialog::ShowPeriod(int row) {
  // Rejects -1, which a cleared list reports, and any row past the periods.
  if (row < 0 || row >= static_cast<int>(dynamic_.periods.size())) return;
  // The shown systems are those DynamicPeriodSystems picks for the period's begin; shown_ is
  // replaced wholesale.
  shown_ = DynamicPeriodSystems(dynamic_, dynamic_.periods[static_cast<size_t>(row)].begin);
  // With signals blocked, clear and setCurrentRow stay silent, so ShowSystem(0) is called by hand.
  // A period with no systems leaves the previous system's details on the pages.
  const QSignalBlocker block(systems);
  systems->clear();
  for (const CombinationSystem& s : shown_) systems->addItem(QString::number(s.priority) + "\t" + Q(s.name));
  if (!shown_.empty()) {
    systems->setCurrentRow(0);
    ShowSystem(0);
  }
}

void CombinationViewDialog::ShowSystem(int row) {
  // Same guard for the systems list.
  if (row < 0 || row >= static_cast<int>(shown_.size())) return;
  const CombinationSystem& s = shown_[static_cast<size_t>(row)];
  pages->setupName->setText(Q(s.name));
  pages->sectorName->setText(Q(s.sectorName));
  pages->side->setText(s.shortSide ? "Short" : "Long");
  // The box means reuse is allowed, so it shows the inverse of noSymbolReuse.
  pages->multiplePurchase->setChecked(!s.noSymbolReuse);
  pages->useFirst->setChecked(s.useFirst);
  pages->useLast->setChecked(s.useLast);
  pages->Show(s.pages);
}

void ShowCombinationView(QWidget* parent, const ListingRow& row) {
  // The result is kept on the heap for the rest of this function, which outlasts the modal dialog.
  auto result = std::make_unique<CombinationResult>();
  // The row's texts are read before the row is copied into the result.
  ReadListingRowTexts(row);
  CopyRowToResult(row, *result);
  using Kind = CombinationViewDialog::Kind;
  // The dynamic ident is tested first, and a OneClick archive is shown with the multi-system view.
  const Kind kind = IsDynamicSystemIdent(row.str_ident)                                               ? Kind::Dynamic
                    : IsMultiSystemIdent(row.str_ident) || IsOneClickArchiveIdent(row.str_ident) ? Kind::MultiSystem
                                                                                                    : Kind::Single;
  CombinationViewDialog dialog(parent, kind, *result);
  // On a failed load, only the message appears and the dialog is never shown.
  if (!dialog.Loaded()) {
    ShowMessageBox(parent, "Unable to load the requested combination.", "Load Error", MB_OK | MB_ICONWARNING);
    return;
  }
  dialog.exec();
}

}  // namespace mv
