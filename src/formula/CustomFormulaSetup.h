// The Custom Formula dialogs apart from their widgets: the listing's texts, the Setups dialog's
// parameter, its checks in their order (name, library file, script), the two prototype texts,
// the editor font sizes, and the reads and writes of table usr (each under the database lock,
// each change followed by a reload of the custom-formula cache and the function-name table).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "db/SystemRecords.h"
#include "prices/DialogCheck.h"

namespace mv {

// Entries that take the focus after a refusal.
constexpr int kCustomFormulaNameField = 1017;
constexpr int kCustomFormulaFileField = 1515;
constexpr int kCustomFormulaScriptField = 1554;

constexpr size_t kCustomFormulaNameLimit = 25;
constexpr size_t kCustomFormulaFileLimit = 35;
constexpr size_t kCustomFormulaScriptLimit = 4095;
// Numbered setting of the system database with the formula editor's font size in points.
constexpr int32_t kFormulaFontSizeSetting = 284;
inline constexpr std::array<int, 9> kFormulaFontSizes{8, 9, 10, 11, 12, 14, 16, 18, 20};
// The list position of a stored size; the first when it is not offered.
int FormulaFontSizePosition(int size);

// Steps 1 to 3 of OK: the name (trailing blanks removed) must be given; when it can be edited
// (add or copy) it must be unused, without blanks and without special characters; it must not
// be a built-in function name. `nameInUse` answers for a name whether table usr has it;
// `isBuiltin` whether it is a built-in function name.
DialogCheck CheckCustomFormulaName(std::string_view name, bool nameEditable, bool nameInUse, bool isBuiltin);

// Step 4 for a library formula: the file name must be given, found where the program loads
// libraries from (LocateUserLibrary: the data folder, then the program folder, never the
// system's search path), load, and export the formula's name as typed. Loading a library runs
// its initialisers, as using it would.
DialogCheck CheckCustomFormulaLibrary(std::string_view fileName, const std::string& formulaName,
                                      const std::string& dataFolder);

// The user-library page's prototypes for a name (trailing blanks removed) and a parameter
// count; both empty for an empty name.
std::string CustomFormulaCPrototype(std::string_view name, int parameters);
std::string CustomFormulaCallPrototype(std::string_view name, int parameters);

// The open-file dialog's filters for a user library, and its first name.
inline constexpr const char* kUserLibraryFilter = "DLL Files (*.so);;All Files (*)";
inline constexpr const char* kUserLibraryTitle = "Locate User DLL";
inline constexpr const char* kUserLibraryFirstName = "*.so";

// ---- The listing ----

// "&Update" and "&Delete" without a selection, and "&Copy" (`copying`) without one: "No Items".
DialogCheck CustomFormulaNoSelection(bool copying);
inline constexpr const char* kCustomFormulaDeleteQuestion =
    "Are you sure you want to delete the selected Custom Formula?";
inline constexpr const char* kCustomFormulaDeleteTitle = "Confirm Delete";
// The box of a failed delete (titled "Error"), with the database's text.
std::string CustomFormulaDeleteError(const std::string& databaseText);

// ---- The Setups dialog ----

enum class CustomFormulaMode { Add, Update, Copy };
struct CustomFormulaParameter {
  CustomFormulaMode mode = CustomFormulaMode::Add;
  std::string name;
};
// The dialog's parameter: null to add; else a mode character ("1" copy, any other update)
// followed by the formula's name.
CustomFormulaParameter ParseCustomFormulaParameter(const char* parameter);
std::string MakeCustomFormulaParameter(CustomFormulaMode mode, std::string_view name);

// What the dialog holds when OK is pressed (as typed; the checks remove trailing blanks).
struct CustomFormulaEntry {
  std::string name;
  bool isScript = true;  // "Script", else "DLL"
  std::string scriptText;
  std::string dll;
  int parameters = 0;
};

// The script check of OK and of "&Verify": the checker's text titled "Script Error" (shown
// with a warning icon), focus on the script.
DialogCheck CheckCustomFormulaScript(std::string_view name, std::string_view script);
inline constexpr const char* kScriptVerifiedText = "No errors were found.";
inline constexpr const char* kScriptVerifiedTitle = "Script Verified";

// Steps 1 to 5 of OK in their order: the name (in use: a usr row of that name, without regard
// to case; built-in: IsReservedName), then the library file or the script.
DialogCheck CheckCustomFormulaSetup(const CustomFormulaEntry& entry, bool nameEditable, const std::string& dataFolder);

// The usr row of an entry: a script formula keeps its script (dll empty, parms 0), a library
// formula its file name and parameter count (script empty); texts without trailing blanks.
CustomFormulaRecord MakeCustomFormulaRecord(const CustomFormulaEntry& entry);

// ---- Table usr ----

// The names of every usr row, in table order.
std::vector<std::string> ListCustomFormulaNames();
// The row of a name (without regard to case). 0 when read, 1 when missing.
int ReadCustomFormula(std::string_view name, CustomFormulaRecord& out);
// 1 when usr has a row of the name.
bool CustomFormulaNameInUse(std::string_view name);
// Inserts (`isNew`) or rewrites the row, then reloads the caches. A failing write is reported
// by the database layer in its own box; the caches are reloaded either way. 0 when stored.
[[nodiscard]] int SaveCustomFormula(CustomFormulaRecord& record, bool isNew);
// Deletes the row of the name and reloads the caches. 0, or 1 with the database's text.
[[nodiscard]] int DeleteCustomFormula(std::string_view name, std::string* error);
// The custom-formula cache and the function-name table, read again from usr.
void ReloadCustomFormulaCaches();

// The formula editors' font size in points: setting 284 when it is one of the offered sizes,
// else the first of them.
int FormulaEditorFontSize();
// Stores a size in setting 284. 0 when stored.
[[nodiscard]] int SaveFormulaEditorFontSize(int size);

}  // namespace mv
