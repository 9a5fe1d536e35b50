/*
 * Turns a selected listing result into requests that create strategies, trading rules, charts,
 * chart calculations and signal systems. LoadResultSource is the common first step. For the whole
 * result (system 0) it takes the row's own texts and sector; for a member it reads the result's
 * system list, takes the one-based entry system and names its sector from pgp. Most builders first
 * check that the result's formulas compile, then fill fixed-text records. Signal requests keep a
 * list of keys, a zero-padded sector ident followed by the name, so each new system's name is made
 * unique within its sector.
 */
#include "results/SetupsFromResult.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "core/Dates.h"
#include "core/FixedText.h"
#include "core/Keywords.h"
#include "core/LinkList.h"
#include "core/Strings.h"
#include "core/TrackedAlloc.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableRows.h"
#include "formula/EvalContext.h"
#include "formula/OptimisationBuilder.h"
#include "formula/ParameterShifts.h"
#include "formula/StrategyTexts.h"
#include "prices/DialogCheck.h"
#include "results/CombinationViews.h"
#include "results/ListingCommands.h"

namespace mv {

namespace {

// The ident tags ("key1") of str, grp and pgp; ocs is keyed by its ident on its first tag.
constexpr int kStrIdentTag = 1, kGrpIdentTag = 1, kResultPgpIdentTag = 1, kOcsIdentTag = 0;
// Where the setup idents of OneClick setups, their dynamic systems and their archives begin.
constexpr int32_t kOneClickOffset = 2000000, kDynamicOffset = 3000000, kArchiveOffset = 4000000;
constexpr size_t kSignalNameLength = 50;


// BuildRuleListText changes the string in place, and the copy taken by value is returned, so
// callers' texts stay unchanged.
std::string Labelled(std::string text) {
  (void)BuildRuleListText(text);  // always 0
  return text;
}

// A sector's name by ident from pgp of the system database; `allName` for sector 0. The caller
// holds the database lock.
std::string SectorNameOf(TableHandle* pgp, int32_t ident, const char* allName) {
  // Ident 0 is not looked up; each caller passes its own wording for all securities.
  if (ident == 0) return allName;
  SectorRecord sector{};
  sector.grp_ident = ident;
  // A failed lookup gives a placeholder name rather than an error.
  if (cbchain(nullptr, pgp, &sector, nullptr, kResultPgpIdentTag, nullptr) != 0) return "(not found)";
  return TrimBlanksRight(FixedText(sector.grp_name));
}

// A strategy by ident; false when there is none. The caller holds the database lock.
bool ReadStrategyByIdent(TableHandle* str, int32_t ident, StrategySetup& setup) {
  // The record is cleared and only the ident set as the key before the read by tag 1.
  setup = StrategySetup{};
  setup.ident = ident;
  return cbchain(nullptr, str, &setup, nullptr, kStrIdentTag, nullptr) == 0;
}

// A OneClick setup by ident; false when there is none. The caller holds the database lock.
bool ReadOneClickByIdent(TableHandle* ocs, int32_t ident, OneClickSetup& setup) {
  setup = OneClickSetup{};
  setup.ident = ident;
  return cbchain(nullptr, ocs, &setup, nullptr, kOcsIdentTag, nullptr) == 0;
}

// A new strategy (mode 1) from the texts, with the source's flags and, when its setup ident is a
// strategy's, that strategy's groups.
std::unique_ptr<StrategySetup> NewStrategy(const ResultSource& source, const std::string& entry,
                                           const std::string& exit, const std::string& rank,
                                           const std::string& conditions, const std::string& variables) {
  auto setup = std::make_unique<StrategySetup>();
  CopyFixedText(setup->entry_str, entry);
  CopyFixedText(setup->exit_str, exit);
  CopyFixedText(setup->rank, rank);
  CopyFixedText(setup->conditions, conditions);
  CopyFixedText(setup->variables, variables);
  setup->use_first = source.useFirst ? 1 : 0;
  setup->use_last = source.useLast ? 1 : 0;
  // The origin strategy is read, under the lock, only when the setup ident is a strategy's. Its
  // three stg groups are copied only if that read succeeds; otherwise the new record's groups are
  // left as constructed.
  if (IsStrategyIdent(source.setupIdent)) {
    auto origin = std::make_unique<StrategySetup>();
    DatabaseLockGuard lock;
    LocalTableHandle str(&SystemDb);
    if (ReadStrategyByIdent(&str.handle, source.setupIdent, *origin)) {
      for (int i = 0; i < 3; ++i) setup->stg[i] = origin->stg[i];
    }
  }
  return setup;
}

// A new primary trading rule (mode 2, objective 2) from the texts.
std::unique_ptr<TradingRule> NewRule(const std::string& entry, const std::string& exit, const std::string& rank,
                                     const std::string& conditions, const std::string& variables) {
  auto rule = std::make_unique<TradingRule>();
  rule->objective = 2;
  CopyFixedText(rule->entry_str, entry);
  CopyFixedText(rule->exit_str, exit);
  CopyFixedText(rule->rank, rank);
  CopyFixedText(rule->conditions, conditions);
  CopyFixedText(rule->variables, variables);
  return rule;
}

}  // namespace

int LoadResultSource(const ListingRow& row, int32_t system, ResultSource& source) {
  // The source is reset first, so nothing from an earlier call remains after a failure.
  source = ResultSource{};
  source.system = system;
  source.firstDate = row.first_date;
  source.lastDate = row.last_date;
  if (system == 0) {
    source.setupIdent = row.str_ident;
    source.sectorIdent = row.pgp_ident;
    source.sectorName = row.sectorName;
    // ls, use_first and use_last are one-character flags: 'S' means short and 'Y' yes, and any
    // other character reads as false.
    source.shortSide = row.ls[0] == 'S';
    source.useFirst = row.use_first[0] == 'Y';
    source.useLast = row.use_last[0] == 'Y';
    source.texts = ReadResultTexts(row);
    return 0;
  }
  bool failed = false;
  const std::vector<SystemListEntryPtr> members = ReadResultSystems(row.ident, &failed);
  // system is one-based, so system 1 is members[0]. A read failure, or a system below 1 or above
  // the member count, returns 1 with only system and the dates set.
  if (failed || system < 1 || static_cast<size_t>(system) > members.size()) return 1;
  const SystemListEntry& member = *members[static_cast<size_t>(system - 1)];
  source.setupIdent = member.strategyIdent;
  source.sectorIdent = member.sectorIdent;
  source.shortSide = member.shortSide != 0;
  source.useFirst = member.useFirst != 0;
  source.useLast = member.useLast != 0;
  source.texts = {member.entry, member.exit, member.rank, member.conditions};
  // The lock is taken after the memos are read, only for the sector name lookup.
  DatabaseLockGuard lock;
  LocalTableHandle pgp(&SystemDb);
  source.sectorName = SectorNameOf(&pgp.handle, member.sectorIdent, "[All Securities]");
  return 0;
}

std::unique_ptr<AutoSearchSetup> ResultAutoSearchSetup(int32_t setupIdent) {
  auto setup = std::make_unique<AutoSearchSetup>();
  int32_t grpIdent = 0;
  DatabaseLockGuard lock;
  // A negative setup ident names the AutoSearch group by its magnitude: -7 gives group 7. A
  // OneClick ident minus kOneClickOffset finds the OneClick row, whose autosearch field gives the
  // group.
  if (setupIdent < 0) {
    grpIdent = -setupIdent;
  } else if (IsOneClickIdent(setupIdent)) {
    auto oneClick = std::make_unique<OneClickSetup>();
    LocalTableHandle ocs(&SystemDb);
    if (ReadOneClickByIdent(&ocs.handle, setupIdent - kOneClickOffset, *oneClick)) grpIdent = oneClick->autosearch;
  }
  // With no group, an empty setup is returned, never null.
  if (grpIdent == 0) return setup;
  setup->grp_ident = grpIdent;
  LocalTableHandle grp(&SystemDb);
  // A failed read resets the setup to its defaults rather than leaving only grp_ident set.
  if (cbchain(nullptr, &grp.handle, setup.get(), nullptr, kGrpIdentTag, nullptr) != 0) *setup = AutoSearchSetup{};
  return setup;
}

int BuildResultOptimization(const ResultSource& source, OptimizationTexts& texts, std::string& error) {
  // Rank and conditions pass through as the starting texts; entry and exit are rebuilt from the
  // rules.
  texts = OptimizationTexts{};
  texts.rank = source.texts.rank;
  texts.conditions = source.texts.conditions;
  LinkList rules;
  int32_t multiplePrimaries = 0;
  // The entry's and exit's rules are collected into rules along with multiplePrimaries. The
  // strategy is built from them only if this step succeeds.
  int rc = ListResultVariables(source.texts.entry, source.texts.exit, rules, multiplePrimaries, error, 0,
                               source.setupIdent);
  if (rc == 0) {
    // A member system has no AutoSearch setup of its own.
    const std::unique_ptr<AutoSearchSetup> setup =
        source.system == 0 ? ResultAutoSearchSetup(source.setupIdent) : std::make_unique<AutoSearchSetup>();
    // The rule comments are numbered like the "@number_" names of the rules' variables.
    rc = BuildOptimizationStrategy(rules, texts.entry, texts.exit, texts.rank, texts.conditions, texts.variables, 0,
                                   multiplePrimaries, *setup, error);
  }
  // The list is cleared on both paths, and any non-zero code from either step becomes 1, with
  // error holding the text.
  LinkListClear(rules);
  return rc == 0 ? 0 : 1;
}

ResultSetupRequest PrepareResultSetup(const ListingRow& row, int item, int32_t system) {
  ResultSetupRequest request;
  request.item = item;
  request.system = system;
  // Every refusal sets stop and an information box; a failed source load stops without a box.
  auto stopWith = [&request](std::string text, std::string caption) {
    request.stop = true;
    request.box = {std::move(text), std::move(caption), MB_ICONINFORMATION};
  };
  // The check is made on the whole result, also for a member system's entry.
  if (!ResultFormulasCompile(row)) {
    stopWith(std::string(InvalidFormulaText(item)), kInvalidFormulaCaption);
    return request;
  }
  ResultSource source;
  if (LoadResultSource(row, system, source) != 0) {
    request.stop = true;
    return request;
  }
  const ResultTexts& t = source.texts;
  // The single-result forms of items 2, 3 and 15 show the trading rules' labels; entries and the
  // other items keep the texts as stored.
  const bool label = system == 0;
  OptimizationTexts optimized;
  std::string error;
  // optimize fills optimized, or stops with the prefix followed by the builder's error text. Both
  // optimization strategy items and the optimization rule use it.
  auto optimize = [&](const char* prefix, const char* caption) {
    if (BuildResultOptimization(source, optimized, error) == 0) return true;
    stopWith(prefix + error, caption);
    return false;
  };
  switch (item) {
    case kMenuCreateStrategy:
      // Entry and exit get rule labels only for the whole result; rank and conditions are copied
      // as stored.
      request.strategy = NewStrategy(source, label ? Labelled(t.entry) : t.entry, label ? Labelled(t.exit) : t.exit,
                                     t.rank, t.conditions, std::string());
      break;
    case kMenuOptimizationStrategy:
    case kMenuWalkForward: {
      const bool walkForward = item == kMenuWalkForward;
      // A failed build leaves request.strategy null with stop set, so the walk-forward part stays
      // empty.
      if (!optimize(walkForward ? "A Walk-Forward Analysis could not be created for the selected combination: "
                                : "An optimization strategy could not be created for the selected combination: ",
                    walkForward ? "Unable to Create WFA" : "Unable to Create Strategy"))
        break;
      request.strategy = NewStrategy(source, optimized.entry, optimized.exit, optimized.rank, optimized.conditions,
                                     optimized.variables);
      if (!walkForward) break;
      request.askNoOptimization = optimized.variables.empty();
      // The walk-forward part points into the strategy the request owns, so it is valid only while
      // request.strategy holds that object.
      request.walkForward.strategy = request.strategy.get();
      request.walkForward.start = source.firstDate;
      request.walkForward.end = source.lastDate;
      request.walkForward.side = source.shortSide ? 1 : 0;
      request.walkForward.sectorName = source.sectorName;
      request.walkForwardSector = source.sectorIdent;
      break;
    }
    case kMenuShiftedStrategy:
      // The strategy takes the shifted texts after "Set Parameter Shifts" (TakeShiftedTexts).
      request.strategy = NewStrategy(source, t.entry, t.exit, t.rank, t.conditions, std::string());
      request.shift.ident = source.setupIdent;
      // The texts offered for shifting are cut to kFormulaTextLimit.
      request.shift.entry = std::string(CutUtf8(t.entry, kFormulaTextLimit));
      request.shift.exit = std::string(CutUtf8(t.exit, kFormulaTextLimit));
      break;
    case kMenuCreateTradingRule:
      request.rule = NewRule(label ? Labelled(t.entry) : t.entry, label ? Labelled(t.exit) : t.exit, t.rank,
                             t.conditions, std::string());
      break;
    case kMenuOptimizationRule:
      if (!optimize("An optimization trading rule could not be created for the selected combination: ",
                    "Unable to Create Trading Rule"))
        break;
      // Unlike the other items, this rule labels its rebuilt entry and exit for member systems
      // too.
      request.rule = NewRule(Labelled(optimized.entry), Labelled(optimized.exit), optimized.rank,
                             optimized.conditions, optimized.variables);
      break;
    // Any other item stops without a box.
    default: request.stop = true; break;
  }
  return request;
}

void TakeShiftedTexts(ResultSetupRequest& request) {
  // With no strategy, for example after a stopped preparation, nothing changes. Otherwise the
  // labelled shifted texts replace the strategy's entry and exit.
  if (!request.strategy) return;
  CopyFixedText(request.strategy->entry_str, Labelled(request.shift.entry));
  CopyFixedText(request.strategy->exit_str, Labelled(request.shift.exit));
}

// ---- Charts ----

int BuildResultChartRequest(const ListingRow& row, int32_t system, ResultChartRequest& request,
                            ResultCommandBox& box) {
  // Both outputs are reset, so a failure returns an empty request, and an empty box unless the
  // formulas failed to compile.
  request = ResultChartRequest{};
  box = ResultCommandBox{};
  if (!ResultFormulasCompile(row)) {
    box = {std::string(InvalidFormulaText(kMenuCreateChart)), kInvalidFormulaCaption, MB_ICONINFORMATION};
    return 1;
  }
  ResultSource source;
  if (LoadResultSource(row, system, source) != 0) return 1;
  request.sectorName = source.sectorName;
  // Only the whole result's texts get labels; a member's entry and exit are kept as stored.
  request.entry = system == 0 ? Labelled(source.texts.entry) : source.texts.entry;
  request.exit = system == 0 ? Labelled(source.texts.exit) : source.texts.exit;
  request.conditions = source.texts.conditions;
  request.shortSide = source.shortSide;
  return 0;
}

int BuildChartCalculationsRequest(const ListingRow& row, int32_t system, ChartCalculationsRequest& request) {
  request = ChartCalculationsRequest{};
  ResultSource source;
  if (LoadResultSource(row, system, source) != 0) return 1;
  // An entry takes its member's entry, exit and conditions; the whole result also its rank.
  request.strategy = std::make_unique<StrategySetup>();
  CopyFixedText(request.strategy->entry_str, source.texts.entry);
  CopyFixedText(request.strategy->exit_str, source.texts.exit);
  if (system == 0) CopyFixedText(request.strategy->rank, source.texts.rank);
  CopyFixedText(request.strategy->conditions, source.texts.conditions);
  request.sectorName = source.sectorName;
  request.shortSide = source.shortSide;
  return 0;
}

// ---- Signals ----

std::string SignalListKey(int32_t sectorIdent, const std::string& name) {
  char number[16];
  // The ident is printed as ten zero-padded digits: sector 42 and name "Trend" give the key
  // "0000000042Trend".
  std::snprintf(number, sizeof number, "%010d", sectorIdent);
  return number + name;
}

std::string MakeUniqueListName(const std::string& name, int32_t sectorIdent, const std::vector<std::string>& keys) {
  auto taken = [&](const std::string& candidate) {
    const std::string key = SignalListKey(sectorIdent, candidate);
    return std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return EqualsNoCase(k, key); });
  };
  // The number after the last '#' is read with strtol, and text that is not a number gives 0.
  const size_t hash = name.rfind('#');
  const long number = hash == std::string::npos ? 0 : std::strtol(name.c_str() + hash + 1, nullptr, 10);
  std::string base;
  if (number > 0) {
    base = name.substr(0, hash + 1);
  } else {
    // Without a positive number, everything from the last '#' on is dropped, trailing blanks are
    // removed and " #" is appended. "Trend #abc" and "Trend" both become the base "Trend #".
    base = name.substr(0, hash == std::string::npos ? name.size() : hash);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    base += " #";
  }
  for (long i = 0;; ++i) {
    // With a positive number, counting continues from it: "Trend #3" tries "Trend #3", then "Trend
    // #4". Otherwise the count starts at 1.
    const std::string candidate = base + std::to_string(number > 0 ? number + i : std::max(i, 1L));
    // The loop ends at the first candidate whose key, in the same sector, matches no taken key
    // without regard to case.
    if (!taken(candidate)) return candidate;
  }
}

namespace {

// Adds one system to the request.
ResultSignalSystem& AddSignalSystem(ResultSignalRequest& request, int32_t sectorIdent, std::string_view entry,
                                    std::string_view exit, std::string_view rank, std::string_view conditions,
                                    bool useFirst, int32_t shortPos, int32_t priority) {
  ResultSignalSystem system;
  system.record = std::make_unique<SignalSystem>();
  SignalSystem& r = *system.record;
  r.pgp_ident = sectorIdent;
  CopyFixedText(r.entry_str, entry);
  CopyFixedText(r.exit_str, exit);
  CopyFixedText(r.rank, rank);
  CopyFixedText(r.cond, conditions);
  // use_first holds "1" for true and an empty text for false.
  CopyFixedText(r.use_first, useFirst ? "1" : "");
  r.shortpos = shortPos;
  r.priority = priority;
  request.systems.push_back(std::move(system));
  // The reference points into request.systems and is invalidated by the next push_back into that
  // vector.
  return request.systems.back();
}

// The name made unique among the list's keys, stored in the system and added to the list.
void NameSignalSystem(ResultSignalSystem& system, const std::string& name, std::vector<std::string>& keys) {
  // The name is cut to kSignalNameLength before numbering. The key then comes from the record's
  // stored name, so later checks compare against what was kept.
  const std::string unique = MakeUniqueListName(std::string(CutUtf8(name, kSignalNameLength)),
                                                system.record->pgp_ident, keys);
  CopyFixedText(system.record->name, unique);
  keys.push_back(SignalListKey(system.record->pgp_ident, std::string(FixedText(system.record->name))));
}

// The systems of a dynamic-system result: the OneClick setup's strategies of its latest period.
void AddDynamicSystems(ResultSignalRequest& request, const ListingRow& row, std::vector<std::string>& keys) {
  // The row's ident minus kDynamicOffset is the OneClick setup's ident.
  const int32_t setupIdent = row.str_ident - kDynamicOffset;
  auto setup = std::make_unique<OneClickSetup>();
  bool setupFound = false;
  {
    DatabaseLockGuard lock;
    LocalTableHandle ocs(&SystemDb);
    setupFound = ReadOneClickByIdent(&ocs.handle, setupIdent, *setup);
    // On a failed read the setup is reset, so its name is empty and use_first reads false.
    if (!setupFound) *setup = OneClickSetup{};
  }
  const std::string setupName = TrimBlanksRight(FixedText(setup->name));
  auto dyn = std::make_unique<DynamicStrategy>();
  dyn->ocs_ident = setupIdent;
  const int where[] = {FindFieldNumber(TABLE_DYN, "ocs_ident"), -1};
  int32_t latest = 0;
  bool any = false;
  {
    DatabaseLockGuard lock;
    const int fields[] = {FindFieldNumber(TABLE_DYN, "ocs_ident"), FindFieldNumber(TABLE_DYN, "begdate"), -1};
    // The first pass reads only ocs_ident and begdate of this setup's rows to find the latest
    // period start.
    ForEachTableRow(
        &SystemDb, TABLE_DYN, dyn.get(),
        [&] {
          if (!any || dyn->begdate > latest) latest = dyn->begdate;
          any = true;
          return true;
        },
        fields, where);
  }
  // A setup with no dynamic rows adds no systems.
  if (!any) return;
  std::vector<DynamicStrategy> rows;
  {
    DatabaseLockGuard lock;
    auto key = std::make_unique<DynamicStrategy>();
    key->ocs_ident = setupIdent;
    key->begdate = latest;
    const int byPeriod[] = {FindFieldNumber(TABLE_DYN, "ocs_ident"), FindFieldNumber(TABLE_DYN, "begdate"), -1};
    // The second pass collects the full rows matching both the setup and that latest begdate.
    rows = CollectTableRows(&SystemDb, TABLE_DYN, *key, byPeriod);
  }
  // In the order of the table's key: by ident within the period.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const DynamicStrategy& a, const DynamicStrategy& b) { return a.ident < b.ident; });
  for (const DynamicStrategy& d : rows) {
    // The period's first day is stored as a day number; the name shows it as YYYYMMDD.
    char name[200];
    // For setup "Growth" and row ident 7, the name is "OC: Growth ", the period's YYYYMMDD
    // zero-padded to eight digits, then " #7". These names are not made unique, but their keys are
    // recorded so later names avoid them.
    std::snprintf(name, sizeof name, "OC: %s %08ld #%d", setupName.c_str(),
                  static_cast<long>(DayNumberToDateInt(d.begdate)), d.ident);
    // The priority is five times the row's ident, so ident 7 gives 35; the short flag comes from
    // the row's ls.
    ResultSignalSystem& system =
        AddSignalSystem(request, d.pgp_ident, FixedText(d.entry_str), FixedText(d.exit_str), FixedText(d.rank),
                        FixedText(d.conditions), setup->use_first != 0, d.ls, d.ident * 5);
    CopyFixedText(system.record->name, name);
    keys.push_back(SignalListKey(d.pgp_ident, std::string(FixedText(system.record->name))));
  }
  // The portfolio size becomes the setup's portsize plus one only if the setup was read; otherwise
  // the default of 10 stays.
  if (setupFound) request.setup->portsize = setup->portsize + 1;
  DatabaseLockGuard lock;
  LocalTableHandle pgp(&SystemDb);
  // Sector names are set for every system in the request, including those added for earlier rows.
  for (ResultSignalSystem& system : request.systems)
    system.sectorName = SectorNameOf(&pgp.handle, system.record->pgp_ident, "[All Securities]");
}

// The member systems of a Multi-System or OneClick-archive result; false when its memos cannot
// be read.
bool AddMemberSystems(ResultSignalRequest& request, const ListingRow& row, std::vector<std::string>& keys) {
  bool failed = false;
  std::vector<SystemListEntryPtr> members = ReadResultSystems(row.ident, &failed);
  if (failed) return false;
  // One lock section covers the OneClick lookup and every strategy and sector read below.
  DatabaseLockGuard lock;
  // The portfolio size of the OneClick setup behind the result.
  auto oneClick = std::make_unique<OneClickSetup>();
  bool found = false;
  {
    LocalTableHandle ocs(&SystemDb);
    // An archive ident minus kArchiveOffset finds the OneClick row. A setup name starting "MS:" is
    // matched by its trimmed remainder against each row's trimmed name, and the scan stops at the
    // first match.
    if (IsOneClickArchiveIdent(row.str_ident)) {
      found = ReadOneClickByIdent(&ocs.handle, row.str_ident - kArchiveOffset, *oneClick);
    } else if (row.setupName.str().rfind("MS:", 0) == 0) {
      const std::string wanted = TrimBlanks(row.setupName.str().substr(3));
      ForEachTableRow(&SystemDb, TABLE_OCS, oneClick.get(), [&] {
        found = TrimBlanksRight(FixedText(oneClick->name)) == wanted;
        return !found;
      });
    }
  }
  // This path reads portsizem and adds one; without a match the default stays.
  if (found) request.setup->portsize = oneClick->portsizem + 1;
  // Members are ordered by priority, and the stable sort keeps equal priorities in their stored
  // order.
  std::stable_sort(members.begin(), members.end(), [](const SystemListEntryPtr& a, const SystemListEntryPtr& b) {
    return a->priority < b->priority;
  });
  LocalTableHandle str(&SystemDb);
  LocalTableHandle pgp(&SystemDb);
  auto strategy = std::make_unique<StrategySetup>();
  for (const SystemListEntryPtr& m : members) {
    ResultSignalSystem& system = AddSignalSystem(request, m->sectorIdent, Labelled(m->entry), Labelled(m->exit),
                                                 m->rank, m->conditions, m->useFirst != 0, m->shortSide, m->priority);
    // Here sector 0 reads "All Securities", without brackets.
    system.sectorName = SectorNameOf(&pgp.handle, m->sectorIdent, "All Securities");
    // A member whose strategy cannot be read is named "My System" and then numbered like any other
    // name.
    const std::string name = ReadStrategyByIdent(&str.handle, m->strategyIdent, *strategy)
                                 ? TrimBlanksRight(FixedText(strategy->name))
                                 : std::string("My System");
    NameSignalSystem(system, name, keys);
  }
  return true;
}

// One system from a plain result's texts.
void AddPlainSystem(ResultSignalRequest& request, const ListingRow& row, std::vector<std::string>& keys) {
  const ResultTexts texts = ReadResultTexts(row);
  // The row's texts give a single system with priority 5 and short flag 1 only for 'S'.
  ResultSignalSystem& system =
      AddSignalSystem(request, row.pgp_ident, Labelled(texts.entry), Labelled(texts.exit), texts.rank,
                      texts.conditions, row.use_first[0] == 'Y', row.ls[0] == 'S' ? 1 : 0, 5);
  system.sectorName = row.sectorName;
  NameSignalSystem(system, row.setupName, keys);
  // Only a OneClick result changes the portfolio size, and only when its OneClick row can be read.
  if (!IsOneClickIdent(row.str_ident)) return;
  auto setup = std::make_unique<OneClickSetup>();
  DatabaseLockGuard lock;
  LocalTableHandle ocs(&SystemDb);
  if (ReadOneClickByIdent(&ocs.handle, row.str_ident - kOneClickOffset, *setup))
    request.setup->portsize = setup->portsize + 1;
}

}  // namespace

ResultSignalRequest BuildResultSignalRequest(const std::vector<const ListingRow*>& rows) {
  ResultSignalRequest request;
  request.setup = std::make_unique<SignalSetup>();
  // The default portfolio size is 10 unless a OneClick setup found later changes it.
  request.setup->portsize = 10;
  // The keys of the names taken so far: the hidden list box of the names.
  std::vector<std::string> keys;
  for (const ListingRow* row : rows) {
    // Null rows are skipped.
    if (!row) continue;
    // A row whose formulas do not compile stops the whole request with a box; systems added for
    // earlier rows stay in it.
    if (!ResultFormulasCompile(*row)) {
      request.box = {std::string(InvalidFormulaText(kMenuCreateSignal)), kInvalidFormulaCaption,
                     MB_ICONINFORMATION};
      return request;
    }
    // The row's setup ident decides the kind: dynamic system, member list (Multi-System or
    // OneClick archive) or a plain single system.
    if (IsDynamicSystemIdent(row->str_ident)) {
      AddDynamicSystems(request, *row, keys);
    } else if (IsMultiSystemIdent(row->str_ident) || IsOneClickArchiveIdent(row->str_ident)) {
      if (!AddMemberSystems(request, *row, keys)) {
        // A member list that cannot be read stops at that row with a warning box.
        request.box = {"Unable to load the requested combination.", "Load Error", MB_ICONWARNING};
        return request;
      }
    } else {
      AddPlainSystem(request, *row, keys);
    }
  }
  return request;
}

}  // namespace mv
