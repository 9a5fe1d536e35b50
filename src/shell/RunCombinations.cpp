/*
 * Builds the Run Combinations dialog's lists, reads and saves its remembered choices in the
 * Results Database settings, and works out the price-memory estimate against the machine's
 * available memory. Start goes through CheckRunStart, whose first failing check decides the step.
 * RunRequestOf turns the form into a job request, and QueueRunCombinations queues that request and
 * saves the choices only once the queueing succeeded.
 */
#include "shell/RunCombinations.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/FixedText.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/RecordHelpers.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/SettingsBatch.h"
#include "db/TableRows.h"
#include "formula/StrategyTexts.h"
#include "jobs/JobQueue.h"
#include "oneclick/OneClickSetups.h"
#include "prices/SectorSetup.h"
#include "run/PriceMemoryEstimate.h"
#include "run/TradeSettings.h"
#include "setups/AutoSearchSetups.h"
#include "setups/MultiSystems.h"
#include "setups/Strategies.h"

namespace mv {
namespace {

// Only trailing spaces are cut, so "Growth  " becomes "Growth", while leading spaces stay and take
// part in name comparisons.
std::string Trimmed(std::string_view text) {
  std::string s(text);
  TrimTrailingChar(s, ' ');
  return s;
}

// The read's status is discarded; callers see only the text, which starts empty.
std::string ReadText(int32_t setting) {
  std::string text;
  (void)GetSettingString(&ResultsDb, setting, 0, &text);
  return text;
}

// Stable, so entries whose names differ only in letter case keep the order the list function gave
// them.
void SortByName(std::vector<RunListItem>& items) {
  std::stable_sort(items.begin(), items.end(),
                   [](const RunListItem& a, const RunListItem& b) { return NameLessNoCase(a.text, b.text); });
}

// Returning false from the row callback ends the walk at the first row, so one row of table sym is
// enough for true; the walk runs under the database lock.
bool AnySecurity() {
  bool any = false;
  DatabaseLockGuard lock;
  SecurityRecord row{};
  const int fields[] = {0, -1};
  ForEachTableRow(&SecuritiesDb, TABLE_SYM, &row, [&] {
    any = true;
    return false;
  }, fields);
  return any;
}

constexpr int64_t kMiB = 1024 * 1024;

}  // namespace

// Index 1 gives "50%", index 3 gives "100%".
std::string UtilizationText(int index) { return std::to_string(UtilizationPercent(index)) + "%"; }

// Strategy and any unknown run type both give "0", which RunTypeOfSettingCode reads back as
// Strategy.
std::string RunTypeSettingCode(int32_t runType) {
  switch (runType) {
    case kRunTypeAutoSearch: return "1";
    case kRunTypeMultiSystem: return "2";
    case kRunTypeOneClick: return "3";
    default: return "0";
  }
}

// Empty, unknown or padded codes such as "1 " all fall through to Strategy.
int32_t RunTypeOfSettingCode(std::string_view code) {
  if (code == "1") return kRunTypeAutoSearch;
  if (code == "2") return kRunTypeMultiSystem;
  if (code == "3") return kRunTypeOneClick;
  return kRunTypeStrategy;
}

// Only the OneClick list is sorted here; the other types keep the order their list functions
// return. An unknown run type gives an empty list.
std::vector<RunListItem> RunSetupItems(int32_t runType) {
  std::vector<RunListItem> items;
  switch (runType) {
    case kRunTypeStrategy:
      for (const auto& s : ListStrategies(false)) items.push_back({Trimmed(FixedText(s->name)), s->ident});
      break;
    case kRunTypeAutoSearch:
      for (const auto& a : ListAutoSearchSetups())
        items.push_back({Trimmed(FixedText(a->setup.grp_name)), a->setup.grp_ident});
      break;
    case kRunTypeMultiSystem:
      for (const MultiSystemRow& m : ListMultiSystems()) items.push_back({Trimmed(m.name), m.ident});
      break;
    case kRunTypeOneClick:
      for (const auto& o : ListOneClickSetups()) items.push_back({Trimmed(FixedText(o->name)), o->ident});
      SortByName(items);
      break;
    default: break;
  }
  return items;
}

// The three fixed entries with negative item data come first; the sectors follow, ordered by a
// case-sensitive byte comparison of their names, with the ident breaking ties.
std::vector<RunListItem> RunSectorItems() {
  std::vector<RunListItem> items = {{kSectorAllSecuritiesText, kSectorAllSecuritiesItem},
                                    {kSectorAllSectorsText, kSectorAllSectorsItem},
                                    {kSectorRandomText, kSectorRandomItem}};
  std::vector<SectorRecord> sectors = ListSectors();
  std::stable_sort(sectors.begin(), sectors.end(), [](const SectorRecord& a, const SectorRecord& b) {
    const int order = std::string_view(FixedText(a.grp_name)).compare(FixedText(b.grp_name));
    return order != 0 ? order < 0 : a.grp_ident < b.grp_ident;
  });
  for (const SectorRecord& s : sectors) items.push_back({Trimmed(FixedText(s.grp_name)), s.grp_ident});
  return items;
}

// The first entry that matches wins, so duplicate names resolve to the earliest index.
int FindRunListItem(const std::vector<RunListItem>& items, std::string_view text) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (EqualsNoCase(items[i].text, text)) return static_cast<int>(i);
  }
  return -1;
}

RunCombinationsSettings ReadRunCombinationsSettings() {
  RunCombinationsSettings s;
  s.runType = ReadText(SETTING_RUN_TYPE);
  s.setup = ReadText(SETTING_RUN_SETUP);
  s.sector = ReadText(SETTING_RUN_SECTOR);
  s.utilization = ReadText(SETTING_RUN_UTILIZATION);
  s.pricesInMemory = ReadText(SETTING_RUN_PRICES_IN_MEMORY);
  return s;
}

// A null setup or sector is not written, so its previously stored text stays as it was.
void SaveRunCombinationsChoices(int32_t runType, const std::string* setup, const std::string* sector,
                                int utilizationIndex, bool pricesInMemory) {
  // The choices are remembered together or not at all; a failure goes to the event log, as the
  // run itself is started all the same.
  SettingsBatch batch;
  batch.PutString(&ResultsDb, SETTING_RUN_TYPE, 0, RunTypeSettingCode(runType), "Run Type");
  if (setup) batch.PutString(&ResultsDb, SETTING_RUN_SETUP, 0, *setup, "Setup");
  if (sector) batch.PutString(&ResultsDb, SETTING_RUN_SECTOR, 0, *sector, "Sector");
  batch.PutString(&ResultsDb, SETTING_RUN_UTILIZATION, 0, std::to_string(utilizationIndex), "Processor Utilization");
  batch.PutString(&ResultsDb, SETTING_RUN_PRICES_IN_MEMORY, 0, pricesInMemory ? "1" : "0", "Prices in Memory");
  (void)FinishRemembered(batch, "The Run Combinations choices", "the Results Database");
}

// Trailing spaces are trimmed, but anything else unparsable, including leading spaces or trailing
// letters, becomes -1. Empty text stays 0. For example, "2" gives index 2, while "7" and "x" both
// go to the fallback below.
int InitialUtilizationIndex(std::string_view stored, int32_t sectorItem,
                            const std::function<int32_t()>& loadableSecurities) {
  const std::string text = Trimmed(stored);
  int value = 0;
  if (!text.empty()) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) value = -1;
  }
  if (value >= 0 && value < kUtilizationItems) return value;
  // Because && short-circuits, the possibly costly count is asked for only for "[All Securities]"
  // or a single sector (ident 0 or above), never for "[All Securities / All Sectors]" or "[Random
  // Sectors]". More than 4,000 securities gives index 1 (50 %), otherwise index 3 (100 %).
  if ((sectorItem == kSectorAllSecuritiesItem || sectorItem >= 0) && loadableSecurities && loadableSecurities() > 4000)
    return 1;
  return kUtilizationItems - 1;
}

// Only the count filled in by the estimate is kept; its byte total is discarded.
int32_t LoadableSecurityCount() {
  int32_t count = 0;
  (void)EstimateAllSecuritiesPriceMemory(false, &count);
  return count;
}

// The run type is tested first, so for OneClick and Multi-System setups the sector item is
// ignored. The division truncates: 3,000,000 bytes gives 2 MiB.
int64_t RunPriceEstimateMiB(int32_t runType, bool hasSetup, int32_t setupIdent, int32_t sectorItem) {
  int64_t bytes = 0;
  if (runType == kRunTypeOneClick) {
    bytes = hasSetup ? EstimateOneClickPriceMemory(setupIdent, nullptr) : 0;
  } else if (runType == kRunTypeMultiSystem) {
    bytes = hasSetup ? EstimateMultiSystemPriceMemory(setupIdent, nullptr) : 0;
  } else if (sectorItem == kSectorAllSecuritiesItem) {
    bytes = EstimateAllSecuritiesPriceMemory(false, nullptr);
  } else if (sectorItem == kSectorAllSectorsItem) {
    bytes = EstimateAllSecuritiesPriceMemory(true, nullptr);
  } else if (sectorItem == kSectorRandomItem) {
    bytes = EstimateSectorsPriceMemory(-1, false, nullptr);
  } else {
    bytes = EstimateSectorsPriceMemory(sectorItem, true, nullptr);
  }
  return bytes / 1024 / 1024;
}

// rfind at position 0 tests for the prefix. Parsing starts just past the 13 characters of
// "MemAvailable:", and %lld skips the spaces. For example, "MemAvailable:   2048000 kB" gives
// 2048000 × 1024 / 1 MiB = 2000. Only the first such line counts, and an unreadable or negative
// value gives 0.
int64_t ParseMemAvailableMiB(std::string_view meminfo) {
  std::istringstream lines{std::string(meminfo)};
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("MemAvailable:", 0) != 0) continue;
    long long kib = 0;
    if (std::sscanf(line.c_str() + 13, "%lld", &kib) != 1 || kib < 0) return 0;
    return static_cast<int64_t>(kib) * 1024 / kMiB;
  }
  return 0;
}

// A file that cannot be opened leaves the text empty, which parses to 0.
int64_t FreeMemoryMiB() {
  std::ifstream file("/proc/meminfo");
  std::stringstream text;
  text << file.rdbuf();
  return ParseMemAvailableMiB(text.str());
}

// An estimate of 1000 MiB at 50 % gives 500 MiB; with 2000 MiB free, RAM is recommended. The
// comparison is strict, so an equal amount makes the drive required. The floor of 1 keeps tiny
// estimates from showing "0mb".
PriceRetrievalView PriceRetrievalOf(int64_t estimateMiB, int utilizationPercent, int64_t freeMiB) {
  PriceRetrievalView view;
  view.sizeMiB = std::max<int64_t>(1, estimateMiB * utilizationPercent / 100);
  view.sizeText = std::to_string(view.sizeMiB) + "mb";
  view.freeText = std::to_string(freeMiB) + "mb";
  view.ramRecommended = view.sizeMiB < freeMiB;
  view.ramText = view.ramRecommended ? "Retrieve prices from RAM (recommended)" : "Retrieve prices from RAM";
  view.driveText = view.ramRecommended ? "Retrieve prices from drive" : "Retrieve prices from drive (required)";
  return view;
}

// The checks run in a fixed order and return at the first that does not pass, so a missing-price
// refusal hides every later check.
RunStartDecision CheckRunStart(const RunStartForm& form, bool lessonRuns) {
  RunStartDecision decision;
  if (!AnySecurity()) {
    decision.step = RunStartStep::Refused;
    decision.check = {kNoPriceDataText, "No Prices", 0};
    return decision;
  }
  // The lesson test comes before the setup test, so during the walk-through any other combination
  // gets the wrong-step hint even when no setup exists.
  if (lessonRuns &&
      !(form.runType == kRunTypeAutoSearch && form.hasSetup && form.setupText == kLessonAutoSearchName &&
        form.hasSector && form.sectorItem == kSectorRandomItem && form.utilizationIndex == kUtilizationItems - 1)) {
    decision.step = RunStartStep::WrongLessonStep;
    return decision;
  }
  if (!form.hasSetup) {
    decision.step = RunStartStep::Refused;
    switch (form.runType) {
      case kRunTypeAutoSearch:
        decision.check = {"No AutoSearch Setups are currently available for processing.", "No AutoSearch Groups",
                          kRunSetupField};
        break;
      case kRunTypeMultiSystem:
        decision.check = {"No Multi-Systems are currently available for processing.", "No Multi-Systems",
                          kRunSetupField};
        break;
      case kRunTypeOneClick:
        decision.check = {"No OneClick Setups are currently available for processing.", "No One-Click Setups",
                          kRunSetupField};
        break;
      default:
        decision.check = {"No Strategies are currently available for processing.", "No Strategies", kRunSetupField};
        break;
    }
    return decision;
  }
  // The run would fail at its start on Trade Settings its dialog refuses: the user is told
  // here which one and where to change it, not only in the Event Viewer afterwards.
  std::string settingsText, settingsTitle;
  // Only a non-zero result refuses; the title and text come from CheckRunTradeSettings itself.
  if (CheckRunTradeSettings(CurrentTradeSettings, settingsText, &settingsTitle) != 0) {
    decision.step = RunStartStep::Refused;
    decision.check = {settingsText, settingsTitle, 0};
    return decision;
  }
  // The question is asked only for AutoSearch, only when no sector has members, and only when a
  // rule of the chosen setup is found using "$cursector". The text is cut at 1023 characters if
  // the rule is long.
  if (form.runType == kRunTypeAutoSearch && HasSectorMembers() == 0) {
    std::string rule;
    if (FindCurSectorRule(form.setupIdent, rule) != 0) {
      decision.step = RunStartStep::AskCurSector;
      char text[1024];
      std::snprintf(text, sizeof text, kCurSectorQuestion, rule.c_str());
      decision.check = {text, "Confirm Use of Sectors", 0};
      return decision;
    }
  }
  decision.step = form.runType == kRunTypeOneClick ? RunStartStep::ConfirmOneClick : RunStartStep::Queue;
  return decision;
}

StrategyJobRequest RunRequestOf(const RunStartForm& form) {
  StrategyJobRequest request;
  request.name = form.setupText;
  request.setupKind = form.runType;
  request.setupIdent = form.setupIdent;
  request.sectorName = form.sectorText;
  request.sectorIdent = form.sectorItem;
  // Multi-System and OneClick runs override the form's sector item, while the sector's text is
  // still passed as the form had it.
  if (form.runType == kRunTypeMultiSystem) request.sectorIdent = kSectorAllSecuritiesItem;
  if (form.runType == kRunTypeOneClick) request.sectorIdent = kSectorRandomItem;
  request.utilization = UtilizationPercent(form.utilizationIndex);
  request.lastField = form.pricesInMemory ? 1 : 0;
  return request;
}

int QueueRunCombinations(WindowHandle owner, const RunStartForm& form) {
  // A failed queueing returns 1 before the choices are saved, so a run that never started leaves
  // the remembered choices unchanged.
  if (QueueStrategyJob(owner, RunRequestOf(form)) != 0) return 1;
  SaveRunCombinationsChoices(form.runType, form.hasSetup ? &form.setupText : nullptr,
                             form.hasSector ? &form.sectorText : nullptr, form.utilizationIndex,
                             form.pricesInMemory);
  return 0;
}

}  // namespace mv
