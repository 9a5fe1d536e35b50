// The formula catalogue against the list of the builder's formulas: every row's display name, and
// the call name the formula's describe mode reports for its id.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "core/AppState.h"
#include "formula/EvalContext.h"
#include "formula/FormulaCall.h"
#include "setups/FormulaCatalog.h"

namespace mv {
namespace {

// One catalogue row: the formula id, the display name the catalogue shows, and the name the
// formula reports in describe mode.
struct ExpectedRow {
  int formulaId;
  const char* name;
  const char* callName;
};

// Listed in the order GetFormulaCatalogEntry returns rows for indexes 0 to 179; ids 43, 108, 112
// to 150, 163, 167, 218 and 219 have no row.
constexpr ExpectedRow kExpected[] = {
    {1, "Relative Strength Index", "rsi"},
    {2, "Moving Average", "mov"},
    {3, "Alternate Day Reference", "ref"},
    {4, "Symbol Reference", "symbol"},
    {5, "Morvelandium Volatility Index", "svi"},
    {6, "High", "high"},
    {7, "Low", "low"},
    {8, "Stochastic Oscillator %K", "stochk"},
    {9, "Stochastics Oscillator %D", "stochd"},
    {10, "Money Flow Index", "mfi"},
    {11, "Accumulation/Distribution Line", "ad"},
    {12, "Aroon Up", "aroonu"},
    {13, "Aroon Down", "aroond"},
    {14, "Average True Range", "atr"},
    {15, "Bollinger Bands Upper", "bbu"},
    {16, "Bollinger Bands Middle", "bbm"},
    {17, "Bollinger Bands Lower", "bbl"},
    {18, "Chaikin Money Flow", "cmf"},
    {19, "Advance/Decline Line", "advdecl"},
    {20, "Advance/Decline Ratio", "advdecr"},
    {21, "Arms Index", "arms"},
    {22, "Absolute Breadth Index", "abi"},
    {23, "Advancing Issues and Volume", "adv"},
    {24, "Declining Issues or Volume", "dec"},
    {25, "Unchanged Issues or Volume", "unc"},
    {26, "Total Issue or Volume", "tot"},
    {27, "Breadth Thrust", "bth"},
    {28, "Chaikin Oscillator", "cho"},
    {29, "Chande Momentum Oscillator", "cmo"},
    {30, "Commodity Channel Index", "cci"},
    {31, "Correlation Analysis", "cor"},
    {32, "Cumulative Volume Index", "cvi"},
    {33, "Double Exponential Moving Average", "dema"},
    {34, "Triple Exponential Moving Average", "tema"},
    {35, "Directional Movement Plus", "pdi"},
    {36, "Directional Movement Minus", "mdi"},
    {37, "Directional Movement Index", "dx"},
    {38, "Average Directional Movement Index", "adx"},
    {39, "Average Directional Movement Index Rating", "adxr"},
    {40, "Commodity Selection Index", "csi"},
    {41, "Dynamic Momentum Index", "dmi"},
    {42, "Ease of Movement", "eom"},
    {44, "Envelopes Upper", "envu"},
    {45, "Intraday Momentum Index", "imi"},
    {46, "Klinger Oscillator", "kvo"},
    {47, "MACD", "macd"},
    {48, "Forecast Oscillator", "fco"},
    {49, "Time Series Forecast", "tsf"},
    {50, "Linear Regression Indicator", "lri"},
    {51, "Linear Regression Slope", "lrs"},
    {52, "Market Facilitation Index", "mfidx"},
    {53, "Mass Index", "mi"},
    {54, "McClellan Oscillator", "mco"},
    {55, "McClellan Summation Index", "mcsi"},
    {56, "Median Price", "mp"},
    {57, "Momentum", "mom"},
    {58, "Negative Volume Index", "nvi"},
    {59, "On Balance Volume", "obv"},
    {60, "Open Trading Index", "oti"},
    {61, "Overbought/Oversold", "obos"},
    {62, "Performance", "pfi"},
    {63, "Positive Volume Index", "pvi"},
    {64, "Parabolic SAR", "psar"},
    {65, "Price Channels Upper", "pcu"},
    {66, "Price Channels Lower", "pcl"},
    {67, "Price Oscillator", "po"},
    {68, "Price Rate-Of-Change", "proc"},
    {69, "Price and Volume Trend", "pvt"},
    {70, "Projection Bands Upper", "pbu"},
    {71, "Projection Bands Lower", "pbl"},
    {72, "Projection Oscillator", "pjo"},
    {73, "QStick", "qst"},
    {74, "R-Squared", "rsq"},
    {75, "Range Indicator", "ri"},
    {76, "Relative Momentum Index", "rmi"},
    {77, "Standard Deviation", "sdev"},
    {78, "Standard Error", "serr"},
    {79, "Standard Error Bands Upper", "sebu"},
    {80, "Standard Error Bands Lower", "sebl"},
    {81, "STIX", "stix"},
    {82, "TRIX", "trix"},
    {83, "Typical Price", "tp"},
    {84, "Weighted Close", "wc"},
    {85, "Relative Volatility Index", "rvi"},
    {86, "Inertia", "inr"},
    {87, "Stochastic Momentum Index", "smi"},
    {88, "Swing Index", "si"},
    {89, "Accumulation Swing Index", "asi"},
    {90, "Ultimate Oscillator", "uo"},
    {91, "Upside/Downside Ratio", "udr"},
    {92, "Upside/Downside Volume", "udv"},
    {93, "Vertical Horizontal Filter", "vhf"},
    {94, "Volatility, Chaikin's", "vch"},
    {95, "Volume Oscillator", "vo"},
    {96, "Volume Rate-Of-Change", "vroc"},
    {97, "Wilder's Smoothing", "wsm"},
    {98, "Williams's Accumulation/Distribution", "wad"},
    {99, "Williams's %R", "wlr"},
    {100, "Absolute Value", "abs"},
    {101, "Round", "round"},
    {102, "Truncate", "trunc"},
    {103, "Square Root", "sqrt"},
    {104, "Power", "power"},
    {105, "New Highs", "nh"},
    {106, "New Lows", "nl"},
    {107, "Sector Reference", "sector"},
    {109, "Envelopes Lower", "envl"},
    {110, "Cross Above", "crossabove"},
    {111, "Cross Below", "crossbelow"},
    {151, "Days Since Cross Above", "dscrossabove"},
    {152, "Days Since Cross Below", "dscrossbelow"},
    {153, "Days Since High", "dshigh"},
    {154, "Days Since Low", "dslow"},
    {155, "Divergence", "diverge"},
    {156, "Day Of Week", "dayofweek"},
    {157, "Day Of Month", "dayofmonth"},
    {158, "Month", "month"},
    {159, "Year", "year"},
    {160, "Increasing Value", "increasing"},
    {161, "Decreasing Value", "decreasing"},
    {162, "Exchange ID", "exchid"},
    {164, "Stop Loss", "stopdown"},
    {165, "Stop Gain", "stopup"},
    {166, "If", "if"},
    {168, "Addition", "add"},
    {169, "Ceiling", "ceil"},
    {170, "Accumulate", "accum"},
    {171, "Divide", "div"},
    {172, "Floor", "floor"},
    {173, "Fraction", "frac"},
    {174, "Is Gap Up", "IsGapUp"},
    {175, "Is Gap Down", "IsGapDown"},
    {176, "Highest", "highest"},
    {177, "Is Inside Day", "IsInside"},
    {178, "Integer", "int"},
    {179, "Is Valid", "isvalid"},
    {180, "Lowest", "lowest"},
    {181, "Higher", "higher"},
    {182, "Lower", "lower"},
    {183, "Modulus", "mod"},
    {184, "Multiply", "mult"},
    {185, "Negative", "neg"},
    {186, "Is Outside Day", "IsOutside"},
    {187, "Summarize", "sum"},
    {188, "Subtract", "sub"},
    {189, "Cosine", "cos"},
    {190, "Hyperbolic Cosine", "cosh"},
    {191, "Sine", "sin"},
    {192, "Hyperbolic Sine", "sinh"},
    {193, "Tangent", "tan"},
    {194, "Hyperbolic Tangent", "tanh"},
    {195, "Square", "sqr"},
    {196, "Hypotenuse", "hypot"},
    {197, "Logarithm", "log"},
    {198, "Logarithm Base-10", "log10"},
    {199, "Midpoint", "mid"},
    {200, "Days Since", "dayssince"},
    {201, "Arccosine", "acos"},
    {202, "Arcsine", "asin"},
    {203, "Arctangent", "atan"},
    {204, "Had Alert", "hadalert"},
    {205, "Value When", "valuewhen"},
    {206, "Random Number", "random"},
    {207, "Bar Count", "barcount"},
    {208, "Trailing Stop Loss", "traildown"},
    {209, "Trailing Stop Gain", "trailup"},
    {210, "Number of Symbols Total", "totsymbols"},
    {211, "Number of Symbols", "numsymbols"},
    {212, "Beta", "beta"},
    {213, "Alpha", "alpha"},
    {214, "Fundamental Value", "fund"},
    {215, "Good-Till-Cancelled Stop", "GTCStop"},
    {216, "Good-Till-Cancelled Limit", "GTCLimit"},
    {217, "Good-Till-Cancelled Trailing Stop", "GTCTrailStop"},
    {220, "Last Value", "lastvalue"},
    {221, "Direct Reference", "dirref"},
    {222, "Relative Strength Index 2", "rsi2"},
    {223, "MACDEx", "macdex"},
    {224, "MACD Signal Line", "macdavg"},
    {225, "Periodicity", "period"},
};

// Asks the builtin formula for its name by running it in describe mode in a fresh context,
// returning "<failed>" when the run's result is not 0.
std::string DescribedCallName(int formulaId) {
  EvalContext* context = CreateEvalContext();
  EXPECT_NE(context, nullptr);
  FormulaParamInfo info;
  FormulaCall call;
  // Zeroing first leaves every field not set below at zero for the describe run.
  std::memset(&call, 0, sizeof call);
  call.context = context;
  call.mode = kModeDescribe;
  call.formulaId = formulaId;
  call.paramInfo = &info;
  // The parameter info is reset before the run so the describe mode fills a clean record.
  ResetParamDescription(&info);
  const int result = RunBuiltinFormula(call);
  // The name is copied into a std::string before the context is freed, so the returned value does
  // not depend on the context.
  std::string name = call.name;
  FreeEvalContext(context);
  // "<failed>" matches no call name in kExpected, so a failing describe shows as a mismatch naming
  // the row.
  return result == 0 ? name : "<failed>";
}

TEST(FormulaCatalog, EveryRowHasItsNameAndTheCallNameItsFormulaDescribes) {
  // Sentinel values show whether the call writes its outputs: index -1 must return the row count,
  // 180, and leave all three untouched.
  int stringId = -7, formulaId = -8, helpTopic = -9;
  ASSERT_EQ(GetFormulaCatalogEntry(-1, stringId, formulaId, helpTopic), 180);
  EXPECT_EQ(stringId, -7);
  EXPECT_EQ(formulaId, -8);
  EXPECT_EQ(helpTopic, -9);

  // Guards the loop bound: the expected table must hold exactly the 180 rows the catalogue
  // reports.
  ASSERT_EQ(std::size(kExpected), 180u);
  std::set<int> stringIds;
  for (int index = 0; index < 180; ++index) {
    SCOPED_TRACE(index);
    ASSERT_EQ(GetFormulaCatalogEntry(index, stringId, formulaId, helpTopic), 0);
    EXPECT_EQ(formulaId, kExpected[index].formulaId);
    EXPECT_EQ(FormulaCatalogString(stringId), kExpected[index].name);
    EXPECT_EQ(DescribedCallName(formulaId), kExpected[index].callName);
    // Each row must use its own string number; a repeat would make two rows show the same name.
    EXPECT_TRUE(stringIds.insert(stringId).second) << "string number used twice";
  }
  // One past the last row returns -1, unlike the count returned for -1.
  EXPECT_EQ(GetFormulaCatalogEntry(180, stringId, formulaId, helpTopic), -1);
}

TEST(FormulaCatalog, IdsWithoutARowAreNotFound) {
  // The ids with no row in kExpected, with the 112 to 150 block added by the loop below.
  std::set<int> missing = {43, 108, 163, 167, 218, 219};
  for (int id = 112; id <= 150; ++id) missing.insert(id);
  FormulaCatalogEntry entry{};
  // Ids 0 and 226 lie just outside the catalogue's range 1 to 225 and must not be found either.
  for (int id = 0; id <= 226; ++id) {
    EXPECT_EQ(FindFormulaCatalogEntry(id, entry), id >= 1 && id <= 225 && !missing.count(id)) << id;
  }
  ASSERT_TRUE(FindFormulaCatalogEntry(225, entry));
  // A found entry carries the same string number the indexed lookup gives, here for the last id.
  EXPECT_EQ(FormulaCatalogString(entry.stringId), "Periodicity");
}

TEST(FormulaCatalog, SharedHelpTopicsAndSymbolReferenceWithoutOne) {
  // Formula ids that share one help topic; any id not listed here must have a topic of its own.
  const std::set<std::set<int>> groups = {{12, 13}, {15, 16, 17}, {35, 36, 39, 41}, {37, 38}, {44, 109}, {47, 223, 224},
                                          {65, 66}, {70, 71}, {79, 80}, {8, 9}, {1, 222}};
  // Returns the id's group, or a group of the id alone, so sharing reduces to a membership check.
  auto groupOf = [&](int id) {
    for (const auto& g : groups)
      if (g.count(id)) return g;
    return std::set<int>{id};
  };
  auto topicOf = [](int id) {
    FormulaCatalogEntry entry{};
    EXPECT_TRUE(FindFormulaCatalogEntry(id, entry));
    return entry.helpTopic;
  };
  // Symbol Reference (id 4) is the only row with help topic 0.
  EXPECT_EQ(topicOf(4), 0);
  // Checks every ordered pair of rows: two topics are equal exactly when the ids are in the same
  // group, so an id that shares a topic by mistake fails as surely as a grouped id that does not.
  for (const ExpectedRow& a : kExpected) {
    if (a.formulaId == 4) continue;
    EXPECT_NE(topicOf(a.formulaId), 0) << a.formulaId;
    for (const ExpectedRow& b : kExpected) {
      const bool shared = groupOf(a.formulaId).count(b.formulaId) != 0;
      EXPECT_EQ(topicOf(a.formulaId) == topicOf(b.formulaId), shared) << a.formulaId << " " << b.formulaId;
    }
  }
}

TEST(FormulaCatalog, SectorFunctionsAreOfferedOnlyWhileSectorIndexesAreOn) {
  const std::set<int> sector = {19, 20, 21, 22, 23, 24, 25, 26, 27, 32, 54, 55, 60, 61, 81, 91, 92, 105, 106, 107, 210};
  // The global flag is saved and restored after the loop; EXPECT failures do not leave the test
  // early, so the restore always runs.
  const int saved = SectorIndexesOff.load();
  for (int off : {0, 1}) {
    SectorIndexesOff = off;
    for (const ExpectedRow& row : kExpected) {
      // With sector indexes on (off 0) every row is offered; with them off only rows outside the
      // sector set are.
      EXPECT_EQ(FormulaCatalogOffers(row.formulaId), off == 0 || !sector.count(row.formulaId)) << row.formulaId;
    }
  }
  SectorIndexesOff = saved;
}

}  // namespace
}  // namespace mv
