// The ping e-mail received by a real SMTP server (aiosmtpd on 127.0.0.1), and its failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/AppState.h"
#include "core/Folders.h"
#include "db/ScopedDatabases.h"
#include "db/Settings.h"
#include "net/Email.h"
#include "net/PingEmail.h"
#include "support/PeerProcess.h"
#include "support/SmtpPeer.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// The fixture saves and restores XDG_CONFIG_HOME the same way as the settings tests and creates
// only the cfg table. clock_ fixes the local time, so the message body's date and time can be
// predicted exactly.
class PingEmailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    savedXdg_ = old != nullptr ? old : "";
    hadXdg_ = old != nullptr;
    setenv("XDG_CONFIG_HOME", (data_.Path() + "config").c_str(), 1);
    test::Create(SystemDb, TABLE_CFG);
  }
  void TearDown() override {
    // DayFirstDates is a global that the tests change, so it is reset here before the next test
    // reads it.
    DayFirstDates = 0;
    if (hadXdg_) {
      setenv("XDG_CONFIG_HOME", savedXdg_.c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }
  // The settings point at the local server on the given port and name two recipients separated by
  // ';', so one ping yields one message per recipient.
  PingSettings To(int port) {
    PingSettings settings;
    settings.server = "127.0.0.1";
    settings.port = port;
    settings.senderAddress = "desk@example.org";
    settings.senderName = "Trading Desk";
    settings.timeout = 20;
    settings.recipients = "ops@example.org;pager@example.org";
    return settings;
  }

  test::TestDataFolder data_;
  test::ScopedDatabases databases_;
  test::FakeClock clock_{LocalTime{2024, 3, 5, 7, 8, 9, 0, 2}};
  std::string savedXdg_;
  bool hadXdg_ = false;
};

// Each send delivers two messages, so two sends (month-first, then day-first) give four. Messages
// 0 and 1 come from the first send and message 2 from the second, so only the date order differs
// between their bodies. The error is preset to "stale" to prove that success clears it, and the
// ping file must be gone after each send.
TEST_F(PingEmailTest, ThePingReachesEveryRecipientAndItsFileIsGone) {
  test::SmtpPeer server(data_.Path() + "mail");
  ASSERT_GT(server.Port(), 0);
  for (int dayFirst : {0, 1}) {
    SCOPED_TRACE(dayFirst);
    DayFirstDates = dayFirst;
    std::string error = "stale";
    ASSERT_EQ(SendPingEmail(To(server.Port()), &error), 0) << error;
    EXPECT_EQ(error, "");
    EXPECT_FALSE(fs::exists(data_.Path() + kPingFileName));
  }
  const std::vector<std::string> messages = server.Messages();
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_NE(messages[0].find("ops@example.org"), std::string::npos);
  EXPECT_NE(messages[1].find("pager@example.org"), std::string::npos);
  EXPECT_EQ(test::MessageHeader(messages[0], "Subject"), "Ping!");
  EXPECT_EQ(test::MessageBody(messages[0]), "Ping sent from Morvelandium on 03/05/2024 at 07:08:09.\n");
  EXPECT_EQ(test::MessageBody(messages[2]), "Ping sent from Morvelandium on 05/03/2024 at 07:08:09.\n");
}

TEST_F(PingEmailTest, AFailedPingSaysSoAndLeavesNoFile) {
  // Nobody listens on port 1.
  std::string error;
  // A refused connection returns 1 with kPingFailedText and still removes the ping file.
  EXPECT_EQ(SendPingEmail(To(1), &error), 1);
  EXPECT_EQ(error, kPingFailedText);
  EXPECT_FALSE(fs::exists(data_.Path() + kPingFileName));

  // The ping file cannot be made: a folder stands in its place.
  fs::create_directories(data_.Path() + kPingFileName);
  EXPECT_EQ(SendPingEmail(To(1), &error), 1);
  EXPECT_EQ(error, kPingFileFailedText);
}

// A timeout or port of zero or less falls back to 60 and 25, while 1 is kept as given. Every other
// value comes from the stored settings, and recipients come from the argument.
TEST_F(PingEmailTest, SettingsComeFromTheSystemDatabaseWithTheirDefaults) {
  EXPECT_EQ(PutSettingString(&SystemDb, SETTING_MAIL_SERVER, 0, "mail.example.org"), 0);
  EXPECT_EQ(PutSettingString(&SystemDb, SETTING_MAIL_RETURN_ADDRESS, 0, "desk@example.org"), 0);
  EXPECT_EQ(PutSettingString(&SystemDb, SETTING_MAIL_RETURN_NAME, 0, "Desk"), 0);
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_MAIL_SSL, 0, 1), 0);
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_MAIL_AUTH_TYPE, 0, 3), 0);
  const struct {
    int32_t timeout, port, wantTimeout, wantPort;
  } cases[] = {{0, 0, 60, 25}, {-5, -1, 60, 25}, {1, 1, 1, 1}, {45, 587, 45, 587}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timeout);
    EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_MAIL_TIMEOUT, 0, c.timeout), 0);
    EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_MAIL_PORT, 0, c.port), 0);
    const PingSettings settings = PingSettingsFromSystemDb("a@example.org");
    EXPECT_EQ(settings.timeout, c.wantTimeout);
    EXPECT_EQ(settings.port, c.wantPort);
    EXPECT_EQ(settings.server, "mail.example.org");
    EXPECT_EQ(settings.senderName, "Desk");
    EXPECT_EQ(settings.ssl, 1);
    EXPECT_EQ(settings.loginMethod, 3);
    EXPECT_EQ(settings.recipients, "a@example.org");
  }
}

// A data folder that never stored them: the catalogue's port and the ping's own timeout.
TEST_F(PingEmailTest, MissingPortAndTimeoutReadAsTheirDefaults) {
  // Nothing is stored in cfg, so port and timeout take their defaults and the server is empty.
  const PingSettings settings = PingSettingsFromSystemDb("a@example.org");
  EXPECT_EQ(settings.port, 25);
  EXPECT_EQ(settings.timeout, 60);
  EXPECT_EQ(settings.server, "");
}

}  // namespace
}  // namespace mv
