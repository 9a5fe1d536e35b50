/*
 * Holds a fixed table of formula catalog rows and answers lookups on it. Each row pairs a
 * FormulaCatalogEntry (string id, formula id, help topic) with the name shown for that string.
 * Callers can walk the table by position: pass -1 to GetFormulaCatalogEntry for the row count,
 * then 0 up to count - 1. FormulaCatalogString and FindFormulaCatalogEntry instead scan every row
 * for a string id or a formula id. FormulaCatalogOffers reads the global SectorIndexesOff flag on
 * each call, so its answer follows that flag rather than the table.
 */
#include "setups/FormulaCatalog.h"

#include <array>

#include "core/AppState.h"
#include "core/Keywords.h"

namespace mv {
namespace {

// Keeps a row's name beside its entry, so one table serves both the walk by position and the
// search by string id without a second list to keep in step.
struct CatalogRow {
  FormulaCatalogEntry entry;
  // A string literal, which lives for the whole program; FormulaCatalogString returns a copy of
  // it.
  const char* name;  // the text of the row's string
};

// Help topics are numbered 12000 + the formula id; formulas that share a page take the number of
// the lowest id of their group. "Symbol Reference" has no page.
constexpr std::array<CatalogRow, kFormulaCatalogRows> kRows = {{
    {{9001, 1, 12001}, "Relative Strength Index"},
    {{9002, 2, 12002}, "Moving Average"},
    {{9003, 3, 12003}, "Alternate Day Reference"},
    {{9004, 4, 0}, "Symbol Reference"},
    {{9005, 5, 12005}, "Morvelandium Volatility Index"},
    {{9006, 6, 12006}, "High"},
    {{9007, 7, 12007}, "Low"},
    {{9008, 8, 12008}, "Stochastic Oscillator %K"},
    {{9009, 9, 12008}, "Stochastics Oscillator %D"},
    {{9010, 10, 12010}, "Money Flow Index"},
    {{9011, 11, 12011}, "Accumulation/Distribution Line"},
    {{9012, 12, 12012}, "Aroon Up"},
    {{9013, 13, 12012}, "Aroon Down"},
    {{9014, 14, 12014}, "Average True Range"},
    {{9015, 15, 12015}, "Bollinger Bands Upper"},
    {{9016, 16, 12015}, "Bollinger Bands Middle"},
    {{9017, 17, 12015}, "Bollinger Bands Lower"},
    {{9018, 18, 12018}, "Chaikin Money Flow"},
    {{9019, 19, 12019}, "Advance/Decline Line"},
    {{9020, 20, 12020}, "Advance/Decline Ratio"},
    {{9021, 21, 12021}, "Arms Index"},
    {{9022, 22, 12022}, "Absolute Breadth Index"},
    {{9023, 23, 12023}, "Advancing Issues and Volume"},
    {{9024, 24, 12024}, "Declining Issues or Volume"},
    {{9025, 25, 12025}, "Unchanged Issues or Volume"},
    {{9026, 26, 12026}, "Total Issue or Volume"},
    {{9027, 27, 12027}, "Breadth Thrust"},
    {{9028, 28, 12028}, "Chaikin Oscillator"},
    {{9029, 29, 12029}, "Chande Momentum Oscillator"},
    {{9030, 30, 12030}, "Commodity Channel Index"},
    {{9031, 31, 12031}, "Correlation Analysis"},
    {{9032, 32, 12032}, "Cumulative Volume Index"},
    {{9033, 33, 12033}, "Double Exponential Moving Average"},
    {{9034, 34, 12034}, "Triple Exponential Moving Average"},
    {{9035, 35, 12035}, "Directional Movement Plus"},
    {{9036, 36, 12035}, "Directional Movement Minus"},
    {{9037, 37, 12037}, "Directional Movement Index"},
    {{9038, 38, 12037}, "Average Directional Movement Index"},
    {{9039, 39, 12035}, "Average Directional Movement Index Rating"},
    {{9040, 40, 12040}, "Commodity Selection Index"},
    {{9041, 41, 12035}, "Dynamic Momentum Index"},
    {{9042, 42, 12042}, "Ease of Movement"},
    {{9044, 44, 12044}, "Envelopes Upper"},
    {{9045, 45, 12045}, "Intraday Momentum Index"},
    {{9046, 46, 12046}, "Klinger Oscillator"},
    {{9047, 47, 12047}, "MACD"},
    {{9048, 48, 12048}, "Forecast Oscillator"},
    {{9049, 49, 12049}, "Time Series Forecast"},
    {{9050, 50, 12050}, "Linear Regression Indicator"},
    {{9051, 51, 12051}, "Linear Regression Slope"},
    {{9052, 52, 12052}, "Market Facilitation Index"},
    {{9053, 53, 12053}, "Mass Index"},
    {{9054, 54, 12054}, "McClellan Oscillator"},
    {{9055, 55, 12055}, "McClellan Summation Index"},
    {{9056, 56, 12056}, "Median Price"},
    {{9057, 57, 12057}, "Momentum"},
    {{9058, 58, 12058}, "Negative Volume Index"},
    {{9059, 59, 12059}, "On Balance Volume"},
    {{9060, 60, 12060}, "Open Trading Index"},
    {{9061, 61, 12061}, "Overbought/Oversold"},
    {{9062, 62, 12062}, "Performance"},
    {{9063, 63, 12063}, "Positive Volume Index"},
    {{9064, 64, 12064}, "Parabolic SAR"},
    {{9065, 65, 12065}, "Price Channels Upper"},
    {{9066, 66, 12065}, "Price Channels Lower"},
    {{9067, 67, 12067}, "Price Oscillator"},
    {{9068, 68, 12068}, "Price Rate-Of-Change"},
    {{9069, 69, 12069}, "Price and Volume Trend"},
    {{9070, 70, 12070}, "Projection Bands Upper"},
    {{9071, 71, 12070}, "Projection Bands Lower"},
    {{9072, 72, 12072}, "Projection Oscillator"},
    {{9073, 73, 12073}, "QStick"},
    {{9074, 74, 12074}, "R-Squared"},
    {{9075, 75, 12075}, "Range Indicator"},
    {{9076, 76, 12076}, "Relative Momentum Index"},
    {{9077, 77, 12077}, "Standard Deviation"},
    {{9078, 78, 12078}, "Standard Error"},
    {{9079, 79, 12079}, "Standard Error Bands Upper"},
    {{9080, 80, 12079}, "Standard Error Bands Lower"},
    {{9081, 81, 12081}, "STIX"},
    {{9082, 82, 12082}, "TRIX"},
    {{9083, 83, 12083}, "Typical Price"},
    {{9084, 84, 12084}, "Weighted Close"},
    {{9085, 85, 12085}, "Relative Volatility Index"},
    {{9086, 86, 12086}, "Inertia"},
    {{9087, 87, 12087}, "Stochastic Momentum Index"},
    {{9088, 88, 12088}, "Swing Index"},
    {{9089, 89, 12089}, "Accumulation Swing Index"},
    {{9090, 90, 12090}, "Ultimate Oscillator"},
    {{9091, 91, 12091}, "Upside/Downside Ratio"},
    {{9092, 92, 12092}, "Upside/Downside Volume"},
    {{9093, 93, 12093}, "Vertical Horizontal Filter"},
    {{9094, 94, 12094}, "Volatility, Chaikin's"},
    {{9095, 95, 12095}, "Volume Oscillator"},
    {{9096, 96, 12096}, "Volume Rate-Of-Change"},
    {{9097, 97, 12097}, "Wilder's Smoothing"},
    {{9098, 98, 12098}, "Williams's Accumulation/Distribution"},
    {{9099, 99, 12099}, "Williams's %R"},
    {{9100, 100, 12100}, "Absolute Value"},
    {{9101, 101, 12101}, "Round"},
    {{9102, 102, 12102}, "Truncate"},
    {{9103, 103, 12103}, "Square Root"},
    {{9104, 104, 12104}, "Power"},
    {{9105, 105, 12105}, "New Highs"},
    {{9106, 106, 12106}, "New Lows"},
    {{9107, 107, 12107}, "Sector Reference"},
    {{9109, 109, 12044}, "Envelopes Lower"},
    {{9110, 110, 12110}, "Cross Above"},
    {{9111, 111, 12111}, "Cross Below"},
    {{9151, 151, 12151}, "Days Since Cross Above"},
    {{9152, 152, 12152}, "Days Since Cross Below"},
    {{9153, 153, 12153}, "Days Since High"},
    {{9154, 154, 12154}, "Days Since Low"},
    {{9155, 155, 12155}, "Divergence"},
    {{9156, 156, 12156}, "Day Of Week"},
    {{9157, 157, 12157}, "Day Of Month"},
    {{9158, 158, 12158}, "Month"},
    {{9159, 159, 12159}, "Year"},
    {{9160, 160, 12160}, "Increasing Value"},
    {{9161, 161, 12161}, "Decreasing Value"},
    {{9162, 162, 12162}, "Exchange ID"},
    {{9164, 164, 12164}, "Stop Loss"},
    {{9165, 165, 12165}, "Stop Gain"},
    {{9166, 166, 12166}, "If"},
    {{9168, 168, 12168}, "Addition"},
    {{9169, 169, 12169}, "Ceiling"},
    {{9170, 170, 12170}, "Accumulate"},
    {{9171, 171, 12171}, "Divide"},
    {{9172, 172, 12172}, "Floor"},
    {{9173, 173, 12173}, "Fraction"},
    {{9174, 174, 12174}, "Is Gap Up"},
    {{9175, 175, 12175}, "Is Gap Down"},
    {{9176, 176, 12176}, "Highest"},
    {{9177, 177, 12177}, "Is Inside Day"},
    {{9178, 178, 12178}, "Integer"},
    {{9179, 179, 12179}, "Is Valid"},
    {{9180, 180, 12180}, "Lowest"},
    {{9181, 181, 12181}, "Higher"},
    {{9182, 182, 12182}, "Lower"},
    {{9183, 183, 12183}, "Modulus"},
    {{9184, 184, 12184}, "Multiply"},
    {{9185, 185, 12185}, "Negative"},
    {{9186, 186, 12186}, "Is Outside Day"},
    {{9187, 187, 12187}, "Summarize"},
    {{9188, 188, 12188}, "Subtract"},
    {{9189, 189, 12189}, "Cosine"},
    {{9190, 190, 12190}, "Hyperbolic Cosine"},
    {{9191, 191, 12191}, "Sine"},
    {{9192, 192, 12192}, "Hyperbolic Sine"},
    {{9193, 193, 12193}, "Tangent"},
    {{9194, 194, 12194}, "Hyperbolic Tangent"},
    {{9195, 195, 12195}, "Square"},
    {{9196, 196, 12196}, "Hypotenuse"},
    {{9197, 197, 12197}, "Logarithm"},
    {{9198, 198, 12198}, "Logarithm Base-10"},
    {{9199, 199, 12199}, "Midpoint"},
    {{9200, 200, 12200}, "Days Since"},
    {{9201, 201, 12201}, "Arccosine"},
    {{9202, 202, 12202}, "Arcsine"},
    {{9203, 203, 12203}, "Arctangent"},
    {{9204, 204, 12204}, "Had Alert"},
    {{9205, 205, 12205}, "Value When"},
    {{9206, 206, 12206}, "Random Number"},
    {{9207, 207, 12207}, "Bar Count"},
    {{9208, 208, 12208}, "Trailing Stop Loss"},
    {{9209, 209, 12209}, "Trailing Stop Gain"},
    {{9210, 210, 12210}, "Number of Symbols Total"},
    {{9211, 211, 12211}, "Number of Symbols"},
    {{9212, 212, 12212}, "Beta"},
    {{9213, 213, 12213}, "Alpha"},
    {{9214, 214, 12214}, "Fundamental Value"},
    {{9215, 215, 12215}, "Good-Till-Cancelled Stop"},
    {{9216, 216, 12216}, "Good-Till-Cancelled Limit"},
    {{9217, 217, 12217}, "Good-Till-Cancelled Trailing Stop"},
    {{9220, 220, 12220}, "Last Value"},
    {{9221, 221, 12221}, "Direct Reference"},
    {{9222, 222, 12001}, "Relative Strength Index 2"},
    {{9223, 223, 12047}, "MACDEx"},
    {{9224, 224, 12047}, "MACD Signal Line"},
    {{9225, 225, 12225}, "Periodicity"},
}};

}  // namespace

// Returns kFormulaCatalogRows for index -1, -1 for any other index outside the table, and 0 after
// filling all three outputs. The outputs are written only on 0. A position is not a formula id,
// because formula ids have gaps (43, 108 and others have no row). Index 41 gives formula 42, but
// index 42 gives string 9044, formula 44, help 12044. Likewise index 8 gives 9009, 9 and 12008,
// because formulas 8 and 9 share a help page.
int GetFormulaCatalogEntry(int index, int& stringId, int& formulaId, int& helpTopic) {
  // Must come before the range test, which would otherwise reject -1 as negative and never report
  // the count.
  if (index == -1) return kFormulaCatalogRows;
  if (index < 0 || index >= kFormulaCatalogRows) return -1;
  // Here index lies in [0, kFormulaCatalogRows), so the cast to size_t cannot wrap.
  const FormulaCatalogEntry& row = kRows[static_cast<size_t>(index)].entry;
  stringId = row.stringId;
  formulaId = row.formulaId;
  helpTopic = row.helpTopic;
  return 0;
}

// Scans every row in table order and returns the first row's name whose string id matches. When
// nothing matches it returns an empty string, for example for 9043, which has no row. A caller
// cannot tell that case from a row whose name is empty, though no row in the table has one.
std::string FormulaCatalogString(int32_t stringId) {
  for (const CatalogRow& row : kRows) {
    if (row.entry.stringId == stringId) return row.name;
  }
  return {};
}

// Scans the rows in order and copies the first entry whose formula id matches, returning true. On
// a miss it returns false and leaves `entry` as it was. A found entry can carry help topic 0:
// formula 4 has no help page, so callers showing help need to check for 0.
bool FindFormulaCatalogEntry(int32_t formulaId, FormulaCatalogEntry& entry) {
  for (const CatalogRow& row : kRows) {
    if (row.entry.formulaId == formulaId) {
      entry = row.entry;
      return true;
    }
  }
  return false;
}

// Returns true for every formula while SectorIndexesOff reads 0. When the flag is set, only
// formulas that IsNonSectorFunction reports as nonzero are offered. The flag is read atomically on
// each call, so two calls can answer differently for the same id if the flag changes between them.
// This does not depend on the formula having a catalog row.
bool FormulaCatalogOffers(int32_t formulaId) {
  return SectorIndexesOff.load() == 0 || IsNonSectorFunction(formulaId) != 0;
}

}  // namespace mv
