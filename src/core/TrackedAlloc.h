// Heap allocation helpers that take the caller's source file and line. A failed allocation is
// reported as an error event and returned as null: these helpers never retry and never end the
// program, so every caller checks the result.
#pragma once

#include <cstddef>

namespace mv {

// A block from the C heap, or null after the error event "Memory Allocation (malloc) returned
// null.".
void* AllocTracked(const char* file, int line, size_t size);
// The resized block, or null after the error event "Memory Allocation (realloc) returned
// null."; on null the old block stays valid and unchanged.
void* ReallocTracked(const char* file, int line, void* block, size_t size);
// Frees a block of AllocTracked or ReallocTracked; null is allowed.
void FreeTracked(const char* file, int line, void* block);
// Called with the pointer an object creation (new (std::nothrow)) produced; a null pointer is
// reported as the error event "Severe error in failed memory allocation from 'new'.".
void CheckNewTracked(const char* file, int line, const void* pointer);

// Gives the C library's free heap memory back to the system; called between large runs.
void CompactProcessHeap();

// Fault injection for tests: while a hook is installed, it is asked before every allocation of
// AllocTracked (kind malloc) and ReallocTracked (kind realloc); when it answers true the
// allocation fails as if the heap were exhausted.
enum class AllocKind { Malloc, Realloc };
using AllocFaultHook = bool (*)(AllocKind kind, size_t size);
// Installs the hook (null removes it); returns the previous one.
AllocFaultHook SetAllocFaultHook(AllocFaultHook hook);

}  // namespace mv
