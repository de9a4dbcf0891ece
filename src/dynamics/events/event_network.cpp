// Events that switch the simulation network: branch impedance changes, bus
// admittances, branch and bus breakers, series-capacitor gaps and faults
// along a line. The matrix follows every change of a branch incrementally:
// the branch's present terms come out, the branch changes, the new terms go
// in.

#include <algorithm>
#include <complex>
#include <utility>

#include "core/messages.h"
#include "core/params.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/run_events.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/registry/net_refresh.h"
#include "dynamics/run/tdsrun.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/topology/netadj.h"

namespace kelvora {

namespace {

using cplx = std::complex<double>;

// Series admittance of a bypassed series capacitor.
constexpr double kGapClosedB = -1000.0;
// Applied to R and X separately by lift_small_impedance, unlike PRM_ZMIN, which limited_z compares
// with the magnitude.
constexpr double kMinZ = EVENT_MIN_IMPEDANCE;

// Breaker state of a branch; the middle two name the end that is still connected. The integer from
// BRANCH_FIND is cast straight to this type, so the numbers must stay in step with that routine.
enum class State { closed = 0, from_only = 1, to_only = 2, open = 3 };

// Self terms at each end and mutual terms in each direction. The two mutual pairs are held apart
// so that a branch whose transfer depends on direction is stamped correctly.
struct Terms {
  double gff = 0, bff = 0, gtt = 0, btt = 0, gft = 0, bft = 0, gtf = 0, btf = 0;
};

// The branch's terms in the simulation set, oriented from its from bus.
Terms terms_of(int k, int f) {
  Terms t;
  BRANCH_ADMITTANCES(k, true, f, t.gff, t.bff, t.gtt, t.btt, t.gft, t.bft, t.gtf, t.btf);
  return t;
}

// Adds the terms to the matrix with sign 1 or takes them out with sign -1. Removal cancels exactly
// what was added only if x holds the same values as at the time of the addition.
void stamp(int f, int t, const Terms& x, double sign) {
  int st = 0;
  TDS_NET_ADD_BRANCH(f, t, sign * x.gff, sign * x.bff, sign * x.gtt, sign * x.btt, sign * x.gft, sign * x.bft,
                     sign * x.gtf, sign * x.btf, st);
}

// The one-end equivalent of a line open at its far end, as the network
// refresh stamps it (lines and jumpers only).
void end_shunt(int k, int bus, double sign) {
  const int kind = BRANCH[k].KIND;
  // For other kinds the matrix is left alone, so connecting or disconnecting one end of them
  // changes only the breaker status.
  if (kind != BRANCH_KIND_LINE && kind != BRANCH_KIND_JUMPER) return;
  double g = 0, b = 0, ratio = 0;
  BRANCH_FLOWS_FROM_STATE(bus, k, g, b, ratio);
  TDS_NET_ADD_SHUNT(bus, sign * g, sign * b);
}

// Raises the magnitude to PRM_ZMIN and keeps the angle, so that the reciprocal taken by the caller
// stays bounded. With a limit of 0.0001, 0.00003+j0.00004 has magnitude 0.00005 and is doubled to
// 0.00006+j0.00008. An exact zero has no angle to keep and becomes -j times the limit.
cplx limited_z(cplx z) {
  const double zmin = PRM_ZMIN;
  if (std::abs(z) < zmin) z = z == cplx(0.0, 0.0) ? cplx(0.0, -zmin) : z * (zmin / std::abs(z));
  return z;
}

// In-place change of a closed branch; d is the fault distance from the from end.
void change_in_place(int op, int k, int f, int t, double v1, double v2, double d_from) {
  BRANCH_REC& r = BRANCH[k];
  BRANCHD_REC& s = BRANCHD[k];
  // This has to come before any write to s: once the branch data has changed, the old terms can no
  // longer be computed and would remain in the matrix.
  stamp(f, t, terms_of(k, f), -1.0);
  // Series admittance before the change, saved because the cases below overwrite its source.
  const cplx y(s.G_[0], s.B_[0]);
  switch (op) {
    case BRANCH_OP_SET_Z:
    case BRANCH_OP_ADD_Z: {
      cplx z(v1, v2);
      // Impedances in series add, so the present admittance is inverted first: y = -j10 is z =
      // j0.1, and adding j0.05 gives j0.15, or y = -j6.667. With a zero admittance there is
      // nothing to invert and the given value is used alone.
      if (op == BRANCH_OP_ADD_Z && y != cplx(0.0, 0.0)) z += 1.0 / y;
      const cplx yn = 1.0 / limited_z(z);
      s.G_[0] = yn.real();
      s.B_[0] = yn.imag();
      break;
    }
    case BRANCH_OP_GAP_CLOSE:
      // The bypass is a small reactance instead of a true short, which would need an infinite
      // admittance: 1/(-j1000) is j0.001 pu.
      s.G_[0] = 0.0;
      s.B_[0] = kGapClosedB;
      break;
    case BRANCH_OP_GAP_OPEN:
      // The values come from the BRANCH record, whose G and B this function does not write, so
      // they are still those from before the gap was closed.
      s.G_[0] = r.G;
      s.B_[0] = r.B;
      break;
    // The fault point splits the line into z1 and z2 with zf to ground, a star whose centre is
    // eliminated by the star-delta transform. No bus is added, so the matrix keeps its size. For z
    // = j0.1, a fault halfway and zf = j0.1, delta is -0.0125, which gives y12 = -j8 and -j4 to
    // ground at each end. At d_from = 0, delta becomes z times zf, so zf must not be zero there;
    // lift_small_impedance sees to that during validation.
    case BRANCH_OP_FAULT: {
      const cplx zf(v1, v2);
      const cplx z = 1.0 / y;
      const cplx z1 = d_from * z, z2 = (1.0 - d_from) * z;
      const cplx delta = z1 * z2 + z1 * zf + z2 * zf;
      const cplx y12 = zf / delta, yf = z2 / delta, yt = z1 / delta;
      s.G_[0] = y12.real();
      s.B_[0] = y12.imag();
      // The ground legs go into the shunt fields of the two ends, from where the second stamp
      // picks them up.
      s.GSF_[0] = yf.real();
      s.BSF_[0] = yf.imag();
      s.GST_[0] = yt.real();
      s.BST_[0] = yt.imag();
      break;
    }
    case BRANCH_OP_FAULT_CLEAR:
      s.G_[0] = r.G;
      s.B_[0] = r.B;
      // The fault's ground legs exist only in these four fields, so zeroing them and restoring the
      // series values removes the fault completely.
      s.GSF_[0] = s.BSF_[0] = s.GST_[0] = s.BST_[0] = 0.0;
      break;
    default:
      break;
  }
  stamp(f, t, terms_of(k, f), 1.0);
}

}  // namespace

// Carries out one operation on a branch named by its buses in either order. For impedance
// operations and faults v1 and v2 are R and X; v3 is the fault distance in percent from b1. Status
// 0 means done, 1 branch not found, 2 operation not valid in the present state, 3 in-place change
// asked of a branch that is not fully closed. With a nonzero status the matrix and the breaker
// flags are left as they were.
void EVENT_BRANCH_SWITCH(int op, const EXTNUM& b1, const EXTNUM& b2, const FText<2>& circuit, double v1, double v2,
                         double v3, int& status) {
  status = 0;
  int k = 0, open_state = 0, kind = 0, reversed = 0;
  BRANCH_FIND(b1, b2, circuit, k, open_state, kind, reversed);
  const int f = k > 0 ? BUS_FIND_INDEX(BRANCH[k].FROMBUS) : 0;
  const int t = k > 0 ? BUS_FIND_INDEX(BRANCH[k].TOBUS) : 0;
  // Both bus indices must lie within 1 to TDS_NET.n because they are used to address the matrix.
  if (k == 0 || f < 1 || t < 1 || f > TDS_NET.n || t > TDS_NET.n) {
    status = 1;
    MSG_LINE("Error(Event): operation failed because branch not found");
    return;
  }
  // From here on the operations are in the branch's own orientation.
  if (reversed != 0) {
    // KEEP_FIRST refers to b1 of the event. If the event says 5-7 and the branch is stored as 7-5,
    // keeping bus 5 means keeping the branch's to end, so the two codes change places.
    if (op == BRANCH_OP_KEEP_FIRST) {
      op = BRANCH_OP_KEEP_SECOND;
    } else if (op == BRANCH_OP_KEEP_SECOND) {
      op = BRANCH_OP_KEEP_FIRST;
    }
  }
  // Percent becomes a fraction held within 0 to 1, so the fault stays on the line. On a reversed
  // branch 30 percent from b1 is d = 0.3 and d_from = 0.7.
  const double d = std::clamp(v3 / 100.0, 0.0, 1.0);
  const double d_from = reversed != 0 ? 1.0 - d : d;
  BRANCH_REC& r = BRANCH[k];
  // A branch whose admittance a model has taken out of the matrix (a tap
  // changer) is carried by that model: the breakers change its end
  // statuses, which the model follows, and take the shunts it left at the
  // branch's ends out and put them back.
  const bool carried = BRANCH_NET_REMOVED(k);
  // Expects the branch closed and leaves both ends open, so a caller can then connect a single
  // end.
  auto take_out = [&] {
    if (carried) {
      BRANCH_NET_CARRIED_SHUNTS(k, false);
    } else {
      stamp(f, t, terms_of(k, f), -1.0);
    }
    r.SIMBRKF = L_FALSE;
    r.SIMBRKT = L_FALSE;
  };
  // Expects that nothing of the branch is left in the matrix; a one-end shunt must be taken out
  // first or it would be counted twice.
  auto put_in = [&] {
    if (carried) {
      BRANCH_NET_CARRIED_SHUNTS(k, true);
    } else {
      stamp(f, t, terms_of(k, f), 1.0);
    }
    r.SIMBRKF = L_TRUE;
    r.SIMBRKT = L_TRUE;
  };
  // Connects one end with the other open. For a carried branch only the status changes, since the
  // matrix terms are left to the model.
  auto connect = [&](bool at_from) {
    if (!carried) end_shunt(k, at_from ? f : t, 1.0);
    (at_from ? r.SIMBRKF : r.SIMBRKT) = L_TRUE;
  };
  // Counterpart of connect: the shunt goes out with the opposite sign before the status is
  // cleared.
  auto disconnect = [&](bool at_from) {
    if (!carried) end_shunt(k, at_from ? f : t, -1.0);
    (at_from ? r.SIMBRKF : r.SIMBRKT) = L_FALSE;
  };
  const State state = static_cast<State>(open_state);
  // This test and the range tests below depend on the numeric order of the BRANCH_OP codes, so a
  // new code has to be placed with that in mind.
  const bool in_place = op >= BRANCH_OP_GAP_CLOSE && op <= BRANCH_OP_SET_Z;
  switch (state) {
    case State::closed:
      // Opening one end goes through the fully open state: the whole branch comes out, then the
      // equivalent seen from the remaining end goes in.
      if (op == BRANCH_OP_KEEP_FIRST) {
        take_out();
        connect(true);
      } else if (op == BRANCH_OP_KEEP_SECOND) {
        take_out();
        connect(false);
      } else if (op == BRANCH_OP_OPEN) {
        take_out();
      } else if (in_place) {
        change_in_place(op, k, f, t, v1, v2, d_from);
      } else {
        MSG_LINE("Warning: Order to close already closed breakers.");
        status = 2;
      }
      break;
    case State::open:
      if (op == BRANCH_OP_CLOSE) {
        put_in();
      } else if (op == BRANCH_OP_KEEP_FIRST) {
        connect(true);
      } else if (op == BRANCH_OP_KEEP_SECOND) {
        connect(false);
      } else if (op >= BRANCH_OP_GAP_CLOSE && op <= BRANCH_OP_FAULT_CLEAR) {
        status = 3;
      } else {
        status = 2;
      }
      break;
    case State::from_only:
    case State::to_only: {
      // One end is connected here, so the matrix holds at most its end shunt and not the full
      // branch terms. Each valid operation therefore starts with disconnect.
      const bool at_from = state == State::from_only;
      const int keep_this = at_from ? BRANCH_OP_KEEP_FIRST : BRANCH_OP_KEEP_SECOND;
      if (op == BRANCH_OP_CLOSE) {
        disconnect(at_from);
        put_in();
      } else if (op == keep_this) {
        status = 2;
      } else if (op == BRANCH_OP_KEEP_FIRST || op == BRANCH_OP_KEEP_SECOND) {
        // The connection moves to the other end: the old shunt leaves its bus before the new one
        // is put at the opposite bus.
        disconnect(at_from);
        connect(!at_from);
      } else if (op == BRANCH_OP_OPEN) {
        disconnect(at_from);
      } else if (op >= BRANCH_OP_GAP_CLOSE && op <= BRANCH_OP_FAULT_CLEAR) {
        status = 3;
      } else {
        status = 2;
      }
      break;
    }
  }
  if (status == 2) MSG_LINE("Error(Event): operation invalid");
  if (status == 3) MSG_LINE("Error(Event): operation failed because branch is opened");
  // Raised only when the operation was carried out, so a rejected event does not report a network
  // change.
  if (status == 0) TDS_NET_CHANGED_FLAG = true;
}

namespace {

// ---- Result lines ----

void branch_line(std::string_view head, std::string_view tail, const EVENT_REC& e) {
  // Head and tail are spliced into quoted literals, so neither may contain an apostrophe. "Branch
  // " and " connected." give ('Time = ',F6.3,'s. Branch ',A9,' -',A9,' # ',A2,' connected.').
  std::string format = "('Time = ',F6.3,'s. ";
  format += head;
  format += "',A9,' -',A9,' # ',A2";
  if (!tail.empty()) {
    format += ",'";
    format += tail;
    format += "'";
  }
  format += ")";
  MSG_FORMAT_LINE(format, {TDS_TIME, EXTNUM_TO_TEXT(e.B1), EXTNUM_TO_TEXT(e.B2), e.CRCID});
}

// The operation for an event type, with the text printed before and after the branch
// identification.
struct BranchType {
  int op;
  std::string_view head, tail;
};

// Opening the to end is expressed as keeping the first end, and the reverse for the from end. The
// default stands for clearing a line fault, so a new branch type needs its own case or it would be
// run as a fault clearing.
BranchType branch_type(int type) {
  switch (type) {
    case EVENT_TYPE_SET_Z: return {BRANCH_OP_SET_Z, "Branch ", " impedance changed."};
    case EVENT_TYPE_ADD_Z: return {BRANCH_OP_ADD_Z, "Branch ", " impedance changed."};
    case EVENT_TYPE_OPEN_BRANCH: return {BRANCH_OP_OPEN, "Branch ", " disconnected."};
    case EVENT_TYPE_CLOSE_BRANCH: return {BRANCH_OP_CLOSE, "Branch ", " connected."};
    case EVENT_TYPE_OPEN_TO_END: return {BRANCH_OP_KEEP_FIRST, "Breaker To opened in Branch ", ""};
    case EVENT_TYPE_OPEN_FROM_END: return {BRANCH_OP_KEEP_SECOND, "Breaker From opened in Branch ", ""};
    case EVENT_TYPE_CLOSE_GAP: return {BRANCH_OP_GAP_CLOSE, "Gap of Series Capacitor ", " closed."};
    case EVENT_TYPE_OPEN_GAP: return {BRANCH_OP_GAP_OPEN, "Gap of Series Capacitor ", " opened."};
    case EVENT_TYPE_LINE_FAULT: return {BRANCH_OP_FAULT, "Fault applied in the middle of Branch ", ""};
    default: return {BRANCH_OP_FAULT_CLEAR, "Fault cleared in the middle of Branch ", ""};
  }
}

// Values below the smallest impedance keep their sign (zero counts as positive).
void lift_small_impedance(EVENT_REC& e) {
  // Both parts must be small before either is changed; R = 0 with a normal X stays as entered. The
  // result is written into the event, so the apply step later divides by a nonzero impedance.
  if (std::abs(e.V1) <= kMinZ && std::abs(e.V2) <= kMinZ) {
    e.V1 = e.V1 < 0.0 ? -kMinZ : kMinZ;
    e.V2 = e.V2 < 0.0 ? -kMinZ : kMinZ;
  }
}

// Checks the current event's branch and writes status only on failure, so the caller must set it
// beforehand. The breaker state found is kept in INSTANCE.
void validate_branch_type(int type, int& status) {
  EVENT_REC& e = *EVENT_CURRENT;
  int state = 0, kind = 0;
  const int k = TDS_EVENT_CHECK_BRANCH(e.B1, e.B1NAME.view(), e.B2, e.B2NAME.view(), e.CRCID, state, kind);
  if (k == 0) {
    if (type == EVENT_TYPE_OPEN_BRANCH) {
      MSG_FORMAT_LINE("('Warning(Event): Branch ',A9,' -',A9,' # ',A2,' not found')",
                      {EXTNUM_TO_TEXT(e.B1), EXTNUM_TO_TEXT(e.B2), e.CRCID});
    }
    status = EVENT_INVALID;
    return;
  }
  e.INSTANCE = state;
  switch (type) {
    case EVENT_TYPE_SET_Z:
    case EVENT_TYPE_ADD_Z:
      if (kind != BRANCH_KIND_LINE) {
        MSG_FORMAT_LINE("('Error(Event): Cannot change impedance of a trafo: ',A9,'-',A9,'#',A2)",
                        {EXTNUM_TO_TEXT(e.B1), EXTNUM_TO_TEXT(e.B2), e.CRCID});
        status = EVENT_INVALID;
      }
      break;
    case EVENT_TYPE_CLOSE_GAP:
    case EVENT_TYPE_OPEN_GAP:
      // A capacitor has negative reactance and so positive series susceptance; a negative value
      // marks an inductive branch, which has no gap to operate. The check is passed over when the
      // branch has no BRANCHD entry.
      if (BRANCHD.allocated() && k <= BRANCHD.capacity() && BRANCHD_GET_SERIES_B(k) < 0.0) {
        MSG_WRITE_NOT_SERIES_CAP(e.B1, e.B2, e.CRCID.view());
        status = EVENT_INVALID;
      }
      break;
    case EVENT_TYPE_LINE_FAULT:
    case EVENT_TYPE_CLEAR_LINE_FAULT:
      lift_small_impedance(e);
      // Only the upper bound is applied here; a negative distance is raised to zero in
      // EVENT_BRANCH_SWITCH.
      if (e.V3 > 100.0) e.V3 = 100.0;
      if (kind != BRANCH_KIND_LINE) {
        MSG_WRITE_NOT_LINE(e.B1, e.B2, e.CRCID.view());
        status = EVENT_INVALID;
      }
      break;
    default:
      break;
  }
}

void apply_bus_type(int type, bool& changed) {
  const EVENT_REC& e = *EVENT_CURRENT;
  const int i = BUS_FIND_INDEX(e.B1);
  if (i < 1) return;
  double g = e.V1, b = e.V2;
  if (type == EVENT_TYPE_ADD_BUS_Z || type == EVENT_TYPE_REMOVE_BUS_Z) {
    // Converts R+jX to (R-jX)/(R²+X²): R = 0 and X = 0.5 give m = 0.25, g = 0 and b = -2.
    const double m = e.V1 * e.V1 + e.V2 * e.V2;
    g = e.V1 / m;
    b = -e.V2 / m;
  }
  if (type == EVENT_TYPE_REMOVE_BUS_Y || type == EVENT_TYPE_REMOVE_BUS_Z) {
    // Removal adds the negated admittance, so the event must carry the same values as the one that
    // added it. The messages below print the entered values, not g and b.
    g = -g;
    b = -b;
  }
  int n = i, sel = 0;
  double x3 = 0.0;
  LOADM_MODEL(LOADM_MODE_ADMITTANCE, n, sel, g, b, x3);
  const FText<9> bus = EXTNUM_TO_TEXT(e.B1);
  switch (type) {
    case EVENT_TYPE_ADD_BUS_Y:
      MSG_FORMAT_LINE("('Time = ',F6.3,'s. Admitance = ',F9.2,'+j',F9.2,' added to Bus ',A9)",
                      {TDS_TIME, e.V1, e.V2, bus});
      break;
    case EVENT_TYPE_ADD_BUS_Z:
      MSG_FORMAT_LINE("('Time = ',F6.3,'s. Reactance = ',F8.4,'+j',F8.4,' added to Bus ',A9)",
                      {TDS_TIME, e.V1, e.V2, bus});
      break;
    case EVENT_TYPE_REMOVE_BUS_Y:
      MSG_FORMAT_LINE("('Time = ',F6.3,'s. Admictance = ',F9.2,'+j',F9.2,' removed from Bus ',A9)",
                      {TDS_TIME, e.V1, e.V2, bus});
      break;
    default:
      MSG_FORMAT_LINE("('Time = ',F6.3,'s. Reactance = ',F8.4,'+j',F8.4,' removed from Bus ',A9)",
                      {TDS_TIME, e.V1, e.V2, bus});
      break;
  }
  changed = true;
}

void apply_open_bus(bool& changed) {
  const EVENT_REC& e = *EVENT_CURRENT;
  const int i = BUS_FIND_INDEX(e.B1);
  if (i < 1) return;
  // Each branch at the bus is opened at both ends, not just at this one. An entry index of 0 ends
  // the chain.
  for (int a = NET_BUS_FIRST_ENTRY(i); a != 0; a = NET_ENTRY_NEXT(a)) {
    const int k = NET_ENTRY_BRANCH(a);
    if (k < 1 || k > BRANCH_COUNT) continue;
    const BRANCH_REC& r = BRANCH[k];
    int status = 0;
    EVENT_BRANCH_SWITCH(BRANCH_OP_OPEN, r.FROMBUS, r.TOBUS, r.CKT, 0.0, 0.0, 0.0, status);
    // A branch that was already open returns status 2 and gets no result line.
    if (status == 0) {
      MSG_FORMAT_LINE("('Time = ',F6.3,'s. Branch ',A9,' -',A9,' # ',A2,' disconnected.')",
                      {TDS_TIME, EXTNUM_TO_TEXT(r.FROMBUS), EXTNUM_TO_TEXT(r.TOBUS), r.CKT});
    }
    changed = true;
  }
}

void describe(int type) {
  EVENT_FIELD_DESC_REC d;
  d.bus1_list = 1;
  d.bus2_list = 5;
  d.use_time = true;
  d.use_mode = false;
  d.label_v1 = d.label_v2 = d.label_v3 = d.label_bus1 = d.label_bus2 = d.label_mode = " ";
  // Types 3 to 6 add or remove a bus admittance or impedance. EVENT_NETWORK_TYPE makes the same
  // test, and the two must agree.
  const bool bus_type = (type >= 3 && type <= 6) || type == EVENT_TYPE_OPEN_BUS;
  d.use_bus1 = true;
  d.use_bus2 = !bus_type;
  d.label_bus1 = bus_type ? "Bus " : "Bus 1";
  if (!bus_type) d.label_bus2 = "Bus 2                # Circ";
  switch (type) {
    case EVENT_TYPE_SET_Z:
      d.use_v1 = d.use_v2 = true;
      d.label_v1 = "New R (pu)";
      d.label_v2 = "New X (pu)";
      break;
    case EVENT_TYPE_ADD_Z:
      d.use_v1 = d.use_v2 = true;
      d.label_v1 = "Added R (pu)";
      d.label_v2 = "Added X (pu)";
      break;
    case EVENT_TYPE_ADD_BUS_Y:
    case EVENT_TYPE_REMOVE_BUS_Y:
      d.use_v1 = d.use_v2 = true;
      d.label_v1 = "G (pu)";
      d.label_v2 = "B (pu)";
      break;
    case EVENT_TYPE_ADD_BUS_Z:
    case EVENT_TYPE_REMOVE_BUS_Z:
      d.use_v1 = d.use_v2 = true;
      d.label_v1 = "R (pu)";
      d.label_v2 = "X (pu)";
      break;
    case EVENT_TYPE_LINE_FAULT:
      d.use_v1 = d.use_v2 = d.use_v3 = true;
      d.label_v1 = "R (pu) ";
      d.label_v2 = "X (pu) ";
      d.label_v3 = "Distance";
      break;
    case EVENT_TYPE_CLEAR_LINE_FAULT:
      d.label_v3 = "Distance";
      break;
    default:
      break;
  }
  EVENT_FIELD_DESC = d;
}

}  // namespace

// Entry point for the network event types, working on the event that EVENT_CURRENT points to, so
// that pointer must be set first. Validation comes before apply because it resolves bus references
// and lifts small impedances in the event itself.
void EVENT_NETWORK_TYPE(int type, int mode, int& status, bool& changed) {
  EVENT_REC& e = *EVENT_CURRENT;
  const bool bus_type = (type >= 3 && type <= 6) || type == EVENT_TYPE_OPEN_BUS;
  switch (mode) {
    case EVENT_MODE_VALIDATE:
      if (bus_type) {
        if (!BUS_RESOLVE_REF(e.B1, e.B1NAME.view())) {
          MSG_WRITE_BUS_NOT_FOUND(type == EVENT_TYPE_OPEN_BUS ? "Event   " : "Evento  ", e.B1, e.B1NAME.view(), 2);
          status = EVENT_INVALID;
        } else if (type == EVENT_TYPE_ADD_BUS_Z || type == EVENT_TYPE_REMOVE_BUS_Z) {
          lift_small_impedance(e);
        }
      } else {
        validate_branch_type(type, status);
      }
      break;
    case EVENT_MODE_APPLY:
      if (type == EVENT_TYPE_OPEN_BUS) {
        apply_open_bus(changed);
      } else if (bus_type) {
        apply_bus_type(type, changed);
      } else {
        // If either bus cannot be found, the event is passed over with no message and with status
        // and changed untouched.
        if (BUS_FIND_INDEX(e.B1) < 1 || BUS_FIND_INDEX(e.B2) < 1) return;
        const BranchType bt = branch_type(type);
        EVENT_BRANCH_SWITCH(bt.op, e.B1, e.B2, e.CRCID, e.V1, e.V2, e.V3, status);
        if (status == 0) branch_line(bt.head, bt.tail, e);
        // Set whatever the status, whereas TDS_NET_CHANGED_FLAG needs a successful operation.
        changed = true;
      }
      break;
    case EVENT_MODE_DESCRIBE:
      describe(type);
      break;
    case EVENT_MODE_NAME: {
      // Indexed directly by type, with an empty entry 0 so that type 1 finds its own text. The
      // table ends at 14, which is why the bus-opening type is handled separately.
      static constexpr std::string_view kNames[] = {"",
                                                     " 1 Set Line Longitudinal Impedance",
                                                     " 2 Add to Line Longitudinal Impedance",
                                                     " 3 Add Admitance to Bus",
                                                     " 4 Add Impedance to Bus",
                                                     " 5 Remove Admitance from Bus",
                                                     " 6 Remove Impedance from Bus",
                                                     " 7 Open Branch Breakers",
                                                     " 8 Close Branch Breakers",
                                                     " 9 Open From Breaker/Close To Breaker",
                                                     "10 Open To Breaker/Close From Breaker",
                                                     "11 Close Series Capacitor Gap",
                                                     "12 Open Series Capacitor Gap",
                                                     "13 Apply Fault at the Middle of LT",
                                                     "14 Remove Fault at the Middle of LT"};
      EVENT_TEXT = type == EVENT_TYPE_OPEN_BUS ? std::string_view("22 Open Bus Breakers") : kNames[type];
      break;
    }
    case EVENT_MODE_SECOND_BUS: {
      // Bus events have no second bus, so they get an empty text, as does a bus that is not found.
      const int j = bus_type ? 0 : BUS_FIND_INDEX(e.B2);
      EVENT_TEXT = j > 0 ? BUS_GET_NAME(j).view() : std::string_view();
      break;
    }
    default:
      break;
  }
}

}  // namespace kelvora
