/*
 * Drives the backup, restore and debug-file dialogs offscreen against freshly opened program
 * databases. A recording message box captures each prompt and answers it with a queued reply,
 * standing in for the user. SetUp installs services, opens the databases and reads the data
 * folder; TearDown unregisters the "Backup" windows and shuts the program down, so the next case
 * starts without them. The cases check that the commands become available once installed, that a
 * dialog's backup is a zip that passes a test and whose name is remembered in settings, that an
 * existing file is confirmed before being replaced, and that restore refuses an export archive.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "core/DataFolder.h"
#include "db/Settings.h"
#include "exchange/Backup.h"
#include "exchange/ExchangeTestTools.h"
#include "exchange/ZipArchive.h"
#include "exchange/ui/BackupDialogs.h"
#include "shell/MainFrameLogic.h"
#include "shell/ProgramServices.h"
#include "shell/Startup.h"
#include "shell/ui/MainFrame.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

class BackupDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallProgramServices();
    ASSERT_EQ(OpenProgramDatabases(), 0);
    data = GetDataFolder();
  }
  void TearDown() override {
    UnregisterWindows("Backup");
    ShutDownProgram();
  }
  static QPushButton* Button(QWidget* dialog, const char* name) { return dialog->findChild<QPushButton*>(name); }

  test::TestDataFolder folder_;
  // Records the title and text of every message box shown, so cases can assert on the latest one
  // and queue the answer for the next prompt.
  test::RecordingMessageBox boxes;
  std::string data;
};

TEST_F(BackupDialogs, TheFileCommandsAreOnOnceInstalled) {
  // Clears any earlier registration so the three commands start out unavailable and only
  // InstallBackupCommands can turn them on.
  UnregisterWindows("Backup");
  for (int command : {CMD_BACKUP_SYSTEM, CMD_RESTORE_SYSTEM, CMD_CREATE_DEBUG_FILE}) {
    EXPECT_FALSE(MainFrame::CommandAvailable(command)) << command;
  }
  InstallBackupCommands();
  for (int command : {CMD_BACKUP_SYSTEM, CMD_RESTORE_SYSTEM, CMD_CREATE_DEBUG_FILE}) {
    EXPECT_TRUE(MainFrame::CommandAvailable(command)) << command;
  }
}

TEST_F(BackupDialogs, BackupThenRestoreThroughTheDialogsRememberTheFileAndCloseWhenDone) {
  InstallBackupCommands();
  std::string path;
  {
    BackupFileDialog dialog(BackupFileDialog::Kind::Backup);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Backup System");
    EXPECT_EQ(dialog.NameEdit()->text().toStdString(), data + "backups/MyBackup.mvb");
    EXPECT_EQ(dialog.NameEdit()->maxLength(), 200);
    // The trailing blanks are deliberate: the file tested below and the remembered setting both
    // lack them, which shows the dialog trims the entry.
    path = data + "backups/FromDialog.mvb  ";
    dialog.NameEdit()->setText(QString::fromStdString(path));
    Button(&dialog, "button1")->click();
    // Creating the backup finishes through the event loop, so events are pumped until the dialog
    // hides itself.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !dialog.isVisible(); }));
  }
  EXPECT_TRUE(test::RunCommand("unzip -tq " + test::Quoted(data + "backups/FromDialog.mvb")).status == 0);
  ASSERT_GE(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes().back().text, "The backup file has been created successfully.");
  std::string remembered;
  ASSERT_EQ(GetSettingString(&SystemDb, SETTING_BACKUP_FILE, 0, &remembered), 0);
  EXPECT_EQ(remembered, data + "backups/FromDialog.mvb");

  // The same name again asks before it is overwritten; No keeps the dialog and the file.
  {
    BackupFileDialog dialog(BackupFileDialog::Kind::Backup);
    dialog.show();
    EXPECT_EQ(dialog.NameEdit()->text().toStdString(), data + "backups/FromDialog.mvb");
    // Queues No for the overwrite prompt, so the click leaves the dialog idle and open and the
    // earlier backup untouched.
    boxes.Answer(IDNO);
    Button(&dialog, "button1")->click();
    EXPECT_TRUE(dialog.Idle());
    EXPECT_EQ(boxes.Boxes().back().title, "File Exists");
  }

  // An export file is refused by the restore dialog.
  {
    // Builds a zip that carries the backup comment but holds an export record under a .mve name,
    // so restore must look past the comment to refuse it.
    test::WriteWhole(data + "out/Morvelandium.dat", "records");
    ZipWriter zip;
    std::string error;
    ASSERT_EQ(zip.Create(data + "out/export.mve", error), 0);
    ASSERT_EQ(zip.AddFile(data + "out/Morvelandium.dat", "Morvelandium.dat", error), 0);
    ASSERT_EQ(zip.CloseWithBackupComment(error), 0);
    BackupFileDialog dialog(BackupFileDialog::Kind::Restore);
    dialog.show();
    EXPECT_EQ(dialog.NameEdit()->text().toStdString(), data + "backups/FromDialog.mvb");
    dialog.NameEdit()->setText(QString::fromStdString(data + "out/export.mve"));
    Button(&dialog, "button1")->click();
    EXPECT_TRUE(dialog.Idle());
    EXPECT_EQ(boxes.Boxes().back().text, "The selected file is not a valid Morvelandium Backup File.");
    EXPECT_EQ(boxes.Boxes().back().title, "Invalid Backup");
  }
}

TEST_F(BackupDialogs, TheDebugFileDialogAsksBeforeReplacingAndRemembersTheName) {
  BackupFileDialog dialog(BackupFileDialog::Kind::DebugFile);
  dialog.show();
  EXPECT_EQ(dialog.NameEdit()->text().toStdString(), data + "DebugFile.dbg");
  test::WriteWhole(data + "DebugFile.dbg", "an older one");
  // The first click is declined: the dialog stays visible and the older file keeps its content;
  // the Yes below then replaces it and closes the dialog.
  boxes.Answer(IDNO);
  Button(&dialog, "button1")->click();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(boxes.Boxes().back().title, "Confirm Replace");
  EXPECT_EQ(test::ReadWhole(data + "DebugFile.dbg"), "an older one");

  boxes.Answer(IDYES);
  Button(&dialog, "button1")->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(boxes.Boxes().back().text, "The Debug File has been created successfully.");
  EXPECT_EQ(test::RunCommand("unzip -tq " + test::Quoted(data + "DebugFile.dbg")).status, 0);
  std::string remembered;
  ASSERT_EQ(GetSettingString(&SystemDb, SETTING_DEBUG_FILE, 0, &remembered), 0);
  EXPECT_EQ(remembered, data + "DebugFile.dbg");
}

}  // namespace
}  // namespace mv
