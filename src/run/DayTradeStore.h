// DayTradeStore: every trade of the running job filed under the day on which it was entered, with
// the closes of the equity reports. A day's slot index is the DayNumber of
// the day minus the run's first day, 0 to 11,322; a slot exists once a trade or a price has been
// stored for its day.
//
// Order of a day's trades: the 43-byte list key (SortKey, then the first 16 bytes of Symbol)
// compared as unsigned bytes; two different securities whose keys are equal (long symbols that
// share their first 16 characters, or equal rank keys) are ordered by SymbolIdent, so the order
// never depends on which worker thread stored first; among records equal in both, the one
// stored last comes first.
//
// Concurrency: StoreTrade, SetDayPrice, Clear and Swap hold the store's lock, so worker threads
// may store at the same time. The readers (Slot, NextSlot, FindTrade, FindDayPrice) take no lock:
// they run when the pass is over and no worker stores any more.
//
// The store also keeps one bit per slot that exists, so that the walks over a run's days (the
// portfolio replays, the results loop) visit only the days that hold something, and Clear empties
// only the slots that were made.
//
// Memory: a search stores and clears the trades of one combination after another, so Clear gives
// the records, the slots and the room of their lists to the job's spares, which every store takes
// before it allocates: once a job has cleared as many trades as it stores next, none allocates.
// Release gives a store's trades to the spares too and frees the rest of what it holds;
// ClearDayTradeStore (start and end of every run job) frees the spares.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "run/TradeRecords.h"

namespace mv {

constexpr int32_t kDaySlotCount = 11323;

struct DaySlot {
  // The day's trades in list order. Each record has a fixed address while it is stored.
  std::vector<std::unique_ptr<TradeRecord>> trades;
};

class DayTradeStore {
 public:
  DayTradeStore();
  DayTradeStore(const DayTradeStore&) = delete;
  DayTradeStore& operator=(const DayTradeStore&) = delete;

  // Stores a copy of the record in the slot of `dayIndex`, creating the slot when it is empty.
  // 0 when stored; 1 when the index lies outside 0..11,322 (nothing is stored).
  [[nodiscard]] int StoreTrade(int32_t dayIndex, const TradeRecord& record);
  // The same with a record the caller has already copied to the heap, so that a worker can make
  // the copy before it takes the run's lock. The store takes the record over (and frees it when
  // the index is refused).
  [[nodiscard]] int StoreTrade(int32_t dayIndex, std::unique_ptr<TradeRecord> record);
  // Stores the close of a security for the day, creating the slot when it is empty (with an
  // empty trade list). 0 when stored, 1 when the index lies outside 0..11,322.
  [[nodiscard]] int SetDayPrice(int32_t dayIndex, int32_t symbolIdent, float close);
  // One close of a security for the day of a slot index.
  struct DayClose {
    int32_t dayIndex;
    float close;
  };
  // Stores the closes of one security for many days at once (one lock, one table lookup),
  // each only where the day does not hold the security's close yet; indexes outside the store
  // are skipped. The closes already held are kept.
  void StoreMissingDayPrices(int32_t symbolIdent, const DayClose* closes, size_t count);

  // The slot of a day; null when it was never created or the index lies outside the store.
  DaySlot* Slot(int32_t dayIndex) {
    return Used(dayIndex) ? SlotAt(dayIndex).get() : nullptr;
  }
  const DaySlot* Slot(int32_t dayIndex) const {
    return Used(dayIndex) ? SlotAt(dayIndex).get() : nullptr;
  }
  // The first slot at or after `dayIndex` that exists; kDaySlotCount when none does.
  int32_t NextSlot(int32_t dayIndex) const {
    if (dayIndex < 0) dayIndex = 0;
    if (dayIndex >= kDaySlotCount) return kDaySlotCount;
    size_t word = static_cast<size_t>(dayIndex) / 64;
    uint64_t bits = used_[word] & (~uint64_t{0} << (static_cast<unsigned>(dayIndex) % 64));
    while (bits == 0) {
      if (++word == used_.size()) return kDaySlotCount;
      bits = used_[word];
    }
    return static_cast<int32_t>(word * 64 + static_cast<size_t>(std::countr_zero(bits)));
  }
  // 0 and the close when the day's table holds the security; else 1.
  int FindDayPrice(int32_t dayIndex, int32_t symbolIdent, float* close) const;
  // Every close stored for the day, as (security ident, close) in ident order.
  std::vector<std::pair<int32_t, float>> DayPrices(int32_t dayIndex) const;
  // Forgets every stored close; the slots and their trades stay.
  void ClearDayPrices();
  // The first trade of the day whose 43-byte list key equals that of `key` (its SortKey and
  // Symbol); null when none.
  TradeRecord* FindTrade(int32_t dayIndex, const TradeRecord& key);
  // The first trade of the day whose SortKey equals the text; null when none.
  TradeRecord* FindTradeBySortKey(int32_t dayIndex, std::string_view sortKey);
  // Takes out of the day's list the trade whose 43-byte list key equals `key` (its SortKey and
  // Symbol), the one of `symbolIdent` when several share the key; null when none. StoreTrade
  // puts it back in its place.
  std::unique_ptr<TradeRecord> TakeTrade(int32_t dayIndex, const char* key, int32_t symbolIdent);

  // Empties every slot: every trade list and every stored close. The trade records, the slots
  // and the room of their lists go to the job's spares for the trades stored next.
  void Clear();
  // Empties the store: its trades, slots, pages of slots and spares go to the job's spares, and
  // its closes are freed.
  void Release();
  // Exchanges the contents of two stores, with what each keeps for reuse (a nested run parks the
  // store of its caller).
  void Swap(DayTradeStore& other);

  static constexpr size_t kSlotWords = (kDaySlotCount + 63) / 64;
  // The slots of 64 days in a row: those of one word of `used_`. Released stores give their
  // pages to the job's spares with the slots.
  using SlotPage = std::array<std::unique_ptr<DaySlot>, 64>;

 private:
  static bool InRange(int32_t dayIndex) { return dayIndex >= 0 && dayIndex < kDaySlotCount; }
  // Whether the slot of the index exists (false outside the store).
  bool Used(int32_t dayIndex) const {
    return InRange(dayIndex) &&
           ((used_[static_cast<size_t>(dayIndex) / 64] >> (static_cast<unsigned>(dayIndex) % 64)) & 1) != 0;
  }
  TradeRecord* FindByKeyPrefix(int32_t dayIndex, const char* key, size_t keyBytes);
  // The slot of the index, made when it does not exist yet. The caller holds lock_.
  DaySlot& MakeSlot(int32_t dayIndex);
  // Moves some of the job's spare slots and pages to this store's. The caller holds lock_.
  void TakeSpares();
  // Puts the record into the list of its day in list order. The caller holds lock_ and has
  // checked the index.
  void Insert(int32_t dayIndex, std::unique_ptr<TradeRecord> record);

  // The closes of one security, indexed by slot: one flat row per security instead of a table
  // entry per day, so that storing a holding period's closes allocates once. The rows are made
  // at full length on the security's first close; `first`..`last` bound the slots that were
  // ever marked, so that forgetting the closes touches only those. `held` has one bit per slot;
  // a close is left unset where its bit is 0, so only the bits need clearing.
  struct PriceRow {
    static constexpr size_t kWords = (kDaySlotCount + 63) / 64;
    std::unique_ptr<float[]> close;
    std::unique_ptr<uint64_t[]> held;
    bool Holds(int32_t dayIndex) const {
      return (held[static_cast<size_t>(dayIndex) / 64] >> (static_cast<unsigned>(dayIndex) % 64)) & 1;
    }
    void Mark(int32_t dayIndex) {
      held[static_cast<size_t>(dayIndex) / 64] |= uint64_t{1} << (static_cast<unsigned>(dayIndex) % 64);
    }
    int32_t first = kDaySlotCount;
    int32_t last = -1;
  };

  // The closes of the security, made at full length when it has none. The caller holds lock_.
  PriceRow& MakePriceRow(int32_t symbolIdent);
  // Stores the close of the row's security for the day, making the day's slot. The caller holds
  // lock_ and has checked the index.
  void PutClose(PriceRow& row, int32_t dayIndex, float close);

  // The slot pointer of a day whose page exists (every day whose bit is set has one).
  std::unique_ptr<DaySlot>& SlotAt(int32_t dayIndex) const {
    return (*pages_[static_cast<size_t>(dayIndex) / 64])[static_cast<size_t>(dayIndex) % 64];
  }

  mutable std::mutex lock_;
  // The day slots in pages of 64 days, a page made (or taken from the spares) when a day of it
  // is first used and kept until Release: a search's trades fall on a few hundred days of the
  // 11,323, so a store (a search pass holds one per combination) makes a few KB of pages rather
  // than a pointer for every day. A slot cleared goes to the spares, for any day of any store.
  std::array<std::unique_ptr<SlotPage>, kSlotWords> pages_;
  // Bit i of word i / 64 is set while slot i exists.
  std::array<uint64_t, kSlotWords> used_{};
  // A few spares of the job held by the store, taken in one lock: a fixed stack, so that the
  // many stores of a search allocate nothing to hold them.
  template <typename T, size_t N>
  struct SpareStack {
    std::array<std::unique_ptr<T>, N> items;
    size_t count = 0;
    bool empty() const { return count == 0; }
    bool full() const { return count == N; }
    void push(std::unique_ptr<T> item) { items[count++] = std::move(item); }
    std::unique_ptr<T> pop() { return std::move(items[--count]); }
  };
  // Records StoreTrade takes before it allocates one, and slots and pages MakeSlot takes.
  SpareStack<TradeRecord, 32> spare_;
  SpareStack<DaySlot, 32> spareSlots_;
  SpareStack<SlotPage, 8> sparePages_;
  // Security ident -> its closes.
  std::unordered_map<int32_t, PriceRow> prices_;
  // The rows of idents 0 to kDirectIdents - 1 by ident (null: none), so that the valuations of
  // every day find a row without hashing; grown to the highest such ident that has a row.
  static constexpr int32_t kDirectIdents = 1 << 20;
  std::vector<PriceRow*> rowByIdent_;
  const PriceRow* FindPriceRow(int32_t symbolIdent) const;
};

// The store of the run job that is running.
extern DayTradeStore RunDayTradeStore;

// Empties the running job's store and frees the job's spares; every run job calls it when it
// starts and when it ends.
void ClearDayTradeStore();

}  // namespace mv
