// What the setup listings and their dialogs share: a named button placed in a layout, the
// listing's list, its Help and Close buttons and the group box its icon is painted on, and the
// wait cursor for the length of a scope.
#pragma once

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <algorithm>

#include "core/DpiScale.h"
#include "core/HelpTopic.h"

namespace mv {

// A button with the text and object name, added to the layout.
inline QPushButton* NamedButton(const char* text, const char* name, QWidget* parent, QBoxLayout* layout) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  button->setObjectName(QString::fromLatin1(name));
  layout->addWidget(button);
  return button;
}

// The single-selection list of a listing's setups (item 1014).
inline QListWidget* NewListingList(QDialog* dialog) {
  auto* list = new QListWidget(dialog);
  list->setObjectName("c1014");
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  return list;
}

// The listing's "&Help" (showing the topic) and "&Close" buttons.
inline void AddHelpAndClose(QDialog* dialog, QBoxLayout* column, int helpTopic) {
  QObject::connect(NamedButton("&Help", "helpButton", dialog, column), &QPushButton::clicked, dialog,
                   [dialog, helpTopic] { ShowHelpTopic(dialog, helpTopic); });
  QObject::connect(NamedButton("&Close", "closeButton", dialog, column), &QPushButton::clicked, dialog,
                   &QDialog::reject);
}

// The group box under the buttons that the listing's icon is painted on (item 1599).
inline QGroupBox* AddIconBox(QDialog* dialog, QBoxLayout* column) {
  auto* box = new QGroupBox(dialog);
  box->setObjectName("c1599");
  box->setFixedSize(ScaleForDpiX(60), ScaleForDpiY(56));
  column->addWidget(box, 0, Qt::AlignHCenter);
  return box;
}

// The area a list delegate paints a row into: the row, never below the list's client area.
inline QRect ListRowArea(const QStyleOptionViewItem& option) {
  QRect row = option.rect;
  if (option.widget) row.setBottom(std::min(row.bottom(), option.widget->rect().bottom()));
  return row;
}

struct WaitCursor {
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace mv
