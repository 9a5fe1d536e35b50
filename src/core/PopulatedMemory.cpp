#include "core/PopulatedMemory.h"

#include <sys/mman.h>

#include <utility>

namespace mv {

PopulatedMemory::PopulatedMemory(size_t bytes) {
  if (bytes == 0) return;
  // Anonymous pages come zeroed; MAP_POPULATE maps them all in one call.
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (p == MAP_FAILED) return;
  data_ = p;
  size_ = bytes;
}

PopulatedMemory::~PopulatedMemory() {
  if (data_) ::munmap(data_, size_);
}

PopulatedMemory::PopulatedMemory(PopulatedMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

PopulatedMemory& PopulatedMemory::operator=(PopulatedMemory&& other) noexcept {
  if (this != &other) {
    if (data_) ::munmap(data_, size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

}  // namespace mv
