// Checking one stored formula during Verify Scripts and helping the user repair it. A sector
// name or symbol the databases no longer know is replaced through the Sector or Symbol
// Correction dialog; the replacement is remembered in the run's correction list and applied to
// every later formula of the run. Any other fault is repaired by hand in the String Correction
// dialog. Formulas shorter than 50 characters that verified are remembered for the run.
//
// The dialogs are reached through CorrectionAnswerer, which the window layer implements and
// tests script; the logic behind each dialog (its list, its texts, its OK checks) is here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/Files.h"
#include "db/DatabaseLock.h"
#include "db/TableRows.h"
#include "formula/EvalContext.h"
#include "prices/DialogCheck.h"

namespace mv {

constexpr size_t kMaxVerifiedFormula = 4096;
// Texts shorter than this are entered in and looked up in the run's cache.
constexpr size_t kVerifiedCacheLength = 50;
// The String Correction dialog's Ignore answer (its button id).
constexpr int kStringCorrectionIgnore = 1373;

// One replacement chosen during a run.
struct Correction {
  int32_t kind = 0;     // 1 a sector name, 2 a symbol
  std::string oldText;  // a sector in double quotes; a symbol plain
  std::string newText;  // the replacement in the same form
  int32_t oldIdent = -1;  // sectors: ident of the old name in the system database's pgp, -1 none
  int32_t newIdent = -1;  // sectors: ident of the replacement, 0 for "All Securities", -1 none
};
using CorrectionList = std::vector<Correction>;

// The texts that verified during a run (only those shorter than kVerifiedCacheLength).
struct VerifiedFormulaCache {
  std::unordered_set<std::string> texts;
};

// What the Sector and Symbol Correction dialogs show and give back.
struct CorrectionRequest {
  std::string oldName;
  std::string chosenName;  // filled by the dialog
  int32_t oldIdent = 0;    // filled by the Sector Correction dialog
  int32_t newIdent = 0;
  std::string sourceType;
  std::string sourceName;
};

// String kinds of the formulas a run checks.
enum StringKind : int32_t {
  kEntryString = 1,
  kExitString = 2,
  kRankString = 3,
  kEntryOrderPrice = 4,
  kExitOrderPrice = 5,
  kCustomFormulaScript = 6,
  kChartCalculation = 7,
  // Definitions over performance variables, checked as their setup dialogs check them: an
  // evaluation field of a OneClick setup's Strategy Performance page, one of its Multi-System
  // Performance page, and a custom column of the Detailed Analysis views.
  kEvalFieldDefinition = 8,
  kMultiSystemFieldDefinition = 9,
  kCustomColumnDefinition = 10,
};

// True for the definition kinds: arithmetic over performance variables, at most 1,000
// characters, which hold no sector or symbol and are never checked by the formula interpreter.
bool IsDefinitionKind(int32_t kind);
// The longest text of a kind: 1,000 characters for a definition, 4,096 for the others.
size_t MaxTextLength(int32_t kind);

// Table types of the rows a formula comes from, as the correction dialogs name them.
enum SourceTable : int32_t {
  kSourceStrategy = 1,
  kSourceResult = 3,
  kSourceAutoSearch = 6,
  kSourceTradingRule = 7,
  kSourceSignalSystem = 18,
  kSourceChart = 19,
  kSourceCustomFormula = 32,
  kSourceScreener = 48,
  kSourceOneClickStorage = 39,
  kSourceDynamicStrategy = 40,
  kSourceOneClickField = 36,
  kSourceCustomColumn = 52,
};

// What the String Correction dialog shows and gives back.
struct StringCorrectionRequest {
  std::string typeText;
  std::string names[3];
  std::string labels[3];
  std::string formula;  // in: the failing text; out: the corrected text
  std::string originalError;
  std::string kindLabel;
  int32_t stringKind = 0;
  int32_t editorId = 0;  // 1019, 1020 for an Exit String, 1702 for an Exit Order Price
  std::string variables;
  int32_t sourceTable = 0;
};

// The three correction dialogs. Sector and Symbol: IDOK with chosenName (and for a sector the
// idents) filled, IDCANCEL to stop the run. String: IDOK with the corrected formula,
// kStringCorrectionIgnore, or IDCANCEL.
class CorrectionAnswerer {
 public:
  virtual ~CorrectionAnswerer() = default;
  virtual int SectorCorrection(CorrectionRequest& request) = 0;
  virtual int SymbolCorrection(CorrectionRequest& request) = 0;
  virtual int StringCorrection(StringCorrectionRequest& request) = 0;
};

// The label of a string kind ("Entry String" ... "Definition"), empty for an unknown kind.
const char* StringKindLabel(int32_t kind);

// Applies the corrections in order: a sector replaces every occurrence of its quoted old name
// (letter case ignored), a symbol the first argument of each symbol(...) call equal to it. 1
// when the text changed, 0 when not, -1 when the changed text would exceed 4,096 characters
// (the text is then unchanged and `error` says so).
int ApplyCorrections(const CorrectionList& corrections, std::string& text, std::string& error);

// Checks the text as its kind demands (the context must be in verify mode). 1 when it passes;
// 0 with the error in `error`.
int CheckFormulaOfKind(EvalContext* context, const std::string& text, const std::string& variables, int32_t kind,
                       const std::string& sourceName, std::string& error);

// Verifies one formula (at most 4,096 characters) and, unless `noDialog`, asks for repairs.
// 0 when it verified or the user chose Ignore; 1 when the run must stop (Cancel in a dialog),
// or with `noDialog` when the text does not verify. `changed` is set to 1 whenever the text was
// altered.
int VerifyFormula(CorrectionAnswerer* answerer, VerifiedFormulaCache& cache, CorrectionList& corrections,
                  EvalContext* context, std::string& text, const std::string& variables, int32_t kind, int& changed,
                  int32_t sourceTable, int32_t sourceIdent, const std::string& sourceName, int noDialog);

// ---- The logic of the dialogs ----

// "Source Type:" of the Sector and Symbol Correction dialogs for a source table ("" for others).
const char* CorrectionSourceType(int32_t sourceTable);
// The name shown for a formula's source: the signal's name for a signal system, the OneClick
// setup's name for OneClick storage and dynamic strategies, else `name`. Reads the tables.
std::string CorrectionSourceName(int32_t sourceTable, int32_t sourceIdent, const std::string& name);
// The String Correction dialog's type, labels and names for a source.
void FillStringCorrectionTexts(StringCorrectionRequest& request, int32_t sourceTable, int32_t sourceIdent,
                               const std::string& sourceName);

// The Sector Correction list: "All Securities" first, then every sector name of the securities
// database in sorted order.
std::vector<std::string> SectorCorrectionChoices();
// The Symbol Correction list: "symbol\tdescription" of every security, sorted.
std::vector<std::string> SymbolCorrectionChoices();
// OK of the Sector Correction dialog with the chosen list text (empty: nothing selected). Fills
// the chosen name and both idents; refuses "Please select an appropriate replacement from the
// list." without a selection.
DialogCheck AcceptSectorCorrection(CorrectionRequest& request, const std::string& chosen);
// OK of the Symbol Correction dialog with the chosen list text: the text up to the tab.
DialogCheck AcceptSymbolCorrection(CorrectionRequest& request, const std::string& chosen);
// OK (and Verify) of the String Correction dialog: the text without trailing blanks must not be
// empty ("%s is a required entry." titled "Missing %s" with the kind label), then it must pass
// the check of its kind. On success the request's formula takes the text.
DialogCheck AcceptStringCorrection(StringCorrectionRequest& request, const std::string& text);

// Visits every stored row of a table of `database` under the database lock, one heap record
// reused for each (some records are large); a missing table has no rows.
template <class Record>
void ForEachStoredRow(TableHandle* database, TableType type, const std::function<void(const Record&)>& visit,
                      const int* readFields = nullptr) {
  std::string path;
  if (BuildTablePath(database, type, &path) != 0 || !PathExists(path)) return;
  auto row = std::make_unique<Record>();
  DatabaseLockGuard lock;
  ForEachTableRow(database, type, row.get(), [&] {
    visit(*row);
    return true;
  }, readFields);
}

// The sector ident of a name in the system database's pgp (0 for "All Securities", -1 none).
int32_t SystemSectorIdent(const std::string& name);

}  // namespace mv
