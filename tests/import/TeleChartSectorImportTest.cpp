// The TeleChart 2007 sector import: the service's chart lists become sectors through the real
// plug-in that plugins.ini names, queued as the Import Sectors dialog queues the job and run by
// the job controller; and the Filter Import Sectors list of the service.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "SectorImportTestSupport.h"
#include "TeleChartTestSupport.h"
#include "core/IniFile.h"
#include "import/SectorImportFilters.h"
#include "import/TeleChartSectorImport.h"

namespace mv::test {
namespace {

class TeleChartSectorImportTest : public SectorImportTest {
 protected:
  void SetUp() override {
    SectorImportTest::SetUp();
    RegisterTeleChartSectorImport();
    UseSectorPlugIn(kTcPlugin);
    // "ibm" is stored in another case than the service spells it; NOTKNOWN is not stored.
    PutSectorSymbols({{"ibm", 11}, {"ACME", 12}, {"XYZ", 13}, {"$SPX", 14}});
  }
  void TearDown() override {
    EXPECT_EQ(RegisterSectorImportSource(SECTOR_SOURCE_TELECHART, {}), 0);
    SectorImportTest::TearDown();
  }
  static void UseSectorPlugIn(const std::string& library) {
    ASSERT_EQ(WriteIniValue(GetCommonFolder() + "plugins.ini", "DataAccess", "Library", library), 0);
  }
  void RunTcSectors(int32_t watchLists, int32_t keepExisting) {
    ImportSectorsJobRequest request;
    request.source = SECTOR_SOURCE_TELECHART;
    request.watchLists = watchLists;
    request.keepExisting = keepExisting;
    ClearJobQueueKeys();
    ResetJobFlags();
    RunSectorJob(request);
  }
  // Each sector's member idents, by name, from the member blocks.
  static std::map<std::string, std::string> TcMembers() {
    std::map<std::string, std::string> out;
    for (const auto& [name, sector] : SectorsByName()) {
      std::string text;
      SectorMemberBlock block{};
      ForEachTableRow(&SecuritiesDb, TABLE_GRS, &block, [&] {
        if (block.ident == sector.grp_ident) text += std::string(block.sym_idents, strnlen(block.sym_idents, sizeof block.sym_idents));
        return true;
      });
      out[name] = text;
    }
    return out;
  }
};

TEST_F(TeleChartSectorImportTest, ChartListsBecomeSectorsOfTheKnownSymbols) {
  TcServiceFolder service(kTcFixture);
  // Types 4, 5 and 8 alone, or every list with the watch lists.
  struct Case {
    int32_t watchLists;
    std::map<std::string, std::string> sectors;
  };
  const Case cases[] = {
      {0, {{"Tech Leaders", "11,12,"}, {"Industry Group", "12,14,"}, {"Sector Fund", "11,11,"}}},
      {1, {{"Tech Leaders", "11,12,"}, {"My Watch List", "13,"}, {"Industry Group", "12,14,"}, {"Sector Fund", "11,11,"}}},
  };
  for (const Case& c : cases) {
    RunTcSectors(c.watchLists, 0);
    ASSERT_FALSE(JobFailed.load()) << JobErrorText.Get();
    EXPECT_EQ(TcMembers(), c.sectors) << c.watchLists;
  }
  const std::map<std::string, std::string> members = TcMembers();
  for (const auto& [name, sector] : SectorsByName())
    EXPECT_EQ(sector.sym_count, std::count(members.at(name).begin(), members.at(name).end(), ',')) << name;

  // A list left out by the filters is not imported; the filter list offers the lists the job
  // would import, marked by the stored filters.
  ASSERT_EQ(SaveSectorImportFilters(SECTOR_SOURCE_TELECHART, {{"INDUSTRY GROUP", false}}), 0);
  SectorFilterRequest filter;
  filter.source = SECTOR_SOURCE_TELECHART;
  std::vector<std::pair<std::string, bool>> items;
  for (const SectorFilterItem& item : ListSectorFilterItems(filter)) items.emplace_back(item.name, item.checked);
  EXPECT_EQ(items, (std::vector<std::pair<std::string, bool>>{
                       {"Tech Leaders", true}, {"Industry Group", false}, {"Sector Fund", true}}));
  RunTcSectors(0, 0);
  ASSERT_FALSE(JobFailed.load()) << JobErrorText.Get();
  EXPECT_EQ(TcMembers(), (std::map<std::string, std::string>{{"Tech Leaders", "11,12,"}, {"Sector Fund", "11,11,"}}));
}

TEST_F(TeleChartSectorImportTest, WithoutAUsablePlugInThePreviousSectorsStay) {
  TcServiceFolder service(kTcFixture);
  RunTcSectors(0, 0);
  ASSERT_FALSE(JobFailed.load()) << JobErrorText.Get();
  const std::map<std::string, std::string> before = TcMembers();
  ASSERT_EQ(before.size(), 3u);
  for (const char* library : {kTcNoFactoryPlugin, "/nonexistent/MorvelTC2000.so"}) {
    UseSectorPlugIn(library);
    // Clearing asked for: the job fails before it clears anything.
    RunTcSectors(0, 0);
    EXPECT_TRUE(JobFailed.load()) << library;
    EXPECT_EQ(JobErrorText.Get(), kTeleChartSectorsNotReachable) << library;
    EXPECT_EQ(TcMembers(), before) << library;
    // Keeping them: the job completes without a sector of its own.
    RunTcSectors(0, 1);
    EXPECT_FALSE(JobFailed.load()) << library << ": " << JobErrorText.Get();
    EXPECT_EQ(TcMembers(), before) << library;
  }
  EXPECT_EQ(boxes_.Count(), 0u);
}

}  // namespace
}  // namespace mv::test
