// Walk-forward analyses: "Create Walk-Forward Analysis" (object name "create-walk-forward"),
// which picks the OneClick setup a new analysis starts from, and the notice "Walk-Forward
// Analysis Help" (object name "walk-forward-notice") that the OneClick Setup dialog shows when
// it opens in walk-forward mode. The table work is that of oneclick/WalkForward.h.
#pragma once

#include <QDialog>

#include "db/SignalRecords.h"

class QCheckBox;
class QComboBox;

namespace mv {

struct WalkForwardRequest;

class CreateWalkForwardDialog : public QDialog {
  Q_OBJECT
 public:
  // `buffer` receives the chosen setup on OK.
  CreateWalkForwardDialog(QWidget* parent, OneClickSetup* buffer);

  QComboBox* setups = nullptr;  // 1560

  void accept() override;

 private:
  OneClickSetup* buffer_;
};

class WalkForwardNoticeDialog : public QDialog {
  Q_OBJECT
 public:
  // Centred on `centreOn`.
  explicit WalkForwardNoticeDialog(QWidget* centreOn);

  QCheckBox* dontShow = nullptr;  // 1249

  void accept() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The walk-forward command of a result: the template chooser, then the OneClick Setup dialog in
// walk-forward mode on a copy of the chosen setup, both owned by `owner`. Returns true when a
// setup was stored.
bool CreateWalkForwardSetup(QWidget* owner, const WalkForwardRequest& request);

}  // namespace mv
