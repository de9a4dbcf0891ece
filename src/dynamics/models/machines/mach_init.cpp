/*
 * Fits and evaluates the machine saturation curves, derives a machine's starting angle, voltages
 * and currents from the power flow, keeps one operating point per machine, and serves the plot
 * variables. The saturation and initial-point routines work on the record behind MACH_CURRENT, so
 * a caller points at the machine first, and a fit must have stored SatA and SatB before a curve is
 * evaluated. MACH_INIT_FROM_PF leaves its results in MACH_WORK. Saved points are matched to
 * machines by slot number, so SGENINTCND_ALLOC has to run after the machines are registered and
 * before a save or a restore.
 */
#include <algorithm>
#include <cmath>

#include "core/messages.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/machines/mach_frame.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/trends/titles.h"
#include "dynamics/models/trends/trend_store.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"

namespace kelvora {

Table<SGENINTCND_REC> SGENINTCND;

namespace {

bool detail() { return IS_TRUE(MSG_DETAIL_FLAG.load()); }

// Null until MACH_OMIB_INSTALL is called; until then variables 20 and up read as 0.
MachOmibGetter omib_getter = nullptr;
MachPlotOps plot_ops{};

// Simulation voltage of an internal bus.
void sim_voltage(int bus_index, double& vr, double& vi) {
  if (bus_index < 1 || bus_index > TDS.nb) {
    vr = vi = 0.0;
    return;
  }
  // Real and imaginary parts alternate from index 1, so bus 3 is read from elements 5 and 6.
  vr = TDS_VN()[2 * bus_index - 1];
  vi = TDS_VN()[2 * bus_index];
}

// The argument m only picks the curve. SatA and SatB come from MACH_CURRENT inside the two
// functions, so m has to be the current machine.
double sat_of(const MAQ_REC& m, double x) { return m.SatKind == 2 ? SGEN_SAT_QUAD(x) : SGEN_SAT_EXP(x); }

// Entry k - 1 names variable k, so the order here must follow the cases of SGEN_VAR_VALUE; from
// variable 20 on it must follow the numbering used by omib_getter.
constexpr const char* kTitles[SGEN_VAR_COUNT] = {
    "Pm(pu)",   "Pe(pu)",   "Qe(pu)",   "Ang(deg)", "W(pu)",     "Ei(pu)",   "Elq(pu)", "Ellq(pu)",
    "Eld(pu)",  "Elld(pu)", "Efd(pu)",  "I(pu)",    "Id(pu)",    "Iq(pu)",   "Vd(pu)",  "Vq(pu)",
    "Fillq(pu)", "Vt(pu)",  "Pac(pu)",  "Ti(pu)",   "Wi(pu)",    "Pmi(pu)",  "Pei(pu)", "Vkei(pu)",
    "Vpei(pu)", "Vti(pu)",  "Vkeif(pu)", "SigZ(pu)", "Z(pu)",    "Ei(pu)"};

}  // namespace

// ------------------------------------------------------------------ saturation

void SGEN_SAT_EXP_FIT() {
  MAQ_REC& m = MACH_CURRENT();
  // Zero or non-rising points switch saturation off: with both coefficients zero the curve gives 0
  // for every x.
  if (m.S12 == 0.0 || m.S10 == 0.0 || m.S10 >= m.S12) {
    m.SatA = m.SatB = 0.0;
    return;
  }
  // The curve is SatA * exp(SatB * (x - 0.8)), made to pass through S10 at x = 1.0 and S12 at x =
  // 1.2. With S10 = 0.1 and S12 = 0.4, SatB = 5 ln 4 = 6.93 and SatA = 0.4 / 16 = 0.025, which
  // gives back 0.025 * 4 = 0.1 at 1.0.
  m.SatB = 5.0 * std::log(m.S12 / m.S10);
  m.SatA = m.S12 / std::exp(std::min(0.4 * m.SatB, 15.0));
  SATURATION_KEEP_FINITE(m.SatA, m.SatB);
}

void SGEN_SAT_QUAD_FIT() {
  MAQ_REC& m = MACH_CURRENT();
  if (m.S12 == 0.0 || m.S10 == 0.0 || m.S10 >= m.S12) {
    m.SatA = m.SatB = 0.0;
    return;
  }
  // Here k is (1 - SatA) / (1.2 - SatA), which follows from dividing the two curve points. With
  // S10 = 0.1 and S12 = 0.4, k = 0.456, SatA = 0.832 and SatB = 3.55.
  const double k = std::sqrt(m.S10 / (1.2 * m.S12));
  m.SatA = (1.0 - 1.2 * k) / (1.0 - k);
  m.SatB = m.S10 / ((1.0 - m.SatA) * (1.0 - m.SatA));
  SATURATION_KEEP_FINITE(m.SatA, m.SatB);
}

double SGEN_SAT_EXP(double x) {
  const MAQ_REC& m = MACH_CURRENT();
  double y = (x - 0.8) * m.SatB;
  // Beyond y = 10 the curve stays flat at about e^10, so a far-off voltage during an iteration
  // cannot blow the result up.
  if (y <= 10.0) return m.SatA * EXP_CAPPED_15(y);
  return m.SatA * 22026.0;
}

double SGEN_SAT_QUAD(double x) {
  const MAQ_REC& m = MACH_CURRENT();
  if (!(m.SatA < x)) return 0.0;
  return (x - m.SatA) * (x - m.SatA) * m.SatB / x;
}

double SGEN_SAT_QUAD_SLOPE(double x) {
  const MAQ_REC& m = MACH_CURRENT();
  if (!(m.SatA < x)) return 0.0;
  // Derivative of SGEN_SAT_QUAD with respect to x. Both are zero at x = SatA, so value and slope
  // join the unsaturated part without a jump.
  return m.SatB * (x - m.SatA) * (x + m.SatA) / (x * x);
}

// ------------------------------------------------------------------ initial point

double MACH_AIRGAP_VOLTAGE(int bus_index) {
  const MAQ_REC& m = MACH_CURRENT();
  double vr = 0.0, vi = 0.0;
  sim_voltage(bus_index, vr, vi);
  const double v = std::max(std::hypot(vr, vi), 1e-5);
  const double theta = std::atan2(vi, vr);
  const double p = GEN_GET_P(bus_index) * m.PShare;
  const double q = GEN_GET_Q(bus_index) * m.QShare;
  // The floors on v and i keep the divisions defined for a dead bus or an unloaded machine. acos
  // loses the sign of the angle, so it is put back from q below.
  const double i = std::max(std::hypot(p, q) / v, 1e-5);
  double phi = std::acos(std::clamp(p / (v * i), -1.0, 1.0));
  if (q < 0.0) phi = -phi;
  const double ir = i * std::cos(theta - phi);
  const double ii = i * std::sin(theta - phi);
  // Terminal voltage plus the drop over Ra + jXl. For v = 1 at angle 0, p = 0.8, q = 0.6, Ra = 0
  // and Xl = 0.1 the current is 0.8 - j0.6, the sum is 1.06 + j0.08 and the result is 1.063.
  const double er = vr + m.Ra * ir - m.Xl * ii;
  const double ei = vi + m.Xl * ir + m.Ra * ii;
  return std::hypot(er, ei);
}

void MACH_INIT_FROM_PF(int bus_index, double extra, bool unsaturated) {
  const MAQ_REC& m = MACH_CURRENT();
  MACH_WORK_REC& w = MACH_WORK;
  double vr = 0.0, vi = 0.0;
  sim_voltage(bus_index, vr, vi);
  const double v = std::max(std::hypot(vr, vi), 1e-5);
  const double theta = std::atan2(vi, vr);
  const double p = GEN_GET_P(bus_index) * m.PShare;
  const double q = GEN_GET_Q(bus_index) * m.QShare;
  double xqs = m.Xq;
  if (!unsaturated) {
    const double s = sat_of(m, MACH_AIRGAP_VOLTAGE(bus_index));
    // Only the part of Xq above the leakage Xl saturates; s is taken at the air-gap voltage.
    xqs = m.Xl + (m.Xq - m.Xl) / (1.0 + s);
  }
  double xs = 0.0, xc = 0.0;
  // The extra term is placed with the load angle left in MACH_WORK by the previous call, so an
  // iterating caller needs an earlier result there. With extra = 0 the old angle is not read.
  if (extra != 0.0) {
    xs = extra * std::sin(w.WorkLoadAngle - MACH_HALF_PI);
    xc = extra * std::cos(w.WorkLoadAngle - MACH_HALF_PI);
  }
  // Angle from the terminal voltage to the q axis. For v = 1, p = 0.8, q = 0.6, Ra = 0 and xqs =
  // 1.6 it is atan2(1.28, 1.96) = 33.1 degrees, giving Vd = 0.547, Vq = 0.837, Id = 0.940 and Iq =
  // 0.342.
  const double dl = std::atan2(xs * v + xqs * p - m.Ra * q, v * (v + xc) + xqs * q + m.Ra * p);
  w.WorkLoadAngle = dl;
  w.WorkVd = v * std::sin(dl);
  w.WorkVq = v * std::cos(dl);
  const double phi = std::atan2(-q, p);
  const double i = std::hypot(p, q) / v;
  w.WorkId = i * std::sin(dl - phi);
  w.WorkIq = i * std::cos(dl - phi);
  // The stored rotor angle is that of the d axis in the network frame, a quarter turn behind the q
  // axis.
  w.WorkDelta = dl - MACH_HALF_PI + theta;
}

void SGEN_SAT_INIT_FAILED(const EXTNUM& bus) {
  if (detail()) {
    MSG_FORMAT_LINE("('Error(SGEN   ): Saturation initialization did not converge (bus ',A9,'). Check parameters.')",
                    {EXTNUM_TO_TEXT(bus)});
  }
  DYN_STATUS = status::MODEL_INIT_FAILED;
}

double SGEN_IFDMAX(const MAQ_REC& rec, double& p, double& q) {
  // 1 / Scale is the rating of the units in system per unit, so s is 110% of it; Scale = 0.25
  // gives 4.4. The caller's p and q are cut back in place, and the field current is then computed
  // at a terminal voltage of 1.0.
  const double s = 1.1 / rec.Scale;
  if (p > s) {
    if (q >= s) {
      p = 0.9 * s;
      q = 0.435 * s;
    } else {
      p = std::sqrt(s * s - q * q);
    }
  } else if (q > s) {
    q = std::sqrt(s * s - p * p);
  }
  const double i = std::hypot(p, q);
  const double phi = std::atan2(q, p);
  const MAQ_REC& cur = MACH_CURRENT();  // saturation coefficients come from the current machine
  switch (rec.SmType) {
    case 2:
    case 4: {
      const double dl = std::atan2(p * rec.Xq - q * rec.Ra, 1.0 + p * rec.Ra + q * rec.Xq);
      const double vq = std::cos(dl);
      const double id = i * std::sin(dl + phi);
      const double iq = i * std::cos(dl + phi);
      const double eq = vq + rec.Ra * iq + rec.Xld * id;
      const double y = (eq - 0.8) * cur.SatB;
      const double sat = y <= 10.0 ? cur.SatA * std::exp(y) : cur.SatA * 22026.0;
      return vq + rec.Xd * id + rec.Ra * iq + sat;
    }
    case 3:
    case 5: {
      const bool t3 = rec.SmType == 3;
      // Type 3 uses weights 0 and 1, which reduces psi_d to eq and psi_q to ed, so one loop serves
      // both types.
      const double g1 = t3 ? 0.0 : rec.Kd2, g2 = t3 ? 1.0 : rec.Kd1;
      const double h1 = t3 ? 0.0 : rec.Kq2, h2 = t3 ? 1.0 : rec.Kq1;
      const double r = t3 ? rec.Cd : rec.XqlRatio;
      const double ir0 = i * std::cos(phi), ii0 = i * std::sin(phi);
      const double x0 = std::hypot(1.0 + rec.Ra * ir0 - rec.Xl * ii0, rec.Ra * ii0 + rec.Xl * ir0);
      const double s0 = sat_of(cur, x0);
      const double xqs = rec.Xl + (rec.Xq - rec.Xl) / (1.0 + s0);
      double dl = std::atan2(p * xqs - q * rec.Ra, 1.0 + p * rec.Ra + q * xqs);
      double vd = std::sin(dl), vq = std::cos(dl);
      double iq = i * std::cos(dl + phi), id = i * std::sin(dl + phi);
      // Impossible previous currents force at least one correction before the convergence test can
      // succeed.
      double iq_prev = 10000.0, id_prev = 10000.0;
      for (int n = 1;; ++n) {
        const double ed = vd + rec.Ra * id - rec.Xlq * iq;
        const double eq = vq + rec.Ra * iq + rec.Xld * id;
        const double psi_q = h1 * ((rec.Xlq - rec.Xl) * iq + ed) + h2 * ed;
        const double psi_d = g1 * (eq - (rec.Xld - rec.Xl) * id) + g2 * eq;
        const double x = std::max(std::hypot(psi_d, psi_q), 1e-5);
        // The quadratic form already contains the division by x; the exponential one does not.
        const double sat = cur.SatKind == 2 ? SGEN_SAT_QUAD(x) : SGEN_SAT_EXP(x) / x;
        const double corr = psi_q * r * sat;
        if (std::abs(iq_prev - iq) < 1e-6 && std::abs(id_prev - id) < 1e-6)
          return vq + rec.Xd * id + rec.Ra * iq + sat * psi_d;
        // After 30 corrections, or with a runaway curve, the result falls back to the unsaturated
        // value plus a fixed 1.0.
        if (n > 30 || sat > 10000.0) {
          if (detail()) {
            MSG_FORMAT_LINE("('Warning(SGEN   ): Saturation did not converge for Ifdmax calculation at bus ',A9)",
                            {EXTNUM_TO_TEXT(rec.Bus)});
          }
          return vq + rec.Xd * id + rec.Ra * iq + 1.0;
        }
        iq_prev = iq;
        id_prev = id;
        // Same angle formula as MACH_INIT_FROM_PF with v = 1 and corr in the role of extra, placed
        // with the angle of the previous pass.
        dl = std::atan2(rec.Xq * p + corr * std::sin(dl - MACH_HALF_PI) - q * rec.Ra,
                        p * rec.Ra + rec.Xq * q + corr * std::cos(dl - MACH_HALF_PI) + 1.0);
        vd = std::sin(dl);
        vq = std::cos(dl);
        iq = i * std::cos(dl + phi);
        id = i * std::sin(dl + phi);
      }
    }
    default: return 0.0;
  }
}

// ------------------------------------------------------------------ saved operating points

void SGENINTCND_ALLOC(int& status) {
  status = 0;
  if (SGENINTCND.allocated()) SGENINTCND.release();
  const int n = MACH_COUNT();
  if (!SGENINTCND.allocate(std::max(n, 0), SGENINTCND_REC{})) {
    status = status::ALLOC_FAILED;
    return;
  }
  SGENINTCND.set_count(n);
}

void SGENINTCND_SAVE() {
  // Machines registered after the allocation have no record and are left out.
  const int n = std::min(MACH_COUNT(), SGENINTCND.allocated() ? SGENINTCND.count() : 0);
  for (int i = 1; i <= n; ++i) {
    MACH_POINT_AT_SLOT(i);
    MAQ_REC& m = MACH_CURRENT();
    const int b = BUS_FIND_INDEX(m.Bus);
    LOGICAL on = L_TRUE;
    // The recount refreshes the shares, Scale and the reactances before they are read below, so
    // Xld is saved on the base of the units now in service.
    MACH_SET_UNITS(b, on, 0, true);
    DIN_SET_FLAGS(m.DinIndex, on);
    SGENINTCND_REC& r = SGENINTCND[i];
    // A machine whose bus is gone saves no operating point.
    r.Pg = b > 0 ? GEN_GET_P(b) * m.PShare : 0.0;
    r.Qg = b > 0 ? GEN_GET_Q(b) * m.QShare : 0.0;
    r.Vt = b > 0 ? BUS_GET_VOLTAGE(b) : 0.0;
    r.Bus = r.HomeBus = m.Bus;
    r.CtrlBus = m.CtrlBus;
    r.Xld = m.Xld;
    r.MvaBase = m.MvaBase;
  }
}

void SGENINTCND_RESTORE(int& status) {
  status = 0;
  const int n = std::min(MACH_COUNT(), SGENINTCND.allocated() ? SGENINTCND.count() : 0);
  for (int i = 1; i <= n; ++i) {
    MAQ[i].MvaBase = SGENINTCND[i].MvaBase;
    // MvaBase is put back directly; the move returns the machine to its home bus and its
    // transducer to the saved controlled bus.
    MACH_MOVE_TO_BUS(i, SGENINTCND[i].HomeBus, SGENINTCND[i].CtrlBus);
  }
  DIN_SET_ALL_FLAGS(L_TRUE);
}

void SGENINTCND_SET_OPERATING_POINT(int slot, double p, double q, double v) {
  if (!SGENINTCND.allocated() || slot < 1 || slot > SGENINTCND.count()) return;
  SGENINTCND[slot].Pg = p;
  SGENINTCND[slot].Qg = q;
  SGENINTCND[slot].Vt = v;
}

// ------------------------------------------------------------------ plot variables

std::string SGEN_VAR_TITLE(int k) {
  std::string t = (k >= 1 && k <= SGEN_VAR_COUNT) ? kTitles[k - 1] : "Erro";
  t.resize(12, ' ');
  return t;
}

int SGEN_VAR_LIST(std::string_view keyword) {
  TITL0[0] = keyword;
  for (int k = 1; k <= SGEN_VAR_COUNT; ++k) TITL0[static_cast<std::size_t>(k)] = SGEN_VAR_TITLE(k);
  // The end mark takes one more element, so TITL0 needs SGEN_VAR_COUNT + 2 of them.
  TITL0[SGEN_VAR_COUNT + 1] = "void";
  return SGEN_VAR_COUNT;
}

void MACH_OMIB_INSTALL(MachOmibGetter getter) { omib_getter = getter; }

void MACH_PLOT_INSTALL(const MachPlotOps& ops) { plot_ops = ops; }

void SGEN_PLOT_MODE(int mode, int slot, int& arg, std::string_view keyword) {
  // For the list mode arg is an output, the number of variables; for the other two it is the
  // number of the variable wanted.
  switch (mode) {
    case DYN_MODE_PLOT_LIST: arg = SGEN_VAR_LIST(keyword); break;
    case DYN_MODE_PLOT_TITLE:
      if (plot_ops.title != nullptr) {
        plot_ops.title(SGEN_VAR_TITLE(arg));
      } else {
        PLOT_TITLE_MODEL(SGEN_VAR_TITLE(arg));
      }
      break;
    case DYN_MODE_PLOT_VALUE:
      // SGEN_VAR_VALUE reads the current machine and hands slot only to omib_getter, so the two
      // must agree.
      MACH_POINT_AT_SLOT(slot);
      if (plot_ops.put != nullptr) {
        plot_ops.put(SGEN_VAR_VALUE(slot, arg));
      } else {
        TREND_PUT_VALUE(SGEN_VAR_VALUE(slot, arg));
      }
      break;
    default: break;
  }
}

double SGEN_VAR_VALUE(int slot, int k) {
  const MAQ_REC& m = MACH_CURRENT();
  // Leaves before a state position is used, since a machine out of service may have none.
  if (!IS_TRUE(m.InService) || k < 1 || k > SGEN_VAR_COUNT) return 0.0;
  if (k >= 20) return omib_getter != nullptr ? omib_getter(slot, k) : 0.0;
  const Table<double>& y = TDS_YN();
  double vr = 0.0, vi = 0.0;
  sim_voltage(m.BusIndex, vr, vi);
  const double delta = y[m.AnglePos];
  const double id = y[m.CurrentPos], iq = y[m.CurrentPos + 1];
  double ir = 0.0, ii = 0.0;
  ROTATE_BY_ANGLE(delta, id, iq, ir, ii);
  const int fs = m.FirstState;
  const int t = m.SmType;
  switch (k) {
    case 1: return m.Pm;
    case 2: return vr * ir + vi * ii;
    case 3: return vi * ir - vr * ii;
    // The stored angle is the d axis, hence the 90 degrees: delta = -1.0 rad against an island
    // angle of 0 plots as 32.7.
    case 4: return (delta - ISLAND_GET_ANGLE(m.Island)) * 180.0 / 3.14159265359 + 90.0;
    case 5: return y[m.AnglePos - 1];
    case 6: return t == 1 ? 0.0 : m.Ifd;
    case 7: return t == 1 ? m.Efd : y[fs];
    case 8: return (t == 4 || t == 5) ? y[fs + 1] : 0.0;
    case 9: return t == 3 ? y[fs + 1] : t == 5 ? y[fs + 2] : 0.0;
    case 10: return t == 4 ? y[fs + 2] : t == 5 ? y[fs + 3] : 0.0;
    case 11: return t == 1 ? 0.0 : m.Efd;
    case 12: return std::hypot(id, iq);
    case 13: return id;
    case 14: return iq;
    case 15:
    case 16:
      // Plotting these overwrites the voltages in MACH_WORK, as variable 18 does with WorkVq, so
      // values needed later must not be kept there across a call.
      ROTATE_BY_MINUS_ANGLE(delta, vr, vi, MACH_WORK.WorkVd, MACH_WORK.WorkVq);
      return k == 15 ? MACH_WORK.WorkVd : MACH_WORK.WorkVq;
    case 17: return (t == 4 || t == 5) ? m.Kd1 * y[fs] + m.Kd2 * y[fs + 1] : 0.0;
    case 18: MACH_WORK.WorkVq = std::hypot(vr, vi); return MACH_WORK.WorkVq;
    case 19: return m.Pm - (vr * ir + vi * ii);
    default: return 0.0;
  }
}

}  // namespace kelvora
