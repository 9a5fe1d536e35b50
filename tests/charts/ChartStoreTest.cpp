// Stored charts on real tables: a chart saved to cht and loaded into a new window comes back field
// by field; the row is what an independent xBase reader finds; a missing name, a deleted chart, a
// chart too large for its field, the settings of a new window and the default chart name.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChartsFixture.h"
#include "ExternalTool.h"
#include "charts/ChartPanels.h"
#include "charts/ChartStore.h"
#include "charts/ChartText.h"
#include "db/DatabaseLock.h"
#include "db/Settings.h"

namespace mv {
namespace {

// Panels of the control by pixel rows: each panel's top and bottom.
class FakeEdges final : public ChartPanelEdges {
 public:
  // Each pair is one panel's top and bottom pixel row, both inclusive, so {0, 199} is a panel 200
  // pixels high.
  explicit FakeEdges(std::vector<std::pair<int, int>> edges) : edges_(std::move(edges)) {}
  int PanelCount() const override { return static_cast<int>(edges_.size()); }
  // at() throws std::out_of_range for a panel number the list does not hold, so a caller asking
  // past PanelCount() fails the test.
  int PanelTop(int panel) const override { return edges_.at(panel).first; }
  int PanelBottom(int panel) const override { return edges_.at(panel).second; }

 private:
  std::vector<std::pair<int, int>> edges_;
};

// One row of cht as python3-dbfread reads it.
struct StoredRow {
  // Set for rows the reader finds in the table's deleted records rather than its live ones.
  bool deleted = false;
  std::string name, data, desc;
};

// Turns each pair of hex digits into one byte, for example "4e" into 'N'; a trailing odd digit is
// dropped because the loop needs two characters left.
std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Every row of cht.dbf, deleted ones included, read by the independent reader.
std::vector<StoredRow> ReadChtIndependently(std::string* fields) {
  // The script prints one header line of lowercased field name, type and length, then one line per
  // row: 0 for live records followed by 1 for deleted ones, and each field as hex of its UTF-8
  // bytes, or "-" when empty. Hex keeps spaces and line breaks in the text from splitting the
  // whitespace-separated parse below. Strict decoding makes bad UTF-8 end the script with a
  // non-zero status.
  const char* script =
      "import sys\n"
      "from dbfread import DBF\n"
      "t = DBF(sys.argv[1], encoding='utf-8', char_decode_errors='strict', load=True)\n"
      "print(' '.join('%s:%s:%d' % (f.name.lower(), f.type, f.length) for f in t.fields))\n"
      "for d, rows in ((0, t.records), (1, t.deleted)):\n"
      "  for r in rows:\n"
      "    print(d, ' '.join((r[k] or '').encode().hex() or '-' for k in ('NAME', 'DATA', 'DESC')))\n";
  // The table is read from the same folder the system database uses.
  const auto result = xbase::test::RunTool({"/usr/bin/python3", "-c", script, SystemDb.folder + "cht.dbf"});
  // EXPECT rather than ASSERT, so a failed run still returns whatever rows could be parsed and the
  // row counts in the tests report the failure too.
  EXPECT_EQ(result.status, 0) << result.output;
  std::istringstream lines(result.output);
  // The first line is the field header; the caller checks it against the expected layout.
  std::getline(lines, *fields);
  std::vector<StoredRow> rows;
  std::string deleted, name, data, desc;
  // Reads four tokens per row and stops at the first incomplete group.
  while (lines >> deleted >> name >> data >> desc) {
    // "-" stands for an empty field, because the hex of an empty string would leave no token at
    // all.
    auto text = [](const std::string& hex) { return hex == "-" ? std::string() : FromHex(hex); };
    rows.push_back({deleted == "1", text(name), text(data), text(desc)});
  }
  return rows;
}

// Compares every listed field of two chart values; where names the panel and value in each failure
// message.
void ExpectSameValue(const ChartValue& a, const ChartValue& b, const std::string& where) {
  EXPECT_EQ(a.kind, b.kind) << where;
  EXPECT_EQ(a.alternate, b.alternate) << where;
  EXPECT_EQ(a.alternateText, b.alternateText) << where;
  EXPECT_EQ(a.title, b.title) << where;
  EXPECT_EQ(a.displayType, b.displayType) << where;
  EXPECT_EQ(a.reserved, b.reserved) << where;
  EXPECT_EQ(a.lineColour, b.lineColour) << where;
  EXPECT_EQ(a.formula, b.formula) << where;
  EXPECT_EQ(a.entry, b.entry) << where;
  EXPECT_EQ(a.exit, b.exit) << where;
  EXPECT_EQ(a.entryColour, b.entryColour) << where;
  EXPECT_EQ(a.exitColour, b.exitColour) << where;
  EXPECT_EQ(a.snapText, b.snapText) << where;
  EXPECT_EQ(a.reservedFlag, b.reservedFlag) << where;
  EXPECT_EQ(a.allDates, b.allDates) << where;
  EXPECT_EQ(a.lineWeight, b.lineWeight) << where;
  EXPECT_EQ(a.orderTypes, b.orderTypes) << where;
  EXPECT_EQ(a.tradeDates, b.tradeDates) << where;
  EXPECT_EQ(a.buySellText, b.buySellText) << where;
  EXPECT_EQ(a.shortSide, b.shortSide) << where;
  EXPECT_EQ(a.oscillator, b.oscillator) << where;
  EXPECT_EQ(a.downColour, b.downColour) << where;
  EXPECT_EQ(a.zeroColour, b.zeroColour) << where;
}

class ChartStoreTest : public test::ChartsFixture {
 protected:
  // Two securities in sector 10 give the symbol combo the rows AAPL and MSFT. ASSERT stops the
  // test if the shared lists cannot be built.
  void SetUp() override {
    ChartsFixture::SetUp();
    AddSecurity(1, "MSFT", 1, "Microsoft");
    AddSecurity(2, "AAPL", 1, "Apple");
    AddSector(10, "Tech");
    AddMembers(10, 0, "1,2");
    ASSERT_EQ(LoadChartSymbolLists(nullptr), 0);
  }

  // A chart of three panels: price and volume; two calculations whose formulas hold ":" and ";";
  // an indicator on another symbol with order types. Sector Tech, symbol MSFT.
  ChartWindow ThreePanelChart() {
    ChartWindow w;
    w.name = "Growth";
    w.notes = "Weekly review:\r\nwatch the 50-day line; tighten stops.";
    w.zoomPosition = 6;
    // Called before the overrides below, so the window starts from its defaults and only these
    // settings differ from them.
    EXPECT_EQ(InitChartWindow(nullptr, w), 0);
    w.settings.gridColour = 0x404040;
    w.settings.visibleBars = -1;
    w.settings.pfBoxSize = 0.25;
    w.settings.periodicity = 7;
    // The three heights add up to 100, as the panel heights in this chart do.
    for (double h : {40.0, 35.0, 25.0}) {
      ChartPanel p;
      p.height = h;
      AddChartPanel(w, p, false);
    }
    ChartValue price;
    price.kind = 0;
    price.title = "Price Grid";
    price.displayType = 2;
    price.lineColour = 0x00FF00;
    price.reservedFlag = 1;
    price.zeroColour = 0x404040;
    ChartValue volume;
    volume.kind = 1;
    volume.displayType = 0;
    volume.lineColour = 0x00FFFF;
    volume.zeroColour = 0x404040;
    ChartValue calc1;
    calc1.kind = 2;
    calc1.displayType = 1;
    calc1.lineColour = 0x4080FF;
    calc1.formula = "x := Mov(C, 20, E); y := Mov(C, 50, S); x - y";
    calc1.oscillator = 1;
    calc1.downColour = 0x0000FF;
    calc1.zeroColour = 0xFFFFFF;
    calc1.lineWeight = 2;
    ChartValue calc2 = calc1;
    calc2.formula = "If(C > O; H; L) | literal #$ text";
    calc2.oscillator = 0;
    calc2.downColour = 255;
    ChartValue indicator;
    indicator.kind = 3;
    indicator.alternate = 1;
    indicator.alternateText = "Tech:Leaders";
    indicator.entry = "Cross(C, Mov(C, 10, S)); a:1";
    indicator.exit = "C < Ref(L, -1)|x";
    indicator.entryColour = 0x008000;
    indicator.exitColour = 0x0000FF;
    indicator.snapText = "Close";
    indicator.allDates = 1;
    indicator.lineWeight = 3;
    indicator.orderTypes = "00\f1Ref(C, -1) * 0.99\f2Ref(L, -1)";
    indicator.tradeDates = 1;
    indicator.buySellText = 2;
    indicator.shortSide = 1;
    indicator.zeroColour = 0x404040;
    // Volume is added before price, yet after loading both the saved and the loaded window must
    // hold price at index 0, so AddChartValue places price ahead of volume.
    EXPECT_EQ(AddChartValue(w, 0, volume), 0);
    EXPECT_EQ(AddChartValue(w, 0, price), 0);
    EXPECT_EQ(AddChartValue(w, 1, calc1), 0);
    EXPECT_EQ(AddChartValue(w, 1, calc2), 0);
    EXPECT_EQ(AddChartValue(w, 2, indicator), 0);
    FillSectorCombo(w.view);
    ChooseSector(w.view, "Tech");
    w.view.symbolIndex = 1;  // AAPL, MSFT: MSFT
    return w;
  }
};

TEST_F(ChartStoreTest, ASavedChartLoadsBackFieldByField) {
  ChartWindow saved = ThreePanelChart();
  EXPECT_EQ(SelectedChartSymbol(saved.view), "MSFT");
  // The control shows the panels 200, 120 and 80 pixels high.
  const FakeEdges edges({{0, 199}, {200, 319}, {320, 399}});
  // With the control's edges the heights are recomputed from pixels instead of the 40, 35 and 25
  // set on the window.
  ASSERT_EQ(SaveChart(nullptr, saved, &edges), 0);
  // The lock's recorded owner names ChartStore.cpp, so the save went through the database lock.
  EXPECT_EQ(GetDatabaseLockOwner().file.find("ChartStore.cpp") != std::string::npos, true);
  // No message box means no error was reported.
  EXPECT_EQ(boxes.Count(), 0u);

  ChartWindow loaded;
  ASSERT_EQ(InitChartWindow(nullptr, loaded), 0);
  FillSectorCombo(loaded.view);
  ASSERT_EQ(LoadChart(nullptr, "GROWTH", loaded), 0);  // names match without regard to case
  // The title uses the name as it was asked for, not the stored "Growth".
  EXPECT_EQ(loaded.title, "Chart - GROWTH");
  EXPECT_EQ(loaded.notes, saved.notes);
  EXPECT_EQ(loaded.zoomPosition, 6);
  EXPECT_EQ(loaded.settings, saved.settings);
  EXPECT_EQ(SelectedChartSector(loaded.view), "Tech");
  EXPECT_EQ(SelectedChartSymbol(loaded.view), "MSFT");
  ASSERT_EQ(loaded.panels.size(), 3u);
  // 200, 120 and 80 of 400 pixels give 50, 30 and 20.
  const double heights[] = {50, 30, 20};
  for (size_t p = 0; p < 3; ++p) {
    EXPECT_EQ(loaded.panels[p].number, static_cast<int32_t>(p));
    EXPECT_DOUBLE_EQ(loaded.panels[p].height, heights[p]);
    ASSERT_EQ(loaded.panels[p].values.size(), saved.panels[p].values.size());
    for (size_t v = 0; v < saved.panels[p].values.size(); ++v) {
      ExpectSameValue(loaded.panels[p].values[v], saved.panels[p].values[v],
                      "panel " + std::to_string(p) + " value " + std::to_string(v));
    }
  }
  EXPECT_EQ(loaded.panels[0].values[0].kind, 0);  // price before volume
  EXPECT_EQ(loaded.panels[0].values[1].kind, 1);

  // The independent reader finds one row with the name, the chart text and the notes in full.
  std::string fields;
  const auto rows = ReadChtIndependently(&fields);
  // A 50-character name field and two memo fields for the chart text and the notes.
  EXPECT_EQ(fields, "name:C:50 data:M:10 desc:M:10");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].deleted);
  EXPECT_EQ(rows[0].name, "Growth");
  // The stored text is exactly what FormatChartText gives for the saved window. It opens with
  // panel 0 and the height 50 written with six decimals.
  EXPECT_EQ(rows[0].data, FormatChartText(saved));
  EXPECT_EQ(rows[0].desc, saved.notes);
  EXPECT_EQ(rows[0].data.substr(0, 22), "0|50.000000|13|Tech|MS");
  // In the stored text ":" becomes "%&3&%" and ";" becomes "#$7$#", so "x := ...; y" reads "x
  // %&3&%= ...#$7$# y".
  EXPECT_NE(rows[0].data.find("x %&3&%= Mov(C, 20, E)#$7$# y"), std::string::npos);
}

TEST_F(ChartStoreTest, SavingAgainUpdatesTheRowAndDeletingRemovesIt) {
  ChartWindow w = ThreePanelChart();
  // Without edges the heights stay as set: 40, 35 and 25.
  ASSERT_EQ(SaveChart(nullptr, w, nullptr), 0);
  // The removed panel's 25 is split between the two left: 40 + 12.5 and 35 + 12.5.
  RemoveChartPanel(w, 2);
  // The name differs only in case, so the same row is updated and takes the new spelling.
  w.name = "GROWTH";
  w.notes = "second";
  ASSERT_EQ(SaveChart(nullptr, w, nullptr), 0);
  std::string fields;
  auto rows = ReadChtIndependently(&fields);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "GROWTH");
  EXPECT_EQ(rows[0].desc, "second");
  ChartWindow loaded;
  ASSERT_EQ(LoadChart(nullptr, "growth", loaded), 0);
  EXPECT_EQ(loaded.panels.size(), 2u);
  EXPECT_DOUBLE_EQ(loaded.panels[0].height, 40 + 12.5);  // the removed 25 shared out

  ChartWindow other = ThreePanelChart();
  other.name = "Other";
  ASSERT_EQ(SaveChart(nullptr, other, nullptr), 0);
  // Deleting marks the row deleted; it stays in the table, as the reader shows.
  ASSERT_EQ(DeleteChart(nullptr, "Growth"), 0);
  // A name that is not stored is no error and shows no box.
  ASSERT_EQ(DeleteChart(nullptr, "No Such Chart"), 0);
  EXPECT_EQ(boxes.Count(), 0u);
  rows = ReadChtIndependently(&fields);
  // Live rows are printed before deleted ones, so "Other" comes first although it was saved later.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "Other");
  EXPECT_FALSE(rows[0].deleted);
  EXPECT_EQ(rows[1].name, "GROWTH");
  EXPECT_TRUE(rows[1].deleted);
  ChartWindow gone;
  // A deleted chart loads like a missing one: success with no panels.
  ASSERT_EQ(LoadChart(nullptr, "Growth", gone), 0);
  EXPECT_TRUE(gone.panels.empty());
}

TEST_F(ChartStoreTest, LoadingAMissingNameOnlyNamesTheWindow) {
  ChartWindow w = ThreePanelChart();
  w.notes = "kept";
  const size_t panels = w.panels.size();
  // A missing name renames the window and its title but leaves notes, panels and zoom untouched.
  ASSERT_EQ(LoadChart(nullptr, "Nowhere", w), 0);
  EXPECT_EQ(w.name, "Nowhere");
  EXPECT_EQ(w.title, "Chart - Nowhere");
  EXPECT_EQ(w.notes, "kept");
  EXPECT_EQ(w.panels.size(), panels);
  EXPECT_EQ(w.zoomPosition, 6);
  EXPECT_EQ(boxes.Count(), 0u);
  // The lock was given back: another thread can take it at once.
  std::thread([] { DatabaseLockGuard lock; }).join();
}

TEST_F(ChartStoreTest, SwitchingChartsKeepsTheSectorAndSymbolShown) {
  AddSector(11, "Energy");
  // Reloaded so that Energy is in the shared sector list before FillSectorCombo copies it.
  ASSERT_EQ(ReloadChartSectorList(nullptr), 0);
  ChartWindow saved = ThreePanelChart();
  ASSERT_EQ(SaveChart(nullptr, saved, nullptr), 0);

  ChartWindow w;
  FillSectorCombo(w.view);
  ChooseSector(w.view, "Energy");
  // With a chart switch pending, loading keeps the sector the window already shows instead of the
  // stored Tech.
  w.switchChartName = "Growth";
  ASSERT_EQ(LoadChart(nullptr, "Growth", w), 0);
  EXPECT_EQ(SelectedChartSector(w.view), "Energy");
  EXPECT_EQ(w.panels.size(), 3u);
  EXPECT_EQ(w.zoomPosition, 6);
}

TEST_F(ChartStoreTest, TheStoredSectorAndSymbolAreSelectedWhenTheViewHasThem) {
  // Exchange names add name rows under [All Sectors], which shifts the row numbers used below.
  CacheInsertText(ExchangeNameCache, "1", "NYSE");
  CacheInsertText(ExchangeNameCache, "2", "Nasdaq");
  struct Case {
    const char* sector;
    int symbolRow;
    const char* loadedSector;
    const char* loadedSymbol;
  };
  const std::vector<Case> cases = {
      {"[All Sectors]", 1, "[All Sectors]", "Nasdaq"},  // a name row: All Securities, Nasdaq, NYSE, Tech
      {"[All Sectors]", 3, "[All Sectors]", "Tech"},
      {"Tech", 0, "Tech", "AAPL"},
  };
  for (const Case& c : cases) {
    ChartWindow saved = ThreePanelChart();
    ChooseSector(saved.view, c.sector);
    saved.view.symbolIndex = c.symbolRow;
    ASSERT_EQ(SaveChart(nullptr, saved, nullptr), 0);
    ChartWindow loaded;
    FillSectorCombo(loaded.view);
    ASSERT_EQ(LoadChart(nullptr, "Growth", loaded), 0);
    EXPECT_EQ(SelectedChartSector(loaded.view), c.loadedSector) << c.sector;
    EXPECT_EQ(SelectedChartSymbol(loaded.view), c.loadedSymbol) << c.sector;
  }
  // A sector the view does not offer leaves the combos as they were.
  ChartWindow stored = ThreePanelChart();
  ASSERT_EQ(SaveChart(nullptr, stored, nullptr), 0);
  ChartWindow without;
  // The view offers only one sector, not the stored Tech.
  without.view.sectors = {{"[All Securities]", 0}};
  ASSERT_EQ(LoadChart(nullptr, "Growth", without), 0);
  EXPECT_EQ(without.view.sectorIndex, -1);
  EXPECT_TRUE(without.view.symbols.empty());
}

TEST_F(ChartStoreTest, ADatabaseFailureIsShownInTheRecordOperationsBox) {
  // Sleeps return at once, so the retries of opening a missing table do not slow the test.
  test::InstantSleep sleep;  // the open retries of a missing table
  // Drops the open handle so the next use must reopen the removed file.
  ResetTableHandle(&SystemDb);
  std::filesystem::remove(SystemDb.folder + "cht.dbf");
  int owner = 0;
  // The failure is reported in a "Database Error" box while the call still returns 0.
  EXPECT_EQ(DeleteChart(&owner, "Growth"), 0);
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].title, "Database Error");
}

TEST_F(ChartStoreTest, AChartTooLargeForItsFieldIsRefusedAndNothingIsCut) {
  ChartWindow w;
  w.name = "Big";
  ChartPanel p;
  p.height = 100;
  AddChartPanel(w, p, false);
  ChartValue calc;
  calc.kind = 2;
  ASSERT_EQ(AddChartValue(w, 0, calc), 0);
  // The text's length with an empty formula; every formula character then adds one to it.
  const size_t base = FormatChartText(w).size();
  // A formula that brings the text to exactly 9,999 characters is stored whole.
  w.panels[0].values[0].formula = std::string(9999 - base, 'c');
  ASSERT_EQ(FormatChartText(w).size(), 9999u);
  ASSERT_EQ(SaveChart(nullptr, w, nullptr), 0);
  EXPECT_EQ(boxes.Count(), 0u);

  // One more character, here an escaped ":" of five, is refused with a message naming the chart.
  w.panels[0].values[0].formula = std::string(9999 - base - 4, 'c') + ":";
  ASSERT_EQ(FormatChartText(w).size(), 10000u);
  // A refused save returns 1 and leaves the stored row as it was.
  EXPECT_EQ(SaveChart(nullptr, w, nullptr), 1);
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_NE(boxes.Boxes()[0].text.find("\"Big\""), std::string::npos) << boxes.Boxes()[0].text;
  // The message gives both lengths with thousands separators.
  EXPECT_NE(boxes.Boxes()[0].text.find("10,000"), std::string::npos) << boxes.Boxes()[0].text;
  EXPECT_NE(boxes.Boxes()[0].text.find("9,999"), std::string::npos) << boxes.Boxes()[0].text;

  // The stored chart is the one saved before.
  ChartWindow loaded;
  ASSERT_EQ(LoadChart(nullptr, "Big", loaded), 0);
  ASSERT_EQ(loaded.panels.size(), 1u);
  ASSERT_EQ(loaded.panels[0].values.size(), 1u);
  EXPECT_EQ(loaded.panels[0].values[0].formula, std::string(9999 - base, 'c'));
}

TEST_F(ChartStoreTest, HeightsComeFromTheControlOrAreSharedEquallyWhenItHasNone) {
  ChartWindow w;
  for (int i = 0; i < 3; ++i) AddChartPanel(w, ChartPanel{}, false);
  // Each panel is 100 of 300 pixels, so each takes 100/3.
  TakeChartPanelHeights(w, FakeEdges({{0, 99}, {100, 199}, {200, 299}}));
  for (const ChartPanel& p : w.panels) EXPECT_DOUBLE_EQ(p.height, 100.0 / 3);
  // Heights are written with six decimals: 33.333333.
  EXPECT_EQ(FormatChartText(w).substr(0, 12), "0|33.333333|");
  // A control with no panels gives each of the three panels 100/3 again.
  TakeChartPanelHeights(w, FakeEdges({}));
  for (const ChartPanel& p : w.panels) EXPECT_DOUBLE_EQ(p.height, 100.0 / 3);
  // 50, 100 and 50 of 200 pixels give 25, 50 and 25.
  TakeChartPanelHeights(w, FakeEdges({{0, 49}, {50, 149}, {150, 199}}));
  EXPECT_DOUBLE_EQ(w.panels[0].height, 25);
  EXPECT_DOUBLE_EQ(w.panels[1].height, 50);
  EXPECT_DOUBLE_EQ(w.panels[2].height, 25);
}

TEST_F(ChartStoreTest, ANewWindowTakesItsSettingsFromTheSystemDatabase) {
  for (const ChartSettingField& f : ChartSettingFields()) {
    // Fields with setting 0 have no stored setting and are skipped.
    if (f.setting == 0) continue;
    // Each value shows where it came from: integers get 5000 plus the field's position, doubles
    // the position plus 0.125. For example pfBoxSize's 28.125 is position 28.
    if (f.integer) ASSERT_EQ(PutSettingInt(&SystemDb, f.setting, 0, 5000 + f.position), 0);
    else ASSERT_EQ(PutSettingDouble(&SystemDb, f.setting, 0, f.position + 0.125), 0);
  }
  ChartWindow w;
  w.settings.lineStudyToolbarHidden = 1;
  w.settings.periodicity = 3;
  int host = 0;
  ASSERT_EQ(InitChartWindow(&host, w), 0);
  EXPECT_EQ(w.hostWindow, &host);
  EXPECT_EQ(w.settings.panelSeparators, 5001);  // setting 198
  EXPECT_EQ(w.settings.backgroundColour, 5006);  // setting 192
  EXPECT_EQ(w.settings.upColour, 5012);  // setting 188
  EXPECT_EQ(w.settings.threeDCandles, 5020);  // setting 187
  EXPECT_EQ(w.settings.lineStudyColour, 5023);  // setting 221
  EXPECT_EQ(w.settings.userTextColour, 5025);  // setting 257
  EXPECT_EQ(w.settings.pfBoxSize, 28.125);  // setting 271
  EXPECT_EQ(w.settings.breakSize, 33.125);  // setting 276
  EXPECT_EQ(w.settings.rightSpace, 5035);  // setting 295
  EXPECT_EQ(w.settings.scaleType, 5036);  // setting 305
  // These three are reset by InitChartWindow whatever the window held before: visibleBars is 100,
  // and the toolbar flag and periodicity set above to 1 and 3 go back to 0.
  EXPECT_EQ(w.settings.visibleBars, 100);
  EXPECT_EQ(w.settings.lineStudyToolbarHidden, 0);
  EXPECT_EQ(w.settings.periodicity, 0);
}

// NextChartName counts only titles of "Chart - ChartN" on chart windows and returns the lowest N
// from 1 that none of them carries.
TEST(ChartNameTest, TheFirstNumberWithoutAnOpenChartWindow) {
  struct Case {
    const char* name;
    std::vector<OpenWindowTitle> open;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"nothing open", {}, "Chart1"},
      {"Chart1 open", {{"Morvelandium_Charts", "Chart - Chart1"}}, "Chart2"},
      {"only another kind carries the title", {{"Morvelandium_Listing", "Chart - Chart1"}}, "Chart1"},
      {"a gap", {{"Morvelandium_Charts", "Chart - Chart1"}, {"Morvelandium_Charts", "Chart - Chart3"}}, "Chart2"},
      {"a stored chart's title", {{"Morvelandium_Charts", "Chart - Growth"}}, "Chart1"},
  };
  for (const Case& c : cases) EXPECT_EQ(NextChartName(c.open), c.expected) << c.name;
  std::vector<OpenWindowTitle> all;
  // With every number from 1 to 9999 taken, no name is left and the result is empty.
  for (int n = 1; n <= 9999; ++n) all.push_back({"Morvelandium_Charts", "Chart - Chart" + std::to_string(n)});
  EXPECT_EQ(NextChartName(all), "");
}

}  // namespace
}  // namespace mv
