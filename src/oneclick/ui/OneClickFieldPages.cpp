/*
 * Builds the two evaluation-field pages of the OneClick setup, the dialog that names and defines
 * one field, and that dialog's field finder. An EvalFieldsPage edits the host's vector of
 * OneClickField in place: the list mirrors the vector row for row, the right-hand controls show
 * the selected row, and importance and weight changes are written straight back. The best and
 * worst texts and the reject switches reach the row only through StoreShown, which runs when the
 * selection moves or the host asks. Add and Update open OneClickFieldSetupDialog, whose accept
 * checks the entries and calls PlaceField, which replaces or inserts the row and refills the list.
 * The filling_ flag stops signals raised while controls are loaded from writing into the rows.
 */
#include "oneclick/ui/OneClickFieldPages.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "analysis/FieldFinder.h"
#include "core/DpiScale.h"
#include "core/FixedText.h"
#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "oneclick/OneClickEvalFields.h"
#include "oneclick/OneClickSetups.h"
#include "oneclick/ui/OneClickSetupDialog.h"
#include "prices/ui/DialogBoxes.h"

namespace mv {

namespace {

// The length is passed explicitly, so a string_view that is not null-terminated converts
// correctly.
QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }
std::string Std(const QString& text) { return text.toStdString(); }

// Sets the object name "c<control>" by which a control is found by number; control 1014 becomes
// "c1014".
template <class Widget>
Widget* Named(Widget* widget, int control) {
  widget->setObjectName(QString("c%1").arg(control));
  return widget;
}

QPushButton* Button(const char* text, int control, QWidget* parent) {
  return Named(new QPushButton(text, parent), control);
}

}  // namespace

// ---- The performance pages ----

EvalFieldsPage::EvalFieldsPage(QWidget* parent, std::vector<OneClickField>& rows, int32_t type)
    : QWidget(parent), rows_(rows), type_(type) {
  // kStrategyPerformanceField selects the Strategy Performance layout, with its reject-count
  // title, Reset Count and visible reject switches; any other type builds the Multi-System page.
  const bool strategy = type == kStrategyPerformanceField;
  setObjectName(strategy ? "c400" : "c401");
  CreateControls(strategy);
  QVBoxLayout* left = BuildListColumn(strategy);
  QVBoxLayout* right = BuildFieldColumn(strategy);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left);
  layout->addSpacing(ScaleForDpiX(16));
  layout->addLayout(right, 1);
  // Signals are connected before Fill, so the first fill goes through the same selection handling
  // as later ones.
  ConnectControls();
  // Starts with no stored setup, which leaves Reset Count disabled until the host passes an ident.
  SetSetupIdent(0);
  Fill();
}

// The page's controls.
void EvalFieldsPage::CreateControls(bool strategy) {
  list = Named(new QListWidget(this), 1014);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  // Only the Strategy page gets the item delegate; both pages store each row's reject count in
  // kRejectCountRole.
  if (strategy) list->setItemDelegate(new EvalFieldItemDelegate(list));
  fieldName = Named(new QLabel(this), 1017);
  QFont bold = fieldName->font();
  bold.setBold(true);
  fieldName->setFont(bold);
  points = Named(new QLabel(this), 1018);
  impact = Named(new QLabel(this), 1019);
  importance = Named(new QSlider(Qt::Horizontal, this), 1649);
  // Importance runs 0 to 10 in steps of one; the label beside it shows the square, so 7 shows 49.
  importance->setRange(0, 10);
  importance->setPageStep(1);
  importance->setTickPosition(QSlider::TicksBelow);
  importance->setTickInterval(1);
  squared = Named(new QLabel("0", this), 1648);
  squared->setMinimumWidth(ScaleForDpiX(30));
  weight = Named(new QSpinBox(this), 1637);
  // The weight boost is limited to 0 through 999.
  weight->setRange(0, 999);
  weight->setMaximumWidth(ScaleForDpiX(70));
  best = Named(new QLineEdit(this), 1650);
  worst = Named(new QLineEdit(this), 1652);
  best->setMaximumWidth(ScaleForDpiX(140));
  worst->setMaximumWidth(ScaleForDpiX(140));
  rejectBest = Named(new QCheckBox("Reject Strategies Outside This Value", this), 1651);
  rejectWorst = Named(new QCheckBox("Reject Strategies Outside This Value", this), 1653);
  previous = Button("Previous", 1654, this);
  next = Button("Next", 1244, this);
  add = Button("Add", 1106, this);
  update = Button("Update", 1107, this);
  remove = Button("Delete", 1108, this);
}

// The field list under its titles, with Add, Update, Delete (and Reset Count on the Strategy
// Performance page).
QVBoxLayout* EvalFieldsPage::BuildListColumn(bool strategy) {
  // The list is as wide as its painter's columns, so that the counts stand under their title.
  const int listWidth = ScaleForDpiX(290);
  list->setFixedWidth(listWidth);
  auto* left = new QVBoxLayout;
  auto* headerWidget = new QWidget(this);
  headerWidget->setFixedWidth(listWidth);
  auto* header = new QHBoxLayout(headerWidget);
  // The scaled right margin of 290 - 270 narrows the title row, so Reject Count ends where the
  // list's columns end.
  header->setContentsMargins(0, 0, ScaleForDpiX(290 - 270), 0);
  header->addWidget(new QLabel("Evaluation Fields", headerWidget));
  header->addStretch(1);
  if (strategy) header->addWidget(new QLabel("Reject Count", headerWidget));
  left->addWidget(headerWidget);
  left->addWidget(list, 1);
  auto* listButtons = new QHBoxLayout;
  for (QPushButton* b : {add, update, remove}) listButtons->addWidget(b);
  if (strategy) {
    resetCount = Button("Reset Count", 1694, this);
    listButtons->addWidget(resetCount);
    // resetCount exists only on this page, which is why SetSetupIdent checks it for null.
    connect(resetCount, &QPushButton::clicked, this, &EvalFieldsPage::ResetCount);
  }
  listButtons->addStretch(1);
  left->addLayout(listButtons);
  return left;
}

// The shown field: its name, points and impact, its importance and weight, and its best and
// worst values, with Previous and Next.
QVBoxLayout* EvalFieldsPage::BuildFieldColumn(bool strategy) {
  auto* right = new QVBoxLayout;
  right->addWidget(fieldName);
  auto* totals = new QGridLayout;
  totals->addWidget(new QLabel("Points:", this), 0, 0);
  totals->addWidget(points, 0, 1);
  totals->addWidget(new QLabel("Impact:", this), 1, 0);
  totals->addWidget(impact, 1, 1);
  totals->setColumnStretch(1, 1);
  right->addLayout(totals);
  auto* importanceBox = new QGroupBox("Importance", this);
  auto* importanceLayout = new QGridLayout(importanceBox);
  importanceLayout->addWidget(importance, 0, 0, 1, 2);
  importanceLayout->addWidget(squared, 0, 2);
  importanceLayout->addWidget(new QLabel("Not Important", importanceBox), 1, 0, Qt::AlignLeft);
  importanceLayout->addWidget(new QLabel("Very Important", importanceBox), 1, 1, Qt::AlignRight);
  right->addWidget(importanceBox);
  auto* weightRow = new QHBoxLayout;
  weightRow->addWidget(new QLabel("Optional Weight Boost For Value:", this));
  weightRow->addWidget(weight);
  weightRow->addStretch(1);
  right->addLayout(weightRow);
  auto* values = new QGridLayout;
  values->addWidget(new QLabel("Best Rated Value:", this), 0, 0);
  values->addWidget(best, 0, 1);
  values->addWidget(rejectBest, 1, 1);
  values->addWidget(new QLabel("Worst Rated Value:", this), 2, 0);
  values->addWidget(worst, 2, 1);
  values->addWidget(rejectWorst, 3, 1);
  values->setColumnStretch(2, 1);
  right->addLayout(values);
  // A Multi-System is kept or dropped as a whole: its page rejects nothing, but the switches
  // stay in the records.
  rejectBest->setVisible(strategy);
  rejectWorst->setVisible(strategy);
  right->addStretch(1);
  auto* moves = new QHBoxLayout;
  moves->addStretch(1);
  moves->addWidget(previous);
  moves->addWidget(next);
  right->addLayout(moves);
  return right;
}

void EvalFieldsPage::ConnectControls() {
  // Row changes raised by Fill's clear and setCurrentRow are ignored; Fill calls SelectionChanged
  // once itself when done.
  connect(list, &QListWidget::currentRowChanged, this, [this] {
    if (!filling_) SelectionChanged();
  });
  connect(list, &QListWidget::itemDoubleClicked, this, &EvalFieldsPage::UpdateField);
  // The square always follows the slider, but the row is written only for a user change with a row
  // selected; the new importance then feeds the points and impact texts.
  connect(importance, &QSlider::valueChanged, this, [this](int value) {
    squared->setText(QString::number(value * value));
    const int row = SelectedRow();
    if (filling_ || row < 0) return;
    rows_[row].importance = value;
    UpdatePoints();
  });
  // Same rule as importance: only a user change on a selected row is written, then the texts are
  // recomputed.
  connect(weight, &QSpinBox::valueChanged, this, [this](int value) {
    const int row = SelectedRow();
    if (filling_ || row < 0) return;
    rows_[row].weight = value;
    UpdatePoints();
  });
  connect(previous, &QPushButton::clicked, this, [this] { Move(-1); });
  connect(next, &QPushButton::clicked, this, [this] { Move(1); });
  connect(add, &QPushButton::clicked, this, &EvalFieldsPage::AddField);
  connect(update, &QPushButton::clicked, this, &EvalFieldsPage::UpdateField);
  connect(remove, &QPushButton::clicked, this, &EvalFieldsPage::DeleteField);
}

// A current row counts only when it is inside rows_ and its item is actually selected; otherwise
// -1.
int EvalFieldsPage::SelectedRow() const {
  const int row = list->currentRow();
  return row >= 0 && row < static_cast<int>(rows_.size()) && list->item(row)->isSelected() ? row : -1;
}

void EvalFieldsPage::SetSetupIdent(int32_t ident) {
  ident_ = ident;
  if (resetCount) resetCount->setEnabled(ident != 0);
}

// Rebuilds every item from rows_, so a list index always equals the vector index.
void EvalFieldsPage::Fill(int select) {
  filling_ = true;
  list->clear();
  for (const OneClickField& field : rows_) {
    auto* item = new QListWidgetItem(Text(FixedText(field.name)), list);
    item->setData(kRejectCountRole, field.rejcount);
  }
  // select is clamped, so Fill(5) with three rows selects row 2; an empty vector leaves no row
  // current.
  if (!rows_.empty()) list->setCurrentRow(std::clamp(select, 0, static_cast<int>(rows_.size()) - 1));
  filling_ = false;
  // Runs after filling_ is cleared, so the previous field's values are stored and the new
  // selection is shown.
  SelectionChanged();
}

void EvalFieldsPage::StoreShown() {
  // The row is looked up by the name last shown rather than by index, because a delete or a sorted
  // insert may have moved that field since it was shown.
  const int row = FindEvalFieldRow(rows_, lastShown_);
  // Nothing is stored when nothing was shown or no field of that name is left.
  if (lastShown_.empty() || row < 0) return;
  // Weight is passed as the spin box's text together with the importance and the best and worst
  // texts and switches; StoreShownEvalField writes them into the row.
  StoreShownEvalField(rows_[row], {importance->value(), Std(best->text()), rejectBest->isChecked(),
                                   Std(worst->text()), rejectWorst->isChecked(), Std(weight->text())});
}

// Stores the outgoing field before showing the new one, so edits on the right survive a change of
// selection.
void EvalFieldsPage::SelectionChanged() {
  StoreShown();
  ShowSelected();
}

void EvalFieldsPage::ShowSelected() {
  const int row = SelectedRow();
  // filling_ stays set while controls are loaded, so their change signals do not write the loaded
  // values back.
  filling_ = true;
  // With no selection every control is reset and lastShown_ cleared, so the next StoreShown writes
  // nothing.
  if (row < 0) {
    fieldName->clear();
    importance->setValue(0);
    squared->setText("0");
    best->clear();
    worst->clear();
    rejectBest->setChecked(false);
    rejectWorst->setChecked(false);
    weight->setValue(0);
    lastShown_.clear();
  } else {
    const OneClickField& field = rows_[row];
    const ShownEvalField shown = ShowEvalField(field);
    fieldName->setText(Text(FixedText(field.name)));
    importance->setValue(shown.importance);
    squared->setText(QString::number(shown.importance * shown.importance));
    best->setText(Text(shown.best));
    worst->setText(Text(shown.worst));
    rejectBest->setChecked(shown.rejectBest);
    rejectWorst->setChecked(shown.rejectWorst);
    weight->setValue(field.weight);
    // Records the name that StoreShown will look up.
    lastShown_ = std::string(FixedText(field.name));
  }
  filling_ = false;
  for (QWidget* w : std::initializer_list<QWidget*>{importance, weight, best, worst, rejectBest, rejectWorst})
    w->setEnabled(row >= 0);
  // Previous is off on the first row and Next on the last; both are off with no selection.
  previous->setEnabled(row > 0);
  next->setEnabled(row >= 0 && row + 1 < list->count());
  UpdatePoints();
}

void EvalFieldsPage::UpdatePoints() {
  // The texts are worked out from all rows together with the selected one, so a change to one
  // field's importance or weight refreshes both.
  const PointsTexts texts = FieldPointsTexts(rows_, SelectedRow());
  points->setText(Text(texts.points));
  impact->setText(Text(texts.impact));
}

void EvalFieldsPage::Move(int step) {
  const int row = SelectedRow();
  const int to = row + step;
  // Steps outside the list are ignored; setCurrentRow then goes through the currentRowChanged
  // handler, which stores the shown field first.
  if (row < 0 || to < 0 || to >= list->count()) return;
  list->setCurrentRow(to);
}

void EvalFieldsPage::AddField() {
  // The shown values are stored first because the setup dialog's accept can refill the list
  // through PlaceField.
  StoreShown();
  OneClickFieldSetupDialog dialog(this, -1);
  dialog.exec();
  // Points are refreshed whether the dialog was accepted or cancelled.
  UpdatePoints();
}

void EvalFieldsPage::UpdateField() {
  const int row = SelectedRow();
  if (row < 0) {
    ShowMessageBox(this, kNoItemsText, "No Items", MB_OK | MB_ICONINFORMATION);
    return;
  }
  // Stored before the dialog reads the row, so it sees the values currently on screen.
  StoreShown();
  OneClickFieldSetupDialog dialog(this, row);
  dialog.exec();
}

void EvalFieldsPage::DeleteField() {
  const int row = SelectedRow();
  if (row < 0) {
    ShowMessageBox(this, kNoItemsText, "No Items", MB_OK | MB_ICONINFORMATION);
    return;
  }
  if (ShowMessageBox(this, "Are you sure you want to delete the selected item?", "Confirm Delete",
                     MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES)
    return;
  // The row to select next is worked out from the size before the erase.
  const int select = RowAfterDelete(static_cast<int>(rows_.size()), row);
  rows_.erase(rows_.begin() + row);
  lastShown_.clear();  // its values went with it
  Fill(select);
}

void EvalFieldsPage::ResetCount() {
  // Nothing happens for a setup that has not been stored yet.
  if (ident_ == 0) return;
  if (ShowMessageBox(this, kResetCountQuestion, "Confirm Reset", MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) return;
  // ResetEvalFieldRejectCounts updates rows_; the loop copies each rejcount into its item and the
  // viewport is repainted so the counts redraw.
  ResetEvalFieldRejectCounts(this, ident_, rows_);
  for (int r = 0; r < list->count() && r < static_cast<int>(rows_.size()); ++r)
    list->item(r)->setData(kRejectCountRole, rows_[r].rejcount);
  list->viewport()->update();
}

void EvalFieldsPage::PlaceField(const OneClickField& field, int editedRow) {
  // An edited row is removed first so the sorted insert puts the new version where it belongs; -1
  // or an out-of-range row only inserts.
  if (editedRow >= 0 && editedRow < static_cast<int>(rows_.size())) rows_.erase(rows_.begin() + editedRow);
  const int row = InsertEvalFieldSorted(rows_, field);
  // Fill selects the placed row, storing the previously shown values by name before showing it.
  Fill(row);
}

// ---- OneClick Field Setup ----

OneClickFieldSetupDialog::OneClickFieldSetupDialog(EvalFieldsPage* page, int editedRow)
    : QDialog(page), page_(page), editedRow_(editedRow) {
  setWindowTitle("OneClick Field Setup");
  setObjectName("oneclick-field-setup");
  name = Named(new QLineEdit(this), kEvalFieldNameItem);
  // The typed name is capped at kEvalFieldNameLength characters.
  name->setMaxLength(static_cast<int>(kEvalFieldNameLength));
  definition = Named(new QPlainTextEdit(this), kEvalFieldDefinitionItem);
  LimitDefinitionLength(definition);
  fields = Button("&Fields", 1658, this);
  verify = Button("&Verify", 1555, this);
  QPushButton* helpSmall = Button("&Help", 1660, this);
  auto* buttons = OkCancelButtons(this);
  QPushButton* help = buttons->addButton("Help", QDialogButtonBox::HelpRole);
  help->setObjectName("c1372");
  // Both Help buttons open the same topic.
  for (QPushButton* h : {helpSmall, help})
    connect(h, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kEvalFieldSetupHelp); });
  connect(fields, &QPushButton::clicked, this, &OneClickFieldSetupDialog::OpenFinder);
  connect(verify, &QPushButton::clicked, this, &OneClickFieldSetupDialog::Verify);

  auto* layout = new QVBoxLayout(this);
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(new QLabel("Name:", this));
  nameRow->addWidget(name, 1);
  layout->addLayout(nameRow);
  auto* definitionBox = new QGroupBox("Definition", this);
  auto* definitionLayout = new QVBoxLayout(definitionBox);
  definitionLayout->addWidget(definition, 1);
  auto* tools = new QHBoxLayout;
  tools->addWidget(fields);
  tools->addWidget(verify);
  tools->addWidget(helpSmall);
  tools->addStretch(1);
  definitionLayout->addLayout(tools);
  layout->addWidget(definitionBox, 1);
  layout->addWidget(buttons);
  resize(ScaleForDpiX(520), ScaleForDpiY(340));

  // Editing loads the row's name and definition and puts focus on Cancel; adding starts in the
  // empty name box.
  if (editedRow_ >= 0) {
    const OneClickField& field = page_->Rows()[editedRow_];
    name->setText(Text(FixedText(field.name)));
    definition->setPlainText(Text(FixedText(field.def)));
    buttons->button(QDialogButtonBox::Cancel)->setFocus();
  } else {
    name->setFocus();
  }
}

void OneClickFieldSetupDialog::Verify() {
  // Checks only the definition, for the page's type; on failure the focus returns to the
  // definition.
  const DialogCheck check = CheckEvalFieldDefinition(Std(definition->toPlainText()), page_->Type());
  if (!check.Passed()) {
    ShowCheck(this, check, MB_OK | MB_ICONWARNING);
    definition->setFocus();
    return;
  }
  ShowMessageBox(this, "No errors were found.", "String Verified", MB_OK | MB_ICONINFORMATION);
}

void OneClickFieldSetupDialog::OpenFinder() {
  OneClickFieldFinderDialog finder(this, definition, page_->Type());
  finder.exec();
}

void OneClickFieldSetupDialog::accept() {
  const std::string typedName = Std(name->text()), typedDefinition = Std(definition->toPlainText());
  // The check is given the page's type, its rows and the edited row; the dialog stays open on any
  // failure.
  const DialogCheck check =
      CheckEvalFieldEntries(typedName, typedDefinition, page_->Type(), page_->Rows(), editedRow_);
  if (!check.Passed()) {
    // A definition error gets a warning icon and any other failure an information icon; focus goes
    // to the name when the check names that control, else to the definition.
    ShowCheck(this, check, MB_OK | (check.title == kDefinitionErrorTitle ? MB_ICONWARNING : MB_ICONINFORMATION));
    (check.field == kEvalFieldNameItem ? static_cast<QWidget*>(name) : definition)->setFocus();
    return;
  }
  // edited points into the page's rows, so the field must be built before PlaceField erases that
  // row.
  const OneClickField* edited = editedRow_ >= 0 ? &page_->Rows()[editedRow_] : nullptr;
  const OneClickField field = BuildEvalField(typedName, typedDefinition, page_->Type(), edited);
  page_->PlaceField(field, editedRow_);
  QDialog::accept();
}

// ---- Field Finder ----

OneClickFieldFinderDialog::OneClickFieldFinderDialog(QWidget* parent, QPlainTextEdit* definition, int32_t type)
    : FieldFinderDialog(parent, definition,
                        {"Field Finder",
                         "oneclick-field-finder",
                         {"Fixed Trade Equity Report", "Variable Trade Equity Report", "Trades Report",
                          "Combination Results Listing"},
                         {"c1660", "c1661", "c1662", "c1663"},
                         ReadEvalFinderSource(),
                         kEvalFieldFinderHelp,
                         [type](int source) { return EvalFinderItems(static_cast<EvalFinderSource>(source), type); },
                         [](int source) { (void)StoreEvalFinderSource(static_cast<EvalFinderSource>(source)); }}) {}

}  // namespace mv
