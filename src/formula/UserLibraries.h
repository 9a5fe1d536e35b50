// The loader behind library custom formulas: the per-context caches of formula definitions,
// loaded libraries and resolved entry points, and the guarded call of a library function.
//
// Libraries are trusted only as far as their place on disk: a library is loaded by its absolute
// path from the data folder, else from the program folder, and never through the system's
// library search. A name that could reach another folder (a path separator, "..", a leading
// "-") is refused, and so is a file reached through a symbolic link that leads out of its
// folder, and a file or folder that users other than its owner may write. The call itself
// runs under a fault guard: a library that faults or throws fails that one call, and the
// program goes on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/HashTable.h"
#include "db/SystemRecords.h"
#include "formula/FormulaCall.h"

namespace mv {

constexpr size_t kLibraryNameMax = 35;
constexpr size_t kCustomFormulaNameMax = 25;
constexpr int32_t kLibraryMaxParams = 10;

// The payload of libraryFunctions: the formula's parameter count and its entry point, kept in
// the slot of that count.
struct UserFunctionEntry {
  int32_t paramCount;
  void* entry[kLibraryMaxParams + 1];
};

// Copies the definition of a custom formula into `out`: from the context's cache, else from the
// program-wide custom-formula cache (name compared without regard to case), which it then
// caches. 0 when found, 1 when not (also for names of 26 characters or more).
int GetCustomFormulaDefinition(HashTable<Etype>& libraryFormulas, std::string_view name, CustomFormulaRecord& out);

// The absolute path of a library file as the program may load it: a plain file name (no path
// separator, "..", or leading "-") found as a regular file in the data folder, else in its
// "plugins" folder (where an import puts the libraries it brings), else in the program folder,
// that lies in that folder once links are followed and that only its owner may write, in a
// folder only its owner may write. 0 with `path` (the file's real path); 1 when it is missing or
// refused (`refusal`, when given, then says why it was refused; empty when merely missing).
// Every refusal is also logged as an event that names the file.
int LocateUserLibrary(std::string_view fileName, std::string& path, std::string* refusal = nullptr);

// The module handle of a library file, loaded on first use and cached under the lower-cased
// name; null when it cannot be loaded. `refusal`, when given, receives the reason a name or
// file was refused for safety (empty when the file was merely missing or did not load).
void* LoadUserDll(HashTable<Etype>& libraryModules, std::string_view fileName, std::string* refusal = nullptr);

// The entry of a formula: cached, else read from table usr and resolved in the module under
// the stored spelling of its name. Null when the name is too long, the row is missing, the
// count is outside 0 to 10, or the export is missing (nothing is cached then).
const UserFunctionEntry* ResolveUserFunction(HashTable<Etype>& libraryFunctions, void* module, std::string_view name,
                                             int32_t paramCount);

// Evaluates the parameters into work series ordinal + 1 ... + count, calls the function with
// the call's bars and output series under the fault guard, and zeroes the parameter series.
// 0 when done; 1 with the context's errorText and errorFlag set.
[[nodiscard]] int CallUserFunction(Prices* prices, Values* result, int32_t barCount, EvalContext* context,
                                   std::string_view name, const UserFunctionEntry& entry, FormulaCall& call);

// The library custom formula routine (id 163) under the built-in contract.
int CallDllFormula(FormulaCall& call);

// Records a custom formula's name in the context's usedCustomFormulas (sorted, once) when the
// list is set.
void RecordUsedCustomFormula(EvalContext* context, std::string_view name);

}  // namespace mv
