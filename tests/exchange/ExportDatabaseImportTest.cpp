// Results chosen in one installation's listing, exported and imported into an empty one: the
// same rows arrive, with the strategy and sector they need and nothing else.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "exchange/ExportDatabase.h"
#include "exchange/ImportDatabase.h"
#include "exchange/ImportTestSupport.h"
#include "run/ResultsLoop.h"

namespace mv::test {
namespace {

class ExportSelectedResults : public ImportTables {};

// Two strategies and one sector go into the first installation, and all four results point at
// strategy 11 and sector 7, so an import of three chosen results must bring strategy 11 and sector
// 7 but neither strategy 12 nor result 102.
TEST_F(ExportSelectedResults, ImportIntoAnEmptyInstallationListsTheSameRows) {
  for (auto [ident, name] : {std::pair{11, "Trend"}, std::pair{12, "Unused"}}) {
    auto s = Cleared<StrategySetup>();
    s->ident = ident;
    SetText(s->name, name);
    SetText(s->entry_str, "close > 10");
    Insert(*s);
  }
  SectorRecord tech{};
  tech.grp_ident = 7;
  SetText(tech.grp_name, "Tech");
  Insert(tech);
  struct Row {
    int32_t ident;
    int32_t trades;
    double gain;
    const char* comment;
  };
  // Row 102 is the one left out of the selection below, so its comment "left out" must never reach
  // the second installation's listing.
  const Row rows[] = {{100, 14, 1.25, "first"}, {101, 3, -2.5, "second"}, {102, 8, 0.125, "left out"},
                      {103, 21, 7.0, "third"}};
  for (const Row& row : rows) {
    auto r = Cleared<CombinationResult>();
    r->ident = row.ident;
    r->str_ident = 11;
    r->pgp_ident = 7;
    r->numtrades = row.trades;
    r->avggain = row.gain;
    SetText(r->entry_string, "close > " + std::to_string(row.trades));
    SetText(r->comments, row.comment);
    r->ls[0] = 'L';
    MakeCombinationKeys(*r);
    InsertResult(*r);
  }

  // With the results box Indeterminate and a selection set, only the idents in the set are
  // written, which is why 102 is absent after the import.
  const std::set<int32_t> chosen{100, 101, 103};
  ExportSelection selection;
  selection.resultsSelection = &chosen;
  selection.boxes.results = ExportBox::Indeterminate;
  // This is where a refused export would name the control to focus; the call here is expected to
  // pass.
  int32_t focus = 0;
  const std::string zip = data.Path() + "chosen.mve";
  ASSERT_EQ(WriteExportFile(nullptr, selection, zip, focus), 0);

  // From here on the tables are those of the second installation, which holds nothing before the
  // import.
  Use("two");
  std::string message;
  const std::string work = data.Path() + "tempimp/";
  ASSERT_EQ(UnpackImportFile(zip, work, message), 0) << message;
  ImportContext context;
  context.workFolder = work;
  // The items are listed into the context first, from the unpacked record file, and only then does
  // AllBoxes import every kind they include.
  ListImportItems(context, work + "Morvelandium.dat");
  ASSERT_EQ(ImportSelectedRecords(context, work + "Morvelandium.dat", AllBoxes()), 0);

  std::vector<std::string> listed;
  for (const auto& r : Rows<CombinationResult>(&ResultsDb)) {
    // Each row reads comments/trades/gain; std::to_string prints a double to six places, so 1.25
    // becomes "1.250000", and sorting makes the check independent of table order.
    listed.push_back(std::string(r->comments) + "/" + std::to_string(r->numtrades) + "/" + std::to_string(r->avggain));
  }
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"first/14/1.250000", "second/3/-2.500000", "third/21/7.000000"}));
  // The strategy the results need came along; the other did not.
  const auto strategies = Rows<StrategySetup>();
  ASSERT_EQ(strategies.size(), 1u);
  EXPECT_STREQ(strategies[0]->name, "Trend");
  const auto sectors = Rows<SectorRecord>();
  ASSERT_EQ(sectors.size(), 1u);
  EXPECT_STREQ(sectors[0]->grp_name, "Tech");
  // The results are compared with the imported strategy's and sector's idents rather than with 11
  // and 7, so the check holds whether the import keeps those numbers or gives new ones.
  for (const auto& r : Rows<CombinationResult>(&ResultsDb)) {
    EXPECT_EQ(r->str_ident, strategies[0]->ident);
    EXPECT_EQ(r->pgp_ident, sectors[0]->grp_ident);
  }
}

}  // namespace
}  // namespace mv::test
