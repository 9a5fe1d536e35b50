// "Strategy Setup": creates, edits or copies one strategy on the General, Rank Selection and
// Order Types pages. What the pages show and what OK checks and stores are the plain functions
// of setups/StrategySetupForm.h.
#pragma once

#include <QDialog>

#include "db/SystemRecords.h"
#include "formula/ui/FormulaEdit.h"
#include "setups/StrategySetupForm.h"

class QLineEdit;
class QTabWidget;

namespace mv {

class SetupPages;

class StrategySetupDialog : public QDialog, public StrategyCopyHost {
  Q_OBJECT
 public:
  // `setup` null for a new strategy; with `copy` the setup's fields under a new name.
  StrategySetupDialog(QWidget* parent, const StrategySetup* setup, bool copy);

  QLineEdit* name = nullptr;  // 1017
  QTabWidget* tabs = nullptr; // 1155
  SetupPages* pages = nullptr;

  // The entries as the pages show them.
  StrategyForm Form() const;
  // The stored record after OK.
  const StrategySetup& Saved() const { return saved_; }
  // Whether OK stored a new strategy (a new one or a copy) rather than rewriting one.
  bool SavedNew() const { return existing_ == nullptr; }

  void accept() override;

  StrategyCopy CollectStrategyCopy() override;
  void ApplyStrategyCopy(const StrategyCopy& copy) override;
  bool EntryFormulaWritable() const override { return true; }
  bool ExitFormulaWritable() const override { return true; }

 private:
  void Fill(const StrategyForm& form);
  const StrategySetup* existing_ = nullptr;
  StrategySetup saved_{};
};

}  // namespace mv
