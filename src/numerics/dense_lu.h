#pragma once
// Small dense real matrices: Crout LU with implicit partial pivoting (each
// row scaled by its largest entry when pivots are compared), solve with the
// factors, and the inverse.
//
// Matrices are stored by columns with 1-based indices in the formulas: entry
// (i, j) of an array with leading dimension np sits at a[(j - 1) * np + i - 1].
// The order n satisfies 1 <= n <= np and n <= DENSE_LU_MAX_ORDER.
//
// A singular matrix is reported through the singular flag and never solved
// with a made-up pivot: the callers (converter equations, compensator models)
// decide what to do with it.

namespace kelvora {

inline constexpr int DENSE_LU_MAX_ORDER = 100;

// Values of the singular flag.
inline constexpr double DENSE_LU_OK = 0.0;
inline constexpr double DENSE_LU_ZERO_ROW = 1.234;    // a row is entirely zero
inline constexpr double DENSE_LU_ZERO_PIVOT = 2.0;    // a pivot vanished during elimination
inline constexpr double DENSE_LU_BAD_ORDER = 3.0;     // n above np or above the largest order

// A pivot whose row-scaled magnitude is below this is taken as zero: the
// matrix is singular to working precision.
inline constexpr double DENSE_LU_PIVOT_TOL = 1e-13;

// Factorises a in place: L below the diagonal (unit diagonal not stored), U
// on and above it, for the row-permuted matrix. indx[j-1] is the row
// exchanged with row j; d the parity of the exchanges (+1 or -1). On a
// non-zero flag the factors are incomplete and must not be used. n <= 0
// computes nothing and gives flag 0.
void DENSE_LU_DECOMP(double* a, int n, int np, int* indx, double& d, double& singular);

// Solves with the factors of DENSE_LU_DECOMP; b (n values) becomes the solution.
void DENSE_LU_SOLVE(const double* a, int n, int np, const int* indx, double* b);

// y (leading dimension np) receives the inverse of a; a is replaced by its
// factors. On a non-zero flag y holds the identity.
void DENSE_INVERSE_LU(double* a, int n, int np, double* y, double& singular);

}  // namespace kelvora
