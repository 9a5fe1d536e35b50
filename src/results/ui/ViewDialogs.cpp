/*
 * Builds the dialogs that edit views and custom columns, leaving the storing and checking to the
 * SystemDb functions. The Views Listing loads the names of one view kind and opens a View Setup
 * for Add or Update; on OK, the View Setup saves the view and inserts a new name into the
 * listing's sorted list. The View Setup edits its Selected list by copying the rows, changing the
 * copy and refilling the widget. For kinds other than the Results Listing it adds custom column
 * commands, whose setup dialog stores a column and then refreshes its parent's Available and
 * Selected lists.
 */
#include "results/ui/ViewDialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "core/AppState.h"
#include "core/DpiScale.h"
#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "core/Strings.h"
#include "core/ui/DialogHelpers.h"
#include "core/ui/TwoColumnDelegate.h"
#include "db/CacheLoaders.h"
#include "prices/ui/DialogBoxes.h"
#include "results/CustomColumns.h"

namespace mv {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// Buttons are made non-auto-default so that none of them becomes the button Enter presses while a
// list or edit has focus.
QPushButton* Button(const char* text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoDefault(false);
  return button;
}

// Walks to the first row that is not below `text` case-insensitively, which keeps a sorted list
// sorted. For example, with rows "alpha" and "Delta", "beta" goes in at row 1. An equal text goes
// before its match, and the new row becomes current.
void InsertSorted(QListWidget* list, const QString& text) {
  int at = 0;
  while (at < list->count() && QString::compare(list->item(at)->text(), text, Qt::CaseInsensitive) < 0) ++at;
  list->insertItem(at, text);
  list->setCurrentRow(at);
}

std::vector<std::string> Rows(const QListWidget* list) {
  std::vector<std::string> rows;
  for (int i = 0; i < list->count(); ++i) rows.push_back(S(list->item(i)->text()));
  return rows;
}

// Returns -1 when nothing is selected. The lists here are single-selection, so the front item is
// the only one.
int SelectedIndex(const QListWidget* list) {
  const QList<QListWidgetItem*> items = list->selectedItems();
  return items.isEmpty() ? -1 : list->row(items.front());
}

}  // namespace

// ---- Views Listing ----

ViewsListingDialog::ViewsListingDialog(QWidget* parent, int32_t kind) : QDialog(parent), kind_(kind) {
  // The kind is kept in the ViewsListingType global as well as in kind_.
  ViewsListingType = kind;
  setWindowTitle("Views Listing");
  setObjectName("views");
  list = new QListWidget(this);
  list->setObjectName("c1014");
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  // Double-clicking a name does the same as Update.
  connect(list, &QListWidget::itemDoubleClicked, this, &ViewsListingDialog::Update);
  auto* column = new QVBoxLayout;
  auto add = [&](const char* text, const char* name) {
    QPushButton* button = Button(text, name, this);
    column->addWidget(button);
    return button;
  };
  connect(add("&Add", "addButton"), &QPushButton::clicked, this, &ViewsListingDialog::Add);
  connect(add("&Update", "updateButton"), &QPushButton::clicked, this, &ViewsListingDialog::Update);
  connect(add("&Delete", "deleteButton"), &QPushButton::clicked, this, &ViewsListingDialog::Delete);
  connect(add("&Help", "helpButton"), &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kViewsListingHelp); });
  connect(add("&Close", "closeButton"), &QPushButton::clicked, this, &QDialog::reject);
  column->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(list, 1);
  layout->addLayout(column);
  resize(ScaleForDpiX(420), ScaleForDpiY(300));

  // A failed load is ignored: the list shows whatever names were filled, possibly none.
  std::vector<std::string> names;
  (void)LoadViewNames(&SystemDb, kind, names);
  for (const std::string& name : names) list->addItem(Q(name));
}

void ViewsListingDialog::done(int result) {
  // ReloadViewCombos runs after any result, Close included, so views added, updated or deleted
  // here always reach the open windows of this kind.
  QDialog::done(result);
  ReloadViewCombos(kind_);
}

// An empty name makes the View Setup a new view; its accept inserts the new name into this list.
void ViewsListingDialog::Add() { ViewSetupDialog(this, {}).exec(); }

void ViewsListingDialog::Update() {
  // A negative row means there is no selection, and nothing opens.
  const int row = SelectedRowOrNoItems(this, list);
  if (row >= 0) ViewSetupDialog(this, S(list->item(row)->text())).exec();
}

void ViewsListingDialog::Delete() {
  const int row = SelectedRowOrNoItems(this, list);
  if (row < 0) return;
  if (ShowMessageBox(this, kConfirmDeleteViewText, kConfirmDeleteTitle, MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES)
    return;
  // The row leaves the list only when DeleteView returns 0; otherwise the listing stays as it was.
  // ListSelectClamped then picks the selection from the removed index.
  if (DeleteView(&SystemDb, kind_, S(list->item(row)->text())) != 0) return;
  delete list->takeItem(row);
  ListSelectClamped(list, row);
}

// ---- View Setup ----

ViewSetupDialog::ViewSetupDialog(ViewsListingDialog* listing, const std::string& viewName)
    : QDialog(listing), listing_(listing), kind_(listing->Kind()) {
  setWindowTitle("View Setup");
  // The object name differs between Results Listing views and the other kind.
  setObjectName(kind_ == kResultsListingView ? "view-setup" : "view-setup-detail");
  name = new QLineEdit(this);
  name->setObjectName("c1146");
  name->setMaxLength(30);
  available = new QListWidget(this);
  available->setObjectName("c1147");
  // Available texts hold a field name and a description split by a tab, as the select text built
  // in CustomColumnSetupDialog::accept shows. They are drawn in two columns by the delegate.
  available->setItemDelegate(new TwoColumnDelegate(5, ScaleForDpiX(125, 5), 0, available));
  selected = new QListWidget(this);
  selected->setObjectName("c1015");
  for (QListWidget* list : {available, selected}) list->setSelectionMode(QAbstractItemView::SingleSelection);

  auto* moves = new QVBoxLayout;
  moves->addStretch();
  QPushButton* right = Button("---->", "rightButton", this);
  QPushButton* left = Button("<----", "leftButton", this);
  QPushButton* up = Button("Move Up", "upButton", this);
  QPushButton* down = Button("Move Down", "downButton", this);
  for (QPushButton* b : {right, left, up, down}) moves->addWidget(b);
  moves->addStretch();
  connect(right, &QPushButton::clicked, this, &ViewSetupDialog::MoveRight);
  connect(left, &QPushButton::clicked, this, &ViewSetupDialog::MoveLeft);
  connect(up, &QPushButton::clicked, this, [this] { MoveBy(-1); });
  connect(down, &QPushButton::clicked, this, [this] { MoveBy(+1); });

  auto* availableColumn = new QVBoxLayout;
  availableColumn->addWidget(new QLabel("Available Fields", this));
  availableColumn->addWidget(available, 1);
  // Only kinds other than the Results Listing get the custom column buttons. Without them
  // updateColumn_ stays null, and UpdateCustomButtons returns at once.
  if (kind_ != kResultsListingView) {
    auto* row = new QHBoxLayout;
    QPushButton* addColumn = Button("&Add", "addColumnButton", this);
    updateColumn_ = Button("&Update", "updateColumnButton", this);
    deleteColumn_ = Button("&Delete", "deleteColumnButton", this);
    for (QPushButton* b : {addColumn, updateColumn_, deleteColumn_}) row->addWidget(b);
    row->addStretch();
    availableColumn->addLayout(row);
    connect(addColumn, &QPushButton::clicked, this, &ViewSetupDialog::AddColumn);
    connect(updateColumn_, &QPushButton::clicked, this, &ViewSetupDialog::UpdateColumn);
    connect(deleteColumn_, &QPushButton::clicked, this, &ViewSetupDialog::DeleteColumn);
    connect(available, &QListWidget::currentRowChanged, this, &ViewSetupDialog::UpdateCustomButtons);
    // Double-click opens Update only for a custom column (non-zero ident). Built-in fields ignore
    // it.
    connect(available, &QListWidget::itemDoubleClicked, this, [this] {
      if (SelectedIndex(available) >= 0 && available_[SelectedIndex(available)].ident != 0) UpdateColumn();
    });
  }
  auto* selectedColumn = new QVBoxLayout;
  selectedColumn->addWidget(new QLabel("Selected Fields", this));
  selectedColumn->addWidget(selected, 1);

  auto* lists = new QHBoxLayout;
  lists->addLayout(availableColumn, 5);
  lists->addLayout(moves);
  // Available Fields takes stretch 5 and Selected Fields stretch 2, so the two-column Available
  // list gets most of the width.
  lists->addLayout(selectedColumn, 2);

  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(new QLabel("View Name:", this));
  nameRow->addWidget(name, 1);

  auto* buttons = OkCancelButtons(this);
  QPushButton* help = buttons->addButton("&Help", QDialogButtonBox::HelpRole);
  help->setObjectName("helpButton");
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kViewSetupHelp); });

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(nameRow);
  layout->addLayout(lists, 1);
  layout->addWidget(buttons);
  resize(ScaleForDpiX(820), ScaleForDpiY(440));

  FillFields();
  // For an existing view the name is shown but disabled, and accept reads that disabled state as
  // "not new". Its selected fields come from storage, and Cancel gets the focus.
  if (!viewName.empty()) {
    name->setText(Q(viewName));
    name->setEnabled(false);
    for (const std::string& item : LoadViewSelectedFields(&SystemDb, kind_, viewName)) selected->addItem(Q(item));
    buttons->button(QDialogButtonBox::Cancel)->setFocus();
  } else {
    name->setFocus();
  }
  UpdateCustomButtons();
}

void ViewSetupDialog::FillFields(const std::string& select) {
  // The scroll position is read before clear() and restored after refilling. This keeps a rebuild
  // after storing a column from jumping back to the top.
  const int firstVisible = available->verticalScrollBar()->value();
  // available_ and the widget are filled from the same vector, so row i of the widget is entry i
  // of available_.
  available_ = BuildAvailableFields(kind_);
  available->clear();
  for (const ViewFieldItem& item : available_) available->addItem(Q(item.text));
  available->verticalScrollBar()->setValue(firstVisible);
  // `select` must equal an item's whole text (name, tab, description). Without a match, the
  // current row stays wherever clearing and refilling left it.
  if (!select.empty()) {
    for (int i = 0; i < available->count(); ++i) {
      if (available_[i].text != select) continue;
      available->setCurrentRow(i);
      break;
    }
  }
  UpdateCustomButtons();
}

std::vector<std::string> ViewSetupDialog::Selected() const { return Rows(selected); }

void ViewSetupDialog::SetSelected(const std::vector<std::string>& items, int current) {
  selected->clear();
  for (const std::string& item : items) selected->addItem(Q(item));
  if (current >= 0) selected->setCurrentRow(current);
}

// Moves the highlighted Available field into a copy of Selected. AddSelectedField gets the
// selected row (-1 when none) and returns the row that becomes current after the widget is
// refilled.
void ViewSetupDialog::MoveRight() {
  const int from = SelectedIndex(available);
  // This return form works only because ShowNoItems returns void. With nothing highlighted, the
  // no-items box shows and nothing moves.
  if (from < 0) return ShowNoItems(this);
  std::vector<std::string> items = Selected();
  const int current = AddSelectedField(items, SelectedIndex(selected), available_[from].text);
  SetSelected(items, current);
}

void ViewSetupDialog::MoveLeft() {
  const int at = SelectedIndex(selected);
  if (at < 0) return ShowNoItems(this);
  std::vector<std::string> items = Selected();
  const int current = RemoveSelectedField(items, at);
  SetSelected(items, current);
}

// The step is -1 for Move Up and +1 for Move Down. MoveSelectedField decides the new order on the
// copy and the row to select.
void ViewSetupDialog::MoveBy(int step) {
  const int at = SelectedIndex(selected);
  if (at < 0) return ShowNoItems(this);
  std::vector<std::string> items = Selected();
  const int current = MoveSelectedField(items, at, step);
  SetSelected(items, current);
}

void ViewSetupDialog::UpdateCustomButtons() {
  if (!updateColumn_) return;
  const int at = SelectedIndex(available);
  // The bounds check matters because signals can arrive while available_ and the widget differ.
  // For example, DeleteColumn erases the entry from available_ before it takes the widget's row.
  const bool custom = at >= 0 && at < static_cast<int>(available_.size()) && available_[at].ident != 0;
  updateColumn_->setEnabled(custom);
  deleteColumn_->setEnabled(custom);
}

std::optional<CustomColumn> ViewSetupDialog::SelectedColumn() {
  const int at = SelectedIndex(available);
  CustomColumn column{};
  // One box covers three cases: no selection, a built-in field (ident 0) and a failed lookup
  // (GetCustomColumn not returning 0).
  if (at < 0 || available_[at].ident == 0 || GetCustomColumn(available_[at].ident, column) != 0) {
    ShowMessageBox(this, "Custom Column Setup not be found.", "Setup Not Found", MB_OK | MB_ICONWARNING);
    return std::nullopt;
  }
  return column;
}

void ViewSetupDialog::AddColumn() { CustomColumnSetupDialog(this, std::nullopt).exec(); }

void ViewSetupDialog::UpdateColumn() {
  // The setup opens only when a stored column was found.
  if (const std::optional<CustomColumn> column = SelectedColumn()) CustomColumnSetupDialog(this, column).exec();
}

void ViewSetupDialog::DeleteColumn() {
  const std::optional<CustomColumn> column = SelectedColumn();
  if (!column) return;
  if (ShowMessageBox(this, "Are you sure you wish to delete the selected Custom Column?", kConfirmDeleteTitle,
                     MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES)
    return;
  (void)DeleteCustomColumn(&SystemDb, column->ident);
  // The same index is removed from available_ and from the widget, keeping the two in step.
  const int at = SelectedIndex(available);
  available_.erase(available_.begin() + at);
  delete available->takeItem(at);
  ListSelectClamped(available, at);
  // Selected holds bare names, so the column is found there by an exact name match. Only the first
  // match is taken out.
  const QList<QListWidgetItem*> shown = selected->findItems(Q(column->name), Qt::MatchExactly);
  if (!shown.isEmpty()) delete selected->takeItem(selected->row(shown.front()));
  UpdateCustomButtons();
}

void ViewSetupDialog::accept() {
  // isNew is taken from whether the name edit is enabled, which is true only for a view opened
  // without a name.
  ViewEntries entries{kind_, S(name->text()), name->isEnabled(), Selected()};
  // SaveView receives the entries, the listing's current names and available_. A failed check
  // leaves the dialog open and unsaved.
  const DialogCheck check = SaveView(&SystemDb, entries, Rows(listing_->list), available_);
  if (!check.Passed()) {
    ShowCheck(this, check);
    (check.field == kSelectedFieldsList ? static_cast<QWidget*>(selected) : name)->setFocus();
    return;
  }
  // Only new views are inserted, under the name that ViewNameOf returns, keeping the listing
  // sorted.
  if (entries.isNew) InsertSorted(listing_->list, Q(ViewNameOf(entries.name)));
  QDialog::accept();
}

// ---- Custom Column Setup ----

CustomColumnSetupDialog::CustomColumnSetupDialog(ViewSetupDialog* parent, const std::optional<CustomColumn>& column)
    : QDialog(parent), setup_(parent), column_(column) {
  setWindowTitle("Custom Column Setup");
  setObjectName("custom-column-setup");
  name = new QLineEdit(this);
  name->setObjectName("c1017");
  name->setMaxLength(static_cast<int>(kCustomColumnNameLength));
  description = new QLineEdit(this);
  description->setObjectName("c1485");
  description->setMaxLength(static_cast<int>(kCustomColumnDescLength));
  decimals = new QLineEdit(this);
  decimals->setObjectName("c1923");
  decimals->setMaxLength(1);
  // Decimals accepts a single digit from 0 to 9.
  decimals->setValidator(new QIntValidator(0, 9, decimals));
  decimals->setMaximumWidth(ScaleForDpiX(40));
  percent = new QCheckBox("Display With Percent Sign", this);
  percent->setObjectName("c1560");
  dollars = new QCheckBox("Display With Currency Sign", this);
  dollars->setObjectName("c1250");
  commas = new QCheckBox("Display With Commas", this);
  commas->setObjectName("c1251");
  // clicked is emitted by user clicks and not by setChecked, so the setChecked calls inside
  // ApplySigns do not re-enter it.
  connect(percent, &QCheckBox::clicked, this, &CustomColumnSetupDialog::ApplySigns);
  connect(dollars, &QCheckBox::clicked, this, &CustomColumnSetupDialog::ApplySigns);
  definition = new QPlainTextEdit(this);
  definition->setObjectName("c1657");
  LimitDefinitionLength(definition);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Column Name:", this), 0, 0);
  grid->addWidget(name, 0, 1);
  grid->addWidget(new QLabel("Column Desc:", this), 1, 0);
  grid->addWidget(description, 1, 1);
  grid->addWidget(new QLabel("Number of Decimals:", this), 2, 0);
  grid->addWidget(decimals, 2, 1, Qt::AlignLeft);
  auto* checks = new QVBoxLayout;
  for (QCheckBox* box : {percent, dollars, commas}) checks->addWidget(box);

  auto* group = new QGroupBox("Definition", this);
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(definition, 1);
  auto* groupButtons = new QHBoxLayout;
  QPushButton* fields = Button("&Fields", "fieldsButton", this);
  QPushButton* verify = Button("&Verify", "verifyButton", this);
  QPushButton* defHelp = Button("&Help", "definitionHelpButton", this);
  for (QPushButton* b : {fields, verify, defHelp}) groupButtons->addWidget(b);
  groupButtons->addStretch();
  groupLayout->addLayout(groupButtons);
  // The Field Finder receives the definition edit through its parent.
  connect(fields, &QPushButton::clicked, this, [this] { CustomColumnFinderDialog(this).exec(); });
  connect(verify, &QPushButton::clicked, this, &CustomColumnSetupDialog::Verify);
  connect(defHelp, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kCustomColumnSetupHelp); });

  auto* buttons = OkCancelButtons(this);
  QPushButton* help = buttons->addButton("Help", QDialogButtonBox::HelpRole);
  help->setObjectName("helpButton");
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kCustomColumnSetupHelp); });

  auto* top = new QHBoxLayout;
  top->addLayout(grid, 1);
  top->addLayout(checks);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(group, 1);
  layout->addWidget(buttons);
  resize(ScaleForDpiX(560), ScaleForDpiY(360));

  if (column_) {
    name->setText(Q(column_->name));
    description->setText(Q(column_->desc));
    decimals->setText(QString::number(column_->decimals));
    percent->setChecked(column_->percent != 0);
    dollars->setChecked(column_->dollars != 0);
    commas->setChecked(column_->commas != 0);
    // ApplySigns runs after the stored boxes are checked, so the enabled state of the percent and
    // currency boxes follows the stored pair.
    ApplySigns();
    definition->setPlainText(Q(column_->def));
    buttons->button(QDialogButtonBox::Cancel)->setFocus();
  } else {
    name->setFocus();
  }
}

void CustomColumnSetupDialog::ApplySigns() {
  // ApplySignRule derives the checked and enabled state of the percent and currency boxes from
  // both of their current values; commas plays no part.
  const SignBoxes boxes = ApplySignRule(percent->isChecked(), dollars->isChecked());
  percent->setChecked(boxes.percent);
  dollars->setChecked(boxes.dollars);
  percent->setEnabled(boxes.percentEnabled);
  dollars->setEnabled(boxes.dollarsEnabled);
}

// Maps the field code of a failed check to its edit. Any other code leaves the focus where it is.
void CustomColumnSetupDialog::Focus(int field) {
  switch (field) {
    case kColumnNameField: name->setFocus(); break;
    case kColumnDescField: description->setFocus(); break;
    case kColumnDecimalsField: decimals->setFocus(); break;
    case kColumnDefinitionField: definition->setFocus(); break;
    default: break;
  }
}

void CustomColumnSetupDialog::Verify() {
  // Verify checks the definition alone; name, description and decimals are checked only on OK.
  const DialogCheck check = CheckCustomColumnDefinition(S(definition->toPlainText()));
  if (!check.Passed()) {
    ShowCheck(this, check, MB_OK | MB_ICONWARNING);
    Focus(check.field);
    return;
  }
  ShowMessageBox(this, "No errors were found.", "String Verified", MB_OK | MB_ICONINFORMATION);
}

void CustomColumnSetupDialog::accept() {
  const CustomColumnEntries entries{S(name->text()),     S(description->text()), S(decimals->text()),
                                    percent->isChecked(), dollars->isChecked(),   commas->isChecked(),
                                    S(definition->toPlainText())};
  // ident is 0 for a new column, else the edited column's ident. Both the check and the store
  // receive it.
  const int32_t ident = column_ ? column_->ident : 0;
  const DialogCheck check = CheckCustomColumnEntries(entries, setup_->Available(), ident);
  if (!check.Passed()) {
    // A definition error shows a warning icon, and any other failed check an information icon.
    ShowCheck(this, check, MB_OK | (check.title == kDefinitionErrorTitle ? MB_ICONWARNING : MB_ICONINFORMATION));
    Focus(check.field);
    return;
  }
  (void)StoreCustomColumn(this, &SystemDb, entries, ident);
  // Name and description are compared with their trailing spaces trimmed, so adding trailing
  // spaces alone counts as no change.
  std::string newName = entries.name, newDesc = entries.description;
  TrimTrailingChar(newName, ' ');
  TrimTrailingChar(newDesc, ' ');
  // With the name and description unchanged, the Available text is unchanged too, and the dialog
  // closes without refreshing the parent.
  if (column_ && newName == column_->name && newDesc == column_->desc) return QDialog::accept();
  // The parent rebuilds Available and selects the stored column by its "name<tab>description"
  // text.
  setup_->FillFields(newName + "\t" + newDesc);
  if (column_) {
    std::vector<std::string> items = setup_->Selected();
    const int current = setup_->selected->currentRow();
    // For an edited column, its old name in Selected is renamed in the copy. The widget is
    // refilled, at the same current row, only when RenameSelectedField reports a match.
    if (RenameSelectedField(items, column_->name, newName)) setup_->SetSelected(items, current);
  }
  QDialog::accept();
}

// ---- Field Finder ----

CustomColumnFinderDialog::CustomColumnFinderDialog(CustomColumnSetupDialog* parent)
    : FieldFinderDialog(parent, parent->definition,
                        {"Custom Column Field Finder",
                         "custom-column-finder",
                         {"Selected Report (Generic)", "Fixed Trade Equity Report", "Variable Trade Equity Report",
                          "Trades Report"},
                         {"c1924", "c1660", "c1661", "c1662"},
                         ReadFieldFinderSource(&SystemDb),
                         kCustomColumnFinderHelp,
                         [](int source) { return FieldFinderItems(static_cast<FieldFinderSource>(source)); },
                         [](int source) {
                           (void)StoreFieldFinderSource(&SystemDb, static_cast<FieldFinderSource>(source));
                         }}) {}

}  // namespace mv
