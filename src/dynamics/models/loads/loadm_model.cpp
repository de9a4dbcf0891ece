// The bus loads of a simulation run: the work records built from the
// load-model data and the power-flow load, their current injections and
// derivative blocks in the network solution, and the fixed load parts as
// network shunts.

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/params.h"
#include "core/status.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/loads/loadm_internal.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/trends/trend_store.h"
#include "network/bus/bus.h"
#include "network/load/load.h"

namespace kelvora {

// A record of model 0 is a constant admittance held in the network matrix. Another model number
// means three voltage-dependent components, which enter the solution as injections with derivative
// blocks.
Table<LOADM_REC> LOADM;
// Between these limits the exponents of a load govern its power; outside them the load acts as a
// constant admittance taken at the nearer limit. The saved pair holds the values that the load-law
// build replaces.
double LOADM_VMIN = 0.5, LOADM_VMAX = 5.5, LOADM_VMIN_SAVED = 0.5, LOADM_VMAX_SAVED = 5.5;

namespace {

// Per-run load of each bus (the power-flow load less the motors' shares).
std::vector<double> run_p, run_q;

bool bus_ok(int i) { return i >= 1 && i <= LOADM.capacity() && LOADM.allocated(); }

double freq_dev(int i) { return i <= BUS.capacity() ? BUS_GET_FREQ(i) : 0.0; }

LOADM_REC reset_record() {
  LOADM_REC r;
  r.model = 0;
  r.Kp = r.Kq = {0.0, 0.0, 1.0};
  r.Ep = r.Eq = {0.0, 0.0, 0.0};
  return r;
}

// The whole record is copied, so settings left by an earlier match disappear. A bus with neither
// active nor reactive run load falls back to model 0.
void apply_record(int i, const LOADM_REC& r) {
  LOADM[i] = r;
  if (LOADM_RUN_P(i) == 0.0 && LOADM_RUN_Q(i) == 0.0) LOADM[i].model = 0;
}

void build_from_data() {
  for (int i = 1; i <= LOADM.capacity(); ++i) {
    // Buses that no data record matches stay at model 0 and so become constant admittances in
    // build_common.
    LOADM[i].model = 0;
    LOADM[i].RAMPEND = 0.0;
  }
  // A later record overrides an earlier one for the same bus.
  for (int k = 1; k <= LOADIN_COUNT && LOADIN.allocated(); ++k) {
    const LOADM_REC& r = LOADIN[k];
    switch (r.type) {
      case 'S':
        for (int i = 1; i <= LOADM.capacity(); ++i) apply_record(i, r);
        break;
      case 'A':
        // An area number of 0 or below selects nothing, so such a record cannot catch buses whose
        // area number is 0.
        if (r.bus.main <= 0) break;
        for (int i = 1; i <= std::min(LOADM.capacity(), BUS_COUNT()); ++i)
          if (BUS_GET_AREA_NUMBER(i) == r.bus.main) apply_record(i, r);
        break;
      case 'B':
      case ' ': {
        const int i = BUS_FIND_INDEX(r.bus);
        if (i > 0 && i <= LOADM.capacity()) apply_record(i, r);
        break;
      }
      default:
        break;
    }
  }
}

// The limits of the program are kept once, however often the static load
// law builds before they are put back.
bool limits_held = false;

void build_from_load_law() {
  if (!limits_held) {
    LOADM_VMIN_SAVED = LOADM_VMIN;
    LOADM_VMAX_SAVED = LOADM_VMAX;
    limits_held = true;
  }
  // From here until LOADM_VLIMITS_RESTORE the lower limit is the working power-flow setting, and
  // LOADM_VC and LOADM_NORTON_BLOCK both use it.
  LOADM_VMIN = PF_SETTINGS[PF_SET_WORKING].VCONST_P;
  LOADM_VMAX = 5.5;
  for (int i = 1; i <= LOADM.capacity(); ++i) {
    LOADM_REC& r = LOADM[i];
    r.model = 0;
    r.RAMPEND = 0.0;
    if (i > LOAD.capacity()) continue;
    const LOAD_REC& l = LOAD[i];
    // A load that is pure constant impedance in both P and Q, within 1e-7, needs no iteration and
    // stays model 0.
    if (std::abs(l.FZP - 1.0) > 1e-7 || std::abs(l.FZQ - 1.0) > 1e-7) {
      r.model = 1;
      // The constant-power part is what the other two fractions leave: FIP 0.3 and FZP 0.5 give
      // 0.2, 0.3 and 0.5, matching the exponents 0, 1 and 2 set below.
      r.Kp = {1.0 - l.FIP - l.FZP, l.FIP, l.FZP};
      r.Kq = {1.0 - l.FIQ - l.FZQ, l.FIQ, l.FZQ};
      r.Ep = r.Eq = {0.0, 1.0, 2.0};
      r.Kfp = r.Kfq = 0.0;
    }
    if (LOADM_RUN_P(i) == 0.0 && LOADM_RUN_Q(i) == 0.0) r.model = 0;
  }
}

// Coefficients at 1 pu from the run load at the initial voltage, and the
// constant admittances into the network.
void build_common() {
  for (int i = 1; i <= LOADM.capacity(); ++i) {
    LOADM_REC& r = LOADM[i];
    r.RAMPP = r.RAMPQ = r.RAMPEND = 0.0;
    // The floor of 0.01 keeps the divisions below finite for a dead bus or one beyond the solved
    // buses.
    const double v = std::max(i <= TDS.nb ? BUS_VOLTAGE_MAGNITUDE(i) : 0.0, 0.01);
    const double p0 = LOADM_RUN_P(i), q0 = LOADM_RUN_Q(i);
    if (r.model == 0) {
      r.GADM = p0 / (v * v);
      // Susceptance is negative for a load that consumes reactive power, so readers of BADM must
      // turn the sign to get consumed Q.
      r.BADM = -q0 / (v * v);
      r.GADM0 = r.GADM;
      r.BADM0 = r.BADM;
      r.PCOMP = r.QCOMP = r.PCOMP0 = r.QCOMP0 = {0.0, 0.0, 0.0};
      if (i <= TDS_NET.n) TDS_NET_ADD_SHUNT(i, r.GADM, r.BADM);
    } else {
      r.GADM = r.BADM = r.GADM0 = r.BADM0 = 0.0;
      for (int k = 0; k < 3; ++k) {
        // Dividing by the initial voltage raised to the exponent makes LOADM_COMP_P return the run
        // load at that voltage. With p0 = 1, a factor of 1, exponent 2 and v = 0.95 the
        // coefficient is 1/0.9025 = 1.108, and 1.108 * 0.9025 is 1 again.
        r.PCOMP[k] = r.Kp[k] * p0 / std::pow(v, r.Ep[k]);
        r.QCOMP[k] = r.Kq[k] * q0 / std::pow(v, r.Eq[k]);
      }
      r.PCOMP0 = r.PCOMP;
      r.QCOMP0 = r.QCOMP;
    }
  }
}

int net_buses() { return std::min({LOADM.capacity(), TDS_NET.n, TDS.nb}); }

// Gives the network solution the derivatives of the load currents with respect to the bus voltage.
// Model 0 buses get a zero block because build_common has already put their admittance into the
// network.
void device_blocks() {
  for (int i = 1; i <= net_buses(); ++i) {
    const LOADM_REC& r = LOADM[i];
    if (r.model == 0) {
      TDS_NET_SET_DEVICE_DIAG(i, 0.0, 0.0, 0.0, 0.0);
      continue;
    }
    const double vc = LOADM_VC(BUS_VOLTAGE_MAGNITUDE(i));
    double s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    for (int k = 1; k <= 3; ++k) {
      double g1 = 0, g2 = 0, b1 = 0, b2 = 0;
      LOADM_NORTON_BLOCK(i, vc, r.Ep[k - 1], r.Eq[k - 1], LOADM_COMP_P(i, k, vc), LOADM_COMP_Q(i, k, vc), g1, g2, b1, b2);
      s1 += g1, s2 += g2, s3 += b1, s4 += b2;
    }
    // The frequency factors scale the summed block, the P factor the G
    // entries and the Q factor the B entries (not the exact derivative when
    // Kfp and Kfq differ off nominal frequency; only the iterations see it).
    const double fp = (1.0 + r.Kfp * freq_dev(i)) / (vc * vc), fq = (1.0 + r.Kfq * freq_dev(i)) / (vc * vc);
    TDS_NET_SET_DEVICE_DIAG(i, fp * s1, fp * s2, fq * s3, fq * s4);
  }
}

// Turns the component powers into an equivalent admittance g + jb at the limited voltage, then
// applies it to the actual voltage. Below the lower limit g stays fixed: a constant-power load of
// 1 with a limit of 0.5 has g = 4, so at V = 0.2 it draws 4 * 0.04 = 0.16 and its current falls to
// zero with the voltage.
void injections() {
  for (int i = 1; i <= net_buses(); ++i) {
    const LOADM_REC& r = LOADM[i];
    if (r.model == 0) {
      TDS_SET_BUS_INJECTION(TDS.HR, TDS.HI, i, 0.0, 0.0);
      continue;
    }
    const double vc = LOADM_VC(BUS_VOLTAGE_MAGNITUDE(i));
    double p = 0, q = 0;
    for (int k = 1; k <= 3; ++k) {
      p += LOADM_COMP_P(i, k, vc);
      q += LOADM_COMP_Q(i, k, vc);
    }
    const double g = (1.0 + r.Kfp * freq_dev(i)) * p / (vc * vc);
    const double b = -(1.0 + r.Kfq * freq_dev(i)) * q / (vc * vc);
    const double e = TDS_VN()[2 * i - 1], f = TDS_VN()[2 * i];
    // The injection is the load current with its sign turned. For V = 1 + j0, p = 1 and q = 0.5, g
    // is 1 and b is -0.5, which gives -1 + j0.5.
    TDS_SET_BUS_INJECTION(TDS.HR, TDS.HI, i, b * f - g * e, -b * e - g * f);
  }
}

}  // namespace

void LOADM_ALLOC(int& status) {
  status = 0;
  LOADM.release();
  // An empty network still gets one record, so the table counts as active. After a failed
  // allocation LOADM_ACTIVE is false and the solution modes do nothing.
  if (!LOADM.allocate(std::max(BUS_COUNT(), 1), reset_record())) {
    status = status::ALLOC_FAILED;
    return;
  }
  LOADM_RUN_START();
}

void LOADM_FREE(int& status) {
  status = 0;
  LOADM.release();
  run_p.clear();
  run_q.clear();
}

bool LOADM_ACTIVE() { return LOADM.allocated() && LOADM.capacity() >= 1; }

// Refills the run loads from the power flow and so gives back any share already taken from them.
// It must come before LOADM_TAKE_SHARE_P and LOADM_SUBTRACT_Q; element 0 is unused because buses
// count from 1.
void LOADM_RUN_START() {
  const int n = LOADM.allocated() ? LOADM.capacity() : 0;
  run_p.assign(static_cast<std::size_t>(n) + 1, 0.0);
  run_q.assign(static_cast<std::size_t>(n) + 1, 0.0);
  for (int i = 1; i <= std::min({n, LOAD.capacity(), BUS_COUNT()}); ++i) {
    // The load the power flow solved for, at the bus voltage.
    run_p[i] = LOAD[i].PCV;
    run_q[i] = LOAD[i].QCV;
  }
}

double LOADM_RUN_P(int bus) {
  return bus >= 1 && static_cast<std::size_t>(bus) < run_p.size() ? run_p[bus] : 0.0;
}
double LOADM_RUN_Q(int bus) {
  return bus >= 1 && static_cast<std::size_t>(bus) < run_q.size() ? run_q[bus] : 0.0;
}

// The share applies to what is left, not to the original load: from 1.0, a share of 0.4 takes 0.4,
// and a following 0.5 takes half of the remaining 0.6, which is 0.3.
double LOADM_TAKE_SHARE_P(int bus, double s) {
  if (bus < 1 || static_cast<std::size_t>(bus) >= run_p.size()) return 0.0;
  const double p = s * run_p[bus];
  run_p[bus] -= p;
  return p;
}

// The remainder may go negative, since no bound is applied; build_common then gives a positive,
// capacitive susceptance.
void LOADM_SUBTRACT_Q(int bus, double q) {
  if (bus >= 1 && static_cast<std::size_t>(bus) < run_q.size()) run_q[bus] -= q;
}

double LOADM_VC(double v) { return v < LOADM_VMIN ? LOADM_VMIN : (v > LOADM_VMAX ? LOADM_VMAX : v); }

double LOADM_COMP_P(int bus, int k, double v) {
  // Rejecting zero and negative voltages keeps the power function away from a zero base with a
  // negative exponent and a negative base with a fractional one.
  if (!bus_ok(bus) || k < 1 || k > 3 || v <= 0.0) return 0.0;
  return LOADM[bus].PCOMP[k - 1] * std::pow(v, LOADM[bus].Ep[k - 1]);
}

double LOADM_COMP_Q(int bus, int k, double v) {
  if (!bus_ok(bus) || k < 1 || k > 3 || v <= 0.0) return 0.0;
  return LOADM[bus].QCOMP[k - 1] * std::pow(v, LOADM[bus].Eq[k - 1]);
}

// Consumed active power at the present voltage. The frequency factor applies to the component
// model but not to a constant admittance.
double LOADM_BUS_P(int bus) {
  if (!bus_ok(bus) || bus > TDS.nb) return 0.0;
  const LOADM_REC& r = LOADM[bus];
  const double v = BUS_VOLTAGE_MAGNITUDE(bus);
  if (r.model == 0) return r.GADM * v * v;
  const double vc = LOADM_VC(v);
  double p = 0.0;
  for (int k = 1; k <= 3; ++k) p += LOADM_COMP_P(bus, k, vc);
  return (1.0 + r.Kfp * freq_dev(bus)) * p;
}

// The sign is opposite to that of LOADM_BUS_P: consumed reactive power comes back negative in both
// branches, and LOADM_PLOT_VALUE turns it round.
double LOADM_BUS_Q(int bus) {
  if (!bus_ok(bus) || bus > TDS.nb) return 0.0;
  const LOADM_REC& r = LOADM[bus];
  const double v = BUS_VOLTAGE_MAGNITUDE(bus);
  if (r.model == 0) return r.BADM * v * v;
  const double vc = LOADM_VC(v);
  double q = 0.0;
  for (int k = 1; k <= 3; ++k) q += LOADM_COMP_Q(bus, k, vc);
  return -(1.0 + r.Kfq * freq_dev(bus)) * q;
}

double LOADM_PLOT_VALUE(int bus, int variable) {
  if (!bus_ok(bus) || bus > TDS.nb || (variable != 3 && variable != 4)) return 0.0;
  const LOADM_REC& r = LOADM[bus];
  const double v = BUS_VOLTAGE_MAGNITUDE(bus);
  const double v2 = v * v;
  // Both are the consumed power, whatever the load's model.
  if (variable == 3) return (r.model == 0 ? 0.0 : LOADM_BUS_P(bus)) + r.GADM * v2;
  return (r.model == 0 ? 0.0 : -LOADM_BUS_Q(bus)) - r.BADM * v2;
}

// Returns the derivatives of the load current multiplied by the squared voltage: gg1 is real
// current by e, gg2 imaginary by f, bb1 real by f and bb2 imaginary by e. The caller divides by
// the squared voltage.
void LOADM_NORTON_BLOCK(int bus, double v, double ep, double eq, double p, double q, double& gg1, double& gg2,
                        double& bb1, double& bb2) {
  // LOADM_VC returns the limit itself for a voltage outside the range, so the comparison has to
  // include equality. The load is a constant admittance there and the exponent terms drop out.
  if (v <= LOADM_VMIN || v >= LOADM_VMAX) {
    gg1 = p, gg2 = p, bb1 = q, bb2 = -q;
    return;
  }
  const double e = TDS_VN()[2 * bus - 1], f = TDS_VN()[2 * bus];
  const double s = e * e + f * f;
  const double r = s == 0.0 ? 10000000000.0 : 1.0 / s;
  // An exponent of 2 makes its term vanish, because constant impedance has a constant admittance;
  // the differences measure the departure from that.
  const double a = (ep - 2.0) * p, b = (eq - 2.0) * q;
  gg1 = p + (a * e * e + b * e * f) * r;
  gg2 = p + (a * f * f - b * e * f) * r;
  bb1 = q + (b * f * f + a * e * f) * r;
  bb2 = -q + (a * e * f - b * e * e) * r;
}

// Without a load-law build beforehand this still writes the saved pair, which starts at 0.5 and
// 5.5. Clearing the flag lets the next build save the limits anew.
void LOADM_VLIMITS_RESTORE() {
  LOADM_VMIN = LOADM_VMIN_SAVED;
  LOADM_VMAX = LOADM_VMAX_SAVED;
  limits_held = false;
}

void LOAD_FIXED_TO_NETWORK() {
  // The fixed MW and MVAR parts are injections that lower the bus's demand
  // (so the power flow solves them): as a shunt at the power-flow voltage
  // they are the admittance that delivers them, -(PEQ - jQEQ)/V^2.
  const int n = std::min({BUS_COUNT(), LOAD.capacity(), TDS_NET.n});
  for (int i = 1; i <= n; ++i) {
    EXTNUM num;
    BUS_GET_EXTNUM(i, num);
    if (!EXTNUM_NOT_EQUAL(num, EXTNUM{})) continue;
    const LOAD_REC& l = LOAD[i];
    if (l.PEQ == 0.0 && l.QEQ == 0.0 && l.BEQ == 0.0) continue;
    const double v2 = std::max(BUS[i].UM * BUS[i].UM, 1e-7);
    // BEQ is already an admittance and is not divided. At V = 1.1, a PEQ of 0.605 gives a
    // conductance of -0.605/1.21 = -0.5.
    TDS_NET_ADD_SHUNT(i, -l.PEQ / v2, l.BEQ + l.QEQ / v2);
  }
}

void LOADM_MODEL(int mode, int& n, int& sel, double& x1, double& x2, double& x3) {
  switch (mode) {
    case DYN_MODE_READ:
    case DYN_MODE_EDIT_PARSE:
    case DYN_MODE_EDIT_FORMAT:
    case DYN_MODE_WRITE:
      LOADM_DATA_MODE(mode, n, sel);
      break;
    case DYN_MODE_INIT:
      if (!LOADM_ACTIVE()) return;
      // A refill happens just when the size does not fit the table; refilling otherwise would undo
      // the shares motors have taken.
      if (run_p.size() != static_cast<std::size_t>(LOADM.capacity()) + 1) LOADM_RUN_START();
      // For this mode n picks the source of the models: 0 takes the load-model data, another value
      // the static load law of the power flow.
      if (n == 0) {
        build_from_data();
      } else {
        build_from_load_law();
      }
      build_common();
      break;
    case DYN_MODE_JACOBIAN:
      if (LOADM_ACTIVE()) device_blocks();
      break;
    case DYN_MODE_RESIDUAL:
      if (LOADM_ACTIVE()) injections();
      break;
    case DYN_MODE_PLOT_VALUE:
      TREND_PUT_VALUE(LOADM_PLOT_VALUE(n, sel));
      break;
    case DYN_MODE_PLOT_LIST:
      sel = 4;
      TITL0[3] = "Pc(pu)   ";
      TITL0[4] = "Qc(pu)   ";
      break;
    case LOADM_MODE_ADMITTANCE:
    case LOADM_MODE_SHED:
    case LOADM_MODE_RAMP_SET:
    case LOADM_MODE_RAMP_STEP:
    case LOADM_MODE_RESTORE:
    case LOADM_MODE_STEP:
      if (LOADM_ACTIVE()) LOADM_EVENT_MODE(mode, n, sel, x1, x2, x3);
      break;
    default:
      break;
  }
}

// The arguments are copies, so whatever a mode writes back into n, sel or the x values is lost;
// callers that need those results use LOADM_MODEL.
void LOADM_CALL(int mode, int n, int sel, double x1, double x2, double x3) { LOADM_MODEL(mode, n, sel, x1, x2, x3); }

}  // namespace kelvora
