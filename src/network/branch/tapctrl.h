#pragma once
// Tap-changer and phase-shifter control steps used by the power flows, the
// control-data checks run at every network build, and the bounded
// breadth-first search over the bus adjacency that those checks share with
// the switched-shunt checks.

#include <array>
#include <span>
#include <vector>

#include "core/ftext.h"

namespace kelvora {

// ------------------------------------------------------------ control steps
// Within a run of solutions on one network (a contingency run), the branches
// whose bounce counts and control states its solutions can change, in index
// order, every tap changer among them: while the list is set and the table
// holds as many branches as when it was set, the bounce reset visits only
// these, and the tap-changer checks only the tap changers among them. The
// run that sets it answers for no other branch counting a bounce, and
// clears it at its end.
void BRANCH_CONTROL_LIST_SET(std::span<const int> branches);
void BRANCH_CONTROL_LIST_CLEAR();
// The list while it holds, else nullptr. Within such a run no branch off
// the list changes an operating-point field during a solution.
const std::vector<int>* BRANCH_CONTROL_LIST_HELD();
bool BRANCH_ANY_TAP_STEP();
void BRANCH_RESET_TAP_BOUNCES();
// Every branch in the released control state with no bounce counted, as a
// solution's preparation leaves a branch no control holds: for a case read
// from a file that does not carry control states (a saved case), whose
// records say no solution has prepared them.
void BRANCH_CONTROLS_RELEASE_ALL();
void OLTC_BOUNCE_REPORT();
void PHSHIFT_MW_CHECK(int b);
void PHSHIFT_DROP_NTH_CONTROL(int k);
void OLTC_ROUND_TAPS();
void OLTC_RELEASE(int b);
void OLTC_RELEASE_AT_BUS(int p);
void OLTC_RELEASE_ALL();
void OLTC_ENGAGE_ALL();
void OLTC_DROP_AT_BUS(int p);
void OLTC_CLEAR_AT_BUS(int p);

// ------------------------------------------------------------ control checks
void OLTC_CHECK_CONTROLS();
void OLTC_INCONSISTENT_WARNING(int i, int j);

// ------------------------------------------------------------ bounded search
inline constexpr int NET_BFS_LAYER_MAX = 500;  // buses one layer may hold
inline constexpr int NET_BFS_FAR = 1000;       // farther than the maximum depth
inline constexpr int NET_BFS_UNREACHABLE = -2;
inline constexpr int NET_BFS_OVERFLOW = -3;

// The search's local record: the next layer with its count, the
// all-branches flag and the adjacency entry being examined.
struct NET_BFS_SEARCH {
  std::array<int, NET_BFS_LAYER_MAX> QUEUE2{};  // next layer, internal bus indexes
  int count = 0;                                // buses in QUEUE2
  bool all_branches = true;                     // false: only branches closed at both ends
  int entry = 0;                                // current adjacency entry
};

// 0 when a = b; the number of branches on the shortest path when it is at
// most max_depth; NET_BFS_FAR when farther; -2 unreachable; -3 a layer would
// exceed 500 buses.
int NET_BFS_DEPTH(int a, int b, int max_depth, bool all_branches);
bool NET_BFS_ADJACENT(NET_BFS_SEARCH& s, int p, int q);
bool NET_BFS_EXPAND(NET_BFS_SEARCH& s, int p);
// Sum of the series susceptances of every branch of p's list that ends at q.
double NET_SERIES_B_BETWEEN(int p, int q);

}  // namespace kelvora
