// The sector import filters: the list a source offers with its checks, the pgf rows its OK
// writes (read back with an independent reader), and their effect on the next ASCII import.
#include <gtest/gtest.h>

#include <algorithm>

#include "SectorImportTestSupport.h"
#include "import/SectorImportFilters.h"

namespace mv::test {
namespace {

class SectorFilterTest : public SectorImportTest {
 protected:
  void SetUp() override {
    SectorImportTest::SetUp();
    ASSERT_EQ(RegisterAsciiSectorImport(), 0);
  }
  // The pgf rows as "type|name|exclude", sorted.
  static std::vector<std::string> SectorFilterRows() {
    std::vector<std::string> rows = SectorReadTableWithPython(SystemDb.folder + "pgf.dbf", "TYPE,NAME,EXCLUDE");
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  static std::vector<std::string> Checked(const std::vector<SectorFilterItem>& items) {
    std::vector<std::string> names;
    for (const SectorFilterItem& item : items) names.push_back(item.name + (item.checked ? "+" : "-"));
    return names;
  }
};

TEST_F(SectorFilterTest, UncheckedSectorsAreStoredSkippedByTheNextImportAndCheckedAgain) {
  PutSymbol(1, "AA");
  WriteSectorFile("list.txt", "###Energy\nAA\n###Tech; Software\r\nAA\n  ###Indented\n###Metals\nAA\n");
  SectorFilterRequest request;
  request.source = SECTOR_SOURCE_ASCII;
  request.sectorFile = "list.txt";
  std::vector<SectorFilterItem> items = ListSectorFilterItems(request);
  EXPECT_EQ(Checked(items), (std::vector<std::string>{"Energy+", "Tech- Software+", "Metals+"}));

  // A row of another source and an old exclusion of this one that the user checks again.
  SectorImportFilter other{};
  other.type = SECTOR_SOURCE_METASTOCK;
  Text(other.name, "Energy");
  other.exclude = 1;
  Put(SystemDb, other);
  SectorImportFilter old{};
  old.type = SECTOR_SOURCE_ASCII;
  Text(old.name, "METALS");  // excludes "Metals": names compare lower-cased
  old.exclude = 1;
  Put(SystemDb, old);
  items = ListSectorFilterItems(request);
  EXPECT_EQ(Checked(items), (std::vector<std::string>{"Energy+", "Tech- Software+", "Metals-"}));

  items[0].checked = false;  // Energy
  items[2].checked = true;   // Metals
  ASSERT_EQ(SaveSectorImportFilters(SECTOR_SOURCE_ASCII, items), 0);
  EXPECT_EQ(SectorFilterRows(), (std::vector<std::string>{"1|Energy|1", "2|Energy|1", "2|METALS|0"}));

  ImportSectorsJobRequest job;
  job.source = SECTOR_SOURCE_ASCII;
  job.sectorFile = "list.txt";
  RunSectorJob(job);
  std::map<std::string, SectorRecord> sectors = SectorsByName();
  EXPECT_EQ(sectors.count("Energy"), 0u);
  EXPECT_EQ(sectors.count("Metals"), 1u);
  EXPECT_EQ(sectors.at("Tech- Software").sym_count, 1);  // the indented line is an unknown member

  // Every item checked: no row of the source excludes any more; the next import takes Energy.
  for (SectorFilterItem& item : items) item.checked = true;
  ASSERT_EQ(SaveSectorImportFilters(SECTOR_SOURCE_ASCII, items), 0);
  EXPECT_EQ(SectorFilterRows(), (std::vector<std::string>{"1|Energy|1", "2|Energy|0", "2|METALS|0"}));
  ClearJobQueueKeys();
  RunSectorJob(job);
  EXPECT_EQ(SectorsByName().count("Energy"), 1u);
}

TEST_F(SectorFilterTest, NamesAreCutToTheFieldAndAnUnreadableSourceListsNothing) {
  const std::string longName(60, 'L');
  ASSERT_EQ(SaveSectorImportFilters(SECTOR_SOURCE_QUOTES_PLUS, {{longName, false}, {"Kept", true}}), 0);
  EXPECT_EQ(SectorFilterRows(), (std::vector<std::string>{"3|" + std::string(50, 'L') + "|1"}));
  // The cut name is excluded from a listing of the whole name, compared lower-cased.
  EXPECT_EQ(Checked(MarkSectorFilterItems(SECTOR_SOURCE_QUOTES_PLUS, {std::string(50, 'l')})),
            (std::vector<std::string>{std::string(50, 'l') + "-"}));

  SectorFilterRequest request;
  request.source = SECTOR_SOURCE_ASCII;
  for (const char* name : {"missing.txt", "../list.txt", ""}) {
    request.sectorFile = name;
    EXPECT_TRUE(ListSectorFilterItems(request).empty()) << name;
  }
  // OK over an empty list only clears the source's old exclusions.
  ASSERT_EQ(SaveSectorImportFilters(SECTOR_SOURCE_QUOTES_PLUS, {}), 0);
  EXPECT_EQ(SectorFilterRows(), (std::vector<std::string>{"3|" + std::string(50, 'L') + "|0"}));
}

}  // namespace
}  // namespace mv::test
