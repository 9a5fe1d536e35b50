/*
 * Stores, reads and loads the dated fundamental values of securities, and keeps the process-wide
 * caches that map fundamental idents to names and back. Records are packed into 16 little-endian
 * bytes by byte shifts, so the file bytes do not depend on host byte order. AddFundamentalValue
 * resolves each name through the caller's table, then the caches, then the installed name store,
 * and collects records. WriteFundamentalFile then replaces a file with them by renaming a
 * temporary over it. LoadFundamentalFileAt reads a file back, keeps only cached fundamentals and
 * builds one LinkList per ident in a FundamentalSeries, which FreeHashTableOfLists later frees.
 */
#include "core/Fundamentals.h"
#include "core/Strings.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/EventSink.h"
#include "core/Files.h"
#include "core/InstalledFunction.h"
#include "core/LookupCache.h"
#include "core/Numbers.h"

namespace mv {

namespace {

// Low byte first: 0x01020304 is written as bytes 04 03 02 01 on any host.
void PutLe32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint32_t GetLe32(const unsigned char* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}
void PutLe64(unsigned char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint64_t GetLe64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

// The two name caches and their one mutex.
struct FundamentalNameCaches {
  std::mutex mutex;
  HashTable<Etype> names;   // ident -> name
  HashTable<Etype> idents;  // upper-cased name -> ident
  ~FundamentalNameCaches() {
    names.HashTableClear();
    idents.HashTableClear();
  }
};

// A function-local static, built on first use, so every caller gets the same caches and mutex.
FundamentalNameCaches& NameCaches() {
  static FundamentalNameCaches caches;
  return caches;
}

// The caller already holds the caches' mutex. The name is stored with its terminator so
// GetFundamentalName can read it as C text, and the reverse key is upper-cased so ident lookups
// ignore case.
void AddNameHeld(FundamentalNameCaches& caches, int32_t ident, std::string_view name) {
  const std::string text(name);
  CacheInsertHeld(caches.names, DecimalText(ident), text.c_str(), text.size() + 1);
  CacheInsertHeld(caches.idents, ToUpperAscii(name), &ident, sizeof ident);
}

InstalledFunction<FundamentalNameStore>& NameStore() {
  static InstalledFunction<FundamentalNameStore> store;
  return store;
}

}  // namespace

void EncodeFundamentalRecord(const FundamentalRecord& record, unsigned char* bytes) {
  PutLe32(bytes, static_cast<uint32_t>(record.date));
  PutLe32(bytes + 4, static_cast<uint32_t>(record.fundIdent));
  uint64_t bits;
  // The double's bits are copied, not converted, so the stored value reads back bit for bit.
  std::memcpy(&bits, &record.value, sizeof bits);
  PutLe64(bytes + 8, bits);
}

FundamentalRecord DecodeFundamentalRecord(const unsigned char* bytes) {
  FundamentalRecord record;
  record.date = static_cast<int32_t>(GetLe32(bytes));
  record.fundIdent = static_cast<int32_t>(GetLe32(bytes + 4));
  const uint64_t bits = GetLe64(bytes + 8);
  std::memcpy(&record.value, &bits, sizeof bits);
  return record;
}

std::string FundamentalFilePath(const std::string& securitiesFolder, int32_t symIdent) {
  return securitiesFolder + "fund/" + DecimalText(symIdent) + ".fdm";
}

std::vector<FundamentalRecord> ReadFundamentalRecords(const std::string& path) {
  std::vector<FundamentalRecord> records;
  FilePtr file = OpenFileShared(path, "rb", ShareMode::DenyWrite);
  if (!file) return records;
  unsigned char header[kFundamentalHeaderBytes];
  // A file shorter than the 100-byte header yields no records; the header's bytes are never
  // examined.
  if (std::fread(header, 1, sizeof header, file.get()) != sizeof header) return records;
  unsigned char bytes[kFundamentalRecordBytes];
  // A trailing partial record ends the loop and is dropped: a 140-byte file gives (140 - 100) / 16
  // = 2 records, and its last 8 bytes are ignored.
  while (std::fread(bytes, 1, sizeof bytes, file.get()) == sizeof bytes) {
    records.push_back(DecodeFundamentalRecord(bytes));
  }
  return records;
}

int WriteFundamentalFile(const std::string& path, const FundamentalRecord* records, size_t count) {
  if (count == 0) {
    // A file that is already absent (ENOENT) counts as deleted.
    if (std::remove(path.c_str()) != 0 && errno != ENOENT) return 1;
    return 0;
  }
  const size_t slash = path.rfind('/');
  // Splits at the last '/': "a/fund/7.fdm" gives folder "a/fund/" and name "7.fdm"; a path without
  // '/' has an empty folder.
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // A folder that cannot be made fails the first file written into it, which reports it.
  if (!folder.empty() && !PathExists(folder)) (void)CreateFolderPath(folder);

  std::string tempPath;
  FilePtr file = OpenNumberedTempFile(folder, name + "~", ".tmp", &tempPath);
  if (!file) return 1;
  // The buffer starts as all blanks, which forms the 100-byte header; records overwrite it from
  // offset 100 on, the third at 100 + 16 * 2 = 132.
  std::vector<unsigned char> bytes(kFundamentalHeaderBytes + kFundamentalRecordBytes * count, ' ');
  for (size_t i = 0; i < count; ++i) {
    EncodeFundamentalRecord(records[i], bytes.data() + kFundamentalHeaderBytes + kFundamentalRecordBytes * i);
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  // fflush stands before the && so it runs even after a short write; fsync then forces the bytes
  // to disk before the rename can expose them under the real name.
  ok = std::fflush(file.get()) == 0 && ok;
  ok = ok && ::fsync(fileno(file.get())) == 0;
  // Renamed while the temporary is still held, so no other writer reuses its name meanwhile.
  ok = ok && std::rename(tempPath.c_str(), path.c_str()) == 0;
  // On any failure the temporary is removed and the file at path is left as it was.
  if (!ok) std::remove(tempPath.c_str());
  file.reset();
  return ok ? 0 : 1;
}

// ---- Name caches ----

void ClearFundamentalNames() {
  FundamentalNamesHold hold;
  hold.Clear();
}

int CacheFundamentalName(int32_t ident, std::string_view name) {
  FundamentalNamesHold hold;
  hold.Add(ident, name);
  return 0;
}

int GetFundamentalName(int32_t ident, std::string& name) {
  FundamentalNameCaches& caches = NameCaches();
  std::lock_guard<std::mutex> lock(caches.mutex);
  // Name-cache keys are idents in decimal text: ident 42 is looked up as "42".
  const void* payload = CacheFindHeld(caches.names, DecimalText(ident));
  name = payload ? static_cast<const char*>(payload) : "";
  return payload ? 0 : 1;
}

int GetFundamentalIdent(std::string_view name, int32_t& ident) {
  FundamentalNameCaches& caches = NameCaches();
  std::lock_guard<std::mutex> lock(caches.mutex);
  const void* payload = CacheFindHeld(caches.idents, ToUpperAscii(name));
  ident = 0;
  // When the name is absent, ident stays 0 and 1 is returned.
  if (payload) std::memcpy(&ident, payload, sizeof ident);
  return payload ? 0 : 1;
}

// The constructor locks and the destructor unlocks. std::mutex is not recursive, so calling the
// cache functions that lock while a hold is alive on the same thread deadlocks.
FundamentalNamesHold::FundamentalNamesHold() { NameCaches().mutex.lock(); }
FundamentalNamesHold::~FundamentalNamesHold() { NameCaches().mutex.unlock(); }

void FundamentalNamesHold::Clear() {
  NameCaches().names.HashTableClear();
  NameCaches().idents.HashTableClear();
}

void FundamentalNamesHold::Add(int32_t ident, std::string_view name) { AddNameHeld(NameCaches(), ident, name); }

// ---- Gathering values ----

FundamentalNameStore SetFundamentalNameStore(FundamentalNameStore store) { return NameStore().Swap(std::move(store)); }

int AddFundamentalValue(int32_t date, std::string_view name, double value, HashTable<Etype>& names,
                        std::vector<FundamentalRecord>& records) {
  const std::string upper = ToUpperAscii(name);
  int32_t ident = 0;
  HashCell<Etype>* cell = names.HashTableFind(upper.c_str());
  // The caller's own table is tried first, which needs no mutex, so a name repeated within one
  // import is resolved there.
  if (names.HashTableWasFound()) {
    std::memcpy(&ident, cell->payload, sizeof ident);
  } else if (GetFundamentalIdent(upper, ident) == 0) {
    // Named before (by another import): storing it again would break the table's unique name.
    CacheInsertHeld(names, upper, &ident, sizeof ident);
  } else {
    const FundamentalNameStore store = NameStore().Get();
    // The store takes the database lock itself; no cache mutex is held here.
    if (!store || store(name, ident) != 0) {
      LogEvent(3, "Error storing fundamental name: " + upper);
      return 1;
    }
    // CacheFundamentalName takes the mutex itself, only after the store has returned.
    CacheFundamentalName(ident, name);
    CacheInsertHeld(names, upper, &ident, sizeof ident);
  }
  records.push_back(FundamentalRecord{date, ident, value});
  return 0;
}

// ---- Loading a security ----

int LoadFundamentalFileAt(FundamentalSeries& series, const std::string& path) {
  std::vector<FundamentalRecord> records = ReadFundamentalRecords(path);
  if (records.empty()) return 0;

  // Ordered by the text of date and ident: eight-digit dates put the dates in order, and within
  // a date the idents go by their digits (12 before 5).
  struct Keyed {
    std::string text;
    FundamentalRecord record;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(records.size());
  // The key is the two decimal texts joined and compared as text. stable_sort keeps file order
  // among records with the same date and ident.
  for (const FundamentalRecord& r : records) keyed.push_back({DecimalText(r.date) + DecimalText(r.fundIdent), r});
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.text < b.text; });

  FundamentalNameCaches& caches = NameCaches();
  for (const Keyed& k : keyed) {
    const std::string identKey = DecimalText(k.record.fundIdent);
    {
      // The mutex is held only around the lookup; list building happens outside it.
      std::lock_guard<std::mutex> lock(caches.mutex);
      // Records of fundamentals missing from the name cache are skipped, so the caches must be
      // filled before a security is loaded.
      if (!CacheFindHeld(caches.names, identKey)) continue;
    }
    const FundamentalValue node{k.record.date, k.record.value};
    // Values are appended in sorted-key order, so with eight-digit dates each list runs in
    // ascending date order.
    if (LinkList* list = FindFundamentalList(series, k.record.fundIdent)) {
      // Fails only when out of memory, which the program does not survive anyway.
      (void)LinkListAppend(*list, &node, sizeof node);
      continue;
    }
    // First value of a fundamental: a new list compared on its leading int32 date. The list
    // pointer itself becomes the entry's payload, and the series entry owns the list.
    auto* list = new LinkList;
    list->compareMode = LINKLIST_COMPARE_INT32;
    // Fails only when out of memory, which the program does not survive anyway.
    (void)LinkListInsertSorted(*list, &node, sizeof node, sizeof node.date, 1);
    Etype e;
    EtypeSetKey(e, identKey.c_str());
    EtypeSetPayload(e, &list, sizeof list);
    // If the key or payload copy failed or the insert was refused, everything just made is freed.
    // The next record of that fundamental then starts a new list again.
    if (!e.key || !e.payload || !series.HashTableInsert(e)) {
      EtypeFreeKey(e);
      EtypeFreePayload(e);
      LinkListClear(*list);
      delete list;
    }
  }
  return 0;
}

int LoadFundamentalFile(FundamentalSeries& series, const std::string& securitiesFolder, int32_t symIdent) {
  return LoadFundamentalFileAt(series, FundamentalFilePath(securitiesFolder, symIdent));
}

LinkList* FindFundamentalList(FundamentalSeries& series, int32_t fundIdent) {
  const std::string key = DecimalText(fundIdent);
  HashCell<Etype>* cell = series.HashTableFind(key.c_str());
  if (!series.HashTableWasFound()) return nullptr;
  LinkList* list = nullptr;
  // The payload holds the LinkList pointer itself, copied out with memcpy.
  std::memcpy(&list, cell->payload, sizeof list);
  return list;
}

int FreeHashTableOfLists(HashTable<Etype>& table, std::source_location where) {
  int32_t position = 0, end = 0;
  for (;;) {
    HashCell<Etype>* cell = table.HashTableNext(position, end);
    // The walk ends when end is set; the cell returned with it is not used.
    if (end) break;
    LinkList* list = nullptr;
    // Each list is emptied and deleted before HashTableClear frees the keys and payload blocks; a
    // null payload is skipped.
    if (cell->payload) std::memcpy(&list, cell->payload, sizeof list);
    if (list) {
      LinkListClear(*list);
      delete list;
    }
  }
  table.HashTableClear(where);
  return 0;
}

}  // namespace mv
