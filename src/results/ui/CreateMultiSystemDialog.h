// The "Create Multi-System" dialog of the Results Listing: a name and whether the new strategies
// are hidden. OK runs the checks and writes the setup (results/MultiSystemFromResult); a refusal
// keeps the dialog open with the focus on the name.
#pragma once

#include <QDialog>
#include <vector>

#include "results/MultiSystemFromResult.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace mv {

class CreateMultiSystemDialog : public QDialog {
  Q_OBJECT
 public:
  CreateMultiSystemDialog(QWidget* parent, const std::vector<SystemListEntryPtr>& systems);

  QLineEdit* name = nullptr;      // 1017
  QCheckBox* hidden = nullptr;    // 1249
  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;
  QPushButton* help = nullptr;
  // The ident of the setup OK created (0 before).
  int32_t CreatedIdent() const { return created_; }

  void accept() override;

 private:
  const std::vector<SystemListEntryPtr>& systems_;
  int32_t created_ = 0;
};

// "Create &Multi-System..." of a listed result: the formula check, the result's member systems,
// then the dialog. True when a setup was created.
bool CreateMultiSystemFromListedResult(QWidget* parent, const ListingRow& row);

}  // namespace mv
