// The Event Viewer: an MDI child that lists the event log as coloured lines under a bar with
// the column titles and the Export, Clear and Help buttons. The log itself (its file, loading,
// export and clearing) lives in the core; this window shows it and adds new events as they
// come.
#pragma once

#include <QAbstractListModel>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "core/EventLog.h"
#include "core/EventViewerLayout.h"

class QListView;
class QMdiArea;
class QMdiSubWindow;
class QPushButton;

namespace mv {

// The lines of the list; the model owns them.
class EventLineModel : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void SetLines(std::vector<EventLogLine> lines);
  void Append(EventLogLine line);
  const std::vector<EventLogLine>& Lines() const { return lines_; }

 private:
  std::vector<EventLogLine> lines_;
};

class EventViewerBar;

class EventViewer : public QWidget {
  Q_OBJECT

 public:
  explicit EventViewer(QWidget* parent = nullptr);

  // Fills the list from the log file and selects the last line.
  void Reload();
  // Adds a new event at the end; the list follows it when the user was looking at the end.
  // An event the list already holds from the file (its sequence number is no greater than
  // the last one the file held when it was read) is left out.
  void AddLine(EventLogLine line);
  const std::vector<EventLogLine>& Lines() const { return model_->Lines(); }
  QListView* List() const { return list_; }

  // The buttons.
  void ExportLines();
  void ClearLog();
  void ShowHelp();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void LayoutChildren();

  EventLineModel* model_;
  QListView* list_;
  EventViewerBar* bar_ = nullptr;
  EventLineColumns columns_;
  // Sequence number of the last event the list holds from the file.
  uint64_t loadedSequence_ = 0;
};

// Main-window command 32822: opens the Event Viewer over the lower half of the MDI area, or
// shows, restores and activates the one that is open. Returns its sub-window.
QMdiSubWindow* ShowEventViewerWindow(QMdiArea* area);
// The open Event Viewer, or null.
EventViewer* FindEventViewer(QMdiArea* area);

}  // namespace mv
