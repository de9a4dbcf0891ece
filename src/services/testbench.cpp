// The controller test bench: the two-bus systems, the bracket of backup and
// restore around every test, the test runs and the sweeps.

#include "services/testbench.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <utility>

#include "core/clock.h"
#include "core/extnum.h"
#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "core/strings.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/events/assessment.h"
#include "dynamics/events/criteria.h"
#include "dynamics/events/run_events.h"
#include "dynamics/modal/state_matrix.h"
#include "dynamics/models/agc/agc.h"
#include "dynamics/models/compensator/csc.h"
#include "dynamics/models/compensator/svc.h"
#include "dynamics/models/compensator/wgen.h"
#include "dynamics/models/controllers/exciter_table.h"
#include "dynamics/models/controllers/regv.h"
#include "dynamics/models/controllers/stabiliser_tables.h"
#include "dynamics/models/controllers/ultc.h"
#include "dynamics/models/hvdc/hvdc.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/machines/mach_frame.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/motors/im01.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/inject_shunt.h"
#include "dynamics/models/registry/net_refresh.h"
#include "dynamics/models/relays/relay.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/omib/omib.h"
#include "dynamics/run/tdsrun.h"
#include "network/case_globals.h"
#include "files/case_network.h"
#include "files/case_slots.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/groups/substation.h"
#include "network/bus/swing.h"
#include "platform/rt/rt.h"
#include "platform/settings/settings.h"
#include "platform/threads/threads.h"
#include "services/dispatch/tds_run.h"
#include "steady/pfreset.h"

namespace kelvora {

TESTBENCH_SETTINGS_REC TESTBENCH_SETTINGS;
std::vector<EigenStateResult> TESTBENCH_EIGEN_RESULTS;

void TESTBENCH_SETTINGS_DEFAULTS() { TESTBENCH_SETTINGS = TESTBENCH_SETTINGS_REC{}; }

namespace {

constexpr int kInstanceCapacity = 4644;
constexpr double kRadToDeg = 57.29577951307855;

// What a test must give back besides the network tables: the dynamic
// models as a whole, the recorded curves the plot windows show, and the
// flags a run sets.
struct Kept {
  bool models = false;
  TrendSamples curves;
  LOGICAL converged = L_FALSE;
  LOGICAL suppress = L_FALSE;
  LOGICAL detail = L_TRUE;
  bool monitor = false;
  bool stop_unstable = false;
  // The run-time event list a later run of the case would start from.
  std::vector<EVENT_REC> events;
  int ev_count = 0, ev_pending = 0, ev_ctg = 0, ev_preloaded = 0, ev_head = 0;
};
Kept g_kept;

std::mt19937 g_random;
bool g_sweep_holds_models = false;
// The last simulation of a test was ended by the user's Stop.
bool g_stopped_by_user = false;

// Uniform in (0, 1), the same sequence on every platform for one seed.
double draw() { return (static_cast<double>(g_random()) + 0.5) / 4294967296.0; }

bool severe(int status) { return status > 8999; }
bool error(int status) { return status > 6999; }

bool tested(int slot) {
  return SGENINTCND.allocated() && slot >= 1 && slot <= SGENINTCND.count() && SGENINTCND[slot].Selected > 0;
}

void set_families_out(LOGICAL v) {
  TCSC_SET_ALL_OFF(v);
  SVC_SET_ALL_OFF(v);
  BINF_SET_ALL_STATUS(v);
  IMOTOR_SET_ALL_STATUS(v);
  AGC_SET_ALL_FLAGS(v);
  PROT_SET_ALL_OFF(v);
  ULTC_SET_ALL(v);
  WGEN_SET_ALL_OFF(v);
  HVDC_SET_ALL_FLAGS(v);
}

void free_sim_arrays() {
  int st = 0;
  TDS_FREE_RUN_ARRAYS(st);
  TDS_VIOL_FREE(st);
}

// The test's curves live beside the user's: the store the plot windows show
// is put aside here and given back by the restore.
bool alloc_test_curves() {
  TrendSamples fresh;
  fresh.set = 1;
  fresh.cols = std::max(TRENDDEF_CAPACITY() + 1, 4);
  fresh.capacity = TREND_ROWS;
  try {
    fresh.data.assign(static_cast<std::size_t>(fresh.cols) * static_cast<std::size_t>(fresh.capacity), 0.0F);
  } catch (const std::bad_alloc&) {
    return false;
  }
  TRNDS = std::move(fresh);
  return true;
}

std::string bus_text(const EXTNUM& n) { return std::string(EXTNUM_TO_TEXT(n).view()); }

// One curve title of "Dump.plt": quantity, bus, '#' and the unit group.
std::string curve_title(const char* quantity, int slot) {
  std::string t = quantity;
  t += ' ';
  t += bus_text(MAQ[slot].Bus);
  t += '#';
  t += rt::FMT("(I3)", {MAQ[slot].UnitGroup});
  t.resize(20, ' ');
  return t;
}

void dump_head(const char* q1, const char* q2) {
  int count = 0;
  for (int k = 1; k <= MACH_COUNT(); ++k)
    if (tested(k)) ++count;
  const int per = q2 != nullptr ? 2 : 1;
  rt::UNIT_FORMAT_WRITE(TDS_TEST_UNIT, "(I3)", std::initializer_list<rt::Value>{count * per + 1});
  rt::UNIT_WRITE_LINE(TDS_TEST_UNIT, "Tempo - segundos");
  for (int k = 1; k <= MACH_COUNT(); ++k) {
    if (!tested(k)) continue;
    rt::UNIT_WRITE_LINE(TDS_TEST_UNIT, curve_title(q1, k));
    if (q2 != nullptr) rt::UNIT_WRITE_LINE(TDS_TEST_UNIT, curve_title(q2, k));
  }
}

// Step 4.8 of a test: the run of the two-bus systems.
void run_systems(int mode, int& status) {
  const double start = CLOCK_SECONDS();
  TDS_STOP_ON_INSTABILITY = false;
  TDS_MONITOR_ENABLE_FLAG = false;
  // Each run starts unheld.
  RUN_HOLD_FLAG.store(L_FALSE);
  if (!TDS_RUN_SETTINGS_OK()) {
    status = status::RUN_SETTINGS_REFUSED;
    return;
  }
  TESTBENCH_SIM_ALLOC(status);
  if (status != 0) {
    free_sim_arrays();
    return;
  }
  DYN_REFRESH_NETWORK();
  TDS_RUN_SUMMARY.elapsed = 0.0;
  TDS_RUN_TIME_LOOP(false, mode, status);
  g_stopped_by_user = TDS_TERM_CODE == TDS_END_USER;
  free_sim_arrays();
  if (MSG_IS_ERROR(status)) return;
  TDS_RUN_SUMMARY.elapsed = CLOCK_ELAPSED(start, CLOCK_SECONDS());
  if (IS_TRUE(MSG_DETAIL_FLAG.load())) TDS_INTEGRATION_REPORT();
  // A run that did not reach its end is no test response.
  if (status == 0 && TDS_TERM_CODE != TDS_END_TIME && TDS_TERM_CODE != TDS_END_ASYMPTOTIC) status = 1;
}

void eigen_tests(double xe, int& status) {
  TESTBENCH_EIGEN_RESULTS.clear();
  // Each machine has a test system of its own: the infinite bus of the one
  // before goes with its network, or it would stand on a bus of the next.
  const int case_binf = BINF_COUNT();
  for (int k = 1; k <= MACH_COUNT(); ++k) {
    if (!SGENINTCND.allocated() || k > SGENINTCND.count() || SGENINTCND[k].Selected != 1) continue;
    for (int i = BINF_COUNT(); i > case_binf; --i) BINF_REMOVE(i);
    NETWORK_RESET_COUNTS();
    MACH_SET_STATUS(k, L_FALSE);
    TESTBENCH_ADD_MACHINE_BUS(k, status);
    if (severe(status)) return;
    status = 0;
    TESTBENCH_ADD_BUS2(TESTBENCH_INFINITE_BUS, k, xe, status);
    if (error(status)) return;
    status = 0;
    TESTBENCH_BUILD_NETWORK(status);
    if (status == 0) {
      MSG_BLANK_LINE();
      MSG_LINE("  Eigenvalue Test for Machine at Bus " + bus_text(MAQ[k].Bus));
      TESTBENCH_SIM_ALLOC(status);
      if (status != 0) {
        free_sim_arrays();
        return;
      }
      DYN_REFRESH_NETWORK();
      RUN_HOLD_FLAG.store(L_FALSE);
      TDS_INTEG_INIT(PRM_TDS_STEP_MIN, PRM_TDS_STEP_MAX, 0.001, PRM_TDS_RTOL, PRM_TDS_ATOL, 2.0, 0.3, 2);
      EigenStateResult found;
      EIGEN_STATE_MATRIX_SETUP(false, status, &found, true);
      TESTBENCH_EIGEN_RESULTS.push_back(std::move(found));
      free_sim_arrays();
      if (error(status)) return;
    }
    MACH_SET_STATUS(k, L_TRUE);
  }
}

void excitation_setup(int type, int signal, bool prony, int& mode) {
  const TESTBENCH_SETTINGS_REC& s = TESTBENCH_SETTINGS;
  MSG_BLANK_LINE();
  if (type == TESTBENCH_NO_LOAD) {
    TESTBENCH_DUMP_AVR();
    MSG_LINE("Testing AVRs for speed no load condition ...");
    mode = TDS_OUTPUT_VOLT_EFD;
  } else {
    MSG_LINE("Testing AVRs for One machine Infinite Bus ...");
    if (prony) {
      mode = TDS_OUTPUT_TEST_CURVES;
    } else {
      TESTBENCH_DUMP_AVR();
      mode = signal == 1 ? TDS_OUTPUT_VOLT_EFD : signal == 2 ? TDS_OUTPUT_TEST_PE : TDS_OUTPUT_TEST_CURRENT;
    }
  }
  TESTBENCH_AVR_EVENTS(s.step_value, s.step_time, s.step_mode);
}

// Steps 3 and 4 of a test, between the isolation and the end steps.
void test_body(double v, bool prony, int& status) {
  const TESTBENCH_SETTINGS_REC& s = TESTBENCH_SETTINGS;
  const int k = s.machine;
  const bool chosen = k >= 1 && k <= MACH_COUNT();
  double pg = s.pg, qg = s.qg, vt = s.vt, xe = s.xe;
  if (chosen) {
    if (s.ic_change == 1) {
      pg = s.pg_min + draw() * (s.pg_max - s.pg_min);
      qg = s.qg_min + draw() * (s.qg_max - s.qg_min);
      vt = s.vt_min + draw() * (s.vt_max - s.vt_min);
      xe = s.xe_min + draw() * (s.xe_max - s.xe_min);
    }
    SGENINTCND_SET_OPERATING_POINT(k, pg, qg, vt);
  }
  if (s.test_type == TESTBENCH_EIGENVALUES) {
    // The eigenvalues are asked for at the reactance the user gave, whatever
    // operating point was drawn.
    eigen_tests(s.xe, status);
    return;
  }
  if (!alloc_test_curves()) {
    status = status::ALLOC_FAILED;
    return;
  }
  NETWORK_RESET_COUNTS();
  for (int n = 1; n <= MACH_COUNT(); ++n) {
    if (!tested(n)) continue;
    MACH_SET_STATUS(n, L_FALSE);
    TESTBENCH_ADD_MACHINE_BUS(n, status);
    if (severe(status)) return;
    status = 0;
  }
  for (int n = 1; n <= MACH_COUNT(); ++n) {
    if (!tested(n)) continue;
    TESTBENCH_ADD_BUS2(s.test_type, n, xe, status);
    if (error(status)) return;
    status = 0;
  }
  TESTBENCH_BUILD_NETWORK(status);
  if (status != 0) return;
  CONTROL_BLOCKING_APPLY(s.block_gov, s.block_uel, s.block_oel, s.block_pss, s.block_avr);
  int mode = TDS_OUTPUT_NONE;
  bool loads_replaced = false;
  if (s.test_type == TESTBENCH_NO_LOAD || s.test_type == TESTBENCH_INFINITE_BUS) {
    excitation_setup(s.test_type, s.signal, prony, mode);
  } else {
    AVR_SET_ALL_SLOTS(L_TRUE);
    PSS_SET_ALL_SLOTS(L_TRUE);
    TESTBENCH_DUMP_GOV();
    MSG_BLANK_LINE();
    MSG_LINE("Testing Governor for isolated operation ...");
    TESTBENCH_GOV_EVENTS(s.step_value, s.step_time, s.step_mode);
    LOADIN_SAVE_FOR_TEST(status);
    if (error(status)) return;
    status = 0;
    LOADIN_SET_TEST_RECORD();
    loads_replaced = true;
    mode = TDS_OUTPUT_FREQ_PM;
  }
  run_systems(mode, status);
  if (loads_replaced) {
    int st = 0;
    LOADIN_RESTORE_AFTER_TEST(st);
    if (error(st) && status == 0) status = st;
  }
  // The one-machine equivalents are kept by machine slot.
  if (prony && status == 0 && chosen)
    PRONY_OF_RESPONSE(s.param, v, pg, qg, vt, xe, OMIB_GET_Z(k), OMIB_GET_SIGZ_SQ(k), s.signal, status);
}

}  // namespace

// ---------------------------------------------------------------- isolation

void TESTBENCH_ISOLATE(int& saved_binf, int& status) {
  status = 0;
  Kept& kept = g_kept;
  kept.suppress = MSG_SUPPRESS_FLAG.load();
  kept.detail = MSG_DETAIL_FLAG.load();
  kept.converged = PF_CONVERGED;
  kept.monitor = TDS_MONITOR_ENABLE_FLAG;
  kept.stop_unstable = TDS_STOP_ON_INSTABILITY;
  kept.curves = TRNDS;
  kept.events.assign(PAREV, PAREV + PAREV_CAPACITY + 1);
  kept.ev_count = PAREV_COUNT;
  kept.ev_pending = PAREV_PENDING;
  kept.ev_ctg = PAREV_CTG_COUNT;
  kept.ev_preloaded = PAREV_PRELOADED;
  kept.ev_head = LINKEV_HEAD;
  // The models exactly as the user has them: the steps below change their
  // buses, bases, shares, in-service words and skip flags. A sweep keeps
  // its own copy, taken before it changed the swept parameter.
  kept.models = !g_sweep_holds_models;
  if (kept.models) DYN_MODELS_SAVE();
  // Balanced as a run starts, so that what is saved of each machine is its
  // part of the bus whether or not a run came before.
  DYN_GEN_SHARE_START();
  if (!SGENINTCND.allocated() || SGENINTCND.count() != MACH_COUNT()) {
    SGENINTCND_ALLOC(status);
    if (status != 0) return;
  }
  SGENINTCND_SAVE();
  CASE_BACKUP_ALL(status);
  if (status != 0) return;
  TDS_MONITOR_SETTINGS_SAVE();
  for (LOGICAL& on : TDS_CRITERIA.on) on = L_FALSE;
  set_families_out(L_TRUE);
  MACH_SET_ALL_STATUS(L_TRUE);
  saved_binf = BINF_COUNT();
}

void TESTBENCH_RESTORE(int saved_binf, int& status) {
  status = 0;
  Kept& kept = g_kept;
  for (int i = BINF_COUNT(); i > saved_binf; --i) BINF_REMOVE(i);
  MSG_OUTPUT_SUPPRESS();
  CASE_RESTORE_ALL(status);
  if (!error(status)) {
    NE2NI_REBUILD();
    NETWORK_BUILD_AFTER_READ(status);
  }
  if (!error(status)) SGENINTCND_RESTORE(status);
  TDS_MONITOR_SETTINGS_RESTORE();
  MACH_SET_ALL_STATUS(L_FALSE);
  set_families_out(L_FALSE);
  // Whatever the steps above left, the models go back to what they were.
  if (kept.models) {
    DYN_MODELS_RESTORE();
  } else {
    DYN_MODELS_RESTORE_KEEP();
  }
  kept.models = false;
  TRNDS = std::move(kept.curves);
  kept.curves = TrendSamples{};
  if (kept.events.size() == PAREV_CAPACITY + 1) std::copy(kept.events.begin(), kept.events.end(), PAREV);
  PAREV_COUNT = kept.ev_count;
  PAREV_PENDING = kept.ev_pending;
  PAREV_CTG_COUNT = kept.ev_ctg;
  PAREV_PRELOADED = kept.ev_preloaded;
  LINKEV_HEAD = kept.ev_head;
  PF_CONVERGED = kept.converged;
  TDS_MONITOR_ENABLE_FLAG = kept.monitor;
  TDS_STOP_ON_INSTABILITY = kept.stop_unstable;
  MSG_DETAIL_FLAG.store(kept.detail);
  MSG_SUPPRESS_FLAG.store(kept.suppress);
}

void TESTBENCH_ADD_MACHINE_BUS(int n, int& status) {
  status = 0;
  if (n < 1 || n > MACH_COUNT() || !SGENINTCND.allocated() || n > SGENINTCND.count()) {
    status = status::CLASS_SEVERE;
    return;
  }
  SGENINTCND_REC& ic = SGENINTCND[n];
  const double v = ic.Vt;
  const EXTNUM bus = BUS_FREE_SUBNUMBER_FOR(ic.Bus);
  ic.Bus = bus;
  BUS_READ_RECORD(bus, "Bus 1", v, 0.0, 2, 1, 1, L_FALSE, L_TRUE, status);
  if (severe(status)) return;
  MAQ_REC& m = MAQ[n];
  if (m.Scale != 0.0) m.MvaBase = SYSTEM_MVA_BASE / m.Scale;
  MACH_MOVE_TO_BUS(n, bus, bus);
  // Alone on its test bus, the machine takes the whole of it, whatever part
  // of its bus in the case it keeps beside an infinite bus.
  m.PShare = 1.0;
  m.QShare = 1.0;
  MACH_SHARES_SET_BUS_PART(1.0, 1.0, n);
}

void TESTBENCH_ADD_BUS2(int test_type, int n, double xe, int& status) {
  status = 0;
  if (n < 1 || n > MACH_COUNT() || !SGENINTCND.allocated() || n > SGENINTCND.count()) {
    status = status::CLASS_SEVERE;
    return;
  }
  const SGENINTCND_REC& ic = SGENINTCND[n];
  const MAQ_REC& m = MAQ[n];
  const double v1 = ic.Vt;
  const EXTNUM bus1 = ic.Bus;
  const EXTNUM bus2 = BUS_FIRST_FREE_NUMBER();
  double x = xe == 0.0 ? ic.Xld : xe * m.Scale;
  double p = 0.0, q = 0.0;
  if (test_type != TESTBENCH_NO_LOAD) {
    p = ic.Pg;
    q = ic.Qg;
  }
  if (test_type == TESTBENCH_ISOLATED_LOAD) {
    if (p == 0.0 && q == 0.0) q = 0.0001;
    x = 0.001;
  }
  // Bus 2 seen from bus 1 (the angle reference) through jX.
  const double ir = v1 != 0.0 ? p / v1 : 0.0, ii = v1 != 0.0 ? -q / v1 : 0.0;
  const double re2 = v1 + x * ii, im2 = -x * ir;
  const double vm2 = std::hypot(re2, im2);
  const double ang2 = std::atan2(im2, re2) * kRadToDeg;
  const double q2 = im2 * ir - re2 * ii;
  const int type2 = test_type == TESTBENCH_INFINITE_BUS ? 3 : 0;
  BUS_READ_RECORD(bus2, "Bus 2", vm2, ang2, type2, 1, 1, L_FALSE, L_TRUE, status);
  if (severe(status)) return;
  const double sb = SYSTEM_MVA_BASE;
  GENUNIT_ADD_CHECKED(bus1, m.UnitGroup, v1, 10000.0, p * sb, 10000.0, 10000.0, q * sb, -10000.0, 10000.0, 1,
                      status);
  if (severe(status)) return;
  // R and X as a file gives them: the network build turns every branch into
  // its internal admittance.
  BRANCH_ADD_FROM_DATA(bus1, bus2, 0.0, x, 1, BRANCH_KIND_LINE, 1, 1, 1, status);
  if (severe(status)) return;
  if (test_type == TESTBENCH_NO_LOAD) {
    LOADUNIT_ADD(bus1, 1e-7, 0.0, 0.0, 0.0, 0.0, 0.0, 1, 1, L_TRUE, status);
  } else if (test_type == TESTBENCH_INFINITE_BUS) {
    GENUNIT_ADD_CHECKED(bus2, 10, vm2, 100000.0, -p * sb, 10000.0, 10000.0, -q2 * sb, -10000.0, 10000.0, 1, status);
    if (severe(status)) return;
    BINF_ADD_DEFAULT(bus2);
  } else {
    LOADUNIT_ADD(bus2, p, q2, 0.0, 0.0, 0.0, 0.0, 1, 1, L_TRUE, status);
  }
}

void TESTBENCH_BUILD_NETWORK(int& status) {
  status = 0;
  GEN_CHECK_VOLTAGE_CONTROL();
  LOAD_EVAL_ALL_BUSES();
  BUS_DEMOTE_PV_WITHOUT_GEN();
  SWINGLIST_BUILD(status);
  if (status != 0) return;
  BRANCH_LINK_ALL();
  AREA_REBUILD_LINKS();
  SUBST_REBUILD_LINKS();
  BRANCHES_TO_INTERNAL();
  BRANCH_VALIDATE_EACH();
}

// ---------------------------------------------------------------- tests

void TESTBENCH_SIM_ALLOC(int& status) {
  status = 0;
  const int nb = BUS_COUNT();
  const int n = DIN_COUNT_STATES();
  LOADM_ALLOC(status);
  if (status != 0) return;
  TDS_ALLOC_ALL(n, nb, nb + 4, kInstanceCapacity, status);
  if (status != 0) return;
  TDS_NET_ALLOC(nb, BRANCH_COUNT, status);
  if (status != 0) return;
  TDS_VIOL_ALLOC(status);
  if (status != 0) return;
  OMIB_ALLOC(400, 1500, 20, 10, status);
}

void TESTBENCH_DUMP_AVR() {
  const TESTBENCH_SETTINGS_REC& s = TESTBENCH_SETTINGS;
  if (s.test_type == TESTBENCH_NO_LOAD || s.signal == 1) {
    dump_head("Vt ", "Efd");
  } else {
    dump_head(s.signal == 2 ? "Pe " : "I  ", nullptr);
  }
}

void TESTBENCH_DUMP_GOV() { dump_head("Fr ", "Pm "); }

std::filesystem::path DUMP_PLT_PATH() { return settings::APP_DIRECTORY() / "Dump.plt"; }

bool TESTBENCH_SIMULATES() { return TESTBENCH_SETTINGS.test_type != TESTBENCH_EIGENVALUES; }

void DUMP_PLT_OPEN() {
  // An eigenvalue test would leave the file empty: an earlier test's
  // response stays there.
  if (!TESTBENCH_SIMULATES()) return;
  if (rt::UNIT_OPEN(TDS_TEST_UNIT, DUMP_PLT_PATH(), rt::OpenMode::WRITE) != rt::IOSTAT_OK)
    MSG_LINE("Error(TDS): Unable to open file: " + DUMP_PLT_PATH().string());
}

void DUMP_PLT_CLOSE() { rt::UNIT_CLOSE(TDS_TEST_UNIT); }

void CTRL_TEST_RUN(double v, bool prony, int& status) {
  status = 0;
  g_stopped_by_user = false;
  if (!TDS_DYN_DATA_LOADED()) {
    status = status::DATA_ERROR;
    return;
  }
  // Every test but the eigenvalues writes its response (or its Prony line)
  // to Dump.plt. When that file could not be opened the run would be lost
  // and still end with "Test response dumped in file"; its opening has told
  // why, and the test does not run.
  if (TESTBENCH_SIMULATES() && !rt::UNIT_IS_OPEN(TDS_TEST_UNIT)) {
    status = status::OPEN_ERROR;
    return;
  }
  int saved_binf = 0;
  TESTBENCH_ISOLATE(saved_binf, status);
  // An isolation that failed has taken copies and balanced the machines'
  // shares, as the start of any run does, and has taken nothing out of
  // service; its case backup may be stale or half new, and putting that back
  // would overwrite the user's case. The test ends here.
  if (severe(status)) return;
  if (status == 0) test_body(v, prony, status);
  // The end steps, on every way out once the case is isolated: the blocking
  // of the execution controls, then the case and the models as they were.
  CONTROL_BLOCKING_APPLY(TDS_BLOCK_GOV, TDS_BLOCK_UEL, TDS_BLOCK_OEL, TDS_BLOCK_PSS, TDS_BLOCK_AVR);
  int restored = 0;
  TESTBENCH_RESTORE(saved_binf, restored);
  if (status == 0 && restored != 0) status = restored;
  // The eigenvalues are in the message window: no response was dumped.
  if (!TESTBENCH_SIMULATES()) return;
  // A response the disk did not take whole (a full disk) was not dumped.
  if (status == 0 && rt::UNIT_FLUSH(TDS_TEST_UNIT) != rt::IOSTAT_OK) {
    MSG_LINE("Error(TDS): Unable to write file: " + DUMP_PLT_PATH().string());
    status = rt::IOSTAT_IO_ERROR;
  }
  if (status == 0)
    MSG_LINE("Test response dumped in file: " + DUMP_PLT_PATH().string());
}

void CTRL_TEST_SWEEP(int& status) {
  status = 0;
  TESTBENCH_SETTINGS_REC& s = TESTBENCH_SETTINGS;
  DUMP_PLT_OPEN();
  const int k = s.machine;
  const bool chosen = k >= 1 && k <= MACH_COUNT();
  // The swept records come back whatever the sweep did to them.
  DYN_MODELS_SAVE();
  g_sweep_holds_models = true;
  g_random.seed(static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count() &
                                           0xffffffffULL));
  const bool repeat = (s.param_change > 0 || s.ic_change > 0) && s.simulations > 1;
  double v = s.param_spec, step = 0.0;
  if (s.param_change == 2) {
    v = s.param_min + draw() * (s.param_max - s.param_min);
  } else if (s.param_change == 1) {
    v = s.param_min;
    step = s.simulations > 1 ? (s.param_max - s.param_min) / (s.simulations - 1) : 0.0;
  }
  auto store = [&](double value) {
    if (!chosen || s.param < 1) return;
    if (s.device == 1) AVR_PARAM_SET(k, s.param, value);
    if (s.device == 2) PSS_PARAM_SET(k, s.param, value);
    if (s.device == 3) REGV_PARAM_SET(k, s.param, value);
  };
  for (int count = 1;; ++count) {
    store(v);
    CTRL_TEST_RUN(v, s.prony, status);
    // Stop ends the sweep, not only the simulation under way: the run loop
    // has taken the request back, so the next simulation would run in full.
    if (g_stopped_by_user) break;
    if (!repeat || count >= s.simulations) break;
    if (s.param_change == 1) v += step;
    if (s.param_change == 2) v = s.param_min + draw() * (s.param_max - s.param_min);
  }
  g_sweep_holds_models = false;
  DYN_MODELS_RESTORE();
  DUMP_PLT_CLOSE();
}

}  // namespace kelvora
