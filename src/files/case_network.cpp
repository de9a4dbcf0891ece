// The network tables as a whole: sizes, allocation and release, the empty
// case, the build after a read or an edit, and the network-file openers.

#include "files/case_network.h"
#include "files/psse/psse_raw_kept.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "core/extnum.h"
#include "core/messages.h"
#include "dynamics/models/agc/agc.h"
#include "dynamics/models/hvdc/hvdc.h"
#include "dynamics/models/loads/loadm.h"
#include "network/case_base.h"
#include "network/case_globals.h"
#include "files/anarede/anarede.h"
#include "files/case_slots.h"
#include "files/file_kinds.h"
#include "files/ieee_cdf/ieee_cdf.h"
#include "files/psse/psse_raw.h"
#include "files/sav/sav.h"
#include "files/ntw/ntw.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/topology/island.h"
#include "network/load/load.h"
#include "network/topology/netadj.h"
#include "network/groups/owner.h"
#include "network/bus/rmtctrl.h"
#include "network/shunt/shunt.h"
#include "network/groups/substation.h"
#include "network/bus/swing.h"
#include "network/branch/tapctrl.h"
#include "network/groups/zone.h"
#include "platform/rt/rt.h"
#include "steady/pfctg.h"
#include "steady/dclink.h"
#include "steady/pf_newton.h"

namespace kelvora {

namespace {

CaseSizes g_sizes;

constexpr int kNetworkUnit = 1;

}  // namespace

// ------------------------------------------------------------ sizes

void CASE_SET_READ_SIZES(int buses, int units, int shunts, int load_units, int branches, int poles) {
  g_sizes.buses = std::max(buses, 0) + 10;
  g_sizes.units = std::max(units, 0) + 10;
  g_sizes.shunts = std::max(shunts, 0) + 10;
  g_sizes.load_units = std::max(load_units, 0) + 10;
  g_sizes.branches = std::max(branches, 0) + 20;
  g_sizes.poles = std::max(poles, 0) + 5;
  g_sizes.zones = 1000;
  g_sizes.owners = 200;
  g_sizes.rmtgen = std::max(g_sizes.units, 10);
  g_sizes.rmtsht = std::max(g_sizes.shunts, 10);
}

CaseSizes CASE_READ_SIZES() { return g_sizes; }

// ------------------------------------------------------------ allocation

namespace {

// The case's records counted none, its swing list, date and title cleared.
void forget_records() {
  GENUNIT_COUNT = 0;
  LOADUNIT_COUNT = 0;
  SHUNT_COUNT = 0;
  BRANCH_COUNT = 0;
  ZONE.set_count(0);
  OWN.set_count(0);
  SWINGLIST_CLEAR();
  CASE_DATE = FText<8>();
  CASE_TITLE = FText<120>();
}

}  // namespace

void NETWORK_ALLOCATE(int& status) {
  status = 0;
  forget_records();
  SWING_AUTO_COUNT = 0;
  SYSTEM_MVA_BASE = 100.0;
  // The raw-only equipment of an earlier raw file belongs to that case.
  RAW_KEPT_TABLES_CLEAR();

  const CaseSizes& z = g_sizes;
  const auto step = [&](auto&& alloc) {
    if (status == 0) alloc();
  };
  step([&] { BUS_ALLOC(z.buses, status); });
  step([&] { RMTGENCNTRL_ALLOC(z.rmtgen, status); });
  step([&] { RMTSHTCNTRL_ALLOC(z.rmtsht, status); });
  step([&] { GEN_ALLOC(z.buses, status); });
  step([&] {
    GENUNIT_ALLOC(z.units, status);
    GENUNIT_CAPACITY = status == 0 ? z.units : 0;
  });
  step([&] { SHT_ALLOC(z.buses, status); });
  step([&] {
    SHUNT_ALLOC(z.shunts, status);
    SHUNT_CAPACITY = status == 0 ? z.shunts : 0;
  });
  step([&] { LOAD_ALLOC(z.buses, status); });
  step([&] {
    LOADUNIT_ALLOC(z.load_units, status);
    LOADUNIT_CAPACITY = status == 0 ? z.load_units : 0;
  });
  step([&] {
    BRANCH_ALLOC(z.branches, status);
    BRANCH_CAPACITY = status == 0 ? z.branches : 0;
  });
  step([&] { NET_POINT_ALLOC(status, z.buses); });
  step([&] { NET_ALLOC(status, 2 * z.branches); });
  step([&] { LINKAREABUS_ALLOC(z.buses, status); });
  step([&] { AREANET_ALLOC(z.branches, status); });
  step([&] { ZONE_ALLOC(z.zones, status); });
  step([&] { OWN_ALLOC(z.owners, status); });
  step([&] {
    P1.set_count(0);
    DCPOLE_TABLE_ALLOC(z.poles, status);
  });
  step([&] { LINKSBTBUS_ALLOC(z.buses, status); });
  step([&] { SBTNET_ALLOC(z.branches, status); });
  if (status != 0) return;
  NE2NI_CLEAR();
  NET_CLEAR_ALL();
}

void NETWORK_FREE_ALL(int& status) {
  status = 0;
  forget_records();
  // Every table is released whatever the others report; a failure is kept.
  const auto free_one = [&](auto&& release) {
    int s = 0;
    release(s);
    if (s != 0) status = s;
  };
  free_one([](int& s) { BUS_FREE(s); });
  free_one([](int& s) { RMTGENCNTRL_FREE(s); });
  free_one([](int& s) { RMTSHTCNTRL_FREE(s); });
  free_one([](int& s) { GEN_ALLOC(0, s); });
  free_one([](int& s) { GENUNIT_ALLOC(0, s); });
  free_one([](int& s) { SHT_FREE(s); });
  free_one([](int& s) { SHUNT_FREE(s); });
  free_one([](int& s) { LOAD_FREE(s); });
  free_one([](int& s) { LOADUNIT_FREE(s); });
  free_one([](int& s) { BRANCH_FREE(s); });
  free_one([](int& s) { NET_POINT_FREE(s); });
  free_one([](int& s) { NET_FREE(s); });
  free_one([](int& s) { LINKAREABUS_FREE(s); });
  free_one([](int& s) { AREANET_FREE(s); });
  free_one([](int& s) { ZONE_FREE(s); });
  free_one([](int& s) { OWN_FREE(s); });
  free_one([](int& s) { DCPOLE_FREE(s); });
  free_one([](int& s) { LINKSBTBUS_FREE(s); });
  free_one([](int& s) { SBTNET_FREE(s); });
  GENUNIT_CAPACITY = 0;
  LOADUNIT_CAPACITY = 0;
  SHUNT_CAPACITY = 0;
  BRANCH_CAPACITY = 0;
}

// ------------------------------------------------------------ build

void NETWORK_BUILD_AFTER_READ(int& status) {
  status = 0;
  // Whatever stops the build below, the case is no longer the one solved,
  // and it is the case the user made, not a contingency's state.
  PF_CONVERGED = L_FALSE;
  PF_DC_SOLVED = false;
  PF_READ_POINT_RESTORED = false;
  PFCTG_POST_CONTINGENCY_STATE = false;
  BUS_CHECK_ALL();
  LOAD_EVAL_ALL_BUSES();
  GEN_CHECK_VOLTAGE_CONTROL();
  BUS_DEMOTE_PV_WITHOUT_GEN();
  // A swing bus that an edit has made a PV or PQ bus (or left without units)
  // is no longer an angle reference: kept in the list, it would stand for its
  // island in the island check, which would then neither choose a swing there
  // nor accept the bus made swing in its place.
  SWINGLIST_DROP_FORMER_SWINGS();
  SWINGLIST_BUILD(status);
  if (status != 0) return;
  BRANCH_LINK_ALL();
  BRANCH_VALIDATE_EACH();
  OLTC_CHECK_CONTROLS();
  SWING_MVAR_MARGIN();
  SWING_CHECK_GEN();
  HVDC_CHECK_ALL_LINKS();
  SHUNT_VALIDATE_ALL();
  SHUNT_CHECK_REMOTE();
  NETWORK_ISLAND_CHECK(status);
  if (status != 0) return;
  AREA_REBUILD_LINKS();
  SUBST_REBUILD_LINKS();
}

void CASE_DATA_CHECK(int& status) {
  status = 0;
  BUS_COMPACT_TABLE(status);
  if (MSG_IS_SEVERE(status)) return;
  BRANCH_COMPACT();
  HVDC_DATA_CHECK();
}

// The DC-link models with their converter controls, the area generation
// controls and the dynamic load records name the old network's poles, areas
// and buses.
void NETWORK_DYN_DATA_FREE(int& status) {
  status = 0;
  HVDC_TABLE_FREE(status);
  if (status == 0) AGC_FREE(status);
  if (status == 0) LOADIN_FREE(status);
}

// ------------------------------------------------------------ openers

namespace {

using NetworkReader = std::function<void(int unit, int& status)>;

// When the opener names its file as the case's network file: the raw file's
// as soon as its case stands in the tables, also when the build then stops
// (the status bar names the case the tables hold); the others' only once the
// case is built.
enum class RememberWhen { READ, BUILT };

}  // namespace

void NETWORK_FILE_REMEMBER_READ() {
  FILE_KIND_REMEMBER("PFD", INPUT_FILE_NAME.view());
  FILE_KIND_MARK_LOADED("PFD");
  // The machine models and events stay with the new network and act on
  // whichever of its elements have their numbers: the user is told which.
  const bool models = FILE_KIND_READ_FOR_OTHER_NETWORK("DYN");
  const bool events = FILE_KIND_READ_FOR_OTHER_NETWORK("EVT");
  if (!models && !events) return;
  MSG_LINE("Warning(File): Data read for another network stay loaded");
  if (models) MSG_LINE(" Dynamic data: " + FILE_KIND_NAME("DYN").trimmed());
  if (events) MSG_LINE(" Events:       " + FILE_KIND_NAME("EVT").trimmed());
}

namespace {

// The common sequence of the network openers: open the file, read it, build
// the network from it, compute the flows and keep the operating point in
// slot 1. A read that fails leaves the case in memory whole and is never
// remembered, whatever its format.
//
// A reader that ends with a data-class status (6000s: records left out, the
// rest read whole) leaves a usable case: it is built and kept like a clean
// one, and the reader's status is returned.
void open_network(const char* open_message, RememberWhen remember, const NetworkReader& reader, int& status) {
  status = 0;
  if (rt::UNIT_OPEN(kNetworkUnit, INPUT_FILE_NAME.trimmed(), rt::OpenMode::READ) != rt::IOSTAT_OK) {
    status = status::OPEN_ERROR;
    MSG_LINE(open_message);
  if (const std::string refused = rt::UNIT_OPEN_REFUSAL(); !refused.empty()) MSG_LINE("Error(File): " + refused);
    rt::UNIT_CLOSE(kNetworkUnit);
    return;
  }
  reader(kNetworkUnit, status);
  const int read_status = status;
  if (MSG_IS_DATA_ERROR(status) && !MSG_IS_ERROR(status)) status = 0;
  if (status == 0) FILE_KIND_NETWORK_REPLACED();
  if (status == 0 && remember == RememberWhen::READ) NETWORK_FILE_REMEMBER_READ();
  // A read that failed is never followed by a line that says it completed.
  if (!MSG_IS_ERROR(read_status)) {
    MSG_LINE("Data input completed");
    MSG_BLANK_LINE();
  }
  // The old network's dynamic data goes only once the new network stands in
  // its place: a failed read leaves the old case whole.
  if (status == 0) NETWORK_DYN_DATA_FREE(status);
  if (status == 0) {
    NETWORK_BUILD_AFTER_READ(status);
    if (status == 0) {
      MSG_LINE("Data check completed");
      MSG_BLANK_LINE();
    }
  }
  if (status == 0) {
    if (remember == RememberWhen::BUILT) NETWORK_FILE_REMEMBER_READ();
    BRANCH_FLOWS_COMPUTE(L_FALSE);
    CASE_STATE_SAVE(1);
    status = read_status;
  }
  rt::UNIT_CLOSE(kNetworkUnit);
}

}  // namespace

void FILE_OPEN_NTW(int& status) {
  open_network("Error(File): Unable to Open Kelvora NTW file", RememberWhen::BUILT, NTW_READ, status);
}

void FILE_OPEN_SAV(int& status) { SAV_OPEN_CASE(status); }
void FILE_OPEN_RAW(int& status, int version) {
  open_network("Error(File): Unable to Open PSS/E raw file.", RememberWhen::READ,
               [version](int unit, int& s) { RAW_READ_CASE(unit, version, s); }, status);
}
void FILE_OPEN_IEEE(int& status) {
  open_network("Error(File): Unable to Open ieee file.", RememberWhen::BUILT, IEEE_CDF_READ, status);
}
void FILE_OPEN_ANAREDE(int& status) {
  const std::filesystem::path file = INPUT_FILE_NAME.trimmed();
  open_network("Error(File): Unable to Open Anarede file.", RememberWhen::BUILT,
               [&file](int unit, int& s) { ANA_PWF_READ(unit, file, s); }, status);
}

}  // namespace kelvora
