#pragma once
// Optimal power flow: primal-dual interior point on the case in memory.
//
// Unknowns: four per bus, in this order everywhere (angle, voltage
// magnitude, multiplier LHP of the active balance, multiplier LHQ of the
// reactive balance), and one per control variable (active or reactive
// generation of a bus, tap of a tap changer). Bounded quantities (controls,
// then the angle and the voltage of every bus) carry slacks SL, SU and
// multipliers LL (positive), LU (negative). Each iteration builds the Newton
// system [H L; L' D] of the barrier problem, eliminates the controls into the
// 4x4 bus blocks, factorises the bus system with the 4x4-block LU and takes a
// damped primal and dual step. Near the optimum, where the block LU (no row
// exchanges between buses) can miss its own equations, the step is refined
// and, if need be, solved again by the sparse LU with pivoting.
//
// A block quantity keeps the 16 entries of each block together, row major:
// entry (p, q) (HB11 .. HB44) of the block at position pos at offset
// 4(p-1) + q-1 of OPF_HB_BLOCK(pos). One block then spans two cache lines
// instead of sixteen, which is what the iterations of large cases wait for.
//
// All arrays are sized from the case at the start of a run; the module state
// belongs to the thread that runs the optimal power flow.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/extnum.h"
#include "core/ftext.h"
#include "core/table.h"
#include "numerics/block4_lu.h"

namespace kelvora {

// ------------------------------------------------------------ objective data
inline constexpr int OPF_TYPE_SWINGDISP = 1;
inline constexpr int OPF_TYPE_MWDISP = 2;
inline constexpr int OPF_TYPE_MVARDISP = 3;
inline constexpr int OPF_TYPE_MVARALLOC = 4;

// Control kinds of LB.
inline constexpr int OPF_CTRL_PG = 1;
inline constexpr int OPF_CTRL_QG = 2;
inline constexpr int OPF_CTRL_TAP = 5;

// Local results of a run.
namespace status {
inline constexpr int OPF_CONTROL_SINGULAR = 1;  // a control's diagonal is zero
inline constexpr int OPF_PIVOT_SINGULAR = 2;    // a bus pivot block is singular
inline constexpr int OPF_NOT_CONVERGED = 4;     // the iteration limit was reached
inline constexpr int OPF_INFEASIBLE = 5;        // the limits leave no feasible point
}  // namespace status

struct OBFNC_REC {
  EXTNUM BUS;         // generation bus of the entry
  double COEF = 0.0;  // multiplies the bus's generation in pu
};

extern std::int32_t OPF_OBJECTIVE_TYPE;   // 0 no data, else OPF_TYPE_*
extern std::int32_t OPF_OBJECTIVE_COUNT;  // entries of OBFNC in use
extern std::array<FText<10>, 4> OPFTYPENAME;  // names of types 1..4 at [0..3]
extern Table<OBFNC_REC> OBFNC;

// Options (logicals, -1 true); defaults set by OPF_DATA_RESET.
extern LOGICAL OPF_CENTER_VARIABLES;  // start every bounded quantity mid-range
extern LOGICAL OPF_UPDATE_BARRIER;    // barrier from the average gap
extern LOGICAL OPF_EQUAL_STEPS;       // primal step = dual step
extern LOGICAL OPF_BLOCK_TAPS;        // no tap controls
extern LOGICAL OPF_DISCRETE_TAPS;     // shown and kept; no effect on a run
extern LOGICAL OPF_BLOCK_SHIFTERS;    // shown and kept; no effect on a run
extern LOGICAL OPF_BLOCK_SHUNTS;      // shown and kept; no effect on a run

// Type code 0, the four names, the seven options at their defaults.
void OPF_DATA_RESET();
// The code of a type name (upper-cased in place, compared blank-padded to
// 10 characters), 0 when none of the four.
int OPF_TYPE_CODE(std::string& name);
bool OPF_DATA_PRESENT();
// The name of the present type, 10 characters (blanks for no type).
FText<10> OPF_TYPE_NAME();

// Objective derivatives by the generation of control k; every second
// derivative of the objective is zero.
double OPF_OBJ_GRAD_PG(int k);
double OPF_OBJ_GRAD_QG(int k);
// The objective at the present generation of the controls.
double OPF_OBJECTIVE_VALUE();

// ------------------------------------------------------------ run state
struct OPF_LB_REC {
  std::int32_t KIND = 0;  // OPF_CTRL_*
  std::int32_t ELEM = 0;  // bus index (PG, QG) or branch index (tap)
  std::int32_t OBJ = 0;   // OBFNC entry, 0 none
};

// A branch's terms in one Hessian build: closed or not, its from bus, tap
// and cross-term ratios at the present angles. Found at the branch's first
// end and read at the other, so each branch is evaluated once per build.
struct OPF_BT_REC {
  double T = 0.0, R0 = 0.0, R1 = 0.0, R2 = 0.0, R3 = 0.0;
  std::int32_t FROM = 0;
  LOGICAL CLOSED = L_FALSE;
};

struct OpfArrays {
  Table<OPF_LB_REC> LB;                     // 1..NC
  Table<OPF_BT_REC> BT;                     // 1..NBR
  Table<double> SL, SU, LL, LU, XLL, XLU;   // 1..NI
  Table<LOGICAL> LOOSEVAR;                  // 1..NI
  Table<double> LHP, LHQ;                   // 1..NB
  Table<double> XLB, BLB, HH;               // 1..NC
  Table<std::int32_t> POINTLB, COLLB;       // coupling rows of the controls
  Table<double> LB1, LB2, LB3, LB4;
  Table<double> RU1, RU2, RU3, RU4;         // bus right-hand side
  Table<double> RS1, RS2, RS3, RS4;         // the same in pivot order
  Table<double> X1, X2, X3, X4;             // bus steps
  Table<double> RR1, RR2, RR3, RR4;         // residual of the bus solve (refinement)
  Table<std::int32_t> POINTHB, COLHB;       // block rows of H
  Table<double> HB;                         // 16 values per block of H
  Table<std::int32_t> PERM, INVP;           // pivot order of the buses
  Table<std::int32_t> XADJ, ADJNCY, ADJLEN; // the ordering's copy of the pattern
  Table<std::int32_t> NEXTUP;               // per bus: next upper block of its row not yet mirrored
  numerics::Block4Lu KKT;                   // factor of the reduced bus system
  Table<std::int32_t> ORDERED_PTR, ORDERED_COL;  // the pattern the order and the factor pattern are for
  bool ORDERED = false;       // the factor pattern is that of ORDERED_PTR/COL
  bool ORDERED_ONCE = false;  // PERM/INVP hold an order of this run
};
extern OpfArrays OPF;

// The 16 values of the block of H stored at position pos.
inline double* OPF_HB_BLOCK(int pos) { return &OPF.HB[16 * (pos - 1) + 1]; }
extern bool OPF_ALLOCATED;

extern std::int32_t OPF_PG_CONTROL_COUNT;  // NP
extern std::int32_t OPF_CONTROL_COUNT;     // NC
extern std::int32_t OPF_INEQ_COUNT;        // NI = NC + 2 NB

extern double OPF_BARRIER, OPF_BARRIER_MIN, OPF_BARRIER_MAX;
extern double OPF_ZERO_TOL, OPF_BOUND_MARGIN, OPF_STEP_FACTOR, OPF_CENTERING;
extern double OPF_PF_TOLERANCE;
extern double OPF_ALPHA_P, OPF_ALPHA_D, OPF_GLB_MISMATCH, OPF_PF_MISMATCH, OPF_COST, OPF_GAP;
extern std::int32_t OPF_ITERATION;
// The bus of OPF_PF_MISMATCH at the last convergence test (0 none), and
// whether its largest balance residual is that of reactive power.
extern std::int32_t OPF_PF_MISMATCH_BUS;
extern bool OPF_PF_MISMATCH_REACTIVE;
extern FText<2> OPF_MISMATCH_CODE;
// The largest product of a slack and its bound multiplier after the last
// update (complementarity of the point the run ends at).
extern double OPF_COMPLEMENTARITY;
// The largest residual of the optimality conditions with the bound
// multipliers themselves (the report's residuals use the barrier's terms of
// the new barrier parameter), at the last convergence test.
extern double OPF_DUAL_MISMATCH;

// Inequality entry of the angle and the voltage of bus b.
inline int OPF_ANGLE_ENTRY(int b) { return OPF_CONTROL_COUNT + 2 * b - 1; }
inline int OPF_VOLT_ENTRY(int b) { return OPF_CONTROL_COUNT + 2 * b; }

// A bus takes part in the optimum when it is in service and joined by a
// closed branch to another bus in service. Any other bus (switched off, or
// alone in an island, such as a bus reached only through a DC link that is
// not solved) would leave empty rows in the Newton system: it keeps its
// values, and no control is placed on it.
bool OPF_BUS_TAKES_PART(int i);

// ------------------------------------------------------------ set-up
// nt: the tap controls among the nc (each couples two buses). Status 0, 9000.
void OPF_ALLOC_ALL(int& status, int nb, int nbr, int nc, int np, int nt);
void OPF_FREE_ALL(int& status);
void OPF_INITIALISE(int& status);

// ------------------------------------------------------------ Newton system
void OPF_GRADIENTS();
void OPF_LB_INSERT(int k, int j, double a1, double a2, double a3, double a4);
void OPF_BUS_RHS(int i, double s_ap, double s_aq, double s_vp, double s_vq);
void OPF_HESSIAN_BUILD();
// Adds the twelve entries 11 12 13 14 21 22 23 24 31 32 41 42 to block (i, m).
void OPF_HB_INSERT(int i, int m, const double v[12]);
void OPF_KKT_REDUCE(int& flag, int& index);
void OPF_HB_ADD(int row, int column, const double block[16]);
void OPF_KKT_BACKSUB(int& status);
void OPF_KKT_ORDER(int n, int& status);
// The bus order of the factorisation: minimum degree with exact external
// degrees, kept while the pattern holds (false, the program's choice), or the
// quotient minimum degree of the stored pattern computed again at every
// iteration (true). The results, statuses and messages of a run are the same
// either way; the first is faster on large cases.
extern bool OPF_KKT_QMD_EVERY_ITERATION;
// Status 0, OPF_PIVOT_SINGULAR with the bus in index, or the ordering's or
// the analysis's severe status.
void OPF_KKT_FACTOR(int n, int& index, int& status, bool reorder);
void OPF_KKT_SOLVE(int n);
// Iterative refinement of the bus step against the reduced system as it is
// stored: at most `steps` corrections, while the residual keeps falling.
// Returns the relative residual left.
double OPF_KKT_REFINE(int n, int steps);
// The bus step again from a scalar factorisation with pivoting, kept when
// its relative residual is below `before` (returned otherwise).
double OPF_KKT_SOLVE_PIVOTED(int n, double before);
// Gives back the storage of that factorisation (the run's release does).
void OPF_KKT_PIVOTED_RELEASE();

// ------------------------------------------------------------ iteration
void OPF_CONVERGENCE_REPORT(bool& cont, int& status);
void OPF_STEP_LENGTHS();
bool OPF_DUAL_RATIO(double step, int k);
void OPF_STEP_LIMIT_REPORT(int primal_control, int dual_control, int primal_bus, int dual_bus);
void OPF_UPDATE_VARIABLES();

// ------------------------------------------------------------ run
// One run on the case in memory. Status 0 converged; 1 singular control; 2
// singular bus pivot; 4 not converged; 5 no feasible point (the barrier held
// at its ceiling while the power balance stopped improving); 9000/9001; or
// the equation-code set-up's status. A failure says in the message window
// whether the limits look infeasible or the method itself failed. A run that does not end converged leaves the case at the
// operating point it started from, with its flows recomputed.
void OPF_RUN(int& status);
void OPF_IPM_SOLVE(int& status);

// Seconds and iterations of the last run (the benchmark reads them).
struct OpfRunTimes {
  double total = 0.0;
  double loop = 0.0;    // the iterations alone (set-up and completion left out)
  double loop_cpu = 0.0;  // the same in processor time of the process
  double factor = 0.0;  // ordering, analysis and numeric factorisation
  double order = 0.0;   // ordering and analysis alone
  int orderings = 0;    // orderings computed
  int factor_blocks = 0;  // blocks of the last factor
  double factor_updates = 0.0;  // 4x4 block updates of its factorisation
  int iterations = 0;
  int pivoted = 0;        // steps solved again with pivoting
  double worst_block_residual = 0.0;  // largest relative residual of a refined block step
};
extern OpfRunTimes OPF_RUN_TIMES;

}  // namespace kelvora
