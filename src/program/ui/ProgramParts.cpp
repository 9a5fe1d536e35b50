#include "program/ui/ProgramParts.h"

#include <QDialog>

#include "charts/ChartRefresh.h"
#include "charts/ui/ChartRefreshPoster.h"
#include "charts/ui/ChartWindowWidget.h"
#include "core/AppState.h"
#include "core/HelpTopic.h"
#include "exchange/ui/BackupDialogs.h"
#include "exchange/ui/ExportDatabaseDialog.h"
#include "exchange/ui/ImportDatabaseDialog.h"
#include "net/InstanceProtocol.h"
#include "net/PingEmail.h"
#include "results/ui/ResultsListingWindow.h"
#include "results/ui/ScreenerWindow.h"
#include "shell/InfoNotices.h"
#include "shell/MainFrameLogic.h"
#include "shell/Startup.h"
#include "shell/SystemValues.h"
#include "shell/ui/WindowServices.h"
#include "signals/SignalRun.h"
#include "signals/SignalSending.h"
#include "signals/SignalSetups.h"
#include "signals/ui/DailySignalsWindow.h"
#include "signals/ui/PortfolioManagerWindow.h"
#include "signals/ui/SignalCommands.h"
#include "signals/ui/web/WebPageTab.h"
#include "viewer/ui/AnalysisChartDialogs.h"
#include "viewer/ui/AnalysisWindow.h"

namespace mv {

void InstallProgramParts() {
  // Every hook through which a lower library reaches a higher one or a window.
  InstallWindowServices(ProgramHelpFolder());
  // The instance server and client write the six network logs and know peer databases by their
  // identities in dbn.
  SetInstanceLogFiles({&ServerLog, &ClientLog, &ServerSendLog, &ServerReceiveLog, &ClientSendLog, &ClientReceiveLog});
  SetDatabaseIdentityLookup(GetDatabaseIdentity);
  // Each window above the shell registers its commands and window kinds with the main window's
  // command registry in its Install function, and installs its other hooks there.
  // The Results Listing: command 32795, the Processor's "&Results" and its layout rows.
  InstallResultsListing();
  // The Screener: command 32878 and its layout rows.
  InstallScreener();
  // Import Database: command 32817.
  InstallImportDatabase();
  InstallExportDatabase();
  // Backup, restore and the debug file: commands 32851, 32852, 32897 and the backup job.
  InstallBackupCommands();
  // The Detailed Analysis window: MsgOpenAnalysisListing, "View Detailed Analysis" and its layout rows.
  InstallDetailedAnalysisWindow();
  // The Portfolio Manager's charts edit their slots with the Detailed Analysis' Chart Settings.
  SetPortfolioChartSettingsOpener([](QWidget* owner, int32_t slot) {
    return AnalysisChartSettingsDialog(slot, owner).exec() == QDialog::Accepted;
  });
  // The chart windows: commands 32825 and 32876 (the Charts Listing).
  InstallChartWindows();
  // Whether e-mail and upload of signals are set up is read from the stored settings.
  InstallStoredSignalDelivery();
  // Signals jobs (queued by the Run Signal dialog and Daily Signal schedules) run the daily signal
  // run, which sends its e-mails and publishes its web page through the installed distribution;
  // their "Powered by" line links to the product's web site.
  RegisterDailySignalsJob();
  InstallSignalDistribution([] { return ProductWebSite(); });
  // The Daily Signals Listing: command 32883, MsgOpenDailySignals after a signal run and its layout rows.
  InstallDailySignalsListing();
  // Its Web Page tabs show their pages in the browser engine.
  InstallWebPageTab();
  // Commands 32818, 32819, 32821 and 32823: the Signals Listing, Run Signal, E-mail Resend and
  // Webpage Reload.
  InstallSignalCommands();
  // The charts thread asks chart widgets to lay themselves out again through the main thread.
  InstallChartWidgetResizePoster();
  // The start-up starts the charts thread before it verifies the Results Database; the program
  // stops it when it ends (StopChartsThread), also after a start that did not finish.
  SetStartupHook(StartupHook::ChartsThread, [] {
    (void)StartChartsThread();
    return 0;
  });
  // Formula messages tell a worker thread's user where the main window fixes a missing name.
  RecordMainWindowThread();
  // The ping timer's e-mail goes out over the mail settings of the system database.
  SetPingSender([](const std::string& address, std::string* error) {
    return SendPingEmail(PingSettingsFromSystemDb(address), error);
  });
}

}  // namespace mv
