// The main window: an MDI frame whose menu commands open the program's windows. Commands come
// from the menu or are posted from anywhere in the program (PostMainCommand). While it exists
// it receives the event log's new lines for the Event Viewer and its requests to open it.
#pragma once

#include <QMainWindow>
#include <cstdint>

#include "core/EventLog.h"

class QMdiArea;

namespace mv {

// Main-window commands.
constexpr int CMD_EXIT = 106;
constexpr int CMD_PROCESSOR = 32830;
constexpr int CMD_REBUILD_SECTOR_INDEXES = 32832;
constexpr int CMD_SECTOR_SETUPS = 32810;
constexpr int CMD_SYMBOLS = 32811;
constexpr int CMD_EXCHANGE_SETUPS = 32839;
constexpr int CMD_FUTURES_PRODUCT_SETUPS = 32901;
constexpr int CMD_CALCULATIONS = 32814;
constexpr int CMD_CUSTOM_FORMULA_SETUPS = 32855;
constexpr int CMD_SCHEDULING = 32828;

class MainFrame : public QMainWindow, private EventViewerListener {
  Q_OBJECT

 public:
  explicit MainFrame(const QString& title, QWidget* parent = nullptr);
  ~MainFrame() override;
  QMdiArea* MdiClient() const { return mdi_; }

  // Carries out a main-window command (`param` is the command's creation data).
  void OnCommand(int id, intptr_t param = 0);

 private:
  void BuildMenu();
  // Called on the logging thread: both only post to the GUI thread.
  void OnEventLine(const EventLogLine& line) override;
  void ShowEventViewer() override;

  QMdiArea* mdi_;
};

// The main window while it exists, else null.
MainFrame* MainWindow();

// Posts a command to the main window; callable from any thread. Does nothing without one.
void PostMainCommand(int id, intptr_t param = 0);

}  // namespace mv
