// The Import Sectors dialog's choices: as the settings left them, OK's refusals, and the request
// that OK queues read back from the queue as the job runner reads it.
#include <gtest/gtest.h>

#include "SectorImportTestSupport.h"
#include "db/Settings.h"
#include "import/SectorImportChoices.h"
#include "jobs/ImportSchedulePages.h"
#include "jobs/JobRequestText.h"
#include "jobs/Schedules.h"

namespace mv::test {
namespace {

// Runs these tests with the shared sector fixture's setup and teardown, over a fresh system
// database.
class SectorChoicesTest : public SectorImportTest {};

TEST_F(SectorChoicesTest, TheSettingsOfTheLastRunComeBack) {
  // No sector setting is stored yet, so every choice here comes from unset values.
  SectorImportChoices fresh = LoadSectorImportChoices();
  EXPECT_EQ(fresh.source, SECTOR_SOURCE_TELECHART);  // an unset setting reads 0
  EXPECT_FALSE(fresh.keepExisting);
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_SECTOR_SOURCE, 0, 9), 0);  // no such source: the first entry
  // The fallback is the first entry of the source list, which is ASCII, not the TeleChart source
  // that 0 picks.
  EXPECT_EQ(LoadSectorImportChoices().source, SECTOR_SOURCE_ASCII);

  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_SECTOR_SOURCE, 0, SECTOR_SOURCE_METASTOCK), 0);
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_KEEP_SECTORS, 0, 1), 0);
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_SECTOR_WATCH_LISTS, 0, 1), 0);
  EXPECT_EQ(PutSettingString(&SystemDb, SETTING_LAST_SECTOR_FILE, 0, "dow.txt"), 0);
  // Folder rows are kept per owner: owner 0 is the dialog, owner 3 a schedule, and only owner 0's
  // rows are loaded.
  ASSERT_TRUE(WriteScheduleFolderRows(SETTING_SCHEDULE_SECTOR_FOLDERS, 0, {"/ms/a", "/ms/b"}).Passed());
  ASSERT_TRUE(WriteScheduleFolderRows(SETTING_SCHEDULE_SECTOR_FOLDERS, 3, {"/ms/scheduled"}).Passed());
  const SectorImportChoices loaded = LoadSectorImportChoices();
  EXPECT_EQ(loaded.source, SECTOR_SOURCE_METASTOCK);
  EXPECT_TRUE(loaded.keepExisting);
  EXPECT_TRUE(loaded.watchLists);
  EXPECT_EQ(loaded.sectorFile, "dow.txt");
  EXPECT_EQ(loaded.folders, (std::vector<std::string>{"/ms/a", "/ms/b"}));  // a schedule's rows are not the dialog's
}

TEST_F(SectorChoicesTest, OkRefusesMissingOrUnsafeNamesAndQueuesWhatItStores) {
  ImportSectorsJobRequest request;
  SectorImportChoices choices;
  choices.source = SECTOR_SOURCE_METASTOCK;
  // With no folders, a folder source is refused before any file name is looked at.
  EXPECT_EQ(AcceptSectorImportChoices(choices, &request).title, "No Directory Specified");
  choices.source = SECTOR_SOURCE_ASCII;
  // Empty and all-blank names both count as missing, and the check names the file combo as the
  // field to fix.
  for (const char* name : {"", "   "}) {
    choices.sectorFile = name;
    const DialogCheck check = AcceptSectorImportChoices(choices, &request);
    EXPECT_EQ(check.title, "No Sector File Specified") << name;
    EXPECT_EQ(check.field, kSectorFileCombo);
  }
  // Anything that is not a plain file name is refused: parent references and subfolders alike.
  for (const char* name : {"../secrets.txt", "sub/dow.txt", ".."}) {
    choices.sectorFile = name;
    EXPECT_EQ(AcceptSectorImportChoices(choices, &request).title, "Invalid File Name") << name;
  }
  // Each refusal returns before anything is stored, so the source setting still reads 0.
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_SECTOR_SOURCE, 0), 0);  // nothing stored by a refusal

  // Trailing blanks are trimmed before the name is stored and queued.
  choices.sectorFile = "dow.txt   ";
  choices.keepExisting = true;
  choices.watchLists = true;  // TeleChart 2007 only
  ASSERT_TRUE(AcceptSectorImportChoices(choices, &request).Passed());
  EXPECT_EQ(request.sectorFile, "dow.txt");
  // Watch lists are dropped from the request for this source even though the choice is set.
  EXPECT_EQ(request.watchLists, 0);
  std::string stored;
  GetSettingString(&SystemDb, SETTING_LAST_SECTOR_FILE, 0, &stored);
  EXPECT_EQ(stored, "dow.txt");
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_SECTOR_SOURCE, 0), SECTOR_SOURCE_ASCII);

  // The queued text gives the runner the same request.
  ASSERT_EQ(QueueImportSectorsJob(nullptr, request), 0);
  const std::vector<QueueRow> rows = ListQueueRecords();
  ASSERT_EQ(rows.size(), 1u);
  ImportSectorsJobRequest parsed;
  // Parsing the queued text must give back an equal request, so the runner sees what OK built.
  ASSERT_EQ(ParseImportSectorsJobParams(rows[0].job.string, parsed), 0);
  EXPECT_EQ(parsed, request);
  EXPECT_EQ(parsed.keepExisting, 1);

  // TeleChart keeps the watch-lists choice and sends no file name.
  choices.source = SECTOR_SOURCE_TELECHART;
  ASSERT_TRUE(AcceptSectorImportChoices(choices, &request).Passed());
  EXPECT_EQ(request.watchLists, 1);
  EXPECT_EQ(request.sectorFile, "");
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_SECTOR_WATCH_LISTS, 0), 1);
}

}  // namespace
}  // namespace mv::test
