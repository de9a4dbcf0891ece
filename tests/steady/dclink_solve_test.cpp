// The DC-link solution of conventional poles: the classic bridge relations,
// the sensitivities against central differences, the pole loss, the control
// modes with their limits, and what reaches the buses' scheduled injections.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "network/bus/bus.h"
#include "steady/dclink.h"
#include "dclink_fixture.h"
#include "platform/ui/ui.h"

namespace kelvora {
namespace {

constexpr double kPi = 3.14159265359;
constexpr double kDeg = kPi / 180.0;

class DclinkSolve : public dctest::FourBusPoles {
 protected:
  void set_v(int b, double v) {
    BUS[b].UM = v;
    BUS[b].U2 = v * v;
  }
  // The four powers of pole k evaluated at Vr and Vi (bus magnitudes).
  static std::vector<double> powers_at(int k, double vr, double vi) {
    const double ratio = P1[k].VBASEI / P1[k].VBASER;
    HVDC_CONVENTIONAL_EVAL(k, vr, vi * ratio);
    return {P1[k].PREC, P1[k].QREC, P1[k].PINV, P1[k].QINV};
  }
};

// One bridge, V = 1, tap = 1, alpha = 15 deg, Xc = 0.1, Id = 1: the
// textbook values Vd = (3 sqrt2/pi)(cos a + cos(a + mu))/2 = 1.20897 and
// cos(a + mu) = cos a - 2 Xc' Id / Vdo, mu = 19.46 deg.
TEST_F(DclinkSolve, ClassicBridgeRelations) {
  dctest::PoleData d;
  d.mode = 4;
  d.xcr = 0.1;
  d.xci = 0.1;
  d.id_a = 1.0 * 100.0 * 1000.0 / 500.0;   // 1 pu
  d.vd_kv = 1.20897 * 500.0;
  d.rline_ohm = 0.0001 * 500.0 * 500.0 / 100.0;
  d.alfa = 15.0;
  const int k = dctest::add_pole(d);
  int st = 0;
  HVDC_DC_NETWORK_SOLVE(0, st);
  EXPECT_EQ(st, 0);
  const DCPOLE_REC& p = P1[k];
  EXPECT_NEAR(p.IDC, 1.0, 1e-12);
  EXPECT_NEAR(p.ALFAS, 15.0 * kDeg, 1e-12);
  EXPECT_NEAR(p.TAPR, 1.0, 2e-5);             // the tap that gives Vd = 1.20897 at alpha 15
  EXPECT_NEAR(p.MUR / kDeg, 19.46, 0.005);
  EXPECT_NEAR(p.PREC, 1.20897, 1e-9);         // P = Vd Id
  // Fundamental power factor of the bridge, independent form:
  // tan phi = (2mu + sin2a - sin2(a+mu)) / (cos2a - cos2(a+mu)).
  const double a = p.ALFAS, m = p.MUR;
  const double tanphi = (2.0 * m + std::sin(2.0 * a) - std::sin(2.0 * (a + m))) / (std::cos(2.0 * a) - std::cos(2.0 * (a + m)));
  EXPECT_NEAR(p.QREC, p.PREC * tanphi, 1e-9);
}

TEST_F(DclinkSolve, AngleFormulasOfTheDynamicModels) {
  bool limited = true;
  // Xc' = 3 * 0.1 / pi, Vdo = 3 sqrt2 / pi.
  const double mu = HVDC_OVERLAP_ANGLE(DCLINK_K_BRIDGE, 15.0 * kDeg, 0.3 / kPi, 1.0, limited);
  EXPECT_FALSE(limited);
  EXPECT_NEAR(mu / kDeg, 19.46, 0.005);
  // An argument beyond -1: the angle stops at pi - alpha.
  EXPECT_NEAR(HVDC_OVERLAP_ANGLE(1.0, 0.2, 5.0, 1.0, limited), kPi - 0.2, 1e-12);
  EXPECT_TRUE(limited);
  // arccos(2a/b - cos c), held to [-1, 1].
  EXPECT_NEAR(HVDC_ANGLE_FROM_COMMUTATION(0.1, 1.0, 0.3), std::acos(0.2 - std::cos(0.3)), 1e-15);
  EXPECT_EQ(HVDC_ANGLE_FROM_COMMUTATION(5.0, 1.0, 0.3), 0.0);
  // No overlap: power factor cos alpha; inverter side negative; never 0.
  EXPECT_NEAR(HVDC_POWER_FACTOR(0.5, 0.0), std::cos(0.5), 1e-15);
  EXPECT_LT(HVDC_POWER_FACTOR(150.0 * kDeg, 20.0 * kDeg), 0.0);
  EXPECT_EQ(std::fabs(HVDC_POWER_FACTOR(kPi / 2.0, 0.0)), 1e-5);
}

// DSDV against central differences of the powers, in every control mode and
// with unequal voltage bases (the inverter sensitivities are taken against
// the inverter bus voltage itself). While both taps are free the powers do
// not depend on the AC voltages; a tap at its limit or the low-voltage
// current reduction makes them depend.
TEST_F(DclinkSolve, SensitivitiesMatchCentralDifferences) {
  struct Case {
    int mode;
    double vbasei;
    double vr, vi;
    bool depends;
  };
  const Case cases[] = {{1, 500.0, 1.0, 0.98, false}, {2, 500.0, 1.0, 1.0, false}, {3, 500.0, 0.99, 1.01, false},
                        {4, 500.0, 1.0, 1.0, false},  {1, 460.0, 1.0, 1.03, false},  {3, 540.0, 1.01, 0.93, false},
                        {2, 500.0, 1.0, 0.70, true},    // low-voltage current reduction
                        {4, 500.0, 0.66, 1.0, true},    // rectifier tap at its upper limit
                        {3, 560.0, 1.0, 0.55, true},    // inverter tap at its upper limit, reduced current
                        {1, 500.0, 0.60, 1.0, true}};   // rectifier at its minimum firing angle
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " VBASEI " << c.vbasei << " Vi " << c.vi);
    dctest::empty_pole_table();
    dctest::PoleData d;
    d.mode = c.mode;
    d.vbasei = c.vbasei;
    d.vd_kv = c.mode <= 2 ? 495.0 : 505.0;
    const int k = dctest::add_pole(d);
    set_v(b1, c.vr);
    set_v(b2, c.vi);
    int st = 0;
    HVDC_DC_NETWORK_SOLVE(0, st);
    ASSERT_EQ(st, 0);
    const DSDV_REC got = DSDV[k];
    ASSERT_GT(P1[k].IDC, 0.0);
    const double e = 1e-6;
    const std::vector<double> rp = powers_at(k, c.vr + e, c.vi), rm = powers_at(k, c.vr - e, c.vi);
    const std::vector<double> ip = powers_at(k, c.vr, c.vi + e), im = powers_at(k, c.vr, c.vi - e);
    const double want[8] = {c.vr * (rp[0] - rm[0]) / (2 * e), c.vr * (rp[1] - rm[1]) / (2 * e),
                            c.vi * (ip[0] - im[0]) / (2 * e), c.vi * (ip[1] - im[1]) / (2 * e),
                            c.vi * (ip[2] - im[2]) / (2 * e), c.vi * (ip[3] - im[3]) / (2 * e),
                            c.vr * (rp[2] - rm[2]) / (2 * e), c.vr * (rp[3] - rm[3]) / (2 * e)};
    // One-sided differences with a step of 1e-7 carry an error of about
    // 1e-7 times the curvature: 1e-5 of the entry's size at most.
    for (int j = 0; j < 8; ++j) {
      EXPECT_NEAR(got.d[j], want[j], 1e-5 * std::max(1.0, std::fabs(want[j]))) << "entry " << j + 1;
    }
    double sum = 0.0;
    for (double v : got.d) sum += std::fabs(v);
    if (c.depends) {
      EXPECT_GT(sum, 0.1);
    } else {
      EXPECT_LT(sum, 1e-5);
    }
  }
}

// In every mode the pole's rectifier and inverter powers add up to the loss
// of the DC line, and the buses carry exactly the pole's powers.
TEST_F(DclinkSolve, PowersBalanceTheLineLossInEveryMode) {
  for (int mode = 1; mode <= 4; ++mode) {
    SCOPED_TRACE(mode);
    dctest::empty_pole_table();
    dctest::PoleData d;
    d.mode = mode;
    const int k = dctest::add_pole(d);
    BUS[b1].PSCHED = 77.0;   // left from elsewhere: the solution clears it
    int st = 0;
    HVDC_DC_NETWORK_SOLVE(0, st);
    const DCPOLE_REC& p = P1[k];
    ASSERT_GT(p.IDC, 0.0);
    EXPECT_NEAR(p.PREC + p.PINV, p.RLINE * p.IDC * p.IDC, 1e-12);
    EXPECT_NEAR(p.VDR - p.VDI, p.RLINE * p.IDC, 1e-12);
    EXPECT_GT(p.PREC, 0.0);
    EXPECT_LT(p.PINV, 0.0);
    EXPECT_GT(p.QREC, 0.0);
    EXPECT_GT(p.QINV, 0.0);
    EXPECT_EQ(BUS[b1].PSCHED, p.PREC);
    EXPECT_EQ(BUS[b1].QSCHED, p.QREC);
    EXPECT_EQ(BUS[b2].PSCHED, p.PINV);
    EXPECT_EQ(BUS[b2].QSCHED, p.QINV);
    // The order is met: 5 pu of current or 5 pu of power at the held end.
    if (mode == 2 || mode == 4) {
      EXPECT_NEAR(p.IDC, 5.0, 1e-12);
    }
    if (mode == 1) {
      EXPECT_NEAR(p.VDI * p.IDC, 5.0, 1e-12);
    }
    if (mode == 3) {
      EXPECT_NEAR(p.VDR * p.IDC, 5.0, 1e-12);
    }
    // The held end sits at the scheduled voltage with its angle at the setting.
    if (mode <= 2) {
      EXPECT_NEAR(p.VDI, 1.0, 1e-12);
      EXPECT_NEAR(p.GAMAS, 18.0 * kDeg, 1e-12);
    } else {
      EXPECT_NEAR(p.VDR, 1.0, 1e-12);
      EXPECT_NEAR(p.ALFAS, 15.0 * kDeg, 1e-12);
    }
  }
}

// A pole with ground return: its current closes through both electrodes,
// in series with the line. 10 ohm of line and 20 ohm of ground on a 500 kV,
// 100 MVA base: 1000 A (5 pu) through 30 ohm drops 30 kV (0.06 pu) and
// loses 30 MW (0.3 pu); the end that holds the voltage stays at 500 kV.
TEST_F(DclinkSolve, GroundReturnIsInSeriesWithTheLine) {
  struct Case {
    int mode;
    double xccc;       // series capacitors, ohm per bridge
    double vdr, vdi;   // pu, by hand; 0: not checked
  };
  const Case cases[] = {
      {1, 0.0, 1.06, 1.0}, {2, 0.0, 1.06, 1.0}, {3, 0.0, 1.0, 0.94}, {4, 0.0, 1.0, 0.94},
      {2, 10.0, 0.0, 0.0}, {4, 10.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " capacitors " << c.xccc);
    dctest::empty_pole_table();
    dctest::PoleData d;
    d.mode = c.mode;
    d.rground_ohm = 20.0;
    d.xrccc = d.xiccc = c.xccc;
    const int k = dctest::add_pole(d);
    int st = 0;
    HVDC_DC_NETWORK_SOLVE(0, st);
    ASSERT_EQ(st, 0);
    const DCPOLE_REC& p = P1[k];
    const double loop = 30.0 * 100.0 / (500.0 * 500.0);
    ASSERT_GT(p.IDC, 0.0);
    EXPECT_NEAR(p.VDR - p.VDI, loop * p.IDC, 1e-8);
    EXPECT_NEAR(p.PREC + p.PINV, loop * p.IDC * p.IDC, 1e-8);
    if (c.vdr > 0.0) {
      EXPECT_NEAR(p.IDC, 5.0, 1e-12);
      EXPECT_NEAR(p.VDR, c.vdr, 1e-12);
      EXPECT_NEAR(p.VDI, c.vdi, 1e-12);
      EXPECT_NEAR(p.PREC + p.PINV, 0.3, 1e-12);
    }
  }
}

TEST_F(DclinkSolve, PolesSharingABusAddUp) {
  dctest::PoleData d;
  const int k1 = dctest::add_pole(d);
  d.inv = 3;
  d.mode = 4;
  d.pole = "2 ";
  const int k2 = dctest::add_pole(d);
  HVDC_DC_NETWORK_SOLVE(0);
  EXPECT_NEAR(BUS[b1].PSCHED, P1[k1].PREC + P1[k2].PREC, 1e-14);
  EXPECT_NEAR(BUS[b1].QSCHED, P1[k1].QREC + P1[k2].QREC, 1e-14);
  EXPECT_EQ(BUS[b2].PSCHED, P1[k1].PINV);
  EXPECT_EQ(BUS[b3].PSCHED, P1[k2].PINV);
  // Loss and reactive totals of the area of the rectifier, MW and Mvar.
  double pl = 1.0, ql = 2.0;
  HVDC_AREA_TOTALS(1, pl, ql);
  EXPECT_NEAR(pl, 1.0 + 100.0 * (P1[k1].PREC + P1[k1].PINV + P1[k2].PREC + P1[k2].PINV), 1e-9);
  EXPECT_NEAR(ql, 2.0 + 100.0 * (P1[k1].QREC + P1[k1].QINV + P1[k2].QREC + P1[k2].QINV), 1e-9);
  double p0 = 0.0, q0 = 0.0;
  HVDC_AREA_TOTALS(2, p0, q0);
  EXPECT_EQ(p0, 0.0);
}

// The DC network solved with its messages shown; the lines it wrote.
std::vector<std::string> solve_shown(int& st) {
  ui::MSGWIN_CLEAR();
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  HVDC_DC_NETWORK_SOLVE(0, st);
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  return ui::MSGWIN_LINES_SNAPSHOT();
}

// Poles the solution leaves out: no bridge, a bus out of service, a voltage
// too low for a DC voltage. Each has zero powers, current, voltages and
// sensitivities, and its buses get nothing -- in particular not the powers of
// the pole solved before it.
TEST_F(DclinkSolve, PolesLeftOutInjectNothing) {
  struct Case {
    const char* name;
    int nconv;
    int mode;
    bool inv_out_of_service;
    double vr;
    const char* warning;
  };
  const Case cases[] = {{"no bridge", 0, 1, false, 1.0, nullptr},
                        {"inverter bus out of service", 1, 1, true, 1.0, nullptr},
                        {"very low voltage", 1, 1, false, 0.14, "Warning(HVDC): Very low DC voltage."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    dctest::PoleData d;
    const int k1 = dctest::add_pole(d);
    d.rec = 3;
    d.inv = 4;
    d.pole = "2 ";
    d.nconv = c.nconv;
    const int k2 = dctest::add_pole(d);
    P1[k2].MODE = c.mode;
    P1[k2].IDC = 5.0;   // an old current must not come back
    if (c.inv_out_of_service) BUS[b4].STATUS = L_FALSE;
    set_v(b3, c.vr);
    BUS[b3].PSCHED = BUS[b4].QSCHED = 3.0;
    int st = 0;
    const std::vector<std::string> shown = solve_shown(st);
    EXPECT_EQ(st, 0);
    EXPECT_GT(P1[k1].PREC, 0.0);
    const DCPOLE_REC& p = P1[k2];
    for (double v : {p.PREC, p.QREC, p.PINV, p.QINV, p.IDC, p.VDR, p.VDI}) EXPECT_EQ(v, 0.0);
    for (double v : DSDV[k2].d) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(BUS[b3].PSCHED, 0.0);
    EXPECT_EQ(BUS[b3].QSCHED, 0.0);
    EXPECT_EQ(BUS[b4].PSCHED, 0.0);
    EXPECT_EQ(BUS[b4].QSCHED, 0.0);
    bool warned = false;
    for (const std::string& line : shown) {
      if (line.rfind("Warning(HVDC)", 0) == 0) {
        EXPECT_TRUE(c.warning != nullptr && line.rfind(c.warning, 0) == 0) << line;
        warned = true;
      }
    }
    EXPECT_EQ(warned, c.warning != nullptr);
  }
}

// The low-voltage test leaves out conventional poles only: a
// capacitor-commutated pole at the same voltage goes to its own solve, and
// no "Very low DC voltage" is written for it.
TEST_F(DclinkSolve, LowVoltageTestIsForConventionalPolesOnly) {
  for (const bool ccc : {false, true}) {
    SCOPED_TRACE(ccc ? "capacitor-commutated" : "conventional");
    SetUp();
    dctest::PoleData d;
    d.rec = 3;
    d.inv = 4;
    if (ccc) d.xrccc = d.xiccc = 5.0;
    const int k = dctest::add_pole(d);
    set_v(b3, 0.14);
    int st = 0;
    const std::vector<std::string> shown = solve_shown(st);
    EXPECT_EQ(st, 0);
    // The conventional pole is left out; the other carries its current.
    EXPECT_EQ(P1[k].IDC > 0.0, ccc);
    int low = 0;
    for (const std::string& line : shown) {
      if (line.rfind("Warning(HVDC): Very low DC voltage.", 0) == 0) ++low;
    }
    EXPECT_EQ(low, ccc ? 0 : 1);
  }
}

// Each conventional case is tested at its own start: with the rectifier's
// no-load voltage just below 0.2 pu and the raised one just above, the first
// case (rectifier raised by 1e-7) is fitted before the second gives the
// warning, so the ends keep that fit (tap at its limit, angle at ALFAMIN);
// with the inverter's below, the first case stops at once and nothing is
// fitted. Either way the pole is then left out.
TEST_F(DclinkSolve, LowVoltageIsTestedAtTheStartOfEachCase) {
  const double kb = 1.3504744742355703, h = 1e-7;
  for (const bool rectifier : {true, false}) {
    SCOPED_TRACE(rectifier ? "rectifier" : "inverter");
    SetUp();
    dctest::PoleData d;
    d.rec = 3;
    d.inv = 4;
    const int k = dctest::add_pole(d);
    set_v(rectifier ? b3 : b4, 0.2 / kb - h / 2.0);
    P1[k].TAPR = P1[k].TAPI = 7.0;
    P1[k].ALFAS = P1[k].GAMAS = 1.0;
    int st = 0;
    const std::vector<std::string> shown = solve_shown(st);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), std::string("Warning(HVDC): Very low DC voltage.")), 1);
    const DCPOLE_REC& p = P1[k];
    for (double v : {p.PREC, p.QREC, p.PINV, p.QINV, p.IDC, p.VDR, p.VDI}) EXPECT_EQ(v, 0.0);
    if (rectifier) {
      // Case 1 at Vdo = 0.2 + 6.8e-8: VD = 1 pu lies far above the reach.
      EXPECT_NEAR(p.VDOR, kb * (0.2 / kb + h / 2.0), 1e-15);
      EXPECT_EQ(p.TAPR, 1.0 / 0.8);
      EXPECT_NEAR(p.ALFAS, 5.0 * kDeg, 1e-15);
    } else {
      EXPECT_EQ(p.TAPR, 7.0);
      EXPECT_EQ(p.ALFAS, 1.0);
    }
  }
}

// A pole whose MODE is none of 1 to 4 is not left out: nothing is fitted and
// its powers follow from the stored DC voltages and current, at the angle
// settings and the stored taps. By hand, with the bridge relations
// cos(a + mu) = cos a - 2 Rc I / (Vdo tap) and the fundamental power factor
// tan phi = (2mu + sin 2a - sin 2(a + mu)) / (cos 2a - cos 2(a + mu)); at the
// inverter a + mu = pi - gamma.
TEST_F(DclinkSolve, APoleWithoutAControlModeKeepsItsStoredPoint) {
  auto tan_phi = [](double a, double m) {
    return std::fabs((2.0 * m + std::sin(2.0 * a) - std::sin(2.0 * (a + m))) / (std::cos(2.0 * a) - std::cos(2.0 * (a + m))));
  };
  for (const int mode : {0, 5}) {
    SCOPED_TRACE(mode);
    SetUp();
    dctest::PoleData d;
    const int k = dctest::add_pole(d);
    DCPOLE_REC& p = P1[k];
    p.MODE = mode;
    p.VDR = 1.02;
    p.VDI = 1.0;
    p.IDC = 2.0;
    p.TAPR = 1.0;
    p.TAPI = 1.05;
    int st = 0;
    const std::vector<std::string> shown = solve_shown(st);
    EXPECT_EQ(st, 0);
    for (const std::string& line : shown) EXPECT_EQ(line.find("HVDC"), std::string::npos) << line;
    EXPECT_EQ(p.VDR, 1.02);
    EXPECT_EQ(p.VDI, 1.0);
    EXPECT_EQ(p.IDC, 2.0);
    EXPECT_EQ(p.TAPR, 1.0);
    EXPECT_EQ(p.TAPI, 1.05);
    const double vdo = 1.3504744742355703, rc = 3.0 * 0.02 / kPi;
    const double a = 15.0 * kDeg, g = 18.0 * kDeg;
    const double mur = std::acos(std::cos(a) - 2.0 * rc * 2.0 / vdo) - a;
    const double ai = std::acos(2.0 * 2.0 * rc / (vdo * 1.05) - std::cos(g));
    const double mui = kPi - g - ai;
    EXPECT_NEAR(p.PREC, 2.04, 1e-14);
    EXPECT_NEAR(p.PINV, -2.0, 1e-14);
    EXPECT_NEAR(p.QREC, 2.04 * tan_phi(a, mur), 1e-9);
    EXPECT_NEAR(p.QINV, 2.0 * tan_phi(ai, mui), 1e-9);
    EXPECT_NEAR(BUS[b1].PSCHED, p.PREC, 1e-15);
    EXPECT_NEAR(BUS[b2].QSCHED, p.QINV, 1e-15);
  }
  // A capacitor-commutated pole without a control mode takes its current
  // order and the limit solves, and draws its powers at them.
  SetUp();
  dctest::PoleData d;
  d.mode = 2;
  d.xrccc = d.xiccc = 5.0;
  const int k = dctest::add_pole(d);
  P1[k].MODE = 0;
  int st = 0;
  const std::vector<std::string> shown = solve_shown(st);
  for (const std::string& line : shown) EXPECT_EQ(line.find("HVDC"), std::string::npos) << line;
  EXPECT_GT(P1[k].IDC, 0.0);
  EXPECT_GT(P1[k].PREC, 0.0);
  EXPECT_EQ(BUS[b1].PSCHED, P1[k].PREC);
}

// The current the orders give: the low-voltage reduction below 0.8 pu at the
// inverter, the power order divided by VCCMIN when the held voltage is lower,
// and the current margin when the rectifier cannot carry the order.
TEST_F(DclinkSolve, CurrentFromOrdersReductionsAndMargin) {
  {
    SCOPED_TRACE("inverter at 0.6 pu after the base ratio");
    dctest::PoleData d;
    d.mode = 2;
    d.vbasei = 600.0;          // Vi' = 0.5 * 600 / 500 = 0.6
    d.tapmin_ratio = 0.5;      // wide enough for the low voltage
    d.vd_kv = 200.0;
    const int k = dctest::add_pole(d);
    set_v(b2, 0.5);
    HVDC_DC_NETWORK_SOLVE(0);
    EXPECT_NEAR(P1[k].IDC, 0.75 * 5.0, 1e-12);
  }
  {
    SCOPED_TRACE("power order below VCCMIN");
    set_v(b2, 1.0);
    dctest::empty_pole_table();
    dctest::PoleData d;
    d.mode = 1;
    d.vccmin = 1.25;           // fraction of VD: VCCMIN = 1.25 pu above VD = 1 pu
    const int k = dctest::add_pole(d);
    HVDC_DC_NETWORK_SOLVE(0);
    EXPECT_NEAR(P1[k].IDC, 5.0 / 1.25, 1e-12);
  }
  {
    SCOPED_TRACE("order above the line's limit");
    set_v(b2, 1.0);
    dctest::empty_pole_table();
    dctest::PoleData d;
    d.mode = 4;
    d.id_a = 3000.0;           // 15 pu
    d.tapmin_ratio = 0.95;     // rectifier tap at most 1/0.95
    d.rline_ohm = 250.0;       // 0.1 pu
    const int k = dctest::add_pole(d);
    HVDC_DC_NETWORK_SOLVE(0);
    // Window by hand at I = 15: the highest rectifier voltage and the lowest
    // inverter voltage at its smallest extinction angle.
    const DCPOLE_REC& p = P1[k];
    const double vdo = DCLINK_K_BRIDGE, rc = 3.0 * 0.02 / kPi;
    const double vdr_hi = vdo * (1.0 / 0.95) * std::cos(5.0 * kDeg) - rc * 15.0;
    const double vdi_lo = vdo * (1.0 / 1.2) * std::cos(15.0 * kDeg) - rc * 15.0;
    ASSERT_GT(15.0, (vdr_hi - vdi_lo) / 0.1);
    EXPECT_NEAR(p.IDC, 15.0 - 0.5, 1e-12);
  }
}

// Limits: a tap that would leave its range holds the limit and the angle
// moves; an end held at its angle limit changes its DC voltage and the other
// end follows, or the pole blocks when it cannot.
TEST_F(DclinkSolve, TapAndAngleLimits) {
  {
    SCOPED_TRACE("rectifier tap at its upper limit, firing angle below its setting");
    dctest::PoleData d;
    d.mode = 4;
    const int k = dctest::add_pole(d);
    set_v(b1, 0.66);
    HVDC_DC_NETWORK_SOLVE(0);
    const DCPOLE_REC& p = P1[k];
    EXPECT_EQ(p.TAPR, 1.0 / 0.8);
    EXPECT_LT(p.ALFAS, 15.0 * kDeg);
    EXPECT_GT(p.ALFAS, 5.0 * kDeg);
    // The DC voltage is still met: Vdo tap cos(alpha) - Rc I = VD.
    EXPECT_NEAR(p.VDOR * p.TAPR * std::cos(p.ALFAS) - p.RCOMR * p.IDC, 1.0, 1e-12);
  }
  {
    SCOPED_TRACE("rectifier at ALFAMIN: the current margin applies and the inverter takes the lower voltage");
    dctest::empty_pole_table();
    dctest::PoleData d;
    d.mode = 2;
    const int k = dctest::add_pole(d);
    set_v(b1, 0.60);
    set_v(b2, 1.0);
    HVDC_DC_NETWORK_SOLVE(0);
    const DCPOLE_REC& p = P1[k];
    EXPECT_NEAR(p.ALFAS, 5.0 * kDeg, 1e-12);
    // Even the lowest inverter voltage is above what the rectifier reaches:
    // the order of 5 pu loses the margin of 0.5 pu.
    EXPECT_NEAR(p.IDC, 4.5, 1e-12);
    const double vdr = DCLINK_K_BRIDGE * 0.6 * (1.0 / 0.8) * std::cos(5.0 * kDeg) - (3.0 * 0.02 / kPi) * 4.5;
    EXPECT_NEAR(p.VDR, vdr, 1e-12);
    EXPECT_NEAR(p.VDI, vdr - 0.004 * 4.5, 1e-12);
    EXPECT_LT(p.VDI, 1.0);
  }
  {
    SCOPED_TRACE("the inverter cannot follow: pole blocked");
    dctest::empty_pole_table();
    dctest::PoleData d;
    d.mode = 2;
    d.gamamax = 30.0;          // the inverter's lowest voltage stays high
    const int k = dctest::add_pole(d);
    set_v(b1, 0.60);
    set_v(b2, 1.1);
    HVDC_DC_NETWORK_SOLVE(0);
    const DCPOLE_REC& p = P1[k];
    EXPECT_EQ(p.IDC, 0.0);
    EXPECT_EQ(p.PREC, 0.0);
    EXPECT_EQ(p.PINV, 0.0);
    EXPECT_EQ(BUS[b1].PSCHED, 0.0);
  }
}

// The DC-link terms of the Jacobian: four blocks per pole in the voltage
// columns, in the order (r,r), (r,v), (v,r), (v,v).
struct Block {
  int i, j;
  double a, b, c, d;
};
std::vector<Block> g_blocks;
void record_block(int i, int j, double a, double b, double c, double d) { g_blocks.push_back({i, j, a, b, c, d}); }

TEST_F(DclinkSolve, JacobianTermsPlaceTheSensitivities) {
  dctest::PoleData d;
  const int k1 = dctest::add_pole(d);
  d.rec = 3;
  d.inv = 4;
  d.nconv = 0;   // left out: its four blocks are zero
  d.pole = "2 ";
  dctest::add_pole(d);
  d.rec = 1;
  d.inv = 2;
  d.pole = "3 ";
  d.nconv = 1;
  const int k3 = dctest::add_pole(d);
  P1[k3].INVBUS = EXTNUM{99, 0};  // names no bus: nothing to place
  HVDC_DC_NETWORK_SOLVE(0);
  g_blocks.clear();
  HVDC_JACOBIAN_TERMS(record_block);
  ASSERT_EQ(g_blocks.size(), 8u);
  const double* s = DSDV[k1].d;
  const Block want[4] = {{b1, b1, 0, s[0], 0, s[1]}, {b1, b2, 0, s[2], 0, s[3]},
                         {b2, b1, 0, s[6], 0, s[7]}, {b2, b2, 0, s[4], 0, s[5]}};
  for (int q = 0; q < 4; ++q) {
    EXPECT_EQ(g_blocks[q].i, want[q].i);
    EXPECT_EQ(g_blocks[q].j, want[q].j);
    EXPECT_EQ(g_blocks[q].a, 0.0);
    EXPECT_EQ(g_blocks[q].b, want[q].b);
    EXPECT_EQ(g_blocks[q].c, 0.0);
    EXPECT_EQ(g_blocks[q].d, want[q].d);
  }
  for (int q = 4; q < 8; ++q) {
    EXPECT_EQ(g_blocks[q].b, 0.0);
    EXPECT_EQ(g_blocks[q].d, 0.0);
  }
  EXPECT_EQ(g_blocks[4].i, b3);
  EXPECT_EQ(g_blocks[7].j, b4);
}

// Solved from the simulation's voltages, the pole's sensitivities are the
// derivatives there, scaled by the bus table's magnitudes (not the
// simulation's): a current-controlled pole whose order the inverter's low
// voltage reduces, simulated at 0.7 pu where the bus table holds 0.9 pu.
TEST_F(DclinkSolve, SimulationSensitivitiesAreScaledByTheBusTable) {
  dctest::PoleData d;
  d.mode = 2;
  d.vd_kv = 495.0;
  const int k = dctest::add_pole(d);
  set_v(b1, 1.02);
  set_v(b2, 0.9);
  HVDC_NETWORK_VOLTAGE_ENTRY = [](int b) { return b == 1 ? 1.0 : 0.7; };
  int st = 0;
  HVDC_DC_NETWORK_SOLVE(1, st);
  HVDC_NETWORK_VOLTAGE_ENTRY = nullptr;
  ASSERT_EQ(st, 0);
  const DSDV_REC got = DSDV[k];
  const double e = 1e-6;
  const std::vector<double> rp = powers_at(k, 1.0 + e, 0.7), rm = powers_at(k, 1.0 - e, 0.7);
  const std::vector<double> ip = powers_at(k, 1.0, 0.7 + e), im = powers_at(k, 1.0, 0.7 - e);
  const double want[8] = {1.02 * (rp[0] - rm[0]) / (2 * e), 1.02 * (rp[1] - rm[1]) / (2 * e),
                          0.9 * (ip[0] - im[0]) / (2 * e),  0.9 * (ip[1] - im[1]) / (2 * e),
                          0.9 * (ip[2] - im[2]) / (2 * e),  0.9 * (ip[3] - im[3]) / (2 * e),
                          1.02 * (rp[2] - rm[2]) / (2 * e), 1.02 * (rp[3] - rm[3]) / (2 * e)};
  ASSERT_GT(std::fabs(want[2]), 0.1);
  for (int j = 0; j < 8; ++j) {
    EXPECT_NEAR(got.d[j], want[j], 1e-5 * std::max(1.0, std::fabs(want[j]))) << "entry " << j + 1;
  }
}

TEST_F(DclinkSolve, SimulationVoltagesNeedTheirSource) {
  dctest::PoleData d;
  dctest::add_pole(d);
  HVDC_NETWORK_VOLTAGE_ENTRY = nullptr;
  int st = 0;
  HVDC_DC_NETWORK_SOLVE(1, st);
  EXPECT_EQ(st, status::DCLINK_SOLVE_FAILED);
  EXPECT_EQ(BUS[b1].PSCHED, 0.0);
  HVDC_NETWORK_VOLTAGE_ENTRY = [](int b) { return b == 1 ? 1.0 : 0.98; };
  HVDC_DC_NETWORK_SOLVE(1, st);
  HVDC_NETWORK_VOLTAGE_ENTRY = nullptr;
  EXPECT_EQ(st, 0);
  EXPECT_GT(BUS[b1].PSCHED, 0.0);
  EXPECT_NEAR(P1[1].VDOI, DCLINK_K_BRIDGE * 0.98, 1e-15);
}

}  // namespace
}  // namespace kelvora
