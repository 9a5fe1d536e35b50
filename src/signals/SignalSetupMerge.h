// The two operations of the Signals Listing on whole setups: merging every system of one setup
// into another, and making a Multi-System (tables str, mul and mu2) of one setup's systems so
// that the same combination can be back-tested. Each is planned first as the rows it will write,
// then applied; a failed write undoes what the operation wrote before it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "prices/DialogCheck.h"

namespace mv {

// Entries of the two dialogs that a refusal focuses.
constexpr int kMergeSourceItem = 1922;
constexpr int kMergeTargetItem = 1923;
constexpr int kCreateMultiSystemNameItem = 1017;
// Longest name of "Create Multi-System".
constexpr size_t kCreateMultiSystemNameLength = 35;

// The checks of Merge's OK: a source (ident 0: none), a target, not the same setup by name.
DialogCheck CheckSignalMerge(int32_t sourceIdent, const std::string& sourceName, int32_t targetIdent,
                             const std::string& targetName);
// The source's systems as they join the target: each owned by the target, its name made unique
// among the target's systems of its sector and the ones joined before it (MakeUniqueListName).
std::vector<SignalSystem> PlanSignalMerge(const std::vector<SignalSystem>& source,
                                          const std::vector<SignalSystem>& target, int32_t targetIdent);
// Adds the planned systems to the target and, with `deleteSource`, deletes the source with
// everything that belongs to it (DeleteSignalSetup). A failed insert removes the systems added
// before it and leaves the source alone; the failure reads "Error adding to signals_sectors
// database: %s".
DialogCheck MergeSignalSetups(int32_t sourceIdent, int32_t targetIdent, bool deleteSource);

// What Create MS writes: the Multi-System row and, per system in the setup's order, a strategy
// and a member row. Idents are filled when the plan is applied.
struct MultiSystemPlan {
  MultiSystemSetup setup{};
  std::vector<StrategySetup> strategies;
  std::vector<MultiSystemMember> members;
};
// The checks of Create MS's OK (the name with trailing blanks removed): required, not a
// Multi-System's name, no OneClick prefix, then no strategy named "<name> #n" for any system.
DialogCheck CheckCreateMultiSystem(const std::string& name, size_t systemCount);
// The rows of the Multi-System made of a setup's systems.
MultiSystemPlan PlanMultiSystem(const SignalSetup& setup, const std::vector<SignalSystem>& systems,
                                const std::string& name, bool hideStrategies);
// Checks and writes the Multi-System of the setup: the mul row under the lowest free
// Multi-System ident, each strategy under the lowest free strategy ident with its member row.
// Any failed write removes every row written before it. `mulIdent` receives the new ident.
DialogCheck CreateMultiSystemFromSetup(int32_t setupIdent, std::string name, bool hideStrategies, int32_t* mulIdent);

}  // namespace mv
