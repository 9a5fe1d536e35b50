/*
 * Builds the text of a formula call or of a single value for a calculation field.
 * BuilderListEntries offers formulas, standard values or operators, and DescribeBuilderFormula
 * turns a chosen formula into its parameter list. BuilderRowFor and BuilderWideListEntries then
 * lay out one row per parameter, and BuildBuilderText checks the entries and joins them into
 * "name(a, b)". BuilderPreviewText joins them without checks, and NestedFieldText shortens a built
 * text for a parent field. BuilderChain owns the states of a top-level builder and the nested
 * builders opened from it, each sharing the head's variable and value-check options.
 */
#include "setups/CalculationBuilder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/Files.h"
#include "core/LookupCache.h"
#include "core/MessageBox.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "db/CacheLoaders.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/SystemRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableHandle.h"
#include "db/TableRows.h"
#include "formula/EvalContext.h"
#include "formula/FormulaCall.h"
#include "setups/FormulaCatalog.h"

namespace mv {

// The entries of "Standard Values" in list order, each with the text the builder writes. An
// entry's itemData is its index here, and a nested builder offers only the first
// kNestedStandardValues of them.
const std::array<BuilderChoice, 14> kBuilderStandardValues = {{
    {"Close Price", "close"},
    {"Open Price", "open"},
    {"High Price", "high"},
    {"Low Price", "low"},
    {"Volume", "volume"},
    {"Open Interest", "openint"},
    {"Current Date", "date"},
    {"Current Security's Sector", "$cursector"},
    {"Current Security's Exchange", "$curexchange"},
    {"Position Entry Price", "$entryprice"},
    {"Position High Price", "$highprice"},
    {"Position Low Price", "$lowprice"},
    {"Day's Held", "$daysheld"},
    {"Total Bars for Symbol", "$totalbars"},
}};

// The entries of "Operators"; the preview writes an operator's value with a blank on each side, so
// ">" becomes " > ".
const std::array<BuilderChoice, 8> kBuilderOperators = {{
    {"Greater Than", ">"},
    {"Less Than", "<"},
    {"Equal To", "="},
    {"Not Equal To", "!="},
    {"Greater Than or Equal To", ">="},
    {"Less Than or Equal To", "<="},
    {"And", "and"},
    {"Or", "or"},
}};

namespace {

// Standard values a nested builder offers (the price fields).
constexpr size_t kNestedStandardValues = 6;

// The wide-list entries for the current security's sector or exchange, which are written as the
// macros below and never quoted.
constexpr const char* kCurrentSectorEntry = "(Current Security's Sector)";
constexpr const char* kCurrentExchangeEntry = "(Current Security's Exchange)";
constexpr const char* kCurrentSector = "$cursector";
constexpr const char* kCurrentExchange = "$curexchange";

// Price names a number parameter takes without the number check.
constexpr std::array<std::string_view, 12> kPriceNames = {"close", "open", "high", "low", "volume", "openint",
                                                          "c",     "o",    "h",    "l",   "v",      "i"};

// A parameter whose full name matches takes this control instead of a text field, but only in the
// first kBuilderListRows rows; an empty choices list means the entries come from
// BuilderWideListEntries(wideList).
struct ParameterControl {
  std::string_view fullName;
  BuilderRowKind kind;
  WideListKind wideList;
  std::vector<std::string> choices;
};

const std::vector<ParameterControl>& ParameterControls() {
  static const std::vector<ParameterControl> controls = {
      {"sSWE", BuilderRowKind::ShortList, WideListKind::None, {"Simple", "Weighted", "Exponential"}},
      {"qsIssVol", BuilderRowKind::ShortList, WideListKind::None, {"Issues", "Volume"}},
      {"qsSector", BuilderRowKind::WideList, WideListKind::Sectors, {}},
      {"sSymbol", BuilderRowKind::WideList, WideListKind::Symbols, {}},
      {"qsFundValue", BuilderRowKind::WideList, WideListKind::Fundamentals, {}},
      {"sLeverage", BuilderRowKind::ShortList, WideListKind::None, {"Leveraged", "UnLeveraged"}},
      {"sPeriod",
       BuilderRowKind::ShortList,
       WideListKind::None,
       {"DAILY", "WEEKLY", "MONTHLY", "QUARTERLY", "YEARLY", "2DAY", "3DAY", "4DAY", "5DAY", "6DAY", "7DAY", "8DAY",
        "9DAY"}},
  };
  return controls;
}

// Case-insensitive lexicographic order through ToLowerAscii, so "abc" sorts before "ABD"; stable
// sorts keep the read order among names equal apart from case.
bool LessNoCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return ToLowerAscii(x) < ToLowerAscii(y); });
}

void SortNoCase(std::vector<std::string>& texts) { std::stable_sort(texts.begin(), texts.end(), LessNoCase); }

// Every row of a securities table, read under the database lock; a table that does not exist
// gives none.
template <class Record>
std::vector<Record> ReadSecuritiesRows(TableType type) {
  std::vector<Record> rows;
  DatabaseLockGuard lock;
  std::string path;
  // A missing path or an unbuildable path gives an empty list, not an error, so a wide list simply
  // shows fewer entries.
  if (BuildTablePath(&SecuritiesDb, type, &path) != 0 || !PathExists(path)) return rows;
  // One record buffer is filled row by row by the walk and copied into the result each time;
  // returning true keeps the walk going.
  auto row = std::make_unique<Record>();
  ForEachTableRow(&SecuritiesDb, type, row.get(), [&] {
    rows.push_back(*row);
    return true;
  });
  return rows;
}

std::string TrimTrailingBlanks(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

// Whether the whole text is one number (blanks before it allowed); the value in `value`.
bool ReadWholeNumber(std::string_view text, double& value) {
  size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
  // from_chars accepts no leading '+', so a single one is skipped here; " +2.5" reads as 2.5.
  if (start < text.size() && text[start] == '+') ++start;
  std::string_view rest = text.substr(start);
  size_t digits = rest.size() > 0 && rest[0] == '-' ? 1 : 0;
  // The first character after an optional '-' must be a digit or '.', which keeps from_chars from
  // taking words such as "inf" or "nan".
  if (digits >= rest.size() || !(std::isdigit(static_cast<unsigned char>(rest[digits])) || rest[digits] == '.'))
    return false;
  // The parse must consume the whole rest, so "12abc" and "1.5 " are refused (trailing blanks are
  // trimmed before the call).
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  return error == std::errc() && end == rest.data() + rest.size();
}

// The part of a wide list's entry that is written: the text before its first tab, with the two
// current-security entries as their macros.
std::string WideListValue(std::string_view entry) {
  // A symbol entry is "symbol<tab>description", so only the symbol is written.
  std::string value(entry.substr(0, entry.find('\t')));
  if (value == kCurrentSectorEntry) return kCurrentSector;
  if (value == kCurrentExchangeEntry) return kCurrentExchange;
  return value;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The text a shown row contributes, given the entry a text field delivers.
std::string RowPiece(char type, const BuilderRowValue& row, const std::string& fieldEntry) {
  switch (row.kind) {
    case BuilderRowKind::TextField:
      return row.nested ? *row.nested : fieldEntry;
    case BuilderRowKind::ShortList:
      // A parameter whose type letter is 'q' takes its list choice in double quotes, so "Issues"
      // is written as "\"Issues\"".
      return type == 'q' ? Quoted(row.text) : row.text;
    case BuilderRowKind::WideList: {
      // A wide list without a selection contributes nothing to the preview; BuildBuilderText
      // refuses it before reaching this.
      if (!row.hasSelection) return {};
      const std::string value = WideListValue(row.text);
      const bool macro = value == kCurrentSector || value == kCurrentExchange;
      // For sSymbol (type 's') the symbol goes in bare; for qsSector a sector name is quoted, but
      // $cursector and $curexchange stay bare.
      return type == 'q' && !macro ? Quoted(value) : value;
    }
    case BuilderRowKind::None:
      break;
  }
  return {};
}

// The refusal every builder check returns: a nonzero result with text, caption and the information
// icon.
VerifyResult Refusal(std::string text, std::string caption) {
  VerifyResult result;
  result.result = 1;
  result.text = std::move(text);
  result.caption = std::move(caption);
  result.icon = MB_ICONINFORMATION;
  return result;
}

std::string FieldMessage(const char* pattern, const std::string& field) {
  std::string text = pattern;
  // The pattern must contain "%s"; only the first one is replaced, so CheckRange can fill a second
  // one with the limit.
  text.replace(text.find("%s"), 2, field);
  return text;
}

// The range checks of a number or integer entry; an empty result when it is within its limits.
VerifyResult CheckRange(double value, const BuilderParameter& param, const std::string& field, int decimals) {
  // Bound 0 checks the minimum and bound 1 the maximum; an infinite limit or a value on the
  // allowed side of it is skipped.
  for (int bound = 0; bound < 2; ++bound) {
    const double limit = bound == 0 ? param.minimum : param.maximum;
    if (std::isinf(limit) || (bound == 0 ? value >= limit : value <= limit)) continue;
    std::string limitText;
    FormatDecimal(limit, limitText, 1, decimals);
    std::string text = FieldMessage(bound == 0 ? "The %s entry cannot be less than %s."
                                               : "The %s entry cannot be greater than %s.",
                                    field);
    // The second "%s" takes the limit, formatted with 0 decimals for integers and 6 for numbers. A
    // minimum of 1 and an entry of 0 in "Periods" gives "The Periods entry cannot be less than
    // 1.".
    text.replace(text.find("%s"), 2, limitText);
    return Refusal(std::move(text), "Invalid Entry");
  }
  return {};
}

bool IsPriceName(std::string_view entry) {
  return std::any_of(kPriceNames.begin(), kPriceNames.end(),
                     [&](std::string_view name) { return EqualsNoCase(name, entry); });
}

// The checks of one text field's entry (already without trailing blanks), in order.
VerifyResult CheckFieldEntry(const std::string& entry, const BuilderParameter& param, const std::string& field,
                             bool builderButton, const BuilderOptions& options) {
  // The checks run in a fixed order and the first refusal wins: empty entry, then variable-name
  // rules, then a nested calculation, then the checks by type letter.
  if (entry.empty()) return Refusal(FieldMessage("An entry is required in the %s field.", field), "Missing Entry");
  // With variables allowed, an entry starting with '@' is checked only as a variable name, so
  // "@ab" passes and "@a" is refused for length.
  if (options.allowVariables && entry[0] == '@') {
    if (entry.find(' ') != std::string::npos)
      return Refusal("A Variable Name entry cannot contain blanks.", "Field Validation");
    if (entry.find(',') != std::string::npos)
      return Refusal("A Variable Name entry cannot contain commas.", "Field Validation");
    if (entry.find('@', 1) != std::string::npos)
      return Refusal("A Variable Name entry cannot contain '@' signs apart from the starting character.",
                     "Field Validation");
    if (entry.size() < 3)
      return Refusal("A Variable Name entry must be at least 3 characters in length.", "Field Validation");
    return {};
  }
  // A row with a builder button whose entry contains '(' is verified silently as a whole
  // calculation, and the type checks are skipped.
  if (builderButton && entry.find('(') != std::string::npos) {
    return VerifyCalculationWithVars(entry, 0, kVerifySilent, -1, std::string());
  }
  // The type letter is the first character of the parameter's full name when lowercase: 'e'
  // evaluation formula, 'i' integer, 'd' number, anything else unchecked.
  const char type = ParameterTypeLetter(param.fullName);
  double value = 0;
  switch (type) {
    case 'e':
      return VerifyEvaluationFormula(entry, 0, kVerifySilent);
    case 'i':
      // skipValueChecks accepts any integer entry, even one with decimals.
      if (options.skipValueChecks) return {};
      if (entry.find('.') != std::string::npos)
        return Refusal(FieldMessage("The %s field is an integer entry.  It cannot contain decimal values.", field),
                       "Invalid Entry");
      if (!ReadWholeNumber(entry, value)) return Refusal(FieldMessage("The %s field is invalid.", field), "Invalid Entry");
      return CheckRange(value, param, field, 0);
    case 'd':
      // A number parameter also accepts a price name in any case, such as "Close" or "c", with no
      // range check.
      if (IsPriceName(entry) || options.skipValueChecks) return {};
      if (!ReadWholeNumber(entry, value)) return Refusal(FieldMessage("The %s field is invalid.", field), "Invalid Entry");
      return CheckRange(value, param, field, 6);
    default:
      return {};
  }
}

// A check counts as failed when it returned a nonzero result or when it already showed its own
// message.
bool Failed(const VerifyResult& result) { return result.result != 0 || result.Shown(); }

}  // namespace

std::vector<std::string> BuilderDisplayChoices(bool allowOperators) {
  std::vector<std::string> choices = {"Formulas", "Standard Values"};
  if (allowOperators) choices.emplace_back("Operators");
  return choices;
}

// Standard values and operators keep table order with their index as itemData. Formulas come from
// the catalogue plus the custom formulas, and custom formulas carry paramCount - 1000, which is
// negative for fewer than 1000 parameters. All formulas are then sorted by name without regard to
// case.
std::vector<BuilderListEntry> BuilderListEntries(int32_t display, bool topLevel) {
  std::vector<BuilderListEntry> entries;
  if (display == kDisplayStandardValues) {
    const size_t count = topLevel ? kBuilderStandardValues.size() : kNestedStandardValues;
    for (size_t i = 0; i < count; ++i) entries.push_back({kBuilderStandardValues[i].text, static_cast<int32_t>(i)});
    return entries;
  }
  if (display == kDisplayOperators) {
    for (size_t i = 0; i < kBuilderOperators.size(); ++i)
      entries.push_back({kBuilderOperators[i].text, static_cast<int32_t>(i)});
    return entries;
  }
  int stringId = 0, formulaId = 0, helpTopic = 0;
  // Index -1 asks the catalogue only for its entry count.
  const int count = GetFormulaCatalogEntry(-1, stringId, formulaId, helpTopic);
  for (int index = 0; index < count; ++index) {
    // An entry that cannot be read, or that the catalogue does not offer, is skipped.
    if (GetFormulaCatalogEntry(index, stringId, formulaId, helpTopic) != 0) continue;
    if (!FormulaCatalogOffers(formulaId)) continue;
    entries.push_back({FormulaCatalogString(stringId), formulaId});
  }
  CacheWalk(CustomFormulaCache, [&](const char*, const void* payload) {
    const auto* formula = static_cast<const CachedCustomFormula*>(payload);
    entries.push_back({formula->record.name, formula->paramCount - 1000});
    return true;
  });
  std::stable_sort(entries.begin(), entries.end(),
                   [](const BuilderListEntry& a, const BuilderListEntry& b) { return LessNoCase(a.text, b.text); });
  return entries;
}

// Returns 0 and fills formula, or 1 with formula left empty. A negative itemData means a custom
// formula whose parameter count is itemData + 1000, so -997 gives 3 parameters with no bounds.
// Otherwise the built-in formula is run in describe mode and reports its call name, parameter
// names and bounds.
int DescribeBuilderFormula(const BuilderListEntry& entry, BuilderFormula& formula) {
  formula = BuilderFormula{};
  if (entry.itemData < 0) {
    CachedCustomFormula cached{};
    // A failed lookup or a record with an empty name fails the description.
    if (LookupCustomFormula(entry.text, cached) != 0 || cached.record.name[0] == '\0') return 1;
    formula.custom = true;
    formula.callName = entry.text;
    // The count is clamped to 0..kBuilderRows, since the builder has no more rows.
    const int count = std::clamp(entry.itemData + 1000, 0, kBuilderRows);
    for (int i = 0; i < count; ++i) formula.params.push_back({cached.paramNames[i], kNoBound, kNoBound});
    return 0;
  }
  // The describing context is private: never the one a run evaluates in.
  EvalContext* context = CreateEvalContext();
  if (!context) return 1;
  auto info = std::make_unique<FormulaParamInfo>();
  auto call = std::make_unique<FormulaCall>();
  // The call record is zeroed first, so every field this code does not set starts at zero.
  std::memset(call.get(), 0, sizeof(FormulaCall));
  call->context = context;
  call->mode = kModeDescribe;
  call->formulaId = entry.itemData;
  call->paramInfo = info.get();
  ResetParamDescription(info.get());
  const int result = RunBuiltinFormula(*call);
  // The context is freed before the result is checked, so it is released on success and failure
  // alike.
  FreeEvalContext(context);
  if (result != 0) return 1;
  formula.callName = call->name;
  const int count = std::clamp(info->paramCount, 0, kBuilderRows);
  for (int i = 0; i < count; ++i) {
    // The buffer is one byte longer than a stored name and starts zeroed, so a name filling its
    // whole field still ends with a terminator.
    char name[sizeof info->paramName[0] + 1] = {};
    std::memcpy(name, info->paramName[i], sizeof info->paramName[0]);
    formula.params.push_back({name, info->minimum[i], info->maximum[i]});
  }
  return 0;
}

// Drops the lowercase type prefix: "sSWE" becomes "SWE", "qsIssVol" becomes "IssVol" and "dValue"
// becomes "Value".
std::string StripTypePrefix(std::string_view fullName) {
  size_t i = 0;
  while (i < fullName.size() && fullName[i] >= 'a' && fullName[i] <= 'z') ++i;
  return std::string(fullName.substr(i));
}

// "qsSector" gives 'q'; an empty name or one starting with an uppercase letter gives '\0', which
// CheckFieldEntry leaves unchecked.
char ParameterTypeLetter(std::string_view fullName) {
  return !fullName.empty() && fullName[0] >= 'a' && fullName[0] <= 'z' ? fullName[0] : '\0';
}

// Every custom formula parameter is checked as an unbounded number ("dValue", type 'd'), whatever
// its stored name.
BuilderParameter CheckedParameter(const BuilderFormula& formula, size_t index) {
  if (formula.custom) return {"dValue", kNoBound, kNoBound};
  return formula.params[index];
}

namespace {

std::string DisplayName(const BuilderFormula& formula, size_t index) {
  return formula.custom ? formula.params[index].fullName : StripTypePrefix(formula.params[index].fullName);
}

}  // namespace

// Writes the call with exactly one blank before the closing bracket: "avg ( Periods, Value )", or
// "avg ( )" with no parameters.
std::string BuilderFormatText(const BuilderFormula& formula) {
  std::string text = formula.callName + " (";
  for (size_t i = 0; i < formula.params.size(); ++i) text += (i == 0 ? " " : ", ") + DisplayName(formula, i);
  text += text.back() == ' ' ? ")" : " )";
  return text;
}

BuilderRowLayout BuilderRowFor(const BuilderFormula& formula, int row) {
  BuilderRowLayout layout;
  // A row beyond the formula's parameters keeps the default layout.
  if (row < 0 || static_cast<size_t>(row) >= formula.params.size()) return layout;
  const size_t index = static_cast<size_t>(row);
  layout.label = DisplayName(formula, index) + ":";
  layout.kind = BuilderRowKind::TextField;
  if (formula.custom) {
    layout.builderButton = true;
    return layout;
  }
  const std::string& name = formula.params[index].fullName;
  // Only rows below kBuilderListRows can become lists; a matching name in a later row stays a text
  // field.
  if (row < kBuilderListRows) {
    for (const ParameterControl& control : ParameterControls()) {
      if (control.fullName != name) continue;
      layout.kind = control.kind;
      layout.wideList = control.wideList;
      layout.choices = control.choices;
      return layout;
    }
  }
  layout.wideField = name == "eEvaluation";
  // A rfind at position 0 tests for a prefix, so "dValue" and "dValue2" both get a builder button.
  layout.builderButton = name.rfind("dValue", 0) == 0;
  return layout;
}

std::vector<std::string> BuilderWideListEntries(WideListKind kind) {
  std::vector<std::string> entries;
  switch (kind) {
    case WideListKind::Sectors: {
      // Sectors lists three fixed entries first, then the exchanges sorted, then the sector groups
      // sorted. The two groups are sorted separately and never merged.
      entries = {"All Securities", kCurrentSectorEntry, kCurrentExchangeEntry};
      std::vector<std::string> names;
      for (const ExchangeRecord& exchange : ReadSecuritiesRows<ExchangeRecord>(TABLE_EXC)) names.push_back(exchange.name);
      SortNoCase(names);
      entries.insert(entries.end(), names.begin(), names.end());
      names.clear();
      for (const SectorRecord& sector : ReadSecuritiesRows<SectorRecord>(TABLE_PGP)) names.push_back(sector.grp_name);
      SortNoCase(names);
      entries.insert(entries.end(), names.begin(), names.end());
      break;
    }
    case WideListKind::Symbols: {
      std::vector<SecurityRecord> rows = ReadSecuritiesRows<SecurityRecord>(TABLE_SYM);
      std::stable_sort(rows.begin(), rows.end(), [](const SecurityRecord& a, const SecurityRecord& b) {
        return LessNoCase(a.symbol, b.symbol);
      });
      entries.reserve(rows.size());
      // Entries are "symbol<tab>description" sorted by symbol; WideListValue later keeps only the
      // part before the tab.
      for (const SecurityRecord& row : rows) entries.push_back(std::string(row.symbol) + "\t" + row.desc);
      break;
    }
    case WideListKind::Fundamentals:
      for (const FundamentalName& field : ReadSecuritiesRows<FundamentalName>(TABLE_FND)) entries.push_back(field.text);
      SortNoCase(entries);
      break;
    case WideListKind::None:
      break;
  }
  return entries;
}

// The live preview joins the rows' raw texts with no checks, trimming or length limit. A standard
// value or operator index outside its table gives an empty text.
std::string BuilderPreviewText(int32_t display, const BuilderListEntry& entry, const BuilderFormula& formula,
                               const std::vector<BuilderRowValue>& rows) {
  // A negative itemData, which means a custom formula, is treated as position 0 here; it matters
  // only for the standard-value and operator displays.
  const size_t position = static_cast<size_t>(std::max(entry.itemData, 0));
  if (display == kDisplayStandardValues)
    return position < kBuilderStandardValues.size() ? kBuilderStandardValues[position].value : "";
  if (display == kDisplayOperators)
    return position < kBuilderOperators.size() ? std::string(" ") + kBuilderOperators[position].value + " " : "";
  std::string text = formula.callName + "(";
  for (size_t i = 0; i < formula.params.size() && i < rows.size(); ++i) {
    if (i > 0) text += ", ";
    // Parameters beyond the given rows, or rows beyond the parameters, are left out, and the same
    // bound holds in BuildBuilderText.
    text += RowPiece(ParameterTypeLetter(CheckedParameter(formula, i).fullName), rows[i], rows[i].text);
  }
  return text + ")";
}

// On a refusal the outcome carries the message and, for a row check, the failing row index, with
// its text left empty. Otherwise the text is the joined call. Other displays return the preview
// text unchecked.
BuilderOutcome BuildBuilderText(int32_t display, const BuilderListEntry& entry, const BuilderFormula& formula,
                                const std::vector<BuilderRowValue>& rows, const BuilderOptions& options) {
  BuilderOutcome outcome;
  if (display != kDisplayFormulas) {
    outcome.text = BuilderPreviewText(display, entry, formula, rows);
    return outcome;
  }
  std::string text = formula.callName + "(";
  for (size_t i = 0; i < formula.params.size() && i < rows.size(); ++i) {
    const BuilderRowValue& row = rows[i];
    const BuilderParameter param = CheckedParameter(formula, i);
    const char type = ParameterTypeLetter(param.fullName);
    std::string entryText;
    // Only a text field without a nested result is checked; a nested builder's text was checked
    // when that builder built it.
    if (row.kind == BuilderRowKind::TextField && !row.nested) {
      // The entry is cut to kBuilderEntryLimit characters before trailing blanks are removed, so
      // the checks and the written text see the same string.
      entryText = TrimTrailingBlanks(row.text.substr(0, kBuilderEntryLimit));
      const VerifyResult check = CheckFieldEntry(entryText, param, DisplayName(formula, i), row.builderButton, options);
      if (Failed(check)) {
        outcome.message = check;
        outcome.row = static_cast<int>(i);
        return outcome;
      }
    } else if (row.kind == BuilderRowKind::WideList && !row.hasSelection) {
      outcome.message = Refusal("No symbols are currently available.", "Invalid Entry");
      outcome.row = static_cast<int>(i);
      return outcome;
    }
    if (i > 0) text += ", ";
    text += RowPiece(type, row, entryText);
  }
  text += ")";
  // The state keeps at most 4,999 characters: a longer text (several nested formulas) is refused
  // whole rather than cut into a formula that means something else.
  if (text.size() > kBuiltTextLimit) {
    outcome.message = Refusal("The built formula is too long.", "Invalid Entry");
    return outcome;
  }
  outcome.text = std::move(text);
  return outcome;
}

// Shortens a built call for a parent's field: "avg(close, 10)" becomes "avg ( ... )". A standard
// value or an operator, having no '(', comes back whole.
std::string NestedFieldText(std::string_view builtText) {
  const size_t open = builtText.find('(');
  if (open == std::string_view::npos) return std::string(builtText);
  return std::string(builtText.substr(0, open)) + " ( ... )";
}

int BuilderSelectionHelpTopic(int32_t display, int32_t itemData) {
  if (display == kDisplayStandardValues) return kStandardValuesHelpTopic;
  if (display == kDisplayOperators) return kOperatorsHelpTopic;
  // A custom formula (negative itemData) has no topic and gives -1; a catalogue formula not found
  // gives 0.
  if (itemData < 0) return -1;
  FormulaCatalogEntry entry{};
  return FindFormulaCatalogEntry(itemData, entry) ? entry.helpTopic : 0;
}

// Returns 0 and fills record with the row found for the name, or 1 with record unchanged. The
// search record starts zeroed with the name copied in, and snprintf cuts a name too long for the
// field.
int ReadBuilderCustomFormula(const std::string& name, CustomFormulaRecord& record) {
  auto found = std::make_unique<CustomFormulaRecord>();
  std::memset(found.get(), 0, sizeof(CustomFormulaRecord));
  std::snprintf(found->name, sizeof found->name, "%s", name.c_str());
  DatabaseLockGuard lock;
  if (cbchain(nullptr, &SystemDb, found.get(), nullptr, 0, nullptr) != 0) return 1;
  record = *found;
  return 0;
}

// True only on the Formulas display for itemData 1, when the first field, after leading blanks,
// starts with the integer 14. from_chars stops at the first non-digit, so "14", " 14" and "14.5"
// pass while "140" and "x14" do not.
bool BuilderGateAllows(int32_t display, int32_t itemData, std::string_view firstField) {
  if (display != kDisplayFormulas || itemData != 1) return false;
  size_t i = 0;
  while (i < firstField.size() && (firstField[i] == ' ' || firstField[i] == '\t')) ++i;
  int value = 0;
  const auto [end, error] = std::from_chars(firstField.data() + i, firstField.data() + firstField.size(), value);
  (void)end;
  return error == std::errc() && value == 14;
}

// Each field kind maps to a fixed triple; a value outside the four kinds gives all zeros.
BuilderFlags BuilderFlagsFor(BuilderField field) {
  switch (field) {
    case BuilderField::ConditionString:
      return {1, 1, 0};
    case BuilderField::SetupCalculation:
      return {0, 1, 0};
    case BuilderField::PlainCalculation:
      return {0, 0, 0};
    case BuilderField::CustomFormulaScript:
      return {1, 0, 1};
  }
  return {0, 0, 0};
}

BuilderState* BuilderChain::Start(void* owner, void* target, bool allowOperators, bool allowVariables,
                                  bool skipValueChecks) {
  // Clearing the chain destroys every earlier state, so pointers returned before this call must
  // not be used afterwards.
  states_.clear();
  auto state = std::make_unique<BuilderState>();
  state->owner = owner;
  state->target = target;
  state->allowOperators = allowOperators ? 1 : 0;
  state->allowVariables = allowVariables ? 1 : 0;
  state->skipValueChecks = skipValueChecks ? 1 : 0;
  state->topLevel = 1;
  // The top-level state is its own head, and every nested state copies this pointer.
  state->head = state.get();
  states_.push_back(std::move(state));
  return states_.back().get();
}

// The nested state inherits the parent's variable and value-check options but not allowOperators,
// and it is not top level. It is linked after the chain's last state, not necessarily after the
// parent. Each state is held by unique_ptr, so returned pointers stay valid as the vector grows.
BuilderState* BuilderChain::AppendNested(const BuilderState& parent, void* owner, void* target) {
  auto state = std::make_unique<BuilderState>();
  state->owner = owner;
  state->target = target;
  state->allowVariables = parent.allowVariables;
  state->skipValueChecks = parent.skipValueChecks;
  state->head = parent.head;
  if (!states_.empty()) states_.back()->next = state.get();
  states_.push_back(std::move(state));
  return states_.back().get();
}

}  // namespace mv
