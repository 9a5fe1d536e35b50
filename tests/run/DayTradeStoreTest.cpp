// The day trade store: the order of a day's trades (newest first among equals, ties between
// securities broken by ident whatever the threads do), the slot bounds, the day prices, lookups
// by key, clearing and parking.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "run/DayTradeStore.h"

namespace mv {
namespace {

TradeRecord Trade(int32_t priority, const std::string& symbol, int32_t ident, int32_t tag = 0) {
  TradeRecord r = ZeroedTradeRecord();
  SetTradeSortKey(r, priority, symbol);
  SetTradeSymbol(r, symbol);
  r.SymbolIdent = ident;
  r.BarsHeld = tag;  // tells records with equal keys apart
  return r;
}

TradeRecord RankedTrade(double rank, int descending, int32_t ident) {
  TradeRecord r = ZeroedTradeRecord();
  SetTradeRankSortKey(r, 0, rank, descending);
  SetTradeSymbol(r, "SYM" + std::to_string(ident));
  r.SymbolIdent = ident;
  return r;
}

std::vector<int32_t> Tags(const DayTradeStore& store, int32_t day) {
  std::vector<int32_t> tags;
  const DaySlot* slot = store.Slot(day);
  if (slot) {
    for (const auto& t : slot->trades) tags.push_back(t->BarsHeld);
  }
  return tags;
}

std::vector<int32_t> Idents(const DayTradeStore& store, int32_t day) {
  std::vector<int32_t> idents;
  for (const auto& t : store.Slot(day)->trades) idents.push_back(t->SymbolIdent);
  return idents;
}

TEST(DayTradeStore, SameSymbolSameDayKeepsBothNewestFirst) {
  DayTradeStore store;
  ASSERT_EQ(store.StoreTrade(100, Trade(5, "IBM", 7, 1)), 0);
  ASSERT_EQ(store.StoreTrade(100, Trade(5, "IBM", 7, 2)), 0);
  ASSERT_EQ(store.StoreTrade(100, Trade(4, "ZZZ", 9, 3)), 0);  // lower priority sorts first
  ASSERT_EQ(store.StoreTrade(100, Trade(5, "AAA", 8, 4)), 0);
  ASSERT_EQ(store.StoreTrade(100, Trade(5, "IBM", 7, 5)), 0);
  EXPECT_EQ(Tags(store, 100), (std::vector<int32_t>{3, 4, 5, 2, 1}));
  EXPECT_EQ(store.Slot(99), nullptr);
}

TEST(DayTradeStore, RankKeysOrderTheDay) {
  struct Case {
    int descending;
    std::vector<int32_t> order;  // idents: 1 has rank -2, 2 has -1, 3 has 0.5
  } cases[] = {{0, {1, 2, 3}}, {1, {3, 2, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.descending);
    DayTradeStore store;
    EXPECT_EQ(store.StoreTrade(0, RankedTrade(0.5, c.descending, 3)), 0);
    EXPECT_EQ(store.StoreTrade(0, RankedTrade(-2, c.descending, 1)), 0);
    EXPECT_EQ(store.StoreTrade(0, RankedTrade(-1, c.descending, 2)), 0);
    EXPECT_EQ(Idents(store, 0), c.order);
  }
}

TEST(DayTradeStore, SlotsOutsideTheStoreAreRefused) {
  DayTradeStore store;
  for (int32_t day : {-1, kDaySlotCount, kDaySlotCount + 1000, INT32_MIN}) {
    SCOPED_TRACE(day);
    EXPECT_EQ(store.StoreTrade(day, Trade(1, "A", 1)), 1);
    EXPECT_EQ(store.SetDayPrice(day, 1, 2.0f), 1);
    EXPECT_EQ(store.Slot(day), nullptr);
    EXPECT_EQ(store.FindDayPrice(day, 1, nullptr), 1);
  }
  EXPECT_EQ(store.StoreTrade(0, Trade(1, "A", 1)), 0);
  EXPECT_EQ(store.StoreTrade(kDaySlotCount - 1, Trade(1, "A", 1)), 0);
  ASSERT_NE(store.Slot(kDaySlotCount - 1), nullptr);
  EXPECT_EQ(store.Slot(kDaySlotCount - 1)->trades.size(), 1u);
}

// Two symbols that share their first 16 characters have equal list keys when their sort keys
// hold only those characters (ranked trades): the ident decides, not the order of storing.
TEST(DayTradeStore, EqualKeysOfTwoSecuritiesAreOrderedByIdent) {
  const std::string a = "VERYLONGSYMBOLNAME-A";
  const std::string b = "VERYLONGSYMBOLNAME-B";
  for (bool bFirst : {false, true}) {
    SCOPED_TRACE(bFirst);
    DayTradeStore store;
    TradeRecord ra = RankedTrade(1.5, 0, 20);
    TradeRecord rb = RankedTrade(1.5, 0, 10);
    SetTradeSymbol(ra, a);
    SetTradeSymbol(rb, b);
    ASSERT_EQ(CompareTradeListKeys(ra, rb), 0);
    if (bFirst) {
      EXPECT_EQ(store.StoreTrade(3, rb), 0);
    }
    EXPECT_EQ(store.StoreTrade(3, ra), 0);
    if (!bFirst) {
      EXPECT_EQ(store.StoreTrade(3, rb), 0);
    }
    EXPECT_EQ(Idents(store, 3), (std::vector<int32_t>{10, 20}));
  }
}

TEST(DayTradeStore, TakeTradePicksTheSecurityAmongEqualKeysAndStoreTradePutsItBack) {
  DayTradeStore store;
  TradeRecord ra = RankedTrade(1.5, 0, 20);
  TradeRecord rb = RankedTrade(1.5, 0, 10);
  SetTradeSymbol(ra, "VERYLONGSYMBOLNAME-A");
  SetTradeSymbol(rb, "VERYLONGSYMBOLNAME-B");
  EXPECT_EQ(store.StoreTrade(3, ra), 0);
  EXPECT_EQ(store.StoreTrade(3, rb), 0);
  const char* key = reinterpret_cast<const char*>(&ra);
  std::unique_ptr<TradeRecord> taken = store.TakeTrade(3, key, 20);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->SymbolIdent, 20);
  EXPECT_EQ(Idents(store, 3), (std::vector<int32_t>{10}));
  EXPECT_EQ(store.TakeTrade(4, key, 20), nullptr);  // no slot
  ASSERT_EQ(store.StoreTrade(3, std::move(taken)), 0);
  EXPECT_EQ(Idents(store, 3), (std::vector<int32_t>{10, 20}));
  TradeRecord other = RankedTrade(2.5, 0, 30);
  EXPECT_EQ(store.TakeTrade(3, reinterpret_cast<const char*>(&other), 30), nullptr);
}

// 8 threads store the same trades in different orders and interleavings; the lists come out
// identical every time. Half of the securities come in pairs whose symbols share their first 23
// characters, so their sort keys and list keys are equal.
TEST(DayTradeStore, OrderNeverDependsOnThreadTiming) {
  struct Entry {
    int32_t day;
    TradeRecord record;
  };
  std::vector<Entry> entries;
  for (int32_t ident = 1; ident <= 400; ++ident) {
    const std::string prefix = "LONG-SHARED-SYMBOL-PREFIX-";  // 26 characters
    const std::string symbol = ident % 2 ? prefix + std::to_string(ident / 2) : "S" + std::to_string(ident % 37);
    for (int32_t day = ident % 5; day < 40; day += 5) {
      entries.push_back({day, Trade(ident % 3, symbol, ident, day * 1000 + ident)});
    }
  }
  auto storeAll = [&](unsigned seed, int threads) {
    auto store = std::make_unique<DayTradeStore>();
    std::vector<Entry> shuffled = entries;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(seed));
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&] {
        for (size_t i; (i = next.fetch_add(1)) < shuffled.size();) {
          EXPECT_EQ(store->StoreTrade(shuffled[i].day, shuffled[i].record), 0);
        }
      });
    }
    for (auto& w : workers) w.join();
    return store;
  };
  auto reference = storeAll(1, 1);
  for (unsigned seed = 2; seed < 6; ++seed) {
    SCOPED_TRACE(seed);
    auto store = storeAll(seed, 8);
    for (int32_t day = 0; day < 40; ++day) {
      ASSERT_EQ(Tags(*store, day), Tags(*reference, day)) << "day " << day;
    }
  }
  // The reference itself is in key order, then ident order.
  const auto& trades = reference->Slot(7)->trades;
  for (size_t i = 1; i < trades.size(); ++i) {
    const int byKey = CompareTradeListKeys(*trades[i - 1], *trades[i]);
    EXPECT_TRUE(byKey < 0 || (byKey == 0 && trades[i - 1]->SymbolIdent < trades[i]->SymbolIdent));
  }
}

// Items handed from worker threads to the test's thread in the order they are filed.
template <typename Item>
class Handover {
 public:
  explicit Handover(int workers) : workers_(workers) {}
  void File(Item item) {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.push_back(std::move(item));
    filed_.notify_one();
  }
  void WorkerDone() {
    std::lock_guard<std::mutex> hold(lock_);
    ++finished_;
    filed_.notify_one();
  }
  // The next item; false once every worker is done and nothing is left.
  bool Take(Item& item) {
    std::unique_lock<std::mutex> hold(lock_);
    filed_.wait(hold, [&] { return !queue_.empty() || finished_ == workers_; });
    if (queue_.empty()) return false;
    item = std::move(queue_.front());
    queue_.pop_front();
    return true;
  }

 private:
  const int workers_;
  std::mutex lock_;
  std::condition_variable filed_;
  std::deque<Item> queue_;
  int finished_ = 0;
};

// As in a search: worker threads make trades and file them into stores of their own while the
// job thread reads earlier stores and frees them, so records freed on one thread are made again
// on another. Every record reaches the job thread as its worker wrote it, and no record is
// handed out again while it is stored.
TEST(DayTradeStore, RecordsFreedOnTheJobThreadWhileWorkersMakeMore) {
  constexpr int kWorkers = 4;
  constexpr int kRounds = 30;
  constexpr int kTradesPerRound = 700;  // more than a thread keeps for itself
  std::mutex lock;
  Handover<std::unique_ptr<DayTradeStore>> stores(kWorkers);
  std::set<const TradeRecord*> live;
  bool reusedTwice = false;

  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int round = 0; round < kRounds; ++round) {
        auto store = std::make_unique<DayTradeStore>();
        for (int i = 0; i < kTradesPerRound; ++i) {
          auto record = std::make_unique<TradeRecord>(Trade(1, "W" + std::to_string(w), w, round * 10000 + i));
          record->ExitDayIndex = i;
          {
            std::lock_guard<std::mutex> hold(lock);
            if (!live.insert(record.get()).second) reusedTwice = true;
          }
          EXPECT_EQ(store->StoreTrade(i % 50, std::move(record)), 0);
        }
        stores.File(std::move(store));
      }
      stores.WorkerDone();
    });
  }

  int checked = 0;
  for (std::unique_ptr<DayTradeStore> store; stores.Take(store);) {
    std::vector<const TradeRecord*> seen;
    int32_t round = -1;
    int32_t worker = -1;
    for (int32_t day = store->NextSlot(0); day < kDaySlotCount; day = store->NextSlot(day + 1)) {
      for (const auto& trade : store->Slot(day)->trades) {
        if (round < 0) {
          round = trade->BarsHeld / 10000;
          worker = trade->SymbolIdent;
        }
        ASSERT_EQ(trade->SymbolIdent, worker);
        ASSERT_EQ(trade->BarsHeld, round * 10000 + trade->ExitDayIndex);
        ASSERT_EQ(trade->ExitDayIndex % 50, day);
        ASSERT_EQ(std::string(trade->Symbol), "W" + std::to_string(worker));
        seen.push_back(trade.get());
      }
    }
    ASSERT_EQ(seen.size(), static_cast<size_t>(kTradesPerRound));
    {
      std::lock_guard<std::mutex> hold(lock);
      for (const TradeRecord* r : seen) live.erase(r);
    }
    store->Clear();
    ++checked;
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(checked, kWorkers * kRounds);
  EXPECT_FALSE(reusedTwice);
}

// The stores of a search's pass: workers copy trades into stores of their own, on days spread
// over the whole store, taking records, day slots and slot pages from the job's spares, while the
// job thread checks earlier stores and releases them, giving all three back. Every day holds
// exactly the trades stored on it, and no record serves two stored trades at once.
TEST(DayTradeStore, ReleasedStoresFeedWorkersStoringSideBySide) {
  ClearDayTradeStore();
  constexpr int kWorkers = 6;
  constexpr int kRounds = 40;
  constexpr int kTrades = 90;
  Handover<std::pair<int, std::unique_ptr<DayTradeStore>>> stores(kWorkers);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int round = 0; round < kRounds; ++round) {
        auto store = std::make_unique<DayTradeStore>();
        const int tag = (w * kRounds + round) * 1000;
        for (int i = 0; i < kTrades; ++i) {
          // Two trades on some days, days in many pages of 64.
          const int32_t day = (i * 127 + w * 31 + round * 7) % kDaySlotCount;
          EXPECT_EQ(store->StoreTrade(day, Trade(1, "S" + std::to_string(i), w, tag + i)), 0);
        }
        stores.File({tag, std::move(store)});
      }
      stores.WorkerDone();
    });
  }
  int checked = 0;
  for (std::pair<int, std::unique_ptr<DayTradeStore>> item; stores.Take(item);) {
    const auto& [tag, store] = item;
    std::set<const TradeRecord*> records;
    std::set<int32_t> tags;
    for (int32_t day = store->NextSlot(0); day < kDaySlotCount; day = store->NextSlot(day + 1)) {
      for (const auto& trade : store->Slot(day)->trades) {
        const int32_t i = trade->BarsHeld - tag;
        ASSERT_TRUE(i >= 0 && i < kTrades) << trade->BarsHeld;
        EXPECT_EQ((i * 127 + trade->SymbolIdent * 31 + (tag / 1000 % kRounds) * 7) % kDaySlotCount, day);
        EXPECT_EQ(std::string(trade->Symbol), "S" + std::to_string(i));
        records.insert(trade.get());
        tags.insert(i);
      }
    }
    EXPECT_EQ(records.size(), static_cast<size_t>(kTrades));
    EXPECT_EQ(tags.size(), static_cast<size_t>(kTrades));
    // Half are released for the others to take, half go with their store.
    if (checked % 2 == 0) store->Release();
    ++checked;
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(checked, kWorkers * kRounds);
  ClearDayTradeStore();
}

// A released store's trades, slots and pages of slots serve the next store of the job: a page
// given back serves other days with none of the old days left in it.
TEST(DayTradeStore, AReleasedStoresPagesServeOtherDaysClean) {
  ClearDayTradeStore();  // no spares of another test
  std::set<const TradeRecord*> made;
  {
    DayTradeStore store;
    for (int32_t day = 128; day < 192; ++day) ASSERT_EQ(store.StoreTrade(day, Trade(1, "OLD", 1, day)), 0);
    for (int32_t day = 128; day < 192; ++day) made.insert(store.Slot(day)->trades[0].get());
    store.Release();
    EXPECT_EQ(store.NextSlot(0), kDaySlotCount);
  }
  DayTradeStore next;
  ASSERT_EQ(next.StoreTrade(5, Trade(2, "NEW", 2, 5)), 0);
  ASSERT_EQ(next.StoreTrade(63, Trade(2, "NEW", 2, 63)), 0);
  EXPECT_EQ(next.NextSlot(0), 5);
  EXPECT_EQ(next.NextSlot(6), 63);
  EXPECT_EQ(next.NextSlot(64), kDaySlotCount);
  for (int32_t day = 0; day < 64; ++day) {
    if (day != 5 && day != 63) {
      EXPECT_EQ(next.Slot(day), nullptr) << day;
    }
  }
  EXPECT_EQ(Tags(next, 5), (std::vector<int32_t>{5}));
  EXPECT_TRUE(made.contains(next.Slot(5)->trades[0].get()));
  EXPECT_TRUE(made.contains(next.Slot(63)->trades[0].get()));
  next.Release();
  ClearDayTradeStore();
}

TEST(DayTradeStore, DayPricesLiveBesideTheTrades) {
  DayTradeStore store;
  float close = 0;
  EXPECT_EQ(store.FindDayPrice(12, 42, &close), 1);
  // A price on a day without trades creates the slot with an empty list.
  ASSERT_EQ(store.SetDayPrice(12, 42, 17.25f), 0);
  ASSERT_NE(store.Slot(12), nullptr);
  EXPECT_TRUE(store.Slot(12)->trades.empty());
  EXPECT_EQ(store.FindDayPrice(12, 42, &close), 0);
  EXPECT_EQ(close, 17.25f);
  EXPECT_EQ(store.FindDayPrice(12, 43, &close), 1);
  ASSERT_EQ(store.SetDayPrice(12, 42, 18.5f), 0);
  EXPECT_EQ(store.FindDayPrice(12, 42, &close), 0);
  EXPECT_EQ(close, 18.5f);
  // Storing a trade keeps the prices of its day.
  EXPECT_EQ(store.StoreTrade(12, Trade(1, "X", 42)), 0);
  EXPECT_EQ(store.FindDayPrice(12, 42, &close), 0);
  EXPECT_EQ(store.Slot(12)->trades.size(), 1u);
}

// A holding period's closes stored at once: only the days that lack the security's close take
// one, indexes outside the store are skipped, and every day that takes one gets its slot.
TEST(DayTradeStore, ManyClosesOfOneSecurityFillOnlyTheMissingDays) {
  DayTradeStore store;
  ASSERT_EQ(store.SetDayPrice(5, 42, 1.5f), 0);
  const std::vector<DayTradeStore::DayClose> closes = {
      {-1, 9}, {4, 2}, {5, 3}, {6, 4}, {6, 5}, {kDaySlotCount - 1, 6}, {kDaySlotCount, 7}};
  store.StoreMissingDayPrices(42, closes.data(), closes.size());
  float close = 0;
  for (const auto& [day, want] : std::vector<std::pair<int32_t, float>>{{4, 2}, {5, 1.5f}, {6, 4}, {kDaySlotCount - 1, 6}}) {
    SCOPED_TRACE(day);
    ASSERT_EQ(store.FindDayPrice(day, 42, &close), 0);
    EXPECT_EQ(close, want);
    EXPECT_NE(store.Slot(day), nullptr);
  }
  EXPECT_EQ(store.FindDayPrice(7, 42, nullptr), 1);
  EXPECT_EQ(store.Slot(7), nullptr);
  EXPECT_EQ(store.FindDayPrice(4, 43, nullptr), 1);
  // Forgotten closes are missing again, and a second security starts with none.
  store.ClearDayPrices();
  store.StoreMissingDayPrices(42, closes.data() + 1, 1);
  store.StoreMissingDayPrices(43, closes.data() + 2, 1);
  ASSERT_EQ(store.FindDayPrice(4, 42, &close), 0);
  EXPECT_EQ(close, 2);
  EXPECT_EQ(store.FindDayPrice(5, 42, nullptr), 1);
  ASSERT_EQ(store.FindDayPrice(5, 43, &close), 0);
  EXPECT_EQ(close, 3);
  EXPECT_EQ(store.DayPrices(5), (std::vector<std::pair<int32_t, float>>{{43, 3.0f}}));
}

// Closes of small, large and negative security idents are found apart, and stay with their
// store through Swap and until Clear.
TEST(DayTradeStore, ClosesOfAnyIdentAreFoundThroughSwapAndClear) {
  const std::vector<int32_t> idents = {0, 1, 7, 1048575, 1048576, 2000000000, INT32_MAX, -1, -5, INT32_MIN};
  DayTradeStore store;
  for (size_t i = 0; i < idents.size(); ++i) {
    ASSERT_EQ(store.SetDayPrice(static_cast<int32_t>(i), idents[i], static_cast<float>(i) + 0.5f), 0);
  }
  DayTradeStore parked;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    DayTradeStore& holder = round == 0 ? store : parked;
    DayTradeStore& empty = round == 0 ? parked : store;
    for (size_t i = 0; i < idents.size(); ++i) {
      SCOPED_TRACE(idents[i]);
      float close = 0;
      ASSERT_EQ(holder.FindDayPrice(static_cast<int32_t>(i), idents[i], &close), 0);
      EXPECT_EQ(close, static_cast<float>(i) + 0.5f);
      EXPECT_EQ(holder.FindDayPrice(static_cast<int32_t>(i) + 1, idents[i], nullptr), 1);
      EXPECT_EQ(empty.FindDayPrice(static_cast<int32_t>(i), idents[i], nullptr), 1);
    }
    EXPECT_EQ(holder.FindDayPrice(0, 2, nullptr), 1);
    EXPECT_EQ(holder.FindDayPrice(0, 1000000000, nullptr), 1);
    store.Swap(parked);
  }
  store.Clear();
  for (size_t i = 0; i < idents.size(); ++i) EXPECT_EQ(store.FindDayPrice(static_cast<int32_t>(i), idents[i], nullptr), 1);
  // A cleared store takes new closes again.
  ASSERT_EQ(store.SetDayPrice(3, 7, 9.0f), 0);
  EXPECT_EQ(store.FindDayPrice(3, 7, nullptr), 0);
}

// A search clears its stores between combinations: the records of the cleared trades take the next
// trades of any store, each an exact copy of the trade stored (nothing left of the record's old
// contents), until the job's spares are freed.
TEST(DayTradeStore, ClearedRecordsTakeTheNextTradesWithNothingLeftOfTheOld) {
  ClearDayTradeStore();  // no spares of another test
  DayTradeStore store;
  std::set<const TradeRecord*> made;
  for (int32_t day = 0; day < 40; ++day) {
    TradeRecord r = Trade(1, "OLD" + std::to_string(day % 3), day, day);
    r.SizedProfit = 99.5f;
    r.Detail.buyprice = 12.25;
    ASSERT_EQ(store.StoreTrade(day % 7, r), 0);
  }
  for (int32_t day = 0; day < 7; ++day) {
    for (const auto& t : store.Slot(day)->trades) made.insert(t.get());
  }
  ASSERT_EQ(made.size(), 40u);

  store.Clear();
  for (int32_t day = 0; day < 7; ++day) EXPECT_EQ(store.Slot(day), nullptr);
  std::vector<TradeRecord> given;
  for (int32_t i = 0; i < 40; ++i) {
    given.push_back(Trade(2, "NEW", 1000 + i, i));  // zero everywhere the old ones were not
    ASSERT_EQ(store.StoreTrade(100 + i, given.back()), 0);
  }
  for (int32_t i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    const DaySlot* slot = store.Slot(100 + i);
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(slot->trades.size(), 1u);
    EXPECT_TRUE(made.contains(slot->trades[0].get()));
    EXPECT_EQ(std::memcmp(slot->trades[0].get(), &given[static_cast<size_t>(i)], sizeof(TradeRecord)), 0);
  }

  // Parked in another store and cleared there: their records serve the stores that store next.
  DayTradeStore other;
  store.Swap(other);
  other.Clear();
  EXPECT_EQ(other.StoreTrade(5, Trade(3, "P", 1, 1)), 0);
  EXPECT_EQ(store.StoreTrade(5, Trade(3, "Q", 2, 2)), 0);
  EXPECT_TRUE(made.contains(other.Slot(5)->trades[0].get()));
  EXPECT_EQ(other.Slot(5)->trades[0]->SizedProfit, 0);
  EXPECT_EQ(Tags(store, 5), (std::vector<int32_t>{2}));

  // Released: empty and usable.
  other.Release();
  EXPECT_EQ(other.Slot(5), nullptr);
  EXPECT_EQ(other.NextSlot(0), kDaySlotCount);
  EXPECT_EQ(other.StoreTrade(5, Trade(3, "R", 3, 3)), 0);
  EXPECT_EQ(Tags(other, 5), (std::vector<int32_t>{3}));
  ClearDayTradeStore();
}

TEST(DayTradeStore, FindsTradesByListKeyAndBySortKey) {
  DayTradeStore store;
  EXPECT_EQ(store.StoreTrade(4, Trade(2, "MSFT", 3, 1)), 0);
  EXPECT_EQ(store.StoreTrade(4, Trade(2, "IBM", 2, 2)), 0);
  EXPECT_EQ(store.StoreTrade(4, Trade(2, "IBM", 2, 3)), 0);
  EXPECT_EQ(store.StoreTrade(4, Trade(1, "ZZ", 9, 4)), 0);
  TradeRecord* found = store.FindTrade(4, Trade(2, "IBM", 0));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->BarsHeld, 3);  // the newest of the equal keys
  found->SizedProfit = 12.5f;     // a found record is changed in place
  EXPECT_EQ(store.FindTrade(4, Trade(2, "IBM", 0))->SizedProfit, 12.5f);
  EXPECT_EQ(store.FindTrade(4, Trade(2, "IB", 0)), nullptr);
  EXPECT_EQ(store.FindTrade(5, Trade(2, "IBM", 0)), nullptr);
  ASSERT_NE(store.FindTradeBySortKey(4, "002MSFT"), nullptr);
  EXPECT_EQ(store.FindTradeBySortKey(4, "002MSFT")->SymbolIdent, 3);
  EXPECT_EQ(store.FindTradeBySortKey(4, "001ZZ")->BarsHeld, 4);
  EXPECT_EQ(store.FindTradeBySortKey(4, "002MSF"), nullptr);
  EXPECT_EQ(store.FindTradeBySortKey(-1, "002MSFT"), nullptr);
}

TEST(DayTradeStore, ClearFreesEverySlotAndSwapParksTheStore) {
  DayTradeStore& store = RunDayTradeStore;
  EXPECT_EQ(store.StoreTrade(0, Trade(1, "A", 1, 11)), 0);
  EXPECT_EQ(store.StoreTrade(kDaySlotCount - 1, Trade(1, "B", 2, 22)), 0);
  EXPECT_EQ(store.SetDayPrice(50, 1, 3.0f), 0);

  // A nested run parks the store and gets an empty one; its own trades go when it clears.
  DayTradeStore parked;
  store.Swap(parked);
  EXPECT_EQ(store.Slot(0), nullptr);
  EXPECT_EQ(store.StoreTrade(0, Trade(1, "N", 3, 33)), 0);
  ClearDayTradeStore();
  EXPECT_EQ(store.Slot(0), nullptr);
  store.Swap(parked);
  EXPECT_EQ(Tags(store, 0), (std::vector<int32_t>{11}));
  EXPECT_EQ(Tags(store, kDaySlotCount - 1), (std::vector<int32_t>{22}));
  EXPECT_EQ(store.FindDayPrice(50, 1, nullptr), 0);
  EXPECT_EQ(parked.Slot(0), nullptr);

  ClearDayTradeStore();
  for (int32_t day : {0, 50, kDaySlotCount - 1}) EXPECT_EQ(store.Slot(day), nullptr);
  EXPECT_EQ(store.StoreTrade(0, Trade(1, "A", 1, 44)), 0);  // usable after clearing
  EXPECT_EQ(Tags(store, 0), (std::vector<int32_t>{44}));
  ClearDayTradeStore();
}

}  // namespace
}  // namespace mv
