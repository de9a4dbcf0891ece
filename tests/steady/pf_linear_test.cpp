// The block store of the Newton system, its 2x2-block LU and the general
// sparse LU path: the store's chain rules, the small factorisations worked
// by hand, and random block systems against a dense solve with partial
// pivoting written here.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/ftext.h"
#include "steady/pf_newton.h"

namespace kelvora {
namespace {

std::vector<int> chain(int i) {
  std::vector<int> cols;
  for (int e = PFJ.POINT[i]; e != 0; e = PFJ.LINK[e]) cols.push_back(PFJ.JCOL[e]);
  return cols;
}

void alloc(int n, int nbr, bool block) {
  int s = -1;
  PFJ_ALLOC(n, nbr, s, TO_LOGICAL(block));
  ASSERT_EQ(s, 0);
  PFJ_CLEAR();
}

void release() {
  int s = -1;
  PFJ_FREE(s, L_TRUE);
  EXPECT_EQ(s, 0);
}

TEST(NewtonStore, ChainsInColumnOrderWithSums) {
  alloc(10, 5, true);
  PFJ_ADD_BLOCK(2, 7, 1, 0, 0, 0);
  PFJ_ADD_BLOCK(2, 3, 1, 2, 3, 4);
  PFJ_ADD_BLOCK(2, 5, 0, 0, 0, 0);
  PFJ_ADD_BLOCK(2, 3, 1, 1, 1, 1);
  EXPECT_EQ(chain(2), (std::vector<int>{3, 5, 7}));
  EXPECT_EQ(PFJ_NEXT_ENTRY, 4);
  const int p3 = PFJ.POINT[2];
  EXPECT_EQ(p3, 2);  // positions in order of arrival: 7 took 1, 3 took 2, 5 took 3
  EXPECT_EQ(PFJ.JO11[p3], 2.0);
  EXPECT_EQ(PFJ.JO22[p3], 5.0);
  EXPECT_EQ(PFJ_MAX_ROW, 2);
  EXPECT_EQ(PFJ_MAX_COL, 7);
  PFJ_CLEAR();
  EXPECT_EQ(PFJ_MAX_ROW, 0);
  EXPECT_TRUE(chain(2).empty());
  release();
}

TEST(NewtonStore, GrowsPastTheAllocationEstimate) {
  // Room for 1 row and no branch: rows and positions beyond are added anyway.
  alloc(1, 0, true);
  const int n = 12;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) PFJ_ADD_BLOCK(i, j, i == j ? 4.0 * n : 1.0 / (i + j), 0.1, 0.2, i == j ? 3.0 * n : 0.5);
    PFJ_RHS_SET(i, 1.0, 2.0);
  }
  EXPECT_FALSE(PFJ_STORE_LOST);
  int status = -1, rows = -1, cols = -1;
  PFJ_FACTOR_SOLVE(status, rows, cols, 1, L_TRUE);
  EXPECT_EQ(status, 0);
  // Residual of the solution.
  for (int i = 1; i <= n; ++i) {
    double r1 = -PFJ.RU1[i], r2 = -PFJ.RU2[i];
    for (int e = PFJ.POINT[i]; e != 0; e = PFJ.LINK[e]) {
      const int j = PFJ.JCOL[e];
      r1 += PFJ.JO11[e] * PFJ.X1[j] + PFJ.JO12[e] * PFJ.X2[j];
      r2 += PFJ.JO21[e] * PFJ.X1[j] + PFJ.JO22[e] * PFJ.X2[j];
    }
    EXPECT_NEAR(r1, 0.0, 1e-12);
    EXPECT_NEAR(r2, 0.0, 1e-12);
  }
  release();
}

TEST(NewtonStore, StepFactorAndNorms) {
  alloc(4, 2, true);
  EXPECT_EQ(PF_STEP_LIMIT_FACTOR(0.2, 0), 1.0);
  for (int i = 1; i <= 4; ++i) PF_CORRECTION_SET(i, 0.0, 0.0);
  EXPECT_EQ(PF_STEP_LIMIT_FACTOR(0.2, 4), 1.0);
  PF_CORRECTION_SET(3, -0.5, 0.1);
  EXPECT_DOUBLE_EQ(PF_STEP_LIMIT_FACTOR(0.2, 4), 0.4);
  PF_CORRECTION_SET(2, std::nan(""), 0.0);
  EXPECT_EQ(PF_STEP_LIMIT_FACTOR(0.2, 4), 1.0);
  PFJ_RHS_SET(1, 0.1, -0.7);
  PFJ_RHS_SET(2, 0.3, 0.2);
  EXPECT_DOUBLE_EQ(PFJ_RHS_MAX_ABS(2), 0.7);
  EXPECT_EQ(PFJ_RHS_MAX_ABS(0), 0.0);
  PFJ_RHS_SET(2, std::nan(""), 0.2);
  EXPECT_TRUE(std::isnan(PFJ_RHS_MAX_ABS(2)));
  release();
}

// Hand-worked blocks: [2 1; 1 1] with (3, 2) gives (1, 1) on both paths; a
// rectangular store is refused with both dimensions; a singular block is a
// null pivot on the block path and a singular matrix on the general one.
TEST(NewtonLinearSolver, HandWorkedCases) {
  for (bool block : {true, false}) {
    alloc(3, 2, block);
    PFJ_ADD_BLOCK(1, 1, 2, 1, 1, 1);
    PFJ_RHS_SET(1, 3, 2);
    int status = -1, rows = -1, cols = -1;
    PFJ_FACTOR_SOLVE(status, rows, cols, 1, TO_LOGICAL(block));
    EXPECT_EQ(status, 0) << block;
    EXPECT_NEAR(PFJ.X1[1], 1.0, 1e-14);
    EXPECT_NEAR(PFJ.X2[1], 1.0, 1e-14);
    EXPECT_EQ(PFJ.RU1[1], 3.0);

    PFJ_CLEAR();
    PFJ.X1[1] = 42.0;
    PFJ_ADD_BLOCK(3, 4, 1, 0, 0, 1);
    PFJ_FACTOR_SOLVE(status, rows, cols, 1, TO_LOGICAL(block));
    EXPECT_EQ(status, PFJ_RECTANGULAR);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(cols, 4);
    EXPECT_EQ(PFJ.X1[1], 42.0);

    PFJ_CLEAR();
    PFJ_ADD_BLOCK(1, 1, 1, 1, 1, 1);
    PFJ_RHS_SET(1, 1, 1);
    PFJ_FACTOR_SOLVE(status, rows, cols, 1, TO_LOGICAL(block));
    if (block) {
      EXPECT_EQ(status, PFJ_NULL_PIVOT);
    } else {
      EXPECT_TRUE(status == PFJ_SINGULAR || status == PFJ_GENERAL_SOLVE_FAILED) << status;
    }
    release();
  }
}

// The perturbed pivot of the singular block: [1 1; 1 1] becomes
// [1.000011 1; 1 1.000011], whose inverse solves the system.
TEST(NewtonLinearSolver, NullPivotIsPerturbedOnce) {
  alloc(2, 1, true);
  PFJ_ADD_BLOCK(1, 1, 1, 1, 1, 1);
  PFJ_RHS_SET(1, 2.000011, 2.000011);
  int order = 0, status = -1, rows = 0, cols = 0;
  PFJ_FACTOR_ONLY(order, status, rows, cols, 1, L_TRUE);
  EXPECT_EQ(order, 1);
  EXPECT_EQ(status, PFJ_NULL_PIVOT);
  PFJ_SOLVE_FACTORED(order, L_TRUE, status);
  EXPECT_EQ(status, PFJ_NULL_PIVOT);
  EXPECT_NEAR(PFJ.X1[1], 1.0, 1e-9);
  EXPECT_NEAR(PFJ.X2[1], 1.0, 1e-9);
  release();
}

// Dense Gaussian elimination with partial pivoting: the reference.
std::vector<double> dense_solve(std::vector<double> a, std::vector<double> b, int n) {
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i) {
      if (std::fabs(a[i * n + k]) > std::fabs(a[p * n + k])) p = i;
    }
    for (int j = 0; j < n; ++j) std::swap(a[k * n + j], a[p * n + j]);
    std::swap(b[k], b[p]);
    for (int i = k + 1; i < n; ++i) {
      const double f = a[i * n + k] / a[k * n + k];
      for (int j = k; j < n; ++j) a[i * n + j] -= f * a[k * n + j];
      b[i] -= f * b[k];
    }
  }
  std::vector<double> x(n);
  for (int i = n - 1; i >= 0; --i) {
    double s = b[i];
    for (int j = i + 1; j < n; ++j) s -= a[i * n + j] * x[j];
    x[i] = s / a[i * n + i];
  }
  return x;
}

// A block added to the store and to the dense copy of an n-block system.
void add_both(std::vector<double>& dense, int n, int i, int j, double a, double b, double d, double e) {
  PFJ_ADD_BLOCK(i, j, a, b, d, e);
  const int r = 2 * (i - 1), k = 2 * (j - 1);
  dense[r * 2 * n + k] += a;
  dense[r * 2 * n + k + 1] += b;
  dense[(r + 1) * 2 * n + k] += d;
  dense[(r + 1) * 2 * n + k + 1] += e;
}

// Random structurally symmetric block patterns of power-flow shape (a ring
// with chords, regular 2x2 diagonal blocks that need no perturbation), solved
// by both paths and compared with the dense solve; the block path is also
// given a factor capacity far below its fill, which it must outgrow.
TEST(NewtonLinearSolver, RandomBlockSystemsAgainstDenseSolve) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int trial = 0; trial < 40; ++trial) {
    const int n = 2 + trial * 2;
    std::vector<std::pair<int, int>> edges;
    for (int i = 1; i < n; ++i) edges.emplace_back(i, i + 1);
    for (int c = 0; c < n / 2; ++c) {
      const int a = 1 + static_cast<int>(rng() % n), b = 1 + static_cast<int>(rng() % n);
      if (a != b) edges.emplace_back(a, b);
    }
    const int dim = 2 * n;
    std::vector<double> dense(static_cast<std::size_t>(dim * dim), 0.0), rhs(static_cast<std::size_t>(dim));
    struct Add { int i, j; double v[4]; };
    std::vector<Add> adds;
    for (int i = 1; i <= n; ++i) adds.push_back({i, i, {8.0 + u(rng), u(rng), u(rng), -7.0 + u(rng)}});
    for (auto [a, b] : edges) {
      adds.push_back({a, b, {u(rng), u(rng), u(rng), u(rng)}});
      adds.push_back({b, a, {u(rng), u(rng), u(rng), u(rng)}});
    }
    for (const Add& d : adds) {
      const int r = 2 * (d.i - 1), c = 2 * (d.j - 1);
      dense[r * dim + c] += d.v[0];
      dense[r * dim + c + 1] += d.v[1];
      dense[(r + 1) * dim + c] += d.v[2];
      dense[(r + 1) * dim + c + 1] += d.v[3];
    }
    for (double& x : rhs) x = u(rng);
    const std::vector<double> ref = dense_solve(dense, rhs, dim);
    for (bool block : {true, false}) {
      alloc(n, block ? 0 : n, block);  // no branch room: the block factors must grow
      for (const Add& d : adds) PFJ_ADD_BLOCK(d.i, d.j, d.v[0], d.v[1], d.v[2], d.v[3]);
      for (int i = 1; i <= n; ++i) PFJ_RHS_SET(i, rhs[2 * (i - 1)], rhs[2 * (i - 1) + 1]);
      int status = -1, rows = -1, cols = -1;
      PFJ_FACTOR_SOLVE(status, rows, cols, 1, TO_LOGICAL(block));
      ASSERT_EQ(status, 0) << "n " << n << (block ? " block" : " general");
      for (int i = 1; i <= n; ++i) {
        EXPECT_NEAR(PFJ.X1[i], ref[2 * (i - 1)], 1e-9) << "n " << n << " row " << i << (block ? " block" : " general");
        EXPECT_NEAR(PFJ.X2[i], ref[2 * (i - 1) + 1], 1e-9) << "n " << n << " row " << i;
      }
      // A second solve with the same factors gives the same answer.
      int status2 = 0;
      const double x1 = PFJ.X1[n];
      PFJ_SOLVE_FACTORED(n, TO_LOGICAL(block), status2);
      EXPECT_EQ(status2, 0);
      EXPECT_EQ(PFJ.X1[n], x1);
      release();
    }
  }
}

// The order is recomputed only when the pattern changes, and a reused order
// gives the same factors as a fresh one.
TEST(NewtonLinearSolver, OrderingReusedWhilePatternHolds) {
  alloc(6, 6, true);
  auto fill = [](double scale) {
    PFJ_CLEAR();
    for (int i = 1; i <= 6; ++i) {
      PFJ_ADD_BLOCK(i, i, 5.0 * scale, 1.0, 0.5, 4.0 * scale);
      if (i < 6) {
        PFJ_ADD_BLOCK(i, i + 1, -1.0, 0.2, 0.1, -1.0);
        PFJ_ADD_BLOCK(i + 1, i, -1.0, 0.3, 0.1, -1.0);
      }
      PFJ_RHS_SET(i, 1.0, static_cast<double>(i));
    }
  };
  fill(1.0);
  int status = 0, rows = 0, cols = 0;
  const auto computed = PFJ_ORDERINGS_COMPUTED;
  const auto reused = PFJ_ORDERINGS_REUSED;
  PFJ_FACTOR_SOLVE(status, rows, cols, 1, L_TRUE);
  EXPECT_EQ(PFJ_ORDERINGS_COMPUTED, computed + 1);
  fill(2.0);
  PFJ_FACTOR_SOLVE(status, rows, cols, 1, L_TRUE);
  EXPECT_EQ(PFJ_ORDERINGS_REUSED, reused + 1);
  const double x_reused = PFJ.X2[4];
  // Same values after a different pattern in between: a fresh order, same solution.
  PFJ_CLEAR();
  PFJ_ADD_BLOCK(1, 1, 1, 0, 0, 1);
  PFJ_FACTOR_SOLVE(status, rows, cols, 1, L_TRUE);
  fill(2.0);
  const auto before = PFJ_ORDERINGS_COMPUTED;
  PFJ_FACTOR_SOLVE(status, rows, cols, 1, L_TRUE);
  EXPECT_EQ(PFJ_ORDERINGS_COMPUTED, before + 1);
  EXPECT_NEAR(PFJ.X2[4], x_reused, 1e-14);
  release();
}

// A store filled again with as many blocks as the analysed one, all at the
// same places but one (another column, or another row), must be analysed
// again: the kept factor positions would put that block in the wrong place.
// Each system is checked against the dense solve.
TEST(NewtonLinearSolver, StoreThatDepartsAtOnePositionIsAnalysedAgain) {
  constexpr int n = 8;
  struct Block {
    int i, j;
  };
  std::vector<Block> chain_pattern;
  for (int i = 1; i < n; ++i) chain_pattern.push_back({i, i + 1});
  struct Case {
    const char* what;
    Block last;  // replaces the last coupling (7, 8) and its transpose
  };
  for (const Case& c : {Case{"another column", {7, 2}}, Case{"another row", {1, 8}}}) {
    alloc(n, n, true);
    for (int round = 0; round < 3; ++round) {
      // Rounds 0 and 2: the chain; round 1: the chain with its last coupling moved.
      std::vector<Block> pattern = chain_pattern;
      if (round == 1) pattern.back() = c.last;
      std::vector<double> dense(4 * n * n, 0.0), rhs(2 * n);
      PFJ_CLEAR();
      auto add = [&](int i, int j, double a, double b, double d, double e) { add_both(dense, n, i, j, a, b, d, e); };
      for (int i = 1; i <= n; ++i) add(i, i, 6.0 + i, 0.5, -0.25, -5.0 - round);
      for (const Block& b : pattern) {
        add(b.i, b.j, -1.0, 0.1 * b.j, 0.2, -1.5);
        add(b.j, b.i, -0.5, 0.3, 0.1 * b.i, -1.0);
      }
      for (int i = 1; i <= n; ++i) {
        rhs[2 * (i - 1)] = 1.0 / i;
        rhs[2 * (i - 1) + 1] = i - 4.0;
        PFJ_RHS_SET(i, rhs[2 * (i - 1)], rhs[2 * (i - 1) + 1]);
      }
      const std::vector<double> ref = dense_solve(dense, rhs, 2 * n);
      int status = -1, rows = 0, cols = 0;
      PFJ_FACTOR_SOLVE(status, rows, cols, 0, L_TRUE);
      ASSERT_EQ(status, 0) << c.what << ", round " << round;
      for (int i = 1; i <= n; ++i) {
        EXPECT_NEAR(PFJ.X1[i], ref[2 * (i - 1)], 1e-12) << c.what << ", round " << round << ", row " << i;
        EXPECT_NEAR(PFJ.X2[i], ref[2 * (i - 1) + 1], 1e-12) << c.what << ", round " << round << ", row " << i;
      }
    }
    release();
  }
}

// A build in place replays the recorded calls into the kept factor. A block
// that a pattern-only call made and a later call fills is written once, by
// that call, with the bits of the store's sum (0.0 + b, a -0.0 value
// included); one that no call fills is still cleared. Each case records a
// build, makes it again in place with other values (a value left from the
// first build in any block would show), and solves it bit for bit as the
// same build through the store analysed afresh, and as the dense solve.
TEST(NewtonLinearSolver, InPlaceBuildWritesTheBlocksThatPatternCallsMade) {
  constexpr int n = 3;
  struct Call {
    int i, j;
    bool pattern;
  };
  struct Case {
    const char* what;
    std::vector<Call> calls;
  };
  const std::vector<Case> cases = {
      {"made by a pattern call, filled by the next", {{1, 2, false}, {2, 1, true}, {2, 1, false}}},
      {"made by a pattern call, never filled", {{1, 2, false}, {2, 1, true}, {3, 1, true}}},
      // Every block coupled but 2-3 and 3-2, which the elimination then fills.
      {"made by pattern calls, never filled, filled by the elimination",
       {{1, 2, false}, {2, 1, false}, {1, 3, false}, {3, 1, false}, {2, 3, true}, {3, 2, true}}},
      {"filled, then a pattern call again", {{2, 1, true}, {2, 1, false}, {2, 1, true}, {1, 2, false}}},
      {"filled twice", {{2, 1, true}, {1, 2, false}, {2, 1, false}, {2, 1, false}}},
      {"made by a pattern call before its row's diagonal", {{3, 2, true}, {2, 3, false}, {3, 2, false}}},
  };
  for (const Case& c : cases) {
    alloc(n, 4, true);
    // One build of scale s; dense gets its values. True when made in place.
    auto build = [&c](double s, std::vector<double>& dense) {
      dense.assign(4 * n * n, 0.0);
      auto add = [&dense](int i, int j, double a, double b, double d, double e) { add_both(dense, n, i, j, a, b, d, e); };
      const bool in_place = PFJ_BUILD_BEGIN(true);
      int calls = 0;
      for (const Call& call : c.calls) {
        if (call.pattern) {
          PFJ_ADD_PATTERN_BLOCK(call.i, call.j);
        } else {
          ++calls;
          add(call.i, call.j, -0.5 * s * calls, -0.0, 0.25 * s + call.j, -1.0 * s);
        }
        // The diagonals after the first call: a pattern call may make a
        // row's first block.
        if (&call == &c.calls.front()) {
          for (int i = 1; i <= n; ++i) add(i, i, 6.0 * s + i, 0.5, -0.25 * s, -5.0 - i);
        }
      }
      EXPECT_TRUE(PFJ_BUILD_END()) << c.what;
      for (int i = 1; i <= n; ++i) PFJ_RHS_SET(i, 1.0 / i, i - 2.0);
      return in_place;
    };
    auto solve = [&c]() {
      int status = -1, rows = 0, cols = 0;
      PFJ_FACTOR_SOLVE(status, rows, cols, 1, L_TRUE);
      EXPECT_EQ(status, 0) << c.what;
      std::vector<std::uint64_t> bits;
      for (int i = 1; i <= n; ++i) {
        bits.push_back(std::bit_cast<std::uint64_t>(PFJ.X1[i]));
        bits.push_back(std::bit_cast<std::uint64_t>(PFJ.X2[i]));
      }
      return bits;
    };
    std::vector<double> dense;
    EXPECT_FALSE(build(1.0, dense)) << c.what << ": recorded";
    solve();
    EXPECT_TRUE(build(2.0, dense)) << c.what << ": again in place";
    const std::vector<std::uint64_t> in_place = solve();
    std::vector<double> rhs(2 * n);
    for (int i = 1; i <= n; ++i) {
      rhs[2 * (i - 1)] = 1.0 / i;
      rhs[2 * (i - 1) + 1] = i - 2.0;
    }
    const std::vector<double> ref = dense_solve(dense, rhs, 2 * n);
    for (int i = 1; i <= n; ++i) {
      EXPECT_NEAR(PFJ.X1[i], ref[2 * (i - 1)], 1e-12) << c.what << ", row " << i;
      EXPECT_NEAR(PFJ.X2[i], ref[2 * (i - 1) + 1], 1e-12) << c.what << ", row " << i;
    }
    PFJ_ANALYSE_EVERY_TIME = true;
    EXPECT_FALSE(build(2.0, dense)) << c.what << ": through the store";
    EXPECT_EQ(in_place, solve()) << c.what;
    PFJ_ANALYSE_EVERY_TIME = false;
    release();
  }
}

// The solver is the one chosen at allocation: an option changed afterwards
// cannot send the dispatch to arrays that were never allocated.
TEST(NewtonLinearSolver, SolverChoiceTakenAtAllocation) {
  alloc(2, 1, true);
  EXPECT_TRUE(PFJ_BLOCK_PATH());
  PFJ_ADD_BLOCK(1, 1, 2, 1, 1, 1);
  PFJ_RHS_SET(1, 3, 2);
  int status = -1, rows = 0, cols = 0;
  PFJ_FACTOR_SOLVE(status, rows, cols, 1, L_FALSE);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(PFJ.X1[1], 1.0, 1e-14);
  release();
  alloc(2, 1, false);
  EXPECT_FALSE(PFJ_BLOCK_PATH());
  release();
}

}  // namespace
}  // namespace kelvora
