/*
 * Builds the shared Filtering dialog body around a caller's list. A double-click toggles one
 * item's check, and Check All and Uncheck All set every item through SetAllFilterMarks. OK, Cancel
 * and Help accept, reject or show the given topic. Every button is parented to the dialog, and
 * each connection uses the dialog as its context, so they all end with it.
 */
#include "exchange/ui/FilterListLayout.h"

#include <QBoxLayout>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>

#include "core/HelpTopic.h"

namespace mv {

void LayOutFilterList(QDialog* dialog, QListWidget* list, int helpTopic, const char* checkAllName,
                      const char* uncheckAllName) {
  // Each double-click flips checked to unchecked and anything else to checked, so a partially
  // checked item becomes checked.
  QObject::connect(list, &QListWidget::itemDoubleClicked, dialog, [](QListWidgetItem* item) {
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  });
  auto button = [dialog](const char* text, const char* name) {
    auto* made = new QPushButton(QString::fromUtf8(text), dialog);
    made->setObjectName(name);
    return made;
  };
  QPushButton* checkAll = button("Check All", checkAllName);
  QPushButton* uncheckAll = button("Uncheck All", uncheckAllName);
  QPushButton* ok = button("OK", "okButton");
  QPushButton* cancel = button("Cancel", "cancelButton");
  QPushButton* help = button("&Help", "helpButton");
  // The list sits in the dialog's layout, so it lives as long as these connections.
  QObject::connect(checkAll, &QPushButton::clicked, dialog, [list] { SetAllFilterMarks(list, true); });
  QObject::connect(uncheckAll, &QPushButton::clicked, dialog, [list] { SetAllFilterMarks(list, false); });
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(help, &QPushButton::clicked, dialog, [dialog, helpTopic] { ShowHelpTopic(dialog, helpTopic); });

  auto* side = new QVBoxLayout;
  for (QPushButton* b : {checkAll, uncheckAll}) side->addWidget(b);
  side->addStretch(1);
  auto* body = new QHBoxLayout;
  body->addWidget(list, 1);
  body->addLayout(side);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {ok, cancel, help}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(dialog);
  layout->addLayout(body, 1);
  layout->addLayout(buttons);
  // Only a starting size; the list takes the spare space through its stretch of 1.
  dialog->resize(380, 420);
}

void SetAllFilterMarks(QListWidget* list, bool marked) {
  for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(marked ? Qt::Checked : Qt::Unchecked);
}

}  // namespace mv
