// The Newton power-flow driver and its control schedule: option set,
// loads, equation codes and starting point; one pass per iteration (controls
// at the head of the pass on the state of the previous update, branch flows,
// mismatch and tests, Jacobian, factorisation and solve, step length and
// update); afterwards loads restored, generation outputs, bounce reports and
// the result words.

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/messages.h"
#include "core/process_rank.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "network/branch/branch.h"
#include "network/case_globals.h"
#include "network/branch/branch_terms.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/generator/gen_balance.h"
#include "network/generator/gen_groups.h"
#include "network/load/load.h"
#include "network/load/load_solution.h"
#include "network/op_point.h"
#include "network/shunt/shunt.h"
#include "network/branch/tapctrl.h"
#include "platform/rt/rt.h"
#include "platform/threads/threads.h"
#include "platform/ui/window_services.h"
#include "steady/dclink.h"
#include "steady/pf_controls.h"
#include "steady/pf_newton.h"

namespace kelvora {

std::int32_t PF_RESULT_CODE = PF_RESULT_NOT_RUN;
std::int32_t PF_RESULT_ITERATIONS = 0;
double PF_RESULT_MISMATCH = 0.0;
std::int32_t PF_SWING_CHECK = 0;
PfStartEstimateFn PF_START_ESTIMATE_ENTRY = nullptr;
PfSwingRedistributeFn PF_SWING_MW_REDISTRIBUTE_ENTRY = nullptr;
PfPassHook PF_PASS_HOOK = nullptr;
PfFinishHook PF_FINISH_HOOK = nullptr;

namespace {

constexpr double STEP_LIMIT = 0.2;
constexpr double NEAR_MISMATCH = 0.1;
constexpr float SWING_STEP_MISMATCH = 1.0F;
// Cut steps in a row without a new lowest mismatch that make a stalled solve.
constexpr int STALL_STEPS = 2;
// Steps on the exact Jacobian cut below this fraction by the step limit, on
// CREEP_STEPS passes running, make a creeping solve (see watch_progress).
// Two would also take hard contingencies, whose first steps are cut as
// heavily but whose exact Jacobian then finds its way, off the exact
// Jacobian too early.
constexpr double HEAVY_CUT = 0.05;
constexpr int CREEP_STEPS = 3;
// Shortest fraction of a Newton step that the line search tries before it
// gives up on the direction.
constexpr double MIN_STEP_FRACTION = 1.0 / 1024.0;
// A step cut below this fraction by the step limit (a correction of some
// hundred thousand radians or pu) comes from a singular system.
constexpr double SINGULAR_CUT = 1e-6;
// A bus voltage below this (pu) in a solution with reactive limits marks the
// collapsed solution that limits switched far from a solution can lead to.
constexpr double COLLAPSED_VOLTAGE = 0.5;

// The start point without the loads: a solution converts them before it
// saves the point and puts them back after its iterations, and nothing
// between changes them (a save of the loads would also evaluate them all
// again at the voltages they were just evaluated at).
#ifndef NDEBUG
std::vector<double> start_loads;  // debug builds check that the loads stayed
std::vector<double> loads_now() {
  std::vector<double> v;
  for (int i = 1; i <= BUS_COUNT() && i <= LOAD.capacity(); ++i) {
    v.insert(v.end(), {LOAD[i].PC, LOAD[i].QC, LOAD[i].KPC, LOAD[i].KQC});
  }
  for (int u = 1; u <= LOADUNIT_COUNT; ++u) {
    v.insert(v.end(), {LOADUNIT[u].PL, LOADUNIT[u].QL, static_cast<double>(LOADUNIT[u].STATUS)});
  }
  return v;
}
#endif

// A point of a solution, side by side in the order of the tables instead of
// in a slot's stride through the records (eight points per record; for the
// generation one value in each of a record's slot arrays, four cache lines
// per bus): buses, shunts and branches as an operating-point slot keeps
// them, the generation, and the buses' bounce counts; the units' chain
// heads, which a restore leaves alone, are not kept. Two are kept between
// solutions (their buffers only grow): the point a solution starts from, for
// the attempts that start again from it, and the end of the first attempt,
// which stays the outcome when no later attempt converges.
struct SolutionPoint {
  BusPoint buses;
  ShuntPoint shunts;
  BranchPoint branches;
  // Within a contingency run whose control list holds, only its branches
  // can change their point fields during the solution: only theirs are kept
  // (listed), and put back.
  bool listed_only = false;
  std::vector<int> listed;
  PointVector<double> bus;   // PG, QG, KPG per bus
  PointVector<double> unit;  // PGEN, QGEN, STAT per unit
  PointVector<std::int32_t> bounce;
  PointVector<double> load;  // PCV, QCV per bus: the loads as last evaluated
};
SolutionPoint start_point;
SolutionPoint first_end;

int generation_buses() { return std::min(BUS_COUNT(), GEN.capacity()); }
int load_buses() { return std::min(BUS_COUNT(), LOAD.capacity()); }

void point_take(SolutionPoint& g) {
  BUS_POINT_TAKE(g.buses);
  const int n = generation_buses();
  g.bus.resize(3 * static_cast<std::size_t>(std::max(n, 0)));
  for (int i = 1; i <= n; ++i) {
    double* x = &g.bus[3 * static_cast<std::size_t>(i - 1)];
    x[0] = GEN[i].PG;
    x[1] = GEN[i].QG;
    x[2] = GEN[i].KPG;
  }
  g.unit.resize(3 * static_cast<std::size_t>(std::max(GENUNIT_COUNT, 0)));
  for (int u = 1; u <= GENUNIT_COUNT; ++u) {
    double* x = &g.unit[3 * static_cast<std::size_t>(u - 1)];
    x[0] = GENUNIT[u].PGEN;
    x[1] = GENUNIT[u].QGEN;
    x[2] = static_cast<double>(GENUNIT[u].STAT);
  }
  g.bounce.resize(static_cast<std::size_t>(std::max(BUS.count(), 0)));
  for (int i = 1; i <= BUS.count(); ++i) g.bounce[static_cast<std::size_t>(i - 1)] = BUS[i].BOUNCE;
  g.load.resize(2 * static_cast<std::size_t>(std::max(load_buses(), 0)));
  for (int i = 1; i <= load_buses(); ++i) {
    g.load[2 * static_cast<std::size_t>(i - 1)] = LOAD[i].PCV;
    g.load[2 * static_cast<std::size_t>(i - 1) + 1] = LOAD[i].QCV;
  }
  SHUNT_POINT_TAKE(g.shunts);
  if (const std::vector<int>* list = BRANCH_CONTROL_LIST_HELD()) {
    g.listed_only = true;
    g.listed.assign(list->begin(), list->end());
    BRANCH_POINT_TAKE_SOME(g.branches, g.listed);
  } else {
    g.listed_only = false;
    BRANCH_POINT_TAKE(g.branches);
  }
}

void point_put(const SolutionPoint& g) {
  BUS_POINT_PUT(g.buses);
  const int n = std::min(generation_buses(), static_cast<int>(g.bus.size() / 3));
  for (int i = 1; i <= n; ++i) {
    const double* x = &g.bus[3 * static_cast<std::size_t>(i - 1)];
    GEN[i].PG = x[0];
    GEN[i].QG = x[1];
    GEN[i].KPG = x[2];
  }
  const int units = std::min(GENUNIT_COUNT, static_cast<int>(g.unit.size() / 3));
  for (int u = 1; u <= units; ++u) {
    const double* x = &g.unit[3 * static_cast<std::size_t>(u - 1)];
    GENUNIT[u].PGEN = x[0];
    GENUNIT[u].QGEN = x[1];
    GENUNIT[u].STAT = static_cast<LOGICAL>(x[2]);
  }
  const int buses = std::min(BUS.count(), static_cast<int>(g.bounce.size()));
  for (int i = 1; i <= buses; ++i) BUS[i].BOUNCE = g.bounce[static_cast<std::size_t>(i - 1)];
  const int loads = std::min(load_buses(), static_cast<int>(g.load.size() / 2));
  for (int i = 1; i <= loads; ++i) {
    LOAD[i].PCV = g.load[2 * static_cast<std::size_t>(i - 1)];
    LOAD[i].QCV = g.load[2 * static_cast<std::size_t>(i - 1) + 1];
  }
  SHUNT_POINT_PUT(g.shunts);
  if (g.listed_only) {
    BRANCH_POINT_PUT_SOME(g.branches, g.listed);
  } else {
    BRANCH_POINT_PUT(g.branches);
  }
}

// Detail lines go nowhere while output is suppressed: they are not even
// formatted then (a contingency run would format a line per iteration).
bool detail() { return IS_TRUE(MSG_DETAIL_FLAG.load()) && !IS_TRUE(MSG_SUPPRESS_FLAG.load()); }

// The text in a field of 40 characters, blank-padded, without allocating.
void status_bar(std::string_view text) {
  char t[40];
  const std::size_t k = std::min<std::size_t>(text.size(), sizeof t);
  std::memcpy(t, text.data(), k);
  std::memset(t + k, ' ', sizeof t - k);
  ui::STATUS_BAR_SET_TEXT(1, std::string_view(t, sizeof t));
}

// Whether a control switched at some bus during the solution (generator
// reactive limits, switched shunts).
bool any_bus_switched() {
  for (int i = 1; i <= BUS.count(); ++i) {
    if (BUS[i].BOUNCE > 0) return true;
  }
  return false;
}

// Whether an in-service bus's voltage is below half its nominal value.
bool any_bus_collapsed() {
  for (int i = 1; i <= BUS.count(); ++i) {
    if (IS_TRUE(BUS[i].STATUS) && BUS[i].UM < COLLAPSED_VOLTAGE) return true;
  }
  return false;
}

bool any_gen_mvar_range() {
  for (int i = 1; i <= BUS.count(); ++i) {
    const int t = BUS[i].TB;
    if ((t == 2 || t == 3) && std::fabs(GEN[i].QMAX - GEN[i].QMIN) > 1e-6) return true;
  }
  return false;
}

void write_results(int result, int k, double mismatch) {
  PF_RESULT_MISMATCH = mismatch;
  PF_RESULT_CODE = result;
  PF_RESULT_ITERATIONS = k;
  status_bar(result == 0 ? "Power flow converged" : "Power flow not converged");
  int check = 0;
  SWING_GEN_LIMIT_CHECK(check);
  PF_SWING_CHECK = check;
}

struct AnalysisAheadScope {
  AnalysisAheadScope() = default;
  ~AnalysisAheadScope() { PFJ_ANALYSIS_AHEAD_DROP(); }
  AnalysisAheadScope(const AnalysisAheadScope&) = delete;
  AnalysisAheadScope& operator=(const AnalysisAheadScope&) = delete;
};

// Local state of one solution (names of the control schedule).
struct Pass {
  int k = 0;
  double mismatch = 10.0;
  double alpha = 0.0;
  int result = 0;
  LOGICAL more = L_FALSE;
  LOGICAL step_kept = L_TRUE;
  bool tap_idle = true;
  bool swing_armed = false;
  bool near = false;
  bool near_again = false;
  bool rounding_pending = false;
  bool taps_rounded = false;
  bool shunt_blocking_pending = false;
  int order = 0;
  double lowest = HUGE_VAL;  // lowest largest mismatch so far
  int stalled = 0;           // cut steps since the last new lowest
  int heavy_cuts = 0;        // steps in a row cut below HEAVY_CUT
  bool scheduled_diagonal = false;  // load buses' diagonal from their schedule
  bool line_search = false;
  // Step control: the last update is judged at the head of the next pass
  // against the sum of squared mismatches of the point it started from.
  bool judge = false;
  bool flows_fresh = false;  // the judge left the flows of the present state
  double start_merit = 0.0;
  double start_mismatch = 0.0;
  int start_order = 0;
  // The generators' reactive limits are held off until the equations
  // without them are solved (the second attempt of a failed solution).
  bool limits_held = false;
  // The exact Jacobian with its stall handling, for a solution that the
  // iteration on the scheduled injections did not reach (see iterate).
  bool fallback = false;
};

// How the passes of one attempt ended.
enum class Passes {
  ENDED,     // the loop ended: converged, iteration limit or stopped (s.result)
  FAILED,    // a solver failure or a state that is not a number
  RETURNED,  // a severe status: the driver returns at once
};

// The state a step starts from, so that a step that raises the mismatch can
// be taken back. Kept between solutions: the buffers only grow.
struct StepStart {
  std::vector<double> um, u2, ua, tap, def;
};
StepStart step_start;

void step_start_save() {
  const auto n = static_cast<std::size_t>(BUS.count()) + 1;
  const auto m = static_cast<std::size_t>(BRANCH_COUNT) + 1;
  StepStart& t = step_start;
  if (t.um.size() < n) {
    t.um.resize(n);
    t.u2.resize(n);
    t.ua.resize(n);
  }
  if (t.tap.size() < m) {
    t.tap.resize(m);
    t.def.resize(m);
  }
  for (int i = 1; i <= BUS.count(); ++i) {
    const BusRecord& b = BUS[i];
    t.um[static_cast<std::size_t>(i)] = b.UM;
    t.u2[static_cast<std::size_t>(i)] = b.U2;
    t.ua[static_cast<std::size_t>(i)] = b.UA;
  }
  for (int e = 1; e <= BRANCH_COUNT; ++e) {
    t.tap[static_cast<std::size_t>(e)] = BRANCH[e].TAP;
    t.def[static_cast<std::size_t>(e)] = BRANCH[e].DEF;
  }
}

void step_start_restore() {
  const StepStart& t = step_start;
  for (int i = 1; i <= BUS.count(); ++i) {
    BusRecord& b = BUS[i];
    b.UM = t.um[static_cast<std::size_t>(i)];
    b.U2 = t.u2[static_cast<std::size_t>(i)];
    b.UA = t.ua[static_cast<std::size_t>(i)];
  }
  for (int e = 1; e <= BRANCH_COUNT; ++e) {
    BRANCH[e].TAP = t.tap[static_cast<std::size_t>(e)];
    BRANCH[e].DEF = t.def[static_cast<std::size_t>(e)];
  }
  BRANCH_TERMS_UNSTAGE();
  LOAD_EVAL_ALL_BUSES();
}

// Sum of squared mismatches over the rows of the system: the measure that a
// Newton step on the exact Jacobian lowers when it is short enough.
double rhs_merit(int order) {
  double f = 0.0;
  for (int r = 1; r <= order; ++r) f += PFJ.RU1[r] * PFJ.RU1[r] + PFJ.RU2[r] * PFJ.RU2[r];
  return f;
}

enum class Verdict { KEPT, RETRY, GIVE_UP };

// Judges a step on the exact Jacobian on the state it left (flows and
// mismatch of the controls that the step was computed for). A step that
// lowers the mismatch is kept as it is; one that does not is taken back and
// tried again at half the length, down to a small fraction of it, after
// which the correction leads nowhere: the solve then ends at the point it
// had, not converged, instead of walking away from it.
Verdict judge_step(Pass& s) {
  s.judge = false;
  BRANCH_FLOWS_COMPUTE(L_TRUE);
  double mismatch = 0.0;
  int order = 0;
  LOGICAL unused = L_FALSE;
  PF_MISMATCH(mismatch, order, unused);
  const double merit = rhs_merit(order);
  if (order != s.start_order || merit < s.start_merit) {
    s.flows_fresh = true;
    return Verdict::KEPT;
  }
  step_start_restore();
  --s.k;
  if (s.alpha * 0.5 < MIN_STEP_FRACTION) {
    s.mismatch = s.start_mismatch;
    return Verdict::GIVE_UP;
  }
  s.alpha *= 0.5;
  ++s.k;
  PF_STATE_UPDATE(s.alpha);
  s.judge = true;
  return Verdict::RETRY;
}

// The fallback's progress watch. Its Jacobian takes the calculated
// injections of the load buses: the exact Newton step, whose convergence
// near a solution is quadratic. Where the exact Jacobian is singular along
// the way (buses whose every flow a control fixes, so that their balance
// repeats the controls' equations) its steps lead nowhere; the diagonal from
// the scheduled injections is not singular there. Steps cut to the step
// limit can also leave the iteration creeping or cycling far from a
// solution that exists, on networks whose angles spread wide. So once the
// largest mismatch has found no new lowest over two cut steps in a row, the
// fallback goes on with the scheduled diagonal; when that stalls too, the
// rest of it takes the exact Jacobian with full steps that must lower the
// mismatch (see judge_step). Three steps in a row cut below HEAVY_CUT (from
// flat voltages the exact Jacobian of a large meshed network can ask to
// turn part of it by tens of radians) count as a stall of the exact
// Jacobian.
void watch_progress(Pass& s) {
  if (s.line_search) return;
  // A pass whose step was not taken neither counts nor breaks the run.
  if (!s.scheduled_diagonal && s.k >= 1 && IS_TRUE(s.step_kept)) {
    s.heavy_cuts = s.alpha < HEAVY_CUT ? s.heavy_cuts + 1 : 0;
  }
  const bool creeping = !s.scheduled_diagonal && s.heavy_cuts >= CREEP_STEPS;
  if (s.mismatch < s.lowest) {
    s.lowest = s.mismatch;
    s.stalled = 0;
    if (!creeping) return;
  } else if (!creeping && (!IS_TRUE(s.step_kept) || !(s.alpha < 1.0) || ++s.stalled < STALL_STEPS)) {
    return;
  }
  s.stalled = 0;
  s.heavy_cuts = 0;
  if (!s.scheduled_diagonal) {
    s.scheduled_diagonal = true;
    if (detail()) MSG_LINE("No progress: the Jacobian from the scheduled injections from here");
    return;
  }
  s.scheduled_diagonal = false;
  s.line_search = true;
  if (detail()) MSG_LINE("No progress: exact Jacobian and a line search from here");
}

// Controls at the head of a pass, on the state of the previous update.
void head_controls(Pass& s, const PF_SETTINGS_SET& w) {
  if (s.k >= 1 && s.k >= w.ITER_TAP && s.tap_idle) s.tap_idle = IS_TRUE(w.BLOCK_TAP);
  if (!IS_TRUE(s.step_kept)) return;
  // Flows evaluated here with nothing run after them: the generator outputs
  // take the evaluation's injections without checking every bus's inputs
  // against it again (a pass over all bus records).
  bool flows_current = false;
  if (!s.flows_fresh) {
    BRANCH_FLOWS_COMPUTE(L_TRUE);
    flows_current = true;
  }
  // The tap and shift steps move no bus quantity of the flows but the
  // voltage of a bus whose tap changer they engage: otherwise the flows stay
  // current unless they moved a tap or a shift.
  bool branch_steps = false;
  if (!IS_TRUE(w.BLOCK_TAP) && !s.tap_idle) {
    const std::int64_t engaged = PF_OLTC_ENGAGE_REQUESTS;
    PF_OLTC_VCTRL(s.k, TO_LOGICAL(s.taps_rounded));
    PF_OLTC_LIMITS(s.k);
    if (PF_OLTC_ENGAGE_REQUESTS != engaged) flows_current = false;
    branch_steps = true;
  }
  if (!IS_TRUE(w.BLOCK_SHIFT)) {
    PF_PHSHIFT_CTRL(s.k);
    branch_steps = true;
  }
  if (branch_steps && flows_current) {
    const BranchTerms* terms = branch_terms_in_use();
    flows_current = terms != nullptr && BRANCH_TERMS_LIVE_UNCHANGED(*terms);
    assert(!flows_current || BRANCH_TERMS_INPUTS_UNCHANGED(*terms));
  }
  if (PF_CONTROL_SET_VALID()) {
    GEN_Q_FROM_BALANCE(PF_CONTROL_SET_VOLTAGE_BUSES(), flows_current);
  } else {
    GEN_Q_FROM_BALANCE(flows_current);
  }
  if (!s.limits_held) {
    PF_GEN_QLIMIT_CTRL(s.k, s.more, s.mismatch);
  } else {
    PF_ISLAND_SWING_BACK();
  }
  PF_SHUNT_CTRL(s.k, s.more, TO_LOGICAL(s.near));
}

// The one-time swing MW redistribution; false when it failed severely.
bool swing_step(Pass& s, int& status) {
  if (!s.swing_armed || !(s.mismatch < static_cast<double>(SWING_STEP_MISMATCH))) return true;
  s.swing_armed = false;
  if (PF_SWING_MW_REDISTRIBUTE_ENTRY == nullptr) return true;
  // Only a failure of its work array ends the solution; other results of the
  // redistribution are its own business and do not become the driver's status.
  int st = 0;
  PF_SWING_MW_REDISTRIBUTE_ENTRY(st);
  if (st == status::ALLOC_FAILED || st == status::RELEASE_FAILED) {
    status = st;
    return false;
  }
  return true;
}

void after_update(Pass& s, const PF_SETTINGS_SET& w) {
  if (s.shunt_blocking_pending) {
    if (!s.near) return;
    BRANCH_FLOWS_COMPUTE(L_TRUE);
    SHUNT_BLOCK_DISCRETE();
    s.more = L_TRUE;
    if (detail()) MSG_LINE("Shunt devices blocked");
    s.shunt_blocking_pending = false;
    return;
  }
  if (s.rounding_pending && s.near_again && !IS_TRUE(w.BLOCK_TAP)) {
    OLTC_ROUND_TAPS();
    s.taps_rounded = true;
    s.more = L_TRUE;
    if (detail()) MSG_LINE("Taps fixed to the nearest step");
    s.rounding_pending = false;
  }
}

void end_controls() {
  SHUNT_CONTINUOUS_TO_B();
  if (detail()) {
    LOGICAL exceeded = L_FALSE;
    BUS_BOUNCE_WARNINGS(exceeded);
    OLTC_BOUNCE_REPORT();
    if (IS_TRUE(exceeded)) {
      MSG_FORMAT_LINE("('Warning(Newton): Bouncings exceeded limit. Solution is not reliable')", {});
    }
  }
  BUS_CLEAR_BOUNCE_COUNTS();
  BRANCH_RESET_TAP_BOUNCES();
}

// The iterations of a solution from the state s starts in. False when the
// solution ended here for good (the loads restored, and the results written
// where it failed).
Passes iterate_passes(Pass& s, const PF_SETTINGS_SET& w, int& status) {
  do {
    s.more = L_FALSE;
    if (PF_PASS_HOOK != nullptr) {
      // A hook may write any bus quantity.
      BRANCH_TERMS_UNSTAGE();
      PF_PASS_HOOK(s.k);
    }
    HVDC_DC_NETWORK_SOLVE(0);
    s.flows_fresh = false;
    Verdict verdict = Verdict::KEPT;
    while (s.judge && verdict == Verdict::KEPT) {
      verdict = judge_step(s);
      if (verdict != Verdict::RETRY) break;
      // The DC links follow the state that is judged next or solved from.
      HVDC_DC_NETWORK_SOLVE(0);
      if (s.judge) verdict = Verdict::KEPT;
    }
    if (verdict == Verdict::GIVE_UP) {
      if (detail()) MSG_LINE("Error(Newton): No step along the Newton correction lowers the mismatch");
      s.result = 1;
      break;
    }
    {
      const PfPhaseScope phase(&PfPhaseTimes::controls);
      head_controls(s, w);
    }
    BRANCH_FLOWS_COMPUTE(L_TRUE);
    if (!swing_step(s, status)) {
      LOAD_BACKUP_RESTORE();
      return Passes::RETURNED;
    }
    PF_MISMATCH(s.mismatch, s.order, s.more);
    if (!std::isfinite(s.mismatch)) {
      // A state that is not a number cannot be iterated from, nor reported
      // as a solution.
      return Passes::FAILED;
    }
    if (s.mismatch < NEAR_MISMATCH) {
      if (s.near) s.near_again = true;
      s.near = true;
    }
    if (s.fallback) watch_progress(s);
    if (!s.fallback || s.scheduled_diagonal) PF_BUS_SCHEDULED_INJECTION();
    if (detail()) PF_ITER_REPORT(s.k, s.alpha);
    if (s.rounding_pending && !IS_TRUE(w.BLOCK_TAP)) s.more = L_TRUE;
    if (s.shunt_blocking_pending) s.more = L_TRUE;
    if (s.limits_held && !IS_TRUE(s.more)) {
      // Solved without the limits: the next pass enforces them.
      s.limits_held = false;
      s.more = L_TRUE;
      if (detail()) MSG_LINE("Solved without reactive limits; limits enforced from here");
    }
    if (s.k > w.MAX_ITER) {
      s.result = 1;
      s.more = L_FALSE;
    } else if (s.k == 0) {
      s.more = L_TRUE;
    }
    char text[48];
    status_bar(PF_ITER_STATUS_TEXT(text, s.k, s.mismatch));
    if (IS_TRUE(s.more)) {
      ++s.k;
      if (s.line_search) {
        s.start_merit = rhs_merit(s.order);
        s.start_mismatch = s.mismatch;
        s.start_order = s.order;
      }
      int solver = 0, rows = 0, columns = 0;
      // The first step of a solution at the base case's point may come from
      // the base case's factor (see PF_FIRST_STEP_TRY).
      const bool first = s.k == 1 && !s.fallback && !s.limits_held;
      if (!first || !PF_FIRST_STEP_TRY(s.order)) {
        PF_JACOBIAN_BUILD(s.order);
        PFJ_FACTOR_SOLVE(solver, rows, columns, 1, TO_LOGICAL(PFJ_BLOCK_PATH()));
        if (first && solver == 0) PF_FIRST_STEP_KEEP(s.order);
      }
      // The fraction of the step the step limit keeps, found once per solve.
      const auto step_cut = [&] {
        return solver == 0 && !s.line_search ? PF_STEP_LIMIT_FACTOR(STEP_LIMIT, s.order) : 1.0;
      };
      double cut = 1.0;
      {
        const PfPhaseScope update(&PfPhaseTimes::update);
        cut = step_cut();
      }
      if (s.fallback && !s.scheduled_diagonal && !s.line_search &&
          (solver == PFJ_NULL_PIVOT || (solver == 0 && cut < SINGULAR_CUT))) {
        // The exact Jacobian is singular here: the scheduled diagonal from now on.
        s.scheduled_diagonal = true;
        if (detail()) MSG_LINE("Singular Jacobian: the Jacobian from the scheduled injections from here");
        PF_BUS_SCHEDULED_INJECTION();
        PF_JACOBIAN_BUILD(s.order);
        PFJ_FACTOR_SOLVE(solver, rows, columns, 1, TO_LOGICAL(PFJ_BLOCK_PATH()));
        cut = step_cut();
      }
      if (MSG_IS_SEVERE(solver)) {
        status = solver;
        LOAD_BACKUP_RESTORE();
        return Passes::RETURNED;
      }
      if (solver != 0) {
        PF_SOLVE_STATUS_MSG(solver, rows, columns);
        s.step_kept = L_FALSE;
        LOGICAL unresolved = L_TRUE;
        if (solver == PFJ_NULL_PIVOT) PF_NULL_PIVOT_RECOVER(s.order, unresolved);
        if (solver != PFJ_NULL_PIVOT || IS_TRUE(unresolved)) {
          // A null pivot that no control explains would give the same
          // singular system again: it ends the attempt as a failure.
          if (solver == PFJ_NULL_PIVOT) --s.k;
          return Passes::FAILED;
        }
        --s.k;
      } else {
        const PfPhaseScope update(&PfPhaseTimes::update);
        s.step_kept = L_TRUE;
        s.alpha = cut;
        if (!s.tap_idle) PF_TAP_STEP_GUARD(s.alpha, s.step_kept, STEP_LIMIT);
        if (!IS_TRUE(s.step_kept)) {
          --s.k;
        } else {
          if (s.line_search) step_start_save();
          PF_STATE_UPDATE(s.alpha);
          const LOGICAL more_before = s.more;
          s.more = L_FALSE;
          after_update(s, w);
          // Shunts blocked or taps rounded change the equations: the step
          // is then not measured against the mismatch before them.
          s.judge = s.line_search && !IS_TRUE(s.more);
          s.more = more_before;
        }
      }
    }
    // Pause holds here; Stop ends a pause at once.
    threads::RUN_HOLD_WAIT();
    if (IS_TRUE(RUN_STOP_FLAG.load())) {
      s.result = -1;
      s.more = L_FALSE;
      RUN_STOP_FLAG.store(L_FALSE);
    }
  } while (IS_TRUE(s.more));
  return Passes::ENDED;
}

Passes iterate(Pass& s, const PF_SETTINGS_SET& w, int& status) {
  const Passes on = iterate_passes(s, w, status);
  // What follows the passes (the start point put back, the angles wrapped)
  // writes bus quantities that a staged evaluation took before.
  BRANCH_TERMS_UNSTAGE();
  return on;
}

}  // namespace

// The usual values (count 0..9999, a finite mismatch not below zero with a
// two-digit exponent) are written here, without allocating; anything else
// goes through the run-time formatter, which these lines reproduce.
std::string_view PF_ITER_STATUS_TEXT(char (&buf)[48], int k, double mismatch) {
  if (k >= 0 && k <= 9999 && std::isfinite(mismatch) && !std::signbit(mismatch)) {
    char d[4] = {'0', '0', '0', '0'};
    int exp10 = 0;
    if (mismatch != 0.0) {
      // d.ddde+XX (or more exponent digits), correctly rounded like "%.3e";
      // the library's formatter costs more than a contingency's flows.
      char e[32];
      const auto done = std::to_chars(e, e + sizeof e, mismatch, std::chars_format::scientific, 3);
      d[0] = e[0];
      d[1] = e[2];
      d[2] = e[3];
      d[3] = e[4];
      int x = 0;
      std::from_chars(e + 7, done.ptr, x);  // e[5] 'e', e[6] the sign
      exp10 = (e[6] == '-' ? -x : x) + 1;
    }
    if (exp10 >= -99 && exp10 <= 99) {
      constexpr std::string_view head = "Iter.= ";
      constexpr std::string_view mid = "  Residue= 0.";
      char* p = buf;
      p = std::copy(head.begin(), head.end(), p);
      // %4d of 0..9999
      char count[4] = {' ', ' ', ' ', ' '};
      int c = k, j = 3;
      do {
        count[j--] = static_cast<char>('0' + c % 10);
        c /= 10;
      } while (c > 0);
      p = std::copy(count, count + 4, p);
      p = std::copy(mid.begin(), mid.end(), p);
      p = std::copy(d, d + 4, p);
      const int a = exp10 < 0 ? -exp10 : exp10;
      *p++ = 'D';
      *p++ = exp10 < 0 ? '-' : '+';
      *p++ = static_cast<char>('0' + a / 10);
      *p++ = static_cast<char>('0' + a % 10);
      return std::string_view(buf, static_cast<std::size_t>(p - buf));
    }
  }
  const std::string t = rt::FMT("('Iter.= ',I4,'  Residue= ',D10.4)", {k, mismatch});
  const std::size_t n = std::min(t.size(), sizeof buf);
  std::memcpy(buf, t.data(), n);
  return std::string_view(buf, n);
}

void PF_NEWTON_SOLVE(int set, LOGICAL resolve, LOGICAL unit_check, int& status) {
  const PfPhaseScope driver(&PfPhaseTimes::driver);
  PF_DC_SOLVED = false;
  // ---------------------------------------------------------- preparation
  PfPhaseScope setup(&PfPhaseTimes::setup);
  // The first analysis's order and fill are made ahead, on a thread of their
  // own, beside the set-up and the passes before it; what the analysis does
  // not take is dropped on every way out.
  const AnalysisAheadScope analysis_ahead;
  PFJ_ANALYSIS_AHEAD_START(BUS.count());
  PF_JAC_ANALYSE_AHEAD();
  PF_FIRST_STEP_SOLUTION_BEGIN();
  PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[set == 0 ? PF_SET_NORMAL : PF_SET_CONTINGENCY];
  const PF_SETTINGS_SET& w = PF_SETTINGS[PF_SET_WORKING];
  if (!IS_TRUE(resolve)) {
    LOAD_BACKUP_SAVE_AND_APPLY();
  } else {
    LOAD_MODEL_APPLY();
  }
  const bool mvar_margin = any_gen_mvar_range();
  const bool limits_can_act = mvar_margin && w.ITER_GEN_QLIM <= w.MAX_ITER;
  if (!mvar_margin) {
    MSG_FORMAT_LINE("('Error(Rank',I2,') System without MVAR margin')", {MSG_PROCESS_RANK()});
  }
  Pass s;
  if (IS_TRUE(resolve)) SHUNT_FREEZE_ALL();
  BUS_INIT_EQ_CODES(status, w.INTERCHANGE, w.ITER_GEN_QLIM);
  if (MSG_IS_SEVERE(status)) {
    LOAD_BACKUP_RESTORE();
    return;
  }
  // Interchange rows that cannot all hold make a singular matrix: said as
  // such before any step, not as a case without a solution after many.
  if (IS_TRUE(w.INTERCHANGE) && !PF_AREA_ROWS_INDEPENDENT(set == 0 || detail())) {
    LOAD_BACKUP_RESTORE();
    write_results(2, 0, s.mismatch);
    return;
  }
  if (IS_TRUE(w.RESET_VOLTAGES)) PF_BUSES_VOLT_INTO_BAND();
  if (IS_TRUE(w.FLAT_START)) {
    if (PF_START_ESTIMATE_ENTRY != nullptr) {
      PF_START_ESTIMATE_ENTRY(status, static_cast<int>(w.START_SWITCH));
      if (MSG_IS_SEVERE(status)) {
        LOAD_BACKUP_RESTORE();
        return;
      }
    }
  }
  // The loads stay as the conversion evaluated them, at the voltages before
  // the reset and the estimate: the first update evaluates them again.
  // Branch data packed for the flow loops of this solution; dropped on
  // every way out.
  PfPhaseScope packing(&PfPhaseTimes::packing);
  const BranchTermsScope branch_terms;
  packing.end();
  const PfJacobianSolutionScope jacobian_solution;
  const bool rounding_pending = IS_TRUE(w.DISCRETE_TAP) && BRANCH_ANY_TAP_STEP();
  const bool shunt_blocking_pending = IS_TRUE(w.BLOCK_SHUNT) ? false : SHUNT_ANY_DISCRETE();
  s.rounding_pending = rounding_pending;
  s.shunt_blocking_pending = shunt_blocking_pending;
  s.swing_armed = IS_TRUE(w.DISTRIBUTED_SLACK);
  point_take(start_point);
#ifndef NDEBUG
  start_loads = loads_now();
#endif
  // The buses the controls act on, from the codes the solution starts with.
  const PfControlSetScope control_set;
  if (detail()) {
    MSG_LINE("Beginning iterative process...");
    MSG_LINE("Ite Tot_Mismat  Alpha P_Mism_Max   bus1      bus2      bus3    Q_Mism_Max   bus1      bus2      bus3");
  }
  setup.end();

  // ---------------------------------------------------------- iterations
  // The passes on the Jacobian from the scheduled injections first. Where
  // they end without a solution (the iteration limit reached outside the
  // tolerance, a solver failure, a state that is not a number, or a
  // solution with collapsed buses that the limits do not explain) the
  // solution starts again from the same point on the exact Jacobian, which
  // reaches solutions that exist where those passes cycle or diverge (among
  // them outages that leave a generator's swing beyond its limits).
  const auto restart = [&](Pass& p) {
    point_put(start_point);
    assert(loads_now() == start_loads);
    const int steps = p.k;
    p = Pass{};
    p.fallback = true;
    p.rounding_pending = rounding_pending;
    p.shunt_blocking_pending = shunt_blocking_pending;
    p.swing_armed = IS_TRUE(w.DISTRIBUTED_SLACK);
    return steps;
  };
  // A solution that leaves a unit at a limit which its voltage does not
  // explain (it bounced there too often) with buses collapsed is where
  // limits switched far from a solution led, not the solution with them.
  const auto limits_unresolved = [&](const Pass& p) {
    return p.result == 0 && limits_can_act && any_bus_collapsed() && PF_GEN_QLIMIT_ANY_WRONG_SIDE();
  };
  Passes ended = iterate(s, w, status);
  if (ended == Passes::RETURNED) return;
  // A last state within the tolerance past the iteration limit is the
  // limit's outcome, not a failure to converge.
  const bool within = ended == Passes::ENDED && s.result == 1 && s.mismatch <= PRM_MISMATCH_TOL;
  if (ended == Passes::FAILED || (s.result == 1 && !within) || limits_unresolved(s)) {
    // Where no later attempt converges either, the first attempt's end is
    // the outcome; a first end with collapsed buses is not.
    const bool keep_first = ended == Passes::FAILED || s.result != 0;
    const Pass first = s;
    const Passes first_ended = ended;
    if (keep_first) point_take(first_end);
    if (detail()) MSG_LINE("Not converged: again from the start on the exact Jacobian");
    int earlier = restart(s);
    ended = iterate(s, w, status);
    if (ended == Passes::RETURNED) return;
    const bool unresolved = ended == Passes::ENDED && limits_unresolved(s);
    if (ended == Passes::ENDED && ((s.result == 1 && limits_can_act && any_bus_switched()) || unresolved)) {
      // Far from a solution, generators' reactive outputs say little, and
      // limits switched on them can send the iteration away from a solution
      // that exists. Once more from the start, with the limits held off until
      // the equations without them are solved, and enforced from there.
      if (detail()) {
        MSG_LINE(unresolved
                     ? "Units at limits their voltages do not explain: again, limits enforced after a first solution"
                     : "Not converged: again from the start, reactive limits enforced after a first solution");
      }
      earlier += restart(s);
      s.limits_held = true;
      ended = iterate(s, w, status);
      if (ended == Passes::RETURNED) return;
    }
    if (keep_first && (ended == Passes::FAILED || s.result == 1)) {
      if (detail()) MSG_LINE("Not converged on the exact Jacobian either: the first attempt's end is kept");
      point_put(first_end);
      HVDC_DC_NETWORK_SOLVE(0);  // the links as that attempt's last pass left them
      s = first;
      ended = first_ended;
    } else {
      s.k += earlier;
    }
  }
  if (ended == Passes::FAILED) {
    if (!std::isfinite(s.mismatch)) MSG_LINE("Error(Newton): Mismatch is not a number; the solution diverged");
    LOAD_BACKUP_RESTORE();
    write_results(2, s.k, s.mismatch);
    return;
  }
  // ---------------------------------------------------------- end of a solution
  // The loads' totals carried to their units in the same walk that puts
  // their models back: the steps up to the generation check read the bus
  // totals but not the units.
  const PfPhaseScope finish(&PfPhaseTimes::finish);
  LOAD_BACKUP_RESTORE_AND_SPREAD();
  BRANCH_FLOWS_COMPUTE_WRAPPED();
  GEN_OUTPUT_FROM_SOLUTION();
  end_controls();
  if (s.result == 0) GEN_CHECK_UNITS(IS_TRUE(unit_check) || IS_TRUE(w.DISTRIBUTED_SLACK));
  write_results(s.result, s.k, s.mismatch);
  if (PF_FINISH_HOOK == nullptr || !PF_FINISH_HOOK(1)) BRANCH_FLOWS_TO_SLOT(1);
}

}  // namespace kelvora
