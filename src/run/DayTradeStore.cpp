#include "run/DayTradeStore.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/FixedText.h"

namespace mv {

DayTradeStore RunDayTradeStore;

namespace {

// What cleared stores give back, for any store of the job to take: the records of the trades and
// the day slots with the room of their lists. A search's combinations are stored in turn in many
// stores (one per combination of a pass), so the spares of one store serve the others.
// ClearDayTradeStore, at the start and end of every run job, frees them.
struct SharedSpares {
  std::mutex lock;
  std::vector<std::unique_ptr<TradeRecord>> records;
  std::vector<std::unique_ptr<DaySlot>> slots;
  // Pages of slot pointers given back by released stores, every pointer null.
  std::vector<std::unique_ptr<DayTradeStore::SlotPage>> pages;
};

// Kept for the life of the process (reachable, emptied by every run job).
SharedSpares& Spares() {
  static auto* spares = new SharedSpares();
  return *spares;
}

// The order of a day's list: the list key, then the security ident.
bool StoredBefore(const std::unique_ptr<TradeRecord>& stored, const TradeRecord& record) {
  const int byKey = CompareTradeListKeys(*stored, record);
  if (byKey != 0) return byKey < 0;
  return stored->SymbolIdent < record.SymbolIdent;
}

}  // namespace

DayTradeStore::DayTradeStore() = default;

int DayTradeStore::StoreTrade(int32_t dayIndex, const TradeRecord& record) {
  if (!InRange(dayIndex)) return 1;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (spare_.empty()) {
      SharedSpares& shared = Spares();
      std::lock_guard<std::mutex> holdShared(shared.lock);
      while (!spare_.full() && !shared.records.empty()) {
        spare_.push(std::move(shared.records.back()));
        shared.records.pop_back();
      }
    }
    if (!spare_.empty()) {
      std::unique_ptr<TradeRecord> copy = spare_.pop();
      *copy = record;
      Insert(dayIndex, std::move(copy));
      return 0;
    }
  }
  // A new record is made outside the lock, so that other workers go on storing meanwhile.
  return StoreTrade(dayIndex, std::make_unique<TradeRecord>(record));
}

int DayTradeStore::StoreTrade(int32_t dayIndex, std::unique_ptr<TradeRecord> record) {
  if (!InRange(dayIndex) || !record) return 1;
  std::lock_guard<std::mutex> hold(lock_);
  Insert(dayIndex, std::move(record));
  return 0;
}

void DayTradeStore::Insert(int32_t dayIndex, std::unique_ptr<TradeRecord> record) {
  auto& trades = MakeSlot(dayIndex).trades;
  // Before the first stored record that does not sort before it: the newest of equals first.
  auto at = std::lower_bound(trades.begin(), trades.end(), *record, StoredBefore);
  trades.insert(at, std::move(record));
}

int DayTradeStore::SetDayPrice(int32_t dayIndex, int32_t symbolIdent, float close) {
  if (!InRange(dayIndex)) return 1;
  std::lock_guard<std::mutex> hold(lock_);
  PutClose(MakePriceRow(symbolIdent), dayIndex, close);
  return 0;
}

void DayTradeStore::PutClose(PriceRow& row, int32_t dayIndex, float close) {
  MakeSlot(dayIndex);
  row.close[static_cast<size_t>(dayIndex)] = close;
  row.Mark(dayIndex);
  if (dayIndex < row.first) row.first = dayIndex;
  if (dayIndex > row.last) row.last = dayIndex;
}

void DayTradeStore::StoreMissingDayPrices(int32_t symbolIdent, const DayClose* closes, size_t count) {
  if (count == 0) return;
  std::lock_guard<std::mutex> hold(lock_);
  PriceRow& row = MakePriceRow(symbolIdent);
  for (size_t i = 0; i < count; ++i) {
    const int32_t dayIndex = closes[i].dayIndex;
    if (InRange(dayIndex) && !row.Holds(dayIndex)) PutClose(row, dayIndex, closes[i].close);
  }
}

DayTradeStore::PriceRow& DayTradeStore::MakePriceRow(int32_t symbolIdent) {
  PriceRow& row = prices_[symbolIdent];
  if (!row.held) {
    row.close.reset(new float[kDaySlotCount]);
    row.held.reset(new uint64_t[PriceRow::kWords]());
    if (symbolIdent >= 0 && symbolIdent < kDirectIdents) {
      const auto at = static_cast<size_t>(symbolIdent);
      if (rowByIdent_.size() <= at) rowByIdent_.resize(at + 1);
      rowByIdent_[at] = &row;  // map nodes keep their address
    }
  }
  return row;
}

const DayTradeStore::PriceRow* DayTradeStore::FindPriceRow(int32_t symbolIdent) const {
  if (symbolIdent >= 0 && symbolIdent < kDirectIdents) {
    const auto at = static_cast<size_t>(symbolIdent);
    return at < rowByIdent_.size() ? rowByIdent_[at] : nullptr;
  }
  auto found = prices_.find(symbolIdent);
  return found == prices_.end() ? nullptr : &found->second;
}

DaySlot& DayTradeStore::MakeSlot(int32_t dayIndex) {
  std::unique_ptr<SlotPage>& page = pages_[static_cast<size_t>(dayIndex) / 64];
  std::unique_ptr<DaySlot>* slot = page ? &(*page)[static_cast<size_t>(dayIndex) % 64] : nullptr;
  if (!slot || !*slot) {
    if ((!page && sparePages_.empty()) || spareSlots_.empty()) TakeSpares();
    if (!page) {
      page = sparePages_.empty() ? std::make_unique<SlotPage>() : sparePages_.pop();
      slot = &(*page)[static_cast<size_t>(dayIndex) % 64];
    }
    *slot = spareSlots_.empty() ? std::make_unique<DaySlot>() : spareSlots_.pop();
  }
  used_[static_cast<size_t>(dayIndex) / 64] |= uint64_t{1} << (static_cast<unsigned>(dayIndex) % 64);
  return **slot;
}

void DayTradeStore::TakeSpares() {
  SharedSpares& shared = Spares();
  std::lock_guard<std::mutex> holdShared(shared.lock);
  while (!spareSlots_.full() && !shared.slots.empty()) {
    spareSlots_.push(std::move(shared.slots.back()));
    shared.slots.pop_back();
  }
  while (!sparePages_.full() && !shared.pages.empty()) {
    sparePages_.push(std::move(shared.pages.back()));
    shared.pages.pop_back();
  }
}

int DayTradeStore::FindDayPrice(int32_t dayIndex, int32_t symbolIdent, float* close) const {
  if (!InRange(dayIndex)) return 1;
  const PriceRow* row = FindPriceRow(symbolIdent);
  if (!row || !row->Holds(dayIndex)) return 1;
  if (close) *close = row->close[static_cast<size_t>(dayIndex)];
  return 0;
}

std::vector<std::pair<int32_t, float>> DayTradeStore::DayPrices(int32_t dayIndex) const {
  std::vector<std::pair<int32_t, float>> found;
  if (!InRange(dayIndex)) return found;
  for (const auto& [ident, row] : prices_) {
    if (row.held && row.Holds(dayIndex)) {
      found.emplace_back(ident, row.close[static_cast<size_t>(dayIndex)]);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

void DayTradeStore::ClearDayPrices() {
  std::lock_guard<std::mutex> hold(lock_);
  for (auto& [ident, row] : prices_) {
    if (row.first <= row.last) {
      std::fill(row.held.get() + row.first / 64, row.held.get() + row.last / 64 + 1, uint64_t{0});
    }
    row.first = kDaySlotCount;
    row.last = -1;
  }
}

std::unique_ptr<TradeRecord> DayTradeStore::TakeTrade(int32_t dayIndex, const char* key, int32_t symbolIdent) {
  DaySlot* slot = Slot(dayIndex);
  if (!slot) return nullptr;
  auto& trades = slot->trades;
  auto at = std::lower_bound(trades.begin(), trades.end(), key,
                             [](const std::unique_ptr<TradeRecord>& stored, const char* k) {
                               return std::memcmp(stored.get(), k, kTradeListKeyBytes) < 0;
                             });
  auto chosen = trades.end();
  for (auto it = at; it != trades.end() && std::memcmp(it->get(), key, kTradeListKeyBytes) == 0; ++it) {
    if (chosen == trades.end()) chosen = it;
    if ((*it)->SymbolIdent == symbolIdent) {
      chosen = it;
      break;
    }
  }
  if (chosen == trades.end()) return nullptr;
  std::unique_ptr<TradeRecord> taken = std::move(*chosen);
  trades.erase(chosen);
  return taken;
}

TradeRecord* DayTradeStore::FindByKeyPrefix(int32_t dayIndex, const char* wanted, size_t keyBytes) {
  DaySlot* slot = Slot(dayIndex);
  if (!slot) return nullptr;
  // The list is ordered on its first 43 bytes, so it is ordered on any leading part of them.
  auto& trades = slot->trades;
  auto at = std::lower_bound(trades.begin(), trades.end(), wanted,
                             [keyBytes](const std::unique_ptr<TradeRecord>& stored, const char* k) {
                               return std::memcmp(stored.get(), k, keyBytes) < 0;
                             });
  if (at == trades.end() || std::memcmp(at->get(), wanted, keyBytes) != 0) return nullptr;
  return at->get();
}

TradeRecord* DayTradeStore::FindTrade(int32_t dayIndex, const TradeRecord& key) {
  return FindByKeyPrefix(dayIndex, reinterpret_cast<const char*>(&key), kTradeListKeyBytes);
}

TradeRecord* DayTradeStore::FindTradeBySortKey(int32_t dayIndex, std::string_view sortKey) {
  TradeRecord key = ZeroedTradeRecord();
  CopyFixedText(key.SortKey, sortKey);
  return FindByKeyPrefix(dayIndex, key.SortKey, kTradeSortKeyBytes);
}

void DayTradeStore::Clear() {
  std::unordered_map<int32_t, PriceRow> oldPrices;
  std::vector<PriceRow*> oldRows;
  {
    std::lock_guard<std::mutex> hold(lock_);
    oldPrices.swap(prices_);
    oldRows.swap(rowByIdent_);
    if (NextSlot(0) < kDaySlotCount) {
      // Straight into the shared spares, whose lists keep their room from one clearing to the
      // next (the store's lock is taken before the spares', as StoreTrade and MakeSlot take them).
      SharedSpares& shared = Spares();
      std::lock_guard<std::mutex> holdShared(shared.lock);
      for (int32_t i = NextSlot(0); i < kDaySlotCount; i = NextSlot(i + 1)) {
        std::unique_ptr<DaySlot>& slot = SlotAt(i);
        for (auto& trade : slot->trades) shared.records.push_back(std::move(trade));
        slot->trades.clear();
        shared.slots.push_back(std::move(slot));
      }
    }
    used_.fill(0);
  }
  // The closes are freed outside the lock.
}

void DayTradeStore::Release() {
  // The trades and slots go to the spares first, then the records this store took from them.
  Clear();
  std::unordered_map<int32_t, PriceRow> oldPrices;
  std::vector<PriceRow*> oldRows;
  {
    std::lock_guard<std::mutex> hold(lock_);
    oldPrices.swap(prices_);
    oldRows.swap(rowByIdent_);
    // Clear left every page's pointers null.
    SharedSpares& shared = Spares();
    std::lock_guard<std::mutex> holdShared(shared.lock);
    while (!spare_.empty()) shared.records.push_back(spare_.pop());
    while (!spareSlots_.empty()) shared.slots.push_back(spareSlots_.pop());
    while (!sparePages_.empty()) shared.pages.push_back(sparePages_.pop());
    for (auto& page : pages_) {
      if (page) shared.pages.push_back(std::move(page));
    }
  }
  // The closes are freed outside the lock.
}

void DayTradeStore::Swap(DayTradeStore& other) {
  if (&other == this) return;
  std::scoped_lock hold(lock_, other.lock_);
  pages_.swap(other.pages_);
  used_.swap(other.used_);
  std::swap(spare_, other.spare_);
  std::swap(spareSlots_, other.spareSlots_);
  std::swap(sparePages_, other.sparePages_);
  prices_.swap(other.prices_);
  rowByIdent_.swap(other.rowByIdent_);
}

void ClearDayTradeStore() {
  RunDayTradeStore.Release();
  std::vector<std::unique_ptr<TradeRecord>> records;
  std::vector<std::unique_ptr<DaySlot>> slots;
  std::vector<std::unique_ptr<DayTradeStore::SlotPage>> pages;
  {
    SharedSpares& shared = Spares();
    std::lock_guard<std::mutex> holdShared(shared.lock);
    records.swap(shared.records);
    slots.swap(shared.slots);
    pages.swap(shared.pages);
  }
  // Freed outside the lock.
}

}  // namespace mv
