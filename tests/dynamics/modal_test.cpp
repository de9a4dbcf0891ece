// Eigen analysis of the linearised model system: the reduction to the states
// against a dense Schur complement, the network elimination against the
// dense formula D^-1 (A - B Yn^-1 C) worked by hand, and the report lines.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../core/message_capture.h"
#include "dynamics/engine/eig_assemble.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/modal/modal_report.h"
#include "dynamics/modal/state_matrix.h"
#include "numerics/dense_lu.h"
#include "tds_harness.h"

namespace kelvora {
namespace {

std::vector<double> by_columns(const std::vector<std::vector<double>>& rows) {
  const std::size_t n = rows.size();
  std::vector<double> a(n * n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) a[j * n + i] = rows[i][j];
  }
  return a;
}

// Schur complement on the states: Ass - Asa Aaa^-1 Aas, by a dense solve.
std::vector<double> schur(const std::vector<std::vector<double>>& rows, const std::vector<int>& mask) {
  std::vector<int> s, g;
  for (std::size_t i = 0; i < mask.size(); ++i) ((mask[i] & 1) ? s : g).push_back(static_cast<int>(i));
  const int ns = static_cast<int>(s.size()), na = static_cast<int>(g.size());
  std::vector<double> aaa(static_cast<std::size_t>(std::max(na, 1) * std::max(na, 1))), inv(aaa.size());
  for (int i = 0; i < na; ++i) {
    for (int j = 0; j < na; ++j) aaa[static_cast<std::size_t>(j * na + i)] = rows[g[i]][g[j]];
  }
  double sing = 0.0;
  if (na > 0) DENSE_INVERSE_LU(aaa.data(), na, na, inv.data(), sing);
  std::vector<double> out(static_cast<std::size_t>(ns * ns));
  for (int i = 0; i < ns; ++i) {
    for (int j = 0; j < ns; ++j) {
      double v = rows[s[i]][s[j]];
      for (int p = 0; p < na; ++p) {
        for (int q = 0; q < na; ++q) v -= rows[s[i]][g[p]] * inv[static_cast<std::size_t>(q * na + p)] * rows[g[q]][s[j]];
      }
      out[static_cast<std::size_t>(j * ns + i)] = v;
    }
  }
  return out;
}

TEST(EigReduce, AlgebraicVariablesEliminatedInIndexOrder) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> rows;
    std::vector<int> mask;
  };
  const std::vector<Case> cases = {
      {"one algebraic in the middle", {{-1, 2, 0}, {1, -2, 1}, {0, 4, -3}}, {-1, 0, -1}},
      {"no algebraic", {{-1, 2}, {3, -4}}, {-1, -1}},
      {"two coupled algebraic",
       {{-2, 1, 0.5, 0}, {1, 3, 2, 0.5}, {0.25, 1, -4, 1}, {0, 0.5, 1, 2}},
       {-1, 0, 0, -1}},
      {"algebraic first and last", {{5, 1, 2, 1}, {1, -1, 0, 2}, {0.5, 2, -3, 0}, {1, 1, 1, 4}}, {0, -1, -1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.rows.size());
    std::vector<double> a = by_columns(c.rows);
    int ns = -1, zero = -1;
    EIG_REDUCE_TO_STATES(n, ns, a.data(), c.mask.data(), zero);
    ASSERT_EQ(zero, 0);
    const std::vector<double> ref = schur(c.rows, c.mask);
    ASSERT_EQ(static_cast<std::size_t>(ns * ns), ref.size());
    for (std::size_t k = 0; k < ref.size(); ++k) EXPECT_NEAR(a[k], ref[k], 1e-13) << "entry " << k;
  }
  // The worked example: rows (0, 1) and (2, -1).
  std::vector<double> a = by_columns({{-1, 2, 0}, {1, -2, 1}, {0, 4, -3}});
  const int mask[3] = {-1, 0, -1};
  int ns = 0, zero = 0;
  EIG_REDUCE_TO_STATES(3, ns, a.data(), mask, zero);
  EXPECT_EQ(ns, 2);
  EXPECT_EQ(std::vector<double>(a.begin(), a.begin() + 4), (std::vector<double>{0, 2, 1, -1}));
  // No state at all.
  a = by_columns({{2, 1}, {1, 3}});
  const int none[2] = {0, 0};
  EIG_REDUCE_TO_STATES(2, ns, a.data(), none, zero);
  EXPECT_EQ(ns, 0);
  EXPECT_EQ(zero, 0);
}

TEST(EigReduce, ZeroAlgebraicPivotIsReportedNotReplaced) {
  std::vector<double> a = by_columns({{-1, 1}, {1, 0}});
  const int mask[2] = {-1, 0};
  int ns = -1, zero = 0;
  EIG_REDUCE_TO_STATES(2, ns, a.data(), mask, zero);
  EXPECT_EQ(zero, 2);
  EXPECT_EQ(ns, 0);
  // A pivot that becomes zero only through an earlier elimination.
  a = by_columns({{-1, 0, 0}, {0, 1, 1}, {0, 1, 1}});
  const int two[3] = {-1, 0, 0};
  EIG_REDUCE_TO_STATES(3, ns, a.data(), two, zero);
  EXPECT_EQ(zero, 3);
}

// One bus with a shunt admittance and a device of three variables: two states
// (T = 2 and T = 0.5) and one algebraic, coupled to the bus voltage through
// 2 x 2 blocks of B and C.
class EigAssemble : public ::testing::Test {
 protected:
  void TearDown() override {
    int st = 0;
    TDS_FREE_ALL(st);
    TDS_NET_FREE(st);
  }
};

TEST_F(EigAssemble, NetworkEliminatedAsTheDenseFormula) {
  const double g = 0.8, b = -4.0;  // shunt g + jb
  tdstest::one_bus_network();
  TDS_NET_SET_SHUNT(1, g, b);
  const double a[3][3] = {{-1.0, 0.5, 0.2}, {0.3, -2.0, 1.0}, {0.7, 0.1, -3.0}};
  const double T[3] = {2.0, 0.5, 0.0};
  const double bb[3][2] = {{1.5, -0.5}, {0.0, 2.0}, {0.4, 0.9}};   // rows: variables, columns: Re V, Im V
  const double cc[2][3] = {{0.6, -1.2, 0.3}, {0.2, 0.8, -0.7}};    // rows: Re I, Im I
  std::vector<tdstest::Model> models(1);
  models[0].count = 3;
  models[0].start = [&](int first) {
    for (int i = 0; i < 3; ++i) TDS_SET_TIME_CONSTANT(first + i, T[i]);
  };
  models[0].jacobian = [&](int first) {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) TDS_JAC_PUT(first + c, -1, a[r][c]);
      TDS_JAC_END_ROW();
    }
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 2; ++c)
        if (bb[r][c] != 0.0) TDS_JAC_ADD_B(bb[r][c], first + r, c + 1);
    }
    for (int r = 0; r < 2; ++r) {
      for (int c = 0; c < 3; ++c) TDS_JAC_ADD_C(cc[r][c], r + 1, first + c);
    }
  };
  tdstest::setup(models);
  tdstest::jacobian_pass(models);
  TDS_NET_BUILD_BLOCKS();
  int bus = 0;
  TDS_NET_LU_FULL(bus);
  ASSERT_EQ(bus, 0);

  std::vector<double> mat;
  std::vector<int> mask;
  int status = -1;
  EIG_ASSEMBLE_JACOBIAN(mat, mask, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(mask, (std::vector<int>{-1, -1, 0}));
  // Yn of the bus as the real block [[g, -b], [b, g]]; its inverse by hand.
  const double det = g * g + b * b;
  const double yi[2][2] = {{g / det, b / det}, {-b / det, g / det}};
  for (int i = 0; i < 3; ++i) {
    const double d = T[i] != 0.0 ? T[i] : 1.0;
    for (int j = 0; j < 3; ++j) {
      double byc = 0.0;
      for (int p = 0; p < 2; ++p) {
        for (int q = 0; q < 2; ++q) byc += bb[i][p] * yi[p][q] * cc[q][j];
      }
      EXPECT_NEAR(mat[static_cast<std::size_t>(j * 3 + i)], (a[i][j] - byc) / d, 1e-13) << i << "," << j;
    }
  }
}

TEST(ModalReport, EigenvalueTableLines) {
  const double rr[2] = {-1.0, -1.0}, ri[2] = {2.0, -2.0};
  double f[2], s[2];
  const auto lines = testing_core::slave_lines([&] { MODAL_EIG_TABLE(2, 0, 2, rr, ri, f, s); });
  const std::string rule = "  " + std::string(55, '_');
  const std::string blank = testing_core::slave_lines([] { MSG_BLANK_LINE(); }).at(0);
  const std::vector<std::string> want = {
      rule,
      blank,
      "       SYSTEM EIGENVALUE     FREQ. OSCIL.          DAMP",
      "         REAL         IMAG          (HZ)",
      rule,
      blank,
      "      -1.00000      2.00000         0.3183        0.44721",
      "      -1.00000     -2.00000        -0.3183        0.44721",
      rule,
      "  Eigenvalue Error Code : 0",
      blank,
  };
  EXPECT_EQ(want[6].size(), 57u);
  EXPECT_EQ(lines, want);
  EXPECT_NEAR(f[0], 2.0 / 6.2832, 1e-15);
  EXPECT_NEAR(s[1], 1.0 / std::sqrt(5.0), 1e-15);
  // Zero and positive real eigenvalues; the error code in the last line.
  const double r2[2] = {0.0, 3.0}, i2[2] = {0.0, 0.0};
  const auto l2 = testing_core::slave_lines([&] { MODAL_EIG_TABLE(2, 7, 2, r2, i2, f, s); });
  EXPECT_EQ(s[0], 0.0);
  EXPECT_EQ(f[0], 0.0);
  EXPECT_EQ(s[1], -1.0);
  ASSERT_EQ(l2.size(), 11u);
  EXPECT_EQ(l2[9], "  Eigenvalue Error Code : 7");
  // No eigenvalue: headings and underlines only.
  const auto l0 = testing_core::slave_lines([&] { MODAL_EIG_TABLE(0, 0, 0, rr, ri, f, s); });
  EXPECT_EQ(l0.size(), 9u);
}

TEST(ModalReport, ModeShapesOfARealEigenvalue) {
  // N = 4, one real eigenvalue reported with its left match; the other three
  // positions are real too so that each gets its own block.
  const double rr[4] = {-1, -2, -3, -4}, ri[4] = {0, 0, 0, 0};
  const double lr[4] = {-4, -1, -2, -3}, li[4] = {0, 0, 0, 0};
  std::vector<double> ev(16, 0.0), ev2(16, 0.0);
  const double x[4] = {0.5, 9, -0.25, 7}, p[4] = {2, 0, 4, 0};
  for (int i = 0; i < 4; ++i) {
    ev[i] = x[i];          // column 1: the right vector of -1
    ev2[4 + i] = p[i];     // column 2: the left vector of -1 (position 2 of lr)
  }
  const auto lines = testing_core::slave_lines(
      [&] { MODAL_MODE_SHAPES(4, 4, ev.data(), ev2.data(), rr, lr, ri, li); });
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[1], " MODE SHAPE AND PARTICIPATION FACTOR");
  EXPECT_EQ(lines[4], " Eigenvalue :   1      -1.00000 + j        0.00000");
  EXPECT_EQ(lines[6], "  Gen      Mode Shape         Participation Factor");
  EXPECT_EQ(lines[7], "        module     angle            module");
  EXPECT_EQ(lines[8], "   1     1.000     0.000             1.000");
  EXPECT_EQ(lines[9], "   2     0.500   180.000             1.000");
}

}  // namespace
}  // namespace kelvora
