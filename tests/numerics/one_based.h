#pragma once
// Test vectors that keep an unused word 0, so that element k is position k,
// handed to the one-based kernels.

#include <vector>

#include "numerics/lu_array1.h"

namespace kelvora {

template <class T>
numerics::Array1<T> at1(std::vector<T>& v) {
  return numerics::Array1<T>{v.data() + 1};
}
template <class T>
numerics::Array1<const T> at1(const std::vector<T>& v) {
  return numerics::Array1<const T>{v.data() + 1};
}

}  // namespace kelvora
