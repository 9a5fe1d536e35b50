// The Import Prices dialog of the File menu: the source, its options, an optional date selection
// and a volume factor above, the source's own page below (stacked: one page per source). OK
// checks the entries (import/ImportPricesDialogLogic.h), remembers them and queues one price
// import job.
#pragma once

#include <QDialog>
#include <cstdint>
#include <map>

#include "core/JobRequests.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMdiArea;
class QRadioButton;
class QStackedWidget;

namespace mv {

class DateEdit;
class PriceSourcePage;
class AsciiFormatPage;
class MetaStockFormatPage;
class QuotesPlusPage;

class ImportPricesDialog : public QDialog {
  Q_OBJECT
 public:
  // `mdi`: where OK shows the Processor before it queues the job (null: not shown).
  ImportPricesDialog(QMdiArea* mdi, QWidget* parent);
  ~ImportPricesDialog() override;

  int32_t Source() const;
  // The request the last accepted OK queued.
  const ImportPricesJobRequest& Queued() const { return queued_; }

  void accept() override;

 private:
  void ApplySource();
  QWidget* PageOf(int32_t source) const;

  QMdiArea* mdi_;
  QComboBox* source_;
  QCheckBox* fundamentals_;
  QLineEdit* multiplier_;
  QRadioButton* options_[3];
  QCheckBox *useFirst_, *useLast_;
  DateEdit *first_, *last_;
  QStackedWidget* pages_;
  std::map<int32_t, QWidget*> pageOf_;
  PriceSourcePage* yahoo_ = nullptr;
  PriceSourcePage* msn_ = nullptr;
  AsciiFormatPage* ascii_ = nullptr;
  MetaStockFormatPage* metaStock_ = nullptr;
  QuotesPlusPage* quotesPlus_ = nullptr;
  ImportPricesJobRequest queued_;
};

// Menu command 32772: runs the dialog modally. Returns 0.
int ImportPricesCommand(QMdiArea* mdi, QWidget* owner);

}  // namespace mv
