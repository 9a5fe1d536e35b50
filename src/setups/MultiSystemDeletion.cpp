/*
 * Deletes a multi-system setup by name together with its member rows in table mu2. It also deletes
 * each member strategy whose name marks it as generated for that setup ("<name> #..."). Strategies
 * named otherwise stay, though their member rows are gone. The caller receives the deleted setup's
 * ident and name and the idents of the strategies removed.
 */
#include "setups/MultiSystemDeletion.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/Strings.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableRows.h"

namespace mv {
namespace {

// Tag "key1" of table str: the strategy ident.
constexpr int kStrategyByIdent = 1;

std::unique_ptr<StrategySetup> BlankStrategy() {
  auto row = std::make_unique<StrategySetup>();
  std::memset(row.get(), 0, sizeof *row);
  return row;
}

}  // namespace

void DeleteStrategyByIdent(WindowHandle owner, int32_t ident) {
  auto row = BlankStrategy();
  row->ident = ident;
  LockedLocalHandle local(&SystemDb);
  std::string error;
  (void)cbdelete(owner, local.get(), row.get(), kStrategyByIdent, &error);
}

bool IsGeneratedMemberOf(std::string_view strategyName, std::string_view multiSystemName) {
  // Example: for setup "Alpha", "alpha #3" matches in any letter case, while "Alpha 3" and
  // "Alpha#3" do not.
  const std::string prefix = std::string(multiSystemName) + " #";
  return StartsWithNoCase(strategyName, prefix);
}

int DeleteMultiSystemWithMemberStrategies(WindowHandle owner, const std::string& name, DeletedMultiSystem* deleted,
                                          std::string* error) {
  MultiSystemSetup setup{};
  std::snprintf(setup.name, sizeof setup.name, "%s", name.c_str());
  std::vector<MultiSystemMember> members;
  {
    LockedLocalHandle local(&SystemDb);
    std::string ignored;
    // Returns 1 when no setup has the name and 2 when its delete fails; in both cases nothing has
    // been changed.
    if (cbchain(owner, local.get(), &setup, nullptr, 0, &ignored) != 0) return 1;
    if (cbdelete(owner, local.get(), &setup, 0, error) != 0) return 2;
    MultiSystemMember member{};
    member.ident = setup.ident;
    const int where[] = {FindFieldNumber(TABLE_MU2, "ident"), -1};
    // The member rows are gathered by the setup's ident before they are deleted one by one, and
    // delete failures are ignored.
    members = CollectTableRows(&SystemDb, TABLE_MU2, member, where);
    for (MultiSystemMember& row : members) (void)cbdelete(owner, local.get(), &row, 0, &ignored);
  }
  deleted->ident = setup.ident;
  deleted->name = setup.name;
  for (const MultiSystemMember& row : members) {
    auto strategy = BlankStrategy();
    strategy->ident = row.str_ident;
    {
      LockedLocalHandle local(&SystemDb);
      std::string ignored;
      // A member whose strategy row no longer exists is skipped. The handle is released before
      // DeleteStrategyByIdent takes its own.
      if (cbchain(owner, local.get(), strategy.get(), nullptr, kStrategyByIdent, &ignored) != 0) continue;
    }
    if (!IsGeneratedMemberOf(strategy->name, setup.name)) continue;
    deleted->memberStrategies.push_back(row.str_ident);
    DeleteStrategyByIdent(owner, row.str_ident);
  }
  return 0;
}

}  // namespace mv
