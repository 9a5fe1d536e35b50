#include "shell/ui/WindowServices.h"

#include "core/ui/GuiMessageBox.h"
#include "core/ui/HelpViewer.h"
#include "core/ui/StatusDialog.h"
#include "db/ui/TableFixDialog.h"
#include "formula/ui/NumSymbolsDialog.h"
#include "shell/ProgramServices.h"
#include "shell/ui/ChildWindows.h"
#include "shell/ui/InfoDialogs.h"
#include "shell/ui/ResultsUpgradeDialog.h"
#include "shell/ui/WalkThroughWindow.h"

namespace mv {

void InstallWindowServices(const std::string& helpFolder) {
  InstallProgramServices();
  InstallGuiMessageBoxHandler();
  InstallGuiHelpHandler(helpFolder);
  InstallTableFixDialog();
  InstallNumSymbolsDialog();
  InstallResultsUpgradeWindow();
  InstallStatusDialog();
  InstallWindowLayout();
  InstallInformationDialogs();
  InstallWalkThrough();
}

}  // namespace mv
