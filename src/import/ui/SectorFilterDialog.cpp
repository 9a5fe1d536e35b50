/*
 * Shows the sectors that ListSectorFilterItems returns for a request as a check list sorted
 * without regard to letter case. The user checks or unchecks the selected items or all of them,
 * and OK passes every item with its check to SaveSectorImportFilters for the request's source. Of
 * the request, only the source is kept after construction. RunSectorFilterDialog runs the dialog
 * modally, and InstallSectorFilterDialog registers an opener that builds the request from the
 * caller's arguments.
 */
#include "import/ui/SectorFilterDialog.h"

#include <algorithm>

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/HelpTopic.h"
#include "core/Strings.h"
#include "jobs/ui/ImportSchedulePages.h"

namespace mv {
namespace {

constexpr int kHelpFilterSectors = 10343;

QString Q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

void SetCheck(QListWidgetItem* item, bool checked) { item->setCheckState(checked ? Qt::Checked : Qt::Unchecked); }

}  // namespace

SectorFilterDialog::SectorFilterDialog(const SectorFilterRequest& request, QWidget* parent)
    : QDialog(parent), source_(request.source) {
  setObjectName("filterImportSectors");
  setWindowTitle(Q("Filter Import Sectors"));
  list = new QListWidget(this);
  list->setObjectName("sectorList");
  // Extended selection lets Check and Uncheck act on several items at once.
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Sorted by name without regard to letter case.
  std::vector<SectorFilterItem> entries = ListSectorFilterItems(request);
  // stable_sort keeps names that differ only in case, such as "Energy" and "ENERGY", in the order
  // ListSectorFilterItems gave them.
  std::stable_sort(entries.begin(), entries.end(), [](const SectorFilterItem& a, const SectorFilterItem& b) {
    return ToLowerAscii(a.name) < ToLowerAscii(b.name);
  });
  for (const SectorFilterItem& entry : entries) {
    auto* item = new QListWidgetItem(Q(entry.name));
    // Items can be checked and selected but not renamed, since ItemIsEditable is left out.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    SetCheck(item, entry.checked);
    list->addItem(item);
  }
  // A double-click flips one item's check; a partially checked item counts as unchecked, so it
  // becomes checked.
  connect(list, &QListWidget::itemDoubleClicked, this,
          [](QListWidgetItem* item) { SetCheck(item, item->checkState() != Qt::Checked); });

  auto* check = new QPushButton(Q("Check"), this);
  check->setObjectName("checkButton");
  auto* uncheck = new QPushButton(Q("Uncheck"), this);
  uncheck->setObjectName("uncheckButton");
  auto* checkAll = new QPushButton(Q("Check All"), this);
  checkAll->setObjectName("checkAllButton");
  auto* uncheckAll = new QPushButton(Q("&Uncheck All"), this);
  uncheckAll->setObjectName("uncheckAllButton");
  connect(check, &QPushButton::clicked, this, [this] { SetSelectedChecks(true); });
  connect(uncheck, &QPushButton::clicked, this, [this] { SetSelectedChecks(false); });
  connect(checkAll, &QPushButton::clicked, this, [this] { SetAllChecks(true); });
  connect(uncheckAll, &QPushButton::clicked, this, [this] { SetAllChecks(false); });

  auto* ok = new QPushButton(Q("OK"), this);
  ok->setObjectName("okButton");
  auto* help = new QPushButton(Q("&Help"), this);
  help->setObjectName("helpButton");
  auto* cancel = new QPushButton(Q("&Cancel"), this);
  cancel->setObjectName("cancelButton");
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kHelpFilterSectors); });

  auto* marks = new QVBoxLayout;
  for (QPushButton* button : {check, uncheck, checkAll, uncheckAll}) marks->addWidget(button);
  marks->addStretch(1);
  auto* body = new QGridLayout;
  body->addWidget(new QLabel(Q("Import"), this), 0, 0);
  body->addWidget(list, 1, 0);
  body->addLayout(marks, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* button : {ok, help, cancel}) buttons->addWidget(button);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body, 1);
  layout->addLayout(buttons);
  // Focus starts on Cancel rather than on the list.
  cancel->setFocus();
  resize(360, 420);
}

// Reads the list in display order, so the result keeps the constructor's sorting; an empty list
// gives an empty vector.
std::vector<SectorFilterItem> SectorFilterDialog::Items() const {
  std::vector<SectorFilterItem> items;
  for (int i = 0; i < list->count(); ++i) {
    const QListWidgetItem* item = list->item(i);
    items.push_back({item->text().toStdString(), item->checkState() == Qt::Checked});
  }
  return items;
}

void SectorFilterDialog::SetSelectedChecks(bool checked) {
  for (QListWidgetItem* item : list->selectedItems()) SetCheck(item, checked);
}

void SectorFilterDialog::SetAllChecks(bool checked) {
  for (int i = 0; i < list->count(); ++i) SetCheck(list->item(i), checked);
}

void SectorFilterDialog::accept() {
  // The wait cursor covers only the save and is restored before the dialog closes.
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  SaveSectorImportFilters(source_, Items());
  QGuiApplication::restoreOverrideCursor();
  QDialog::accept();
}

int RunSectorFilterDialog(QWidget* owner, const SectorFilterRequest& request) {
  SectorFilterDialog dialog(request, owner);
  // Returns 1 only when the dialog was accepted; closing the window gives 0.
  return dialog.exec() == QDialog::Accepted ? 1 : 0;
}

void InstallSectorFilterDialog() {
  // The bool watchLists is stored as 1 or 0, the sector file is passed as given, and the result of
  // RunSectorFilterDialog is dropped.
  SetSectorFilterOpener([](QWidget* owner, int32_t source, bool watchLists, const std::string& sectorFile,
                           const std::vector<std::string>& folders) {
    SectorFilterRequest request;
    request.source = source;
    request.watchLists = watchLists ? 1 : 0;
    request.sectorFile = sectorFile;
    request.directories = folders;
    RunSectorFilterDialog(owner, request);
  });
}

}  // namespace mv
