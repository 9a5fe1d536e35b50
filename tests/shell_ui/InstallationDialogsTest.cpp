// The installation dialogs over a real base data folder: an installation is created from the
// template and selected; one in use is refused; renaming the default moves its marker.
#include "shell/ui/InstallationDialogs.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <cstdlib>
#include <filesystem>

#include "core/AppState.h"
#include "core/Folders.h"
#include "core/MessageBox.h"
#include "shell/InstanceLock.h"
#include "shell/ProgramEntry.h"
#include "support/QtModalDriver.h"
#include "support/InstallationBase.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// Each test starts with a base folder holding one installation, Main, copied from the template and
// named as the default in the common ini.
class InstallationDialogs : public test::InstallationBase {
 protected:
  void SetUp() override {
    InstallationBase::SetUp();
    ASSERT_EQ(EnsureBaseData(), 0);
    fs::copy(base_ + "Common/BaseData", base_ + "Main", fs::copy_options::recursive);
    EXPECT_EQ(WriteCommonIniValue("Morvelandium", "DefaultInstall", "Main"), 0);
  }
  static std::vector<std::string> Names(SelectDataFolderDialog& dialog) { return dialog.Names(); }
  // Reads the item's Qt::UserRole value; the tests expect 1 on the default installation and 0 on
  // the others.
  static int DefaultMark(SelectDataFolderDialog& dialog, int row) {
    return dialog.List()->item(row)->data(Qt::UserRole).toInt();
  }
};

TEST_F(InstallationDialogs, CreatesAnInstallationFromTheTemplateAndSelectsIt) {
  SelectDataFolderDialog dialog;
  dialog.show();
  EXPECT_EQ(dialog.objectName(), "select-installation");
  EXPECT_EQ(dialog.windowTitle(), "Select Morvelandium Data Folder");
  ASSERT_EQ(Names(dialog), std::vector<std::string>{"Main"});
  EXPECT_EQ(DefaultMark(dialog, 0), 1);

  // The callback must be registered before OnNew, because OnNew blocks on the modal Create dialog
  // until the callback clicks OK.
  test::WhenModalShown([](QWidget* widget) {
    auto* create = qobject_cast<CreateDataFolderDialog*>(widget);
    ASSERT_NE(create, nullptr);
    EXPECT_TRUE(create->findChild<QRadioButton*>("modeNew")->isChecked());
    EXPECT_FALSE(create->findChild<QLineEdit*>("movePath")->isEnabled());
    auto* name = create->findChild<QLineEdit*>("name");
    // Names are limited to 25 characters.
    EXPECT_EQ(name->maxLength(), 25);
    // The trailing space is typed on purpose; the list then shows "Trading 2", without it.
    name->setText("Trading 2 ");
    create->findChild<QPushButton*>("ok")->click();
  });
  dialog.OnNew();
  EXPECT_EQ(Names(dialog), (std::vector<std::string>{"Main", "Trading 2"}));
  EXPECT_EQ(dialog.SelectedName(), "Trading 2");
  EXPECT_EQ(IsDataFolder(base_ + "Trading 2/"), 1);
  // The new folder gets the template's contents, down to results/Default/que.dbf.
  EXPECT_TRUE(fs::exists(base_ + "Trading 2/results/Default/que.dbf"));

  dialog.findChild<QPushButton*>("select")->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(InstallationName, "Trading 2");
}

TEST_F(InstallationDialogs, AnInstallationInUseCannotBeSelectedOrRemoved) {
  fs::copy(base_ + "Main", base_ + "Busy", fs::copy_options::recursive);
  // Holding the instance locks for Busy makes it count as in use for the dialog.
  ASSERT_EQ(TakeInstanceLocks("Busy"), 0);
  SelectDataFolderDialog dialog;
  dialog.show();
  // The names are listed in sorted order, so Busy comes before Main at row 0.
  dialog.List()->setCurrentRow(0);
  ASSERT_EQ(dialog.SelectedName(), "Busy");

  test::RecordingMessageBox boxes;
  // The answers are used in order: OK for the in-use box from OnSelect, Yes for Confirm Delete,
  // and OK for the refusal that follows.
  boxes.Answer(IDOK);
  boxes.Answer(IDYES);
  boxes.Answer(IDOK);
  dialog.OnSelect();
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  dialog.OnRemove();
  ASSERT_EQ(boxes.Count(), 3u);
  EXPECT_EQ(boxes.Boxes()[0].title, "Installation in Use");
  EXPECT_EQ(boxes.Boxes()[1].title, "Confirm Delete");
  EXPECT_EQ(boxes.Boxes()[1].flags, MB_YESNOCANCEL | MB_ICONQUESTION);
  EXPECT_EQ(boxes.Boxes()[2].text, "The selected installation is currently in use and cannot be removed.");
  // The refused remove leaves Busy's files on disk.
  EXPECT_TRUE(fs::exists(base_ + "Busy/system/cfg.dbf"));
  EXPECT_EQ(Names(dialog), (std::vector<std::string>{"Busy", "Main"}));

  // Once free it goes, and the selection stays at its place.
  ReleaseInstanceLocks();
  // With the locks released, the same Yes answer now lets the folder be deleted.
  boxes.Answer(IDYES);
  dialog.OnRemove();
  EXPECT_FALSE(fs::exists(base_ + "Busy"));
  EXPECT_EQ(Names(dialog), std::vector<std::string>{"Main"});
  // Main moves up to row 0, which is where the selection already was.
  EXPECT_EQ(dialog.SelectedName(), "Main");
  // The last one stays.
  boxes.Answer(IDOK);
  dialog.OnRemove();
  EXPECT_EQ(boxes.Boxes().back().text, "Removing the last installation is not allowed.");
  EXPECT_TRUE(fs::exists(base_ + "Main"));
}

TEST_F(InstallationDialogs, RenamingTheDefaultMovesItsMarkerAndSetDefaultMovesItBack) {
  // Names sort as Main, Other, so row 0 is Main, the default.
  fs::copy(base_ + "Main", base_ + "Other", fs::copy_options::recursive);
  SelectDataFolderDialog dialog;
  dialog.show();
  dialog.List()->setCurrentRow(0);
  ASSERT_EQ(dialog.SelectedName(), "Main");
  test::WhenModalShown([](QWidget* widget) {
    auto* rename = qobject_cast<RenameDataFolderDialog*>(widget);
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->findChild<QLineEdit*>("oldName")->text(), "Main");
    rename->findChild<QLineEdit*>("newName")->setText("Trading");
    rename->findChild<QPushButton*>("ok")->click();
  });
  dialog.OnRename();
  EXPECT_EQ(Names(dialog), (std::vector<std::string>{"Other", "Trading"}));
  EXPECT_EQ(dialog.SelectedName(), "Trading");
  // After the rename the list reads Other, Trading, and the default marker has moved with Main to
  // Trading at row 1.
  EXPECT_EQ(DefaultMark(dialog, 0), 0);
  EXPECT_EQ(DefaultMark(dialog, 1), 1);
  EXPECT_EQ(ReadCommonIniValue("Morvelandium", "DefaultInstall"), "Trading");
  // The rename moves the installation's files along with its name.
  EXPECT_TRUE(fs::exists(base_ + "Trading/system/cfg.dbf"));

  // Row 0 is now Other, and Set Default moves both the list marker and the ini value to it.
  dialog.List()->setCurrentRow(0);
  dialog.OnSetDefault();
  EXPECT_EQ(DefaultMark(dialog, 0), 1);
  EXPECT_EQ(DefaultMark(dialog, 1), 0);
  EXPECT_EQ(ReadCommonIniValue("Morvelandium", "DefaultInstall"), "Other");
}

}  // namespace
}  // namespace mv
