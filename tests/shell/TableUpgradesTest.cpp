// The field-upgrade steps of the small tables over real tables of older layouts, read back by
// the independent reader: every step appends the catalogue's next fields and keeps every row;
// a table of any other layout is left alone; a failed widening keeps the table and says so.
#include <gtest/gtest.h>

#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "UpgradeTestSupport.h"
#include "core/Dates.h"
#include "core/Folders.h"
#include "core/Scrambler.h"
#include "db/LocalHandle.h"
#include "db/TableLayout.h"
#include "db/TableOpen.h"
#include "net/NetworkSettings.h"
#include "oneclick/OneClickSetups.h"
#include "shell/ProgramServices.h"
#include "shell/TableUpgrades.h"
#include "support/ConfigHome.h"
#include "support/FileSizeLimit.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

class TableUpgrades : public ::testing::Test {
 protected:
  void SetUp() override {
    StartTableEngine();
    saved_[0] = SystemDb.folder;
    saved_[1] = SecuritiesDb.folder;
    saved_[2] = ResultsDb.folder;
    EXPECT_EQ(SetTableDirectory(&SystemDb, folder_.Path() + "system"), 0);
    EXPECT_EQ(SetTableDirectory(&SecuritiesDb, folder_.Path() + "prices"), 0);
    EXPECT_EQ(SetTableDirectory(&ResultsDb, folder_.Path() + "results/Default"), 0);
  }
  void TearDown() override {
    EndTableEngine();
    SystemDb.folder = saved_[0];
    SecuritiesDb.folder = saved_[1];
    ResultsDb.folder = saved_[2];
  }
  test::TestDataFolder folder_;
  std::string saved_[3];
};

// Each step appends exactly the catalogue's fields behind its old count, so that a table that
// passes through every step of its table ends in the catalogue's layout.
TEST(FieldUpgradeSteps, AppendTheCataloguesNextFieldsInItsOrder) {
  for (const FieldUpgradeStep& step : FieldUpgradeSteps()) {
    if (step.widenField >= 0) continue;
    const TableDefinition* def = FindTableDefinition(step.table);
    ASSERT_LE(step.oldCount + static_cast<int>(step.added.size()), def->fieldCount) << step.name;
    for (size_t i = 0; i < step.added.size(); ++i) {
      EXPECT_EQ(std::string(def->fields[step.oldCount + static_cast<int>(i)].name), step.added[i]) << step.name;
    }
  }
  // The widened fields are the name fields and the logon password, 100 wide today.
  for (const FieldUpgradeStep& step : FieldUpgradeSteps()) {
    if (step.widenField < 0) continue;
    const FieldDef& f = FindTableDefinition(step.table)->fields[step.widenField];
    EXPECT_TRUE(std::string(f.name) == "name" || std::string(f.name) == "grp_name" || std::string(f.name) == "pass")
        << step.name;
    EXPECT_EQ(f.width, 100) << step.name;
  }
  EXPECT_EQ(FieldUpgradeSteps().size(), 38u);
}

// Every add step on a table of its old layout: the fields of the catalogue up to the new count,
// the rows kept with their values, the deleted row packed away.
TEST_F(TableUpgrades, EveryAddStepKeepsEveryRowAndEndsInTheNextLayout) {
  for (const FieldUpgradeStep& step : FieldUpgradeSteps()) {
    if (step.widenField >= 0) continue;
    SCOPED_TRACE(step.name);
    const std::string dir = folder_.Path() + "case_" + step.name + "_" + std::to_string(step.table) + "/";
    fs::create_directories(dir);
    const std::string path = test::MakeOldTable(dir, step.table, step.oldCount);
    const TableDefinition* def = FindTableDefinition(step.table);
    // Every text and number field gets a value of its row (unique tags stay satisfied); the
    // first text, number and memo field are checked.
    std::string text, number, memo;
    for (int row = 0; row < 3; ++row) {
      std::map<std::string, std::string> values;
      for (int f = 0; f < step.oldCount; ++f) {
        const FieldDef& fd = def->fields[f];
        std::string upper = std::string(fd.name).substr(0, 10);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (fd.type == 'C' && fd.width >= 5) {
          if (text.empty()) text = upper;
          values[fd.name] = "Kept" + std::to_string(row);
        } else if (fd.type == 'N' && fd.width >= 3) {
          if (number.empty()) number = upper;
          values[fd.name] = std::to_string(40 + row);
        } else if (fd.type == 'M' && (memo.empty() || memo == upper)) {
          memo = upper;
          values[fd.name] = "a memo kept whole";
        }
      }
      test::AppendRow(path, values, row == 1);
    }

    TableHandle db;
    EXPECT_EQ(SetTableDirectory(&db, dir), 0);
    EXPECT_EQ(RunFieldUpgradeStep(step, &db), 0);
    const test::ReadBack back = test::ReadWithPython(path);
    ASSERT_TRUE(back.ok) << back.output;
    EXPECT_EQ(back.fields, test::CatalogueLayout(step.table, step.oldCount + static_cast<int>(step.added.size())));
    EXPECT_EQ(back.deleted, 0);
    ASSERT_EQ(back.rows.size(), 2u);
    for (int i = 0; i < 2; ++i) {
      const auto& row = back.rows[static_cast<size_t>(i)];
      if (!text.empty()) {
        EXPECT_EQ(row.at(text), "Kept" + std::to_string(i * 2));
      }
      if (!number.empty()) {
        EXPECT_EQ(row.at(number), std::to_string(40 + i * 2));
      }
      if (!memo.empty()) {
        EXPECT_EQ(row.at(memo), "a memo kept whole");
      }
    }
    // The table still opens with its tags and the next start changes nothing.
    const std::string before = test::FileBytes(path);
    EXPECT_EQ(RunFieldUpgradeStep(step, &db), 0);
    EXPECT_EQ(test::FileBytes(path), before);
  }
}

TEST_F(TableUpgrades, ASignalTableOf21FieldsReachesThe32OfTodayInOneStart) {
  const std::string path = test::MakeOldTable(SystemDb.folder, TABLE_SIG, 21);
  test::AppendRow(path, {{"name", "Alpha"}, {"ident", "1"}});
  test::AppendRow(path, {{"name", "Beta"}, {"ident", "2"}});
  const std::string alpha = folder_.Path() + "RIVidirav/Alpha/";
  fs::create_directories(alpha);
  for (const char* file : {"20080114.csv", "20080115.csv", "notes.csv", "2008011.csv"}) std::ofstream(alpha + file) << "x";

  RunFieldUpgradeSteps({"AddSignalRankField", "AddSignalPortfolioFields", "AddSignalNotesFields",
                        "AddSignalPortOnlyField", "AddSignalV2DateField", "AddSignalPortDateFields"});
  const test::ReadBack back = test::ReadWithPython(path);
  ASSERT_TRUE(back.ok) << back.output;
  EXPECT_EQ(back.fields.size(), 32u);
  EXPECT_EQ(back.fields, test::CatalogueLayout(TABLE_SIG, 32));
  ASSERT_EQ(back.rows.size(), 2u);
  EXPECT_EQ(back.rows[0].at("V2DATE"), std::to_string(YmdToDayNumber(1, 16, 2008)));
  EXPECT_EQ(back.rows[1].at("V2DATE"), "");  // no signal files: blank, read as 0
  EXPECT_EQ(NextDayAfterNewestSignalFile(folder_.Path() + "RIVidirav/Beta/"), 0);
}

TEST_F(TableUpgrades, ATableOfAnyOtherLayoutIsLeftAlone) {
  const std::string path = test::MakeOldTable(SystemDb.folder, TABLE_SCR, 5);
  test::AppendRow(path, {{"name", "Screen"}});
  const std::string before = test::FileBytes(path);
  RunFieldUpgradeSteps({"AddScreenerRanks2To10", "AddScreenerRanks11To20"});
  EXPECT_EQ(test::FileBytes(path), before);
  EXPECT_EQ(test::ReadWithPython(path).fields.size(), 5u);
}

TEST_F(TableUpgrades, TheRowActionsWriteTheirValuesIntoEveryRow) {
  const std::string pip = test::MakeOldTable(SecuritiesDb.folder, TABLE_PIP, 6);
  test::AppendRow(pip, {{"pair", "EURUSD"}, {"inverse", "1"}});
  test::AppendRow(pip, {{"pair", "USDJPY"}, {"inverse", "7"}});
  const std::string ocs = test::MakeOldTable(SystemDb.folder, TABLE_OCS, 44);
  test::AppendRow(ocs, {{"name", "One"}, {"ident", "1"}});
  RunFieldUpgradeSteps({"AddForexInverseField", "AddForexCurrencyFields", "AddOneClickPortSizeMField",
                        "AddOneClickArchiveField", "AddOneClickTermFields"});
  const test::ReadBack pairs = test::ReadWithPython(pip);
  ASSERT_EQ(pairs.rows.size(), 2u) << pairs.output;
  EXPECT_EQ(pairs.fields.size(), 8u);
  for (const auto& row : pairs.rows) EXPECT_EQ(row.at("INVERSE"), "0");
  const test::ReadBack setups = test::ReadWithPython(ocs);
  ASSERT_EQ(setups.rows.size(), 1u) << setups.output;
  EXPECT_EQ(setups.fields.size(), 49u);
  EXPECT_EQ(setups.rows[0].at("PORTSIZEM"), "-1");
  EXPECT_EQ(setups.rows[0].at("USETERM"), "0");
  EXPECT_EQ(setups.rows[0].at("TERMHOURS"), "48");
  EXPECT_EQ(setups.rows[0].at("TERMOPENDA"), "1");
}

// A row action on a disk that fills up: the rows written before keep their new values, and the
// walk says that the last row's could not be written instead of ending as if it had.
TEST_F(TableUpgrades, ARowActionThatCannotWriteTheLastRowSaysSo) {
  const std::string pip = test::MakeOldTable(SecuritiesDb.folder, TABLE_PIP, 8);
  for (const char* pair : {"EURUSD", "USDJPY", "GBPUSD"}) test::AppendRow(pip, {{"pair", pair}, {"inverse", "1"}});
  const std::string bytes = test::FileBytes(pip);
  ASSERT_GT(bytes.size(), 12u);
  const auto word = [&](size_t at) { return static_cast<size_t>(static_cast<unsigned char>(bytes[at])) |
                                            static_cast<size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8; };
  const size_t lastRow = word(8) + 2 * word(10);  // header length + two records
  auto setZero = [](xbase::DATA4* d) { ASSERT_EQ(xbase::f4assignLong(xbase::d4field(d, "inverse"), 0), 0); };
  int rc = 0;
  {
    LockedLocalHandle local(&SecuritiesDb);
    test::FileSizeLimit full(lastRow);
    rc = WriteEveryRow(local.get(), TABLE_PIP, setZero);
  }
  EXPECT_NE(rc, 0);
  const test::ReadBack back = test::ReadWithPython(pip);
  ASSERT_EQ(back.rows.size(), 3u) << back.output;
  EXPECT_EQ(back.rows[0].at("INVERSE"), "0");
  EXPECT_EQ(back.rows[1].at("INVERSE"), "0");
  EXPECT_EQ(back.rows[2].at("INVERSE"), "1");
  // With room on the disk the same walk writes every row.
  LockedLocalHandle local(&SecuritiesDb);
  EXPECT_EQ(WriteEveryRow(local.get(), TABLE_PIP, setZero), 0);
  EXPECT_EQ(test::ReadWithPython(pip).rows[2].at("INVERSE"), "0");
}

TEST_F(TableUpgrades, AOneClickTableWithANarrowNameIsRebuiltAndTheLaterStepDoesNothing) {
  const std::string path = test::MakeOldTable(SystemDb.folder, TABLE_OCS, 90, {{1, 50}});
  const std::string name50(50, 'N');
  test::AppendRow(path, {{"name", name50}, {"ident", "7"}});
  test::AppendRow(path, {{"name", "Second"}, {"ident", "8"}});
  RunFieldUpgradeSteps({"WidenOneClickName", "AddOneClickAdjustFields"});
  const test::ReadBack back = test::ReadWithPython(path);
  ASSERT_TRUE(back.ok) << back.output;
  EXPECT_EQ(back.fields, test::CatalogueLayout(TABLE_OCS, 92));
  ASSERT_EQ(back.rows.size(), 2u);
  EXPECT_EQ(back.rows[0].at("NAME"), name50);
  EXPECT_EQ(back.rows[1].at("IDENT"), "8");
  // The rebuilt table has the catalogue's tags: a keyed read finds the rows.
  LockedLocalHandle local(&SystemDb);
  EXPECT_EQ(CountRecords(local.get(), TABLE_OCS), 2);
}

TEST_F(TableUpgrades, PreparingAOneClickRunFolderBringsItsOlderResultsTableUpToDate) {
  InstallProgramServices();
  const std::string folder = GetOneClickFolder(6);
  fs::create_directories(folder);
  const std::string path = test::MakeOldTable(folder, TABLE_OCR, 9);
  test::AppendRow(path, {{"ident", "1"}, {"entry_str", "close > 5"}});
  ASSERT_EQ(PrepareOneClickRunFolder(6), 0);
  SetOneClickResultUpgrade({});
  const test::ReadBack back = test::ReadWithPython(path);
  ASSERT_TRUE(back.ok) << back.output;
  EXPECT_EQ(back.fields, test::CatalogueLayout(TABLE_OCR, 10));
  ASSERT_EQ(back.rows.size(), 1u);
  EXPECT_EQ(back.rows[0].at("ENTRY_STR"), "close > 5");
  EXPECT_TRUE(fs::exists(folder + "cfg.dbf"));
}

// The logon users of an older table, their passwords scrambled in 15 characters: the field is
// widened and every password encrypted, the users log on as before, and the rebuilt table made
// under the program's file mode is its user's alone.
TEST_F(TableUpgrades, AnOlderClientTableIsWidenedAndItsPasswordsEncrypted) {
  // The key file of the encrypted passwords goes to the test's folder.
  const test::ScopedConfigHome home(folder_.Path() + "config");
  const std::string path = test::MakeOldTable(SystemDb.folder, TABLE_CLT, 2, {{1, 15}});
  const struct {
    const char* user;
    const char* password;
  } users[] = {{"alice", "secret1"}, {"Bob Smith", "two_words"}, {"carol", "123456789012345"}};
  for (const auto& u : users) {
    std::string scrambled = u.password;
    ASSERT_EQ(ScrambleText(0, scrambled, u.user), 0);
    test::AppendRow(path, {{"user", u.user}, {"pass", scrambled}});
  }
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  const mode_t savedMask = ::umask(077);
  RunFieldUpgradeSteps({"WidenClientPassword"});
  EXPECT_EQ(ConvertClientPasswords(&SystemDb), 0);
  ::umask(savedMask);

  const test::ReadBack back = test::ReadWithPython(path);
  ASSERT_TRUE(back.ok) << back.output;
  EXPECT_EQ(back.fields, test::CatalogueLayout(TABLE_CLT, 2));
  ASSERT_EQ(back.rows.size(), 3u);
  for (const auto& row : back.rows) EXPECT_EQ(row.at("PASS").rfind("sb1:", 0), 0u) << row.at("PASS");
  for (const auto& u : users) {
    EXPECT_EQ(CheckClientLogon(&SystemDb, u.user, u.password), 1) << u.user;
    EXPECT_EQ(CheckClientLogon(&SystemDb, u.user, "secret2"), 0) << u.user;
  }
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A damaged memo cannot be copied whole: the widening is refused with its box and the table
// stays exactly as it was.
TEST_F(TableUpgrades, AFailedWideningKeepsTheTableAndShowsTheTableErrorBox) {
  const std::string path = test::MakeOldTable(SystemDb.folder, TABLE_STR, 17, {{0, 50}});
  test::AppendRow(path, {{"name", "Strategy"}, {"entry_str", "close > open"}});
  {
    // Point the memo of the row past the end of the memo file.
    std::vector<xbase::FieldInfo> fields;
    LockedLocalHandle local(&SystemDb);
    ASSERT_EQ(ReadTableFields(local.get(), TABLE_STR, &fields), 0);
    int offset = 1;
    int width = 0;
    for (const auto& f : fields) {
      if (f.type == 'M') {
        width = f.width;
        break;
      }
      offset += f.width;
    }
    ASSERT_GT(width, 0);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    const int header = 32 + 32 * static_cast<int>(fields.size()) + 1;
    file.seekp(header + offset);
    const std::string far = std::string(static_cast<size_t>(width) - 6, ' ') + "999999";
    file.write(far.data(), static_cast<std::streamsize>(far.size()));
  }
  const std::string dbf = test::FileBytes(path);
  const std::string fpt = test::FileBytes(ChangeTableExtension(path, "fpt"));
  test::RecordingMessageBox boxes;
  RunFieldUpgradeSteps({"WidenStrategyName"});
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].title, "Table Error");
  EXPECT_EQ(boxes.Boxes()[0].text, "Failed to expand Name field in Strategy Setup.");
  EXPECT_EQ(test::FileBytes(path), dbf);
  EXPECT_EQ(test::FileBytes(ChangeTableExtension(path, "fpt")), fpt);
  for (const char* left : {"str.lay", "str.lay.dbf", "str.lay.fpt", "str.lay.cdx"}) {
    EXPECT_FALSE(fs::exists(SystemDb.folder + left)) << left;
  }
}

// A process killed at any point of a layout change leaves the old table or the new one, each
// whole, never a mix: the next open finishes a committed change and drops an uncommitted one.
TEST_F(TableUpgrades, AProcessKilledDuringALayoutChangeLeavesTheOldTableOrTheNewOne) {
  const std::string path = test::MakeOldTable(SystemDb.folder, TABLE_STR, 16);
  constexpr int kRows = 40000;
  {
    xbase::CODE4& code = TableEngineContext();
    xbase::DATA4* data = xbase::d4open(&code, path.c_str());
    ASSERT_NE(data, nullptr);
    for (int i = 0; i < kRows; ++i) {
      EXPECT_EQ(xbase::d4appendStart(data, 0), 0);
      EXPECT_EQ(xbase::f4assign(xbase::d4field(data, "name"), ("S" + std::to_string(i)).c_str()), 0);
      EXPECT_EQ(xbase::f4assignLong(xbase::d4field(data, "ident"), i + 1), 0);
      EXPECT_EQ(
          xbase::f4memoAssign(xbase::d4field(data, "entry_str"), ("close > " + std::to_string(i)).c_str()),
          0);
      ASSERT_EQ(xbase::d4append(data), 0);
    }
    EXPECT_EQ(xbase::d4close(data), 0);
  }
  const FieldDef* rank = FindCatalogueField(TABLE_STR, "rank");
  ASSERT_NE(rank, nullptr);
  int oldSeen = 0;
  int newSeen = 0;
  // The later delays double until a kill has come after the swap: a slow build (the sanitizers)
  // takes longer than 1.2 s for the change.
  std::vector<int> delays = {2, 15, 40, 80, 150, 300, 600, 1200};
  for (size_t k = 0; k < delays.size(); ++k) {
    const int delayMs = delays[k];
    if (k + 1 == delays.size() && newSeen == 0 && delayMs < 40000) delays.push_back(delayMs * 2);
    SCOPED_TRACE(delayMs);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TableHandle db;
      db.folder = SystemDb.folder;
      EXPECT_EQ(AddTableFields(&db, TABLE_STR, {*rank}), 0);
      _exit(0);
    }
    usleep(static_cast<useconds_t>(delayMs) * 1000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    RestartTableEngine();
    xbase::CODE4& code = TableEngineContext();
    xbase::DATA4* data = xbase::d4open(&code, path.c_str());
    ASSERT_NE(data, nullptr);
    const int fields = xbase::d4numFields(data);
    EXPECT_TRUE(fields == 16 || fields == 17) << fields;
    (fields == 16 ? oldSeen : newSeen)++;
    EXPECT_EQ(xbase::d4recCountDo2(data), kRows);
    ASSERT_EQ(xbase::d4go(data, kRows), 0);
    EXPECT_STREQ(xbase::f4memoStr(xbase::d4field(data, "entry_str")), ("close > " + std::to_string(kRows - 1)).c_str());
    EXPECT_EQ(xbase::d4close(data), 0);
    for (const char* left : {"str.lay", "str.lay.dbf", "str.lay.fpt", "str.lay.cdx"}) {
      EXPECT_FALSE(fs::exists(SystemDb.folder + left)) << left;
    }
    // Back to the old layout for the next kill, through the same change.
    if (fields == 17) {
      std::vector<xbase::FieldInfo> now;
      TableHandle db;
      db.folder = SystemDb.folder;
      ASSERT_EQ(ReadTableFields(&db, TABLE_STR, &now), 0);
      now.pop_back();
      std::vector<xbase::FIELD4INFO> list;
      for (const auto& f : now) {
        list.push_back({f.name.c_str(), static_cast<short>(f.type), static_cast<unsigned short>(f.width),
                        static_cast<unsigned short>(f.decimals), 0});
      }
      list.push_back({nullptr, 0, 0, 0, 0});
      ASSERT_EQ(xbase::d4changeLayout(&code, path.c_str(), list.data(), nullptr, 1), 0);
    }
  }
  EXPECT_GT(oldSeen, 0);
  EXPECT_GT(newSeen, 0);
  const test::ReadBack back = test::ReadWithPython(path);
  ASSERT_TRUE(back.ok) << back.output.substr(0, 400);
  EXPECT_EQ(back.rows.size(), static_cast<size_t>(kRows));
}

}  // namespace
}  // namespace mv
