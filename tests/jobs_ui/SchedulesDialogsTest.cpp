// The Schedules dialogs offscreen: a Command Line schedule added through the Setup dialog (after
// a refused OK), submitted into the real queue with the Processor shown, updated, deleted, and
// scheduling switched off when the listing closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>

#include "jobs/JobRequestText.h"
#include "jobs/SchedulesFixture.h"
#include "jobs/ui/SchedulesDialogs.h"

namespace mv::test {
namespace {

class SchedulesDialogsTest : public SchedulesTest {
 protected:
  // Clicks the listing's button; `inSetup` then works the Setup dialog it opens.
  static void Click(SchedulesListingDialog& listing, const char* name,
                    std::function<void(ScheduleSetupDialog&)> inSetup = {}) {
    if (inSetup) {
      QTimer::singleShot(0, &listing, [&listing, inSetup] {
        auto* setup = listing.findChild<ScheduleSetupDialog*>();
        ASSERT_NE(setup, nullptr);
        inSetup(*setup);
        if (setup->isVisible()) setup->reject();
      });
    }
    auto* button = listing.findChild<QPushButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
    QApplication::processEvents();
  }
  RecordingMessageBox boxes_;
};

TEST_F(SchedulesDialogsTest, AddSubmitUpdateDeleteAndSwitchSchedulingOff) {
  SchedulingEnabled = 1;
  ASSERT_EQ(StartScheduler(), 0);
  QMdiArea mdi;
  SchedulesListingDialog listing(nullptr, &mdi);
  EXPECT_TRUE(listing.enabledRadio->isChecked());
  EXPECT_EQ(listing.list->count(), 0);

  Click(listing, "addButton", [this](ScheduleSetupDialog& setup) {
    // A new schedule: Monday to Friday, Command Line selected by its value, its page shown.
    EXPECT_EQ(setup.typeCombo->currentData().toInt(), SCHEDULE_COMMAND_LINE);
    EXPECT_TRUE(setup.dayBoxes[0]->isChecked() && setup.dayBoxes[4]->isChecked());
    EXPECT_FALSE(setup.dayBoxes[5]->isChecked() || setup.dayBoxes[6]->isChecked());
    ASSERT_NE(setup.page, nullptr);
    setup.nameEdit->setText("Fetch");
    setup.accept();  // no command yet: refused, the dialog stays
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].title, "Missing Commandline");
    EXPECT_TRUE(ReadSchedules().empty());
    auto* command = setup.page->findChild<QLineEdit*>("commandEdit");
    ASSERT_NE(command, nullptr);
    command->setText("/usr/bin/fetch \"two words\"");
    setup.accept();
  });
  ASSERT_EQ(listing.list->count(), 1);
  ASSERT_EQ(ReadSchedules().size(), 1u);
  const Schedule added = ReadSchedules()[0];
  EXPECT_STREQ(added.name, "Fetch");
  EXPECT_EQ(added.days, 0x1F);
  EXPECT_STREQ(added.settings, "/usr/bin/fetch \"two words\"\t0\t15\t0\t0\t0\t60\t0\t15\t10\t");
  EXPECT_EQ(listing.list->currentRow(), 0);

  // Submit queues the job at once and shows the Processor.
  boxes_.Answer(IDYES);
  Click(listing, "submitButton");
  const std::vector<QueueJob> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].type, JOB_COMMANDLINE);
  EXPECT_EQ(records[0].priority, 15);
  CommandlineJobRequest request;
  ASSERT_EQ(ParseCommandlineJobParams(records[0].string, request), 0);
  EXPECT_EQ(request.commandLine, "/usr/bin/fetch \"two words\"");
  ASSERT_EQ(mdi.subWindowList().size(), 1);
  EXPECT_EQ(mdi.subWindowList()[0]->windowTitle(), "Processor");

  // Update: the name cannot change; the row keeps its ident.
  Click(listing, "updateButton", [](ScheduleSetupDialog& setup) {
    EXPECT_FALSE(setup.nameEdit->isEnabled());
    setup.disableBox->setChecked(true);
    setup.accept();
  });
  ASSERT_EQ(ReadSchedules().size(), 1u);
  EXPECT_EQ(ReadSchedules()[0].disable, 1);
  EXPECT_EQ(ReadSchedules()[0].ident, added.ident);

  // Delete asks first.
  boxes_.Answer(IDNO);
  Click(listing, "deleteButton");
  EXPECT_EQ(ReadSchedules().size(), 1u);
  boxes_.Answer(IDYES);
  Click(listing, "deleteButton");
  EXPECT_TRUE(ReadSchedules().empty());
  EXPECT_EQ(listing.list->count(), 0);
  // Without a row the commands only say so.
  Click(listing, "submitButton");
  EXPECT_EQ(boxes_.Boxes().back().title, "No Items");

  // "Scheduling is Disabled" stores "0" and stops the scheduler when the listing closes.
  listing.disabledRadio->setChecked(true);
  Click(listing, "closeButton");
  EXPECT_EQ(SettingText(SETTING_SCHEDULING_ENABLED), "0");
  EXPECT_EQ(SchedulingEnabled, 0);
  EXPECT_FALSE(SchedulerRunning());
  for (QMdiSubWindow* sub : mdi.subWindowList()) sub->close();
}

}  // namespace
}  // namespace mv::test
