#pragma once
// Helpers of the sparse LU tests: random matrices, a factor-and-solve wrapper
// and a reader that rebuilds the dense factors from the stored layout, so that
// L*U can be compared with the permuted matrix without trusting the solves.

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "numerics/lu_controls.h"
#include "numerics/lu_factor.h"
#include "numerics/lu_solve.h"

namespace lu_test {

using namespace kelvora::numerics;

struct Triplets {
  int n = 0;
  std::vector<int> row, col;
  std::vector<double> val;
  void add(int r, int c, double v) {
    row.push_back(r);
    col.push_back(c);
    val.push_back(v);
  }
  int ne() const { return static_cast<int>(val.size()); }
  // Dense column-major copy (duplicates summed, out-of-range entries skipped).
  std::vector<double> dense(bool transpose = false) const {
    std::vector<double> a(static_cast<size_t>(n) * n, 0.0);
    for (int k = 0; k < ne(); ++k) {
      int r = row[k], c = col[k];
      if (r < 1 || r > n || c < 1 || c > n) continue;
      if (transpose) std::swap(r, c);
      a[(r - 1) + static_cast<size_t>(c - 1) * n] += val[k];
    }
    return a;
  }
};

// Random unsymmetric matrix with a nonzero diagonal (unless zero_diag) and
// about per_col further entries per column.
inline Triplets random_matrix(int n, int per_col, unsigned seed, bool zero_diag = false) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_int_distribution<int> pick(1, n);
  Triplets t;
  t.n = n;
  for (int j = 1; j <= n; ++j) {
    if (!zero_diag) t.add(j, j, 4.0 + u(g));
    for (int k = 0; k < per_col; ++k) {
      int i = pick(g);
      if (i == j) continue;
      bool dup = false;
      for (int q = 0; q < t.ne(); ++q)
        if (t.row[q] == i && t.col[q] == j) dup = true;
      if (!dup) t.add(i, j, u(g));
    }
  }
  return t;
}

struct Lu {
  int n = 0;
  int lvalue = 0, lindex = 0;
  std::vector<double> value;
  std::vector<int> index;
  LuKeep keep{};
  LuCntl cntl{};
  LuIcntl icntl{};
  LuInfo info{};
  LuRinfo rinfo{};
  int job = 0;
  bool transa = false;

  Lu() { UMD21I(keep, cntl, icntl); }

  void factor(const Triplets& t, int lvalue_ = 0, int lindex_ = 0) {
    n = t.n;
    int ne = t.ne();
    lvalue = lvalue_ ? lvalue_ : std::max(2 * ne, 64) + 40 * ne + 4 * n * n + 100;
    lindex = lindex_ ? lindex_ : 3 * std::max(2 * ne, n + 1) + 40 * ne + 4 * n * n + 40 * n + 100;
    value.assign(lvalue, 0.0);
    index.assign(lindex, 0);
    for (int k = 0; k < ne; ++k) {
      if (k < lindex) index[k] = t.row[k];
      if (ne + k < lindex) index[ne + k] = t.col[k];
      if (k < lvalue) value[k] = t.val[k];
    }
    UMD2FA(n, ne, job, transa, lvalue, lindex, value.data(), index.data(), keep, cntl, icntl, info, rinfo);
  }

  std::vector<double> solve(const std::vector<double>& b, int sjob = 0, bool stransa = false) {
    std::vector<double> x(n, 0.0), w(4 * static_cast<size_t>(std::max(n, 1)), 0.0);
    UMD2SO(n, sjob, stransa, lvalue, lindex, value.data(), index.data(), keep, b.data(), x.data(), w.data(), cntl,
           icntl, info, rinfo);
    return x;
  }

  int I(long pos) const { return index[pos - 1]; }
  double V(long pos) const { return value[pos - 1]; }
  int nblks() const { return I(keep[4] - 4); }
  int nzoff() const { return I(keep[4] - 5); }
  int rperm(int k) const { return I(keep[4] - n - 7 + k); }
  int cperm(int k) const { return I(keep[4] - 2 * n - 7 + k); }
};

// Dense L (unit lower) and U of the whole permuted matrix, block by block,
// with the off-diagonal blocks put into U as stored; npiv counts the pivots
// of every block (order-1 blocks count 1).
struct DenseFactors {
  int n = 0;
  std::vector<double> L, U, O;  // O: the stored entries right of the diagonal blocks
  std::vector<int> blk_start;  // 1-based first positions, then n+1
  std::vector<int> blk_piv;
  double& l(int i, int j) { return L[(i - 1) + static_cast<size_t>(j - 1) * n]; }
  double& u(int i, int j) { return U[(i - 1) + static_cast<size_t>(j - 1) * n]; }
  double& o(int i, int j) { return O[(i - 1) + static_cast<size_t>(j - 1) * n]; }
};

inline void read_block(const Lu& lu, long header, long luxbase, int k1, int order, DenseFactors& f, int& npiv) {
  int nel = lu.I(header + 1);
  npiv = lu.I(header + 2);
  long lup = header + 5;
  long recs = header + 5 + nel;
  int k = 0;
  for (int j = 1; j <= nel; ++j) {
    long e = recs + lu.I(lup + j - 1) - 1;
    long v = luxbase + lu.I(e) - 1;
    int p = lu.I(e + 1), r = lu.I(e + 2), c = lu.I(e + 3);
    int ld = p + c;
    for (int i = 0; i < p; ++i) {
      int gi = k1 - 1 + k + i + 1;
      f.l(gi, gi) = 1.0;
      for (int ii = i + 1; ii < p; ++ii) f.l(k1 - 1 + k + ii + 1, gi) = lu.V(v + i * ld + ii);
      for (int t = 0; t < c; ++t) f.l(k1 - 1 + lu.I(e + 7 + t), gi) = lu.V(v + i * ld + p + t);
      for (int jj = i; jj < p; ++jj) f.u(gi, k1 - 1 + k + jj + 1) = lu.V(v + jj * ld + i);
      for (int t = 0; t < r; ++t) f.u(gi, k1 - 1 + lu.I(e + 7 + c + t)) = lu.V(v + p * ld + t * p + i);
    }
    k += p;
    (void)order;
  }
}

inline DenseFactors dense_factors(const Lu& lu) {
  DenseFactors f;
  int n = lu.n;
  f.n = n;
  f.L.assign(static_cast<size_t>(n) * n, 0.0);
  f.U.assign(static_cast<size_t>(n) * n, 0.0);
  f.O.assign(static_cast<size_t>(n) * n, 0.0);
  long k5 = lu.keep[4];
  int nb = lu.nblks();
  int nzoff = lu.nzoff();
  bool pres = lu.I(k5 - 3) != 0;
  int nz = lu.I(k5 - 2);
  long lux = lu.keep[0] + (pres ? nz : 0) + (nb > 1 ? nzoff : 0);
  long lui = lu.keep[3];
  if (nb == 1) {
    int np = 0;
    read_block(lu, lui, lux, 1, n, f, np);
    f.blk_start = {1, n + 1};
    f.blk_piv = {np};
    return f;
  }
  long lublkp = k5 - 3L * n - 2L * nb - 8;
  long blkp = k5 - 3L * n - nb - 8;
  long offp = k5 - 3L * n - 7;
  long offi = lu.keep[2] + (pres ? n + 1 + nz : 0);
  long offx = lu.keep[0] + (pres ? nz : 0);
  for (int b = 1; b <= nb; ++b) {
    int k1 = lu.I(blkp + b - 1), k2 = lu.I(blkp + b) - 1;
    f.blk_start.push_back(k1);
    int pos = lu.I(lublkp + b - 1);
    if (k1 == k2) {
      f.l(k1, k1) = 1.0;
      f.u(k1, k1) = lu.V(lux + pos - 1);
      f.blk_piv.push_back(-1);  // decided against the matrix: a zero is stored as 1
    } else {
      long header = lui + pos - 1;
      long base = lux + lu.I(header) - 1;
      int np = 0;
      read_block(lu, header, base, k1, k2 - k1 + 1, f, np);
      f.blk_piv.push_back(np);
    }
  }
  f.blk_start.push_back(n + 1);
  for (int i = 1; i <= n; ++i)
    for (int q = lu.I(offp + i - 1); q < lu.I(offp + i); ++q)
      f.o(i, lu.I(offi + q - 1)) += lu.V(offx + q - 1);
  return f;
}

// Largest |(P A Q - L U)(i,j)| / max|A| over the entries that the factors
// determine (rows or columns within the pivots of each block).
inline double factor_error(const Lu& lu, const std::vector<double>& a) {
  DenseFactors f = dense_factors(lu);
  int n = lu.n;
  double amax = 0.0;
  for (double v : a) amax = std::max(amax, std::fabs(v));
  if (amax == 0.0) amax = 1.0;
  std::vector<int> blk(n + 1), inpiv(n + 1);
  for (size_t b = 0; b + 1 < f.blk_start.size(); ++b)
    for (int k = f.blk_start[b]; k < f.blk_start[b + 1]; ++k) {
      blk[k] = static_cast<int>(b);
      int np = f.blk_piv[b];
      if (np < 0) np = a[(lu.rperm(k) - 1) + static_cast<size_t>(lu.cperm(k) - 1) * n] != 0.0 ? 1 : 0;
      inpiv[k] = (k - f.blk_start[b] < np) ? 1 : 0;
    }
  double err = 0.0;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double s = 0.0;
      if (blk[i] == blk[j]) {
        if (!inpiv[i] && !inpiv[j]) continue;  // dropped part of a singular block
        for (int k = f.blk_start[blk[i]]; k < f.blk_start[blk[i] + 1]; ++k) s += f.l(i, k) * f.u(k, j);
      } else if (blk[j] > blk[i]) {
        s = f.o(i, j);
      }
      double pa = a[(lu.rperm(i) - 1) + static_cast<size_t>(lu.cperm(j) - 1) * n];
      err = std::max(err, std::fabs(pa - s));
    }
  return err / amax;
}

}  // namespace lu_test
