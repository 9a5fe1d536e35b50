/*
 * Every question from core code goes through one replaceable handler. ShowMessageBox copies the
 * handler out under the mutex and calls it after releasing the lock, so a handler that blocks on
 * the GUI thread or installs another handler does not hold the lock. Without a handler, the text
 * goes to standard error and the default button's answer is returned. Once start-up has been
 * interrupted, the declining answer is returned and no box is shown.
 */
#include "core/MessageBox.h"

#include <cstdio>
#include <mutex>

#include "core/AppState.h"

namespace mv {
namespace {

std::mutex g_mutex;
MessageBoxHandler g_handler;

}  // namespace

int DefaultMessageBoxAnswer(unsigned flags) {
  int answers[3] = {IDOK, 0, 0};
  switch (flags & MB_BUTTONMASK) {
    case MB_OKCANCEL: answers[0] = IDOK; answers[1] = IDCANCEL; break;
    case MB_ABORTRETRYIGNORE: answers[0] = IDABORT; answers[1] = IDRETRY; answers[2] = IDIGNORE; break;
    case MB_YESNOCANCEL: answers[0] = IDYES; answers[1] = IDNO; answers[2] = IDCANCEL; break;
    case MB_YESNO: answers[0] = IDYES; answers[1] = IDNO; break;
    case MB_RETRYCANCEL: answers[0] = IDRETRY; answers[1] = IDCANCEL; break;
    default: break;
  }
  // A default button that the box lacks falls back to the first one: MB_YESNO | MB_DEFBUTTON3
  // leaves answers[2] at 0, so IDYES is returned.
  int index = (flags & MB_DEFBUTTON3) ? 2 : (flags & MB_DEFBUTTON2) ? 1 : 0;
  return answers[index] ? answers[index] : answers[0];
}

int DecliningMessageBoxAnswer(unsigned flags) {
  switch (flags & MB_BUTTONMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL: return IDCANCEL;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNO: return IDNO;
    default: return IDOK;
  }
}

int ShowMessageBox(WindowHandle owner, const std::string& text, const std::string& title, unsigned flags) {
  // A start-up told to end asks nothing more: every question is declined at once.
  if (StartupInterrupted()) return DecliningMessageBoxAnswer(flags);
  MessageBoxHandler handler;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    handler = g_handler;
  }
  MessageBoxRequest request{owner, text, title, flags};
  if (handler) return handler(request);
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  return DefaultMessageBoxAnswer(flags);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard<std::mutex> lock(g_mutex);
  MessageBoxHandler old = std::move(g_handler);
  g_handler = std::move(handler);
  return old;
}

}  // namespace mv
