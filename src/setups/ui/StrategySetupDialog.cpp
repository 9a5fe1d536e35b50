#include "setups/ui/StrategySetupDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/DpiScale.h"
#include "core/HelpTopic.h"
#include "setups/Groups.h"
#include "setups/Strategies.h"
#include "setups/ui/FormulaVerifierBox.h"
#include "setups/ui/SetupPages.h"
#include "setups/ui/VariablesBox.h"

namespace mv {
namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }
std::string Std(const QString& text) { return text.toStdString(); }

}  // namespace

StrategySetupDialog::StrategySetupDialog(QWidget* parent, const StrategySetup* setup, bool copy)
    : QDialog(parent), existing_(copy ? nullptr : setup) {
  setWindowTitle("Strategy Setup");
  setObjectName("strategySetup");
  name = new QLineEdit(this);
  name->setObjectName("c1017");
  name->setMaxLength(static_cast<int>(kStrategyNameLength));
  tabs = new QTabWidget(this);
  tabs->setObjectName("c1155");
  pages = new SetupPages(tabs);
  const std::vector<GroupRow> groups = ListGroups(GroupKind::Strategy);
  for (QComboBox* combo : pages->general->groups) {
    combo->addItem(QString());
    for (const GroupRow& group : groups) combo->addItem(Text(group.name));
    combo->lineEdit()->setMaxLength(static_cast<int>(kGroupNameLength));
  }

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
  ok->setObjectName("okButton");
  buttons->addButton(QDialogButtonBox::Cancel)->setObjectName("cancelButton");
  QPushButton* help = buttons->addButton("&Help", QDialogButtonBox::HelpRole);
  help->setObjectName("c1372");
  connect(buttons, &QDialogButtonBox::accepted, this, &StrategySetupDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &StrategySetupDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kStrategySetupHelp); });

  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(new QLabel("Strategy Name:", this));
  nameRow->addWidget(name, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(nameRow);
  layout->addWidget(tabs, 1);
  layout->addWidget(buttons);
  resize(ScaleForDpiX(760), ScaleForDpiY(540));

  Fill(OpenStrategyForm(setup, copy));
  if (existing_ != nullptr) {
    buttons->button(QDialogButtonBox::Cancel)->setFocus();
  } else {
    name->setFocus();
  }
}

void StrategySetupDialog::Fill(const StrategyForm& form) {
  name->setText(Text(form.name));
  name->setEnabled(form.nameEditable);
  GeneralPage* general = pages->general;
  general->entry->SetStoredText(form.entry);
  general->exit->SetStoredText(form.exit);
  general->useFirst->setChecked(form.useFirst);
  general->useLast->setChecked(form.useLast);
  for (int i = 0; i < 3; ++i) general->groups[i]->setCurrentText(Text(form.groups[i]));
  general->hidden->setChecked(form.hidden);
  RankPage* rank = pages->rank;
  (form.alphabetical ? rank->alphabetical : rank->byFormula)->setChecked(true);
  rank->order->setCurrentIndex(form.descending ? 1 : 0);
  rank->formula->SetStoredText(form.rankFormula);
  rank->EnableRankControls();
  OrderTypesPage* orders = pages->orders;
  orders->entryOrder->setCurrentIndex(form.entryOrder);
  orders->exitOrder->setCurrentIndex(form.exitOrder);
  orders->entryPrice->SetStoredText(form.entryPrice);
  orders->exitPrice->SetStoredText(form.exitPrice);
  pages->SetVariables(form.variables);
}

StrategyForm StrategySetupDialog::Form() const {
  StrategyForm form;
  form.name = Std(name->text());
  form.nameEditable = name->isEnabled();
  const GeneralPage* general = pages->general;
  form.entry = Std(general->entry->toPlainText());
  form.exit = Std(general->exit->toPlainText());
  form.variables = pages->Variables();
  form.useFirst = general->useFirst->isChecked();
  form.useLast = general->useLast->isChecked();
  for (int i = 0; i < 3; ++i) form.groups[i] = Std(general->groups[i]->currentText());
  form.hidden = general->hidden->isChecked();
  form.alphabetical = pages->rank->alphabetical->isChecked();
  form.descending = pages->rank->order->currentIndex() == 1;
  form.rankFormula = Std(pages->rank->formula->toPlainText());
  form.entryOrder = pages->orders->entryOrder->currentIndex();
  form.exitOrder = pages->orders->exitOrder->currentIndex();
  form.entryPrice = Std(pages->orders->entryPrice->toPlainText());
  form.exitPrice = Std(pages->orders->exitPrice->toPlainText());
  return form;
}

void StrategySetupDialog::accept() {
  const VerifyResult result = SaveStrategyForm(this, Form(), existing_, &saved_);
  if (result.result != 0) {
    QWidget* focus = findChild<QWidget*>(QString("c%1").arg(result.focus));
    ShowVerifyResult(this, result, tabs, focus);
    return;
  }
  QDialog::accept();
}

StrategyCopy StrategySetupDialog::CollectStrategyCopy() {
  const StrategyForm form = Form();
  StrategyCopy copy;
  copy.entryFormula = form.entry;
  copy.exitFormula = form.exit;
  copy.useFirstTrade = form.useFirst ? 1 : 0;
  copy.useLastTrade = form.useLast ? 1 : 0;
  copy.group1 = form.groups[0];
  copy.group2 = form.groups[1];
  copy.group3 = form.groups[2];
  copy.hideStrategy = form.hidden ? 1 : 0;
  (void)form.variables.Text(copy.variables);
  copy.rankByCustomFormula = RankByCustomFormulaField(true, !form.alphabetical, form.rankFormula);
  copy.rankOrder = form.descending ? 1 : 0;
  copy.rankFormula = form.rankFormula;
  copy.entryOrderType = form.entryOrder;
  copy.entryPriceFormula = form.entryPrice;
  copy.exitOrderType = form.exitOrder;
  copy.exitPriceFormula = form.exitPrice;
  return copy;
}

void StrategySetupDialog::ApplyStrategyCopy(const StrategyCopy& copy) {
  StrategyForm form = Form();
  form.entry = FromStoredLineEnds(copy.entryFormula);
  form.exit = FromStoredLineEnds(copy.exitFormula);
  form.useFirst = copy.useFirstTrade != 0;
  form.useLast = copy.useLastTrade != 0;
  form.groups[0] = copy.group1;
  form.groups[1] = copy.group2;
  form.groups[2] = copy.group3;
  form.hidden = copy.hideStrategy != 0;
  form.variables = VariablesModel::FromText(copy.variables);
  form.alphabetical = copy.rankByCustomFormula == 0;
  form.descending = copy.rankOrder == 1;
  form.rankFormula = FromStoredLineEnds(copy.rankFormula);
  form.entryOrder = copy.entryOrderType >= 0 && copy.entryOrderType <= 2 ? copy.entryOrderType : 0;
  form.exitOrder = copy.exitOrderType >= 0 && copy.exitOrderType <= 2 ? copy.exitOrderType : 0;
  form.entryPrice = FromStoredLineEnds(copy.entryPriceFormula);
  form.exitPrice = FromStoredLineEnds(copy.exitPriceFormula);
  Fill(form);
}

}  // namespace mv
