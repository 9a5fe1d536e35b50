// What the OneClick Setup dialog works out without a window: the form its nine pages read back,
// OK's checks in the dialog's order and the storing of a checked setup; the Curve-Fit Protection
// list; the estimates of the Dynamic Strategies page (seconds per combination and the
// statistics); and the General page's Clear Results. The dialog shows what these return.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Dates.h"
#include "core/MessageBox.h"
#include "db/SignalRecords.h"
#include "setups/FormulaVerifiers.h"

namespace mv {

// Tab pages of the dialog, in tab order.
enum OneClickTab : int {
  kOneClickGeneralTab = 0,
  kOneClickAlternateDataTab = 1,
  kOneClickResultsTab = 2,
  kOneClickSectorsTab = 3,
  kOneClickStrategyTab = 4,
  kOneClickMultiSystemTab = 5,
  kOneClickOptimizationTab = 6,
  kOneClickDynamicTab = 7,
  kOneClickCurveFitTab = 8,
};

// The dialog's own control numbers that a refusal focuses.
constexpr int kOneClickNameItem = 1017;
constexpr int kOneClickStartItem = 1200;
constexpr int kOneClickEndItem = 1217;
constexpr int kOneClickMaxStrategiesItem = 1644;
constexpr int kOneClickMaxPositionsItem = 1645;
constexpr int kOneClickBenchmarkItem = 1195;
constexpr int kOneClickClearResultsItem = 1670;
constexpr int kOneClickAddressItem = 1118;
constexpr int kOneClickTermHoursItem = 1508;
constexpr int kOneClickRatedValueItem = 1650;
constexpr int kOneClickOptEveryItem = 1668;
constexpr int kOneClickNumOpt1Item = 1663;
constexpr int kOneClickCombOpt1Item = 1664;
constexpr int kOneClickNumOpt2Item = 1666;
constexpr int kOneClickCombOpt2Item = 1667;
constexpr int kOneClickFreqDaysItem = 1683;
constexpr int kOneClickInitDayItem = 1682;
constexpr int kOneClickInitHourItem = 1689;
constexpr int kOneClickInitMinItem = 1691;
constexpr int kOneClickSearchDayItem = 1680;
constexpr int kOneClickSearchHourItem = 1681;
constexpr int kOneClickSearchMinItem = 1690;
constexpr int kOneClickRollDaysItem = 1686;
constexpr int kOneClickRollBuffItem = 1688;
// Alternate-data row n (1 to 10): its check box, start and end pickers.
constexpr int AlternateDataCheckItem(int n) { return 1855 + n - 1; }
constexpr int AlternateDataStartItem(int n) { return 1201 + 2 * (n - 1); }
constexpr int AlternateDataEndItem(int n) { return 1202 + 2 * (n - 1); }

// The longest name the name field takes.
constexpr size_t kOneClickNameLength = 85;

// A row of the Sectors page: "[All Securities]" first, then every sector.
struct OneClickSectorRow {
  std::string name;
  int32_t symbolCount = 0;  // the sector's sym_count; unused for the first row
  bool checked = false;
};

// A row of the Alternate Data page as read back: its check box, the two pickers' days and the
// sector combo's name (empty for "[All Securities]").
struct OneClickAlternateRow {
  bool use = false;
  DayNumber start = 0;
  DayNumber end = 0;
  std::string sector;
};

// What the pages hold when OK is pressed. `values` carries every other field as its control
// gives it (numbers read with the usual decimal conversion, text that is no number as 0; dates
// as day numbers; flags 0 or 1; ls, freq, acconly and the portfolio positions as the dialog
// derives them).
struct OneClickForm {
  std::string name;
  std::string benchmark;
  std::string address;
  OneClickSetup values{};
  OneClickAlternateRow alternate[10];
  bool selectedSectors = false;
  std::vector<OneClickSectorRow> sectors;
  std::vector<OneClickField> strategyFields;
  std::vector<OneClickField> multiSystemFields;
  // The request of a walk-forward setup being made (the opening record's), else null.
  const WalkForwardRequest* walkForward = nullptr;
  // Notices the dialog shows as it opens (alternate-data sectors that fell back to all
  // securities).
  std::vector<VerifyResult> openNotices;
};

// An AutoSearch setup as the General and Optimization pages list it.
struct AutoSearchChoice {
  std::string name;
  int32_t ident = 0;
};
// Every AutoSearch setup of the system database, sorted by name.
std::vector<AutoSearchChoice> ListAutoSearchChoices();
// The index of the choice named `preferred` (letter case ignored), else 0 (-1 when empty).
int PreferredAutoSearch(const std::vector<AutoSearchChoice>& choices, std::string_view preferred);

// The form the dialog opens with: a copy of `setup` (Update, Copy) with its sector rows checked
// (a walk-forward template: the values of ApplyWalkForwardRequest)
// and its evaluation fields, or for null a new setup with the defaults (the dates from the first
// to the last available price date, the preferred AutoSearch setups, one "Average Annual Return"
// field per performance page). The sector rows are "[All Securities]" and then every sector of
// the securities database, sorted by name.
OneClickForm OpenOneClickForm(const OneClickSetup* setup, DayNumber firstPriceDay, DayNumber lastPriceDay);
// The number of securities, which the first sector row stands for in the estimate.
int64_t CountSecuritiesForEstimate();

// The price and trade settings the checks compare with.
struct OneClickLimits {
  DayNumber firstPriceDay = 0;  // the first and last available price dates
  DayNumber lastPriceDay = 0;
  int32_t leadUpDays = 0;
};

// The characters and reserved prefixes a OneClick name may not hold (a new setup's name and a
// rename): "Invalid Name" or "Reserved Prefix", focusing the name field; empty when it passes.
VerifyResult CheckOneClickNameText(const std::string& name);

// The checks of an evaluation period (General page, and the Confirm OneClick Settings dialog):
// valid days inside the available prices, the start before the end and, `withLeadUp`, at most
// 25 years with the lead-up days.
VerifyResult CheckOneClickDates(DayNumber start, DayNumber end, const OneClickLimits& limits, bool withLeadUp);

// OK's checks in the dialog's order. `stored` is the edited setup (null for Add, Copy and a
// walk-forward): its name is not checked, and it decides the "Results Clearing Required" case.
// A walk-forward form also passes the extra name checks of CheckWalkForwardName after the
// general ones. On success the result is empty and `checked` holds the record to store (the ident of `stored`,
// every field from the form, alternate-data sectors looked up in the system database, which
// adds a missing sector row). A refusal comes back with its tab (-1 for the name checks) and
// control; a refusal of a performance field also gives that field's row in `fieldRow`.
VerifyResult CheckOneClickForm(const OneClickForm& form, const OneClickSetup* stored, const OneClickLimits& limits,
                               OneClickSetup* checked, int* fieldRow);

// Stores a checked setup: a walk-forward form first inserts its Trading Rule, AutoSearch setup
// and link (StoreWalkForwardSetups); an edit rewrites the record by ident; a new setup takes the next ident
// of counter 212, its run settings count as confirmed (setting 306), and an old run folder of
// that ident is removed; then the sector rows (the checked rows, in list order), the evaluation
// fields and the run folder. A failure comes back as the "Error" message with the table layer's
// text and nothing after it is done; the record keeps its ident so that OK may be pressed again.
// `smtpNotice` is set to the notice to show after storing when e-mail notices are on and the
// mail settings are incomplete (empty otherwise).
VerifyResult StoreOneClickForm(WindowHandle owner, const OneClickForm& form, const OneClickSetup* stored,
                               OneClickSetup* checked, VerifyResult* smtpNotice);

// ---- Curve-Fit Protection ----

// The 35 rows of the Curve-Fit Protection list, in order.
const std::vector<std::string>& CurveFitProtectionItems();
// Which of `items` are on (1) or off (0): a token item is on when the definition of a Strategy
// Performance field holds its token (letter case ignored); "Remove Best/Worst Trades" follows the
// trade setting and "Use Last Trade" the General page. An item that matches no label is off.
std::vector<int> CurveFitProtectionStates(const std::vector<std::string>& items,
                                          const std::vector<OneClickField>& strategyFields, int removeBestWorst,
                                          bool useLastTrade);

// ---- Estimates ----

// The estimated seconds per combination from the Sectors page: the mean symbol count of the rows
// in use (every row with "Any Sectors", else the checked rows; the first row counts
// `securityCount`) divided by 100, cut to a whole number, at least 1.
int64_t EstimateSecondsPerCombination(const std::vector<OneClickSectorRow>& rows, bool anySectors,
                                      int64_t securityCount);
// The number of sector rows in play: with "Any Sectors" every row (at least 1), else the
// checked rows.
int CountSectorsInPlay(const std::vector<OneClickSectorRow>& rows, bool anySectors);
// "Possible Combinations": "1,000,000,000+" for -1, else the count with thousands separators.
std::string PossibleCombinationsText(int64_t combinations);

// The inputs of the Dynamic Strategies page's statistics, as the edits hold them.
struct OneClickStatisticsInput {
  std::string secondsText;        // "Est. Seconds Per Combination:"
  std::string combinationsText;   // "Possible Combinations:"
  std::string initDay, initHour, initMin;
  std::string searchDay, searchHour, searchMin;
  std::string freqDaysText;
  DayNumber start = 0;
  DayNumber end = 0;
  int32_t kind = 0;  // the frequency radio: 0 daily … 4 custom
};
// The statistics box, as its controls show them.
struct OneClickStatistics {
  std::string perMinute;    // "Est. Combinations Per Minute:"
  std::string perPeriod;    // "Est. Combinations Per Period:"
  std::string sampling;     // "Est. Sampling Per Period:"
  std::string periods;      // "Number of Periods:"
  std::string days, hours, minutes;  // "Est. Time For Completion:"
};
OneClickStatistics ComputeOneClickStatistics(const OneClickStatisticsInput& input);

// ---- Clear Results of the General page ----

// The refusal while the Processor runs the setup's search ("Search is Active"), else empty.
VerifyResult ClearResultsRefusal(int32_t setupIdent);
// The question asked before clearing (Yes, No, Cancel).
VerifyResult ClearResultsQuestion();
// Clears the stored setup's search once the user said Yes: the run folder prepared, both
// Multi-Systems cleared (the "OC: " one in full), the reject counts of the Strategy Performance
// fields set to 0 in their list and in table ocf, and the setup's archive counter and result
// flag set to 0. The Multi-System Performance fields keep their counts. Without a list (null)
// the stored Strategy Performance fields are reset.
void ClearOneClickResults(WindowHandle owner, const OneClickSetup& setup, std::vector<OneClickField>* strategyFields);

}  // namespace mv
