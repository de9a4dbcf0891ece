// The sensitivity run: one power-flow Jacobian at the present operating
// point, factorised once; per control one right-hand side and one solve
// with the kept factors; per (control, function) pair the linear response
// from the few branch terms of the function's element.
//
// The solution holds per bus the angle change (X1, rad) and the relative
// voltage change (X2 = dV/V); a positive right-hand side is power injected
// into the bus.

#include <cmath>
#include <string>

#include "core/messages.h"
#include "core/params.h"
#include "core/status.h"
#include "network/case_base.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/bus/eq_codes.h"
#include "network/generator/gen.h"
#include "network/topology/island.h"
#include "network/load/load.h"
#include "network/topology/netadj.h"
#include "network/bus/rmtctrl.h"
#include "network/shunt/shunt.h"
#include "network/branch/tapctrl.h"
#include "steady/dclink.h"
#include "steady/pf_newton.h"
#include "steady/sens.h"

namespace kelvora {

namespace {

constexpr double kTiny = 1e-7;

int code(int i) { return BUS[i].TIPO; }

// Rows of a bus that a right-hand side term reaches.
bool both_rows(int c) {
  return c == eq::LOAD || c == eq::TAP_HELD || c == eq::REMOTE_HELD || c == eq::PV_LIMIT || c == eq::SHUNTS_HELD;
}
bool active_row(int c) { return c == eq::PV || c == eq::REMOTE_PV || c == eq::SHUNT_HELD || c == eq::SHUNT_REMOTE; }
// Angle is an unknown of the solution.
bool angle_free(int c) {
  switch (c) {
    case eq::LOAD: case eq::PV: case eq::TAP_HELD: case eq::REMOTE_PV: case eq::REMOTE_HELD: case eq::SWING_LIMIT:
    case eq::PV_LIMIT: case eq::SHUNT_HELD: case eq::SHUNT_REMOTE: case eq::SHUNTS_HELD:
      return true;
    default: return false;
  }
}
// Voltage is an unknown of the solution (the buses whose voltage responses
// are taken). A swing at its reactive limit has a free voltage too, so its
// X2 counts wherever a voltage change enters a response.
bool volt_free(int c) {
  return c == eq::LOAD || c == eq::REMOTE_PV || c == eq::SWING_LIMIT || c == eq::AREA_SWING_LIMIT ||
         c == eq::PV_LIMIT || c == eq::SHUNT_REMOTE;
}

double x1_of(int i) { return angle_free(code(i)) ? PFJ.X1[i] : 0.0; }
double x2_of(int i) { return volt_free(code(i)) ? PFJ.X2[i] : 0.0; }

double floor_tiny(double v) { return std::fabs(v) < kTiny ? kTiny : v; }

void add_by_rows(int m, double p, double q) {
  if (!bus_in_use(m)) return;
  const int c = code(m);
  if (both_rows(c)) {
    PFJ_RHS_ADD(m, p, q);
  } else if (active_row(c)) {
    PFJ_RHS_ADD(m, p, 0.0);
  } else if (c == eq::SWING_LIMIT) {
    PFJ_RHS_ADD(m, 0.0, q);
  }
}

bool closed(int b) { return b >= 1 && b <= BRANCH_COUNT && branch_ends_closed(BRANCH[b]); }
int from_of(int b) { return BRANCH[b].FROMIDX; }
int to_of(int b) { return BRANCH[b].TOIDX; }
bool ends_ok(int b) { return bus_in_use(from_of(b)) && bus_in_use(to_of(b)); }

double load_dp(int m) { return m <= LOAD.capacity() ? LOAD_DPDV(m) : 0.0; }
double load_dq(int m) { return m <= LOAD.capacity() ? LOAD_DQDV(m) : 0.0; }

// End flows leaving branch b at its from end (pft, qft) and at its to end.
void end_flows(int b, double& pft, double& qft, double& ptf, double& qtf) {
  const BRANCH_REC& r = BRANCH[b];
  const BRANCHF_REC& f = BRANCHF[b];
  const double a = r.TAP;
  const double vf2 = BUS[from_of(b)].U2, vt2 = BUS[to_of(b)].U2;
  pft = (r.G * a * a + r.GFROM) * vf2 - f.PFROM;
  qft = -(r.B * a * a + r.BFROM) * vf2 + f.QFROM;
  ptf = (r.G + r.GTO) * vt2 - f.PTO;
  qtf = -(r.B + r.BTO) * vt2 + f.QTO;
}

void rhs_voltage(int k, double d) {
  const BusRecord& bk = BUS[k];
  const double v = floor_tiny(bk.UM);
  add_by_rows(k, -(load_dp(k) + bk.PCALC + bk.GZ * v * v) * d / v, -(load_dq(k) + bk.QCALC - bk.BZ * v * v) * d / v);
  for (int e = NET_BUS_FIRST_ENTRY(k); e != 0; e = NET_ENTRY_NEXT(e)) {
    const int b = NET_ENTRY_BRANCH(e);
    if (!closed(b) || !ends_ok(b)) continue;
    const BRANCHF_REC& f = BRANCHF[b];
    if (from_of(b) == k) {
      add_by_rows(to_of(b), f.PTO * d / v, -f.QTO * d / v);
    } else {
      add_by_rows(from_of(b), f.PFROM * d / v, -f.QFROM * d / v);
    }
  }
}

void rhs_tap(int b, double d) {
  double x = (b >= 1 && b <= BRANCH_COUNT) ? 1.0 / BRANCH[b].TAP : 0.0;
  x = floor_tiny(x);
  const double da = -d / (x * (x + d));
  if (!closed(b) || !ends_ok(b)) return;
  const BRANCH_REC& r = BRANCH[b];
  const BRANCHF_REC& f = BRANCHF[b];
  const double a = r.TAP;
  const double vf2 = BUS[from_of(b)].U2;
  add_by_rows(from_of(b), (f.PFROM / a - 2.0 * r.G * a * vf2) * da, (2.0 * r.B * a * vf2 - f.QFROM / a) * da);
  add_by_rows(to_of(b), (f.PTO / a) * da, -(f.QTO / a) * da);
}

void rhs_branch_open(int b) {
  if (!closed(b) || !ends_ok(b)) return;
  double pft = 0.0, qft = 0.0, ptf = 0.0, qtf = 0.0;
  end_flows(b, pft, qft, ptf, qtf);
  add_by_rows(from_of(b), pft, qft);
  add_by_rows(to_of(b), ptf, qtf);
}

// Linear change of the active flow leaving branch b at its from end (d > 0)
// or at its to end, end shunt conductances included.
double flow_response(int b, double d) {
  if (!closed(b) || !ends_ok(b)) return 0.0;
  const BRANCH_REC& r = BRANCH[b];
  const BRANCHF_REC& f = BRANCHF[b];
  const int fb = from_of(b), tb = to_of(b);
  const double a = r.TAP;
  if (d > 0.0) {
    return -f.QFROM * x1_of(fb) + (2.0 * (r.G * a * a + r.GFROM) * BUS[fb].U2 - f.PFROM) * x2_of(fb) +
           f.QFROM * x1_of(tb) - f.PFROM * x2_of(tb);
  }
  return f.QTO * x1_of(fb) - f.PTO * x2_of(fb) - f.QTO * x1_of(tb) + (2.0 * (r.G + r.GTO) * BUS[tb].U2 - f.PTO) * x2_of(tb);
}

// Linear change of the reactive generation of bus k: the change of its
// calculated injection and of its load. The injection of the control itself
// at k (a shunt at k, the end flow of an opened branch at k) is part of the
// calculated injection but not of the solution: it is taken off here.
double qg_response(int k, int i) {
  const BusRecord& bk = BUS[k];
  const double v2 = bk.U2;
  double r = (bk.PCALC - bk.GZ * v2) * x1_of(k) + (load_dq(k) + bk.QCALC - bk.BZ * v2) * x2_of(k);
  for (int e = NET_BUS_FIRST_ENTRY(k); e != 0; e = NET_ENTRY_NEXT(e)) {
    const int b = NET_ENTRY_BRANCH(e);
    if (!closed(b) || !ends_ok(b)) continue;
    const BRANCHF_REC& f = BRANCHF[b];
    if (from_of(b) == k) {
      r += f.PFROM * x1_of(to_of(b)) + f.QFROM * x2_of(to_of(b));
    } else {
      r += f.PTO * x1_of(from_of(b)) + f.QTO * x2_of(from_of(b));
    }
  }
  const SENS_CNTRL_REC& c = SENS_CNTRL[i];
  if (c.KIND == SENS_CTRL_SHUNT && c.ELEM == k) {
    r -= v2 * c.DELTA / SYSTEM_MVA_BASE;
  } else if (c.KIND == SENS_CTRL_OPEN && closed(c.ELEM) && ends_ok(c.ELEM)) {
    double pft = 0.0, qft = 0.0, ptf = 0.0, qtf = 0.0;
    end_flows(c.ELEM, pft, qft, ptf, qtf);
    if (from_of(c.ELEM) == k) r -= qft;
    if (to_of(c.ELEM) == k) r -= qtf;
  }
  return r;
}

void outage_compensate(int i) {
  const SENS_CNTRL_REC& c = SENS_CNTRL[i];
  const int b = c.ELEM;
  if (!closed(b) || !ends_ok(b)) return;
  double pft = 0.0, qft = 0.0, ptf = 0.0, qtf = 0.0;
  end_flows(b, pft, qft, ptf, qtf);
  const double d0 = c.DIR > 0.0 ? pft : ptf;
  const double f = flow_response(b, c.DIR);
  if (std::fabs(d0 - f) > kTiny) SENS_RESPONSE += f * SENS_RESPONSE / (d0 - f);
}

int reference_bus_of_branch(int b) { return (b >= 1 && b <= BRANCH_COUNT) ? BUS_FIND_INDEX(BRANCH_GET_FROM_BUSNO(b)) : 0; }

void report_of_type(int& status) {
  switch (SENS_TYPE) {
    case 1: SENS_DPF_DPG(status); break;
    case 2: SENS_DV_DPL(status); break;
    case 3: SENS_DV_DV(status); break;
    case 4: SENS_DPF_DPF(status); break;
    case 5: SENS_DV_DQSH(status); break;
    case 6: SENS_DV_DTAP(status); break;
    case 7: SENS_DQG_DQSH(status); break;
    case 8: SENS_DQG_DPF(status); break;
    default: break;
  }
}

void release_lists(int& status) {
  SENS_CNTRL.release();
  SENS_FUN.release();
  std::vector<double>().swap(SENS_MATRIX);
  (void)status;
}

}  // namespace

void SENS_RHS_BUILD(int i) {
  PFJ_RHS_CLEAR();
  PFJ_SOLUTION_CLEAR();
  const SENS_CNTRL_REC& c = SENS_CNTRL[i];
  const int k = c.ELEM;
  const double s = SYSTEM_MVA_BASE;
  switch (c.KIND) {
    case SENS_CTRL_GEN: PFJ_RHS_SET(k, c.DELTA / s, 0.0); break;
    case SENS_CTRL_LOAD: PFJ_RHS_SET(k, -c.DELTA / s, 0.0); break;
    case SENS_CTRL_SHUNT: {
      const double v = floor_tiny(BUS[k].UM);
      PFJ_RHS_SET(k, 0.0, v * v * c.DELTA / s);
      break;
    }
    case SENS_CTRL_VOLT: rhs_voltage(k, c.DELTA); break;
    case SENS_CTRL_TAP: rhs_tap(k, c.DELTA); break;
    case SENS_CTRL_OPEN: rhs_branch_open(k); break;
    default: break;
  }
}

bool SENS_PAIR_APPLIES(int i, int j) {
  const SENS_CNTRL_REC& c = SENS_CNTRL[i];
  const SENS_FUN_REC& f = SENS_FUN[j];
  if (c.KIND != SENS_CTRL_KIND_OF_TYPE(SENS_TYPE) || f.KIND != SENS_FUN_KIND_OF_TYPE(SENS_TYPE)) return false;
  const bool ctrl_branch = c.KIND == SENS_CTRL_OPEN || c.KIND == SENS_CTRL_TAP;
  const bool fun_branch = f.KIND == SENS_FUN_FLOW;
  if (c.KIND == SENS_CTRL_OPEN && fun_branch && c.ELEM == f.ELEM) return false;
  const int rc = ctrl_branch ? reference_bus_of_branch(c.ELEM) : c.ELEM;
  const int rf = fun_branch ? reference_bus_of_branch(f.ELEM) : f.ELEM;
  if (!bus_in_use(rc) || !bus_in_use(rf)) return false;
  return BUS_GET_ISLAND_CODE(rc) == BUS_GET_ISLAND_CODE(rf);
}

void SENS_RESPONSE_STORE(int i, int j) {
  const SENS_FUN_REC& f = SENS_FUN[j];
  switch (f.KIND) {
    case SENS_FUN_FLOW:
      SENS_RESPONSE += flow_response(f.ELEM, f.DIR);
      if (SENS_CNTRL[i].KIND == SENS_CTRL_OPEN) outage_compensate(i);
      break;
    case SENS_FUN_VOLT:
      // dV = V * (dV/V).
      if (volt_free(code(f.ELEM))) SENS_RESPONSE += BUS[f.ELEM].UM * PFJ.X2[f.ELEM];
      break;
    case SENS_FUN_QGEN:
      SENS_RESPONSE = -(SENS_RESPONSE - qg_response(f.ELEM, i));
      break;
    default:
      break;
  }
  SENS_M(i, j) = SENS_RESPONSE;
}

namespace {

// A generator the solution left on a reactive limit (its output at the
// limit, the voltage it controls off its set point on that limit's side,
// as the power flow's limit step leaves it) stays there. Codes chosen
// afresh would have it hold its voltage again, and every response would
// belong to another operating point than the case's (IEEE 30 as published:
// load-to-voltage responses of the wrong sign). The output and the voltage
// are read, not the codes, which a solution that started at such a point
// leaves as they were chosen.
void keep_reactive_limits() {
  constexpr double kMargin = 1e-4;  // pu, the limit step's own margin
  for (int i = 1; i <= BUS.count(); ++i) {
    const int c = BUS[i].TIPO;
    if (c != eq::PV && c != eq::SWING && c != eq::AREA_SWING && c != eq::REMOTE_PV && c != eq::SWING_REMOTE &&
        c != eq::AREA_SWING_REMOTE) {
      continue;
    }
    // A unit whose own bus other units hold remotely would take a code the
    // run's row sets do not know: it is left as before.
    if (BUS[i].RMTGEN != 0 && RMTGEN_ANY_ACTIVE(i)) continue;
    const int r = BUS[i].REGBUS;
    if (!bus_in_use(r)) continue;
    const GEN_REC& g = GEN[i];
    const double vr = BUS[r].UM, vs = BUS[r].VSPEC;
    const bool upper = g.QG >= g.QMAX - kMargin && vr < vs - kMargin;
    const bool lower = g.QG <= g.QMIN + kMargin && vr > vs + kMargin;
    if (upper || lower) GEN_QLIMIT_ENGAGE(i);
  }
}

void run(int& status, bool keep_tables) {
  status = status::OK;
  // The factorisation the run parameters choose (see PF_SOLVER_OPTION).
  const LOGICAL solver_kind = PF_SOLVER_OPTION();
  PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, status, solver_kind);
  if (status != 0) return;
  SENS_CNTRL_BUILD(status);
  if (status != 0) return;
  SENS_FUN_BUILD(status);
  if (status != 0) return;
  SENS_MATRIX_ALLOC(status);
  if (status != 0) return;

  // The set-up of the run (equation codes, narrow-range generators moved to
  // a limit, engaged taps, the DC-link solution and the flows) stays in the
  // case after it.
  BUS_INIT_EQ_CODES(status, L_FALSE, 0);
  if (MSG_IS_SEVERE(status)) return;
  keep_reactive_limits();
  // A bus alone in its island (reached only through a DC link that is not
  // solved) would leave an empty row: it takes no part, like a bus switched
  // off, and responds to nothing.
  NET_LONE_BUSES_TAKE_NO_PART();
  if (!IS_TRUE(PF_SETTINGS[PF_SET_WORKING].BLOCK_TAP)) OLTC_ENGAGE_ALL();
  HVDC_DC_NETWORK_SOLVE(0);
  BRANCH_FLOWS_COMPUTE(L_TRUE);
  int order = 0;
  PF_JACOBIAN_BUILD(order);
  int solver = 0, rows = 0, columns = 0;
  PFJ_FACTOR_ONLY(order, solver, rows, columns, 1, solver_kind);
  PF_SOLVE_STATUS_MSG(solver, rows, columns);
  if (solver != 0) {
    // Factors of a singular or incomplete system would give a table of
    // numbers that mean nothing (or of zeros): none is written.
    MSG_LINE("Error (Sensitivity): Jacobian could not be factorised; no sensitivities computed.");
    SENS_REPORT_CLOSE();
    int s = 0;
    release_lists(s);
    status = MSG_IS_SEVERE(solver) ? solver : SENS_FACTOR_FAILED;
    return;
  }

  for (int i = 1; i <= SENS_CNTRL_COUNT; ++i) {
    SENS_RHS_BUILD(i);
    int st = 0;
    PFJ_SOLVE_FACTORED(order, solver_kind, st);
    if (st != 0) {
      MSG_LINE("Error (Sensitivity): Corrupted LU factors.");
      continue;
    }
    for (int j = 1; j <= SENS_FUN_COUNT; ++j) {
      SENS_RESPONSE = 0.0;
      if (SENS_PAIR_APPLIES(i, j)) SENS_RESPONSE_STORE(i, j);
    }
  }

  if (SENS_CNTRL_COUNT != 0 && SENS_FUN_COUNT != 0) {
    int rs = 0;
    report_of_type(rs);
    if (rs != 0) status = rs;
  } else {
    SENS_REPORT_CLOSE();
  }
  if (MSG_IS_SEVERE(status)) return;
  int rel = 0;
  if (!keep_tables) release_lists(rel);
  if (status == 0) {
    int freed = 0;
    PFJ_FREE(freed, solver_kind);
    status = freed;
  }
}

}  // namespace

void SENS_RUN(int& status) { run(status, false); }
void SENS_RUN_KEEPING_TABLES(int& status) { run(status, true); }

}  // namespace kelvora
