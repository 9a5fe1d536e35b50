#include "shell/ui/ProgramUpdateWindows.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "core/Folders.h"
#include "core/MessageBox.h"
#include "core/WindowHelpers.h"
#include "core/ui/DialogHelpers.h"
#include "net/SymbolListDownload.h"
#include "shell/MainFrameLogic.h"
#include "shell/UpdateHandOff.h"
#include "shell/ui/FrameWindow.h"
#include "shell/ui/ProgramEnd.h"

namespace mv {

namespace {

constexpr int kTickMs = 250;
// Ticks after a cancel before the dialog stops waiting (about 15 seconds).
constexpr int kCancelTicks = 60;

void CenterOnFrame(QWidget* dialog) {
  dialog->adjustSize();
  CenterWindow(MainWindowWidget(), dialog);
}

// The checks and downloads running on threads of their own: how to stop each and whether it
// has ended. Threads that ended are joined when the next one starts; StopUpdateThreads stops
// and joins the rest.
struct UpdateThread {
  std::thread thread;
  std::function<void()> stop;
  std::function<bool()> ended;
};

std::mutex g_updateThreadsMutex;
std::vector<UpdateThread> g_updateThreads;

void KeepUpdateThread(UpdateThread running) {
  std::vector<UpdateThread> ended;
  {
    std::lock_guard lock(g_updateThreadsMutex);
    for (auto it = g_updateThreads.begin(); it != g_updateThreads.end();) {
      if (it->ended()) {
        ended.push_back(std::move(*it));
        it = g_updateThreads.erase(it);
      } else {
        ++it;
      }
    }
    g_updateThreads.push_back(std::move(running));
  }
  for (UpdateThread& done : ended) done.thread.join();
}

// Runs `work` on a thread of its own with a stop flag of its own, which the program's end sets
// before it joins the thread.
void StartStoppableThread(std::function<void(const std::atomic<int32_t>* stop)> work) {
  auto stop = std::make_shared<std::atomic<int32_t>>(0);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([work = std::move(work), stop, ended] {
    work(stop.get());
    ended->store(true);
  });
  KeepUpdateThread({std::move(thread), [stop] { stop->store(1); }, [ended] { return ended->load(); }});
}

// Runs `work` on a thread of its own with the settings taken now and a stop flag of its own.
void StartUpdateThread(MakerServers servers, std::function<void(const UpdateFetch&)> work) {
  StartStoppableThread([work = std::move(work), fetch = ReadUpdateFetch(std::move(servers))](
                           const std::atomic<int32_t>* stop) mutable {
    fetch.stop = stop;
    work(fetch);
  });
}

// Posts a command to the main window unless the thread was stopped by then.
void PostUnlessStopped(const UpdateFetch& fetch, int command, intptr_t param) {
  if (fetch.stop == nullptr || fetch.stop->load() == 0) PostMainCommand(command, param);
}

}  // namespace

void StopUpdateThreads() {
  std::vector<UpdateThread> running;
  {
    std::lock_guard lock(g_updateThreadsMutex);
    running.swap(g_updateThreads);
  }
  for (UpdateThread& entry : running) entry.stop();
  // A thread may be waiting for the GUI thread (a status box closing, a message box): the calls
  // posted to the application are answered while waiting.
  for (UpdateThread& entry : running) {
    while (!entry.ended()) {
      if (QCoreApplication::instance()) QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    entry.thread.join();
  }
}

// ---- Download and Install Program Updates ----

UpdatesDialog::UpdatesDialog(QWidget* owner, const UpgradeInfo& info) : QDialog(owner) {
  setObjectName("programUpdates");
  setWindowTitle("Download and Install Program Updates");
  auto* layout = new QHBoxLayout(this);
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(32, 32));
  layout->addWidget(icon, 0, Qt::AlignTop);
  auto* body = new QVBoxLayout;
  body->addWidget(new QLabel("Update List:", this));
  list_ = new QListWidget(this);
  list_->setObjectName("updateList");
  for (const std::string& line : info.descriptions) list_->addItem(QString::fromStdString(line));
  list_->setMinimumSize(420, 180);
  body->addWidget(list_);
  size_ = new QLabel(QString::fromStdString(FormatDownloadSize(info.totalSize)), this);
  size_->setObjectName("downloadSize");
  body->addWidget(size_);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton("Continue", QDialogButtonBox::AcceptRole)->setObjectName("continueButton");
  buttons->addButton("Cancel", QDialogButtonBox::RejectRole)->setObjectName("cancelButton");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  body->addWidget(buttons);
  layout->addLayout(body);
  CenterOnFrame(this);
}

// ---- Download Status ----

DownloadStatusDialog::DownloadStatusDialog(QWidget* owner, std::shared_ptr<UpdateDownloadRequest> request,
                                           MakerServers servers, std::string updatesFolder)
    : QDialog(owner), request_(std::move(request)) {
  setObjectName("downloadStatus");
  setWindowTitle("Download Status");
  auto* layout = new QVBoxLayout(this);
  text_ = new QLabel("Downloading program updates.  Please wait...", this);
  text_->setObjectName("statusText");
  layout->addWidget(text_);
  progress_ = new QProgressBar(this);
  progress_->setObjectName("downloadProgress");
  progress_->setRange(0, static_cast<int>(std::max<int64_t>(1, request_->totalSize / 1000)));
  progress_->setValue(0);
  progress_->setMinimumWidth(360);
  layout->addWidget(progress_);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton("Cancel", QDialogButtonBox::RejectRole)->setObjectName("cancelButton");
  connect(buttons, &QDialogButtonBox::rejected, this, &DownloadStatusDialog::reject);
  layout->addWidget(buttons);
  CenterOnFrame(this);
  timer_ = new QTimer(this);
  timer_->setInterval(kTickMs);
  connect(timer_, &QTimer::timeout, this, &DownloadStatusDialog::Tick);
  timer_->start();
  thread_ = StartUpdateDownload(request_, std::move(servers), std::move(updatesFolder));
}

DownloadStatusDialog::~DownloadStatusDialog() {
  // A thread that did not end after the cancel finishes by itself: it holds the request, and
  // the end of the program joins it.
  if (thread_.joinable()) {
    if (request_->Done()) {
      thread_.join();
    } else {
      request_->cancel = 1;
      std::shared_ptr<UpdateDownloadRequest> request = request_;
      KeepUpdateThread({std::move(thread_), [request] { request->cancel = 1; }, [request] { return request->Done(); }});
    }
  }
}

void DownloadStatusDialog::reject() {
  if (request_->Done()) {
    Finish(QDialog::Rejected);
    return;
  }
  if (cancelling_) return;
  if (ShowMessageBox(this, "The download is not complete.  Are you sure you want to Cancel?", "Confirm Cancel",
                     MB_YESNO | MB_ICONQUESTION) != IDYES) {
    return;
  }
  cancelling_ = true;
  request_->cancel = 1;
  text_->setText("Cancelling download.  Please wait...");
}

void DownloadStatusDialog::Tick() {
  const int64_t total = request_->totalSize / 1000;
  progress_->setValue(static_cast<int>(std::clamp<int64_t>(request_->bytes.load() / 1000, 0, std::max<int64_t>(1, total))));
  if (request_->Done()) {
    Finish(request_->cancel.load() != 0 || request_->error.load() != 0 ? QDialog::Rejected : QDialog::Accepted);
    return;
  }
  if (cancelling_ && ++request_->cancelTicks > kCancelTicks) Finish(QDialog::Rejected);
}

void DownloadStatusDialog::Finish(int result) {
  timer_->stop();
  done(result);
}

// ---- The commands ----

void RunProgramUpdateCommand(QWidget* frame) {
  const MakerServers servers = ReadMakerServers();
  if (servers.webSite.empty()) {
    ShowMessageBox(frame, kNoWebSiteText, "Check for Updates", MB_OK | MB_ICONINFORMATION);
    return;
  }
  std::string text;
  if (FetchUpgradeInfo(servers, &text, kPageCapacity, true) != 0) {
    ShowMessageBox(frame, kUpgradeInfoFailedText, kRequestFailedTitle, MB_OK | MB_ICONWARNING);
    return;
  }
  const UpgradeInfo info = ReadUpgradeInfo(text, GetProgramVersion(nullptr, 0), EarlyUpdatesOn());
  if (info.versions.empty() && info.descriptions.empty()) {
    ShowMessageBox(frame, kLatestVersionText, kNoUpdatesTitle, MB_OK | MB_ICONINFORMATION);
    return;
  }
  auto request = std::make_shared<UpdateDownloadRequest>();
  request->versions = info.versions;
  request->totalSize = info.totalSize;
  if (UpdatesDialog(frame, info).exec() != QDialog::Accepted) return;
  if (DownloadStatusDialog(frame, request, servers, UpdatesFolder()).exec() != QDialog::Accepted) {
    if (request->error.load() != 0 && request->cancel.load() == 0) {
      ShowMessageBox(frame, "The upgrade failed with the following message:\n\n" + request->ErrorText(),
                     "Upgrade Error", MB_OK | MB_ICONWARNING);
    }
    return;
  }
  if (HandDownloadedUpdateToInstaller() != 0 && frame != nullptr) {
    // The main window's close ends the program once no dialog is open.
    QTimer::singleShot(0, frame, [frame] {
      NoteProgramEndCause("program update");
      frame->close();
    });
  }
}

void StartUpgradeInfoThread(bool quiet) {
  const MakerServers servers = ReadMakerServers();
  if (servers.webSite.empty()) {
    if (!quiet) ShowMessageBox(MainWindowWidget(), kNoWebSiteText, "Check for Updates", MB_OK | MB_ICONINFORMATION);
    return;
  }
  // The check tells the user or the event log itself.
  StartUpdateThread(servers, [quiet](const UpdateFetch& fetch) { (void)RunUpgradeInfoCheck(fetch, quiet); });
}

void StartAnnouncementsThread(bool quiet) {
  MakerServers servers = ReadMakerServers();
  if (servers.webSite.empty()) return;
  StartUpdateThread(std::move(servers), [quiet](const UpdateFetch& fetch) {
    if (RunAnnouncementsDownload(fetch, quiet) > 0) PostUnlessStopped(fetch, CMD_ANNOUNCEMENTS, 1);
  });
}

bool OpenAnnouncementsNow(int value) {
  if (value != 0) return true;
  const MakerServers servers = ReadMakerServers();
  if (servers.webSite.empty()) {
    ShowMessageBox(MainWindowWidget(), kNoWebSiteText, "Announcements", MB_OK | MB_ICONINFORMATION);
    return true;
  }
  StartUpdateThread(servers, [](const UpdateFetch& fetch) {
    RunAnnouncementsDownload(fetch, false);
    PostUnlessStopped(fetch, CMD_ANNOUNCEMENTS, kAnnouncementsAfterMenuDownload);
  });
  return false;
}

void StartSymbolListDownload() {
  const MakerServers servers = ReadMakerServers();
  if (servers.ftpHost.empty()) {
    ShowMessageBox(MainWindowWidget(), std::string(kSymbolRefreshErrorText) + kNoFtpServerText, kSymbolRefreshErrorTitle,
                   MB_OK | MB_ICONWARNING);
    return;
  }
  // The thread gets the data folder's places now, and the program's end stops and joins it.
  StartStoppableThread([servers, places = CurrentSymbolListPlaces()](const std::atomic<int32_t>* stop) {
    (void)RunSymbolListDownload(servers, places, stop);
  });
}

}  // namespace mv
