#include "core/PopulatedMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <utility>

namespace mv {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// `bytes` (a whole number of huge pages) mapped at a huge page boundary, asked for as huge pages
// and populated; null when the region cannot be mapped. Where huge pages are not to be had, or
// the populating call is unknown, the pages are ordinary ones, mapped as they are touched.
void* MapHugePages(size_t bytes) {
  // Mapped one huge page larger, then cut to the boundary.
  void* p = ::mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(p);
  const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t{kHugePage - 1};
  if (aligned > start) ::munmap(p, aligned - start);
  const uintptr_t end = aligned + bytes;
  if (start + bytes + kHugePage > end) ::munmap(reinterpret_cast<void*>(end), start + bytes + kHugePage - end);
  void* data = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  ::madvise(data, bytes, MADV_HUGEPAGE);
#endif
  ::madvise(data, bytes, MADV_POPULATE_WRITE);
  return data;
}

}  // namespace

PopulatedMemory::PopulatedMemory(size_t bytes) {
  if (bytes == 0) return;
  if (bytes >= kHugePage && bytes <= SIZE_MAX - 2 * kHugePage) {
    const size_t whole = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    if (void* p = MapHugePages(whole)) {
      data_ = p;
      size_ = bytes;
      mapped_ = whole;
      return;
    }
  }
  // Anonymous pages come zeroed; MAP_POPULATE maps them all in one call.
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (p == MAP_FAILED) return;
  data_ = p;
  size_ = bytes;
  mapped_ = bytes;
}

PopulatedMemory::~PopulatedMemory() {
  if (data_) ::munmap(data_, mapped_);
}

PopulatedMemory::PopulatedMemory(PopulatedMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

PopulatedMemory& PopulatedMemory::operator=(PopulatedMemory&& other) noexcept {
  if (this != &other) {
    if (data_) ::munmap(data_, mapped_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

}  // namespace mv
