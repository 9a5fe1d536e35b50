#include "core/ui/HelpViewer.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "core/EventSink.h"
#include "core/HelpTopic.h"

namespace mv {

void InstallGuiHelpHandler(const std::string& helpFolder) {
  SetHelpHandler([helpFolder](WindowHandle, HelpBook book, int topic) {
    QString page = QString::fromStdString(HelpTopicPath(HelpBookFolder(helpFolder, book), topic));
    if (!QFileInfo::exists(page) || !QDesktopServices::openUrl(QUrl::fromLocalFile(page)))
      LogEvent(EVENT_INFO, "Help page not available: " + page.toStdString());
  });
}

}  // namespace mv
