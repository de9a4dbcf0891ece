// Case-wide backup, operating-point slots, option-set backup and run options.

#include "files/case_slots.h"

#include <algorithm>

#include "core/params.h"
#include "dynamics/models/loads/loadm.h"
#include "network/case_globals.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/topology/island.h"
#include "network/topology/netadj.h"
#include "network/load/load.h"
#include "network/op_point.h"
#include "network/groups/owner.h"
#include "network/shunt/shunt.h"
#include "network/groups/substation.h"
#include "network/groups/zone.h"
#include "steady/cpf.h"
#include "steady/dclink.h"
#include "steady/pf_newton.h"
#include "steady/pfctg.h"

namespace kelvora {

// The fifteen network tables in their fixed order, then the load-model
// records of the dynamic data, which a case read in between releases.
void CASE_BACKUP_ALL(int& status) {
  status = 0;
  int bus_capacity = BUS_CAPACITY();
  int branch_capacity = BRANCH_CAPACITY;
  BUS_BACKUP(bus_capacity, status);
  if (status == 0) GEN_BACKUP(bus_capacity, status);
  if (status == 0) GENUNIT_BACKUP(status);
  if (status == 0) LOAD_SAVE_TO_T(bus_capacity, status);
  if (status == 0) LOADUNIT_SAVE_TO_T(status);
  if (status == 0) SHT_BACKUP(bus_capacity, status);
  if (status == 0) SHUNT_BACKUP(status);
  if (status == 0) DCPOLE_BACKUP(status);
  if (status == 0) LINKAREABUS_BACKUP(bus_capacity, status);
  if (status == 0) BRANCH_BACKUP(branch_capacity, status);
  if (status == 0) AREANET_BACKUP(branch_capacity, status);
  if (status == 0) ZONE_BACKUP(status);
  if (status == 0) OWN_BACKUP(status);
  if (status == 0) LINKSBTBUS_BACKUP(bus_capacity, status);
  if (status == 0) SBTNET_BACKUP(branch_capacity, status);
  if (status == 0) LOADIN_BACKUP(status);
}

void CASE_RESTORE_ALL(int& status) {
  status = 0;
  BUS_RESTORE_BACKUP(status);
  if (status == 0) GEN_RESTORE_BACKUP(status);
  if (status == 0) GENUNIT_RESTORE_BACKUP(status);
  if (status == 0) LOAD_RESTORE_FROM_T(status);
  if (status == 0) LOADUNIT_RESTORE_FROM_T(status);
  if (status == 0) SHT_RESTORE(status);
  if (status == 0) SHUNT_RESTORE(status);
  if (status == 0) DCPOLE_RESTORE(status);
  if (status == 0) LINKAREABUS_RESTORE(status);
  if (status == 0) BRANCH_RESTORE(status);
  if (status == 0) AREANET_RESTORE(status);
  if (status == 0) ZONE_RESTORE(status);
  if (status == 0) OWN_RESTORE(status);
  if (status == 0) LINKSBTBUS_RESTORE(status);
  if (status == 0) SBTNET_RESTORE(status);
  if (status == 0) LOADIN_RESTORE_BACKUP(status);
  // The adjacency lists are not kept: the network build fills them again, at
  // the sizes of the case put back, which may exceed those of a smaller case
  // read into the tables in between (as a comparison of cases does).
  if (status == 0) NET_POINT_GROW(std::max(BUS_CAPACITY(), BUS.capacity()), 0, status);
  if (status == 0) NET_RESIZE(BRANCH_CAPACITY, 0, status);
}

void PF_SETTINGS_SAVE() { PF_SETTINGS[PF_SET_BACKUP] = PF_SETTINGS[PF_SET_WORKING]; }
void PF_SETTINGS_RESTORE() { PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_BACKUP]; }

void RUN_OPTIONS_GET(LOGICAL& tap, LOGICAL& tdscr, LOGICAL& shunt, LOGICAL& inchg, LOGICAL& shift) {
  const PF_SETTINGS_SET& n = PF_SETTINGS[PF_SET_NORMAL];
  tap = ~n.BLOCK_TAP;
  tdscr = n.DISCRETE_TAP;
  shunt = ~n.BLOCK_SHUNT;
  inchg = n.INTERCHANGE;
  shift = ~n.BLOCK_SHIFT;
}

void RUN_OPTIONS_SET(LOGICAL tap, LOGICAL tdscr, LOGICAL shunt, LOGICAL inchg, LOGICAL shift) {
  PF_SETTINGS_SET& n = PF_SETTINGS[PF_SET_NORMAL];
  n.BLOCK_TAP = ~tap;
  n.DISCRETE_TAP = tdscr;
  n.BLOCK_SHUNT = ~shunt;
  n.INTERCHANGE = inchg;
  n.BLOCK_SHIFT = ~shift;
}

namespace {

constexpr int kCaseRunSettings = 4;

struct HeldSetting {
  bool held = false;          // a case file set it; `session` is the value it replaced
  bool set_in_read = false;   // the file being read set it
  double session = 0.0;
  double by_case = 0.0;
};

struct CaseRunSettings {
  HeldSetting setting[kCaseRunSettings];
  HeldSetting before_read[kCaseRunSettings];
  double value_before_read[kCaseRunSettings] = {};
  int depth = 0;
};

CaseRunSettings& case_run_settings() {
  static CaseRunSettings s;
  return s;
}

double setting_value(int k) {
  const PF_SETTINGS_SET& n = PF_SETTINGS[PF_SET_NORMAL];
  switch (static_cast<CaseRunSetting>(k)) {
    case CaseRunSetting::MISMATCH_TOL: return PRM_MISMATCH_TOL;
    case CaseRunSetting::VCONST_P: return n.VCONST_P;
    case CaseRunSetting::ZMIN: return PRM_ZMIN;
    case CaseRunSetting::TAP: return IS_TRUE(n.BLOCK_TAP) ? 0.0 : 1.0;
  }
  return 0.0;
}

void setting_store(int k, double v) {
  PF_SETTINGS_SET& n = PF_SETTINGS[PF_SET_NORMAL];
  switch (static_cast<CaseRunSetting>(k)) {
    case CaseRunSetting::MISMATCH_TOL: PRM_MISMATCH_TOL = v; break;
    case CaseRunSetting::VCONST_P: n.VCONST_P = v; break;
    case CaseRunSetting::ZMIN: PRM_ZMIN = v; break;
    case CaseRunSetting::TAP: n.BLOCK_TAP = TO_LOGICAL(v == 0.0); break;
  }
}

}  // namespace

void CASE_RUN_SETTINGS_READ_BEGIN() {
  CaseRunSettings& s = case_run_settings();
  if (s.depth++ > 0) return;
  for (int k = 0; k < kCaseRunSettings; ++k) {
    s.before_read[k] = s.setting[k];
    s.value_before_read[k] = setting_value(k);
    s.setting[k].set_in_read = false;
  }
}

void CASE_RUN_SETTINGS_READ_END(bool network_read) {
  CaseRunSettings& s = case_run_settings();
  if (s.depth == 0 || --s.depth > 0) return;
  for (int k = 0; k < kCaseRunSettings; ++k) {
    HeldSetting& h = s.setting[k];
    if (!network_read) {
      // The case in memory is the old one: so are its settings.
      if (h.set_in_read) setting_store(k, s.value_before_read[k]);
      h = s.before_read[k];
    } else if (h.held && !h.set_in_read) {
      // The earlier case's value leaves with its case; one the user has
      // changed since stays.
      if (setting_value(k) == h.by_case) setting_store(k, h.session);
      h = HeldSetting{};
    }
    h.set_in_read = false;
  }
}

void CASE_RUN_SETTING_SET(CaseRunSetting which, double value) {
  CaseRunSettings& s = case_run_settings();
  const int k = static_cast<int>(which);
  if (s.depth > 0) {
    HeldSetting& h = s.setting[k];
    if (!h.held) {
      h.held = true;
      h.session = setting_value(k);
    }
    h.set_in_read = true;
    h.by_case = value;
  }
  setting_store(k, value);
}

LOGICAL PF_CONVERGED_FLAG() { return PF_CONVERGED; }

}  // namespace kelvora
