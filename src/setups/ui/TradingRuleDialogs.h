// "Trading Rule Setup" and "Rename Trading Rule". The pages are those of the Strategy Setup
// dialog (SetupPages.h); what they show for each category and what OK checks and stores are
// the plain functions of setups/TradingRules.h.
#pragma once

#include <QDialog>

#include "db/SystemRecords.h"
#include "formula/ui/FormulaEdit.h"
#include "setups/TradingRules.h"

class QLineEdit;
class QTabWidget;

namespace mv {

class SetupPages;

// What the dialog is opened with and gives back: the mode, the category of a new rule, the rule
// (in: the rule shown in modes 1 and 2; out: the stored record), and the AutoSearch Setup
// dialog's watcher when that dialog opened it.
struct TradingRuleSetupRequest {
  int mode = kRuleModeNew;
  int32_t category = kRulePrimary;
  TradingRule rule{};
  TradingRuleWatcher* watcher = nullptr;
};

class TradingRuleSetupDialog : public QDialog, public StrategyCopyHost {
  Q_OBJECT
 public:
  TradingRuleSetupDialog(QWidget* parent, TradingRuleSetupRequest* request);

  QLineEdit* name = nullptr;    // 1017
  QTabWidget* tabs = nullptr;   // 1155
  SetupPages* pages = nullptr;

  TradingRuleForm Form() const;
  void accept() override;

  StrategyCopy CollectStrategyCopy() override;
  void ApplyStrategyCopy(const StrategyCopy& copy) override;
  bool EntryFormulaWritable() const override;
  bool ExitFormulaWritable() const override;

 private:
  TradingRuleSetupRequest* request_;
  int mode_;
  int32_t category_;
};

class RenameTradingRuleDialog : public QDialog {
  Q_OBJECT
 public:
  RenameTradingRuleDialog(QWidget* parent, TradingRuleSetupRequest* request);

  QLineEdit* newName = nullptr;  // 1245
  bool renamed = false;

  void accept() override;

 private:
  TradingRuleSetupRequest* request_;
};

}  // namespace mv
