/*
 * Connects the GUI to the hooks of lower libraries. InstallWindowServices runs each library's
 * install call in turn, starting with InstallProgramServices, and then sets two callbacks of its
 * own. InstallWindowLayout registers the shell's window kinds, hands the program a layout saver,
 * and adds a start-up step that restores the layout. The formula builder callback turns the
 * formula field into the Calculation Builder's own field kind, so the lower library never sees the
 * builder's types.
 */
#include "shell/ui/WindowServices.h"

#include "core/ui/GuiMessageBox.h"
#include "core/ui/HelpViewer.h"
#include "core/ui/StatusDialog.h"
#include "db/ui/TableFixDialog.h"
#include "formula/ui/FormulaEdit.h"
#include "formula/ui/NumSymbolsDialog.h"
#include "import/SectorImportJob.h"
#include "import/ui/SectorFilterDialog.h"
#include "setups/ui/CalculationBuilderDialog.h"
#include "shell/ProgramServices.h"
#include "shell/Startup.h"
#include "shell/ui/ChildWindows.h"
#include "shell/ui/InfoDialogs.h"
#include "shell/ui/MainFrame.h"
#include "shell/ui/ResultsUpgradeDialog.h"
#include "shell/ui/WalkThroughWindow.h"

namespace mv {

void InstallWindowLayout() {
  RegisterShellWindowKinds();
  SetWindowLayoutSaver([](MainFrame& frame) { SaveWindowLayout(frame); });
  // The start-up step restores the saved layout only when a main window exists, and it returns 0
  // either way.
  SetStartupHook(StartupHook::RestoreWindowLayout, [] {
    if (MainFrame* frame = MainWindow()) RestoreWindowLayout(*frame, true);
    return 0;
  });
}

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
  InstallSectorFilterDialog();
  // A change of sectors is not handled here. It is posted to the main window as MsgSectorsChanged
  // and handled there later.
  SetSectorsChangedNotice([] { PostMainMessage(MsgSectorsChanged); });
  // The Test Values formula and the custom formula script open the Calculation Builder.
  SetFormulaBuilderOpener([](QWidget* owner, QWidget* target, FormulaBuilderField field) {
    (void)OpenCalculationBuilder(owner, target,
                                 field == FormulaBuilderField::CustomFormulaScript ? BuilderField::CustomFormulaScript
                                                                                   : BuilderField::PlainCalculation);
  });
}

}  // namespace mv
