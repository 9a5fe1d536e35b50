#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/DataFolder.h"
#include "core/EventSink.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "db/DatabaseLock.h"
#include "db/TableCatalogue.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "db/xbase/Engine.h"
#include "exchange/BackupFixture.h"
#include "exchange/BackupRestore.h"
#include "exchange/ZipArchive.h"
#include "jobs/Controller.h"
#include "shell/RestoreSwap.h"
#include "support/KilledChild.h"

namespace mv {
namespace {

namespace fs = std::filesystem;
using test::BackupInstallation;

constexpr const char* kChildFolderVariable = "MV_TEST_RESTORE_FOLDER";
constexpr const char* kChildFileVariable = "MV_TEST_RESTORE_FILE";
constexpr const char* kChildStopVariable = "MV_TEST_RESTORE_STOP";

// Writes table usr of the layout before script formulas (name, dll, parms) into `folder`, with
// the catalogue's tags and one library formula.
void WriteOlderFormulaTable(const std::string& folder) {
  const TableDefinition* def = FindTableDefinition(TABLE_USR);
  std::vector<xbase::FIELD4INFO> fields;
  for (int f = 0; f < 3; ++f) {
    const FieldDef& fd = def->fields[f];
    fields.push_back({fd.name, static_cast<short>(fd.type), static_cast<unsigned short>(fd.width),
                      static_cast<unsigned short>(fd.decimals), 0});
  }
  fields.push_back({nullptr, 0, 0, 0, 0});
  std::vector<xbase::TAG4INFO> tags;
  for (int t = 0; t < def->tagCount; ++t) {
    const TagDef& td = def->tags[t];
    tags.push_back({td.name, td.expression, td.filter, static_cast<short>(td.unique),
                    static_cast<unsigned short>(td.descending)});
  }
  tags.push_back({nullptr, nullptr, nullptr, 0, 0});
  for (const char* ext : {".dbf", ".cdx", ".fpt"}) fs::remove(folder + "usr" + ext);
  const std::string path = folder + "usr.dbf";
  xbase::DATA4* data = xbase::d4create(&TableEngineContext(), path.c_str(), fields.data(), tags.data());
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(xbase::d4appendStart(data, 0), 0);
  EXPECT_EQ(xbase::f4assign(xbase::d4field(data, "name"), "OldFormula"), 0);
  EXPECT_EQ(xbase::f4assign(xbase::d4field(data, "dll"), "old.so"), 0);
  EXPECT_EQ(xbase::f4assign(xbase::d4field(data, "parms"), "2"), 0);
  ASSERT_EQ(xbase::d4append(data), 0);
  EXPECT_EQ(xbase::d4close(data), 0);
}

class BackupRestoreRun : public BackupInstallation {
 protected:
  // Backs the installation up and changes it afterwards, so that the old and the restored
  // installation differ in rows and files.
  void BackUpThenChange() {
    std::string message;
    ASSERT_EQ(RunBackupRequest(data, backup, message), 0);
    ASSERT_EQ(message, "");
    test::TempDir unpacked;
    ASSERT_EQ(test::RunCommand("unzip -q " + test::Quoted(backup) + " -d " + test::Quoted(unpacked.path())).status, 0);
    backedUp = test::DumpTables(unpacked.str() + "system", unpacked.str() + "results/Default");
    AddResult(50);
    AddFormula("Later", "later.so", 1);
    test::WriteWhole(data + "Symbols/new.txt", "added after the backup");
    test::WriteWhole(data + "logs/extra.txt", "a log the backup does not have");
    fs::remove(data + "Sectors/tech.txt");
  }
  // Every table of the installation's system database and Results Database opens.
  void ExpectEveryTableOpens() {
    for (const std::string& folder : {data + "system", data + "results/Default"}) {
      for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path().extension() != ".dbf") continue;
        for (TableType type = 0; type < 1000; ++type) {
          const TableDefinition* definition = FindTableDefinition(type);
          if (!definition || e.path().stem() != definition->name) continue;
          DatabaseLockGuard lock;
          TableHandle handle;
          InitTableHandle(&handle);
          handle.folder = folder + "/";
          EXPECT_EQ(OpenTable(&handle, type), 0) << e.path();
          (void)CloseTable(&handle);
        }
      }
    }
  }
  void TearDown() override {
    StopController();  // a restore starts the job controller again
    // The stop marks the controller as shutting down until it starts again; the next case runs
    // its jobs without a controller, as if this one had never started it.
    ControllerShuttingDown = 0;
    BackupInstallation::TearDown();
  }
  void ExpectNoRestoreLeftovers() {
    EXPECT_FALSE(fs::exists(data + kRestoreStagingFolder));
    EXPECT_FALSE(fs::exists(data + kRestoreOldFolder));
    EXPECT_FALSE(fs::exists(data + kRestoreJournal));
  }

  // Writes `to` as a copy of the backup `from` (its comment included) with the given entries
  // replaced or added, through Python's zipfile.
  static void RewriteBackup(const std::string& from, const std::string& to,
                            const std::vector<std::pair<std::string, std::string>>& entries) {
    test::TempDir scratch;
    std::string args;
    for (size_t i = 0; i < entries.size(); ++i) {
      const fs::path file = scratch.path() / ("entry" + std::to_string(i));
      test::WriteWhole(file, entries[i].second);
      args += " " + test::Quoted(entries[i].first) + " " + test::Quoted(file);
    }
    test::WriteWhole(scratch.path() / "rewrite.py", R"PY(
import sys, zipfile
source, target, pairs = sys.argv[1], sys.argv[2], sys.argv[3:]
replaced = dict(zip(pairs[0::2], pairs[1::2]))
with zipfile.ZipFile(source) as old, zipfile.ZipFile(target, 'w', zipfile.ZIP_DEFLATED) as new:
    new.comment = old.comment
    for info in old.infolist():
        if info.filename not in replaced:
            new.writestr(info, old.read(info))
    for name, path in replaced.items():
        new.write(path, name)
)PY");
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    const test::CommandResult r = test::RunCommand("/usr/bin/python3 " + test::Quoted(scratch.path() / "rewrite.py") +
                                                   " " + test::Quoted(from) + " " + test::Quoted(to) + args + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
  }

  std::string backup = GetDataFolder() + "backups/full.mvb";
  std::string backedUp;
};

TEST_F(BackupRestoreRun, ARestoreBringsBackEveryRowAndFolderAndTheProgramIsToClose) {
  BackUpThenChange();
  test::EventCapture events;
  RestoreOrder order;
  order.backupFile = backup;
  order.dataFolder = data;
  bool closing = false;
  ASSERT_EQ(RestoreThread(order, nullptr, [&] { closing = true; }), RestoreOutcome::Restored) << order.error;
  EXPECT_TRUE(closing);
  ASSERT_GE(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes().back().text, kRestoreDoneText);
  EXPECT_EQ(boxes.Boxes().back().title, "Complete");
  bool logged = false;
  for (const auto& e : events.Events()) logged |= e.text == "Restoring system from file: " + backup;
  EXPECT_TRUE(logged);

  // Every row of the backup is back and the later ones are gone: the formulas and results as
  // backed up; elsewhere the start-up's one-time additions may have added rows of their own.
  const std::string after = Dump();
  EXPECT_EQ(test::MissingRows(backedUp, after), "");
  for (const char* table : {"system/usr.dbf", "Default/itr.dbf"}) {
    EXPECT_TRUE(test::DumpLines(after, table) == test::DumpLines(backedUp, table)) << table;
  }
  EXPECT_FALSE(fs::exists(data + "Symbols/new.txt"));  // a replaced folder is the backup's
  EXPECT_TRUE(fs::exists(data + "Sectors/tech.txt"));
  EXPECT_TRUE(fs::exists(data + "logs/extra.txt"));  // logs are overwritten, not replaced
  EXPECT_EQ(test::ReadWhole(data + "logs/Events.txt").rfind("content of logs/Events.txt", 0), 0u);
  EXPECT_TRUE(fs::exists(data + "prices/AAA.dat"));  // never part of a backup, never touched
  ExpectNoRestoreLeftovers();
  ExpectEveryTableOpens();
}

TEST_F(BackupRestoreRun, FilesThatAreNoBackupAndFoldersOutsideTheDataFolderAreRefusedBeforeAnythingChanges) {
  BackUpThenChange();
  // An export file: the backup comment, but no system database.
  const std::string exportFile = data + "out/export.mve";
  {
    test::WriteWhole(data + "out/Morvelandium.dat", "records");
    ZipWriter zip;
    std::string error;
    ASSERT_EQ(zip.Create(exportFile, error), 0);
    ASSERT_EQ(zip.AddFile(data + "out/Morvelandium.dat", "Morvelandium.dat", error), 0);
    ASSERT_EQ(zip.CloseWithBackupComment(error), 0);
  }
  // The backup's prefix with another magic number.
  const std::string otherMagic = data + "out/other.mvb";
  {
    ZipWriter zip;
    std::string error;
    ASSERT_EQ(zip.Create(otherMagic, error), 0);
    ASSERT_EQ(zip.AddFile(data + "system/cfg.dbf", "system/cfg.dbf", error), 0);
    ASSERT_EQ(zip.CloseWithComment("Morvelandium Backup File: 94576132024123123595900004001", error), 0);
  }
  test::WriteWhole(data + "out/plain.mvb", "not a zip at all");
  // Backups whose settings put a database elsewhere.
  const std::string elsewhere = data + "out/elsewhere.mvb";
  RewriteBackup(backup, elsewhere, {{"Morvelandium.ini", "[Morvelandium]\nSystemPath=/tmp/elsewhere/system\n"}});
  const std::string pricesElsewhere = data + "out/prices.mvb";
  RewriteBackup(backup, pricesElsewhere, {{"Morvelandium.ini", "[Morvelandium]\nPricesPath=" + data + "../prices\n"}});
  // Backups holding a top-level entry the swap could not put in place.
  const std::string fileForFolder = data + "out/file_for_folder.mvb";
  RewriteBackup(backup, fileForFolder, {{"backups", "a file where the data folder has a folder"}});
  const std::string journalFile = data + "out/journal.mvb";
  RewriteBackup(backup, journalFile, {{"restore_journal.txt", "Morvelandium restore swap 1\n-prices\n"}});
  const std::string strayFolder = data + "out/stray.mvb";
  RewriteBackup(backup, strayFolder, {{"prices/AAA.dat", "prices are never part of a backup"}});
  const std::string logOverFolder = data + "out/log_over_folder.mvb";
  RewriteBackup(backup, logOverFolder, {{"logs/odd.txt", "a log file where the data folder has a folder"}});
  test::WriteWhole(data + "logs/odd.txt/inner.txt", "a folder named like the backup's log file");
  struct Case {
    std::string file;
    std::string text;  // the whole text, or its start when it ends with "..."
  };
  const std::vector<Case> cases = {
      {"  ", "A valid filename is required."},
      {data + "out/none.mvb", "The selected file was not found."},
      {data + "out/plain.mvb", "Restore Failed: ..."},
      {exportFile, kNotABackupText},
      {otherMagic, kNotABackupText},
      {elsewhere, "Restore Failed: SystemPath of Morvelandium.ini names a folder outside the data folder: ..."},
      {pricesElsewhere, "Restore Failed: PricesPath of Morvelandium.ini names a folder outside the data folder: ..."},
      {fileForFolder, "Restore Failed: the backup holds a file named like a folder or file of the data folder that "
                      "it cannot replace: backups"},
      {journalFile, "Restore Failed: the backup holds a file named like a folder or file of the data folder that it "
                    "cannot replace: restore_journal.txt"},
      {strayFolder, "Restore Failed: the backup holds a folder that is not part of a backup: prices"},
      {logOverFolder, "Restore Failed: the backup's log logs/odd.txt cannot replace what the data folder holds there"},
  };
  const std::vector<std::string> watched = {data + "system", data + "results", data + "Symbols", data + "Sectors"};
  const auto before = test::FolderContents(watched);
  for (const Case& c : cases) {
    RestoreOrder order;
    order.backupFile = c.file;
    order.dataFolder = data;
    EXPECT_EQ(RestoreDataFolder(order), 1) << c.file;
    if (c.text.ends_with("...")) {
      EXPECT_TRUE(order.error.starts_with(c.text.substr(0, c.text.size() - 3))) << order.error;
    } else {
      EXPECT_EQ(order.error, c.text);
    }
    EXPECT_TRUE(test::FolderContents(watched) == before) << c.file;
    EXPECT_TRUE(fs::exists(data + "Symbols/new.txt")) << c.file;
    EXPECT_TRUE(fs::is_directory(data + "backups")) << c.file;
    EXPECT_EQ(test::ReadWhole(data + "prices/AAA.dat"), "content of prices/AAA.dat") << c.file;
    ExpectNoRestoreLeftovers();
    // The next start finds nothing to finish.
    EXPECT_EQ(RecoverInterruptedRestore(data), 0) << c.file;
  }

  // The live settings naming a results folder outside the data folder: nothing is deleted there.
  test::TempDir outside;
  test::WriteWhole(outside.path() / "keep.txt", "not the program's");
  ASSERT_EQ(WriteProgramIniKey("ResultsPath", outside.str()), 0);
  RestoreOrder order;
  order.backupFile = backup;
  order.dataFolder = data;
  EXPECT_EQ(RestoreThread(order, nullptr), RestoreOutcome::Failed);
  EXPECT_TRUE(order.error.starts_with("Restore Failed: ResultsPath of Morvelandium.ini names a folder outside"))
      << order.error;
  EXPECT_TRUE(fs::exists(outside.path() / "keep.txt"));
  EXPECT_TRUE(test::FolderContents(watched) == before);
  // Nothing was replaced, so the user is told the error only, not that the data may be damaged.
  EXPECT_EQ(boxes.Boxes().back().text, order.error);
  EXPECT_EQ(boxes.Boxes().back().title, "Error");
  ASSERT_EQ(WriteProgramIniKey("ResultsPath", ""), 0);
}

TEST_F(BackupRestoreRun, ResultsKeptWhereTheSettingsPutThemAreBackedUpThereAndNeverLostByARestore) {
  // A backup of the standard layout, then the results moved where the settings name them.
  std::string message;
  ASSERT_EQ(RunBackupRequest(data, backup, message), 0);
  fs::copy(data + "results", data + "results2", fs::copy_options::recursive);
  ASSERT_EQ(WriteProgramIniKey("ResultsPath", data + "results2/"), 0);
  const std::string moved = data + "backups/moved.mvb";
  ASSERT_EQ(RunBackupRequest(data, moved, message), 0);
  ASSERT_EQ(message, "");
  const std::string listing = test::ZipListing(moved);
  EXPECT_NE(listing.find("\nresults2/Default/itr.dbf\n"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("\nresults/"), std::string::npos) << listing;
  const std::string results2 = test::DumpTables(data + "system", data + "results2/Default");

  // Restoring the backup that holds no results2/ leaves the live one alone.
  test::WriteWhole(data + "results2/Default/later.txt", "written after both backups");
  RestoreOrder older;
  older.backupFile = backup;
  older.dataFolder = data;
  ASSERT_EQ(RestoreDataFolder(older), 0) << older.error;
  EXPECT_TRUE(fs::exists(data + "results2/Default/later.txt"));
  EXPECT_TRUE(fs::exists(data + "results/Default/itr.dbf"));
  ExpectNoRestoreLeftovers();

  // Restoring the one that holds it puts it back as it was backed up.
  RestoreOrder order;
  order.backupFile = moved;
  order.dataFolder = data;
  ASSERT_EQ(RestoreDataFolder(order), 0) << order.error;
  EXPECT_FALSE(fs::exists(data + "results2/Default/later.txt"));
  EXPECT_EQ(test::DumpTables(data + "system", data + "results2/Default"), results2);
  ExpectNoRestoreLeftovers();

  // A damaged table in that folder refuses the restore before anything changes.
  const std::string damaged = data + "backups/damaged.mvb";
  RewriteBackup(moved, damaged, {{"results2/Default/itr.dbf", "not a table"}});
  RestoreOrder refused;
  refused.backupFile = damaged;
  refused.dataFolder = data;
  EXPECT_EQ(RestoreDataFolder(refused), 1);
  EXPECT_NE(refused.error.find("results2/Default/itr.dbf of the backup does not open"), std::string::npos)
      << refused.error;
  EXPECT_EQ(test::DumpTables(data + "system", data + "results2/Default"), results2);
  ExpectNoRestoreLeftovers();

  // Settings naming a results folder outside the data folder refuse the backup.
  ASSERT_EQ(WriteProgramIniKey("ResultsPath", "/tmp/"), 0);
  const std::string before = test::ReadWhole(moved);
  ASSERT_EQ(RunBackupRequest(data, moved, message), 0);
  EXPECT_TRUE(message.starts_with("Backup Failed: ResultsPath of Morvelandium.ini names a folder outside")) << message;
  EXPECT_TRUE(test::ReadWhole(moved) == before);
  ASSERT_EQ(WriteProgramIniKey("ResultsPath", ""), 0);
}

TEST_F(BackupRestoreRun, LibraryFilesTheDataFolderDoesNotHoldArePutInPlaceOnlyWhenTheUserSaysSo) {
  BackUpThenChange();
  const std::string foreign = data + "out/foreign.mvb";
  RewriteBackup(backup, foreign, {{"evil.so", "code from elsewhere"}, {"shared.so", "another shared library"}});
  const auto libraryBoxes = [&] {
    std::vector<test::RecordedBox> found;
    for (const auto& box : boxes.Boxes()) {
      if (box.title == "Restore Library Files") found.push_back(box);
    }
    return found;
  };
  // The question's default is No: the rest is restored, the libraries are not.
  RestoreOrder order;
  order.backupFile = foreign;
  order.dataFolder = data;
  ASSERT_EQ(RestoreDataFolder(order), 0) << order.error;
  ASSERT_EQ(libraryBoxes().size(), 1u);
  const test::RecordedBox box = libraryBoxes()[0];
  EXPECT_NE(box.text.find("    evil.so\n    shared.so\n"), std::string::npos) << box.text;
  EXPECT_EQ(box.flags & MB_DEFBUTTON2, static_cast<unsigned>(MB_DEFBUTTON2));
  EXPECT_FALSE(fs::exists(data + "evil.so"));
  EXPECT_EQ(test::ReadWhole(data + "shared.so"), "content of shared.so");
  EXPECT_FALSE(fs::exists(data + "Symbols/new.txt"));  // the rest was restored
  ExpectNoRestoreLeftovers();

  // Yes puts them in place.
  boxes.Answer(IDYES);
  ASSERT_EQ(RestoreDataFolder(order), 0) << order.error;
  EXPECT_EQ(test::ReadWhole(data + "evil.so"), "code from elsewhere");
  EXPECT_EQ(test::ReadWhole(data + "shared.so"), "another shared library");

  // A backup whose libraries are the ones in place asks nothing.
  const size_t asked = libraryBoxes().size();
  ASSERT_EQ(RestoreDataFolder(order), 0) << order.error;
  EXPECT_EQ(libraryBoxes().size(), asked);
}

TEST_F(BackupRestoreRun, ABackupOfAnOlderVersionIsUpgradedByTheRestore) {
  BackUpThenChange();
  // The same backup as an older version wrote it: its formula table lacks two fields.
  test::TempDir unpacked;
  ASSERT_EQ(test::RunCommand("unzip -q " + test::Quoted(backup) + " -d " + test::Quoted(unpacked.path())).status, 0);
  WriteOlderFormulaTable(unpacked.str() + "system/");
  const std::string older = data + "out/older.mvb";
  fs::create_directories(data + "out");
  {
    ZipWriter zip;
    std::string error;
    ASSERT_EQ(zip.Create(older, error), 0);
    ASSERT_EQ(zip.AddWildcard(unpacked.str() + "*.*", unpacked.str(), error, 1), 0);
    ASSERT_EQ(zip.CloseWithBackupComment(error), 0);
  }
  RestoreOrder order;
  order.backupFile = older;
  order.dataFolder = data;
  ASSERT_EQ(RestoreThread(order, nullptr), RestoreOutcome::Restored) << order.error;
  const test::CommandResult read = test::RunCommand(
      "/usr/bin/python3 -c \"import sys; from dbfread import DBF; t=DBF(sys.argv[1], load=True); "
      "print([f.name.lower() for f in t.fields]); print([(r['NAME'], r['DLL'], r['PARMS']) for r in t.records])\" " +
      test::Quoted(data + "system/usr.dbf"));
  EXPECT_EQ(read.output, "['name', 'dll', 'parms', 'type', 'script']\n[('OldFormula', 'old.so', 2)]\n");
}

// Run by the kill test in a process of its own: restores the file into the folder and stops
// (reports, then waits to be killed) at the named point.
TEST(BackupRestoreChild, DISABLED_RestoreStoppedAtANamedPoint) {
  test::ReportStep report;
  if (!test::SpawnedChildReport(report)) GTEST_SKIP() << "only run by the kill test";
  const std::string stop = std::getenv(kChildStopVariable);
  StartTableEngine();
  SetRestoreStepHookForTesting([&](const char* point) {
    if (stop != point) return;
    report(1);
    for (;;) ::pause();
  });
  RestoreOrder order;
  order.backupFile = std::getenv(kChildFileVariable);
  order.dataFolder = std::getenv(kChildFolderVariable);
  EXPECT_EQ(RestoreDataFolder(order), 0);
}

struct RestoreKillPoint {
  const char* name;
  bool restored;  // past the journal the restore only goes forward
};

void PrintTo(const RestoreKillPoint& point, std::ostream* out) { *out << point.name; }

class BackupRestoreKilled : public BackupRestoreRun, public ::testing::WithParamInterface<RestoreKillPoint> {};

TEST_P(BackupRestoreKilled, TheNextStartFindsTheOldOrTheRestoredInstallationWhole) {
  const RestoreKillPoint point = GetParam();
  BackUpThenChange();
  ShutDownProgram();
  const std::string old = Dump();
  ASSERT_TRUE(old != backedUp);
  const test::KilledChildResult killed = test::SpawnAndKill(
      "BackupRestoreChild.DISABLED_RestoreStoppedAtANamedPoint",
      {{kChildFolderVariable, data}, {kChildFileVariable, backup}, {kChildStopVariable, point.name}}, 1, 60000);
  EXPECT_TRUE(killed.killed);
  // The next start of the program.
  ASSERT_EQ(OpenProgramDatabases(), 0);
  const std::string now = Dump();
  EXPECT_TRUE(now == (point.restored ? backedUp : old));
  EXPECT_EQ(test::MissingRows(point.restored ? backedUp : old, now), "");
  EXPECT_EQ(fs::exists(data + "Symbols/new.txt"), !point.restored);
  EXPECT_EQ(fs::exists(data + "Sectors/tech.txt"), point.restored);
  EXPECT_TRUE(fs::exists(data + "logs/extra.txt"));
  ExpectNoRestoreLeftovers();
  ExpectEveryTableOpens();
}

INSTANTIATE_TEST_SUITE_P(Points, BackupRestoreKilled,
                         ::testing::Values(RestoreKillPoint{"extract10", false}, RestoreKillPoint{"extract50", false},
                                           RestoreKillPoint{"extract90", false}, RestoreKillPoint{"verified", false},
                                           RestoreKillPoint{"journal", true}, RestoreKillPoint{"swap-folder", true},
                                           RestoreKillPoint{"swap-files", true}, RestoreKillPoint{"cleanup", true},
                                           RestoreKillPoint{"cleanup-staging", true}),
                         [](const ::testing::TestParamInfo<RestoreKillPoint>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace mv
