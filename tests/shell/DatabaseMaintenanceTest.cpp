// Pack Tables and Rebuild Indexes over the real databases of a data folder: the tables in their
// order with the status lines, deleted records gone as an independent reader sees them, a
// cancel that leaves the rest untouched, and the counts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ExternalTool.h"
#include "core/Folders.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/SystemRecords.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "db/TableRows.h"
#include "shell/DatabaseMaintenance.h"
#include "shell/ProgramServices.h"
#include "shell/Startup.h"
#include "support/TestDataFolder.h"

namespace mv {
namespace {

// A status box that records every first and second line a pass sets and may cancel the pass.
class RecordingStatus {
 public:
  // Installs three handlers in place of the current set. The first gives each shown dialog a
  // placeholder window and returns 0. The second records the lines of each update. The third
  // ignores the close. The returned previous set is kept for the destructor.
  RecordingStatus() {
    previous_ = SetStatusDialogHandler({[](StatusRequest& r) {
                                          r.window = std::make_shared<int>(0);
                                          return 0;
                                        },
                                        [this](StatusRequest& r) {
                                          // An update with an empty first line is skipped. A new
                                          // entry starts only when the first line changes, so
                                          // repeated updates for one table collapse into one
                                          // entry. For example, two updates announcing table 3
                                          // with different paths leave one entry holding the later
                                          // path.
                                          const std::string first = r.Line(0);
                                          if (first.empty()) return;
                                          if (firsts.empty() || firsts.back() != first) {
                                            firsts.push_back(first);
                                            seconds.push_back({});
                                          }
                                          seconds.back() = r.Line(1);
                                          // The cancel flag is raised inside the very update that
                                          // announces the matching first line, so the pass sees it
                                          // only after that announcement.
                                          if (!cancelAt.empty() && cancelAt == first) r.cancelled = 1;
                                        },
                                        [](StatusRequest&) {}});
  }
  // Puts back the handlers saved by the constructor, so later tests never reach this recorder.
  ~RecordingStatus() { SetStatusDialogHandler(previous_); }
  // The two vectors always grow together: seconds[i] is the last second line set while firsts[i]
  // was current.
  std::vector<std::string> firsts, seconds;
  // Left empty, the recorder never cancels.
  std::string cancelAt;

 private:
  StatusDialogHandler previous_;
};

class DatabaseMaintenanceTest : public ::testing::Test {
 protected:
  // Writes strategies with idents 1 to 10, then deletes the even ones 2, 4, 6 and 8. That leaves
  // 10 records with 4 marked deleted, which a pack should turn into 6 and 0.
  void SetUp() override {
    InstallProgramServices();
    ASSERT_EQ(OpenProgramDatabases(), 0);
    // The guard holds the database lock through every insert and delete and releases it when SetUp
    // returns.
    DatabaseLockGuard lock;
    LocalTableHandle system(&SystemDb);
    for (int32_t i = 1; i <= 10; ++i) {
      StrategySetup s{};
      s.ident = i;
      std::snprintf(s.name, sizeof s.name, "Strategy %d", i);
      ASSERT_EQ(cbinsert(nullptr, &system.handle, &s, nullptr), 0);
    }
    for (int32_t i : {2, 4, 6, 8}) {
      StrategySetup s{};
      s.ident = i;
      ASSERT_EQ(cbdelete(nullptr, &system.handle, &s, 1, nullptr), 0);
    }
  }
  // Each test ends with a shutdown, so the next SetUp opens the databases afresh.
  void TearDown() override { ShutDownProgram(); }

  // Matches the label exactly. A label that no row carries yields a value-initialized count, so a
  // misspelled label shows up as zero totals rather than as an error.
  static MaintenanceCount Count(const char* label) {
    for (const MaintenanceCount& c : CountMaintenanceTables())
      if (std::string(c.label) == label) return c;
    return {};
  }
  // Records and deleted records of a table file as python3-dbf reads it.
  static std::string Independent(TableHandle* db, TableType type) {
    // The path comes from the program, but the counting is done by a separate Python process with
    // the dbf module. The result does not depend on the program's own table code. The output is
    // "records deleted" followed by a newline.
    std::string path;
    EXPECT_EQ(BuildTablePath(db, type, &path), 0);
    const auto r = xbase::test::RunTool(
        {"/usr/bin/python3", "-c",
         "import sys, dbf\nt = dbf.Table(sys.argv[1])\nt.open(dbf.READ_ONLY)\n"
         "print(len(t), sum(1 for r in t if dbf.is_deleted(r)))",
         path});
    // On a non-zero exit the tool's output is printed to explain the failure.
    EXPECT_EQ(r.status, 0) << r.output;
    return r.output;
  }

  test::TestDataFolder folder_;
};

TEST_F(DatabaseMaintenanceTest, PackTablesGoesThroughTheFortyFiveTablesAndRemovesDeletedRecords) {
  EXPECT_EQ(Count("Strategies:").total, 10);
  EXPECT_EQ(Count("Strategies:").deleted, 4);
  // The state SetUp left: 10 records, 4 of them deleted.
  EXPECT_EQ(Independent(&SystemDb, TABLE_STR), "10 4\n");

  RecordingStatus status;
  StatusRequest request;
  // The dialog is shown first so the pass has a request with a window to update.
  ASSERT_EQ(ShowStatusDialog(request), 0);
  const MaintenanceOutcome outcome = RunMaintenancePass(MaintenancePass::Pack, &request);
  EXPECT_FALSE(outcome.cancelled);
  EXPECT_EQ(outcome.processed, 45);
  EXPECT_EQ(outcome.failed, 0);
  // One entry per table means every table was announced once, under its own first line, in order.
  ASSERT_EQ(status.firsts.size(), 45u);
  for (int n = 1; n <= 45; ++n)
    EXPECT_EQ(status.firsts[n - 1], "Packing Table " + std::to_string(n) + " of 45...");
  // These pin both ends of the order. No second line of a pack may name emb.dbf, the one table
  // that only the 46-table reindex pass visits.
  EXPECT_EQ(status.seconds.front(), ".../Main/system/cfg.dbf");
  EXPECT_EQ(status.seconds.back().substr(status.seconds.back().size() - 7), "que.dbf");
  for (const std::string& path : status.seconds) EXPECT_EQ(path.find("emb.dbf"), std::string::npos);
  EXPECT_EQ(request.Line(2), "Please Wait.");

  // The outside reader and the program's own counts must agree that the four deleted records are
  // gone.
  EXPECT_EQ(Independent(&SystemDb, TABLE_STR), "6 0\n");
  EXPECT_EQ(Count("Strategies:").total, 6);
  EXPECT_EQ(Count("Strategies:").deleted, 0);
}

TEST_F(DatabaseMaintenanceTest, ACancelAfterTheFirstTableLeavesTheRestUntouched) {
  RecordingStatus status;
  status.cancelAt = "Packing Table 2 of 45...";
  StatusRequest request;
  ASSERT_EQ(ShowStatusDialog(request), 0);
  // The flag is set while table 2 is announced: table 2 is still done, none after it.
  const MaintenanceOutcome outcome = RunMaintenancePass(MaintenancePass::Pack, &request);
  EXPECT_TRUE(outcome.cancelled);
  // The table being announced when the flag was set is still counted, hence 2 rather than 1. The
  // strategies table is expected to come later, so it still holds its four deleted records.
  EXPECT_EQ(outcome.processed, 2);
  EXPECT_EQ(Independent(&SystemDb, TABLE_STR), "10 4\n");
  EXPECT_EQ(Count("Strategies:").deleted, 4);
}

TEST_F(DatabaseMaintenanceTest, RebuildIndexesGoesThroughFortySixTablesWithEmbAndPacksNothing) {
  RecordingStatus status;
  StatusRequest request;
  ASSERT_EQ(ShowStatusDialog(request), 0);
  const MaintenanceOutcome outcome = RunMaintenancePass(MaintenancePass::Reindex, &request);
  EXPECT_EQ(outcome.processed, 46);
  EXPECT_EQ(outcome.failed, 0);
  ASSERT_EQ(status.firsts.size(), 46u);
  EXPECT_EQ(status.firsts[21], "Rebuilding index 22 of 46...");
  EXPECT_EQ(status.seconds[21], ".../Main/system/emb.dbf");
  EXPECT_EQ(status.seconds[20], ".../Main/system/usr.dbf");
  EXPECT_EQ(status.seconds[22], ".../Main/system/mul.dbf");
  // Reindexing removes no records: the counts stay 10 and 4.
  EXPECT_EQ(Independent(&SystemDb, TABLE_STR), "10 4\n");
  // The rebuilt index still finds every live row by its key.
  DatabaseLockGuard lock;
  LocalTableHandle system(&SystemDb);
  StrategySetup s{};
  s.ident = 7;
  // Ident 7 is odd and so was never deleted. Finding it by key exercises the rebuilt index.
  EXPECT_EQ(cbselectfirstbykey(nullptr, &system.handle, &s, 1, nullptr, nullptr), 0);
  EXPECT_STREQ(s.name, "Strategy 7");
  // Closed explicitly while the lock guard is still held.
  CloseTable(&system.handle);
}

TEST(ShortenDataPath, OnlyPathsUnderTheBaseDataFolderAreShortened) {
  test::TestDataFolder folder;
  const std::string base = GetBaseDataFolder();
  ASSERT_FALSE(base.empty());
  // The base prefix becomes "...". The match ignores case, as the upper-cased base shows.
  EXPECT_EQ(ShortenDataPath(base + "Main/prices/sym.dbf"), ".../Main/prices/sym.dbf");
  std::string upper = base;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(ShortenDataPath(upper + "Main/cfg.dbf"), ".../Main/cfg.dbf");
  EXPECT_EQ(ShortenDataPath("/elsewhere/results/itr.dbf"), "/elsewhere/results/itr.dbf");
  // Suppose the base is "/d/Data/". The sibling is then "/d/Data2/Main/cfg.dbf", which shares the
  // text without the separator but lies outside the base. It must come back unchanged.
  std::string sibling = base.substr(0, base.size() - 1) + "2/Main/cfg.dbf";
  EXPECT_EQ(ShortenDataPath(sibling), sibling);
}

TEST(MaintenanceTexts, TheQuestionsAndClosingTexts) {
  EXPECT_STREQ(TextsOf(MaintenancePass::Pack).questionTitle, "Confirm Pack Tables");
  EXPECT_STREQ(TextsOf(MaintenancePass::Reindex).doneText, "Table reindexing is complete.");
  // These counts are the same 45 and 46 that the passes above process.
  EXPECT_EQ(MaintenanceTables(MaintenancePass::Pack).size(), 45u);
  EXPECT_EQ(MaintenanceTables(MaintenancePass::Reindex).size(), 46u);
}

}  // namespace
}  // namespace mv
