// SVD and least squares against LAPACK (dgesvd, dgels) and the identities
// U diag(W) V^T = A, U^T U = V^T V = I; polynomial roots against known
// factors.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "numerics/poly_roots.h"
#include "numerics/svd.h"

#ifdef KELVORA_HAVE_LAPACKE
#include <lapacke.h>
#endif

namespace kelvora {
namespace {

using cplx = std::complex<double>;

TEST(Svd, Pythag) {
  EXPECT_EQ(PYTHAG(0, 0), 0.0);
  EXPECT_DOUBLE_EQ(PYTHAG(3, -4), 5.0);
  EXPECT_NEAR(PYTHAG(1e300, 1e300) / 1e300, std::sqrt(2.0), 1e-15);
  EXPECT_DOUBLE_EQ(PYTHAG(1e-300, 1e-300) / 1e-300, std::sqrt(2.0));
}

TEST(Svd, ZeroAndDiagonalMatrices) {
  // Zero 4 x 3 in a 5 x 4 array: W = 0, V = I, U = first columns of I.
  const int mp = 5, np = 4;
  std::vector<double> a(mp * np, 0.0), w(np, -1), v(np * np, -1);
  int status = -1;
  SVD_DECOMPOSE(a.data(), 4, 3, mp, np, w.data(), v.data(), status);
  EXPECT_EQ(status, 0);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(w[j], 0.0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v[j * np + i], i == j ? 1.0 : 0.0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a[j * mp + i], i == j ? 1.0 : 0.0);
  }
  // Diagonal (2, -5, 0.5): W in the diagonal's order, U = -I, V = -e_i for
  // a positive entry and e_i for a negative one.
  const double d[3] = {2, -5, 0.5};
  std::vector<double> b(9, 0.0), w3(3), v3(9);
  for (int i = 0; i < 3; ++i) b[i * 3 + i] = d[i];
  SVD_DECOMPOSE(b.data(), 3, 3, 3, 3, w3.data(), v3.data(), status);
  EXPECT_EQ(status, 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(w3[i], std::fabs(d[i]));
    EXPECT_DOUBLE_EQ(b[i * 3 + i], -1.0);
    EXPECT_DOUBLE_EQ(v3[i * 3 + i], d[i] > 0 ? -1.0 : 1.0);
  }
  // Every singular value taken out: the solution is zero.
  std::vector<double> zero_w(3, 0.0), rhs = {1, 2, 3}, x(3, -1);
  SVD_BACKSUB(b.data(), zero_w.data(), v3.data(), 3, 3, 3, 3, rhs.data(), x.data());
  EXPECT_EQ(x, std::vector<double>(3, 0.0));
}

#ifdef KELVORA_HAVE_LAPACKE
TEST(Svd, RandomMatricesMatchLapackAndReconstruct) {
  std::mt19937 gen(99);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  struct Shape {
    int m, n, mp, np;
  };
  for (const Shape s : {Shape{40, 12, 50, 15}, Shape{30, 30, 30, 30}, Shape{8, 20, 10, 20}, Shape{200, 40, 1000, 100},
                        Shape{6, 1, 6, 1}}) {
    SCOPED_TRACE(testing::Message() << s.m << " x " << s.n);
    std::vector<double> a0(static_cast<std::size_t>(s.mp * s.np), 0.0);
    for (int j = 0; j < s.n; ++j) {
      for (int i = 0; i < s.m; ++i) a0[static_cast<std::size_t>(j * s.mp + i)] = uni(gen);
    }
    // A rank-deficient variant: last column a copy of the first.
    for (bool deficient : {false, true}) {
      std::vector<double> a = a0;
      if (deficient && s.n > 1) {
        for (int i = 0; i < s.m; ++i) a[static_cast<std::size_t>((s.n - 1) * s.mp + i)] = a[static_cast<std::size_t>(i)];
      }
      std::vector<double> u = a, w(static_cast<std::size_t>(s.np)), v(static_cast<std::size_t>(s.np * s.np));
      int status = -1;
      SVD_DECOMPOSE(u.data(), s.m, s.n, s.mp, s.np, w.data(), v.data(), status);
      ASSERT_EQ(status, 0);
      // LAPACK's singular values (min(m, n) of them, the rest are zero).
      std::vector<double> la(static_cast<std::size_t>(s.m * s.n));
      for (int j = 0; j < s.n; ++j) {
        for (int i = 0; i < s.m; ++i) la[static_cast<std::size_t>(j * s.m + i)] = a[static_cast<std::size_t>(j * s.mp + i)];
      }
      const int k = std::min(s.m, s.n);
      std::vector<double> sref(static_cast<std::size_t>(k)), superb(static_cast<std::size_t>(k));
      ASSERT_EQ(LAPACKE_dgesvd(LAPACK_COL_MAJOR, 'N', 'N', s.m, s.n, la.data(), s.m, sref.data(), nullptr, 1, nullptr,
                               1, superb.data()),
                0);
      std::vector<double> ours(w.begin(), w.begin() + s.n);
      std::sort(ours.begin(), ours.end(), std::greater<>());
      for (int i = 0; i < s.n; ++i) {
        EXPECT_GE(ours[i], 0.0);
        EXPECT_NEAR(ours[i], i < k ? sref[i] : 0.0, 1e-12 * sref[0]) << "singular value " << i + 1;
      }
      // U diag(W) V^T = A and V^T V = I.
      double rec = 0.0, orth = 0.0;
      for (int i = 0; i < s.m; ++i) {
        for (int j = 0; j < s.n; ++j) {
          double sum = 0.0;
          for (int l = 0; l < s.n; ++l) {
            sum += u[static_cast<std::size_t>(l * s.mp + i)] * w[l] * v[static_cast<std::size_t>(l * s.np + j)];
          }
          rec = std::max(rec, std::fabs(sum - a[static_cast<std::size_t>(j * s.mp + i)]));
        }
      }
      for (int i = 0; i < s.n; ++i) {
        for (int j = 0; j < s.n; ++j) {
          double sum = 0.0;
          for (int l = 0; l < s.n; ++l) {
            sum += v[static_cast<std::size_t>(i * s.np + l)] * v[static_cast<std::size_t>(j * s.np + l)];
          }
          orth = std::max(orth, std::fabs(sum - (i == j ? 1.0 : 0.0)));
        }
      }
      EXPECT_LT(rec, 1e-12);
      EXPECT_LT(orth, 1e-12);
    }
  }
}

TEST(Svd, LeastSquaresMatchesLapack) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  const int m = 60, n = 9, mp = 80, np = 12;
  std::vector<double> a(mp * np, 0.0), b(mp, 0.0);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < m; ++i) a[j * mp + i] = uni(gen);
  }
  for (int i = 0; i < m; ++i) b[i] = uni(gen);
  std::vector<double> la(m * n), lb(b.begin(), b.begin() + m);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < m; ++i) la[j * m + i] = a[j * mp + i];
  }
  ASSERT_EQ(LAPACKE_dgels(LAPACK_COL_MAJOR, 'N', m, n, 1, la.data(), m, lb.data(), m), 0);
  std::vector<double> w(np), v(np * np), x(np, 0.0);
  int status = -1;
  SVD_DECOMPOSE(a.data(), m, n, mp, np, w.data(), v.data(), status);
  ASSERT_EQ(status, 0);
  SVD_BACKSUB(a.data(), w.data(), v.data(), m, n, mp, np, b.data(), x.data());
  for (int j = 0; j < n; ++j) EXPECT_NEAR(x[j], lb[j], 1e-12) << "unknown " << j + 1;
}
#endif

std::vector<cplx> expand(const std::vector<cplx>& roots) {
  // Coefficients, constant first, of the monic polynomial with these roots.
  std::vector<cplx> c{1.0};
  for (const cplx& r : roots) {
    std::vector<cplx> next(c.size() + 1, 0.0);
    for (std::size_t i = 0; i < c.size(); ++i) {
      next[i + 1] += c[i];
      next[i] -= r * c[i];
    }
    c = next;
  }
  return c;
}

// Each root is accepted once |p(x)| is within 2e-7 of its rounding bound, so
// roots are good to about 1e-7 relative, polished or not.
TEST(PolyRoots, KnownFactorsComeBackSortedByRealPart) {
  struct Case {
    const char* name;
    std::vector<cplx> roots;  // expected, sorted by real part
    double tol;
  };
  std::vector<cplx> ring;
  for (int k = 0; k < 24; ++k) ring.push_back(std::polar(0.9 - 0.01 * k, 0.13 + 0.25 * k));
  std::sort(ring.begin(), ring.end(), [](cplx x, cplx y) { return x.real() < y.real(); });
  const std::vector<Case> cases = {
      // (z - 1)(z - 2)(z^2 + 1): the pair +-i shares its real part 0.
      {"(z-1)(z-2)(z^2+1)", {{0, 1}, {0, -1}, {1, 0}, {2, 0}}, 1e-6},
      {"degree one", {{-0.4, 0}}, 1e-15},
      {"root at zero", {{-3, 0}, {0, 0}, {5, 0}}, 1e-6},
      {"complex coefficients", {{-1, 2}, {0.5, -0.25}, {3, 1}}, 1e-6},
      {"24 roots inside the unit circle", ring, 1e-6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int m = static_cast<int>(c.roots.size());
    const std::vector<cplx> coef = expand(c.roots);
    const std::vector<cplx> before = coef;
    std::vector<cplx> got(static_cast<std::size_t>(m));
    int status = -1;
    POLY_ROOTS(coef.data(), m, got.data(), true, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(coef, before);
    for (int j = 1; j < m; ++j) EXPECT_LE(got[j - 1].real(), got[j].real());
    // Each expected root found once.
    std::vector<bool> used(static_cast<std::size_t>(m), false);
    for (const cplx& r : c.roots) {
      int best = -1;
      for (int j = 0; j < m; ++j) {
        if (!used[j] && (best < 0 || std::abs(got[j] - r) < std::abs(got[best] - r))) best = j;
      }
      used[best] = true;
      EXPECT_LT(std::abs(got[best] - r), c.tol) << "root " << r << " got " << got[best];
    }
  }
  // The first example in the order asked for: +-i in the order found, then 1, 2.
  std::vector<cplx> got(4);
  int status = -1;
  const std::vector<cplx> coef = {2, -3, 3, -3, 1};
  POLY_ROOTS(coef.data(), 4, got.data(), false, status);
  ASSERT_EQ(status, 0);
  EXPECT_NEAR(got[0].real(), 0.0, 1e-6);
  EXPECT_NEAR(std::fabs(got[0].imag()), 1.0, 1e-6);
  EXPECT_NEAR(got[1].imag(), -got[0].imag(), 1e-6);
  EXPECT_NEAR(got[2].real(), 1.0, 1e-6);
  EXPECT_NEAR(got[2].imag(), 0.0, 1e-6);
  EXPECT_NEAR(got[3].real(), 2.0, 1e-6);
}

TEST(PolyRoots, RealQuadraticGivesConjugatesAndBadDegreeIsRefused) {
  // z^2 + 2z + 5: -1 +- 2i.
  const std::vector<cplx> coef = {5, 2, 1};
  std::vector<cplx> got(2);
  int status = -1;
  POLY_ROOTS(coef.data(), 2, got.data(), true, status);
  ASSERT_EQ(status, 0);
  EXPECT_NEAR(got[0].real(), -1.0, 1e-6);
  EXPECT_NEAR(got[1].real(), -1.0, 1e-6);
  EXPECT_NEAR(got[0].imag(), -got[1].imag(), 1e-6);
  EXPECT_NEAR(std::fabs(got[0].imag()), 2.0, 1e-6);
  std::vector<cplx> big(102, 1.0), out(101);
  POLY_ROOTS(big.data(), 101, out.data(), true, status);
  EXPECT_EQ(status, POLY_BAD_DEGREE);
  POLY_ROOTS(big.data(), 0, out.data(), true, status);
  EXPECT_EQ(status, POLY_BAD_DEGREE);
}

TEST(PolyRoots, BrentFindsTheMinimumOfAParabola) {
  double xmin = 0.0;
  int status = -1;
  const double f = BRENT_MINIMIZE(0.0, 1.0, 10.0, [](double x) { return (x - 3.7) * (x - 3.7) + 2.0; }, xmin, status);
  EXPECT_EQ(status, 0);
  // The tolerance is 0.001 |x| + 0.01.
  EXPECT_NEAR(xmin, 3.7, 0.03);
  EXPECT_NEAR(f, 2.0, 1e-3);
}

}  // namespace
}  // namespace kelvora
