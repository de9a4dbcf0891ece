// DC power flow and the two flat-start estimates, checked against hand
// calculations, a dense solve of the same linear system built straight from
// the branch data, the printed IEEE 14-bus solution, and complex arithmetic
// for the voltage estimate.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "numerics/netmatrix.h"
#include "pf_case_fixture.h"
#include "steady/dcpf.h"
#include "steady/pfest.h"

namespace kelvora {
namespace {

using namespace pftest;
using cplx = std::complex<double>;

// The per-bus (PR, PP) and per-island (PT, PS) outputs of the B-matrix build.
struct EstimateTables {
  Table<double> PR, PT, PP, PS;
  EstimateTables(int buses, int islands) {
    PR.allocate(buses);
    PP.allocate(buses);
    PT.allocate(islands);
    PS.allocate(islands);
  }
};

void prepare() {
  int s = 0;
  BUS_INIT_EQ_CODES(s, L_FALSE, 0);
  ASSERT_EQ(s, 0);
}

std::vector<double> angles() {
  std::vector<double> a;
  for (int i = 1; i <= BUS_COUNT(); ++i) a.push_back(BUS[i].UA);
  return a;
}

// Dense Gaussian elimination with partial pivoting; a is n x n row-major.
std::vector<double> dense_solve(std::vector<double> a, std::vector<double> b) {
  const std::size_t n = b.size();
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t p = k;
    for (std::size_t r = k + 1; r < n; ++r)
      if (std::fabs(a[r * n + k]) > std::fabs(a[p * n + k])) p = r;
    for (std::size_t c = 0; c < n; ++c) std::swap(a[k * n + c], a[p * n + c]);
    std::swap(b[k], b[p]);
    for (std::size_t r = k + 1; r < n; ++r) {
      const double f = a[r * n + k] / a[k * n + k];
      for (std::size_t c = k; c < n; ++c) a[r * n + c] -= f * a[k * n + c];
      b[r] -= f * b[k];
    }
  }
  std::vector<double> x(n);
  for (std::size_t k = n; k-- > 0;) {
    double s = b[k];
    for (std::size_t c = k + 1; c < n; ++c) s -= a[k * n + c] * x[c];
    x[k] = s / a[k * n + k];
  }
  return x;
}

// The two-bus case: bus 1 swing with generation pg_swing, bus 2 a 0.5 pu
// load, joined by a lossless line of B = -10.
void two_bus(double pg_swing) {
  new_case();
  const int b1 = add_bus(1, 3);
  const int b2 = add_bus(2, 0);
  add_gen(b1, pg_swing, 0.0, -9.0, 9.0);
  add_load(b2, 0.5, 0.0);
  add_branch(b1, b2, 0.0, 0.1, 0.0);
  finish();
  prepare();
}

// ------------------------------------------------------------ DC power flow

TEST(DcPowerFlow, TwoBusLineGivesMinusFiveHundredthsRadian) {
  two_bus(0.0);
  int status = -7;
  DCPF_SOLVE(status);
  ASSERT_EQ(status, 0);
  EXPECT_DOUBLE_EQ(BUS[1].UA, 0.0);
  EXPECT_NEAR(BUS[2].UA, -0.05, 1e-12);
  // Flows are the AC flows at the new angles: slot 2 holds the from-end MW,
  // 10 sin(0.05) x 100 MVA, and the swing generation follows them.
  EXPECT_NEAR(BRANCHST[1].MWFLOW[1], 1000.0 * std::sin(0.05), 1e-9);
  EXPECT_NEAR(GEN[1].PG, 10.0 * std::sin(0.05), 1e-12);
}

// A branch from a bus to itself (a merge of two buses can leave one): its
// two angle terms cancel, so it couples nothing, but its end-shunt
// conductances are drawn at the bus like any other branch's. By hand: bus 2
// carries 0.5 pu of load and 0.05 + 0.05 pu of end-shunt losses, so
// theta2 = -0.6 / 10; the estimate's island surplus is 0.5 - 0.5 - 0.1.
TEST(DcPowerFlow, BranchFromABusToItselfKeepsItsLosses) {
  const auto with_loop = [](double pg_swing) {
    two_bus(pg_swing);
    const int loop = add_branch(2, 2, 0.0, 0.2, 0.0);
    BRANCH[loop].GFROM = 0.05;
    BRANCH[loop].GTO = 0.05;
    finish();
    prepare();
    return loop;
  };
  const int loop = with_loop(0.0);
  int status = -7;
  DCPF_SOLVE(status);
  ASSERT_EQ(status, 0);
  EXPECT_NEAR(BUS[2].UA, -0.06, 1e-12);
  EXPECT_EQ(BUS[1].UA, 0.0);
  EXPECT_NEAR(BRANCHST[loop].MWFLOW[1], 5.0, 1e-12);  // its from-end shunt, 0.05 pu at 1 pu

  with_loop(0.5);
  const int m = ISLAND_COUNT() + 1;
  EstimateTables t(BUS_COUNT(), m);
  auto& [PR, PT, PP, PS] = t;
  TDS_NET_ALLOC(BUS_COUNT(), BRANCH_COUNT, status);
  ASSERT_EQ(status, 0);
  DCEST_BUILD_B_MATRIX(PR, PT, PP, PS, m, L_FALSE, 2, 0.0, status);
  ASSERT_EQ(status, 0);
  const int isl = BUS[1].ISLAND / 3 + 1;
  EXPECT_NEAR(PT[isl], -0.1, 1e-12);
  EXPECT_NEAR(PS[isl], -0.2, 1e-12);
  EXPECT_NEAR(PR[2], -0.5 - 0.1 + 0.1, 1e-12);
  TDS_NET_FREE(status);
  EXPECT_EQ(status, 0);
}

// The DC angles of a public case against the same system written out densely.
void check_against_dense_solve(const char* file) {
  SCOPED_TRACE(file);
  const CdfCase c = read_cdf(std::string(KELVORA_TEST_DATA) + file);
  build_cdf(c, true);
  prepare();
  // Start away from zero so that the linearisation constants take part.
  for (int i = 1; i <= BUS_COUNT(); ++i)
    if (BUS[i].TB != 3) BUS[i].UA = -0.01 * i;
  const int n = BUS_COUNT();
  // ---- the same system written out densely from the tables
  std::vector<double> a(static_cast<std::size_t>(n * n), 0.0), p(static_cast<std::size_t>(n), 0.0);
  auto A = [&](int r, int col) -> double& { return a[static_cast<std::size_t>((r - 1) * n + (col - 1))]; };
  int swing = 0;
  for (int i = 1; i <= n; ++i) {
    if (BUS[i].TB == 3) swing = i;
    p[i - 1] = GEN[i].PG - LOAD[i].PCV + LOAD[i].PEQ - BUS[i].U2 * BUS[i].GS - BUS[i].PSCHED;
  }
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    const BRANCH_REC& r = BRANCH[k];
    const int e = r.FROMIDX, f = r.TOIDX;
    const double ve = BUS[e].UM, vf = BUS[f].UM, t = r.TAP;
    const double a0 = BUS[e].UA - BUS[f].UA + r.DEF;
    // P_ef = G t^2 Ve^2 - t Ve Vf (G cos a + B sin a) + Gsh Ve^2, linearised in a at a0.
    const double m = t * ve * vf, c0 = std::cos(a0), s0 = std::sin(a0);
    const double slope = -m * r.B * c0;  // dP_ef/da, lossless part
    const double pef0 = r.G * t * t * ve * ve - m * (r.G * c0 + r.B * s0) + r.GFROM * ve * ve;
    const double pfe0 = r.G * vf * vf - m * (r.G * c0 - r.B * s0) + r.GTO * vf * vf;
    // Loss terms held at the point, sine linearised: P_ef ~ pef0 + slope (a - a0).
    const double ce = pef0 - slope * a0 + slope * r.DEF, cf = pfe0 + slope * a0 - slope * r.DEF;
    A(e, e) += slope;
    A(e, f) -= slope;
    A(f, f) += slope;
    A(f, e) -= slope;
    p[e - 1] -= ce;
    p[f - 1] -= cf;
  }
  // Swing angle 0: drop its row and column.
  std::vector<double> ar, pr;
  for (int r = 1; r <= n; ++r) {
    if (r == swing) continue;
    for (int col = 1; col <= n; ++col)
      if (col != swing) ar.push_back(A(r, col));
    pr.push_back(p[r - 1]);
  }
  const std::vector<double> x = dense_solve(ar, pr);
  int status = 0;
  DCPF_SOLVE(status);
  ASSERT_EQ(status, 0);
  int j = 0;
  for (int i = 1; i <= n; ++i) {
    if (i == swing) {
      EXPECT_EQ(BUS[i].UA, 0.0);
      continue;
    }
    EXPECT_NEAR(BUS[i].UA, x[static_cast<std::size_t>(j++)], 1e-10) << "bus " << i;
  }
}

TEST(DcPowerFlow, IeeeAnglesMatchDenseSolveOfTheSameData) {
  check_against_dense_solve("/ieee14cdf.iee");
  check_against_dense_solve("/ieee30cdf.iee");
}

// At a converged AC solution the linearisation is exact: the angles return
// unchanged. The phase-shifting case checks the shift terms.
TEST(DcPowerFlow, ConvergedAcPointIsAFixedPoint) {
  for (bool shifter : {false, true}) {
    const CdfCase c = read_cdf(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee");
    build_cdf(c, true);
    if (shifter) {
      BRANCH[7].DEF = -0.05;  // a fixed shift on a transformer
      BRANCH[7].KIND = BRANCH_KIND_FIXED_TAP;
    }
    PRM_MISMATCH_TOL = 1e-11;
    int status = 0;
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(PF_RESULT_CODE, 0);
    const std::vector<double> before = angles();
    DCPF_SOLVE(status);
    ASSERT_EQ(status, 0);
    for (int i = 1; i <= BUS_COUNT(); ++i)
      EXPECT_NEAR(BUS[i].UA, before[static_cast<std::size_t>(i - 1)], 1e-8) << "bus " << i << " shift " << shifter;
    PRM_MISMATCH_TOL = 0.001;
  }
}

TEST(DcPowerFlow, OutOfServiceOpenAndIsolatedElements) {
  new_case();
  const int b1 = add_bus(1, 3);
  const int b2 = add_bus(2, 0);
  const int b3 = add_bus(3, 0);  // out of service
  const int b4 = add_bus(4, 3);  // a swing bus of its own island, no branch
  const int b5 = add_bus(5, 0);
  add_gen(b1, 0.0, 0.0, -9.0, 9.0);
  add_gen(b4, 0.0, 0.0, -9.0, 9.0);
  add_load(b2, 0.5, 0.0);
  add_load(b5, 0.2, 0.0);
  add_branch(b1, b2, 0.0, 0.1, 0.0);
  add_branch(b2, b3, 0.0, 0.1, 0.0);
  const int open = add_branch(b2, b5, 0.0, 0.1, 0.0);
  add_branch(b1, b5, 0.0, 0.2, 0.0);
  finish();
  BUS[b3].STATUS = L_FALSE;
  BUS[b3].UA = 0.2;
  BUS[b4].UA = 0.1;
  BRANCH[open].BRKT = L_FALSE;  // closed at the from end only: no contribution
  prepare();
  int status = 0;
  DCPF_SOLVE(status);
  ASSERT_EQ(status, 0);
  EXPECT_NEAR(BUS[b2].UA, -0.05, 1e-12);
  EXPECT_NEAR(BUS[b5].UA, -0.2 * 0.2, 1e-12);
  EXPECT_EQ(BUS[b3].UA, 0.0);
  EXPECT_EQ(BUS[b4].UA, 0.0);
  EXPECT_EQ(BRANCHST[open].MWFLOW[1], 0.0);
}

TEST(DcPowerFlow, BusWithoutCouplingIsReportedAndChangesNothing) {
  new_case();
  const int b1 = add_bus(1, 3);
  const int b2 = add_bus(2, 0);
  const int b3 = add_bus(3, 0);
  add_gen(b1, 0.0, 0.0, -9.0, 9.0);
  add_load(b2, 0.5, 0.0);
  add_branch(b1, b2, 0.0, 0.1, 0.0);
  const int k = add_branch(b2, b3, 0.1, 0.0, 0.0);  // a pure resistance: B = 0
  BRANCH[k].B = 0.0;
  finish();
  prepare();
  BUS[b2].UA = 0.123;
  int status = 0;
  DCPF_SOLVE(status);
  EXPECT_EQ(status, DCPF_SINGULAR);
  EXPECT_EQ(BUS[b2].UA, 0.123);
  PF_DC_ANGLE_ESTIMATE(status, L_FALSE, 2, 0.0);
  EXPECT_EQ(status, DCPF_SINGULAR);
  EXPECT_EQ(BUS[b2].UA, 0.123);
}

TEST(DcPowerFlow, EmptyNetworkSolvesToNothing) {
  new_case();
  int status = -1;
  DCPF_SOLVE(status);
  EXPECT_EQ(status, 0);
  PF_DC_ANGLE_ESTIMATE(status, L_FALSE, 2, 0.0);
  EXPECT_EQ(status, 0);
  PF_INITIAL_VOLTAGES(status);
  EXPECT_EQ(status, 0);
}

// ------------------------------------------------------------ DC angle estimate

TEST(DcAngleEstimate, IslandSurplusGoesToTheLoads) {
  struct Case {
    double pg_swing;  // swing generation as stored
    double theta2;    // expected angle of the load bus (rad)
  };
  // Balanced: the plain DC answer. Swing without generation: the 0.5 pu
  // deficit is taken off the only load, which leaves no flow at all.
  for (const Case& c : {Case{0.5, -0.05}, Case{0.0, 0.0}}) {
    two_bus(c.pg_swing);
    int status = 0;
    PF_DC_ANGLE_ESTIMATE(status, L_FALSE, 2, 0.0);
    ASSERT_EQ(status, 0);
    EXPECT_NEAR(BUS[2].UA, c.theta2, 1e-12) << c.pg_swing;
    EXPECT_EQ(BUS[1].UA, 0.0);
  }
}

TEST(DcAngleEstimate, RightHandSideCorrections) {
  // Swing with 6 pu, loads of 2 and 3 pu, a bus without load: surplus 1 pu,
  // 0.2 per unit of load. A shifted branch of coefficient 5 between 2 and 3.
  new_case();
  const int b1 = add_bus(1, 3);
  const int b2 = add_bus(2, 0);
  const int b3 = add_bus(3, 0);
  const int b4 = add_bus(4, 0);
  add_gen(b1, 6.0, 0.0, -9.0, 9.0);
  add_load(b2, 2.0, 0.0);
  add_load(b3, 3.0, 0.0);
  add_branch(b1, b2, 0.0, 0.1, 0.0);
  const int ps = add_branch(b2, b3, 0.0, 0.2, 0.0, 1.0, 0.0);
  BRANCH[ps].DEF = 0.1;
  add_branch(b1, b4, 0.0, 0.1, 0.0);
  finish();
  prepare();
  const int m = ISLAND_COUNT() + 1;
  EstimateTables t(BUS_COUNT(), m);
  auto& [PR, PT, PP, PS] = t;
  int status = 0;
  TDS_NET_ALLOC(BUS_COUNT(), BRANCH_COUNT, status);
  ASSERT_EQ(status, 0);
  DCEST_BUILD_B_MATRIX(PR, PT, PP, PS, m, L_FALSE, 2, 0.0, status);
  ASSERT_EQ(status, 0);
  const int isl = BUS[b1].ISLAND / 3 + 1;
  EXPECT_NEAR(PT[isl], 1.0, 1e-12);
  EXPECT_NEAR(PS[isl], 0.2, 1e-12);
  EXPECT_NEAR(PP[b2], 0.4, 1e-12);
  EXPECT_NEAR(PP[b3], 0.6, 1e-12);
  EXPECT_NEAR(PR[b2], -2.0 - 0.4 - 0.5, 1e-12);  // -v phi at the from end
  EXPECT_NEAR(PR[b3], -3.0 - 0.6 + 0.5, 1e-12);  // +v phi at the to end
  EXPECT_EQ(PR[b4], 0.0);
  EXPECT_EQ(PR[b1], 0.0);
  TDS_NET_FREE(status);
}

TEST(DcAngleEstimate, LossAllowanceModesAndVoltageDependentBranches) {
  // Swing at 1.05 pu with 0.5 pu, a 0.5 pu load on R = 0.01, X = 0.1.
  const double v = 0.1 / 0.0101;  // -B of the line
  struct Case {
    LOGICAL vdep;
    int mode;
    double theta2;
  };
  const Case cases[] = {
      {L_FALSE, 2, -0.5 / v},           // balanced island: plain DC
      {L_FALSE, 3, -0.505 / v},         // allowance 0.02 x 0.5 split over the two ends by their losses
      {L_FALSE, 4, -0.505 / v},
      {L_FALSE, 5, -0.51 / v},          // allowance on the load, no second solve
      {L_TRUE, 2, -0.5 / (v * 1.05)},   // coefficient -B t Ve Vf
  };
  for (const Case& c : cases) {
    new_case();
    const int b1 = add_bus(1, 3, 1.05);
    const int b2 = add_bus(2, 0);
    add_gen(b1, 0.5, 0.0, -9.0, 9.0);
    add_load(b2, 0.5, 0.0);
    add_branch(b1, b2, 0.01, 0.1, 0.0);
    finish();
    prepare();
    int status = 0;
    PF_DC_ANGLE_ESTIMATE(status, c.vdep, c.mode, 0.02);
    ASSERT_EQ(status, 0);
    EXPECT_NEAR(BUS[b2].UA, c.theta2, 1e-12) << c.mode << " " << c.vdep;
  }
}

TEST(DcAngleEstimate, FlatStartThenNewtonConvergesOnIeee30) {
  const CdfCase c = read_cdf(std::string(KELVORA_TEST_DATA) + "/ieee30cdf.iee");
  build_cdf(c, true);
  PF_STEADY_SERVICES_INSTALL();
  PF_SETTINGS[PF_SET_NORMAL].FLAT_START = L_TRUE;
  PRM_MISMATCH_TOL = 1e-8;
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  PRM_MISMATCH_TOL = 0.001;
  PF_SETTINGS[PF_SET_NORMAL].FLAT_START = L_FALSE;
  PF_START_ESTIMATE_ENTRY = nullptr;
  PF_SWING_MW_REDISTRIBUTE_ENTRY = nullptr;
  ASSERT_EQ(status, 0);
  EXPECT_EQ(PF_RESULT_CODE, 0);
  EXPECT_LE(PF_RESULT_MISMATCH, 1e-8);
}

TEST(DcAngleEstimate, FlatStartThenNewtonSolvesIeee14) {
  const CdfCase c = read_cdf(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee");
  build_cdf(c, true);
  PF_STEADY_SERVICES_INSTALL();
  PF_SETTINGS[PF_SET_NORMAL].FLAT_START = L_TRUE;
  // Start from a state far from the answer: the estimate must replace it.
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    BUS[i].UA = 0.7;
    if (BUS[i].TB == 0) {
      BUS[i].UM = 0.6;
      BUS[i].U2 = 0.36;
    }
  }
  PRM_MISMATCH_TOL = 1e-9;
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(PF_RESULT_CODE, 0);
  EXPECT_LE(PF_RESULT_ITERATIONS, 6);
  for (const CdfBus& b : c.buses) {
    const int i = BUS_FIND_INDEX(EXTNUM{b.number, 0});
    EXPECT_NEAR(BUS[i].UM, b.v, 0.002) << "bus " << b.number;
    EXPECT_NEAR(BUS[i].UA * 180.0 / M_PI, b.angle_deg, 0.02) << "bus " << b.number;
  }
  PRM_MISMATCH_TOL = 0.001;
  PF_SETTINGS[PF_SET_NORMAL].FLAT_START = L_FALSE;
  PF_START_ESTIMATE_ENTRY = nullptr;
  PF_SWING_MW_REDISTRIBUTE_ENTRY = nullptr;
}

TEST(DcAngleEstimate, Ieee14EstimateIsNearThePrintedAngles) {
  const CdfCase c = read_cdf(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee");
  build_cdf(c, true);
  prepare();
  int status = 0;
  PF_START_ESTIMATE(status, 0);
  ASSERT_EQ(status, 0);
  // A lossless DC estimate of this case is within a few degrees of the AC
  // angles (the largest, bus 14 at -16.04 degrees).
  for (const CdfBus& b : c.buses) {
    const int i = BUS_FIND_INDEX(EXTNUM{b.number, 0});
    EXPECT_NEAR(BUS[i].UA * 180.0 / M_PI, b.angle_deg, 3.0) << "bus " << b.number;
    EXPECT_GE(BUS[i].UM, 0.5);
  }
}

// ------------------------------------------------------------ initial voltages

TEST(InitialVoltageEstimate, LoadBusFedFromAHeldBus) {
  // Bus 1 swing at 1.05 / 10 degrees, bus 2 a load bus (0.5 + j0.2 pu and a
  // fixed shunt of j0.1) on a line R = 0.02, X = 0.1, charging 0.04.
  new_case();
  const int b1 = add_bus(1, 3, 1.05, 10.0);
  const int b2 = add_bus(2, 0);
  add_gen(b1, 0.0, 0.0, -9.0, 9.0);
  add_load(b2, 0.5, 0.2);
  BUS[b2].BC = 0.1;
  BUS[b2].SS = L_TRUE;
  add_branch(b1, b2, 0.02, 0.1, 0.04);
  finish();
  prepare();
  const cplx v1 = std::polar(1.05, 10.0 * M_PI / 180.0);
  const cplx y = 1.0 / cplx(0.02, 0.1);
  const cplx yff = y + cplx(0.0, 0.02);
  const cplx yload(0.5, -0.2 + 0.1);  // consumption at 1 pu plus the shunt
  const cplx v2 = y * v1 / (yff + yload);
  int status = 0;
  PF_INITIAL_VOLTAGES(status);
  ASSERT_EQ(status, 0);
  EXPECT_NEAR(BUS[b2].UM, std::abs(v2), 1e-12);
  EXPECT_NEAR(BUS[b2].U2, std::norm(v2), 1e-12);
  EXPECT_NEAR(BUS[b2].UA, std::arg(v2), 1e-12);
  EXPECT_EQ(BUS[b1].UM, 1.05);  // held buses keep magnitude and angle
  EXPECT_NEAR(BUS[b1].UA, 10.0 * M_PI / 180.0, 1e-15);

  // A branch from bus 2 to itself (R = 0.05, X = 0.2, charging 0.06): its
  // series element joins the bus to itself and carries nothing; its
  // charging stays at the bus.
  add_branch(b2, b2, 0.05, 0.2, 0.06);
  finish();
  prepare();
  BUS[b2].UM = 1.0;
  BUS[b2].U2 = 1.0;
  BUS[b2].UA = 0.0;
  const cplx v2_loop = y * v1 / (yff + cplx(0.0, 0.06) + yload);
  PF_INITIAL_VOLTAGES(status);
  ASSERT_EQ(status, 0);
  EXPECT_NEAR(BUS[b2].UM, std::abs(v2_loop), 1e-12);
  EXPECT_NEAR(BUS[b2].UA, std::arg(v2_loop), 1e-12);
}

TEST(InitialVoltageEstimate, FloorAndUnconnectedBusAndSwitchedShunt) {
  new_case();
  const int b1 = add_bus(1, 3);
  const int b2 = add_bus(2, 0);
  const int b3 = add_bus(3, 0);  // nothing at all: grounded, solves to 0
  add_gen(b1, 0.0, 0.0, -9.0, 9.0);
  add_load(b2, 20.0, 0.0);  // far beyond what the line carries
  add_branch(b1, b2, 0.0, 0.1, 0.0);
  // Switched shunts: in service at bus 2, out of service at bus 3.
  SHUNT_COUNT = 2;
  SHUNT[1] = SHUNT_REC{};
  SHUNT[1].SHTBUS = EXTNUM{2, 0};
  SHUNT[1].BO = 0.3;
  SHUNT[2] = SHUNT_REC{};
  SHUNT[2].SHTBUS = EXTNUM{3, 0};
  SHUNT[2].BO = 0.7;
  SHUNT[2].STATUS = L_FALSE;
  finish();
  prepare();
  BUS[b3].BSHT = 0.0;
  int status = 0;
  PF_INITIAL_VOLTAGES(status);
  ASSERT_EQ(status, 0);
  // Bus 2: |V| = 10 / |20 - j10 + j0.3| well below 0.5.
  EXPECT_EQ(BUS[b2].UM, 0.5);
  EXPECT_NEAR(BUS[b2].UA, std::arg(cplx(0.0, -10.0) / cplx(20.0, -10.0 + 0.3)), 1e-12);
  EXPECT_EQ(BUS[b2].BSHT, 0.3);
  EXPECT_EQ(BUS[b3].UM, 0.5);
  EXPECT_EQ(BUS[b3].BSHT, 0.0);
}

}  // namespace
}  // namespace kelvora
