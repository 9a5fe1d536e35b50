// The checks and texts of the Custom Formula dialogs apart from their widgets: the name checks
// in their order, the library file check, the two prototype texts and the editor font sizes.
#pragma once

#include <array>
#include <string>
#include <string_view>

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

// Step 4 for a library formula: the file name must be given, found (data folder, program
// folder, then the system's search path), load, and export the formula's name. Loading a
// library runs its initialisers, as using it would.
DialogCheck CheckCustomFormulaLibrary(std::string_view fileName, const std::string& formulaName,
                                      const std::string& dataFolder);

// The user-library page's prototypes for a name (trailing blanks removed) and a parameter
// count; both empty for an empty name.
std::string CustomFormulaCPrototype(std::string_view name, int parameters);
std::string CustomFormulaCallPrototype(std::string_view name, int parameters);

// The open-file dialog's filters for a user library, and its first name.
inline constexpr const char* kUserLibraryFilter = "DLL Files (*.so);;All Files (*)";
inline constexpr const char* kUserLibraryTitle = "Locate User DLL";

}  // namespace mv
