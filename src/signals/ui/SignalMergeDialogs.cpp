/*
 * Two dialogs that collect a choice and pass it to the merge and multi-system functions, which do
 * the checking and writing. Each overrides accept() so that a failed check shows a message, moves
 * the focus and keeps the dialog open. Only an operation that passes shows "Complete" and closes
 * the dialog. MergeButtons builds the button row for both, and Notify turns a DialogCheck's text
 * and title into an OK message box.
 */
#include "signals/ui/SignalMergeDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "core/Strings.h"
#include "signals/SignalSetupMerge.h"
#include "signals/SignalSetups.h"

namespace mv {
namespace {

// Same row as OkCancelHelpButtons, but OK is not made the default button and keeps its standard
// text.
QDialogButtonBox* MergeButtons(QDialog* dialog, int helpTopic) {
  auto* buttons = new QDialogButtonBox(dialog);
  buttons->addButton(QDialogButtonBox::Ok)->setObjectName("okButton");
  buttons->addButton(QDialogButtonBox::Cancel)->setObjectName("cancelButton");
  QPushButton* help = buttons->addButton("&Help", QDialogButtonBox::HelpRole);
  help->setObjectName("helpButton");
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  QObject::connect(help, &QPushButton::clicked, dialog, [dialog, helpTopic] { ShowHelpTopic(dialog, helpTopic); });
  return buttons;
}

// The check supplies the text and title, while the caller picks the icon.
void Notify(QWidget* owner, const DialogCheck& check, unsigned icon) {
  ShowMessageBox(owner, check.text, check.title, MB_OK | icon);
}

}  // namespace

MergeSignalSetupsDialog::MergeSignalSetupsDialog(QWidget* parent, int32_t selected) : QDialog(parent) {
  setObjectName("merge-signal-setups");
  setWindowTitle("Merge Signal Setups");
  source = new QComboBox(this);
  source->setObjectName("source");
  target = new QComboBox(this);
  target->setObjectName("target");
  deleteMerged = new QCheckBox("Delete Merged Signal Setup When Complete", this);
  deleteMerged->setObjectName("deleteMerged");
  std::vector<SignalSetupName> setups = ListSignalSetups();
  // A stable sort keeps setups whose names compare equal without case in the order
  // ListSignalSetups gave them. Both combos then receive the same sorted list, and each item
  // carries its setup's ident as data.
  std::stable_sort(setups.begin(), setups.end(),
                   [](const SignalSetupName& a, const SignalSetupName& b) { return NameLessNoCase(a.name, b.name); });
  for (const SignalSetupName& setup : setups) {
    source->addItem(QString::fromStdString(setup.name), setup.ident);
    target->addItem(QString::fromStdString(setup.name), setup.ident);
  }
  // findData gives -1 when `selected` is 0 or not listed, which leaves the source blank. The
  // target always starts blank, so the user must pick it.
  source->setCurrentIndex(source->findData(selected));
  target->setCurrentIndex(-1);
  auto* form = new QFormLayout;
  form->addRow("Merge This Signal Setup:", source);
  form->addRow("With This Signal Setup:", target);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(deleteMerged);
  layout->addWidget(MergeButtons(this, kMergeSignalSetupsHelp));
  resize(420, sizeHint().height());
}

void MergeSignalSetupsDialog::accept() {
  // A blank combo sends ident 0 to CheckSignalMerge, along with the combo's shown text.
  const int32_t from = source->currentIndex() < 0 ? 0 : source->currentData().toInt();
  const int32_t to = target->currentIndex() < 0 ? 0 : target->currentData().toInt();
  const DialogCheck check =
      CheckSignalMerge(from, source->currentText().toStdString(), to, target->currentText().toStdString());
  if (!check.Passed()) {
    Notify(this, check, MB_ICONINFORMATION);
    (check.field == kMergeSourceItem ? source : target)->setFocus();
    return;
  }
  // The merge runs only after its check has passed. A failed merge warns and keeps the dialog
  // open, so the user can change the choice.
  if (DialogCheck merged = MergeSignalSetups(from, to, deleteMerged->isChecked()); !merged.Passed()) {
    Notify(this, merged, MB_ICONWARNING);
    return;
  }
  Notify(this, {"The merging of Signal Setups is complete.", "Complete", 0}, MB_ICONINFORMATION);
  QDialog::accept();
}

CreateSignalMultiSystemDialog::CreateSignalMultiSystemDialog(QWidget* parent, int32_t setupIdent)
    : QDialog(parent), setup_(setupIdent) {
  setObjectName("create-signal-multi-system");
  setWindowTitle("Create Multi-System");
  name = new QLineEdit(this);
  name->setObjectName("name");
  name->setMaxLength(static_cast<int>(kCreateMultiSystemNameLength));
  hidden = new QCheckBox("Individual Strategies Should be Hidden.", this);
  hidden->setObjectName("hidden");
  auto* form = new QFormLayout;
  form->addRow("Name:", name);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(hidden);
  layout->addWidget(MergeButtons(this, kCreateSignalMultiSystemHelp));
  resize(380, sizeHint().height());
}

void CreateSignalMultiSystemDialog::accept() {
  // The new ident is written through the pointer into `created`, and only on success is the dialog
  // then closed.
  const DialogCheck check = CreateMultiSystemFromSetup(setup_, name->text().toStdString(), hidden->isChecked(), &created);
  if (!check.Passed()) {
    // A refusal titled "Error" gets the warning icon. Any other refusal is informational.
    Notify(this, check, check.title == "Error" ? MB_ICONWARNING : MB_ICONINFORMATION);
    name->setFocus();
    return;
  }
  Notify(this, {"The Multi-System has been created.", "Complete", 0}, MB_ICONINFORMATION);
  QDialog::accept();
}

}  // namespace mv
