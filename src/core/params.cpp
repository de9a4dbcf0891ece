#include "core/params.h"

#include <algorithm>
#include <string>

#include "core/extnum.h"
#include "core/messages.h"
#include "dynamics/events/tds_settings.h"
#include "dynamics/models/registry.h"
#include "files/case_globals.h"
#include "platform/rt/rt.h"
#include "platform/settings/settings.h"
#include "plots/plot_list.h"
#include "steady/pfctg.h"

namespace kelvora {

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

void PRM_SET_DEFAULTS() {
  for (int k : {PF_SET_NORMAL, PF_SET_CONTINGENCY, PF_SET_CONTINUATION}) PF_SETTINGS[k] = PF_SETTINGS_DEFAULT(k);

  PRM_ZMIN = 0.0001;
  PRM_ZMAX = 100.0;
  PRM_TAP_DEFAULT = 1.0;
  PRM_TAPMIN_LOW = 0.6;
  PRM_TAPMIN_HIGH = 1.1;
  PRM_TAPMAX_LOW = 0.9;
  PRM_TAPMAX_HIGH = 2.0;
  PRM_SHIFT_MIN = -60.0;
  PRM_SHIFT_MAX = 60.0;
  PRM_DC_RLINE_MIN = 0.0001;
  PRM_DC_RGROUND_MAX = 0.0;
  PRM_DC_XLINE_MAX = 0.0001;
  PRM_ALPHA_MIN = 0.0;
  PRM_ALPHA_MAX = 30.0;
  PRM_GAMMA_MIN = 0.0;
  PRM_GAMMA_MAX = 30.0;
  PRM_VBAND_LOW = 0.9;
  PRM_VBAND_HIGH = 1.1;
  PRM_SHUNT_MERGE = true;
  PRM_MISMATCH_TOL = 0.001;
  PRM_VCHECK_MIN = 0.8;
  PRM_VCHECK_MAX = 1.2;
  PRM_GENUNIT_MODE = 1;
  PRM_TDS_STEP_MIN = 0.00001;
  PRM_TDS_STEP_MAX = 100.0;
  PRM_TDS_RTOL = 0.0001;
  PRM_TDS_ATOL = 0.0001;
  PRM_CURVE_COUNT = 500;
  PRM_GRAPH_COUNT = 50;
  PRM_DIAG_PIVOTING = true;
  PRM_CONTROL_LOG = false;
  // PRM_TDS_STOP_UNSTABLE and PRM_SGEN_FREQ keep their program-start values.
  PRM_TDS_REMOTE_CONTROL = true;

  RPT_BUS = true;
  RPT_FLOW = true;
  RPT_DCLINK = false;
  RPT_AREA = false;
  RPT_GEN = false;
  RPT_BRANCH = false;
  RPT_UNDERV = false;
  RPT_OVERV = false;
  RPT_PFCTG = false;
  RPT_TDSCTG = false;
  RPT_UDT = false;

  CASE_DATE = FText<8>();
  CASE_TITLE = FText<120>();
  SYSTEM_MVA_BASE = 100.0;
  PF_CONVERGED = L_FALSE;
  TDS_SIM_TIME = 15.0;
  PFCTG_RESTORE_OPTION = L_TRUE;
  PFCTG_SETTINGS_RESET();
}

}  // namespace kelvora
