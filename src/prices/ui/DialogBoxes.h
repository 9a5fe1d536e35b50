// Small pieces the securities dialogs share: a refused check shown as its message box, the "No
// Items" box (also for a list without a selected row), and the OK/Cancel row wired to accept and
// reject.
#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>

#include "core/MessageBox.h"
#include "prices/DialogCheck.h"

namespace mv {

inline int ShowCheck(QWidget* owner, const DialogCheck& check, unsigned flags = MB_OK | MB_ICONINFORMATION) {
  return ShowMessageBox(owner, check.text, check.title, flags);
}

inline void ShowNoItems(QWidget* owner) {
  ShowMessageBox(owner, "No items are currently selected.", "No Items", MB_OK | MB_ICONINFORMATION);
}

// The row selected in a single-selection list, or -1 after the "No Items" box.
inline int SelectedRowOrNoItems(QWidget* owner, QListWidget* list) {
  const QList<QListWidgetItem*> selected = list->selectedItems();
  if (selected.isEmpty()) {
    ShowNoItems(owner);
    return -1;
  }
  return list->row(selected.front());
}

inline QDialogButtonBox* OkCancelButtons(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

}  // namespace mv
