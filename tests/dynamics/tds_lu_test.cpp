// The iteration matrix of the model equations, its sparse LU and the
// factorisation driver's checks.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "numerics/dense_lu.h"

namespace kelvora {
namespace {

using Dense = std::vector<std::vector<double>>;  // 0-based

// A core of n variables in one instance over a one-bus network, with the
// rows of `a` (entries where a is non-zero, and the diagonal unless
// `skip_diagonal` names the row) assembled.
void assemble(const Dense& a, const std::vector<double>& t, int skip_diagonal = 0) {
  const int n = static_cast<int>(a.size());
  int status = -1;
  TDS_NET_ALLOC(1, 1, status);
  TDS_NET_SET_SHUNT(1, 1.0, -1.0);
  TDS_ALLOC_ALL(n, 1, 5, 2, status);
  ASSERT_EQ(status, 0);
  TDS_INTEG_INIT(1e-5, 100.0, 0.001, 1e-4, 1e-4, 2.0, 0.3, 2);
  TDS_SET_ASSEMBLY_MODE(-1);
  TDS_JAC_CLEAR_ALL();
  TDS_SWAP_STEP_BUFFERS();
  TDS_MODEL_LIST_ADD(1, n);
  for (int i = 1; i <= n; ++i) TDS_SET_TIME_CONSTANT(i, t[i - 1], 0);
  TDS_JAC_RESET();
  TDS_MODEL_MARK_ENTRIES(1);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j)
      if ((a[i][j] != 0.0 || i == j) && !(i == j && i + 1 == skip_diagonal)) TDS_JAC_PUT(j + 1, -1, a[i][j]);
    TDS_JAC_END_ROW();
    TDS_JAC_ADD_B(0.5, i + 1, 1);
    TDS_JAC_ADD_B(0.25, i + 1, 2);
  }
  TDS_MODEL_MARK_ENTRIES(2);
  TDS_SET_ASSEMBLY_MODE(0);
  TDS_NET_ANALYSE(status);
  ASSERT_EQ(status, 0);
}

double aa_at(int i, int j) {
  for (int k = TDS.POINTA[i]; k < TDS.POINTA[i + 1]; ++k)
    if (TDS.COLA[k] == j) return TDS.AA[k];
  return std::nan("");
}

TEST(TdsStateLu, IterationMatrixAtZeroAndNonZeroStep) {
  const Dense a{{-1.0, 3.0, 0.0}, {2.0, -4.0, 1.0}, {0.0, 5.0, -6.0}};
  assemble(a, {2.0, 0.0, 0.5});
  int status = -1, row = -1;
  // h = 0: state rows become -1 on the diagonal, their B entries 0.
  TDS_ITER_COEFFS(1, TDS.SS);
  TDS_STATE_LU_ASSEMBLE(1, 3, 0.0, status, row);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(aa_at(1, 1), -1.0);
  EXPECT_EQ(aa_at(1, 2), 0.0);
  EXPECT_EQ(aa_at(2, 1), 2.0);  // algebraic row keeps A
  EXPECT_EQ(aa_at(2, 3), 1.0);
  EXPECT_EQ(aa_at(3, 2), 0.0);
  EXPECT_EQ(TDS.B[1], 0.0);  // row 1
  EXPECT_EQ(TDS.B[3], 0.5);  // row 2
  EXPECT_EQ(TDS.B[6], 0.0);  // row 3

  // h = 0.01 at order 1 with T = 2: the diagonal is A(1,1) - 200.
  TDS_INTEG.h = 0.01;
  TDS_ITER_COEFFS(1, TDS.SS);
  TDS_STATE_LU_ASSEMBLE(1, 3, 0.01, status, row);
  EXPECT_EQ(status, 0);
  EXPECT_DOUBLE_EQ(aa_at(1, 1), -201.0);
  EXPECT_DOUBLE_EQ(aa_at(2, 2), -4.0);
  EXPECT_DOUBLE_EQ(aa_at(3, 3), -56.0);
  EXPECT_EQ(aa_at(1, 2), 3.0);
}

TEST(TdsStateLu, RowWithoutDiagonal) {
  const Dense a{{-1.0, 0.0, 0.0}, {2.0, -4.0, 1.0}, {0.0, 5.0, -6.0}};
  assemble(a, {1.0, 1.0, 1.0}, 2);
  int row = -1, bus = -1, status = -1;
  TDS_INTEG.h = 0.01;
  TDS_FACTORIZE(0, TDS.SS, 0.01, row, bus, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(row, 2);
}

TEST(TdsStateLu, FillFollowsTheUpperPartOfTheReferencedRow) {
  // Row 3's only lower entry refers to row 1, whose upper part holds 2 and 4.
  const Dense a{{4.0, 1.0, 0.0, 1.0}, {0.0, 4.0, 0.0, 0.0}, {1.0, 0.0, 4.0, 0.0}, {0.0, 0.0, 0.0, 4.0}};
  assemble(a, {0.0, 0.0, 0.0, 0.0});
  int status = -1;
  TDS_STATE_LU_ASSEMBLE(1, 4, 0.0, status, status);
  TDS_STATE_LU_SYMBOLIC(1, 4, status);
  ASSERT_EQ(status, 0);
  std::vector<int> cols;
  for (int p = TDS.POINTAL[3]; p < TDS.POINTAL[4]; ++p) cols.push_back(TDS.COLALU[p]);
  EXPECT_EQ(cols, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(TDS.COLALU[TDS.POINTAU[3]], 3);
  EXPECT_DOUBLE_EQ(TDS.ALU[TDS.POINTAL[3]], 0.25);          // multiplier 1/4
  EXPECT_DOUBLE_EQ(TDS.ALU[TDS.POINTAU[3]], 1.0 / 4.0);     // pivot 4, stored inverted
  EXPECT_DOUBLE_EQ(TDS.ALU[TDS.POINTAU[3] + 1], -0.25);     // fill: 0 - 0.25·1
}

// Random sparse unsymmetric matrix with a dominant diagonal.
Dense random_sparse(std::mt19937& rng, int n) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Dense a(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < 3; ++k) a[i][rng() % n] = u(rng);
    a[i][i] = 6.0 + u(rng);
  }
  return a;
}

std::vector<double> dense_solve(Dense a, std::vector<double> b) {
  const int n = static_cast<int>(a.size());
  std::vector<double> m(static_cast<std::size_t>(n) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) m[static_cast<std::size_t>(j) * n + i] = a[i][j];
  std::vector<int> indx(n);
  double d = 0.0, singular = 0.0;
  DENSE_LU_DECOMP(m.data(), n, n, indx.data(), d, singular);
  DENSE_LU_SOLVE(m.data(), n, n, indx.data(), b.data());
  return b;
}

TEST(TdsStateLu, SolveMatchesADenseSolveAndRefactorisationReusesTheStructure) {
  std::mt19937 rng(7u);
  for (int trial = 0; trial < 10; ++trial) {
    const int n = 5 + trial * 4;
    Dense a = random_sparse(rng, n);
    assemble(a, std::vector<double>(n, 0.0));
    int row = 0, bus = 0, status = 0;
    TDS_FACTORIZE(1, TDS.SS, 0.0, row, bus, status);
    ASSERT_EQ(status, 0);
    const int entries = TDS.POINTAL[n + 1];
    // New values on the same pattern: the numeric refactorisation.
    for (int k = 1; k < TDS.next_a; ++k) TDS.A[k] *= 1.0 + 0.1 * (k % 3);
    for (int i = 0, k = 1; i < n; ++i)
      for (int j = 0; j < n; ++j)
        if (a[i][j] != 0.0 || i == j) a[i][j] *= 1.0 + 0.1 * (k++ % 3);
    TDS_INTEG.h = 0.02;
    TDS_FACTORIZE(0, TDS.SS, 0.02, row, bus, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(TDS.POINTAL[n + 1], entries);
    std::vector<double> b(n);
    for (int i = 0; i < n; ++i) b[i] = TDS.F[i + 1] = std::sin(i + 1.0);
    TDS_STATE_LU_SOLVE();
    const std::vector<double> x = dense_solve(a, b);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(TDS.DY[i + 1], x[i], 1e-12) << trial << " " << i;
  }
}

TEST(TdsStateLu, ChangedPatternIsAnalysedAgain) {
  std::mt19937 rng(11u);
  Dense a = random_sparse(rng, 12);
  assemble(a, std::vector<double>(12, 0.0));
  int row = 0, bus = 0, status = 0;
  TDS_FACTORIZE(1, TDS.SS, 0.0, row, bus, status);
  ASSERT_EQ(status, 0);
  // The models now put an extra entry: the kept structure no longer fits.
  a[0][11] = 0.75;
  a[11][0] = -0.5;
  TDS_JAC_RESET();
  for (int i = 0; i < 12; ++i) {
    for (int j = 0; j < 12; ++j)
      if (a[i][j] != 0.0 || i == j) TDS_JAC_PUT(j + 1, -1, a[i][j]);
    TDS_JAC_END_ROW();
    TDS_JAC_ADD_B(0.5, i + 1, 1);
    TDS_JAC_ADD_B(0.25, i + 1, 2);
  }
  TDS_INTEG.h = 0.01;
  TDS_FACTORIZE(0, TDS.SS, 0.01, row, bus, status);
  ASSERT_EQ(status, 0);
  std::vector<double> b(12, 1.0);
  for (int i = 1; i <= 12; ++i) TDS.F[i] = 1.0;
  TDS_STATE_LU_SOLVE();
  const std::vector<double> x = dense_solve(a, b);
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(TDS.DY[i + 1], x[i], 1e-12) << i;
}

TEST(TdsStateLu, InvalidValuesAreFoundThroughTheExceptionFlags) {
  struct Row {
    double value;  // put at (2, 2)
    int status;
    int row;  // first factor row holding a NaN
  };
  // A zero pivot at (2, 2) leaves infinities (1/0, 2 - inf) but no NaN in the
  // factors, so no row is named.
  for (const Row& r : {Row{std::numeric_limits<double>::quiet_NaN(), -1, 2}, Row{0.0, -2, 0}}) {
    Dense a{{2.0, 0.0, 0.0}, {0.0, 1.0, 1.0}, {0.0, 1.0, 2.0}};
    a[1][1] = r.value;
    assemble(a, {0.0, 0.0, 0.0});
    int row = 0, bus = 0, status = 0;
    TDS_FACTORIZE(1, TDS.SS, 0.0, row, bus, status);
    EXPECT_EQ(status, r.status) << r.value;
    EXPECT_EQ(row, r.row) << r.value;
    int word = -1;
    FP_STATUS_READ(word);
    EXPECT_EQ(word, 0);
  }
}

TEST(TdsStateLu, FullFactorisationReturnsToOrderOne) {
  assemble({{-1.0}}, {1.0});
  TDS_INTEG.q = 2;
  TDS_INTEG.h = 0.1;
  int row = 0, bus = 0, status = 0;
  TDS_FACTORIZE(1, TDS.SS, 0.1, row, bus, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(TDS_INTEG.q, 1);
  EXPECT_DOUBLE_EQ(TDS.SS[1], 10.0);
}

}  // namespace
}  // namespace kelvora
