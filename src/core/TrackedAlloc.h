// Heap allocation helpers that take the caller's source location (given by default). A failed allocation is
// reported as an error event and returned as null: these helpers never retry and never end the
// program, so every caller checks the result.
#pragma once

#include <cstddef>
#include <source_location>

namespace mv {

// A block from the C heap, or null after the error event "Memory Allocation (malloc) returned
// null.".
void* AllocTracked(size_t size, std::source_location where = std::source_location::current());
// The resized block, or null after the error event "Memory Allocation (realloc) returned
// null."; on null the old block stays valid and unchanged.
void* ReallocTracked(void* block, size_t size, std::source_location where = std::source_location::current());
// Frees a block of AllocTracked or ReallocTracked; null is allowed.
void FreeTracked(void* block, std::source_location where = std::source_location::current());
// Called with the pointer an object creation (new (std::nothrow)) produced; a null pointer is
// reported as the error event "Severe error in failed memory allocation from 'new'.".
void CheckNewTracked(const void* pointer, std::source_location where = std::source_location::current());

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
