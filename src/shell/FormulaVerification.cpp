/*
 * Verifies one stored formula at a time and drives the repair dialogs for any formula that fails.
 * VerifyFormula first consults the run's cache, then applies the run's correction list, then loops
 * on CheckFormulaOfKind. A sector or symbol the check reports missing goes to the Sector or Symbol
 * Correction dialog and becomes a new correction; any other failure goes to the String Correction
 * dialog. Each accepted change is checked again. The functions after the dialog-logic mark supply
 * what those dialogs list and show and check their OK, and AcceptStringCorrection runs the same
 * kind check on a fresh context.
 */
#include "shell/FormulaVerification.h"

#include <algorithm>
#include <memory>

#include "analysis/FieldFinder.h"
#include "core/Files.h"
#include "core/MessageBox.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/SignalRecords.h"
#include "db/TableRows.h"
#include "formula/ParameterShifts.h"
#include "formula/Scripts.h"
#include "oneclick/OneClickEvalFields.h"
#include "oneclick/OneClickSetups.h"

namespace mv {

namespace {

// The arguments for EvaluateFormulaText: mode and calculation are passed on as they stand, and the
// label names the kind in the dialogs.
struct KindCheck {
  const char* label;
  int32_t mode;
  int32_t calculation;
};

// Indexed by kind minus one, so the table order must follow StringKind. Kind 5 gives {"Exit Order
// Price", 2, 1}; 0 or 11 gives null. The script and definition entries only supply labels, because
// CheckFormulaOfKind handles those kinds before it consults KindOf.
const KindCheck* KindOf(int32_t kind) {
  static const KindCheck kKinds[] = {
      {"Entry String", 1, 0},      {"Exit String", 2, 0},        {"Rank String", 1, 1},
      {"Entry Order Price", 1, 1}, {"Exit Order Price", 2, 1},   {"Custom Formula Script", 0, 0},
      {"Chart Calculation", 1, 1}, {"Definition", 0, 0},       {"Definition", 0, 0},
      {"Definition", 0, 0},
  };
  return kind >= 1 && kind <= kCustomColumnDefinition ? &kKinds[kind - 1] : nullptr;
}

// The run's cache shares verified texts among the formula kinds; a definition is checked by
// other rules, so its entries are kept apart.
std::string CacheKey(const std::string& text, int32_t kind) {
  // Example: "a>b" checked as an Entry String and as an Exit String shares one key. As a kind-8
  // definition it is stored as the character with code 8 followed by "a>b".
  return IsDefinitionKind(kind) ? std::string(1, static_cast<char>(kind)) + text : text;
}

// Replaces only the first "%s": "Missing %s" with "Exit String" gives "Missing Exit String".
std::string WithText(const char* pattern, const std::string& value) {
  std::string out(pattern);
  const size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, value);
  return out;
}

// Folds ASCII letters only; used to sort the correction lists.
bool LessNoCase(const std::string& a, const std::string& b) { return ToLowerAscii(a) < ToLowerAscii(b); }

// Strips spaces, tabs, CR and LF from the end only; leading blanks stay.
std::string TrimTrailingBlanks(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.pop_back();
  }
  return text;
}

}  // namespace

bool IsDefinitionKind(int32_t kind) {
  return kind == kEvalFieldDefinition || kind == kMultiSystemFieldDefinition || kind == kCustomColumnDefinition;
}

size_t MaxTextLength(int32_t kind) { return IsDefinitionKind(kind) ? kFieldDefinitionLength : kMaxVerifiedFormula; }

const char* StringKindLabel(int32_t kind) {
  const KindCheck* k = KindOf(kind);
  return k ? k->label : "";
}

// Works on a copy so that `text` is left untouched when the result is too long. Sector corrections
// with an empty old name, and corrections of any other kind, are skipped.
int ApplyCorrections(const CorrectionList& corrections, std::string& text, std::string& error) {
  error.clear();
  std::string revised = text;
  for (const Correction& c : corrections) {
    if (c.kind == 1) {
      if (!c.oldText.empty()) strmacro(revised, c.oldText, c.newText);
    } else if (c.kind == 2) {
      ReplaceSymbolArgument(revised, c.oldText, c.newText);
    }
  }
  // Returns 0 when no correction matched, even if the list is not empty, which lets VerifyFormula
  // tell whether a new correction had any effect.
  if (revised == text) return 0;
  if (revised.size() > kMaxVerifiedFormula) {
    error = "The revisions have forced the string to be longer than the maximum allowed.";
    return -1;
  }
  text = std::move(revised);
  return 1;
}

int CheckFormulaOfKind(EvalContext* context, const std::string& text, const std::string& variables, int32_t kind,
                       const std::string& sourceName, std::string& error) {
  error.clear();
  // Cleared so that a failure kind read after this call belongs to this check and not to an
  // earlier one.
  context->verifyFailureKind = 0;
  context->verifyFailureName[0] = '\0';
  if (kind == kCustomFormulaScript) {
    context->errorText[0] = '\0';
    // CheckFormulaScript returns 0 on success. If it leaves `error` empty, the context's error
    // text is used.
    if (CheckFormulaScript(sourceName, context, text.c_str(), error, context) == 0) return 1;
    if (error.empty()) error = context->errorText;
    return 0;
  }
  if (IsDefinitionKind(kind)) {
    // Custom columns use the report-variable check. The two evaluation-field kinds share one
    // check, with the multi-system kind passing kMultiSystemPerformanceField.
    const DialogCheck check =
        kind == kCustomColumnDefinition
            ? CheckReportVariableDefinition(text, 0)
            : CheckEvalFieldDefinition(text, kind == kMultiSystemFieldDefinition ? kMultiSystemPerformanceField : 0);
    error = check.text;
    return check.Passed() ? 1 : 0;
  }
  const KindCheck* k = KindOf(kind);
  // A kind outside 1 to 10 counts as passing.
  if (!k) return 1;
  if (EvaluateFormulaText(context, text, variables, k->mode, k->calculation)) return 1;
  error = context->errorText;
  return 0;
}

int VerifyFormula(CorrectionAnswerer* answerer, VerifiedFormulaCache& cache, CorrectionList& corrections,
                  EvalContext* context, std::string& text, const std::string& variables, int32_t kind, int& changed,
                  int32_t sourceTable, int32_t sourceIdent, const std::string& sourceName, int noDialog) {
  // Only short texts are looked up; a hit skips both the corrections and the check.
  if (text.size() < kVerifiedCacheLength && cache.texts.count(CacheKey(text, kind))) return 0;
  std::string error;
  // Corrections chosen for earlier formulas of the run are applied before the first check.
  if (ApplyCorrections(corrections, text, error) == 1) changed = 1;
  for (;;) {
    if (CheckFormulaOfKind(context, text, variables, kind, sourceName, error)) break;
    // Without dialogs, a failing text stops at once with 1, though the corrections above may
    // already have changed it.
    if (noDialog || !answerer) return 1;
    // Failure kind 1 opens the Sector Correction dialog and 2 the Symbol Correction dialog; any
    // other kind goes straight to the String Correction dialog.
    const int32_t failure = context->verifyFailureKind;
    if (failure == 1 || failure == 2) {
      CorrectionRequest request;
      request.oldName = context->verifyFailureName;
      request.sourceType = CorrectionSourceType(sourceTable);
      request.sourceName = CorrectionSourceName(sourceTable, sourceIdent, sourceName);
      const int answer =
          failure == 1 ? answerer->SectorCorrection(request) : answerer->SymbolCorrection(request);
      if (answer != IDOK) return 1;
      Correction correction;
      correction.kind = failure;
      correction.oldText = request.oldName;
      correction.newText = request.chosenName;
      // Sector names are quoted so they match only quoted occurrences in the text; only sector
      // corrections carry idents.
      if (failure == 1) {
        QuoteText(correction.oldText);
        QuoteText(correction.newText);
        correction.oldIdent = request.oldIdent;
        correction.newIdent = request.newIdent;
      }
      // The correction stays in the list for every later formula of the run, and the whole list is
      // reapplied to this text now.
      corrections.push_back(correction);
      std::string overflow;
      const int applied = ApplyCorrections(corrections, text, overflow);
      // If the reapplied list leaves the text unchanged, or would make it too long, control falls
      // through to the String Correction dialog rather than rechecking the same text.
      if (applied == 1) {
        changed = 1;
        continue;
      }
    }
    StringCorrectionRequest request;
    // The kind must be set before FillStringCorrectionTexts, which reads it to fill the Script:
    // name.
    request.stringKind = kind;
    FillStringCorrectionTexts(request, sourceTable, sourceIdent, sourceName);
    request.formula = text;
    request.originalError = error;
    request.kindLabel = StringKindLabel(kind);
    request.stringKind = kind;
    request.variables = variables;
    request.sourceTable = sourceTable;
    // Example: kind 2 gives 1020, kind 5 gives 1702, and every other kind gives 1019.
    request.editorId = kind == kExitString ? 1020 : kind == kExitOrderPrice ? 1702 : 1019;
    const int answer = answerer->StringCorrection(request);
    // OK replaces the text and loops back to check the new text.
    if (answer == IDOK) {
      text = request.formula;
      changed = 1;
      continue;
    }
    // Ignore keeps the failing text and lets the run continue without caching it; Cancel or any
    // other answer stops the run.
    return answer == kStringCorrectionIgnore ? 0 : 1;
  }
  // The key is built from the final, possibly corrected, text.
  if (text.size() < kVerifiedCacheLength) cache.texts.insert(CacheKey(text, kind));
  return 0;
}

// ---- Dialog logic ----

const char* CorrectionSourceType(int32_t sourceTable) {
  // The three OneClick tables share one label; any unlisted table gives an empty string.
  switch (sourceTable) {
    case kSourceStrategy: return "Strategy Setup";
    case kSourceResult: return "Result";
    case kSourceAutoSearch: return "AutoSearch Setup";
    case kSourceTradingRule: return "Trading Rule";
    case kSourceSignalSystem: return "Signal Setup";
    case kSourceChart: return "Chart";
    case kSourceCustomFormula: return "Custom Formula";
    case kSourceScreener: return "Screener Setup";
    case kSourceOneClickStorage:
    case kSourceDynamicStrategy:
    case kSourceOneClickField: return "OneClick Setup";
    case kSourceCustomColumn: return "Custom Column";
    default: return "";
  }
}

namespace {

// The name of the row whose ident field equals `ident` (signal setups, OneClick setups).
template <class Record>
bool NameOfIdent(TableType type, int32_t ident, std::string& name) {
  // The first row with the ident wins, and `found` skips any later match. A missing table leaves
  // `name` untouched and returns false.
  bool found = false;
  ForEachStoredRow<Record>(&SystemDb, type, [&](const Record& r) {
    if (found || r.ident != ident) return;
    name = r.name;
    found = true;
  });
  return found;
}

bool SignalName(int32_t ident, std::string& name) { return NameOfIdent<SignalSetup>(TABLE_SIG, ident, name); }
bool OneClickName(int32_t ident, std::string& name) { return NameOfIdent<OneClickSetup>(TABLE_OCS, ident, name); }

}  // namespace

std::string CorrectionSourceName(int32_t sourceTable, int32_t sourceIdent, const std::string& name) {
  std::string found;
  // A signal or OneClick source whose setup is not found gets an empty name, not `name`.
  if (sourceTable == kSourceSignalSystem) return SignalName(sourceIdent, found) ? found : std::string();
  if (sourceTable == kSourceOneClickStorage || sourceTable == kSourceDynamicStrategy ||
      sourceTable == kSourceOneClickField) {
    return OneClickName(sourceIdent, found) ? found : std::string();
  }
  return name;
}

void FillStringCorrectionTexts(StringCorrectionRequest& request, int32_t sourceTable, int32_t sourceIdent,
                               const std::string& sourceName) {
  struct Texts {
    int32_t table;
    const char* type;
    const char* label;
  };
  // These sources are named directly by `sourceName`; each gets a name row and a Script: row
  // holding the kind label.
  static const Texts kTexts[] = {
      {kSourceStrategy, "Strategy", "Name:"},
      {kSourceResult, "Combination Result", "Ident:"},
      {kSourceAutoSearch, "AutoSearch", "Name:"},
      {kSourceTradingRule, "Trading Rules", "Name:"},
      {kSourceChart, "Chart", "Name:"},
      {kSourceCustomFormula, "Custom Formula Script", "Name:"},
      {kSourceScreener, "Screener Setup", "Name:"},
      {kSourceCustomColumn, "Custom Column", "Name:"},
  };
  const std::string kind = StringKindLabel(request.stringKind);
  for (const Texts& t : kTexts) {
    if (t.table != sourceTable) continue;
    request.typeText = t.type;
    request.labels[0] = t.label;
    request.names[0] = sourceName;
    request.labels[1] = "Script:";
    request.names[1] = kind;
    return;
  }
  // The remaining sources are named through their setup's ident; an unlisted source leaves the
  // request as it was.
  std::string setup;
  switch (sourceTable) {
    case kSourceSignalSystem:
      request.typeText = "Signal System";
      request.labels[0] = "Signal:";
      // If the signal is not found, names[0] keeps its previous value.
      SignalName(sourceIdent, request.names[0]);
      request.labels[1] = "System:";
      request.names[1] = sourceName;
      request.labels[2] = "Script:";
      request.names[2] = kind;
      break;
    case kSourceOneClickStorage:
      request.typeText = "OneClick Storage";
      request.labels[0] = "Name:";
      // Example: ident 12 with no matching setup shows "N/A (Ident: 12)".
      request.names[0] = OneClickName(sourceIdent, setup) ? setup : "N/A (Ident: " + std::to_string(sourceIdent) + ")";
      break;
    case kSourceOneClickField:
      request.typeText = "OneClick Evaluation Field";
      request.labels[0] = "OneClick:";
      request.names[0] = OneClickName(sourceIdent, setup) ? setup : "N/A (Ident: " + std::to_string(sourceIdent) + ")";
      request.labels[1] = "Field:";
      request.names[1] = sourceName;
      request.labels[2] = "Script:";
      request.names[2] = kind;
      break;
    case kSourceDynamicStrategy:
      request.typeText = "Dynamic Trading Strategy";
      request.labels[0] = "OneClick:";
      // Unlike the storage case, a setup that is not found leaves names[0] as it was, with no
      // fallback text.
      OneClickName(sourceIdent, request.names[0]);
      request.labels[1] = "Script:";
      request.names[1] = kind;
      break;
    default:
      break;
  }
}

std::vector<std::string> SectorCorrectionChoices() {
  std::vector<std::string> names;
  // Sector names come from the securities database, while SystemSectorIdent looks names up in the
  // system database's pgp.
  ForEachStoredRow<SectorRecord>(&SecuritiesDb, TABLE_PGP, [&](const SectorRecord& s) { names.emplace_back(s.grp_name); });
  std::sort(names.begin(), names.end(), LessNoCase);
  // Inserted after sorting so it is always first; duplicate sector names are kept.
  names.insert(names.begin(), "All Securities");
  return names;
}

std::vector<std::string> SymbolCorrectionChoices() {
  std::vector<std::string> items;
  ForEachStoredRow<SecurityRecord>(&SecuritiesDb, TABLE_SYM, [&](const SecurityRecord& s) {
    // Sorting the whole line orders the rows by symbol, ignoring letter case.
    items.push_back(std::string(s.symbol) + "\t" + s.desc);
  });
  std::sort(items.begin(), items.end(), LessNoCase);
  return items;
}

int32_t SystemSectorIdent(const std::string& name) {
  // Matched in any letter case, without looking at the table.
  if (EqualsNoCase(name, "All Securities")) return 0;
  int32_t ident = -1;
  ForEachStoredRow<SectorRecord>(&SystemDb, TABLE_PGP, [&](const SectorRecord& s) {
    // The first matching row wins; -1 remains when no row matches or the table is missing.
    if (ident == -1 && EqualsNoCase(s.grp_name, name)) ident = s.grp_ident;
  });
  return ident;
}

namespace {
const DialogCheck kSelectionRequired{"Please select an appropriate replacement from the list.", "Selection Required",
                                     0};
}

DialogCheck AcceptSectorCorrection(CorrectionRequest& request, const std::string& chosen) {
  if (chosen.empty()) return kSelectionRequired;
  request.chosenName = chosen;
  const int32_t old = SystemSectorIdent(request.oldName);
  // Example: an old name "All Securities" gets -1, while a chosen "All Securities" gets 0. A name
  // not found in the system pgp gets -1 either way.
  request.oldIdent = EqualsNoCase(request.oldName, "All Securities") ? -1 : old;
  request.newIdent = SystemSectorIdent(chosen);
  return {};
}

DialogCheck AcceptSymbolCorrection(CorrectionRequest& request, const std::string& chosen) {
  if (chosen.empty()) return kSelectionRequired;
  // Example: "XYZ\tWidgets" gives "XYZ". A text with no tab is taken whole, because find then
  // returns npos and substr keeps everything.
  request.chosenName = chosen.substr(0, chosen.find('\t'));
  return {};
}

DialogCheck AcceptStringCorrection(StringCorrectionRequest& request, const std::string& text) {
  // Only trailing blanks are removed; the trimmed text is both checked and stored.
  const std::string trimmed = TrimTrailingBlanks(text);
  if (trimmed.empty()) {
    return {WithText("%s is a required entry.", request.kindLabel),
            WithText("Missing %s", request.kindLabel), 1019};
  }
  // Uses its own context, put in verify mode and freed right after the check, so the dialog's
  // check never touches the run's context.
  EvalContext* context = CreateEvalContext();
  if (!context) return {"Not enough memory to check the formula.", "Error", 1019};
  context->verifyMode = 1;
  std::string error;
  const bool ok = CheckFormulaOfKind(context, trimmed, request.variables, request.stringKind,
                                     request.names[0], error) != 0;
  FreeEvalContext(context);
  if (!ok) {
    // The title follows the kind: a script error, a definition error or a formula error.
    const char* title = request.stringKind == kCustomFormulaScript   ? "Script Error"
                        : IsDefinitionKind(request.stringKind) ? kDefinitionErrorTitle
                                                               : "Formula Error";
    return {error, title, 1019};
  }
  request.formula = trimmed;
  return {};
}

}  // namespace mv
