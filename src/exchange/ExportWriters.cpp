/*
 * Writes the records chosen in an export run into the record file, then packs that file and its
 * formula libraries into a zip. LoadExportLookups fills the context's reference maps first. Each
 * kind's writer then walks its table under the database lock and picks rows by the dialog's box
 * and filter set. It writes the references and dependencies a row needs before the row's own line,
 * and adds what it wrote to the counts text. The written-ident sets in the shared ExportContext
 * allow one line per ident per file, so writers can call one another for dependencies; for
 * example, results call the AutoSearch, multi-system, one-click and strategy writers.
 * WriteExportRecordFile runs the writers in a fixed order, with custom formulas after the writers
 * that add to customFormulaSet, and WriteExportZip packs the libraries WriteCustomFormulas
 * gathered.
 */
#include "exchange/ExportWriters.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "core/Files.h"
#include "core/Folders.h"
#include "core/Keywords.h"
#include "core/Strings.h"
#include "core/TrackedAlloc.h"
#include "db/DatabaseLock.h"
#include "db/RecordHelpers.h"
#include "db/RecordOps.h"
#include "db/SignalRecords.h"
#include "exchange/ExportRecords.h"
#include "formula/Compile.h"
#include "formula/EvalContext.h"
#include "formula/ParameterShifts.h"
#include "formula/StrategyTexts.h"

namespace mv {

namespace {

// Copies a fixed-size char field up to its first NUL, or all N bytes when it has none, so a full
// field without a terminator is not read past its array.
template <size_t N>
std::string Text(const char (&text)[N]) {
  return std::string(text, strnlen(text, N));
}

std::string Lower(std::string text) {
  // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Drops trailing spaces only; leading spaces and other whitespace stay, so "Abc  " becomes "Abc".
std::string TrimBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A zeroed record on the heap (several are too large for the stack).
template <typename Record>
std::unique_ptr<Record> NewRecord() {
  auto record = std::make_unique<Record>();
  // Clears every byte of the record, so its char arrays start as empty strings before the table
  // layer fills them.
  std::memset(static_cast<void*>(record.get()), 0, sizeof(Record));
  return record;
}

// Walks every row of the record's table in `folder` under the database lock, through a handle
// of its own; `visit` returns false to stop early.
template <typename Record, typename Visit>
void WalkTable(const ExportContext& context, const std::string& folder, Visit visit) {
  // The lock also covers the visits, so any writer a visitor calls runs inside this walk's lock.
  DatabaseLockGuard lock;
  TableHandle handle;
  // A folder that cannot be set means no rows: the visitor is never called.
  if (SetTableDirectory(&handle, folder) != 0) return;
  // Locals are destroyed in reverse order: the walk guard ends before the handle goes, and the
  // lock is released last.
  TableWalkGuard guard(&handle);
  // One record buffer is reused for every row; a visitor that keeps a row must copy it, as the
  // one-click and signal writers do.
  auto record = NewRecord<Record>();
  // The first select starts an ascending walk and each next select moves on; any nonzero code,
  // whether end of table or an error, ends the loop.
  for (int rc = cbselectfirstasc(context.owner, &handle, record.get(), nullptr, nullptr, nullptr); rc == 0;
       rc = cbselectnextasc(context.owner, &handle, record.get(), nullptr)) {
    if (!visit(*record)) break;
  }
}

// Reads SystemDb's folder on each call; every walk but the results walk uses it.
std::string SystemFolder() { return GetTableDirectory(&SystemDb); }

// With the user's choice, an indeterminate box takes only the rows of its filter set.
template <typename Key>
bool TakenByBox(ExportBox box, const std::set<Key>& filter, const Key& key) {
  // Any box other than Indeterminate returns true, Unchecked included. A Checked box takes ident 9
  // with an empty filter, while an Indeterminate one takes it only when 9 is in the filter.
  return box != ExportBox::Indeterminate || filter.count(key) != 0;
}

void AddToCount(std::string& counts, int offset, int64_t written) {
  // Reads the running count at the offset and stores the sum, so several calls for one kind (the
  // user's choice, then dependencies) add up instead of overwriting.
  SetExportCount(counts, offset, ReadExportCount(counts, offset) + written);
}

// The rank formula is the text after its order mark.
std::string RankFormula(const std::string& rank) { return rank.size() > 1 ? rank.substr(1) : std::string(); }

// Collects the custom formulas of a strategy's or signal system's four formula texts.
void CollectFromSetup(ExportContext& context, const std::string& entry, const std::string& exit,
                      const std::string& rank, const std::string& conditions, const std::string& variables) {
  // The entry formula compiles as mode 1 and the exit as mode 2; the rank and both order prices
  // compile as mode 3.
  CollectCustomFormulaNames(context, entry, variables, 1);
  CollectCustomFormulaNames(context, exit, variables, 2);
  if (rank.size() > 1) CollectCustomFormulaNames(context, RankFormula(rank), variables, 3);
  std::string entryPrice;
  std::string exitPrice;
  int32_t entryKind = 0;
  int32_t exitKind = 0;
  // Fills the entry and exit price formulas from the conditions text; empty prices add nothing,
  // since CollectCustomFormulaNames returns at once on empty text.
  ParseOrderTypes(conditions, entryPrice, exitPrice, entryKind, exitKind);
  CollectCustomFormulaNames(context, entryPrice, variables, 3);
  CollectCustomFormulaNames(context, exitPrice, variables, 3);
}

// A strategy that another record needs. Ident 0 names none: to WriteStrategies it would mean
// the user's own choice.
void WriteNeededStrategy(ExportContext& context, ExportStream& out, std::string& counts, int32_t ident) {
  // Zero and negative idents write nothing, so a dependency without a strategy never widens into
  // the user's whole choice.
  if (ident > 0) WriteStrategies(context, out, counts, ident);
}

bool ReadAutoSearchName(const ExportContext& context, int32_t ident, std::string& name) {
  // The name is cleared first, so ident 0, an unset folder or a failed chain lookup all leave it
  // empty along with the false result.
  name.clear();
  if (ident == 0) return false;
  DatabaseLockGuard lock;
  TableHandle handle;
  if (SetTableDirectory(&handle, SystemFolder()) != 0) return false;
  auto setup = NewRecord<AutoSearchSetup>();
  // The key goes into the zeroed record before cbchain, which fills the rest of the setup when the
  // ident is found.
  setup->grp_ident = ident;
  std::string error;
  if (cbchain(context.owner, &handle, setup.get(), nullptr, 1, &error) != 0) return false;
  name = Text(setup->grp_name);
  return true;
}

}  // namespace

// Must run before any writer, because the reference writers only find idents in these maps.
// emplace keeps the first row of an ident and ignores later duplicates. Always returns 0.
int LoadExportLookups(ExportContext& context) {
  const std::string folder = SystemFolder();
  WalkTable<DatabaseIdentity>(context, folder, [&](const DatabaseIdentity& d) {
    context.databases.emplace(d.dbidentity, d);
    return true;
  });
  WalkTable<SectorRecord>(context, folder, [&](const SectorRecord& s) {
    context.sectors.emplace(s.grp_ident, s);
    return true;
  });
  WalkTable<StrategyGroup>(context, folder, [&](const StrategyGroup& g) {
    context.strategyGroups.emplace(g.ident, g);
    return true;
  });
  WalkTable<TradingRuleGroup>(context, folder, [&](const TradingRuleGroup& g) {
    context.ruleGroups.emplace(g.ident, g);
    return true;
  });
  WalkTable<CustomColumn>(context, folder, [&](const CustomColumn& c) {
    context.customColumns.emplace(c.ident, c);
    return true;
  });
  return 0;
}

void WriteDatabaseRef(ExportContext& context, ExportStream& out, int32_t ident) {
  // The ident is marked handled before the lookup, so an ident missing from the map is tried once
  // and then skipped for the rest of the file.
  if (!context.databasesWritten.insert(ident).second) return;
  auto found = context.databases.find(ident);
  if (found != context.databases.end()) WriteDatabaseRefLine(out, found->second);
}

void WriteStrategyGroupRef(ExportContext& context, ExportStream& out, int32_t ident) {
  // Same pattern as WriteDatabaseRef, over the strategy-group map.
  if (!context.strategyGroupsWritten.insert(ident).second) return;
  auto found = context.strategyGroups.find(ident);
  if (found != context.strategyGroups.end()) WriteStrategyGroupRefLine(out, found->second);
}

void WriteRuleGroupRef(ExportContext& context, ExportStream& out, int32_t ident) {
  if (!context.ruleGroupsWritten.insert(ident).second) return;
  auto found = context.ruleGroups.find(ident);
  if (found != context.ruleGroups.end()) WriteRuleGroupRefLine(out, found->second);
}

void WriteSectorRef(ExportContext& context, ExportStream& out, int32_t ident) {
  // Same pattern; sector 0 is looked up like any other ident.
  if (!context.sectorsWritten.insert(ident).second) return;
  auto found = context.sectors.find(ident);
  if (found != context.sectors.end()) WriteSectorRefLine(out, found->second);
}

void WriteCustomColumnRef(ExportContext& context, ExportStream& out, int32_t ident) {
  if (!context.customColumnsWritten.insert(ident).second) return;
  auto found = context.customColumns.find(ident);
  if (found != context.customColumns.end()) WriteCustomColumnLine(out, found->second);
}

void CollectCustomFormulaNames(ExportContext& context, const std::string& formula, const std::string& variables,
                               int mode) {
  // Empty text, or a context that cannot be created, adds nothing.
  if (formula.empty()) return;
  EvalContext* c = CreateEvalContext();
  if (c == nullptr) return;
  LinkList used;
  // The compiler appends each called custom formula's name to `used` through this pointer. It is
  // detached before the context is freed, so the list outlives the context.
  c->usedCustomFormulas = &used;
  // Modes 1 and 3 both compile as string kind 1 and mode 2 as kind 2, while only mode 3 turns
  // calculation on; an order price (mode 3) compiles with kind 1 and calculation 1.
  const int32_t stringKind = mode == 1 ? 1 : mode == 2 ? 2 : 1;
  const int32_t calculation = mode == 3 ? 1 : 0;
  ConditionNode* root = nullptr;
  // The message of a failure is in `error`.
  (void)CompileFormulaText(c, formula, variables, stringKind, calculation, 1, &root);
  c->usedCustomFormulas = nullptr;
  FreeEvalContext(c);
  // The list is read whatever the compile returned, so names found before a compile error still
  // count.
  for (void* block = LinkListFirst(used); block != nullptr; block = LinkListNext(used)) {
    // Lower-casing makes the set case-insensitive; WriteCustomFormulas compares trimmed,
    // lower-cased record names against it.
    const std::string name = Lower(static_cast<const char*>(block));
    // The flag is raised only for a name new to the set while the box is not Checked; with
    // Checked, every formula is written anyway.
    if (context.customFormulaSet.insert(name).second && context.boxes.customFormulas != ExportBox::Checked) {
      context.customFormulaFlag = 1;
    }
  }
  // The blocks are released only after every name has been copied into the set.
  LinkListClear(used);
}

bool CustomFormulaFileFound(const std::string& libraryName) {
  std::string path;
  // The name must resolve through LocateDataFile and then be a regular file. A directory gives
  // false, and so does a filesystem error, which the error_code overload reports instead of
  // throwing.
  if (LocateDataFile(libraryName, path) != 0) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

int WriteStrategies(ExportContext& context, ExportStream& out, std::string& counts, int32_t requested) {
  // Negative requests write nothing, and a nonzero request already written returns at once without
  // touching the counts.
  if (requested < 0 || (requested != 0 && context.strategiesWritten.count(requested) != 0)) return 0;
  int64_t written = 0;
  WalkTable<StrategySetup>(context, SystemFolder(), [&](const StrategySetup& s) {
    // Rows with a negative ident are never written. Under a single-ident request, the other rows
    // are passed over until the walk reaches that ident.
    if (s.ident < 0 || (requested != 0 && s.ident != requested)) return true;
    // Returning requested == 0 keeps the user's-choice walk going but stops a single-ident request
    // at its row.
    if (std::strncmp(s.name, "TM: ", 4) == 0) return requested == 0;  // never exported
    if (requested == 0 && !TakenByBox(context.boxes.strategies, context.strategyFilter, s.ident)) return true;
    if (context.strategiesWritten.count(s.ident) != 0) return requested == 0;
    // Formulas are collected before the line goes out, so customFormulaSet holds them by the time
    // WriteCustomFormulas runs.
    CollectFromSetup(context, Text(s.entry_str), Text(s.exit_str), Text(s.rank), Text(s.conditions),
                     Text(s.variables));
    // Group and database references precede the strategy line.
    for (int32_t group : s.stg) WriteStrategyGroupRef(context, out, group);
    WriteDatabaseRef(context, out, s.src_ctr);
    WriteStrategyLine(out, s);
    context.strategiesWritten.insert(s.ident);
    ++written;
    return requested == 0;
  });
  // A single-ident request that wrote nothing leaves the counts alone, while the user's-choice
  // pass always stores its count, 0 included.
  if (written > 0 || requested == 0) AddToCount(counts, COUNT_STRATEGIES, written);
  return 0;
}

int WriteTradingRules(ExportContext& context, ExportStream& out, std::string& counts,
                      const std::set<int32_t>* restrict) {
  int64_t written = 0;
  WalkTable<TradingRule>(context, SystemFolder(), [&](const TradingRule& r) {
    // With `restrict`, only the listed idents pass and the box is ignored; without it, the box and
    // ruleFilter decide.
    if (restrict != nullptr && restrict->count(r.ident) == 0) return true;
    if (context.rulesWritten.count(r.ident) != 0) return true;
    if (restrict == nullptr && !TakenByBox(context.boxes.tradingRules, context.ruleFilter, r.ident)) return true;
    for (int32_t group : r.cgr) WriteRuleGroupRef(context, out, group);
    WriteDatabaseRef(context, out, r.src_ctr);
    WriteTradingRuleLine(out, r);
    context.rulesWritten.insert(r.ident);
    ++written;
    return true;
  });
  // Always adds, even 0, so the AutoSearch-driven pass and the user's pass sum into one count.
  AddToCount(counts, COUNT_TRADING_RULES, written);
  return 0;
}

int WriteAutoSearchSetups(ExportContext& context, ExportStream& out, std::string& counts, int32_t requested) {
  if (requested != 0 && context.autoSearchWritten.count(requested) != 0) return 0;
  // candidate is 1 only when the rule filter is empty. Then the chosen setups' rules are written
  // too, and each setup line gets 1 as its last argument.
  const int candidate = context.ruleFilter.empty() ? 1 : 0;
  const ExportBox box = context.boxes.autoSearch;
  auto chosen = [&](int32_t ident) { return TakenByBox(box, context.autoSearchFilter, ident); };
  int64_t written = 0;
  WalkTable<AutoSearchSetup>(context, SystemFolder(), [&](const AutoSearchSetup& a) {
    // A request matches on its ident alone, whatever the box; the user's pass takes rows by the
    // AutoSearch box and filter.
    if (requested != 0 ? a.grp_ident != requested : !chosen(a.grp_ident)) return true;
    if (context.autoSearchWritten.count(a.grp_ident) != 0) return requested == 0;
    WriteDatabaseRef(context, out, a.src_ctr);
    // A setup written because a result needs it gets the _NEEDED line kind and never the candidate
    // mark.
    WriteAutoSearchLine(out, requested != 0 ? EXPORT_AUTOSEARCH_NEEDED : EXPORT_AUTOSEARCH, a,
                        requested == 0 && candidate == 1 ? 1 : 0);
    context.autoSearchWritten.insert(a.grp_ident);
    ++written;
    return requested == 0;
  });
  if (requested == 0) {
    if (candidate == 1) {
      // Rules are gathered first and written after this link walk has ended.
      std::set<int32_t> rules;
      WalkTable<AutoSearchRuleLink>(context, SystemFolder(), [&](const AutoSearchRuleLink& l) {
        if (chosen(l.grp_ident)) rules.insert(l.com_ident);
        return true;
      });
      // Rules the trading-rule pass already wrote are skipped inside, because rulesWritten is
      // shared between the two.
      WriteTradingRules(context, out, counts, &rules);
    }
    // The links of the chosen setups to the rules the file holds.
    WalkTable<AutoSearchRuleLink>(context, SystemFolder(), [&](const AutoSearchRuleLink& l) {
      if (chosen(l.grp_ident) && context.rulesWritten.count(l.com_ident) != 0) WriteAutoSearchLinkLine(out, l);
      return true;
    });
  }
  if (written > 0 || requested == 0) AddToCount(counts, COUNT_AUTOSEARCH, written);
  return 0;
}

int WriteMultiSystems(ExportContext& context, ExportStream& out, std::string& counts, int32_t requested) {
  if (requested != 0 && context.multiSystemsWritten.count(requested) != 0) return 0;
  const ExportBox box = context.boxes.multiSystems;
  int64_t written = 0;
  WalkTable<MultiSystemSetup>(context, SystemFolder(), [&](const MultiSystemSetup& m) {
    // Names starting with "TM: " are skipped in both modes, even when requested by ident.
    if (std::strncmp(m.name, "TM: ", 4) == 0) return true;
    if (requested != 0 ? m.ident != requested : !TakenByBox(box, context.multiSystemFilter, m.ident)) return true;
    if (context.multiSystemsWritten.count(m.ident) != 0) return true;
    WriteMultiSystemLine(out, requested != 0 ? EXPORT_MULTI_SYSTEM_NEEDED : EXPORT_MULTI_SYSTEM, m);
    context.multiSystemsWritten.insert(m.ident);
    ++written;
    return true;
  });
  // The members go by their setup's ident alone.
  std::vector<MultiSystemMember> members;
  // Members are gathered and written only after the walk ends, because writing them calls
  // WriteStrategies, which opens its own walk.
  WalkTable<MultiSystemMember>(context, SystemFolder(), [&](const MultiSystemMember& m) {
    // Members match on the setup's ident alone, whether or not this call wrote the setup line
    // itself.
    if (requested != 0 ? m.ident == requested : TakenByBox(box, context.multiSystemFilter, m.ident)) {
      members.push_back(m);
    }
    return true;
  });
  for (const MultiSystemMember& m : members) {
    // The member's strategy and sector precede the member line.
    WriteNeededStrategy(context, out, counts, m.str_ident);
    WriteSectorRef(context, out, m.pgp_ident);
    WriteMultiSystemMemberLine(out, m);
  }
  if (written > 0 || requested == 0) AddToCount(counts, COUNT_MULTI_SYSTEMS, written);
  return 0;
}

int WriteOneClickSetups(ExportContext& context, ExportStream& out, std::string& counts, int32_t requested) {
  if (requested != 0 && context.oneClickWritten.count(requested) != 0) return 0;
  // Every field row is read once into memory and matched to each setup by ident below.
  std::vector<OneClickField> fields;
  WalkTable<OneClickField>(context, SystemFolder(), [&](const OneClickField& f) {
    fields.push_back(f);
    return true;
  });
  std::vector<std::unique_ptr<OneClickSetup>> setups;
  WalkTable<OneClickSetup>(context, SystemFolder(), [&](const OneClickSetup& o) {
    // A single request stops the walk at its row. Taken rows are copied to the heap because the
    // walk reuses its buffer.
    if (requested != 0 ? o.ident != requested : !TakenByBox(context.boxes.oneClick, context.oneClickFilter, o.ident)) {
      return true;
    }
    auto copy = NewRecord<OneClickSetup>();
    *copy = o;
    setups.push_back(std::move(copy));
    return requested == 0;
  });
  int64_t written = 0;
  for (const auto& o : setups) {
    // The written set is checked after the walk, so a setup that an earlier request already wrote
    // is skipped here.
    if (context.oneClickWritten.count(o->ident) != 0) continue;
    for (const AltEvaluation& alt : o->alt) WriteSectorRef(context, out, alt.pgp);
    for (const OneClickField& f : fields) {
      if (f.ident == o->ident) WriteOneClickFieldLine(out, f);
    }
    std::string first;
    std::string second;
    // Each AutoSearch ident is looked up by name; ident 0 or a failed lookup gives an empty name.
    ReadAutoSearchName(context, o->autosearch, first);
    ReadAutoSearchName(context, o->autoopt2, second);
    WriteOneClickLine(out, *o, first, second);
    context.oneClickWritten.insert(o->ident);
    ++written;
  }
  if (written > 0 || requested == 0) AddToCount(counts, COUNT_ONECLICK, written);
  return 0;
}

int WriteSignalSetups(ExportContext& context, ExportStream& out, std::string& counts) {
  // Setups are copied out first. Each one then takes a full walk of the signal-system table to
  // find its systems, so the work grows with setups times systems.
  std::vector<std::unique_ptr<SignalSetup>> signals;
  WalkTable<SignalSetup>(context, SystemFolder(), [&](const SignalSetup& s) {
    if (!TakenByBox(context.boxes.signals, context.signalFilter, s.ident)) return true;
    if (context.signalsWritten.count(s.ident) != 0) return true;
    auto copy = NewRecord<SignalSetup>();
    *copy = s;
    signals.push_back(std::move(copy));
    return true;
  });
  int64_t written = 0;
  for (const auto& s : signals) {
    WalkTable<SignalSystem>(context, SystemFolder(), [&](const SignalSystem& system) {
      if (system.sig_ident != s->ident) return true;
      WriteSectorRef(context, out, system.pgp_ident);
      // Signal systems carry no variables text, so an empty one is passed.
      CollectFromSetup(context, Text(system.entry_str), Text(system.exit_str), Text(system.rank), Text(system.cond),
                       std::string());
      WriteSignalSystemLine(out, system);
      return true;
    });
    // The systems' lines and sectors precede their signal's line.
    WriteSignalLine(out, *s);
    context.signalsWritten.insert(s->ident);
    ++written;
  }
  AddToCount(counts, COUNT_SIGNALS, written);
  return 0;
}

int WriteResults(ExportContext& context, ExportStream& out, std::string& counts) {
  // Results come from ResultsDb's folder, not the system folder.
  const std::string folder = GetTableDirectory(&ResultsDb);
  int64_t written = 0;
  WalkTable<CombinationResult>(context, folder, [&](const CombinationResult& row) {
    // A selection filters only when the Results box is Indeterminate; with Checked, or with no
    // selection, every row passes.
    if (context.resultsSelection != nullptr && context.boxes.results == ExportBox::Indeterminate &&
        context.resultsSelection->count(row.ident) == 0) {
      return true;
    }
    const int32_t s = row.str_ident;
    // Rows that IsDynamicSystemIdent accepts are skipped before anything is written or counted.
    if (IsDynamicSystemIdent(s)) return true;
    WriteDatabaseRef(context, out, row.src_ctr);
    WriteDatabaseRef(context, out, row.crt_ident);
    // str_ident picks the setup kind by range. Negative means an AutoSearch setup (-7 gives 7),
    // and 1000001 to 2000000 a multi-system (1000005 gives 5). 2000001 to 3000000 and above
    // 4000000 mean one-click setups (4000003 gives 3), and any other positive ident a strategy.
    const bool multi = s >= 1000001 && s <= 2000000;
    const bool archive = s > 4000000;
    if (s < 0) {
      WriteAutoSearchSetups(context, out, counts, -s);
    } else if (s == 0) {
      // No setup: ident 0 would stand for the user's own choice of AutoSearch setups.
    } else if (multi) {
      WriteMultiSystems(context, out, counts, s - 1000000);
    } else if (s >= 2000001 && s <= 3000000) {
      WriteOneClickSetups(context, out, counts, s - 2000000);
    } else if (archive) {
      WriteOneClickSetups(context, out, counts, s - 4000000);
    } else {
      WriteNeededStrategy(context, out, counts, s);
    }
    WriteSectorRef(context, out, row.pgp_ident);

    if (multi || archive) {
      // Multi-system and archive rows keep their texts in memos, read into a fresh record keyed by
      // the row's ident.
      auto full = NewRecord<CombinationResult>();
      full->ident = row.ident;
      TableHandle handle;
      // If setting the folder fails, the memo read is skipped and the error path below is taken.
      int failed = SetTableDirectory(&handle, folder);
      if (failed == 0) failed = ReadResultMemos(&handle, full.get(), 0);
      // Frees each memo text and nulls its pointer; it runs on both the failure and the success
      // path.
      auto freeTexts = [&] {
        for (char** text : {&full->entryText, &full->exitText, &full->rankText, &full->conditionsText}) {
          FreeTracked(*text);
          *text = nullptr;
        }
      };
      if (failed != 0) {
        freeTexts();
        // snprintf truncates a message longer than 160 bytes rather than overrunning the buffer.
        char message[160];
        std::snprintf(message, sizeof message,
                      "Unable to locate multi-system result %d for export.  This combination will be excluded.",
                      row.ident);
        ShowMessageBox(context.owner, message, "Load Error", MB_OK | MB_ICONWARNING);
        // The row is skipped and not counted, but the references and setups written above it stay
        // in the file.
        return true;
      }
      // The texts are copied into strings before freeTexts releases the heap copies.
      auto textOf = [](const char* heap) { return heap != nullptr ? std::string(heap) : std::string(); };
      const std::string entry = textOf(full->entryText);
      const std::string exit = textOf(full->exitText);
      const std::string rank = textOf(full->rankText);
      const std::string conditions = textOf(full->conditionsText);
      freeTexts();
      // Members: "strategy,sector,..." in the odd fields of the VT-separated entry text.
      if (!entry.empty()) {
        // The first character is dropped before splitting. The tail "12,3<VT>x<VT>14,5" gives
        // fields 0 and 2, "12,3" and "14,5": strategies 12 and 14, sectors 3 and 5.
        const std::string members = entry.substr(1);
        size_t start = 0;
        // When no VT remains, end is the size and start becomes size + 1, which ends the loop; an
        // empty tail still yields one empty field.
        for (int index = 0; start <= members.size(); ++index) {
          size_t end = members.find('\x0B', start);
          if (end == std::string::npos) end = members.size();
          if (index % 2 == 0) {
            const std::string field = members.substr(start, end - start);
            // The cursor starts at -1 for each field; the first call reads the strategy and the
            // second the sector.
            FieldCursor inner = -1;
            std::string strategy;
            std::string sector;
            NextField(field, strategy, inner, ',');
            NextField(field, sector, inner, ',');
            // Text that is not a number parses to 0, which writes no strategy.
            WriteNeededStrategy(context, out, counts, static_cast<int32_t>(std::strtol(strategy.c_str(), nullptr, 10)));
            WriteSectorRef(context, out, static_cast<int32_t>(std::strtol(sector.c_str(), nullptr, 10)));
          }
          start = end + 1;
        }
      }
      WriteResultLine(out, row, ResultTexts{entry, exit, rank, conditions});
    } else {
      std::string entry = Text(row.entry_string);
      std::string exit = Text(row.exit_string);
      // Rule-list texts are built in place from the stored entry and exit strings; rank and
      // conditions go out as stored.
      BuildRuleListText(entry);
      BuildRuleListText(exit);
      WriteResultLine(out, row, ResultTexts{entry, exit, Text(row.rank), Text(row.conditions)});
    }
    ++written;
    return true;
  });
  // Stores the count rather than adding to it.
  SetExportCount(counts, COUNT_RESULTS, written);
  return 0;
}

int WriteCustomFormulas(ExportContext& context, ExportStream& out, std::string& counts,
                        std::vector<std::string>& libraries) {
  int64_t written = 0;
  WalkTable<CustomFormulaRecord>(context, SystemFolder(), [&](const CustomFormulaRecord& f) {
    // With the box not Checked, a record is written only when its trimmed, lower-cased name is in
    // the set, so "MyAvg   " matches the collected "myavg".
    if (context.boxes.customFormulas != ExportBox::Checked &&
        context.customFormulaSet.count(Lower(TrimBlanks(Text(f.name)))) == 0) {
      return true;
    }
    WriteCustomFormulaLine(out, f);
    ++written;
    const std::string library = TrimBlanks(Text(f.dll));
    // Only type 0 records whose library name resolves to a file add to `libraries`.
    if (f.type == 0 && !library.empty() && CustomFormulaFileFound(library)) {
      std::string padded = library;
      // Names shorter than 35 characters are padded with blanks; longer ones are kept whole.
      if (padded.size() < 35) padded.resize(35, ' ');
      // A binary search keeps the vector sorted and unique: a padded name already present is not
      // inserted again.
      auto at = std::lower_bound(libraries.begin(), libraries.end(), padded);
      if (at == libraries.end() || *at != padded) libraries.insert(at, padded);
    }
    return true;
  });
  SetExportCount(counts, COUNT_CUSTOM_FORMULAS, written);
  return 0;
}

int WriteCharts(ExportContext& context, ExportStream& out, std::string& counts) {
  int64_t written = 0;
  WalkTable<ChartRecord>(context, SystemFolder(), [&](const ChartRecord& c) {
    // Charts match by name, so their filter holds names rather than idents.
    if (!TakenByBox(context.boxes.charts, context.chartFilter, Text(c.name))) return true;
    WriteChartLine(out, c);
    ++written;
    return true;
  });
  SetExportCount(counts, COUNT_CHARTS, written);
  return 0;
}

int WriteScreenerSetups(ExportContext& context, ExportStream& out, std::string& counts) {
  int64_t written = 0;
  WalkTable<ScreenerSetup>(context, SystemFolder(), [&](const ScreenerSetup& s) {
    if (!TakenByBox(context.boxes.screeners, context.screenerFilter, Text(s.name))) return true;
    // A sector of 0 or less is not referenced.
    if (s.pgp_ident > 0) WriteSectorRef(context, out, s.pgp_ident);
    WriteScreenerLine(out, s);
    ++written;
    return true;
  });
  SetExportCount(counts, COUNT_SCREENERS, written);
  return 0;
}

namespace {

// Type 1 picks the analysis box, filter and count, and any other type the listing ones; only rows
// of the same type are taken.
int WriteViews(ExportContext& context, ExportStream& out, std::string& counts, int32_t type) {
  const bool analysis = type == 1;
  const ExportBox box = analysis ? context.boxes.analysisViews : context.boxes.listingViews;
  const std::set<std::string>& filter = analysis ? context.analysisViewFilter : context.listingViewFilter;
  int64_t written = 0;
  WalkTable<ResultView>(context, SystemFolder(), [&](const ResultView& v) {
    if (v.type != type || !TakenByBox(box, filter, Text(v.name))) return true;
    if (analysis) {
      const std::string fields = Text(v.fields);
      FieldCursor cursor = -1;
      std::string column;
      // Analysis views list their columns comma-separated. A number above 5000 refers to a custom
      // column, so 5012 writes custom column 12 before the view.
      while (NextField(fields, column, cursor, ',') == 0) {
        const long number = std::strtol(column.c_str(), nullptr, 10);
        if (number > 5000) WriteCustomColumnRef(context, out, static_cast<int32_t>(number - 5000));
      }
    }
    WriteViewLine(out, v);
    ++written;
    return true;
  });
  SetExportCount(counts, analysis ? COUNT_ANALYSIS_VIEWS : COUNT_LISTING_VIEWS, written);
  return 0;
}

}  // namespace

int WriteResultsListingViews(ExportContext& context, ExportStream& out, std::string& counts) {
  return WriteViews(context, out, counts, 0);
}

int WriteAnalysisViews(ExportContext& context, ExportStream& out, std::string& counts) {
  return WriteViews(context, out, counts, 1);
}

int WriteExportRecordFile(ExportContext& context, const std::string& path, const std::string& databaseName,
                          const LocalTime& utc, std::vector<std::string>& libraries, std::string& error) {
  // Binary mode writes the bytes unchanged.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = "Unable to create file " + path + ".";
    return 1;
  }
  ExportStream out(file);
  // The counts text starts blank and gathers each writer's figures until it is patched into the
  // file after closing.
  std::string counts = BlankExportCounts();
  WriteExportHeader(out, databaseName, utc);
  const ExportChoices& boxes = context.boxes;
  // Indeterminate counts as on; the writers then apply the filter sets.
  auto on = [](ExportBox box) { return box != ExportBox::Unchecked; };
  // The writers' return values are not checked; write errors surface through out.Failed() below.
  if (on(boxes.strategies)) WriteStrategies(context, out, counts, 0);
  if (on(boxes.tradingRules)) WriteTradingRules(context, out, counts, nullptr);
  if (on(boxes.autoSearch)) WriteAutoSearchSetups(context, out, counts, 0);
  if (on(boxes.multiSystems)) WriteMultiSystems(context, out, counts, 0);
  if (on(boxes.oneClick)) WriteOneClickSetups(context, out, counts, 0);
  if (on(boxes.signals)) WriteSignalSetups(context, out, counts);
  if (on(boxes.results)) WriteResults(context, out, counts);
  // Custom formulas go out when the box is checked, or when earlier writers collected any names,
  // even with the box unchecked.
  if (boxes.customFormulas == ExportBox::Checked || !context.customFormulaSet.empty()) {
    WriteCustomFormulas(context, out, counts, libraries);
  }
  if (on(boxes.charts)) WriteCharts(context, out, counts);
  if (on(boxes.screeners)) WriteScreenerSetups(context, out, counts);
  if (on(boxes.listingViews)) WriteResultsListingViews(context, out, counts);
  if (on(boxes.analysisViews)) WriteAnalysisViews(context, out, counts);
  // The stream's failure state is read before the file is closed.
  const bool failed = out.Failed();
  // The counts are the import dialog's figures: a file left with blank counts is not the
  // export that was asked for.
  if (std::fclose(file) != 0 || failed || PatchExportCounts(path, counts) != 0) {
    // Patching runs only after a successful close of a stream that has not failed; any of the
    // three failing gives the same message.
    error = "Unable to write to file " + path + ".";
    return 1;
  }
  return 0;
}

int WriteExportZip(ZipWriter& writer, const std::string& zipPath, const std::string& recordFile,
                   const std::vector<std::string>& libraries, std::string& error) {
  // A failed Create returns 1 with the writer's own error text.
  if (writer.Create(zipPath, error) != 0) return 1;
  if (writer.AddFile(recordFile, "Morvelandium.dat", error) != 0) {
    // The archive is cancelled and closed, and the close error is dropped, so `error` keeps the
    // AddFile text.
    writer.Cancel();
    std::string ignored;
    writer.Close(ignored);
    return 1;
  }
  for (const std::string& padded : libraries) {
    // Only a bare file name: a stored name never reaches outside the data and program folders.
    std::string name = TrimBlanks(padded);
    // Everything up to the last slash or backslash is cut, so "sub/x.dll" becomes "x.dll".
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") continue;
    std::string path;
    // A library that no longer resolves is left out without failing the zip.
    if (LocateDataFile(name, path) != 0) continue;
    if (writer.AddFile(path, name, error) != 0) {
      writer.Cancel();
      std::string ignored;
      writer.Close(ignored);
      return 1;
    }
  }
  // On success the archive is closed with the backup comment, and that result is returned.
  return writer.CloseWithBackupComment(error);
}

}  // namespace mv
