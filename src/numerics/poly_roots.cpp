// Laguerre's method with deflation, polishing and sorting.

#include "numerics/poly_roots.h"

#include <cmath>
#include <vector>

namespace kelvora {

namespace {

using cplx = std::complex<double>;

// Finds the roots of a polynomial and, separately, the minimum of a function of one variable.
// POLY_ROOTS calls LAGUERRE_ROOT once per degree, divides each root out of a working copy, and can
// then refine the roots on the caller's coefficients before sorting them. BRENT_MINIMIZE shares
// nothing with the other two. No state is kept between calls.
constexpr double EPSS = 2e-7;
constexpr int MT = 10;
constexpr double FRAC[8] = {0.5, 0.25, 0.75, 0.13, 0.38, 0.62, 0.88, 1.0};
// A root's imaginary part below this fraction of its real part is dropped.
constexpr double IMAG_EPS = 2e-12;

inline double mod(cplx z) { return std::sqrt(z.real() * z.real() + z.imag() * z.imag()); }

// Product with the conjugate over the squared modulus.
inline cplx cdiv(cplx a, cplx b) {
  const double d = b.real() * b.real() + b.imag() * b.imag();
  return {(a.real() * b.real() + a.imag() * b.imag()) / d, (a.imag() * b.real() - a.real() * b.imag()) / d};
}

}  // namespace

void LAGUERRE_ROOT(const cplx* a, int m, cplx& x, int& iter, int& status) {
  status = 0;
  double w = 1.0;
  for (iter = 1; iter <= LAGUERRE_MAX_ITER; ++iter) {
    cplx b = a[m];
    double err = mod(b);
    cplx d(0.0, 0.0), f(0.0, 0.0);
    const double abx = mod(x);
    // One Horner pass gives the value b, the first derivative d and half the second derivative f.
    // The order matters: f needs the old d, and d the old b. err gathers a bound on the rounding
    // error of b, for the stopping test below.
    for (int k = m - 1; k >= 0; --k) {
      f = x * f + d;
      d = x * d + b;
      b = x * b + a[k];
      err = mod(b) + abx * err;
    }
    err *= EPSS;
    if (mod(b) <= err) return;
    const cplx g = cdiv(d, b);
    const cplx g2 = g * g;
    const cplx h = g2 - 2.0 * cdiv(f, b);
    const cplx sq = std::sqrt(static_cast<double>(m - 1) * (static_cast<double>(m) * h - g2));
    cplx gp = g + sq;
    const cplx gm = g - sq;
    const double abp = mod(gp);
    const double abm = mod(gm);
    if (abp < abm) gp = gm;
    cplx dx;
    if (std::max(abp, abm) > 0.0) {
      dx = cdiv(cplx(static_cast<double>(m), 0.0), gp);
    } else {
      // Both denominators vanish for z^3 + 1 at x = 0, where g and h are zero. A step of length 1
      // + abx in a direction set by iter leaves such a point.
      const double it = static_cast<double>(iter);
      dx = (1.0 + abx) * cplx(std::cos(it), std::sin(it));
    }
    const cplx x1 = x - w * dx;
    if (x1.real() == x.real() && x1.imag() == x.imag()) return;
    if (iter % MT != 0) {
      x = x1;
    } else {
      // Each tenth iteration takes a fraction of the undamped step to break a cycle: iteration 40
      // uses FRAC[3] = 0.13, and iteration 80 the last entry.
      x = x - FRAC[iter / MT - 1] * dx;
    }
    // Damped steps once the plain iteration has had its chance.
    w = iter < 10 ? 1.0 : (iter < 20 ? 0.8 : 0.5);
  }
  iter = LAGUERRE_MAX_ITER;
  status = POLY_NOT_CONVERGED;
}

void POLY_ROOTS(const cplx* a, int m, cplx* roots, bool polish, int& status) {
  status = 0;
  if (m < 1 || m > POLY_MAX_DEGREE) {
    status = POLY_BAD_DEGREE;
    return;
  }
  std::vector<cplx> ad(a, a + m + 1);
  int its = 0;
  for (int j = m; j >= 1; --j) {
    cplx x(0.0, 0.0);
    LAGUERRE_ROOT(ad.data(), j, x, its, status);
    if (status != 0) return;
    if (std::fabs(x.imag()) <= IMAG_EPS * std::fabs(x.real())) x = cplx(x.real(), 0.0);
    roots[j - 1] = x;
    // Synthetic division by z - x lowers the degree by one and drops the remainder. Coefficients
    // 2, -3, 1 with x = 1 become -2, 1, that is z - 2.
    cplx b = ad[static_cast<std::size_t>(j)];
    for (int k = j - 1; k >= 0; --k) {
      const cplx u = ad[static_cast<std::size_t>(k)];
      ad[static_cast<std::size_t>(k)] = b;
      b = x * b + u;
    }
  }
  if (polish) {
    for (int j = 0; j < m; ++j) {
      LAGUERRE_ROOT(a, m, roots[j], its, status);
      if (status != 0) return;
    }
  }
  for (int j = 1; j < m; ++j) {
    const cplx x = roots[j];
    int i = j - 1;
    while (i >= 0 && roots[i].real() > x.real()) {
      roots[i + 1] = roots[i];
      --i;
    }
    roots[i + 1] = x;
  }
}

double BRENT_MINIMIZE(double ax, double bx, double cx, const std::function<double(double)>& f, double& xmin,
                      int& status) {
  constexpr int ITMAX = 100;
  constexpr double CGOLD = 0.381966;
  constexpr double TOL = 0.001;
  status = 0;
  double a = ax < cx ? ax : cx;
  double b = ax > cx ? ax : cx;
  double v = bx, w = bx, x = bx;
  double e = 0.0, d = 0.0;
  double fx = f(x);
  double fv = fx, fw = fx;
  for (int iter = 1; iter <= ITMAX; ++iter) {
    const double xm = 0.5 * (a + b);
    // tol1 is the least distance between x and a trial point, 0.012 at x = 2. The search ends when
    // both ends of the interval lie within tol2 of x.
    const double tol1 = TOL * std::fabs(x) + 0.01;
    const double tol2 = 2.0 * tol1;
    if (std::fabs(x - xm) <= (tol2 - 0.5 * (b - a))) {
      xmin = x;
      return fx;
    }
    if (std::fabs(e) > tol1) {
      // The parabola through x, w and v has its vertex at x + p / q. It is used only if it lies
      // inside (a, b) and moves less than half the step before last; otherwise a golden-section
      // step goes into the longer part.
      double r = (x - w) * (fx - fv);
      double q = (x - v) * (fx - fw);
      double p = (x - v) * q - (x - w) * r;
      q = 2.0 * (q - r);
      if (q > 0.0) p = -p;
      q = std::fabs(q);
      const double etemp = e;
      e = d;
      if (std::fabs(p) >= std::fabs(0.5 * q * etemp) || p <= q * (a - x) || p >= q * (b - x)) {
        e = (x >= xm) ? a - x : b - x;
        d = CGOLD * e;
      } else {
        d = p / q;
        const double u = x + d;
        if (u - a < tol2 || b - u < tol2) d = xm - x >= 0.0 ? std::fabs(tol1) : -std::fabs(tol1);
      }
    } else {
      e = (x >= xm) ? a - x : b - x;
      d = CGOLD * e;
    }
    const double u = std::fabs(d) >= tol1 ? x + d : x + (d >= 0.0 ? std::fabs(tol1) : -std::fabs(tol1));
    const double fu = f(u);
    if (fu <= fx) {
      if (u >= x) a = x; else b = x;
      v = w; fv = fw;
      w = x; fw = fx;
      x = u; fx = fu;
    } else {
      if (u < x) a = u; else b = u;
      // w is the second best point and v the one before it; the equality tests fill them while
      // they still coincide with better points.
      if (fu <= fw || w == x) {
        v = w; fv = fw;
        w = u; fw = fu;
      } else if (fu <= fv || v == x || v == w) {
        v = u; fv = fu;
      }
    }
  }
  status = 1;
  xmin = x;
  return fx;
}

}  // namespace kelvora
