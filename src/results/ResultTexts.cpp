/*
 * Reads a listed result's entry, exit, rank and conditions texts and judges whether its formulas
 * compile. ReadResultTexts prefers the itr row's memos, taking each heap text when one is set and
 * the fixed buffer otherwise, and falls back to the listing row's own texts when the row cannot be
 * read. The ResultFormulasCompile overloads nest: the row form picks either the plain texts or the
 * member systems, the list form checks each member through the text form, and the text form
 * compiles both formulas in one evaluation context. InvalidFormulaText maps a context menu item to
 * the box text shown when that check fails.
 */
#include "results/ResultTexts.h"

#include <memory>

#include "core/Keywords.h"
#include "core/TrackedAlloc.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/TableRows.h"
#include "db/RecordHelpers.h"
#include "formula/EvalContext.h"
#include "formula/ParameterShifts.h"

namespace mv {

ResultTexts ReadResultTexts(const ListingRow& row) {
  ResultTexts texts;
  auto record = std::make_unique<CombinationResult>();
  record->ident = row.ident;
  int rc = 1;
  {
    DatabaseLockGuard lock;
    LocalTableHandle itr(&ResultsDb);
    // The lock covers only the read; the texts are copied out of the record after it is released.
    rc = ReadResultMemos(&itr.handle, record.get(), 0);
  }
  if (rc == 0) {
    // Each memo is either a heap text or the record's fixed buffer, and the heap one wins when it
    // is set.
    auto text = [](const char* heap, const char* buffer) { return std::string(heap ? heap : buffer); };
    texts.entry = text(record->entryText, record->entry_string);
    texts.exit = text(record->exitText, record->exit_string);
    texts.rank = text(record->rankText, record->rank);
    texts.conditions = text(record->conditionsText, record->conditions);
    texts.fromTable = true;
  }
  // The heap texts are freed whether the read passed or not, and each pointer is nulled so the
  // record holds none that dangle.
  for (char** heap : {&record->entryText, &record->exitText, &record->rankText, &record->conditionsText}) {
    FreeTracked(*heap);
    *heap = nullptr;
  }
  if (rc != 0) {
    // The fallback first reads the listing row's texts on demand, then copies them; fromTable
    // stays false.
    ReadListingRowTexts(row);
    texts.entry = row.entry_string;
    texts.exit = row.exit_string;
    texts.rank = row.rank;
    texts.conditions = row.conditions;
  }
  return texts;
}

bool ResultFormulasCompile(std::string_view entry, std::string_view exit) {
  // FreeEvalContext frees the context on every return; a context that cannot be made counts as not
  // compiling.
  std::unique_ptr<EvalContext, void (*)(EvalContext*)> context(CreateEvalContext(), FreeEvalContext);
  if (!context) return false;
  // Only a return of 1 counts as compiled, and because of && the exit is compiled only when the
  // entry passed.
  return EvaluateFormulaText(context.get(), entry, std::string(), 1, 0) == 1 &&
         EvaluateFormulaText(context.get(), exit, std::string(), 2, 0) == 1;
}

bool ResultFormulasCompile(const ListingRow& row) {
  if (!IsMultiSystemIdent(row.str_ident) && !IsOneClickArchiveIdent(row.str_ident)) {
    const ResultTexts texts = ReadResultTexts(row);
    return ResultFormulasCompile(texts.entry, texts.exit);
  }
  // The memos of a Multi-System or OneClick-archive result hold the lists of its member systems,
  // which do not compile as one formula: each member's entry and exit must compile instead. When
  // those memos cannot be read there is nothing to judge, and the command's own reading of them
  // reports the failure.
  bool failed = false;
  const std::vector<SystemListEntryPtr> systems = ReadResultSystems(row.ident, &failed);
  return failed || ResultFormulasCompile(systems);
}

bool ResultFormulasCompile(const std::vector<SystemListEntryPtr>& systems) {
  // An empty member list fails, so a combined result with no members is refused like one with a
  // bad formula.
  if (systems.empty()) return false;
  for (const SystemListEntryPtr& system : systems) {
    // The first member that does not compile ends the check.
    if (!ResultFormulasCompile(system->entry, system->exit)) return false;
  }
  return true;
}

std::string_view InvalidFormulaText(int item) {
  switch (item) {
    // The three strategy items share one text.
    case kMenuCreateStrategy:
    case kMenuOptimizationStrategy:
    case kMenuShiftedStrategy:
      return "The Entry and Exit Strings of the selected result contain one or more errors.  A Strategy cannot be "
             "created from this result.";
    case kMenuWalkForward:
      return "The Entry and Exit Strings of the selected result contain one or more errors.  A Walk-Forward "
             "Analysis cannot be created from this result.";
    case kMenuCreateChart:
      return "The Entry and Exit Strings of the selected result contain one or more errors.  A Chart cannot be "
             "created from this result.";
    case kMenuCreateTradingRule:
      return "The Entry and Exit Strings of the selected result contain one or more errors.  An AutoSearch Trading "
             "Rule cannot be created from this result.";
    case kMenuOptimizationRule:
      return "The Entry and Exit Strings of the selected result contain one or more errors.  A Trading Rule cannot "
             "be created from this result.";
    case kMenuCreateSignal:
      return "The Entry and Exit Strings of the selected result contain one or more errors.  A Signal cannot be "
             "created from this result.";
    case kMenuCreateMultiSystem:
      return "The Entry and Exit Strings of the selected result contain one or more errors.  A Multi-System cannot "
             "be created from this result.";
    default: return {};
  }
}

}  // namespace mv
