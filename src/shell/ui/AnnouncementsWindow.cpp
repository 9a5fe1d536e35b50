/*
 * Shows dated announcement pages in an MDI child, with a list of dates on the left and the chosen
 * date's page in a text browser beside it. The browser opens only web and mail links, through the
 * desktop, and loads pictures and style sheets only from files inside the folder it was last
 * given. Each selection sets that folder before the page loads, because the page itself goes
 * through the same check.
 */
#include "shell/ui/AnnouncementsWindow.h"

#include <QCloseEvent>
#include <QFile>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <filesystem>

#include "core/AppState.h"
#include "core/Folders.h"
#include "core/MessageBox.h"
#include "core/ui/DialogHelpers.h"
#include "shell/InfoNotices.h"
#include "shell/ui/FrameWindow.h"

namespace mv {
namespace {

// Whether `path` lies inside `folder` once both are resolved (no way out through ".." or links).
bool InsideFolder(const std::string& path, const std::string& folder) {
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::weakly_canonical(path, ec);
  if (ec) return false;
  const std::filesystem::path root = std::filesystem::weakly_canonical(folder, ec);
  if (ec) return false;
  // Compares path components, not characters: with root /a/b, /a/b/c/p.png is inside, but
  // /a/bc/p.png is not, because "bc" differs from "b".
  const auto mismatch = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  return mismatch.first == root.end();
}

}  // namespace

AnnouncementBrowser::AnnouncementBrowser(QWidget* parent) : QTextBrowser(parent) {
  // Clicks are handled below instead of navigating the browser itself; links with other schemes
  // are ignored without a message.
  setOpenLinks(false);
  connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    const QString scheme = url.scheme();
    if (scheme != "https" && scheme != "http" && scheme != "mailto") return;
    if (OpenOnDesktop(url.toString().toStdString()) != 0) {
      ShowMessageBox(window(), "The link could not be opened:\n\n" + url.toString().toStdString(), "Error",
                     MB_OK | MB_ICONWARNING);
    }
  });
}

QVariant AnnouncementBrowser::loadResource(int type, const QUrl& name) {
  // Pictures and style sheets come only from the page's own folder.
  if (!name.isLocalFile() && !name.isRelative()) return {};
  const QUrl resolved = name.isRelative() ? source().resolved(name) : name;
  if (!resolved.isLocalFile() || !InsideFolder(resolved.toLocalFile().toStdString(), allowed_)) return {};
  return QTextBrowser::loadResource(type, resolved);
}

AnnouncementsWindow::AnnouncementsWindow(bool openedAutomatically, QWidget* parent)
    : QWidget(parent), automatic_(openedAutomatically) {
  setObjectName(kAnnouncementsClass);
  SetWindowClass(this, kAnnouncementsClass);
  setWindowTitle("Morvelandium Announcements");
  list_ = new QListWidget(this);
  list_->setObjectName("announcementDates");
  browser_ = new AnnouncementBrowser(this);
  browser_->setObjectName("announcementPage");
  const std::string folder = AnnouncementsFolder();
  const int order = DayFirstDates.load() ? 1 : 0;
  for (DateInt date : ListAnnouncementDates(folder)) {
    auto* item = new QListWidgetItem(QString::fromStdString(FormatDateInt(order, date)), list_);
    item->setData(Qt::UserRole, static_cast<int>(date));
  }
  // The first row is selected before the signal is connected and ShowSelected is called once, so
  // the first page loads only once; an empty list shows the no-announcements page.
  if (list_->count() > 0) list_->setCurrentRow(0);
  connect(list_, &QListWidget::currentRowChanged, this, [this] { ShowSelected(); });
  ShowSelected();
}

void AnnouncementsWindow::ShowSelected() {
  QListWidgetItem* item = list_->currentItem();
  std::string folder;
  if (!item) {
    shown_ = WriteNoAnnouncementsPage();
    folder = GetDataFolder();
  } else {
    folder = AnnouncementsFolder();
    shown_ = AnnouncementPagePath(folder, item->data(Qt::UserRole).toInt());
  }
  // This is set before setSource, because QTextBrowser loads the page itself through loadResource
  // and would check it against the previous page's folder.
  browser_->SetAllowedFolder(folder);
  QFile page(QString::fromStdString(shown_));
  // The open only checks that the page can be read; on failure, the message is shown and the
  // browser keeps the previous page.
  if (!page.open(QIODevice::ReadOnly)) {
    ShowMessageBox(this, page.errorString().toStdString(), "Error", MB_OK | MB_ICONWARNING);
    return;
  }
  // The page's own folder is its base, so that its pictures resolve there.
  browser_->setSource(QUrl::fromLocalFile(QString::fromStdString(shown_)), QTextDocument::HtmlResource);
}

void AnnouncementsWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int dpi = ScreenDpiX.load() > 0 ? ScreenDpiX.load() : 96;
  // 100 pixels at 96 dpi, scaled and rounded: at 120 dpi, (12000 + 48) / 96 gives 125.
  const int listWidth = (100 * dpi + 48) / 96;
  list_->setGeometry(0, 0, listWidth, height());
  browser_->setGeometry(listWidth, 0, std::max(0, width() - listWidth), height());
}

void AnnouncementsWindow::closeEvent(QCloseEvent* event) {
  AnnouncementsClosing(this, automatic_);
  event->accept();
}

QMdiSubWindow* ShowAnnouncementsWindow(QMdiArea* area, bool openedAutomatically) {
  // There is at most one window per area: an existing one is only shown and activated, and it
  // keeps its size and the flag it was created with.
  QMdiSubWindow* child = FindMdiChild(area, kAnnouncementsClass);
  if (!child) {
    auto* window = new AnnouncementsWindow(openedAutomatically);
    child = area->addSubWindow(window);
    child->setAttribute(Qt::WA_DeleteOnClose);
    child->setWindowTitle(window->windowTitle());
    child->setGeometry(QRect(QPoint(0, 0), area->viewport()->size()));
  }
  child->show();
  area->setActiveSubWindow(child);
  child->widget()->setFocus();
  return child;
}

}  // namespace mv
