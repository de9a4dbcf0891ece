#pragma once
// Run parameters and the power-flow option sets, with their built-in defaults
// and the reader of the program parameter file "Kelvora.prm" (program
// directory, read once at start-up, never written).

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/ftext.h"

namespace kelvora {

// ------------------------------------------------------------ option sets
// One power-flow option set: 24 32-bit words. The layout is a file-format
// fact: the binary case file stores sets 2 to 4 word for word.
struct PF_SETTINGS_SET {
  std::int32_t MAX_ITER = 0;        // word 0: maximum number of iterations
  std::int32_t ITER_GEN_QLIM = 0;   // word 1: iterations before generator Mvar limits apply
  std::int32_t ITER_TAP = 0;        // word 2: iterations before tap control applies
  std::int32_t ITER_SHUNT = 0;      // word 3: iterations before switched-shunt limits apply
  std::int32_t LOAD_MODEL_P = 0;    // word 4: MW load: 0 own model, 1 const Z, 2 const I, 3 const P
  std::int32_t LOAD_MODEL_Q = 0;    // word 5: Mvar load, same codes
  std::int32_t RATING_SET = 1;      // word 6: 1 normal, 2 overload, 3 emergency (others act as 1)
  std::int32_t BOUNCE_LIMIT = 0;    // word 7: control changes at a limit before a control is held
  double VCONST_P = 0.0;            // words 8-9: constant-power voltage threshold (pu)
  LOGICAL BLOCK_TAP = L_FALSE;      // word 10: tap-changer control blocked
  LOGICAL DISCRETE_TAP = L_FALSE;   // word 11: taps move in discrete steps
  LOGICAL BLOCK_SHIFT = L_FALSE;    // word 12: phase-shifter control blocked
  LOGICAL BLOCK_SHUNT = L_FALSE;    // word 13: switched-shunt control blocked
  LOGICAL INTERCHANGE = L_FALSE;    // word 14: area interchange control
  LOGICAL RESET_VOLTAGES = L_FALSE; // word 15: voltages reset to specified values before the run
  LOGICAL FLAT_START = L_FALSE;     // word 16: flat start
  LOGICAL AUTO_SWING = L_FALSE;     // word 17: an island without swing gets one automatically
  LOGICAL LOADING_BY_CURRENT = L_FALSE;  // word 18: loading from current instead of MVA
  std::int32_t PF_RESERVED = 0;     // word 19: not read from the file, kept in the case file
  LOGICAL START_SWITCH = L_FALSE;   // word 20: kept in the case file; nothing depends on it
  LOGICAL DISTRIBUTED_SLACK = L_FALSE;  // word 21: losses shared by participation factors
  LOGICAL TARGET_MID_RANGE = L_FALSE;   // word 22: shunts and taps aim at the middle of the band
  std::int32_t PF_PAD = 0;          // word 23: alignment word, kept zero
};
static_assert(sizeof(PF_SETTINGS_SET) == 24 * 4, "24 words per option set");
static_assert(offsetof(PF_SETTINGS_SET, VCONST_P) == 8 * 4);
static_assert(offsetof(PF_SETTINGS_SET, BLOCK_TAP) == 10 * 4);
static_assert(offsetof(PF_SETTINGS_SET, PF_RESERVED) == 19 * 4);
static_assert(offsetof(PF_SETTINGS_SET, TARGET_MID_RANGE) == 22 * 4);

inline constexpr int PF_SET_WORKING = 1;       // the set the Newton power flow runs on
inline constexpr int PF_SET_NORMAL = 2;        // normal power flow
inline constexpr int PF_SET_CONTINGENCY = 3;   // static contingency analysis
inline constexpr int PF_SET_CONTINUATION = 4;  // continuation power flow
inline constexpr int PF_SET_BACKUP = 5;        // copy of the working set kept around searches
inline constexpr int PF_SET_COUNT = 5;

// The five sets, consecutive in memory, addressed 1..5.
struct PF_SETTINGS_SETS {
  PF_SETTINGS_SET set[PF_SET_COUNT];
  PF_SETTINGS_SET& operator[](int k) {
    assert(k >= 1 && k <= PF_SET_COUNT);
    return set[k - 1];
  }
  const PF_SETTINGS_SET& operator[](int k) const {
    assert(k >= 1 && k <= PF_SET_COUNT);
    return set[k - 1];
  }
};
static_assert(sizeof(PF_SETTINGS_SETS) == 5 * 24 * 4);
extern PF_SETTINGS_SETS PF_SETTINGS;

// The built-in defaults of sets 2 (normal), 3 (contingency), 4 (continuation).
PF_SETTINGS_SET PF_SETTINGS_DEFAULT(int set);

// ------------------------------------------------------------ run parameters
extern double PRM_ZMIN;            // smallest branch impedance accepted (pu), 0.0001
extern double PRM_ZMAX;            // largest branch impedance accepted (pu), 100.0
extern double PRM_TAP_DEFAULT;     // tap of a transformer without one (pu), 1.0
extern double PRM_TAPMIN_LOW;      // range of a lower tap limit (pu), 0.6 ..
extern double PRM_TAPMIN_HIGH;     //   .. 1.1
extern double PRM_TAPMAX_LOW;      // range of an upper tap limit (pu), 0.9 ..
extern double PRM_TAPMAX_HIGH;     //   .. 2.0
extern double PRM_SHIFT_MIN;       // phase-shift angle limits (degrees), -60.0 ..
extern double PRM_SHIFT_MAX;       //   .. 60.0
extern double PRM_DC_RLINE_MIN;    // minimum DC line resistance (pu), 0.0001
extern double PRM_DC_RGROUND_MAX;  // maximum grounding resistance (pu), 0.0
extern double PRM_DC_XLINE_MAX;    // maximum DC line reactance (pu), 0.0001
extern double PRM_ALPHA_MIN;       // firing-angle limits (degrees), 0.0 ..
extern double PRM_ALPHA_MAX;       //   .. 30.0
extern double PRM_GAMMA_MIN;       // extinction-angle limits (degrees), 0.0 ..
extern double PRM_GAMMA_MAX;       //   .. 30.0
extern double PRM_VBAND_LOW;       // default voltage band (pu), 0.9 ..
extern double PRM_VBAND_HIGH;      //   .. 1.1
extern bool PRM_SHUNT_MERGE;       // two switched shunts met at a bus are merged, true
extern double PRM_MISMATCH_TOL;    // power-flow mismatch tolerance (pu), 0.001
// The smallest power-flow mismatch tolerance (pu) any source may leave: what
// double precision still reaches on a large network. A smaller one (0, a
// negative one, not a number) is never met, and every later power flow would
// run to its iteration limit.
inline constexpr double PRM_MISMATCH_TOL_LOWEST = 1e-12;
// The tolerance `v` as it may be stored: below the smallest, that value, with
// "Warning(PRM): " + where + ": mismatch tolerance v is below the smallest
// value allowed; 1e-12 used" (where names the source: a file and its line, a
// dialog field).
double PRM_MISMATCH_TOL_TAKEN(double v, std::string_view where);
// The smallest relative and absolute integration tolerances the parameter
// file takes: with both 0 (or the absolute one 0) an error weight is 1/0.
inline constexpr double PRM_TDS_TOL_LOWEST = 1e-7;
// The same rule for any tolerance: below `lowest`, `lowest`, with
// "Warning(PRM): " + where + ": " + what + " v is below the smallest value
// allowed; <lowest> used".
double PRM_TOLERANCE_TAKEN(double v, double lowest, std::string_view what, std::string_view where);
extern double PRM_VCHECK_MIN;      // voltage range of the data checks (pu), 0.8 ..
extern double PRM_VCHECK_MAX;      //   .. 1.2
extern std::int32_t PRM_GENUNIT_MODE;  // generation spread over units (0, 1, 2), 1
// The smallest integration step and tolerance any run takes: a step bound or
// a tolerance below them (from the parameter file or the options) is raised
// to them, and told.
inline constexpr double PRM_TDS_STEP_LOWEST = 0.00001;
extern double PRM_TDS_STEP_MIN;    // smallest integration step (s), 0.00001
extern double PRM_TDS_STEP_MAX;    // largest integration step (s), 100.0
extern double PRM_TDS_RTOL;        // relative integration tolerance, 0.0001
extern double PRM_TDS_ATOL;        // absolute integration tolerance, 0.0001
extern std::int32_t PRM_CURVE_COUNT;  // size of the curve-definition table, 500
extern std::int32_t PRM_GRAPH_COUNT;  // size of the plot list, 50
extern bool PRM_DIAG_PIVOTING;     // factorisation pivots on the diagonal only, true
// The power-flow Jacobian's solver those parameters choose, as the store and
// solver routines take it: true the 2x2-block LU, false the general sparse LU.
inline LOGICAL PF_SOLVER_OPTION() { return TO_LOGICAL(PRM_DIAG_PIVOTING); }
extern bool PRM_CONTROL_LOG;       // power flow writes its control-limit log, false
extern bool PRM_TDS_STOP_UNSTABLE; // simulation ends on angular instability, true (program start only)
extern bool PRM_SGEN_FREQ;         // machine parameters change with frequency, false (program start only)
extern bool PRM_TDS_REMOTE_CONTROL;  // remote voltage control during simulation, true

// Sections of the case report.
extern bool RPT_BUS;      // bus results, true
extern bool RPT_FLOW;     // circuit flow results, true
extern bool RPT_DCLINK;   // DC link summary, false
extern bool RPT_AREA;     // area summary, false
extern bool RPT_GEN;      // generation report, false
extern bool RPT_BRANCH;   // branch report, false
extern bool RPT_UNDERV;   // undervoltages, false
extern bool RPT_OVERV;    // overvoltages, false
extern bool RPT_PFCTG;    // static contingency report, false
extern bool RPT_TDSCTG;   // dynamic contingency report, false
extern bool RPT_UDT;      // user-defined tables, false

// The parameter file's name in the program directory.
inline constexpr const char* PRM_FILE_NAME = "Kelvora.prm";
inline constexpr int PRM_FILE_LINES = 113;

// Reading the parameter file: services/prm_file.h.


}  // namespace kelvora
