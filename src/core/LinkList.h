// LinkList: the program's general container, a doubly linked list of byte blocks that it copies
// in and owns. It has one cursor, a compare mode for the keyed operations (sorted insert, find,
// replace, remove, take), its own re-entrant lock, optional recycling of one spare node and an
// optional mode in which its blocks come from private heaps that are dropped whole.
//
// A key is always the first bytes of a block: callers pass a key block (usually a whole record,
// or a record whose leading field is filled) and a key length. The keyed operations assume the
// list is sorted by that key.
//
// Results: flag results are false for success and true for failure or not found, unless a
// function says otherwise.
//
// Locking: every operation that changes the list or searches it by key holds the list's lock for
// its whole duration. The walking operations (First, Last, Next, Prev, GetCursor, SetCursor) do
// not lock: the cursor is shared by all users of a list, so a thread that walks a list other
// threads change holds LinkListLock around the walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "core/SourcePlace.h"

namespace mv {

// One node: links, the owned data block and its size in bytes.
struct LinkListNode {
  LinkListNode* prev = nullptr;
  LinkListNode* next = nullptr;
  void* data = nullptr;
  int32_t size = 0;
};

// A private heap: one reserved region from which blocks are carved and never freed one by one;
// the whole region goes back to the system when the heap is destroyed.
struct PrivateHeap;
// Size of each private heap of a list (reserved, not committed, until used).
constexpr size_t kPrivateHeapBytes = 104857600;
// A heap that can hand out `maximumBytes` in all; null when the system refuses the region.
PrivateHeap* PrivateHeapCreate(size_t maximumBytes);
// A block of `size` bytes (16-byte aligned), or null when the heap is exhausted.
void* PrivateHeapAlloc(PrivateHeap* heap, size_t size);
void PrivateHeapDestroy(PrivateHeap* heap);

// Compare modes.
constexpr int32_t LINKLIST_COMPARE_BYTES = 0;   // any value other than 1 to 3: key-length bytes
constexpr int32_t LINKLIST_COMPARE_INT32 = 1;   // signed 32-bit integers at the block start
constexpr int32_t LINKLIST_COMPARE_DOUBLE = 2;  // doubles at the block start
constexpr int32_t LINKLIST_COMPARE_TEXT = 3;    // terminated texts, letter case ignored

struct LinkList {
  LinkList() = default;
  ~LinkList();
  LinkList(const LinkList&) = delete;
  LinkList& operator=(const LinkList&) = delete;

  LinkListNode* first = nullptr;
  LinkListNode* cursor = nullptr;  // current node of the walking operations
  LinkListNode* work = nullptr;    // node being built or unlinked inside an operation
  LinkListNode* spare = nullptr;   // one removed node kept for reuse while `recycle` is on
  LinkListNode* last = nullptr;
  // Private-heap mode when set (only while the list is empty): blocks come from heaps[*heapIndex];
  // the array ends at its first null entry and its capacity is the owner's.
  PrivateHeap** heaps = nullptr;
  int32_t* heapIndex = nullptr;
  // Source file and line of the last tagged call.
  char lastFile[252] = {};
  int32_t lastLine = 0;
  std::recursive_mutex lock;
  int32_t count = 0;
  int32_t compareMode = 0;
  // Non-zero: a removed node is kept as `spare` when none is held yet. Only for lists whose
  // blocks all have one size.
  int32_t recycle = 0;
};

void LinkListLock(LinkList& list);
void LinkListUnlock(LinkList& list);

// Walking. Each returns the data of the node the cursor lands on, or null. Next and Prev return
// null at the end and leave the cursor where it is.
void* LinkListFirst(LinkList& list);
void* LinkListLast(LinkList& list);
void* LinkListNext(LinkList& list);
void* LinkListPrev(LinkList& list);
LinkListNode* LinkListGetCursor(LinkList& list);
void LinkListSetCursor(LinkList& list, LinkListNode* node);

// Appends a copy of the block; the cursor moves to it. True when out of memory.
[[nodiscard]] bool LinkListAppend(LinkList& list, const void* block, int32_t size);
// Inserts a copy of the block before the first node whose key is not smaller, or at the end.
// With `unique`, a key already present changes nothing and still reports success. The cursor
// moves to the new node. True when out of memory.
[[nodiscard]] bool LinkListInsertSorted(LinkList& list, const void* block, int32_t size, int32_t keyLength,
                                        int unique);
// As LinkListInsertSorted, but the search starts at the cursor (a null cursor appends), so a run
// of inserts in rising key order goes on where the last one ended. Key length 0: whole block.
[[nodiscard]] bool LinkListInsertFromCursor(LinkList& list, const void* block, int32_t size,
                                            int32_t keyLength, int unique);
// Replaces the data of the node whose key equals the block's key (key length 0: whole block)
// with a copy of the block. True when there is no such node or the copy cannot be made (the old
// data is then kept).
bool LinkListReplace(LinkList& list, const void* block, int32_t size, int32_t keyLength);
// The data of the node whose key equals the key, or null; the cursor stays on the last node
// compared.
void* LinkListFind(LinkList& list, const void* key, int32_t keyLength);
// The data of the first node whose key is greater than the key, or null.
void* LinkListFindGreater(LinkList& list, const void* key, int32_t keyLength);
// Copies the first `outputSize` bytes of the matching node's data to `output` (bytes beyond the
// node's data are zeroed). Without a match the output is zero-filled and the result is true.
bool LinkListFindCopy(LinkList& list, const void* key, int32_t keyLength, void* output, int32_t outputSize);
// Removes the node whose key equals the key; the cursor goes to the first node. True when there
// is no such node.
bool LinkListRemove(LinkList& list, const void* key, int32_t keyLength);
// LinkListFindCopy, then LinkListRemove, under one hold of the lock; the result of the find.
bool LinkListTake(LinkList& list, const void* key, int32_t keyLength, void* output, int32_t outputSize);
// Remove the first (last) node. True when a node was removed, false when the list was empty.
// Afterwards the cursor is on the first node.
bool LinkListRemoveFirst(LinkList& list);
bool LinkListRemoveLast(LinkList& list);
// Removes every node (in private-heap mode: destroys every heap and sets the index to 0).
// Compare mode, recycling, the heap array and the last caller's place stay.
void LinkListClear(LinkList& list);

// Tagged forms: record the caller's place (its file and line, or the place given) in lastFile
// and lastLine, then do the plain operation.
[[nodiscard]] bool LinkListAppendTagged(LinkList& list, const void* block, int32_t size,
                                        SourcePlace where = {});
[[nodiscard]] bool LinkListInsertSortedTagged(LinkList& list, const void* block, int32_t size,
                                              int32_t keyLength, int unique, SourcePlace where = {});
[[nodiscard]] bool LinkListInsertFromCursorTagged(LinkList& list, const void* block, int32_t size,
                                                  int32_t keyLength, int unique, SourcePlace where = {});
bool LinkListReplaceTagged(LinkList& list, const void* block, int32_t size, int32_t keyLength,
                           SourcePlace where = {});
bool LinkListRemoveTagged(LinkList& list, const void* key, int32_t keyLength, SourcePlace where = {});
bool LinkListTakeTagged(LinkList& list, const void* key, int32_t keyLength, void* output, int32_t outputSize,
                        SourcePlace where = {});
bool LinkListRemoveFirstTagged(LinkList& list, SourcePlace where = {});
bool LinkListRemoveLastTagged(LinkList& list, SourcePlace where = {});

}  // namespace mv
