// The job queue's data folder with the tables the schedule dialogs read and write: sch, sig and
// scr in the system database and pgp in the securities database, filled through the record
// layer. The scheduler is stopped and SchedulingEnabled cleared around each test.
#pragma once

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/FixedText.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/TableCatalogue.h"
#include "jobs/JobsFixture.h"
#include "jobs/Schedules.h"

namespace mv::test {

// Points SecuritiesDb at a folder in the test's data folder, makes sure the four tables exist, and
// offers static helpers that each insert one row with cbinsert under a LockedLocalHandle.
class SchedulesTest : public JobsTest {
 protected:
  void SetUp() override {
    JobsTest::SetUp();
    // Saved before the redirect and restored in TearDown, after the scheduler stops, so later
    // tests see the securities folder as it was.
    savedSecurities_ = SecuritiesDb.folder;
    ASSERT_EQ(SetTableDirectory(&SecuritiesDb, data_.Path() + "securities"), 0);
    // CreateCatalogueTable runs only for a table whose file is missing, so an existing file is
    // never passed to it.
    for (auto [db, type] : {std::pair{&SystemDb, TABLE_SCH}, std::pair{&SystemDb, TABLE_SIG},
                            std::pair{&SystemDb, TABLE_SCR}, std::pair{&SecuritiesDb, TABLE_PGP}}) {
      std::string path;
      ASSERT_EQ(BuildTablePath(db, type, &path), 0);
      if (!std::filesystem::exists(path)) {
        ASSERT_EQ(CreateCatalogueTable(path, type), 0);
      }
    }
    SchedulingEnabled = 0;
    SchedulesChanged = 0;
  }
  void TearDown() override {
    StopScheduler();
    SchedulingEnabled = 0;
    SchedulesChanged = 0;
    SecuritiesDb.folder = savedSecurities_;
    JobsTest::TearDown();
  }

  // Defaults are 09:00:00 in the hhmmss form the window tests use, ident 1 and enabled; days 0x1F
  // sets the bits kWeekdays names in those tests, Monday to Friday.
  static Schedule MakeRow(const char* name, int32_t type, const std::string& settings, int32_t ident = 1,
                          int32_t time = 90000, int32_t disable = 0) {
    Schedule s{};
    CopyFixedText(s.name, name);
    s.time = time;
    s.days = 0x1F;
    s.type = type;
    CopyFixedText(s.settings, settings);
    s.ident = ident;
    s.disable = disable;
    return s;
  }
  // Taken by value, so cbinsert gets the address of this copy and the caller's row is left
  // unchanged.
  static void AddSchedule(Schedule s) {
    LockedLocalHandle sys(&SystemDb);
    ASSERT_EQ(cbinsert(nullptr, sys.get(), &s, nullptr), 0);
  }
  static void AddSignal(int32_t ident, const char* name, int32_t useEmail, int32_t useFtp, int32_t useLocal) {
    auto s = std::make_unique<SignalSetup>();
    // Zeroed byte by byte first, so every field the helper doesn't set, padding included, is zero
    // when inserted.
    std::memset(s.get(), 0, sizeof *s);
    s->ident = ident;
    CopyFixedText(s->name, name);
    s->use_eml = useEmail;
    s->use_ftp = useFtp;
    s->use_loc = useLocal;
    LockedLocalHandle sys(&SystemDb);
    ASSERT_EQ(cbinsert(nullptr, sys.get(), s.get(), nullptr), 0);
  }
  static void AddScreener(const char* name, int32_t sectorIdent) {
    auto s = std::make_unique<ScreenerSetup>();
    std::memset(s.get(), 0, sizeof *s);
    CopyFixedText(s->name, name);
    // The sector ident that AddSector stores as grp_ident in the pgp table.
    s->pgp_ident = sectorIdent;
    LockedLocalHandle sys(&SystemDb);
    ASSERT_EQ(cbinsert(nullptr, sys.get(), s.get(), nullptr), 0);
  }
  static void AddSector(const char* name, int32_t ident) {
    SectorRecord s{};
    CopyFixedText(s.grp_name, name);
    s.grp_ident = ident;
    LockedLocalHandle sec(&SecuritiesDb);
    ASSERT_EQ(cbinsert(nullptr, sec.get(), &s, nullptr), 0);
  }
  static std::string SettingText(int32_t ident) {
    std::string text;
    GetSettingString(&SystemDb, ident, 0, &text);
    return text;
  }

  std::string savedSecurities_;
};

}  // namespace mv::test
