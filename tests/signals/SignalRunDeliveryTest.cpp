// The daily signal run queued on the controller with e-mail and web page asked for, through the
// distribution the program installs at start: the day's report reaches every recipient at a real
// SMTP server on 127.0.0.1 and the setup's local page, built from the file the run wrote.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/JobControl.h"
#include "db/ScopedDatabases.h"
#include "jobs/JobBodies.h"
#include "jobs/JobsFixture.h"
#include "jobs/ProcessorHooks.h"
#include "net/Email.h"
#include "run/GeneratedSymbols.h"
#include "signals/SignalDistribution.h"
#include "signals/SignalDocuments.h"
#include "signals/SignalFolders.h"
#include "signals/SignalReport.h"
#include "signals/SignalRun.h"
#include "signals/SignalSending.h"
#include "signals/SignalSetups.h"
#include "signals/SignalWebpage.h"
#include "support/SmtpPeer.h"
#include "support/TestDataFolder.h"

namespace mv::test {
namespace {

// The generated securities' first bar date; the run date is derived from it and kDeliveryBars in
// SetUp.
constexpr int32_t kDeliveryFirstDate = 20230102;
constexpr int kDeliveryBars = 200;

// Controller shell hooks that do nothing, so the controller's calls to wake the painter or open
// the daily signals listing have no effect during the run.
struct SilentDeliveryShell final : ControllerShellHooks {
  void WakeBackgroundPainter() override {}
  void OpenDailySignals(int32_t, int32_t) override {}
};

class SignalRunDelivery : public ::testing::Test {
 protected:
  // Every table the run reads or writes is created empty in the system, securities and results
  // databases before the securities are generated and the job is registered.
  void SetUp() override {
    for (TableType t : {TABLE_CFG, TABLE_SIG, TABLE_SGS, TABLE_EML, TABLE_SGE, TABLE_SCH, TABLE_PGP}) {
      Create(SystemDb, t);
    }
    for (TableType t : {TABLE_SYM, TABLE_PGP, TABLE_GRS, TABLE_EXC}) Create(SecuritiesDb, t);
    for (TableType t : {TABLE_CFG, TABLE_QUE}) Create(ResultsDb, t);
    ClearJobState();
    StartupInProgress = 0;
    ProgramClosing = 0;
    // Four generated securities of 200 bars each, starting on kDeliveryFirstDate.
    securities_.Make(databases_, 4, kDeliveryBars, kDeliveryFirstDate);
    previousShell_ = GetControllerShellHooks();
    SetControllerShellHooks(shell_);
    // Registering an empty body returns the one already there, so TearDown can restore it;
    // RegisterDailySignalsJob then puts the real run in its place.
    previousBody_ = RegisterJobBody("RunDailySignals", {});
    RegisterDailySignalsJob();
    // The product address given here is the one the test sets in SignalDocumentInput, so the
    // rebuilt e-mail matches what the distribution sent.
    InstallSignalDistribution([] { return std::string("https://example.org/"); });
    // For example, 200 bars give the first date's day number plus 199.
    lastDay_ = DateIntToDayNumber(kDeliveryFirstDate) + kDeliveryBars - 1;
  }
  void TearDown() override {
    // The controller is stopped before the hooks and job body are put back, and the distributor is
    // cleared so later tests start without one.
    StopController();
    RegisterJobBody("RunDailySignals", previousBody_);
    SetControllerShellHooks(previousShell_);
    SetSignalDistributor(nullptr);
    ClearJobState();
  }

  // Runs a setup named `name` that mails its report to `addresses` (the first with "." as
  // filler) at the server on `port` and writes its page to `page`, as a queued job, to its end.
  void RunDelivery(int port, const std::string& page, const char* name, const std::vector<std::string>& addresses) {
    // The mail settings point at the SMTP peer on the loopback address; only the port differs
    // between tests.
    EXPECT_EQ(PutSettingString(&SystemDb, SETTING_MAIL_SERVER, 0, "127.0.0.1"), 0);
    EXPECT_EQ(PutSettingString(&SystemDb, SETTING_MAIL_RETURN_ADDRESS, 0, "desk@example.org"), 0);
    EXPECT_EQ(PutSettingString(&SystemDb, SETTING_MAIL_RETURN_NAME, 0, "Trading Desk"), 0);
    EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_MAIL_TIMEOUT, 0, 20), 0);
    EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_MAIL_PORT, 0, port), 0);
    auto setup = std::make_unique<SignalSetup>();
    // Zeroing first leaves every field not set below at 0 or empty.
    std::memset(setup.get(), 0, sizeof *setup);
    Text(setup->name, name);
    Text(setup->buy_sell, "7");
    setup->portsize = 2;
    setup->daystokeep = 2;
    setup->symreuse = 1;
    setup->use_eml = 1;
    // Asks for the local page, written to `loc_path`, alongside the e-mail.
    setup->use_loc = 1;
    Text(setup->loc_path, page.c_str());
    ASSERT_TRUE(InsertSignalSetup(*setup).Passed());
    auto system = std::make_unique<SignalSystem>();
    std::memset(system.get(), 0, sizeof *system);
    Text(system->name, "Crossing");
    // The entry and exit formulas are the crossings of the 3- and 9-bar moving averages.
    Text(system->entry_str, "mov(close,3,s) > mov(close,9,s)");
    Text(system->exit_str, "mov(close,3,s) < mov(close,9,s)");
    Text(system->use_first, "1");
    system->priority = 1;
    ASSERT_TRUE(ReplaceSignalSystems(setup->ident, {*system}).Passed());
    std::vector<int32_t> idents;
    for (size_t i = 0; i < addresses.size(); ++i) {
      EmailRecipient r{};
      Text(r.name, ("R" + std::to_string(i)).c_str());
      Text(r.email, addresses[i].c_str());
      // Only the first recipient has altfiller set; the tests expect "." as its filler and a space
      // for the others.
      r.altfiller = i == 0 ? 1 : 0;
      ASSERT_TRUE(SaveEmailRecipient(r).Passed());
      idents.push_back(r.ident);
    }
    ASSERT_TRUE(ReplaceSignalRecipients(setup->ident, idents).Passed());

    SignalsJobRequest request;
    request.signalIdent = setup->ident;
    request.signalsDate = lastDay_;
    request.sendEmails = 1;
    request.loadWebsites = 1;
    // Both sendEmails and loadWebsites are set, so the run hands the report to the installed
    // distribution.
    ASSERT_EQ(QueueSignalsJob(nullptr, request, name), 0);
    ASSERT_EQ(StartController(), 0);
    // Waits up to 60 seconds until the queue is empty and no job is running, then stops the
    // controller so the results are read without a job in progress.
    ASSERT_TRUE(WaitUntil([] { return ListJobQueueKeys().empty() && JobRunning.load() == 0; }, 60));
    StopController();
  }
  bool Logged(const std::string& text) const {
    // Only an exact match of a captured event's text counts.
    for (const auto& e : events_.Events()) {
      if (e.text == text) return true;
    }
    return false;
  }

  // Members are built in declaration order, the data folder first, then the databases and
  // securities, and destroyed in reverse.
  TestDataFolder data_;
  ScopedDatabases databases_;
  GeneratedSecurities securities_;
  EventCapture events_;
  std::shared_ptr<SilentDeliveryShell> shell_ = std::make_shared<SilentDeliveryShell>();
  std::shared_ptr<ControllerShellHooks> previousShell_;
  JobBody previousBody_;
  DayNumber lastDay_ = 0;
};

TEST_F(SignalRunDelivery, TheRunMailsTheReportToEachRecipientAndWritesTheLocalPage) {
  SmtpPeer peer(data_.Path() + "received");
  ASSERT_GT(peer.Port(), 0) << "the SMTP server did not start";
  const std::string page = data_.Path() + "www/signals.html";
  RunDelivery(peer.Port(), page, "Mailed", {"a@example.org", "b@example.org"});
  EXPECT_TRUE(Logged("Processing completed successfully for Signals: Mailed"));

  // The documents of the file the run wrote.
  const DateInt date = DayNumberToDateInt(lastDay_);
  // The report lines are read back from the file the run wrote and turned into the e-mail document
  // the same way, giving the body each recipient should get.
  SignalDocumentInput input;
  ASSERT_TRUE(FormatSignalReport("Mailed", date, false, input.reportLines));
  ASSERT_GT(input.reportLines.size(), 2u);
  input.name = "Mailed";
  // The date text follows the same day-first setting the run uses.
  input.dateText = FormatDateInt(DayFirstDates.load() ? 1 : 0, date);
  input.productAddress = "https://example.org/";
  const std::string mail = BuildSignalEmailDocument(input);

  const std::vector<std::string> messages = peer.Messages();
  ASSERT_EQ(messages.size(), 2u);
  // Each form feed in the document becomes the recipient's filler: "." for the first, a space for
  // the second.
  const char* fillers[] = {".", " "};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(MessageHeader(messages[i], "Subject"), "Mailed");
    EXPECT_EQ(MessageHeader(messages[i], "Content-Type"), "text/html; charset=UTF-8");
    std::string expected;
    for (char c : mail) expected += c == '\f' ? std::string(fillers[i]) : std::string(1, c);
    // Message bodies are numbered from 1; carriage returns are dropped because the SMTP transfer
    // ends lines with CR LF.
    std::string body = peer.DecodedBody(static_cast<int>(i) + 1);
    std::erase(body, '\r');
    EXPECT_EQ(body, expected);
  }
  // The local page must equal the web page document byte for byte.
  std::ifstream file(page, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()),
            BuildSignalWebpageDocument(input));
}

TEST_F(SignalRunDelivery, ARunWhoseMailOrPageFailedDoesNotEndAsPlainSuccess) {
  // The second recipient's field holds two addresses, one of them refused; the page path names
  // a folder, not a page.
  SmtpPeer peer(data_.Path() + "received", {"--refuse", "bad@example.org"});
  ASSERT_GT(peer.Port(), 0);
  const std::string folder = data_.Path() + "www";
  std::filesystem::create_directories(folder);
  RunDelivery(peer.Port(), folder, "Partly", {"a@example.org", "bad@example.org,c@example.org"});
  std::vector<std::string> envelopes;
  // The first line of each stored message holds its envelope recipient, so only a and c must have
  // been delivered.
  for (const std::string& m : peer.Messages()) envelopes.push_back(m.substr(0, m.find('\n')));
  EXPECT_EQ(envelopes, (std::vector<std::string>{"RCPT:a@example.org", "RCPT:c@example.org"}));
  const std::string mail =
      "Error sending e-mails for Partly: bad@example.org refused: 550 5.1.1 <bad@example.org>: Recipient address "
      "rejected";
  // The expected page error is kLocalPathRefusedText with its "%s" replaced by the folder path.
  std::string page = kLocalPathRefusedText;
  page.replace(page.find("%s"), 2, folder);
  EXPECT_TRUE(Logged(mail));
  EXPECT_TRUE(Logged(page));
  EXPECT_FALSE(Logged("Processing completed successfully for Signals: Partly"));
  // The closing line joins the mail error and the page error with "; ".
  EXPECT_TRUE(Logged("Processing completed with errors for Signals: Partly: " + mail + "; " + page));
  // The file was written: the run completed.
  std::filesystem::path file;
  // The distribution failures come after the day's file was written, so it must still exist.
  ASSERT_TRUE(SignalFilePath("Partly", DayNumberToDateInt(lastDay_), file));
  EXPECT_TRUE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace mv::test
