#include "formula/BuiltinsCustom.h"

#include <dlfcn.h>

#include "formula/BuiltinSupport.h"

namespace mv {

int FormulaLibraryCustom(FormulaCall& call) { return FormulaNotBuilt(call); }
int FormulaScriptCustom(FormulaCall& call) { return FormulaNotBuilt(call); }

void FreeScriptFormulaCache(HashTable<Etype>* cache) {
  if (!cache) return;
  cache->HashTableClear(__FILE__, __LINE__);
  delete cache;
}

void UnloadLibraryModules(EvalContext* context) {
  int32_t position = 0, end = 0;
  for (HashCell<Etype>* cell = context->libraryModules.HashTableNext(position, end); !end;
       cell = context->libraryModules.HashTableNext(position, end)) {
    void** handle = static_cast<void**>(cell->payload);
    if (handle && *handle) {
      dlclose(*handle);
      *handle = nullptr;
    }
  }
}

}  // namespace mv
