#pragma once
// One-based view of a caller array, so that the sparse LU code can use the
// positions of its layouts (1 = first word) without pointer offsets.

#include <type_traits>

#include "core/table.h"

namespace kelvora::numerics {

template <class T>
struct Array1 {
  T* p = nullptr;  // position 1; null for an empty array
  T& operator()(long i) const { return p[i - 1]; }
  T& operator[](long i) const { return p[i - 1]; }
  // View whose position 1 is position k of this one.
  Array1 from(long k) const { return Array1{p + (k - 1)}; }
  T* ptr(long i) const { return p + (i - 1); }
  operator Array1<const T>() const
    requires(!std::is_const_v<T>)
  {
    return Array1<const T>{p};
  }
};

// The records of a table by their own numbers.
template <class T>
Array1<T> ONE_BASED(Table<T>& t) {
  return Array1<T>{t.begin()};
}
template <class T>
Array1<const T> ONE_BASED(const Table<T>& t) {
  return Array1<const T>{t.begin()};
}

}  // namespace kelvora::numerics
