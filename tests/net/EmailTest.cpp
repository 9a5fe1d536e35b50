// Mail sending against a real SMTP server (aiosmtpd) on 127.0.0.1.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "db/ScopedDatabases.h"
#include "db/Settings.h"
#include "net/Email.h"
#include "support/SmtpPeer.h"
#include "support/TestDataFolder.h"

namespace mv {
namespace {

class EmailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::Create(SystemDb, TABLE_CFG);
    ASSERT_GT(peer_.Port(), 0) << "the SMTP server did not start";
    PutSettingString(&SystemDb, SETTING_MAIL_SERVER, 0, "127.0.0.1");
    PutSettingInt(&SystemDb, SETTING_MAIL_PORT, 0, peer_.Port());
    PutSettingString(&SystemDb, SETTING_MAIL_RETURN_ADDRESS, 0, "desk@example.org");
    PutSettingString(&SystemDb, SETTING_MAIL_RETURN_NAME, 0, "Trading Desk");
    PutSettingInt(&SystemDb, SETTING_MAIL_TIMEOUT, 0, 20);
    body_ = folder_.Path() + "body.txt";
    std::ofstream(body_, std::ios::binary) << "Line one\nfill\fhere\n";
  }

  test::TestDataFolder folder_;
  test::ScopedDatabases databases_;
  test::SmtpPeer peer_{folder_.Path() + "received"};
  std::string body_;
};

TEST_F(EmailTest, EachRecipientGetsOneMessageWithItsFillerAndAnEmptyEntryIsSkipped) {
  EmailRequest request = EmailRequestFromSettings(body_, "Weekly Signals", "a@example.org;;b@example.org\f; ;c@example.org");
  EXPECT_EQ(request.Timeout, 20);
  EXPECT_EQ(SendEmail(request), 0);
  EXPECT_EQ(request.Status, "Done.");
  const auto messages = peer_.Messages();
  // The entry of one blank ends the list: c@ gets nothing.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].substr(0, messages[0].find('\n')), "RCPT:a@example.org");
  EXPECT_EQ(messages[1].substr(0, messages[1].find('\n')), "RCPT:b@example.org");
  EXPECT_EQ(test::MessageHeader(messages[0], "Subject"), "Weekly Signals");
  EXPECT_EQ(test::MessageHeader(messages[0], "From"), "Trading Desk <desk@example.org>");
  EXPECT_EQ(test::MessageBody(messages[0]), "Line one\nfill here\n");
  EXPECT_EQ(test::MessageBody(messages[1]), "Line one\nfill.here\n");
}

TEST_F(EmailTest, AMissingBodyFileOrARefusingServerFailsTheSend) {
  EmailRequest missing = EmailRequestFromSettings(folder_.Path() + "none.txt", "S", "a@example.org");
  EXPECT_EQ(SendEmail(missing), 1);
  EmailRequest closed = EmailRequestFromSettings(body_, "S", "a@example.org");
  closed.Port = 1;  // nothing listens there
  EXPECT_EQ(SendEmail(closed), 1);
  EXPECT_TRUE(peer_.Messages().empty());
}

}  // namespace
}  // namespace mv
