// The pool behind TradeRecord's operator new and delete.
//
// Each thread keeps the records it freed in a cache of its own and takes from it first, without a
// lock. A cache that grows past two chains gives a chain of kChain records to the shared list; a
// thread whose cache is empty takes a chain from there before it asks the allocator. So the
// records that the job thread frees after a combination's results come back to the workers that
// make the next combinations' trades, a chain per lock.
//
// The shared list keeps at most kMaxChains chains (about 20 MB); what is freed beyond that goes
// back to the allocator, as does a thread's cache when the thread ends.
#include <atomic>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "run/TradeRecords.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define MV_POISON_RECORD(p) ASAN_POISON_MEMORY_REGION((p), sizeof(TradeRecord))
#define MV_UNPOISON_RECORD(p) ASAN_UNPOISON_MEMORY_REGION((p), sizeof(TradeRecord))
#else
#define MV_POISON_RECORD(p) ((void)(p))
#define MV_UNPOISON_RECORD(p) ((void)(p))
#endif

namespace mv {

namespace {

constexpr size_t kChain = 256;
constexpr size_t kMaxChains = 128;

using Chain = std::vector<void*>;

struct SharedChains {
  std::mutex lock;
  std::vector<Chain> chains;
  // chains.size(), read without the lock so that a thread finding none goes to the allocator
  // without taking the lock.
  std::atomic<size_t> count{0};
};

// Never destroyed: a thread may free records while the process ends.
SharedChains& Shared() {
  static SharedChains* shared = new SharedChains;
  return *shared;
}

void FreeToAllocator(void* record) {
  MV_UNPOISON_RECORD(record);
  ::operator delete(record);
}

// Set when the thread's cache is gone (the thread is ending): its records go to the allocator.
thread_local bool cacheGone = false;

struct ThreadCache {
  Chain records;
  ~ThreadCache() {
    cacheGone = true;
    for (void* record : records) FreeToAllocator(record);
  }

  void* Take() {
    if (records.empty()) {
      SharedChains& shared = Shared();
      if (shared.count.load(std::memory_order_relaxed) == 0) return nullptr;
      std::lock_guard<std::mutex> hold(shared.lock);
      if (shared.chains.empty()) return nullptr;
      records.swap(shared.chains.back());
      shared.chains.pop_back();
      shared.count.store(shared.chains.size(), std::memory_order_relaxed);
    }
    void* record = records.back();
    records.pop_back();
    MV_UNPOISON_RECORD(record);
    return record;
  }

  void Give(void* record) noexcept {
    try {
      records.push_back(record);
    } catch (...) {
      ::operator delete(record);
      return;
    }
    MV_POISON_RECORD(record);
    if (records.size() < 2 * kChain) return;
    Chain chain;
    try {
      chain.assign(records.end() - kChain, records.end());
    } catch (...) {
      return;  // the records stay in this cache
    }
    records.resize(records.size() - kChain);
    SharedChains& shared = Shared();
    try {
      std::lock_guard<std::mutex> hold(shared.lock);
      if (shared.chains.size() < kMaxChains) {
        shared.chains.push_back(std::move(chain));
        shared.count.store(shared.chains.size(), std::memory_order_relaxed);
        return;
      }
    } catch (...) {
      // Not handed over: freed below.
    }
    for (void* r : chain) FreeToAllocator(r);
  }
};

thread_local ThreadCache cache;

}  // namespace

void* TradeRecord::operator new(size_t bytes) {
  if (!cacheGone) {
    if (void* record = cache.Take()) return record;
  }
  return ::operator new(bytes);
}

void TradeRecord::operator delete(void* record) noexcept {
  if (!record) return;
  if (cacheGone) {
    ::operator delete(record);
    return;
  }
  cache.Give(record);
}

}  // namespace mv
