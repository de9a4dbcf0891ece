#pragma once
// Newton power flow in polar coordinates: the driver, the mismatch, the
// Jacobian in 2x2 blocks with its block store, the 2x2-block LU and the
// general sparse LU path, the state update, the control steps (taps, phase
// shifters, generator reactive limits, switched shunts) and the branch flows.
//
// The Newton system: block row k <= bus count stands for bus k (row 1 the
// active, row 2 the reactive equation; unknowns the angle correction and
// dV/V, or for equation code 4 the common relative tap change of the
// transformers that hold the bus). Blocks after the buses belong to the
// phase shifters under MW control, in branch order (shift correction and a
// dummy). Entries are derivatives of the calculated quantities, so the
// correction x solves J x = mismatch.
//
// The store and its factors belong to the run thread that allocated them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/ftext.h"
#include "core/table.h"
#include "network/bus/bus_injection.h"

namespace kelvora {

// ------------------------------------------------------------ status codes
// Solver codes of the dispatch (texts written by PF_SOLVE_STATUS_MSG).
inline constexpr int PFJ_GENERAL_SOLVE_FAILED = 1;
inline constexpr int PFJ_INVALID_ENTRIES = 3;
inline constexpr int PFJ_SINGULAR = 4;
inline constexpr int PFJ_INVALID_SINGULAR = 7;
inline constexpr int PFJ_RECTANGULAR = 11;
inline constexpr int PFJ_NULL_PIVOT = 12;
inline constexpr int PFJ_NO_SPACE = 13;

// ------------------------------------------------------------ result words
extern std::int32_t PF_RESULT_CODE;        // 0 converged, 1 not converged, 2 failed, -1 stopped
// The result code while no power flow has run (neither converged nor not).
inline constexpr std::int32_t PF_RESULT_NOT_RUN = -9;
extern std::int32_t PF_RESULT_ITERATIONS;  // Newton steps taken and kept
extern double PF_RESULT_MISMATCH;          // largest mismatch of the last evaluation, pu
extern std::int32_t PF_SWING_CHECK;        // 0 none, 1 MW, 2 Mvar, 3 both

// ------------------------------------------------------------ driver
// set 0: the normal option set, otherwise the contingency set. Returns at
// once with a severe status (9000, 9001); the result words are then not
// written.
void PF_NEWTON_SOLVE(int set, LOGICAL resolve, LOGICAL unit_check, int& status);
// Status-bar text of a pass, "Iter.= " with the count (I4) and "  Residue= "
// with the mismatch (D10.4), written into buf; returns the text.
std::string_view PF_ITER_STATUS_TEXT(char (&buf)[48], int k, double mismatch);

// The starting estimate of a flat start and the one-time swing MW
// redistribution, installed at program start (PF_STEADY_SERVICES_INSTALL).
// An empty entry skips its step: engine tests solve without them.
using PfStartEstimateFn = void (*)(int& status, int option);
using PfSwingRedistributeFn = void (*)(int& status);
extern PfStartEstimateFn PF_START_ESTIMATE_ENTRY;
extern PfSwingRedistributeFn PF_SWING_MW_REDISTRIBUTE_ENTRY;

// ------------------------------------------------------------ mismatch and report
void PF_MISMATCH(double& mismatch, int& order, LOGICAL& more);
double PF_BUS_P_MISMATCH(int i);
double PF_BUS_Q_MISMATCH(int i);
double PF_AREA_INTERCHANGE(int area);
void PF_TIE_FLOW_ADD(int branch, int area, double& sum);
// False when the interchange rows of the area swing buses cannot all hold:
// two rows for one area, or every area of a group tied only to each other
// holding its interchange (their interchanges sum to zero whatever the
// state, so the rows are dependent). With report, says which areas.
bool PF_AREA_ROWS_INDEPENDENT(bool report);
void PF_BUS_SCHEDULED_INJECTION();
// The same with the continuation's growth at increment dl of the load-growth
// parameter: each bus's generation moves by dl times its participation factor
// and its load by dl times its load increments.
void PF_MISMATCH_AT(double dl, double& mismatch, int& order, LOGICAL& more);
double PF_BUS_P_MISMATCH_AT(int i, double dl);
double PF_BUS_Q_MISMATCH_AT(int i, double dl);
void PF_BUS_SCHEDULED_INJECTION_AT(double dl);
// The phase-shifter rows after the buses; order grows by one per row.
void PF_BRANCH_FLOW_TERMS(int& order);
void PF_ITER_REPORT(int k, double alpha);

// ------------------------------------------------------------ state update
void PF_STATE_UPDATE(double alpha);
void PF_TAP_STEP_GUARD(double alpha, LOGICAL& step_kept, double limit);
void PF_TAP_UPDATE(int i, double alpha, double x2);
void PF_SHIFT_UPDATE(int& row, double alpha);

// ------------------------------------------------------------ singular handling
void PF_SOLVE_STATUS_MSG(int code, int rows, int columns);
void PF_NULL_PIVOT_RECOVER(int order, LOGICAL& unresolved);

// ------------------------------------------------------------ Jacobian
void PF_JACOBIAN_BUILD(int& order);
// One Newton solution, for the Jacobian's kept list of branch ends: within
// a solution (the packed branch terms held) branches keep their ends and
// statuses and only those that may move change their control state, so a
// list recorded in the solution is checked against those alone; any other
// build checks every branch. Made after the packed branch terms.
struct PfJacobianSolutionScope {
  PfJacobianSolutionScope();
  ~PfJacobianSolutionScope();
  PfJacobianSolutionScope(const PfJacobianSolutionScope&) = delete;
  PfJacobianSolutionScope& operator=(const PfJacobianSolutionScope&) = delete;
};
void PF_JAC_ADD_MASKED_BLOCK(int i, int j, double j11, double j12, double j21, double j22);
void PF_JAC_BUS_BRANCH_TERMS(int i);
void PF_JAC_Q_ROW_TERMS(int r, int b, double f);
void PF_JAC_PHASE_SHIFTER_ROWS(int& order);
void PF_JAC_AREA_ROWS(int area, int i);
void PF_JAC_AREA_TIE_TERMS(int e, int i, int area);
void PF_JAC_DCLINK_TERMS();
// The couplings the next build's branches give (every branch of the
// adjacency lists closed at both ends at buses in service, or any while open
// branches keep their blocks), handed to PFJ_ANALYSE_AHEAD when an analysis
// ahead is wanted: at the start of a solution, before its preparation.
void PF_JAC_ANALYSE_AHEAD();
// The four blocks of one DC pole between rectifier bus r and inverter bus v,
// D[0..7] the voltage sensitivities in the order of the converter solution.
void PF_JAC_DCLINK_POLE_TERMS(int r, int v, const double d[8]);

// ------------------------------------------------------------ block store
struct PfjStore {
  Table<std::int32_t> POINT;  // first store position of each row's chain, 0 empty
  Table<std::int32_t> LINK;   // next position of the same row, 0 ends
  Table<std::int32_t> JCOL;   // column of the block at a position
  Table<std::int32_t> JROW;   // row of the block at a position
  Table<double> JO11, JO12, JO21, JO22;  // block elements, row-major
  Table<double> RU1, RU2;     // right-hand side per row
  Table<double> X1, X2;       // solution per row
  Table<double> Y1, Y2;       // saved copy of the solution
};
extern PfjStore PFJ;
extern std::int32_t PFJ_NEXT_ENTRY;
extern std::int32_t PFJ_MAX_ROW;
extern std::int32_t PFJ_MAX_COL;
// Set when a block could not be stored (growth failed); the next
// factorisation then reports PFJ_NO_SPACE instead of solving a system with
// missing entries.
extern bool PFJ_STORE_LOST;

void PFJ_CLEAR();
void PFJ_ADD_BLOCK(int i, int j, double b11, double b12, double b21, double b22);
// A zero block that only keeps the pattern structurally symmetric.
void PFJ_ADD_PATTERN_BLOCK(int i, int j);
// Frame of one Jacobian build. A build through the store records its block
// calls; once the block LU has analysed that store, a later build whose
// calls come in the same sequence (checked call by call) writes each block
// straight into its place in the factor: no store, no search. BEGIN returns
// whether this build goes in place (allowed and possible), after clearing
// the store when it does not; END returns false when a build in place
// departed from the recorded sequence, which must then be made again with
// BEGIN(false). After a build in place the store holds the pattern of the
// recorded build but not the values (PFJ_STORE_VALUES_HELD false).
bool PFJ_BUILD_BEGIN(bool in_place_allowed);
bool PFJ_BUILD_END();
extern bool PFJ_STORE_VALUES_HELD;
extern std::int64_t PFJ_IN_PLACE_BUILDS;  // builds made in place (statistics)
// Builds that read the branch ends their buses visit from the list kept by
// an earlier build, not from the adjacency lists and branch records (statistics).
extern std::int64_t PFJ_KEPT_ENDS_BUILDS;
// A build in place as the Jacobian's loops see it: the recorded calls and
// where each writes. PFJ_IN_PLACE_ADD is PFJ_ADD_BLOCK of such a build
// (PFJ_ADD_PATTERN_BLOCK with zeros), for loops that make many calls in a
// row; PFJ_IN_PLACE_BUILD is nullptr while the build goes through the store.
inline constexpr std::int32_t PFJ_OP_ASSIGN = 1, PFJ_OP_THEN_ZERO = 2;
// A recorded call: the row and column it must come with, and where it writes.
struct PfjCall {
  std::int32_t row = 0, col = 0;
  std::int32_t op = 0;  // factor position * 4 + PFJ_OP_ flags; 0 writes nothing
};
struct PfjInPlaceBuild {
  const PfjCall* call = nullptr;  // 1-based, in the recorded sequence
  double* blocks = nullptr;       // the factor's values: position s's block at blocks + 4 s
  int next = 1;                   // the next call
  int calls = 0;                  // the calls recorded
  bool broken = false;            // a call departed from the record
};
PfjInPlaceBuild* PFJ_IN_PLACE_BUILD();
inline constexpr int PFJ_IN_PLACE_AHEAD = 32;  // calls
// One call: checked against the recorded sequence and written into its
// factor position.
[[gnu::always_inline]] inline void PFJ_IN_PLACE_ADD(PfjInPlaceBuild& r, int i, int j, double b11, double b12, double b21,
                                                double b22) {
  if (r.broken) return;
  const int k = r.next++;
  if (k > r.calls) {
    r.broken = true;
    return;
  }
  // The factor's blocks lie in pivot order, the calls come in bus order:
  // the place of a call some way ahead is asked for now.
  if (k + PFJ_IN_PLACE_AHEAD <= r.calls) {
    __builtin_prefetch(r.blocks + 4 * static_cast<std::ptrdiff_t>(r.call[k + PFJ_IN_PLACE_AHEAD].op >> 2), 1);
  }
  const PfjCall& c = r.call[k];
  if (c.row != i || c.col != j) {
    r.broken = true;
    return;
  }
  const int op = c.op;
  if (op == 0) return;
  double* y = r.blocks + 4 * static_cast<std::ptrdiff_t>(op >> 2);
  // The sums made before the block is stored: the same operations, without
  // reading back what was just written.
  double v11 = b11, v12 = b12, v21 = b21, v22 = b22;
  if ((op & PFJ_OP_ASSIGN) == 0) {
    v11 = y[0] + b11;
    v12 = y[1] + b12;
    v21 = y[2] + b21;
    v22 = y[3] + b22;
  }
  if ((op & PFJ_OP_THEN_ZERO) != 0) {
    v11 += 0.0;
    v12 += 0.0;
    v21 += 0.0;
    v22 += 0.0;
  }
  y[0] = v11;
  y[1] = v12;
  y[2] = v21;
  y[3] = v22;
}
void PFJ_RHS_SET(int k, double p, double q);
void PFJ_RHS_ADD(int k, double dp, double dq);
void PFJ_RHS_GET(int k, double& p, double& q);
double PFJ_RHS_MAX_ABS(int n);
// Makes room for rows 1..n of the right-hand side and the solution, so that
// a loop over them may write PFJ.RU1/RU2 directly; false when it could not.
bool PFJ_RHS_ROOM(int n);
void PFJ_RHS_CLEAR();
void PF_CORRECTION_GET(int i, double& x1, double& x2);
void PF_CORRECTION_SET(int i, double x1, double x2);
void PFJ_SOLUTION_CLEAR();
double PF_STEP_LIMIT_FACTOR(double limit, int n);
double PFJ_SOLUTION_NORM(int n);
void PFJ_SOLUTION_SCALE(double f);
// False when there is no room for the saved copy (made by the first save).
bool PFJ_SOLUTION_SAVE();
void PFJ_SOLUTION_FROM_SAVED();
void PFJ_SAVED_GET(int i, double& y1, double& y2);

// ------------------------------------------------------------ allocation
// The solver is chosen here, once: bit 0 of solver_option set selects the
// 2x2-block LU, clear the general sparse LU. Later calls of the dispatch use
// the choice of the allocation whatever option they pass, so an option
// changed in the options dialog during a run cannot select arrays that were
// never allocated. Status 0, 9000; PFJ_FREE 0, 9001.
void PFJ_ALLOC(int n, int nbr, int& status, LOGICAL solver_option);
void PFJ_FREE(int& status, LOGICAL solver_option);
// The store is allocated, not lost, for the solver and at least the size
// PFJ_ALLOC gives a network of n buses and nbr branches (what a solution
// grew it to is kept).
bool PFJ_STORE_FITS(int n, int nbr, LOGICAL solver_option);
bool PFJ_BLOCK_PATH();  // the solver of the present allocation
extern std::int32_t PFJ_LU_CAPACITY;

// ------------------------------------------------------------ 2x2-block LU
void PFJ_BLOCK_SYMBOLIC(int n, int& status);
void PFJ_BLOCK_FACTOR(int n, int& status, int symbolic_flag);
void PFJ_BLOCK_SOLVE(int n);
// Factor blocks (L, U and pivots) of the last block factorisation.
int PFJ_FACTOR_ENTRIES();
// Statistics of the symbolic requests: orderings computed and reused.
extern std::int64_t PFJ_ORDERINGS_COMPUTED;
extern std::int64_t PFJ_ORDERINGS_REUSED;
// Analyses of the block LU (fill pattern and factor positions), one per
// pattern of the store.
extern std::int64_t PFJ_ANALYSES;
// Set: every factorisation analyses afresh (a check of the kept analysis).
extern bool PFJ_ANALYSE_EVERY_TIME;
// The order and fill of the first analysis of a fresh store made ahead, on a
// thread of its own, while a solution's first passes run. START starts the
// thread for n rows, asleep until ANALYSE_AHEAD hands it what lists the
// couplings the first build is expected to make (it starts the thread
// itself when none waits). The thread runs `couplings` first, which gives
// the row graph of those couplings (row i's columns at cols[start[i]] ..
// cols[start[i + 1] - 1], rows 1..n, each row's columns ascending, once
// each, the diagonal left out) and must read nothing the solution writes:
// its own copies, or tables no solution changes. The next
// analysis takes that order and fill when the store's row graph is exactly
// the graph of these couplings with every row's diagonal (they are then
// those it would make itself), and drops them otherwise. WANTED: the store
// holds no analysis and the mode allows one ahead (AUTOMATIC: 1,000 rows or
// more and two processors or more to run on). DROP lets a waiting thread
// go, waits for the thread and drops what it made (a solution that ends
// before its first analysis).
enum class PfjAnalysisAhead { AUTOMATIC, ALWAYS, NEVER };
extern PfjAnalysisAhead PFJ_ANALYSIS_AHEAD;
bool PFJ_ANALYSIS_AHEAD_WANTED(int n);
void PFJ_ANALYSIS_AHEAD_START(int n);
using PfjCouplings = std::function<void(std::vector<std::int32_t>& start, std::vector<std::int32_t>& cols)>;
void PFJ_ANALYSE_AHEAD(int n, PfjCouplings couplings);
void PFJ_ANALYSIS_AHEAD_DROP();
// Analyses that took the order and fill made ahead, and work made ahead
// that an analysis dropped (statistics).
extern std::int64_t PFJ_ANALYSES_AHEAD_TAKEN;
extern std::int64_t PFJ_ANALYSES_AHEAD_DROPPED;
// Set while a run solves many topologies of one network (contingencies): a
// branch open at an end keeps its blocks in the Jacobian as zeros, so that
// every outage of a branch gives the pattern of the whole network and the
// order, fill and factor positions of the first solution serve them all.
extern bool PFJ_KEEP_OPEN_BRANCHES;

// The values of the last block factorisation kept aside (its pattern is
// the analysis's, kept while no new analysis is made): SAVE copies them,
// FITS says whether they still fit the analysis of n rows.
// SOLVE_CORRECTED solves, for the right-hand side of the store, the kept
// system changed by m in the rows and columns of buses f and t (f's two
// unknowns, then t's) into the solution of the store; false when it could
// not (the solution is then not set).
bool PFJ_KEPT_FACTOR_SAVE(int n);
bool PFJ_KEPT_FACTOR_FITS(int n);
void PFJ_KEPT_FACTOR_DROP();
bool PFJ_KEPT_FACTOR_SOLVE_CORRECTED(int n, int f, int t, const double m[4][4]);
// Whether that solve costs less than the assembly and factorisation it
// saves (by the rows of the factor it reaches; the pattern alone decides).
bool PFJ_KEPT_FACTOR_WORTH(int n, int f, int t);

// ------------------------------------------------------------ first step of an outage
// A run of contingencies that each open one branch starts every solution
// from the base case's voltages, where the Jacobian differs from the base
// case's own only in the blocks that couple the branch's two end buses. The
// base case's Jacobian at its solution is factorised once (CAPTURE: the
// next Newton solution, on the base case, keeps its first factor and the
// inputs of its first Jacobian); a later solution told its outage (OUTAGE,
// before it starts) takes its first step from that factor with a
// low-rank correction of those blocks: the same Newton step without its
// own assembly and factorisation. Wherever the inputs of its first
// Jacobian are not those of the base case but for the two end buses (codes,
// controls, voltages, shunts, other branches), or the system holds rows the
// correction does not cover, the solution builds and factorises as always.
// Both requests are for the next solution only.
void PF_FIRST_STEP_CAPTURE();
void PF_FIRST_STEP_OUTAGE(int branch);
bool PF_FIRST_STEP_HELD();  // a base case's factor and inputs are kept
void PF_FIRST_STEP_DROP();
// Off: every solution builds and factorises its first step (a check of the
// correction, and the reference of its benchmark).
extern bool PF_FIRST_STEP_ALLOWED;
// Set: the correction wherever its premise holds, even where it costs more
// than it saves (a small or meshed network), for its checks.
extern bool PF_FIRST_STEP_ALWAYS;
// First steps taken from the kept factor (statistics).
extern std::int64_t PF_FIRST_STEPS_KEPT_FACTOR;
// Within a solution (the driver): at the first step, after the mismatch.
// TRY returns true when the step is in PFJ.X1/X2 (order then set); KEEP
// takes the capture after the first factorisation when one was asked.
bool PF_FIRST_STEP_TRY(int& order);
void PF_FIRST_STEP_KEEP(int order);
// Called as a solution starts: the requests made for it become its own.
void PF_FIRST_STEP_SOLUTION_BEGIN();
// The 2x2 diagonal block and the masked coupling block of the Jacobian as
// its assembly writes them (row-major), for the correction.
void PF_JAC_DIAGONAL_VALUES(int i, double pcalc, double qcalc, double gz, double bz, double out[4]);
void PF_JAC_COUPLING_VALUES(int i, int j, double j11, double j12, double j21, double j22, double out[4]);

// ------------------------------------------------------------ dispatch
void PFJ_FACTOR_SOLVE(int& status, int& rows, int& columns, int symbolic_flag, LOGICAL solver_option);
void PFJ_FACTOR_ONLY(int& order, int& status, int& rows, int& columns, int symbolic_flag,
                     LOGICAL solver_option);
void PFJ_SOLVE_FACTORED(int order, LOGICAL solver_option, int& status);
void PFJ_GENERAL_FACTOR(int n, int& status);
void PFJ_GENERAL_SOLVE(int n, int& status);

// ------------------------------------------------------------ control steps
void PF_OLTC_VCTRL(int k, LOGICAL taps_rounded);
void PF_OLTC_LIMITS(int k);
void PF_PHSHIFT_CTRL(int k);
void PF_GEN_QLIMIT_CTRL(int k, LOGICAL& more, double mismatch);
// The last part of the reactive-limit step: a swing bus at its limit that is
// the last voltage reference of its island goes back under voltage control
// (without one the island's voltages are not defined and the Jacobian is
// singular). Run alone while the limits are held off.
void PF_ISLAND_SWING_BACK();
// Whether a unit is held at a limit with the voltage it regulates on the
// side that releases it (kept there by its bounce count).
bool PF_GEN_QLIMIT_ANY_WRONG_SIDE();
void GEN_QLIMIT_RELEASE(int i);
// Puts the generation of bus i, whose code holds a voltage, on its reactive
// limit: the at-limit code, and the remote control it gives up. True when
// no generator is left holding the bus it controlled. Its reactive output
// is left as it is.
bool GEN_QLIMIT_ENGAGE(int i);
bool RMTGEN_ANY_ACTIVE(int r);
bool RMTGEN_DROP_CONTROLLER(int i);
void PF_SHUNT_CTRL(int k, LOGICAL& more, LOGICAL near);

// ------------------------------------------------------------ branch flows
// use_cached true: end buses from the cached indices of BRANCH_PREPARE_SOLUTION;
// false: looked up from the extended numbers.
void BRANCH_FLOWS_COMPUTE(LOGICAL use_cached);
// BUS_WRAP_ANGLES and then BRANCH_FLOWS_COMPUTE(L_TRUE), the angles wrapped
// in the walk that checks the last evaluation's inputs (the end of a
// solution).
void BRANCH_FLOWS_COMPUTE_WRAPPED();
// First evaluations of a solution made from the kept first evaluation of
// an earlier one, at the buses a changed branch reaches (tests, benchmarks).
extern std::int64_t BRANCH_FLOWS_FROM_START;

// ------------------------------------------------------------ phase timing
// Seconds spent in each phase since the last reset (the benchmark reads them).
// Every moment of a solution (and of the store's allocation and release)
// falls in exactly one phase: a phase entered inside another stops the
// other's clock until it ends (PfPhaseScope), so the phases add up to the
// whole and what is left in `driver` is the passes' own bookkeeping.
// controls: the control steps at the head of a pass, their branch flows not counted;
// control_setup: finding the buses the controls act on, once per solution;
// ordering: the minimum degree order of the row graph and its post-order;
// analysis: fill pattern, factor positions and the maps of builds in place;
// store: allocation and release of the solver's store and factor arrays;
// setup: the solution's preparation (option set, loads, equation codes);
// packing: the branch data packed for the flow loops of the solution;
// update: step length, state update and the steps after it;
// finish: the end of a solution (loads back, generation outputs, reports).
struct PfPhaseTimes {
  double flows = 0.0, mismatch = 0.0, assembly = 0.0, ordering = 0.0, factor = 0.0, solve = 0.0, controls = 0.0;
  double control_setup = 0.0;
  double analysis = 0.0, store = 0.0, setup = 0.0, packing = 0.0, update = 0.0, finish = 0.0, driver = 0.0;
};
extern PfPhaseTimes PF_PHASE_TIMES;
extern bool PF_PHASE_TIMING;  // off by default: no clock reads in normal runs
// The phase of the scope's life while PF_PHASE_TIMING is set; the phase it
// interrupts goes on when it ends. end() ends it early.
class PfPhaseScope {
 public:
  explicit PfPhaseScope(double PfPhaseTimes::*phase) {
    if (PF_PHASE_TIMING) enter(phase);
  }
  ~PfPhaseScope() { end(); }
  void end() {
    if (active_) leave();
  }
  PfPhaseScope(const PfPhaseScope&) = delete;
  PfPhaseScope& operator=(const PfPhaseScope&) = delete;

 private:
  void enter(double PfPhaseTimes::*phase);
  void leave();
  double PfPhaseTimes::*outer_ = nullptr;
  bool active_ = false;
};
// Called at the start of every pass with the iteration count when set (the
// benchmark counts allocations per iteration with it).
using PfPassHook = void (*)(int k);
extern PfPassHook PF_PASS_HOOK;
// Called at the end of every solution that reaches its results, while the
// packed branch terms of its last flow evaluation are still held, to put the
// from-end flows into slot `slot` (a contingency run keeps, in the same walk,
// what its ranking reads); false when it left that to the solution.
using PfFinishHook = bool (*)(int slot);
extern PfFinishHook PF_FINISH_HOOK;

}  // namespace kelvora
