/*
 * Builds the OK, Cancel and Help row shared by the signal dialogs. Its accepted and rejected
 * signals go to the dialog's own accept() and reject() slots, so a dialog that overrides accept()
 * runs its checks before it closes.
 */
#include "signals/ui/SignalDialogButtons.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

#include "core/HelpTopic.h"

namespace mv {

QDialogButtonBox* OkCancelHelpButtons(QDialog* dialog, int helpTopic, const char* okText) {
  auto* buttons = new QDialogButtonBox(dialog);
  // A custom OK text is given AcceptRole so that the box's accepted signal still reaches the
  // dialog.
  QPushButton* ok = okText ? buttons->addButton(okText, QDialogButtonBox::AcceptRole)
                           : buttons->addButton(QDialogButtonBox::Ok);
  ok->setObjectName("okButton");
  ok->setDefault(true);
  buttons->addButton(QDialogButtonBox::Cancel)->setObjectName("cancelButton");
  QPushButton* help = buttons->addButton("&Help", QDialogButtonBox::HelpRole);
  help->setObjectName("helpButton");
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  QObject::connect(help, &QPushButton::clicked, dialog, [dialog, helpTopic] { ShowHelpTopic(dialog, helpTopic); });
  return buttons;
}

}  // namespace mv
