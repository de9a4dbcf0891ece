#pragma once
// An allocator for the work arrays of the solvers that takes their storage
// as the large tables take theirs (TABLE_STORAGE_ZEROED): from shared huge
// pages from 32 KB up, so that the first solution of a large case does not
// fault its work arrays in 4 KB at a time.

#include <cstddef>
#include <new>

#include "core/table_fill.h"

namespace kelvora {

template <class T>
struct PooledAllocator {
  static_assert(alignof(T) <= kTableStorageAlignMost);
  using value_type = T;
  PooledAllocator() = default;
  template <class U>
  PooledAllocator(const PooledAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
    void* p = TABLE_STORAGE_ZEROED(n * sizeof(T), alignof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept { TABLE_STORAGE_RELEASE(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const PooledAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace kelvora
