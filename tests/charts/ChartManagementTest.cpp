// The chart dialogs' decisions on real tables: renaming a stored chart (every refusal, the row
// that moves with its text and notes, the capitals rule), notes written to a stored chart's row
// only, the switch choice; the Chart Settings style fields, OK and "Save Settings As Default"
// read back by a new chart window; new chart values, the alternate symbol check, the
// indicator's checks; calculation pairs of compiled strategy strings; and the colour tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChartsFixture.h"
#include "charts/ChartManagement.h"
#include "charts/ChartStore.h"
#include "db/DatabaseLock.h"
#include "db/Settings.h"
#include "formula/StrategyTexts.h"

namespace mv {
namespace {

class ChartManagementTest : public test::ChartsFixture {
 protected:
  static void StoreChart(const std::string& name, const std::string& notes, int32_t priceColour) {
    ChartWindow window;
    window.name = name;
    window.notes = notes;
    window.settings.priceLineColour = priceColour;
    ChartPanel panel;
    panel.height = 100;
    ChartValue price;
    price.title = "Price Grid";
    panel.values.push_back(price);
    window.panels.push_back(panel);
    ASSERT_EQ(SaveChart(nullptr, window, nullptr), 0);
  }
  static ChartWindow Loaded(const std::string& name) {
    ChartWindow window;
    EXPECT_EQ(LoadChart(nullptr, name, window), 0);
    return window;
  }
};

TEST_F(ChartManagementTest, RenameRefusalsAndTheMovedRow) {
  StoreChart("Alpha", "first notes", 0x123456);
  StoreChart("Beta", "", 0);
  struct Case {
    std::string typed;
    ChartRenameOutcome outcome;
    std::string text, title;
  } cases[] = {
      {"   ", ChartRenameOutcome::Refused, "A new Chart Name is required.", "Field Validation"},
      {"Alpha  ", ChartRenameOutcome::Unchanged, "", ""},
      // Its own name in other capitals is taken: names compare without case.
      {"ALPHA", ChartRenameOutcome::Refused, "The new name is already used by another chart.", "Field Validation"},
      {"beta", ChartRenameOutcome::Refused, "The new name is already used by another chart.", "Field Validation"},
      {"Al:pha", ChartRenameOutcome::Refused,
       "Chart Names cannot contain the following characters:\n\n     , ; | :", "Invalid Name"},
  };
  for (const Case& c : cases) {
    std::string name = c.typed;
    ChartNameRefusal refusal;
    EXPECT_EQ(RenameStoredChart("Alpha", name, refusal), c.outcome) << c.typed;
    EXPECT_EQ(refusal.text, c.text) << c.typed;
    EXPECT_EQ(refusal.title, c.title) << c.typed;
  }
  EXPECT_EQ(StoredChartNames(), (std::vector<std::string>{"Alpha", "Beta"}));

  // A chart that is gone cannot be renamed.
  std::string name = "Gamma";
  ChartNameRefusal refusal;
  EXPECT_EQ(RenameStoredChart("Missing", name, refusal), ChartRenameOutcome::Refused);
  EXPECT_EQ(refusal.text, "The chart could not be located in the database.");
  EXPECT_EQ(refusal.title, "Error");

  // The row moves with its chart text and notes; trailing blanks are not part of the name.
  name = "Gamma  ";
  EXPECT_EQ(RenameStoredChart("Alpha", name, refusal), ChartRenameOutcome::Renamed);
  EXPECT_EQ(name, "Gamma");
  EXPECT_EQ(StoredChartNames(), (std::vector<std::string>{"Beta", "Gamma"}));
  const ChartWindow moved = Loaded("Gamma");
  EXPECT_EQ(moved.notes, "first notes");
  EXPECT_EQ(moved.settings.priceLineColour, 0x123456);
  ASSERT_EQ(moved.panels.size(), 1u);
}

TEST_F(ChartManagementTest, NotesRewriteOnlyTheStoredRowsNotes) {
  StoreChart("Alpha", "old", 0x00AA00);
  ChartWindow window = Loaded("Alpha");
  window.isStored = true;
  // Unsaved edits of the window stay out of the row: only the notes are written.
  window.settings.priceLineColour = 0x0000FF;
  EXPECT_EQ(SetChartNotes(nullptr, window, std::string(6000, 'n')), 0);
  EXPECT_EQ(window.notes.size(), kMaxChartNotesLength);
  ChartWindow back = Loaded("Alpha");
  EXPECT_EQ(back.notes, std::string(5000, 'n'));
  EXPECT_EQ(back.settings.priceLineColour, 0x00AA00);

  // A chart never saved keeps its notes in the window only.
  ChartWindow fresh;
  fresh.name = "Fresh";
  EXPECT_EQ(SetChartNotes(nullptr, fresh, "note"), 0);
  EXPECT_EQ(fresh.notes, "note");
  EXPECT_EQ(StoredChartNames(), (std::vector<std::string>{"Alpha"}));

  ChartNameRefusal refusal;
  window.switchChartName = "stale";
  EXPECT_FALSE(ChooseSwitchChart(window, "", refusal));
  EXPECT_EQ(window.switchChartName, "");
  EXPECT_EQ(refusal.text, "No chart is currently selected.");
  EXPECT_EQ(refusal.title, "No Selection");
  EXPECT_TRUE(ChooseSwitchChart(window, "Alpha", refusal));
  EXPECT_EQ(window.switchChartName, "Alpha");
}

TEST(ChartSettingsFields, SizeEditsByStyle) {
  ChartSettings s;
  s.pfBoxSize = 1.5;
  s.pfReversal = 3;
  s.renkoBoxSize = 0.25;
  s.kagiReversal = 4.125;
  s.kagiPointsOrPercent = 1;
  s.breakSize = 3;
  struct Case {
    int32_t style;
    ChartStyleFields fields;
  } cases[] = {
      {0, {"", "", 0, 0, true}},
      {7, {"", "", 0, 0, true}},
      {5, {"", "", 0, 0, true}},
      {6, {"", "", 0, 0, true}},
      {1, {"Box Size:", "Reversal Size:", 1.5, 3, false}},
      {2, {"Box Size:", "", 0.25, 0, false}},
      {3, {"Reversal Size:", "Points or Pct:", 4.125, 1, false}},
      {4, {"Break Size:", "", 3, 0, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(ChartStyleFieldsOf(c.style, s), c.fields) << c.style;
  EXPECT_EQ(FormatChartSize(4.125), "4.125");
  EXPECT_EQ(FormatChartSize(3), "3");
  EXPECT_EQ(FormatChartSize(0.1234567), "0.123457");
  ASSERT_EQ(ChartDisplayStyles().size(), 8u);
  EXPECT_EQ(ChartPeriodicities().back().data, 12);
}

TEST(ChartSettingsAccept, BarCountSizesPeriodicityAndRightSpace) {
  ChartSettings current;
  current.visibleBars = 120;
  current.periodicity = 1;
  current.renkoBoxSize = 2;
  current.rightSpace = 4;

  // Colours only: the bar count stays.
  ChartSettingsForm form;
  form.values = current;
  form.values.backgroundColour = 0x101010;
  ChartSettings accepted = AcceptChartSettings(current, form);
  EXPECT_EQ(accepted.visibleBars, 120);
  EXPECT_EQ(accepted.backgroundColour, 0x101010);
  EXPECT_EQ(accepted.periodicity, 1);

  // Standard to Renko: all bars, the box size read, the periodicity cleared; -5 of space is 0.
  form.values.displayStyle = 2;
  form.firstSize = 2.5;
  form.secondSize = 9;
  form.values.rightSpace = -5;
  accepted = AcceptChartSettings(current, form);
  EXPECT_EQ(accepted.visibleBars, -1);
  EXPECT_EQ(accepted.renkoBoxSize, 2.5);
  EXPECT_EQ(accepted.pfReversal, 0);  // another style's size is not touched
  EXPECT_EQ(accepted.periodicity, 0);
  EXPECT_EQ(accepted.rightSpace, 0);

  // Only a size of the same style changed: all bars too.
  ChartSettings renko = accepted;
  renko.visibleBars = 80;
  ChartSettingsForm same;
  same.values = renko;
  same.firstSize = renko.renkoBoxSize;
  EXPECT_EQ(AcceptChartSettings(renko, same).visibleBars, 80);
  same.firstSize = 3;
  EXPECT_EQ(AcceptChartSettings(renko, same).visibleBars, -1);
}

TEST_F(ChartManagementTest, SavedDefaultsAreWhatANewChartWindowTakes) {
  {
    DatabaseLockGuard lock;
    ASSERT_EQ(PutSettingDouble(&SystemDb, 271, 0, 7.0), 0);  // a Point and Figure default
  }
  ChartSettingsForm form;
  form.values.displayStyle = 3;  // Kagi
  form.firstSize = 1.75;
  form.secondSize = 1;
  form.values.periodicity = 2;
  form.values.backgroundColour = 0x203040;
  form.values.upColour = 0x00FF00;
  form.values.zoomColour = 0x0000AA;
  form.values.displayTitles = 1;
  form.values.scaleType = 1;
  form.values.rightSpace = -5;
  form.values.priceStyle = 2;
  form.includeVolume = true;
  ASSERT_EQ(SaveChartSettingsAsDefault(form), 0);

  ChartWindow window;
  ASSERT_EQ(InitChartWindow(nullptr, window), 0);
  const ChartSettings& s = window.settings;
  EXPECT_EQ(s.displayStyle, 3);
  EXPECT_EQ(s.kagiReversal, 1.75);
  EXPECT_EQ(s.kagiPointsOrPercent, 1);
  EXPECT_EQ(s.pfBoxSize, 7.0);  // only the selected style's sizes are written
  EXPECT_EQ(s.periodicity, 0);  // not a default
  EXPECT_EQ(s.backgroundColour, 0x203040);
  EXPECT_EQ(s.upColour, 0x00FF00);
  EXPECT_EQ(s.zoomColour, 0x0000AA);
  EXPECT_EQ(s.displayTitles, 1);
  EXPECT_EQ(s.scaleType, 1);
  EXPECT_EQ(s.rightSpace, 0);
  EXPECT_EQ(s.priceStyle, 2);
  EXPECT_EQ(s.visibleBars, 100);
  const ChartSettingsForm reopened = ChartSettingsFormOf(s);
  EXPECT_TRUE(reopened.includeVolume);
  EXPECT_FALSE(reopened.includeAverage);
  EXPECT_EQ(reopened.firstSize, 1.75);
}

TEST(ChartValueSetup, NewValueDefaults) {
  ChartSettings s;
  s.priceLineColour = 0x111111;
  s.volumeLineColour = 0x222222;
  s.calculationLineColour = 0x333333;
  s.gridColour = 0x444444;
  s.priceStyle = 2;
  const ChartValue price = NewChartValue(0, s), volume = NewChartValue(1, s), calc = NewChartValue(2, s),
                   indicator = NewChartValue(3, s);
  EXPECT_EQ(price.lineColour, 0x111111);
  EXPECT_EQ(price.displayType, 2);
  EXPECT_EQ(volume.lineColour, 0x222222);
  EXPECT_EQ(volume.lineWeight, 1);  // "Medium"
  EXPECT_EQ(calc.lineColour, 0x333333);
  EXPECT_EQ(calc.downColour, 0x0000FF);
  EXPECT_EQ(calc.zeroColour, 0x444444);
  EXPECT_EQ(calc.oscillator, 0);
  EXPECT_EQ(indicator.entryColour, 0x00FF00);
  EXPECT_EQ(indicator.exitColour, 0x0000FF);
  EXPECT_EQ(indicator.buySellText, 1);
  EXPECT_EQ(indicator.orderTypes, std::string("00\f0ref(open, 1)\f0ref(open, 1)"));
}

TEST_F(ChartManagementTest, AlternateSymbolChecks) {
  AddSecurity(1, "IBM", 1);
  AddSector(5, "Tech Stocks");
  const std::string invalid = "Symbols and Sectors cannot contain the following characters:\n\n     , ; | :";
  struct Case {
    std::string text;
    bool ok;
    std::string message;
  } cases[] = {
      {"IBM", true, ""},
      {"ibm", true, ""},
      {"tech stocks", true, ""},
      {"IB:M", false, invalid},
      {"I,B", false, invalid},
      {"A\"B", false, invalid},
      {"IBM;", false, invalid},
      {"MSFT", false, "The entered Symbol or Sector was not found."},
      {"", false, "The entered Symbol or Sector was not found."},
  };
  for (const Case& c : cases) {
    ChartNameRefusal refusal;
    EXPECT_EQ(CheckAlternateSymbol(c.text, refusal), c.ok) << c.text;
    EXPECT_EQ(refusal.text, c.message) << c.text;
  }
}

TEST(ChartValueSetup, IndicatorChecksInOrder) {
  struct Case {
    std::string entry, entryPrice, exitPrice;
    bool ok;
    std::string text, title;
    int tab, field;
  } cases[] = {
      {"  ", "", "", false, "An Entry String is required.", "Missing Entry String", 0, 1019},
      {"close > 1", " ", "x", false, "An Entry Price is required.", "Missing Entry Price", 1, 1706},
      {"close > 1", "open", "  ", false, "An Exit Price is required.", "Missing Exit Price", 1, 1707},
      {"close > 1", "open", "close", true, "", "", 0, 0},
  };
  for (const Case& c : cases) {
    IndicatorRefusal refusal;
    EXPECT_EQ(CheckIndicatorTexts(c.entry, c.entryPrice, c.exitPrice, refusal), c.ok) << c.text;
    EXPECT_EQ(refusal.text, c.text);
    EXPECT_EQ(refusal.title, c.title);
    EXPECT_EQ(refusal.tab, c.tab);
    EXPECT_EQ(refusal.field, c.field);
  }
}

TEST(CalculationPairs, SidesMadeTidyAndMerged) {
  const auto any = [](const std::string& text) { return !text.empty(); };
  std::vector<CalculationPair> rows;
  // crossabove of two calculations compared with 0: its two arguments.
  AddCalculationPair(rows, "crossabove(mov(close, 10, simple), ref(close, 1))", "0", false, any);
  // An unbalanced outer parenthesis on either side is dropped, enclosing ones removed.
  AddCalculationPair(rows, "((close) ", " high)", false, any);
  // The same pair in the exit string, in other capitals: one row marked for both.
  AddCalculationPair(rows, "CROSSBELOW(MOV(CLOSE, 10, SIMPLE), REF(CLOSE, 1))", "0", true, any);
  // A comma inside quotes or parentheses does not split.
  AddCalculationPair(rows, "crossbelow(symbol(\"a,b\", close), 2)", "0", true, any);
  // A side that does not evaluate drops the pair.
  AddCalculationPair(rows, "bogus(", "1", false, [](const std::string& t) { return t.find("bogus") == std::string::npos; });
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (CalculationPair{"mov(close, 10, simple)", "ref(close, 1)", true, true, true, true}));
  EXPECT_EQ(rows[1], (CalculationPair{"close", "high", true, true, true, false}));
  EXPECT_EQ(rows[2], (CalculationPair{"symbol(\"a,b\", close)", "2", true, true, false, true}));

  const std::vector<ChartRuleItem> items = CalculationRuleItems(rows);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].entry, "close");
  EXPECT_EQ(items[1].exit, "high");
}

TEST(CalculationPairs, FromCompiledStrategyStrings) {
  const std::vector<CalculationPair> rows =
      ResultCalculationPairs("crossabove(mov(close, 5, simple), mov(close, 20, simple)) and rsi(14) > 30",
                             "mov(close, 5, simple) > mov(close, 20, simple)", CalculationTextEvaluates);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].first, "mov(close, 5, simple)");
  EXPECT_EQ(rows[0].second, "mov(close, 20, simple)");
  EXPECT_TRUE(rows[0].entry);
  EXPECT_TRUE(rows[0].exit);  // the same pair in the exit string
  EXPECT_EQ(rows[1].first, "rsi(14)");
  EXPECT_EQ(rows[1].second, "30");
  EXPECT_FALSE(rows[1].exit);
  EXPECT_FALSE(CalculationTextEvaluates("mov(close, 5"));
}

TEST_F(ChartManagementTest, CalculationChartChoicesStored) {
  CalculationChartChoices choices = ReadCalculationChartChoices();
  EXPECT_EQ(choices.colour1, 0x00FFFF);
  EXPECT_EQ(choices.colour2, 0xFFFF00);
  EXPECT_FALSE(choices.tradeDate);
  ASSERT_EQ(StoreCalculationChartChoices({0x0000FF, 0x000000, true}), 0);
  choices = ReadCalculationChartChoices();
  EXPECT_EQ(choices.colour1, 0x0000FF);
  EXPECT_EQ(choices.colour2, 0x000000);  // black is a colour, not "unset"
  EXPECT_TRUE(choices.tradeDate);
}

TEST(ChartColourHelpers, TipsPaletteAndSwatch) {
  EXPECT_EQ(DrawingToolTip(50000), "Display Cross Hairs");
  EXPECT_EQ(DrawingToolTip(50013), "Draw Standard Error Channels");
  EXPECT_EQ(DrawingToolTip(50019), "Zoom Display All");
  EXPECT_EQ(DrawingToolTip(49999), "");
  EXPECT_EQ(DrawingToolTip(50020), "");
  EXPECT_EQ(kBasicColours.front(), 0xFFFFFF);
  EXPECT_EQ(kBasicColours[8], 0x000000);
  EXPECT_EQ(kBasicColours.back(), 0x800080);
  // A 40 x 20 button: the swatch 4 pixels in, pressed one pixel down and right, same size.
  const ColourSwatch up = ColourButtonSwatch(40, 20, false), down = ColourButtonSwatch(40, 20, true);
  EXPECT_EQ(up, (ColourSwatch{4, 4, 31, 11}));
  EXPECT_EQ(down, (ColourSwatch{5, 5, 31, 11}));
}

}  // namespace
}  // namespace mv
