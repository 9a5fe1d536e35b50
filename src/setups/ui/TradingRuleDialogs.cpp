/*
 * Builds the Trading Rule Setup window and the Rename Trading Rule dialog, both working on a
 * caller-owned TradingRuleSetupRequest. The setup dialog opens a TradingRuleForm for the request's
 * mode and category. The form's category then decides which pages exist and which formula fields
 * and buttons can be written. OK saves through SaveTradingRuleForm into a local copy of the rule,
 * which replaces request->rule only when something was stored. The rename dialog passes
 * request->rule straight to RenameTradingRule and shows any refusal.
 */
#include "setups/ui/TradingRuleDialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/DpiScale.h"
#include "core/HelpTopic.h"
#include "prices/ui/DialogBoxes.h"
#include "setups/Groups.h"
#include "setups/ui/FormulaVerifierBox.h"
#include "setups/ui/SetupPages.h"

namespace mv {
namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TradingRuleSetupDialog::TradingRuleSetupDialog(QWidget* parent, TradingRuleSetupRequest* request)
    : QDialog(parent), request_(request) {
  setWindowTitle("Trading Rule Setup");
  setObjectName("tradingRuleSetup");
  const TradingRuleForm form =
      OpenTradingRuleForm(request->mode, request->category, request->mode == kRuleModeNew ? nullptr : &request->rule);
  // A copy opens as a new rule.
  mode_ = request->mode == kRuleModeUpdate ? kRuleModeUpdate : kRuleModeNew;
  // The category comes from the opened form rather than the request, and every later writability
  // test uses this value.
  category_ = form.category;
  name = new QLineEdit(this);
  name->setObjectName("c1017");
  name->setMaxLength(static_cast<int>(kTradingRuleNameLength));
  tabs = new QTabWidget(this);
  tabs->setObjectName("c1155");
  // The category decides whether the Rank Selection and Order Types pages are built.
  pages = new SetupPages(tabs, SetupKind::TradingRule, RuleHasRankAndOrderPages(category_));
  GeneralPage* general = pages->general;
  const std::vector<GroupRow> groups = ListGroups(GroupKind::TradingRule);
  for (QComboBox* combo : general->groups) {
    combo->addItem(QString());
    for (const GroupRow& group : groups) combo->addItem(Text(group.name));
    combo->lineEdit()->setMaxLength(static_cast<int>(kGroupNameLength));
  }
  // Categories without an exit join leave the combo empty, and Form() reports an empty combo as
  // -1.
  if (RuleHasExitJoin(category_)) general->exitJoin->addItems({"as an alternative", "in addition"});
  general->exitJoin->setEnabled(RuleHasExitJoin(category_));
  // Read-only formula fields and their disabled buttons both follow the same category tests.
  general->entry->setReadOnly(!RuleEntryWritable(category_));
  general->exit->setReadOnly(!RuleExitWritable(category_));
  for (QPushButton* button : general->entryButtons) button->setEnabled(RuleEntryWritable(category_));
  for (QPushButton* button : general->exitButtons) button->setEnabled(RuleExitWritable(category_));

  QDialogButtonBox* buttons = LayOutSetupDialog(this, "Trading Rule Name:", name, tabs, kTradingRuleSetupHelp);
  layout()->addWidget(buttons);

  name->setText(Text(form.pages.name));
  name->setEnabled(form.pages.nameEditable);
  // An objective outside 0 to 2 falls back to the first entry.
  general->objective->setCurrentIndex(form.objective >= 0 && form.objective <= 2 ? form.objective : 0);
  // A negative exitJoin leaves the combo at its default entry.
  if (form.exitJoin >= 0) general->exitJoin->setCurrentIndex(form.exitJoin);
  pages->Show(form.pages);
  if (mode_ == kRuleModeUpdate) {
    buttons->button(QDialogButtonBox::Cancel)->setFocus();
  } else {
    name->setFocus();
  }
}

TradingRuleForm TradingRuleSetupDialog::Form() const {
  TradingRuleForm form;
  form.pages = pages->Read();
  form.pages.name = name->text().toStdString();
  form.pages.nameEditable = name->isEnabled();
  form.category = category_;
  form.objective = pages->general->objective->currentIndex();
  // -1 marks "no exit join" for categories whose combo was never filled.
  form.exitJoin = pages->general->exitJoin->count() > 0 ? pages->general->exitJoin->currentIndex() : -1;
  return form;
}

void TradingRuleSetupDialog::accept() {
  bool stored = false;
  // The save works on a copy, so a refused save leaves request_->rule as it was.
  TradingRule rule = request_->rule;
  const VerifyResult result = SaveTradingRuleForm(this, Form(), mode_, &rule, &stored, request_->watcher);
  if (result.result != 0) {
    ShowVerifyResult(this, result, tabs, findChild<QWidget*>(QString("c%1").arg(result.focus)));
    return;
  }
  // A successful check that stored nothing keeps the caller's rule unchanged.
  if (stored) request_->rule = rule;
  QDialog::accept();
}

StrategyCopy TradingRuleSetupDialog::CollectStrategyCopy() { return pages->CopyOf(); }
void TradingRuleSetupDialog::ApplyStrategyCopy(const StrategyCopy& copy) { pages->Paste(copy); }
// These report the same category rules that set the General page's read-only state.
bool TradingRuleSetupDialog::EntryFormulaWritable() const { return RuleEntryWritable(category_); }
bool TradingRuleSetupDialog::ExitFormulaWritable() const { return RuleExitWritable(category_); }

RenameTradingRuleDialog::RenameTradingRuleDialog(QWidget* parent, TradingRuleSetupRequest* request)
    : QDialog(parent), request_(request) {
  setWindowTitle("Rename Trading Rule");
  setObjectName("renameTradingRule");
  auto* current = new QLineEdit(Text(request->rule.name), this);
  current->setObjectName("c1244");
  current->setReadOnly(true);
  // The new name starts as the current name, so the user edits it instead of typing it from
  // scratch.
  newName = new QLineEdit(Text(request->rule.name), this);
  newName->setObjectName("c1245");
  newName->setMaxLength(static_cast<int>(kTradingRuleNameLength));
  auto* form = new QFormLayout;
  form->addRow("Current Name:", current);
  form->addRow("New Name:", newName);
  // Called with no name field or tabs to get only the base layout and the button box; the cast
  // below expects that base layout to be a QVBoxLayout.
  QDialogButtonBox* buttons = LayOutSetupDialog(this, nullptr, nullptr, nullptr, kRenameTradingRuleHelp);
  auto* layout = qobject_cast<QVBoxLayout*>(this->layout());
  layout->addLayout(form);
  layout->addWidget(buttons);
  // Width is fixed by DPI scaling and height comes from the size hint.
  resize(ScaleForDpiX(380), sizeHint().height());
  newName->setFocus();
}

void RenameTradingRuleDialog::accept() {
  const DialogCheck check =
      RenameTradingRule(this, &request_->rule, newName->text().toStdString(), &renamed, request_->watcher);
  if (!check.Passed()) {
    ShowMessageBox(this, check.text, check.title,
                   MB_OK | (check.title == "Error" ? MB_ICONWARNING : MB_ICONINFORMATION));
    newName->setFocus();
    return;
  }
  QDialog::accept();
}

}  // namespace mv
