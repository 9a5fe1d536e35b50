/*
 * Checks and carries out two operations on a signal setup: merging its systems into another setup,
 * and turning it into a multi-system setup with one strategy per system. PlanSignalMerge and
 * PlanMultiSystem build the rows in memory, and MergeSignalSetups and CreateMultiSystemFromSetup
 * then write them under the database lock. When an insert fails, those functions delete the rows
 * they already inserted during that call. Strategy names are the multi-system name followed by "
 * #n", and CheckCreateMultiSystem checks those same names before anything is written.
 */
#include "signals/SignalSetupMerge.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/FixedText.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/TableRows.h"
#include "setups/MultiSystems.h"
#include "setups/Strategies.h"
#include "signals/SignalSetups.h"

namespace mv {
namespace {

constexpr int kNameKey = 0;  // UPPER(name) of str and mul; ident + seq of mu2; the sgs key

std::string FixedName(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// The hidden list item of a system: its sector ident as ten digits, then its name.
std::string MergeListText(int32_t sector, const std::string& name) {
  // For example, sector 42 and name "Trend" give "0000000042Trend".
  char digits[16];
  std::snprintf(digits, sizeof digits, "%010d", sector);
  return digits + name;
}

// For example, "Mix" and 2 give "Mix #2".
std::string NumberedName(const std::string& name, size_t n) { return name + " #" + std::to_string(n); }

}  // namespace

DialogCheck CheckSignalMerge(int32_t sourceIdent, const std::string& sourceName, int32_t targetIdent,
                             const std::string& targetName) {
  if (sourceIdent == 0) return {"No items are currently selected to merge.", "No Items", kMergeSourceItem};
  if (targetIdent == 0) return {"A Setup to Merge With is required.", "No Items", kMergeTargetItem};
  // Self-merge is caught by comparing names, not idents.
  if (sourceName == targetName) return {"A Setup cannot be merged to itself.", "Invalid Merge With", kMergeTargetItem};
  return {};
}

std::vector<SignalSystem> PlanSignalMerge(const std::vector<SignalSystem>& source,
                                          const std::vector<SignalSystem>& target, int32_t targetIdent) {
  std::vector<std::string> items;
  // The item list starts with the target's systems, so only names already in the target, or merged
  // earlier in this loop, count as taken.
  for (const SignalSystem& system : target) {
    items.push_back(MergeListText(system.pgp_ident, FixedName(system.name, sizeof system.name)));
  }
  std::vector<SignalSystem> planned;
  for (SignalSystem system : source) {
    std::string name = FixedName(system.name, sizeof system.name);
    // A name free in the target keeps its text; a taken one is numbered.
    if (std::find_if(items.begin(), items.end(), [&](const std::string& item) {
          // Sector and name are compared together and without regard to case, so the same name
          // under a different sector is not a clash.
          return EqualsNoCase(item, MergeListText(system.pgp_ident, name));
        }) != items.end()) {
      MakeUniqueListName(name, system.pgp_ident, items);
    }
    CopyFixedText(system.name, name);
    // Each source system is a copy; only its name and its setup ident change.
    system.sig_ident = targetIdent;
    // The chosen name is added so that later source systems avoid it as well.
    items.push_back(MergeListText(system.pgp_ident, name));
    planned.push_back(system);
  }
  return planned;
}

DialogCheck MergeSignalSetups(int32_t sourceIdent, int32_t targetIdent, bool deleteSource) {
  const std::vector<SignalSystem> planned =
      PlanSignalMerge(LoadSignalSystems(sourceIdent), LoadSignalSystems(targetIdent), targetIdent);
  {
    DatabaseLockGuard lock;
    LocalTableHandle local(&SystemDb);
    std::vector<SignalSystem> added;
    for (SignalSystem system : planned) {
      std::string error;
      // Every insert runs under one lock. If one fails, the rows added before it are deleted and
      // any delete errors are dropped.
      if (cbinsert(nullptr, &local.handle, &system, &error) != 0) {
        std::string ignored;
        for (SignalSystem& row : added) (void)cbdelete(nullptr, &local.handle, &row, kNameKey, &ignored);
        return {"Error adding to signals_sectors database: " + error, "Error", kMergeTargetItem};
      }
      // The copy is stored after the insert, so it holds whatever the insert filled in.
      added.push_back(system);
    }
  }
  // The source is deleted only after every system was added. The callback returns true for every
  // call, and if the deletion fails, the merged rows stay in the target.
  if (deleteSource) {
    const SignalDeleteOutcome outcome =
        DeleteSignalSetup(sourceIdent, [](const std::string&, const std::string&) { return true; });
    if (!outcome.error.Passed()) return outcome.error;
  }
  return {};
}

DialogCheck CheckCreateMultiSystem(const std::string& name, size_t systemCount) {
  if (DialogCheck check = CheckNewMultiSystemName(name); !check.Passed()) {
    // The refusal is pointed at the dialog's name field whatever field the name check set.
    check.field = kCreateMultiSystemNameItem;
    return check;
  }
  DatabaseLockGuard lock;
  LocalTableHandle local(&SystemDb);
  // Names run from 1 to systemCount, matching the numbering PlanMultiSystem gives the strategies.
  for (size_t n = 1; n <= systemCount; ++n) {
    const std::string strategy = NumberedName(name, n);
    if (StrategyNameInUse(&local.handle, strategy)) {
      return {"A Strategy with the following name already exists:\n" + strategy, "Name in Use",
              kCreateMultiSystemNameItem};
    }
  }
  return {};
}

MultiSystemPlan PlanMultiSystem(const SignalSetup& setup, const std::vector<SignalSystem>& systems,
                                const std::string& name, bool hideStrategies) {
  MultiSystemPlan plan;
  CopyFixedText(plan.setup.name, name);
  plan.setup.symreuse = setup.symreuse;
  plan.setup.maxpos = setup.maxpos;
  // Only the name, symbol reuse and maximum positions come from the signal setup; the grade is set
  // to 0.
  plan.setup.grade = 0;
  for (size_t i = 0; i < systems.size(); ++i) {
    const SignalSystem& system = systems[i];
    StrategySetup strategy{};
    CopyFixedText(strategy.name, NumberedName(name, i + 1));
    CopyFixedText(strategy.entry_str, FixedName(system.entry_str, sizeof system.entry_str));
    CopyFixedText(strategy.exit_str, FixedName(system.exit_str, sizeof system.exit_str));
    CopyFixedText(strategy.rank, FixedName(system.rank, sizeof system.rank));
    CopyFixedText(strategy.conditions, FixedName(system.cond, sizeof system.cond));
    strategy.use_first = system.use_first[0] == '1' ? 1 : 0;
    // use_last is always on, while use_first follows the system's flag character.
    strategy.use_last = 1;
    strategy.hidden = hideStrategies ? 1 : 0;
    plan.strategies.push_back(strategy);
    MultiSystemMember member{};
    // seq counts from 0, while the strategy names count from 1.
    member.seq = static_cast<int32_t>(i);
    member.pgp_ident = system.pgp_ident;
    member.priority = system.priority;
    member.ls = system.shortpos;
    member.locked = 0;
    plan.members.push_back(member);
  }
  return plan;
}

DialogCheck CreateMultiSystemFromSetup(int32_t setupIdent, std::string name, bool hideStrategies, int32_t* mulIdent) {
  *mulIdent = 0;
  name = TrimBlanksRight(name);
  std::unique_ptr<SignalSetup> setup = LoadSignalSetup(setupIdent);
  if (!setup) return {"Unable to obtain the setting for the selected Signal.", "Signal Not Found", 0};
  const std::vector<SignalSystem> systems = LoadSignalSystems(setupIdent);
  if (DialogCheck check = CheckCreateMultiSystem(name, systems.size()); !check.Passed()) return check;
  MultiSystemPlan plan = PlanMultiSystem(*setup, systems, name, hideStrategies);

  // The ident is taken before the lock; 0 or less is treated as a failed insert.
  plan.setup.ident = NextIdent(nullptr, COUNTER_FREE_MULTI_SYSTEM, &SystemDb);
  DatabaseLockGuard lock;
  LocalTableHandle local(&SystemDb);
  TableHandle* handle = &local.handle;
  std::string error;
  if (plan.setup.ident <= 0 || cbinsert(nullptr, handle, &plan.setup, &error) != 0) {
    return {"Error adding the Multi-System Setup", "Error", kCreateMultiSystemNameItem};
  }
  // Pointers into plan.strategies and plan.members stay valid because neither vector changes size
  // after planning.
  std::vector<StrategySetup*> writtenStrategies;
  std::vector<MultiSystemMember*> writtenMembers;
  // Members are deleted before strategies and the setup last, undoing the inserts in roughly
  // reverse order.
  auto undo = [&] {
    std::string ignored;
    for (MultiSystemMember* member : writtenMembers) (void)cbdelete(nullptr, handle, member, kNameKey, &ignored);
    for (StrategySetup* strategy : writtenStrategies) (void)cbdelete(nullptr, handle, strategy, kNameKey, &ignored);
    (void)cbdelete(nullptr, handle, &plan.setup, kNameKey, &ignored);
  };
  for (size_t i = 0; i < plan.strategies.size(); ++i) {
    StrategySetup& strategy = plan.strategies[i];
    // Each strategy gets a fresh ident, which its member row then links to through str_ident.
    strategy.ident = GetFreeStrategyIdent(nullptr, &SystemDb);
    if (cbinsert(nullptr, handle, &strategy, &error) != 0) {
      undo();
      return {"Error adding item to database: " + error, "Error", kCreateMultiSystemNameItem};
    }
    writtenStrategies.push_back(&strategy);
    MultiSystemMember& member = plan.members[i];
    member.ident = plan.setup.ident;
    member.str_ident = strategy.ident;
    if (cbinsert(nullptr, handle, &member, &error) != 0) {
      undo();
      return {"Error adding item to database: " + error, "Error", kCreateMultiSystemNameItem};
    }
    writtenMembers.push_back(&member);
  }
  *mulIdent = plan.setup.ident;
  return {};
}

}  // namespace mv
