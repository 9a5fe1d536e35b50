/*
 * Implements a doubly linked list that owns copies of byte blocks, with one shared cursor and
 * keyed operations governed by the compare mode. Blocks come either from tracked allocation or
 * from bump-allocated private heaps. Each public operation takes the recursive lock and then works
 * through unlocked helpers. MakeNode copies a block, reusing the spare when sizes match.
 * WalkWhileGreater and FindNode move the cursor along the sorted order. LinkAtEnd, LinkBefore,
 * LinkAfter and Unlink keep first, last, count and cursor consistent, and `work` holds a node
 * while it is made or detached. The tagged forms record the caller's place and call the plain
 * forms, which take the same lock again.
 */
#include "core/LinkList.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/Strings.h"
#include "core/TrackedAlloc.h"

namespace mv {

// ---- private heaps ----

struct PrivateHeap {
  // Blocks are carved at base + used and never returned, so used only grows and never exceeds
  // capacity.
  char* base = nullptr;
  size_t capacity = 0;
  std::atomic<size_t> used{0};
};

PrivateHeap* PrivateHeapCreate(size_t maximumBytes) {
  // MAP_NORESERVE on an anonymous private mapping reserves address space; pages get memory when
  // first touched. The region is page aligned, so offsets that are multiples of 16 keep every
  // block 16-byte aligned.
  void* region = mmap(nullptr, maximumBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                      -1, 0);
  if (region == MAP_FAILED) return nullptr;
  PrivateHeap* heap = new (std::nothrow) PrivateHeap;
  if (!heap) {
    munmap(region, maximumBytes);
    return nullptr;
  }
  heap->base = static_cast<char*>(region);
  heap->capacity = maximumBytes;
  return heap;
}

void* PrivateHeapAlloc(PrivateHeap* heap, size_t size) {
  if (!heap) return nullptr;
  // Rounds up to a multiple of 16, treating zero as 1: 0 gives 16, 17 gives 32, 32 stays 32. The
  // next check catches the wrap for sizes within 15 of SIZE_MAX.
  size_t rounded = (std::max<size_t>(size, 1) + 15) & ~size_t{15};
  if (rounded < size) return nullptr;
  // Reserves space without a lock. On failure compare_exchange_weak reloads `offset`, so capacity
  // is checked again against the fresh value. Since used never exceeds capacity, capacity - offset
  // cannot underflow.
  size_t offset = heap->used.load(std::memory_order_relaxed);
  do {
    if (rounded > heap->capacity - offset) return nullptr;
  } while (!heap->used.compare_exchange_weak(offset, offset + rounded, std::memory_order_relaxed));
  return heap->base + offset;
}

void PrivateHeapDestroy(PrivateHeap* heap) {
  if (!heap) return;
  // Unmaps the whole region, so every block carved from this heap becomes invalid at once.
  munmap(heap->base, heap->capacity);
  delete heap;
}

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// ---- memory ----

// In private-heap mode: from the current heap, creating it when missing; when it is exhausted,
// once more from a fresh heap at the next index. Without a heap index the current heap is the
// last one of the array, so an exhausted heap is left behind once and never replaced.
void* HeapAlloc(LinkList& list, size_t size) {
  // Ends on the last non-null entry, or 0 for an empty array: {A, B, null} gives 1.
  int32_t lastIndex = 0;
  while (list.heaps[lastIndex] && list.heaps[lastIndex + 1]) ++lastIndex;
  // With a heap index, the reference is the owner's counter, so advancing it below persists across
  // calls.
  int32_t& index = list.heapIndex ? *list.heapIndex : lastIndex;
  if (!list.heaps[index]) list.heaps[index] = PrivateHeapCreate(kPrivateHeapBytes);
  if (void* block = PrivateHeapAlloc(list.heaps[index], size)) return block;
  ++index;
  // A failed creation stores null, PrivateHeapAlloc(null) returns null, and the caller reports out
  // of memory. A request larger than kPrivateHeapBytes also fails on a fresh heap.
  list.heaps[index] = PrivateHeapCreate(kPrivateHeapBytes);
  return PrivateHeapAlloc(list.heaps[index], size);
}

void* Alloc(LinkList& list, size_t size) {
  // The source is chosen on every call by whether `heaps` is set.
  if (list.heaps) return HeapAlloc(list, size);
  return AllocTracked(size);
}

// Single blocks of a private heap are never freed; they go when the list is cleared.
void Free(LinkList& list, void* block) {
  if (!list.heaps) FreeTracked(block);
}

void FreeNode(LinkList& list, LinkListNode* node) {
  // Frees the data before the node that holds its pointer.
  Free(list, node->data);
  Free(list, node);
}

// A node holding a copy of the block, or null when out of memory. A held spare of the same size
// is reused without allocating; a spare of another size cannot take the block and is freed.
LinkListNode* MakeNode(LinkList& list, const void* block, int32_t size) {
  // A negative size copies nothing and gets a zero-byte block, while node->size keeps the negative
  // value.
  size_t bytes = static_cast<size_t>(std::max(size, 0));
  LinkListNode* node = nullptr;
  if (list.recycle && list.spare) {
    // With recycling of 64-byte records, a removal keeps one node as spare, and the next 64-byte
    // insert takes that node and its data block without allocating.
    if (list.spare->size == size) {
      node = list.spare;
    } else {
      FreeNode(list, list.spare);
    }
    list.spare = nullptr;
  }
  if (!node) {
    node = static_cast<LinkListNode*>(Alloc(list, sizeof(LinkListNode)));
    if (!node) return nullptr;
    node->data = Alloc(list, bytes);
    if (!node->data) {
      Free(list, node);
      return nullptr;
    }
  }
  // The guard lets a null block be passed with size 0.
  if (bytes) std::memcpy(node->data, block, bytes);
  node->prev = nullptr;
  node->next = nullptr;
  node->size = size;
  return node;
}

// ---- comparing ----

int FoldAscii(char c) { return static_cast<unsigned char>(ToLowerAscii(c)); }

// The node's leading bytes into `out`; a block shorter than `out` leaves the rest as it was.
void CopyLeading(void* out, size_t bytes, const LinkListNode* node) {
  std::memcpy(out, node->data, std::min(bytes, static_cast<size_t>(std::max(node->size, 0))));
}

// Positive when the key sorts after the node's data, negative before, 0 when equal.
int Compare(const LinkList& list, const void* key, int32_t keyLength, const LinkListNode* node) {
  const auto* k = static_cast<const unsigned char*>(key);
  const auto* d = static_cast<const unsigned char*>(node->data);
  switch (list.compareMode) {
    case LINKLIST_COMPARE_INT32: {
      // b starts at 0 because CopyLeading fills only the bytes the node has. The key is always
      // read as a full four bytes, whatever keyLength says.
      int32_t a, b = 0;
      std::memcpy(&a, k, sizeof a);
      CopyLeading(&b, sizeof b, node);
      // Yields -1, 0 or 1 without subtracting, so INT32_MIN against 1 cannot overflow.
      return (a > b) - (a < b);
    }
    case LINKLIST_COMPARE_DOUBLE: {
      double a, b = 0;
      std::memcpy(&a, k, sizeof a);
      CopyLeading(&b, sizeof b, node);
      // A NaN on either side is neither greater nor less, so it compares equal to anything.
      if (a > b) return 1;
      if (a < b) return -1;
      return 0;
    }
    case LINKLIST_COMPARE_TEXT: {
      // The node's text ends at its terminator or at the end of its block, whichever comes first.
      for (int32_t i = 0;; ++i) {
        int a = FoldAscii(k[i]);
        int b = i < node->size ? FoldAscii(d[i]) : 0;
        if (a != b) return a - b;
        if (a == 0) return 0;
      }
    }
    default: {
      // A node shorter than the key compares its bytes and then sorts before the key.
      int32_t n = std::min(keyLength, node->size);
      if (n > 0) {
        int r = std::memcmp(k, d, static_cast<size_t>(n));
        if (r != 0) return r;
      }
      return node->size < keyLength ? 1 : 0;
    }
  }
}

// Moves the cursor from `start` forward while the key compares greater and a next node exists.
// Returns the comparison with the node it stops on.
int WalkWhileGreater(LinkList& list, LinkListNode* start, const void* key, int32_t keyLength) {
  list.cursor = start;
  // `start` must not be null; every caller checks this first.
  int c = Compare(list, key, keyLength, list.cursor);
  // Stops on the first node not less than the key, or on the last node with a positive result when
  // every node is smaller.
  while (c > 0 && list.cursor->next) {
    list.cursor = list.cursor->next;
    c = Compare(list, key, keyLength, list.cursor);
  }
  return c;
}

// The node whose key equals the key (cursor left on the last node compared), or null.
LinkListNode* FindNode(LinkList& list, const void* key, int32_t keyLength) {
  if (!list.first) {
    list.cursor = nullptr;
    return nullptr;
  }
  // On a sorted list the walk stops at the first node that is not smaller, so among duplicates the
  // first equal node is found.
  return WalkWhileGreater(list, list.first, key, keyLength) == 0 ? list.cursor : nullptr;
}

// ---- linking ----

void LinkAtEnd(LinkList& list, LinkListNode* node) {
  node->prev = list.last;
  if (list.last) {
    list.last->next = node;
  } else {
    // In an empty list the node also becomes the first.
    list.first = node;
  }
  list.last = node;
  ++list.count;
  list.cursor = node;
}

void LinkBefore(LinkList& list, LinkListNode* at, LinkListNode* node) {
  node->next = at;
  node->prev = at->prev;
  if (at->prev) {
    at->prev->next = node;
  } else {
    // Inserting before the first node makes the new node the first.
    list.first = node;
  }
  at->prev = node;
  ++list.count;
  list.cursor = node;
}

void LinkAfter(LinkList& list, LinkListNode* at, LinkListNode* node) {
  node->prev = at;
  node->next = at->next;
  if (at->next) {
    at->next->prev = node;
  } else {
    list.last = node;
  }
  at->next = node;
  ++list.count;
  list.cursor = node;
}

void Unlink(LinkList& list, LinkListNode* node) {
  // `work` points at the node only while it is detached; it is cleared before returning.
  list.work = node;
  if (node->prev) {
    node->prev->next = node->next;
  } else {
    list.first = node->next;
  }
  if (node->next) {
    node->next->prev = node->prev;
  } else {
    list.last = node->prev;
  }
  node->prev = node->next = nullptr;
  // Only one spare is held, so a second removal frees its node. In private-heap mode FreeNode
  // releases nothing.
  if (list.recycle && !list.spare) {
    list.spare = node;
  } else {
    FreeNode(list, node);
  }
  list.work = nullptr;
  --list.count;
  // The cursor may have been on the removed node, so it moves to the first node.
  list.cursor = list.first;
}

// Sorted insert from `start` (the first node, or the cursor).
bool InsertFrom(LinkList& list, LinkListNode* start, const void* block, int32_t size, int32_t keyLength,
                int unique) {
  // A null start (an empty list, or a null cursor in the cursor form) appends.
  if (!start) return LinkListAppend(list, block, size);
  int c = WalkWhileGreater(list, start, block, keyLength);
  // A duplicate under `unique` inserts nothing and reports success, leaving the cursor on the
  // equal node.
  if (unique && c == 0) return false;
  LinkListNode* at = list.cursor;
  list.work = MakeNode(list, block, size);
  // On allocation failure the list is unchanged and the cursor stays on `at`.
  if (!list.work) return true;
  // Example with int keys 10, 20, 30: inserting 25 walks to 30 (c < 0) and links before it.
  // Inserting 40 ends on 30 with c > 0 and no next node, so it links after it as the new last
  // node.
  if (at->next || c <= 0) {
    LinkBefore(list, at, list.work);
  } else {
    LinkAfter(list, at, list.work);
  }
  list.work = nullptr;
  return false;
}

void Tag(LinkList& list, SourcePlace where) {
  // A null file is recorded as an empty text. Longer names are cut to 251 characters so the
  // terminator fits.
  const char* f = where.file ? where.file : "";
  size_t n = std::min(std::strlen(f), sizeof list.lastFile - 1);
  std::memcpy(list.lastFile, f, n);
  list.lastFile[n] = '\0';
  list.lastLine = where.line;
}

}  // namespace

// Frees every node, or destroys every heap. The heap array itself belongs to its owner.
LinkList::~LinkList() { LinkListClear(*this); }

void LinkListLock(LinkList& list) { list.lock.lock(); }
void LinkListUnlock(LinkList& list) { list.lock.unlock(); }

// The walking functions take no lock; see the locking rules in the header.
void* LinkListFirst(LinkList& list) {
  list.cursor = list.first;
  return list.cursor ? list.cursor->data : nullptr;
}

void* LinkListLast(LinkList& list) {
  list.cursor = list.last;
  return list.cursor ? list.cursor->data : nullptr;
}

void* LinkListNext(LinkList& list) {
  // A failed Next leaves the cursor on the last node, so Prev still works afterwards.
  if (!list.cursor || !list.cursor->next) return nullptr;
  list.cursor = list.cursor->next;
  return list.cursor->data;
}

void* LinkListPrev(LinkList& list) {
  if (!list.cursor || !list.cursor->prev) return nullptr;
  list.cursor = list.cursor->prev;
  return list.cursor->data;
}

LinkListNode* LinkListGetCursor(LinkList& list) { return list.cursor; }
void LinkListSetCursor(LinkList& list, LinkListNode* node) { list.cursor = node; }

bool LinkListAppend(LinkList& list, const void* block, int32_t size) {
  Guard guard(list.lock);
  list.work = MakeNode(list, block, size);
  if (!list.work) return true;
  LinkAtEnd(list, list.work);
  list.work = nullptr;
  return false;
}

bool LinkListInsertSorted(LinkList& list, const void* block, int32_t size, int32_t keyLength, int unique) {
  Guard guard(list.lock);
  // Unlike the cursor form, a key length of 0 is passed on unchanged.
  list.cursor = list.first;
  return InsertFrom(list, list.first, block, size, keyLength, unique);
}

bool LinkListInsertFromCursor(LinkList& list, const void* block, int32_t size, int32_t keyLength,
                              int unique) {
  Guard guard(list.lock);
  // A key length of 0 means the whole block is the key.
  return InsertFrom(list, list.cursor, block, size, keyLength ? keyLength : size, unique);
}

bool LinkListReplace(LinkList& list, const void* block, int32_t size, int32_t keyLength) {
  Guard guard(list.lock);
  LinkListNode* node = FindNode(list, block, keyLength ? keyLength : size);
  if (!node) return true;
  size_t bytes = static_cast<size_t>(std::max(size, 0));
  // The new copy is made before the old data is freed, so a failed allocation keeps the old data.
  // In private-heap mode the old block stays in its heap until the list is cleared.
  void* data = Alloc(list, bytes);
  if (!data) return true;
  if (bytes) std::memcpy(data, block, bytes);
  Free(list, node->data);
  node->data = data;
  node->size = size;
  return false;
}

void* LinkListFind(LinkList& list, const void* key, int32_t keyLength) {
  Guard guard(list.lock);
  LinkListNode* node = FindNode(list, key, keyLength);
  return node ? node->data : nullptr;
}

void* LinkListFindGreater(LinkList& list, const void* key, int32_t keyLength) {
  Guard guard(list.lock);
  list.cursor = list.first;
  if (!list.cursor) return nullptr;
  int c = Compare(list, key, keyLength, list.cursor);
  // Unlike FindNode, this walks past equal nodes. For 10, 20, 20, 30: key 20 gives 30, key 5 gives
  // 10, and key 30 gives null.
  while (c >= 0 && list.cursor->next) {
    list.cursor = list.cursor->next;
    c = Compare(list, key, keyLength, list.cursor);
  }
  return c < 0 ? list.cursor->data : nullptr;
}

bool LinkListFindCopy(LinkList& list, const void* key, int32_t keyLength, void* output, int32_t outputSize) {
  Guard guard(list.lock);
  size_t want = static_cast<size_t>(std::max(outputSize, 0));
  LinkListNode* node = FindNode(list, key, keyLength);
  // With outputSize 8 and a 4-byte node, 4 bytes are copied and 4 are zeroed. Without a match all
  // 8 are zeroed.
  size_t copied = node ? std::min(want, static_cast<size_t>(std::max(node->size, 0))) : 0;
  if (copied) std::memcpy(output, node->data, copied);
  if (want > copied) std::memset(static_cast<char*>(output) + copied, 0, want - copied);
  return node == nullptr;
}

bool LinkListRemove(LinkList& list, const void* key, int32_t keyLength) {
  Guard guard(list.lock);
  LinkListNode* node = FindNode(list, key, keyLength);
  if (!node) return true;
  Unlink(list, node);
  return false;
}

bool LinkListTake(LinkList& list, const void* key, int32_t keyLength, void* output, int32_t outputSize) {
  Guard guard(list.lock);
  // The lock is held across both calls, and the recursive mutex lets them take it again, so no
  // other thread can change the node between the copy and the removal. The removal searches again.
  bool missing = LinkListFindCopy(list, key, keyLength, output, outputSize);
  LinkListRemove(list, key, keyLength);
  return missing;
}

bool LinkListRemoveFirst(LinkList& list) {
  Guard guard(list.lock);
  if (!list.first) return false;
  Unlink(list, list.first);
  // Unlike the keyed operations, true here means a node was removed.
  return true;
}

bool LinkListRemoveLast(LinkList& list) {
  Guard guard(list.lock);
  if (!list.last) return false;
  Unlink(list, list.last);
  return true;
}

void LinkListClear(LinkList& list) {
  Guard guard(list.lock);
  if (list.heaps) {
    // The loop stops at the first null entry. In this mode every node and the spare live inside
    // the heaps, so they go with them.
    for (int32_t i = 0; list.heaps[i]; ++i) {
      PrivateHeapDestroy(list.heaps[i]);
      list.heaps[i] = nullptr;
    }
    // The next allocation starts again at heap 0.
    if (list.heapIndex) *list.heapIndex = 0;
  } else {
    for (LinkListNode* node = list.first; node;) {
      LinkListNode* next = node->next;
      FreeNode(list, node);
      node = next;
    }
    // The spare is already detached, so the walk above never reaches it.
    if (list.spare) FreeNode(list, list.spare);
  }
  list.first = list.cursor = list.work = list.spare = list.last = nullptr;
  list.count = 0;
}

bool LinkListAppendTagged(LinkList& list, const void* block, int32_t size, SourcePlace where) {
  Guard guard(list.lock);
  // The place is recorded before the operation runs, so it is kept even when the operation fails.
  Tag(list, where);
  return LinkListAppend(list, block, size);
}

bool LinkListInsertSortedTagged(LinkList& list, const void* block, int32_t size, int32_t keyLength,
                                int unique, SourcePlace where) {
  Guard guard(list.lock);
  Tag(list, where);
  return LinkListInsertSorted(list, block, size, keyLength, unique);
}

bool LinkListInsertFromCursorTagged(LinkList& list, const void* block, int32_t size, int32_t keyLength,
                                    int unique, SourcePlace where) {
  Guard guard(list.lock);
  Tag(list, where);
  return LinkListInsertFromCursor(list, block, size, keyLength, unique);
}

bool LinkListReplaceTagged(LinkList& list, const void* block, int32_t size, int32_t keyLength,
                           SourcePlace where) {
  Guard guard(list.lock);
  Tag(list, where);
  return LinkListReplace(list, block, size, keyLength);
}

bool LinkListRemoveTagged(LinkList& list, const void* key, int32_t keyLength, SourcePlace where) {
  Guard guard(list.lock);
  Tag(list, where);
  return LinkListRemove(list, key, keyLength);
}

bool LinkListTakeTagged(LinkList& list, const void* key, int32_t keyLength, void* output, int32_t outputSize,
                        SourcePlace where) {
  Guard guard(list.lock);
  Tag(list, where);
  return LinkListTake(list, key, keyLength, output, outputSize);
}

bool LinkListRemoveFirstTagged(LinkList& list, SourcePlace where) {
  Guard guard(list.lock);
  Tag(list, where);
  return LinkListRemoveFirst(list);
}

bool LinkListRemoveLastTagged(LinkList& list, SourcePlace where) {
  Guard guard(list.lock);
  Tag(list, where);
  return LinkListRemoveLast(list);
}

}  // namespace mv
