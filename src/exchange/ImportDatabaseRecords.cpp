// The routine of each record kind of the import, in its three modes: list (the item's key into
// its item table), mark (the keys of what a selected item needs into the selection set) and
// import (the record written with a local ident and its references translated).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "core/AppState.h"
#include "core/EventSink.h"
#include "core/Files.h"
#include "core/FixedText.h"
#include "core/Keywords.h"
#include "core/Strings.h"
#include "db/CacheLoaders.h"
#include "db/LocalHandle.h"
#include "db/RecordHelpers.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "exchange/ExportRecords.h"
#include "exchange/ImportDatabase.h"
#include "exchange/ImportedRows.h"
#include "run/ResultsLoop.h"
#include "setups/Groups.h"
#include "setups/Strategies.h"
#include "shell/SystemValues.h"

namespace mv {

namespace {

// Identity counters of the system database that the import draws new idents from.
constexpr int32_t COUNTER_TRADING_RULE = 21;
constexpr int32_t COUNTER_TRADING_RULE_REVISION = 22;
constexpr int32_t COUNTER_STRATEGY_REVISION = 20;
constexpr int32_t COUNTER_AUTOSEARCH = 23;
constexpr int32_t COUNTER_ONECLICK = 212;
constexpr int32_t COUNTER_SIGNAL = 44;
constexpr int32_t COUNTER_CUSTOM_COLUMN = 383;

template <typename Record>
std::unique_ptr<Record> Blank() {
  auto record = std::make_unique<Record>();
  // Every byte is zeroed, fixed-width texts and padding included, so a probe carries only what is
  // copied into it afterwards and a record read from a line starts from zeros.
  std::memset(static_cast<void*>(record.get()), 0, sizeof(Record));
  return record;
}

template <size_t N>
std::string Name(const char (&field)[N]) {
  // Trailing blanks are trimmed, so a name padded to its field's width compares equal to the same
  // name typed without padding.
  return TrimBlanksRight(FixedText(field));
}

template <size_t N>
bool SameText(const char (&a)[N], const char (&b)[N]) {
  // Compares the whole fixed-width texts as FixedText gives them, trailing blanks included.
  return FixedText(a) == FixedText(b);
}

// The ident maps are keyed by this decimal text of the ident as written in the file.
std::string Id(int32_t ident) { return std::to_string(ident); }

void Log(const char* format, const std::string& name) {
  char text[512];
  // snprintf cuts texts longer than 511 characters.
  std::snprintf(text, sizeof text, format, name.c_str());
  LogEvent(1, text);
}

// The result of a table write, counted when it failed (the table layer has shown why): the
// import then reports that it did not go in whole.
int Written(ImportContext& c, int rc) {
  if (rc != 0) ++c.failedWrites;
  return rc;
}

void AddKey(ImportContext& c, const std::string& key) { c.selection.insert(key); }
bool HasKey(const ImportContext& c, const std::string& key) { return c.selection.count(key) != 0; }

// The list step of a main kind: true when the routine has done its work.
bool Listed(ImportContext& c, int32_t kind, const std::string& key) {
  // Outside list mode this does nothing and returns false, letting the routine go on to mark or
  // import.
  if (c.listMode == 0) return false;
  // Needed kinds are filed under their main kind, so both lines of one setup give a single item.
  if (kind == EXPORT_AUTOSEARCH_NEEDED) kind = EXPORT_AUTOSEARCH;
  if (kind == EXPORT_MULTI_SYSTEM_NEEDED) kind = EXPORT_MULTI_SYSTEM;
  // emplace leaves an existing key untouched, so a name listed twice keeps its first flag.
  c.items[static_cast<size_t>(kind)].emplace(key, "1");
  return true;
}

// The texts "~" and "^" of an older writer's line breaks become CR and LF; then the two marker
// strings become "^" and "~".
std::string ConvertOldLineBreaks(std::string text) {
  // The characters are converted first because the marker replacements below produce "^" and "~",
  // which a later character pass would turn into line breaks.
  for (char& ch : text) {
    if (ch == '~') ch = '\r';
    else if (ch == '^') ch = '\n';
  }
  strmacro(text, "$%(@!*&#", "^");
  strmacro(text, "%)**@&$(", "~");
  return text;
}

// Walks every row of the record's table in the system database, collecting those `pick` takes.
template <typename Record, typename Pick>
std::vector<std::unique_ptr<Record>> CollectRows(TableHandle* handle, Pick pick) {
  std::vector<std::unique_ptr<Record>> rows;
  // The guard spans the whole walk. The walk reuses one buffer, so each match is copied into its
  // own zeroed record.
  TableWalkGuard guard(handle);
  auto row = Blank<Record>();
  for (int rc = cbselectfirstasc(nullptr, handle, row.get(), nullptr, nullptr, nullptr); rc == 0;
       rc = cbselectnextasc(nullptr, handle, row.get(), nullptr)) {
    if (pick(*row)) {
      auto copy = Blank<Record>();
      *copy = *row;
      rows.push_back(std::move(copy));
    }
  }
  return rows;
}

const char* RuleLogText(int32_t type, bool replaced) {
  static const char* const kNew[] = {
      "Imported new Primary Trading Rule: %s", "Imported new Supporting Entry Trading Rule: %s",
      "Imported new Supporting Exit Trading Rule: %s", "Imported new Supporting Entry and Exit Trading Rule: %s"};
  static const char* const kReplaced[] = {
      "Import replaced Primary Trading Rule: %s", "Import replaced Supporting Entry Trading Rule: %s",
      "Import replaced Supporting Exit Trading Rule: %s", "Import replaced Supporting Entry and Exit Trading Rule: %s"};
  // A type outside 0 to 3 uses the Primary Trading Rule text.
  const int index = type >= 0 && type <= 3 ? type : 0;
  return replaced ? kReplaced[index] : kNew[index];
}

// ---- Reference kinds ----

void ImportDatabaseRef(ImportContext& c, const ExportLine& line) {
  // Reference lines act only in the import pass, and only when a marking pass put their key into
  // the selection set.
  if (c.listMode || c.markMode) return;
  DatabaseIdentity d{};
  ReadDatabaseRefLine(line, d);
  const std::string old = Id(d.dbidentity);
  // The first line for an old ident decides its local ident; later lines for the same ident are
  // ignored.
  if (c.databases.count(old) != 0 || !HasKey(c, ImportSelectionKey(EXPORT_DATABASE_REF, d.dbidentity))) return;
  c.databases[old] = GetDatabaseIdentity(Name(d.dbname), d.dbrandom);
}

void ImportRuleGroupRef(ImportContext& c, const ExportLine& line) {
  if (c.listMode || c.markMode) return;
  TradingRuleGroup g{};
  ReadRuleGroupRefLine(line, g);
  const std::string old = Id(g.ident);
  if (c.ruleGroups.count(old) != 0 || !HasKey(c, ImportSelectionKey(EXPORT_RULE_GROUP_REF, g.ident))) return;
  c.ruleGroups[old] = FindOrAddTradingRuleGroup(c.owner, Name(g.name), CurrentDatabaseIdentity.load(), 0);
}

void ImportStrategyGroupRef(ImportContext& c, const ExportLine& line) {
  if (c.listMode || c.markMode) return;
  StrategyGroup g{};
  ReadStrategyGroupRefLine(line, g);
  const std::string old = Id(g.ident);
  if (c.strategyGroups.count(old) != 0 || !HasKey(c, ImportSelectionKey(EXPORT_STRATEGY_GROUP_REF, g.ident))) return;
  c.strategyGroups[old] = GetOrCreateStrategyGroup(c.owner, Name(g.name), CurrentDatabaseIdentity.load(), 0);
}

void ImportSectorRef(ImportContext& c, const ExportLine& line) {
  if (c.listMode || c.markMode) return;
  SectorRecord s{};
  ReadSectorRefLine(line, s);
  const std::string old = Id(s.grp_ident);
  if (c.sectors.count(old) != 0 || !HasKey(c, ImportSelectionKey(EXPORT_SECTOR_REF, s.grp_ident))) return;
  LockedLocalHandle local(&SystemDb);
  SectorRecord existing{};
  CopyFixedText(existing.grp_name, Name(s.grp_name));
  // A sector of the same name already here takes the old ident, and no new sector is made.
  if (cbchain(c.owner, local.get(), &existing, nullptr, 0, nullptr) == 0) {
    c.sectors[old] = existing.grp_ident;
    return;
  }
  SectorRecord added{};
  CopyFixedText(added.grp_name, Name(s.grp_name));
  // A new sector draws the next counter value. When that value is not positive or the insert
  // fails, the old ident stays unmapped.
  added.grp_ident = NextIdent(c.owner, COUNTER_SECTOR, &SystemDb);
  added.src_ctr = CurrentDatabaseIdentity.load();
  if (added.grp_ident > 0 && Written(c, cbinsert(c.owner, local.get(), &added, nullptr)) == 0) {
    c.sectors[old] = added.grp_ident;
  }
}

void ImportCustomColumn(ImportContext& c, const ExportLine& line) {
  if (c.listMode || c.markMode) return;
  auto column = Blank<CustomColumn>();
  ReadCustomColumnLine(line, *column);
  const std::string old = Id(column->ident);
  if (!HasKey(c, ImportSelectionKey(EXPORT_CUSTOM_COLUMN_REF, column->ident))) return;
  // The map check skips a second line for the same column, but the column cache is reloaded on
  // every selected line.
  if (c.customColumns.count(old) == 0) {
    const std::string name = Name(column->name);
    LockedLocalHandle local(&SystemDb);
    auto existing = Blank<CustomColumn>();
    CopyFixedText(existing->name, name);
    // With no column of that name, the file's column gets a fresh ident and is inserted. Otherwise
    // the existing ident is used, and with replace the file's column is written over it.
    if (cbchain(c.owner, local.get(), existing.get(), nullptr, 1, nullptr) != 0) {
      column->ident = NextIdent(c.owner, COUNTER_CUSTOM_COLUMN, &SystemDb);
      if (column->ident > 0 && Written(c, cbinsert(c.owner, local.get(), column.get(), nullptr)) == 0) {
        c.customColumns[old] = column->ident;
        Log("Imported new Custom Column: %s", name);
      }
    } else {
      c.customColumns[old] = existing->ident;
      if (c.replace) {
        column->ident = existing->ident;
        if (Written(c, cbupdate(c.owner, local.get(), column.get(), nullptr, 0, nullptr)) == 0) {
          Log("Import replaced Custom Column: %s", name);
        }
      }
    }
  }
  LoadCustomColumnCache();
}

// ---- Setups of the strategy family ----

void ImportTradingRule(ImportContext& c, const ExportLine& line) {
  auto r = Blank<TradingRule>();
  ReadTradingRuleLine(line, *r);
  const std::string name = Name(r->name);
  // Rules are listed and selected by trimmed name. No other routine marks a rule, so only its own
  // flag brings it in.
  if (Listed(c, EXPORT_TRADING_RULE, name) || !ImportItemSelected(c, EXPORT_TRADING_RULE, name)) return;
  if (c.markMode) {
    // Each nonzero group and the source database are marked, so their reference lines are imported
    // in the import pass.
    for (int32_t g : r->cgr) {
      if (g != 0) AddKey(c, ImportSelectionKey(EXPORT_RULE_GROUP_REF, g));
    }
    if (r->src_ctr != 0) AddKey(c, ImportSelectionKey(EXPORT_DATABASE_REF, r->src_ctr));
    return;
  }
  const std::string old = Id(r->ident);
  // Group and database idents are translated now, because their reference lines come earlier in
  // the file.
  for (int32_t& g : r->cgr) g = MappedImportIdent(c.ruleGroups, g);
  r->src_ctr = MappedImportIdent(c.databases, r->src_ctr);
  LockedLocalHandle local(&SystemDb);
  auto existing = Blank<TradingRule>();
  CopyFixedText(existing->name, name);
  // With no rule of that name, a new ident and a new revision number are drawn and the rule is
  // inserted.
  if (cbchain(c.owner, local.get(), existing.get(), nullptr, 0, nullptr) != 0) {
    r->ident = NextIdent(c.owner, COUNTER_TRADING_RULE, &SystemDb);
    r->counter = NextIdent(c.owner, COUNTER_TRADING_RULE_REVISION, &SystemDb);
    if (r->ident > 0 && Written(c, cbinsert(c.owner, local.get(), r.get(), nullptr)) == 0) {
      c.rules[old] = r->ident;
      Log(RuleLogText(r->type, false), name);
    }
    return;
  }
  // The old ident maps to the existing rule even when it is kept, so links and results that follow
  // point at it.
  c.rules[old] = existing->ident;
  if (!c.replace) return;
  // With replace, an unchanged rule is not rewritten and keeps its revision number; the replaced
  // message is logged either way.
  const bool same = r->objective == existing->objective && r->type == existing->type &&
                    SameText(r->entry_str, existing->entry_str) && SameText(r->exit_str, existing->exit_str) &&
                    SameText(r->variables, existing->variables) && r->exit_join == existing->exit_join &&
                    std::equal(std::begin(r->cgr), std::end(r->cgr), std::begin(existing->cgr));
  if (!same) {
    r->ident = existing->ident;
    r->counter = NextIdent(c.owner, COUNTER_TRADING_RULE_REVISION, &SystemDb);
    if (Written(c, cbupdate(c.owner, local.get(), r.get(), nullptr, 1, nullptr)) != 0) return;
  }
  // Logs with the existing rule's type, which equals the file's whenever the rule was rewritten.
  Log(RuleLogText(existing->type, true), name);
}

void ImportStrategy(ImportContext& c, const ExportLine& line) {
  auto s = Blank<StrategySetup>();
  ReadStrategyLine(line, *s);
  const std::string name = Name(s->name);
  // Needed when a result or a Multi-System member marked this strategy's ident.
  const bool needed = HasKey(c, ImportSelectionKey(EXPORT_STRATEGY, s->ident));
  if (Listed(c, EXPORT_STRATEGY, name) || !(ImportItemSelected(c, EXPORT_STRATEGY, name) || needed)) return;
  if (c.markMode) {
    for (int32_t g : s->stg) {
      if (g != 0) AddKey(c, ImportSelectionKey(EXPORT_STRATEGY_GROUP_REF, g));
    }
    if (s->src_ctr != 0) AddKey(c, ImportSelectionKey(EXPORT_DATABASE_REF, s->src_ctr));
    return;
  }
  const std::string old = Id(s->ident);
  for (int32_t& g : s->stg) g = MappedImportIdent(c.strategyGroups, g);
  s->src_ctr = MappedImportIdent(c.databases, s->src_ctr);
  // hidden and runcount are cleared before the comparison, so an existing hidden strategy never
  // compares equal and is rewritten with hidden 0.
  s->hidden = 0;
  s->runcount = 0;
  LockedLocalHandle local(&SystemDb);
  auto existing = Blank<StrategySetup>();
  CopyFixedText(existing->name, name);
  if (cbchain(c.owner, local.get(), existing.get(), nullptr, 0, nullptr) != 0) {
    s->ident = GetFreeStrategyIdent(c.owner, &SystemDb);
    s->counter = NextIdent(c.owner, COUNTER_STRATEGY_REVISION, &SystemDb);
    if (s->ident > 0 && Written(c, cbinsert(c.owner, local.get(), s.get(), nullptr)) == 0) {
      c.strategies[old] = s->ident;
      Log("Imported new Strategy: %s", name);
    }
    return;
  }
  c.strategies[old] = existing->ident;
  if (!c.replace) return;
  const bool same = SameText(s->entry_str, existing->entry_str) && SameText(s->exit_str, existing->exit_str) &&
                    SameText(s->variables, existing->variables) && s->use_first == existing->use_first &&
                    s->use_last == existing->use_last && s->hidden == existing->hidden &&
                    std::equal(std::begin(s->stg), std::end(s->stg), std::begin(existing->stg)) &&
                    SameText(s->rank, existing->rank) && SameText(s->conditions, existing->conditions);
  if (!same) {
    s->ident = existing->ident;
    s->counter = NextIdent(c.owner, COUNTER_STRATEGY_REVISION, &SystemDb);
    if (Written(c, cbupdate(c.owner, local.get(), s.get(), nullptr, 1, nullptr)) != 0) return;
  }
  Log("Import replaced Strategy: %s", name);
}

void ImportAutoSearch(ImportContext& c, const ExportLine& line) {
  auto a = Blank<AutoSearchSetup>();
  int32_t rulesFollow = 0;
  ReadAutoSearchLine(line, *a, rulesFollow);
  const std::string name = Name(a->grp_name);
  // Needed by ident (marked by a result or by this setup's own mark) or by name (marked by a
  // OneClick setup's General or Optimization search).
  const bool needed = HasKey(c, ImportSelectionKey(EXPORT_AUTOSEARCH, a->grp_ident)) ||
                      HasKey(c, ImportSelectionKeyByName(EXPORT_AUTOSEARCH, name));
  if (Listed(c, line.Kind(), name) || !(ImportItemSelected(c, EXPORT_AUTOSEARCH, name) || needed)) return;
  if (c.markMode) {
    // Marking its own ident makes its rule-link lines pass the check in ImportAutoSearchLink.
    AddKey(c, ImportSelectionKey(EXPORT_AUTOSEARCH, a->grp_ident));
    if (a->src_ctr != 0) AddKey(c, ImportSelectionKey(EXPORT_DATABASE_REF, a->src_ctr));
    return;
  }
  const std::string old = Id(a->grp_ident);
  a->src_ctr = MappedImportIdent(c.databases, a->src_ctr);
  // The run count is cleared on every imported setup, whether new or replacing.
  a->runcount = 0;
  LockedLocalHandle local(&SystemDb);
  auto existing = Blank<AutoSearchSetup>();
  CopyFixedText(existing->grp_name, name);
  if (cbchain(c.owner, local.get(), existing.get(), nullptr, 0, nullptr) != 0) {
    a->grp_ident = NextIdent(c.owner, COUNTER_AUTOSEARCH, &SystemDb);
    if (a->grp_ident > 0 && Written(c, cbinsert(c.owner, local.get(), a.get(), nullptr)) == 0) {
      c.autoSearch[old] = a->grp_ident;
      Log("Imported new AutoSearch Setup: %s", name);
    }
    return;
  }
  c.autoSearch[old] = existing->grp_ident;
  if (!c.replace) return;
  if (rulesFollow != 0) {
    // The setup's rules come with it: its old links go, the file's are added after.
    const int32_t ident = existing->grp_ident;
    const auto links =
        CollectRows<AutoSearchRuleLink>(local.get(), [&](const AutoSearchRuleLink& l) { return l.grp_ident == ident; });
    for (const auto& l : links) (void)cbdelete(c.owner, local.get(), l.get(), 0, nullptr);
  }
  // The file's setup takes the existing ident, so the results and links already pointing at it
  // stay valid.
  a->grp_ident = existing->grp_ident;
  if (Written(c, cbupdate(c.owner, local.get(), a.get(), nullptr, 1, nullptr)) == 0) {
    Log("Import replaced AutoSearch Setup: %s", name);
  }
}

void ImportAutoSearchLink(ImportContext& c, const ExportLine& line) {
  if (c.listMode || c.markMode) return;
  AutoSearchRuleLink l{};
  ReadAutoSearchLinkLine(line, l);
  // Only links of a marked setup are taken, and both ends must map to local idents, or the link is
  // dropped.
  if (!HasKey(c, ImportSelectionKey(EXPORT_AUTOSEARCH, l.grp_ident))) return;
  const int32_t setup = MappedImportIdent(c.autoSearch, l.grp_ident);
  const int32_t rule = MappedImportIdent(c.rules, l.com_ident);
  if (setup == 0 || rule == 0) return;
  InsertAutoSearchLinkUnlessThere(c.owner, setup, rule, l);
}

// Deletes every member row of a Multi-System.
void DeleteMultiSystemMembers(WindowHandle owner, TableHandle* handle, int32_t ident) {
  // Rows are gathered during the walk and deleted only after it ends.
  const auto members = CollectRows<MultiSystemMember>(handle, [&](const MultiSystemMember& m) { return m.ident == ident; });
  for (const auto& m : members) (void)cbdelete(owner, handle, m.get(), 0, nullptr);
}

void ImportMultiSystem(ImportContext& c, const ExportLine& line) {
  auto m = Blank<MultiSystemSetup>();
  ReadMultiSystemLine(line, *m);
  const std::string name = Name(m->name);
  const bool needed = HasKey(c, ImportSelectionKey(EXPORT_MULTI_SYSTEM, m->ident));
  if (Listed(c, line.Kind(), name) || !(ImportItemSelected(c, EXPORT_MULTI_SYSTEM, name) || needed)) return;
  if (c.markMode) {
    // Marks its own ident so its member lines are taken in the following passes.
    AddKey(c, ImportSelectionKey(EXPORT_MULTI_SYSTEM, m->ident));
    return;
  }
  const std::string old = Id(m->ident);
  LockedLocalHandle local(&SystemDb);
  auto existing = Blank<MultiSystemSetup>();
  CopyFixedText(existing->name, name);
  if (cbchain(c.owner, local.get(), existing.get(), nullptr, 0, nullptr) != 0) {
    m->ident = NextIdent(c.owner, COUNTER_FREE_MULTI_SYSTEM, &SystemDb);
    if (m->ident > 0 && Written(c, cbinsert(c.owner, local.get(), m.get(), nullptr)) == 0) {
      c.multiSystems[old] = m->ident;
      // Only setups inserted or replaced in this run accept members; a kept existing setup does
      // not get the file's members appended.
      c.openMultiSystems.insert(Id(m->ident));
      Log("Imported new Multi-System: %s", name);
    }
    return;
  }
  c.multiSystems[old] = existing->ident;
  if (!c.replace) return;
  m->ident = existing->ident;
  // The old members are deleted only after the update succeeds; after a failed update the setup
  // does not accept members.
  if (Written(c, cbupdate(c.owner, local.get(), m.get(), nullptr, 1, nullptr)) != 0) return;
  DeleteMultiSystemMembers(c.owner, local.get(), existing->ident);
  c.openMultiSystems.insert(Id(existing->ident));
  Log("Import replaced Multi-System: %s", name);
}

void ImportMultiSystemMember(ImportContext& c, const ExportLine& line) {
  // Members are not listed. In mark and import they are taken only when their Multi-System's ident
  // is in the selection set.
  if (c.listMode) return;
  MultiSystemMember m{};
  ReadMultiSystemMemberLine(line, m);
  if (!HasKey(c, ImportSelectionKey(EXPORT_MULTI_SYSTEM, m.ident))) return;
  if (c.markMode) {
    if (m.str_ident != 0) AddKey(c, ImportSelectionKey(EXPORT_STRATEGY, m.str_ident));
    if (m.pgp_ident != 0) AddKey(c, ImportSelectionKey(EXPORT_SECTOR_REF, m.pgp_ident));
    return;
  }
  const int32_t setup = MappedImportIdent(c.multiSystems, m.ident);
  // Members are appended only to setups opened in this run, with the strategy and sector
  // translated through the maps.
  if (setup == 0 || c.openMultiSystems.count(Id(setup)) == 0) return;
  AppendMultiSystemMember(c.owner, setup, MappedImportIdent(c.strategies, m.str_ident),
                          MappedImportIdent(c.sectors, m.pgp_ident), m);
}

// ---- OneClick and signal setups ----

void CollectOneClickField(ImportContext& c, const ExportLine& line) {
  // Fields come before their OneClick line and wait in the context until ImportOneClick attaches
  // or discards them.
  if (c.listMode || c.markMode) return;
  auto field = Blank<OneClickField>();
  ReadOneClickFieldLine(line, *field);
  if (!HasKey(c, ImportSelectionKey(EXPORT_ONECLICK, field->ident))) return;
  c.waitingFields.push_back(std::move(field));
}

// The ident of the AutoSearch setup of that name; 0 when there is none.
int32_t FindAutoSearchByName(WindowHandle owner, const std::string& name) {
  if (name.empty()) return 0;
  LockedLocalHandle local(&SystemDb);
  auto setup = Blank<AutoSearchSetup>();
  CopyFixedText(setup->grp_name, name);
  return cbchain(owner, local.get(), setup.get(), nullptr, 0, nullptr) == 0 ? setup->grp_ident : 0;
}

std::string MissingAutoSearchText(const std::string& setup, const std::string& autosearch, const char* tab) {
  return "The imported OneClick Setup: " + setup + "\n\nuses the AutoSearch Setup: " + autosearch +
         "\n\nThis AutoSearch Setup is not currently available and was not included in the Import File.  Enter "
         "this OneClick Setup, view the " +
         tab + " tab, and set an appropriate AutoSearch if you wish to use this OneClick Search.";
}

void ImportOneClick(ImportContext& c, const ExportLine& line) {
  auto o = Blank<OneClickSetup>();
  std::string general;
  std::string optimisation;
  ReadOneClickLine(line, *o, general, optimisation);
  general = TrimBlanksRight(general);
  optimisation = TrimBlanksRight(optimisation);
  const std::string name = Name(o->name);
  const bool needed = HasKey(c, ImportSelectionKey(EXPORT_ONECLICK, o->ident));
  if (Listed(c, EXPORT_ONECLICK, name)) return;
  if (!(ImportItemSelected(c, EXPORT_ONECLICK, name) || needed)) {
    // An unselected setup discards the fields collected for it, so they cannot attach to the next
    // setup.
    if (c.markMode == 0) c.waitingFields.clear();
    return;
  }
  if (c.markMode) {
    AddKey(c, ImportSelectionKey(EXPORT_ONECLICK, o->ident));
    // AutoSearch setups are marked by name, and ImportAutoSearch matches these keys through
    // ImportSelectionKeyByName.
    if (!general.empty()) AddKey(c, ImportSelectionKeyByName(EXPORT_AUTOSEARCH, general));
    if (!optimisation.empty()) AddKey(c, ImportSelectionKeyByName(EXPORT_AUTOSEARCH, optimisation));
    for (const AltEvaluation& alt : o->alt) {
      if (alt.pgp != 0) AddKey(c, ImportSelectionKey(EXPORT_SECTOR_REF, alt.pgp));
    }
    return;
  }
  const std::string old = Id(o->ident);
  for (AltEvaluation& alt : o->alt) alt.pgp = MappedImportIdent(c.sectors, alt.pgp);
  // A missing AutoSearch setup leaves the setup without one (0); the user is told to choose.
  std::string generalMissing;
  std::string optimisationMissing;
  // Looked up by name in the local database, so an AutoSearch line earlier in the file has already
  // been written by this time.
  o->autosearch = FindAutoSearchByName(c.owner, general);
  if (o->autosearch == 0 && !general.empty()) generalMissing = MissingAutoSearchText(name, general, "General");
  o->autoopt2 = FindAutoSearchByName(c.owner, optimisation);
  if (o->autoopt2 == 0 && !optimisation.empty()) {
    optimisationMissing = MissingAutoSearchText(name, optimisation, "Optimization");
  }
  // Email sending is switched off and the address emptied on every imported setup.
  o->sendemail = 0;
  o->address[0] = '\0';

  bool written = false;
  {
    // The handle lives only in this block, so it is released before any message box is shown.
    LockedLocalHandle local(&SystemDb);
    auto existing = Blank<OneClickSetup>();
    CopyFixedText(existing->name, name);
    if (cbchain(c.owner, local.get(), existing.get(), nullptr, 1, nullptr) != 0) {
      o->ident = NextIdent(c.owner, COUNTER_ONECLICK, &SystemDb);
      if (o->ident > 0 && Written(c, cbinsert(c.owner, local.get(), o.get(), nullptr)) == 0) {
        c.oneClick[old] = o->ident;
        Log("Imported new OneClick Setup: %s", name);
        written = true;
      }
    } else {
      c.oneClick[old] = existing->ident;
      if (c.replace) {
        o->ident = existing->ident;
        if (Written(c, cbupdate(c.owner, local.get(), o.get(), nullptr, 0, nullptr)) == 0) {
          Log("Import replaced OneClick Setup: %s", name);
          written = true;
        }
      }
    }
    // Only a setup written here gets fields: its stored fields are deleted and the waiting ones
    // inserted under its local ident. A kept setup keeps its own fields.
    if (written) {
      const int32_t ident = o->ident;
      const auto old_fields =
          CollectRows<OneClickField>(local.get(), [&](const OneClickField& f) { return f.ident == ident; });
      for (const auto& f : old_fields) (void)cbdelete(c.owner, local.get(), f.get(), 0, nullptr);
      for (const auto& f : c.waitingFields) {
        f->ident = ident;
        (void)Written(c, cbinsert(c.owner, local.get(), f.get(), nullptr));
      }
    }
  }
  // Cleared in every case, so these fields never reach a later setup.
  c.waitingFields.clear();
  if (!written) return;
  if (!generalMissing.empty()) {
    ShowMessageBox(c.owner, generalMissing, "AutoSearch Setup Not Found", MB_OK | MB_ICONINFORMATION);
  }
  // The Optimization warning appears only when both doopt and doopt2 are set.
  if (!optimisationMissing.empty() && o->doopt != 0 && o->doopt2 != 0) {
    ShowMessageBox(c.owner, optimisationMissing, "AutoSearch Setup Not Found", MB_OK | MB_ICONINFORMATION);
  }
}

void CollectSignalSystem(ImportContext& c, const ExportLine& line) {
  // Systems are not listed. In mark mode the systems of a marked signal mark their sectors.
  if (c.listMode) return;
  auto system = Blank<SignalSystem>();
  ReadSignalSystemLine(line, *system);
  if (!HasKey(c, ImportSelectionKey(EXPORT_SIGNAL, system->sig_ident))) return;
  if (c.markMode) {
    if (system->pgp_ident != 0) AddKey(c, ImportSelectionKey(EXPORT_SECTOR_REF, system->pgp_ident));
    return;
  }
  // The sector is translated now, while the system waits for its signal line.
  system->pgp_ident = MappedImportIdent(c.sectors, system->pgp_ident);
  c.waitingSystems.push_back(std::move(system));
}

void ImportSignal(ImportContext& c, const ExportLine& line) {
  auto s = Blank<SignalSetup>();
  ReadSignalLine(line, *s);
  const std::string name = Name(s->name);
  if (Listed(c, EXPORT_SIGNAL, name)) return;
  // Signals have no needed path, so only their own flag selects them. An unselected signal drops
  // the systems waiting for it.
  if (!ImportItemSelected(c, EXPORT_SIGNAL, name)) {
    if (c.markMode == 0) c.waitingSystems.clear();
    return;
  }
  if (c.markMode) {
    AddKey(c, ImportSelectionKey(EXPORT_SIGNAL, s->ident));
    return;
  }
  const std::string old = Id(s->ident);
  auto existing = Blank<SignalSetup>();
  LockedLocalHandle local(&SystemDb);
  bool written = false;
  // A name that is not found, or is found with ident 0, counts as new.
  if (FindSignalByName(name, existing.get()) != 0 || existing->ident == 0) {
    s->ident = NextIdent(c.owner, COUNTER_SIGNAL, &SystemDb);
    if (s->ident > 0 && Written(c, cbinsert(c.owner, local.get(), s.get(), nullptr)) == 0) {
      c.signalSetups[old] = s->ident;
      Log("Imported new Signal: %s", name);
      written = true;
    }
  } else {
    c.signalSetups[old] = existing->ident;
    if (c.replace) {
      s->ident = existing->ident;
      if (Written(c, cbupdate(c.owner, local.get(), s.get(), nullptr, 0, nullptr)) == 0) {
        Log("Import replaced Signal: %s", name);
        written = true;
      }
    }
  }
  // Only a signal written here gets systems: its stored systems are deleted and the waiting ones
  // inserted under its local ident.
  if (written) {
    const int32_t ident = s->ident;
    const auto old_systems =
        CollectRows<SignalSystem>(local.get(), [&](const SignalSystem& x) { return x.sig_ident == ident; });
    for (const auto& x : old_systems) (void)cbdelete(c.owner, local.get(), x.get(), 0, nullptr);
    for (const auto& x : c.waitingSystems) {
      x->sig_ident = ident;
      (void)Written(c, cbinsert(c.owner, local.get(), x.get(), nullptr));
    }
  }
  c.waitingSystems.clear();
}

// ---- Custom formulas, charts, screener setups, views ----

// Copies a library file of the unpacked export into the plug-ins folder (a bare name only).
void CopyLibraryFile(const ImportContext& c, const std::string& library) {
  // Requires the user's consent and a bare file name; a name with a folder part, "." or ".." is
  // refused.
  if (!c.copyLibraries || library.empty() || library.find_first_of("/\\") != std::string::npos ||
      library == "." || library == "..") {
    return;
  }
  std::error_code ec;
  const std::string source = c.workFolder + library;
  if (!std::filesystem::is_regular_file(source, ec)) return;
  // Errors go into ec instead of being thrown, so a failed copy does not stop the import.
  std::filesystem::create_directories(PluginsFolder(), ec);
  // overwrite_existing replaces a plug-in of the same name, as the confirmation said it would.
  std::filesystem::copy_file(source, PluginsFolder() + library, std::filesystem::copy_options::overwrite_existing,
                             ec);
}

void ImportCustomFormula(ImportContext& c, const ExportLine& line) {
  auto f = Blank<CustomFormulaRecord>();
  ReadCustomFormulaLine(line, *f);
  const std::string name = Name(f->name);
  if (Listed(c, EXPORT_CUSTOM_FORMULA, name) || !ImportItemSelected(c, EXPORT_CUSTOM_FORMULA, name)) return;
  // Formulas mark nothing in the marking passes.
  if (c.markMode) return;
  // Set once the import step is reached, even if no write follows, so the formula cache is
  // reloaded after the run.
  c.customFormulasTouched = 1;
  // The script is read whole from field 2. A nonempty script forces type 1, so only a formula
  // without one can bring a library.
  CopyFixedText(f->script, ConvertOldLineBreaks(line.TextBasic(2)));
  if (f->script[0] != '\0') f->type = 1;
  bool written = false;
  {
    LockedLocalHandle local(&SystemDb);
    auto existing = Blank<CustomFormulaRecord>();
    CopyFixedText(existing->name, name);
    if (cbchain(c.owner, local.get(), existing.get(), nullptr, 0, nullptr) != 0) {
      if (Written(c, cbinsert(c.owner, local.get(), f.get(), nullptr)) == 0) {
        Log("Imported new Custom Formula: %s", name);
        written = true;
      }
    } else if (c.replace && Written(c, cbupdate(c.owner, local.get(), f.get(), nullptr, 0, nullptr)) == 0) {
      Log("Import replaced Custom Formula: %s", name);
      written = true;
    }
  }
  // Only a written type-0 formula copies its library file.
  if (written && f->type == 0) CopyLibraryFile(c, Name(f->dll));
}

// Writes a record keyed by name (or type and name): new, kept or replaced.
template <typename Record>
void WriteByName(ImportContext& c, Record& record, Record& probe, const std::string& name, const char* newText,
                 const char* replacedText) {
  LockedLocalHandle local(&SystemDb);
  // The probe holds only the key fields. With no match the record is inserted; otherwise replace
  // decides whether it overwrites the stored row.
  if (cbchain(c.owner, local.get(), &probe, nullptr, 0, nullptr) != 0) {
    if (Written(c, cbinsert(c.owner, local.get(), &record, nullptr)) == 0) Log(newText, name);
  } else if (c.replace && Written(c, cbupdate(c.owner, local.get(), &record, nullptr, 0, nullptr)) == 0) {
    Log(replacedText, name);
  }
}

void ImportChart(ImportContext& c, const ExportLine& line) {
  auto chart = Blank<ChartRecord>();
  ReadChartLine(line, *chart);
  const std::string name = Name(chart->name);
  if (Listed(c, EXPORT_CHART, name) || !ImportItemSelected(c, EXPORT_CHART, name) || c.markMode) return;
  // The description is read whole from field 3.
  CopyFixedText(chart->desc, ConvertOldLineBreaks(line.TextBasic(3)));
  auto probe = Blank<ChartRecord>();
  CopyFixedText(probe->name, name);
  WriteByName(c, *chart, *probe, name, "Imported new Chart: %s", "Import replaced Chart: %s");
}

void ImportScreener(ImportContext& c, const ExportLine& line) {
  auto s = Blank<ScreenerSetup>();
  ReadScreenerLine(line, *s);
  const std::string name = Name(s->name);
  if (Listed(c, EXPORT_SCREENER, name) || !ImportItemSelected(c, EXPORT_SCREENER, name)) return;
  if (c.markMode) {
    // Only positive sector idents count as references.
    if (s->pgp_ident >= 1) AddKey(c, ImportSelectionKey(EXPORT_SECTOR_REF, s->pgp_ident));
    return;
  }
  if (s->pgp_ident >= 1) s->pgp_ident = MappedImportIdent(c.sectors, s->pgp_ident);
  auto probe = Blank<ScreenerSetup>();
  CopyFixedText(probe->name, name);
  WriteByName(c, *s, *probe, name, "Imported new Screener Setup: %s", "Import replaced Screener Setup: %s");
}

// The column list of a Detailed Analysis view with its custom columns (numbers above 5000)
// renumbered; a column the file did not bring is dropped.
std::string RemapAnalysisColumns(const ImportContext& c, const std::string& fields) {
  std::string rebuilt;
  // For example, "3,5007,12" with column 7 mapped to 15 gives "3,5015,12,". If the map gives 0 for
  // 7, the result is "3,12,". Blank items are skipped, and every kept item ends with a comma.
  FieldCursor cursor = -1;
  std::string item;
  while (NextField(fields, item, cursor, ',') == 0) {
    if (TrimBlanksRight(item).empty()) continue;
    const long number = std::strtol(item.c_str(), nullptr, 10);
    if (number > 5000) {
      const int32_t local = MappedImportIdent(c.customColumns, static_cast<int32_t>(number - 5000));
      if (local == 0) continue;
      rebuilt += std::to_string(5000 + local) + ",";
    } else {
      rebuilt += std::to_string(number) + ",";
    }
  }
  return rebuilt;
}

void ImportView(ImportContext& c, const ExportLine& line) {
  const int32_t kind = line.Kind();
  auto v = Blank<ResultView>();
  ReadViewLine(line, *v);
  const std::string name = Name(v->name);
  if (Listed(c, kind, name) || !ImportItemSelected(c, kind, name)) return;
  if (c.markMode) {
    // Analysis views mark each custom column they show, those numbered above 5000, by its number
    // minus 5000.
    if (kind == EXPORT_ANALYSIS_VIEW) {
      FieldCursor cursor = -1;
      std::string item;
      const std::string fields = Name(v->fields);
      while (NextField(fields, item, cursor, ',') == 0) {
        const long number = std::strtol(item.c_str(), nullptr, 10);
        if (number > 5000) AddKey(c, ImportSelectionKey(EXPORT_CUSTOM_COLUMN_REF, static_cast<int32_t>(number - 5000)));
      }
    }
    return;
  }
  // Column numbers are rewritten before the write, using custom columns brought in earlier in the
  // file.
  if (kind == EXPORT_ANALYSIS_VIEW) CopyFixedText(v->fields, RemapAnalysisColumns(c, Name(v->fields)));
  auto probe = Blank<ResultView>();
  // The lookup is by type and name, so the probe carries the view's type as well.
  probe->type = v->type;
  CopyFixedText(probe->name, name);
  if (kind == EXPORT_ANALYSIS_VIEW) {
    WriteByName(c, *v, *probe, name, "Imported new Detailed Analysis View: %s",
                "Import replaced Detailed Analysis View: %s");
  } else {
    WriteByName(c, *v, *probe, name, "Imported new Combination Results View: %s",
                "Import replaced Combination Results View: %s");
  }
}

// ---- Results ----

// The member list of a Multi-System or archive result, VT-separated, odd fields
// "strategy,sector,..." and even fields copied.
template <typename Visit>
void ForEachMember(const std::string& entry, Visit visit) {
  // An entry that does not start with VT has no members, and visit is never called.
  if (entry.empty() || entry[0] != '\x0B') return;
  const std::string members = entry.substr(1);
  size_t start = 0;
  for (int index = 0; start < members.size(); ++index) {
    // For example, VT A VT B VT visits A as 0 and B as 1; a trailing VT adds no empty field.
    size_t end = members.find('\x0B', start);
    if (end == std::string::npos) end = members.size();
    visit(index, members.substr(start, end - start));
    start = end + 1;
  }
}

std::string RebuildMemberText(const ImportContext& c, const std::string& entry) {
  // The result always starts with VT, and each field ends with VT. An entry without the leading VT
  // gives VT alone.
  std::string rebuilt = "\x0B";
  ForEachMember(entry, [&](int index, const std::string& field) {
    if (index % 2 == 1) {
      rebuilt += field + "\x0B";
      return;
    }
    std::vector<std::string> items;
    FieldCursor cursor = -1;
    std::string item;
    while (NextFieldRaw(field, item, cursor, ',') == 0) items.push_back(item);
    if (items.size() > 0) {
      // In even fields the first item is a strategy and the second a sector, each translated; any
      // further items are kept as they are.
      items[0] = std::to_string(MappedImportIdent(c.strategies, static_cast<int32_t>(std::strtol(items[0].c_str(), nullptr, 10))));
    }
    if (items.size() > 1) {
      items[1] = std::to_string(MappedImportIdent(c.sectors, static_cast<int32_t>(std::strtol(items[1].c_str(), nullptr, 10))));
    }
    for (size_t i = 0; i < items.size(); ++i) rebuilt += (i ? "," : "") + items[i];
    rebuilt += "\x0B";
  });
  return rebuilt;
}

void ImportCombinationResult(ImportContext& c, const ExportLine& line) {
  auto r = Blank<CombinationResult>();
  ResultLineTexts texts;
  ReadResultLine(line, *r, texts);
  char key[32];
  // Results have no name, so they are listed under "Combination" and the file's ident.
  std::snprintf(key, sizeof key, "Combination %d", r->ident);
  if (Listed(c, EXPORT_RESULT, key) || !ImportItemSelected(c, EXPORT_RESULT, key)) return;
  const int32_t s = r->str_ident;
  // The strategy ident encodes what the result ran: below 1 an AutoSearch setup (negated), 1000001
  // to 2000000 a Multi-System, 2000001 to 3000000 a OneClick setup, above 4000000 an archive of a
  // OneClick setup, and anything else a strategy.
  const bool multi = s >= 1000001 && s <= 2000000;
  const bool oneClick = s >= 2000001 && s <= 3000000;
  const bool archive = s > 4000000;
  if (c.markMode) {
    if (s < 1) {
      AddKey(c, ImportSelectionKey(EXPORT_AUTOSEARCH, -s));
    } else if (multi) {
      AddKey(c, ImportSelectionKey(EXPORT_MULTI_SYSTEM, s - 1000000));
    } else if (oneClick) {
      AddKey(c, ImportSelectionKey(EXPORT_ONECLICK, s - 2000000));
    } else if (archive) {
      AddKey(c, ImportSelectionKey(EXPORT_ONECLICK, s - 4000000));
    } else {
      AddKey(c, ImportSelectionKey(EXPORT_STRATEGY, s));
    }
    if (r->pgp_ident != 0) AddKey(c, ImportSelectionKey(EXPORT_SECTOR_REF, r->pgp_ident));
    if (r->src_ctr != 0) AddKey(c, ImportSelectionKey(EXPORT_DATABASE_REF, r->src_ctr));
    if (r->crt_ident != 0) AddKey(c, ImportSelectionKey(EXPORT_DATABASE_REF, r->crt_ident));
    // Multi-System and archive results also mark the strategies and sectors of their members.
    if (multi || archive) {
      ForEachMember(texts.entry, [&](int index, const std::string& field) {
        if (index % 2 == 1) return;
        FieldCursor cursor = -1;
        std::string strategy;
        std::string sector;
        NextFieldRaw(field, strategy, cursor, ',');
        NextFieldRaw(field, sector, cursor, ',');
        const auto st = static_cast<int32_t>(std::strtol(strategy.c_str(), nullptr, 10));
        const auto se = static_cast<int32_t>(std::strtol(sector.c_str(), nullptr, 10));
        if (st != 0) AddKey(c, ImportSelectionKey(EXPORT_STRATEGY, st));
        if (se != 0) AddKey(c, ImportSelectionKey(EXPORT_SECTOR_REF, se));
      });
    }
    return;
  }
  if (s < 1) {
    // For example, -5 refers to AutoSearch 5. If it maps to local ident 9 the value becomes -9; if
    // the map gives 0 it becomes 0.
    r->str_ident = -MappedImportIdent(c.autoSearch, -s);
  } else if (multi) {
    const int32_t local = MappedImportIdent(c.multiSystems, s - 1000000);
    // For example, 1000042 with Multi-System 42 mapped to 7 becomes 1000007; if the map gives 0
    // the value becomes 0.
    r->str_ident = local != 0 ? local + 1000000 : 0;
  } else if (oneClick) {
    const int32_t local = MappedImportIdent(c.oneClick, s - 2000000);
    r->str_ident = local != 0 ? local + 2000000 : 0;
  } else if (archive) {
    const int32_t local = MappedImportIdent(c.oneClick, s - 4000000);
    r->str_ident = local != 0 ? local + 4000000 : 0;
  } else {
    r->str_ident = MappedImportIdent(c.strategies, s);
  }
  r->pgp_ident = MappedImportIdent(c.sectors, r->pgp_ident);
  r->src_ctr = MappedImportIdent(c.databases, r->src_ctr);
  r->crt_ident = MappedImportIdent(c.databases, r->crt_ident);
  if (multi || archive) {
    // Member idents are rewritten to local ones and stored in the record's entry string as well.
    texts.entry = RebuildMemberText(c, texts.entry);
    CopyFixedText(r->entry_string, texts.entry);
  }
  // The search keys follow the texts as stored here (member idents are now local ones).
  MakeCombinationKeys(*r);

  LockedLocalHandle local(&ResultsDb);
  auto found = Blank<CombinationResult>();
  *found = *r;
  const bool memo = multi || archive;
  // Multi-System and archive results are compared on their long texts as well.
  const int duplicate = memo ? FindDuplicateCombinationMemo(local.get(), *found, texts.entry, texts.exit, texts.rank,
                                                            texts.conditions)
                             : FindDuplicateCombination(local.get(), *found);
  auto write = [&](bool insert) {
    // The long texts go whole through the heap pointers, which the write only reads.
    if (memo) {
      r->entryText = texts.entry.data();
      r->exitText = texts.exit.data();
      r->rankText = texts.rank.data();
      r->conditionsText = texts.conditions.data();
    }
    const int rc = insert ? Written(c, cbinsert(c.owner, local.get(), r.get(), nullptr))
                          : Written(c, cbupdate(c.owner, local.get(), r.get(), nullptr, 0, nullptr));
    // The pointers are cleared right after the write, so r never keeps pointers into texts.
    r->entryText = r->exitText = r->rankText = r->conditionsText = nullptr;
    return rc;
  };
  char text[96];
  // A duplicate that is kept is neither written nor logged.
  if (duplicate == 0) {
    r->ident = NextCombinationIdent(c.owner);
    if (r->ident > 0 && write(true) == 0) {
      std::snprintf(text, sizeof text, "Imported new Combination Result: %ld", static_cast<long>(r->ident));
      LogEvent(1, text);
    }
  } else if (c.replace) {
    r->ident = found->ident;
    if (write(false) == 0) {
      std::snprintf(text, sizeof text, "Import replaced Combination Result: %ld", static_cast<long>(r->ident));
      LogEvent(1, text);
    }
  }
}

}  // namespace

int ImportRecordLine(ImportContext& context, std::string_view text) {
  const ExportLine line(text);
  // Kinds not handled here, the header included, are skipped, and every line returns 0.
  switch (line.Kind()) {
    case EXPORT_TRADING_RULE: ImportTradingRule(context, line); break;
    case EXPORT_RULE_GROUP_REF: ImportRuleGroupRef(context, line); break;
    case EXPORT_DATABASE_REF: ImportDatabaseRef(context, line); break;
    case EXPORT_STRATEGY: ImportStrategy(context, line); break;
    case EXPORT_STRATEGY_GROUP_REF: ImportStrategyGroupRef(context, line); break;
    case EXPORT_AUTOSEARCH:
    case EXPORT_AUTOSEARCH_NEEDED: ImportAutoSearch(context, line); break;
    case EXPORT_AUTOSEARCH_LINK: ImportAutoSearchLink(context, line); break;
    case EXPORT_RESULT: ImportCombinationResult(context, line); break;
    case EXPORT_SECTOR_REF: ImportSectorRef(context, line); break;
    case EXPORT_CHART: ImportChart(context, line); break;
    case EXPORT_LISTING_VIEW:
    case EXPORT_ANALYSIS_VIEW: ImportView(context, line); break;
    case EXPORT_CUSTOM_FORMULA: ImportCustomFormula(context, line); break;
    case EXPORT_MULTI_SYSTEM:
    case EXPORT_MULTI_SYSTEM_NEEDED: ImportMultiSystem(context, line); break;
    case EXPORT_MULTI_SYSTEM_MEMBER: ImportMultiSystemMember(context, line); break;
    case EXPORT_ONECLICK: ImportOneClick(context, line); break;
    case EXPORT_ONECLICK_FIELD: CollectOneClickField(context, line); break;
    case EXPORT_SIGNAL: ImportSignal(context, line); break;
    case EXPORT_SIGNAL_SYSTEM: CollectSignalSystem(context, line); break;
    case EXPORT_SCREENER: ImportScreener(context, line); break;
    case EXPORT_CUSTOM_COLUMN_REF: ImportCustomColumn(context, line); break;
    default: break;
  }
  return 0;
}

}  // namespace mv
