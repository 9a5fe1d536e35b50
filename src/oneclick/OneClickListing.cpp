/*
 * Deletes, renames and builds the confirmation questions for stored OneClick setups. Rows are
 * looked up by name with tag 0 and rewritten or deleted by ident with tag 1. The delete removes
 * the setup's results, row, fields and sectors under the database lock, then clears its search
 * after the lock is released. The rename checks the new name against other setups, Multi-Systems
 * and generated strategy names, then renames the Multi-Systems and their strategies before it
 * rewrites the setup row.
 */
#include "oneclick/OneClickListing.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/FixedText.h"
#include "core/Keywords.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/TableCatalogue.h"
#include "db/TableRows.h"
#include "oneclick/OneClickClear.h"
#include "oneclick/OneClickForm.h"
#include "oneclick/OneClickSetups.h"
#include "oneclick/WalkForward.h"
#include "setups/ResultsDeletion.h"
#include "setups/Strategies.h"
#include "setups/StrategySetupForm.h"

namespace mv {
namespace {

constexpr int kByName = 0;   // tag "key" of com, grp, mul and str: the name, letter case ignored
constexpr int kByIdent = 1;  // tag "key1": the ident

// Zeroes `row` and looks it up by name; true when the lookup returns 0, and then `row` holds the
// stored record, ident included. The error text is dropped.
bool MultiSystemNamed(TableHandle* handle, const std::string& name, MultiSystemSetup* row) {
  std::memset(row, 0, sizeof *row);
  CopyFixedText(row->name, name);
  std::string error;
  return cbchain(nullptr, handle, row, nullptr, kByName, &error) == 0;
}

// Renames the Multi-System prefix + current to prefix + new and its generated member strategies.
// Failures are added to `warnings`; the other rows still go.
void RenameMultiSystem(WindowHandle owner, TableHandle* handle, std::string_view prefix, const std::string& current,
                       const std::string& renamed, std::vector<DialogCheck>* warnings) {
  MultiSystemSetup row{};
  const std::string oldName = std::string(prefix) + current;
  // When no Multi-System has the old name, nothing is renamed and no warning is added.
  if (!MultiSystemNamed(handle, oldName, &row)) return;
  const std::string newName = std::string(prefix) + renamed;
  CopyFixedText(row.name, newName);
  std::string error;
  // The update is keyed on the ident the lookup read, so the row found by its old name gets the
  // new name. A failure only adds a warning, and the members are still walked through row.ident.
  if (cbupdate(owner, handle, &row, nullptr, kByIdent, &error) != 0) {
    warnings->push_back({"Error renaming the existing Multi-System Setup.", "Error", 0});
  }
  MultiSystemMember key{};
  key.ident = row.ident;
  // The field list ends at -1 and picks the member rows whose ident is this system's ident.
  const int where[] = {FindFieldNumber(TABLE_MU2, "ident"), -1};
  // With prefix "OC: ", current "Alpha" and renamed "Beta", "OC: Alpha #3" becomes "OC: Beta #3".
  const std::string oldPrefix = oldName + " #";
  const std::string newPrefix = newName + " #";
  for (const MultiSystemMember& member : CollectTableRows(&SystemDb, TABLE_MU2, key, where)) {
    auto strategy = std::make_unique<StrategySetup>();
    std::memset(strategy.get(), 0, sizeof *strategy);
    strategy->ident = member.str_ident;
    // A member whose strategy cannot be read is skipped without a warning.
    if (cbchain(nullptr, handle, strategy.get(), nullptr, kByIdent, &error) != 0) continue;
    const std::string name = strategy->name;
    // Only the generated name's own prefix changes; a strategy the user added keeps its name.
    if (name.compare(0, oldPrefix.size(), oldPrefix) != 0) continue;
    CopyFixedText(strategy->name, newPrefix + name.substr(oldPrefix.size()));
    if (cbupdate(owner, handle, strategy.get(), nullptr, kByIdent, &error) != 0) {
      warnings->push_back({"Error renaming the existing Strategy Setup.", "Error", 0});
    }
  }
}

}  // namespace

DialogCheck OneClickDeleteQuestion() {
  return {"Any results created with the selected OneClick Setup will be deleted from ALL Results Databases.  Are "
          "you sure you want to delete the selected OneClick Setup?",
          "Confirm Results Delete", 0};
}

DialogCheck OneClickAssociatedQuestion() {
  return {"This WFA Setup also contains an associated AutoSearch Setup and Trading Rule.  Would you like to delete "
          "these also?",
          "Associated Setups", 0};
}

DialogCheck ListingClearResultsQuestion() {
  return {"WARNING:\n\nThis will clear all results for the selected OneClick Setup and begin the search from the "
          "beginning.  Are you sure this is what you want to do?",
          "Confirm Clear Results", 0};
}

DialogCheck DeleteOneClickSetup(WindowHandle owner, const OneClickSetup& setup, bool* askAssociated) {
  *askAssociated = false;
  // The results are deleted under three idents: the setup's ident plus each base.
  for (const int32_t base : {kOneClickIdentBase, kDynamicSystemIdentBase, kOneClickArchiveIdentBase}) {
    DeleteResultsOfSetup(owner, setup.ident + base);
  }
  const std::string name = setup.name;
  {
    // The lock covers deleting the row, checking the associated setups and replacing the fields
    // and sectors.
    DatabaseLockGuard lock;
    std::string error;
    // A failure returns before the fields, sectors and search are touched.
    if (DeleteOneClickSetupRecord(owner, setup.ident, &error) != 0) {
      return {"Error deleting item from database: " + error, "Error", 0};
    }
    // `askAssociated` becomes true only when both tables exist and both the Trading Rule and the
    // AutoSearch setup are found.
    if (StartsWithNoCase(name, "WFA")) {
      LockedLocalHandle local(&SystemDb);
      TableHandle* handle = local.get();
      *askAssociated = local.Has(TABLE_COM) && local.Has(TABLE_GRP) &&
                       TradingRuleNamed(handle, WalkForwardRuleName(name)) && AutoSearchNamed(handle, name);
    }
    // Rows that stay are logged by the table layer.
    (void)ReplaceOneClickFields(owner, setup.ident, {}, {});
    (void)ReplaceOneClickSectors(owner, setup.ident, {});
  }
  // A new setup of the same name must not inherit the old search.
  (void)ClearOneClickSearch(owner, setup.ident, name, 0, 0, 1);
  (void)ClearOneClickSearch(owner, setup.ident, name, 1, 0, 1);
  // An empty DialogCheck means the delete went through.
  return {};
}

// Both rows are zeroed apart from their name and deleted by name tag. Delete errors are ignored,
// so a missing row is not reported.
void DeleteWalkForwardSetups(WindowHandle owner, const std::string& setupName) {
  LockedLocalHandle local(&SystemDb);
  std::string error;
  auto rule = std::make_unique<TradingRule>();
  std::memset(rule.get(), 0, sizeof *rule);
  CopyFixedText(rule->name, WalkForwardRuleName(setupName));
  (void)cbdelete(owner, local.get(), rule.get(), kByName, &error);
  auto search = std::make_unique<AutoSearchSetup>();
  std::memset(search.get(), 0, sizeof *search);
  CopyFixedText(search->grp_name, setupName);
  (void)cbdelete(owner, local.get(), search.get(), kByName, &error);
}

DialogCheck RenameOneClickSetup(WindowHandle owner, const std::string& currentName, const std::string& typed,
                                std::string* renamedTo, std::vector<DialogCheck>* warnings) {
  // Cleared first, so it stays empty on every refusal and when the name does not change.
  renamedTo->clear();
  // The name is cut to 100 characters, then its trailing blanks go. A name of only blanks becomes
  // empty and is refused.
  const std::string name = WithoutTrailingBlanks(typed.substr(0, 100));
  if (name.empty()) return {"A new OneClick Name is required.", "Field Validation", 0};
  // The comparison is exact, so a change of letter case alone counts as a rename.
  if (name == currentName) return {};
  // A renamed setup is held to the rules of a new one.
  if (const VerifyResult r = CheckOneClickNameText(name); r.Shown()) return {r.text, r.caption, 0};

  DatabaseLockGuard lock;
  auto other = std::make_unique<OneClickSetup>();
  std::string error;
  // A return of 0 means another setup already holds the name.
  if (ReadOneClickSetupByName(owner, name, other.get(), &error) == 0) {
    return {"The new name is already used by another OneClick.", "Field Validation", 0};
  }
  LockedLocalHandle local(&SystemDb);
  TableHandle* handle = local.get();
  MultiSystemSetup multi{};
  for (const std::string_view prefix : {kOneClickMultiSystemPrefix, kTradeManagedMultiSystemPrefix}) {
    if (local.Has(TABLE_MUL) && MultiSystemNamed(handle, std::string(prefix) + name, &multi)) {
      return {"The new name is already used by another Multi-System.", "Field Validation", 0};
    }
  }
  // Only "OC: " + name + " #1" through " #10" are checked for an existing strategy.
  for (int n = 1; n <= 10; ++n) {
    char strategy[160];
    std::snprintf(strategy, sizeof strategy, "OC: %s #%d", name.c_str(), n);
    if (StrategyNameInUse(handle, strategy)) {
      return {"The new name is already used by another Strategy.", "Field Validation", 0};
    }
  }
  auto setup = std::make_unique<OneClickSetup>();
  // The stored name read here, not `currentName`, is what the Multi-Systems are renamed from.
  if (ReadOneClickSetupByName(owner, currentName, setup.get(), &error) != 0) {
    return {"The OneClick could not be located in the database.", "Error", 0};
  }
  if (local.Has(TABLE_MUL)) {
    for (const std::string_view prefix : {kOneClickMultiSystemPrefix, kTradeManagedMultiSystemPrefix}) {
      RenameMultiSystem(owner, handle, prefix, setup->name, name, warnings);
    }
  }
  CopyFixedText(setup->name, name);
  // `renamedTo` is set only after the setup row itself has been updated.
  if (UpdateOneClickSetup(owner, setup.get(), &error) != 0) {
    return {"The new OneClick name could not be added to the database.", "Error", 0};
  }
  *renamedTo = name;
  return {};
}

}  // namespace mv
