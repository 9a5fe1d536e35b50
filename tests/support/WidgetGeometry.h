// Whether a window's controls fit it: every visible button, label, edit and list among its
// children lies inside the window's own rectangle (and inside the visible part of each parent on
// the way), so nothing the user needs is cut off.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextEdit>
#include <QWidget>
#include <string>
#include <vector>

namespace mv::test {

inline bool IsCheckedControl(const QWidget* w) {
  return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLabel*>(w) ||
         qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
         qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
         qobject_cast<const QTextEdit*>(w) || qobject_cast<const QProgressBar*>(w) ||
         qobject_cast<const QAbstractItemView*>(w);
}

// A readable name of a control: its object name, else its text, else its class.
inline std::string ControlName(const QWidget* w) {
  if (!w->objectName().isEmpty()) return w->objectName().toStdString();
  if (const auto* b = qobject_cast<const QAbstractButton*>(w)) return "button \"" + b->text().toStdString() + "\"";
  if (const auto* l = qobject_cast<const QLabel*>(w)) return "label \"" + l->text().toStdString() + "\"";
  return w->metaObject()->className();
}

// The visible controls of `window` (children shown on it, at any depth) that reach outside it or
// outside a parent between them; each with its rectangle in the window's coordinates.
inline std::vector<std::string> ControlsOutside(const QWidget* window) {
  std::vector<std::string> outside;
  for (const QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(window) || !IsCheckedControl(w)) continue;
    // Controls inside another control (a combo's line edit, a spin box's editor) are that
    // control's parts.
    bool part = false;
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
      if (IsCheckedControl(p)) part = true;
    }
    if (part) continue;
    const QRect own(w->mapTo(window, QPoint(0, 0)), w->size());
    bool fits = window->rect().contains(own);
    for (const QWidget* p = w->parentWidget(); fits && p && p != window; p = p->parentWidget()) {
      fits = QRect(p->mapTo(window, QPoint(0, 0)), p->size()).contains(own);
    }
    if (!fits) {
      outside.push_back(ControlName(w) + " at " + std::to_string(own.x()) + "," + std::to_string(own.y()) + " " +
                        std::to_string(own.width()) + "x" + std::to_string(own.height()) + " in " +
                        std::to_string(window->width()) + "x" + std::to_string(window->height()));
    }
  }
  return outside;
}

}  // namespace mv::test
