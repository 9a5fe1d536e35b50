// The signal setup dialogs offscreen, on real tables: a setup made through the five pages of the
// Signal Setup dialog (its system and recipient added through their own dialogs) is stored as
// entered, Run Signal queues the run that reads it, the run mails the local SMTP server and
// writes the local page, E-mail Resend sends the day's report again and Webpage Reload uploads
// the page to the local FTP server; the listing's merge and Create MS dialogs write their rows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/FixedText.h"
#include "core/MessageBox.h"
#include "core/SecretStore.h"
#include "core/ui/DateEdit.h"
#include "db/CombinationCounts.h"
#include "db/ScopedDatabases.h"
#include "db/Settings.h"
#include "formula/ui/FormulaEdit.h"
#include "jobs/JobBodies.h"
#include "jobs/JobsFixture.h"
#include "jobs/ProcessorHooks.h"
#include "net/Email.h"
#include "run/GeneratedSymbols.h"
#include "signals/SignalDistribution.h"
#include "signals/SignalFolders.h"
#include "signals/SignalRun.h"
#include "signals/SignalSending.h"
#include "signals/SignalSetupForms.h"
#include "signals/SignalSetups.h"
#include "shell/MainFrameLogic.h"
#include "shell/ui/MainFrame.h"
#include "signals/ui/SignalCommands.h"
#include "signals/ui/SignalMergeDialogs.h"
#include "signals/ui/SignalRunDialogs.h"
#include "signals/ui/SignalSetupDialogs.h"
#include "setups/CalculationBuilder.h"
#include "setups/ui/CalculationBuilderDialog.h"
#include "support/PeerProcess.h"
#include "support/QtModalDriver.h"
#include "support/SmtpPeer.h"
#include "support/TestDataFolder.h"

namespace mv::test {
namespace {

// First price date of the generated securities, as a YYYYMMDD integer; SetUp makes it the global
// first price date.
constexpr int32_t kDialogsFirstDate = 20230102;
// Bars generated per security; with 60 bars from the first day the last price day is that day
// number plus 59, which SetUp stores in lastDay_.
constexpr int kDialogsBars = 60;

// Shell hooks whose calls do nothing, so that when the controller runs a queued job it neither
// wakes a painter nor opens a daily signals window in the test.
struct QuietDialogsShell final : ControllerShellHooks {
  void WakeBackgroundPainter() override {}
  void OpenDailySignals(int32_t, int32_t) override {}
};

// Reads a file byte for byte; a file that cannot be opened gives an empty string, so a page that
// was never written compares as empty.
std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Each test starts on freshly created tables, a cleared job state and four generated securities,
// with the shell hooks, the daily signals job body, the signal delivery and the message box
// handler replaced; TearDown restores what SetUp saved.
class SignalDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Creates the system, securities and results tables the dialogs and the daily signals run read
    // and write.
    for (TableType t : {TABLE_CFG, TABLE_SIG, TABLE_SGS, TABLE_EML, TABLE_SGE, TABLE_SCH, TABLE_PGP, TABLE_STR,
                        TABLE_MUL, TABLE_MU2}) {
      Create(SystemDb, t);
    }
    for (TableType t : {TABLE_SYM, TABLE_PGP, TABLE_GRS, TABLE_EXC}) Create(SecuritiesDb, t);
    for (TableType t : {TABLE_CFG, TABLE_QUE}) Create(ResultsDb, t);
    // Clears the job state so that no queued key from an earlier test is seen by ListJobQueueKeys.
    ClearJobState();
    StartupInProgress = 0;
    ProgramClosing = 0;
    // Four securities of kDialogsBars bars each, starting at kDialogsFirstDate, in the scoped
    // databases.
    securities_.Make(databases_, 4, kDialogsBars, kDialogsFirstDate);
    lastDay_ = DateIntToDayNumber(kDialogsFirstDate) + kDialogsBars - 1;
    // The global price dates are saved here and put back in TearDown, since the test overwrites
    // them with the generated range.
    savedFirst_ = FirstPriceDate.load();
    savedLast_ = LastPriceDate.load();
    FirstPriceDate = kDialogsFirstDate;
    LastPriceDate = DayNumberToDateInt(lastDay_);
    // The previous shell hooks are kept so TearDown can reinstall them after the quiet shell is
    // used.
    previousShell_ = GetControllerShellHooks();
    SetControllerShellHooks(shell_);
    // Registering an empty body returns the one registered before, kept for TearDown;
    // RegisterDailySignalsJob then installs the body the queued run executes.
    previousBody_ = RegisterJobBody("RunDailySignals", {});
    RegisterDailySignalsJob();
    // Distribution is installed with a fixed base address returned by the lambda.
    InstallSignalDistribution([] { return std::string("https://example.org/"); });
    InstallStoredSignalDelivery();
    // Every message box request is recorded in boxes_; a queued answer in answers_ is used first,
    // otherwise an OK-only box gets IDOK and any other box IDYES, so confirmations are agreed to
    // unless a test queues IDNO.
    previousBoxes_ = SetMessageBoxHandler([this](const MessageBoxRequest& request) {
      boxes_.push_back(request);
      if (!answers_.empty()) {
        const int answer = answers_.front();
        answers_.pop_front();
        return answer;
      }
      return (request.flags & MB_BUTTONMASK) == MB_OK ? IDOK : IDYES;
    });
  }
  // The controller is stopped before the hooks and job body it may call are restored, and the job
  // state is cleared last.
  void TearDown() override {
    StopController();
    SetMessageBoxHandler(previousBoxes_);
    RegisterJobBody("RunDailySignals", previousBody_);
    SetControllerShellHooks(previousShell_);
    SetSignalDistributor(nullptr);
    SetSignalDeliveryConfig(nullptr);
    FirstPriceDate = savedFirst_;
    LastPriceDate = savedLast_;
    ClearJobState();
  }
  // Points the mail settings at the loopback address and the given port, with a return address,
  // return name and a timeout of 20.
  void UseMailServer(int port) {
    EXPECT_EQ(PutSettingString(&SystemDb, SETTING_MAIL_SERVER, 0, "127.0.0.1"), 0);
    EXPECT_EQ(PutSettingString(&SystemDb, SETTING_MAIL_RETURN_ADDRESS, 0, "desk@example.org"), 0);
    EXPECT_EQ(PutSettingString(&SystemDb, SETTING_MAIL_RETURN_NAME, 0, "Trading Desk"), 0);
    EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_MAIL_TIMEOUT, 0, 20), 0);
    // The System Settings dialog stores the timeout as text, which the e-mail settings check reads.
    EXPECT_EQ(PutSettingString(&SystemDb, SETTING_MAIL_TIMEOUT, 0, "20"), 0);
    // The port is stored as an integer; the failed-send case later overwrites it with 1.
    EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_MAIL_PORT, 0, port), 0);
  }
  // The last message box, and none pending.
  std::string LastBox() const { return boxes_.empty() ? std::string() : boxes_.back().title + ": " + boxes_.back().text; }

  // Folder under which the SMTP peer, the run's page and the FTP peer's files are placed.
  TestDataFolder data_;
  ScopedDatabases databases_;
  GeneratedSecurities securities_;
  EventCapture events_;
  std::shared_ptr<QuietDialogsShell> shell_ = std::make_shared<QuietDialogsShell>();
  std::shared_ptr<ControllerShellHooks> previousShell_;
  JobBody previousBody_;
  MessageBoxHandler previousBoxes_;
  // Every message box shown, in order; LastBox and the title checks read its last entry.
  std::vector<MessageBoxRequest> boxes_;
  // Answers handed out to the next message boxes, front first; empty means the default answer.
  std::deque<int> answers_;
  DayNumber lastDay_ = 0;
  DateInt savedFirst_ = 0, savedLast_ = 0;
};

TEST_F(SignalDialogsTest, ASetupMadeThroughThePagesIsRunResentAndReloaded) {
  // The SMTP peer keeps what it receives under the data folder; a port of 0 or less means it did
  // not start.
  SmtpPeer mail(data_.Path() + "received");
  ASSERT_GT(mail.Port(), 0) << "the SMTP server did not start";
  UseMailServer(mail.Port());
  const std::string page = data_.Path() + "www/evening.html";

  SignalSetupDialog dialog(nullptr, nullptr, false);
  // A new setup opens with its defaults.
  EXPECT_TRUE(dialog.showEntries->isChecked() && dialog.showExits->isChecked() && dialog.showPositions->isChecked());
  EXPECT_EQ(dialog.portfolioSize->text(), "10");
  EXPECT_EQ(dialog.daysToKeep->text(), "5");
  EXPECT_EQ(dialog.maxPositions->maximum(), 20);
  EXPECT_EQ(dialog.customStartDate->Read(), 19000101);
  EXPECT_EQ(dialog.tabs->count(), 5);
  // The trailing blanks are entered on purpose: the stored name is read back as "Evening".
  dialog.name->setText("Evening  ");
  // Without a system OK refuses and shows the Systems page.
  dialog.tabs->setCurrentIndex(kSignalNotesPage);
  // OK with no system is refused with a message box, the dialog stays unaccepted and switches to
  // the Systems page.
  dialog.accept();
  EXPECT_EQ(LastBox(), "No Defined Systems: At least 1 System must be defined.");
  EXPECT_EQ(dialog.tabs->currentIndex(), kSignalSystemsPage);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);

  // Systems: one system through the Signal System Setup dialog.
  WhenModalShown([](QWidget* shown) {
    auto* system = qobject_cast<SignalSystemSetupDialog*>(shown);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->sector->itemText(0), "[All Securities]");
    EXPECT_EQ(system->priority->text(), "5");
    system->name->setText("Crossing");
    system->sector->setCurrentIndex(0);
    system->priority->setText("3");
    system->entry->setPlainText("mov(close,3,s) > mov(close,9,s)");
    system->exit->setPlainText("mov(close,3,s) < mov(close,9,s)");
    system->useFirst->setChecked(true);
    system->accept();
  });
  dialog.AddSystem();
  ASSERT_EQ(dialog.systems->topLevelItemCount(), 1);
  // Columns 2 and 3 of the systems tree show the system's name and its sector text.
  EXPECT_EQ(dialog.systems->topLevelItem(0)->text(2), "Crossing");
  EXPECT_EQ(dialog.systems->topLevelItem(0)->text(3), "[All Securities]");
  // Options.
  dialog.portfolioSize->setText("2");
  dialog.daysToKeep->setText("3");
  dialog.symbolReuse->setChecked(true);
  dialog.maxPositions->setValue(4);
  // E-mail: a recipient through the E-mail Address Setup dialog, then checked.
  WhenModalShown([](QWidget* shown) {
    auto* email = qobject_cast<EmailAddressSetupDialog*>(shown);
    ASSERT_NE(email, nullptr);
    email->name->setText("Desk");
    email->email->setText("desk@example.org");
    email->dotFiller->setChecked(true);
    // With the dot filler checked the nbsp filler is disabled.
    EXPECT_FALSE(email->nbspFiller->isEnabled());
    email->accept();
  });
  dialog.AddRecipient();
  ASSERT_EQ(dialog.recipients->count(), 1);
  // The recipient must be checked to be stored with the setup; one recipient is loaded back below.
  dialog.recipients->item(0)->setCheckState(Qt::Checked);
  dialog.emailEnabled->setChecked(true);
  // Website and Notes.
  dialog.localEnabled->setChecked(true);
  dialog.localPath->setText(QString::fromStdString(page));
  dialog.notesEmail->setChecked(true);
  dialog.notes->setPlainText("Watch the open.");
  // This time OK passes its checks and the setup, its system and its recipient are written.
  dialog.accept();
  ASSERT_EQ(dialog.result(), QDialog::Accepted) << LastBox();

  // What the dialog stored.
  const int32_t ident = dialog.Stored().ident;
  std::unique_ptr<SignalSetup> stored = LoadSignalSetup(ident);
  ASSERT_TRUE(stored);
  EXPECT_STREQ(stored->name, "Evening");
  EXPECT_STREQ(stored->buy_sell, "7");
  EXPECT_EQ(stored->portsize, 2);
  EXPECT_EQ(stored->daystokeep, 3);
  EXPECT_EQ(stored->symreuse, 1);
  EXPECT_EQ(stored->maxpos, 4);
  EXPECT_EQ(stored->use_eml, 1);
  EXPECT_EQ(stored->use_loc, 1);
  EXPECT_EQ(std::string(stored->loc_path), page);
  EXPECT_EQ(stored->notesemail, 1);
  EXPECT_STREQ(stored->notes, "Watch the open.");
  // Only the fields entered through the pages are checked against their values; portdate stays 0.
  EXPECT_EQ(stored->portdate, 0);
  std::vector<SignalSystem> systems = LoadSignalSystems(ident);
  ASSERT_EQ(systems.size(), 1u);
  EXPECT_STREQ(systems[0].name, "Crossing");
  EXPECT_EQ(systems[0].priority, 3);
  EXPECT_EQ(systems[0].pgp_ident, 0);
  // use_first is stored as text, "1" for the checked box.
  EXPECT_STREQ(systems[0].use_first, "1");
  EXPECT_STREQ(systems[0].entry_str, "mov(close,3,s) > mov(close,9,s)");
  EXPECT_EQ(LoadSignalRecipients(ident).size(), 1u);

  // Run Signal: the setup is chosen, both distributions are on, the request is queued and run.
  int processorShown = 0;
  {
    // The callback counts how often the dialog asks for the processor to be shown; one accepted
    // run shows it once.
    RunSignalDialog run(nullptr, [&] { ++processorShown; });
    EXPECT_EQ(run.signal->currentText(), "Evening");
    EXPECT_TRUE(run.sendEmails->isChecked() && run.sendEmails->isEnabled());
    EXPECT_TRUE(run.loadWebsites->isChecked());
    EXPECT_TRUE(run.showListing->isChecked());
    // The run date defaults to the last price date.
    EXPECT_EQ(run.date->Read(), DayNumberToDateInt(lastDay_));
    // A day after the last price asks first; No queues nothing.
    run.date->Setup(DayNumberToDateInt(lastDay_ + 3), 0);
    answers_.push_back(IDNO);
    run.accept();
    EXPECT_EQ(boxes_.back().title, "No Prices for Date");
    EXPECT_EQ(run.result(), QDialog::Rejected);
    EXPECT_TRUE(ListJobQueueKeys().empty());
    // Back on the last price day no question is asked and accepting queues the run.
    run.date->Setup(DayNumberToDateInt(lastDay_), 0);
    run.accept();
    EXPECT_EQ(run.result(), QDialog::Accepted);
  }
  EXPECT_EQ(processorShown, 1);
  // Accepting also records the chosen setup's ident as the last run signal.
  EXPECT_EQ(GetSettingInt(&SystemDb, kLastRunSignalSetting, 0), ident);
  // The controller is started only to execute the queued run; the wait ends when the queue is
  // empty and no job is running.
  ASSERT_EQ(StartController(), 0);
  ASSERT_TRUE(WaitUntil([] { return ListJobQueueKeys().empty() && JobRunning.load() == 0; }, 60));
  // Stopping before the checks means the file, mail and page are complete when read.
  StopController();
  const DateInt day = DayNumberToDateInt(lastDay_);
  std::filesystem::path file;
  // The day's signal file for the setup name must exist after the run.
  ASSERT_TRUE(SignalFilePath("Evening", day, file));
  EXPECT_TRUE(std::filesystem::exists(file));
  // One message for the one checked recipient; the notes are in its body because notesemail was
  // set.
  ASSERT_EQ(mail.Messages().size(), 1u);
  EXPECT_NE(mail.Messages()[0].find("desk@example.org"), std::string::npos);
  EXPECT_NE(mail.DecodedBody(1).find("Watch the open."), std::string::npos);
  // The page written by the run is kept to compare with what Webpage Reload writes later.
  const std::string firstPage = ReadWhole(page);
  EXPECT_FALSE(firstPage.empty());

  // E-mail Resend: the day's file to the setup's recipient and a manual address.
  {
    EmailResendDialog resend(nullptr);
    ASSERT_TRUE(resend.Ready());
    EXPECT_EQ(resend.signal->currentText(), "Evening");
    EXPECT_EQ(resend.date->currentData().toInt(), day);
    EXPECT_EQ(resend.display->itemText(0), "E-mails for Evening");
    EXPECT_EQ(resend.display->itemText(1), "All E-mail Addresses");
    // One address is listed: the setup's recipient.
    ASSERT_EQ(resend.addresses->count(), 1);
    // Nothing chosen.
    resend.accept();
    EXPECT_EQ(LastBox(), "No Addresses: No e-mail address are configured for receival.");
    // A bad manual address.
    resend.manual->setText("extra@example.org, broken");
    resend.accept();
    EXPECT_EQ(LastBox(), "Invalid E-mail Address: Invalid E-mail Address Found: broken");
    resend.manual->setText("extra@example.org");
    resend.addresses->item(0)->setCheckState(Qt::Checked);
    // While a send holds the lock the dialog starts nothing.
    EmailSendMutex.lock();
    resend.accept();
    EmailSendMutex.unlock();
    EXPECT_EQ(boxes_.back().title, "System Busy");
    EXPECT_FALSE(resend.Busy());
    // This accept starts the send in the background; events are pumped until the dialog is no
    // longer busy.
    resend.accept();
    ASSERT_TRUE(resend.Busy());
    ASSERT_TRUE(ProcessEventsUntil([&] { return !resend.Busy(); }, 30000));
    EXPECT_EQ(LastBox(), "Complete: The e-mail has been successfully sent.");
    EXPECT_EQ(resend.result(), QDialog::Accepted);
  }
  // Three messages in all: the run's one, then one to the checked recipient and one to the manual
  // address.
  ASSERT_EQ(mail.Messages().size(), 3u);
  EXPECT_NE(mail.Messages()[1].find("desk@example.org"), std::string::npos);
  EXPECT_NE(mail.Messages()[2].find("extra@example.org"), std::string::npos);
  // try_lock succeeding shows the send released the mutex when it finished.
  EXPECT_TRUE(EmailSendMutex.try_lock());
  EmailSendMutex.unlock();

  // A failed send leaves the dialog open for another try.
  {
    // Port 1 makes the connection fail, so the resend ends in "Error Sending E-mail".
    EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_MAIL_PORT, 0, 1), 0);
    EmailResendDialog resend(nullptr);
    ASSERT_TRUE(resend.Ready());
    resend.manual->setText("extra@example.org");
    resend.accept();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !resend.Busy(); }, 30000));
    EXPECT_EQ(boxes_.back().title, "Error Sending E-mail");
    EXPECT_NE(resend.result(), QDialog::Accepted);
    // The mutex is released after a failed send as well.
    EXPECT_TRUE(EmailSendMutex.try_lock());
    EmailSendMutex.unlock();
  }

  // Webpage Reload: the page of the day's file again, locally and to the FTP server.
  const std::string served = data_.Path() + "served/";
  // The pages folder must exist in the served folder because the setup's upload path is
  // "pages/evening.html".
  std::filesystem::create_directories(served + "pages");
  // The FTP peer runs as a separate process serving the given folder; a port of 0 or less means it
  // did not start.
  PeerProcess ftp("ftp_peer.py", {served});
  ASSERT_GT(ftp.Port(), 0) << "the FTP server did not start";
  // Settings 104 to 107 receive the loopback address, the FTP peer's port, a user name and the
  // encrypted secret, in that order.
  EXPECT_EQ(PutSettingString(&SystemDb, 104, 0, "127.0.0.1"), 0);
  EXPECT_EQ(PutSettingString(&SystemDb, 105, 0, std::to_string(ftp.Port())), 0);
  EXPECT_EQ(PutSettingString(&SystemDb, 106, 0, "trader"), 0);
  std::string secret;
  ASSERT_EQ(EncryptSecret("s3cret-Pa55", &secret), 0);
  EXPECT_EQ(PutSettingString(&SystemDb, 107, 0, secret), 0);
  // The stored setup is changed to upload as well and written back under its name.
  stored->use_ftp = 1;
  CopyFixedText(stored->ftp_path, "pages/evening.html");
  ASSERT_TRUE(UpdateSignalSetup(*stored, "Evening").Passed());
  // The local page is removed so that the reload has to write it again.
  std::filesystem::remove(page);
  {
    WebpageReloadDialog reload(nullptr);
    ASSERT_TRUE(reload.Ready());
    EXPECT_EQ(reload.signal->currentText(), "Evening");
    EXPECT_EQ(reload.date->currentData().toInt(), day);
    // Holding SignalUploadMutex makes accept report the upload busy and start nothing.
    SignalUploadMutex.lock();
    reload.accept();
    SignalUploadMutex.unlock();
    EXPECT_EQ(LastBox(),
              "System Busy: The Processor is currently uploading a webpage.  Please try again when the Processor has "
              "completed this upload.");
    reload.accept();
    ASSERT_TRUE(reload.Busy());
    ASSERT_TRUE(ProcessEventsUntil([&] { return !reload.Busy(); }, 30000));
    EXPECT_EQ(LastBox(), "Complete: The webpage has been successfully loaded.");
  }
  // Both the rewritten local page and the uploaded copy equal the page the run wrote.
  EXPECT_EQ(ReadWhole(page), firstPage);
  EXPECT_EQ(ReadWhole(served + "pages/evening.html"), firstPage);
}

// The system's entry and exit strings each have their Builder, which puts what it builds at the
// caret of its own string.
TEST_F(SignalDialogsTest, TheSystemStringsBuilderPutsItsTextAtTheCaret) {
  // A system dialog on its own, with empty sectors.
  SignalSystemSetupDialog system(nullptr, nullptr, false, {});
  // Each pair is the string edit and the object name of the button that opens its Builder.
  for (auto [edit, button] : {std::pair{system.entry, "builderEntry"}, std::pair{system.exit, "builderExit"}}) {
    SCOPED_TRACE(button);
    edit->setPlainText("close > ");
    // The caret is put at the end, so the built text is inserted after "close > ".
    edit->moveCursor(QTextCursor::End);
    std::string title;
    WhenModalShown([&title](QWidget* widget) {
      title = widget->windowTitle().toStdString();
      auto* builder = qobject_cast<CalculationBuilderDialog*>(widget);
      ASSERT_NE(builder, nullptr);
      // Row 1 of the standard values is chosen and OK clicked; if the builder is still shown it is
      // rejected so that the modal call returns.
      builder->display->setCurrentIndex(kDisplayStandardValues);
      builder->list->setCurrentRow(1);  // "Open Price"
      builder->okButton->click();
      if (builder->isVisible()) builder->reject();
    });
    auto* open = system.findChild<QPushButton*>(button);
    ASSERT_NE(open, nullptr);
    open->click();
    // rfind with position 0 tests that the title starts with "Calculation Builder".
    EXPECT_EQ(title.rfind("Calculation Builder", 0), 0u) << title;
    EXPECT_EQ(edit->StoredText(), "close > open");
  }
}

TEST_F(SignalDialogsTest, RunDialogsSayWhyTheyCannotOpen) {
  {
    // With no mail settings the dialog is not ready and says SMTP settings are required.
    EmailResendDialog resend(nullptr);
    EXPECT_FALSE(resend.Ready());
    EXPECT_EQ(boxes_.back().title, "SMTP Settings Required");
  }
  // The port is only stored here; no mail is sent in this test.
  UseMailServer(25);
  {
    EmailResendDialog resend(nullptr);
    EXPECT_FALSE(resend.Ready());
    EXPECT_EQ(LastBox(), "No Signals: No Signals are currently set up for E-mail distribution.");
  }
  // A setup with only use_ftp set is not enough for Webpage Reload to open.
  auto setup = std::make_unique<SignalSetup>();
  DefaultSignalSetup(*setup);
  CopyFixedText(setup->name, "Remote");
  setup->use_ftp = 1;
  ASSERT_TRUE(InsertSignalSetup(*setup).Passed());
  {
    WebpageReloadDialog reload(nullptr);
    EXPECT_FALSE(reload.Ready());
    EXPECT_EQ(LastBox(), "No Signals: No Signals are currently set up for Website loading.");
  }
  // With a setup set for local loading the reload opens, warning once about the website settings
  // and listing that one signal.
  auto local = std::make_unique<SignalSetup>();
  DefaultSignalSetup(*local);
  CopyFixedText(local->name, "Local");
  local->use_loc = 1;
  ASSERT_TRUE(InsertSignalSetup(*local).Passed());
  boxes_.clear();
  {
    WebpageReloadDialog reload(nullptr);
    EXPECT_TRUE(reload.Ready());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, "Website Settings Required");
    EXPECT_EQ(reload.signal->count(), 1);
    // No signal file yet.
    reload.accept();
    EXPECT_EQ(LastBox(), "No data: No dates are available for the selected Signal.");
  }
  {
    RunSignalDialog run(nullptr, {});
    // Index -1 leaves no signal chosen.
    run.signal->setCurrentIndex(-1);
    run.accept();
    EXPECT_EQ(LastBox(),
              "No Signal Chosen: A valid Signal is required.  These can be setup in the Signal Setups menu.");
  }
}

TEST_F(SignalDialogsTest, ListingMergesDeletesAndMakesAMultiSystem) {
  // Two systems with the same name that differ only in priority, one stored with each setup.
  SignalSystem a{}, b{};
  CopyFixedText(a.name, "Swing");
  CopyFixedText(a.entry_str, "close > open");
  a.priority = 1;
  b = a;
  b.priority = 2;
  int32_t idents[2] = {};
  const char* names[2] = {"First", "Second"};
  for (int i = 0; i < 2; ++i) {
    auto setup = std::make_unique<SignalSetup>();
    DefaultSignalSetup(*setup);
    CopyFixedText(setup->name, names[i]);
    ASSERT_TRUE(InsertSignalSetup(*setup).Passed());
    ASSERT_TRUE(ReplaceSignalSystems(setup->ident, {i == 0 ? a : b}).Passed());
    idents[i] = setup->ident;
  }
  SignalsListingDialog listing(nullptr);
  ASSERT_EQ(listing.list->count(), 2);
  EXPECT_EQ(listing.list->item(0)->text(), "First");

  // Merge: the dialog's checks, then Second into First, deleting Second.
  {
    // The merge dialog opens with the setup given as its source.
    MergeSignalSetupsDialog merge(nullptr, idents[1]);
    EXPECT_EQ(merge.source->currentText(), "Second");
    // No target chosen is refused; choosing the source as target is refused next.
    merge.accept();
    EXPECT_EQ(LastBox(), "No Items: A Setup to Merge With is required.");
    merge.target->setCurrentIndex(merge.target->findText("Second"));
    merge.accept();
    EXPECT_EQ(LastBox(), "Invalid Merge With: A Setup cannot be merged to itself.");
    merge.target->setCurrentIndex(merge.target->findText("First"));
    merge.deleteMerged->setChecked(true);
    merge.accept();
    EXPECT_EQ(LastBox(), "Complete: The merging of Signal Setups is complete.");
    EXPECT_EQ(merge.result(), QDialog::Accepted);
  }
  std::vector<SignalSystem> merged = LoadSignalSystems(idents[0]);
  ASSERT_EQ(merged.size(), 2u);
  // The merged-in system's name collides with "Swing" already in First, so it is stored as "Swing
  // #1".
  EXPECT_STREQ(merged[1].name, "Swing #1");
  EXPECT_FALSE(LoadSignalSetup(idents[1]));
  // Reloading the listing shows the deleted setup gone.
  listing.Reload(idents[0]);
  EXPECT_EQ(listing.list->count(), 1);

  // Create MS on the remaining setup.
  {
    CreateSignalMultiSystemDialog create(nullptr, idents[0]);
    // The name field accepts at most 35 characters.
    EXPECT_EQ(create.name->maxLength(), 35);
    create.accept();
    EXPECT_EQ(LastBox(), "Missing Name: A Name entry is required.");
    create.name->setText("Both");
    create.hidden->setChecked(true);
    create.accept();
    EXPECT_EQ(LastBox(), "Complete: The Multi-System has been created.");
    // created holds the ident of the new multi-system, above 0 once it is written.
    EXPECT_GT(create.created, 0);
  }
  // Delete asks, and Yes removes the setup.
  listing.list->setCurrentRow(0);
  listing.list->item(0)->setSelected(true);
  boxes_.clear();
  // The handler answers the question IDYES by default, so the setup is deleted and the list
  // empties.
  listing.DeleteSetup();
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_[0].text, "Are you sure you want to delete the selected Signal?");
  EXPECT_EQ(listing.list->count(), 0);
  // Update without a selection.
  listing.UpdateSetup();
  EXPECT_EQ(LastBox(), "No Items: No items are currently selected.");
}

// Runs without the fixture; only the command registration is touched.
TEST(SignalCommandsInstall, TheFourMenuCommandsAreOnOnceInstalled) {
  // Unregistering first makes the four commands start unavailable; unregistering again at the end
  // keeps them from affecting later tests.
  UnregisterWindows("Signal commands");
  const int commands[] = {CMD_SIGNAL_SETUPS, CMD_RUN_SIGNAL, CMD_EMAIL_RESEND, CMD_WEBPAGE_RELOAD};
  for (int command : commands) EXPECT_FALSE(MainFrame::CommandAvailable(command)) << command;
  InstallSignalCommands();
  for (int command : commands) EXPECT_TRUE(MainFrame::CommandAvailable(command)) << command;
  UnregisterWindows("Signal commands");
}

}  // namespace
}  // namespace mv::test
