// "Interactive Walk-Through": the small window that tells the user the next step of the
// running lesson. It is replaced for each step (the lesson and step live on in WalkThroughType
// and WalkThroughStep), flashes when the user did something the step does not ask for, and asks
// before it cancels a lesson in the middle. The lessons' rules are in shell/WalkThrough.h.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QPushButton;
class QTextEdit;
class QTimer;

namespace mv {

class WalkThroughWindow : public QDialog {
  Q_OBJECT
 public:
  WalkThroughWindow(QWidget* owner, int placement);
  ~WalkThroughWindow() override;
  QTextEdit* Text() const { return text_; }
  QPushButton* CloseButton() const { return closeButton_; }
  // Shows a composed text (title, the hint when asked, the text).
  void ShowText(const std::string& title, const std::string& text, bool hint);
  // Starts the 16 flashes.
  void Flash();
  // Ticks of the flash so far (16 when done).
  int FlashCount() const { return flashCount_; }
  bool FlashWhite() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void reject() override;

 private:
  void SetBackground(bool white);

  QTextEdit* text_;
  QPushButton* closeButton_;
  QTimer* flashTimer_;
  int flashCount_ = 16;
  bool white_ = false;
};

// The open walk-through window, or null.
WalkThroughWindow* CurrentWalkThroughWindow();
// Replaces the window by a new one over `owner` with the step's title (up to 99 characters) and
// text (up to 1,999) in placement mode 0 to 5; the lesson goes on.
void ShowWalkThrough(QWidget* owner, const std::string& title, const std::string& text, int placement);
// With a text: shows it under the current title without keeping it; without (null): shows the
// kept step again after the hint. Then flashes the window.
void ShowWalkThroughStep(const std::string* text);
// Closes the window; with `end` non-zero the lesson ends too.
void CloseWalkThrough(int end);
// Shows the Close button of the lesson's last step.
void ShowWalkThroughCloseButton();

// The main window's gate before a command (see WalkThroughGate): false when the command is
// held back (the step is then shown again).
bool WalkThroughCommandGate(int command);
// Starts a lesson from its command over the main window. Returns 0 when it started.
[[nodiscard]] int StartWalkThroughLesson(QWidget* mainWindow, int lesson,
                                         const std::function<bool(int)>& available,
                                         const std::function<void()>& closeProgramWindows);
// Installs the gate in the main window and the calls of the setup dialogs.
void InstallWalkThrough();

}  // namespace mv
