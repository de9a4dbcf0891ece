// Bus loads, induction motors and infinite buses in a simulation started
// from a solved power flow: the initial point is the power-flow solution,
// each load law and the motor's slip-torque curve match closed forms, the
// Jacobian rows and the load derivative blocks match finite differences,
// load events act as stated, repeated runs leave the case's loads alone, and
// a run without events stays where it started.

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
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/motors/im01.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/inject_shunt.h"
#include "dynamics/events/run_events.h"
#include "dynamics/run/tdsrun.h"

namespace kelvora {
namespace {

using cplx = std::complex<double>;

// Four buses: the swing bus 1, a voltage-dependent load at 2, a load with
// fixed injected parts and extra susceptance at 3, and a load at 4 in area 2
// (where a motor may sit); one transformer.
class LoadSim : public ::testing::Test {
 protected:
  void SetUp() override {
    suppress_ = MSG_SUPPRESS_FLAG.load();
    detail_ = MSG_DETAIL_FLAG.load();
    pftest::new_case();
    pftest::add_bus(1, 3, 1.02, 0.0);
    pftest::add_bus(2, 0);
    pftest::add_bus(3, 0);
    pftest::add_bus(4, 0, 1.0, 0.0, 2);
    pftest::add_gen(1, 1.5, 0.5, -5.0, 5.0, 10.0);
    pftest::add_load(2, 0.6, 0.25, 0.3, 0.2, 0.1, 0.5);
    pftest::add_load(3, 0.8, 0.3);
    pftest::add_load(4, 0.5, 0.2);
    LOAD[3].PEQ = 0.1;
    LOAD[3].QEQ = 0.05;
    LOAD[3].BEQ = 0.03;
    pftest::add_branch(1, 2, 0.01, 0.08, 0.02);
    pftest::add_branch(2, 3, 0.02, 0.1, 0.03);
    pftest::add_branch(1, 3, 0.015, 0.09, 0.02, 0.98);
    pftest::add_branch(3, 4, 0.01, 0.05, 0.0);
    ASSERT_NO_FATAL_FAILURE(pftest::finish());
    PRM_MISMATCH_TOL = 1e-11;
    int status = 0;
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(PF_RESULT_CODE, 0);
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
  static void record(const std::string& line) {
    DYN_SET_LINE(DYN_EDIT_LINE, line);
    int st = 0, sel = 0;
    double x = 0.0;
    LOADM_MODEL(DYN_MODE_READ, st, sel, x, x, x);
    ASSERT_EQ(st, 0) << line;
  }
  // Motor at bus 4 taking fp percent of its load, on a 50 MVA base.
  static void add_motor(double fp) {
    IMOTOR_SET_COUNT_ZERO();
    IMOTOR_TEMP = IMOTOR_REC{};
    IMOTOR_TEMP.bus = EXTNUM{4, 0};
    IMOTOR_TEMP.id = 1;
    IMOTOR_REGISTER(5);
    ASSERT_EQ(IMOTOR_COUNT(), 1);
    DYN_SET_LINE(DYN_EDIT_LINE, "  4  1  xx  " + std::to_string(fp));
    DYN_SET_LINE(DBF1[1], "  0.013 3.867 0.23 1.17 1.5 2.0 50.0");
    int arg = 0;
    DYN_MODEL_CALL(DYN_MODE_EDIT_PARSE, IMOTOR[1].din, arg);
  }
  // Infinite bus at bus 1 taking all of its generation, X 0.02 on the system base.
  static void add_infinite_bus() { passtest::add_infinite_bus("  0.02 0"); }
  static void start(int vars = 0) {
    ASSERT_NO_FATAL_FAILURE(passtest::start(vars, [] { DYN_GEN_TO_SHUNT(); }));
  }
  static cplx voltage(int k) { return {TDS_VN()[2 * k - 1], TDS_VN()[2 * k]}; }
  static void set_voltage(int k, cplx v) {
    TDS_VN()[2 * k - 1] = v.real();
    TDS_VN()[2 * k] = v.imag();
  }

 private:
  LOGICAL suppress_ = L_FALSE, detail_ = L_FALSE;
};

TEST_F(LoadSim, InitialPointIsThePowerFlowSolution) {
  // Every bus load a constant admittance; component loads of both layouts;
  // one bus record after a system record.
  const std::vector<std::vector<std::string>> data = {
      {},
      {"0 S 2 0.2 0.3 0.5 0.1 0.2 0.7 1.5 -0.8 0 1.3 2 0 1.5 2.5"},
      {"0 S 1 30 40 20 10", "3 B 2 0.5 0.5 0 0.25 0.25 0.5 0 0 0.7 1 2 0 2 2"},
  };
  for (const auto& lines : data) {
    SCOPED_TRACE(lines.empty() ? "admittances" : lines[0]);
    LOADIN_COUNT = 0;
    for (const std::string& l : lines) ASSERT_NO_FATAL_FAILURE(record(l));
    ASSERT_NO_FATAL_FAILURE(start());
    for (int k = 1; k <= 4; ++k) EXPECT_NEAR(std::abs(voltage(k)), BUS[k].UM, 1e-15) << k;
    // The fixed parts are injections, as the power flow solved them.
    EXPECT_LT(passtest::largest_mismatch(), 1e-9);
    EXPECT_EQ(TDS_TERM_CODE, 0);
    passtest::stop();
  }
}

TEST_F(LoadSim, LaterRecordsWinAndBusesWithoutLoadStayAdmittances) {
  struct Case {
    std::vector<std::string> lines;
    int model2, model3, model4;  // the work records' models at buses 2, 3, 4
    double kp3;                  // Kp1 of bus 3
  };
  const Case cases[] = {
      {{"0 S 2 0.2 0.3 0.5 0.1 0.2 0.7 0 0 0 1 2 0 1 2", "3 B 1 60 60 0 0"}, 2, 1, 2, 0.6},
      {{"3 B 1 60 60 0 0", "0 S 2 0.2 0.3 0.5 0.1 0.2 0.7 0 0 0 1 2 0 1 2"}, 2, 2, 2, 0.2},
      {{"2 A 1 10 10 0 0", "4 Z 1 10 10 0 0"}, 0, 0, 1, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines[0]);
    LOADIN_COUNT = 0;
    for (const std::string& l : c.lines) ASSERT_NO_FATAL_FAILURE(record(l));
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(LOADM[2].model, c.model2);
    EXPECT_EQ(LOADM[3].model, c.model3);
    EXPECT_EQ(LOADM[4].model, c.model4);
    if (c.model3 != 0) {
      EXPECT_NEAR(LOADM[3].Kp[0], c.kp3, 1e-15);
    }
    // The swing bus has no load: a zero admittance, no injection.
    EXPECT_EQ(LOADM[1].model, 0);
    EXPECT_EQ(LOADM[1].GADM, 0.0);
    EXPECT_EQ(LOADM[1].BADM, 0.0);
    passtest::residuals();
    EXPECT_LT(passtest::largest_mismatch(), 1e-9);
    passtest::stop();
  }
}

TEST_F(LoadSim, ComponentsFollowTheirVoltageLaws) {
  ASSERT_NO_FATAL_FAILURE(record("0 S 2 0.2 0.3 0.5 0.1 0.2 0.7 0 0 0 1 2 0 1.5 2.5"));
  ASSERT_NO_FATAL_FAILURE(record("4 B 2 0.2 0.3 0.3 0.5 0.5 0 0 0 0 1 2 0 1 2"));
  ASSERT_NO_FATAL_FAILURE(start());
  const double v0 = BUS[2].UM, p0 = LOAD[2].PCV, q0 = LOAD[2].QCV;
  const double kp[] = {0.2, 0.3, 0.5}, ep[] = {0, 1, 2}, kq[] = {0.1, 0.2, 0.7}, eq[] = {0, 1.5, 2.5};
  for (double v : {v0, 0.9, 1.1, 0.7}) {
    double p = 0;
    for (int k = 1; k <= 3; ++k) {
      const double pk = kp[k - 1] * p0 * std::pow(v / v0, ep[k - 1]);
      EXPECT_NEAR(LOADM_COMP_P(2, k, v), pk, 1e-14) << v << " " << k;
      EXPECT_NEAR(LOADM_COMP_Q(2, k, v), kq[k - 1] * q0 * std::pow(v / v0, eq[k - 1]), 1e-14) << v << " " << k;
      p += pk;
    }
    if (v == v0) {
      EXPECT_NEAR(p, p0, 1e-14);
    }
  }
  // With Ep = (0, 1, 2) the components at 0.9 pu are the coefficients times (1, 0.9, 0.81).
  EXPECT_NEAR(LOADM_COMP_P(2, 2, 0.9), LOADM[2].PCOMP[1] * 0.9, 1e-15);
  EXPECT_NEAR(LOADM_COMP_P(2, 3, 0.9), LOADM[2].PCOMP[2] * 0.81, 1e-15);
  // Shares summing to 0.8 draw 0.8 of the power-flow load, not all of it.
  passtest::residuals();
  EXPECT_NEAR(LOADM_BUS_P(4), 0.8 * LOAD[4].PCV, 1e-14);
  EXPECT_NEAR(LOADM_BUS_Q(4), -LOAD[4].QCV, 1e-14);
  EXPECT_NEAR(LOADM_PLOT_VALUE(4, 3), 0.8 * LOAD[4].PCV, 1e-14);
  EXPECT_NEAR(LOADM_PLOT_VALUE(4, 4), LOAD[4].QCV, 1e-14);
  EXPECT_NEAR(LOADM_PLOT_VALUE(1, 4), 0.0, 1e-15);
  EXPECT_EQ(LOADM_PLOT_VALUE(4, 5), 0.0);

  // 0.4 pu is below the lower limit: the components are taken at 0.5 pu and
  // the load is the admittance that draws them there.
  set_voltage(2, std::polar(0.4, 0.3));
  LOADM_CALL(DYN_MODE_JACOBIAN);
  double p = 0, q = 0;
  for (int k = 1; k <= 3; ++k) {
    p += kp[k - 1] * p0 * std::pow(0.5 / v0, ep[k - 1]);
    q += kq[k - 1] * q0 * std::pow(0.5 / v0, eq[k - 1]);
  }
  EXPECT_NEAR(TDS_NET.GG1[2], p / 0.25, 1e-12);
  EXPECT_NEAR(TDS_NET.GG2[2], p / 0.25, 1e-12);
  EXPECT_NEAR(TDS_NET.BB1[2], q / 0.25, 1e-12);
  EXPECT_NEAR(TDS_NET.BB2[2], -q / 0.25, 1e-12);
  LOADM_CALL(DYN_MODE_RESIDUAL);
  const cplx drawn = -cplx(TDS.HR[2], TDS.HI[2]);
  const cplx s = voltage(2) * std::conj(drawn);
  EXPECT_NEAR(s.real(), p * 0.16 / 0.25, 1e-12);
  EXPECT_NEAR(s.imag(), q * 0.16 / 0.25, 1e-12);
}

TEST_F(LoadSim, StaticLoadLawBuildsTheLoadsOfTheSyntheticDynamicFlow) {
  LOAD[4].FZP = LOAD[4].FZQ = 1.0;  // wholly constant impedance
  ASSERT_NO_FATAL_FAILURE(start());
  PF_SETTINGS[PF_SET_WORKING].VCONST_P = 0.7;
  for (int pass = 0; pass < 2; ++pass) LOADM_CALL(DYN_MODE_INIT, 1);
  EXPECT_EQ(LOADM_VMIN, 0.7);
  EXPECT_EQ(LOADM[2].model, 1);
  const double kp[] = {0.5, 0.3, 0.2};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(LOADM[2].Kp[k], kp[k], 1e-15) << k;
  EXPECT_EQ(LOADM[2].Ep, (std::array<double, 3>{0.0, 1.0, 2.0}));
  EXPECT_NEAR(LOADM[2].Kq[2], 0.5, 1e-15);
  EXPECT_EQ(LOADM[3].Kp, (std::array<double, 3>{1.0, 0.0, 0.0}));
  EXPECT_EQ(LOADM[4].model, 0);
  EXPECT_EQ(LOADM[1].model, 0);
  // Two builds before the restore still give back the program's limits.
  LOADM_VLIMITS_RESTORE();
  EXPECT_EQ(LOADM_VMIN, 0.5);
  EXPECT_EQ(LOADM_VMAX, 5.5);
}

// At nominal frequency the block is the derivative of the drawn current; off
// it, the block at nominal frequency is scaled as a whole, its G entries by
// 1 + Kfp·df and its B entries by 1 + Kfq·df (not the exact derivative when
// Kfp and Kfq differ).
TEST_F(LoadSim, DerivativeBlocksAreTheDerivativesOfTheLoadCurrents) {
  ASSERT_NO_FATAL_FAILURE(record("0 S 2 0.2 0.3 0.5 0.1 0.2 0.7 1.5 -0.8 0 1.3 2 0.4 1.5 2.5"));
  ASSERT_NO_FATAL_FAILURE(start());
  struct Case {
    double v, angle;
  };
  const double d = 1e-7, df = 0.02, fp = 1.0 + 1.5 * df, fq = 1.0 - 0.8 * df;
  for (const Case c : {Case{1.0, 0.1}, Case{0.93, -0.4}, Case{0.62, 2.0}, Case{0.45, 0.7}}) {
    SCOPED_TRACE(c.v);
    set_voltage(2, std::polar(c.v, c.angle));
    BUS[2].FREQ = 0.0;
    LOADM_CALL(DYN_MODE_JACOBIAN);
    const double gg1 = TDS_NET.GG1[2], gg2 = TDS_NET.GG2[2], bb1 = TDS_NET.BB1[2], bb2 = TDS_NET.BB2[2];
    // Drawn current = minus the injection.
    auto drawn = [&](int j, double delta) {
      const double x0 = TDS_VN()[j];
      TDS_VN()[j] = x0 + delta;
      LOADM_CALL(DYN_MODE_RESIDUAL);
      TDS_VN()[j] = x0;
      return -cplx(TDS.HR[2], TDS.HI[2]);
    };
    const cplx de = (drawn(3, d) - drawn(3, -d)) / (2 * d);
    const cplx dfv = (drawn(4, d) - drawn(4, -d)) / (2 * d);
    EXPECT_NEAR(gg1, de.real(), 1e-6);
    EXPECT_NEAR(bb2, de.imag(), 1e-6);
    EXPECT_NEAR(bb1, dfv.real(), 1e-6);
    EXPECT_NEAR(gg2, dfv.imag(), 1e-6);

    BUS[2].FREQ = df;
    LOADM_CALL(DYN_MODE_JACOBIAN);
    EXPECT_NEAR(TDS_NET.GG1[2], fp * gg1, 1e-12);
    EXPECT_NEAR(TDS_NET.GG2[2], fp * gg2, 1e-12);
    EXPECT_NEAR(TDS_NET.BB1[2], fq * bb1, 1e-12);
    EXPECT_NEAR(TDS_NET.BB2[2], fq * bb2, 1e-12);
  }
}

TEST_F(LoadSim, EventsShedRestoreStepAndRamp) {
  ASSERT_NO_FATAL_FAILURE(record("2 B 2 0.2 0.3 0.5 0.1 0.2 0.7 0 0 0 1 2 0 1 2"));
  ASSERT_NO_FATAL_FAILURE(start());
  LOADM_REC& z = LOADM[3];  // a constant admittance
  LOADM_REC& c = LOADM[2];  // a component load
  ASSERT_EQ(z.model, 0);
  ASSERT_EQ(c.model, 2);
  const double g0 = z.GADM0, b0 = z.BADM0, diag = TDS_NET.GMD[3];
  const auto p0 = c.PCOMP0, q0 = c.QCOMP0;
  // Shedding 30 % of the admittance leaves 70 % of the reference, in the network too.
  LOADM_CALL(LOADM_MODE_SHED, 3, LOADM_AT_BUS, 0.3, 0.3);
  EXPECT_NEAR(z.GADM, 0.7 * g0, 1e-15);
  EXPECT_NEAR(z.BADM, 0.7 * b0, 1e-15);
  EXPECT_NEAR(TDS_NET.GMD[3], diag - 0.3 * g0, 1e-14);
  // Twice 100 %: nothing, never below.
  LOADM_CALL(LOADM_MODE_SHED, 3, LOADM_AT_BUS, 1.0, 1.0);
  LOADM_CALL(LOADM_MODE_SHED, 3, LOADM_AT_BUS, 1.0, 1.0);
  EXPECT_EQ(z.GADM, 0.0);
  EXPECT_EQ(z.BADM, 0.0);
  EXPECT_NEAR(TDS_NET.GMD[3], diag - g0, 1e-14);
  LOADM_CALL(LOADM_MODE_RESTORE, 3, LOADM_AT_BUS, 1.0, 1.0);
  EXPECT_EQ(z.GADM, g0);
  EXPECT_NEAR(TDS_NET.GMD[3], diag, 1e-14);
  // A component load shed twice by 50 % keeps a quarter; restoring stops at the reference.
  LOADM_CALL(LOADM_MODE_SHED, 1, LOADM_AT_AREA, 0.5, 0.5);
  LOADM_CALL(LOADM_MODE_SHED, 1, LOADM_AT_AREA, 0.5, 0.5);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(c.PCOMP[k], 0.25 * p0[k], 1e-15) << k;
  LOADM_CALL(LOADM_MODE_RESTORE, 1, LOADM_AT_ZONE, 1.0, 1.0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(c.QCOMP[k], q0[k]) << k;
  // A 10 % step moves the reference: full restoration leaves 110 %.
  LOADM_CALL(LOADM_MODE_STEP, 2, LOADM_AT_BUS, 0.1, 0.1);
  LOADM_CALL(LOADM_MODE_SHED, 2, LOADM_AT_BUS, 0.5, 0.0);
  LOADM_CALL(LOADM_MODE_RESTORE, 2, LOADM_AT_BUS, 1.0, 1.0);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(c.PCOMP[k], 1.1 * p0[k], 1e-15) << k;
  // System-wide shedding passes the bus without load at zero.
  LOADM_CALL(LOADM_MODE_SHED, 0, LOADM_AT_SYSTEM, 0.2, 0.2);
  EXPECT_EQ(LOADM[1].GADM, 0.0);
  EXPECT_NEAR(LOADM[4].GADM, 0.8 * LOADM[4].GADM0, 1e-15);
  // An admittance event changes the network only.
  const double before = TDS_NET.BMD[4];
  LOADM_CALL(LOADM_MODE_ADMITTANCE, 4, 0, 0.0, 0.25);
  EXPECT_NEAR(TDS_NET.BMD[4], before + 0.25, 1e-15);
  EXPECT_NEAR(LOADM[4].BADM, 0.8 * LOADM[4].BADM0, 1e-15);

  // Ramps: 6 %/min of the power-flow load at bus 2 for 10 s; negative rates
  // and area 0 change nothing.
  for (int i = 1; i <= 4; ++i) LOADM[i].RAMPP = LOADM[i].RAMPQ = 0.0;
  LOADM_CALL(LOADM_MODE_RAMP_SET, -2, LOADM_AT_BUS, 6.0 / 6000.0, 0.0, 9.9);
  LOADM_CALL(LOADM_MODE_RAMP_SET, 3, LOADM_AT_BUS, -0.01, -0.01, 10.0);
  LOADM_CALL(LOADM_MODE_RAMP_SET, 0, LOADM_AT_AREA, 0.01, 0.01, 10.0);
  EXPECT_NEAR(c.RAMPP, 0.001 * LOAD[2].PCV, 1e-18);
  EXPECT_EQ(LOADM[4].RAMPP, 0.0);
  const double p_before = LOADM_BUS_P(2), g3 = LOADM[3].GADM;
  double t = 0.0;
  for (int s = 0; s < 40; ++s) {
    t += 0.25;
    LOADM_CALL(LOADM_MODE_RAMP_STEP, 0, 0, 0.25, t);
  }
  // Ten seconds at the present voltage: +0.001·P(V)·10 (shares sum to 1).
  EXPECT_NEAR(LOADM_BUS_P(2) - p_before, 0.01 * LOAD[2].PCV, 1e-14);
  EXPECT_EQ(c.RAMPP, 0.0);  // the step past the end time ended the ramp
  EXPECT_EQ(LOADM[3].GADM, g3);
}

TEST_F(LoadSim, MotorStartsAtRestAndRepeatedRunsKeepTheCaseLoads) {
  ASSERT_NO_FATAL_FAILURE(add_motor(60.0));
  const LOAD_REC before = LOAD[4];
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    ASSERT_NO_FATAL_FAILURE(start(5));
    ASSERT_EQ(TDS_VAR_COUNT(), 5);
    // The motor draws 60 % of the power-flow load; the bus load keeps the rest of P.
    const IMOTOR_REC& m = IMOTOR[1];
    const cplx i(TDS_YN()[m.first + 3], TDS_YN()[m.first + 4]);
    const cplx s = voltage(4) * std::conj(i);
    EXPECT_NEAR(s.real(), 0.6 * before.PCV, 1e-14);
    EXPECT_NEAR(LOADM_RUN_P(4), 0.4 * before.PCV, 1e-14);
    EXPECT_NEAR(LOADM_RUN_Q(4), before.QCV - s.imag(), 1e-14);
    EXPECT_LT(passtest::largest_residual(), 1e-12);
    EXPECT_LT(passtest::largest_mismatch(), 1e-9);
    EXPECT_EQ(LOAD[4].PC, before.PC);
    EXPECT_EQ(LOAD[4].QC, before.QC);
    EXPECT_EQ(LOAD[4].PCV, before.PCV);
    passtest::stop();
  }
}

TEST_F(LoadSim, MotorEquationsAreItsEquivalentCircuit) {
  ASSERT_NO_FATAL_FAILURE(add_motor(60.0));
  ASSERT_NO_FATAL_FAILURE(start(5));
  const IMOTOR_REC& m = IMOTOR[1];
  const int f = m.first;
  const double kk = 376.9911184308 * m.Tl;
  const cplx v = voltage(4);
  // The initial slip is that of the circuit that draws the motor's power.
  {
    const double s = TDS_YN()[f + 2];
    const cplx z = cplx(m.R, m.Xl) + cplx(0.0, m.X - m.Xl) / cplx(1.0, s * kk);
    const cplx i = v / z;
    EXPECT_NEAR(i.real(), TDS_YN()[f + 3], 1e-12);
    EXPECT_NEAR(i.imag(), TDS_YN()[f + 4], 1e-12);
    EXPECT_GT(s, 0.0);
    EXPECT_LT(s, 0.1);
  }
  // Along the slip-torque curve: at any slip the model's rows are satisfied
  // by the circuit's current, and its electrical torque is the air-gap power
  // |I|^2 (X - X') sK / (1 + (sK)^2).
  for (double s : {0.001, 0.01, 0.05, 0.2, 0.5, 1.0}) {
    SCOPED_TRACE(s);
    const cplx zr = cplx(0.0, m.X - m.Xl) / cplx(1.0, s * kk);
    const cplx i = v / (cplx(m.R, m.Xl) + zr);
    const cplx e = v - cplx(m.R, m.Xl) * i;
    TDS_YN()[f] = e.real();
    TDS_YN()[f + 1] = e.imag();
    TDS_YN()[f + 2] = s;
    TDS_YN()[f + 3] = i.real();
    TDS_YN()[f + 4] = i.imag();
    passtest::residuals();
    for (int r : {0, 1, 3, 4}) EXPECT_NEAR(TDS.F[f + r], 0.0, 1e-11) << r;
    const double te = std::norm(i) * (m.X - m.Xl) * s * kk / (1.0 + s * kk * s * kk);
    const double tload = m.Tm0 * std::pow(1.0 - s, m.D);
    EXPECT_NEAR(tload - TDS.F[f + 2], te, 1e-12);
    EXPECT_NEAR(IM01_PLOT_VALUE(1, 1), tload, 1e-15);
    EXPECT_NEAR(IM01_PLOT_VALUE(1, 4), s, 0.0);
  }
  EXPECT_EQ(IM01_PLOT_VALUE(1, 9), 0.0);
}

TEST_F(LoadSim, JacobianRowsMatchFiniteDifferences) {
  ASSERT_NO_FATAL_FAILURE(add_infinite_bus());
  ASSERT_NO_FATAL_FAILURE(add_motor(60.0));
  ASSERT_NO_FATAL_FAILURE(record("0 S 2 0.2 0.3 0.5 0.1 0.2 0.7 1.5 -0.8 0 1.3 2 0.4 1.5 2.5"));
  ASSERT_NO_FATAL_FAILURE(start(7));
  ASSERT_EQ(TDS_VAR_COUNT(), 7);
  // At the initial point, and away from it.
  ASSERT_NO_FATAL_FAILURE(passtest::expect_jacobian_matches_differences(2e-6));
  const int f = IMOTOR[1].first;
  TDS_YN()[f] += 0.03;
  TDS_YN()[f + 1] -= 0.02;
  TDS_YN()[f + 2] = 0.2;
  TDS_YN()[f + 3] += 0.05;
  TDS_VN()[7] += 0.04;
  ASSERT_NO_FATAL_FAILURE(passtest::expect_jacobian_matches_differences(2e-6));
}

// A motor that has no starting point is reported and refused: the run gets
// status 6500, the motor registers no variables, and its registry entry is
// left as the run set it (only a motor whose bus is missing is taken out).
TEST_F(LoadSim, MotorThatCannotCarryItsShareIsReported) {
  struct Refusal {
    const char* why;
    const char* line2;  // R X Xl Tl H D Base
    bool dead_bus;
  } const cases[] = {
      // A 1 MVA motor cannot deliver 30 MW at any slip: the discriminant is
      // about 409.7^2 - 4 * 8896 * 800.8 < 0 in system per unit.
      {"no real slip", "  0.013 3.867 0.23 1.17 1.5 2.0 1.0", false},
      // R = 0 and X = 0: a = R^2 + X.X' = 0 and Q = (b - sqrt(D)) / 2a has no value.
      {"a = 0", "  0 0 0.23 1.17 1.5 2.0 50.0", false},
      // A bus at 0 V: b = 0 and c = a.P^2, so the discriminant is -4.a^2.P^2 < 0.
      {"bus at 0 V", "  0.013 3.867 0.23 1.17 1.5 2.0 50.0", true},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.why);
    DYN_REGISTRY_CLEAR();
    MSG_SUPPRESS_FLAG = L_FALSE;
    MSG_DETAIL_FLAG = L_TRUE;
    ui::MSGWIN_CLEAR();
    ASSERT_NO_FATAL_FAILURE(add_motor(60.0));
    DYN_SET_LINE(DBF1[1], c.line2);
    int arg = 0;
    DYN_MODEL_CALL(DYN_MODE_EDIT_PARSE, IMOTOR[1].din, arg);
    int status = -1;
    TDS_NET_ALLOC(BUS_COUNT(), BRANCH_COUNT, status);
    TDS_ALLOC_ALL(5, BUS_COUNT(), BUS_COUNT() + 4, 3, status);
    DYN_REFRESH_NETWORK();
    if (c.dead_bus) set_voltage(4, 0.0);
    LOADM_ALLOC(status);
    const int entry = IMOTOR[1].din;
    ASSERT_GE(entry, 1);
    DYN_INIT_PASS(status);
    EXPECT_EQ(status, status::INVALID_ITEM);
    EXPECT_EQ(DYN_STATUS, status::INVALID_ITEM);
    EXPECT_TRUE(bustest::message_seen("Error(IndMotor): At bus      4   . Initialization problem"));
    EXPECT_EQ(IMOTOR[1].first, 0);
    EXPECT_TRUE(IS_TRUE(DIN[entry].active));
    passtest::stop();
  }
}

// An infinite bus feeding component loads, constant admittances and a motor
// starts with no mismatch and stays where it started for 10 s.
TEST_F(LoadSim, InfiniteBusWithLoadsAndMotorStaysFlat) {
  ASSERT_NO_FATAL_FAILURE(add_infinite_bus());
  ASSERT_NO_FATAL_FAILURE(add_motor(60.0));
  ASSERT_NO_FATAL_FAILURE(record("2 B 2 0.2 0.3 0.5 0.1 0.2 0.7 0 0 0 1.3 2 0 1.5 2.5"));
  ASSERT_NO_FATAL_FAILURE(start(7));
  EXPECT_LT(passtest::largest_mismatch(), 1e-9);
  EXPECT_LT(passtest::largest_residual(), 1e-12);
  EXPECT_LT(passtest::largest_mismatch(), PRM_MISMATCH_TOL);
  const passtest::Run r = passtest::run(10.0);
  EXPECT_NEAR(r.t, 10.0, 1e-9);
  EXPECT_GT(r.steps, 0);
  EXPECT_LT(r.drift, 1e-8);
}

// The same case through the simulation's own run loop.
TEST_F(LoadSim, RunLoopCarriesTheLoadsAndStaysFlat) {
  ASSERT_NO_FATAL_FAILURE(add_infinite_bus());
  ASSERT_NO_FATAL_FAILURE(add_motor(60.0));
  ASSERT_NO_FATAL_FAILURE(record("2 B 2 0.2 0.3 0.5 0.1 0.2 0.7 0 0 0 1.3 2 0 1.5 2.5"));
  int status = -1;
  TDS_NET_ALLOC(BUS_COUNT(), BRANCH_COUNT, status);
  ASSERT_EQ(status, 0);
  TDS_ALLOC_ALL(DIN_COUNT_STATES(), BUS_COUNT(), BUS_COUNT() + 4, 10, status);
  ASSERT_EQ(status, 0);
  LOADM_ALLOC(status);
  ASSERT_EQ(status, 0);
  DYN_REFRESH_NETWORK();
  std::vector<double> v0;
  for (int i = 1; i <= 2 * BUS_COUNT(); ++i) v0.push_back(TDS_VN()[i]);
  TDS_EVENT_SOURCE = TdsEventSource{};
  TDS_TOTAL_TIME = 10.0;
  RUN_STOP_FLAG.store(L_FALSE);
  RUN_HOLD_FLAG.store(L_FALSE);
  TDS_RUN_TIME_LOOP(true, TDS_OUTPUT_NONE, status);
  TDS_TOTAL_TIME = 15.0;
  ASSERT_EQ(status, 0);
  EXPECT_EQ(TDS_TERM_CODE, TDS_END_TIME);
  EXPECT_GE(TDS_TIME, 10.0);
  for (int i = 1; i <= 2 * BUS_COUNT(); ++i) EXPECT_NEAR(TDS_VN()[i], v0[static_cast<std::size_t>(i - 1)], 1e-8) << i;
  EXPECT_LT(passtest::largest_residual(), 1e-8);
}

// A reactor switched in at the motor's bus pulls its voltage down: the
// motor slows and draws its current from the lower voltage. The slip and
// the current over 3 s follow the third-order motor, written in complex form
// from its equivalent circuit (T'0 dE'/dt = -E' + j(X - X') I - j s ws T'0 E',
// I = (V - E')/(R + jX'), 2H ds/dt = Tm0 (1 - s)^D - Re(E' I*)), integrated
// separately with the bus voltage of the run, the motor's data converted
// from its 50-MVA base by hand and its starting slip found by bisection.
TEST_F(LoadSim, MotorFollowsItsThirdOrderModelThroughAVoltageDip) {
  ASSERT_NO_FATAL_FAILURE(add_infinite_bus());
  ASSERT_NO_FATAL_FAILURE(add_motor(60.0));
  ASSERT_NO_FATAL_FAILURE(start(7));
  const int f = IMOTOR[1].first;
  // On the system base (100 MVA): impedances times 2, 2H/2.
  const double r = 0.026, x = 2.0 * 3.867, xl = 0.46, kk = 376.9911184308 * 1.17, m = 1.5, d = 2.0;
  const cplx z1(r, xl);
  const cplx v0 = voltage(4);
  const double p = 0.6 * LOAD[4].PCV;
  const auto current = [&](cplx v, double s) { return v / (z1 + cplx(0.0, x - xl) / cplx(1.0, s * kk)); };
  double lo = 0.0, hi = 0.05;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    ((v0 * std::conj(current(v0, mid))).real() < p ? lo : hi) = mid;
  }
  const double s0 = 0.5 * (lo + hi);
  const cplx i0 = current(v0, s0), e0 = v0 - z1 * i0;
  const double tm0 = (e0 * std::conj(i0)).real() / std::pow(1.0 - s0, d);
  ASSERT_NEAR(TDS_YN()[f + 2], s0, 1e-9);
  LOADM_CALL(LOADM_MODE_ADMITTANCE, 4, 0, 0.0, -1.5);
  std::vector<double> t{0.0}, vr{v0.real()}, vi{v0.imag()}, slip{s0}, ir{i0.real()};
  TDS_INTEG.hmax = 0.005;
  const passtest::Run run = passtest::run(3.0, [&](double now) {
    t.push_back(now);
    vr.push_back(TDS_VN()[7]);
    vi.push_back(TDS_VN()[8]);
    slip.push_back(TDS_YN()[f + 2]);
    ir.push_back(TDS_YN()[f + 3]);
  });
  EXPECT_NEAR(run.t, 3.0, 1e-9);
  // The voltage after the first instant, between the run's samples.
  const auto v_at = [&](double now) {
    std::size_t k = 2;
    while (k + 1 < t.size() && t[k] < now) ++k;
    const double w = std::clamp((now - t[k - 1]) / (t[k] - t[k - 1]), 0.0, 1.0);
    return cplx((1 - w) * vr[k - 1] + w * vr[k], (1 - w) * vi[k - 1] + w * vi[k]);
  };
  // E'r, E'i, s and the time.
  const auto rhs = [&](const rk4test::State& y) {
    const cplx e(y[0], y[1]), v = v_at(y[3]), i = (v - e) / z1;
    const cplx de = (-e + cplx(0.0, x - xl) * i - cplx(0.0, y[2] * kk) * e) / 1.17;
    return rk4test::State{de.real(), de.imag(), (tm0 * std::pow(1.0 - y[2], d) - (e * std::conj(i)).real()) / m, 1.0};
  };
  const rk4test::Curve ref(rhs, {e0.real(), e0.imag(), s0, 0.0}, 3.0, 1e-4);
  double worst_s = 0.0, worst_i = 0.0, rise = 0.0;
  for (std::size_t k = 2; k < t.size(); ++k) {
    const double s_ref = ref.at(t[k], [](const rk4test::State& y) { return y[2]; });
    const double i_ref = ref.at(t[k], [&](const rk4test::State& y) {
      return ((cplx(vr[k], vi[k]) - cplx(y[0], y[1])) / z1).real();
    });
    rise = std::max(rise, s_ref - s0);
    worst_s = std::max(worst_s, std::abs(slip[k] - s_ref));
    worst_i = std::max(worst_i, std::abs(ir[k] - i_ref));
  }
  EXPECT_LT(std::abs(v_at(1.0)), 0.97 * std::abs(v0));  // a real dip
  EXPECT_GT(rise, 0.2 * s0);                              // and the motor slows
  EXPECT_LT(worst_s, 5e-3 * rise);
  EXPECT_LT(worst_i, 2e-3 * std::abs(i0));
}

}  // namespace
}  // namespace kelvora
