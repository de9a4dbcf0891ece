// HVDC01: the simulation modes of the dynamic DC link. The DC current obeys
// the line equation; each converter draws from its AC bus the current of its
// active and reactive power at the firing angle its control sets. A
// commutation failure (extinction angle too small) takes the inverter's
// power away for one cycle.

#include <algorithm>
#include <cmath>
#include <string>

#include "core/messages.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/hvdc/hvdc.h"
#include "dynamics/models/hvdc/hvdc_internal.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/layout.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/run/tdsrun.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "steady/dclink.h"

namespace kelvora {

namespace {

using hvdc::kPi;
using hvdc::kVoltageFloor;

constexpr double kSqrt2x3 = 4.242640687119286;
constexpr double kIdMax = 1e7;
constexpr const char* kPlots[] = {"Id(pu)", "Pr(pu)", "Qr(pu)",   "Pi(pu)",    "Qi(pu)",
                                  "Vdr(pu)", "Vdi(pu)", "Alfa(rad)", "Gama(rad)", "Io(pu)"};

bool valid(int i) { return HVDC.allocated() && i >= 1 && i <= HVDC.count(); }

// One converter at DC current id, firing angle a and AC voltage v.
struct Side {
  double p = 0.0, q = 0.0, vd = 0.0, vd0 = 0.0;
};

// inverter: the DC voltage counts against the current and the power is
// delivered (p < 0).
Side converter(bool inverter, double k, double v, double a, double rc, double id) {
  Side s;
  s.vd0 = k * v;
  bool limited = false;
  const double mu = HVDC_OVERLAP_ANGLE(s.vd0, a, rc, id, limited);
  const double pf = HVDC_POWER_FACTOR(a, mu);
  if (inverter) {
    s.vd = -s.vd0 * std::cos(a) + rc * id;
    s.p = -id * s.vd;
  } else {
    s.vd = HVDC_DC_VOLTAGE(s.vd0, a, rc, id);
    s.p = id * s.vd;
  }
  s.q = s.p * std::sqrt(std::max(0.0, 1.0 - pf * pf)) / pf;
  return s;
}

// Derivatives of a converter's powers by current, angle and voltage, by
// central differences of the closed form (the power factor's dependence on
// the overlap has no handy closed derivative).
struct SideDerivs {
  double p_id = 0.0, q_id = 0.0, p_a = 0.0, q_a = 0.0, p_v = 0.0, q_v = 0.0;
};

SideDerivs converter_derivs(bool inverter, double k, double v, double a, double rc, double id) {
  SideDerivs d;
  const double hi = 1e-7 * std::max(1.0, std::abs(id)), ha = 1e-7, hv = 1e-7 * std::max(1.0, v);
  Side p = converter(inverter, k, v, a, rc, id + hi), m = converter(inverter, k, v, a, rc, id - hi);
  d.p_id = (p.p - m.p) / (2 * hi);
  d.q_id = (p.q - m.q) / (2 * hi);
  p = converter(inverter, k, v, a + ha, rc, id);
  m = converter(inverter, k, v, a - ha, rc, id);
  d.p_a = (p.p - m.p) / (2 * ha);
  d.q_a = (p.q - m.q) / (2 * ha);
  p = converter(inverter, k, v + hv, a, rc, id);
  m = converter(inverter, k, v - hv, a, rc, id);
  d.p_v = (p.p - m.p) / (2 * hv);
  d.q_v = (p.q - m.q) / (2 * hv);
  return d;
}

struct BusV {
  double re = 0.0, im = 0.0, mag = kVoltageFloor;
};
BusV bus_voltage(int k) {
  BusV b;
  b.re = TDS_VN()[2 * k - 1];
  b.im = TDS_VN()[2 * k];
  b.mag = std::max(std::sqrt(b.re * b.re + b.im * b.im), kVoltageFloor);
  return b;
}

// Current drawn for the powers p, q at the bus voltage.
double current_re(double p, double q, const BusV& b) { return (p * b.re + q * b.im) / (b.mag * b.mag); }
double current_im(double p, double q, const BusV& b) { return (p * b.im - q * b.re) / (b.mag * b.mag); }

void control_angles(int i) {
  int unused = 0;
  double none = 0.0;
  HVDC_REC_CTRL_RUN(HVDC_CTRL_MODE_ANGLE, i, unused, none);
  HVDC_INV_CTRL_RUN(HVDC_CTRL_MODE_ANGLE, i, unused, none);
}

// The common evaluation: the controls' angles and both converters at Id.
void evaluate(int i, HVDC_REC& r, double id) {
  const BusV br = bus_voltage(r.rec_index), bi = bus_voltage(r.inv_index);
  r.Id = id;
  r.V_r = br.mag;
  r.rhoV_i = r.rho * bi.mag;
  control_angles(i);
  const Side sr = converter(false, r.kr, br.mag, r.alfa_r, r.Rc_r, id);
  r.Vd0_r = sr.vd0;
  r.Vdr = sr.vd;
  r.Pr = sr.p;
  r.Qr = sr.q;
  const Side si = converter(true, r.ki, bi.mag, r.alfa_i, r.Rc_i, id);
  r.Vd0_i = si.vd0;
  r.Vdi = si.vd;
  r.gama = HVDC_EXTINCTION_ANGLE(si.vd, si.vd0, r.alfa_i);
  r.Pi = si.p;
  r.Qi = si.q;
  if (IS_TRUE(r.cf)) r.Pi = r.Qi = r.Vdi = 0.0;
}

void init(int i, int& arg, int entry) {
  HVDC_REC& r = HVDC[i];
  HVDC_CUR = &r;
  if (DCPOLE_COUNT() == 0 || !HVDC_LINK_TO_POLE()) {
    DIN_SET_FLAGS(entry, L_FALSE);
    return;
  }
  r.rec_index = BUS_FIND_INDEX(r.rec_bus);
  r.inv_index = BUS_FIND_INDEX(r.inv_bus);
  if (r.rec_index <= 0 || r.inv_index <= 0 || r.rec_index > TDS.nb || r.inv_index > TDS.nb) {
    DIN_SET_FLAGS(entry, L_FALSE);
    return;
  }
  const DCPOLE_REC& p = P1[r.pole];
  const int first = arg;
  r.first = first;
  r.rec_pair = first + 1;
  r.inv_pair = first + 3;
  r.alfa_r = p.ALFAS;
  r.gama = p.GAMAS;
  r.Vdr = p.VDR;
  r.Vdi = p.VDI;
  // A DC base of 0 would divide the controls' per-unit voltage by zero: the
  // link's DC voltages are then on the rectifier's base.
  r.vdc_ratio = r.vdc_base != 0.0 && r.VB_r != 0.0 ? r.vdc_base / r.VB_r : 1.0;
  const double rt = r.Rl + r.Rg;
  r.Id = r.Io = rt != 0.0 ? (r.Vdr - r.Vdi) / rt : 0.0;
  // A pole that the power flow blocked (or left out) carries no current
  // there, while its DC voltages keep the values reached before the block:
  // the link starts blocked, drawing nothing, as the power flow has it.
  const bool carried = p.IDC > 0.0;
  if (!carried) r.Id = r.Io = 0.0;
  const double k = r.n * kSqrt2x3 / kPi;

  const BusV br = bus_voltage(r.rec_index), bi = bus_voltage(r.inv_index);
  r.V_r = br.mag;
  r.Rc_r = 3.0 * r.n * r.X_r / kPi;
  const double cr = std::cos(r.alfa_r);
  r.tap_r = cr != 0.0 && k != 0.0 ? (r.Id * r.Rc_r + r.Vdr) / (cr * br.mag * k) : 0.0;
  r.kr = r.tap_r * k;
  r.rhoV_i = r.rho * bi.mag;
  r.Rc_i = 3.0 * r.n * r.rho * r.rho * r.X_i / kPi;
  const double cg = std::cos(r.gama);
  r.tap_i = cg != 0.0 && k != 0.0 ? (r.Rc_i * r.Id + r.Vdi) / (bi.mag * k * cg) : 0.0;
  r.ki = r.tap_i * k;
  r.alfa_i = HVDC_ANGLE_FROM_COMMUTATION(r.Id * r.Rc_i, r.ki * bi.mag, r.gama);

  const Side sr = converter(false, r.kr, br.mag, r.alfa_r, r.Rc_r, r.Id);
  r.Vd0_r = sr.vd0;
  r.Pr = sr.p;
  r.Qr = sr.q;
  const Side si = converter(true, r.ki, bi.mag, r.alfa_i, r.Rc_i, r.Id);
  r.Vd0_i = si.vd0;
  r.Pi = si.p;
  r.Qi = si.q;

  Table<double>& y = TDS_YN();
  // The line's time constant L/R in per unit: H over the line's ohms times its
  // per-unit resistance; without ohms on the line (0 would divide by zero),
  // those of the pole.
  const double ohm = r.ohm != 0.0 ? r.ohm : rt * r.VB_r * r.VB_r / SYSTEM_MVA_BASE;
  TDS_SET_TIME_CONSTANT(first, ohm != 0.0 ? rt * r.H / ohm : 0.0, -1);
  y[first] = r.Id;
  y[first] = TDS_LIMIT_STATE(first, 0.0, kIdMax);
  for (int q = 1; q <= 4; ++q) TDS_SET_TIME_CONSTANT(first + q, 0.0);
  y[first + 1] = current_re(r.Pr, r.Qr, br);
  y[first + 2] = current_im(r.Pr, r.Qr, br);
  y[first + 3] = current_re(r.Pi, r.Qi, bi);
  y[first + 4] = current_im(r.Pi, r.Qi, bi);

  r.Icb = r.VB_r > 0.0 ? r.n * r.MVA / r.VB_r : 0.0;
  int next = first + r.nstates;
  double none = 0.0;
  HVDC_REC_CTRL_RUN(DYN_MODE_INIT, i, next, none);
  HVDC_INV_CTRL_RUN(DYN_MODE_INIT, i, next, none);
  arg = next;
  r.t_cf = 0.0;
  r.cf = L_FALSE;
  r.blocked = carried ? L_FALSE : L_TRUE;
  TDS_MODEL_LIST_ADD(first, next - 1);
}

void residual(int i, int& arg) {
  HVDC_REC& r = HVDC[i];
  HVDC_CUR = &r;
  Table<double>& y = TDS_YN();
  const int f = r.first;
  if (IS_TRUE(r.blocked)) {
    for (int q = 0; q < 5; ++q) {
      y[f + q] = 0.0;
      TDS.F[f + q] = 0.0;
    }
    r.Id = r.Io = r.Pr = r.Qr = r.Pi = r.Qi = r.alfa_r = r.alfa_i = 0.0;
  } else {
    evaluate(i, r, y[f]);
    if (r.gama < HVDC_CF_GAMMA && !IS_TRUE(r.cf)) {
      r.cf = L_TRUE;
      MSG_FORMAT_LINE("('Time = ',F10.4,', Commutation Failure in DC Link ',A9,'-',A9,'#',A2)",
                      {TDS_TIME, EXTNUM_TO_TEXT(r.rec_bus), EXTNUM_TO_TEXT(r.inv_bus), r.circuit});
      // Other models may have raised it already: it is only ever raised here.
      arg = 1;
    }
    const BusV br = bus_voltage(r.rec_index), bi = bus_voltage(r.inv_index);
    TDS.F[f] += TDS_LIMITED_DERIVATIVE(f, r.Vdr - r.Vdi - (r.Rl + r.Rg) * r.Id);
    TDS.F[f + 1] += current_re(r.Pr, r.Qr, br) - y[f + 1];
    TDS.F[f + 2] += current_im(r.Pr, r.Qr, br) - y[f + 2];
    TDS.F[f + 3] += current_re(r.Pi, r.Qi, bi) - y[f + 3];
    TDS.F[f + 4] += current_im(r.Pi, r.Qi, bi) - y[f + 4];
  }
  int unused = 0;
  double none = 0.0;
  HVDC_REC_CTRL_RUN(DYN_MODE_RESIDUAL, i, unused, none);
  HVDC_INV_CTRL_RUN(DYN_MODE_RESIDUAL, i, unused, none);
  TDS_ADD_BUS_INJECTION(TDS.HR, TDS.HI, r.rec_index, -y[f + 1], -y[f + 2]);
  TDS_ADD_BUS_INJECTION(TDS.HR, TDS.HI, r.inv_index, -y[f + 3], -y[f + 4]);
}

// Derivatives of the two current rows of one converter by the bus voltage's
// real and imaginary parts: (dre/dVR, dre/dVI, dim/dVR, dim/dVI).
struct RowV {
  double re_r = 0.0, re_i = 0.0, im_r = 0.0, im_i = 0.0;
};
RowV current_by_voltage(double p, double q, double p_v, double q_v, const BusV& b) {
  RowV d;
  const double v2 = b.mag * b.mag, v4 = v2 * v2;
  const double dvr = b.re / b.mag, dvi = b.im / b.mag;
  const double ire = p * b.re + q * b.im, iim = p * b.im - q * b.re;
  d.re_r = (p_v * dvr * b.re + p + q_v * dvr * b.im) / v2 - 2.0 * ire * b.re / v4;
  d.re_i = (p_v * dvi * b.re + q_v * dvi * b.im + q) / v2 - 2.0 * ire * b.im / v4;
  d.im_r = (p_v * dvr * b.im - q_v * dvr * b.re - q) / v2 - 2.0 * iim * b.re / v4;
  d.im_i = (p_v * dvi * b.im + p - q_v * dvi * b.re) / v2 - 2.0 * iim * b.im / v4;
  return d;
}

void jacobian(int i) {
  HVDC_REC& r = HVDC[i];
  HVDC_CUR = &r;
  const int f = r.first;
  const double id = std::max(TDS_YN()[f], kVoltageFloor);
  const bool rect_on = !IS_TRUE(r.blocked);
  // A blocked link keeps the zeros its residual pass left.
  if (rect_on) evaluate(i, r, id);
  const bool inv_on = rect_on && !IS_TRUE(r.cf);
  const BusV br = bus_voltage(r.rec_index), bi = bus_voltage(r.inv_index);
  const double fc = TDS_STATE_FREE_COEF(f);
  SideDerivs dr, di;
  double pr = 0.0, qr = 0.0, pi = 0.0, qi = 0.0;
  if (rect_on) {
    dr = converter_derivs(false, r.kr, br.mag, r.alfa_r, r.Rc_r, id);
    pr = r.Pr, qr = r.Qr;
  }
  if (inv_on) {
    di = converter_derivs(true, r.ki, bi.mag, r.alfa_i, r.Rc_i, id);
    pi = r.Pi, qi = r.Qi;
  }
  int unused = 0;
  // Row of Id: Vdr - Vdi - (Rl + Rg) Id, nothing while blocked.
  double d_id = 0.0;
  if (rect_on) d_id = -(r.Rc_r + r.Rl + r.Rg) - (inv_on ? r.Rc_i : 0.0);
  TDS_JAC_PUT(f, 0, d_id * fc);
  double d = rect_on ? -r.Vd0_r * std::sin(r.alfa_r) * fc : 0.0;
  HVDC_REC_CTRL_RUN(HVDC_CTRL_MODE_ENTRIES, i, unused, d);
  d = inv_on ? -r.Vd0_i * std::sin(r.alfa_i) * fc : 0.0;
  HVDC_INV_CTRL_RUN(HVDC_CTRL_MODE_ENTRIES, i, unused, d);
  TDS_JAC_END_ROW();

  // Current rows: column Id, the own pair, then the firing angle.
  const double vr2 = br.mag * br.mag, vi2 = bi.mag * bi.mag;
  struct Row {
    double by_id, by_angle;
  };
  const Row rows[4] = {{(dr.p_id * br.re + dr.q_id * br.im) / vr2, (dr.p_a * br.re + dr.q_a * br.im) / vr2},
                       {(dr.p_id * br.im - dr.q_id * br.re) / vr2, (dr.p_a * br.im - dr.q_a * br.re) / vr2},
                       {(di.p_id * bi.re + di.q_id * bi.im) / vi2, (di.p_a * bi.re + di.q_a * bi.im) / vi2},
                       {(di.p_id * bi.im - di.q_id * bi.re) / vi2, (di.p_a * bi.im - di.q_a * bi.re) / vi2}};
  for (int q = 0; q < 4; ++q) {
    const int pair = q < 2 ? f + 1 : f + 3;
    TDS_JAC_PUT(f, 0, rows[q].by_id);
    TDS_JAC_PUT(pair, 0, q % 2 == 0 ? -1.0 : 0.0);
    TDS_JAC_PUT(pair + 1, 0, q % 2 == 0 ? 0.0 : -1.0);
    d = rows[q].by_angle;
    if (q < 2) {
      HVDC_REC_CTRL_RUN(HVDC_CTRL_MODE_ENTRIES, i, unused, d);
    } else {
      HVDC_INV_CTRL_RUN(HVDC_CTRL_MODE_ENTRIES, i, unused, d);
    }
    TDS_JAC_END_ROW();
  }
  double none = 0.0;
  HVDC_REC_CTRL_RUN(DYN_MODE_JACOBIAN, i, unused, none);
  HVDC_INV_CTRL_RUN(DYN_MODE_JACOBIAN, i, unused, none);

  // Coupling with the bus voltages.
  const int rb = r.rec_index, ib = r.inv_index;
  const double kr_c = rect_on ? r.kr * std::cos(r.alfa_r) * fc : 0.0;
  const double ki_c = inv_on ? r.ki * std::cos(r.alfa_i) * fc : 0.0;
  TDS_JAC_ADD_B(kr_c * br.re / br.mag, f, 2 * rb - 1);
  TDS_JAC_ADD_B(kr_c * br.im / br.mag, f, 2 * rb);
  TDS_JAC_ADD_B(ki_c * bi.re / bi.mag, f, 2 * ib - 1);
  TDS_JAC_ADD_B(ki_c * bi.im / bi.mag, f, 2 * ib);
  const RowV vr = current_by_voltage(pr, qr, dr.p_v, dr.q_v, br);
  const RowV vi = current_by_voltage(pi, qi, di.p_v, di.q_v, bi);
  TDS_JAC_ADD_B(vr.re_r, f + 1, 2 * rb - 1);
  TDS_JAC_ADD_B(vr.re_i, f + 1, 2 * rb);
  TDS_JAC_ADD_B(vr.im_r, f + 2, 2 * rb - 1);
  TDS_JAC_ADD_B(vr.im_i, f + 2, 2 * rb);
  TDS_JAC_ADD_B(vi.re_r, f + 3, 2 * ib - 1);
  TDS_JAC_ADD_B(vi.re_i, f + 3, 2 * ib);
  TDS_JAC_ADD_B(vi.im_r, f + 4, 2 * ib - 1);
  TDS_JAC_ADD_B(vi.im_i, f + 4, 2 * ib);

  // The currents drawn enter the network equations with the sign of a load;
  // the zero entries keep their places in the pattern.
  TDS_JAC_ADD_C(1.0, 2 * rb - 1, f + 1);
  TDS_JAC_ADD_C(0.0, 2 * rb, f + 1);
  TDS_JAC_ADD_C(0.0, 2 * rb - 1, f + 2);
  TDS_JAC_ADD_C(1.0, 2 * rb, f + 2);
  TDS_JAC_ADD_C(1.0, 2 * ib - 1, f + 3);
  TDS_JAC_ADD_C(0.0, 2 * ib, f + 3);
  TDS_JAC_ADD_C(0.0, 2 * ib - 1, f + 4);
  TDS_JAC_ADD_C(1.0, 2 * ib, f + 4);
}

void discrete(int i, int& arg) {
  HVDC_SET_FIRST_VARIABLES(i);
  HVDC_REC& r = HVDC[i];
  int unused = 0;
  double none = 0.0;
  HVDC_REC_CTRL_RUN(DYN_MODE_LIMITS, i, unused, none);
  HVDC_INV_CTRL_RUN(DYN_MODE_LIMITS, i, unused, none);
  const double h = TDS_GET_STEP();
  const bool was = IS_TRUE(r.cf);
  if (h == 0.0) {
    r.t_cf = 0.0;
    r.cf = L_FALSE;
  } else if (IS_TRUE(r.cf)) {
    r.t_cf += h;
    if (r.t_cf + h >= HVDC_CF_DURATION) {
      r.t_cf = 0.0;
      r.cf = L_FALSE;
    }
  }
  // The inverter's rows change with it.
  if (was != IS_TRUE(r.cf)) arg = 1;
}

double plot_value(int i, int k) {
  HVDC_SET_FIRST_VARIABLES(i);
  const HVDC_REC& r = HVDC[i];
  switch (k) {
    case 1: return r.first >= 1 && r.first <= TDS_VAR_COUNT() ? TDS_YN()[r.first] : 0.0;
    case 2: return r.Pr;
    case 3: return r.Qr;
    case 4: return -r.Pi;
    case 5: return r.Qi;
    case 6: return r.vdc_ratio != 0.0 ? r.Vdr / r.vdc_ratio : 0.0;
    case 7: return r.vdc_ratio != 0.0 ? r.Vdi / r.vdc_ratio : 0.0;
    case 8: return r.alfa_r;
    case 9: return r.gama;
    case 10: return r.Io;
    default: return 0.0;
  }
}

}  // namespace

void DCLINK01_MODEL(int mode, int i, int& arg, int entry) {
  switch (mode) {
    case DYN_MODE_READ:
    case DYN_MODE_EDIT_PARSE:
    case DYN_MODE_EDIT_FORMAT:
    case DYN_MODE_WRITE:
      hvdc::data_mode(mode, i, arg);
      return;
    default:
      break;
  }
  if (DCPOLE_COUNT() == 0) {
    DIN_SET_FLAGS(entry, L_FALSE);
    return;
  }
  switch (mode) {
    case DYN_MODE_INIT:
      if (valid(i)) init(i, arg, entry);
      break;
    case DYN_MODE_JACOBIAN:
      if (valid(i)) jacobian(i);
      break;
    case DYN_MODE_RESIDUAL:
      if (valid(i)) residual(i, arg);
      break;
    case DYN_MODE_LIMITS:
      if (valid(i)) discrete(i, arg);
      break;
    case DYN_MODE_PLOT_TITLE:
      DYN_NAMES_PLOT_TITLE(kPlots, arg);
      break;
    case DYN_MODE_PLOT_VALUE:
      TREND_PUT_VALUE(valid(i) ? plot_value(i, arg) : 0.0);
      break;
    case DYN_MODE_PLOT_LIST:
      arg = DYN_NAMES_PLOT_LIST("DCLink_01", kPlots);
      break;
    default:
      break;
  }
}

}  // namespace kelvora
