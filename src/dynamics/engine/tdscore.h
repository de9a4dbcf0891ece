#pragma once
// The simulation core: every variable and equation the dynamic models
// register, the Jacobian pieces A, B and C, the iteration matrix and its LU,
// the block solve with the network, the variable-step variable-order
// integrator and the Newton corrector.
//
// Variables are numbered 1..N in registration order; variable i has the
// equation T(i) dy(i)/dt = F(i)(y, V), T(i) = 0 for an algebraic one. The
// network unknowns of bus k are 2k - 1 (real part) and 2k (imaginary part).
//
// Storage is sized by TDS_ALLOC_ALL from the variable capacity n, the bus
// count nb, the injection length ni and the instance capacity m. The entry
// stores whose size depends on the models (A and its iteration matrix, the LU
// factors, B, C, the per-instance coupling lists, the instance table) start
// at the usual 6n, 18n, 15m, 6m, 4m and 20000 and grow when they fill up, so
// no model can write past them. A growth that fails drops the entry and
// leaves status 9000 in the core (TDS_CORE_STORE_STATUS); a variable index
// outside 1..n is dropped with status 9500. TDS_FACTORIZE and TDS_NET_ANALYSE
// return that status, so a run stops at its next factorisation; the store
// names the array concerned for the caller's message.
//
// The engine writes no message: callers turn statuses and row/bus outputs
// into their reports.

#include <cmath>

#include "core/table.h"

namespace kelvora {

// One variable's bound record.
struct TdsVar {
  double upper = 1.0e14;
  double lower = -1.0e14;
  double coef = 1.0;    // free coefficient: 1 while free, 0 while a limiter holds the variable
  int limited = 0;      // LOGICAL: a limiter has been applied
  int fast = 0;         // LOGICAL: fast variable (second iteration factor, own error constant)
  int limit_state = 3;  // 3 free, 0 held, 1 and 2 while the history restarts
};

// One model instance that owns variables.
struct TdsModDyn {
  int first = 0;
  int last = -1;
  int first_b = 1;  // first entry of B of the instance
  int first_c = 1;  // first entry of C of the instance
};

inline constexpr int TDS_MODDYN_START = 20000;  // instance records held before the table grows

struct TdsCore {
  int n = 0, nb = 0, ni = 0, m = 0;

  // Physical buffers; the twelve names below point into them.
  Table<double> FN1, FN2, DFN1, DFN2, YN1, YN2;
  Table<double> DY, F;
  Table<TdsVar> Y;
  Table<double> WGHT1, WGHT2, WGHT3, WGHT4, WGHT5, WGHT6, WGHT7, WGHT8;
  Table<double> HR, HI, V1, V2, FVN1, FVN2, DFVN1, DFVN2, DV;
  Table<int> POINTB, POINTC;
  Table<double> TEMP1, TEMP2;
  Table<int> COLA;
  Table<double> A, AA;
  Table<int> LINEAR;
  Table<int> COLALU;
  Table<double> ALU;
  Table<int> POINTA, POINTAL, POINTAU, IWA;
  Table<double> WORK, T, SS;
  Table<int> LINKB, LINB, CLNB, LINKC, COLC, LNEC;
  Table<double> B, C;
  Table<int> QUE_COLB, QUE_LINC, COLB, LINC;

  // Names of the current and previous-step vectors.
  Table<double>* YN = nullptr;
  Table<double>* YN_1 = nullptr;
  Table<double>* FN = nullptr;
  Table<double>* FN_1 = nullptr;
  Table<double>* DFN = nullptr;
  Table<double>* DFN_1 = nullptr;
  Table<double>* VN = nullptr;
  Table<double>* VN_1 = nullptr;
  Table<double>* FVN = nullptr;
  Table<double>* FVN_1 = nullptr;
  Table<double>* DFVN = nullptr;
  Table<double>* DFVN_1 = nullptr;

  Table<TdsModDyn> MODDYN;  // count = records in use

  // Assembly state.
  int next_a = 1;       // next free position of A
  int current_row = 1;  // row being filled
  int count_b = 0, count_c = 0;
  int assembly_mode = 0;

  // Symbolic LU: the pattern of A it was built from, and its row count.
  int lu_rows = 0;
  Table<int> LU_POINTA, LU_COLA;

  int store_status = 0;             // 0, 9000 (growth failed) or 9500 (index outside the capacity)
  const char* store_limit = "";     // the array that could not take an entry
};

extern TdsCore TDS;

// Names of the double-buffered vectors.
inline Table<double>& TDS_YN() { return *TDS.YN; }
inline Table<double>& TDS_YN_1() { return *TDS.YN_1; }
inline Table<double>& TDS_FN() { return *TDS.FN; }
inline Table<double>& TDS_FN_1() { return *TDS.FN_1; }
inline Table<double>& TDS_DFN() { return *TDS.DFN; }
inline Table<double>& TDS_DFN_1() { return *TDS.DFN_1; }
inline Table<double>& TDS_VN() { return *TDS.VN; }
inline Table<double>& TDS_VN_1() { return *TDS.VN_1; }
inline Table<double>& TDS_FVN() { return *TDS.FVN; }
inline Table<double>& TDS_FVN_1() { return *TDS.FVN_1; }
inline Table<double>& TDS_DFVN() { return *TDS.DFVN; }
inline Table<double>& TDS_DFVN_1() { return *TDS.DFVN_1; }

// ---- Variables and equations ----
void TDS_ALLOC_ALL(int n, int nb, int ni, int m, int& status);  // 0, 9000, or TDS_FREE_ALL's status
void TDS_FREE_ALL(int& status);                                 // 0
int TDS_CORE_STORE_STATUS();                                    // 0, 9000 or 9500 since TDS_ALLOC_ALL
const char* TDS_CORE_STORE_LIMIT();                             // the array concerned, "" when none
void TDS_SYSTEM_SIZES(int& rows, int& network);
int TDS_VAR_COUNT();
void TDS_MODEL_LIST_ADD(int first, int last);
void TDS_MODEL_LIST_MERGE();
// The name under which the machine models merge a tied machine.
inline void TDS_MODEL_LIST_NEXT() { TDS_MODEL_LIST_MERGE(); }
int TDS_MODEL_COUNT();
int TDS_MODEL_FIRST_VAR(int k);
int TDS_MODEL_LAST_VAR(int k);
// Without a fast flag the time constant decides (T <= 0.01 marks the variable fast).
inline constexpr int TDS_FAST_UNSET = -0x7fffffff;
void TDS_SET_TIME_CONSTANT(int i, double t, int fast = TDS_FAST_UNSET);
void TDS_SET_UPPER_LIMIT(int i, double value);
void TDS_SET_LOWER_LIMIT(int i, double value);
double TDS_STATE_FREE_COEF(int i);
double TDS_GET_STEP();
double TDS_LIMIT_STATE(int i, double vmin, double vmax);
double TDS_LIMITED_DERIVATIVE(int i, double d);
double TDS_LIMIT_DERIV_FLAGGED(int i, double d, int& changed);
void TDS_VAR_RESET_VALUE(int i, double value);
void TDS_CLEAR_VAR_HISTORY(int i);
void TDS_SYNC_YN_BUFFERS();
void TDS_SET_BUS_VOLTAGE_POLAR(int k, double magnitude, double angle);
// Magnitude and angle (radians) of bus k's simulation voltage.
inline double BUS_VOLTAGE_MAGNITUDE(int k) {
  const double e = TDS_VN()[2 * k - 1], f = TDS_VN()[2 * k];
  return std::sqrt(e * e + f * f);
}
inline double BUS_VOLTAGE_ANGLE(int k) { return std::atan2(TDS_VN()[2 * k], TDS_VN()[2 * k - 1]); }

// |Y·V - I| of every bus into errvect where above the tolerance (0 elsewhere),
// with the core's VN, HR and HI; status 0, or -5 when a bus is above it.
void TDS_BUS_MISMATCH(int nb, double tolerance, int& status, Table<double>& errvect);

// ---- Jacobian assembly ----
// Entries go through TDS_JAC_PUT (never written into A directly): the store
// grows under it.
void TDS_JAC_RESET();
void TDS_JAC_CLEAR_ALL();
void TDS_SET_ASSEMBLY_MODE(int mode);
int TDS_JAC_PUT(int column, int linear, double value);
int TDS_JAC_END_ROW();
int TDS_JAC_CURRENT_ROW();
void TDS_JAC_ADD_B(double value, int i, int j);
void TDS_JAC_ADD_C(double value, int i, int j);
void TDS_MODEL_MARK_ENTRIES(int k);
void TDS_EVAL_LINEAR_PART(Table<double>& result, const Table<double>& x);
void TDS_MODEL_CLEAR_B(int k);
void TDS_MODEL_CLEAR_C(int k);

// ---- Iteration matrix and its LU ----
// TDS_FACTORIZE folds the coupling into the network blocks as they stand, so
// the caller assembles them first (TDS_NET_BUILD_BLOCKS), after the network
// analysis of the run (TDS_NET_ANALYSE).
// status: 0; > 0 rows without a diagonal (row = the first); -1 invalid
// operation, -2 division by zero (row = the first factor row with a
// non-finite entry); 9000 or 9500 from the stores. bus: a singular network
// pivot's bus after a full factorisation, -1 when the network factor could
// not be stored.
void TDS_FACTORIZE(int full, Table<double>& s, double h, int& row, int& bus, int& status);
void TDS_ITER_COEFFS(int order, Table<double>& s);
void TDS_STATE_LU_ASSEMBLE(int first, int last, double h, int& status, int& row);
void TDS_STATE_LU_SYMBOLIC(int first, int last, int& status);  // 0 or 9000
void TDS_STATE_LU_FACTOR(int first, int last);

// ---- Block solve with the network ----
void TDS_NET_ANALYSE(int& status);
void TDS_MODEL_COLS_OF_B(int& status);
void TDS_MODEL_ROWS_OF_C(int& status);
void TDS_SCHUR_UPDATE();
void TDS_BLOCK_SOLVE();
void TDS_STATE_LU_SOLVE();
void TDS_COUPLE_STATE_TO_NET();
void TDS_COUPLE_NET_TO_STATE();

// ---- Step and order control ----
struct TdsInteg {
  double h = 0.0, hnext = 0.0, hmin = 1e-5, hmax = 100.0, h0 = 0.001;
  double rtol = 1e-4, atol = 1e-4;
  double growth_cap = 2.0, damping = 0.3;
  int q = 1, qmax = 2;
  int steady = 0;
  double c = 1.0, k1 = 1.0, k2 = 0.0;      // ordinary rows
  double cf = 1.0, k1f = 1.0, k2f = 0.0;   // fast rows and the network
  double e = 0.5;                          // order-2 error constant of ordinary rows
  double err_q = 0.0, err_0 = 0.0, err_1 = 0.0, err_2 = 0.0;
  // Corrector.
  int iterations = 0, iteration_limit = 6, refresh = 3;
  double e1 = 0.0, convergence = 0.0;
};

extern TdsInteg TDS_INTEG;

void TDS_INTEG_INIT(double hmin, double hmax, double h0, double rtol, double atol, double growth_cap,
                    double damping, int qmax);
double TDS_SET_STEP(double x);
void TDS_SHRINK_STEP(double f);
bool TDS_STEP_AFTER_DIVERGENCE();
void TDS_RESET_STEP_TO_H0();
void TDS_STEP_TO_NEXT_EVENT(bool accepted, bool& changed, double t, double t_ev);
void TDS_RESCALE_HISTORY(bool which);
void TDS_SWAP_STEP_BUFFERS();
void TDS_PREDICT(double atol, double rtol);
void TDS_ERROR_WEIGHTS(double atol, double rtol);
void TDS_ERROR_NORMS(bool& changed, bool& accepted);
void TDS_STEP_ORDER_CONTROL(bool& changed, bool& accepted);
void TDS_INTEGRATOR_CHANNEL(int k, double& value);

// ---- Newton corrector ----
inline constexpr int TDS_NEWTON_CONVERGED = 0;
inline constexpr int TDS_NEWTON_REFACTOR = 1;
inline constexpr int TDS_NEWTON_CONTINUE = 2;
inline constexpr int TDS_NEWTON_DIVERGED = -1;
inline constexpr int TDS_NAN_IN_DY = -3;
inline constexpr int TDS_NAN_IN_DV = -4;

// status: in, the divergence bound; out, 0, TDS_NAN_IN_DY or TDS_NAN_IN_DV.
int TDS_NEWTON_CORRECT(int& status, int& index);
int TDS_NEWTON_CONV_TEST(int& status, int& index);
void TDS_SUBTRACT_DERIV_TERM(const Table<double>& T);
void TDS_LIMITED_HISTORY_RESTART();
void TDS_CHECK_RESIDUAL_NAN(int& status, int& row);
void TDS_LARGEST_MISMATCH(int mode, int& row, double& value);
double TDS_RESIDUAL_RMS();
double TDS_RESIDUAL_MAX();
double TDS_MAX_VOLTAGE_CHANGE(int nb);

// Floating-point exception flags, read through <cfenv> (never trapped).
inline constexpr int FP_FLAG_INVALID = 1;
inline constexpr int FP_FLAG_ZERO_DIVIDE = 4;
bool FP_IS_NAN(double x);
void FP_STATUS_READ(int& word);
bool FP_STATUS_INVALID(int word);
bool FP_STATUS_ZERO_DIVIDE(int word);
void FP_STATUS_CLEAR();

}  // namespace kelvora
