// Large zeroed work memory whose pages are all mapped at once when it is made. Touching fresh
// pages one at a time costs a trap each, and on a virtual machine a trap can take tens of
// microseconds; a mapping made with its pages in place costs a small part of that per page.
// For buffers of many megabytes that a job fills and drops again. Memory of 2 MB or more is
// mapped in huge pages where the system lets a program ask for them: one trap per 2 MB instead
// of one per page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace mv {

class PopulatedMemory {
 public:
  PopulatedMemory() = default;
  // `bytes` zeroed bytes, page aligned; empty when they cannot be had (or for 0).
  explicit PopulatedMemory(size_t bytes);
  ~PopulatedMemory();
  PopulatedMemory(PopulatedMemory&& other) noexcept;
  PopulatedMemory& operator=(PopulatedMemory&& other) noexcept;
  PopulatedMemory(const PopulatedMemory&) = delete;
  PopulatedMemory& operator=(const PopulatedMemory&) = delete;

  explicit operator bool() const { return data_ != nullptr; }
  void* Data() const { return data_; }
  size_t Size() const { return size_; }

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
  size_t mapped_ = 0;  // the bytes of the mapping: `size_` rounded up to whole pages or huge pages
};

// `count` value-initialised objects of T in populated memory, or on the heap when that cannot
// be had. T must be trivially destructible: the objects end with the memory.
template <class T>
class PopulatedArray {
  static_assert(std::is_trivially_destructible_v<T>);

 public:
  PopulatedArray() = default;
  explicit PopulatedArray(size_t count)
      : block_(count <= SIZE_MAX / sizeof(T) ? count * sizeof(T) : 0), size_(count) {
    if (block_) {
      data_ = std::uninitialized_value_construct_n(static_cast<T*>(block_.Data()), count) - count;
    } else {
      heap_.resize(count);
      data_ = heap_.data();
    }
  }

  T* Data() const { return data_; }
  size_t Size() const { return size_; }
  T& operator[](size_t i) const { return data_[i]; }

 private:
  PopulatedMemory block_;
  std::vector<T> heap_;
  T* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace mv
