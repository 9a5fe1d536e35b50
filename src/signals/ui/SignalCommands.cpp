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
  SetSignalCommandOpener([](MainFrame& frame, int command) {
    switch (command) {
      case CMD_SIGNAL_SETUPS: {
        SignalsListingDialog dialog(&frame);
        dialog.exec();
        break;
      }
      case CMD_RUN_SIGNAL: {
        QMdiArea* mdi = frame.MdiClient();
        RunSignalDialog dialog(&frame, [mdi] { ShowProcessorWindow(mdi); });
        dialog.exec();
        break;
      }
      case CMD_EMAIL_RESEND: {
        EmailResendDialog dialog(&frame);
        if (dialog.Ready()) dialog.exec();
        break;
      }
      case CMD_WEBPAGE_RELOAD: {
        WebpageReloadDialog dialog(&frame);
        if (dialog.Ready()) dialog.exec();
        break;
      }
      default:
        break;
    }
  });
  // The Results Listing's "Create Si&gnal..." opens Signal Setup on the systems of its results.
  SetResultSignalSetupOpener([](QWidget* owner, int32_t portsize, const std::vector<SignalSystem>& systems) {
    return OpenSignalSetupWithSystems(owner, systems, portsize);
  });
}

}  // namespace mv
