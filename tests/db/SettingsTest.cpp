// Numbered settings, long settings, identity counters (also from several threads at once) and
// date settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DbFixture.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// Each test gets cfg, sav, str, pgp and mul tables in the fixture's folder; an assertion in SetUp
// stops the test if any of them cannot be made. TearDown puts DayFirstDates back to 0 before the
// fixture's own teardown. Without that, the day-first switch in DateSettingsRoundTrip would carry
// into later tests, which expect "03/01/2024" to mean 1 March.
class SettingsTest : public test::DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    for (TableType t : {TABLE_CFG, TABLE_SAV, TABLE_STR, TABLE_PGP, TABLE_MUL}) ASSERT_EQ(EnsureTable(&handle, t), 0);
  }
  void TearDown() override {
    DayFirstDates = 0;
    DbFixture::TearDown();
  }
  // DateSettingsRoundTrip sets this clock's date and expects TODAY forms to resolve against it.
  test::FakeClock clock;
};

TEST_F(SettingsTest, MissingSettingsReadAsNothing) {
  EXPECT_EQ(GetSettingInt(&handle, 37, 0), 0);
  EXPECT_EQ(GetSettingDouble(&handle, 37, 0), 0.0);
  std::string text = "old";
  // A missing record returns 1 and still overwrites the caller's "old" text with an empty one, so
  // a caller cannot count on its previous text surviving a miss.
  EXPECT_EQ(GetSettingString(&handle, 37, 0, &text), 1);
  EXPECT_EQ(text, "");
  int32_t i = 9;
  double d = 9;
  EXPECT_EQ(GetSetting(&handle, 37, 0, &i, &d, &text), 1);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(d, 0.0);

  // A folder without cfg.dbf: nothing is opened, created or waited for.
  TableHandle empty;
  EXPECT_EQ(SetTableDirectory(&empty, dir.str() + "empty"), 0);
  EXPECT_EQ(GetSettingInt(&empty, 5, 0), 0);
  EXPECT_EQ(GetSettingString(&empty, 5, 0, &text), 1);
  EXPECT_TRUE(fs::is_empty(dir.str() + "empty"));
  // A put into a folder without cfg.dbf fails with 1 and does not create the table, so the folder
  // stays empty.
  EXPECT_EQ(PutSettingInt(&empty, 5, 0, 1), 1);
  EXPECT_TRUE(fs::is_empty(dir.str() + "empty"));
  // No retry waits were slept and no message boxes were shown for the missing table.
  EXPECT_EQ(sleep.Waits().size(), 0u);
  EXPECT_EQ(boxes.Count(), 0u);
}

// Each typed put rewrites the int, double and text fields together. After PutSettingInt the
// earlier 2.5 and "text" read as 0 and empty.
TEST_F(SettingsTest, EveryPutWritesTheWholeRecord) {
  ASSERT_EQ(PutSetting(&handle, 37, 0, 4, 2.5, "text"), 0);
  int32_t i = 0;
  double d = 0;
  std::string text;
  EXPECT_EQ(GetSetting(&handle, 37, 0, &i, &d, &text), 0);
  EXPECT_EQ(i, 4);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(text, "text");

  ASSERT_EQ(PutSettingInt(&handle, 37, 0, 1), 0);
  EXPECT_EQ(GetSettingString(&handle, 37, 0, &text), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(GetSettingDouble(&handle, 37, 0), 0.0);
  ASSERT_EQ(PutSettingDouble(&handle, 37, 0, -1.25), 0);
  EXPECT_EQ(GetSettingInt(&handle, 37, 0), 0);
  EXPECT_EQ(GetSettingDouble(&handle, 37, 0), -1.25);
  // The text field of a numbered setting holds 254 characters, so 300 'x' read back as 254.
  ASSERT_EQ(PutSettingString(&handle, 37, 1, std::string(300, 'x')), 0);
  EXPECT_EQ(GetSettingString(&handle, 37, 1, &text), 0);
  EXPECT_EQ(text, std::string(254, 'x'));
  EXPECT_EQ(GetSettingInt(&handle, 37, 0), 0);  // seq 0 untouched by seq 1

  ASSERT_EQ(PutLongSetting(&handle, 8, 2, std::string(9999, 'L')), 0);
  EXPECT_EQ(GetLongSetting(&handle, 8, 2, &text), 0);
  EXPECT_EQ(text, std::string(9999, 'L'));
  // A text longer than the field is cut before a character that does not fit whole.
  const std::string euro = "\xe2\x82\xac";
  ASSERT_EQ(PutLongSetting(&handle, 8, 2, std::string(9998, 'L') + euro), 0);
  EXPECT_EQ(GetLongSetting(&handle, 8, 2, &text), 0);
  EXPECT_EQ(text, std::string(9998, 'L'));
  ASSERT_EQ(PutSettingString(&handle, 37, 2, std::string(253, 'x') + euro), 0);
  EXPECT_EQ(GetSettingString(&handle, 37, 2, &text), 0);
  EXPECT_EQ(text, std::string(253, 'x'));
  // A shorter text replaces the long one entirely, with no tail of the 9998 'L' left behind.
  ASSERT_EQ(PutLongSetting(&handle, 8, 2, "short"), 0);
  EXPECT_EQ(GetLongSetting(&handle, 8, 2, &text), 0);
  EXPECT_EQ(text, "short");
  EXPECT_EQ(GetLongSetting(&handle, 8, 3, &text), 1);
  EXPECT_EQ(text, "");
}

// A cursor walk over the strategy rows on the same handle must still visit 1, 2 and 3 in order.
// Setting reads and NextIdent calls made between steps must not move that cursor.
TEST_F(SettingsTest, SettingsLeaveTheCallersWalkAlone) {
  auto s = Zeroed<StrategySetup>();
  for (int32_t id : {1, 2, 3}) {
    s->ident = id;
    std::snprintf(s->name, sizeof s->name, "S%d", id);
    ASSERT_EQ(cbinsert(nullptr, &handle, s.get(), nullptr), 0);
  }
  ASSERT_EQ(PutSettingInt(&handle, 10, 0, 5), 0);
  std::vector<int32_t> seen;
  for (int rc = cbselectfirstasc(nullptr, &handle, s.get(), nullptr, nullptr, nullptr); rc == 0;
       rc = cbselectnextasc(nullptr, &handle, s.get(), nullptr)) {
    seen.push_back(s->ident);
    EXPECT_EQ(GetSettingInt(&handle, 10, 0), 5);
    EXPECT_EQ(NextIdent(nullptr, 20, &handle), s->ident);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3}));
}

// While a job holds the cfg tables, reads seek in the held table and see every write made
// through other handles meanwhile, from this thread or another; a folder without cfg.dbf is
// not held and still reads as nothing; after the hold the reads open the table again.
TEST_F(SettingsTest, HeldTablesServeReadsAndSeeWritesMadeMeanwhile) {
  ASSERT_EQ(PutSettingInt(&handle, 33, 2, 7), 0);
  TableHandle empty;
  EXPECT_EQ(SetTableDirectory(&empty, dir.str() + "empty"), 0);
  {
    // Both handles are held for this scope. The folder without cfg.dbf gets no table and stays
    // empty.
    const HeldSettingsTables held({&handle, &empty});
    EXPECT_EQ(GetSettingInt(&handle, 33, 2), 7);
    ASSERT_EQ(PutSettingInt(&handle, 33, 2, 8), 0);
    EXPECT_EQ(GetSettingInt(&handle, 33, 2), 8);
    std::thread writer([this] { EXPECT_EQ(PutSettingString(&handle, 36, 0, "5.00"), 0); });
    writer.join();
    std::string text;
    EXPECT_EQ(GetSettingString(&handle, 36, 0, &text), 0);
    EXPECT_EQ(text, "5.00");
    EXPECT_EQ(GetSettingInt(&handle, 40, 0), 0);
    EXPECT_EQ(GetSettingInt(&empty, 5, 0), 0);
    EXPECT_TRUE(fs::is_empty(dir.str() + "empty"));
  }
  // Ending the hold leaves the handle with no open table, so the put below has to open it again.
  EXPECT_EQ(handle.table, nullptr);
  ASSERT_EQ(PutSettingInt(&handle, 33, 2, 9), 0);
  EXPECT_EQ(GetSettingInt(&handle, 33, 2), 9);
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(SettingsTest, CountersCountFromOneAndComputedOnesStoreNothing) {
  // Stored counters start at 1 and keep the last value given in seq 0 of their setting.
  EXPECT_EQ(NextIdent(nullptr, 44, &handle), 1);
  EXPECT_EQ(GetSettingInt(&handle, 44, 0), 1);
  EXPECT_EQ(NextIdent(nullptr, 44, &handle), 2);
  EXPECT_EQ(NextCounter(nullptr, 283, 7, &handle), 1);
  EXPECT_EQ(NextCounter(nullptr, 283, 7, &handle), 2);
  // NextCounter keyed by 7 counts 1 and 2, yet seq 0 of setting 283 still reads 0.
  EXPECT_EQ(GetSettingInt(&handle, 283, 0), 0);
  // The next identity continues from whatever value is stored, so 100 gives 101.
  ASSERT_EQ(PutSettingInt(&handle, 44, 0, 100), 0);  // a restore sets a counter
  EXPECT_EQ(NextIdent(nullptr, 44, &handle), 101);

  SectorRecord sector{};
  for (int32_t id : {5, 9}) {
    sector.grp_ident = id;
    std::snprintf(sector.grp_name, sizeof sector.grp_name, "Sector %d", id);
    ASSERT_EQ(cbinsert(nullptr, &handle, &sector, nullptr), 0);
  }
  auto s = Zeroed<StrategySetup>();
  for (int32_t id : {1, 2, 4}) {
    s->ident = id;
    std::snprintf(s->name, sizeof s->name, "S%d", id);
    ASSERT_EQ(cbinsert(nullptr, &handle, s.get(), nullptr), 0);
  }
  // Identity 25 is worked out from the sector rows 5 and 9 and gives 10. It stores nothing, so
  // repeated calls give 10 again, and NextCounter agrees. Identity 2 gives 3 for strategies 1, 2
  // and 4, and 176 gives 1.
  EXPECT_EQ(NextIdent(nullptr, 25, &handle), 10);
  EXPECT_EQ(NextIdent(nullptr, 25, &handle), 10);
  EXPECT_EQ(NextCounter(nullptr, 25, 0, &handle), 10);
  EXPECT_EQ(NextIdent(nullptr, 2, &handle), 3);
  EXPECT_EQ(NextIdent(nullptr, 176, &handle), 1);
  // GetSetting accepts null outputs and returns 1 here, proving none of the computed identities
  // left a record.
  for (int32_t id : {2, 25, 176}) EXPECT_EQ(GetSetting(&handle, id, 0, nullptr, nullptr, nullptr), 1) << id;

  // NextSecuritiesCounter takes no handle; pointing SecuritiesDb at this folder makes it read the
  // same tables, so 25 again gives 10.
  EXPECT_EQ(SetTableDirectory(&SecuritiesDb, handle.folder), 0);
  EXPECT_EQ(NextSecuritiesCounter(nullptr, 24), 1);
  EXPECT_EQ(NextSecuritiesCounter(nullptr, 25), 10);
  EXPECT_EQ(boxes.Count(), 0u);
}

// Four threads each take 40 identities from setting 50, 160 in all. They must be 160 distinct
// values running from 1 to 160, with 160 stored, so no value is handed out twice or lost.
TEST_F(SettingsTest, ThreadsNeverGetTheSameIdentity) {
  constexpr int kThreads = 4;
  constexpr int kEach = 40;
  std::vector<std::vector<int32_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) got[static_cast<size_t>(t)].push_back(NextIdent(nullptr, 50, &handle));
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<int32_t> all;
  for (const auto& g : got) all.insert(g.begin(), g.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(*all.begin(), 1);
  EXPECT_EQ(*all.rbegin(), kThreads * kEach);
  EXPECT_EQ(GetSettingInt(&handle, 50, 0), kThreads * kEach);
}

// With the clock on 15 March 2024, relative texts are kept in upper case, "Today+0" reads back as
// "TODAY", and "2/29/24" is expanded to "02/29/2024".
TEST_F(SettingsTest, DateSettingsRoundTrip) {
  clock.SetDate(20240315);
  struct Case {
    std::string written;
    std::string readBack;
    DateInt date;
  };
  const Case cases[] = {
      {"TODAY-7", "TODAY-7", 20240308},
      {"TODAY+7", "TODAY+7", 20240322},
      {"today", "TODAY", 20240315},
      {"ToDaY", "TODAY", 20240315},
      {"Today+0", "TODAY", 20240315},
      {"03/01/2024", "03/01/2024", 20240301},
      {"2/29/24", "02/29/2024", 20240229},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(WriteDateSetting(&handle, 32, c.written), 0) << c.written;
    std::string text;
    EXPECT_EQ(ReadDateSetting(&handle, 32, &text), c.date) << c.written;
    EXPECT_EQ(text, c.readBack) << c.written;
  }
  ASSERT_EQ(WriteDateSetting(&handle, 39, "TODAY-7"), 0);
  // A relative date stores its day offset in the double field and 0 in the int field.
  EXPECT_EQ(GetSettingInt(&handle, 39, 0), 0);
  EXPECT_EQ(GetSettingDouble(&handle, 39, 0), -7.0);
  // The relative form follows the calendar.
  clock.SetDate(20240401);
  // From 1 April, seven days back crosses into March and gives 20240325, so the offset is applied
  // to the clock's current date at read time.
  EXPECT_EQ(ReadDateSetting(&handle, 39, nullptr), 20240325);

  // Day-first order.
  DayFirstDates = 1;
  ASSERT_EQ(WriteDateSetting(&handle, 32, "15/03/2024"), 0);
  std::string text;
  EXPECT_EQ(ReadDateSetting(&handle, 32, &text), 20240315);
  EXPECT_EQ(text, "15/03/2024");

  // Rejected texts leave the setting as it was.
  for (const char* bad : {"tod", "TODAY+x", "TODAY-3d", "31/02/2024", "not a date"}) {
    // Each rejected text returns 1, including "31/02/2024", which has no such day, and setting 32
    // keeps the 20240315 written in day-first order.
    EXPECT_EQ(WriteDateSetting(&handle, 32, bad), 1) << bad;
    EXPECT_EQ(ReadDateSetting(&handle, 32, nullptr), 20240315) << bad;
  }
}


// GetSettingRows returns one ident's texts ordered by seq and skips gaps: seqs 3, 0 and 1 read as
// rows 0, 1 and 3. A replace rewrites the list and removes the old seq 3, while idents 138 and 140
// are left alone. An empty list removes every row.
TEST_F(SettingsTest, RowListsAreReadInOrderAndReplacedWhole) {
  // Rows of the list out of order and with a gap, beside rows of the idents around it.
  for (const int32_t seq : {3, 0, 1}) ASSERT_EQ(PutSettingString(&handle, 139, seq, "old " + std::to_string(seq)), 0);
  ASSERT_EQ(PutSettingString(&handle, 138, 0, "processor"), 0);
  ASSERT_EQ(PutSettingString(&handle, 140, 2, "next"), 0);
  EXPECT_EQ(GetSettingRows(&handle, 139), (std::vector<std::string>{"old 0", "old 1", "old 3"}));

  ASSERT_EQ(ReplaceSettingRows(&handle, 139, {"a", "b"}), 0);
  EXPECT_EQ(GetSettingRows(&handle, 139), (std::vector<std::string>{"a", "b"}));
  std::string text;
  EXPECT_EQ(GetSettingString(&handle, 139, 3, &text), 1);
  EXPECT_EQ(GetSettingRows(&handle, 138), std::vector<std::string>{"processor"});
  EXPECT_EQ(GetSettingRows(&handle, 140), std::vector<std::string>{"next"});
  ASSERT_EQ(ReplaceSettingRows(&handle, 139, {}), 0);
  EXPECT_TRUE(GetSettingRows(&handle, 139).empty());

  // Long rows keep texts far beyond a numbered setting's 254 characters.
  const std::string longText(6000, 'x');
  ASSERT_EQ(PutLongSetting(&handle, 2, 5, "stale"), 0);
  ASSERT_EQ(PutLongSetting(&handle, 1, 0, "other ident"), 0);
  // The replace also drops the stale seq 5 row of long ident 2, and it leaves ident 1 as it was.
  ASSERT_EQ(ReplaceLongSettingRows(&handle, 2, {longText, "second"}), 0);
  EXPECT_EQ(GetLongSettingRows(&handle, 2), (std::vector<std::string>{longText, "second"}));
  EXPECT_EQ(GetLongSettingRows(&handle, 1), std::vector<std::string>{"other ident"});

  // A database without the table: nothing to read, and a replace fails without making one.
  TableHandle empty;
  EXPECT_EQ(SetTableDirectory(&empty, dir.str() + "empty"), 0);
  EXPECT_TRUE(GetLongSettingRows(&empty, 2).empty());
  // The replace fails with 1 and does not create sav.dbf in the empty folder.
  EXPECT_EQ(ReplaceLongSettingRows(&empty, 2, {"x"}), 1);
  EXPECT_FALSE(fs::exists(dir.str() + "empty/sav.dbf"));
}

}  // namespace
}  // namespace mv
