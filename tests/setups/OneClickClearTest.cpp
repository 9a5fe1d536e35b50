// Clearing a OneClick search in the two ways the program does it: "Clear Results" (the run
// folder prepared, then the full clear of "OC: " and the plain clear of "TM: ") and the run's new
// period (the "TM: " Multi-System, keeping the run settings), on a setup that searched: both
// reserved Multi-Systems with members, numbered strategies, results in two Results Databases
// (some marked not deletable), run-folder files, dynamic/ and dyn rows, and a strategy of the
// user's that is a member of both systems and must survive with its results.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "OneClickFixture.h"
#include "core/Keywords.h"
#include "core/StartThread.h"
#include "oneclick/OneClickClear.h"
#include "oneclick/OneClickSetups.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kSetup = 7;
constexpr int32_t kOcMultiSystem = 3;
constexpr int32_t kTmMultiSystem = 4;
constexpr int32_t kOtherMultiSystem = 5;

class OneClickClearTest : public test::OneClickFixture {
 protected:
  // The setup "Alpha" (7) after a search, and a neighbour "Alpha2" (8) that must stay whole.
  void Searched() {
    AddOneClick(kSetup, "Alpha");
    AddOneClick(8, "Alpha2");
    AddMultiSystem("OC: Alpha", kOcMultiSystem);
    AddMultiSystem("TM: Alpha", kTmMultiSystem);
    AddMultiSystem("OC: Alpha2", kOtherMultiSystem);
    AddStrategy("OC: Alpha #1", 11);
    AddStrategy("oc: alpha #2", 12);  // a member in another letter case
    AddStrategy("OC: Alpha #3", 13);  // numbered, no longer a member
    AddStrategy("oc: Alpha #4", 14);  // not a member, and not the exact name
    AddStrategy("TM: Alpha #1", 21);
    AddStrategy("TM: Alpha #5", 22);
    AddStrategy("OC: Alpha2 #1", 30);  // the neighbour's: its name only begins with the same text
    AddStrategy("OC: Alpha#1", 31);
    AddStrategy("Plain", 40);
    AddStrategy("Mine", 41);  // the user's own, added as a member of both systems
    AddMember(kOcMultiSystem, 0, 11, 0);
    AddMember(kOcMultiSystem, 1, 12, 2);
    AddMember(kOcMultiSystem, 2, 41, 0);
    AddMember(kTmMultiSystem, 0, 21, 0);
    AddMember(kTmMultiSystem, 1, 41, 3);
    AddMember(kOtherMultiSystem, 0, 30, 0);
    for (const char* db : {"DB1", "DB2"}) {
      int32_t ident = 1;
      for (const int32_t setup :
           {kSetup + kOneClickIdentBase, kSetup + kOneClickArchiveIdentBase, kSetup + kDynamicSystemIdentBase}) {
        AddResult(Db(db), ident++, setup);
        AddResult(Db(db), ident++, setup, "Y");
      }
      AddResult(Db(db), 10, kOcMultiSystem + kMultiSystemIdentBase, "Y");
      AddResult(Db(db), 11, kTmMultiSystem + kMultiSystemIdentBase, "Y");
      AddResult(Db(db), 12, 11, "Y");
      AddResult(Db(db), 13, 21);
      AddResult(Db(db), 14, 13);
      AddResult(Db(db), 15, kOtherMultiSystem + kMultiSystemIdentBase);
      AddResult(Db(db), 16, 30);
      AddResult(Db(db), 17, 8 + kOneClickIdentBase);
      AddResult(Db(db), 18, 40);
      AddResult(Db(db), 19, 41);
    }
    ASSERT_EQ(PrepareOneClickRunFolder(kSetup), 0);
    for (const char* file : {"ocr.fpt", "000000011-000000000.trf", "000000021-000000002.trf", "notes.txt"}) {
      WriteFile(RunFolder(kSetup) + file);
    }
    WriteFile(RunFolder(kSetup) + "dynamic/00000001.trf");
    WriteFile(RunFolder(kSetup) + "dynamic/00000001.vtd");
    ASSERT_EQ(PrepareOneClickRunFolder(8), 0);
    WriteFile(RunFolder(8) + "000000030-000000000.trf");
    neighbourFiles_ = RunFiles(8);
    AddDynamic(kSetup, 730120, 1);
    AddDynamic(kSetup, 730150, 2);
    AddDynamic(8, 730120, 1);
  }

  std::vector<std::string> neighbourFiles_;

  // The names in the run folder (files and sub-folders), sorted.
  std::vector<std::string> RunFiles(int32_t ident) { return Names(RunFolder(ident)); }

  struct Check {
    const char* what;
    std::function<bool()> present;
    bool afterClearResults;
    bool afterNewPeriod;
  };
  std::vector<Check> Checks() {
    auto strategy = [this](const char* name) { return [this, name] { return FindStrategy(name) != nullptr; }; };
    auto multi = [this](const char* name) { return [this, name] { return HasMultiSystem(name); }; };
    auto result = [this](int32_t ident) {
      return [this, ident] { return HasResult(Db("DB1"), ident) && HasResult(Db("DB2"), ident); };
    };
    auto gone = [this](int32_t ident) {
      return [this, ident] { return HasResult(Db("DB1"), ident) || HasResult(Db("DB2"), ident); };
    };
    return {
        {"Multi-System OC", multi("OC: Alpha"), false, true},
        {"Multi-System TM", multi("TM: Alpha"), false, false},
        {"neighbour's Multi-System", multi("OC: Alpha2"), true, true},
        {"OC member rows", [this] { return HasMember(kOcMultiSystem, 0) || HasMember(kOcMultiSystem, 1); }, false,
         true},
        {"TM member row", [this] { return HasMember(kTmMultiSystem, 0); }, false, false},
        {"neighbour's member row", [this] { return HasMember(kOtherMultiSystem, 0); }, true, true},
        {"OC member strategy", strategy("OC: Alpha #1"), false, true},
        {"member strategy in another case", [this] { return FindStrategy("oc: alpha #2") != nullptr; }, false, true},
        {"numbered OC strategy", strategy("OC: Alpha #3"), false, true},
        {"numbered strategy in another case", [this] { return FindStrategy("oc: Alpha #4") != nullptr; }, true,
         true},
        {"TM member strategy", strategy("TM: Alpha #1"), false, false},
        {"numbered TM strategy", strategy("TM: Alpha #5"), false, false},
        {"neighbour's strategy", strategy("OC: Alpha2 #1"), true, true},
        {"strategy without the blank", strategy("OC: Alpha#1"), true, true},
        {"plain strategy", strategy("Plain"), true, true},
        {"search results", gone(1), false, false},
        {"protected search results", result(2), true, true},
        {"archive results", gone(3), false, false},
        {"protected archive results", result(4), true, true},
        {"Dynamic-System results", gone(5), false, true},
        {"protected Dynamic-System results", result(6), true, true},
        {"protected OC Multi-System results", gone(10), false, true},
        {"protected TM Multi-System results", gone(11), false, false},
        {"protected OC member results", gone(12), false, true},
        {"TM member results", gone(13), false, false},
        {"numbered strategy's results", result(14), true, true},
        {"neighbour's Multi-System results", result(15), true, true},
        {"neighbour's strategy results", result(16), true, true},
        {"neighbour's search results", result(17), true, true},
        {"plain strategy's results", result(18), true, true},
        {"user's member strategy", strategy("Mine"), true, true},
        {"user's member strategy's results", result(19), true, true},
        {"dyn rows", [this] { return CountDynamic(kSetup) == 2; }, false, true},
        {"neighbour's dyn row", [this] { return CountDynamic(8) == 1; }, true, true},
        {"dynamic/", [] { return fs::exists(RunFolder(kSetup) + "dynamic/00000001.vtd"); }, false, true},
        {"neighbour's run folder", [this] { return RunFiles(8) == neighbourFiles_; }, true, true},
    };
  }
};

TEST_F(OneClickClearTest, ClearResultsRemovesTheWholeSearchButProtectedRows) {
  Searched();
  ASSERT_EQ(PrepareOneClickRunFolder(kSetup), 0);
  EXPECT_EQ(ClearOneClickSearch(nullptr, kSetup, "Alpha", 0, 0, 1), 0);
  EXPECT_EQ(ClearOneClickSearch(nullptr, kSetup, "Alpha", 1, 0, 0), 0);
  for (const Check& c : Checks()) EXPECT_EQ(c.present(), c.afterClearResults) << c.what;
  EXPECT_FALSE(fs::exists(fs::symlink_status(RunFolder(kSetup))));
  // The setup itself stays, and the next preparation makes the run folder again.
  EXPECT_EQ(CountRecords(&SystemDb, TABLE_OCS), 2);
  ASSERT_EQ(PrepareOneClickRunFolder(kSetup), 0);
  EXPECT_TRUE(fs::exists(RunFolder(kSetup) + "cfg.dbf"));
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(OneClickClearTest, ANewPeriodOnTheJobThreadKeepsTheRunSettingsAndTheOcSystem) {
  Searched();
  // The run calls it on its job thread, where nothing may be shown.
  std::thread job = StartThread([] { EXPECT_EQ(ClearOneClickSearch(nullptr, kSetup, "Alpha", 1, 1, 0), 0); });
  job.join();
  for (const Check& c : Checks()) EXPECT_EQ(c.present(), c.afterNewPeriod) << c.what;
  EXPECT_EQ(RunFiles(kSetup), (std::vector<std::string>{"cfg.cdx", "cfg.dbf", "dynamic"}));
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(OneClickClearTest, ASetupThatNeverRanLosesOnlyItsRunFolderFiles) {
  AddOneClick(9, "Beta");
  AddStrategy("Plain", 40);
  AddResult(Db("DB1"), 1, 40);
  ASSERT_EQ(PrepareOneClickRunFolder(9), 0);
  WriteFile(RunFolder(9) + "stray.trf");
  EXPECT_EQ(ClearOneClickSearch(nullptr, 9, "Beta", 1, 1, 0), 0);
  EXPECT_EQ(RunFiles(9), (std::vector<std::string>{"cfg.cdx", "cfg.dbf"}));
  EXPECT_EQ(ClearOneClickSearch(nullptr, 9, "Beta", 0, 0, 0), 0);
  EXPECT_TRUE(RunFiles(9).empty());
  EXPECT_TRUE(fs::exists(RunFolder(9)));
  EXPECT_EQ(ClearOneClickSearch(nullptr, 9, "Beta", 0, 0, 1), 0);
  EXPECT_FALSE(fs::exists(RunFolder(9)));
  // Without a run folder there is nothing to remove.
  EXPECT_EQ(ClearOneClickSearch(nullptr, 9, "Beta", 0, 1, 1), 0);
  EXPECT_NE(FindStrategy("Plain"), nullptr);
  EXPECT_TRUE(HasResult(Db("DB1"), 1));
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(OneClickClearTest, TheRunSettingsAreKeptInAnyLetterCaseAndSubFoldersStay) {
  const std::string folder = RunFolder(9);
  for (const char* file : {"CFG.DBF", "Cfg.Cdx", "cfg.fpt", "cfg.dbf.bak", "ocr.dbf", "ocr.cdx"}) {
    WriteFile(folder + file);
  }
  WriteFile(folder + "sub/inner.trf");
  EXPECT_EQ(ClearOneClickSearch(nullptr, 9, "Beta", 1, 1, 0), 0);
  EXPECT_EQ(RunFiles(9), (std::vector<std::string>{"CFG.DBF", "Cfg.Cdx", "sub"}));
  EXPECT_TRUE(fs::exists(folder + "sub/inner.trf"));
  EXPECT_EQ(ClearOneClickSearch(nullptr, 9, "Beta", 1, 0, 0), 0);
  EXPECT_EQ(RunFiles(9), (std::vector<std::string>{"sub"}));
}

TEST_F(OneClickClearTest, NothingOutsideTheRunFolderIsRemovedThroughALink) {
  const std::string outside = data.Path() + "outside/";
  for (const char* file : {"keep.txt", "folder/keep.txt", "dynamic/00000001.trf", "cfg.dbf"}) {
    WriteFile(outside + file);
  }
  const std::string folder = RunFolder(9);
  WriteFile(folder + "ocr.dbf");
  fs::create_symlink(outside + "keep.txt", folder + "file-link.trf");
  fs::create_directory_symlink(outside + "folder", folder + "folder-link");
  fs::create_directory_symlink(outside + "dynamic", folder + "dynamic");

  EXPECT_EQ(ClearOneClickSearch(nullptr, 9, "Beta", 1, 1, 0), 0);
  // Links are removed as links, whatever they name.
  EXPECT_TRUE(RunFiles(9).empty());
  EXPECT_EQ(ClearOneClickSearch(nullptr, 9, "Beta", 0, 0, 1), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
  for (const char* file : {"keep.txt", "folder/keep.txt", "dynamic/00000001.trf", "cfg.dbf"}) {
    EXPECT_TRUE(fs::exists(outside + file)) << file;
  }

  // A run folder that is a link: the link goes, the folder it names stays whole.
  fs::create_directory_symlink(outside, data.Path() + "oneclick/9");
  EXPECT_EQ(ClearOneClickSearch(nullptr, 9, "Beta", 0, 0, 0), 0);
  EXPECT_TRUE(fs::exists(outside + "keep.txt"));
  EXPECT_EQ(ClearOneClickSearch(nullptr, 9, "Beta", 0, 0, 1), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(data.Path() + "oneclick/9")));
  for (const char* file : {"keep.txt", "folder/keep.txt", "dynamic/00000001.trf", "cfg.dbf"}) {
    EXPECT_TRUE(fs::exists(outside + file)) << file;
  }
}

}  // namespace
}  // namespace mv
