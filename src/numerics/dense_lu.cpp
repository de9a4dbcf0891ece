// Crout LU of small dense matrices.

#include "numerics/dense_lu.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kelvora {

namespace {

inline double& at(double* a, int np, int i, int j) { return a[(j - 1) * np + (i - 1)]; }
inline double at(const double* a, int np, int i, int j) { return a[(j - 1) * np + (i - 1)]; }

}  // namespace

void DENSE_LU_DECOMP(double* a, int n, int np, int* indx, double& d, double& singular) {
  d = 1.0;
  singular = DENSE_LU_OK;
  if (n <= 0) return;
  if (n > np || n > DENSE_LU_MAX_ORDER) {
    singular = DENSE_LU_BAD_ORDER;
    return;
  }
  // vv(i): reciprocal of the largest entry of the row now at position i.
  // Local to the call, so two threads may factorise at the same time.
  double vv[DENSE_LU_MAX_ORDER + 1];
  for (int i = 1; i <= n; ++i) {
    double big = 0.0;
    for (int j = 1; j <= n; ++j) big = std::max(big, std::fabs(at(a, np, i, j)));
    if (big == 0.0) {
      singular = DENSE_LU_ZERO_ROW;
      return;
    }
    vv[i] = 1.0 / big;
  }

  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i < j; ++i) {
      double sum = at(a, np, i, j);
      for (int k = 1; k < i; ++k) sum -= at(a, np, i, k) * at(a, np, k, j);
      at(a, np, i, j) = sum;
    }
    // Of equal scaled candidates the last row wins (the test admits equality).
    double big = 0.0;
    int imax = n;
    for (int i = j; i <= n; ++i) {
      double sum = at(a, np, i, j);
      for (int k = 1; k < j; ++k) sum -= at(a, np, i, k) * at(a, np, k, j);
      at(a, np, i, j) = sum;
      const double scaled = vv[i] * std::fabs(sum);
      if (scaled >= big) {
        big = scaled;
        imax = i;
      }
    }
    if (imax != j) {
      for (int k = 1; k <= n; ++k) std::swap(at(a, np, imax, k), at(a, np, j, k));
      d = -d;
      vv[imax] = vv[j];
    }
    indx[j - 1] = imax;
    // big is the pivot relative to its row's largest entry: a value at
    // rounding level means the columns are dependent.
    if (at(a, np, j, j) == 0.0 || big < DENSE_LU_PIVOT_TOL) {
      singular = DENSE_LU_ZERO_PIVOT;
      return;
    }
    if (j < n) {
      const double inv = 1.0 / at(a, np, j, j);
      for (int i = j + 1; i <= n; ++i) at(a, np, i, j) *= inv;
    }
  }
}

void DENSE_LU_SOLVE(const double* a, int n, int np, const int* indx, double* b) {
  if (n <= 0 || n > np) return;
  // Rows before the first non-zero entry of the permuted b skip their sums.
  int first = 0;
  for (int i = 1; i <= n; ++i) {
    const int ip = indx[i - 1];
    double sum = b[ip - 1];
    b[ip - 1] = b[i - 1];
    if (first != 0) {
      for (int k = first; k < i; ++k) sum -= at(a, np, i, k) * b[k - 1];
    } else if (sum != 0.0) {
      first = i;
    }
    b[i - 1] = sum;
  }
  for (int i = n; i >= 1; --i) {
    double sum = b[i - 1];
    for (int k = i + 1; k <= n; ++k) sum -= at(a, np, i, k) * b[k - 1];
    b[i - 1] = sum / at(a, np, i, i);
  }
}

void DENSE_INVERSE_LU(double* a, int n, int np, double* y, double& singular) {
  singular = DENSE_LU_OK;
  if (n <= 0) return;
  if (n > np || n > DENSE_LU_MAX_ORDER) {
    singular = DENSE_LU_BAD_ORDER;
    return;
  }
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) at(y, np, i, j) = i == j ? 1.0 : 0.0;
  }
  int indx[DENSE_LU_MAX_ORDER];
  double d = 1.0;
  DENSE_LU_DECOMP(a, n, np, indx, d, singular);
  if (singular != DENSE_LU_OK) return;
  for (int j = 1; j <= n; ++j) DENSE_LU_SOLVE(a, n, np, indx, &at(y, np, 1, j));
}

}  // namespace kelvora
