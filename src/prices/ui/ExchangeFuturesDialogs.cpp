/*
 * Builds the Qt dialogs for exchanges and futures products: an Exchange Setup form with its
 * listing, and a Futures Product Setup form with a listing per exchange. The listings load their
 * rows into rows_ and give each tree item its row's index under Qt::UserRole, so Update and Delete
 * read the record back from rows_; the tree and rows_ must therefore always be rebuilt together.
 * Both setup dialogs override accept: they run the shared check, show a refusal and focus the
 * field it names, and close only when the check passes and the save returns 0. The futures listing
 * restores its last exchange by name from a system setting when it opens and stores it when it is
 * destroyed.
 */
#include "prices/ui/ExchangeFuturesDialogs.h"

#include <QBrush>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstring>
#include <string>

#include "core/MessageBox.h"
#include "prices/ui/DialogBoxes.h"
#include "db/CacheLoaders.h"
#include "db/Settings.h"
#include "db/TableHandle.h"

namespace mv {

namespace {

// The system setting that holds the name of the exchange last shown in the Futures Product
// Listing; an empty name stands for "(none)".
constexpr int32_t kLastFuturesExchangeSetting = 370;

QString Std(const char* text) { return QString::fromUtf8(text); }

// Copies as many bytes as fit and always ends with '\0'; e.g. for a 36-byte array a 40-character
// text keeps its first 35 characters.
template <size_t N>
void CopyText(char (&to)[N], const std::string& from) {
  const size_t n = std::min(N - 1, from.size());
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

// Formats with a fixed number of decimals through "%.*f"; e.g. 0.5 with 6 decimals gives
// "0.500000".
QString Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return QString::fromLatin1(text);
}

// Adds one button per command, in the given order, named after its text; each click runs its
// command with the dialog as the connection's context. A Close button that accepts the dialog sits
// below a stretch at the bottom.
QVBoxLayout* ButtonColumn(QDialog* dialog, const std::vector<std::pair<const char*, std::function<void()>>>& commands) {
  auto* column = new QVBoxLayout;
  for (const auto& [text, command] : commands) {
    auto* button = new QPushButton(Std(text), dialog);
    button->setObjectName(Std(text));
    QObject::connect(button, &QPushButton::clicked, dialog, command);
    column->addWidget(button);
  }
  auto* close = new QPushButton(Std("Close"), dialog);
  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
  column->addStretch();
  column->addWidget(close);
  return column;
}

// A current item that is no longer selected counts as no selection, so Update and Delete never act
// on a stale current row.
bool NoneSelected(QWidget* owner, QTreeWidget* list) {
  if (list->currentItem() && list->currentItem()->isSelected()) return false;
  ShowNoItems(owner);
  return true;
}

}  // namespace

// ---- Exchange Setup ----

ExchangeSetupDialog::ExchangeSetupDialog(QWidget* parent, const ExchangeRecord* record,
                                         std::vector<ExchangeRecord> rows)
    : QDialog(parent), isNew_(record == nullptr), rows_(std::move(rows)) {
  setWindowTitle(Std("Exchange Setup"));
  // A null record means a new exchange: saved keeps its default values and the Ident row is left
  // out of the grid.
  if (record) saved = *record;
  name = new QLineEdit(QString::fromUtf8(saved.name), this);
  // Typing is limited to 35 characters; accept still truncates to saved's arrays when it copies
  // the texts.
  name->setMaxLength(35);
  external = new QLineEdit(QString::fromUtf8(saved.external), this);
  external->setMaxLength(35);
  exclude = new QCheckBox(Std("Exclude Symbols from this Exchange"), this);
  // The exclusion as it was on opening, given with the box's final state to ExclusionQuestion in
  // accept.
  excludedBefore_ = std::string_view(saved.exclude) == "Y";
  exclude->setChecked(excludedBefore_);
  auto* grid = new QGridLayout(this);
  if (!isNew_) {
    grid->addWidget(new QLabel(Std("Ident:"), this), 0, 0);
    grid->addWidget(new QLabel(QString::number(saved.ident), this), 0, 1);
  }
  grid->addWidget(new QLabel(Std("Name:"), this), 1, 0);
  grid->addWidget(name, 1, 1);
  grid->addWidget(new QLabel(Std("External Identity:"), this), 2, 0);
  grid->addWidget(external, 2, 1);
  grid->addWidget(exclude, 3, 1);
  grid->addWidget(OkCancelButtons(this), 4, 0, 1, 2);
}

void ExchangeSetupDialog::accept() {
  const std::string nameText = name->text().toStdString();
  const std::string externalText = external->text().toStdString();
  // A new exchange passes -1 as its ident, an edited one its own ident, together with every row of
  // the listing.
  const DialogCheck check = CheckExchangeSetup(rows_, isNew_ ? -1 : saved.ident, nameText, externalText);
  if (!check.Passed()) {
    ShowCheck(this, check);
    (check.field == 2 ? external : name)->setFocus();
    return;
  }
  const DialogCheck question = ExclusionQuestion(excludedBefore_, exclude->isChecked());
  // A question that does not pass is asked with Yes/No/Cancel; only Yes goes on, while No and
  // Cancel leave the dialog open with nothing saved.
  if (!question.Passed() && ShowCheck(this, question, MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) return;
  // saved is changed only after every check has passed; the exclusion is stored as "Y" or as an
  // empty string.
  CopyText(saved.name, nameText);
  CopyText(saved.external, externalText);
  CopyText(saved.exclude, std::string(exclude->isChecked() ? "Y" : ""));
  std::string error;
  // A failed save shows the error and keeps the dialog open. After a successful one, the listing
  // reads saved.ident to select the stored row.
  if (SaveExchange(saved, isNew_, &error) != 0) {
    ShowMessageBox(this, error, "Error", MB_OK | MB_ICONWARNING);
    return;
  }
  QDialog::accept();
}

// ---- Exchanges Listing ----

ExchangeListDialog::ExchangeListDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(Std("Exchanges Listing"));
  list = new QTreeWidget(this);
  list->setColumnCount(4);
  list->setHeaderLabels({Std("Ident"), Std("Name"), Std("Excluded"), Std("External Identity")});
  list->setRootIsDecorated(false);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(list, 1);
  layout->addLayout(ButtonColumn(this, {{"Add", [this] { Add(); }},
                                        {"Update", [this] { Update(); }},
                                        {"Delete", [this] { Delete(); }}}));
  connect(list, &QTreeWidget::itemDoubleClicked, this, [this] { Update(); });
  resize(560, 380);
  Reload();
}

void ExchangeListDialog::Reload(int32_t selectIdent) {
  // rows_ and the tree are replaced together. The row whose ident equals selectIdent becomes
  // current and selected.
  rows_ = ListExchanges();
  list->clear();
  for (size_t i = 0; i < rows_.size(); ++i) {
    const ExchangeRecord& row = rows_[i];
    const bool excluded = std::string_view(row.exclude) == "Y";
    auto* item = new QTreeWidgetItem(list, {QString::number(row.ident), QString::fromUtf8(row.name),
                                            excluded ? Std("Y") : QString(), QString::fromUtf8(row.external)});
    item->setData(0, Qt::UserRole, static_cast<int>(i));
    // Excluded exchanges are drawn in grey.
    if (excluded) {
      for (int c = 0; c < 4; ++c) item->setForeground(c, QBrush(Qt::gray));
    }
    if (row.ident == selectIdent) {
      list->setCurrentItem(item);
      item->setSelected(true);
    }
  }
}

void ExchangeListDialog::Add() {
  // The setup dialog receives the listing's rows for its checks.
  ExchangeSetupDialog dialog(this, nullptr, rows_);
  if (dialog.exec() == QDialog::Accepted) Reload(dialog.saved.ident);
}

void ExchangeListDialog::Update() {
  if (NoneSelected(this, list)) return;
  // The record is copied because the Reload that follows acceptance replaces rows_.
  const ExchangeRecord row = rows_[static_cast<size_t>(list->currentItem()->data(0, Qt::UserRole).toInt())];
  ExchangeSetupDialog dialog(this, &row, rows_);
  if (dialog.exec() == QDialog::Accepted) Reload(dialog.saved.ident);
}

void ExchangeListDialog::Delete() {
  if (NoneSelected(this, list)) return;
  // The position is taken before Reload so that the row now in the deleted row's place can be
  // selected afterwards.
  const int position = list->indexOfTopLevelItem(list->currentItem());
  const ExchangeRecord row = rows_[static_cast<size_t>(list->currentItem()->data(0, Qt::UserRole).toInt())];
  // An exchange in use is refused before the confirmation, and only Yes to that confirmation
  // deletes.
  const DialogCheck inUse = CheckExchangeDelete(IsExchangeInUse(row.ident));
  if (!inUse.Passed()) {
    ShowCheck(this, inUse);
    return;
  }
  if (ShowMessageBox(this, "Are you sure you want to delete the selected Exchange?", "Confirm Delete",
                     MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) {
    return;
  }
  std::string error;
  if (DeleteExchange(row.ident, &error) != 0) {
    ShowMessageBox(this, "Error deleting item from database: " + error, "Error", MB_OK | MB_ICONWARNING);
    return;
  }
  Reload();
  // The next row (now at the deleted row's place) is selected.
  if (list->topLevelItemCount() > 0) {
    // The position is clamped to the new end: deleting row 4 of 5 leaves 4 rows, and min(4, 3)
    // selects the new last row.
    QTreeWidgetItem* next = list->topLevelItem(std::min(position, list->topLevelItemCount() - 1));
    list->setCurrentItem(next);
    next->setSelected(true);
  }
}

// ---- Futures Product Setup ----

FuturesSetupDialog::FuturesSetupDialog(QWidget* parent, const FuturesProduct& record)
    : QDialog(parent), product(record) {
  setWindowTitle(Std("Futures Product Setup"));
  // Point value and minimum tick show 6 decimals and the margin 4; the minimum tick accepts at
  // most 9 typed characters.
  pointValue = new QLineEdit(Fixed(product.pointval, 6), this);
  pointValue->setMaxLength(20);
  margin = new QLineEdit(Fixed(product.margin, 4), this);
  margin->setMaxLength(20);
  minTick = new QLineEdit(Fixed(product.mintick, 6), this);
  minTick->setMaxLength(9);
  // A stored lot size of 0 shows as 1.
  lotSize = new QLineEdit(QString::number(product.lotsize == 0 ? 1 : product.lotsize), this);
  auto* grid = new QGridLayout(this);
  const QString exchangeName = product.exchange[0] ? QString::fromUtf8(product.exchange) : Std("(none)");
  const std::pair<const char*, QWidget*> rows[] = {
      {"Exchange:", new QLabel(exchangeName, this)},
      {"Product:", new QLabel(QString::fromUtf8(product.product), this)},
      {"Point Value:", pointValue},
      {"Margin:", margin},
      {"Minimum Tick:", minTick},
      {"Lot Size:", lotSize}};
  int r = 0;
  for (const auto& [label, widget] : rows) {
    grid->addWidget(new QLabel(Std(label), this), r, 0);
    grid->addWidget(widget, r++, 1);
  }
  auto* buttons = OkCancelButtons(this);
  grid->addWidget(buttons, r, 0, 1, 2);
  // An undefined product puts the focus on the point value for entry; a defined one puts it on
  // Cancel.
  if (IsUndefinedProduct(product)) {
    pointValue->setFocus();
  } else {
    buttons->button(QDialogButtonBox::Cancel)->setFocus();
  }
}

void FuturesSetupDialog::accept() {
  // The check fills a copy, so product changes only after the save succeeds.
  FuturesProduct values = product;
  const DialogCheck check = CheckFuturesProduct(pointValue->text().toStdString(), margin->text().toStdString(),
                                                minTick->text().toStdString(), lotSize->text().toStdString(), &values);
  if (!check.Passed()) {
    ShowCheck(this, check);
    QLineEdit* fields[] = {pointValue, margin, minTick, lotSize};
    // Field numbers 1 to 4 map to the four edits in order; any other number leaves the focus where
    // it is.
    if (check.field >= 1 && check.field <= 4) fields[check.field - 1]->setFocus();
    return;
  }
  std::string error;
  if (SaveFuturesProduct(values, &error) != 0) {
    ShowMessageBox(this, error, "Error", MB_OK | MB_ICONWARNING);
    return;
  }
  product = values;
  QDialog::accept();
}

// ---- Futures Product Listing ----

FuturesListingDialog::FuturesListingDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(Std("Futures Product Listing"));
  exchange = new QComboBox(this);
  // "(none)" is index 0 with ident 0. An exchange whose name is already listed is skipped, so each
  // name maps to the first ident listed for it.
  exchange->addItem(Std("(none)"), 0);
  std::vector<std::string> names;
  for (const ExchangeRecord& row : ListExchanges()) {
    if (std::find(names.begin(), names.end(), row.name) != names.end()) continue;
    names.push_back(row.name);
    exchange->addItem(QString::fromUtf8(row.name), row.ident);
  }
  from = new QLineEdit(this);
  to = new QLineEdit(this);
  list = new QTreeWidget(this);
  list->setColumnCount(7);
  list->setHeaderLabels({Std("Product"), Std("Description"), Std("Point Value"), Std("Margin"), Std("Min Tick"),
                         Std("Lot Size"), Std("Symbols")});
  list->setRootIsDecorated(false);
  // Every column as wide as its title and values, the description taking what is left, so that
  // the last column is not cut off.
  list->header()->setStretchLastSection(false);
  list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  list->header()->setSectionResizeMode(1, QHeaderView::Stretch);
  auto* top = new QGridLayout;
  top->addWidget(new QLabel(Std("Current Exchange:"), this), 0, 0);
  top->addWidget(exchange, 0, 1, 1, 3);
  top->addWidget(new QLabel(Std("Product is Identified in the Symbol from Position"), this), 1, 0);
  top->addWidget(from, 1, 1);
  top->addWidget(new QLabel(Std("To"), this), 1, 2);
  top->addWidget(to, 1, 3);
  auto* save = new QPushButton(Std("Save"), this);
  top->addWidget(save, 1, 4);
  auto* body = new QHBoxLayout;
  body->addWidget(list, 1);
  body->addLayout(ButtonColumn(this, {{"Update", [this] { Update(); }}}));
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(body, 1);
  resize(720, 420);
  connect(save, &QPushButton::clicked, this, [this] { SavePositions(); });
  connect(list, &QTreeWidget::itemDoubleClicked, this, [this] { Update(); });
  std::string last;
  // The saved name is looked up by text; an empty or no longer listed name falls back to "(none)".
  GetSettingString(&SystemDb, kLastFuturesExchangeSetting, 0, &last);
  int index = last.empty() ? -1 : exchange->findText(QString::fromStdString(last));
  exchange->setCurrentIndex(index < 0 ? 0 : index);
  // The index-changed signal is connected only after the initial index is set, so the first
  // selection runs here explicitly, once.
  SelectExchange(exchange->currentIndex());
  connect(exchange, &QComboBox::currentIndexChanged, this, [this](int i) { SelectExchange(i); });
}

FuturesListingDialog::~FuturesListingDialog() {
  // "(none)" is stored as an empty name.
  const std::string name = exchange->currentIndex() > 0 ? exchange->currentText().toStdString() : std::string();
  // Best effort: a setting that cannot be stored reads back as before.
  (void)PutSettingString(&SystemDb, kLastFuturesExchangeSetting, 0, name);
}

void FuturesListingDialog::SelectExchange(int index) {
  // 1 and 2 are shown whenever the lookup leaves the positions unchanged.
  int32_t first = 1;
  int32_t last = 2;
  GetProductCodePositions(exchange->itemData(index).toInt(), first, last);
  from->setText(QString::number(first));
  to->setText(QString::number(last));
  Rebuild();
}

void FuturesListingDialog::Rebuild() {
  const int index = exchange->currentIndex();
  // "(none)" gives an empty name and ident 0.
  const std::string name = index > 0 ? exchange->currentText().toStdString() : std::string();
  const int32_t ident = exchange->itemData(index).toInt();
  // The rows follow the positions stored for the exchange, not unsaved entries.
  int32_t first = 1;
  int32_t last = 2;
  GetProductCodePositions(ident, first, last);
  rows_ = LoadFuturesRows(name, ident, first, last);
  list->clear();
  for (size_t i = 0; i < rows_.size(); ++i) {
    const FuturesRow& row = rows_[i];
    auto* item = new QTreeWidgetItem(list);
    item->setText(0, QString::fromUtf8(row.product.product));
    item->setText(1, QString::fromStdString(row.description));
    // An undefined product shows "(undefined)" under Point Value and leaves margin, tick and lot
    // size blank.
    if (IsUndefinedProduct(row.product)) {
      item->setText(2, Std("(undefined)"));
    } else {
      item->setText(2, Fixed(row.product.pointval, 6));
      item->setText(3, Fixed(row.product.margin, 4));
      item->setText(4, Fixed(row.product.mintick, 6));
      item->setText(5, QString::number(row.product.lotsize));
    }
    item->setText(6, QString::number(row.symbolCount));
    // The numeric columns, from Point Value to Symbols, are right-aligned.
    for (int c = 2; c < 7; ++c) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    item->setData(0, Qt::UserRole, static_cast<int>(i));
  }
}

void FuturesListingDialog::SavePositions() {
  int32_t first = 0;
  int32_t last = 0;
  // Both positions must pass the check before anything is stored; field 2 focuses To, any other
  // field From.
  const DialogCheck check = CheckProductPositions(from->text().toStdString(), to->text().toStdString(), &first, &last);
  if (!check.Passed()) {
    ShowCheck(this, check);
    (check.field == 2 ? to : from)->setFocus();
    return;
  }
  const std::string name = exchange->currentIndex() > 0 ? exchange->currentText().toStdString() : std::string();
  // Rebuild then reads the positions back from storage, so the list follows what was stored.
  SaveFuturesPositions(name, first, last);
  Rebuild();
}

void FuturesListingDialog::Update() {
  if (NoneSelected(this, list)) return;
  const size_t i = static_cast<size_t>(list->currentItem()->data(0, Qt::UserRole).toInt());
  // The dialog gets its own copy of the product; after acceptance the list is rebuilt from storage
  // rather than from that copy.
  FuturesSetupDialog dialog(this, rows_[i].product);
  if (dialog.exec() == QDialog::Accepted) Rebuild();
}

}  // namespace mv
