// The texts of the window layout: placement texts, the main window's key and the stored rows of
// each kind of window, written and read back, with free texts that hold the separators.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/WindowLayout.h"

namespace mv {
namespace {

WindowPlacement Placement(int32_t show, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  WindowPlacement p;
  p.showCmd = show;
  p.left = left;
  p.top = top;
  p.right = right;
  p.bottom = bottom;
  return p;
}

// Each case must format to its exact text and also parse back to an equal placement. The odd case
// shows the field order: the length, the flags, the show command, minX in the fourth place, maxY
// in the seventh, and then left, top, right and bottom.
TEST(WindowLayoutTexts, PlacementTextsRoundTripFieldByField) {
  struct Case {
    WindowPlacement placement;
    std::string text;
  };
  // This is a minimised window with negative coordinates, non-default flags and min/max values, so
  // signs and values other than -1 must survive the round trip. kShowMinimized writes 2 in the
  // third field, where kShowNormal writes 1 and kShowMaximized writes 3.
  WindowPlacement odd = Placement(kShowMinimized, -8, -30, 0, 0);
  odd.flags = 2;
  odd.minX = 160;
  odd.maxY = -4;
  const std::vector<Case> cases = {
      {Placement(kShowNormal, 10, 20, 410, 320), "44,0,1,-1,-1,-1,-1,10,20,410,320,"},
      {Placement(kShowMaximized, 0, 0, 1024, 700), "44,0,3,-1,-1,-1,-1,0,0,1024,700,"},
      {odd, "44,2,2,160,-1,-1,-4,-8,-30,0,0,"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatPlacementText(c.placement), c.text);
    WindowPlacement read;
    // ASSERT ends the whole test on a failed parse, because read would then hold nothing worth
    // comparing.
    ASSERT_TRUE(ParsePlacementText(c.text, &read)) << c.text;
    EXPECT_EQ(read, c.placement) << c.text;
  }
  // Fields missing from the end read as 0 after a length the text may overwrite.
  WindowPlacement partial;
  // "40,1,3" keeps 40 as the length, 1 as the flags and 3 as the show command. The eight missing
  // fields come back as 0, not the -1 that Placement leaves in the min/max positions.
  ASSERT_TRUE(ParsePlacementText("40,1,3", &partial));
  EXPECT_EQ(FormatPlacementText(partial), "40,1,3,0,0,0,0,0,0,0,0,");
  // An empty text is refused.
  EXPECT_FALSE(ParsePlacementText("", &partial));
}

// The main key has six fields: flags, show command, left, top, right, bottom.
TEST(WindowLayoutTexts, TheMainKeyKeepsShowCommandAndRectangle) {
  WindowPlacement maximised = Placement(kShowMaximized, 5, 6, 805, 606);
  maximised.flags = 2;
  EXPECT_EQ(FormatMainPlacement(maximised), "2,3,5,6,805,606");
  // A normal window writes 5 as its show command here, not the 1 of the placement texts.
  EXPECT_EQ(FormatMainPlacement(Placement(kShowNormal, 1, 2, 3, 4)), "0,5,1,2,3,4");

  WindowPlacement read;
  ASSERT_TRUE(ParseMainPlacement("2,3,5,6,805,606", &read));
  // Flags are not carried over; the other positions are unset.
  EXPECT_EQ(read, Placement(kShowMaximized, 5, 6, 805, 606));
  ASSERT_TRUE(ParseMainPlacement("0,5,1,2,3,4", &read));
  // 5 reads back as kShowDefault, not kShowNormal, so a normal main window does not round-trip
  // exactly.
  EXPECT_EQ(read.showCmd, kShowDefault);
  // The texts here are an empty one, a single field and five fields, and each is refused: six
  // fields are needed.
  for (const char* none : {"", "0", "0,5,1,2,3"}) EXPECT_FALSE(ParseMainPlacement(none, &read)) << none;
}

// The placement text contains commas but no ';', so the first ';' ends it. Signals rows take their
// last field from the final ';', so the middle field keeps its separators. Test Values rows read
// their fields in order, so the formula, which comes last, keeps the rest of the text.
TEST(WindowLayoutTexts, RowsOfEachKindRoundTripWithSeparatorsInTheirTexts) {
  const std::string place = "44,0,1,-1,-1,-1,-1,10,20,410,320,";

  const SignalsLayoutRow signals{place, "Breakout; weekly", "Today"};
  EXPECT_EQ(FormatSignalsLayoutRow(signals), place + ";Breakout; weekly;Today");
  EXPECT_EQ(ParseSignalsLayoutRow(FormatSignalsLayoutRow(signals)), signals);
  // Two empty fields after the placement still give a row with both texts empty.
  EXPECT_EQ(ParseSignalsLayoutRow(place + ";;"), (SignalsLayoutRow{place, "", ""}));

  const ChartLayoutRow chart{place, "IBM; daily"};
  EXPECT_EQ(FormatChartLayoutRow(chart), place + ";IBM; daily");
  EXPECT_EQ(ParseChartLayoutRow(FormatChartLayoutRow(chart)), chart);

  TestValuesLayoutRow values{place, "[All Securities]", "IBM", "MOV(C,10,E) > C; C > 1"};
  EXPECT_EQ(FormatTestValuesLayoutRow(values), place + ";[All Securities];IBM;MOV(C,10,E) > C; C > 1");
  EXPECT_EQ(ParseTestValuesLayoutRow(FormatTestValuesLayoutRow(values)), values);
  // A 6000-character formula comes back after a write and a read cut to kLayoutFormulaLimit
  // characters.
  values.formula = std::string(6000, 'C');
  TestValuesLayoutRow kept = ParseTestValuesLayoutRow(FormatTestValuesLayoutRow(values));
  EXPECT_EQ(kept.formula.size(), kLayoutFormulaLimit);

  // Analysis rows use tabs and hold numbers. Every field after the placement is preceded by a tab,
  // and the text ends with one, so the empty last field gives the closing "\t\t".
  AnalysisLayoutRow analysis{place, 1234, 1, "Trades", "Default", ""};
  EXPECT_EQ(FormatAnalysisLayoutRow(analysis), place + "\t1234\t1\tTrades\tDefault\t\t");
  AnalysisLayoutRow readAnalysis;
  ASSERT_TRUE(ParseAnalysisLayoutRow(FormatAnalysisLayoutRow(analysis), &readAnalysis));
  EXPECT_EQ(readAnalysis, analysis);
  // Unlike the other kinds, this parse reports failure: a placement alone is refused.
  EXPECT_FALSE(ParseAnalysisLayoutRow(place, &readAnalysis));
}

// Filters are read from the end: after the description come five filters of four values each, with
// doubles written to six decimals. For example, filters[0] {1, 22, 0, 12.5} writes
// "1;22;0;12.500000;" and unset filters write "0;0;0;0.000000;". The description can therefore
// hold ';'.
TEST(WindowLayoutTexts, ListingRowsReadTheirFiltersFromTheEnd) {
  const std::string place = "44,0,3,-1,-1,-1,-1,0,0,900,600,";
  ListingLayoutRow row;
  row.placement = place;
  row.view = "Default";
  row.selectionKind = 1;
  row.setupIdent = 42;
  row.side = 2;
  row.sector = -99999;
  row.maxResults = 500;
  row.description = "Breakouts; 10;20;30 days";
  row.filters[0] = {1, 22, 0, 12.5};
  row.filters[3] = {1, 57, 2, 45123};
  row.filters[4] = {0, 0, 1, -0.000001};
  const std::string text = FormatListingLayoutRow(row);
  EXPECT_EQ(text, place + ";Default;1;42;2;-99999;500;Breakouts; 10;20;30 days;1;22;0;12.500000;0;0;0;0.000000;" +
                      "0;0;0;0.000000;1;57;2;45123.000000;0;0;1;-0.000001;");
  ListingLayoutRow read;
  ASSERT_TRUE(ParseListingLayoutRow(text, &read));
  EXPECT_EQ(read, row);

  // A listing without a chosen view leaves the field empty.
  row.view.clear();
  row.description.clear();
  ASSERT_TRUE(ParseListingLayoutRow(FormatListingLayoutRow(row), &read));
  EXPECT_EQ(read, row);
  // An empty view puts two separators right after the placement, followed by the selection kind 1.
  EXPECT_EQ(FormatListingLayoutRow(row).substr(place.size(), 3), ";;1");

  // The texts here are an empty text, a placement alone and a row cut after its fourth field, and
  // each is refused.
  for (const std::string& bad : {std::string(), place, place + ";Default;1;2;3;"}) {
    EXPECT_FALSE(ParseListingLayoutRow(bad, &read)) << bad;
  }
}

// The slots come in restore order, and the first one's step text is what the splash shows first.
TEST(WindowLayoutTexts, TheEightProgramWindowsAreRestoredInTheirOrder) {
  std::vector<std::string> classes;
  for (const LayoutSlot& slot : LayoutSlots()) classes.push_back(slot.windowClass);
  EXPECT_EQ(classes, (std::vector<std::string>{"Morvelandium_DisplaySignals2", "Morvelandium_Controller",
                                               "Morvelandium_EventViewer", "Morvelandium_Screener",
                                               "Morvelandium_Charts", "Morvelandium_TestValues",
                                               "Morvelandium_Listing", "Morvelandium_L2"}));
  EXPECT_EQ(LayoutSlots().front().stepText, std::string("Opening Signals Listing . . ."));
  // Only the Detailed Analysis windows wait for the next start after a switch of the database.
  for (const LayoutSlot& slot : LayoutSlots()) {
    // startupOnly is true for the L2 slot and false for the other seven.
    EXPECT_EQ(slot.startupOnly, std::string(slot.windowClass) == "Morvelandium_L2") << slot.windowClass;
  }
}

}  // namespace
}  // namespace mv
