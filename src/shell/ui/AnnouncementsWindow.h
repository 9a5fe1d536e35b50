// "Morvelandium Announcements": the dated news pages of the common folder's "announce/", newest
// first, each shown as a date in the user's order; the page of the chosen date is shown beside
// the list. Pages are shown from local files only: no scripts, nothing loaded from the network;
// a link opens through the desktop when clicked.
#pragma once

#include <QTextBrowser>
#include <QWidget>
#include <string>

#include "core/Dates.h"

class QListWidget;
class QMdiArea;
class QMdiSubWindow;

namespace mv {

// The page view: it loads only files of the folder it is given.
class AnnouncementBrowser : public QTextBrowser {
  Q_OBJECT
 public:
  explicit AnnouncementBrowser(QWidget* parent);
  void SetAllowedFolder(const std::string& folder) { allowed_ = folder; }
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  std::string allowed_;
};

class AnnouncementsWindow : public QWidget {
  Q_OBJECT
 public:
  // `openedAutomatically`: opened by the announcements download, not by the menu.
  AnnouncementsWindow(bool openedAutomatically, QWidget* parent = nullptr);
  QListWidget* List() const { return list_; }
  AnnouncementBrowser* Browser() const { return browser_; }
  // The page shown (its path).
  std::string ShownPage() const { return shown_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowSelected();

  bool automatic_;
  QListWidget* list_;
  AnnouncementBrowser* browser_;
  std::string shown_;
};

// Opens the window in the MDI area (or activates the open one) over the whole client area.
QMdiSubWindow* ShowAnnouncementsWindow(QMdiArea* area, bool openedAutomatically);

}  // namespace mv
