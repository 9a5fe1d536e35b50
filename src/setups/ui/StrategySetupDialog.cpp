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
  pages = new SetupPages(tabs, SetupKind::Strategy);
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
  pages->Show(form);
}

StrategyForm StrategySetupDialog::Form() const {
  StrategyForm form = pages->Read();
  form.name = Std(name->text());
  form.nameEditable = name->isEnabled();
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

StrategyCopy StrategySetupDialog::CollectStrategyCopy() { return pages->CopyOf(); }

void StrategySetupDialog::ApplyStrategyCopy(const StrategyCopy& copy) { pages->Paste(copy); }

}  // namespace mv
