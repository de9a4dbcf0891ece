// The Newton system of the optimal power flow against finite differences:
// the right-hand sides are the negated gradient of the Lagrangian (with its
// barrier), the matrix is the derivative of that gradient; and the reduced
// bus system with its solve against a dense Schur complement and a dense
// solve of the full system. Run at a point off the optimum with multipliers
// of both signs, for each objective type.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "network/load/load.h"
#include "numerics/dense_lu.h"
#include "opf_fixture.h"
#include "steady/dclink.h"

namespace kelvora {
namespace {

using namespace opftest;

constexpr double kPi = 3.141592653589793;

// The unknowns of the Newton system, in its order: per bus angle, voltage,
// LHP, LHQ; then the controls.
double& unknown(int z) {
  const int nb = BUS_COUNT();
  if (z < 4 * nb) {
    const int b = z / 4 + 1;
    switch (z % 4) {
      case 0: return BUS[b].UA;
      case 1: return BUS[b].UM;
      case 2: return OPF.LHP[b];
      default: return OPF.LHQ[b];
    }
  }
  const OPF_LB_REC& c = OPF.LB[z - 4 * nb + 1];
  if (c.KIND == OPF_CTRL_PG) return GEN[c.ELEM].PG;
  if (c.KIND == OPF_CTRL_QG) return GEN[c.ELEM].QG;
  return BRANCH[c.ELEM].TAP;
}

// Value and limits of inequality entry e.
double entry_value(int e, double& lo, double& hi) {
  const int nc = OPF_CONTROL_COUNT;
  if (e <= nc) {
    const OPF_LB_REC& c = OPF.LB[e];
    if (c.KIND == OPF_CTRL_PG) {
      lo = GEN[c.ELEM].PMIN;
      hi = GEN[c.ELEM].PMAX;
      return GEN[c.ELEM].PG;
    }
    if (c.KIND == OPF_CTRL_QG) {
      lo = GEN[c.ELEM].QMIN;
      hi = GEN[c.ELEM].QMAX;
      return GEN[c.ELEM].QG;
    }
    lo = BRANCH[c.ELEM].TAPMIN;
    hi = BRANCH[c.ELEM].TAPMAX;
    return BRANCH[c.ELEM].TAP;
  }
  const int b = (e - nc + 1) / 2;
  if ((e - nc) % 2 == 1) {
    lo = -kPi;
    hi = kPi;
    return BUS[b].UA;
  }
  lo = BUS[b].VMIN;
  hi = BUS[b].VMAX;
  return BUS[b].UM;
}

// Slacks from the present values; the bound multipliers fixed apart.
void slacks_from_values() {
  for (int e = 1; e <= OPF_INEQ_COUNT; ++e) {
    double lo = 0.0, hi = 0.0;
    const double x = entry_value(e, lo, hi);
    OPF.SL[e] = x - lo;
    OPF.SU[e] = hi - x;
  }
}

void refresh() {
  BUS_UPDATE_VSQUARED();
  LOAD_EVAL_ALL_BUSES();
  // DC links solved again at the point, as each iteration of a run does.
  if (DCPOLE_COUNT() > 0) HVDC_DC_NETWORK_SOLVE(0);
  BRANCH_FLOWS_COMPUTE(L_FALSE);
}

// The Lagrangian with its barrier, from the case alone. A bus that takes no
// part is held where it is: its balance is no equation of the run.
double lagrangian() {
  slacks_from_values();
  refresh();
  double l = OPF_OBJECTIVE_VALUE();
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    if (!OPF_BUS_TAKES_PART(i)) continue;
    l -= OPF.LHP[i] * PF_BUS_P_MISMATCH(i) + OPF.LHQ[i] * PF_BUS_Q_MISMATCH(i);
  }
  for (int e = 1; e <= OPF_INEQ_COUNT; ++e) l -= OPF_BARRIER * (std::log(OPF.SL[e]) + std::log(OPF.SU[e]));
  return l;
}

// Gradients and Hessian at the present point.
DenseKkt system_here() {
  slacks_from_values();
  refresh();
  OPF_GRADIENTS();
  OPF_HESSIAN_BUILD();
  return dense_kkt(true);
}

// The unknowns of a bus held where it is (taking no part) are no unknowns
// of the run: their rows keep them.
bool held(int z) { return z < 4 * BUS_COUNT() && !OPF_BUS_TAKES_PART(z / 4 + 1); }

// Every right-hand side against the central difference of the Lagrangian
// in its unknown: the right-hand sides are the negated gradient.
void expect_rhs_is_negated_gradient(const DenseKkt& k) {
  for (int z = 0; z < k.n; ++z) {
    if (held(z)) continue;
    double& x = unknown(z);
    const double x0 = x;
    const double h = 1e-6;
    x = x0 + h;
    const double up = lagrangian();
    x = x0 - h;
    const double down = lagrangian();
    x = x0;
    const double g = (up - down) / (2.0 * h);
    EXPECT_NEAR(k.r[static_cast<std::size_t>(z)], -g, 1e-6 * (1.0 + std::fabs(g))) << "unknown " << z;
  }
}

// A point off the optimum: angles and voltages spread, generation and tap
// moved, multipliers of both signs; bound multipliers at their central values
// so that the barrier diagonal is the barrier's own second derivative.
void spread_point(int seed) {
  std::mt19937 rng(static_cast<unsigned>(seed));
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int b = 1; b <= BUS_COUNT(); ++b) {
    BUS[b].UA = 0.1 * u(rng);
    BUS[b].UM = 1.0 + 0.04 * u(rng);
    OPF.LHP[b] = 1.0 + 0.8 * u(rng);
    OPF.LHQ[b] = 0.5 * u(rng);
  }
  for (int k = 1; k <= OPF_CONTROL_COUNT; ++k) {
    double lo = 0.0, hi = 0.0;
    entry_value(k, lo, hi);
    unknown(4 * BUS_COUNT() + k - 1) = lo + (0.5 + 0.3 * u(rng)) * (hi - lo);
  }
  OPF_BARRIER = 0.37;
  slacks_from_values();
  for (int e = 1; e <= OPF_INEQ_COUNT; ++e) {
    OPF.LL[e] = OPF_BARRIER / OPF.SL[e];
    OPF.LU[e] = -OPF_BARRIER / OPF.SU[e];
  }
}

struct ObjectiveCase {
  const char* name;
  int type;
  std::vector<std::pair<int, double>> entries;
};

const std::vector<ObjectiveCase>& objective_cases() {
  static const std::vector<ObjectiveCase> cases = {
      {"MWDISP", OPF_TYPE_MWDISP, {{1, 1.5}, {2, 3.0}}},
      {"MVARDISP", OPF_TYPE_MVARDISP, {{2, 0.7}}},
      {"SWINGDISP", OPF_TYPE_SWINGDISP, {{1, 10.0}}},
      {"MVARALLOC", OPF_TYPE_MVARALLOC, {}},
  };
  return cases;
}

// The case with its tap changer engaged, the objective set, the run state
// initialised (no centering) and moved to a spread point.
void prepare(const ObjectiveCase& c, int seed) {
  const int t = four_bus_case();
  BRANCH[t].TIPO = BRANCH_CTL_TAP;
  BRANCH[t].CTLBUSIDX = 4;
  set_objective(c.type, c.entries);
  OPF_BLOCK_TAPS = L_FALSE;
  OPF_CENTER_VARIABLES = L_FALSE;
  int s = 0;
  OPF_INITIALISE(s);
  ASSERT_EQ(s, 0);
  spread_point(seed);
}

TEST(OpfNewtonSystem, RightHandSidesAreTheNegatedGradientOfTheLagrangian) {
  for (const ObjectiveCase& c : objective_cases()) {
    SCOPED_TRACE(c.name);
    prepare(c, 17);
    // Every control kind is there: the tap, both reactive generations, and
    // the active generations under the active-power objectives.
    // Reactive objectives: the swing's active generation, unpriced.
    const int expected_p = c.type == OPF_TYPE_MWDISP ? 2 : 1;
    ASSERT_EQ(OPF_PG_CONTROL_COUNT, expected_p);
    ASSERT_EQ(OPF_CONTROL_COUNT, expected_p + 2 + 1);
    const DenseKkt k = system_here();
    expect_rhs_is_negated_gradient(k);
  }
}

TEST(OpfNewtonSystem, MatrixIsTheDerivativeOfTheGradient) {
  for (const ObjectiveCase& c : objective_cases()) {
    SCOPED_TRACE(c.name);
    prepare(c, 29);
    const DenseKkt k = system_here();
    for (int z = 0; z < k.n; ++z) {
      double& x = unknown(z);
      const double x0 = x;
      const double h = 1e-6;
      x = x0 + h;
      const DenseKkt up = system_here();
      x = x0 - h;
      const DenseKkt down = system_here();
      x = x0;
      for (int w = 0; w < k.n; ++w) {
        const double fd = -(up.r[static_cast<std::size_t>(w)] - down.r[static_cast<std::size_t>(w)]) / (2.0 * h);
        const double m = k.a[static_cast<std::size_t>(w * k.n + z)];
        EXPECT_NEAR(m, fd, 1e-5 * (1.0 + std::fabs(fd))) << "row " << w << " column " << z;
      }
    }
    // Symmetric as stored.
    for (int i = 0; i < k.n; ++i)
      for (int j = 0; j < i; ++j) EXPECT_DOUBLE_EQ(k.a[static_cast<std::size_t>(i * k.n + j)], k.a[static_cast<std::size_t>(j * k.n + i)]);
  }
}

// Dense solve of a row-major system with LU and pivoting.
std::vector<double> dense_solve(const DenseKkt& k) {
  std::vector<double> a(k.a.size());
  for (int i = 0; i < k.n; ++i)
    for (int j = 0; j < k.n; ++j) a[static_cast<std::size_t>(j * k.n + i)] = k.a[static_cast<std::size_t>(i * k.n + j)];
  std::vector<int> indx(static_cast<std::size_t>(k.n));
  double d = 0.0, sing = 0.0;
  DENSE_LU_DECOMP(a.data(), k.n, k.n, indx.data(), d, sing);
  EXPECT_EQ(sing, DENSE_LU_OK);
  std::vector<double> x = k.r;
  DENSE_LU_SOLVE(a.data(), k.n, k.n, indx.data(), x.data());
  return x;
}

TEST(OpfNewtonSystem, ReducedSystemIsTheSchurComplementAndSolvesTheFullOne) {
  for (const ObjectiveCase& c : objective_cases()) {
    SCOPED_TRACE(c.name);
    prepare(c, 41);
    const DenseKkt full = system_here();
    const int nb = BUS_COUNT();
    const int nc = OPF_CONTROL_COUNT;
    const int m = 4 * nb;
    // Dense Schur complement of the control block (diagonal).
    std::vector<double> schur(static_cast<std::size_t>(m * m)), rhs(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i) {
      double ri = full.r[static_cast<std::size_t>(i)];
      for (int j = 0; j < m; ++j) {
        double s = full.a[static_cast<std::size_t>(i * full.n + j)];
        for (int u = m; u < m + nc; ++u) {
          const double d = full.a[static_cast<std::size_t>(u * full.n + u)];
          s -= full.a[static_cast<std::size_t>(i * full.n + u)] * full.a[static_cast<std::size_t>(u * full.n + j)] / d;
        }
        schur[static_cast<std::size_t>(i * m + j)] = s;
      }
      for (int u = m; u < m + nc; ++u) {
        const double d = full.a[static_cast<std::size_t>(u * full.n + u)];
        ri -= full.a[static_cast<std::size_t>(i * full.n + u)] * full.r[static_cast<std::size_t>(u)] / d;
      }
      rhs[static_cast<std::size_t>(i)] = ri;
    }
    int flag = 0, index = 0;
    OPF_KKT_REDUCE(flag, index);
    ASSERT_EQ(flag, 0);
    const DenseKkt reduced = dense_kkt(false);
    for (int i = 0; i < m; ++i) {
      EXPECT_NEAR(reduced.r[static_cast<std::size_t>(i)], rhs[static_cast<std::size_t>(i)], 1e-10);
      for (int j = 0; j < m; ++j) {
        EXPECT_NEAR(reduced.a[static_cast<std::size_t>(i * m + j)], schur[static_cast<std::size_t>(i * m + j)], 1e-10)
            << i << "," << j;
      }
    }
    // Factor, solve and back-substitute against the dense solve of the full system.
    int status = 0;
    // Half the cases ask for no new order: a first factorisation orders anyway.
    OPF_KKT_FACTOR(nb, index, status, c.type % 2 == 0);
    ASSERT_EQ(status, 0);
    OPF_KKT_SOLVE(nb);
    OPF_KKT_BACKSUB(status);
    const std::vector<double> x = dense_solve(full);
    for (int b = 1; b <= nb; ++b) {
      const double got[4] = {OPF.X1[b], OPF.X2[b], OPF.X3[b], OPF.X4[b]};
      for (int q = 0; q < 4; ++q) EXPECT_NEAR(got[q], x[static_cast<std::size_t>(4 * (b - 1) + q)], 1e-9);
    }
    for (int k = 1; k <= nc; ++k) EXPECT_NEAR(OPF.XLB[k], x[static_cast<std::size_t>(m + k - 1)], 1e-9);
  }
}

// A DC pole's converter powers sit in the scheduled terms of its two buses
// and, with both converter taps fixed, move with both AC voltages. The
// balance rows of the matrix and the right-hand sides carry those
// derivatives: checked against finite differences with the link solved again
// at every point, for a pole between buses that a line joins (2 to 4), one
// between buses that share no branch (1 to 4), whose balances meet only
// through the pole, and poles to or from bus 4 cut off from every branch (a
// converter bus the link alone reaches): bus 4 is held and its balance is no
// equation, but bus 2's own converter still moves with bus 2's voltage.
TEST(OpfNewtonSystem, DcPoleVoltageTermsEnterTheBalanceRowsAndTheGradient) {
  struct Row {
    int rec, inv;
    bool cut_off_4;
  };
  for (const Row& row : {Row{2, 4, false}, Row{1, 4, false}, Row{2, 4, true}, Row{4, 2, true}}) {
    const int rec = row.rec, inv = row.inv;
    SCOPED_TRACE(testing::Message() << "pole " << rec << " to " << inv << (row.cut_off_4 ? ", bus 4 cut off" : ""));
    const int t = four_bus_case();
    if (row.cut_off_4) {
      for (int b = 1; b <= BRANCH_COUNT; ++b) {
        if (BRANCH[b].FROMBUS == BUS[4].NUM || BRANCH[b].TOBUS == BUS[4].NUM) BRANCH[b].BRKF = BRANCH[b].BRKT = L_FALSE;
      }
      // A unit of its own keeps the bus in service, the swing of its island.
      BUS[4].TB = 3;
      add_gen(4, 0.5, 0.0, -1.0, 1.0);
      finish();
      ASSERT_TRUE(IS_TRUE(BUS[4].STATUS));
      ASSERT_FALSE(OPF_BUS_TAKES_PART(4));
    } else {
      BRANCH[t].TIPO = BRANCH_CTL_TAP;
      BRANCH[t].CTLBUSIDX = 4;
    }
    const int k = add_pole(rec, inv, 0.3);
    DCPOLE_REC& p = P1[k];
    p.TAPMINR = p.TAPRMAXR = p.TAPMINI = p.TAPRMAXI = 1.0;
    set_objective(OPF_TYPE_MWDISP, {{1, 1.5}, {2, 3.0}});
    OPF_BLOCK_TAPS = L_FALSE;
    OPF_CENTER_VARIABLES = L_FALSE;
    int s = 0;
    OPF_INITIALISE(s);
    ASSERT_EQ(s, 0);
    spread_point(53);
    const DenseKkt kkt = system_here();
    // The pole runs at the spread point and its reactive powers follow the
    // voltages (the rectifier's both of them), so the check has something to
    // find.
    ASSERT_GT(P1[k].IDC, 0.0);
    const double* d = DSDV[k].d;
    ASSERT_GT(std::fabs(d[1]), 0.05);
    ASSERT_GT(std::fabs(d[3]), 0.05);
    ASSERT_GT(std::fabs(d[5]), 0.05);

    // Right-hand sides: the negated gradient of the Lagrangian.
    expect_rhs_is_negated_gradient(kkt);
    // Balance rows (and by symmetry their columns): the derivatives of the
    // mismatches by every angle and voltage.
    const int nb = BUS_COUNT();
    for (int z = 0; z < 4 * nb; ++z) {
      if (z % 4 > 1 || held(z)) continue;
      double& x = unknown(z);
      const double x0 = x;
      const double h = 1e-6;
      x = x0 + h;
      const DenseKkt up = system_here();
      x = x0 - h;
      const DenseKkt down = system_here();
      x = x0;
      for (int b = 0; b < nb; ++b) {
        for (int w = 4 * b + 2; w <= 4 * b + 3; ++w) {
          if (held(w)) continue;
          const double fd = -(up.r[static_cast<std::size_t>(w)] - down.r[static_cast<std::size_t>(w)]) / (2.0 * h);
          const double m = kkt.a[static_cast<std::size_t>(w * kkt.n + z)];
          EXPECT_NEAR(m, fd, 1e-5 * (1.0 + std::fabs(fd))) << "row " << w << " column " << z;
          EXPECT_DOUBLE_EQ(kkt.a[static_cast<std::size_t>(z * kkt.n + w)], m) << "row " << z << " column " << w;
        }
      }
    }
    P1.set_count(0);
    HVDC_DC_NETWORK_SOLVE(0);
  }
}

// The bus step once the controls are eliminated: with every diagonal block
// of the reduced system zeroed (the state of a bus whose voltage a limit
// holds and whose balances only its neighbours can meet, made extreme), the
// block factorisation, which exchanges no rows between buses, meets a
// singular pivot; the system itself is regular and the solve with pivoting
// gives its solution (a dense LU with pivoting of the same matrix). A step
// spoiled on purpose is brought back by the refinement.
TEST(OpfNewtonSystem, BusStepIsSolvedWithPivotingWhereBlockPivotsAreSingular) {
  for (const ObjectiveCase& c : objective_cases()) {
    SCOPED_TRACE(c.name);
    prepare(c, 67);
    system_here();
    int flag = 0, index = 0;
    OPF_KKT_REDUCE(flag, index);
    ASSERT_EQ(flag, 0);
    const int nb = BUS_COUNT();
    int status = 0;
    OPF_KKT_FACTOR(nb, index, status, true);
    ASSERT_EQ(status, 0);
    OPF_KKT_SOLVE(nb);
    const std::vector<double> x = dense_solve(dense_kkt(false));
    for (int b = 1; b <= nb; ++b) OPF.X2[b] += 1e-3 * b;
    EXPECT_LT(OPF_KKT_REFINE(nb, 2), 1e-13);
    for (int b = 1; b <= nb; ++b) {
      const double got[4] = {OPF.X1[b], OPF.X2[b], OPF.X3[b], OPF.X4[b]};
      for (int q = 0; q < 4; ++q) {
        const double want = x[static_cast<std::size_t>(4 * (b - 1) + q)];
        EXPECT_NEAR(got[q], want, 1e-10 * (1.0 + std::fabs(want))) << "bus " << b << " unknown " << q;
      }
    }

    for (int i = 1; i <= nb; ++i) {
      for (int pos = OPF.POINTHB[i]; pos < OPF.POINTHB[i + 1]; ++pos) {
        if (OPF.COLHB[pos] == i) std::fill_n(OPF_HB_BLOCK(pos), 16, 0.0);
      }
    }
    const std::vector<double> y = dense_solve(dense_kkt(false));
    OPF_KKT_FACTOR(nb, index, status, true);
    EXPECT_EQ(status, status::OPF_PIVOT_SINGULAR);
    EXPECT_LT(OPF_KKT_SOLVE_PIVOTED(nb, std::numeric_limits<double>::infinity()), 1e-12);
    for (int b = 1; b <= nb; ++b) {
      const double got[4] = {OPF.X1[b], OPF.X2[b], OPF.X3[b], OPF.X4[b]};
      for (int q = 0; q < 4; ++q) {
        const double want = y[static_cast<std::size_t>(4 * (b - 1) + q)];
        EXPECT_NEAR(got[q], want, 1e-9 * (1.0 + std::fabs(want))) << "bus " << b << " unknown " << q;
      }
    }
  }
}

TEST(OpfNewtonSystem, ZeroControlDiagonalStopsTheReductionThere) {
  prepare(objective_cases()[0], 5);
  system_here();
  const std::vector<double> ru_before = {OPF.RU3[1], OPF.RU3[2]};
  OPF.HH[2] = 0.0;
  int flag = 0, index = 0;
  OPF_KKT_REDUCE(flag, index);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(index, 2);
  // Control 1 (active generation of bus 1) was folded in, control 2 (bus 2) not.
  EXPECT_NE(OPF.RU3[1], ru_before[0]);
  EXPECT_EQ(OPF.RU3[2], ru_before[1]);
}

}  // namespace
}  // namespace kelvora
