/*
 * Counts the rule combinations of an AutoSearch setup and keeps the Trade Settings' evaluation
 * dates inside the available prices. CountAutoSearchCombinations reads the setup row for its
 * category limits. It maps each linked rule ident to its usage, then walks the rules, filtering by
 * side and adding each rule's combination count to the category named by its type.
 * CombineAutoSearchCounts makes the final figure. AdjustEvaluationDates fills the four shared
 * price-date atomics from the securities table, then moves the stored start and end into that
 * range, logging one event when anything moved.
 */
#include "db/CombinationCounts.h"

#include <algorithm>
#include <map>
#include <memory>

#include "core/AppState.h"
#include "core/Combinations.h"
#include "core/Dates.h"
#include "core/EventSink.h"
#include "core/Variables.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/SettingCatalogue.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "db/TableRows.h"

namespace mv {

std::atomic<DateInt> FirstPriceDateAll{0};
std::atomic<DateInt> LastPriceDateAll{0};
std::atomic<DateInt> FirstPriceDate{0};
std::atomic<DateInt> LastPriceDate{0};

namespace {

// The Results Database's Lead-Up Days (Trade Settings).
constexpr int32_t kLeadUpDaysSetting = 115;

// Side 0 accepts objectives 0 and 2, side 1 accepts 1 and 2, and any other side accepts every
// objective, so objective 2 suits both sides.
bool ObjectiveSuits(int32_t objective, int32_t side) {
  if (side == 0) return objective == 0 || objective == 2;
  if (side == 1) return objective == 1 || objective == 2;
  return true;
}

}  // namespace

int64_t CountAutoSearchCombinations(int32_t ident, int32_t side) {
  DatabaseLockGuard lock;
  AutoSearchSetup setup{};
  setup.grp_ident = ident;
  {
    LocalTableHandle local(&SystemDb);
    // A nonzero return means the setup row was not read, and the count ends at 0; the local handle
    // closes at the brace before the walks below.
    if (cbchain(nullptr, &local.handle, &setup, nullptr, 1, nullptr) != 0) return 0;
  }
  AutoSearchCounts counts;
  // Row order follows the rule type used as the category index below: type 0 takes row 0 (pri),
  // type 3 takes row 3 (both).
  const int32_t limits[4][2] = {{setup.pri_min, setup.pri_max},
                                {setup.entry_min, setup.entry_max},
                                {setup.exit_min, setup.exit_max},
                                {setup.both_min, setup.both_max}};
  for (size_t c = 0; c < 4; ++c) {
    counts.categories[c].minimum = limits[c][0];
    counts.categories[c].maximum = limits[c][1];
  }

  std::map<int32_t, int32_t> usageOf;
  AutoSearchRuleLink link{};
  link.grp_ident = ident;
  const int byGroup[] = {0, -1};
  ForEachTableRow(&SystemDb, TABLE_LNK, &link, [&] {
    // emplace keeps the first usage seen when one rule is linked twice.
    usageOf.emplace(link.com_ident, link.usage);
    return true;
  }, nullptr, byGroup);

  auto rule = std::make_unique<TradingRule>();
  const int ruleFields[] = {1, 2, 3, 4, 5, 6, 14, 15, -1};
  ForEachTableRow(&SystemDb, TABLE_COM, rule.get(), [&] {
    // Side 0 skips objective 1 and side 1 skips objective 0; side 2 keeps every rule.
    if ((side == 0 && rule->objective == 1) || (side == 1 && rule->objective == 0)) return true;
    const auto linked = usageOf.find(rule->ident);
    if (linked == usageOf.end()) return true;
    // Set before the type range check, so a type 0 rule counts here even when its count is never
    // added.
    if (rule->type == 0 && ObjectiveSuits(rule->objective, side)) counts.usablePrimary = true;
    // Types outside 0..3 have no category; the size_t cast on the next lines relies on this check.
    if (rule->type < 0 || rule->type > 3) return true;
    const int32_t combinations =
        CountVariableCombinations(rule->variables, rule->entry_str, rule->exit_str, rule->rank, rule->conditions);
    AutoSearchCategory& category = counts.categories[static_cast<size_t>(rule->type)];
    // Usage 1 queues the count as a random choice; usage 2 adds it to the total only above 1. For
    // example, usage-2 rules with 3 and 1 combinations give a total of 3. Other usages add
    // nothing.
    if (linked->second == 1) {
      category.random.push_back(combinations);
    } else if (linked->second == 2 && combinations > 1) {
      category.total += combinations;
    }
    return true;
  }, ruleFields);
  return CombineAutoSearchCounts(std::move(counts));
}

int64_t EstimateAutoSearchCombinations(int32_t ident, int32_t side, int32_t repeatCount) {
  // Side 2 counts long and short separately with their own objective filters; a single side leaves
  // the other count at 0.
  const int64_t longCount = side == 1 ? 0 : CountAutoSearchCombinations(ident, 0);
  const int64_t shortCount = side == 0 ? 0 : CountAutoSearchCombinations(ident, 1);
  return EstimateFromSideCounts(side, longCount, shortCount, repeatCount);
}

void AdjustEvaluationDates() {
  // Readers see 0 (none) until the scan below publishes its result.
  FirstPriceDateAll = 0;
  LastPriceDateAll = 0;
  FirstPriceDate = 0;
  LastPriceDate = 0;
  {
    DatabaseLockGuard lock;
    // Locals gather the scan so each atomic is stored once, after every row has been seen.
    DateInt firstAll = 0, lastAll = 0, first = 0, last = 0;
    SecurityRecord security{};
    const int fields[] = {3, 6, 7, -1};
    ForEachTableRow(&SecuritiesDb, TABLE_SYM, &security, [&] {
      // A security lacking either date takes no part in any range.
      if (security.firstdate == 0 || security.lastdate == 0) return true;
      if (firstAll == 0 || security.firstdate < firstAll) firstAll = security.firstdate;
      lastAll = std::max(lastAll, security.lastdate);
      // Category 2 securities widen only the All pair.
      if (security.category != 2) {
        if (first == 0 || security.firstdate < first) first = security.firstdate;
        last = std::max(last, security.lastdate);
      }
      return true;
    }, fields);
    FirstPriceDateAll = firstAll;
    LastPriceDateAll = lastAll;
    FirstPriceDate = first;
    LastPriceDate = last;
  }
  DateInt start = ReadDateSetting(&ResultsDb, SETTING_EVALUATION_START, nullptr);
  DateInt end = ReadDateSetting(&ResultsDb, SETTING_EVALUATION_END, nullptr);
  const DateInt first = FirstPriceDate, last = LastPriceDate;
  // Both stay 0 only when no security outside category 2 has prices; the settings are then left
  // unchanged.
  if (first == 0 && last == 0) return;
  bool adjusted = false;
  // For example, with prices from 20100104 to 20231229, a start of 20050101 becomes 20100104.
  if (start < first || start > last) {
    start = first;
    // Best effort: a setting that cannot be stored reads back as before.
    (void)WriteDateSetting(&ResultsDb, SETTING_EVALUATION_START, FormatDateInt(DayFirstDates, start));
    adjusted = true;
  }
  // After the start step the start is within the prices, so the end becomes last unless the start
  // lies past it; max keeps the end from falling before the start.
  if (end > last || start >= end) {
    end = std::max(last, start);
    (void)WriteDateSetting(&ResultsDb, SETTING_EVALUATION_END, FormatDateInt(DayFirstDates, end));
    adjusted = true;
  }
  // A period moved here must still pass the Trade Settings' own check, or the user could not
  // press OK there without fixing it first: a long history keeps its latest period that fits,
  // lead-up days included.
  if (adjusted) {
    const int32_t leadUp =
        std::clamp(GetSettingInt(&ResultsDb, kLeadUpDaysSetting, 0), 0, kLongestEvaluationDays - 1);
    const DayNumber endDay = DateIntToDayNumber(end);
    // The span from earliest to the end, counted inclusively, is 9125 - leadUp days. For example,
    // with 125 lead-up days it is 9000 days ending at the end date.
    const DayNumber earliest = endDay - (kLongestEvaluationDays - leadUp) + 1;
    // A period that neither step moved is not shortened, however long it is.
    if (DateIntToDayNumber(start) < earliest) {
      start = DayNumberToDateInt(earliest);
      (void)WriteDateSetting(&ResultsDb, SETTING_EVALUATION_START, FormatDateInt(DayFirstDates, start));
    }
    LogEvent(129,
             "The Evaluation Dates have been adjusted to accomodate new price data.  See the Setups > Trade "
             "Settings menu to view the new dates.");
  }
}

}  // namespace mv
