// The shared 2x2-block LU on arrays of its caller: fill patterns worked by
// hand (an arrow matrix eliminated hub first fills completely, hub last not
// at all), solves of random block systems against a dense LU with pivoting,
// two factors living side by side, a refactorisation on the kept pattern,
// and the two pivot rules on a singular pivot.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/status.h"
#include "core/table.h"
#include "numerics/block_lu.h"
#include "numerics/dense_lu.h"
#include "one_based.h"

namespace kelvora {
namespace {

using numerics::BlockLuArrays;
using numerics::BlockPivotRule;

// One factor and the matrix it is loaded from, all owned here.
struct Factor {
  Table<int> POINTYL, POINTYU, COLYLU, IW;
  Table<double> YLU11, YLU12, YLU21, YLU22;
  BlockLuArrays arrays() { return BlockLuArrays{POINTYL, POINTYU, COLYLU, YLU11, YLU12, YLU21, YLU22, IW}; }
};

// A block matrix in pivot order with sorted rows, 1-based.
struct Matrix {
  int n = 0;
  std::vector<int> ptr{0}, cols{0};
  std::vector<double> v11{0}, v12{0}, v21{0}, v22{0};
  void add(int c, double a, double b, double d, double e) {
    cols.push_back(c);
    v11.push_back(a);
    v12.push_back(b);
    v21.push_back(d);
    v22.push_back(e);
  }
  void end_row() { ptr.push_back(static_cast<int>(cols.size())); }
};

// Arrow pattern: row and column `hub` full, the diagonal elsewhere.
Matrix arrow(int n, int hub, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Matrix m;
  m.n = n;
  m.ptr.push_back(1);
  for (int r = 1; r <= n; ++r) {
    for (int c = 1; c <= n; ++c) {
      if (c == r) {
        m.add(c, 8.0 + u(rng), u(rng), u(rng), 8.0 + u(rng));
      } else if (r == hub || c == hub) {
        m.add(c, u(rng), u(rng), u(rng), u(rng));
      }
    }
    m.end_row();
  }
  return m;
}

void load_and_factor(Factor& f, const Matrix& m, BlockPivotRule rule) {
  numerics::BLOCK_LU_LOAD_SORTED(f.arrays(), m.n, at1(m.ptr), at1(m.cols), at1(m.v11), at1(m.v12),
                                 at1(m.v21), at1(m.v22));
  numerics::BLOCK_LU_FACTOR(f.arrays(), m.n, rule, 1e-11);
}

Factor analysed(const Matrix& m) {
  Factor f;
  EXPECT_EQ(numerics::BLOCK_LU_SYMBOLIC(f.arrays(), m.n, at1(m.ptr), at1(m.cols), true), status::OK);
  return f;
}

// x of m x = b by a dense LU with partial pivoting.
std::vector<double> dense_solve(const Matrix& m, const std::vector<double>& b) {
  const int N = 2 * m.n;
  std::vector<double> a(static_cast<std::size_t>(N * N), 0.0);
  auto at = [&](int i, int j) -> double& { return a[static_cast<std::size_t>((j - 1) * N + i - 1)]; };
  for (int r = 1; r <= m.n; ++r) {
    for (int k = m.ptr[r]; k < m.ptr[r + 1]; ++k) {
      const int c = m.cols[k];
      at(2 * r - 1, 2 * c - 1) = m.v11[k];
      at(2 * r - 1, 2 * c) = m.v12[k];
      at(2 * r, 2 * c - 1) = m.v21[k];
      at(2 * r, 2 * c) = m.v22[k];
    }
  }
  std::vector<int> indx(static_cast<std::size_t>(N));
  double d = 0.0, sing = 0.0;
  DENSE_LU_DECOMP(a.data(), N, N, indx.data(), d, sing);
  EXPECT_EQ(sing, DENSE_LU_OK);
  std::vector<double> x = b;
  DENSE_LU_SOLVE(a.data(), N, N, indx.data(), x.data());
  return x;
}

std::vector<double> block_solve(Factor& f, int n, const std::vector<double>& b) {
  std::vector<double> h1(static_cast<std::size_t>(n) + 1), h2(h1.size());
  for (int i = 1; i <= n; ++i) {
    h1[static_cast<std::size_t>(i)] = b[static_cast<std::size_t>(2 * i - 2)];
    h2[static_cast<std::size_t>(i)] = b[static_cast<std::size_t>(2 * i - 1)];
  }
  numerics::BLOCK_LU_SOLVE(f.arrays(), n, at1(h1), at1(h2));
  std::vector<double> x;
  for (int i = 1; i <= n; ++i) {
    x.push_back(h1[static_cast<std::size_t>(i)]);
    x.push_back(h2[static_cast<std::size_t>(i)]);
  }
  return x;
}

TEST(BlockLu, ArrowFillDependsOnWhereTheHubIsEliminated) {
  std::mt19937 rng(4);
  const int n = 30;
  const Matrix first = arrow(n, 1, rng), last = arrow(n, n, rng);
  Factor a = analysed(first), b = analysed(last);
  EXPECT_EQ(numerics::BLOCK_LU_POSITIONS(a.arrays(), n), n * n);  // hub first: every position filled
  EXPECT_EQ(numerics::BLOCK_LU_POSITIONS(b.arrays(), n), 3 * n - 2);  // hub last: no fill
  EXPECT_EQ(numerics::BLOCK_LU_FIND(b.arrays(), 5, n), b.POINTYU[5] + 1);
  EXPECT_EQ(numerics::BLOCK_LU_FIND(b.arrays(), 5, 6), 0);
  // Both factors side by side, each against the dense solve.
  std::vector<double> rhs;
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int i = 0; i < 2 * n; ++i) rhs.push_back(u(rng));
  load_and_factor(a, first, BlockPivotRule::Perturb);
  load_and_factor(b, last, BlockPivotRule::Substitute);
  const std::vector<double> xa = block_solve(a, n, rhs), xb = block_solve(b, n, rhs);
  const std::vector<double> ra = dense_solve(first, rhs), rb = dense_solve(last, rhs);
  for (int i = 0; i < 2 * n; ++i) {
    EXPECT_NEAR(xa[static_cast<std::size_t>(i)], ra[static_cast<std::size_t>(i)], 1e-12) << i;
    EXPECT_NEAR(xb[static_cast<std::size_t>(i)], rb[static_cast<std::size_t>(i)], 1e-12) << i;
  }
}

// New values on the kept pattern give exactly the factors of a fresh analysis.
TEST(BlockLu, RefactorOnKeptPatternEqualsFreshFactor) {
  std::mt19937 rng(9);
  const int n = 25;
  Factor kept = analysed(arrow(n, 7, rng));
  load_and_factor(kept, arrow(n, 7, rng), BlockPivotRule::Perturb);
  const Matrix next = arrow(n, 7, rng);
  load_and_factor(kept, next, BlockPivotRule::Perturb);
  Factor fresh = analysed(next);
  load_and_factor(fresh, next, BlockPivotRule::Perturb);
  const int m = numerics::BLOCK_LU_POSITIONS(fresh.arrays(), n);
  ASSERT_EQ(numerics::BLOCK_LU_POSITIONS(kept.arrays(), n), m);
  for (int p = 1; p <= m; ++p) {
    EXPECT_EQ(kept.COLYLU[p], fresh.COLYLU[p]);
    EXPECT_EQ(kept.YLU11[p], fresh.YLU11[p]);
    EXPECT_EQ(kept.YLU22[p], fresh.YLU22[p]);
  }
}

// A singular pivot block: the power flow's rule perturbs its diagonal and
// says so; the network's rule puts the identity in its place and names it.
TEST(BlockLu, SingularPivotRules) {
  Matrix m;
  m.n = 2;
  m.ptr.push_back(1);
  m.add(1, 1.0, 1.0, 1.0, 1.0);
  m.add(2, 1.0, 0.0, 0.0, 1.0);
  m.end_row();
  m.add(1, 1.0, 0.0, 0.0, 1.0);
  m.add(2, 4.0, 0.0, 0.0, 4.0);
  m.end_row();
  Factor p = analysed(m), s = analysed(m);
  numerics::BLOCK_LU_LOAD_SORTED(p.arrays(), 2, at1(m.ptr), at1(m.cols), at1(m.v11), at1(m.v12),
                                 at1(m.v21), at1(m.v22));
  EXPECT_EQ(numerics::BLOCK_LU_FACTOR(p.arrays(), 2, BlockPivotRule::Perturb), 1);
  // [1 1; 1 1] perturbed to [1.000011 1; 1 1.000011] and inverted.
  const double a = 1.00001 + 1e-6, det = a * a - 1.0;
  EXPECT_NEAR(p.YLU11[p.POINTYU[1]], a / det, 1e-6 * a / det);
  numerics::BLOCK_LU_LOAD_SORTED(s.arrays(), 2, at1(m.ptr), at1(m.cols), at1(m.v11), at1(m.v12),
                                 at1(m.v21), at1(m.v22));
  EXPECT_EQ(numerics::BLOCK_LU_FACTOR(s.arrays(), 2, BlockPivotRule::Substitute, 1e-11), 1);
  const int d = s.POINTYU[1];
  EXPECT_EQ(s.YLU11[d], 1.0);
  EXPECT_EQ(s.YLU12[d], 0.0);
  EXPECT_EQ(s.YLU22[d], 1.0);
  EXPECT_EQ(s.YLU11[s.POINTYL[2]], -1.0);  // the multiplier of a substituted pivot is -I
}

}  // namespace
}  // namespace kelvora
