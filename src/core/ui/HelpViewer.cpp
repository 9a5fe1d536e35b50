/*
 * Shows help pages in a single help window for the whole program, which is held by a QPointer. The
 * installed help handler turns a book and topic into a local file path and checks that the file
 * exists. It then hands the URL to a replaceable opener, or by default to ShowHelpWindow. Link
 * clicks in the window are sent by kind: walk-through links to the installed starter, local links
 * to the same browser, and others to the desktop. One mutex guards the opener and the starter;
 * each is copied out under the lock and called after it is released.
 */
#include "core/ui/HelpViewer.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <mutex>

#include "core/EventSink.h"
#include "core/HelpTopic.h"

namespace mv {
namespace {

// The contents page, which the main window's Help > Contents opens as well.
constexpr int kContentsPageTopic = 10648;

// This one mutex guards both g_opener and g_walkThroughStarter.
std::mutex g_openerMutex;
DesktopUrlOpener g_opener;
WalkThroughStarter g_walkThroughStarter;
// The pointer turns null when the window deletes itself on close or is deleted by ShowHelpWindow.
QPointer<QWidget> g_helpWindow;

bool OpenPage(const QUrl& url) {
  DesktopUrlOpener opener;
  {
    std::lock_guard<std::mutex> lock(g_openerMutex);
    opener = g_opener;
  }
  // The opener is called outside the lock, so an opener that calls SetDesktopUrlOpener itself does
  // not block on the mutex. An empty opener falls back to the help window.
  if (opener) return opener(url);
  return ShowHelpWindow(url) != nullptr;
}

// A page of the shown page's folder.
QUrl SiblingPage(const QTextBrowser* browser, const QString& name) {
  return browser->source().resolved(QUrl(name));
}

QWidget* CreateHelpWindow(QWidget* parent) {
  // Qt::Window keeps it a top-level window even when it has a parent, which is the running modal
  // dialog or null.
  auto* window = new QWidget(parent, Qt::Window);
  window->setObjectName("helpWindow");
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle("Morvelandium Help");
  auto* layout = new QVBoxLayout(window);
  auto* bar = new QHBoxLayout;
  auto button = [window, bar](const char* text, const char* name) {
    auto* b = new QPushButton(text, window);
    b->setObjectName(name);
    b->setAutoDefault(false);
    bar->addWidget(b);
    return b;
  };
  QPushButton* contents = button("&Contents", "contentsButton");
  QPushButton* index = button("&Index", "indexButton");
  QPushButton* back = button("&Back", "backButton");
  QPushButton* forward = button("&Forward", "forwardButton");
  bar->addStretch(1);
  layout->addLayout(bar);
  auto* browser = new QTextBrowser(window);
  browser->setObjectName("helpBrowser");
  // Pages of the help open here; web pages and mail addresses go to the desktop.
  browser->setOpenLinks(false);
  layout->addWidget(browser, 1);
  QObject::connect(browser, &QTextBrowser::anchorClicked, browser, [browser](const QUrl& url) {
    if (url.scheme() == QLatin1String(kWalkThroughLinkScheme)) {
      bool number = false;
      // For "walkthrough:3" the path "3" gives lesson 3; a path that is not a number leaves the
      // link doing nothing.
      const int lesson = url.path().toInt(&number);
      WalkThroughStarter starter;
      {
        std::lock_guard<std::mutex> lock(g_openerMutex);
        starter = g_walkThroughStarter;
      }
      if (number && starter) starter(lesson);
    } else if (url.isRelative() || url.isLocalFile()) {
      // Relative links are resolved against the shown page, so they stay in the same folder.
      browser->setSource(browser->source().resolved(url));
    } else {
      QDesktopServices::openUrl(url);
    }
  });
  // Both start disabled, and the browser's history signals turn them on and off from then on.
  back->setEnabled(false);
  forward->setEnabled(false);
  QObject::connect(browser, &QTextBrowser::backwardAvailable, back, &QWidget::setEnabled);
  QObject::connect(browser, &QTextBrowser::forwardAvailable, forward, &QWidget::setEnabled);
  QObject::connect(back, &QPushButton::clicked, browser, &QTextBrowser::backward);
  QObject::connect(forward, &QPushButton::clicked, browser, &QTextBrowser::forward);
  QObject::connect(contents, &QPushButton::clicked, browser, [browser] {
    browser->setSource(SiblingPage(browser, QString::fromStdString(HelpTopicFileName(kContentsPageTopic))));
  });
  QObject::connect(index, &QPushButton::clicked, browser,
                   [browser] { browser->setSource(SiblingPage(browser, "index.html")); });
  window->resize(960, 700);
  return window;
}

}  // namespace

DesktopUrlOpener SetDesktopUrlOpener(DesktopUrlOpener opener) {
  std::lock_guard<std::mutex> lock(g_openerMutex);
  // The old opener is returned, and an empty new one makes OpenPage fall back to ShowHelpWindow.
  DesktopUrlOpener old = std::move(g_opener);
  g_opener = std::move(opener);
  return old;
}

WalkThroughStarter SetWalkThroughStarter(WalkThroughStarter starter) {
  std::lock_guard<std::mutex> lock(g_openerMutex);
  // After the swap the parameter holds the previous starter, which is returned.
  std::swap(g_walkThroughStarter, starter);
  return starter;
}

QWidget* ShowHelpWindow(const QUrl& page) {
  QWidget* modal = QApplication::activeModalWidget();
  // A window outside the running dialog would take no input until the dialog ends.
  if (g_helpWindow && modal && g_helpWindow->parentWidget() != modal && g_helpWindow != modal) {
    // The window is deleted unless it already belongs to the modal dialog or is that dialog. The
    // QPointer then turns null, so the next line makes it again, owned by the dialog.
    delete g_helpWindow.data();
  }
  if (!g_helpWindow) g_helpWindow = CreateHelpWindow(modal);
  // The browser is found by the object name that CreateHelpWindow gave it.
  auto* browser = g_helpWindow->findChild<QTextBrowser*>("helpBrowser");
  browser->setSource(page);
  g_helpWindow->show();
  g_helpWindow->raise();
  g_helpWindow->activateWindow();
  return g_helpWindow;
}

QWidget* OpenHelpWindow() { return g_helpWindow; }

void InstallGuiHelpHandler(const std::string& helpFolder) {
  SetHelpHandler([helpFolder](WindowHandle, HelpBook book, int topic) {
    QString page = QString::fromStdString(HelpTopicPath(HelpBookFolder(helpFolder, book), topic));
    // The file must exist before the opener is tried; either failure is logged as an information
    // event and reported as false.
    if (QFileInfo::exists(page) && OpenPage(QUrl::fromLocalFile(page))) return true;
    LogEvent(EVENT_INFO, "Help page not available: " + page.toStdString());
    return false;
  });
}

}  // namespace mv
