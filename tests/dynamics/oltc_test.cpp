// On-load tap changers OLTC01 and OLTC02 on a transformer that feeds a load
// bus: data lines read, checked and written back; the models start at rest
// at the power-flow point with the branch carried by their injections; their
// Jacobian rows match finite differences; after a load step the stepping
// model waits its delay, moves the tap one step per Tc and stops once the
// voltage is back inside its band.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <utility>
#include <vector>

#include "../steady/pf_case_fixture.h"
#include "pass_run.h"
#include "core/status.h"
#include "dynamics/models/compensator/oltc.h"
#include "dynamics/models/controllers/ultc.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/registry/inject_shunt.h"
#include "dynamics/models/registry/passes.h"

namespace kelvora {
namespace {

// A stiff source at bus 1, a line to bus 2 and a tap-changing transformer
// from bus 2 to the load bus 3, which it controls; the band is +-0.01 pu
// around the power-flow voltage of bus 3.
class OltcSim : public ::testing::Test {
 protected:
  void SetUp() override {
    suppress_ = MSG_SUPPRESS_FLAG.load();
    detail_ = MSG_DETAIL_FLAG.load();
    MSG_SUPPRESS_FLAG = L_TRUE;
    pftest::new_case();
    pftest::add_bus(1, 3, 1.0, 0.0);
    pftest::add_bus(2, 0);
    pftest::add_bus(3, 0);
    pftest::add_gen(1, 1.0, 0.3, -5.0, 5.0, 10.0);
    pftest::add_load(3, 0.6, 0.2);
    pftest::add_branch(1, 2, 0.01, 0.1, 0.0);
    trafo_ = pftest::add_branch(2, 3, 0.0, 0.08, 0.0, 1.02, 0.0, BRANCH_KIND_TAP_CHANGER);
    BRANCH[trafo_].GFROM = yf_.real();
    BRANCH[trafo_].BFROM = yf_.imag();
    BRANCH[trafo_].GTO = yt_.real();
    BRANCH[trafo_].BTO = yt_.imag();
    ASSERT_NO_FATAL_FAILURE(pftest::finish());
    PRM_MISMATCH_TOL = 1e-11;
    int status = 0;
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(PF_RESULT_CODE, 0);
    BRANCH_REC& b = BRANCH[trafo_];
    ASSERT_NEAR(b.TAP, 1.0 / 1.02, 1e-15);
    b.CKT = "1 ";
    b.BC = EXTNUM{3, 0};
    b.SIDE = 2;
    b.TAPMIN = 1.0 / 1.1;
    b.TAPMAX = 1.0 / 0.9;
    b.TAPSTEP = 0.01;
    v3_ = BUS[3].UM;
    b.VMIN = v3_ - 0.01;
    b.VMAX = v3_ + 0.01;
    BUS[3].VSPEC = v3_;
    DYN_REGISTRY_CLEAR();
    LOADIN_ALLOC(status);
    ASSERT_EQ(status, 0);
  }
  void TearDown() override {
    passtest::stop();
    int st = 0;
    LOADIN_FREE(st);
    DYN_REGISTRY_CLEAR();
    MSG_SUPPRESS_FLAG.store(suppress_);
    MSG_DETAIL_FLAG.store(detail_);
  }
  static void add_infinite_bus() { passtest::add_infinite_bus(); }
  static void start() {
    ASSERT_NO_FATAL_FAILURE(passtest::start(DIN_COUNT_STATES(), [] { DYN_GEN_TO_SHUNT(); }));
  }
  static double v3() { return BUS_VOLTAGE_MAGNITUDE(3); }
  // Hands the control to bus 2, the transformer's from side, or back to
  // bus 3, its to side, with the band and schedule around the bus's
  // power-flow voltage; returns that voltage.
  static double control_side(bool from_side) {
    BRANCH_REC& b = BRANCH[trafo_];
    const int bus = from_side ? 2 : 3;
    const double v = BUS[bus].UM;
    b.BC = EXTNUM{bus, 0};
    b.SIDE = from_side ? 1 : 2;
    b.VMIN = v - 0.01;
    b.VMAX = v + 0.01;
    BUS[bus].VSPEC = v;
    return v;
  }
  // The circuit of the run by hand, once the models have started: the
  // source E behind its reactance and the line feed bus 2, the transformer
  // puts t V2 behind its j0.08, bus 3 holds its load as an admittance from
  // the power-flow point plus `step`; the transformer's end shunts (yf at
  // bus 2, yt at bus 3) hang at its buses. Returns |V2| and |V3| for the tap t.
  static std::pair<double, double> circuit(double t, std::complex<double> step) {
    using cplx = std::complex<double>;
    const cplx j(0.0, 1.0);
    const cplx v1 = std::polar(BUS[1].UM, BUS[1].UA);
    const cplx e = v1 + j * BINF[1].X * std::conj(cplx(GEN[1].PG, GEN[1].QG) / v1);
    const cplx y1 = 1.0 / (cplx(0.01, 0.1) + j * BINF[1].X), ys = 1.0 / cplx(0.0, 0.08);
    const cplx yl = cplx(0.6, -0.2) / (v3_ * v3_) + step + yt_;
    const cplx v2 = e * y1 / (y1 + yf_ + t * t * ys * yl / (ys + yl));
    return {std::abs(v2), std::abs(t * v2 * ys / (ys + yl))};
  }

  static inline int trafo_ = 0;
  static inline double v3_ = 0.0;
  // End shunts of the transformer (charging halves, end shunts), pu.
  static inline std::complex<double> yf_{}, yt_{};

 private:
  LOGICAL suppress_ = L_FALSE, detail_ = L_FALSE;
};

TEST_F(OltcSim, DataLinesReadCheckedAndWrittenBack) {
  struct Case {
    int type;
    const char* line;
    int status, count;
    double x1, x2;  // Ka and Ta, or Td and Tc, as stored
    const char* id;
  } cases[] = {
      {OLTC01_TYPE, "2 3 0.5 10 1 xx xx", 0, 1, 0.5, 10.0, "1 "},
      // The branch given the other way round; a negative gain is kept, an ID 0 is 1.
      {OLTC01_TYPE, "3 2 -0.25 5 0 xx xx", 0, 1, -0.25, 5.0, "1 "},
      {OLTC01_TYPE, "2 3 1 -2 1 xx xx", status::PARAM_DEFAULTED, 1, 1.0, 0.001, "1 "},
      {OLTC02_TYPE, "2 3 30 5 1 xx xx", 0, 1, 30.0, 5.0, "1 "},
      {OLTC02_TYPE, "2 3 -1 0.0001 1 xx xx", status::PARAM_DEFAULTED, 1, 0.001, 0.001, "1 "},
      // No such transformer: not registered, no status.
      {OLTC02_TYPE, "1 2 30 5 1 xx xx", 0, 0, 0.0, 0.0, ""},
      {OLTC02_TYPE, "2 3 30 5 2 xx xx", 0, 0, 0.0, 0.0, ""},
      {OLTC02_TYPE, "2 3 abc 5 1 xx xx", status::READ_ERROR, 0, 0.0, 0.0, ""},
      // A line that ends before its last field is refused, not completed.
      {OLTC01_TYPE, "2 3 0.5 10 1 xx", status::READ_ERROR, 0, 0.0, 0.0, ""},
      {OLTC01_TYPE, "2 3 0.5", status::READ_ERROR, 0, 0.0, 0.0, ""},
      {OLTC02_TYPE, "2 3 30 5", status::READ_ERROR, 0, 0.0, 0.0, ""},
      // Fields after a "/" keep their values: the names stay blank.
      {OLTC01_TYPE, "2 3 0.5 10 1 /", 0, 1, 0.5, 10.0, "1 "},
      {OLTC02_TYPE, "2 3 30 5 1 /", 0, 1, 30.0, 5.0, "1 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    DYN_REGISTRY_CLEAR();
    ASSERT_NO_FATAL_FAILURE(passtest::read_record(c.type, std::string(c.line) + "\n"));
    EXPECT_EQ(DYN_STATUS, c.status);
    ASSERT_EQ(ULTC_COUNT(), c.count);
    ASSERT_EQ(DIN_COUNT(), c.count);
    if (c.count == 0) continue;
    const ULTC_REC& r = ULTC(1);
    EXPECT_EQ(r.FromBus, (EXTNUM{2, 0}));
    EXPECT_EQ(r.ToBus, (EXTNUM{3, 0}));
    EXPECT_EQ(r.BranchIndex, trafo_);
    EXPECT_EQ(r.Id, FText<2>(c.id));
    EXPECT_EQ(DIN[r.DinIndex].type, c.type);
    EXPECT_EQ(DIN[r.DinIndex].states, c.type == OLTC01_TYPE ? 4 : 3);
    const double x1 = c.type == OLTC01_TYPE ? r.Ka : r.Td, x2 = c.type == OLTC01_TYPE ? r.Ta : r.Tstep;
    EXPECT_NEAR(x1, c.x1, 1e-15);
    EXPECT_NEAR(x2, c.x2, 1e-15);
    int arg = -1;
    DYN_MODEL_CALL(DYN_MODE_EDIT_FORMAT, r.DinIndex, arg);
    EXPECT_EQ(arg, c.type == OLTC01_TYPE ? 1 : 0);
    EXPECT_EQ(DYN_EDIT_NF0, 7);
    const std::string line = DYN_EDIT_LINE;
    DYN_REGISTRY_CLEAR();
    ASSERT_NO_FATAL_FAILURE(passtest::read_record(c.type, line + "\n"));
    ASSERT_EQ(ULTC_COUNT(), 1);
    const ULTC_REC& back = ULTC(1);
    // The gain is written without its sign.
    EXPECT_NEAR(c.type == OLTC01_TYPE ? back.Ka : back.Td, std::abs(c.x1), 1e-7);
    EXPECT_NEAR(c.type == OLTC01_TYPE ? back.Ta : back.Tstep, c.x2, 1e-7);
    DYN_MODEL_CALL(DYN_MODE_EDIT_FORMAT, back.DinIndex, arg);
    EXPECT_EQ(DYN_EDIT_LINE, c.x1 < 0 ? DYN_EDIT_LINE : line);
  }
  // An edited line replaces the record only when it reads whole.
  for (int type : {OLTC01_TYPE, OLTC02_TYPE}) {
    SCOPED_TRACE(type);
    DYN_REGISTRY_CLEAR();
    ASSERT_NO_FATAL_FAILURE(passtest::read_record(type, "2 3 0.5 10 1 xx xx\n"));
    ASSERT_EQ(ULTC_COUNT(), 1);
    const int din = ULTC(1).DinIndex;
    int arg = 0;
    const struct {
      const char* line;
      bool whole;
    } edits[] = {{"2 3 0.7 8 1 xx", false}, {"2 3 0.7 8", false}, {"2 3 0.7 8 1 xx xx", true}};
    for (const auto& [edit, whole] : edits) {
      SCOPED_TRACE(edit);
      DYN_STATUS = 0;
      DYN_SET_LINE(DYN_EDIT_LINE, edit);
      DYN_MODEL_CALL(DYN_MODE_EDIT_PARSE, din, arg);
      EXPECT_EQ(DYN_STATUS, whole ? 0 : status::READ_ERROR);
      const ULTC_REC& r = ULTC(1);
      EXPECT_EQ(type == OLTC01_TYPE ? r.Ka : r.Td, whole ? 0.7 : 0.5);
      EXPECT_EQ(type == OLTC01_TYPE ? r.Ta : r.Tstep, whole ? 8.0 : 10.0);
      EXPECT_EQ(r.DinIndex, din);
    }
  }
  DYN_STATUS = 0;
}

// Both models start at rest with the branch out of the network matrix and
// their injections in its place, whichever side they control; their rows
// match finite differences at the start and away from it.
TEST_F(OltcSim, StartAtRestAndJacobianMatchesDifferences) {
  for (int type : {OLTC01_TYPE, OLTC02_TYPE})
  for (const bool from_side : {false, true}) {
    SCOPED_TRACE(std::to_string(type) + (from_side ? " from side" : " to side"));
    DYN_REGISTRY_CLEAR();
    int status = 0;
    LOADIN_ALLOC(status);
    control_side(from_side);
    ASSERT_NO_FATAL_FAILURE(add_infinite_bus());
    ASSERT_NO_FATAL_FAILURE(passtest::read_record(type, "2 3 0.5 5 1 xx xx\n"));
    ASSERT_EQ(ULTC_COUNT(), 1);
    ASSERT_NO_FATAL_FAILURE(start());
    const ULTC_REC& r = ULTC(1);
    ASSERT_TRUE(IS_TRUE(r.Active));
    EXPECT_NEAR(TDS_YN()[r.First + 2], 1.0 / 1.02, 1e-15);
    // A failing tap variable is traced to its transformer.
    EXTNUM bus1, bus2;
    FText<2> id;
    int entry = 0, instance = 0, local = 0, part = 0, part_position = 0;
    DIN_VARIABLE_OWNER(r.First + 2, bus1, bus2, id, entry, instance, local, part, part_position);
    EXPECT_EQ(bus1, (EXTNUM{2, 0}));
    EXPECT_EQ(bus2, (EXTNUM{3, 0}));
    EXPECT_EQ(id, FText<2>("1 "));
    EXPECT_EQ(local, 3);
    EXPECT_LT(passtest::largest_mismatch(), 1e-9);
    EXPECT_LT(passtest::largest_residual(), 1e-9);
    ASSERT_NO_FATAL_FAILURE(passtest::expect_jacobian_matches_differences(2e-6));
    TDS_YN()[r.First + 2] += 0.03;
    TDS_YN()[r.First] += 0.05;
    if (type == OLTC01_TYPE) TDS_YN()[r.First + 3] = 0.02;
    TDS_VN()[5] -= 0.04;
    TDS_VN()[4] += 0.02;
    ASSERT_NO_FATAL_FAILURE(passtest::expect_jacobian_matches_differences(2e-6));
    // Ten seconds without an event stay where they started.
    TDS_YN()[r.First + 2] -= 0.03;
    TDS_YN()[r.First] -= 0.05;
    if (type == OLTC01_TYPE) TDS_YN()[r.First + 3] = 0.0;
    TDS_VN()[5] += 0.04;
    TDS_VN()[4] -= 0.02;
    const passtest::Run run = passtest::run(10.0);
    EXPECT_NEAR(run.t, 10.0, 1e-9);
    EXPECT_LT(run.drift, 1e-8);
    passtest::stop();
    LOADIN_FREE(status);
  }
}

// The continuous tap changer is a proportional regulator: after a load step
// at bus 3 the tap settles where t - t0 = Ka s (Vspec - |Vc|), the lead-lag
// having passed the whole error, with s = +1 for a controlled bus on the
// transformer's to side (bus 3) and -1 on its from side (bus 2): raising t
// raises the to side and, through the larger load current, lowers bus 2.
// |Vc| for each tap comes from the circuit by hand; the equation is solved
// here by bisection on t.
TEST_F(OltcSim, ContinuousTapSettlesWhereItsGainMeetsTheVoltageOfTheCircuit) {
  const double ka = 0.5, t0 = 1.0 / 1.02;
  const std::complex<double> step(0.2, -0.2);
  for (const bool from_side : {false, true}) {
    SCOPED_TRACE(from_side ? "controlled bus on the from side" : "controlled bus on the to side");
    DYN_REGISTRY_CLEAR();
    int status = 0;
    LOADIN_ALLOC(status);
    const double vc0 = control_side(from_side);
    auto vc = [&](double t, std::complex<double> s) {
      const auto [v2, v3] = circuit(t, s);
      return from_side ? v2 : v3;
    };
    ASSERT_NO_FATAL_FAILURE(add_infinite_bus());
    ASSERT_NO_FATAL_FAILURE(passtest::read_record(OLTC01_TYPE, "2 3 0.5 5 1 xx xx\n"));
    ASSERT_NO_FATAL_FAILURE(start());
    const ULTC_REC& r = ULTC(1);
    ASSERT_TRUE(IS_TRUE(r.Active));
    // The circuit with the power-flow tap and no step is the power-flow point.
    ASSERT_NEAR(vc(t0, 0.0), vc0, 1e-9);
    const double side = from_side ? -1.0 : 1.0;
    double lo = BRANCH[trafo_].TAPMIN, hi = BRANCH[trafo_].TAPMAX;
    for (int it = 0; it < 200; ++it) {
      const double mid = 0.5 * (lo + hi);
      (mid - t0 - ka * side * (vc0 - vc(mid, step)) < 0.0 ? lo : hi) = mid;
    }
    const double t_settled = 0.5 * (lo + hi);
    // The regulator has work to do, the way that brings the voltage back.
    ASSERT_GT(side * (t_settled - t0), 0.005);
    ASSERT_GT(vc(t_settled, step), vc(t0, step));
    ASSERT_GT(t_settled, BRANCH[trafo_].TAPMIN);
    ASSERT_LT(t_settled, BRANCH[trafo_].TAPMAX);
    TDS_NET_ADD_SHUNT(3, step.real(), step.imag());
    const passtest::Run run = passtest::run(60.0);
    EXPECT_NEAR(run.t, 60.0, 1e-9);
    EXPECT_NEAR(TDS_YN()[r.First + 2], t_settled, 1e-5);
    EXPECT_NEAR(BUS_VOLTAGE_MAGNITUDE(from_side ? 2 : 3), vc(t_settled, step), 1e-5);
    EXPECT_NEAR(v3(), circuit(t_settled, step).second, 1e-5);
    passtest::stop();
    LOADIN_FREE(status);
  }
}

// A load step pulls the controlled voltage below its band: the command
// rises once the voltage has stayed outside for Td, the tap then moves one
// step per Tc and stops with the voltage back inside the band, at the tap
// where the circuit by hand puts the voltage on the band's edge. A step too
// large for the tap range leaves the tap at its limit. With the controlled
// bus on the to side (bus 3) the tap rises; on the from side (bus 2) it
// falls: a lower tap lowers bus 3, its load current and the drop to bus 2.
TEST_F(OltcSim, StepsAfterItsDelayAndStopsInsideTheBand) {
  struct Case {
    bool from_side;
    double dg, db;
    bool reaches_band;
  } cases[] = {{false, 0.2, -0.2, true}, {false, 1.5, -1.5, false},
               {true, 0.1, -0.1, true},  {true, 1.5, -1.5, false}};
  const double td = 3.0, tc = 2.0, step = 0.01;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from_side ? "from side " : "to side ") + std::to_string(c.dg));
    DYN_REGISTRY_CLEAR();
    int status = 0;
    LOADIN_ALLOC(status);
    control_side(c.from_side);
    const int bc = c.from_side ? 2 : 3;
    const double side = c.from_side ? -1.0 : 1.0;
    const std::complex<double> load_step(c.dg, c.db);
    auto vc = [&](double t) {
      const auto [v2, v3] = circuit(t, load_step);
      return c.from_side ? v2 : v3;
    };
    ASSERT_NO_FATAL_FAILURE(add_infinite_bus());
    ASSERT_NO_FATAL_FAILURE(passtest::read_record(OLTC02_TYPE, "2 3 3 2 1 xx xx\n"));
    ASSERT_NO_FATAL_FAILURE(start());
    const ULTC_REC& r = ULTC(1);
    const int a = r.First + 2;
    const double a0 = TDS_YN()[a];
    const double vmin = BRANCH[trafo_].VMIN, vmax = BRANCH[trafo_].VMAX;
    const double limit = c.from_side ? BRANCH[trafo_].TAPMIN : BRANCH[trafo_].TAPMAX;
    // By hand: the step puts the voltage below the band; moving the tap
    // from a0 towards `limit` brings it back, within the range or not.
    ASSERT_LT(vc(a0), vmin);
    ASSERT_GT(vc(a0 + side * step), vc(a0));
    double t_edge = 0.0;
    if (c.reaches_band) {
      ASSERT_GT(vc(limit), vmin);
      double lo = a0, hi = limit;  // vc(lo) < vmin <= vc(hi)
      for (int it = 0; it < 200; ++it) {
        const double mid = 0.5 * (lo + hi);
        (vc(mid) < vmin ? lo : hi) = mid;
      }
      t_edge = 0.5 * (lo + hi);
      ASSERT_LT(vc(t_edge + side * step), vmax);  // one step more still inside
    } else {
      ASSERT_LT(vc(limit), vmin);
    }
    TDS_NET_ADD_SHUNT(3, c.dg, c.db);
    double t_out = -1.0, t_cmd = -1.0, h_cmd = 0.0, t_stop = -1.0, h_moving = 0.0;
    std::vector<std::pair<double, double>> moving;
    const passtest::Run run = passtest::run(60.0, [&](double t) {
      const double v = BUS_VOLTAGE_MAGNITUDE(bc);
      if (t_out < 0.0 && v < vmin) t_out = t - TDS_GET_STEP();
      if (t_cmd < 0.0 && r.Command != 0.0) {
        t_cmd = t;
        h_cmd = TDS_GET_STEP();
        EXPECT_EQ(r.Command, side);  // the tap's direction
      }
      // Steps from the command's rise to the one that stopped it, included.
      if (t_cmd > 0.0 && t_stop < 0.0) h_moving = std::max(h_moving, TDS_GET_STEP());
      if (r.Command != 0.0 && TDS_STATE_FREE_COEF(a) == 1.0) moving.emplace_back(t, TDS_YN()[a]);
      if (t_cmd > 0.0 && t_stop < 0.0 && r.Command == 0.0) t_stop = t;
    });
    EXPECT_NEAR(run.t, 60.0, 1e-9);
    // Out of the band from the first instant; the command waits Td.
    EXPECT_NEAR(t_out, 0.0, 1e-12);
    ASSERT_GT(t_cmd, 0.0);
    EXPECT_GE(t_cmd, td - 1e-9);
    EXPECT_LT(t_cmd, td + h_cmd + 1e-9);
    // One tap step per Tc, the way that raises the controlled voltage, past
    // the first few steps in which the integration takes up the new rate.
    ASSERT_GE(moving.size(), 8u);
    const auto& [t1, a1] = moving[std::max<std::size_t>(moving.size() / 3, 4)];
    const auto& [t2, a2] = moving[2 * moving.size() / 3];
    EXPECT_NEAR((a2 - a1) / (t2 - t1), side * step / tc, 1e-3 * step / tc);
    const double v = BUS_VOLTAGE_MAGNITUDE(bc);
    if (c.reaches_band) {
      ASSERT_GT(t_stop, 0.0);
      EXPECT_GE(v, vmin);
      EXPECT_LE(v, vmax);
      EXPECT_EQ(r.Command, 0.0);
      // It moved only for the time it was commanded, and no further than
      // the step that crossed the hand-worked edge of the band.
      EXPECT_NEAR(TDS_YN()[a] - a0, side * step / tc * (t_stop - t_cmd), step / tc * 0.5);
      EXPECT_GE(side * (TDS_YN()[a] - t_edge), -1e-6);
      EXPECT_LE(side * (TDS_YN()[a] - t_edge), step / tc * h_moving + 1e-6);
      EXPECT_NEAR(v, vc(TDS_YN()[a]), 1e-6);
    } else {
      EXPECT_LT(v, vmin);
      EXPECT_NEAR(TDS_YN()[a], limit, 1e-12);
      EXPECT_NEAR(v, vc(limit), 1e-6);
      EXPECT_EQ(r.Command, side);
    }
    passtest::stop();
    LOADIN_FREE(status);
  }
}

// The transformer with 0.2 pu of charging and end shunts, 0.1 + j0.05 pu
// at bus 2 and 0.02 + j0.13 pu at bus 3: the models carry its series path
// and the network keeps the shunts.
class OltcSimWithShunts : public OltcSim {
 protected:
  void SetUp() override {
    yf_ = {0.0, 0.15};
    yt_ = {0.02, 0.23};
    OltcSim::SetUp();
  }
  void TearDown() override {
    OltcSim::TearDown();
    yf_ = yt_ = {};
  }
};

// Both models start at rest and stay there for ten seconds, whichever side
// they control, and their rows match finite differences.
TEST_F(OltcSimWithShunts, StartAtRestAndJacobianMatchesDifferences) {
  for (int type : {OLTC01_TYPE, OLTC02_TYPE})
  for (const bool from_side : {false, true}) {
    SCOPED_TRACE(std::to_string(type) + (from_side ? " from side" : " to side"));
    DYN_REGISTRY_CLEAR();
    int status = 0;
    LOADIN_ALLOC(status);
    control_side(from_side);
    ASSERT_NO_FATAL_FAILURE(add_infinite_bus());
    ASSERT_NO_FATAL_FAILURE(passtest::read_record(type, "2 3 0.5 5 1 xx xx\n"));
    ASSERT_NO_FATAL_FAILURE(start());
    const ULTC_REC& r = ULTC(1);
    ASSERT_TRUE(IS_TRUE(r.Active));
    EXPECT_LT(passtest::largest_mismatch(), 1e-9);
    EXPECT_LT(passtest::largest_residual(), 1e-9);
    ASSERT_NO_FATAL_FAILURE(passtest::expect_jacobian_matches_differences(2e-6));
    const passtest::Run run = passtest::run(10.0);
    EXPECT_NEAR(run.t, 10.0, 1e-9);
    EXPECT_LT(run.drift, 1e-8);
    passtest::stop();
    LOADIN_FREE(status);
  }
}

// After a load step the continuous model settles where its gain meets the
// voltage of the circuit by hand, the shunts included (as for the plain
// transformer above).
TEST_F(OltcSimWithShunts, ContinuousTapSettlesWhereItsGainMeetsTheVoltageOfTheCircuit) {
  const double ka = 0.5, t0 = 1.0 / 1.02;
  const std::complex<double> step(0.2, -0.2);
  DYN_REGISTRY_CLEAR();
  int status = 0;
  LOADIN_ALLOC(status);
  const double vc0 = control_side(false);
  ASSERT_NO_FATAL_FAILURE(add_infinite_bus());
  ASSERT_NO_FATAL_FAILURE(passtest::read_record(OLTC01_TYPE, "2 3 0.5 5 1 xx xx\n"));
  ASSERT_NO_FATAL_FAILURE(start());
  const ULTC_REC& r = ULTC(1);
  ASSERT_TRUE(IS_TRUE(r.Active));
  // The circuit with the power-flow tap and no step is the power-flow point.
  ASSERT_NEAR(circuit(t0, 0.0).second, vc0, 1e-9);
  ASSERT_NEAR(circuit(t0, 0.0).first, BUS[2].UM, 1e-9);
  double lo = BRANCH[trafo_].TAPMIN, hi = BRANCH[trafo_].TAPMAX;
  for (int it = 0; it < 200; ++it) {
    const double mid = 0.5 * (lo + hi);
    (mid - t0 - ka * (vc0 - circuit(mid, step).second) < 0.0 ? lo : hi) = mid;
  }
  const double t_settled = 0.5 * (lo + hi);
  ASSERT_GT(t_settled - t0, 0.005);
  TDS_NET_ADD_SHUNT(3, step.real(), step.imag());
  const passtest::Run run = passtest::run(60.0);
  EXPECT_NEAR(run.t, 60.0, 1e-9);
  EXPECT_NEAR(TDS_YN()[r.First + 2], t_settled, 1e-5);
  EXPECT_NEAR(v3(), circuit(t_settled, step).second, 1e-5);
  EXPECT_NEAR(BUS_VOLTAGE_MAGNITUDE(2), circuit(t_settled, step).first, 1e-5);
  passtest::stop();
  LOADIN_FREE(status);
}

}  // namespace
}  // namespace kelvora
