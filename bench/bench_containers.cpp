// links: mv_core
// Inserts and finds per second for the keyed hash table and the linked list at 1e3 and 1e5
// entries. The list's sorted insert and find walk from the first node, so their cost grows with
// the list; the table's stay flat while its load stays under one half.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/HashTable.h"
#include "core/LinkList.h"

namespace {

using mv::Etype;
using mv::HashTable;
using mv::LinkList;

std::vector<std::string> MakeKeys(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> keys;
  keys.reserve(n);
  for (size_t i = 0; i < n; ++i) keys.push_back("SYM" + std::to_string(rng()) + "_" + std::to_string(i));
  return keys;
}

// Builds a table of N keys (key copy and a 16-byte payload per entry, as callers do).
void BM_HashTableInsert(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<std::string> keys = MakeKeys(n, 1);
  char payload[16] = {};
  for (auto _ : state) {
    HashTable<Etype> table;
    for (const std::string& k : keys) {
      Etype e;
      mv::EtypeSetKey(e, k.c_str());
      mv::EtypeSetPayload(e, payload, sizeof payload);
      table.HashTableInsert(e);
    }
    state.PauseTiming();
    table.HashTableClear();
    state.ResumeTiming();
  }
  state.counters["inserts/s"] = benchmark::Counter(static_cast<double>(state.iterations() * n),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HashTableInsert)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_HashTableFind(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<std::string> keys = MakeKeys(n, 2);
  HashTable<Etype> table;
  for (const std::string& k : keys) {
    Etype e;
    mv::EtypeSetKey(e, k.c_str());
    table.HashTableInsert(e);
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(table.HashTableFind(keys[i].c_str()));
    if (++i == n) i = 0;
  }
  state.counters["finds/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  table.HashTableClear();
}
BENCHMARK(BM_HashTableFind)->Arg(1000)->Arg(100000);

struct Record {
  int32_t key;
  int32_t value[7];
};

// A list of N records with even keys, int compare mode.
void Fill(LinkList& list, size_t n) {
  list.compareMode = mv::LINKLIST_COMPARE_INT32;
  Record r{};
  for (size_t i = 0; i < n; ++i) {
    r.key = static_cast<int32_t>(2 * i);
    // Fails only when out of memory, which the bench does not survive anyway.
    (void)mv::LinkListAppend(list, &r, sizeof r);
  }
}

// One sorted insert of a random odd key into a list of N records (timed), then its removal
// (not timed), so the list keeps its size.
void BM_LinkListInsertSorted(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  LinkList list;
  list.recycle = 1;
  Fill(list, n);
  std::mt19937 rng(3);
  Record r{};
  for (auto _ : state) {
    r.key = static_cast<int32_t>(2 * (rng() % n) + 1);
    auto start = std::chrono::steady_clock::now();
    // Fails only when out of memory, which the bench does not survive anyway.
    (void)mv::LinkListInsertSorted(list, &r, sizeof r, sizeof r.key, 0);
    auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    mv::LinkListRemove(list, &r, sizeof r.key);
  }
  state.counters["inserts/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LinkListInsertSorted)->Arg(1000)->Arg(100000)->UseManualTime();

// Rising keys through the cursor: each insert goes on where the last ended.
void BM_LinkListInsertFromCursorRising(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    LinkList list;
    list.compareMode = mv::LINKLIST_COMPARE_INT32;
    Record r{};
    for (size_t i = 0; i < n; ++i) {
      r.key = static_cast<int32_t>(i);
      // Fails only when out of memory, which the bench does not survive anyway.
      (void)mv::LinkListInsertFromCursor(list, &r, sizeof r, sizeof r.key, 1);
    }
  }
  state.counters["inserts/s"] = benchmark::Counter(static_cast<double>(state.iterations() * n),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LinkListInsertFromCursorRising)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_LinkListFind(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  LinkList list;
  Fill(list, n);
  std::mt19937 rng(4);
  Record r{};
  for (auto _ : state) {
    r.key = static_cast<int32_t>(2 * (rng() % n));
    benchmark::DoNotOptimize(mv::LinkListFind(list, &r, sizeof r.key));
  }
  state.counters["finds/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LinkListFind)->Arg(1000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
