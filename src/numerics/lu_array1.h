#pragma once
// One-based view of a caller array, so that the sparse LU code can use the
// positions of its layouts (1 = first word) without pointer offsets.

namespace kelvora::numerics {

template <class T>
struct Array1 {
  T* p = nullptr;
  T& operator()(long i) const { return p[i - 1]; }
  // View whose position 1 is position k of this one.
  Array1 from(long k) const { return Array1{p + (k - 1)}; }
  T* ptr(long i) const { return p + (i - 1); }
};

}  // namespace kelvora::numerics
