// Block LU without pivoting on a fill pattern found once: up-looking row by
// row, the row being eliminated kept in place in the factor and its columns
// found through a position map by column (IW), so that a factorisation on a
// known pattern does no searching and no allocation.

#include "numerics/block_lu.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "core/status.h"

namespace kelvora::numerics {

int BLOCK_LU_VECTOR_BITS = 512;

namespace {

template <class T>
Array1<T> v1(Table<T>& t) {
  return ONE_BASED(t);
}

// Room for position pos in the factor arrays: its column and its four
// values (blocks), or its one value (scalar variant). Blocks also get n
// values more after the last position's, where the power flow's up-looking
// elimination keeps the reciprocal determinant of each pivot.
bool reserve(BlockLuArrays& a, int pos, int n, bool blocks) {
  const int per = blocks ? 4 : 1;
  if (pos > std::numeric_limits<int>::max() / 4 - n) return false;
  const auto grow = [&](auto& t, int need, int slack) {
    if (need <= t.capacity()) return true;
    // A first factor gets what it needs (fresh storage, zero already, not
    // written again); one that outgrows its arrays, room to grow.
    if (t.capacity() == 0) return t.allocate(need);
    const long roomy = std::max(static_cast<long>(need) + slack, 2L * t.capacity());
    return t.grow_to(static_cast<int>(std::min<long>(roomy, std::numeric_limits<int>::max())));
  };
  return grow(a.COLYLU, pos, n) && grow(a.YLU, per * pos + (blocks ? n : 0), per * n);
}

// Two doubles side by side: a row of a block.
typedef double Pair __attribute__((vector_size(16)));
inline Pair load_pair(const double* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store_pair(double* p, Pair v) { std::memcpy(p, &v, sizeof v); }

// Block view of the values: position p's four entries from at(p).
struct Blocks {
  double* base;  // position 1
  double* at(long p) const { return base + 4 * (p - 1); }
  // The block whose first value lies o values after position 1's.
  double* off(int o) const { return base + o; }
};
// Where position p's block lies in the values, as the update map holds it:
// the map's loops then take a block's address without arithmetic. Positions
// fit it, as YLU holds four values per position in an int-sized table.
inline int value_offset(int p) { return 4 * (p - 1); }
inline Blocks blocks_of(Table<double>& t) { return Blocks{t.begin()}; }

// The power flow's pivot test: a block whose determinant is below 1e-17 (or
// not a number) is singular.
constexpr double kPivotDetMin = 1e-17;
inline bool regular_det(double det) { return std::fabs(det) >= kPivotDetMin; }  // a NaN fails

// A singular block is perturbed once on its diagonal; true when that happened.
inline bool perturb_if_singular(double& a, double b, double c, double& e, double& det) {
  det = a * e - b * c;
  if (!regular_det(det)) {
    a = a * 1.00001 + 1e-6;
    e = e * 1.00001 + 1e-6;
    det = a * e - b * c;
    return true;
  }
  return false;
}

// A NaN determinant passes and propagates.
inline bool accepted(double delta, double pivot_min) { return !(std::fabs(delta) < pivot_min); }

// The four entries of a multiplier block.
struct Mult {
  double m11, m12, m21, m22;
};

// The multiplier w inv(U(k,k)) from the inverted pivot (the simulation
// network's rule).
inline Mult multiplier_from_inverse(const double* w, const double* inv) {
  const double w11 = w[0], w12 = w[1], w21 = w[2], w22 = w[3];
  const double i11 = inv[0], i12 = inv[1], i21 = inv[2], i22 = inv[3];
  return Mult{w11 * i11 + w12 * i21, w11 * i12 + w12 * i22, w21 * i11 + w22 * i21, w21 * i12 + w22 * i22};
}

// The power flow's pivot test on the block d, not inverted: the reciprocal
// of its determinant, after the perturbation when it is singular (flag set
// to 1 then).
inline double pivot_reciprocal(double* d, int& flag) {
  double det = 0.0;
  if (perturb_if_singular(d[0], d[1], d[2], d[3], det)) flag = 1;
  return 1.0 / det;
}

// The reciprocal determinant of a regular pivot block d, 0 for a singular
// one (to be tested, and perturbed, at each use).
inline double regular_reciprocal(const double* d) {
  const double det = d[0] * d[3] - d[1] * d[2];
  return regular_det(det) ? 1.0 / det : 0.0;
}

// The multiplier w inv(d) of a pivot block not inverted, rdet the
// reciprocal of its determinant: each entry is the cofactor sum of w and d,
// then scaled (m11 = (w11 d22 - w12 d21) rdet, m12 = (w12 d11 - w11 d12) rdet,
// the second row alike). The power flow's factors are rounded this way, not
// through the inverted pivot, which gives other last bits. A row of the
// multiplier is a pair, from the same products and differences.
inline Mult multiplier_from_pivot(const double* w, const double* d, double rdet) {
  const Pair dd{d[3], d[0]}, dc{d[2], d[1]}, r{rdet, rdet};
  const Pair w1{w[0], w[1]}, s1{w[1], w[0]}, w2{w[2], w[3]}, s2{w[3], w[2]};
  const Pair m1 = (w1 * dd - s1 * dc) * r, m2 = (w2 * dd - s2 * dc) * r;
  return Mult{m1[0], m1[1], m2[0], m2[1]};
}

// The pivot block d replaced by its inverse, rdet the reciprocal of its
// determinant.
inline void invert_pivot(double* d, double rdet) {
  const double d11 = d[0], d12 = d[1], d21 = d[2], d22 = d[3];
  d[0] = d22 * rdet;
  d[1] = -d12 * rdet;
  d[2] = -d21 * rdet;
  d[3] = d11 * rdet;
}

}  // namespace

namespace {

// The factor pattern of a structurally symmetric matrix laid out from the
// upper pattern of every row (its columns above the diagonal, each once, in
// any order): row r's are upper[uptr[r]] .. upper[uptr[r+1]-1], and lcount[c]
// (when given) counts the rows whose upper pattern holds c. Each row's lower
// and upper parts come out in ascending order.
int lay_out_symmetric(Table<int>& POINTL, Table<int>& POINTU, Table<int>& COL, Table<int>& IW, int n, const int* uptr,
                      const int* upper, const int* lcount) {
  const std::int64_t uppers = static_cast<std::int64_t>(uptr[n + 1]) - uptr[1];
  const std::int64_t positions = 2 * uppers + n;
  if (positions > std::numeric_limits<int>::max() - 2 * static_cast<std::int64_t>(n)) return status::ALLOC_FAILED;
  const int need = static_cast<int>(positions);
  if (need > COL.capacity() &&
      !(COL.capacity() == 0 ? COL.allocate(need) : COL.grow_to(std::max(need + n, 2 * COL.capacity())))) {
    return status::ALLOC_FAILED;
  }
  Array1<int> col = v1(COL);
  Array1<int> fill = v1(IW);  // next free position of each row
  if (lcount == nullptr) {
    // The lower counts, in IW until the rows' starts take it.
    for (int r = 1; r <= n; ++r) fill[r] = 0;
    for (int t = uptr[1]; t < uptr[n + 1]; ++t) ++fill[upper[t]];
  }
  POINTL[1] = 1;
  for (int r = 1; r <= n; ++r) {
    const int ucount = uptr[r + 1] - uptr[r];
    POINTU[r] = POINTL[r] + (lcount != nullptr ? lcount[r] : fill[r]);
    POINTL[r + 1] = POINTU[r] + 1 + ucount;
    col[POINTU[r]] = r;
    fill[r] = POINTL[r];
  }
  // Lower parts in ascending order: the rows taken in order.
  for (int i = 1; i <= n; ++i) {
    for (int t = uptr[i]; t < uptr[i + 1]; ++t) {
      const int c = upper[t];
      col[fill[c]++] = i;
    }
  }
  // Upper parts in ascending order: the transpose of the sorted lower parts.
  for (int r = 1; r <= n; ++r) fill[r] = POINTU[r] + 1;
  for (int j = 1; j <= n; ++j) {
    for (int p = POINTL[j]; p < POINTU[j]; ++p) {
      const int i = col[p];
      col[fill[i]++] = j;
    }
  }
  return status::OK;
}

// The fill pattern of a structurally symmetric matrix from its elimination
// tree: the upper pattern of row i is the row's own upper columns joined with
// the upper patterns of its children in the tree, the lower pattern of row i
// the rows whose upper pattern holds i. Every upper row is merged once into
// its parent, where the general way merges it into every later row it
// reaches. The result is the general way's pattern, position for position.
// Returns 1 when the pattern is not symmetric (nothing written), else a
// status.
int symmetric_pattern(Table<int>& POINTL, Table<int>& POINTU, Table<int>& COL, Table<int>& IW, int n,
                      Array1<const int> PTR, Array1<const int> COLS) {
  const auto un = static_cast<std::size_t>(n) + 2;
  std::vector<int> mark(un, 0), tptr(un, 0), parent(un, 0), anc(un, 0), head(un, 0), next(un, 0);
  std::vector<int> uptr(un, 0), lcount(un, 0);
  // Distinct off-diagonal columns in range, and the transposed ones.
  std::int64_t total = 0;
  for (int i = 1; i <= n; ++i) {
    for (int k = PTR[i]; k < PTR[i + 1]; ++k) {
      const int c = COLS[k];
      if (c < 1 || c > n || c == i || mark[static_cast<std::size_t>(c)] == i) continue;
      mark[static_cast<std::size_t>(c)] = i;
      ++tptr[static_cast<std::size_t>(c) + 1];
      ++total;
    }
  }
  tptr[1] = 1;
  for (int i = 1; i <= n; ++i) tptr[static_cast<std::size_t>(i) + 1] += tptr[static_cast<std::size_t>(i)];
  std::vector<int> tcol(static_cast<std::size_t>(total) + 1);
  std::fill(mark.begin(), mark.end(), 0);
  {
    std::vector<int> at(tptr.begin(), tptr.end());
    for (int i = 1; i <= n; ++i) {
      for (int k = PTR[i]; k < PTR[i + 1]; ++k) {
        const int c = COLS[k];
        if (c < 1 || c > n || c == i || mark[static_cast<std::size_t>(c)] == i) continue;
        mark[static_cast<std::size_t>(c)] = i;
        tcol[static_cast<std::size_t>(at[static_cast<std::size_t>(c)]++)] = i;
      }
    }
  }
  // Symmetric: row i names exactly the rows that name i.
  std::fill(mark.begin(), mark.end(), 0);
  for (int i = 1; i <= n; ++i) {
    int distinct = 0;
    for (int k = PTR[i]; k < PTR[i + 1]; ++k) {
      const int c = COLS[k];
      if (c < 1 || c > n || c == i || mark[static_cast<std::size_t>(c)] == i) continue;
      mark[static_cast<std::size_t>(c)] = i;
      ++distinct;
    }
    if (distinct != tptr[static_cast<std::size_t>(i) + 1] - tptr[static_cast<std::size_t>(i)]) return 1;
    for (int t = tptr[static_cast<std::size_t>(i)]; t < tptr[static_cast<std::size_t>(i) + 1]; ++t) {
      if (mark[static_cast<std::size_t>(tcol[static_cast<std::size_t>(t)])] != i) return 1;
    }
  }
  // Elimination tree, with path compression through anc; the transposed
  // lists name the lower columns of each row in ascending order.
  for (int i = 1; i <= n; ++i) {
    for (int t = tptr[static_cast<std::size_t>(i)]; t < tptr[static_cast<std::size_t>(i) + 1]; ++t) {
      int r = tcol[static_cast<std::size_t>(t)];
      if (r >= i) break;
      while (anc[static_cast<std::size_t>(r)] != 0 && anc[static_cast<std::size_t>(r)] != i) {
        const int up = anc[static_cast<std::size_t>(r)];
        anc[static_cast<std::size_t>(r)] = i;
        r = up;
      }
      if (anc[static_cast<std::size_t>(r)] == 0) {
        anc[static_cast<std::size_t>(r)] = i;
        parent[static_cast<std::size_t>(r)] = i;
      }
    }
  }
  for (int c = n; c >= 1; --c) {
    const int p = parent[static_cast<std::size_t>(c)];
    if (p == 0) continue;
    next[static_cast<std::size_t>(c)] = head[static_cast<std::size_t>(p)];
    head[static_cast<std::size_t>(p)] = c;
  }
  // Upper patterns, unsorted, row after row.
  std::vector<int> upper;
  upper.reserve(static_cast<std::size_t>(total) + static_cast<std::size_t>(n));
  std::fill(mark.begin(), mark.end(), 0);
  for (int i = 1; i <= n; ++i) {
    uptr[static_cast<std::size_t>(i)] = static_cast<int>(upper.size());
    mark[static_cast<std::size_t>(i)] = i;
    for (int t = tptr[static_cast<std::size_t>(i)]; t < tptr[static_cast<std::size_t>(i) + 1]; ++t) {
      const int c = tcol[static_cast<std::size_t>(t)];
      if (c < i) continue;
      mark[static_cast<std::size_t>(c)] = i;
      upper.push_back(c);
    }
    for (int ch = head[static_cast<std::size_t>(i)]; ch != 0; ch = next[static_cast<std::size_t>(ch)]) {
      const int from = uptr[static_cast<std::size_t>(ch)], to = uptr[static_cast<std::size_t>(ch) + 1];
      for (int t = from; t < to; ++t) {
        const int c = upper[static_cast<std::size_t>(t)];
        if (mark[static_cast<std::size_t>(c)] == i) continue;
        mark[static_cast<std::size_t>(c)] = i;
        upper.push_back(c);
      }
    }
    uptr[static_cast<std::size_t>(i) + 1] = static_cast<int>(upper.size());
    for (int t = uptr[static_cast<std::size_t>(i)]; t < uptr[static_cast<std::size_t>(i) + 1]; ++t) {
      ++lcount[static_cast<std::size_t>(upper[static_cast<std::size_t>(t)])];
    }
  }
  return lay_out_symmetric(POINTL, POINTU, COL, IW, n, uptr.data(), upper.data(), lcount.data());
}

}  // namespace

int BLOCK_LU_PATTERN(Table<int>& POINTL, Table<int>& POINTU, Table<int>& COL, Table<int>& IW, int n,
                     Array1<const int> PTR, Array1<const int> COLS, bool* symmetric) {
  if (symmetric != nullptr) *symmetric = false;
  if (n < 1) return status::OK;
  if (IW.capacity() < n + 1 && !IW.grow_to(n + 1)) return status::ALLOC_FAILED;
  if ((POINTL.capacity() < n + 1 && !POINTL.grow_to(n + 1)) || (POINTU.capacity() < n + 1 && !POINTU.grow_to(n + 1))) {
    return status::ALLOC_FAILED;
  }
  try {
    const int st = symmetric_pattern(POINTL, POINTU, COL, IW, n, PTR, COLS);
    if (st == status::OK && symmetric != nullptr) *symmetric = true;
    if (st != 1) return st;
  } catch (const std::bad_alloc&) {
    return status::ALLOC_FAILED;
  }
  // An unsymmetric pattern: each row merged with the upper pattern of every
  // earlier row it reaches.
  Array1<int> iw = v1(IW);
  const int end = n + 1;
  int pos = 1;
  POINTL[1] = 1;
  for (int i = 1; i <= n; ++i) {
    // The row's own columns and its diagonal, linked in ascending order.
    int head = i;
    iw[i] = end;
    for (int k = PTR[i]; k < PTR[i + 1]; ++k) {
      const int c = COLS[k];
      if (c < 1 || c > n) continue;
      if (c < head) {
        iw[c] = head;
        head = c;
        continue;
      }
      int t = head;
      while (iw[t] <= n && iw[t] < c) t = iw[t];
      if (t == c || iw[t] == c) continue;
      iw[c] = iw[t];
      iw[t] = c;
    }
    // Fill: the upper pattern of every earlier row the list reaches.
    Array1<const int> col = v1(COL);
    for (int k = head; k < i; k = iw[k]) {
      int u = k;
      for (int t = POINTU[k] + 1; t < POINTL[k + 1]; ++t) {
        const int c = col[t];
        while (iw[u] < c) u = iw[u];
        if (iw[u] != c) {
          iw[c] = iw[u];
          iw[u] = c;
        }
      }
    }
    int count = 0;
    for (int c = head; c <= n; c = iw[c]) ++count;
    const int need = pos + count - 1;
    if (need > COL.capacity() && !COL.grow_to(std::max(need + n, 2 * COL.capacity()))) return status::ALLOC_FAILED;
    for (int c = head; c <= n; c = iw[c]) {
      COL[pos] = c;
      if (c == i) POINTU[i] = pos;
      ++pos;
    }
    POINTL[i + 1] = pos;
  }
  return status::OK;
}

int BLOCK_LU_SYMBOLIC(BlockLuArrays a, int n, Array1<const int> PTR, Array1<const int> COLS, bool blocks,
                      bool* symmetric) {
  const int st = BLOCK_LU_PATTERN(a.POINTYL, a.POINTYU, a.COLYLU, a.IW, n, PTR, COLS, symmetric);
  if (st != status::OK || n < 1) return st;
  const int m = a.POINTYL[n + 1] - 1;
  if (m > 0 && !reserve(a, m, n, blocks)) return status::ALLOC_FAILED;
  return status::OK;
}

int BLOCK_LU_SYMBOLIC_FROM_UPPER(BlockLuArrays a, int n, Array1<const int> UPTR, Array1<const int> UCOLS, bool blocks) {
  if (n < 1) return status::OK;
  if ((a.IW.capacity() < n + 1 && !a.IW.grow_to(n + 1)) ||
      (a.POINTYL.capacity() < n + 1 && !a.POINTYL.grow_to(n + 1)) ||
      (a.POINTYU.capacity() < n + 1 && !a.POINTYU.grow_to(n + 1))) {
    return status::ALLOC_FAILED;
  }
  try {
    const int st = lay_out_symmetric(a.POINTYL, a.POINTYU, a.COLYLU, a.IW, n, UPTR.ptr(0), UCOLS.ptr(0), nullptr);
    if (st != status::OK) return st;
  } catch (const std::bad_alloc&) {
    return status::ALLOC_FAILED;
  }
  const int m = a.POINTYL[n + 1] - 1;
  if (m > 0 && !reserve(a, m, n, blocks)) return status::ALLOC_FAILED;
  return status::OK;
}

int BLOCK_LU_POSITIONS(BlockLuArrays a, int n) { return n < 1 ? 0 : a.POINTYL[n + 1] - 1; }

int BLOCK_LU_FIND(BlockLuArrays a, int r, int c) {
  Array1<const int> col = v1(a.COLYLU);
  const int* lo = col.ptr(a.POINTYL[r]);
  const int* hi = col.ptr(a.POINTYL[r + 1]);
  const int* p = std::lower_bound(lo, hi, c);
  return (p != hi && *p == c) ? static_cast<int>(p - col.ptr(1)) + 1 : 0;
}

void BLOCK_LU_ZERO(BlockLuArrays a, int n, bool blocks) {
  const int m = BLOCK_LU_POSITIONS(a, n);
  if (m < 1) return;
  std::memset(a.YLU.begin(), 0, sizeof(double) * static_cast<std::size_t>(m) * (blocks ? 4 : 1));
}

void BLOCK_LU_LOAD_SORTED(BlockLuArrays a, int n, Array1<const int> PTR, Array1<const int> COLS,
                          Array1<const double> V11, Array1<const double> V12, Array1<const double> V21,
                          Array1<const double> V22) {
  const bool blocks = V12.p != nullptr;
  Array1<const int> col = v1(a.COLYLU);
  if (!blocks) {
    Array1<double> l = v1(a.YLU);
    for (int r = 1; r <= n; ++r) {
      int k = PTR[r];
      const int kend = PTR[r + 1];
      for (int p = a.POINTYL[r]; p < a.POINTYL[r + 1]; ++p) {
        if (k < kend && COLS[k] == col[p]) {
          l[p] = V11[k++];
        } else {
          l[p] = 0.0;
        }
      }
    }
    return;
  }
  const Blocks lu = blocks_of(a.YLU);
  for (int r = 1; r <= n; ++r) {
    int k = PTR[r];
    const int kend = PTR[r + 1];
    for (int p = a.POINTYL[r]; p < a.POINTYL[r + 1]; ++p) {
      double* b = lu.at(p);
      if (k < kend && COLS[k] == col[p]) {
        b[0] = V11[k];
        b[1] = V12[k];
        b[2] = V21[k];
        b[3] = V22[k];
        ++k;
      } else {
        b[0] = b[1] = b[2] = b[3] = 0.0;
      }
    }
  }
}

namespace {

// s minus the block at b applied to (x1, x2), both components formed from
// the same s.
inline void subtract_applied(const double* b, double x1, double x2, double& s1, double& s2) {
  s1 -= b[0] * x1 + b[1] * x2;
  s2 -= b[2] * x1 + b[3] * x2;
}

// Asks for the line at byte offset off from p (no fault wherever it lies).
inline void prefetch_at(const void* p, std::ptrdiff_t off) {
  __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + off));
}

// Rows of more positions than this take their blocks ahead of the hardware
// in the solves: one stream of values runs ahead of its guess less far than
// four streams did. Shorter rows (a power-flow Jacobian's) lose more to the
// extra instructions than they gain.
constexpr int kLongRow = 8;

// s minus the blocks t = from .. to - 1 applied to their columns' values;
// Ahead: each block's line asked for ahead bytes on (and its column's
// ahead / 8 bytes on).
template <bool Ahead>
inline void subtract_row(int from, int to, Array1<const int> col, Blocks lu, Array1<const double> h1,
                         Array1<const double> h2, double& s1, double& s2, std::ptrdiff_t ahead) {
  for (int t = from; t < to; ++t) {
    if constexpr (Ahead) {
      prefetch_at(lu.at(t), ahead);
      prefetch_at(col.ptr(t), ahead / 8);
    }
    const int c = col[t];
    subtract_applied(lu.at(t), h1[c], h2[c], s1, s2);
  }
}

// Forward substitution of row i on its finished multipliers.
inline void forward_row(int i, int from, int to, Array1<const int> col, Blocks lu, Array1<double> h1,
                        Array1<double> h2) {
  double s1 = h1[i], s2 = h2[i];
  if (to - from > kLongRow) {
    subtract_row<true>(from, to, col, lu, h1, h2, s1, s2, 512);  // sixteen blocks on
  } else {
    subtract_row<false>(from, to, col, lu, h1, h2, s1, s2, 0);
  }
  h1[i] = s1;
  h2[i] = s2;
}

// Row i's blocks less M times row k's upper blocks, positions from .. to - 1,
// each at the position of row i that at names for its column.
inline void update_row(int from, int to, Array1<const int> col, Array1<int> at, const Blocks& lu, double m11,
                       double m12, double m21, double m22) {
  // Each row of a block is a pair: row r of M U is m_r1 (u11, u12) + m_r2 (u21, u22),
  // the same products and sums as entry by entry.
  const Pair b11{m11, m11}, b12{m12, m12}, b21{m21, m21}, b22{m22, m22};
  for (int t = from; t < to; ++t) {
    // Row k's block read once: the stores go to row i, never to it.
    const double* u = lu.at(t);
    const Pair u1 = load_pair(u), u2 = load_pair(u + 2);
    double* q = lu.at(at[col[t]]);
    store_pair(q, load_pair(q) - (b11 * u1 + b12 * u2));
    store_pair(q + 2, load_pair(q + 2) - (b21 * u1 + b22 * u2));
  }
}

// Row i of an up-looking elimination: the right-hand side gathered, the
// row's positions marked, each entry of its lower part turned into its
// multiplier (multiplier(k, w, piv) gives it from the entry w and the pivot
// of row k) and row k's upper part taken off with it; then, with h1, the
// forward substitution of the row.
template <class Multiplier>
inline void eliminate_row(int i, Array1<int> at, Array1<const int> PL, Array1<const int> PU, Array1<const int> col,
                          const Blocks& lu, Array1<double> h1, Array1<double> h2, const BlockRhsGather* gather,
                          Multiplier&& multiplier) {
  const int d = PU[i];
  if (gather != nullptr) {
    const int from = gather->PERM[i];
    h1[i] = gather->B1[from];
    h2[i] = gather->B2[from];
  }
  if (PL[i] == d) return;
  for (int t = PL[i]; t < PL[i + 1]; ++t) at[col[t]] = t;
  for (int p = PL[i]; p < d; ++p) {
    const int k = col[p];
    const int pk = PU[k];
    double* w = lu.at(p);
    const Mult m = multiplier(k, w, lu.at(pk));
    w[0] = m.m11;
    w[1] = m.m12;
    w[2] = m.m21;
    w[3] = m.m22;
    update_row(pk + 1, PL[k + 1], col, at, lu, m.m11, m.m12, m.m21, m.m22);
  }
  if (h1.p != nullptr) forward_row(i, PL[i], d, col, lu, h1, h2);
}

// Up-looking elimination on the power flow's rule, row by row. Every pivot
// stays as it is until all rows are eliminated: each use tests it (a
// singular one is perturbed there, again at each use) and forms the
// multiplier from it and its determinant; then every pivot is tested once
// more and inverted. A regular pivot gives each of those tests the same
// determinant, so where the values have room for it (after the last
// position's) its reciprocal is kept from the end of its row, 0 for a
// singular one, which is tested again at each use. With h1, the forward
// substitution of that right-hand side runs row by row while the row is
// still in cache.
int factor_rows_perturb(BlockLuArrays& a, int n, Array1<double> h1, Array1<double> h2, const BlockRhsGather* gather) {
  Array1<int> at = v1(a.IW);
  Array1<const int> PL = v1(a.POINTYL);
  Array1<const int> PU = v1(a.POINTYU);
  Array1<const int> col = v1(a.COLYLU);
  const Blocks lu = blocks_of(a.YLU);
  const long values = 4L * (PL[n + 1] - 1);
  double* const kept = values + n <= a.YLU.capacity() ? a.YLU.begin() + values - 1 : nullptr;  // kept[k], k = 1..n
  // The reciprocal determinant of the pivot of row k at a test: the kept one
  // of a regular pivot (an infinite determinant's 0 is found again).
  const auto reciprocal = [&](int k, double* piv, int& flag) {
    const double r = kept != nullptr ? kept[k] : 0.0;
    return r != 0.0 ? r : pivot_reciprocal(piv, flag);
  };
  int flag = 0;
  for (int i = 1; i <= n; ++i) {
    eliminate_row(i, at, PL, PU, col, lu, h1, h2, gather, [&](int k, const double* w, double* piv) {
      return multiplier_from_pivot(w, piv, reciprocal(k, piv, flag));
    });
    if (kept != nullptr) {
      // The pivot is final.
      kept[i] = regular_reciprocal(lu.at(PU[i]));
    }
  }
  for (int r = 1; r <= n; ++r) {
    double* piv = lu.at(PU[r]);
    invert_pivot(piv, reciprocal(r, piv, flag));
  }
  return flag;
}

// Up-looking elimination on the simulation network's rule, row by row. A
// row's pivot is final once the row is eliminated, so it is inverted there
// and then, and the rows below use the inverse; the first pivot that the
// rule would replace (a singular one) and every pivot after it are left as
// they are and go the way of the rule at each use, and are inverted at the
// end. With h1, the forward substitution of that right-hand side runs row
// by row while the row is still in cache.
int factor_rows_substitute(BlockLuArrays& a, int n, double pivot_min, Array1<double> h1, Array1<double> h2,
                           const BlockRhsGather* gather) {
  Array1<int> at = v1(a.IW);
  Array1<const int> PL = v1(a.POINTYL);
  Array1<const int> PU = v1(a.POINTYU);
  Array1<const int> col = v1(a.COLYLU);
  const Blocks lu = blocks_of(a.YLU);
  int flag = 0;
  int kept_from = n + 1;  // the first pivot left as it was (n + 1: none so far)
  for (int i = 1; i <= n; ++i) {
    eliminate_row(i, at, PL, PU, col, lu, h1, h2, gather, [&](int k, const double* w, const double* piv) {
      // Multiplier L(i,k) inv(U(k,k)) from the inverted pivot.
      if (k < kept_from) return multiplier_from_inverse(w, piv);
      const double p11 = piv[0], p12 = piv[1], p21 = piv[2], p22 = piv[3];
      const double delta = p11 * p22 - p12 * p21;
      if (!accepted(delta, pivot_min)) {
        if (flag == 0) flag = k;
        return Mult{-1.0, 0.0, 0.0, -1.0};
      }
      const double i11 = p22 / delta, i12 = -p12 / delta, i21 = -p21 / delta, i22 = p11 / delta;
      const double w11 = w[0], w12 = w[1], w21 = w[2], w22 = w[3];
      return Mult{w11 * i11 + w12 * i21, w11 * i12 + w12 * i22, w21 * i11 + w22 * i21, w21 * i12 + w22 * i22};
    });
    const int d = PU[i];
    if (kept_from <= n) continue;  // a pivot before this one was left as it was
    double* piv = lu.at(d);
    const double p11 = piv[0], p12 = piv[1], p21 = piv[2], p22 = piv[3];
    const double det = p11 * p22 - p12 * p21;
    if (!accepted(det, pivot_min)) {
      kept_from = i;
      continue;
    }
    piv[0] = p22 / det;
    piv[1] = -p12 / det;
    piv[2] = -p21 / det;
    piv[3] = p11 / det;
  }
  // The pivots left as they were, inverted by the rule.
  for (int r = kept_from; r <= n; ++r) {
    double* piv = lu.at(PU[r]);
    const double p11 = piv[0], p12 = piv[1], p21 = piv[2], p22 = piv[3];
    const double delta = p11 * p22 - p12 * p21;
    if (accepted(delta, pivot_min)) {
      piv[0] = p22 / delta;
      piv[1] = -p12 / delta;
      piv[2] = -p21 / delta;
      piv[3] = p11 / delta;
    } else {
      if (flag == 0) flag = r;
      piv[0] = 1.0;
      piv[1] = 0.0;
      piv[2] = 0.0;
      piv[3] = 1.0;
    }
  }
  return flag;
}

// Right-looking elimination on the power flow's rule: row k, once final,
// updates every later row i of its upper pattern (the rows whose lower part
// holds k), at the positions the update map names. Every position receives
// the same updates in the same order as in the up-looking elimination (from
// rows k in ascending order), every multiplier is the same product, and the
// forward substitution subtracts from each row the same terms in the same
// order, so the factor and the right-hand side are the same bit for bit.
// The loops run over row k's upper part alone, whose length the order keeps
// from one row to the next where it can.
// Four doubles: a whole block, for processors with 256-bit vectors; eight:
// two blocks, for processors with 512-bit ones.
typedef double Quad __attribute__((vector_size(32)));
typedef double Oct __attribute__((vector_size(64)));

// How an update loop runs: two doubles at a time, a block (256-bit vectors)
// or two blocks (512-bit vectors) at a time.
enum class Width { Pair, Quad, Oct };

// The updates of one multiplier m on the rows of the pivot row's upper part
// (positions d + 1 .. last), at the positions the map gives: each block
// less m times the pivot row's block. Wider: both rows of a block at once,
// or two blocks, each entry from the same products in the same order as the
// two halves (no fused multiply-add: the same bits).
// The map's positions lie all over the factor, and each update waits for
// its block: the block of the map entry kMapAhead on is asked for as each
// entry is taken. The map ends in kMapAhead entries that name position 1,
// so that the last entries need no test.
constexpr int kMapAhead = 32;
[[gnu::always_inline]] inline void map_ahead(const Blocks& lu, const int* mp) {
  __builtin_prefetch(lu.off(mp[kMapAhead]), 1);
}

[[gnu::always_inline]] inline void update_quad(const Quad& b1, const Quad& b2, const double* u, double* q) {
  const Quad ua{u[0], u[1], u[0], u[1]}, ub{u[2], u[3], u[2], u[3]};
  Quad v;
  std::memcpy(&v, q, sizeof v);
  v = v - (b1 * ua + b2 * ub);
  std::memcpy(q, &v, sizeof v);
}

template <Width W>
[[gnu::always_inline]] inline const int* update_blocks(const Mult& m, const Blocks& lu, int d, int last,
                                                       const int* mp) {
  if constexpr (W == Width::Oct) {
    const Quad b1{m.m11, m.m11, m.m21, m.m21}, b2{m.m12, m.m12, m.m22, m.m22};
    const Oct c1{m.m11, m.m11, m.m21, m.m21, m.m11, m.m11, m.m21, m.m21};
    const Oct c2{m.m12, m.m12, m.m22, m.m22, m.m12, m.m12, m.m22, m.m22};
    int t = d + 1;
    for (; t < last; t += 2) {
      // Blocks t and t + 1 of the pivot row lie side by side; their targets
      // anywhere in the rows below.
      Oct u;
      std::memcpy(&u, lu.at(t), sizeof u);
      const Oct ua = __builtin_shufflevector(u, u, 0, 1, 0, 1, 4, 5, 4, 5);
      const Oct ub = __builtin_shufflevector(u, u, 2, 3, 2, 3, 6, 7, 6, 7);
      map_ahead(lu, mp);
      map_ahead(lu, mp + 1);
      double* q0 = lu.off(mp[0]);
      double* q1 = lu.off(mp[1]);
      mp += 2;
      Quad v0, v1;
      std::memcpy(&v0, q0, sizeof v0);
      std::memcpy(&v1, q1, sizeof v1);
      const Oct v = __builtin_shufflevector(v0, v1, 0, 1, 2, 3, 4, 5, 6, 7);
      const Oct r = v - (c1 * ua + c2 * ub);
      const Quad r0 = __builtin_shufflevector(r, r, 0, 1, 2, 3), r1 = __builtin_shufflevector(r, r, 4, 5, 6, 7);
      std::memcpy(q0, &r0, sizeof r0);
      std::memcpy(q1, &r1, sizeof r1);
    }
    if (t == last) {
      map_ahead(lu, mp);
      update_quad(b1, b2, lu.at(t), lu.off(*mp++));
    }
  } else if constexpr (W == Width::Quad) {
    const Quad b1{m.m11, m.m11, m.m21, m.m21}, b2{m.m12, m.m12, m.m22, m.m22};
    for (int t = d + 1; t <= last; ++t) {
      map_ahead(lu, mp);
      update_quad(b1, b2, lu.at(t), lu.off(*mp++));
    }
  } else {
    const Pair b11{m.m11, m.m11}, b12{m.m12, m.m12}, b21{m.m21, m.m21}, b22{m.m22, m.m22};
    for (int t = d + 1; t <= last; ++t) {
      const double* u = lu.at(t);
      const Pair u1 = load_pair(u), u2 = load_pair(u + 2);
      map_ahead(lu, mp);
      double* q = lu.off(*mp++);
      store_pair(q, load_pair(q) - (b11 * u1 + b12 * u2));
      store_pair(q + 2, load_pair(q + 2) - (b21 * u1 + b22 * u2));
    }
  }
  return mp;
}

template <Width W>
[[gnu::always_inline]] inline int factor_mapped_rows(BlockLuArrays& a, int n, Array1<const int> umap,
                                                     Array1<double> h1, Array1<double> h2,
                                                     const BlockRhsGather* gather) {
  Array1<const int> PL = v1(a.POINTYL);
  Array1<const int> PU = v1(a.POINTYU);
  Array1<const int> col = v1(a.COLYLU);
  const Blocks lu = blocks_of(a.YLU);
  const bool forward = h1.p != nullptr;
  if (gather != nullptr) {
    for (int i = 1; i <= n; ++i) {
      const int from = gather->PERM[i];
      h1[i] = gather->B1[from];
      h2[i] = gather->B2[from];
    }
  }
  int flag = 0;
  const int* mp = umap.ptr(1);
  for (int k = 1; k <= n; ++k) {
    const int d = PU[k];
    const int last = PL[k + 1] - 1;
    double* piv = lu.at(d);
    // The pivot is final, and only the multipliers of its column, all made
    // here, read it: it is inverted as soon as they are. A regular one
    // gives every use the same determinant; a singular one is perturbed at
    // each use and tested once more before it is inverted, as in the
    // up-looking elimination.
    double rdet = regular_reciprocal(piv);
    const bool regular = rdet != 0.0;
    const double x1 = forward ? h1[k] : 0.0, x2 = forward ? h2[k] : 0.0;
    for (int s = d + 1; s <= last; ++s) {
      // Row i = col[s]: its block in column k becomes the multiplier.
      map_ahead(lu, mp);
      double* w = lu.off(*mp++);
      if (!regular) rdet = pivot_reciprocal(piv, flag);
      const Mult m = multiplier_from_pivot(w, piv, rdet);
      w[0] = m.m11;
      w[1] = m.m12;
      w[2] = m.m21;
      w[3] = m.m22;
      mp = update_blocks<W>(m, lu, d, last, mp);
      if (forward) {
        const int i = col[s];
        double s1 = h1[i], s2 = h2[i];
        subtract_applied(w, x1, x2, s1, s2);
        h1[i] = s1;
        h2[i] = s2;
      }
    }
    if (!regular) rdet = pivot_reciprocal(piv, flag);
    invert_pivot(piv, rdet);
  }
  return flag;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same elimination with 256-bit vectors where the processor has them
// (no fused multiply-add in that target: the bits stay those of the plain
// loop), and with 512-bit ones. A 512-bit target has the fused
// multiply-add, so that elimination is built only where the compiler can be
// told to make none of a product and a sum for the whole function, its
// inlined arithmetic included (GCC's per-function contraction setting;
// clang would fuse within each expression of the inlined code).
__attribute__((target("avx2"))) int factor_mapped_wide(BlockLuArrays& a, int n, Array1<const int> umap,
                                                       Array1<double> h1, Array1<double> h2,
                                                       const BlockRhsGather* gather) {
  return factor_mapped_rows<Width::Quad>(a, n, umap, h1, h2, gather);
}
bool wide_vectors() {
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide;
}
#if defined(__clang__)
bool widest_vectors() { return false; }
int factor_mapped_widest(BlockLuArrays& a, int n, Array1<const int> umap, Array1<double> h1, Array1<double> h2,
                         const BlockRhsGather* gather) {
  return factor_mapped_wide(a, n, umap, h1, h2, gather);
}
#else
__attribute__((target("avx512f"), optimize("fp-contract=off"))) int factor_mapped_widest(
    BlockLuArrays& a, int n, Array1<const int> umap, Array1<double> h1, Array1<double> h2,
    const BlockRhsGather* gather) {
  return factor_mapped_rows<Width::Oct>(a, n, umap, h1, h2, gather);
}
bool widest_vectors() {
  static const bool widest = __builtin_cpu_supports("avx512f");
  return widest;
}
#endif
#endif

int factor_mapped(BlockLuArrays& a, int n, Array1<const int> umap, Array1<double> h1, Array1<double> h2,
                  const BlockRhsGather* gather) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (BLOCK_LU_VECTOR_BITS >= 512 && widest_vectors()) return factor_mapped_widest(a, n, umap, h1, h2, gather);
  if (BLOCK_LU_VECTOR_BITS >= 256 && wide_vectors()) return factor_mapped_wide(a, n, umap, h1, h2, gather);
#endif
  return factor_mapped_rows<Width::Pair>(a, n, umap, h1, h2, gather);
}

int factor(BlockLuArrays& a, int n, BlockPivotRule rule, double pivot_min, Array1<double> h1, Array1<double> h2,
           const BlockRhsGather* gather = nullptr) {
  if (n < 1) return 0;
  return rule == BlockPivotRule::Perturb ? factor_rows_perturb(a, n, h1, h2, gather)
                                         : factor_rows_substitute(a, n, pivot_min, h1, h2, gather);
}

// With a scatter, each row's solution also goes to its place in the
// caller's order as it is found, instead of a pass of the caller's over the
// whole solution after it.
template <bool Scatter>
void solve_backward(BlockLuArrays& a, int n, Array1<double> h1, Array1<double> h2, const BlockSolutionScatter* scatter) {
  Array1<const int> PL = v1(a.POINTYL);
  Array1<const int> PU = v1(a.POINTYU);
  Array1<const int> col = v1(a.COLYLU);
  const Blocks lu = blocks_of(a.YLU);
  for (int k = n; k >= 1; --k) {
    double s1 = h1[k], s2 = h2[k];
    const int d = PU[k];
    const int end = PL[k + 1];
    if (end - d > kLongRow && k > 2) {
      // Each block's counterpart in row k - 2, which the walk reaches soon
      // after: that many positions further down, 32 bytes each.
      const std::ptrdiff_t gap = static_cast<std::ptrdiff_t>(PU[k - 2]) - d;
      subtract_row<true>(d + 1, end, col, lu, h1, h2, s1, s2, 32 * gap);
    } else {
      subtract_row<false>(d + 1, end, col, lu, h1, h2, s1, s2, 0);
    }
    const double* piv = lu.at(d);
    const double x1 = piv[0] * s1 + piv[1] * s2;
    const double x2 = piv[2] * s1 + piv[3] * s2;
    h1[k] = x1;
    h2[k] = x2;
    if constexpr (Scatter) {
      const int to = scatter->PERM[k];
      scatter->X1[to] = x1;
      scatter->X2[to] = x2;
    }
  }
}

}  // namespace

int BLOCK_LU_FACTOR(BlockLuArrays a, int n, BlockPivotRule rule, double pivot_min) {
  return factor(a, n, rule, pivot_min, Array1<double>{}, Array1<double>{});
}

int BLOCK_LU_FACTOR_FORWARD(BlockLuArrays a, int n, BlockPivotRule rule, Array1<double> H1, Array1<double> H2,
                            double pivot_min) {
  return factor(a, n, rule, pivot_min, H1, H2);
}

int BLOCK_LU_FACTOR_FORWARD(BlockLuArrays a, int n, BlockPivotRule rule, const BlockRhsGather& gather,
                            Array1<double> H1, Array1<double> H2, double pivot_min) {
  return factor(a, n, rule, pivot_min, H1, H2, &gather);
}

std::int64_t BLOCK_LU_UPDATE_MAP_SIZE(BlockLuArrays a, int n) {
  std::int64_t total = 0;
  for (int k = 1; k <= n; ++k) {
    const std::int64_t m = a.POINTYL[k + 1] - a.POINTYU[k] - 1;
    total += m * (m + 1);
  }
  return total;
}

int BLOCK_LU_UPDATE_MAP(BlockLuArrays a, int n, Table<int>& UMAP, bool symmetric_known) {
  if (n < 1) return status::OK;
  // Row k's multipliers are the rows of its upper part only where the
  // pattern is structurally symmetric; otherwise a row can hold k below the
  // diagonal without being in k's upper part, and the map would be written
  // past the entries counted for k.
  if (!symmetric_known && !BLOCK_LU_PATTERN_SYMMETRIC(a, n)) return kUpdateMapUnsymmetric;
  Array1<const int> PL = v1(a.POINTYL);
  Array1<const int> PU = v1(a.POINTYU);
  Array1<const int> col = v1(a.COLYLU);
  Array1<int> at = v1(a.IW);
  // Row k's part of the map starts at first[k]: for each row i of its upper
  // part, the position of (i, k) and then of (i, c) for every column c of
  // its upper part, m (m + 1) entries for m upper blocks.
  std::vector<std::int64_t> first(static_cast<std::size_t>(n) + 2, 1);
  std::vector<int> next(static_cast<std::size_t>(n) + 1, 0);
  for (int k = 1; k <= n; ++k) {
    const std::int64_t m = PL[k + 1] - PU[k] - 1;
    first[static_cast<std::size_t>(k) + 1] = first[static_cast<std::size_t>(k)] + m * (m + 1);
    next[static_cast<std::size_t>(k)] = 0;
  }
  const std::int64_t total = first[static_cast<std::size_t>(n) + 1] - 1;
  if (total > std::numeric_limits<int>::max() / 2) return status::ALLOC_FAILED;
  // The entries, then the look-ahead's end.
  const std::int64_t room = total + kMapAhead;
  if (UMAP.capacity() < room && !UMAP.grow_to(static_cast<int>(room))) return status::ALLOC_FAILED;
  Array1<int> map = v1(UMAP);
  for (std::int64_t e = total + 1; e <= room; ++e) map[static_cast<int>(e)] = value_offset(1);
  // Row by row, each row's positions by column in IW: row i is the next row
  // of the upper part of every row k of its lower part.
  for (int i = 1; i <= n; ++i) {
    const int d = PU[i];
    if (PL[i] == d) continue;
    for (int t = PL[i]; t < PL[i + 1]; ++t) at[col[t]] = t;
    for (int p = PL[i]; p < d; ++p) {
      const int k = col[p];
      const int m = PL[k + 1] - PU[k] - 1;
      auto base = first[static_cast<std::size_t>(k)] + static_cast<std::int64_t>(next[static_cast<std::size_t>(k)]++) * (m + 1);
      map[static_cast<int>(base++)] = value_offset(p);
      for (int t = PU[k] + 1; t < PL[k + 1]; ++t) map[static_cast<int>(base++)] = value_offset(at[col[t]]);
    }
  }
  return status::OK;
}

int BLOCK_LU_FACTOR_MAPPED(BlockLuArrays a, int n, const Table<int>& UMAP) {
  if (n < 1) return 0;
  return factor_mapped(a, n, ONE_BASED(UMAP), Array1<double>{}, Array1<double>{}, nullptr);
}

int BLOCK_LU_FACTOR_MAPPED(BlockLuArrays a, int n, const Table<int>& UMAP, const BlockRhsGather& gather,
                           Array1<double> H1, Array1<double> H2) {
  if (n < 1) return 0;
  return factor_mapped(a, n, ONE_BASED(UMAP), H1, H2, &gather);
}

void BLOCK_LU_SOLVE_BACKWARD(BlockLuArrays a, int n, Array1<double> H1, Array1<double> H2) {
  if (n < 1) return;
  solve_backward<false>(a, n, H1, H2, nullptr);
}

void BLOCK_LU_SOLVE_BACKWARD(BlockLuArrays a, int n, Array1<double> H1, Array1<double> H2,
                             const BlockSolutionScatter& scatter) {
  if (n < 1) return;
  solve_backward<true>(a, n, H1, H2, &scatter);
}

void BLOCK_LU_FACTOR_SCALAR(BlockLuArrays a, int n) {
  if (n < 1) return;
  Array1<int> at = v1(a.IW);
  Array1<const int> PL = v1(a.POINTYL);
  Array1<const int> PU = v1(a.POINTYU);
  Array1<const int> col = v1(a.COLYLU);
  Array1<double> l = v1(a.YLU);
  for (int i = 2; i <= n; ++i) {
    const int d = PU[i];
    if (PL[i] == d) continue;
    for (int t = PL[i]; t < PL[i + 1]; ++t) at[col[t]] = t;
    for (int p = PL[i]; p < d; ++p) {
      const int k = col[p];
      const int pk = PU[k];
      const double mult = l[p] / l[pk];
      l[p] = mult;
      for (int t = pk + 1; t < PL[k + 1]; ++t) l[at[col[t]]] -= mult * l[t];
    }
  }
  for (int r = 1; r <= n; ++r) l[PU[r]] = 1.0 / l[PU[r]];
}

namespace {

void solve_forward(BlockLuArrays& a, int n, Array1<double> H1, Array1<double> H2) {
  Array1<const int> PL = v1(a.POINTYL);
  Array1<const int> PU = v1(a.POINTYU);
  Array1<const int> col = v1(a.COLYLU);
  const Blocks lu = blocks_of(a.YLU);
  for (int k = 2; k <= n; ++k) forward_row(k, PL[k], PU[k], col, lu, H1, H2);
}

}  // namespace

void BLOCK_LU_SOLVE(BlockLuArrays a, int n, Array1<double> H1, Array1<double> H2) {
  if (n < 1) return;
  solve_forward(a, n, H1, H2);
  solve_backward<false>(a, n, H1, H2, nullptr);
}

void BLOCK_LU_SOLVE(BlockLuArrays a, int n, Array1<double> H1, Array1<double> H2,
                    const BlockSolutionScatter& scatter) {
  if (n < 1) return;
  solve_forward(a, n, H1, H2);
  solve_backward<true>(a, n, H1, H2, &scatter);
}

bool BLOCK_LU_PATTERN_SYMMETRIC(BlockLuArrays a, int n) {
  if (n < 1) return true;
  Array1<const int> PL = v1(a.POINTYL);
  Array1<const int> PU = v1(a.POINTYU);
  Array1<const int> col = v1(a.COLYLU);
  // Each row's upper columns sorted, then every lower entry (k, c) looked up
  // in row c's upper part.
  std::vector<int> upper;
  std::vector<int> first(static_cast<std::size_t>(n) + 2, 0);
  for (int k = 1; k <= n; ++k) {
    first[static_cast<std::size_t>(k)] = static_cast<int>(upper.size());
    for (int t = PU[k] + 1; t < PL[k + 1]; ++t) upper.push_back(col[t]);
    std::sort(upper.begin() + first[static_cast<std::size_t>(k)], upper.end());
  }
  first[static_cast<std::size_t>(n) + 1] = static_cast<int>(upper.size());
  long lower = 0;
  for (int k = 1; k <= n; ++k) {
    for (int t = PL[k]; t < PU[k]; ++t) {
      const int c = col[t];
      if (c < 1 || c >= k) return false;
      const auto b = upper.begin() + first[static_cast<std::size_t>(c)];
      const auto e = upper.begin() + first[static_cast<std::size_t>(c) + 1];
      if (!std::binary_search(b, e, k)) return false;
      ++lower;
    }
  }
  return lower == static_cast<long>(upper.size());
}

namespace {

// A 2 x w block of values per row of a path.
struct PathWork {
  std::vector<int> path;   // ascending
  std::vector<int> where;  // by row: its place in the path, -1 off it
  std::vector<double> v;
};
PathWork& path_work() {
  static thread_local PathWork w;
  return w;
}

}  // namespace

bool BLOCK_LU_SOLVE_CORRECTED(BlockLuArrays a, int n, int p, int q, const double m[4][4], Array1<double> H1,
                              Array1<double> H2) {
  if (n < 1 || p < 1 || p > n || q < 1 || q > n || p == q) return false;
  Array1<const int> PL = v1(a.POINTYL);
  Array1<const int> PU = v1(a.POINTYU);
  Array1<const int> col = v1(a.COLYLU);
  const Blocks lu = blocks_of(a.YLU);
  PathWork& w = path_work();
  if (static_cast<int>(w.where.size()) < n + 1) w.where.assign(static_cast<std::size_t>(n) + 1, -1);
  // The rows p and q and their ancestors in the elimination tree (a row's
  // parent: the least column of its upper part).
  w.path.clear();
  for (int start : {p, q}) {
    for (int k = start; k > 0;) {
      if (w.where[static_cast<std::size_t>(k)] >= 0) break;
      w.where[static_cast<std::size_t>(k)] = 0;
      w.path.push_back(k);
      int parent = 0;
      for (int t = PU[k] + 1; t < PL[k + 1]; ++t) {
        if (parent == 0 || col[t] < parent) parent = col[t];
      }
      k = parent;
    }
  }
  std::sort(w.path.begin(), w.path.end());
  const int np = static_cast<int>(w.path.size());
  for (int j = 0; j < np; ++j) w.where[static_cast<std::size_t>(w.path[static_cast<std::size_t>(j)])] = j;
  const auto clear_marks = [&w] {
    for (const int k : w.path) w.where[static_cast<std::size_t>(k)] = -1;
  };
  // Columns per path row: 0..7 the unit right-hand sides of p and q (two
  // rows by four), 8..9 the correction, 10..11 the backward values of the
  // right-hand side.
  constexpr int W = 12;
  w.v.assign(static_cast<std::size_t>(np) * 2 * W, 0.0);
  const auto at = [&w](int j) { return w.v.data() + static_cast<std::size_t>(j) * 2 * W; };
  // Row r of a path row's 2 x W block: entries r * W .. r * W + W - 1.
  bool whole = true;
  // The forward substitution of the unit right-hand sides on the path.
  {
    double* x = at(w.where[static_cast<std::size_t>(p)]);
    x[0] = 1.0;
    x[W + 1] = 1.0;
    double* y = at(w.where[static_cast<std::size_t>(q)]);
    y[2] = 1.0;
    y[W + 3] = 1.0;
  }
  for (int j = 0; j < np && whole; ++j) {
    const int k = w.path[static_cast<std::size_t>(j)];
    double* xk = at(j);
    for (int t = PL[k]; t < PU[k]; ++t) {
      const int c = w.where[static_cast<std::size_t>(col[t])];
      if (c < 0) continue;  // nothing reaches a row off the path
      const double* b = lu.at(t);
      const double* xc = at(c);
      for (int r = 0; r < 4; ++r) subtract_applied(b, xc[r], xc[W + r], xk[r], xk[W + r]);
    }
  }
  // The forward substitution of the whole right-hand side, then the backward
  // one of both on the path alone: every upper column of a path row is on it.
  solve_forward(a, n, H1, H2);
  for (int j = 0; j < np; ++j) {
    const int k = w.path[static_cast<std::size_t>(j)];
    at(j)[10] = H1[k];
    at(j)[W + 10] = H2[k];
  }
  for (int j = np - 1; j >= 0 && whole; --j) {
    const int k = w.path[static_cast<std::size_t>(j)];
    double* xk = at(j);
    const int d = PU[k];
    for (int t = d + 1; t < PL[k + 1]; ++t) {
      const int c = w.where[static_cast<std::size_t>(col[t])];
      if (c < 0) {
        whole = false;
        break;
      }
      const double* b = lu.at(t);
      const double* xc = at(c);
      for (int r = 0; r < 4; ++r) subtract_applied(b, xc[r], xc[W + r], xk[r], xk[W + r]);
      subtract_applied(b, xc[10], xc[W + 10], xk[10], xk[W + 10]);
    }
    const double* piv = lu.at(d);
    for (int r : {0, 1, 2, 3, 10}) {
      const double s1 = xk[r], s2 = xk[W + r];
      xk[r] = piv[0] * s1 + piv[1] * s2;
      xk[W + r] = piv[2] * s1 + piv[3] * s2;
    }
  }
  if (!whole) {
    clear_marks();
    return false;
  }
  // S: the inverse's entries at the rows and columns of p and q; yc the
  // solution's entries there.
  double S[4][4], yc[4];
  {
    const double* x = at(w.where[static_cast<std::size_t>(p)]);
    const double* y = at(w.where[static_cast<std::size_t>(q)]);
    for (int c = 0; c < 4; ++c) {
      S[0][c] = x[c];
      S[1][c] = x[W + c];
      S[2][c] = y[c];
      S[3][c] = y[W + c];
    }
    yc[0] = x[10];
    yc[1] = x[W + 10];
    yc[2] = y[10];
    yc[3] = y[W + 10];
  }
  // (I + M S) c = M yc, by elimination with partial pivots. A pivot is
  // measured against the size of the terms that make I + M S, so that one
  // they cancel counts as none.
  double K[4][4], g[4];
  double scale = 0.0;
  for (int r = 0; r < 4; ++r) {
    g[r] = 0.0;
    for (int c = 0; c < 4; ++c) {
      double sum = r == c ? 1.0 : 0.0;
      double size = std::fabs(sum);
      for (int e = 0; e < 4; ++e) {
        sum += m[r][e] * S[e][c];
        size += std::fabs(m[r][e] * S[e][c]);
      }
      K[r][c] = sum;
      scale = std::max(scale, size);
      g[r] += m[r][c] * yc[c];
    }
  }
  bool regular = scale > 0.0 && std::isfinite(scale);
  for (int c = 0; c < 4 && regular; ++c) {
    int piv = c;
    for (int r = c + 1; r < 4; ++r) {
      if (std::fabs(K[r][c]) > std::fabs(K[piv][c])) piv = r;
    }
    if (!(std::fabs(K[piv][c]) > 1e-10 * scale)) {
      regular = false;
      break;
    }
    if (piv != c) {
      for (int e = 0; e < 4; ++e) std::swap(K[piv][e], K[c][e]);
      std::swap(g[piv], g[c]);
    }
    for (int r = c + 1; r < 4; ++r) {
      const double f = K[r][c] / K[c][c];
      for (int e = c; e < 4; ++e) K[r][e] -= f * K[c][e];
      g[r] -= f * g[c];
    }
  }
  if (!regular) {
    clear_marks();
    return false;
  }
  for (int c = 3; c >= 0; --c) {
    double sum = g[c];
    for (int e = c + 1; e < 4; ++e) sum -= K[c][e] * g[e];
    g[c] = sum / K[c][c];
  }
  // The right-hand side less the correction at p and q: its forward
  // substitution (on the path) taken from the whole one's.
  {
    double* x = at(w.where[static_cast<std::size_t>(p)]);
    x[8] = g[0];
    x[W + 8] = g[1];
    double* y = at(w.where[static_cast<std::size_t>(q)]);
    y[8] = g[2];
    y[W + 8] = g[3];
  }
  for (int j = 0; j < np; ++j) {
    const int k = w.path[static_cast<std::size_t>(j)];
    double* xk = at(j);
    for (int t = PL[k]; t < PU[k]; ++t) {
      const int c = w.where[static_cast<std::size_t>(col[t])];
      if (c < 0) continue;
      const double* xc = at(c);
      subtract_applied(lu.at(t), xc[8], xc[W + 8], xk[8], xk[W + 8]);
    }
    H1[k] -= xk[8];
    H2[k] -= xk[W + 8];
  }
  clear_marks();
  return true;
}

void BLOCK_LU_SOLVE_SCALAR(BlockLuArrays a, int n, Array1<double> H) {
  if (n < 1) return;
  Array1<const int> PL = v1(a.POINTYL);
  Array1<const int> PU = v1(a.POINTYU);
  Array1<const int> col = v1(a.COLYLU);
  Array1<const double> l = v1(a.YLU);
  for (int j = 2; j <= n; ++j) {
    for (int k = PL[j]; k < PU[j]; ++k) H[j] -= l[k] * H[col[k]];
  }
  for (int i = n; i >= 1; --i) {
    double t = H[i];
    for (int k = PU[i] + 1; k < PL[i + 1]; ++k) t -= l[k] * H[col[k]];
    H[i] = l[PU[i]] * t;
  }
}

}  // namespace kelvora::numerics
