// Work arrays of the optimal power flow and the set-up of one run: which
// generator outputs and taps become controls, the slacks and multipliers of
// every bounded quantity, the start point and the scalar state.

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/params.h"
#include "core/status.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "steady/dclink.h"
#include "steady/opf.h"

namespace kelvora {

OpfArrays OPF;
bool OPF_ALLOCATED = false;

std::int32_t OPF_PG_CONTROL_COUNT = 0;
std::int32_t OPF_CONTROL_COUNT = 0;
std::int32_t OPF_INEQ_COUNT = 0;

double OPF_BARRIER = 0.0, OPF_BARRIER_MIN = 0.0, OPF_BARRIER_MAX = 0.0;
double OPF_ZERO_TOL = 0.0, OPF_BOUND_MARGIN = 0.0, OPF_STEP_FACTOR = 0.0, OPF_CENTERING = 0.0;
double OPF_PF_TOLERANCE = 0.0;
double OPF_ALPHA_P = 0.0, OPF_ALPHA_D = 0.0, OPF_GLB_MISMATCH = 0.0, OPF_PF_MISMATCH = 0.0, OPF_COST = 0.0,
       OPF_GAP = 0.0;
std::int32_t OPF_ITERATION = 0;
std::int32_t OPF_PF_MISMATCH_BUS = 0;
bool OPF_PF_MISMATCH_REACTIVE = false;
double OPF_COMPLEMENTARITY = 0.0;
double OPF_DUAL_MISMATCH = 0.0;
FText<2> OPF_MISMATCH_CODE;

namespace {

constexpr double kPi = 3.141592653589793;

template <class T>
bool sized(Table<T>& t, int n) {
  return t.allocate(n < 0 ? 0 : n);
}

void release_all() {
  OpfArrays& a = OPF;
  a.LB.release();
  a.BT.release();
  for (auto* t : {&a.SL, &a.SU, &a.LL, &a.LU, &a.XLL, &a.XLU, &a.LHP, &a.LHQ, &a.XLB, &a.BLB, &a.HH, &a.LB1, &a.LB2,
                  &a.LB3, &a.LB4, &a.RU1, &a.RU2, &a.RU3, &a.RU4, &a.RS1, &a.RS2, &a.RS3, &a.RS4, &a.X1, &a.X2, &a.X3,
                  &a.X4, &a.RR1, &a.RR2, &a.RR3, &a.RR4}) {
    t->release();
  }
  a.HB.release();
  a.LOOSEVAR.release();
  for (auto* t : {&a.POINTLB, &a.COLLB, &a.POINTHB, &a.COLHB, &a.PERM, &a.INVP, &a.XADJ, &a.ADJNCY, &a.ADJLEN,
                  &a.NEXTUP, &a.ORDERED_PTR, &a.ORDERED_COL}) {
    t->release();
  }
  a.KKT = numerics::Block4Lu{};
  OPF_KKT_PIVOTED_RELEASE();
  a.ORDERED = false;
  a.ORDERED_ONCE = false;
  OPF_ALLOCATED = false;
}

// The generation quantity of a bus qualifies as a control.
bool gen_range_ok(int i, double hi, double lo) {
  return i >= 1 && OPF_BUS_TAKES_PART(i) && BUS_IS_PV_OR_SWING(i) && std::fabs(hi - lo) > 2.0 * OPF_BOUND_MARGIN;
}
bool p_control_ok(int i) { return i >= 1 && i <= BUS_COUNT() && gen_range_ok(i, GEN[i].PMAX, GEN[i].PMIN); }
bool q_control_ok(int i) { return gen_range_ok(i, GEN[i].QMAX, GEN[i].QMIN); }
// Under the reactive objectives the swing buses' active generation is a
// control without a price: with every active output fixed, the losses that
// the voltages change could not be supplied and the balance has no solution.
bool swing_p_control(int i) { return BUS[i].TB == 3 && p_control_ok(i); }
bool tap_control_ok(int r) { return BRANCH[r].TIPO == BRANCH_CTL_TAP && BRANCH[r].CTLBUSIDX > 0; }

// The value and limits of control k.
double* control_value(const OPF_LB_REC& r, double& lo, double& hi) {
  switch (r.KIND) {
    case OPF_CTRL_PG:
      lo = GEN[r.ELEM].PMIN;
      hi = GEN[r.ELEM].PMAX;
      return &GEN[r.ELEM].PG;
    case OPF_CTRL_QG:
      lo = GEN[r.ELEM].QMIN;
      hi = GEN[r.ELEM].QMAX;
      return &GEN[r.ELEM].QG;
    case OPF_CTRL_TAP:
      lo = BRANCH[r.ELEM].TAPMIN;
      hi = BRANCH[r.ELEM].TAPMAX;
      return &BRANCH[r.ELEM].TAP;
    default:
      return nullptr;
  }
}

// Slacks of a bounded value; a value on or beyond a limit starts a margin
// inside it.
void place(double& x, double lo, double hi, double m, double& sl, double& su) {
  sl = x - lo;
  if (sl <= 0.0) {
    sl = m;
    x = lo + m;
  }
  su = hi - x;
  if (su <= 0.0) {
    su = m;
    x = hi - m;
    sl = x - lo;
  }
}

}  // namespace

void OPF_FREE_ALL(int& status) {
  release_all();
  status = status::OK;
}

void OPF_ALLOC_ALL(int& status, int nb, int nbr, int nc, int np, int nt) {
  (void)np;
  OPF_FREE_ALL(status);
  if (status != 0) return;
  OpfArrays& a = OPF;
  const int ni = nc + 2 * nb;
  const int couplings = nc + nt;  // one per generation control, two per tap
  // A block per bus, two per branch and two per DC pole (its converter
  // buses' balances move with both voltages).
  const int poles = std::max(DCPOLE_COUNT(), 0);
  const int blocks = nb + 2 * nbr + 2 * poles;
  bool ok = a.LB.allocate(nc < 0 ? 0 : nc) && a.BT.allocate(nbr < 0 ? 0 : nbr);
  for (auto* t : {&a.SL, &a.SU, &a.LL, &a.LU, &a.XLL, &a.XLU}) ok = ok && sized(*t, ni);
  ok = ok && sized(a.LOOSEVAR, ni);
  for (auto* t : {&a.LHP, &a.LHQ, &a.RU1, &a.RU2, &a.RU3, &a.RU4, &a.RS1, &a.RS2, &a.RS3, &a.RS4, &a.X1, &a.X2, &a.X3,
                  &a.X4, &a.RR1, &a.RR2, &a.RR3, &a.RR4}) {
    ok = ok && sized(*t, nb);
  }
  for (auto* t : {&a.XLB, &a.BLB, &a.HH}) ok = ok && sized(*t, nc);
  ok = ok && sized(a.POINTLB, nc + 1) && sized(a.COLLB, couplings);
  for (auto* t : {&a.LB1, &a.LB2, &a.LB3, &a.LB4}) ok = ok && sized(*t, couplings);
  ok = ok && sized(a.POINTHB, nb + 1) && sized(a.COLHB, blocks);
  ok = ok && blocks <= std::numeric_limits<int>::max() / 16 && sized(a.HB, 16 * blocks);
  ok = ok && sized(a.PERM, nb) && sized(a.INVP, nb) && sized(a.XADJ, nb + 1) && sized(a.ADJNCY, blocks + 1) &&
       sized(a.ADJLEN, nb) && sized(a.NEXTUP, nb) && sized(a.ORDERED_PTR, nb + 1) && sized(a.ORDERED_COL, blocks);
  if (!ok) {
    status = status::ALLOC_FAILED;
    return;
  }
  OPF_ALLOCATED = true;
}

void OPF_INITIALISE(int& status) {
  status = status::OK;
  OPF_BARRIER = 5.0;
  OPF_BARRIER_MIN = 1e-12;
  OPF_BARRIER_MAX = 10.0;
  OPF_ZERO_TOL = 1e-12;
  OPF_BOUND_MARGIN = 0.01;
  OPF_STEP_FACTOR = 0.9995;
  OPF_CENTERING = 1.0;
  OPF_PF_TOLERANCE = PRM_MISMATCH_TOL;
  OPF_ALPHA_P = OPF_ALPHA_D = OPF_GLB_MISMATCH = OPF_PF_MISMATCH = OPF_COST = 0.0;
  OPF_GAP = 0.0;
  OPF_COMPLEMENTARITY = 0.0;
  OPF_DUAL_MISMATCH = 0.0;
  OPF_ITERATION = 0;
  OPF_PF_MISMATCH_BUS = 0;
  OPF_PF_MISMATCH_REACTIVE = false;
  OPF_MISMATCH_CODE = "  ";

  const int nb = BUS_COUNT();
  const int nbr = BRANCH_COUNT;
  const int type = OPF_OBJECTIVE_TYPE;
  const bool p_type = type == OPF_TYPE_SWINGDISP || type == OPF_TYPE_MWDISP;
  const bool taps = !IS_TRUE(OPF_BLOCK_TAPS);
  const int entries = std::min(OPF_OBJECTIVE_COUNT, OBFNC.capacity());
  int np = 0, nq = 0, nt = 0;
  if (p_type) {
    for (int j = 1; j <= entries; ++j) np += p_control_ok(BUS_FIND_INDEX_ALT(OBFNC[j].BUS)) ? 1 : 0;
  } else {
    for (int i = 1; i <= nb; ++i) np += swing_p_control(i) ? 1 : 0;
  }
  for (int i = 1; i <= nb; ++i) nq += q_control_ok(i) ? 1 : 0;
  if (taps) {
    for (int r = 1; r <= nbr; ++r) nt += tap_control_ok(r) ? 1 : 0;
  }
  const int nc = np + nq + nt;
  OPF_PG_CONTROL_COUNT = np;
  OPF_CONTROL_COUNT = nc;
  OPF_ALLOC_ALL(status, nb, nbr, nc, np, nt);
  if (status != 0) return;

  // Rows: active generations of the objective entries (under the reactive
  // objectives those of the swing buses), the reactive generations (priced
  // under MVARDISP), then the taps. Every type has the
  // reactive rows: the count includes them, and without them a MVARALLOC run
  // would have no controls to allocate reactive power with.
  int k = 0;
  if (p_type) {
    for (int j = 1; j <= entries; ++j) {
      const int b = BUS_FIND_INDEX_ALT(OBFNC[j].BUS);
      if (p_control_ok(b)) OPF.LB[++k] = OPF_LB_REC{OPF_CTRL_PG, b, j};
    }
  } else {
    for (int b = 1; b <= nb; ++b) {
      if (swing_p_control(b)) OPF.LB[++k] = OPF_LB_REC{OPF_CTRL_PG, b, 0};
    }
  }
  // Under MVARDISP a bus's reactive control takes the last entry naming it,
  // found through one pass over the entries rather than one per bus.
  std::vector<int> q_entry;
  if (type == OPF_TYPE_MVARDISP) {
    q_entry.assign(static_cast<std::size_t>(nb) + 1, 0);
    for (int e = 1; e <= entries; ++e) {
      const int b = BUS_FIND_INDEX_ALT(OBFNC[e].BUS);
      if (b >= 1 && b <= nb) q_entry[static_cast<std::size_t>(b)] = e;
    }
  }
  for (int b = 1; b <= nb; ++b) {
    if (!q_control_ok(b)) continue;
    const int j = q_entry.empty() ? 0 : q_entry[static_cast<std::size_t>(b)];
    OPF.LB[++k] = OPF_LB_REC{OPF_CTRL_QG, b, j};
  }
  if (taps) {
    for (int r = 1; r <= nbr; ++r) {
      if (tap_control_ok(r)) OPF.LB[++k] = OPF_LB_REC{OPF_CTRL_TAP, r, 0};
    }
  }

  // A unit whose reactive range is too narrow for a control (or whose bus
  // holds no voltage) keeps its output through the run, but only within its
  // limits: a power flow without reactive limits can leave it far outside
  // them, the output taken from a solution can miss a range of zero by the
  // solution's mismatch, and an optimum that held it there would be no
  // operating point the units can give (their outputs are put back within
  // limits when the run ends).
  for (int b = 1; b <= nb; ++b) {
    if (!OPF_BUS_TAKES_PART(b) || GEN[b].LIST <= 0 || q_control_ok(b)) continue;
    GEN_REC& g = GEN[b];
    if (g.QMIN <= g.QMAX) g.QG = std::clamp(g.QG, g.QMIN, g.QMAX);
  }

  const double m = OPF_BOUND_MARGIN;
  const bool center = IS_TRUE(OPF_CENTER_VARIABLES);
  for (int c = 1; c <= nc; ++c) {
    OPF.LOOSEVAR[c] = L_FALSE;
    double lo = 0.0, hi = 0.0;
    double* x = control_value(OPF.LB[c], lo, hi);
    if (x == nullptr) continue;
    if (center) *x = lo + 0.5 * (hi - lo);
    place(*x, lo, hi, m, OPF.SL[c], OPF.SU[c]);
  }
  for (int b = 1; b <= nb; ++b) {
    OPF.LHP[b] = 1.0;
    OPF.LHQ[b] = 1.0;
    BusRecord& bus = BUS[b];
    // A bus that takes no part keeps its values: only its slacks are set,
    // from copies.
    const bool part = OPF_BUS_TAKES_PART(b);
    double kept_angle = bus.UA, kept_volt = bus.UM;
    double& angle = part ? bus.UA : kept_angle;
    double& volt = part ? bus.UM : kept_volt;
    if (center) angle = 0.0;
    const int ea = OPF_ANGLE_ENTRY(b);
    place(angle, -kPi, kPi, m, OPF.SL[ea], OPF.SU[ea]);
    if (center) {
      volt = 1.0;
      if (volt > bus.VMAX || !(volt > bus.VMIN)) volt = bus.VMIN + 0.5 * (bus.VMAX - bus.VMIN);
    }
    const int ev = OPF_VOLT_ENTRY(b);
    place(volt, bus.VMIN, bus.VMAX, m, OPF.SL[ev], OPF.SU[ev]);
  }
  OPF_INEQ_COUNT = nc + 2 * nb;
  BUS_UPDATE_VSQUARED();
  LOAD_EVAL_ALL_BUSES();

  const double mu = OPF_BARRIER;
  OPF_GAP = 0.0;
  for (int e = 1; e <= OPF_INEQ_COUNT; ++e) {
    if (IS_TRUE(OPF.LOOSEVAR[e])) {
      OPF.SL[e] = OPF.SU[e] = OPF.LL[e] = OPF.LU[e] = 0.0;
      continue;
    }
    OPF.LL[e] = std::max(mu / OPF.SL[e], OPF_ZERO_TOL);
    OPF.LU[e] = -mu / OPF.SU[e];
    if (std::fabs(OPF.LU[e]) < OPF_ZERO_TOL) OPF.LU[e] = -OPF_ZERO_TOL;
    OPF_GAP += OPF.SL[e] * OPF.LL[e] - OPF.SU[e] * OPF.LU[e];
  }
}

}  // namespace kelvora
