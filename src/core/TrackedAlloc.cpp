#include "core/TrackedAlloc.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>

#include "core/EventSink.h"

namespace mv {
namespace {

std::atomic<AllocFaultHook> g_faultHook{nullptr};

bool InjectedFault(AllocKind kind, size_t size) {
  AllocFaultHook hook = g_faultHook.load(std::memory_order_acquire);
  return hook && hook(kind, size);
}

}  // namespace

void* AllocTracked(size_t size, std::source_location /*where*/) {
  void* block = InjectedFault(AllocKind::Malloc, size) ? nullptr : std::malloc(size);
  if (!block) LogEvent(EVENT_ERROR, "Memory Allocation (malloc) returned null.");
  return block;
}

void* ReallocTracked(void* block, size_t size, std::source_location /*where*/) {
  // realloc to size 0 would free the block and return null, which callers take for a failure
  // that kept the block: ask for one byte instead.
  void* resized =
      InjectedFault(AllocKind::Realloc, size) ? nullptr : std::realloc(block, size ? size : 1);
  if (!resized) LogEvent(EVENT_ERROR, "Memory Allocation (realloc) returned null.");
  return resized;
}

void FreeTracked(void* block, std::source_location /*where*/) { std::free(block); }

void CheckNewTracked(const void* pointer, std::source_location /*where*/) {
  if (!pointer) LogEvent(EVENT_ERROR, "Severe error in failed memory allocation from 'new'.");
}

void CompactProcessHeap() { malloc_trim(0); }

AllocFaultHook SetAllocFaultHook(AllocFaultHook hook) {
  return g_faultHook.exchange(hook, std::memory_order_acq_rel);
}

}  // namespace mv
