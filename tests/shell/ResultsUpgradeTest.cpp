// The Results Database conversion over real folders of older layouts: the qualifying databases
// are converted row by row into today's layout (read back by the independent reader), the
// newest layout's fields computed, the others left alone; Cancel, failed moves and a killed
// process all leave the old table whole.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>

#include "UpgradeTestSupport.h"
#include "core/AppState.h"
#include "core/DataTableHooks.h"
#include "core/Folders.h"
#include "db/Settings.h"
#include "db/TableOpen.h"
#include "shell/ResultsUpgrade.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// Counts the fields of a folder's itr table: 85 marks the old layout used here, 118 today's.
int ItrFields(const std::string& folder) { return test::TableFieldCount(folder + "itr.dbf"); }

class ResultsUpgrade : public ::testing::Test {
 protected:
  // Each test gets its own results folder and a backup hook that succeeds; TearDown undoes each
  // step in reverse, clearing the move seam first.
  void SetUp() override {
    StartTableEngine();
    savedResults_ = ResultsPath;
    ResultsPath = folder_.Path() + "results/";
    fs::create_directories(ResultsPath);
    // A backup routine that writes its file, as the backup of the data folder does.
    savedHooks_ = GetDataTableHooks();
    DataTableHooks hooks = savedHooks_;
    hooks.backup = [](BackupRequest& request) {
      // The hook writes one file at the requested backup path, which the first conversion test
      // finds as the single entry of the backups folder.
      std::ofstream(request.backupFile) << "backup of " << request.dataFolder;
      request.message = "Backup Complete";
    };
    SetDataTableHooks(hooks);
  }
  void TearDown() override {
    SetResultsUpgradeMoveForTesting(nullptr);
    SetDataTableHooks(savedHooks_);
    EndTableEngine();
    ResultsPath = savedResults_;
  }

  // A complete Results Database whose itr has the first `fields` fields of today's layout and
  // `rows` rows (ident 1.., a memo, eff_avg_1 and sh_avg_1 where the layout has them).
  std::string MakeDatabase(const std::string& name, int fields, int rows, const char* side = "L") {
    // Only itr is made with a chosen number of fields; cfg and que come from CreateCatalogueTable.
    const std::string folder = ResultsPath + name + "/";
    fs::create_directories(folder);
    EXPECT_EQ(CreateCatalogueTable(folder + "cfg.dbf", TABLE_CFG), 0);
    EXPECT_EQ(CreateCatalogueTable(folder + "que.dbf", TABLE_QUE), 0);
    const std::string itr = test::MakeOldTable(folder, TABLE_ITR, fields);
    xbase::CODE4& code = TableEngineContext();
    xbase::DATA4* data = xbase::d4open(&code, itr.c_str());
    // A table that fails to open fails the test and skips both the rows and the close.
    EXPECT_NE(data, nullptr);
    // Row i gets ident i, str_ident 1000 + i and the memo "close > mov(close, i)", so row 25 reads
    // back as 25, 1025 and "close > mov(close, 25)".
    for (int i = 1; data && i <= rows; ++i) {
      EXPECT_EQ(xbase::d4appendStart(data, 0), 0);
      EXPECT_EQ(xbase::f4assignLong(xbase::d4field(data, "ident"), i), 0);
      EXPECT_EQ(xbase::f4assignLong(xbase::d4field(data, "str_ident"), 1000 + i), 0);
      EXPECT_EQ(xbase::f4memoAssign(xbase::d4field(data, "entry_stri"),
                                    ("close > mov(close, " + std::to_string(i) + ")").c_str()),
                0);
      EXPECT_EQ(xbase::f4assignDouble(xbase::d4field(data, "eff_avg_1"), 1.5), 0);
      EXPECT_EQ(xbase::f4assignDouble(xbase::d4field(data, "eff_avg_20"), 20.5), 0);
      // d4field gives null for a field the layout lacks, so the short averages and the side are
      // written only where they exist.
      if (xbase::FIELD4* f = xbase::d4field(data, "sh_avg_1")) {
        EXPECT_EQ(xbase::f4assignDouble(f, -2.5), 0);
      }
      if (xbase::FIELD4* f = xbase::d4field(data, "sh_avg_20")) {
        EXPECT_EQ(xbase::f4assignDouble(f, -3.5), 0);
      }
      if (xbase::FIELD4* f = xbase::d4field(data, "ls")) {
        EXPECT_EQ(xbase::f4assign(f, side), 0);
      }
      EXPECT_EQ(xbase::d4append(data), 0);
    }
    if (data) {
      EXPECT_EQ(xbase::d4close(data), 0);
    }
    return folder;
  }

  test::TestDataFolder folder_;
  test::EventCapture events_;
  std::string savedResults_;
  DataTableHooks savedHooks_;
};

// Ticks the dialog logic until Tick returns 0 or more, which is its result, waiting between ticks
// while the upgrade thread runs.
std::vector<std::string> Statuses(ResultsUpgradeDialogLogic& logic, int* result) {
  logic.Start();
  for (;;) {
    *result = logic.Tick();
    if (*result >= 0) break;
    logic.WaitForEnd(1);
  }
  // The thread's own record of its texts, and the text the window shows last.
  std::vector<std::string> steps = logic.Current().steps;
  const std::string last = logic.Current().status;
  // The last shown status is appended only when the thread's steps do not already end with it, so
  // it is never counted twice.
  if (steps.empty() || steps.back() != last) steps.push_back(last);
  return steps;
}

// Each variant takes one field count and not the next: V2 takes 85 and not 87, V2b the reverse,
// and V3 takes 117 and not the current 118. V2b shares the Version 2 backup text.
TEST(ResultsUpgradeVariants, SelectTheirLayouts) {
  const struct {
    ResultsUpgradeVariant variant;
    int yes, no;
    const char* backup;
  } cases[] = {{ResultsUpgradeVariant::V1, 74, 75, "Backing Up Version 1 Files . . ."},
               {ResultsUpgradeVariant::V2, 85, 87, "Backing Up Version 2 Files . . ."},
               {ResultsUpgradeVariant::V2b, 87, 85, "Backing Up Version 2 Files . . ."},
               {ResultsUpgradeVariant::V3, 117, 118, "Backing Up Version 3 Files . . ."}};
  for (const auto& c : cases) {
    EXPECT_TRUE(QualifiesForUpgrade(c.variant, c.yes));
    EXPECT_FALSE(QualifiesForUpgrade(c.variant, c.no));
    EXPECT_STREQ(BackupStepText(c.variant), c.backup);
  }
}

TEST_F(ResultsUpgrade, AnOldDatabaseIsConvertedAndACurrentOneLeftAlone) {
  // 25 rows in the 85-field layout against 3 rows already in today's 118.
  const std::string old = MakeDatabase("A_old", 85, 25);
  const std::string current = MakeDatabase("B_current", 118, 3);
  const std::string before = test::ReadWithPython(current + "itr.dbf").output;
  int result = -1;
  ResultsUpgradeDialogLogic logic(ResultsUpgradeVariant::V2);
  const std::vector<std::string> statuses = Statuses(logic, &result);
  EXPECT_EQ(result, 0);
  const std::set<std::string> unique(statuses.begin(), statuses.end());
  EXPECT_TRUE(unique.count("Backing Up Version 2 Files . . ."));
  // Only the qualifying database is counted, so the progress reads 1 of 1 and appears once.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Processing Results Database 1 of 1 . . ."), 1);
  EXPECT_FALSE(unique.count("Processing Results Database 2 of 2 . . ."));
  EXPECT_EQ(logic.Current().percent, "100%");

  const test::ReadBack back = test::ReadWithPython(old + "itr.dbf");
  ASSERT_TRUE(back.ok) << back.output.substr(0, 300);
  EXPECT_EQ(back.fields, test::CatalogueLayout(TABLE_ITR, 118));
  ASSERT_EQ(back.rows.size(), 25u);
  EXPECT_EQ(back.rows[24].at("IDENT"), "25");
  EXPECT_EQ(back.rows[24].at("STR_IDENT"), "1025");
  EXPECT_EQ(back.rows[24].at("ENTRY_STRI"), "close > mov(close, 25)");
  EXPECT_EQ(back.rows[24].at("PORTAPR1"), "0");  // only the newest upgrade computes them
  // The current database reads back byte for byte as before.
  EXPECT_EQ(test::ReadWithPython(current + "itr.dbf").output, before);
  for (const char* left : {"itr_save.dbf", "itr_save.cdx", "itr_save.fpt", "temp"}) {
    EXPECT_FALSE(fs::exists(old + left)) << left;
  }
  // A backup was made first, and a second run finds nothing to do.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_.Path() + "backups"), fs::directory_iterator()), 1);
  // Neither version finds a database left to convert, and both return 0.
  EXPECT_EQ(RunResultsUpgradeV2(nullptr), 0);
  EXPECT_EQ(RunResultsUpgradeV3(nullptr), 0);
}

// Two databases of 100 fields, one long ("L") and one short ("S"), are converted by the newest
// upgrade.
TEST_F(ResultsUpgrade, TheNewestUpgradeComputesThePortfolioReturnsAndTradeSettings) {
  const std::string longs = MakeDatabase("A_long", 100, 2, "L");
  const std::string shorts = MakeDatabase("B_short", 100, 2, "S");
  for (const std::string& folder : {longs, shorts}) {
    TableHandle db;
    db.folder = folder;
    const char* values[] = {"1", "1000", "25000", "7.5", "8.25", "0.02", "0.5"};
    // Settings 67 to 73 get the seven values in order.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(PutSettingString(&db, 67 + i, 0, values[i]), 0);
  }
  test::RecordingMessageBox boxes;
  EXPECT_EQ(RunResultsUpgradeV3(nullptr), 0);
  // The conversion asks nothing.
  EXPECT_EQ(boxes.Count(), 0u);
  const test::ReadBack l = test::ReadWithPython(longs + "itr.dbf");
  const test::ReadBack s = test::ReadWithPython(shorts + "itr.dbf");
  ASSERT_EQ(l.rows.size(), 2u) << l.output.substr(0, 300);
  ASSERT_EQ(s.rows.size(), 2u) << s.output.substr(0, 300);
  // PORTAPR is taken from the long averages for a long system and from the short averages for a
  // short one: 1.5 and 20.5 against -2.5 and -3.5.
  EXPECT_EQ(l.rows[0].at("PORTAPR1"), "1.5");
  EXPECT_EQ(l.rows[0].at("PORTAPR20"), "20.5");
  EXPECT_EQ(s.rows[0].at("PORTAPR1"), "-2.5");
  EXPECT_EQ(s.rows[0].at("PORTAPR20"), "-3.5");
  EXPECT_EQ(l.rows[1].at("MAINTEQTY"), "1");
  EXPECT_EQ(l.rows[1].at("EQUITYAMT"), "25000");  // 69, as 67 is set
  EXPECT_EQ(l.rows[1].at("ENTRYCOMM"), "7.5");
  EXPECT_EQ(l.rows[1].at("EXITCOMM"), "8.25");
  EXPECT_EQ(l.rows[1].at("SPREADSIZE"), "0.02");
  EXPECT_EQ(l.rows[1].at("SLIPPAGE"), "0.5");
}

TEST_F(ResultsUpgrade, CancelDuringTheSecondDatabaseKeepsItsOldTableAndTheFirstConverted) {
  const std::string first = MakeDatabase("A", 85, 5);
  const std::string second = MakeDatabase("B", 85, 5);
  const std::string third = MakeDatabase("C", 85, 5);
  const std::string secondBefore = test::ReadWithPython(second + "itr.dbf").output;
  test::RecordingMessageBox boxes;
  // The confirmation of the cancel is answered Yes.
  boxes.Answer(IDYES);  // "Confirm Cancel"
  ResultsUpgradeDialogLogic logic(ResultsUpgradeVariant::V2);
  // The user presses Cancel as the first database's last file moves in.
  SetResultsUpgradeMoveForTesting([&](const std::string& from, const std::string& to) {
    // The seam still performs the real rename and only adds the cancel.
    const bool moved = std::rename(from.c_str(), to.c_str()) == 0;
    if (to == first + "itr.fpt") logic.Cancel();
    return moved;
  });
  int result = -1;
  const std::vector<std::string> statuses = Statuses(logic, &result);
  EXPECT_EQ(result, 1);
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].title, "Confirm Cancel");
  EXPECT_EQ(boxes.Boxes()[0].text,
            "You will not be able to use Morvelandium until the Database Upgrade has completed.  Are you sure you "
            "want to Cancel?");
  EXPECT_EQ(statuses.back(), "Cancelling . . .");
  // The first database finishes its swap although the cancel came during it, and the second and
  // third are never touched.
  EXPECT_EQ(ItrFields(first), 118);
  EXPECT_EQ(ItrFields(second), 85);
  EXPECT_EQ(ItrFields(third), 85);
  EXPECT_EQ(test::ReadWithPython(second + "itr.dbf").output, secondBefore);
  for (const std::string& folder : {first, second, third}) EXPECT_FALSE(fs::exists(folder + "temp")) << folder;
}

TEST_F(ResultsUpgrade, AFailedBackupAsksAndNoEndsWithNothingChanged) {
  // Without a backup hook the backup fails and the user is asked whether to go on.
  DataTableHooks hooks = GetDataTableHooks();
  hooks.backup = nullptr;
  SetDataTableHooks(hooks);
  const std::string folder = MakeDatabase("A", 85, 3);
  const std::string before = test::ReadWithPython(folder + "itr.dbf").output;
  {
    test::RecordingMessageBox boxes;
    boxes.Answer(IDNO);
    // No ends the upgrade with 1 and the table unchanged; Yes then converts without a backup.
    EXPECT_EQ(RunResultsUpgradeV2(nullptr), 1);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, "Backup Failed");
    EXPECT_NE(boxes.Boxes()[0].text.find("Backup Failed: the backup is not available"), std::string::npos);
    EXPECT_EQ(test::ReadWithPython(folder + "itr.dbf").output, before);
  }
  test::RecordingMessageBox boxes;
  boxes.Answer(IDYES);
  EXPECT_EQ(RunResultsUpgradeV2(nullptr), 0);
  EXPECT_EQ(ItrFields(folder), 118);
}

// A real failure of the first move: a folder stands where the old index is to be kept.
TEST_F(ResultsUpgrade, AnIndexThatCannotBeMovedStopsTheUpgradeWithErrorOne) {
  const std::string folder = MakeDatabase("A", 85, 4);
  // The first move takes itr.cdx to itr_save.cdx, and renaming a file onto a folder that holds
  // something fails.
  fs::create_directories(folder + "itr_save.cdx/held");
  const std::string before = test::ReadWithPython(folder + "itr.dbf").output;
  test::RecordingMessageBox boxes;
  EXPECT_EQ(RunResultsUpgradeV2(nullptr), 1);
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].title, "Upgrade Error");
  // The message names the step in brackets and the file that could not be moved.
  EXPECT_EQ(boxes.Boxes()[0].text, "Error during table upgrade: Unable to unlock table for upgrade (1): " + folder +
                                       "itr.cdx\n\nThis error must be corrected and the upgrade must complete "
                                       "successfully before processing can continue.");
  EXPECT_EQ(test::ReadWithPython(folder + "itr.dbf").output, before);
  EXPECT_TRUE(fs::exists(folder + "itr.cdx"));
  EXPECT_FALSE(fs::exists(folder + "temp"));
}

// Each later move failing: the error names its step and the old table is back in place whole.
TEST_F(ResultsUpgrade, EveryFailedMovePutsTheOldFilesBack) {
  // The seam fails the move whose count equals `failing` and performs the others as real renames.
  for (int failing = 2; failing <= 6; ++failing) {
    SCOPED_TRACE(failing);
    const std::string folder = MakeDatabase("F" + std::to_string(failing), 85, 4);
    const std::string before = test::ReadWithPython(folder + "itr.dbf").output;
    int moves = 0;
    std::string failedTarget;
    SetResultsUpgradeMoveForTesting([&](const std::string& from, const std::string& to) {
      if (++moves == failing) {
        // The first three moves take the old files away and are named by their source; the last
        // three bring the new ones in and are named by their target.
        failedTarget = failing <= 3 ? from : to;
        return false;
      }
      std::remove(to.c_str());
      return std::rename(from.c_str(), to.c_str()) == 0;
    });
    test::RecordingMessageBox boxes;
    EXPECT_EQ(RunResultsUpgradeV2(nullptr), 1);
    SetResultsUpgradeMoveForTesting(nullptr);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("Unable to unlock table for upgrade (" + std::to_string(failing) +
                                         "): " + failedTarget),
              std::string::npos)
        << boxes.Boxes()[0].text;
    EXPECT_EQ(test::ReadWithPython(folder + "itr.dbf").output, before);
    for (const char* ext : {"dbf", "cdx", "fpt"}) {
      EXPECT_TRUE(fs::exists(folder + "itr." + ext)) << ext;
      EXPECT_FALSE(fs::exists(folder + "itr_save." + ext)) << ext;
    }
    EXPECT_FALSE(fs::exists(folder + "temp"));
    // The old table opens with its index.
    TableHandle db;
    db.folder = folder;
    // The old table still opens with its index and counts its 4 rows.
    EXPECT_EQ(CountRecords(&db, TABLE_ITR), 4);
    // The folder is removed so the next round's run finds only its own database to convert.
    fs::remove_all(folder);
  }
}

// A process killed at any point of a conversion leaves the old table whole (asked about again at
// the next start) or the new one complete, once the interrupted swap is put right.
TEST_F(ResultsUpgrade, AProcessKilledDuringAConversionLeavesTheOldDatabaseWhole) {
  // 6000 rows make the conversion long enough for kills from 5 ms to 800 ms after the start to
  // land at different points.
  constexpr int kRows = 6000;
  const std::string folder = MakeDatabase("A", 85, kRows);
  int oldSeen = 0;
  for (int delayMs : {5, 30, 80, 160, 300, 500, 800}) {
    SCOPED_TRACE(delayMs);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child runs the upgrade thread's body directly and leaves with _exit, so no test teardown
    // or exit handler runs in the copy of the test process.
    if (child == 0) {
      ResultsUpgradeJob job;
      job.variant = ResultsUpgradeVariant::V2;
      UpgradeResultsThread(&job);
      _exit(job.error ? 1 : 0);
    }
    usleep(static_cast<useconds_t>(delayMs) * 1000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // The parent restarts the table engine and puts right any interrupted swap, as a program start
    // would, before looking at the folder.
    RestartTableEngine();
    RecoverResultsUpgrades();
    const int fields = ItrFields(folder);
    // Whatever the moment of the kill, the table is whole in one layout or the other and has all
    // 6000 rows, with no temp folder or save files left.
    EXPECT_TRUE(fields == 85 || fields == 118) << fields;
    TableHandle db;
    db.folder = folder;
    EXPECT_EQ(CountRecords(&db, TABLE_ITR), kRows);
    EXPECT_FALSE(fs::exists(folder + "temp"));
    for (const char* ext : {"dbf", "cdx", "fpt"}) EXPECT_FALSE(fs::exists(folder + "itr_save." + ext)) << ext;
    // Once a round finds the table converted, later kills have nothing to interrupt.
    if (fields == 118) break;
    ++oldSeen;
    EXPECT_TRUE(QualifiesForUpgrade(ResultsUpgradeVariant::V3, fields));  // the next start asks again
  }
  // At least one kill came early enough to find the old table.
  EXPECT_GT(oldSeen, 0);
  const test::ReadBack back = test::ReadWithPython(folder + "itr.dbf");
  ASSERT_TRUE(back.ok) << back.output.substr(0, 300);
  EXPECT_EQ(back.rows.size(), static_cast<size_t>(kRows));
}

}  // namespace
}  // namespace mv
