// The main program: a Qt application with the MDI main window.
//
// The command line names the installation to open; without one Common.ini's DefaultInstall,
// else "Main". Two environment variables serve screenshots:
//   MV_SCREENSHOT=<file.png>  opens the Event Viewer, saves a picture of the main window to
//                             the file after a moment and ends the program.
//   MV_SCREENSHOT_COMMAND=<n> carries out menu command n instead (32830 Processor, 32814 Calculations, 32811 Symbols, 32810 Sector
//                             Setups, 32839 Exchange Setups, 32901 Futures Product Setups) and pictures the
//                             dialog it opens; several commands separated by commas run in order.
//   MV_SCREENSHOT_ANSWER=<n>  answers every message box with n (6 Yes, 7 No, 1 OK), writing its
//                             text to standard error, so that a command that asks first goes on.
//   MV_SCREENSHOT_ROWS=<n>    then opens the first row of the list in the dialog shown (as a
//                             double click does) n times over, so that the dialog a listing
//                             opens for a row is pictured (1 with 32811: Symbol Setup).
#include <QAbstractItemView>
#include <QApplication>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <clocale>
#include <cstdio>

#include "core/AppState.h"
#include "core/EventLog.h"
#include "core/EventSink.h"
#include "core/EventViewerLayout.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/HelpTopic.h"
#include "core/MessageBox.h"
#include "shell/Startup.h"
#include "shell/ui/MainFrame.h"
#include "shell/ui/WindowServices.h"

namespace {

// Records the screen's pixels per inch for the layout helpers.
void RecordScreenDpi() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    mv::ScreenDpiX = static_cast<int>(screen->logicalDotsPerInchX() + 0.5);
    mv::ScreenDpiY = static_cast<int>(screen->logicalDotsPerInchY() + 0.5);
  }
}

// The installation to open: the whole command line without its double quotes, else
// Common.ini's DefaultInstall, else "Main"; at most 25 characters.
std::string ChooseInstallationName() {
  QStringList args = QCoreApplication::arguments();
  args.removeFirst();
  std::string name = args.join(' ').remove('"').toStdString();
  if (name.empty()) name = mv::ReadCommonIniValue("Morvelandium", "DefaultInstall");
  if (name.empty()) name = "Main";
  return name.substr(0, 25);
}

// Sizes the main window to most of the screen, centred.
void PlaceMainWindow(QWidget* window) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect area = screen->availableGeometry();
  QSize size(area.width() * 9 / 10, area.height() * 9 / 10);
  window->resize(size);
  window->move(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Qt sets the process locale from the environment; numbers in text never follow it.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName("Morvelandium");
  RecordScreenDpi();
  // Every hook through which a lower library reaches a higher one or a window.
  mv::InstallWindowServices(mv::ProgramHelpFolder());
  // Formula messages tell a worker thread's user where the main window fixes a missing name.
  mv::RecordMainWindowThread();

  mv::InstallationName = ChooseInstallationName();
  std::string dataFolder = mv::GetDataFolder();
  mv::CreateFolderPath(dataFolder + "logs/");
  mv::OpenEventLog(dataFolder + "logs/Events.txt");
  std::string version;
  mv::GetProgramVersion(&version, 0);
  mv::LogEvent(mv::EVENT_INFO, "Program Started: Version " + version);

  // The three databases are opened (and completed on a fresh data folder) before any window.
  if (mv::OpenProgramDatabases() != 0) {
    mv::CloseEventLog();
    return 0;
  }

  std::string title;
  mv::MakeInstanceNames(mv::InstallationName, &title, nullptr);
  int exitCode = 0;
  {
    mv::MainFrame frame(QString::fromStdString(title));
    bool unheldJob = false;
    mv::StartProgramThreads(&unheldJob);
    PlaceMainWindow(&frame);
    frame.show();
    if (unheldJob) frame.OnCommand(mv::CMD_PROCESSOR);
    mv::FinishStartup();

    QString screenshot = qEnvironmentVariable("MV_SCREENSHOT");
    if (!screenshot.isEmpty()) {
      // MV_SCREENSHOT_COMMAND names a menu command whose window is pictured instead.
      const int answer = qEnvironmentVariableIntValue("MV_SCREENSHOT_ANSWER");
      if (answer != 0) {
        mv::SetMessageBoxHandler([answer](const mv::MessageBoxRequest& box) {
          std::fprintf(stderr, "%s: %s (answered %d)\n", box.title.c_str(), box.text.c_str(), answer);
          return answer;
        });
      }
      bool anyCommand = false;
      for (const QString& item : qEnvironmentVariable("MV_SCREENSHOT_COMMAND").split(',', Qt::SkipEmptyParts)) {
        if (const int command = item.trimmed().toInt(); command != 0) {
          mv::PostMainCommand(command);
          anyCommand = true;
        }
      }
      if (!anyCommand) frame.OnCommand(mv::CMD_EVENT_VIEWER);
      // Each opening waits until the dialog before it is shown; the dialog it opens runs its own
      // loop, in which the later timers still fire.
      const int rows = std::max(0, qEnvironmentVariableIntValue("MV_SCREENSHOT_ROWS"));
      for (int i = 0; i < rows; ++i) {
        QTimer::singleShot(700 + 500 * i, &frame, [] {
          QWidget* shown = QApplication::activeModalWidget();
          QAbstractItemView* list = shown ? shown->findChild<QAbstractItemView*>() : nullptr;
          if (!list || !list->model() || list->model()->rowCount() == 0) return;
          const QModelIndex first = list->model()->index(0, 0);
          list->setCurrentIndex(first);
          emit list->doubleClicked(first);
        });
      }
      QTimer::singleShot(1500 + 500 * rows, &frame, [&frame, screenshot] {
        QWidget* shown = QApplication::activeModalWidget();
        bool saved = (shown ? shown : static_cast<QWidget*>(&frame))->grab().save(screenshot, "PNG");
        std::fprintf(stderr, saved ? "Saved %s\n" : "Could not save %s\n", screenshot.toLocal8Bit().constData());
        QApplication::exit(saved ? 0 : 1);
      });
    }
    exitCode = QApplication::exec();
    // The threads end while the windows they report to still exist.
    mv::ShutDownProgram();
  }
  mv::LogEvent(mv::EVENT_INFO, "Program Ended. Exit Code:");
  mv::CloseEventLog();
  return exitCode;
}
