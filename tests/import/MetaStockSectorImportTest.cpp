// The MetaStock sector import: folders written by the independent Python writer, run through
// the job controller with real tables; the Filter Import Sectors list of the same directories.
#include <gtest/gtest.h>

#include <fstream>

#include "MetaStockFolderWriter.h"
#include "SectorImportTestSupport.h"
#include "import/MetaStockPriceImport.h"
#include "import/MetaStockReader.h"
#include "import/MetaStockSectorImport.h"
#include "import/SectorImportFilters.h"
#include "jobs/ImportSchedulePages.h"

namespace mv::test {
namespace {

class MetaStockSectorJobTest : public SectorImportTest {
 protected:
  void SetUp() override {
    SectorImportTest::SetUp();
    ASSERT_EQ(RegisterMetaStockSectorImport(), 0);
  }
  void TearDown() override {
    EXPECT_EQ(RegisterSectorImportSource(SECTOR_SOURCE_METASTOCK, {}), 0);
    SectorImportTest::TearDown();
  }
  std::string Folder(const std::string& name) { return tree_.str() + name; }
  // D holds data only in A and B (COMMON in both), E holds none, F holds data of its own.
  void WriteTree() {
    std::filesystem::create_directories(Folder("D"));
    std::filesystem::create_directories(Folder("E/empty"));
    auto folder = [&](const std::string& name, std::vector<std::string> symbols) {
      MsFolder f(Folder(name), {"EMASTER"});
      for (const std::string& s : symbols) {
        MsSecurity security(s, s, 6);
        security.bars = MsDailyBars(2, 10);
        f.securities.push_back(security);
      }
      return f;
    };
    WriteMsFolders({folder("D/A", {"AAA", "COMMON"}), folder("D/B", {"BBB", "COMMON", "UNKNOWN"}),
                    folder("F", {"FFF"})},
                   tree_.path().string());
  }
  TempDir tree_;
};

TEST_F(MetaStockSectorJobTest, NestedFoldersGiveNestedSectors) {
  WriteTree();
  PutSectorSymbols({{"AAA", 11}, {"BBB", 12}, {"COMMON", 13}, {"FFF", 14}});
  PutSectorRow(5, "Old", 0, 0);
  ASSERT_TRUE(WriteScheduleFolderRows(SETTING_METASTOCK_SECTOR_FOLDERS, 0, {Folder("D"), Folder("E"), Folder("F")})
                  .Passed());
  ImportSectorsJobRequest request;
  request.source = SECTOR_SOURCE_METASTOCK;
  RunSectorJob(request);
  ASSERT_FALSE(JobFailed.load()) << JobErrorText.Get();

  const std::map<std::string, SectorRecord> sectors = SectorsByName();
  ASSERT_EQ(4u, sectors.size());  // D, A, B and F; E and its subfolder hold no data; Old cleared
  EXPECT_EQ((std::vector<int32_t>{11, 13, 12, 13}), ReadSectorMembers(sectors.at("D").grp_ident));
  EXPECT_EQ(4, sectors.at("D").sym_count);  // COMMON is a member twice
  EXPECT_EQ((std::vector<int32_t>{11, 13}), ReadSectorMembers(sectors.at("A").grp_ident));
  EXPECT_EQ((std::vector<int32_t>{12, 13}), ReadSectorMembers(sectors.at("B").grp_ident));
  EXPECT_EQ((std::vector<int32_t>{14}), ReadSectorMembers(sectors.at("F").grp_ident));
  EXPECT_EQ(1, sectorRebuilds_.load());
}

TEST_F(MetaStockSectorJobTest, FilterListOffersTheFoldersAndTheImportLeavesOutExcludedOnes) {
  WriteTree();
  PutSectorSymbols({{"AAA", 11}, {"BBB", 12}});
  ASSERT_EQ(0, SaveSectorImportFilters(SECTOR_SOURCE_METASTOCK, {{"a", false}}));  // any case
  SectorFilterRequest filter;
  filter.source = SECTOR_SOURCE_METASTOCK;
  filter.directories = {Folder("D"), Folder("E")};
  const std::vector<SectorFilterItem> items = ListSectorFilterItems(filter);
  ASSERT_EQ(3u, items.size());
  EXPECT_EQ("D", items[0].name);
  EXPECT_TRUE(items[0].checked);
  EXPECT_EQ("A", items[1].name);
  EXPECT_FALSE(items[1].checked);
  EXPECT_EQ("B", items[2].name);

  ASSERT_TRUE(WriteScheduleFolderRows(SETTING_METASTOCK_SECTOR_FOLDERS, 0, filter.directories).Passed());
  ImportSectorsJobRequest request;
  request.source = SECTOR_SOURCE_METASTOCK;
  RunSectorJob(request);
  const std::map<std::string, SectorRecord> sectors = SectorsByName();
  EXPECT_EQ(2u, sectors.size());
  EXPECT_EQ(0u, sectors.count("A"));
}

TEST_F(MetaStockSectorJobTest, DirectoriesWithoutDataLeaveThePreviousSectors) {
  std::filesystem::create_directories(Folder("E/empty"));
  PutSectorRow(5, "Old", 0, 0);
  ASSERT_TRUE(WriteScheduleFolderRows(SETTING_METASTOCK_SECTOR_FOLDERS, 0, {Folder("E"), Folder("gone")}).Passed());
  ImportSectorsJobRequest request;
  request.source = SECTOR_SOURCE_METASTOCK;
  RunSectorJob(request);
  EXPECT_TRUE(JobFailed.load());
  EXPECT_EQ(kMetaStockNoFolder, JobErrorText.Get());
  EXPECT_EQ(1u, SectorsByName().count("Old"));
}

// A folder whose index file is damaged gives no sector: with every folder damaged the job
// fails before the stored sectors are cleared; beside a good folder, the sector of that name
// keeps its members.
TEST_F(MetaStockSectorJobTest, DamagedIndexFilesLeaveTheStoredSectors) {
  WriteTree();
  PutSectorSymbols({{"AAA", 11}, {"BBB", 12}, {"COMMON", 13}, {"FFF", 14}});
  PutSectorRow(5, "Old", 0, 0);
  PutSectorRow(6, "F", 0, 1);
  PutSectorBlock(6, 0, "14,");
  std::ofstream(Folder("F/EMASTER"), std::ios::binary | std::ios::trunc) << "\x01\x00\x07garbage";
  ASSERT_TRUE(WriteScheduleFolderRows(SETTING_METASTOCK_SECTOR_FOLDERS, 0, {Folder("F")}).Passed());
  ImportSectorsJobRequest request;
  request.source = SECTOR_SOURCE_METASTOCK;
  RunSectorJob(request);
  EXPECT_TRUE(JobFailed.load());
  EXPECT_EQ(kMetaStockNoFolder, JobErrorText.Get());
  EXPECT_EQ(2u, SectorsByName().size());
  EXPECT_EQ((std::vector<int32_t>{14}), ReadSectorMembers(6));

  ClearJobQueueKeys();
  ResetJobFlags();
  ASSERT_TRUE(WriteScheduleFolderRows(SETTING_METASTOCK_SECTOR_FOLDERS, 0, {Folder("D"), Folder("F")}).Passed());
  request.keepExisting = 1;
  RunSectorJob(request);
  ASSERT_FALSE(JobFailed.load()) << JobErrorText.Get();
  const std::map<std::string, SectorRecord> sectors = SectorsByName();
  EXPECT_EQ(1u, sectors.count("D"));
  EXPECT_EQ((std::vector<int32_t>{14}), ReadSectorMembers(sectors.at("F").grp_ident));
  size_t damaged = 0;
  for (const CapturedEvent& e : events_.Events()) damaged += e.text == "The MetaStock index file " + Folder("F/EMASTER") + " is damaged and was not read.";
  EXPECT_GE(damaged, 1u);
}

// The MetaStock pages' folder test goes through the native reader once it is registered.
TEST_F(MetaStockSectorJobTest, TheDialogsFolderTestUsesTheReader) {
  WriteTree();
  RegisterMetaStockImport();
  std::vector<std::string> folders;
  DialogCheck check;
  EXPECT_EQ(0, AddMetaStockFolder(Folder("D"), folders, &check));  // data below it
  EXPECT_TRUE(check.Passed());
  EXPECT_EQ(-1, AddMetaStockFolder(Folder("E"), folders, &check));
  EXPECT_EQ("The selected directory does not contain valid Metastock Format files.", check.text);
  SetMetaStockReaderFactory(nullptr);
  EXPECT_EQ(RegisterPriceImportSource(PRICE_SOURCE_METASTOCK, {}), 0);
}

}  // namespace
}  // namespace mv::test
