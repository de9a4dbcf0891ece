/*
 * Holds the run parameters with their built-in values, raises tolerances that are too small, and
 * builds default option sets. The parameters are plain globals without a lock. The functions
 * return their result and store nothing, so the caller must assign it to the parameter or to
 * PF_SETTINGS.
 */
#include "core/params.h"

#include <algorithm>
#include <cstdio>
#include <vector>
#include <string>

#include "core/extnum.h"
#include "core/messages.h"

namespace kelvora {

// Starts with the member defaults only, so MAX_ITER is 0 in all five sets until values such as
// those of PF_SETTINGS_DEFAULT are stored.
PF_SETTINGS_SETS PF_SETTINGS{};

double PRM_ZMIN = 0.0001;
double PRM_ZMAX = 100.0;
double PRM_TAP_DEFAULT = 1.0;
double PRM_TAPMIN_LOW = 0.6;
double PRM_TAPMIN_HIGH = 1.1;
double PRM_TAPMAX_LOW = 0.9;
double PRM_TAPMAX_HIGH = 2.0;
double PRM_SHIFT_MIN = -60.0;
double PRM_SHIFT_MAX = 60.0;
double PRM_DC_RLINE_MIN = 0.0001;
double PRM_DC_RGROUND_MAX = 0.0;
double PRM_DC_XLINE_MAX = 0.0001;
double PRM_ALPHA_MIN = 0.0;
double PRM_ALPHA_MAX = 30.0;
double PRM_GAMMA_MIN = 0.0;
double PRM_GAMMA_MAX = 30.0;
double PRM_VBAND_LOW = 0.9;
double PRM_VBAND_HIGH = 1.1;
bool PRM_SHUNT_MERGE = true;
double PRM_MISMATCH_TOL = 0.001;

double PRM_TOLERANCE_TAKEN(double v, double lowest, std::string_view what, std::string_view where) {
  // NaN fails this comparison and is replaced as well; a test for v < lowest would let it through.
  if (v >= lowest) return v;
  char text[32], used[32];
  // %g keeps six significant digits, so a value just under the limit can print the same as the
  // limit.
  std::snprintf(text, sizeof text, "%g", v);
  std::snprintf(used, sizeof used, "%g", lowest);
  MSG_LINE("Warning(PRM): " + std::string(where) + ": " + std::string(what) + " " + text +
           " is below the smallest value allowed; " + used + " used");
  return lowest;
}

double PRM_MISMATCH_TOL_TAKEN(double v, std::string_view where) {
  return PRM_TOLERANCE_TAKEN(v, PRM_MISMATCH_TOL_LOWEST, "mismatch tolerance", where);
}
double PRM_VCHECK_MIN = 0.8;
double PRM_VCHECK_MAX = 1.2;
std::int32_t PRM_GENUNIT_MODE = 1;
double PRM_TDS_STEP_MIN = 0.00001;
double PRM_TDS_STEP_MAX = 100.0;
double PRM_TDS_RTOL = 0.0001;
double PRM_TDS_ATOL = 0.0001;
std::int32_t PRM_CURVE_COUNT = 500;
std::int32_t PRM_GRAPH_COUNT = 50;
bool PRM_DIAG_PIVOTING = true;
bool PRM_CONTROL_LOG = false;
bool PRM_TDS_STOP_UNSTABLE = true;
bool PRM_SGEN_FREQ = false;
bool PRM_TDS_REMOTE_CONTROL = true;

bool RPT_BUS = true;
bool RPT_FLOW = true;
bool RPT_DCLINK = false;
bool RPT_AREA = false;
bool RPT_GEN = false;
bool RPT_BRANCH = false;
bool RPT_UNDERV = false;
bool RPT_OVERV = false;
bool RPT_PFCTG = false;
bool RPT_TDSCTG = false;
bool RPT_UDT = false;

PF_SETTINGS_SET PF_SETTINGS_DEFAULT(int set) {
  PF_SETTINGS_SET s;
  s.RATING_SET = 1;
  s.AUTO_SWING = L_TRUE;
  s.LOADING_BY_CURRENT = L_TRUE;
  switch (set) {
    case PF_SET_CONTINGENCY:
      s.MAX_ITER = 30;
      s.BOUNCE_LIMIT = 5;
      s.VCONST_P = 0.8;
      s.BLOCK_TAP = L_TRUE;
      s.BLOCK_SHIFT = L_TRUE;
      s.BLOCK_SHUNT = L_TRUE;
      break;
    case PF_SET_CONTINUATION:
      s.MAX_ITER = 16;
      s.LOAD_MODEL_P = 3;
      s.LOAD_MODEL_Q = 3;
      s.BOUNCE_LIMIT = 3;
      s.VCONST_P = 0.01;
      break;
    // Any other number, sets 1 and 5 included, also gets these values.
    default:  // the normal set
      s.MAX_ITER = 30;
      s.BOUNCE_LIMIT = 5;
      s.VCONST_P = 0.1;
      s.DISCRETE_TAP = L_TRUE;
      s.RESET_VOLTAGES = L_TRUE;
      break;
  }
  return s;
}

}  // namespace kelvora
