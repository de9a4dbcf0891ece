/*
 * Computes the nonlinear parts that excitation models share: saturation curves, rectifier loading
 * and the compound source voltage, with derivatives for the linearised rows. A two-point fit
 * yields the coefficients A and B that the curve functions then take. The machine-slot forms of
 * the source voltage fetch the simulation state and hand it to the _AT forms, which hold the
 * formulas. Most results go back to the caller, but the Ke initialisation writes into the exciter
 * record and sets DYN_STATUS when it fails.
 */
#include "dynamics/models/controllers/exciter_functions.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/messages.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/dispatch.h"

namespace kelvora {

namespace {

bool detail() { return IS_TRUE(MSG_DETAIL_FLAG.load()); }

// A value of 0 among the points asks for no saturation.
bool zero_point(double e1, double s1, double e2, double s2) {
  return e1 == 0.0 || s1 == 0.0 || e2 == 0.0 || s2 == 0.0;
}

// Steps 1 and 2 of both fits: true when the points describe no curve.
bool no_saturation(double e1, double s1, double e2, double s2, double& a, double& b) {
  // Zero coefficients make both curves vanish: A e^(B E) through A = 0, and B (E - A)^2 through B
  // = 0. Leaving here also keeps a zero e2 - e1 out of the exponential fit's division.
  if (zero_point(e1, s1, e2, s2) || e1 == e2) {
    a = b = 0.0;
    return true;
  }
  return false;
}

void report_equal_points(double e1, double s1, double e2, double s2, const EXTNUM& bus) {
  // A zero among the points is a request for no saturation, so it is not reported as an error.
  // Equal abscissae are, provided message detail is on.
  if (zero_point(e1, s1, e2, s2) || e1 != e2 || !detail()) return;
  MSG_FORMAT_LINE("('Error(AVR): Saturation points S1 and S2 cannot be the same. Bus:',A9)", {EXTNUM_TO_TEXT(bus)});
}

}  // namespace

void EXC_SAT_EXP_FIT(double e1, double s1, double e2, double s2, double& a, double& b) {
  if (no_saturation(e1, s1, e2, s2, a, b)) return;
  // Dividing one point's equation by the other's cancels A and leaves s2 / s1 = e^(B (e2 - e1)).
  // Points (3, 0.1) and (4, 0.2) give B = ln 2 = 0.693 and A = 0.2 / e^2.773 = 0.0125.
  b = std::log(s2 / s1) / (e2 - e1);
  double x = b * e2;
  a = s2 / EXP_CAPPED_15(x);
  SATURATION_KEEP_FINITE(a, b);
}

void EXC_SAT_QUAD_FIT(double e1, double s1, double e2, double s2, double& a, double& b) {
  if (no_saturation(e1, s1, e2, s2, a, b)) return;
  if (s1 == s2) {
    // Equal ordinates at two abscissae fit no parabola of this form: the
    // curve is taken as absent rather than divided by zero.
    a = b = 0.0;
    return;
  }
  // The root of s1 / s2 equals (e1 - A) / (e2 - A), which is then solved for A. Points (3, 0.1)
  // and (4, 0.4) give c = 0.5, A = (3 - 2) / 0.5 = 2 and B = 0.1 / 1 = 0.1.
  const double c = std::sqrt(s1 / s2);
  a = (e1 - c * e2) / (1.0 - c);
  b = s1 / ((e1 - a) * (e1 - a));
  SATURATION_KEEP_FINITE(a, b);
}

void EXC_SAT_EXP_COEFFS(double e1, double s1, double e2, double s2, double& a, double& b, const EXTNUM& bus) {
  report_equal_points(e1, s1, e2, s2, bus);
  EXC_SAT_EXP_FIT(e1, s1, e2, s2, a, b);
}

void EXC_SAT_QUAD_COEFFS(double e1, double s1, double e2, double s2, double& a, double& b, const EXTNUM& bus) {
  report_equal_points(e1, s1, e2, s2, bus);
  EXC_SAT_QUAD_FIT(e1, s1, e2, s2, a, b);
}

double EXC_SAT_EXP(double a, double b, double e) {
  double x = b * e;
  return a * EXP_CAPPED_15(x);
}

double EXC_SAT_EXP_SLOPE(double a, double b, double e) { return EXC_SAT_EXP(a, b, e) * (1.0 + b * e); }

// With A at 0 or above, e = 0 takes the zero branch, so the division by e is not reached.
double REG_CURVE_QUAD2(double e, double a, double b) { return a < e ? b * (e - a) * (e - a) / e : 0.0; }

double REG_CURVE_QUAD1(double e, double a, double b) { return a < e ? b * (1.0 - a * a / (e * e)) : 0.0; }

void EXC_KE_AUTO_INIT(std::string_view family, const EXTNUM& bus, double limit, double efd, double a, double b,
                      REGT_REC& r, int k) {
  double& ke = r.P[static_cast<std::size_t>(k)];
  if (ke != 0.0) return;
  if (efd == 0.0) {
    if (detail()) {
      // The A4 field gets exactly four characters: a longer family name is cut, a shorter one
      // padded with blanks.
      std::string word(family.substr(0, std::min<std::size_t>(4, family.size())));
      word.resize(4, ' ');
      MSG_FORMAT_LINE("('Error: ',A4,' Efd invalid during Ke initialization at Bus',A9)",
                      {word, EXTNUM_TO_TEXT(bus)});
    }
    DYN_STATUS = status::MODEL_INIT_FAILED;
    return;
  }
  // The saturation term is the quadratic curve divided by Efd, as in REG_CURVE_QUAD2. With limit
  // 5, Efd 2 and a term of 0.1, Ke = 0.25 - 0.1 = 0.15, and (0.15 + 0.1) 2 = 0.5 is a tenth of the
  // limit.
  const double se = efd > a ? b * (efd - a) * (efd - a) / efd : 0.0;
  ke = 0.1 * limit / efd - se;
  r.Entered[static_cast<std::size_t>(k)] = ke;
}

void REG_BLOCK_INIT_PAIR(double b, double g, double k, double& upper, double& lower) {
  // Only the upper value decides: 0 there replaces both limits, anything else leaves both as
  // given. With g = 10 and b = 0.2, k = 0.3 gives +5 and -5, while k = 0 gives +2 and -2.
  if (upper != 0.0) return;
  const double v = k > 0.0 ? g * (b + k) : b * g;
  upper = v;
  lower = -v;
}

// Neighbouring branches meet to about three decimals: both give 0.750 at 0.433 and 0.433 at 0.75,
// and the last line reaches 0 at 1.
double EXC_RECT_LOADING_FEX(double in) {
  if (in <= 0.0) return 1.0;
  if (in <= 0.433) return 1.0 - 0.577 * in;
  if (in < 0.75) return std::sqrt(0.75 - in * in);
  if (in < 1.0) return 1.732 * (1.0 - in);
  return 0.0;
}

// The breakpoints must stay those of EXC_RECT_LOADING_FEX, or value and slope would come from
// different branches. In the third branch the root's argument stays above 0.1875, so the division
// holds.
double EXC_RECT_LOADING_DFEX(double in) {
  if (in <= 0.0) return 0.0;
  if (in <= 0.433) return -0.577;
  if (in < 0.75) return -in / std::sqrt(0.75 - in * in);
  if (in < 1.0) return -1.732;
  return 0.0;
}

// A tiny, negative or NaN divisor yields a ratio just over 1, which EXC_RECT_LOADING_FEX maps to
// 0.
double REG_SAFE_RATIO(double a, double x) { return x >= 1e-7 ? a / x : 1.00001; }

double REG_SOLVE_ITERATIVE(double a, double b, int& status) {
  status = 0;
  if (b <= 0.0) return a;
  double x = a;
  // Starting 10 away from x keeps the convergence test from passing before the first update. For a
  // = 1 and b = 0.2 the rounds go 1, 1.130, 1.114 and settle near 1.1154, which is a + 0.577 b on
  // the first loading branch.
  double previous = a + 10.0;
  for (int round = 0; round < 19; ++round) {
    if (std::abs(x - previous) < 1e-4) return x;
    // An x of 0 counts as full loading: the factor is then 0 and the solve ends with status 2.
    const double q = x == 0.0 ? 1.0 : b / x;
    const double g = EXC_RECT_LOADING_FEX(q);
    if (g == 0.0) {
      status = 2;
      return 0.0;
    }
    previous = x;
    x = a / g;
  }
  status = 1;
  return 0.0;
}

double EXC_COMP_VOLTAGE_AT(double vr, double vi, double delta, double id, double iq, double kp, double ki, double s) {
  // Stator current into the network frame.
  const double ir = id * std::cos(delta) - iq * std::sin(delta);
  const double ii = id * std::sin(delta) + iq * std::cos(delta);
  // Multiplying the current by j turns (ir, ii) into (-ii, ir), hence the crossed components and
  // the minus sign.
  const double re = kp * vr - ki * s * ii;
  const double im = kp * vi + ki * s * ir;
  const double ve = std::sqrt(re * re + im * im);
  return ve > 1e-7 ? ve : 1e-7;
}

void EXC_COMP_VOLTAGE_LIN_AT(double vr, double vi, double delta, double id, double iq, double kp, double ki,
                             double s, double& d_delta, double& d_iq, double& d_id, double& d_vi, double& d_vr) {
  const double c = std::cos(delta);
  const double sn = std::sin(delta);
  // Works in the machine frame: the bus voltage is turned by -delta, so the stator currents enter
  // unrotated. The turn leaves the magnitude equal to that of EXC_COMP_VOLTAGE_AT.
  const double d = vr * c + vi * sn;
  const double h = vi * c - vr * sn;
  const double g = kp * d - ki * s * iq;
  const double ip = kp * h + ki * s * id;
  const double j = std::sqrt(g * g + ip * ip);
  if (j <= 1e-4) {
    d_delta = d_iq = d_id = d_vi = d_vr = 0.0;
    return;
  }
  // The pair (gn, in) is the unit vector along the voltage, and each derivative projects a
  // component's change onto it. Raising delta changes d at the rate h and h at the rate -d, which
  // gives the two terms of d_delta.
  const double gn = g / j;
  const double in = ip / j;
  d_delta = kp * (gn * h - in * d);
  d_iq = -ki * s * gn;
  d_id = ki * s * in;
  d_vi = kp * (gn * sn + in * c);
  d_vr = kp * (gn * c - in * sn);
}

double EXC_COMP_VOLTAGE(int slot, double kp, double ki, double c) {
  const MAQ_REC& m = MAQ[slot];
  const int k = m.BusIndex;
  const auto& y = TDS_YN();
  // Bus k keeps its voltage as a pair, real part at 2k - 1 and imaginary part at 2k. The Id state
  // comes directly before Iq.
  return EXC_COMP_VOLTAGE_AT(TDS_VN()[2 * k - 1], TDS_VN()[2 * k], y[m.AnglePos], y[m.CurrentPos], y[m.CurrentPos + 1],
                             kp, ki, c);
}

void EXC_COMP_VOLTAGE_ENTRIES(int slot, double kp, double ki, double c, int row, double k) {
  const MAQ_REC& m = MAQ[slot];
  const int bus = m.BusIndex;
  const auto& y = TDS_YN();
  double d_delta = 0.0, d_iq = 0.0, d_id = 0.0, d_vi = 0.0, d_vr = 0.0;
  // The outputs come in the order delta, Iq, Id, Vi, Vr, unlike the inputs. All are doubles, so a
  // swap would compile unnoticed.
  EXC_COMP_VOLTAGE_LIN_AT(TDS_VN()[2 * bus - 1], TDS_VN()[2 * bus], y[m.AnglePos], y[m.CurrentPos],
                          y[m.CurrentPos + 1], kp, ki, c, d_delta, d_iq, d_id, d_vi, d_vr);
  TDS_JAC_PUT(m.AnglePos, 0, k * d_delta);
  TDS_JAC_PUT(m.CurrentPos, 0, k * d_id);
  TDS_JAC_PUT(m.CurrentPos + 1, 0, k * d_iq);
  TDS_JAC_ADD_B(k * d_vr, row, 2 * bus - 1);
  TDS_JAC_ADD_B(k * d_vi, row, 2 * bus);
}

}  // namespace kelvora
