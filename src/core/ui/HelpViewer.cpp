#include "core/ui/HelpViewer.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <mutex>

#include "core/EventSink.h"
#include "core/HelpTopic.h"

namespace mv {
namespace {

std::mutex g_openerMutex;
DesktopUrlOpener g_opener;

bool OpenOnDesktop(const QUrl& url) {
  DesktopUrlOpener opener;
  {
    std::lock_guard<std::mutex> lock(g_openerMutex);
    opener = g_opener;
  }
  return opener ? opener(url) : QDesktopServices::openUrl(url);
}

}  // namespace

DesktopUrlOpener SetDesktopUrlOpener(DesktopUrlOpener opener) {
  std::lock_guard<std::mutex> lock(g_openerMutex);
  DesktopUrlOpener old = std::move(g_opener);
  g_opener = std::move(opener);
  return old;
}

void InstallGuiHelpHandler(const std::string& helpFolder) {
  SetHelpHandler([helpFolder](WindowHandle, HelpBook book, int topic) {
    QString page = QString::fromStdString(HelpTopicPath(HelpBookFolder(helpFolder, book), topic));
    if (QFileInfo::exists(page) && OpenOnDesktop(QUrl::fromLocalFile(page))) return true;
    LogEvent(EVENT_INFO, "Help page not available: " + page.toStdString());
    return false;
  });
}

}  // namespace mv
