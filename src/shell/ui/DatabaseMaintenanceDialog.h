// "Database Maintenance": the record counts of the main tables and the Pack Tables and Rebuild
// Indexes passes of shell/DatabaseMaintenance.h, each run on a worker thread with the status
// box; the counts are refreshed when a pass ends.
#pragma once

#include <QDialog>
#include <atomic>
#include <thread>
#include <vector>

#include "shell/DatabaseMaintenance.h"

class QLabel;
class QPushButton;

namespace mv {

class DatabaseMaintenanceDialog : public QDialog {
  Q_OBJECT

 public:
  explicit DatabaseMaintenanceDialog(QWidget* owner = nullptr);
  ~DatabaseMaintenanceDialog() override;

  // The Total and Deleted numbers of count row `row` (in the order of CountMaintenanceTables).
  QLabel* TotalLabel(int row) const { return totals_[row]; }
  QLabel* DeletedLabel(int row) const { return deleted_[row]; }
  QPushButton* PackButton() const { return pack_; }
  QPushButton* RebuildButton() const { return rebuild_; }
  bool Running() const { return running_.load(); }

  // Recounts every row.
  void Refresh();
  // Nothing closes while a pass runs.
  void reject() override;

 private:
  void Start(MaintenancePass pass);

  std::vector<QLabel*> totals_;
  std::vector<QLabel*> deleted_;
  QPushButton* pack_;
  QPushButton* rebuild_;
  std::thread worker_;
  std::atomic<bool> running_{false};
};

}  // namespace mv
