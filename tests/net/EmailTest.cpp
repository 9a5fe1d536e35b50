// Mail sending against real SMTP servers on 127.0.0.1: aiosmtpd with and without a login,
// STARTTLS and SMTPS (a certificate made for the test by openssl), and a faulty server that
// refuses or drops the connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/EventSink.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "core/Scrambler.h"
#include "core/SecretStore.h"
#include "core/Sleep.h"
#include "core/StatusDialog.h"
#include "db/ScopedDatabases.h"
#include "db/Settings.h"
#include "net/CurlShared.h"
#include "net/Email.h"
#include "support/PeerProcess.h"
#include "support/SmtpPeer.h"
#include "support/TestDataFolder.h"

namespace mv {
namespace {

constexpr const char* kUser = "trader";
constexpr const char* kPassword = "s3cret-Pa55";

// The retry waits of SendEmail go through this: each call is counted, and the test may act at
// a given call (write the missing body file, ask the job to stop).
struct Waits {
  static inline int calls = 0;
  static inline uint32_t total = 0;
  static inline int actAt = 0;
  static inline void (*act)() = nullptr;
  static void Sleep(uint32_t ms) {
    ++calls;
    total += ms;
    if (act != nullptr && calls == actAt) act();
  }
};

int Connections(const std::string& folder) {
  std::ifstream file(folder + "/connections");
  int n = 0;
  file >> n;
  return n;
}

class EmailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    savedXdg_ = old != nullptr ? old : "";
    hadXdg_ = old != nullptr;
    setenv("XDG_CONFIG_HOME", (folder_.Path() + "config").c_str(), 1);
    test::Create(SystemDb, TABLE_CFG);
    EXPECT_EQ(PutSettingString(&SystemDb, SETTING_MAIL_SERVER, 0, "127.0.0.1"), 0);
    EXPECT_EQ(PutSettingString(&SystemDb, SETTING_MAIL_RETURN_ADDRESS, 0, "desk@example.org"), 0);
    EXPECT_EQ(PutSettingString(&SystemDb, SETTING_MAIL_RETURN_NAME, 0, "Trading Desk"), 0);
    EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_MAIL_TIMEOUT, 0, 20), 0);
    body_ = folder_.Path() + "body.txt";
    std::ofstream(body_, std::ios::binary) << "Line one\nfill\fhere\n";
    SetEventSink([this](int32_t flags, std::string_view text) {
      events_.push_back({flags, std::string(text)});
    });
    Waits::calls = 0;
    Waits::total = 0;
    Waits::actAt = 0;
    Waits::act = nullptr;
    SetSleepFunction(&Waits::Sleep);
  }
  void TearDown() override {
    SetTlsTrustFile("");
    SetSleepFunction(nullptr);
    SetEventSink({});
    JobStopRequested = 0;
    if (hadXdg_) {
      setenv("XDG_CONFIG_HOME", savedXdg_.c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }

  void UsePort(int port) { EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_MAIL_PORT, 0, port), 0); }
  // Turns the login on with the test's user; the password is stored as the settings dialog
  // stores it (encrypted).
  void LogIn(int32_t method) {
    EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_MAIL_LOGIN, 0, 1), 0);
    EXPECT_EQ(PutSettingString(&SystemDb, SETTING_MAIL_USER, 0, kUser), 0);
    std::string stored;
    ASSERT_EQ(EncryptSecret(kPassword, &stored), 0);
    EXPECT_EQ(PutSettingString(&SystemDb, SETTING_MAIL_PASSWORD, 0, stored), 0);
    EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_MAIL_AUTH_TYPE, 0, method), 0);
  }
  std::vector<std::string> EventTexts() const {
    std::vector<std::string> texts;
    for (const auto& e : events_) texts.push_back(e.second);
    return texts;
  }
  void ExpectNoPasswordInEvents() const {
    for (const auto& e : events_) EXPECT_EQ(e.second.find(kPassword), std::string::npos) << e.second;
  }

  // A certificate for 127.0.0.1 made by openssl for this test, which TLS connections then trust;
  // its folder, or "" when it could not be made.
  std::string Certificates() {
    const std::string folder = folder_.Path() + "certificates";
    std::filesystem::create_directories(folder);
    if (!test::MakeTestCertificate(folder)) return {};
    SetTlsTrustFile(folder + "/cert.pem");
    return folder;
  }

  test::TestDataFolder folder_;
  test::ScopedDatabases databases_;
  std::string body_;
  std::vector<std::pair<int32_t, std::string>> events_;
  std::string savedXdg_;
  bool hadXdg_ = false;
};

TEST_F(EmailTest, EachRecipientGetsOneWholeMessageWithItsFiller) {
  test::SmtpPeer peer(folder_.Path() + "received");
  ASSERT_GT(peer.Port(), 0) << "the SMTP server did not start";
  UsePort(peer.Port());
  // A body that must arrive byte for byte: a line that starts with a dot (SMTP's end marker),
  // UTF-8, CR LF and LF line ends, a long line and the filler.
  const std::string longLine(3000, 'z');
  std::ofstream(body_, std::ios::binary | std::ios::trunc)
      << "Line one\n.hidden dot line\n..two dots\r\nPreis 12,50 \xE2\x82\xAC\nfill\fhere\n"
      << longLine << "\n.\n";
  EmailRequest request = EmailRequestFromSettings(
      body_, "Weekly Signals", "a@example.org;;b@example.org\f;c@example.org\v   ; ;d@example.org");
  EXPECT_EQ(request.Timeout, 20);
  EXPECT_EQ(SendEmail(request), 0);
  EXPECT_EQ(request.Status, "Done.");
  EXPECT_TRUE(events_.empty());
  const auto messages = peer.Messages();
  // The empty entry is skipped; the entry of one blank ends the list: d@ gets nothing.
  ASSERT_EQ(messages.size(), 3u);
  const char* fillers[] = {" ", ".", "&nbsp;"};
  const char* rcpts[] = {"RCPT:a@example.org", "RCPT:b@example.org", "RCPT:c@example.org"};
  std::string version;
  GetProgramVersion(&version, 1);
  for (size_t i = 0; i < messages.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(messages[i].substr(0, messages[i].find('\n')), rcpts[i]);
    EXPECT_EQ(test::SessionField(messages[i], "tls"), "0");
    EXPECT_EQ(test::SessionField(messages[i], "auth"), "-");
    EXPECT_EQ(test::MessageHeader(messages[i], "Subject"), "Weekly Signals");
    EXPECT_EQ(test::MessageHeader(messages[i], "From"), "Trading Desk <desk@example.org>");
    EXPECT_EQ(test::MessageHeader(messages[i], "To"), std::string("<") + (rcpts[i] + 5) + ">");
    EXPECT_EQ(test::MessageHeader(messages[i], "X-Mailer"), "Morvelandium Version " + version);
    EXPECT_EQ(test::MessageHeader(messages[i], "Content-Type"), "text/plain; charset=UTF-8");
    EXPECT_EQ(test::MessageHeader(messages[i], "Content-Transfer-Encoding"), "quoted-printable");
    const std::string expected = "Line one\n.hidden dot line\n..two dots\nPreis 12,50 \xE2\x82\xAC\nfill" +
                                 std::string(fillers[i]) + "here\n" + longLine + "\n.\n";
    std::string decoded = peer.DecodedBody(static_cast<int>(i) + 1);
    std::erase(decoded, '\r');
    EXPECT_EQ(decoded, expected);
    EXPECT_EQ(test::MessageBody(messages[i]), expected);
    // No line of the message is longer than SMTP allows.
    size_t longest = 0;
    for (size_t at = 0, next; at < messages[i].size(); at = next + 1) {
      next = messages[i].find('\n', at);
      if (next == std::string::npos) next = messages[i].size();
      longest = std::max(longest, next - at);
    }
    EXPECT_LE(longest, 78u);
  }
}

TEST_F(EmailTest, AnHtmlBodyIsSentAsHtml) {
  test::SmtpPeer peer(folder_.Path() + "received");
  ASSERT_GT(peer.Port(), 0);
  UsePort(peer.Port());
  std::ofstream(body_, std::ios::binary | std::ios::trunc) << "<P>first\f</P>\n";
  EmailRequest request = EmailRequestFromSettings(body_, "S", "a@example.org;b@example.org\v");
  request.PlainText = 0;
  ASSERT_EQ(SendEmail(request), 0);
  const auto messages = peer.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(test::MessageHeader(messages[0], "Content-Type"), "text/html; charset=UTF-8");
  EXPECT_EQ(test::MessageBody(messages[0]), "<P>first </P>\n");
  EXPECT_EQ(test::MessageBody(messages[1]), "<P>first&nbsp;</P>\n");
}

TEST_F(EmailTest, TheLoginUsesTheMethodOfTheSettingAndAnUnknownMethodIsPlain) {
  test::SmtpPeer peer(folder_.Path() + "received", {"--user", kUser, "--password", kPassword});
  ASSERT_GT(peer.Port(), 0);
  UsePort(peer.Port());
  const struct {
    int32_t method;
    const char* mechanism;
  } cases[] = {{1, "PLAIN"}, {2, "LOGIN"}, {3, "CRAM-MD5"}, {7, "PLAIN"}, {0, "PLAIN"}, {-3, "PLAIN"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    LogIn(c.method);
    EmailRequest request = EmailRequestFromSettings(body_, "S", "a@example.org");
    EXPECT_EQ(SendEmail(request), 0) << (events_.empty() ? "" : events_.back().second);
  }
  const auto messages = peer.Messages();
  ASSERT_EQ(messages.size(), std::size(cases));
  for (size_t i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(test::SessionField(messages[i], "auth"), cases[i].mechanism) << cases[i].method;
    EXPECT_EQ(test::SessionField(messages[i], "user"), kUser);
  }
  // An older data folder's password, scrambled with the user name as key, still logs in.
  std::string scrambled = kPassword;
  ASSERT_EQ(ScrambleText(0, scrambled, kUser), 0);
  EXPECT_EQ(PutSettingString(&SystemDb, SETTING_MAIL_PASSWORD, 0, scrambled), 0);
  EmailRequest old = EmailRequestFromSettings(body_, "S", "a@example.org");
  EXPECT_EQ(SendEmail(old), 0);
  EXPECT_EQ(peer.Messages().size(), std::size(cases) + 1);
}

TEST_F(EmailTest, AFailedLoginIsReportedWithoutThePassword) {
  test::SmtpPeer peer(folder_.Path() + "received", {"--user", kUser, "--password", "another"});
  ASSERT_GT(peer.Port(), 0);
  UsePort(peer.Port());
  LogIn(2);
  EmailRequest request = EmailRequestFromSettings(body_, "S", "a@example.org");
  EXPECT_EQ(SendEmail(request), 1);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].first, EVENT_ERROR);
  EXPECT_EQ(events_[0].second.rfind(kMailTransmissionErrorText, 0), 0u) << events_[0].second;
  ExpectNoPasswordInEvents();
  // Without the login the same server refuses the mail.
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_MAIL_LOGIN, 0, 0), 0);
  EXPECT_EQ(SendEmail(request), 1);
  EXPECT_TRUE(peer.Messages().empty());
}

TEST_F(EmailTest, TheSslFlagDemandsStartTlsWithOrWithoutTheLogin) {
  const std::string certificates = Certificates();
  ASSERT_FALSE(certificates.empty());
  test::SmtpPeer peer(folder_.Path() + "received", {"--starttls", certificates});
  ASSERT_GT(peer.Port(), 0);
  UsePort(peer.Port());
  // The flag on, no login: the session turns to TLS (the flag is not dropped for want of a login).
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_MAIL_SSL, 0, 1), 0);
  EmailRequest secure = EmailRequestFromSettings(body_, "S", "a@example.org");
  EXPECT_EQ(SendEmail(secure), 0) << (events_.empty() ? "" : events_.back().second);
  // The flag off: the session still takes the STARTTLS the server offers.
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_MAIL_SSL, 0, 0), 0);
  EmailRequest plain = EmailRequestFromSettings(body_, "S", "b@example.org");
  EXPECT_EQ(SendEmail(plain), 0) << plain.Error;
  const auto messages = peer.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(test::SessionField(messages[0], "tls"), "1");
  EXPECT_EQ(test::SessionField(messages[1], "tls"), "1");
  EXPECT_EQ(test::MessageBody(messages[0]), "Line one\nfill here\n");
}

TEST_F(EmailTest, TheLoginGoesInsideStartTlsAndAnUntrustedCertificateFails) {
  const std::string certificates = Certificates();
  ASSERT_FALSE(certificates.empty());
  test::SmtpPeer peer(folder_.Path() + "received",
                      {"--starttls", certificates, "--user", kUser, "--password", kPassword});
  ASSERT_GT(peer.Port(), 0);
  UsePort(peer.Port());
  LogIn(1);
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_MAIL_SSL, 0, 1), 0);
  EmailRequest request = EmailRequestFromSettings(body_, "S", "a@example.org");
  EXPECT_EQ(SendEmail(request), 0) << (events_.empty() ? "" : events_.back().second);
  // The system's store does not know the test's certificate: nothing is sent.
  SetTlsTrustFile("");
  EmailRequest untrusted = EmailRequestFromSettings(body_, "S", "a@example.org");
  EXPECT_EQ(SendEmail(untrusted), 1);
  EXPECT_NE(untrusted.Error.find("certificate"), std::string::npos) << untrusted.Error;
  ExpectNoPasswordInEvents();
  const auto messages = peer.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(test::SessionField(messages[0], "tls"), "1");
  EXPECT_EQ(test::SessionField(messages[0], "auth"), "PLAIN");
}

TEST_F(EmailTest, PortFourSixtyFiveSpeaksTlsFromTheFirstByte) {
  const std::string certificates = Certificates();
  ASSERT_FALSE(certificates.empty());
  test::SmtpPeer peer(folder_.Path() + "received", {"--smtps", certificates, "--port", "465"});
  if (peer.Port() == 0) GTEST_SKIP() << "port 465 of 127.0.0.1 cannot be bound here";
  UsePort(465);
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_MAIL_SSL, 0, 1), 0);
  EmailRequest request = EmailRequestFromSettings(body_, "S", "a@example.org");
  EXPECT_EQ(SendEmail(request), 0) << (events_.empty() ? "" : events_.back().second);
  const auto messages = peer.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(test::SessionField(messages[0], "tls"), "1");
}

TEST_F(EmailTest, RetriesComeAMinuteApartAndEndWithOneErrorEvent) {
  const std::string folder = folder_.Path() + "refuse";
  std::filesystem::create_directories(folder);
  test::PeerProcess refuse("drop_peer.py", {"smtp-refuse", folder});
  ASSERT_GT(refuse.Port(), 0);
  UsePort(refuse.Port());
  StatusRequest box;
  box.owner = &box;
  EmailRequest request = EmailRequestFromSettings(body_, "S", "a@example.org");
  request.Retries = 2;
  request.StatusBox = &box;
  EXPECT_EQ(SendEmail(request), 1);
  EXPECT_EQ(Connections(folder), 3);
  EXPECT_EQ(Waits::calls, 120);
  EXPECT_EQ(Waits::total, 120000u);
  ASSERT_EQ(events_.size(), 3u);
  const std::string error = events_[2].second.substr(std::string(kMailTransmissionErrorText).size());
  // The server's answer is told whole, not cut.
  EXPECT_NE(error.find("554"), std::string::npos) << error;
  EXPECT_EQ(request.Error, error);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(events_[i].first, EVENT_INFO);
    EXPECT_EQ(events_[i].second, kMailTransmissionErrorText + error + kMailRetryingText);
  }
  EXPECT_EQ(events_[2].first, EVENT_ERROR);
  EXPECT_EQ(events_[2].second, kMailTransmissionErrorText + error);
  // "Error processing..." belongs to a send without retries; the box keeps "Transmitting...".
  EXPECT_EQ(box.Line(0), "Transmitting...");

  // A negative count is no retry: one attempt, and its failure is reported, not success.
  events_.clear();
  request.Retries = -4;
  EXPECT_EQ(SendEmail(request), 1);
  EXPECT_EQ(Connections(folder), 4);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].first, EVENT_ERROR);
  EXPECT_EQ(box.Line(0), "Error processing...");
  EXPECT_EQ(request.Status, "Error processing...");
}

TEST_F(EmailTest, ASuccessAfterARetryIsLoggedAndAStopEndsTheWait) {
  test::SmtpPeer peer(folder_.Path() + "received");
  ASSERT_GT(peer.Port(), 0);
  UsePort(peer.Port());
  // The body file appears during the wait: the second attempt reads it and goes.
  static std::string late;
  late = folder_.Path() + "late.txt";
  Waits::actAt = 30;
  Waits::act = [] { std::ofstream(late, std::ios::binary) << "Late body\n"; };
  EmailRequest request = EmailRequestFromSettings(late, "S", "a@example.org");
  request.Retries = 3;
  EXPECT_EQ(SendEmail(request), 0);
  EXPECT_EQ(Waits::calls, 60);
  ASSERT_EQ(EventTexts(),
            (std::vector<std::string>{std::string(kMailTransmissionErrorText) +
                                          "Error opening e-mail file: " + late + kMailRetryingText,
                                      kMailRetrySucceededText}));
  EXPECT_EQ(events_[1].first, EVENT_INFO);
  ASSERT_EQ(peer.Messages().size(), 1u);
  EXPECT_EQ(test::MessageBody(peer.Messages()[0]), "Late body\n");

  // A stop request of the running job ends the wait: no further attempt, no further event.
  events_.clear();
  Waits::calls = 0;
  Waits::actAt = 5;
  Waits::act = [] { JobStopRequested = 1; };
  EmailRequest stopped = EmailRequestFromSettings(folder_.Path() + "none.txt", "S", "a@example.org");
  stopped.Retries = 3;
  EXPECT_EQ(SendEmail(stopped), 1);
  EXPECT_EQ(Waits::calls, 5);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_NE(events_[0].second.find(kMailRetryingText), std::string::npos);
  EXPECT_EQ(peer.Messages().size(), 1u);
}

TEST_F(EmailTest, AServerThatDropsTheConnectionDuringTheMessageFailsTheSend) {
  const std::string folder = folder_.Path() + "drop";
  std::filesystem::create_directories(folder);
  test::PeerProcess drop("drop_peer.py", {"smtp-drop", folder});
  ASSERT_GT(drop.Port(), 0);
  UsePort(drop.Port());
  StatusRequest box;  // no owner window: it shows nothing
  EmailRequest request = EmailRequestFromSettings(body_, "S", "a@example.org;b@example.org");
  request.StatusBox = &box;
  EXPECT_EQ(SendEmail(request), 1);
  EXPECT_EQ(request.Status, "Error processing...");
  EXPECT_EQ(box.Line(0), "");
  EXPECT_EQ(Connections(folder), 1);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].first, EVENT_ERROR);
  const std::string error = events_[0].second.substr(std::string(kMailTransmissionErrorText).size());
  EXPECT_EQ(events_[0].second.rfind(kMailTransmissionErrorText, 0), 0u);
  // The message went out and no answer came: it may have arrived, and b was never tried.
  EXPECT_EQ(error.rfind("delivery unknown for a@example.org: ", 0), 0u) << error;
  EXPECT_NE(error.find("(1 further recipient not reached)"), std::string::npos) << error;
  EXPECT_EQ(request.Unknown, std::vector<std::string>{"a@example.org"});
  EXPECT_TRUE(request.Served.empty());
}

TEST_F(EmailTest, AServerThatStopsAnsweringFailsTheSendAfterTheTimeOut) {
  const std::string folder = folder_.Path() + "stall";
  std::filesystem::create_directories(folder);
  test::PeerProcess stall("drop_peer.py", {"smtp-stall", folder});
  ASSERT_GT(stall.Port(), 0);
  UsePort(stall.Port());
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_MAIL_TIMEOUT, 0, 1), 0);
  EmailRequest request = EmailRequestFromSettings(body_, "S", "a@example.org");
  EXPECT_EQ(SendEmail(request), 1);
  EXPECT_EQ(Connections(folder), 1);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].first, EVENT_ERROR);
}

TEST_F(EmailTest, AMissingBodyFileFailsTheSendWithItsText) {
  test::SmtpPeer peer(folder_.Path() + "received");
  ASSERT_GT(peer.Port(), 0);
  UsePort(peer.Port());
  const std::string missing = folder_.Path() + "none.txt";
  EmailRequest request = EmailRequestFromSettings(missing, "S", "a@example.org");
  EXPECT_EQ(SendEmail(request), 1);
  EXPECT_EQ(EventTexts(), std::vector<std::string>{std::string(kMailTransmissionErrorText) +
                                                   "Error opening e-mail file: " + missing});
  EXPECT_TRUE(peer.Messages().empty());
}

}  // namespace
}  // namespace mv

namespace mv {
namespace {

// The recipients of one message as the server's received files list them, in order.
std::vector<std::string> Envelopes(const test::SmtpPeer& peer) {
  std::vector<std::string> out;
  for (const std::string& m : peer.Messages()) out.push_back(m.substr(5, m.find('\n') - 5));
  return out;
}

TEST_F(EmailTest, EveryAddressOfAnEntryGetsItsOwnMessageAndARefusalStopsNoOne) {
  test::SmtpPeer peer(folder_.Path() + "received", {"--refuse", "r2@example.org"});
  ASSERT_GT(peer.Port(), 0);
  UsePort(peer.Port());
  // A recipient's field holds two addresses separated by a comma; its filler marker counts for
  // both. The second address of the list is refused by the server.
  EmailRequest request =
      EmailRequestFromSettings(body_, "S", "r1@example.org;r2@example.org, r3@example.org\f;r4@example.org");
  EXPECT_EQ(SendEmail(request), 1);
  ASSERT_EQ(Envelopes(peer), (std::vector<std::string>{"r1@example.org", "r3@example.org", "r4@example.org"}))
      << request.Error;
  EXPECT_EQ(test::MessageBody(peer.Messages()[1]), "Line one\nfill.here\n");
  EXPECT_EQ(request.Served, (std::vector<std::string>{"r1@example.org", "r3@example.org", "r4@example.org"}));
  EXPECT_EQ(request.Error, "r2@example.org refused: 550 5.1.1 <r2@example.org>: Recipient address rejected");
  EXPECT_EQ(EventTexts(), std::vector<std::string>{kMailTransmissionErrorText + request.Error});

  // A retry, and then a second send of the same request, go only to the one not yet served.
  events_.clear();
  request.Retries = 1;
  EXPECT_EQ(SendEmail(request), 1);
  EXPECT_EQ(Waits::calls, 60);
  EXPECT_EQ(peer.Messages().size(), 3u);
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0].second, kMailTransmissionErrorText + request.Error + kMailRetryingText);
  EXPECT_EQ(events_[1].second, kMailTransmissionErrorText + request.Error);
  EXPECT_EQ(request.Served.size(), 3u);
}

TEST_F(EmailTest, AnAnswerLostAfterTheDataIsDeliveryUnknownWithinTheTimeOut) {
  test::SmtpPeer peer(folder_.Path() + "received", {"--stall", "a@example.org"});
  ASSERT_GT(peer.Port(), 0);
  UsePort(peer.Port());
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_MAIL_TIMEOUT, 0, 2), 0);
  EmailRequest request = EmailRequestFromSettings(body_, "S", "a@example.org;b@example.org");
  request.Retries = 2;
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(SendEmail(request), 1);
  // The server holds its answer for a minute; the 2-second time-out ends the wait long before.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(40));
  // The retry reached b and did not send a's message again.
  EXPECT_EQ(Envelopes(peer), (std::vector<std::string>{"a@example.org", "b@example.org"}));
  EXPECT_EQ(request.Served, std::vector<std::string>{"b@example.org"});
  EXPECT_EQ(request.Unknown, std::vector<std::string>{"a@example.org"});
  EXPECT_EQ(request.Error.rfind("delivery unknown for a@example.org: ", 0), 0u) << request.Error;
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0].first, EVENT_INFO);
  EXPECT_NE(events_[0].second.find("(1 further recipient not reached)"), std::string::npos) << events_[0].second;
  EXPECT_EQ(events_[1].first, EVENT_ERROR);
  EXPECT_EQ(events_[1].second, kMailTransmissionErrorText + request.Error);
}

TEST_F(EmailTest, AFailedConnectSaysWhyInFull) {
  int closedPort = 0;
  {
    // A port that was free a moment ago: nothing listens there.
    test::SmtpPeer gone(folder_.Path() + "gone");
    closedPort = gone.Port();
  }
  ASSERT_GT(closedPort, 0);
  UsePort(closedPort);
  EmailRequest request = EmailRequestFromSettings(body_, "S", "a@example.org;b@example.org");
  EXPECT_EQ(SendEmail(request), 1);
  EXPECT_NE(request.Error.find("127.0.0.1 port " + std::to_string(closedPort)), std::string::npos) << request.Error;
  EXPECT_NE(request.Error.find("(1 further recipient not reached)"), std::string::npos) << request.Error;
}

TEST_F(EmailTest, WithoutTheSslFlagOfferedStartTlsIsTakenAndHeadersAreEncoded) {
  const std::string certificates = Certificates();
  ASSERT_FALSE(certificates.empty());
  // No certificate to trust: the opportunistic TLS does not ask the server to prove itself.
  SetTlsTrustFile("");
  test::SmtpPeer peer(folder_.Path() + "received", {"--offer-starttls", certificates});
  ASSERT_GT(peer.Port(), 0);
  UsePort(peer.Port());
  EXPECT_EQ(PutSettingString(&SystemDb, SETTING_MAIL_RETURN_NAME, 0, "Bj\xC3\xB6rn's Desk"), 0);
  const std::string subject = "Soci\xC3\xA9t\xC3\xA9 G\xC3\xA9n\xC3\xA9rale \xC3\x9C " + std::string(40, 'x') + " \xE2\x82\xAC";
  EmailRequest request = EmailRequestFromSettings(body_, subject, "a@example.org");
  EXPECT_EQ(SendEmail(request), 0) << request.Error;
  const auto messages = peer.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(test::SessionField(messages[0], "tls"), "1");
  EXPECT_EQ(peer.DecodedHeaders(1), "From: Bj\xC3\xB6rn's Desk <desk@example.org>\nSubject: " + subject + "\n");
  // The header block is 7-bit.
  const std::string head = messages[0].substr(0, messages[0].find("\r\n\r\n"));
  EXPECT_TRUE(std::all_of(head.begin(), head.end(), [](char c) { return static_cast<unsigned char>(c) < 128; }));
}

}  // namespace
}  // namespace mv

namespace mv {
namespace {

TEST_F(EmailTest, TheFromHeaderNamesOneMailboxWhateverTheSendersName) {
  test::SmtpPeer peer(folder_.Path() + "received");
  ASSERT_GT(peer.Port(), 0);
  UsePort(peer.Port());
  // Names with the characters that end a name or a mailbox, quotes and backslashes to escape, and
  // non-ASCII text (encoded-words) with a comma of its own.
  const std::string names[] = {
      "Smith, John",
      "Desk <boss@bank.example>, Real",
      "Say \"Hi\" \\ Bye",
      "a@b; c: (d) [e].",
      "M\xC3\xBCller, Hans <x@y>",
      "Plain Trading Desk",
  };
  int n = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EmailRequest request = EmailRequestFromSettings(body_, "S", "a@example.org");
    request.SenderName = name;
    ASSERT_EQ(SendEmail(request), 0) << request.Error;
    ++n;
    EXPECT_EQ(peer.FromMailboxes(n),
              "registry\t" + name + "\tdesk@example.org\ngetaddresses\t" + name + "\tdesk@example.org\n");
  }
}

TEST_F(EmailTest, AServerThatClosesAtOnceIsReportedAsAClosedConnection) {
  const std::string folder = folder_.Path() + "close";
  std::filesystem::create_directories(folder);
  test::PeerProcess close("drop_peer.py", {"close", folder});
  ASSERT_GT(close.Port(), 0);
  UsePort(close.Port());
  EmailRequest request = EmailRequestFromSettings(body_, "S", "a@example.org");
  EXPECT_EQ(SendEmail(request), 1);
  EXPECT_EQ(request.Error, "Connection closed by remote host.");
  EXPECT_EQ(EventTexts(), std::vector<std::string>{std::string(kMailTransmissionErrorText) +
                                                   "Connection closed by remote host."});
}

}  // namespace
}  // namespace mv
