// The catalogue of numbered settings against the code that uses it: one row per number, every
// SETTING_ constant of the sources a row (or a second name of one), each row's default of its
// kind, and reads through the catalogue on a real cfg table giving the stored value or the row's
// default.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DbFixture.h"
#include "db/SettingCatalogue.h"
#include "db/Settings.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

TEST(SettingCatalogue, EachNumberAndNameHasOneRowAndSecondNamesPointAtRows) {
  std::map<int32_t, std::string_view> byNumber;
  std::set<std::string_view> names;
  for (const SettingRow& row : kSettingRows) {
    const auto [at, fresh] = byNumber.emplace(row.number, row.name);
    EXPECT_TRUE(fresh) << "setting " << row.number << " is both " << at->second << " and " << row.name;
    EXPECT_TRUE(names.insert(row.name).second) << row.name << " names two rows";
    EXPECT_GT(row.number, 0) << row.name;
  }
  for (const SettingAlias& alias : kSettingAliases) {
    EXPECT_TRUE(byNumber.count(alias.number)) << alias.name << " names setting " << alias.number << ", which has no row";
    EXPECT_TRUE(names.insert(alias.name).second) << alias.name << " is a row's name or a second name twice";
  }
}

// A row's default is of its kind: an Int or Date row a whole number and no text, a Text row a text
// and no number. A row written with the default of another kind would read as 0 or empty.
TEST(SettingCatalogue, EveryDefaultIsOfItsRowsKind) {
  for (const SettingRow& row : kSettingRows) {
    switch (row.kind) {
      case SettingKind::Int:
      case SettingKind::Date:
      case SettingKind::Record:
        EXPECT_EQ(row.missing.number, std::trunc(row.missing.number)) << row.name;
        EXPECT_TRUE(row.missing.text.empty()) << row.name;
        break;
      case SettingKind::Double:
        EXPECT_TRUE(row.missing.text.empty()) << row.name;
        break;
      case SettingKind::Text:
        EXPECT_EQ(row.missing.number, 0.0) << row.name;
        break;
    }
  }
}

// Every SETTING_ name written anywhere in src/, with the files that declare one (constexpr ...
// SETTING_X =). Names inside longer identifiers (LONG_SETTING_..., MV_SETTING_ROW) are not taken.
struct SettingNamesInSources {
  std::map<std::string, std::string> usedIn;      // name -> the first file that writes it
  std::map<std::string, std::string> declaredIn;  // name -> the file that declares it
};

SettingNamesInSources ScanSettingNames(const fs::path& root) {
  static const std::regex name(R"((^|[^A-Za-z0-9_])(SETTING_[A-Z0-9_]+))");
  static const std::regex declared(R"(constexpr\s+int32_t\s+(SETTING_[A-Z0-9_]+)\s*=)");
  SettingNamesInSources found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
    const std::string file = fs::relative(entry.path(), root).generic_string();
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    for (auto it = std::sregex_iterator(all.begin(), all.end(), name); it != std::sregex_iterator(); ++it)
      found.usedIn.emplace((*it)[2], file);
    for (auto it = std::sregex_iterator(all.begin(), all.end(), declared); it != std::sregex_iterator(); ++it)
      found.declaredIn.emplace((*it)[1], file);
  }
  return found;
}

// The scan itself, over a small tree: a declared name, a used name, and names it must not take.
TEST(SettingCatalogue, TheScanFindsDeclaredAndUsedNamesOnly) {
  test::TempDir tree;
  fs::create_directories(tree.path() / "jobs");
  std::ofstream(tree.path() / "jobs" / "Thing.h") << "constexpr int32_t SETTING_NEW_THING = 999;  // kept\n"
                                                  << "constexpr int32_t LONG_SETTING_TEXT = 7;\n";
  std::ofstream(tree.path() / "jobs" / "Thing.cpp") << "int x = GetSettingInt(db, SETTING_OTHER, 0);\n"
                                                    << "#define MV_SETTING_ROW(x) x\n";
  std::ofstream(tree.path() / "jobs" / "notes.txt") << "SETTING_IN_A_TEXT_FILE\n";
  const SettingNamesInSources found = ScanSettingNames(tree.path());
  const std::map<std::string, std::string> used = {{"SETTING_NEW_THING", "jobs/Thing.h"},
                                                   {"SETTING_OTHER", "jobs/Thing.cpp"}};
  const std::map<std::string, std::string> declared = {{"SETTING_NEW_THING", "jobs/Thing.h"}};
  EXPECT_EQ(found.usedIn, used);
  EXPECT_EQ(found.declaredIn, declared);
}

TEST(SettingCatalogue, EverySettingNameOfTheSourcesIsARowDeclaredOnlyByTheCatalogue) {
  std::set<std::string> known;
  for (const SettingRow& row : kSettingRows) known.emplace(row.name);
  for (const SettingAlias& alias : kSettingAliases) known.emplace(alias.name);
  const SettingNamesInSources found = ScanSettingNames(fs::path(MV_SOURCE_DIR) / "src");

  ASSERT_TRUE(found.usedIn.count("SETTING_MAIL_PORT")) << "the scan found nothing";
  for (const auto& [name, file] : found.usedIn)
    EXPECT_TRUE(known.count(name)) << name << " (" << file << ") is not a row of db/SettingCatalogue.h";
  // The catalogue's constants come from its rows; only the core, which cannot see the catalogue,
  // declares the constants of its own rows.
  const std::set<std::string> coreNames = {"SETTING_CONDITIONS_COUNTER", "SETTING_MAINTENANCE_PHASE_B"};
  for (const auto& [name, file] : found.declaredIn) {
    EXPECT_TRUE(coreNames.count(name) && file == "core/DataTableHooks.h")
        << name << " is declared in " << file << ": declare it as a row of db/SettingCatalogue.h";
  }
  for (const std::string& name : coreNames) EXPECT_TRUE(known.count(name)) << name;
}

class SettingCatalogueReads : public test::DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    ASSERT_EQ(EnsureTable(&handle, TABLE_CFG), 0);
  }
};

// Reads through the catalogue: the row's default while the record is missing, the stored value
// (a stored 0 or empty text too) once it is there, each sequence of a keyed setting on its own.
TEST_F(SettingCatalogueReads, GiveTheStoredValueOrTheRowsDefault) {
  struct IntCase {
    int32_t number;
    int32_t seq;
    bool stored;
    int32_t value;
    int32_t expected;
  };
  const IntCase ints[] = {
      {SETTING_MAIL_PORT, 0, false, 0, 25},
      {SETTING_SCRIPT_FONT_SIZE, 0, false, 0, 8},
      {SETTING_IMPORT_THREADS, 0, false, 0, 1},
      {SETTING_TIP_OFF, 4, false, 0, 0},
      {SETTING_MAIL_PORT, 0, true, 587, 587},
      {SETTING_SCRIPT_FONT_SIZE, 0, true, 0, 0},  // stored 0 is a value, not missing
      {SETTING_TIP_OFF, 4, true, 1, 1},
      {9999, 0, false, 0, 0},  // a number without a row
  };
  for (const IntCase& c : ints) {
    if (c.stored) {
      ASSERT_EQ(PutSettingInt(&handle, c.number, c.seq, c.value), 0);
    }
    EXPECT_EQ(ReadSettingInt(&handle, c.number, c.seq), c.expected) << c.number << "/" << c.seq;
  }
  EXPECT_EQ(ReadSettingInt(&handle, SETTING_TIP_OFF, 5), 0) << "another tip's record stays missing";

  EXPECT_EQ(ReadSettingText(&handle, SETTING_MAIL_TIMEOUT), "60");
  EXPECT_EQ(ReadSettingText(&handle, SETTING_MAIL_SERVER), "");
  ASSERT_EQ(PutSettingString(&handle, SETTING_MAIL_TIMEOUT, 0, "30"), 0);
  EXPECT_EQ(ReadSettingText(&handle, SETTING_MAIL_TIMEOUT), "30");
  ASSERT_EQ(PutSettingString(&handle, SETTING_MAIL_TIMEOUT, 0, ""), 0);
  EXPECT_EQ(ReadSettingText(&handle, SETTING_MAIL_TIMEOUT), "");

  EXPECT_EQ(ReadSettingDouble(&handle, SETTING_VOLUME_MULTIPLIER, 3), 0.0);
  ASSERT_EQ(PutSettingDouble(&handle, SETTING_VOLUME_MULTIPLIER, 3, 2.5), 0);
  EXPECT_EQ(ReadSettingDouble(&handle, SETTING_VOLUME_MULTIPLIER, 3), 2.5);
  EXPECT_EQ(ReadSettingDouble(&handle, SETTING_VOLUME_MULTIPLIER, 4), 0.0);
}

TEST_F(SettingCatalogueReads, AFolderWithoutSettingsReadsTheDefaults) {
  TableHandle empty;
  EXPECT_EQ(SetTableDirectory(&empty, dir.str() + "nothing"), 0);
  EXPECT_EQ(ReadSettingInt(&empty, SETTING_MAIL_PORT), 25);
  EXPECT_EQ(ReadSettingText(&empty, SETTING_MAIL_TIMEOUT), "60");
  EXPECT_FALSE(fs::exists(dir.str() + "nothing/cfg.dbf"));
}

}  // namespace
}  // namespace mv
