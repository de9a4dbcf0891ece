// Network block LU: ordering, assembly in pivot order, and the factorisation
// and solves of the shared block LU on the store's own arrays: a full
// factorisation finds the fill pattern, a refactorisation repeats only the
// arithmetic on it; the scalar twin works on the susceptances.
//
// The assembly holds a row densely in WORK11..WORK22 by pivot column, its
// columns chained in ascending order through IW (end mark n + 1).

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "core/status.h"
#include "numerics/netmatrix.h"
#include "numerics/block_lu.h"
#include "numerics/order.h"

namespace kelvora {
namespace {

using numerics::Array1;

// Unchecked 1-based views for the kernels.
template <class T>
Array1<T> v1(Table<T>& t) {
  return numerics::ONE_BASED(t);
}
template <class T>
Array1<const T> v1(const Table<T>& t) {
  return numerics::ONE_BASED(t);
}

// Entries in the row lists of the store.
int stored_entries() {
  const auto& s = TDS_NET;
  int count = 0;
  for (int i = 1; i <= s.n; ++i)
    for (int e = s.POINT[i]; e != 0; e = s.LINK[e]) ++count;
  return count;
}

// Room for `positions` positions of the ordered matrix.
bool ordered_reserve(int positions) {
  auto& s = TDS_NET;
  if (positions <= s.COLY.capacity()) return true;
  const int cap = std::max(positions, 2 * s.COLY.capacity());
  if (s.COLY.grow_to(cap) && s.Y11.grow_to(cap) && s.Y12.grow_to(cap) && s.Y21.grow_to(cap) && s.Y22.grow_to(cap))
    return true;
  s.store_status = status::ALLOC_FAILED;
  return false;
}

// Assembly of the ordered matrix; blocks false keeps the susceptances only.
void build_ordered(bool blocks) {
  auto& s = TDS_NET;
  const int n = s.n;
  // Without an ordering there is no pivot order to assemble in.
  if (n < 1 || !s.order_ready) return;
  s.assembled = 0;
  if (!ordered_reserve(n + stored_entries())) return;
  Array1<int> iw = v1(s.IW);
  Array1<double> w11 = v1(s.WORK11);
  Array1<double> w12 = v1(s.WORK12);
  Array1<double> w21 = v1(s.WORK21);
  Array1<double> w22 = v1(s.WORK22);
  int pos = 1;
  s.POINTY[1] = 1;
  for (int i = 1; i <= n; ++i) {
    const int p = s.PERM[i];
    if (blocks) {
      w11[i] = s.GMD[p] + s.GG1[p];
      w12[i] = s.BB1[p] - s.BMD[p];
      w21[i] = s.BMD[p] + s.BB2[p];
      w22[i] = s.GMD[p] + s.GG2[p];
    } else {
      w11[i] = s.BMD[p];
    }
    int head = i;
    iw[i] = n + 1;
    for (int e = s.POINT[p]; e != 0; e = s.LINK[e]) {
      const int c = s.INVP[s.COL[e]];
      if (blocks) {
        w11[c] = s.GOD[e];
        w12[c] = -s.BOD[e];
        w21[c] = s.BOD[e];
        w22[c] = s.GOD[e];
      } else {
        w11[c] = s.BOD[e];
      }
      if (c < head) {
        iw[c] = head;
        head = c;
      } else {
        int k = head;
        while (iw[k] < c) k = iw[k];
        iw[c] = iw[k];
        iw[k] = c;
      }
    }
    for (int c = head; c <= n; c = iw[c]) {
      s.COLY[pos] = c;
      s.Y11[pos] = w11[c];
      w11[c] = 0.0;
      if (blocks) {
        s.Y12[pos] = w12[c];
        s.Y21[pos] = w21[c];
        s.Y22[pos] = w22[c];
        w12[c] = w21[c] = w22[c] = 0.0;
      }
      ++pos;
    }
    s.POINTY[i + 1] = pos;
  }
  s.assembled = blocks ? 1 : 2;
}

numerics::BlockLuArrays factor_arrays() {
  auto& s = TDS_NET;
  return numerics::BlockLuArrays{s.POINTYL, s.POINTYU, s.COLYLU, s.YLU, s.IW};
}

// Loads the ordered matrix into the factor pattern (blocks, or the
// susceptances only).
void load_ordered(bool blocks) {
  auto& s = TDS_NET;
  numerics::BLOCK_LU_LOAD_SORTED(factor_arrays(), s.n, v1(s.POINTY), v1(s.COLY), v1(s.Y11),
                                 blocks ? v1(s.Y12) : Array1<double>{}, blocks ? v1(s.Y21) : Array1<double>{},
                                 blocks ? v1(s.Y22) : Array1<double>{});
}

// Fill pattern of the ordered matrix and its values in it; false when the
// factor could not be stored.
bool analyse_and_load(bool blocks) {
  auto& s = TDS_NET;
  if (numerics::BLOCK_LU_SYMBOLIC(factor_arrays(), s.n, v1(s.POINTY), v1(s.COLY), blocks) != status::OK) {
    s.store_status = status::ALLOC_FAILED;
    return false;
  }
  load_ordered(blocks);
  return true;
}

}  // namespace

void TDS_NET_SYMBOLIC(int& status) {
  auto& s = TDS_NET;
  status = s.store_status == status::ALLOC_FAILED ? s.store_status : status::OK;
  if (status != status::OK || s.n < 1) return;
  const int n = s.n;
  // The ordering sees the union of the pattern and its transpose: builders
  // add (p, q) and (q, p) together, but a one-sided position must not make
  // the graph unsymmetric.
  std::vector<std::vector<int>> rows;
  try {
    rows.resize(static_cast<std::size_t>(n) + 1);
    for (int i = 1; i <= n; ++i)
      for (int e = s.POINT[i]; e != 0; e = s.LINK[e]) {
        rows[i].push_back(s.COL[e]);
        rows[s.COL[e]].push_back(i);
      }
  } catch (const std::bad_alloc&) {
    status = status::ALLOC_FAILED;
    return;
  }
  int words = 0;
  for (int i = 1; i <= n; ++i) {
    auto& r = rows[i];
    std::sort(r.begin(), r.end());
    r.erase(std::unique(r.begin(), r.end()), r.end());
    words += static_cast<int>(r.size());
  }
  if (!ordered_reserve(std::max(words, n + stored_entries()))) {
    status = status::ALLOC_FAILED;
    return;
  }
  int pos = 1;
  s.POINTY[1] = 1;
  for (int i = 1; i <= n; ++i) {
    for (int c : rows[i]) s.COLY[pos++] = c;
    s.POINTY[i + 1] = pos;
  }
  s.order_ready = false;
  s.assembled = 0;
  s.factor_kind = 0;
  numerics::ORDER_QMD(n, 2 * s.m, s.POINTY, s.COLY, s.PERM, s.INVP, status);
  s.order_ready = status == status::OK;
}

void TDS_NET_BUILD_BLOCKS() { build_ordered(true); }

void TDS_NET_BUILD_SUSCEPTANCE() { build_ordered(false); }

void TDS_NET_ADD_BLOCK(int row_bus, int col_bus, double y11, double y12, double y21, double y22) {
  auto& s = TDS_NET;
  if (row_bus < 1 || row_bus > s.n || col_bus < 1 || col_bus > s.n || !s.order_ready) return;
  const int r = s.INVP[row_bus];
  const int c = s.INVP[col_bus];
  for (int k = s.POINTY[r]; k < s.POINTY[r + 1]; ++k) {
    if (s.COLY[k] != c) continue;
    s.Y11[k] += y11;
    s.Y12[k] += y12;
    s.Y21[k] += y21;
    s.Y22[k] += y22;
    return;
  }
}

void TDS_NET_ADD_BLOCK_SCALAR(int row_bus, int col_bus, double y11) {
  TDS_NET_ADD_BLOCK(row_bus, col_bus, y11, 0.0, 0.0, 0.0);
}

void TDS_NET_LU_FULL(int& bus) {
  auto& s = TDS_NET;
  s.factor_kind = 0;
  bus = 0;
  if (s.assembled != 1 || s.n < 1) return;
  if (!analyse_and_load(true)) {
    bus = -1;
    return;
  }
  s.factor_kind = 1;
  const int row = numerics::BLOCK_LU_FACTOR(factor_arrays(), s.n, numerics::BlockPivotRule::Substitute,
                                            TDS_NET_PIVOT_MIN);
  if (row > 0) bus = s.PERM[row];
}

void TDS_NET_LU_REFACTOR() {
  auto& s = TDS_NET;
  // Without the pattern of a full factorisation there is nothing to redo.
  if (s.n < 1 || s.factor_kind != 1 || s.assembled != 1) return;
  load_ordered(true);
  numerics::BLOCK_LU_FACTOR(factor_arrays(), s.n, numerics::BlockPivotRule::Substitute, TDS_NET_PIVOT_MIN);
}

void TDS_NET_LU_SUSCEPTANCE() {
  auto& s = TDS_NET;
  s.factor_kind = 0;
  if (s.assembled != 2 || s.n < 1 || !analyse_and_load(false)) return;
  s.factor_kind = 2;
  // No test: a zero pivot gives an infinite or undefined value.
  numerics::BLOCK_LU_FACTOR_SCALAR(factor_arrays(), s.n);
}

void TDS_NET_BLOCK_SOLVE(const Table<double>& re, const Table<double>& im, Table<double>& x) {
  auto& s = TDS_NET;
  const int n = s.n;
  if (s.factor_kind != 1) return;
  for (int i = 1; i <= n; ++i) {
    s.HOR[i] = re[s.PERM[i]];
    s.HOI[i] = im[s.PERM[i]];
  }
  numerics::BLOCK_LU_SOLVE(factor_arrays(), n, v1(s.HOR), v1(s.HOI));
  for (int j = 1; j <= n; ++j) {
    x[2 * j - 1] = s.HOR[s.INVP[j]];
    x[2 * j] = s.HOI[s.INVP[j]];
  }
}

void TDS_NET_SOLVE(const Table<double>& HR, const Table<double>& HI, Table<double>& DV) {
  TDS_NET_BLOCK_SOLVE(HR, HI, DV);
}

void TDS_NET_SOLVE_ONE_SHOT(const Table<double>& re, const Table<double>& im, Table<double>& x, int& bus,
                            int& status) {
  bus = 0;
  TDS_NET_SYMBOLIC(status);
  if (status != status::OK) return;
  TDS_NET_BUILD_BLOCKS();
  TDS_NET_LU_FULL(bus);
  if (bus < 0) {
    status = status::ALLOC_FAILED;
    return;
  }
  // The solve runs even with a singular pivot: the caller gets the bus.
  TDS_NET_BLOCK_SOLVE(re, im, x);
}

void TDS_NET_SOLVE_SUSCEPTANCE(const Table<double>& b, Table<double>& x) {
  auto& s = TDS_NET;
  const int n = s.n;
  if (s.factor_kind != 2) return;
  for (int i = 1; i <= n; ++i) s.HOR[i] = b[s.PERM[i]];
  numerics::BLOCK_LU_SOLVE_SCALAR(factor_arrays(), n, v1(s.HOR));
  for (int j = 1; j <= n; ++j) x[j] = s.HOR[s.INVP[j]];
}

void TDS_NET_SUSCEPTANCE_SOLVE_ONCE(const Table<double>& b, Table<double>& x, int& status) {
  TDS_NET_SYMBOLIC(status);
  if (status != status::OK) return;
  TDS_NET_BUILD_SUSCEPTANCE();
  if (TDS_NET.store_status == status::ALLOC_FAILED) {
    status = status::ALLOC_FAILED;
    return;
  }
  TDS_NET_LU_SUSCEPTANCE();
  if (TDS_NET.store_status == status::ALLOC_FAILED) {
    status = status::ALLOC_FAILED;
    return;
  }
  TDS_NET_SOLVE_SUSCEPTANCE(b, x);
}

void TDS_NET_BLOCK_SOLVE_ONCE(const Table<double>& b, Table<double>& x, int& status) {
  TDS_NET_SUSCEPTANCE_SOLVE_ONCE(b, x, status);
}

void TDS_NET_RESOLVE(const Table<double>& b, Table<double>& x) { TDS_NET_SOLVE_SUSCEPTANCE(b, x); }

}  // namespace kelvora
