#pragma once
// Roots of polynomials with complex coefficients by Laguerre's method: each
// root on the polynomial deflated by the roots before it, optional polishing
// on the full polynomial, roots sorted by increasing real part.

#include <complex>
#include <functional>

namespace kelvora {

// Largest degree accepted.
inline constexpr int POLY_MAX_DEGREE = 100;
// Iterations per root (10 between fractional steps, 8 fractional steps).
inline constexpr int LAGUERRE_MAX_ITER = 80;
inline constexpr int POLY_NOT_CONVERGED = 1;
// Status of a degree outside 1..POLY_MAX_DEGREE.
inline constexpr int POLY_BAD_DEGREE = 2;

// One root of a(0) + a(1) z + ... + a(m) z^m from the estimate x. iter: the
// number of the last iteration started. status 0, or POLY_NOT_CONVERGED.
void LAGUERRE_ROOT(const std::complex<double>* a, int m, std::complex<double>& x, int& iter, int& status);

// All m roots of a(0..m) into roots(0..m-1). a is not changed. On a failure
// roots holds what was found so far and is not sorted.
void POLY_ROOTS(const std::complex<double>* a, int m, std::complex<double>* roots, bool polish, int& status);

// Brent's minimisation of f from the bracketing triple (a, b, c); returns the
// least value and sets xmin; status 1 when the 100 iterations run out.
double BRENT_MINIMIZE(double a, double b, double c, const std::function<double(double)>& f, double& xmin,
                      int& status);

}  // namespace kelvora
