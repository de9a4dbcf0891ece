// Network block LU: ordering, assembly in pivot order, up-looking block
// elimination without pivoting, refactorisation on a kept pattern, solves,
// and the scalar twin on the susceptances.
//
// The row being eliminated is held densely in WORK11..WORK22 by pivot column,
// its columns chained in ascending order through IW (end mark n + 1), so
// every update is a direct access and fill-in is merged by a walk that only
// moves forward within one pivot row. Pivot blocks are stored inverted.

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "core/status.h"
#include "dynamics/engine/netmatrix.h"
#include "numerics/order.h"

namespace kelvora {
namespace {

// Raw 1-based views for the kernels.
template <class T>
T* v1(Table<T>& t) {
  return t.begin() - 1;
}
template <class T>
const T* v1(const Table<T>& t) {
  return t.begin() - 1;
}

struct Block {
  double a11, a12, a21, a22;
};

inline Block mul(const Block& x, const Block& y) {
  return {x.a11 * y.a11 + x.a12 * y.a21, x.a11 * y.a12 + x.a12 * y.a22, x.a21 * y.a11 + x.a22 * y.a21,
          x.a21 * y.a12 + x.a22 * y.a22};
}

inline bool pivot_accepted(double delta) {
  // A NaN determinant passes and propagates.
  return !(std::fabs(delta) < TDS_NET_PIVOT_MIN);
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

// Room for factor position `pos`; raw views are refreshed by the caller.
bool factor_reserve(int pos, bool blocks) {
  auto& s = TDS_NET;
  if (pos <= s.COLYLU.capacity()) return true;
  const int cap = std::max(pos + s.n, 2 * s.COLYLU.capacity());
  bool ok = s.COLYLU.grow_to(cap) && s.YLU11.grow_to(cap);
  if (ok && blocks) ok = s.YLU12.grow_to(cap) && s.YLU21.grow_to(cap) && s.YLU22.grow_to(cap);
  if (!ok) s.store_status = status::ALLOC_FAILED;
  return ok;
}

// Scatters row u of the ordered matrix into the work row; the columns are
// chained in ascending order from the returned head (end mark n + 1).
int scatter_row(int u, bool blocks) {
  auto& s = TDS_NET;
  int head = s.n + 1;
  for (int k = s.POINTY[u + 1] - 1; k >= s.POINTY[u]; --k) {
    const int c = s.COLY[k];
    s.WORK11[c] = s.Y11[k];
    if (blocks) {
      s.WORK12[c] = s.Y12[k];
      s.WORK21[c] = s.Y21[k];
      s.WORK22[c] = s.Y22[k];
    }
    s.IW[c] = head;
    head = c;
  }
  return head;
}

// Full factorisation, block or scalar. Returns the first singular pivot's bus
// (block form only), or -1 when the factor could not be stored.
int factor_full(bool blocks) {
  auto& s = TDS_NET;
  const int n = s.n;
  int bus = 0;
  if (n < 1 || !s.order_ready) return 0;
  s.POINTYU[1] = 1;

  // Row 1 is copied unchanged.
  const int row1 = s.POINTY[2] - s.POINTY[1];
  if (!factor_reserve(row1, blocks)) return -1;
  for (int k = s.POINTY[1]; k < s.POINTY[2]; ++k) {
    s.COLYLU[k] = s.COLY[k];
    s.YLU11[k] = s.Y11[k];
    if (blocks) {
      s.YLU12[k] = s.Y12[k];
      s.YLU21[k] = s.Y21[k];
      s.YLU22[k] = s.Y22[k];
    }
  }
  s.POINTYL[2] = s.POINTY[2];

  int* iw = v1(s.IW);
  double* w11 = v1(s.WORK11);
  double* w12 = v1(s.WORK12);
  double* w21 = v1(s.WORK21);
  double* w22 = v1(s.WORK22);
  for (int u = 2; u <= n; ++u) {
    // ---- Scatter ----
    const int head = scatter_row(u, blocks);
    const int* col = v1(s.COLYLU);
    const double* l11 = v1(s.YLU11);
    const double* l12 = blocks ? v1(s.YLU12) : nullptr;
    const double* l21 = blocks ? v1(s.YLU21) : nullptr;
    const double* l22 = blocks ? v1(s.YLU22) : nullptr;

    // ---- Eliminate the columns below u, fill-in included ----
    for (int c = head; c < u; c = iw[c]) {
      const int pu = s.POINTYU[c];
      int walk = c;
      if (blocks) {
        const double p11 = l11[pu], p12 = l12[pu], p21 = l21[pu], p22 = l22[pu];
        const double delta = p11 * p22 - p12 * p21;
        Block m{-1.0, 0.0, 0.0, -1.0};
        if (pivot_accepted(delta)) {
          const Block pinv{p22 / delta, -p12 / delta, -p21 / delta, p11 / delta};
          m = mul({w11[c], w12[c], w21[c], w22[c]}, pinv);
        } else if (bus == 0) {
          bus = s.PERM[c];
        }
        w11[c] = m.a11;
        w12[c] = m.a12;
        w21[c] = m.a21;
        w22[c] = m.a22;
        for (int k = pu + 1; k < s.POINTYL[c + 1]; ++k) {
          const int e = col[k];
          w11[e] -= m.a11 * l11[k] + m.a12 * l21[k];
          w12[e] -= m.a11 * l12[k] + m.a12 * l22[k];
          w21[e] -= m.a21 * l11[k] + m.a22 * l21[k];
          w22[e] -= m.a21 * l12[k] + m.a22 * l22[k];
          while (iw[walk] < e) walk = iw[walk];
          if (iw[walk] != e) {
            iw[e] = iw[walk];
            iw[walk] = e;
          }
        }
      } else {
        const double mult = w11[c] / l11[pu];
        w11[c] = mult;
        for (int k = pu + 1; k < s.POINTYL[c + 1]; ++k) {
          const int e = col[k];
          w11[e] -= mult * l11[k];
          while (iw[walk] < e) walk = iw[walk];
          if (iw[walk] != e) {
            iw[e] = iw[walk];
            iw[walk] = e;
          }
        }
      }
    }

    // ---- Gather into the factor ----
    int count = 0;
    for (int c = head; c <= n; c = iw[c]) ++count;
    int d = s.POINTYL[u];
    if (!factor_reserve(d + count - 1, blocks)) {
      for (int c = head; c <= n; c = iw[c]) w11[c] = w12[c] = w21[c] = w22[c] = 0.0;
      return -1;
    }
    for (int c = head; c <= n; c = iw[c]) {
      s.COLYLU[d] = c;
      if (c == u) s.POINTYU[u] = d;
      s.YLU11[d] = w11[c];
      w11[c] = 0.0;
      if (blocks) {
        s.YLU12[d] = w12[c];
        s.YLU21[d] = w21[c];
        s.YLU22[d] = w22[c];
        w12[c] = w21[c] = w22[c] = 0.0;
      }
      ++d;
    }
    s.POINTYL[u + 1] = d;
  }
  return bus;
}

// Replaces every pivot block by its inverse, or by the identity when singular.
int invert_pivots(bool report) {
  auto& s = TDS_NET;
  int bus = 0;
  for (int r = 1; r <= s.n; ++r) {
    const int k = s.POINTYU[r];
    const double p11 = s.YLU11[k], p12 = s.YLU12[k], p21 = s.YLU21[k], p22 = s.YLU22[k];
    const double delta = p11 * p22 - p12 * p21;
    if (pivot_accepted(delta)) {
      s.YLU11[k] = p22 / delta;
      s.YLU12[k] = -p12 / delta;
      s.YLU21[k] = -p21 / delta;
      s.YLU22[k] = p11 / delta;
    } else {
      if (report && bus == 0) bus = s.PERM[r];
      s.YLU11[k] = 1.0;
      s.YLU12[k] = 0.0;
      s.YLU21[k] = 0.0;
      s.YLU22[k] = 1.0;
    }
  }
  return bus;
}

// Assembly of the ordered matrix; blocks false keeps the susceptances only.
void build_ordered(bool blocks) {
  auto& s = TDS_NET;
  const int n = s.n;
  // Without an ordering there is no pivot order to assemble in.
  if (n < 1 || !s.order_ready) return;
  s.assembled = 0;
  if (!ordered_reserve(n + stored_entries())) return;
  int* iw = v1(s.IW);
  double* w11 = v1(s.WORK11);
  double* w12 = v1(s.WORK12);
  double* w21 = v1(s.WORK21);
  double* w22 = v1(s.WORK22);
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

// Forward and backward substitution on HOR/HOI (pivot order).
void substitute(bool blocks) {
  auto& s = TDS_NET;
  const int n = s.n;
  double* hr = v1(s.HOR);
  double* hi = v1(s.HOI);
  const int* col = v1(s.COLYLU);
  const double* l11 = v1(s.YLU11);
  if (!blocks) {
    for (int j = 2; j <= n; ++j)
      for (int k = s.POINTYL[j]; k < s.POINTYU[j]; ++k) hr[j] -= l11[k] * hr[col[k]];
    for (int i = n; i >= 1; --i) {
      double t = hr[i];
      for (int k = s.POINTYU[i] + 1; k < s.POINTYL[i + 1]; ++k) t -= l11[k] * hr[col[k]];
      hr[i] = l11[s.POINTYU[i]] * t;
    }
    return;
  }
  const double* l12 = v1(s.YLU12);
  const double* l21 = v1(s.YLU21);
  const double* l22 = v1(s.YLU22);
  for (int j = 2; j <= n; ++j) {
    double tr = hr[j];
    double ti = hi[j];
    for (int k = s.POINTYL[j]; k < s.POINTYU[j]; ++k) {
      const int c = col[k];
      tr -= l11[k] * hr[c] + l12[k] * hi[c];
      ti -= l21[k] * hr[c] + l22[k] * hi[c];
    }
    hr[j] = tr;
    hi[j] = ti;
  }
  for (int i = n; i >= 1; --i) {
    double tr = hr[i];
    double ti = hi[i];
    for (int k = s.POINTYU[i] + 1; k < s.POINTYL[i + 1]; ++k) {
      const int c = col[k];
      tr -= l11[k] * hr[c] + l12[k] * hi[c];
      ti -= l21[k] * hr[c] + l22[k] * hi[c];
    }
    const int d = s.POINTYU[i];
    hr[i] = l11[d] * tr + l12[d] * ti;
    hi[i] = l21[d] * tr + l22[d] * ti;
  }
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
  TDS_NET.factor_kind = 0;
  bus = 0;
  if (TDS_NET.assembled != 1) return;
  bus = factor_full(true);
  if (bus < 0) return;
  TDS_NET.factor_kind = 1;
  const int late = invert_pivots(true);
  if (bus == 0) bus = late;
}

void TDS_NET_LU_REFACTOR() {
  auto& s = TDS_NET;
  const int n = s.n;
  // Without the pattern of a full factorisation there is nothing to redo.
  if (n < 1 || s.factor_kind != 1 || s.assembled != 1) return;
  for (int k = s.POINTY[1]; k < s.POINTY[2]; ++k) {
    s.YLU11[k] = s.Y11[k];
    s.YLU12[k] = s.Y12[k];
    s.YLU21[k] = s.Y21[k];
    s.YLU22[k] = s.Y22[k];
  }
  double* w11 = v1(s.WORK11);
  double* w12 = v1(s.WORK12);
  double* w21 = v1(s.WORK21);
  double* w22 = v1(s.WORK22);
  const int* col = v1(s.COLYLU);
  double* l11 = v1(s.YLU11);
  double* l12 = v1(s.YLU12);
  double* l21 = v1(s.YLU21);
  double* l22 = v1(s.YLU22);
  for (int u = 2; u <= n; ++u) {
    scatter_row(u, true);
    for (int k = s.POINTYL[u]; k < s.POINTYU[u]; ++k) {
      const int c = col[k];
      const int pu = s.POINTYU[c];
      const double delta = l11[pu] * l22[pu] - l12[pu] * l21[pu];
      Block m{-1.0, 0.0, 0.0, -1.0};
      if (pivot_accepted(delta)) {
        const Block pinv{l22[pu] / delta, -l12[pu] / delta, -l21[pu] / delta, l11[pu] / delta};
        m = mul({w11[c], w12[c], w21[c], w22[c]}, pinv);
      }
      w11[c] = m.a11;
      w12[c] = m.a12;
      w21[c] = m.a21;
      w22[c] = m.a22;
      for (int kk = pu + 1; kk < s.POINTYL[c + 1]; ++kk) {
        const int e = col[kk];
        w11[e] -= m.a11 * l11[kk] + m.a12 * l21[kk];
        w12[e] -= m.a11 * l12[kk] + m.a12 * l22[kk];
        w21[e] -= m.a21 * l11[kk] + m.a22 * l21[kk];
        w22[e] -= m.a21 * l12[kk] + m.a22 * l22[kk];
      }
    }
    for (int k = s.POINTYL[u]; k < s.POINTYL[u + 1]; ++k) {
      const int c = col[k];
      l11[k] = w11[c];
      l12[k] = w12[c];
      l21[k] = w21[c];
      l22[k] = w22[c];
      w11[c] = w12[c] = w21[c] = w22[c] = 0.0;
    }
  }
  invert_pivots(false);
}

void TDS_NET_LU_SUSCEPTANCE() {
  auto& s = TDS_NET;
  s.factor_kind = 0;
  if (s.assembled != 2 || factor_full(false) < 0) return;
  s.factor_kind = 2;
  // No test: a zero pivot gives an infinite or undefined value.
  for (int r = 1; r <= s.n; ++r) {
    const int k = s.POINTYU[r];
    s.YLU11[k] = 1.0 / s.YLU11[k];
  }
}

void TDS_NET_BLOCK_SOLVE(const Table<double>& re, const Table<double>& im, Table<double>& x) {
  auto& s = TDS_NET;
  const int n = s.n;
  if (s.factor_kind != 1) return;
  for (int i = 1; i <= n; ++i) {
    s.HOR[i] = re[s.PERM[i]];
    s.HOI[i] = im[s.PERM[i]];
  }
  substitute(true);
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
  substitute(false);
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
