// The main window: an MDI frame whose menu commands open the program's windows. Commands come
// from the menu or are posted from anywhere in the program (PostMainCommand).
#pragma once

#include <QMainWindow>
#include <cstdint>

class QMdiArea;

namespace mv {

// Main-window commands.
constexpr int CMD_EXIT = 106;

class MainFrame : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainFrame(const QString& title, QWidget* parent = nullptr);
  ~MainFrame() override;
  QMdiArea* MdiClient() const { return mdi_; }

  // Carries out a main-window command (`param` is the command's creation data).
  void OnCommand(int id, intptr_t param = 0);

 private:
  void BuildMenu();

  QMdiArea* mdi_;
};

// The main window while it exists, else null.
MainFrame* MainWindow();

// Posts a command to the main window; callable from any thread. Does nothing without one.
void PostMainCommand(int id, intptr_t param = 0);

}  // namespace mv
