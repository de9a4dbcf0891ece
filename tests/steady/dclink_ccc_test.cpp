// Capacitor-commutated converters: the equations reduce to the plain bridge
// as the capacitor vanishes (on one side or both), a converter passes its DC
// power to the AC side without loss, the control sequence holds its limits,
// failures are reported, and no pole's solve leans on another's.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dclink_fixture.h"
#include "platform/ui/ui.h"
#include "steady/dclink_ccc.h"

namespace kelvora {
namespace {

constexpr double kPi = 3.14159265359;
constexpr double kDeg = kPi / 180.0;

class DclinkCcc : public dctest::FourBusPoles {};

// With no capacitor the rectifier equations are the bridge's: one bridge,
// E = 1, alpha = 15 deg, Xc = 0.1, Id = 1 gives Vd = 1.20897 (on the
// 3 sqrt2/pi base) and mu = 19.46 deg; a vanishing capacitor tends to it.
TEST_F(DclinkCcc, NoCapacitorGivesTheClassicBridge) {
  for (double rc : {0.0, 1e-9, 1e-6}) {
    SCOPED_TRACE(rc);
    CCC_WORKSPACE w;
    const double rt = 0.3 / kPi / 1.350474;  // 3 Xc / pi on the converter's voltage base
    int st = 0;
    CCC_SET_SIDE(w, CCC_RECTIFIER, rt, rc, st);
    ASSERT_EQ(st, 0);
    w.X[1] = 1.0;
    w.X[2] = 15.0;
    w.X[5] = 1.0;
    int it = 0;
    double norm = 0.0;
    HVDC_CONVERTER_NEWTON(w, 6, 0.0, it, norm, st);
    ASSERT_EQ(st, 0);
    EXPECT_LT(norm, 0.001);
    EXPECT_NEAR(w.X[4], 19.46, 0.005);
    const double vd = CCC_DC_VOLTAGE(w, CCC_RECTIFIER, 1.0, 15.0, w.X[4], 1.0) * 1.350474;
    EXPECT_NEAR(vd, 1.20897, 2e-5);
    // Without a capacitor the auxiliary angle equals the firing angle.
    if (rc == 0.0) {
      EXPECT_NEAR(w.X[3], 15.0, 1e-6);
    }
    // The bridge passes P = Vd Id; the power factor is the bridge's.
    double p = 0.0, q = 0.0;
    CCC_AC_POWER(w, CCC_RECTIFIER, 1.0, 15.0, w.X[4], 1.0, p, q);
    EXPECT_NEAR(p, vd / 1.350474, 1e-6);
    const double a = 15.0 * kDeg, m = w.X[4] * kDeg;
    const double tanphi =
        (2.0 * m + std::sin(2.0 * a) - std::sin(2.0 * (a + m))) / (std::cos(2.0 * a) - std::cos(2.0 * (a + m)));
    EXPECT_NEAR(q, p * tanphi, 1e-5);
  }
}

// A whole pole in every control mode: as the capacitors go to zero the
// results approach the conventional pole's; with real capacitors the AC
// powers still equal the DC powers (the converters are lossless) and the
// pole's two powers add up to the line loss.
TEST_F(DclinkCcc, PoleApproachesTheConventionalPoleAsCapacitorsVanish) {
  struct Case {
    int mode;
    int nconv;
    double vbasei;   // kV; the inverter voltage is referred to the rectifier's base
    double vr, vi;   // bus voltage magnitudes
    double id_a = 1000.0, rline_ohm = 10.0, tapmin_ratio = 0.8, gamamin = 15.0;
  };
  const Case cases[] = {{1, 1, 500.0, 1.0, 1.0}, {2, 1, 500.0, 1.0, 1.0}, {3, 1, 500.0, 1.0, 1.0},
                        {4, 1, 500.0, 1.0, 1.0}, {1, 2, 500.0, 1.0, 1.0}, {4, 2, 500.0, 1.0, 0.98},
                        {3, 1, 460.0, 1.0, 1.07},
                        {2, 1, 500.0, 0.66, 1.0},    // rectifier tap at its limit, firing angle freed
                        // two bridges, an order of 6 pu above what the line carries (3.5 pu):
                        // the current margin of 0.5 pu (the system's) applies once
                        {4, 2, 500.0, 1.0, 1.0, 1200.0, 500.0, 0.95, 18.0}};
  for (const Case& cs : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << cs.mode << " bridges " << cs.nconv << " VBASEI " << cs.vbasei
                                    << " Vr " << cs.vr);
    const int mode = cs.mode;
    dctest::empty_pole_table();
    dctest::PoleData d;
    d.mode = mode;
    d.nconv = cs.nconv;
    d.vbasei = cs.vbasei;
    d.vd_kv = 500.0 * cs.nconv;
    d.id_a = cs.id_a;
    d.rline_ohm = cs.rline_ohm;
    d.tapmin_ratio = cs.tapmin_ratio;
    d.gamamin = cs.gamamin;   // at the setting, both solves take the same lowest inverter voltage
    const int kc = dctest::add_pole(d);
    d.xrccc = d.xiccc = 1e-6;
    d.pole = "2 ";
    const int kt = dctest::add_pole(d);
    const double vis = cs.vi * cs.vbasei / 500.0;
    HVDC_CONVENTIONAL_EVAL(kc, cs.vr, vis);
    int st = 0;
    HVDC_POLE_SOLVE(kt, vis, cs.vr, st);
    ASSERT_EQ(st, 0);
    const DCPOLE_REC& c = P1[kc];
    const DCPOLE_REC& t = P1[kt];
    const double tol = 1e-5;
    EXPECT_NEAR(t.IDC, c.IDC, tol);
    if (cs.id_a == 1200.0) EXPECT_NEAR(t.IDC, 6.0 - 0.5, tol);
    EXPECT_NEAR(t.VDR, c.VDR, tol);
    EXPECT_NEAR(t.VDI, c.VDI, tol);
    EXPECT_NEAR(t.TAPR, c.TAPR, tol);
    EXPECT_NEAR(t.TAPI, c.TAPI, tol);
    EXPECT_NEAR(t.ALFAS, c.ALFAS, tol);
    EXPECT_NEAR(t.GAMAS, c.GAMAS, tol);
    EXPECT_NEAR(t.MUR, c.MUR, tol);
    EXPECT_NEAR(t.MUI, c.MUI, tol);
    EXPECT_NEAR(t.PREC, c.PREC, tol);
    EXPECT_NEAR(t.PINV, c.PINV, tol);
    EXPECT_NEAR(t.QREC, c.QREC, tol);
    EXPECT_NEAR(t.QINV, c.QINV, tol);

    for (double xc : {5.0, 20.0}) {
      SCOPED_TRACE(xc);
      P1[kt].XRCCC = P1[kt].XICCC = xc;
      HVDC_POLE_SOLVE(kt, vis, cs.vr, st);
      ASSERT_EQ(st, 0);
      EXPECT_NEAR(t.PREC, t.VDR * t.IDC, 1e-8);
      EXPECT_NEAR(t.PINV, -t.VDI * t.IDC, 1e-8);
      EXPECT_NEAR(t.PREC + t.PINV, t.RLINE * t.IDC * t.IDC, 1e-8);
      // The capacitor supplies part of the commutation: with the taps free
      // (the angles at their settings) less reactive power is drawn.
      const auto inside = [](double tap, double lo, double hi) { return tap > lo + 1e-9 && tap < hi - 1e-9; };
      if (inside(t.TAPR, t.TAPMINR, t.TAPRMAXR)) {
        EXPECT_LT(t.QREC, c.QREC);
      }
      if (inside(t.TAPI, t.TAPMINI, t.TAPRMAXI)) {
        EXPECT_LT(t.QINV, c.QINV);
      }
      EXPECT_GT(t.QREC, 0.0);
      EXPECT_GT(t.QINV, 0.0);
    }
  }
}

// A capacitor on one side only: that side is capacitor-commutated, the other
// a plain bridge, and no 0 * infinity spoils the plain side.
TEST_F(DclinkCcc, CapacitorOnOneSideOnly) {
  dctest::PoleData d;
  d.mode = 4;
  const int kc = dctest::add_pole(d);
  d.xrccc = 20.0;
  d.pole = "2 ";
  const int kt = dctest::add_pole(d);
  HVDC_CONVENTIONAL_EVAL(kc, 1.0, 1.0);
  int st = 0;
  HVDC_POLE_SOLVE(kt, 1.0, 1.0, st);
  ASSERT_EQ(st, 0);
  const DCPOLE_REC& c = P1[kc];
  const DCPOLE_REC& t = P1[kt];
  for (double v : {t.PREC, t.QREC, t.PINV, t.QINV, t.TAPR, t.TAPI, t.MUR, t.MUI}) EXPECT_TRUE(std::isfinite(v));
  // The rectifier holds the same DC voltage and current, so the plain
  // inverter works exactly as the conventional pole's.
  EXPECT_NEAR(t.VDI, c.VDI, 1e-5);
  EXPECT_NEAR(t.TAPI, c.TAPI, 1e-5);
  EXPECT_NEAR(t.MUI, c.MUI, 1e-5);
  EXPECT_NEAR(t.QINV, c.QINV, 1e-5);
  EXPECT_LT(t.QREC, c.QREC);
}

// In the network solution a capacitor-commutated pole injects its powers
// and has sensitivities like a conventional pole: its equations are solved
// to rounding level, so one-sided differences agree with central ones.
TEST_F(DclinkCcc, NetworkSolveInjectsWithSensitivities) {
  dctest::PoleData d;
  d.xrccc = d.xiccc = 20.0;   // the inverter tap ends at its limit: the powers depend on the voltages
  const int k = dctest::add_pole(d);
  d.rec = 3;
  d.inv = 4;
  d.pole = "2 ";
  d.mode = 4;
  const int k2 = dctest::add_pole(d);
  int st = 0;
  HVDC_DC_NETWORK_SOLVE(0, st);
  EXPECT_EQ(st, 0);
  EXPECT_GT(P1[k].PREC, 0.0);
  EXPECT_EQ(BUS[b1].PSCHED, P1[k].PREC);
  EXPECT_EQ(BUS[b2].QSCHED, P1[k].QINV);
  EXPECT_EQ(BUS[b3].PSCHED, P1[k2].PREC);
  EXPECT_NEAR(P1[k].IDC, 5.0, 1e-9);

  const DSDV_REC got = DSDV[k];
  auto powers = [k](double vr, double vi) {
    int s = 0;
    HVDC_POLE_SOLVE(k, vi, vr, s);
    EXPECT_EQ(s, 0);
    return std::vector<double>{P1[k].PREC, P1[k].QREC, P1[k].PINV, P1[k].QINV};
  };
  const double e = 1e-5;
  const std::vector<double> rp = powers(1.0 + e, 1.0), rm = powers(1.0 - e, 1.0);
  const std::vector<double> ip = powers(1.0, 1.0 + e), im = powers(1.0, 1.0 - e);
  const double want[8] = {(rp[0] - rm[0]) / (2 * e), (rp[1] - rm[1]) / (2 * e), (ip[0] - im[0]) / (2 * e),
                          (ip[1] - im[1]) / (2 * e), (ip[2] - im[2]) / (2 * e), (ip[3] - im[3]) / (2 * e),
                          (rp[2] - rm[2]) / (2 * e), (rp[3] - rm[3]) / (2 * e)};
  double sum = 0.0;
  for (int j = 0; j < 8; ++j) {
    EXPECT_NEAR(got.d[j], want[j], 1e-5 * std::max(1.0, std::fabs(want[j]))) << "entry " << j + 1;
    sum += std::fabs(got.d[j]);
  }
  EXPECT_GT(sum, 0.1);
}

// The pole solve starts afresh for every pole: solving another pole in
// between changes nothing of a pole's result.
TEST_F(DclinkCcc, NoStateCarriesFromPoleToPole) {
  dctest::PoleData d;
  d.xrccc = d.xiccc = 20.0;
  d.mode = 2;
  const int ka = dctest::add_pole(d);
  d.rec = 3;
  d.inv = 4;
  d.pole = "2 ";
  d.mode = 3;
  d.pd_mw = 300.0;
  d.xrccc = d.xiccc = 8.0;
  d.tapmin_ratio = 0.6;
  const int kb = dctest::add_pole(d);
  int st = 0;
  HVDC_POLE_SOLVE(ka, 1.0, 1.0, st);
  const DCPOLE_REC first = P1[ka];
  HVDC_POLE_SOLVE(kb, 0.93, 1.05, st);
  HVDC_POLE_SOLVE(ka, 1.0, 1.0, st);
  const DCPOLE_REC& again = P1[ka];
  for (auto f : {&DCPOLE_REC::TAPR, &DCPOLE_REC::TAPI, &DCPOLE_REC::PREC, &DCPOLE_REC::QREC, &DCPOLE_REC::PINV,
                 &DCPOLE_REC::QINV, &DCPOLE_REC::IDC, &DCPOLE_REC::VDR, &DCPOLE_REC::VDI}) {
    EXPECT_EQ(again.*f, first.*f);
  }
}

// Limits and reductions of the control sequence.
TEST_F(DclinkCcc, ControlSequenceLimits) {
  {
    SCOPED_TRACE("rectifier voltage 0.6: current three quarters of the order");
    dctest::PoleData d;
    d.mode = 4;
    d.xrccc = d.xiccc = 10.0;
    d.tapmin_ratio = 0.6;      // wide tap ranges: no limit and no margin at this voltage
    d.tapmax_ratio = 1.8;
    const int k = dctest::add_pole(d);
    int st = 0;
    HVDC_POLE_SOLVE(k, 1.0, 0.6, st);
    EXPECT_EQ(st, 0);
    EXPECT_NEAR(P1[k].IDC, 0.75 * 5.0, 1e-9);
  }
  {
    SCOPED_TRACE("rectifier tap above its upper limit: held there, firing angle freed");
    dctest::empty_pole_table();
    dctest::PoleData d;
    d.mode = 2;
    d.xrccc = d.xiccc = 10.0;
    const int k = dctest::add_pole(d);
    int st = 0;
    HVDC_POLE_SOLVE(k, 1.0, 0.66, st);
    EXPECT_EQ(st, 0);
    const DCPOLE_REC& p = P1[k];
    EXPECT_EQ(p.TAPR, 1.0 / 0.8);
    EXPECT_LT(p.ALFAS, 15.0 * kDeg - 1e-4);
    EXPECT_GT(p.ALFAS, 5.0 * kDeg);
    // The inverter holds the scheduled voltage and the rectifier meets it.
    EXPECT_NEAR(p.VDI, 1.0, 1e-5);
    EXPECT_NEAR(p.VDR - p.VDI, p.RLINE * p.IDC, 1e-5);
  }
  {
    SCOPED_TRACE("inverter tap above its upper limit: gamma kept, DC voltage below the target");
    dctest::empty_pole_table();
    dctest::PoleData d;
    d.mode = 4;
    d.xrccc = d.xiccc = 10.0;
    d.vd_kv = 550.0;
    const int k = dctest::add_pole(d);
    int st = 0;
    HVDC_POLE_SOLVE(k, 0.72, 1.0, st);
    EXPECT_EQ(st, 0);
    const DCPOLE_REC& p = P1[k];
    EXPECT_EQ(p.TAPI, 1.0 / 0.8);
    EXPECT_NEAR(p.GAMAS, 18.0 * kDeg, 1e-9);
    EXPECT_LT(p.VDI, 1.1 - p.RLINE * p.IDC - 1e-3);
    // The rectifier follows the lower voltage.
    EXPECT_NEAR(p.VDR - p.VDI, p.RLINE * p.IDC, 1e-5);
    EXPECT_LT(p.VDR, 1.1 - 1e-3);
  }
}

// The order and the limits in the converter's own units: a workspace with
// a capacitor on both sides, Rt = 0.0707, line 0.003.
CCC_WORKSPACE converter_pair(double rc) {
  CCC_WORKSPACE w;
  int st = 0;
  CCC_SET_SIDE(w, CCC_RECTIFIER, 0.0707, rc, st);
  CCC_SET_SIDE(w, CCC_INVERTER, 0.0707, rc, st);
  w.RDC = 0.003;
  w.TAPMIN_R = w.TAPMIN_I = 0.83;
  w.TAPMAX_R = w.TAPMAX_I = 1.25;
  w.ALFA = 15.0;
  w.ALFAMIN = 5.0;
  w.GAMA = 18.0;
  w.IMARG = 0.5;
  return w;
}

TEST_F(DclinkCcc, OrdersAndLimitVoltagesOfTheControlSequence) {
  double nr = 0.0, ni = 0.0;
  int st = 0;
  {
    SCOPED_TRACE("power order above what the inverter reaches: Id from the schedule, VDI at R1");
    CCC_WORKSPACE w = converter_pair(0.03);
    HVDC_CONV_SOLVE(w, 1, 1.0, 0.9, 1.0, 0.0, 3.7, nr, ni, st);
    ASSERT_EQ(st, 0);
    EXPECT_NEAR(w.X[5], 3.7 / 1.0, 1e-12);   // divided by the scheduled voltage
    // The highest inverter voltage at gamma's setting, solved on its own.
    CCC_WORKSPACE ref = converter_pair(0.03);
    ref.V_R = 1.0;
    ref.V_I = 0.9;
    ref.X[5] = 3.7;
    double r1 = 0.0, r2 = 0.0, r3 = 0.0;
    CCC_LIMIT_VOLTAGES(ref, r1, r2, r3);
    ASSERT_LT(r1, 1.0);
    ASSERT_GE(r1, 0.8);
    EXPECT_NEAR(w.VDI, r1, 1e-9);
    EXPECT_NEAR(w.TAP_I, 1.25, 1e-9);
    EXPECT_NEAR(w.X[8], 18.0, 1e-9);
    EXPECT_NEAR(w.PI, -w.VDI * 3.7, 1e-8);   // less than the order
    EXPECT_NEAR(w.VDR - w.VDI, 0.003 * 3.7, 1e-9);
  }
  {
    SCOPED_TRACE("rectifier too weak for the order: the current margin");
    CCC_WORKSPACE w = converter_pair(0.03);
    w.TAPMAX_R = 0.9;
    HVDC_CONV_SOLVE(w, 2, 0.75, 1.0, 0.74, 5.0, 0.0, nr, ni, st);
    CCC_WORKSPACE ref = converter_pair(0.03);
    ref.TAPMAX_R = 0.9;
    ref.V_R = 0.75;
    ref.V_I = 1.0;
    ref.X[5] = 5.0;
    double r1 = 0.0, r2 = 0.0, r3 = 0.0;
    CCC_LIMIT_VOLTAGES(ref, r1, r2, r3);
    ASSERT_GT(0.003 * 5.0 + r3, r2);
    ASSERT_LT(r2, 0.8);
    EXPECT_NEAR(w.X[5], (5.0 - 0.5) * r2 / 0.8, 1e-12);
  }
}

// Failures are reported, and the pole is blocked rather than injecting a
// result that does not satisfy its equations.
TEST_F(DclinkCcc, FailuresAreReportedAndBlockThePole) {
  {
    SCOPED_TRACE("overlap equation without solution");
    CCC_WORKSPACE w;
    int st = 0;
    CCC_SET_SIDE(w, CCC_RECTIFIER, 0.1, 0.0, st);
    ASSERT_EQ(st, 0);
    w.X[1] = 1.0;
    w.X[2] = 15.0;
    w.X[5] = 20.0;   // cos(a + mu) would have to be -3
    int it = 0;
    double norm = 0.0;
    HVDC_CONVERTER_NEWTON(w, 6, 0.0, it, norm, st);
    EXPECT_NE(st, 0);
    EXPECT_EQ(w.FAILURES, 1);
  }
  {
    SCOPED_TRACE("no voltage and no current: singular");
    CCC_WORKSPACE w;
    int st = 0;
    CCC_SET_SIDE(w, CCC_RECTIFIER, 0.1, 0.03, st);
    w.X[1] = 0.0;
    w.X[2] = 15.0;
    w.X[5] = 0.0;
    int it = 0;
    double norm = -1.0;
    HVDC_CONVERTER_NEWTON(w, 6, 0.0, it, norm, st);
    EXPECT_EQ(st, status::CCC_SINGULAR);
    EXPECT_EQ(w.FIRST_FAILURE, status::CCC_SINGULAR);
  }
  {
    SCOPED_TRACE("capacitor in resonance with the transformer");
    dctest::PoleData d;
    d.xrccc = 0.02 * 500.0 * 500.0 / 100.0;   // equal to the transformer's 50 ohm
    const int k = dctest::add_pole(d);
    ui::MSGWIN_CLEAR();
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    int st = 0;
    HVDC_DC_NETWORK_SOLVE(0, st);
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    EXPECT_EQ(st, status::DCLINK_SOLVE_FAILED);
    EXPECT_EQ(P1[k].IDC, 0.0);
    EXPECT_EQ(P1[k].PREC, 0.0);
    EXPECT_EQ(BUS[b1].PSCHED, 0.0);
    EXPECT_EQ(BUS[b2].QSCHED, 0.0);
    bool warned = false;
    for (const std::string& line : ui::MSGWIN_LINES_SNAPSHOT()) {
      if (line.find("Warning(HVDC): Converter equations not solved at pole") == 0) warned = true;
    }
    EXPECT_TRUE(warned);
  }
}

}  // namespace
}  // namespace kelvora
