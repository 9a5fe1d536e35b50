#include "formula/CustomFormulaSetup.h"

#include <dlfcn.h>

#include <cstdio>

#include "core/Folders.h"

namespace mv {
namespace {

std::string RightTrimmed(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

constexpr std::string_view kSpecialCharacters = "~@%^&*-+=[]{}`!?<>|\\/(),.\"'$#:;";

}  // namespace

int FormulaFontSizePosition(int size) {
  for (size_t i = 0; i < kFormulaFontSizes.size(); ++i) {
    if (kFormulaFontSizes[i] == size) return static_cast<int>(i);
  }
  return 0;
}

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
  std::string path;
  LocateDataFile(file, path);
  // A bare name is looked up on the system's search path; a path never is.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    return {"The specified DLL file was not found.  You may need to place the DLL in the following directory so "
            "Morvelandium can find it:\n\n" +
                dataFolder,
            "DLL Not Found", kCustomFormulaFileField};
  }
  const bool found = dlsym(library, formulaName.c_str()) != nullptr;
  dlclose(library);
  if (!found) {
    return {"The Formula Name could not be found as a function in the DLL.", "Function Not Found",
            kCustomFormulaNameField};
  }
  return {};
}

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
  for (int i = 1; i <= parameters; ++i) text += (i == 1 ? "\r\n\tdecimal dParm" : ",\r\n\tdecimal dParm") + std::to_string(i);
  return text + " )";
}

}  // namespace mv
