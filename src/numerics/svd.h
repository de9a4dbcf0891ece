#pragma once
// Singular value decomposition A = U diag(W) V^T of a dense rectangular
// matrix (Householder bidiagonalisation, implicitly shifted QR on the
// bidiagonal form) and the least-squares solution from it.
//
// Matrices are stored by columns with 1-based indices in the formulas: entry
// (i, j) of an mp by np array sits at a[(j - 1) * mp + i - 1].

namespace kelvora {

// Iterations allowed per singular value.
inline constexpr int SVD_MAX_SWEEPS = 30;
// Status when a singular value did not converge in that many sweeps.
inline constexpr int SVD_NO_CONVERGENCE = 3;

// sqrt(a^2 + b^2) without destructive overflow or underflow.
double PYTHAG(double a, double b);

// a (mp x np) holds the m x n matrix on entry and U (m x n) on return; w (n)
// the singular values, unsorted; v (np x np) the n x n matrix V itself.
// status 0, or SVD_NO_CONVERGENCE (the sweeps still carried out).
void SVD_DECOMPOSE(double* a, int m, int n, int mp, int np, double* w, double* v, int& status);

// x (n) = V diag(1/w) U^T b, a zero w counting as absent.
void SVD_BACKSUB(const double* u, const double* w, const double* v, int m, int n, int mp, int np, const double* b,
                 double* x);

// Covariance of fitted coefficients: cvm(i, j) = sum over k of
// V(i, k) V(j, k) / w(k)^2, terms with w(k) = 0 omitted. v is np x np, cvm
// ncvm x ncvm.
void SVD_COVARIANCE(const double* v, int ma, int np, const double* w, double* cvm, int ncvm);

}  // namespace kelvora
