#include "services/clear_case.h"

#include "assessment/secreg/secreg_report.h"
#include "diagram/drw_modules.h"

#include "dynamics/events/tds_settings.h"
#include "dynamics/events/tdsctg.h"
#include "dynamics/models/relays/relay.h"
#include "dynamics/models/registry.h"
#include "network/case_globals.h"
#include "files/case_network.h"
#include "files/file_names.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/groups/substation.h"
#include "plots/plot_list.h"
#include "steady/cpf.h"
#include "steady/cpf_group.h"
#include "steady/pf_newton.h"
#include "steady/pfctg.h"
#include "steady/sens.h"

namespace kelvora {

void CASE_RESULTS_CLEAR() {
  SENS_REPORT_CLOSE();
  SECREG_REPORT_CLOSE();
  // The contingency list stays (it is data of its own file); what its last
  // run found belongs to the case it ran on.
  for (int k = 1; k <= PFCTG_COUNT(); ++k) {
    PFCTG_CLEAR_COUNTS(k);
    PFCTG[k].SOLSTATE = PFCTG_NOT_SOLVED;
  }
  // Likewise the dynamic contingencies keep their events, not what their
  // simulations and assessments found, nor the trip log of the last run.
  for (int k = 1; k <= TDSCTG_COUNT(); ++k) TDSCTG_CLEAR_RESULTS(k);
  PROTLOG_CLEAR();
}

void CLEAR_ALL_DATA() {
  FILE_NAMES_CLEAR();
  TRENDDEF_RESET();
  PLT_RESET();
  TDSCTG_CLEAR_TABLE();
  DYN_REGISTRY_CLEAR();
  PFCTG_LIST_CLEAR();
  CPF_GROWTH_TABLE_CLEAR();
  // The transfer groups hold the old network's generation totals and
  // participation factors, and the results below its reports: neither may be
  // shown or used as the new case's.
  int group_status = 0;
  GROUP_CLEAR_ALL(group_status);
  SENS_DATA_CLEAR();
  CASE_RESULTS_CLEAR();
  // Every drawing symbol goes, with or without a drawing window.
  DRW_CLEAR_ALL_TABLES();
}

void CASE_NEW_DEFAULT(int& status) {
  PF_CONVERGED = L_FALSE;
  PF_RESULT_CODE = PF_RESULT_NOT_RUN;
  PF_DC_SOLVED = false;
  PF_READ_POINT_RESTORED = false;
  status = 0;
  CLEAR_ALL_DATA();
  CASE_SET_READ_SIZES(1, 1, 1, 1, 1, 1);
  NETWORK_ALLOCATE(status);
  if (status != 0) return;
  SYSTEM_MVA_BASE = 100.0;
  BUS_NEW_CASE(status);
  if (status != 0) return;
  BRANCH_LINK_ALL();
  AREA_REBUILD_LINKS();
  SUBST_REBUILD_LINKS();
}

}  // namespace kelvora
