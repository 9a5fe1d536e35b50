#include "signals/ui/SignalCommands.h"

#include "jobs/ui/ProcessorWindow.h"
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
}

}  // namespace mv
