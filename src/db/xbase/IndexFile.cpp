#include "db/xbase/IndexFile.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>

#include "db/xbase/DbfFile.h"
#include "db/xbase/Errors.h"
#include "db/xbase/RecordSource.h"
#include "db/xbase/ByteOrder.h"

namespace mv::xbase {

namespace {

constexpr uint32_t kHeaderSize = 1024;
constexpr int kDirectory = -1;       // the tag directory's tree
constexpr int kMaxTreeDepth = 48;        // deeper than any real tree: a loop in a damaged file
constexpr size_t kCacheLimit = 262144;  // nodes kept decoded
std::atomic<size_t> g_cache_limit{kCacheLimit};
constexpr int kLeafHeader = 24;
constexpr int kInteriorHeader = 12;
constexpr uint32_t kChangingMark = 0x4D564348;  // "MVCH" while the engine changes the file


int BitWidth(uint32_t v) {
  int bits = 0;
  while (v) {
    ++bits;
    v >>= 1;
  }
  return bits;
}

// The order of memcmp over n bytes, eight at a time: keys are short (a call to memcmp costs
// more than the comparison), and the first word that differs decides.
int CompareBytes(const char* a, const char* b, size_t n) {
  static_assert(std::endian::native == std::endian::little, "words are loaded little-endian");
  for (; n >= 8; a += 8, b += 8, n -= 8) {
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
  }
  for (; n > 0; ++a, ++b, --n)
    if (*a != *b) return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b) ? -1 : 1;
  return 0;
}

int CompareKeys(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  const int c = CompareBytes(a.data(), b.data(), n);
  if (c != 0) return c;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int CompareRecnos(uint32_t a, uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// (k, r) against (key, recno); with prefix only k's first key.size() bytes count.
int CompareEntry(std::string_view k, uint32_t r, std::string_view key, uint32_t recno, bool prefix) {
  if (prefix) return CompareKeys(k.substr(0, key.size()), key);
  const int c = CompareKeys(k, key);
  return c != 0 ? c : CompareRecnos(r, recno);
}

const TagSpec& DirectorySpec() {
  static const TagSpec tagSpec{"", "", "", false, false, 10, false};
  return tagSpec;
}

// Bytes of one leaf item and the record-number bits for a node whose largest record number
// is max_recno.
void LeafLayout(int key_length, uint32_t max_recno, int& bytes, int& rbits, int& cbits) {
  cbits = BitWidth(static_cast<uint32_t>(key_length));
  const int need = std::max(BitWidth(max_recno), 8);
  bytes = (need + 2 * cbits + 7) / 8;
  rbits = std::min(32, bytes * 8 - 2 * cbits);
}

// Key bytes a leaf stores for `key` after `prev` (prev_kept = its bytes before the padding).
int StoredLength(std::string_view key, std::string_view prev, int prev_kept, char pad,
                 int& dup, int& trail) {
  const int length = static_cast<int>(key.size());
  trail = 0;
  while (trail < length && key[static_cast<size_t>(length - 1 - trail)] == pad) ++trail;
  const int kept = length - trail;
  const int limit = std::min(kept, prev_kept);
  dup = 0;
  while (dup < limit && key[static_cast<size_t>(dup)] == prev[static_cast<size_t>(dup)]) ++dup;
  return kept - dup;
}

// Blocks of 2^k bytes for k = kSmallestBlock..kLargestBlock; larger ones go to the heap.
constexpr int kSmallestBlock = 6;
constexpr int kLargestBlock = 16;
constexpr size_t kPoolBytes = size_t{32} << 20;  // what the pool keeps at most

struct BlockPool {
  std::mutex mutex;
  std::vector<void*> free[kLargestBlock + 1];
  size_t kept = 0;
};

BlockPool& Pool() {
  static BlockPool* pool = new BlockPool;  // never destroyed: nodes may drop blocks at exit
  return *pool;
}

int BlockClass(size_t bytes) {
  int k = kSmallestBlock;
  while (k <= kLargestBlock && (size_t{1} << k) < bytes) ++k;
  return k;
}

}  // namespace

void* TakeNodeBlock(size_t bytes) {
  const int k = BlockClass(bytes);
  if (k > kLargestBlock) return ::operator new(bytes);
  BlockPool& pool = Pool();
  {
    std::lock_guard<std::mutex> lock(pool.mutex);
    auto& list = pool.free[k];
    if (!list.empty()) {
      void* block = list.back();
      list.pop_back();
      pool.kept -= size_t{1} << k;
      return block;
    }
  }
  return ::operator new(size_t{1} << k);
}

void GiveNodeBlock(void* block, size_t bytes) {
  const int k = BlockClass(bytes);
  if (k <= kLargestBlock) {
    BlockPool& pool = Pool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (pool.kept + (size_t{1} << k) <= kPoolBytes) {
      pool.free[k].push_back(block);
      pool.kept += size_t{1} << k;
      return;
    }
  }
  ::operator delete(block);
}

// ---- decoded nodes -------------------------------------------------------------------

inline uint32_t IndexFile::Node::recno(size_t i) const {
  uint32_t v;
  std::memcpy(&v, KeyAt(i) + width, sizeof v);
  return v;
}


void IndexFile::Node::Set(size_t i, std::string_view key, uint32_t recno) {
  // The search array stays when the new key shares the bytes all keys share (a separator or a
  // fence that moves within its neighbours): only the entry's number in it changes.
  const bool keep = probed && key.size() >= width && Agrees(key.data());
  if (!keep) Unprobe();
  char* at = bytes.data() + i * stride();
  const size_t n = std::min<size_t>(key.size(), width);
  std::memcpy(at, key.data(), n);
  std::memset(at + n, 0, width - n);  // keys of another length never reach a node
  std::memcpy(at + width, &recno, sizeof recno);
  if (keep) {
    const uint64_t v = ProbeOf(at, recno);
    std::memcpy(bytes.data() + count * stride() + SharedSize() + i * 8, &v, sizeof v);
  }
}

void IndexFile::Node::Insert(size_t i, std::string_view key, uint32_t recno, uint32_t child) {
  const size_t step = stride();
  if (probed && key.size() == width && Agrees(key.data())) {
    InsertProbed(i, key, recno, child);
    return;
  }
  Unprobe();
  Reserve(count + 1);
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(i * step), step, '\0');
  ++count;
  Set(i, key, recno);
  std::memcpy(bytes.data() + i * step + width + 4, &child, sizeof child);
}

void IndexFile::Node::Reserve(size_t entries) {
  // The whole block the pool gives: a node grows into it without asking again.
  const size_t need = entries * stride();
  if (bytes.capacity() < need) {
    const int k = BlockClass(need);
    bytes.reserve(k > kLargestBlock ? std::max(need, 2 * bytes.capacity()) : size_t{1} << k);
  }
}

// The entry goes in with the search array kept: the parts of the node after the entry shift up
// (the entries after i by one entry, the shared bytes by one entry, the numbers and the
// children by one entry and one slot of their own from i on), each moved once, the highest
// first so that no part lands on one not yet moved. A node that grows where it is searched
// (a fence block, the leaf keys arrive at) keeps its array instead of building it again.
void IndexFile::Node::InsertProbed(size_t i, std::string_view key, uint32_t recno, uint32_t child) {
  const size_t step = stride(), n = count, padded = SharedSize();
  const size_t entries = n * step, numbers = entries + padded, children = numbers + n * 8;
  const size_t entries2 = entries + step, numbers2 = entries2 + padded, children2 = numbers2 + (n + 1) * 8;
  bytes.resize(children2 + (n + 1) * 4);
  char* b = bytes.data();
  std::memmove(b + children2 + (i + 1) * 4, b + children + i * 4, (n - i) * 4);
  std::memmove(b + children2, b + children, i * 4);
  std::memmove(b + numbers2 + (i + 1) * 8, b + numbers + i * 8, (n - i) * 8);
  std::memmove(b + numbers2, b + numbers, i * 8);
  std::memmove(b + entries2, b + entries, padded);
  std::memmove(b + (i + 1) * step, b + i * step, (n - i) * step);
  ++count;
  char* at = b + i * step;
  std::memcpy(at, key.data(), width);
  std::memcpy(at + width, &recno, sizeof recno);
  std::memcpy(at + width + 4, &child, sizeof child);
  const uint64_t v = ProbeOf(at, recno);
  std::memcpy(b + numbers2 + i * 8, &v, sizeof v);
  std::memcpy(b + children2 + i * 4, &child, sizeof child);
}

void IndexFile::Node::Erase(size_t i) {
  if (probed) {
    // The mirror of InsertProbed: every part after the entry shifts down, the lowest first. The
    // keys left still share the bytes the array holds once.
    const size_t step = stride(), n = count, padded = SharedSize();
    const size_t entries = n * step, numbers = entries + padded, children = numbers + n * 8;
    const size_t entries2 = entries - step, numbers2 = entries2 + padded, children2 = numbers2 + (n - 1) * 8;
    char* b = bytes.data();
    std::memmove(b + i * step, b + (i + 1) * step, (n - i - 1) * step);
    std::memmove(b + entries2, b + entries, padded);
    std::memmove(b + numbers2, b + numbers, i * 8);
    std::memmove(b + numbers2 + i * 8, b + numbers + (i + 1) * 8, (n - i - 1) * 8);
    std::memmove(b + children2, b + children, i * 4);
    std::memmove(b + children2 + i * 4, b + children + (i + 1) * 4, (n - i - 1) * 4);
    --count;
    bytes.resize(children2 + (n - 1) * 4);
    return;
  }
  Unprobe();
  const size_t step = stride();
  bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(i * step),
              bytes.begin() + static_cast<std::ptrdiff_t>((i + 1) * step));
  --count;
}

void IndexFile::Node::Truncate(size_t n) {
  probed = false;
  bytes.resize(n * stride());
  count = static_cast<uint32_t>(n);
}

void IndexFile::Node::MoveTail(size_t from, Node& to) {
  Unprobe();
  to.Unprobe();
  to.width = width;
  to.Reserve(count - from);
  to.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(from * stride()), bytes.end());
  to.count = count - static_cast<uint32_t>(from);
  Truncate(from);
}

// The search array, after the entries: a copy of the first key (padded to 8), per entry its
// bytes at `places` as a big-endian number, and per entry the child's offset, so that a descent
// reads a few neighbouring lines of the node. Every key holds the first key's bytes at the
// places before `last` that are not among `places` (and after it too when `whole`).
inline const char* IndexFile::Node::Shared() const { return bytes.data() + count * stride(); }

inline uint64_t IndexFile::Node::ProbeAt(size_t i) const {
  uint64_t v;
  std::memcpy(&v, Shared() + SharedSize() + i * 8, sizeof v);
  return v;
}

namespace {

// A number's last `rest` bytes when the keys end in it: the record number's leading bytes.
inline uint64_t WithRecno(uint64_t v, uint32_t rest, uint32_t recno) {
  return rest >= 4 ? v | (static_cast<uint64_t>(recno) << (8 * (rest - 4))) : v | (recno >> (8 * (4 - rest)));
}

}  // namespace

inline uint64_t IndexFile::Node::ProbeOf(const char* key, uint32_t recno) const {
  const auto* k = reinterpret_cast<const unsigned char*>(key);
  uint64_t v = 0;
  for (uint32_t b = 0; b < span; ++b) v = (v << 8) | k[places[b]];
  // When the keys differ nowhere after the number's bytes, the record number's leading bytes
  // fill the rest: entries of one key then differ in their numbers too (a tag of short keys
  // holds long runs of equal keys).
  const uint32_t rest = 8 - span;
  if (rest == 0) return v;
  v <<= 8 * rest;
  return whole ? WithRecno(v, rest, recno) : v;
}

uint64_t IndexFile::Node::ProbeOfSearched(std::string_view key, uint32_t recno, bool& matched) const {
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  const auto* first = reinterpret_cast<const unsigned char*>(Shared());
  const size_t end = whole ? key.size() : last + 1;
  uint64_t v = 0;
  uint32_t taken = 0;
  for (size_t p = common; p < end; ++p) {
    if (taken < span && places[taken] == p) {
      v = (v << 8) | k[p];
      ++taken;
      continue;
    }
    if (k[p] != first[p]) {
      // Below (or above) every key with the bytes taken so far: the number ends in 0 (or 1)
      // bits, and the entries it ties with are compared whole.
      matched = false;
      const uint32_t left = 8 - taken;
      const uint64_t fill = k[p] < first[p] ? 0 : ~uint64_t{0};
      if (left == 0) return v;
      if (left == 8) return fill;
      return (v << (8 * left)) | (fill >> (64 - 8 * left));
    }
  }
  matched = true;
  const uint32_t rest = 8 - span;
  if (rest == 0) return v;
  v <<= 8 * rest;
  return whole ? WithRecno(v, rest, recno) : v;
}

bool IndexFile::Node::Agrees(const char* key) const {
  if (std::memcmp(key, Shared(), common) != 0) return false;
  bool matched = true;
  ProbeOfSearched({key, width}, 0, matched);
  return matched;
}

void IndexFile::Node::Probe() {
  if (probed || count < 4) return;
  // Sorted keys: what the first and the last share, all share.
  const char* first = KeyAt(0);
  const char* last_key = KeyAt(count - 1);
  uint32_t shared = 0;
  while (shared < width && first[shared] == last_key[shared]) ++shared;
  if (shared >= width) return;  // all keys alike: nothing to narrow by
  common = shared;
  // The places after them where some key differs from the first (the first of them at least).
  bool differs[256] = {};
  for (size_t i = 1; i < count; ++i) {
    const char* k = KeyAt(i);
    for (uint32_t p = common; p < width; ++p) differs[p] |= k[p] != first[p];
  }
  span = 0;
  whole = true;
  for (uint32_t p = common; p < width; ++p) {
    if (!differs[p]) continue;
    if (span == 8) {
      whole = false;
      break;
    }
    places[span++] = static_cast<uint8_t>(p);
  }
  last = places[span - 1];
  const size_t at = count * stride();
  const size_t padded = SharedSize();
  bytes.resize(at + padded + count * 12u);
  char* area = bytes.data() + at;
  std::memcpy(area, KeyAt(0), width);
  for (size_t i = 0; i < count; ++i) {
    const uint64_t v = ProbeOf(KeyAt(i), recno(i));
    const uint32_t c = child(i);
    std::memcpy(area + padded + i * 8, &v, sizeof v);
    std::memcpy(area + padded + count * 8 + i * 4, &c, sizeof c);
  }
  probed = true;
}

bool IndexFile::Node::EntryFromProbe(size_t i, std::string& key, uint32_t& recno) const {
  if (!probed || !whole || span > 4 || i >= count) return false;
  // The number: the key's bytes at `places` from its top, then the record number whole; the
  // key holds the first key's bytes everywhere else.
  const uint64_t v = ProbeAt(i);
  key.assign(Shared(), width);
  for (uint32_t b = 0; b < span; ++b) key[places[b]] = static_cast<char>(v >> (8 * (7 - b)));
  recno = static_cast<uint32_t>(v >> (8 * (4 - span)));
  return true;
}

inline uint32_t IndexFile::Node::child(size_t i) const {
  uint32_t v;
  if (probed) std::memcpy(&v, Shared() + SharedSize() + count * 8 + i * 4, sizeof v);
  else std::memcpy(&v, KeyAt(i) + width + 4, sizeof v);
  return v;
}

namespace {

// Entry i of a node against (key, recno); with prefix only the key's first key.size() bytes
// count.
// `skip`: leading bytes known to be equal (at most the key's size and the entries' width).
template <typename NodeT>
int CompareAt(const NodeT& node, size_t i, std::string_view key, uint32_t recno, bool prefix, size_t skip = 0) {
  // The record number (in the entry's last bytes, often the next cache line) is read only when
  // the keys tie.
  const std::string_view k = node.key(i).substr(skip);
  key.remove_prefix(skip);
  if (prefix) return CompareKeys(k.substr(0, key.size()), key);
  const int c = CompareKeys(k, key);
  return c != 0 ? c : CompareRecnos(node.recno(i), recno);
}

// The first entry of the node's first `end` entries that is not below (key, recno); `end`
// when there is none.
template <typename NodeT>
size_t LowerIndex(const NodeT& node, size_t end, std::string_view key, uint32_t recno, bool prefix) {
  size_t lo = 0, n = end, skip = 0;
  const size_t common = node.common;
  // (A key longer than the entries is searched without the array: its numbers hold record
  // numbers where the longer key has more bytes.)
  if (node.probed && key.size() > node.last && key.size() <= node.width) {
    // Every entry shares its first `common` bytes: one comparison with them places the key
    // before or after all of them; else the search array narrows the entries to those with
    // the key's next bytes, and only these are compared whole.
    // The numbers lie in a few neighbouring lines: asked for all at once (before the shared
    // bytes beside them are compared), a node that is not in the processor's caches costs one
    // wait instead of one per halving.
    const char* numbers = node.Shared() + node.SharedSize();
    if (end <= 256)
      for (size_t at = 0; at < end * 8; at += 64) __builtin_prefetch(numbers + at);
    const int c = CompareBytes(node.Shared(), key.data(), common);
    if (c != 0) return c > 0 ? 0 : end;
    bool matched = true;
    const uint64_t probe = node.ProbeOfSearched(key, prefix ? 0 : recno, matched);
    size_t below = 0, count = end;  // below: entries whose 8 bytes are less than the key's
    while (count > 0) {
      const size_t half = count / 2;
      if (node.ProbeAt(below + half) < probe) {
        below += half + 1;
        count -= half + 1;
      } else {
        count = half;
      }
    }
    // The entries whose number is the key's hold the key's bytes up to where its number was
    // taken (`matched`): all of its bytes when the keys differ nowhere after `last`, else those
    // up to `last`. A prefix they cover is decided by the numbers (the record numbers in the
    // last bytes of a number are not below the 0 the prefix's number holds there).
    const size_t known = !matched ? common : node.whole ? key.size() : node.last + 1;
    if (prefix && known == key.size()) return below;
    size_t upto = below;  // entries whose 8 bytes are not above the key's
    while (upto < end && node.ProbeAt(upto) == probe) ++upto;
    // They are compared from there on, each from the line where it may first differ.
    skip = known;
    for (size_t i = below; i < upto && i < below + 32; ++i) __builtin_prefetch(node.KeyAt(i) + skip);
    // The child the search most likely ends on is read next (a descent, a fence): asked for
    // now, its line arrives while the keys are compared.
    if (below < end) __builtin_prefetch(numbers + node.size() * 8 + below * 4);
    lo = below;
    n = upto - below;
  }
  while (n > 0) {
    const size_t half = n / 2;
    if (CompareAt(node, lo + half, key, recno, prefix, skip) < 0) {
      lo += half + 1;
      n -= half + 1;
    } else {
      n = half;
    }
  }
  return lo;
}

}  // namespace

size_t SetIndexNodeCacheLimit(size_t nodes) { return g_cache_limit.exchange(nodes); }

// ---- opening and creating ------------------------------------------------------------

int IndexFile::ReadTagHeader(uint32_t offset, TagSpec& tagSpec, uint32_t& root) {
  unsigned char h[kHeaderSize];
  if (offset % kNodeSize != 0 || static_cast<uint64_t>(offset) + kHeaderSize > end_ ||
      !file_.Read(offset, h, sizeof h))
    return kErrIndex;
  root = Get32(h);
  tagSpec.key_length = Get16(h + 12);
  const unsigned options = h[14];
  if (tagSpec.key_length < 1 || tagSpec.key_length > 240 || !(options & 0x20)) return kErrIndex;
  if (root % kNodeSize != 0 || root < kHeaderSize || root + kNodeSize > end_) return kErrIndex;
  tagSpec.unique = (options & 0x01) != 0;
  tagSpec.descending = Get16(h + 502) != 0;
  const char* pool = reinterpret_cast<const char*>(h + 512);
  size_t key_len = strnlen(pool, 512);
  tagSpec.expression.assign(pool, key_len);
  if (key_len + 1 < 512) tagSpec.filter.assign(pool + key_len + 1, strnlen(pool + key_len + 1, 511 - key_len));
  if (!(options & 0x08)) tagSpec.filter.clear();
  return kDone;
}

int IndexFile::Open(const std::string& path, bool writable) {
  Close();
  if (!file_.Open(path, writable ? PagedFile::Mode::kReadWrite : PagedFile::Mode::kRead))
    return kNoOpen;
  writable_ = writable;
  const uint64_t size = file_.Size();
  if (size < kHeaderSize + kNodeSize || size % kNodeSize != 0 || size > 0xFFFFFE00u) {
    Close();
    return kErrIndex;
  }
  end_ = static_cast<uint32_t>(size);
  unsigned char h[20];
  TagSpec dir;
  uint32_t dir_root = 0;
  if (!file_.Read(0, h, sizeof h) || ReadTagHeader(0, dir, dir_root) != kDone ||
      dir.key_length != 10 || Get32(h + 16) == kChangingMark) {
    Close();
    return kErrIndex;
  }
  roots_.clear();
  tags_.clear();
  headers_.clear();
  roots_.push_back(dir_root);  // roots_[0] is the directory's; tag t uses roots_[t + 1]
  std::vector<IndexEntry> names;
  if (Walk(kDirectory, names) != kDone) {
    Close();
    return kErrIndex;
  }
  for (const IndexEntry& e : names) {
    TagSpec tagSpec;
    uint32_t root = 0;
    if (ReadTagHeader(e.recno, tagSpec, root) != kDone) {
      Close();
      return kErrIndex;
    }
    tagSpec.name = e.key;
    while (!tagSpec.name.empty() && (tagSpec.name.back() == ' ' || tagSpec.name.back() == '\0'))
      tagSpec.name.pop_back();
    tags_.push_back(tagSpec);
    headers_.push_back(e.recno);
    roots_.push_back(root);
    NodePtr node;
    if (Load(static_cast<int>(tags_.size()) - 1, root, node) != kDone) {
      Close();
      return kErrIndex;
    }
  }
  return kDone;
}

void IndexFile::Close() {
  // A node that cannot be written leaves the changing mark set, so the next open rebuilds the index.
  if (file_.IsOpen() && writable_) (void)FlushNodes();
  file_.Close();
  ClearCache();
  tags_.clear();
  headers_.clear();
  roots_.clear();
  changing_ = false;
  failed_ = false;
  ++version_;
}

int IndexFile::TagIndex(std::string_view name) const {
  for (size_t i = 0; i < tags_.size(); ++i)
    if (SameName(tags_[i].name, name)) return static_cast<int>(i);
  return -1;
}

void IndexFile::SetNumeric(int tag, bool numeric) {
  if (tags_[static_cast<size_t>(tag)].numeric != numeric) {
    tags_[static_cast<size_t>(tag)].numeric = numeric;
    ClearCache();
    ++version_;
  }
}

int IndexFile::WriteHeader(uint32_t offset, const TagSpec& tagSpec, uint32_t root, bool directory) {
  unsigned char h[kHeaderSize] = {};
  Put32(h, root);
  Put32(h + 4, 0);
  Put16(h + 12, static_cast<uint32_t>(tagSpec.key_length));
  unsigned options = directory ? 0xE0 : 0x60;
  if (tagSpec.unique) options |= 0x01;
  if (!tagSpec.filter.empty()) options |= 0x08;
  h[14] = static_cast<unsigned char>(options);
  h[15] = 1;
  if (directory && changing_) Put32(h + 16, kChangingMark);
  const size_t key_len = std::min<size_t>(tagSpec.expression.size(), 254);
  const size_t for_len = std::min<size_t>(tagSpec.filter.size(), 254);
  Put16(h + 502, tagSpec.descending ? 1 : 0);
  Put16(h + 504, static_cast<uint32_t>(key_len + 1 + for_len + 1));
  Put16(h + 506, static_cast<uint32_t>(for_len + 1));
  Put16(h + 510, static_cast<uint32_t>(key_len + 1));
  std::memcpy(h + 512, tagSpec.expression.data(), key_len);
  std::memcpy(h + 512 + key_len + 1, tagSpec.filter.data(), for_len);
  return file_.Write(offset, h, sizeof h) ? kDone : kErrWrite;
}

int IndexFile::Create(const std::string& path, const std::vector<TagSpec>& tags) {
  Close();
  if (tags.empty()) return kErrIndex;
  if (!file_.Open(path, PagedFile::Mode::kCreate)) return kNoCreate;
  writable_ = true;
  tags_ = tags;
  for (auto& t : tags_) {
    UpperInPlace(t.name);
    if (t.name.empty() || t.name.size() > 10 || t.key_length < 1 || t.key_length > 240)
      return kErrIndex;
  }
  std::vector<std::vector<IndexEntry>> empty(tags_.size());
  return Build(empty);
}

// ---- nodes ---------------------------------------------------------------------------

bool IndexFile::Encode(int tag, const Node& node, std::string& page) const {
  const TagSpec& tagSpec = tag == kDirectory ? DirectorySpec() : tags_[static_cast<size_t>(tag)];
  const int kl = tagSpec.key_length;
  page.assign(kNodeSize, '\0');
  auto* p = reinterpret_cast<unsigned char*>(page.data());
  Put16(p, node.attributes);
  Put16(p + 2, static_cast<uint32_t>(node.size()));
  Put32(p + 4, node.left);
  Put32(p + 8, node.right);
  if (node.width != static_cast<uint32_t>(kl)) return false;
  if (!node.leaf()) {
    if (kInteriorHeader + node.size() * static_cast<size_t>(kl + 8) > kNodeSize)
      return false;
    unsigned char* at = p + kInteriorHeader;
    for (size_t i = 0; i < node.size(); ++i) {
      std::memcpy(at, node.KeyAt(i), static_cast<size_t>(kl));
      PutBe32(at + kl, node.recno(i));
      PutBe32(at + kl + 4, node.child(i));
      at += kl + 8;
    }
    return true;
  }
  const char pad = tagSpec.numeric ? '\0' : ' ';
  const uint32_t max_recno = MaxRecno(node, node.size());
  int bytes = 0, rbits = 0, cbits = 0;
  LeafLayout(kl, max_recno, bytes, rbits, cbits);
  if (rbits < 32 && max_recno >= (uint64_t{1} << rbits)) return false;
  size_t item_at = kLeafHeader;
  size_t data_at = kNodeSize;
  std::string_view prev;
  int prev_kept = 0;
  for (size_t i = 0; i < node.size(); ++i) {
    const std::string_view key = node.key(i);
    int dup = 0, trail = 0;
    const int stored = StoredLength(key, prev, prev_kept, pad, dup, trail);
    if (item_at + static_cast<size_t>(bytes) + static_cast<size_t>(stored) > data_at) return false;
    const uint64_t item = static_cast<uint64_t>(node.recno(i)) |
                          (static_cast<uint64_t>(dup) << rbits) |
                          (static_cast<uint64_t>(trail) << (rbits + cbits));
    for (int b = 0; b < bytes; ++b) p[item_at + static_cast<size_t>(b)] = static_cast<unsigned char>(item >> (8 * b));
    item_at += static_cast<size_t>(bytes);
    data_at -= static_cast<size_t>(stored);
    std::memcpy(p + data_at, key.data() + dup, static_cast<size_t>(stored));
    prev = key;
    prev_kept = kl - trail;
  }
  Put16(p + 12, static_cast<uint32_t>(data_at - item_at));
  Put32(p + 14, rbits >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << rbits) - 1);
  p[18] = static_cast<unsigned char>((1u << cbits) - 1);
  p[19] = static_cast<unsigned char>((1u << cbits) - 1);
  p[20] = static_cast<unsigned char>(rbits);
  p[21] = static_cast<unsigned char>(cbits);
  p[22] = static_cast<unsigned char>(cbits);
  p[23] = static_cast<unsigned char>(bytes);
  return true;
}

int IndexFile::StoredAt(int tag, const Node& node, size_t i) const {
  const TagSpec& tagSpec = tag == kDirectory ? DirectorySpec() : tags_[static_cast<size_t>(tag)];
  const char pad = tagSpec.numeric ? '\0' : ' ';
  std::string_view prev;
  int prev_kept = 0;
  if (i > 0) {
    prev = node.key(i - 1);
    int trail = 0;
    while (trail < static_cast<int>(prev.size()) && prev[prev.size() - 1 - static_cast<size_t>(trail)] == pad) ++trail;
    prev_kept = tagSpec.key_length - trail;
  }
  int dup = 0, trail = 0;
  return StoredLength(node.key(i), prev, prev_kept, pad, dup, trail);
}

// The same test as Encode without making the page: interior nodes by their count, leaves by
// their item size and the key bytes they store (kept in the node between changes).
bool IndexFile::Fits(int tag, const Node& node) const {
  if (node.leaf() && node.stored < 0) {
    node.stored = StoredSum(tag, node, node.size());
    node.max_recno = MaxRecno(node, node.size());
  }
  return FitsFirst(tag, node, node.size(), node.stored, node.max_recno);
}

int IndexFile::StoredSum(int tag, const Node& node, size_t count) const {
  int sum = 0;
  for (size_t i = 0; i < count; ++i) sum += StoredAt(tag, node, i);
  return sum;
}

uint32_t IndexFile::MaxRecno(const Node& node, size_t count) {
  uint32_t max_recno = 0;
  for (size_t i = 0; i < count; ++i) max_recno = std::max(max_recno, node.recno(i));
  return max_recno;
}

bool IndexFile::FitsFirst(int tag, const Node& node, size_t count, int stored, uint32_t max_recno) const {
  const TagSpec& tagSpec = tag == kDirectory ? DirectorySpec() : tags_[static_cast<size_t>(tag)];
  const int kl = tagSpec.key_length;
  if (!node.leaf()) return kInteriorHeader + count * static_cast<size_t>(kl + 8) <= kNodeSize;
  int bytes = 0, rbits = 0, cbits = 0;
  LeafLayout(kl, max_recno, bytes, rbits, cbits);
  if (rbits < 32 && max_recno >= (uint64_t{1} << rbits)) return false;
  return kLeafHeader + count * static_cast<size_t>(bytes) + static_cast<size_t>(stored) <= kNodeSize;
}

bool IndexFile::Decode(int tag, const std::string& page, Node& node) const {
  const TagSpec& tagSpec = tag == kDirectory ? DirectorySpec() : tags_[static_cast<size_t>(tag)];
  const int kl = tagSpec.key_length;
  const auto* p = reinterpret_cast<const unsigned char*>(page.data());
  node.attributes = Get16(p);
  const size_t count = Get16(p + 2);
  node.left = Get32(p + 4);
  node.right = Get32(p + 8);
  node.width = static_cast<uint32_t>(kl);
  node.Truncate(0);
  if (node.attributes > 3) return false;
  const size_t step = node.stride();
  if (!node.leaf()) {
    if (count == 0 || kInteriorHeader + count * static_cast<size_t>(kl + 8) > kNodeSize)
      return false;
    node.Reserve(count);
    node.bytes.resize(count * step);
    const unsigned char* at = p + kInteriorHeader;
    char* out = node.bytes.data();
    for (size_t i = 0; i < count; ++i, at += kl + 8, out += step) {
      const uint32_t recno = GetBe32(at + kl);
      const uint32_t child = GetBe32(at + kl + 4);
      if (child % kNodeSize != 0 || child < kHeaderSize || child + kNodeSize > end_) return false;
      std::memcpy(out, at, static_cast<size_t>(kl));
      std::memcpy(out + kl, &recno, sizeof recno);
      std::memcpy(out + kl + 4, &child, sizeof child);
    }
    node.count = static_cast<uint32_t>(count);
    return true;
  }
  const int rbits = p[20], dbits = p[21], tbits = p[22], bytes = p[23];
  if (bytes < 1 || bytes > 8 || rbits > 32 || dbits > 16 || tbits > 16 ||
      rbits + dbits + tbits > bytes * 8 || kLeafHeader + count * static_cast<size_t>(bytes) > kNodeSize)
    return false;
  const char pad = tagSpec.numeric ? '\0' : ' ';
  size_t data_at = kNodeSize;
  const size_t items_end = kLeafHeader + count * static_cast<size_t>(bytes);
  node.Reserve(count);
  node.bytes.resize(count * step);
  char* out = node.bytes.data();
  for (size_t i = 0; i < count; ++i, out += step) {
    uint64_t item = 0;
    for (int b = 0; b < bytes; ++b)
      item |= static_cast<uint64_t>(p[kLeafHeader + i * static_cast<size_t>(bytes) + static_cast<size_t>(b)]) << (8 * b);
    const uint32_t recno = static_cast<uint32_t>(item & ((uint64_t{1} << rbits) - 1));
    const int dup = static_cast<int>((item >> rbits) & ((uint64_t{1} << dbits) - 1));
    const int trail = static_cast<int>((item >> (rbits + dbits)) & ((uint64_t{1} << tbits) - 1));
    const int stored = kl - dup - trail;
    if (stored < 0 || static_cast<size_t>(stored) > data_at - items_end) {
      node.Truncate(0);
      return false;
    }
    data_at -= static_cast<size_t>(stored);
    // The leading bytes come from the previous key (from blanks for the first one).
    if (i == 0) std::memset(out, pad, static_cast<size_t>(dup));
    else std::memcpy(out, out - step, static_cast<size_t>(dup));
    std::memcpy(out + dup, p + data_at, static_cast<size_t>(stored));
    std::memset(out + dup + stored, pad, static_cast<size_t>(trail));
    const uint32_t child = 0;
    std::memcpy(out + kl, &recno, sizeof recno);
    std::memcpy(out + kl + 4, &child, sizeof child);
  }
  node.count = static_cast<uint32_t>(count);
  return true;
}

void IndexFile::ClearCache() {
  maps_.clear();
  cache_.assign(cache_.size(), nullptr);
  ring_.clear();
  dirty_.clear();
  hand_ = 0;
  cached_ = 0;
}

void IndexFile::Forget(uint32_t offset) {
  const size_t slot = offset / kNodeSize;
  if (slot < cache_.size() && cache_[slot]) {
    cache_[slot].reset();
    --cached_;
  }
}

void IndexFile::Cache(uint32_t offset, NodePtr node) {
  const size_t slot = offset / kNodeSize;
  if (slot >= cache_.size()) cache_.resize(std::max<size_t>(slot + 1, cache_.size() * 2));
  if (!cache_[slot]) {
    if (cached_ >= g_cache_limit.load(std::memory_order_relaxed)) Evict();
    ++cached_;
    ring_.push_back(static_cast<uint32_t>(slot));
  }
  node->referenced = true;
  cache_[slot] = std::move(node);
}

// The clock sweep: a node used since the hand last passed gets a second chance; the first one
// that was not is dropped (written first when dirty). Nodes that a caller still holds stay.
void IndexFile::Evict() {
  for (size_t scanned = 0; !ring_.empty() && scanned <= 2 * ring_.size();) {
    if (hand_ >= ring_.size()) hand_ = 0;
    const uint32_t slot = ring_[hand_];
    NodePtr& node = cache_[slot];
    if (!node) {  // forgotten earlier
      ring_[hand_] = ring_.back();
      ring_.pop_back();
      continue;
    }
    ++scanned;
    if (node->referenced || node.use_count() > 1) {
      node->referenced = false;
      ++hand_;
      continue;
    }
    if (node->dirty && Failed(WriteNode(slot * kNodeSize, *node)) != kDone) {
      ++hand_;  // kept: the index is marked failed, and the node may be tried again
      continue;
    }
    node.reset();
    --cached_;
    ring_[hand_] = ring_.back();
    ring_.pop_back();
    return;
  }
}

void IndexFile::MarkDirty(int tag, uint32_t offset, Node& node) {
  node.tag = tag;
  if (!node.dirty) {
    node.dirty = true;
    dirty_.push_back(offset / kNodeSize);
  }
}

int IndexFile::WriteNode(uint32_t offset, Node& node) {
  std::string page;
  if (!Encode(node.tag, node, page)) return kErrIndex;
  if (!file_.Write(offset, page.data(), page.size())) return kErrWrite;
  node.dirty = false;
  return kDone;
}

int IndexFile::FlushNodes() {
  if (dirty_.empty()) return kDone;
  std::sort(dirty_.begin(), dirty_.end());
  dirty_.erase(std::unique(dirty_.begin(), dirty_.end()), dirty_.end());
  int result = kDone;
  // Nodes next to each other in the file go in one write: an insert often changes a leaf and
  // the nodes allocated beside it, and every write is a system call.
  std::string run;
  std::string page;
  std::vector<Node*> runNodes;
  uint32_t runFirst = 0;
  auto writeRun = [&] {
    if (runNodes.empty()) return;
    if (file_.Write(runFirst * kNodeSize, run.data(), run.size())) {
      for (Node* node : runNodes) node->dirty = false;
    } else if (result == kDone) {
      result = kErrWrite;
    }
    run.clear();
    runNodes.clear();
  };
  for (uint32_t slot : dirty_) {
    if (slot >= cache_.size() || !cache_[slot] || !cache_[slot]->dirty) continue;
    Node& node = *cache_[slot];
    if (!Encode(node.tag, node, page)) {
      if (result == kDone) result = kErrIndex;
      continue;
    }
    if (!runNodes.empty() && slot != runFirst + runNodes.size()) writeRun();
    if (runNodes.empty()) runFirst = slot;
    run += page;
    runNodes.push_back(&node);
  }
  writeRun();
  dirty_.clear();
  if (result != kDone) {
    // What could not be written stays dirty for a later try; the index stays marked.
    for (size_t slot = 0; slot < cache_.size(); ++slot)
      if (cache_[slot] && cache_[slot]->dirty) dirty_.push_back(static_cast<uint32_t>(slot));
  }
  return Failed(result);
}

int IndexFile::Load(int tag, uint32_t offset, NodePtr& node) {
  const size_t slot = offset / kNodeSize;
  if (slot < cache_.size() && cache_[slot]) {
    node = cache_[slot];
    node->referenced = true;
    return kDone;
  }
  if (offset % kNodeSize != 0 || offset < kHeaderSize || offset + kNodeSize > end_)
    return kErrIndex;
  std::string page(kNodeSize, '\0');
  if (!file_.Read(offset, page.data(), page.size())) return kErrIndex;
  auto fresh = std::make_shared<Node>();
  if (!Decode(tag, page, *fresh)) return kErrIndex;
  fresh->tag = tag;
  node = fresh;
  Cache(offset, fresh);
  return kDone;
}

inline IndexFile::Node* IndexFile::Cached(uint32_t offset) {
  const size_t slot = offset / kNodeSize;
  if (slot >= cache_.size() || !cache_[slot]) return nullptr;
  Node* node = cache_[slot].get();
  node->referenced = true;
  return node;
}

int IndexFile::Store(int tag, uint32_t offset, Node& node) {
  const size_t slot = offset / kNodeSize;
  if (slot < cache_.size() && cache_[slot].get() == &node) {
    // A cached node is written later (FlushNodes, or when the cache drops it).
    if (!Fits(tag, node)) return kErrIndex;
    MarkDirty(tag, offset, node);
    return kDone;
  }
  std::string page;
  if (!Encode(tag, node, page)) return kErrIndex;
  if (!file_.Write(offset, page.data(), page.size())) {
    Forget(offset);
    return kErrWrite;
  }
  return kDone;
}

uint32_t IndexFile::Allocate() {
  const uint32_t at = end_;
  end_ += kNodeSize;
  return at;
}

int IndexFile::SetRoot(int tag, uint32_t root) {
  unsigned char bytes[4];
  Put32(bytes, root);
  const uint32_t header = tag == kDirectory ? 0 : headers_[static_cast<size_t>(tag)];
  if (!file_.Write(header, bytes, sizeof bytes)) return kErrWrite;
  roots_[static_cast<size_t>(tag + 1)] = root;
  return kDone;
}

// ---- changes -------------------------------------------------------------------------

int IndexFile::BeginChange() {
  if (failed_) return kErrIndex;
  if (changing_) return kDone;
  if (!writable_) return kErrWrite;
  unsigned char mark[4];
  Put32(mark, kChangingMark);
  if (!file_.Write(16, mark, sizeof mark)) return kErrWrite;
  changing_ = true;
  return kDone;
}

int IndexFile::EndChange() {
  if (failed_) return kErrIndex;  // the mark stays: the next open rebuilds the index
  if (!changing_) return kDone;
  // Every node the change left dirty is written before the mark goes.
  if (FlushNodes() != kDone) return kErrIndex;
  const unsigned char clear[4] = {};
  if (!file_.Write(16, clear, sizeof clear)) return kErrWrite;
  changing_ = false;
  return kDone;
}

int IndexFile::Descend(int tag, std::string_view key, uint32_t recno, bool prefix,
                       std::vector<PathStep>& path, NodePtr& leaf, uint32_t& leaf_offset) {
  path.clear();
  uint32_t offset = roots_[static_cast<size_t>(tag + 1)];
  // While keys arrive in ascending order the new one belongs under each node's last child: one
  // comparison with the next-to-last separator says so, instead of a search over the node.
  const bool ascending = static_cast<size_t>(tag + 1) < ascending_.size() && ascending_[static_cast<size_t>(tag + 1)];
  for (int depth = 0;; ++depth) {
    if (depth > kMaxTreeDepth) return kErrIndex;
    // Interior nodes are looked at through the cache without taking a share of them: nothing
    // on the way down can drop the node being read.
    Node* node = Cached(offset);
    NodePtr loaded;
    if (!node) {
      int rc = Load(tag, offset, loaded);
      if (rc != kDone) return rc;
      node = loaded.get();
    }
    if (node->leaf()) {
      leaf = loaded ? std::move(loaded) : cache_[offset / kNodeSize];
      leaf_offset = offset;
      return kDone;
    }
    if (node->empty()) return kErrIndex;
    // The first child whose greatest entry is not below (key, recno); the last one otherwise.
    size_t i = node->size() - 1;
    if (!ascending || (i > 0 && CompareAt(*node, i - 1, key, recno, prefix) >= 0)) {
      node->Probe();  // interior nodes change seldom (splits, a child's greatest key)
      i = LowerIndex(*node, node->size() - 1, key, recno, prefix);
    }
    path.push_back({offset, i});
    offset = node->child(i);
  }
}

int IndexFile::Update(int tag, std::vector<PathStep>& path, uint32_t offset, NodePtr node,
                      size_t hint) {
  // hint: where a new entry went; a split of the rightmost node after an append at its end
  // keeps the node full, so that keys appended in order fill whole nodes.
  //
  // A split is not always in two: a leaf's items are as wide as its greatest record number
  // needs, so a leaf of low record numbers that takes a much higher one (a key that sorts among
  // the first records of a large table) can need three nodes or more. The node keeps what fits of
  // its lower half, and a new node to its right that still does not fit is split in turn (its
  // parent, which then takes more than one new child, held meanwhile) before the parent is seen to.
  NodePtr held;  // a parent that took a child before the child was split again
  for (int guard = 0, pieces = 0; guard <= kMaxTreeDepth + 1 + pieces; ++guard) {
    if (Fits(tag, *node)) {  // fits: kept dirty in the cache, written later
      Cache(offset, node);
      MarkDirty(tag, offset, *node);
      int rc = kDone;
      if (path.empty() || node->empty()) return kDone;
      PathStep step = path.back();
      path.pop_back();
      NodePtr parent;
      if ((rc = Load(tag, step.node, parent)) != kDone) return rc;
      if (step.index >= parent->size() || parent->width != node->width) return kErrIndex;
      const size_t last = node->size() - 1;
      if (parent->recno(step.index) == node->recno(last) &&
          std::memcmp(parent->KeyAt(step.index), node->KeyAt(last), node->width) == 0)
        return kDone;
      parent->Set(step.index, node->key(last), node->recno(last));
      offset = step.node;
      node = parent;
      hint = SIZE_MAX;
      continue;
    }
    // Split: the node keeps the lower entries, a new node to its right takes the rest.
    const size_t n = node->size();
    if (n < 2) return kErrIndex;
    auto right = std::make_shared<Node>();
    right->attributes = static_cast<uint16_t>(node->attributes & ~1u);
    size_t cut = (node->right == kNoNode && hint == n - 1) ? n - 1 : n / 2;
    while (cut > 1 && !FitsFirst(tag, *node, cut, StoredSum(tag, *node, cut), MaxRecno(*node, cut)))
      cut = cut == n - 1 ? n / 2 : cut - 1;
    node->MoveTail(cut, *right);
    node->stored = -1;
    right->stored = -1;
    const bool was_root = (node->attributes & 1) != 0;
    node->attributes = static_cast<uint16_t>(node->attributes & ~1u);
    const uint32_t right_offset = Allocate();
    right->left = offset;
    right->right = node->right;
    int rc = kDone;
    if (node->right != kNoNode) {
      NodePtr next;
      if ((rc = Load(tag, node->right, next)) != kDone) return rc;
      next->left = right_offset;
      if ((rc = Store(tag, node->right, *next)) != kDone) return rc;
    }
    node->right = right_offset;
    if (!Fits(tag, *node)) return kErrIndex;
    // A right node that does not fit yet is written once it has been split in turn.
    const bool right_fits = Fits(tag, *right);
    if (!right_fits && ++pieces > static_cast<int>(kNodeSize)) return kErrIndex;
    Cache(right_offset, right);
    if (right_fits && (rc = Store(tag, right_offset, *right)) != kDone) return rc;
    if ((rc = Store(tag, offset, *node)) != kDone) return rc;
    const size_t low = node->size() - 1, high = right->size() - 1;
    if (was_root || path.empty()) {
      auto root = std::make_shared<Node>();
      root->attributes = 1;
      root->width = node->width;
      root->Append(node->key(low), node->recno(low), offset);
      root->Append(right->key(high), right->recno(high), right_offset);
      const uint32_t root_offset = Allocate();
      Cache(root_offset, root);
      if ((rc = Store(tag, root_offset, *root)) != kDone) return rc;
      if ((rc = SetRoot(tag, root_offset)) != kDone || right_fits) return rc;
      held = root;
      path.push_back({root_offset, 1});
      offset = right_offset;
      node = right;
      hint = SIZE_MAX;
      continue;
    }
    PathStep step = path.back();
    path.pop_back();
    NodePtr parent;
    if ((rc = Load(tag, step.node, parent)) != kDone) return rc;
    if (step.index >= parent->size() || parent->width != node->width) return kErrIndex;
    parent->Set(step.index, node->key(low), node->recno(low));
    parent->Insert(step.index + 1, right->key(high), right->recno(high), right_offset);
    if (!right_fits) {
      MarkDirty(tag, step.node, *parent);
      held = parent;
      path.push_back({step.node, step.index + 1});
      offset = right_offset;
      node = right;
      hint = SIZE_MAX;
      continue;
    }
    held.reset();
    hint = step.index + 1;
    offset = step.node;
    node = parent;
  }
  return kErrIndex;
}

int IndexFile::Locate(int tag, std::string_view key, uint32_t recno, Place& place) {
  int rc = Descend(tag, key, recno, false, place.path, place.leaf, place.offset);
  if (rc != kDone) return rc;
  const Node& leaf = *place.leaf;
  place.pos = LowerIndex(leaf, leaf.size(), key, recno, false);
  place.exact = place.pos < leaf.size() && CompareAt(leaf, place.pos, key, recno, false) == 0;
  return kDone;
}

// ---- the leaf map ----------------------------------------------------------------------

namespace {

constexpr size_t kFenceBlock = 128;  // fences a block holds at most (a fuller one splits)
constexpr size_t kFenceFill = 96;    // fences per block when a map is built

}  // namespace

IndexFile::LeafMap* IndexFile::Map(int tag) {
  if (tag < 0 || static_cast<size_t>(tag) >= tags_.size()) return nullptr;
  if (maps_.size() < tags_.size()) maps_.resize(tags_.size());
  LeafMap& map = maps_[static_cast<size_t>(tag)];
  if (map.built) return &map;
  if (map.broken) return nullptr;
  if (BuildMap(tag, map) != kDone) {
    map = LeafMap{};
    map.broken = true;  // a damaged tree: searched down the tree, which reports it
    return nullptr;
  }
  return &map;
}

void IndexFile::DropMap(int tag) {
  if (tag >= 0 && static_cast<size_t>(tag) < maps_.size()) maps_[static_cast<size_t>(tag)] = LeafMap{};
}

int IndexFile::BuildMap(int tag, LeafMap& map) {
  const uint32_t width = static_cast<uint32_t>(tags_[static_cast<size_t>(tag)].key_length);
  map = LeafMap{};
  map.top.width = width;
  auto add = [&](std::string_view key, uint32_t recno, uint32_t child) {
    if (map.blocks.empty() || map.blocks.back().size() >= kFenceFill) {
      map.blocks.emplace_back();
      map.blocks.back().width = width;
      map.blocks.back().Reserve(kFenceBlock + 1);
      map.hints.emplace_back();
    }
    map.blocks.back().Append(key, recno, child);
    map.hints.back().emplace_back();
  };
  uint32_t offset = roots_[static_cast<size_t>(tag + 1)];
  NodePtr node;
  int rc = Load(tag, offset, node);
  if (rc != kDone) return rc;
  if (node->leaf()) {
    if (!node->empty()) add(node->key(node->size() - 1), node->recno(node->size() - 1), offset);
  } else {
    // Down the left edge to the level above the leaves, whose entries are the leaves' fences.
    for (int depth = 0;; ++depth) {
      if (depth > kMaxTreeDepth || node->empty()) return kErrIndex;
      NodePtr child;
      if ((rc = Load(tag, node->child(0), child)) != kDone) return rc;
      if (child->leaf()) break;
      node = child;
    }
    for (uint32_t guard = 0;; ++guard) {
      if (guard > end_ / kNodeSize || node->leaf() || node->empty() || node->width != width) return kErrIndex;
      for (size_t i = 0; i < node->size(); ++i) add(node->key(i), node->recno(i), node->child(i));
      if (node->right == kNoNode) break;
      if ((rc = Load(tag, node->right, node)) != kDone) return rc;
    }
  }
  for (const Node& block : map.blocks) map.top.Append(block.key(block.size() - 1), block.recno(block.size() - 1), 0);
  map.built = true;
  return kDone;
}

IndexFile::FencePos IndexFile::FindFence(int tag, LeafMap& map, std::string_view key, uint32_t recno,
                                         bool prefix) {
  const size_t blocks = map.blocks.size();
  if (blocks == 0) return FencePos{};
  const Node& last = map.blocks.back();
  const FencePos end{blocks - 1, last.size() - 1};
  // While keys arrive in ascending order the new one belongs in the last leaf: one comparison
  // with the fence before it says so.
  if (static_cast<size_t>(tag + 1) < ascending_.size() && ascending_[static_cast<size_t>(tag + 1)]) {
    const Node* before = last.size() >= 2 ? &last : (blocks >= 2 ? &map.blocks[blocks - 2] : nullptr);
    if (!before) return end;
    const size_t i = before == &last ? last.size() - 2 : before->size() - 1;
    if (CompareAt(*before, i, key, recno, prefix) < 0) return end;
  }
  // The top and the blocks keep their search arrays through inserts and erases (a block's is
  // built again only after it split or took a key outside the bytes its fences share).
  map.top.Probe();
  const size_t b = LowerIndex(map.top, blocks, key, recno, prefix);
  if (b >= blocks) return end;  // above every fence: the last leaf
  Node& block = map.blocks[b];
  block.Probe();
  const size_t i = LowerIndex(block, block.size(), key, recno, prefix);
  return FencePos{b, std::min(i, block.size() - 1)};
}

void IndexFile::SetFence(LeafMap& map, FencePos at, const Node& leaf) {
  Node& block = map.blocks[at.block];
  const size_t last = leaf.size() - 1;
  if (block.recno(at.index) == leaf.recno(last) && std::memcmp(block.KeyAt(at.index), leaf.KeyAt(last), leaf.width) == 0)
    return;  // unchanged: the search arrays stay
  block.Set(at.index, leaf.key(last), leaf.recno(last));
  if (at.index + 1 == block.size()) map.top.Set(at.block, leaf.key(last), leaf.recno(last));
}

void IndexFile::InsertFence(LeafMap& map, FencePos after, const Node& leaf, uint32_t offset) {
  Node& block = map.blocks[after.block];
  const size_t last = leaf.size() - 1;
  const size_t i = after.index + 1;
  block.Insert(i, leaf.key(last), leaf.recno(last), offset);
  std::vector<LeafHint>& hints = map.hints[after.block];
  hints.insert(hints.begin() + static_cast<std::ptrdiff_t>(std::min(i, hints.size())), LeafHint{});
  if (i + 1 == block.size()) map.top.Set(after.block, leaf.key(last), leaf.recno(last));
  if (block.size() <= kFenceBlock) return;
  // A full block splits in two halves.
  const size_t half = block.size() / 2;
  Node tail;
  tail.width = block.width;
  block.MoveTail(half, tail);
  tail.Reserve(kFenceBlock + 1);
  std::vector<LeafHint> tail_hints(hints.begin() + static_cast<std::ptrdiff_t>(std::min(half, hints.size())), hints.end());
  hints.resize(std::min(half, hints.size()));
  map.top.Set(after.block, block.key(block.size() - 1), block.recno(block.size() - 1));
  map.top.Insert(after.block + 1, tail.key(tail.size() - 1), tail.recno(tail.size() - 1), 0);
  map.blocks.insert(map.blocks.begin() + static_cast<std::ptrdiff_t>(after.block + 1), std::move(tail));
  map.hints.insert(map.hints.begin() + static_cast<std::ptrdiff_t>(after.block + 1), std::move(tail_hints));
}

void IndexFile::EraseFence(LeafMap& map, FencePos at) {
  Node& block = map.blocks[at.block];
  block.Erase(at.index);
  std::vector<LeafHint>& hints = map.hints[at.block];
  if (at.index < hints.size()) hints.erase(hints.begin() + static_cast<std::ptrdiff_t>(at.index));
  if (block.empty()) {
    map.blocks.erase(map.blocks.begin() + static_cast<std::ptrdiff_t>(at.block));
    map.hints.erase(map.hints.begin() + static_cast<std::ptrdiff_t>(at.block));
    map.top.Erase(at.block);
  } else if (at.index == block.size()) {
    map.top.Set(at.block, block.key(block.size() - 1), block.recno(block.size() - 1));
  }
}

void IndexFile::LeafChanged(int tag, FencePos at, const Node& leaf, uint32_t right_before) {
  if (tag < 0 || static_cast<size_t>(tag) >= maps_.size() || !maps_[static_cast<size_t>(tag)].built) return;
  LeafMap& map = maps_[static_cast<size_t>(tag)];
  if (!at.valid() || leaf.empty()) {  // the tag's first entry: its map is built again when searched
    DropMap(tag);
    return;
  }
  SetFence(map, at, leaf);
  if (leaf.right != right_before) {  // split: the new leaf to its right
    const Node* right = Cached(leaf.right);
    if (!right || right->empty() || !right->leaf()) {
      DropMap(tag);
      return;
    }
    if (right->right != right_before) {  // split in more than two: the map is built again
      DropMap(tag);
      return;
    }
    InsertFence(map, at, *right, leaf.right);
  }
}

void IndexFile::PrefetchLeaf(const LeafMap& map, FencePos at, uint32_t offset, bool whole) const {
  const size_t slot = offset / kNodeSize;
  if (slot < cache_.size()) __builtin_prefetch(&cache_[slot]);
  if (!at.valid() || at.block >= map.hints.size() || at.index >= map.hints[at.block].size()) return;
  const LeafHint& hint = map.hints[at.block][at.index];
  if (!hint.node) return;
  // The node with the share count before it (one allocation), and the lines the search reads
  // (or, for a change, every entry).
  for (uintptr_t line = hint.node - 16; line < hint.node + sizeof(Node); line += 64)
    __builtin_prefetch(reinterpret_cast<const void*>(line));
  __builtin_prefetch(reinterpret_cast<const void*>(hint.node + sizeof(Node) - 1));
  const uint32_t from = whole ? 0 : hint.search_from;
  const uint32_t to = whole ? hint.entry_lines : from + hint.search_lines;
  for (uint32_t line = from; line < to; ++line)
    __builtin_prefetch(reinterpret_cast<const void*>(hint.data + 64 * line));
}

void IndexFile::NoteLeaf(int tag, FencePos at, const Node& leaf) {
  if (!at.valid() || tag < 0 || static_cast<size_t>(tag) >= maps_.size()) return;
  LeafMap& map = maps_[static_cast<size_t>(tag)];
  if (!map.built || at.block >= map.hints.size() || at.index >= map.hints[at.block].size()) return;
  const auto address = [](const char* p) { return reinterpret_cast<uintptr_t>(p); };
  const uintptr_t data = address(leaf.bytes.data()) & ~uintptr_t{63};
  const auto lines_to = [&](uintptr_t end) { return (end - data + 63) / 64; };  // lines from data to end
  constexpr uintptr_t kMostLines = 64;
  const uintptr_t entry_lines = std::min(kMostLines, lines_to(address(leaf.bytes.data()) + leaf.size() * leaf.stride()));
  // A leaf that is not probed (being changed, or all its keys alike) is searched by halving
  // over its entries; a probed one in its numbers, with its entries too unless the numbers give
  // the entry's key and record number (EntryFromProbe).
  uintptr_t from = 0, to = std::min<uintptr_t>(entry_lines, 16);
  if (leaf.probed) {
    const uintptr_t shared = address(leaf.Shared());
    if (leaf.whole && leaf.span <= 4) from = (shared - data) / 64;
    to = std::min(from + kMostLines, lines_to(shared + leaf.SharedSize() + leaf.size() * 8));
  }
  const LeafHint fresh{address(reinterpret_cast<const char*>(&leaf)), data, static_cast<uint16_t>(entry_lines),
                       static_cast<uint16_t>(from), static_cast<uint16_t>(to - from)};
  map.hints[at.block][at.index] = fresh;
}

int IndexFile::FindLeaf(int tag, std::string_view key, uint32_t recno, bool prefix, NodePtr& leaf,
                        uint32_t& offset, FencePos* fence, bool changing) {
  if (LeafMap* map = Map(tag)) {
    const FencePos at = FindFence(tag, *map, key, recno, prefix);
    offset = at.valid() ? map->blocks[at.block].child(at.index) : roots_[static_cast<size_t>(tag + 1)];
    PrefetchLeaf(*map, at, offset, changing);
    if (Load(tag, offset, leaf) == kDone && leaf->leaf()) {
      if (fence) *fence = at;
      return kDone;
    }
    DropMap(tag);  // out of step with the tree: the tree decides
  }
  if (fence) *fence = FencePos{};
  return Descend(tag, key, recno, prefix, seek_path_, leaf, offset);
}

int IndexFile::Insert(int tag, std::string_view key, uint32_t recno) {
  // Every key of a tree has the tree's key length (a node keeps no other); another is refused
  // before anything changes.
  if (key.size() != static_cast<size_t>(tags_[static_cast<size_t>(tag)].key_length)) return kErrIndex;
  return Failed(InsertEntry(tag, key, recno));
}

int IndexFile::Remove(int tag, std::string_view key, uint32_t recno) {
  const int rc = RemoveEntry(tag, key, recno);
  return rc == kNoRecord ? rc : Failed(rc);
}

int IndexFile::Failed(int rc) {
  if (rc != kDone && changing_) failed_ = true;
  return rc;
}

int IndexFile::InsertEntry(int tag, std::string_view key, uint32_t recno) {
  Place& at = place_;  // reused: its path keeps its buffer
  struct Release {
    Place& place;
    ~Release() { place.leaf.reset(); }
  } release{at};
  FencePos fence;
  int rc = FindLeaf(tag, key, recno, false, at.leaf, at.offset, &fence, true);
  if (rc != kDone) return rc;
  const bool mapped = tag >= 0 && static_cast<size_t>(tag) < maps_.size() && maps_[static_cast<size_t>(tag)].built;
  if (!mapped) at.path = seek_path_;  // the tree's path to the leaf
  Node& leaf = *at.leaf;
  // The insert reads and moves most of the leaf's entries anyway (the search, the compression
  // of the neighbours, the move that makes room): asked for all at once, a leaf that is not in
  // the processor's caches costs about one wait instead of one per step of the search.
  if (!leaf.probed) {
    const size_t length = std::min<size_t>(leaf.size() * leaf.stride(), 4096);
    for (size_t o = 0; o < length; o += 64) __builtin_prefetch(leaf.bytes.data() + o);
  }
  at.pos = LowerIndex(leaf, leaf.size(), key, recno, false);
  if (at.pos < leaf.size() && CompareAt(leaf, at.pos, key, recno, false) == 0) return kDone;
  if ((rc = BeginChange()) != kDone) return rc;
  ++version_;
  if (ascending_.size() < roots_.size()) ascending_.resize(roots_.size(), 0);
  ascending_[static_cast<size_t>(tag + 1)] = at.pos == leaf.size() && leaf.right == kNoNode;
  // The key bytes the leaf stores change only for the new entry and the one after it.
  const int before = leaf.stored >= 0 && at.pos < leaf.size() ? StoredAt(tag, leaf, at.pos) : 0;
  leaf.Insert(at.pos, key, recno, 0);
  if (leaf.stored >= 0) {
    leaf.stored += StoredAt(tag, leaf, at.pos) - before;
    if (at.pos + 1 < leaf.size()) leaf.stored += StoredAt(tag, leaf, at.pos + 1);
    leaf.max_recno = std::max(leaf.max_recno, recno);
  }
  if (mapped) {
    // A leaf that keeps its greatest entry and fits changes nothing above it (nor its fence).
    if (at.pos + 1 < leaf.size() && Fits(tag, leaf)) {
      Cache(at.offset, at.leaf);
      MarkDirty(tag, at.offset, leaf);
      NoteLeaf(tag, fence, leaf);
      return kDone;
    }
    // Otherwise its parents change: their path, down the tree by the leaf's first entry (which
    // lies above the previous leaf's greatest and not above this leaf's old greatest).
    at.path.clear();
    if (at.offset != roots_[static_cast<size_t>(tag + 1)]) {
      NodePtr same;
      uint32_t same_offset = 0;
      rc = Descend(tag, leaf.key(0), leaf.recno(0), false, at.path, same, same_offset);
      if (rc == kDone && same_offset != at.offset) rc = kErrIndex;
      if (rc != kDone) {
        DropMap(tag);
        return rc;
      }
    }
  }
  const uint32_t right_before = leaf.right;
  rc = Update(tag, at.path, at.offset, at.leaf, at.pos);
  if (rc != kDone) {
    DropMap(tag);
    return rc;
  }
  if (mapped) {
    LeafChanged(tag, fence, leaf, right_before);
    if (leaf.right == right_before) NoteLeaf(tag, fence, leaf);  // (a split may move its fence)
  }
  return kDone;
}

int IndexFile::Unlink(int tag, const Node& node) {
  int rc = kDone;
  if (node.left != kNoNode) {
    NodePtr l;
    if ((rc = Load(tag, node.left, l)) != kDone) return rc;
    l->right = node.right;
    if ((rc = Store(tag, node.left, *l)) != kDone) return rc;
  }
  if (node.right != kNoNode) {
    NodePtr r;
    if ((rc = Load(tag, node.right, r)) != kDone) return rc;
    r->left = node.left;
    if ((rc = Store(tag, node.right, *r)) != kDone) return rc;
  }
  return kDone;
}

int IndexFile::RemoveChild(int tag, std::vector<PathStep>& path) {
  for (int guard = 0; guard <= kMaxTreeDepth + 1; ++guard) {
    PathStep step = path.back();
    path.pop_back();
    NodePtr parent;
    int rc = Load(tag, step.node, parent);
    if (rc != kDone) return rc;
    if (step.index >= parent->size()) return kErrIndex;
    parent->Erase(step.index);
    if (!parent->empty()) return Update(tag, path, step.node, parent);
    if (path.empty()) {  // the root lost its last child: it becomes an empty leaf
      parent->attributes = 3;
      parent->left = parent->right = kNoNode;
      return Store(tag, step.node, *parent);
    }
    // Unlink the emptied interior node from its level, then remove it from its parent.
    if ((rc = Unlink(tag, *parent)) != kDone) return rc;
  }
  return kErrIndex;
}

int IndexFile::RemoveEntry(int tag, std::string_view key, uint32_t recno) {
  Place at;
  int rc = Locate(tag, key, recno, at);
  if (rc != kDone) return rc;
  if (!at.exact) return kNoRecord;
  // The leaf's fence, found through the map (which must lead to the same leaf).
  LeafMap* map = tag >= 0 && static_cast<size_t>(tag) < maps_.size() && maps_[static_cast<size_t>(tag)].built
                     ? &maps_[static_cast<size_t>(tag)]
                     : nullptr;
  FencePos fence;
  if (map) {
    fence = FindFence(tag, *map, key, recno, false);
    if (!fence.valid() || map->blocks[fence.block].child(fence.index) != at.offset) {
      DropMap(tag);
      map = nullptr;
    }
  }
  if ((rc = BeginChange()) != kDone) return rc;
  ++version_;
  Node& leaf = *at.leaf;
  if (leaf.stored >= 0) {
    // The key bytes the leaf stores change only for the entry that goes and the one after it
    // (stored against its new neighbour): counted again for those alone, not for the leaf.
    int stored = leaf.stored - StoredAt(tag, leaf, at.pos);
    if (at.pos + 1 < leaf.size()) stored -= StoredAt(tag, leaf, at.pos + 1);
    const uint32_t gone = leaf.recno(at.pos);
    leaf.Erase(at.pos);
    if (at.pos < leaf.size()) stored += StoredAt(tag, leaf, at.pos);
    leaf.stored = stored;
    if (gone == leaf.max_recno) leaf.max_recno = MaxRecno(leaf, leaf.size());
  } else {
    leaf.Erase(at.pos);
  }
  if (!leaf.empty() || at.path.empty()) {
    rc = Update(tag, at.path, at.offset, at.leaf);
  } else if ((rc = Unlink(tag, leaf)) == kDone) {
    rc = RemoveChild(tag, at.path);
  }
  if (rc != kDone) {
    DropMap(tag);
    return rc;
  }
  if (map) {
    if (leaf.empty()) EraseFence(*map, fence);
    else SetFence(*map, fence, leaf);
  }
  return kDone;
}

// ---- positions -----------------------------------------------------------------------

int IndexFile::Settle(int tag, Cursor& cursor, NodePtr node, uint32_t offset, size_t index) {
  for (uint32_t guard = 0; index >= node->size(); ++guard) {
    if (node->right == kNoNode || guard > end_ / kNodeSize) {
      cursor = Cursor{};
      return kEof;
    }
    offset = node->right;
    int rc = Load(tag, offset, node);
    if (rc != kDone) return rc;
    if (!node->leaf()) return kErrIndex;
    index = 0;
  }
  cursor.node = offset;
  cursor.index = static_cast<int>(index);
  cursor.version = version_;
  if (!node->EntryFromProbe(index, cursor.key, cursor.recno)) {
    cursor.key = node->key(index);
    cursor.recno = node->recno(index);
  }
  return kDone;
}

int IndexFile::Seek(int tag, std::string_view key, Cursor& cursor) {
  NodePtr leaf;
  uint32_t offset = 0;
  FencePos fence;
  int rc = FindLeaf(tag, key, 0, true, leaf, offset, &fence);
  if (rc != kDone) return rc;
  // A leaf being changed (the end of a tag that grows) would build its search array again
  // after every change; one that stays as written builds it once.
  if (!leaf->dirty) leaf->Probe();
  NoteLeaf(tag, fence, *leaf);
  const size_t i = LowerIndex(*leaf, leaf->size(), key, 0, true);
  return Settle(tag, cursor, std::move(leaf), offset, i);
}

int IndexFile::LowerBound(int tag, std::string_view key, uint32_t recno, Cursor& cursor) {
  NodePtr leaf;
  uint32_t offset = 0;
  FencePos fence;
  int rc = FindLeaf(tag, key, recno, false, leaf, offset, &fence);
  if (rc != kDone) return rc;
  NoteLeaf(tag, fence, *leaf);
  const size_t i = LowerIndex(*leaf, leaf->size(), key, recno, false);
  return Settle(tag, cursor, std::move(leaf), offset, i);
}

int IndexFile::First(int tag, Cursor& cursor) {
  uint32_t offset = roots_[static_cast<size_t>(tag + 1)];
  for (int depth = 0; depth <= kMaxTreeDepth; ++depth) {
    NodePtr node;
    int rc = Load(tag, offset, node);
    if (rc != kDone) return rc;
    if (node->leaf()) return Settle(tag, cursor, node, offset, 0);
    if (node->empty()) return kErrIndex;
    offset = node->child(0);
  }
  return kErrIndex;
}

int IndexFile::CountEntries(int tag, uint64_t& count) {
  count = 0;
  Cursor cursor;
  int rc = First(tag, cursor);
  if (rc == kEof) return kDone;
  if (rc != kDone) return rc;
  uint32_t offset = cursor.node;
  for (uint64_t guard = 0; offset != kNoNode; ++guard) {
    if (guard > end_ / kNodeSize) return kErrIndex;  // a loop of leaves
    NodePtr node;
    if ((rc = Load(tag, offset, node)) != kDone) return rc;
    if (!node->leaf()) return kErrIndex;
    count += node->size();
    offset = node->right;
  }
  return kDone;
}

int IndexFile::Last(int tag, Cursor& cursor) {
  uint32_t offset = roots_[static_cast<size_t>(tag + 1)];
  for (int depth = 0; depth <= kMaxTreeDepth; ++depth) {
    NodePtr node;
    int rc = Load(tag, offset, node);
    if (rc != kDone) return rc;
    if (node->leaf()) {
      for (uint32_t guard = 0; node->empty(); ++guard) {
        if (node->left == kNoNode || guard > end_ / kNodeSize) {
          cursor = Cursor{};
          return kEof;
        }
        offset = node->left;
        if ((rc = Load(tag, offset, node)) != kDone) return rc;
        if (!node->leaf()) return kErrIndex;
      }
      return Settle(tag, cursor, node, offset, node->size() - 1);
    }
    if (node->empty()) return kErrIndex;
    offset = node->child(node->size() - 1);
  }
  return kErrIndex;
}

int IndexFile::Next(int tag, Cursor& cursor) {
  if (!cursor.valid()) return kEof;
  if (cursor.version != version_) {
    const std::string key = cursor.key;
    const uint32_t recno = cursor.recno;
    int rc = LowerBound(tag, key, recno, cursor);
    if (rc != kDone) return rc;
    if (cursor.key != key || cursor.recno != recno) return kDone;  // already past it
  }
  NodePtr node;
  int rc = Load(tag, cursor.node, node);
  if (rc != kDone) return rc;
  if (!node->leaf()) return kErrIndex;
  return Settle(tag, cursor, node, cursor.node, static_cast<size_t>(cursor.index) + 1);
}

int IndexFile::Prev(int tag, Cursor& cursor) {
  if (!cursor.valid()) return kBof;
  if (cursor.version != version_) {
    const std::string key = cursor.key;
    const uint32_t recno = cursor.recno;
    int rc = LowerBound(tag, key, recno, cursor);
    if (rc == kEof) return Last(tag, cursor) == kDone ? kDone : kBof;
    if (rc != kDone) return rc;
  }
  NodePtr node;
  int rc = Load(tag, cursor.node, node);
  if (rc != kDone) return rc;
  uint32_t offset = cursor.node;
  size_t index = static_cast<size_t>(cursor.index);
  for (uint32_t guard = 0; index == 0; ++guard) {
    if (node->left == kNoNode || guard > end_ / kNodeSize) return kBof;
    offset = node->left;
    if ((rc = Load(tag, offset, node)) != kDone) return rc;
    if (!node->leaf()) return kErrIndex;
    index = node->size();
  }
  return Settle(tag, cursor, node, offset, index - 1);
}

int IndexFile::Contains(int tag, std::string_view key, bool& found) {
  // A key above the tag's greatest entry (the last fence: keys that arrive in order) is not
  // there; no leaf need be read to say so.
  if (LeafMap* map = Map(tag); map && !map->blocks.empty()) {
    const Node& last = map->blocks.back();
    if (CompareAt(last, last.size() - 1, key, 0, true) < 0) {
      found = false;
      return kDone;
    }
  }
  Cursor c;
  int rc = Seek(tag, key, c);
  found = rc == kDone && c.key == key;
  return rc == kEof ? kDone : rc;
}

int IndexFile::Walk(int tag, std::vector<IndexEntry>& out) {
  out.clear();
  Cursor c;
  int rc = First(tag, c);
  const uint64_t limit = static_cast<uint64_t>(end_ / kNodeSize) * 512;
  while (rc == kDone) {
    if (!out.empty() && CompareEntry(out.back().key, out.back().recno, c.key, c.recno, false) >= 0) return kErrIndex;
    out.push_back(IndexEntry{c.key, c.recno, 0});
    if (out.size() > limit) return kErrIndex;
    rc = Next(tag, c);
  }
  return rc == kEof ? kDone : rc;
}

// ---- full rebuild --------------------------------------------------------------------

int IndexFile::Build(std::vector<std::vector<IndexEntry>>& entries) {
  if (entries.size() != tags_.size()) return kErrIndex;
  ClearCache();
  ++version_;
  // The mark goes first: a crash while the file is rewritten leaves a file that says so. A
  // rebuild starts over, so an earlier failed change no longer counts.
  changing_ = true;
  failed_ = false;
  const int rc = Failed(BuildTrees(entries));
  return rc != kDone ? rc : EndChange();
}

int IndexFile::BuildTrees(std::vector<std::vector<IndexEntry>>& entries) {
  if (!file_.Truncate(0)) return kErrWrite;
  end_ = kHeaderSize;
  const uint32_t dir_root = Allocate();
  int rc = WriteHeader(0, DirectorySpec(), dir_root, true);
  if (rc != kDone) return rc;
  roots_.assign(tags_.size() + 1, 0);
  roots_[0] = dir_root;
  headers_.assign(tags_.size(), 0);
  auto write_node = [&](int tag, uint32_t offset, Node& node) { return Store(tag, offset, node); };

  for (size_t t = 0; t < tags_.size(); ++t) {
    const int tag = static_cast<int>(t);
    headers_[t] = end_;
    end_ += kHeaderSize;
    auto& list = entries[t];
    // Leaves, each filled as far as it fits.
    std::vector<IndexEntry> level;  // (greatest key, recno, node) of the level just written
    std::vector<std::pair<uint32_t, Node>> nodes;
    const uint32_t width = static_cast<uint32_t>(tags_[t].key_length);
    Node current;
    current.attributes = 2;
    current.width = width;
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].key.size() != width) return kErrIndex;
      current.Append(list[i].key, list[i].recno, 0);
      const size_t last = current.size() - 1;
      if (current.stored >= 0) {
        current.stored += StoredAt(tag, current, last);
        current.max_recno = std::max(current.max_recno, current.recno(last));
      }
      if (current.size() > 1 && !Fits(tag, current)) {
        Node next;
        next.attributes = 2;
        current.MoveTail(last, next);
        current.stored = -1;
        nodes.emplace_back(Allocate(), std::move(current));
        current = std::move(next);
      }
    }
    list.clear();
    if (!current.empty() || nodes.empty()) nodes.emplace_back(Allocate(), std::move(current));
    while (true) {
      level.clear();
      for (size_t i = 0; i < nodes.size(); ++i) {
        Node& node = nodes[i].second;
        node.left = i > 0 ? nodes[i - 1].first : kNoNode;
        node.right = i + 1 < nodes.size() ? nodes[i + 1].first : kNoNode;
        if (nodes.size() == 1) node.attributes = static_cast<uint16_t>(node.attributes | 1);
        if ((rc = write_node(tag, nodes[i].first, node)) != kDone) return rc;
        if (!node.empty())
          level.push_back(IndexEntry{std::string(node.key(node.size() - 1)), node.recno(node.size() - 1), nodes[i].first});
      }
      if (nodes.size() == 1) {
        roots_[t + 1] = nodes[0].first;
        break;
      }
      const size_t per_node = (kNodeSize - kInteriorHeader) / static_cast<size_t>(tags_[t].key_length + 8);
      nodes.clear();
      for (size_t i = 0; i < level.size(); i += per_node) {
        Node interior;
        interior.attributes = 0;
        const size_t end = std::min(level.size(), i + per_node);
        interior.width = width;
        for (size_t j = i; j < end; ++j) interior.Append(level[j].key, level[j].recno, level[j].child);
        nodes.emplace_back(Allocate(), std::move(interior));
      }
    }
    if ((rc = WriteHeader(headers_[t], tags_[t], roots_[t + 1], false)) != kDone) return rc;
  }
  // The directory: tag names in order, each pointing at its tag's header.
  std::vector<IndexEntry> names;
  for (size_t t = 0; t < tags_.size(); ++t) {
    std::string name = tags_[t].name;
    name.resize(10, ' ');
    names.push_back(IndexEntry{name, headers_[t], 0});
  }
  std::sort(names.begin(), names.end(), [](const IndexEntry& a, const IndexEntry& b) { return a.key < b.key; });
  Node dir;
  dir.attributes = 3;
  dir.width = static_cast<uint32_t>(DirectorySpec().key_length);
  for (const IndexEntry& e : names) dir.Append(e.key, e.recno, 0);
  return Store(kDirectory, dir_root, dir);
}

}  // namespace mv::xbase
