/*
 * Creates a Multi-System setup, with one new strategy per member, from the systems behind a
 * combined result. PrepareMultiSystemFromResult runs first: it reads the result's system list and
 * checks its formulas, and CreateMultiSystemFromSystems then writes the list it fills. Creation
 * checks the new names, then, under the database lock, inserts the setup row and, for each system,
 * a strategy row followed by the member row that links setup and strategy. WrittenRows records
 * each inserted row, so any later failed insert deletes all of them before the failure is
 * returned.
 */
#include "results/MultiSystemFromResult.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/FixedText.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/TableRows.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "results/ResultTexts.h"
#include "setups/MultiSystems.h"
#include "setups/Strategies.h"

namespace mv {

namespace {

constexpr int kNameTag = 0;  // "key" of mul and str (UPPER(name)); ident + seq of mu2

std::string MemberStrategyName(const std::string& name, size_t k) {
  char text[sizeof(StrategySetup::name) + 16];
  // snprintf cuts the text to the buffer, which is sized from the strategy name field plus room
  // for the suffix. Name "Swing" with k 2 gives "Swing #2".
  std::snprintf(text, sizeof text, "%s #%zu", name.c_str(), k);
  return text;
}

// The rows written so far, deleted again when a later one cannot be written.
struct WrittenRows {
  std::unique_ptr<MultiSystemSetup> setup;
  std::vector<std::unique_ptr<StrategySetup>> strategies;
  std::vector<MultiSystemMember> members;

  // Deletes members first, then strategies, then the setup: the reverse of the order in which they
  // were inserted.
  void Undo(TableHandle* handle) {
    // A row the undo cannot delete the table layer has logged; the refusal is shown either way.
    std::string ignored;
    for (MultiSystemMember& member : members) (void)cbdelete(nullptr, handle, &member, kNameTag, &ignored);
    for (auto& strategy : strategies) (void)cbdelete(nullptr, handle, strategy.get(), kNameTag, &ignored);
    if (setup) (void)cbdelete(nullptr, handle, setup.get(), kNameTag, &ignored);
  }
};

}  // namespace

int PrepareMultiSystemFromResult(const ListingRow& row, std::vector<SystemListEntryPtr>* systems,
                                 DialogCheck* refusal) {
  *refusal = {};
  // The formulas of a combined result are those of its member systems, so the lists are read
  // first; lists that cannot be read end the command.
  bool failed = false;
  *systems = ReadResultSystems(row.ident, &failed);
  // A failed read clears the list and returns 2, with the refusal left empty.
  if (failed) {
    systems->clear();
    return 2;
  }
  // Formulas that do not compile clear the list and return 1 with a refusal. 0 means the list is
  // ready for CreateMultiSystemFromSystems.
  if (!ResultFormulasCompile(*systems)) {
    systems->clear();
    *refusal = {std::string(InvalidFormulaText(kMenuCreateMultiSystem)), kInvalidFormulaCaption, 0};
    return 1;
  }
  return 0;
}

DialogCheck CreateMultiSystemFromSystems(WindowHandle owner, const CreateMultiSystemForm& form,
                                         const std::vector<SystemListEntryPtr>& systems, int32_t* ident) {
  // The ident is set only after every row is written, so callers read 0 after any refusal.
  if (ident) *ident = 0;
  const std::string name = MultiSystemNameOf(form.name);
  if (DialogCheck check = CheckNewMultiSystemName(name); !check.Passed()) return check;

  DatabaseLockGuard lock;
  LocalTableHandle local(&SystemDb);
  TableHandle* handle = &local.handle;
  // All member names are checked before anything is written, so a name clash refuses with no rows
  // to undo. Members are numbered from 1.
  for (size_t k = 1; k <= systems.size(); ++k) {
    const std::string strategy = MemberStrategyName(name, k);
    if (StrategyNameInUse(handle, strategy)) {
      return {"A Strategy with the following name already exists:\n" + strategy, "Name in Use",
              kCreateMultiSystemNameItem};
    }
  }

  // A single refusal serves every failed insert; the table's error text goes into `error` and is
  // not shown.
  const DialogCheck failure{kCreateMultiSystemErrorText, kCreateMultiSystemErrorTitle, kCreateMultiSystemNameItem};
  WrittenRows written;
  std::string error;
  auto setup = std::make_unique<MultiSystemSetup>();
  // Zeroed first, so every field not set below is 0.
  std::memset(setup.get(), 0, sizeof *setup);
  CopyFixedText(setup->name, name);
  setup->ident = NextIdent(owner, COUNTER_FREE_MULTI_SYSTEM, &SystemDb);
  const SystemListEntry* first = systems.empty() ? nullptr : systems.front().get();
  // Symbol reuse and maximum positions come from the first system only. With no systems both are 0
  // and the setup gets no members.
  setup->symreuse = first && first->noSymbolReuse == 0 ? 1 : 0;
  setup->grade = 0;
  setup->maxpos = first ? first->maxPositions : 0;
  // A failed setup insert happens before anything is recorded, so there is nothing to undo.
  if (cbinsert(owner, handle, setup.get(), &error) != 0) return failure;
  written.setup = std::move(setup);

  for (size_t k = 1; k <= systems.size(); ++k) {
    const SystemListEntry& system = *systems[k - 1];
    auto strategy = std::make_unique<StrategySetup>();
    std::memset(strategy.get(), 0, sizeof *strategy);
    CopyFixedText(strategy->name, MemberStrategyName(name, k));
    strategy->ident = GetFreeStrategyIdent(owner, &SystemDb);
    CopyFixedText(strategy->entry_str, FixedText(system.entry));
    CopyFixedText(strategy->exit_str, FixedText(system.exit));
    CopyFixedText(strategy->rank, FixedText(system.rank));
    CopyFixedText(strategy->conditions, FixedText(system.conditions));
    strategy->use_first = system.useFirst;
    strategy->use_last = system.useLast;
    strategy->hidden = form.hideStrategies ? 1 : 0;
    // A failed strategy is not yet in `written`, so Undo removes only the earlier rows.
    if (cbinsert(owner, handle, strategy.get(), &error) != 0) {
      written.Undo(handle);
      return failure;
    }
    MultiSystemMember member{};
    member.ident = written.setup->ident;
    // seq counts from 0 while the strategy name counts from 1, so member seq 0 links to "<name>
    // #1".
    member.seq = static_cast<int32_t>(k - 1);
    member.str_ident = strategy->ident;
    member.pgp_ident = system.sectorIdent;
    member.priority = system.priority;
    member.ls = system.shortSide;
    member.locked = 0;
    // The strategy is recorded before the member insert, so a failed member insert also deletes
    // this member's strategy.
    written.strategies.push_back(std::move(strategy));
    if (cbinsert(owner, handle, &member, &error) != 0) {
      written.Undo(handle);
      return failure;
    }
    written.members.push_back(member);
  }
  if (ident) *ident = written.setup->ident;
  return {};
}

}  // namespace mv
