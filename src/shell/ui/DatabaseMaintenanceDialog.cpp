/*
 * Builds the Database Maintenance dialog from the rows of CountMaintenanceTables: one group box
 * for each run of rows with the same group, and a Total and a Deleted label for each row, kept in
 * totals_ and deleted_ in row order. Refresh writes new counts back by index, so it relies on the
 * count call returning the same rows in the same order each time. Pack Tables and Rebuild Indexes
 * ask first, then run the pass on worker_ with a status box. running_ stays set for the whole
 * pass, which blocks a second start and any close. The worker queues a Refresh to the GUI thread
 * when the pass ends, and the destructor joins the worker.
 */
#include "shell/ui/DatabaseMaintenanceDialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "core/HelpTopic.h"
#include "core/MessageBox.h"

namespace mv {
namespace {

constexpr int kMaintenanceHelpTopic = 10202;
// Indexed by MaintenanceCount::group, so a row's group must be 0, 1 or 2.
const char* const kGroups[] = {"Results Database Information", "System Database Information",
                               "Prices Database Information"};

}  // namespace

DatabaseMaintenanceDialog::DatabaseMaintenanceDialog(QWidget* owner) : QDialog(owner) {
  setObjectName("maintenance");
  setWindowTitle("Database Maintenance");
  auto* layout = new QHBoxLayout(this);
  auto* groups = new QVBoxLayout;
  layout->addLayout(groups);
  const std::vector<MaintenanceCount> rows = CountMaintenanceTables();
  QGridLayout* grid = nullptr;
  // Starting at -1 makes the first row always open a box. A new box opens whenever the group
  // changes, so rows of one group must come together. For example, groups 0,0,1,2 give three boxes
  // holding 2, 1 and 1 rows.
  int group = -1;
  int line = 0;
  for (const MaintenanceCount& row : rows) {
    if (row.group != group) {
      group = row.group;
      auto* box = new QGroupBox(kGroups[group], this);
      groups->addWidget(box);
      grid = new QGridLayout(box);
      grid->addWidget(new QLabel("Total", box), 0, 1, Qt::AlignRight);
      grid->addWidget(new QLabel("Deleted", box), 0, 2, Qt::AlignRight);
      grid->setColumnMinimumWidth(1, 80);
      grid->setColumnMinimumWidth(2, 80);
      line = 1;
    }
    auto* parent = grid->parentWidget();
    grid->addWidget(new QLabel(row.label, parent), line, 0);
    auto* total = new QLabel(parent);
    auto* deleted = new QLabel(parent);
    // The number is the row's position among all rows across every box (total0, total1, …),
    // matching the index of TotalLabel and DeletedLabel.
    total->setObjectName(QString("total%1").arg(totals_.size()));
    deleted->setObjectName(QString("deleted%1").arg(deleted_.size()));
    grid->addWidget(total, line, 1, Qt::AlignRight);
    grid->addWidget(deleted, line, 2, Qt::AlignRight);
    totals_.push_back(total);
    deleted_.push_back(deleted);
    ++line;
  }
  groups->addStretch();

  auto* buttons = new QVBoxLayout;
  pack_ = new QPushButton("&Pack Tables", this);
  pack_->setObjectName("packButton");
  rebuild_ = new QPushButton("&Rebuild Indexes", this);
  rebuild_->setObjectName("rebuildButton");
  auto* help = new QPushButton("&Help", this);
  auto* close = new QPushButton("&Close", this);
  for (QPushButton* b : {pack_, rebuild_, help, close}) {
    // With auto-default off, Enter does not press one of these buttons.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  buttons->addStretch();
  layout->addLayout(buttons);
  connect(pack_, &QPushButton::clicked, this, [this] { Start(MaintenancePass::Pack); });
  connect(rebuild_, &QPushButton::clicked, this, [this] { Start(MaintenancePass::Reindex); });
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kMaintenanceHelpTopic); });
  // Close goes through the overridden reject, so it is ignored while a pass runs.
  connect(close, &QPushButton::clicked, this, &DatabaseMaintenanceDialog::reject);
  Refresh();
}

DatabaseMaintenanceDialog::~DatabaseMaintenanceDialog() {
  if (worker_.joinable()) worker_.join();
}

void DatabaseMaintenanceDialog::Refresh() {
  const std::vector<MaintenanceCount> rows = CountMaintenanceTables();
  // Only rows present both in the new count and among the labels are updated.
  for (size_t i = 0; i < rows.size() && i < totals_.size(); ++i) {
    totals_[i]->setText(QString::number(rows[i].total));
    deleted_[i]->setText(QString::number(rows[i].deleted));
  }
}

void DatabaseMaintenanceDialog::reject() {
  if (running_.load()) return;
  QDialog::reject();
}

void DatabaseMaintenanceDialog::Start(MaintenancePass pass) {
  if (running_.load()) return;
  const MaintenanceTexts& texts = TextsOf(pass);
  // Only Yes starts the pass; No and Cancel both leave without a change.
  if (ShowMessageBox(this, texts.question, texts.questionTitle, MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) return;
  // A finished earlier worker must be joined before worker_ is assigned again, because assigning
  // over a joinable std::thread terminates the program.
  if (worker_.joinable()) worker_.join();
  // Set before the thread starts, so a quick second click or Close already sees it.
  running_ = true;
  QWidget* self = this;
  worker_ = std::thread([this, self, pass] {
    const MaintenanceTexts& texts = TextsOf(pass);
    auto status = std::make_unique<StatusRequest>();
    status->title = texts.statusTitle;
    status->owner = self;
    status->xOffset = 100;
    status->yOffset = 150;
    // Without a box the task goes on (the failure is logged).
    (void)ShowStatusDialog(*status);
    const MaintenanceOutcome outcome = RunMaintenancePass(pass, status.get());
    CloseStatusDialog(*status);
    // Refresh touches widgets, so it is queued to the dialog's own thread instead of being run on
    // the worker.
    QMetaObject::invokeMethod(self, [this] { Refresh(); }, Qt::QueuedConnection);
    if (!outcome.cancelled) ShowMessageBox(self, texts.doneText, "Done", MB_OK | MB_ICONINFORMATION);
    // Cleared only after the done message returns, so the dialog cannot be closed until then.
    running_ = false;
  });
}

}  // namespace mv
