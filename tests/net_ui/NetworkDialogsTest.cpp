// The network settings dialogs and the log windows, driven as the user does: what OK stores is
// what the protocol reads.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTreeWidget>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/LogFile.h"
#include "core/MessageBox.h"
#include "core/SecretStore.h"
#include "db/ScopedDatabases.h"
#include "db/Settings.h"
#include "net/InstanceProtocol.h"
#include "net/NetworkSettings.h"
#include "net/ui/NetworkDialogs.h"
#include "net/ui/NetworkWindows.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"

namespace mv {
namespace {

// Holds what the message box handler was asked to show; flags are kept whole so a case can mask
// out the icon bits, as with MB_ICONMASK below.
struct SeenNetBox {
  std::string text, title;
  unsigned flags;
};

// Each case gets its own data folder, a config home inside it, fresh CFG and CLT tables in
// SystemDb, settings in force loaded from those tables, and message boxes recorded rather than
// shown.
class NetworkDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both whether the variable existed and its value are kept, so TearDown can unset it again
    // rather than leave it set to an empty string.
    const char* old = std::getenv("XDG_CONFIG_HOME");
    hadXdg_ = old != nullptr;
    savedXdg_ = old != nullptr ? old : "";
    setenv("XDG_CONFIG_HOME", (folder_.Path() + "config").c_str(), 1);
    test::Create(SystemDb, TABLE_CFG);
    test::Create(SystemDb, TABLE_CLT);
    // The settings in force start from what the freshly created tables give, so no case sees
    // values stored by an earlier one.
    SetCurrentNetworkSettings(LoadNetworkSettings(&SystemDb));
    // The answer is read when the box is shown, not when the handler is set, so a case can change
    // answer_ between clicks, as the delete case does with IDNO and then IDYES.
    SetMessageBoxHandler([this](const MessageBoxRequest& box) {
      boxes_.push_back({box.text, box.title, box.flags});
      return answer_;
    });
  }
  void TearDown() override {
    SetMessageBoxHandler({});
    SetInstanceLogFiles({});
    ServerStopListening();
    // Lines the server's threads logged are on their way to the main thread: they end here,
    // with no window to show them, rather than in the next case's window.
    QCoreApplication::sendPostedEvents();
    // Settings in force go back to defaults so a static address or port set by one case does not
    // reach the next.
    SetCurrentNetworkSettings(NetworkSettings{});
    if (hadXdg_) {
      setenv("XDG_CONFIG_HOME", savedXdg_.c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }
  // A missing child is reported as a failure naming it, and nullptr comes back to the caller.
  template <class T>
  static T* Find(QWidget* in, const char* name) {
    T* found = in->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // Gives the list's item texts in row order, so a whole list can be compared with one vector.
  static std::vector<std::string> Texts(QListWidget* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
    return out;
  }

  test::TestDataFolder folder_;
  test::ScopedDatabases databases_;
  std::vector<SeenNetBox> boxes_;
  // The default answer for every box a case does not set up.
  int answer_ = IDOK;
  std::string savedXdg_;
  bool hadXdg_ = false;
};

// A name shorter than five characters gets an information box and leaves the dialog open; accepted
// users empty both fields so the next can be typed, and the server dialog's list shows them
// sorted.
TEST_F(NetworkDialogsTest, ClientMaintenanceRefusesStaysOpenAndAddsUsersToTheList) {
  ASSERT_FALSE(StoreClientEntry(&SystemDb, true, "mike01", "secret1").has_value());
  ServerSettingsDialog server;
  ClientMaintenanceDialog add(QString(), &server);
  auto* user = Find<QLineEdit>(&add, "user");
  auto* password = Find<QLineEdit>(&add, "password");
  // The name field takes at most 15 characters.
  EXPECT_EQ(user->maxLength(), 15);
  user->setText("abcd");
  password->setText("secret1");
  add.accept();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "User entries must be at least 5 characters in length.");
  EXPECT_EQ(boxes_[0].title, "User Length");
  EXPECT_EQ(boxes_[0].flags & MB_ICONMASK, MB_ICONINFORMATION);
  EXPECT_EQ(add.result(), QDialog::Rejected);

  // Added in reverse order, yet the list below shows them sorted with the existing mike01.
  for (const char* name : {"zulu01", "alpha1"}) {
    user->setText(name);
    password->setText("pass word");
    add.accept();
    EXPECT_EQ(user->text(), "");  // emptied for the next user
    EXPECT_EQ(password->text(), "");
  }
  // Still only the length box: both adds went through with no further message.
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(Texts(server.Users()), (std::vector<std::string>{"alpha1", "mike01", "zulu01"}));
  // The space typed into the password is stored as an underscore.
  EXPECT_EQ(ReadClientPassword(&SystemDb, "zulu01"), "pass_word");

  // An existing user: the name cannot be changed; OK stores the new password and closes.
  ClientMaintenanceDialog update("alpha1", &server);
  // An existing user opens with the name locked and the stored password filled in.
  EXPECT_FALSE(Find<QLineEdit>(&update, "user")->isEnabled());
  EXPECT_EQ(Find<QLineEdit>(&update, "password")->text(), "pass_word");
  Find<QLineEdit>(&update, "password")->setText("newpass");
  update.accept();
  EXPECT_EQ(update.result(), QDialog::Accepted);
  EXPECT_EQ(ReadClientPassword(&SystemDb, "alpha1"), "newpass");

  // A user that has gone from the table cannot be opened.
  std::string error;
  // The row is removed behind the dialog's back; opening it then reports the lookup failure and
  // leaves the dialog unusable.
  ASSERT_EQ(DeleteClientLogin(&SystemDb, "mike01", &error), 0);
  ClientMaintenanceDialog gone("mike01", &server);
  EXPECT_FALSE(gone.Usable());
  EXPECT_EQ(boxes_.back().text, "Unable to retrieve the selected item from the database.");
}

TEST_F(NetworkDialogsTest, DeletingAUserSelectsTheLineThatTookItsPlace) {
  for (const char* name : {"alpha1", "bravo1", "charlie", "delta1"})
    ASSERT_FALSE(StoreClientEntry(&SystemDb, true, name, "secret1").has_value());
  ServerSettingsDialog server;
  QListWidget* users = server.Users();
  auto* remove = Find<QPushButton>(&server, "delete");

  // With no row selected, only the information box appears and no confirmation is asked.
  remove->click();  // nothing selected
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "No items are currently selected.");
  EXPECT_EQ(boxes_[0].title, "No Items");

  // Row 3 is delta1, the last one; answering No to the confirmation keeps all four rows.
  users->setCurrentRow(3);
  answer_ = IDNO;
  remove->click();
  EXPECT_EQ(boxes_.back().text, "Are you sure you want to delete the selected item?");
  EXPECT_EQ(boxes_.back().title, "Confirm Delete");
  EXPECT_EQ(users->count(), 4);

  answer_ = IDYES;
  remove->click();  // the last line: the new last one is selected
  EXPECT_EQ(Texts(users), (std::vector<std::string>{"alpha1", "bravo1", "charlie"}));
  EXPECT_EQ(users->currentItem()->text(), "charlie");
  users->setCurrentRow(0);
  // Row 0 held alpha1; after it goes, bravo1 moves up into row 0 and is selected.
  remove->click();  // another line: the one that moved into its place
  EXPECT_EQ(users->currentItem()->text(), "bravo1");
  // The table holds the same users as the list, so each delete reached the database.
  EXPECT_EQ(ListClientLogins(&SystemDb), (std::vector<std::string>{"bravo1", "charlie"}));
}

// The address choice drives the other controls: dynamic disables the address field and the timed
// choice, static enables both, and going back to dynamic moves a timed choice to manual and
// disables the minutes.
TEST_F(NetworkDialogsTest, TheClientSettingsFollowTheAddressRulesAndOkStoresThem) {
  ClientSettingsDialog dialog;
  auto* dynamic = Find<QRadioButton>(&dialog, "addressDynamic");
  auto* isStatic = Find<QRadioButton>(&dialog, "addressStatic");
  auto* timed = Find<QRadioButton>(&dialog, "connectionTimes2");
  auto* manual = Find<QRadioButton>(&dialog, "connectionTimes0");
  auto* minutes = Find<QLineEdit>(&dialog, "minutes");
  auto* type = Find<QComboBox>(&dialog, "clientType");
  // The item texts are checked as spelled in the dialog.
  EXPECT_EQ(type->itemText(0), "Independant Client With Data");
  EXPECT_EQ(type->itemText(2), "Slave Client");
  ASSERT_TRUE(dynamic->isChecked());
  EXPECT_FALSE(Find<QLineEdit>(&dialog, "address")->isEnabled());
  EXPECT_FALSE(timed->isEnabled());

  isStatic->setChecked(true);
  timed->setChecked(true);
  EXPECT_TRUE(minutes->isEnabled());
  Find<QLineEdit>(&dialog, "address")->setText("10.1.2.3");
  Find<QLineEdit>(&dialog, "port")->setText("6500");
  Find<QLineEdit>(&dialog, "user")->setText("alice");
  Find<QLineEdit>(&dialog, "password")->setText("secret1");
  minutes->setText("30");
  type->setCurrentIndex(1);
  Find<QRadioButton>(&dialog, "results1")->setChecked(true);
  Find<QRadioButton>(&dialog, "descriptions1")->setChecked(true);
  // Back to dynamic: the timed connection gives way to the manual one.
  dynamic->setChecked(true);
  EXPECT_TRUE(manual->isChecked());
  EXPECT_FALSE(minutes->isEnabled());
  dialog.accept();

  const NetworkSettings stored = LoadNetworkSettings(&SystemDb);
  // Dynamic and manual are stored as 0, while the address typed under static is still stored
  // though its field ended disabled.
  EXPECT_EQ(stored.ClientAddressStatic, 0);
  EXPECT_EQ(stored.ConnectionTimes, 0);
  EXPECT_EQ(stored.ClientAddress, "10.1.2.3");
  EXPECT_EQ(stored.ClientPort, 6500);
  EXPECT_EQ(stored.ClientUser, "alice");
  EXPECT_EQ(stored.ClientPassword, "secret1");
  EXPECT_EQ(stored.TimedMinutes, 30);
  EXPECT_EQ(stored.ClientType, 1);
  EXPECT_EQ(stored.Results, 1);
  EXPECT_EQ(stored.Descriptions, 1);
  std::string raw;
  // The raw setting read from the table is encrypted, while LoadNetworkSettings above gives the
  // plain password back.
  GetSettingString(&SystemDb, SETTING_CLIENT_PASSWORD, 0, &raw);
  EXPECT_TRUE(IsEncryptedSecret(raw));
  // OK also makes the stored values the settings in force, not only the table's.
  EXPECT_EQ(CurrentNetworkSettings().ClientUser, "alice");  // the settings in force too
}

// Rejecting either dialog stores none of its edits, but checking the mask box is stored at once
// and survives the cancel.
TEST_F(NetworkDialogsTest, CancelStoresNothingButTheMaskPassword) {
  {
    ClientSettingsDialog dialog;
    Find<QLineEdit>(&dialog, "user")->setText("someone");
    auto* mask = Find<QCheckBox>(&dialog, "maskPassword");
    mask->setChecked(true);
    // Checking the mask hides the password field's text.
    EXPECT_EQ(Find<QLineEdit>(&dialog, "password")->echoMode(), QLineEdit::Password);
    dialog.reject();
  }
  {
    ServerSettingsDialog dialog;
    Find<QLineEdit>(&dialog, "port")->setText("9999");
    dialog.reject();
  }
  const NetworkSettings stored = LoadNetworkSettings(&SystemDb);
  EXPECT_EQ(stored.ClientUser, "");
  EXPECT_EQ(stored.ServerPort, 0);
  EXPECT_EQ(stored.MaskPassword, 1);
}

// The window reads the existing file when it opens, showing each line's yyyymmdd prefix as
// mm/dd/yy, then the time, then the rest as the description.
TEST_F(NetworkDialogsTest, TheLogWindowShowsItsFileAndLinesLoggedOnAnyThread) {
  const std::string path = folder_.Path() + "ServerLog.txt";
  {
    std::ofstream out(path);
    out << "20260315 14:05:09 Server activated and listening at IPAddress: 10.0.0.1 and Port: 7000.\n";
    out << "20261231 23:59:59 " << std::string(300, 'x') << "\n";
  }
  LogFile log;
  LogFileOpenNoTrim(log, path, 1, 1, 5);
  // Only the first of the six log slots is set; the peer program fills that slot with the server
  // log, which this server window shows.
  SetInstanceLogFiles({&log, nullptr, nullptr, nullptr, nullptr, nullptr});
  NetLogWindow window(true);
  QTreeWidget* list = window.Log();
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(0)->text(0), "03/15/26");
  EXPECT_EQ(list->topLevelItem(0)->text(1), "14:05:09");
  EXPECT_EQ(list->topLevelItem(0)->text(2).toStdString(),
            "Server activated and listening at IPAddress: 10.0.0.1 and Port: 7000.");
  // The 300-character description is cut to 255 in the window; the file keeps it whole.
  EXPECT_EQ(list->topLevelItem(1)->text(2).size(), 255);  // cut in the window
  EXPECT_EQ(list->headerItem()->text(2), "Description");
  // No server is listening in this case, so the window opens deactivated.
  EXPECT_EQ(Find<QLabel>(&window, "status")->text(), "Deactivated");

  // A line logged from another thread reaches the window through the main thread, and the file
  // whole.
  const std::string longLine = "Client " + std::string(290, 'y') + " has logged on.";
  // The thread is joined at once, but the window gets the line only when the main thread processes
  // events, so the wait below polls until the last row holds the line's first 255 characters.
  std::thread([&] { LogServerLine(longLine); }).join();
  const QString shown = QString::fromStdString(longLine.substr(0, 255));
  ASSERT_TRUE(test::ProcessEventsUntil([&] {
    const int n = list->topLevelItemCount();
    return n > 2 && list->topLevelItem(n - 1)->text(2) == shown;
  }));
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file holds the whole line, longer than the window shows.
  EXPECT_NE(text.find(longLine), std::string::npos);
}

// With a static loopback address and port 0, the click binds a free port, which the port label
// then shows; the port is then blocked by another socket so a second activation fails.
TEST_F(NetworkDialogsTest, TheServerButtonActivatesOnAStaticAddressAndDeactivates) {
  NetworkSettings s = CurrentNetworkSettings();
  s.ServerAddressStatic = 1;
  s.ServerAddress = "127.0.0.1";
  s.ServerPort = 0;
  SetCurrentNetworkSettings(s);
  NetLogWindow window(true);
  window.Toggle()->click();
  EXPECT_TRUE(ServerIsListening());
  EXPECT_EQ(Find<QLabel>(&window, "status")->text(), "Activated");
  EXPECT_EQ(Find<QLabel>(&window, "address")->text(), "127.0.0.1");
  EXPECT_EQ(Find<QLabel>(&window, "port")->text().toInt(), ServerListeningPort());
  ASSERT_TRUE(test::ProcessEventsUntil([&] {
    const int n = window.Log()->topLevelItemCount();
    return n > 0 && window.Log()->topLevelItem(n - 1)->text(2).startsWith(
                        "Server activated and listening at IPAddress: 127.0.0.1 and Port: ");
  }));

  // A second server on the same port cannot bind: the failure box, and the window stays as it was.
  const int port = ServerListeningPort();
  window.Toggle()->click();
  // Deactivating shows no box and puts the label back.
  EXPECT_FALSE(ServerIsListening());
  EXPECT_EQ(Find<QLabel>(&window, "status")->text(), "Deactivated");
  EXPECT_TRUE(boxes_.empty());
  int blocker = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A plain socket listening on the same loopback port makes the next activation's bind fail.
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(blocker, 1), 0);
  s.ServerPort = port;
  SetCurrentNetworkSettings(s);
  window.Toggle()->click();
  // The blocker can be closed right after the click: the failed bind and its box have already
  // happened within it.
  close(blocker);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].title, "Server Error");
  // The box text starts with the activation failure naming bind; rfind from 0 tests for that
  // prefix.
  EXPECT_EQ(boxes_[0].text.rfind("Failed to activate server: bind", 0), 0u) << boxes_[0].text;
  EXPECT_EQ(Find<QLabel>(&window, "status")->text(), "Deactivated");
}

// A stored user and a server on a free loopback port let one click connect, log on and close,
// leaving three lines in the client log and the status back at disconnected.
TEST_F(NetworkDialogsTest, TheClientButtonConnectsLogsOnAndEndsDisconnected) {
  ASSERT_FALSE(StoreClientEntry(&SystemDb, true, "alice", "secret1").has_value());
  std::string error;
  ASSERT_EQ(ServerListen(0, "127.0.0.1", error), 0) << error;
  NetworkSettings s = CurrentNetworkSettings();
  s.ClientAddressStatic = 1;  // no address dialog
  s.ClientAddress = "127.0.0.1";
  s.ClientPort = ServerListeningPort();
  s.ClientUser = "alice";
  s.ClientPassword = "secret1";
  SetCurrentNetworkSettings(s);
  const std::string path = folder_.Path() + "ClientLog.txt";
  LogFile log;
  LogFileOpenNoTrim(log, path, 1, 1, 5);
  // Only the second slot is set, which the peer program fills with the client log.
  SetInstanceLogFiles({nullptr, &log, nullptr, nullptr, nullptr, nullptr});

  NetLogWindow window(false);
  auto* status = Find<QLabel>(&window, "status");
  EXPECT_EQ(status->text(), "Disconnected.");
  window.Toggle()->click();
  // The status is disconnected both before the connection and after it closes, so the wait also
  // asks for all three lines.
  ASSERT_TRUE(test::ProcessEventsUntil(
      [&] { return window.Log()->topLevelItemCount() == 3 && status->text() == "Disconnected."; }));
  // Called once the log shows the close, before the connection flag and button state are checked.
  JoinClientConnect();
  EXPECT_EQ(window.Log()->topLevelItem(0)->text(2),
            "Client connection to 127.0.0.1 successfully established.");
  EXPECT_EQ(window.Log()->topLevelItem(1)->text(2), "Logon to server successful.");
  EXPECT_EQ(window.Log()->topLevelItem(2)->text(2), "Client connection to 127.0.0.1 has closed.");
  EXPECT_FALSE(ClientConnectionFlag());
  // After the connection closes, the button is no longer active.
  EXPECT_FALSE(window.Toggle()->Active());
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace mv
