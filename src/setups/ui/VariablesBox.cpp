/*
 * Shows a list of variables, each row drawn as a name with From, To and By values in right-aligned
 * columns, and edits them through the Variables Setup dialog. VariablesBox keeps a VariablesModel
 * copy as its source of truth. SetModel rebuilds the list items and the combination-count label
 * from it, while filling_ suppresses variablesChanged during the rebuild. The setup dialog works
 * on its own model copy: it checks entries with CheckVariableForm and applies them to that copy.
 * The box takes Result() and Row() only after OK. Both classes also drive the strategy
 * walk-through lesson while it runs.
 */
#include "setups/ui/VariablesBox.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/AppState.h"
#include "core/DpiScale.h"
#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "core/ui/DialogHelpers.h"
#include "prices/ui/DialogBoxes.h"
#include "setups/SetupWalkThrough.h"
#include "setups/ui/ListingWidgets.h"

namespace mv {
namespace {

// The three numbers are kept in custom roles on each item, and the delegate reads them back to
// draw the columns.
constexpr int kFromRole = Qt::UserRole;
constexpr int kToRole = Qt::UserRole + 1;
constexpr int kByRole = Qt::UserRole + 2;

// Every number shown or prefilled goes through FormatThreeDecimals.
QString Number(double value) { return QString::fromStdString(FormatThreeDecimals(value)); }

}  // namespace

// ---- Row drawing ----

void VariableRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  painter->save();
  // The row never draws past the list's client area.
  QRect row = option.rect;
  // The bottom edge is clamped to the list widget's own rect before clipping.
  if (option.widget) row.setBottom(std::min(row.bottom(), option.widget->rect().bottom()));
  painter->setClipRect(row);
  // Selected rows use the palette's highlight colours; all other rows use base and text.
  const bool selected = (option.state & QStyle::State_Selected) != 0;
  const QPalette& palette = option.palette;
  painter->fillRect(row, selected ? palette.highlight() : palette.base());
  painter->setPen(selected ? palette.highlightedText().color() : palette.text().color());
  painter->setFont(option.font);
  const QFontMetrics metrics(option.font);
  // Centres the text vertically: for a row from 0 to 19 and a font height of 14, (0 + 19 + 1 - 14)
  // / 2 = 3.
  const int textTop = (row.top() + row.bottom() + 1 - metrics.height()) / 2;
  const int height = metrics.height();
  painter->drawText(QRect(row.left() + ScaleForDpiX(3, 3), textTop, row.width(), height),
                    Qt::AlignLeft | Qt::AlignTop, index.data(Qt::DisplayRole).toString());
  // Right edges of the From, To and By columns, measured from the row's left edge.
  const int rights[3] = {ScaleForDpiX(165, 5), ScaleForDpiX(225, 10), ScaleForDpiX(285, 15)};
  const int roles[3] = {kFromRole, kToRole, kByRole};
  for (int i = 0; i < 3; ++i) {
    const int right = row.left() + rights[i];
    // Each number is right-aligned in a 200-wide box ending at its column edge.
    painter->drawText(QRect(right - ScaleForDpiX(200), textTop, ScaleForDpiX(200), height),
                      Qt::AlignRight | Qt::AlignTop, Number(index.data(roles[i]).toDouble()));
  }
  painter->restore();
}

QSize VariableRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  // The row is 15 pixels at 96 dpi, rounded to the nearest pixel: at 144 dpi, (2160 + 48) / 96 =
  // 23.
  size.setHeight((15 * ScreenDpiY.load() + 48) / 96);
  return size;
}

// ---- The box ----

VariablesBox::VariablesBox(QWidget* parent) : QWidget(parent) {
  setObjectName("variablesBox");
  list = new QListWidget(this);
  list->setObjectName("c1149");
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  // Uniform sizes match the delegate, which gives every row the same height.
  list->setUniformItemSizes(true);
  list->setItemDelegate(new VariableRowDelegate(list));
  list->setMinimumWidth(ScaleForDpiX(300, 15));
  auto* buttons = new QHBoxLayout;
  addButton = NamedButton("&Add", "c1106", this, buttons);
  updateButton = NamedButton("&Update", "c1107", this, buttons);
  deleteButton = NamedButton("&Delete", "c1108", this, buttons);
  buttons->addStretch();
  // The count label shows "1" until SetModel writes the real count.
  countLabel = new QLabel("1", this);
  countLabel->setObjectName("c1180");
  buttons->addWidget(countLabel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list);
  layout->addLayout(buttons);
  connect(addButton, &QPushButton::clicked, this, &VariablesBox::Add);
  connect(updateButton, &QPushButton::clicked, this, &VariablesBox::Update);
  connect(deleteButton, &QPushButton::clicked, this, &VariablesBox::Delete);
  connect(list, &QListWidget::itemDoubleClicked, this, &VariablesBox::Update);
  // Selection changes report a change, except those caused by SetModel's own rebuild.
  connect(list, &QListWidget::currentRowChanged, this, [this] {
    if (!filling_) emit variablesChanged();
  });
}

void VariablesBox::SetModel(const VariablesModel& model, int selected) {
  // filling_ covers both clear() and setCurrentRow, which would otherwise emit variablesChanged
  // mid-rebuild.
  filling_ = true;
  model_ = model;
  list->clear();
  for (const VariableEntry& row : model_.Rows()) {
    auto* item = new QListWidgetItem(QString::fromStdString(row.name), list);
    item->setData(kFromRole, row.from);
    item->setData(kToRole, row.to);
    item->setData(kByRole, row.by);
  }
  // A selection outside the rebuilt list leaves no current row.
  if (selected >= 0 && selected < list->count()) list->setCurrentRow(selected);
  countLabel->setText(QString::fromStdString(CombinationCountText(VariableCombinationCount(model_.Rows()))));
  filling_ = false;
}

int VariablesBox::SelectedRow() const {
  const QList<QListWidgetItem*> selected = list->selectedItems();
  // Uses the selected items rather than the current row; the result is -1 when nothing is
  // selected.
  return selected.isEmpty() ? -1 : list->row(selected.front());
}

void VariablesBox::AfterEdit() {
  // Rebuilds from the same model while keeping the selection, then always emits, even after a
  // cancelled dialog.
  SetModel(model_, SelectedRow());
  emit variablesChanged();
}

void VariablesBox::Add() {
  VariablesSetupDialog dialog(this, model_, -1);
  // On OK, the dialog's model replaces this one and its Row() (the edited or added index) becomes
  // the selection.
  if (dialog.exec() == QDialog::Accepted) SetModel(dialog.Result(), dialog.Row());
  AfterEdit();
  // The lesson moves to its next step after Add whether the dialog was accepted or not.
  if (SetupLessonRuns(kStrategyLesson)) SetupWalkThroughShowStep(5, this);
}

void VariablesBox::Update() {
  const int row = SelectedRowOrNoItems(this, list);
  if (row < 0) return;
  VariablesSetupDialog dialog(this, model_, row);
  if (dialog.exec() == QDialog::Accepted) SetModel(dialog.Result(), dialog.Row());
  AfterEdit();
}

void VariablesBox::Delete() {
  const int row = SelectedRowOrNoItems(this, list);
  if (row < 0) return;
  if (ShowMessageBox(this, "Are you sure you want to delete the selected variable?", "Confirm Delete",
                     MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) {
    return;
  }
  // The removal is applied to a copy, and SetModel then installs it and rebuilds the list.
  VariablesModel changed = model_;
  changed.Remove(row);
  SetModel(changed);
  // The selection is clamped to the shortened list, and AfterEdit preserves it when rebuilding.
  ListSelectClamped(list, row);
  AfterEdit();
}

// ---- Variables Setup ----

VariablesSetupDialog::VariablesSetupDialog(QWidget* parent, const VariablesModel& model, int editIndex)
    : QDialog(parent), model_(model), row_(editIndex) {
  setWindowTitle("Variables Setup");
  setObjectName("variables-setup");
  // Builds each line edit with its object name and character limit; the dialog becomes its parent.
  auto makeField = [this](const char* objectName, int limit) {
    auto* field = new QLineEdit(this);
    field->setObjectName(objectName);
    field->setMaxLength(limit);
    return field;
  };
  name = makeField("c1150", kVariableNameLimit);
  from = makeField("c1151", kVariableNumberLimit);
  to = makeField("c1152", kVariableNumberLimit);
  by = makeField("c1153", kVariableNumberLimit);
  auto* form = new QFormLayout;
  form->addRow("Variable Name:", name);
  form->addRow("From:", from);
  form->addRow("To:", to);
  form->addRow("By:", by);
  auto* buttons = OkCancelButtons(this);
  okButton = buttons->button(QDialogButtonBox::Ok);
  cancelButton = buttons->button(QDialogButtonBox::Cancel);
  okButton->setObjectName("okButton");
  cancelButton->setObjectName("cancelButton");
  auto* help = buttons->addButton("&Help", QDialogButtonBox::HelpRole);
  help->setObjectName("helpButton");
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kVariablesSetupHelpTopic); });
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  setMinimumWidth(ScaleForDpiX(300));
  // When editing, the name is disabled so only the numbers can change, and focus starts on Cancel.
  if (editIndex >= 0) {
    const VariableEntry& row = model_.At(editIndex);
    name->setText(QString::fromStdString(row.name));
    name->setEnabled(false);
    from->setText(Number(row.from));
    to->setText(Number(row.to));
    by->setText(Number(row.by));
    cancelButton->setFocus();
  } else {
    name->setFocus();
  }
}

void VariablesSetupDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // stepShown_ limits the lesson step to the first show of this dialog.
  if (!stepShown_ && SetupLessonRuns(kStrategyLesson)) {
    stepShown_ = true;
    SetupWalkThroughShowStep(4, this);
  }
}

// Maps a check's field to its widget; any other value falls back to the name field.
QLineEdit* VariablesSetupDialog::Field(int field) const {
  switch (field) {
    case kVariableFromField: return from;
    case kVariableToField: return to;
    case kVariableByField: return by;
    default: return name;
  }
}

void VariablesSetupDialog::accept() {
  const VariableForm entries{name->text().toStdString(), from->text().toStdString(), to->text().toStdString(),
                             by->text().toStdString()};
  // While the lesson runs, entries must also pass LessonVariableForm; otherwise the step is shown
  // again and the dialog stays open.
  if (SetupLessonRuns(kStrategyLesson) && !LessonVariableForm(entries)) {
    SetupWalkThroughReshowStep();
    return;
  }
  VariableEntry entry;
  // The entry being edited is passed in for updates and null for adds; entry is filled only on
  // success.
  const DialogCheck check = CheckVariableForm(entries, model_, row_ >= 0 ? &model_.At(row_) : nullptr, entry);
  if (!check.Passed()) {
    ShowCheck(this, check);
    // Focus moves to the field the check names, so the user can correct it.
    Field(check.field)->setFocus();
    return;
  }
  if (row_ >= 0) {
    model_.Update(row_, entry);
  } else {
    // Add returns the new entry's index, which Row() then reports to the box.
    row_ = model_.Add(entry);
  }
  QDialog::accept();
}

void VariablesSetupDialog::reject() {
  // Cancelling during the lesson asks first, except while the program is closing; Yes ends the
  // walk-through before the dialog closes.
  if (SetupLessonRuns(kStrategyLesson) && !ProgramClosing.load()) {
    if (ShowMessageBox(this, "This will terminate the Interactive Walk-Through.  Is this what you want to do?",
                       "Confirm Close", MB_YESNO | MB_ICONQUESTION) != IDYES) {
      return;
    }
    SetupWalkThroughEnd();
  }
  QDialog::reject();
}

}  // namespace mv
