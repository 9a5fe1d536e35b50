// The keys a user presses on a window, sent the way the application delivers them: a press and a
// release that travel up through the parents while no widget takes them.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace mv::test {

// Escape, the arrows, letters, Page Up and Page Down, Home, End and Return, each plain and with
// Shift, to `target`.
inline void PressUserKeys(QWidget* target) {
  struct Key {
    Qt::Key key;
    const char* text;
  };
  static const Key kKeys[] = {{Qt::Key_Escape, "\x1b"}, {Qt::Key_Left, ""},  {Qt::Key_Right, ""},   {Qt::Key_Up, ""},
                              {Qt::Key_Down, ""},       {Qt::Key_A, "a"},    {Qt::Key_Z, "z"},      {Qt::Key_PageUp, ""},
                              {Qt::Key_PageDown, ""},   {Qt::Key_Home, ""},  {Qt::Key_End, ""},     {Qt::Key_Return, "\r"}};
  for (Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
    for (const Key& k : kKeys) {
      QString text = QString::fromLatin1(k.text);
      if (modifiers & Qt::ShiftModifier) text = text.toUpper();
      QKeyEvent press(QEvent::KeyPress, k.key, modifiers, text);
      QApplication::sendEvent(target, &press);
      QKeyEvent release(QEvent::KeyRelease, k.key, modifiers, text);
      QApplication::sendEvent(target, &release);
    }
  }
  // The application takes the modifiers held from the key presses it delivers: a last press
  // without Shift leaves none held for whatever comes next.
  for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    QKeyEvent shift(type, Qt::Key_Shift, Qt::NoModifier);
    QApplication::sendEvent(target, &shift);
  }
  QApplication::processEvents();
}

}  // namespace mv::test
