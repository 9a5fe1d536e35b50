// mvinstaller: applies the program updates that wait in the common folder's "Updates/".
//
//   mvinstaller <launch code>
//
// The main program starts it with the launch code; any other command line ends it at once with
// exit code 0, touching nothing. It waits until no copy of the main program runs, applies every
// signed update and removes "Updates/". With a display (DISPLAY or WAYLAND_DISPLAY set) it shows
// the progress dialog "Morvelandium LiveUpdate" and its boxes as windows; without one the boxes'
// texts go to standard error and each takes its default answer. The exit code is always 0.
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include <cstdlib>
#include <string>
#include <thread>

#include "core/Folders.h"
#include "core/ui/GuiMessageBox.h"
#include "shell/ProgramUpdate.h"
#include "shell/Upgrade.h"

namespace {

bool HasDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

// The progress dialog stays open, centred on the screen, while the worker applies the updates;
// the worker's boxes show over it.
void ApplyWithProgressDialog(mv::UpgradeRun& run) {
  QDialog dialog;
  dialog.setWindowTitle("Morvelandium LiveUpdate");
  dialog.setWindowFlag(Qt::WindowCloseButtonHint, false);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel("Morvelandium Upgrade in process.", &dialog));
  layout->addWidget(new QLabel("Please Wait . . .", &dialog));
  dialog.adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    dialog.move(screen->availableGeometry().center() - dialog.rect().center());
  }
  dialog.show();
  run.owner = &dialog;
  QEventLoop loop;
  std::thread worker([&run, &loop] {
    mv::ApplyUpdates(run);
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  run.owner = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  // Nothing is looked at, not even the settings, for a command line without the code.
  if (!commandLine.starts_with(mv::kUpgradeLaunchCode)) return 0;
  std::string key = MV_UPDATE_PUBLIC_KEY;
  if (key.empty()) key = mv::ReadCommonIniValue("Morvelandium", "UpdatePublicKey");
  if (!HasDisplay()) return mv::RunUpgradeProgram(commandLine, key);
  QApplication application(argc, argv);
  mv::InstallGuiMessageBoxHandler();
  return mv::RunUpgradeProgram(commandLine, key, ApplyWithProgressDialog);
}
