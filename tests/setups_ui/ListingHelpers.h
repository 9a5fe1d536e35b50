// What the listing tests of the setup windows share: the texts of a list's rows and a click on
// a named button.
#pragma once

#include <gtest/gtest.h>

#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>

namespace mv::test {

inline QStringList ListRows(const QListWidget* list) {
  QStringList rows;
  for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
  return rows;
}

inline void ClickButton(QDialog& dialog, const char* name) {
  auto* button = dialog.findChild<QPushButton*>(name);
  ASSERT_NE(button, nullptr) << name;
  button->click();
}

}  // namespace mv::test
