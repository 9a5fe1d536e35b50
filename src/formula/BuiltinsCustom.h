// The custom formulas: functions of user libraries (id 163) and script formulas (id 167). Both
// read the formula's name from the call record instead of writing their own.
//
// One routine per built-in, each following the contract of FormulaCall.h. The library loader
// is in UserLibraries.h, the scripts in Scripts.h.
#pragma once

#include "core/HashTable.h"
#include "formula/FormulaCall.h"

namespace mv {

int FormulaLibraryCustom(FormulaCall& call);  // 163 library custom formula
int FormulaScriptCustom(FormulaCall& call);  // 167 script custom formula

// Frees a context's cache of compiled script formulas (the table and what its entries own);
// null is allowed.
void FreeScriptFormulaCache(HashTable<Etype>* cache);
// Unloads every library module a context loaded for its library formulas (the payload of each
// libraryModules entry is the module handle).
void UnloadLibraryModules(EvalContext* context);

}  // namespace mv
