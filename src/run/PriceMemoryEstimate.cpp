/*
 * Estimates price memory from the securities table alone. Each estimator reads the table once into
 * a SecuritiesView, holding the rows, an ident lookup, the excluded exchanges and the price date
 * range of non-index securities. It then makes the load period from the Results Database's
 * evaluation dates or a OneClick setup's own dates. Finally it adds SecurityPriceBytes of the
 * securities it selects, plus sector units. Sector walks share one set of seen idents, so a
 * security in several sectors is counted once.
 */
#include "run/PriceMemoryEstimate.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/FixedText.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/SignalRecords.h"
#include "db/TableHandle.h"
#include "db/TableRows.h"
#include "run/SymbolLists.h"
#include "run/TradeSettings.h"

namespace mv {
namespace {

// Category of an index: left out of the all-securities estimate and of the price date range,
// though sector walks still count index members.
constexpr int32_t kCategoryIndex = 2;
constexpr int32_t kEvaluationStartSetting = 32;
constexpr int32_t kEvaluationEndSetting = 39;
// Tag passed to cbchain to read the OneClick setup by its ident.
constexpr int kOcsIdentTag = 0;

// The securities table as the estimators need it: every row by ident, the excluded exchanges,
// and the first and last date of prices (over the securities that are not indexes).
struct SecuritiesView {
  std::vector<SecurityRecord> rows;
  std::unordered_map<int32_t, size_t> byIdent;
  std::unordered_set<int32_t> excludedExchanges;
  DayNumber firstPrices = 0;
  DayNumber lastPrices = 0;

  const SecurityRecord* Find(int32_t ident) const {
    auto found = byIdent.find(ident);
    return found == byIdent.end() ? nullptr : &rows[found->second];
  }
  bool Excluded(const SecurityRecord& row) const {
    return std::string_view(row.exclude) == "Y" || excludedExchanges.count(row.exchange) != 0;
  }
};

SecuritiesView ReadSecuritiesView() {
  SecuritiesView view;
  view.excludedExchanges = ExcludedExchangeIdents();
  DateInt first = 0, last = 0;
  {
    DatabaseLockGuard lock;
    SecurityRecord row{};
    // ident, category, exchange, firstdate, lastdate, totdays, exclude
    const int fields[] = {0, 3, 5, 6, 7, 8, 9, -1};
    ForEachTableRow(&SecuritiesDb, TABLE_SYM, &row, [&] {
      // emplace keeps the first position of a repeated ident, so Find returns the first row read
      // for it.
      view.byIdent.emplace(row.ident, view.rows.size());
      view.rows.push_back(row);
      // A `first` of 0 means not yet set, so the earliest non-zero date wins; a row missing either
      // date widens nothing.
      if (row.category != kCategoryIndex && row.firstdate != 0 && row.lastdate != 0) {
        if (first == 0 || row.firstdate < first) first = row.firstdate;
        last = std::max(last, row.lastdate);
      }
      return true;
    }, fields);
  }
  view.firstPrices = DateIntToDayNumber(first);
  view.lastPrices = DateIntToDayNumber(last);
  return view;
}

int32_t LeadUpDays() { return GetSettingInt(&ResultsDb, TradeSettingNumber("LeadUpDays"), 0); }

// The period of the Results Database's evaluation dates, or of the given days.
PriceLoadPeriod PeriodOf(const SecuritiesView& view, DayNumber start, DayNumber end) {
  return MakePriceLoadPeriod(start, end, LeadUpDays(), view.firstPrices, view.lastPrices);
}
PriceLoadPeriod EvaluationPeriodOf(const SecuritiesView& view) {
  return PeriodOf(view, DateIntToDayNumber(ReadDateSetting(&ResultsDb, kEvaluationStartSetting, nullptr)),
                  DateIntToDayNumber(ReadDateSetting(&ResultsDb, kEvaluationEndSetting, nullptr)));
}

void AddCount(int32_t* count, int32_t n) {
  if (count) *count += n;
}

int64_t AllSecuritiesBytes(const SecuritiesView& view, const PriceLoadPeriod& period, bool withSectors,
                           int32_t* count) {
  // The all-securities item's unit counts even when no security is taken.
  int64_t total = kPriceBytesPerSectorUnit;
  int32_t taken = 0;
  for (const SecurityRecord& row : view.rows) {
    if (row.category == kCategoryIndex || view.Excluded(row)) continue;
    // A security without bars in the period adds neither bytes nor count.
    if (const int64_t bytes = SecurityPriceBytes(row, period); bytes > 0) {
      total += bytes;
      ++taken;
    }
  }
  if (withSectors) {
    const SectorInclusionLimits limits = ReadSectorInclusionLimits(&ResultsDb);
    // SectorMemberIdents(-1) lists every sector; here the admitted sectors add only their units,
    // and their members add no bytes of their own.
    for (const auto& [sector, members] : SectorMemberIdents(-1)) {
      if (limits.Admit(static_cast<int32_t>(members.size()))) total += kPriceBytesPerSectorUnit;
    }
  }
  AddCount(count, taken);
  return total;
}

// The walk over sector members: every sector that `admit` lets through (by its member count,
// repeated idents included) adds its unit and the securities not taken by an earlier sector.
// Members without a row, excluded ones and those on excluded exchanges add nothing.
int64_t SectorWalkBytes(const SecuritiesView& view, const PriceLoadPeriod& period,
                        const std::vector<std::pair<int32_t, std::vector<int32_t>>>& sectors,
                        const std::function<bool(int32_t)>& admit, int32_t* count) {
  int64_t total = 0;
  int32_t taken = 0;
  // `seen` spans all sectors: an ident already met adds nothing again, whether it was counted or
  // skipped. Its repeats still count in the member number passed to `admit`.
  std::unordered_set<int32_t> seen;
  for (const auto& [sector, members] : sectors) {
    if (!admit(static_cast<int32_t>(members.size()))) continue;
    total += kPriceBytesPerSectorUnit;
    for (int32_t ident : members) {
      if (!seen.insert(ident).second) continue;
      const SecurityRecord* row = view.Find(ident);
      if (!row || view.Excluded(*row)) continue;
      if (const int64_t bytes = SecurityPriceBytes(*row, period); bytes > 0) {
        total += bytes;
        ++taken;
      }
    }
  }
  AddCount(count, taken);
  return total;
}

// The members of the listed sectors (each once, in the order given), every sector counted.
int64_t ListedSectorsBytes(const SecuritiesView& view, const PriceLoadPeriod& period,
                           const std::vector<int32_t>& sectorIdents, int32_t* count) {
  std::vector<std::pair<int32_t, std::vector<int32_t>>> sectors;
  for (int32_t ident : sectorIdents) {
    for (auto& entry : SectorMemberIdents(ident)) sectors.push_back(std::move(entry));
  }
  return SectorWalkBytes(view, period, sectors, [](int32_t) { return true; }, count);
}

}  // namespace

PriceLoadPeriod MakePriceLoadPeriod(DayNumber evaluationStart, DayNumber evaluationEnd, int32_t leadUpDays,
                                    DayNumber firstPrices, DayNumber lastPrices) {
  PriceLoadPeriod period;
  // Example: evaluation start 1000, first prices 900 and 50 lead-up days give 950. An evaluation
  // start of 0 yields to the first prices, and a negative lead-up counts as 0.
  period.start = std::max(evaluationStart, firstPrices) - std::max(leadUpDays, 0);
  // An evaluation end of 0 means up to the last prices.
  period.end = evaluationEnd == 0 ? lastPrices : std::min(evaluationEnd, lastPrices);
  return period;
}

int64_t SecurityPriceBytes(const SecurityRecord& security, const PriceLoadPeriod& period) {
  if (security.totdays <= 0) return 0;
  const DayNumber first = DateIntToDayNumber(security.firstdate);
  const DayNumber last = DateIntToDayNumber(security.lastdate);
  if (first == 0 || last == 0) return 0;
  int64_t bars = 0;
  if (first >= period.start && first <= period.end && last <= period.end) {
    bars = security.totdays;
  } else {
    const DayNumber from = std::max(period.start, first);
    const DayNumber to = std::min(period.end, last);
    // No overlap, or a first date not before the last, gives 0; this also keeps the division below
    // from dividing by 0.
    if (to < from || last <= first) return 0;
    // Example: 2520 bars over 3650 days, 1825 of them in the period, give 2520 x 1825 / 3650 =
    // 1260 bars, and 1260 x 28 + 278 = 35558 bytes. The product is taken in 64 bits.
    bars = static_cast<int64_t>(security.totdays) * (to - from) / (last - first);
  }
  return bars > 0 ? bars * kPriceBytesPerBar + kPriceBytesPerSecurity : 0;
}

int64_t EstimateAllSecuritiesPriceMemory(bool withSectors, int32_t* count) {
  const SecuritiesView view = ReadSecuritiesView();
  return AllSecuritiesBytes(view, EvaluationPeriodOf(view), withSectors, count);
}

int64_t EstimateSectorsPriceMemory(int32_t sectorIdent, bool singleSector, int32_t* count) {
  const SecuritiesView view = ReadSecuritiesView();
  const SectorInclusionLimits limits = ReadSectorInclusionLimits(&ResultsDb);
  // A negative sectorIdent asks for every sector; with singleSector each listed sector counts
  // regardless of the inclusion limits.
  return SectorWalkBytes(view, EvaluationPeriodOf(view), SectorMemberIdents(sectorIdent < 0 ? -1 : sectorIdent),
                         [&](int32_t members) { return singleSector || limits.Admit(members); }, count);
}

int64_t EstimateMultiSystemPriceMemory(int32_t setupIdent, int32_t* count) {
  const std::vector<int32_t> groups = MultiSystemGroupIdents(setupIdent);
  // No groups: 0 bytes and no count.
  if (groups.empty()) return 0;
  // A group of 0 stands for all securities, which covers every other group, so the all-securities
  // estimate without sector units is used.
  if (std::find(groups.begin(), groups.end(), 0) != groups.end())
    return EstimateAllSecuritiesPriceMemory(false, count);
  std::vector<int32_t> sectors;
  for (int32_t group : groups) {
    // Groups without a sector (0) add nothing, and a sector shared by several groups is listed
    // once.
    const int32_t sector = SecuritiesSectorForGroup(group);
    if (sector != 0 && std::find(sectors.begin(), sectors.end(), sector) == sectors.end()) sectors.push_back(sector);
  }
  const SecuritiesView view = ReadSecuritiesView();
  return ListedSectorsBytes(view, EvaluationPeriodOf(view), sectors, count);
}

int64_t EstimateOneClickPriceMemory(int32_t setupIdent, int32_t* count) {
  auto setup = std::make_unique<OneClickSetup>();
  std::memset(setup.get(), 0, sizeof *setup);
  setup->ident = setupIdent;
  {
    DatabaseLockGuard lock;
    LocalTableHandle local(&SystemDb);
    std::string error;
    // A setup that cannot be read gives 0 and leaves the count as it is.
    if (cbchain(nullptr, &local.handle, setup.get(), nullptr, kOcsIdentTag, &error) != 0) return 0;
  }
  // No chosen sectors: every sector within the inclusion limits, over the Results Database's
  // evaluation period rather than the setup's.
  if (setup->selsect == 0) return EstimateSectorsPriceMemory(-1, false, count);
  bool selected = false;
  const std::vector<std::string> names = OneClickSelectedSectorNames(setupIdent, selected);
  const SecuritiesView view = ReadSecuritiesView();
  // With chosen sectors, the setup's own begin and end dates bound the period.
  const PriceLoadPeriod period = PeriodOf(view, setup->begdate, setup->enddate);
  // The run loads every security when the setup chooses "[All Securities]" among its sectors.
  if (std::find(names.begin(), names.end(), kAllSecuritiesSectorName) != names.end())
    return AllSecuritiesBytes(view, period, false, count);
  std::vector<int32_t> sectors;
  for (const std::string& name : names) {
    // Names with no sector are skipped, and two names of one sector add it once.
    SectorRecord sector{};
    if (FindSecuritiesSectorByName(name, sector) &&
        std::find(sectors.begin(), sectors.end(), sector.grp_ident) == sectors.end())
      sectors.push_back(sector.grp_ident);
  }
  return ListedSectorsBytes(view, period, sectors, count);
}

}  // namespace mv
