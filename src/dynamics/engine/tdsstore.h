#pragma once
// Growth of the simulation core's entry stores (internal to the engine).

#include <algorithm>

#include "core/status.h"
#include "core/table.h"
#include "numerics/lu_array1.h"

namespace kelvora::tdsdetail {

using numerics::Array1;

// Unchecked 1-based view of a table for the kernels' inner loops.
template <class T>
Array1<T> v1(Table<T>& t) {
  return numerics::ONE_BASED(t);
}
template <class T>
Array1<const T> v1(const Table<T>& t) {
  return numerics::ONE_BASED(t);
}

// Records the first store failure of the run; later ones keep the first.
void store_failed(int code, const char* array);

// Room for record `pos` of t, doubling the capacity; false (status 9000 in
// the core, naming `array`) when memory runs out.
template <class T>
bool grow_for(Table<T>& t, int pos, const char* array) {
  if (pos <= t.capacity()) return true;
  if (t.grow_to(std::max(pos, 2 * t.capacity()))) return true;
  store_failed(status::ALLOC_FAILED, array);
  return false;
}

}  // namespace kelvora::tdsdetail

namespace kelvora::tdsdetail {

// Method coefficients of order q at step h (the integrator's table).
void set_method_coeffs(int q, double h);

}  // namespace kelvora::tdsdetail
