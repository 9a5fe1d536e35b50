// The record routines of Kitloader: each reads the fields its kind keeps, translates the idents
// it refers to through the maps of the lines before it and inserts the item unless one of the
// same name is there, in which case the map points at the existing one.
#include "exchange/ComponentImport.h"

#include <array>
#include <cstring>
#include <memory>

#include "core/FixedText.h"
#include "core/Strings.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "exchange/ExportRecords.h"
#include "exchange/ImportedRows.h"
#include "setups/Groups.h"
#include "setups/Strategies.h"
#include "shell/SystemValues.h"

namespace mv {

namespace {

// Identity counters of the system database that new items take their idents from.
constexpr int32_t kKitCounterTradingRule = 21;
// Together with the trading-rule counter, this is drawn from when a new rule is inserted, and
// gives the rule its revision counter.
constexpr int32_t kKitCounterTradingRuleRevision = 22;
constexpr int32_t kKitCounterStrategyRevision = 20;
constexpr int32_t kKitCounterAutoSearch = 23;

// The five marker strings of the export format, which Kitloader keeps in the texts.
constexpr std::array<std::string_view, 5> kKitMarkers = {"$%(@!*&#", "%)**@&$(", "(&^*%#!)", "[%&`?>|]", "{&)!>$~}"};

// Allocates a record with every byte zeroed, padding included, so the fields a routine never sets,
// and every field of a probe except its key, start at zero.
template <typename Record>
std::unique_ptr<Record> KitBlank() {
  auto record = std::make_unique<Record>();
  std::memset(static_cast<void*>(record.get()), 0, sizeof(Record));
  return record;
}

template <size_t N>
std::string KitName(const char (&field)[N]) {
  return TrimBlanksRight(FixedText(field));
}

// Field `index` of the line as Kitloader reads texts.
std::string KitText(const ExportLine& line, size_t index) { return UndoControlEscapes(line.Raw(index)); }

// Old idents are kept in the maps as decimal text, so 42 read from the file becomes the key "42".
std::string KitId(int32_t ident) { return std::to_string(ident); }

// Inserts the record unless the probe (its key fields) finds one; 0 when inserted or there.
template <typename Record>
void KitInsertUnlessThere(ComponentImportState& state, Record& record, Record& probe) {
  // One local handle on the system database serves both the lookup and the insert.
  LockedLocalHandle local(&SystemDb);
  // The full record is inserted only when the lookup does not return 0, and no map is updated for
  // the kinds that use this helper.
  if (cbchain(state.owner, local.get(), &probe, nullptr, 0, nullptr) != 0) {
    (void)cbinsert(state.owner, local.get(), &record, nullptr);
  }
}

// Results views and analysis views share this routine: field 1 is the type, field 2 the name and
// field 3 the field list, and the probe carries the type and the name.
int ImportComponentView(ComponentImportState& state, const ExportLine& line) {
  auto view = KitBlank<ResultView>();
  view->type = line.Int(1);
  // The name is trimmed once and used for both the record and the probe, so the two always hold
  // the same text.
  const std::string name = TrimBlanksRight(KitText(line, 2));
  CopyFixedText(view->name, name);
  CopyFixedText(view->fields, KitText(line, 3));
  auto probe = KitBlank<ResultView>();
  probe->type = view->type;
  CopyFixedText(probe->name, name);
  KitInsertUnlessThere(state, *view, *probe);
  return 0;
}

}  // namespace

// Each control character is replaced in place, so the length never changes: "a\x08b" becomes
// "a\nb". All other bytes, the marker strings among them, pass through unchanged.
std::string UndoControlEscapes(std::string_view raw) {
  std::string text(raw);
  for (char& c : text) {
    if (c == '\x07') c = '\r';
    else if (c == '\x08') c = '\n';
    else if (c == '\x0C') c = '\t';
  }
  return text;
}

// At each position the markers are tried first; a match is copied whole and skipped, so a "~" or
// "^" inside a marker survives. Otherwise one character is copied, with "~" written as CR and "^"
// as LF: "x~y^" becomes "x\ry\n".
std::string ConvertBareLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    bool marker = false;
    for (std::string_view m : kKitMarkers) {
      // Near the end, substr returns fewer characters than the marker has, so a marker cut off by
      // the end of the text never matches and its characters are converted one by one.
      if (text.substr(i, m.size()) == m) {
        out += m;
        i += m.size();
        marker = true;
        break;
      }
    }
    // The index has already moved past the marker, so the single-character step is skipped.
    if (marker) continue;
    const char c = text[i++];
    out += c == '~' ? '\r' : c == '^' ? '\n' : c;
  }
  return out;
}

// The first line for an old ident decides its mapping, and a repeated ident is ignored. The local
// ident comes from GetDatabaseIdentity, given the trimmed name in field 2 and the file's dbrandom.
int ImportComponentDatabaseRef(ComponentImportState& state, const ExportLine& line) {
  DatabaseIdentity d{};
  ReadDatabaseRefLine(line, d);
  const std::string old = KitId(d.dbidentity);
  if (state.databases.count(old) != 0) return 0;
  state.databases[old] = GetDatabaseIdentity(TrimBlanksRight(KitText(line, 2)), d.dbrandom);
  return 0;
}

// Field 2 holds the old ident and field 1 the group's name. The group is found or added by name,
// and the first line for an ident wins.
int ImportComponentRuleGroupRef(ComponentImportState& state, const ExportLine& line) {
  const std::string old = KitId(line.Int(2));
  if (state.ruleGroups.count(old) != 0) return 0;
  state.ruleGroups[old] = FindOrAddTradingRuleGroup(state.owner, TrimBlanksRight(KitText(line, 1)), 0, 0);
  return 0;
}

int ImportComponentStrategyGroupRef(ComponentImportState& state, const ExportLine& line) {
  const std::string old = KitId(line.Int(2));
  if (state.strategyGroups.count(old) != 0) return 0;
  state.strategyGroups[old] = GetOrCreateStrategyGroup(state.owner, TrimBlanksRight(KitText(line, 1)), 0, 0);
  return 0;
}

// A sector found by name keeps its local ident; otherwise a new ident is taken from COUNTER_SECTOR
// and the sector is inserted.
int ImportComponentSector(ComponentImportState& state, const ExportLine& line) {
  const std::string old = KitId(line.Int(2));
  if (state.sectors.count(old) != 0) return 0;
  const std::string name = TrimBlanksRight(KitText(line, 1));
  LockedLocalHandle local(&SystemDb);
  SectorRecord existing{};
  CopyFixedText(existing.grp_name, name);
  if (cbchain(state.owner, local.get(), &existing, nullptr, 0, nullptr) == 0) {
    state.sectors[old] = existing.grp_ident;
    return 0;
  }
  SectorRecord added{};
  CopyFixedText(added.grp_name, name);
  added.grp_ident = NextIdent(state.owner, COUNTER_SECTOR, &SystemDb);
  added.src_ctr = 0;
  // The old ident is mapped only when a positive ident was issued and the insert returned 0;
  // otherwise it stays out of the map.
  if (added.grp_ident > 0 && cbinsert(state.owner, local.get(), &added, nullptr) == 0) {
    state.sectors[old] = added.grp_ident;
  }
  return 0;
}

int ImportComponentTradingRule(ComponentImportState& state, const ExportLine& line) {
  auto r = KitBlank<TradingRule>();
  ReadTradingRuleLine(line, *r);  // the numbers; the texts are read below
  const std::string name = TrimBlanksRight(KitText(line, 1));
  CopyFixedText(r->name, name);
  CopyFixedText(r->entry_str, KitText(line, 5));
  CopyFixedText(r->exit_str, KitText(line, 6));
  CopyFixedText(r->variables, KitText(line, 7));
  CopyFixedText(r->rank, KitText(line, 14));
  r->conditions[0] = '\0';
  // The file's ident is read before it is replaced at insertion, because auto-search links look
  // the rule up under this key in state.rules.
  const std::string old = KitId(r->ident);
  // Group and database references are translated through maps that earlier lines filled, so their
  // reference lines must come before the rule in the file for the idents to be found.
  for (int32_t& g : r->cgr) g = MappedImportIdent(state.ruleGroups, g);
  r->src_ctr = MappedImportIdent(state.databases, r->src_ctr);
  LockedLocalHandle local(&SystemDb);
  auto existing = KitBlank<TradingRule>();
  CopyFixedText(existing->name, name);
  // A rule with the same name is kept unchanged and the file's rule is dropped; its old ident then
  // points at the existing rule.
  if (cbchain(state.owner, local.get(), existing.get(), nullptr, 0, nullptr) == 0) {
    state.rules[old] = existing->ident;
    return 0;
  }
  // A new rule takes a fresh ident and a fresh revision counter. An ident that is not positive
  // means no insert and no mapping.
  r->ident = NextIdent(state.owner, kKitCounterTradingRule, &SystemDb);
  r->counter = NextIdent(state.owner, kKitCounterTradingRuleRevision, &SystemDb);
  if (r->ident > 0 && cbinsert(state.owner, local.get(), r.get(), nullptr) == 0) state.rules[old] = r->ident;
  return 0;
}

// Follows the same course as the trading rule, but with strategy groups, a free ident from
// GetFreeStrategyIdent, and texts in fields 3, 4, 5 and 15.
int ImportComponentStrategy(ComponentImportState& state, const ExportLine& line) {
  auto s = KitBlank<StrategySetup>();
  ReadStrategyLine(line, *s);
  const std::string name = TrimBlanksRight(KitText(line, 1));
  CopyFixedText(s->name, name);
  CopyFixedText(s->entry_str, KitText(line, 3));
  CopyFixedText(s->exit_str, KitText(line, 4));
  CopyFixedText(s->variables, KitText(line, 5));
  CopyFixedText(s->rank, KitText(line, 15));
  s->conditions[0] = '\0';
  s->runcount = 0;  // `hidden` keeps the file's value
  // Read before the ident is replaced, because Multi-System members find the strategy under this
  // key.
  const std::string old = KitId(s->ident);
  for (int32_t& g : s->stg) g = MappedImportIdent(state.strategyGroups, g);
  s->src_ctr = MappedImportIdent(state.databases, s->src_ctr);
  LockedLocalHandle local(&SystemDb);
  auto existing = KitBlank<StrategySetup>();
  CopyFixedText(existing->name, name);
  if (cbchain(state.owner, local.get(), existing.get(), nullptr, 0, nullptr) == 0) {
    state.strategies[old] = existing->ident;
    return 0;
  }
  s->ident = GetFreeStrategyIdent(state.owner, &SystemDb);
  s->counter = NextIdent(state.owner, kKitCounterStrategyRevision, &SystemDb);
  if (s->ident > 0 && cbinsert(state.owner, local.get(), s.get(), nullptr) == 0) state.strategies[old] = s->ident;
  return 0;
}

// Handles both auto-search kinds: the texts come from fields 1 and 14, everything else from
// ReadAutoSearchLine.
int ImportComponentAutoSearch(ComponentImportState& state, const ExportLine& line) {
  auto a = KitBlank<AutoSearchSetup>();
  int32_t rulesFollow = 0;
  ReadAutoSearchLine(line, *a, rulesFollow);
  const std::string name = TrimBlanksRight(KitText(line, 1));
  CopyFixedText(a->grp_name, name);
  CopyFixedText(a->idx_symbol, KitText(line, 14));
  a->runcount = 0;
  // Not read from the file: ranking, conditions and their switches, the lock.
  a->rank[0] = '\0';
  a->conditions[0] = '\0';
  a->rankuse = 0;
  a->conduse = 0;
  a->unlock = 0;
  // Auto-search links find the setup under this old ident through state.autoSearch.
  const std::string old = KitId(a->grp_ident);
  a->src_ctr = MappedImportIdent(state.databases, a->src_ctr);
  LockedLocalHandle local(&SystemDb);
  auto existing = KitBlank<AutoSearchSetup>();
  CopyFixedText(existing->grp_name, name);
  if (cbchain(state.owner, local.get(), existing.get(), nullptr, 0, nullptr) == 0) {
    state.autoSearch[old] = existing->grp_ident;
    return 0;
  }
  a->grp_ident = NextIdent(state.owner, kKitCounterAutoSearch, &SystemDb);
  if (a->grp_ident > 0 && cbinsert(state.owner, local.get(), a.get(), nullptr) == 0) {
    state.autoSearch[old] = a->grp_ident;
  }
  return 0;
}

// Both ends of the link are translated, and the link is skipped when either comes out as 0.
int ImportComponentAutoSearchLink(ComponentImportState& state, const ExportLine& line) {
  AutoSearchRuleLink l{};
  ReadAutoSearchLinkLine(line, l);
  const int32_t setup = MappedImportIdent(state.autoSearch, l.grp_ident);
  const int32_t rule = MappedImportIdent(state.rules, l.com_ident);
  if (setup == 0 || rule == 0) return 0;
  InsertAutoSearchLinkUnlessThere(state.owner, setup, rule, l);
  return 0;
}

// Field 2 holds the old ident, field 3 the symbol-reuse value and field 1 the name.
int ImportComponentMultiSystem(ComponentImportState& state, const ExportLine& line) {
  auto m = KitBlank<MultiSystemSetup>();
  m->ident = line.Int(2);
  m->symreuse = line.Int(3);
  const std::string name = TrimBlanksRight(KitText(line, 1));
  CopyFixedText(m->name, name);
  const std::string old = KitId(m->ident);
  LockedLocalHandle local(&SystemDb);
  auto existing = KitBlank<MultiSystemSetup>();
  CopyFixedText(existing->name, name);
  if (cbchain(state.owner, local.get(), existing.get(), nullptr, 0, nullptr) == 0) {
    // Kept as it is: its members in the file are skipped.
    state.multiSystems[old] = existing->ident;
    return 0;
  }
  // Only a Multi-System inserted by this run enters openMultiSystems, keyed by its local ident as
  // text, and so only that one takes members.
  m->ident = NextIdent(state.owner, COUNTER_FREE_MULTI_SYSTEM, &SystemDb);
  if (m->ident > 0 && cbinsert(state.owner, local.get(), m.get(), nullptr) == 0) {
    state.multiSystems[old] = m->ident;
    state.openMultiSystems.insert(KitId(m->ident));
  }
  return 0;
}

// Members are added only to a Multi-System this run inserted. One found by name keeps its members
// as they were, and a member whose setup translates to 0 is dropped.
int ImportComponentMultiSystemMember(ComponentImportState& state, const ExportLine& line) {
  MultiSystemMember m{};
  ReadMultiSystemMemberLine(line, m);
  const int32_t setup = MappedImportIdent(state.multiSystems, m.ident);
  if (setup == 0 || state.openMultiSystems.count(KitId(setup)) == 0) return 0;
  // The strategy and sector idents are translated through maps that earlier lines filled.
  AppendMultiSystemMember(state.owner, setup, MappedImportIdent(state.strategies, m.str_ident),
                          MappedImportIdent(state.sectors, m.pgp_ident), m);
  return 0;
}

// The script passes through both conversions: first the control escapes, then the "~" and "^" line
// breaks outside the markers.
int ImportComponentCustomFormula(ComponentImportState& state, const ExportLine& line) {
  auto f = KitBlank<CustomFormulaRecord>();
  const std::string name = TrimBlanksRight(KitText(line, 1));
  CopyFixedText(f->name, name);
  CopyFixedText(f->script, ConvertBareLineBreaks(KitText(line, 2)));
  f->type = 1;  // a script formula; no library is named or copied
  auto probe = KitBlank<CustomFormulaRecord>();
  CopyFixedText(probe->name, name);
  KitInsertUnlessThere(state, *f, *probe);
  return 0;
}

int ImportComponentChart(ComponentImportState& state, const ExportLine& line) {
  auto chart = KitBlank<ChartRecord>();
  const std::string name = TrimBlanksRight(KitText(line, 1));
  CopyFixedText(chart->name, name);
  CopyFixedText(chart->data, KitText(line, 2));
  // Only the description gets the line-break conversion; the data field keeps what the
  // control-escape step left.
  CopyFixedText(chart->desc, ConvertBareLineBreaks(KitText(line, 3)));
  auto probe = KitBlank<ChartRecord>();
  CopyFixedText(probe->name, name);
  KitInsertUnlessThere(state, *chart, *probe);
  return 0;
}

int ImportComponentResultsView(ComponentImportState& state, const ExportLine& line) {
  // Results views share the routine that analysis views use.
  return ImportComponentView(state, line);
}

int ImportComponentAnalysisView(ComponentImportState& state, const ExportLine& line) {
  // The column numbers are stored as the file has them (custom columns are not brought).
  return ImportComponentView(state, line);
}

// Relies on the handled kinds lying in two unbroken runs of the enumeration. Kitloader passes this
// test to CheckImportRecordFile before anything is installed.
bool IsComponentRecordKind(int32_t kind) {
  return (kind >= EXPORT_TRADING_RULE && kind <= EXPORT_AUTOSEARCH_LINK) ||
         (kind >= EXPORT_SECTOR_REF && kind <= EXPORT_MULTI_SYSTEM_MEMBER);
}

// Each line is parsed once and dispatched by kind. Every routine returns 0, so failures show up
// not in the result but in the message boxes and error events that the run's watch counts.
int ImportComponentLine(ComponentImportState& state, std::string_view text) {
  const ExportLine line(text);
  switch (line.Kind()) {
    case EXPORT_TRADING_RULE: return ImportComponentTradingRule(state, line);
    case EXPORT_RULE_GROUP_REF: return ImportComponentRuleGroupRef(state, line);
    case EXPORT_DATABASE_REF: return ImportComponentDatabaseRef(state, line);
    case EXPORT_STRATEGY: return ImportComponentStrategy(state, line);
    case EXPORT_STRATEGY_GROUP_REF: return ImportComponentStrategyGroupRef(state, line);
    case EXPORT_AUTOSEARCH:
    // Both auto-search kinds share one routine, and so do the two Multi-System kinds.
    case EXPORT_AUTOSEARCH_NEEDED: return ImportComponentAutoSearch(state, line);
    case EXPORT_AUTOSEARCH_LINK: return ImportComponentAutoSearchLink(state, line);
    case EXPORT_SECTOR_REF: return ImportComponentSector(state, line);
    case EXPORT_CHART: return ImportComponentChart(state, line);
    case EXPORT_LISTING_VIEW: return ImportComponentResultsView(state, line);
    case EXPORT_ANALYSIS_VIEW: return ImportComponentAnalysisView(state, line);
    case EXPORT_CUSTOM_FORMULA: return ImportComponentCustomFormula(state, line);
    case EXPORT_MULTI_SYSTEM:
    case EXPORT_MULTI_SYSTEM_NEEDED: return ImportComponentMultiSystem(state, line);
    case EXPORT_MULTI_SYSTEM_MEMBER: return ImportComponentMultiSystemMember(state, line);
    default: return 0;  // the header, results, OneClick, signal, screener and custom-column kinds
  }
}

}  // namespace mv
