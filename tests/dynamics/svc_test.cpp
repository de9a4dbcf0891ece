// Static var compensator SVC01 and its table: data lines read, checked and
// written back; the compensator starts at rest at the power-flow point; its
// Jacobian rows match finite differences; after a load step its susceptance
// settles where the regulator's gain puts it, inside its limits; its becoming
// held at a limit or free again asks for a new factorisation; bus edits
// move, copy and remove its records.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "../network/bus_fixture.h"
#include "../steady/pf_case_fixture.h"
#include "pass_run.h"
#include "rk4_curve.h"
#include "core/status.h"
#include "dynamics/models/compensator/compensator.h"
#include "dynamics/models/compensator/svc.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/registry/inject_shunt.h"
#include "network/shunt/shunt.h"
#include "platform/ui/ui.h"

namespace kelvora {
namespace {

using cplx = std::complex<double>;

// A stiff source at bus 1 feeding bus 2 through a reactance; bus 2 carries a
// load and a continuously controlled shunt device (limits -0.5 and 1.0 pu),
// bus 3 a load only.
class SvcSim : public ::testing::Test {
 protected:
  static constexpr double kX = 0.2;
  void SetUp() override {
    suppress_ = MSG_SUPPRESS_FLAG.load();
    detail_ = MSG_DETAIL_FLAG.load();
    MSG_SUPPRESS_FLAG = L_TRUE;
    pftest::new_case();
    pftest::add_bus(1, 3, 1.0, 0.0);
    pftest::add_bus(2, 0);
    pftest::add_bus(3, 0);
    pftest::add_gen(1, 1.0, 0.2, -5.0, 5.0, 10.0);
    pftest::add_load(2, 0.8, 0.4);
    pftest::add_load(3, 0.1, 0.05);
    pftest::add_branch(1, 2, 0.0, kX, 0.0);
    pftest::add_branch(2, 3, 0.0, 0.05, 0.0);
    ASSERT_NO_FATAL_FAILURE(pftest::finish());
    SHUNT_RECORD_DEFAULT(SHUNT_TEMP);
    SHUNT_TEMP.SHTBUS = EXTNUM{2, 0};
    SHUNT_TEMP.MODE = 2;
    SHUNT_TEMP.BO = 0.3;
    SHUNT_TEMP.NB[0] = 1;
    SHUNT_TEMP.B[0] = -0.5;
    SHUNT_TEMP.NB[1] = 4;
    SHUNT_TEMP.B[1] = 0.25;
    int status = 0;
    SHUNT_ADD_FROM_TEMP(status);
    ASSERT_EQ(status, 0);
    const int d = SHUNT_INDEX_AT_BUS(EXTNUM{2, 0});
    ASSERT_GT(d, 0);
    SHUNT[d].MODE = 2;
    SHUNT[d].BO = 0.3;
    SHUNT[d].BMAX = 1.0;
    SHUNT[d].BMIN = -0.5;
    BUS[2].BSHT = 0.3;
    PRM_MISMATCH_TOL = 1e-11;
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(PF_RESULT_CODE, 0);
    // The power flow sets the device to hold its voltage; the simulation
    // starts from the device's setting.
    bsh_ = BUS[2].BSHT;
    ASSERT_NE(bsh_, 0.0);
    ASSERT_GT(bsh_, -0.5);
    ASSERT_LT(bsh_, 1.0);
    SHUNT[d].BO = bsh_;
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
  static void read_svc(const std::string& lines) {
    ASSERT_NO_FATAL_FAILURE(passtest::read_record(SVC01_TYPE, lines));
  }
  static void add_infinite_bus() { passtest::add_infinite_bus(); }
  static void start() {
    ASSERT_NO_FATAL_FAILURE(passtest::start(DIN_COUNT_STATES(), [] { DYN_GEN_TO_SHUNT(); }));
  }
  static inline double bsh_ = 0.0;
  static cplx pf_voltage(int k) { return std::polar(BUS[k].UM, BUS[k].UA); }
  static cplx voltage(int k) { return {TDS_VN()[2 * k - 1], TDS_VN()[2 * k]}; }

 private:
  LOGICAL suppress_ = L_FALSE, detail_ = L_FALSE;
};

// What a data line gives, on the 100 MVA system base; every line written
// back reads to the same record and writes the same lines again.
TEST_F(SvcSim, DataLinesReadCheckedAndWrittenBack) {
  SYSTEM_MVA_BASE = 100.0;
  struct Case {
    const char* lines;
    int status;
    double ka, ta, bmin, bmax, base, fq;  // Ka as entered
    int n, id;
  } cases[] = {
      // Ka on the system base: Ka N Base / SBASE.
      {"2 2 1 1 xx xx 100\n 50 0.05 -50 100 200\n", 0, 50.0, 0.05, -0.5, 1.0, 200.0, 1.0, 1, 1},
      {"2 0 2 3 xx xx 50\n 20 0.1 -30 60 50\n", 0, 20.0, 0.1, -0.3, 0.6, 50.0, 0.5, 2, 3},
      // Base 0 is the system base; Fq not above 0 is all of it.
      {"2 2 1 1 xx xx 0\n 40 0.2 -10 10 0\n", 0, 40.0, 0.2, -0.1, 0.1, 100.0, 1.0, 1, 1},
      {"2 2 1 1 xx xx -5\n 40 0.2 -10 10 -1\n", 0, 40.0, 0.2, -0.1, 0.1, 100.0, 1.0, 1, 1},
      // Ka not above 0 becomes 1; a negative Ta the default; crossed limits kept.
      {"2 2 1 1 xx xx 100\n -3 -1 20 -20 100\n", status::PARAM_DEFAULTED, 1.0, 0.001, 0.2, -0.2, 100.0, 1.0, 1, 1},
      // A bus number that names no bus is resolved by the name.
      {"77 0 1 1 BUS-2 xx 100\n 10 0.1 -1 1 100\n", 0, 10.0, 0.1, -0.01, 0.01, 100.0, 1.0, 1, 1},
  };
  BUS[2].NAME = "BUS-2";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    DYN_REGISTRY_CLEAR();
    ASSERT_NO_FATAL_FAILURE(read_svc(c.lines));
    EXPECT_EQ(DYN_STATUS, c.status);
    ASSERT_EQ(SVC_COUNT(), 1);
    const CE_REC& r = CE[1];
    EXPECT_NEAR(r.Ka, c.ka * c.n * c.base / 100.0, 1e-12);
    EXPECT_NEAR(r.Ta, c.ta, 1e-15);
    EXPECT_NEAR(r.Bmin, c.bmin, 1e-15);
    EXPECT_NEAR(r.Bmax, c.bmax, 1e-15);
    EXPECT_NEAR(r.Base, c.base, 1e-15);
    EXPECT_NEAR(r.Fq, c.fq, 1e-15);
    EXPECT_EQ(r.N, c.n);
    EXPECT_EQ(r.id, c.id);
    EXPECT_EQ(r.bus, (EXTNUM{2, 0}));
    EXPECT_EQ(DIN[r.din].category, DYN_CAT_SVC);
    EXPECT_EQ(DIN[r.din].type, SVC01_TYPE);
    EXPECT_EQ(DIN[r.din].states, 3);
    // Write, read back, write again: the same lines, the same record to 7 decimals.
    int arg = 0;
    DYN_MODEL_CALL(DYN_MODE_EDIT_FORMAT, r.din, arg);
    const std::string a1 = DYN_EDIT_LINE, b1 = DBF1[1];
    EXPECT_NE(a1.find(" xx"), std::string::npos);
    const CE_REC before = r;
    DYN_REGISTRY_CLEAR();
    ASSERT_NO_FATAL_FAILURE(read_svc(a1 + "\n" + b1 + "\n"));
    ASSERT_EQ(SVC_COUNT(), 1);
    for (auto [x, y] : {std::pair{before.Ka, CE[1].Ka}, {before.Ta, CE[1].Ta}, {before.Bmin, CE[1].Bmin},
                        {before.Bmax, CE[1].Bmax}, {before.Base, CE[1].Base}, {before.Fq, CE[1].Fq}})
      EXPECT_NEAR(x, y, 1e-7);
    DYN_MODEL_CALL(DYN_MODE_EDIT_FORMAT, CE[1].din, arg);
    EXPECT_EQ(DYN_EDIT_LINE, a1);
    EXPECT_EQ(DBF1[1], b1);
  }
}

TEST_F(SvcSim, UnreadableLineMissingBusAndEditor) {
  struct Case {
    const char* lines;
    int status, count;
    const char* message = nullptr;
  } cases[] = {
      {"2 2 1 1 xx xx 100\n abc 0.05 -50 100 200\n", status::READ_ERROR, 0,
       "Error(SVC01   ): Incorrect parameters for "},
      {"2 2 x 1 xx xx 100\n 1 1 1 1 1\n", status::READ_ERROR, 0, "Error(SVC01   ): Incorrect parameters for "},
      {"2 2 1 1 xx xx 100\n", status::READ_ERROR, 0},
      // A line that ends before its last value is refused, not completed.
      {"2 2 1 1 xx xx\n 1 1 1 1 1\n", status::READ_ERROR, 0, "Error(SVC01   ): End of File. Data for "},
      {"2 2 1 1 xx xx 100\n 1 1 -1 1\n", status::READ_ERROR, 0, "Error(SVC01   ): End of File. Data for "},
      // Values after a "/" keep theirs (Base 0: the system base).
      {"2 2 1 1 xx xx 100\n 1 1 -1 1 /\n", 0, 1},
      // A bus that does not exist: warning, nothing appended, no status.
      {"99 0 1 1 xx xx 100\n 1 1 -1 1 100\n", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    DYN_REGISTRY_CLEAR();
    ui::MSGWIN_CLEAR();
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    ASSERT_NO_FATAL_FAILURE(read_svc(c.lines));
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    EXPECT_EQ(DYN_STATUS, c.status);
    EXPECT_EQ(SVC_COUNT(), c.count);
    EXPECT_EQ(DIN_COUNT(), c.count);
    if (c.message != nullptr) EXPECT_EQ(bustest::count_messages(c.message), 1);
  }
  // An edited line replaces the record; the instance keeps its entry.
  DYN_REGISTRY_CLEAR();
  ASSERT_NO_FATAL_FAILURE(read_svc("2 2 1 1 xx xx 100\n 50 0.05 -50 100 100\n"));
  const int din = CE[1].din;
  DYN_SET_LINE(DYN_EDIT_LINE, "2 2 2 1 xx xx 40");
  DYN_SET_LINE(DBF1[1], " 10 0.5 -20 20 50");
  int arg = 0;
  DYN_MODEL_CALL(DYN_MODE_EDIT_PARSE, din, arg);
  EXPECT_EQ(CE[1].din, din);
  EXPECT_NEAR(CE[1].Ka, 10.0 * 2 * 50 / SYSTEM_MVA_BASE, 1e-12);
  EXPECT_NEAR(CE[1].Fq, 0.4, 1e-15);
  // An edited line that ends early is refused and changes nothing.
  for (const char* par : {" 30 0.5 -20 20", " 30"}) {
    SCOPED_TRACE(par);
    DYN_STATUS = 0;
    DYN_SET_LINE(DBF1[1], par);
    DYN_MODEL_CALL(DYN_MODE_EDIT_PARSE, din, arg);
    EXPECT_EQ(DYN_STATUS, status::READ_ERROR);
    EXPECT_NEAR(CE[1].Ka, 10.0 * 2 * 50 / SYSTEM_MVA_BASE, 1e-12);
    EXPECT_NEAR(CE[1].Base, 50.0, 1e-15);
  }
  DYN_STATUS = 0;
  DYN_MODEL_CALL(DYN_MODE_EDIT_FORMAT, din, arg);
  EXPECT_EQ(DYN_EDIT_NF0, 7);
  EXPECT_EQ(DYN_EDIT_NF1, 5);
  EXPECT_EQ(TITL0[7].view().substr(0, 5), "Fq(%)");
  EXPECT_EQ(TITL1[3].view().substr(0, 8), "Bmin MVA");
}

TEST_F(SvcSim, StartsAtRestAndJacobianMatchesDifferences) {
  ASSERT_NO_FATAL_FAILURE(add_infinite_bus());
  // Two compensators sharing the device's susceptance 60/40.
  for (double fq : {60.0, 40.0}) {
    SCOPED_TRACE(fq);
    const int before = SVC_COUNT();
    ASSERT_NO_FATAL_FAILURE(read_svc("2 2 1 " + std::to_string(before + 1) + " xx xx " + std::to_string(fq) +
                                     "\n 20 0.1 -50 100 100\n"));
  }
  ASSERT_EQ(SVC_COUNT(), 2);
  ASSERT_NO_FATAL_FAILURE(start());
  const double v = BUS[2].UM;
  for (int i = 1; i <= 2; ++i) {
    const CE_REC& r = CE[i];
    ASSERT_TRUE(IS_TRUE(r.active));
    const double b0 = bsh_ * r.Fq;
    EXPECT_NEAR(TDS_YN()[r.first], b0, 1e-15);
    EXPECT_NEAR(r.Vref, b0 / r.Ka + v, 1e-12);
  }
  // The shunt is carried by the compensators: the network sees no fixed
  // shunt at bus 2, yet the power-flow point holds.
  EXPECT_LT(passtest::largest_mismatch(), 1e-9);
  EXPECT_LT(passtest::largest_residual(), 1e-12);
  // Together they inject what the device gave in the power flow.
  const int p = CE[1].first;
  EXPECT_NEAR(std::norm(voltage(2)) * (TDS_YN()[p] + TDS_YN()[CE[2].first]), v * v * bsh_, 1e-12);
  ASSERT_NO_FATAL_FAILURE(passtest::expect_jacobian_matches_differences(2e-6));
  TDS_YN()[p] += 0.05;
  TDS_YN()[p + 1] -= 0.02;
  TDS_VN()[3] += 0.03;
  TDS_VN()[4] -= 0.02;
  ASSERT_NO_FATAL_FAILURE(passtest::expect_jacobian_matches_differences(2e-6));
}

// At a bus without a continuously controlled shunt device the compensator
// starts from its share of the bus's reactive generation, with the bus's
// reactive limits as its own; the rest of the generation becomes a fixed
// shunt, and the power-flow point still holds.
TEST_F(SvcSim, StartsFromReactiveGenerationWithoutAControlledShunt) {
  pftest::new_case();
  pftest::add_bus(1, 3, 1.0, 0.0);
  pftest::add_bus(2, 2, 1.01, 0.0);
  pftest::add_gen(1, 1.0, 0.2, -5.0, 5.0, 10.0);
  pftest::add_gen(2, 0.4, 0.3, -0.6, 0.8, 10.0);
  pftest::add_load(2, 1.2, 0.5);
  pftest::add_branch(1, 2, 0.01, 0.1, 0.0);
  ASSERT_NO_FATAL_FAILURE(pftest::finish());
  PRM_MISMATCH_TOL = 1e-11;
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(PF_RESULT_CODE, 0);
  DYN_REGISTRY_CLEAR();
  LOADIN_ALLOC(status);
  const double qg = GEN[2].QG, v = BUS[2].UM;
  ASSERT_GT(std::abs(qg), 0.01);
  ASSERT_NO_FATAL_FAILURE(add_infinite_bus());
  ASSERT_NO_FATAL_FAILURE(read_svc("2 2 1 1 xx xx 70\n 20 0.1 -50 100 100\n"));
  ASSERT_NO_FATAL_FAILURE(start());
  const CE_REC& r = CE[1];
  ASSERT_TRUE(IS_TRUE(r.active));
  EXPECT_NEAR(TDS_YN()[r.first], 0.7 * qg / (v * v), 1e-12);
  EXPECT_EQ(TDS.Y[r.first].upper, 0.8);
  EXPECT_EQ(TDS.Y[r.first].lower, -0.6);
  EXPECT_LT(passtest::largest_mismatch(), 1e-9);
  EXPECT_LT(passtest::largest_residual(), 1e-12);
}

// After a load step at bus 2 the susceptance settles at B = Ka (Vref - V),
// V the voltage that B and the stiff source give; with a small gain range the
// upper limit holds it. The expected point comes from a scalar solve of the
// two-bus network in closed form.
TEST_F(SvcSim, LoadStepSettlesOnTheRegulatorSlopeWithinLimits) {
  struct Case {
    double ka_entered, dg, db;
    bool at_limit;
  } cases[] = {{20.0, 0.2, -0.3, false}, {5.0, -0.1, 0.2, false}, {200.0, 0.3, -1.5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ka_entered);
    DYN_REGISTRY_CLEAR();
    int status = 0;
    LOADIN_ALLOC(status);
    ASSERT_NO_FATAL_FAILURE(add_infinite_bus());
    ASSERT_NO_FATAL_FAILURE(
        read_svc("2 2 1 1 xx xx 100\n " + std::to_string(c.ka_entered) + " 0.1 -50 100 100\n"));
    ASSERT_NO_FATAL_FAILURE(start());
    const CE_REC& r = CE[1];
    // Source behind its (floor) reactance, from the power-flow point.
    const double xs = BINF[1].X;
    const cplx v1 = pf_voltage(1);
    const cplx i1 = std::conj(cplx(GEN[1].PG, GEN[1].QG) / v1);
    const cplx e = v1 + cplx(0.0, xs) * i1;
    // Load admittances of buses 2 and 3 from the power-flow point, plus the step.
    const cplx y2 = cplx(0.8, -0.4) / (BUS[2].UM * BUS[2].UM) + cplx(c.dg, c.db);
    const cplx y4 = cplx(0.1, -0.05) / (BUS[3].UM * BUS[3].UM);
    const cplx ys = 1.0 / cplx(0.0, kX + xs), y24 = 1.0 / cplx(0.0, 0.05);
    // Bus 3 hangs on bus 2: its load and link fold into one admittance.
    const cplx y4eq = y24 * y4 / (y24 + y4);
    auto v2_of = [&](double b) { return std::abs(e * ys / (ys + y2 + y4eq + cplx(0.0, b))); };
    // B = Ka (Vref - V(B)), the left side rising and the right falling in B.
    double lo = -0.5, hi = 1.0;
    for (int it = 0; it < 200; ++it) {
      const double mid = 0.5 * (lo + hi);
      (mid - r.Ka * (r.Vref - v2_of(mid)) < 0.0 ? lo : hi) = mid;
    }
    const double expected = 0.5 * (lo + hi);
    TDS_NET_ADD_SHUNT(2, c.dg, c.db);
    const passtest::Run run = passtest::run(3.0);
    EXPECT_NEAR(run.t, 3.0, 1e-9);
    const double b = TDS_YN()[r.first];
    EXPECT_NEAR(b, expected, 1e-5);
    EXPECT_NEAR(std::abs(voltage(2)), v2_of(b), 1e-6);
    EXPECT_GE(b, -0.5 - 1e-12);
    EXPECT_LE(b, 1.0 + 1e-12);
    if (c.at_limit) {
      EXPECT_NEAR(b, 1.0, 1e-12);
      EXPECT_EQ(TDS_STATE_FREE_COEF(r.first), 0.0);
    } else {
      EXPECT_NEAR(b, r.Ka * (r.Vref - std::abs(voltage(2))), 1e-5);
    }
    passtest::stop();
    LOADIN_FREE(status);
  }
}

// The same step followed over time: with the network algebraic the
// susceptance obeys the scalar equation Ta dB/dt = Ka (Vref - V(B)) - B, V(B)
// the bus voltage of the circuit worked out above, integrated separately.
// Two units of 25 MVA halve the gain entered on the 100-MVA system base.
TEST_F(SvcSim, LoadStepFollowsTheRegulatorLagOverTime) {
  ASSERT_NO_FATAL_FAILURE(add_infinite_bus());
  ASSERT_NO_FATAL_FAILURE(read_svc("2 2 2 1 xx xx 100\n 40 0.15 -50 100 25\n"));
  ASSERT_NO_FATAL_FAILURE(start());
  const CE_REC& r = CE[1];
  const double ka = 40.0 * 2.0 * 25.0 / 100.0, ta = 0.15, dg = 0.2, db = -0.3;
  const double xs = BINF[1].X;
  const cplx v1 = pf_voltage(1);
  const cplx e = v1 + cplx(0.0, xs) * std::conj(cplx(GEN[1].PG, GEN[1].QG) / v1);
  const cplx y2 = cplx(0.8, -0.4) / (BUS[2].UM * BUS[2].UM) + cplx(dg, db);
  const cplx y4 = cplx(0.1, -0.05) / (BUS[3].UM * BUS[3].UM);
  const cplx ys = 1.0 / cplx(0.0, kX + xs), y24 = 1.0 / cplx(0.0, 0.05);
  const cplx y4eq = y24 * y4 / (y24 + y4);
  auto v2_of = [&](double b) { return std::abs(e * ys / (ys + y2 + y4eq + cplx(0.0, b))); };
  // The reference the device starts from: B0 = Ka (Vref - V0).
  const double b0 = TDS_YN()[r.first], vref = b0 / ka + BUS[2].UM;
  EXPECT_NEAR(b0, bsh_, 1e-12);
  EXPECT_NEAR(r.Vref, vref, 1e-9);
  const rk4test::Curve ref([&](const rk4test::State& y) { return rk4test::State{(ka * (vref - v2_of(y[0])) - y[0]) / ta}; },
                           {b0}, 2.0, 1e-4, {{0, -0.5, 1.0}});
  TDS_NET_ADD_SHUNT(2, dg, db);
  TDS_INTEG.hmax = 0.005;
  double worst = 0.0, moved = 0.0;
  const passtest::Run run = passtest::run(2.0, [&](double t) {
    const double want = ref.at(t, [](const rk4test::State& y) { return y[0]; });
    moved = std::max(moved, std::abs(want - b0));
    worst = std::max(worst, std::abs(TDS_YN()[r.first] - want));
  });
  EXPECT_NEAR(run.t, 2.0, 1e-9);
  EXPECT_GT(moved, 0.05);
  EXPECT_LT(worst, 2e-3 * moved);
}

// Each time B becomes held at a bound or free again its row of the
// iteration matrix changes (-1 and the voltage entries, or zeros), so the
// residual pass of that iteration asks for a new factorisation; a pass in
// which B stays as it was asks for none. The device's limits are 1.0 and
// -0.5 pu; Ka = 20 x 1 x 100 / 100. The bus voltage is set so that the
// regulator's drive Ka (Vref - V) - B has the sign each case needs.
TEST_F(SvcSim, HoldingOrFreeingTheSusceptanceAsksForRefactorisation) {
  ASSERT_NO_FATAL_FAILURE(add_infinite_bus());
  ASSERT_NO_FATAL_FAILURE(read_svc("2 2 1 1 xx xx 100\n 20 0.1 -50 100 100\n"));
  ASSERT_NO_FATAL_FAILURE(start());
  const CE_REC& r = CE[1];
  const int p = r.first;
  ASSERT_EQ(r.Ka, 20.0);
  ASSERT_EQ(TDS_STATE_FREE_COEF(p), 1.0);
  const double v0 = std::abs(voltage(2)), b0 = TDS_YN()[p];
  struct Case {
    const char* what;
    double b, v;  // susceptance and bus-voltage magnitude before the pass
    double coef;  // free coefficient after it
    int refactor;
  } cases[] = {
      {"at rest, free", b0, v0, 1.0, 0},
      {"driven onto Bmax: held", 1.0, r.Vref - 1.0 / 20.0 - 0.01, 0.0, -1},
      {"still pushed outward: stays held", 1.0, r.Vref - 1.0 / 20.0 - 0.02, 0.0, 0},
      {"drive turns inward: free", 1.0, r.Vref - 1.0 / 20.0 + 0.01, 1.0, -1},
      {"inside the band: stays free", 0.5, r.Vref - 0.5 / 20.0 + 0.01, 1.0, 0},
      {"driven onto Bmin: held", -0.5, r.Vref + 0.5 / 20.0 + 0.01, 0.0, -1},
      {"freed upward from Bmin", -0.5, r.Vref + 0.5 / 20.0 - 0.01, 1.0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDS_YN()[p] = c.b;
    const double scale = c.v / std::abs(voltage(2));
    TDS_VN()[3] *= scale;
    TDS_VN()[4] *= scale;
    // A factorisation has just been made: nothing asks for another yet.
    TDS_NET_CHANGED_FLAG = false;
    for (int k = 1; k <= TDS.nb; ++k) TDS.HR[k] = TDS.HI[k] = 0.0;
    int refactor = 0, event = 0, status = 0;
    DYN_DERIV_PASS(refactor, event, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(TDS_STATE_FREE_COEF(p), c.coef);
    EXPECT_EQ(refactor, c.refactor);
    EXPECT_EQ(TDS_NET_CHANGED_FLAG, c.refactor != 0);
    if (c.coef == 0.0) EXPECT_EQ(TDS.F[p], 0.0);
  }
}

// Bus edits: renumbering, removal and copying act on the first record of a
// bus; split sections with a shunt device get a replica once.
TEST_F(SvcSim, BusEditsMoveCopyAndRemoveRecords) {
  // Three records: two at bus 2 (control bus 2 and 3), one at bus 3.
  ASSERT_NO_FATAL_FAILURE(read_svc("2 2 1 1 xx xx 100\n 10 0.1 -1 1 100\n"));
  ASSERT_NO_FATAL_FAILURE(read_svc("2 3 1 2 xx xx 100\n 11 0.1 -1 1 100\n"));
  ASSERT_NO_FATAL_FAILURE(read_svc("3 2 1 1 xx xx 100\n 12 0.1 -1 1 100\n"));
  ASSERT_EQ(SVC_COUNT(), 3);

  SVC_RENUMBER_BUS(EXTNUM{2, 0}, EXTNUM{1, 0});
  EXPECT_EQ(CE[1].bus, (EXTNUM{1, 0}));
  EXPECT_EQ(CE[1].ctrl_bus, (EXTNUM{1, 0}));
  EXPECT_EQ(CE[2].bus, (EXTNUM{2, 0}));
  EXPECT_EQ(CE[3].ctrl_bus, (EXTNUM{2, 0}));
  SVC_RENUMBER_BUS(EXTNUM{1, 0}, EXTNUM{2, 0});

  // Copy: the first record of bus 2 appears at bus 3, its own control bus following.
  SVC_COPY_TO_BUS(EXTNUM{2, 0}, EXTNUM{3, 0});
  ASSERT_EQ(SVC_COUNT(), 4);
  EXPECT_EQ(CE[4].bus, (EXTNUM{3, 0}));
  EXPECT_EQ(CE[4].ctrl_bus, (EXTNUM{3, 0}));
  EXPECT_NEAR(CE[4].Ka, CE[1].Ka, 0.0);
  EXPECT_EQ(DIN[CE[4].din].instance, 4);
  SVC_COPY_TO_BUS(EXTNUM{99, 0}, EXTNUM{3, 0});
  EXPECT_EQ(SVC_COUNT(), 4);

  // Removing the first of bus 2 moves the others down with their entries.
  SVC_REMOVE_AT_BUS(EXTNUM{2, 0});
  ASSERT_EQ(SVC_COUNT(), 3);
  ASSERT_EQ(DIN_COUNT(), 3);
  EXPECT_NEAR(CE[1].Ka, 11.0, 1e-12);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(DIN[CE[i].din].instance, i) << i;
    EXPECT_EQ(DIN[CE[i].din].bus1, CE[i].bus) << i;
  }
  SVC_REMOVE_AT_BUS(EXTNUM{99, 0});
  EXPECT_EQ(SVC_COUNT(), 3);

  // Split bus: section 2.1 with a shunt device gets one replica, even when
  // the pass runs twice.
  DYN_REGISTRY_CLEAR();
  ASSERT_NO_FATAL_FAILURE(read_svc("2 2 1 1 xx xx 100\n 10 0.1 -1 1 100\n"));
  pftest::add_bus(4, 0);
  const int k = BUS_FIND_INDEX(EXTNUM{4, 0});
  NE2NI_CLEAR();
  BUS[k].NUM = EXTNUM{2, 1};
  NE2NI_REBUILD();
  ASSERT_EQ(BUS_FIND_INDEX(EXTNUM{2, 1}), k);
  SVC_LINK_AFTER_READ();
  EXPECT_EQ(SVC_COUNT(), 1);  // no shunt device on the section yet
  SHUNT_RECORD_DEFAULT(SHUNT_TEMP);
  SHUNT_TEMP.SHTBUS = EXTNUM{2, 1};
  SHUNT_TEMP.NB[0] = 1;
  SHUNT_TEMP.B[0] = 0.1;
  int st = 0;
  SHUNT_ADD_FROM_TEMP(st);
  ASSERT_EQ(st, 0);
  for (int pass = 0; pass < 2; ++pass) {
    SVC_LINK_AFTER_READ();
    ASSERT_EQ(SVC_COUNT(), 2);
    EXPECT_EQ(CE[2].bus, (EXTNUM{2, 1}));
    EXPECT_EQ(CE[2].ctrl_bus, (EXTNUM{2, 1}));
  }
}

// A file that ends inside a record: the identification line is parsed
// first, so a missing parameter line is reported under the bus just read,
// not the one an earlier record left; an identification line that does not
// read is reported under the bus the work record holds.
TEST_F(SvcSim, AFileEndingInsideARecordNamesTheBusJustRead) {
  const std::string earlier = "2 2 1 1 xx xx 100\n 50 0.05 -50 100 100\n";
  struct Case {
    const char* what;
    bool after;  // the earlier record (bus 2) read first
    std::string lines;
    std::vector<std::string> messages;
  } cases[] = {
      {"identification line alone at the end", false, "2 2 1 1 xx xx 100\n",
       {"Error(SVC01   ): End of File. Data for      2   could not be read."}},
      {"after a record at another bus", true, "3 3 1 1 xx xx 100\n",
       {"Error(SVC01   ): End of File. Data for      3   could not be read."}},
      {"nothing after the keyword", true, "", {"Error(SVC01   ): End of File. Data for      2   could not be read."}},
      {"unreadable identification line at the end", true, "3 3 x 1 xx xx 100\n",
       {"Error(SVC01   ): Incorrect parameters for      2   . Check Format."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DYN_REGISTRY_CLEAR();
    int count = 0;
    if (c.after) {
      ASSERT_NO_FATAL_FAILURE(read_svc(earlier));
      ASSERT_EQ(DYN_STATUS, 0);
      count = 1;
    }
    ASSERT_EQ(SVC_COUNT(), count);
    ui::MSGWIN_CLEAR();
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    ASSERT_NO_FATAL_FAILURE(read_svc(c.lines));
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    EXPECT_EQ(DYN_STATUS, status::READ_ERROR);
    EXPECT_EQ(SVC_COUNT(), count);
    EXPECT_EQ(bustest::messages(), c.messages);
  }
}

}  // namespace
}  // namespace kelvora
