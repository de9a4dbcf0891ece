/*
 * Reads machine quantities out of the running simulation's solution vectors and writes the
 * Jacobian entries that go with them. Rotor angle, speed and the d and q currents come from the
 * state vector at positions held in each machine record, while bus voltages come from the network
 * vector; the two rotation routines join the frames. The slot-based readers that use state
 * positions ask MACH_IN_RUN first and return zero otherwise. The Jacobian routines instead trust
 * the current machine and the voltages, currents, angle and positions in MACH_WORK, which the
 * caller must have filled for that same machine.
 */
#include <cmath>

#include "core/messages.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/machines/mach_frame.h"
#include "dynamics/models/registry/din.h"
#include "network/bus/bus.h"

namespace kelvora {

namespace {

bool valid_slot(int slot) { return slot >= 1 && slot <= MACH_COUNT(); }

}  // namespace

// A machine left out at the start of a run (no unit in service, no bus, its
// entry out of service) registers no variables: its positions are unset, or
// still those of an earlier run that now belong to other models. A machine
// shed in mid-run stays in the equations and is read as it is.
bool MACH_IN_RUN(int slot) {
  if (!valid_slot(slot)) return false;
  const MAQ_REC& m = MAQ[slot];
  const int e = m.DinIndex;
  // The entry counts only if it points back to this slot; a stale DinIndex may name some other
  // model, whose state says nothing about this machine.
  if (e >= 1 && e <= DIN_COUNT() && DIN[e].category == DYN_CAT_SGEN && DIN[e].instance == slot &&
      !IS_TRUE(DIN[e].active))
    return false;
  if (TDS.YN == nullptr) return false;
  const int n = TDS_YN().capacity();
  // The speed sits just before the angle, so the angle needs position 2 or more. The q current
  // sits just after the d current, so CurrentPos must stay below the last position.
  return m.AnglePos >= 2 && m.AnglePos <= n && m.CurrentPos >= 1 && m.CurrentPos < n;
}

namespace {

// Bus voltage of a machine from the simulation's network vector.
void bus_voltage(const MAQ_REC& m, double& vr, double& vi) {
  const int k = m.BusIndex;
  if (k < 1 || k > TDS.nb) {
    vr = vi = 0.0;
    return;
  }
  vr = TDS_VN()[2 * k - 1];
  vi = TDS_VN()[2 * k];
}

// Network current injected by a machine, from its rotor angle and currents.
void injected_current(const MAQ_REC& m, double& ir, double& ii) {
  const Table<double>& y = TDS_YN();
  ROTATE_BY_ANGLE(y[m.AnglePos], y[m.CurrentPos], y[m.CurrentPos + 1], ir, ii);
}

double bus_sum(int bus_index, bool reactive) {
  if (bus_index < 1 || bus_index > BUS.count()) return 0.0;
  double s = 0.0;
  for (int l = BUS[bus_index].DYNHEAD; l != 0; l = DINONBUS[l].next) {
    const DIN_REC& e = DIN[DINONBUS[l].entry];
    if (e.category != DYN_CAT_SGEN || !IS_TRUE(e.active) || !MACH_IN_RUN(e.instance)) continue;
    // Moves the current machine, and it stays on the last one summed; a caller that depends on
    // MACH_CURRENT must point again afterwards.
    MACH_POINT_AT_SLOT(e.instance);
    const MAQ_REC& m = MACH_CURRENT();
    double ir = 0.0, ii = 0.0, vr = 0.0, vi = 0.0;
    injected_current(m, ir, ii);
    bus_voltage(m, vr, vi);
    s += reactive ? vi * ir - vr * ii : vr * ir + vi * ii;
  }
  return s;
}

}  // namespace

// Network frame to rotor frame. It undoes ROTATE_BY_ANGLE: at 90 degrees (1, 0) becomes d = 0, q =
// -1, and turning that back gives (1, 0).
void ROTATE_BY_MINUS_ANGLE(double delta, double a, double b, double& d, double& q) {
  const double c = std::cos(delta), s = std::sin(delta);
  d = a * c + b * s;
  q = b * c - a * s;
}

void ROTATE_BY_ANGLE(double delta, double d, double q, double& a, double& b) {
  const double c = std::cos(delta), s = std::sin(delta);
  a = d * c - q * s;
  b = d * s + q * c;
}

double MACH_P_NOW(int slot) {
  if (!MACH_IN_RUN(slot)) return 0.0;
  const MAQ_REC& m = MAQ[slot];
  double vr = 0.0, vi = 0.0;
  bus_voltage(m, vr, vi);
  const Table<double>& y = TDS_YN();
  // The rotor-frame voltages are left in MACH_WORK as a side effect, whichever machine was
  // current.
  ROTATE_BY_MINUS_ANGLE(y[m.AnglePos], vr, vi, MACH_WORK.WorkVd, MACH_WORK.WorkVq);
  return MACH_WORK.WorkVd * y[m.CurrentPos] + MACH_WORK.WorkVq * y[m.CurrentPos + 1];
}

double MACH_Q_NOW(int slot) {
  if (!MACH_IN_RUN(slot)) return 0.0;
  const MAQ_REC& m = MAQ[slot];
  double vr = 0.0, vi = 0.0;
  bus_voltage(m, vr, vi);
  const Table<double>& y = TDS_YN();
  MACH_WORK_REC& w = MACH_WORK;
  ROTATE_BY_MINUS_ANGLE(y[m.AnglePos], vr, vi, w.WorkVd, w.WorkVq);
  w.WorkId = y[m.CurrentPos];
  w.WorkIq = y[m.CurrentPos + 1];
  // With Vd = 0.547, Vq = 0.837, Id = 0.940 and Iq = 0.342 this gives 0.60, and the matching
  // active power Vd * Id + Vq * Iq is 0.80.
  return w.WorkVq * w.WorkId - w.WorkVd * w.WorkIq;
}

double BUS_DYN_MACH_P_SUM(int bus_index) { return bus_sum(bus_index, false); }
double BUS_DYN_MACH_Q_SUM(int bus_index) { return bus_sum(bus_index, true); }

// Returns the stored value rather than one computed from the state vector, so it also answers for
// a machine that is not in the run.
double MACH_PE(int slot) { return valid_slot(slot) ? MAQ[slot].Pe : 0.0; }

double MACH_SPEED(int slot) { return MACH_IN_RUN(slot) ? TDS_YN()[MAQ[slot].AnglePos - 1] : 0.0; }

double MACH_ROTOR_ANGLE(int din_entry) {
  // Takes a registry entry, unlike the slot-based readers around it.
  const int slot = DIN_INSTANCE_OF(din_entry);
  return MACH_IN_RUN(slot) ? TDS_YN()[MAQ[slot].AnglePos] : 0.0;
}

double MACH_CURRENT_MAG(int slot) {
  if (!MACH_IN_RUN(slot)) return 0.0;
  const Table<double>& y = TDS_YN();
  return std::hypot(y[MAQ[slot].CurrentPos], y[MAQ[slot].CurrentPos + 1]);
}

double SGEN_ISLAND_OMEGA() { return ISLAND_GET_SPEED(MACH_CURRENT().Island) * MACH_OMEGA0; }

void SGEN_CHECK_PE(double pe, std::string_view tag) {
  const MAQ_REC& m = MACH_CURRENT();
  // The limit is the rating in system per unit times 1.15: Scale = 0.25 gives 4.6. Exceeding it
  // only writes a message; DYN_STATUS is not changed.
  if (m.Scale != 0.0 && pe > 1.15 / m.Scale) {
    MSG_FORMAT_LINE("('Error(',A,'): Pe > 115% of machine MVA base at bus ',A9)",
                    {std::string(tag), EXTNUM_TO_TEXT(m.Bus)});
  }
}

// ------------------------------------------------------------------ chain rule

void MACH_PQ_JAC_ENTRIES(double kp, double q, double kq, double p) {
  const MAQ_REC& m = MACH_CURRENT();
  const MACH_WORK_REC& w = MACH_WORK;
  double ir = 0.0, ii = 0.0;
  injected_current(m, ir, ii);
  const int row = TDS_JAC_CURRENT_ROW();
  // Entries of kp * P + kq * Q in the row being built. With the currents held in the rotor frame,
  // turning the rotor changes P at the rate Q and Q at the rate -P, which is why the caller passes
  // both powers.
  TDS_JAC_PUT(m.AnglePos, 0, kp * q - kq * p);
  TDS_JAC_PUT(w.WorkCurrentPos, 0, kp * w.WorkVd + kq * w.WorkVq);
  TDS_JAC_PUT(w.WorkCurrentPos + 1, 0, kp * w.WorkVq - kq * w.WorkVd);
  // The voltage derivatives use the current in the network frame: P changes by ir and ii, Q by -ii
  // and ir, for the real and imaginary parts.
  TDS_JAC_ADD_B(kp * ir - kq * ii, row, 2 * m.BusIndex - 1);
  TDS_JAC_ADD_B(kp * ii + kq * ir, row, 2 * m.BusIndex);
}

void MACH_P_JAC_ENTRIES(double k) {
  const MAQ_REC& m = MACH_CURRENT();
  const MACH_WORK_REC& w = MACH_WORK;
  const Table<double>& y = TDS_YN();
  // Only Q is needed for the angle entry of P, so it is formed here from the state currents and
  // the voltages in MACH_WORK.
  const double q = y[m.CurrentPos] * w.WorkVq - y[m.CurrentPos + 1] * w.WorkVd;
  MACH_PQ_JAC_ENTRIES(k, q, 0.0, 0.0);
}

void MACH_Q_JAC_ENTRIES(double k, double p) { MACH_PQ_JAC_ENTRIES(0.0, 0.0, k, p); }

namespace {

// The reactances behind which the current machine's air-gap power is written
// with its stator equations; false for a record that is no machine model.
bool pe_reactances(const MAQ_REC& m, double& xd, double& xq) {
  switch (m.SmType) {
    case 5:
    case 4: xd = m.Xlld, xq = m.Xllq; return true;
    case 3: xd = m.Xld, xq = m.Xlq; return true;
    case 2: xd = m.Xld, xq = m.Xq; return true;
    case 1: xd = xq = m.Xld; return true;
    default: return false;
  }
}

}  // namespace

void MACH_PE_FLUX_ENTRIES(double k) {
  const MAQ_REC& m = MACH_CURRENT();
  const MACH_WORK_REC& w = MACH_WORK;
  const double id = w.WorkId, iq = w.WorkIq;
  const int fs = w.WorkFirstState;
  // Entries of -k * Pe. The d-axis states act through Iq and the q-axis states through Id; where
  // two states share an axis, the weights Kd1, Kd2 or Kq1, Kq2 split the effect.
  switch (m.SmType) {
    case 5:
      TDS_JAC_PUT(fs, 0, -k * m.Kd1 * iq);
      TDS_JAC_PUT(fs + 1, 0, -k * m.Kd2 * iq);
      TDS_JAC_PUT(fs + 2, 0, -k * m.Kq1 * id);
      TDS_JAC_PUT(fs + 3, 0, -k * m.Kq2 * id);
      break;
    case 4:
      TDS_JAC_PUT(fs, 0, -k * m.Kd1 * iq);
      TDS_JAC_PUT(fs + 1, 0, -k * m.Kd2 * iq);
      TDS_JAC_PUT(fs + 2, 0, -k * id);
      break;
    case 3:
      TDS_JAC_PUT(fs, 0, -k * iq);
      TDS_JAC_PUT(fs + 1, 0, -k * id);
      break;
    case 2: TDS_JAC_PUT(fs, 0, -k * iq); break;
    default: break;
  }
}

void MACH_PE_CURRENT_ENTRIES(double k) {
  const MAQ_REC& m = MACH_CURRENT();
  const MACH_WORK_REC& w = MACH_WORK;
  double xd = 0.0, xq = 0.0;
  if (!pe_reactances(m, xd, xq)) return;
  const double id = w.WorkId, iq = w.WorkIq;
  const int cp = w.WorkCurrentPos;
  // Pe contains the saliency product (xq - xd) * Id * Iq. Substituting the stator equations
  // cancels the axis's own reactance, which leaves xd beside Iq in the d entry and xq beside Id in
  // the q entry.
  TDS_JAC_PUT(cp, 0, -k * (w.WorkVd + m.Ra * id - xd * iq));
  TDS_JAC_PUT(cp + 1, 0, -k * (w.WorkVq + m.Ra * iq + xq * id));
}

void MACH_PE_JAC_ENTRIES(double k) {
  MACH_PE_FLUX_ENTRIES(k);
  MACH_PE_CURRENT_ENTRIES(k);
}

void MACH_IFD_JAC_ENTRIES(double k) {
  const MAQ_REC& m = MACH_CURRENT();
  int n = 0;
  switch (m.SmType) {
    case 5: n = 4; break;
    case 4:
    case 3: n = 2; break;
    case 2: n = 1; break;
    default: return;
  }
  const int fs = MACH_WORK.WorkFirstState;
  // Derives the field current entries from row fs, already in the matrix, by scaling its leading n
  // + 1 entries with -k. That row must therefore be built before this call.
  const int start = TDS.POINTA[fs];
  const int end = TDS.POINTA[fs + 1];  // the row is closed: its entries end here
  for (int i = start; i <= start + n && i < end; ++i) {
    // The d and q currents are at IdPos and IdPos + 1, so columns past them, which belong to
    // controllers, are dropped. With IdPos = 16, columns up to 17 pass.
    if (TDS.COLA[i] < m.IdPos + 2) TDS_JAC_PUT(TDS.COLA[i], 0, -k * TDS.A[i]);
  }
}

void MACH_NETWORK_ENTRIES(int row_re, int row_im) {
  const MAQ_REC& m = MACH_CURRENT();
  const MACH_WORK_REC& w = MACH_WORK;
  const bool on = IS_TRUE(m.InService);
  const double s = std::sin(w.WorkDelta), c = std::cos(w.WorkDelta);
  const double id = w.WorkId, iq = w.WorkIq;
  const int cp = w.WorkCurrentPos;
  // Out of service the same entries are still added with value 0, so the positions written do not
  // depend on the machine's status.
  auto v = [on](double x) { return on ? x : 0.0; };
  // These are the negative derivatives of the injected current, id * c - iq * s and id * s + iq *
  // c, by angle and by the two currents.
  TDS_JAC_ADD_C(v(id * s + iq * c), row_re, m.AnglePos);
  TDS_JAC_ADD_C(v(iq * s - id * c), row_im, m.AnglePos);
  TDS_JAC_ADD_C(v(-c), row_re, cp);
  TDS_JAC_ADD_C(v(s), row_re, cp + 1);
  TDS_JAC_ADD_C(v(-s), row_im, cp);
  TDS_JAC_ADD_C(v(-c), row_im, cp + 1);
  // Voltage terms of the stator rows: row cp takes -Vq and row cp + 1 takes -Vd, written out in
  // network components.
  TDS_JAC_ADD_B(v(s), cp, row_re);
  TDS_JAC_ADD_B(v(-c), cp, row_im);
  TDS_JAC_ADD_B(v(-c), cp + 1, row_re);
  TDS_JAC_ADD_B(v(-s), cp + 1, row_im);
}

}  // namespace kelvora
