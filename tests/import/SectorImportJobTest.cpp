// The sector import job's shared steps over a scripted source: clearing and keeping previous
// sectors, reserved and excluded names, replacement by name, pause and stop, table errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "SectorImportTestSupport.h"
#include "db/Settings.h"

namespace mv::test {
namespace {

// Sectors held in memory. Every call records whether the database lock was held and whether the
// thread ran at idle priority.
class SectorScriptedSource : public SectorSource {
 public:
  std::vector<ImportedSector> sectors;
  bool openFails = false;
  std::function<void(size_t)> onRead;  // called with the position before each sector is given

  int Open(std::string* error) override {
    Called();
    if (openFails) {
      *error = "Unable to open the scripted sectors.";
      return 1;
    }
    return 0;
  }
  int32_t Count() override {
    Called();
    return static_cast<int32_t>(sectors.size());
  }
  int ReadSector(ImportedSector& sector) override {
    Called();
    if (next_ >= sectors.size()) return 1;
    if (onRead) onRead(next_);
    sector = sectors[next_++];
    return 0;
  }

  std::atomic<int> callsUnderLock{0};
  std::atomic<int> callsNotIdle{0};

 private:
  void Called() {
    if (DatabaseLockHeldByThisThread()) ++callsUnderLock;
    if (sched_getscheduler(0) != SCHED_IDLE) ++callsNotIdle;
  }
  size_t next_ = 0;
};

class SectorWorkerTest : public SectorImportTest {
 protected:
  SectorImportOutcome RunSectorWorker(const ImportSectorsJobRequest& request, SectorSource& source,
                                      ImportJobContext& context) {
    SectorImportOutcome outcome = SectorImportOutcome::Failed;
    std::thread job([&] { outcome = RunSectorImportWorker(request, source, context); });
    job.join();
    return outcome;
  }
  void PutSectorFilter(int32_t type, const char* name, int32_t exclude) {
    SectorImportFilter row{};
    row.type = type;
    Text(row.name, name);
    row.exclude = exclude;
    Put(SystemDb, row);
  }
};

TEST_F(SectorWorkerTest, KeptSectorsStaySameNamesAreReplacedAndReservedOrExcludedNamesAreSkipped) {
  PutSymbol(1, "AA");
  PutSymbol(2, "BB");
  PutSectorRow(4, "Energy", 0, 1);
  PutSectorBlock(4, 0, "2,");
  PutSectorRow(5, "Untouched", 0, 1);
  PutSectorBlock(5, 0, "1,");
  PutSectorFilter(SECTOR_SOURCE_METASTOCK, "Metals", 1);
  PutSectorFilter(SECTOR_SOURCE_METASTOCK, "BONDS", 1);       // names compare lower-cased
  PutSectorFilter(SECTOR_SOURCE_METASTOCK, "Retail", 0);      // no longer excluded
  PutSectorFilter(SECTOR_SOURCE_ASCII, "Energy", 1);          // another source's filter
  PutSectorFilter(SECTOR_SOURCE_METASTOCK, "Food;Drink", 1);  // made safe when loaded

  SectorScriptedSource source;
  source.sectors = {{"Energy", {"AA", "aa", "AA"}},
                    {"[ALL SECURITIES]", {"AA"}},
                    {"$CurSector", {"AA"}},
                    {"Random Sectors", {"AA"}},
                    {"Metals", {"AA"}},
                    {"bonds", {"AA"}},
                    {"Food-Drink", {"AA"}},
                    {"Retail", {"BB", "XX"}}};
  ImportSectorsJobRequest request;
  request.source = SECTOR_SOURCE_METASTOCK;
  request.keepExisting = 1;
  RecordingContext context;
  EXPECT_EQ(RunSectorWorker(request, source, context), SectorImportOutcome::Finished);
  EXPECT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(source.callsUnderLock.load(), 0);
  EXPECT_EQ(source.callsNotIdle.load(), 0);

  const std::map<std::string, SectorRecord> sectors = SectorsByName();
  ASSERT_EQ(sectors.size(), 3u);
  EXPECT_EQ(sectors.at("Untouched").grp_ident, 5);
  const SectorRecord& energy = sectors.at("Energy");
  EXPECT_EQ(energy.grp_ident, 6);  // a new record with a new ident
  EXPECT_EQ(energy.sym_count, 2);  // "aa" is not "AA"; a member listed twice counts twice
  EXPECT_EQ(ReadSectorMembers(energy.grp_ident), (std::vector<int32_t>{1, 1}));
  EXPECT_TRUE(ReadSectorMembers(4).empty());
  EXPECT_EQ(ReadSectorMembers(sectors.at("Retail").grp_ident), (std::vector<int32_t>{2}));
  EXPECT_EQ(sectors.at("Retail").sym_count, 1);
  EXPECT_EQ(sectors.at("Retail").src_ctr, CurrentDatabaseIdentity.load());

  // Progress: every sector the source gives is counted, skipped or not; the finish ran.
  EXPECT_EQ(context.Texts(PROGRESS_DETAIL1).back(), "8 of 8");
  EXPECT_EQ(context.Texts(PROGRESS_DETAIL2), (std::vector<std::string>{"Energy", "Retail"}));
  EXPECT_EQ(context.Texts(PROGRESS_STATUS_AREA), (std::vector<std::string>{"Import Sectors"}));
  EXPECT_EQ(sectorRebuilds_.load(), 1);
  EXPECT_EQ(sectorNotices_.load(), 1);
}

TEST_F(SectorWorkerTest, ClearingKeepsHandMadeSectorsAndStartsIdentsAgainWhenNoneIsKept) {
  PutSymbol(1, "AA");
  EXPECT_EQ(PutSettingInt(&SecuritiesDb, 23, 0, 9), 0);
  EXPECT_EQ(PutSettingInt(&SecuritiesDb, COUNTER_SECTOR, 0, 40), 0);
  for (int manual : {1, 0}) {
    SCOPED_TRACE(manual);
    PutSectorRow(40, "Hand", manual, 1);
    PutSectorBlock(40, 0, "1,");
    PutSectorRow(41, "Imported", 0, 1);
    PutSectorBlock(41, 0, "1,");
    PutSectorBlock(41, 1, "1,");
    PutSectorBlock(77, 0, "1,");  // orphan
    SectorScriptedSource source;
    source.sectors = {{"New", {"AA"}}};
    ImportSectorsJobRequest request;
    request.source = SECTOR_SOURCE_ASCII;
    RecordingContext context;
    ASSERT_EQ(RunSectorWorker(request, source, context), SectorImportOutcome::Finished);
    const std::map<std::string, SectorRecord> sectors = SectorsByName();
    EXPECT_EQ(sectors.count("Imported"), 0u);
    EXPECT_TRUE(ReadSectorMembers(77).empty());
    if (manual) {
      EXPECT_EQ(sectors.size(), 2u);
      EXPECT_EQ(ReadSectorMembers(40), (std::vector<int32_t>{1}));
      EXPECT_EQ(sectors.at("New").grp_ident, 41);  // the next after the kept one
      EXPECT_EQ(ReadSectorMembers(41), (std::vector<int32_t>{1}));  // the old blocks of 41 are gone
      EXPECT_EQ(GetSettingInt(&SecuritiesDb, 23, 0), 9);
      // The hand-made sector goes with the next run, which keeps nothing.
      ASSERT_EQ(DeleteSectorByName("HAND"), 0);
      EXPECT_TRUE(ReadSectorMembers(40).empty());
      ASSERT_EQ(DeleteSectorByName("new"), 0);
      EXPECT_TRUE(ListSectors().empty());
    } else {
      EXPECT_EQ(sectors.size(), 1u);
      EXPECT_EQ(sectors.at("New").grp_ident, 1);
      EXPECT_TRUE(ReadSectorMembers(41).empty());
      EXPECT_EQ(GetSettingInt(&SecuritiesDb, 23, 0), 0);
      EXPECT_EQ(GetSettingInt(&SecuritiesDb, COUNTER_SECTOR, 0), 0);
    }
  }
  // Only the live rows are left in the files once they are packed.
  EXPECT_EQ(SectorReadTableWithPython(SecuritiesDb.folder + "grs.dbf", "IDENT,IDENT_SEQ"),
            (std::vector<std::string>{"1|0"}));
  const auto deleted = SectorReadTableWithPython(SecuritiesDb.folder + "pgp.dbf", "GRP_NAME");
  EXPECT_EQ(deleted, (std::vector<std::string>{"New"}));
}

TEST_F(SectorWorkerTest, PauseWaitsAndAStopKeepsWhatWasWrittenWithoutTheFinish) {
  PutSymbol(1, "AA");
  SectorScriptedSource source;
  source.sectors = {{"One", {"AA"}}, {"Two", {"AA"}}, {"Three", {"AA"}}};
  RecordingContext context;
  source.onRead = [&](size_t position) {
    if (position == 1) context.paused = true;
  };
  context.onPauseStep = [&](int steps) {
    if (steps == 2) context.stop = true;
  };
  ImportSectorsJobRequest request;
  request.source = SECTOR_SOURCE_QUOTES_PLUS;
  EXPECT_EQ(RunSectorWorker(request, source, context), SectorImportOutcome::Stopped);
  const std::map<std::string, SectorRecord> sectors = SectorsByName();
  EXPECT_EQ(sectors.size(), 2u);
  EXPECT_EQ(sectors.count("Three"), 0u);
  EXPECT_EQ(sectors.at("Two").sym_count, 1);
  EXPECT_EQ(sectorRebuilds_.load(), 0);
  EXPECT_EQ(sectorNotices_.load(), 0);
  const std::vector<std::string> status = context.Texts(PROGRESS_STATUS_LINE);
  EXPECT_NE(std::find(status.begin(), status.end(), "Paused."), status.end());
  EXPECT_EQ(status.back(), "Stopping...");
}

TEST_F(SectorWorkerTest, ATableErrorEndsTheJobWithItsTextAndNoFinish) {
  PutSymbol(1, "AA");
  SectorScriptedSource source;
  source.sectors = {{"One", {"AA"}}, {"Two", {"AA"}}};
  // The member table is gone: the first block cannot be written.
  std::filesystem::remove(SecuritiesDb.folder + "grs.dbf");
  ImportSectorsJobRequest request;
  request.source = SECTOR_SOURCE_ASCII;
  request.keepExisting = 1;
  RecordingContext context;
  EXPECT_EQ(RunSectorWorker(request, source, context), SectorImportOutcome::Failed);
  EXPECT_EQ(JobFailed.load(), 1);
  EXPECT_EQ(JobErrorText.Get().rfind("Error writing to the group_symbols table: ", 0), 0u) << JobErrorText.Get();
  EXPECT_EQ(SectorsByName().size(), 1u);  // the record written before the failure stays
  EXPECT_EQ(sectorRebuilds_.load(), 0);

  // A source that does not open changes nothing and says why.
  ResetJobFlags();
  SectorScriptedSource closed;
  closed.openFails = true;
  request.keepExisting = 0;
  EXPECT_EQ(RunSectorWorker(request, closed, context), SectorImportOutcome::Failed);
  EXPECT_EQ(JobErrorText.Get(), "Unable to open the scripted sectors.");
  EXPECT_EQ(SectorsByName().size(), 1u);
}

}  // namespace
}  // namespace mv::test
