/*
 * Hosts the Strategy Setup window: a name field above SetupPages tabs, filled from
 * OpenStrategyForm and saved through SaveStrategyForm. The constructor sets existing_ to null for
 * both a new strategy and a copy. That single pointer decides both SavedNew and whether OK
 * rewrites a record or stores a new one. OK reads the pages and name back into a StrategyForm; a
 * failed check keeps the dialog open and moves focus to the widget named by the result.
 */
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
  // Every groups combo gets a blank first entry and then the group names. lineEdit() is used, so
  // each combo is expected to be editable.
  for (QComboBox* combo : pages->general->groups) {
    combo->addItem(QString());
    for (const GroupRow& group : groups) combo->addItem(Text(group.name));
    combo->lineEdit()->setMaxLength(static_cast<int>(kGroupNameLength));
  }

  QDialogButtonBox* buttons = LayOutSetupDialog(this, "Strategy Name:", name, tabs, kStrategySetupHelp);
  layout()->addWidget(buttons);

  // Filled only after the layout is built; nameEditable from the form decides whether the name can
  // be changed.
  Fill(OpenStrategyForm(setup, copy));
  // Editing an existing strategy puts focus on Cancel; a new strategy or a copy starts in the name
  // field.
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
  // nameEditable is read back from the field's enabled state, so Form() round-trips what Fill set.
  form.nameEditable = name->isEnabled();
  return form;
}

void StrategySetupDialog::accept() {
  // A non-zero result is a refusal; saved_ is only meaningful after a zero result.
  const VerifyResult result = SaveStrategyForm(this, Form(), existing_, &saved_);
  if (result.result != 0) {
    // The focus number maps to an object name, so a focus of 1017 becomes "c1017", the name field.
    QWidget* focus = findChild<QWidget*>(QString("c%1").arg(result.focus));
    ShowVerifyResult(this, result, tabs, focus);
    return;
  }
  QDialog::accept();
}

StrategyCopy StrategySetupDialog::CollectStrategyCopy() { return pages->CopyOf(); }

void StrategySetupDialog::ApplyStrategyCopy(const StrategyCopy& copy) { pages->Paste(copy); }

}  // namespace mv
