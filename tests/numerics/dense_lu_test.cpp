// Dense LU with implicit pivoting: pivot choice, parity, inverse and solve
// against hand-computed values and against the defining identities
// (A * inverse = I, A x = b), and singular matrices reported.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "numerics/dense_lu.h"

namespace kelvora {
namespace {

// Column-major n x n matrix in an np-leading array from row-major rows.
std::vector<double> from_rows(const std::vector<std::vector<double>>& rows, int np) {
  const int n = static_cast<int>(rows.size());
  std::vector<double> a(static_cast<std::size_t>(np * n), -777.0);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) a[static_cast<std::size_t>(j * np + i)] = rows[i][j];
  }
  return a;
}

double at(const std::vector<double>& a, int np, int i, int j) { return a[static_cast<std::size_t>((j - 1) * np + i - 1)]; }

TEST(DenseLu, TwoByTwoPivotsOnLargerScaledEntryAndInverts) {
  // Scaled first-column values 1/2 and 3/4: row 2 is the pivot row.
  std::vector<double> a = from_rows({{1, 2}, {3, 4}}, 2);
  int indx[2] = {0, 0};
  double d = 0.0, sing = -1.0;
  std::vector<double> f = a;
  DENSE_LU_DECOMP(f.data(), 2, 2, indx, d, sing);
  EXPECT_EQ(sing, DENSE_LU_OK);
  EXPECT_EQ(indx[0], 2);
  EXPECT_EQ(d, -1.0);
  // det = d * u11 * u22 = -2
  EXPECT_NEAR(d * at(f, 2, 1, 1) * at(f, 2, 2, 2), -2.0, 1e-14);

  std::vector<double> y(4, 0.0);
  DENSE_INVERSE_LU(a.data(), 2, 2, y.data(), sing);
  EXPECT_EQ(sing, DENSE_LU_OK);
  EXPECT_NEAR(at(y, 2, 1, 1), -2.0, 1e-14);
  EXPECT_NEAR(at(y, 2, 1, 2), 1.0, 1e-14);
  EXPECT_NEAR(at(y, 2, 2, 1), 1.5, 1e-14);
  EXPECT_NEAR(at(y, 2, 2, 2), -0.5, 1e-14);
}

TEST(DenseLu, EqualScaledCandidatesTakeTheLaterRow) {
  std::vector<double> a = from_rows({{1, 0}, {1, 1}}, 2);
  int indx[2] = {0, 0};
  double d = 0.0, sing = -1.0;
  DENSE_LU_DECOMP(a.data(), 2, 2, indx, d, sing);
  EXPECT_EQ(sing, DENSE_LU_OK);
  EXPECT_EQ(indx[0], 2);
  EXPECT_EQ(d, -1.0);
}

TEST(DenseLu, OrderOneAndOrderZero) {
  double a = 4.0, y = 0.0, sing = -1.0;
  DENSE_INVERSE_LU(&a, 1, 1, &y, sing);
  EXPECT_EQ(sing, DENSE_LU_OK);
  EXPECT_DOUBLE_EQ(y, 0.25);

  double b = 5.0, z = 9.0;
  DENSE_INVERSE_LU(&b, 0, 1, &z, sing);
  EXPECT_EQ(sing, DENSE_LU_OK);
  EXPECT_EQ(z, 9.0);  // nothing computed
  int indx[1] = {0};
  double d = 0.0;
  DENSE_LU_DECOMP(&b, 0, 1, indx, d, sing);
  EXPECT_EQ(sing, DENSE_LU_OK);
  EXPECT_EQ(d, 1.0);
}

// Singular matrices are reported and leave the identity as the inverse;
// none is passed off as solved with a made-up pivot.
TEST(DenseLu, SingularMatricesAreReported) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> rows;
    double flag;
  };
  const std::vector<Case> cases = {
      {"zero second row", {{1, 2, 3}, {0, 0, 0}, {4, 5, 7}}, DENSE_LU_ZERO_ROW},
      {"two equal rows", {{1, 1}, {1, 1}}, DENSE_LU_ZERO_PIVOT},
      {"dependent rows 1..9", {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, DENSE_LU_ZERO_PIVOT},
      {"dependent columns", {{2, 4, 1}, {1, 2, 5}, {3, 6, -2}}, DENSE_LU_ZERO_PIVOT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.rows.size());
    std::vector<double> a = from_rows(c.rows, n);
    std::vector<double> y(static_cast<std::size_t>(n * n), -5.0);
    double sing = 0.0;
    DENSE_INVERSE_LU(a.data(), n, n, y.data(), sing);
    EXPECT_EQ(sing, c.flag);
    for (int i = 1; i <= n; ++i) {
      for (int j = 1; j <= n; ++j) EXPECT_EQ(at(y, n, i, j), i == j ? 1.0 : 0.0);
    }
  }
}

TEST(DenseLu, OrderBeyondArrayOrCapacityIsRefused) {
  std::vector<double> a(4, 1.0), y(4, 0.0);
  double sing = 0.0;
  DENSE_INVERSE_LU(a.data(), 3, 2, y.data(), sing);  // n above the leading dimension
  EXPECT_EQ(sing, DENSE_LU_BAD_ORDER);
  int indx[1] = {0};
  double d = 0.0;
  std::vector<double> big(101 * 101, 1.0);
  DENSE_LU_DECOMP(big.data(), 101, 101, indx, d, sing);
  EXPECT_EQ(sing, DENSE_LU_BAD_ORDER);
}

// Random well-conditioned matrices of the sizes the converter solver uses,
// inside a leading dimension of 9: A * inverse = I and A x = b hold, and
// the entries outside the n x n block are left alone.
TEST(DenseLu, InverseAndSolveSatisfyTheirIdentities) {
  std::mt19937 gen(12345);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int n : {2, 3, 5, 9}) {
    SCOPED_TRACE(n);
    const int np = 9;
    std::vector<double> a(static_cast<std::size_t>(np * n), 0.0);
    for (int j = 1; j <= n; ++j) {
      for (int i = 1; i <= n; ++i) a[static_cast<std::size_t>((j - 1) * np + i - 1)] = u(gen) + (i == j ? 3.0 : 0.0);
    }
    // Rows of very different scale exercise the implicit scaling.
    for (int j = 1; j <= n; ++j) a[static_cast<std::size_t>((j - 1) * np)] *= 1e4;
    for (int i = n + 1; i <= np; ++i) a[static_cast<std::size_t>(i - 1)] = 42.0;
    const std::vector<double> orig = a;

    std::vector<double> y(static_cast<std::size_t>(np * n), 0.0);
    double sing = -1.0;
    std::vector<double> f = a;
    DENSE_INVERSE_LU(f.data(), n, np, y.data(), sing);
    ASSERT_EQ(sing, DENSE_LU_OK);
    for (int i = n + 1; i <= np; ++i) EXPECT_EQ(f[static_cast<std::size_t>(i - 1)], 42.0);
    for (int i = 1; i <= n; ++i) {
      for (int j = 1; j <= n; ++j) {
        double s = 0.0;
        for (int k = 1; k <= n; ++k) s += at(orig, np, i, k) * at(y, np, k, j);
        EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-10);
      }
    }

    std::vector<double> x(static_cast<std::size_t>(n)), b(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = i + 1.0;
    for (int i = 1; i <= n; ++i) {
      for (int k = 1; k <= n; ++k) b[static_cast<std::size_t>(i - 1)] += at(orig, np, i, k) * x[static_cast<std::size_t>(k - 1)];
    }
    std::vector<double> g = orig;
    int indx[9];
    double d = 0.0;
    DENSE_LU_DECOMP(g.data(), n, np, indx, d, sing);
    ASSERT_EQ(sing, DENSE_LU_OK);
    DENSE_LU_SOLVE(g.data(), n, np, indx, b.data());
    for (int i = 0; i < n; ++i) EXPECT_NEAR(b[static_cast<std::size_t>(i)], i + 1.0, 1e-9);
  }
}

// A right-hand side whose leading permuted entries are zero takes the
// shortcut of the forward substitution and must still be exact.
TEST(DenseLu, SolveWithLeadingZerosInRightHandSide) {
  std::vector<double> a = from_rows({{4, 1, 2}, {1, 5, 1}, {2, 1, 6}}, 3);
  const std::vector<double> orig = a;
  int indx[3];
  double d = 0.0, sing = 0.0;
  DENSE_LU_DECOMP(a.data(), 3, 3, indx, d, sing);
  ASSERT_EQ(sing, DENSE_LU_OK);
  for (int col = 1; col <= 3; ++col) {
    double b[3] = {0, 0, 0};
    b[col - 1] = 1.0;
    DENSE_LU_SOLVE(a.data(), 3, 3, indx, b);
    for (int i = 1; i <= 3; ++i) {
      double s = 0.0;
      for (int k = 1; k <= 3; ++k) s += at(orig, 3, i, k) * b[k - 1];
      EXPECT_NEAR(s, i == col ? 1.0 : 0.0, 1e-13);
    }
  }
}

}  // namespace
}  // namespace kelvora
