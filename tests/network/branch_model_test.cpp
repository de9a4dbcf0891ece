// The branch two-port and its flows against the standard pi model of open
// power-flow tools (series y = 1/(r + jx), charging b/2 at each terminal,
// complex ratio a = tau e^{j theta} at the from end), written here from the
// circuit itself, and the conversion between entered and internal form.

#include <gtest/gtest.h>

#include <cmath>

#include <complex>
#include <random>

#include "branch_fixture.h"

namespace kelvora {
namespace {

using branch_test::add_line;
using branch_test::commit;
using branch_test::fill_flow_terms;
using branch_test::make_network;
using branch_test::N;
using branch_test::stage;
using cplx = std::complex<double>;

constexpr double kDeg = 3.14159265358979323846 / 180.0;

struct Entered {
  double r, x, bc, tau, theta_deg;
};

// Nodal two-port of the circuit: terminal shunt j b/2 at each bus, ideal
// transformer a : 1 at the from end, then the series element. With b = 0 it
// is exactly the branch matrix of MATPOWER's makeYbus.
struct TwoPort {
  cplx yff, yft, ytf, ytt;
};

TwoPort reference_two_port(const Entered& e) {
  const cplx ys = 1.0 / cplx(e.r, e.x);
  const cplx a = std::polar(e.tau, e.theta_deg * kDeg);
  const cplx half(0.0, e.bc / 2.0);
  return {ys / std::norm(a) + half, -ys / std::conj(a), -ys / a, ys + half};
}

Entered random_branch(std::mt19937& gen) {
  std::uniform_real_distribution<double> r(0.001, 0.08), x(0.02, 0.6), b(0.0, 0.4), t(0.9, 1.1),
      th(-30.0, 30.0);
  return {r(gen), x(gen), b(gen), t(gen), th(gen)};
}

// A transformer with ratio and shift as a reader stores it: the angle with
// its sign reversed.
int add_entered(const Entered& e) {
  stage(N(1), N(2), e.r, e.x, BRANCH_KIND_FIXED_TAP);
  BRANCH_TEMP.BSH = e.bc;
  BRANCH_TEMP.TAP = e.tau;
  BRANCH_TEMP.DEF = -e.theta_deg;
  return commit();
}

class BranchModel : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<branch_test::BusSpec> buses = {{N(1)}, {N(2)}};
    make_network(buses);
  }
};

TEST_F(BranchModel, AdmittancesMatchTheStandardPiModelOnRandomBranches) {
  std::mt19937 gen(20261213);
  for (int n = 0; n < 200; ++n) {
    const Entered e = random_branch(gen);
    BRANCH_COUNT = 0;
    const int i = add_entered(e);
    const TwoPort y = reference_two_port(e);
    double gpp, bpp, gqq, bqq, gpq, bpq, gqp, bqp;
    BRANCH_ADMITTANCES(i, false, 1, gpp, bpp, gqq, bqq, gpq, bpq, gqp, bqp);
    const double tol = 1e-9 * std::abs(y.yff);
    EXPECT_NEAR(gpp, y.yff.real(), tol);
    EXPECT_NEAR(bpp, y.yff.imag(), tol);
    EXPECT_NEAR(gqq, y.ytt.real(), tol);
    EXPECT_NEAR(bqq, y.ytt.imag(), tol);
    // Mutual terms come without the minus sign of the nodal matrix.
    EXPECT_NEAR(-gpq, y.yft.real(), tol);
    EXPECT_NEAR(-bpq, y.yft.imag(), tol);
    EXPECT_NEAR(-gqp, y.ytf.real(), tol);
    EXPECT_NEAR(-bqp, y.ytf.imag(), tol);
    // Seen from the to bus the pairs are exchanged.
    double g2pp, b2pp, g2qq, b2qq, g2pq, b2pq, g2qp, b2qp;
    BRANCH_ADMITTANCES(i, false, 2, g2pp, b2pp, g2qq, b2qq, g2pq, b2pq, g2qp, b2qp);
    EXPECT_NEAR(g2pp, y.ytt.real(), tol);
    EXPECT_NEAR(b2pq, -y.ytf.imag(), tol);
    EXPECT_NEAR(g2qp, -y.yft.real(), tol);
  }
}

// Without charging the two-port is exactly MATPOWER's branch matrix:
// Yff = (ys + j b/2) / tau^2, Yft = -ys / conj(a), Ytf = -ys / a, Ytt = ys + j b/2.
TEST_F(BranchModel, TransformersWithoutChargingMatchMatpowersBranchMatrix) {
  std::mt19937 gen(11);
  for (int n = 0; n < 100; ++n) {
    Entered e = random_branch(gen);
    e.bc = 0.0;
    BRANCH_COUNT = 0;
    const int i = add_entered(e);
    const cplx ys = 1.0 / cplx(e.r, e.x);
    const cplx a = std::polar(e.tau, e.theta_deg * kDeg);
    const cplx yff = ys / (e.tau * e.tau);
    const cplx yft = -ys / std::conj(a);
    const cplx ytf = -ys / a;
    double gpp, bpp, gqq, bqq, gpq, bpq, gqp, bqp;
    BRANCH_ADMITTANCES(i, false, 1, gpp, bpp, gqq, bqq, gpq, bpq, gqp, bqp);
    const double tol = 1e-9 * std::abs(ys);
    EXPECT_NEAR(gpp, yff.real(), tol);
    EXPECT_NEAR(bpp, yff.imag(), tol);
    EXPECT_NEAR(gqq, ys.real(), tol);
    EXPECT_NEAR(bqq, ys.imag(), tol);
    EXPECT_NEAR(-gpq, yft.real(), tol);
    EXPECT_NEAR(-bpq, yft.imag(), tol);
    EXPECT_NEAR(-gqp, ytf.real(), tol);
    EXPECT_NEAR(-bqp, ytf.imag(), tol);
  }
}

TEST_F(BranchModel, EndFlowsMatchComplexPowerOfTheStandardModel) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> vm(0.9, 1.1), va(-0.5, 0.5);
  for (int n = 0; n < 200; ++n) {
    const Entered e = random_branch(gen);
    BUS[1].UM = vm(gen);
    BUS[2].UM = vm(gen);
    BUS[1].UA = va(gen);
    BUS[2].UA = va(gen);
    BRANCH_COUNT = 0;
    const int i = add_entered(e);
    fill_flow_terms(i);
    const TwoPort y = reference_two_port(e);
    const cplx vf = std::polar(BUS[1].UM, BUS[1].UA);
    const cplx vt = std::polar(BUS[2].UM, BUS[2].UA);
    const cplx sf = 100.0 * vf * std::conj(y.yff * vf + y.yft * vt);
    const cplx st = 100.0 * vt * std::conj(y.ytf * vf + y.ytt * vt);
    double p, q;
    BRANCH_FLOW_AT_END(i, 1, p, q);
    EXPECT_NEAR(p, sf.real(), 1e-7);
    EXPECT_NEAR(q, sf.imag(), 1e-7);
    BRANCH_FLOW_AT_END(i, 2, p, q);
    EXPECT_NEAR(p, st.real(), 1e-7);
    EXPECT_NEAR(q, st.imag(), 1e-7);
  }
}

TEST_F(BranchModel, LineEndFlowsSumToTheSeriesLoss) {
  std::mt19937 gen(99);
  std::uniform_real_distribution<double> vm(0.9, 1.1), va(-0.6, 0.6), r(0.001, 0.1), x(0.01, 0.5),
      b(0.0, 0.3);
  for (int n = 0; n < 200; ++n) {
    const double v1 = vm(gen), v2 = vm(gen), d1 = va(gen), d2 = va(gen);
    const double rr = r(gen), xx = x(gen);
    BUS[1].UM = v1, BUS[2].UM = v2, BUS[1].UA = d1, BUS[2].UA = d2;
    BRANCH_COUNT = 0;
    stage(N(1), N(2), rr, xx);
    BRANCH_TEMP.BSH = b(gen);  // lossless charging: adds nothing to the active loss
    const int i = commit();
    fill_flow_terms(i);
    double pf, qf, pt, qt;
    BRANCH_FLOW_AT_END(i, 1, pf, qf);
    BRANCH_FLOW_AT_END(i, 2, pt, qt);
    const double g = rr / (rr * rr + xx * xx);
    const double loss = 100.0 * g * (v1 * v1 + v2 * v2 - 2.0 * v1 * v2 * std::cos(d1 - d2));
    EXPECT_NEAR(pf + pt, loss, 1e-8);
  }
}

TEST_F(BranchModel, LosslessLineCarriesEqualAndOppositeActivePower) {
  BUS[1].UA = 0.1;
  const int i = add_line(1, 2, 0.0, 0.2);
  fill_flow_terms(i);
  double pf, qf, pt, qt;
  BRANCH_FLOW_AT_END(i, 1, pf, qf);
  BRANCH_FLOW_AT_END(i, 2, pt, qt);
  EXPECT_NEAR(pf, 100.0 * std::sin(0.1) / 0.2, 1e-9);
  EXPECT_NEAR(pf, -pt, 1e-9);
}

// R = 0, X = 0.1, j0.1 at each end, far end open, 1 pu, 100 MVA:
// b = 0.1 + 1/9.9 = 0.20101, Q = -20.101 Mvar, ratio 1/0.99.
TEST_F(BranchModel, OpenLineChargingSeenFromItsClosedEnd) {
  stage(N(1), N(2), 0.0, 0.1);
  BRANCH_TEMP.BSH = 0.2;
  BRANCH_TEMP.BRKT = L_FALSE;
  const int i = commit();
  double p, q;
  BRANCH_FLOW_AT_END(i, 1, p, q);
  EXPECT_NEAR(p, 0.0, 1e-12);
  EXPECT_NEAR(q, -100.0 * (0.1 + 1.0 / 9.9), 1e-9);
  EXPECT_NEAR(q, -20.101, 1e-3);
  double g, b, ratio;
  BRANCH_OPEN_END_IMPEDANCE(1, i, g, b, ratio);
  EXPECT_NEAR(ratio, 1.0 / 0.99, 1e-12);
  BRANCH_FLOW_AT_END(i, 2, p, q);  // the open end carries nothing
  EXPECT_EQ(p, 0.0);
  EXPECT_EQ(q, 0.0);
  double near, far;
  BRANCH_END_SHUNT_MVAR(i, 1, near, far);  // no line-end shunts in service
  EXPECT_EQ(near, 0.0);
  EXPECT_EQ(far, 0.0);
}

// The same line open at its from end instead: its loading is the charging
// its closed to end draws, 20.101 MVA of a 40 MVA rating, whichever end the
// loading is asked through.
TEST_F(BranchModel, LoadingOfALineOpenAtOneEndIsItsChargingAtTheOther) {
  stage(N(1), N(2), 0.0, 0.1);
  BRANCH_TEMP.BSH = 0.2;
  BRANCH_TEMP.BRKF = L_FALSE;
  BRANCH_TEMP.NORMAL = 40.0;
  BRANCH_TEMP.OVERL = 40.0;
  BRANCH_TEMP.EMERG = 40.0;
  const int i = commit();
  double loading = 0.0, flow = 0.0, rating = 0.0;
  BRANCH_LOADING(i, loading, flow, rating);
  EXPECT_EQ(rating, 40.0);
  EXPECT_NEAR(flow, 100.0 * (0.1 + 1.0 / 9.9), 1e-9);
  EXPECT_NEAR(loading, 100.0 * 20.101 / 40.0, 1e-2);
}

TEST_F(BranchModel, OpenEndWithoutShuntsPresentsPracticallyNothing) {
  stage(N(1), N(2), 0.01, 0.1);
  BRANCH_TEMP.BRKF = L_FALSE;
  const int i = commit();
  double p, q;
  BRANCH_FLOW_AT_END(i, 2, p, q);
  EXPECT_LT(std::fabs(p), 1e-6);
  EXPECT_LT(std::fabs(q), 1e-6);
}

// Writers turn the internal form back: R = G/(G^2+B^2), X = -B/(G^2+B^2),
// ratio = 1/tap, degrees = -radians * 57.2957795.
TEST_F(BranchModel, InternalFormRoundTripsToTheEnteredValues) {
  std::mt19937 gen(3);
  for (int n = 0; n < 100; ++n) {
    const Entered e = random_branch(gen);
    BRANCH_COUNT = 0;
    const int i = add_entered(e);
    const BRANCH_REC& r = BRANCH[i];
    const double s = r.G * r.G + r.B * r.B;
    EXPECT_NEAR(r.G / s, e.r, 1e-12);
    EXPECT_NEAR(-r.B / s, e.x, 1e-12);
    EXPECT_NEAR(1.0 / r.TAP, e.tau, 1e-12);
    EXPECT_NEAR(-r.DEF * 57.2957795, e.theta_deg, 1e-6);
  }
}

struct ConversionCase {
  const char* what;
  int kind;
  double r, x, ratio, lo, hi;
  int kind_after;
  double g, b, tap, tapmin, tapmax;
};

TEST_F(BranchModel, ConversionCases) {
  const double big = 10000000000.0;
  const ConversionCase cases[] = {
      {"line", 0, 0.01, 0.1, 1.0, 0, 0, 0, 0.01 / 0.0101, -0.1 / 0.0101, 1.0, 0, 0},
      {"jumper of zero impedance", 9, 0.0, 0.0, 1.0, 0, 0, 9, 0.0, 10000.0, 1.0, 0, 0},
      {"tap changer below the minimum impedance", 2, 0.00003, 0.00004, 1.0, 0.9, 1.1, 1,
       0.00006 / 1e-8, -0.00008 / 1e-8, 1.0, 1 / 1.1, 1 / 0.9},
      {"transformer with limits", 2, 0.0, 0.1, 1.05, 0.9, 1.1, 2, 0.0, -10.0, 1 / 1.05, 1 / 1.1, 1 / 0.9},
      {"tap changer without limits", 2, 0.0, 0.1, 1.05, 0, 0, 2, 0.0, -10.0, 1 / 1.05, 0.0, big},
      {"fixed tap without limits", 1, 0.0, 0.1, 1.05, 0, 0, 1, 0.0, -10.0, 1 / 1.05, 1 / 1.05, 1 / 1.05},
      {"non-positive ratio counts as 1", 1, 0.0, 0.1, 0.0, 0, 0, 1, 0.0, -10.0, 1.0, 0.0, big},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    stage(N(1), N(2), c.r, c.x, c.kind);
    BRANCH_TEMP.TAP = c.ratio;
    BRANCH_TEMP.TAPMIN = c.lo;
    BRANCH_TEMP.TAPMAX = c.hi;
    BRANCH_TO_INTERNAL(0);
    EXPECT_EQ(BRANCH_TEMP.KIND, c.kind_after);
    EXPECT_NEAR(BRANCH_TEMP.G, c.g, 1e-6 * (1 + std::fabs(c.g)));
    EXPECT_NEAR(BRANCH_TEMP.B, c.b, 1e-6 * (1 + std::fabs(c.b)));
    EXPECT_NEAR(BRANCH_TEMP.TAP, c.tap, 1e-12);
    EXPECT_NEAR(BRANCH_TEMP.TAPMIN, c.tapmin, 1e-12);
    EXPECT_NEAR(BRANCH_TEMP.TAPMAX, c.tapmax, 1e-12 * (1 + c.tapmax));
  }
}

TEST_F(BranchModel, EndValuesOfAPhaseShifterSeenFromEitherEnd) {
  stage(N(1), N(2), 0.0, 0.1, BRANCH_KIND_PHASE_SHIFTER);
  BRANCH_TEMP.TAP = 1.05;
  BRANCH_TEMP.DEF = -10.0;
  const int i = commit();
  BRANCH_SELECT(i);
  double tap, factor, gn, bn, gf, bf, angle;
  BRANCH_END_VALUES(2, tap, factor, gn, bn, gf, bf, angle);
  EXPECT_DOUBLE_EQ(factor, 1.0);
  EXPECT_NEAR(angle, 10.0 * DEG_TO_RAD, 1e-12);
  BRANCH_END_VALUES(1, tap, factor, gn, bn, gf, bf, angle);
  EXPECT_NEAR(factor, 1.0 / (1.05 * 1.05), 1e-12);
  EXPECT_NEAR(angle, -10.0 * DEG_TO_RAD, 1e-12);
}

// Driving-point admittance with the far bus isolated, from the working set:
// the near shunt in parallel with the series element ended by the far shunt.
TEST_F(BranchModel, DrivingPointAdmittanceOfTheWorkingSet) {
  stage(N(1), N(2), 0.0, 0.1);
  BRANCH_TEMP.BSH = 0.2;
  const int i = commit();
  BRANCHD[i].G_[0] = BRANCH[i].G;
  BRANCHD[i].B_[0] = BRANCH[i].B;
  double g, b, ratio;
  BRANCH_FLOWS_FROM_STATE(1, i, g, b, ratio);
  EXPECT_NEAR(g, 0.0, 1e-12);
  EXPECT_NEAR(b, 0.1 + 1.0 / 9.9, 1e-12);
  EXPECT_NEAR(ratio, 1.0 / 0.99, 1e-12);
}

// A bolted fault inside the line leaves the working series admittance at
// exactly 0 (the fault's share zf / delta with zf = 0). Seen from one end with
// the other open, the series element then joins nothing: the end sees its own
// shunt (here the j0.1 of half the charging) and no voltage reaches the far
// end, where 1/(0 + j0) would put NaN into the network matrix.
TEST_F(BranchModel, DrivingPointAdmittanceThroughAZeroSeriesAdmittanceIsTheNearShunt) {
  stage(N(1), N(2), 0.0, 0.1);
  BRANCH_TEMP.BSH = 0.2;
  const int i = commit();
  BRANCHD[i].G_[0] = 0.0;
  BRANCHD[i].B_[0] = 0.0;
  for (const int end : {1, 2}) {
    SCOPED_TRACE(end);
    double g = -1, b = -1, ratio = -1;
    BRANCH_FLOWS_FROM_STATE(end, i, g, b, ratio);
    ASSERT_TRUE(std::isfinite(g) && std::isfinite(b) && std::isfinite(ratio));
    EXPECT_NEAR(g, 0.0, 1e-12);
    EXPECT_NEAR(b, 0.1, 1e-9);
    EXPECT_LT(ratio, 1e-8);
  }
}

}  // namespace
}  // namespace kelvora
