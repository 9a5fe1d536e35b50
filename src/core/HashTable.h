// HashTable<Etype>: the program's keyed store. Each entry is a text key with a payload block,
// found by the exact key text. Open addressing with quadratic probing and lazy deletion over a
// prime-sized cell array that grows to the next prime above twice its size when half full.
//
// The cell order is observable (HashTableNext walks cells in index order, and callers rely on
// which entry comes first), so the hash, the probe sequence and the growth rule are fixed:
//   hash   h = h * 37 + (signed 8-bit) byte, wrapping in 32 bits; home cell = (uint32) h % size
//   probe  home, then steps of 1, 3, 5, ... cells (offset i*i after i steps), wrapping once
//   growth when count >= size / 2: sizes 11, 23, 47, 97, 197, 397, 797, 1597, 3203, ...
//
// Ownership: an insert takes over the entry's key and payload pointers (heap blocks of the
// tracked helpers); an insert that returns 0 takes nothing and the caller frees them. A removed
// entry's cell keeps its key (so that probe runs pass over it) and its payload; the table frees
// both when the cell is reused, when the table grows and when it is cleared. The destructor
// frees only the cell array: owners clear a table before they destroy it.
//
// The table has no lock; owners that share one between threads guard it themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <source_location>
#include <string>

#include "core/Strings.h"
#include "core/TrackedAlloc.h"

namespace mv {

// One entry: a key text and a payload block, both owned explicitly (see above).
struct Etype {
  char* key = nullptr;
  void* payload = nullptr;
};

// The key becomes a tracked heap copy of `text` (null when the copy cannot be made).
void EtypeSetKey(Etype& e, const char* text, std::source_location where = std::source_location::current());
// The same, then lower-cased (ASCII letters).
void EtypeSetKeyLower(Etype& e, const char* text,
                      std::source_location where = std::source_location::current());
// An untracked copy, for temporary probe entries.
void EtypeSetKeyPlain(Etype& e, const char* text);
// The payload becomes a tracked heap copy of `size` bytes of `block`.
void EtypeSetPayload(Etype& e, const void* block, size_t size,
                     std::source_location where = std::source_location::current());
void EtypeFreeKey(Etype& e, std::source_location where = std::source_location::current());
void EtypeFreePayload(Etype& e, std::source_location where = std::source_location::current());
void EtypeFreeKeyPlain(Etype& e);
// Non-zero when the two keys differ byte by byte; a missing key differs from every key.
int EtypeKeysDiffer(const Etype& a, const Etype& b);
int EtypeKeysDiffer(const char* a, const char* b);

// The home cell of a key in a table of `tableSize` cells.
uint32_t HashKeyText(const char* text, int32_t tableSize);
// The smallest prime >= n (an even n is raised by one first).
int32_t NextPrime(int32_t n);

enum class HashCellState : int32_t { ACTIVE = 0, EMPTY = 1, DELETED = 2 };

// One cell: an entry and its state. A cell that never held an entry since the last growth or
// clear is EMPTY with key and payload null.
template <class E>
struct HashCell : E {
  HashCellState state = HashCellState::EMPTY;
};

template <class E>
class AbsHTable {
 public:
  virtual ~AbsHTable() {}
  virtual int HashTableInsert(const E& entry) = 0;
  virtual int HashTableRemove(const E& entry) = 0;
  virtual int HashTableRemoveKey(const char* key) = 0;
  virtual int HashTableRemoveKeyFree(const char* key,
                                     std::source_location where = std::source_location::current()) = 0;
  virtual void HashTableFindEntry(const E& entry) = 0;
  virtual HashCell<E>* HashTableFind(const char* key) = 0;
  virtual int HashTableWasFound() const = 0;
  virtual int HashTableContains(const E& entry) = 0;
  virtual int HashTableIsEmpty() const = 0;
  virtual int HashTableIsFull() const = 0;
  virtual void HashTableClear(std::source_location where = std::source_location::current()) = 0;
  virtual void HashTableClearPlain() = 0;
  virtual HashCell<E>* HashTableNext(int32_t& position, int32_t& end) = 0;
};

template <class E = Etype>
class HashTable : public AbsHTable<E> {
 public:
  HashTable() { cells = HashTableAllocCells(tableSize); }
  ~HashTable() override { DestroyCells(cells, tableSize); }
  HashTable(const HashTable&) = delete;
  HashTable& operator=(const HashTable&) = delete;

  // Takes over the entry's key and payload: 1 when inserted, 0 when the key is already present
  // (nothing taken). May grow the table.
  int HashTableInsert(const E& entry) override {
    int32_t i = HashTableProbe(entry.key);
    if (i < 0) return 0;
    HashCell<E>& cell = cells[i];
    if (cell.state == HashCellState::ACTIVE) return 0;
    if (cell.state == HashCellState::DELETED) {
      if (cell.key != entry.key) FreeTracked(cell.key);
      if (cell.payload != entry.payload) FreeTracked(cell.payload);
    }
    static_cast<E&>(cell) = entry;
    cell.state = HashCellState::ACTIVE;
    ++count;
    if (count >= tableSize / 2) Grow();
    return 1;
  }

  // Marks the key's cell DELETED (key and payload stay in the cell). 1 when it was ACTIVE.
  int HashTableRemove(const E& entry) override { return HashTableRemoveKey(entry.key); }
  int HashTableRemoveKey(const char* key) override {
    int32_t i = HashTableProbe(key);
    if (i < 0 || cells[i].state != HashCellState::ACTIVE) return 0;
    cells[i].state = HashCellState::DELETED;
    return 1;
  }
  // Frees the key and payload of the key's ACTIVE cell and removes the entry. The cell stays a
  // DELETED cell without a key: probe runs pass over it. 1 when removed.
  int HashTableRemoveKeyFree(const char* key,
                             std::source_location where = std::source_location::current()) override {
    int32_t i = HashTableProbe(key);
    if (i < 0 || cells[i].state != HashCellState::ACTIVE) return 0;
    HashCell<E>& cell = cells[i];
    FreeTracked(cell.key, where);
    FreeTracked(cell.payload, where);
    cell.key = nullptr;
    cell.payload = nullptr;
    cell.state = HashCellState::DELETED;
    return 1;
  }

  void HashTableFindEntry(const E& entry) override { HashTableFind(entry.key); }
  // The key's cell, never null: its payload is the data when HashTableWasFound is non-zero.
  HashCell<E>* HashTableFind(const char* key) override {
    int32_t i = HashTableProbe(key);
    lastFound = i >= 0 && cells[i].state == HashCellState::ACTIVE;
    return i >= 0 ? &cells[i] : &none_;
  }
  int HashTableWasFound() const override { return lastFound; }
  int HashTableContains(const E& entry) override {
    int32_t i = HashTableProbe(entry.key);
    return i >= 0 && cells[i].state == HashCellState::ACTIVE;
  }
  // Non-zero when nothing was inserted since construction, the last growth or the last clear
  // (removing entries does not make a table empty).
  int HashTableIsEmpty() const override { return count == 0; }
  int HashTableIsFull() const override { return 0; }

  void HashTableClear(std::source_location where = std::source_location::current()) override {
    ClearCells([&](void* block) { FreeTracked(block, where); });
  }
  void HashTableClearPlain() override {
    ClearCells([](void* block) { std::free(block); });
  }

  // Walks the ACTIVE cells in cell order. `position` starts at 0; after the last entry `end` is
  // set to 1 and the returned cell is to be ignored.
  HashCell<E>* HashTableNext(int32_t& position, int32_t& end) override {
    for (int32_t i = position < 0 ? 0 : position; cells && i < tableSize; ++i) {
      if (cells[i].state == HashCellState::ACTIVE) {
        position = i + 1;
        end = 0;
        return &cells[i];
      }
    }
    end = 1;
    return cells ? &cells[0] : &none_;
  }

  // HashTableFind with the key lower-cased (ASCII letters), for tables whose keys were
  // lower-cased on insert.
  HashCell<E>* HashTableFindNoCase(const char* key) {
    if (!key) return HashTableFind(key);
    return HashTableFind(ToLowerAscii(key).c_str());
  }

  // The index of the first cell on the key's probe run that is EMPTY or holds the same key text
  // (ACTIVE or DELETED); -1 when there is none (no cell array, or no free cell because the
  // table could not grow).
  int32_t HashTableProbe(const char* key) const {
    if (!cells || !key || tableSize <= 0) return -1;
    int64_t index = HashKeyText(key, tableSize);
    for (int64_t step = 1; step <= tableSize; ++step) {
      const HashCell<E>& cell = cells[index];
      if (cell.state == HashCellState::EMPTY || !EtypeKeysDiffer(cell.key, key)) {
        return static_cast<int32_t>(index);
      }
      index += 2 * step - 1;
      while (index >= tableSize) index -= tableSize;
    }
    return -1;
  }

  // A cell array of `size` EMPTY cells from the tracked heap, or null.
  static HashCell<E>* HashTableAllocCells(int32_t size) {
    void* block = AllocTracked(sizeof(HashCell<E>) * static_cast<size_t>(size));
    if (!block) return nullptr;
    auto* array = static_cast<HashCell<E>*>(block);
    for (int32_t i = 0; i < size; ++i) new (&array[i]) HashCell<E>();
    return array;
  }

  int32_t tableSize = 11;
  // Entries inserted since construction, the last growth or the last clear.
  int32_t count = 0;
  int32_t lastFound = 0;
  HashCell<E>* cells = nullptr;

 private:
  static void DestroyCells(HashCell<E>* array, int32_t size) {
    if (!array) return;
    for (int32_t i = 0; i < size; ++i) array[i].~HashCell<E>();
    FreeTracked(array);
  }

  // Moves every ACTIVE entry into a cell array of the next size, in old cell order, by the
  // virtual insert. When the new array cannot be had the table keeps its cells and tries again
  // at the next insert.
  void Grow() {
    int32_t newSize = NextPrime(2 * tableSize);
    HashCell<E>* fresh = HashTableAllocCells(newSize);
    if (!fresh) return;
    HashCell<E>* old = cells;
    int32_t oldSize = tableSize;
    count = 0;
    tableSize = newSize;
    cells = fresh;
    for (int32_t i = 0; i < oldSize; ++i) {
      if (old[i].state == HashCellState::ACTIVE) {
        this->HashTableInsert(static_cast<const E&>(old[i]));
      } else if (old[i].state == HashCellState::DELETED) {
        FreeTracked(old[i].key);
        FreeTracked(old[i].payload);
      }
    }
    DestroyCells(old, oldSize);
  }

  template <class FreeFn>
  void ClearCells(FreeFn freeBlock) {
    for (int32_t i = 0; cells && i < tableSize; ++i) {
      freeBlock(cells[i].key);
      freeBlock(cells[i].payload);
      static_cast<E&>(cells[i]) = E();
      cells[i].state = HashCellState::EMPTY;
    }
    count = 0;
  }

  // Returned by finds when there is no cell array.
  HashCell<E> none_;
};

}  // namespace mv
