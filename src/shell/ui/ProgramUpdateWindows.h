// The windows of the program-update command and the starts of the background checks: the
// dialogs "Download and Install Program Updates" and "Download Status", the whole update
// sequence of Help > Check for Updates, the upgrade-information check and the announcements
// download on threads of their own, and the symbol-list refresh.
#pragma once

#include <QDialog>

#include <memory>
#include <thread>

#include "net/ProgramUpdates.h"

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTimer;

namespace mv {

// "Download and Install Program Updates": the description lines of the new updates and the
// download size; Continue accepts, Cancel rejects.
class UpdatesDialog : public QDialog {
  Q_OBJECT
 public:
  UpdatesDialog(QWidget* owner, const UpgradeInfo& info);
  QListWidget* List() const { return list_; }
  QLabel* SizeLabel() const { return size_; }

 private:
  QListWidget* list_;
  QLabel* size_;
};

// "Download Status": runs the download thread and shows its progress; Cancel asks and then
// cancels the transfer cooperatively. Accepted when every file arrived.
class DownloadStatusDialog : public QDialog {
  Q_OBJECT
 public:
  DownloadStatusDialog(QWidget* owner, std::shared_ptr<UpdateDownloadRequest> request, MakerServers servers,
                       std::string updatesFolder);
  ~DownloadStatusDialog() override;
  QLabel* StatusText() const { return text_; }
  QProgressBar* Progress() const { return progress_; }
  void reject() override;

 private:
  void Tick();
  void Finish(int result);

  std::shared_ptr<UpdateDownloadRequest> request_;
  std::thread thread_;
  QLabel* text_;
  QProgressBar* progress_;
  QTimer* timer_;
  bool cancelling_ = false;
};

// Help > Check for Updates: the information, the download, and the hand-off to the upgrade
// program (the main window is closed when that started).
void RunProgramUpdateCommand(QWidget* frame);
// The upgrade-information check on a thread of its own (quiet: only an upgrade is told).
void StartUpgradeInfoThread(bool quiet);
// The announcements download on a thread of its own; new pages open the Announcements window
// (command 32896 with 1: opened automatically).
void StartAnnouncementsThread(bool quiet);
// Command 32896 with this value opens the window as the menu does, after the menu's download.
constexpr int kAnnouncementsAfterMenuDownload = 2;
// Help > Announcements (value 0): with the web site set, the download runs first, its status
// box and failures shown, and the window opens after it (false: not now); without one, the
// user is told that no address is set and the window shows the pages kept (true).
bool OpenAnnouncementsNow(int value);
// Stops the upgrade-information checks, the announcements downloads and the update downloads
// left by a closed Download Status on their threads, and joins them: each ends within its
// request's time-out, at once where its transfer watches the stop. Called at the end of the
// main window, before the program's end or a change of installation rewrites what they read.
void StopUpdateThreads();
// File > Refresh Symbol and Sector Lists, on a thread of its own.
void StartSymbolListDownload();

}  // namespace mv
