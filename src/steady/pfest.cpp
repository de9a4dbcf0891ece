// Flat-start estimates: DC angles with the island surplus spread over the
// loads, then the initial voltages of the load buses.

#include "steady/pfest.h"

#include <cmath>

#include "core/status.h"
#include "network/case_base.h"
#include "numerics/netmatrix.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/generator/gen_groups.h"
#include "network/topology/island.h"
#include "network/load/load.h"
#include "network/shunt/shunt.h"
#include "steady/dclink.h"
#include "steady/dcpf.h"
#include "steady/pf_newton.h"
#include "steady/pfpart.h"

namespace kelvora {

namespace {

// Builds a starting point for a power-flow solution in two linear solves that borrow the TDS_NET
// matrix store. The first solves a DC network for bus angles, after balancing each island's
// injections through its loads, and then stores angles, flows and generator outputs. The second
// turns the net load of load buses into admittances and the held buses into current injections,
// and solves for the load-bus voltages. The order matters because those injections use the held
// buses' angles. Each solve allocates the store and frees it again before returning, and the
// second runs only if the first ended with status 0.
bool in_service(int i) { return IS_TRUE(BUS[i].STATUS); }
bool is_swing(int i) { return BUS[i].TB == 3; }

// Work-array entry of the island of bus i (entry 1: buses no swing reached).
int island_entry(int i, int m) {
  const int k = BUS[i].ISLAND / 3 + 1;
  return (k >= 1 && k <= m) ? k : 1;
}

// Both ends of a branch closed, with valid cached end buses (a branch from a
// bus to itself included: its callers take it apart).
bool branch_ends(const BRANCH_REC& r, int n, int& e, int& f) {
  e = r.FROMIDX;
  f = r.TOIDX;
  return branch_ends_closed(r) && e >= 1 && e <= n && f >= 1 && f <= n;
}

using dcpf_detail::stamp_coupling;

}  // namespace

// ============================================================ DC angle estimate

double DCEST_BRANCH_COEFF(LOGICAL voltage_dependent, int k, int e, int f, double& t) {
  const BRANCH_REC& r = BRANCH[k];
  t = 1.0;
  if (!IS_TRUE(voltage_dependent)) return -r.B;
  t = r.TAP != 0.0 ? r.TAP : 1.0;
  return -r.B * t * BUS[e].UM * BUS[f].UM;
}

void DCEST_BUILD_B_MATRIX(Table<double>& PR, Table<double>& PT, Table<double>& PP, Table<double>& PS, int m,
                          LOGICAL voltage_dependent, int mode, double loss_factor, int& status) {
  const int n = BUS_COUNT();
  const bool vdep = IS_TRUE(voltage_dependent);
  // Per-island sums of generation, positive load and net load terms.
  Table<double> PSG, PSL, PST;
  status = status::OK;
  if (!PSG.allocate(m) || !PSL.allocate(m) || !PST.allocate(m)) {
    status = status::ALLOC_FAILED;
    return;
  }
  // Both tables are accumulated or conditionally set below; an island without positive load keeps
  // PS = 0 and has nothing spread.
  for (int k = 1; k <= m; ++k) PS[k] = PT[k] = 0.0;

  // ---- bus rows
  for (int i = 1; i <= n; ++i) {
    if (!in_service(i)) {
      // The row of a bus out of service gets a diagonal of its own and a zero right-hand side, so
      // it stays solvable without any coupling.
      TDS_NET_SET_SHUNT(i, 1.0, 1.0);
      PR[i] = 0.0;
      continue;
    }
    const int k = island_entry(i, m);
    const double pc = LOAD[i].PC;
    const double gsh = vdep ? BUS[i].U2 * BUS[i].GS : BUS[i].GS;
    const double pnl = BUS_GET_P_SCHED(i) + pc + gsh - LOAD[i].PEQ;
    const double pg = GEN_GET_P(i);
    const double inj = pg - pnl;
    // Below mode 3, PT collects the surplus of generation over load, swing buses included. From
    // mode 3 on it collects a loss allowance instead, a fraction of the net load.
    PT[k] += mode >= 3 ? pnl * loss_factor : inj;
    PSG[k] += pg;
    PST[k] += pnl;
    // Only positive loads take a share of the correction, so negative ones must stay out of the
    // divisor as well.
    if (pc > 0.0) PSL[k] += pc;
    if (is_swing(i)) {
      TDS_NET_SET_SHUNT(i, 0.0, 1e-5);
      // A swing bus has no scheduled injection in the solve; it delivers whatever the rest of its
      // island leaves over. Its shift terms, end losses and load share are therefore kept out of
      // PR as well.
      PR[i] = 0.0;
    } else {
      TDS_NET_SET_SHUNT(i, 0.0, 0.0);
      PR[i] = inj;
    }
  }

  // ---- branch couplings, phase shifts and end-shunt losses
  int next = 1;
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    const BRANCH_REC& r = BRANCH[b];
    int e = 0, f = 0;
    if (!branch_ends(r, n, e, f)) continue;
    // A branch from a bus to itself couples nothing (its shift terms cancel)
    // and has no place off the diagonal: only its end-shunt losses count.
    const bool loop = e == f;
    if (!in_service(e)) {
      if (!loop) {
        TDS_NET_ADD_OFFDIAG(e, f, 0.0, 0.0, next);
        TDS_NET_ADD_OFFDIAG(f, e, 0.0, 0.0, next);
      }
      continue;
    }
    double t = 1.0;
    const double v = DCEST_BRANCH_COEFF(voltage_dependent, b, e, f, t);
    const bool se = is_swing(e), sf = is_swing(f);
    // The flow is v x (angle e - angle f + DEF). Its constant part moves to the right-hand side:
    // with v = 10 and DEF = 0.1, bus e loses 1.0 and bus f gains 1.0.
    if (r.DEF != 0.0) {
      if (!se) PR[e] -= v * r.DEF;
      if (!sf) PR[f] += v * r.DEF;
    }
    const double le = vdep ? BUS[e].U2 * r.GFROM : r.GFROM;
    const double lf = vdep ? BUS[f].U2 * r.GTO : r.GTO;
    if (!se) PR[e] -= le;
    if (!sf) PR[f] -= lf;
    // End-shunt losses are already charged to the buses through PR, so they come off the amount
    // still to be spread. The swing's part counts here too.
    PT[island_entry(e, m)] -= le + lf;
    if (!loop) stamp_coupling(e, f, v, next);
  }

  // ---- island corrections: per unit of load, generation scale
  for (int k = 1; k <= m; ++k) {
    // With generation 1.10 and loads of 0.6 and 0.4, the surplus 0.10 gives PS = 0.1, and the
    // loads grow by 0.06 and 0.04. A deficit gives a negative PS and shrinks them.
    if (PSL[k] > 0.0) PS[k] = PT[k] / PSL[k];
    if (mode >= 3) {
      if (PST[k] != 0.0) PSG[k] = PSG[k] / PST[k];
    } else {
      PSG[k] = 1.0;
    }
  }
  for (int i = 1; i <= n; ++i) {
    if (!in_service(i)) continue;
    const int k = island_entry(i, m);
    const double pc = LOAD[i].PC;
    const double d = pc > 0.0 ? PS[k] * pc : 0.0;
    if (!is_swing(i)) {
      PR[i] -= d;
      // PP remembers what was taken from PR, so that DCEST_LOSS_REDISTRIBUTE can undo exactly this
      // share before it spreads the allowance anew.
      PP[i] = d;
    } else {
      PP[i] = 0.0;
    }
    if (mode >= 3) GEN[i].PG *= PSG[k];
  }
}

// Expects PR, PP and PT as DCEST_BUILD_B_MATRIX left them and DT from the solve that followed.
// Only the right-hand side changes; the matrix stays as it is, so the caller can solve again with
// the same factors.
void DCEST_LOSS_REDISTRIBUTE(Table<double>& PR, const Table<double>& DT, const Table<double>& PT,
                             Table<double>& PP, Table<double>& PS, int m, LOGICAL voltage_dependent, int mode,
                             double loss_factor, int& status) {
  (void)mode;
  (void)loss_factor;
  status = status::OK;
  Table<double> RATIO1;
  if (!RATIO1.allocate(m)) {
    status = status::ALLOC_FAILED;
    return;
  }
  const int n = BUS_COUNT();
  const bool vdep = IS_TRUE(voltage_dependent);
  // Back to the uncorrected injections.
  for (int i = 1; i <= n; ++i) {
    if (!in_service(i)) continue;
    PR[i] += PP[i];
    PP[i] = 0.0;
  }
  for (int k = 1; k <= m; ++k) PS[k] = 0.0;
  // Branch losses of the first solve, charged to both ends.
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    const BRANCH_REC& r = BRANCH[b];
    if (!branch_ends_closed(r)) continue;
    const int e = BUS_FIND_INDEX(r.FROMBUS);
    const int f = BUS_FIND_INDEX(r.TOBUS);
    if (e < 1 || f < 1 || e > n || f > n || !in_service(e)) continue;
    const double c = std::cos(DT[e] - DT[f] + r.DEF);
    double le = 0.0, lf = 0.0;
    if (!vdep) {
      // At 1 pu the loss of a branch is 2G(1 - c), half of it at each end: G = 5 and c = 0.98 give
      // 0.1 per end.
      le = lf = r.G * (1.0 - c);
    } else {
      const double t = r.TAP != 0.0 ? r.TAP : 1.0;
      const double ve = BUS[e].UM, vf = BUS[f].UM;
      le = r.G * (t * t * ve * ve - t * ve * vf * c);
      lf = r.G * (vf * vf - t * ve * vf * c);
    }
    PP[e] += le;
    PP[f] += lf;
    PS[island_entry(e, m)] += le + lf;
  }
  // The allowance of each island spread in proportion to those losses.
  for (int k = 1; k <= m; ++k) RATIO1[k] = PS[k] != 0.0 ? PT[k] / PS[k] : 0.0;
  for (int i = 1; i <= n; ++i) {
    // The swing's losses remain in the sum PS but are not subtracted from PR, since its row
    // carries no injection.
    if (!in_service(i) || is_swing(i)) continue;
    PP[i] = RATIO1[island_entry(i, m)] * PP[i];
    PR[i] -= PP[i];
  }
}

void DCEST_BRANCH_MW_FLOWS(int slot, LOGICAL voltage_dependent, const Table<double>& DT) {
  if (slot < 1 || slot > 8) return;
  const int n = BUS_COUNT();
  const double base = SYSTEM_MVA_BASE;
  for (int b = 1; b <= BRANCH_COUNT && b <= BRANCHST.capacity(); ++b) {
    const BRANCH_REC& r = BRANCH[b];
    double mw = 0.0;
    int e = 0, f = 0;
    if (branch_ends(r, n, e, f)) {
      const bool xf = r.KIND == BRANCH_KIND_FIXED_TAP || r.KIND == BRANCH_KIND_TAP_CHANGER ||
                      r.KIND == BRANCH_KIND_PHASE_SHIFTER;
      if (!IS_TRUE(voltage_dependent)) {
        // With B = -10, an angle difference of 0.05 and a base of 100 MVA, the flow is 50 MW. A
        // phase shift counts only for the three transformer kinds.
        mw = -r.B * (DT[e] - DT[f] + (xf ? r.DEF : 0.0)) * base;
      } else {
        const double t = xf ? r.TAP : 1.0;
        mw = ((r.G * t * t + r.GFROM) * BUS[e].U2 - BRANCHF[b].PFROM) * base;
      }
    }
    BRANCHST[b].MWFLOW[static_cast<std::size_t>(slot - 1)] = mw;
  }
}

// Solves into the local table DT first and stores angles only once every check has passed. The
// flows, generator outputs and MW slot 2 follow from that solution, so they come after
// DCPF_STORE_ANGLES.
void PF_DC_ANGLE_ESTIMATE(int& status, LOGICAL voltage_dependent, int mode, double loss_factor) {
  status = status::OK;
  const int n = BUS_COUNT();
  const int m = ISLAND_COUNT() + 1;
  Table<double> PR, PP, DT, PT, PS;
  if (!PR.allocate(n) || !PP.allocate(n) || !DT.allocate(n) || !PT.allocate(m) || !PS.allocate(m)) {
    status = status::ALLOC_FAILED;
    return;  // the tables release themselves
  }
  TDS_NET_ALLOC(n, BRANCH_COUNT, status);
  if (status == status::OK) {
    HVDC_DC_NETWORK_SOLVE(0);
    DCEST_BUILD_B_MATRIX(PR, PT, PP, PS, m, voltage_dependent, mode, loss_factor, status);
    if (status == status::OK) TDS_NET_BLOCK_SOLVE_ONCE(PR, DT, status);
    if (status == status::OK && DCPF_SYSTEM_SINGULAR(DT)) status = DCPF_SINGULAR;
    if (status == status::OK) {
      // The first solve exists to supply the angles from which branch losses are computed. Other
      // modes keep the spread over the loads.
      if (mode == 3 || mode == 4) {
        DCEST_LOSS_REDISTRIBUTE(PR, DT, PT, PP, PS, m, voltage_dependent, mode, loss_factor, status);
        if (status == status::OK) {
          TDS_NET_RESOLVE(PR, DT);
          if (DCPF_SYSTEM_SINGULAR(DT)) status = DCPF_SINGULAR;
        }
      }
    }
    if (status == status::OK) {
      DCPF_STORE_ANGLES(DT);
      BRANCH_FLOWS_COMPUTE(L_TRUE);
      GEN_OUTPUT_FROM_SOLUTION();
      GEN_CHECK_UNITS(false);
      DCEST_BRANCH_MW_FLOWS(2, voltage_dependent, DT);
    }
  }
  // The store is freed after a failure too. A separate status keeps the result of the freeing from
  // hiding an earlier error.
  int free_status = status::OK;
  TDS_NET_FREE(free_status);
  if (free_status != status::OK && status == status::OK) status = free_status;
}

// ============================================================ initial voltages

void PF_INIT_ADMITTANCE_BUILD(Table<double>& IR, Table<double>& II) {
  const int n = BUS_COUNT();
  // ---- diagonals: the net load of a load bus at 1 pu as an admittance
  for (int i = 1; i <= n; ++i) {
    IR[i] = II[i] = 0.0;
    if (BUS[i].TB == 0) {
      const BusRecord& b = BUS[i];
      // At 1 pu a load P + jQ equals the admittance P - jQ. A bus with PSCHED 0.8, QSCHED 0.3 and
      // no other terms gets conductance 0.8 and susceptance -0.3, to which its shunts are added.
      const double pnet = GEN_GET_P(i) - LOAD[i].PCV - b.PSCHED + LOAD[i].PEQ;
      const double qnet = GEN_GET_Q(i) - b.QSCHED - LOAD[i].QCV + LOAD[i].QEQ;
      TDS_NET_SET_SHUNT(i, -pnet + b.GS, qnet + LOAD_GET_EXTRA_B(i) + b.BS + b.BSHT);
    } else {
      // A held bus gets a decoupled row with unit diagonal and no injection. Its solved value is
      // meaningless, and PF_INIT_SET_VOLTAGES passes over it.
      TDS_NET_SET_SHUNT(i, 1.0, 0.0);
    }
  }
  // ---- branches: coupling between load buses, held buses as injections
  int next = 1;
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    const BRANCH_REC& r = BRANCH[k];
    int e = 0, f = 0;
    if (!branch_ends(r, n, e, f)) continue;
    const bool le = BUS[e].TB == 0, lf = BUS[f].TB == 0;
    // With both ends held there is no unknown voltage for the branch to act on.
    if (!le && !lf) continue;
    double gee, bee, gff, bff, gef, bef, gfe, bfe;
    BRANCH_ADMITTANCES(k, false, e, gee, bee, gff, bff, gef, bef, gfe, bfe);
    if (e == f) {
      // A branch from a bus to itself: its four terms all fall on the
      // diagonal, which has no place in a row list.
      TDS_NET_ADD_SHUNT(e, gee + gff - gef - gfe, bee + bff - bef - bfe);
    } else if (le && lf) {
      TDS_NET_ADD_SHUNT(e, gee, bee);
      TDS_NET_ADD_SHUNT(f, gff, bff);
      TDS_NET_ADD_OFFDIAG(e, f, gef, bef, next);
      TDS_NET_ADD_OFFDIAG(f, e, gfe, bfe, next);
    } else if (le) {
      TDS_NET_ADD_SHUNT(e, gee, bee);
      // The known voltage at f turns the coupling into a current at e. A coupling of 1 - j10 with
      // f at 1.02 pu and angle 0 adds 1.02 to IR[e] and -10.2 to II[e].
      const double re = BUS[f].UM * std::cos(BUS[f].UA), im = BUS[f].UM * std::sin(BUS[f].UA);
      IR[e] += gef * re - bef * im;
      II[e] += bef * re + gef * im;
    } else {
      TDS_NET_ADD_SHUNT(f, gff, bff);
      const double re = BUS[e].UM * std::cos(BUS[e].UA), im = BUS[e].UM * std::sin(BUS[e].UA);
      IR[f] += gfe * re - bfe * im;
      II[f] += bfe * re + gfe * im;
    }
  }
}

void PF_INIT_SET_VOLTAGES(const Table<double>& DT) {
  const int n = BUS_COUNT();
  for (int i = 1; i <= n && 2 * i <= DT.capacity(); ++i) {
    if (BUS[i].TB != 0) continue;
    const double re = DT[2 * i - 1], im = DT[2 * i];
    const double mag = std::sqrt(re * re + im * im);
    // A NaN magnitude (a singular block the store let through) also takes the floor.
    const double v = mag >= 0.5 ? mag : 0.5;
    BUS[i].UM = v;
    BUS[i].U2 = v * v;
    BUS[i].UA = std::isfinite(re) && std::isfinite(im) ? std::atan2(im, re) : BUS[i].UA;
  }
}

void PF_INITIAL_VOLTAGES(int& status) {
  status = status::OK;
  const int n = BUS_COUNT();
  Table<double> IR, II, DT;
  if (!IR.allocate(2 * n) || !II.allocate(2 * n) || !DT.allocate(2 * n)) {
    status = status::ALLOC_FAILED;
    return;
  }
  TDS_NET_ALLOC(n, BRANCH_COUNT, status);
  if (status == status::OK) {
    // Switched shunts at their present setting, held voltages in their bands.
    for (int d = 1; d <= SHUNT_COUNT; ++d) {
      if (!IS_TRUE(SHUNT[d].STATUS)) continue;
      const int b = BUS_FIND_INDEX_ALT(SHUNT[d].SHTBUS);
      if (b >= 1 && b <= n) BUS[b].BSHT = SHUNT[d].BO;
    }
    // Must come before the admittance build, which reads the held voltages for its current
    // injections.
    PF_BUSES_VOLT_INTO_BAND();
    HVDC_DC_NETWORK_SOLVE(0);
    PF_INIT_ADMITTANCE_BUILD(IR, II);
    int singular_bus = 0;
    TDS_NET_SOLVE_ONE_SHOT(IR, II, DT, singular_bus, status);
    if (status == status::OK) PF_INIT_SET_VOLTAGES(DT);
  }
  int free_status = status::OK;
  TDS_NET_FREE(free_status);
  if (free_status != status::OK && status == status::OK) status = free_status;
}

// ============================================================ flat start

void PF_START_ESTIMATE(int& status, int option) {
  (void)option;
  // Mode 2 with loss factor 0 spreads the surplus over the loads and leaves the generation
  // unscaled by the matrix build.
  PF_DC_ANGLE_ESTIMATE(status, L_FALSE, 2, 0.0);
  if (status == status::OK) PF_INITIAL_VOLTAGES(status);
}

void PF_STEADY_SERVICES_INSTALL() {
  PF_START_ESTIMATE_ENTRY = PF_START_ESTIMATE;
  PF_SWING_MW_REDISTRIBUTE_ENTRY = PF_SWING_MW_REDISTRIBUTE;
}

}  // namespace kelvora
