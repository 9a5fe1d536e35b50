// Fault injection for the tracked allocation helpers: while a FailingAllocations exists, the
// allocations it is told to fail return null as if the heap were exhausted. Only one may exist
// at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/TrackedAlloc.h"

namespace mv::test {

class FailingAllocations {
 public:
  // Starts with every allocation succeeding.
  FailingAllocations();
  ~FailingAllocations();
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;

  // Every allocation fails from now on.
  void FailAll();
  // The next `n` allocations succeed, every later one fails.
  void FailAfter(uint64_t n);
  // Every allocation succeeds again.
  void SucceedAll();
  // Allocations asked for since construction, failed or not.
  uint64_t Requests() const;
  // Allocations that were made to fail.
  uint64_t Failures() const;
};

}  // namespace mv::test
