// The Server Log and Client Log windows: a toggle button that activates the server or connects
// the client, a panel with the address, port and status and a "Configure..." button, and the
// running log (Date, Time, Description), filled from the log file when the window opens and
// followed while the user looks at its end. Log lines and statuses come from any thread and are
// passed to the main thread; closing a window leaves the server or the connection running, and
// their lines then go to the file only.
#pragma once

#include <QPushButton>
#include <QString>
#include <QWidget>
#include <string>

#include "core/Clock.h"

class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QTreeWidget;

namespace mv {

class NetToggleButton : public QPushButton {
  Q_OBJECT
 public:
  NetToggleButton(const QString& name, QWidget* parent);
  void SetActive(bool active);
  bool Active() const { return active_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString name_;
  bool active_ = false;
};

class NetLogWindow : public QWidget {
  Q_OBJECT
 public:
  explicit NetLogWindow(bool server, QWidget* parent = nullptr);
  ~NetLogWindow() override;
  bool IsServer() const { return server_; }
  // A log line: "MM/DD/YY", "HH:MM:SS" and the text (cut to 255 characters).
  void AddLine(const LocalTime& time, const QString& text);
  void Refresh();
  // The client window's status: the panel refreshed, then the text shown.
  void SetStatus(const QString& text);
  void OnToggle();
  void OnConfigure();
  QTreeWidget* Log() const { return log_; }
  NetToggleButton* Toggle() const { return toggle_; }

 private:
  void LoadLog();
  bool server_;
  NetToggleButton* toggle_;
  QLabel* address_;
  QLabel* port_;
  QLabel* status_;
  QLabel* connections_ = nullptr;
  QTreeWidget* log_;
};

// Opens the window, or brings the open one to the front (restored when minimised).
QMdiSubWindow* ShowServerLogWindow(QMdiArea* area);
QMdiSubWindow* ShowClientLogWindow(QMdiArea* area);
// Ends the client's connection and the server at program exit.
void StopInstanceNetworking();

// A log file line "YYYYMMDD HH:MM:SS text" as the window shows it; false for a line of another
// form.
bool ReadNetLogFileLine(const std::string& line, QString& date, QString& time, QString& text);

}  // namespace mv
