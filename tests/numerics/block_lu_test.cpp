// The shared 2x2-block LU on arrays of its caller: fill patterns worked by
// hand (an arrow matrix eliminated hub first fills completely, hub last not
// at all), solves of random block systems against a dense LU with pivoting,
// two factors living side by side, the right-hand side read through a
// permutation during the factorisation, a refactorisation on the kept pattern,
// fill patterns of symmetric and unsymmetric matrices against a dense
// elimination, the two pivot rules on a singular pivot, and the right-looking
// elimination on an update map against the up-looking one, the power flow's
// factor bit for bit against a plain write-out of its elimination, and the
// solve of a system changed in two block rows and columns on the unchanged
// factor.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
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
  Table<double> YLU;
  BlockLuArrays arrays() { return BlockLuArrays{POINTYL, POINTYU, COLYLU, YLU, IW}; }
  // Entry e (0 = (1,1), 1 = (1,2), 2 = (2,1), 3 = (2,2)) of the block at position p.
  double value(int p, int e) const { return numerics::BLOCK_LU_AT(YLU, p)[e]; }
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

// The forward substitution done row by row inside the factorisation gives
// the solve of the factorisation followed by the whole solve, bit for bit,
// and the same report, with a singular pivot in the middle (the pivots from
// there on go by the rule at each use) as well as without; against the dense
// solve (of the perturbed matrix where the power flow's rule perturbs).
TEST(BlockLu, ForwardSubstitutionInTheFactorisationGivesTheSameSolve) {
  struct Case {
    const char* name;
    int hub;
    int singular;  // row whose pivot block is [1 1; 1 1], 0 none
    BlockPivotRule rule;
    int report;
  };
  const int n = 30;
  const Case cases[] = {
      {"hub last, perturb", n, 0, BlockPivotRule::Perturb, 0},
      {"hub in the middle, substitute", 15, 0, BlockPivotRule::Substitute, 0},
      {"singular before the hub, perturb", 15, 10, BlockPivotRule::Perturb, 1},
      {"singular before the hub, substitute", 15, 10, BlockPivotRule::Substitute, 10},
      {"singular, hub last, substitute", n, 10, BlockPivotRule::Substitute, 10},
      {"singular, hub last, perturb", n, 10, BlockPivotRule::Perturb, 1},
  };
  std::mt19937 rng(21);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Matrix m = arrow(n, k.hub, rng);
    if (k.singular != 0) {
      for (int t = m.ptr[k.singular]; t < m.ptr[k.singular + 1]; ++t) {
        if (m.cols[t] != k.singular) continue;
        m.v11[t] = m.v12[t] = m.v21[t] = m.v22[t] = 1.0;
      }
    }
    std::vector<double> rhs;
    for (int i = 0; i < 2 * n; ++i) rhs.push_back(u(rng));
    Factor whole = analysed(m), fused = analysed(m);
    numerics::BLOCK_LU_LOAD_SORTED(whole.arrays(), n, at1(m.ptr), at1(m.cols), at1(m.v11), at1(m.v12), at1(m.v21),
                                   at1(m.v22));
    EXPECT_EQ(numerics::BLOCK_LU_FACTOR(whole.arrays(), n, k.rule, 1e-11), k.report);
    const std::vector<double> want = block_solve(whole, n, rhs);
    numerics::BLOCK_LU_LOAD_SORTED(fused.arrays(), n, at1(m.ptr), at1(m.cols), at1(m.v11), at1(m.v12), at1(m.v21),
                                   at1(m.v22));
    std::vector<double> h1(static_cast<std::size_t>(n) + 1), h2(h1.size());
    for (int i = 1; i <= n; ++i) {
      h1[static_cast<std::size_t>(i)] = rhs[static_cast<std::size_t>(2 * i - 2)];
      h2[static_cast<std::size_t>(i)] = rhs[static_cast<std::size_t>(2 * i - 1)];
    }
    EXPECT_EQ(numerics::BLOCK_LU_FACTOR_FORWARD(fused.arrays(), n, k.rule, at1(h1), at1(h2), 1e-11), k.report);
    numerics::BLOCK_LU_SOLVE_BACKWARD(fused.arrays(), n, at1(h1), at1(h2));
    for (int i = 1; i <= n; ++i) {
      EXPECT_EQ(h1[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(2 * i - 2)]) << i;
      EXPECT_EQ(h2[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(2 * i - 1)]) << i;
    }
    // The right-hand side read through a permutation as each row starts
    // (rows without lower blocks included), into arrays that held anything.
    {
      Factor gathered = analysed(m);
      numerics::BLOCK_LU_LOAD_SORTED(gathered.arrays(), n, at1(m.ptr), at1(m.cols), at1(m.v11), at1(m.v12),
                                     at1(m.v21), at1(m.v22));
      std::vector<int> perm(static_cast<std::size_t>(n) + 1);
      for (int i = 1; i <= n; ++i) perm[static_cast<std::size_t>(i)] = i;
      std::shuffle(perm.begin() + 1, perm.end(), rng);
      std::vector<double> b1(h1.size()), b2(h1.size());
      std::vector<double> g1(h1.size(), std::nan("")), g2(h1.size(), std::nan(""));
      for (int i = 1; i <= n; ++i) {
        b1[static_cast<std::size_t>(perm[static_cast<std::size_t>(i)])] = rhs[static_cast<std::size_t>(2 * i - 2)];
        b2[static_cast<std::size_t>(perm[static_cast<std::size_t>(i)])] = rhs[static_cast<std::size_t>(2 * i - 1)];
      }
      const numerics::BlockRhsGather gather{at1(std::as_const(perm)), at1(std::as_const(b1)), at1(std::as_const(b2))};
      EXPECT_EQ(numerics::BLOCK_LU_FACTOR_FORWARD(gathered.arrays(), n, k.rule, gather, at1(g1), at1(g2), 1e-11),
                k.report);
      // The solution put back through the same permutation by the backward
      // substitution itself: every place written, with the pivot-order values.
      std::vector<double> x1(h1.size(), std::nan("")), x2(h1.size(), std::nan(""));
      const numerics::BlockSolutionScatter scatter{at1(std::as_const(perm)), at1(x1), at1(x2)};
      numerics::BLOCK_LU_SOLVE_BACKWARD(gathered.arrays(), n, at1(g1), at1(g2), scatter);
      for (int i = 1; i <= n; ++i) {
        EXPECT_EQ(g1[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(2 * i - 2)]) << i;
        EXPECT_EQ(g2[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(2 * i - 1)]) << i;
        const auto to = static_cast<std::size_t>(perm[static_cast<std::size_t>(i)]);
        EXPECT_EQ(x1[to], want[static_cast<std::size_t>(2 * i - 2)]) << i;
        EXPECT_EQ(x2[to], want[static_cast<std::size_t>(2 * i - 1)]) << i;
      }
      // The whole solve on the factor, scattered the same way.
      std::vector<double> w1(h1.size()), w2(h1.size());
      for (int i = 1; i <= n; ++i) {
        w1[static_cast<std::size_t>(i)] = rhs[static_cast<std::size_t>(2 * i - 2)];
        w2[static_cast<std::size_t>(i)] = rhs[static_cast<std::size_t>(2 * i - 1)];
      }
      std::fill(x1.begin(), x1.end(), std::nan(""));
      std::fill(x2.begin(), x2.end(), std::nan(""));
      numerics::BLOCK_LU_SOLVE(whole.arrays(), n, at1(w1), at1(w2), scatter);
      for (int i = 1; i <= n; ++i) {
        const auto to = static_cast<std::size_t>(perm[static_cast<std::size_t>(i)]);
        EXPECT_EQ(w1[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(2 * i - 2)]) << i;
        EXPECT_EQ(x1[to], want[static_cast<std::size_t>(2 * i - 2)]) << i;
        EXPECT_EQ(x2[to], want[static_cast<std::size_t>(2 * i - 1)]) << i;
      }
    }
    if (k.singular != 0 && k.rule == BlockPivotRule::Substitute) continue;
    // The singular pivot is used once, by the hub's row, and perturbed
    // there: the solve is that of the matrix with its diagonal perturbed.
    Matrix solved = m;
    for (int t = m.ptr[std::max(k.singular, 1)]; k.singular != 0 && t < m.ptr[k.singular + 1]; ++t) {
      if (m.cols[t] == k.singular) solved.v11[t] = solved.v22[t] = 1.00001 + 1e-6;
    }
    const std::vector<double> dense = dense_solve(solved, rhs);
    // Elimination without pivoting through a pivot of determinant 2e-5
    // loses more digits than the dense LU with pivoting; a pivot perturbed
    // twice, or not at all, would be off by its whole size.
    double scale = k.singular != 0 ? 1e6 : 1.0;
    double largest = 1.0;
    for (const double x : dense) largest = std::max(largest, std::fabs(x));
    scale *= largest;
    for (int i = 0; i < 2 * n; ++i) {
      EXPECT_NEAR(want[static_cast<std::size_t>(i)], dense[static_cast<std::size_t>(i)], 1e-12 * scale) << i;
    }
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
    for (int e = 0; e < 4; ++e) EXPECT_EQ(kept.value(p, e), fresh.value(p, e)) << "position " << p << " entry " << e;
  }
}

// The fill pattern against a dense elimination of booleans, row by row:
// symmetric patterns (a chain, a grid, random graphs with hubs) and
// unsymmetric ones, each row given unsorted, with repeated columns, a column
// outside the matrix and, in some rows, no diagonal.
TEST(BlockLu, FillPatternEqualsDenseElimination) {
  struct Case {
    const char* name;
    int n;
    double density;  // of random off-diagonal entries
    bool symmetric;
    int hubs;        // rows and columns made full
  };
  const Case cases[] = {
      {"chain", 40, 0.0, true, 0},       {"random sparse", 60, 0.05, true, 0},
      {"random with hubs", 50, 0.03, true, 2}, {"dense", 12, 0.9, true, 0},
      {"unsymmetric", 45, 0.06, false, 0},     {"unsymmetric with a hub", 30, 0.04, false, 1},
      {"diagonal only", 9, 0.0, true, 0},
  };
  std::mt19937 rng(11);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const int n = k.n;
    std::vector<std::vector<char>> a(static_cast<std::size_t>(n) + 1, std::vector<char>(static_cast<std::size_t>(n) + 1, 0));
    std::uniform_real_distribution<double> u(0.0, 1.0);
    auto set = [&](int i, int j) {
      a[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = 1;
      if (k.symmetric) a[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] = 1;
    };
    for (int i = 1; i <= n; ++i) {
      if (std::string(k.name) == "chain" && i < n) set(i, i + 1);
      for (int j = 1; j <= n; ++j) {
        if (j != i && u(rng) < k.density) set(i, j);
      }
    }
    for (int h = 1; h <= k.hubs; ++h) {
      const int hub = 1 + static_cast<int>(rng() % static_cast<unsigned>(n));
      for (int j = 1; j <= n; ++j) {
        if (j == hub) continue;
        a[static_cast<std::size_t>(hub)][static_cast<std::size_t>(j)] = 1;
        a[static_cast<std::size_t>(j)][static_cast<std::size_t>(hub)] = 1;
      }
    }
    // The rows as given: shuffled, one column twice, one outside, the
    // diagonal in every other row only.
    std::vector<int> ptr{0, 1}, cols{0};
    for (int i = 1; i <= n; ++i) {
      std::vector<int> row;
      for (int j = 1; j <= n; ++j) {
        if (a[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] != 0 || (j == i && i % 2 == 0)) row.push_back(j);
      }
      if (!row.empty()) row.push_back(row.front());
      row.push_back(n + 1);
      std::shuffle(row.begin(), row.end(), rng);
      cols.insert(cols.end(), row.begin(), row.end());
      ptr.push_back(static_cast<int>(cols.size()));
    }
    // Dense elimination: the pattern of L + U with the diagonal.
    std::vector<std::vector<char>> f = a;
    for (int i = 1; i <= n; ++i) f[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)] = 1;
    for (int p = 1; p <= n; ++p) {
      for (int i = p + 1; i <= n; ++i) {
        if (f[static_cast<std::size_t>(i)][static_cast<std::size_t>(p)] == 0) continue;
        for (int j = p + 1; j <= n; ++j) {
          if (f[static_cast<std::size_t>(p)][static_cast<std::size_t>(j)] != 0) f[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = 1;
        }
      }
    }
    Factor got;
    ASSERT_EQ(numerics::BLOCK_LU_SYMBOLIC(got.arrays(), n, at1(ptr), at1(cols), true), status::OK);
    for (int r = 1; r <= n; ++r) {
      std::vector<int> want, row;
      for (int j = 1; j <= n; ++j) {
        if (f[static_cast<std::size_t>(r)][static_cast<std::size_t>(j)] != 0) want.push_back(j);
      }
      for (int t = got.POINTYL[r]; t < got.POINTYL[r + 1]; ++t) row.push_back(got.COLYLU[t]);
      ASSERT_EQ(row, want) << "row " << r;
      ASSERT_EQ(got.COLYLU[got.POINTYU[r]], r) << "row " << r;
    }
  }
}

// A singular pivot block: the power flow's rule perturbs its diagonal and
// says so; the network's rule puts the identity in its place and names it.
// A structurally symmetric block matrix: a random tree joined by extra
// random edges (a meshed network), diagonal blocks dominant. span > 0: every
// edge joins buses less than span apart (a long network numbered along its
// length, whose factor in natural order stays within that band).
Matrix meshed(int n, int extra, std::mt19937& rng, int span = 0) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<std::vector<int>> adj(static_cast<std::size_t>(n) + 1);
  const auto join = [&](int a, int b) {
    if (a == b) return;
    adj[static_cast<std::size_t>(a)].push_back(b);
    adj[static_cast<std::size_t>(b)].push_back(a);
  };
  if (span > 0) {
    const auto within = [&](int v) {
      return v - 1 - static_cast<int>(rng() % static_cast<unsigned>(std::min(span, v - 1)));
    };
    for (int v = 2; v <= n; ++v) join(v, within(v));
    for (int e = 0; e < extra; ++e) {
      const int v = 2 + static_cast<int>(rng() % static_cast<unsigned>(n - 1));
      join(v, within(v));
    }
  } else {
    for (int v = 2; v <= n; ++v) join(v, 1 + static_cast<int>(rng() % static_cast<unsigned>(v - 1)));
    for (int e = 0; e < extra; ++e) {
      join(1 + static_cast<int>(rng() % static_cast<unsigned>(n)), 1 + static_cast<int>(rng() % static_cast<unsigned>(n)));
    }
  }
  Matrix m;
  m.n = n;
  m.ptr.push_back(1);
  for (int r = 1; r <= n; ++r) {
    std::vector<int>& cs = adj[static_cast<std::size_t>(r)];
    cs.push_back(r);
    std::sort(cs.begin(), cs.end());
    cs.erase(std::unique(cs.begin(), cs.end()), cs.end());
    for (const int c : cs) {
      if (c == r) {
        m.add(c, 12.0 + u(rng), u(rng), u(rng), 12.0 + u(rng));
      } else {
        m.add(c, u(rng), u(rng), u(rng), u(rng));
      }
    }
    m.end_row();
  }
  return m;
}

// The right-looking elimination on the update map against the up-looking
// one: the same factor, flag and forward substitution bit for bit, with
// singular pivots perturbed at every use, the right-hand side gathered
// through a permutation, and new values on the kept map; its solve against
// a dense LU with pivoting where it is small enough. Each vector width the
// processor has, also on a long banded factor of many positions.
TEST(BlockLu, RightLookingOnTheUpdateMapGivesTheUpLookingFactorBitForBit) {
  // The processor's widest again at the end, whatever failed.
  struct WidthReset {
    ~WidthReset() { numerics::BLOCK_LU_VECTOR_BITS = 512; }
  } reset;
  for (const int bits : {512, 256, 128}) {
    SCOPED_TRACE(bits);
    numerics::BLOCK_LU_VECTOR_BITS = bits;
    struct Case {
      const char* name;
      int n, extra, hub;       // hub > 0: an arrow matrix with that hub
      std::vector<int> singular;  // rows without lower blocks whose pivot block is [1 1; 1 1]
      int span = 0;               // of the meshed matrix's edges (0: any)
    };
    const Case cases[] = {
        {"arrow, hub last", 30, 0, 30, {}},
        {"arrow, hub first", 30, 0, 1, {}},
        {"arrow, singular before the hub", 30, 0, 20, {7}},
        {"tree", 200, 0, 0, {}},
        {"meshed", 300, 150, 0, {}},
        {"arrow, two singular, hub last", 30, 0, 30, {5, 9}},
        {"meshed, singular first", 300, 150, 0, {1}},
        {"small meshed", 45, 20, 0, {}},
        {"dense-ish", 60, 600, 0, {}},
        {"meshed, long and banded", 4000, 2000, 0, {}, 6},
    };
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (const Case& k : cases) {
      SCOPED_TRACE(k.name);
      const int n = k.n;
      Matrix m = k.hub > 0 ? arrow(n, k.hub, rng) : meshed(n, k.extra, rng, k.span);
      for (const int r : k.singular) {
        for (int t = m.ptr[r]; t < m.ptr[r + 1]; ++t) {
          if (m.cols[t] == r) m.v11[t] = m.v12[t] = m.v21[t] = m.v22[t] = 1.0;
        }
      }
      const int report = k.singular.empty() ? 0 : 1;
      std::vector<int> perm(static_cast<std::size_t>(n) + 1);
      for (int i = 1; i <= n; ++i) perm[static_cast<std::size_t>(i)] = i;
      std::shuffle(perm.begin() + 1, perm.end(), rng);
      std::vector<double> b1(static_cast<std::size_t>(n) + 1), b2(b1.size());
      for (int i = 1; i <= n; ++i) {
        b1[static_cast<std::size_t>(i)] = u(rng);
        b2[static_cast<std::size_t>(i)] = u(rng);
      }
      const numerics::BlockRhsGather gather{at1(std::as_const(perm)), at1(std::as_const(b1)), at1(std::as_const(b2))};
      Factor up = analysed(m), right = analysed(m);
        Table<int> umap;
      ASSERT_EQ(numerics::BLOCK_LU_UPDATE_MAP(right.arrays(), n, umap), status::OK);
      // m (m + 1) entries for a row of m blocks above the diagonal.
      std::int64_t entries = 0;
      for (int r = 1; r <= n; ++r) {
        const std::int64_t above = right.POINTYL[r + 1] - right.POINTYU[r] - 1;
        entries += above * (above + 1);
      }
      EXPECT_EQ(numerics::BLOCK_LU_UPDATE_MAP_SIZE(right.arrays(), n), entries);
      for (int round = 0; round < 2; ++round) {
        // The second round: new values off the diagonal on the kept pattern and map.
        if (round == 1) {
          for (int r = 1; r <= n; ++r) {
            for (int t = m.ptr[r]; t < m.ptr[r + 1]; ++t) {
              if (m.cols[t] == r) continue;
              m.v12[t] += 0.1 * u(rng);
              m.v21[t] += 0.1 * u(rng);
            }
          }
        }
        const auto load = [&](Factor& f) {
          numerics::BLOCK_LU_LOAD_SORTED(f.arrays(), n, at1(m.ptr), at1(m.cols), at1(m.v11), at1(m.v12), at1(m.v21),
                                         at1(m.v22));
        };
        load(up);
        load(right);
        EXPECT_EQ(numerics::BLOCK_LU_FACTOR(up.arrays(), n, BlockPivotRule::Perturb), report);
        EXPECT_EQ(numerics::BLOCK_LU_FACTOR_MAPPED(right.arrays(), n, umap), report);
        const int positions = numerics::BLOCK_LU_POSITIONS(up.arrays(), n);
        ASSERT_EQ(positions, numerics::BLOCK_LU_POSITIONS(right.arrays(), n));
        for (int p = 1; p <= positions; ++p) {
          for (int e = 0; e < 4; ++e) ASSERT_EQ(right.value(p, e), up.value(p, e)) << "position " << p << " entry " << e;
        }
        // With the forward substitution of a gathered right-hand side, into
        // arrays that held anything.
        load(up);
        load(right);
        std::vector<double> g1(b1.size(), std::nan("")), g2(b1.size(), std::nan(""));
        std::vector<double> r1(b1.size(), std::nan("")), r2(b1.size(), std::nan(""));
        EXPECT_EQ(numerics::BLOCK_LU_FACTOR_FORWARD(up.arrays(), n, BlockPivotRule::Perturb, gather, at1(g1), at1(g2)),
                  report);
        EXPECT_EQ(numerics::BLOCK_LU_FACTOR_MAPPED(right.arrays(), n, umap, gather, at1(r1), at1(r2)), report);
        for (int p = 1; p <= positions; ++p) {
          for (int e = 0; e < 4; ++e) ASSERT_EQ(right.value(p, e), up.value(p, e)) << "position " << p << " entry " << e;
        }
        for (int i = 1; i <= n; ++i) {
          ASSERT_EQ(r1[static_cast<std::size_t>(i)], g1[static_cast<std::size_t>(i)]) << i;
          ASSERT_EQ(r2[static_cast<std::size_t>(i)], g2[static_cast<std::size_t>(i)]) << i;
        }
        // The dense LU takes up to DENSE_LU_MAX_ORDER unknowns.
        if (!k.singular.empty() || 2 * n > DENSE_LU_MAX_ORDER) continue;
        numerics::BLOCK_LU_SOLVE_BACKWARD(right.arrays(), n, at1(r1), at1(r2));
        std::vector<double> rhs;
        for (int i = 1; i <= n; ++i) {
          rhs.push_back(b1[static_cast<std::size_t>(perm[static_cast<std::size_t>(i)])]);
          rhs.push_back(b2[static_cast<std::size_t>(perm[static_cast<std::size_t>(i)])]);
        }
        const std::vector<double> dense = dense_solve(m, rhs);
        for (int i = 1; i <= n; ++i) {
          EXPECT_NEAR(r1[static_cast<std::size_t>(i)], dense[static_cast<std::size_t>(2 * i - 2)], 1e-12) << i;
          EXPECT_NEAR(r2[static_cast<std::size_t>(i)], dense[static_cast<std::size_t>(2 * i - 1)], 1e-12) << i;
        }
      }
    }
  }
}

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
  EXPECT_NEAR(p.value(p.POINTYU[1], 0), a / det, 1e-6 * a / det);
  numerics::BLOCK_LU_LOAD_SORTED(s.arrays(), 2, at1(m.ptr), at1(m.cols), at1(m.v11), at1(m.v12),
                                 at1(m.v21), at1(m.v22));
  EXPECT_EQ(numerics::BLOCK_LU_FACTOR(s.arrays(), 2, BlockPivotRule::Substitute, 1e-11), 1);
  const int d = s.POINTYU[1];
  EXPECT_EQ(s.value(d, 0), 1.0);
  EXPECT_EQ(s.value(d, 1), 0.0);
  EXPECT_EQ(s.value(d, 3), 1.0);
  EXPECT_EQ(s.value(s.POINTYL[2], 0), -1.0);  // the multiplier of a substituted pivot is -I
}

// A ring of n blocks with chords, diagonally dominant; chords (r, c) are
// stored at (c, r) too unless one_way.
Matrix ring_with_chords(int n, const std::vector<std::pair<int, int>>& chords, bool one_way, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<std::vector<int>> adj(static_cast<std::size_t>(n) + 1);
  const auto link = [&adj](int a, int b, bool both) {
    adj[static_cast<std::size_t>(a)].push_back(b);
    if (both) adj[static_cast<std::size_t>(b)].push_back(a);
  };
  for (int r = 1; r <= n; ++r) link(r, r % n + 1, true);
  for (const auto& [a, b] : chords) link(a, b, !one_way);
  Matrix m;
  m.n = n;
  m.ptr.push_back(1);
  for (int r = 1; r <= n; ++r) {
    std::vector<int>& cs = adj[static_cast<std::size_t>(r)];
    cs.push_back(r);
    std::sort(cs.begin(), cs.end());
    cs.erase(std::unique(cs.begin(), cs.end()), cs.end());
    for (const int c : cs) {
      if (c == r) {
        m.add(c, 9.0 + u(rng), u(rng), u(rng), 9.0 + u(rng));
      } else {
        m.add(c, u(rng), u(rng), u(rng), u(rng));
      }
    }
    m.end_row();
  }
  return m;
}

// The power flow's factorisation written out the plain way, on a matrix in
// pivot order: a dense accumulator and a sorted list per row, the fill found
// as the row is reduced, each multiplier -M = -(W inv(D)) from the cofactors
// of the pivot D as it stands and r = -1/det, the pivots tested (and
// perturbed) at every use and inverted only when every row is done.
struct PlainFactor {
  std::vector<int> PL, PU, col{0};
  std::vector<std::array<double, 4>> v{{}};
  int status = 0;
  int perturbations = 0;
};

PlainFactor plain_power_flow_factor(const Matrix& m) {
  const int n = m.n;
  PlainFactor f;
  f.PL.assign(static_cast<std::size_t>(n) + 2, 0);
  f.PU.assign(static_cast<std::size_t>(n) + 1, 0);
  std::vector<std::array<double, 4>> work(static_cast<std::size_t>(n) + 2, {0.0, 0.0, 0.0, 0.0});
  std::vector<int> iw(static_cast<std::size_t>(n) + 2, 0);
  const auto test = [&f](std::array<double, 4>& d) {
    double det = d[0] * d[3] - d[1] * d[2];
    if (!(std::fabs(det) >= 1e-17)) {
      d[0] = d[0] * 1.00001 + 1e-6;
      d[3] = d[3] * 1.00001 + 1e-6;
      det = d[0] * d[3] - d[1] * d[2];
      f.status = 12;
      ++f.perturbations;
    }
    return det;
  };
  const auto at = [](std::vector<std::array<double, 4>>& a, int k) -> std::array<double, 4>& {
    return a[static_cast<std::size_t>(k)];
  };
  const auto next = [&iw](int k) -> int& { return iw[static_cast<std::size_t>(k)]; };
  // Row 1 as it is stored (its columns come sorted).
  f.PL[1] = 1;
  f.PU[1] = 1;
  for (int t = m.ptr[1]; t < m.ptr[2]; ++t) {
    const auto k = static_cast<std::size_t>(t);
    f.col.push_back(m.cols[k]);
    f.v.push_back({m.v11[k], m.v12[k], m.v21[k], m.v22[k]});
  }
  f.PL[2] = static_cast<int>(f.col.size());
  for (int i = 2; i <= n; ++i) {
    // Scatter, the list in ascending order.
    int head = n + 1;
    for (int t = m.ptr[i]; t < m.ptr[i + 1]; ++t) {
      const auto k = static_cast<std::size_t>(t);
      const int q = m.cols[k];
      at(work, q) = {m.v11[k], m.v12[k], m.v21[k], m.v22[k]};
      if (t == m.ptr[i] || q < head) {
        next(q) = head;
        head = q;
        continue;
      }
      for (int u = head; u <= n; u = next(u)) {
        if (q < next(u)) {
          next(q) = next(u);
          next(u) = q;
          break;
        }
      }
    }
    // Eliminate, the list followed as the fill joins it.
    for (int k = head; k < i; k = next(k)) {
      std::array<double, 4>& d = at(f.v, f.PU[static_cast<std::size_t>(k)]);
      const double r = -1.0 / test(d);
      std::array<double, 4>& w = at(work, k);
      const double m11 = (w[0] * d[3] - w[1] * d[2]) * r, m12 = (w[1] * d[0] - w[0] * d[1]) * r;
      const double m21 = (w[2] * d[3] - w[3] * d[2]) * r, m22 = (w[3] * d[0] - w[2] * d[1]) * r;
      w = {-m11, -m12, -m21, -m22};
      int cursor = k;
      for (int t = f.PU[static_cast<std::size_t>(k)] + 1; t < f.PL[static_cast<std::size_t>(k) + 1]; ++t) {
        const int c = f.col[static_cast<std::size_t>(t)];
        const std::array<double, 4>& u = at(f.v, t);
        std::array<double, 4>& x = at(work, c);
        x[0] += m11 * u[0] + m12 * u[2];
        x[1] += m11 * u[1] + m12 * u[3];
        x[2] += m21 * u[0] + m22 * u[2];
        x[3] += m21 * u[1] + m22 * u[3];
        for (;;) {
          if (next(cursor) == c) break;
          if (c < next(cursor)) {
            next(c) = next(cursor);
            next(cursor) = c;
            break;
          }
          cursor = next(cursor);
        }
      }
    }
    // Gather.
    f.PL[static_cast<std::size_t>(i)] = static_cast<int>(f.col.size());
    for (int k = head; k <= n; k = next(k)) {
      if (k == i) f.PU[static_cast<std::size_t>(i)] = static_cast<int>(f.col.size());
      f.col.push_back(k);
      f.v.push_back(at(work, k));
      at(work, k) = {0.0, 0.0, 0.0, 0.0};
    }
    f.PL[static_cast<std::size_t>(i) + 1] = static_cast<int>(f.col.size());
  }
  // Every pivot tested once more and inverted.
  for (int k = 1; k <= n; ++k) {
    std::array<double, 4>& d = at(f.v, f.PU[static_cast<std::size_t>(k)]);
    const double r = 1.0 / test(d);
    d = {d[3] * r, -d[1] * r, -d[2] * r, d[0] * r};
  }
  return f;
}

// The forward substitution on the plain factor.
void plain_forward(const PlainFactor& f, int n, std::vector<double>& h1, std::vector<double>& h2) {
  for (int k = 2; k <= n; ++k) {
    double s1 = h1[static_cast<std::size_t>(k)], s2 = h2[static_cast<std::size_t>(k)];
    for (int t = f.PL[static_cast<std::size_t>(k)]; t < f.PU[static_cast<std::size_t>(k)]; ++t) {
      const auto& b = f.v[static_cast<std::size_t>(t)];
      const auto c = static_cast<std::size_t>(f.col[static_cast<std::size_t>(t)]);
      s1 -= b[0] * h1[c] + b[1] * h2[c];
      s2 -= b[2] * h1[c] + b[3] * h2[c];
    }
    h1[static_cast<std::size_t>(k)] = s1;
    h2[static_cast<std::size_t>(k)] = s2;
  }
}

// Five rows with fill and rows without a lower part. late_singular: row 4's
// pivot, the identity less the identity through row 2, is zero once reduced
// and is perturbed when row 5 uses it; otherwise an unsymmetric pattern (for
// the up-looking elimination alone) where row 2 fills in at (2, 3) and
// (2, 4) and row 5 at (5, 4).
Matrix small_unsymmetric(bool late_singular, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Matrix m;
  m.n = 5;
  m.ptr.push_back(1);
  const auto block = [&](int c, double diag) { m.add(c, diag + u(rng), u(rng), u(rng), diag + u(rng)); };
  const auto unit = [&](int c) { m.add(c, 1.0, 0.0, 0.0, 1.0); };
  if (late_singular) {
    block(1, 3.0), block(3, 0.0), m.end_row();
    unit(2), unit(4), m.end_row();
    block(1, 0.0), block(3, 3.0), block(5, 0.0), m.end_row();
    unit(2), unit(4), block(5, 0.0), m.end_row();
    block(3, 0.0), block(4, 0.0), block(5, 3.0), m.end_row();
  } else {
    block(1, 3.0), block(3, 0.0), block(4, 0.0), m.end_row();
    block(1, 0.0), block(2, 3.0), block(5, 0.0), m.end_row();
    block(3, 3.0), block(5, 0.0), m.end_row();
    block(4, 3.0), m.end_row();
    block(2, 0.0), block(3, 0.0), block(5, 3.0), m.end_row();
  }
  return m;
}

// The power flow's factor against the plain write-out above, every entry bit
// for bit, with and without the forward substitution of a right-hand side
// (read in pivot order or through a permutation), up-looking (on values
// with and without room for the pivots' determinants) and, on the
// symmetric patterns, right-looking at every vector width; singular pivots
// perturbed at each use (every use again) and in the final pass.
TEST(BlockLu, PowerFlowFactorIsTheCofactorEliminationBitForBit) {
  struct WidthReset {
    ~WidthReset() { numerics::BLOCK_LU_VECTOR_BITS = 512; }
  } reset;
  std::mt19937 rng(6123);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  // The stored pivot block of row r set to b.
  const auto with_pivot = [](Matrix m, int r, std::array<double, 4> b) {
    for (int t = m.ptr[r]; t < m.ptr[r + 1]; ++t) {
      if (m.cols[t] == r) m.v11[t] = b[0], m.v12[t] = b[1], m.v21[t] = b[2], m.v22[t] = b[3];
    }
    return m;
  };
  const std::array<double, 4> ones{1.0, 1.0, 1.0, 1.0};
  // Singular, and still so once perturbed (det about -3e-24): perturbed
  // again at its next use, and no more after that.
  const std::array<double, 4> twice{-1e-6 / 1.00001 * (1 + 3e-12), 0.0, 0.5, 0.0};
  struct Case {
    const char* name;
    Matrix m;
    int perturbations = 0;  // pivot tests that perturbed
  };
  const Case cases[] = {
      {"unsymmetric, fill, rows without a lower part", small_unsymmetric(false, rng)},
      {"pivot singular through the elimination", small_unsymmetric(true, rng), 1},
      {"arrow, hub first (filled)", arrow(8, 1, rng)},
      {"arrow, hub last", arrow(8, 8, rng)},
      {"arrow, singular pivot used by the hub alone", with_pivot(arrow(8, 8, rng), 3, ones), 1},
      {"arrow, singular hub first, used by every row", with_pivot(arrow(8, 1, rng), 1, ones), 1},
      {"arrow, hub first singular after its perturbation", with_pivot(arrow(8, 1, rng), 1, twice), 2},
      {"meshed", meshed(40, 25, rng)},
      {"meshed, singular first", with_pivot(meshed(40, 25, rng), 1, ones), 1},
      {"ring with chords", ring_with_chords(12, {{1, 6}, {3, 9}, {4, 11}}, false, rng)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Matrix& m = k.m;
    const int n = m.n;
    const PlainFactor want = plain_power_flow_factor(m);
    EXPECT_EQ(want.status, k.perturbations > 0 ? 12 : 0);
    EXPECT_EQ(want.perturbations, k.perturbations);
    std::vector<double> b1(static_cast<std::size_t>(n) + 1), b2(b1.size());
    for (int i = 1; i <= n; ++i) {
      b1[static_cast<std::size_t>(i)] = u(rng);
      b2[static_cast<std::size_t>(i)] = u(rng);
    }
    std::vector<double> f1 = b1, f2 = b2;
    plain_forward(want, n, f1, f2);
    std::vector<int> perm(b1.size()), identity(b1.size());
    for (int i = 1; i <= n; ++i) perm[static_cast<std::size_t>(i)] = identity[static_cast<std::size_t>(i)] = i;
    std::shuffle(perm.begin() + 1, perm.end(), rng);
    std::vector<double> p1(b1.size()), p2(b1.size());
    for (int i = 1; i <= n; ++i) {
      p1[static_cast<std::size_t>(perm[static_cast<std::size_t>(i)])] = b1[static_cast<std::size_t>(i)];
      p2[static_cast<std::size_t>(perm[static_cast<std::size_t>(i)])] = b2[static_cast<std::size_t>(i)];
    }
    const numerics::BlockRhsGather gather{at1(std::as_const(perm)), at1(std::as_const(p1)), at1(std::as_const(p2))};

    Factor f = analysed(m);
    const int positions = numerics::BLOCK_LU_POSITIONS(f.arrays(), n);
    ASSERT_EQ(positions, static_cast<int>(want.col.size()) - 1);
    for (int r = 1; r <= n + 1; ++r) ASSERT_EQ(f.POINTYL[r], want.PL[static_cast<std::size_t>(r)]) << r;
    for (int r = 1; r <= n; ++r) ASSERT_EQ(f.POINTYU[r], want.PU[static_cast<std::size_t>(r)]) << r;
    for (int p = 1; p <= positions; ++p) ASSERT_EQ(f.COLYLU[p], want.col[static_cast<std::size_t>(p)]) << p;
    // The analysis leaves the values room after the last position; the same
    // pattern on values of no more than their positions' size as well.
    EXPECT_GE(f.YLU.capacity(), 4 * positions + n);
    Factor tight;
    const auto copy = [](const Table<int>& from, Table<int>& to) {
      ASSERT_TRUE(to.allocate(from.capacity()));
      for (int i = 1; i <= from.capacity(); ++i) to[i] = from[i];
    };
    copy(f.POINTYL, tight.POINTYL);
    copy(f.POINTYU, tight.POINTYU);
    copy(f.COLYLU, tight.COLYLU);
    copy(f.IW, tight.IW);
    ASSERT_TRUE(tight.YLU.allocate(4 * positions));
    const auto same_factor = [&](const Factor& g, const char* how) {
      SCOPED_TRACE(how);
      for (int p = 1; p <= positions; ++p) {
        for (int e = 0; e < 4; ++e) {
          EXPECT_EQ(std::bit_cast<std::uint64_t>(g.value(p, e)),
                    std::bit_cast<std::uint64_t>(want.v[static_cast<std::size_t>(p)][static_cast<std::size_t>(e)]))
              << "position " << p << " entry " << e << ": " << g.value(p, e) << " against "
              << want.v[static_cast<std::size_t>(p)][static_cast<std::size_t>(e)];
        }
      }
    };
    const auto same_forward = [&](const std::vector<double>& h1, const std::vector<double>& h2) {
      for (int i = 1; i <= n; ++i) {
        EXPECT_EQ(h1[static_cast<std::size_t>(i)], f1[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(h2[static_cast<std::size_t>(i)], f2[static_cast<std::size_t>(i)]) << i;
      }
    };
    const auto load = [&](Factor& g) {
      numerics::BLOCK_LU_LOAD_SORTED(g.arrays(), n, at1(m.ptr), at1(m.cols), at1(m.v11), at1(m.v12), at1(m.v21),
                                     at1(m.v22));
    };
    const int report = k.perturbations > 0 ? 1 : 0;
    for (Factor* g : {&f, &tight}) {
      SCOPED_TRACE(g == &f ? "values with room" : "values without room");
      load(*g);
      EXPECT_EQ(numerics::BLOCK_LU_FACTOR(g->arrays(), n, BlockPivotRule::Perturb), report);
      same_factor(*g, "up-looking");
      load(*g);
      std::vector<double> h1 = b1, h2 = b2;
      EXPECT_EQ(numerics::BLOCK_LU_FACTOR_FORWARD(g->arrays(), n, BlockPivotRule::Perturb, at1(h1), at1(h2)), report);
      same_factor(*g, "up-looking with the forward substitution");
      same_forward(h1, h2);
      load(*g);
      std::vector<double> g1(b1.size(), std::nan("")), g2(b1.size(), std::nan(""));
      EXPECT_EQ(numerics::BLOCK_LU_FACTOR_FORWARD(g->arrays(), n, BlockPivotRule::Perturb, gather, at1(g1), at1(g2)),
                report);
      same_factor(*g, "up-looking with the right-hand side gathered");
      same_forward(g1, g2);
    }
    Table<int> umap;
    if (!numerics::BLOCK_LU_PATTERN_SYMMETRIC(f.arrays(), n)) continue;
    ASSERT_EQ(numerics::BLOCK_LU_UPDATE_MAP(f.arrays(), n, umap), status::OK);
    for (const int bits : {512, 256, 128}) {
      SCOPED_TRACE(bits);
      numerics::BLOCK_LU_VECTOR_BITS = bits;
      load(f);
      EXPECT_EQ(numerics::BLOCK_LU_FACTOR_MAPPED(f.arrays(), n, umap), report);
      same_factor(f, "right-looking");
      load(f);
      std::vector<double> g1(b1.size(), std::nan("")), g2(b1.size(), std::nan(""));
      EXPECT_EQ(numerics::BLOCK_LU_FACTOR_MAPPED(f.arrays(), n, umap, gather, at1(g1), at1(g2)), report);
      same_factor(f, "right-looking with the right-hand side gathered");
      same_forward(g1, g2);
    }
  }
}

// The system changed in the rows and columns of two block rows, solved on
// the unchanged factor with the correction along the elimination tree,
// against a dense solve of the changed system.
TEST(BlockLu, CorrectedSolveOfTwoChangedRowsEqualsADenseSolveOfTheChangedSystem) {
  const int n = 40;
  const std::vector<std::pair<int, int>> chords = {{3, 17}, {5, 30}, {9, 22}, {12, 38}, {20, 33}, {1, 25}};
  struct Case {
    const char* name;
    int p, q;
    bool coupling;   // M couples p and q (else only their diagonal blocks change)
    bool zero_rows;  // M's second row of each bus is zero (a PV bus's reactive row)
  };
  const Case cases[] = {
      {"neighbours on the ring", 7, 8, true, false},
      {"a chord's ends", 5, 30, true, false},
      {"first and last row", 1, n, true, false},
      {"far apart, diagonals only", 4, 27, false, false},
      {"rows with a zero second row", 12, 38, true, true},
      {"q before p", 33, 20, true, false},
  };
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Matrix m = ring_with_chords(n, chords, false, rng);
  Factor f = analysed(m);
  EXPECT_TRUE(numerics::BLOCK_LU_PATTERN_SYMMETRIC(f.arrays(), n));
  load_and_factor(f, m, BlockPivotRule::Perturb);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    double mm[4][4];
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) {
        const bool cross = (r < 2) != (c < 2);
        mm[r][c] = (cross && !k.coupling) || (k.zero_rows && r % 2 == 1) ? 0.0 : 0.5 * u(rng);
      }
    }
    std::vector<double> b;
    for (int i = 0; i < 2 * n; ++i) b.push_back(u(rng));
    // The dense changed system.
    const int N = 2 * n;
    std::vector<double> a(static_cast<std::size_t>(N * N), 0.0);
    auto at = [&](int i, int j) -> double& { return a[static_cast<std::size_t>((j - 1) * N + i - 1)]; };
    for (int r = 1; r <= n; ++r) {
      for (int t = m.ptr[r]; t < m.ptr[r + 1]; ++t) {
        const int c = m.cols[t];
        at(2 * r - 1, 2 * c - 1) = m.v11[t];
        at(2 * r - 1, 2 * c) = m.v12[t];
        at(2 * r, 2 * c - 1) = m.v21[t];
        at(2 * r, 2 * c) = m.v22[t];
      }
    }
    const int unknown[4] = {2 * k.p - 1, 2 * k.p, 2 * k.q - 1, 2 * k.q};
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) at(unknown[r], unknown[c]) += mm[r][c];
    }
    std::vector<int> indx(static_cast<std::size_t>(N));
    double d = 0.0, sing = 0.0;
    DENSE_LU_DECOMP(a.data(), N, N, indx.data(), d, sing);
    ASSERT_EQ(sing, DENSE_LU_OK);
    std::vector<double> want = b;
    DENSE_LU_SOLVE(a.data(), N, N, indx.data(), want.data());

    std::vector<double> h1(static_cast<std::size_t>(n) + 1), h2(h1.size());
    for (int i = 1; i <= n; ++i) {
      h1[static_cast<std::size_t>(i)] = b[static_cast<std::size_t>(2 * i - 2)];
      h2[static_cast<std::size_t>(i)] = b[static_cast<std::size_t>(2 * i - 1)];
    }
    ASSERT_TRUE(numerics::BLOCK_LU_SOLVE_CORRECTED(f.arrays(), n, k.p, k.q, mm, at1(h1), at1(h2)));
    numerics::BLOCK_LU_SOLVE_BACKWARD(f.arrays(), n, at1(h1), at1(h2));
    for (int i = 1; i <= n; ++i) {
      EXPECT_NEAR(h1[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(2 * i - 2)], 1e-12) << i;
      EXPECT_NEAR(h2[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(2 * i - 1)], 1e-12) << i;
    }
  }
  // A change that makes the system singular is refused: with S the
  // inverse's entries at the rows and columns of p and q (dense solves
  // here), M = -S^-1 makes I + M S zero.
  {
    const int p = 9, q = 22;
    const int N = 2 * n;
    std::vector<double> a(static_cast<std::size_t>(N * N), 0.0);
    auto at = [&](int i, int j) -> double& { return a[static_cast<std::size_t>((j - 1) * N + i - 1)]; };
    for (int r = 1; r <= n; ++r) {
      for (int t = m.ptr[r]; t < m.ptr[r + 1]; ++t) {
        const int c = m.cols[t];
        at(2 * r - 1, 2 * c - 1) = m.v11[t];
        at(2 * r - 1, 2 * c) = m.v12[t];
        at(2 * r, 2 * c - 1) = m.v21[t];
        at(2 * r, 2 * c) = m.v22[t];
      }
    }
    std::vector<int> indx(static_cast<std::size_t>(N));
    double d = 0.0, sing = 0.0;
    DENSE_LU_DECOMP(a.data(), N, N, indx.data(), d, sing);
    ASSERT_EQ(sing, DENSE_LU_OK);
    const int unknown[4] = {2 * p - 1, 2 * p, 2 * q - 1, 2 * q};
    std::vector<double> sm(16);  // column-major 4 x 4
    for (int c = 0; c < 4; ++c) {
      std::vector<double> e(static_cast<std::size_t>(N), 0.0);
      e[static_cast<std::size_t>(unknown[c] - 1)] = 1.0;
      DENSE_LU_SOLVE(a.data(), N, N, indx.data(), e.data());
      for (int r = 0; r < 4; ++r) sm[static_cast<std::size_t>(c * 4 + r)] = e[static_cast<std::size_t>(unknown[r] - 1)];
    }
    std::vector<int> i4(4);
    DENSE_LU_DECOMP(sm.data(), 4, 4, i4.data(), d, sing);
    ASSERT_EQ(sing, DENSE_LU_OK);
    double mm[4][4];
    for (int c = 0; c < 4; ++c) {
      std::vector<double> e(4, 0.0);
      e[static_cast<std::size_t>(c)] = 1.0;
      DENSE_LU_SOLVE(sm.data(), 4, 4, i4.data(), e.data());
      for (int r = 0; r < 4; ++r) mm[r][c] = -e[static_cast<std::size_t>(r)];
    }
    std::vector<double> h1(static_cast<std::size_t>(n) + 1, 1.0), h2(h1.size(), 1.0);
    EXPECT_FALSE(numerics::BLOCK_LU_SOLVE_CORRECTED(f.arrays(), n, p, q, mm, at1(h1), at1(h2)));
  }
  // An unsymmetric pattern is said to be one.
  Matrix one_way = ring_with_chords(n, chords, true, rng);
  Factor g = analysed(one_way);
  EXPECT_FALSE(numerics::BLOCK_LU_PATTERN_SYMMETRIC(g.arrays(), n));
  // The right-looking elimination's map is refused for it (its rows would
  // hold more multipliers than their upper parts count), the map untouched.
  Table<int> umap;
  EXPECT_EQ(numerics::BLOCK_LU_UPDATE_MAP(g.arrays(), n, umap), numerics::kUpdateMapUnsymmetric);
  EXPECT_EQ(umap.capacity(), 0);
  EXPECT_EQ(numerics::BLOCK_LU_UPDATE_MAP(f.arrays(), n, umap), status::OK);
}


// The pattern laid out from known upper patterns (each row's columns above
// the diagonal in any order) is the analysis's own pattern, position for
// position, on structurally symmetric matrices.
TEST(BlockLu, PatternFromKnownUpperPatternsIsTheAnalysisPattern) {
  std::mt19937 rng(23);
  const std::vector<std::pair<int, int>> chords = {{3, 17}, {5, 30}, {9, 22}, {12, 38}, {20, 33}, {1, 25}};
  struct Case {
    const char* name;
    Matrix m;
  };
  Case cases[] = {
      {"ring with chords", ring_with_chords(40, chords, false, rng)},
      {"meshed", meshed(300, 150, rng)},
      {"arrow, hub first", arrow(25, 1, rng)},
      {"diagonal only", arrow(1, 1, rng)},
  };
  for (Case& k : cases) {
    SCOPED_TRACE(k.name);
    const int n = k.m.n;
    Factor want;
    bool symmetric = false;
    ASSERT_EQ(numerics::BLOCK_LU_SYMBOLIC(want.arrays(), n, at1(k.m.ptr), at1(k.m.cols), true, &symmetric), status::OK);
    ASSERT_TRUE(symmetric);
    // The upper patterns of the analysis's factor, shuffled within each row.
    std::vector<int> uptr{0, 1}, ucols{0};
    for (int r = 1; r <= n; ++r) {
      std::vector<int> row(want.COLYLU.begin() + want.POINTYU[r], want.COLYLU.begin() + want.POINTYL[r + 1] - 1);
      std::shuffle(row.begin(), row.end(), rng);
      ucols.insert(ucols.end(), row.begin(), row.end());
      uptr.push_back(static_cast<int>(ucols.size()));
    }
    Factor got;
    ASSERT_EQ(numerics::BLOCK_LU_SYMBOLIC_FROM_UPPER(got.arrays(), n, at1(uptr), at1(ucols), true), status::OK);
    ASSERT_EQ(numerics::BLOCK_LU_POSITIONS(got.arrays(), n), numerics::BLOCK_LU_POSITIONS(want.arrays(), n));
    for (int r = 1; r <= n; ++r) {
      ASSERT_EQ(got.POINTYL[r], want.POINTYL[r]) << "row " << r;
      ASSERT_EQ(got.POINTYU[r], want.POINTYU[r]) << "row " << r;
    }
    for (int t = 1; t <= numerics::BLOCK_LU_POSITIONS(want.arrays(), n); ++t) {
      ASSERT_EQ(got.COLYLU[t], want.COLYLU[t]) << "position " << t;
    }
    ASSERT_GE(got.YLU.capacity(), 4 * numerics::BLOCK_LU_POSITIONS(want.arrays(), n));
    EXPECT_TRUE(numerics::BLOCK_LU_PATTERN_SYMMETRIC(got.arrays(), n));
  }
}

// The analysis says whether the factor pattern is symmetric as the check of
// the pattern finds it, and the update map made on its word is the map made
// after the check.
TEST(BlockLu, AnalysisTellsASymmetricPatternAsTheCheckFindsIt) {
  const int n = 40;
  const std::vector<std::pair<int, int>> chords = {{3, 17}, {5, 30}, {9, 22}, {12, 38}, {20, 33}, {1, 25}};
  std::mt19937 rng(11);
  struct Case {
    const char* name;
    Matrix m;
  };
  Case cases[] = {
      {"ring with chords", ring_with_chords(n, chords, false, rng)},
      {"one-way chords", ring_with_chords(n, chords, true, rng)},
      {"meshed", meshed(120, 60, rng)},
      {"arrow", arrow(30, 12, rng)},
  };
  for (Case& k : cases) {
    SCOPED_TRACE(k.name);
    Factor f;
    bool symmetric = !numerics::BLOCK_LU_PATTERN_SYMMETRIC(f.arrays(), 0);  // any value: the call sets it
    ASSERT_EQ(numerics::BLOCK_LU_SYMBOLIC(f.arrays(), k.m.n, at1(k.m.ptr), at1(k.m.cols), true, &symmetric), status::OK);
    EXPECT_EQ(symmetric, numerics::BLOCK_LU_PATTERN_SYMMETRIC(f.arrays(), k.m.n));
    if (!symmetric) continue;
    Table<int> checked, told;
    ASSERT_EQ(numerics::BLOCK_LU_UPDATE_MAP(f.arrays(), k.m.n, checked), status::OK);
    ASSERT_EQ(numerics::BLOCK_LU_UPDATE_MAP(f.arrays(), k.m.n, told, true), status::OK);
    const auto entries = static_cast<int>(numerics::BLOCK_LU_UPDATE_MAP_SIZE(f.arrays(), k.m.n));
    ASSERT_GE(told.capacity(), entries);
    for (int e = 1; e <= entries; ++e) ASSERT_EQ(told[e], checked[e]) << "entry " << e;
  }
}

}  // namespace
}  // namespace kelvora
