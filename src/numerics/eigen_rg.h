#pragma once
// Eigenvalues and right eigenvectors of a dense real general matrix:
// balancing (radix 10), reduction to upper Hessenberg form by stabilised
// elementary similarity transformations, and the Francis double-shift QR
// algorithm, with accumulation of the transformations and back-substitution
// when the vectors are wanted.
//
// Matrices are stored by columns: entry (i, j), 1-based, of an array with
// leading dimension ld sits at a[(j - 1) * ld + i - 1]. The input matrix is
// destroyed.
//
// Layout of the results: wr/wi hold the eigenvalues where the iteration
// deflated them (not sorted); a complex pair takes two consecutive positions
// k, k + 1 with wi[k] > 0 first. For a real eigenvalue at k, column k of z
// is its vector; for a pair, columns k and k + 1 are the real and imaginary
// parts of the vector of wr[k] + i wi[k]. Vectors are not normalised.

namespace kelvora {

// Relative tolerance of every negligibility test of the QR iteration (and
// the stand-in for a zero divisor of the back-substitution, times the norm).
// Eigenvalues are accurate to about this much relative to the matrix; a
// caller that needs full precision passes the machine epsilon.
inline constexpr double EIG_QR_TOL = 1e-8;

// Per-eigenvalue iteration limits of the two QR variants.
inline constexpr int EIG_QR_VALUES_LIMIT = 50;
inline constexpr int EIG_QR_VECTORS_LIMIT = 30;

// Permutes and scales a in place by powers of ten; low/high bound the block
// left coupled. scale: the exchanged index outside low..high, the product of
// the factors inside.
void EIG_BALANCE(int ld, int n, double* a, int& low, int& high, double* scale);

// Reduces rows and columns low..high to upper Hessenberg form; the
// multipliers stay below the subdiagonal, int_[m-1] the row exchanged with m.
void EIG_HESSENBERG(int ld, int n, int low, int high, double* a, int* int_);

// Eigenvalues only. ierr: 0, or the 1-based position whose iteration reached
// the limit (wr/wi valid at the later positions and outside low..high).
void EIG_QR_VALUES(int ld, int n, int low, int high, double* h, double* wr, double* wi, int& ierr,
                   double tol = EIG_QR_TOL);

// z := the transformation matrix of the Hessenberg reduction.
void EIG_ACCUM_TRANSFORMS(int ld, int n, int low, int high, const double* a, const int* int_, double* z);

// Eigenvalues and vectors of the balanced matrix (z: the accumulated
// transformations on entry). On ierr != 0 z holds no vectors.
void EIG_QR_VECTORS(int ld, int n, int low, int high, double* h, double* wr, double* wi, double* z, int& ierr,
                    double tol = EIG_QR_TOL);

// Undoes the balancing on the first m columns of z.
void EIG_BACK_TRANSFORM(int ld, int n, int low, int high, const double* scale, int m, double* z);

// The driver. vectors 0: eigenvalues only; otherwise eigenvalues and vectors.
// ierr: 0; 10 * n when ld < n (nothing touched); otherwise the position of
// the eigenvalue whose iteration reached the limit.
// int_ (n integers) and scale (n doubles) are work arrays.
void EIG_RG_DRIVER(int ld, int n, double* a, double* wr, double* wi, int vectors, double* z, int* int_,
                   double* scale, int& ierr, double tol = EIG_QR_TOL);

}  // namespace kelvora
