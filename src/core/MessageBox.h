// Message boxes. Core code asks its questions through ShowMessageBox; the window layer
// installs a handler that shows the box on the GUI thread, tests install one that records
// the box and answers from a script. Flags and answers keep the classic values so that the
// button and icon choices read as they are written in the program's texts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace mv {

// Buttons (low nibble).
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_RETRYCANCEL = 0x5;
constexpr unsigned MB_BUTTONMASK = 0xF;
// Icons.
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_ICONMASK = 0xF0;
// Default button and others.
constexpr unsigned MB_DEFBUTTON2 = 0x100;
constexpr unsigned MB_DEFBUTTON3 = 0x200;
constexpr unsigned MB_HELP = 0x4000;
constexpr unsigned MB_TOPMOST = 0x40000;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Owner window of a box: opaque to core code (a QWidget* in the window layer), may be null.
using WindowHandle = void*;

struct MessageBoxRequest {
  WindowHandle owner = nullptr;
  std::string text;
  std::string title;
  unsigned flags = 0;
};

using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

// Shows a box and returns the answer. Without a handler (a program with no windows, such as
// a command-line tool) the text goes to standard error and the answer is the default button's.
int ShowMessageBox(WindowHandle owner, const std::string& text, const std::string& title, unsigned flags);
// Installs the handler (empty restores the default). Returns the previous one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);
// The answer of the default button for the given flags.
int DefaultMessageBoxAnswer(unsigned flags);
// The answer that declines: Cancel where there is one, else Abort, No or OK. ShowMessageBox gives
// it without showing the box once a termination signal arrived during the start-up.
int DecliningMessageBoxAnswer(unsigned flags);

}  // namespace mv
