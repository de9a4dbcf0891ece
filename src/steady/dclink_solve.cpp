// The DC links inside every steady-state analysis: each pole evaluated at the
// present AC voltages (conventional bridges in closed form, capacitor-
// commutated converters through their equations), its powers added to the
// scheduled injections of its terminal buses, and its voltage sensitivities
// for the power-flow Jacobian.
//
// There is no iteration here: the caller's own iteration (the Newton power
// flow, for one) brings AC and DC into agreement.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/messages.h"
#include "network/case_base.h"
#include "network/bus/bus.h"
#include "steady/dclink.h"
#include "steady/dclink_ccc.h"

namespace kelvora {

DclinkVoltageFn HVDC_NETWORK_VOLTAGE_ENTRY = nullptr;

namespace {

constexpr double kPi = 3.14159265359;
constexpr double kRadToDeg = 180.0 / kPi;
constexpr double kDegToRad = 0.017453292519944444;
constexpr double kBridgeRounded = 1.350474;  // the converter per unit of the capacitor-commutated solve
constexpr double kMinCos = 1e-7;
constexpr double kMinPowerFactor = 1e-5;

double clamp1(double x) { return x > 1.0 ? 1.0 : (x < -1.0 ? -1.0 : x); }

// The buses given a pole's powers by the last solution, by number: bus
// indexes move when the case is checked.
std::vector<EXTNUM> g_injected;

// The windows of one evaluation at current i: the DC voltages each end can
// reach within its tap range and angle limits, and the largest current the
// line can carry.
struct Windows {
  double vdi_lo = 0.0, vdi_hi = 0.0, vdr_lo = 0.0, vdr_hi = 0.0, ilim = 0.0;
};

Windows windows_at(const DCPOLE_REC& p, double i) {
  Windows w;
  w.vdi_lo = p.VDOI * p.TAPMINI * std::cos(p.GAMAMAX) - p.RCOMI * i;
  w.vdi_hi = p.VDOI * p.TAPRMAXI * std::cos(p.GAMAMIN) - p.RCOMI * i;
  w.vdr_lo = p.VDOR * p.TAPMINR * std::cos(p.ALFAMAX) - p.RCOMR * i;
  w.vdr_hi = p.VDOR * p.TAPRMAXR * std::cos(p.ALFAMIN) - p.RCOMR * i;
  const double vdi_min_at_gamma = p.VDOI * p.TAPMINI * std::cos(p.GAMAMIN) - p.RCOMI * i;
  const double r = DCPOLE_LOOP_RESISTANCE(p);
  w.ilim = r > 0.0 ? (w.vdr_hi - vdi_min_at_gamma) / r : HUGE_VAL;
  return w;
}

// The current of the pole from its order, the low-voltage factor and the
// current margin. power_order: the order is a power, held_v the DC voltage
// the pole holds.
Windows set_control_mode(DCPOLE_REC& p, bool power_order, double order, double held_v, double f) {
  double i0 = order;
  if (power_order) {
    const double v = held_v < p.VCCMIN ? p.VCCMIN : held_v;
    i0 = v > 0.0 ? order / v : 0.0;
  }
  i0 *= f;
  Windows w = windows_at(p, i0);
  if (i0 <= w.ilim) {
    p.IDC = i0;
    return w;
  }
  p.IDC = i0 - p.IMARG;
  return windows_at(p, p.IDC);
}

// Fits the rectifier to VDR at IDC: the tap moves within its range, then the
// firing angle. 0 fitted, 1 or -1 held at ALFAMAX or ALFAMIN (VDR changed).
int rect_side_solve(DCPOLE_REC& p) {
  const double c = std::max(std::cos(p.ALFAS), kMinCos);
  const double ri = p.RCOMR * p.IDC;
  const double t = (p.VDR + ri) / (p.VDOR * c);
  if (t < p.TAPMINR) {
    p.TAPR = p.TAPMINR;
    const double x = std::max((p.VDR + ri) / (p.VDOR * p.TAPMINR), 0.0);
    const double a = std::acos(clamp1(x));
    if (a > p.ALFAMAX) {
      p.ALFAS = p.ALFAMAX;
      p.VDR = p.VDOR * p.TAPMINR * std::cos(p.ALFAMAX) - ri;
      return 1;
    }
    p.ALFAS = a;
    return 0;
  }
  if (t > p.TAPRMAXR) {
    p.TAPR = p.TAPRMAXR;
    const double x = std::min((p.VDR + ri) / (p.VDOR * p.TAPRMAXR), 1.0);
    const double a = std::acos(clamp1(x));
    if (a < p.ALFAMIN) {
      p.ALFAS = p.ALFAMIN;
      p.VDR = p.VDOR * p.TAPRMAXR * std::cos(p.ALFAMIN) - ri;
      return -1;
    }
    p.ALFAS = a;
    return 0;
  }
  p.TAPR = t;
  return 0;
}

// The inverter twin; its angle limits are reached at equality.
int inv_side_solve(DCPOLE_REC& p) {
  const double c = std::max(std::cos(p.GAMAS), kMinCos);
  const double ri = p.RCOMI * p.IDC;
  const double t = (p.VDI + ri) / (p.VDOI * c);
  if (t < p.TAPMINI) {
    p.TAPI = p.TAPMINI;
    const double x = std::max((p.VDI + ri) / (p.VDOI * p.TAPMINI), 0.0);
    const double a = std::acos(clamp1(x));
    if (a >= p.GAMAMAX) {
      p.GAMAS = p.GAMAMAX;
      p.VDI = p.VDOI * p.TAPMINI * std::cos(p.GAMAMAX) - ri;
      return 1;
    }
    p.GAMAS = a;
    return 0;
  }
  if (t > p.TAPRMAXI) {
    p.TAPI = p.TAPRMAXI;
    const double x = std::min((p.VDI + ri) / (p.VDOI * p.TAPRMAXI), 1.0);
    const double a = std::acos(clamp1(x));
    if (a <= p.GAMAMIN) {
      p.GAMAS = p.GAMAMIN;
      p.VDI = p.VDOI * p.TAPRMAXI * std::cos(p.GAMAMIN) - ri;
      return -1;
    }
    p.GAMAS = a;
    return 0;
  }
  p.TAPI = t;
  return 0;
}

// The four powers drawn from the AC buses at the stored operating point.
void pole_ac_powers(DCPOLE_REC& p) {
  bool limited = false;
  const double pr = p.VDR * p.IDC;
  const double mur = HVDC_OVERLAP_ANGLE(p.VDOR * p.TAPR, p.ALFAS, p.RCOMR, p.IDC, limited);
  p.MUR = mur;
  const double pfr = HVDC_POWER_FACTOR(p.ALFAS, mur);
  const double qr = pr * std::sqrt(1.0 / (pfr * pfr) - 1.0);

  const double pi = -p.VDI * p.IDC;
  const double alpha_i = HVDC_ANGLE_FROM_COMMUTATION(p.IDC * p.RCOMI, p.VDOI * p.TAPI, p.GAMAS);
  const double mui = HVDC_OVERLAP_ANGLE(p.VDOI * p.TAPI, alpha_i, p.RCOMI, p.IDC, limited);
  p.MUI = mui;
  const double pfi = HVDC_POWER_FACTOR(alpha_i, mui);
  const double qi = -pi * std::sqrt(1.0 / (pfi * pfi) - 1.0);

  p.PREC = pr;
  p.QREC = qr;
  p.PINV = pi;
  p.QINV = qi;
}

void zero_solution(DCPOLE_REC& p, DSDV_REC& d) {
  d = DSDV_REC{};
  p.PREC = p.QREC = p.PINV = p.QINV = 0.0;
  p.IDC = p.VDR = p.VDI = 0.0;
}

void block_pole(DCPOLE_REC& p) {
  p.IDC = 0.0;
  p.PREC = p.QREC = p.PINV = p.QINV = 0.0;
}

}  // namespace

// A new pole table belongs to another case, whose buses of the same numbers
// never took this case's powers.
void HVDC_FORGET_FED_BUSES() { g_injected.clear(); }

// ------------------------------------------------------------ angle formulas

double HVDC_ANGLE_FROM_COMMUTATION(double a, double b, double c) {
  const double x = b != 0.0 ? 2.0 * a / b - std::cos(c) : (a >= 0.0 ? 1.0 : -1.0);
  return std::acos(clamp1(x));
}

double HVDC_POWER_FACTOR(double alpha, double mu) {
  const double ca = std::cos(alpha), cam = std::cos(alpha + mu);
  double k = 1.0;
  if (mu > 0.001) {
    const double s = std::sin(2.0 * alpha) + 2.0 * mu - std::sin(2.0 * (alpha + mu));
    const double c = std::cos(2.0 * alpha) - std::cos(2.0 * (alpha + mu));
    const double den = 4.0 * (ca - cam);
    k = den != 0.0 ? std::sqrt(s * s + c * c) / den : 1.0;
  }
  double pf = k != 0.0 ? (ca + cam) / (2.0 * k) : 1.0;
  pf = clamp1(pf);
  if (std::fabs(pf) < kMinPowerFactor) pf = pf < 0.0 ? -kMinPowerFactor : kMinPowerFactor;
  return pf;
}

double HVDC_OVERLAP_ANGLE(double x, double alpha, double y, double z, bool& limited) {
  double c = 0.0;
  if (x != 0.0) {
    c = std::cos(alpha) - 2.0 * y * z / x;
  } else {
    c = y * z > 0.0 ? -2.0 : 2.0;  // no commutating voltage: the argument is out of range
  }
  if (std::fabs(c) <= 1.0) {
    limited = false;
    return std::acos(c) - alpha;
  }
  limited = true;
  c = c > 0.0 ? 1.0 : -1.0;
  return std::max(0.0, std::acos(c) - alpha);
}

// ------------------------------------------------------------ one pole

void HVDC_CONVENTIONAL_EVAL(int k, double vr, double vi_scaled) {
  if (k < 1 || k > P1.count()) return;
  DCPOLE_REC& p = P1[k];
  DCPOLE_CURRENT = k;
  const double kb = p.NCONV * DCLINK_K_BRIDGE;
  p.VDOR = kb * vr;
  p.VDOI = kb * vi_scaled;
  const double ratio = p.VBASER != 0.0 ? p.VBASEI / p.VBASER : 1.0;
  p.RCOMR = 3.0 * p.NCONV * p.XCR / kPi;
  p.RCOMI = 3.0 * p.NCONV * p.XCI * ratio * ratio / kPi;
  p.GAMAS = p.GAMA;
  p.ALFAS = p.ALFA;
  const double f = vi_scaled < HVDC_VDCOL_VOLTAGE ? vi_scaled / HVDC_VDCOL_VOLTAGE : 1.0;
  const double rloop = DCPOLE_LOOP_RESISTANCE(p);

  switch (p.MODE) {
    case DCLINK_MODE_POWER_INV:
    case DCLINK_MODE_CURRENT_INV: {
      const bool power = p.MODE == DCLINK_MODE_POWER_INV;
      p.VDI = p.VD;
      const Windows w = set_control_mode(p, power, power ? p.PD : p.ID, p.VDI, f);
      inv_side_solve(p);
      p.VDR = p.VDI + rloop * p.IDC;
      if (rect_side_solve(p) != 0) {
        // The rectifier holds a limit: the inverter takes what is left.
        p.VDI = p.VDR - rloop * p.IDC;
        if (w.vdi_lo < p.VDI && p.VDI < w.vdi_hi) {
          inv_side_solve(p);
        } else {
          p.IDC = 0.0;
        }
      }
      break;
    }
    case DCLINK_MODE_POWER_REC:
    case DCLINK_MODE_CURRENT_REC: {
      const bool power = p.MODE == DCLINK_MODE_POWER_REC;
      p.VDR = p.VD;
      const Windows w = set_control_mode(p, power, power ? p.PD : p.ID, p.VDR, f);
      rect_side_solve(p);
      p.VDI = p.VDR - rloop * p.IDC;
      if (inv_side_solve(p) != 0) {
        p.VDR = p.VDI + rloop * p.IDC;
        if (w.vdr_lo < p.VDR && p.VDR < w.vdr_hi) {
          rect_side_solve(p);
        } else {
          p.IDC = 0.0;
        }
      }
      break;
    }
    default:
      // No control mode: nothing is fitted, the stored point gives the powers.
      break;
  }
  pole_ac_powers(p);
}

namespace {

// The capacitor-commutated evaluation; warn: name the pole when it fails.
void pole_solve(int k, double vi_scaled, double vr, bool warn, int& status) {
  status = 0;
  if (k < 1 || k > P1.count()) return;
  DCPOLE_REC& p = P1[k];
  DCPOLE_CURRENT = k;
  const double n = p.NCONV;
  const double s = SYSTEM_MVA_BASE;
  const double vb = p.VBASER;
  if (p.NCONV < 1 || !(vb > 0.0) || !(p.VBASEI > 0.0)) {
    // No bridge or no voltage base: there is no converter to solve.
    block_pole(p);
    return;
  }

  // A fresh workspace for every pole: nothing of another pole's solve is used.
  CCC_WORKSPACE w;
  // One DC base for both converters, the rectifier's: the inverter voltage
  // arrives referred to it, and ohms on the valve side are physical values
  // that need no referring.
  const double ib = n * s * 1000.0 / vb;
  const double vdb = n * kBridgeRounded * vb * 1000.0;
  const double xr_ohm = p.XCR * vb * vb / s;
  const double xi_ohm = p.XCI * p.VBASEI * p.VBASEI / s;
  const double to_pu = (3.0 / kPi) * n * ib / vdb;
  int side_r = 0, side_i = 0;
  CCC_SET_SIDE(w, CCC_RECTIFIER, to_pu * xr_ohm, to_pu * p.XRCCC, side_r);
  CCC_SET_SIDE(w, CCC_INVERTER, to_pu * xi_ohm, to_pu * p.XICCC, side_i);
  w.RDC = (vb * vb * DCPOLE_LOOP_RESISTANCE(p) / s) * ib / vdb;
  w.TAPMIN_R = p.TAPMINR;
  w.TAPMAX_R = p.TAPRMAXR;
  w.TAPMIN_I = p.TAPMINI;
  w.TAPMAX_I = p.TAPRMAXI;
  w.ALFA = p.ALFA * kRadToDeg;
  w.ALFAMIN = p.ALFAMIN * kRadToDeg;
  w.GAMA = p.GAMA * kRadToDeg;
  // The stored margin is on the system current base, like IDC; the converter
  // current base is n times larger.
  w.IMARG = p.IMARG / n;

  const double scale = ib * 1e-6 * vdb / s;  // converter power unit -> system per unit
  const double vd_sched = p.VD * vb * 1000.0 / vdb;
  const double i_order = (p.ID * s / vb) * 1000.0 / ib;
  const double p_order = p.PD / scale;

  p.VDOR = n * DCLINK_K_BRIDGE * vr;
  p.VDOI = n * DCLINK_K_BRIDGE * vi_scaled;
  p.RCOMR = 3.0 * n * p.XCR / kPi;
  const double ratio = p.VBASEI / vb;
  p.RCOMI = 3.0 * n * p.XCI * ratio * ratio / kPi;

  int st = side_r != 0 ? side_r : side_i;
  double norm_r = 0.0, norm_i = 0.0;
  if (st == 0) HVDC_CONV_SOLVE(w, p.MODE, vr, vi_scaled, vd_sched, i_order, p_order, norm_r, norm_i, st);
  if (st != 0) {
    if (warn) {
      MSG_LINE("Warning(HVDC): Converter equations not solved at pole " + DCLINK_ID_TEXT(k).trimmed() +
               "; pole blocked");
    }
    block_pole(p);
    status = status::DCLINK_SOLVE_FAILED;
    return;
  }
  p.TAPR = w.TAP_R;
  p.TAPI = w.TAP_I;
  p.VDR = n * kBridgeRounded * w.VDR;
  p.VDI = n * kBridgeRounded * w.VDI;
  p.PREC = w.PR * scale;
  p.QREC = w.QR * scale;
  p.PINV = w.PI * scale;
  p.QINV = w.QI * scale;
  p.ALFAS = w.X[2] * kDegToRad;
  p.GAMAS = w.X[8] * kDegToRad;
  p.MUR = w.X[4] * kDegToRad;
  p.MUI = w.X[9] * kDegToRad;
  p.IDC = w.X[5] * scale / (n * kBridgeRounded);
}

}  // namespace

void HVDC_POLE_SOLVE(int k, double vi_scaled, double vr, int& status) { pole_solve(k, vi_scaled, vr, true, status); }

// ------------------------------------------------------------ all poles

void HVDC_DC_NETWORK_SOLVE(int source, int& status) {
  status = 0;
  const int np = P1.count();
  if (np > DSDV.capacity()) {
    // The sensitivities always have a record per pole.
    if (!DSDV.grow_to(P1.capacity(), DSDV_REC{})) {
      status = status::ALLOC_FAILED;
      return;
    }
  }
  if (source != 0 && HVDC_NETWORK_VOLTAGE_ENTRY == nullptr) {
    MSG_LINE("Error(HVDC): Simulation network voltages not available; DC links not solved");
    status = status::DCLINK_SOLVE_FAILED;
    return;
  }
  auto voltage = [source](int b) { return source == 0 ? BUS_GET_VOLTAGE(b) : HVDC_NETWORK_VOLTAGE_ENTRY(b); };

  // A bus that took a pole's powers in the last solution but ends no pole
  // now (the pole removed or moved to another bus) must not keep them.
  for (const EXTNUM& b : g_injected) {
    const int i = BUS_FIND_INDEX(b);
    if (i != 0) BUS_CLEAR_SCHED_PAIR(i, i);
  }
  g_injected.clear();

  // Every terminal bus is cleared before any pole adds, so poles that share
  // a bus add up.
  for (int k = 1; k <= np; ++k) {
    const int r = BUS_FIND_INDEX(P1[k].RECBUS), v = BUS_FIND_INDEX(P1[k].INVBUS);
    if (r != 0 && v != 0) BUS_CLEAR_SCHED_PAIR(r, v);
  }

  const double h = DCLINK_DIFF_STEP;
  for (int k = 1; k <= np; ++k) {
    DCPOLE_REC& p = P1[k];
    DSDV_REC& d = DSDV[k];
    DCPOLE_CURRENT = k;
    const int r = BUS_FIND_INDEX(p.RECBUS), v = BUS_FIND_INDEX(p.INVBUS);
    if (r == 0 || v == 0) {
      zero_solution(p, d);
      continue;
    }
    const double vr = voltage(r);
    const double vi = voltage(v);
    const double ratio = p.VBASER > 0.0 ? p.VBASEI / p.VBASER : 0.0;
    const double vis = vi * ratio;
    if (p.NCONV == 0 || p.VBASER <= 0.0 || p.VBASEI <= 0.0 || vis <= 0.0 || vr <= 0.0 || !IS_TRUE(BUS[r].STATUS) ||
        !IS_TRUE(BUS[v].STATUS)) {
      zero_solution(p, d);
      continue;
    }
    // A capacitor-commutated pole is solved at any voltage; its own solve
    // reports what it cannot reach.
    const bool ccc = p.XRCCC > 0.0 || p.XICCC > 0.0;
    const double kb = p.NCONV * DCLINK_K_BRIDGE;

    // Case 1: rectifier voltage raised; case 2: inverter bus voltage raised
    // (its own magnitude, so that the derivative is taken against the bus
    // voltage whatever the base ratio); case 3 last, so the record keeps the
    // operating point.
    bool differences = true;   // false when a raised-voltage case could not be solved
    auto evaluate = [&](double vr_case, double vis_case, bool operating_point, double out[4]) {
      if (ccc) {
        int st = 0;
        pole_solve(k, vis_case, vr_case, operating_point, st);
        if (st != 0) {
          if (operating_point) status = st;
          differences = false;
        }
      } else {
        HVDC_CONVENTIONAL_EVAL(k, vr_case, vis_case);
      }
      out[0] = p.PREC;
      out[1] = p.QREC;
      out[2] = p.PINV;
      out[3] = p.QINV;
    };
    double c1[4], c2[4], c3[4];
    struct Case {
      double vr, vis;
      double* out;
    };
    const Case cases[3] = {{vr + h, vis, c1}, {vr, (vi + h) * ratio, c2}, {vr, vis, c3}};
    bool low = false;
    for (const Case& c : cases) {
      // Each conventional case starts with its own no-load voltages tested.
      if (!ccc && (kb * c.vr <= DCLINK_LOW_VDO || kb * c.vis <= DCLINK_LOW_VDO)) {
        low = true;
        break;
      }
      evaluate(c.vr, c.vis, c.out == c3, c.out);
    }
    if (low) {
      // Nothing of this pole is valid at such a voltage: it is left out
      // rather than injecting what an earlier evaluation left behind.
      MSG_LINE("Warning(HVDC): Very low DC voltage.");
      zero_solution(p, d);
      continue;
    }
    d = DSDV_REC{};
    if (differences) {
      // Scaled by the bus table's magnitudes whichever voltages were solved.
      const double vr_bus = BUS_GET_VOLTAGE(r), vi_bus = BUS_GET_VOLTAGE(v);
      d.d[0] = (c1[0] - c3[0]) * vr_bus / h;
      d.d[1] = (c1[1] - c3[1]) * vr_bus / h;
      d.d[6] = (c1[2] - c3[2]) * vr_bus / h;
      d.d[7] = (c1[3] - c3[3]) * vr_bus / h;
      d.d[2] = (c2[0] - c3[0]) * vi_bus / h;
      d.d[3] = (c2[1] - c3[1]) * vi_bus / h;
      d.d[4] = (c2[2] - c3[2]) * vi_bus / h;
      d.d[5] = (c2[3] - c3[3]) * vi_bus / h;
    }
    BUS_ADD_P_SCHED(r, p.PREC);
    BUS_ADD_Q_SCHED(r, p.QREC);
    BUS_ADD_P_SCHED(v, p.PINV);
    BUS_ADD_Q_SCHED(v, p.QINV);
    g_injected.push_back(p.RECBUS);
    g_injected.push_back(p.INVBUS);
  }
  DCPOLE_CURRENT = 0;
}

bool HVDC_POLE_BLOCKED(int k) {
  if (k < 1 || k > P1.count()) return false;
  const DCPOLE_REC& p = P1[k];
  const bool power = p.MODE == DCLINK_MODE_POWER_INV || p.MODE == DCLINK_MODE_POWER_REC;
  const double order = power ? p.PD : p.ID;
  // A pole left out of the solution has both DC voltages cleared.
  return p.NCONV >= 1 && order > 0.0 && p.IDC == 0.0 && (p.VDR != 0.0 || p.VDI != 0.0);
}

void HVDC_POLE_INJECTIONS_CLEAR(int k) {
  if (k < 1 || k > P1.count()) return;
  for (const EXTNUM& b : {P1[k].RECBUS, P1[k].INVBUS}) {
    const int i = BUS_FIND_INDEX(b);
    if (i != 0) BUS_CLEAR_SCHED_PAIR(i, i);
  }
}

void HVDC_DC_NETWORK_SOLVE(int source) {
  int status = 0;
  HVDC_DC_NETWORK_SOLVE(source, status);
}

void HVDC_JACOBIAN_TERMS(DclinkBlockFn add_block) {
  if (add_block == nullptr) return;
  const int np = P1.count() < DSDV.capacity() ? P1.count() : DSDV.capacity();
  for (int k = 1; k <= np; ++k) {
    const int r = BUS_FIND_INDEX(P1[k].RECBUS), v = BUS_FIND_INDEX(P1[k].INVBUS);
    if (r == 0 || v == 0) continue;
    const double* d = DSDV[k].d;
    add_block(r, r, 0.0, d[0], 0.0, d[1]);
    add_block(r, v, 0.0, d[2], 0.0, d[3]);
    add_block(v, r, 0.0, d[6], 0.0, d[7]);
    add_block(v, v, 0.0, d[4], 0.0, d[5]);
  }
}

}  // namespace kelvora
