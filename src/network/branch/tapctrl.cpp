// Tap-changer and phase-shifter control steps, the control-data checks of
// the network build, and the bounded breadth-first search over the bus
// adjacency.
//
// Chains: BUS[c].TAPCNTRL is the first tap changer that controls bus c and
// CTLNEXT of each member the next one; BRANCH_PREPARE_SOLUTION rebuilds them.

#include "network/branch/tapctrl.h"

#include <cmath>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "network/case_base.h"
#include "network/branch/branch.h"
#include "network/branch/branch_internal.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/topology/netadj.h"
#include "network/shunt/shunt.h"

namespace kelvora {

namespace {

// Members of the chain of bus p, first to last. The walk stops after as many
// members as there are branches, so a damaged chain cannot loop for ever.
template <class F>
void for_each_chain_member(int p, F&& f) {
  // An index outside the bus table gives an empty walk, so callers need no range test of their
  // own.
  if (p < 1 || p > BUS.capacity()) return;
  int guard = BRANCH_COUNT;
  // CTLNEXT is read after f(b) returns. The callback may change the state of the member but must
  // leave that link alone, or the rest of the chain is lost.
  for (int b = BUS[p].TAPCNTRL; b > 0 && b <= BRANCH.capacity() && guard-- > 0; b = BRANCH[b].CTLNEXT) f(b);
}

// See BRANCH_CONTROL_LIST_SET.
struct ControlList {
  std::vector<int> branches;
  int count = -1;  // branches in the table when set; -1 while not set
  bool prepared = false;  // see branch_control_list_prepared
};
ControlList g_control;

// f(b) for the branches of the control list, or for every branch while none
// is set, in index order.
template <class F>
void for_each_listed_branch(F&& f) {
  if (const std::vector<int>* list = branch_control_list()) {
    for (const int b : *list) f(b);
  } else {
    for (int b = 1; b <= branch_used(); ++b) f(b);
  }
}

}  // namespace

// ------------------------------------------------------------ control steps

bool BRANCH_ANY_TAP_STEP() {
  for (int i = 1; i <= branch_used(); ++i) {
    if (BRANCH[i].TAPSTEP != 0.0) return true;
  }
  return false;
}

const std::vector<int>* branch_control_list() {
  // Only the count is compared. A list set with 120 branches stops holding as soon as the table
  // has 121, and the callers then fall back to walking the whole table. An empty list still holds,
  // since its count is not -1.
  return g_control.count >= 0 && g_control.count == branch_used() ? &g_control.branches : nullptr;
}

bool branch_control_list_prepared() { return g_control.prepared && branch_control_list() != nullptr; }

// Nothing is noted while no list holds, and setting or clearing a list drops the note, so it
// belongs to the present list alone.
void branch_control_list_note_prepared() { g_control.prepared = branch_control_list() != nullptr; }

const std::vector<int>* BRANCH_CONTROL_LIST_HELD() { return branch_control_list(); }

void BRANCH_CONTROL_LIST_CLEAR() {
  g_control.branches.clear();
  g_control.count = -1;
  g_control.prepared = false;
}

// Indexes outside the table are dropped, while order and repeats are kept as given. The caller
// must therefore pass them in ascending order, which the tap-changer checks rely on.
void BRANCH_CONTROL_LIST_SET(std::span<const int> branches) {
  g_control.branches.clear();
  g_control.prepared = false;
  const int used = branch_used();
  for (const int b : branches) {
    if (b >= 1 && b <= used) g_control.branches.push_back(b);
  }
  g_control.count = used;
}

// Written only where set: at the end of every solution almost every counter
// is already zero, and a store would dirty each branch record.
void BRANCH_RESET_TAP_BOUNCES() {
  for_each_listed_branch([](int i) {
    if (BRANCH[i].CHGMODE != 0) BRANCH[i].CHGMODE = 0;
  });
}

// This touches the branch records only. Unlike OLTC_RELEASE it resets no bus equation code, and
// ACTIVE keeps its value, so the controls can be engaged again.
void BRANCH_CONTROLS_RELEASE_ALL() {
  for (int i = 1; i <= branch_used(); ++i) {
    BRANCH_REC& r = BRANCH[i];
    r.TIPO = BRANCH_CTL_RELEASED;
    r.CHGMODE = 0;
  }
}

void OLTC_BOUNCE_REPORT() {
  const int limit = PF_SETTINGS[PF_SET_WORKING].BOUNCE_LIMIT;
  for (int i = 1; i <= branch_used(); ++i) {
    // The counter has to pass the limit: with a limit of 3, a count of 3 is skipped and 4 is
    // printed.
    if (BRANCH[i].CHGMODE <= limit) continue;
    MSG_FORMAT_LINE("('Warning(Branch): Transf: ',A20,' bouncings at limit:',I2)",
                    {BRANCH_LABEL_TEXT(i), BRANCH[i].CHGMODE});
  }
}

void PHSHIFT_MW_CHECK(int b) {
  if (!branch_valid_index(b)) return;
  BRANCH_REC& r = BRANCH[b];
  if (r.ACTIVE <= 0 || !branch_ends_closed(r)) return;
  double p_mw = 0.0;
  double q_mvar = 0.0;
  BRANCH_FLOW_AT_END(b, BUS_FIND_INDEX(r.FROMBUS), p_mw, q_mvar);
  // For a phase shifter VMIN and VMAX hold the flow band in per unit, so the flow in MW is divided
  // by the system base before it is compared.
  const double p = p_mw / SYSTEM_MVA_BASE;
  const bool wide = r.VMAX - r.VMIN >= 0.01;
  // The flow must leave the band by more than 0.01 and the angle must still have room on the side
  // that corrects it. Otherwise the last branch releases the control, even with the flow outside
  // the band.
  if (p > r.VMAX + 0.01 && r.DEF > r.DEFMIN) {
    // In a wide band the target lies a tenth of the width above VMIN, whichever limit was passed.
    // With a band of 0.5 to 1.0, a flow of 1.2 gives 1.0 - 0.45 = 0.55 and a flow of 0.3 gives 0.5
    // + 0.05 = 0.55. A band narrower than 0.01 aims at the violated limit itself.
    r.PTARGET = wide ? r.VMAX - 0.9 * (r.VMAX - r.VMIN) : r.VMAX;
    r.TIPO = BRANCH_CTL_SHIFT;
  } else if (p < r.VMIN - 0.01 && r.DEF < r.DEFMAX) {
    r.PTARGET = wide ? r.VMIN + 0.1 * (r.VMAX - r.VMIN) : r.VMIN;
    r.TIPO = BRANCH_CTL_SHIFT;
  } else {
    r.TIPO = BRANCH_CTL_RELEASED;
  }
}

void PHSHIFT_DROP_NTH_CONTROL(int k) {
  int n = 0;
  for (int i = 1; i <= branch_used(); ++i) {
    BRANCH_REC& r = BRANCH[i];
    if (!branch_ends_closed(r) || r.TIPO != BRANCH_CTL_SHIFT) continue;
    // k counts from 1 over the closed branches in shift control, in index order. A k beyond their
    // number changes nothing. After a drop the ones behind it move up by one, because the dropped
    // branch no longer matches.
    if (++n == k) {
      // With ACTIVE at 0, PHSHIFT_MW_CHECK returns early and cannot put the branch back into shift
      // control.
      r.ACTIVE = 0;
      r.TIPO = BRANCH_CTL_RELEASED;
      return;
    }
  }
}

// Rounding works on the entered ratio: steps count from the entered minimum
// ratio 1 / TAPMAX.
void OLTC_ROUND_TAPS() {
  for (int i = 1; i <= branch_used(); ++i) {
    BRANCH_REC& r = BRANCH[i];
    // A zero step means there are no positions to round to, and it would be a division by zero
    // below.
    if (r.TIPO != BRANCH_CTL_TAP || r.TAPSTEP == 0.0) continue;
    // TAP is the reciprocal of the entered ratio, so the largest TAP belongs to the smallest
    // ratio. With a minimum ratio of 0.9, a step of 0.0125 and a present ratio of 0.957, n is
    // round(4.56) = 5, the ratio becomes 0.9625 and TAP about 1.039.
    const double ratio = 1.0 / r.TAP;
    const double ratio0 = 1.0 / r.TAPMAX;
    const double n = std::round((ratio - ratio0) / r.TAPSTEP);
    r.TAP = 1.0 / (ratio0 + n * r.TAPSTEP);
    // The range need not be a whole number of steps, so rounding can pass its end. From 0.9 to 1.1
    // in steps of 0.03, the ratio 1.1 rounds to step 7, which is 1.11, and is brought back to the
    // limit.
    if (r.TAPMIN > r.TAP) r.TAP = r.TAPMIN;
    if (r.TAP > r.TAPMAX) r.TAP = r.TAPMAX;
    // The release comes last and keeps the rounded tap from being moved again by the tap control.
    OLTC_RELEASE(i);
  }
}

void OLTC_RELEASE(int b) {
  if (!branch_valid_index(b)) return;
  BRANCH_REC& r = BRANCH[b];
  if (!branch_ends_closed(r)) return;
  // This must come before the chain is walked: the branch is normally a member itself, and its old
  // state would count as a tap changer still in control.
  r.TIPO = BRANCH_CTL_RELEASED;
  const int c = r.CTLBUSIDX;
  if (c == 0) return;
  bool any_controlling = false;
  for_each_chain_member(c, [&](int m) {
    if (BRANCH[m].TIPO == BRANCH_CTL_TAP) any_controlling = true;
  });
  // The bus gets its equation code back only with the last release. When two tap changers hold one
  // bus, the first release leaves the code alone and the second resets it.
  if (!any_controlling) BUS_RESET_EQ_CODE(c);
}

void OLTC_RELEASE_AT_BUS(int p) {
  for_each_chain_member(p, [](int m) { OLTC_RELEASE(m); });
}

void OLTC_RELEASE_ALL() {
  for (int p = 1; p <= BUS_COUNT(); ++p) {
    for_each_chain_member(p, [](int m) {
      if (BRANCH[m].KIND == BRANCH_KIND_TAP_CHANGER) OLTC_RELEASE(m);
    });
  }
}

void OLTC_ENGAGE_ALL() {
  for (int p = 1; p <= BUS_COUNT(); ++p) {
    const int first = BUS[p].TAPCNTRL;
    if (first <= 0 || first > BRANCH.capacity()) continue;
    // The first member decides for the whole chain: if its controlled bus does not exist or it is
    // no tap changer, no member is engaged.
    if (!BUS_EXISTS(BRANCH[first].BC) || BRANCH[first].KIND != BRANCH_KIND_TAP_CHANGER) continue;
    for_each_chain_member(p, [](int m) { OLTC_ENGAGE(m, true, false); });
  }
}

namespace {

void drop_at_bus(int p, bool clear_bus) {
  if (p < 1 || p > BUS.capacity()) return;
  const int first = BUS[p].TAPCNTRL;
  if (first <= 0 || first > BRANCH.capacity()) return;
  // The controlled bus is read from the first member and reset before the walk, because the walk
  // zeroes CTLBUSIDX. The chain links themselves stay until BRANCH_PREPARE_SOLUTION rebuilds them.
  const int c = BRANCH[first].CTLBUSIDX;
  if (c > 0) BUS_RESET_EQ_CODE(c);
  for_each_chain_member(p, [clear_bus](int m) {
    BRANCH_REC& r = BRANCH[m];
    r.ACTIVE = 0;
    r.TIPO = BRANCH_CTL_RELEASED;
    // With no controlled index left, a later OLTC_RELEASE of this branch does not touch the
    // equation code of the bus.
    r.CTLBUSIDX = 0;
    if (clear_bus) r.BC = EXTNUM{};
  });
}

}  // namespace

// The entered controlled bus stays in BC here, while OLTC_CLEAR_AT_BUS empties it as well.
void OLTC_DROP_AT_BUS(int p) { drop_at_bus(p, false); }
void OLTC_CLEAR_AT_BUS(int p) { drop_at_bus(p, true); }

// ------------------------------------------------------------ bounded search

namespace {

// This layer is shared by all searches, so only one may run at a time. The next layer belongs to
// the caller's NET_BFS_SEARCH.
std::array<int, NET_BFS_LAYER_MAX> QUEUE1{};  // the layer being examined
int g_queue1_count = 0;

bool usable(const NET_BFS_SEARCH& s, int branch) {
  return s.all_branches || branch_ends_closed(BRANCH[branch]);
}

}  // namespace

bool NET_BFS_ADJACENT(NET_BFS_SEARCH& s, int p, int q) {
  for (s.entry = branch_first_entry(p); s.entry > 0; s.entry = NET_ENTRY_NEXT(s.entry)) {
    // An unusable branch does not end the walk, since a parallel one further down the list may
    // still join the two buses.
    if (NET_ENTRY_OTHER_BUS(s.entry) == q && usable(s, NET_ENTRY_BRANCH(s.entry))) return true;
  }
  return false;
}

bool NET_BFS_EXPAND(NET_BFS_SEARCH& s, int p) {
  for (s.entry = branch_first_entry(p); s.entry > 0; s.entry = NET_ENTRY_NEXT(s.entry)) {
    if (!usable(s, NET_ENTRY_BRANCH(s.entry))) continue;
    const int o = NET_ENTRY_OTHER_BUS(s.entry);
    bool held = false;
    // Only the next layer is searched for repeats. Buses of earlier layers can come back, which
    // does not change the depth of the first hit but leaves it to max_depth to end the search.
    for (int k = 0; k < s.count && !held; ++k) held = s.QUEUE2[static_cast<std::size_t>(k)] == o;
    if (held) continue;
    // The limit is tested after the repeat test, so a full layer fails only when a new bus has to
    // be added.
    if (s.count >= NET_BFS_LAYER_MAX) return false;
    s.QUEUE2[static_cast<std::size_t>(s.count++)] = o;
  }
  return true;
}

int NET_BFS_DEPTH(int a, int b, int max_depth, bool all_branches) {
  if (a == b) return 0;
  NET_BFS_SEARCH s;
  s.all_branches = all_branches;
  s.QUEUE2[0] = a;
  s.count = 1;
  int level = 0;
  for (;;) {
    ++level;
    // The level is counted before it is tested: with max_depth 3, levels 1 to 3 are examined and
    // the fourth gives NET_BFS_FAR.
    if (level > max_depth) return NET_BFS_FAR;
    g_queue1_count = s.count;
    // The layer is copied because NET_BFS_EXPAND refills QUEUE2 while this one is still being
    // read.
    for (int k = 0; k < s.count; ++k) QUEUE1[static_cast<std::size_t>(k)] = s.QUEUE2[static_cast<std::size_t>(k)];
    // The whole layer is tested before it is expanded, so the first hit is the shortest path. For
    // a - x - b, level 1 finds no branch from a to b and expands to x, and level 2 returns 2.
    for (int k = 0; k < g_queue1_count; ++k) {
      if (NET_BFS_ADJACENT(s, QUEUE1[static_cast<std::size_t>(k)], b)) return level;
    }
    if (g_queue1_count == 0) return NET_BFS_UNREACHABLE;
    s.count = 0;
    for (int k = 0; k < g_queue1_count; ++k) {
      if (!NET_BFS_EXPAND(s, QUEUE1[static_cast<std::size_t>(k)])) return NET_BFS_OVERFLOW;
    }
    if (s.count == 0) return NET_BFS_UNREACHABLE;
  }
}

double NET_SERIES_B_BETWEEN(int p, int q) {
  double sum = 0.0;
  for (int e = branch_first_entry(p); e > 0; e = NET_ENTRY_NEXT(e)) {
    // Parallel branches add up, and open ones count too, as the branch status is not looked at.
    if (NET_ENTRY_OTHER_BUS(e) == q) sum += BRANCH[NET_ENTRY_BRANCH(e)].B;
  }
  return sum;
}

// ------------------------------------------------------------ control checks

void OLTC_INCONSISTENT_WARNING(int i, int j) {
  MSG_FORMAT_LINE("('Warning(OLTC): Inconsistent controls for branches ',A20,' and ',A20)",
                  {BRANCH_LABEL_TEXT(i), BRANCH_LABEL_TEXT(j)});
}

namespace {

bool controlling_tap(const BRANCH_REC& r) { return r.KIND == BRANCH_KIND_TAP_CHANGER && r.ACTIVE > 0; }

void warn_bus_branch(const char* format, int i) {
  MSG_FORMAT_LINE(format, {EXTNUM_TO_TEXT(BRANCH[i].BC), BRANCH_LABEL_TEXT(i)});
}

// The passes below only take control away (ACTIVE to 0) and change neither
// kinds nor the branch count: the branches that control when they start are
// found in one walk, and each pass visits those, in index order, asking
// again whether each still controls.
void pass_pairs(const std::vector<int>& taps) {
  for (std::size_t x = 0; x < taps.size(); ++x) {
    const int i = taps[x];
    BRANCH_REC& a = BRANCH[i];
    if (!branch_ends_closed(a) || !controlling_tap(a)) continue;
    for (std::size_t y = x + 1; y < taps.size(); ++y) {
      const int j = taps[y];
      BRANCH_REC& b = BRANCH[j];
      // Tap changers that share one controlled bus may work together, so they are no conflict.
      if (!controlling_tap(b) || b.BC == a.BC) continue;
      const bool parallel = (a.FROMBUS == b.FROMBUS && a.TOBUS == b.TOBUS) ||
                            (a.FROMBUS == b.TOBUS && a.TOBUS == b.FROMBUS);
      if (parallel) {
        MSG_FORMAT_LINE("('Warning(OLTC): Parallel OLTCs between buses ',A20,' controlling different buses')",
                        {BRANCH_LABEL_TEXT(i)});
        // The inner loop goes on with a although it has just lost control, so each further tap
        // changer in conflict with it is disabled too. If 4, 7 and 9 are parallel and control
        // three different buses, the first pair disables 4 and 7, and comparing 4 with 9 then
        // disables 9.
        a.ACTIVE = 0;
        b.ACTIVE = 0;
        continue;
      }
      // SIDE 1 stands for the from end and 2 for the to end. The pair clashes when the shared bus
      // lies on the controlled side of both: 10 - 20 with SIDE 1 and 30 - 10 with SIDE 2 meet at
      // 10, but with SIDE 1 on the second there is no clash.
      const bool clash = (b.FROMBUS == a.FROMBUS && a.SIDE == 1 && b.SIDE == 1) ||
                         (b.TOBUS == a.TOBUS && a.SIDE == 2 && b.SIDE == 2) ||
                         (b.TOBUS == a.FROMBUS && a.SIDE != b.SIDE && a.SIDE == 1) ||
                         (b.FROMBUS == a.TOBUS && a.SIDE != b.SIDE && a.SIDE == 2);
      if (clash) {
        OLTC_INCONSISTENT_WARNING(i, j);
        a.ACTIVE = 0;
        b.ACTIVE = 0;
      }
    }
  }
}

// One block of the reach and side checks; returns false when it disabled the branch.
bool reach_block(int i, bool all_branches) {
  BRANCH_REC& r = BRANCH[i];
  const int c = BUS_FIND_INDEX(r.BC);
  const int f = BUS_FIND_INDEX(r.FROMBUS);
  const int t = BUS_FIND_INDEX(r.TOBUS);
  const int dt = NET_BFS_DEPTH(t, c, 3, all_branches);
  const int df = NET_BFS_DEPTH(f, c, 3, all_branches);
  const char* remote = all_branches ? "('Warning(OLTC): Controlled bus ',A9,' is very remote from Branch ',A20)"
                                    : "('Warning(OLTC): Controlled bus ',A9,' is temporarily very remote from Branch ',A20)";
  const char* isolated = all_branches ? "('Warning(OLTC): Controlled bus ',A9,' for Branch ',A20,' is isolated')"
                                      : "('Warning(OLTC): Controlled bus ',A9,' for Branch ',A20,' is temporarily isolated')";
  const char* wrong = all_branches ? "('Warning(OLTC): Side of controlled bus ',A9,' for Branch ',A20,' is wrong')"
                                   : "('Warning(OLTC): Side of controlled bus ',A9,' for Branch ',A20,' is temporarily wrong')";
  bool disable = false;
  const char* message = nullptr;
  // Both ends must be too far away. If only one is, its value of 1000 serves as a large distance
  // in the side test below.
  if (dt == NET_BFS_FAR && df == NET_BFS_FAR) {
    message = remote;
  } else if (dt == NET_BFS_UNREACHABLE || df == NET_BFS_UNREACHABLE) {
    message = isolated;
  } else if (dt < 0 || df < 0) {
    return true;
  } else if (all_branches && dt == 1 && df == 1) {
    // With both ends one branch away the distances cannot tell the side, so the stronger
    // connection does. For SIDE 1 and bf = 10, the side is wrong once bt exceeds 18.
    const double bf = std::fabs(NET_SERIES_B_BETWEEN(f, c));
    const double bt = std::fabs(NET_SERIES_B_BETWEEN(t, c));
    if ((r.SIDE == 1 && bt > 1.8 * bf) || (r.SIDE == 2 && bf > 1.8 * bt)) message = wrong;
  } else if ((r.SIDE == 1 && dt < df) || (r.SIDE != 1 && dt > df)) {
    message = wrong;
  }
  if (message != nullptr) {
    warn_bus_branch(message, i);
    r.ACTIVE = 0;
    disable = true;
  }
  return !disable;
}

void pass_reach(const std::vector<int>& taps) {
  for (const int i : taps) {
    const BRANCH_REC& r = BRANCH[i];
    if (!branch_ends_closed(r) || !controlling_tap(r)) continue;
    if (BUS_FIND_INDEX(r.BC) == 0) continue;
    // The second check, over closed branches only, runs just for a branch that kept its control in
    // the first, so a branch gets at most one of these warnings.
    if (reach_block(i, true)) reach_block(i, false);
  }
}

void pass_radial(const std::vector<int>& taps) {
  for (const int i : taps) {
    BRANCH_REC& r = BRANCH[i];
    if (!controlling_tap(r)) continue;
    const int f = BUS_FIND_INDEX(r.FROMBUS);
    const int t = BUS_FIND_INDEX(r.TOBUS);
    if (f == 0 || t == 0) continue;
    const int nf = NET_BUS_NEIGHBOURS(f);
    const int nt = NET_BUS_NEIGHBOURS(t);
    // Only a branch with an end that has a single neighbour is of interest here.
    if (nf != 1 && nt != 1) continue;
    const char* cannot = "('Warning(OLTC):Branch ',A20,' cannot control')";
    if (r.DEF != 0.0) {
      MSG_FORMAT_LINE(cannot, {BRANCH_LABEL_TEXT(i)});
      r.ACTIVE = 0;
      continue;
    }
    // g is the end with the single neighbour, and the from end when both have one. Only control of
    // the opposite bus is examined further.
    const int g = nf == 1 ? f : t;
    const EXTNUM far_bus = nf == 1 ? r.TOBUS : r.FROMBUS;
    if (!(r.BC == far_bus)) continue;
    const bool has_unit = GEN.capacity() >= g && GEN[g].LIST > 0;
    const bool has_shunt = SHT_GET(g) != 0;
    // Control of the far bus needs a unit or a shunt at g, and g must not be of type 3.
    if ((!has_unit && !has_shunt) || BUS_GET_TYPE(g) == 3) {
      MSG_FORMAT_LINE(cannot, {BRANCH_LABEL_TEXT(i)});
      r.ACTIVE = 0;
      continue;
    }
    if (!has_unit) continue;
    // The unit takes over the far bus at the middle of the band and the tap changer holds the
    // unit's own bus at that voltage: 0.98 to 1.02 becomes 1.00 for both.
    const double v = (r.VMIN + r.VMAX) / 2.0;
    GEN_SET_REMOTE_CONTROL(g, v, r.BC);
    // BC may change only after it was handed to the unit. As it now names g, the next check no
    // longer finds the far bus controlled and leaves the branch as it is.
    r.BC = BUS[g].NUM;
    r.VMIN = v;
    r.VMAX = v;
  }
}

}  // namespace

void OLTC_CHECK_CONTROLS() {
  // Kept between calls: a contingency run checks before every contingency.
  static std::vector<int> taps;
  taps.clear();
  if (const std::vector<int>* list = branch_control_list()) {
    for (const int i : *list) {
      if (controlling_tap(BRANCH[i])) taps.push_back(i);
    }
  } else {
    const int used = branch_used();
    for (int i = 1; i <= used; ++i) {
      // A few records ahead asked for early, as the walk's stride outruns the
      // processor's own guess.
      if (i + 16 <= used) __builtin_prefetch(&BRANCH[i + 16].ACTIVE);
      if (controlling_tap(BRANCH[i])) taps.push_back(i);
    }
  }
  if (taps.empty()) return;
  pass_pairs(taps);
  pass_reach(taps);
  // This pass comes last because it can rewrite BC and the voltage band, and the two before it
  // judge the controlled bus as entered.
  pass_radial(taps);
}

}  // namespace kelvora
