// The exchange dialogs (Exchanges Listing, Exchange Setup) and the futures product dialogs
// (Futures Product Listing, Futures Product Setup). Their checks and table work are those of
// prices/ExchangeSetup.h and prices/FuturesProducts.h.
#pragma once

#include <QDialog>
#include <vector>

#include "prices/ExchangeSetup.h"
#include "prices/FuturesProducts.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;

namespace mv {

class ExchangeSetupDialog : public QDialog {
  Q_OBJECT
 public:
  // `record` null for a new exchange; `rows` the listing's rows for the uniqueness checks.
  ExchangeSetupDialog(QWidget* parent, const ExchangeRecord* record, std::vector<ExchangeRecord> rows);
  QLineEdit* name = nullptr;
  QLineEdit* external = nullptr;
  QCheckBox* exclude = nullptr;
  ExchangeRecord saved{};
  void accept() override;

 private:
  bool isNew_;
  bool excludedBefore_ = false;
  std::vector<ExchangeRecord> rows_;
};

class ExchangeListDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ExchangeListDialog(QWidget* parent);
  QTreeWidget* list = nullptr;
  void Reload(int32_t selectIdent = -1);
  void Add();
  void Update();
  void Delete();

 private:
  std::vector<ExchangeRecord> rows_;
};

class FuturesSetupDialog : public QDialog {
  Q_OBJECT
 public:
  FuturesSetupDialog(QWidget* parent, const FuturesProduct& product);
  QLineEdit* pointValue = nullptr;
  QLineEdit* margin = nullptr;
  QLineEdit* minTick = nullptr;
  QLineEdit* lotSize = nullptr;
  FuturesProduct product;
  void accept() override;
};

class FuturesListingDialog : public QDialog {
  Q_OBJECT
 public:
  explicit FuturesListingDialog(QWidget* parent);
  ~FuturesListingDialog() override;
  QComboBox* exchange = nullptr;
  QLineEdit* from = nullptr;
  QLineEdit* to = nullptr;
  QTreeWidget* list = nullptr;
  const std::vector<FuturesRow>& Rows() const { return rows_; }
  void SelectExchange(int index);
  void Rebuild();
  void SavePositions();
  void Update();

 private:
  std::vector<FuturesRow> rows_;
};

}  // namespace mv
