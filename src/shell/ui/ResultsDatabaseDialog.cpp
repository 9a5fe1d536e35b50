/*
 * Shows the installation's Results Databases with their sizes and switches the program to the one
 * typed or picked. Fill loads names and byte counts from ListResultsDatabases into the list, and a
 * delegate draws each row. Picking a row copies its name into the edit box, which is what OK
 * reads. OK trims and checks the name, then prepares the database. Choosing the current database
 * rejects the dialog, so it ends accepted only after SwitchResultsDatabase has run. Delete checks,
 * asks, deletes and then drops the row.
 */
#include "shell/ui/ResultsDatabaseDialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "core/AppState.h"
#include "core/DpiScale.h"
#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "core/ui/DialogHelpers.h"
#include "shell/ResultsDatabases.h"

namespace mv {
namespace {

// The display role holds the name and this role holds the byte count as a qlonglong, which paint
// formats with FormatDatabaseSize.
constexpr int kBytesRole = Qt::UserRole;

// One line of the list: the name at the left and the size right-aligned under "Size".
class DatabaseItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The style's height is raised to at least 15 pixels at 96 dpi, rounded to the nearest pixel.
    // At 144 dpi, (144*15+48)/96 = 2208/96 = 23, which is 22.5 rounded.
    size.setHeight(std::max(size.height(), (ScreenDpiY.load() * 15 + 48) / 96));
    return size;
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    painter->save();
    const QRect rect = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    // The row is painted by hand, so the selection colours are applied here rather than by the
    // base delegate.
    painter->fillRect(rect, selected ? palette.highlight() : palette.base());
    painter->setPen(selected ? palette.highlightedText().color() : palette.text().color());
    painter->drawText(rect.adjusted(5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
    const QString size =
        QString::fromStdString(FormatDatabaseSize(index.data(kBytesRole).toLongLong()));
    // The size text is right-aligned in a box from the row's left edge to a DPI-scaled x of 250,
    // so it ends under the "Size" title rather than at the list's edge.
    const int right = rect.left() + ScaleForDpiX(250, 13);
    painter->drawText(QRect(rect.left(), rect.top(), right - rect.left(), rect.height()),
                      Qt::AlignRight | Qt::AlignVCenter, size);
    painter->restore();
  }
};

}  // namespace

ResultsDatabaseDialog::ResultsDatabaseDialog(QWidget* owner) : QDialog(owner) {
  setObjectName("results-database");
  setWindowTitle("Results Database");
  auto* layout = new QHBoxLayout(this);
  auto* left = new QGridLayout;
  layout->addLayout(left, 1);
  left->addWidget(new QLabel("Database:", this), 0, 0);
  name_ = new QLineEdit(this);
  name_->setObjectName("nameEdit");
  name_->setMaxLength(static_cast<int>(kResultsDatabaseNameLimit));
  name_->setText(QString::fromStdString(Database));
  left->addWidget(name_, 0, 1, 1, 2);
  left->addWidget(new QLabel("Recently Used Databases", this), 1, 0, 1, 3);
  auto* nameTitle = new QLabel("Name", this);
  auto* sizeTitle = new QLabel("Size", this);
  sizeTitle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  left->addWidget(nameTitle, 2, 0, 1, 2);
  left->addWidget(sizeTitle, 2, 2);
  list_ = new QListWidget(this);
  list_->setObjectName("databaseList");
  list_->setItemDelegate(new DatabaseItemDelegate(list_));
  list_->setMinimumSize(ScaleForDpiX(270, 13), 180);
  left->addWidget(list_, 3, 0, 1, 3);

  auto* buttons = new QVBoxLayout;
  ok_ = new QPushButton("OK", this);
  ok_->setObjectName("okButton");
  ok_->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  delete_ = new QPushButton("&Delete", this);
  delete_->setObjectName("deleteButton");
  auto* help = new QPushButton("&Help", this);
  for (QPushButton* button : {ok_, cancel, delete_, help}) buttons->addWidget(button);
  buttons->addStretch();
  layout->addLayout(buttons);

  connect(ok_, &QPushButton::clicked, this, &ResultsDatabaseDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &ResultsDatabaseDialog::reject);
  connect(delete_, &QPushButton::clicked, this, &ResultsDatabaseDialog::DeleteSelected);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kResultsDatabaseHelpTopic); });
  // Clearing the list in Fill reports row -1, which is ignored so the typed name is kept.
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0) name_->setText(list_->item(row)->text());
  });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    name_->setText(item->text());
    // accept may still refuse the name, and then the dialog stays open with the picked name in the
    // box.
    accept();
  });
  Fill();
}

void ResultsDatabaseDialog::Fill() {
  list_->clear();
  for (const ResultsDatabaseItem& database : ListResultsDatabases()) {
    auto* item = new QListWidgetItem(QString::fromStdString(database.name), list_);
    item->setData(kBytesRole, static_cast<qlonglong>(database.bytes));
  }
}

void ResultsDatabaseDialog::accept() {
  const std::string name = TrimDatabaseName(name_->text().toStdString());
  // The trimmed name is checked, not the raw text, so surrounding blanks never reach the checks or
  // the switch.
  if (const DialogCheck check = CheckResultsDatabaseName(name); !check.Passed()) {
    ShowMessageBox(this, check.text, check.title, MB_OK | MB_ICONINFORMATION);
    name_->setFocus();
    return;
  }
  // A nonzero result leaves the dialog open without a message here.
  if (PrepareResultsDatabase(this, name) != 0) return;
  if (IsCurrentResultsDatabase(name)) {
    // Choosing the database already in use ends rejected, so the caller does not close and restore
    // its windows for nothing.
    QDialog::reject();
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const int rc = SwitchResultsDatabase(name);
  QApplication::restoreOverrideCursor();
  // A failed restart is only reported: the dialog still ends accepted after the switch.
  if (rc != 0) {
    ShowMessageBox(this, "The Processor could not be started again after the switch to the Results Database " + name + ".",
                   "Error", MB_OK | MB_ICONWARNING);
  }
  QDialog::accept();
}

void ResultsDatabaseDialog::DeleteSelected() {
  QListWidgetItem* item = list_->currentItem();
  // An empty name goes to the check when no row is current or the current row is not selected.
  const std::string selected = item && item->isSelected() ? item->text().toStdString() : std::string();
  if (const DialogCheck check = CheckDeleteResultsDatabase(selected); !check.Passed()) {
    ShowMessageBox(this, check.text, check.title, MB_OK | MB_ICONINFORMATION);
    return;
  }
  if (ShowMessageBox(this, "Are you sure you want to delete the Results Database: " + selected + "?", "Confirm Delete",
                     MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) {
    return;
  }
  if (DeleteResultsDatabase(selected) != 0) {
    ShowMessageBox(this, kDeleteDatabaseFailedText, "Error", MB_OK | MB_ICONWARNING);
    return;
  }
  // The row is read before takeItem removes the item, so ListSelectClamped gets the deleted
  // position.
  const int row = list_->row(item);
  delete list_->takeItem(row);
  ListSelectClamped(list_, row);
}

}  // namespace mv
