// The signal e-mail against a real SMTP server on 127.0.0.1 (aiosmtpd, started by the test):
// one message per recipient with the setup's name as subject and the HTML document as its only
// body, read back with Python's e-mail package; the failures of each step; no temporary file
// left behind and no password in the events.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/SecretStore.h"
#include "net/Email.h"
#include "signals/SignalDocuments.h"
#include "signals/SignalEmail.h"
#include "signals/SignalReport.h"
#include "signals/SignalSending.h"
#include "support/PeerProcess.h"
#include "support/SmtpPeer.h"
#include "SignalSendingFixture.h"

namespace mv::test {
namespace {

constexpr const char* kMailUser = "trader";
constexpr const char* kMailPassword = "s3cret-Pa55";

// Python's own reading of a received message: subject, content type, multipart or not, the
// number of attachments and the "To" header, one a line.
constexpr const char* kMailReader = R"(import email, sys
from email import policy
raw = open(sys.argv[1], 'rb').read().split(b'\n', 2)[2]
m = email.message_from_bytes(raw, policy=policy.default)
fields = [str(m['Subject']), m.get_content_type(), str(m.is_multipart()),
          str(sum(1 for _ in m.iter_attachments())), str(m['To'])]
open(sys.argv[2], 'w').write('\n'.join(fields))
)";

std::vector<std::string> ReadMailFields(const std::string& eml, const std::string& out) {
  if (RunProgram({"/usr/bin/python3", "-c", kMailReader, eml, out}) != 0) return {};
  std::ifstream file(out);
  std::vector<std::string> fields;
  for (std::string line; std::getline(file, line);) fields.push_back(line);
  return fields;
}

class SignalEmailTest : public SignalSendingFixture {
 protected:
  void SetUp() override {
    SignalSendingFixture::SetUp();
    // Each test sets its own port through UseMailPort once its peer has picked one. Timeout is 20
    // here.
    EXPECT_EQ(PutSettingString(&SystemDb, SETTING_MAIL_SERVER, 0, "127.0.0.1"), 0);
    EXPECT_EQ(PutSettingString(&SystemDb, SETTING_MAIL_RETURN_ADDRESS, 0, "desk@example.org"), 0);
    EXPECT_EQ(PutSettingString(&SystemDb, SETTING_MAIL_RETURN_NAME, 0, "Trading Desk"), 0);
    EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_MAIL_TIMEOUT, 0, 20), 0);
  }
  void UseMailPort(int port) { EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_MAIL_PORT, 0, port), 0); }
  // Folder where the peer stores each received message as "<n>.eml", numbered from 1 in arrival
  // order.
  std::string received_ = data_.Path() + "received";
};

TEST_F(SignalEmailTest, EachRecipientGetsOneHtmlMessageWithTheSetupsNameAsSubject) {
  // Peer demands this user and password, so the send works only if the sender logs in with the
  // decrypted stored password.
  SmtpPeer peer(received_, {"--user", kMailUser, "--password", kMailPassword});
  ASSERT_GT(peer.Port(), 0) << "the SMTP server did not start";
  UseMailPort(peer.Port());
  // The login as the settings dialog stores it: the password encrypted.
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_MAIL_LOGIN, 0, 1), 0);
  EXPECT_EQ(PutSettingString(&SystemDb, SETTING_MAIL_USER, 0, kMailUser), 0);
  std::string stored;
  // Only the encrypted form goes into the settings; the clear password is what the peer must
  // receive.
  ASSERT_EQ(EncryptSecret(kMailPassword, &stored), 0);
  EXPECT_EQ(PutSettingString(&SystemDb, SETTING_MAIL_PASSWORD, 0, stored), 0);

  const std::string name = "Evening <Picks> & Co";
  const int32_t ident = PutSendingSetup(name.c_str(), [](SignalSetup& s) {
    s.use_eml = 1;
    s.notesemail = 1;
    Text(s.notes, "Watch <b>this</b>\nand that");
  });
  WriteSendingDay(name);

  // As the Resend dialog starts it: its own thread, the Status dialog asked for.
  auto* job = new SignalDistributionJob;
  job->showStatus = true;
  job->status.title = "Send Status";
  StartSignalEmail(job, "a@example.org\f;b@example.org\v;c@exam\r\nple.org", name, kSendingDate, ident);
  // Waits up to 60000 ms for the job's own thread to finish before its outcome is read and the job
  // is freed.
  ASSERT_TRUE(job->done.WaitFor(60000));
  const SignalJobOutcome outcome = EmailResendOutcome(*job);
  EXPECT_EQ(job->message, "");
  EXPECT_EQ(outcome.title, "Complete");
  EXPECT_EQ(outcome.text, "The e-mail has been successfully sent.");
  FreeSignalEmailJob(job);

  // The document each recipient should read: the report between the built-in header and footer.
  SignalDocumentInput input;
  ASSERT_TRUE(FormatSignalReport(name, kSendingDate, false, input.reportLines));
  input.name = name;
  // Date text must follow the day-first setting in force, just as the sender formats it.
  input.dateText = FormatDateInt(DayFirstDates.load() ? 1 : 0, kSendingDate);
  input.notes = "Watch <b>this</b>\nand that";
  input.notesOn = true;
  input.productAddress = kSendingAddress;
  const std::string document = BuildSignalEmailDocument(input);
  // Proves the expected document holds the escaped name and notes, so the body comparison below
  // cannot pass on a document lacking them.
  ASSERT_NE(document.find("<H2>\nEvening &lt;Picks&gt; &amp; Co\n</H2>"), std::string::npos);
  ASSERT_NE(document.find("Watch &lt;b&gt;this&lt;/b&gt;<BR>and that"), std::string::npos);

  const std::vector<std::string> messages = peer.Messages();
  ASSERT_EQ(messages.size(), 3u);
  const char* addresses[] = {"a@example.org", "b@example.org", "c@example.org"};
  // The i-th recipient's body is expected to have every form feed replaced by fillers[i], so the
  // three bodies differ only there.
  const char* fillers[] = {".", "&nbsp;", " "};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(addresses[i]);
    // The peer writes session lines ahead of each message, which is why kMailReader skips the
    // first two lines.
    EXPECT_EQ(messages[i].substr(0, messages[i].find('\n')), std::string("RCPT:") + addresses[i]);
    EXPECT_EQ(SessionField(messages[i], "user"), kMailUser);
    const std::vector<std::string> fields =
        ReadMailFields(received_ + "/" + std::to_string(i + 1) + ".eml", received_ + "/fields.txt");
    EXPECT_EQ(fields, (std::vector<std::string>{name, "text/html", "False", "0", addresses[i]}));
    std::string expected = document;
    std::string rendered;
    for (char c : expected) {
      if (c == '\f') {
        rendered += fillers[i];
      } else {
        rendered += c;
      }
    }
    std::string body = peer.DecodedBody(static_cast<int>(i) + 1);
    // CRs are removed because SMTP carries CR LF line ends and the expected document uses "\n"
    // alone.
    std::erase(body, '\r');
    EXPECT_EQ(body, rendered);
    EXPECT_EQ(body.find("<script"), std::string::npos);
    EXPECT_NE(body.find("Acme &lt;script&gt;alert(1)&lt;/script&gt; &quot;Inc&quot;"), std::string::npos);
    EXPECT_NE(body.find("Tech &#39;Growth&#39; &lt;i&gt;"), std::string::npos);
  }
  // The clear password may appear in no logged event, even though the sending code had to decrypt
  // it.
  for (const auto& e : events_.Events()) EXPECT_EQ(e.text.find(kMailPassword), std::string::npos) << e.text;
  EXPECT_TRUE(TempLeftovers().empty()) << ::testing::PrintToString(TempLeftovers());
}

TEST_F(SignalEmailTest, ASecondSendOfTheResendJobReachesOnlyThoseTheFirstDidNot) {
  // Peer answers r2 with a 550 rejection and accepts the others.
  SmtpPeer peer(received_, {"--refuse", "r2@example.org"});
  ASSERT_GT(peer.Port(), 0);
  UseMailPort(peer.Port());
  const int32_t ident = PutSendingSetup("Desk", [](SignalSetup& s) { s.use_eml = 1; });
  WriteSendingDay("Desk");
  std::vector<std::string> served;
  for (int send = 0; send < 2; ++send) {
    SCOPED_TRACE(send);
    auto* job = new SignalDistributionJob;
    // Carries over the addresses already served, so the second send must skip r1 and r3 and try
    // only r2 again.
    job->served = served;
    StartSignalEmail(job, "r1@example.org,r2@example.org;r3@example.org", "Desk", kSendingDate, ident);
    ASSERT_TRUE(job->done.WaitFor(60000));
    const SignalJobOutcome outcome = EmailResendOutcome(*job);
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.title, "Error Sending E-mail");
    // Text holds the setup name, the refused address and the server's own reply.
    EXPECT_EQ(outcome.text, "Error sending e-mails for Desk: r2@example.org refused: 550 5.1.1 <r2@example.org>: "
                            "Recipient address rejected");
    served = job->served;
    FreeSignalEmailJob(job);
  }
  // r2 never gets into the served list because it was refused both times.
  EXPECT_EQ(served, (std::vector<std::string>{"r1@example.org", "r3@example.org"}));
  // Two sends, and r1 and r3 each have one message.
  EXPECT_EQ(peer.Messages().size(), 2u);
}

TEST_F(SignalEmailTest, EachFailingStepGivesItsMessageSendsNothingAndLeavesNoTemporaryFile) {
  SmtpPeer peer(received_);
  ASSERT_GT(peer.Port(), 0);
  UseMailPort(peer.Port());
  const std::string folder = data_.Path();
  std::ofstream(folder + "footer.htm") << "</BODY>";
  std::filesystem::create_symlink(folder + "footer.htm", folder + "footer-link.htm");

  // No day is written for this setup, so its signal listing cannot be read.
  const int32_t noFile = PutSendingSetup("No file");
  const int32_t noHeader = PutSendingSetup("No header", [&](SignalSetup& s) {
    s.use_eml_hd = 1;
    Text(s.eml_header, (folder + "missing.htm").c_str());
  });
  const int32_t linkedFooter = PutSendingSetup("Linked footer", [&](SignalSetup& s) {
    s.use_eml_ft = 1;
    Text(s.eml_footer, (folder + "footer-link.htm").c_str());
  });
  const int32_t good = PutSendingSetup("Good");
  for (const char* name : {"No header", "Linked footer", "Good"}) WriteSendingDay(name);

  const struct {
    int32_t ident;
    std::string message;
  } cases[] = {
      {999, kSignalSetupUnreadableText},
      {noFile, kSignalListingUnreadableText},
      {noHeader, kEmailHeaderUnreadableText},
      {linkedFooter, kEmailFooterUnreadableText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    SignalEmailRequest request;
    request.recipients = "a@example.org";
    request.signalIdent = c.ident;
    request.date = kSendingDate;
    // Returns the failure text, or "" on success. A null second argument is accepted.
    EXPECT_EQ(RunSignalEmail(request, nullptr), c.message);
    // Checked after every failing case: a step that fails after creating a temporary file must
    // still remove it.
    EXPECT_TRUE(TempLeftovers().empty()) << ::testing::PrintToString(TempLeftovers());
  }
  // None of the four failures may reach the server.
  EXPECT_TRUE(peer.Messages().empty());

  SignalEmailRequest request;
  request.recipients = "a@example.org";
  request.signalIdent = good;
  request.date = kSendingDate;
  // No temporary file can be made: a file stands where the temp folder must be.
  std::filesystem::remove_all(folder + "temp");
  // A regular file where the temp folder is expected makes creating the temporary file fail.
  std::ofstream(folder + "temp") << "";
  EXPECT_EQ(RunSignalEmail(request, nullptr), kEmailTempFileFailedText);
  std::filesystem::remove(folder + "temp");

  // The server refuses the connection: the failure, with its reason, is logged and is the message.
  UseMailPort(1);
  const std::string message = RunSignalEmail(request, nullptr);
  EXPECT_EQ(message.rfind("Error sending e-mails for Good: ", 0), 0u) << message;
  EXPECT_NE(message.find("127.0.0.1 port 1"), std::string::npos) << message;
  bool logged = false;
  // The same text must be logged under the e-mail error flag, not only returned.
  for (const auto& e : events_.Events()) logged |= e.flags == kSignalEmailErrorEvent && e.text == message;
  EXPECT_TRUE(logged);
  EXPECT_TRUE(TempLeftovers().empty()) << ::testing::PrintToString(TempLeftovers());

  // And the same request, with the server back, goes.
  UseMailPort(peer.Port());
  EXPECT_EQ(RunSignalEmail(request, nullptr), "");
  // Exactly one message in total confirms that none of the earlier failing runs sent anything.
  EXPECT_EQ(peer.Messages().size(), 1u);
  EXPECT_TRUE(TempLeftovers().empty());
}

}  // namespace
}  // namespace mv::test
