#include "signals/ui/SignalCommands.h"

#include <vector>

#include "db/SignalRecords.h"
#include "jobs/ui/ProcessorWindow.h"
#include "results/ui/ResultsListingMenu.h"
#include "shell/MainFrameLogic.h"
#include "shell/ui/MainFrame.h"
#include "signals/ui/SignalRunDialogs.h"
#include "signals/ui/SignalSetupDialogs.h"

namespace mv {

void InstallSignalCommands() {
  // Commands 32818, 32819, 32821 and 32823: the Signals Listing, Run Signal, E-mail Resend and
  // Webpage Reload.
  WindowRegistration signalCommands;
  signalCommands.owner = "Signal commands";
  signalCommands.commands.push_back({CMD_SIGNAL_SETUPS, [](FrameWindow& frame, CommandCall&) {
    SignalsListingDialog dialog(frame.Window());
    dialog.exec();
  }});
  signalCommands.commands.push_back({CMD_RUN_SIGNAL, [](FrameWindow& frame, CommandCall&) {
    QMdiArea* mdi = frame.MdiClient();
    RunSignalDialog dialog(frame.Window(), [mdi] { ShowProcessorWindow(mdi); });
    dialog.exec();
  }});
  signalCommands.commands.push_back({CMD_EMAIL_RESEND, [](FrameWindow& frame, CommandCall&) {
    EmailResendDialog dialog(frame.Window());
    if (dialog.Ready()) dialog.exec();
  }});
  signalCommands.commands.push_back({CMD_WEBPAGE_RELOAD, [](FrameWindow& frame, CommandCall&) {
    WebpageReloadDialog dialog(frame.Window());
    if (dialog.Ready()) dialog.exec();
  }});
  // A refusal (another window holding an id) is written to the event log.
  (void)RegisterWindows(std::move(signalCommands));
  // The Results Listing's "Create Si&gnal..." opens Signal Setup on the systems of its results.
  SetResultSignalSetupOpener([](QWidget* owner, int32_t portsize, const std::vector<SignalSystem>& systems) {
    return OpenSignalSetupWithSystems(owner, systems, portsize);
  });
}

}  // namespace mv
