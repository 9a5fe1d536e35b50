/*
 * Runs the calculation builder and two smaller formula dialogs. A display choice selects a
 * catalogue list. Selecting an entry describes its formula and lays out the parameter rows; each
 * row is a text field with a Builder button, a short list or a wide list. Every edit rebuilds the
 * preview. OK builds the text, saves the controls into the BuilderState so the builder can reopen
 * as it was left, and delivers the text to the target widget. A row's Builder button opens a
 * nested builder through the shared BuilderChain. The `filling_` flag mutes the change handlers
 * while the code sets controls itself. The parameter shifts dialog shows a request's entry and
 * exit strings shifted by a step count, and the custom formula viewer shows a record's script
 * read-only.
 */
#include "setups/ui/CalculationBuilderDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStringListModel>
#include <QTimer>
#include <QVBoxLayout>

#include "core/AppState.h"
#include "core/DpiScale.h"
#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "core/ui/TwoColumnDelegate.h"
#include "formula/ui/FormulaEdit.h"
#include "setups/SetupWalkThrough.h"

namespace mv {
namespace {

// Q and S convert between std::string and QString, which Qt does through UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// The delay before the one-time tip, so that it shows over the builder once it is drawn.
constexpr int kTipDelayMs = 500;

// Hides and disables together, so a hidden row control cannot take focus. A null widget is skipped
// because only the first list rows have the two combo boxes.
void ShowControl(QWidget* widget, bool shown) {
  if (!widget) return;
  widget->setVisible(shown);
  widget->setEnabled(shown);
}

// Replaces the selection of a formula field as one undoable edit.
void ReplaceSelection(QWidget* target, const QString& text) {
  // insertPlainText and insert both replace the current selection. A target of any other widget
  // type gets nothing.
  if (auto* plain = qobject_cast<QPlainTextEdit*>(target)) {
    plain->insertPlainText(text);
  } else if (auto* line = qobject_cast<QLineEdit*>(target)) {
    line->insert(text);
  }
}

}  // namespace

// The controls are connected before the state is restored or the list is filled, so every setter
// below runs under `filling_` to keep the handlers from clearing fields or refilling twice.
CalculationBuilderDialog::CalculationBuilderDialog(QWidget* parent, BuilderState* state, BuilderChain* chain)
    : QDialog(parent), state_(state), chain_(chain) {
  setObjectName("calculation-builder");
  setWindowTitle("Calculation Builder");
  QGridLayout* top = BuildCatalogue();
  QGroupBox* parameters = BuildParameters();
  QHBoxLayout* buttons = BuildButtons();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addWidget(parameters);
  layout->addLayout(buttons);
  ConnectControls();

  if (state_->hasSavedState) {
    RestoreSavedState();
  } else {
    // Without the guard, the display handler would clear the fields and fill the list, and
    // FillList would then fill it a second time.
    filling_ = true;
    display->setCurrentIndex(kDisplayFormulas);
    filling_ = false;
    FillList();
  }
  // Neither restore path updates the title or the preview, so this call makes them match the first
  // selection.
  Refresh();

  // When the lesson reaches the builder at step 6, it moves on to step 7 over this dialog.
  if (SetupLessonRuns(kCalculationBuilderLesson) && SetupWalkThroughStep() == 6) SetupWalkThroughShowStep(7, this);
  // The tip is only scheduled outside startup. TipPending reports true while this single-shot
  // timer is still waiting.
  if (StartupInProgress.load() == 0) {
    tipTimer_ = new QTimer(this);
    tipTimer_->setSingleShot(true);
    connect(tipTimer_, &QTimer::timeout, this, [this] { SetupShowOneTimeTip(kCalculationBuilderTip, this); });
    tipTimer_->start(kTipDelayMs);
  }
  resize(880, 520);
}

// The display choice, the catalogue list, the selection's name and format, and the calculation
// as it stands.
QGridLayout* CalculationBuilderDialog::BuildCatalogue() {
  auto* top = new QGridLayout;
  top->addWidget(new QLabel("Display:", this), 0, 0);
  display = new QComboBox(this);
  display->setObjectName("c1018");
  // The choices offered depend on whether operators are allowed. The selected index is what
  // FillList, ShowSelection and the other methods pass on.
  for (const std::string& choice : BuilderDisplayChoices(state_->allowOperators != 0)) display->addItem(Q(choice));
  top->addWidget(display, 0, 1);
  list = new QListWidget(this);
  list->setObjectName("c1044");
  top->addWidget(list, 1, 0, 4, 2);
  top->addWidget(new QLabel("Selection:", this), 1, 2, Qt::AlignTop);
  selection = new QLabel(this);
  selection->setObjectName("c1719");
  top->addWidget(selection, 1, 3, Qt::AlignTop);
  top->addWidget(new QLabel("Format:", this), 2, 2, Qt::AlignTop);
  format = new QLabel(this);
  format->setObjectName("c1453");
  format->setWordWrap(true);
  top->addWidget(format, 2, 3, Qt::AlignTop);
  auto* previewBox = new QGroupBox("Current Calcuation", this);
  auto* previewLayout = new QVBoxLayout(previewBox);
  preview = new QLabel(previewBox);
  preview->setObjectName("c1317");
  preview->setWordWrap(true);
  preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
  previewLayout->addWidget(preview);
  top->addWidget(previewBox, 3, 2, 2, 2);
  top->setColumnStretch(3, 1);
  return top;
}

// The parameter rows: a label, a field, the lists of the first rows and a Builder button each.
QGroupBox* CalculationBuilderDialog::BuildParameters() {
  auto* parameters = new QGroupBox("Parameters", this);
  auto* grid = new QGridLayout(parameters);
  // The rows fill two blocks of five. For example, r = 7 goes to grid row 2 with its label in
  // column 5, its cell in column 6 and its button in column 7. Rows 0 to 4 use columns 0 to 2, and
  // column 4 is the gap between the blocks.
  for (int r = 0; r < kBuilderRows; ++r) {
    Row& row = rows[static_cast<size_t>(r)];
    const int gridRow = r % 5;
    const int column = r < 5 ? 0 : 5;
    row.label = new QLabel(parameters);
    row.label->setObjectName(QString("rowLabel%1").arg(r + 1));
    row.field = new QLineEdit(parameters);
    row.field->setObjectName(QString("rowField%1").arg(r + 1));
    row.builder = new QPushButton("Builder", parameters);
    row.builder->setObjectName(QString("rowBuilder%1").arg(r + 1));
    grid->addWidget(row.label, gridRow, column);
    auto* cell = new QHBoxLayout;
    cell->addWidget(row.field, 1);
    // Only rows below kBuilderListRows get the two combo boxes. On the other rows they stay null,
    // which is why ShowControl, RestoreSavedState and accept check them.
    if (r < kBuilderListRows) {
      row.shortList = new QComboBox(parameters);
      row.shortList->setObjectName(QString("rowShortList%1").arg(r + 1));
      row.wideList = new QComboBox(parameters);
      row.wideList->setObjectName(QString("rowWideList%1").arg(r + 1));
      row.wideModel = new QStringListModel(row.wideList);
      row.wideList->setModel(row.wideModel);
      // Items 15 pixels high; the part after the tab at 80 pixels (both at 96 dots per inch).
      row.wideList->setItemDelegate(new TwoColumnDelegate(4, ScaleForDpiX(80), 0, row.wideList, ScaleForDpiY(15)));
      row.wideList->setMinimumContentsLength(28);
      cell->addWidget(row.shortList, 1);
      cell->addWidget(row.wideList, 2);
      // List changes only refresh the preview. Refresh returns at once while `filling_` is set.
      connect(row.shortList, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
      connect(row.wideList, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
    }
    grid->addLayout(cell, gridRow, column + 1);
    grid->addWidget(row.builder, gridRow, column + 2);
    connect(row.field, &QLineEdit::textChanged, this, [this] { Refresh(); });
    // `r` is captured by value, so each Builder button opens the nested builder of its own row.
    connect(row.builder, &QPushButton::clicked, this, [this, r] { OpenNested(r); });
  }
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(6, 1);
  grid->setColumnMinimumWidth(4, 12);
  return parameters;
}

// Help For Selection, OK, Cancel and Help.
QHBoxLayout* CalculationBuilderDialog::BuildButtons() {
  okButton = new QPushButton("OK", this);
  okButton->setObjectName("okButton");
  okButton->setDefault(true);
  cancelButton = new QPushButton("Cancel", this);
  cancelButton->setObjectName("cancelButton");
  helpButton = new QPushButton("&Help", this);
  helpButton->setObjectName("helpButton");
  selectionHelpButton = new QPushButton("&Help For Selection", this);
  selectionHelpButton->setObjectName("selectionHelpButton");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(selectionHelpButton);
  buttons->addStretch();
  for (QPushButton* b : {okButton, cancelButton, helpButton}) buttons->addWidget(b);
  return buttons;
}

void CalculationBuilderDialog::ConnectControls() {
  connect(okButton, &QPushButton::clicked, this, &CalculationBuilderDialog::accept);
  connect(cancelButton, &QPushButton::clicked, this, &CalculationBuilderDialog::reject);
  connect(helpButton, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kBuilderHelpTopic); });
  connect(selectionHelpButton, &QPushButton::clicked, this, &CalculationBuilderDialog::HelpForSelection);
  // A new display clears the typed fields and the nested links of the old formula before loading
  // the new list.
  connect(display, &QComboBox::currentIndexChanged, this, [this] {
    if (filling_) return;
    ClearFields();
    FillList();
    Refresh();
  });
  connect(list, &QListWidget::currentRowChanged, this, [this] {
    // The scroll runs before the `filling_` check, so a row chosen by FillList or by a restore is
    // still centred.
    if (list->currentItem()) list->scrollToItem(list->currentItem(), QAbstractItemView::PositionAtCenter);
    if (filling_) return;
    ClearFields();
    ShowSelection();
    Refresh();
  });
}

bool CalculationBuilderDialog::TipPending() const { return tipTimer_ && tipTimer_->isActive(); }

// Returns a default-constructed entry when there is no current row or the row is past the cached
// entries.
BuilderListEntry CalculationBuilderDialog::SelectedEntry() const {
  const int row = list->currentRow();
  if (row < 0 || static_cast<size_t>(row) >= entries_.size()) return {};
  return entries_[static_cast<size_t>(row)];
}

// Row 0 is selected under `filling_` so the row handler does not clear the fields. ShowSelection
// then runs once, explicitly. With no entries there is no current row, and the selection shows a
// default entry.
void CalculationBuilderDialog::FillList() {
  filling_ = true;
  list->clear();
  entries_ = BuilderListEntries(display->currentIndex(), state_->topLevel != 0);
  for (const BuilderListEntry& entry : entries_) list->addItem(Q(entry.text));
  if (!entries_.empty()) list->setCurrentRow(0);
  filling_ = false;
  ShowSelection();
}

void CalculationBuilderDialog::ShowSelection() {
  const BuilderListEntry entry = SelectedEntry();
  selection->setText(Q(entry.text));
  formula_ = BuilderFormula{};
  const int shown = display->currentIndex();
  // For standard values and operators, the format text comes from the fixed tables at the entry's
  // itemData. A negative itemData is clamped to position 0.
  if (shown == kDisplayStandardValues || shown == kDisplayOperators) {
    const size_t position = static_cast<size_t>(std::max(entry.itemData, 0));
    format->setText(shown == kDisplayStandardValues ? kBuilderStandardValues[position].value
                                                    : kBuilderOperators[position].value);
  } else if (list->currentRow() >= 0) {
    // If the formula cannot be described, it falls back to an empty BuilderFormula, so no
    // parameter row is shown for it.
    if (DescribeBuilderFormula(entry, formula_) != 0) formula_ = BuilderFormula{};
    format->setText(Q(BuilderFormatText(formula_)));
  } else {
    format->clear();
  }
  filling_ = true;
  for (int r = 0; r < kBuilderRows; ++r) {
    Row& row = rows[static_cast<size_t>(r)];
    // Only the formulas display lays out parameter rows; on any other display every row is hidden.
    // The layouts are cached for RowValues.
    const BuilderRowLayout layout =
        shown == kDisplayFormulas ? BuilderRowFor(formula_, r) : BuilderRowLayout{};
    layouts_[static_cast<size_t>(r)] = layout;
    const bool used = layout.kind != BuilderRowKind::None;
    ShowControl(row.label, used);
    row.label->setText(Q(layout.label));
    ShowControl(row.field, layout.kind == BuilderRowKind::TextField);
    ShowControl(row.builder, layout.kind == BuilderRowKind::TextField && layout.builderButton);
    ShowControl(row.shortList, layout.kind == BuilderRowKind::ShortList);
    ShowControl(row.wideList, layout.kind == BuilderRowKind::WideList);
    // A wide field is made twice as wide as the wide list's size hint. Only rows that have a wide
    // list can be widened this way.
    if (layout.kind == BuilderRowKind::TextField && row.wideList) {
      row.field->setMinimumWidth(layout.wideField ? row.wideList->sizeHint().width() * 2 : 0);
    }
    if (layout.kind == BuilderRowKind::ShortList) {
      row.shortList->clear();
      for (const std::string& choice : layout.choices) row.shortList->addItem(Q(choice));
      row.shortList->setCurrentIndex(0);
    } else if (layout.kind == BuilderRowKind::WideList) {
      // Filling the symbol list can take a while, so a wait cursor covers it and is restored right
      // after.
      if (layout.wideList == WideListKind::Symbols) QApplication::setOverrideCursor(Qt::WaitCursor);
      QStringList texts;
      for (const std::string& text : BuilderWideListEntries(layout.wideList)) texts << Q(text);
      row.wideModel->setStringList(texts);
      // An empty list has no current item (-1). RowValues then reports hasSelection as false.
      row.wideList->setCurrentIndex(texts.isEmpty() ? -1 : 0);
      if (layout.wideList == WideListKind::Symbols) QApplication::restoreOverrideCursor();
    }
  }
  filling_ = false;
}

// Drops each row's link to its nested builder, so the next Builder click appends a fresh nested
// state through the chain.
void CalculationBuilderDialog::ClearFields() {
  filling_ = true;
  for (int r = 0; r < kBuilderRows; ++r) {
    Row& row = rows[static_cast<size_t>(r)];
    row.field->clear();
    row.nested = nullptr;
  }
  filling_ = false;
}

// Gives one value per formula parameter, capped at the number of rows. A text row points at its
// nested builder's built text when it has one.
std::vector<BuilderRowValue> CalculationBuilderDialog::RowValues() const {
  std::vector<BuilderRowValue> values;
  for (size_t r = 0; r < formula_.params.size() && r < rows.size(); ++r) {
    const Row& row = rows[r];
    BuilderRowValue value;
    value.kind = layouts_[r].kind;
    switch (value.kind) {
      case BuilderRowKind::TextField:
        value.text = S(row.field->text());
        value.builderButton = layouts_[r].builderButton;
        value.nested = row.nested ? &row.nested->builtText : nullptr;
        break;
      case BuilderRowKind::ShortList:
        value.text = S(row.shortList->currentText());
        break;
      case BuilderRowKind::WideList:
        value.hasSelection = row.wideList->currentIndex() >= 0;
        value.text = S(row.wideList->currentText());
        break;
      case BuilderRowKind::None:
        break;
    }
    values.push_back(value);
  }
  return values;
}

// The title follows the selection even when there is no row. With no row, the preview is cleared
// instead of built.
void CalculationBuilderDialog::Refresh() {
  if (filling_) return;
  const BuilderListEntry entry = SelectedEntry();
  setWindowTitle(Q("Calculation Builder: " + entry.text));
  if (list->currentRow() < 0) {
    preview->clear();
    return;
  }
  preview->setText(Q(BuilderPreviewText(display->currentIndex(), entry, formula_, RowValues())));
}

// Restores in stages. First the display and the list, then the list row, then ShowSelection, which
// fills every row's lists with their defaults. Only after that are the saved values written over
// them. The kind codes are those written by accept: 1 short list, 2 wide list, 3 text field.
void CalculationBuilderDialog::RestoreSavedState() {
  filling_ = true;
  display->setCurrentIndex(state_->displayIndex);
  filling_ = false;
  FillList();
  filling_ = true;
  list->setCurrentRow(state_->listIndex);
  filling_ = false;
  ShowSelection();
  filling_ = true;
  for (size_t r = 0; r < rows.size(); ++r) {
    Row& row = rows[r];
    switch (state_->rowKind[r]) {
      case 2:
        if (row.wideList) row.wideList->setCurrentIndex(state_->rowListIndex[r]);
        break;
      case 1:
        if (row.shortList) row.shortList->setCurrentIndex(state_->rowListIndex[r]);
        break;
      case 3:
        row.field->setText(Q(state_->rowText[r]));
        row.nested = state_->rowNested[r];
        break;
      default:
        break;
    }
  }
  filling_ = false;
}

// Reuses the row's nested state, or appends a new one to the chain aimed at this row's field. The
// row keeps the state only if the nested builder is accepted; after a cancel, a newly appended
// state is not linked.
void CalculationBuilderDialog::OpenNested(int r) {
  Row& row = rows[static_cast<size_t>(r)];
  BuilderState* nested = row.nested;
  if (!nested) nested = chain_->AppendNested(*state_, this, row.field);
  CalculationBuilderDialog dialog(this, nested, chain_);
  if (dialog.exec() == QDialog::Accepted) row.nested = nested;
  Refresh();
}

// A positive topic opens its help page and 0 means no help at all. Any other value treats the
// entry as a custom formula. A record whose type is nonzero is shown in the viewer; a type of 0
// gets the general custom formula help.
void CalculationBuilderDialog::HelpForSelection() {
  const BuilderListEntry entry = SelectedEntry();
  const int topic = BuilderSelectionHelpTopic(display->currentIndex(), entry.itemData);
  if (topic > 0) {
    ShowHelpTopic(this, topic);
    return;
  }
  if (topic == 0) return;  // a formula without a help page
  auto record = std::make_unique<CustomFormulaRecord>();
  if (ReadBuilderCustomFormula(entry.text, *record) != 0) return;
  if (record->type != 0) {
    ViewCustomFormulaDialog(this, *record).exec();
  } else {
    ShowHelpTopic(this, kCustomFormulaHelpTopic);
  }
}

// A top-level builder replaces the selection in the formula field. A nested builder writes into
// the parent row's line edit and disables it, so the text is changed only through its Builder
// button.
void CalculationBuilderDialog::Deliver(const std::string& text) {
  auto* target = static_cast<QWidget*>(state_->target);
  if (!target) return;
  if (state_->topLevel) {
    ReplaceSelection(target, Q(text));
  } else if (auto* field = qobject_cast<QLineEdit*>(target)) {
    field->setEnabled(false);
    field->setText(Q(NestedFieldText(text)));
  }
}

// During the lesson, the gate checks the display, the entry and the first row's text; if it fails,
// the step is shown again and the dialog stays open.
void CalculationBuilderDialog::accept() {
  const BuilderListEntry entry = SelectedEntry();
  const int shown = display->currentIndex();
  if (SetupLessonRuns(kCalculationBuilderLesson) &&
      !BuilderGateAllows(shown, entry.itemData, S(rows[0].field->text()))) {
    SetupWalkThroughReshowStep();
    return;
  }
  if (list->currentRow() < 0) return;
  BuilderOptions options;
  options.allowVariables = state_->allowVariables != 0;
  options.skipValueChecks = state_->skipValueChecks != 0;
  const BuilderOutcome outcome = BuildBuilderText(shown, entry, formula_, RowValues(), options);
  // On a failed build, the message is shown only if it has text, and the field of the row at
  // fault, if any, gets the focus.
  if (!outcome.Passed()) {
    if (outcome.message.Shown()) {
      ShowMessageBox(this, outcome.message.text, outcome.message.caption, MB_OK | outcome.message.icon);
    }
    if (outcome.row >= 0) rows[static_cast<size_t>(outcome.row)].field->setFocus();
    return;
  }
  // Saving the built text and the control state lets OpenNested reuse this state and
  // RestoreSavedState rebuild the dialog next time.
  state_->builtText = outcome.text;
  state_->displayIndex = shown;
  state_->listIndex = list->currentRow();
  state_->hasSavedState = 1;
  for (size_t r = 0; r < rows.size(); ++r) {
    const Row& row = rows[r];
    state_->rowKind[r] = 0;
    state_->rowListIndex[r] = 0;
    state_->rowText[r].clear();
    state_->rowNested[r] = nullptr;
    // A hidden label marks an unused row, so it keeps kind 0 and empty values.
    if (row.label->isHidden()) continue;
    if (row.wideList && !row.wideList->isHidden()) {
      state_->rowKind[r] = 2;
      state_->rowListIndex[r] = row.wideList->currentIndex();
    } else if (row.shortList && !row.shortList->isHidden()) {
      state_->rowKind[r] = 1;
      state_->rowListIndex[r] = row.shortList->currentIndex();
    } else if (!row.field->isHidden()) {
      state_->rowKind[r] = 3;
      // The saved text is cut to kBuilderRowTextLimit bytes of the UTF-8 string.
      state_->rowText[r] = S(row.field->text()).substr(0, kBuilderRowTextLimit);
      state_->rowNested[r] = row.nested;
    }
  }
  // The text is delivered before the dialog closes. The focus is then handed back to the target
  // field.
  Deliver(outcome.text);
  QDialog::accept();
  if (auto* target = static_cast<QWidget*>(state_->target)) target->setFocus();
}

// During the lesson, cancelling ends the walk-through. The user must confirm first unless the
// program is closing; answering No keeps the builder open.
void CalculationBuilderDialog::reject() {
  if (SetupLessonRuns(kCalculationBuilderLesson)) {
    if (ProgramClosing.load() == 0) {
      const int answer = ShowMessageBox(this, "This will terminate the Interactive Walk-Through.  Is this what you want to do?",
                                        "Confirm Cancel", MB_YESNO | MB_ICONQUESTION);
      if (answer != IDYES) return;
    }
    SetupWalkThroughEnd();
  }
  QDialog::reject();
}

// The chain lives only for this call, so every nested state it hands out ends with the top-level
// dialog. The result is always 0.
int OpenCalculationBuilder(QWidget* owner, QWidget* target, int allowOperators, int allowVariables,
                           int skipValueChecks) {
  BuilderChain chain;
  BuilderState* state = chain.Start(owner, target, allowOperators != 0, allowVariables != 0, skipValueChecks != 0);
  CalculationBuilderDialog dialog(owner, state, &chain);
  dialog.exec();
  return 0;
}

// Converts the field kind into the three permission flags and opens the builder with them.
int OpenCalculationBuilder(QWidget* owner, QWidget* target, BuilderField field) {
  const BuilderFlags flags = BuilderFlagsFor(field);
  return OpenCalculationBuilder(owner, target, flags.allowOperators, flags.allowVariables, flags.skipValueChecks);
}

ParameterShiftsDialog::ParameterShiftsDialog(QWidget* parent, ParameterShiftRequest& request)
    : QDialog(parent), request_(request) {
  setObjectName("parameter-shifts");
  setWindowTitle("Set Parameter Shifts");
  auto* layout = new QVBoxLayout(this);
  auto* stepsRow = new QHBoxLayout;
  stepsRow->addWidget(new QLabel("Parameter Shift Steps:", this));
  steps = new QSpinBox(this);
  steps->setObjectName("c1508");
  // Typing in the spin box's text is blocked, so every change is one arrow step inside the allowed
  // range, and each step fires StepsChanged.
  steps->setRange(kMinShiftSteps, kMaxShiftSteps);
  // Typed entries are not taken: the steps change only through the arrows.
  steps->setKeyboardTracking(false);
  if (auto* text = steps->findChild<QLineEdit*>()) text->setReadOnly(true);
  stepsRow->addWidget(steps);
  stepsRow->addStretch();
  layout->addLayout(stepsRow);
  layout->addWidget(new QLabel("Entry String", this));
  entry = new FormulaEdit(this, 1019, 1);
  entry->setObjectName("c1019");
  layout->addWidget(entry, 1);
  layout->addWidget(new QLabel("Exit String", this));
  exit = new FormulaEdit(this, 1020, 1);
  exit->setObjectName("c1020");
  layout->addWidget(exit, 1);
  for (FormulaEdit* edit : {entry, exit}) edit->setReadOnly(true);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  continueButton = new QPushButton("Continue", this);
  continueButton->setObjectName("okButton");
  continueButton->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("cancelButton");
  auto* help = new QPushButton("&Help", this);
  help->setObjectName("helpButton");
  for (QPushButton* b : {continueButton, cancel, help}) buttons->addWidget(b);
  layout->addLayout(buttons);
  connect(continueButton, &QPushButton::clicked, this, &ParameterShiftsDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kParameterShiftsHelpTopic); });

  // The dialog opens on the unshifted strings. The request itself stays unchanged until Continue.
  const ShiftedStrings opening = UnshiftedStrings(request_);
  entry->SetStoredText(opening.entry);
  exit->SetStoredText(opening.exit);
  connect(steps, &QSpinBox::valueChanged, this, &ParameterShiftsDialog::StepsChanged);
  resize(640, 460);
}

// Each value is computed from the request and the absolute step count, not from the text shown. If
// the shift is refused, a warning is shown and the previous strings stay, while the spin box keeps
// its new value.
void ParameterShiftsDialog::StepsChanged(int value) {
  const ShiftedStrings shifted = ShiftRequestStrings(request_, value);
  if (!shifted.show) {
    ShowMessageBox(this, shifted.message, shifted.caption, MB_OK | MB_ICONWARNING);
    return;
  }
  entry->SetStoredText(shifted.entry);
  exit->SetStoredText(shifted.exit);
}

// Writes the strings as shown back into the caller's request. Cancel leaves the request untouched.
void ParameterShiftsDialog::accept() {
  request_.entry = entry->StoredText();
  request_.exit = exit->StoredText();
  QDialog::accept();
}

ViewCustomFormulaDialog::ViewCustomFormulaDialog(QWidget* parent, const CustomFormulaRecord& record)
    : QDialog(parent) {
  setObjectName("view-custom-formula");
  setWindowTitle("View Custom Formula");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Formula Script", this));
  // The script is shown for reading only; the dialog has no way to save it.
  script = new FormulaEdit(this, 1554, 2);
  script->setObjectName("c1554");
  script->setReadOnly(true);
  script->SetStoredText(record.script);
  layout->addWidget(script, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* close = new QPushButton("Close", this);
  close->setObjectName("cancelButton");
  auto* help = new QPushButton("&Help", this);
  help->setObjectName("helpButton");
  buttons->addWidget(close);
  buttons->addWidget(help);
  layout->addLayout(buttons);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kViewCustomFormulaHelpTopic); });
  resize(560, 420);
}

}  // namespace mv
