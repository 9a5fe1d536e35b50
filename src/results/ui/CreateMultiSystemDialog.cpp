/*
 * Collects a multi-system name and a hide flag from the user. On OK it passes them, together with
 * the member systems, to CreateMultiSystemFromSystems, which writes the new setup's ident into
 * created_. A refusal is shown as a warning when its title is the error title and as information
 * otherwise, and the dialog stays open. CreateMultiSystemFromListedResult first prepares the
 * member systems from a listing row and opens the dialog only when that preparation returns 0.
 */
#include "results/ui/CreateMultiSystemDialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "prices/ui/DialogBoxes.h"
#include "setups/ui/ListingWidgets.h"

namespace mv {

// systems_ is a reference member, so the vector passed in must outlive the dialog.
// CreateMultiSystemFromListedResult keeps its local vector alive across exec for this reason.
CreateMultiSystemDialog::CreateMultiSystemDialog(QWidget* parent, const std::vector<SystemListEntryPtr>& systems)
    : QDialog(parent), systems_(systems) {
  setObjectName("createMultiSystem");
  setWindowTitle("Create Multi-System");
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Multi-System Name:", this));
  name = new QLineEdit(this);
  name->setObjectName("nameEdit");
  name->setMaxLength(kCreateMultiSystemNameLength);
  // Sized to show kCreateMultiSystemNameLength average characters, which is as many as
  // setMaxLength allows.
  name->setMinimumWidth(name->fontMetrics().averageCharWidth() * kCreateMultiSystemNameLength);
  row->addWidget(name, 1);
  layout->addLayout(row);
  hidden = new QCheckBox("Individual Strategies Should be Hidden.", this);
  hidden->setObjectName("hiddenCheck");
  hidden->setChecked(true);
  layout->addWidget(hidden);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  ok = NamedButton("OK", "okButton", this, buttons);
  cancel = NamedButton("Cancel", "cancelButton", this, buttons);
  help = NamedButton("&Help", "helpButton", this, buttons);
  ok->setDefault(true);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kCreateMultiSystemHelp); });
  name->setFocus();
}

void CreateMultiSystemDialog::accept() {
  CreateMultiSystemForm form;
  form.name = name->text().toStdString();
  form.hideStrategies = hidden->isChecked();
  // The created ident lands in created_ only through this pointer; CreatedIdent reads it after
  // exec.
  const DialogCheck check = CreateMultiSystemFromSystems(this, form, systems_, &created_);
  if (!check.Passed()) {
    // The icon is chosen by matching the refusal's title: only kCreateMultiSystemErrorTitle gets
    // the warning icon.
    const bool error = check.title == kCreateMultiSystemErrorTitle;
    ShowCheck(this, check, MB_OK | (error ? MB_ICONWARNING : MB_ICONINFORMATION));
    name->setFocus();
    return;
  }
  QDialog::accept();
}

bool CreateMultiSystemFromListedResult(QWidget* parent, const ListingRow& row) {
  std::vector<SystemListEntryPtr> systems;
  DialogCheck refusal;
  // A return of 1 means `refusal` holds a message to show. Any other non-zero return gives up
  // silently, and in both cases no dialog is opened.
  const int rc = PrepareMultiSystemFromResult(row, &systems, &refusal);
  if (rc == 1) ShowCheck(parent, refusal);
  if (rc != 0) return false;
  CreateMultiSystemDialog dialog(parent, systems);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace mv
