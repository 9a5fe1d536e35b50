// The compound index of a table: a FoxPro compact `.cdx` file. A tag directory (itself a
// small compact index whose keys are the tag names and whose record numbers are the file
// offsets of the tag headers) and one B-tree per tag, all in 512-byte nodes.
//
// Node layout (little-endian, except where noted):
// - header of a tree (1024 bytes): root offset, free list, key length, options (1 unique,
//   8 has a filter, 32 compact, 64 compound), the key expression and the filter as texts;
// - interior node: attributes (0 interior, 1 root), key count, left and right siblings, then
//   per child: the child's greatest key, its record number and the child's offset (both
//   big-endian);
// - leaf node (attribute 2): the same header, free space, the bit masks, then per key a packed
//   little-endian item (record number, count of leading bytes shared with the previous key,
//   count of trailing pad bytes) and the remaining key bytes stored from the node's end down.
//
// What this layer guarantees:
// - Keys are ordered by their bytes, then by record number, so every entry is unique in its
//   tree and a delete finds exactly its entry in logarithmic time.
// - Inserts and deletes change a logarithmic number of nodes (node splits, separator updates);
//   nothing is rebuilt per change. A full rebuild (Build) is only for reindexing.
// - Changed nodes stay in memory until FlushNodes (EndChange, Close) or until the node cache
//   drops them; the changing mark is on the file before the first of them changes.
// - Every node read is checked (counts, bit masks, key sizes, child offsets inside the file);
//   a node that does not decode reports kErrIndex instead of being followed.
// - While the engine changes the file, a mark in the directory header says so; a file that
//   still carries the mark when it is opened (a crash in the middle of a change) is reported
//   as damaged (kErrIndex) and must be rebuilt from the data file. A change that fails part
//   way (a node that cannot be written) keeps the mark for good: EndChange leaves it, and every
//   later change is refused with kErrIndex until a full rebuild (Build).
#pragma once

#include <cstdint>
#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/xbase/PagedFile.h"

namespace mv::xbase {

inline constexpr uint32_t kNodeSize = 512;
inline constexpr uint32_t kNoNode = 0xFFFFFFFFu;

struct TagSpec {
  std::string name;  // stored upper case, at most 10 characters
  std::string expression;
  std::string filter;
  bool unique = false;
  bool descending = false;
  int key_length = 0;
  bool numeric = false;  // keys are transformed doubles (padded with 0 bytes, not blanks)
};

struct IndexEntry {
  std::string key;
  uint32_t recno = 0;
  uint32_t child = 0;  // interior nodes only
};

// The memory of decoded nodes: blocks in power-of-two sizes, given back to a shared pool when
// a node drops or grows them and taken from it again first, so that the steady splits,
// evictions and loads of a large index reuse blocks instead of asking the heap each time.
void* TakeNodeBlock(size_t bytes);
void GiveNodeBlock(void* block, size_t bytes);

template <typename T>
struct NodeAllocator {
  using value_type = T;
  NodeAllocator() = default;
  template <typename U>
  NodeAllocator(const NodeAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(TakeNodeBlock(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { GiveNodeBlock(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const NodeAllocator<U>&) const { return true; }
};

// How many decoded nodes an index file keeps at most (262,144 unless changed: room for the three
// tags of a million-row results table, about 200 MB decoded); gives the previous limit. Tests
// make it small so that evictions, dirty ones included, happen often.
size_t SetIndexNodeCacheLimit(size_t nodes);

class IndexFile {
 public:
  // A position on one entry of a tag's leaf level. Valid only while the file is unchanged
  // (the version matches); the table re-finds its position by key otherwise.
  struct Cursor {
    uint32_t node = kNoNode;
    int index = -1;
    uint64_t version = 0;
    std::string key;
    uint32_t recno = 0;
    bool valid() const { return node != kNoNode; }
  };

  // kDone, kNoOpen, or kErrIndex for a file that is not a compact compound index.
  [[nodiscard]] int Open(const std::string& path, bool writable);
  // Creates the file with empty trees for `tags`.
  [[nodiscard]] int Create(const std::string& path, const std::vector<TagSpec>& tags);
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }

  const std::vector<TagSpec>& tags() const { return tags_; }
  int TagIndex(std::string_view name) const;  // -1 when none
  // Numeric tags pad their keys with 0 bytes; the table says which tags are numeric.
  void SetNumeric(int tag, bool numeric);

  int Insert(int tag, std::string_view key, uint32_t recno);
  int Remove(int tag, std::string_view key, uint32_t recno);
  // First entry whose key starts at or after `key` (compared on key's length); kDone with
  // the cursor set, kEof when there is none.
  int Seek(int tag, std::string_view key, Cursor& cursor);
  // First entry at or after (key, recno).
  int LowerBound(int tag, std::string_view key, uint32_t recno, Cursor& cursor);
  int First(int tag, Cursor& cursor);
  // The number of entries of a tag, counted leaf by leaf.
  int CountEntries(int tag, uint64_t& count);
  int Last(int tag, Cursor& cursor);
  int Next(int tag, Cursor& cursor);  // kEof past the last entry
  int Prev(int tag, Cursor& cursor);  // kBof before the first
  // Whether the tag holds an entry with exactly this key.
  int Contains(int tag, std::string_view key, bool& found);
  // Every entry of a tag in order (checks the whole tree).
  int Walk(int tag, std::vector<IndexEntry>& out);

  // Replaces every tree by one built from `entries` (one sorted list per tag).
  int Build(std::vector<std::vector<IndexEntry>>& entries);

  // Writes every node that changes left dirty in memory. Changes keep nodes in memory (the
  // changing mark, set before the first of them, covers a crash meanwhile); EndChange, Close and
  // the cache's evictions write them.
  [[nodiscard]] int FlushNodes();
  // Makes what was written durable (after FlushNodes or EndChange).
  bool Sync() { return file_.Sync(); }

  // Sets the changing mark before the first change of a session (idempotent).
  [[nodiscard]] int BeginChange();
  // Clears the mark once the files agree again; kErrIndex (the mark kept) after a failed change.
  [[nodiscard]] int EndChange();
  // Whether a change failed since the file was opened or last rebuilt.
  bool failed() const { return failed_; }
  uint64_t version() const { return version_; }

 private:
  // A decoded node. Its entries sit in one block, each a fixed-width record: the key (the
  // tree's key length), the record number and the child's offset (interior nodes), so that a
  // search over the node reads neighbouring bytes and an insert or delete is one move.
  struct Node {
    uint16_t attributes = 0;
    uint32_t left = kNoNode;
    uint32_t right = kNoNode;
    int tag = 0;              // the tree it belongs to (how its keys are padded)
    bool dirty = false;       // changed in memory, not yet written
    bool referenced = false;  // used since the cache's clock hand last passed
    mutable int stored = -1;  // key bytes a leaf stores (-1 = to be counted again)
    mutable uint32_t max_recno = 0;  // its greatest record number, counted with `stored`
    uint32_t width = 0;       // the tree's key length
    uint32_t count = 0;
    // count entries of width + 8 bytes; then, once a search built it (until the next change),
    // the search array (see Probe), so that a search reads a few cache lines of the node
    // instead of a line per key it compares.
    std::vector<char, NodeAllocator<char>> bytes;
    uint32_t common = 0;  // bytes all keys share
    // The key bytes in the search array's numbers: the first (at most 8) places after `common`
    // where the keys differ, so that places every key holds alike (blanks inside a key made of
    // fields) take no room in a number.
    uint32_t span = 0;
    uint8_t places[8] = {};
    uint32_t last = 0;          // the last of them
    bool whole = false;         // no key differs after `last`: the numbers end in record numbers
    bool probed = false;
    bool leaf() const { return (attributes & 2) != 0; }
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    size_t stride() const { return width + 8u; }
    const char* KeyAt(size_t i) const { return bytes.data() + i * stride(); }
    std::string_view key(size_t i) const { return {KeyAt(i), width}; }
    uint32_t recno(size_t i) const;
    uint32_t child(size_t i) const;
    // Sets entry i's key and record number (its child stays).
    void Set(size_t i, std::string_view key, uint32_t recno);
    void Insert(size_t i, std::string_view key, uint32_t recno, uint32_t child);
    void InsertProbed(size_t i, std::string_view key, uint32_t recno, uint32_t child);
    void Append(std::string_view key, uint32_t recno, uint32_t child) { Insert(count, key, recno, child); }
    void Erase(size_t i);
    // Room for `entries` entries without growing again.
    void Reserve(size_t entries);
    void Truncate(size_t n);
    // Moves the entries from `from` on to the (empty) node `to`.
    void MoveTail(size_t from, Node& to);
    // Builds the search array (a no-op when it is there or the keys are too short for it).
    void Probe();
    void Unprobe() {
      if (probed) {
        bytes.resize(count * stride());
        probed = false;
      }
    }
    uint64_t ProbeAt(size_t i) const;
    // The search array's number for an entry's key (width bytes): its bytes at `places`, then
    // (when `whole`) the record number's leading bytes.
    uint64_t ProbeOf(const char* key, uint32_t recno) const;
    // The number a searched key (more than `last` bytes, at most width) compares by, with
    // `matched` false when it differs from the keys at a place they all hold alike: the number
    // then ends there, filled with 0 or 1 bits as the key is below or above them.
    uint64_t ProbeOfSearched(std::string_view key, uint32_t recno, bool& matched) const;
    // Whether a key of width bytes holds what every key holds alike (the array can stay).
    bool Agrees(const char* key) const;
    const char* Shared() const;  // the search array's copy of the first key (width bytes)
    size_t SharedSize() const { return (width + 7u) & ~size_t{7}; }
    // Entry i's key and record number from the search array alone, when its number holds both
    // (the keys differ nowhere but at `places`, and the record number fits after their bytes):
    // the entry's own line is then not read.
    bool EntryFromProbe(size_t i, std::string& key, uint32_t& recno) const;
  };
  using NodePtr = std::shared_ptr<Node>;
  // Per tag, the fences of its leaf level: for every leaf, in order, its greatest entry (key,
  // record number) and its offset (as the entry's child), in blocks of at most kFenceBlock, with
  // a top node that holds the greatest fence of each block. A search goes from the top to the
  // leaf in two searches over contiguous entries instead of one per level of the tree (a tree
  // of long keys is many levels deep). Built from the level above the leaves when the tag is
  // first searched, kept in step by every change of a leaf, and dropped (built again when
  // needed) whenever a change does not finish.
  //
  // Beside each fence the map keeps where the leaf's decoded node and the lines a search of it
  // reads last lay in memory. They are only ever prefetched, never read through: a search asks
  // for the node, its search array (or entries) and its cache slot at once, so that a leaf that
  // is not in the processor's caches costs one wait instead of one per pointer on the way. A
  // node dropped or moved since leaves a stale place behind, which costs a useless prefetch
  // and is noted afresh by the next search that reaches the leaf.
  struct LeafHint {
    uintptr_t node = 0;             // addresses only: never read through
    uintptr_t data = 0;             // the line its entries start in
    uint16_t entry_lines = 0;       // lines of its entries (all a change reads)
    uint16_t search_from = 0;       // the lines a seek reads, from `data` on
    uint16_t search_lines = 0;
  };
  struct LeafMap {
    bool built = false;
    bool broken = false;      // the tree gave no map: searches go down the tree
    Node top;                 // per block: its greatest fence
    std::vector<Node> blocks;
    std::vector<std::vector<LeafHint>> hints;  // per block, per fence
  };
  struct FencePos {
    size_t block = SIZE_MAX;  // SIZE_MAX: the map holds no fence
    size_t index = 0;
    bool valid() const { return block != SIZE_MAX; }
  };
  struct PathStep {
    uint32_t node;
    size_t index;
  };

  // The leaf that holds (key, recno), or would hold it, and the entry's place there.
  struct Place {
    std::vector<PathStep> path;
    NodePtr leaf;
    uint32_t offset = 0;
    size_t pos = 0;
    bool exact = false;
  };
  int Locate(int tag, std::string_view key, uint32_t recno, Place& place);
  // The leaf that holds (key, recno) or would hold it, through the tag's leaf map when it has
  // one (fence: where the leaf's fence is) and down the tree otherwise; `changing` when the
  // leaf is to take or lose an entry (all its entries are asked for at once).
  int FindLeaf(int tag, std::string_view key, uint32_t recno, bool prefix, NodePtr& leaf,
               uint32_t& offset, FencePos* fence = nullptr, bool changing = false);
  // The tag's leaf map, built first when needed; null when the tree cannot give one.
  LeafMap* Map(int tag);
  int BuildMap(int tag, LeafMap& map);
  void DropMap(int tag);
  FencePos FindFence(int tag, LeafMap& map, std::string_view key, uint32_t recno, bool prefix);
  void SetFence(LeafMap& map, FencePos at, const Node& leaf);
  void InsertFence(LeafMap& map, FencePos after, const Node& leaf, uint32_t offset);
  void EraseFence(LeafMap& map, FencePos at);
  // After a leaf changed (split when its right sibling is no longer right_before): its fence
  // and the new leaf's.
  void LeafChanged(int tag, FencePos at, const Node& leaf, uint32_t right_before);
  // Asks for the leaf under the fence at `at` (its node, lines and cache slot) to be fetched:
  // the lines a seek reads, or with `whole` every entry (a change moves them).
  void PrefetchLeaf(const LeafMap& map, FencePos at, uint32_t offset, bool whole) const;
  // Notes where the leaf under the fence at `at` lies now (after its search array is built).
  void NoteLeaf(int tag, FencePos at, const Node& leaf);
  int InsertEntry(int tag, std::string_view key, uint32_t recno);
  int RemoveEntry(int tag, std::string_view key, uint32_t recno);
  int BuildTrees(std::vector<std::vector<IndexEntry>>& entries);
  // Notes a failure during a change (the index may now be out of step); gives rc.
  int Failed(int rc);
  int ReadTagHeader(uint32_t offset, TagSpec& tagSpec, uint32_t& root);
  int Load(int tag, uint32_t offset, NodePtr& node);
  // A cached node is marked dirty (written later); any other is written at once.
  int Store(int tag, uint32_t offset, Node& node);
  void MarkDirty(int tag, uint32_t offset, Node& node);
  int WriteNode(uint32_t offset, Node& node);
  void Evict();
  bool Fits(int tag, const Node& node) const;
  // Whether the node's first `count` entries, storing `stored` key bytes (leaves), fit a page.
  bool FitsFirst(int tag, const Node& node, size_t count, int stored, uint32_t max_recno) const;
  static uint32_t MaxRecno(const Node& node, size_t count);
  int StoredSum(int tag, const Node& node, size_t count) const;
  // The cached node at `offset` (marked as used), or null.
  Node* Cached(uint32_t offset);
  // The key bytes a leaf stores for entry i (after the compression against entry i - 1).
  int StoredAt(int tag, const Node& node, size_t i) const;
  bool Encode(int tag, const Node& node, std::string& page) const;
  bool Decode(int tag, const std::string& page, Node& node) const;
  int Descend(int tag, std::string_view key, uint32_t recno, bool prefix,
              std::vector<PathStep>& path, NodePtr& leaf, uint32_t& leaf_offset);
  int Update(int tag, std::vector<PathStep>& path, uint32_t offset, NodePtr node,
             size_t hint = SIZE_MAX);
  int RemoveChild(int tag, std::vector<PathStep>& path);
  // Takes an emptied node out of its level's sibling chain.
  int Unlink(int tag, const Node& node);
  uint32_t Allocate();
  int SetRoot(int tag, uint32_t root);
  int WriteHeader(uint32_t offset, const TagSpec& tagSpec, uint32_t root, bool directory);
  void Cache(uint32_t offset, NodePtr node);
  void Forget(uint32_t offset);
  void ClearCache();
  int Settle(int tag, Cursor& cursor, NodePtr node, uint32_t offset, size_t index);

  PagedFile file_;
  bool writable_ = false;
  bool changing_ = false;
  bool failed_ = false;
  uint64_t version_ = 1;
  uint32_t end_ = 0;  // file length, a multiple of the node size
  std::vector<TagSpec> tags_;
  std::vector<uint32_t> headers_;  // tag header offsets
  std::vector<uint32_t> roots_;
  // Decoded nodes by node number (offset / node size), at most kCacheLimit of them; when full,
  // a clock sweep over ring_ drops one that was not used lately (evicting by use, so that the
  // upper levels every seek passes through stay).
  std::vector<NodePtr> cache_;
  std::vector<uint32_t> ring_;   // node numbers in the cache, in the clock's order
  std::vector<uint32_t> dirty_;  // node numbers changed since the last FlushNodes
  size_t hand_ = 0;
  size_t cached_ = 0;
  // Per tree (tag + 1): whether its last insert went to the end of the tree, so that the next
  // descent tries the rightmost path first.
  std::vector<char> ascending_;
  std::vector<LeafMap> maps_;         // by tag
  Place place_;                       // InsertEntry's, reused
  std::vector<PathStep> seek_path_;   // Seek's, reused
};

}  // namespace mv::xbase
