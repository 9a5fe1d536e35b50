/*
 * Counts every request made of the tracked allocation helpers through a hook and tells the helper
 * to fail each request numbered beyond a threshold. The FailingAllocations constructor resets the
 * counters and installs the hook, keeping the one it replaced; the destructor puts that one back.
 * FailAll and FailAfter set the threshold relative to the requests counted so far.
 */
#include "support/AllocFaults.h"

#include <atomic>
#include <limits>

namespace mv::test {
namespace {

std::atomic<uint64_t> g_requests{0};
std::atomic<uint64_t> g_failures{0};
// Requests up to this count succeed; later ones fail.
std::atomic<uint64_t> g_succeedUpTo{std::numeric_limits<uint64_t>::max()};
AllocFaultHook g_previous = nullptr;

bool Hook(AllocKind, size_t) {
  uint64_t n = ++g_requests;
  // Example: with 5 requests counted, FailAfter(2) sets the threshold to 7, so requests 6 and 7
  // succeed and the 8th fails.
  if (n <= g_succeedUpTo.load()) return false;
  ++g_failures;
  return true;
}

}  // namespace

FailingAllocations::FailingAllocations() {
  g_requests = 0;
  g_failures = 0;
  g_succeedUpTo = std::numeric_limits<uint64_t>::max();
  g_previous = SetAllocFaultHook(&Hook);
}

FailingAllocations::~FailingAllocations() { SetAllocFaultHook(g_previous); }

void FailingAllocations::FailAll() { g_succeedUpTo = g_requests.load(); }
void FailingAllocations::FailAfter(uint64_t n) { g_succeedUpTo = g_requests.load() + n; }
void FailingAllocations::SucceedAll() { g_succeedUpTo = std::numeric_limits<uint64_t>::max(); }
uint64_t FailingAllocations::Requests() const { return g_requests.load(); }
uint64_t FailingAllocations::Failures() const { return g_failures.load(); }

}  // namespace mv::test
