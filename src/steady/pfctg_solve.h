#pragma once
// The static contingency run: every selected contingency solved on the base
// case kept in an operating-point slot, one contingency for the assessment
// tasks, and the admittance-reduction retry. The run wrappers that hold the
// Jacobian store around them are services (services/dispatch/pfctg_run.h).

#include <cstdint>

namespace kelvora {

// Every selected contingency; the base case is kept in the slot (2 from
// every caller). Status: 0, or a severe status that ended the run.
void PFCTG_RUN_SELECTED(bool abort_on_imbalance, int slot, int& status);
// Contingency k alone; the network is left in its post-contingency state
// and the caller restores its slot. Outputs after a failed solution:
// loading 101, branch 0, margin 0, bus 0.
void PFCTG_RUN_ONE(int& status, double& loading, int& branch, double& margin, int& bus, int k, bool record,
                   bool keep_load_backup, int slot);
// A run held open between calls, for contingencies that come one at a time
// (the tasks of a distributed run): begin saves the base case in the slot
// and builds what a run of PFCTG_RUN_SELECTED builds once; each
// PFCTG_HELD_RUN_ONE puts back the base case's operating point after the
// contingency before, as the next contingency of a local run does, and
// solves k (outputs as PFCTG_RUN_ONE). A severe status, PFCTG_RUN_ONE and
// PFCTG_RUN_SELECTED end it.
void PFCTG_HELD_RUN_BEGIN(int slot);
bool PFCTG_HELD_RUN_OPEN(int slot);
void PFCTG_HELD_RUN_ONE(int& status, double& loading, int& branch, double& margin, int& bus, int k, bool record);
void PFCTG_HELD_RUN_END();
// How many branches an open run (held or not) puts back, checks and
// prepares between contingencies whatever the contingency; -1 outside a run.
int PFCTG_RUN_CHANGEABLE_BRANCHES();
// The case of the slot back after PFCTG_RUN_ONE, with its own topology and
// the generator limits that the contingency changed.
void PFCTG_RESTORE_SLOT(int slot);
// Applies the events of k and solves. Status: 0 converged, a power-flow
// outcome (1..4, -1), an event status, 6 (MW imbalance with abort set), a
// status of the network check, or a severe status.
void PFCTG_CASE_SOLVE(int& status, int k, bool abort_on_imbalance, bool keep_load_backup);
// The base case kept in the slot put back after a contingency: the operating
// point alone when the next contingency follows (its own rebuild and
// solution do the rest), else whole, with its topology rebuilt.
void PFCTG_BASE_RESTORE(int slot, bool next_contingency);
// The network rebuild after a change of topology.
void PFCTG_NETWORK_REBUILD(int& status);
// Island searches made by the rebuilds (a run leaves out those that would
// find the base network's islands again).
extern std::int64_t PFCTG_ISLAND_SEARCHES;
// Rankings that took their branch loadings from the end of the contingency's
// own Newton solution instead of computing them again.
extern std::int64_t PFCTG_RANKS_FROM_SOLUTION;
void PFCTG_CONVERGENCE_TEXT(int outcome);
// The Y-reduction percentage of the execution dialog, corrected into 1..99.
void PFCTG_SET_YFR0(double& value);

// Where the time of the contingency runs goes (the benchmark reads it):
// processor seconds of the run thread in the whole of each contingency
// (restore, events, rebuild, solution, ranking) and in the Newton solutions
// alone, and the wall-clock seconds of the whole. Of what lies outside the
// solutions: the restore of the base case before a contingency, the
// network rebuild after its events and the ranking of its results.
struct PfctgTimes {
  double total = 0.0;
  double newton = 0.0;
  double wall = 0.0;
  double restore = 0.0;
  double rebuild = 0.0;
  double rank = 0.0;
  long contingencies = 0;
};
extern PfctgTimes PFCTG_TIMES;
extern bool PFCTG_TIMING;  // off by default: no clock reads in normal runs
// Called after each contingency of a run with its index and outcome, the
// network in its post-contingency state, outside the timed part (the
// benchmark checks each solution with it).
using PfctgCaseHook = void (*)(int k, int status);
extern PfctgCaseHook PFCTG_CASE_HOOK;

// The user-defined tables sit above this layer: the run wrappers install
// what reserves their rows for the contingencies of a run (false when there
// is no room, and the run does not start) and what records the result of
// contingency k. While none is installed nothing is recorded.
struct PfctgRecorder {
  bool (*reserve)(int count) = nullptr;
  void (*record)(int status, int k) = nullptr;
};
extern PfctgRecorder PFCTG_RECORDER;

}  // namespace kelvora
