/*
 * Turns the Strategy Setup dialog's entries into a stored strategy row and back. OpenStrategyForm
 * fills a StrategyForm from a stored setup, and ReadRankAndOrderTexts unpacks the rank and
 * order-types texts. SaveStrategyForm runs OK's checks in order: name, required and compiling
 * entry and exit strings, stored lengths, variables, then rank and order texts. Groups are created
 * before the rank and order checks, and the row is written under the database lock. Each check
 * returns the first refusal with the tab and entry to focus, and nothing is written to the
 * strategy table until every check has passed.
 */
#include "setups/StrategySetupForm.h"

#include <cstdio>
#include <cstring>

#include "core/AppState.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "formula/FormulaEditorText.h"
#include "formula/StrategyTexts.h"
#include "setups/Groups.h"
#include "setups/Strategies.h"

namespace mv {
namespace {

// snprintf cuts the text to size-1 bytes and terminates it; the long texts are checked to fit
// before this so they are never cut here.
void Store(char* to, size_t size, const std::string& text) { std::snprintf(to, size, "%s", text.c_str()); }

}  // namespace

std::string WithoutTrailingBlanks(std::string text) {
  // Only space, tab, CR and LF are removed: "abc \r\n" becomes "abc", and an all-blank text
  // becomes empty, which callers treat as missing.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.pop_back();
  }
  return text;
}

VerifyResult SetupRefusal(std::string text, std::string caption, int tab, int focus, unsigned icon) {
  VerifyResult r;
  r.result = 1;
  r.text = std::move(text);
  r.caption = std::move(caption);
  r.icon = icon;
  r.tab = tab;
  r.focus = focus;
  return r;
}

void ReadRankAndOrderTexts(StrategyForm& form, const char* rank, const char* conditions) {
  // The stored rank text is a direction character and then the formula: "<close" gives descending
  // order by "close", any other first character gives ascending. An empty text keeps the form's
  // alphabetical default.
  if (rank[0] != '\0') {
    form.alphabetical = false;
    form.descending = rank[0] == '<';
    form.rankFormula = FromStoredLineEnds(rank + 1);
  }
  std::string entryPrice;
  std::string exitPrice;
  int32_t entryKind = kOrderMarket;
  // The kinds start as Market, so any kind the parse does not set stays Market.
  int32_t exitKind = kOrderMarket;
  (void)ParseOrderTypes(conditions, entryPrice, exitPrice, entryKind, exitKind);
  form.entryOrder = entryKind;
  form.exitOrder = exitKind;
  form.entryPrice = FromStoredLineEnds(entryPrice);
  form.exitPrice = FromStoredLineEnds(WithoutTrailingBlanks(exitPrice));
}

VerifyResult BuildRankAndOrderTexts(const StrategyForm& form, std::string* rankText, std::string* conditions) {
  rankText->clear();
  // Alphabetical order stores an empty rank text, which ReadRankAndOrderTexts reads back as
  // alphabetical.
  if (!form.alphabetical) {
    const std::string rank = WithoutTrailingBlanks(form.rankFormula);
    if (rank.empty()) {
      return SetupRefusal("A Custom Formula is required.", "Missing Formula", kStrategyRankTab, kRankFormulaItem);
    }
    VerifyResult verified = VerifyCalculation(rank, kRankFormulaItem, kVerifySilent, kStrategyRankTab, form.variables);
    if (verified.result != 0) return verified;
    *rankText = (form.descending ? "<" : ">") + ToStoredLineEnds(rank);
  }
  // The rank page is checked before the order prices, so the first faulty entry in page order is
  // the one refused and focused.
  const std::string entryPrice = WithoutTrailingBlanks(form.entryPrice);
  if (entryPrice.empty()) {
    return SetupRefusal("An Entry Price is required.", "Missing Entry Price", kStrategyOrderTypesTab,
                        kEntryPriceItem);
  }
  VerifyResult verified =
      VerifyCalculation(entryPrice, kEntryPriceItem, kVerifySilent, kStrategyOrderTypesTab, form.variables);
  if (verified.result != 0) return verified;
  const std::string exitPrice = WithoutTrailingBlanks(form.exitPrice);
  if (exitPrice.empty()) {
    return SetupRefusal("An Exit Price is required.", "Missing Exit Price", kStrategyOrderTypesTab, kExitPriceItem);
  }
  verified = VerifyCalculation(exitPrice, kExitPriceItem, kVerifySilent, kStrategyOrderTypesTab, form.variables);
  if (verified.result != 0) return verified;
  (void)FormatOrderTypes(*conditions, ToStoredLineEnds(entryPrice), ToStoredLineEnds(exitPrice), form.entryOrder,
                         form.exitOrder);
  return {};
}

StrategyForm OpenStrategyForm(const StrategySetup* setup, bool copy) {
  StrategyForm form;
  // Without a setup the form keeps its defaults: editable name, alphabetical rank, Market orders
  // and "ref(open, 1)" prices.
  if (setup == nullptr) return form;
  form.name = setup->name;
  form.nameEditable = copy;
  form.entry = FromStoredLineEnds(setup->entry_str);
  form.exit = FromStoredLineEnds(setup->exit_str);
  form.variables = VariablesModel::FromText(setup->variables);
  form.useFirst = setup->use_first != 0;
  form.useLast = setup->use_last != 0;
  // The three stored group idents are shown as group names.
  for (int i = 0; i < 3; ++i) form.groups[i] = StrategyGroupName(setup->stg[i]);
  form.hidden = setup->hidden != 0;
  ReadRankAndOrderTexts(form, setup->rank, setup->conditions);
  return form;
}

std::string OrderSampleText(bool entry, int order) {
  const char* sample = entry ? SampleEntryFormula(order) : SampleExitFormula(order);
  // An order type without a sample formula yields an empty text.
  return sample != nullptr ? sample : "";
}

namespace {

VerifyResult CheckStoredTextFits(const std::string& stored, size_t fieldSize, const std::string& what, int tab,
                                 int focus) {
  // The stored text needs room for its terminator: a field of N bytes holds at most N-1
  // characters, so a text of exactly N is refused.
  if (stored.size() < fieldSize) return {};
  return SetupRefusal("The " + what + " is too long to be stored.", "Invalid Entry", tab, focus, MB_ICONWARNING);
}

}  // namespace

VerifyResult StoredEntryAndExit(const std::string& entry, const std::string& exit, std::string* storedEntry,
                                std::string* storedExit) {
  *storedEntry = ToStoredLineEnds(entry);
  *storedExit = ToStoredLineEnds(exit);
  // The exit string is checked only once the entry string fits.
  if (VerifyResult r = CheckStoredTextFits(*storedEntry, sizeof StrategySetup::entry_str, "Entry String",
                                           kStrategyGeneralTab, kEntryStringItem);
      r.result != 0)
    return r;
  return CheckStoredTextFits(*storedExit, sizeof StrategySetup::exit_str, "Exit String", kStrategyGeneralTab,
                             kExitStringItem);
}

VerifyResult CheckRankAndOrderTextsFit(const std::string& rank, const std::string& conditions) {
  if (VerifyResult r = CheckStoredTextFits(rank, sizeof StrategySetup::rank, "Custom Formula", kStrategyRankTab,
                                           kRankFormulaItem);
      r.result != 0)
    return r;
  return CheckStoredTextFits(conditions, sizeof StrategySetup::conditions, "Entry Price and Exit Price",
                             kStrategyOrderTypesTab, kEntryPriceItem);
}

VerifyResult SaveStrategyForm(WindowHandle owner, const StrategyForm& form, const StrategySetup* existing,
                              StrategySetup* saved) {
  auto row = std::make_unique<StrategySetup>();
  std::memset(row.get(), 0, sizeof *row);
  // An edit keeps the stored name whatever the name entry holds; only a new strategy or a copy has
  // its name checked as new.
  const std::string name = existing != nullptr ? std::string(existing->name) : StrategyNameOf(form.name);
  if (existing == nullptr) {
    if (DialogCheck check = CheckNewStrategyName(name); !check.Passed()) {
      return SetupRefusal(check.text, check.title, kStrategyGeneralTab, kStrategyNameItem);
    }
  }
  Store(row->name, sizeof row->name, name);

  // The required checks ignore trailing blanks, but the texts verified and stored are the entries
  // as typed.
  if (WithoutTrailingBlanks(form.entry).empty()) {
    return SetupRefusal("An Entry String is required.", "Missing Entry String", kStrategyGeneralTab,
                        kEntryStringItem);
  }
  if (WithoutTrailingBlanks(form.exit).empty()) {
    return SetupRefusal("An Exit String is required.", "Missing Exit String", kStrategyGeneralTab, kExitStringItem);
  }
  for (const auto& [text, item] : {std::pair{&form.entry, kEntryStringItem}, std::pair{&form.exit, kExitStringItem}}) {
    VerifyResult verified = VerifyStrategyString(*text, item, kVerifySilent, kStrategyGeneralTab, form.variables);
    if (verified.result != 0) return verified;
  }
  std::string entry;
  std::string exit;
  // The length check runs on the stored form, where each line end takes two characters, after both
  // strings compiled.
  if (VerifyResult r = StoredEntryAndExit(form.entry, form.exit, &entry, &exit); r.result != 0) return r;
  Store(row->entry_str, sizeof row->entry_str, entry);
  Store(row->exit_str, sizeof row->exit_str, exit);

  std::string variables;
  // A nonzero result means the variables do not fit in one text.
  if (form.variables.Text(variables) != 0) {
    return SetupRefusal("Excessive number of variables.", "Variables Overflow", kStrategyGeneralTab, 0,
                        MB_ICONWARNING);
  }
  Store(row->variables, sizeof row->variables, variables);
  row->use_first = form.useFirst ? 1 : 0;
  row->use_last = form.useLast ? 1 : 0;

  // A group typed here is made now, even when a later check keeps the strategy from being saved.
  for (int i = 0; i < 3; ++i) {
    // Each group name is cut to the group name length on a UTF-8 boundary, then its trailing
    // blanks are removed.
    const std::string group = WithoutTrailingBlanks(std::string(CutUtf8(form.groups[i], kGroupNameLength)));
    row->stg[i] = GetOrCreateStrategyGroup(owner, group, CurrentDatabaseIdentity.load(), 0);
  }
  row->hidden = form.hidden ? 1 : 0;

  std::string rank;
  std::string conditions;
  if (VerifyResult refused = BuildRankAndOrderTexts(form, &rank, &conditions); refused.result != 0) return refused;
  if (VerifyResult r = CheckRankAndOrderTextsFit(rank, conditions); r.result != 0) return r;
  Store(row->rank, sizeof row->rank, rank);
  Store(row->conditions, sizeof row->conditions, conditions);

  std::string error;
  // The database lock spans the counter, the ident choice and the write.
  DatabaseLockGuard lock;
  row->src_ctr = CurrentDatabaseIdentity.load();
  // Every save takes a new counter, an edit as well as an insert.
  row->counter = NextIdent(owner, COUNTER_STRATEGY, &SystemDb);
  LockedLocalHandle local(&SystemDb);
  int rc = 0;
  if (existing != nullptr) {
    // An edit keeps its ident; a new strategy or a copy takes a free one.
    row->ident = existing->ident;
    rc = cbupdate(owner, local.get(), row.get(), nullptr, 0, &error);
  } else {
    row->ident = GetFreeStrategyIdent(owner, &SystemDb);
    rc = cbinsert(owner, local.get(), row.get(), &error);
  }
  if (rc != 0) {
    // Tab -1 brings no page forward; the table layer's error text is appended to the message.
    return SetupRefusal("Error updating record in database: " + error, "Error", -1, 0, MB_ICONWARNING);
  }
  *saved = *row;
  return {};
}

}  // namespace mv
