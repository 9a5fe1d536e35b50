/*
 * Routes the library and script custom formulas to their callers, and releases what a context
 * holds for them: its compiled script cache and its loaded library modules.
 */
#include "formula/BuiltinsCustom.h"

#include <dlfcn.h>

#include "formula/Scripts.h"
#include "formula/UserLibraries.h"

namespace mv {

int FormulaLibraryCustom(FormulaCall& call) { return CallDllFormula(call); }
int FormulaScriptCustom(FormulaCall& call) { return CallScriptFormula(call); }

void FreeScriptFormulaCache(HashTable<Etype>* cache) {
  if (!cache) return;
  DeleteCompiledScripts(cache);
  delete cache;
}

void UnloadLibraryModules(EvalContext* context) {
  int32_t position = 0, end = 0;
  for (HashCell<Etype>* cell = context->libraryModules.HashTableNext(position, end); !end;
       cell = context->libraryModules.HashTableNext(position, end)) {
    void** handle = static_cast<void**>(cell->payload);
    if (handle && *handle) {
      // Nulling the handle after closing lets a later unload pass skip this module instead of
      // closing it twice.
      dlclose(*handle);
      *handle = nullptr;
    }
  }
}

}  // namespace mv
