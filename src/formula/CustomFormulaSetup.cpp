/*
 * Checks, builds and stores user custom formulas, each either a routine looked up in a shared
 * library or a script, for the custom formula listing and setup dialogs. Each check returns a
 * DialogCheck carrying a message, a title and the field to focus, and an empty one means it
 * passed. CheckCustomFormulaSetup runs the name check first, then either the library check or the
 * script check. MakeCustomFormulaRecord turns a dialog entry into a table usr record. Saving and
 * deleting write that table in the system database and then reload the custom formula caches, so
 * later lookups see the change.
 */
#include "formula/CustomFormulaSetup.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/Folders.h"
#include "core/LookupCache.h"
#include "db/CacheLoaders.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/TableRows.h"
#include "formula/Scripts.h"
#include "formula/UserLibraries.h"

namespace mv {
namespace {

// Only trailing blanks are removed, so " x" and "x" stay different names.
std::string RightTrimmed(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// Copies at most N-1 characters and always ends with a terminator, so a longer text is cut: with N
// of 4, "abcdef" becomes "abc".
template <size_t N>
void CopyField(char (&to)[N], std::string_view from) {
  const size_t n = std::min(N - 1, from.size());
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

// A name holding any one of these characters fails; a blank is tested separately so that it gets
// its own message.
constexpr std::string_view kSpecialCharacters = "~@%^&*-+=[]{}`!?<>|\\/(),.\"'$#:;";

}  // namespace

// Gives the index of `size` in kFormulaFontSizes, or 0 when it is absent, so an unknown size maps
// to the first entry.
int FormulaFontSizePosition(int size) {
  for (size_t i = 0; i < kFormulaFontSizes.size(); ++i) {
    if (kFormulaFontSizes[i] == size) return static_cast<int>(i);
  }
  return 0;
}

// The checks run in order (empty name; then, only when the name can be edited, in use, blank,
// special character; then built-in), and the first failure is returned.
DialogCheck CheckCustomFormulaName(std::string_view rawName, bool nameEditable, bool nameInUse, bool isBuiltin) {
  const std::string name = RightTrimmed(rawName);
  if (name.empty()) return {"A Formula Name entry is required.", "Missing Name", kCustomFormulaNameField};
  if (nameEditable) {
    if (nameInUse) return {"The entered Formula Name is already in use.", "Name in Use", kCustomFormulaNameField};
    if (name.find(' ') != std::string::npos) {
      return {"Formula Names cannot contain spaces.", "Name Error", kCustomFormulaNameField};
    }
    if (name.find_first_of(kSpecialCharacters) != std::string::npos) {
      return {"Formula Names cannot contain special characters.", "Name Error", kCustomFormulaNameField};
    }
  }
  if (isBuiltin) {
    return {"The formula name '" + name + "' is already being used as a Morvelandium formula.", "Name Error",
            kCustomFormulaNameField};
  }
  return {};
}

DialogCheck CheckCustomFormulaLibrary(std::string_view rawFile, const std::string& formulaName,
                                      const std::string& dataFolder) {
  const std::string file = RightTrimmed(rawFile);
  if (file.empty()) return {"A DLL Filename entry is required.", "Missing Filename", kCustomFormulaFileField};
  // Only where the program itself would load it from, by absolute path.
  std::string path, refusal;
  void* library = nullptr;
  // RTLD_NOW resolves every symbol on open, so a library with unresolved references fails here and
  // is reported as not found.
  if (LocateUserLibrary(file, path, &refusal) == 0) library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    // A refusal text from LocateUserLibrary takes precedence over the generic message that names
    // dataFolder.
    if (!refusal.empty()) return {refusal, "DLL Not Found", kCustomFormulaFileField};
    return {"The specified DLL file was not found.  You may need to place the DLL in the following directory so "
            "Morvelandium can find it:\n\n" +
                dataFolder,
            "DLL Not Found", kCustomFormulaFileField};
  }
  // The library is opened only to test that formulaName exists as a symbol, and it is closed again
  // at once.
  const bool found = dlsym(library, formulaName.c_str()) != nullptr;
  dlclose(library);
  if (!found) {
    return {"The Formula Name could not be found as a function in the DLL.", "Function Not Found",
            kCustomFormulaNameField};
  }
  return {};
}

// For name "f" with 2 parameters this gives "int f (Prices *pPrices, Values *pResult, int
// nTotDays, Values *pParm1, Values *pParm2 );", with each item on its own CRLF-and-tab line. An
// empty name gives empty text.
std::string CustomFormulaCPrototype(std::string_view rawName, int parameters) {
  const std::string name = RightTrimmed(rawName);
  if (name.empty()) return {};
  std::string text = "int " + name + " (\r\n\tPrices *pPrices,\r\n\tValues *pResult,\r\n\tint nTotDays";
  for (int i = 1; i <= parameters; ++i) text += ",\r\n\tValues *pParm" + std::to_string(i);
  return text + " );";
}

std::string CustomFormulaCallPrototype(std::string_view rawName, int parameters) {
  const std::string name = RightTrimmed(rawName);
  if (name.empty()) return {};
  std::string text = "decimal " + name + " (";
  // Only the first parameter has no leading comma. With 0 parameters the result is "decimal f (
  // )".
  for (int i = 1; i <= parameters; ++i) text += (i == 1 ? "\r\n\tdecimal dParm" : ",\r\n\tdecimal dParm") + std::to_string(i);
  return text + " )";
}

// ---- The listing ----

DialogCheck CustomFormulaNoSelection(bool copying) {
  return {copying ? "No items are currently selected to copy." : "No items are currently selected.", "No Items", 0};
}

std::string CustomFormulaDeleteError(const std::string& databaseText) {
  return "Error deleting item from database: " + databaseText;
}

// ---- The Setups dialog ----

CustomFormulaParameter ParseCustomFormulaParameter(const char* parameter) {
  // The first character selects the mode ('1' gives Copy, anything else Update) and the rest is
  // the name. Null gives a default parameter; an empty text gives Update with no name.
  if (!parameter) return {};
  if (parameter[0] == '\0') return {CustomFormulaMode::Update, {}};
  return {parameter[0] == '1' ? CustomFormulaMode::Copy : CustomFormulaMode::Update, parameter + 1};
}

std::string MakeCustomFormulaParameter(CustomFormulaMode mode, std::string_view name) {
  return (mode == CustomFormulaMode::Copy ? "1" : "0") + std::string(name);
}

DialogCheck CheckCustomFormulaScript(std::string_view name, std::string_view script) {
  const std::string text = RightTrimmed(script);
  std::string error;
  // A zero return means the script verified. A failure that leaves no text gets the generic
  // message instead.
  if (CheckFormulaScript(RightTrimmed(name), nullptr, text.c_str(), error, nullptr) == 0) return {};
  if (error.empty()) error = "The script could not be verified.";
  return {error, "Script Error", kCustomFormulaScriptField};
}

DialogCheck CheckCustomFormulaSetup(const CustomFormulaEntry& entry, bool nameEditable,
                                    const std::string& dataFolder) {
  const std::string name = RightTrimmed(entry.name);
  // The database is queried only for an editable, non-empty name.
  const bool inUse = nameEditable && !name.empty() && CustomFormulaNameInUse(name);
  DialogCheck check = CheckCustomFormulaName(name, nameEditable, inUse, !name.empty() && IsReservedName(name) != 0);
  if (!check.Passed()) return check;
  if (!entry.isScript) return CheckCustomFormulaLibrary(entry.dll, name, dataFolder);
  return CheckCustomFormulaScript(name, entry.scriptText);
}

CustomFormulaRecord MakeCustomFormulaRecord(const CustomFormulaEntry& entry) {
  // Value initialisation leaves the fields of the unused branch zeroed (dll and parms for a
  // script).
  CustomFormulaRecord record{};
  CopyField(record.name, RightTrimmed(entry.name));
  if (entry.isScript) {
    record.type = 1;
    CopyField(record.script, RightTrimmed(entry.scriptText));
  } else {
    record.type = 0;
    CopyField(record.dll, RightTrimmed(entry.dll));
    // The parameter count is clamped to the range 0 to 10.
    record.parms = std::clamp(entry.parameters, 0, 10);
  }
  return record;
}

// ---- Table usr ----

std::vector<std::string> ListCustomFormulaNames() {
  std::vector<std::string> names;
  LockedLocalHandle sys(&SystemDb);
  if (!sys.Has(TABLE_USR)) return names;
  auto row = std::make_unique<CustomFormulaRecord>();
  const int nameField[] = {0, -1};
  // Each row's name is appended, and returning true continues the walk.
  ForEachTableRow(&SystemDb, TABLE_USR, row.get(), [&] {
    names.emplace_back(row->name);
    return true;
  }, nameField);
  return names;
}

int ReadCustomFormula(std::string_view name, CustomFormulaRecord& out) {
  auto row = std::make_unique<CustomFormulaRecord>();
  std::memset(row.get(), 0, sizeof *row);
  // The key name is copied into a zeroed row. On failure `out` is left untouched and 1 is
  // returned; a missing table also gives 1.
  CopyField(row->name, name);
  LockedLocalHandle sys(&SystemDb);
  if (!sys.Has(TABLE_USR)) return 1;
  std::string error;
  if (cbchain(nullptr, sys.get(), row.get(), nullptr, 0, &error) != 0) return 1;
  std::memcpy(&out, row.get(), sizeof out);
  return 0;
}

bool CustomFormulaNameInUse(std::string_view name) {
  auto row = std::make_unique<CustomFormulaRecord>();
  return ReadCustomFormula(name, *row) == 0;
}

int SaveCustomFormula(CustomFormulaRecord& record, bool isNew) {
  int result = 0;
  {
    LockedLocalHandle sys(&SystemDb);
    result = isNew ? cbinsert(nullptr, sys.get(), &record, nullptr)
                   : cbupdate(nullptr, sys.get(), &record, nullptr, 0, nullptr);
  }
  ReloadCustomFormulaCaches();
  return result;
}

int DeleteCustomFormula(std::string_view name, std::string* error) {
  {
    auto row = std::make_unique<CustomFormulaRecord>();
    std::memset(row.get(), 0, sizeof *row);
    CopyField(row->name, name);
    LockedLocalHandle sys(&SystemDb);
    // On failure this returns 1 without reloading the caches.
    if (cbdelete(nullptr, sys.get(), row.get(), 0, error) != 0) return 1;
  }
  ReloadCustomFormulaCaches();
  return 0;
}

void ReloadCustomFormulaCaches() {
  LoadCustomFormulaCache();
  LoadFunctionNameTable();
}

int FormulaEditorFontSize() {
  // An unset (0) or unlisted stored size yields the first font size.
  const int stored = GetSettingInt(&SystemDb, kFormulaFontSizeSetting, 0);
  return kFormulaFontSizes[static_cast<size_t>(FormulaFontSizePosition(stored))];
}

int SaveFormulaEditorFontSize(int size) { return PutSettingInt(&SystemDb, kFormulaFontSizeSetting, 0, size); }

}  // namespace mv
