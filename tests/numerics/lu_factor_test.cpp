// Sparse LU: factors against the permuted matrix, solves against a dense
// LAPACK solve, statuses and messages, partial solves, compaction and
// workspace exhaustion.

#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <numeric>
#include <string>

#include "lu_test_support.h"
#include "numerics/mf_kernel.h"

#ifdef KELVORA_HAVE_LAPACKE
#include <lapacke.h>
#endif

using namespace lu_test;

namespace {

std::vector<double> rhs(int n, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> b(n);
  for (auto& v : b) v = u(g);
  return b;
}

// Dense reference: x with A x = b (or A' x = b).
bool dense_solve(const Triplets& t, const std::vector<double>& b, bool transpose, std::vector<double>& x) {
#ifdef KELVORA_HAVE_LAPACKE
  int n = t.n;
  std::vector<double> a = t.dense(transpose);
  std::vector<lapack_int> ipiv(n);
  x = b;
  lapack_int rc = LAPACKE_dgesv(LAPACK_COL_MAJOR, n, 1, a.data(), n, ipiv.data(), x.data(), n);
  return rc == 0;
#else
  (void)t;
  (void)b;
  (void)transpose;
  (void)x;
  return false;
#endif
}

double rel_diff(const std::vector<double>& a, const std::vector<double>& b) {
  double num = 0.0, den = 0.0;
  for (size_t i = 0; i < a.size(); ++i) {
    num = std::max(num, std::fabs(a[i] - b[i]));
    den = std::max(den, std::fabs(b[i]));
  }
  return num / std::max(den, 1e-300);
}

// Random permutations of rows and columns of a triplet matrix.
Triplets permuted(const Triplets& t, unsigned seed) {
  std::mt19937 g(seed);
  std::vector<int> pr(t.n), pc(t.n);
  std::iota(pr.begin(), pr.end(), 1);
  std::iota(pc.begin(), pc.end(), 1);
  std::shuffle(pr.begin(), pr.end(), g);
  std::shuffle(pc.begin(), pc.end(), g);
  Triplets s = t;
  for (int k = 0; k < s.ne(); ++k) {
    s.row[k] = pr[t.row[k] - 1];
    s.col[k] = pc[t.col[k] - 1];
  }
  return s;
}

// Block upper triangular matrix of the given block orders (each block
// irreducible: a full cycle plus a diagonal), with random entries above.
Triplets block_upper(const std::vector<int>& orders, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Triplets t;
  int n = 0;
  for (int o : orders) n += o;
  t.n = n;
  int start = 1;
  for (int o : orders) {
    for (int i = 0; i < o; ++i) {
      int r = start + i;
      t.add(r, r, 3.0 + u(g));
      if (o > 1) t.add(r, start + (i + 1) % o, u(g));
    }
    // a few entries right of the block
    for (int i = 0; i < o && start + o <= n; ++i) {
      std::uniform_int_distribution<int> pick(start + o, n);
      t.add(start + i, pick(g), u(g));
    }
    start += o;
  }
  return t;
}

struct RandomCase {
  int n, per_col;
  unsigned seed;
  int btf;      // ICNTL(4)
  int sym;      // ICNTL(6)
  int job;      // 1 keeps the matrix
  bool transa;  // factorise the transpose
  bool shuffle;
};

class LuRandom : public ::testing::TestWithParam<RandomCase> {};

TEST_P(LuRandom, FactorsAndSolvesMatchDenseReference) {
  const RandomCase c = GetParam();
  Triplets t = random_matrix(c.n, c.per_col, c.seed);
  if (c.shuffle) t = permuted(t, c.seed + 7);
  Lu lu;
  lu.icntl[3] = c.btf;
  lu.icntl[5] = c.sym;
  lu.job = c.job;
  lu.transa = c.transa;
  lu.factor(t);
  ASSERT_EQ(lu.info[0], 0);
  EXPECT_EQ(lu.info[16], c.n);
  EXPECT_EQ(lu.info[4], t.ne());
  EXPECT_EQ(lu.info[5] + lu.info[6], lu.info[4]);
  EXPECT_LT(factor_error(lu, t.dense(c.transa)), 1e-12);
  std::vector<double> b = rhs(c.n, c.seed + 1), ref;
  for (bool st : {false, true}) {
    std::vector<double> x = lu.solve(b, 0, st);
    ASSERT_EQ(lu.info[0], 0);
    if (!dense_solve(t, b, c.transa != st, ref)) { GTEST_SKIP() << "no dense reference"; }
    EXPECT_LT(rel_diff(x, ref), 1e-10) << "solve transposed=" << st;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LuRandom,
    ::testing::Values(RandomCase{1, 0, 1, 1, 0, 0, false, false}, RandomCase{2, 1, 2, 1, 0, 0, false, false},
                      RandomCase{8, 2, 3, 0, 0, 0, false, false}, RandomCase{30, 3, 4, 1, 0, 0, false, false},
                      RandomCase{30, 3, 5, 0, 1, 0, false, true}, RandomCase{60, 4, 6, 1, 1, 1, false, true},
                      RandomCase{60, 2, 7, 0, 0, 1, true, true}, RandomCase{120, 3, 8, 1, 0, 0, true, true},
                      RandomCase{200, 6, 9, 0, 1, 0, false, true}, RandomCase{150, 30, 10, 0, 0, 0, false, false},
                      RandomCase{90, 1, 11, 1, 0, 1, false, true}, RandomCase{90, 1, 12, 0, 0, 0, false, true}));

TEST(LuBlockTriangular, FindsTheBlocksOfAPermutedBlockTriangularMatrix) {
  struct Case {
    std::vector<int> orders;
    unsigned seed;
    int job;
  };
  for (const Case& c : {Case{{3, 1, 4, 1, 1, 5}, 21, 0}, Case{{1, 1, 1, 1}, 22, 0}, Case{{6, 2, 7}, 23, 1},
                        Case{{1, 9, 1, 1, 3}, 24, 1}}) {
    Triplets t = permuted(block_upper(c.orders, c.seed), c.seed + 3);
    Lu lu;
    lu.job = c.job;
    lu.factor(t);
    ASSERT_EQ(lu.info[0], 0);
    int ones = 0;
    for (int o : c.orders) ones += (o == 1);
    EXPECT_EQ(lu.info[8], static_cast<int>(c.orders.size()));
    EXPECT_EQ(lu.nblks(), static_cast<int>(c.orders.size()));
    EXPECT_EQ(lu.info[7], ones);
    EXPECT_EQ(lu.info[5] + lu.info[6], lu.info[4]);
    EXPECT_EQ(lu.info[6], lu.nzoff());
    EXPECT_LT(factor_error(lu, t.dense()), 1e-12);
    std::vector<double> b = rhs(t.n, c.seed), ref;
    std::vector<double> x = lu.solve(b);
    if (dense_solve(t, b, false, ref)) {
      EXPECT_LT(rel_diff(x, ref), 1e-10);
    }
    std::vector<double> xt = lu.solve(b, 0, true);
    if (dense_solve(t, b, true, ref)) {
      EXPECT_LT(rel_diff(xt, ref), 1e-10);
    }
  }
}

TEST(LuBlockTriangular, UpperTriangularGivesOrderOneBlocksAndSingleWordPattern) {
  Triplets t;
  t.n = 5;
  for (int i = 1; i <= 5; ++i) {
    t.add(i, i, 1.0 + i);
    for (int j = i + 1; j <= 5; ++j) t.add(i, j, 0.5 * j);
  }
  Lu lu;
  lu.factor(t);
  ASSERT_EQ(lu.info[0], 0);
  EXPECT_EQ(lu.nblks(), 5);
  EXPECT_EQ(lu.info[7], 5);
  EXPECT_EQ(lu.info[16], 5);
  EXPECT_EQ(lu.nzoff(), t.ne() - 5);
  // the pattern part is the single word 0
  EXPECT_EQ(lu.I(lu.keep[3]), 0);
  EXPECT_EQ(lu.keep[3] + 1, lu.keep[4] - 3 * 5 - 2 * 5 - 8);
  std::vector<double> b = rhs(5, 3), ref;
  std::vector<double> x = lu.solve(b);
  if (dense_solve(t, b, false, ref)) {
    EXPECT_LT(rel_diff(x, ref), 1e-13);
  }
  // the L part of a permuted triangular matrix is the permuted right-hand side
  std::vector<double> y = lu.solve(b, 1);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(y[i - 1], b[lu.rperm(i) - 1]);
}

TEST(LuSingular, StructurallyAndNumericallySingularMatricesWarn) {
  struct Case {
    const char* name;
    int n;
    int expect_piv;
    int btf;
  };
  for (const Case& c : {Case{"empty column", 12, 11, 1}, Case{"empty column one block", 12, 11, 0},
                        Case{"three rows in two columns", 40, 39, 0}, Case{"zero 1x1 block", 6, 5, 1}}) {
    SCOPED_TRACE(c.name);
    Triplets t = random_matrix(c.n, 3, 99);
    Triplets s;
    s.n = c.n;
    std::string name = c.name;
    for (int k = 0; k < t.ne(); ++k) {
      if (name.rfind("empty column", 0) == 0 && t.col[k] == 5) continue;
      if (name == "three rows in two columns" && t.row[k] <= 3 && t.col[k] > 2) continue;
      if (name == "zero 1x1 block" && (t.row[k] == 6 || t.col[k] == 6)) continue;
      s.add(t.row[k], t.col[k], t.val[k]);
    }
    if (name == "three rows in two columns")
      for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 2; ++j) s.add(i, j, 0.1 * i + j);
    if (name == "zero 1x1 block") s.add(6, 6, 0.0);
    Lu lu;
    lu.icntl[3] = c.btf;
    long before = UMD2_MESSAGE_COUNT();
    lu.factor(s);
    EXPECT_EQ(lu.info[0] & ~2, 4);  // duplicates may be summed too
    EXPECT_EQ(lu.info[16], c.expect_piv);
    EXPECT_GT(UMD2_MESSAGE_COUNT(), before);
    std::string expect = " Warning(Fact.): matrix is singular. Only " + std::string(7 - std::to_string(c.expect_piv).size(), ' ') +
                         std::to_string(c.expect_piv) + " pivots found for " +
                         std::string(7 - std::to_string(c.n).size(), ' ') + std::to_string(c.n) + " rows.";
    EXPECT_EQ(UMD2_LAST_MESSAGE().substr(0, expect.size()), expect);
    EXPECT_LT(factor_error(lu, s.dense()), 1e-12);
    // the solve still runs and produces finite numbers
    std::vector<double> x = lu.solve(rhs(c.n, 5));
    EXPECT_EQ(lu.info[0], 0);
  }
}

TEST(LuStatus, InputErrorsAndWarnings) {
  // out-of-range and duplicate entries around a valid 3x3 matrix
  Triplets t;
  t.n = 3;
  t.add(1, 1, 2.0);
  t.add(2, 2, 3.0);
  t.add(3, 3, 4.0);
  t.add(0, 1, 9.0);
  t.add(1, 2, 1.0);
  t.add(2, 4, 9.0);
  t.add(1, 2, 1.5);
  t.add(1, 2, 0.5);
  Lu lu;
  lu.icntl[2] = 3;
  long lines = UMD2_MESSAGE_COUNT();
  lu.factor(t);
  // two lines per dropped entry at level 3, then the warning
  EXPECT_EQ(UMD2_MESSAGE_COUNT() - lines, 5);
  EXPECT_EQ(lu.info[0], 3);
  EXPECT_EQ(lu.info[2], 2);
  EXPECT_EQ(lu.info[1], 2);
  EXPECT_EQ(lu.info[4], 4);
  const std::string invalid = " Warning(Fact.):            2 invalid entries ignored (out of range 1..N).";
  EXPECT_EQ(UMD2_LAST_MESSAGE().substr(0, invalid.size()), invalid);
  std::vector<double> x = lu.solve({2.0 + 3.0, 3.0, 4.0});
  EXPECT_NEAR(x[0], 1.0, 1e-15);
  EXPECT_NEAR(x[1], 1.0, 1e-15);
  EXPECT_NEAR(x[2], 1.0, 1e-15);

  // only duplicates: warning 2, no line
  Triplets d;
  d.n = 1;
  d.add(1, 1, 1.0);
  d.add(1, 1, 1.0);
  d.add(1, 1, 1.0);
  Lu ld;
  long before = UMD2_MESSAGE_COUNT();
  ld.factor(d);
  EXPECT_EQ(ld.info[0], 2);
  EXPECT_EQ(ld.info[1], 2);
  EXPECT_EQ(UMD2_MESSAGE_COUNT(), before);
  EXPECT_DOUBLE_EQ(ld.solve({6.0})[0], 2.0);

  // invalid entries plus a singular matrix: 1 + 4
  Triplets s;
  s.n = 2;
  s.add(1, 1, 1.0);
  s.add(2, 1, 1.0);
  s.add(3, 3, 1.0);
  Lu ls;
  ls.factor(s);
  EXPECT_EQ(ls.info[0], 5);
}

TEST(LuStatus, ErrorsLeaveNoFactorsAndTheSolveRefuses) {
  struct Case {
    const char* name;
    int n, ne;
    int lvalue_less, lindex_less;  // words below the entry minimum
    int expect;
    const char* line;
  };
  const Case cases[] = {
      {"N below one", 0, 1, -1, -1, -1, " Error(Fact.): N less than one!"},
      {"NE below one", 3, 0, -1, -1, -2, " Error(Fact.): NE less than one!"},
      {"INDEX short", 3, 3, -1, 1, -3, " Warning(Fact.): LINDEX too small!  Must be greater than           16"},
      {"VALUE short", 3, 3, 1, -1, -4, " Warning(Fact.): LVALUE too small!  Must be greater than            6"},
      {"both short", 3, 3, 1, 1, -5, " Warning(Fact.): LVALUE too small!  Must be greater than            6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Triplets t;
    t.n = c.n;
    for (int k = 1; k <= c.ne; ++k) t.add(k, k, 1.0);
    Lu lu;
    lu.keep[0] = 5;  // stale words must be cleared
    int ne = std::max(c.ne, 1);
    int imin = std::max(2 * ne, c.n + 1) + ne + 2 * c.n + 1;
    int vmin = 2 * ne;
    lu.factor(t, c.lvalue_less >= 0 ? vmin - c.lvalue_less : 0, c.lindex_less >= 0 ? imin - c.lindex_less : 0);
    EXPECT_EQ(lu.info[0], c.expect);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(lu.keep[k], 0);
    std::string line = UMD2_LAST_MESSAGE();
    EXPECT_EQ(line.substr(0, std::strlen(c.line)), c.line);
    EXPECT_EQ(line.size(), 100u);
    if (c.n >= 1) {
      std::vector<double> x = lu.solve(std::vector<double>(c.n, 1.0));
      EXPECT_EQ(lu.info[0], -7);
      EXPECT_EQ(UMD2_LAST_MESSAGE().substr(0, 52), " Warning(Solve): LU factors uncomputed or corrupted!");
    }
  }
  // all entries out of range: -2, and the warning bit does not stay
  Triplets t;
  t.n = 2;
  t.add(3, 1, 1.0);
  t.add(1, 0, 1.0);
  Lu lu;
  lu.factor(t);
  EXPECT_EQ(lu.info[0], -2);
  EXPECT_EQ(lu.info[2], 2);
}

TEST(LuStatus, SolveRejectsInconsistentFactors) {
  Triplets t = random_matrix(10, 2, 31);
  Lu lu;
  lu.factor(t);
  ASSERT_EQ(lu.info[0], 0);
  std::vector<double> b = rhs(10, 2), x0(10, 7.0), w(40);
  // another order than the factorised one
  std::vector<double> x = x0;
  UMD2SO(9, 0, false, lu.lvalue, lu.lindex, lu.value.data(), lu.index.data(), lu.keep, b.data(), x.data(), w.data(),
         lu.cntl, lu.icntl, lu.info, lu.rinfo);
  EXPECT_EQ(lu.info[0], -7);
  EXPECT_EQ(x, x0);
  // KEEP pointing beyond the arrays
  LuKeep bad = lu.keep;
  bad[1] = lu.lvalue + 1;
  UMD2SO(10, 0, false, lu.lvalue, lu.lindex, lu.value.data(), lu.index.data(), bad, b.data(), x.data(), w.data(),
         lu.cntl, lu.icntl, lu.info, lu.rinfo);
  EXPECT_EQ(lu.info[0], -7);
  EXPECT_EQ(x, x0);
}

TEST(LuSolve, PartialSolvesComposeToTheFullSolve) {
  for (int btf : {0, 1}) {
    Triplets t = permuted(block_upper({4, 1, 6, 2, 1}, 41), 42);
    Triplets r = random_matrix(30, 3, 43);
    for (const Triplets* m : {&t, &r}) {
      Lu lu;
      lu.icntl[3] = btf;
      lu.factor(*m);
      ASSERT_EQ(lu.info[0], 0);
      std::vector<double> b = rhs(m->n, 44);
      std::vector<double> full = lu.solve(b);
      std::vector<double> y = lu.solve(b, 1);
      std::vector<double> x = lu.solve(y, 2);
      EXPECT_LT(rel_diff(x, full), 1e-13);
      std::vector<double> fullt = lu.solve(b, 0, true);
      std::vector<double> yt = lu.solve(b, 2, true);
      std::vector<double> xt = lu.solve(yt, 1, true);
      EXPECT_LT(rel_diff(xt, fullt), 1e-13);
      // any JOB other than 1 and 2 is the full solve
      std::vector<double> x3 = lu.solve(b, 3);
      EXPECT_EQ(x3, full);
    }
  }
}

TEST(LuSolve, RepeatedSolvesWithKeptFactorsGiveTheSameAnswer) {
  Triplets t = random_matrix(80, 4, 51);
  Lu lu;
  lu.factor(t);
  std::vector<double> b1 = rhs(80, 1), b2 = rhs(80, 2);
  std::vector<double> x1 = lu.solve(b1);
  std::vector<int> idx = lu.index;
  std::vector<double> val = lu.value;
  std::vector<double> x2 = lu.solve(b2);
  EXPECT_EQ(lu.solve(b1), x1);
  EXPECT_EQ(idx, lu.index);
  EXPECT_EQ(val, lu.value);
  (void)x2;
}

TEST(LuRefinement, RefinesWithAKeptMatrixAndWarnsWithout) {
  Triplets t = random_matrix(50, 4, 61);
  std::vector<double> b = rhs(50, 62), ref;
  {
    Lu lu;
    lu.job = 1;
    lu.factor(t);
    ASSERT_EQ(lu.info[0], 0);
    lu.icntl[7] = 3;
    std::vector<double> x = lu.solve(b);
    EXPECT_EQ(lu.info[0], 0);
    EXPECT_GE(lu.info[23], 0);
    EXPECT_LE(lu.info[23], 3);
    EXPECT_LT(lu.rinfo[6] + lu.rinfo[7], 1e-14);
    if (dense_solve(t, b, false, ref)) {
      EXPECT_LT(rel_diff(x, ref), 1e-12);
    }
    std::vector<double> xt = lu.solve(b, 0, true);
    if (dense_solve(t, b, true, ref)) {
      EXPECT_LT(rel_diff(xt, ref), 1e-12);
    }
    // a partial solve cannot refine
    lu.solve(b, 1);
    EXPECT_EQ(lu.info[0], 8);
    EXPECT_EQ(UMD2_LAST_MESSAGE().substr(0, 64),
              " Warning(Solve): no iterative refinement: only for Ax=b or A'x=b");
    EXPECT_EQ(lu.info[23], 0);
    EXPECT_EQ(lu.rinfo[6], 0.0);
  }
  {
    Lu lu;
    lu.factor(t);
    lu.icntl[7] = 2;
    std::vector<double> x = lu.solve(b);
    EXPECT_EQ(lu.info[0], 8);
    EXPECT_EQ(UMD2_LAST_MESSAGE().substr(0, 71),
              " Warning(Solve): no iterative refinement: original matrix not preserved");
    lu.icntl[7] = -1;
    lu.solve(b);
    EXPECT_EQ(lu.info[0], 0);
  }
}

// An equation whose row is empty while its right-hand side is not has no
// solution: its backward error is |r| / 0, infinite, not 0.
TEST(LuRefinement, AnEmptyRowWithARightHandSideHasAnInfiniteBackwardError) {
  Triplets full = random_matrix(40, 3, 71);
  Triplets t;
  t.n = full.n;
  for (int k = 0; k < full.ne(); ++k)
    if (full.row[k] != 40) t.add(full.row[k], full.col[k], full.val[k]);
  Lu lu;
  lu.job = 1;
  lu.cntl[2] = 0.0;
  lu.factor(t);
  lu.icntl[7] = 3;
  std::vector<double> b(40, 0.0);
  b[39] = 1.0;
  lu.solve(b);
  EXPECT_TRUE(std::isinf(lu.rinfo[7])) << lu.rinfo[7];
}

TEST(LuWorkspace, ForcedCompactionLeavesTheFactorsUnchanged) {
  for (int btf : {0, 1}) {
    Triplets t = permuted(random_matrix(150, 4, 71), 72);
    Lu a, b;
    a.icntl[3] = b.icntl[3] = btf;
    a.factor(t);
    MF_SET_FORCED_COMPACTION(true);
    b.factor(t);
    MF_SET_FORCED_COMPACTION(false);
    ASSERT_EQ(a.info[0], 0);
    ASSERT_EQ(b.info[0], 0);
    EXPECT_GT(b.info[13], a.info[13]);
    DenseFactors fa = dense_factors(a), fb = dense_factors(b);
    EXPECT_EQ(fa.L, fb.L);
    EXPECT_EQ(fa.U, fb.U);
    for (int k = 1; k <= t.n; ++k) {
      EXPECT_EQ(a.rperm(k), b.rperm(k));
      EXPECT_EQ(a.cperm(k), b.cperm(k));
    }
    std::vector<double> r = rhs(t.n, 73);
    EXPECT_EQ(a.solve(r), b.solve(r));
  }
}

TEST(LuWorkspace, ShortAreasCompactThenFailWithTheNeededSize) {
  Triplets t = random_matrix(300, 5, 81);
  Lu roomy;
  roomy.factor(t);
  ASSERT_EQ(roomy.info[0], 0);
  std::vector<double> b = rhs(300, 82);
  std::vector<double> xref = roomy.solve(b);
  // shrink INDEX: every success gives the same factors; the first failure
  // reports -3 with a larger size than it was given
  int lindex = roomy.lindex;
  bool compacted = false, failed = false;
  for (int step = 0; step < 60 && !failed; ++step) {
    lindex = lindex * 9 / 10;
    Lu lu;
    lu.factor(t, roomy.lvalue, lindex);
    if (lu.info[0] < 0) {
      EXPECT_EQ(lu.info[0], -3);
      EXPECT_GT(lu.info[18], lindex);
      EXPECT_EQ(UMD2_LAST_MESSAGE().substr(0, 57), " Warning(Fact.): LINDEX too small!  Must be greater than ");
      failed = true;
      // growing the area as the status says is enough after a few attempts
      int grown = lindex;
      bool ok = false;
      for (int attempt = 0; attempt < 8 && !ok; ++attempt) {
        grown = std::max(lu.info[18], grown) + grown / 10;
        lu.factor(t, roomy.lvalue, grown);
        ok = lu.info[0] == 0;
      }
      EXPECT_TRUE(ok);
    } else {
      ASSERT_EQ(lu.info[0], 0);
      compacted = compacted || lu.info[13] > 0;
      // a short area may keep the last front sparse, so compare results
      EXPECT_LT(factor_error(lu, t.dense()), 1e-12);
      EXPECT_LT(rel_diff(lu.solve(b), xref), 1e-10);
    }
  }
  EXPECT_TRUE(failed);
  EXPECT_TRUE(compacted);
  // the same for VALUE
  int lvalue = roomy.lvalue;
  failed = false;
  for (int step = 0; step < 80 && !failed; ++step) {
    lvalue = lvalue * 9 / 10;
    Lu lu;
    lu.factor(t, lvalue, roomy.lindex);
    if (lu.info[0] < 0) {
      EXPECT_EQ(lu.info[0], -4);
      EXPECT_GT(lu.info[20], lvalue);
      failed = true;
    } else {
      EXPECT_LT(rel_diff(lu.solve(b), xref), 1e-10);
    }
  }
  EXPECT_TRUE(failed);
}

TEST(LuControls, DefaultsAndErrorRecording) {
  LuKeep keep;
  keep.fill(-9);
  LuCntl cntl;
  cntl.fill(-9.0);
  LuIcntl icntl;
  icntl.fill(-9);
  UMD21I(keep, cntl, icntl);
  const int ic[20] = {3, 3, 2, 1, 4, 0, 16, 0};
  for (int k = 0; k < 20; ++k) EXPECT_EQ(icntl[k], ic[k]);
  EXPECT_EQ(cntl[0], 0.1);
  EXPECT_EQ(cntl[1], 2.0);
  EXPECT_EQ(cntl[2], 2.220446049250313e-16);
  for (int k = 3; k < 10; ++k) EXPECT_EQ(cntl[k], 0.0);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(keep[k], -9);
  EXPECT_EQ(keep[5], 2147483647);
  EXPECT_EQ(keep[6], 64);
  EXPECT_EQ(keep[7], 1);
  for (int k = 8; k < 20; ++k) EXPECT_EQ(keep[k], 0);

  struct Step {
    int code;
    int expect;
  };
  struct Seq {
    std::vector<Step> steps;
  };
  const Seq seqs[] = {
      {{{1, 1}, {1, 1}}},
      {{{1, 1}, {2, 3}, {4, 7}}},
      {{{-3, -3}, {4, -3}}},
      {{{-3, -3}, {-4, -5}}},
      {{{-4, -4}, {-3, -5}}},
      {{{-3, -3}, {-3, -3}}},
      {{{1, 1}, {4, 5}, {-2, -2}}},
      {{{0, 0}}},
  };
  for (const Seq& s : seqs) {
    LuInfo info{};
    for (const Step& st : s.steps) {
      UMD2_SET_ERROR(UMD2_CALLER_FACTOR, icntl, info, st.code, 1);
      EXPECT_EQ(info[0], st.expect);
    }
  }
  // printing levels: 1 forms errors only; ICNTL(1) < 0 forms nothing
  LuInfo info{};
  icntl[2] = 1;
  long before = UMD2_MESSAGE_COUNT();
  UMD2_SET_ERROR(UMD2_CALLER_FACTOR, icntl, info, 4, 3);
  EXPECT_EQ(UMD2_MESSAGE_COUNT(), before);
  UMD2_SET_ERROR(UMD2_CALLER_FACTOR, icntl, info, -3, 77);
  EXPECT_EQ(UMD2_MESSAGE_COUNT(), before + 1);
  icntl[0] = -1;
  icntl[2] = 3;
  UMD2_SET_ERROR(UMD2_CALLER_FACTOR, icntl, info, -4, 77);
  EXPECT_EQ(info[0], -5);
  EXPECT_EQ(UMD2_MESSAGE_COUNT(), before + 1);
  // the singular warning text of a 5 x 5 matrix with 3 pivots
  UMD2_MESSAGE(UMD2_CALLER_FACTOR, 4, 3, 5, 0.0, 0);
  EXPECT_EQ(UMD2_LAST_MESSAGE(),
            std::string(" Warning(Fact.): matrix is singular. Only       3 pivots found for       5 rows.") +
                std::string(20, ' '));
  EXPECT_EQ(UMD2_FORMAT_E11_4(1.5), " 0.1500E+01");
  EXPECT_EQ(UMD2_FORMAT_E11_4(-0.000123456), "-0.1235E-03");
  EXPECT_EQ(UMD2_FORMAT_E11_4(0.0), " 0.0000E+00");
}

}  // namespace

namespace {

// A full matrix goes through one dense frontal matrix; columns and rows of
// explicit zeros leave pivots out of it without stopping it.
TEST(LuDenseFront, FullMatricesWithZeroColumnsAndRows) {
  struct Case {
    const char* name;
    std::vector<int> zero_cols, zero_rows;
    int expect_piv;
    int sym;
  };
  for (const Case& c : {Case{"regular", {}, {}, 48, 0}, Case{"regular symmetric mode", {}, {}, 48, 1},
                        Case{"zero column", {5}, {}, 47, 0}, Case{"zero row", {}, {7}, 47, 1},
                        Case{"two zero columns and a zero row", {1, 30}, {40}, 46, 0}}) {
    SCOPED_TRACE(c.name);
    const int n = 48;
    std::mt19937 g(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Triplets t;
    t.n = n;
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) {
        bool zero = std::find(c.zero_cols.begin(), c.zero_cols.end(), j) != c.zero_cols.end() ||
                    std::find(c.zero_rows.begin(), c.zero_rows.end(), i) != c.zero_rows.end();
        t.add(i, j, zero ? 0.0 : u(g) + (i == j ? 2.0 : 0.0));
      }
    Lu lu;
    lu.icntl[3] = 0;
    lu.icntl[5] = c.sym;
    lu.factor(t);
    EXPECT_EQ(lu.info[0], c.expect_piv == n ? 0 : 4);
    EXPECT_EQ(lu.info[16], c.expect_piv);
    EXPECT_LE(lu.info[12], 24);  // a few sparse pivots at most before the dense front
    EXPECT_LT(factor_error(lu, t.dense()), 1e-12);
    if (c.expect_piv == n) {
      std::vector<double> b = rhs(n, 6), ref;
      std::vector<double> x = lu.solve(b);
      if (dense_solve(t, b, false, ref)) {
        EXPECT_LT(rel_diff(x, ref), 1e-11);
      }
      std::vector<double> xt = lu.solve(b, 0, true);
      if (dense_solve(t, b, true, ref)) {
        EXPECT_LT(rel_diff(xt, ref), 1e-11);
      }
    }
  }
}

// Order one as a whole-matrix block: one element of one pivot, or none.
TEST(LuDenseFront, OrderOne) {
  for (double v : {2.5, 0.0}) {
    Triplets t;
    t.n = 1;
    t.add(1, 1, v);
    Lu lu;
    lu.factor(t);
    EXPECT_EQ(lu.info[0], v != 0.0 ? 0 : 4);
    EXPECT_EQ(lu.info[16], v != 0.0 ? 1 : 0);
    EXPECT_EQ(lu.nblks(), 1);
    EXPECT_EQ(lu.I(lu.keep[3] + 1), v != 0.0 ? 1 : 0);  // element count
    if (v != 0.0) {
      EXPECT_DOUBLE_EQ(lu.solve({5.0})[0], 2.0);
    }
  }
}

}  // namespace

namespace {

// Many random patterns without a guaranteed diagonal: some are structurally
// singular. Whatever the outcome, the factors must reproduce the permuted
// matrix, the pivot count must agree with the warning, and a regular matrix
// must solve as the dense reference does.
TEST(LuRandomSweep, PatternsWithoutDiagonal) {
  int singular = 0, regular = 0;
  for (unsigned seed = 100; seed < 160; ++seed) {
    int n = 5 + static_cast<int>(seed % 7) * 11;
    int per_col = 1 + static_cast<int>(seed % 4);
    Triplets t = random_matrix(n, per_col, seed, /*zero_diag=*/true);
    for (int btf : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " n " << n << " btf " << btf);
      Lu lu;
      lu.icntl[3] = btf;
      lu.icntl[5] = static_cast<int>(seed % 2);
      lu.factor(t);
      ASSERT_GE(lu.info[0], 0);
      EXPECT_EQ((lu.info[0] & 4) != 0, lu.info[16] < n);
      EXPECT_LT(factor_error(lu, t.dense()), 1e-12);
      if (lu.info[16] < n) {
        ++singular;
        continue;
      }
      ++regular;
      std::vector<double> b = rhs(n, seed), ref;
      std::vector<double> x = lu.solve(b);
      if (dense_solve(t, b, false, ref)) {
        // compare through the residual scale: these matrices may be poorly conditioned
        std::vector<double> a = t.dense();
        double rmax = 0.0, bmax = 0.0;
        for (int i = 0; i < n; ++i) {
          double s = b[i];
          for (int j = 0; j < n; ++j) s -= a[i + static_cast<size_t>(j) * n] * x[j];
          rmax = std::max(rmax, std::fabs(s));
          bmax = std::max(bmax, std::fabs(b[i]));
        }
        double xmax = 0.0;
        for (double v : x) xmax = std::max(xmax, std::fabs(v));
        EXPECT_LT(rmax, 1e-10 * (bmax + xmax));
      }
    }
  }
  // the sweep must exercise both outcomes
  EXPECT_GT(singular, 0);
  EXPECT_GT(regular, 0);
}

}  // namespace

namespace {

// Controls at the ends of their ranges still give valid factors; the
// transposed factorisation is recorded in the trailing words.
TEST(LuControlsInUse, ToleranceSearchWidthAndTranspose) {
  struct Case {
    double tol;
    int nsrch;
    int sym;
    bool transa;
  };
  Triplets t = permuted(random_matrix(70, 3, 91), 92);
  for (const Case& c : {Case{1.0, 4, 0, false}, Case{0.0, 4, 1, false}, Case{5.0, 1, 0, true}, Case{-1.0, 0, 1, true},
                        Case{0.05, 20, 1, false}}) {
    SCOPED_TRACE(::testing::Message() << "tol " << c.tol << " nsrch " << c.nsrch);
    Lu lu;
    lu.cntl[0] = c.tol;
    lu.icntl[4] = c.nsrch;
    lu.icntl[5] = c.sym;
    lu.icntl[3] = 0;
    lu.transa = c.transa;
    lu.factor(t);
    ASSERT_EQ(lu.info[0], 0);
    EXPECT_EQ(lu.I(lu.keep[4] - 6), c.transa ? 1 : 0);
    EXPECT_EQ(lu.I(lu.keep[4]), t.ne());
    if (c.tol <= 0.0) {
      // no threshold takes any nonzero, rounding noise of a cancelled entry
      // included: every column gets its pivot, but the factors may be
      // worthless, so only the count is checked
      EXPECT_EQ(lu.info[16], 70);
      continue;
    }
    const double bound = 1e-12;
    EXPECT_LT(factor_error(lu, t.dense(c.transa)), bound);
    if (c.tol >= 1.0) {
      // every sparse pivot is the largest entry of its column at the time:
      // the multipliers of L are at most 1 in magnitude
      DenseFactors f = dense_factors(lu);
      for (double v : f.L) EXPECT_LE(std::fabs(v), 1.0 + 1e-15);
    }
    std::vector<double> b = rhs(70, 93), ref;
    std::vector<double> x = lu.solve(b);
    if (dense_solve(t, b, c.transa, ref)) {
      EXPECT_LT(rel_diff(x, ref), bound * 100);
    }
  }
}

}  // namespace

namespace {

// A matrix the preordering cannot split is laid out exactly as without the
// preordering: the work words are given back.
TEST(LuBlockTriangular, IrreducibleMatrixKeepsTheOneBlockLayout) {
  Triplets t;
  t.n = 30;
  for (int i = 1; i <= 30; ++i) {
    t.add(i, i, 4.0 + 0.1 * i);
    if (i > 1) t.add(i, i - 1, -1.0 - 0.01 * i);
    if (i < 30) t.add(i, i + 1, -0.5 + 0.02 * i);
  }
  for (int job : {0, 1}) {
    Lu a, b;
    a.icntl[3] = 0;
    b.icntl[3] = 1;
    a.job = b.job = job;
    a.factor(t);
    b.factor(t);
    ASSERT_EQ(a.info[0], 0);
    ASSERT_EQ(b.info[0], 0);
    EXPECT_EQ(b.info[8], 1);
    EXPECT_EQ(b.info[7], 0);
    EXPECT_EQ(b.info[6], 0);
    EXPECT_EQ(a.keep, b.keep);
    EXPECT_EQ(b.I(b.keep[3]), 1);  // first word of the pattern
    std::vector<int> ta(a.index.begin() + a.keep[2] - 1, a.index.end());
    std::vector<int> tb(b.index.begin() + b.keep[2] - 1, b.index.end());
    EXPECT_EQ(ta, tb);
    std::vector<double> va(a.value.begin() + a.keep[0] - 1, a.value.end());
    std::vector<double> vb(b.value.begin() + b.keep[0] - 1, b.value.end());
    EXPECT_EQ(va, vb);
  }
}

}  // namespace

namespace {

// Grid network Jacobian in 2x2 blocks, factorised with the settings of the
// power flow (tolerance 0.05, one block, diagonal pivots preferred).
Triplets grid_jacobian(int side, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> bl(5.0, 30.0), ratio(0.05, 0.2), dv(-0.05, 0.05);
  int nb = side * side;
  Triplets t;
  t.n = 2 * nb;
  std::vector<double> diag(4 * static_cast<size_t>(nb), 0.0);
  auto block = [&](int bi, int bj, double h, double n, double m, double l) {
    int r = 2 * bi + 1, c = 2 * bj + 1;
    t.add(r, c, h);
    t.add(r, c + 1, n);
    t.add(r + 1, c, m);
    t.add(r + 1, c + 1, l);
  };
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      int i = y * side + x;
      for (int j : {x + 1 < side ? i + 1 : -1, y + 1 < side ? i + side : -1}) {
        if (j < 0) continue;
        double b = bl(g), gg = b * ratio(g), d = dv(g);
        block(i, j, -b * (1 + d), gg * (1 - d), -gg * (1 + d), -b * (1 - d));
        block(j, i, -b * (1 - d), -gg * (1 + d), gg * (1 - d), -b * (1 + d));
        for (int k : {i, j}) {
          diag[4 * k] += b * (1 + d);
          diag[4 * k + 3] += b * (1 - d);
          diag[4 * k + 1] += 0.3 * gg;
          diag[4 * k + 2] -= 0.3 * gg;
        }
      }
    }
  for (int i = 0; i < nb; ++i) block(i, i, diag[4 * i] + 0.5, diag[4 * i + 1], diag[4 * i + 2], diag[4 * i + 3] + 0.7);
  return t;
}

TEST(LuPowerFlowSettings, GridJacobianAgainstDenseSolve) {
  for (int side : {3, 8, 16}) {
    SCOPED_TRACE(::testing::Message() << "side " << side);
    Triplets t = grid_jacobian(side, 7 + side);
    Lu lu;
    lu.cntl[0] = 0.05;
    lu.icntl[3] = 0;
    lu.icntl[5] = 1;
    lu.factor(t);
    ASSERT_EQ(lu.info[0], 0);
    EXPECT_EQ(lu.info[8], 1);
    EXPECT_EQ(lu.info[15], t.n);  // diagonally dominant: every pivot on the diagonal
    EXPECT_LT(factor_error(lu, t.dense()), 1e-12);
    std::vector<double> b = rhs(t.n, side), ref;
    std::vector<double> x = lu.solve(b);
    if (dense_solve(t, b, false, ref)) {
      EXPECT_LT(rel_diff(x, ref), 1e-11);
    }
  }
}

}  // namespace

namespace {

// Small one-block matrices traced by hand through the pivot rules: lowest
// Markowitz cost among the columns of lowest degree, the row of lowest degree
// in the chosen column, further pivots only from rows the front already
// holds. The counts of L and U entries follow the package's own convention:
// INFO(10) adds k*cU and INFO(11) k*rL for an element of k pivots, rL L rows
// and cU U columns.
TEST(LuKernelCounts, PivotOrderAndEntryCountsOfSmallBlocks) {
  struct Entry {
    int r, c;
    double v;
  };
  struct Case {
    const char* name;
    int n;
    std::vector<Entry> a;
    std::vector<int> rperm, cperm;
    int info10, info11, fronts;
  };
  const std::vector<Case> cases = {
      // pivot (1,1) alone: cU = 2, rL = 0. Its front holds the columns 3, 2
      // (the last of the row's pattern takes the pivot's slot), which go back
      // to the degree lists in that order, so 2 leads: (2,2), then (3,3)
      {"upper arrow", 3, {{1, 1, 4}, {1, 2, 1}, {1, 3, 1}, {2, 2, 3}, {3, 3, 2}}, {1, 2, 3}, {1, 2, 3}, 2, 0, 3},
      // column 2 has the lowest degree: (2,2) with cU = 1, then (3,3) with
      // cU = 1 (cost tie with column 1 keeps the earlier), then (1,1)
      {"lower arrow", 3, {{1, 1, 4}, {2, 1, 1}, {3, 1, 1}, {2, 2, 3}, {3, 3, 2}}, {2, 3, 1}, {2, 3, 1}, 2, 0, 3},
      // (3,3) has cost 0 and leaves rL = 1, cU = 0; the columns 1 and 2
      // examined beside it go back in their old order, so 1 leads the 2x2
      // rest, one front of two pivots: (4-2)/2 = 1 to each count
      {"one L row, then a 2x2 front", 3, {{1, 1, 4}, {2, 1, 1}, {1, 2, 1}, {2, 2, 3}, {1, 3, 1}, {3, 3, 2}},
       {3, 1, 2}, {3, 1, 2}, 1, 2, 2},
      // full 3x3 with a dominant diagonal: one front of three pivots
      {"full 3x3", 3, {{1, 1, 5}, {2, 1, 1}, {3, 1, 1}, {1, 2, 1}, {2, 2, 5}, {3, 2, 1}, {1, 3, 1}, {2, 3, 1}, {3, 3, 5}},
       {1, 2, 3}, {1, 2, 3}, 3, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Triplets t;
    t.n = c.n;
    for (const Entry& e : c.a) t.add(e.r, e.c, e.v);
    Lu lu;
    lu.icntl[3] = 0;  // one block: the triangular cases would split otherwise
    lu.factor(t);
    ASSERT_EQ(lu.info[0], 0);
    for (int k = 1; k <= static_cast<int>(c.rperm.size()); ++k) {
      EXPECT_EQ(lu.rperm(k), c.rperm[k - 1]) << "position " << k;
      EXPECT_EQ(lu.cperm(k), c.cperm[k - 1]) << "position " << k;
    }
    EXPECT_EQ(lu.info[9], c.info10);
    EXPECT_EQ(lu.info[10], c.info11);
    EXPECT_EQ(lu.info[11], c.info10 + c.info11 + c.n);
    EXPECT_EQ(lu.info[12], c.fronts);
    EXPECT_EQ(lu.info[15], c.n);  // every pivot on the diagonal
    EXPECT_EQ(lu.info[16], c.n);
    EXPECT_LT(factor_error(lu, t.dense()), 1e-14);
  }
}

// The estimate of the INDEX words a refactorisation would need is the
// driver's own part plus the words the entry keeps from KEEP(4) up: it
// exceeds those kept words, with or without a preserved copy, one block or
// several.
TEST(LuKernelCounts, RefactorisationEstimateAddsTheKeptWordsToTheDriversPart) {
  for (int job : {0, 1}) {
    for (int btf : {0, 1}) {
      SCOPED_TRACE("job " + std::to_string(job) + " btf " + std::to_string(btf));
      const Triplets t = random_matrix(12, 2, 7u);
      Lu lu;
      lu.job = job;
      lu.icntl[3] = btf;
      lu.factor(t);
      ASSERT_EQ(lu.info[0], 0);
      const int kept = lu.lindex - lu.keep[3] + 1;
      EXPECT_GT(lu.info[21], kept);
    }
  }
}

}  // namespace

namespace {

// The kernel's less travelled paths: dense columns held as elements of their
// own (a low dense threshold), rank-1 and never-applied blocked updates,
// fronts without growth room or with much of it, and areas so short that
// records are relocated and compacted. Each must give factors of the matrix
// and the dense solution.
TEST(LuKernelPaths, DenseColumnsBlockSizesGrowthAndShortAreas) {
  struct Case {
    const char* name;
    int n, per_col;
    int keep7;       // dense threshold (KEEP(8) = 0)
    int nb;          // ICNTL(7)
    double growth;   // CNTL(2)
    int sym;
    double room;     // fraction of the roomy areas given
    bool forced;     // compaction before every pivot
  };
  const std::vector<Case> cases = {
      {"every column dense", 40, 4, 1, 16, 2.0, 0, 1.0, false},
      {"some columns dense", 90, 4, 5, 16, 2.0, 1, 1.0, false},
      {"rank-1 updates", 90, 3, 64, 1, 2.0, 0, 1.0, false},
      {"one update per element", 90, 3, 64, 100000, 2.0, 1, 1.0, false},
      {"no growth room", 120, 3, 64, 4, 1.0, 0, 1.0, false},
      {"large growth room", 120, 3, 64, 16, 8.0, 1, 1.0, false},
      {"forced compaction with dense columns", 80, 4, 4, 8, 2.0, 0, 1.0, true},
      {"short areas", 150, 4, 64, 16, 2.0, 0, 0.12, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Triplets t = permuted(random_matrix(c.n, c.per_col, 300 + c.n), 301 + c.n);
    auto setup = [&](Lu& lu) {
      lu.icntl[3] = 0;
      lu.icntl[5] = c.sym;
      lu.icntl[6] = c.nb;
      lu.cntl[1] = c.growth;
      lu.keep[6] = c.keep7;
      lu.keep[7] = 0;
    };
    Lu roomy;
    setup(roomy);
    roomy.factor(t);
    ASSERT_EQ(roomy.info[0], 0);
    Lu lu;
    setup(lu);
    MF_SET_FORCED_COMPACTION(c.forced);
    lu.factor(t, static_cast<int>(roomy.lvalue * c.room), static_cast<int>(roomy.lindex * c.room));
    MF_SET_FORCED_COMPACTION(false);
    ASSERT_EQ(lu.info[0], 0) << "short areas should still suffice";
    EXPECT_EQ(lu.info[16], c.n);
    EXPECT_LT(factor_error(lu, t.dense()), 1e-11);
    if (c.room < 1.0 || c.forced) {
      EXPECT_GT(lu.info[13] + lu.info[14], 0);  // the areas were compacted
    }
    // the same pivots whatever room the areas leave
    for (int k = 1; k <= c.n; ++k) {
      EXPECT_EQ(lu.rperm(k), roomy.rperm(k));
      EXPECT_EQ(lu.cperm(k), roomy.cperm(k));
    }
    std::vector<double> b = rhs(c.n, 302), ref;
    std::vector<double> x = lu.solve(b);
    if (dense_solve(t, b, false, ref)) {
      EXPECT_LT(rel_diff(x, ref), 1e-10);
    }
  }
}

}  // namespace
