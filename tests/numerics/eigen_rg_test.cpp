// Real general eigen solver: the small cases worked by hand, and random
// matrices against LAPACK's dgeev (eigenvalues and vectors).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

#include "numerics/eigen_rg.h"

#ifdef KELVORA_HAVE_LAPACKE
#include <lapacke.h>
#endif

namespace kelvora {
namespace {

using cplx = std::complex<double>;

std::vector<double> from_rows(const std::vector<std::vector<double>>& rows, int ld) {
  const int n = static_cast<int>(rows.size());
  std::vector<double> a(static_cast<std::size_t>(ld * std::max(n, 1)), -777.0);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) a[static_cast<std::size_t>(j * ld + i)] = rows[i][j];
  }
  return a;
}

struct EigResult {
  std::vector<double> wr, wi, z, scale;
  std::vector<int> work;
  int ierr = -1;
};

EigResult solve(std::vector<double> a, int n, int ld, bool vectors, double tol = EIG_QR_TOL) {
  EigResult r;
  r.wr.assign(static_cast<std::size_t>(std::max(n, 1)), -555.0);
  r.wi.assign(static_cast<std::size_t>(std::max(n, 1)), -555.0);
  r.z.assign(static_cast<std::size_t>(ld * std::max(n, 1)), -555.0);
  r.scale.assign(static_cast<std::size_t>(std::max(n, 1)), 0.0);
  r.work.assign(static_cast<std::size_t>(std::max(n, 1)), 0);
  EIG_RG_DRIVER(ld, n, a.data(), r.wr.data(), r.wi.data(), vectors ? 1 : 0, r.z.data(), r.work.data(),
                r.scale.data(), r.ierr, tol);
  return r;
}

struct SmallCase {
  const char* name;
  std::vector<std::vector<double>> rows;
  std::vector<double> wr, wi;  // expected, in the solver's order
};

TEST(EigenRg, SmallMatricesGiveTheirEigenvaluesInDeflationOrder) {
  const double b = 2.5;
  const std::vector<SmallCase> cases = {
      {"symmetric pair", {{2, 1}, {1, 2}}, {3, 1}, {0, 0}},
      {"rotation", {{0, -b}, {b, 0}}, {0, 0}, {b, -b}},
      {"badly scaled", {{1, 1000}, {0.001, 1}}, {2, 0}, {0, 0}},
      {"upper triangular", {{4, 1, 2}, {0, -3, 5}, {0, 0, 7}}, {4, -3, 7}, {0, 0, 0}},
      {"single", {{-6.5}}, {-6.5}, {0}},
      {"zero", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {0, 0, 0}, {0, 0, 0}},
      {"complex pair of a 2x2", {{-1, 2}, {-2, -1}}, {-1, -1}, {2, -2}},
      // |h(2,1)| = 1e-8 (|h(1,1)| + |h(2,2)|) exactly: the test admits
      // equality, so the diagonal is taken as it stands. A little above it,
      // the 2 by 2 block gives 1 +- 3e-8.
      {"subdiagonal at the tolerance", {{1, 2e-8}, {2e-8, 1}}, {1, 1}, {0, 0}},
      {"subdiagonal above the tolerance", {{1, 3e-8}, {3e-8, 1}}, {1 + 3e-8, 1 - 3e-8}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.rows.size());
    for (bool vec : {false, true}) {
      EigResult r = solve(from_rows(c.rows, n), n, n, vec);
      ASSERT_EQ(r.ierr, 0);
      for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(r.wr[i], c.wr[i], 1e-12) << "position " << i + 1;
        EXPECT_NEAR(r.wi[i], c.wi[i], 1e-12) << "position " << i + 1;
      }
    }
  }
}

TEST(EigenRg, VectorsOfTheWorkedExamples) {
  // Rotation: eigenvector (-1, i) of i b, as columns (-1, 0) and (0, 1).
  EigResult r = solve(from_rows({{0, -3}, {3, 0}}, 2), 2, 2, true);
  ASSERT_EQ(r.ierr, 0);
  EXPECT_DOUBLE_EQ(r.z[0], -1.0);
  EXPECT_DOUBLE_EQ(r.z[1], 0.0);
  EXPECT_DOUBLE_EQ(r.z[2], 0.0);
  EXPECT_DOUBLE_EQ(r.z[3], 1.0);
  // Zero matrix: the identity; order one: 1.
  r = solve(from_rows({{0, 0}, {0, 0}}, 2), 2, 2, true);
  EXPECT_EQ(r.z, (std::vector<double>{1, 0, 0, 1}));
  r = solve(from_rows({{5}}, 1), 1, 1, true);
  EXPECT_EQ(r.z[0], 1.0);
  // Balancing by powers of ten only.
  std::vector<double> a = from_rows({{1, 1000}, {0.001, 1}}, 2);
  int low = 0, high = 0;
  double scale[2] = {0, 0};
  EIG_BALANCE(2, 2, a.data(), low, high, scale);
  EXPECT_EQ(low, 1);
  EXPECT_EQ(high, 2);
  EXPECT_EQ(scale[0], 1000.0);
  EXPECT_EQ(scale[1], 1.0);
  EXPECT_EQ(a, (std::vector<double>{1, 1, 1, 1}));
  // Off-diagonal sums within a factor of ten are left alone.
  a = from_rows({{1, 9}, {1, 1}}, 2);
  EIG_BALANCE(2, 2, a.data(), low, high, scale);
  EXPECT_EQ(scale[0], 1.0);
  EXPECT_EQ(scale[1], 1.0);
}

TEST(EigenRg, OrderZeroAndTooSmallLeadingDimension) {
  EigResult r = solve({}, 0, 1, true);
  EXPECT_EQ(r.ierr, 0);
  std::vector<double> a = from_rows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 3);
  const std::vector<double> before = a;
  std::vector<double> wr(3, -1), wi(3, -1), z(9, -1), scale(3, -1);
  std::vector<int> work(3, -1);
  int ierr = 0;
  EIG_RG_DRIVER(2, 3, a.data(), wr.data(), wi.data(), 1, z.data(), work.data(), scale.data(), ierr);
  EXPECT_EQ(ierr, 30);
  EXPECT_EQ(a, before);
  EXPECT_EQ(wr, std::vector<double>(3, -1));
  EXPECT_EQ(z, std::vector<double>(9, -1));
}

// A state matrix that a model filled with a value that is not a number must
// end the solution with an error code, not hang it: no power of ten brings
// an infinite row sum and a finite column sum together, and a NaN sum never
// counts as balanced. Every position of a 3 by 3 matrix, both variants.
TEST(EigenRg, MatrixWithAValueThatIsNotANumberEndsWithAnErrorCode) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const double bad : {nan, inf, -inf}) {
    for (int pos = 0; pos < 9; ++pos) {
      for (const bool vectors : {false, true}) {
        SCOPED_TRACE(testing::Message() << "value " << bad << " at " << pos << (vectors ? " with vectors" : ""));
        std::vector<double> a = from_rows({{1, 2, 0.5}, {-3, 3, 1}, {0.2, 0.1, -1}}, 3);
        a[static_cast<std::size_t>(pos)] = bad;
        const EigResult r = solve(a, 3, 3, vectors);
        EXPECT_EQ(r.ierr, 3);
        EXPECT_EQ(r.wr, std::vector<double>(3, 0.0));
        EXPECT_EQ(r.wi, std::vector<double>(3, 0.0));
      }
    }
  }
  // The balancing stage on its own leaves such a row and column unscaled.
  for (const double bad : {nan, inf}) {
    std::vector<double> a = from_rows({{1, bad}, {1, 1}}, 2);
    double scale[2] = {0.0, 0.0};
    int low = 0, high = 0;
    EIG_BALANCE(2, 2, a.data(), low, high, scale);
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 2);
    EXPECT_EQ(scale[0], 1.0);
    EXPECT_EQ(scale[1], 1.0);
  }
}

// A z = lambda z for every eigenvalue, relative to the norms.
void expect_eigenpairs(const std::vector<double>& a, int n, int ld, const EigResult& r, double tol) {
  auto A = [&](int i, int j) { return a[static_cast<std::size_t>(j * ld + i)]; };
  auto Z = [&](int i, int j) { return r.z[static_cast<std::size_t>(j * ld + i)]; };
  double anorm = 0.0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) anorm = std::max(anorm, std::fabs(A(i, j)));
  }
  for (int k = 0; k < n; ++k) {
    std::vector<cplx> v(static_cast<std::size_t>(n));
    cplx lam(r.wr[k], r.wi[k]);
    for (int i = 0; i < n; ++i) {
      if (r.wi[k] == 0.0) {
        v[i] = Z(i, k);
      } else if (r.wi[k] > 0.0) {
        v[i] = cplx(Z(i, k), Z(i, k + 1));
      } else {
        v[i] = cplx(Z(i, k - 1), -Z(i, k));
      }
    }
    double vnorm = 0.0, res = 0.0;
    for (int i = 0; i < n; ++i) {
      vnorm = std::max(vnorm, std::abs(v[i]));
      cplx s = -lam * v[i];
      for (int j = 0; j < n; ++j) s += A(i, j) * v[j];
      res = std::max(res, std::abs(s));
    }
    ASSERT_GT(vnorm, 0.0);
    EXPECT_LT(res / (vnorm * std::max(anorm, std::abs(lam))), tol) << "eigenvalue " << k + 1;
  }
}

#ifdef KELVORA_HAVE_LAPACKE
// Random matrices against dgeev. The solver's own tolerance (1e-8 relative)
// bounds the accuracy of what it deflates; with the machine epsilon in its
// place the same code must agree with LAPACK to rounding level.
TEST(EigenRg, RandomMatricesMatchLapack) {
  std::mt19937 gen(4711);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  struct Shape {
    int n, ld;
    double spread;  // row/column scales spanning this many decades
  };
  struct Accuracy {
    double tol;     // the solver's negligibility tolerance
    double value;   // eigenvalue deviation allowed, relative to max(1, |lambda|)
    double vector;  // vector deviation allowed (largest component 1)
    double residual;
  };
  const double eps = std::numeric_limits<double>::epsilon();
  double worst_default = 0.0;
  for (const Accuracy acc : {Accuracy{eps, 1e-10, 1e-7, 1e-11}, Accuracy{EIG_QR_TOL, 1e-6, 1e-4, 1e-6}}) {
    std::mt19937 g2 = gen;
    for (const Shape sh : {Shape{30, 30, 0}, Shape{30, 34, 0}, Shape{30, 30, 3}, Shape{12, 12, 0}, Shape{45, 45, 0}}) {
      for (int trial = 0; trial < 4; ++trial) {
        SCOPED_TRACE(testing::Message() << "tol " << acc.tol << " n " << sh.n << " ld " << sh.ld << " spread "
                                        << sh.spread << " trial " << trial);
        const int n = sh.n, ld = sh.ld;
        std::vector<double> d(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) d[i] = std::pow(10.0, sh.spread * (uni(g2) + 1.0) / 2.0);
        std::vector<double> a(static_cast<std::size_t>(ld * n), 0.0);
        for (int j = 0; j < n; ++j) {
          for (int i = 0; i < n; ++i) a[static_cast<std::size_t>(j * ld + i)] = uni(g2) * d[i] / d[j];
        }
        // Some exact zeros so that balancing has a row to isolate.
        if (trial == 3) {
          for (int j = 0; j < n; ++j) {
            if (j != 2) a[static_cast<std::size_t>(j * ld + 2)] = 0.0;
          }
        }
        std::vector<double> lw(a.begin(), a.end()), lwr(n), lwi(n), vr(static_cast<std::size_t>(n * n));
        ASSERT_EQ(LAPACKE_dgeev(LAPACK_COL_MAJOR, 'N', 'V', n, lw.data(), ld, lwr.data(), lwi.data(), nullptr, 1,
                                vr.data(), n),
                  0);
        for (bool vec : {false, true}) {
          EigResult r = solve(a, n, ld, vec, acc.tol);
          ASSERT_EQ(r.ierr, 0);
          // Layout: conjugate pairs adjacent, positive imaginary part first.
          for (int k = 0; k < n; ++k) {
            if (r.wi[k] > 0.0) {
              ASSERT_LT(k + 1, n);
              EXPECT_EQ(r.wi[k + 1], -r.wi[k]);
              EXPECT_EQ(r.wr[k + 1], r.wr[k]);
            }
          }
          std::vector<bool> used(static_cast<std::size_t>(n), false);
          for (int k = 0; k < n; ++k) {
            const cplx ref(lwr[k], lwi[k]);
            int best = -1;
            double bd = 1e300;
            for (int i = 0; i < n; ++i) {
              const double dd = std::abs(cplx(r.wr[i], r.wi[i]) - ref);
              if (!used[i] && dd < bd) {
                bd = dd;
                best = i;
              }
            }
            used[best] = true;
            const double rel = bd / std::max(1.0, std::abs(ref));
            if (acc.tol == EIG_QR_TOL) worst_default = std::max(worst_default, rel);
            EXPECT_LT(rel, acc.value) << "LAPACK eigenvalue " << ref;
            if (!vec) continue;
            // The vector of the match against LAPACK's, both scaled to a
            // largest component of 1.
            std::vector<cplx> ours(static_cast<std::size_t>(n)), theirs(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) {
              auto Z = [&](int c) { return r.z[static_cast<std::size_t>(c * ld + i)]; };
              auto V = [&](int c) { return vr[static_cast<std::size_t>(c * n + i)]; };
              ours[i] = r.wi[best] == 0 ? cplx(Z(best), 0)
                                        : (r.wi[best] > 0 ? cplx(Z(best), Z(best + 1)) : cplx(Z(best - 1), -Z(best)));
              theirs[i] = lwi[k] == 0 ? cplx(V(k), 0) : (lwi[k] > 0 ? cplx(V(k), V(k + 1)) : cplx(V(k - 1), -V(k)));
            }
            auto normalise = [n](std::vector<cplx>& v) {
              int big = 0;
              for (int i = 1; i < n; ++i) {
                if (std::abs(v[i]) > std::abs(v[big])) big = i;
              }
              const cplx sc = v[big];
              for (auto& x : v) x /= sc;
            };
            normalise(ours);
            normalise(theirs);
            double diff = 0.0;
            for (int i = 0; i < n; ++i) diff = std::max(diff, std::abs(ours[i] - theirs[i]));
            EXPECT_LT(diff, acc.vector) << "vector of " << ref;
          }
          if (vec) expect_eigenpairs(a, n, ld, r, acc.residual);
        }
      }
    }
  }
  RecordProperty("worst_relative_deviation_at_1e-8", testing::PrintToString(worst_default));
}
#endif

}  // namespace
}  // namespace kelvora
