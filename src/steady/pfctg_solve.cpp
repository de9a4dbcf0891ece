// The static contingency run on the loaded case.
//
// Every contingency starts from the base case in the caller's slot: the
// operating point is restored, the events are applied, the topology is
// rebuilt and the Newton power flow solves it. Nothing of one contingency is
// carried into the next beyond the slot, so any single contingency can be
// solved elsewhere from the same saved case.

#include "steady/pfctg_solve.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <cmath>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/messages.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "network/case_base.h"
#include "network/case_globals.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/topology/island.h"
#include "network/op_point.h"
#include "network/point_bits.h"
#include "network/shunt/shunt.h"
#include "network/bus/swing.h"
#include "network/branch/tapctrl.h"
#include "steady/dcpf.h"
#include "steady/pf_newton.h"
#include "steady/op_slots.h"
#include "steady/pfctg.h"
#include "steady/pfctg_internal.h"

namespace kelvora {

PfctgTimes PFCTG_TIMES;
bool PFCTG_TIMING = false;
PfctgCaseHook PFCTG_CASE_HOOK = nullptr;
PfctgRecorder PFCTG_RECORDER;
std::int64_t PFCTG_ISLAND_SEARCHES = 0;
std::int64_t PFCTG_RANKS_FROM_SOLUTION = 0;

namespace {

// Processor time of this thread: the solutions run on it alone, and a busy
// machine does not count against them.
double now_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Runs f, its processor time added to `into` while the run is timed.
template <class F>
void timed(double& into, F&& f) {
  if (!PFCTG_TIMING) {
    f();
    return;
  }
  const double t0 = now_seconds();
  f();
  into += now_seconds() - t0;
}

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The adjacency lists and the area ties follow from which branches and
// buses the tables hold, whatever their statuses: a contingency's events
// open, close and change elements but add or remove none. Within one run
// they are built with the first contingency and kept for the later ones.
bool g_links_kept = false;   // the rebuild leaves them as they are
bool g_links_built = false;  // a rebuild has built them since the run began

// The islands of the base case's network. Opening one branch that is no
// bridge of it leaves every bus reachable from the swing that reached it
// before: the island search of such a contingency would give the codes of
// the last search on the base case's network again, and is left out while
// those codes are in place. Only a search that changed nothing but the codes
// (every bus in service and reached, no swing chosen or dropped) leaves codes
// that can be kept; any other search, or a run's other ways into the
// rebuild, takes them out of place.
struct BaseIslands {
  bool on = false;             // within a run
  int slot = 0;                // the run's slot: its branch statuses are the base network's
  bool bridges_found = false;
  std::vector<char> bridge;    // by branch, in the base network
  bool in_place = false;       // the island codes are the base network's
  std::vector<std::pair<int, int>> swings;  // (bus, entry type) of the swing list they came from
  std::vector<std::int32_t> codes;          // by bus - 1: the base network's codes, once a search gave them
};
BaseIslands g_islands;

// The branch of a contingency that opens one branch and does nothing else,
// when it is (bridge) or is not (!bridge) a bridge of the base network; 0
// otherwise.
int one_branch_outage(int k, bool bridge) {
  if (!g_islands.on || !g_islands.bridges_found || k < 1 || PFCTG[k + 1].FIRSTEVT - PFCTG[k].FIRSTEVT != 1) return 0;
  const PFEVT_REC& ev = PFEVT[PFCTG[k].FIRSTEVT];
  if (ev.TYPE != PFEVT_T_BRANCH) return 0;
  const int b = PFEVT_FIND_BRANCH(ev);
  if (b < 1 || static_cast<std::size_t>(b) >= g_islands.bridge.size() ||
      (g_islands.bridge[static_cast<std::size_t>(b)] != 0) != bridge) {
    return 0;
  }
  return b;
}

int non_bridge_outage(int k) { return one_branch_outage(k, false); }

void find_bridges() {
  std::vector<char> closed(static_cast<std::size_t>(BRANCH_COUNT) + 1, 0);
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    const BranchSlot& st = BRANCHST[b].SLOT[static_cast<std::size_t>(g_islands.slot - 1)];
    closed[static_cast<std::size_t>(b)] = IS_TRUE(st.CONDF) && IS_TRUE(st.CONDT) ? 1 : 0;
  }
  g_islands.bridge = ISLAND_BRIDGES(closed);
  g_islands.bridges_found = true;
}

bool same_swings() {
  if (SWING_AUTO_COUNT != 0 || SWINGLIST.count() != static_cast<int>(g_islands.swings.size())) return false;
  for (int j = 1; j <= SWINGLIST.count(); ++j) {
    if (g_islands.swings[static_cast<std::size_t>(j - 1)] != std::pair<int, int>{SWINGLIST[j].BUS, SWINGLIST[j].TYPE}) {
      return false;
    }
  }
  return true;
}

// The island search of the rebuild; k is the contingency of the run being
// solved, 0 for every other rebuild.
void island_search(int k, int& status) {
  const bool base_network = non_bridge_outage(k) > 0;
  if (base_network && g_islands.in_place && same_swings()) return;
  const bool base_codes = g_islands.in_place;
  g_islands.in_place = false;
  const int bridge = base_network ? 0 : one_branch_outage(k, true);
  // What the search may change besides the codes: buses switched on or off,
  // swing entries of an earlier search turned back, swings chosen.
  bool clean = base_network || bridge > 0;
  for (int j = 1; clean && j <= SWINGLIST.count(); ++j) clean = SWINGLIST[j].TYPE == 3;
  for (int i = 1; clean && i <= BUS.count(); ++i) clean = IS_TRUE(BUS[i].STATUS);
  const bool known = clean && same_swings() && g_islands.codes.size() == static_cast<std::size_t>(BUS.count());
  const auto put_back = [base_codes] {
    if (base_codes) return;
    for (int i = 1; i <= BUS.count(); ++i) BUS[i].ISLAND = g_islands.codes[static_cast<std::size_t>(i - 1)];
  };
  // After a contingency that split the network (or any other search), an
  // outage that does not split it, with every bus in service and the same
  // swing entries, would find the codes a search on the base network gave:
  // they are put back instead of searched for.
  if (known && base_network) {
    put_back();
    g_islands.in_place = true;
    return;
  }
  // An outage of one of the base network's bridges cuts off the side of it
  // that holds no swing bus: the searches from the swings would reach every
  // other bus as on the base network, so its codes stand for them, that side
  // not reached. The side is found from the bridge's ends.
  if (known && bridge > 0) {
    const std::vector<int> side = ISLAND_SMALLER_SIDE(bridge);
    bool swing_on_side = side.empty();
    for (int j = 1; !swing_on_side && j <= SWINGLIST.count(); ++j) {
      swing_on_side = std::find(side.begin(), side.end(), SWINGLIST[j].BUS) != side.end();
    }
    if (!swing_on_side) {
      NETWORK_ISLAND_CHECK_MARKED(
          [&] {
            put_back();
            for (const int i : side) BUS[i].ISLAND = 1;
          },
          status);
      ++PFCTG_ISLAND_SEARCHES;
      return;
    }
  }
  NETWORK_ISLAND_CHECK(status);
  ++PFCTG_ISLAND_SEARCHES;
  if (!clean || status != 0 || SWING_AUTO_COUNT != 0) return;
  for (int i = 1; i <= BUS.count(); ++i) {
    if (BUS[i].ISLAND == 1 || !IS_TRUE(BUS[i].STATUS)) return;
  }
  g_islands.swings.clear();
  for (int j = 1; j <= SWINGLIST.count(); ++j) g_islands.swings.emplace_back(SWINGLIST[j].BUS, SWINGLIST[j].TYPE);
  g_islands.codes.resize(static_cast<std::size_t>(BUS.count()));
  for (int i = 1; i <= BUS.count(); ++i) g_islands.codes[static_cast<std::size_t>(i - 1)] = BUS[i].ISLAND;
  g_islands.in_place = true;
}

// The network rebuild; k as for island_search.
void network_rebuild(int k, int& status) {
  status = 0;
  const bool links = !g_links_kept;
  GEN_CHECK_VOLTAGE_CONTROL();
  SWINGLIST_BUILD(status);
  if (status != 0) return;
  if (links) BRANCH_LINK_ALL();
  if (g_islands.on && !g_islands.bridges_found) find_bridges();
  OLTC_CHECK_CONTROLS();
  SWING_MVAR_MARGIN();
  SHUNT_VALIDATE_ALL();
  island_search(k, status);
  if (status != 0) return;
  if (links) AREA_REBUILD_LINKS();
  g_links_built = true;
}

constexpr int kYredSlot = 3;
constexpr int kYredSteps = 4;
constexpr int kCtgSet = 1;  // the contingency option set of the Newton driver
constexpr int kLinearSolveFailed = 2;  // the power-flow outcome of a failed linear solve

// The generator limit totals of the buses that generator events switch:
// unit switching re-totals them, and restoring an operating point brings
// the units back but not the totals.
struct GenLimits {
  int bus = 0;
  GEN_REC rec;
};
std::vector<GenLimits> g_gen_touched;

void remember_gen_limits(int k) {
  g_gen_touched.clear();
  for (int e = PFCTG[k].FIRSTEVT; e < PFCTG[k + 1].FIRSTEVT; ++e) {
    const int t = PFEVT[e].TYPE;
    if (t != PFEVT_T_GENOFF && t != PFEVT_T_GENIDOFF && t != PFEVT_T_GENIDON) continue;
    const int i = BUS_FIND_INDEX(PFEVT[e].BUS1);
    if (i <= 0 || i > GEN.capacity()) continue;
    g_gen_touched.push_back({i, GEN[i]});
  }
}

// The generator limit totals of the base case (and the voltage-control
// shares, totalled with them), kept beside the save of their slot. A
// solution re-totals a bus from its units (a generator left alone in an
// island ends with none of its limits nor share), and an operating point put
// back does not carry them: the next contingency's rebuild and solution would
// read the island's totals, and the base case handed back would keep them.
// Every way back to the slot's base case (between the contingencies of a
// run, after one solved alone, at the end of a held run) puts them back while
// the slot holds the save they were taken with. Only a re-total from the
// units changes them, and it leaves a bus without units at zero: the buses
// with units or with a total other than zero are kept, the others have
// nothing to put back.
struct BaseLimits {
  int bus;
  double QMAX, QMIN, PMAX, PMIN, VCPART;
};
struct BaseLimitsOfSlot {
  int slot = 0;  // 0: none kept
  std::uint64_t saves = 0;
  std::vector<BaseLimits> by_bus;
};
BaseLimitsOfSlot g_base_limits;

void remember_base_limits(int slot) {
  g_base_limits.slot = slot;
  g_base_limits.saves = NETWORK_POINT_SAVES(slot);
  g_base_limits.by_bus.clear();
  const int n = std::min(BUS_COUNT(), GEN.capacity());
  for (int i = 1; i <= n; ++i) {
    const GEN_REC& g = GEN[i];
    // A re-total's zero is +0.0: a -0.0 is kept.
    if (g.LIST == 0 && same_bits(g.QMAX, 0.0) && same_bits(g.QMIN, 0.0) && same_bits(g.PMAX, 0.0) &&
        same_bits(g.PMIN, 0.0) && same_bits(g.VCPART, 0.0)) {
      continue;
    }
    g_base_limits.by_bus.push_back({i, g.QMAX, g.QMIN, g.PMAX, g.PMIN, g.VCPART});
  }
}

// The kept totals back, when they are those of the slot's present save.
void restore_base_limits(int slot) {
  if (g_base_limits.slot != slot || g_base_limits.saves != NETWORK_POINT_SAVES(slot)) return;
  for (const BaseLimits& b : g_base_limits.by_bus) {
    if (b.bus > GEN.capacity()) break;
    GEN_REC& g = GEN[b.bus];
    g.QMAX = b.QMAX;
    g.QMIN = b.QMIN;
    g.PMAX = b.PMAX;
    g.PMIN = b.PMIN;
    g.VCPART = b.VCPART;
  }
}

// A run of contingencies on the base case of one slot: what it builds once
// (the adjacency lists and area chains, the ranking's list of monitored
// branches, the base network's bridges, the operating point side by side)
// serves each of its contingencies, whether they come in one loop or one
// task at a time.
struct HeldRun {
  bool open = false;
  int slot = 0;
  bool solved = false;  // a contingency has changed the case since the save
  bool captured = false;  // the base case's factor was asked for
};
HeldRun g_held;

// The base case's operating point side by side, copied from the run's slot
// when the run saves it: put back between contingencies without the slots'
// stride through the tables.
NetworkPointCopy g_base_point;

// The branch records whose point fields (switching and control states) a
// contingency of the run can change, so that only these are put back
// between contingencies:
// - the branches of its branch events (g_branch_touched);
// - the tap changers and phase shifters, whose controls move taps, shifts,
//   control states and bounce counts, and any branch whose control state or
//   bounce count in the base case is not the released one a solution's
//   preparation gives every branch (g_changeable, built once a run);
// - the branches at a bus whose status the contingency changed, whose ends
//   the preparation opens: the restore then puts back every branch.
// Whatever else comes to write a branch record's point fields within a
// contingency must name its branches here too (see docs/architecture.md).
// The bounce reset and the tap-changer checks of the run's solutions visit
// g_changeable alone (BRANCH_CONTROL_LIST_SET).
std::vector<int> g_changeable;
std::vector<int> g_branch_touched;
std::vector<int> g_branch_restore;  // the two merged, in index order

void find_changeable() {
  g_changeable.clear();
  const PointVector<BranchSlot>& base = g_base_point.branch.branch;
  const int n = std::min({BRANCH_COUNT, BRANCH.capacity(), static_cast<int>(base.size())});
  for (int b = 1; b <= n; ++b) {
    const BranchSlot& st = base[static_cast<std::size_t>(b - 1)];
    const int kind = BRANCH[b].KIND;
    if (kind == BRANCH_KIND_TAP_CHANGER || kind == BRANCH_KIND_PHASE_SHIFTER || st.TIPO != BRANCH_CTL_RELEASED ||
        st.CHGMODE != 0) {
      g_changeable.push_back(b);
    }
  }
}

// The branches of k's branch events, for the restore after it.
void remember_branches(int k) {
  g_branch_touched.clear();
  for (int e = PFCTG[k].FIRSTEVT; e < PFCTG[k + 1].FIRSTEVT; ++e) {
    const PFEVT_REC& ev = PFEVT[e];
    if (ev.TYPE != PFEVT_T_BRANCH && ev.TYPE != PFEVT_T_BRANCHIN) continue;
    const int b = PFEVT_FIND_BRANCH(ev);
    if (b > 0) g_branch_touched.push_back(b);
  }
}

std::span<const int> branches_to_restore() {
  if (g_branch_touched.empty()) return g_changeable;
  std::sort(g_branch_touched.begin(), g_branch_touched.end());
  g_branch_restore.clear();
  std::set_union(g_changeable.begin(), g_changeable.end(), g_branch_touched.begin(), g_branch_touched.end(),
                 std::back_inserter(g_branch_restore));
  g_branch_restore.erase(std::unique(g_branch_restore.begin(), g_branch_restore.end()), g_branch_restore.end());
  return g_branch_restore;
}

// Between contingencies the next one's rebuild and solution recompute the
// islands and flows: the operating point alone is put back. The base case
// handed back at the end gets the full restore.
void restore_slot(int slot, bool between_contingencies) {
  // The loads evaluated at the restored voltages, as the save of the slot
  // left them: a bus the contingency before switched off with a dead island
  // had its evaluated load cleared, which the operating point does not carry
  // (a DC solution reads it as it stands).
  if (between_contingencies && g_held.open && g_held.slot == slot) {
    CASE_STATE_RESTORE_POINT_AND_LOADS_FROM(slot, g_base_point, branches_to_restore());
  } else if (between_contingencies) {
    CASE_STATE_RESTORE_POINT_AND_LOADS_FROM(slot, g_base_point);
  } else {
    CASE_STATE_RESTORE(slot);
    LOAD_EVAL_ALL_BUSES();
  }
  restore_base_limits(slot);
  // Last remembered first: a bus named twice gets its state from before both.
  for (auto it = g_gen_touched.rbegin(); it != g_gen_touched.rend(); ++it) {
    GEN_REC& g = GEN[it->bus];
    g.PMAX = it->rec.PMAX;
    g.PMIN = it->rec.PMIN;
    g.QMAX = it->rec.QMAX;
    g.QMIN = it->rec.QMIN;
  }
  g_gen_touched.clear();
  g_branch_touched.clear();
}

template <class F>
void for_each_branch_event(int k, F&& f) {
  for (int e = PFCTG[k].FIRSTEVT; e < PFCTG[k + 1].FIRSTEVT; ++e) {
    const PFEVT_REC& ev = PFEVT[e];
    if (ev.TYPE != PFEVT_T_BRANCH && ev.TYPE != PFEVT_T_BRANCHIN) continue;
    const int b = PFEVT_FIND_BRANCH(ev);
    if (b > 0) f(b, ev.TYPE);
  }
}

void branch_admittance_restore(int k) {
  for_each_branch_event(k, [](int b, int) { BRANCHD_RESTORE_SLOT(b, 1); });
}

void branch_status_restore(int k, int slot) {
  for_each_branch_event(k, [slot](int b, int) { BRANCH_STATUS_RESTORE(b, slot); });
}

// Admittances back from set 1 and every branch event's branch in its
// post-contingency state (a closing event closes it).
void yred_finish(int k) {
  for_each_branch_event(k, [](int b, int type) {
    BRANCHD_RESTORE_SLOT(b, 1);
    if (type == PFEVT_T_BRANCHIN) {
      BRANCH_CLOSE(b);
    } else {
      BRANCH_OPEN(b);
    }
  });
  int scratch = 0;
  PFCTG_NETWORK_REBUILD(scratch);
}

void clear_results(int k, std::int32_t state) {
  PFCTG[k].SOLSTATE = state;
  PFCTG_CLEAR_COUNTS(k);
}

int newton(bool keep, bool unit_check, int& status) {
  pfctg_detail::rank_kept_drop();
  timed(PFCTG_TIMES.newton, [&] { PF_NEWTON_SOLVE(kCtgSet, TO_LOGICAL(keep), TO_LOGICAL(unit_check), status); });
  return PF_RESULT_CODE;
}

// The admittance-reduction retry. Returns the final outcome, or a severe
// status through status. Whatever ends it, no reduced admittance is left.
int y_reduction(int k, int slot, bool keep, int& status) {
  CASE_STATE_RESTORE(slot);
  MSG_BLANK_LINE();
  MSG_LINE("Network without contingencies reestablished.");
  CASE_STATE_SAVE(kYredSlot);
  if (PFCTG_APPLY_EVENTS(k) == 0) {
    branch_admittance_restore(k);
    branch_status_restore(k, slot);
    int scratch = 0;
    PFCTG_NETWORK_REBUILD(scratch);
  }
  int outcome = 0;
  for (int i = 1; i <= kYredSteps; ++i) {
    MSG_FORMAT_LINE("('Reduction factor = ',F4.1,' %')", {100.0 * std::pow(1.0 - YFR0 / 100.0, i)});
    MSG_BLANK_LINE();
    for_each_branch_event(k, [](int b, int) {
      BRANCHD_SAVE_SLOT(b, 2);
      CASE_STATE_SAVE(kYredSlot);
      BRANCH_ADMITTANCE_REDUCE(b, YFR0);
    });
    outcome = newton(keep, true, status);
    if (MSG_IS_SEVERE(status)) {
      yred_finish(k);
      return outcome;
    }
    PFCTG_CONVERGENCE_TEXT(outcome);
    if (outcome == 0) continue;
    if (outcome == -1) {
      MSG_LINE(PFCTG_STOPPED_TEXT);
      yred_finish(k);
      return -1;
    }
    break;
  }
  yred_finish(k);
  if (outcome == 0) {
    outcome = newton(keep, true, status);
    if (MSG_IS_SEVERE(status)) return outcome;
    PFCTG_CONVERGENCE_TEXT(outcome);
  }
  return outcome;
}

void case_solve(int& status, int k, bool abort, bool keep, int slot) {
  pfctg_detail::rank_kept_drop();
  remember_gen_limits(k);
  remember_branches(k);
  status = PFCTG_APPLY_EVENTS(k);
  if (status != 0) {
    clear_results(k, PFCTG_EVENTS_FAILED);
    return;
  }
  for (int j = 1; j <= SWINGLIST.count(); ++j) {
    const int b = SWINGLIST[j].BUS;
    if (b < 1 || b > BUS_COUNT()) continue;
    const double* entry = PFCTG_BALANCE_ENTRY(BUS[b].ISLAND);
    const double m = entry != nullptr ? *entry : 0.0;
    const double pg = GEN[b].PG;
    const double pmax = GEN[b].PMAX;
    if (m > 0.0 && m > 1.1 * (pmax - pg)) {
      if (abort) {
        status = status::PFCTG_MW_IMBALANCE;
        return;
      }
      MSG_LINE("Warning(PFCtg): Positive MW inbalance");
    } else if (m < 0.0 && -m > 1.1 * pg) {
      if (abort) {
        status = status::PFCTG_MW_IMBALANCE;
        return;
      }
      MSG_LINE("Warning(PFCtg): Negative MW inbalance");
    }
  }
  timed(PFCTG_TIMES.rebuild, [&] { network_rebuild(k, status); });
  if (MSG_IS_SEVERE(status)) return;
  if (status != 0) {
    clear_results(k, PFCTG_NOT_SOLVED);
    return;
  }
  MSG_FORMAT_LINE("('Running contingency ',A30)", {PFCTG[k].NAME});
  MSG_BLANK_LINE();
  int outcome = 0;
  const bool dc = IS_TRUE(PFCTG_DCPF_FLAG);
  if (dc) {
    BUS_INIT_EQ_CODES(status, L_FALSE, 0);
    if (status == 0) DCPF_SOLVE(status);
    if (MSG_IS_SEVERE(status)) return;
    // A DC solve that could not be made (a bus whose couplings cancel leaves
    // the susceptance matrix singular) changed no angle: the contingency has
    // no solution of its own and is reported as a failed linear solve, not
    // as the base case's angles.
    outcome = status == 0 ? 0 : kLinearSolveFailed;
    status = 0;
  } else {
    // A held run's outage of one branch starts from the base case's point:
    // its first step may come from the base case's factor.
    const int b = g_islands.on && PF_FIRST_STEP_HELD() ? non_bridge_outage(k) : 0;
    if (b > 0) PF_FIRST_STEP_OUTAGE(b);
    outcome = newton(keep, false, status);
    if (MSG_IS_SEVERE(status)) return;
  }
  PFCTG_CONVERGENCE_TEXT(outcome);
  // The Y reduction retries by Newton solutions; a DC run has none to retry.
  if (!dc && outcome != 0 && outcome != -1 && IS_TRUE(PFCTG_YRED_FLAG) && PFCTG_HAS_BRANCH_EVENT(k)) {
    outcome = y_reduction(k, slot, keep, status);
    if (MSG_IS_SEVERE(status)) return;
  }
  status = outcome;
  if (status == 0) {
    PFCTG[k].SOLSTATE = PFCTG_CONVERGED;
  } else {
    // A stopped retry has no result of its own either.
    clear_results(k, PFCTG_NOT_CONVERGED);
  }
}

void record_udt(int status, int k) {
  if (PFCTG_RECORDER.record != nullptr) PFCTG_RECORDER.record(status, k);
}

void held_end() {
  if (!g_held.open) return;
  PF_FIRST_STEP_DROP();
  g_links_kept = g_links_built = false;
  pfctg_detail::rank_plan_end();
  g_islands = BaseIslands{};
  g_base_point.slot = 0;
  g_changeable.clear();
  g_branch_touched.clear();
  BRANCH_CONTROL_LIST_CLEAR();
  g_held = HeldRun{};
}

// save: the base case is saved in the slot here (else the caller has).
void held_begin(int slot, bool save) {
  held_end();
  if (save) CASE_STATE_SAVE(slot);
  g_gen_touched.clear();
  g_links_kept = g_links_built = false;
  pfctg_detail::rank_plan_begin();
  g_islands = BaseIslands{};
  g_islands.on = true;
  g_islands.slot = slot;
  NETWORK_POINT_COPY_SLOT(slot, g_base_point);
  find_changeable();
  BRANCH_CONTROL_LIST_SET(g_changeable);
  g_branch_touched.clear();
  remember_base_limits(slot);
  g_held.open = true;
  g_held.slot = slot;
  g_held.solved = false;
}

// The base case's own first Jacobian factorised and kept, for the first
// steps of the run's outages of one branch: a silent solution of the base
// case on its own network, after which the base case's operating point is
// put back as between two contingencies.
void capture_base_factor() {
  if (!PF_FIRST_STEP_ALLOWED || IS_TRUE(PFCTG_DCPF_FLAG) || !PFJ_BLOCK_PATH()) return;
  const int was = MSG_SUPPRESS_FLAG.load();
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  PF_FIRST_STEP_CAPTURE();
  int st = 0;
  PF_NEWTON_SOLVE(kCtgSet, L_FALSE, L_FALSE, st);
  MSG_SUPPRESS_FLAG.store(was);
  // A stop that this solution honoured is the run's: asked for again, the
  // contingency's own solution honours it.
  if (PF_RESULT_CODE == -1) RUN_STOP_FLAG.store(L_TRUE);
  if (st != 0 || PF_RESULT_CODE != 0) PF_FIRST_STEP_DROP();
  restore_slot(g_held.slot, true);
}

// Contingency k of the held run, from the base case: the operating point
// alone is put back after the one before.
void held_solve(int k, bool abort, int& status) {
  g_links_kept = g_links_built;
  if (g_islands.on && !g_islands.bridges_found) find_bridges();
  // Asked for once a run, at its first outage of one branch; after other
  // contingencies the base case's own topology is rebuilt for it first.
  const bool capture = !g_held.captured && non_bridge_outage(k) > 0;
  bool base_network = !g_held.solved;
  if (g_held.solved) {
    timed(PFCTG_TIMES.restore, [&] { restore_slot(g_held.slot, true); });
    if (capture) {
      int scratch = 0;
      network_rebuild(0, scratch);
      base_network = scratch == 0;
    }
  }
  if (capture) {
    g_held.captured = true;
    if (base_network) capture_base_factor();
  }
  g_held.solved = true;
  PFCTG_SET_CURRENT_INDEX(k);
  case_solve(status, k, abort, false, g_held.slot);
}

}  // namespace

namespace pfctg_detail {

const NetworkPointCopy* base_point(int slot) {
  return g_base_point.slot == slot && NETWORK_POINT_COPY_FITS(g_base_point) ? &g_base_point : nullptr;
}

}  // namespace pfctg_detail

void PFCTG_NETWORK_REBUILD(int& status) { network_rebuild(0, status); }

void PFCTG_CONVERGENCE_TEXT(int outcome) {
  switch (outcome) {
    case 0: MSG_LINE("Case converged!"); break;
    case 1: MSG_LINE("Error(PFCtg): Convergence failed due to Maximum iterations exceeded!"); break;
    case 2: MSG_LINE("Error(PFCtg): Convergence failed due to Linear System solution failure."); break;
    case 3: MSG_LINE("Error(PFCtg): Convergence failed due to HVDC with error."); break;
    case 4: MSG_LINE("Error(PFCtg): Convergence failed once Mismatch reduction is not possible."); break;
    default: break;
  }
}

void PFCTG_SET_YFR0(double& value) {
  if (value < 0.0) {
    value = 1.0;
    MSG_LINE("Warning(PFCtg): YFR0 invalid. Default value = 1% will be used.");
  } else if (value > 100.0) {
    value = 99.0;
    MSG_LINE("Warning(PFCtg): YFR0 invalid. Default value = 99% will be used.");
  }
  YFR0 = value;
}

void PFCTG_CASE_SOLVE(int& status, int k, bool abort_on_imbalance, bool keep_load_backup) {
  case_solve(status, k, abort_on_imbalance, keep_load_backup, 2);
}

void PFCTG_RUN_SELECTED(bool abort_on_imbalance, int slot, int& status) {
  status = 0;
  if (IS_TRUE(PFCTG_UDT_FLAG) && PFCTG_RECORDER.reserve != nullptr && !PFCTG_RECORDER.reserve(PFCTG_NUMBER)) {
    MSG_LINE("Error(PFCtg): Cannot run contingencies due to lack of space in UDTs");
    return;
  }
  CASE_STATE_SAVE(slot);
  // The outcome of the base case's own solution, which the restored base
  // case reports again (each contingency's solution overwrites the words).
  const std::int32_t base_code = PF_RESULT_CODE, base_iterations = PF_RESULT_ITERATIONS,
                     base_swing_check = PF_SWING_CHECK;
  const double base_mismatch = PF_RESULT_MISMATCH;
  // Outaged branches keep their place in the Jacobian: the order and the
  // factor pattern of the first contingency serve every later one.
  struct KeepOpenBranches {
    bool was = PFJ_KEEP_OPEN_BRANCHES;
    KeepOpenBranches() { PFJ_KEEP_OPEN_BRANCHES = true; }
    ~KeepOpenBranches() { PFJ_KEEP_OPEN_BRANCHES = was; }
  } keep_open_branches;
  struct Held {
    explicit Held(int slot) { held_begin(slot, false); }
    ~Held() { held_end(); }
  } held(slot);
  for (int k = 1; k <= PFCTG_NUMBER; ++k) {
    if (!IS_TRUE(PFCTG[k].SELECTED)) continue;
    const double t0 = PFCTG_TIMING ? now_seconds() : 0.0;
    const double w0 = PFCTG_TIMING ? wall_seconds() : 0.0;
    held_solve(k, abort_on_imbalance, status);
    if (MSG_IS_SEVERE(status)) break;
    if (status == 0) {
      double loading = 0.0, margin = 0.0;
      int branch = 0, bus = 0;
      timed(PFCTG_TIMES.rank, [&] { PFCTG_RANK_RESULTS(k, loading, branch, margin, bus); });
    }
    if (PFCTG_TIMING) {
      PFCTG_TIMES.total += now_seconds() - t0;
      PFCTG_TIMES.wall += wall_seconds() - w0;
      ++PFCTG_TIMES.contingencies;
    }
    if (PFCTG_CASE_HOOK != nullptr) PFCTG_CASE_HOOK(k, status);
    const std::int32_t state = PFCTG[k].SOLSTATE;
    if ((state == PFCTG_EVENTS_FAILED || state == PFCTG_NOT_SOLVED) && status != -1) {
      MSG_LINE(FText<40>(PFCTG_ERROR_TEXT(status, 40)).trimmed() + " Contingency:" + PFCTG[k].NAME.trimmed());
    }
    if (IS_TRUE(PFCTG_UDT_FLAG)) record_udt(status, k);
    if (status == -1 || IS_TRUE(RUN_STOP_FLAG.load())) {
      RUN_STOP_FLAG.store(L_FALSE);
      break;
    }
  }
  if (!g_held.solved) return;
  // The base case handed back gets the whole rebuild.
  g_links_kept = false;
  // A severe failure ends the run where it stands, without the restore.
  if (IS_TRUE(PFCTG_RESTORE_FLAG) && !MSG_IS_SEVERE(status)) {
    PFCTG_BASE_RESTORE(slot, false);
    PF_RESULT_CODE = base_code;
    PF_RESULT_ITERATIONS = base_iterations;
    PF_RESULT_MISMATCH = base_mismatch;
    PF_SWING_CHECK = base_swing_check;
    MSG_LINE(" ");
    MSG_LINE("Pre-contingency state reestablished.");
  } else {
    // The case now holds the last contingency's state: it is not the solved
    // base case any more, and a save refuses it.
    PFCTG_POST_CONTINGENCY_STATE = true;
    PF_CONVERGED = L_FALSE;
  }
}

void PFCTG_BASE_RESTORE(int slot, bool next_contingency) {
  restore_slot(slot, next_contingency);
  if (next_contingency) return;
  // The restored base case also gets its own topology back.
  int scratch = 0;
  PFCTG_NETWORK_REBUILD(scratch);
  PFCTG_POST_CONTINGENCY_STATE = false;
}

namespace {

// A solved contingency ranked (one that did not converge ranks worst, over
// every limit) and, when asked, recorded in the table.
void rank_one(int status, double& loading, int& branch, double& margin, int& bus, int k, bool record) {
  if (status != 0) {
    loading = 101.0;
    branch = 0;
    margin = 0.0;
    bus = 0;
    MSG_LINE("Continency did not converged");
  } else {
    PFCTG_RANK_RESULTS(k, loading, branch, margin, bus);
    MSG_LINE("Continency converged");
  }
  if (record && IS_TRUE(PFCTG_UDT_FLAG)) record_udt(status, k);
}

}  // namespace

void PFCTG_RUN_ONE(int& status, double& loading, int& branch, double& margin, int& bus, int k, bool record,
                   bool keep_load_backup, int slot) {
  // Its own save of the slot: a held run's copy of the base case is no
  // longer what the slot holds.
  held_end();
  PFCTG_SET_CURRENT_INDEX(k);
  CASE_STATE_SAVE(slot);
  remember_base_limits(slot);
  g_gen_touched.clear();
  case_solve(status, k, false, keep_load_backup, slot);
  if (MSG_IS_SEVERE(status)) return;
  rank_one(status, loading, branch, margin, bus, k, record);
}

void PFCTG_HELD_RUN_BEGIN(int slot) { held_begin(slot, true); }

bool PFCTG_HELD_RUN_OPEN(int slot) { return g_held.open && g_held.slot == slot; }

void PFCTG_HELD_RUN_END() { held_end(); }

int PFCTG_RUN_CHANGEABLE_BRANCHES() { return g_held.open ? static_cast<int>(g_changeable.size()) : -1; }

void PFCTG_HELD_RUN_ONE(int& status, double& loading, int& branch, double& margin, int& bus, int k, bool record) {
  status = 0;
  if (!g_held.open) return;
  held_solve(k, false, status);
  if (MSG_IS_SEVERE(status)) {
    held_end();
    return;
  }
  rank_one(status, loading, branch, margin, bus, k, record);
}

void PFCTG_RESTORE_SLOT(int slot) {
  restore_slot(slot, false);
  int scratch = 0;
  PFCTG_NETWORK_REBUILD(scratch);
  PFCTG_POST_CONTINGENCY_STATE = false;
}

}  // namespace kelvora
