/*
 * Out-of-line helpers of the keyed store: copying and freeing entry keys and payloads, key
 * comparison, the text hash and the prime sizes the table grows through. Tracked copies come from
 * AllocTracked and go back through FreeTracked, plain ones through strdup and free.
 */
#include "core/HashTable.h"

#include <cstdlib>
#include <cstring>

namespace mv {
namespace {

// A null text is copied as empty text. A failed allocation gives null, which callers see as a null
// e.key.
char* CopyText(const char* text, std::source_location where) {
  const char* t = text ? text : "";
  size_t n = std::strlen(t) + 1;
  char* copy = static_cast<char*>(AllocTracked(n, where));
  if (copy) std::memcpy(copy, t, n);
  return copy;
}

}  // namespace

void EtypeSetKey(Etype& e, const char* text, std::source_location where) { e.key = CopyText(text, where); }

void EtypeSetKeyLower(Etype& e, const char* text, std::source_location where) {
  EtypeSetKey(e, text, where);
  for (char* c = e.key; c && *c; ++c) *c = ToLowerAscii(*c);
}

// Untracked: release it with EtypeFreeKeyPlain, not EtypeFreeKey.
void EtypeSetKeyPlain(Etype& e, const char* text) { e.key = strdup(text ? text : ""); }

void EtypeSetPayload(Etype& e, const void* block, size_t size, std::source_location where) {
  e.payload = AllocTracked(size, where);
  if (e.payload && size) std::memcpy(e.payload, block, size);
}

void EtypeFreeKey(Etype& e, std::source_location where) {
  FreeTracked(e.key, where);
  e.key = nullptr;
}

void EtypeFreePayload(Etype& e, std::source_location where) {
  FreeTracked(e.payload, where);
  e.payload = nullptr;
}

void EtypeFreeKeyPlain(Etype& e) {
  std::free(e.key);
  e.key = nullptr;
}

int EtypeKeysDiffer(const char* a, const char* b) {
  if (!a || !b) return 1;
  return std::strcmp(a, b) != 0;
}

int EtypeKeysDiffer(const Etype& a, const Etype& b) { return EtypeKeysDiffer(a.key, b.key); }

uint32_t HashKeyText(const char* text, int32_t tableSize) {
  // Each byte counts as a signed 8-bit value whatever the signedness of char; the sum wraps in
  // 32 bits (done unsigned, which gives the same bits without overflow).
  uint32_t h = 0;
  for (const char* p = text; p && *p; ++p) {
    // For "AB" in 11 cells: h = 65, then 65 * 37 + 66 = 2471, and the home cell is 2471 % 11 = 7.
    h = h * 37u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*p)));
  }
  return tableSize > 0 ? h % static_cast<uint32_t>(tableSize) : 0;
}

int32_t NextPrime(int32_t n) {
  // Trial division by odd divisors while d * d <= n, with d in 64 bits so the square cannot
  // overflow. 22 becomes 23, and 3 * 3 > 23 ends the check, so 23 is returned.
  if (n % 2 == 0) ++n;
  for (;; n += 2) {
    bool prime = true;
    for (int64_t d = 3; d * d <= n; d += 2) {
      if (n % d == 0) {
        prime = false;
        break;
      }
    }
    if (prime) return n;
  }
}

}  // namespace mv
