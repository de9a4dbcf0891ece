// The optimal power flow run: preparation of the case, the interior-point
// iteration, and the completion that leaves the case at the optimum. A run
// that does not end converged gives the case back as it found it.

#include <algorithm>
#include <ctime>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/clock.h"
#include "core/messages.h"
#include "core/params.h"
#include "core/status.h"
#include "network/branch/branch.h"
#include "network/case_base.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/generator/gen_groups.h"
#include "network/load/load.h"
#include "network/branch/tapctrl.h"
#include "network/shunt/shunt.h"
#include "steady/dclink.h"
#include "steady/op_copy.h"
#include "steady/opf.h"
#include "steady/pf_newton.h"

namespace kelvora {

OpfRunTimes OPF_RUN_TIMES;

namespace {

// The case as it was before the run, with its flows computed again.
void give_back(const OperatingPointCopy& before) {
  int s = 0;
  OPF_FREE_ALL(s);
  before.give_back();
  BRANCH_FLOWS_COMPUTE(L_FALSE);
}

// The generating units take the optimal outputs, and the buses they
// control the optimal voltages as set points: the case then is the operating
// point it shows, and a power flow of it (or of the case saved now) starts
// at its solution.
void units_to_optimum() {
  GEN_CHECK_UNITS(true);
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    if (!BUS_IS_PV_OR_SWING(i)) continue;
    const int r = BUS[i].REGBUS >= 1 && BUS[i].REGBUS <= BUS_COUNT() ? BUS[i].REGBUS : i;
    BUS[r].VSPEC = BUS[r].UM;
  }
  GEN_VSET_FROM_VOLTAGES();
}

// A continuous switched shunt that regulated a voltage when the run began
// was held at its susceptance through it, while the voltage it regulates
// moved to the optimum. The optimal voltage becomes its set point, as for
// the generators: a power flow then puts the device under control again at
// the susceptance the optimum holds, not at the old set point. (Discrete
// shunts keep their bands: blocking shunt control holds them.)
void held_shunts_to_optimum(const std::vector<int>& held) {
  for (const int i : held) {
    SHUNT_REC& r = SHUNT[i];
    if (r.MODE != SHUNT_MODE_CONTINUOUS) continue;
    const int c = BUS_FIND_INDEX(r.CTRLBUS);
    if (c < 1 || !OPF_BUS_TAKES_PART(c)) continue;
    r.VMIN = r.VMAX = BUS[c].UM;
    BUS_SET_VSPEC(c, BUS[c].UM);
  }
}

// The method bounds the bus angles but fixes none, so a whole island may
// turn: each island is turned back until its swing bus has the angle it had
// before the run, the reference the case gives. Flows and injections depend
// on angle differences only and do not change.
void swing_angles_back(const OperatingPointCopy& before) {
  std::unordered_map<int, double> turn;  // by island code
  for (int s = 1; s <= BUS_COUNT() && s <= before.bus.count(); ++s) {
    if (BUS[s].TB == 3 && OPF_BUS_TAKES_PART(s)) turn.emplace(BUS[s].ISLAND, before.bus[s].UA - BUS[s].UA);
  }
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    const auto it = turn.find(BUS[i].ISLAND);
    if (it != turn.end() && OPF_BUS_TAKES_PART(i)) BUS[i].UA += it->second;
  }
}

// Watches the iteration for the signature of limits that leave no feasible
// point: the barrier parameter held at its ceiling (the bound multipliers
// grow without end) while the largest power mismatch no longer comes down.
// A feasible problem brings the barrier down as the balance closes.
class InfeasibleWatch {
 public:
  // After each convergence test: true when the run should end here.
  bool stalled() {
    const bool capped = signs();
    if (capped && OPF_PF_MISMATCH > 0.99 * best_) {
      ++stalled_;
    } else {
      stalled_ = 0;
    }
    if (capped) best_ = std::min(best_, OPF_PF_MISMATCH);
    return stalled_ >= 3;
  }
  static bool signs() { return OPF_BARRIER >= OPF_BARRIER_MAX && OPF_PF_MISMATCH > OPF_PF_TOLERANCE; }

 private:
  double best_ = std::numeric_limits<double>::infinity();
  int stalled_ = 0;
};

void infeasible_message() {
  const int b = OPF_PF_MISMATCH_BUS;
  const bool named = b >= 1 && b <= BUS_COUNT();
  std::string amount = rt::FMT("(F12.1)", {OPF_PF_MISMATCH * SYSTEM_MVA_BASE});
  amount.erase(0, amount.find_first_not_of(' '));
  std::string line = "Error(OPF) No feasible operating point within the limits: a mismatch of " + amount +
                     (OPF_PF_MISMATCH_REACTIVE ? " Mvar" : " MW") + " is left";
  if (named) line += " at bus " + rt::FMT("(A9,1X,A12)", {EXTNUM_TO_TEXT(BUS[b].NUM), BUS[b].NAME});
  MSG_LINE(line);
}

// One run of the method from the start the options ask for. When it fails
// (the signs of limits without a feasible point, a singular system, the
// iteration limit), `deferred` decides: true leaves the verdict unsaid (the
// caller tries another start) and only sets the status.
void ipm_attempt(int& status, bool deferred) {
  const double t0 = CLOCK_MONOTONIC_SECONDS();
  OPF_RUN_TIMES = OpfRunTimes{};
  const auto say_infeasible_unless_deferred = [deferred] {
    if (!deferred) infeasible_message();
  };
  PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
  status = status::OK;
  OperatingPointCopy before;
  if (!before.take()) {
    status = status::ALLOC_FAILED;
    return;
  }
  BRANCH_FLOWS_COMPUTE(L_FALSE);
  GEN_OUTPUT_FROM_SOLUTION();
  // The equation codes first: their set-up prepares the tap-control chains
  // afresh and leaves every tap changer released, which would undo an
  // engagement made before it.
  BUS_INIT_EQ_CODES(status, L_FALSE, 0);
  std::vector<int> held_shunts;
  if (status == 0) {
    // The optimum has no switched-shunt control: the set-up above gives a
    // bus under shunt control a free reactive output and the shunt no
    // susceptance, which nothing here would supply. Each shunt stays at its
    // present setting instead.
    for (int i = 1; i <= std::min(SHUNT_COUNT, SHUNT.capacity()); ++i) {
      const SHUNT_REC& r = SHUNT[i];
      if (r.MODE > 0 && IS_TRUE(r.STATUS) && !IS_TRUE(r.DISCR)) {
        SHUNT_RELEASE_CONTROL(i);
        held_shunts.push_back(i);
      }
    }
    OLTC_RELEASE_ALL();
    if (!IS_TRUE(OPF_BLOCK_TAPS)) OLTC_ENGAGE_ALL();
    OPF_INITIALISE(status);
  }
  if (status != 0) {
    give_back(before);
    return;
  }
  const int nb = BUS_COUNT();
  bool cont = true;
  bool not_converged = false;
  InfeasibleWatch watch;
  const double t_loop = CLOCK_MONOTONIC_SECONDS();
  const std::clock_t c_loop = std::clock();
  while (cont) {
    HVDC_DC_NETWORK_SOLVE(0);
    // The equation-code set-up cached every branch's end buses, and the run
    // changes no topology: no lookup by number per branch and iteration.
    BRANCH_FLOWS_COMPUTE(L_TRUE);
    OPF_GRADIENTS();
    OPF_HESSIAN_BUILD();
    OPF_CONVERGENCE_REPORT(cont, status);
    if (status == status::OPF_NOT_CONVERGED) {
      not_converged = true;
      if (InfeasibleWatch::signs()) say_infeasible_unless_deferred();
    } else if (cont && watch.stalled()) {
      say_infeasible_unless_deferred();
      give_back(before);
      status = status::OPF_INFEASIBLE;
      return;
    }
    int index = 0;
    OPF_KKT_REDUCE(status, index);
    if (status != 0) {
      if (index >= 1 && !deferred) MSG_FORMAT_LINE("('Error(OPF) Singularity at control variable: ',I2)", {index});
      if (InfeasibleWatch::signs()) {
        say_infeasible_unless_deferred();
        status = status::OPF_INFEASIBLE;
      }
      give_back(before);
      return;
    }
    const double tf = CLOCK_MONOTONIC_SECONDS();
    OPF_KKT_FACTOR(nb, index, status, true);
    OPF_RUN_TIMES.factor += CLOCK_MONOTONIC_SECONDS() - tf;
    // Near the optimum a pivot block can be singular on its own (a bus
    // whose voltage a limit holds, eliminated before the neighbours that
    // balance it) while the system is not: it is solved with pivoting
    // between buses instead, and only a system singular with that too ends
    // the run. Far from the optimum a singular block ends this start as it
    // did.
    const bool block_singular = status == status::OPF_PIVOT_SINGULAR && OPF_BARRIER < 1e-6;
    if (block_singular && OPF_KKT_SOLVE_PIVOTED(nb, std::numeric_limits<double>::infinity()) < 1e-6) {
      status = 0;
      ++OPF_RUN_TIMES.pivoted;
    }
    if (status != 0) {
      // A singular pivot ends the run: a step through a made-up pivot would
      // not be a Newton step. Near limits that leave no feasible point the
      // system turns singular as the multipliers grow without end: that is
      // the cause to name. Otherwise the method failed, at the bus named.
      if (!MSG_IS_SEVERE(status) && InfeasibleWatch::signs()) {
        say_infeasible_unless_deferred();
        status = status::OPF_INFEASIBLE;
      } else if (!MSG_IS_SEVERE(status) && !deferred) {
        MSG_LINE("Error(OPF) The method failed: its Newton system is singular (the limits were not found infeasible)");
        if (index >= 1) {
          MSG_FORMAT_LINE("('Error(OPF) Singularity at bus: ',A9,1X,A12)",
                          {EXTNUM_TO_TEXT(BUS[index].NUM), BUS[index].NAME});
        }
      }
      give_back(before);
      return;
    }
    if (!block_singular) {
      OPF_KKT_SOLVE(nb);
      // The block factorisation exchanges no rows between buses. Near the
      // optimum, with the bound multipliers of the limits that hold large
      // and the others small, its step can miss its own equations by far (a
      // balance that had closed to 1e-7 opens again): refined first, and
      // where that is not enough, once the barrier is that small, solved
      // again with pivoting (earlier the iteration has other things to mend
      // than the last digits of its step).
      const double residual = OPF_KKT_REFINE(nb, 2);
      OPF_RUN_TIMES.worst_block_residual = std::max(OPF_RUN_TIMES.worst_block_residual, residual);
      if (residual > 1e-9 && OPF_BARRIER < 1e-6) {
        OPF_KKT_SOLVE_PIVOTED(nb, residual);
        ++OPF_RUN_TIMES.pivoted;
      }
    }
    OPF_KKT_BACKSUB(status);
    OPF_STEP_LENGTHS();
    OPF_UPDATE_VARIABLES();
    ++OPF_RUN_TIMES.iterations;
  }
  OPF_RUN_TIMES.loop = CLOCK_MONOTONIC_SECONDS() - t_loop;
  OPF_RUN_TIMES.loop_cpu = static_cast<double>(std::clock() - c_loop) / CLOCKS_PER_SEC;
  if (not_converged) {
    // The last point is no solution: the case keeps the one it had.
    give_back(before);
    status = status::OPF_NOT_CONVERGED;
    OPF_RUN_TIMES.total = CLOCK_MONOTONIC_SECONDS() - t0;
    return;
  }
  OPF_FREE_ALL(status);
  swing_angles_back(before);
  BUS_WRAP_ANGLES();
  BRANCH_FLOWS_COMPUTE(L_FALSE);
  GEN_OUTPUT_FROM_SOLUTION();
  units_to_optimum();
  held_shunts_to_optimum(held_shunts);
  LOAD_SUM_UNITS_ALL();
  OPF_RUN_TIMES.total = CLOCK_MONOTONIC_SECONDS() - t0;
}

}  // namespace

void OPF_RUN(int& status) { OPF_IPM_SOLVE(status); }

// From the centred start the iteration can fail on a problem that has a
// solution: on a large grid whose angles spread far from 0 the steps shrink
// to nothing exactly as they do when the limits leave no feasible point, or
// the system turns singular, or the iterations run out. The case's own
// operating point (as a rule a power-flow solution, which balances every
// bus) is then tried before a verdict is given.
void OPF_IPM_SOLVE(int& status) {
  const bool centred = IS_TRUE(OPF_CENTER_VARIABLES);
  ipm_attempt(status, centred);
  // Whatever way the centred start failed (stalled, singular, out of
  // iterations), the present point is tried before a verdict is given.
  const bool method_failed = status == status::OPF_CONTROL_SINGULAR || status == status::OPF_PIVOT_SINGULAR ||
                             status == status::OPF_NOT_CONVERGED || status == status::OPF_INFEASIBLE;
  if (!centred || !method_failed) return;
  MSG_LINE("OPF: no progress from the centred start; starting again from the present operating point");
  OPF_CENTER_VARIABLES = L_FALSE;
  ipm_attempt(status, false);
  OPF_CENTER_VARIABLES = L_TRUE;
}

}  // namespace kelvora
