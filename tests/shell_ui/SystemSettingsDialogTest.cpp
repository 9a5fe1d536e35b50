// The System Settings window over a real data folder: a refusal selects the failing field's
// page and keeps the window open, OK then saves, and Send Ping Now checks its fields and sends
// the ping to a real SMTP server.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <cstdlib>

#include "db/Settings.h"
#include "shell/ProgramServices.h"
#include "shell/Startup.h"
#include "shell/SystemValues.h"
#include "net/PingEmail.h"
#include "shell/ui/SystemSettingsDialog.h"
#include "support/SmtpPeer.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

class SystemSettingsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (config_.str() + "config").c_str(), 1);
    InstallProgramServices();
    ASSERT_EQ(OpenProgramDatabases(), 0);
    LoadSystemValues();
  }
  void TearDown() override {
    ShutDownProgram();
    unsetenv("XDG_CONFIG_HOME");
  }
  static QLineEdit* Edit(SystemSettingsDialog& d, const char* name) { return qobject_cast<QLineEdit*>(d.Field(name)); }

  test::TestDataFolder folder_;
  test::TempDir config_;
  test::RecordingMessageBox boxes_;
};

TEST_F(SystemSettingsDialogTest, ARefusalShowsItsPageAndOkThenSaves) {
  EXPECT_EQ(PutSettingString(&SystemDb, 103, 0, "0"), 0);
  SystemSettingsDialog dialog(nullptr, 8);
  dialog.show();
  EXPECT_EQ(dialog.Tabs()->count(), 5);
  EXPECT_EQ(dialog.Tabs()->tabText(3).toStdString(), "E-mail Settings");
  EXPECT_EQ(Edit(dialog, "timeoutEdit")->text().toStdString(), "60");
  EXPECT_EQ(dialog.findChild<QComboBox*>("dialupCombo")->count(), 1);
  EXPECT_EQ(dialog.findChild<QComboBox*>("processorsCombo")->count(), 8);

  Edit(dialog, "timeoutEdit")->setText("0");
  dialog.ColourAt(0)->SetColour(0x0000FF);
  dialog.accept();
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].title, "Invalid Timeout Seconds");
  EXPECT_EQ(dialog.Tabs()->currentIndex(), 3);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_NE(GetSettingInt(&SystemDb, 249, 0), 0x0000FF);

  Edit(dialog, "timeoutEdit")->setText("30");
  dialog.accept();
  EXPECT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(GetSettingInt(&SystemDb, 249, 0), 0x0000FF);
  EXPECT_EQ(CurrentSystemValues()->ResultsGridColour, 0x0000FFu);
  std::string timeout;
  GetSettingString(&SystemDb, 103, 0, &timeout);
  EXPECT_EQ(timeout, "30");
}

TEST_F(SystemSettingsDialogTest, ALoginWithoutTlsIsWarnedAbout) {
  SystemSettingsDialog dialog(nullptr, 4);
  dialog.show();
  dialog.Tabs()->setCurrentIndex(3);
  auto* warning = dialog.findChild<QLabel*>("plainLoginWarning");
  ASSERT_NE(warning, nullptr);
  QCheckBox* login = nullptr;
  QCheckBox* tls = nullptr;
  for (QCheckBox* box : dialog.findChildren<QCheckBox*>()) {
    if (box->text() == "Use SMTP Authentication") login = box;
    if (box->text() == "Use TSL / SSL Secure Connection") tls = box;
  }
  ASSERT_NE(login, nullptr);
  ASSERT_NE(tls, nullptr);
  const struct {
    bool login, tls, warned;
  } cases[] = {{false, false, false}, {true, false, true}, {true, true, false}, {false, true, false}};
  for (const auto& c : cases) {
    login->setChecked(c.login);
    tls->setChecked(c.tls);
    EXPECT_EQ(warning->isVisible(), c.warned) << c.login << c.tls;
  }
  // The secure connection is chosen and saved without a login too.
  login->setChecked(false);
  tls->setChecked(true);
  EXPECT_TRUE(tls->isEnabled());
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(GetSettingInt(&SystemDb, 327, 0), 0);
  EXPECT_EQ(GetSettingInt(&SystemDb, 376, 0), 1);
}

// Send Ping Now checks its fields, then sends with the page's values (not yet saved) to a real
// SMTP server and says so; a server that cannot be reached gives the sender's error text.
TEST_F(SystemSettingsDialogTest, SendPingNowChecksThenSendsWithThePagesValues) {
  test::SmtpPeer server(folder_.Path() + "mail");
  ASSERT_GT(server.Port(), 0);
  SystemSettingsDialog dialog(nullptr, 4);
  dialog.show();
  auto* ping = dialog.findChild<QPushButton*>("pingNowButton");
  ASSERT_NE(ping, nullptr);
  ping->click();
  EXPECT_EQ(boxes_.Boxes().back().title, "Missing SMTP Server");
  Edit(dialog, "smtpServerEdit")->setText("127.0.0.1");
  Edit(dialog, "returnAddressEdit")->setText("me@example.com");
  Edit(dialog, "returnNameEdit")->setText("Me");
  ping->click();
  EXPECT_EQ(boxes_.Boxes().back().title, "Missing E-mail Address");
  Edit(dialog, "pingAddressEdit")->setText("ping@example.com");
  Edit(dialog, "smtpPortEdit")->setText(QString::number(server.Port()));
  Edit(dialog, "timeoutEdit")->setText("20");
  ping->click();
  EXPECT_EQ(boxes_.Boxes().back().title, "Complete");
  EXPECT_EQ(boxes_.Boxes().back().text, "Ping successfully sent to ping@example.com.");
  const std::vector<std::string> messages = server.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("ping@example.com"), std::string::npos);
  EXPECT_EQ(test::MessageHeader(messages[0], "Subject"), "Ping!");
  EXPECT_NE(test::MessageHeader(messages[0], "From").find("me@example.com"), std::string::npos);
  // Nothing was saved by the send.
  std::string stored;
  GetSettingString(&SystemDb, 100, 0, &stored);
  EXPECT_EQ(stored, "");

  // Nobody listens on port 1 of this machine.
  Edit(dialog, "smtpPortEdit")->setText("1");
  ping->click();
  EXPECT_EQ(boxes_.Boxes().back().title, "Error");
  EXPECT_EQ(boxes_.Boxes().back().text, kPingFailedText);
  EXPECT_EQ(server.Messages().size(), 1u);
}

}  // namespace
}  // namespace mv
